/*
 * Fetches http and https URLs on one process-wide network thread and turns page bytes into text.
 * fetchBlocking and fetchAsync each post an HTTPFetchJob to that thread and share a FetchState
 * with it, through which the first result to arrive is handed over, by waking the waiting caller
 * or by running a callback. The job repeats one cycle per hop: resolve the host, judge its
 * addresses, connect to one of those same addresses, then answer, fail or follow the redirect.
 * Address checks for web views and host lookups use the same private-range test and the same test
 * seams. decodeWebPageText stands apart and works on bytes already fetched.
 */
#include "platform/core/HTTPFetch.h"

#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <optional>

#include <unicode/ucnv.h>

namespace platform {

// Sets the flag before copying the hook, both under one lock. A fetch that installs its hook later
// therefore still sees the flag when it tests again, so an abort is not lost between the two.
void HTTPFetchHandle::abort() {
    std::function<void()> onAbort;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
        onAbort = m_onAbort;
    }
    // Runs outside the lock because the mutex is not recursive: a hook that asked this handle
    // anything would otherwise deadlock.
    if (onAbort) onAbort();
}

bool HTTPFetchHandle::isAborted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

void HTTPFetchHandle::setExternalAbort(std::function<bool()> predicate) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_external = std::move(predicate);
}

// The predicate is copied under the lock and called after it is released, so a slow predicate does
// not hold up abort() or isAborted() on other threads. With no predicate set the answer is false.
bool HTTPFetchHandle::externalAbortRequested() const {
    std::function<bool()> external;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        external = m_external;
    }
    return external && external();
}

// Reaches the handle's private hook and predicate as its friend, so that the free function
// fetchBlocking can use them without making them public.
struct HTTPFetchAccess {
    static void setOnAbort(HTTPFetchHandle& handle, std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(handle.m_mutex);
        handle.m_onAbort = std::move(fn);
    }
    static bool externalAbort(const HTTPFetchHandle& handle) { return handle.externalAbortRequested(); }
};

namespace {

// What the caller and the network thread share for one fetch.
struct FetchState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    HTTPFetchResult result;
    std::function<void(const HTTPFetchResult&)> onDone;  // for a fetch nobody waits for

    // The first call wins and later ones return without touching anything, so a cancel racing with
    // a real answer yields exactly one result. The callback runs on the thread that finishes the
    // fetch.
    void finish(HTTPFetchResult r) {
        std::function<void(const HTTPFetchResult&)> callback;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (done) return;
            result = std::move(r);
            done = true;
            // Moved out so that it can run only once, and so that the state no longer holds
            // whatever the callback captured.
            callback = std::move(onDone);
        }
        cv.notify_all();
        // Reading result without the lock works because nothing writes it once done is true.
        // Calling with the lock held would block a callback that came back to this state.
        if (callback) callback(result);
    }
};

// The process's network thread; never stopped (it outlives every caller).
class NetworkThread {
  public:
    static NetworkThread& shared() {
        // A static pointer to a heap object: its initialization is thread-safe, so concurrent
        // first callers get the same thread, and no destructor runs at process exit while jobs may
        // still be using it.
        static NetworkThread* thread = new NetworkThread;
        return *thread;
    }
    QObject* context() const { return m_context; }
    // Call this on the network thread only. The manager is created on first use with m_context as
    // parent, and Qt requires parent and child to live in the same thread; there is no lock around
    // the test either.
    QNetworkAccessManager* manager() {
        if (!m_manager) {
            m_manager = new QNetworkAccessManager(m_context);
            // Our own redirect handling checks every hop.
            m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return m_manager;
    }

  private:
    NetworkThread() {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("vantry-network"));
        m_context = new QObject;
        // The context moves before the thread starts. Calls posted to it then run in that thread's
        // event loop, and those posted before the loop is up wait in its queue.
        m_context->moveToThread(m_thread);
        m_thread->start();
    }
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    QNetworkAccessManager* m_manager = nullptr;  // lives in the thread
};

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// 300 and 304 are left out on purpose of the list: they do not send the client on to another
// address by themselves, so they reach the caller as ordinary responses.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// ---- Redirects into a private network

