/*
 * Shows two pages of the maker's site, a style generator and a style gallery, in web views and
 * turns their requests into stylesheet files. A shared base builds the engine page, injects a shim
 * offering `window.webkit.messageHandlers`, and passes a message on after checking its name, size,
 * sender, form and, where needed, a user gesture. The generator writes received styles to disk and
 * pushes CSS into its page through a script bridge; the gallery leads downloads through a save
 * dialog and one checked fetch. The site page loads on the first show, so the initial address has
 * to be set before that.
 */
#include "app/styles/VTStyleWebControllers.h"

#include "app/styles/VTUserGestureWatch.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include "platform/core/HTTPFetch.h"
#include "platform/core/SaveFile.h"
#include <QShowEvent>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <mutex>

#include "app/document/VTAccessPrompter.h"
#include "app/preview/AppServices.h"
#include "app/preview/VTAppShell.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleServices.h"
#include "app/styles/VTStyleWebWindows.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/EngineProxy.h"
#include "platform/ui/WebView.h"

namespace {

// A function-local static is built on first use, so hooks can be set or read during start-up
// whatever the order of other static objects. It guards storedHooks, which must not be touched
// without it.
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

VTStyleWebHooks& storedHooks() {
    static VTStyleWebHooks h;
    return h;
}

// Written in lower case because handleOwnSchemeURL lowers the scheme of a link before it looks
// here.
const QStringList& ownSchemes() {
    static const QStringList s = {"x-vantry", "x-vantry-3", "x-vantry-test"};
    return s;
}

void alert(const QString& message, const QString& informative, QWidget* anchor) {
    VTAlertRequest request;
    request.messageText = message;
    request.informativeText = informative;
    request.style = VTAlertRequest::Style::Warning;
    VTSharedAccessPrompter()->runAlert(request, anchor);
}

void postNotification(const QString& name, const QVariantMap& info = {}) {
    platform::NotificationCenter::defaultCenter().post(name, nullptr, info);
}

}  // namespace

// Hands out a copy in which hooks that were not set are filled with the real save dialog and the
// real URL handler, so callers can call either without testing it.
VTStyleWebHooks VTStyleWebHooksInUse() {
    VTStyleWebHooks h;
    {
        // The lock covers the copying and nothing more. A hook may keep a dialog open for minutes
        // or set new hooks itself, and neither may happen while the mutex is held.
        std::lock_guard lock(hooksMutex());
        h = storedHooks();
    }
    if (!h.savePanel)
        h.savePanel = [](const QString& title, const QString& name,
                         const QString& folder) -> std::optional<QString> {
            // Without a folder the bare name is passed and the dialog picks where to start.
            const QString start = folder.isEmpty() ? name : folder + u'/' + name;
            const QString path =
                QFileDialog::getSaveFileName(nullptr, title, start, QStringLiteral("CSS (*.css)"));
            // The dialog reports a cancel as an empty path; callers get "nothing" instead.
            if (path.isEmpty()) return std::nullopt;
            return path;
        };
    if (!h.handleAppURL)
        h.handleAppURL = [](const QUrl& url) {
            VTAppShell* controller = VTAppShell::shared();
            // The shell may not exist yet or may have no handler; the address is then logged and
            // dropped.
            if (controller && controller->services().handleGetURLEvent)
                controller->services().handleGetURLEvent(url);
            else
                DDLogInfo(QStringLiteral("No URL handler for %1").arg(url.toString()));
        };
    return h;
}

// Replaces the whole set at once. A member left empty goes back to its default at the next use, so
// passing an empty struct restores the normal behaviour.
void VTSetStyleWebHooks(VTStyleWebHooks hooks) {
    std::lock_guard lock(hooksMutex());
    storedHooks() = std::move(hooks);
}

// ---------------------------------------------------------------------------------------------
// Pure helpers

namespace VTStyleWeb {

// Empty when no site is set; callers test for that before resolving a path against it.
QUrl makerSite() {
    return VTAppShell::makerSiteURL(QString());
}

// Compares the origin, that is scheme, host and port, and leaves the path to the caller. Without a
// configured site nothing matches, which also shuts the message channel.
bool isMakerSiteURL(const QUrl& url) {
    const QUrl site = makerSite();
    if (site.isEmpty() || !url.isValid()) return false;
    return url.scheme().compare(site.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
           url.port(site.scheme() == u"https" ? 443 : 80) ==
               site.port(site.scheme() == u"https" ? 443 : 80);
}

bool isAllowedDownloadURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    return scheme == u"http" && url.host() == u"127.0.0.1";
}

// Turns a page's title into a file name. "My: Style / 2" becomes "My--Style---2" after the
// replacements, "My-Style-2" after the runs are joined, and "My-Style-2.css" at the end.
QString proposedCSSFileName(const QString& title) {
    QString name = title.isEmpty() ? QStringLiteral("Vantry Style") : title;
    for (QChar c : QStringLiteral("/:\\?%*|\"<>")) name.replace(c, u'-');
    // Spaces are replaced before runs of dashes are joined, since a forbidden character beside a
    // space leaves two dashes. Dots and dashes at the ends go last, so the name cannot begin as a
    // hidden file.
    name.replace(u' ', u'-');
    while (name.contains(QLatin1String("--"))) name.replace(QLatin1String("--"), QLatin1String("-"));
    while (!name.isEmpty() && (name.front() == u'-' || name.front() == u'.')) name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == u'-' || name.back() == u'.')) name.chop(1);
    if (name.isEmpty()) name = QStringLiteral("Vantry-Style");
    // The check ignores case, so "Ocean.CSS" stays as it is, while "Ocean.min" becomes
    // "Ocean.min.css".
    if (QFileInfo(name).suffix().compare(QLatin1String("css"), Qt::CaseInsensitive) != 0)
        name += QStringLiteral(".css");
    return name;
}

// Makes a download address from the path a catalogue entry gives. "/styles/data/css/a.css",
// "styles/data/css/a.css" and "data/css/a.css" lead to the same file below the site's "styles/"
// folder. An empty URL means there is no path or no site.
QUrl galleryDownloadURL(const QString& cssPath) {
    QString path = cssPath.trimmed();
    if (path.isEmpty()) return QUrl();
    // A full address is taken over unchanged, whatever its host;
    // downloadCSSFileFromURLToDestination decides later whether it may be fetched.
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://")))
        return QUrl(path);
    const QUrl site = makerSite();
    if (site.isEmpty()) return QUrl();
    if (path.startsWith(u'/')) path.remove(0, 1);
    // 7 is the length of "styles/", which the base address below already contains.
    if (path.startsWith(QLatin1String("styles/"))) path.remove(0, 7);
    QUrl base = site.resolved(QUrl(QStringLiteral("styles/")));
    QUrl relative;
    // Set as a path and not parsed as an address, so a "?" or "#" in a file name does not start a
    // query or a fragment.
    relative.setPath(path);  // encoded for a URL path
    return base.resolved(relative);
}

