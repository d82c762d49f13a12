#include "app/export/VTSVGPictures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QPainter>
#include <QUrl>
#ifdef VANTRY_HAVE_QTSVG
#include <QSvgRenderer>
#endif

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentPaths.h"
#include "app/document/VTFileAccess.h"
#include "app/epub_docx/VTWordConverter.h"
#include "app/export/VTImageEmbedding.h"
#include "platform/core/Log.h"

namespace VTSVGPictures {

namespace {

constexpr qint64 kMaxSVGBytes = 32LL * 1024 * 1024;
// As much as the Word export carries of one picture.
constexpr qint64 kMaxPictureBytes = 64LL * 1024 * 1024;

// Whether a picture was refused only for its size: one of the document's own, too large.
bool refusedForItsSize(const VTFileAccess::ExportPicture& picture, const QString& documentFolder, qint64 maxBytes) {
    return !picture.taken() && VTFileAccess::exportMayRead(picture.path, documentFolder) &&
           QFileInfo(picture.path).size() > maxBytes;
}

QString tooLargeMessage(const QString& path, qint64 maxBytes) {
    return QStringLiteral("The picture %1 is larger than %2 MB, more than the export carries.")
        .arg(path)
        .arg(maxBytes / (1024 * 1024));
}

bool isSVGReference(const QString& plain) {
    return plain.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
           plain.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
}

// The bytes of a data URL's payload (base64 or percent-encoded).
QByteArray dataURLBytes(const QString& url) {
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0) return {};
    const QString header = url.left(comma);
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) return QByteArray::fromBase64(payload);
    return QByteArray::fromPercentEncoding(payload);
}

// Where the quoted value of the tag's attribute lies: the index of its opening quote and of
// its closing one; -1 for both when the tag has no quoted value of that name.
std::pair<qsizetype, qsizetype> attributeValue(const QString& element, QLatin1String name) {
    for (qsizetype i = element.indexOf(name, 0, Qt::CaseInsensitive); i > 0;
         i = element.indexOf(name, i + name.size(), Qt::CaseInsensitive)) {
        if (!element.at(i - 1).isSpace()) continue;
        qsizetype j = i + name.size();
        while (j < element.size() && element.at(j).isSpace()) ++j;
        if (j >= element.size() || element.at(j) != QLatin1Char('=')) continue;
        ++j;
        while (j < element.size() && element.at(j).isSpace()) ++j;
        if (j >= element.size() || (element.at(j) != u'"' && element.at(j) != u'\'')) break;
        const qsizetype close = element.indexOf(element.at(j), j + 1);
        if (close < 0) break;
        return {j, close};
    }
    return {-1, -1};
}

// The folder whose pictures are the document's own.
QString ownFolder(MarkdownDocument& document) {
    QString path = document.fileURL().toLocalFile();
    if (path.isEmpty()) path = document.baseURL().toLocalFile();
    if (path.isEmpty()) return QString();
    return QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
}

