// The running header and footer of a Word export: three slots each, whose placeholders become
// the title, dates, paths, metadata values, page fields, heading references and a logo.
//
// Values come from the document and the user (a title may hold anything), so placeholders
// are first turned into private sentinels, values are put in as text, everything is escaped
// as text runs, and only then do the sentinels become fields and the logo drawing.
#include "app/epub_docx/VTWordConverter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QBuffer>
#include <QLocale>
#include <QMutex>
#include "platform/core/SaveFile.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include "app/processing/Metadata.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;

namespace {

// Guards g_clock, which setHeaderFooterClock writes and now() reads, possibly from different
// threads.
QMutex g_clockMutex;
std::function<QDateTime()> g_clock;

// An installed clock is called with the lock held, so it must not call setHeaderFooterClock
// itself: QMutex is not recursive and would block for good.
QDateTime now() {
    QMutexLocker lock(&g_clockMutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

// Sentinels: private-use characters no value can carry (values lose them before they go in).
constexpr char16_t kOpen = 0xE000;
constexpr char16_t kClose = 0xE001;

// The name of a field between the two marks: sentinel("page") is U+E000, "page", U+E001.
// processHeaderFooterFieldContent looks for exactly this shape.
QString sentinel(const QString& what) { return QChar(kOpen) + what + QChar(kClose); }

// Without this a title holding U+E000, "page", U+E001 would be read as a page field instead of
// shown as text.
QString withoutSentinelCharacters(QString value) {
    value.remove(QChar(kOpen));
    value.remove(QChar(kClose));
    return value;
}

// Both strings are UTF-16 and the length counts code units, so the buffer is taken over as it is.
// The QString constructor copies, so the result may outlive s.
QString fromICU(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// QLocale names have the form "de_DE", which ICU accepts as a locale identifier.
icu::Locale userLocale() {
    return icu::Locale(QLocale().name().toUtf8().constData());
}

// A date and time by ICU styles (kNone for a part left out) or by a pattern.
QString formatDate(const QDateTime& when, const QString& strftime, bool isTime) {
    // UDate counts milliseconds since the epoch, as QDateTime does here. Just the instant passes
    // over; a time zone set on the QDateTime itself does not reach ICU.
    const UDate date = UDate(when.toMSecsSinceEpoch());
    icu::UnicodeString out;
    std::unique_ptr<icu::DateFormat> format;
    UErrorCode status = U_ZERO_ERROR;
    const QString f = strftime.trimmed();
    // The three locale styles count only when they are the whole format, with %x for dates and %X
    // for times. Everything else is taken as a pattern.
    if (f == QLatin1String("%c")) {
        format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium,
                                                             userLocale()));
    } else if (!isTime && f == QLatin1String("%x")) {
        format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, userLocale()));
    } else if (isTime && f == QLatin1String("%X")) {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, userLocale()));
    } else {
        // "%Y-%m-%d" becomes "yyyy-MM-dd" here. The UnicodeString takes a length in UTF-16 units,
        // which is what QString::size gives.
        const QString pattern = VTWordConverter::convertStrftimeToNSDateFormat(f);
        const icu::UnicodeString p(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()));
        auto simple = std::make_unique<icu::SimpleDateFormat>(p, userLocale(), status);
        // A pattern that ICU refuses gives an empty string, so the placeholder vanishes from the
        // header and the export goes on.
        if (U_FAILURE(status)) return QString();
        format = std::move(simple);
    }
    if (!format) return QString();
    format->format(date, out);
    return fromICU(out);
}

QString slot(const QVariantMap& content, const char* key) { return content.value(QLatin1String(key)).toString(); }

// The comparison is in UTF-8 bytes, not characters, and a short write stops before commit. The
// error is filled in only when the caller passed one.
bool writeText(const QString& path, const QString& text, VTError* error) {
    platform::SaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    if (error)
        *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                         QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    return false;
}

