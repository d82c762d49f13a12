// The preview page on top of the conversion: one generated 1 MB Markdown document rendered by
// the default processor alone, and rendered into the whole preview page (stylesheet, body
// classes, heading clean-up, pauses, page breaks, tables of contents, hoisting, template).
// The page should add less than a tenth to the render's time.
#include "app/processing/PageAssembly.h"
#include "app/processing/ProcessorChoice.h"
#include "bench/SaveBenchDocument.h"

#include <benchmark/benchmark.h>

namespace {

const QString& document() {
    static const QString text = [] {
        QString t = QStringLiteral("Title: Page benchmark\n\n<!--TOC max3-->\n\n");
        for (int i = 1; t.size() < 1024 * 1024; ++i) {
            const QString n = QString::number(i);
            t += "## Section " + n + " with *emphasis* and \"quotes\"\n\n";
            t += "A paragraph with **strong** words, `code`, a [link](https://example.org/" + n +
                 ") and a note[^n" + n +
                 "]. It goes on -- with dashes... as prose does,\nover a second line with "
                 "_more_ emphasis and an ![inline](img.png) image.\n\n";
            t += "- item one\n- item *two*\n  - nested item\n\n> A quote.\n\n";
            t += "| Name | Value |\n|:-----|------:|\n| a" + n + " | " + n + " |\n\n";
            t += "```python\ndef f(x):\n    return x * " + n + "\n```\n\n";
            t += "<!-- a comment " + n + " -->\n\n";
            if (i % 20 == 0) t += "<!-- PAUSE: 3 -->\n\n<!-- BREAK -->\n\n";
            t += "[^n" + n + "]: Footnote " + n + " text.\n\n";
        }
        return t;
    }();
    return text;
}

VTProcessingEnvironment environment() {
    return {{"LANGUAGE", "en"}, {"OUTLINE", "NONE"}, {"CRITIC", "FALSE"}, {"FIRSTLOAD", "FALSE"}};
}

void BM_RenderOnly(benchmark::State& state) {
    const QString& text = document();
    qsizetype bytes = 0;
    for (auto _ : state) {
        VTProcessingEnvironment env = environment();
        const QString html =
            MultiMarkdown::processMultiMarkdown(text, false, false, env, true, nullptr);
        bytes = html.size();
        benchmark::DoNotOptimize(html.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
    state.counters["html_chars"] = double(bytes);
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond);

void BM_RenderWithPageAssembly(benchmark::State& state) {
    const QString& text = document();
    qsizetype bytes = 0;
    for (auto _ : state) {
        VTProcessingEnvironment env = environment();
        const QStringList page = MultiMarkdown::previewWithProcessedMultiMarkdown(
            text, false, false, false, QString(), QStringLiteral("<script>start()</script>"),
            QStringLiteral("Page benchmark"), env, nullptr);
        bytes = page.value(1).size();
        benchmark::DoNotOptimize(page.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
    state.counters["page_chars"] = double(bytes);
}
BENCHMARK(BM_RenderWithPageAssembly)->Unit(benchmark::kMillisecond);

// The whole preview page of the save bench's text after one paragraph changed, the segment
// cache warm from the text before: the page assembly around the cached conversion.
void BM_PageAfterOneChange(benchmark::State& state) {
    int revision = 0;
    const auto page = [](const QString& text) {
        VTProcessingEnvironment env = environment();
        return MultiMarkdown::previewWithProcessedMultiMarkdown(
            text, false, false, false, QString(), QStringLiteral("<script>start()</script>"),
            QStringLiteral("Save benchmark"), env, nullptr);
    };
    page(saveBenchMarkdown(revision));
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = saveBenchMarkdown(++revision);
        state.ResumeTiming();
        const QStringList result = page(text);
        benchmark::DoNotOptimize(result.constData());
    }
}
BENCHMARK(BM_PageAfterOneChange)->Unit(benchmark::kMillisecond);

}  // namespace
