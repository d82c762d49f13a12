#pragma once
// The three places of a document window that show its statistics: the drawer strip (summary
// or readability line, 30 high), the detailed statistics sheet (a window-modal dialog with a
// words-per-minute field), and the mini statistics window (a small floating panel, 165 high,
// plus a readability details area that can be shown or hidden). Option is Alt, Command is
// Ctrl. Main thread only.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QToolButton;
class VTDocumentStatistics;
class VTDrawerView;
class VTRingProgressIndicator;

// The detailed sheet: every count and readability figure.
class VTDetailedStatsSheet : public QDialog {
    Q_OBJECT
  public:
    explicit VTDetailedStatsSheet(VTDocumentStatistics* statistics, QWidget* parent = nullptr);
    QLineEdit* wpmTextField() const { return m_wpm; }
    QPushButton* wpmOverlayButton() const { return m_overlay; }
    QLabel* readingEaseDisplay() const { return m_readingEase; }
    VTRingProgressIndicator* targetRing() const { return m_ring; }
    // Field texts by property name ("readabilityWords" ...), for the layout and tests.
    QString fieldText(const QString& property) const;
    void refresh();
    // Locks the words-per-minute field (disabled, overlay shown).
    void lockWordsPerMinute();
    void wpmTextFieldClicked();
    void wpmEditingFinished();

  private:
    QPointer<VTDocumentStatistics> m_statistics;
    QHash<QString, QLabel*> m_fields;
    QLabel* m_readingEase = nullptr;
    QLineEdit* m_wpm = nullptr;
    QPushButton* m_overlay = nullptr;
    VTRingProgressIndicator* m_ring = nullptr;
};

// The mini statistics window.
class VTMiniStatsPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBaseHeight = 165;
    explicit VTMiniStatsPanel(VTDocumentStatistics* statistics, QWidget* parent = nullptr);
    void setDocumentTitle(const QString& title);
    QString documentTitle() const { return m_title->text(); }
    QWidget* detailsView() const { return m_details; }
    VTRingProgressIndicator* targetRing() const { return m_ring; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* detailsButton() const { return m_detailsButton; }
    void refresh();

  Q_SIGNALS:
    void backClicked();
    void detailsClicked();

  private:
    QPointer<VTDocumentStatistics> m_statistics;
    QLabel* m_title = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_readability = nullptr;
    QWidget* m_details = nullptr;
    VTRingProgressIndicator* m_ring = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_detailsButton = nullptr;
};

// The drawer, sheet and mini-window commands of one document window.
class VTStatisticsPanels : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDrawerHeight = 30;

    VTStatisticsPanels(VTDocumentStatistics* statistics, QWidget* mainWindow);
    ~VTStatisticsPanels() override;
    // The panels of a window (the preview window's, made with its chrome); nullptr when none.
    static VTStatisticsPanels* forWindow(QWidget* window);

    // ---- Pieces of the window (any may be absent) ----
    void setWordCountField(QAbstractButton* field) { m_wordCountField = field; }
    void setExportPane(QAbstractButton* button, QWidget* icons) { m_exportButton = button; m_exportIcons = icons; }
    void setKeywordPane(QAbstractButton* button, QWidget* panel) { m_keywordButton = button; m_keywordPanel = panel; }
    // Opens or closes the bottom drawer. Default: the drawer view shown at that height or
    // hidden (the preview window's animated drawer replaces it).
    using DrawerOpener = std::function<void(bool open, int height)>;
    void setDrawerOpener(DrawerOpener opener) { m_openDrawer = std::move(opener); }
    // Opens the source file with its default application. Default: the desktop's.
    void setFileOpener(std::function<void(const QString& path)> opener) { m_openFile = std::move(opener); }
    void setSourcePath(const QString& path) { m_sourcePath = path; }
    // The modifier keys "held now" (tests replace the keyboard).
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }

    VTDrawerView* drawerView() const;
    VTDetailedStatsSheet* detailedStatsWindow();
    VTMiniStatsPanel* miniStatsPanel();

    // ---- Drawer ----
    void statsButtonHandler(Qt::KeyboardModifiers modifiers);
    void showStatistics();
    void showReadability();
    void updateDrawerView(int height);

    // ---- Sheet ----
    void showDetailedStats();
    void closeDetailedStats();

    // ---- Mini window ----
    void showMiniDetails();
    void showMiniStatsReadabilityDetails(bool show);
    void toggleMiniStatsDetails();
    void installMiniStatsOptionMonitor();
    void removeMiniStatsOptionMonitor();
    bool hasMiniStatsMonitor() const { return m_monitorInstalled; }
    static QToolButton* findMiniStatsBackButtonInView(QWidget* view);
    QToolButton* miniStatsBackButton();
    void updateMiniStatsBackButtonImageForFlags(Qt::KeyboardModifiers modifiers);
    // "pencil" or "left" after updateMiniStatsBackButtonImageForFlags.
    QString miniStatsBackButtonImageName();
    void openMainDocumentFromMiniStats(Qt::KeyboardModifiers modifiers);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void closeOtherPanes();
    void setWordCountFieldOff();
    Qt::KeyboardModifiers currentModifiers() const;

    QPointer<VTDocumentStatistics> m_statistics;
    QPointer<QWidget> m_mainWindow;
    QPointer<QAbstractButton> m_wordCountField, m_exportButton, m_keywordButton;
    QPointer<QWidget> m_exportIcons, m_keywordPanel;
    QPointer<VTDrawerView> m_drawer;
    QPointer<VTDetailedStatsSheet> m_sheet;
    QPointer<VTMiniStatsPanel> m_mini;
    DrawerOpener m_openDrawer;
    std::function<void(const QString&)> m_openFile;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    QString m_sourcePath;
    bool m_monitorInstalled = false;
    Qt::KeyboardModifiers m_lastPolled;
    QTimer m_modifierPoll;
};
