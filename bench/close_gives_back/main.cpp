// What the application keeps after a large document's window closes. In one process: the
// resident set and the heap in use (mallinfo2's uordblks, to tell the allocator's free but kept
// pages from objects still alive) before a window opens, once its page is ready and laid out,
// and after the window closed and the event loop settled. The first window opened and closed
// is a small one: the web engine, its profile and the lazy shared parts are started by it and
// counted in "before". after_pct is how far the resident set after the close lies above the one
// before it (the goal: within 10%). The whole process tree is counted too (tree_*_MB: the
// proportional set size of the main process, the engine's zygotes and render processes;
// tree_after_pct), with the renderers running at each point and how long the closed window's
// renderer took to end (renderer_gone_ms; the goal: within 2 s).
// Run by hand:
//   build/bench/bench_close_gives_back
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentController.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/Log.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "bench/ProcessTree.h"

namespace {

struct Memory {
    double rssMB = 0;
    double heapMB = 0;     // in use
    double heapHeldMB = 0; // taken from the system by the allocator, free parts included
};

// With VANTRY_BENCH_LOG: the resident kilobytes of each mapping, to tell which grew.
QHash<QString, qint64> residentByMapping() {
    QHash<QString, qint64> kb;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return kb;
    QString current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        if (!f.isEmpty() && f[0].contains('-') && !f[0].endsWith(':')) {
            const QByteArray range = f[0];
            const QList<QByteArray> ends = range.split('-');
            const qint64 size = (ends.value(1).toLongLong(nullptr, 16) - ends.value(0).toLongLong(nullptr, 16)) / 1024;
            current = f.size() > 5 ? QString::fromUtf8(f[5])
                                   : QStringLiteral("[anon %1 kB at %2]").arg(size).arg(QString::fromUtf8(range));
        } else if (f.value(0) == "Rss:") {
            kb[current] += f.value(1).toLongLong();
        }
    }
    return kb;
}

void logGrowth(const char* what, const QHash<QString, qint64>& before, const QHash<QString, qint64>& after) {
    QList<std::pair<qint64, QString>> grown;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const qint64 d = it.value() - before.value(it.key());
        if (d > 1024) grown.append({d, it.key()});
    }
    std::sort(grown.begin(), grown.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    fprintf(stderr, "bench: %s\n", what);
    for (qsizetype i = 0; i < std::min<qsizetype>(grown.size(), 15); ++i)
        fprintf(stderr, "  +%lld kB %s\n", static_cast<long long>(grown[i].first), qPrintable(grown[i].second));
}

Memory memoryNow() {
    Memory m;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1) m.rssMB = double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
    }
    const struct mallinfo2 info = mallinfo2();
    m.heapMB = double(info.uordblks + info.hblkhd) / 1048576.0;
    m.heapHeldMB = double(info.arena + info.hblkhd) / 1048576.0;
    return m;
}

// Events as the application's own loop has them, deferred deletions included (a nested loop
// would hold back the deletions posted outside it).
void spinMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

QVariant runSync(platform::WebView* view, const QString& script) {
    QVariant answer;
    bool answered = false;
    QEventLoop loop;
    view->runJavaScript(script, [&](const QVariant& v) {
        answer = v;
        answered = true;
        loop.quit();
    });
    if (!answered) loop.exec();
    return answer;
}

// The page parsed, its script running and its far part laid out.
bool pageReady(platform::WebView* view, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (runSync(view, QStringLiteral("document.readyState === 'complete' && typeof Vantry === 'object' && "
                                         "!!document.querySelector('#wrapper h2') && "
                                         "!document.querySelector('vt-group.vt-later')"))
                .toBool())
            return true;
        spinMs(50);
    }
    return false;
}

// Prose as a writer has it, mostly paragraphs: headings, emphasis, links, lists, quotes, and now
// and then fenced code and a table, up to `bytes`.
QString largeMarkdown(qsizetype bytes) {
    QString t = QStringLiteral("Title: A large document\n\n# A large document\n\n");
    for (int i = 1; t.size() < bytes; ++i) {
        const QString n = QString::number(i);
        t += "## Section " + n + " with *emphasis*\n\n";
        for (int p = 0; p < 3; ++p)
            t += "A paragraph with **strong** words, `code` and a [link](https://example.org/" + n +
                 "). It goes on -- with dashes... as prose does, over a second line with _more_ "
                 "emphasis and a reference [there][r" + n + "], then a third line that carries the "
                 "thought to its end, as a writer's paragraphs do when they are long enough.\n\n";
        t += "[r" + n + "]: https://example.com/ref/" + n + "\n\n";
        t += "- item one\n- item *two*\n  - nested item " + n + "\n\n> A quote " + n + ".\n\n";
        if (i % 4 == 0) t += "| Name | Value |\n|:-----|------:|\n| a" + n + " | " + n + " |\n| b | 2 |\n\n";
        if (i % 4 == 2) t += "```python\ndef f(x):\n    return x * " + n + "\n```\n\n";
    }
    return t;
}

