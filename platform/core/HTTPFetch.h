#pragma once
// A blocking HTTP GET for worker threads. The request runs on a network thread of its own (one
// for the process, with its own event loop), so the calling thread, even the main thread, just
// waits for the answer. Only http and https are fetched, redirects included; every limit below
// ends the request with a reason instead of letting a slow, endless or huge answer hang the
// caller. A handle lets any thread abort the request while the caller waits.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// ---- Redirects into a private network
//
// A fetch that started at a public address never follows a redirect into loopback, link-local
// or private ranges (a web page could otherwise make Vantry reach the user's own machine or
// network for it). Names are resolved for the check; a fetch that started inside such a range
// (a page on this machine or the local network) may be redirected within it.

// Loopback (127/8, ::1), link-local (169.254/16, fe80::/10), private (10/8, 172.16/12,
// 192.168/16, fc00::/7), shared (100.64/10) and unspecified (0/8, ::) addresses, IPv4 ones
// written as IPv6 included.
bool isNonPublicAddress(const QHostAddress& address);

// Where a web address's host leads, looked up now (a name is resolved: this blocks, so call
// it off the main thread). `nonPublic` when any of its addresses is one of the above (a name
// that resolves to loopback among others counts); `address` is the first such one, else the
// first address found. Neither set when the name leads nowhere. `addresses` are all those
// judged, in order: a fetch decided on them connects to them only (see HTTPFetchPin), since
// the name may lead elsewhere when it is looked up again.
struct HostReach {
    bool found = false;
    bool nonPublic = false;
    QString address;
    QList<QHostAddress> addresses;
};
HostReach whereHostLeads(const QUrl& url);

// Test seam: URLs whose "host:port" is listed count as public addresses, so that a test's own
// server on 127.0.0.1 can stand for a web site that redirects. An address found for a name
// counts so too when its "address:port" is listed ("::1:8080"). Empty (the default) for none.
void setHostsTreatedAsPublic(const QStringList& hostPorts);
// Test seam: the names' lookups (whereHostLeads, the redirect checks) ask this instead of the
// system's resolver; an empty function (the default) puts the system's back.
void setNameResolverForTests(std::function<QList<QHostAddress>(const QString& name)> resolver);

// For web pages shown in a view: true when `request` (http, https, ws, wss) would reach this
// machine or a private network for a page that came from a public address (`origin`), as a
// browser's private-network rule has it. Only what the address itself says counts here (a
// literal address, "localhost" names): a view cannot wait for a name lookup per request.
bool leadsFromPublicIntoPrivateNetwork(const QUrl& origin, const QUrl& request);
// The same for a request of a web view: the frame that made it (`initiator`) or the page it
// belongs to (`firstParty`, which a redirected navigation keeps from where it started) from a
// public address is enough.
bool leadsFromPublicIntoPrivateNetwork(const QUrl& initiator, const QUrl& firstParty, const QUrl& request);

struct HTTPFetchLimits {
    int connectAndFirstByteMs = 15000;  // from the start (and from each redirect) to the first answer
    int totalMs = 120000;               // the whole fetch, redirects included
    qint64 maxBodyBytes = 32 * 1024 * 1024;  // after decompression
    int maxRedirects = 10;
};

// Aborts one fetch from any thread. A handle aborted before the fetch starts makes the fetch
// return at once without a request.
class HTTPFetchHandle {
  public:
    void abort();
    bool isAborted() const;
    // Polled while the caller waits (every few milliseconds): true aborts the fetch. For a
    // cancel flag that lives elsewhere.
    void setExternalAbort(std::function<bool()> predicate);

  private:
    friend class HTTPFetchJob;
    friend struct HTTPFetchAccess;
    bool externalAbortRequested() const;
    mutable std::mutex m_mutex;
    bool m_aborted = false;
    std::function<bool()> m_external;
    std::function<void()> m_onAbort;  // set by the network side while the request runs
};

// The addresses a host was judged by: a fetch of that host (its first address and its redirects
// within the host) connects to them only, in their order, with the host's name for the Host
// header and the certificate, and never looks the name up again. Empty: the fetch looks the name
// up itself, once, and keeps to what it found the same way; so it does for each other host a
// redirect leads to, judging that hop by those addresses.
struct HTTPFetchPin {
    QString host;
    QList<QHostAddress> addresses;
};

struct HTTPFetchResult {
    enum class Outcome {
        Response,  // an HTTP answer arrived (any status); body and headers are set
        Failed,    // no answer: transport error, a limit, a refused address or redirect (also one
               // from a public address into a private network)
        Aborted,   // the handle was aborted
    };
    Outcome outcome = Outcome::Failed;
    int httpStatus = -1;
    QByteArray body;
    QString contentType;  // the Content-Type header as sent
    QUrl finalUrl;        // after redirects
    QString errorDescription;  // for Failed and Aborted
    // Why a Failed fetch failed, where a caller words it its own way.
    bool timedOut = false;      // a time limit ended it
    bool bodyTooLarge = false;  // the body passed maxBodyBytes
    int refusedRedirectStatus = 0;  // the status of a redirect that was not followed
    HTTPFetchPin pin;  // the first name and the addresses it was judged by (empty for an address)
};


// How one fetch asks, beyond its limits.
struct HTTPFetchOptions {
    QByteArray method = "GET";  // "GET" or "HEAD", on every hop
    bool cookies = true;        // false: no cookie is sent or kept (an export's downloads)
    bool statusOnly = false;    // the answer ends at its status line and headers: no body is read
};

// Fetches `url` and blocks until the answer, a failure or an abort. `handle` may be null.
HTTPFetchResult fetchBlocking(const QUrl& url, const std::shared_ptr<HTTPFetchHandle>& handle = {},
                              const HTTPFetchLimits& limits = {}, const HTTPFetchPin& pin = {},
                              const HTTPFetchOptions& options = {});

// The same fetch without waiting: `done` runs once on the main thread with the result, unless
// `receiver` (an object of the main thread) is gone by then.
void fetchAsync(const QUrl& url, QObject* receiver, std::function<void(const HTTPFetchResult&)> done,
                const HTTPFetchLimits& limits = {}, const HTTPFetchOptions& options = {},
                const HTTPFetchPin& pin = {});

// The text of a web page's bytes: the byte-order mark, else the charset of `contentType`, else
// a `<meta charset>` (or http-equiv Content-Type) in the first 1024 bytes, else UTF-8.
// Converters come from ICU. UTF-8 (declared or assumed) must be valid; other charsets replace
// bytes they cannot map. False when the bytes cannot be read in the chosen charset (or the
// charset is unknown).
bool decodeWebPageText(const QByteArray& body, const QString& contentType, QString* text);

// The charset named by a Content-Type value ("text/html; charset=ISO-8859-1"), lower case, or
// "" when it names none.
QString charsetFromContentType(const QString& contentType);

}  // namespace platform
