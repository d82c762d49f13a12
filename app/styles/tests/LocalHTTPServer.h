#pragma once
// A tiny HTTP server on 127.0.0.1 for the web view tests: fixed routes (status, headers, body),
// 404 for everything else, and the list of paths asked for. Runs on the test's event loop.
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace stylestest {

class LocalHTTPServer : public QObject {
  public:
    struct Route {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
    };

    // On 127.0.0.1 by default; another loopback address (::1) and port where a test needs one.
    explicit LocalHTTPServer(const QHostAddress& at = QHostAddress::LocalHost, quint16 port = 0) {
        m_server.listen(at, port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // "http://<host>:<port><path>"; host "localhost" or "127.0.0.1" (two hosts to the page).
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path);
    }
    void route(const QString& path, Route r) { m_routes.insert(path, std::move(r)); }
    void page(const QString& path, const QByteArray& html) { route(path, {200, "text/html; charset=utf-8", html, {}}); }
    QStringList requested;

  private:
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_buffers.remove(socket);
        QString path = line.size() > 1 ? QString::fromUtf8(line[1]) : QString();
        path = path.section(u'?', 0, 0);
        requested << path;
        Route r = m_routes.value(path, Route{404, "text/plain", "not found", {}});
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Error") + "\r\n";
        out += "Content-Type: " + r.contentType + "\r\n";
        for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it) out += it.key() + ": " + it.value() + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
        out += r.body;
        socket->write(out);
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace stylestest