// Builds one whole part. The flag picks the slot keys, the root element, the paragraph style and
// the part name under which a logo's relationship is recorded.
QString partText(const QVariantMap& content, bool header) {
    const QString root = header ? QStringLiteral("w:hdr") : QStringLiteral("w:ftr");
    const QString part = header ? QStringLiteral("header") : QStringLiteral("footer");
    const QString style = header ? QStringLiteral("Header") : QStringLiteral("Footer");
    const QString l = slot(content, header ? "topLeft" : "bottomLeft");
    const QString c = slot(content, header ? "topCenter" : "bottomCenter");
    const QString r = slot(content, header ? "topRight" : "bottomRight");
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    x += VTWordConverter::headerFooterPartOpenTag(root);
    // The slots are turned into runs before the layout is chosen. The layout goes by the slot
    // templates, not by these results, so a slot holding "%title" in an untitled document still
    // counts as filled.
    const QString runsL = VTWordConverter::processHeaderFooterFieldContent(l, content, part);
    const QString runsC = VTWordConverter::processHeaderFooterFieldContent(c, content, part);
    const QString runsR = VTWordConverter::processHeaderFooterFieldContent(r, content, part);
    if (l.isEmpty() && c.isEmpty() && r.isEmpty()) {
        // Word wants at least one paragraph in a header or footer part.
        x += QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"%1\"/></w:pPr></w:p>\n").arg(style);
    } else if (l.isEmpty() && r.isEmpty()) {
        // A centre slot alone needs no tab stops: the paragraph itself is centred.
        x += QStringLiteral("<w:p>\n<w:pPr><w:pStyle w:val=\"%1\"/><w:jc w:val=\"center\"/></w:pPr>\n").arg(style);
        x += runsC + QStringLiteral("</w:p>\n");
    } else {
        x += QStringLiteral("<w:p>\n<w:pPr><w:pStyle w:val=\"%1\"/>").arg(style);
        // A stop is declared only for a filled slot, because the tab runs below jump to the next
        // declared stop. With left and right filled, one tab goes straight to 9360; a centre stop
        // left in would catch the right text at 4680.
        if (!c.isEmpty() || !r.isEmpty()) {
            x += QStringLiteral("<w:tabs>");
            // Positions are in twentieths of a point: 9360 is 468 points or 6.5 inches, the
            // printable width that sizeAskedForPicture also reckons with, and 4680 is its middle.
            if (!c.isEmpty()) x += QStringLiteral("<w:tab w:val=\"center\" w:pos=\"4680\"/>");
            if (!r.isEmpty()) x += QStringLiteral("<w:tab w:val=\"right\" w:pos=\"9360\"/>");
            x += QStringLiteral("</w:tabs>");
        }
        x += QStringLiteral("</w:pPr>\n");
        x += runsL;
        if (!c.isEmpty()) x += QStringLiteral("<w:r><w:tab/></w:r>\n") + runsC;
        if (!r.isEmpty()) x += QStringLiteral("<w:r><w:tab/></w:r>\n") + runsR;
        x += QStringLiteral("</w:p>\n");
    }
    x += QStringLiteral("</") + root + u'>';
    return x;
}

}  // namespace

// An empty function brings back the system clock, since now() tests g_clock before it calls it.
void VTWordConverter::setHeaderFooterClock(std::function<QDateTime()> clock) {
    QMutexLocker lock(&g_clockMutex);
    g_clock = std::move(clock);
}

QString VTWordConverter::headerTemplate(const QVariantMap& content) { return partText(content, true); }

QString VTWordConverter::footerTemplate(const QVariantMap& content) { return partText(content, false); }

