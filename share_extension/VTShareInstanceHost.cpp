/*
 * Carries a hand-off URL and its text to Vantry over the instance socket, starting the program if
 * nobody listens. openURL only tries an instance that is already there;
 * openURLInContainingApplication first checks for a listener, spawns the program and polls until
 * it listens. Both end in send(), which turns the channel's result into a bool and an error text.
 * The only state kept between calls is the program's path, settled in the constructor.
 */
#include "share_extension/VTShareInstanceHost.h"

#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/core/InstanceChannel.h"

// posix_spawn takes the environment as an argument; this hands the child the one of this process.
extern char** environ;

namespace instance = platform::instance;

VTShareInstanceHost::VTShareInstanceHost(QString vantryExecutable)
    : m_vantry(std::move(vantryExecutable)) {
    // A path given by the caller wins. If the own folder is unknown too, the path stays empty and
    // starting is refused later.
    if (m_vantry.isEmpty() && !ownFolder().isEmpty()) m_vantry = ownFolder() + QStringLiteral("/vantry");
}

QString VTShareInstanceHost::ownFolder() {
    char buffer[4096];
    // readlink writes no terminating zero, so the string is made from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return QString();
    return QFileInfo(QString::fromLocal8Bit(buffer, int(n))).absolutePath();
}

void VTShareInstanceHost::log(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// error and noInstance are written without a null check, so both must point to something. On
// success error is left as it was.
bool VTShareInstanceHost::send(const QUrl& url, const QString& text, QString* error, bool* noInstance) {
    *noInstance = false;
    const QString folder = instance::instanceFolder();
    if (folder.isEmpty()) {
        *error = QStringLiteral("no private folder for the instance socket");
        return false;
    }
    const instance::ForwardResult result = instance::forwardRequestToRunningInstance(
        instance::socketPathIn(folder), {url.toString(QUrl::FullyEncoded)}, text);
    switch (result.status) {
    case instance::ForwardStatus::NoInstance:
        *noInstance = true;
        *error = QStringLiteral("Vantry is not running");
        return false;
    case instance::ForwardStatus::Replied:
        // An answer alone is not enough: any reply but Success is a failure, with Vantry's own
        // reason if it gave one.
        if (result.reply == instance::Reply::Success) return true;
        *error = result.reason.isEmpty() ? QStringLiteral("Vantry refused the request") : result.reason;
        return false;
    case instance::ForwardStatus::NoReply:
        *error = QStringLiteral("Vantry did not answer within 10 s");
        return false;
    case instance::ForwardStatus::Refused:
        *error = result.reason.isEmpty() ? QStringLiteral("the request could not be sent") : result.reason;
        return false;
    }
    return false;
}

bool VTShareInstanceHost::openURL(const QUrl& url, const QString& text, QString* error) {
    bool noInstance = false;
    return send(url, text, error, &noInstance);
}

bool VTShareInstanceHost::openURLInContainingApplication(const QUrl& url, const QString& text,
                                                         QString* error) {
    const QString folder = instance::instanceFolder();
    const QString socket = folder.isEmpty() ? QString() : instance::socketPathIn(folder);
    // Without an instance folder the start is skipped, and send() below reports the missing
    // folder.
    if (!socket.isEmpty() && !instance::isInstanceListening(socket)) {
        if (m_vantry.isEmpty() || !QFileInfo(m_vantry).isExecutable()) {
            *error = QStringLiteral("no Vantry program at %1").arg(m_vantry);
            return false;
        }
        // Started on its own, without arguments: the request goes over the socket once it
        // listens, so that it takes the same road as every other.
        const QByteArray program = QFileInfo(m_vantry).absoluteFilePath().toLocal8Bit();
        // argv points into program, which therefore has to live until posix_spawn returns.
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets an empty standard input instead of sharing this program's; output and
        // errors stay inherited.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A session of its own detaches Vantry from this program's terminal, so an interrupt or
        // hangup there does not end it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) {
            *error = QStringLiteral("%1 could not be started").arg(m_vantry);
            return false;
        }
        // The steady clock keeps the limit right when the system time is changed. With 50 ms
        // pauses, 10000 ms allow at most about 200 checks.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
        bool listening = false;
        while (std::chrono::steady_clock::now() < end) {
            if (instance::isInstanceListening(socket)) {
                listening = true;
                break;
            }
            int status = 0;
            // WNOHANG returns 0 while the child runs, so its pid means that it has ended. That
            // also reaps it and saves waiting out the full time.
            if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it ended without listening
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!listening) {
            *error = QStringLiteral("Vantry did not start within 10 s");
            return false;
        }
    }
    bool noInstance = false;
    return send(url, text, error, &noInstance);
}
