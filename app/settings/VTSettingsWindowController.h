#pragma once
// The Settings window: the sidebar of sections and search on the left, the detail pane on the
// right, and a footer with the refresh button, which is enabled while changes wait to reach
// the previews (Ctrl+S presses it). The window has a fixed size computed from the screen and
// the sidebar's width; its position is saved under "VTModernSettingsV4" and the section shown
// last under "lastPrefsView". One shared controller for the run. Main thread.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/settings/VTSettingsSidebarViewController.h"

class QPushButton;
class QGraphicsOpacityEffect;
class VTSettingsDetailViewController;
struct AppServices;

class VTSettingsWindowController;

// The window itself: reports moves and closes to its controller.
class VTSettingsWindow : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsWindow(VTSettingsWindowController* controller);

  protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    VTSettingsWindowController* m_controller;
};

class VTSettingsWindowController : public QObject, public VTSettingsSidebarDelegate {
    Q_OBJECT
  public:
    static VTSettingsWindowController& shared();
    // Whether the shared controller has been made (nothing is created by asking).
    static bool exists();

    void present() { presentWithSectionPage(std::nullopt); }
    void presentWithSectionPage(const std::optional<QString>& page);
    void showSectionPage(const QString& page);

    QWidget* window() const { return m_window; }
    VTSettingsSidebarViewController* sidebar() const { return m_sidebar; }
    VTSettingsDetailViewController* detail() const { return m_detail; }
    QPushButton* refreshButton() const { return m_refreshButton; }
    double refreshButtonOpacity() const;

    void refreshClicked();
    void windowDidMove();
    void windowWillClose();
    void sidebarDidSelectSection(const QString& sectionID) override;
    void sidebarDidSelectSearchResult(const VTSettingsSearchResult& result) override;
    void updateRefreshButton();

    // The size rules: W = max(S + 1 + 520, 920); H = max(floor(0.8 × visible height), 480),
    // at most visible height − 24; placed centred in `visible` or at `point` kept inside it.
    static QRect preferredWindowFrame(const QRect& visible, int sidebarWidth, const QPoint& point, bool centred);
    // S = max(168, ceil(max(T + 42, P))): T the widest section title, P the search placeholder
    // in 13-point type plus 52.
    static int sidebarPreferredWidth();
    static QString lastShownSectionID();
    static QString savedFrameKey();  // the defaults key of the saved frame

  private:
    VTSettingsWindowController();
    void buildLayout();
    void displaySection(const QString& sectionID, const std::optional<QString>& subsectionID,
                        const std::optional<QString>& settingID, bool highlight);
    void restoreWindowFrame();
    void applyFixedWindowSize();
    void saveWindowFrame();
    static bool placementIgnored();

    VTSettingsWindow* m_window = nullptr;
    VTSettingsSidebarViewController* m_sidebar = nullptr;
    VTSettingsDetailViewController* m_detail = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QGraphicsOpacityEffect* m_refreshOpacity = nullptr;
    int m_sidebarWidth = 168;
};

// Fills the Settings window's, help's and the Ostrel sheet's entries of the settings
// environment that are still unset, and the shell's ways to open Settings.
void VTInstallSettingsWindowServices(AppServices& services);
void VTInstallSettingsWindowEnvironment();
