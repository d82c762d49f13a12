// The text transforms every render runs, chained over generated Markdown documents of 1 MB and
// 4 MB (prose, fences, comments, CriticMarkup, callouts, images, metadata). Reports MB/s per
// size and, at the end, the 4 MB / 1 MB time ratio: a linear chain stays near 4 (limit 5).
#include "app/processing/Callouts.h"
#include "app/processing/CriticMarkup.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/HeldBlocks.h"
#include "app/processing/Metadata.h"
#include "app/processing/PlainText.h"
#include "app/processing/PrintStyles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Adds whole chunks until the target is reached, so the document ends less than one chunk over it.
// The size is in QChars, but the text is plain ASCII, so it equals the count of UTF-8 bytes.
QString makeDocument(qsizetype targetBytes) {
    const QString prose =
        "Some *prose* with **bold**, `code`, a [link](https://example.org/page.html) and an "
        "image ![alt text](images/picture.png \"title\"). It goes on for a while, as prose "
        "does, with a footnote reference[^n] and \"quotes\" -- dashes and ellipses...\n\n";
    // The pieces include awkward cases on purpose: a comment holding quotes and dashes, a fence
    // with `<` and `>` in its code, a nested callout beside a plain quote, and an image whose
    // parenthesis is not closed.
    const QStringList pieces = {
        "## Section {#s}\n\n",
        prose,
        "CriticMarkup {++adds++} and {--removes--} and {~~this~>that~~} with "
        "{==highlights==}{>>and a note<<}.\n\n",
        prose,
        "<!-- a comment that holds \"quotes\" -- and dashes -->\n\n",
        "- a list item\n- [ ] a task\n- [x] done task\n1. numbered\n\n",
        "```python\ndef f(x):\n    return x < 2 and x > 0  \n```\n\n",
        prose,
        "> [!tip]- A folded tip\n> Body with *emphasis*.\n>> [!note] Nested\n>> Deeper text.\n\n",
        prose,
        "> A plain quote\n> over two lines.\n\n",
        "- Note: A playground note\n\n",
        prose,
        "```mermaid\ngraph TD; A-->B\n```\n\n",
        prose,
        "```svg\n<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>\n```\n\n",
        "A broken image ![oops](missing.png\n\n",
        prose,
        "[^n]: The footnote text.\n\n",
    };
    // The metadata stands once, at the very top, and its blank line ends it; the repeated chunk
    // holds no second header.
    QString doc = "Title: Benchmark document\nAuthor: Someone\n\n";
    const QString chunk = pieces.join(QString());
    while (doc.size() < targetBytes) doc += chunk;
    return doc;
}

// What every render runs around the processor.
QString renderChain(const QString& markdown) {
    using namespace MultiMarkdown;
    QString text = VTImageMarkupGuard::guardMalformedImageMarkup(markdown);
    // The results of these queries are not used further on; `DoNotOptimize` keeps the compiler
    // from dropping work whose result nobody reads.
    benchmark::DoNotOptimize(hasMetadata(text));
    benchmark::DoNotOptimize(extractMetaDataFromString(text));
    text = convertYAMLToMMD(text);
    text = stripMMDHeaders(text, true);
    text = convertObsidianCallouts(text);
    text = convertXcodePlaygroundCallouts(text);
    benchmark::DoNotOptimize(CriticMarkupDetection::containsCriticMarkupSyntax(text));
    benchmark::DoNotOptimize(CriticMarkupDetection::containsCriticToolbarWorthySyntax(text));
    // Each list is filled by its hold call and read by the matching replace call, so it must stay
    // unchanged in between.
    QStringList code, comments;
    // Fences are held before comments, so a comment inside a code block leaves with its block and
    // is not held on its own.
    text = holdFencedCodeBlocks(text, &code);
    text = holdHTMLComments(text, &comments);
    // The processor would run here; the transforms after it see its HTML.
    QString html = replaceHTMLComments(text, comments);
    html = replaceFencedCodeBlocks(html, code);
    // Runs after the fences are back, since until then the Mermaid blocks are only in `code`.
    html = dedupeAdjacentMermaidCodeBlocksInHTML(html);
    html = normalizeCriticMarkupHTML(html);
    html = finalizePreviewTaskListHTML(html);
    html = formatFootnotesInHTML(html);
    benchmark::DoNotOptimize(printStyles());
    return html;
}

// What the statistics and exports run on a document.
QString statisticsChain(const QString& markdown) {
    using namespace MultiMarkdown;
    // Despite its name this is still Markdown with its callouts converted. The next two calls each
    // start from it, while `stripMarkdown` gets the untouched input, so no result here feeds
    // another.
    const QString html = convertObsidianCallouts(markdown);
    benchmark::DoNotOptimize(processCriticMarkup(html, "edited"));
    benchmark::DoNotOptimize(stripCalloutMarkup(html));
    return stripMarkdown(markdown);
}

// Both chains start from the same Markdown, so the time is the sum of the two.
QString wholeChain(const QString& markdown) {
    benchmark::DoNotOptimize(statisticsChain(markdown));
    return renderChain(markdown);
}

// The chain is a template argument, so each one gets its own instance of the bench with a direct
// call in the loop.
template <QString (*Chain)(const QString&)>
void BM_Chain(benchmark::State& state) {
    // The argument is in units of 2^20: 4 << 20 = 4,194,304.
    const QString doc = makeDocument(state.range(0) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(Chain(doc));
    // Uses the real length, not the target, as the document runs slightly over it.
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}
// At least two seconds of measuring per size, so the slower 4 MB case is also averaged over more
// runs.
BENCHMARK_TEMPLATE(BM_Chain, renderChain)
    ->Name("render_chain")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_Chain, statisticsChain)
    ->Name("statistics_chain")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_Chain, wholeChain)
    ->Name("whole_chain")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Times a single run, including freeing the result, which happens before the second clock reading.
// The steady clock does not jump when the system time is set.
double seconds(const QString& doc) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(wholeChain(doc));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. Seven
// values give index 3, the true middle; an even count would give the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Settings are read from a throw-away config folder, never the user's.
    QTemporaryDir config;
    // Set before the application object is made, replacing any value already there (the 1). The
    // folder is declared before the application, so it also outlives it.
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // `Initialize` takes out the flags it knows; anything left over ends the program with 1 before
    // a measurement starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Interleaved runs, so that a busy machine slows both sizes alike.
    const QString one = makeDocument(1 << 20), four = makeDocument(4 << 20);
    // This comparison is separate from the registered benches and runs even when a filter selects
    // none of them.
    std::vector<double> ones, fours;
    for (int i = 0; i < 7; ++i) {
        ones.push_back(seconds(one));
        fours.push_back(seconds(four));
    }
    // The median ignores a single run that was held up, where a mean would carry it into the
    // ratio.
    const double t1 = median(ones), t4 = median(fours);
    std::printf(
        "whole chain, median of 7: 1 MB %.1f ms (%.1f MB/s); 4 MB %.1f ms (%.1f MB/s); "
        "4 MB / 1 MB time: %.2fx (limit 5x)\n",
        t1 * 1e3, one.size() / 1048576.0 / t1, t4 * 1e3, four.size() / 1048576.0 / t4, t4 / t1);
    // Exit code 3 marks a ratio over the limit, apart from the 1 for bad arguments. With 40 ms and
    // 180 ms the ratio is 4.5 and the result 0; with 40 ms and 210 ms it is 5.25 and the result 3.
    return t4 / t1 <= 5.0 ? 0 : 3;
}
