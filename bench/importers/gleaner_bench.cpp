// Gleaner: creation and parse() of generated article pages of 1 and 4 MB.
#ifdef VANTRY_HAVE_Gleaner

#include <benchmark/benchmark.h>

#include <string>

#include "gleaner/Read.h"

namespace {

// A page as news and blog sites write them: navigation, then one article body with its sections
// (paragraphs with links, a related-stories box, figures in nested divisions, lists and quotes),
// comments, a sidebar of links and a footer.
std::string articlePage(size_t bytes) {
    // The script holds a paragraph tag inside a string, which a parser must leave as script text
    // and not take for content.
    std::string page =
        "<!DOCTYPE html><html><head><title>The \u201cArticle\u201d \u2014 Site</title>"
        "<link rel=canonical href=\"https://example.org/article\"><style>p{margin:0}</style>"
        "<script>var tracking = '<p>not text</p>';</script></head><body>"
        "<div id=header><div class=menu><a href=/>Home</a> <a href=/news>News</a> "
        "<a href=/about>About</a></div></div><div id=wrapper><div class=\"article-body\">";
    const std::string tail =
        "</div><div class=comments><div class=comment><p>A reader\u2019s comment, short.</p>"
        "</div></div><div class=sidebar><ul><li><a href=/a>Popular</a></li></ul></div></div>"
        "<div id=footer><p>Copyright. <a href=/terms>Terms</a></p></div></body></html>";
    // The tail's length is counted in the condition, so the finished page passes the target by
    // less than one section. Sizes are in bytes, so a curly quote or dash counts for more than
    // one.
    for (int section = 0; page.size() + tail.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        page += "<h2>Section " + n + "</h2>";
        // The five paragraphs of a section are identical and link to the same address; only the
        // section number changes from one section to the next.
        for (int para = 0; para < 5; ++para) {
            page += "<p>Lorem ipsum dolor sit amet, <a href=\"https://example.org/doc/" + n +
                    "\">consectetur</a> adipiscing elit, sed do <em>eiusmod</em> tempor "
                    "incididunt ut labore et <strong>dolore magna</strong> aliqua &amp; more "
                    "\u2014 it\u2019s true. Ut enim ad minim veniam, quis nostrud exercitation "
                    "ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>";
        }
        // This box has the same class as the sidebar in the tail but sits inside the article body,
        // so the parser meets that class both within and outside the text it should find.
        page += "<div class=sidebar><h3>Related</h3><ul>";
        for (int i = 0; i < 4; ++i)
            page += "<li><a href=\"/story/" + n + "-" + std::to_string(i) + "\">Another story " +
                    std::to_string(i) + "</a></li>";
        // The picture lies three divisions deep, and its caption is a sibling of the innermost
        // one, after two line breaks. A list and a quote close the section.
        page += "</ul></div><div class=figure><div class=frame><div class=image><img src=\"/img/" +
                n + ".jpg\" alt=\"Figure\"></div><br><br><span class=caption>Figure " + n +
                ", as drawn.</span></div></div><ul><li>First point</li><li>Second point with a "
                "<a href=\"/rel/" + n + "\">link</a></li></ul><blockquote><p>Quoted words, wise "
                "and brief.</p></blockquote>";
    }
    return page + tail;
}

void BM_GleanerParse(benchmark::State& state) {
    const std::string page = articlePage(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        // The object is built anew for each pass, so each parse starts from the page text and not
        // from an earlier result. Construction is timed along with parse().
        gleaner::Gleaner g(page);
        // The options have to be in place before parse() runs, as they are plain members and not
        // arguments of the call.
        g.allSpecialHandling = true;
        g.acceptedAnswerOnly = false;
        g.includeAnswerComments = false;
        g.minimumAnswerUpvotes = 0;
        const bool ok = g.parse();
        benchmark::DoNotOptimize(ok);
        // Keeping the content as well as the flag stops the compiler from dropping work whose
        // result nobody reads.
        benchmark::DoNotOptimize(g.articleContent);
    }
    // The real page size is used, not the nominal 1 or 4 MB, so the overshoot of the last section
    // does not distort the rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(page.size()));
}

// Without UseRealTime the byte rate is worked out from CPU time.
BENCHMARK(BM_GleanerParse)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // VANTRY_HAVE_Gleaner
