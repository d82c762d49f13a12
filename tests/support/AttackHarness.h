#pragma once
// What the tests of hostile documents and links use to see whether anything got out: a
// listener on 127.0.0.1 that keeps every byte sent to it (HTTP, WebSocket or raw), and a fake
// home holding a secret that must never reach it.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;

namespace testsupport {

class LoopbackListener : public QObject {
  public:
    explicit LoopbackListener(QObject* parent = nullptr);
    // On a loopback address of the test's choice (::1), at a given port (0: any free one).
    LoopbackListener(const QHostAddress& at, quint16 port, QObject* parent = nullptr);
    ~LoopbackListener() override;
    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path = QStringLiteral("/")) const;
    // Everything received so far, over every connection.
    QByteArray received() const { return m_received; }
    int connectionCount() const { return m_connections; }

  private:
    QTcpServer* m_server = nullptr;
    QByteArray m_received;
    int m_connections = 0;
};

// Points HOME at a fresh folder of this test's scratch root holding ".ssh/id_rsa" with a
// recognisable secret, and puts HOME back when it goes.
class FakeHome {
  public:
    FakeHome();
    ~FakeHome();
    QString path() const { return m_path; }
    QString secretPath() const { return m_path + QStringLiteral("/.ssh/id_rsa"); }
    // A line of the key that appears nowhere else, new for each run of the test program.
    static QByteArray secret();

  private:
    QString m_path;
    QByteArray m_oldHome;
    bool m_hadHome = false;
};

}  // namespace testsupport
