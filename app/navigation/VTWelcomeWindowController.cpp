/*
 * Shows one reusable window with a web view, either as the quick overview or as the command line
 * instructions, and links its page to the application through a set of host callbacks. A present
 * call stores the host, sizes the window, starts the load and shows it; when the overview page has
 * loaded, the host's presets script runs and then any pending quick setup view. The page calls
 * back through the injected script, whose messages arrive in call. Closing by any route ends in
 * eventFilter, which saves the frame and drops the host, so the next opening must bring its own.
 */
#include "app/navigation/VTWelcomeWindowController.h"

#include <algorithm>


#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWidget>

#include "app/navigation/VTHelpController.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace {

using platform::defaults;

// The injected script looks the bridge up on window under this name, so the script and
// setScriptBridge must share it.
constexpr const char* kBridgeName = "__vtOverviewBridge";

// The click listener in bridgeScript names the same three schemes, so a new one has to be added in
// both places.
bool isApplicationScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"x-vantry" || scheme == u"x-vantry-3" || scheme == u"x-vantry-test";
}

}  // namespace

VTWelcomeWindowController& VTWelcomeWindowController::sharedController() {
    // No static destructor deletes the controller, so its window is not torn down after the
    // application object has gone.
    static VTWelcomeWindowController* controller = new VTWelcomeWindowController();
    return *controller;
}

VTWelcomeWindowController::VTWelcomeWindowController() {
    buildInterface();
}

VTWelcomeWindowController::~VTWelcomeWindowController() {
    // The window has no parent widget, so the controller deletes it, and the view and buttons go
    // with it.
    delete m_window.data();
}

// Builds the object the page talks to. quickSetup files its resolve function under a fresh id and
// posts key and id; call answers by running __overviewResolveCallback with that id, which removes
// the entry and settles the promise. A message posted before the bridge exists waits for the
// nativebridgeready event. The bridge name fills each %1, so a percent sign followed by a digit
// must not be used for anything else in the script.
QString VTWelcomeWindowController::bridgeScript() {
    return QStringLiteral(R"JS((function(){
  if (window.OVWebview) return;
  window.__overviewPendingCallbacks = {};
  window.__overviewResolveCallback = function(id, payload) {
    var cb = window.__overviewPendingCallbacks[id];
    if (!cb) return;
    delete window.__overviewPendingCallbacks[id];
    cb(payload);
  };
  function post(name, body) {
    var send = function() { window.%1[name](JSON.stringify(body)); };
    if (window.%1) send(); else window.addEventListener('nativebridgeready', send, {once: true});
  }
  window.OVWebview = {
    closeOverview: function() { post('overviewClose', {}); },
    quickSetup: function(key) {
      return new Promise(function(resolve) {
        var id = String(Date.now()) + String(Math.random());
        window.__overviewPendingCallbacks[id] = resolve;
        post('overviewQuickSetup', {key: key, callbackId: id});
      });
    },
    openSettings: function() { post('overviewOpenSettings', {}); },
    openProcessorSettings: function() { post('overviewOpenProcessorSettings', {}); },
    openTessary: function() { post('overviewOpenTessary', {}); }
  };
  // Links of the application's own schemes never become navigations of this page: the web
  // engine hands unknown schemes to the desktop without asking, so they go to the window.
  document.addEventListener('click', function(e) {
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    var scheme = String(a.protocol || '').toLowerCase();
    if (scheme === 'x-vantry:' || scheme === 'x-vantry-3:' || scheme === 'x-vantry-test:') {
      e.preventDefault();
      post('overviewOpenApplicationURL', {url: a.href});
    }
  }, true);
})();)JS")
        .arg(QLatin1String(kBridgeName));
}