// Closes the window as the user does and waits until its document and window are gone and the
// release that follows a close has run.
// `rendererGoneMs`, when given, is how long after the close the page's render process ran
// (-1: it outlived the wait).
bool closeAndSettle(VTPreviewWindow* window, double* rendererGoneMs = nullptr) {
    QPointer<VTPreviewWindow> w(window);
    QPointer<MarkdownDocument> doc(window->document());
    const qint64 renderer = window->webView()->page()->renderProcessPid();
    window->close();
    QElapsedTimer timer;
    timer.start();
    bool rendererRuns = renderer > 0;
    while ((w || doc || rendererRuns) && timer.elapsed() < 60000) {
        spinMs(5);
        if (rendererRuns && benchtree::parentOf(renderer) == 0) {
            rendererRuns = false;
            if (rendererGoneMs) *rendererGoneMs = double(timer.elapsed());
        }
    }
    if (rendererRuns && rendererGoneMs) *rendererGoneMs = -1;
    spinMs(4000);  // deferred deletions, the queues released off the main thread, the release after them
    return !w && !doc;
}

VTPreviewWindow* openReady(const QString& path) {
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window || !pageReady(window->webView(), 900000)) return nullptr;
    return window;
}

void writeFile(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(text.toUtf8());
}

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The engine and the shared parts, started by a small window before anything is measured.
void warmUp() {
    static bool done = false;
    if (done) return;
    done = true;
    MultiMarkdown::VTInstallProcessorServices();
    const QString path = scratch().filePath("small.md");
    writeFile(path, largeMarkdown(20 * 1024));
    VTPreviewWindow* window = openReady(path);
    if (!window || !closeAndSettle(window)) std::abort();
}

// The argument is the document's size in MB.
void BM_CloseGivesBack(benchmark::State& state) {
    warmUp();
    const QString path = scratch().filePath(QStringLiteral("large-%1.md").arg(state.range(0)));
    writeFile(path, largeMarkdown(qsizetype(state.range(0)) * 1024 * 1024));
    Memory before, open, after, trimmed;
    benchtree::TreeMemory treeBefore, treeOpen, treeAfter;
    double rendererGone = 0;
    for (auto _ : state) {
        const bool log = qEnvironmentVariableIsSet("VANTRY_BENCH_LOG");
        // The bench's own text (made and written above) is not the application's: its freed
        // pages go back first.
        malloc_trim(0);
        const auto mappingsBefore = log ? residentByMapping() : QHash<QString, qint64>();
        before = memoryNow();
        treeBefore = benchtree::treeMemory();
        VTPreviewWindow* window = openReady(path);
        if (!window) {
            state.SkipWithError("the page never became ready");
            break;
        }
        open = memoryNow();
        treeOpen = benchtree::treeMemory();
        if (!closeAndSettle(window, &rendererGone)) {
            state.SkipWithError("the window or its document outlived the close");
            break;
        }
        after = memoryNow();
        treeAfter = benchtree::treeMemory();
        if (log) {
            logGrowth("resident growth after the close, by mapping", mappingsBefore, residentByMapping());
            malloc_info(0, stderr);
        }
        // What of the rest is the allocator's free pages: the figure a trim now would give.
        malloc_trim(0);
        trimmed = memoryNow();
    }
    state.counters["rss_before_MB"] = before.rssMB;
    state.counters["rss_open_MB"] = open.rssMB;
    state.counters["rss_after_MB"] = after.rssMB;
    state.counters["after_pct"] = before.rssMB > 0 ? 100.0 * (after.rssMB - before.rssMB) / before.rssMB : 0;
    state.counters["rss_after_trim_MB"] = trimmed.rssMB;
    state.counters["heap_before_MB"] = before.heapMB;
    state.counters["heap_open_MB"] = open.heapMB;
    state.counters["heap_after_MB"] = after.heapMB;
    state.counters["heap_held_before_MB"] = before.heapHeldMB;
    state.counters["heap_held_after_MB"] = after.heapHeldMB;
    state.counters["tree_before_MB"] = treeBefore.totalMB;
    state.counters["tree_open_MB"] = treeOpen.totalMB;
    state.counters["tree_after_MB"] = treeAfter.totalMB;
    state.counters["tree_after_pct"] =
        treeBefore.totalMB > 0 ? 100.0 * (treeAfter.totalMB - treeBefore.totalMB) / treeBefore.totalMB : 0;
    state.counters["renderers_MB_open"] = treeOpen.renderersMB;
    state.counters["renderers_MB_after"] = treeAfter.renderersMB;
    state.counters["renderers_before"] = treeBefore.renderers;
    state.counters["renderers_open"] = treeOpen.renderers;
    state.counters["renderers_after"] = treeAfter.renderers;
    state.counters["renderer_gone_ms"] = rendererGone;
    state.counters["open_documents"] = double(VTDocumentController::shared().documents().size());
}
BENCHMARK(BM_CloseGivesBack)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("VANTRY_RESOURCES_DIR"))
        qputenv("VANTRY_RESOURCES_DIR", VANTRY_SOURCE_RESOURCES_DIR);
    // Settings, state and caches of the run stay in a folder of its own.
    char root[] = "/tmp/vantry-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QByteArray(root) + "/" + name);
    platform::registerWebSchemes();
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    // The run's settings folder goes once the application (which writes its settings last) has.
    QDir(QString::fromLocal8Bit(root)).removeRecursively();
    return 0;
}
