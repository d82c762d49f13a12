// The conversion state and the small shared operations of the Word converter: relationship ids,
// footnote ids and reference runs, image sizes, paragraph tests and the image map.
#include "app/epub_docx/VTWordConverter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

#include "app/epub_docx/WordMarkup.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace {

// One object serves the whole process and is created on first use. Ids, footnote numbers and the
// image map belong to a single conversion only as long as resetCounters runs before the next one
// starts.
WordConversionState& stateStorage() {
    static WordConversionState s;
    return s;
}

// Kept outside WordConversionState, so the assignment in resetCounters does not touch the list;
// the same holds for the warning handler below.
QStringList& mermaidPaths() {
    static QStringList paths;
    return paths;
}

VTWordConverter::WarningHandler& warningHandler() {
    static VTWordConverter::WarningHandler handler;
    return handler;
}

// Accepts ASCII digits only, whereas QChar::isDigit would also take those of other scripts. An
// empty view is not a number.
bool allDigits(QStringView s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

WordConversionState& VTWordConverter::state() {
    return stateStorage();
}

void VTWordConverter::resetCounters() {
    // Everything starts afresh, the bookmark suffixes included, so that one document always
    // exports alike. Files an earlier conversion left behind go first.
    removeTemporaryFiles();
    // Assigned in place: a reference obtained earlier from state() stays valid and sees the fresh
    // values.
    stateStorage() = WordConversionState();
}

QString VTWordConverter::nextDocumentRelationshipId() {
    WordConversionState& s = state();
    // The number is used first and then advanced: if the counter stands at 10, this call returns
    // "rId10" and the next one "rId11". Images draw from the same counter, which keeps the ids
    // distinct.
    return QStringLiteral("rId%1").arg(s.nextRelationshipNumber++);
}

void VTWordConverter::setMermaidExportImagePaths(const QStringList& paths) {
    mermaidPaths() = paths;
}

void VTWordConverter::clearMermaidExportImagePaths() {
    mermaidPaths().clear();
}

QStringList VTWordConverter::mermaidExportImagePaths() {
    return mermaidPaths();
}

void VTWordConverter::setWarningHandler(WarningHandler handler) {
    warningHandler() = std::move(handler);
}

void VTWordConverter::warn(const QString& message) {
    DDLogWarn(message);
    // Stored before the handler is called, so a handler that looks at the state already finds the
    // message. Having no handler set is allowed.
    state().warnings << message;
    if (warningHandler()) warningHandler()(message);
}

// --- Footnotes ------------------------------------------------------------------------------

QString VTWordConverter::footnoteIdFromReference(const QString& value) {
    if (value.isEmpty()) return QString();
    QStringView v(value);
    // One leading "#" is dropped, so link targets and plain id values are read alike: "#fn:note"
    // and "fn:note" both give "note".
    if (v.startsWith(u'#')) v = v.mid(1);
    // The prefix is six characters long, so anything shorter than seven has no id after it and
    // gives an empty string. "#fnref:3" gives "3".
    if (v.startsWith(u"fnref:") || v.startsWith(u"fnref-"))
        return v.size() < 7 ? QString() : v.mid(6).toString();
    if (v.startsWith(u"fn:") || v.startsWith(u"fn-"))
        return v.size() < 4 ? QString() : v.mid(3).toString();
    // Without a separator only digits are accepted: "fn12" gives "12", while a word such as
    // "fnord" is no footnote.
    if (v.startsWith(u"fn") && v.size() > 2 && allDigits(v.mid(2))) return v.mid(2).toString();
    return QString();
}

QString VTWordConverter::footnoteReferenceOfLink(xmlNode* link) {
    // Links that lead from a note back to the text are ruled out first, because their targets can
    // have the same form as a reference. Then href is tried, and id only if href gives nothing.
    if (isFootnoteBackReference(link)) return QString();
    const QString fromHref = footnoteIdFromReference(WordMarkup::attribute(link, "href"));
    if (!fromHref.isEmpty()) return fromHref;
    return footnoteIdFromReference(WordMarkup::attribute(link, "id"));
}

long VTWordConverter::footnoteNumberFor(const QString& footnoteId) {
    WordConversionState& s = state();
    const auto it = s.footnoteNumbers.constFind(footnoteId);
    // A repeated reference reuses its number; only an unseen id advances the counter. The ids a,
    // b, a therefore get n, n+1, n, numbered in the order of first request.
    if (it != s.footnoteNumbers.constEnd()) return it.value();
    const long number = s.nextFootnoteNumber++;
    s.footnoteNumbers.insert(footnoteId, number);
    return number;
}

QString VTWordConverter::footnoteReferenceRun(const QString& footnoteId) {
    // Building the run may assign the number, so the order in which runs are built decides the
    // numbering.
    return QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/><w:vertAlign "
                          "w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"%1\"/></w:r>")
        .arg(footnoteNumberFor(footnoteId));
}

// --- Images ---------------------------------------------------------------------------------

