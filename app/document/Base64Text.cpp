/*
 * Works out which file an image reference names and which image type its ending stands for,
 * without touching the disk.
 */
#include "app/document/Base64Text.h"

#include <QUrl>

#include "app/document/VTPathUtilities.h"

namespace Base64 {

QString imageTypeForReference(const QString& reference) {
    if (reference.endsWith(QLatin1String("jpg")) || reference.endsWith(QLatin1String("jpeg")))
        return QStringLiteral("jpg");
    if (reference.endsWith(QLatin1String("gif"))) return QStringLiteral("gif");
    if (reference.endsWith(QLatin1String("png"))) return QStringLiteral("png");
    return QString();
}

QString imagePathForReference(const QString& reference, const QString& basePath) {
    QString path = reference;
    static const QString kFileScheme = QStringLiteral("file://");
    if (path.startsWith(kFileScheme)) {
        const QUrl url(path);
        if (url.isValid() && url.isLocalFile()) {
            path = url.toLocalFile();
        } else {
            // When the URL cannot be parsed as a local file, the text after the scheme serves as
            // the path, kept as written if its escapes cannot be decoded.
            const QString rest = path.mid(kFileScheme.size());
            path = VTPath::removingPercentEncoding(rest).value_or(rest);
        }
    }
    // A relative reference is joined to the base first: "img/a%20b.png" under "/docs" becomes
    // "/docs/img/a b.png".
    if (!path.startsWith(QLatin1Char('/'))) path = VTPath::appendingPathComponent(basePath, path);
    return VTPath::standardizingPath(VTPath::removingPercentEncoding(path).value_or(path));
}

}  // namespace Base64
