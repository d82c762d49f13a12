// Saving a ~1 MB Markdown file until its new body is in a real headless preview page, beside
// bare cmark-gfm rendering the same text in the same run. Each save lands on a page that is
// ready (parsed, its script running) and is followed at once by the render the file watch would
// start (its 0.25 s coalescing is not counted); the time ends when the page shows the changed
// paragraph. The counters split each save: render_ms until the window sent the page its update
// (the render and the native update), page_ms from there until the page showed it
// (page_script_ms of it in the page's update call);
// one_layout_ms is the engine's layout after one small change, beside the page's top-level blocks
// (and the groups the page keeps them in);
// one_frame_ms the whole frame after a one-character change. in_page_ms and painted_ms time the
// same saves by the page's own clock: until the update call that brought the text returned,
// and until the engine's frame after it was done (what the user sees).
// Run by hand:
//   build/bench/bench_save_to_preview --benchmark_repetitions=5
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEngineView>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/pipeline/VTKeptPageText.h"
#include "app/pipeline/VTSourcePositionMapping.h"
#include "app/pipeline/VTFirstChangeMarker.h"
#include "app/pipeline/VTOpenElementClosing.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/document/LiveDocuments.h"
#include "app/processing/mmd/SegmentCache.h"
#include "app/processing/mmd/ConversionBudget.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/shell/VTRegisteredDefaults.h"
#include "platform/core/UserDefaults.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessMemory.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "bench/BareCmarkGfm.h"
#include "bench/SaveBenchDocument.h"
#include "bench/ProcessTree.h"
#include "bench/ReferenceLikeDocument.h"

namespace {

// Writes the text over the file in place, as an editor's save does; a bench that could not write
// its document whole would time nothing, so it stops.
void writeInPlace(const QString& path, const QString& text) {
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) std::abort();
    f.close();
    if (f.error() != QFileDevice::NoError) std::abort();
}

// What a page answered a wait with: the text asked for, the "too large" page (an answer too:
// the case ends there instead of waiting out its time), or nothing within the time.
enum class PageAnswer { Shown, TooLarge, TimedOut };

PageAnswer pageAnswers(platform::WebView* view, const QString& token, int timeoutMs,
                       const std::function<void()>& eachPoll = {}) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (eachPoll) eachPoll();
        bool answered = false;
        int found = 0;
        QEventLoop loop;
        view->runJavaScript(
            // The changed paragraph is the body's first; the first-change marker of a save sits
            // inside the changed token. Only that paragraph is read: reading the whole body at
            // every poll would cost the page more than the update itself.
            QStringLiteral("(function(){var w=document.getElementById('wrapper');"
                           "if(document.querySelector('.vt-too-large'))return 2;"
                           "var p=w&&w.querySelector('p');if(!p)return 0;"
                           "var c=p.cloneNode(true);c.querySelectorAll('ins.diff-marker')"
                           ".forEach(function(m){m.remove();});"
                           "return c.innerHTML.indexOf('%1') >= 0 ? 1 : 0;})()")
                .arg(token),
            [&](const QVariant& v) {
                answered = true;
                found = v.toInt();
                loop.quit();
            });
        if (!answered) loop.exec();
        if (found == 1) return PageAnswer::Shown;
        if (found == 2) return PageAnswer::TooLarge;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return PageAnswer::TimedOut;
}

bool pageShows(platform::WebView* view, const QString& token, int timeoutMs,
               const std::function<void()>& eachPoll = {}) {
    return pageAnswers(view, token, timeoutMs, eachPoll) == PageAnswer::Shown;
}

// A first open's wait: false ends the case, after saying why (the "too large" page is counted
// as the case's answer, not as an error).
bool openedPageShows(benchmark::State& state, VTPreviewWindow* window, const char* never) {
    const PageAnswer answer = window ? pageAnswers(window->webView(), "steady", 600000) : PageAnswer::TimedOut;
    if (answer == PageAnswer::Shown) return true;
    if (answer == PageAnswer::TooLarge) {
        state.counters["too_large_page"] = 1;
        state.SkipWithError("the document gets the \"too large\" page: nothing more to measure");
    } else {
        state.SkipWithError(never);
    }
    return false;
}

// The whole page parsed and its script running (a large page shows its top long before).
// Asked at the end of each load (the view's own signal, after the window's handler of it) and
// every 20 ms besides, so that the time measured is the page's, not the poll's grain.
bool pageReady(platform::WebView* view, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop* waiting = nullptr;
    bool loadEnded = false;
    const QMetaObject::Connection finished =
        QObject::connect(view, &platform::WebView::loadFinished, view, [&](bool) {
            loadEnded = true;
            if (waiting) waiting->quit();
        });
    const auto done = [&](bool ready) {
        QObject::disconnect(finished);
        return ready;
    };
    while (timer.elapsed() < timeoutMs) {
        bool answered = false, ready = false;
        QEventLoop loop;
        view->runJavaScript(QStringLiteral("document.readyState === 'complete' && "
                                           "typeof Vantry === 'object'"),
                            [&](const QVariant& v) {
                                answered = true;
                                ready = v.toBool();
                                loop.quit();
                            });
        if (!answered) loop.exec();
        if (ready) return done(true);
        if (std::exchange(loadEnded, false)) continue;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        waiting = &loop;
        loop.exec();
        waiting = nullptr;
        loadEnded = false;
    }
    return done(false);
}

struct Fixture {
    QTemporaryDir dir;
    QString path;
    VTPreviewWindow* window = nullptr;
    int revision = 0;
    Fixture() {
        MultiMarkdown::VTInstallProcessorServices();
        path = dir.filePath("bench.md");
        write();
        window = VTPreviewWindow::open(path);
        if (!window || !pageShows(window->webView(), "rev0x", 60000)) std::abort();
        // Saves are measured on a page that is ready, as a user's page is by the time they
        // save again: the first change is the in-place update, not the end of a full load.
        if (!pageReady(window->webView(), 120000)) std::abort();
        timePageUpdates();
    }
    // The page's own update call timed inside the page; with VANTRY_BENCH_LOG the frame after
    // it (to the first task after the next animation frame: style, layout, paint) and the
    // page's long tasks are kept for the log too. The rest of page_ms is the native side's
    // update and the messages between the processes. The frame is asked for before the call,
    // as in the edit cases below.
    void timePageUpdates() {
        QEventLoop loop;
        window->webView()->runJavaScript(
            QStringLiteral(
                "(function(){var m=Vantry.main,u=m.updatePreview;window.__vtUpdateMs=0;"
                "window.__vtLong=[];try{new PerformanceObserver(function(l){l.getEntries()"
                ".forEach(function(e){window.__vtLong.push(Math.round(e.duration));});})"
                ".observe({entryTypes:['longtask']});}catch(x){}"
                "m.updatePreview=function(x){var t=performance.now();"
                "requestAnimationFrame(function(){var a=performance.now();setTimeout(function(){"
                "window.__vtPaintedAt=performance.timeOrigin+performance.now();"
                "window.__vtFrame='script '+(e-t).toFixed(0)+' ms, frame '+(performance.now()-a)"
                ".toFixed(0)+' ms';},0);});var r=u.call(m,x);"
                "var e=performance.now();window.__vtUpdateMs+=e-t;"
                "window.__vtUpdatedAt=performance.timeOrigin+e;window.__vtPaintedAt=0;"
                "return r;};return true;})()"),
            [&](const QVariant&) { loop.quit(); });
        loop.exec();
    }
    QString pageLog() {
        QString text;
        QEventLoop loop;
        window->webView()->runJavaScript(
            QStringLiteral("(function(){var s=String(window.__vtFrame)+', long tasks '+"
                           "window.__vtLong.join(' ');window.__vtLong=[];return s;})()"),
            [&](const QVariant& v) {
                text = v.toString();
                loop.quit();
            });
        loop.exec();
        return text;
    }
    // When the page's last update call returned and when the frame after it was done, in
    // milliseconds since the epoch by the page's clock (0 when not yet).
    std::pair<double, double> pageTimes() {
        std::pair<double, double> times{0, 0};
        QEventLoop loop;
        window->webView()->runJavaScript(
            QStringLiteral("[window.__vtUpdatedAt||0, window.__vtPaintedAt||0]"), [&](const QVariant& v) {
                const QVariantList answer = v.toList();
                if (answer.size() == 2) times = {answer.at(0).toDouble(), answer.at(1).toDouble()};
                loop.quit();
            });
        loop.exec();
        return times;
    }
    double pageScriptMs() {
        double ms = 0;
        QEventLoop loop;
        window->webView()->runJavaScript(QStringLiteral("window.__vtUpdateMs||0"), [&](const QVariant& v) {
            ms = v.toDouble();
            loop.quit();
        });
        loop.exec();
        return ms;
    }
    void write() { writeInPlace(path, saveBenchMarkdown(revision)); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SaveToPreview(benchmark::State& state) {
    Fixture& f = fixture();
    double renderTotal = 0, pageTotal = 0, inPageTotal = 0, paintedTotal = 0;
    int timed = 0;
    const double scriptBefore = f.pageScriptMs();
    for (auto _ : state) {
        ++f.revision;
        f.write();
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: saved revision %d, document %p\n", f.revision,
                    static_cast<void*>(f.window->document()));
        QElapsedTimer clock;
        clock.start();
        const double savedAt =
            double(std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count()) / 1000.0;
        f.window->document()->loadFromBaseURL();
        const QString token = QStringLiteral("rev%1x").arg(f.revision);
        qint64 rendered = -1;
        // When the window sent the page its update (every update script carries a new
        // generation): the render and the native update until then, the page's own part after.
        const QString scriptBefore = f.window->lastUpdateScript();
        const auto watchRender = [&] {
            if (rendered < 0 && f.window->lastUpdateScript() != scriptBefore) rendered = clock.elapsed();
        };
        if (!pageShows(f.window->webView(), token, 60000, watchRender)) {
            state.SkipWithError("the page never showed the saved text");
            break;
        }
        const qint64 shown = clock.elapsed();
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: update script of %lld characters, rendered at %lld ms, shown at %lld ms; %s\n",
                    static_cast<long long>(f.window->lastUpdateScriptSize()),
                    static_cast<long long>(rendered), static_cast<long long>(shown),
                    qPrintable(f.pageLog()));
        renderTotal += rendered < 0 ? shown : rendered;
        pageTotal += rendered < 0 ? 0 : shown - rendered;
        state.PauseTiming();
        const bool settled = pageReady(f.window->webView(), 120000);
        QEventLoop settle;  // the file watch's event of this save comes and goes
        QTimer::singleShot(600, &settle, &QEventLoop::quit);
        settle.exec();
        // By the page's own clock: when the update call that brought the text returned, and
        // when the engine's frame after it was done (the poll above may only get in after it).
        const auto [updatedAt, paintedAt] = f.pageTimes();
        if (updatedAt > savedAt && paintedAt >= updatedAt) {
            inPageTotal += updatedAt - savedAt;
            paintedTotal += paintedAt - savedAt;
            ++timed;
        }
        state.ResumeTiming();
        if (!settled) {
            state.SkipWithError("the page never became ready after the save");
            break;
        }
    }
    // What the engine spends laying the page out again after one small change in its first
    // paragraph: the part of every save's frame that grows with the page's top-level blocks.
    double oneLayout = 0, blocks = 0, groups = 0;
    {
        QEventLoop loop;
        f.window->webView()->runJavaScript(
            QStringLiteral("(function () { var w = document.getElementById('wrapper'), p = w.querySelector('p');"
                           " var s = document.createElement('span'); p.appendChild(s);"
                           " var t0 = performance.now(); document.body.offsetHeight;"
                           " var ms = performance.now() - t0; p.removeChild(s);"
                           " var blocks = 0, groups = 0;"
                           " Array.prototype.forEach.call(w.children, function (c) {"
                           "   if (c.localName === 'vt-group') { groups++; blocks += c.children.length; } else blocks++; });"
                           " return [ms, blocks, groups]; })()"),
            [&](const QVariant& v) {
                const QVariantList answer = v.toList();
                if (answer.size() == 3) {
                    oneLayout = answer.at(0).toDouble();
                    blocks = answer.at(1).toDouble();
                    groups = answer.at(2).toDouble();
                }
                loop.quit();
            });
        loop.exec();
    }
    // The whole frame after a one-character change (style, layout, paint and the rest up to the
    // next task): what the engine adds after any save whose frame comes before the poll.
    double oneFrame = 0;
    {
        QEventLoop loop;
        f.window->webView()->runJavaScript(
            QStringLiteral("(function () { window.__vtOneFrame = null;"
                           " var p = document.getElementById('wrapper').querySelector('p'), t = p.firstChild;"
                           " while (t && t.nodeType !== 3) t = t.nextSibling; if (!t) return;"
                           " var t0 = performance.now(); t.data = (t.data[0] === 'Q' ? 'R' : 'Q') + t.data.slice(1);"
                           " requestAnimationFrame(function () { setTimeout(function () {"
                           " window.__vtOneFrame = performance.now() - t0; }, 0); }); })()"),
            [&](const QVariant&) { loop.quit(); });
        loop.exec();
        QElapsedTimer timer;
        timer.start();
        while (oneFrame <= 0 && timer.elapsed() < 10000) {
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            f.window->webView()->runJavaScript(QStringLiteral("window.__vtOneFrame || 0"),
                                               [&](const QVariant& v) {
                                                   oneFrame = v.toDouble();
                                                   loop.quit();
                                               });
            loop.exec();
        }
    }
    state.counters["one_frame_ms"] = oneFrame;
    state.counters["one_layout_ms"] = oneLayout;
    state.counters["top_level_blocks"] = blocks;
    state.counters["block_groups"] = groups;
    // Milliseconds per save until the window sent the page its update, and from there until the
    // page showed it.
    state.counters["render_ms"] = benchmark::Counter(renderTotal, benchmark::Counter::kAvgIterations);
    state.counters["page_ms"] = benchmark::Counter(pageTotal, benchmark::Counter::kAvgIterations);
    // The same saves by the page's clock: until the update call that brought the text had
    // returned, and until the frame after it was done.
    state.counters["in_page_ms"] = timed ? inPageTotal / timed : 0;
    state.counters["painted_ms"] = timed ? paintedTotal / timed : 0;
    state.counters["page_script_ms"] =
        benchmark::Counter(f.pageScriptMs() - scriptBefore, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SaveToPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareCmarkGfm(benchmark::State& state) {
    const QByteArray text = saveBenchMarkdown(1).toUtf8();
    for (auto _ : state) benchmark::DoNotOptimize(saveBenchBareCmarkGfm(text));
}
BENCHMARK(BM_BareCmarkGfm)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Edits as a writer makes them, each case on its own window and text, every save timed
// until the frame after the page's update was done (painted), beside bare cmark-gfm on the
// same text in the same run (ratio_painted, ratio_worst).

enum class EditCase { Top, Middle, End, Alternating, Definition, Footnote, FootnoteToggle, CrossReference, Burst, NotesAtEnd };

// The text of a case at one revision: sections as in the main save bench, with a marker
// paragraph at the top, the middle and the end, a reference link in every section whose one
// definition sits at the end, and footnotes (one per section); the footnote case puts one
// more footnote near the start at every revision, so every later one is numbered anew; the
// toggle case puts one in at odd revisions and takes it out at even ones, so every later note
// is numbered anew and back at each save; the cross-reference case points one reference near the
// start at another section's heading at each save; the notes-at-end case edits the top, with
// every section's note defined at the end of the text, as many writers gather them.
QString editCaseMarkdown(EditCase kind, int revision, int place = 0, qsizetype bytes = 1024 * 1024) {
    const auto rev = [&](int at) {
        // Which marker this revision changes.
        switch (kind) {
            case EditCase::Top:
            case EditCase::NotesAtEnd: return at == 0;
            case EditCase::Middle: return at == 1;
            case EditCase::End: return at == 2;
            case EditCase::Alternating: return at == (revision % 2 == 0 ? 0 : 2);
            case EditCase::Burst: return at == place;
            default: return false;
        }
    };
    const auto marker = [&](int at) {
        // Alternating edits leave the other place as the save before made it.
        QString text = rev(at) ? QStringLiteral("rev%1x").arg(revision) : QStringLiteral("steady");
        if (kind == EditCase::Alternating && !rev(at) && revision > 0 && (at == 0 || at == 2))
            text = QStringLiteral("rev%1x").arg(revision - 1);
        // The revision sits in a link, so that the page is asked about one element only.
        return QStringLiteral("Marker %1 [here](https://example.org/m%1%2) steady.\n\n").arg(at).arg(text);
    };
    QString t = QStringLiteral("Title: Save benchmark\n\n") + marker(0);
    if (kind == EditCase::Footnote) {
        t += QStringLiteral("Inserted notes [here](https://example.org/rev%1x)").arg(revision);
        for (int k = 0; k < revision; ++k) t += QStringLiteral(" [^new%1]").arg(k);
        t += QStringLiteral(".\n\n");
        for (int k = 0; k < revision; ++k) t += QStringLiteral("[^new%1]: Inserted note %1.\n\n").arg(k);
    }
    if (kind == EditCase::FootnoteToggle) {
        t += QStringLiteral("Inserted note [here](https://example.org/rev%1x)%2.\n\n")
                 .arg(revision)
                 .arg(revision % 2 ? QStringLiteral(" [^new]") : QString());
        if (revision % 2) t += QStringLiteral("[^new]: The inserted note.\n\n");
    }
    if (kind == EditCase::CrossReference)
        t += QStringLiteral("Cross-reference [here](https://example.org/rev%1x) to [Section %2 with emphasis][].\n\n")
                 .arg(revision)
                 .arg(3 + revision % 2);
    QString sections, notes;
    bool middlePlaced = false;
    for (int i = 1; sections.size() < bytes; ++i) {
        const QString n = QString::number(i);
        sections += "## Section " + n + " with *emphasis*\n\n";
        sections += "A paragraph with **strong** words, `code`, a [shared link][shared], a note[^s" + n +
                    "] and more. It goes on -- with dashes... as prose does,\nover a second line.\n\n";
        (kind == EditCase::NotesAtEnd ? notes : sections) += "[^s" + n + "]: The note of section " + n + ".\n\n";
        sections += "- item one\n- item *two*\n\n> A quote.\n\n";
        sections += "| Name | Value |\n|:-----|------:|\n| a" + n + " | " + n + " |\n\n";
        if (!middlePlaced && sections.size() > bytes / 2) {
            sections += marker(1);
            middlePlaced = true;
        }
    }
    t += sections + marker(2) + notes;
    t += QStringLiteral("[shared]: https://example.org/%1\n").arg(
        kind == EditCase::Definition ? QStringLiteral("rev%1x").arg(revision) : QStringLiteral("steady"));
    return t;
}

// True once the page shows the revision of the case.
QString shownCheck(EditCase, int revision) {
    return QStringLiteral("!!document.querySelector('#wrapper a[href$=\"rev%1x\"]')").arg(revision);
}

QVariant runSync(platform::WebView* view, const QString& script) {
    QVariant answer;
    QEventLoop loop;
    view->runJavaScript(script, [&](const QVariant& v) {
        answer = v;
        loop.quit();
    });
    loop.exec();
    return answer;
}

double nowMs() {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) / 1000.0;
}

void spinMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double bareCmarkMs(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(saveBenchBareCmarkGfm(bytes));
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return medianOf(runs);
}

// The same, measured on a thread of its own while the window's thread goes on (the app renders
// off it too), for a reference taken while a page is open: a page served by its start still
// fetches its rest through the window's thread.
double bareCmarkMsBeside(const QString& text) {
    double ms = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ms = bareCmarkMs(text);
        done = true;
    });
    while (!done) spinMs(5);
    worker.join();
    return ms;
}