void VTWelcomeWindowController::buildInterface() {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowTitle(QStringLiteral("Vantry"));
    w->setAccessibleName(QStringLiteral("Vantry Quick Overview"));
    w->setMinimumSize(679, 768);
    w->setMaximumSize(1000, 1000);
    // The filter catches Close and Show, on which saving the frame, dropping the host and the
    // second fitting depend.
    w->installEventFilter(this);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 3);
    layout->setSpacing(0);
    m_webView = new platform::WebView(w);
    m_webView->setAccessibleName(QStringLiteral("Vantry overview content"));
    layout->addWidget(m_webView, 1);
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(13, 3, 7, 4);
    m_checkbox = new QCheckBox(QStringLiteral("Show this window in the future"), w);
    m_checkbox->setAccessibleName(QStringLiteral("Show Quick Overview when Vantry launches"));
    bottom->addWidget(m_checkbox);
    bottom->addStretch(1);
    m_closeButton = new QPushButton(QStringLiteral("Close"), w);
    m_closeButton->setAccessibleName(QStringLiteral("Close overview"));
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);
    m_window = w;

    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeWelcome(); });
    connect(m_checkbox, &QCheckBox::toggled, this, [](bool on) {
        defaults().setBool(on, QString::fromLatin1(kShowOnLaunchKey));
    });

    QWebEngineScript script;
    script.setName(QStringLiteral("vantry-overview-bridge"));
    script.setSourceCode(bridgeScript());
    // Runs before the page's own scripts and in their world, so that they find OVWebview already
    // on window.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    m_webView->page()->scripts().insert(script);
    // A message needs its name in three places: here, in a post call of bridgeScript and in a
    // branch of call.
    m_webView->setScriptBridge(QString::fromLatin1(kBridgeName), this,
                               {QStringLiteral("overviewQuickSetup"), QStringLiteral("overviewClose"),
                                QStringLiteral("overviewOpenSettings"), QStringLiteral("overviewOpenProcessorSettings"),
                                QStringLiteral("overviewOpenTessary"), QStringLiteral("overviewOpenApplicationURL")});
    // Decides each navigation. Loads marked as the view's own pass first, then file and about
    // addresses; an application address is handed to the host, and the page itself stays where it
    // is.
    m_webView->setNavigationPolicy([this](const platform::WebView::NavigationRequest& r) {
        if (r.url.isEmpty()) return false;
        if (r.ownLoad) return true;
        const QString scheme = r.url.scheme().toLower();
        if (scheme == u"file" || scheme == u"about") return true;
        if (isApplicationScheme(r.url)) {
            if (m_hasHost && m_host.handleApplicationURL) m_host.handleApplicationURL(r.url);
            return false;
        }
        return false;  // web links and everything else stay out of this window
    });
    connect(m_webView, &platform::WebView::loadFinished, this, [this](bool ok) { pageDidLoad(ok); });
}

bool VTWelcomeWindowController::isVisible() const {
    return m_window && m_window->isVisible();
}

QString VTWelcomeWindowController::overviewPagePath() {
    return platform::ResourceLocator::resourcePath(QStringLiteral("index_new"), QStringLiteral("html"),
                                                   QStringLiteral("overview_dist"));
}

QString VTWelcomeWindowController::cliInstructionsPagePath() {
    return platform::ResourceLocator::resourcePath(QStringLiteral("CLIInstructions"), QStringLiteral("html"));
}

QString VTWelcomeWindowController::commandLineToolPath() {
    // A tool next to the running program wins over one on the search path. With neither, the
    // result is empty and the instructions show no path.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vantry");
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("vantry"));
}

QString VTWelcomeWindowController::cliInstructionsHTML(const QString& pageText, const QString& toolPath) {
    QString text = pageText;
    // The path lands in HTML text, so a folder named a&b has to become a&amp;b.
    return text.replace(QStringLiteral("[[CLIPATH]]"), toolPath.toHtmlEscaped());
}

QString VTWelcomeWindowController::escapedJavaScriptString(const QString& s) {
    QString out = s;
    // Backslashes go first. In the other order the backslash added before a quote would itself be
    // doubled, and the quote would end the string. So it's becomes it\'s, ready to stand between
    // single quotes.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\'', QStringLiteral("\\'"));
    return out;
}

QString VTWelcomeWindowController::quickSetupAnswerScript(const QString& callbackId, const QString& resultJSON) {
    // The answer goes in as JSON only when it is JSON; the id always as a string literal.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(resultJSON.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, also gets the failure answer.
    const QString result = error.error == QJsonParseError::NoError && doc.isObject()
                               ? resultJSON
                               : QStringLiteral("{\"results\":[],\"success\":false}");
    // Both values go in with one arg call, so a %2 inside the id is not taken for the second
    // placeholder.
    return QStringLiteral("window.__overviewResolveCallback(%1, %2);").arg(VTJavaScriptStringLiteral(callbackId), result);
}

