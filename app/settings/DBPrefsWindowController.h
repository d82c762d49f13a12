#pragma once
// The machinery of the older preferences window: a list of pane views turned into a toolbar
// window (one toolbar item per pane), pane switching that resizes the window to the pane
// (optionally cross-fading), the last pane shown kept under "lastPrefsView", the explanatory
// popover of the panes, help placed beside the window, and the export-profile controls.
// The subclass adds its panes in setupToolbar(). The window is built on first need only.
// Main thread.
#include <QAbstractAnimation>
#include <QComboBox>
#include <QHash>
#include <QPushButton>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <functional>

#include "app/export/ExportProfileManagementWindowController.h"
#include "platform/core/NotificationCenter.h"

class AppPrefsDelegate;
class PopoverViewController;
class QAbstractAnimation;
class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QIcon;
class QPushButton;
class QToolBar;
class QWidget;

class DBPrefsWindowController : public QObject {
    Q_OBJECT
  public:
    ~DBPrefsWindowController() override;

    // ---- The window
    AppPrefsDelegate* window();  // built on first call
    bool isWindowLoaded() const { return m_window != nullptr; }
    QWidget* contentSubview() const { return m_contentSubview; }
    QToolBar* toolbar() const { return m_toolbar; }
    // Rebuilds the panes, then shows the pane of the sender's non-zero tag (its "tag"
    // property, or an action's data), else the one under "lastPrefsView" (the first when out
    // of range), without animation.
    void showWindow(QObject* sender = nullptr);
    // Closes the window when it was built; never builds it just to close it.
    void close();
    // The window's position, "x y w h" (the size follows the pane).
    static constexpr const char* kFrameKey = "NSWindow Frame VantryPreferences";
    void saveWindowFrame();
    // Writes state of the window itself (pane, frame), which no preview depends on.
    virtual void storeWindowState(const QVariant& value, const QString& key);

    // ---- Panes
    virtual void setupToolbar() {}
    void addView(QWidget* view, const QString& identifier, const QString& label, const QIcon& image);
    void addView(QWidget* view, const QString& identifier, const QString& label);
    void addView(QWidget* view, const QString& label);
    QStringList toolbarIdentifiers() const { return m_toolbarIdentifiers; }
    QWidget* viewForIdentifier(const QString& identifier) const { return m_toolbarViews.value(identifier); }
    QAction* toolbarItemForIdentifier(const QString& identifier) const { return m_toolbarItems.value(identifier); }
    // The pane whose toolbar item is selected ("" when none).
    QString selectedIdentifier() const;
    void toggleActivePreferenceView(QAction* item);
    void displayViewForIdentifier(const QString& identifier, bool animate);
    void switchToPreviousPane();
    void switchToNextPane();
    // The pane a loosely written name designates: lower-cased, hyphens dropped, matched as a
    // wildcard pattern against each identifier cut to the name's length; "" when none.
    QString identifierForString(const QString& name) const;
    static QString identifierForString(const QString& name, const QStringList& identifiers);
    // The index of the identifier, or 0 when it is not among the panes.
    int toolbarIdentifierNamed(const QString& identifier) const;
    // The window's size for a pane: the toolbar's height plus the pane's, the pane's width.
    QRect frameForView(QWidget* view) const;
    bool crossFade() const { return m_crossFade; }
    void setCrossFade(bool on) { m_crossFade = on; }
    bool shiftSlowsAnimation() const { return m_shiftSlowsAnimation; }
    void setShiftSlowsAnimation(bool on) { m_shiftSlowsAnimation = on; }
    // 0.25 s, or 1.25 s with Shift held when Shift slows the animation.
    int crossFadeDurationMs(Qt::KeyboardModifiers held) const;
    QAbstractAnimation* viewAnimation() const { return m_viewAnimation; }
    // Selects a row of the style table in the current pane, when it has one.
    void selectStyleAtIndex(int row);

    // ---- Popover and help
    // The explanatory popover of the sender's identifier (objectName); the same button shows
    // and hides it.
    void togglePopover(QWidget* sender);
    static QString popoverTextForIdentifier(const QString& identifier, const QString& toolTip);
    QFrame* popoverController() const { return m_popover; }
    PopoverViewController* popoverViewController() const { return m_viewController; }
    // Shows the help window on the sender's page and places it beside this window.
    void goToHelp(QObject* sender);
    // How help opens (page named by the sender, this window's frame). Unset: the help window.
    static void setHelpPresenter(std::function<void(QObject* sender, const QRect& frame)> presenter);

    // ---- Export profiles
    void setupExportProfileUI();
    void manageProfilesClicked();
    void addProfileClicked();
    void profileDidChange();
    void profileManagementWindowDidUpdateProfiles();
    void profileManagementWindowDidCreateProfile(const QString& name);
    void preferencesDidChange();
    void updateButtonStates();
    QComboBox* exportProfilePopup() const { return m_exportProfilePopup; }
    QPushButton* addProfileButton() const { return m_addProfileButton; }
    QPushButton* saveProfileButton() const { return m_saveProfileButton; }

  protected:
    DBPrefsWindowController();
    virtual void windowDidLoad();
    // The export-profile controls of a pane (held weakly).
    QWidget* makeExportProfileControls(QWidget* parent);

  private:
    void crossFadeView(QWidget* oldView, QWidget* newView);
    void animationDidEnd();
    void resizeWindowTo(const QRect& frame, bool animate);

    QStringList m_toolbarIdentifiers;
    QHash<QString, QPointer<QWidget>> m_toolbarViews;
    QHash<QString, QAction*> m_toolbarItems;
    bool m_crossFade = false;
    bool m_shiftSlowsAnimation = false;
    AppPrefsDelegate* m_window = nullptr;
    QWidget* m_contentSubview = nullptr;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_toolbarGroup = nullptr;
    QPointer<QAbstractAnimation> m_viewAnimation;
    QFrame* m_popover = nullptr;
    PopoverViewController* m_viewController = nullptr;
    QPointer<ExportProfileViewController> m_profileControls;
    QPointer<QComboBox> m_exportProfilePopup;
    QPointer<QPushButton> m_addProfileButton;
    QPointer<QPushButton> m_saveProfileButton;
    bool m_exportProfileUISetUp = false;
    platform::NotificationCenter::Token m_profileObserver = 0;
    platform::NotificationCenter::Token m_defaultsObserver = 0;
};
