// Task checkboxes: stamping a rendered page of 1 MB (2,000 checkboxes) and 4 MB (8,000), and
// planning one toggle in a 1 MB source. Stamping must scale linearly (4 MB within 5x of 1 MB).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/pipeline/VTTaskListEditPlan.h"

namespace {

// Serves only as a name: the callback in stamp ignores the path it is given, so no such file has
// to exist.
const QString kMain = QStringLiteral("/bench/main.md");

// A source with `items` task items padded to about `megabytes` MB, and its rendered page.
struct Fixture {
    QString source, page;
    Fixture(int megabytes, int items) {
        const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
        // 1 MB over 2,000 items and 4 MB over 8,000 both give 524 units per item, less 120 for the
        // markup and text, so 404 of filler. The two pages therefore differ in length but not in
        // density. With very many items the padding stops at zero.
        const qsizetype padding = std::max<qsizetype>(0, target / items - 120);
        const QString filler(padding, u'w');
        source.reserve(target + items * 40);
        page.reserve(target + items * 200);
        page += QStringLiteral("<html><body><div id=\"wrapper\"><ul>\n");
        // Source and page are built in step, so the checkbox at position i in the page belongs to
        // the source item at position i, and both read "task i".
        for (int i = 0; i < items; ++i) {
            const QString text = QStringLiteral("task %1").arg(i);
            source += QStringLiteral("- [ ] ") + text + u'\n' + filler + QStringLiteral("\n\n");
            page += QStringLiteral("<li><input type=\"checkbox\" class=\"task-list-item-checkbox\"> ") + text +
                    QStringLiteral("</li>\n<p>") + filler + QStringLiteral("</p>\n");
        }
        page += QStringLiteral("</ul></div></body></html>");
    }
};

// The callback hands back the fixture's source by way of a reference, so the fixture must outlive
// the call.
QString stamp(const Fixture& f) {
    return MultiMarkdown::htmlByStampingTaskCheckboxes(f.page, kMain, [&f](const QString&) { return f.source; });
}

void BM_Stamp(benchmark::State& state) {
    const Fixture f(int(state.range(0)), int(state.range(0)) * 2000);
    for (auto _ : state) benchmark::DoNotOptimize(stamp(f));
    // Counted as UTF-16, two bytes per unit, and for the page only, not the source.
    state.SetBytesProcessed(int64_t(state.iterations()) * f.page.size() * 2);
}
BENCHMARK(BM_Stamp)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Plan(benchmark::State& state) {
    // The item toggled is the last of the 2,000: indexes start at 0, so 1999 goes with the text
    // "task 1999".
    const Fixture f(1, 2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(MultiMarkdown::taskListEditPlanForSource(f.source, 1999, true, "task 1999"));
}
BENCHMARK(BM_Plan)->Unit(benchmark::kMillisecond);

double seconds(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

// Takes a copy, so sorting leaves the caller's samples in order. The input must not be empty; with
// 7 samples it returns index 3, the middle one, so a single slow run doesn't shift the result
// much.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the run with status 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Interleaved runs, so that a busy machine slows both sizes alike.
    const Fixture one(1, 2000), four(4, 8000);
    std::vector<double> ones, fours;
    for (int i = 0; i < 7; ++i) {
        ones.push_back(seconds([&] { benchmark::DoNotOptimize(stamp(one)); }));
        fours.push_back(seconds([&] { benchmark::DoNotOptimize(stamp(four)); }));
    }
    const double t1 = median(ones), t4 = median(fours);
    std::printf("stamping, median of 7: 1 MB %.1f ms; 4 MB %.1f ms; 4 MB / 1 MB time: %.2fx (limit 5x)\n",
                t1 * 1e3, t4 * 1e3, t4 / t1);
    // The exit status carries the verdict: 10 ms against 45 ms is 4.5x and gives 0, while 10 ms
    // against 52 ms is 5.2x and gives 3, distinct from the 1 used for bad options.
    return t4 / t1 <= 5.0 ? 0 : 3;
}
