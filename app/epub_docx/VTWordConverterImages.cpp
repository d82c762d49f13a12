// Pictures of the Word export: where an img element's bytes come from (data URL, download,
// local file), the temporary files they pass through, their size in EMU and the drawing run
// that shows them; and the small utilities the header and footer parts share with them.
#include "app/epub_docx/VTWordConverter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include "platform/core/SaveFile.h"
#include <QUrl>
#include <QUuid>
#ifdef VANTRY_HAVE_QTSVG
#include <QSvgRenderer>
#endif

#include "app/document/VTFileAccess.h"
#include "app/epub_docx/WordMarkup.h"
#include "app/epub_docx/VTRemoteFetch.h"
#include "app/processing/HTMLCleanup.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;

namespace {

// Guards the downloader and the timeout below, which are shared by the whole process.
QMutex g_downloadMutex;
// When empty, downloadRemoteImage uses defaultDownload.
VTWordConverter::ImageDownloader g_downloader;
int g_downloadTimeoutMs = 60000;

// Local pictures larger than this are not read.
constexpr qint64 kMaxLocalImageBytes = 64LL * 1024 * 1024;

// Fetches one address and gives its bytes, or an empty array with the reason in error.
QByteArray defaultDownload(const QString& url, int timeoutMs, QString* error) {
    VTRemoteFetch::Options options;
    options.timeoutMs = timeoutMs;
    options.maxInFlight = 1;
    options.maxBytes = VTWordConverter::kMaxDownloadBytes;
    const auto results = VTRemoteFetch::fetch({url}, options);
    const VTRemoteFetch::Result r = results.value(url);
    // A fetch can succeed and still bring an error page; its body must not pass for a picture.
    if (r.ok() && r.status >= 400) {
        if (error) *error = QStringLiteral("The server answered %1").arg(r.status);
        return {};
    }
    if (!r.ok() || r.data.isEmpty()) {
        if (error) *error = r.error.isEmpty() ? QStringLiteral("No data") : r.error;
        return {};
    }
    return r.data;
}

// None means no bytes at all, Other means bytes of an unrecognized kind. PNG, JPEG and GIF go into
// the file as they are; SVG and Other pass through convertToPNG.
enum class ImageKind { None, PNG, JPEG, GIF, SVG, Other };

// Goes by the bytes alone, since a file suffix or the type in a data URL may not fit what is
// inside.
ImageKind sniff(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return ImageKind::PNG;
    if (bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF)
        return ImageKind::JPEG;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return ImageKind::GIF;
    // SVG is text: look for its root element near the start.
    const QByteArray head = bytes.left(4096).trimmed().toLower();
    // The root may stand first or after an XML declaration, a comment or a doctype, but within the
    // first 4096 bytes.
    if (head.startsWith("<svg") || ((head.startsWith("<?xml") || head.startsWith("<!--") || head.startsWith("<!doctype")) &&
                                    head.contains("<svg")))
        return ImageKind::SVG;
    return bytes.isEmpty() ? ImageKind::None : ImageKind::Other;
}

// A failed write of a picture is the conversion's failure (the first one is kept).
bool writeBytes(const QString& path, const QByteArray& bytes, const QString& picture) {
    // The message names the picture by its address or own path, because the path written to is a
    // temporary name the user has not seen.
    QString why;
    if (platform::writeFileAtomically(path, bytes, &why)) return true;
    WordConversionState& s = VTWordConverter::state();
    if (s.failure.isEmpty())
        s.failure = QStringLiteral("The picture %1 could not be written for the Word file: %2").arg(picture, why);
    return false;
}

// Other formats (WebP, TIFF, BMP, SVG ...) drawn into a PNG Word can show, within the raster
// budget; empty when the bytes cannot be decoded.
QByteArray convertToPNG(const QByteArray& bytes, ImageKind kind) {
    QImage image;
    if (kind == ImageKind::SVG) {
#ifdef VANTRY_HAVE_QTSVG
        // Only what the picture holds is drawn, never a file it names.
        QSvgRenderer renderer(VTFileAccess::svgWithoutOutsideReferences(bytes));
        if (!renderer.isValid()) return {};
        QSizeF size = renderer.defaultSize();
        // The drawing's own size comes first, then that of its view box, then 800 by 600 for a
        // drawing that gives neither.
        if (size.width() <= 0 || size.height() <= 0) size = renderer.viewBoxF().size();
        if (size.width() <= 0 || size.height() <= 0) size = QSizeF(800, 600);
        // rasterPixelSizeForPointSize doubles what it gets, so half the size goes in: a 300 by 200
        // drawing is passed as 150 by 100 and comes back as 300 by 200, or smaller if over the
        // pixel budget.
        const QSize px = VTWordConverter::rasterPixelSizeForPointSize(size / 2.0);
        image = QImage(px, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return {};
        // A new QImage holds undefined pixels, so it must be cleared before the drawing goes on
        // top.
        image.fill(Qt::transparent);
        // The painter ends with this branch, before the image is saved below.
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(px)));
#else
        // Without Qt SVG such a picture cannot be drawn, and processImage falls back to its
        // description.
        return {};
#endif
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // The size is judged before decoding, so a small file that declares huge dimensions costs
        // no memory. The product is taken in 64 bits because 65536 by 65536 already overflows an
        // int.
        if (size.isValid() && qint64(size.width()) * size.height() > VTWordConverter::kMaxRasterPixels) return {};
        if (!reader.read(&image)) return {};
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return {};
    return png;
}

}  // namespace

