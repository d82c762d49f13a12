// Textifier: the fetch service's main conversion of generated article pages of 1 and 4 MB.
#ifdef VANTRY_HAVE_Textifier

#include <benchmark/benchmark.h>

#include <string>

#include "textifier/textifier.h"

namespace {

// An article as pages carry them: headings, paragraphs with links, emphasis and code, lists,
// quotes, tables, images and footnotes, inside a little page furniture.
std::string article_page(size_t bytes) {
    std::string page =
        "<!DOCTYPE html><html><head><title>Article</title><style>p{margin:0}</style>"
        "<script>var tracking = '<p>not text</p>';</script></head><body>"
        "<nav><a href=\"/\">Home</a> <a href=\"/about\">About</a></nav><article>";
    // Only the page so far is compared with the target, so the result exceeds it by less than one
    // section plus the closing part added after the loop.
    for (int section = 0; page.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        page += "<h2 id=\"s" + n + "\">Section " + n + "</h2>";
        // The four paragraphs of a section are the same, links and note number included; the
        // number changes only with the section.
        for (int para = 0; para < 4; ++para) {
            // Named entities stand in the running text and inside the inline code, so the
            // converter has to decode them in both places.
            page += "<p>Lorem ipsum dolor sit amet, <a href=\"https://example.org/doc/" + n +
                    "\">consectetur</a> adipiscing elit, sed do <em>eiusmod</em> tempor "
                    "incididunt ut labore et <strong>dolore magna</strong> aliqua &amp; more "
                    "&mdash; with <code>x &lt; y</code> and a note<sup id=\"fnref:" + n +
                    "\"><a href=\"#fn:" + n + "\">" + n + "</a></sup>. Ut enim ad minim "
                    "veniam, quis nostrud exercitation ullamco laboris.</p>";
        }
        // The link and the image use paths relative to the site, which the converter can complete
        // only from the base address it is given. The ordered list starts at 3, so its numbering
        // cannot simply be counted from 1.
        page += "<ul><li>First point with <a href=\"/rel/" + n +
                "\">a relative link</a></li><li>Second point</li><li>Third <b>bold</b> point"
                "</li></ul><blockquote><p>Quoted words of wisdom.</p></blockquote>"
                "<ol start=\"3\"><li>three</li><li>four</li></ol>"
                "<table><thead><tr><th>Name</th><th>Value</th></tr></thead><tbody>"
                "<tr><td>alpha</td><td>1</td></tr><tr><td>beta</td><td>2</td></tr></tbody>"
                "</table><p><img src=\"/img/" + n + ".png\" alt=\"Figure " + n + "\"></p>"
                "<pre><code>for (int i = 0; i &lt; n; ++i)\n    sum += i;</code></pre>";
    }
    // The closing part is appended once, after the last section, and completes the tags opened at
    // the top.
    page += "</article><ol class=\"footnotes\"><li id=\"fn:1\">A footnote. "
            "<a href=\"#fnref:1\">\u21a9</a></li></ol><footer>Footer</footer></body></html>";
    return page;
}

void BM_TextifierMainConversion(benchmark::State& state) {
    const std::string page = article_page(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        // The converter is created in the loop, so a pass never continues from the text of the one
        // before, and the set-up is included in the time.
        textifier::Textifier t(std::nullopt, "https://example.org");
        // These five options are members and must be set before the call below; the rest are
        // passed to it as arguments.
        t.links_after_paragraph = true;
        t.inline_links = false;
        t.unicode_literal = true;
        t.escape_all = true;
        t.body_width = 0;
        // The switches are passed by position and are nearly all of one type, so the compiler
        // would not notice two that were swapped. Check the declaration before adding or moving
        // one.
        std::string md = t.convert_page_with_options("https://example.org", page, false, false,
                                                     false, false, false, false, 0, 36, false,
                                                     false);
        benchmark::DoNotOptimize(md);
    }
    // Bytes are counted from the HTML that goes in, at its real size, and not from the Markdown
    // that comes out.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(page.size()));
}

BENCHMARK(BM_TextifierMainConversion)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // VANTRY_HAVE_Textifier