bool isNonPublicAddress(const QHostAddress& given) {
    QHostAddress address = given;
    bool mapped = false;
    // An IPv4 address wrapped in IPv6 (the ::ffff: form) is unwrapped first, because isInSubnet
    // does not match an IPv6 address against an IPv4 range. Without this a wrapped 10.x address
    // would pass every IPv4 entry below and count as public.
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) address = QHostAddress(v4);
    // A null address counts as non-public, so input that could not be parsed falls on the refusing
    // side.
    if (address.isNull() || address.isLoopback() || address.isLinkLocal()) return true;
    static const QList<QPair<QHostAddress, int>> ranges = {
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("::/128")),
        QHostAddress::parseSubnet(QStringLiteral("::1/128")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    for (const auto& range : ranges)
        if (address.isInSubnet(range)) return true;
    return false;
}

namespace {

// The mutex and the list it guards are function-local statics, created on first use, so callers in
// other static initializers do not depend on initialization order. Hold the mutex for every access
// to publicHosts().
std::mutex& publicHostsMutex() {
    static std::mutex m;
    return m;
}
QStringList& publicHosts() {
    static QStringList hosts;
    return hosts;
}

int defaultPort(const QUrl& url) { return url.port(url.scheme().toLower() == u"https" ? 443 : 80); }

// The key is the lower-case host plus the effective port: http with host Example.test and no port
// gives "example.test:80". The comparison is case-sensitive, so listed entries have to be lower
// case.
bool treatedAsPublic(const QUrl& url) {
    const QString key = url.host().toLower() + u':' + QString::number(defaultPort(url));
    std::lock_guard<std::mutex> lock(publicHostsMutex());
    return publicHosts().contains(key);
}

bool addressTreatedAsPublic(const QHostAddress& address, int port) {
    const QString key = address.toString().toLower() + u':' + QString::number(port);
    std::lock_guard<std::mutex> lock(publicHostsMutex());
    return publicHosts().contains(key);
}

std::mutex& resolverMutex() {
    static std::mutex m;
    return m;
}
std::function<QList<QHostAddress>(const QString&)>& testResolver() {
    static std::function<QList<QHostAddress>(const QString&)> resolver;
    return resolver;
}
// The test's resolver, when one is set.
std::optional<QList<QHostAddress>> resolvedForTests(const QString& name) {
    std::function<QList<QHostAddress>(const QString&)> resolver;
    {
        std::lock_guard<std::mutex> lock(resolverMutex());
        // Copied so that the resolver runs without the lock and may itself replace the resolver.
        resolver = testResolver();
    }
    if (!resolver) return std::nullopt;
    return resolver(name);
}

}  // namespace

bool leadsFromPublicIntoPrivateNetwork(const QUrl& origin, const QUrl& request) {
    const auto webScheme = [](const QUrl& url) {
        const QString s = url.scheme().toLower();
        return s == u"http" || s == u"https" || s == u"ws" || s == u"wss";
    };
    // The list of hosts treated as public is consulted first and so overrides even localhost. A
    // name that is not a literal address parses to a null QHostAddress and counts as public here,
    // since nothing is looked up. The leading dot in the suffix test keeps a name such as
    // "mylocalhost" from matching.
    const auto privateByAddress = [](const QUrl& url) {
        if (treatedAsPublic(url)) return false;
        const QString host = url.host().toLower();
        if (host == u"localhost" || host.endsWith(u".localhost")) return true;
        const QHostAddress literal(host);
        return !literal.isNull() && isNonPublicAddress(literal);
    };
    // An origin without a host or with a scheme outside the four, such as a local file, cannot
    // count as public, so nothing is reported for it.
    if (!webScheme(request) || !webScheme(origin) || origin.host().isEmpty()) return false;
    return privateByAddress(request) && !privateByAddress(origin);
}

bool leadsFromPublicIntoPrivateNetwork(const QUrl& initiator, const QUrl& firstParty, const QUrl& request) {
    return leadsFromPublicIntoPrivateNetwork(initiator, request) ||
           leadsFromPublicIntoPrivateNetwork(firstParty, request);
}

