// The History menu, folder review and the next and previous file of a folder.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/document/BookmarkAccessManager.h"
#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WindowTabGroup.h"

// Gives folders one spelling so that they can be compared as strings. cleanPath removes "..",
// doubled and trailing slashes, then canonicalFilePath resolves symbolic links. The latter is
// empty for a path that does not exist, so a deleted folder falls back to its cleaned form:
// /a/b/../c/ becomes /a/c.
QString AppController::canonicalFolderPath(const QString& path) {
    if (path.isEmpty()) return QString();
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

void AppController::updateHistoryMenu() {
    if (!platform::isMainThread()) {
        // Widgets may be used on the main thread only. The guarded pointer covers the time until
        // the queued call runs, in which the controller may be destroyed.
        QPointer<AppController> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->updateHistoryMenu();
        });
        return;
    }
    if (!m_historyMenu) return;
    auto& history = AppNavigationHistoryManager::sharedManager();
    // With several items of one action, the last one is the one updated.
    QAction* back = nullptr;
    QAction* forward = nullptr;
    for (QAction* item : m_historyMenu->actions()) {
        if (actionOf(item) == u"goBack:") back = item;
        if (actionOf(item) == u"goForward:") forward = item;
    }
    if (back) back->setEnabled(history.canGoBack());
    if (forward) forward->setEnabled(history.canGoForward());
    // By now the back and forward items are up to date, so a missing submenu costs only the list
    // of entries.
    QMenu* submenu = m_historyItemsMenuItem ? m_historyItemsMenuItem->menu() : nullptr;
    if (!submenu) return;
    for (QAction* item : submenu->actions()) {
        // The item leaves the menu at once but is deleted later, because this can run inside that
        // very item's triggered signal: openDocumentFromHistory ends by calling updateHistoryMenu.
        submenu->removeAction(item);
        item->deleteLater();
    }
    const QList<QUrl> entries = history.historyItems();
    // Runs from the end, so the last entry comes first in the menu: A, B, C is listed as C, B, A.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QUrl& url = entries.at(i);
        QString title = QFileInfo(url.path()).fileName();
        // A path that ends in a slash has no file name; the title is then the local path or, for a
        // URL that is not a file, the whole URL.
        if (title.isEmpty()) title = url.toLocalFile().isEmpty() ? url.toString() : url.toLocalFile();
        auto* item = new QAction(title, submenu);
        item->setProperty("vtAction", QStringLiteral("openDocumentFromHistory:"));
        item->setData(url);
        // The raw item pointer can be captured because the item is also the sender: when it is
        // destroyed, the connection goes too.
        connect(item, &QAction::triggered, this, [this, item] { openDocumentFromHistory(item); });
        submenu->addAction(item);
    }
}

namespace {

// Shows the entry in the front Markdown window (the one the user acts in), else in the first
// visible one, else opens it in a new one.
void showHistoryEntry(AppController& c, const QUrl& url) {
    VTShellDocuments& documents = c.documents();
    if (QObject* front = c.currentMarkdownDocument()) {
        const QList<QWidget*> windows = documents.windows(front);
        // Only the document's first window is tested for visibility. The call that opens the entry
        // stands last, so it is not made for a hidden window.
        if (!windows.isEmpty() && platform::isWindowVisible(windows.first()) &&
            documents.openMarkdownDocumentInWindow(front, url.toLocalFile()))
            return;
    }
    for (QObject* document : documents.documents()) {
        if (!documents.isMarkdownDocument(document)) continue;
        const QList<QWidget*> windows = documents.windows(document);
        if (windows.isEmpty() || !platform::isWindowVisible(windows.first())) continue;
        if (documents.openMarkdownDocumentInWindow(document, url.toLocalFile())) return;
        // Only the first visible document is tried; if it cannot take the entry, a new window
        // does, rather than one document after another.
        break;
    }
    documents.openDocument(url, true, [](const VTShellDocuments::OpenResult& result) {
        if (result.error)
            DDLogError(QStringLiteral("Error opening document from history: %1").arg(result.error.message));
    });
}

}  // namespace

// The history moves first, then the entry is shown, then the menu is rebuilt from the new
// position. An empty URL shows nothing, but the menu is still refreshed.
void AppController::goBack() {
    const QUrl url = AppNavigationHistoryManager::sharedManager().goBack();
    if (!url.isEmpty()) showHistoryEntry(*this, url);
    updateHistoryMenu();
}

void AppController::goForward() {
    const QUrl url = AppNavigationHistoryManager::sharedManager().goForward();
    if (!url.isEmpty()) showHistoryEntry(*this, url);
    updateHistoryMenu();
}

