/*
 * Supplies the pieces for exporting and importing highlights: file checks, file names and the
 * JavaScript run against the page's Vantry.highlights object. On import, bytes pass from
 * readFile() through validate() to mergeScript(). On export, contextJSON() feeds exportScript() or
 * sidecarExportScript(). The functions keep no state and run no script themselves; they return
 * text for the caller to evaluate.
 */
#include "app/reading/VTHighlightsFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "app/document/VTLocalizedStrings.h"
#include "app/processing/TextFileReading.h"

namespace VTHighlightsFile {

namespace {

// The position in this table is the format tag, so the order matters: formatTitle() relies on 2
// and 3, and an invalid tag falls back to entry 0. The last column is the page function that
// exportScript() calls.
constexpr Format kFormats[kFormatCount] = {
    {"Markdown", "md", "toMarkdown"},     {"HTML", "html", "toHTML"},
    {"Plain Text", "txt", "toPlainText"}, {"CSV (Readwise)", "csv", "toCSV"},
    {"JSON", "json", "toJSONExport"},
};

// QJsonDocument takes only an array or object at the top, so the text is wrapped in an array and
// the brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b", quotes included.
QString jsString(const QString& text) {
    // A JSON string literal is a JavaScript string literal (U+2028/9 escaped for old engines).
    QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(1, quoted.size() - 2);
    quoted.replace(QChar(0x2028), QLatin1String("\\u2028")).replace(QChar(0x2029), QLatin1String("\\u2029"));
    return quoted;
}

}  // namespace

// An empty message is replaced by the localized text for an invalid file, so the error has
// something to show.
VTError error(const QString& message) {
    return VTError(QString::fromLatin1(kErrorDomain), 1,
                   message.isEmpty() ? reading_mode_localized_string(QStringLiteral("rm.import.invalidFile")) : message);
}

// An out-of-range tag such as -1 becomes 0, Markdown, which keeps table lookups within bounds.
int clampFormat(int tag) {
    return tag >= 0 && tag < kFormatCount ? tag : 0;
}

const Format& format(int tag) {
    return kFormats[clampFormat(tag)];
}

QString formatTitle(int tag) {
    switch (clampFormat(tag)) {
    case 2: return reading_mode_localized_string(QStringLiteral("rm.export.formatPlainText"));
    case 3: return reading_mode_localized_string(QStringLiteral("rm.export.formatCSVReadwise"));
    default: return QString::fromLatin1(format(tag).title);
    }
}

// This text passes validate(), while hasHighlights() answers false for it.
QString emptyFileText() {
    return QStringLiteral(
        "{\"format\":\"vantry.highlights\",\"formatVersion\":1,\"title\":\"\",\"url\":\"\",\"author\":\"\","
        "\"exportedAt\":\"\",\"highlights\":[]}");
}

// The Z is literal text in the pattern, so the time has to be in UTC before it is formatted.
QString exportedAtNow() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// Highlights must be an array, though it may be empty. The format field may be absent, but if
// present, even as null, it must be the expected string.
VTResult<QJsonObject> validate(const QByteArray& text) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError)
        return VTResult<QJsonObject>::fail(error(parse.errorString()));
    if (!doc.isObject())
        return VTResult<QJsonObject>::fail(error(QStringLiteral("Expected a Vantry highlights object.")));
    const QJsonObject object = doc.object();
    if (!object.value(QLatin1String("highlights")).isArray())
        return VTResult<QJsonObject>::fail(error(QStringLiteral("The file does not contain a highlights array.")));
    const QJsonValue fmt = object.value(QLatin1String("format"));
    if (!fmt.isUndefined() && (!fmt.isString() || fmt.toString() != QLatin1String("vantry.highlights")))
        return VTResult<QJsonObject>::fail(error(QStringLiteral("The file is not a Vantry highlights export.")));
    return VTResult<QJsonObject>::ok(object);
}

// The object is encoded twice: to JSON, then as a string literal that the page parses again. The
// script yields the merge result as JSON text, or '' when the page has no importMerge.
QString mergeScript(const QJsonObject& object) {
    const QString compact = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return QStringLiteral(
               "(function(){if(!window.Vantry||!Vantry.highlights||!Vantry.highlights.importMerge){return '';}"
               "return JSON.stringify(Vantry.highlights.importMerge(JSON.parse(%1)));})()")
        .arg(jsString(compact));
}

