/*
 * Loads a web page the user names, lets the user click an element, turns the styles reported for
 * it into CSS and saves that as a custom style. Control runs from extractStyles through
 * loadFinished and injectSelectionScript to the injected scripts, whose result comes back over the
 * web channel to the bridge and on to styleExtracted. That stores the CSS and shows a preview,
 * after which saveStyles can write, register and offer it. m_lock, m_previewMode and m_pageURL
 * must be set before the load that depends on them. The request filter runs on another thread and
 * gets the page host through an atomic pointer.
 */
#include "app/styles/VTStyleStealerController.h"

#include "app/styles/VTUserGestureWatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/core/SaveFile.h"
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWindow>

#include <atomic>
#include <mutex>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTResourceValidator.h"
#include "app/preview/VTAppShell.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleStealerRules.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/EngineProxy.h"
#include "platform/ui/HelpButtonImages.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebView.h"

namespace rules = VTStyleStealerRules;

namespace {

// Our selection scripts live in this world: the page's own script cannot see them or the
// channel object they talk to.
constexpr quint32 kSelectionWorld = QWebEngineScript::ApplicationWorld;

// The English text is itself the lookup key, so changing a literal passed here also means changing
// the SpecialWindows table.
QString sw(const QString& text) {
    return vtlocalized::localizedStringFromTable(text, QStringLiteral("SpecialWindows"));
}

// Guards storedHooks(). As a function-local static it is built on first use, so hooks can be set
// during start-up regardless of the order in which other statics are initialised.
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

// Callers hold hooksMutex() for as long as they use the returned reference. Members left unset
// stay unset here; the defaults are filled into copies.
VTStyleStealerHooks& storedHooks() {
    static VTStyleStealerHooks h;
    return h;
}

// A resource that is not found, cannot be opened or has no content gives the same empty string, so
// callers test isEmpty() and do their own logging.
QString readResource(const QString& name) {
    const QString path = platform::ResourceLocator::resourcePath(name);
    if (path.isEmpty()) return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QString htmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

}  // namespace

// Copies the stored hooks under the lock and fills the gaps in the copy after releasing it. The
// hooks therefore run without the mutex held, and one of them may call VTSetStyleStealerHooks
// without a deadlock. A caller that needs two hooks to belong together should take one copy and
// use both from it.
VTStyleStealerHooks VTStyleStealerHooksInUse() {
    VTStyleStealerHooks h;
    {
        std::lock_guard lock(hooksMutex());
        h = storedHooks();
    }
    if (!h.savePanel)
        h.savePanel = [](const QString& title, const QString& name, const QString& folder,
                         QWidget* parent) -> std::optional<QString> {
            // With folder "/a/styles" and name "x.css" the dialog starts at "/a/styles/x.css";
            // with an empty folder it gets the bare name and picks its own directory.
            const QString start = folder.isEmpty() ? name : folder + u'/' + name;
            const QString path = QFileDialog::getSaveFileName(parent, title, start,
                                                              QStringLiteral("CSS (*.css)"));
            // Qt reports a cancelled dialog as an empty path, which becomes nullopt here so that
            // saveStyles can stop.
            if (path.isEmpty()) return std::nullopt;
            return path;
        };
    if (!h.currentDocument)
        h.currentDocument = []() -> QObject* {
            // Without an application shell there is no current document, and the callers treat
            // null as nothing to apply to.
            VTAppShell* controller = VTAppShell::shared();
            return controller ? controller->currentMarkdownDocument() : nullptr;
        };
    if (!h.applyStyle)
        h.applyStyle = [](QObject* document, qint64 number) {
            VTAppShell* controller = VTAppShell::shared();
            return controller && controller->applyPreviewStyleChange(document, number);
        };
    return h;
}

// Replaces the whole set, not single members: a hook missing from the new set falls back to its
// default at the next VTStyleStealerHooksInUse().
void VTSetStyleStealerHooks(VTStyleStealerHooks hooks) {
    std::lock_guard lock(hooksMutex());
    storedHooks() = std::move(hooks);
}

// ---------------------------------------------------------------------------------------------
// The bridge: what our selection scripts may call.

void VTStyleStealerBridge::log(const QVariant& message) {
    // The text comes from script, so its length is capped at 4096 characters before it goes into
    // the log.
    const QString text = message.toString().left(4096);
    DDLogDebug(QStringLiteral("[Style Stealer JS] %1").arg(text));
}

// Entry point for the injected selection script. The bridge must be a child of the controller,
// because the owner is found through parent(); with another parent the result is dropped without a
// log line.
void VTStyleStealerBridge::styleExtracted(const QVariant& result) {
    auto* owner = qobject_cast<VTStyleStealerController*>(parent());
    if (!owner) return;
    // A pick is the user's click in the view; a page's script that clicks for itself picks nothing.
    if (!owner->takeUserPick()) {
        DDLogWarn(QStringLiteral("[Style Stealer] A pick without the user's click ignored"));
        return;
    }
    owner->styleExtracted(result);
}

// ---------------------------------------------------------------------------------------------
// The request filter, on the engine's thread for requests: it compares with its own copy of
// the page host, swapped whole when the page changes.

class VTStyleStealerInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    explicit VTStyleStealerInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}
    void setPageHost(const QString& host) {
        // Stores a new immutable string instead of changing the old one. A request being filtered
        // at that moment keeps the previous string alive through its own shared pointer and
        // finishes with a consistent host.
        m_host.store(std::make_shared<const QString>(host.toLower()));
    }
    QString pageHost() const {
        const auto host = m_host.load();
        return host ? *host : QString();
    }
    // Returning without info.block(true) lets the request go on. The checks run in a fixed order:
    // built-in pages first, then the rule about public and private addresses, then the style
    // stealer's own filter, and a request refused by one never reaches the next.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        // Our own built-in pages (data and about URLs) are never filtered.
        if (url.scheme() == u"data" || url.scheme() == u"about") return;
        // A page from a public address reaches neither this machine nor the local network
        // through us, by its own requests or by a redirect.
        if (platform::leadsFromPublicIntoPrivateNetwork(info.initiator(), info.firstPartyUrl(), url)) {
            DDLogWarn(QStringLiteral("[Style Stealer] Refused %1: a page from a public address may not reach "
                                     "this machine or the local network")
                          .arg(url.toString().left(300)));
            info.block(true);
            return;
        }
        // The PNG check is handed to the rules as a callback. A failure is logged here with its
        // address, and the rules get false back to decide on.
        const rules::FilterDecision decision =
            rules::filterRequest(url, pageHost(), [](const QUrl& png) {
                if (VTResourceValidator::validatePNG(png)) return true;
                DDLogWarn(QStringLiteral("[Style Stealer] PNG failed validation: %1").arg(png.toString()));
                return false;
            });
        if (decision.blocked()) {
            DDLogWarn(decision.logLine);
            info.block(true);
            return;
        }
        // Reached once both checks have let the request through, so a refused address is never
        // announced to the engine proxy as allowed.
        platform::engineproxy::allowRequest(url, platform::engineproxy::fromPublicPage(info));
    }

  private:
    // Starts as an empty string, not a null pointer, so requests made before the first setPageHost
    // are compared with an empty host.
    std::atomic<std::shared_ptr<const QString>> m_host{std::make_shared<const QString>()};
};