// Blocks on the system lookup when the host is a name and no test resolver is set. A failed lookup
// leaves the list empty, so the loop does not run and found stays false.
HostReach whereHostLeads(const QUrl& url) {
    HostReach reach;
    if (url.host().isEmpty()) return reach;
    // Returns without any lookup, so addresses stays empty here although found is true.
    if (treatedAsPublic(url)) {
        reach.found = true;
        reach.address = url.host();
        return reach;
    }
    QList<QHostAddress> addresses;
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        addresses << literal;
    } else if (const auto answered = resolvedForTests(url.host())) {
        addresses = *answered;
    } else {
        const QHostInfo info = QHostInfo::fromName(url.host());
        if (info.error() == QHostInfo::NoError) addresses = info.addresses();
    }
    reach.addresses = addresses;
    for (const QHostAddress& a : std::as_const(addresses)) {
        // The first address is only a provisional answer. With a public A followed by private B
        // and C, address starts as A, becomes B, and stays B because nonPublic is then already
        // set.
        if (!reach.found) reach.address = a.toString();
        reach.found = true;
        if (isNonPublicAddress(a) && !addressTreatedAsPublic(a, defaultPort(url)) && !reach.nonPublic) {
            reach.nonPublic = true;
            reach.address = a.toString();
        }
    }
    return reach;
}

void setHostsTreatedAsPublic(const QStringList& hostPorts) {
    std::lock_guard<std::mutex> lock(publicHostsMutex());
    publicHosts() = hostPorts;
}

void setNameResolverForTests(std::function<QList<QHostAddress>(const QString& name)> resolver) {
    std::lock_guard<std::mutex> lock(resolverMutex());
    testResolver() = std::move(resolver);
}

// One fetch on the network thread: the reply of the current hop, the timers and the body.
// Every name the fetch reaches (its first host and each host a redirect leads to) is looked up
// once; the hop is judged by those addresses and connects to them only, with the name as Host
// header and certificate name, so that a name answering otherwise later changes nothing.
class HTTPFetchJob : public QObject {
  public:
    HTTPFetchJob(std::shared_ptr<FetchState> state, HTTPFetchLimits limits, HTTPFetchPin pin,
                 HTTPFetchOptions options)
        : m_state(std::move(state)), m_limits(limits), m_options(std::move(options)) {
        // A pin fills the lookup table in advance, so judgedAddresses finds the host there and
        // asks no resolver. A pin lacking its host or its addresses is ignored, and the name is
        // looked up as usual. Keys are lower case throughout.
        if (!pin.host.isEmpty() && !pin.addresses.isEmpty()) m_judged.insert(pin.host.toLower(), pin.addresses);
    }