// A null item is treated like an item without a URL: nothing opens and the menu is refreshed.
void AppController::openDocumentFromHistory(QAction* item) {
    const QUrl url = item ? item->data().toUrl() : QUrl();
    if (!url.isEmpty()) showHistoryEntry(*this, url);
    updateHistoryMenu();
}

// The path must come in the form canonicalFolderPath gives, since each document's folder is
// converted that way before the comparison. The service hook is called even for an empty path.
void AppController::vt_handleReviewQueueDidChange(const QString& folderPath) {
    if (m_services.reviewQueueDidChange) m_services.reviewQueueDidChange(folderPath);
    if (folderPath.isEmpty()) return;
    for (QObject* document : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(document)) continue;
        const QUrl folder = m_documents->reviewFolderURL(document);
        if (folder.isEmpty()) continue;
        if (canonicalFolderPath(folder.toLocalFile()) == folderPath)
            m_documents->reviewQueueDidChange(document);
    }
}

void AppController::toggleFolderReviewMode() {
    vt_toggleFolderReviewModeForDocument(currentMarkdownDocument());
}

// A document that already has a review folder just switches its mode on or off. Otherwise review
// starts for the folder that holds the document's file, if the document supports it and access is
// granted.
void AppController::vt_toggleFolderReviewModeForDocument(QObject* document) {
    if (document && !m_documents->reviewFolderURL(document).isEmpty()) {
        m_documents->setReviewModeActive(document, !m_documents->isReviewModeActive(document));
        return;
    }
    if (!document || !m_documents->supportsFolderReview(document)) {
        beep();
        return;
    }
    const QString folder =
        QDir::cleanPath(QFileInfo(m_documents->fileURL(document).toLocalFile()).absolutePath());
    // Asked before review mode is enabled, so a refusal ends with a beep and no state changed.
    const QUrl granted = BookmarkAccessManager::sharedManager().URLByEnsuringAccessToDirectoryAtPath(folder, true);
    if (granted.isEmpty()) {
        beep();
        return;
    }
    const QString canonical = canonicalFolderPath(folder);
    if (m_services.setReviewModeEnabled)
        m_services.setReviewModeEnabled(canonical, true);
    else
        DDLogInfo(QStringLiteral("[AppController] The review queue is not available in this build"));
    // If a document already reviews this folder, it comes to the front instead of a second one
    // being opened. Comparing canonical paths also matches a folder reached through a link.
    for (QObject* other : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(other)) continue;
        const QUrl reviewed = m_documents->reviewFolderURL(other);
        if (!reviewed.isEmpty() && canonicalFolderPath(reviewed.toLocalFile()) == canonical) {
            vt_bringDocumentToFront(other);
            m_documents->openFirstReviewFile(other);
            return;
        }
    }
    applicationOpenFile(folder);
}

void AppController::markReviewedAndOpenNext() {
    if (QObject* document = currentMarkdownDocument())
        m_documents->markCurrentFileReviewedAndAdvance(document);
}

void AppController::markUnreviewed() {
    if (QObject* document = currentMarkdownDocument()) m_documents->markCurrentFileUnreviewed(document);
}

void AppController::toggleReviewSidebar() {
    auto& d = defaults();
    const QString key = QStringLiteral("reviewQueueSidebarHidden");
    // The setting says "hidden", so true means no sidebar. It is stored once, before the documents
    // are told to update, and so applies to all of them alike.
    d.setBool(!d.boolForKey(key), key);
    for (QObject* document : m_documents->documents())
        if (m_documents->isMarkdownDocument(document))
            m_documents->updateReviewSidebarVisibility(document);
}

void AppController::vt_openSiblingFileWithOffset(qint64 offset) {
    QObject* document = currentMarkdownDocument();
    if (!document || !m_documents->supportsSiblingFileNavigation(document)) {
        beep();
        return;
    }
    const QUrl sibling =
        AppNavigationHistoryManager::siblingDocumentURLForURL(m_documents->fileURL(document), offset);
    if (sibling.isEmpty()) {
        beep();
        return;
    }
    const QUrl normalized = m_documents->normalizedDocumentOpenURL(sibling);
    QObject* open = m_documents->documentForURL(normalized);
    // A sibling that is open elsewhere is brought forward, so the file does not end up in two
    // windows. Otherwise it replaces the current document's content, and opens separately if that
    // fails.
    if (open && open != document) {
        vt_bringDocumentToFront(open);
        return;
    }
    if (!m_documents->openMarkdownDocumentInWindow(document, normalized.toLocalFile()))
        applicationOpenFile(normalized.toLocalFile());
}

void AppController::saveHTML(QAction* sender) {
    QObject* document = currentMarkdownDocument();
    if (!document) {
        beep();
        return;
    }
    m_documents->performDocumentAction(document, QStringLiteral("saveHTML:"), sender);
}
