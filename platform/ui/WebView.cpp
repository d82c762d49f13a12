#include "platform/ui/WebView.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineNewWindowRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineUrlRequestInterceptor>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <atomic>

#include "platform/core/Log.h"
#include "platform/ui/WebSchemes.h"

namespace platform {

namespace {

// setHtml goes through a data: URL, which Chromium caps at 2 MB.
constexpr qsizetype kSetHtmlLimit = 2 * 1024 * 1024 - 64 * 1024;

constexpr const char* kBridgeScriptName = "vantry-native-bridge";

// The channel library, then: the objects of setBridgeObject on window, and the functions of a
// script bridge on a frozen window.<name> that queues calls until the channel is up. The
// transport (qt.webChannelTransport) must stay where Qt delivers its messages; a page that
// uses it directly reaches only the objects registered here.
QString bridgeScriptSource(const QString& shimName, const QStringList& shimMethods) {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        DDLogError(QStringLiteral("qwebchannel.js is missing; the page bridge is unavailable"));
        return QString();
    }
    QJsonObject shim;
    shim.insert(QStringLiteral("name"), shimName);
    shim.insert(QStringLiteral("methods"), QJsonArray::fromStringList(shimMethods));
    const QString shimJson = QString::fromUtf8(QJsonDocument(shim).toJson(QJsonDocument::Compact));
    // Wrapped so that the channel library adds no globals of its own to the page.
    return QStringLiteral("(function() {\n") + QString::fromUtf8(file.readAll()) +
           QStringLiteral("\nif (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
                          "var transport = qt.webChannelTransport;\n"
                          "var shim = ") +
           shimJson +
           QStringLiteral(
               ";\n"
               "var dispatcher = null, queue = [];\n"
               "function send(m, args, done) {\n"
               "  var text;\n"
               "  try { text = JSON.stringify(args); } catch (e) { done(null); return; }\n"
               "  var answer = function(r) {\n"
               "    var value = null;\n"
               "    try { value = JSON.parse(r); } catch (e) {}\n"
               "    done(value);\n"
               "  };\n"
               "  if (dispatcher) dispatcher.call(m, text, answer); else queue.push([m, text, answer]);\n"
               "}\n"
               "if (shim.name) {\n"
               "  var api = {};\n"
               "  shim.methods.forEach(function(m) {\n"
               "    api[m] = function() {\n"
               "      var args = Array.prototype.slice.call(arguments), cb = null;\n"
               "      if (args.length && typeof args[args.length - 1] === 'function') cb = args.pop();\n"
               "      for (var i = 0; i < args.length; i++) if (args[i] === undefined) args[i] = null;\n"
               "      return new Promise(function(resolve) {\n"
               "        send(m, args, function(r) {\n"
               "          if (cb) { try { cb(r); } catch (e) { console.error(e); } }\n"
               "          resolve(r);\n"
               "        });\n"
               "      });\n"
               "    };\n"
               "  });\n"
               "  Object.freeze(api);\n"
               "  Object.defineProperty(window, shim.name, {value: api, writable: false, "
               "configurable: false, enumerable: true});\n"
               "  window.addEventListener('vantrystate', function(e) {\n"
               "    var text;\n"
               "    try { text = JSON.stringify(e.detail === undefined ? null : e.detail); } "
               "catch (x) { return; }\n"
               "    if (dispatcher && dispatcher.pushState) dispatcher.pushState(text);\n"
               "  });\n"
               "}\n"
               "new QWebChannel(transport, function(channel) {\n"
               "  for (const name in channel.objects) {\n"
               "    if (name === '__vantryScriptBridge') continue;\n"
               "    window[name] = channel.objects[name];\n"
               "  }\n"
               "  dispatcher = channel.objects.__vantryScriptBridge || null;\n"
               "  if (dispatcher) queue.splice(0).forEach(function(c) { dispatcher.call(c[0], "
               "c[1], c[2]); });\n"
               "  window.dispatchEvent(new Event('nativebridgeready'));\n"
               "});\n"
               "})();\n");
}

}  // namespace

class WebView::RequestFilter : public QWebEngineUrlRequestInterceptor {
  public:
    using Filter = std::function<bool(const QUrl&, bool)>;
    RequestFilter(Filter filter, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_filter(std::move(filter)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!m_filter) return;
        const bool navigation =
            info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        if (!m_filter(info.requestUrl(), navigation)) info.block(true);
    }
    Filter m_filter;
};