// The page: link clicks wait while the user picks an element (Ctrl-click passes), and no page
// opens a window.
class VTStyleStealerPage : public QWebEnginePage {
  public:
    // The controller is the parent of the page while the profile has none, so the destructor has
    // to delete them explicitly in the right order.
    VTStyleStealerPage(QWebEngineProfile* profile, VTStyleStealerController* owner)
        : QWebEnginePage(profile, owner), m_owner(owner) {}

  protected:
    // Ctrl is read at the moment of the decision, not when the mouse went down. The load started
    // by extractStyles is no link click, so the second argument is false for it although the lock
    // is already on.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const bool command = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
        if (!rules::navigationAllowed(m_owner->selectionNavigationLockEnabled(),
                                      type == NavigationTypeLinkClicked, command)) {
            DDLogDebug(QStringLiteral("[Style Stealer] Blocking link navigation during selection: %1")
                           .arg(url.toString()));
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    // A null page tells the engine that there is no window for the request, so target="_blank"
    // links and window.open() lead nowhere.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  private:
    VTStyleStealerController* m_owner;
};

// The dark frameless window; moved by dragging its background.
class VTStyleStealerWindow : public QWidget {
  public:
    // Has no parent widget, so it is a top-level window that the controller must delete itself.
    explicit VTStyleStealerWindow(VTStyleStealerController* owner)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_owner(owner) {
        // Without the translucent background the corners outside the rounded rectangle would be
        // filled in.
        setAttribute(Qt::WA_TranslucentBackground);
        // Closing just hides the window: the controller keeps pointers to it and its child widgets
        // and deletes it in its own destructor.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(QStringLiteral("Style Stealer"));
        resize(1000, 760);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        // Alpha 204 of 255 makes the black background 80 percent opaque.
        p.fillPath(path, QColor(0, 0, 0, 204));
    }
    // The child widgets have no layout manager, so each resize places them again by hand. Qt
    // delays the resize event of a hidden widget until it is shown, and by then buildWindow has
    // created the controls that layoutControlsAtTop uses.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_owner->layoutControlsAtTop();
    }
    // Hands the drag to the window system, which also works where a client may not position its
    // own windows. Buttons, field and web view take their own presses, so what arrives here is
    // mostly the bare background; windowHandle() is null until the native window exists.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
    }
    // The owner is told first, while the URL field still holds the address it has to store.
    void closeEvent(QCloseEvent* event) override {
        m_owner->windowWillClose();
        QWidget::closeEvent(event);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // Qt sends ActivationChange when the window gains and when it loses activation; the second
        // test keeps the gain.
        if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
            QPointer<VTStyleStealerController> owner(m_owner);
            // Layout waits for the next turn of the event loop, after the activation has been
            // handled. With m_owner as its context the timer does not fire once the controller is
            // gone.
            QTimer::singleShot(0, m_owner, [owner] {
                if (owner) owner->layoutControlsAtTop();
            });
            // Someone who copies an address elsewhere and comes back finds it filled in, but an
            // address already in the field is left alone.
            if (m_owner->urlField() && m_owner->urlField()->text().isEmpty())
                m_owner->checkClipboardForURL();
        }
    }

  private:
    VTStyleStealerController* m_owner;
};

// ---------------------------------------------------------------------------------------------

VTStyleStealerController::VTStyleStealerController(QObject* parent) : QObject(parent) {
    buildWindow();
}

// The order matters: Qt requires a profile to outlive its pages, and the page, being a child of
// this object, would otherwise be deleted after this body, when the profile is already gone. The
// view goes first because it displays the page, and the window takes the remaining controls with
// it.
VTStyleStealerController::~VTStyleStealerController() {
    if (m_activationObserver) platform::NotificationCenter::defaultCenter().removeObserver(m_activationObserver);
    // The page goes before its profile.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_page = nullptr;
    delete m_window;
    delete m_profile;
}

QWidget* VTStyleStealerController::window() const {
    return m_window;
}