// wordDrawingRunXML uses the wp: and r: prefixes without declaring them, so the root has to. A
// part with a logo would not be well-formed namespaced XML otherwise.
QString VTWordConverter::headerFooterPartOpenTag(const QString& rootName) {
    return QStringLiteral(
               "<%1 xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
               "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
               "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">\n")
        .arg(rootName);
}

// Turns one slot into runs. "Page %page" first becomes "Page " and a page sentinel; the loop then
// writes a text run for "Page " and a PAGE field after it. The part name matters only for a logo.
QString VTWordConverter::processHeaderFooterFieldContent(const QString& text, const QVariantMap& content,
                                                         const QString& part) {
    if (text.isEmpty()) return QString();
    if (text.contains(QLatin1String("%logo"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("%image"), Qt::CaseInsensitive))
        ensureHeaderFooterLogoRegistered();
    // The slot text itself is the user's template: sentinels in it would be taken for ours.
    const QString a = replaceVariablesInString(withoutSentinelCharacters(text), content, false);
    // Text runs first (values escaped as text), then the sentinels become markup.
    QString runs;
    qsizetype at = 0;
    // Empty stretches write no run, as between two adjacent fields. The preserve attribute keeps
    // edge spaces, such as the one after "Page" before a page number.
    auto textRun = [&](qsizetype from, qsizetype to) {
        if (to > from)
            runs += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + encodeXMLText(a.mid(from, to - from)) +
                    QStringLiteral("</w:t></w:r>");
    };
    // Each turn writes the text before a sentinel, then its field, and moves past the closing
    // mark. An opening mark without a closing one ends the loop, and the rest goes out as text.
    while (at < a.size()) {
        const qsizetype open = a.indexOf(QChar(kOpen), at);
        if (open < 0) break;
        const qsizetype close = a.indexOf(QChar(kClose), open);
        if (close < 0) break;
        textRun(at, open);
        runs += substituteWordFields(a.mid(open + 1, close - open - 1), part);
        at = close + 1;
    }
    // What follows the last sentinel, or the whole string when there was none.
    textRun(at, a.size());
    return runs;
}

QString VTWordConverter::replaceVariablesInString(const QString& text, const QVariantMap& content, bool firstPageOnly) {
    QString s = text;
    // A "%%(...)" block keeps its inner text when firstPageOnly is set and is dropped otherwise.
    // This runs first, so placeholders inside a dropped block never become fields or values.
    static const Regex firstPage(QStringLiteral("%%\\(([^\\]]+)\\)"));
    s = firstPage.replaceAll(s, firstPageOnly ? QStringLiteral("$1") : QString());
    // Field placeholders become sentinels before any value goes in, so no value can make one.
    static const Regex heading(QStringLiteral("%h([1-6])"), platform::RegexCaseInsensitive);
    // The mark and the letter h are literal in the replacement and only the digit is captured, so
    // "%h2" and "%H2" both give the sentinel "h2".
    s = heading.replaceAll(s, sentinel(QStringLiteral("h$1")));
    static const Regex fields(QStringLiteral("%(logo|image|page|total)"), platform::RegexCaseInsensitive);
    {
        QString out;
        qsizetype at = 0;
        // The matches are walked by hand, not with replaceAll, so that the captured name can be
        // lowercased: "%PAGE" and "%page" give the same sentinel.
        fields.enumerate(s, [&](const platform::RegexMatch& m) {
            out += s.mid(at, m.start() - at) + sentinel(m.captured(s, 1).toLower());
            at = m.end();
            return true;
        });
        s = out + s.mid(at);
    }
    // The clock is read once, so %date and %time in a slot describe the same instant even around
    // midnight.
    const QDateTime when = now();
    // A format given in content wins over the user default, even an empty one: an empty dateFormat
    // there skips the user default and ends at "%Y-%m-%d" below.
    const QString dateFormat = content.contains("dateFormat") ? content.value("dateFormat").toString()
                                                              : platform::UserDefaults::standardUserDefaults().stringForKey(
                                                                    QStringLiteral("headerFooterDateFormat"));
    const QString timeFormat = content.contains("timeFormat") ? content.value("timeFormat").toString()
                                                              : platform::UserDefaults::standardUserDefaults().stringForKey(
                                                                    QStringLiteral("headerFooterTimeFormat"));
    const QString path = content.value("path").toString();
    const QString fileName = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    // Only the last suffix goes: "notes.v2.md" has the base name "notes.v2".
    const QString baseName = fileName.isEmpty() ? QString() : QFileInfo(fileName).completeBaseName();
    const std::pair<const char*, QString> values[] = {
        // Longer names first: "%filename" before nothing that is its prefix, "%basename" alike.
        {"%filename", fileName},
        {"%basename", baseName},
        {"%title", content.value("title").toString()},
        {"%date", formatDate(when, dateFormat.trimmed().isEmpty() ? QStringLiteral("%Y-%m-%d") : dateFormat, false)},
        {"%time", formatDate(when, timeFormat.trimmed().isEmpty() ? QStringLiteral("%H:%M") : timeFormat, true)},
        {"%path", path},
    };
    // One pass over the text: a value that holds a placeholder's name stays as it is.
    // One pass over the text: a value that holds a placeholder's name stays as it is. The six
    // names are case-sensitive, "%md_" is not; a key runs to white space or a field.
    static const Regex variable(
        QStringLiteral("%(filename|basename|title|date|time|path)|%(?i:md_)([^\\s\\x{E000}\\x{E001}]+)"));
    QString out;
    qsizetype at = 0;
    // Output is built beside the text and never searched again, so a title that reads "%date" is
    // printed as "%date".
    variable.enumerate(s, [&](const platform::RegexMatch& m) {
        QString value;
        if (m.hasGroup(2)) {
            // Fields are sentinels by now, so in "%md_author%page" the key ends before the page
            // field and is "author".
            value = metadataValueForMDPlaceholder(m.captured(s, 2), content);
        } else {
            const QString name = m.captured(s, 0);
            // The names in the pattern and in this table have to stay in step: one that is only in
            // the pattern would be replaced by nothing.
            for (const auto& [key, v] : values)
                if (name == QLatin1String(key)) value = v;
        }
        out += s.mid(at, m.start() - at) + withoutSentinelCharacters(value);
        at = m.end();
        return true;
    });
    return out + s.mid(at);
}

// Takes the name between two marks and gives the markup for it. A name it does not know gives an
// empty string, so nothing is shown in its place.
QString VTWordConverter::substituteWordFields(const QString& field, const QString& part) {
    if (field.isEmpty()) return QString();
    const QString f = field.toLower();
    // STYLEREF shows the text of a paragraph in the named heading style, so "h2" follows the
    // current "Heading 2" as the pages go on.
    if (f.size() == 2 && f[0] == u'h' && f[1] >= u'1' && f[1] <= u'6')
        return QStringLiteral("<w:fldSimple w:instr=\" STYLEREF &quot;Heading %1&quot; \\* MERGEFORMAT \"/>").arg(f[1]);
    if (f == QLatin1String("page")) return QStringLiteral("<w:fldSimple w:instr=\"PAGE\"/>");
    if (f == QLatin1String("total")) return QStringLiteral("<w:fldSimple w:instr=\"NUMPAGES\"/>");
    if (f == QLatin1String("logo") || f == QLatin1String("image")) {
        ensureHeaderFooterLogoRegistered();
        WordConversionState& s = state();
        // Without a usable logo the placeholder disappears. With one, its id is noted for the part
        // being built, because Word resolves a drawing's r:embed through the relationships of the
        // part it stands in.
        if (s.headerFooterLogoRun.isEmpty() || s.headerFooterLogoRelId.isEmpty()) return QString();
        (part == QLatin1String("header") ? s.headerRelationshipIds : s.footerRelationshipIds)
            .insert(s.headerFooterLogoRelId);
        return s.headerFooterLogoRun;
    }
    return QString();
}

// A placeholder's key cannot hold white space, so keys are compared without it and in lower case:
// "%md_authorname" finds "Author Name".
QString VTWordConverter::normalizedMetadataPlaceholderKey(const QString& key) {
    QString out;
    for (QChar c : key)
        if (!c.isSpace()) out += c.toLower();
    return out;
}

QString VTWordConverter::metadataValueForMDPlaceholder(const QString& key, const QVariantMap& content) {
    if (key.isEmpty()) return QString();
    const QVariantMap metadata = content.value("metadata").toMap();
    if (!metadata.isEmpty()) {
        // The exact key is tried first and wins when it holds a non-empty string. Values of other
        // types are passed over here and in the loop below.
        const QVariant direct = metadata.value(key);
        if (direct.typeId() == QMetaType::QString && !direct.toString().isEmpty()) return direct.toString();
        const QString wanted = normalizedMetadataPlaceholderKey(key);
        // QVariantMap is walked in key order, so among keys that normalize alike the first in that
        // order decides, even when its string is empty.
        for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
            if (normalizedMetadataPlaceholderKey(it.key()) == wanted && it.value().typeId() == QMetaType::QString)
                return it.value().toString();
    }
    // The raw metadata text is asked only when the map gave no string for the key.
    QString source = content.value("metadataSource").toString();
    if (source.isEmpty()) return QString();
    // A leading comment line is not part of the metadata.
    if (source.section(u'\n', 0, 0).trimmed().startsWith(QLatin1String("<!--"))) source = source.section(u'\n', 1);
    const QString value = MultiMarkdown::extractMetaDataValue(key, source);
    return value.isNull() ? QString() : value;
}

void VTWordConverter::ensureHeaderFooterLogoRegistered() {
    WordConversionState& s = state();
    if (s.headerFooterLogoChecked) return;
    // Set before the work starts, so that a missing or broken logo is tried once per conversion
    // state and not again for each slot that names it.
    s.headerFooterLogoChecked = true;
    s.headerFooterLogoRun.clear();
    s.headerFooterLogoRelId.clear();
    // The setting holds either the image's bytes or the path of a file; both end up in bytes.
    const QVariant value =
        platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("headerFooterLogo"));
    QByteArray bytes;
    if (value.typeId() == QMetaType::QByteArray) {
        bytes = value.toByteArray();
    } else if (value.isValid()) {
        const QString path = value.toString();
        QFile file(path);
        // The size is checked before anything is read, and isFile rules out folders.
        if (!path.isEmpty() && QFileInfo(path).isFile() && file.size() <= 20LL * 1024 * 1024 &&
            file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty()) return;
    const QString extension = imageExtensionForData(bytes);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Usually read from the image's header alone. Some formats cannot tell their size that way,
    // and then the image is decoded once to learn it.
    QSize size = reader.size();
    if (!size.isValid()) {
        QImage image;
        if (reader.read(&image)) size = image.size();
    }
    if (!size.isValid() || size.isEmpty()) {
        DDLogWarn(QStringLiteral("The header and footer logo is not an image"));
        return;
    }
    // The path is on the state's list of temporary files from here on, so removeTemporaryFiles
    // also clears up after a failed write.
    const QString path = temporaryFilePath(QStringLiteral("vantry-docx-logo-%UUID%.%EXT%"), extension);
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return;
    double w = size.width();
    double h = size.height();
    long long cx, cy;
    // The logo is at most 50 pixels high and is never enlarged. At 96 pixels an inch one pixel is
    // 9525 EMU, so 50 pixels are 476250. A 200 by 100 logo becomes 100 by 50: cx is 952500 and cy
    // 476250.
    if (h > 50) {
        w = w * 50.0 / h;
        cx = static_cast<long long>(w * 9525);
        cy = 476250;
    } else {
        cx = static_cast<long long>(w * 9525);
        cy = static_cast<long long>(h * 9525);
    }
    const QString relId = addImageWithPath(path, extension);
    QString imageId;
    // The drawing needs the record's own id besides the relationship id, and addImageWithPath
    // returns only the latter.
    for (const VTWordImageRecord& record : s.imageMap)
        if (record.relationshipId == relId) imageId = record.id;
    // Both fields are set last and together, so after any early return above they are still empty
    // and substituteWordFields leaves the logo out.
    s.headerFooterLogoRelId = relId;
    s.headerFooterLogoRun = wordDrawingRunXMLWithRelId(relId, imageId, cx, cy);
}

// Writes the relationships file of one part, named after it: a part "header1.xml" gets
// "_rels/header1.xml.rels". A part without relationships needs no such file, which counts as
// success.
bool VTWordConverter::writePartRelationshipsForRelIds(const QSet<QString>& relIds, const QString& partName,
                                                      const QString& wordDirectory, VTError* error) {
    if (relIds.isEmpty()) return true;
    const QString rels = QDir(wordDirectory).filePath(QStringLiteral("_rels"));
    if (!QDir().mkpath(rels)) {
        if (error)
            *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512, QStringLiteral("Could not create the folder %1").arg(rels));
        return false;
    }
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n");
    // A QSet has no fixed order, so the ids are sorted to give the same file for the same input.
    QStringList ids(relIds.cbegin(), relIds.cend());
    ids.sort();
    // An id without an image record writes no line. The target is made from the record's id and
    // extension and must match the name the picture has in the media folder.
    for (const QString& id : ids)
        for (const VTWordImageRecord& record : state().imageMap)
            if (record.relationshipId == id)
                x += QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                    "relationships/image\" Target=\"media/image%2.%3\"/>\n")
                         .arg(encodeXMLAttribute(id), record.id,
                              record.extension.isEmpty() ? QStringLiteral("png") : record.extension);
    x += QStringLiteral("</Relationships>");
    return writeText(QDir(rels).filePath(partName + QStringLiteral(".rels")), x, error);
}