// Offers each navigation to the view's policy.
class WebView::PolicyPage : public QWebEnginePage {
  public:
    PolicyPage(WebView* owner, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), m_owner(owner) {}

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        NavigationRequest request;
        request.url = url;
        request.type = WebView::NavigationType(int(type));
        request.isMainFrame = isMainFrame;
        request.modifiers = QGuiApplication::keyboardModifiers();
        if (isMainFrame && m_owner->m_ownLoadsPending > 0 &&
            (url.scheme() == QLatin1String("data") ||
             url.adjusted(QUrl::RemoveFragment) == m_owner->m_ownLoadURL.adjusted(QUrl::RemoveFragment))) {
            --m_owner->m_ownLoadsPending;
            request.ownLoad = true;
        } else if (isMainFrame && (type == NavigationTypeReload ||
                                   (type == NavigationTypeTyped &&
                                    url.scheme() == QLatin1String(kPageScheme) &&
                                    url.host() == m_owner->m_host))) {
            // Reloads, and loads of this view's own pages that a later load overtook.
            request.ownLoad = true;
        }
        if (!m_owner->m_navigationPolicy) return true;
        return m_owner->m_navigationPolicy(request);
    }

  private:
    WebView* m_owner;
};

WebView::WebView(QWidget* parent) : QWidget(parent) {
    setUp(nullptr);
}

WebView::WebView(ProfileKind kind, QWidget* parent) : QWidget(parent) {
    if (kind == ProfileKind::Shared) {
        setUp(nullptr);
        return;
    }
    // No storage name: off the record, nothing written to disk. No scheme handler of ours.
    auto* profile = new QWebEngineProfile(this);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    setUp(profile);
}

void WebView::setUp(QWebEngineProfile* ownProfile) {
    registerWebSchemes();  // no-op when main() already did it
    static std::atomic<int> counter{0};
    m_host = QStringLiteral("v%1").arg(++counter);

    m_view = new QWebEngineView(this);
    m_view->setPage(new PolicyPage(this, ownProfile ? ownProfile : QWebEngineProfile::defaultProfile(), m_view));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    QWebEnginePage* p = m_view->page();
    if (ownProfile) {
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    } else {
        m_handler = PageSchemeHandler::forProfile(p->profile());
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    }
    connect(p, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus) Q_EMIT renderProcessTerminated();
            });

    connect(m_view, &QWebEngineView::loadStarted, this, [this] {
        m_loading = true;
        Q_EMIT loadStarted();
    });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loading = false;
        Q_EMIT loadFinished(ok);
    });
    connect(m_view, &QWebEngineView::titleChanged, this, &WebView::titleChanged);
    connect(p, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString& path, bool ok) {
        auto it = m_pdfCallbacks.find(path);
        if (it == m_pdfCallbacks.end()) return;
        auto callbacks = std::move(it->second);
        m_pdfCallbacks.erase(it);
        for (auto& cb : callbacks)
            if (cb) cb(ok);
    });
}

WebView::~WebView() {
    if (m_handler && !m_servedPage.isEmpty()) m_handler->removePage(m_servedPage);
    // The page goes before a profile of our own (a child created before it).
    delete m_view;
    m_view = nullptr;
}

QWebEnginePage* WebView::page() const {
    return m_view->page();
}

void WebView::loadHtml(const QString& html, const QUrl& baseUrl) {
    const bool webBase = !baseUrl.isEmpty() && !baseUrl.isLocalFile();
    if (webBase && html.size() < kSetHtmlLimit / 3) {  // UTF-8 can triple the size
        ++m_ownLoadsPending;
        m_ownLoadURL = QUrl();
        m_view->setHtml(html, baseUrl);
        return;
    }
    if (webBase)
        DDLogWarn(QStringLiteral("Page too large for its web base URL %1; relative links "
                                 "will not resolve")
                      .arg(baseUrl.toString()));
    QUrl pageUrl = pageUrlForBase(webBase ? QUrl() : baseUrl, m_host);
    // A navigation marker in the base's query makes a URL the view has not seen before.
    if (!webBase && baseUrl.hasQuery()) pageUrl.setQuery(baseUrl.query());
    if (!m_servedPage.isEmpty() && m_servedPage != pageUrl) m_handler->removePage(m_servedPage);
    m_servedPage = pageUrl;
    m_handler->setPage(pageUrl, html.toUtf8());
    ++m_ownLoadsPending;
    m_ownLoadURL = pageUrl;
    m_view->load(pageUrl);
}

void WebView::load(const QUrl& url) {
    ++m_ownLoadsPending;
    m_ownLoadURL = url;
    m_view->load(url);
}

QUrl WebView::url() const {
    return m_view->url();
}

QString WebView::title() const {
    return m_view->title();
}

double WebView::zoomFactor() const {
    return m_view->zoomFactor();
}

void WebView::setZoomFactor(double factor) {
    m_view->setZoomFactor(factor);
}

void WebView::runJavaScript(const QString& script,
                            const std::function<void(const QVariant&)>& callback) {
    if (callback)
        m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld, callback);
    else
        m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