// Text that does not parse, or whose highlights field is not an array, counts as having none.
bool hasHighlights(const QByteArray& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isObject() && !doc.object().value(QLatin1String("highlights")).toArray().isEmpty();
}

VTResult<QByteArray> readFile(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return VTResult<QByteArray>::fail(error(QStringLiteral("“%1” is a folder, not a highlights file.").arg(info.fileName())));
    if (info.exists() && info.size() > kMaxFileBytes)
        return VTResult<QByteArray>::fail(error(QStringLiteral("“%1” is larger than 64 MB.").arg(info.fileName())));
    const VTResult<QByteArray> bytes = VTTextFileReading::readFileBytes(path, kMaxFileBytes);
    // The failure is wrapped anew so that callers see this namespace's domain, with the original
    // message kept.
    if (!bytes.value) return VTResult<QByteArray>::fail(error(bytes.error.message));
    return bytes;
}

// Only the last extension is dropped: "notes.v2.md" gives "notes.v2". A path without a usable base
// falls back to the display name, where a leading dot is not taken as an extension, so ".notes"
// stays whole.
QString exportBaseName(const QString& fileURLPath, const QString& displayName) {
    QString base = QFileInfo(fileURLPath).completeBaseName();
    if (fileURLPath.isEmpty()) base.clear();
    if (base.isEmpty()) {
        const qsizetype dot = displayName.lastIndexOf(u'.');
        base = dot > 0 ? displayName.left(dot) : displayName;
    }
    return base.isEmpty() ? QStringLiteral("Untitled") : base;
}

QString proposedExportName(const QString& baseName) {
    return baseName + u' ' + reading_mode_localized_string(QStringLiteral("rm.export.baseSuffix")) +
           QStringLiteral(".md");
}

// Replaces the last extension: "Notes.md" with tag 3 becomes "Notes.csv". A name without one
// simply gains it.
QString nameForFormat(const QString& currentName, int tag) {
    const qsizetype dot = currentName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? currentName.left(dot) : currentName;
    return stem + u'.' + QString::fromLatin1(format(tag).extension);
}

QByteArray contextJSON(const QString& title, const QString& author, const QString& url, const QString& css,
                       const QString& exportedAt) {
    const QJsonObject o{{QStringLiteral("title"), title},
                        {QStringLiteral("author"), author},
                        {QStringLiteral("url"), url},
                        {QStringLiteral("css"), css},
                        {QStringLiteral("exportedAt"), exportedAt}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The context goes in unquoted, since JSON text is itself a JavaScript object expression. The
// result is '' when the page lacks the needed functions.
QString sidecarExportScript(const QByteArray& contextJSON) {
    return QStringLiteral(
               "(function(){if(!window.Vantry||!Vantry.highlights||!Vantry.highlights.getAll||"
               "!Vantry.highlights.toJSONExport){return '';}return "
               "Vantry.highlights.toJSONExport(Vantry.highlights.getAll(),%1);})()")
        .arg(QString::fromUtf8(contextJSON));
}

// Calls the page functions without testing for them, so the page must have loaded them. Both
// places are filled in one pass, which leaves a "%2" in a title untouched.
QString exportScript(const QByteArray& contextJSON, int tag) {
    return QStringLiteral("(function(){var list=Vantry.highlights.getAll();var ctx=%1;return Vantry.highlights.%2(list,ctx);})()")
        .arg(QString::fromUtf8(contextJSON), QString::fromLatin1(format(tag).function));
}

// Answers with the strings 'true' and 'false', not with booleans.
const char* const kMergeReadyScript =
    "(window.Vantry&&Vantry.highlights&&typeof Vantry.highlights.importMerge==='function')?'true':'false'";
const char* const kRepaintScript =
    "(function(){if(window.Vantry&&Vantry.highlights&&Vantry.highlights.repaintOrphaned){Vantry.highlights."
    "repaintOrphaned({persist:true});}})()";

// The notice goes through jsString(), so quotes or line breaks in it cannot end the literal early.
// Without a status bar function the script does nothing.
QString savedNoticeScript(const QString& notice) {
    return QStringLiteral(
               "if(window.Vantry&&Vantry.message&&Vantry.message.statusBar){Vantry.message.statusBar(%1, 2500, "
               "'textbundle-highlights-save');}")
        .arg(jsString(notice));
}

}  // namespace VTHighlightsFile
