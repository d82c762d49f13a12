/*
 * Supplies the fixture and recorders for tests of previews. PreviewTest puts a PreviewDocuments in
 * place of the documents set up by ShellTest, and the calls that reach it are stored in vectors
 * for the test to inspect. LogCapture does the same for log lines by acting as the log's
 * formatter.
 */
#pragma once
// The previews' tests: recording documents that also note actions, base URLs and files shown
// in a window, and helpers for the transient folder and the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>

#include <memory>
#include <mutex>

#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/Log.h"

namespace shelltest {

class PreviewDocuments : public RecordingDocuments {
  public:
    std::vector<std::pair<QObject*, QString>> actions;
    std::vector<std::pair<QObject*, QUrl>> bases;
    std::vector<std::pair<QObject*, QString>> shownInWindow;
    QList<QObject*> scrivener;

    void performDocumentAction(QObject* document, const QString& action, QAction*) override {
        actions.push_back({document, action});
    }
    void updateBaseURL(QObject* document, const QUrl& url) override { bases.push_back({document, url}); }
    bool isScrivenerDocument(const QObject* document) const override {
        // The cast only lets the const pointer be compared with the list's entries; the document
        // is not changed.
        return scrivener.contains(const_cast<QObject*>(document));
    }
    bool openMarkdownDocumentInWindow(QObject* document, const QString& path) override {
        shownInWindow.push_back({document, path});
        // Reports success without opening anything, so the caller carries on as if the window had
        // shown the file.
        return true;
    }
};

// The log lines written while it lives (every level).
class LogCapture : public platform::log::Formatter {
  public:
    static std::shared_ptr<LogCapture> install() {
        auto capture = std::make_shared<LogCapture>();
        platform::log::setLogFolder(QString());
        platform::log::setConsoleEnabled(true);  // a sink must be there for lines to be formatted
        platform::log::setFormatter(capture);
        platform::log::configure(true, platform::log::Level::Verbose);
        return capture;
    }
    QString formatLogMessage(const platform::log::Message& message) override {
        // Formatting and contains() share m_lines, so both hold the lock while they touch it.
        std::lock_guard lock(m_mutex);
        m_lines << message.text;
        return message.text;
    }
    bool contains(const QString& text) {
        std::lock_guard lock(m_mutex);
        for (const QString& l : m_lines)
            if (l.contains(text)) return true;
        return false;
    }

  private:
    std::mutex m_mutex;
    QStringList m_lines;
};

class PreviewTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        previews = std::make_shared<PreviewDocuments>();
        // Both pointers refer to one object: the base fixture works through documents, and tests
        // read the recorded calls through previews.
        documents = previews;
    }
    void TearDown() override {
        // Released before the base teardown so that this reference does not keep the documents
        // alive beyond it.
        previews.reset();
        ShellTest::TearDown();
    }
    static QString watchers() { return AppController::transientFolderPath(); }
    static QStringList transientFiles() {
        // Sorted by name, so that expected lists do not depend on the order of the file system.
        return QDir(watchers()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The clipboard takes ownership of the data, so it must be allocated with new and not deleted
    // by the test.
    static void setClipboard(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }
    static void setClipboardText(const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        setClipboard(data);
    }
    std::shared_ptr<PreviewDocuments> previews;
};

}  // namespace shelltest