void VTWelcomeWindowController::presentOverview(VTWelcomeHost host) {
    m_host = std::move(host);
    m_hasHost = true;
    m_pendingQuickConfig = false;
    // hide() sends no close event. Closing here would run the Close branch of eventFilter and wipe
    // the host stored just above.
    if (isVisible()) m_window->hide();
    if (m_host.welcomeOverviewWillPresent) m_host.welcomeOverviewWillPresent();
    prepareWindowForOverview();
    loadOverviewHTML();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VTWelcomeWindowController::presentOverviewQuickConfig(VTWelcomeHost host) {
    // An open window keeps its present host and page, and the host passed in is dropped.
    if (isVisible()) {
        runQuickConfigJavaScript();
        return;
    }
    presentOverview(std::move(host));
    // Set after presentOverview, which clears the flag. The page loads asynchronously, so
    // pageDidLoad still finds it set.
    m_pendingQuickConfig = true;
}

void VTWelcomeWindowController::presentCLIInstructions(VTWelcomeHost host) {
    m_host = std::move(host);
    m_hasHost = true;
    m_pendingQuickConfig = false;
    if (isVisible()) m_window->hide();
    prepareWindowForCLIInstructions();
    loadCLIInstructionsHTML();
    // The frame of these instructions is not saved, so they open centred on the primary screen
    // each time.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect v = screen->availableGeometry();
        m_window->move(v.x() + (v.width() - m_window->width()) / 2, v.y() + (v.height() - m_window->height()) / 2);
    }
    fitToAvailableArea();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VTWelcomeWindowController::prepareWindowForOverview() {
    m_cliMode = false;
    // Both limits are set again at each opening, because the instructions pin the window to one
    // size and fitToAvailableArea may have lowered the minimum.
    m_window->setMinimumSize(679, 768);
    m_window->setMaximumSize(1000, 1000);
    m_checkbox->setVisible(true);
    m_closeButton->setVisible(true);
    {
        // Without the blocker, setChecked could fire toggled and write the value just read back
        // into the defaults.
        const QSignalBlocker block(m_checkbox);
        m_checkbox->setChecked(defaults().boolForKey(QString::fromLatin1(kShowOnLaunchKey)));
    }
    // The saved frame is four numbers, x y width height, as in "120 80 900 800". Anything that
    // does not split into four parts, including no value at all, gives the centred default size.
    const QStringList frame = defaults().stringForKey(QString::fromLatin1(kFrameKey)).split(u' ', Qt::SkipEmptyParts);
    if (frame.size() == 4) {
        m_window->setGeometry(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
    } else {
        m_window->resize(1000, 1000);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect v = screen->availableGeometry();
            m_window->move(v.x() + (v.width() - 1000) / 2, v.y() + (v.height() - 1000) / 2);
        }
    }
    fitToAvailableArea();
}

// Shrinks and moves the window until it fits the screen's free area with its frame. On a free area
// of 1366 by 768 with a frame adding 2 by 30, the room is 1364 by 738: a 1000 by 1000 window
// becomes 1000 by 738, and its left edge may be at most 1366 - 1000 - 2 = 364.
void VTWelcomeWindowController::fitToAvailableArea() {
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The window manager's frame around the window, once it has one.
    const QRect inner = m_window->geometry();
    const QRect outer = m_window->frameGeometry();
    const QSize frame(outer.width() - inner.width(), outer.height() - inner.height());
    const QRect area = screen->availableGeometry();
    const QSize room = (area.size() - frame).expandedTo(QSize(200, 200));
    // The bottom row (the Close button) stays on the screen, however small the screen.
    m_window->setMinimumSize(m_window->minimumSize().boundedTo(room));
    const QSize size = inner.size().boundedTo(room);
    // QRect's right() is left plus width minus 1, hence the + 1. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    const int x = std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width() - frame.width()));
    const int y = std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height() - frame.height()));
    m_window->resize(size);
    m_window->move(x, y);
}

void VTWelcomeWindowController::prepareWindowForCLIInstructions() {
    m_cliMode = true;
    m_pendingQuickConfig = false;
    m_window->setMinimumSize(560, 680);
    // Equal limits fix the size. On a small screen the fitting below lowers the minimum, and the
    // window can still shrink.
    m_window->setMaximumSize(560, 680);
    m_window->resize(560, 680);
    m_checkbox->setVisible(false);
    fitToAvailableArea();
}

void VTWelcomeWindowController::loadOverviewHTML() {
    const QString path = overviewPagePath();
    // With no page found the view keeps what it had, and the window opens all the same.
    if (!path.isEmpty()) m_webView->load(QUrl::fromLocalFile(path));
}

void VTWelcomeWindowController::loadCLIInstructionsHTML() {
    const QString path = cliInstructionsPagePath();
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QString html = cliInstructionsHTML(QString::fromUtf8(file.readAll()), commandLineToolPath());
    // The final slash makes the base a folder, so relative links in the page resolve inside it;
    // without it the last folder name would be dropped.
    m_webView->loadHtml(html, QUrl::fromLocalFile(QFileInfo(path).absolutePath() + u'/'));
}

void VTWelcomeWindowController::runScript(const QString& script) {
    m_webView->runJavaScript(script);
    Q_EMIT scriptRan(script);
}

// The instructions page and failed loads get no scripts. Presets go in before the quick setup view
// is opened. A failed load leaves the pending flag set for a later successful one, unless closing
// or a new presentation clears it first.
void VTWelcomeWindowController::pageDidLoad(bool ok) {
    Q_EMIT pageLoaded(ok);
    if (m_cliMode || !ok) return;
    if (m_hasHost && m_host.quickConfigPresetsInjectionScript) {
        const QString script = m_host.quickConfigPresetsInjectionScript();
        if (!script.isEmpty()) runScript(script);
    }
    if (m_pendingQuickConfig) {
        // Cleared before the timer starts, so a reload of the page does not open the view a second
        // time.
        m_pendingQuickConfig = false;
        QPointer<VTWelcomeWindowController> self = this;
        QTimer::singleShot(100, this, [self] {
            if (self) self->runQuickConfigJavaScript();
        });
    }
}

