/*
 * Builds and runs what surrounds the page in a preview window: title strip, heading bar, notice
 * bars, status bar, drawer, find, window level and rule indicator. The constructor moves the web
 * view into a pane and assembles the parts in a fixed order; afterwards work arrives through
 * defaults observers, page messages, the window's events and direct calls. Title bar state is read
 * from the window's flags, while level, status bar and drawer states are members here. Several
 * callbacks run later, so they hold the chrome weakly and return if it is gone. Widgets are
 * touched on the main thread only.
 */
#include "app/document/VTDocumentStatus.h"
#include "app/preview/VTWindowChrome.h"

#include "app/preview/VTDocumentScripts.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTextEdit>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <mutex>
#include <vector>

#include "app/preview/RKSyntaxView.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "app/preview/VTCollapseTitlebarView.h"
#include "app/preview/VTCurrentHeaderBar.h"
#include "app/preview/VTMenuValidation.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewPane.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTQuickLookView.h"
#include "app/preview/VTSourceViewSearchController.h"
#include "app/preview/VTStatusMessage.h"
#include "app/preview/VTTessaryPreviewMenus.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WindowTabGroup.h"

namespace {

// Holds the characters typed into the page between Find and the moment the page's find field
// has the focus: the page answers later, and what it is sent meanwhile would land in the page
// body and be lost. The held text goes into the field as if typed there.
class FindTypeAhead : public QObject {
  public:
    explicit FindTypeAhead(QObject* parent) : QObject(parent) {}
    // What has been typed so far; showSearchField() reads it when the page answers.
    QString text;
    // Returning true keeps the key from the page. Releases are swallowed along with presses, but
    // only presses change the text, so "ab", Backspace, "c" leaves "ac".
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts must keep working while the page is awaited, so keys with Control, Alt or Meta
        // pass through. Shift is not in the list because it makes capitals.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        // With nothing held, Backspace is not ours to take and goes on to the page.
        const bool erase = key->key() == Qt::Key_Backspace && !text.isEmpty();
        const bool printable = !key->text().isEmpty() && key->text().at(0).isPrint();
        if (!erase && !printable) return false;
        if (event->type() == QEvent::KeyPress) {
            if (erase) text.chop(1);
            else text += key->text();
        }
        return true;
    }
};

using platform::defaults;

// The tab switcher's images: "</>" for the source, a page for the preview; hover darker,
// pressed in the accent colour.
QPixmap switcherImage(const QString& name) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour(0x70, 0x70, 0x70);
    // Names are a prefix and a state, such as "source-hover"; a state other than hover or pressed
    // keeps the grey.
    if (name.endsWith(QLatin1String("-hover"))) colour = QColor(0x40, 0x40, 0x40);
    if (name.endsWith(QLatin1String("-pressed"))) colour = QColor(0x2f, 0x7c, 0xf6);
    p.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Every prefix but "source" gives the page image, so "browser-normal" draws the page.
    if (name.startsWith(QLatin1String("source"))) {
        p.drawPolyline(QPolygonF({QPointF(11, 9), QPointF(4, 16), QPointF(11, 23)}));
        p.drawPolyline(QPolygonF({QPointF(21, 9), QPointF(28, 16), QPointF(21, 23)}));
        p.drawLine(QPointF(18, 7), QPointF(14, 25));
    } else {
        p.drawRoundedRect(QRectF(6, 4, 20, 24), 2, 2);
        p.drawLine(QPointF(10, 11), QPointF(22, 11));
        p.drawLine(QPointF(10, 16), QPointF(22, 16));
        p.drawLine(QPointF(10, 21), QPointF(18, 21));
    }
    return pixmap;
}

// Finds in the source view itself, with the string of the find pasteboard.
// The source tab's find bar: the HTML source find bar over the tab stack (shown only while the
// source tab is in front; the chrome hides it when the tab changes), fed the source view's text
// whenever it opens or the text changes while it is open.
class SourceSearchBar : public VTSourceFindBar, public VTSourceViewSearchControllerDelegate {
  public:
    SourceSearchBar(QTextEdit* source, std::function<void(const QString&)> didUpdate)
        : m_source(source), m_didUpdate(std::move(didUpdate)),
          m_controller(source->parentWidget(), source) {
        // The controller reports each change of the search string back here, and m_didUpdate
        // passes it on to the chrome.
        m_controller.setDelegate(this);
        const QPalette palette = source->palette();
        m_controller.updateAppearanceWithBackgroundColor(palette.color(QPalette::Base),
                                                         palette.color(QPalette::Text));
        // The controller is the context object. It is a member of this bar, so the connection ends
        // with the bar and the captured `this` cannot dangle.
        QObject::connect(source, &QTextEdit::textChanged, &m_controller, [this] {
            if (m_controller.isFindBarVisible()) feed();
        });
    }
    void show(const QString& findString) override {
        // The text goes in before the query, so the search runs over what the source view holds
        // now.
        feed();
        m_controller.showFindBarWithQuery(findString);
    }
    void hide() override { m_controller.hideFindBar(); }
    void findNext() override {
        feed();
        m_controller.findNext();
    }
    void findPrevious() override {
        feed();
        m_controller.findPrevious();
    }
    void updateAppearance(const QColor& background, const QColor& text) override {
        m_controller.updateAppearanceWithBackgroundColor(background, text);
    }
    void sourceViewSearchControllerDidUpdateFindString(VTSourceViewSearchController*,
                                                       const QString& text) override {
        if (m_didUpdate) m_didUpdate(text);
    }
    VTSourceViewSearchController& controller() { return m_controller; }

  private:
    void feed() {
        if (!m_source) return;
        const QString text = m_source->toPlainText();
        // Text that has not changed is not handed over again, so stepping through matches does not
        // reload the find bar's content.
        if (text != m_controller.sourceHTML()) m_controller.updateSourceHTML(text);
    }
    // Weak, because the source view belongs to the window and may be destroyed first; feed() then
    // does nothing.
    QPointer<QTextEdit> m_source;
    std::function<void(const QString&)> m_didUpdate;
    VTSourceViewSearchController m_controller;
};

// A local static is created on first use, so the factory can be set from another file's static
// initialiser whatever the order of initialisation. The installer list and its mutex below are
// built the same way.
VTWindowChrome::SourceFindBarFactory& findBarFactory() {
    static VTWindowChrome::SourceFindBarFactory factory;
    return factory;
}

