/*
 * Stands between the web engine and the network as a local HTTP proxy that connects only where it
 * has been told to. allowRequest and pinHost write short-lived entries into shared maps. For each
 * client, serve parses the request head on its own thread and hands host and port to reach, which
 * reads those entries, looks the name up if no judgment is in force, and connects; relay then
 * carries the bytes. An entry must exist before the engine connects, or the connection is refused.
 * Failed lookups and connects are kept for failureFor.
 */
#include "platform/ui/EngineProxy.h"

#include <QHostAddress>
#include <QString>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "platform/core/HTTPFetch.h"
#include "platform/core/Log.h"

namespace platform::engineproxy {
namespace {

using Clock = std::chrono::steady_clock;

// How long a request's permission to reach its host stays: the engine connects at once, or
// reuses the connection it has; a server nobody asked for within it is never reached.
constexpr auto kAllowanceLifetime = std::chrono::seconds(60);
// Bounds both the request head that readHead collects and the answer head that relay holds back
// for rewriting.
constexpr size_t kMaxHead = 64 * 1024;
constexpr int kHeadTimeoutMs = 30'000;
// Applies to each address in turn, so a name with three silent addresses takes up to 45 seconds to
// fail.
constexpr int kConnectTimeoutMs = 15'000;

// What is known of one host and port. The default time points are the clock's zero, so a grant or
// judgment never given reads as expired.
struct Allowance {
    Clock::time_point until{};         // any page asked for it
    Clock::time_point privateUntil{};  // a page of ours or the user's own navigation asked for it
    // Where the name was judged to lead, by the first connection: later ones keep to it.
    QList<QHostAddress> judged;
    // Kept beside the addresses so that reach can weigh it again for each connection against the
    // private grant in force at that moment, without a new lookup.
    bool judgedNonPublic = false;
    Clock::time_point judgedUntil{};
};

// Addresses settled in advance for a host. It is keyed by host alone and so covers every port, but
// it grants no connection by itself: reach still wants an allowance for the exact port.
struct Pin {
    QList<QHostAddress> addresses;
    Clock::time_point until{};
};

// One lock for all three maps: allowances, pins and failures. The accessors do not take it, so a
// caller must hold it for as long as it uses the map or an iterator into it.
std::mutex& allowanceMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<std::string, Allowance>& allowances() {
    static std::unordered_map<std::string, Allowance> map;
    return map;
}

std::unordered_map<std::string, Pin>& pins() {
    static std::unordered_map<std::string, Pin> map;
    return map;
}

// Lower case and without IPv6 brackets, so that a pin is found however the host was written.
std::string hostKey(const QString& host) {
    QString h = host.toLower();
    if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    return h.toStdString();
}

// Writer and reader must build the same key, or an allowed request would be refused: allowRequest
// and reach both come through here. "[::1]" with port 8080 gives "::1:8080", the same as "::1"
// does.
std::string targetKey(const QString& host, int port) {
    QString h = host.toLower();
    if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    return (h + u':' + QString::number(port)).toStdString();
}

int defaultPortOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https" || scheme == u"wss") return url.port(443);
    if (scheme == u"http" || scheme == u"ws") return url.port(80);
    return -1;
}

// ---- Socket helpers (blocking sockets, poll for time limits)

bool waitFor(int fd, short events, int timeoutMs) {
    // A hang-up or socket error also makes poll return a positive count, so true means only that
    // the next call will not block; the recv or SO_ERROR that follows tells what happened.
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the whole process. Here it comes back as an error and the caller gives up.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // send may take only part of the data, so the loop moves on by what was taken.
        data += n;
        size -= size_t(n);
    }
    return true;
}
bool sendAll(int fd, const std::string& s) {
    return sendAll(fd, s.data(), s.size());
}