// Builds in dependency order: controls, profile, page, channel and scripts, view, signal
// connections, first content. The scripts must be in place before setHtml at the end, since an
// inserted script reaches documents created after it, and the connections must exist before the
// last address is put into the field.
void VTStyleStealerController::buildWindow() {
    m_window = new VTStyleStealerWindow(this);
    auto* field = new QLineEdit(m_window);
    field->setPlaceholderText(QStringLiteral("https://example.com"));
    m_urlField = field;
    m_extractButton = new QPushButton(sw(QStringLiteral("Extract Styles")), m_window);
    m_saveButton = new QPushButton(sw(QStringLiteral("Save")), m_window);
    m_helpButton = new QPushButton(m_window);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setIcon(platform::helpButtonImage(QStringLiteral("HelpButtonHighlight")));
    m_helpButton->setToolTip(QStringLiteral("Help"));
    // Keeps the help button out of the tab chain, and clicking it does not take the focus from the
    // URL field.
    m_helpButton->setFocusPolicy(Qt::NoFocus);
    auto* spinner = new QLabel(QStringLiteral("…"), m_window);
    spinner->setStyleSheet(QStringLiteral("color: white;"));
    m_progress = spinner;

    // The off-the-record profile of the inspected pages, with our product token after the
    // engine's own user agent.
    platform::prepareEngine();
    // Built without a storage name, which is what makes it off the record: cookies and cache stay
    // in memory. It gets no parent so that the destructor can decide when it goes.
    m_profile = new QWebEngineProfile();
    m_profile->setHttpUserAgent(m_profile->httpUserAgent() + u' ' + QLatin1String(kProductToken));
    // The profile does not take ownership of the interceptor. As a child of the controller it is
    // deleted after the destructor body and thus outlives the profile that calls it.
    m_interceptor = new VTStyleStealerInterceptor(this);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_page = new VTStyleStealerPage(m_profile, this);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);

    // The channel, and the scripts of every new page environment.
    m_bridge = new VTStyleStealerBridge(this);
    auto* channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("styleStealer"), m_bridge);
    m_page->setWebChannel(channel, kSelectionWorld);
    // Qt ships this client library as a built-in resource; it defines the QWebChannel constructor
    // used by the vt-channel script below.
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelSource;
    if (channelScript.open(QIODevice::ReadOnly)) channelSource = QString::fromUtf8(channelScript.readAll());
    // Registers a script on the page, to run in the main frame of each new document but not in its
    // subframes. The name is what loadFinished later uses to find and remove vt-early-media.
    auto addScript = [this](const QString& name, const QString& source, quint32 world,
                            QWebEngineScript::InjectionPoint point) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setWorldId(world);
        script.setInjectionPoint(point);
        script.setRunsOnSubFrames(false);
        m_page->scripts().insert(script);
    };
    // Injected at document creation in the page's own world, so the replaced functions are in
    // place before the page's scripts run. From an isolated world they would not affect those
    // scripts.
    addScript(QStringLiteral("vt-early-media"), earlyMediaBlockScript(), QWebEngineScript::MainWorld,
              QWebEngineScript::DocumentCreation);
    addScript(QStringLiteral("vt-webcrypto"), webCryptoBlockerScript(), QWebEngineScript::MainWorld,
              QWebEngineScript::DocumentCreation);
    // The leading newline and semicolon close whatever the library text ends with, so the appended
    // function cannot merge with it. The channel handshake is asynchronous: window.styleStealer
    // appears when the callback runs, not as soon as the script ends.
    addScript(QStringLiteral("vt-channel"),
              channelSource +
                  QStringLiteral("\n;(function(){ if (typeof qt === 'undefined' || !qt.webChannelTransport) return;"
                                 "new QWebChannel(qt.webChannelTransport, function(ch) {"
                                 "  window.styleStealer = ch.objects.styleStealer; }); })();"),
              kSelectionWorld, QWebEngineScript::DocumentCreation);

    m_view = new QWebEngineView(m_window);
    m_view->setPage(m_page);
    m_gestures = new VTUserGestureWatch(m_view);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        setPageHost(url.host());
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { loadFinished(ok); });

    connect(field, &QLineEdit::textChanged, this, [this] { urlChanged(); });
    // Return does not go through the button and its enabled state, so the address is checked here
    // again.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (rules::isValidURL(m_urlField->text())) extractStyles();
    });
    connect(m_extractButton, &QPushButton::clicked, this, [this] { extractStyles(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveStyles(); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] {
        VTAlertRequest help;
        help.messageText = sw(QStringLiteral("Style Stealer"));
        help.informativeText = sw(QStringLiteral(
            "Enter the address of a web page and click 'Extract Styles'. When the page has "
            "loaded, click the smallest element that holds all of the content whose look you "
            "want (Ctrl-click follows a link). Save keeps the result as a custom style."));
        VTSharedAccessPrompter()->runAlert(help, m_window);
    });
    QWidget::setTabOrder(m_urlField, m_extractButton);
    QWidget::setTabOrder(m_extractButton, m_saveButton);

    // The last address, else one from the clipboard.
    const QString last =
        platform::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(kLastURLKey));
    if (!last.isEmpty()) {
        m_urlField->setText(last);
        m_pageURL = last;
    }
    // Has no effect when a last address was restored, since the clipboard is consulted for an
    // empty field.
    checkClipboardForURL();
    // Zero stands for no observer, and the destructor then has nothing to remove.
    m_activationObserver = 0;

    // Sample content until the first extraction. It ends in loadFinished like a real page.
    m_view->setHtml(generateAlpineStyleHTML());
    m_saveButton->setEnabled(false);
    // Set explicitly because textChanged has not fired if the field stayed empty.
    m_extractButton->setEnabled(!m_urlField->text().isEmpty() && rules::isValidURL(m_urlField->text()));
    m_progress->hide();
    layoutControlsAtTop();
    QTimer::singleShot(100, this, [this] { layoutControlsAtTop(); });
}

// Activating the window also sets off its activation handling, and with it the clipboard check for
// an empty field.
void VTStyleStealerController::showWindow() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Both branches end in windowWillClose: a visible window gets there through its close event, a
// hidden one directly. A second call does no harm because m_closed stops it.
void VTStyleStealerController::close() {
    if (m_window && m_window->isVisible())
        m_window->close();
    else
        windowWillClose();
}

// Places the controls by hand. At the initial 1000 by 760 the field spans x 20 to 800, the extract
// button starts at 806, the help button spans 959 to 980, and the view covers 960 by 660 from (20,
// 80), leaving a margin of 20 at the sides and bottom.
void VTStyleStealerController::layoutControlsAtTop() {
    if (!m_window) {
        DDLogWarn(QStringLiteral("[Style Stealer] No window, returning early"));
        return;
    }
    const int w = m_window->width();
    const int top = 40;  // the row's bottom edge lies 64 points below the top
    // Text width plus 12 pixels of padding, at least 70: a 40 pixel label gives 70, a 90 pixel
    // label gives 102. Translated titles therefore widen the button, and the save button moves
    // along with the extract button.
    auto buttonWidth = [](QPushButton* button) {
        return std::max(button->fontMetrics().horizontalAdvance(button->text()) + 12, 70);
    };
    // The lower bound of 0 keeps the width from turning negative in a window narrower than 220
    // pixels.
    m_urlField->setGeometry(20, top, std::max(0, w - 220), 24);
    const int extractWidth = buttonWidth(m_extractButton);
    m_extractButton->setGeometry(w - 194, top, extractWidth, 24);
    m_saveButton->setGeometry(w - 194 + extractWidth + 6, top, buttonWidth(m_saveButton), 24);
    // Lies over the right end of the field, at x 776 to 792 in a window 1000 wide.
    m_progress->setGeometry(w - 224, 44, 16, 16);
    m_helpButton->setGeometry(w - 41, 43, 21, 21);
    if (m_view) m_view->setGeometry(20, 80, std::max(0, w - 40), std::max(0, m_window->height() - 100));
}

