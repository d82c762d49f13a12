// The MultiMarkdown layer against bare cmark-gfm on the same generated 1 MB Markdown document
// (metadata, headings with ids, prose with smart punctuation, footnotes, tables with captions,
// lists, quotes, fenced code, a marked HTML block). Reports ms per render and MB/s; the layer's
// time should stay within 1.1 times cmark's.
//
// A second text uses every piece of MultiMarkdown syntax the layer reads (YAML front matter,
// definition lists, citations, glossary entries, abbreviations, inline footnotes, metadata
// variables, cross-references, link attributes, table spans, header rows and bodies, math,
// superscripts and subscripts), at 1 MB and 4 MB: the 4 MB render should take at most five
// times the 1 MB one. A third is 1 MB of nothing but "[#", "^", "$" and "|", which should render
// in about the time of the first text.
//
// Wall times follow the machine's load; the counters beside them do not: minor page faults,
// thread CPU time and (where the kernel allows counting them) instructions per conversion.
// BM_LayerOverCmark takes the layer and cmark-gfm in turn and gives the ratios. To measure with
// the app's heap settings (platform::keepHeapsTrimmed), set GLIBC_TUNABLES to
// glibc.malloc.trim_threshold=4194304:glibc.malloc.mmap_threshold=33554432:glibc.malloc.mxfast=0
#include "app/processing/mmd/MarkdownToString.h"
#include "app/processing/mmd/SegmentCache.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/processors/SteadyCounters.h"
#include "bench/BareCmarkGfm.h"
#include "bench/ReferenceLikeDocument.h"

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
            t += "| Name | Value | Note |\n|:-----|------:|:----:|\n| a" + n + " | " + n +
                 " | x |\n| b | 2 | y |\n[Table " + n + "]\n\n";
            t += "```python\ndef f(x):\n    return x * " + n + "\n```\n\n";
            t += "<div class=\"box\" markdown=\"1\">\nInside *the* box.\n</div>\n\n";
            t += "[^n" + n + "]: Footnote " + n + " text.\n\n";
        }
        return t;
    }();
    return text;
}

QByteArray everyConstruct(qsizetype size) {
    QByteArray t =
        "---\ntitle: Every construct\nauthor: Vantry\n...\n\n"
        "*[HTML]: Hyper Text Markup Language\n\n";
    QByteArray definitions;
    for (int i = 1; t.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        t += "# Part " + n + " of [%title] [part" + n + "]\n\n";
        t += "See [Part " + n + "][] and [the next part][part" + QByteArray::number(i + 1) +
             "], as [#Doe" + n + "] and [p. " + n + "][#Doe" + n + "] say; a [?term" + n +
             "] in HTML, x^2 and H~2~O, $e^{i\\pi}+1=0$ and "
             "\\(a_" +
             n + "\\), with a note[^inline note " + n + "].\n\n";
        t += "Term " + n + "\n: The *first* definition.\n:   A second one\n    continued.\n\n";
        t += "| Item | Cost | Note |\n| Group || Sub |\n"
             "|:-----|-----:|:----:|\n| Tea | 2 | x |\n| Wide || y |\n\n| Cake\t| 3 | z |\n"
             "[Prices " +
             n + "][table" + n + "]\n\n";
        t += "Name\tValue\n----\t-----\na" + n + "\t" + n + "\n\n";
        t += "![Picture " + n + "][pic" + n + "]\n\n$$\nx_" + n + " = \\sum_k k\n$$\n\n";
        definitions += "[#Doe" + n + "]: John Doe. *Book " + n + "*. 2006.\n";
        definitions += "[?term" + n + "]: The meaning of term " + n + ".\n";
        definitions += "[pic" + n + "]: img/" + n + ".png \"Picture\" width=40px class=photo\n\n";
    }
    return t + "\n" + definitions;
}

const QByteArray& everyConstruct1MB() {
    static const QByteArray text = everyConstruct(1024 * 1024);
    return text;
}

const QByteArray& everyConstruct4MB() {
    static const QByteArray text = everyConstruct(4 * 1024 * 1024);
    return text;
}

const QByteArray& hostile() {
    static const QByteArray text = [] {
        QByteArray t;
        const char* pieces[] = {"[#", "^", "$", "|"};
        for (int i = 0; t.size() < 1024 * 1024; ++i) {
            t += pieces[i % 4];
            if (i % 97 == 96) t += '\n';
        }
        return t;
    }();
    return text;
}

constexpr unsigned long kLayerFlags =
    mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART | mmd::EXT_PROCESS_HTML;