QSize VTWordConverter::pixelSizeForExportImage(const QImage& image) {
    // A null image has size 0 by 0, which the size calculation below turns into an extent of zero.
    if (image.isNull()) return QSize(0, 0);
    return image.size();
}

void VTWordConverter::wordExportEMUSizeForImage(const QImage& image, bool fillToPageWidth,
                                                long long* widthEMU, long long* heightEMU) {
    wordExportEMUSizeForPixelSize(pixelSizeForExportImage(image), fillToPageWidth, widthEMU, heightEMU);
}

void VTWordConverter::wordExportEMUSizeForPixelSize(QSize px, bool fillToPageWidth, long long* widthEMU,
                                                    long long* heightEMU) {
    const double w = px.width();
    const double h = px.height();
    // Covers missing outputs as well as empty sizes: whichever pointer is given still receives 0,
    // and the divisions by w further down never see zero.
    if (!widthEMU || !heightEMU || w <= 0 || h <= 0) {
        if (widthEMU) *widthEMU = 0;
        if (heightEMU) *heightEMU = 0;
        return;
    }
    constexpr double kPrintableWidth = 468.0;  // points: 6.5 inches
    constexpr double kEMUPerPoint = 12700.0;
    // Pixels count as 96 to the inch and points as 72, so 200 x 100 px is 150 x 75 pt, or 1905000
    // x 952500 EMU when it fits the page.
    const double widthPt = w * 72.0 / 96.0;
    const double heightPt = h * 72.0 / 96.0;
    double wEMU, hEMU;
    if (fillToPageWidth) {
        // Small pictures are enlarged as well: the width is always 468 pt (5943600 EMU), and the
        // height follows from the pixel ratio.
        wEMU = kPrintableWidth * kEMUPerPoint;
        hEMU = (h / w) * kPrintableWidth * kEMUPerPoint;
    } else if (widthPt <= kPrintableWidth) {
        wEMU = widthPt * kEMUPerPoint;
        hEMU = heightPt * kEMUPerPoint;
    } else {
        wEMU = kPrintableWidth * kEMUPerPoint;
        // Both sides shrink by one factor: 1248 x 800 px is 936 x 600 pt and becomes 468 x 300 pt.
        hEMU = heightPt * (kPrintableWidth / widthPt) * kEMUPerPoint;
    }
    // A tall picture (a long diagram) is scaled down to the page's printable height, so that
    // Word shows all of it on one page.
    constexpr double kPrintableHeight = 648.0;  // points: 9 inches
    if (hEMU > kPrintableHeight * kEMUPerPoint) {
        // The width is scaled first, while hEMU still holds the old height. 480 x 1920 px is 360 x
        // 1440 pt and ends as 162 x 648 pt, so even a picture set to fill the width can end up
        // narrower.
        wEMU *= kPrintableHeight * kEMUPerPoint / hEMU;
        hEMU = kPrintableHeight * kEMUPerPoint;
    }
    *widthEMU = std::llround(wEMU);
    *heightEMU = std::llround(hEMU);
}

bool VTWordConverter::isMermaidExportImageElement(xmlNode* element, const QString& imagePath) {
    // The page draws every SVG to the same files; one that is no diagram's keeps its own size.
    if (WordMarkup::attribute(element, "class") == QLatin1String(kOwnSVGPictureClass)) return false;
    // The class attribute can list several names, hence the substring test. The exact comparison
    // above has to come first, since such a picture could still match one of these tests.
    if (WordMarkup::attribute(element, "class").contains(QLatin1String("mermaid-exported-image")))
        return true;
    if (WordMarkup::attribute(element, "data-vt-fill-width") == QLatin1String("1")) return true;
    return !imagePath.isEmpty() && imagePath.contains(QLatin1String("vantry-docx-mermaid-"));
}

// --- Paragraph tests ------------------------------------------------------------------------

bool VTWordConverter::wordParagraphXMLIsWhitespaceOnly(const QString& xml) {
    if (!xml.startsWith(QLatin1String("<w:p"))) return false;
    static const char* const kContentMarkers[] = {
        "<w:drawing",      "<w:tbl",         "<w:footnoteReference", "<w:endnoteReference",
        "<w:commentReference", "<w:commentRangeStart", "<w:commentRangeEnd", "<w:bookmarkStart",
        "<w:bookmarkEnd",  "<w:hyperlink",   "<m:oMath",  "<w:del", "<w:ins", "<w:sym",
        "<w:object",       "<w:pict",        "<w:fldSimple", "<w:fldChar"};
    // Any of these makes the paragraph count as content even when it shows no text, so an anchor
    // such as a bookmark is not taken for a blank line.
    for (const char* marker : kContentMarkers)
        if (xml.contains(QLatin1String(marker))) return false;
    static const Regex text(QStringLiteral("<w:t[^>]*>([^<]*)</w:t>"));
    QString joined;
    text.enumerate(xml, [&](const platform::RegexMatch& m) {
        joined += m.captured(xml, 1);
        return true;
    });
    // Text split over several runs is judged as a whole, and a paragraph without any w:t is blank
    // too.
    return joined.trimmed().isEmpty();
}

