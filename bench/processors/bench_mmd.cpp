// The MultiMarkdown layer against bare cmark-gfm on the same generated 1 MB Markdown document
// (metadata, headings with ids, prose with smart punctuation, footnotes, tables with captions,
// lists, quotes, fenced code, a marked HTML block). Reports ms per render and MB/s; the layer's
// time should stay within twice cmark's.
#include "app/processing/mmd/MarkdownToString.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

const QByteArray& document() {
    static const QByteArray text = [] {
        QByteArray t = "Title: Benchmark\nAuthor: Vantry\nBase Header Level: 1\n\n";
        for (int i = 1; t.size() < 1024 * 1024; ++i) {
            const QByteArray n = QByteArray::number(i);
            t += "## Section " + n + " with *emphasis* and \"quotes\"\n\n";
            t += "A paragraph with **strong** words, `code`, a [link](https://example.org/" + n +
                 ") and a note[^n" + n +
                 "]. It goes on -- with dashes... and an apostrophe's use, as prose does,\n"
                 "over a second line with _more_ emphasis and an ![inline](img.png) image.\n\n";
            t +=
                "- item one\n- item *two*\n  - nested item\n\n> A quote with a second\n> line.\n\n";
            t += "[Table " + n + "]\n| Name | Value | Note |\n|:-----|------:|:----:|\n| a" + n +
                 " | " + n + " | x |\n| b | 2 | y |\n\n";
            t += "```python\ndef f(x):\n    return x * " + n + "\n```\n\n";
            t += "<div class=\"box\" markdown=\"1\">\nInside *the* box.\n</div>\n\n";
            t += "[^n" + n + "]: Footnote " + n + " text.\n\n";
        }
        return t;
    }();
    return text;
}

void BM_MultiMarkdownLayer(benchmark::State& state) {
    const QByteArray& text = document();
    const unsigned long flags =
        mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART | mmd::EXT_PROCESS_HTML;
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray html = mmd::markdown_to_string(text, flags, mmd::HTML_FORMAT);
        bytes = size_t(html.size());
        benchmark::DoNotOptimize(html.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
    state.counters["html_bytes"] = double(bytes);
}
BENCHMARK(BM_MultiMarkdownLayer)->Unit(benchmark::kMillisecond);

void BM_BareCmarkGfm(benchmark::State& state) {
    const QByteArray& text = document();
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* table = cmark_find_syntax_extension("table");
    const int options = CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
    size_t bytes = 0;
    for (auto _ : state) {
        cmark_parser* parser = cmark_parser_new(options);
        if (table) cmark_parser_attach_syntax_extension(parser, table);
        cmark_parser_feed(parser, text.constData(), size_t(text.size()));
        cmark_node* doc = cmark_parser_finish(parser);
        char* html = cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser));
        bytes = std::char_traits<char>::length(html);
        benchmark::DoNotOptimize(html);
        free(html);
        cmark_node_free(doc);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
    state.counters["html_bytes"] = double(bytes);
}
BENCHMARK(BM_BareCmarkGfm)->Unit(benchmark::kMillisecond);

}  // namespace