    // Must run on the network thread, since the timers and the reply belong to it. m_total runs
    // once across all hops, while m_firstByte is started afresh by each request(). The seconds in
    // the messages are whole: 15000 ms reads as 15.
    void start(const QUrl& url) {
        m_total.setSingleShot(true);
        connect(&m_total, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("The page did not finish loading within %1 s").arg(m_limits.totalMs / 1000), true);
        });
        m_total.start(m_limits.totalMs);
        m_firstByte.setSingleShot(true);
        connect(&m_firstByte, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("The server did not answer within %1 s").arg(m_limits.connectAndFirstByteMs / 1000), true);
        });
        // Kept apart from m_url, which moves with each redirect, because end() reports the pin for
        // the host the fetch began with.
        m_first = url;
        hop(url, true);
    }

    void abortFromHandle() {
        HTTPFetchResult r;
        r.outcome = HTTPFetchResult::Outcome::Aborted;
        r.errorDescription = QStringLiteral("The request was cancelled");
        end(std::move(r));
    }

  private:
    static bool isName(const QUrl& url) { return QHostAddress(url.host()).isNull(); }

    // The addresses `url`'s host is judged by: a literal address is its own; a name is looked up
    // once per fetch (the caller's pin counts as that lookup).
    void judgedAddresses(const QUrl& url, std::function<void(const QList<QHostAddress>&)> done) {
        if (!isName(url)) {
            done({QHostAddress(url.host())});
            return;
        }
        const QString host = url.host().toLower();
        if (const auto it = m_judged.constFind(host); it != m_judged.constEnd()) {
            done(*it);
            return;
        }
        const auto keep = [this, host, done](const QList<QHostAddress>& addresses) {
            m_judged.insert(host, addresses);
            done(addresses);
        };
        if (const auto answered = resolvedForTests(url.host())) {
            keep(*answered);
            return;
        }
        QHostInfo::lookupHost(url.host(), this, [this, keep](const QHostInfo& info) {
            // The lookup can answer after a timeout or an abort ended the job but before
            // deleteLater has taken effect.
            if (m_ended) return;
            keep(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
    }

    void hop(const QUrl& url, bool first) {
        if (!isWebScheme(url)) {
            fail(QStringLiteral("Only http and https addresses can be loaded"));
            return;
        }
        m_url = url;
        judgedAddresses(url, [this, url, first](const QList<QHostAddress>& addresses) {
            if (m_ended) return;
            // Has to come before the checks below: std::all_of is true for an empty range, so a
            // redirect to a name with no addresses would pass as public.
            if (addresses.isEmpty()) {
                fail(first ? QStringLiteral("The address of %1 could not be found").arg(url.host())
                           : QStringLiteral("The address a redirect leads to (%1) could not be found").arg(url.host()));
                return;
            }
            const int port = defaultPort(url);
            // Tells whether an address counts as public, with the test list able to vouch for
            // either the URL's host or the address itself.
            const auto counted = [&](const QHostAddress& a) {
                return treatedAsPublic(url) || !isNonPublicAddress(a) || addressTreatedAsPublic(a, port);
            };
            // The two tests lean opposite ways. With one public and one private address, a first
            // host counts as public (any), while a redirect target is refused (all).
            // m_startedPublic is set on the first hop only, so a later hop cannot relax the rule.
            if (first) {
                // Public when any of its addresses is: a name with one private address among
                // public ones does not open the private network.
                m_startedPublic = std::any_of(addresses.begin(), addresses.end(), counted);
            } else if (m_startedPublic && !std::all_of(addresses.begin(), addresses.end(), counted)) {
                refuseRedirect(QStringLiteral("A redirect from a public address into this machine or a private "
                                              "network (%1) was refused")
                                   .arg(url.host()),
                               m_redirectStatus);
                return;
            }
            m_addresses = addresses;
            m_nextAddress = 0;
            request();
        });
    }

    // The current hop at its next judged address.
    void request() {
        m_body.clear();
        const QUrl& url = m_url;
        const bool name = isName(url);
        QUrl at = url;
        // Puts the judged address in place of the name, so the network layer has no name left to
        // resolve and cannot end up at another address.
        if (name) at.setHost(m_addresses.at(m_nextAddress).toString());
        // Advanced before the request is sent, so while a reply is running it already points to
        // the next candidate, and finished() can compare it with the list's size.
        ++m_nextAddress;
        QNetworkRequest req(at);
        if (name) {
            // The server and its certificate still see the name.
            const int port = url.port();
            req.setRawHeader("Host", (QUrl::toAce(url.host()) + (port < 0 ? QByteArray() : ":" + QByteArray::number(port))));
            req.setPeerVerifyName(url.host());
            // HTTP/2 would name the address, not the host, as the request's authority.
            req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        }
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!m_options.cookies) {
            // Manual loading keeps stored cookies out of the request and manual saving keeps the
            // answer's cookies out of the manager's jar, which all fetches share.
            req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        }
        QNetworkAccessManager* manager = NetworkThread::shared().manager();
        m_reply = m_options.method == "HEAD" ? manager->head(req) : manager->get(req);
        // By default the reply belongs to the manager, which lives as long as the process. As a
        // child of the job it is deleted along with it.
        m_reply->setParent(this);
        // Caps at 1 MiB what the reply holds unread, so the body limit is checked while data comes
        // in rather than after a huge answer has been buffered.
        m_reply->setReadBufferSize(1 << 20);
        m_firstByte.start(m_limits.connectAndFirstByteMs);
        QNetworkReply* reply = m_reply;
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            m_firstByte.stop();
            if (m_options.statusOnly && reply == m_reply) statusArrived(reply);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            // A queued or late signal from a reply already replaced by a retry or redirect must
            // not add to the current body; the handlers compare with m_reply for that reason.
            if (reply != m_reply) return;
            m_firstByte.stop();
            m_body += reply->readAll();
            // Strictly greater: a body of exactly maxBodyBytes is accepted.
            if (m_body.size() > m_limits.maxBodyBytes) tooLarge();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            if (reply == m_reply) finished(reply);
        });
    }

    // No connection could be made to that address (another judged one may take it).
    static bool unreached(QNetworkReply::NetworkError error) {
        switch (error) {
            case QNetworkReply::ConnectionRefusedError:
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::TemporaryNetworkFailureError:
            case QNetworkReply::NetworkSessionFailedError:
            case QNetworkReply::UnknownNetworkError:
                return true;
            default:
                return false;
        }
    }

    void finished(QNetworkReply* reply) {
        if (m_ended) return;
        m_firstByte.stop();
        // Takes what arrived since the last readyRead, so the size limit has to be tested once
        // more.
        m_body += reply->readAll();
        if (m_body.size() > m_limits.maxBodyBytes) {
            tooLarge();
            return;
        }
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid()) {
            // No status means no HTTP answer. With two judged addresses, m_nextAddress is 1 after
            // the first try, so the second is tried; after that it is 2 and the error is reported.
            // A literal address has no alternative.
            if (unreached(reply->error()) && isName(m_url) && m_nextAddress < m_addresses.size()) {
                m_reply->disconnect(this);
                m_reply->deleteLater();
                m_reply = nullptr;
                request();
                return;
            }
            fail(reply->errorString());
            return;
        }
        const int status = statusValue.toInt();
        // An error after a good status line (a cut connection, a body that does not
        // decompress) leaves the body incomplete.
        if (reply->error() != QNetworkReply::NoError && status < 400) {
            fail(reply->errorString());
            return;
        }
        if (isRedirectStatus(status) && reply->hasRawHeader("Location")) {
            // Against the address asked for (a host's name, not the address it was fetched at).
            const QUrl next = m_url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            // Counted before the comparison: with a limit of 10, the tenth redirect is followed
            // and the eleventh fails.
            if (++m_redirects > m_limits.maxRedirects) {
                fail(QStringLiteral("Too many redirects (more than %1)").arg(m_limits.maxRedirects));
                return;
            }
            if (!next.isValid() || !isWebScheme(next)) {
                refuseRedirect(QStringLiteral("A redirect to a %1 address was refused")
                                   .arg(next.scheme().isEmpty() ? QStringLiteral("relative") : next.scheme().left(20)),
                               status);
                return;
            }
            // As a browser would not: what came encrypted stays so.
            if (m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
                refuseRedirect(QStringLiteral("A redirect from https to %1 was refused").arg(next.scheme().left(20)), status);
                return;
            }
            m_reply->disconnect(this);
            m_reply->deleteLater();
            m_reply = nullptr;
            // Set before hop(), which may refuse the target at once and reports this status when
            // it does.
            m_redirectStatus = status;
            hop(next, false);
            return;
        }
        respond(reply, status);
    }

    void respond(QNetworkReply* reply, int status) {
        HTTPFetchResult r;
        r.outcome = HTTPFetchResult::Outcome::Response;
        r.httpStatus = status;
        if (!m_options.statusOnly) r.body = m_body;
        r.contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
        r.finalUrl = m_url;
        end(std::move(r));
    }

    // For a fetch that only wants the status: a final answer ends it here; a redirect is
    // followed when the reply finishes.
    void statusArrived(QNetworkReply* reply) {
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid() || m_ended) return;
        const int status = statusValue.toInt();
        if (isRedirectStatus(status) && reply->hasRawHeader("Location")) return;
        // Not from within the reply's own signal: aborting there upsets it.
        QPointer<QNetworkReply> at(reply);
        // By the time the timer fires the reply may be gone or replaced, or the job ended by a
        // timeout or an abort, hence the three tests. respond() then ends the job, and end()
        // aborts the rest of the transfer.
        QTimer::singleShot(0, this, [this, at, status] {
            if (at && at == m_reply && !m_ended) respond(at, status);
        });
    }

    void tooLarge() {
        HTTPFetchResult r;
        r.outcome = HTTPFetchResult::Outcome::Failed;
        r.errorDescription = QStringLiteral("The page is larger than %1 MiB").arg(m_limits.maxBodyBytes / (1024 * 1024));
        r.bodyTooLarge = true;
        r.finalUrl = m_url;
        end(std::move(r));
    }

    void refuseRedirect(const QString& reason, int status) {
        HTTPFetchResult r;
        r.outcome = HTTPFetchResult::Outcome::Failed;
        r.errorDescription = reason;
        r.refusedRedirectStatus = status;
        r.finalUrl = m_url;
        end(std::move(r));
    }

    void fail(const QString& reason, bool timedOut = false) {
        HTTPFetchResult r;
        r.outcome = HTTPFetchResult::Outcome::Failed;
        r.errorDescription = reason;
        r.timedOut = timedOut;
        r.finalUrl = m_url;
        end(std::move(r));
    }

    // Every way out of a fetch passes through here, and m_ended lets only the first one through;
    // later timers, signals and aborts find it set.
    void end(HTTPFetchResult r) {
        if (m_ended) return;
        m_ended = true;
        if (isName(m_first)) {
            r.pin.host = m_first.host();
            // Empty when the fetch ended before its first lookup was answered.
            r.pin.addresses = m_judged.value(m_first.host().toLower());
        }
        m_total.stop();
        m_firstByte.stop();
        if (m_reply) {
            // Disconnected first because abort() makes the reply emit finished, which would call
            // back into this job.
            m_reply->disconnect(this);
            m_reply->abort();
        }
        m_state->finish(std::move(r));
        // Deferred because end() often runs inside a signal of a timer or reply that the job owns.
        // The shared state outlives the job, so a waiting caller is unaffected.
        deleteLater();
    }

    std::shared_ptr<FetchState> m_state;
    HTTPFetchLimits m_limits;
    HTTPFetchOptions m_options;
    int m_redirectStatus = 0;  // of the redirect that led to the current hop
    QHash<QString, QList<QHostAddress>> m_judged;  // lower-case name -> its addresses as judged
    QList<QHostAddress> m_addresses;               // the current hop's
    qsizetype m_nextAddress = 0;
    bool m_startedPublic = false;
    QPointer<QNetworkReply> m_reply;
    QTimer m_total{this};
    QTimer m_firstByte{this};
    QByteArray m_body;
    QUrl m_url;
    QUrl m_first;
    int m_redirects = 0;
    bool m_ended = false;
};

