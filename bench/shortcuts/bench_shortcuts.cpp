// Localising the keyboard shortcuts page: the real page repeated to 50 KB and 200 KB. Reports
// MB/s per size and, at the end, the 200 KB / 50 KB time ratio: a linear pass stays near 4
// (the limit is 5).
#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "app/shell/AppController.h"
#include "platform/core/ResourceLocator.h"

namespace {

QString page(qsizetype bytes) {
    QFile file(platform::ResourceLocator::resourcePath(QStringLiteral("KBShortcuts"), QStringLiteral("html")));
    QString base = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    if (base.isEmpty()) base = QStringLiteral("<tr><td data-l10n-key=\"kbs.action.copy\">x</td></tr>\n");
    QString text;
    while (text.size() < bytes) text += base;
    text.truncate(bytes);
    return text;
}

double secondsFor(const QString& text, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(VTLocalizeKBShortcutsHTMLText(text));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_Localize(benchmark::State& state) {
    const QString text = page(state.range(0) * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(VTLocalizeKBShortcutsHTMLText(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_Localize)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double small = secondsFor(page(50 * 1024), 50);
    const double large = secondsFor(page(200 * 1024), 50);
    std::printf("200 KB / 50 KB time ratio: %.2f (limit 5)\n", large / small);
    return 0;
}
