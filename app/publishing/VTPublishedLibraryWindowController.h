#pragma once
// The "Published Documents" window: the account's published documents, searched on the service
// as the user types (0.25 s after the last key), a banner while loading or after a failure, and
// a context menu to open the local file, import a copy, open on the web, post to Micro.blog,
// open the Micro.blog post and forget the local file. One window per process.
#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>

#include "app/publishing/VTPublishedLibrary.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

class VTPublishedLibraryWindowController : public QObject {
    Q_OBJECT
  public:
    static VTPublishedLibraryWindowController& showLibraryWindow();
    static VTPublishedLibraryWindowController* existing();
    ~VTPublishedLibraryWindowController() override;

    void refreshUI();
    void searchFieldDidChange();
    void performSearchFromTimer();
    void reloadLibrary();
    void performBannerAction();
    void shareAccountDidChange(VTShareAccount* account);
    std::optional<VTPublishRecord> recordForClickedRow() const;
    void openSelectedDocument();
    void presentMissingLocalOptionsForRecord(const VTPublishRecord& record);
    void importSelectedDocument();
    void importRecord(const VTPublishRecord& record);
    void openOnWebForRecord(const VTPublishRecord& record);
    void openSelectedOnWeb();
    void postSelectedToMicroblog();
    void openSelectedOnMicroblog();
    void forgetSelectedAssociation();
    bool validateMenuItem(QAction* item) const;

    QWidget* window() const { return m_window; }
    QLineEdit* searchField() const { return m_searchField; }
    QListWidget* tableView() const { return m_table; }
    QLabel* bannerLabel() const { return m_bannerLabel; }
    QPushButton* bannerButton() const { return m_bannerButton; }
    QWidget* bannerView() const { return m_banner; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QList<VTPublishedLibraryRow> rows() const { return m_rows; }
    bool searchPending() const;
    // The row a right click acts on (-1: none, then the selected row counts).
    void setClickedRow(int row) { m_clickedRow = row; }

  private:
    VTPublishedLibraryWindowController();
    VTPublishedLibraryController& m_controller;
    QPointer<QWidget> m_window;
    QLineEdit* m_searchField = nullptr;
    QTimer* m_searchDebounceTimer = nullptr;
    QListWidget* m_table = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerLabel = nullptr;
    QPushButton* m_bannerButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QMenu* m_contextMenu = nullptr;
    QList<VTPublishedLibraryRow> m_rows;
    int m_clickedRow = -1;
};
