/*
 * Turns a web address, or the part of a page the user clicks, into a Markdown file that the host
 * opens. Convert hands the address to a worker and falls back to picking by hand when the answer
 * is too short. Manual loads the page and injects a picker, whose HTML returns through the bridge
 * and goes to another worker. Both routes end in createAndOpenTransientPreview on the main thread.
 * Two busy flags and m_closed decide when a closed window may be deleted. A request filter,
 * preference sets and a health timer guard the web view meanwhile.
 */
#include "app/web_import/VTContentExtractorController.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include "platform/core/SaveFile.h"
#include <QScreen>
#include <QThread>
#include <QToolTip>
#include <QUuid>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QtConcurrent>
#include <utility>

#include "app/document/VTLocalizedStrings.h"
#include "app/processing/LinkRewriting.h"
#include "app/preview/VTAppShell.h"
#include "app/web_import/VTContentExtractorRules.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/ui/EngineProxy.h"
#include "platform/ui/HelpButtonImages.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace rules = VTContentExtractorRules;

namespace {

// Why a page did not load, in the writer's words (the web engine's own are its error codes).
QString plainLoadError(const QWebEngineLoadingInfo& info) {
    const QString host = info.url().host().isEmpty() ? QStringLiteral("the site") : info.url().host();
    // The engine connects through our proxy, which knows why the site could not be reached.
    const int unreached = platform::engineproxy::failureFor(info.url());
    // A failure the proxy recorded wins over the engine's code, which for a tunnelled connection
    // would tell only of the proxy. Zero means the proxy recorded nothing.
    const int code = unreached ? unreached : info.errorCode();
    // Within this domain the code is an HTTP status such as 404, not a negative network error, so
    // it must be handled before the range test and the switch. With a proxy failure on record the
    // code is the proxy's and this branch is passed over.
    if (!unreached && info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("the site answered with HTTP status %1").arg(code);
    // Certificate errors fill the range from -200 down to -299: -201 gets this sentence, while
    // -300 goes on to the switch. The range is tested as well as the domain because a code taken
    // from the proxy comes without a matching domain.
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain || (code <= -200 && code > -300))
        return QStringLiteral("the security certificate of %1 is not valid").arg(host);
    switch (code) {
    case -102:  // connection refused
        // The authority keeps an explicit port, such as example.org:8080, where the host alone
        // would drop it. A refusal concerns one port, so the port belongs in the message.
        return QStringLiteral("%1 refused the connection (nothing answers there)").arg(info.url().authority());
    case -105:  // name not resolved
    case -137:  // name resolution failed
        return QStringLiteral("%1 not found (no network, or no such site)").arg(host);
    case -106:  // internet disconnected
        return QStringLiteral("this computer has no network connection");
    case -7:    // timed out
    case -118:  // connection timed out
        return QStringLiteral("%1 did not answer in time").arg(host);
    case -104:  // connection failed
    case -109:  // address unreachable
    case -130:  // proxy connection failed
        return QStringLiteral("%1 cannot be reached from this computer").arg(host);
    case -100:  // connection closed
    case -101:  // connection reset
    case -324:  // empty response
        return QStringLiteral("the connection to %1 broke off").arg(host);
    case -310:  // too many redirects
        return QStringLiteral("%1 redirects without end").arg(host);
    default:
        break;
    }
    return info.errorString().isEmpty() ? QStringLiteral("the page could not be loaded") : info.errorString();
}

// Our scripts run where the page's own scripts cannot reach them (or the bridge).
constexpr quint32 kExtractorWorld = QWebEngineScript::ApplicationWorld;
// 48 * 1024 * 1024 is 50331648. VTContentExtractorBridge::call compares it with the length of the
// argument string before that string is converted or parsed.
constexpr qsizetype kMaxBridgeArgumentBytes = 48 * 1024 * 1024;
// Counted by log() and set back to zero at each loadStarted, so a new page gets a fresh allowance.
constexpr int kMaxLogLinesPerPage = 200;

int g_healthFailures = 0;  // all extractor windows, main thread only
// Becomes null by itself when the window is deleted. closeEvent clears it earlier, since a closed
// window can live on until its conversion ends.
QPointer<VTContentExtractorController> g_shared;

QString localized(const QString& english) {
    return vtlocalized::localizedStringFromTable(english, QStringLiteral("SpecialWindows"));
}

// A resource that is missing and one that cannot be opened both give an empty string, so callers
// need to test only for emptiness.
QString readResource(const QString& name) {
    const QString path = platform::ResourceLocator::resourcePath(name);
    if (path.isEmpty()) return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

// Makes the page believe the system prefers a light scheme. It has to run in the page's own world,
// because the replaced matchMedia must be the one the page's scripts call. Dark queries answer
// false, light ones true, and other queries go to the original function. The flag on window makes
// a second injection into the same document do nothing, which matters because both
// injectContentSelectionScript and enableContentSelection send it.
const QString& lightSchemeScript() {
    // Built on the first call and kept, so later injections share one string.
    static const QString script = QStringLiteral(R"JS((function(){try{
if (window.__vtForceLightApplied) return; window.__vtForceLightApplied = true;
var d = document, head = d.head;
var meta = d.querySelector('meta[name="color-scheme"]');
if (!meta && head) { meta = d.createElement('meta'); meta.setAttribute('name', 'color-scheme'); head.appendChild(meta); }
if (meta) meta.setAttribute('content', 'light');
if (head) { var st = d.createElement('style'); st.id = 'vt-force-light-style'; st.textContent = ':root{color-scheme: light !important;}'; head.appendChild(st); }
var own = window.matchMedia ? window.matchMedia.bind(window) : null;
function fixed(q, m) { return {matches: m, media: q, addListener: function(){}, removeListener: function(){},
  addEventListener: function(){}, removeEventListener: function(){}, onchange: null}; }
window.matchMedia = function(q) { var l = String(q).toLowerCase();
  if (l.indexOf('(prefers-color-scheme: dark)') >= 0) return fixed(q, false);
  if (l.indexOf('(prefers-color-scheme: light)') >= 0) return fixed(q, true);
  return own ? own(q) : {matches: false, media: q}; };
var root = d.documentElement;
if (root) { root.setAttribute('data-color-mode', 'light'); root.setAttribute('data-light-theme', 'light');
  root.setAttribute('data-dark-theme', 'light'); root.style.backgroundColor = '#fff'; }
if (d.body) d.body.style.backgroundColor = '#fff';
}catch(e){ console.error('[ForceLight] error', e); }})();)JS");
    return script;
}