// The installer is a plain function pointer, so it carries no state of its own; what it needs it
// takes from the chrome passed in.
struct PartInstaller {
    int rank;
    void (*install)(VTWindowChrome& chrome);
};

std::mutex& partInstallersMutex() {
    static std::mutex m;
    return m;
}

// Kept sorted by rank; equal ranks in the order added.
std::vector<PartInstaller>& partInstallers() {
    static std::vector<PartInstaller> installers;
    return installers;
}

}  // namespace

void VTWindowChrome::setSourceFindBarFactory(SourceFindBarFactory factory) {
    // Affects find bars made from now on; a window that already has one keeps it. An empty factory
    // brings back the built-in bar.
    findBarFactory() = std::move(factory);
}

// Windows that already exist are not touched: the constructor runs the installers registered by
// then. A null installer is ignored.
void VTWindowChrome::addPartInstaller(int rank, void (*installer)(VTWindowChrome& chrome)) {
    if (!installer) return;
    std::lock_guard lock(partInstallersMutex());
    std::vector<PartInstaller>& installers = partInstallers();
    // upper_bound finds the place behind all equal ranks. With ranks 10, 20, 20 in the list,
    // another 20 goes to the end and a 15 goes between the 10 and the first 20.
    const auto after = std::upper_bound(installers.begin(), installers.end(), rank,
                                        [](int r, const PartInstaller& p) { return r < p.rank; });
    installers.insert(after, PartInstaller{rank, installer});
}

// The window must already have its stack and web view, which are used without a test; the page
// bridge and the tab switcher may be missing.
VTWindowChrome::VTWindowChrome(VTPreviewWindow* window)
    : QObject(window), m_window(window), m_windowObject(window) {
    // The preview tab becomes a pane around the web view.
    QStackedWidget* stack = window->m_stack;
    // The position has to be read before the view leaves the stack. A view that was not in it
    // gives -1, and the pane then becomes the first page.
    const int index = stack->indexOf(window->m_view);
    stack->removeWidget(window->m_view);
    m_pane = new VTPreviewPane(window->m_view);
    stack->insertWidget(index < 0 ? 0 : index, m_pane);
    stack->setCurrentIndex(0);
    // Leaving the stack can leave the view hidden, so it is shown explicitly inside the pane.
    window->m_view->show();

    m_headerBar = new VTCurrentHeaderBar;
    m_headerBar->hide();
    m_pane->setHeaderBar(m_headerBar);
    connect(m_headerBar, &VTCurrentHeaderBar::crumbClicked, this, [this](const QString& id) {
        // An ID that yields no script is ignored; otherwise the page itself does the scrolling.
        const QString script = VTCurrentHeaderBar::jumpScriptForId(id);
        if (MarkdownDocument* doc = document(); doc && !script.isEmpty())
            doc->safeExecuteJavaScript(script);
    });
    // The document's own scripts, and the web's content for a page holding another file's
    // text, wait for the user's yes, asked in bars over the page.
    auto* bars = new VTNoticeBars;
    m_scriptsBar = new VTDocumentScriptsBar;
    m_remoteBar = new VTRemoteContentBar;
    bars->addBar(m_scriptsBar);
    bars->addBar(m_remoteBar);
    m_pane->setNoticeBar(bars);
    // The web view reports the folder whose scripts or remote content it held back, and the
    // matching bar takes it up.
    connect(window->m_view, &platform::WebView::documentScriptsHeld, m_scriptsBar,
            &VTDocumentScriptsBar::setHeldFolder);
    connect(window->m_view, &platform::WebView::remoteContentHeld, m_remoteBar,
            &VTRemoteContentBar::setHeldFolder);
    connect(bars, &VTNoticeBars::shownChanged, m_pane, &VTPreviewPane::relayout);
    // Both bars share this handling: once the user allows a folder, the preview is rendered again
    // so that the held content gets its chance to load. The casts give the list one common element
    // type.
    for (VTFolderAllowanceBar* bar : {static_cast<VTFolderAllowanceBar*>(m_scriptsBar),
                                      static_cast<VTFolderAllowanceBar*>(m_remoteBar)})
        connect(bar, &VTFolderAllowanceBar::allowed, this, [this] {
            if (MarkdownDocument* doc = document()) doc->refreshPreview(nullptr);
        });
    m_strip = new VTCollapseTitlebarView(window);
    m_strip->setHeaderBar(m_headerBar);
    m_strip->hide();
    m_pane->setTitlebarStrip(m_strip);

    // The argument comes from page script, so its shape is checked before use: exactly one string
    // of at most 1,048,576 UTF-16 units. Anything else is dropped, and the page gets null as its
    // answer in either case.
    if (window->m_bridge) {
        QPointer<VTWindowChrome> self(this);
        window->m_bridge->setHandler(QStringLiteral("updateHeaderPath"), [self](const QJsonArray& a) {
            if (self && a.size() == 1 && a.at(0).isString() &&
                a.at(0).toString().size() <= 1024 * 1024)
                self->updateHeaderPath(a.at(0).toString());
            return QJsonValue(QJsonValue::Null);
        });
    }

    // Comes before the part installers, so that they find a status bar already set up.
    setUpStatusBar();
    // Hidden by preference, the status bar comes back while the pointer is at the window's
    // bottom edge.
    m_toolbarStrip = new VTCollapseToolbarView(window);
    m_toolbarStrip->setDelegate(this);
    m_toolbarStrip->setRevealedContent(window->statusBar());
    layoutToolbarStrip();
    // The list is copied under the lock and run outside it. An installer that registers another
    // one would otherwise wait forever on the mutex its own thread holds.
    std::vector<PartInstaller> installers;
    {
        std::lock_guard lock(partInstallersMutex());
        installers = partInstallers();
    }
    for (const PartInstaller& part : installers) part.install(*this);
    // Runs after the installers, so that validation also covers top-level menus they have added to
    // the bar.
    setUpMenus();
    setSwitcherImages(QStringLiteral("source"));
    if (window->m_tabSwitcher) {
        window->m_tabSwitcher->setText(QString());
        window->m_tabSwitcher->setToolTip(VTLocalizedTipString(QStringLiteral("tip.switchToSourceView")));
    }
    makeDrawerInvisible();
    // From here on eventFilter() sees the window's events; the parts it reaches, such as the
    // strips, exist by now.
    window->installEventFilter(this);

    QPointer<VTWindowChrome> self(this);
    // Registers an observer for one default and keeps its token, which the destructor needs to
    // remove it. The weak pointer is tested before the call because `fn` itself captures a plain
    // `this`.
    const auto follow = [self, this](const QString& key, std::function<void()> fn) {
        m_observers.append(defaults().addObserver(key, [self, fn](const QString&, const QVariant&, const QVariant&) {
            if (self) fn();
        }));
    };
    follow(QStringLiteral("showCurrentHeaderInPreview"), [this] { updateCurrentHeaderBarVisibility(); });
    follow(QStringLiteral("titlebarHidden"), [this] { updateCurrentHeaderBarVisibility(); });
    follow(QStringLiteral("showWordCount"), [this] { updateToolbar(); });
    // A new level applies only to a window that is already see-through; an opaque one is left
    // opaque.
    follow(QStringLiteral("alphaLevel"), [this] {
        if (m_window && m_window->windowOpacity() < 1.0) transparentify(true);
    });

    // The chrome the defaults ask for, once the window has settled.
    QTimer::singleShot(kInitialChromeDelayMs, this, [this] {
        // The user may have switched the title bar or status bar off during the delay, so the
        // present state is tested as well as the preference.
        if (defaults().boolForKey(QStringLiteral("titlebarHidden")) && !titlebarHidden()) hideTitlebar();
        if (defaults().boolForKey(QStringLiteral("toolbarHidden")) && !m_statusBarHidden) hideToolbar();
    });

    if (MarkdownDocument* doc = document()) {
        m_exportEnabled = VTDocumentStatus::of(*doc).exportEnabled();
        // Put off until control is back in the event loop, since the window is still being built
        // here.
        if (doc->kind().isQuickLookPreview && doc->fileURL().isLocalFile()) {
            const QUrl url = doc->fileURL();
            platform::dispatchMainAsync([self, url] {
                if (self) self->showQuickLookForFile(url);
            });
        }
    }
    m_rulesObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("tessaryRulesChanged"), [self](const platform::Notification&) {
            // The update changes widgets, so it is passed to the main thread whichever thread
            // posted the notification.
            platform::dispatchMain([self] {
                if (self) self->tessaryRulesChanged();
            });
        });
    // The observers report changes only, so the first state of the heading bar and of the rule
    // indicator is set by hand.
    updateCurrentHeaderBarVisibility();
    updateTessaryStatusIndicator();
}

