#include "app/epub_docx/VTRemoteFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "platform/core/HTTPFetch.h"

namespace VTRemoteFetch {
namespace {

// Keeps nothing, so no cookie leaves or enters an export's downloads.
class NoCookies : public QNetworkCookieJar {
  public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

}  // namespace

QHash<QString, Result> fetch(const QStringList& urls, const Options& options) {
    QHash<QString, Result> results;
    QStringList pending;
    for (const QString& url : urls) {
        if (results.contains(url) || pending.contains(url)) continue;
        const QUrl parsed(url);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            results.insert(url, Result{{}, 0, QStringLiteral("Invalid URL")});
            continue;
        }
        pending.append(url);
    }
    if (pending.isEmpty()) return results;

    QEventLoop loop;
    QNetworkAccessManager manager;
    manager.setCookieJar(new NoCookies(&manager));
    manager.setCache(nullptr);
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager.setTransferTimeout(options.timeoutMs);

    int inFlight = 0;
    qsizetype next = 0;
    std::function<void()> startMore;
    startMore = [&] {
        while (inFlight < qMax(1, options.maxInFlight) && next < pending.size()) {
            const QString url = pending.at(next++);
            QNetworkRequest request{QUrl(url)};
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                 QNetworkRequest::AlwaysNetwork);
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
            request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                 QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                 QNetworkRequest::Manual);
            request.setTransferTimeout(options.timeoutMs);
            // Each redirect is checked: none from https to http, and none from a public
            // address into this machine or a private network.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::UserVerifiedRedirectPolicy);
            QNetworkReply* reply = manager.get(request);
            platform::followSafeRedirects(reply);
            ++inFlight;
            auto body = std::make_shared<QByteArray>();
            auto oversized = std::make_shared<bool>(false);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, oversized, &options] {
                body->append(reply->readAll());
                if (body->size() > options.maxBytes) {
                    *oversized = true;
                    reply->abort();
                }
            });
            QObject::connect(reply, &QNetworkReply::finished, &loop,
                             [&, reply, url, body, oversized] {
                                 if (!*oversized) body->append(reply->readAll());
                                 Result result;
                                 result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                                 if (*oversized)
                                     result.error = QStringLiteral("The download is larger than %1 bytes")
                                                        .arg(options.maxBytes);
                                 else if (reply->error() != QNetworkReply::NoError &&
                                          reply->error() < QNetworkReply::ContentAccessDenied)
                                     result.error = reply->errorString();
                                 else if (reply->error() != QNetworkReply::NoError && result.status == 0)
                                     result.error = reply->errorString();
                                 else if (result.status >= 400)
                                     // An error page's body is not the file asked for.
                                     result.error = QStringLiteral("HTTP status %1").arg(result.status);
                                 if (result.error.isEmpty()) result.data = *body;
                                 results.insert(url, result);
                                 reply->deleteLater();
                                 --inFlight;
                                 startMore();
                                 if (inFlight == 0 && next >= pending.size()) loop.quit();
                             });
        }
    };
    startMore();
    // A last bound in case a transfer never reports back.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(int(qMin<qint64>(qint64(options.timeoutMs) * (pending.size() + 1), 3600000)));
    if (inFlight > 0) loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (QNetworkReply* reply : manager.findChildren<QNetworkReply*>()) {
        reply->disconnect();
        reply->abort();
    }
    for (const QString& url : pending)
        if (!results.contains(url)) results.insert(url, Result{{}, 0, QStringLiteral("Timed out downloading %1").arg(url)});
    return results;
}

}  // namespace VTRemoteFetch