// Tells a missing item (nothing) from one without a value (an empty string). When a name occurs
// twice, the first one counts.
std::optional<QString> valueForQueryItemNamed(const QString& name, const QUrl& url) {
    const QUrlQuery query(url);
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        if (item.first == name) return item.second;
    return std::nullopt;
}

// Gives the text as a quoted literal that can be pasted into script source. Names and error
// messages sent to the page go through here, so quotes, backslashes and line breaks in them cannot
// end the string.
QString javaScriptStringLiteral(const QString& text) {
    // QJsonDocument holds an array or an object but no bare string, so the text travels in an
    // array of one: ["a"] loses its first and last character and leaves "a" with its quotes.
    QJsonArray array{text};
    QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    // Line and paragraph separators end a statement in older engines; "</" could end a script.
    json.replace(QChar(0x2028), QLatin1String("\\u2028"));
    json.replace(QChar(0x2029), QLatin1String("\\u2029"));
    // In a script string `\/` means the same as `/`, so the page still receives the original text.
    json.replace(QLatin1String("</"), QLatin1String("<\\/"));
    return json;
}

}  // namespace VTStyleWeb

// ---------------------------------------------------------------------------------------------
// The page and the message shim

class VTStyleWebPage : public QWebEnginePage {
  public:
    VTStyleWebPage(QWebEngineProfile* profile, VTStyleWebView* owner)
        : QWebEnginePage(profile, owner), m_owner(owner) {}
    // How many main-frame data or about navigations the view itself has announced and not yet
    // seen. It has to be raised before setHtml, which reaches acceptNavigationRequest as such a
    // navigation.
    int ownLoadsPending = 0;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        // These two schemes are settled here and do not reach the owner's policy.
        if (url.scheme() == u"data" || url.scheme() == u"about") {
            if (isMainFrame && ownLoadsPending > 0) {
                // One announced load lets one navigation through, so a page cannot use the same
                // allowance again later.
                --ownLoadsPending;
                return true;
            }
            // Without an announced load the main frame is refused. Sub-frames may still open about
            // pages, such as the blank one a new frame starts with, but no data addresses.
            return !isMainFrame && url.scheme() == u"about";
        }
        return m_owner->decidePolicyForNavigation(url, isMainFrame);
    }
    // No page is handed out, so links and scripts that ask for a new window open nothing.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    // Serves the page's file inputs with the application's own open panel. The types the page
    // accepts are turned into file extensions that decide what can be picked.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList&,
                            const QStringList& acceptedMimeTypes) override {
        VTOpenPanelRequest request;
        request.canChooseFiles = true;
        request.allowsMultipleSelection = mode == FileSelectOpenMultiple;
        request.canCreateDirectories = false;
        QStringList extensions;
        for (QString type : acceptedMimeTypes) {
            // ".css" becomes "css". A MIME type such as "text/css" contains a slash and adds no
            // extension.
            if (type.startsWith(u'.')) type.remove(0, 1);
            if (!type.isEmpty() && !type.contains(u'/')) extensions << type.toLower();
        }
        // An input that names no types is limited to CSS. One that names MIME types alone ends up
        // with no extensions and therefore without a filter.
        if (extensions.isEmpty() && acceptedMimeTypes.isEmpty()) extensions << QStringLiteral("css");
        if (!extensions.isEmpty())
            request.shouldEnableURL = [extensions](const QUrl& url) {
                const QFileInfo info(url.toLocalFile());
                // Folders stay enabled so that the user can walk into them; the file's suffix is
                // lowered to match the lowered list.
                return info.isDir() || extensions.contains(info.suffix().toLower());
            };
        const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
        QStringList files;
        // An empty list tells the engine that the choice was cancelled.
        if (!result.chosen) return files;
        for (const QUrl& url : result.urls) files << url.toLocalFile();
        return files;
    }

  private:
    VTStyleWebView* m_owner;
};

VTStyleMessageSink::VTStyleMessageSink(VTStyleWebView* owner) : QObject(owner), m_owner(owner) {}

// Called by the page's script over the web channel. Nothing is checked here; receive does that for
// every message.
void VTStyleMessageSink::post(const QString& name, const QString& json) {
    m_owner->receive(name, json);
}

// Puts the parts together in the order they depend on each other: engine, profile, page, message
// channel, scripts, and the visible view last. Nothing is loaded yet, so subclasses can still add
// scripts and set the address in their own constructors.
VTStyleWebView::VTStyleWebView(const QStringList& messageNames, const QSize& size, QWidget* parent)
    : QWidget(parent), m_messageNames(messageNames) {
    resize(size);
    platform::prepareEngine();
    auto* profile = new QWebEngineProfile(this);  // off the record, one per view
    // The interceptor is a child of the profile and so lives as long as the profile that uses it.
    profile->setUrlRequestInterceptor(new platform::engineproxy::PassingInterceptor(profile));
    m_page = new VTStyleWebPage(profile, this);
    auto* channel = new QWebChannel(this);
    // The shim looks the object up under this very name in `ch.objects`; the two have to change
    // together.
    channel->registerObject(QStringLiteral("__vantryMessages"), new VTStyleMessageSink(this));
    // The channel's transport object exists only in the script world named here. It has to be the
    // world of the shim, which in turn has to be the one the site's own scripts run in.
    m_page->setWebChannel(channel, QWebEngineScript::MainWorld);
    // The channel's client library comes from Qt's resources and is put in front of the shim,
    // which needs its QWebChannel class.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (library.open(QIODevice::ReadOnly)) source = QString::fromUtf8(library.readAll());
    // A JSON array is also a script literal, so the names can stand in the source as
    // ["vantryStyle","vantryLogger"].
    const QString names = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(messageNames)).toJson(QJsonDocument::Compact));
    QWebEngineScript shim;
    shim.setName(QStringLiteral("vt-message-shim"));
    // Runs before the page's own scripts, so they find the message handlers from their first line
    // on.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    // Frames inside the page get no handlers.
    shim.setRunsOnSubFrames(false);
    // The channel connects some time after the page starts. Until then messages wait in `queue`;
    // when the sink arrives they are sent in their original order, and later ones go straight out.
    // A body travels as JSON text, with undefined sent as null, and one that cannot be turned into
    // JSON is dropped.
    shim.setSourceCode(QStringLiteral("(function(){\n") + source +
                       QStringLiteral("\nif (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
                                      "var sink = null, queue = [], handlers = {};\n"
                                      "new QWebChannel(qt.webChannelTransport, function(ch) {\n"
                                      "  sink = ch.objects.__vantryMessages;\n"
                                      "  queue.splice(0).forEach(function(m) { sink.post(m[0], m[1]); });\n"
                                      "});\n") +
                       QStringLiteral("(") + names +
                       QStringLiteral(").forEach(function(n) {\n"
                                      "  handlers[n] = Object.freeze({postMessage: function(body) {\n"
                                      "    var t; try { t = JSON.stringify(body === undefined ? null : body); } catch (e) { return; }\n"
                                      "    if (sink) sink.post(n, t); else queue.push([n, t]);\n"
                                      "  }});\n"
                                      "});\n"
                                      "window.webkit = Object.freeze({messageHandlers: Object.freeze(handlers)});\n"
                                      "})();\n"));
    m_page->scripts().insert(shim);
    addDocumentEndScript(QStringLiteral("vt-site-chrome"), siteChromeScript());

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    // Watches the view for the clicks and keys that takeUserGesture asks about.
    m_gestures = new VTUserGestureWatch(m_view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Set before the hook and the signal, so that code run by either already sees
        // hasLoadedPage as true.
        m_loadedOnce = true;
        pageDidFinishLoading(ok);
        Q_EMIT pageLoaded(ok);
    });
}

