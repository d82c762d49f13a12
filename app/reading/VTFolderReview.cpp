/*
 * Steps a document through the files of its watched folder, counting a file as reviewed by
 * comparing the hash of its contents with the one stored when it was marked. The mode and the
 * stored hashes live in a shared store under the folder, while the object attached to a document
 * keeps the last queue built, the sidebar and the widget it observes. reviewQueue builds a fresh
 * queue from the folder, and reviewQueueDidChange passes it on to the window title, the pinned
 * preview and the sidebar. Clicks in the sidebar come back through the reviewSidebar methods,
 * which open files or change the store.
 */
#include "app/document/VTDocumentStatus.h"
#include "app/reading/VTFolderReview.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>

#include "app/document/DocumentStateManager.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTSiblingFileList.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/reading/VTReadingTools.h"
#include "app/preview/VTAppShell.h"
#include "platform/core/UserDefaults.h"

namespace {

using vtlocalized::special;

// Starts from the canonical path so that the result can be compared with another canonical path,
// as currentReviewFileURL does. "/notes/a.md" gives "/notes"; a URL without a canonical path gives
// an empty string.
QString parentOf(const QUrl& url) {
    const QString path = review_canonical_path(url);
    return path.isEmpty() ? QString() : QFileInfo(path).path();
}

}  // namespace

// Keeps one review object per document by storing it as a direct child and finding it by type. The
// document is its parent and deletes it, so callers must not. With create false, the result is
// null when there is none yet.
VTFolderReview* VTFolderReview::forDocument(MarkdownDocument* document, bool create) {
    if (!document) return nullptr;
    if (auto* review = document->findChild<VTFolderReview*>(QString(), Qt::FindDirectChildrenOnly)) return review;
    return create ? new VTFolderReview(document) : nullptr;
}

VTFolderReview::VTFolderReview(MarkdownDocument* document) : QObject(document), m_document(document) {}

VTFolderReview::~VTFolderReview() {
    if (m_observedTabView) m_observedTabView->removeEventFilter(this);
    // The sidebar is made on first use and may never have existed; deleting null does nothing.
    delete m_sidebar;
}

void VTFolderReview::beep() const {
    // The hook is optional, so with none set a refused action is silent.
    if (VTReadingTools::prompts().beep) VTReadingTools::prompts().beep();
}

// An empty URL means there is no folder to review, and callers test for it. The path is cleaned
// and then given its final slash, so "/notes/x/../b" and "/notes/b/" both become "/notes/b/" and
// reach the store as the same folder.
QUrl VTFolderReview::reviewFolderURLForDocument(const MarkdownDocument* document) {
    if (!document || !(document->isFolder() || document->origDocIsFolder())) return QUrl();
    const QString root = VTFolderWatchDisplay::of(*document).folderWatchRootPath();
    return root.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir::cleanPath(root) + u'/');
}

// The mode belongs to the folder, not to the document: two documents showing the same folder are
// in review mode together.
bool VTFolderReview::isReviewModeActiveForDocument(const MarkdownDocument* document) {
    const QUrl folder = reviewFolderURLForDocument(document);
    return !folder.isEmpty() && VTReviewQueueStore::sharedStore().isReviewModeEnabledForFolderURL(folder);
}

void VTFolderReview::toggleFolderReviewFromContextMenu(MarkdownDocument& document) {
    if (VTAppShell* controller = VTAppShell::shared()) controller->vt_toggleFolderReviewModeForDocument(&document);
}

QUrl VTFolderReview::reviewFolderURL() const {
    return reviewFolderURLForDocument(m_document);
}

bool VTFolderReview::isReviewModeActive() const {
    return isReviewModeActiveForDocument(m_document);
}

