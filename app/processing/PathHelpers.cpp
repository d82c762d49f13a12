#include "app/processing/PathHelpers.h"

#include "app/document/VTPathUtilities.h"
#include "platform/core/Regex.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace VTNSString {
namespace {

// Components as the platform splits a path: the leading "/" is one of its own, empty
// components (doubled or trailing slashes) are dropped.
QStringList pathComponents(const QString& path) {
    QStringList parts;
    if (path.startsWith(QLatin1Char('/'))) parts.append(QStringLiteral("/"));
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) parts.append(part);
    return parts;
}

}  // namespace

QString dirForPath(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return path;
    QString folder = path;
    if (!info.isDir() || path.endsWith(QLatin1String(".scriv"))) {
        folder = VTPath::deletingLastPathComponent(path);
        // A bare relative name lies in the current folder, not at the root.
        if (folder.isEmpty()) folder = QStringLiteral(".");
    }
    return ensureTrailingSlash(folder);
}

QString ensureTrailingSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool isValidBundleIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier.contains(QLatin1Char(':'))) return false;
    // Only a plain identifier may become a file name: no separators, no "..", no hidden names.
    static const platform::Regex plain(QStringLiteral(R"(^[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*$)"));
    if (!plain.hasMatch(identifier)) return false;
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                   identifier + QStringLiteral(".desktop"))
                .isEmpty();
}

QString stringWithPathRelativeTo(const QString& path, const QString& base) {
    const QStringList target = pathComponents(path);
    const QStringList from = pathComponents(base);
    qsizetype common = 0;
    while (common < target.size() && common < from.size() && target[common] == from[common]) {
        ++common;
    }
    QStringList parts;
    for (qsizetype i = common; i < from.size(); ++i) parts.append(QStringLiteral(".."));
    for (qsizetype i = common; i < target.size(); ++i) {
        if (target[i] == QLatin1String("/")) {
            if (parts.isEmpty()) parts.append(QString());  // stays absolute
            continue;
        }
        parts.append(target[i]);
    }
    if (parts.size() == 1 && parts.front().isEmpty()) return QStringLiteral("/");
    return parts.join(QLatin1Char('/'));
}

QString shellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace VTNSString
