#pragma once
// Everything around the preview of one document window: the title bar that can be hidden (a
// frameless window with our own top strip, full screen kept either way), the status bar that
// slides out, the bottom drawer and the parts the subsystems above fit into the status bar and
// the drawer (see addPartInstaller), the switch between the
// preview and the HTML source, a transient message in the page, the current-heading bar,
// window levels (keep on top, the raise after an update, minimising) and transparency, the
// status message's Quick Look mode, the find commands of both tabs, the rule override menus
// and button, and the menu validation of the window's menus. Main thread only.
#include <QAction>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/document/VTCollapseToolbarView.h"
#include "platform/core/UserDefaults.h"

class MarkdownDocument;
class QAction;
class QMenu;
class QTextEdit;
class QPropertyAnimation;
class QToolButton;
class VTCollapseTitlebarView;
class VTCurrentHeaderBar;
class VTPreviewPane;
class VTDocumentScriptsBar;
class VTRemoteContentBar;
class VTPreviewWindow;
class VTQuickLookView;
class VTTessaryOverrideButton;

// The source tab's find bar. The default is the HTML source find bar over the source view
// (VTSourceViewSearchController); setSourceFindBarFactory replaces it.
class VTSourceFindBar {
  public:
    virtual ~VTSourceFindBar() = default;
    virtual void show(const QString& findString) = 0;
    virtual void hide() = 0;
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;
    // The source view's colours changed.
    virtual void updateAppearance(const QColor& background, const QColor& text) {
        (void)background, (void)text;
    }
};

class VTWindowChrome : public QObject, public VTCollapseToolbarViewDelegate {
    Q_OBJECT
  public:
    // Window levels (the platform's numbers): normal, floating, the temporary raise.
    static constexpr int kNormalLevel = 0;
    static constexpr int kFloatingLevel = 8;
    static constexpr int kRaisedLevel = 1000;
    static constexpr int kRaiseMs = 2000;
    static constexpr int kStatusBarHeight = 32;
    static constexpr int kStatusBarSlideMs = 100;
    static constexpr int kDrawerSlideMs = 200;
    static constexpr int kInitialChromeDelayMs = 2000;
    static constexpr int kSourceHighlightLimit = 60000;

    explicit VTWindowChrome(VTPreviewWindow* window);
    ~VTWindowChrome() override;

    VTPreviewPane* pane() const { return m_pane; }
    // The bar that asks to allow the document's own scripts.
    VTDocumentScriptsBar* scriptsBar() const { return m_scriptsBar; }
    VTRemoteContentBar* remoteContentBar() const { return m_remoteBar; }
    VTPreviewWindow* window() const;
    MarkdownDocument* document() const;

    // ---- Parts of the subsystems above ----
    // Adds what a subsystem above fits into every window's chrome (status-bar buttons, the
    // bottom drawer and its panels), run once the chrome's own parts are in, lower ranks first
    // and equal ranks in the order added: the parts depend on each other's order while the
    // chrome names none of them. The subsystems add theirs from the program's start.
    static void addPartInstaller(int rank, void (*installer)(VTWindowChrome& chrome));
    // The ranks: buttons at the status bar's trailing edge, the bottom drawer (with the count
    // at the bar's leading edge), the drawer's panels with their toggles, then what ties the
    // parts together.
    static constexpr int kStatusButtonRank = 100;
    static constexpr int kDrawerRank = 200;
    static constexpr int kDrawerPanelRank = 300;
    static constexpr int kPartsLinkRank = 400;

    // ---- Title bar ----
    // The window's actual state (frameless: our strip stands in for the title bar).
    bool titlebarHidden() const;
    void toggleTitlebar();
    void hideTitlebar();
    void showTitlebar();
    void showTitlebarButtons();
    void hideTitlebarButtons();
    VTCollapseTitlebarView* titlebarStrip() const { return m_strip; }
    // A view at the trailing edge of the title bar. The desktop's title bars take no views of
    // ours: nothing is added (logged), as on a window without accessory support.
    bool addTrailingTitlebarAccessoryForView(QWidget* view);

    // ---- Status bar ----
    bool statusBarHidden() const { return m_statusBarHidden; }
    void toggleStatusBar();
    void hideToolbar() override;
    void showToolbar() override;
    // The reveal strip over the status bar's place while "toolbarHidden" hides it.
    VTCollapseToolbarView* toolbarStrip() const { return m_toolbarStrip; }
    // The window's status bar was shown or hidden, or the preference changed.
    void toolbarVisibilityDidChange();
    void layoutToolbarStrip();

    // ---- Drawer ----
    void openBottomDrawer(bool open, int height);
    void makeDrawerInvisible();
    bool drawerOpen() const { return m_drawerOpen; }

    // ---- Tabs, messages ----
    void switchTabs();
    // The image names of the tab switcher ("source-normal", "source-hover", "source-pressed"
    // or the "browser-" ones).
    QStringList tabSwitcherImages() const { return m_switcherImages; }
    void flashMessage(const QString& text);
    static QString flashMessageScript(const QString& text);