// The page and the profile are both children of this widget, and the profile was made first. Left
// to the base destructor, it could be destroyed while the page still uses it, which Qt does not
// permit. The view goes first because it shows the page.
VTStyleWebView::~VTStyleWebView() {
    // The page goes before its profile.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_page = nullptr;
}

// Adds a script that runs once the document's elements exist. It takes effect with the next load,
// so it belongs before the first one.
void VTStyleWebView::addDocumentEndScript(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    m_page->scripts().insert(script);
}

// Hides the site's own header and sets its height variable to zero so that the layout leaves no
// gap. Each element is tested first, so a page without a header is left alone.
QString VTStyleWebView::siteChromeScript() {
    return QStringLiteral(
        "(function(){ var h = document.querySelector('.site-header'); if (h) h.style.display = 'none';"
        " if (document.documentElement) document.documentElement.style.setProperty('--header-height', '0px');"
        " if (document.body) document.body.style.setProperty('--header-height', '0px'); })();");
}

void VTStyleWebView::loadInitialPageIfNeeded() {
    if (m_requestedInitial) return;
    // Marked before the address is tested: hiding and showing the window again must not reload the
    // page and lose what the user did in it.
    m_requestedInitial = true;
    if (m_initialURL.isEmpty()) return;
    m_page->load(m_initialURL);
}

void VTStyleWebView::loadNoSitePage(const QString& what) {
    // Has to come before setHtml. Without this allowance acceptNavigationRequest would refuse the
    // built-in page and the view would stay blank.
    static_cast<VTStyleWebPage*>(m_page)->ownLoadsPending++;
    m_page->setHtml(QStringLiteral(
                        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                        "body{font-family:sans-serif;max-width:40em;margin:4em auto;color:#333}"
                        "</style></head><body><h1>No style site is set</h1><p>The %1 is a page of "
                        "the maker's web site, and this build knows of none. Set the address of a "
                        "site that serves it in the setting <code>makerSiteBaseURL</code>.</p>"
                        "</body></html>")
                        .arg(what.toHtmlEscaped()));
}

// Runs in the page's own script world, where the site's globals such as `window.VantryStyleBridge`
// are visible. The result arrives later through the callback, by which time the view may have
// moved on or be gone.
void VTStyleWebView::evaluateJavaScript(const QString& script,
                                        std::function<void(const QVariant&)> done) {
    if (done)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld, std::move(done));
    else
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

// Does nothing by itself; the generator and the gallery put their work after a load here.
void VTStyleWebView::pageDidFinishLoading(bool) {}

// The one way in for messages from the page. The checks run from cheap to costly, and a message
// that fails one is dropped without an answer to the page.
void VTStyleWebView::receive(const QString& name, const QString& json) {
    if (!m_messageNames.contains(name)) return;
    // Tested before parsing, so an oversized message is not parsed at all.
    if (json.size() > VTStyleWeb::kMaxMessageBytes) {
        DDLogWarn(QStringLiteral("Page message \"%1\" over 1 MB ignored").arg(name));
        return;
    }
    // Only the maker's pages speak for the site.
    if (!VTStyleWeb::isMakerSiteURL(m_page->url())) {
        DDLogWarn(QStringLiteral("Page message \"%1\" from %2 ignored").arg(name, m_page->url().toString()));
        return;
    }
    // A message may be a bare string or number, which QJsonDocument does not take at the top
    // level. Wrapped in brackets, "hi" becomes ["hi"]. The count of one then refuses text such as
    // `1,2`, which would parse as two values.
    const QJsonDocument doc = QJsonDocument::fromJson((QStringLiteral("[") + json + u']').toUtf8());
    if (!doc.isArray() || doc.array().size() != 1) return;
    // What opens a dialog or a file of the user's comes only from the user's own click.
    if (messageNeedsUserGesture(name) && !takeUserGesture()) {
        DDLogWarn(QStringLiteral("Page message \"%1\" without a click or key of the user ignored").arg(name));
        return;
    }
    didReceiveScriptMessage(name, doc.array().first().toVariant());
}

// Without a watch the answer is false, so actions that need a gesture are refused.
bool VTStyleWebView::takeUserGesture() {
    return m_gestures && m_gestures->take();
}

