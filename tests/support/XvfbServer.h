#pragma once
// A private X server (Xvfb) for tests of what only an X display can do (global key grabs), and
// synthetic key presses through xdotool. The test process itself keeps its offscreen toolkit;
// DISPLAY names the server while it runs.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

namespace testsupport {

class XvfbServer {
  public:
    XvfbServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_problem = QStringLiteral("Xvfb is not installed");
            return;
        }
        // A display number nobody uses (each test runs in its own process).
        for (int n = 100 + int(QCoreApplication::applicationPid() % 400); n < 1000; n += 7) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_process.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                   QStringLiteral("640x480x24")});
            if (!m_process.waitForStarted(5000)) break;
            QElapsedTimer timer;
            timer.start();
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            while (!QFileInfo::exists(socket) && timer.elapsed() < 10000 &&
                   m_process.state() == QProcess::Running)
                QThread::msleep(20);
            if (QFileInfo::exists(socket) && m_process.state() == QProcess::Running) {
                m_display = QStringLiteral(":%1").arg(n);
                m_previous = qgetenv("DISPLAY");
                qputenv("DISPLAY", m_display.toLocal8Bit());
                return;
            }
            m_process.kill();
            m_process.waitForFinished(2000);
        }
        m_problem = QStringLiteral("no X server could be started");
    }
    ~XvfbServer() {
        if (m_display.isEmpty()) return;
        if (m_previous.isEmpty()) qunsetenv("DISPLAY");
        else qputenv("DISPLAY", m_previous);
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool running() const { return !m_display.isEmpty(); }
    QString problem() const { return m_problem; }
    QString display() const { return m_display; }

    // Presses and releases the keys ("ctrl+shift+F12") on the server; false when xdotool is
    // missing or fails.
    bool pressKeys(const QString& keys) const {
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty() || !running()) return false;
        QProcess p;
        p.start(xdotool, {QStringLiteral("key"), keys});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

  private:
    QProcess m_process;
    QString m_display;
    QByteArray m_previous;
    QString m_problem;
};

}  // namespace testsupport