// Draws the hint bar across the top of the page and names the element under the pointer. The bar
// takes no pointer events, so it neither becomes the hovered element nor swallows a click meant
// for the content below. The listener runs in the capture phase, before handlers further down the
// tree could stop the event.
const QString& statusBarScript() {
    // In a raw string the dash escapes reach the page as written, and JavaScript turns them into
    // characters.
    static const QString script = QString::fromUtf8(R"JS((function(){try{
if (window.__vtExtractorStatusInstalled) return; window.__vtExtractorStatusInstalled = true;
var d = document, bar = d.createElement('div'); bar.id = 'vt-extractor-status';
var s = bar.style; s.position = 'fixed'; s.top = '0'; s.left = '0'; s.right = '0'; s.zIndex = '2147483647';
s.fontFamily = '-apple-system, BlinkMacSystemFont, Segoe UI, Roboto, sans-serif'; s.fontSize = '12px';
s.lineHeight = '1.6'; s.color = '#fff'; s.background = 'rgba(0,0,0,0.7)'; s.padding = '6px 10px';
s.pointerEvents = 'none'; s.boxShadow = '0 1px 6px rgba(0,0,0,0.4)';
var a = d.createElement('span'); a.textContent = 'Select the smallest element that contains all of the content to extract \u2014 Ctrl-Click to Navigate';
var sep = d.createElement('span'); sep.textContent = ' \u2014 ';
var hover = d.createElement('span'); hover.id = 'vt-extractor-hover';
bar.appendChild(a); bar.appendChild(sep); bar.appendChild(hover);
(d.documentElement || d.body).appendChild(bar);
d.addEventListener('mousemove', function(ev) { var t = ev.target; if (!t || !t.tagName) return;
  var text = t.tagName.toLowerCase(); var c = t.getAttribute && t.getAttribute('class');
  if (typeof c === 'string' && c.length) { var parts = c.split(/\s+/).filter(function(p){ return p.length; });
    if (parts.length) text += '.' + parts.join('.'); }
  hover.textContent = text; }, true);
}catch(e){ console.error('[SelectionStatus] error', e); }})();)JS");
    return script;
}

// Image requests to tracking hosts made by page script are dropped before they leave.
const QString& crashPreventionScript() {
    // Replaces only the Image constructor, so images written in the markup or made with
    // createElement do not pass here. Each new image gets its own src property: the address is
    // resolved against the page's base, and one that does not parse or whose host contains a
    // listed name is dropped without being assigned. The match is a substring test, so subdomains
    // count too. Sharing the original prototype keeps instanceof tests working.
    static const QString script = QStringLiteral(R"JS((function(){
if (typeof window._crashPreventionInjected !== 'undefined') return; window._crashPreventionInjected = true;
var blocked = ['scorecardresearch.com', 'googletagmanager.com', 'google-analytics.com', 'doubleclick.net', 'googlesyndication.com'];
var Own = window.Image;
if (typeof Own === 'function') {
  window.Image = function(w, h) { var img = new Own(w, h);
    var desc = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
    Object.defineProperty(img, 'src', { get: function() { return desc.get.call(img); },
      set: function(v) { var u; try { u = new URL(v, document.baseURI); } catch (e) { console.log('[Content Extractor] Blocked invalid image URL:', v); return; }
        for (var i = 0; i < blocked.length; i++) if (u.hostname.indexOf(blocked[i]) >= 0) { console.log('[Content Extractor] Blocked potentially problematic image:', v); return; }
        desc.set.call(img, v); } });
    return img; };
  window.Image.prototype = Own.prototype;
}
console.log('[Content Extractor] Crash prevention script injected');
})();)JS");
    return script;
}

// Passkey and credential prompts stay out of the extractor; the page's cryptography is left
// alone (a weakened random source would harm pages the user signs in to).
const QString& credentialsBlockerScript() {
    // The replaced calls return a rejected promise, so a waiting page gets an error to handle
    // instead of hanging on a prompt. The script's value is true also when the browser has no
    // credentials object and false only after an exception; injectWebCryptoBlocker relies on that.
    static const QString script = QStringLiteral(R"JS((function(){try{
console.log('[Content Extractor] Installing credentials blocker');
if (navigator.credentials) {
  navigator.credentials.create = function() { console.warn('[Content Extractor] navigator.credentials.create blocked'); return Promise.reject(new Error('WebAuthn blocked for security')); };
  navigator.credentials.get = function() { console.warn('[Content Extractor] navigator.credentials.get blocked'); return Promise.reject(new Error('WebAuthn blocked for security')); };
}
console.log('[Content Extractor] Credentials blocker installed');
return true;
}catch(e){ console.error('[Content Extractor] Error installing credentials blocker:', e); return false; }})();)JS");
    return script;
}

// Passes the controller's requests to the application shell. The shell is looked up at each call,
// not stored, and where there is none the request is dropped.
class ApplicationExtractorHost : public VTContentExtractorHost {
  public:
    void setSuppressOpenDialog(bool on) override {
        if (VTAppShell* app = VTAppShell::shared()) app->setSuppressOpenDialog(on);
    }
    void openMarkdownDocumentAtURL(const QUrl& fileURL) override {
        if (VTAppShell* app = VTAppShell::shared()) app->openMarkdownDocumentAtURL(fileURL);
    }
    // Every preview has a fresh name, so no open document can hold it.
    bool bringOpenDocumentToFront(const QUrl&) override { return false; }
    void contentExtractorWindowDidClose() override {
        if (VTAppShell* app = VTAppShell::shared()) app->contentExtractorWindowDidClose();
    }
};

}  // namespace

std::shared_ptr<VTContentExtractorHost> VTApplicationExtractorHost() {
    return std::make_shared<ApplicationExtractorHost>();
}

// ---- The bridge

VTContentExtractorBridge::VTContentExtractorBridge(VTContentExtractorController* owner)
    : QObject(owner), m_owner(owner) {}

// Entry point for messages from the injected scripts. Whatever arrives, the answer is the JSON
// text null, so a script learns nothing about whether its message was accepted.
QString VTContentExtractorBridge::call(const QString& method, const QString& argumentsJSON) {
    // The length is tested first, so an oversized message costs neither the UTF-8 copy nor the
    // parse.
    if (!m_owner || argumentsJSON.size() > kMaxBridgeArgumentBytes) return QStringLiteral("null");
    // Text that is not JSON, or whose top level is not an array, yields an empty array here, and
    // the isEmpty tests below then ignore the message.
    const QJsonArray args = QJsonDocument::fromJson(argumentsJSON.toUtf8()).array();
    if (method == u"contentSelected") {
        if (!args.isEmpty() && args.first().isObject()) {
            QVariantMap selection;
            const QJsonObject o = args.first().toObject();
            // Only these four keys are taken and only when they hold strings. A number, an object
            // or a missing key is left out, and contentSelected then reads it as an empty string.
            for (const char* key : {"html", "tagName", "className", "id"}) {
                const QJsonValue v = o.value(QLatin1String(key));
                if (v.isString()) selection.insert(QLatin1String(key), v.toString());
            }
            m_owner->contentSelected(selection);
        }
    } else if (method == u"log") {
        if (!args.isEmpty() && args.first().isString()) m_owner->log(args.first().toString());
    }
    return QStringLiteral("null");
}

// ---- Set-up

VTContentExtractorController* VTContentExtractorController::shared() {
    // Null before the first showShared and again once the window has been closed.
    return g_shared.data();
}

