// Highlighting every match of a common word in 1 MB and 4 MB pages (the argument is in KB) in a real headless view,
// with the longest single page task of each run (the batches keep it bounded), and the same text
// as the HTML source view's find page shows it (one text node in a pre). BM_FourToOne* run both
// sizes in one go and report the ratios (VF_BENCH_ONE_PIECE=1: the source as one text, as the
// source page was before it came in blocks). Run by hand:
//   build/bench/bench_find_in_page --benchmark_filter=FourToOne
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "app/preview/VFWebView.h"
#include "app/preview/VTSourceViewSearchController.h"
#include "platform/ui/WebSchemes.h"

namespace {

QString page(int kilobytes) {
    QString body;
    const QString paragraph = QStringLiteral(
        "<p>The quick brown fox jumps over the lazy dog while <em>the</em> reader follows the "
        "thread of the story to the end of the line, and then to the next one.</p>\n");
    while (body.size() < kilobytes * 1024) body += paragraph;
    return "<!DOCTYPE html><html><body>" + body + "</body></html>";
}

// The same text as the HTML source view's find page shows it: escaped, in one pre, in blocks
// of whole lines (the page the source view's find bar loads).
QString sourcePage(int kilobytes) {
    QString escaped = page(kilobytes);
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    if (qEnvironmentVariableIsEmpty("VF_BENCH_ONE_PIECE")) {
        QString out;
        qsizetype from = 0;
        while (from < escaped.size()) {
            const qsizetype newline = escaped.indexOf('\n', from + VTSourceViewSearchController::kSourceBlockLength);
            const qsizetype to = newline < 0 ? escaped.size() : newline + 1;
            out += "<span style=\"display:block\">" + escaped.mid(from, to - from) + "</span>";
            from = to;
        }
        escaped = out;
    }
    return "<!DOCTYPE html><html><body><pre id=\"vt-source\">" + escaped + "</pre></body></html>";
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer tick;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(2);
    limit.start(ms);
    if (!done()) loop.exec();
    return done();
}

QJsonObject stats(VFWebView& view) {
    QVariant answer;
    view.runFindScript(QStringLiteral("__vfFind.stats()"), [&](const QVariant& v) { answer = v; });
    waitFor([&] { return answer.isValid(); }, 5000);
    return QJsonDocument::fromJson(answer.toString().toUtf8()).object();
}

struct Run {
    bool ok = false;
    double ms = 0;              // from the query to the last mark, wall clock
    double longest = 0;         // the find script's longest step
    double matches = 0;
    double pageLongest = 0;     // the page's longest task, the engine's own included
    double longTasks = 0;
    double oneLayout = 0;
    double clearMs = 0;
    double batches = 0;
};

// One page of `kilobytes`, loaded, highlighted `times` times (cleared in between).
Run highlightCommonWord(int kilobytes, bool shown, bool source, int times) {
    Run run;
    QWidget window;
    window.resize(900, 700);
    auto* view = new VFWebView(&window);
    view->resize(900, 700);
    if (shown) window.show();
    bool loaded = false;
    QObject::connect(view, &platform::WebView::loadFinished, view, [&](bool ok) { loaded = ok; });
    view->loadHtml(source ? sourcePage(kilobytes) : page(kilobytes), QUrl::fromLocalFile(QStringLiteral("/tmp/find-bench.html")));
    if (!waitFor([&] { return loaded; }, 120000)) return run;
    // Every long task of the page (over 50 ms, the engine's own layout and paint included),
    // not only the find steps.
    view->runFindScript(QStringLiteral(
        "window.__benchLong = {count: 0, max: 0, total: 0};"
        "try { new PerformanceObserver(function (l) { l.getEntries().forEach(function (e) {"
        "  var b = window.__benchLong; b.count++; b.total += e.duration;"
        "  if (e.duration > b.max) b.max = e.duration; }); }).observe({entryTypes: ['longtask']});"
        "} catch (e) {} true"), {});
    for (int i = 0; i < times; ++i) {
        view->runFindScript(QStringLiteral("__vfFind.resetStats(); window.__benchLong = {count: 0, max: 0, total: 0}; true"), {});
        QElapsedTimer clock;
        clock.start();
        view->highlightQuery(QStringLiteral("the"), false);
        if (!waitFor([&] { return view->highlightingIdle(); }, 600000)) return run;
        run.ms = double(clock.elapsed());
        const QJsonObject s = stats(*view);
        run.longest = std::max(run.longest, s.value("longestTaskMs").toDouble());
        run.matches = s.value("matches").toDouble();
        run.batches = s.value("batches").toDouble();
        QVariant lt;
        view->runFindScript(QStringLiteral("JSON.stringify(window.__benchLong)"), [&](const QVariant& v) { lt = v; });
        waitFor([&] { return lt.isValid(); }, 5000);
        const QJsonObject l = QJsonDocument::fromJson(lt.toString().toUtf8()).object();
        run.pageLongest = std::max(run.pageLongest, l.value("max").toDouble());
        run.longTasks = l.value("count").toDouble();
        // What the engine spends laying the page out again after one small change in it: the
        // part of every batch's cost that grows with the page.
        QVariant layout;
        view->runFindScript(QStringLiteral(
            "(function () { var p = document.querySelector('p') || document.querySelector('pre'),"
            " s = document.createElement('span');"
            " p.appendChild(s); document.body.offsetHeight; p.removeChild(s);"
            " var t0 = performance.now(); document.body.offsetHeight;"
            " return performance.now() - t0; })()"), [&](const QVariant& v) { layout = v; });
        waitFor([&] { return layout.isValid(); }, 10000);
        run.oneLayout = std::max(run.oneLayout, layout.toDouble());
        if (qEnvironmentVariableIsSet("VF_BENCH_STEPS"))
            fprintf(stderr, "%s\n", QJsonDocument(s).toJson(QJsonDocument::Compact).constData());
        QElapsedTimer clearing;
        clearing.start();
        view->dropQueryAndClear();
        waitFor([&] { return view->highlightingIdle(); }, 600000);
        run.clearMs = std::max(run.clearMs, double(clearing.elapsed()));
    }
    run.ok = true;
    return run;
}

void highlightCommonWord(benchmark::State& state, bool shown, bool source = false) {
    // The time of an iteration takes the page load in; find_ms is the highlighting alone.
    Run run;
    for (auto _ : state) run = highlightCommonWord(int(state.range(0)), shown, source, 1);
    if (!run.ok) {
        state.SkipWithError("page did not load or highlighting did not finish");
        return;
    }
    state.counters["find_ms"] = run.ms;
    state.counters["longest_task_ms"] = run.longest;
    state.counters["matches"] = run.matches;
    state.counters["page_longest_task_ms"] = run.pageLongest;
    state.counters["page_long_tasks"] = run.longTasks;
    state.counters["one_layout_ms"] = run.oneLayout;
    state.counters["clear_ms"] = run.clearMs;
    state.counters["batches"] = run.batches;
}

// The 1 MB and the 4 MB page one after the other in the same run: the ratios of their find
// times and of their longest page tasks (linear work gives 4).
void fourToOne(benchmark::State& state, bool source) {
    Run small, large;
    for (auto _ : state) {
        small = highlightCommonWord(1024, true, source, 1);
        large = highlightCommonWord(4096, true, source, 1);
    }
    if (!small.ok || !large.ok) {
        state.SkipWithError("page did not load or highlighting did not finish");
        return;
    }
    state.counters["find_1mb_ms"] = small.ms;
    state.counters["find_4mb_ms"] = large.ms;
    state.counters["find_ratio"] = large.ms / std::max(1.0, small.ms);
    state.counters["page_longest_1mb_ms"] = small.pageLongest;
    state.counters["page_longest_4mb_ms"] = large.pageLongest;
    state.counters["page_longest_ratio"] = large.pageLongest / std::max(1.0, small.pageLongest);
    state.counters["script_longest_ratio"] = large.longest / std::max(1.0, small.longest);
    state.counters["matches_4mb"] = large.matches;
}
void BM_FourToOne(benchmark::State& state) {
    fourToOne(state, false);
}
void BM_FourToOneInSource(benchmark::State& state) {
    fourToOne(state, true);
}
BENCHMARK(BM_FourToOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FourToOneInSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_HighlightCommonWord(benchmark::State& state) {
    highlightCommonWord(state, true);
}
// The same in a view that is never shown: the engine draws no frames, so the page is not laid
// out again between batches. The difference to the shown view is the engine's own work.
void BM_HighlightCommonWordUnshown(benchmark::State& state) {
    highlightCommonWord(state, false);
}
// The HTML source view's find page: the whole source is one text node in a pre.
void BM_HighlightCommonWordInSource(benchmark::State& state) {
    highlightCommonWord(state, true, true);
}
BENCHMARK(BM_HighlightCommonWordInSource)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HighlightCommonWord)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HighlightCommonWordUnshown)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("VANTRY_RESOURCES_DIR"))
        qputenv("VANTRY_RESOURCES_DIR", VANTRY_SOURCE_RESOURCES_DIR);
    char root[] = "/tmp/vantry-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QByteArray(root) + "/" + name);
    platform::registerWebSchemes();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