// Waits until the page has taken its whole text in and laid it out, and the frame that draws it
// so is done (600 s at most from the clock's start). restInAt: when the rest was in (a page
// served by its start takes it after its first frame). drawnAt: when that frame was done, by
// the page's clock (epoch milliseconds): the page looks at every frame whether it is laid out
// whole, so that the time is the frame's own, not when this wait, asking every 10 ms, saw it
// (up to a poll and a frame later, and after what the page does next: it keeps its runs to
// themselves from the first idle time on, one more frame).
void waitLaidOutWhole(platform::WebView* view, const QElapsedTimer& clock, double* restInAt = nullptr,
                      double* drawnAt = nullptr) {
    runSync(view, QStringLiteral("(function(){window.__vtWholeDrawnAt=0;var f=function(){var V=window.Vantry;"
                                 "if(V&&!(V.farPart&&V.farPart.pending())&&!(V.position&&V.position.layingOut()))"
                                 "setTimeout(function(){window.__vtWholeDrawnAt=performance.timeOrigin+performance.now();},0);"
                                 "else requestAnimationFrame(f);};requestAnimationFrame(f);return true;})()"));
    double inAt = -1;
    while (clock.elapsed() < 600000) {
        // Asked of the page's own list of its runs: a selector over the whole page, every 10 ms,
        // takes a share of the time the page lays itself out in.
        const QVariantList left =
            runSync(view, QStringLiteral("[!!(window.Vantry&&Vantry.farPart&&Vantry.farPart.pending()),"
                                         "!!(window.Vantry&&Vantry.position&&Vantry.position.layingOut())]"))
                .toList();
        const bool restToCome = left.value(0).toBool();
        if (!restToCome && inAt < 0) inAt = double(clock.elapsed());
        if (!restToCome && !left.value(1).toBool()) break;
        spinMs(10);
    }
    double at = 0;
    while (clock.elapsed() < 600000 && (at = runSync(view, QStringLiteral("window.__vtWholeDrawnAt||0")).toDouble()) <= 0)
        spinMs(5);
    if (restInAt) *restInAt = inAt;
    if (drawnAt) *drawnAt = at;
}

struct EditWindow {
    QTemporaryDir dir;
    QString path;
    VTPreviewWindow* window = nullptr;
    // `shown`, when given, is asked for the time the body was first shown, before the page
    // is waited for.
    explicit EditWindow(const QString& text, const std::function<double(platform::WebView*)>& shown = {},
                        double* shownMs = nullptr) {
        MultiMarkdown::VTInstallProcessorServices();
        path = dir.filePath("edits.md");
        write(text);
        window = VTPreviewWindow::open(path);
        if (window && shown) *shownMs = shown(window->webView());
        if (!window || !pageReady(window->webView(), shown ? 900000 : 180000)) std::abort();
        // The frame after each update call, by the page's clock; the call's own time and when it
        // began kept for the log. Only the last call's frame counts: one that began earlier (a
        // far run of the page still coming in) may draw its frame after a later call returned,
        // before that call's own frame. The frame is asked for before the call, so that its
        // first task comes before the tasks the call queues for after its own frame (the page's
        // far work): the frame is on screen then, whatever the page does next.
        runSync(window->webView(),
                QStringLiteral("(function(){var m=Vantry.main,u=m.updatePreview;window.__vtPaintedAt=0;"
                               "window.__vtTasks=[];try{new PerformanceObserver(function(l){l.getEntries()"
                               ".forEach(function(e){window.__vtTasks.push([e.entryType,e.name,"
                               "performance.timeOrigin+e.startTime,e.duration]);});})"
                               ".observe({entryTypes:['longtask','measure']});}catch(x){}"
                               "var ts=Vantry.typeset,tr=ts&&ts.refresh;if(tr)ts.refresh=function(a,b){"
                               "window.__vtTypesetAt=performance.now();var q=tr.apply(ts,arguments);"
                               "window.__vtTypesetEnd=performance.now();return q;};"
                               "window.__vtCalls=0;"
                               "m.updatePreview=function(x){var t=performance.now();"
                               "requestAnimationFrame(function(){var a=performance.now();"
                               "window.__vtTasks.push(['wait','to-frame',o+e,a-e]);"
                               "setTimeout(function(){if(seq===window.__vtCalls)window.__vtPaintedAt=o+performance.now();"
                               "window.__vtTasks.push(['frame','frame',o+a,performance.now()-a]);},0);});"
                               "var r=u.call(m,x);"
                               "var seq=++window.__vtCalls;window.__vtPaintedAt=0;"
                               "window.__vtUpdateCall=[performance.timeOrigin+t,performance.now()-t,"
                               "(window.__vtTypesetAt||t)-t,(window.__vtTypesetEnd||t)-(window.__vtTypesetAt||t),"
                               "performance.now()-(window.__vtTypesetEnd||t)];window.__vtCall=window.__vtUpdateCall.slice(0,2);"
                               "var o=performance.timeOrigin,e=performance.now();window.__vtTasks.push(['call','call',o+t,e-t]);"
                               "return r;};return true;})()"));
    }
    ~EditWindow() {
        if (window) window->close();
        spinMs(200);
    }
    void write(const QString& text) { writeInPlace(path, text); }
    // The page's long tasks and its own measures since `savedAt` (ms after it, and how long),
    // for the log; the list is emptied.
    QString tasksSince(double savedAt) {
        return runSync(window->webView(),
                       QStringLiteral("(function(){var s=window.__vtTasks.filter(function(t){return t[2]+t[3]>%1;})"
                                      ".sort(function(a,b){return a[2]-b[2];}).map(function(t){return (t[0]==='longtask'?'task':t[1])+' +'+"
                                      "Math.round(t[2]-%1)+' '+Math.round(t[3]);}).join(', ');"
                                      "window.__vtTasks=[];return s;})()")
                           .arg(savedAt, 0, 'f', 3))
            .toString();
    }
    // Whether the page has taken its whole text in and laid it out (a large page takes its far
    // part in after its first frame and lays its far runs out in batches; runs a save left far
    // below the view wait for the view), within timeoutMs.
    bool laidOutWhole(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        for (bool once = true; once || timer.elapsed() < timeoutMs; once = false) {
            if (runSync(window->webView(),
                        QStringLiteral("!(window.Vantry&&Vantry.farPart&&Vantry.farPart.pending())&&"
                                       "!Vantry.position.layingOut()"))
                    .toBool())
                return true;
            spinMs(20);
        }
        return false;
    }
    // Starts watching, frame by frame, for the check. A save that comes while a large page still
    // takes its rest in can reach the page with that rest instead of through an update call of
    // its own; the frame after the last update call may then be one drawn before the save
    // arrived. Call before the save; shownAfter reads the answer.
    // A page whose rest is still to come shows a save once what it holds is the saved text's and
    // the rest to come is too (the generation of the text it holds the start of changed): the
    // node far down then comes with that rest (window.__vtNodeAt: the frame that shows it).
    void watchForShown(const QString& check) {
        runSync(window->webView(),
                QStringLiteral("(function(){window.__vtShownAt=0;window.__vtNodeAt=0;var P=Vantry.farPart,"
                               "m=P&&P.madeOn?P.madeOn():-1;var o=performance.timeOrigin;"
                               "var f=function(){var n=%1,s=n||(m>=0&&P.madeOn()>=0&&P.madeOn()!==m);"
                               "if(s&&!window.__vtShownAt)setTimeout(function(){window.__vtShownAt=o+performance.now();},0);"
                               "if(n)setTimeout(function(){window.__vtNodeAt=o+performance.now();},0);"
                               "else requestAnimationFrame(f);};requestAnimationFrame(f);return true;})()")
                    .arg(check));
    }
    // Milliseconds from `savedAt` until the first frame that showed the watched check.
    double shownAfter(double savedAt, int timeoutMs = 120000, const char* stamp = "__vtShownAt") {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const double shownAt =
                runSync(window->webView(), QStringLiteral("window.%1||0").arg(QLatin1String(stamp))).toDouble();
            if (shownAt > 0) return shownAt - savedAt;
            spinMs(5);
        }
        return -1;
    }
    // Milliseconds from `savedAt` until the frame after the update that shows the check.
    double paintedAfter(double savedAt, const QString& check, int timeoutMs = 120000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const double painted = runSync(window->webView(), QStringLiteral("window.__vtPaintedAt||0")).toDouble();
            if (painted > savedAt && runSync(window->webView(), check).toBool()) return painted - savedAt;
            spinMs(5);
        }
        return -1;
    }
};