void answer(int client, const char* status) {
    sendAll(client, std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// Connects to the first of `addresses` that answers; -1 when none does, with the last error
// in `error`.
int connectTo(const QList<QHostAddress>& addresses, int port, int* lastError) {
    *lastError = EHOSTUNREACH;
    for (const QHostAddress& address : addresses) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        bool ok = false;
        const quint32 v4 = address.toIPv4Address(&ok);
        if (ok) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(quint16(port));
            in->sin_addr.s_addr = htonl(v4);
            length = sizeof(sockaddr_in);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(quint16(port));
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, 16);
            in6->sin6_scope_id = address.scopeId().toUInt();
            length = sizeof(sockaddr_in6);
        } else {
            continue;
        }
        // Opened non-blocking only so that the connect can be bounded by poll; a blocking connect
        // would wait for as long as the kernel likes.
        const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length);
        *lastError = errno;
        if (r < 0 && errno == EINPROGRESS) {
            *lastError = ETIMEDOUT;
            // Writable means that the attempt is over, not that it succeeded: SO_ERROR holds the
            // outcome. If the wait runs out, the ETIMEDOUT set above stands and r stays negative,
            // so the next address is tried.
            if (waitFor(fd, POLLOUT, kConnectTimeoutMs)) {
                int error = 0;
                socklen_t size = sizeof(error);
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                *lastError = error;
                r = error == 0 ? 0 : -1;
            }
        }
        if (r == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // Sends small writes at once instead of gathering them, which would delay the short
            // messages of a handshake inside a tunnel.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// The head of a message: everything up to the blank line; what came after it stays in `rest`.
bool readHead(int fd, std::string* head, std::string* rest) {
    std::string buffer;
    char chunk[8192];
    while (buffer.size() < kMaxHead) {
        if (!waitFor(fd, POLLIN, kHeadTimeoutMs)) return false;
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, size_t(n));
        // Searched over the whole buffer, since the blank line may be split between two reads. For
        // "GET / HTTP/1.1", "Host: a" and a blank line, the head keeps the CRLF after "Host: a",
        // which closingHead relies on to find each line's end.
        const size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            *head = buffer.substr(0, end + 2);  // each line with its CRLF
            *rest = buffer.substr(end + 4);
            return true;
        }
    }
    return false;
}