    // ---- Window levels, keep on top, transparency ----
    int windowLevel() const { return m_level; }
    void setWindowLevel(int level);
    bool isKeepOnTopEnabled() const;
    QToolButton* floatWindowButton() const { return m_floatButton; }
    // The keep-on-top toggle: floating (8) and back to normal.
    void floatWindowToggle();
    // Above everything for 2 s, then normal (the global hot key).
    void floatWindowBriefly();
    void restoreWindowLevel() { setWindowLevel(kNormalLevel); }
    void restoreModalWindowLevel() { setWindowLevel(kFloatingLevel); }
    void raiseAfterUpdate();
    void transparentify(bool on);
    void windowWillMiniaturize();
    void windowDidDeminiaturize();

    // ---- After an update of the file ----
    void handleWindowVisibilityOnFileUpdate();
    void performWindowVisibilityOnFileUpdate();
    void bringWindowToFrontOnUpdate();

    // ---- Current-heading bar ----
    VTCurrentHeaderBar* currentHeaderBar() const { return m_headerBar; }
    bool currentHeaderBarHasHeadings() const { return m_hasHeadings; }
    double currentHeaderBarVisibleHeight() const;
    QString currentHeaderBarDocumentTitle() const;
    void updateCurrentHeaderBarVisibility();
    void updateCurrentHeaderBarTrafficLightInset();
    void updateHeaderPath(const QString& json);

    // ---- Status message, export, Quick Look ----
    void setExportEnabled(bool enabled);
    void showQuickLookForFile(const QUrl& fileURL);
    VTQuickLookView* quickLookView() const;

    // ---- Find ----
    void showSearchField();
    void doFindNext();
    void doFindReverse();
    void hideSearchField();
    void sourceViewSearchControllerDidUpdateFindString(const QString& text);
    // Gives the source find bar, once it exists, the source view's colours.
    void updateSourceFindBarAppearance(const QColor& background, const QColor& text);
    using SourceFindBarFactory = std::function<std::unique_ptr<VTSourceFindBar>(
        QTextEdit* source, std::function<void(const QString&)> didUpdateFindString)>;
    static void setSourceFindBarFactory(SourceFindBarFactory factory);

    // ---- Widths around resizing and full screen ----
    // The frame stretched to the parent's right (and top) edge when it sizes with its parent
    // and misses the edge by 1.5 points or more.
    static QRect pinnedFrame(const QRect& frame, const QSize& parent, bool widthSizable,
                             bool heightSizable);
    void windowDidResize();
    void syncDeckContentWidth();
    void rememberToolbarLayoutBeforeFullScreen();
    void restoreToolbarLayoutAfterFullScreen();

    // ---- Rule overrides ----
    VTTessaryOverrideButton* tessaryOverrideButton() const { return m_overrideButton; }
    QMenu* enableRuleMenu() const { return m_enableMenu; }
    QMenu* overrideRuleMenu() const { return m_overrideMenu; }
    QAction* newViewItem() const { return m_newViewItem; }
    void updateTessaryStatusIndicator();

    // ---- Word count ----
    QToolButton* wordCountField() const { return m_wordCount; }
    // Puts the count at the status bar's leading edge: hidden unless "showWordCount" is on,
    // disabled while the source tab shows.
    void setWordCountField(QToolButton* field);
    // Hides the word count unless "showWordCount" is on.
    void updateToolbar();

  Q_SIGNALS:
    // The bottom drawer is about to close.
    void bottomDrawerWillClose();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setSwitcherImages(const QString& prefix);
    void reshowWithFlag(Qt::WindowType flag, bool on);
    VTSourceFindBar* sourceFindBar();
    void setUpMenus();
    void setUpStatusBar();

    QPointer<VTPreviewWindow> m_window;
    // The window as the object whose events are filtered: compared without a cast, since its
    // events still arrive while its QWidget part is being destroyed.
    const QObject* m_windowObject = nullptr;
    VTPreviewPane* m_pane = nullptr;
    VTCurrentHeaderBar* m_headerBar = nullptr;
    VTDocumentScriptsBar* m_scriptsBar = nullptr;  // owned by the pane
    VTRemoteContentBar* m_remoteBar = nullptr;     // owned by the pane
    VTCollapseTitlebarView* m_strip = nullptr;
    QPointer<VTCollapseToolbarView> m_toolbarStrip;
    QToolButton* m_floatButton = nullptr;
    QToolButton* m_wordCount = nullptr;
    VTTessaryOverrideButton* m_overrideButton = nullptr;
    QPointer<QMenu> m_enableMenu, m_overrideMenu;
    QPointer<QAction> m_newViewItem;
    std::unique_ptr<VTSourceFindBar> m_findBar;
    // Keys typed between Find and the page's field taking the focus, held for the field.
    QPointer<QObject> m_findTypeAhead;
    QPropertyAnimation* m_statusAnimation = nullptr;
    QPropertyAnimation* m_drawerAnimation = nullptr;
    QStringList m_switcherImages;
    QHash<QWidget*, QRect> m_deckToolbarFrames;
    int m_deckToolbarFramesWidth = 0;
    bool m_hasDeckToolbarFrames = false;
    int m_level = kNormalLevel;
    int m_lastLevel = kNormalLevel;
    bool m_minimized = false;
    bool m_statusBarHidden = false;
    bool m_drawerOpen = false;
    bool m_hasHeadings = false;
    bool m_exportEnabled = true;
    QList<platform::UserDefaults::ObserverToken> m_observers;
    quint64 m_rulesObserver = 0;
  public:
    // The shared rules changed: a pin of a rule that is gone is dropped (not written back).
    void tessaryRulesChanged();
};