// Reuses the open window or creates one. After a close g_shared is null, so a new window can
// appear while the old one is still finishing its conversion. With an address given, it goes
// straight to manual selection.
VTContentExtractorController* VTContentExtractorController::showShared(const QString& url) {
    if (!g_shared) g_shared = new VTContentExtractorController(VTApplicationExtractorHost());
    VTContentExtractorController* c = g_shared.data();
    c->showWindow();
    if (!url.isEmpty()) {
        c->m_urlField->setText(url);
        // Setting the text from code does not emit textEdited, so the change has to be announced
        // by hand.
        c->urlChanged();
        c->manualExtraction();
    }
    return c;
}

// The order matters in places: the request filter and navigation policy are installed before
// anything loads, and the buttons are disabled before the clipboard is read, because a usable
// address there enables them again.
VTContentExtractorController::VTContentExtractorController(std::shared_ptr<VTContentExtractorHost> host,
                                                           QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_host(std::move(host)) {
    // Holds back the application's open dialog while this window is up; closeEvent lifts it.
    if (m_host) m_host->setSuppressOpenDialog(true);
    // Lets the corners outside the rounded shape drawn in paintEvent show what lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Content Extractor"));
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, QColor(255, 255, 255, 230));
    dark.setColor(QPalette::Text, QColor(255, 255, 255, 242));
    dark.setColor(QPalette::Base, QColor(0, 0, 0, 0));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(255, 255, 255));
    setPalette(dark);

    m_urlField = new QLineEdit(this);
    m_urlField->setPlaceholderText(QStringLiteral("https://"));
    // Tab in the address field is handled in eventFilter.
    m_urlField->installEventFilter(this);
    m_convertButton = new QPushButton(QStringLiteral("Convert"), this);
    m_manualButton = new QPushButton(QStringLiteral("Manual"), this);
    m_helpButton = new QPushButton(this);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setIcon(platform::helpButtonImage(QStringLiteral("HelpButtonHighlight")));
    m_helpButton->setFocusPolicy(Qt::NoFocus);
    m_helpButton->setFixedSize(20, 20);
    m_helpButton->setToolTip(QStringLiteral(
        "Convert finds the main content of the page by itself. Manual shows the page: click the "
        "smallest element that holds all of the content (Ctrl-click follows a link)."));
    connect(m_helpButton, &QPushButton::clicked, this, [this] {
        QToolTip::showText(m_helpButton->mapToGlobal(QPoint(0, m_helpButton->height())),
                           m_helpButton->toolTip(), m_helpButton);
    });
    m_progressIndicator = new QProgressBar(this);
    // An empty range makes Qt show a busy indicator in place of a percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_inlineLinksCheckbox = new QCheckBox(QStringLiteral("Inline links"), this);

    m_webView = new platform::WebView(platform::WebView::ProfileKind::PrivateWeb, this);
    m_bridge = new VTContentExtractorBridge(this);
    // The bridge belongs to the same script world as the picker, so the calls made by
    // injectContentSelectionScript and enableContentSelection must name this world as well.
    m_webView->setScriptWorld(kExtractorWorld);
    m_webView->setScriptBridge(QStringLiteral("contentExtractor"), m_bridge,
                               {QStringLiteral("contentSelected"), QStringLiteral("log")});
    QPointer<VTContentExtractorController> self(this);
    // Once the controller is gone the filter refuses every request.
    m_webView->setRequestFilter([self](const QUrl& url, bool navigation) {
        return self ? self->filterRequest(url, navigation) : false;
    });
    m_webView->setNavigationPolicy([](const platform::WebView::NavigationRequest& request) {
        return !request.newWindow;  // links may be followed; new windows never open
    });
    connect(m_webView, &platform::WebView::loadStarted, this, [this] {
        setStatus(QStringLiteral("Loading page..."));
        m_logLinesThisPage = 0;
    });
    connect(m_webView->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // Two failures are left alone: those of about: pages, which resetExtractorWindow loads on
        // purpose, and those of an address filterRequest refused, for which it has already queued
        // its own message.
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !info.url().isEmpty() &&
            info.url().scheme() != u"about" && info.url() != m_refusedNavigation) {
            setStatusFormatted(QStringLiteral("Failed to load page: %1"), plainLoadError(info));
            setSpinner(false);
            // There is no page to pick from: the window goes back to its address line, and the
            // status line, not the engine's own error page, says why.
            if (m_isExpanded) collapseWindowToCompactState();
        }
    });
    connect(m_webView, &platform::WebView::loadFinished, this, &VTContentExtractorController::pageLoadFinished);
    connect(m_webView, &platform::WebView::renderProcessTerminated, this, [this] {
        DDLogWarn(QStringLiteral("[Content Extractor] The page's render process ended"));
        handleWebViewCrash();
    });

    // textEdited fires for the user's edits only, so addresses filled in from the clipboard do not
    // pass through urlChanged.
    connect(m_urlField, &QLineEdit::textEdited, this, [this] { urlChanged(); });
    connect(m_urlField, &QLineEdit::returnPressed, this, [this] { convertContent(); });
    connect(m_convertButton, &QPushButton::clicked, this, [this] { convertContent(); });
    connect(m_manualButton, &QPushButton::clicked, this, [this] { manualExtraction(); });
    connect(m_inlineLinksCheckbox, &QCheckBox::toggled, this, [this](bool on) { inlineLinksCheckboxChanged(on); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible() && m_urlField->text().isEmpty()) checkClipboardForURL();
    });
    // The preference can also change elsewhere in the application; the observer keeps the checkbox
    // in step. The returned token is needed by the destructor to unregister.
    m_defaultsObserver = platform::UserDefaults::standardUserDefaults().addObserver(
        QStringLiteral("quorlinInlineLinks"),
        [self](const QString&, const QVariant&, const QVariant&) {
            if (self) self->syncInlineLinksCheckboxFromPreferences();
        });

    // Web view: the first preference set, scripting started, the health check.
    applyPreferenceSet(PreferenceSet::Initial);
    m_imagesEnabled = false;
    m_hasWebCryptoCrash = false;
    m_webView->runJavaScript(QStringLiteral("1 + 1"), QWebEngineScript::MainWorld, {});
    m_healthTimer.setInterval(2000);
    connect(&m_healthTimer, &QTimer::timeout, this, &VTContentExtractorController::monitorWebViewHealth);
    m_healthTimer.start();
    // Runs once per check. If it fires while an answer is still awaited, the silence itself counts
    // as a failure.
    m_healthAnswerTimer.setSingleShot(true);
    connect(&m_healthAnswerTimer, &QTimer::timeout, this, [this] {
        if (!m_healthPending) return;
        m_healthPending = false;
        healthFailure();
    });
    m_imagesDisabledForSafety = false;

    // The three calls close a ring: address, Convert, Manual and back to the address.
    setTabOrder(m_urlField, m_convertButton);
    setTabOrder(m_convertButton, m_manualButton);
    setTabOrder(m_manualButton, m_urlField);

    m_isContentSelected = false;
    m_isExpanded = false;
    setButtonsEnabled(false, false);
    setSpinner(false);
    m_webView->hide();
    setStatus(QStringLiteral("Enter a URL and click to select content area"));
    syncInlineLinksCheckboxFromPreferences();
    resize(560, int(rules::kCompactHeight));
    positionWindowInitially();
    // Must follow setButtonsEnabled(false, false) above, or an address found on the clipboard
    // would be shown with both buttons dead.
    checkClipboardForURL();
    layoutControlsAtTop();
    m_urlField->setFocus();
}

