#pragma once
// Helpers for the preview window's page tests.
#include <QPointer>
#include <QString>
#include <QVariant>
#include <chrono>

#include "app/preview/VTPreviewWindow.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

namespace previewtest {

// Runs page script in the window's page and waits for its result.
inline QVariant evaluate(VTPreviewWindow& window, const QString& script) {
    using namespace std::chrono_literals;
    return platform::runJavaScriptSync(window.webView(), script, 60s).value_or(QVariant());
}

// Closes the window and waits until it is gone, so the next case starts without it.
inline void closeWindow(VTPreviewWindow* window) {
    using namespace std::chrono_literals;
    QPointer<VTPreviewWindow> closing(window);
    window->close();
    testsupport::waitUntil([&] { return closing.isNull(); }, 10s);
}

}  // namespace previewtest