// Updates the button and leaves m_pageURL alone, so editing the field after an extraction does not
// change the address used for the preview title or the file name.
void VTStyleStealerController::urlChanged() {
    const QString text = m_urlField ? m_urlField->text() : QString();
    m_extractButton->setEnabled(!text.isEmpty() && rules::isValidURL(text));
}

void VTStyleStealerController::checkClipboardForURL() {
    if (!m_urlField) return;
    // isModified() is true after the user's own typing and reset by setText(). This covers the
    // user who has just cleared the field to type something new: it is empty, yet must not be
    // filled from the clipboard.
    if (m_urlField->hasFocus() && m_urlField->isModified()) {
        DDLogDebug(QStringLiteral("[Style Stealer] Skipping clipboard check - user is editing URL field"));
        return;
    }
    if (!m_urlField->text().isEmpty()) return;
    // Gives an address when the clipboard text is exactly one complete URL; other text leaves the
    // field as it is.
    const auto address =
        rules::singleFullyQualifiedURLFromString(platform::GeneralPasteboard::shared().string());
    if (!address) {
        DDLogDebug(QStringLiteral("[Style Stealer] Clipboard does not contain a single fully qualified URL"));
        return;
    }
    m_urlField->setText(*address);
    m_pageURL = *address;
    m_extractButton->setEnabled(true);
    DDLogDebug(QStringLiteral("[Style Stealer] Found single fully qualified URL in clipboard, populated field"));
}

// All checks come before the first change of state, so a refused address leaves the current page,
// lock and buttons as they were. After a successful load the extract button stays disabled until a
// pick has been handled or the text in the field changes.
void VTStyleStealerController::extractStyles() {
    const QString text = m_urlField->text();
    if (!rules::isValidURL(text)) return;
    const QString normalized = rules::normalizedAddress(text);
    const QUrl url(normalized);
    if (url.host().isEmpty()) return;
    m_pageURL = normalized;
    // Both flags are set before the load, because acceptNavigationRequest reads the lock and
    // injectSelectionScript reads m_previewMode once the page has arrived.
    m_lock = true;
    m_previewMode = false;
    m_extractButton->setEnabled(false);
    m_progress->show();
    // Set before load(), because urlChanged comes later: the first requests of the new page would
    // otherwise be compared with the host of the previous one.
    setPageHost(url.host());
    DDLogDebug(QStringLiteral("[Style Stealer] Loading URL in preview web view: %1").arg(normalized));
    m_view->load(url);
    DDLogDebug(QStringLiteral("[Style Stealer] Load request sent, waiting for didFinishLoadForFrame..."));
}

void VTStyleStealerController::setPageHost(const QString& host) {
    if (m_interceptor) m_interceptor->setPageHost(host);
}

// Runs for the built-in pages too, since setHtml also ends in this signal. A failed load undoes
// what extractStyles set up: spinner, button and lock.
void VTStyleStealerController::loadFinished(bool ok) {
    // The early media blocker reaches one page only: the first one made.
    for (const QWebEngineScript& s : m_page->scripts().find(QStringLiteral("vt-early-media")))
        m_page->scripts().remove(s);
    if (!ok) {
        DDLogError(QStringLiteral("[Style Stealer] Navigation failed for webView: preview, error: %1")
                       .arg(m_view->url().toString()));
        m_progress->hide();
        m_extractButton->setEnabled(true);
        m_lock = false;
        Q_EMIT loadDone(false);
        return;
    }
    m_progress->hide();
    // Queued before loadDone is sent, so a listener that runs its own script in the page comes
    // after these.
    injectSelectionScript();
    Q_EMIT loadDone(true);
}

// Fire and forget: the script runs asynchronously in the page's process and its result is
// discarded. The isolated world shares the document with the page but not its global variables.
void VTStyleStealerController::runInSelectionWorld(const QString& script) {
    m_page->runJavaScript(script, kSelectionWorld);
}

// Makes the page present its light look. A script asking matchMedia for '(prefers-color-scheme:
// dark)' gets matches false, for light it gets true, and other queries go to the original
// function. The faked answers have listener functions that do nothing, so page code can still
// register with them. The flag on window makes a second run in the same document do nothing.
QString VTStyleStealerController::lightSchemeScript() {
    return QStringLiteral(R"JS((function(){try{
if (window.__vtForceLightApplied) return; window.__vtForceLightApplied = true;
var head = document.head || document.getElementsByTagName('head')[0] || document.documentElement;
var meta = document.querySelector('meta[name="color-scheme"]');
if (!meta) { meta = document.createElement('meta'); meta.setAttribute('name','color-scheme'); head.appendChild(meta); }
meta.setAttribute('content','light');
var style = document.createElement('style'); style.id = 'vt-force-light-style';
style.textContent = ':root{color-scheme: light !important;}'; head.appendChild(style);
var original = window.matchMedia ? window.matchMedia.bind(window) : null;
window.matchMedia = function(q) {
  var text = String(q);
  var fake = function(m) { return {matches: m, media: text, addListener: function(){}, removeListener: function(){},
    addEventListener: function(){}, removeEventListener: function(){}, dispatchEvent: function(){ return false; }, onchange: null}; };
  if (text.indexOf('(prefers-color-scheme: dark)') >= 0) return fake(false);
  if (text.indexOf('(prefers-color-scheme: light)') >= 0) return fake(true);
  return original ? original(q) : fake(false);
};
var root = document.documentElement;
root.setAttribute('data-color-mode','light'); root.setAttribute('data-light-theme','light'); root.setAttribute('data-dark-theme','light');
root.style.backgroundColor = '#fff'; if (document.body) document.body.style.backgroundColor = '#fff';
}catch(e){console.error('[ForceLight] error', e);}})();)JS");
}

