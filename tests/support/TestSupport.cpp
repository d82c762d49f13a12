/*
 * Provides scratch folders, whole-file reads and writes, and waits that keep the Qt event loop
 * turning. scratchDir() builds on the root given to setScratchRoot(), or on the system's temporary
 * folder while none is set.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>

namespace testsupport {
namespace {
QString g_root;
std::atomic<int> g_counter{0};
}  // namespace

void setScratchRoot(const QString& root) {
    g_root = root;
}

// The counter goes up with each call, so equal names get different folders: with root /r, two
// calls for "a" give /r/scratch-1-a and /r/scratch-2-a.
QString scratchDir(const QString& name) {
    QString base = g_root.isEmpty() ? QDir::tempPath() : g_root;
    QString dir = base + "/scratch-" + QString::number(++g_counter) +
                  (name.isEmpty() ? QString() : "-" + name);
    QDir().mkpath(dir);
    return dir;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!pred()) {
        // Checked once more after expiry, as the condition may have come true since the last look.
        if (deadline.hasExpired()) return pred();
        // Events are handled here, on the calling thread, so the condition may depend on timers,
        // signals or queued calls.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void spin(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

}  // namespace testsupport
