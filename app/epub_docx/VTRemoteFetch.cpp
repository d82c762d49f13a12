#include "app/epub_docx/VTRemoteFetch.h"

#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <mutex>

#include "platform/core/HTTPFetch.h"

namespace VTRemoteFetch {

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

    // Each download is a pinned fetch: its names are looked up once, every hop (redirects
    // included) is judged by those addresses and connects only to them, none goes from https
    // to http or from a public address into this machine or a private network, and no cookie
    // leaves or enters.
    platform::HTTPFetchLimits limits;
    limits.connectAndFirstByteMs = options.timeoutMs;
    limits.totalMs = options.timeoutMs;
    limits.maxBodyBytes = options.maxBytes;
    platform::HTTPFetchOptions fetchOptions;
    fetchOptions.cookies = false;
    std::mutex resultsMutex;
    std::atomic<qsizetype> next{0};
    const int workers = int(qMin<qsizetype>(qMax(1, options.maxInFlight), pending.size()));
    std::atomic<int> running{workers};
    QEventLoop loop;
    std::vector<QThread*> threads;
    for (int i = 0; i < workers; ++i) {
        QThread* thread = QThread::create([&] {
            for (qsizetype at = next++; at < pending.size(); at = next++) {
                const QString& url = pending.at(at);
                const platform::HTTPFetchResult fetched = platform::fetchBlocking(QUrl(url), {}, limits, {}, fetchOptions);
                Result result;
                if (fetched.outcome == platform::HTTPFetchResult::Outcome::Response) {
                    result.status = fetched.httpStatus;
                    if (result.status >= 400)
                        // An error page's body is not the file asked for.
                        result.error = QStringLiteral("HTTP status %1").arg(result.status);
                    else
                        result.data = fetched.body;
                } else if (fetched.bodyTooLarge) {
                    result.error = QStringLiteral("The download is larger than %1 bytes").arg(options.maxBytes);
                } else if (fetched.timedOut) {
                    result.error = QStringLiteral("Timed out downloading %1").arg(url);
                } else {
                    result.status = fetched.refusedRedirectStatus;
                    result.error = fetched.errorDescription;
                }
                std::lock_guard lock(resultsMutex);
                results.insert(url, result);
            }
            if (--running == 0) QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        threads.push_back(thread);
        thread->start();
    }
    // The caller's events go on meanwhile (an export started on the main thread).
    if (running.load() > 0) loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    return results;
}

}  // namespace VTRemoteFetch