// Keeps media from starting while a page is being built. play() returns a resolved promise so that
// page code waiting on it goes on. fetch() is wrapped for string input: a relative path such as
// "/a.json" resolves against the page address and passes, while a string that does not parse as a
// URL is rejected before a request is made.
QString VTStyleStealerController::earlyMediaBlockScript() {
    return QStringLiteral(R"JS((function(){
var create = document.createElement;
document.createElement = function(tag) {
  var el = create.apply(document, arguments);
  try { var t = String(tag).toLowerCase();
    if (['video','audio','iframe','embed','object'].indexOf(t) >= 0) el.setAttribute('loading','lazy'); } catch (e) {}
  return el;
};
[window.HTMLVideoElement, window.HTMLAudioElement].forEach(function(k) {
  if (k && k.prototype) { k.prototype.load = function(){}; k.prototype.play = function(){ return Promise.resolve(); }; }
});
if (window.fetch) {
  var originalFetch = window.fetch;
  window.fetch = function(input) {
    if (typeof input === 'string') {
      try { new URL(input, window.location.href); }
      catch (e) { console.log('Blocking fetch request with invalid URL:', input); return Promise.reject(new Error('Invalid URL blocked')); }
    }
    return originalFetch.apply(this, arguments);
  };
}
console.log('Early media and external script blocking script injected');
})();)JS");
}

// Replaces window.crypto with an empty object that cannot be redefined, so page code that looks
// for crypto.subtle finds undefined. Creating or getting credentials returns a rejected promise,
// which pages can handle like a refusal by the user. Errors are caught so that the rest of the
// page still runs.
QString VTStyleStealerController::webCryptoBlockerScript() {
    return QStringLiteral(R"JS((function(){try{
try { Object.defineProperty(window, 'crypto', {value: {}, configurable: false, writable: false}); }
catch (e) { if (!window.crypto) window.crypto = {}; }
if (navigator.credentials) {
  var refuse = function() { return Promise.reject(new Error('WebAuthn blocked')); };
  if (navigator.credentials.create) navigator.credentials.create = refuse;
  if (navigator.credentials.get) navigator.credentials.get = refuse;
}
console.log('[Style Stealer] WebCrypto APIs blocked');
}catch(e){console.warn('[Style Stealer] WebCrypto blocker error', e);}})();)JS");
}

// Prepares a loaded page for picking. The scripts are sent in the order they depend on each other:
// flag, shared helpers, extractor, light scheme, status bar, and after a pause the call that
// starts the selection.
void VTStyleStealerController::injectSelectionScript() {
    QString extractor = readResource(QStringLiteral("style-extractor.js"));
    if (extractor.isEmpty())
        DDLogError(QStringLiteral("Error: Could not find style-extractor.js in app bundle"));
    // Goes first so that the scripts injected after it can see the flag when they run.
    runInSelectionWorld(QStringLiteral("window.__vtExternalStatusBar = true;"));
    const QString shared = readResource(QStringLiteral("selection-shared.js"));
    if (shared.isEmpty())
        DDLogWarn(QStringLiteral("[Style Stealer] Failed to inject shared selection helpers: %1")
                      .arg(QStringLiteral("selection-shared.js is missing")));
    else
        runInSelectionWorld(shared);
    runInSelectionWorld(extractor);
    // The light scheme changes the page's own globals (matchMedia), so it runs in its world.
    m_page->runJavaScript(lightSchemeScript(), QWebEngineScript::MainWorld);
    // The bar ignores the pointer, so it is never itself the hovered element. Its listener runs in
    // the capture phase and so still sees moves whose propagation the page stops; an element with
    // class="post main" in a div shows as "div.post.main". The second function removes other fixed
    // bars at the top carrying the same instruction, sparing this one by its id.
    runInSelectionWorld(QStringLiteral(R"JS((function(){try{
if (window.__vtExtractorStatusInstalled) return; window.__vtExtractorStatusInstalled = true;
var bar = document.createElement('div'); bar.id = 'vt-extractor-status';
bar.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:2147483647;'
 + 'font:12px/1.6 -apple-system, BlinkMacSystemFont, Segoe UI, Roboto, sans-serif;color:#fff;'
 + 'background:rgba(0,0,0,0.7);padding:6px 10px;box-shadow:0 1px 6px rgba(0,0,0,0.4);pointer-events:none;';
var a = document.createElement('span'); a.textContent = 'Select the smallest element that contains all of the content to extract \u2014 Ctrl-Click to Navigate';
var b = document.createElement('span'); b.textContent = ' \u2014 ';
var c = document.createElement('span'); c.id = 'vt-extractor-hover';
bar.appendChild(a); bar.appendChild(b); bar.appendChild(c);
document.documentElement.appendChild(bar);
document.addEventListener('mousemove', function(e) {
  var el = e.target; if (!el || !el.tagName) return;
  var text = el.tagName.toLowerCase(); var cls = el.getAttribute('class');
  if (typeof cls === 'string' && cls.trim()) text += '.' + cls.trim().split(/\s+/).join('.');
  c.textContent = text;
}, true);
}catch(e){console.error('[SelectionStatus] error', e);}})();
(function(){try{
var nodes = document.querySelectorAll('div,section,header');
for (var i = 0; i < nodes.length; i++) { var n = nodes[i]; var cs = getComputedStyle(n);
  if (cs.position === 'fixed' && cs.top === '0px' && (n.textContent || '').toLowerCase().indexOf('select the smallest element') >= 0
      && !n.querySelector('#vt-extractor-hover') && n.id !== 'vt-extractor-status') n.remove(); }
}catch(e){console.error('[CleanupStatusBars] error', e);}})();)JS"));
    DDLogDebug(QStringLiteral("[Style Stealer] Injected selection status bar and light scheme"));
    // The preview page is for looking only; every other page starts the selection.
    const QString start = m_previewMode
                              ? QStringLiteral("if (window.disableAllInteractions) window.disableAllInteractions();")
                              : QStringLiteral("if (window.startContentSelection) window.startContentSelection();");
    QPointer<VTStyleStealerController> self(this);
    QTimer::singleShot(100, this, [self, start] {
        if (self) self->runInSelectionWorld(start);
    });
}