// True means the link had one of the application's schemes and is settled, even when it was
// refused or the user cancelled; false means it was not one of ours. The navigation policies
// ignore the result, because the web view must not open such a link in either case.
bool VTStyleWebView::handleOwnSchemeURL(const QUrl& url) {
    if (!ownSchemes().contains(url.scheme().toLower())) return false;
    // Only a style for the list may come this way, and only after the user agreed.
    if (url.host().compare(QLatin1String("addstyle"), Qt::CaseInsensitive) != 0) {
        DDLogWarn(QStringLiteral("Link to %1 refused").arg(url.toString()));
        return true;
    }
    // The full address is shown, so the user can judge what would be added. The handler runs for
    // the first button alone.
    VTAlertRequest ask;
    ask.messageText = QStringLiteral("Add this style?");
    ask.informativeText = QStringLiteral("The page asks to add a style to your custom styles:\n%1")
                              .arg(url.toString());
    ask.buttons = {QStringLiteral("Add Style"), QStringLiteral("Cancel")};
    if (VTSharedAccessPrompter()->runAlert(ask, this) == kAlertFirstButtonReturn)
        VTStyleWebHooksInUse().handleAppURL(url);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Generator

VTStyleGeneratorViewController::VTStyleGeneratorViewController(QWidget* parent)
    : VTStyleWebView({QStringLiteral("vantryStyle"), QStringLiteral("vantryLogger")},
                     QSize(1150, 768), parent) {
    // Stays empty without a site; showEvent then puts up the built-in page.
    setInitialURL(baseStyleGeneratorURL());
}

// The plain constructor runs first and sets the address without an import; it is replaced here.
// That works because loading waits for the first show.
VTStyleGeneratorViewController::VTStyleGeneratorViewController(const QString& importStyleID,
                                                               const QString& cssPath,
                                                               QWidget* parent)
    : VTStyleGeneratorViewController(parent) {
    m_importStyleID = importStyleID;
    m_importCSSPath = cssPath;
    setInitialURL(URLWithImportStyleID(importStyleID, cssPath));
}

QUrl VTStyleGeneratorViewController::baseStyleGeneratorURL() {
    const QUrl site = VTStyleWeb::makerSite();
    return site.isEmpty() ? QUrl() : site.resolved(QUrl(QStringLiteral("style-generator/")));
}

// The id "ab12" with no path gives the generator's address plus "?import=ab12". Empty values are
// left out of the query.
QUrl VTStyleGeneratorViewController::URLWithImportStyleID(const QString& importStyleID,
                                                          const QString& cssPath) {
    QUrl url = baseStyleGeneratorURL();
    // Returned before a query is added: an address holding nothing but a query would no longer
    // count as empty, and showEvent would try to load it.
    if (url.isEmpty()) return url;
    QUrlQuery query;
    if (!importStyleID.isEmpty()) query.addQueryItem(QStringLiteral("import"), importStyleID);
    if (!cssPath.isEmpty()) query.addQueryItem(QStringLiteral("cssPath"), cssPath);
    if (!query.isEmpty()) url.setQuery(query);
    return url;
}

void VTStyleGeneratorViewController::showEvent(QShowEvent* event) {
    VTStyleWebView::showEvent(event);
    // Embedded in a window, the controller makes that window large enough for the page. Shown on
    // its own it is the window, and nothing is changed.
    if (QWidget* w = window(); w && w != this) {
        w->setMinimumSize(1150, 768);
        // Grows the window and does not shrink it: 1000 by 900 becomes 1150 by 900.
        if (w->width() < 1150 || w->height() < 768)
            w->resize(std::max(w->width(), 1150), std::max(w->height(), 768));
    }
    if (initialURL().isEmpty() && !hasLoadedPage())
        loadNoSitePage(QStringLiteral("style generator"));
    else
        loadInitialPageIfNeeded();
}

// Starts an edit session for a stylesheet on disk, or ends the current one when the path is empty.
// The CSS is not sent from here but by pageDidFinishLoading, after the first load or the reload
// below.
void VTStyleGeneratorViewController::beginEditingStyleAtPath(const QString& path, const QString& name) {
    DDLogInfo(QStringLiteral("[StyleGenerator] beginEditingStyleAtPath: %1, name: %2").arg(path, name));
    m_editingCSSPath = path;
    m_editingStyleName = name;
    m_editingSessionActive = !path.isEmpty();
    m_hasUnsavedChangesInternal = m_editingSessionActive;
    m_didInjectInitialCSS = false;
    // Makes callbacks and retry timers for the previous style recognise themselves as outdated, so
    // they cannot put the old CSS into the new session.
    ++m_injectionGeneration;
    DDLogInfo(QStringLiteral("[StyleGenerator] Edit session started: active=%1, hasUnsavedChanges=%2")
                  .arg(int(m_editingSessionActive))
                  .arg(int(m_hasUnsavedChangesInternal)));
    // If no page has loaded yet, the first load does the injection and no reload is needed.
    if (hasLoadedPage() && m_editingSessionActive) {
        DDLogInfo(QStringLiteral("[StyleGenerator] WebView already loaded, reloading to inject CSS for style: %1")
                      .arg(name));
        page()->triggerAction(QWebEnginePage::Reload);
    }
}

// Reads the edited file and hands it to the page. It runs after every load, so the flags decide
// whether there is still something to send.
void VTStyleGeneratorViewController::pageDidFinishLoading(bool) {
    DDLogInfo(QStringLiteral("[StyleGenerator] didFinishNavigation - editingSessionActive: %1, "
                             "didInjectInitialCSS: %2, editingCSSPath: %3")
                  .arg(int(m_editingSessionActive))
                  .arg(int(m_didInjectInitialCSS))
                  .arg(m_editingCSSPath.isEmpty() ? QStringLiteral("(null)") : m_editingCSSPath));
    // Once the style has been handed over, a later reload does not send the file again within the
    // same session.
    if (!m_editingSessionActive || m_didInjectInitialCSS || m_editingCSSPath.isEmpty()) {
        DDLogInfo(QStringLiteral("[StyleGenerator] Skipping CSS injection (early return)"));
        return;
    }
    // The user's stylesheet is given to the maker's site alone, not to the built-in page or an
    // error page.
    if (!VTStyleWeb::isMakerSiteURL(page()->url())) return;
    const VTResult<QString> css = VTStyleManager::readStylesheetText(m_editingCSSPath);
    if (!css) {
        DDLogError(QStringLiteral("[StyleGenerator] Failed to read CSS from %1: %2")
                       .arg(m_editingCSSPath, css.error.message));
        return;
    }
    const QString text = *css.value;
    DDLogInfo(QStringLiteral("[StyleGenerator] Read CSS from disk: %1 characters").arg(text.size()));
    const QString name = m_editingStyleName.isEmpty() ? QStringLiteral("Vantry Style") : m_editingStyleName;
    // Building the payload as JSON takes care of all quoting in the CSS; the result is pasted into
    // the script as an object literal.
    QJsonObject payload{{QStringLiteral("name"), name}, {QStringLiteral("css"), text}};
    QString json = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    json.replace(QChar(0x2028), QLatin1String("\\u2028"));
    json.replace(QChar(0x2029), QLatin1String("\\u2029"));
    DDLogInfo(QStringLiteral("[StyleGenerator] Injecting CSS (name: %1, length: %2)").arg(name).arg(text.size()));
    m_injectionAttempts = 0;
    // A chain of attempts begun by an earlier load stops at its next step, so two chains do not
    // run side by side.
    ++m_injectionGeneration;
    tryInjectCSSWithPayload(json, 0);
}

// Calls the page's loadRawStyle when it exists and tries again later when it does not, because the
// site may set up its bridge some time after the load has finished. The script returns true after
// the call and false when there is no bridge.
void VTStyleGeneratorViewController::tryInjectCSSWithPayload(const QString& payload, int retryCount) {
    const QString script =
        QStringLiteral("(function(){ var payload = ") + payload +
        QStringLiteral("; var b = window.VantryStyleBridge;"
                       " if (b && typeof b.loadRawStyle === 'function') { b.loadRawStyle(payload); return true; }"
                       " return false; })()");
    ++m_injectionAttempts;
    const int generation = m_injectionGeneration;
    // The answer can come after the window was closed; the guarded pointer is null then.
    QPointer<VTStyleGeneratorViewController> self(this);
    evaluateJavaScript(script, [self, payload, retryCount, generation](const QVariant& result) {
        if (!self || generation != self->m_injectionGeneration) return;
        // A script that threw an error gives no boolean, so the type is tested as well and the
        // case is treated as "not ready".
        if (result.typeId() == QMetaType::Bool && result.toBool()) {
            DDLogInfo(QStringLiteral("[StyleGenerator] CSS injected successfully via VantryStyleBridge"));
            self->m_didInjectInitialCSS = true;
            Q_EMIT self->injectionFinished(true);
            return;
        }
        if (retryCount <= 4) {
            // The wait doubles: 100, 200, 400, 800 and 1600 ms for counts 0 to 4. That makes six
            // attempts over about 3.1 seconds before giving up.
            const int wait = 100 << retryCount;
            DDLogInfo(QStringLiteral("[StyleGenerator] VantryStyleBridge not ready, retrying in %1 ms (attempt %2)")
                          .arg(wait)
                          .arg(retryCount + 2));
            QTimer::singleShot(wait, self, [self, payload, retryCount, generation] {
                // Checked again, since a new session may have begun during the wait.
                if (self && generation == self->m_injectionGeneration)
                    self->tryInjectCSSWithPayload(payload, retryCount + 1);
            });
            return;
        }
        DDLogWarn(QStringLiteral("[StyleGenerator] VantryStyleBridge.loadRawStyle not available after %1 retries")
                      .arg(6));
        Q_EMIT self->injectionFinished(false);
    });
}

// Sorts the messages that passed receive. Log lines may be text or a map; style messages have to
// be a map with a known "type", and others are ignored.
void VTStyleGeneratorViewController::didReceiveScriptMessage(const QString& name, const QVariant& body) {
    if (name == u"vantryLogger") {
        handleLogMessage(body);
        return;
    }
    if (name != u"vantryStyle" || body.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap map = body.toMap();
    const QString type = map.value(QStringLiteral("type")).toString();
    if (type == u"addNewStyle") {
        handleAddNewStyleWithName(map.value(QStringLiteral("name")).toString(),
                                  map.value(QStringLiteral("css")).toString());
    } else if (type == u"styleUpdated") {
        const QVariant css = map.value(QStringLiteral("css"));
        // An empty or missing text must not replace the user's file with nothing.
        if (css.typeId() != QMetaType::QString || css.toString().isEmpty()) return;
        // Without a session there is no file to write to, so the page is told to show an error.
        if (m_editingSessionActive && !m_editingCSSPath.isEmpty())
            handleStyleUpdated(css.toString());
        else
            notifyWebAppOfAddStyleError(QStringLiteral("No style is being edited. Use Edit from the Style Manager."));
    }
}

// Writes the CSS from the page over the file being edited: first a backup, then the new text, then
// the news to the rest of the application and the answer to the page.
void VTStyleGeneratorViewController::handleStyleUpdated(const QString& css) {
    const QString path = m_editingCSSPath;
    if (QFileInfo::exists(path)) {
        const QString backup = path + QStringLiteral(".bak");
        // QFile::copy does not overwrite, so the earlier backup has to go first. One backup is
        // kept: the state just before the latest save.
        QFile::remove(backup);
        // A failed backup is logged and does not stop the save.
        if (QFile::copy(path, backup))
            DDLogInfo(QStringLiteral("[StyleGenerator] Created backup at %1").arg(backup));
        else
            DDLogWarn(QStringLiteral("[StyleGenerator] Failed to create backup: %1").arg(backup));
    }
    platform::SaveFile file(path);
    // Opening, writing and committing must all succeed; the first failure ends the chain and its
    // text goes to the log and the page.
    if (!file.open(QIODevice::WriteOnly) || file.write(css.toUtf8()) < 0 || !file.commit()) {
        DDLogError(QStringLiteral("[StyleGenerator] Failed to write CSS to %1: %2").arg(path, file.errorString()));
        notifyWebAppOfAddStyleError(file.errorString().isEmpty() ? QStringLiteral("Unknown error")
                                                                 : file.errorString());
        return;
    }
    DDLogInfo(QStringLiteral("[StyleGenerator] Successfully wrote updated CSS back to %1").arg(path));
    m_hasUnsavedChangesInternal = false;
    postNotification(QLatin1String(VTStyleManager::kStyleMenuUpdatedNotification));
    // The path is sent absolute and cleaned, so listeners can compare it with their own without
    // minding "./" or relative forms.
    postNotification(QStringLiteral("styleFileSavedNotification"),
                     {{QStringLiteral("path"), QDir::cleanPath(QFileInfo(path).absoluteFilePath())}});
    notifyWebAppOfAddStyleSuccess(m_editingStyleName.isEmpty() ? QStringLiteral("Style") : m_editingStyleName);
}

// Saves a new style from the page as a file in the custom styles folder and then enters it in the
// list. The page learns the name that was really used, which can differ from the one it sent.
void VTStyleGeneratorViewController::handleAddNewStyleWithName(const QString& givenName, const QString& css) {
    const QString given = VTStyleManager::sanitizedDisplayName(givenName);
    const QString name = given.isEmpty() ? QStringLiteral("Vantry Style") : given;
    if (css.isEmpty()) {
        DDLogWarn(QStringLiteral("[StyleGenerator] Add new style called with no CSS"));
        return;
    }
    const QString folder = VTStyleManager::customStylesDirectoryPath();
    if (folder.isEmpty() || !VTStyleManager::ensureDirectoryExists(folder)) {
        DDLogError(QStringLiteral("[StyleGenerator] Failed to create custom styles directory"));
        notifyWebAppOfAddStyleError(QStringLiteral("Could not access the Custom CSS Styles folder."));
        return;
    }
    // "Ocean/Deep.css" becomes "Ocean-Deep": the ending goes first, then the characters that would
    // be read as folders or drives.
    QString base = name;
    if (base.endsWith(QLatin1String(".css"))) base.chop(4);
    for (QChar c : QStringLiteral("/\\:")) base.replace(c, u'-');
    if (base.isEmpty()) base = QStringLiteral("Vantry Style");
    // A name that is taken keeps its file and entry: the new style gets a free name.
    const QString path = VTStyleManager::uniqueFilePathForName(base, folder);
    VTStyleManager& styles = VTStyleManager::sharedManager();
    // The entry is named after the file that was found free, not after the requested name, so list
    // and folder agree. The list may hold that name already, hence the second check.
    const QString entryName = styles.dedupeName(QFileInfo(path).completeBaseName());
    platform::SaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(css.toUtf8()) < 0 || !file.commit()) {
        DDLogError(QStringLiteral("[StyleGenerator] Failed to write new style: %1").arg(file.errorString()));
        notifyWebAppOfAddStyleError(file.errorString().isEmpty() ? QStringLiteral("Unknown error")
                                                                 : file.errorString());
        return;
    }
    // Done after the commit, so a failed write leaves no entry that points to a missing file.
    styles.createCustomStyleWithName(entryName, path, styles.count(), true);
    DDLogInfo(QStringLiteral("[StyleGenerator] Added new style '%1' at %2").arg(entryName, path));
    postNotification(QLatin1String(VTStyleManager::kStyleMenuUpdatedNotification));
    postNotification(QStringLiteral("preferencesUpdatedNotification"));
    notifyWebAppOfAddStyleSuccess(entryName);
}

// Tells the page that saving worked. The bridge is tested in the script, so a page without it
// ignores the call and raises no error.
void VTStyleGeneratorViewController::notifyWebAppOfAddStyleSuccess(const QString& name) {
    evaluateJavaScript(QStringLiteral("(function(){ var b = window.VantryStyleBridge; if (b && typeof "
                                      "b.onSaveSuccess === 'function') b.onSaveSuccess(%1); })()")
                           .arg(VTStyleWeb::javaScriptStringLiteral(name)));
}

void VTStyleGeneratorViewController::notifyWebAppOfAddStyleError(const QString& message) {
    evaluateJavaScript(QStringLiteral("(function(){ var b = window.VantryStyleBridge; if (b && typeof "
                                      "b.onSaveError === 'function') b.onSaveError(%1); })()")
                           .arg(VTStyleWeb::javaScriptStringLiteral(message)));
}

// Takes plain text or a map with "message" and an optional "level". Other shapes, and a message
// that is not text, are ignored.
void VTStyleGeneratorViewController::handleLogMessage(const QVariant& body) {
    QString message;
    QString level = QStringLiteral("log");
    if (body.typeId() == QMetaType::QString) {
        message = body.toString();
    } else if (body.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = body.toMap();
        const QVariant m = map.value(QStringLiteral("message"));
        if (m.typeId() != QMetaType::QString) return;
        message = m.toString();
        if (map.contains(QStringLiteral("level"))) level = map.value(QStringLiteral("level")).toString();
    } else {
        return;
    }
    // At most 4096 characters of a message are logged, so a page cannot flood the log with one
    // line.
    const QString line = QStringLiteral("[StyleGen WebApp] ") + message.left(4096);
    // Unknown levels and the default "log" end in the verbose log.
    if (level == u"error")
        DDLogError(line);
    else if (level == u"warn")
        DDLogWarn(line);
    else if (level == u"info")
        DDLogInfo(line);
    else
        DDLogVerbose(line);
}

// Keeps this view on the generator. Addresses of the site whose path begins with
// "/style-generator" load; the rest is refused, and a link with the application's own scheme leads
// to the question in handleOwnSchemeURL.
bool VTStyleGeneratorViewController::decidePolicyForNavigation(const QUrl& url, bool) {
    if (url.isEmpty()) return false;
    if (VTStyleWeb::isMakerSiteURL(url) && url.path().startsWith(QLatin1String("/style-generator")))
        return true;
    handleOwnSchemeURL(url);
    return false;
}

// Takes over the controller, which may be created without a parent, and deletes it together with
// itself when the window closes.
VTStyleGeneratorWindow::VTStyleGeneratorWindow(VTStyleGeneratorViewController* controller)
    : QWidget(nullptr, Qt::Window), m_controller(controller) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Style Generator"));
    setMinimumSize(1150, 768);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    controller->setParent(this);
    layout->addWidget(controller);
    resize(1150, 768);
}