void fetchAsync(const QUrl& url, QObject* receiver, std::function<void(const HTTPFetchResult&)> done,
                const HTTPFetchLimits& limits, const HTTPFetchOptions& options, const HTTPFetchPin& pin) {
    QPointer<QObject> alive(receiver);
    const auto deliver = [alive, done](const HTTPFetchResult& r) {
        // Through the application object, which outlives every receiver; the receiver is asked
        // after on the main thread, where it lives.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [alive, done, r] {
            if (alive) done(r);
        }, Qt::QueuedConnection);
    };
    // The refusal is delivered through the same queued path as a real result, so `done` never runs
    // from inside fetchAsync. The outcome stays at its default, Failed.
    if (!isWebScheme(url) || url.host().isEmpty()) {
        HTTPFetchResult r;
        r.errorDescription = QStringLiteral("Only http and https addresses can be loaded");
        r.finalUrl = url;
        deliver(r);
        return;
    }
    auto state = std::make_shared<FetchState>();
    state->onDone = deliver;
    QObject* context = NetworkThread::shared().context();
    // The job is created inside the posted call so that it, its timers and its replies belong to
    // the network thread; setParent needs that too.
    QMetaObject::invokeMethod(context, [state, limits, options, pin, url, context] {
        auto* job = new HTTPFetchJob(state, limits, pin, options);
        job->setParent(context);
        job->start(url);
    }, Qt::QueuedConnection);
}

