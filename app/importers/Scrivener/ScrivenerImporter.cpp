/*
 * Turns one RTF or RTFD document into Markdown in stages that each work on text: the RTF source is
 * rewritten, read into HTML, and the HTML is converted and tidied as Markdown. convertRTFAtPath
 * drives the stages in a fixed order. What RTF cannot express, such as comment links or page
 * breaks, is written into the source as Markdown or marker text, passes through the reader as
 * words, and is picked up again after conversion. The Markdown steps look up comments, and the
 * source rewriting looks up metadata and uuidToAnchorMap, so these must be filled before a
 * conversion starts. Pictures are copied into an assets folder and linked from there.
 */
#include "app/importers/Scrivener/ScrivenerImporter.h"

#include "app/document/VTPathUtilities.h"

#include <unicode/ucnv.h>

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QImageReader>
#include <QLocale>
#include "platform/core/SaveFile.h"
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/importers/Scrivener/ScrivenerText.h"
#include "app/web_import/HTMLToMarkdownConverter.h"
#include "app/web_import/RTFReader.h"
#include "app/web_import/VTMarkdownTableSpacing.h"
#include "app/processing/Metadata.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/HexDigits.h"
#include "platform/core/Log.h"
#include "platform/core/MarkdownLiterals.h"
#include "platform/core/PackageFiles.h"
#include "platform/core/Regex.h"
#include "platform/core/StandardFolders.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// The footnotes of an RTF file ("{\footnote ...}" groups, which the reader leaves out): each
// group becomes the reference "[^rtfN]" where it stands, and its text a note. The text is read
// by the RTF reader in the document's code page.
QString withRTFFootnotesExtracted(const QString& rtf, QStringList* notes) {
    // The code page word is looked for in the first 4096 characters and put in front of each note,
    // because a note is read as a small document of its own. With "\ansicpg1252" the header
    // becomes "{\rtf1\ansi\ansicpg1252 ", so byte escapes in the note decode as they would in the
    // whole file.
    static const QRegularExpression codePage(QStringLiteral("\\\\ansicpg(\\d+)"));
    const QRegularExpressionMatch page = codePage.match(rtf.left(4096));
    const QString header = QStringLiteral("{\\rtf1\\ansi") + (page.hasMatch() ? page.captured(0) : QString()) + QLatin1Char(' ');
    QString out;
    qsizetype at = 0;
    int count = 0;
    for (;;) {
        qsizetype start = rtf.indexOf(QLatin1String("{\\footnote"), at);
        // "{\*\footnote" is the same group.
        const qsizetype starred = rtf.indexOf(QLatin1String("{\\*\\footnote"), at);
        // Both spellings are searched from the same place and the nearer one wins, so the notes
        // are numbered in the order they stand in the text.
        if (starred >= 0 && (start < 0 || starred < start)) start = starred;
        if (start < 0) break;
        // The word's end is counted from the word itself, since the two spellings differ in
        // length: it is start + 10 for "{\footnote" and start + 12 for "{\*\footnote".
        const qsizetype wordEnd = rtf.indexOf(QLatin1String("footnote"), start) + 8;
        // "\footnotes..." and other longer words are not the group.
        if (wordEnd < rtf.size() && rtf.at(wordEnd).isLetter()) {
            // The longer word is copied out as it stands and the search goes on behind it. Without
            // moving "at", the next round would find the same place again.
            out += QStringView(rtf).mid(at, wordEnd - at);
            at = wordEnd;
            continue;
        }
        // The group's end: its braces balanced, escaped ones not counted.
        int depth = 0;
        // The scan starts on the group's own opening brace, so depth becomes 1 at the first
        // character and returns to 0 at the brace that closes the group, however many groups lie
        // in between.
        qsizetype end = start;
        for (; end < rtf.size(); ++end) {
            const QChar c = rtf.at(end);
            if (c == QLatin1Char('\\')) {
                // Steps over the character behind a backslash, so "\{", "\}" and "\\" leave the
                // depth alone.
                ++end;
            } else if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}') && --depth == 0) {
                break;
            }
        }
        // A group that never closes ends the search. The notes found so far stay extracted, and
        // the text from "at" on is copied unchanged below.
        if (end >= rtf.size()) break;
        // The body leaves out the group's braces and its control word. Header, body and one
        // closing brace make a complete RTF document for the reader.
        const QString body = rtf.mid(wordEnd, end - wordEnd);
        const platform::RTFReadResult read = platform::RTFReader::readRTF((header + body + QLatin1Char('}')).toUtf8());
        const QString text = read.ok ? read.plainText.simplified() : QString();
        out += QStringView(rtf).mid(at, start - at);
        at = end + 1;
        // "at" has already moved past the group, so an empty or unreadable note drops out of the
        // text and uses up no number.
        if (text.isEmpty()) continue;
        ++count;
        out += QStringLiteral("[^rtf%1]").arg(count);
        *notes << QStringLiteral("[^rtf%1]: %2").arg(count).arg(platform::markdown::escapedText(text));
    }
    // With no usable note the input is returned itself, and the partly built "out" is thrown away.
    if (count == 0) return rtf;
    out += QStringView(rtf).mid(at);
    return out;
}

}  // namespace

namespace {

constexpr uint32_t kDotAll = platform::RegexDotAll;
constexpr uint32_t kCaseless = platform::RegexCaseInsensitive;
constexpr uint32_t kLines = platform::RegexMultiline;
// A linked picture larger than this is left as its link.
constexpr qint64 kMaxLinkedPictureBytes = 256LL * 1024 * 1024;

// Replaces every match, computing each replacement from its match (same result as replacing
// from the last match to the first when replacements do not depend on each other).
QString replaceEach(const QString& text, const Regex& re,
                    const std::function<QString(const RegexMatch&)>& fn) {
    // The callbacks read captures by offsets into the text that was searched. Writing "md =
    // replaceEach(md, ...)" with a callback that reads md works because md is assigned only after
    // the last callback has run.
    return re.replaceAll(text, fn);
}

// Trailing slashes are dropped first, so a package path such as "/a/Notes.rtfd/" still gives
// "Notes.rtfd". The root "/" gives an empty string.
QString lastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

// A dot that starts the last component is part of the name: ".notes" and "a/.notes" come back
// whole, while "a/b.rtf" gives "a/b". Dots in folder names are ignored because the dot must stand
// behind the last slash.
QString deletingPathExtension(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) return name;
    return name.left(dot);
}

