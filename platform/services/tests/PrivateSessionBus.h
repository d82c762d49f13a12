#pragma once
// A private D-Bus session bus for one test: `dbus-daemon --session` started by the test and
// ended with it, so tests never meet the user's bus or each other.
#include <QProcess>
#include <QString>

namespace testsupport {

class PrivateSessionBus {
  public:
    PrivateSessionBus() {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000)) return;
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            m_daemon.waitForReadyRead(100);
            line += m_daemon.readAllStandardOutput();
        }
        m_address = QString::fromUtf8(line).trimmed();
    }
    ~PrivateSessionBus() {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

  private:
    QProcess m_daemon;
    QString m_address;
};

}  // namespace testsupport