VTContentExtractorController::~VTContentExtractorController() {
    // Removed first, so that a preference change cannot reach a controller that is being taken
    // apart.
    if (m_defaultsObserver) platform::UserDefaults::standardUserDefaults().removeObserver(m_defaultsObserver);
    // The page answers its pending script calls as it goes: it must go while this controller is
    // still whole, not among the widget's children after this destructor. Those answers come
    // while the view is half torn down, so they find no view here rather than that one.
    platform::WebView* view = std::exchange(m_webView, nullptr);
    // With the filter emptied and both the view and its page disconnected, deleting the view
    // cannot call back into slots that expect m_webView to be set.
    view->setRequestFilter({});
    view->disconnect(this);
    if (view->page()) view->page()->disconnect(this);
    delete view;
}

// ---- Status and controls

QString VTContentExtractorController::statusText() const {
    return m_statusText;
}

// m_statusText keeps the full translated sentence, and the label may show a shortened form of it.
// statusChanged carries the full one.
void VTContentExtractorController::setStatus(const QString& englishText) {
    m_statusText = localized(englishText);
    showStatusText();
    Q_EMIT statusChanged(m_statusText);
}

void VTContentExtractorController::setStatusFormatted(const QString& englishFormat, const QString& argument) {
    // The format is translated before the argument goes in, so a translation has to keep the %1
    // and the lookup key stays the same for all arguments.
    m_statusText = localized(englishFormat).arg(argument);
    showStatusText();
    Q_EMIT statusChanged(m_statusText);
}

void VTContentExtractorController::showStatusText() {
    // The cut depends on the label's present width, which is why layoutControlsAtTop calls this
    // method again after placing the label.
    const QString shown = m_statusLabel->fontMetrics().elidedText(m_statusText, Qt::ElideRight, m_statusLabel->width());
    m_statusLabel->setText(shown);
    // The tooltip carries the whole sentence only when the label had to shorten it.
    m_statusLabel->setToolTip(shown == m_statusText ? QString() : m_statusText);
}

void VTContentExtractorController::setSpinner(bool on) {
    m_progressIndicator->setVisible(on);
}

void VTContentExtractorController::setButtonsEnabled(bool convert, bool manual) {
    m_convertButton->setEnabled(convert);
    m_manualButton->setEnabled(manual);
}

void VTContentExtractorController::syncInlineLinksCheckboxFromPreferences() {
    // Widgets may be touched on the main thread only. A call from another thread posts itself
    // there and returns; the pointer is tested on arrival because the window may have gone by
    // then.
    if (QThread::currentThread() != qApp->thread()) {
        QPointer<VTContentExtractorController> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->syncInlineLinksCheckboxFromPreferences();
        });
        return;
    }
    // Without the blocker setChecked would emit toggled, and inlineLinksCheckboxChanged would
    // write back the preference that was just read.
    const QSignalBlocker block(m_inlineLinksCheckbox);
    m_inlineLinksCheckbox->setChecked(
        platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("quorlinInlineLinks")));
}

void VTContentExtractorController::inlineLinksCheckboxChanged(bool on) {
    platform::UserDefaults::standardUserDefaults().setBool(on, QStringLiteral("quorlinInlineLinks"));
}

void VTContentExtractorController::showWindow() {
    // Repeated here because the window can be shown again after the constructor has run.
    if (m_host) m_host->setSuppressOpenDialog(true);
    show();
    raise();
    activateWindow();
    if (m_urlField->text().isEmpty()) checkClipboardForURL();
}

void VTContentExtractorController::checkClipboardForURL() {
    // The callers here ask only while the field is empty, so this catches a field the user has
    // just cleared: it is still marked as modified, and filling it again would undo the clearing.
    if (m_urlField->hasFocus() && m_urlField->isModified()) return;  // the user is typing
    const QString text = QGuiApplication::clipboard()->text();
    // Clipboard text that is not an address leaves the field, the buttons and m_pageURL as they
    // were.
    if (!rules::isValidURL(text)) return;
    const QString trimmed = text.trimmed();
    m_urlField->setText(trimmed);
    m_urlField->setModified(false);
    // A non-empty m_pageURL also lets monitorWebViewHealth begin its checks.
    m_pageURL = trimmed;
    setButtonsEnabled(true, true);
}

void VTContentExtractorController::urlChanged() {
    const QString text = m_urlField->text();
    // Text holding the log prefix is a pasted log line, not an address, and is treated like an
    // empty field.
    if (!text.isEmpty() && !text.contains(QStringLiteral("[Content Extractor]"))) {
        setButtonsEnabled(true, true);
        setStatus(QStringLiteral("URL entered. Click Convert to extract content or Manual for direct selection."));
    } else {
        setButtonsEnabled(false, false);
        setStatus(QStringLiteral("Enter a URL and click Convert to extract content"));
    }
}

// ---- Convert

void VTContentExtractorController::convertContent() {
    // Scripting may still be off after a crash; asking for a conversion is the user's way out of
    // safe mode.
    restoreJavaScriptFunctionality();
    const QString text = m_urlField->text();
    if (text.isEmpty()) {
        setStatus(QStringLiteral("Please enter a URL first"));
        return;
    }
    if (m_isProcessingURL) {
        DDLogDebug(QStringLiteral("[Content Extractor] A conversion is running; request ignored"));
        return;
    }
    m_pageURL = text;
    tryPellixServiceWithURL();
}

// Starts the automatic conversion of m_pageURL. The busy flag is set and the buttons are disabled
// before the worker starts, and handlePellixServiceResult undoes both on the main thread.
void VTContentExtractorController::tryPellixServiceWithURL() {
    if (m_isProcessingURL) {
        DDLogDebug(QStringLiteral("[Content Extractor] A conversion is running; request ignored"));
        return;
    }
    if (m_pageURL.isEmpty()) {
        setStatus(QStringLiteral("No URL available for processing"));
        return;
    }
    m_isProcessingURL = true;
    setStatus(QStringLiteral("Processing with Pellix service..."));
    setSpinner(true);
    setButtonsEnabled(false, false);
    m_run = VTPellixService::beginCancellableOperation();
    // The worker gets copies of the run and the address, because m_run is replaced when a
    // selection is converted and m_pageURL when a page is loaded.
    const PellixRun run = m_run;
    const QString url = m_pageURL;
    QPointer<VTContentExtractorController> self(this);
    (void)QtConcurrent::run([self, run, url] {
        // Runs on a pool thread. The controller is not touched here; its pointer is only carried
        // along and tested back on the main thread.
        const QVariantMap result = VTPellixService::processURL(url, run);
        platform::dispatchMainAsync([self, result] {
            if (self) self->handlePellixServiceResult(result);
        });
    });
}

