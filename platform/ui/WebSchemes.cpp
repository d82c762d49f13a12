#include "platform/ui/WebSchemes.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/core/Log.h"

namespace platform {

void registerWebSchemes() {
    if (!QWebEngineUrlScheme::schemeByName(kPageScheme).name().isEmpty()) return;
    QWebEngineUrlScheme scheme(kPageScheme);
    // A host per view keeps views apart; standard (host) syntax gives ordinary relative
    // resolution. Local so that pages may show file:// images and follow file:// links.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

PageSchemeHandler* PageSchemeHandler::forProfile(QWebEngineProfile* profile) {
    auto* existing =
        const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(kPageScheme));
    if (auto* handler = qobject_cast<PageSchemeHandler*>(existing)) return handler;
    auto* handler = new PageSchemeHandler(profile);
    profile->installUrlSchemeHandler(kPageScheme, handler);
    return handler;
}

QString PageSchemeHandler::key(const QUrl& url) {
    return url.host().toLower() + url.path(QUrl::FullyDecoded);
}

void PageSchemeHandler::setPage(const QUrl& url, const QByteArray& html) {
    m_pages[key(url)] = html;
}

void PageSchemeHandler::removePage(const QUrl& url) {
    m_pages.remove(key(url));
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto page = m_pages.constFind(key(url));
    if (page != m_pages.constEnd()) {
        auto* buffer = new QBuffer(job);
        buffer->setData(page.value());
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
        return;
    }

    const QString path = url.path(QUrl::FullyDecoded);
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (info.size() > kPageSchemeMaxFileSize) {
        DDLogWarn(QStringLiteral("Page asked for a file too large to serve: %1").arg(path));
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        DDLogWarn(QStringLiteral("Page asked for an unreadable file: %1 (%2)")
                      .arg(path, file->errorString()));
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    static const QMimeDatabase db;
    QString mime = db.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    job->reply(mime.toUtf8(), file);
}

QUrl pageUrlForBase(const QUrl& baseUrl, const QString& host) {
    QUrl url;
    url.setScheme(kPageScheme);
    url.setHost(host);
    QString path = baseUrl.isLocalFile() ? baseUrl.toLocalFile() : QString();
    if (path.isEmpty() || path.endsWith('/'))
        path += (path.isEmpty() ? QStringLiteral("/") : QString()) +
                QStringLiteral(".vantry-page.html");
    else
        path += QStringLiteral(".html");
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

}  // namespace platform