HTTPFetchResult fetchBlocking(const QUrl& url, const std::shared_ptr<HTTPFetchHandle>& handle,
                              const HTTPFetchLimits& limits, const HTTPFetchPin& pin,
                              const HTTPFetchOptions& options) {
    HTTPFetchResult aborted;
    aborted.outcome = HTTPFetchResult::Outcome::Aborted;
    aborted.errorDescription = QStringLiteral("The request was cancelled");
    aborted.finalUrl = url;
    auto isAborted = [&handle] {
        return handle && (handle->isAborted() || HTTPFetchAccess::externalAbort(*handle));
    };
    // Tested before the URL, so an aborted handle gives Aborted even for an address that could not
    // be loaded.
    if (isAborted()) return aborted;
    if (!isWebScheme(url) || url.host().isEmpty()) {
        HTTPFetchResult r;
        r.errorDescription = QStringLiteral("Only http and https addresses can be loaded");
        r.finalUrl = url;
        return r;
    }

    auto state = std::make_shared<FetchState>();
    QObject* context = NetworkThread::shared().context();
    // The job does not exist yet when the abort hook is built. This shared slot is filled on the
    // network thread, and its QPointer turns null once the job is deleted, so a late abort finds
    // nothing to call.
    auto jobPointer = std::make_shared<QPointer<HTTPFetchJob>>();
    auto jobMutex = std::make_shared<std::mutex>();
    QMetaObject::invokeMethod(context, [state, limits, pin, options, url, jobPointer, jobMutex, context] {
        auto* job = new HTTPFetchJob(state, limits, pin, options);
        job->setParent(context);
        {
            std::lock_guard<std::mutex> lock(*jobMutex);
            *jobPointer = job;
        }
        job->start(url);
    }, Qt::QueuedConnection);
    // Finishing the state first releases the caller even if the network thread is busy. The second
    // half is queued behind the call that creates the job, so the job exists by the time it is
    // told to stop. Running this twice, or after a result, changes nothing for the caller.
    auto abortJob = [state, context, jobPointer, jobMutex] {
        // The caller stops waiting at once; the network side ends the reply in its own time.
        HTTPFetchResult r;
        r.outcome = HTTPFetchResult::Outcome::Aborted;
        r.errorDescription = QStringLiteral("The request was cancelled");
        state->finish(std::move(r));
        QMetaObject::invokeMethod(context, [jobPointer, jobMutex] {
            QPointer<HTTPFetchJob> job;
            {
                std::lock_guard<std::mutex> lock(*jobMutex);
                job = *jobPointer;
            }
            if (job) job->abortFromHandle();
        }, Qt::QueuedConnection);
    };
    if (handle) HTTPFetchAccess::setOnAbort(*handle, abortJob);
    // An abort between the first test and the hook above.
    if (isAborted()) abortJob();

    HTTPFetchResult result;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->done) {
            // finish() wakes the wait at once; the 25 ms bound exists for the external predicate,
            // which has no way of signalling. The loop tests done again because a wait can also
            // end without cause.
            state->cv.wait_for(lock, std::chrono::milliseconds(25));
            if (!state->done && handle && HTTPFetchAccess::externalAbort(*handle)) {
                // abortJob calls finish(), which locks this same mutex, so the lock is released
                // around it. The predicate itself runs with the lock held and therefore must not
                // call abort() on the handle.
                lock.unlock();
                abortJob();
                lock.lock();
            }
        }
        result = state->result;
    }
    // Drops the hook, which holds the shared state, from a handle that may outlive the fetch. An
    // abort that already copied it does no harm, because the state is done.
    if (handle) HTTPFetchAccess::setOnAbort(*handle, {});
    // The result built by abortJob carries no URL, and one from the job could name a later hop;
    // both are set to the address asked for.
    if (result.outcome == HTTPFetchResult::Outcome::Aborted) result.finalUrl = url;
    return result;
}

