// Quick navigation at scale: filtering 1,000 and 10,000 palette actions for queries of 3 to 8
// letters, and a help search over 300 and 1,200 entries of about 5 KB. Both grow linearly; at
// the end the 10,000 / 1,000 filter ratio (limit 12) and the 1,200 / 300 search ratio (limit 5)
// are printed from the same run.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "app/navigation/VTHelpSearch.h"
#include "app/navigation/VTQuickActionCollector.h"

namespace {

const QStringList kWords = {"export", "preview", "style", "toggle", "document", "window", "header", "bookmark",
                            "search", "markdown", "syntax", "table", "contents", "zoom", "print", "reload"};
// No word in kWords contains "headr", "mkdwn" or "syntaxhl", so these queries ask for matching
// with letters left out or spread over words, not for a plain substring.
const QStringList kQueries = {"exp", "prev", "togg", "search", "document", "headr", "mkdwn", "syntaxhl"};

QString words(QRandomGenerator& rng, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << kWords.at(int(rng.bounded(kWords.size())));
    return out.join(u' ');
}

VTQuickActionList actions(int n) {
    // The fixed seed makes each call return the same list, and the draws come in the same order
    // for any n, so actions(1000) equals the first 1,000 of actions(10000): the two sizes differ
    // in length only.
    QRandomGenerator rng(7);
    VTQuickActionList list;
    for (int i = 0; i < n; ++i) {
        VTQuickAction a;
        a.title = words(rng, 3);
        a.breadcrumb = words(rng, 2);
        a.identityKey = QStringLiteral("x%1:|0").arg(i);
        a.keywords << a.title.toLower() << VTQuickActionCollector::collapsedStringForFuzzyMatch(a.title);
        list << a;
    }
    return list;
}

QList<vthelpsearch::Entry> entries(int n) {
    QRandomGenerator rng(11);
    QString json = QStringLiteral("{\"pages\": [");
    for (int i = 0; i < n; ++i) {
        if (i) json += u',';
        // A word averages 6.25 letters, so 700 of them with their spaces come to about 5 KB. The
        // words are plain lower-case letters, so they need no JSON escaping and hold no % for the
        // second arg(), which fills in %4, to replace.
        json += QStringLiteral("{\"title\": \"%1\", \"text\": \"%2\", \"tags\": \"%3\", \"loc\": \"p%4.html\"}")
                    .arg(words(rng, 3), words(rng, 700), words(rng, 3))
                    .arg(i);
    }
    json += QStringLiteral("]}");
    QString error;
    return vthelpsearch::parseIndex(json, &error).value();
}

// Seconds for one pass of all eight queries over the list. DoNotOptimize keeps the compiler from
// dropping results that nobody reads.
double filterSeconds(const VTQuickActionList& list) {
    const auto start = std::chrono::steady_clock::now();
    for (const QString& q : kQueries) benchmark::DoNotOptimize(VTQuickActionCollector::filteredQuickActions(list, q));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double searchSeconds(const QList<vthelpsearch::Entry>& index) {
    const auto start = std::chrono::steady_clock::now();
    for (const QString& q : kQueries) benchmark::DoNotOptimize(vthelpsearch::search(index, q));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FilterActions(benchmark::State& state) {
    // Built before the timed loop, so that making the actions is not counted.
    const VTQuickActionList list = actions(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(filterSeconds(list));
}
BENCHMARK(BM_FilterActions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HelpSearch(benchmark::State& state) {
    const QList<vthelpsearch::Entry> index = entries(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(searchSeconds(index));
}
BENCHMARK(BM_HelpSearch)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Measured here again, outside the library's cases, so that the limits are checked whatever
    // benchmark filter was given.
    const VTQuickActionList small = actions(1000), large = actions(10000);
    const QList<vthelpsearch::Entry> few = entries(300), many = entries(1200);
    double f1 = 1e9, f10 = 1e9, s1 = 1e9, s4 = 1e9;
    // The best of three rounds counts, which leaves out most passing disturbance; both sizes run
    // in each round, so a slow spell of the machine is less likely to hit only one.
    for (int round = 0; round < 3; ++round) {
        f1 = std::min(f1, filterSeconds(small));
        f10 = std::min(f10, filterSeconds(large));
        s1 = std::min(s1, searchSeconds(few));
        s4 = std::min(s4, searchSeconds(many));
    }
    std::printf("filter 10,000 / 1,000 actions: %.2f (limit 12)\n", f10 / f1);
    std::printf("help search 1,200 / 300 entries: %.2f (limit 5)\n", s4 / s1);
    // Strictly linear growth would give 10 and 4, so the limits leave some room for noise. Ratios
    // of 11.5 and 4.6 exit with 0; 12.5 and 4.6 exit with 1.
    return (f10 / f1 <= 12 && s4 / s1 <= 5) ? 0 : 1;
}