// Follows the same rule for names that start with a dot: ".rtf" has no extension. The case is
// kept, so callers lower it before they compare.
QString pathExtension(const QString& name) {
    const QString last = lastPathComponent(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : last.mid(dot + 1);
}

// An empty folder leaves the name as it is, which keeps a relative name relative. A name that
// starts with "/" is not treated specially, so callers sort out absolute paths first.
QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool fileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString htmlEscaped(const QString& text) {
    QString out = text;
    // The ampersand goes first. Replaced last, it would also hit the entities just written and
    // turn "&lt;" into "&amp;lt;".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

// The bytes of a picture inside the package, read from the descriptor whose place was
// checked; nullopt for a file outside it, too large, or not a picture.
std::optional<QByteArray> linkedPictureInside(const QString& path, const QString& packageRoot) {
    std::optional<QByteArray> bytes = platform::readFileInsidePackage(path, packageRoot, kMaxLinkedPictureBytes);
    if (!bytes) return std::nullopt;
    // The check reads the bytes already in memory and goes by their content, not by the file's
    // extension. The same bytes are returned, so what is written later is what was examined.
    QBuffer buffer(&*bytes);
    if (!buffer.open(QIODevice::ReadOnly) || !QImageReader(&buffer).canRead()) return std::nullopt;
    buffer.close();
    return bytes;
}

// The canonical form of folder/relative when it stays inside folder; "" otherwise.
QString containedFile(const QString& folder, const QString& relative) {
    if (folder.isEmpty() || relative.isEmpty()) return QString();
    // Both paths are made canonical before they are compared, so ".." steps and symbolic links are
    // resolved first. A path that does not exist has no canonical form and gives the empty result.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return QString();
    const QString candidate = QFileInfo(joinPath(folder, relative)).canonicalFilePath();
    // The slash behind the root matters: without it, a root of "/p/Novel" would also accept
    // "/p/Novel2/a.txt".
    if (candidate.isEmpty() || !candidate.startsWith(root + QLatin1Char('/'))) return QString();
    if (!QFileInfo(candidate).isFile()) return QString();
    return candidate;
}

// Returns true only when the file was opened, all bytes were written and the commit succeeded. A
// short write is cancelled rather than committed.
bool writeFileAtomically(const QString& path, const QByteArray& bytes) {
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// A picture's bytes as a data URL; `blipType` is RTF's name of its format ("png", "jpeg").
QString dataURL(const QString& blipType, const QByteArray& bytes) {
    const QString type = blipType.toLower() == QLatin1String("jpeg") ? QStringLiteral("jpeg")
                         : blipType.isEmpty()                          ? QStringLiteral("png")
                                                                       : blipType.toLower();
    // The two-argument form of arg fills both places in one step. "PNG" gives
    // "data:image/png;base64," followed by the data, and an empty format name is taken as png.
    return QStringLiteral("data:image/%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
}

// Strict means that the first malformed sequence gives nullopt rather than text with replacement
// characters; readRTFText relies on this to move on to the next encoding.
std::optional<QString> decodeStrictly(const QByteArray& bytes, QStringConverter::Encoding e,
                                      bool skipBOM) {
    // ConvertInitialBom keeps a byte-order mark as U+FEFF at the start of the decoded text, where
    // it is then removed. In stateless mode a sequence cut off at the end of the bytes counts as
    // an error too.
    QStringDecoder decoder(e, skipBOM ? QStringConverter::Flag::ConvertInitialBom
                                      : QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    if (skipBOM && text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// The last resort of readRTFText, so it does not fail: when ICU lacks the converter or reports an
// error, the bytes are read as Latin-1. The buffer has four units to spare over one per byte, and
// is cut to the length ICU returns.
QString decodeMacRoman(const QByteArray& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open("macintosh", &status);
    if (U_FAILURE(status) || !c) return QString::fromLatin1(bytes);
    QString out(bytes.size() + 4, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t len = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                      bytes.constData(), int32_t(bytes.size()), &status);
    ucnv_close(c);
    if (U_FAILURE(status)) return QString::fromLatin1(bytes);
    out.truncate(len);
    return out;
}

// Leading white space is allowed, but nothing else may come before the "{\rtf" signature.
bool looksLikeRTF(const QString& text) {
    return text.trimmed().startsWith(QLatin1String("{\\rtf"));
}

// The file's text: UTF-8, UTF-16 with a byte-order mark, UTF-16 big- and little-endian (only
// when they give RTF: any even number of bytes decodes as UTF-16), else Mac OS Roman.
std::optional<QString> readRTFText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Plain ASCII is valid UTF-8 as well, so an RTF file that writes its other characters as
    // escapes is settled here.
    if (auto t = decodeStrictly(bytes, QStringConverter::Utf8, false)) return t;
    if (bytes.size() >= 2 && ((uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) ||
                              (uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE))) {
        // The first byte alone decides the order once the pair is known to be a mark: FE FF is
        // big-endian, FF FE little-endian.
        const auto e = uchar(bytes[0]) == 0xFE ? QStringConverter::Utf16BE
                                               : QStringConverter::Utf16LE;
        if (auto t = decodeStrictly(bytes, e, true)) return t;
    }
    if (bytes.size() % 2 == 0) {
        if (auto t = decodeStrictly(bytes, QStringConverter::Utf16BE, false); t && looksLikeRTF(*t))
            return t;
        if (auto t = decodeStrictly(bytes, QStringConverter::Utf16LE, false); t && looksLikeRTF(*t))
            return t;
    }
    // By now the bytes are neither valid UTF-8 nor recognised as UTF-16. An answer is still given,
    // so nullopt from this function means that the file could not be opened.
    return decodeMacRoman(bytes);
}

// Shared by all conversions in the process, so "inlineN" labels from different documents do not
// clash when their Markdown is put together.
std::atomic<unsigned long> gInlineFootnoteCounter{0};

// The source rewrites put a few markers into the RTF text (page breaks, preserved blocks,
// annotation spans, line breaks inside preserved blocks). They reach the converter as text and
// come out escaped like all of the document's text; these exact forms, which carry nothing but
// themselves, become markup again. Any other tag in the document stays text.
QString restoredRTFMarkers(QString markdown) {
    if (!markdown.contains(QLatin1String("&lt;"))) return markdown;
    static const char* const markers[] = {
        "<!--BREAK-->", "<pre markdown=\"0\">", "</pre>", "<code>", "</code>", "<br>",
        "<span class=\"vtscriv_annotation inline\">", "<span class=\"vtscriv_annotation\">",
        "</span>"};
    for (const char* marker : markers) {
        const QString tag = QString::fromLatin1(marker);
        // Only the opening "<" arrives escaped, so the search text is "&lt;" plus the tag without
        // its first character: "&lt;br>" becomes "<br>" again.
        markdown.replace(QLatin1String("&lt;") + tag.mid(1), tag);
    }
    return markdown;
}

// "<" as "&lt;": for text that is already Markdown whose ampersands were escaped before.
QString lessThanEscaped(QString text) {
    return text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Path helpers

QString VTScrivenerDocumentFolder(const QString& basePath) {
    if (basePath.isEmpty()) return basePath;
    // A project is itself a folder, so its document folder is the one around it: "/a/Novel.scriv"
    // gives "/a". A path with another extension is returned unchanged and is taken to be a folder
    // already.
    if (pathExtension(basePath).toLower() == QLatin1String("scriv"))
        return QFileInfo(basePath).path();
    return basePath;
}

// Repeats until no prefix is left, so "././a.png" gives "a.png". A "../" prefix stays.
QString VTStripLeadingDotSlash(const QString& path) {
    QString p = path;
    while (p.startsWith(QLatin1String("./"))) p.remove(0, 2);
    return p;
}

// Absolute paths, web addresses and file URLs keep their place, and other targets are put under
// the folder. Nothing is looked up on disk and ".." steps stay in the result.
QString VTScrivenerResolveImagePath(const QString& target, const QString& folder) {
    if (target.isEmpty()) return target;
    QString result;
    if (target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1String("http")) ||
        target.startsWith(QLatin1String("file://")))
        result = target;
    else
        result = joinPath(folder, VTStripLeadingDotSlash(target));
    while (result.contains(QLatin1String("/./"))) result.replace(QLatin1String("/./"), QLatin1String("/"));
    // The loop above has to repeat because matches do not overlap within one pass: "/a/././b"
    // becomes "/a/./b" first and "/a/b" in the second round.
    return result;
}

// ---------------------------------------------------------------------------------------------
// Single documents and the conversion chain

QString ScrivenerImporter::assetsDirectoryForRTFPath(const QString& path, const QString& baseCacheDir,
                                                     const QString& uuid) {
    // The ID comes first and the cleaned file name second: "/d/My Draft.rtf" with the ID "U" gives
    // "U-My-Draft-assets". Two files in different folders but with the same name stay apart as
    // long as their IDs differ.
    const QString name = urlSafeString(deletingPathExtension(lastPathComponent(path)));
    return joinPath(baseCacheDir, QStringLiteral("%1-%2-assets").arg(uuid, name));
}

// Gives 32 hex digits, used as a folder name. The path is standardised and lower-cased before
// hashing, so spellings that differ only in case share one folder.
QString ScrivenerImporter::stableAssetDirectoryIDForProjectPath(const QString& path) {
    // Depends on the path alone, so every compile of a project reuses its folder.
    return QString::fromLatin1(
        QCryptographicHash::hash(VTPath::standardizingPath(path).toLower().toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex());
}

// The entry for a file opened on its own, outside any project. It sets documentUUID and
// documentName on the importer as it goes. A failed conversion gives an empty string, with the
// reason in "error" where one was recorded.
QString ScrivenerImporter::markdownFromRTFDocumentAtPath(const QString& path,
                                                         const QString& destinationPath,
                                                         QString* assetPath, VTError* error) {
    const QString base = joinPath(platform::cacheFolder(), QStringLiteral("Watchers"));
    documentUUID = stableAssetDirectoryIDForProjectPath(path);
    documentName = deletingPathExtension(lastPathComponent(path));
    const QString assets = assetsDirectoryForRTFPath(path, base, documentUUID);
    QDir().mkpath(assets);
    // The same folder serves as assets and cache folder. extractImagesFromRTF copies linked
    // pictures into the cache folder but writes links that name the assets folder, so here the
    // links and the copies agree.
    const auto result = convertRTFAtPath(path, assets, assets, false, nullptr, QString(),
                                         QString(), error);
    if (!result) return QLatin1String("");
    const QString text = result->markdown;
    if (!destinationPath.isEmpty() && !text.isEmpty()) {
        // A failed write is reported through "error", but the converted text and the assets folder
        // are still handed back, so a caller that needs the file must look at the error as well as
        // the text.
        if (!writeFileAtomically(destinationPath, text.toUtf8()) && error)
            *error = VTError(QStringLiteral("ScrivenerImporter"), 3,
                             QStringLiteral("Could not write the Markdown file."));
    }
    if (assetPath) *assetPath = assets;
    return text;
}

// Runs the whole chain for one document. The mode decides which footnote handling applies and
// which clean-up follows the conversion. Notes taken from the RTF source in Scrivener mode come
// back beside the Markdown, not in it, and the "[^fnN]" references in the text need those
// definitions.
std::optional<ScrivenerImporter::ConversionResult> ScrivenerImporter::convertRTFAtPath(
    const QString& path, const QString& assetsDir, const QString& cacheFolder, bool scrivenerMode,
    const QVariantMap* fileInfo, const QString& projectPath, const QString& baseURL,
    VTError* error) {
    // The error pointer may be null, so each report tests it first.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (error)
            *error = VTError(QLatin1String(kErrorDomain), 1,
                             QStringLiteral("RTF file does not exist."));
        return std::nullopt;
    }
    // A project's document is read only when it stays inside the project.
    if (!projectPath.isEmpty() && !platform::staysInsidePackage(path, projectPath)) {
        if (error)
            *error = VTError(QLatin1String(kErrorDomain), 5,
                             QStringLiteral("The document leads outside its project."));
        return std::nullopt;
    }
    QString rtf;
    std::optional<QString> preloaded;
    // An RTFD package is read straight to HTML. "rtf" stays empty for it, which skips all the
    // steps that rewrite RTF source: pictures, preprocessing and footnotes.
    if (pathExtension(path).toLower() == QLatin1String("rtfd")) {
        const RTFReadResult read = RTFReader::readRTFD(path);
        // A document without words still counts as content when it holds a picture.
        const bool empty = read.plainText.trimmed().isEmpty() &&
                           !read.html.contains(QLatin1String("<img"));
        if (!read.ok || empty) {
            if (error)
                *error = VTError(QLatin1String(kErrorDomain), 2,
                                 QStringLiteral("Could not read RTFD document."));
            return std::nullopt;
        }
        preloaded = read.html;
    } else {
        const auto text = readRTFText(path);
        if (!text) return std::nullopt;
        rtf = *text;
    }
    // Pictures are copied only from inside the project, or the RTFD package, or from beside a
    // file opened on its own: a copy travels into every export.
    const QString pictureRoot = !projectPath.isEmpty() ? projectPath
                                : pathExtension(path).toLower() == QLatin1String("rtfd")
                                    ? path
                                    : QFileInfo(path).absolutePath();
    if (!rtf.isEmpty()) {
        // Pictures must come before preprocessRTF, which replaces curly quotes, dashes and
        // ellipses throughout the text. A linked picture whose file name contains an en dash would
        // otherwise be looked up under a name with "--" and not be found.
        rtf = extractImagesFromRTF(rtf, cacheFolder, assetsDir, pictureRoot);
        rtf = preprocessRTF(rtf, fileInfo, projectPath, cacheFolder, scrivenerMode);
    }
    QStringList footnotes;
    // Taken out while the notes are still marked in the source. Their definitions go to the caller
    // as a list, and the numbers start again at 1 for each document.
    if (scrivenerMode && !rtf.isEmpty()) rtf = extractInlineFootnotesFromRTF(rtf, &footnotes);
    // An RTF file's own footnotes follow its text as notes.
    QStringList notes;
    if (!scrivenerMode && !rtf.isEmpty()) rtf = withRTFFootnotesExtracted(rtf, &notes);

    // Gets both the rewritten source and the path, because the last fallback reads the file itself
    // again.
    const auto html = htmlFromRTFPath(path, rtf, preloaded, assetsDir, projectPath, pictureRoot);
    if (!html || html->isEmpty()) return std::nullopt;

    QString markdown = markdownFromHTML(*html, scrivenerMode, baseURL, projectPath);
    if (scrivenerMode) {
        // Annotations go first: this call turns comment fields still in RTF form into links before
        // it resolves them, and the two footnote steps then work on its result.
        markdown = processAnnotationsAndComments(markdown);
        markdown = processFootnotesInMarkdown(markdown);
        markdown = processInlineFootnotesInMarkdown(markdown);
    } else {
        // A document's words: a first line that reads "key: value" is no metadata. (A
        // project's sections are made so together, where they are compiled.)
        markdown = MultiMarkdown::withFirstLineAsText(postprocessMarkdown(markdown, false));
        // The notes are added after postprocessMarkdown, so its rewriting does not reach them. A
        // blank line separates them from the text, and each definition takes a line of its own.
        if (!notes.isEmpty()) markdown = markdown.trimmed() + QStringLiteral("\n\n") + notes.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    return ConversionResult{markdown, footnotes};
}

// The fallback for RTF that the reader cannot use. It converts the file on disk, so nothing that
// the earlier steps changed in the RTF text, such as picture links or extracted notes, is in its
// result.
std::optional<QString> ScrivenerImporter::htmlFromUnrtf(const QString& path) {
    // unrtf knows no "--": a relative path that looks like an option is made unambiguous.
    const QString file = path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
    // --nopict: unrtf would write the document's pictures as files into the working folder.
    platform::ChildProcess process(QStringLiteral("unrtf"),
                                   {QStringLiteral("--nopict"), QStringLiteral("--html"), file});
    // Both limits bound what one damaged or huge file can cost: at most 20 seconds and 64 MB of
    // output.
    process.setTimeout(std::chrono::seconds(20));
    process.setOutputLimit(64LL * 1024 * 1024);
    const platform::ChildProcessResult r = process.run();
    // Failing to start, running out of time and reporting an error are handled alike: a warning
    // and no result. Empty output also gives nullopt, so a returned string always has content.
    if (!r.started || r.timedOut || r.error) {
        DDLogWarn(QStringLiteral("unrtf could not convert %1: %2")
                      .arg(lastPathComponent(path),
                           r.timedOut ? QStringLiteral("timed out") : r.error.message));
        return std::nullopt;
    }
    if (r.standardOutput.isEmpty()) return std::nullopt;
    const QString html = QString::fromUtf8(r.standardOutput);
    if (html.isEmpty()) return std::nullopt;
    return html;
}

std::optional<QString> ScrivenerImporter::htmlFromRTFPath(
    const QString& path, const QString& rtf, const std::optional<QString>& preloadedHTML,
    const QString& assetsDir, const QString& documentBasePath, const QString& pictureRoot) const {
    QString html;
    // The sources are tried in order: HTML already read from an RTFD, then the RTF reader on the
    // rewritten text, then unrtf on the file.
    if (preloadedHTML) {
        html = *preloadedHTML;
    } else if (!rtf.isEmpty()) {
        const RTFReadResult read = RTFReader::readRTF(rtf.toUtf8());
        // A reader result with neither words nor a picture counts as a failure, although read.ok
        // is true, so that unrtf gets its turn.
        if (read.ok && (!read.plainText.trimmed().isEmpty() ||
                        read.html.contains(QLatin1String("<img"))))
            html = read.html;
    }
    // Not tried for an RTFD, which arrives as preloaded HTML.
    if (html.isEmpty() && !preloadedHTML) {
        if (const auto fallback = htmlFromUnrtf(path)) html = *fallback;
    }
    if (html.isEmpty()) return std::nullopt;
    const QString body = extractBodyContentFromHTML(html);
    // This step handles pictures written as Markdown inside the text; the "<img>" tags are handled
    // last. Without a project the base path is empty and the Markdown targets stay as they are.
    const QString resolved = resolveMarkdownImageURLsInHTMLFragment(body, documentBasePath);
    // Numbered image names get a prefix of the file's own, so files converted into one folder
    // at the same time never overwrite each other's images.
    const QString prefix = QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    return rewriteImageSourcesInHTML(resolved, assetsDir, documentBasePath, prefix, pictureRoot);
}

QString ScrivenerImporter::markdownFromHTML(const QString& htmlIn, bool scrivenerMode,
                                            const QString& baseURL,
                                            const QString& projectPath) const {
    QString html = htmlIn;
    // Has to happen on the HTML, where a formatting tag and the span inside it can still be told
    // apart. Afterwards bold or italic markers no longer enclose an annotation.
    if (scrivenerMode) html = moveAnnotationSpansOutsideFormatting(html);
    HTMLToMarkdownConverter converter;
    bool join = false;
    if (scrivenerMode) {
        // Preference 1 acts during the conversion and makes each line break a paragraph.
        // Preference 0 acts afterwards and joins neighbouring prose paragraphs with line breaks.
        // Any other value does neither.
        const int preference = VTMarkdownTableSpacing::effectiveScrivenerLineBreakPreference();
        converter.setTreatLineBreaksAsParagraphs(preference == 1);
        join = preference == 0;
    }
    QString markdown = restoredRTFMarkers(converter.markdownFromHTML(html));
    if (markdown.isEmpty()) return QLatin1String("");
    if (!scrivenerMode) return markdown;

    // Removes style sheet lines that came through as text, such as "p.p1 {margin: 0.0px}". In
    // multi-line mode "^" and "$" match at every line, and only a rule that fills its whole line
    // goes.
    static const Regex styleRule(
        QStringLiteral("^(p\\.[^\\s]+|span\\.[^\\s]+|li\\.[^\\s]+|ol\\.[^\\s]+|ul\\.[^\\s]+|td\\.[^\\s]+|"
                       "table\\.[^\\s]+) \\{.*\\}$"),
        kLines);
    markdown = styleRule.replaceAll(markdown, QString());
    markdown = postprocessMarkdown(markdown, false);
    if (join) markdown = VTMarkdownTableSpacing::joinAdjacentProseParagraphsAsLineBreaks(markdown);
    markdown = finalizeScrivenerMarkdownImagesInMarkdown(markdown, projectPath, baseURL);
    if (!baseURL.isEmpty()) {
        static const Regex dotLink(QStringLiteral("(?<!\\!)\\]\\((\\./[^)]+)\\)"));
        static const Regex assetsFolder(QStringLiteral("[A-F0-9-]+-[^/]+-assets/"), kCaseless);
        markdown = replaceEach(markdown, dotLink, [&](const RegexMatch& m) {
            const QString target = m.captured(markdown, 1);
            // A target with a folder named in the pattern of assetsDirectoryForRTFPath, an ID, a
            // name and "-assets/", is left as written.
            if (assetsFolder.hasMatch(target)) return m.captured(markdown, 0);
            // mid(2) drops the "./": with the base "/b", "](./notes.html)" becomes
            // "](/b/notes.html)".
            return QStringLiteral("](%1/%2)").arg(baseURL, target.mid(2));
        });
    }
    // "../" targets against the base, then every other relative target made absolute.
    markdown = NSStringScrivener::stringByResolvingDotDotLinksRelativeTo(markdown, baseURL);
    markdown = NSStringScrivener::stringByAbsolutizingRelativeMarkdownLinksRelativeTo(markdown, baseURL);
    return markdown;
}

// The order of the steps counts: those that add line breaks around formulas come before the one
// that cuts runs of newlines. A null input gives an empty string that is not null.
QString ScrivenerImporter::postprocessMarkdown(const QString& markdownIn, bool) {
    if (markdownIn.isNull()) return QLatin1String("");
    QString md = markdownIn;
    // Placeholders arrive as markup or, from the document's text, escaped.
    static const Regex placeholders(QStringLiteral("(?:<|&lt;)!?\\$Scr_.*?>"));
    md = placeholders.replaceAll(md, QString());
    // Finds a link whose target is still a raw RTF hyperlink field. Group 1 is the link's text and
    // group 2 the address, so [t]({\field{\*\fldinst{HYPERLINK "u"}}{\fldrslt t}}) becomes [t](u).
    static const Regex fieldLink(QStringLiteral(
        "\\[(.*?)\\]\\(\\{\\\\field\\{\\\\\\*\\\\fldinst\\{HYPERLINK \"(.*?)\"\\}\\}\\{\\\\fldrslt.*?\\}\\}\\)"));
    md = replaceEach(md, fieldLink, [&](const RegexMatch& m) {
        return QStringLiteral("[%1](%2)").arg(m.captured(md, 1), m.captured(md, 2));
    });
    md = VTMarkdownTableSpacing::normalizeDoubleSpacedMarkdownBlocks(md);
    // Formulas in "$$...$$" or "\[...\]" that start a line get a newline on both sides: "a",
    // "$$x$$" and "b" on three lines end up with blank lines between them. Where blank lines were
    // there already, the next step takes the surplus away.
    static const Regex displayMath(
        QStringLiteral("(?:^|(?<=\\n))(\\$\\$[\\s\\S]*?\\$\\$|\\\\\\[[\\s\\S]*?\\\\\\])"));
    md = replaceEach(md, displayMath, [&](const RegexMatch& m) {
        return QLatin1Char('\n') + m.captured(md, 1) + QLatin1Char('\n');
    });
    static const Regex manyNewlines(QStringLiteral("\\n{3,}"));
    // Three or more newlines become two, so at most one blank line remains between blocks.
    md = manyNewlines.replaceAll(md, QStringLiteral("\n\n"));
    static const Regex fence(QStringLiteral("(?<!\\n)```"));
    // A fence has to start its own line to be one: "text```" is split before the backticks. The
    // lookbehind leaves a fence already at a line's start alone.
    md = replaceEach(md, fence, [](const RegexMatch&) { return QStringLiteral("\n```"); });
    static const Regex dollars(QStringLiteral("(?<!\\n)\\$\\$"));
    // Works on closing marks too: "$$x$$" keeps its first pair when that starts the line, and the
    // second moves down, which gives "$$x" and "$$" on two lines.
    md = replaceEach(md, dollars, [](const RegexMatch&) { return QStringLiteral("\n$$"); });
    static const Regex br(QStringLiteral("<br */?>"));
    // A table's row is one line: a break in a cell stays the cell's. (The matches come in
    // order; the line each starts is found from the one before.)
    qsizetype scanned = 0, lineStart = 0;
    md = replaceEach(md, br, [&](const RegexMatch& m) {
        // "scanned" and "lineStart" live outside the callback and only move forward, so the whole
        // text is walked once however many breaks it has.
        for (; scanned < m.start(); ++scanned)
            if (md.at(scanned) == QLatin1Char('\n')) lineStart = scanned + 1;
        // A line counts as a table row when its first character after any indentation is "|".
        // There the tag is kept, because a newline would split the row.
        if (QStringView(md).mid(lineStart, m.start() - lineStart).trimmed().startsWith(QLatin1Char('|')))
            return m.captured(md, 0);
        // Two spaces before a newline are Markdown's hard line break.
        return QStringLiteral("  \n");
    });
    return md;
}

// ---------------------------------------------------------------------------------------------
// Images

QByteArray ScrivenerImporter::dataFromHexString(const QString& hex) {
    QByteArray out;
    out.reserve(hex.size() / 2);
    // "high" holds the first digit of a pair, and -1 means that none is waiting. Characters that
    // are not hex digits are skipped, so data wrapped over several lines reads on: "8 9" with a
    // space gives the byte 0x89. A single digit left at the end is dropped.
    int high = -1;
    for (const QChar c : hex) {
        const int digit = platform::hexDigitValue(c.unicode());
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            out.append(char((high << 4) | digit));
            high = -1;
        }
    }
    return out;
}

// Replaces two kinds of picture with Markdown image links: those embedded in the RTF as hex data,
// and those the text names by path. A linked picture that cannot be found, accepted or copied
// leaves its original text in place.
QString ScrivenerImporter::extractImagesFromRTF(const QString& rtfIn, const QString& cacheFolder,
                                                const QString& assetsDir, const QString& packageRoot) const {
    QString rtf = rtfIn;
    // Only picture groups that carry a "filename" match. Groups 1, 4 and 5 are used: the name, the
    // format in front of "blip" ("png" from "\pngblip") and the hex data. The dot also matches
    // newlines because the data runs over many lines.
    static const Regex embedded(
        QStringLiteral("\\{\\\\\\*\\\\shppict ?\\{\\\\pict.*?filename (.*?)\\}.*?picw(\\d+).*?pich(\\d+)"
                       ".*?(\\w+)blip (.*?)\\}\\}\\n?"),
        kDotAll);
    static const Regex unsafe(QStringLiteral("[^\\w.\\-]"));
    if (rtf.contains(QLatin1String("shppict"))) {
        rtf = replaceEach(rtf, embedded, [&](const RegexMatch& m) {
            const QString name = m.captured(rtf, 1);
            // The file name is built from the document's own text. Everything but word characters,
            // dots and hyphens becomes "_", slashes included, so the name stays one path
            // component: "my pic" with "png" gives "my_pic.png".
            const QString safe = unsafe.replaceAll(
                QStringLiteral("%1.%2").arg(name, m.captured(rtf, 4)), QStringLiteral("_"));
            QDir().mkpath(cacheFolder);
            const QString file = joinPath(assetsDir, safe);
            const QByteArray data = dataFromHexString(m.captured(rtf, 5));
            if (writeFileAtomically(file, data)) return QStringLiteral("![%1](%2)\n").arg(name, file);
            // The picture lives only in this text: when no copy can be written, it travels
            // inline rather than as a link to a file that is not there.
            DDLogError(QStringLiteral("Could not write the picture %1: it stays inline").arg(file));
            return QStringLiteral("![%1](%2)\n").arg(name, dataURL(m.captured(rtf, 4), data));
        });
    }
    if (rtf.contains(QLatin1String("SCRImageLink"))) {
        // Matches text such as "\{$SCRImageLink[w:10;h:20]=pic.png\}". Group 3 is the path. Group
        // 4 is an optional backslash and "n" written behind the link, which adds a second newline
        // to the result.
        static const Regex linked(QStringLiteral(
            "\\\\*\\{\\$SCRImageLink\\[w:(\\d+);h:(\\d+)\\]=(.*?)\\\\\\}(\\\\n)?"));
        rtf = replaceEach(rtf, linked, [&](const RegexMatch& m) {
            const QString written = m.captured(rtf, 3).trimmed();
            // Never from the working folder: a relative link is the package's.
            const QString source = QDir::isAbsolutePath(written) ? written : joinPath(packageRoot, written);
            const QString alt = deletingPathExtension(lastPathComponent(source));
            if (!fileExists(source)) {
                DDLogError(QStringLiteral("Linked image file not found at path: %1").arg(source));
                return m.captured(rtf, 0);
            }
            const QString name = lastPathComponent(source);
            const QString copy = joinPath(cacheFolder, name);
            // A picture from elsewhere on the disk would travel into every export.
            if (!platform::staysInsidePackage(source, packageRoot)) {
                DDLogError(QStringLiteral("Did not copy the linked image %1: it is not inside %2")
                               .arg(source, packageRoot));
                return m.captured(rtf, 0);
            }
            // Place, size and content are checked here, and the bytes returned are the ones
            // written below, so the source is not opened a second time for the copy.
            const std::optional<QByteArray> bytes = linkedPictureInside(source, packageRoot);
            if (!bytes) {
                DDLogError(QStringLiteral("Failed to copy linked image from %1 to %2: %3")
                               .arg(source, copy, QStringLiteral("not an image file")));
                return m.captured(rtf, 0);
            }
            QDir().mkpath(cacheFolder);
            if (!writeFileAtomically(copy, *bytes)) {
                DDLogError(QStringLiteral("Failed to copy linked image from %1 to %2: %3")
                               .arg(source, copy, QStringLiteral("copy failed")));
                return m.captured(rtf, 0);
            }
            return QStringLiteral("![%1](%2)%3")
                .arg(alt, joinPath(assetsDir, name),
                     m.hasGroup(4) ? QStringLiteral("\n\n") : QStringLiteral("\n"));
        });
    }
    return rtf;
}

// Takes what stands between the body tags, in any case of letters. Without a body element, or with
// nothing between the tags, the whole input goes on.
QString ScrivenerImporter::extractBodyContentFromHTML(const QString& html) {
    if (html.isNull()) return QLatin1String("");
    QString fragment = html;
    const qsizetype body = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (body >= 0) {
        const qsizetype open = html.indexOf(QLatin1Char('>'), body);
        const qsizetype close = html.indexOf(QLatin1String("</body>"), 0, Qt::CaseInsensitive);
        if (open >= 0 && close > open + 1) fragment = html.mid(open + 1, close - open - 1);
    }
    return processMarkdownImagesInHTMLFragment(fragment);
}

QString ScrivenerImporter::processMarkdownImagesInHTMLFragment(const QString& fragment) {
    if (fragment.isEmpty()) return fragment;
    // Tags are stripped first, because formatting in the middle of "![alt](path)" would keep the
    // syntax clean-up from recognising the image.
    QString text = stripHTMLTagsInsideMarkdownImageParagraphs(fragment);
    text = normalizeMarkdownImageSyntaxInHTML(text);
    if (!text.isEmpty()) {
        static const Regex emptyFormatting(QStringLiteral("<(b|strong|i|em)[^>]*>\\s*</\\1>"),
                                           kCaseless);
        // Each pass can empty the element around the one it removed: "<b><i></i></b>" needs one
        // pass for the inner pair and one for the outer. The loop ends at the first pass that
        // changes nothing, and the bound caps the number of passes.
        for (int guard = 0; guard < 1000; ++guard) {
            const QString next = emptyFormatting.replaceAll(text, QString());
            if (next == text) break;
            text = next;
        }
    }
    return text;
}

// Within a paragraph that contains Markdown image syntax, all tags and line breaks go:
// "<p>![a](<b>x</b>.png)</p>" becomes "<p>![a](x.png)</p>". Other formatting in such a paragraph
// is lost as well. Paragraphs without "![" and "(" keep theirs.
QString ScrivenerImporter::stripHTMLTagsInsideMarkdownImageParagraphs(const QString& html) {
    if (!html.contains(QLatin1String("!["))) return html;
    static const Regex paragraph(QStringLiteral("<p[^>]*>(.*?)</p>"), kDotAll);
    static const Regex tag(QStringLiteral("<[^>]+>"));
    return replaceEach(html, paragraph, [&](const RegexMatch& m) {
        const QString whole = m.captured(html, 0);
        const QString content = m.captured(html, 1);
        if (!content.contains(QLatin1String("![")) || !content.contains(QLatin1Char('(')))
            return whole;
        QString stripped = tag.replaceAll(content, QString());
        stripped.remove(QLatin1String("\r\n")).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (stripped == content) return whole;
        // Measures the opening tag with its attributes, so that the tag and the closing "</p>" are
        // put back around the stripped content.
        const qsizetype offset = m.start(1) - m.start(0);
        return whole.left(offset) + stripped + whole.mid(offset + content.size());
    });
}

// Turns the numeric entities for dashes into hyphens, one for U+2013 and two for U+2014,
// throughout the text. Surplus closing brackets in an image go too: "![a]]](x)" becomes "![a](x)".
QString ScrivenerImporter::normalizeMarkdownImageSyntaxInHTML(const QString& html) {
    QString text = html;
    text.replace(QLatin1String("&#8211;"), QLatin1String("-"));
    text.replace(QLatin1String("&#8212;"), QLatin1String("--"));
    static const Regex doubled(QStringLiteral("!\\[([^\\]]*)\\]\\]+\\("));
    return replaceEach(text, doubled, [&](const RegexMatch& m) {
        return QStringLiteral("![%1](").arg(m.captured(text, 1));
    });
}

// Narrower than normalizeMarkdownImageSyntaxInHTML: it needs exactly one surplus bracket and a
// closed target.
QString ScrivenerImporter::repairBrokenMarkdownImageLinks(const QString& text) {
    static const Regex broken(QStringLiteral("!\\[([^\\]]*)\\]\\]\\(([^)]+)\\)"));
    return replaceEach(text, broken, [&](const RegexMatch& m) {
        return QStringLiteral("![%1](%2)").arg(m.captured(text, 1), m.captured(text, 2));
    });
}

namespace {
const QString& imageTargetPattern() {
    // Group 1 is the alt text, group 2 the target without one leading "./", group 3 an attribute
    // block in braces, if there is one. The target runs on to a known extension followed by ")",
    // so "![x](a(1).png)" keeps the parentheses inside its name.
    static const QString p = QStringLiteral(
        "!\\[([^\\]]*)\\]\\((?:\\./)?(.+?\\.(?:jpe?g|png|gif|webp|svg|bmp|tiff?))\\)(\\{[^}]*\\})?");
    return p;
}
bool isAbsoluteTarget(const QString& t) {
    return t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1String("http")) ||
           t.startsWith(QLatin1String("file://"));
}
}  // namespace

QString ScrivenerImporter::resolveMarkdownImageURLsInHTMLFragment(const QString& fragment,
                                                                  const QString& basePath) {
    if (fragment.isEmpty() || basePath.isEmpty()) return fragment;
    const QString folder = VTScrivenerDocumentFolder(basePath);
    static const Regex passA(imageTargetPattern());
    static const Regex passB(QStringLiteral("!\\[([^\\]]*)\\]\\(([^\\)]+)\\)(\\{[^}]*\\})?"));
    QString text = fragment;
    // The first pattern copes with parentheses in names that end in a known lower-case extension;
    // the second takes the remaining targets. A target the first pass made absolute is skipped by
    // the second, so the folder has to be an absolute path or it would be added twice.
    for (const Regex* re : {&passA, &passB}) {
        const QString source = text;
        text = replaceEach(source, *re, [&](const RegexMatch& m) {
            const QString target = m.captured(source, 2);
            if (isAbsoluteTarget(target)) return m.captured(source, 0);
            return QStringLiteral("![%1](%2)%3")
                .arg(m.captured(source, 1), VTScrivenerResolveImagePath(target, folder),
                     m.captured(source, 3));
        });
    }
    return text;
}

// Gives local and inline pictures a file in the assets folder and points their tags at it.
// Pictures that cannot be copied keep their tags, and web addresses stay links.
QString ScrivenerImporter::rewriteImageSourcesInHTML(const QString& html, const QString& assetsDir,
                                                     const QString& basePath,
                                                     const QString& namePrefix,
                                                     const QString& pictureRoot) {
    if (html.isEmpty()) return html;
    QDir().mkpath(assetsDir);
    // An RTFD package holds its pictures inside itself; for any other path they are looked for
    // beside it.
    const QString folder = pathExtension(basePath).toLower() == QLatin1String("rtfd")
                               ? basePath
                               : QFileInfo(basePath).path();
    const QString packageRoot = !pictureRoot.isEmpty()          ? pictureRoot
                                : QFileInfo(basePath).isDir() ? basePath
                                                              : folder;
    static const Regex img(QStringLiteral("<img([^>]*?)src=\"([^\"]+)\"([^>]*)>"), kCaseless);
    const QList<RegexMatch> matches = img.allMatches(html);
    QString out = html;
    unsigned long n = 0;
    auto numberedName = [&](unsigned long k, const QString& ext) {
        const QString name = QStringLiteral("image-%1.%2").arg(k).arg(ext);
        return namePrefix.isEmpty() ? name : namePrefix + QLatin1Char('-') + name;
    };
    // Goes from the last match to the first, because the offsets belong to "html" and a
    // replacement in "out" shifts only what follows it. The numbers run the same way: the last
    // picture copied gets number 1.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches.at(i);
        const QString before = m.captured(html, 1);
        const QString src = m.captured(html, 2);
        const QString after = m.captured(html, 3);
        QByteArray data;
        bool hasData = false;
        QString ext;
        QString resolved = src;
        if (src.startsWith(QLatin1String("data:"))) {
            const qsizetype comma = src.indexOf(QLatin1Char(','));
            if (comma >= 0) {
                const QString header = src.left(comma);
                // The type is read from the part before the comma. Whatever is neither JPEG nor
                // GIF gets the extension "png".
                ext = header.contains(QLatin1String("image/jpeg")) || header.contains(QLatin1String("jpg"))
                          ? QStringLiteral("jpg")
                      : header.contains(QLatin1String("image/gif")) ? QStringLiteral("gif")
                                                                     : QStringLiteral("png");
                data = QByteArray::fromBase64(src.mid(comma + 1).toLatin1());
                hasData = true;
            }
        } else if (src.startsWith(QLatin1String("file://"))) {
            const QUrl url(src);
            const QString path = url.path();
            if (!path.isEmpty() && fileExists(path)) {
                resolved = path;
            } else {
                QString name = lastPathComponent(path);
                if (name.isEmpty() || name == QLatin1String("/")) name = url.host();
                if (!name.isEmpty() && fileExists(joinPath(folder, name)))
                    resolved = joinPath(folder, name);
            }
        } else if (src.startsWith(QLatin1Char('/')) || src.startsWith(QLatin1String("http"))) {
            while (resolved.contains(QLatin1String("/./")))
                resolved.replace(QLatin1String("/./"), QLatin1String("/"));
        } else {
            resolved = VTScrivenerResolveImagePath(src, folder);
        }
        if (resolved.startsWith(QLatin1Char('/')) && !fileExists(resolved)) {
            // An absolute path may date from another place or machine. If nothing is there, a file
            // of the same name beside the document stands in for it.
            const QString beside = joinPath(folder, lastPathComponent(resolved));
            if (fileExists(beside)) resolved = beside;
        }
        // The tag as it came is the default, so a branch that does not succeed changes nothing.
        QString replacement = m.captured(html, 0);
        if (hasData) {
            ++n;
            const QString file = joinPath(assetsDir, numberedName(n, ext));
            // A data URL that cannot be copied out still shows: it is kept as it came.
            if (writeFileAtomically(file, data))
                replacement = QStringLiteral("<img%1src=\"%2\"%3>").arg(before, file, after);
            else
                DDLogError(QStringLiteral("Could not write the picture %1: it stays inline").arg(file));
        } else if (resolved.startsWith(QLatin1Char('/')) && fileExists(resolved)) {
            QString extension = pathExtension(resolved);
            if (extension.isEmpty()) extension = QStringLiteral("png");
            // The number is taken before the copy is tried, so a failed copy leaves a gap and no
            // later picture reuses the name.
            ++n;
            const QString file = joinPath(assetsDir, numberedName(n, extension));
            // Copied only from inside the package: a copy travels into every export.
            if (const std::optional<QByteArray> bytes = linkedPictureInside(resolved, packageRoot)) {
                if (writeFileAtomically(file, *bytes))
                    replacement = QStringLiteral("<img%1src=\"%2\"%3>").arg(before, file, after);
            } else {
                DDLogError(QStringLiteral("Did not copy the linked image %1: it is not inside %2")
                               .arg(resolved, packageRoot));
            }
        } else if (!resolved.isEmpty() && isAbsoluteTarget(resolved)) {
            // Reached by web addresses and by local paths where no file was found. Nothing is
            // copied, and the tag gets the tidied address.
            replacement = QStringLiteral("<img%1src=\"%2\"%3>").arg(before, resolved, after);
        }
        out.replace(m.start(0), m.length(0), replacement);
    }
    return out;
}

QString ScrivenerImporter::finalizeScrivenerMarkdownImagesInMarkdown(const QString& markdown,
                                                                     const QString& projectPath,
                                                                     const QString& baseURL) {
    if (markdown.isEmpty()) return markdown;
    // An explicit base wins over the project's folder. With neither, the Markdown is returned
    // untouched.
    const QString base = !baseURL.isEmpty() ? baseURL : VTScrivenerDocumentFolder(projectPath);
    if (base.isEmpty()) return markdown;
    QString text = normalizeMarkdownImageSyntaxInHTML(markdown);
    // normalizeMarkdownImageSyntaxInHTML also turns dash entities; Markdown has none left.
    static const Regex withExtension(imageTargetPattern());
    {
        const QString source = text;
        text = replaceEach(source, withExtension, [&](const RegexMatch& m) {
            const QString target = m.captured(source, 2);
            if (isAbsoluteTarget(target)) return m.captured(source, 0);
            // Group 2 comes without its first "./", and any further ones are stripped here. With
            // the base "/b", "![a](./x.png){.wide}" becomes "![a](/b/x.png){.wide}".
            return QStringLiteral("![%1](%2)%3")
                .arg(m.captured(source, 1), joinPath(base, VTStripLeadingDotSlash(target)),
                     m.captured(source, 3));
        });
    }
    text = repairBrokenMarkdownImageLinks(text);
    // An attribute block belongs directly behind its image. One that drifted onto a later line is
    // pulled back: "![a](x.png)", a blank line and "{.center}" become "![a](x.png){.center}".
    static const Regex attributeBlock(
        QStringLiteral("(!\\[[^\\]]*\\]\\([^\\n]+\\))\\n+\\{(\\.[^\\n]+)\\}"));
    text = replaceEach(text, attributeBlock, [&](const RegexMatch& m) {
        return m.captured(text, 1) + QLatin1Char('{') + m.captured(text, 2) + QLatin1Char('}');
    });
    return text;
}

// ---------------------------------------------------------------------------------------------
// Annotations, comments and footnotes

QString ScrivenerImporter::extractInlineFootnotesFromRTF(const QString& rtf, QStringList* footnotes) {
    // "{\Scrv_fn=See above\end_Scrv_fn}" becomes "[^fn1]", with "[^fn1]: See above" added to the
    // list. The dot matches newlines, so a note may span lines. Without a list the references are
    // still written.
    static const Regex inlineNote(QStringLiteral("\\{\\\\Scrv_fn=(.*?)\\\\end_Scrv_fn\\}"), kDotAll);
    unsigned long k = 0;
    return replaceEach(rtf, inlineNote, [&](const RegexMatch& m) {
        const QString reference = QStringLiteral("[^fn%1]").arg(++k);
        if (footnotes)
            *footnotes << QStringLiteral("%1: %2").arg(reference,
                                                       platform::markdown::escapedText(m.captured(rtf, 1)));
        return reference;
    });
}

// Turns a stored comment, which may hold RTF codes and HTML entities, into plain text. The entry
// is either the text itself or a map with a "text" value; an unknown ID gives an empty string.
QString ScrivenerImporter::commentTextForUUID(const QString& uuid) const {
    if (uuid.isEmpty() || !comments.contains(uuid)) return QLatin1String("");
    const QVariant entry = comments.value(uuid);
    QString text = entry.typeId() == QMetaType::QString ? entry.toString()
                                                        : entry.toMap().value(QStringLiteral("text")).toString();
    if (text.isEmpty()) return QLatin1String("");
    for (const char* pattern : {"\\\\uc0\\\\u([0-9]+)", "\\\\u([0-9]+)"}) {
        const Regex re(QString::fromLatin1(pattern));
        const QString source = text;
        text = replaceEach(source, re, [&](const RegexMatch& m) {
            bool ok = false;
            // Twelve digits are enough to tell that a number is too large without overflowing.
            // Values outside 1 to 1114111, the last Unicode code point, stay here and then go as
            // control words.
            const qlonglong v = m.captured(source, 1).left(12).toLongLong(&ok);
            if (!ok || v < 1 || v > 1114111) return m.captured(source, 0);
            const char32_t cp = char32_t(v);
            return QString::fromUcs4(&cp, 1);
        });
    }
    static const Regex controlWord(QStringLiteral("\\\\[a-z]+[0-9]* ?"));
    text = controlWord.replaceAll(text, QString());
    static const struct {
        const char* escape;
        char16_t ch;
    } escapes[] = {{"80", 0x20AC}, {"82", 0x201A}, {"84", 0x201E}, {"85", 0x2026}, {"86", 0x2020},
                   {"87", 0x2021}, {"88", 0x02C6}, {"89", 0x2030}, {"8A", 0x0160}, {"8B", 0x2039},
                   {"8C", 0x0152}, {"8D", 0},      {"8E", 0x017D}, {"8F", 0},      {"90", 0},
                   {"91", 0x0027}, {"92", 0x0027}, {"93", 0x201C}, {"94", 0x201D}, {"95", 0x2022},
                   {"96", 0x2013}, {"97", 0x2014}, {"98", 0x02DC}, {"99", 0x2122}, {"9A", 0x0161},
                   {"9B", 0x203A}, {"9C", 0x0153}, {"9D", 0},      {"9E", 0x017E}, {"9F", 0x0178}};
    // These escapes survive the control word step because an apostrophe, not a letter, follows the
    // backslash. An entry of 0 means that the escape is deleted.
    for (const auto& e : escapes)
        text.replace(QLatin1String("\\'") + QLatin1String(e.escape),
                     e.ch ? QString(QChar(e.ch)) : QString());
    static const Regex assignment(QStringLiteral("[a-zA-Z]+ = [0-9]+;"));
    text = assignment.replaceAll(text, QString());
    static const struct {
        const char* entity;
        char16_t ch;
    } entities[] = {{"&amp;", 0x26},     {"&apos;", 0x27},   {"&gt;", 0x3E},     {"&hellip;", 0x2026},
                    {"&laquo;", 0xAB},   {"&ldquo;", 0x201C}, {"&lsaquo;", 0x2039}, {"&lsquo;", 0x2018},
                    {"&lt;", 0x3C},      {"&mdash;", 0x2014}, {"&ndash;", 0x2013}, {"&quot;", 0x22},
                    {"&raquo;", 0xBB},   {"&rdquo;", 0x201D}, {"&rsaquo;", 0x203A}, {"&rsquo;", 0x2019}};
    for (const auto& e : entities) text.replace(QLatin1String(e.entity), QString(QChar(e.ch)));
    text = text.trimmed();
    static const Regex spaces(QStringLiteral("[ ]{2,}"));
    return spaces.replaceAll(text, QStringLiteral(" "));
}

// Resolves links to comments by the kind of their entry. A footnote leaves its text with a
// reference behind it, a comment leaves its text with an annotation span, and an ID without a map
// entry keeps its link.
QString ScrivenerImporter::replaceCommentLinks(const QString& markdown, QStringList& notes) const {
    static const Regex link(QStringLiteral("\\[([^\\]]*)\\]\\(scrivcmt://([^)]+)\\)"));
    const QList<RegexMatch> matches = link.allMatches(markdown);
    QString out = markdown;
    // Runs backwards so that the offsets found in "markdown" stay right in "out". The notes are
    // therefore collected from the last to the first.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches.at(i);
        const QString run = m.captured(markdown, 1);
        const QString id = m.captured(markdown, 2);
        const QVariant entry = comments.value(id);
        QString replacement;
        if (entry.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("isFootnote")).toBool()) {
                const QString number = map.value(QStringLiteral("number")).toString();
                // A label from the project's files is text too.
                const QString label = platform::markdown::escapedText(number.isEmpty() ? id : number);
                replacement = QStringLiteral("%1[^%2]").arg(run, label);
                notes << QStringLiteral("[^%1]: %2").arg(
                    label, platform::markdown::escapedText(map.value(QStringLiteral("text")).toString()));
            } else {
                // The comment's text is cleaned of RTF codes first and escaped last, so "<" in a
                // comment cannot close or open a tag in the Markdown.
                replacement = QStringLiteral("%1<span class=\"vtscriv_annotation\">%2</span>")
                                  .arg(run, htmlEscaped(commentTextForUUID(id)));
            }
        } else {
            replacement = QStringLiteral("[%1](scrivcmt://%2)").arg(run, id);
        }
        out.replace(m.start(0), m.length(0), replacement);
    }
    return out;
}

namespace {
// Blank lines separate the notes from the text and from each other, so each definition is a block
// of its own.
QString appendNotes(const QString& text, const QStringList& notes) {
    if (notes.isEmpty()) return text;
    return text + QLatin1String("\n\n") + notes.join(QLatin1String("\n\n")) + QLatin1String("\n\n");
}
QString unescapedHTML(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The reverse order of htmlEscaped: the ampersand goes last, so "&amp;lt;" comes back as
    // "&lt;" and not as "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}
}  // namespace

// Brings the different forms of annotations and comments to one: inline annotations to spans,
// comment fields to links, and the links through replaceCommentLinks. Footnote definitions met on
// the way are gathered and appended at the end.
QString ScrivenerImporter::processAnnotationsAndComments(const QString& markdownIn) const {
    if (markdownIn.isNull()) return QLatin1String("");
    QString md = markdownIn;
    static const Regex inlineAnnotation(
        QStringLiteral("\\\\Scrv_annot[\\s\\S]*?\\\\text=([\\s\\S]*?)\\\\end_Scrv_annot"), kDotAll);
    static const Regex inlineSpan(
        QStringLiteral("<span class=\"vtscriv_annotation inline\">([\\s\\S]*?)<\\/span>"), kDotAll);
    // Matches RTF control words, with one space behind them, and single braces. Both are noise
    // left in an annotation's text.
    static const Regex codes(QStringLiteral("(\\\\[a-z]+[0-9]* ?|[{}])"));
    // Annotation texts come from the document's converted text, whose ampersands are escaped
    // already; no tag in them becomes markup.
    md = replaceEach(md, inlineAnnotation, [&](const RegexMatch& m) {
        const QString content = codes.replaceAll(m.captured(md, 1), QString()).trimmed();
        return QStringLiteral("<span class=\"vtscriv_annotation inline\">%1</span>")
            .arg(lessThanEscaped(content));
    });
    {
        const QString source = md;
        // Cleans spans that were in the text already along with those just made. Their content is
        // not escaped again.
        md = replaceEach(source, inlineSpan, [&](const RegexMatch& m) {
            const QString content = codes.replaceAll(m.captured(source, 1), QString()).trimmed();
            return QStringLiteral("<span class=\"vtscriv_annotation inline\">%1</span>").arg(content);
        });
    }
    static const Regex field(QStringLiteral(
        "\\{\\\\field\\{\\\\\\*\\\\fldinst\\{HYPERLINK \"scrivcmt://([^\"]+)\"\\}\\}\\{\\\\fldrslt ([^}]+)\\}\\}"));
    {
        const QString source = md;
        md = replaceEach(source, field, [&](const RegexMatch& m) {
            return QStringLiteral("[%1](scrivcmt://%2)").arg(m.captured(source, 2), m.captured(source, 1));
        });
    }
    QStringList notes;
    md = replaceCommentLinks(md, notes);
    // Covers spans without "inline" in their class, which replaceCommentLinks and
    // moveAnnotationSpansOutsideFormatting both write. Where the words equal the text of a
    // footnote, the span becomes a reference to that note.
    static const Regex commentSpan(QStringLiteral("<span class=\"vtscriv_annotation\">([^<]+)</span>"));
    {
        const QList<RegexMatch> matches = commentSpan.allMatches(md);
        QString out = md;
        for (qsizetype i = matches.size() - 1; i >= 0; --i) {
            const RegexMatch& m = matches.at(i);
            // The stored texts are not escaped, so the span's content is unescaped before the two
            // are compared. The first footnote in the map with the same text wins.
            const QString content = unescapedHTML(m.captured(md, 1));
            for (auto it = comments.constBegin(); it != comments.constEnd(); ++it) {
                if (it->typeId() != QMetaType::QVariantMap) continue;
                const QVariantMap map = it->toMap();
                if (!map.value(QStringLiteral("isFootnote")).toBool() ||
                    map.value(QStringLiteral("text")).toString() != content)
                    continue;
                const QString number = map.value(QStringLiteral("number")).toString();
                const QString label = platform::markdown::escapedText(number.isEmpty() ? it.key() : number);
                out.replace(m.start(0), m.length(0), QStringLiteral("[^%1]").arg(label));
                notes << QStringLiteral("[^%1]: %2").arg(label, platform::markdown::escapedText(content));
                break;
            }
        }
        md = out;
    }
    static const Regex bracedSpan(
        QStringLiteral("\\{<span class=\"vtscriv_annotation inline\">([^<]*)</span>\\}"));
    {
        const QString source = md;
        // Drops a pair of RTF braces left tightly around an inline span, which would otherwise
        // show in the text.
        md = replaceEach(source, bracedSpan, [&](const RegexMatch& m) {
            return QStringLiteral("<span class=\"vtscriv_annotation inline\">%1</span>")
                .arg(m.captured(source, 1));
        });
    }
    return appendNotes(md, notes);
}

QString ScrivenerImporter::processFootnotesInMarkdown(const QString& markdown) const {
    if (markdown.isNull()) return QLatin1String("");
    QStringList notes;
    // A footnote link that was already resolved has become "[^N]" and no longer matches, so
    // running this after processAnnotationsAndComments does not define that note twice.
    const QString md = replaceCommentLinks(markdown, notes);
    return appendNotes(md, notes);
}

// Handles inline notes whose RTF marks are still in the Markdown after conversion. Without any,
// the text is returned as it is and no numbers are taken.
QString ScrivenerImporter::processInlineFootnotesInMarkdown(const QString& markdown) {
    if (markdown.isNull()) return QLatin1String("");
    static const Regex inlineNote(QStringLiteral("\\{\\\\Scrv_fn=(.*?)\\\\end_Scrv_fn\\}"), kDotAll);
    const QList<RegexMatch> matches = inlineNote.allMatches(markdown);
    if (matches.isEmpty()) return markdown;
    QString out = markdown;
    QStringList notes;
    // One block of numbers per text, taken at once, so concurrent conversions never share one.
    const unsigned long first = gInlineFootnoteCounter.fetch_add(matches.size()) + 1;
    unsigned long next = first;
    // Replaced from the end so the offsets hold, which also gives the last note in the text the
    // lowest number.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches.at(i);
        const QString label = QStringLiteral("inline%1").arg(next++);
        notes << QStringLiteral("[^%1]: %2").arg(label, cleanRTFCodesFromString(m.captured(markdown, 1)));
        out.replace(m.start(0), m.length(0), QStringLiteral("[^%1]").arg(label));
    }
    return appendNotes(out, notes);
}

// Splits italic or bold text around an annotation: "<i>a<span ...>n</span>b</i>" becomes
// "<i>a</i><span ...>n</span><i>b</i>". The new span carries the class without "inline".
QString ScrivenerImporter::moveAnnotationSpansOutsideFormatting(const QString& html) {
    if (html.isEmpty()) return html;
    QString text = html;
    for (const char* tagName : {"i", "b"}) {
        const QString tag = QString::fromLatin1(tagName);
        const Regex re(QStringLiteral("<%1[^>]*>([^<]*?)<span class=\"vtscriv_annotation[^\"]*\">(.*?)"
                                      "</span>([^<]*?)</%1>")
                           .arg(tag),
                       kDotAll);
        // Searches afresh after each replacement, because the text and its offsets have changed.
        // The bound keeps the loop finite.
        for (int guard = 0; guard < 100000; ++guard) {
            const auto m = re.firstMatch(text);
            if (!m) break;
            const QString replacement =
                QStringLiteral("<%1>%2</%1><span class=\"vtscriv_annotation\">%3</span><%1>%4</%1>")
                    .arg(tag, m->captured(text, 1), m->captured(text, 2), m->captured(text, 3));
            text.replace(m->start(0), m->length(0), replacement);
        }
    }
    // The split leaves an empty pair when the annotation stood at the start or end of the
    // formatted text. Such pairs would turn into stray markers in the Markdown.
    for (const char* tagName : {"b", "strong", "em", "i"}) {
        const Regex empty(QStringLiteral("<%1>\\s*</%1>").arg(QString::fromLatin1(tagName)), kDotAll);
        text = empty.replaceAll(text, QString());
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Headings, placeholders, anchors

QString ScrivenerImporter::adjustMarkdownHeadings(const QString& markdown, unsigned d) {
    // Moves all headings down by d levels, so a section's own headings fall below those of the
    // document around it. Depths 0 and 1 change nothing, not even the newlines at the ends.
    if (d <= 1) return markdown;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    static const Regex equals(QStringLiteral("^=+$"));
    static const Regex dashes(QStringLiteral("^-+$"));
    static const Regex atx(QStringLiteral("^(#{1,6}) (.*)$"));
    static const Regex bold(QStringLiteral("^(\\*\\*|__)(.*?)(\\*\\*|__)$"));
    auto trimTabsSpaces = [](QString s) {
        qsizetype a = 0, b = s.size();
        while (a < b && (s.at(a) == QLatin1Char(' ') || s.at(a) == QLatin1Char('\t'))) ++a;
        while (b > a && (s.at(b - 1) == QLatin1Char(' ') || s.at(b - 1) == QLatin1Char('\t'))) --b;
        return s.mid(a, b - a);
    };
    // A heading is emphasised already, so bold marks that enclose the whole title go: "**Start**"
    // becomes "Start". Bold on part of a title stays.
    auto unbold = [&](const QString& t) {
        if (const auto m = bold.firstMatch(t); m && m->start(0) == 0 && m->end(0) == t.size())
            return m->captured(t, 2);
        return t;
    };
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (i + 1 < lines.size() &&
            (equals.matchesEntirely(lines.at(i + 1)) || dashes.matchesEntirely(lines.at(i + 1)))) {
            // An underline of "=" counts as level 1 and one of "-" as level 2. With d = 2, a title
            // over "---" becomes "#### Title". Level 6 is the deepest Markdown has, so the sum
            // stops there.
            const int level = std::min<int>(int(d) + (equals.matchesEntirely(lines.at(i + 1)) ? 1 : 2), 6);
            out += QString(level, QLatin1Char('#')) + QLatin1Char(' ') + unbold(trimTabsSpaces(line)) +
                   QLatin1Char('\n');
            // Skips the underline, which is now expressed by the "#" marks.
            ++i;
            continue;
        }
        if (const auto m = atx.firstMatch(line); m && m->start(0) == 0) {
            // The number of "#" marks is the old level: with d = 2, "# Start" becomes "### Start",
            // and "##### Start" would be 7 and is held at 6.
            const int level = std::min<int>(int(d) + int(m->length(1)), 6);
            out += QString(level, QLatin1Char('#')) + QLatin1Char(' ') +
                   unbold(trimTabsSpaces(m->captured(line, 2))) + QLatin1Char('\n');
            continue;
        }
        out += line + QLatin1Char('\n');
    }
    // The loop puts a newline behind each line, so the surplus at the end is trimmed, and blank
    // lines at the start go with it.
    qsizetype a = 0, b = out.size();
    while (a < b && out.at(a) == QLatin1Char('\n')) ++a;
    while (b > a && out.at(b - 1) == QLatin1Char('\n')) --b;
    return out.mid(a, b - a);
}

// Returns the text that takes the place of one "<$...>" placeholder. Text that is not such a tag
// comes back unchanged, and a name that no case knows gives an empty string, so the placeholder
// vanishes.
QString ScrivenerImporter::processScrivenerTag(const QString& tag, const QVariantMap* fileInfo,
                                               const QString& projectPath,
                                               const QString& cacheFolder) const {
    if (!tag.startsWith(QLatin1String("<$")) || !tag.endsWith(QLatin1Char('>')) || tag.size() < 3)
        return tag;
    const QString name = tag.mid(2, tag.size() - 3);
    static const Regex heading(QStringLiteral("^Scr_H::(\\d+)$"));
    static const Regex separator(QStringLiteral("^Scr_(Cs|Ps|Ss)::\\d+$"));
    static const Regex scr(QStringLiteral("^Scr_.*"));
    if (const auto m = heading.firstMatch(name)) {
        // Three digits are plenty and cannot overflow. "Scr_H::3" gives "### ", and a level
        // outside 1 to 6 gives "# ".
        const int n = m->captured(name, 1).left(3).toInt();
        return n >= 1 && n <= 6 ? QString(n, QLatin1Char('#')) + QLatin1Char(' ') : QStringLiteral("# ");
    }
    if (separator.hasMatch(name)) return QStringLiteral("\n");
    // Stands behind the heading and separator tests because it matches their names too.
    if (scr.hasMatch(name)) return QLatin1String("");
    // Included files and images must stay inside the project or the cache folder: the
    // placeholder's text comes from the document.
    auto locate = [&](const QString& relative) {
        // The project is tried before the cache folder, so its file wins when both have one of
        // that name. An empty folder path finds nothing.
        QString file = containedFile(projectPath, relative);
        if (file.isEmpty()) file = containedFile(cacheFolder, relative);
        return file;
    };
    if (name.startsWith(QLatin1String("include:"))) {
        const QString file = locate(name.mid(8));
        if (file.isEmpty()) return QLatin1String("");
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return QLatin1String("");
        QStringDecoder decoder(QStringConverter::Utf8);
        // Reads at most 16 MB. A file that is not valid UTF-8 adds nothing rather than damaged
        // text. Placeholders in the included text are not expanded, because preprocessRTF passes
        // over the source once.
        const QString text = decoder.decode(f.read(16LL * 1024 * 1024));
        return decoder.hasError() ? QString(QLatin1String("")) : text;
    }
    if (name.startsWith(QLatin1String("img:"))) {
        const QString image = name.mid(4);
        const QString file = locate(image);
        if (file.isEmpty()) return QLatin1String("");
        // The alt text is the path as written in the placeholder, and the target is the canonical
        // path that was found.
        return QStringLiteral("![%1](%2)\n\n").arg(image, file);
    }
    // Dates and times are those of the moment of conversion, in the format of the user's system.
    const QLocale locale = QLocale::system();
    if (name == QLatin1String("date") || name == QLatin1String("shortdate"))
        return locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    if (name == QLatin1String("time")) return locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    if (name == QLatin1String("longdate")) return locale.toString(QDate::currentDate(), QLocale::LongFormat);
    if (name == QLatin1String("projecttitle") || name == QLatin1String("author") ||
        name == QLatin1String("projectabbreviatedtitle"))
        return metadata.value(name);
    if (name == QLatin1String("sectiontitle"))
        return fileInfo ? fileInfo->value(QStringLiteral("title")).toString() : QString();
    if (name.startsWith(QLatin1String("custom:"))) {
        if (!fileInfo) return QLatin1String("");
        const QVariant custom = fileInfo->value(QStringLiteral("customMeta"));
        if (custom.typeId() != QMetaType::QVariantMap) return QLatin1String("");
        // The name is lower-cased before the lookup, so the keys in "customMeta" have to be in
        // lower case to be found.
        return custom.toMap().value(name.mid(7).toLower()).toString();
    }
    return QLatin1String("");
}

// Builds a link anchor that no earlier call on this importer has returned. It records each result,
// so the order of calls decides which of two equal titles gets the plain form.
QString ScrivenerImporter::slugifyAnchor(const QString& title) {
    QString slug = title.toLower();
    for (QChar& c : slug) {
        const ushort u = c.unicode();
        // Only ASCII letters, digits and "-" stay. "Chapter 1: Start" becomes "chapter-1--start"
        // and, with runs of hyphens joined, "chapter-1-start".
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-')) c = QLatin1Char('-');
    }
    while (slug.contains(QLatin1String("--"))) slug.replace(QLatin1String("--"), QLatin1String("-"));
    while (slug.startsWith(QLatin1Char('-'))) slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-'))) slug.chop(1);
    QString result = slug;
    if (usedAnchors.contains(result)) {
        // Anchors are only ever added, so every suffix below the one remembered is taken still.
        unsigned long& k = nextAnchorSuffix[slug];
        // A new map entry starts at 0 and is raised to 2, since the anchor without a suffix is the
        // first. If "intro" and "intro-2" are taken, the next "Intro" tries 2, settles on
        // "intro-3" and leaves 4 for the following one.
        if (k < 2) k = 2;
        for (result = QStringLiteral("%1-%2").arg(slug).arg(k); usedAnchors.contains(result);)
            result = QStringLiteral("%1-%2").arg(slug).arg(++k);
        ++k;
    }
    usedAnchors.insert(result);
    return result;
}

// Makes a name usable as one path component: "My Draft?" becomes "My-Draft_" and then "My-Draft".
// If nothing is left, "document" takes its place; a null name gives an empty string.
QString ScrivenerImporter::urlSafeString(const QString& name) {
    if (name.isNull()) return QLatin1String("");
    QString s = name;
    s.replace(QLatin1Char(' '), QLatin1Char('-'));
    for (QChar& c : s)
        if (QStringView(u"<>:\"/\\|?*").contains(c)) c = QLatin1Char('_');
    while (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('_'))) s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == QLatin1Char('-') || s.back() == QLatin1Char('_'))) s.chop(1);
    return s.isEmpty() ? QStringLiteral("document") : s;
}