// ---------------------------------------------------------------------------------------------
// Gallery

VTStyleGalleryViewController::VTStyleGalleryViewController(QWidget* parent)
    : VTStyleWebView({QStringLiteral("styleDownload")}, QSize(1024, 700), parent) {
    const QUrl site = VTStyleWeb::makerSite();
    if (!site.isEmpty()) setInitialURL(site.resolved(QUrl(QStringLiteral("styles/"))));
    // Added here, before the first show, so that the first gallery page already has it.
    addDocumentEndScript(QStringLiteral("vt-download-buttons"), downloadButtonScript());
    // Attachments the page offers: CSS goes through our own download, the rest is refused.
    connect(page()->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                // Address and name are read before the engine's own download is cancelled below.
                const QUrl url = download->url();
                QString name = download->downloadFileName();
                // Either sign is enough: a server may send a stylesheet under a general type, or
                // under a name without the ending.
                const bool css = download->mimeType().toLower().contains(QLatin1String("text/css")) ||
                                 QFileInfo(name).suffix().compare(QLatin1String("css"), Qt::CaseInsensitive) == 0;
                // Cancelled in every case. For CSS the address is fetched anew, with the checks of
                // downloadCSSFileFromURLToDestination and a place the user picks.
                download->cancel();
                if (!css) return;
                if (QFileInfo(name).suffix().compare(QLatin1String("css"), Qt::CaseInsensitive) != 0)
                    name += QStringLiteral(".css");
                downloadCSSFileFromURL(url, name);
            });
}

