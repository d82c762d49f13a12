#pragma once
// The review sidebar: the 220-wide column of a document in folder review mode. It lists the
// folder's items with a three-state checkbox each (reviewed, changed since review, not
// reviewed), the progress, an "All" checkbox and a remembered filter, and a context menu per
// row. It changes nothing itself: every action goes to its delegate, and a new queue arrives
// through updateWithQueue.
#include <QCheckBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/reading/VTReviewQueue.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;

class VTReviewQueueSidebarDelegate {
  public:
    virtual ~VTReviewQueueSidebarDelegate() = default;
    virtual void reviewSidebarDidSelectFileURL(const QUrl& item) = 0;
    virtual void reviewSidebarSetFileURLReviewed(const QUrl& item, bool reviewed) = 0;
    virtual void reviewSidebarSetAllFileURLsReviewed(const QList<QUrl>& items, bool reviewed) = 0;
    virtual void reviewSidebarOpenFileURLInNewWindow(const QUrl& item) = 0;
};

// One row: a checkbox and the file name.
class VTReviewQueueRowView : public QWidget {
    Q_OBJECT
  public:
    explicit VTReviewQueueRowView(QWidget* parent = nullptr);
    QCheckBox* checkbox() const { return m_checkbox; }
    QLabel* label() const { return m_label; }

  private:
    QCheckBox* m_checkbox;
    QLabel* m_label;
};

class VTReviewQueueSidebarController : public QObject {
    Q_OBJECT
  public:
    static constexpr int kWidth = 220;

    explicit VTReviewQueueSidebarController(VTReviewQueueSidebarDelegate* delegate, QObject* parent = nullptr);
    ~VTReviewQueueSidebarController() override;

    QWidget* view() const { return m_container; }
    QString progressText() const;
    void updateWithQueue(std::shared_ptr<const VTReviewQueue> queue, const QUrl& currentFileURL);
    void setTopInset(double inset);

    Qt::CheckState allReviewedState() const;
    void syncAllCheckbox();
    void toggleAllReviewed();
    void allCheckboxClicked();
    void reloadRows();
    qsizetype rowForFileURL(const QUrl& url) const;
    void setFilter(int filter);
    int filter() const { return m_filter; }
    Qt::CheckState checkboxStateForRow(qsizetype row) const;
    void toggleReviewedForRow(qsizetype row);
    void checkboxClickedForRow(qsizetype row);
    // Titles of the row's context menu ("Open in New Window", "Show in File Manager"); empty
    // outside the rows.
    QStringList contextMenuTitlesForRow(qsizetype row) const;
    void openInNewWindowForRow(qsizetype row);
    void revealInFileManagerForRow(qsizetype row);
    void selectRow(qsizetype row);
    const QList<QUrl>& displayedFileURLs() const { return m_displayed; }

    QCheckBox* allCheckbox() const { return m_all; }
    QComboBox* filterPopup() const { return m_filterPopup; }
    QListWidget* list() const { return m_list; }
    QWidget* rowWidget(qsizetype row) const;

    // Shows a file in the file manager; tests replace it. Default: the desktop's file manager
    // over D-Bus, else the folder opened.
    static std::function<bool(const QString& path)>& revealer();

  private:
    void buildView();
    void layoutSubviews();
    bool eventFilter(QObject* watched, QEvent* event) override;

    VTReviewQueueSidebarDelegate* m_delegate;
    int m_filter = 0;
    double m_topInset = 0;
    std::shared_ptr<const VTReviewQueue> m_queue;
    QUrl m_current;
    QList<QUrl> m_displayed;
    bool m_updatingSelection = false;
    QPointer<QWidget> m_container;
    QLabel* m_progress = nullptr;
    QCheckBox* m_all = nullptr;
    QComboBox* m_filterPopup = nullptr;
    QListWidget* m_list = nullptr;
};
