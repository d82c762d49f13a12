/*
 * Holds notices for the user until something can show them, and settles which home folder the
 * process uses. A notice posted while no handler is set waits in a queue that takeStartupNotices()
 * empties; with a handler set it is dispatched to the main thread. Setting a handler does not send
 * what is already queued, so that still has to be taken. ensureUsableHome() gathers the
 * candidates, lets chooseHome() pick one, and has to run before folders are derived from HOME.
 */
#include "platform/core/StartupNotices.h"

#include "platform/core/Dispatch.h"
#include "platform/core/StandardFolders.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <utility>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Guards g_handler as well as g_notices.
QMutex g_mutex;
QList<StartupNotice> g_notices;

bool usableFolder(const QByteArray& path) {
    if (path.isEmpty() || !path.startsWith('/')) return false;
    struct stat st {};
    // Creating a file in a folder takes search permission as well as write permission.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0;
}

// A folder of this user's own, made when missing; never one another user made in its place.
bool privateFolder(const QByteArray& path) {
    if (path.isEmpty() || !path.startsWith('/')) return false;
    // EEXIST is let through because the checks below decide whether what is already there will do.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link here fails S_ISDIR even when it leads to
    // a folder. Group and other bits must all be clear: 0700 passes, while 0750 leaves 050 and
    // fails.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0 && ::access(path.constData(), W_OK | X_OK) == 0;
}

QString shown(const QByteArray& bytes) {
    return QString::fromLocal8Bit(bytes);
}

}  // namespace

std::function<void(const StartupNotice&)> g_handler;

void postStartupNotice(const StartupNotice& notice) {
    QMutexLocker lock(&g_mutex);
    if (!g_handler) {
        g_notices << notice;
        return;
    }
    // A copy of the handler is queued, so replacing the handler later does not affect a notice
    // already on its way.
    dispatchMainAsync([handler = g_handler, notice] { handler(notice); });
}

void setStartupNoticeHandler(std::function<void(const StartupNotice&)> handler) {
    QMutexLocker lock(&g_mutex);
    g_handler = std::move(handler);
}

QList<StartupNotice> takeStartupNotices() {
    QMutexLocker lock(&g_mutex);
    return std::exchange(g_notices, {});
}

HomeChoice chooseHome(const QByteArray& homeVariable, const QByteArray& accountHome, const QByteArray& fallback) {
    if (usableFolder(homeVariable)) return {HomeChoice::Kind::Given, homeVariable, {}};
    const QString why = homeVariable.isEmpty()
                            ? QStringLiteral("HOME is not set")
                            : QStringLiteral("HOME (%1) is not a folder Vantry can write in").arg(shown(homeVariable));
    // An account home equal to HOME has just failed this same test.
    if (accountHome != homeVariable && usableFolder(accountHome)) return {HomeChoice::Kind::Account, accountHome, why};
    if (privateFolder(fallback)) return {HomeChoice::Kind::Fallback, fallback, why};
    return {HomeChoice::Kind::None, homeVariable, why};
}

void ensureUsableHome() {
    const QByteArray home = qgetenv("HOME");
    QByteArray account;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) account = pw->pw_dir;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // For user id 1000 with no usable runtime folder this gives /tmp/vantry-home-1000.
    const QByteArray fallback = (usableFolder(runtime) ? runtime : QByteArray("/tmp")) + "/vantry-home-" +
                                QByteArray::number(qulonglong(::getuid()));
    const HomeChoice choice = chooseHome(home, account, fallback);
    if (choice.kind == HomeChoice::Kind::Given) return;
    if (choice.kind != HomeChoice::Kind::None) ::setenv("HOME", choice.home.constData(), 1);
    // Looked up only after HOME is set, since the path depends on it unless XDG_CONFIG_HOME is
    // absolute.
    const QString settings = configFolder();
    QString text;
    switch (choice.kind) {
    case HomeChoice::Kind::Account:
        text = QStringLiteral("%1, so Vantry uses your account's home folder %2. Its settings are kept in %3.")
                   .arg(choice.why, shown(choice.home), settings);
        break;
    case HomeChoice::Kind::Fallback:
        text = QStringLiteral("%1 and your account has no home folder Vantry can write in, so Vantry uses %2 for "
                              "now. Its settings are kept in %3; set HOME to a folder of yours to keep them for good.")
                   .arg(choice.why, shown(choice.home), settings);
        break;
    default:
        text = QStringLiteral("%1 and no other folder could be used. Vantry's settings are kept in %2 if it can "
                              "write there.")
                   .arg(choice.why, settings);
    }
    postStartupNotice({QStringLiteral("No Usable Home Folder"), text});
}

}  // namespace platform