// The script that makes the gallery's download buttons send a "styleDownload" message. It listens
// in the capture phase and stops the event there, so the page's own click handler on the button
// does not run as well.
QString VTStyleGalleryViewController::downloadButtonScript() {
    // A card is matched to the catalogue by the file name of its preview image, then by its title.
    // Failing both, an image called 0123456789abcdef.png yields that id and
    // "data/css/0123456789abcdef.css". This still works when the catalogue cannot be fetched,
    // because the list is empty then and not an error.
    return QStringLiteral(R"JS((function(){
if (window.__vantryStyleDownload) return; window.__vantryStyleDownload = true;
var catalogue = fetch('/styles/data/styles.json', {cache: 'no-store'}).then(function(r) { return r.json(); })
  .then(function(list) { return Array.isArray(list) ? list : []; }).catch(function() { return []; });
function key(u) {
  try { var s = String(u || '').split('?')[0].split('#')[0]; var parts = s.split('/');
        return decodeURIComponent(parts[parts.length - 1] || '').toLowerCase(); } catch (e) { return ''; }
}
function match(card, list) {
  var img = card.querySelector('.style-card__preview img');
  var h2 = card.querySelector('h2'); var title = h2 ? h2.textContent.trim() : '';
  var k = img ? key(img.getAttribute('src')) : '';
  var item = null;
  if (k) item = list.find(function(i) { return key(i.previewPath) === k; }) || null;
  if (!item && title) item = list.find(function(i) { return i.title === title; }) || null;
  if (!item) { var m = /^([0-9a-f]{16})\.(png|webp)$/.exec(k);
    if (m) item = {title: title, id: m[1], cssPath: 'data/css/' + m[1] + '.css'}; }
  return {item: item, title: title};
}
document.addEventListener('click', function(e) {
  var button = e.target && e.target.closest ? e.target.closest('button') : null;
  if (!button || button.getAttribute('data-action') !== 'download') return;
  var card = button.closest('.style-card');
  if (!card || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.styleDownload) return;
  e.preventDefault(); e.stopImmediatePropagation();
  catalogue.then(function(list) {
    var found = match(card, list), item = found.item || {};
    window.webkit.messageHandlers.styleDownload.postMessage({
      title: item.title || found.title || 'Vantry Style', id: item.id || '', cssPath: item.cssPath || ''});
  });
}, true);
})();)JS");
}

