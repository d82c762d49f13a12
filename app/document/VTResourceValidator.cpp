/*
 * Decides whether a local PNG can be decoded by decoding it once, after cheaper checks have run.
 * The order goes from extension and location to file size, declared dimensions and finally the
 * full decode, so costly work comes last. Each refusal of a local file is logged and answered with
 * false, as is a standard exception.
 */
#include "app/document/VTResourceValidator.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <exception>

#include "app/document/VTPathUtilities.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"

bool VTResourceValidator::validatePNG(const QUrl& url) {
    if (url.isEmpty()) return false;
    if (VTPath::pathExtension(url.path()).toLower() != QLatin1String("png")) return true;
    const QString text = url.toString();
    if (!url.isLocalFile()) {
        DDLogDebug(QStringLiteral("[ResourceValidator] Skipping PNG validation for remote URL: %1")
                       .arg(text));
        return true;
    }
    try {
        // Only a regular file: a FIFO named like a picture would hold the open for good.
        QFile file;
        if (!platform::openRegularFile(file, url.toLocalFile()) || file.size() <= 0) {
            DDLogWarn(QStringLiteral("[ResourceValidator] PNG empty/inaccessible: %1").arg(text));
            return false;
        }
        // When mapping works, this array only points into the mapped file without copying, so the
        // file must outlive it and the reader; declaring the file first ensures that. If mapping
        // fails, the bytes are read into memory.
        QByteArray data;
        if (uchar* mapped = file.map(0, file.size()))
            data = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped),
                                           qsizetype(file.size()));
        else
            data = file.readAll();
        if (data.isEmpty()) {
            DDLogWarn(QStringLiteral("[ResourceValidator] PNG empty/inaccessible: %1").arg(text));
            return false;
        }
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The bytes choose the format, not the name, so another format Qt can read passes under a
        // .png name.
        reader.setDecideFormatFromContent(true);
        // The header gives the size before any pixel is decoded: a huge image is refused
        // before it can take the memory.
        const QSize declared = reader.size();
        // Widened to 64 bits because 50000 x 50000 would overflow an int. Exactly 10000 x 10000
        // still passes, 10001 x 10000 does not. A header without a valid size goes on to the
        // decode.
        if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxPixels) {
            DDLogWarn(
                QStringLiteral("[ResourceValidator] PNG exceeds the pixel budget: %1").arg(text));
            return false;
        }
        const QImage image = reader.read();
        if (image.isNull()) {
            DDLogWarn(QStringLiteral("[ResourceValidator] PNG failed to decode: %1").arg(text));
            return false;
        }
        if (image.width() <= 0 || image.height() <= 0) {
            DDLogWarn(QStringLiteral("[ResourceValidator] PNG invalid dimensions: %1").arg(text));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        DDLogWarn(QStringLiteral("[ResourceValidator] PNG safety exception: %1 - %2")
                      .arg(text, QString::fromUtf8(e.what())));
        return false;
    }
}
