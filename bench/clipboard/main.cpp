// Preparing an HTML clipboard for conversion: the fragment header search and the decoding of
// the fragment (or of the whole data). Linear: 4 MB should take at most about 4x of 1 MB.
#include <benchmark/benchmark.h>

#include <QByteArray>

#include "app/shell/VTClipboardPreview.h"

namespace {

QByteArray clipboardHTML(qsizetype bytes, bool header) {
    QByteArray body;
    body.reserve(bytes + 200);
    const QByteArray paragraph = "<p>Some <b>bold</b> text, café and naïve, with a <a href=\"https://x.example\">link</a>.</p>\n";
    while (body.size() < bytes) body += paragraph;
    if (!header) return "<html><body>" + body + "</body></html>";
    const QByteArray head = "Version:0.9\r\nStartFragment:0000000200\r\nEndFragment:";
    QByteArray start = (head + QByteArray::number(200 + body.size()).rightJustified(10, '0') + "\r\n");
    start = start.leftJustified(200, ' ');
    return start + body + "</body></html>";
}

void BM_PrepareHTMLClipboard(benchmark::State& state) {
    const QByteArray data = clipboardHTML(state.range(0) * 1024 * 1024, state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(VTClipboardPreview::htmlFragmentFromClipboardData(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}

}  // namespace

BENCHMARK(BM_PrepareHTMLClipboard)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