// One save of the case's text at `revision`: milliseconds until the frame after the update
// that shows it (-1: never shown). `comesAnyWay`: the page may still be taking its rest in, so
// the first frame that shows the text counts, however the text came.
double saveTextAndPaint(EditWindow& w, const QString& text, const QString& check, bool comesAnyWay = false,
                        double* nodeMs = nullptr);
double saveEditAndPaint(EditWindow& w, EditCase kind, int revision, bool comesAnyWay = false, double* nodeMs = nullptr,
                        qsizetype bytes = 1024 * 1024) {
    // The writer's text is made before the save; the time starts at the save.
    return saveTextAndPaint(w, editCaseMarkdown(kind, revision, 0, bytes), shownCheck(kind, revision), comesAnyWay,
                            nodeMs);
}
double saveTextAndPaint(EditWindow& w, const QString& text, const QString& check, bool comesAnyWay, double* nodeMs) {
    if (comesAnyWay) w.watchForShown(check);
    const double savedAt = nowMs();
    w.write(text);
    w.window->document()->loadFromBaseURL();
    const double ms = comesAnyWay ? w.shownAfter(savedAt) : w.paintedAfter(savedAt, check);
    if (comesAnyWay && nodeMs) *nodeMs = w.shownAfter(savedAt, 120000, "__vtNodeAt");
    if (ms >= 0 && qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
        // Until the page's update call began (the render, the native update, the message),
        // that call, and the frame after it; then the page's long tasks and its own measures.
        const QVariantList call = runSync(w.window->webView(), QStringLiteral("window.__vtCall||[0,0]")).toList();
        const double began = call.size() == 2 ? call[0].toDouble() - savedAt : 0;
        const double spent = call.size() == 2 ? call[1].toDouble() : 0;
        fprintf(stderr, "bench: edit painted after %.0f ms (update call began at %.0f ms, took %.0f ms), update script of %lld characters\n",
                ms, began, spent, static_cast<long long>(w.window->lastUpdateScriptSize()));
        fprintf(stderr, "bench:   %s\n", qPrintable(w.tasksSince(savedAt)));
        // The page's marks (the rest's fetch and intake of a page served by its start), in ms
        // after the save.
        fprintf(stderr, "bench:   marks %s\n",
                qPrintable(runSync(w.window->webView(),
                                   QStringLiteral("performance.getEntriesByType('mark').map(function(e){return e.name+' '+"
                                                  "Math.round(performance.timeOrigin+e.startTime-%1);}).join(', ')")
                                       .arg(savedAt, 0, 'f', 3))
                               .toString()));
    }
    return ms;
}

