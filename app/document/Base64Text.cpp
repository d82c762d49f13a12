#include "app/document/Base64Text.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/document/VTPathUtilities.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"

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
            const QString rest = path.mid(kFileScheme.size());
            path = VTPath::removingPercentEncoding(rest).value_or(rest);
        }
    }
    if (!path.startsWith(QLatin1Char('/'))) path = VTPath::appendingPathComponent(basePath, path);
    return VTPath::standardizingPath(VTPath::removingPercentEncoding(path).value_or(path));
}

QString base64EncodeImage(const QString& reference, const QString& basePath) {
    const QString type = imageTypeForReference(reference);
    if (type.isEmpty()) return reference;
    const QString path = imagePathForReference(reference, basePath);

    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return reference;
    // Base64 turns every 3 bytes (or part of them) into 4 characters.
    const qint64 encodedLength = (info.size() + 2) / 3 * 4;
    if (encodedLength >= kMaxEncodedImageLength) {
        DDLogError(QStringLiteral("Attempted to save local image, but it was too large."));
        return reference;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return reference;
    const QByteArray bytes = platform::readAtMost(file, kMaxEncodedImageLength);
    const QByteArray encoded = bytes.toBase64();
    if (encoded.size() >= kMaxEncodedImageLength) {
        DDLogError(QStringLiteral("Attempted to save local image, but it was too large."));
        return reference;
    }
    return QStringLiteral("data:image/%1;base64,%2").arg(type, QString::fromLatin1(encoded));
}

}  // namespace Base64
