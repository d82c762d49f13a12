#pragma once
// Waiting for a page's answer. Only for code inside platform/ui that cannot go on without an
// answer: it spins a local event loop, so it must never be used on a render path.
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

namespace platform {

class WebView;

// Runs script (in the view's script world, as WebView::runJavaScript does) and waits at most
// `timeout` for its result. Returns nullopt on time-out, and at once when the view goes away
// or loses its page's process meanwhile (no answer comes then); otherwise the result as
// WebView::runJavaScript gives it.
std::optional<QVariant> runJavaScriptSync(WebView* view, const QString& script,
                                          std::chrono::milliseconds timeout);
// The same in the given script world (0: the page's main world, the document's own).
std::optional<QVariant> runJavaScriptSync(WebView* view, const QString& script, quint32 worldId,
                                          std::chrono::milliseconds timeout);
// The answer of the page shown now, for work made of several answers of one page (an
// export): the wait also ends, with nullopt, when the view starts loading another page (an
// answer may then never come, or come from the page that is going).
std::optional<QVariant> runJavaScriptSyncOnThisPage(WebView* view, const QString& script,
                                                    std::chrono::milliseconds timeout);

}  // namespace platform