// ---------------------------------------------------------------------------------------------
// Source preprocessing

QString ScrivenerImporter::preprocessRTF(const QString& rtfIn, const QVariantMap* fileInfo,
                                         const QString& projectPath, const QString& cacheFolder,
                                         bool scrivenerMode) const {
    if (rtfIn.isNull()) return QLatin1String("");
    QString rtf = rtfIn;
    // Typographic characters become plain ASCII in both modes, so later patterns and file
    // references see one form of quotes and dashes. Characters that the RTF writes as escapes are
    // not touched here.
    rtf.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    rtf.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
    rtf.replace(QChar(0x2013), QLatin1String("--")).replace(QChar(0x2014), QLatin1String("---"));
    rtf.replace(QChar(0x2026), QLatin1String("..."));
    if (scrivenerMode) {
        static const Regex doubled(QStringLiteral("!\\[([^\\]]*)\\]\\]+\\("));
        {
            const QString source = rtf;
            rtf = replaceEach(source, doubled, [&](const RegexMatch& m) {
                return QStringLiteral("![%1](").arg(m.captured(source, 1));
            });
        }
        // Links between documents of the project become links to anchors. Group 1 is the target's
        // ID and group 2 the visible words. Without an anchor for the ID only the words remain, so
        // uuidToAnchorMap must be complete before the first document is converted.
        static const Regex binderLink(QStringLiteral(
            "\\{\\\\field\\{\\\\\\*\\\\fldinst\\{HYPERLINK \"x-scrivener-item://([A-Za-z0-9-]+)\"\\}\\}"
            "\\{\\\\fldrslt ([^}]*)\\}\\}"));
        {
            const QString source = rtf;
            rtf = replaceEach(source, binderLink, [&](const RegexMatch& m) {
                const QString anchor = uuidToAnchorMap.value(m.captured(source, 1));
                const QString shown = m.captured(source, 2);
                return anchor.isEmpty() ? shown : QStringLiteral("[%1](#%2)").arg(shown, anchor);
            });
        }
        // The field is rewritten as Markdown link text so that the comment's ID comes through the
        // RTF reader as ordinary words. replaceCommentLinks resolves it after the conversion.
        static const Regex commentField(QStringLiteral(
            "\\{\\\\field\\{\\\\\\*\\\\fldinst\\{HYPERLINK \"scrivcmt://([^\"]+)\"\\}\\}\\{\\\\fldrslt ([^}]+)\\}\\}"));
        {
            const QString source = rtf;
            rtf = replaceEach(source, commentField, [&](const RegexMatch& m) {
                return QStringLiteral("[%1](scrivcmt://%2)").arg(m.captured(source, 2), m.captured(source, 1));
            });
        }
        rtf.replace(QLatin1String("\\page "), QLatin1String("XXXBREAKXXX"));
        // The page break travels on as literal text. The converter escapes its "<", and
        // restoredRTFMarkers makes it a comment again.
        rtf.replace(QLatin1String("XXXBREAKXXX"), QLatin1String("\n\n<!--BREAK-->\n\n"));
        static const Regex placeholder(QStringLiteral("<\\$[^>]+>"));
        {
            const QString source = rtf;
            rtf = replaceEach(source, placeholder, [&](const RegexMatch& m) {
                return processScrivenerTag(m.captured(source, 0), fileInfo, projectPath, cacheFolder);
            });
        }
        // Removes what the placeholder step does not match, such as forms that start with
        // "<!$Scr_", and marks that came in with included text.
        static const Regex leftover(QStringLiteral("<!?\\$Scr_.*?>"));
        rtf = leftover.replaceAll(rtf, QString());
    }
    rtf = VTMarkdownTableSpacing::expandLeadingTabsBeforeListMarkers(rtf);
    if (scrivenerMode) {
        // Reduces an RTF group around an inline annotation to the span alone. Other content of the
        // innermost group is dropped with its braces.
        static const Regex bracedGroup(QStringLiteral(
            "\\{[^{]*?(<span class=\\\"vtscriv_annotation inline\\\">[\\s\\S]*?<\\/span>)[^}]*?\\}"),
                                       kDotAll);
        {
            const QString source = rtf;
            rtf = replaceEach(source, bracedGroup, [&](const RegexMatch& m) { return m.captured(source, 1); });
        }
        static const Regex bracedSpan(
            QStringLiteral("\\{<span class=\"vtscriv_annotation inline\">([^<]*)</span>\\}"));
        {
            const QString source = rtf;
            rtf = replaceEach(source, bracedSpan, [&](const RegexMatch& m) {
                return QStringLiteral("<span class=\"vtscriv_annotation inline\">%1</span>")
                    .arg(m.captured(source, 1));
            });
        }
        static const Regex preserved(
            QStringLiteral("\\\\\\{[^}]*\\\\Scrv_ps=([\\s\\S]*?)\\\\end_Scrv_ps[^}]*\\\\\\}"), kDotAll);
        {
            const QString source = rtf;
            rtf = replaceEach(source, preserved, [&](const RegexMatch& m) {
                // The codes are removed first, so that the line breaks which decide between the
                // two forms are those of the cleaned, trimmed text.
                QString content = cleanRTFCodesFromString(m.captured(source, 1));
                if (content.contains(QLatin1Char('\n'))) {
                    // RTF ignores raw newlines in its source, so the breaks of a preserved block
                    // are carried as "<br>" text. restoredRTFMarkers makes tags of them, and
                    // postprocessMarkdown then writes line ends for them.
                    content.replace(QLatin1Char('\n'), QLatin1String("<br>"));
                    return QStringLiteral("\n<pre markdown=\"0\"><code>%1</code></pre>\n").arg(content);
                }
                return QStringLiteral("<code>%1</code>").arg(content);
            });
        }
    }
    return rtf;
}

// Strips RTF codes by pattern, without reading groups, so unescaped braces stay. "\f0\fs24 A
// \{x\}" gives "A {x}".
QString ScrivenerImporter::cleanRTFCodesFromString(const QString& text) {
    if (text.isNull()) return QLatin1String("");
    static const Regex fontSize(QStringLiteral("\\\\f[0-9]+\\\\fs[0-9]+"));
    static const Regex controlWord(QStringLiteral("\\\\[a-z]+[0-9]*"));
    QString s = fontSize.replaceAll(text, QString());
    s = controlWord.replaceAll(s, QString());
    // Must come last: the backslash is what marks a control word. At this point the ones left
    // belong to escapes such as "\{", whose character is kept.
    s.remove(QLatin1Char('\\'));
    return s.trimmed();
}
