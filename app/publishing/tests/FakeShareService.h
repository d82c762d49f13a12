#pragma once
// A fake publishing service for one test: an HTTP/1.1 server on 127.0.0.1 (plain, or TLS with a
// certificate the test made) that records every request and answers from a script.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslServer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace fakeshare {

struct Request {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    QByteArray query() const { return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1); }
};

struct Response {
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    Response(int s = 200, QByteArray b = {}, Headers h = {}, bool st = false)
        : status(s), body(std::move(b)), headers(std::move(h)), stall(st) {}
    // The whole body announced, only its first `bytes` sent, then the connection closed.
    static Response cutShort(int status, QByteArray body, qsizetype bytes) {
        Response r(status, std::move(body));
        r.cutAfter = bytes;
        return r;
    }
    // The body sent in `pieces` parts, `intervalMs` apart: a slow answer that keeps coming.
    static Response trickled(int status, QByteArray body, int pieces, int intervalMs) {
        Response r(status, std::move(body));
        r.pieces = pieces;
        r.intervalMs = intervalMs;
        return r;
    }
    int status;
    QByteArray body;
    Headers headers;
    bool stall;  // never answer
    qsizetype cutAfter = -1;
    int pieces = 1;
    int intervalMs = 0;
};

class Service : public QObject {
  public:
    using Handler = std::function<Response(const Request&)>;

    // Plain HTTP, or TLS when a key and certificate (PEM) are given.
    explicit Service(Handler handler, const QByteArray& keyPEM = {}, const QByteArray& certificatePEM = {});
    quint16 port() const { return m_server->serverPort(); }
    QString baseURL(const QString& scheme = QStringLiteral("http")) const {
        return QStringLiteral("%1://127.0.0.1:%2/api/v1").arg(scheme).arg(port());
    }
    const QList<Request>& requests() const { return m_requests; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    int tlsFailures() const { return m_tlsFailures; }

  private:
    void onConnection(QTcpSocket* socket);
    void drain(QTcpSocket* socket);

    Handler m_handler;
    QTcpServer* m_server = nullptr;
    QList<Request> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    int m_tlsFailures = 0;
};

// A self-signed certificate for 127.0.0.1 made by openssl in `folder`: {key, certificate}.
QPair<QByteArray, QByteArray> makeCertificate(const QString& folder);

}  // namespace fakeshare