// Shared by the failing and the successful exits of styleExtracted, so the extract button becomes
// usable again whatever the outcome.
void VTStyleStealerController::resetControls() {
    m_progress->hide();
    m_extractButton->setEnabled(true);
}

// Without a gesture watch the answer is false, so a pick is refused when it cannot be tied to a
// user action.
bool VTStyleStealerController::takeUserPick() {
    return m_gestures && m_gestures->take();
}

// Accepts the result as JSON text or as an already converted object and needs two maps in it,
// "styles" and "fonts". On failure it restores the controls, emits extractionFinished(false) and
// leaves m_extractedStyles untouched, so an earlier extraction can still be saved.
bool VTStyleStealerController::styleExtracted(const QVariant& argument) {
    QVariantMap result;
    bool parsed = false;
    if (argument.typeId() == QMetaType::QString) {
        const QByteArray bytes = argument.toString().toUtf8();
        // The limit counts UTF-8 bytes, not characters: a letter such as é counts as two.
        if (bytes.size() > kMaxMessageBytes) {
            DDLogError(QStringLiteral("[Style Stealer] Extraction result of %1 bytes refused").arg(bytes.size()));
        } else {
            DDLogDebug(QStringLiteral("[Style Stealer] Received JSON string, parsing..."));
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
            if (error.error != QJsonParseError::NoError)
                DDLogError(QStringLiteral("[Style Stealer] JSON parsing error: %1").arg(error.errorString()));
            else if (doc.isObject()) {
                result = doc.object().toVariantMap();
                parsed = true;
            }
        }
    } else if (argument.typeId() == QMetaType::QVariantMap || argument.typeId() == QMetaType::QJsonObject) {
        DDLogDebug(QStringLiteral("[Style Stealer] Received WebScriptObject, attempting conversion..."));
        result = argument.toMap();
        // An object arrives without a length, so it is written out as compact JSON just to measure
        // it against the same limit as text.
        if (QJsonDocument::fromVariant(result).toJson(QJsonDocument::Compact).size() <= kMaxMessageBytes)
            parsed = true;
        else
            DDLogError(QStringLiteral("[Style Stealer] Extraction result over 1 MB refused"));
    }
    if (!parsed) {
        DDLogError(QStringLiteral("[Style Stealer] Error: Could not parse data from JavaScript"));
        resetControls();
        Q_EMIT extractionFinished(false);
        return false;
    }
    const QVariant styles = result.value(QStringLiteral("styles"));
    const QVariant fonts = result.value(QStringLiteral("fonts"));
    // A missing key yields an invalid QVariant and fails here like a wrong type. Empty maps pass.
    if (styles.typeId() != QMetaType::QVariantMap || fonts.typeId() != QMetaType::QVariantMap) {
        DDLogDebug(QStringLiteral("[Style Stealer] Error: Invalid data received from JavaScript"));
        resetControls();
        Q_EMIT extractionFinished(false);
        return false;
    }
    const QVariantMap fontMap = fonts.toMap();
    rules::DroppedParts dropped;
    // The view's own address is preferred because it reflects redirects and followed links. In
    // preview mode, or when the address does not start with "http" (which covers https), the
    // stored m_pageURL is used instead.
    const QString source = m_previewMode ? QString() : m_view->url().toString();
    m_extractedStyles = rules::generateCSSFromStyles(styles.toMap(), &fontMap,
                                                     source.startsWith(u"http") ? source : m_pageURL,
                                                     &dropped);
    // What the rules left out is logged, so a difference between the page and the saved style can
    // be traced. Entries are cut to 200 characters because they come from the page.
    for (const QString& s : dropped.selectors)
        DDLogWarn(QStringLiteral("[Style Stealer] Dropped selector: %1").arg(s.left(200)));
    for (const QString& s : dropped.properties)
        DDLogWarn(QStringLiteral("[Style Stealer] Dropped declaration: %1").arg(s.left(200)));
    for (const QString& s : dropped.imports)
        DDLogWarn(QStringLiteral("[Style Stealer] Dropped import: %1").arg(s.left(200)));
    if (dropped.fontFaces)
        DDLogWarn(QStringLiteral("[Style Stealer] Dropped %1 font-face rules").arg(dropped.fontFaces));
    // Must follow the assignment of m_extractedStyles, which generatePreviewHTML reads.
    switchToPreviewMode();
    m_saveButton->setEnabled(true);
    resetControls();
    Q_EMIT extractionFinished(true);
    return true;
}

// The cleanup script goes to the old document, so it is sent before setHtml replaces it.
// m_previewMode is set before the new page loads because loadFinished then injects the scripts
// again and must disable interaction instead of starting another selection.
void VTStyleStealerController::switchToPreviewMode() {
    m_lock = false;
    runInSelectionWorld(QStringLiteral("if (window.cleanupContentSelection) { window.cleanupContentSelection(); }"));
    m_previewMode = true;
    // The preview has no host of its own, so the previous site stops being the page host for the
    // filter.
    setPageHost(QString());
    m_view->setHtml(generatePreviewHTML());
    QPointer<VTStyleStealerController> self(this);
    QTimer::singleShot(100, this, [self] {
        if (self) self->runInSelectionWorld(QStringLiteral("if (window.disableAllInteractions) { window.disableAllInteractions(); }"));
    });
}

// ---------------------------------------------------------------------------------------------
// Saving and applying

void VTStyleStealerController::saveStyles() {
    if (!m_extractedStyles) return;
    QString folder = VTStyleManager::customStylesDirectoryPath();
    if (folder.isEmpty() || !VTStyleManager::ensureDirectoryExists(folder)) folder.clear();
    const auto chosen = VTStyleStealerHooksInUse().savePanel(
        sw(QStringLiteral("Save Extracted Styles")), rules::generateFilenameFromURL(m_pageURL),
        folder, m_window);
    if (!chosen || chosen->isEmpty()) return;
    saveStylesToFile(*chosen);
}

