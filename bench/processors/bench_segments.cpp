// Converting the 1 MB text of bench/save_to_preview again after one paragraph changed, as each
// save does: with the segment cache warm from the text before the change (the preview's case),
// with it cleared before each conversion (cold: every segment converted, then kept), and as one
// whole conversion without it; and the built-in processor's whole call (text preparation
// around the cached conversion) on the same saves. Counters: the segments and the share of them
// taken from the cache.
#include <benchmark/benchmark.h>

#include <string>

#include "app/processing/BuiltinProcessors.h"
#include "app/processing/mmd/MarkdownToString.h"
#include "app/processing/mmd/SegmentCache.h"
#include "bench/SaveBenchDocument.h"

namespace {

constexpr unsigned long kPreviewFlags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;

// The text of bench/save_to_preview.
std::string markdown(int revision) {
    return saveBenchMarkdown(revision).toStdString();
}

void convert(benchmark::State& state, bool cold) {
    int revision = 0;
    mmd::detail::clearSegmentCache();
    mmd::detail::segmentedHtml(markdown(revision), kPreviewFlags);
    mmd::detail::SegmentStats stats;
    size_t segments = 0, reused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = markdown(++revision);
        if (cold) mmd::detail::clearSegmentCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(mmd::detail::segmentedHtml(text, kPreviewFlags, &stats));
        segments += stats.segments;
        reused += stats.reused;
    }
    state.counters["segments"] = double(segments) / double(state.iterations());
    state.counters["reused_pct"] = segments ? 100.0 * double(reused) / double(segments) : 0.0;
    state.counters["cache_MB"] = double(mmd::detail::segmentCacheBytes()) / (1024.0 * 1024.0);
}

void BM_SegmentsAfterOneChangeWarm(benchmark::State& state) {
    convert(state, false);
}
BENCHMARK(BM_SegmentsAfterOneChangeWarm)->Unit(benchmark::kMillisecond);

void BM_SegmentsAfterOneChangeCold(benchmark::State& state) {
    convert(state, true);
}
BENCHMARK(BM_SegmentsAfterOneChangeCold)->Unit(benchmark::kMillisecond);

void BM_WholeAfterOneChange(benchmark::State& state) {
    int revision = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = markdown(++revision);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mmd::detail::wholeHtml(text, kPreviewFlags));
    }
}
BENCHMARK(BM_WholeAfterOneChange)->Unit(benchmark::kMillisecond);

void BM_ProcessorAfterOneChange(benchmark::State& state) {
    int revision = 0;
    mmd::detail::clearSegmentCache();
    MultiMarkdown::convertWithMultiMarkdown(QString::fromStdString(markdown(revision)));
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = QString::fromStdString(markdown(++revision));
        state.ResumeTiming();
        benchmark::DoNotOptimize(MultiMarkdown::convertWithMultiMarkdown(text));
    }
}
BENCHMARK(BM_ProcessorAfterOneChange)->Unit(benchmark::kMillisecond);

}  // namespace
