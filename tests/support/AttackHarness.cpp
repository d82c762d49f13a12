#include "tests/support/AttackHarness.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace testsupport {

LoopbackListener::LoopbackListener(QObject* parent) : LoopbackListener(QHostAddress::LocalHost, 0, parent) {}

LoopbackListener::LoopbackListener(const QHostAddress& at, quint16 port, QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)) {
    m_server->listen(at, port);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QByteArray bytes = socket->readAll();
                m_received += bytes;
                // Enough of an answer that a request looks served and is not retried.
                if (bytes.startsWith("GET ") || bytes.startsWith("POST ") || bytes.startsWith("HEAD "))
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                  "Access-Control-Allow-Origin: *\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\nok");
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LoopbackListener::~LoopbackListener() = default;

quint16 LoopbackListener::port() const {
    return m_server->serverPort();
}

QUrl LoopbackListener::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

QByteArray FakeHome::secret() {
    static const QByteArray secret =
        QByteArrayLiteral("VANTRYFAKEKEY-") +
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    return secret;
}

FakeHome::FakeHome() {
    m_path = scratchDir(QStringLiteral("home"));
    writeFile(secretPath(), QByteArrayLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + secret() +
                                QByteArrayLiteral("\n-----END OPENSSH PRIVATE KEY-----\n"));
    QFile::setPermissions(secretPath(), QFile::ReadOwner | QFile::WriteOwner);
    if (const char* home = std::getenv("HOME")) {
        m_hadHome = true;
        m_oldHome = home;
    }
    setenv("HOME", m_path.toLocal8Bit().constData(), 1);
}

FakeHome::~FakeHome() {
    if (m_hadHome)
        setenv("HOME", m_oldHome.constData(), 1);
    else
        unsetenv("HOME");
}

}  // namespace testsupport
