/*
 * Answers HTTP/1.1 requests on a loopback port with whatever the test's handler returns, reading
 * just as much of the protocol as that takes. The bytes of a connection collect in m_buffers until
 * a whole request is there; it is then recorded and passed to the handler, whose Response decides
 * whether the answer goes out whole, in timed pieces, cut short or not at all. The work hangs on
 * Qt signals, so a test has to keep the event loop running while it waits. A separate helper has
 * openssl write the key and certificate for the TLS form.
 */
#include "FakeShareService.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QTimer>

#include "tests/support/TimeBounds.h"

namespace fakeshare {

Service::Service(Handler handler, const QByteArray& keyPEM, const QByteArray& certificatePEM)
    : m_handler(std::move(handler)) {
    if (!keyPEM.isEmpty()) {
        auto* ssl = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certificatePEM, QSsl::Pem));
        config.setPrivateKey(QSslKey(keyPEM, QSsl::Rsa, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        connect(ssl, &QSslServer::errorOccurred, this, [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_tlsFailures; });
        connect(ssl, &QSslServer::handshakeInterruptedOnError, this, [this](QSslSocket*, const QSslError&) { ++m_tlsFailures; });
        m_server = ssl;
    } else {
        m_server = new QTcpServer(this);
    }
    // One signal may stand for several waiting connections, so they are taken until none is left.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* s = m_server->nextPendingConnection()) onConnection(s);
    });
    // Port 0 lets the system pick a free port, which port() and baseURL() then report.
    m_server->listen(QHostAddress::LocalHost, 0);
}

void Service::onConnection(QTcpSocket* socket) {
    QPointer<QTcpSocket> guard(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, guard] {
        if (guard) drain(guard);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, guard] {
        if (!guard) return;
        // The map is keyed by the bare address, which a later socket could get again, so the entry
        // goes before the socket does.
        m_buffers.remove(guard);
        guard->deleteLater();
    });
    // Bytes that came before readyRead was connected give no further signal of their own.
    if (socket->bytesAvailable()) drain(socket);
}

void Service::drain(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With the head ending at 120 and a length of 30, nothing is taken before 154 bytes are
        // there; until then they stay buffered.
        if (buffer.size() < end + 4 + length) return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // Recorded before the handler runs, so a stalled request still counts.
        m_requests.append(request);
        const Response response = m_handler ? m_handler(request) : Response{404, "{}", {}, false};
        if (response.stall) continue;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Content-Type: application/json\r\n";
        for (const auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
        if (response.cutAfter >= 0) {
            // Content-Length above names the full body, which lets the client notice that bytes
            // are missing.
            socket->write(out + "\r\n" + response.body.left(response.cutAfter));
            socket->disconnectFromHost();
            return;
        }
        if (response.pieces > 1) {
            socket->write(out + "\r\n");
            // Rounded up so no tail is lost: 10 bytes in 3 pieces go out as 4, 4 and 2.
            const qsizetype size = (response.body.size() + response.pieces - 1) / response.pieces;
            QPointer<QTcpSocket> guard(socket);
            for (int i = 0; i < response.pieces; ++i)
                QTimer::singleShot((i + 1) * response.intervalMs, this, [guard, piece = response.body.mid(i * size, size)] {
                    if (guard) guard->write(piece);
                });
            continue;
        }
        out += "\r\n" + response.body;
        socket->write(out);
    }
}

QPair<QByteArray, QByteArray> makeCertificate(const QString& folder) {
    const QString key = folder + QStringLiteral("/key.pem");
    const QString cert = folder + QStringLiteral("/cert.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    openssl.waitForFinished(testsupport::kEndsWithinMillis);
    QFile k(key), c(cert);
    // An empty key makes the Service constructor choose plain HTTP, so a TLS test has to check
    // this pair first.
    if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly)) return {};
    return {k.readAll(), c.readAll()};
}

}  // namespace fakeshare
