// The deck parse runs on every render in deck mode: a generated text of 1,000 slides per MB,
// at 1 and 4 MB (linear: the 4 MB run should take about four times as long), and beside
// every render of a page.
#include <benchmark/benchmark.h>

#include "app/pipeline/VTDeckSource.h"
#include "bench/SaveBenchDocument.h"

namespace {

QString deckText(int megabytes) {
    QString slide = QStringLiteral("# Slide title\n\n[.background: #abc]\n- one point\n- another point\n\n"
                                   "```js\nvar x = 1;\n```\n\n^ speaker note\n\n");
    while (slide.size() < 1000) slide += QStringLiteral("Some body text for the slide, again and again.\n");
    slide += QStringLiteral("\n---\n\n");
    QString text;
    text.reserve(megabytes * 1024 * 1024 + slide.size());
    while (text.size() < megabytes * 1024 * 1024) text += slide;
    return text;
}

void BM_DeckParse(benchmark::State& state) {
    const QString text = deckText(int(state.range(0)));
    for (auto _ : state) {
        auto source = VTDeckSource::sourceFromMarkdown(text);
        benchmark::DoNotOptimize(source);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_DeckParse)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A document shown as a page is parsed beside every render too (for the deck's commands):
// the save bench's 1 MB text, one slide of 40,000 lines.
void BM_DeckParseOfAPage(benchmark::State& state) {
    const QString text = saveBenchMarkdown(1);
    for (auto _ : state) {
        auto source = VTDeckSource::sourceFromMarkdown(text);
        benchmark::DoNotOptimize(source);
    }
}
BENCHMARK(BM_DeckParseOfAPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
