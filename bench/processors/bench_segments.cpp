// Converting the 1 MB text of bench/save_to_preview again after one paragraph changed, as each
// save does: with the segment cache warm from the text before the change (the preview's case),
// with it cleared before each conversion (cold: every segment converted, then kept), and as one
// whole conversion without it; and the built-in processor's whole call (text preparation
// around the cached conversion) on the same saves. Counters: the segments and the share of them
// taken from the cache. The "References" variants take the same text with each paragraph's
// link written as a reference link ("[link][ref 12]") and all the definitions at its end; in
// "DefinitionChange" a save changes one definition's address instead of the first paragraph.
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

// The text with reference links; `definitionRevision` goes into the first definition's address.
std::string referenceMarkdown(int revision, int definitionRevision = 0) {
    const std::string text = markdown(revision);
    static const std::string link = "[link](https://example.org/";
    std::string out, definitions = "\n";
    out.reserve(text.size() + text.size() / 8);
    size_t copied = 0;
    for (size_t at = text.find(link); at != std::string::npos; at = text.find(link, copied)) {
        const size_t close = text.find(')', at);
        const std::string n = text.substr(at + link.size(), close - at - link.size());
        out.append(text, copied, at - copied);
        out += "[link][ref " + n + "]";
        definitions += "[Ref " + n + "]: https://example.org/" + n +
                       (n == "1" ? "?v=" + std::to_string(definitionRevision) : "") +
                       " \"Section " + n + "\"\n";
        copied = close + 1;
    }
    out.append(text, copied);
    return out + definitions;
}

// The text with a footnote after each section's paragraph, its definition below it; with
// `inserted`, that many more notes in the first paragraph, which number every later one anew.
std::string noteMarkdown(int revision, int inserted) {
    const std::string text = markdown(revision);
    static const std::string end = "_more_ emphasis.\n\n";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t copied = 0;
    int n = 0;
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, copied)) {
        const std::string label = "s" + std::to_string(++n);
        out.append(text, copied, at - copied);
        out += "_more_ emphasis[^" + label + "].\n\n[^" + label + "]: The note of " + label + ".\n\n";
        copied = at + end.size();
    }
    out.append(text, copied);
    const size_t first = out.find(" here.\n\n");
    std::string notes, definitions;
    for (int k = 0; k < inserted; ++k) {
        notes += "[^new" + std::to_string(k) + "]";
        definitions += "[^new" + std::to_string(k) + "]: Inserted note.\n\n";
    }
    out.insert(first + 8, definitions);
    out.insert(first + 5, notes);
    return out;
}

std::string notesText(int revision) {
    return noteMarkdown(revision, 0);
}

std::string noteInsertedText(int revision) {
    return noteMarkdown(0, revision);
}

std::string plainText(int revision) {
    return markdown(revision);
}

std::string referencesText(int revision) {
    return referenceMarkdown(revision);
}

std::string definitionChangeText(int revision) {
    return referenceMarkdown(0, revision);
}

void convert(benchmark::State& state, bool cold, std::string (*textOf)(int) = plainText) {
    int revision = 0;
    mmd::detail::clearSegmentCache();
    mmd::detail::segmentedHtml(textOf(revision), kPreviewFlags);
    mmd::detail::SegmentStats stats;
    size_t segments = 0, reused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = textOf(++revision);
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

void whole(benchmark::State& state, std::string (*textOf)(int)) {
    int revision = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = textOf(++revision);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mmd::detail::wholeHtml(text, kPreviewFlags));
    }
}

void BM_WholeAfterOneChange(benchmark::State& state) {
    whole(state, plainText);
}
BENCHMARK(BM_WholeAfterOneChange)->Unit(benchmark::kMillisecond);

void BM_ReferencesSegmentsAfterOneChangeWarm(benchmark::State& state) {
    convert(state, false, referencesText);
}
BENCHMARK(BM_ReferencesSegmentsAfterOneChangeWarm)->Unit(benchmark::kMillisecond);

void BM_ReferencesSegmentsAfterOneChangeCold(benchmark::State& state) {
    convert(state, true, referencesText);
}
BENCHMARK(BM_ReferencesSegmentsAfterOneChangeCold)->Unit(benchmark::kMillisecond);

void BM_ReferencesSegmentsAfterDefinitionChangeWarm(benchmark::State& state) {
    convert(state, false, definitionChangeText);
}
BENCHMARK(BM_ReferencesSegmentsAfterDefinitionChangeWarm)->Unit(benchmark::kMillisecond);

void BM_ReferencesWholeAfterOneChange(benchmark::State& state) {
    whole(state, referencesText);
}
BENCHMARK(BM_ReferencesWholeAfterOneChange)->Unit(benchmark::kMillisecond);

// Footnotes: a paragraph edited, and a note inserted near the start, against one whole
// conversion (what a text with footnotes took before its segments were numbered together).
void BM_NotesSegmentsAfterOneChangeWarm(benchmark::State& state) {
    convert(state, false, notesText);
}
BENCHMARK(BM_NotesSegmentsAfterOneChangeWarm)->Unit(benchmark::kMillisecond);

void BM_NotesSegmentsAfterNoteInsertedWarm(benchmark::State& state) {
    convert(state, false, noteInsertedText);
}
BENCHMARK(BM_NotesSegmentsAfterNoteInsertedWarm)->Unit(benchmark::kMillisecond);

void BM_NotesWholeAfterOneChange(benchmark::State& state) {
    whole(state, notesText);
}
BENCHMARK(BM_NotesWholeAfterOneChange)->Unit(benchmark::kMillisecond);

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
