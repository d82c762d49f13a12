// The book's cover picture: a chosen image re-encoded as JPEG, or a default cover drawn from
// the title and the author.
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageWriter>
#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include "platform/core/SaveFile.h"

#include <cmath>

#include "app/epub_docx/VTCoverDrawing.h"
#include "app/epub_docx/VTEPUBGenerator.h"
#include "platform/core/Log.h"

namespace {

// Codes passed in here are the generator's own numbers: 3 to 6 for a chosen picture, 17 and 18 for
// the drawn cover. Folder and file failures carry the Cocoa domain instead and do not go through
// this helper.
VTEPUBError coverError(int code, const QString& message) {
    return VTEPUBError(QString::fromLatin1(kVTEPUBGeneratorErrorDomain), code, message);
}

// Encodes into memory rather than into a file, so a picture that cannot be encoded is known before
// a name is picked or a file opened in the images folder.
std::optional<QByteArray> encodeJPEG(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(false);
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}

// Sets folder even on failure. mkpath also succeeds when the folder is already there, so one made
// earlier for the chapter's images is simply reused.
bool makeImagesFolder(const QString& outputDir, QString* folder, VTEPUBError* error) {
    *folder = QDir(outputDir).filePath(QStringLiteral("images"));
    if (QDir().mkpath(*folder)) return true;
    if (error) *error = VTEPUBError(QStringLiteral("NSCocoaErrorDomain"), 513, QStringLiteral("Could not create %1").arg(*folder));
    return false;
}

// The cover takes a name no chapter image holds, so a chapter's own "cover.jpg" stays.
QString freeCoverName(const QString& folder) {
    // Counts up until a name is free: with cover.jpg and cover-2.jpg taken, the answer is
    // cover-3.jpg. The first try carries no number, so cover-1.jpg is never produced.
    for (int k = 1;; ++k) {
        const QString name = k == 1 ? QStringLiteral("cover.jpg") : QStringLiteral("cover-%1.jpg").arg(k);
        // exists follows links and is false for a link whose target is gone, so isSymLink is asked
        // as well; otherwise the name of such a link would count as free.
        if (!QFileInfo::exists(QDir(folder).filePath(name)) && !QFileInfo(QDir(folder).filePath(name)).isSymLink()) return name;
    }
}

std::optional<QString> writeCover(const QString& folder, const QByteArray& jpeg, VTEPUBError* error) {
    const QString name = freeCoverName(folder);
    platform::SaveFile file(QDir(folder).filePath(name));
    // The chain stops at the first failure, and a short write counts as one, so commit runs only
    // after every byte was accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
        if (error)
            *error = VTEPUBError(QStringLiteral("NSCocoaErrorDomain"), 512,
                                 QStringLiteral("Could not write %1: %2").arg(file.fileName(), file.errorString()));
        return std::nullopt;
    }
    // Relative to the output folder and joined with a slash on every platform, because
    // generateEPUBFromHTML hands this path on to the package document.
    return QStringLiteral("images/") + name;
}