// --- Utilities ------------------------------------------------------------------------------

QString VTWordConverter::unescapeHTMLEntities(const std::optional<QString>& text) {
    if (!text) return QString();
    QString s = *text;
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    return s;
}

// Content may mix plain text with finished Word markup. Fields and drawing runs are copied
// unchanged and everything between them is escaped into text runs, so "A ", a PAGE field and " B"
// give a run, the field and a run.
QString VTWordConverter::wordRunsFromContent(const QString& content) {
    if (content.isEmpty()) return QString();
    // The self-closing field has to be tried first: the second form would also accept its tag and
    // then run on to the end of some later field. The lookaheads in the third keep a match inside
    // one run, so a plain run before a drawing is not swallowed with it.
    static const Regex markup(QStringLiteral(
        "(<w:fldSimple[^>]*/>)|(<w:fldSimple[^>]*>.*?</w:fldSimple>)|"
        "(<w:r>(?:(?!</w:r>)[\\s\\S])*<w:drawing>(?:(?!</w:r>)[\\s\\S])*</w:r>)"),
                              platform::RegexDotAll);
    QString out;
    qsizetype at = 0;
    auto text = [&](qsizetype from, qsizetype to) {
        if (to <= from) return;
        out += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + encodeXMLText(content.mid(from, to - from)) +
               QStringLiteral("</w:t></w:r>");
    };
    markup.enumerate(content, [&](const platform::RegexMatch& m) {
        text(at, m.start());
        out += content.mid(m.start(), m.length());
        at = m.end();
        return true;
    });
    // The text after the last piece of markup, or the whole content when it holds none.
    text(at, content.size());
    return out;
}

QString VTWordConverter::convertStrftimeToNSDateFormat(const QString& pattern) {
    // Case matters in both notations: %M is minutes and becomes "mm", %m is the month and becomes
    // "MM".
    static const std::pair<const char*, const char*> kTable[] = {
        {"%A", "EEEE"}, {"%B", "MMMM"}, {"%H", "HH"}, {"%I", "hh"}, {"%M", "mm"}, {"%S", "ss"}, {"%Y", "yyyy"},
        {"%a", "EEE"},  {"%b", "MMM"},  {"%d", "dd"}, {"%e", "d"},  {"%m", "MM"}, {"%p", "a"},  {"%y", "yy"}};
    // One pass, so a pattern put in never meets a later token.
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // The length check keeps a percent sign at the very end from reading past the string; it
        // is copied as it is.
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            bool replaced = false;
            for (const auto& [token, replacement] : kTable) {
                if (pattern[i + 1] == QLatin1Char(token[1])) {
                    out += QLatin1String(replacement);
                    // Steps onto the letter, and the loop's own increment steps past it.
                    // "%d.%m.%y" thus becomes "dd.MM.yy", with the dots copied through.
                    ++i;
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += pattern[i];
    }
    return out;
}

// Slots that hold only white space count as empty. A logo setting is enough by itself, even with
// six empty slots.
bool VTWordConverter::headerFooterPropertiesHaveContent(const QVariantMap& properties) {
    for (const char* slot : {"topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter", "bottomRight"})
        if (!properties.value(QLatin1String(slot)).toString().trimmed().isEmpty()) return true;
    const QVariant logo = platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("headerFooterLogo"));
    if (!logo.isValid() || logo.isNull()) return false;
    // The setting has the same two forms that ensureHeaderFooterLogoRegistered reads, bytes or a
    // path. Only its presence is tested here, not whether it can be shown.
    if (logo.typeId() == QMetaType::QByteArray) return !logo.toByteArray().isEmpty();
    return !logo.toString().isEmpty();
}