// ---- Charsets

QString charsetFromContentType(const QString& contentType) {
    static const QRegularExpression re(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9._:\\-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(contentType);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

namespace {

QString charsetFromMeta(const QByteArray& body) {
    // Latin-1 maps each byte to one character and cannot fail, which lets the tag be searched for
    // before the charset is known.
    const QString head = QString::fromLatin1(body.left(1024));
    // The pattern stays inside one tag, since it cannot cross a ">", and finds charset= both as an
    // attribute of its own and within a content value.
    static const QRegularExpression metaCharset(
        QStringLiteral("<meta[^>]*\\bcharset\\s*=\\s*[\"']?\\s*([A-Za-z0-9._:\\-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = metaCharset.match(head);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

// Writes *text only on success and returns false for a name ICU does not know. With strict off,
// ICU's default is to substitute what it cannot convert; with strict on, the first bad sequence
// fails the whole text.
bool decodeWithICU(const QByteArray& bytes, const QString& charset, bool strict, QString* text) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.toLatin1().constData(), &status);
    if (U_FAILURE(status) || !converter) return false;
    if (strict) {
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status)) {
            ucnv_close(converter);
            return false;
        }
    }
    // At most two UTF-16 units per byte for every charset ICU reads here.
    QString out;
    // Ten bytes reserve 36 units. The fixed 16 keep the buffer non-empty even for an empty body,
    // and running out of room would be reported as a failure rather than cut the text short.
    out.resize(qsizetype(bytes.size()) * 2 + 16);
    char16_t* target = reinterpret_cast<char16_t*>(out.data());
    const char* source = bytes.constData();
    char16_t* const begin = target;
    // ICU advances target past the last unit written, which gives the final length below. The
    // `true` marks the end of the input, so a sequence cut off at the last byte is treated as an
    // error instead of being held for a next call.
    ucnv_toUnicode(converter, reinterpret_cast<UChar**>(&target),
                   reinterpret_cast<UChar*>(begin) + out.size(), &source, source + bytes.size(),
                   nullptr, true, &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return false;
    out.resize(target - begin);
    *text = std::move(out);
    return true;
}

bool isUTF8Name(const QString& charset) {
    return charset == u"utf-8" || charset == u"utf8";
}

}  // namespace

bool decodeWebPageText(const QByteArray& body, const QString& contentType, QString* text) {
    QByteArray bytes = body;
    QString charset;
    // A byte-order mark outranks the header and the meta tag. It is removed so that it does not
    // show up as a character at the start of the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        charset = QStringLiteral("utf-8");
    } else if (bytes.startsWith("\xFF\xFE")) {
        bytes.remove(0, 2);
        charset = QStringLiteral("utf-16le");
    } else if (bytes.startsWith("\xFE\xFF")) {
        bytes.remove(0, 2);
        charset = QStringLiteral("utf-16be");
    }
    if (charset.isEmpty()) charset = charsetFromContentType(contentType);
    if (charset.isEmpty()) charset = charsetFromMeta(bytes);
    // The default applies only when no charset was named. One that is named but unknown to ICU
    // makes the decoding fail; UTF-8 is not tried in its place.
    if (charset.isEmpty()) charset = QStringLiteral("utf-8");
    const bool strict = isUTF8Name(charset) || charset.startsWith(u"utf-16");
    if (isUTF8Name(charset)) {
        // Strict UTF-8, without ICU's leniency about surrogates and overlong forms.
        QString decoded;
        if (!decodeWithICU(bytes, QStringLiteral("utf-8"), true, &decoded)) return false;
        *text = std::move(decoded);
        return true;
    }
    // UTF-8 has returned above, so strict is true here only for the UTF-16 names: an unpaired
    // surrogate or an odd last byte then gives false.
    return decodeWithICU(bytes, charset, strict, text);
}

}  // namespace platform