// Writes first and registers afterwards, so a failed write never leaves an entry in the style
// list. The result tells whether the file was saved; it stays true when the user declines to apply
// the style.
bool VTStyleStealerController::saveStylesToFile(const QString& path) {
    if (!m_extractedStyles) return false;
    platform::SaveFile file(path);
    // The chain stops at the first failure, so commit() is not called after a failed write. Zero
    // bytes written counts as success, since the CSS may be empty.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(m_extractedStyles->toUtf8()) >= 0 &&
              file.commit();
    if (!ok) {
        DDLogError(QStringLiteral("Error saving styles: %1").arg(file.errorString()));
        return false;
    }
    ensureUserWritablePermissionsForStyleAtPath(path);
    const QString identifier = addStyleToCustomStyles(path);
    DDLogDebug(QStringLiteral("Styles saved successfully to: %1").arg(path));
    offerToApplyStyle(path, identifier);
    return true;
}

// Adds read and write for the owner and keeps the other bits: mode 0444 becomes 0644. Failure is
// logged and does not undo the save.
void VTStyleStealerController::ensureUserWritablePermissionsForStyleAtPath(const QString& path) {
    if (path.isEmpty()) return;
    QFileInfo info(path);
    if (!info.exists()) {
        DDLogWarn(QStringLiteral("[Style Stealer] Could not read style permissions for %1: %2")
                      .arg(path, QStringLiteral("no such file")));
        return;
    }
    const QFile::Permissions wanted = info.permissions() | QFile::ReadOwner | QFile::WriteOwner;
    if (!QFile::setPermissions(path, wanted))
        DDLogWarn(QStringLiteral("[Style Stealer] Could not update style permissions for %1: %2")
                      .arg(path, QStringLiteral("refused")));
}

// Registers the file with the style list and returns its identifier. Saving again to the same path
// updates the existing entry instead of adding a duplicate, so a document that uses the style by
// its identifier keeps it.
QString VTStyleStealerController::addStyleToCustomStyles(const QString& path) {
    VTStyleManager& styles = VTStyleManager::sharedManager();
    // The comparison below is on plain text, so a relative path would not match the absolute one
    // stored earlier.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // completeBaseName drops just the last suffix: "my.site.css" gives "my.site". If nothing is
    // left after sanitising, the name becomes "Style".
    QString name = VTStyleManager::sanitizedDisplayName(QFileInfo(absolute).completeBaseName());
    if (name.isEmpty()) name = QStringLiteral("Style");
    QString identifier;
    // The entry that stands for this file: matched by its path only, so a stolen style never
    // re-points another style of the same name.
    for (const VTStyleEntry& entry : styles.customEntries())
        if (entry.path() == absolute) {
            identifier = entry.identifier();
            break;
        }
    if (!identifier.isEmpty()) {
        styles.updateEntryWithIdentifier(identifier, [&](VTStyleEntry& entry) {
            entry.setName(name);
            entry.setPath(absolute);
            entry.setValue(VTStyleEntry::kUpdatedAt, QDateTime::currentDateTimeUtc());
        });
        DDLogDebug(QStringLiteral("Updated existing custom style: %1").arg(name));
    } else {
        identifier = styles.createCustomStyleWithName(name, absolute, styles.count(), true).identifier();
        DDLogDebug(QStringLiteral("Added new custom style: %1").arg(name));
    }
    // Posted after the list has changed, so observers that read it again find the new entry.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QStringLiteral("preferencesUpdatedNotification"));
    center.post(QLatin1String(VTStyleManager::kStyleMenuUpdatedNotification));
    DDLogDebug(QStringLiteral("Custom styles updated via Style Manager"));
    return identifier;
}

// The document is fetched here just to learn whether there is one. applyStyleToCurrentDocument
// fetches it again, because another may be current by the time the alert is answered.
void VTStyleStealerController::offerToApplyStyle(const QString& path, const QString& identifier) {
    QObject* document = VTStyleStealerHooksInUse().currentDocument();
    if (!document) {
        DDLogWarn(QStringLiteral("No current document to apply style to"));
        return;
    }
    const QString name = QFileInfo(path).completeBaseName();
    VTAlertRequest alert;
    alert.messageText = sw(QStringLiteral("Style Saved Successfully!"));
    // The placeholder is filled after the lookup, because the text with %@ is the key; a
    // translation can put the name where its grammar needs it.
    alert.informativeText =
        sw(QStringLiteral("The '%@' style has been saved and added to your custom styles. Would "
                          "you like to apply it to the current document?"))
            .replace(QLatin1String("%@"), name);
    // The order of the buttons carries meaning: the first one must stay the one that applies,
    // since the answer is compared with kAlertFirstButtonReturn.
    alert.buttons = {sw(QStringLiteral("Apply Style")), sw(QStringLiteral("Not Now"))};
    if (VTSharedAccessPrompter()->runAlert(alert, m_window) == kAlertFirstButtonReturn)
        applyStyleToCurrentDocument(identifier);
}

bool VTStyleStealerController::applyStyleToCurrentDocument(const QString& identifier) {
    // One copy serves both calls, so the document and the function applied to it come from the
    // same set of hooks.
    const VTStyleStealerHooks hooks = VTStyleStealerHooksInUse();
    QObject* document = hooks.currentDocument();
    if (!document) {
        DDLogWarn(QStringLiteral("No current document to apply style to"));
        return false;
    }
    // By the style's identifier: its position in the list now, never an older numbering.
    const qint64 index = VTStyleManager::sharedManager().indexForEntryWithIdentifier(identifier);
    if (identifier.isEmpty() || index == VTStyleManager::kNotFound) {
        DDLogError(QStringLiteral("Could not find style '%1' in custom styles").arg(identifier));
        return false;
    }
    if (!hooks.applyStyle(document, index)) {
        DDLogWarn(QStringLiteral("Current document doesn't support setPreviewStyle:"));
        return false;
    }
    DDLogDebug(QStringLiteral("Applied style '%1' to current document").arg(identifier));
    return true;
}

// Reached from the close event and from close() on a hidden window; m_closed makes the
// notification and the signal go out once. An empty field leaves the stored address alone, so the
// next window still offers the last one used. The address is written before observers hear of the
// closing.
void VTStyleStealerController::windowWillClose() {
    if (m_closed) return;
    m_closed = true;
    if (m_urlField && !m_urlField->text().isEmpty()) {
        auto& d = platform::UserDefaults::standardUserDefaults();
        d.setObject(m_urlField->text(), QLatin1String(kLastURLKey));
        d.synchronize();
    }
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kWindowDidCloseNotification));
    Q_EMIT windowClosed();
}