void VTFolderReview::setReviewModeActive(bool active) {
    const QUrl folder = reviewFolderURL();
    if (folder.isEmpty()) return;
    VTReviewQueueStore::sharedStore().setReviewModeEnabled(active, folder);
    // Switching on goes straight to a file; switching off clears the pinned path, so the folder
    // preview is no longer held on the file last reviewed.
    if (active)
        openFirstReviewFile();
    else if (m_document)
        VTFolderWatchDisplay::of(*m_document).setFolderWatchPinnedPreviewPath(QString());
}

// Lists the folder and asks for the hash of every reviewable file on each call, so the cost grows
// with the folder. Null means that the mode is off.
std::shared_ptr<const VTReviewQueue> VTFolderReview::reviewQueue() {
    if (!isReviewModeActive()) {
        // Without this, cachedReviewQueue would go on handing out the queue from before the mode
        // was switched off.
        m_queue.reset();
        return nullptr;
    }
    const QUrl folder = reviewFolderURL();
    const QList<QUrl> items = VTSiblingFileList::reviewableURLsInDirectoryAtURL(folder);
    QHash<QString, QString> current;
    for (const QUrl& item : items) {
        const QString hash = VTReviewQueueStore::contentHashForFileURL(item);
        // Keyed by bare file name, "/notes/a.md" becoming "a.md", which holds as long as names are
        // unique in the listing. A file without a hash stays in items but gets no entry here.
        if (!hash.isEmpty()) current.insert(QFileInfo(item.toLocalFile()).fileName(), hash);
    }
    // A new immutable queue replaces the old one instead of changing it, so whoever still holds
    // the earlier pointer keeps a consistent list.
    m_queue = std::make_shared<const VTReviewQueue>(items, VTReviewQueueStore::sharedStore().reviewedHashesForFolderURL(folder),
                                                    current);
    return m_queue;
}

// May be out of date, since a queue already built is returned without looking at the folder or the
// mode again.
std::shared_ptr<const VTReviewQueue> VTFolderReview::cachedReviewQueue() {
    return m_queue ? m_queue : reviewQueue();
}

QUrl VTFolderReview::currentReviewFileURL() const {
    const QUrl folder = reviewFolderURL();
    if (folder.isEmpty() || !m_document) return QUrl();
    QUrl url = !m_document->fileURL().isEmpty() ? m_document->fileURL() : m_document->baseURL();
    if (!url.isLocalFile()) return QUrl();
    const QUrl parent = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).path());
    // A file inside a review package stands for the whole package: if "/notes/x" is one,
    // "/notes/x/text.md" is reviewed as "/notes/x".
    if (VTSiblingFileList::isReviewPackageURL(parent)) url = parent;
    // Only direct children of the folder count. With the folder "/notes", the file
    // "/notes/sub/b.md" gives an empty URL.
    return parentOf(url) == review_canonical_path(folder) ? url : QUrl();
}

// Tells whether review can be offered here, not whether it is on; a document that is not showing a
// folder may qualify too.
bool VTFolderReview::supportsFolderReview() const {
    if (!reviewFolderURL().isEmpty()) return true;
    if (!m_document) return false;
    if (auto* nav = VTPreviewNavigation::forDocument(m_document); nav && nav->vt_supportsSiblingFileNavigation())
        return true;
    const QUrl url = m_document->fileURL();
    // The remaining case is a package that is a directory on disk but was opened as a document,
    // not as a folder.
    return url.isLocalFile() && VTSiblingFileList::isReviewPackageURL(url) && QFileInfo(url.toLocalFile()).isDir() &&
           !m_document->isFolder();
}

bool VTFolderReview::openFirstReviewFile() {
    const std::shared_ptr<const VTReviewQueue> queue = reviewQueue();
    // An empty queue has to leave here, because first() below needs at least one file.
    if (!queue || queue->totalCount() == 0) return false;
    QUrl first = queue->firstUnreviewedURL();
    // With everything reviewed there is no unreviewed file, so the round starts again at the first
    // one.
    if (first.isEmpty()) first = queue->fileURLs().first();
    openReviewFileURL(first);
    return true;
}

