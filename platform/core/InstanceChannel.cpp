/*
 * Passes a request from a later launch to the process that already listens: the sender uses plain
 * POSIX calls with deadlines, the receiver Qt's event loop. The sender connects, checks the peer's
 * user, writes a length-prefixed JSON body and waits for a code and a reason. The server gathers
 * bytes per connection until the stated length is there, decodes them and gives the handler a
 * callback that writes the reply and drops the connection. The framing is written or read in
 * encodeRequest, forwardRequestToRunningInstance, readFrom and refuse, so these must change
 * together.
 */
#include "platform/core/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace platform::instance {
namespace {

// A request that still waits for its answer counts too: its entry stays in m_connections until the
// reply drops it.
constexpr int kMaxOpenConnections = 64;

// A folder we may put the socket in: a real folder (not a link) of our own user that nobody
// else can enter. Created with mode 0700 when missing.
bool isPrivateFolder(const QByteArray& path, bool create) {
    struct stat st {};
    // lstat looks at the link itself, so a link to a private folder fails the S_ISDIR test below
    // instead of being followed.
    if (lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT || !create) return false;
        // EEXIST means that another process made the folder in between; the second lstat puts that
        // folder through the same checks as one found at the start.
        if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (lstat(path.constData(), &st) != 0) return false;
    }
    // The mask 077 covers group and others: 0700 gives 0 and passes, 0750 gives 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// The strict comparison leaves one byte for the terminating zero: where sun_path has 108 bytes, as
// on Linux, a path of 107 bytes fits and one of 108 does not.
bool fitsSocketAddress(const QString& folder) {
    return socketPathIn(folder).toLocal8Bit().size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

// Sends the whole buffer or returns false, and part of it may have gone out by then. The deadline
// works only on a non-blocking descriptor, since a blocking send would wait inside the call.
bool writeAll(int fd, const char* data, size_t size, std::chrono::steady_clock::time_point end) {
    while (size > 0) {
        // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, whose default action
        // ends the process; with it, send fails with EPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, int(left.count()));
            continue;
        }
        return false;
    }
    return true;
}

// Reads exactly `size` bytes before `end`; false on time-out, error or end of stream.
bool readExactly(int fd, char* data, size_t size, std::chrono::steady_clock::time_point end) {
    while (size > 0) {
        // The time left is worked out anew on each round, so a peer sending single bytes cannot
        // stretch the total. Less than a millisecond is cut to 0 and counts as over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return false;
        }
    }
    return true;
}

// The bytes go through unsigned char because a signed char 0x80 would widen to 0xffffff80 and
// spoil the upper bytes. 00 00 01 2c reads as 300.
quint32 readBigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

void appendBigEndian32(QByteArray& out, quint32 v) {
    out.append(char((v >> 24) & 0xff));
    out.append(char((v >> 16) & 0xff));
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}

// Returns a connected descriptor that the caller must close, or -1. On failure noInstance is false
// only when no socket could be created; an unusable path or a failed connect leaves it true, as if
// nobody listened.
int connectTo(const QString& socketPath, bool* noInstance) {
    *noInstance = true;
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(address.sun_path))) return -1;
    // The address was zeroed and the path is shorter than sun_path, so a terminating zero follows
    // the copied bytes.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *noInstance = false;
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    *noInstance = false;
    return fd;
}

// The kernel names the peer's user here, not the peer itself. The client asks before it sends its
// request and the server before it reads one; a failed query counts as another user.
bool peerIsOurUser(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    return cred.uid == getuid();
}

}  // namespace

QString instanceFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset, empty or relative value goes straight to the fallback, without the warning below.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString folder = QDir::cleanPath(runtime) + "/vantry";
        // The runtime folder must already exist and be private; only the subfolder is created. The
        // order matters, as nothing is created under a parent that failed its check.
        if (isPrivateFolder(QDir::cleanPath(runtime).toLocal8Bit(), false) &&
            isPrivateFolder(folder.toLocal8Bit(), true) && fitsSocketAddress(folder))
            return folder;
        DDLogWarn(QStringLiteral("%1 is not a private folder of this user; the instance socket "
                                 "goes to the private temporary folder")
                      .arg(folder));
    }
    const QString fallback = privateTempFolder();
    if (isPrivateFolder(fallback.toLocal8Bit(), true) && fitsSocketAddress(fallback))
        return fallback;
    DDLogError(QStringLiteral("No private folder for the instance socket (tried %1)").arg(fallback));
    return QString();
}