void VTContentExtractorController::handlePellixServiceResult(const QVariantMap& result) {
    const QVariant title = result.value(QStringLiteral("title"));
    // Without a usable title the earlier one stays, and it goes into the preview's file name.
    if (title.typeId() == QMetaType::QString && !title.toString().isEmpty()) m_pageTitle = title.toString();
    const QVariant markdownValue = result.value(QStringLiteral("markdown"));
    const QString markdown = markdownValue.typeId() == QMetaType::QString ? markdownValue.toString() : QString();
    DDLogDebug(QStringLiteral("[Content Extractor] Source URL: %1").arg(result.value(QStringLiteral("sourceURL")).toString()));
    setSpinner(false);
    setButtonsEnabled(true, true);
    // Cleared before the m_closed test, so the code that decides on deletion sees this conversion
    // as finished.
    m_isProcessingURL = false;
    // The limit handed over is 200. A result judged too short is treated as a failed extraction,
    // not opened as a near-empty document.
    const bool tooShort = VTPellixService::isMarkdownTooShort(markdown, 200);
    if (m_closed) {
        // Closed while the page was converting: a good result still opens.
        if (!tooShort) createAndOpenTransientPreview(markdown);
        // If a selection is still being converted, its completion handler does the deletion
        // instead. Whichever conversion ends last calls finishAfterClose.
        if (!m_isConvertingSelection) finishAfterClose();
        return;
    }
    if (tooShort) {
        setStatus(QStringLiteral("Automatic extraction failed. Loading page for manual selection..."));
        loadURL(m_pageURL);
        expandWindowToShowWebView();
        // The new page is still loading, so this call may find no picker and then changes nothing
        // in the controller; pageLoadFinished makes it again once the scripts are in.
        enableContentSelection();
        return;
    }
    createAndOpenTransientPreview(markdown);
}

// ---- Manual selection

void VTContentExtractorController::manualExtraction() {
    // The picker needs scripting, which safe mode switches off.
    restoreJavaScriptFunctionality();
    const QString text = m_urlField->text();
    if (text.isEmpty()) {
        setStatus(QStringLiteral("Please enter a URL first"));
        return;
    }
    m_pageURL = text;
    setStatus(QStringLiteral("Loading page for manual selection..."));
    setSpinner(true);
    setButtonsEnabled(false, false);
    expandWindowToShowWebView();
    loadURL(m_pageURL);
}

// Completes the address, checks it and starts the load. The rest follows in the loadingChanged
// handler and in pageLoadFinished.
void VTContentExtractorController::loadURL(const QString& address) {
    if (address.isEmpty()) {
        DDLogDebug(QStringLiteral("[Content Extractor] No address to load"));
        return;
    }
    QString text = address;
    const QString lower = text.left(8).toLower();
    if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://")) text = QStringLiteral("https://") + text;
    const QUrl url(text, QUrl::StrictMode);
    // Text that parses but names no host is refused too, since there would be no site to ask.
    if (!url.isValid() || url.host().isEmpty()) {
        setStatus(QStringLiteral("Invalid URL"));
        return;
    }
    // From here on the address includes its scheme; the conversion of a selection, the preview's
    // name and a reload without images all use this form.
    m_pageURL = text;
    m_hasWebCryptoCrash = false;
    // A click reported by the page being left is ignored until the new page confirms its picker.
    m_pickingEnabled = false;
    setStatus(QStringLiteral("Loading page..."));
    setSpinner(true);
    m_convertButton->setEnabled(false);
    m_isContentSelected = false;
    m_webView->load(url);
}

void VTContentExtractorController::pageLoadFinished(bool ok) {
    const QUrl loaded = m_webView->url();
    // The blank page loaded by resetExtractorWindow also ends up here and must not replace the
    // status or receive the scripts. After a failed load the status text comes from the
    // loadingChanged handler.
    if (!ok || loaded.scheme() == u"about") {
        if (!ok) setSpinner(false);
        return;
    }
    setStatus(QStringLiteral("Page loaded. Click on the main content area to select it."));
    setSpinner(false);
    m_pageTitle = m_webView->title();
    safelyEnableImages();
    injectCrashPreventionScript();
    injectWebCryptoBlocker();
    // The picker has to be injected before enableContentSelection asks for it by name.
    injectContentSelectionScript();
    enableContentSelection();
}

// Puts the scripts into two worlds: the light scheme goes where the page's own scripts run, the
// picker and the hint bar into the separate world that holds the bridge. Without
// content-extractor.js nothing is injected at all, while selection-shared.js may be absent.
void VTContentExtractorController::injectContentSelectionScript() {
    const QString extractor = readResource(QStringLiteral("content-extractor.js"));
    if (extractor.isEmpty()) {
        DDLogError(QStringLiteral("[Content Extractor] content-extractor.js not found in bundle"));
        return;
    }
    m_webView->runJavaScript(lightSchemeScript(), QWebEngineScript::MainWorld, {});
    const QString shared = readResource(QStringLiteral("selection-shared.js"));
    if (!shared.isEmpty()) m_webView->runJavaScript(shared, kExtractorWorld, {});
    QPointer<VTContentExtractorController> self(this);
    m_webView->runJavaScript(extractor, kExtractorWorld, [self](const QVariant& r) {
        DDLogDebug(QStringLiteral("[Content Extractor] content-extractor.js evaluated: %1").arg(r.toString()));
    });
    // For the log only: it shows whether the two names the picker should define exist.
    m_webView->runJavaScript(
        QStringLiteral("typeof window.enableContentSelection + ' ' + typeof window.contentExtractor"),
        kExtractorWorld, [self](const QVariant& r) {
            DDLogDebug(QStringLiteral("[Content Extractor] enableContentSelection, contentExtractor: %1").arg(r.toString()));
        });
    m_webView->runJavaScript(statusBarScript(), kExtractorWorld, {});
}

// Switches the picker on. Picking counts as enabled only after the page has answered true, so
// m_pickingEnabled stays unchanged when the script is absent or the call fails.
void VTContentExtractorController::enableContentSelection() {
    QPointer<VTContentExtractorController> self(this);
    m_webView->runJavaScript(
        QStringLiteral("(function(){ if (window.enableContentSelection) { window.enableContentSelection(); return true; } return false; })()"),
        kExtractorWorld, [self](const QVariant& r) {
            if (!self) return;
            if (r.toBool()) {
                self->m_pickingEnabled = true;
                Q_EMIT self->pageScriptsInjected();
            }
        });
    // Sent again in case the document lacks them; each script sets a flag on window and returns at
    // once where it has already run.
    m_webView->runJavaScript(lightSchemeScript(), QWebEngineScript::MainWorld, {});
    m_webView->runJavaScript(statusBarScript(), kExtractorWorld, {});
}