void VTStyleGalleryViewController::showEvent(QShowEvent* event) {
    VTStyleWebView::showEvent(event);
    if (initialURL().isEmpty() && !hasLoadedPage())
        loadNoSitePage(QStringLiteral("style gallery"));
    else
        loadInitialPageIfNeeded();
}

// Turns a button's message into a download. The page's values are taken as hints: the title
// becomes a proposed file name and the path an address that is checked before fetching.
void VTStyleGalleryViewController::didReceiveScriptMessage(const QString& name, const QVariant& body) {
    if (name != u"styleDownload") return;
    if (body.typeId() != QMetaType::QVariantMap) {
        DDLogError(QStringLiteral("[StyleGallery] Invalid download message format"));
        return;
    }
    const QVariantMap map = body.toMap();
    const QString title = map.contains(QStringLiteral("title")) ? map.value(QStringLiteral("title")).toString()
                                                                 : QStringLiteral("Vantry Style");
    QString cssPath = map.value(QStringLiteral("cssPath")).toString();
    const QString id = map.value(QStringLiteral("id")).toString();
    // Builds the same path from the id as the script in the page does when the catalogue has no
    // entry.
    if (cssPath.isEmpty() && !id.isEmpty()) cssPath = QStringLiteral("data/css/") + id + QStringLiteral(".css");
    const QUrl url = VTStyleWeb::galleryDownloadURL(cssPath);
    if (url.isEmpty()) {
        DDLogError(QStringLiteral("[StyleGallery] No CSS path available for download (%1)").arg(title));
        // The user pressed a button, so this failure is shown and not just logged.
        alert(QStringLiteral("Download Failed"), QStringLiteral("Unable to determine CSS file location."), this);
        return;
    }
    downloadCSSFileFromURL(url, VTStyleWeb::proposedCSSFileName(title));
}

// Decides what a link in the gallery does. Pages of the site load in place, while styles to edit
// open a generator window, stylesheets are downloaded and links with an own scheme are asked
// about; those three return false so that the gallery stays where it is.
bool VTStyleGalleryViewController::decidePolicyForNavigation(const QUrl& url, bool) {
    if (url.isEmpty()) return false;
    if (VTStyleWeb::isMakerSiteURL(url)) {
        const QString path = url.path();
        if (path == u"/style-generator/" || path == u"/style-generator") {
            const auto import = VTStyleWeb::valueForQueryItemNamed(QStringLiteral("import"), url);
            const auto cssPath = VTStyleWeb::valueForQueryItemNamed(QStringLiteral("cssPath"), url);
            // One filled value is enough. A generator link with neither is an ordinary page of the
            // site and loads in this view.
            if ((import && !import->isEmpty()) || (cssPath && !cssPath->isEmpty())) {
                openStyleGeneratorWithImportID(import.value_or(QString()), cssPath.value_or(QString()));
                return false;
            }
        }
        if (QFileInfo(path).suffix().toLower() == u"css" || path.endsWith(QLatin1String(".css"))) {
            // A script or redirect can navigate to a stylesheet too; without a click or key of the
            // user no save dialog opens.
            if (!takeUserGesture()) {
                DDLogWarn(QStringLiteral("[StyleGallery] %1 not saved: the page went there without the user's click")
                              .arg(url.toString()));
                return false;
            }
            QString name = QFileInfo(path).fileName();
            if (QFileInfo(name).suffix() != u"css") name += QStringLiteral(".css");
            downloadCSSFileFromURL(url, name);
            return false;
        }
        return true;
    }
    handleOwnSchemeURL(url);
    return false;
}

// Catches stylesheets that decidePolicyForNavigation could not know by their address, by asking
// the loaded document for its type.
void VTStyleGalleryViewController::pageDidFinishLoading(bool ok) {
    if (!ok || !VTStyleWeb::isMakerSiteURL(page()->url())) return;
    // A stylesheet the site shows as a page is saved instead.
    QPointer<VTStyleGalleryViewController> self(this);
    // Copied now, because the answer comes later and the page may show another address by then.
    const QUrl url = page()->url();
    evaluateJavaScript(QStringLiteral("document.contentType"), [self, url](const QVariant& type) {
        if (!self || type.toString().toLower() != u"text/css") return;
        if (!self->takeUserGesture()) {
            DDLogWarn(QStringLiteral("[StyleGallery] %1 not saved: the page went there without the user's click")
                          .arg(url.toString()));
            // Leads back to the gallery, so the user is not left with a page of raw CSS.
            self->page()->triggerAction(QWebEnginePage::Back);
            return;
        }
        QString name = QFileInfo(url.path()).fileName();
        // An address ending in "/" has no file name; the result is then "Vantry-Style.css".
        if (name.isEmpty()) name = QStringLiteral("Vantry-Style");
        if (QFileInfo(name).suffix().compare(QLatin1String("css"), Qt::CaseInsensitive) != 0)
            name += QStringLiteral(".css");
        // Asked for before the save dialog, which holds up this function until the user answers.
        self->page()->triggerAction(QWebEnginePage::Back);
        self->downloadCSSFileFromURL(url, name);
    });
}

void VTStyleGalleryViewController::openStyleGeneratorWithImportID(const QString& importID,
                                                                  const QString& cssPath) {
    // Made without a parent; the window on the next line takes it over.
    auto* controller = new VTStyleGeneratorViewController(importID, cssPath);
    auto* window = new VTStyleGeneratorWindow(controller);
    window->setMinimumSize(1100, 768);
    window->resize(1100, 768);
    // Remembered without owning it: the window deletes itself when it is closed.
    m_generatorWindows << window;
    window->show();
    window->raise();
    window->activateWindow();
}

// Closed windows leave null entries behind, which are skipped here.
QList<QWidget*> VTStyleGalleryViewController::generatorWindows() const {
    QList<QWidget*> out;
    for (const auto& w : m_generatorWindows)
        if (w) out << w;
    return out;
}