QString decodedAttribute(QString value) {
    value.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&#39;"), QLatin1String("'"));
    value.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    return value.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QString attributeText(const QString& element, QLatin1String name) {
    const auto [open, close] = attributeValue(element, name);
    return open < 0 ? QString() : decodedAttribute(element.mid(open + 1, close - open - 1));
}

// The tag without the attribute (and the white space before it).
QString withoutAttribute(QString element, QLatin1String name) {
    const auto [open, close] = attributeValue(element, name);
    if (open < 0) return element;
    qsizetype start = element.lastIndexOf(name, open, Qt::CaseInsensitive);
    while (start > 0 && element.at(start - 1).isSpace()) --start;
    return element.remove(start, close + 1 - start);
}

// A picture sized by its style or in other units than pixels (a share of the width, points)
// gets that size as plain width and height attributes: the ODT and RTF readers take only those,
// and showed such a picture at its own size.
QString withPlainSize(const QString& element, const QString& dataURL) {
    static const QRegularExpression plain(QStringLiteral("^\\s*[0-9]+\\s*(px)?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sized(QStringLiteral("(?:^|;)\\s*(width|height)\\s*:"), QRegularExpression::CaseInsensitiveOption);
    const QString width = attributeText(element, QLatin1String("width"));
    const QString height = attributeText(element, QLatin1String("height"));
    const QString style = attributeText(element, QLatin1String("style"));
    const bool styled = sized.match(style).hasMatch();
    if (!styled && (width.isEmpty() || plain.match(width).hasMatch()) && (height.isEmpty() || plain.match(height).hasMatch()))
        return element;
    QByteArray bytes = dataURLBytes(dataURL);
    QBuffer buffer(&bytes);
    const QSize pixels = QImageReader(&buffer).size();
    if (!pixels.isValid() || pixels.isEmpty()) return element;
    const QSize asked = VTWordConverter::sizeAskedForPicture(width, height, style, pixels);
    QString out = withoutAttribute(withoutAttribute(element, QLatin1String("width")), QLatin1String("height"));
    if (styled) {
        // The style's sizes go; the rest of it stays.
        static const QRegularExpression declaration(QStringLiteral("(?:^|;)\\s*(?:width|height)\\s*:[^;]*"),
                                                    QRegularExpression::CaseInsensitiveOption);
        QString rest = style;
        rest.remove(declaration);
        out = withoutAttribute(out, QLatin1String("style"));
        if (!rest.trimmed().isEmpty())
            out.insert(4, QStringLiteral(" style=\"%1\"").arg(rest.toHtmlEscaped()));
    }
    return out.insert(4, QStringLiteral(" width=\"%1\" height=\"%2\"").arg(asked.width()).arg(asked.height()));
}

}  // namespace

QByteArray pngFromSVG(const QByteArray& original) {
#ifdef VANTRY_HAVE_QTSVG
    if (original.isEmpty() || original.size() > kMaxSVGBytes) return {};
    const QByteArray svg = VTFileAccess::svgWithoutOutsideReferences(original);
    if (svg.isEmpty()) return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    QSizeF size = renderer.defaultSize();
    if (size.width() <= 0 || size.height() <= 0) size = renderer.viewBoxF().size();
    if (size.width() <= 0 || size.height() <= 0) size = QSizeF(800, 600);
    // Twice the CSS size, so the picture stays sharp on paper.
    const QSize px = VTWordConverter::rasterPixelSizeForPointSize(size * 0.75);
    if (px.isEmpty()) return {};
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(px)));
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return {};
    return png;
#else
    Q_UNUSED(original);
    return {};
#endif
}

