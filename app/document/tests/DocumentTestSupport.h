#pragma once
// What the live-document tests share: a log that can be read back, neighbours that count what
// the document asks of them (renders above all), a window with a real headless web view, and a
// prompter that answers alerts from a script.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/pipeline/VTRenderCompletion.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentServices.h"
#include "platform/core/Log.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace doctest {

using namespace std::chrono_literals;

// Collects every log line written while it lives.
class LogCapture {
  public:
    LogCapture() : m_formatter(std::make_shared<Collector>()) {
        platform::log::setConsoleEnabled(false);
        platform::log::setFormatter(m_formatter);
        platform::log::configure(true, platform::log::Level::Debug);
    }
    ~LogCapture() {
        platform::log::configure(false, platform::log::Level::Info);
        platform::log::setFormatter(nullptr);
    }
    bool contains(const QString& text) const { return count(text) > 0; }
    int count(const QString& text) const {
        QMutexLocker lock(&m_formatter->mutex);
        int n = 0;
        for (const QString& line : m_formatter->lines)
            if (line.contains(text)) ++n;
        return n;
    }
    QStringList lines() const {
        QMutexLocker lock(&m_formatter->mutex);
        return m_formatter->lines;
    }
    void clear() {
        QMutexLocker lock(&m_formatter->mutex);
        m_formatter->lines.clear();
    }

  private:
    struct Collector : platform::log::Formatter {
        QMutex mutex;
        QStringList lines;
        QString formatLogMessage(const platform::log::Message& m) override {
            QMutexLocker lock(&mutex);
            lines.append(m.text);
            return m.text + QLatin1Char('\n');
        }
    };
    std::shared_ptr<Collector> m_formatter;
};

// Counts renders (the render entry) and, when asked to hold them, keeps each one running
// until finishRender(); records what else the document asks.
class CountingServices : public VTDocumentServices {
  public:
    int renders = 0;
    bool holdRenders = false;
    bool active = false;
    QList<qint64> renderTimesMs;  // since `clock` started
    QElapsedTimer clock;
    QStringList calls;
    std::function<std::optional<QString>(const QUrl&)> reader;
    QSet<QString> suppressedPaths;  // the program's own task-checkbox writes

    CountingServices() { clock.start(); }

    void startRender(MarkdownDocument& document) override {
        ++renders;
        renderTimesMs << clock.elapsed();
        if (holdRenders) {
            active = true;
            return;
        }
        finishRender(document);
    }
    bool isProcessorOperationActive(const MarkdownDocument&) const override { return active; }
    void finishRender(MarkdownDocument& document) {
        active = false;
        // A page with an image is never taken for a blank preview.
        if (document.renderTexts().html().isEmpty())
            document.renderTexts().setHtml(QStringLiteral("<p><img src=\"r.png\"></p>"));
        VTRenderCompletion::of(document).vtProcessorOperationDidFinish(true);
    }
    // The page stays as the test showed it.
    void updatePreviewWindow(MarkdownDocument&) override { ++previewUpdates; }
    int previewUpdates = 0;
    std::optional<QString> tryOpenFileAtURL(MarkdownDocument& document, const QUrl& url) override {
        if (reader) return reader(url);
        return VTDocumentServices::tryOpenFileAtURL(document, url);
    }
    bool taskCheckboxWatchIsSuppressedForPath(const MarkdownDocument&,
                                              const QString& path) const override {
        return suppressedPaths.contains(path);
    }
    void reloadPrimaryCSSInPreviewFromDisk(MarkdownDocument&) override { calls << "reloadCSS"; }
    void updateHighContrastOnChange(MarkdownDocument&) override { calls << "highContrast"; }
    void statisticsSettingChanged(MarkdownDocument&, const QString& key, const QVariant&) override {
        calls << "stats:" + key;
    }
    void preferenceUpdateHandler(MarkdownDocument&) override { calls << "preferences"; }
    void performWindowCommand(MarkdownDocument&, const QString& command, const QVariant&) override {
        calls << "window:" + command;
    }
    QString defaultApplicationNameForFile(const QString&) override { return "Viewer"; }
    bool openFileWithDefaultApplication(const QString& path) override {
        calls << "open:" + path;
        return true;
    }
    bool openURL(const QUrl& url) override {
        calls << "openURL:" + url.toString();
        return true;
    }
    bool revealInFileManager(const QString& path) override {
        calls << "reveal:" + path;
        return true;
    }
};

