#pragma once
// Helpers for the preview window's page tests.
#include <QPointer>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEngineView>
#include <chrono>

#include "app/document/JSStringEscaping.h"
#include "app/preview/VTPreviewWindow.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

namespace previewtest {

// Runs page script in the window's page and waits for its result.
inline QVariant evaluate(VTPreviewWindow& window, const QString& script) {
    using namespace std::chrono_literals;
    return platform::runJavaScriptSync(window.webView(), script, 60s).value_or(QVariant());
}

// Clicks the element as the user does: brought to the middle of the view, the mouse at its
// centre. False when the page holds no such element.
inline bool clickElement(VTPreviewWindow& window, const QString& selector) {
    const QVariantMap at =
        evaluate(window, QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return null;"
                                        "e.scrollIntoView({block:'center'});var b=e.getBoundingClientRect();"
                                        "return {x:b.left+b.width/2,y:b.top+b.height/2};})()")
                             .arg(VTNSString::jsonStringLiteral(selector)))
            .toMap();
    if (at.isEmpty()) return false;
    QWidget* input = window.webView()->findChild<QWebEngineView*>()->focusProxy();
    const double zoom = window.webView()->zoomFactor();
    QTest::mouseClick(input, Qt::LeftButton, {},
                      QPoint(int(at.value("x").toDouble() * zoom), int(at.value("y").toDouble() * zoom)));
    return true;
}

// Closes the window and waits until it is gone, so the next case starts without it.
inline void closeWindow(VTPreviewWindow* window) {
    using namespace std::chrono_literals;
    QPointer<VTPreviewWindow> closing(window);
    window->close();
    testsupport::waitUntil([&] { return closing.isNull(); }, 10s);
}

}  // namespace previewtest
