// The HTML mini-parser over 1 MB and 4 MB of HTML, building the tree. Run by hand:
//   build/bench/bench_mini_parser --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include "app/preview/MPHTMLParser.h"

namespace {

// Appends whole sections until the size reaches the limit, so the result runs over by less than
// one section plus the closing tags. The limit is computed in int, which keeps megabytes below
// 2048; 4 gives 4,194,304 bytes.
QByteArray html(int megabytes) {
    QByteArray out = "<html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"s.css\"></head><body>";
    const QByteArray section =
        "<div class=\"section main\" id=\"s\"><h2>Heading &amp; more</h2><p>Some <b>bold</b> and "
        "<i>italic</i> text with a <a href=\"https://example.org/?a=1&amp;b=2\">link</a>, an image "
        "<img src=\"x.png\" alt=\"x\"> and a break<br>in it.</p><!-- a comment --></div>\n";
    while (out.size() < megabytes * 1024 * 1024) out += section;
    return out + "</body></html>";
}

void BM_MiniParser(benchmark::State& state) {
    // Generated before the loop, so only parsing and the root's child count are timed.
    const QByteArray data = html(int(state.range(0)));
    for (auto _ : state) {
        auto doc = MPHTMLDocument::initWithDocumentData(data);
        benchmark::DoNotOptimize(doc->rootElement()->numberOfChildren());
    }
    // Uses the real size, overshoot included.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_MiniParser)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