VTWindowChrome::~VTWindowChrome() {
    // The strip is a child of the window and can live longer than the chrome, so it must not keep
    // a delegate that is gone.
    if (m_toolbarStrip) m_toolbarStrip->setDelegate(nullptr);
    for (auto token : m_observers) defaults().removeObserver(token);
    if (m_rulesObserver) platform::NotificationCenter::defaultCenter().removeObserver(m_rulesObserver);
}

void VTWindowChrome::tessaryRulesChanged() {
    MarkdownDocument* doc = document();
    if (!doc) return;
    VTTessaryViewOverrides& overrides = VTTessaryViewOverrides::of(*doc);
    const QString pin = overrides.pinnedTessaryRuleID();
    // A pin whose rule no longer exists is put through the overrides' own save and restore,
    // instead of being edited here.
    if (!pin.isEmpty() && !overrides.vt_tessaryRuleExistsWithID(pin))
        overrides.vt_restoreTessaryViewStateFromDictionary(overrides.vt_buildTessaryViewStateDictionary());
    updateTessaryStatusIndicator();
}

// Null once the window is gone, and possibly before it has a document, so callers test the result
// each time.
MarkdownDocument* VTWindowChrome::document() const {
    return m_window ? m_window->document() : nullptr;
}

VTPreviewWindow* VTWindowChrome::window() const {
    return m_window;
}

// ---- Status bar pieces ----

void VTWindowChrome::setUpStatusBar() {
    QStatusBar* bar = m_window->statusBar();
    // Sets minimum and maximum height together. The slides in hideToolbar() and showToolbar() have
    // to loosen the minimum before they can move the maximum.
    bar->setFixedHeight(kStatusBarHeight);
    m_floatButton = new QToolButton(bar);
    m_floatButton->setObjectName(QStringLiteral("floatWindowButton"));
    m_floatButton->setCheckable(true);
    m_floatButton->setAutoRaise(true);
    m_floatButton->setText(QStringLiteral("⇡"));
    m_floatButton->setToolTip(QStringLiteral("Keep on Top"));
    connect(m_floatButton, &QToolButton::clicked, this, [this] {
        // The button's click already flipped it; the toggle decides from the level.
        floatWindowToggle();
    });
    bar->addPermanentWidget(m_floatButton);
    // The override button is a child of the bar but not part of its layout: it places itself
    // beside its anchor, which is why windowDidResize() has to move it.
    if (MarkdownDocument* doc = document())
        m_overrideButton = new VTTessaryOverrideButton(doc, bar);
}

void VTWindowChrome::setWordCountField(QToolButton* field) {
    // Null is accepted and means that there is no word count; updateToolbar() then does nothing.
    m_wordCount = field;
    if (!field || !m_window) return;
    m_window->statusBar()->addPermanentWidget(field);
    updateToolbar();
}

void VTWindowChrome::updateToolbar() {
    if (!m_wordCount) return;
    MarkdownDocument* doc = document();
    // The count needs three things: the preference, a document, and an interface that the document
    // has not hidden.
    const bool show = defaults().boolForKey(QStringLiteral("showWordCount")) && doc &&
                      !VTDocumentStatus::of(*doc).htmlInterfaceHidden();
    m_wordCount->setVisible(show);
}

void VTWindowChrome::setUpMenus() {
    MarkdownDocument* doc = document();
    const auto installed = VTTessaryPreviewMenus::install(m_window->menuBar(), doc);
    // The two submenus are null when the menu bar has no "Preview" menu;
    // updateTessaryStatusIndicator() tests for that.
    m_enableMenu = installed.enableMenu;
    m_overrideMenu = installed.overrideMenu;
    m_newViewItem = installed.newViewItem;
    QPointer<VTPreviewWindow> window(m_window);
    // Worked out anew at each call, so validation sees the window's document of that moment, or
    // null once the window is gone.
    const auto state = [window] {
        return VTMenuValidation::stateForDocument(window ? window->document() : nullptr, window);
    };
    // Comes after install(), so that a "File" menu created there is validated too.
    for (QAction* top : m_window->menuBar()->actions())
        if (top->menu()) VTMenuValidation::installOnMenu(top->menu(), state);
}

