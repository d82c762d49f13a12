#pragma once
// Helpers for the preview window's page tests.
#include <QString>
#include <QVariant>
#include <chrono>

#include "app/preview/VTPreviewWindow.h"
#include "platform/ui/WebViewSync.h"

namespace previewtest {

// Runs page script in the window's page and waits for its result.
inline QVariant evaluate(VTPreviewWindow& window, const QString& script) {
    using namespace std::chrono_literals;
    return platform::runJavaScriptSync(window.webView(), script, 60s).value_or(QVariant());
}

}  // namespace previewtest