void VTContentExtractorController::log(const QString& message) {
    // A page may call as often as it likes; only so much of it reaches the log.
    if (++m_logLinesThisPage > kMaxLogLinesPerPage) return;
    // Cut to 2000 characters, so that one long message cannot flood the log either.
    DDLogDebug(QStringLiteral("[Content Extractor JS] %1").arg(message.left(2000)));
}

void VTContentExtractorController::contentSelected(const QVariantMap& selection) {
    // Takes one selection at a time. Without the second test, another click during a conversion
    // would start a second worker and replace the stored HTML.
    if (!m_pickingEnabled || m_isConvertingSelection) {
        DDLogDebug(QStringLiteral("[Content Extractor] Selection ignored: picking is off"));
        return;
    }
    const QString html = selection.value(QStringLiteral("html")).toString();
    const QString tag = selection.value(QStringLiteral("tagName")).toString();
    const QString cls = selection.value(QStringLiteral("className")).toString();
    const QString id = selection.value(QStringLiteral("id")).toString();
    if (html.isEmpty()) {
        DDLogError(QStringLiteral("[Content Extractor] No HTML content received"));
        return;
    }
    // Only a warning: text without tags is still converted.
    if (!html.contains(u'<') || !html.contains(u'>'))
        DDLogWarn(QStringLiteral("[Content Extractor] WARNING: HTML may be malformed - no proper tags found"));
    m_selectedContentHTML = html;
    m_isContentSelected = true;
    // The parts come from the page and can be of any length, so the tag is cut to 64 characters
    // and class and id to 200 each before they go into the status line.
    QString description = u'<' + tag.left(64) + u'>';
    if (!cls.isEmpty()) description += QStringLiteral(" class=\"%1\"").arg(cls.left(200));
    if (!id.isEmpty()) description += QStringLiteral(" id=\"%1\"").arg(id.left(200));
    setStatusFormatted(QStringLiteral("Content selected: %1. Converting to Markdown..."), description);
    convertSelectedContent();
}

void VTContentExtractorController::convertSelectedContent() {
    if (m_selectedContentHTML.isEmpty()) {
        setStatus(QStringLiteral("Please select content area first"));
        return;
    }
    setStatus(QStringLiteral("Converting selected content to Markdown..."));
    setSpinner(true);
    m_convertButton->setEnabled(false);
    // Blocks further picks in contentSelected and keeps closeEvent from deleting the window until
    // the result has arrived.
    m_isConvertingSelection = true;
    // On a worker: a large selection must not stop the window.
    m_run = VTPellixService::beginCancellableOperation();
    const PellixRun run = m_run;
    const QString html = m_selectedContentHTML;
    const QString url = m_pageURL;
    QPointer<VTContentExtractorController> self(this);
    (void)QtConcurrent::run([self, run, html, url] {
        // The page address is passed along with the fragment, which by itself says nothing of
        // where it came from.
        const QVariantMap result = VTPellixService::processHTML(html, url, url, run);
        platform::dispatchMainAsync([self, result] {
            if (!self) return;
            // Cleared before the preview opens, so the deletion test further down sees the true
            // state.
            self->m_isConvertingSelection = false;
            const QString markdown = result.value(QStringLiteral("markdown")).toString();
            if (self->createAndOpenTransientPreview(markdown)) {
                self->setSpinner(false);
                self->m_convertButton->setEnabled(true);
                // Replaces the message createAndOpenTransientPreview has just set. This is
                // possible because that method puts off closing the window.
                self->setStatus(QStringLiteral("Selected content converted and opened in Vantry"));
            }
            // The counterpart of the test in handlePellixServiceResult: with the automatic
            // conversion still running, deletion is left to that handler.
            if (self->m_closed && !self->m_isProcessingURL) self->finishAfterClose();
        });
    });
}

// ---- The preview

QString VTContentExtractorController::contentExtractorTransientBaseName() const {
    return rules::transientBaseName(m_pageURL, m_pageTitle);
}

// Writes the Markdown to a new file in the cache folder and has the host open it. Returns false if
// the folder or the file could not be written, with the window left open and Convert enabled for
// another try. It also works after the window was closed, and then skips the delayed closing.
bool VTContentExtractorController::createAndOpenTransientPreview(const QString& markdown) {
    auto fail = [this] {
        setStatus(QStringLiteral("Failed to create preview"));
        setSpinner(false);
        m_convertButton->setEnabled(true);
        return false;
    };
    const QString folder = platform::cacheFolder() + QStringLiteral("/Watchers");
    if (!QDir().mkpath(folder)) {
        DDLogError(QStringLiteral("[Content Extractor] Error creating transient directory: %1").arg(folder));
        return fail();
    }
    // The fresh identifier keeps two previews of the same page from sharing a file.
    const QString name = contentExtractorTransientBaseName() + QStringLiteral("__") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".vttransient");
    const QString path = folder + u'/' + name;
    platform::SaveFile file(path);
    const QByteArray bytes = VTNSString::stringByApplyingQuorlinLinkPreferences(markdown).toUtf8();
    // A short write counts as a failure like a refused open, and the path is recorded only after
    // the commit has succeeded.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        DDLogError(QStringLiteral("[Content Extractor] Error writing transient file: %1").arg(file.errorString()));
        return fail();
    }
    m_lastPreviewPath = path;
    const QUrl url = QUrl::fromLocalFile(path);
    // The host may already show the file; only if it says no is the document opened. Without a
    // host nothing opens, yet previewOpened still reports the path.
    if (!m_host || !m_host->bringOpenDocumentToFront(url)) {
        if (m_host) m_host->openMarkdownDocumentAtURL(url);
    }
    Q_EMIT previewOpened(path);
    setStatus(QStringLiteral("Content converted and opened in Vantry"));
    if (!m_closed) {
        QPointer<VTContentExtractorController> self(this);
        // Closing waits 100 ms, so the caller can finish its work on the window first.
        // convertSelectedContent still sets the spinner, the button and the status after this
        // method returns.
        QTimer::singleShot(100, this, [self] {
            if (self) self->resetAndCloseExtractorWindow();
        });
    }
    return true;
}

// Brings the window back to its compact state while keeping the address in the field.
void VTContentExtractorController::resetExtractorWindow() {
    const QString kept = m_urlField->text();
    setStatus(QStringLiteral("Ready"));
    setSpinner(false);
    setButtonsEnabled(true, true);
    m_isContentSelected = false;
    m_selectedContentHTML.clear();
    m_pickingEnabled = false;
    // Leaving for a blank page ends whatever the old page was still running.
    m_webView->load(QUrl(QStringLiteral("about:blank")));
    collapseWindowToCompactState();
    m_urlField->setText(kept);
    m_hasWebCryptoCrash = false;
}

void VTContentExtractorController::resetAndCloseExtractorWindow() {
    resetExtractorWindow();
    close();
}

