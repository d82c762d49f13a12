#include "app/document/SupportFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace TW {
namespace {

// The XDG base folder for a kind, by the same rule as the standard folders (a relative value
// of the variable is ignored).
QString searchPath(SearchPathDirectory kind, int domainMask) {
    if (!(domainMask & UserDomainMask)) return QString();
    const char* var = nullptr;
    const char* fallback = nullptr;
    switch (kind) {
        case ApplicationSupportDirectory:
            var = "XDG_DATA_HOME", fallback = ".local/share";
            break;
        case CachesDirectory:
            var = "XDG_CACHE_HOME", fallback = ".cache";
            break;
    }
    if (!var) return QString();
    QString dir = qEnvironmentVariable(var);
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        dir = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
    return VTPath::standardizingPath(dir);
}

std::optional<QString> verifiedFolder(const QString& path, const char* failureMessage) {
    if (QFileInfo(path).isDir()) return path;
    DDLogError(QString::fromUtf8(failureMessage)
                   .arg(QStringLiteral("The folder %1 could not be created.").arg(path)));
    return std::nullopt;
}

}  // namespace

bool isFolder(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

VTResult<QString> findOrCreateDirectory(SearchPathDirectory kind, int domainMask,
                                        const QString& appendComponent) {
    QString path = searchPath(kind, domainMask);
    if (path.isEmpty()) {
        return VTResult<QString>::fail(VTError(
            kDirectoryLocationDomain, 0, QStringLiteral("No path found for directory in domain.")));
    }
    if (!appendComponent.isEmpty()) path = VTPath::appendingPathComponent(path, appendComponent);
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
        const int err = errno;
        return VTResult<QString>::fail(
            VTError(QStringLiteral("NSCocoaErrorDomain"), err,
                    QStringLiteral("The folder “%1” could not be created: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(err)))));
    }
    if (!QFileInfo(path).isDir()) {
        return VTResult<QString>::fail(VTError(QStringLiteral("NSCocoaErrorDomain"), ENOTDIR,
                                               QStringLiteral("“%1” is not a folder.").arg(path)));
    }
    return VTResult<QString>::ok(path);
}

std::optional<QString> applicationSupportDirectory() {
    return verifiedFolder(platform::supportFolder(),
                          "Unable to find or create application support directory:\n%1");
}

std::optional<QString> applicationCacheDirectory() {
    return verifiedFolder(platform::cacheFolder(),
                          "Unable to find or create application cache directory:\n%1");
}

}  // namespace TW