void VTFolderReview::openReviewFileURL(const QUrl& item) {
    const QUrl current = currentReviewFileURL();
    // The file is already on show, so it is not opened again; only the title, pin and sidebar are
    // refreshed.
    if (!current.isEmpty() && review_canonical_path(current) == review_canonical_path(item)) {
        reviewQueueDidChange();
        return;
    }
    auto* nav = m_document ? VTPreviewNavigation::forDocument(m_document) : nullptr;
    if (!nav) {
        // No window to show it in: keep the pin so the folder preview follows it.
        if (m_document) {
            const QUrl preview = VTSiblingFileList::previewURLForReviewItemAtURL(item);
            // A package is pinned by the file that previews it; an item without a separate preview
            // is pinned itself.
            VTFolderWatchDisplay::of(*m_document).setFolderWatchPinnedPreviewPath(QDir::cleanPath((preview.isEmpty() ? item : preview).toLocalFile()));
        }
        reviewQueueDidChange();
        return;
    }
    nav->openMarkdownDocument(item.toLocalFile(), false);
}

void VTFolderReview::markCurrentFileReviewedAndAdvance() {
    const QUrl current = currentReviewFileURL();
    const QString hash = current.isEmpty() ? QString() : VTReviewQueueStore::contentHashForFileURL(current);
    // A file without a hash cannot be marked, as there would be nothing to compare its later
    // contents with.
    if (!isReviewModeActive() || current.isEmpty() || hash.isEmpty()) {
        beep();
        return;
    }
    // Guards against this object being destroyed while the store handles the mark; members may be
    // touched again only after the test below.
    QPointer<VTFolderReview> self(this);
    VTReviewQueueStore::sharedStore().markFileURLReviewed(current, hash);
    if (!self) return;
    // Built again after the mark, so that the search for the next file already sees the current
    // one as reviewed.
    const std::shared_ptr<const VTReviewQueue> queue = reviewQueue();
    if (!queue) return;
    const QUrl next = queue->nextUnreviewedURLAfterURL(current);
    if (!next.isEmpty()) {
        openReviewFileURL(next);
    } else if (queue->totalCount() > 0 && m_document) {
        // The number goes in before the text is quoted for the script: a queue of 12 files gives
        // "All 12 files reviewed".
        const QString text = special("All %lu files reviewed").replace(QLatin1String("%lu"), QString::number(queue->totalCount()));
        const QString script = QStringLiteral("Vantry.message.statusBar(%1, 3000, 'review-queue')")
                                   .arg(VTNSString::jsonStringLiteral(text));
        // A script runner, when one is set, takes the place of the document's own runJavascript.
        if (VTReadingTools::scriptRunner())
            VTReadingTools::scriptRunner()(*m_document, script, false, {});
        else
            m_document->runJavascript(script);
    }
}

void VTFolderReview::markCurrentFileUnreviewed() {
    const QUrl current = currentReviewFileURL();
    // Unlike marking, this needs no hash, so a file whose contents give none can still be
    // unmarked.
    if (!isReviewModeActive() || current.isEmpty()) {
        beep();
        return;
    }
    VTReviewQueueStore::sharedStore().unmarkFileURL(current);
}

QString VTFolderReview::reviewTitleSuffix() const {
    // Uses the queue already built, since a title refresh should not hash the folder. The mode is
    // checked as well because m_queue may remain from before it was switched off.
    if (!m_queue || !isReviewModeActive()) return QString();
    return QStringLiteral(" \u2014 ") + m_queue->progressString();
}

