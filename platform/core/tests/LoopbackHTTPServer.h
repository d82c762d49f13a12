/*
 * Answers HTTP requests from a table of routes that the test fills while the server runs. The
 * constructor moves a context object to the server's thread and creates the listening socket
 * there; sockets and timers then live and run on that thread. A request passes from accept(),
 * which reads its head, counts it and copies its route, to answer(), which writes the reply. The
 * route table and the request records are shared between the threads under one mutex.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, on a thread of its own (a blocking fetch on
// the test's thread must still get answers). Each path has a behaviour: a fixed answer, a body
// that trickles, a body without end, or silence. Nothing leaves the machine.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

namespace testsupport {

class LoopbackHTTPServer {
  public:
    struct Route {
        enum class Kind { Fixed, Trickle, Endless, Silent } kind = Kind::Fixed;
        QByteArray head;        // status line and headers, without the blank line
        QByteArray body;        // Fixed: the body; Trickle and Endless: one chunk
        int intervalMs = 100;   // Trickle and Endless: time between chunks
    };

    LoopbackHTTPServer() {
        // The move comes first so that the queued call below runs on the server's thread, where
        // the QTcpServer must be created to get its events.
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QSemaphore ready;
        QMetaObject::invokeMethod(&m_context, [this, &ready] {
            m_server = new QTcpServer(&m_context);
            // Port 0 lets the system pick a free port, which is read back for url().
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, &m_context, [this] { accept(); });
            ready.release();
        }, Qt::QueuedConnection);
        // Waiting here means m_port is set before the constructor returns, and keeps the captured
        // local semaphore alive until the lambda has released it.
        ready.acquire();
    }
    ~LoopbackHTTPServer() {
        QSemaphore done;
        // Sockets and timers have to be deleted on the thread they belong to, while its event loop
        // still runs; hence this step precedes quit().
        QMetaObject::invokeMethod(&m_context, [this, &done] {
            for (QObject* child : m_context.children()) delete child;
            done.release();
        }, Qt::QueuedConnection);
        done.acquire();
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // Takes the path without its query; requests for paths that have no route are counted too, and
    // a path never requested gives 0.
    int requestCount(const QByteArray& path) const {
        QMutexLocker lock(&m_mutex);
        return m_counts.value(path);
    }
    // Replaces an earlier route for the same path. The key must carry no query, since lookups use
    // the path with "?" and what follows cut off.
    void route(const QByteArray& path, Route r) {
        QMutexLocker lock(&m_mutex);
        m_routes.insert(path, std::move(r));
    }
    void page(const QByteArray& path, int status, const QByteArray& contentType, const QByteArray& body) {
        Route r;
        r.head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close";
        r.body = body;
        route(path, r);
    }
    void redirect(const QByteArray& path, const QByteArray& location) {
        Route r;
        r.head = "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close";
        route(path, r);
    }
    // No Content-Length is sent, so the client sees the end of the body only when the connection
    // closes; the server keeps sending chunks in both modes until then.
    void trickle(const QByteArray& path, const QByteArray& chunk, int intervalMs, bool endless) {
        Route r;
        r.kind = endless ? Route::Kind::Endless : Route::Kind::Trickle;
        r.head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close";
        r.body = chunk;
        r.intervalMs = intervalMs;
        route(path, r);
    }

  private:
    void accept() {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(&m_context);
            auto* buffer = new QByteArray;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // A request head may arrive in pieces, so nothing happens until its blank line is
                // in. The property limits each connection to one answer, even if more bytes
                // follow.
                if (end < 0 || socket->property("answered").toBool()) return;
                socket->setProperty("answered", true);
                const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
                const QList<QByteArray> parts = line.split(' ');
                QByteArray path = parts.size() > 1 ? parts[1] : QByteArray("/");
                const qsizetype q = path.indexOf('?');
                // For "GET /a?x=1 HTTP/1.1", path is "/a?x=1" and bare is "/a"; the route and the
                // count go by bare, while lastTarget("/a") gives the full "/a?x=1".
                const QByteArray bare = q >= 0 ? path.left(q) : path;
                Route r;
                bool found = false;
                {
                    QMutexLocker lock(&m_mutex);
                    m_counts[bare] += 1;
                    m_lastTargets[bare] = path;
                    if (m_routes.contains(bare)) {
                        // The copy lets answer() work without the lock, and a later route() call
                        // does not alter a reply already under way.
                        r = m_routes.value(bare);
                        found = true;
                    }
                }
                if (!found) {
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
                answer(socket, r);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
        }
    }

    void answer(QTcpSocket* socket, const Route& r) {
        // The connection stays open with no bytes sent, so a client waits until it gives up.
        if (r.kind == Route::Kind::Silent) return;
        socket->write(r.head + "\r\n\r\n");
        if (r.kind == Route::Kind::Fixed) {
            socket->write(r.body);
            // Qt closes the socket only after the pending bytes are written, so the body is not
            // cut short.
            socket->disconnectFromHost();
            return;
        }
        // As a child of the socket the timer ends with it. The head goes out at once, the first
        // chunk one interval later.
        auto* timer = new QTimer(socket);
        QPointer<QTcpSocket> guard(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [guard, r] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState) return;
            // An endless body is written as fast as the client takes it.
            if (r.kind == Route::Kind::Endless && guard->bytesToWrite() > 4 * r.body.size()) return;
            guard->write(r.body);
        });
        timer->start(r.intervalMs);
    }

  public:
    QByteArray lastTarget(const QByteArray& path) const {
        QMutexLocker lock(&m_mutex);
        return m_lastTargets.value(path);
    }

  private:
    QThread m_thread;
    QObject m_context;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    // Guards the three hashes below, which the test's thread and the server's thread both use.
    mutable QMutex m_mutex;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_counts;
    QHash<QByteArray, QByteArray> m_lastTargets;
};

}  // namespace testsupport
