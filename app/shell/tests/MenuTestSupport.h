#pragma once
// Documents for the menu tests: the recording documents of the shell tests, which also record
// every action sent to a document and answer the menu questions from per-document flags.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "tests/support/TimeBounds.h"

namespace shelltest {

class MenuDocuments : public RecordingDocuments {
  public:
    struct Sent {
        QObject* document;
        QString action;
    };
    std::vector<Sent> sent;
    std::vector<std::pair<QObject*, QString>> shownInWindow;
    QObject* current = nullptr;

    // Per-document answers, from the window's properties.
    static bool flag(const QObject* d, const char* name) { return d && d->property(name).toBool(); }

    void performDocumentAction(QObject* document, const QString& action, QAction*) override {
        sent.push_back({document, action});
    }
    bool validateDocumentMenuItem(QObject* document, QAction* item) override {
        if (item->isCheckable()) item->setChecked(flag(document, "vtChecked"));
        return true;
    }
    bool isHTML(const QObject* d) const override { return flag(d, "vtHTML"); }
    bool isTransient(const QObject* d) const override { return flag(d, "vtTransient"); }
    bool isImported(const QObject* d) const override { return flag(d, "vtImported"); }
    QString text(const QObject* d) const override { return d ? d->property("vtText").toString() : QString(); }
    QString restoreHeldBlocks(QObject*, const QString& text) override { return text + "+restored"; }
    QObject* currentDocument() const override { return current; }
    bool openMarkdownDocumentInWindow(QObject* document, const QString& path) override {
        shownInWindow.push_back({document, path});
        return true;
    }
    bool isReviewModeActive(const QObject* d) const override { return flag(d, "vtReview"); }
    void setReviewModeActive(QObject* d, bool on) override { d->setProperty("vtReview", on); }
    QUrl reviewFolderURL(const QObject* d) const override {
        return QUrl::fromLocalFile(d ? d->property("vtReviewFolder").toString() : QString());
    }
    QUrl currentReviewFileURL(const QObject* d) const override {
        return flag(d, "vtReview") ? fileURL(d) : QUrl();
    }
    std::vector<QObject*> reviewChanged;
    void reviewQueueDidChange(QObject* d) override { reviewChanged.push_back(d); }

    // Opens the file as a shown window at once; the window is the document.
    QWidget* show(const QString& path) {
        answerAtOnce = true;
        QWidget* made = nullptr;
        openDocument(QUrl::fromLocalFile(path), true, [&made](const OpenResult& r) {
            made = qobject_cast<QWidget*>(r.document);
        });
        return made;
    }
    QStringList actionsSentTo(QObject* d) const {
        QStringList list;
        for (const Sent& s : sent)
            if (s.document == d) list << s.action;
        return list;
    }
};

// Waits (bounded, far beyond what the work takes on a loaded machine) until the condition
// holds, turning the event loop.
template <typename F>
bool waitUntil(F condition, qint64 ms = testsupport::kEndsWithinMillis) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Makes the window the active one.
inline bool activate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return waitUntil([window] { return QApplication::activeWindow() == window->window(); });
}

class MenuTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        menuDocuments = std::make_shared<MenuDocuments>();
        documents = menuDocuments;
        platform::setTestClockEnabled(false);
        AppNavigationHistoryManager::sharedManager().clearHistory();
    }
    QAction* item(const QString& action) {
        QAction* found = controller->mainMenuItemWithAction(action);
        EXPECT_NE(found, nullptr) << action.toStdString();
        return found;
    }
    std::shared_ptr<MenuDocuments> menuDocuments;
};

}  // namespace shelltest
