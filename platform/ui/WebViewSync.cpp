#include "platform/ui/WebViewSync.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <algorithm>
#include <memory>

#include "platform/ui/WebView.h"

namespace platform {

namespace {

// The longest the wait stays in one local event loop. The engine was seen to hold every answer
// and every page event of the process for as long as one such loop ran (a page of another view
// starting to load as the wait began): the answer came the moment the loop was left. A wait made
// of short loops lets the engine go on in between.
constexpr std::chrono::milliseconds kLoopSlice{250};

std::optional<QVariant> run(WebView* view, const QString& script, quint32 worldId, std::chrono::milliseconds timeout,
                            bool endWhenReplaced) {
    if (!view) return std::nullopt;
    struct State {
        std::optional<QVariant> result;
        bool waiting = true;
        bool ended = false;  // no answer can come (the view went, its process ended, its page went)
        QEventLoop* loop = nullptr;
    };
    // The callback may arrive after we gave up; it then finds the state no longer waiting.
    auto state = std::make_shared<State>();
    QObject guard;
    const auto end = [state] {
        state->ended = true;
        if (state->loop) state->loop->quit();
    };
    QObject::connect(view, &QObject::destroyed, &guard, end);
    // An answer that cannot come is not waited for: the page's process has ended.
    QObject::connect(view, &WebView::renderProcessTerminated, &guard, end);
    if (endWhenReplaced) QObject::connect(view->page(), &QWebEnginePage::loadStarted, &guard, end);
    view->runJavaScript(script, worldId, [state](const QVariant& value) {
        if (!state->waiting) return;
        state->result = value;
        if (state->loop) state->loop->quit();
    });
    QElapsedTimer clock;
    clock.start();
    while (!state->result && !state->ended) {
        const auto left = timeout - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero()) break;
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(std::min(left, kLoopSlice), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        state->loop = nullptr;
    }
    state->waiting = false;
    return state->result;
}

}  // namespace

std::optional<QVariant> runJavaScriptSync(WebView* view, const QString& script,
                                          std::chrono::milliseconds timeout) {
    if (!view) return std::nullopt;
    return run(view, script, view->scriptWorld(), timeout, false);
}

std::optional<QVariant> runJavaScriptSync(WebView* view, const QString& script, quint32 worldId,
                                          std::chrono::milliseconds timeout) {
    return run(view, script, worldId, timeout, false);
}

std::optional<QVariant> runJavaScriptSyncOnThisPage(WebView* view, const QString& script,
                                                    std::chrono::milliseconds timeout) {
    if (!view) return std::nullopt;
    return run(view, script, view->scriptWorld(), timeout, true);
}

}  // namespace platform