QString VTWordConverter::stripTrailingSoftBreaksFromParagraphContent(const QString& runs) {
    if (runs.isEmpty()) return runs;
    static const QString kBreakRun = QStringLiteral("<w:r><w:br/></w:r>");
    static const QString kBreak = QStringLiteral("<w:br/>");
    QString copy = runs;
    while (true) {
        // The trimmed copy serves only the test. Since nothing but whitespace follows the match,
        // lastIndexOf finds that same break in the untrimmed string. Each pass removes one break,
        // so the loop ends; two break runs after a text run take two passes.
        const QString trimmed = copy.trimmed();
        if (trimmed.endsWith(kBreakRun)) {
            copy.remove(copy.lastIndexOf(kBreakRun), kBreakRun.size());
        } else if (trimmed.endsWith(kBreak)) {
            copy.remove(copy.lastIndexOf(kBreak), kBreak.size());
        } else {
            break;
        }
    }
    return copy;
}

// --- Image map ------------------------------------------------------------------------------

std::optional<QString> VTWordConverter::decodeURLEncodedPath(const std::optional<QString>& path) {
    if (!path) return std::nullopt;
    QString p = *path;
    p.replace(QLatin1String("%20"), QLatin1String(" "));
    p.replace(QLatin1String("%2F"), QLatin1String("/"));
    p.replace(QLatin1String("%3A"), QLatin1String(":"));
    p.replace(QLatin1String("%2E"), QLatin1String("."));
    p.replace(QLatin1String("%2D"), QLatin1String("-"));
    p.replace(QLatin1String("%5F"), QLatin1String("_"));
    // With no "%" left after the common escapes, the general decoding is not needed.
    if (!p.contains(u'%')) return p;
    // A stray "%" (not an escape, or escapes that are not UTF-8) keeps the path as it stands.
    const QByteArray decoded = QByteArray::fromPercentEncoding(p.toUtf8());
    const QString text = QString::fromUtf8(decoded);
    // Bytes that are not UTF-8 show up as replacement characters: "a%FF.png" is returned as it
    // was. If the path already contained such a character, finding one proves nothing and the
    // decoded text is used.
    if (text.contains(QChar::ReplacementCharacter) && !p.contains(QChar::ReplacementCharacter))
        return p;
    return text;
}

QString VTWordConverter::addImageWithPath(const QString& path, const std::optional<QString>& extension) {
    WordConversionState& s = state();
    const QString decoded = decodeURLEncodedPath(path).value_or(QString());
    // Paths are compared after decoding, so "a%20b.png" and "a b.png" share one record and one
    // relationship. The extension given by a later call is then ignored.
    for (const VTWordImageRecord& record : s.imageMap)
        if (record.path == decoded) return record.relationshipId;
    VTWordImageRecord record;
    record.relationshipId = nextDocumentRelationshipId();
    record.path = decoded;
    record.extension = extension && !extension->isEmpty() ? *extension : QStringLiteral("png");
    // The image number is separate from the relationship number and serves to name the file in the
    // media folder.
    record.id = QString::number(s.nextImageNumber++);
    s.imageMap.append(record);
    return record.relationshipId;
}

void VTWordConverter::copyImageFilesToWordDirectory(const QString& wordDirectory) {
    WordConversionState& s = state();
    if (s.imageMap.isEmpty()) {
        DDLogWarn(QStringLiteral("No images to copy, returning early"));
        return;
    }
    const QString media = QDir(wordDirectory).filePath(QStringLiteral("media"));
    if (!QDir().mkpath(media)) {
        DDLogError(QStringLiteral("Failed to create media directory: %1").arg(media));
        return;
    }
    for (VTWordImageRecord& record : s.imageMap) {
        const QString source = decodeURLEncodedPath(record.path).value_or(QString());
        // A missing file is logged and skipped, and the other images are still copied; its record
        // gets no destPath.
        if (!QFileInfo(source).isFile()) {
            DDLogError(QStringLiteral("Image file not found: %1").arg(source));
            continue;
        }
        // The name comes from the record's number, so sources with equal file names do not
        // collide: record 3 with "jpg" becomes media/image3.jpg.
        const QString dest = QDir(media).filePath(
            QStringLiteral("image%1.%2").arg(record.id, record.extension.isEmpty() ? QStringLiteral("png")
                                                                                   : record.extension));
        // QFile::copy refuses to overwrite, so a file left at the destination has to go first.
        QFile::remove(dest);
        QFile in(source);
        if (in.copy(dest)) {
            record.destPath = dest;
            DDLogDebug(QStringLiteral("Successfully copied image to: %1").arg(dest));
        } else {
            DDLogError(QStringLiteral("Failed to copy image %1 to %2: %3").arg(source, dest, in.errorString()));
        }
    }
}

void VTWordConverter::resetImageMap() {
    WordConversionState& s = state();
    s.imageMap.clear();
    s.nextImageNumber = 1;
    // This counter also serves relationships that are not images, so the reset belongs before any
    // id of the new document is handed out; afterwards, rId10 could be issued twice.
    s.nextRelationshipNumber = 10;
}