// ---- Title bar ----

bool VTWindowChrome::titlebarHidden() const {
    // The window flag is the single record of this state, so there is no second variable that
    // could disagree with it.
    return m_window && (m_window->windowFlags() & Qt::FramelessWindowHint);
}

void VTWindowChrome::reshowWithFlag(Qt::WindowType flag, bool on) {
    if (!m_window) return;
    // With the flag already as wanted, the window is spared being hidden and shown again.
    if (bool(m_window->windowFlags() & flag) == on) return;
    // Changing a window's flags hides it; it comes back in the state it had (full screen
    // included), without taking the focus.
    const Qt::WindowStates state = m_window->windowState();
    const bool visible = m_window->isVisible();
    const bool noActivate = m_window->testAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    m_window->setWindowFlag(flag, on);
    m_window->setWindowState(state);
    if (visible) m_window->show();
    // The attribute gets back its earlier value and is not simply cleared, because the window may
    // have had it set for its own reasons.
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
}

void VTWindowChrome::toggleTitlebar() {
    // The window's own state decides: a second toggle undoes the first.
    if (titlebarHidden())
        showTitlebar();
    else
        hideTitlebar();
}

void VTWindowChrome::hideTitlebar() {
    // The flag must change first: titlebarHidden() reads it, and the heading bar's height and
    // inset below depend on the answer.
    reshowWithFlag(Qt::FramelessWindowHint, true);
    if (m_window) m_strip->setTitle(m_window->windowTitle());
    m_strip->show();
    // The pane has to make room for the strip that has just appeared.
    m_pane->relayout();
    // The strip comes up without its window buttons; showTitlebarButtons() brings them in.
    hideTitlebarButtons();
    updateCurrentHeaderBarVisibility();
    if (m_window) m_window->update();
}

void VTWindowChrome::showTitlebar() {
    reshowWithFlag(Qt::FramelessWindowHint, false);
    m_strip->hide();
    showTitlebarButtons();
    updateCurrentHeaderBarVisibility();
    if (m_window) m_window->update();
}

void VTWindowChrome::showTitlebarButtons() {
    // The strip's buttons stand in for those of the real title bar, so they appear only while that
    // is hidden.
    if (titlebarHidden()) m_strip->showTitlebarButtons();
}

void VTWindowChrome::hideTitlebarButtons() {
    m_strip->hideTitlebarButtons();
}

// Returns false in both cases, silently for null and with a log entry for a real view. The view is
// not taken over, so it stays the caller's.
bool VTWindowChrome::addTrailingTitlebarAccessoryForView(QWidget* view) {
    if (!view) return false;
    DDLogError(QStringLiteral("[Chrome] This window's title bar takes no accessory views"));
    return false;
}

// ---- Status bar ----

void VTWindowChrome::toggleStatusBar() {
    if (m_statusBarHidden)
        showToolbar();
    else
        hideToolbar();
}

void VTWindowChrome::hideToolbar() {
    if (!m_window) return;
    QStatusBar* bar = m_window->statusBar();
    // Set before the slide starts, because the handler for its end uses it to see whether hiding
    // is still wanted.
    m_statusBarHidden = true;
    // An opposite slide may still be running on the same property; deleting it stops the two from
    // pulling against each other.
    delete m_statusAnimation;
    m_statusAnimation = new QPropertyAnimation(bar, "maximumHeight", this);
    m_statusAnimation->setDuration(kStatusBarSlideMs);
    m_statusAnimation->setEasingCurve(QEasingCurve::Linear);
    m_statusAnimation->setStartValue(kStatusBarHeight);
    m_statusAnimation->setEndValue(0);
    QPointer<QStatusBar> guard(bar);
    connect(m_statusAnimation, &QPropertyAnimation::finished, bar, [this, guard] {
        // The bar is really hidden only when the slide is over, and not if it has been called back
        // in the meantime.
        if (guard && m_statusBarHidden) guard->hide();
    });
    // The fixed minimum would win over the shrinking maximum, and the bar would stay at full
    // height until the end.
    bar->setMinimumHeight(0);
    m_statusAnimation->start();
    m_window->toolbarVisibilityChanged();
}

void VTWindowChrome::showToolbar() {
    if (!m_window) return;
    QStatusBar* bar = m_window->statusBar();
    // Already up (the reveal strip asks again each time the pointer comes back).
    if (!m_statusBarHidden && bar->isVisibleTo(m_window)) return;
    m_statusBarHidden = false;
    delete m_statusAnimation;
    // Slides in from out of sight, shown or not.
    bar->setMinimumHeight(0);
    // Brought down to zero before show(), otherwise the bar would flash up at its old height
    // before sliding in.
    bar->setMaximumHeight(0);
    bar->show();
    m_statusAnimation = new QPropertyAnimation(bar, "maximumHeight", this);
    m_statusAnimation->setDuration(kStatusBarSlideMs);
    m_statusAnimation->setEasingCurve(QEasingCurve::Linear);
    m_statusAnimation->setStartValue(0);
    m_statusAnimation->setEndValue(kStatusBarHeight);
    QPointer<QStatusBar> guard(bar);
    connect(m_statusAnimation, &QPropertyAnimation::finished, bar, [this, guard] {
        // With the minimum back at full height the bar has its fixed size again, as
        // setUpStatusBar() left it.
        if (guard && !m_statusBarHidden) guard->setMinimumHeight(kStatusBarHeight);
    });
    m_statusAnimation->start();
    m_window->toolbarVisibilityChanged();
}

// ---- Drawer ----