// ---------------------------------------------------------------------------------------------
// Built-in pages

namespace {

// Shared by the start page and the preview, so both show the same elements and can be compared.
// The class names, such as critic-comment, task-list-item and footnotes, are the ones the start
// page's stylesheet addresses; renaming one here means changing it there.
QString sampleSections() {
    return QStringLiteral(R"HTML(
<h2>Text Formatting</h2>
<p>This paragraph has <strong>bold text</strong>, <em>italic text</em>, <u>underlined text</u>, <s>struck text</s>, <mark>marked text</mark>, <small>small text</small>, H<sub>2</sub>O and E = mc<sup>2</sup>. <abbr title="HyperText Markup Language">HTML</abbr> is an abbreviation.</p>
<h3>Links and References</h3>
<p>Here is <a href="#">an inline link</a> and a reference to a footnote.<sup id="fnref1"><a href="#fn1">1</a></sup></p>
<h2>Lists</h2>
<ul><li>First item<ul><li>Nested item</li><li>Another nested item</li></ul></li><li>Second item</li></ul>
<ol><li>Step one</li><li>Step two</li><li>Step three</li></ol>
<dl><dt>Term</dt><dd>The definition of the term.</dd></dl>
<ul class="task-list"><li class="task-list-item"><input type="checkbox" checked disabled> Done</li><li class="task-list-item"><input type="checkbox" disabled> To do</li></ul>
<h2>Blockquotes</h2>
<blockquote><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit. Sed do eiusmod tempor incididunt ut labore.</p></blockquote>
<h2>Code</h2>
<p>Inline <code>code()</code> inside a sentence.</p>
<pre><code>function hello(name) {
  return "Hello, " + name;
}</code></pre>
<h2>Tables</h2>
<table><thead><tr><th>Name</th><th>Value</th><th>Notes</th></tr></thead>
<tbody><tr><td>Alpha</td><td>1</td><td>First</td></tr><tr><td>Beta</td><td>2</td><td>Second</td></tr></tbody></table>
<h2>CriticMarkup</h2>
<p>This is <ins class="critic">inserted</ins>, this is <del class="critic">deleted</del>, <span class="critic-comment">a comment</span> and <mark class="critic-highlight">a highlight</mark>.</p>
<details><summary>A substitution</summary><p><span class="critic-substitution"><del>old</del><ins>new</ins></span></p></details>
<h2>Special Formatting</h2>
<p><span class="highlight">Highlighted text</span> and <span class="spoiler">a spoiler revealed on hover</span>.</p>
<hr>
<h4>Heading Four</h4><h5>Heading Five</h5><h6>Heading Six</h6>
<div class="footnotes"><hr><ol><li id="fn1"><p>The footnote text. <a href="#fnref1">&#8617;</a></p></li></ol></div>
<p><em>Enter a URL above and click 'Extract Styles' to see how that site's styling would look on your comprehensive Markdown content.</em></p>
)HTML");
}

}  // namespace

// Needs no extraction and reads no member, which lets buildWindow show it as the first page.
QString VTStyleStealerController::generateAlpineStyleHTML() {
    return QStringLiteral(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; line-height: 1.6; max-width: 800px; margin: 0 auto; padding: 2em; color: #333; background: #fff; }
h1 { font-size: 2.5em; font-weight: 300; color: #333; } h2 { font-size: 2em; font-weight: 400; color: #444; }
h3 { font-size: 1.5em; font-weight: 500; color: #555; } h4 { font-size: 1.3em; font-weight: 500; color: #666; }
h5 { font-size: 1.1em; font-weight: 600; color: #777; } h6 { font-size: 1em; font-weight: 600; color: #888; }
code, pre { background: #f5f5f5; font-family: 'SF Mono', Monaco, monospace; } pre { padding: 1em; overflow: auto; }
a { color: #007acc; text-decoration: none; } a:hover { text-decoration: underline; }
table { border-collapse: collapse; } th, td { border: 1px solid #ddd; padding: 0.4em 0.8em; }
ins { background: #e6ffed; } del { background: #ffeef0; } .critic-comment { background: #e8f0fe; }
.critic-highlight { background: #fff5b1; } .critic-substitution { background: #f3e8ff; }
details { margin: 1em 0; } summary { cursor: pointer; } abbr { border-bottom: 1px dotted; } mark, .highlight { background: #fff5b1; }
small { font-size: 0.85em; } sub, sup { font-size: 0.75em; } .footnotes { font-size: 0.9em; color: #666; }
.task-list-item { list-style: none; } .spoiler { background: #333; color: #333; } .spoiler:hover { color: #fff; }
</style></head><body><div id="wrapper">
<h1>Lorem Ipsum: A Comprehensive Style Preview</h1>
)HTML") + sampleSections() + QStringLiteral("</div></body></html>");
}

// The extracted CSS follows the base body rule, so at equal specificity the extracted declarations
// win. The padding repeated inline on body still holds against ordinary extracted rules.
QString VTStyleStealerController::generatePreviewHTML() const {
    // Escaped because the name goes into the markup twice. If no domain can be taken from the
    // address, the text "the source page" stands in.
    const QString name = htmlEscaped(rules::extractDomainFromURL(m_pageURL).value_or(QStringLiteral("the source page")));
    // HTML entities are not decoded inside a style element, so the CSS needs its own escaping, not
    // htmlEscaped.
    const QString css = rules::escapedForStyleElement(m_extractedStyles.value_or(QString()));
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>\n"
                          "body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; line-height: 1.6; max-width: 800px; margin: 0 auto; padding: 2em; }\n") +
           css +
           QStringLiteral("\n</style></head><body style=\"padding: 2em;\"><div id=\"wrapper\">\n"
                          "<h1>Style Preview: ") +
           name +
           QStringLiteral("</h1>\n<p>This preview shows how the extracted styles from <strong>") + name +
           QStringLiteral("</strong> will look when applied to comprehensive Markdown content.</p>\n") +
           sampleSections() + QStringLiteral("</div></body></html>");
}