QString socketPathIn(const QString& folder) {
    return folder + "/instance";
}

QString lockPathIn(const QString& folder) {
    return folder + "/instance.lock";
}

QByteArray encodeRequest(const QStringList& arguments, const QString& text) {
    QJsonObject object;
    object.insert("version", kProtocolVersion);
    object.insert("arguments", QJsonArray::fromStringList(arguments));
    // A null text leaves the member out, while an empty one that is not null is sent as "" and
    // sets hasText at the receiver.
    if (!text.isNull()) object.insert("text", text);
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray out;
    out.reserve(body.size() + 4);
    // The prefix counts the body alone. With no arguments and no text the body is
    // {"arguments":[],"version":1}, 28 bytes, so the prefix is 00 00 00 1c.
    appendBigEndian32(out, quint32(body.size()));
    out.append(body);
    return out;
}

// Each failed check returns with ok still false and error set. Arguments read before the failure
// may already be in the result, so callers must look at ok first.
DecodedRequest decodeRequestBody(const QByteArray& body) {
    DecodedRequest result;
    if (body.size() > kMaxRequestBytes) {
        result.error = QStringLiteral("the request is larger than 16 MiB");
        return result;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        result.error = QStringLiteral("the request is not a JSON object");
        return result;
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value("version");
    // 1 and 1.0 both match, while a missing version or the string "1" fails isDouble.
    if (!version.isDouble() || version.toDouble() != kProtocolVersion) {
        result.error = QStringLiteral("the request has an unknown version");
        return result;
    }
    const QJsonValue arguments = object.value("arguments");
    if (!arguments.isArray()) {
        result.error = QStringLiteral("the request has no argument list");
        return result;
    }
    for (const QJsonValue& value : arguments.toArray()) {
        if (!value.isString()) {
            result.error = QStringLiteral("an argument of the request is not text");
            return result;
        }
        result.arguments << value.toString();
    }
    // contains tells an absent text from an empty one; a member that is present but null is
    // refused.
    if (object.contains("text")) {
        const QJsonValue text = object.value("text");
        if (!text.isString()) {
            result.error = QStringLiteral("the text of the request is not text");
            return result;
        }
        result.text = text.toString();
        result.hasText = true;
    }
    result.ok = true;
    return result;
}

// The server sees such a probe as a connection that ends without a request, and its disconnected
// handler drops it.
bool isInstanceListening(const QString& socketPath) {
    bool noInstance = true;
    const int fd = connectTo(socketPath, &noInstance);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

ForwardResult forwardToRunningInstance(const QString& socketPath, const QStringList& arguments,
                                       int replyTimeoutMs) {
    return forwardRequestToRunningInstance(socketPath, arguments, QString(), replyTimeoutMs);
}

ForwardResult forwardRequestToRunningInstance(const QString& socketPath,
                                              const QStringList& arguments, const QString& text,
                                              int replyTimeoutMs) {
    ForwardResult result;
    bool noInstance = true;
    const int fd = connectTo(socketPath, &noInstance);
    if (fd < 0) {
        result.status = noInstance ? ForwardStatus::NoInstance : ForwardStatus::Refused;
        return result;
    }
    // Closes the descriptor on each return from here on.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Our paths go only to a Vantry of our own user.
    if (!peerIsOurUser(fd)) {
        result.status = ForwardStatus::Refused;
        result.reason = QStringLiteral("the instance socket belongs to another user");
        return result;
    }
    const QByteArray request = encodeRequest(arguments, text);
    // The prefix is taken off because the limit is on the body, as in readFrom: a body of exactly
    // 16777216 bytes still goes.
    if (request.size() - 4 > kMaxRequestBytes) {
        result.status = ForwardStatus::Refused;
        result.reason = QStringLiteral("too many arguments (the request would exceed 16 MiB)");
        return result;
    }
    // In non-blocking mode a full socket buffer makes send return EAGAIN, which is what lets
    // writeAll keep its deadline.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Sending the request and waiting for the code share this one deadline.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs);
    if (!writeAll(fd, request.constData(), size_t(request.size()), end)) {
        result.status = ForwardStatus::Refused;
        result.reason = QStringLiteral("the request could not be sent");
        return result;
    }
    char code = 0;
    // A peer that closes without answering ends here too, not just a slow one; the request may
    // have been carried out all the same.
    if (!readExactly(fd, &code, 1, end)) {
        result.status = ForwardStatus::NoReply;
        return result;
    }
    result.status = ForwardStatus::Replied;
    result.reply = quint8(code) == 0   ? Reply::Success
                   : quint8(code) == 1 ? Reply::Cancel
                                       : Reply::Failure;
    // The reason follows the code at once; a missing one is no reason.
    const auto reasonEnd = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char lengthBytes[4];
    if (readExactly(fd, lengthBytes, 4, reasonEnd)) {
        const quint32 length = readBigEndian32(lengthBytes);
        // The length is checked before the buffer is allocated. A reason that is too long or cut
        // short is left out, and the status stays Replied.
        if (length > 0 && length <= quint32(kMaxReasonBytes)) {
            QByteArray reason(qsizetype(length), '\0');
            if (readExactly(fd, reason.data(), length, reasonEnd))
                result.reason = QString::fromUtf8(reason);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

struct InstanceServer::Connection {
    // Holds the prefix and whatever follows it at first, then, once haveLength is set, the body
    // alone.
    QByteArray buffer;
    quint32 expected = 0;
    bool haveLength = false;
    // Set before the handler runs; from then on further bytes are thrown away and a disconnect no
    // longer drops the entry.
    bool delivered = false;
    bool answered = false;
    QTimer* timer = nullptr;
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {}

InstanceServer::~InstanceServer() {
    close();
}

bool InstanceServer::listen(const QString& socketPath, QString* error) {
    close();
    m_server = new QLocalServer(this);
    // The option takes effect in listen(), so it has to be set before that call.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the instance lock: a socket file already there belongs to no one.
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        if (error) *error = m_server->errorString();
        DDLogError(QStringLiteral("Cannot listen at %1: %2").arg(socketPath,
                                                                 m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
    return true;
}

void InstanceServer::close() {
    // keys() makes a copy, since drop removes entries from the hash during the loop. The sockets
    // go before the server because they are its children: deleting it first would leave dangling
    // keys.
    const auto sockets = m_connections.keys();
    for (QLocalSocket* socket : sockets) drop(socket);
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool InstanceServer::isListening() const {
    return m_server && m_server->isListening();
}

QString InstanceServer::socketPath() const {
    return m_server ? m_server->fullServerName() : QString();
}

// This setter and setRequestHandler clear each other's handler, so at most one is set and the last
// call wins.
void InstanceServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
    m_requestHandler = nullptr;
}

void InstanceServer::setRequestHandler(RequestHandler handler) {
    m_requestHandler = std::move(handler);
    m_handler = nullptr;
}

// Applies to connections accepted afterwards; timers already running keep their time.
void InstanceServer::setConnectionTimeoutMs(int ms) {
    m_timeoutMs = ms;
}

int InstanceServer::openConnectionCount() const {
    return int(m_connections.size());
}

void InstanceServer::accept() {
    // One signal may stand for several waiting connections. m_server is tested on each round
    // because a handler or a slot of requestRefused, called from within this loop, may close the
    // server.
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket) break;
        if (!peerIsOurUser(int(socket->socketDescriptor()))) {
            refuse(socket, QStringLiteral("a process of another user connected"), false);
            continue;
        }
        if (m_connections.size() >= kMaxOpenConnections) {
            refuse(socket, QStringLiteral("too many requests at once"), true);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->timer = new QTimer(socket);
        connection->timer->setSingleShot(true);
        connect(connection->timer, &QTimer::timeout, this, [this, socket] {
            refuse(socket, QStringLiteral("the request did not arrive within 5 s"), true);
        });
        connection->timer->start(m_timeoutMs);
        m_connections.insert(socket, connection);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            auto it = m_connections.find(socket);
            // A request that is complete still gets handled; the reply goes nowhere.
            if (it != m_connections.end() && !it.value()->delivered) drop(socket);
        });
        // Bytes that came before readyRead was connected might raise no further signal, so they
        // are fetched here.
        readFrom(socket);
    }
}

void InstanceServer::readFrom(QLocalSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    // This copy keeps the record alive when refuse or a reply removes the entry from the hash
    // during this call.
    std::shared_ptr<Connection> connection = it.value();
    if (connection->delivered) {
        socket->readAll();  // one request per connection; the rest is ignored
        return;
    }
    connection->buffer.append(socket->readAll());
    if (!connection->haveLength) {
        if (connection->buffer.size() < 4) return;
        connection->expected = readBigEndian32(connection->buffer.constData());
        connection->haveLength = true;
        connection->buffer.remove(0, 4);
        // Tested before the reserve below, as the prefix could claim almost 4 GiB.
        if (qint64(connection->expected) > kMaxRequestBytes) {
            refuse(socket, QStringLiteral("the request is larger than 16 MiB"), true);
            return;
        }
        connection->buffer.reserve(qsizetype(connection->expected));
    }
    // With 28 bytes expected, 20 wait for more and 29 are refused. An expected length of 0 passes
    // both tests and fails in decodeRequestBody, an empty body being no JSON object.
    if (connection->buffer.size() < qsizetype(connection->expected)) return;
    if (connection->buffer.size() > qsizetype(connection->expected)) {
        refuse(socket, QStringLiteral("the request is longer than it says"), true);
        return;
    }
    // The time limit covers the arrival of the request alone; the handler may answer much later.
    connection->timer->stop();
    const DecodedRequest request = decodeRequestBody(connection->buffer);
    connection->buffer.clear();
    if (!request.ok) {
        refuse(socket, request.error, true);
        return;
    }
    connection->delivered = true;
    QPointer<QLocalSocket> guard(socket);
    QPointer<InstanceServer> self(this);
    // The handler may keep the callback longer than the connection or the server lives. Being
    // weak, this pointer yields nothing once drop has removed the entry.
    std::weak_ptr<Connection> weak = connection;
    Respond respond = [self, guard, weak](Reply reply, const QString& reason) {
        auto c = weak.lock();
        // The answered flag stops a second call made while readFrom still holds its copy, when
        // lock() would still succeed.
        if (!c || c->answered) return;
        c->answered = true;
        if (!guard || !self) return;
        QByteArray out;
        out.append(char(quint8(reply)));
        QByteArray text = reason.toUtf8();
        // The client leaves out a reason longer than this limit.
        if (text.size() > kMaxReasonBytes) text.truncate(kMaxReasonBytes);
        appendBigEndian32(out, quint32(text.size()));
        out.append(text);
        QLocalSocket* s = guard.data();
        if (s->state() == QLocalSocket::ConnectedState) {
            s->write(out);
            s->flush();
        }
        self->drop(s);
    };
    if (m_requestHandler) {
        m_requestHandler(request, respond);
        return;
    }
    if (!m_handler) {
        respond(Reply::Failure, QStringLiteral("Vantry is not ready to open documents"));
        return;
    }
    m_handler(request.arguments, respond);
}

// With reply false the peer is told nothing, as for a process of another user. The socket need not
// be in m_connections: accept refuses some before it enters them.
void InstanceServer::refuse(QLocalSocket* socket, const QString& reason, bool reply) {
    DDLogWarn(QStringLiteral("[Instance] refused a request: %1").arg(reason));
    if (reply && socket->state() == QLocalSocket::ConnectedState) {
        QByteArray out;
        out.append(char(quint8(Reply::Failure)));
        const QByteArray text = reason.toUtf8();
        appendBigEndian32(out, quint32(text.size()));
        out.append(text);
        socket->write(out);
        socket->flush();
    }
    drop(socket);
    // Emitted last, when the connection is out of the hash, so a slot sees the current count.
    Q_EMIT requestRefused(reason);
}

void InstanceServer::drop(QLocalSocket* socket) {
    m_connections.remove(socket);
    // The signals are cut before the disconnect, or the disconnected handler could call drop again
    // from inside this call.
    socket->disconnect(this);
    if (socket->state() == QLocalSocket::ConnectedState) socket->disconnectFromServer();
    // Deletion waits for the event loop because drop may run inside a signal of this socket or of
    // its timer.
    socket->deleteLater();
}

}  // namespace platform::instance
