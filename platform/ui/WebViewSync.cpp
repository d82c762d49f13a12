#include "platform/ui/WebViewSync.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <memory>

#include "platform/ui/WebView.h"

namespace platform {

namespace {

std::optional<QVariant> run(WebView* view, const QString& script, quint32 worldId, std::chrono::milliseconds timeout,
                            bool endWhenReplaced) {
    if (!view) return std::nullopt;
    struct State {
        std::optional<QVariant> result;
        QEventLoop* loop = nullptr;
    };
    // The callback may arrive after we gave up; it then finds the state without a loop.
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    QObject::connect(view, &QObject::destroyed, &loop, &QEventLoop::quit);
    // An answer that cannot come is not waited for: the page's process has ended.
    QObject::connect(view, &WebView::renderProcessTerminated, &loop, &QEventLoop::quit);
    if (endWhenReplaced) QObject::connect(view->page(), &QWebEnginePage::loadStarted, &loop, &QEventLoop::quit);
    view->runJavaScript(script, worldId, [state](const QVariant& value) {
        if (!state->loop) return;
        state->result = value;
        state->loop->quit();
    });
    if (!state->result) {
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    state->loop = nullptr;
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
