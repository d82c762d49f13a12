#include "platform/core/PackageFiles.h"

#include <QFileInfo>

#include "platform/core/Log.h"

namespace platform {

bool staysInsidePackage(const QString& path, const QString& packageRoot) {
    if (path.isEmpty() || packageRoot.isEmpty()) return false;
    const QFileInfo entry(path);
    if (!entry.exists()) return false;
    const QString root = QFileInfo(packageRoot).canonicalFilePath();
    const QString real = entry.canonicalFilePath();
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!root.isEmpty() && !real.isEmpty() && (real == root || real.startsWith(prefix))) return true;
    DDLogWarn(QStringLiteral("Skipped %1: it leads outside its package %2").arg(path, packageRoot));
    return false;
}

}  // namespace platform