void VTFolderReview::reviewQueueDidChange() {
    // Must come before refreshWindowTitle, whose suffix is read from the queue stored here.
    const std::shared_ptr<const VTReviewQueue> queue = reviewQueue();
    const QUrl current = currentReviewFileURL();
    if (queue && m_document) {
        // An existing pin is left alone; the current file is pinned only when nothing else is.
        if (VTFolderWatchDisplay::of(*m_document).folderWatchPinnedPreviewPath().isEmpty() && !current.isEmpty()) {
            const QUrl preview = VTSiblingFileList::previewURLForReviewItemAtURL(current);
            VTFolderWatchDisplay::of(*m_document).setFolderWatchPinnedPreviewPath(QDir::cleanPath((preview.isEmpty() ? current : preview).toLocalFile()));
        }
        m_document->refreshWindowTitle();
        updateReviewSidebarVisibility();
        // Creates the sidebar even if the preference keeps it hidden, so it already holds the
        // current queue when it is shown.
        reviewSidebar()->updateWithQueue(queue, current);
        return;
    }
    if (m_document) m_document->refreshWindowTitle();
    updateReviewSidebarVisibility();
}

VTReviewQueueSidebarController* VTFolderReview::reviewSidebar() {
    if (!m_sidebar) m_sidebar = new VTReviewQueueSidebarController(this);
    return m_sidebar;
}

QWidget* VTFolderReview::tabView() const {
    VTPreviewWindow* window = m_document ? VTPreviewWindow::forDocument(m_document) : nullptr;
    return window ? window->centralWidget() : nullptr;
}

bool VTFolderReview::sidebarShown() const {
    // Having a parent is what counts as shown, because hiding detaches the view. A sidebar in a
    // minimized window therefore still counts.
    return m_sidebar && m_sidebar->view() && m_sidebar->view()->parentWidget();
}

void VTFolderReview::updateReviewSidebarVisibility() {
    QWidget* tab = tabView();
    QWidget* window = tab ? tab->window() : nullptr;
    if (!tab || !window) return;
    const bool wanted =
        isReviewModeActive() &&
        !platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("reviewQueueSidebarHidden"));
    // Avoids building a sidebar merely to keep it hidden.
    if (!wanted && !m_sidebar) return;
    const bool shown = sidebarShown();
    // The margin may change only when the state does. Adding the width on every call would push
    // the preview further right each time.
    if (shown == wanted) {
        if (shown) layoutReviewSidebar();
        return;
    }
    QWidget* view = reviewSidebar()->view();
    const int width = VTReviewQueueSidebarController::kWidth;
    QMargins margins = tab->contentsMargins();
    if (!wanted) {
        tab->removeEventFilter(this);
        m_observedTabView = nullptr;
        view->hide();
        view->setParent(nullptr);
        // Gives back what showing took: a left margin of 8 became 228 and returns to 8. The floor
        // of 0 covers a margin that was reset in the meantime.
        margins.setLeft(qMax(0, margins.left() - width));
        tab->setContentsMargins(margins);
        return;
    }
    // The preview keeps its place in the window and gives its left 220 points to the sidebar.
    margins.setLeft(margins.left() + width);
    tab->setContentsMargins(margins);
    // The view becomes a sibling of the tab widget, so both use the same coordinates. Qt hides a
    // widget when its parent changes, hence show(), and raise() puts it above its siblings.
    view->setParent(tab->parentWidget());
    view->show();
    view->raise();
    tab->installEventFilter(this);
    m_observedTabView = tab;
    layoutReviewSidebar();
}

void VTFolderReview::layoutReviewSidebar() {
    QWidget* tab = tabView();
    if (!tab || !m_sidebar || !sidebarShown()) return;
    // The geometry is relative to the shared parent and can be used as it is: a tab at (0, 30)
    // with height 700 puts the sidebar at (0, 30), 220 wide and 700 high.
    const QRect frame = tab->geometry();
    m_sidebar->view()->setGeometry(frame.x(), frame.y(), VTReviewQueueSidebarController::kWidth, frame.height());
    // No title bar lies over the content on this desktop.
    m_sidebar->setTopInset(0);
}

