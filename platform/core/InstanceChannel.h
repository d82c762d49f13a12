#pragma once
// One running instance per user: the first Vantry listens on a local socket and every later
// `vantry ARGS` hands its arguments over and exits.
//
// Where: "$XDG_RUNTIME_DIR/vantry/instance" when that folder is ours and private (mode 0700, a
// real folder, not a link), else "instance" in the private temporary folder. A lock file
// beside the socket ("instance.lock") keeps two first launches from both listening.
//
// Wire format, one request per connection:
//   request  4-byte big-endian length, then that many bytes of UTF-8 JSON
//            {"version":1,"arguments":["/abs/path", "file:///...", "x-vantry://..."]}
//            and, for a text the sender hands over (the share program's), a "text" member
//            (at most 16 MiB in all)
//   reply    1 byte (0 success, 1 cancel, 2 failure), then a 4-byte big-endian length and a
//            UTF-8 reason (empty for success; at most 64 KiB)
// The server serves only peers of its own user (SO_PEERCRED) and gives each connection 5 s to
// deliver its request; it never blocks the main thread. A request is still outside input: the
// program that sent it may be a browser handing over any web page's link.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform::instance {

inline constexpr qint64 kMaxRequestBytes = qint64(16) * 1024 * 1024;
inline constexpr qint64 kMaxReasonBytes = 64 * 1024;
inline constexpr int kReplyTimeoutMs = 10000;
inline constexpr int kConnectionTimeoutMs = 5000;
inline constexpr int kProtocolVersion = 1;

enum class Reply : quint8 { Success = 0, Cancel = 1, Failure = 2 };

// The folder of the socket and its lock, created when missing; "" when no private folder can
// be had.
QString instanceFolder();
QString socketPathIn(const QString& folder);  // folder + "/instance"
QString lockPathIn(const QString& folder);    // folder + "/instance.lock"

// A request as it goes over the wire (length prefix included).
QByteArray encodeRequest(const QStringList& arguments, const QString& text = QString());
struct DecodedRequest {
    bool ok = false;
    QStringList arguments;
    QString text;          // the "text" member ("" when absent)
    bool hasText = false;  // the request had one
    QString error;         // why it was refused
};
// Decodes the JSON body (without the length prefix).
DecodedRequest decodeRequestBody(const QByteArray& body);

// The client side, for a process without an application object or event loop (plain POSIX
// calls; it never raises SIGPIPE).
enum class ForwardStatus {
    NoInstance,  // nobody listens (no socket, or a stale one)
    Replied,     // reply and reason are set
    NoReply,     // connected and sent, but no reply came in time
    Refused      // the socket belongs to another user, or the request could not be sent
};
struct ForwardResult {
    ForwardStatus status = ForwardStatus::NoInstance;
    Reply reply = Reply::Failure;
    QString reason;
};
ForwardResult forwardToRunningInstance(const QString& socketPath, const QStringList& arguments,
                                       int replyTimeoutMs = kReplyTimeoutMs);
// The same with a text handed over beside the arguments (the request's "text" member).
ForwardResult forwardRequestToRunningInstance(const QString& socketPath,
                                              const QStringList& arguments, const QString& text,
                                              int replyTimeoutMs = kReplyTimeoutMs);
// Whether something answers on the socket (connects; sends nothing).
bool isInstanceListening(const QString& socketPath);

// The server side, on the main thread's event loop.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    // Answers a request once; later calls, and calls after the peer left, do nothing.
    using Respond = std::function<void(Reply reply, const QString& reason)>;
    using Handler = std::function<void(const QStringList& arguments, Respond respond)>;
    // Sees the whole request, its text included.
    using RequestHandler = std::function<void(const DecodedRequest& request, Respond respond)>;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens at the path, replacing a socket file left there (the caller holds the lock, so
    // it is stale). False with a reason when it cannot.
    bool listen(const QString& socketPath, QString* error = nullptr);
    void close();
    bool isListening() const;
    QString socketPath() const;

    // Without a handler every request is answered with failure.
    void setHandler(Handler handler);
    // Replaces the handler with one that sees the request's text too.
    void setRequestHandler(RequestHandler handler);
    void setConnectionTimeoutMs(int ms);
    int openConnectionCount() const;

  Q_SIGNALS:
    // A connection was refused (wrong user, too large, garbled, too slow); the reason is
    // logged too.
    void requestRefused(const QString& reason);

  private:
    struct Connection;
    void accept();
    void readFrom(QLocalSocket* socket);
    void refuse(QLocalSocket* socket, const QString& reason, bool reply);
    void drop(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    Handler m_handler;
    RequestHandler m_requestHandler;
    int m_timeoutMs = kConnectionTimeoutMs;
    QHash<QLocalSocket*, std::shared_ptr<Connection>> m_connections;
};

}  // namespace platform::instance
