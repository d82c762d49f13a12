#include "platform/ui/WebView.h"

#include <QFile>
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

QString bridgeScriptSource() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        DDLogError(QStringLiteral("qwebchannel.js is missing; the page bridge is unavailable"));
        return QString();
    }
    // Wrapped so that the channel library adds no globals of its own to the page.
    return QStringLiteral("(function() {\n") + QString::fromUtf8(file.readAll()) +
           QStringLiteral(
               "\nif (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
               "new QWebChannel(qt.webChannelTransport, function(channel) {\n"
               "  for (const name in channel.objects) window[name] = channel.objects[name];\n"
               "  window.dispatchEvent(new Event('nativebridgeready'));\n"
               "});\n"
               "})();\n");
}

}  // namespace

WebView::WebView(QWidget* parent) : QWidget(parent) {
    registerWebSchemes();  // no-op when main() already did it
    static std::atomic<int> counter{0};
    m_host = QStringLiteral("v%1").arg(++counter);

    m_view = new QWebEngineView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    QWebEnginePage* p = m_view->page();
    m_handler = PageSchemeHandler::forProfile(p->profile());
    p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);

    connect(m_view, &QWebEngineView::loadStarted, this, &WebView::loadStarted);
    connect(m_view, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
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
}

QWebEnginePage* WebView::page() const {
    return m_view->page();
}

void WebView::loadHtml(const QString& html, const QUrl& baseUrl) {
    const bool webBase = !baseUrl.isEmpty() && !baseUrl.isLocalFile();
    if (webBase && html.size() < kSetHtmlLimit / 3) {  // UTF-8 can triple the size
        m_view->setHtml(html, baseUrl);
        return;
    }
    if (webBase)
        DDLogWarn(QStringLiteral("Page too large for its web base URL %1; relative links "
                                 "will not resolve")
                      .arg(baseUrl.toString()));
    const QUrl pageUrl = pageUrlForBase(webBase ? QUrl() : baseUrl, m_host);
    if (!m_servedPage.isEmpty() && m_servedPage != pageUrl) m_handler->removePage(m_servedPage);
    m_servedPage = pageUrl;
    m_handler->setPage(pageUrl, html.toUtf8());
    m_view->load(pageUrl);
}

void WebView::load(const QUrl& url) {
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

void WebView::setBridgeObject(const QString& name, QObject* object) {
    QWebEnginePage* p = m_view->page();
    if (!m_channel) {
        m_channel = new QWebChannel(this);
        p->setWebChannel(m_channel, QWebEngineScript::MainWorld);
        QWebEngineScript script;
        script.setName(QString::fromLatin1(kBridgeScriptName));
        script.setSourceCode(bridgeScriptSource());
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        p->scripts().insert(script);
    }
    if (QObject* old = m_channel->registeredObjects().value(name)) m_channel->deregisterObject(old);
    m_channel->registerObject(name, object);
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