// The script catches its own exception and returns it as text, or null when it worked, so a string
// result means failure and is logged. The signal carries just the short call, not the wrapper
// around it.
void VTWelcomeWindowController::runQuickConfigJavaScript() {
    const QString script = QStringLiteral(
        "(function(){try{Vantry.overview.config();return null;}catch(e){return String(e);}})()");
    Q_EMIT scriptRan(QStringLiteral("Vantry.overview.config()"));
    m_webView->runJavaScript(script, [](const QVariant& result) {
        if (result.typeId() == QMetaType::QString)
            DDLogError(QStringLiteral("[Welcome] Quick Config JS failed: %1").arg(result.toString()));
    });
}

void VTWelcomeWindowController::closeWelcome() {
    // The close event does the rest in eventFilter, so the button, the page and the window manager
    // share one path.
    if (m_window) m_window->close();
}

// Receives a page message. The arguments are a JSON array whose first entry is itself JSON text,
// because post stringifies the body, so ["{\"key\":\"a\"}"] is parsed twice. Malformed input ends
// as an empty object, and the branches that read a field then find none.
QString VTWelcomeWindowController::call(const QString& method, const QString& argumentsJSON) {
    const QJsonArray args = QJsonDocument::fromJson(argumentsJSON.toUtf8()).array();
    const QJsonObject body = QJsonDocument::fromJson(args.isEmpty() ? QByteArray() : args.at(0).toString().toUtf8()).object();
    if (method == u"overviewClose") {
        closeWelcome();
    } else if (method == u"overviewOpenSettings") {
        if (m_hasHost && m_host.openSettings) m_host.openSettings();
    } else if (method == u"overviewOpenProcessorSettings") {
        if (m_hasHost && m_host.openProcessorSettings) m_host.openProcessorSettings();
    } else if (method == u"overviewOpenTessary") {
        if (m_hasHost && m_host.openTessary) m_host.openTessary();
    } else if (method == u"overviewOpenApplicationURL") {
        // Outside input: only the application's own schemes go on, to its URL commands.
        const QUrl url(body.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        // A url field that is missing or not a string becomes an empty address, which is not valid
        // and stops here.
        if (url.isValid() && isApplicationScheme(url) && m_hasHost && m_host.handleApplicationURL)
            m_host.handleApplicationURL(url);
    } else if (method == u"overviewQuickSetup") {
        const QJsonValue key = body.value(QStringLiteral("key"));
        const QJsonValue id = body.value(QStringLiteral("callbackId"));
        // The host is asked only when both key and id are non-empty strings, since without the id
        // no waiting promise could be found.
        if (!key.isString() || key.toString().isEmpty() || !id.isString() || id.toString().isEmpty() ||
            !m_hasHost || !m_host.quickSetup)
            return QStringLiteral("null");
        // The answer travels in a script of its own, while the direct reply to the message is null
        // as for the other methods.
        runScript(quickSetupAnswerScript(id.toString(), m_host.quickSetup(key.toString())));
    }
    return QStringLiteral("null");
}

void VTWelcomeWindowController::saveFrame() {
    // The fixed size of the instructions must not replace the overview's saved frame.
    if (!m_window || m_cliMode) return;
    // Taken without the window manager's frame, to match the setGeometry call that restores it.
    const QRect g = m_window->geometry();
    defaults().setObject(QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()),
                         QString::fromLatin1(kFrameKey));
}

bool VTWelcomeWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.data() && event->type() == QEvent::Close) {
        // Order matters: saveFrame reads m_cliMode, and the host is told of the close, before both
        // are reset below. Emptying the host also releases whatever its callbacks hold.
        saveFrame();
        if (m_hasHost && m_host.welcomeOverviewDidClose) m_host.welcomeOverviewDidClose();
        m_host = VTWelcomeHost{};
        m_hasHost = false;
        m_pendingQuickConfig = false;
        m_cliMode = false;
    }
    // Once shown, the window manager's frame is known: fit again with it.
    if (watched == m_window.data() && event->type() == QEvent::Show) {
        QPointer<VTWelcomeWindowController> self = this;
        // Waits for the event loop so that showing can finish first; by then the window may be
        // hidden again, hence the checks.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_window && self->m_window->isVisible()) self->fitToAvailableArea();
        });
    }
    // Neither event is consumed, so the window still closes and shows normally.
    return QObject::eventFilter(watched, event);
}