void VTContentExtractorController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A later close event must not notify the host or schedule the deletion a second time.
    if (m_closed) return;
    // Set before the host is told, so that anything the host triggers already finds the window
    // closed.
    m_closed = true;
    m_healthTimer.stop();
    m_healthAnswerTimer.stop();
    if (m_host) {
        m_host->setSuppressOpenDialog(false);
        m_host->contentExtractorWindowDidClose();
    }
    if (g_shared == this) g_shared = nullptr;
    // A running conversion keeps the hidden window alive, because its result can still open a
    // preview. The last handler to finish then deletes the window.
    if (!m_isProcessingURL && !m_isConvertingSelection) finishAfterClose();
}

void VTContentExtractorController::finishAfterClose() {
    // Deletion is posted to the event loop, since the callers are still running inside this
    // object.
    deleteLater();
}

// ---- Safety: preference sets, the filter, images and the health check

void VTContentExtractorController::applyPreferenceSet(PreferenceSet set) {
    QWebEngineSettings* s = m_webView->settings();
    // Initial and Restored allow scripts, Safe does not. Images and element backgrounds are on
    // only in Restored.
    const bool scripting = set != PreferenceSet::Safe;
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, scripting);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, set == PreferenceSet::Restored);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, set == PreferenceSet::Restored);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

// Decides on each request of the web view, with images judged more strictly once
// m_imagesDisabledForSafety is set. Logged addresses are cut to 300 characters, as data addresses
// can be very long.
bool VTContentExtractorController::filterRequest(const QUrl& url, bool isNavigation) {
    const rules::FilterDecision d = rules::decideRequest(url, m_imagesDisabledForSafety);
    if (d.problematic)
        DDLogWarn(QStringLiteral("[Content Extractor] Blocking problematic URL: %1").arg(url.toString().left(300)));
    if (!d.result.isEmpty()) {
        DDLogDebug(QStringLiteral("[Content Extractor] Image Request: %1 -> %2")
                       .arg(d.result, url.fileName().isEmpty() ? QStringLiteral("unknown") : url.fileName()));
        if (rules::isProblematicImageURL(url))
            DDLogError(QStringLiteral("[Content Extractor] PROBLEMATIC IMAGE URL: %1").arg(url.toString().left(300)));
    }
    if (!d.allowed && isNavigation) {
        // The page itself was refused: say so, the window would otherwise look stuck.
        m_refusedNavigation = url;
        const QString shown = url.toString().left(120);
        QPointer<VTContentExtractorController> self(this);
        // Queued, so the status changes after the filter has given its answer and not in the
        // middle of the request. The address is copied and shortened beforehand.
        QMetaObject::invokeMethod(this, [self, shown] {
            if (!self) return;
            self->setStatusFormatted(QStringLiteral("This page cannot be shown here: %1"), shown);
            self->setSpinner(false);
        }, Qt::QueuedConnection);
    }
    return d.allowed;
}

void VTContentExtractorController::safelyEnableImages() {
    if (m_imagesEnabled || m_imagesDisabledForSafety) return;
    QPointer<VTContentExtractorController> self(this);
    // Images start one second after the page has loaded. The flag is tested again when the timer
    // fires, because a crash in that second may have ruled them out.
    QTimer::singleShot(1000, this, [self] {
        if (!self || self->m_imagesDisabledForSafety) return;
        self->m_webView->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        self->m_imagesEnabled = true;
    });
}

// Turns images off and reloads the page without them. The early return also prevents a chain of
// reloads if it is called repeatedly.
void VTContentExtractorController::disableImagesForSafety() {
    if (m_imagesDisabledForSafety) return;
    m_webView->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    // Set before the reload, because both filterRequest and safelyEnableImages consult it while
    // the page loads.
    m_imagesDisabledForSafety = true;
    m_imagesEnabled = false;
    if (!m_pageURL.isEmpty()) loadURL(m_pageURL);
}

void VTContentExtractorController::injectCrashPreventionScript() {
    m_webView->runJavaScript(crashPreventionScript(), QWebEngineScript::MainWorld, {});
}

void VTContentExtractorController::injectWebCryptoBlocker() {
    QPointer<VTContentExtractorController> self(this);
    m_webView->runJavaScript(credentialsBlockerScript(), QWebEngineScript::MainWorld, [self](const QVariant& r) {
        // While the destructor deletes the view, pending calls are answered and the controller
        // pointer is still valid, so the emptied m_webView is what tells this case apart.
        if (!self || !self->m_webView || r.toBool()) return;
        DDLogError(QStringLiteral("[Content Extractor] Failed to inject the credentials blocker"));
        // With scripting off there is no true answer to expect, so a missing one is not held
        // against the page.
        if (self->m_webView->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled))
            self->m_hasWebCryptoCrash = true;
    });
}

int VTContentExtractorController::healthFailureCount() {
    return g_healthFailures;
}

// The new answer limit applies from the next check on. It may exceed the interval, as
// monitorWebViewHealth skips its turn while an answer is pending.
void VTContentExtractorController::setHealthCheckTiming(int intervalMs, int answerTimeoutMs) {
    m_healthTimer.setInterval(intervalMs);
    m_healthAnswerTimeoutMs = answerTimeoutMs;
}

void VTContentExtractorController::monitorWebViewHealth() {
    // No check is made before there is an address, during a load, when a slow answer would be
    // normal, or while the previous one is open.
    if (!m_webView || m_pageURL.isEmpty() || m_webView->isLoading() || m_healthPending) return;
    // The number ties an answer to its question. If check 5 times out and check 6 is under way, a
    // late answer to 5 does not match and cannot pass for the answer to 6.
    const quint64 check = ++m_healthCheck;
    m_healthPending = true;
    m_healthAnswerTimer.start(m_healthAnswerTimeoutMs);
    QPointer<VTContentExtractorController> self(this);
    // A working page answers 2. Any value that is valid and not empty is accepted by healthAnswer.
    m_webView->runJavaScript(QStringLiteral("1+1"), QWebEngineScript::MainWorld, [self, check](const QVariant& value) {
        if (self && self->m_webView) self->healthAnswer(check, value);
    });
}

void VTContentExtractorController::healthAnswer(quint64 check, const QVariant& value) {
    // The second test drops an answer that arrives after its own timeout but before the next
    // check, so one check is never counted twice.
    if (check != m_healthCheck || !m_healthPending) return;
    m_healthPending = false;
    m_healthAnswerTimer.stop();
    if (!value.isValid() || value.toString().isEmpty()) healthFailure();
}

void VTContentExtractorController::healthFailure() {
    // The old value is compared: with the count starting at 0, the first three failures only raise
    // it, and the fourth finds 3 and acts. Good answers do not lower the count and all extractor
    // windows share it, so the four failures need neither follow one another nor come from one
    // window.
    if (g_healthFailures++ >= 3) {
        DDLogWarn(QStringLiteral("[Content Extractor] WebView JavaScript appears to be non-functional, disabling advanced features"));
        handleWebViewCrash();
        g_healthFailures = 0;
    }
}