QString withSVGPicturesAsPNG(MarkdownDocument& document, const QString& html, QString* failure) {
    QString out;
    out.reserve(html.size());
    QHash<QString, QString> converted;
    const QString documentFolder = ownFolder(document);
    // What a picture that must stay out is replaced by.
    const QString leftOut = QStringLiteral("\x01left out");
    qsizetype at = 0;
    while (true) {
        const qsizetype tag = html.indexOf(QLatin1String("<img"), at, Qt::CaseInsensitive);
        if (tag < 0) break;
        const qsizetype end = html.indexOf(QLatin1Char('>'), tag);
        if (end < 0) break;
        out += QStringView(html).mid(at, tag - at);
        QString element = html.mid(tag, end - tag + 1);
        at = end + 1;
        const auto [src, close] = attributeValue(element, QLatin1String("src"));
        if (src < 0) {
            out += element;
            continue;
        }
        const QString reference = decodedAttribute(element.mid(src + 1, close - src - 1));
        QString replacement = converted.value(reference);
        if (replacement.isNull()) {
            QByteArray svg;
            QString own;  // a picture carried as it is
            bool refused = false;
            if (reference.startsWith(QLatin1String("data:image/svg"), Qt::CaseInsensitive)) {
                svg = dataURLBytes(reference);
            } else if (!reference.startsWith(QLatin1String("data:")) &&
                       isSVGReference(VTImageEmbedding::VTImageReferenceWithoutQuery(reference))) {
                const QString plain = VTImageEmbedding::VTImageReferenceWithoutQuery(reference);
                const std::optional<QString> path =
                    VTDocumentPaths::of(document).resolvedFilesystemPathForImageReference(plain);
                // Only the document's own pictures, read once from the bytes judged; a missing
                // file keeps its reference, as the other exported pictures do.
                if (path && QFileInfo(*path).isFile()) {
                    const VTFileAccess::ExportPicture picture =
                        VTFileAccess::readPictureForExport(*path, documentFolder, kMaxSVGBytes);
                    if (refusedForItsSize(picture, documentFolder, kMaxSVGBytes)) {
                        *failure = tooLargeMessage(picture.path, kMaxSVGBytes);
                        return QString();
                    }
                    refused = !picture.taken();
                    svg = picture.bytes;
                }
            } else if (reference.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                // A picture in a kind the rich-text readers cannot decode (AVIF, HEIC) would
                // vanish with its description: it keeps its description instead.
                QByteArray bytes = dataURLBytes(reference);
                QBuffer buffer(&bytes);
                refused = !buffer.open(QIODevice::ReadOnly) || !QImageReader(&buffer).canRead();
            } else if (!reference.contains(QLatin1String("://"))) {
                // One of the document's own pictures that the embedding left as its name (one
                // too large for a page's data URL, a kind it does not embed) still goes inside.
                const std::optional<QString> path = VTDocumentPaths::of(document).resolvedFilesystemPathForImageReference(
                    VTImageEmbedding::VTImageReferenceWithoutQuery(reference));
                if (path && QFileInfo(*path).isFile()) {
                    const VTFileAccess::ExportPicture picture =
                        VTFileAccess::readPictureForExport(*path, documentFolder, kMaxPictureBytes);
                    if (refusedForItsSize(picture, documentFolder, kMaxPictureBytes)) {
                        *failure = tooLargeMessage(picture.path, kMaxPictureBytes);
                        return QString();
                    }
                    // Only a kind the rich-text writers can decode; any other keeps its description.
                    QByteArray bytes = picture.bytes;
                    QBuffer buffer(&bytes);
                    if (picture.taken() && picture.mimeType != QLatin1String("image/svg+xml") &&
                        buffer.open(QIODevice::ReadOnly) && QImageReader(&buffer).canRead())
                        own = QStringLiteral("data:%1;base64,").arg(picture.mimeType) +
                              QString::fromLatin1(picture.bytes.toBase64());
                }
            }
            const QByteArray png = svg.isEmpty() ? QByteArray() : pngFromSVG(svg);
            if (!svg.isEmpty() && png.isEmpty())
                DDLogWarn(QStringLiteral("An SVG picture could not be drawn for the export: %1").arg(reference.left(200)));
            replacement = !own.isEmpty() ? own
                          : refused      ? leftOut
                          : png.isEmpty() ? QString(QLatin1String(""))
                                          : QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
            converted.insert(reference, replacement);
        }
        // What the file cannot carry inside (a reference left as written: a file, an address on
        // the web) becomes its description too, so that no converter reads it.
        const QString carried = replacement.isEmpty() ? reference : replacement;
        if (replacement == leftOut || !carried.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            // Its description stays, as for the export's other pictures left out.
            const auto [alt, altEnd] = attributeValue(element, QLatin1String("alt"));
            if (alt >= 0) out += QStringView(element).mid(alt + 1, altEnd - alt - 1);
            continue;
        }
        if (!replacement.isEmpty()) element.replace(src + 1, close - src - 1, replacement);
        out += withPlainSize(element, carried);
    }
    out += QStringView(html).mid(at);
    return out;
}

}  // namespace VTSVGPictures