// --- Temporary files ------------------------------------------------------------------------

QString VTWordConverter::temporaryFilePath(const QString& nameFormat, const QString& extension) {
    // Makes up a path but creates no file; the caller writes it. The system's temporary folder
    // serves when there is no private one.
    QString folder = platform::privateTempFolder();
    if (folder.isEmpty()) folder = QDir::tempPath();
    QString name = nameFormat;
    name.replace(QLatin1String("%UUID%"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    name.replace(QLatin1String("%EXT%"), extension);
    const QString path = QDir(folder).filePath(name);
    // Noted before the file exists, so cleaning up also covers a write that fails later.
    // QFile::remove on a missing file merely returns false.
    state().temporaryFiles << path;
    return path;
}

void VTWordConverter::removeTemporaryFiles() {
    WordConversionState& s = state();
    for (const QString& path : s.temporaryFiles) QFile::remove(path);
    s.temporaryFiles.clear();
    // The map points at files that were just removed; kept, it would hand pictureRun a path with
    // nothing behind it.
    s.pictureCopies.clear();
}

// An empty function brings back the built-in download.
void VTWordConverter::setImageDownloader(ImageDownloader downloader) {
    QMutexLocker lock(&g_downloadMutex);
    g_downloader = std::move(downloader);
}

void VTWordConverter::setDownloadTimeoutMs(int ms) {
    QMutexLocker lock(&g_downloadMutex);
    // Zero and negative values restore the default of one minute.
    g_downloadTimeoutMs = ms > 0 ? ms : 60000;
}

// --- Sources --------------------------------------------------------------------------------

std::optional<QByteArray> VTWordConverter::dataFromImageDataURL(const QString& url) {
    if (url.isEmpty() || !url.startsWith(QLatin1String("data:"))) return std::nullopt;
    // The first comma ends the header; any later one belongs to the payload.
    const qsizetype comma = url.indexOf(u',');
    if (comma < 0) return std::nullopt;
    // Lowercased for the test below, so ";BASE64" is recognized too.
    const QString header = url.left(comma).toLower();
    const QString payload = url.mid(comma + 1);
    if (payload.isEmpty()) return std::nullopt;
    if (header.contains(QLatin1String(";base64"))) {
        // Characters outside the alphabet (line breaks, spaces) are skipped.
        const QByteArray bytes = QByteArray::fromBase64(payload.toLatin1());
        if (bytes.isEmpty()) return std::nullopt;
        return bytes;
    }
    // Without base64 the payload is percent-encoded text: "%3Csvg%3E" gives "<svg>".
    return QByteArray::fromPercentEncoding(payload.toUtf8());
}

// Gives the path of a temporary file with the picture, or nothing with the reason in error. The
// file is on the state's list and goes with removeTemporaryFiles.
std::optional<QString> VTWordConverter::downloadRemoteImage(const QString& url, VTError* error) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        if (error) *error = VTError(QStringLiteral("VTWordConverter"), 1, QStringLiteral("Invalid image URL"));
        return std::nullopt;
    }
    ImageDownloader downloader;
    int timeout;
    {
        // Both settings are copied under the lock and the download runs without it, so a slow
        // server does not hold up the setters.
        QMutexLocker lock(&g_downloadMutex);
        downloader = g_downloader;
        timeout = g_downloadTimeoutMs;
    }
    QString reason;
    const QByteArray data = downloader ? downloader(url, timeout, &reason) : defaultDownload(url, timeout, &reason);
    // The size is checked here as well because an installed downloader is not told the limit.
    if (data.isEmpty() || data.size() > kMaxDownloadBytes) {
        if (error)
            *error = VTError(QStringLiteral("NSURLErrorDomain"), -1,
                             reason.isEmpty() ? QStringLiteral("The download gave no data") : reason);
        return std::nullopt;
    }
    const QString path = temporaryFilePath(QStringLiteral("%UUID%.%EXT%"), imageExtensionForData(data));
    if (!writeBytes(path, data, url)) {
        if (error) *error = VTError(QStringLiteral("VTWordConverter"), 2, QStringLiteral("Failed to write image data"));
        return std::nullopt;
    }
    return path;
}

