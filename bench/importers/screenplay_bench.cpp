// Screenplays: parse, paginate and render a generated script of about 250 KB and 1 MB.
#ifdef VANTRY_HAVE_Screenplay
#include <benchmark/benchmark.h>

#include <string>

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/SPHTMLScript.h"
#include "Screenplay/SPPaginator.h"
#include "Screenplay/ScreenplayParser.h"

namespace {

// Scenes of headings, action, speeches with parentheticals, a dual pair, notes and
// transitions, until the text reaches the size.
std::u16string script(std::size_t size) {
    // The blank line ends the title page; the script body starts after it.
    std::string out = "Title: Harbour Lights\nCredit: written by\nAuthor: Mara Quill\n\n";
    for (int scene = 1; out.size() < size; ++scene) {
        const std::string n = std::to_string(scene);
        // Scenes 1, 21, 41 and so on open with a section heading and a synopsis line.
        if (scene % 20 == 1) out += "# Act " + n + "\n\n= The tide turns again.\n\n";
        // Odd scenes are interiors, even ones exteriors. Scene 2 gives "EXT. HARBOUR 2 - DAY #2#",
        // where the part between the hash signs is the scene number.
        out += (scene % 2 ? "INT. HOUSE " : "EXT. HARBOUR ") + n + " - DAY #" + n + "#\n\n";
        out += "The boats knock against the quay. Gulls wheel over the *water* while the light "
               "goes grey and a long wind comes off the sea. [[check timing " + n + "]]\n\n";
        out += "MARA\n(quietly)\nYou came back. After all this time you came back to the "
               "harbour, and you never said a word.\n\n";
        out += "TOMAS (V.O.)\nI had to. The letters stopped, and the house was empty when I "
               "called. Nobody answered for weeks.\n\n";
        // The caret after the second name marks the speech as dual dialogue, set beside the one
        // before it.
        out += "ALICE\nHi.\n\nBOB ^\nHey.\n\n";
        out += "Mara turns away. She picks up the lamp and walks to the window, where the "
               "first lights of the town come on one by one.\n\nCUT TO:\n\n";
    }
    std::u16string text;
    text.reserve(out.size());
    // Each byte becomes one UTF-16 unit, which is right only while the script is plain ASCII. The
    // cast to unsigned char keeps a byte above 127 from being sign-extended.
    for (char c : out) text.push_back(char16_t(static_cast<unsigned char>(c)));
    return text;
}

// Both scripts are built on the first call, whichever is asked for, and live until the program
// ends, so the reference stays valid. Callers fetch the text before their loop, which keeps the
// building out of the timing. A value other than 250 gets the large script.
const std::u16string& sample(std::int64_t kilobytes) {
    static const std::u16string small = script(250 * 1024);
    static const std::u16string large = script(1024 * 1024);
    return kilobytes == 250 ? small : large;
}

void BM_ScreenplayParse(benchmark::State& state) {
    const std::u16string& text = sample(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(FastScreenplayParser(text).elements.size());
    // A UTF-16 unit takes two bytes, so the 1 MB script counts as 2 MB in the rate.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()) * 2);
}

void BM_ScreenplayPatternParse(benchmark::State& state) {
    const std::u16string& text = sample(state.range(0));
    // The same text goes through the other parser, so the times can be compared with those of
    // BM_ScreenplayParse.
    for (auto _ : state) benchmark::DoNotOptimize(ScreenplayParser::parseBodyOfString(text).size());
}

void BM_ScreenplayPaginate(benchmark::State& state) {
    // Parsing happens once, before the loop; only pagination is measured.
    const auto parsed = SPScript::initWithString(sample(state.range(0)));
    for (auto _ : state) {
        // A new paginator in each pass means no pages can be left over from the pass before.
        SPPaginator paginator(parsed);
        benchmark::DoNotOptimize(paginator.numberOfPages());
    }
}

// Parse, paginate and write the HTML, as the preview does.
void BM_ScreenplayRender(benchmark::State& state) {
    const std::u16string& text = sample(state.range(0));
    for (auto _ : state) {
        // Here the parse is inside the loop, so the time covers the whole way from text to HTML.
        SPHTMLScript renderer(SPScript::initWithString(text));
        benchmark::DoNotOptimize(renderer.html().size());
    }
}

}  // namespace

// The arguments are kilobytes and serve as keys for sample(), so the 250 must match the value it
// compares with.
BENCHMARK(BM_ScreenplayParse)->Arg(250)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenplayPatternParse)->Arg(250)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenplayPaginate)->Arg(250)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenplayRender)->Arg(250)->Arg(1024)->Unit(benchmark::kMillisecond);
#endif