// Asks where to save and then starts the download. Without a Downloads folder the dialog gets just
// the name.
void VTStyleGalleryViewController::downloadCSSFileFromURL(const QUrl& url, const QString& proposedName) {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const auto chosen = VTStyleWebHooksInUse().savePanel(QStringLiteral("Save CSS File"), proposedName,
                                                         QDir(downloads).exists() ? downloads : QString());
    // A cancelled dialog ends here quietly: no message and no downloadFinished signal.
    if (!chosen || chosen->isEmpty()) return;
    downloadCSSFileFromURLToDestination(url, *chosen);
}

// Fetches a stylesheet and writes it to the chosen place. Once started, each way out emits
// downloadFinished, with an empty path on failure. The file is not touched until the whole answer
// has been received and checked.
void VTStyleGalleryViewController::downloadCSSFileFromURLToDestination(const QUrl& url,
                                                                       const QString& destination) {
    // Every failure goes through here, so the message to the user and the signal cannot come
    // apart.
    auto fail = [this](const QString& message, const QString& informative) {
        alert(message, informative, this);
        Q_EMIT downloadFinished(false, QString());
    };
    // The address may come straight from the page, so it is checked here, where all downloads
    // meet.
    if (!VTStyleWeb::isAllowedDownloadURL(url)) {
        DDLogError(QStringLiteral("[StyleGallery] Download error: %1").arg(url.toString()));
        fail(QStringLiteral("Download Failed"),
             QStringLiteral("Failed to download CSS file: %1").arg(QStringLiteral("only secure (https) addresses are downloaded")));
        return;
    }
    // Through the app's one fetch: each name is looked up once and connected to only at the
    // addresses it was judged by, no redirect leaves https or leads from a public address into
    // this machine or a private network, and the gallery's cookies stay in its page.
    platform::HTTPFetchLimits limits;
    // 30000 ms are 30 seconds for connecting and the first byte.
    limits.connectAndFirstByteMs = 30000;
    limits.maxBodyBytes = VTStyleWeb::kMaxDownloadBytes;
    platform::HTTPFetchOptions options;
    options.cookies = false;
    platform::fetchAsync(url, this, [this, destination, url, fail](const platform::HTTPFetchResult& reply) {
        // Asked first, so that a file over the limit is reported with its own reason.
        if (reply.bodyTooLarge) {
            DDLogError(QStringLiteral("[StyleGallery] Download error: %1 is over 4 MB").arg(url.toString()));
            fail(QStringLiteral("Download Failed"),
                 QStringLiteral("Failed to download CSS file: %1").arg(QStringLiteral("the file is larger than 4 MB")));
            return;
        }
        // No HTTP answer came at all, so there is no status to look at and the fetch's own
        // description is shown.
        if (reply.outcome != platform::HTTPFetchResult::Outcome::Response) {
            DDLogError(QStringLiteral("[StyleGallery] Download error: %1").arg(reply.errorDescription));
            fail(QStringLiteral("Download Failed"),
                 QStringLiteral("Failed to download CSS file: %1").arg(reply.errorDescription));
            return;
        }
        // A 404 or 500 stops here with "could not be found"; a 304 passes on to the next test,
        // which names the status. What remains is 200 to 299.
        if (reply.httpStatus > 399) {
            DDLogError(QStringLiteral("[StyleGallery] Download HTTP %1 for %2").arg(reply.httpStatus).arg(url.toString()));
            fail(QStringLiteral("Download Failed"), QStringLiteral("The theme CSS file could not be found."));
            return;
        }
        if (reply.httpStatus < 200 || reply.httpStatus > 299) {
            DDLogError(QStringLiteral("[StyleGallery] Download HTTP %1 for %2").arg(reply.httpStatus).arg(url.toString()));
            fail(QStringLiteral("Download Failed"),
                 QStringLiteral("Failed to download CSS file: %1").arg(QStringLiteral("the server answered %1").arg(reply.httpStatus)));
            return;
        }
        const QByteArray& bytes = reply.body;
        const QString type = reply.contentType.toLower();
        // Stateless makes an incomplete character at the very end count as an error; otherwise the
        // decoder would wait for more bytes and a cut-off file would pass.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Assigning to a QString is what runs the decoder, so hasError has a meaning only after
        // this line.
        const QString text = decoder.decode(bytes);
        // A missing content type is accepted and a stated one has to begin with "text/". A zero
        // byte is valid UTF-8 but does not belong in a stylesheet, so it is looked for separately.
        const bool textual = (type.isEmpty() || type.startsWith(QLatin1String("text/"))) &&
                             !decoder.hasError() && !bytes.contains('\0');
        if (bytes.size() > VTStyleWeb::kMaxDownloadBytes || !textual) {
            DDLogError(QStringLiteral("[StyleGallery] Download error: %1 is not a text file").arg(url.toString()));
            fail(QStringLiteral("Download Failed"),
                 QStringLiteral("Failed to download CSS file: %1").arg(QStringLiteral("the file is not a stylesheet")));
            return;
        }
        // Every byte or nothing: a short write keeps the old file and says so.
        QString why;
        // The received bytes are written and not the decoded text, so the file is exactly what the
        // server sent.
        if (!platform::writeFileAtomically(destination, bytes, &why)) {
            DDLogError(QStringLiteral("[StyleGallery] Failed to save downloaded file: %1").arg(why));
            fail(QStringLiteral("Save Failed"), QStringLiteral("Failed to save CSS file: %1").arg(why));
            return;
        }
        DDLogInfo(QStringLiteral("[StyleGallery] CSS file downloaded to: %1").arg(destination));
        // The file is in place by now, so it can be shown to the user and reported to listeners.
        VTStyleWorkspaceInUse()->revealFile(destination);
        Q_EMIT downloadFinished(true, destination);
    }, limits, options);
}

// ---------------------------------------------------------------------------------------------
// The windows the application delegate opens

QWidget* VTCreateStyleGalleryWindow() {
    // A top-level window without a parent; it deletes itself on closing and takes the gallery with
    // it, so the caller must not hold a plain pointer beyond that.
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Custom Style Gallery"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new VTStyleGalleryViewController(window));
    window->resize(1150, 768);
    return window;
}

QWidget* VTCreateStyleGeneratorWindow() {
    return new VTStyleGeneratorWindow(new VTStyleGeneratorViewController());
}

// Lets callers that know the window as a plain QWidget start an edit session in it. A null pointer
// or another kind of window gives false and changes nothing.
bool VTBeginEditingStyleInGeneratorWindow(QWidget* window, const QString& path, const QString& name) {
    auto* generator = qobject_cast<VTStyleGeneratorWindow*>(window);
    if (!generator || !generator->controller()) return false;
    generator->controller()->beginEditingStyleAtPath(path, name);
    return true;
}