// The head with the hop-by-hop headers of its connection dropped and "close" asked for: each
// request and each answer of plain http has a connection of its own.
std::string closingHead(const std::string& firstLine, const std::string& head) {
    std::string out = firstLine + "\r\n";
    // Skips the old first line, which the caller's replaces. The head must contain at least one
    // CRLF, as readHead and relay make sure.
    size_t at = head.find("\r\n") + 2;
    while (at < head.size()) {
        const size_t end = head.find("\r\n", at);
        if (end == std::string::npos) break;
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        // Header names are compared in lower case because HTTP ignores their case; the line itself
        // is copied as it came.
        std::string name = line.substr(0, line.find(':'));
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
            name == "proxy-authorization")
            continue;
        out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

// Copies both ways until both sides are done (a tunnel), or, for a plain request, until the
// server's answer ends; a plain answer's head is rewritten on its way.
void relay(int client, int server, bool plainAnswer) {
    bool clientOpen = true;
    bool serverOpen = true;
    std::string answerHead;
    // A tunnel starts with the head counted as done, so its bytes pass through untouched from the
    // first one.
    bool headDone = !plainAnswer;
    char buffer[65536];
    // A plain request goes on after the client has finished sending, because its answer is still
    // to come.
    while (serverOpen && (clientOpen || plainAnswer)) {
        pollfd p[2] = {{client, short(clientOpen ? POLLIN : 0), 0}, {server, POLLIN, 0}};
        // No time limit: a quiet WebSocket or a slow answer may stay silent for long, and its
        // thread waits with it.
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        if (clientOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n > 0) {
                // In a plain exchange this carries whatever of the request body did not arrive
                // together with the head.
                if (!sendAll(server, buffer, size_t(n))) return;
            } else if (n == 0 || errno != EINTR) {
                // Clearing this takes the client out of the poll events, and shutting down the
                // write side passes the end of its data on to the server, which may still be
                // sending.
                clientOpen = false;
                ::shutdown(server, SHUT_WR);
                if (n < 0) return;
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(server, buffer, sizeof(buffer), 0);
            if (n > 0) {
                if (headDone) {
                    if (!sendAll(client, buffer, size_t(n))) return;
                } else {
                    // The answer's head can arrive in pieces, so nothing goes to the client until
                    // the blank line is seen or the size limit is passed. In the latter case the
                    // collected bytes go out unchanged.
                    answerHead.append(buffer, size_t(n));
                    const size_t end = answerHead.find("\r\n\r\n");
                    if (end != std::string::npos || answerHead.size() > kMaxHead) {
                        headDone = true;
                        std::string out = answerHead;
                        if (end != std::string::npos) {
                            const std::string head = answerHead.substr(0, end + 2);
                            // The first argument is the status line without its CRLF. Body bytes
                            // that came in with the head are sent right behind it, before any
                            // later read.
                            out = closingHead(head.substr(0, head.find("\r\n")), head) + answerHead.substr(end + 4);
                        }
                        if (!sendAll(client, out)) return;
                        answerHead.clear();
                    }
                }
            } else if (n == 0 || errno != EINTR) {
                serverOpen = false;
                // The server ended before its head was complete; the client gets what there was.
                if (!headDone) sendAll(client, answerHead);
                if (!plainAnswer) ::shutdown(client, SHUT_WR);
            }
        }
    }
    // A tunnel whose server is done waits for nothing more from the client.
}

// A port of -1 means that none was found; serve turns it away before reach is called.
struct Target {
    QString host;
    int port = -1;
};

// Why the last connection to a host and port failed, as the engine's own error code.
struct Failure {
    int code = 0;
    Clock::time_point until{};
};
// Keyed like allowances by targetKey, and guarded by allowanceMutex.
std::unordered_map<std::string, Failure>& failures() {
    static std::unordered_map<std::string, Failure> map;
    return map;
}

// Each new failure first clears out the expired ones, so the map holds no more than the last
// minute's hosts. A later failure of the same target replaces the earlier one.
void noteFailure(const std::string& key, int code) {
    std::lock_guard<std::mutex> lock(allowanceMutex());
    auto& map = failures();
    const auto now = Clock::now();
    for (auto it = map.begin(); it != map.end();) it = now > it->second.until ? map.erase(it) : std::next(it);
    map[key] = Failure{code, now + kAllowanceLifetime};
}

int engineErrorFor(int error) {
    switch (error) {
    case ECONNREFUSED: return -102;  // connection refused
    case ETIMEDOUT: return -118;     // connection timed out
    case ENETUNREACH:
    case EHOSTUNREACH: return -109;  // address unreachable
    default: return -104;            // connection failed
    }
}

// Decides a target and connects to it, -1 when it may not be reached. Logged.
int reach(const Target& target) {
    // Must match the key that allowRequest made from the page's URL, default port included.
    const std::string key = targetKey(target.host, target.port);
    const QString shown = QString::fromStdString(key);
    const auto now = Clock::now();
    bool allowed = false;
    bool privateAllowed = false;
    std::optional<HostReach> judged;
    {
        // The entries are copied out under the lock and it is released before the lookup and the
        // connect. Either can block for seconds, and allowRequest would wait behind it.
        std::lock_guard<std::mutex> lock(allowanceMutex());
        const auto it = allowances().find(key);
        if (it != allowances().end()) {
            allowed = now <= it->second.until;
            privateAllowed = now <= it->second.privateUntil;
            if (now <= it->second.judgedUntil) {
                judged.emplace();
                judged->addresses = it->second.judged;
                judged->nonPublic = it->second.judgedNonPublic;
                judged->found = true;
            }
        }
        // Comes after the allowance so that a pin overrides an earlier judgment of the name. It
        // also permits private addresses, but leaves `allowed` as it was.
        const auto pin = pins().find(hostKey(target.host));
        if (pin != pins().end() && now <= pin->second.until) {
            // Judged, and agreed to where it leads here, before the page was asked for.
            judged.emplace();
            judged->addresses = pin->second.addresses;
            judged->found = true;
            privateAllowed = true;
        }
    }
    if (!allowed) {
        DDLogWarn(QStringLiteral("[EngineProxy] Refused a connection to %1: no page's request was let go there")
                      .arg(shown.left(300)));
        // Neither this refusal nor the one for private addresses notes a failure; only a name
        // without addresses or a failed connect does.
        return -1;
    }
    QString host = target.host;
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    const QHostAddress literal(host);
    QList<QHostAddress> addresses;
    if (!literal.isNull()) {
        addresses << literal;  // the request filter judged the address itself
    } else {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(host);
        url.setPort(target.port);
        if (!judged) {
            judged = whereHostLeads(url);
            // Later connections within the minute reuse this judgment, so a name that starts to
            // resolve elsewhere does not lead them to a new address. The time counts from the
            // start of this call, not from the end of the lookup.
            std::lock_guard<std::mutex> lock(allowanceMutex());
            Allowance& a = allowances()[key];
            a.judged = judged->addresses;
            a.judgedNonPublic = judged->nonPublic;
            a.judgedUntil = now + kAllowanceLifetime;
        }
        const HostReach& where = *judged;
        if (where.nonPublic && !privateAllowed) {
            DDLogWarn(QStringLiteral("[EngineProxy] Refused a connection to %1: a page from a public address "
                                     "asked for a name that leads to %2")
                          .arg(shown.left(300), where.address));
            return -1;
        }
        addresses = where.addresses;
    }
    if (addresses.isEmpty()) {
        DDLogWarn(QStringLiteral("[EngineProxy] %1 leads nowhere").arg(shown.left(300)));
        noteFailure(key, -105);  // name not resolved
        return -1;
    }
    int error = 0;
    const int fd = connectTo(addresses, target.port, &error);
    if (fd < 0) {
        noteFailure(key, engineErrorFor(error));
    } else {
        std::lock_guard<std::mutex> lock(allowanceMutex());
        // A working connection clears the old failure, so that failureFor does not go on reporting
        // it for the rest of its minute.
        failures().erase(key);
    }
    return fd;
}

// Owns both sockets: relay closes neither, and each way out of here closes those that are open.
void serve(int client) {
    std::string head;
    std::string rest;
    if (!readHead(client, &head, &rest)) {
        ::close(client);
        return;
    }
    const std::string firstLine = head.substr(0, head.find("\r\n"));
    const size_t space1 = firstLine.find(' ');
    const size_t space2 = space1 == std::string::npos ? std::string::npos : firstLine.find(' ', space1 + 1);
    if (space2 == std::string::npos) {
        answer(client, "400 Bad Request");
        ::close(client);
        return;
    }
    const std::string method = firstLine.substr(0, space1);
    const std::string target = firstLine.substr(space1 + 1, space2 - space1 - 1);
    const std::string version = firstLine.substr(space2 + 1);
    Target t;
    std::string originForm;
    if (method == "CONNECT") {
        // A CONNECT target is a bare "host:port"; the made-up scheme lets QUrl split it, IPv6
        // brackets included. That scheme has no default port, so a target without one ends in 400.
        const QUrl authority(QStringLiteral("tunnel://") + QString::fromStdString(target));
        t.host = authority.host();
        t.port = authority.port(-1);
    } else {
        const QUrl url(QString::fromStdString(target));
        // Plain requests must name the full http URL. Anything else leaves the host empty and is
        // answered with 400 below.
        if (url.scheme().toLower() == u"http") {
            t.host = url.host();
            t.port = defaultPortOf(url);
            const size_t authorityAt = target.find("://") + 3;
            const size_t pathAt = target.find('/', authorityAt);
            originForm = pathAt == std::string::npos ? "/" : target.substr(pathAt);
            const size_t fragment = originForm.find('#');
            if (fragment != std::string::npos) originForm.resize(fragment);
        }
    }
    if (t.host.isEmpty() || t.port <= 0 || t.port > 65535) {
        answer(client, "400 Bad Request");
        ::close(client);
        return;
    }
    const int server = reach(t);
    if (server < 0) {
        answer(client, "502 Bad Gateway");
        ::close(client);
        return;
    }
    bool ok;
    if (method == "CONNECT") {
        // The client must see the 200 before any byte from the server. `rest` is what it sent
        // right after its head, and it must reach the server before relay forwards anything newer.
        ok = sendAll(client, "HTTP/1.1 200 Connection Established\r\n\r\n") && sendAll(server, rest);
    } else {
        ok = sendAll(server, closingHead(method + ' ' + originForm + ' ' + version, head)) && sendAll(server, rest);
    }
    if (ok) relay(client, server, method != "CONNECT");
    ::close(server);
    ::close(client);
}

void acceptLoop(int listener) {
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
                errno == ENOMEM) {
                // When descriptors or memory run out, the waiting connection stays in the queue
                // and accept would fail again at once. The pause gives other connections time to
                // end instead of spinning.
                if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            DDLogError(QStringLiteral("[EngineProxy] Stopped accepting: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // Each client gets its own thread, so a slow lookup or a long tunnel holds up no other
        // connection.
        std::thread(serve, client).detach();
    }
}

}  // namespace

quint16 start() {
    // The static's initialiser runs once, even when several threads call together. A failure is
    // kept too: after a 0, later calls return 0 without trying again.
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return quint16(0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free one; getsockname below reads back which.
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 256) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            DDLogError(QStringLiteral("[EngineProxy] Could not listen on 127.0.0.1: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
            ::close(fd);
            return quint16(0);
        }
        std::thread(acceptLoop, fd).detach();
        return quint16(ntohs(address.sin_port));
    }();
    return port;
}

QByteArray flagsFor(quint16 port) {
    // "<-loopback>" takes loopback off the engine's implicit bypass list: this machine's
    // servers are reached through the proxy too.
    return "--proxy-server=http://127.0.0.1:" + QByteArray::number(port) + " --proxy-bypass-list=<-loopback>";
}

// Replaces an earlier pin of the host as a whole and starts a new minute. Without a host or
// addresses it does nothing, so an empty list does not clear a pin.
void pinHost(const QString& host, const QList<QHostAddress>& addresses) {
    if (host.isEmpty() || addresses.isEmpty()) return;
    std::lock_guard<std::mutex> lock(allowanceMutex());
    auto& map = pins();
    const auto now = Clock::now();
    for (auto it = map.begin(); it != map.end();) it = now > it->second.until ? map.erase(it) : std::next(it);
    map[hostKey(host)] = Pin{addresses, now + kAllowanceLifetime};
}

void allowRequest(const QUrl& url, bool fromPublicPage) {
    const int port = defaultPortOf(url);
    if (port <= 0 || url.host().isEmpty()) return;
    const std::string key = targetKey(url.host(), port);
    const auto until = Clock::now() + kAllowanceLifetime;
    std::lock_guard<std::mutex> lock(allowanceMutex());
    auto& map = allowances();
    // Sweeps only once the map has grown large, and drops an entry only when both its grant and
    // its judgment are over, so that a name still in use keeps its addresses.
    if (map.size() > 4096) {
        const auto now = Clock::now();
        for (auto it = map.begin(); it != map.end();)
            it = now > it->second.until && now > it->second.judgedUntil ? map.erase(it) : std::next(it);
    }
    Allowance& a = map[key];
    a.until = until;
    // A request from a public page extends only the general grant. If a page of ours asks at 0 s
    // and a public one at 30 s, the general grant runs to 90 s, the private one to 60 s.
    if (!fromPublicPage) a.privateUntil = until;
}

int failureFor(const QUrl& url) {
    const int port = defaultPortOf(url);
    if (port <= 0) return 0;
    std::lock_guard<std::mutex> lock(allowanceMutex());
    const auto it = failures().find(targetKey(url.host(), port));
    // The time is checked again here because expired failures stay in the map until the next one
    // is noted.
    return it != failures().end() && Clock::now() <= it->second.until ? it->second.code : 0;
}

bool fromPublicPage(const QWebEngineUrlRequestInfo& info) {
    // A fixed loopback address stands in for any private target, so the answer depends only on who
    // is asking.
    const QUrl privateAddress(QStringLiteral("http://127.0.0.1/"));
    if (leadsFromPublicIntoPrivateNetwork(info.initiator(), privateAddress)) return true;
    const bool navigation = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    // The page at the top counts as well as the initiator, so a request from inside a public page
    // is public even if its direct initiator is not. A navigation without an initiator skips this
    // check.
    return !(navigation && info.initiator().isEmpty()) &&
           leadsFromPublicIntoPrivateNetwork(info.firstPartyUrl(), privateAddress);
}

void PassingInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // The interceptor runs before the engine sends the request, so the grant is in place when the
    // connection arrives.
    allowRequest(info.requestUrl(), fromPublicPage(info));
}

}  // namespace platform::engineproxy