// Puts the window into safe mode, after the render process has ended or the health checks have
// failed. Both buttons are enabled, since either of them restores scripting through
// restoreJavaScriptFunctionality.
void VTContentExtractorController::handleWebViewCrash() {
    // The view is already detached when this is reached during destruction.
    if (!m_webView) return;
    m_webView->stop();
    applyPreferenceSet(PreferenceSet::Safe);
    setStatus(QStringLiteral("WebView crashed - using safe mode. Try Automatic button instead."));
    setSpinner(false);
    setButtonsEnabled(true, true);
    m_imagesDisabledForSafety = true;
    m_hasWebCryptoCrash = true;
    m_safeMode = true;
    // Scripting is off now, so every check would fail: none until Convert or Manual.
    m_healthTimer.stop();
    // If this stayed set, monitorWebViewHealth would skip every check after the timer is started
    // again.
    m_healthPending = false;
    m_healthAnswerTimer.stop();
}

void VTContentExtractorController::restoreJavaScriptFunctionality() {
    applyPreferenceSet(PreferenceSet::Restored);
    m_safeMode = false;
    // A closed window that is waiting for its conversion must not begin checking again. A running
    // timer is left alone, as starting it would reset its interval.
    if (!m_closed && !m_healthTimer.isActive()) m_healthTimer.start();
}

// ---- Chrome and layout

void VTContentExtractorController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    // An alpha of 204 out of 255 makes the black 80 percent opaque.
    p.fillPath(path, QColor(0, 0, 0, 204));
}

void VTContentExtractorController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControlsAtTop();
}

void VTContentExtractorController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Change events also arrive while the constructor sets the title and palette, before the
    // address field exists.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_urlField &&
        m_urlField->text().isEmpty())
        checkClipboardForURL();
}

void VTContentExtractorController::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The window has no title bar, so it is dragged by its background. The offset is the
        // pointer's distance from the frame's corner: a press at (500, 300) with the corner at
        // (400, 200) gives (100, 100), and a pointer at (520, 310) then puts the window at (420,
        // 210).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void VTContentExtractorController::mouseMoveEvent(QMouseEvent* event) {
    // Nothing here clears m_dragging on release; the test of the held button is what ends the
    // drag.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

bool VTContentExtractorController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_urlField && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab) {
            QPointer<VTContentExtractorController> self(this);
            // Focus moves after the key event has been dealt with, and returning true keeps the
            // field from handling Tab itself. Shift+Tab arrives as a different key in Qt and takes
            // the usual path.
            QMetaObject::invokeMethod(this, [self] {
                if (self) self->m_convertButton->setFocus(Qt::TabFocusReason);
            }, Qt::QueuedConnection);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QRect VTContentExtractorController::screenArea() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The available geometry leaves out task bars and docks. The fixed rectangle stands in when no
    // screen is attached.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

namespace {
// The screen's space flipped onto itself: window frames go to bottom-left coordinates and back.
double flipSpace(const QRect& screen) {
    // Chosen so that flipping the screen's own rectangle gives it back. A screen with y 25 and
    // height 775 yields 825; its bottom edge lies at 800, and 825 - 800 is 25 again.
    return 2.0 * screen.y() + screen.height();
}
}  // namespace

void VTContentExtractorController::setGeometryAnimated(const QRect& target, bool animated) {
    // A hidden window jumps to its place, as nobody would see the movement. Laying out by hand
    // covers the case where the size, and so the resize event, does not change.
    if (!animated || !isVisible()) {
        setGeometry(target);
        layoutControlsAtTop();
        return;
    }
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(geometry());
    animation->setEndValue(target);
    QPointer<VTContentExtractorController> self(this);
    connect(animation, &QPropertyAnimation::finished, this, [self] {
        if (self) self->layoutControlsAtTop();
    });
    // The animation belongs to the window and deletes itself when it ends, so no pointer to it is
    // kept.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTContentExtractorController::positionWindowInitially() {
    const QRect area = screenArea();
    const double space = flipSpace(area);
    // Uses the size set just before in the constructor, so resize has to come first.
    const QRectF frame = rules::initialFrame(QSizeF(size()), rules::flipped(QRectF(area), space));
    setGeometry(rules::flipped(frame, space).toRect());
}

void VTContentExtractorController::expandWindowToShowWebView() {
    if (m_isExpanded) return;
    // Set before the geometry changes, because each resize lays out the controls and reads this
    // flag. The early return above keeps a second call from growing the window again.
    m_isExpanded = true;
    const QRect area = screenArea();
    const double space = flipSpace(area);
    const QRectF frame = rules::expandedFrame(rules::flipped(QRectF(geometry()), space),
                                              rules::flipped(QRectF(area), space));
    m_webView->show();
    setGeometryAnimated(rules::flipped(frame, space).toRect(), true);
}

// Runs also when the window is already compact, as after an automatic conversion. The new frame is
// worked out from the present one, wherever the user has dragged it.
void VTContentExtractorController::collapseWindowToCompactState() {
    const QRect area = screenArea();
    const double space = flipSpace(area);
    const QRectF frame = rules::collapsedFrame(rules::flipped(QRectF(geometry()), space));
    m_webView->hide();
    m_isExpanded = false;
    setGeometryAnimated(rules::flipped(frame, space).toRect(), isVisible());
}

void VTContentExtractorController::layoutControlsAtTop() {
    // A resize can come before the controls have been created.
    if (!m_urlField) return;
    rules::LayoutInput in;
    in.width = width();
    in.height = height();
    in.expanded = m_isExpanded;
    // The hints follow font and label text, so the buttons keep fitting when either changes.
    const QSize convertHint = m_convertButton->sizeHint();
    const QSize manualHint = m_manualButton->sizeHint();
    in.convertFittedWidth = convertHint.width();
    in.convertFittedHeight = convertHint.height();
    in.manualFittedWidth = manualHint.width();
    in.manualFittedHeight = manualHint.height();
    in.checkboxFittedWidth = m_inlineLinksCheckbox->sizeHint().width();
    const rules::Layout l = rules::layoutControls(in);
    // The rules count from the window's bottom edge upwards and Qt from the top down. Within the
    // window its height is the flip value, where the frame methods use flipSpace.
    const double H = height();
    auto place = [H](QWidget* w, const QRectF& r) {
        if (w) w->setGeometry(rules::flipped(r, H).toRect());
    };
    place(m_urlField, l.field);
    place(m_convertButton, l.convert);
    place(m_manualButton, l.manual);
    place(m_progressIndicator, l.spinner);
    place(m_webView, l.webView);
    place(m_statusLabel, l.status);
    // Has to follow the placing of the label, whose new width decides where the text is cut.
    showStatusText();
    place(m_inlineLinksCheckbox, l.checkbox);
    // The button is 20 wide, so width() - 30 leaves 10 pixels to the right edge. When the status
    // line ends within the first 24 pixels it goes to the left edge instead.
    m_helpButton->move(int(l.status.right()) - 24 > 0 ? width() - 30 : 0, 6);
}
