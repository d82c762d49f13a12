#pragma once
// Helpers for the navigation tests: a screenshot check and a tiny HTTP server on 127.0.0.1.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/ui/WebView.h"
#include "tests/support/TestSupport.h"

namespace navtest {

// Runs page script and waits for its result.
inline QVariant evaluate(platform::WebView* view, const QString& script) {
    QVariant result;
    bool done = false;
    view->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    testsupport::waitUntil([&] { return done; });
    return result;
}

// Lets the queued window activations of newly shown windows arrive, so that they do not count
// as "another window took the focus" after a panel opens.
inline void settle(QWidget* window = nullptr) {
    if (window) testsupport::waitUntil([window] { return window->isActiveWindow(); }, std::chrono::seconds(2));
    testsupport::spin(std::chrono::milliseconds(60));
}

// grab() to a PNG: not blank (more than one colour), and the accessible names are there.
inline void expectScreenshot(QWidget* window, const QStringList& accessibleNames) {
    ASSERT_NE(window, nullptr);
    const QPixmap shot = window->grab();
    const QString path = testsupport::scratchDir(QStringLiteral("shots")) + QStringLiteral("/window.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    bool varied = false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied) << "the window is blank";
    QStringList present;
    present << window->accessibleName();
    for (QWidget* child : window->findChildren<QWidget*>()) present << child->accessibleName();
    for (const QString& name : accessibleNames) EXPECT_TRUE(present.contains(name)) << name.toStdString();
}

// Answers GET requests from a table of paths. "endless" bodies never end (a chunk every few
// milliseconds until the client goes away).
class HttpServer : public QObject {
  public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool endless = false;
    };

    HttpServer() {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) serve(socket);
        });
    }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1/news").arg(m_server.serverPort()); }
    void set(const QString& path, Reply reply) { m_replies.insert(path, reply); }
    QStringList requests() const { return m_requests; }

  private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n")) return;
            const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
            buffer->clear();
            m_requests << path;
            const Reply r = m_replies.value(path, Reply{404, "<html><body>Not here</body></html>"});
            QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: text/html\r\n";
            if (r.endless) {
                socket->write(head + "Connection: close\r\n\r\n" + r.body);
                QPointer<QTcpSocket> s = socket;
                auto* timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [s] {
                    if (s && s->state() == QAbstractSocket::ConnectedState) s->write(QByteArray(512, 'x'));
                });
                timer->start(5);
                return;
            }
            socket->write(head + "Content-Length: " + QByteArray::number(r.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + r.body);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QHash<QString, Reply> m_replies;
    QStringList m_requests;
};

}  // namespace navtest