QWebEngineSettings* WebView::settings() const {
    return m_view->page()->settings();
}

void WebView::runJavaScript(const QString& script, quint32 worldId,
                            const std::function<void(const QVariant&)>& callback) {
    if (callback)
        m_view->page()->runJavaScript(script, worldId, callback);
    else
        m_view->page()->runJavaScript(script, worldId);
}

void WebView::setScriptWorld(quint32 worldId) {
    m_world = worldId;
}

void WebView::installBridgeScript() {
    QWebEnginePage* p = m_view->page();
    if (!m_channel) {
        m_channel = new QWebChannel(this);
        p->setWebChannel(m_channel, m_world);
    }
    for (const QWebEngineScript& old : p->scripts().find(QString::fromLatin1(kBridgeScriptName)))
        p->scripts().remove(old);
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kBridgeScriptName));
    script.setSourceCode(bridgeScriptSource(m_shimName, m_shimMethods));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(m_world);
    script.setRunsOnSubFrames(false);
    p->scripts().insert(script);
}

void WebView::setBridgeObject(const QString& name, QObject* object) {
    if (!m_channel) installBridgeScript();
    if (QObject* old = m_channel->registeredObjects().value(name)) m_channel->deregisterObject(old);
    m_channel->registerObject(name, object);
}

void WebView::setScriptBridge(const QString& name, QObject* dispatcher,
                              const QStringList& methods) {
    m_shimName = name;
    m_shimMethods = methods;
    installBridgeScript();
    const QString key = QStringLiteral("__vantryScriptBridge");
    if (QObject* old = m_channel->registeredObjects().value(key)) m_channel->deregisterObject(old);
    m_channel->registerObject(key, dispatcher);
}

void WebView::setRequestFilter(std::function<bool(const QUrl&, bool)> filter) {
    if (!m_filter) {
        m_filter = new RequestFilter(std::move(filter), this);
        m_view->page()->setUrlRequestInterceptor(m_filter);
    } else {
        m_filter->m_filter = std::move(filter);
    }
}

void WebView::setNavigationPolicy(std::function<bool(const NavigationRequest&)> policy) {
    m_navigationPolicy = std::move(policy);
    // A link that asks for a window of its own is offered as a navigation; no window is made.
    disconnect(m_view->page(), &QWebEnginePage::newWindowRequested, this, nullptr);
    connect(m_view->page(), &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                if (!m_navigationPolicy) return;
                NavigationRequest navigation;
                navigation.url = request.requestedUrl();
                navigation.type = NavigationType::LinkClicked;
                navigation.newWindow = true;
                navigation.modifiers = QGuiApplication::keyboardModifiers();
                if (request.destination() == QWebEngineNewWindowRequest::InNewBackgroundTab)
                    navigation.modifiers |= Qt::ControlModifier;
                m_navigationPolicy(navigation);
            });
}

void WebView::setContextMenuProvider(
    std::function<void(const ContextMenuRequest&, std::function<void(QMenu*)>)> provider) {
    m_view->setContextMenuPolicy(provider ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    disconnect(m_view, &QWidget::customContextMenuRequested, this, nullptr);
    if (!provider) return;
    connect(m_view, &QWidget::customContextMenuRequested, this, [this, provider](const QPoint& at) {
        ContextMenuRequest request;
        request.position = at;
        if (QWebEngineContextMenuRequest* info = m_view->lastContextMenuRequest()) {
            request.linkUrl = info->linkUrl();
            request.mediaUrl = info->mediaUrl();
            request.isImage = info->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
            request.selectedText = info->selectedText();
        }
        QPointer<WebView> self(this);
        const QPoint global = m_view->mapToGlobal(at);
        provider(request, [self, global](QMenu* menu) {
            if (!menu) return;
            if (!self || menu->isEmpty()) {
                menu->deleteLater();
                return;
            }
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(global);
        });
    });
}

QAction* WebView::copyAction() const {
    return m_view->pageAction(QWebEnginePage::Copy);
}

void WebView::stop() {
    m_view->stop();
}

QPageLayout WebView::defaultPageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
}

void WebView::printToPdf(const QString& filePath, const QPageLayout& layout,
                         const std::function<void(bool ok)>& done) {
    auto& pending = m_pdfCallbacks[filePath];
    pending.push_back(done);
    if (pending.size() == 1) m_view->page()->printToPdf(filePath, layout);
}

void WebView::printToPdf(const QPageLayout& layout,
                         const std::function<void(const QByteArray&)>& done) {
    m_view->page()->printToPdf(
        [done](const QByteArray& bytes) {
            if (done) done(bytes);
        },
        layout);
}

}  // namespace platform
