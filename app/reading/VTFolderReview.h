#pragma once
// Folder review mode of a folder-watch document: which folder it reviews, the latest queue,
// opening the first item still to review, marking and advancing, the title suffix and the
// sidebar along the window's left edge (it narrows the preview by its 220 points).
//
// One VTFolderReview lives as a child of each MarkdownDocument that asked for it. Review
// mode itself is stored per folder in the shared review store, so every document reviewing
// the same folder sees it; the store's change notification reaches them through the shell.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "app/reading/VTReviewQueueSidebar.h"

class MarkdownDocument;

class VTFolderReview : public QObject, public VTReviewQueueSidebarDelegate {
    Q_OBJECT
  public:
    static VTFolderReview* forDocument(MarkdownDocument* document, bool create = true);
    explicit VTFolderReview(MarkdownDocument* document);
    ~VTFolderReview() override;

    QUrl reviewFolderURL() const;
    bool isReviewModeActive() const;
    void setReviewModeActive(bool active);
    std::shared_ptr<const VTReviewQueue> reviewQueue();
    std::shared_ptr<const VTReviewQueue> cachedReviewQueue();
    QUrl currentReviewFileURL() const;
    bool supportsFolderReview() const;
    bool openFirstReviewFile();
    void openReviewFileURL(const QUrl& item);
    void markCurrentFileReviewedAndAdvance();
    void markCurrentFileUnreviewed();
    // " — 3 / 12" while review mode is on and a queue is attached; "" otherwise.
    QString reviewTitleSuffix() const;
    void reviewQueueDidChange();
    VTReviewQueueSidebarController* reviewSidebar();
    bool sidebarShown() const;
    void updateReviewSidebarVisibility();
    void layoutReviewSidebar();

    // The sidebar's delegate.
    void reviewSidebarDidSelectFileURL(const QUrl& item) override;
    void reviewSidebarSetFileURLReviewed(const QUrl& item, bool reviewed) override;
    void reviewSidebarSetAllFileURLsReviewed(const QList<QUrl>& items, bool reviewed) override;
    void reviewSidebarOpenFileURLInNewWindow(const QUrl& item) override;

    // Without making the document's review object.
    static QUrl reviewFolderURLForDocument(const MarkdownDocument* document);
    static bool isReviewModeActiveForDocument(const MarkdownDocument* document);
    // The preview's "Review This Folder" item: the shell's toggle for this document.
    static void toggleFolderReviewFromContextMenu(MarkdownDocument& document);

    // Sends record-write failures of the shared store to the documents reviewing that folder.
    static void installStoreFailureReporting();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* tabView() const;
    void beep() const;

    QPointer<MarkdownDocument> m_document;
    std::shared_ptr<const VTReviewQueue> m_queue;
    VTReviewQueueSidebarController* m_sidebar = nullptr;
    QPointer<QWidget> m_observedTabView;
};