void renderLayer(benchmark::State& state, const QByteArray& text) {
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray html = mmd::markdown_to_string(text, kLayerFlags, mmd::HTML_FORMAT);
        bytes = size_t(html.size());
        benchmark::DoNotOptimize(html.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
    state.counters["html_bytes"] = double(bytes);
}

void BM_EveryConstruct1MB(benchmark::State& state) {
    renderLayer(state, everyConstruct1MB());
}
BENCHMARK(BM_EveryConstruct1MB)->Unit(benchmark::kMillisecond);

void BM_EveryConstruct4MB(benchmark::State& state) {
    renderLayer(state, everyConstruct4MB());
}
BENCHMARK(BM_EveryConstruct4MB)->Unit(benchmark::kMillisecond);

void BM_HostileCharacters1MB(benchmark::State& state) {
    renderLayer(state, hostile());
}
BENCHMARK(BM_HostileCharacters1MB)->Unit(benchmark::kMillisecond);

size_t convertWithLayer(const QByteArray& text) {
    const QByteArray html = mmd::markdown_to_string(text, kLayerFlags, mmd::HTML_FORMAT);
    benchmark::DoNotOptimize(html.constData());
    return size_t(html.size());
}

size_t convertWithCmark(const QByteArray& text) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* table = cmark_find_syntax_extension("table");
    const int options = CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
    cmark_parser* parser = cmark_parser_new(options);
    if (table) cmark_parser_attach_syntax_extension(parser, table);
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser));
    const size_t bytes = std::char_traits<char>::length(html);
    benchmark::DoNotOptimize(html);
    free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return bytes;
}

// Page faults, thread CPU time and instructions per conversion, beside the wall time.
void setSteadyCounters(benchmark::State& state, const benchsteady::Sample& total,
                       double conversions, const char* prefix = "") {
    const std::string p = prefix;
    state.counters[p + "faults"] = total.faults / conversions;
    state.counters[p + "cpu_ms"] = total.cpuMs / conversions;
    if (total.instructions > 0)
        state.counters[p + "Minstr"] = total.instructions / conversions / 1e6;
}

void convertRepeatedly(benchmark::State& state, size_t (*convert)(const QByteArray&)) {
    const QByteArray& text = document();
    const benchsteady::ThreadCounters counters;
    size_t bytes = 0;
    const benchsteady::Sample before = counters.now();
    for (auto _ : state) bytes = convert(text);
    setSteadyCounters(state, counters.now() - before, double(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
    state.counters["html_bytes"] = double(bytes);
}

void BM_MultiMarkdownLayer(benchmark::State& state) {
    convertRepeatedly(state, convertWithLayer);
}
BENCHMARK(BM_MultiMarkdownLayer)->Unit(benchmark::kMillisecond);

void BM_BareCmarkGfm(benchmark::State& state) {
    convertRepeatedly(state, convertWithCmark);
}
BENCHMARK(BM_BareCmarkGfm)->Unit(benchmark::kMillisecond);

// The two in turn, a fixed number of conversions each after one of each that is not counted:
// the layer's page faults, CPU time and instructions per conversion, cmark-gfm's, and the
// layer's over cmark-gfm's (the goal: at most 1.1). Load that comes and goes falls on both.
void BM_LayerOverCmark(benchmark::State& state) {
    constexpr int kConversions = 10;
    const QByteArray& text = document();
    const benchsteady::ThreadCounters counters;
    convertWithLayer(text);
    convertWithCmark(text);
    benchsteady::Sample layer, cmark;
    for (auto _ : state) {
        for (int i = 0; i < kConversions; ++i) {
            benchsteady::Sample at = counters.now();
            convertWithLayer(text);
            const benchsteady::Sample between = counters.now();
            layer += between - at;
            convertWithCmark(text);
            cmark += counters.now() - between;
        }
    }
    const double n = double(state.iterations()) * kConversions;
    setSteadyCounters(state, layer, n, "layer_");
    setSteadyCounters(state, cmark, n, "cmark_");
    state.counters["faults_ratio"] = layer.faults / std::max(cmark.faults, 1.0);
    state.counters["cpu_ratio"] = layer.cpuMs / cmark.cpuMs;
    if (cmark.instructions > 0)
        state.counters["instr_ratio"] = layer.instructions / cmark.instructions;
}
BENCHMARK(BM_LayerOverCmark)->Unit(benchmark::kMillisecond)->Iterations(1);


// The layer on the small document (the reference-like text, 217 KB) as a first render after
// an open meets it, nothing of it kept from before (`cold`: the cache emptied first), and as a
// save does (one marker changed), beside bare cmark-gfm on the same text in the same iteration
// (`ratio_to_cmark`: the sums of both over the run).
void BM_ReferenceTextLayer(benchmark::State& state) {
    const bool cold = state.range(0) == 0;
    int revision = 0;
    QByteArray text = referenceLikeEditMarkdown(ReferenceMarker::Middle, revision).toUtf8();
    convertWithLayer(text);
    double layerMs = 0, cmarkMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text = referenceLikeEditMarkdown(ReferenceMarker::Middle, ++revision).toUtf8();
        if (cold) mmd::detail::clearSegmentCache();
        const auto a = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(saveBenchBareCmarkGfm(text));
        cmarkMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
        state.ResumeTiming();
        const auto b = std::chrono::steady_clock::now();
        convertWithLayer(text);
        layerMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b).count();
    }
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["layer_ms"] = layerMs / n;
    state.counters["cmark_ms"] = cmarkMs / n;
    state.counters["ratio_to_cmark"] = cmarkMs > 0 ? layerMs / cmarkMs : 0;
}
BENCHMARK(BM_ReferenceTextLayer)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