// The page a real document makes of the file (empty when it cannot be read), rendered as the
// preview renders it; the document is gone when this returns.
inline QString renderedPage(const QString& path) {
    auto* doc = new MarkdownDocument();
    QString html;
    if (doc->readFromURL(QUrl::fromLocalFile(path))) {
        doc->loadFromBaseURL();
        testsupport::waitUntil(
            [&] { return !doc->isProcessorOperationActive() && !doc->renderTexts().html().isEmpty(); },
            testsupport::kEndsWithin);
        html = doc->renderTexts().html();
    }
    doc->close();
    QPointer<MarkdownDocument> watched(doc);
    doc->deleteLater();
    testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        testsupport::kEndsWithin);
    return html;
}

// Installs counting neighbours for the test's lifetime.
inline std::shared_ptr<CountingServices> installCountingServices() {
    auto services = std::make_shared<CountingServices>();
    MarkdownDocument::setServices(services);
    return services;
}

// A window with a real headless web view.
class TestWindow : public VTDocumentWindow {
  public:
    QWidget widget;
    platform::WebView* view = new platform::WebView(&widget);
    QStringList titles;
    QStringList messages;
    QStringList colors;
    QList<bool> exportStates;
    int htmlHidden = 0;

    TestWindow() { widget.resize(800, 600); }
    platform::WebView* previewWebView() override { return view; }
    QWidget* windowWidget() override { return &widget; }
    void setDocumentTitle(const QString& title) override { titles << title; }
    void showStatusMessage(const QString& message, const QString& verbose) override {
        messages << message + "|" + verbose;
    }
    void colorStatusMessage(const QString& color) override { colors << color; }
    void setExportEnabled(bool enabled) override { exportStates << enabled; }
    void hideHTMLInterfaceElements() override { ++htmlHidden; }

    QVariant evaluate(const QString& script) {
        return platform::runJavaScriptSync(view, script, 60s).value_or(QVariant());
    }
    // Loads a page and waits for it.
    bool show(const QString& html, const QUrl& base) {
        bool loaded = false;
        auto c = QObject::connect(view, &platform::WebView::loadFinished,
                                  [&loaded](bool) { loaded = true; });
        view->loadHtml(html, base);
        const bool ok = testsupport::waitUntil([&] { return loaded; }, 60s);
        QObject::disconnect(c);
        return ok;
    }
};

// Answers alerts and panels from a queue; records what it was asked.
class ScriptedPrompter : public VTAccessPrompter {
  public:
    QList<int> answers;        // button indexes (0 = first)
    QList<bool> suppressions;  // the check box, per answer
    QList<VTAlertRequest> alerts;
    QList<VTOpenPanelRequest> panels;
    VTOpenPanelResult panelResult;

    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override {
        panels << request;
        return panelResult;
    }
    int runAlert(const VTAlertRequest& request, QWidget* anchor) override {
        return runAlertWithSuppression(request, anchor, nullptr);
    }
    int runAlertWithSuppression(const VTAlertRequest& request, QWidget*,
                                bool* suppressed) override {
        alerts << request;
        const int answer = answers.isEmpty() ? 0 : answers.takeFirst();
        const bool box = suppressions.isEmpty() ? false : suppressions.takeFirst();
        if (suppressed) *suppressed = box;
        return kAlertFirstButtonReturn + answer;
    }
};

inline std::shared_ptr<ScriptedPrompter> installScriptedPrompter() {
    auto prompter = std::make_shared<ScriptedPrompter>();
    VTSetSharedAccessPrompter(prompter);
    return prompter;
}

}  // namespace doctest