QFont coverFont(const QString& family, double size, bool bold) {
    // QFont takes an unknown family without complaint and substitutes another, so the installed
    // families are asked first. If the family is missing, the system's general font is used with
    // the same size and weight.
    if (QFontDatabase::families().contains(family)) {
        QFont font(family);
        font.setPointSizeF(size);
        font.setBold(bold);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

// The drawing of the default cover at a scale (1 for the book, 0.25 for the preview).
QImage drawDefaultCover(const QString& title, const QString& author, double scale) {
    // A scale of 0.25 gives 400 x 640. The positions and font sizes below are written for 1600 x
    // 2560 and multiplied by the scale, which keeps one layout for book and preview.
    const int w = int(std::lround(1600 * scale)), h = int(std::lround(2560 * scale));
    QImage canvas = VTCoverDrawing::makeCanvas(w, h);
    // A null canvas goes back before a painter is opened on it. generateDefaultCoverImage turns it
    // into error 17; the preview passes it on as it is.
    if (canvas.isNull()) return canvas;
    // A transparent canvas would be flattened by whoever shows it; black keeps the colours the
    // same in the preview and in the JPEG.
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor c = VTEPUBGenerator::randomBookCoverColor(title);
    // 135 degrees: from the lower right corner (start) to the upper left (end), the colour
    // lines running perpendicular to that direction.
    const QPointF centre(w / 2.0, h / 2.0);
    const QPointF direction(-M_SQRT1_2, -M_SQRT1_2);
    // Half the length the gradient needs for its end lines to pass exactly through the two
    // corners. At full size it is (1600 + 2560) * 0.7071 / 2, about 1471, which is 1040 along each
    // axis: the line runs from (1840, 2320) to (-240, 240).
    const double half = (std::abs(w * direction.x()) + std::abs(h * direction.y())) / 2;
    QLinearGradient gradient(centre - direction * half, centre + direction * half);
    QColor start = c, end = c;
    // Over the black canvas a lower alpha means a darker colour, so the lower right shows 30
    // percent of the title's colour and the upper left 80 percent.
    start.setAlphaF(0.3);
    end.setAlphaF(0.8);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(QRectF(0, 0, w, h), gradient);
    VTEPUBGenerator::drawSubtleTextureInRect(painter, QRectF(0, 0, w, h));

    VTCoverDrawing::TextStyle titleStyle;
    titleStyle.color = Qt::white;
    // The width is a percentage of the title's font size, 72 * scale: 2 percent of 72 is 1.44 in
    // the book, 0.5 percent of 18 is 0.09 in the preview.
    titleStyle.outlineWidth = (scale == 1 ? 2.0 : 0.5) / 100.0 * 72 * scale;
    titleStyle.outlineColor = QColor::fromRgbF(0, 0, 0, 0.3f);
    const QFont titleFont = coverFont(QStringLiteral("Georgia"), 72 * scale, true);
    // The offsets 1208 and 384 count from the bottom edge while Qt's y axis runs down, so offset
    // and box height are both taken from 2560. At full size the title's box spans 952 to 1352 and
    // the author's 2076 to 2176.
    VTCoverDrawing::drawText(painter, title, titleFont, QRectF(160 * scale, (2560 - 1208 - 400) * scale, 1280 * scale, 400 * scale),
                             titleStyle, canvas);
    if (!author.isEmpty()) {
        VTCoverDrawing::TextStyle authorStyle;
        authorStyle.color = QColor::fromRgbF(1, 1, 1, 0.9f);
        const QFont authorFont = coverFont(QStringLiteral("Georgia"), 36 * scale, false);
        VTCoverDrawing::drawText(painter, QStringLiteral("by %1").arg(author), authorFont,
                                 QRectF(160 * scale, (2560 - 384 - 100) * scale, 1280 * scale, 100 * scale), authorStyle, canvas);
    }
    // Painting has to be finished before the image is handed out, as the painter still works on it
    // until then.
    painter.end();
    return canvas;
}

}  // namespace

QColor VTEPUBGenerator::randomBookCoverColor(const QString& title) {
    // FNV-1a over the UTF-8 bytes: the same title gives the same colour in every process.
    quint64 h = 14695981039346656037ULL;
    for (const char byte : title.toUtf8()) {
        // The cast keeps the byte unsigned. Where char is signed, a byte such as 0xC3 would be
        // sign-extended and disturb the upper 56 bits of the hash, changing the colour of titles
        // with non-ASCII letters.
        h ^= quint8(byte);
        h *= 1099511628211ULL;
    }
    // Saturation stays within 0.40 to 0.69 and brightness within 0.30 to 0.49, dark enough for the
    // white title. As 30 and 20 both divide 360, the hue's remainder fixes the other two: 77 gives
    // hue 77/360, saturation 0.57 and brightness 0.47.
    return QColor::fromHsvF(float(double(h % 360) / 360.0), float(double(h % 30) / 100.0 + 0.4),
                            float(double(h % 20) / 100.0 + 0.3), 1.0f);
}

void VTEPUBGenerator::drawSubtleTextureInRect(QPainter& painter, const QRectF& rect) {
    // save and restore give the caller back its own pen and brush.
    painter.save();
    painter.setPen(Qt::NoPen);
    // Unlike the colour, the dots are not derived from the title, so two covers of the same book
    // differ in their speckles.
    QRandomGenerator* random = QRandomGenerator::global();
    // bounded needs a limit above zero, so a rectangle less than one unit wide or high still
    // counts as 1.
    const int width = std::max(1, int(rect.width())), height = std::max(1, int(rect.height()));
    for (int i = 0; i < 100; ++i) {
        const int x = int(random->bounded(width));
        const int y = int(random->bounded(height));
        const int a = int(random->bounded(10));
        // a runs from 0 to 9, so the alpha lies between 0.02 and 0.038.
        painter.setBrush(QColor::fromRgbF(0.5f, 0.5f, 0.5f, float(a / 500.0 + 0.02)));
        // The square's lower left corner is at (x, y) counted from the bottom.
        painter.drawEllipse(QRectF(rect.left() + x, rect.bottom() - y - 2, 2, 2));
    }
    painter.restore();
}

QImage VTEPUBGenerator::generateDefaultCoverImageForPreview(const QString& title, const QString& author) {
    return drawDefaultCover(title, author, 0.25);
}

std::optional<QString> VTEPUBGenerator::generateDefaultCoverImage(const QString& title, const QString& author,
                                                                  const QString& outputDir, VTEPUBError* error) {
    QString folder;
    if (!makeImagesFolder(outputDir, &folder, error)) return std::nullopt;
    const QImage canvas = drawDefaultCover(title, author, 1);
    if (canvas.isNull()) {
        if (error) *error = coverError(17, QStringLiteral("Failed to create bitmap representation for default cover"));
        return std::nullopt;
    }
    const auto jpeg = encodeJPEG(canvas.convertToFormat(QImage::Format_RGB32), 85);
    // On failure nothing has been written yet apart from the images folder.
    if (!jpeg) {
        if (error) *error = coverError(18, QStringLiteral("Failed to convert default cover to JPEG"));
        return std::nullopt;
    }
    const auto written = writeCover(folder, *jpeg, error);
    if (written) DDLogInfo(QStringLiteral("Generated default cover image: %1").arg(QDir(outputDir).filePath(*written)));
    return written;
}

std::optional<QString> VTEPUBGenerator::processCoverImage(const QString& path, const QString& outputDir, VTEPUBError* error) {
    if (outputDir.isEmpty()) {
        if (error) *error = coverError(3, QStringLiteral("Missing output directory"));
        return std::nullopt;
    }
    // No cover is not an error: the result is empty and error stays untouched, so a caller cannot
    // tell failure from the empty result alone. generateEPUBFromHTML calls this only with a
    // non-empty path.
    if (path.isEmpty()) {
        DDLogDebug(QStringLiteral("No cover image specified, skipping cover image processing"));
        return std::nullopt;
    }
    DDLogDebug(QStringLiteral("Processing cover image: %1").arg(path));
    DDLogDebug(QStringLiteral("Output directory: %1").arg(outputDir));
    QString folder;
    if (!makeImagesFolder(outputDir, &folder, error)) return std::nullopt;
    DDLogDebug(QStringLiteral("Attempting to load cover image from: %1").arg(path));
    const QFileInfo info(path);
    if (!info.exists()) {
        DDLogError(QStringLiteral("Cover image file does not exist: %1").arg(path));
        if (error) *error = coverError(4, QStringLiteral("Cover image file does not exist"));
        return std::nullopt;
    }
    // A folder can be readable too, hence the second test. Code 4 covers a missing, an unreadable
    // and an undecodable file; only the message tells them apart.
    if (!info.isReadable() || info.isDir()) {
        DDLogError(QStringLiteral("Cover image file is not readable: %1").arg(path));
        if (error) *error = coverError(4, QStringLiteral("Cover image file is not readable"));
        return std::nullopt;
    }
    const QImage image = VTCoverDrawing::loadImage(path);
    if (image.isNull()) {
        DDLogError(QStringLiteral("Failed to create NSImage from file: %1").arg(path));
        if (error) *error = coverError(4, QStringLiteral("Failed to load cover image"));
        return std::nullopt;
    }
    DDLogDebug(QStringLiteral("Successfully loaded cover image, size: %1 x %2").arg(double(image.width()), 0, 'f', 1).arg(double(image.height()), 0, 'f', 1));
    // Transparent parts become white, as on a page.
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull()) {
        if (error) *error = coverError(5, QStringLiteral("Failed to create bitmap representation"));
        return std::nullopt;
    }
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before the flattened picture is encoded.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    const auto jpeg = encodeJPEG(flat, 80);
    if (!jpeg) {
        if (error) *error = coverError(6, QStringLiteral("Failed to convert image to JPEG"));
        return std::nullopt;
    }
    return writeCover(folder, *jpeg, error);
}