namespace {

// A length of a picture's width or height attribute or style, in CSS pixels ("120", "120px",
// "90pt", "2.5in", "3cm"), or as a share of the page's printable width ("50%"); 0 when none.
double cssLength(QString value, double printablePixels) {
    value = value.trimmed().toLower();
    // The pattern allows no sign and no words, so "-5" and "auto" give 0, which the caller reads
    // as not given.
    static const QRegularExpression length(QStringLiteral("^([0-9]*\\.?[0-9]+)\\s*(px|pt|in|cm|mm|%)?$"));
    const QRegularExpressionMatch m = length.match(value);
    if (!m.hasMatch()) return 0;
    const double n = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    if (unit == QLatin1String("%")) return printablePixels * n / 100.0;
    // CSS has 96 pixels and 72 points to the inch, so "90pt" is 120 pixels.
    if (unit == QLatin1String("pt")) return n * 96.0 / 72.0;
    if (unit == QLatin1String("in")) return n * 96.0;
    if (unit == QLatin1String("cm")) return n * 96.0 / 2.54;
    if (unit == QLatin1String("mm")) return n * 96.0 / 25.4;
    // A bare number and "px" both end here.
    return n;
}

}  // namespace

QSize VTWordConverter::sizeAskedForPicture(const QString& widthAttribute, const QString& heightAttribute,
                                           const QString& style, QSize pixels) {
    // 468 points are 6.5 inches or 624 pixels, so a width of "50%" asks for 312 pixels.
    constexpr double kPrintablePixels = 468.0 * 96.0 / 72.0;
    double width = cssLength(widthAttribute, kPrintablePixels);
    double height = cssLength(heightAttribute, kPrintablePixels);
    // The name must follow the start or a semicolon, which keeps "max-width" from being read as a
    // width.
    static const QRegularExpression widthStyle(QStringLiteral("(?:^|;)\\s*width\\s*:\\s*([^;]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression heightStyle(QStringLiteral("(?:^|;)\\s*height\\s*:\\s*([^;]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    // A style overrides the attribute even when it gives no length: with width="200" and "width:
    // auto" the width is 0 and is worked out below from the height or the picture.
    if (const QRegularExpressionMatch m = widthStyle.match(style); m.hasMatch())
        width = cssLength(m.captured(1), kPrintablePixels);
    if (const QRegularExpressionMatch m = heightStyle.match(style); m.hasMatch())
        height = cssLength(m.captured(1), kPrintablePixels);
    // Nothing can be scaled from an empty size, and the divisions below need both sides above
    // zero.
    if (pixels.isEmpty()) return pixels;
    // One side alone keeps the picture's proportions: a 400 by 200 picture with a width of 100
    // gets a height of 50.
    if (width > 0 && height <= 0) height = width * pixels.height() / pixels.width();
    if (height > 0 && width <= 0) width = height * pixels.width() / pixels.height();
    if (!(width > 0 && height > 0)) return pixels;
    // Bounded: the sizes come from the document.
    return QSize(int(std::clamp(width, 1.0, 100000.0)), int(std::clamp(height, 1.0, 100000.0)));
}

// An element without a src gives nothing at all. For one with a src, an empty run from pictureRun
// means it could not be shown, whatever the cause, and its description is used.
QString VTWordConverter::processImage(xmlNode* image, const QString& baseDir) {
    if (!image || !WordMarkup::hasAttribute(image, "src")) return QString();
    const QString run = pictureRun(image, baseDir);
    if (!run.isEmpty()) return run;
    // A picture that cannot come into the file (missing, unfetched, refused, not a picture)
    // leaves its description, as the page shows it in the picture's place.
    const QString alt = WordMarkup::attribute(image, "alt");
    if (alt.isEmpty()) return QString();
    return QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>").arg(encodeXMLAttribute(alt));
}

// Each kind of source ends as a temporary file handed to processImageWithPath. An empty result
// stands for failure.
QString VTWordConverter::pictureRun(xmlNode* image, const QString& baseDir) {
    const QString src = WordMarkup::attribute(image, "src");
    if (src.startsWith(QLatin1String("data:"))) {
        const std::optional<QByteArray> bytes = dataFromImageDataURL(src);
        if (!bytes || bytes->isEmpty()) {
            DDLogError(QStringLiteral("Failed to decode inline image data URL"));
            return QString();
        }
        const QString lower = src.toLower();
        // The suffix only names the temporary file; processImageWithPath looks at the bytes. A
        // data URL of type image/svg+xml is stored as ".png" here and still recognized as SVG
        // there.
        QString extension = QStringLiteral("png");
        if (lower.startsWith(QLatin1String("data:image/jpeg")) || lower.startsWith(QLatin1String("data:image/jpg")))
            extension = QStringLiteral("jpeg");
        else if (lower.startsWith(QLatin1String("data:image/gif")))
            extension = QStringLiteral("gif");
        const QString path = temporaryFilePath(QStringLiteral("vantry-docx-img-%UUID%.%EXT%"), extension);
        if (!writeBytes(path, *bytes, QStringLiteral("in the page"))) {
            DDLogError(QStringLiteral("Failed to write inline image to temp path: %1").arg(path));
            return QString();
        }
        return processImageWithPath(path, image);
    }
    if (src.startsWith(QLatin1String("http://")) || src.startsWith(QLatin1String("https://"))) {
        VTError error;
        const std::optional<QString> path = downloadRemoteImage(src, &error);
        if (!path) {
            DDLogError(QStringLiteral("Error downloading remote image %1: %2").arg(src, error.message));
            return QString();
        }
        return processImageWithPath(*path, image);
    }
    QString path;
    if (src.startsWith(QLatin1String("file://"))) {
        path = QUrl(src).toLocalFile();
    } else if (src.startsWith(u'/')) {
        path = src;
    } else if (src.startsWith(u'~')) {
        // Only the tilde is replaced: "~/a.png" becomes the home folder followed by "/a.png".
        path = QDir::homePath() + src.mid(1);
    } else {
        path = baseDir.isEmpty() ? src : QDir(baseDir).filePath(src);
    }
    // Where decoding gives no value the path stays as it was, and the same holds for a null result
    // of the query removal below.
    path = decodeURLEncodedPath(path).value_or(path);
    const QString withoutQuery = VTNSString::removeAllQueryStrings(path);
    if (!withoutQuery.isNull()) path = withoutQuery;
    // Folders are turned away here as well as missing files.
    if (!QFileInfo(path).isFile()) {
        DDLogError(QStringLiteral("Image file not found at path: %1").arg(path));
        return QString();
    }
    // Only the document's own pictures go into the Word file, from the bytes judged.
    const VTFileAccess::ExportPicture picture = VTFileAccess::readPictureForExport(path, baseDir, kMaxLocalImageBytes);
    if (!picture.taken()) {
        // One of the document's own pictures, refused only for its size, is not left out quietly.
        if (VTFileAccess::exportMayRead(picture.path, baseDir) && QFileInfo(picture.path).size() > kMaxLocalImageBytes &&
            state().failure.isEmpty())
            state().failure = QStringLiteral("The picture %1 is larger than %2 MB, more than the Word export carries.")
                                  .arg(picture.path)
                                  .arg(kMaxLocalImageBytes / (1024 * 1024));
        return QString();
    }
    // One copy a picture, so that a picture used twice is stored once.
    QString copy = state().pictureCopies.value(picture.path);
    if (copy.isEmpty()) {
        // The source's suffix goes into a file name, so only one to five plain letters or digits
        // are let through: "JPG" becomes "jpg", while "x-y" becomes "img".
        static const QRegularExpression plainSuffix(QStringLiteral("^[a-z0-9]{1,5}$"));
        QString suffix = QFileInfo(path).suffix().toLower();
        if (!plainSuffix.match(suffix).hasMatch()) suffix = QStringLiteral("img");
        copy = temporaryFilePath(QStringLiteral("vantry-docx-img-%UUID%.%EXT%"), suffix);
        // The bytes already in hand are written instead of copying the file, which could have
        // changed since it was judged.
        if (!writeBytes(copy, picture.bytes, picture.path)) {
            DDLogError(QStringLiteral("Failed to write image to temp path: %1").arg(copy));
            return QString();
        }
        // Remembered only after the write succeeded, so a later use of the same picture does not
        // find a copy that was never made.
        state().pictureCopies.insert(picture.path, copy);
    }
    return processImageWithPath(copy, image);
}

// The last step for each source: settles the format, converts where needed, works out the size,
// registers the image and returns its drawing run.
QString VTWordConverter::processImageWithPath(const QString& sourcePath, xmlNode* element) {
    QString path = sourcePath;
    QFile file(path);
    QByteArray bytes;
    // A file that is too large or cannot be opened leaves bytes empty. It is then sniffed as None
    // and ends at the load error below.
    if (file.size() <= kMaxLocalImageBytes && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    const ImageKind kind = sniff(bytes);
    QString extension;
    const QString own = QFileInfo(path).suffix().toLower();
    switch (kind) {
    case ImageKind::PNG: extension = QStringLiteral("png"); break;
    case ImageKind::JPEG:
        // The suffix follows the bytes, so JPEG data in a file named ".png" is registered as
        // "jpg"; an existing "jpeg" is kept.
        extension = own == QLatin1String("jpeg") ? own : QStringLiteral("jpg");
        break;
    case ImageKind::GIF: extension = QStringLiteral("gif"); break;
    case ImageKind::SVG:
    case ImageKind::Other: {
        // Word shows PNG, JPEG and GIF everywhere; anything else becomes a PNG.
        const QByteArray png = convertToPNG(bytes, kind);
        // Leaves extension empty, which the check after the switch treats as a picture that could
        // not be loaded.
        if (png.isEmpty()) break;
        path = temporaryFilePath(QStringLiteral("vantry-docx-img-%UUID%.%EXT%"), QStringLiteral("png"));
        // The source names the picture in a failure message. For a data URL that would be the
        // entire encoded picture, so a short phrase stands in.
        const QString src = WordMarkup::attribute(element, "src");
        if (!writeBytes(path, png, src.startsWith(QLatin1String("data:")) ? QStringLiteral("in the page") : src)) {
            DDLogError(QStringLiteral("Failed to write inline image to temp path: %1").arg(path));
            return QString();
        }
        // The size below must be read from the PNG that goes into the file, not from the source it
        // was made from.
        bytes = png;
        extension = QStringLiteral("png");
        break;
    }
    case ImageKind::None: break;
    }
    QSize pixels;
    if (!extension.isEmpty()) {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // The header is usually enough; the picture is decoded only when its format cannot tell
        // the size.
        pixels = reader.size();
        if (!pixels.isValid()) {
            QImage decoded;
            if (reader.read(&decoded)) pixels = decoded.size();
        }
    }
    if (extension.isEmpty() || !pixels.isValid() || pixels.isEmpty()) {
        DDLogError(QStringLiteral("Failed to load image at path: %1").arg(sourcePath));
        return QString();
    }
    // For such an element the width, height and style are left aside: its pixel size and the fill
    // flag alone go into the EMU calculation.
    const bool fill = isMermaidExportImageElement(element, path);
    long long cx = 0, cy = 0;
    const QSize asked = fill ? pixels
                             : sizeAskedForPicture(WordMarkup::attribute(element, "width"),
                                                   WordMarkup::attribute(element, "height"),
                                                   WordMarkup::attribute(element, "style"), pixels);
    wordExportEMUSizeForPixelSize(asked, fill, &cx, &cy);
    if (cx < 1 || cy < 1) {
        DDLogError(QStringLiteral("Failed to determine export size for image: %1").arg(path));
        return QString();
    }
    const QString relId = addImageWithPath(path, extension);
    QString imageId;
    // The relationship id links the drawing to its data, while the record's id numbers the drawing
    // itself, so both are needed.
    for (const VTWordImageRecord& record : state().imageMap)
        if (record.relationshipId == relId) imageId = record.id;
    // Its description is what a reader of the file searches and hears for it (an SVG's words).
    return wordDrawingRunXML(QStringLiteral("Image"), relId, imageId, cx, cy,
                             element ? WordMarkup::attribute(element, "alt").simplified() : QString());
}

// --- Drawing run ----------------------------------------------------------------------------

QString VTWordConverter::wordDrawingRunXML(const QString& name, const QString& relId, const QString& imgID,
                                           long long widthEMU, long long heightEMU, const QString& description) {
    const QString id = encodeXMLAttribute(imgID);
    const QString rel = encodeXMLAttribute(relId);
    QString x;
    x.reserve(1200);
    // wordRunsFromContent recognizes a drawing by this bare opening tag and the run's first
    // closing tag, so the result has to stay a single run without attributes.
    x += QStringLiteral("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">");
    x += QStringLiteral("<wp:extent cx=\"%1\" cy=\"%2\"/>").arg(widthEMU).arg(heightEMU);
    // The three values are filled in by one arg call, which does not look at inserted text again;
    // a description holding "%1" stays intact.
    x += QStringLiteral("<wp:docPr id=\"%1\" name=\"%2\" descr=\"%3\"/>").arg(id, name, encodeXMLAttribute(description));
    x += QStringLiteral("<wp:cNvGraphicFramePr><a:graphicFrameLocks "
                        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>");
    x += QStringLiteral("<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                        "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">");
    x += QStringLiteral("<pic:nvPicPr><pic:cNvPr id=\"%1\" name=\"%2\"/><pic:cNvPicPr><a:picLocks "
                        "noChangeAspect=\"1\"/></pic:cNvPicPr></pic:nvPicPr>")
             .arg(id, name);
    x += QStringLiteral("<pic:blipFill><a:blip r:embed=\"%1\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>")
             .arg(rel);
    // The same size as in wp:extent above: one is the space kept in the line, the other the size
    // of the picture's shape.
    x += QStringLiteral("<pic:spPr><a:xfrm><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm><a:prstGeom "
                        "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>")
             .arg(widthEMU)
             .arg(heightEMU);
    x += QStringLiteral("</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
    return x;
}

QString VTWordConverter::wordDrawingRunXMLWithRelId(const QString& relId, const QString& imgID, long long widthEMU,
                                                    long long heightEMU) {
    return wordDrawingRunXML(QStringLiteral("Logo"), relId, imgID, widthEMU, heightEMU);
}

QString VTWordConverter::imageExtensionForData(const QByteArray& data) {
    // Too short to tell, and the check also keeps the byte accesses below within the data.
    if (data.size() < 4) return QStringLiteral("png");
    if (uchar(data[0]) == 0x47 && uchar(data[1]) == 0x49 && uchar(data[2]) == 0x46) return QStringLiteral("gif");
    if (uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8) return QStringLiteral("jpg");
    // Stands for anything that is neither GIF nor JPEG. For a download this is just a file name,
    // since processImageWithPath sniffs the bytes again.
    return QStringLiteral("png");
}

QSize VTWordConverter::rasterPixelSizeForPointSize(QSizeF points) {
    // Two pixels to the point, rounded up, and at least one pixel so that the image is never
    // empty. Doubles keep the product below from overflowing.
    double w = std::max(1.0, std::ceil(2.0 * points.width()));
    double h = std::max(1.0, std::ceil(2.0 * points.height()));
    if (w * h > double(kMaxRasterPixels)) {
        // Both sides shrink by the square root of the excess, which keeps the proportions: at four
        // times the budget each side is halved. Rounding down then keeps the area from creeping
        // back over.
        const double scale = std::sqrt(double(kMaxRasterPixels) / (w * h));
        w = std::max(1.0, std::floor(w * scale));
        h = std::max(1.0, std::floor(h * scale));
    }
    return QSize(int(w), int(h));
}