void VTWindowChrome::openBottomDrawer(bool open, int height) {
    MarkdownDocument* doc = document();
    // HTML documents have no drawer, so a request to close it is ignored as well.
    if (!doc || doc->isHTML()) return;
    QWidget* drawer = m_pane->drawer();
    // Keeps the height between 1 and 2000, so that the end offset of height - 1 cannot be
    // negative: 0 becomes 1 and gives offset 0, 5000 becomes 2000 and gives 1999.
    height = std::clamp(height, 1, 2000);
    m_pane->setDrawerHeight(height);
    if (drawer) {
        if (open) {
            drawer->show();
        } else {
            // Emitted before hide(), so listeners still find the drawer on screen.
            Q_EMIT bottomDrawerWillClose();
            // The drawer disappears at once; what slides is the pane's offset.
            drawer->hide();
        }
        drawer->update();
    }
    m_drawerOpen = open;
    delete m_drawerAnimation;
    m_drawerAnimation = new QPropertyAnimation(m_pane, "drawerOffset", this);
    m_drawerAnimation->setDuration(kDrawerSlideMs);
    m_drawerAnimation->setEasingCurve(QEasingCurve::Linear);
    // Starts from the present offset, so reversing a slide halfway continues from there without a
    // jump.
    m_drawerAnimation->setStartValue(m_pane->drawerOffset());
    m_drawerAnimation->setEndValue(open ? height - 1 : 0);
    m_drawerAnimation->start();
}

void VTWindowChrome::makeDrawerInvisible() {
    if (QWidget* drawer = m_pane->drawer()) drawer->hide();
}

// ---- Tabs and messages ----

void VTWindowChrome::setSwitcherImages(const QString& prefix) {
    // The names are recorded even when the window has no tab switcher to show them.
    m_switcherImages = {prefix + QStringLiteral("-normal"), prefix + QStringLiteral("-hover"),
                        prefix + QStringLiteral("-pressed")};
    if (!m_window || !m_window->m_tabSwitcher) return;
    QIcon icon;
    icon.addPixmap(switcherImage(m_switcherImages[0]), QIcon::Normal);
    icon.addPixmap(switcherImage(m_switcherImages[1]), QIcon::Active);
    icon.addPixmap(switcherImage(m_switcherImages[2]), QIcon::Selected);
    m_window->m_tabSwitcher->setIcon(icon);
}

void VTWindowChrome::switchTabs() {
    // Callable from any thread: off the main thread it queues itself there and returns before the
    // tab has changed.
    if (!platform::isMainThread()) {
        QPointer<VTWindowChrome> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->switchTabs();
        });
        return;
    }
    MarkdownDocument* doc = document();
    if (!m_window || !doc) return;
    QStackedWidget* stack = m_window->m_stack;
    QToolButton* switcher = m_window->m_tabSwitcher;
    // Goes to the preview from any other tab, and also when the document highlights repeats,
    // whichever tab is in front.
    if (doc->highlightRepeats() || stack->currentIndex() != 0) {
        if (m_findBar) m_findBar->hide();
        // The switcher shows where a click leads, not where the user is: with the preview in front
        // it carries the "source" images and tooltip.
        setSwitcherImages(QStringLiteral("source"));
        if (switcher) switcher->setToolTip(VTLocalizedTipString(QStringLiteral("tip.switchToSourceView")));
        if (m_wordCount) m_wordCount->setEnabled(true);
        stack->setCurrentIndex(0);
    } else {
        setSwitcherImages(QStringLiteral("browser"));
        if (switcher) switcher->setToolTip(VTLocalizedTipString(QStringLiteral("tip.switchToPreview")));
        if (m_wordCount) m_wordCount->setEnabled(false);
        // Prepared before the tab comes forward, so it does not appear unstyled. A text at or
        // above kSourceHighlightLimit is shown with highlighting turned off.
        m_window->applySourceViewAppearanceAndHighlight(m_window->sourceLength() < kSourceHighlightLimit);
        stack->setCurrentIndex(1);
    }
}

QString VTWindowChrome::flashMessageScript(const QString& text) {
    // The text is turned into a quoted, escaped literal, so quotes or line breaks in a message
    // cannot break the script.
    return QStringLiteral("Vantry.message.tip(%1, 'clear', 3000);")
        .arg(VTNSString::jsonStringLiteral(text));
}

void VTWindowChrome::flashMessage(const QString& text) {
    if (MarkdownDocument* doc = document()) doc->runJavascript(flashMessageScript(text));
}

// ---- Window levels ----

void VTWindowChrome::setWindowLevel(int level) {
    m_level = level;
    // The button follows the floating and normal levels only. The raised level leaves it alone, so
    // a brief raise does not look like "Keep on Top".
    if (m_floatButton && level == kFloatingLevel) m_floatButton->setChecked(true);
    if (m_floatButton && level == kNormalLevel) m_floatButton->setChecked(false);
    if (m_minimized) return;  // the flag follows when the window comes back
    // Qt has a single stay-on-top flag, so the floating and the raised level look alike to the
    // window system; m_level keeps the difference.
    reshowWithFlag(Qt::WindowStaysOnTopHint, level > kNormalLevel);
}

bool VTWindowChrome::isKeepOnTopEnabled() const {
    // Asks the button and not m_level, because the level also changes during a brief raise and
    // while the window is minimized.
    return m_floatButton && m_floatButton->isChecked();
}

void VTWindowChrome::floatWindowToggle() {
    // Any level but floating leads to floating, so a toggle during a brief raise turns "Keep on
    // Top" on.
    if (m_level == kFloatingLevel) {
        setWindowLevel(kNormalLevel);
        m_floatButton->setChecked(false);
    } else {
        setWindowLevel(kFloatingLevel);
        m_floatButton->setChecked(true);
    }
}

void VTWindowChrome::floatWindowBriefly() {
    setWindowLevel(kRaisedLevel);
    QPointer<VTWindowChrome> self(this);
    // The timer has the chrome as context and is dropped together with it.
    QTimer::singleShot(kRaiseMs, this, [self] {
        if (self) self->restoreWindowLevel();
    });
}

void VTWindowChrome::raiseAfterUpdate() {
    // Read before setWindowLevel() overwrites it. A window that was floating takes a different way
    // back from one that was not.
    const int previous = m_level;
    setWindowLevel(kRaisedLevel);
    QPointer<VTWindowChrome> self(this);
    QTimer::singleShot(kRaiseMs, this, [self, previous] {
        if (!self) return;
        if (previous == kFloatingLevel)
            self->restoreModalWindowLevel();
        else
            self->restoreWindowLevel();
    });
}

void VTWindowChrome::windowWillMiniaturize() {
    // A second call would store the normal level set below as the one to return to, and the real
    // one would be lost.
    if (m_minimized) return;
    m_lastLevel = m_level;
    // Assigned directly and not through setWindowLevel(), which would also uncheck the button.
    m_level = kNormalLevel;
    m_minimized = true;
}

