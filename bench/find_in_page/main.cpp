// Highlighting every match of a common word in 1 MB and 4 MB pages (the argument is in KB) in a real headless view,
// with the longest single page task of each run (the batches keep it bounded), and the same text
// as the HTML source view's find page shows it (one text node in a pre). Run by hand:
//   build/bench/bench_find_in_page --benchmark_repetitions=3
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "app/preview/VFWebView.h"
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

// The same text as the HTML source view's find page shows it: escaped, in one pre.
QString sourcePage(int kilobytes) {
    QString escaped = page(kilobytes);
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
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

void highlightCommonWord(benchmark::State& state, bool shown, bool source = false) {
    QWidget window;
    window.resize(900, 700);
    auto* view = new VFWebView(&window);
    view->resize(900, 700);
    if (shown) window.show();
    bool loaded = false;
    QObject::connect(view, &platform::WebView::loadFinished, view, [&](bool ok) { loaded = ok; });
    view->loadHtml(source ? sourcePage(int(state.range(0))) : page(int(state.range(0))), QUrl::fromLocalFile(QStringLiteral("/tmp/find-bench.html")));
    if (!waitFor([&] { return loaded; }, 60000)) {
        state.SkipWithError("page did not load");
        return;
    }
    double longest = 0;
    double matches = 0;
    // Every long task of the page (over 50 ms, the engine's own layout and paint included),
    // not only the find steps.
    view->runFindScript(QStringLiteral(
        "window.__benchLong = {count: 0, max: 0, total: 0};"
        "try { new PerformanceObserver(function (l) { l.getEntries().forEach(function (e) {"
        "  var b = window.__benchLong; b.count++; b.total += e.duration;"
        "  if (e.duration > b.max) b.max = e.duration; }); }).observe({entryTypes: ['longtask']});"
        "} catch (e) {} true"), {});
    double pageLongest = 0;
    double oneLayout = 0;
    double clearMs = 0;
    double longTasks = 0;
    for (auto _ : state) {
        view->runFindScript(QStringLiteral("__vfFind.resetStats(); window.__benchLong = {count: 0, max: 0, total: 0}; true"), {});
        view->highlightQuery(QStringLiteral("the"), false);
        if (!waitFor([&] { return view->highlightingIdle(); }, 600000)) {
            state.SkipWithError("highlighting did not finish");
            return;
        }
        state.PauseTiming();
        const QJsonObject s = stats(*view);
        longest = std::max(longest, s.value("longestTaskMs").toDouble());
        matches = s.value("matches").toDouble();
        QVariant lt;
        view->runFindScript(QStringLiteral("JSON.stringify(window.__benchLong)"), [&](const QVariant& v) { lt = v; });
        waitFor([&] { return lt.isValid(); }, 5000);
        const QJsonObject l = QJsonDocument::fromJson(lt.toString().toUtf8()).object();
        pageLongest = std::max(pageLongest, l.value("max").toDouble());
        longTasks = l.value("count").toDouble();
        // What the engine spends laying the page out again after one small change in it: the
        // part of every batch's cost that grows with the page.
        QVariant layout;
        view->runFindScript(QStringLiteral(
            "(function () { var p = document.querySelector('p'), s = document.createElement('span');"
            " p.appendChild(s); document.body.offsetHeight; p.removeChild(s);"
            " var t0 = performance.now(); document.body.offsetHeight;"
            " return performance.now() - t0; })()"), [&](const QVariant& v) { layout = v; });
        waitFor([&] { return layout.isValid(); }, 10000);
        oneLayout = std::max(oneLayout, layout.toDouble());
        if (qEnvironmentVariableIsSet("VF_BENCH_STEPS"))
            fprintf(stderr, "%s\n", QJsonDocument(s).toJson(QJsonDocument::Compact).constData());
        QElapsedTimer clearing;
        clearing.start();
        view->dropQueryAndClear();
        waitFor([&] { return view->highlightingIdle(); }, 600000);
        clearMs = std::max(clearMs, double(clearing.elapsed()));
        state.ResumeTiming();
    }
    state.counters["longest_task_ms"] = longest;
    state.counters["matches"] = matches;
    state.counters["page_longest_task_ms"] = pageLongest;
    state.counters["page_long_tasks"] = longTasks;
    state.counters["one_layout_ms"] = oneLayout;
    state.counters["clear_ms"] = clearMs;
}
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
