// Text statistics on a generated Markdown text: the strip chain alone, the status-bar path
// (strip, clean, count: what runs before the first count report), the split of the analysis
// (clean, tokenise, syllables) and counts with readability at 1 MB and 4 MB; proofing: the
// whole-document repeated-word marking at 1 MB and 4 MB and the spelling and grammar check of
// a 10 KB paragraph. Run by hand:
//   build/bench/bench_analysis --benchmark_repetitions=3
#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "app/analysis/SpellingLanguage.h"
#include "app/analysis/VTStatsStore.h"
#include "app/analysis/VTTextAnalyzer.h"
#include "app/analysis/VTWordRepetition.h"

namespace {

// Short and long words are mixed so that the syllable counts vary. The spelling benchmark
// misspells "reader", so it has to stay in the list.
const char* const kWords[] = {
    "the",       "reader",    "understanding", "quickly",  "document",  "preview",   "of",
    "beautiful", "syllable",  "counts",        "a",        "interesting", "and",     "every",
    "paragraph", "carefully", "sentence",      "readability", "measures", "complex",  "words",
    "with",      "Markdown",  "text",          "in",       "simple",    "long",      "example"};

// The size is checked only between sections, so the text runs over the wanted length by up to one
// section.
QString markdown(qsizetype bytes) {
    QString t = QStringLiteral("Title: Statistics benchmark\nAuthor: Bench\n\n");
    // The fixed seed makes the same text in every run, so figures from different runs can be
    // compared.
    unsigned seed = 7;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after short
        // periods. The result lies between 0 and 32767.
        return (seed >> 16) & 0x7fff;
    };
    const int nWords = int(sizeof(kWords) / sizeof(kWords[0]));
    for (int section = 1; t.size() < bytes; ++section) {
        t += QStringLiteral("## Section %1\n\n").arg(section);
        for (int p = 0; p < 4; ++p) {
            for (int s = 0; s < 5; ++s) {
                // Gives sentences of 8 to 21 words.
                const int n = 8 + int(next() % 14);
                for (int w = 0; w < n; ++w) {
                    QString word = QString::fromLatin1(kWords[next() % nWords]);
                    // The capital has to come before the emphasis, or the asterisk would be the
                    // first character.
                    if (w == 0) word[0] = word[0].toUpper();
                    if (next() % 23 == 0) word = QStringLiteral("*%1*").arg(word);
                    if (next() % 41 == 0) word = QStringLiteral("[%1](https://example.com/%1)").arg(word);
                    t += word;
                    t += w + 1 < n ? QStringLiteral(" ") : QStringLiteral(". ");
                }
            }
            t += QStringLiteral("\n\n");
        }
        t += QStringLiteral("- a list item with `code`\n- another item\n\n");
    }
    return t;
}

// Each size is built once, outside the timed loops. The reference points into the hash, so don't
// hold it across a call with a new size, which may move the entries.
const QString& text(int megabytes) {
    static QHash<int, QString> cache;
    if (!cache.contains(megabytes)) cache.insert(megabytes, markdown(qsizetype(megabytes) * 1024 * 1024));
    return cache[megabytes];
}

void BM_StripChain(benchmark::State& state) {
    const QString& md = text(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(VTStatsStore::stripString(md));
}
// The argument is the size in megabytes. Wall-clock time is measured, so work on other threads
// would count as well.
BENCHMARK(BM_StripChain)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Strip to the first count report: what the status bar waits for.
void BM_StatusBarStats(benchmark::State& state) {
    const QString& md = text(int(state.range(0)));
    for (auto _ : state) {
        // Stripping is inside the loop here because it is part of the wait; the benchmarks below
        // do it beforehand and leave it out of their figures.
        VTTextAnalyzer a(VTStatsStore::stripString(md));
        benchmark::DoNotOptimize(a.getBasicStats());
    }
}
BENCHMARK(BM_StatusBarStats)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Clean(benchmark::State& state) {
    const QString stripped = VTStatsStore::stripString(text(int(state.range(0))));
    for (auto _ : state) {
        // A new analyzer for each pass keeps one pass from using results an earlier one left in
        // the object.
        VTTextAnalyzer a(stripped);
        benchmark::DoNotOptimize(a.kCleanString());
    }
}
BENCHMARK(BM_Clean)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Tokenise(benchmark::State& state) {
    VTTextAnalyzer a(VTStatsStore::stripString(text(int(state.range(0)))));
    // The text is cleaned once before the loop, so the figure covers only the three splits, added
    // together.
    const QString clean = a.kCleanString();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VTTextAnalyzer::getTokens(VTTextAnalyzer::kUnitParagraph, clean));
        benchmark::DoNotOptimize(VTTextAnalyzer::getTokens(VTTextAnalyzer::kUnitSentence, clean));
        benchmark::DoNotOptimize(VTTextAnalyzer::getTokens(VTTextAnalyzer::kUnitWord, clean));
    }
}
BENCHMARK(BM_Tokenise)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Syllables(benchmark::State& state) {
    const QString stripped = VTStatsStore::stripString(text(int(state.range(0))));
    for (auto _ : state) {
        // Building the analyzer is kept out of the figure, but each pass still needs a new one.
        state.PauseTiming();
        VTTextAnalyzer a(stripped);
        state.ResumeTiming();
        a.syllableTotal();
        a.wordsWithThreeSyllablesWithProperNouns(true);
        benchmark::DoNotOptimize(a.KSyllablesThreadSafe());
    }
}
BENCHMARK(BM_Syllables)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clean, counts and readability of the stripped text.
void BM_CountsAndReadability(benchmark::State& state) {
    const QString stripped = VTStatsStore::stripString(text(int(state.range(0))));
    for (auto _ : state) {
        VTTextAnalyzer a(stripped);
        benchmark::DoNotOptimize(a.getReadability());
    }
}
// The two sizes show how the time grows: about four times as long at 4 MB if it is linear.
BENCHMARK(BM_CountsAndReadability)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepeatedWordMarking(benchmark::State& state) {
    const QString& md = text(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(VTWordRepetition::highlightRepeatedWords(md, false, {}));
}
BENCHMARK(BM_RepeatedWordMarking)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

QString paragraph10K() {
    // One 10 KB paragraph with a few misspellings, as the page sends it.
    QString paragraph = text(1).mid(200, 10 * 1024).simplified();
    // The replacement is as long as the word, so the size stays the same. It is case-sensitive, so
    // "Reader" at the start of a sentence stays correct.
    paragraph.replace(QStringLiteral("reader"), QStringLiteral("raeder"));
    return paragraph;
}

void BM_CheckParagraph10K(benchmark::State& state) {
    const QString paragraph = paragraph10K();
    const qint64 tag = 0;
    for (auto _ : state) {
        // The argument is a switch here and not a size: 2 leaves out spelling, 1 leaves out
        // grammar, and 0 runs both.
        if (state.range(0) != 2)
            benchmark::DoNotOptimize(NSString_VTSpell::spellingErrorsWithSuggestions(paragraph, &tag, "en_US"));
        if (state.range(0) != 1)
            benchmark::DoNotOptimize(NSString_VTSpell::grammarErrors(paragraph, &tag, "en_US"));
    }
}
// 0 both checks, 1 spelling with guesses, 2 grammar.
BENCHMARK(BM_CheckParagraph10K)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is made, so this comes first. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // mkdtemp writes the final name over the X's, so this must be an array that can be changed.
    char root[] = "/tmp/vantry-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    // The settings, data and cache folders point into the new folder, so the user's own files
    // neither affect the figures nor get changed. This too has to come before the application
    // object.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QByteArray(root) + "/" + name);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