// Every save timed until its frame is painted, from the page's opening on. The first save comes
// right after the page is ready, while a large page may still take its far part in and lay it
// out (first_save_ms: until the page shows the save where it holds text, see watchForShown;
// first_node_ms: until the changed node itself shows, far down maybe); the others follow it
// whether or not the page has laid its text out yet (painted_ms, worst_ms; those made before it
// had, saves_before_laid_out, are timed until the first frame that shows them).
void BM_SaveEdits(benchmark::State& state, EditCase kind) {
    // Render processes still running from the windows of the cases before, all closed by now
    // (each case's window is its own).
    state.counters["renderers_left_before"] = benchtree::processTree().renderers.size();
    EditWindow w(editCaseMarkdown(kind, 0));
    const double cmark = bareCmarkMsBeside(editCaseMarkdown(kind, 1));
    std::vector<double> painted;
    int revision = 1;
    double firstNode = 0;
    const double first = saveEditAndPaint(w, kind, revision, true, &firstNode);
    spinMs(600);  // the file watch's event of this save comes and goes
    if (first < 0) {
        state.SkipWithError("the page never showed the first save");
        for (auto _ : state) {}
        return;
    }
    // The saves after it go on from there, whether or not the page has laid its text out yet (a
    // writer does not wait for that either); those that came before it did are counted.
    int beforeLaidOut = 0;
    for (auto _ : state) {
        const bool settling = !w.laidOutWhole(0);
        beforeLaidOut += settling ? 1 : 0;
        const double ms = saveEditAndPaint(w, kind, ++revision, settling);
        if (ms < 0) {
            state.SkipWithError("the page never showed the saved text");
            break;
        }
        painted.push_back(ms);
        state.PauseTiming();
        spinMs(600);
        state.ResumeTiming();
    }
    const double median = medianOf(painted);
    const double worst = painted.empty() ? 0 : *std::max_element(painted.begin(), painted.end());
    state.counters["saves_before_laid_out"] = beforeLaidOut;
    state.counters["cmark_ms"] = cmark;
    state.counters["first_save_ms"] = first;
    state.counters["first_node_ms"] = firstNode;
    state.counters["painted_ms"] = median;
    state.counters["worst_ms"] = worst;
    state.counters["ratio_first"] = cmark > 0 ? first / cmark : 0;
    state.counters["ratio_painted"] = cmark > 0 ? median / cmark : 0;
    state.counters["ratio_worst"] = cmark > 0 ? worst / cmark : 0;
}
BENCHMARK_CAPTURE(BM_SaveEdits, top, EditCase::Top)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_SaveEdits, middle, EditCase::Middle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_SaveEdits, end, EditCase::End)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_SaveEdits, alternating, EditCase::Alternating)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_SaveEdits, definition_used_all_over, EditCase::Definition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_SaveEdits, footnote_inserted_near_start, EditCase::Footnote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_SaveEdits, footnote_toggled_near_start, EditCase::FootnoteToggle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_SaveEdits, cross_reference_changed, EditCase::CrossReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_SaveEdits, top_notes_at_the_end, EditCase::NotesAtEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Typing: 20 saves 300 ms apart, one character each, in the three marker places in turn, from
// the moment the page is ready (a large one may still take its far part in and lay it out); from
// the last save until the frame that shows it.
void BM_SaveTypingBurst(benchmark::State& state) {
    EditWindow w(editCaseMarkdown(EditCase::Burst, 0));
    const double cmark = bareCmarkMsBeside(editCaseMarkdown(EditCase::Burst, 1));
    // The burst begins as the page is ready, as a writer types on at once.
    std::vector<double> settled;
    int revision = 0;
    for (auto _ : state) {
        double savedAt = 0;
        bool settling = false;
        for (int k = 0; k < 20; ++k) {
            ++revision;
            const QString text = editCaseMarkdown(EditCase::Burst, revision, k % 3);
            // A page still settling may show the last save with its rest, not by an update call.
            if (k == 19 && (settling = !w.laidOutWhole(0))) w.watchForShown(shownCheck(EditCase::Burst, revision));
            savedAt = nowMs();
            w.write(text);
            w.window->document()->loadFromBaseURL();
            if (k < 19) spinMs(300);
        }
        const double ms = settling ? w.shownAfter(savedAt) : w.paintedAfter(savedAt, shownCheck(EditCase::Burst, revision));
        if (ms < 0) {
            state.SkipWithError("the page never showed the last save");
            break;
        }
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
            const QVariantList call = runSync(w.window->webView(), QStringLiteral("window.__vtCall||[0,0]")).toList();
            fprintf(stderr, "bench: last save painted after %.0f ms (update call began at %.0f ms, took %.0f ms)\n", ms,
                    call.size() == 2 ? call[0].toDouble() - savedAt : 0, call.size() == 2 ? call[1].toDouble() : 0);
            fprintf(stderr, "bench:   %s\n", qPrintable(w.tasksSince(savedAt - 600)));
        }
        settled.push_back(ms);
        state.PauseTiming();
        spinMs(600);
        state.ResumeTiming();
    }
    const double median = medianOf(settled);
    state.counters["cmark_ms"] = cmark;
    state.counters["last_save_painted_ms"] = median;
    state.counters["ratio_painted"] = cmark > 0 ? median / cmark : 0;
}
BENCHMARK(BM_SaveTypingBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The bench text at the argument's size in MB, in a file of its own, and bare cmark-gfm's time on it.
// A long manuscript of about `bytes`: chapters of prose paragraphs, a note at each chapter's
// close (its end as the bench text's: the note of the last section), the marker paragraph first.
// The bench text itself grows too dense in elements past about 12 MB: its page would pass the
// preview's bounds and show the text as written instead.
QString manuscriptMarkdown(qsizetype bytes) {
    const QString prose = QStringLiteral(
        "She wrote on through the night, *slowly*, crossing out more than she kept, and the "
        "chapter grew by a page where she had hoped for ten; still, the letters from the coast "
        "had to be answered, the proofs of the second part were due at the end of the week, and "
        "the garden, which nobody else would see to, had gone to seed again. In the morning she "
        "read it all back, changed a word here and there -- \"never the right ones\", she said -- "
        "and sent it off before she could change her mind.");
    QString t = QStringLiteral("Title: Scroll benchmark\n\nMarker 0 [here](https://example.org/m0steady) steady.\n\n");
    for (int i = 1; t.size() < bytes; ++i) {
        const QString n = QString::number(i);
        t += "## Chapter " + n + "\n\n";
        for (int k = 1; k <= 20; ++k) t += "Paragraph " + QString::number(k) + " of chapter " + n + ". " + prose + "\n\n";
        t += "The chapter's close, with a note[^s" + n + "].\n\n[^s" + n + "]: The note of section " + n + ".\n\n";
    }
    return t;
}

struct SizedText {
    QTemporaryDir dir;
    QString path;
    QString text;
    double cmark = 0;
    SizedText(const benchmark::State& state, const char* name, bool manuscript = false)
        : path(dir.filePath(QLatin1String(name))),
          text(manuscript ? manuscriptMarkdown(qsizetype(state.range(0)) * 1024 * 1024)
                          : editCaseMarkdown(EditCase::Top, 0, 0, qsizetype(state.range(0)) * 1024 * 1024)) {
        writeInPlace(path, text);
        cmark = bareCmarkMs(text);
    }
};

double engineAloneDrawnMs(benchmark::State& state, const SizedText& sized);
double engineDrawnMsOf(const QString& page);
double loadAverage();

// The page as the app shows it, for the engine alone to load from a file: its content and
// sheets as laid out, without the page's own scripts and the groups it keeps its runs in. The
// processor's markup (the tables' column groups, the notes and their list) and the app's style
// make more for the engine to lay out than bare cmark-gfm's page of the same text: this is the
// floor for the page the app has to show. Written beside the text; empty when it could not be.
QString writeShownPage(platform::WebView* view, const SizedText& sized) {
    const QString page =
        runSync(view, QStringLiteral("(function(){var d=document.documentElement.cloneNode(true),i;"
                                     "var s=d.querySelectorAll('script');for(i=0;i<s.length;i++)s[i].remove();"
                                     "var g=d.querySelectorAll('vt-group');for(i=0;i<g.length;i++){var e=g[i];"
                                     "while(e.firstChild)e.parentNode.insertBefore(e.firstChild,e);e.remove();}"
                                     // The app's sheets come through the page scheme, which a page
                                     // loaded from a file cannot reach: each one in use is written
                                     // into the page as its rules.
                                     "var r={},t,k,h;for(i=0;i<document.styleSheets.length;i++){h=document.styleSheets[i];"
                                     "if(!h.href||h.disabled)continue;try{t='';for(k=0;k<h.cssRules.length;k++)"
                                     "t+=h.cssRules[k].cssText+'\\n';r[h.href]=t;}catch(x){}}"
                                     "var l=d.querySelectorAll('link[rel~=stylesheet]');for(i=0;i<l.length;i++){"
                                     "var y=document.createElement('style');y.textContent=r[l[i].href]||'';l[i].replaceWith(y);}"
                                     "return '<!DOCTYPE html>'+d.outerHTML;})()"))
            .toString();
    if (page.isEmpty()) return QString();
    const QString path = QFileInfo(sized.path).dir().filePath(QStringLiteral("shown-page.html"));
    writeInPlace(path, page);
    return path;
}

// Opening (the argument in MB): from the window's creation until the body is shown, until the
// page is ready (parsed, its script running) and until it is laid out whole. The page's own
// marks split the time to ready: the load of the page's address started (the window and the
// render before it), its HTML received, parsed (DOMContentLoaded) and loaded (load ended).
void BM_FirstOpenReady(benchmark::State& state) {
    const SizedText sized(state, "open.md");
    const QString& path = sized.path;
    const double cmark = sized.cmark;
    std::vector<double> shown, ready, laidOut, restIn;
    std::vector<double> started, received, parsed, loaded, afterParse, engineDrawn, shownPageDrawn;
    double load = 0;
    QString shownPage;
    MultiMarkdown::VTInstallProcessorServices();
    for (auto _ : state) {
        load = loadAverage();
        QElapsedTimer clock;
        clock.start();
        const double createdAt = nowMs();
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: opening at %s\n",
                    qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        if (!openedPageShows(state, window, "the page never showed the text")) break;
        shown.push_back(double(clock.elapsed()));
        if (!pageReady(window->webView(), 600000)) {
            state.SkipWithError("the page never became ready");
            break;
        }
        ready.push_back(double(clock.elapsed()));
        const QVariantList marks =
            runSync(window->webView(),
                    QStringLiteral("(function(){var n=performance.getEntriesByType('navigation')[0]||{};"
                                   "return [performance.timeOrigin,n.responseEnd||0,"
                                   "n.domContentLoadedEventEnd||0,n.loadEventEnd||0];})()"))
                .toList();
        if (marks.size() == 4) {
            const double origin = marks[0].toDouble();
            started.push_back(origin - createdAt);
            received.push_back(origin + marks[1].toDouble() - createdAt);
            parsed.push_back(origin + marks[2].toDouble() - createdAt);
            loaded.push_back(origin + marks[3].toDouble() - createdAt);
            afterParse.push_back(ready.back() - parsed.back());
            if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
                fprintf(stderr, "bench: load started %.0f ms, shown %.0f ms, parsed %.0f ms, loaded %.0f ms, ready %.0f ms\n",
                        started.back(), shown.back(), parsed.back(), loaded.back(), ready.back());
        }
        // Where the load's time went, by the page's own clock: the navigation's marks, the
        // slowest resources and the page's long tasks.
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: open %s\n",
                    qPrintable(runSync(window->webView(),
                                       QStringLiteral(
                                           "(function(){var n=performance.getEntriesByType('navigation')[0]||{};"
                                           "var s='started '+new Date(performance.timeOrigin).toISOString()+', '+"
                                           "['responseStart','responseEnd','domInteractive',"
                                           "'domContentLoadedEventStart','domContentLoadedEventEnd','loadEventStart',"
                                           "'loadEventEnd'].map(function(k){return k+' '+Math.round(n[k]||0);}).join(', ');"
                                           "var r=performance.getEntriesByType('resource').sort(function(a,b){"
                                           "return b.duration-a.duration;}).slice(0,6).map(function(e){return "
                                           "e.name.split('/').pop()+' '+Math.round(e.startTime)+'+'+Math.round(e.duration);});"
                                           "var m=performance.getEntriesByType('mark').map(function(e){return "
                                           "e.name+' '+Math.round(e.startTime);});"
                                           "return s+'; '+document.getElementsByTagName('*').length+' elements; resources '+r.join(', ')+'; marks '+m.join(', ');})()"))
                                   .toString()));
        // The page's own measures and long tasks while it lays out, by name, for the log.
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            runSync(window->webView(),
                    QStringLiteral("(function(){var s=window.__vtSpent={};try{new PerformanceObserver(function(l){"
                                   "l.getEntries().forEach(function(e){var n=e.entryType==='longtask'?'task':e.name;"
                                   "var k=s[n]||(s[n]={n:0,ms:0,first:e.startTime,last:0});k.n++;k.ms+=e.duration;"
                                   "k.last=e.startTime+e.duration;(k.all=k.all||[]).push(Math.round(e.duration));});}).observe({entryTypes:['longtask','measure']});"
                                   "}catch(x){}return true;})()"));
        // A large page lays its far part out after loading: until it is laid out whole.
        double restInAt = -1, drawnAt = 0;
        waitLaidOutWhole(window->webView(), clock, &restInAt, &drawnAt);
        laidOut.push_back(drawnAt > 0 ? drawnAt - createdAt : double(clock.elapsed()));
        restIn.push_back(restInAt);
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: rest in at %.0f ms, laid out at %.0f ms; the page's marks %s\n", restInAt,
                    laidOut.back(),
                    qPrintable(runSync(window->webView(),
                                       QStringLiteral("performance.getEntriesByType('mark').map(function(e){return "
                                                      "e.name+' '+Math.round(e.startTime);}).join(', ')"))
                                   .toString()));
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: spent while laying out %s\n",
                    qPrintable(runSync(window->webView(),
                                       QStringLiteral("Object.keys(window.__vtSpent||{}).map(function(n){var k=window.__vtSpent[n];"
                                                      "return n+' x'+k.n+' '+Math.round(k.ms)+' ms ['+Math.round(k.first)+'..'+"
                                                      "Math.round(k.last)+'] {'+(k.all||[]).join(' ')+'}';}).join(',\\n ')"))
                                   .toString()));
        if (!qEnvironmentVariableIsEmpty("VANTRY_BENCH_DUMP_PAGE")) {
            writeInPlace(qEnvironmentVariable("VANTRY_BENCH_DUMP_PAGE"),
                         "<!DOCTYPE html>" + runSync(window->webView(), QStringLiteral("document.documentElement.outerHTML")).toString());
        }
        // A page served by its start: what took the rest in ("frame": after the first frame).
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: the rest of the page was taken by '%s'\n",
                    qPrintable(runSync(window->webView(),
                                       QStringLiteral("window.Vantry&&Vantry.farPart?Vantry.farPart.takenBy():''"))
                                   .toString()));
        state.PauseTiming();
        if (shownPage.isEmpty()) shownPage = writeShownPage(window->webView(), sized);
        window->close();
        spinMs(500);
        // The engine alone on the same text in the same iteration: the floor of laid out whole,
        // for bare cmark-gfm's page and for the page as the app shows it.
        engineDrawn.push_back(engineAloneDrawnMs(state, sized));
        if (!shownPage.isEmpty()) shownPageDrawn.push_back(engineDrawnMsOf(shownPage));
        state.ResumeTiming();
    }
    state.counters["cmark_ms"] = cmark;
    state.counters["engine_drawn_ms"] = medianOf(engineDrawn);
    state.counters["ratio_laid_out_to_engine"] =
        medianOf(engineDrawn) > 0 ? medianOf(laidOut) / medianOf(engineDrawn) : 0;
    state.counters["engine_shown_page_drawn_ms"] = medianOf(shownPageDrawn);
    state.counters["ratio_laid_out_to_shown_page"] =
        medianOf(shownPageDrawn) > 0 ? medianOf(laidOut) / medianOf(shownPageDrawn) : 0;
    // The open's whole floor: the text converted by bare cmark-gfm, then the engine alone
    // laying the page out (the engine's own time starts from HTML already made).
    state.counters["ratio_laid_out_to_cmark_and_shown_page"] =
        medianOf(shownPageDrawn) > 0 ? medianOf(laidOut) / (cmark + medianOf(shownPageDrawn)) : 0;
    state.counters["load_1min"] = load;
    state.counters["shown_ms"] = medianOf(shown);
    state.counters["ready_ms"] = medianOf(ready);
    state.counters["laid_out_ms"] = medianOf(laidOut);
    state.counters["rest_in_ms"] = medianOf(restIn);
    state.counters["load_started_ms"] = medianOf(started);
    state.counters["html_received_ms"] = medianOf(received);
    state.counters["parsed_ms"] = medianOf(parsed);
    state.counters["loaded_ms"] = medianOf(loaded);
    // What the page and the window do between the parse and ready (the parse varies most
    // with the machine's load).
    state.counters["after_parse_ms"] = medianOf(afterParse);
    state.counters["ratio_shown"] = cmark > 0 ? medianOf(shown) / cmark : 0;
    state.counters["ratio_ready"] = cmark > 0 ? medianOf(ready) / cmark : 0;
}
// Three openings each: the first of a run also starts the engine, the median is a warm one.
BENCHMARK(BM_FirstOpenReady)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The largest of this text the page takes as a page: 16 MB of it makes 49.5 million characters
// of HTML, past the page's bounds (the window then shows the text instead).
BENCHMARK(BM_FirstOpenReady)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The engine's own floor for the same text: bare cmark-gfm's HTML of it, with no sheet and no
// script, loaded from a file into a plain web view, from the load until the body's height is
// read (which lays the whole page out) and the frame after that is drawn.
struct EngineLoad {
    double loaded = -1, laidOut = -1, drawn = -1;
};
EngineLoad engineLoadsPage(const QUrl& url, const std::function<void(QWebEngineView&)>& before = {},
                           const std::function<void(QWebEngineView&)>& drawn = {}) {
    EngineLoad times;
    QWebEngineView view;
    view.resize(1000, 800);
    view.show();
    if (before) before(view);
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, &loop, [&](bool done) {
        ok = done;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    view.load(url);
    loop.exec();
    if (!ok) return times;
    times.loaded = double(clock.elapsed());
    // Laid out: the script's read of the body's height waits for the layout. Drawn: the
    // frame after it, which the page marks itself (this engine's script call does not wait
    // for a promise, so the mark is polled).
    QEventLoop laid;
    view.page()->runJavaScript(
        QStringLiteral("(function(){window.__drawn=false;var h=document.body.scrollHeight;"
                       "requestAnimationFrame(function(){setTimeout(function(){window.__drawn=true;},0);});"
                       "return h;})()"),
        [&](const QVariant&) { laid.quit(); });
    laid.exec();
    times.laidOut = double(clock.elapsed());
    for (bool isDrawn = false; !isDrawn && clock.elapsed() < 600000;) {
        QEventLoop poll;
        view.page()->runJavaScript(QStringLiteral("window.__drawn===true"), [&](const QVariant& v) {
            isDrawn = v.toBool();
            poll.quit();
        });
        poll.exec();
        if (!isDrawn) {
            QTimer::singleShot(2, &poll, &QEventLoop::quit);
            poll.exec();
        }
    }
    times.drawn = double(clock.elapsed());
    if (drawn) drawn(view);
    return times;
}

// The plain page of the text, written beside it.
QString writePlainPage(benchmark::State& state, const SizedText& sized, QByteArray* html = nullptr) {
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" +
                            saveBenchBareCmarkGfmHtml(sized.text.toUtf8()) + "</body></html>";
    const QString path = sized.dir.filePath(QStringLiteral("plain.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) < 0 || !file.flush()) {
        state.SkipWithError("the page could not be written");
        return QString();
    }
    if (html) *html = page;
    return path;
}

double engineAloneDrawnMs(benchmark::State& state, const SizedText& sized) {
    const QString page = writePlainPage(state, sized);
    return page.isEmpty() ? -1 : engineDrawnMsOf(page);
}

double engineDrawnMsOf(const QString& page) { return engineLoadsPage(QUrl::fromLocalFile(page)).drawn; }

// The page the engine alone loads: the plain page, or with VANTRY_BENCH_PAGE=FILE that file
// (the app's page as dumped).
QString engineAlonePage(benchmark::State& state, const SizedText& sized) {
    return qEnvironmentVariableIsEmpty("VANTRY_BENCH_PAGE") ? writePlainPage(state, sized)
                                                            : qEnvironmentVariable("VANTRY_BENCH_PAGE");
}

void BM_EngineAloneLaysOut(benchmark::State& state) {
    const SizedText sized(state, "open.md");
    const QString page = engineAlonePage(state, sized);
    if (page.isEmpty()) return;
    std::vector<double> loaded, laidOut, drawnAt;
    // With VANTRY_BENCH_LOG: the page's elements by tag, to set the page's content beside the plain page's.
    const auto countTags = [](QWebEngineView& view) {
        if (!qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) return;
        QEventLoop counted;
        view.page()->runJavaScript(
            QStringLiteral("(function(){var c={},a=document.getElementsByTagName('*');for(var i=0;i<a.length;i++)"
                           "c[a[i].localName]=(c[a[i].localName]||0)+1;return a.length+' elements: '+Object.keys(c)"
                           ".sort(function(x,y){return c[y]-c[x];}).map(function(k){return k+' '+c[k];}).join(', ');})()"),
            [&](const QVariant& v) {
                fprintf(stderr, "bench: %s\n", qPrintable(v.toString()));
                counted.quit();
            });
        counted.exec();
    };
    for (auto _ : state) {
        const EngineLoad t = engineLoadsPage(QUrl::fromLocalFile(page), {}, countTags);
        if (t.loaded < 0) {
            state.SkipWithError("the page did not load");
            break;
        }
        loaded.push_back(t.loaded);
        laidOut.push_back(t.laidOut);
        drawnAt.push_back(t.drawn);
    }
    state.counters["cmark_ms"] = sized.cmark;
    state.counters["loaded_ms"] = medianOf(loaded);
    state.counters["laid_out_ms"] = medianOf(laidOut);
    state.counters["drawn_ms"] = medianOf(drawnAt);
    state.counters["ratio_laid_out"] = sized.cmark > 0 ? medianOf(laidOut) / sized.cmark : 0;
    state.counters["ratio_drawn"] = sized.cmark > 0 ? medianOf(drawnAt) / sized.cmark : 0;
}
BENCHMARK(BM_EngineAloneLaysOut)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same plain page served to a plain view through the app's own page scheme, beside the
// file load in the same iteration: what the scheme adds to a load (its floor is the file).
void BM_EngineThroughAppScheme(benchmark::State& state) {
    const SizedText sized(state, "open.md");
    QByteArray html;
    const QString page = writePlainPage(state, sized, &html);
    if (page.isEmpty()) return;
    const QUrl served = platform::pageUrlForBase(QUrl::fromLocalFile(page), QStringLiteral("bench-scheme"));
    std::vector<double> fileLaidOut, fileDrawn, schemeLaidOut, schemeDrawn;
    double load = 0;
    for (auto _ : state) {
        load = loadAverage();
        const EngineLoad file = engineLoadsPage(QUrl::fromLocalFile(page));
        const EngineLoad scheme = engineLoadsPage(served, [&](QWebEngineView& view) {
            platform::PageSchemeHandler::forProfile(view.page()->profile())->setPage(served, html);
        });
        if (file.loaded < 0 || scheme.loaded < 0) {
            state.SkipWithError("the page did not load");
            break;
        }
        fileLaidOut.push_back(file.laidOut);
        fileDrawn.push_back(file.drawn);
        schemeLaidOut.push_back(scheme.laidOut);
        schemeDrawn.push_back(scheme.drawn);
    }
    state.counters["file_drawn_ms"] = medianOf(fileDrawn);
    state.counters["scheme_drawn_ms"] = medianOf(schemeDrawn);
    state.counters["file_laid_out_ms"] = medianOf(fileLaidOut);
    state.counters["scheme_laid_out_ms"] = medianOf(schemeLaidOut);
    state.counters["ratio_scheme_to_file_drawn"] =
        medianOf(fileDrawn) > 0 ? medianOf(schemeDrawn) / medianOf(fileDrawn) : 0;
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_EngineThroughAppScheme)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The machine's load average over the last minute, beside the figures of a case.
double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

// A freshly opened page (the argument in MB) left alone: from the frame that draws it laid out
// whole, the CPU the whole process tree (the app and the engine's processes) uses in 250 ms
// windows for 6 s. cores_0_2s and cores_2_4s: the cores used in the first two seconds and the
// two after; busy_until_ms: the end of the last window that used more than a tenth of a core
// (0: idle from the first); idle_within_2s: 1 when that is 2 s at most. Nothing polls the page
// meanwhile.
void BM_IdleAfterOpen(benchmark::State& state) {
    const SizedText sized(state, "idle.md");
    const QString& path = sized.path;
    const double cmark = sized.cmark;
    MultiMarkdown::VTInstallProcessorServices();
    double laidOut = 0, first = 0, second = 0, busyUntil = 0, load = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        if (!openedPageShows(state, window, "the page never showed the text")) break;
        if (!pageReady(window->webView(), 600000)) {
            state.SkipWithError("the page never became ready");
            break;
        }
        waitLaidOutWhole(window->webView(), clock);
        laidOut = double(clock.elapsed());
        constexpr int kWindowMs = 250, kWindows = 24;
        std::vector<double> cores;
        QHash<qint64, double> before = benchtree::treeCpu();
        QElapsedTimer span;
        span.start();
        for (int k = 0; k < kWindows; ++k) {
            spinMs(kWindowMs);
            const QHash<qint64, double> now = benchtree::treeCpu();
            const double seconds = double(span.restart()) / 1000.0;
            cores.push_back(seconds > 0 ? benchtree::cpuBetween(before, now) / seconds : 0);
            before = now;
        }
        const auto mean = [&](int from, int to) {
            double sum = 0;
            for (int k = from; k < to; ++k) sum += cores[size_t(k)];
            return sum / double(to - from);
        };
        first = mean(0, 8);
        second = mean(8, 16);
        busyUntil = 0;
        for (int k = 0; k < kWindows; ++k)
            if (cores[size_t(k)] > 0.1) busyUntil = double((k + 1) * kWindowMs);
        load = loadAverage();
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
            QString list;
            for (double c : cores) list += QString::number(c, 'f', 2) + u' ';
            fprintf(stderr, "bench: cores per 250 ms after the page was drawn whole: %s\n", qPrintable(list));
        }
        state.PauseTiming();
        window->close();
        spinMs(1000);
        state.ResumeTiming();
    }
    state.counters["cmark_ms"] = cmark;
    state.counters["laid_out_ms"] = laidOut;
    state.counters["ratio_laid_out"] = cmark > 0 ? laidOut / cmark : 0;
    state.counters["cores_0_2s"] = first;
    state.counters["cores_2_4s"] = second;
    state.counters["busy_until_ms"] = busyUntil;
    state.counters["idle_within_2s"] = busyUntil <= 2000 ? 1 : 0;
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_IdleAfterOpen)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The process tree's memory (proportional set size: the app, the engine's zygotes, renderers and
// other processes) over 100 saves of a 4 MB text (one edit at the top each, 300 ms apart once the
// page shows the one before): after the first save and after the hundredth, once the page has
// laid its text out and rested 2 s. growth_pct: how far the second lies above the first (the
// goal: 20% at most). The saves' painted times beside bare cmark-gfm too.
void BM_TreeMemoryOverSaves(benchmark::State& state) {
    const qsizetype bytes = qsizetype(state.range(0)) * 1024 * 1024;
    EditWindow w(editCaseMarkdown(EditCase::Top, 0, 0, bytes));
    const double cmark = bareCmarkMsBeside(editCaseMarkdown(EditCase::Top, 1, 0, bytes));
    const auto rested = [&] {
        w.laidOutWhole(600000);
        spinMs(2000);
        return benchtree::treeMemory();
    };
    benchtree::TreeMemory first, last;
    std::vector<double> painted;
    for (auto _ : state) {
        int revision = 1;
        if (saveEditAndPaint(w, EditCase::Top, revision, true, nullptr, bytes) < 0) {
            state.SkipWithError("the page never showed the first save");
            break;
        }
        first = rested();
        while (revision < 100) {
            const bool settling = !w.laidOutWhole(0);
            const double ms = saveEditAndPaint(w, EditCase::Top, ++revision, settling, nullptr, bytes);
            if (ms < 0) {
                state.SkipWithError("the page never showed a save");
                break;
            }
            painted.push_back(ms);
            spinMs(300);
        }
        last = rested();
    }
    state.counters["cmark_ms"] = cmark;
    state.counters["painted_ms"] = medianOf(painted);
    state.counters["ratio_painted"] = cmark > 0 ? medianOf(painted) / cmark : 0;
    state.counters["worst_ms"] = painted.empty() ? 0 : *std::max_element(painted.begin(), painted.end());
    state.counters["first_tree_MB"] = first.totalMB;
    state.counters["first_renderers_MB"] = first.renderersMB;
    state.counters["first_main_MB"] = first.mainMB;
    state.counters["last_tree_MB"] = last.totalMB;
    state.counters["last_renderers_MB"] = last.renderersMB;
    state.counters["last_main_MB"] = last.mainMB;
    state.counters["renderers"] = last.renderers;
    state.counters["growth_pct"] = first.totalMB > 0 ? 100.0 * (last.totalMB - first.totalMB) / first.totalMB : 0;
    state.counters["load_1min"] = loadAverage();
}
BENCHMARK(BM_TreeMemoryOverSaves)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The tree's memory (proportional set size, all processes) for a large page (the argument in
// MB) beside the engine alone on the same text in the same run: bare cmark-gfm's HTML of it in a
// plain view from a file, laid out and rested 3 s, then closed. The app's window on the text,
// laid out whole and rested 3 s (open_MB), then one save of the whole text edited at the top:
// right after its frame shows (save_MB) and 3 s later (after_save_MB). Each figure is the
// tree's growth over what it held before the view or window opened, so that what the first
// view left behind (the engine's shared processes) counts in neither; ratio_open and
// ratio_after_save are against the engine alone's growth (the goal: 1.2 at most), and
// save_returned_pct is how much of the save's rise is gone 3 s later. ratio_renderers_open: the
// page's renderer against the engine alone's; ratio_open_main_as_engine: ratio_open were the main
// process to grow as the engine alone's does (what the main process's own work can reach).
void BM_TreeMemoryBesideEngine(benchmark::State& state) {
    const SizedText sized(state, "memory.md");
    const QString page = engineAlonePage(state, sized);
    if (page.isEmpty()) return;
    const qsizetype bytes = qsizetype(state.range(0)) * 1024 * 1024;
    MultiMarkdown::VTInstallProcessorServices();
    // For the log: the page's script heap and its elements (the app's page holds the notes
    // section and the tables' column groups besides).
    const QString pageHolds = QStringLiteral(
        "(typeof gc==='function'?(gc(),'gc '):'')+"
        "Math.round(performance.memory.usedJSHeapSize/1048576)+' MB script heap, '+"
        "document.getElementsByTagName('*').length+' elements'");
    benchtree::TreeMemory engineBefore, engine, appBefore, open, saved, afterSave;
    // VANTRY_BENCH_TRIM=1: the heaps' free pages go back before each measure, so that the main
    // process's figure is what it holds, not what its heaps kept free (as it is when they have
    // not been handed back yet).
    const bool trimmed = qEnvironmentVariableIsSet("VANTRY_BENCH_TRIM");
    // With the log: the main process's heap in use at each measure (what its allocator has
    // handed out and not had back), beside its PSS: the rest is the engine's own allocations
    // and the libraries' pages.
    std::vector<double> heapInUse;
    const auto measured = [&] {
        if (trimmed) platform::releaseFreeHeapMemory();
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
            const struct mallinfo2 info = mallinfo2();
            heapInUse.push_back(double(info.uordblks + info.hblkhd) / 1048576.0);
        }
        return benchtree::treeMemory();
    };
    const auto probeKeepers = [&] {
        const auto mb = [](double bytes) { return bytes / 1048576.0; };
        // What each of the process-wide keepers gives back when let go (MB of heap in
        // use, the free pages handed back first): the heap the document's own texts and
        // the window do not account for.
        {
            const auto inUse = [] {
                platform::releaseFreeHeapMemory();
                const struct mallinfo2 info = mallinfo2();
                return double(info.uordblks + info.hblkhd) / 1048576.0;
            };
            fprintf(stderr, "bench: kept: segment cache %.0f MB, conversion chunks %.0f MB\n",
                    mb(double(mmd::detail::segmentCacheBytes())),
                    mb(double(mmd::ConversionArena::keptChunkBytes())));
            double before = inUse();
            const auto drop = [&](const char* what, const std::function<void()>& letGo) {
                letGo();
                const double now = inUse();
                fprintf(stderr, "bench: kept: letting go of %s gives back %.1f MB\n", what, before - now);
                before = now;
            };
            drop("the segment cache", [] { mmd::detail::clearSegmentCache(); });
            drop("the page scans", [] { vtdocument::forgetCachedPageScans(); });
            drop("the includes' last page", [] { includes::forgetLastPageRead(); });
            drop("the kept wrapper facts", [] { VTForgetKeptWrapperFacts(); });
            drop("the open element scan", [] { VTForgetOpenElementScan(); });
        }
    };
    double painted = 0, load = 0;
    // What the window keeps of its pages for updates in place, in bytes a character of the page.
    double keptOpen = 0, keptAfterSave = 0;
    // The engine alone holding a page laid out, kept open while measured: what it holds.
    const auto engineHolds = [&](const QString& file, const char* named) {
        benchtree::TreeMemory held;
        engineLoadsPage(QUrl::fromLocalFile(file), {}, [&](QWebEngineView& view) {
            spinMs(3000);
            held = measured();
            if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
                QEventLoop asked;
                view.page()->runJavaScript(pageHolds, [&](const QVariant& v) {
                    fprintf(stderr, "bench: the engine alone's %s: %s\n", named, qPrintable(v.toString()));
                    asked.quit();
                });
                asked.exec();
            }
        });
        return held;
    };
    // The engine alone on the page as the app showed it (see writeShownPage), after the app.
    benchtree::TreeMemory shownBefore, shown;
    QString shownPage;
    for (auto _ : state) {
        load = loadAverage();
        engineLoadsPage(QUrl::fromLocalFile(page));  // starts the engine's shared processes
        spinMs(1000);
        engineBefore = measured();
        engine = engineHolds(page, "page");
        spinMs(2000);
        appBefore = measured();
        {
            EditWindow w(sized.text);
            if (!w.laidOutWhole(600000)) {
                state.SkipWithError("the page was never laid out whole");
                break;
            }
            spinMs(3000);
            open = measured();
            const auto kept = [&] {
                const qsizetype chars = w.window->document()->renderTexts().html().size();
                return chars > 0 ? double(w.window->keptPageBytes()) / double(chars) : 0.0;
            };
            keptOpen = kept();
            // VANTRY_BENCH_PROBE_OPEN=1 (with the log): what the keepers hold at open, and no save.
            if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG") && qEnvironmentVariableIsSet("VANTRY_BENCH_PROBE_OPEN")) {
                probeKeepers();
                state.SkipWithError("probed at open, no save");
                break;
            }
            painted = saveEditAndPaint(w, EditCase::Top, 1, false, nullptr, bytes);
            if (painted < 0) {
                state.SkipWithError("the page never showed the save");
                break;
            }
            saved = measured();
            w.laidOutWhole(600000);
            spinMs(3000);
            afterSave = measured();
            keptAfterSave = kept();
            if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
                fprintf(stderr, "bench: the app's page: %s\n", qPrintable(runSync(w.window->webView(), pageHolds).toString()));
                // The page-sized texts the main process holds besides the page (MB).
                MarkdownDocument& doc = *w.window->document();
                const auto mb = [](double bytes) { return bytes / 1048576.0; };
                // A text that shares the page's buffer is marked "=".
                const QString pageText = doc.renderTexts().html();
                const auto text = [&](const QString& t) {
                    return QStringLiteral("%1 MB%2").arg(mb(2.0 * t.size()), 0, 'f', 0)
                        .arg(!t.isEmpty() && t.constData() == pageText.constData() ? QStringLiteral(" (=)") : QString());
                };
                fprintf(stderr,
                        "bench: held: page %s (%lld characters), the window %.0f MB, the document's kept page text "
                        "%.0f MB, source %s, old texts %s + %s, last diff page %s\n",
                        qPrintable(text(pageText)), static_cast<long long>(pageText.size()),
                        mb(double(w.window->keptPageBytes())), mb(double(VTKeptPageText::of(doc).heldBytes())),
                        qPrintable(text(doc.renderTexts().sourceText())), qPrintable(text(doc.renderTexts().oldText())),
                        qPrintable(text(doc.renderTexts().oldText2())), qPrintable(text(doc.renderTexts().lastDiffHTML())));
                // Which of the page-sized texts share one buffer ("shares") or only hold the same
                // characters ("equals"): the second is a copy that could be shared.
                {
                    const VTRenderTexts& rt = doc.renderTexts();
                    const std::pair<const char*, QString> named[] = {
                        {"page", pageText}, {"source", rt.sourceText()}, {"old", rt.oldText()},
                        {"old2", rt.oldText2()}, {"lastDiff", rt.lastDiffHTML()},
                        {"lastProcessed", rt.lastProcessedSourceTextForDiff()}, {"text", doc.text()},
                        {"window's page", w.window->oldHTML()}};
                    for (std::size_t i = 0; i < std::size(named); ++i)
                        for (std::size_t j = i + 1; j < std::size(named); ++j) {
                            const QString& a = named[i].second;
                            const QString& b = named[j].second;
                            if (a.isEmpty() || b.isEmpty()) continue;
                            if (a.constData() == b.constData())
                                fprintf(stderr, "bench: held: %s shares %s\n", named[i].first, named[j].first);
                            else if (a == b)
                                fprintf(stderr, "bench: held: %s equals %s (%.0f MB)\n", named[i].first,
                                        named[j].first, mb(2.0 * a.size()));
                        }
                    fprintf(stderr, "bench: held: the render's texts %.0f MB, the space page texts are made in %.0f MB\n",
                            mb(double(rt.heldBytes())), mb(double(VTIdlePageTextScratchBytes())));
                    for (const auto& [name, t] : named)
                        fprintf(stderr, "bench: held: %s %lld characters (capacity %lld)\n", name,
                                static_cast<long long>(t.size()), static_cast<long long>(t.capacity()));
                }
                probeKeepers();
                for (const auto& [name, m] : {std::pair{"engine", engine}, {"open", open}, {"saved", saved}, {"after", afterSave}})
                    fprintf(stderr, "bench: %s: tree %.0f MB, main %.0f MB, renderers %.0f MB (%d)\n", name, m.totalMB,
                            m.mainMB, m.renderersMB, m.renderers);
                // In the order measured.
                QString heaps;
                for (const double mbInUse : heapInUse) heaps += QString::number(mbInUse, 'f', 0) + u' ';
                fprintf(stderr, "bench: main heap in use (MB) before the engine, the engine, before the app, open, saved, after: %s\n",
                        qPrintable(heaps));
            }
            // Last: the copy it makes in the page is no part of what the log read of it.
            shownPage = writeShownPage(w.window->webView(), sized);
        }
    }
    if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
        spinMs(1000);
        measured();
        fprintf(stderr, "bench: main heap in use (MB) once the window is closed: %.0f\n", heapInUse.back());
    }
    if (!shownPage.isEmpty()) {
        spinMs(2000);
        shownBefore = measured();
        shown = engineHolds(shownPage, "shown page");
    }
    const double engineMB = engine.totalMB - engineBefore.totalMB;
    const double openMB = open.totalMB - appBefore.totalMB;
    const double afterMB = afterSave.totalMB - appBefore.totalMB;
    state.counters["cmark_ms"] = sized.cmark;
    state.counters["save_painted_ms"] = painted;
    state.counters["engine_tree_MB"] = engine.totalMB;
    state.counters["engine_MB"] = engineMB;
    state.counters["app_tree_MB"] = open.totalMB;
    state.counters["open_MB"] = openMB;
    state.counters["open_main_MB"] = open.mainMB - appBefore.mainMB;
    state.counters["open_renderers_MB"] = open.renderersMB - appBefore.renderersMB;
    state.counters["save_MB"] = saved.totalMB - appBefore.totalMB;
    state.counters["after_save_MB"] = afterMB;
    state.counters["after_save_main_MB"] = afterSave.mainMB - appBefore.mainMB;
    state.counters["ratio_open"] = engineMB > 0 ? openMB / engineMB : 0;
    state.counters["ratio_after_save"] = engineMB > 0 ? afterMB / engineMB : 0;
    // The engine alone's growth split as the app's is, and the part of the goal the main process
    // can reach at all: the tree's ratio were the main process to grow no more than the engine
    // alone's does (its renderers as they are).
    const double engineMainMB = engine.mainMB - engineBefore.mainMB;
    const double engineRenderersMB = engine.renderersMB - engineBefore.renderersMB;
    const double openMainMB = open.mainMB - appBefore.mainMB;
    const double openRenderersMB = open.renderersMB - appBefore.renderersMB;
    state.counters["engine_main_MB"] = engineMainMB;
    state.counters["engine_renderers_MB"] = engineRenderersMB;
    state.counters["ratio_renderers_open"] = engineRenderersMB > 0 ? openRenderersMB / engineRenderersMB : 0;
    state.counters["ratio_open_main_as_engine"] = engineMB > 0 ? (openMB - openMainMB + engineMainMB) / engineMB : 0;
    // Beside the engine alone on the page the app showed (the processor's markup and the app's
    // style, which bare cmark-gfm's page does not have).
    const double shownMB = shown.totalMB - shownBefore.totalMB;
    const double shownRenderersMB = shown.renderersMB - shownBefore.renderersMB;
    state.counters["engine_shown_page_MB"] = shownMB;
    state.counters["engine_shown_page_renderers_MB"] = shownRenderersMB;
    state.counters["ratio_open_to_shown_page"] = shownMB > 0 ? openMB / shownMB : 0;
    state.counters["ratio_after_save_to_shown_page"] = shownMB > 0 ? afterMB / shownMB : 0;
    state.counters["ratio_renderers_open_to_shown_page"] =
        shownRenderersMB > 0 ? openRenderersMB / shownRenderersMB : 0;
    const double rise = saved.totalMB - open.totalMB;
    state.counters["window_kept_open_B_per_char"] = keptOpen;
    state.counters["window_kept_after_save_B_per_char"] = keptAfterSave;
    state.counters["save_returned_pct"] = rise > 0 ? 100.0 * (saved.totalMB - afterSave.totalMB) / rise : 100;
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_TreeMemoryBesideEngine)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One ordinary document (the reference-like text above) opened in a window and left to
// rest: the memory of the whole process tree and the renderers it runs (the goal: 0.6 GB over
// all processes, one renderer for the page).
void BM_ReferencePageMemory(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("reference.md");
    const QString text = referenceLikeBaseMarkdown(true);
    writeInPlace(path, text);
    const double cmark = bareCmarkMs(text);
    MultiMarkdown::VTInstallProcessorServices();
    const benchtree::TreeMemory before = benchtree::treeMemory();
    benchtree::TreeMemory open;
    double ready = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        if (!window || !pageReady(window->webView(), 120000)) {
            state.SkipWithError("the page never became ready");
            break;
        }
        ready = double(clock.elapsed());
        waitLaidOutWhole(window->webView(), clock);
        spinMs(5000);  // what the window does after (the mini map, the outline) comes and goes
        open = benchtree::treeMemory();
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            for (qint64 pid : benchtree::processTree().renderers)
                fprintf(stderr, "bench: renderer %lld, %.0f MB: %s\n", static_cast<long long>(pid), benchtree::pssMB(pid),
                        benchtree::procFile(pid, "cmdline").replace('\0', ' ').left(300).constData());
        state.PauseTiming();
        window->close();
        spinMs(1000);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(text.toUtf8().size());
    state.counters["cmark_ms"] = cmark;
    state.counters["ready_ms"] = ready;
    state.counters["ratio_ready"] = cmark > 0 ? ready / cmark : 0;
    state.counters["tree_before_MB"] = before.totalMB;
    state.counters["tree_MB"] = open.totalMB;
    state.counters["renderers_MB"] = open.renderersMB;
    state.counters["main_MB"] = open.mainMB;
    state.counters["renderers"] = open.renderers;
    state.counters["load_1min"] = loadAverage();
}
BENCHMARK(BM_ReferencePageMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The reference-like text with the three marker paragraphs of the save cases (top, middle, end),
// the case's one changed at each revision.
QString referenceEditMarkdown(EditCase kind, int revision) {
    const ReferenceMarker changed = kind == EditCase::Top      ? ReferenceMarker::Top
                                    : kind == EditCase::Middle ? ReferenceMarker::Middle
                                                               : ReferenceMarker::End;
    return referenceLikeEditMarkdown(changed, revision);
}

// The page's window.__vtFrameMs once a measure below has set it, asked every 10 ms (-1 after
// `tries`).
double frameMsOnceSet(platform::WebView* view, int tries) {
    for (int i = 0; i < tries; ++i) {
        const QVariant ms = runSync(view, QStringLiteral("window.__vtFrameMs"));
        if (!ms.isNull() && ms.isValid()) return ms.toDouble();
        spinMs(10);
    }
    return -1;
}

// The page's frame: the median interval between animation frames the page asks for one after
// another, the first ten left out (the frames start as soon as they are asked for after a rest,
// then keep the screen's pace). Steady where the time from a change to the frame after it is
// not: that one is either the frame's own work (about 3 ms, a frame started at once) or the wait
// for the next tick of the screen's pace and that work (19-20 ms), as the frames happen to run.
double frameMs(platform::WebView* view) {
    runSync(view, QStringLiteral("(function(){window.__vtFrameMs=null;var t=[];function f(){t.push(performance.now());"
                                 "if(t.length<71){requestAnimationFrame(f);return;}var d=[];for(var i=11;i<t.length;++i)"
                                 "d.push(t[i]-t[i-1]);d.sort(function(x,y){return x-y;});window.__vtFrameMs=d[d.length>>1];}"
                                 "requestAnimationFrame(f);return true;})()"));
    return frameMsOnceSet(view, 600);
}

// The measure frameMs replaced, for comparison: from a change of one word until the task after
// the frame after it, the median of fifteen.
double changeToFrameMs(platform::WebView* view) {
    runSync(view, QStringLiteral("(function(){window.__vtFrameMs=null;var w=document.getElementById('wrapper'),"
                                 "p=w&&w.querySelector('p'),n=0,t=[];if(!p)return false;var s=document.createElement('span');"
                                 "p.appendChild(s);function one(){var a=performance.now();s.textContent='word'+n;"
                                 "requestAnimationFrame(function(){setTimeout(function(){t.push(performance.now()-a);"
                                 "if(++n<15)setTimeout(one,30);else{s.remove();t.sort(function(x,y){return x-y;});"
                                 "window.__vtFrameMs=t[7];}},0);});}one();return true;})()"));
    return frameMsOnceSet(view, 400);
}

// Saves of a small document, the reference-like text (217 KB, its examples in their blocks only),
// at its top, middle or end: each
// timed until the frame after the page's update, from the first save after the open, against
// the goal of max(bare cmark-gfm, bare cmark-gfm and two frames) measured in the same run.
void BM_SaveSmallDocument(benchmark::State& state, EditCase kind) {
    EditWindow w(referenceEditMarkdown(kind, 0));
    const double cmark = bareCmarkMsBeside(referenceEditMarkdown(kind, 1));
    const double frame = frameMs(w.window->webView());
    const double changeToFrame = changeToFrameMs(w.window->webView());
    const auto check = [](int revision) { return shownCheck(EditCase::Top, revision); };
    int revision = 1;
    const double first = saveTextAndPaint(w, referenceEditMarkdown(kind, revision), check(revision));
    std::vector<double> painted;
    for (auto _ : state) {
        state.PauseTiming();
        spinMs(400);  // the file watch's event of the save before comes and goes
        state.ResumeTiming();
        ++revision;
        const double ms = saveTextAndPaint(w, referenceEditMarkdown(kind, revision), check(revision));
        if (ms < 0) {
            state.SkipWithError("the page never showed the saved text");
            break;
        }
        painted.push_back(ms);
    }
    const double goal = std::max(cmark, cmark + 2 * frame);
    const double median = medianOf(painted);
    const double worst = painted.empty() ? 0 : *std::max_element(painted.begin(), painted.end());
    state.counters["cmark_ms"] = cmark;
    state.counters["frame_ms"] = frame;
    state.counters["change_to_frame_ms"] = changeToFrame;
    state.counters["goal_ms"] = goal;
    state.counters["first_save_ms"] = first;
    state.counters["painted_ms"] = median;
    state.counters["worst_ms"] = worst;
    state.counters["ratio_first_to_goal"] = goal > 0 ? first / goal : 0;
    state.counters["ratio_painted_to_goal"] = goal > 0 ? median / goal : 0;
    state.counters["ratio_worst_to_goal"] = goal > 0 ? worst / goal : 0;
    state.counters["load_1min"] = loadAverage();
}
BENCHMARK_CAPTURE(BM_SaveSmallDocument, top, EditCase::Top)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK_CAPTURE(BM_SaveSmallDocument, middle, EditCase::Middle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK_CAPTURE(BM_SaveSmallDocument, end, EditCase::End)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// Scrolling a freshly opened large page (the argument in MB), as a reader does at once: right
// after its first paint Page Down, then End, each timed from the key until the first frame that
// shows the new place (Page Down: the view moved; End: the text's last element in view), beside bare
// cmark-gfm on the same text.
void BM_ScrollFreshPage(benchmark::State& state) {
    // (20 MB: a manuscript, which the page shows whole; the bench text that long it would not.)
    const SizedText sized(state, "scroll.md", state.range(0) >= 20);
    const QString& path = sized.path;
    const QString& text = sized.text;
    const double cmark = sized.cmark;
    MultiMarkdown::VTInstallProcessorServices();
    const qsizetype lastNoteAt = text.lastIndexOf(QStringLiteral("]: The note of section "));
    const QString lastNote = text.mid(lastNoteAt + 3, text.indexOf('\n', lastNoteAt) - lastNoteAt - 3);
    double shown = 0, pageDown = 0, end = 0, endAt = 0, dragged = -1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        if (!openedPageShows(state, window, "the page never showed the text")) break;
        shown = double(clock.elapsed());
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: shown; note %s, rest to come %s, taken by %s\n",
                    qPrintable(runSync(window->webView(), QStringLiteral("(function(){var n=document.querySelectorAll("
                                                                         "'meta[name=\"vantry-far-part\"]');return n.length?n[n.length-1].outerHTML:'none';})()"))
                                   .toString()),
                    qPrintable(runSync(window->webView(), QStringLiteral("String(!!(Vantry.farPart&&Vantry.farPart.pending()))"))
                                   .toString()),
                    qPrintable(runSync(window->webView(), QStringLiteral("String(Vantry.farPart&&Vantry.farPart.takenBy())"))
                                   .toString()));
        auto* engine = window->webView()->findChild<QWebEngineView*>();
        QWidget* target = engine && engine->focusProxy() ? engine->focusProxy() : engine;
        if (!target) {
            state.SkipWithError("no page widget to type into");
            break;
        }
        target->setFocus();
        // Looks at every frame from now on whether `reached` holds, and notes the first that does.
        const auto watchFor = [&](const QString& reached) {
            runSync(window->webView(),
                    QStringLiteral("(function(){window.__vtMovedAt=0;var y0=window.scrollY,o=performance.timeOrigin;"
                                   "var f=function(){if(%1)setTimeout(function(){window.__vtMovedAt=o+performance.now();},0);"
                                   "else requestAnimationFrame(f);};requestAnimationFrame(f);return true;})()")
                        .arg(reached));
        };
        // Milliseconds from `at` until the frame watched for (-1: none within boundMs).
        const auto frameAfter = [&](double at, int boundMs) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < boundMs) {
                const double movedAt = runSync(window->webView(), QStringLiteral("window.__vtMovedAt||0")).toDouble();
                if (movedAt > 0) return movedAt - at;
                // Where the view and the page stand meanwhile, for the log.
                if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG") && waited.elapsed() / 500 != (waited.elapsed() - 5) / 500)
                    fprintf(stderr, "bench: %lld ms after the key: %s\n", static_cast<long long>(waited.elapsed()),
                            qPrintable(runSync(window->webView(),
                                               QStringLiteral("[window.scrollY,window.innerHeight,"
                                                              "document.documentElement.scrollHeight,"
                                                              "!!(Vantry.farPart&&Vantry.farPart.pending()),"
                                                              "document.querySelectorAll('vt-group.vt-later').length,"
                                                              "document.querySelectorAll('#wrapper > vt-group').length,"
                                                              "(document.getElementById('vt-rest-to-come')||{}).offsetHeight,"
                                                              "Vantry.farPart.takenBy(),(function(){var e=document.getElementById('wrapper');"
                                                              "while(e&&e.lastElementChild)e=e.lastElementChild;return e?e.outerHTML.slice(0,120)+' in '+"
                                                              "String((e.closest('li')||{}).textContent).slice(0,60):'none';})()].join(' ')"))
                                           .toString()));
                spinMs(5);
            }
            return -1.0;
        };
        // Milliseconds from the key until the frame in which `reached` first holds.
        const auto press = [&](Qt::Key key, const QString& reached, int boundMs) {
            watchFor(reached);
            const double at = nowMs();
            if (key == Qt::Key_End) endAt = at;
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier), up(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &down);
            QCoreApplication::sendEvent(target, &up);
            return frameAfter(at, boundMs);
        };
        pageDown = press(Qt::Key_PageDown, QStringLiteral("window.scrollY>y0"), 300000);
        // End: the text's last element (its last note) in view; a page still taking its rest in may
        // stand at an end that is not yet the text's.
        // (The text's last element: in the last section's note, whatever the page holds so far,
        // in the last box the page shows its text in.)
        const QString textEndInView =
            QStringLiteral("window.scrollY>y0&&(function(){var w=document.querySelectorAll('#wrapper'),"
                           "e=w[w.length-1];"
                           "while(e&&e.lastElementChild)e=e.lastElementChild;if(!e)return false;"
                           "var n=e.closest('li');if(!n||n.textContent.indexOf(%1)<0)return false;"
                           "var b=e.getBoundingClientRect();return b.bottom>0&&b.top<window.innerHeight;})()")
                .arg(VTNSString::jsonStringLiteral(lastNote));
        end = press(Qt::Key_End, textEndInView, 120000);
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: the page's marks, ms after End: %s\n",
                    qPrintable(runSync(window->webView(),
                                       QStringLiteral("JSON.stringify(performance.getEntries().filter(function(e){return /^vt-/.test(e.name);})"
                                                      ".map(function(e){return [e.name,Math.round(performance.timeOrigin+e.startTime-%1)];}))")
                                           .arg(endAt, 0, 'f', 3))
                                   .toString()));
        if (end < 0 && qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: End not reached: %s\n",
                    qPrintable(runSync(window->webView(),
                                       QStringLiteral("(function(){var e=document.getElementById('wrapper');"
                                                      "while(e&&e.lastElementChild)e=e.lastElementChild;return [window.scrollY,"
                                                      "document.documentElement.scrollHeight,e&&e.outerHTML.slice(0,200),"
                                                      "e&&String((e.closest('li')||{}).textContent).slice(0,80)].join(' | ');})()"))
                                   .toString()));
        state.PauseTiming();
        window->close();
        spinMs(500);
        state.ResumeTiming();
        // An End that never shows the text's end (the page only stood at the end of what it held
        // then) is counted as such: end_reached 0.
        if (pageDown < 0) {
            state.SkipWithError("the page never showed the new place");
            break;
        }
        // The scroll bar on the page opened afresh: its thumb taken at the top as the page's script
        // starts (just after the first paint), dragged down a frame a step and let go at the view's
        // bottom edge; from the release until the frame that shows the text's end.
        window = VTPreviewWindow::open(path);
        if (!openedPageShows(state, window, "the page never showed the text the second time")) break;
        // (A drag the page's script has not seen begin, while the page's start is still parsed,
        // is the engine's alone: the drag starts once the script runs.)
        QElapsedTimer started;
        started.start();
        while (runSync(window->webView(), QStringLiteral("typeof Vantry")).toString() != u"object" && started.elapsed() < 60000)
            spinMs(2);
        engine = window->webView()->findChild<QWebEngineView*>();
        target = engine && engine->focusProxy() ? engine->focusProxy() : engine;
        const QVariantList view =
            runSync(window->webView(), QStringLiteral("[innerWidth,document.documentElement.clientWidth,innerHeight]")).toList();
        const double zoom = window->webView()->zoomFactor();
        const double bar = view.size() == 3 ? view[0].toDouble() - view[1].toDouble() : 0;
        if (target && bar > 0) {
            // (The thumb stands below the bar's up arrow.)
            const int x = qRound((view[0].toDouble() - bar / 2) * zoom), top = qRound((bar + 5) * zoom);
            const int bottom = qRound((view[2].toDouble() - 1) * zoom);
            const auto mouse = [&](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
                QMouseEvent e(type, QPointF(x, y), target->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &e);
            };
            // (For the log: the page's long tasks and measures from the drag on.)
            if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
                runSync(window->webView(), QStringLiteral("window.__vtTasks=[];new PerformanceObserver(function(l){l.getEntries().forEach("
                                                          "function(e){window.__vtTasks.push([Math.round(performance.timeOrigin+e.startTime),"
                                                          "Math.round(e.duration),e.name]);});}).observe({entryTypes:['longtask','measure','mark']});true"));
            mouse(QEvent::MouseMove, top, Qt::NoButton, Qt::NoButton);
            mouse(QEvent::MouseButtonPress, top, Qt::LeftButton, Qt::LeftButton);
            for (int y = top; y < bottom; y += 40) {
                mouse(QEvent::MouseMove, y, Qt::NoButton, Qt::LeftButton);
                spinMs(16);
            }
            mouse(QEvent::MouseMove, bottom, Qt::NoButton, Qt::LeftButton);
            spinMs(16);
            watchFor(textEndInView);
            const double at = nowMs();
            mouse(QEvent::MouseButtonRelease, bottom, Qt::LeftButton, Qt::NoButton);
            dragged = frameAfter(at, 120000);
            if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
                fprintf(stderr, "bench: the page's tasks of 3 ms or more and its marks of the rest, ms after the release: %s\n",
                        qPrintable(runSync(window->webView(), QStringLiteral("JSON.stringify(window.__vtTasks.filter(function(t){"
                                                                             "return t[1]>=3||/^vt-far-part/.test(t[2]);}).map(function(t){return [t[0]-%1,t[1],t[2]];}))")
                                                                  .arg(at, 0, 'f', 3))
                                       .toString()));
        }
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: scroll bar %.0f px wide, dragged %.1f ms: %s\n", bar, dragged,
                    qPrintable(runSync(window->webView(), QStringLiteral("[scrollY,innerHeight,document.documentElement.scrollHeight,"
                                                                         "!!(Vantry.farPart&&Vantry.farPart.pending())].join(' ')"))
                                   .toString()));
        state.PauseTiming();
        window->close();
        spinMs(500);
        state.ResumeTiming();
    }
    state.counters["cmark_ms"] = cmark;
    state.counters["shown_ms"] = shown;
    state.counters["page_down_ms"] = pageDown;
    state.counters["end_ms"] = end;
    state.counters["end_reached"] = end >= 0 ? 1 : 0;
    state.counters["ratio_page_down"] = cmark > 0 ? pageDown / cmark : 0;
    state.counters["ratio_end"] = cmark > 0 ? end / cmark : 0;
    state.counters["bar_dragged_ms"] = dragged;
    state.counters["ratio_bar_dragged"] = cmark > 0 && dragged >= 0 ? dragged / cmark : 0;
}
BENCHMARK(BM_ScrollFreshPage)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A save as an editor makes it, with the reader placed first: the page opened on a document of
// the argument's size (MB), laid out whole, the view moved (top: left there; middle: scrolled
// half-way by the wheel's way, the page's own scroll; end: a click in the page and End), then
// the file rewritten in place and left to the file watch (no render asked for). The edit is
// where the reader is; `end_heading` makes the last paragraph a heading and appends one, the
// edit that the reader at the end of a long page makes when a chapter grows. Timed from the
// write until the first frame that shows the edit, beside bare cmark-gfm on the saved text.
// EndHeadingEarly: as a user does, the view moved and the file saved as soon as the page shows,
// while its far part is still being laid out (the other cases wait until it is laid out whole).
// MiddleParagraph: the reader in the middle, where the save changes a line and puts a new
// paragraph after it (the rest of the page moves down below the view). EndParagraphAbove: the
// reader at the end, where the save changes a line, and the paragraph put in at the middle (what
// the reader sees moves down, and the view with it).
enum class ReaderAt { Top, Middle, End, EndHeading, EndHeadingEarly, MiddleParagraph, EndParagraphAbove };
void BM_SaveWithReaderAt(benchmark::State& state, ReaderAt at) {
    const qsizetype bytes = qsizetype(state.range(0)) * 1024 * 1024;
    const ReaderAt asked = at;
    if (at == ReaderAt::MiddleParagraph) at = ReaderAt::Middle;
    if (at == ReaderAt::EndParagraphAbove) at = ReaderAt::End;
    const EditCase kind = at == ReaderAt::Top ? EditCase::Top : at == ReaderAt::Middle ? EditCase::Middle : EditCase::End;
    // The sections also hold a nested list and fenced code, which the page colours.
    const auto sectioned = [&](int revision) {
        return editCaseMarkdown(kind, revision, 0, bytes)
            .replace(QStringLiteral("- item *two*\n\n> A quote.\n\n"),
                     QStringLiteral("- item *two*\n  - nested item\n\n> A quote.\n\n"
                                    "```js\nfunction f(a) { return a + 1; }\n```\n\n"));
    };
    QString saved = sectioned(1);
    if (asked == ReaderAt::MiddleParagraph || asked == ReaderAt::EndParagraphAbove) {
        const QString line = QStringLiteral("Marker 1 [here](https://example.org/m1%1) steady.\n\n")
                                 .arg(asked == ReaderAt::MiddleParagraph ? QStringLiteral("rev1x") : QStringLiteral("steady"));
        if (!saved.contains(line)) {
            state.SkipWithError("the text has no middle line to put a paragraph after");
            return;
        }
        saved.replace(line, line + QStringLiteral("A paragraph put in at the middle, as a writer adds one.\n\n"));
    }
    const bool early = at == ReaderAt::EndHeadingEarly;
    if (early) at = ReaderAt::EndHeading;
    if (at == ReaderAt::EndHeading) {
        saved.replace(QStringLiteral("\n\nMarker 2 [here]"), QStringLiteral("\n\n## Marker 2 [here]"));
        saved += QStringLiteral("\nA paragraph appended at the end.\n");
    }
    const double cmark = bareCmarkMsBeside(saved);
    double painted = -1, load = 0, keptApartAtSave = 0;
    bool wholeAtSave = false;
    // The settings the app starts with (the mini map beside the page among them).
    if (qEnvironmentVariableIsSet("VANTRY_BENCH_APP_DEFAULTS"))
        platform::UserDefaults::standardUserDefaults().registerDefaults(VTRegisteredDefaultsForLaunch({}));
    for (auto _ : state) {
        EditWindow w(sectioned(0));
        if (!w.laidOutWhole(early ? 0 : 600000) && !early) {
            state.SkipWithError("the page was never laid out whole");
            break;
        }
        auto* engine = w.window->webView()->findChild<QWebEngineView*>();
        QWidget* target = engine && engine->focusProxy() ? engine->focusProxy() : engine;
        if (!target) {
            state.SkipWithError("no page widget to type into");
            break;
        }
        if (at == ReaderAt::Middle) {
            runSync(w.window->webView(), QStringLiteral("window.scrollTo(0,document.documentElement.scrollHeight/2);true"));
        } else if (at == ReaderAt::End || at == ReaderAt::EndHeading) {
            const QPointF inside(40, 40);
            QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, inside, inside, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier), up(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &down);
            QCoreApplication::sendEvent(target, &up);
            QElapsedTimer moving;
            moving.start();
            while (moving.elapsed() < (early ? 2000 : 60000) &&
                   !runSync(w.window->webView(),
                            QStringLiteral("window.scrollY+window.innerHeight>=document.documentElement.scrollHeight-4"))
                        .toBool())
                spinMs(20);
        }
        spinMs(500);  // the scroll's own work settles; the save is a new moment
        load = loadAverage();
        wholeAtSave = w.laidOutWhole(0);
        // How far the page has come keeping its runs to themselves (from the end up, after it
        // was laid out whole): a save's frame walks the runs below its change that are not yet.
        keptApartAtSave = runSync(w.window->webView(),
                                  QStringLiteral("(function(){var g=document.getElementsByTagName('vt-group'),n=0;"
                                                 "for(var i=0;i<g.length;i++)if(g[i].classList.contains('vt-fit'))n++;"
                                                 "return g.length?n/g.length:0;})()"))
                              .toDouble();
        w.watchForShown(shownCheck(kind, 1));
        const double savedAt = nowMs();
        w.write(saved);
        painted = w.shownAfter(savedAt, 600000);
        if (painted < 0) state.SkipWithError("the page never showed the save");
        // With the log: the page's update call, its parts and the frames and long tasks after the
        // write, in ms after it.
        if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
            fprintf(stderr, "bench: update of %lld characters, shown at +%.0f ms; %s\n",
                    static_cast<long long>(w.window->lastUpdateScriptSize()), painted, qPrintable(w.tasksSince(savedAt)));
    }
    state.counters["cmark_ms"] = cmark;
    state.counters["painted_ms"] = painted;
    state.counters["ratio_painted"] = cmark > 0 && painted >= 0 ? painted / cmark : 0;
    state.counters["load_1min"] = load;
    state.counters["laid_out_whole_at_save"] = wholeAtSave;
    state.counters["kept_apart_at_save"] = keptApartAtSave;
}
BENCHMARK_CAPTURE(BM_SaveWithReaderAt, top, ReaderAt::Top)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SaveWithReaderAt, middle, ReaderAt::Middle)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SaveWithReaderAt, end, ReaderAt::End)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SaveWithReaderAt, end_heading, ReaderAt::EndHeading)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SaveWithReaderAt, end_heading_early, ReaderAt::EndHeadingEarly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SaveWithReaderAt, middle_paragraph, ReaderAt::MiddleParagraph)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SaveWithReaderAt, end_paragraph_above, ReaderAt::EndParagraphAbove)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A large ordinary file (the argument in MB): from the window's creation until the body is
// shown and until the page is ready, then one edit at the top until its frame is painted, a
// second one after it, and a third (the top) and fourth (far down) right after that.
void BM_LargeFile(benchmark::State& state) {
    const QString text = editCaseMarkdown(EditCase::Top, 0, 0, qsizetype(state.range(0)) * 1024 * 1024);
    const double cmark = bareCmarkMs(text);
    double shown = 0, ready = 0, edit = 0, again = 0, third = 0, fourth = 0;
    bool tooLarge = false;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            EditWindow w(text, [&](platform::WebView* view) {
                const PageAnswer answer = pageAnswers(view, "steady", 600000);
                tooLarge = answer == PageAnswer::TooLarge;
                return answer == PageAnswer::TimedOut ? -1 : double(clock.elapsed());
            }, &shown);
            ready = double(clock.elapsed());
            // Past the page's bounds the "too large" page is the answer, and there is no page
            // to edit.
            if (tooLarge) state.counters["too_large_page"] = 1;
            else {
                if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
                    // A moment for a profiler to attach to the edit alone.
                    fprintf(stderr, "bench: large file ready after %.0f ms, saving the edit\n", ready);
                    spinMs(3000);
                }
                w.watchForShown(shownCheck(EditCase::Top, 1));  // the rest may still be coming in
                const QString edited = editCaseMarkdown(EditCase::Top, 1, 0, qsizetype(state.range(0)) * 1024 * 1024);
                const double savedAt = nowMs();
                w.write(edited);
                w.window->document()->loadFromBaseURL();
                edit = w.shownAfter(savedAt, 600000);
                if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
                    // Where the edit's time went: until the page's update call began, the call itself.
                    const QVariantList call =
                        runSync(w.window->webView(), QStringLiteral("window.__vtUpdateCall||[0,0,0,0,0]")).toList();
                    if (call.size() == 5)
                        fprintf(stderr, "bench: large file edit: update call began %.0f ms after the save and took %.0f ms "
                                "(%.0f ms until the typesetting, %.0f ms typesetting, %.0f ms after it); painted %.0f ms after the save\n",
                                call.at(0).toDouble() - savedAt, call.at(1).toDouble(), call.at(2).toDouble(),
                                call.at(3).toDouble(), call.at(4).toDouble(), edit);
                }
                // A second edit finds what the first one left to reuse (the page text, the pieces).
                // The rest may still be coming in: the first frame that shows the edit counts.
                const auto editAndShow = [&](int revision, const QString& text, int pauseMs) {
                    spinMs(pauseMs);
                    w.watchForShown(shownCheck(EditCase::Top, revision));
                    const double at = nowMs();
                    w.write(text);
                    w.window->document()->loadFromBaseURL();
                    const double ms = w.shownAfter(at, 600000);
                    if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG"))
                        fprintf(stderr, "bench: large file edit %d shown %.0f ms after the save; %d update calls so far\n",
                                revision, ms, runSync(w.window->webView(), QStringLiteral("window.__vtCalls||0")).toInt());
                    return ms;
                };
                const qsizetype bytes = qsizetype(state.range(0)) * 1024 * 1024;
                again = editAndShow(2, editCaseMarkdown(EditCase::Top, 2, 0, bytes), 600);
                // Two more in a row, at the top and far down.
                third = editAndShow(3, editCaseMarkdown(EditCase::Top, 3, 0, bytes), 300);
                fourth = editAndShow(4,
                                     editCaseMarkdown(EditCase::Top, 3, 0, bytes)
                                         .replace(QStringLiteral("m2steady"), QStringLiteral("m2rev4x")),
                                     300);
            }
        }
        if (shown < 0 || edit < 0 || again < 0 || third < 0 || fourth < 0)
            state.SkipWithError("the page never showed the text");
    }
    state.counters["cmark_ms"] = cmark;
    state.counters["shown_ms"] = shown;
    state.counters["ready_ms"] = ready;
    if (tooLarge) return;
    state.counters["edit_painted_ms"] = edit;
    state.counters["second_edit_painted_ms"] = again;
    state.counters["third_edit_painted_ms"] = third;
    state.counters["fourth_edit_painted_ms"] = fourth;
}
BENCHMARK(BM_LargeFile)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    // The pages' script heaps as they are: the engine otherwise rounds them to coarse steps
    // (a heap of 1 MB reads as 10).
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --enable-precise-memory-info");
    if (qEnvironmentVariableIsEmpty("VANTRY_RESOURCES_DIR"))
        qputenv("VANTRY_RESOURCES_DIR", VANTRY_SOURCE_RESOURCES_DIR);
    // Settings, state and caches of the run stay in a folder of its own.
    char root[] = "/tmp/vantry-bench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QByteArray(root) + "/" + name);
    platform::registerWebSchemes();
    QApplication app(argc, argv);
    // VANTRY_BENCH_LOG=1: the render's log on the console, to see where a run's time goes.
    if (qEnvironmentVariableIsSet("VANTRY_BENCH_LOG")) {
        platform::log::setConsoleEnabled(true);
        platform::log::configure(true, platform::log::Level::Debug);
    }
    // VANTRY_BENCH_SERVE_WHOLE=1: a large page is served whole instead of by its start, to
    // compare the two.
    if (qEnvironmentVariableIsSet("VANTRY_BENCH_SERVE_WHOLE"))
        VTPreviewWindow::setLargePageServingForTesting(VTPreviewWindow::LargePageServing::Whole);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