void VTWindowChrome::windowDidDeminiaturize() {
    if (!m_minimized) return;
    // Must be cleared first, because setWindowLevel() leaves the window flag alone as long as this
    // is true.
    m_minimized = false;
    setWindowLevel(m_lastLevel);
}

void VTWindowChrome::transparentify(bool on) {
    if (!m_window) return;
    double alpha = 1.0;
    if (on) {
        bool ok = false;
        // The default may be stored as text or as a number: text that parses is used, otherwise
        // the numeric value is asked for.
        alpha = defaults().objectForKey(QStringLiteral("alphaLevel")).toString().toDouble(&ok);
        if (!ok) alpha = defaults().doubleForKey(QStringLiteral("alphaLevel"));
        // Values outside the range become 0.75, so a window cannot vanish altogether: 0.5 is kept,
        // 0.01 and 2 are replaced. Written as a negated test, it catches NaN as well.
        if (!(alpha > 0.05 && alpha <= 1.0)) alpha = 0.75;
    }
    // Opacity needs a compositing window manager; without one the window stays opaque.
    auto* animation = new QPropertyAnimation(m_window, "windowOpacity", this);
    animation->setDuration(200);
    // No start value is set, so the animation begins at the window's present opacity.
    animation->setEndValue(alpha);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- After an update ----

void VTWindowChrome::handleWindowVisibilityOnFileUpdate() {
    QPointer<VTWindowChrome> self(this);
    // Each call cancels the one still waiting under the same name, so a burst of file updates
    // raises the window once. The delay of 0 lets the current work finish first.
    const auto schedule = [self] {
        if (!self) return;
        platform::cancelPrevious(self, QStringLiteral("performWindowVisibilityOnFileUpdate"));
        platform::performAfterDelay(self, QStringLiteral("performWindowVisibilityOnFileUpdate"), 0, [self] {
            if (self) self->performWindowVisibilityOnFileUpdate();
        });
    };
    if (platform::isMainThread())
        schedule();
    else
        platform::dispatchMainAsync(schedule);
}

void VTWindowChrome::performWindowVisibilityOnFileUpdate() {
    // A hidden window stays hidden; an update never brings it up.
    if (!m_window || !m_window->isVisible()) return;
    const bool raise = defaults().boolForKey(QStringLiteral("raiseWindowOnUpdate"));
    const bool front = defaults().boolForKey(QStringLiteral("bringUpdatedDocumentToFront"));
    if (!raise && !front) return;
    // The focus cannot be handed to another application here (impossible on Wayland,
    // unreliable on X11): the window is shown without activating it, so the editor keeps it.
    if (raise) raiseAfterUpdate();
    // The two preferences are independent, and with both set the window is raised and also brought
    // to the front of its tab group.
    if (front) bringWindowToFrontOnUpdate();
}

void VTWindowChrome::bringWindowToFrontOnUpdate() {
    if (!m_window || !m_window->isVisible()) return;
    if (auto* group = platform::WindowTabGroup::tabGroupForWindow(m_window)) {
        // The tab is switched only in a group of two or more where another window is selected.
        if (group->windows().size() >= 2 && group->selectedWindow() != m_window)
            group->setSelectedWindow(m_window);
    }
    // Raised only while the application is already the active one, so that the window does not
    // cover the editor the user is typing in.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) m_window->raise();
}

// ---- Current-heading bar ----

double VTWindowChrome::currentHeaderBarVisibleHeight() const {
    // The bar is given a different height when it has to serve beside the strip's window buttons
    // in place of a title bar.
    return titlebarHidden() ? VTCurrentHeaderBar::kFullSizeContentHeight : VTCurrentHeaderBar::kHeight;
}

QString VTWindowChrome::currentHeaderBarDocumentTitle() const {
    MarkdownDocument* doc = document();
    if (!doc) return QString();
    // Only two kinds of document use their note title, and only if it is not empty.
    if (!doc->noteTitle().isEmpty() && (doc->kind().isDraftsNote || doc->kind().isDuverDocument)) return doc->noteTitle();
    const QString name = doc->displayName();
    return name.section(QLatin1Char('/'), -1);
}

void VTWindowChrome::updateCurrentHeaderBarVisibility() {
    // The bar needs both the preference and a page that has reported headings, so it is hidden
    // until updateHeaderPath() has brought some.
    const bool hidden =
        !(defaults().boolForKey(QStringLiteral("showCurrentHeaderInPreview")) && m_hasHeadings);
    if (!m_headerBar) return;
    m_headerBar->setHidden(hidden);
    // Height 0 gives the bar's space back to the page; hiding the widget alone would not tell the
    // pane.
    m_pane->setHeaderBarHeight(hidden ? 0 : int(currentHeaderBarVisibleHeight()));
    updateCurrentHeaderBarTrafficLightInset();
}

// Keeps the crumbs clear of the window buttons when those lie over the bar's left end, which is
// the case only without a title bar.
void VTWindowChrome::updateCurrentHeaderBarTrafficLightInset() {
    if (!m_headerBar) return;
    if (!titlebarHidden()) {
        m_headerBar->setLeadingInset(0);
        return;
    }
    double inset = VTCurrentHeaderBar::kMinimumFullSizeLeadingInset;
    if (QToolButton* zoom = m_strip->zoomButton()) {
        // The button belongs to another widget, so its right edge goes through global coordinates
        // into the bar's own. If it lands at 70, the inset is 70 plus kZoomButtonGap, or the
        // minimum if that is larger.
        const int right = m_headerBar->mapFromGlobal(zoom->mapToGlobal(QPoint(zoom->width(), 0))).x();
        inset = std::max(inset, double(right) + VTCurrentHeaderBar::kZoomButtonGap);
    }
    m_headerBar->setLeadingInset(inset);
}

void VTWindowChrome::updateHeaderPath(const QString& json) {
    if (!platform::isMainThread()) {
        QPointer<VTWindowChrome> self(this);
        platform::dispatchMainAsync([self, json] {
            if (self) self->updateHeaderPath(json);
        });
        return;
    }
    const auto path = VTCurrentHeaderBar::parseHeaderPath(json);
    // A message that does not parse changes nothing, and the last good path stays on show.
    if (!path) return;
    // Stored before the visibility update at the end, which decides by it.
    m_hasHeadings = path->hasHeadings;
    m_headerBar->setDocumentTitle(currentHeaderBarDocumentTitle());
    m_headerBar->setCrumbs(path->crumbs);
    updateCurrentHeaderBarVisibility();
}

// ---- Status message and Quick Look ----

void VTWindowChrome::setExportEnabled(bool enabled) {
    m_exportEnabled = enabled;
    // Looked up by object name, because the chrome keeps no pointer to the export button.
    for (QWidget* w : m_window->statusBar()->findChildren<QWidget*>(QStringLiteral("exportButton")))
        w->setEnabled(enabled);
}

VTQuickLookView* VTWindowChrome::quickLookView() const {
    // Null unless the pane's replacement for the web view is a Quick Look view, so callers also
    // use it to ask whether one is shown.
    return qobject_cast<VTQuickLookView*>(m_pane->replacement());
}

void VTWindowChrome::showQuickLookForFile(const QUrl& fileURL) {
    MarkdownDocument* doc = document();
    if (!doc || !m_window) return;
    const QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path();
    doc->kind().isQuickLookPreview = true;
    // Matches the suffix exactly but in either case: "REPORT.DOC" counts as a Word file,
    // "report.docx" does not.
    const bool word = QFileInfo(path).suffix().toLower() == QLatin1String("doc");
    const QString message =
        word ? QStringLiteral("To open this file in Vantry, please re-save it as a DOCX file")
             : QStringLiteral("Not a Markdown File - Preview only, cannot export");
    const QString verbose =
        word ? QStringLiteral("DOC files are not compatible with Vantry, and this document has been "
                              "opened as a Quick Look preview. Most of Vantry's functionality is "
                              "disabled in this mode. To open this document in Vantry, please "
                              "re-save it as a DOCX file.")
             : QStringLiteral("This document is not a recognized format and has been opened as a "
                              "Quick Look preview. Most of Vantry functionality is disabled. To open "
                              "this file in Vantry, save it as a compatible format (e.g. Markdown, "
                              "DOCX, Scrivener, etc.).");
    // The status line is put into this mode before its message is set.
    m_window->m_status->setQuickLookMode(true);
    doc->updateStatusMessage(message, verbose);
    VTDocumentStatus::of(*doc).colorStatusMessage(QStringLiteral("FF0000"));
    VTDocumentStatus::of(*doc).setExportEnabled(false);
    // A repeated call for the same file refreshes the status but keeps the view that is already
    // there.
    if (quickLookView() && quickLookView()->path() == path) return;
    m_pane->replaceWebView(new VTQuickLookView(path));
}

// ---- Find ----

VTSourceFindBar* VTWindowChrome::sourceFindBar() {
    // Made on first use and then kept. Before the window has a source view there is nothing to
    // search, and the result is null, which callers must expect.
    if (m_findBar || !m_window || !m_window->m_source) return m_findBar.get();
    QPointer<VTWindowChrome> self(this);
    auto didUpdate = [self](const QString& text) {
        if (self) self->sourceViewSearchControllerDidUpdateFindString(text);
    };
    if (findBarFactory()) m_findBar = findBarFactory()(m_window->m_source, didUpdate);
    // Also steps in when a factory is set but returns nothing.
    if (!m_findBar) m_findBar = std::make_unique<SourceSearchBar>(m_window->m_source, didUpdate);
    return m_findBar.get();
}

void VTWindowChrome::updateSourceFindBarAppearance(const QColor& background, const QColor& text) {
    // A bar that does not exist yet needs no update: the built-in one takes its colours from the
    // source view's palette when it is made.
    if (m_findBar) m_findBar->updateAppearance(background, text);
}

void VTWindowChrome::showSearchField() {
    if (!m_window) return;
    VTSourceFindBar* bar = sourceFindBar();
    if (m_window->sourceTabShown()) {
        // Opens with the last search string, which the find pasteboard shares between searches.
        if (bar) bar->show(platform::FindPasteboard::string());
        return;
    }
    m_window->m_stack->setCurrentIndex(0);
    MarkdownDocument* doc = document();
    if (!doc) return;
    // The keyboard goes to the page, whose field takes it once the page has opened the bar.
    auto* view = m_window->webView() ? m_window->webView()->findChild<QWebEngineView*>() : nullptr;
    // In a web engine view the keys go to the focus proxy, if there is one, so that is the widget
    // to filter.
    QWidget* keys = view ? (view->focusProxy() ? view->focusProxy() : view) : nullptr;
    // One collector at a time: pressing Find again while the page has not answered keeps the first
    // one and what it holds.
    if (keys && !m_findTypeAhead) {
        keys->setFocus(Qt::ShortcutFocusReason);
        auto* typeAhead = new FindTypeAhead(keys);
        keys->installEventFilter(typeAhead);
        m_findTypeAhead = typeAhead;
    }
    QPointer<VTWindowChrome> self(this);
    QPointer<MarkdownDocument> weak(doc);
    doc->runJavascript(
        QStringLiteral("if(window.Vantry&&Vantry.pager&&Vantry.pager.active){Vantry.pager.destroy();}Vantry.find.init()"),
        [self, weak](const QString&) {
            // The answer to a second Find may arrive after the first has already taken the
            // collector away.
            if (!self || !self->m_findTypeAhead) return;
            // Copied out first, since the text is part of the object deleted next. Deleting it
            // also removes the event filter, so later keys go straight to the page.
            const QString held = static_cast<FindTypeAhead*>(self->m_findTypeAhead.data())->text;
            delete self->m_findTypeAhead.data();
            if (weak && !held.isEmpty())
                weak->runJavascript(QStringLiteral("Vantry.find.typeAhead(%1)").arg(VTNSString::jsonStringLiteral(held)));
        });
}

// The tab in front decides where the search runs: the source find bar, or the page's own script
// for the preview.
void VTWindowChrome::doFindNext() {
    VTSourceFindBar* bar = sourceFindBar();
    if (m_window && m_window->sourceTabShown()) {
        if (bar) bar->findNext();
    } else if (MarkdownDocument* doc = document()) {
        doc->runJavascript(QStringLiteral("Vantry.find.next()"));
    }
}

void VTWindowChrome::doFindReverse() {
    VTSourceFindBar* bar = sourceFindBar();
    if (m_window && m_window->sourceTabShown()) {
        if (bar) bar->findPrevious();
    } else if (MarkdownDocument* doc = document()) {
        doc->runJavascript(QStringLiteral("Vantry.find.prev()"));
    }
}

void VTWindowChrome::hideSearchField() {
    if (m_findBar) m_findBar->hide();
    // With the preview in front, the switcher goes back to the images that offer the source.
    if (m_window && !m_window->sourceTabShown()) setSwitcherImages(QStringLiteral("source"));
}

void VTWindowChrome::sourceViewSearchControllerDidUpdateFindString(const QString& text) {
    // Emptying the field does not wipe the string the next search starts with.
    if (!text.isEmpty()) platform::FindPasteboard::setString(text);
}

// ---- Widths ----

QRect VTWindowChrome::pinnedFrame(const QRect& frame, const QSize& parent, bool widthSizable,
                                  bool heightSizable) {
    // Stretches the sizable sides to the parent's far edges and leaves the origin alone. With x 10
    // and width 180 in a parent 200 wide, the right edge is 10 short and the width becomes 190.
    QRect f = frame;
    // The tolerance ignores a rounding difference of one pixel: an edge at 199 of 200 is left as
    // it is, one at 198 is moved.
    if (widthSizable && std::abs(f.x() + f.width() - parent.width()) >= 1.5)
        f.setWidth(parent.width() - f.x());
    if (heightSizable && std::abs(f.y() + f.height() - parent.height()) >= 1.5)
        f.setHeight(parent.height() - f.y());
    return f;
}

void VTWindowChrome::layoutToolbarStrip() {
    if (!m_window || !m_toolbarStrip) return;
    // Covers the strip along the bottom edge where the status bar sits, whether that is shown or
    // not. It is in no layout, so each resize has to place it again.
    m_toolbarStrip->setGeometry(0, m_window->height() - kStatusBarHeight, m_window->width(),
                                kStatusBarHeight);
}

void VTWindowChrome::toolbarVisibilityDidChange() {
    if (m_toolbarStrip) m_toolbarStrip->vt_toolbarVisibilityDidChange();
}

void VTWindowChrome::windowDidResize() {
    layoutToolbarStrip();
    // A button that is not shown needs no move; updateIndicator() places it when it shows it.
    if (m_overrideButton && !m_overrideButton->isHidden()) m_overrideButton->layoutInStatusBar();
    syncDeckContentWidth();
}

void VTWindowChrome::syncDeckContentWidth() {
    MarkdownDocument* doc = document();
    // A document being torn down still exists for a moment, but must not set off a new layout.
    if (!doc || doc->flags().isDeallocating()) return;
    // The pane's children follow its width; everything else is laid out by Qt.
    m_pane->relayout();
}

void VTWindowChrome::rememberToolbarLayoutBeforeFullScreen() {
    // Old frames are dropped first, so a call that then returns early leaves nothing outdated to
    // restore.
    m_deckToolbarFrames.clear();
    m_hasDeckToolbarFrames = false;
    // In full screen the frames already have the wide layout and are not the ones to come back to.
    if (!m_window || m_window->isFullScreen()) return;
    QStatusBar* bar = m_window->statusBar();
    m_deckToolbarFrames.insert(bar, bar->geometry());
    // The widgets serve as lookup keys only. Restoring walks the children alive at that time, so a
    // pointer to a deleted one is never followed.
    for (QWidget* w : bar->findChildren<QWidget*>()) m_deckToolbarFrames.insert(w, w->geometry());
    m_deckToolbarFramesWidth = m_window->width();
    m_hasDeckToolbarFrames = true;
}

void VTWindowChrome::restoreToolbarLayoutAfterFullScreen() {
    const QHash<QWidget*, QRect> frames = m_deckToolbarFrames;
    const bool had = m_hasDeckToolbarFrames;
    // Forgotten before use, so one remembered layout is applied at most once, even if the state
    // changes again.
    m_deckToolbarFrames.clear();
    m_hasDeckToolbarFrames = false;
    // The frames fit only the width they were taken at; if the window returns more than 2 pixels
    // wider or narrower, the normal layout stands.
    if (!had || !m_window || std::abs(m_window->width() - m_deckToolbarFramesWidth) > 2) return;
    QStatusBar* bar = m_window->statusBar();
    QList<QWidget*> tree{bar};
    tree.append(bar->findChildren<QWidget*>());
    for (QWidget* w : tree) {
        const auto it = frames.constFind(w);
        if (it == frames.constEnd()) continue;
        const QRect now = w->geometry();
        if (now.x() == it->x() && now.width() == it->width()) continue;
        // Only x and width are put back. The present y and height are kept, because the bar may
        // have slid in or out in the meantime.
        w->setGeometry(it->x(), now.y(), it->width(), now.height());
    }
}

// ---- Rule overrides ----

void VTWindowChrome::updateTessaryStatusIndicator() {
    if (m_overrideButton) m_overrideButton->updateIndicator();
    // The change may come from an item of these menus: they are rebuilt after it returns.
    QPointer<VTWindowChrome> self(this);
    // build() clears both menus and so deletes their items; done at once, that could destroy the
    // item whose signal is still being delivered.
    platform::dispatchMainAsync([self] {
        if (self && self->m_enableMenu && self->m_overrideMenu)
            VTTessaryPreviewMenus::build(self->m_enableMenu, self->m_overrideMenu, self->document());
    });
}

// ---- Window events ----

bool VTWindowChrome::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the plain object pointer stored at construction; m_window is tested too, since
    // it is null once the window is being destroyed.
    if (watched == m_windowObject && !m_window.isNull()) {
        switch (event->type()) {
            case QEvent::Resize:
                windowDidResize();
                break;
            case QEvent::WindowTitleChange:
                if (m_strip) m_strip->setTitle(m_window->windowTitle());
                break;
            case QEvent::WindowStateChange: {
                const bool minimized = m_window->isMinimized();
                // The state event also arrives for changes such as maximizing, so the stored flag
                // picks out a real change to or from minimized.
                if (minimized && !m_minimized) windowWillMiniaturize();
                if (!minimized && m_minimized) windowDidDeminiaturize();
                syncDeckContentWidth();
                // Runs after any change that ends outside full screen; with no remembered frames
                // it returns at once.
                if (!m_window->isFullScreen()) restoreToolbarLayoutAfterFullScreen();
                break;
            }
            default:
                break;
        }
    }
    // The events are only observed here and still reach the window.
    return QObject::eventFilter(watched, event);
}
