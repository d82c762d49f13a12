/*
 * Builds the per-user folder paths from the XDG variables or their defaults under the home folder,
 * reading the environment again at each call, so that a change of HOME takes effect at the next
 * lookup.
 */
#include "platform/core/StandardFolders.h"

#include <QDir>
#include <QFile>

#include "platform/core/Log.h"

namespace platform {
namespace {

QString xdgBase(const char* var, const char* fallbackUnderHome) {
    QString dir = qEnvironmentVariable(var);
    // The XDG rules say a relative value is invalid and must be ignored.
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        dir = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
    return QDir::cleanPath(dir);
}

QString ensurePrivateFolder(const QString& path) {
    if (!QDir(path).exists() && !QDir().mkpath(path)) {
        DDLogError(QStringLiteral("Could not create folder %1").arg(path));
        return path;
    }
    // Applied to a folder that already existed as well, so one with wider access is narrowed to
    // its owner at the next lookup.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

QString supportFolder() {
    return ensurePrivateFolder(xdgBase("XDG_DATA_HOME", ".local/share") + "/" + kSupportFolderName);
}

QString cacheFolder() {
    return ensurePrivateFolder(xdgBase("XDG_CACHE_HOME", ".cache") + "/" + kSupportFolderName);
}

QString configFolder() {
    return ensurePrivateFolder(xdgBase("XDG_CONFIG_HOME", ".config") + "/" + kSupportFolderName);
}

QString privateTempFolder() {
    return ensurePrivateFolder(cacheFolder() + "/tmp");
}

}  // namespace platform