bool VTFolderReview::eventFilter(QObject* watched, QEvent* event) {
    // The sidebar is not in a layout with the tab widget, so it has to follow each move and resize
    // by hand. A document being torn down is left alone.
    if (watched == m_observedTabView &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move) && m_document &&
        !m_document->flags().isDeallocating())
        layoutReviewSidebar();
    // The event is only observed; returning true would keep it from the tab widget.
    return false;
}

void VTFolderReview::reviewSidebarDidSelectFileURL(const QUrl& item) {
    openReviewFileURL(item);
}

void VTFolderReview::reviewSidebarSetFileURLReviewed(const QUrl& item, bool reviewed) {
    if (!reviewed) {
        VTReviewQueueStore::sharedStore().unmarkFileURL(item);
        return;
    }
    const QString hash = VTReviewQueueStore::contentHashForFileURL(item);
    if (hash.isEmpty()) {
        beep();
        return;
    }
    VTReviewQueueStore::sharedStore().markFileURLReviewed(item, hash);
}

void VTFolderReview::reviewSidebarSetAllFileURLsReviewed(const QList<QUrl>& items, bool reviewed) {
    if (items.isEmpty()) return;
    if (!reviewed) {
        VTReviewQueueStore::sharedStore().unmarkFileURLs(items);
        return;
    }
    // May be null, in which case the question is asked without a window.
    VTPreviewWindow* window = m_document ? VTPreviewWindow::forDocument(m_document) : nullptr;
    const QString message = special("Mark all %lu files as reviewed?").replace(QLatin1String("%lu"), QString::number(items.size()));
    const int choice = VTReadingTools::prompts().runAlert(
        window, message,
        special("Each file is set as reviewed with its contents as they are now; a file changed later shows as changed."),
        {special("Mark All"), special("Cancel")});
    // The choice is the index of the button, 0 being "Mark All"; any other value changes nothing.
    if (choice != 0) return;
    // Hashes are taken after the answer, so they match the contents at that moment. Files without
    // one are skipped: of 12 confirmed files with one unreadable, 11 are marked, in a single call
    // to the store.
    QHash<QString, QString> hashes;
    QList<QUrl> hashed;
    for (const QUrl& item : items) {
        const QString hash = VTReviewQueueStore::contentHashForFileURL(item);
        if (hash.isEmpty()) continue;
        hashes.insert(QFileInfo(item.toLocalFile()).fileName(), hash);
        hashed << item;
    }
    VTReviewQueueStore::sharedStore().markFileURLsReviewed(hashed, hashes);
}

void VTFolderReview::reviewSidebarOpenFileURLInNewWindow(const QUrl& item) {
    if (!m_document) return;
    const QUrl current = currentReviewFileURL();
    // The file is already this document's, so a second window on it is the alternate view, if one
    // can be opened.
    if (!current.isEmpty() && review_canonical_path(current) == review_canonical_path(item)) {
        if (VTDocumentViews::of(*m_document).canOpenAlternateView())
            VTDocumentViews::of(*m_document).openAlternateView();
        else
            beep();
        return;
    }
    if (auto* nav = VTPreviewNavigation::forDocument(m_document)) nav->openMarkdownDocument(item.toLocalFile(), true);
}

// The handler captures nothing and looks the documents up when a write fails, so it does not
// depend on any review object staying alive.
void VTFolderReview::installStoreFailureReporting() {
    // Installed at every call (it is cheap), so that these stay in force whatever came since.
    VTReviewQueueStore::sharedStore().setWriteFailureHandler([](const QString& folderPath, const QString& message) {
        for (MarkdownDocument* document : VTDocumentController::shared().documents()) {
            VTFolderReview* review = forDocument(document, false);
            // Every document reviewing the folder is told, as they share its state. The paths
            // match only if the store reports the folder in canonical form.
            if (!review || review_canonical_path(review->reviewFolderURL()) != folderPath) continue;
            document->updateStatusMessage(QStringLiteral("Review state could not be saved"), message);
            VTDocumentStatus::of(*document).colorStatusMessage(QStringLiteral("FF0000"));
        }
    });
}
