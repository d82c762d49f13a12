/*
 * Prepares Markdown and rendered HTML for export, so that the result stands without the preview it
 * came from. On the Markdown side, source text is loaded with its includes, freed of the render's
 * placeholders and markers, cleaned around the stretches that must stay as typed, and its pictures
 * are copied beside the output. On the HTML side, the preview's own markup, file names and
 * controls are taken out or replaced. Most steps take a text and return a new one, leaving it
 * unchanged when there is nothing to do. A small Markdown scanner supplies positions of picture
 * destinations and code, and these offsets hold only for the exact text scanned, so text is
 * scanned again after it changes. Titles, author and language for the export are worked out at the
 * end.
 */
#include "app/export/VTExportProcessing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include "platform/core/SaveFile.h"
#include <QSet>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <cmark-gfm.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "app/document/DocumentNames.h"
#include "app/document/VTFileAccess.h"
#include "app/pipeline/VTSourceReading.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/epub_docx/VTRemoteFetch.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/VTDocumentSender.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/document/HTMLEntityEscaping.h"
#include "app/processing/CriticMarkup.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/Metadata.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/TextCleaning.h"
#include "app/processing/mmd/SourceSpans.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/Titles.h"
#include "app/document/VTTextBundle.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"

namespace VTExportProcessing {
namespace {

// Entries are lower case and without a dot, because hasMediaExtension lowers the suffix before it
// looks here.
const QSet<QString>& mediaExtensions() {
    static const QSet<QString> extensions = {"png", "jpg", "jpeg", "gif", "pdf", "webp",
                                             "avif", "webm", "ogg", "mp4", "mov", "avi",
                                             "mp3", "wav", "flac", "svg"};
    return extensions;
}

// Only the last suffix counts: "Photo.PNG" is media, "clip.mp4.txt" is not.
bool hasMediaExtension(const QString& name) {
    return mediaExtensions().contains(QFileInfo(name).suffix().toLower());
}

// If decoding leaves nothing, the text is returned as written rather than as an empty path.
QString percentDecoded(const QString& text) {
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    return decoded.isEmpty() ? text : decoded;
}

// "~/a.png" goes to the home folder, "/a.png" stays, and "a.png" is joined to `baseDir`. Without a
// base folder a relative path stays relative, so file checks resolve it against the process's
// working folder.
QString resolvedSourcePath(QString path, const QString& baseDir) {
    if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    if (path.startsWith(QLatin1Char('/'))) return path;
    if (!baseDir.isEmpty()) return QDir(baseDir).filePath(path);
    return path;
}

// A name in the folder that no other source claimed during this call: "pic.png", then
// "pic-2.png", "pic-3.png"...
QString unclaimedName(const QString& name, const QSet<QString>& claimed) {
    // The loop ends because `claimed` is finite. Only the last suffix moves behind the number:
    // "a.tar.gz" becomes "a.tar-2.gz".
    if (!claimed.contains(name)) return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = suffix.isEmpty() ? QStringLiteral("%1-%2").arg(base).arg(n)
                                                   : QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(suffix);
        if (!claimed.contains(candidate)) return candidate;
    }
}

// Writes over a file of the same name only through a rename, so a failed write leaves what was
// there.
bool writeReplacing(const QByteArray& bytes, const QString& target, QString* reason) {
    // A short write counts as a failure too, and commit() is not reached then, so the target keeps
    // its former content.
    platform::SaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (reason) *reason = file.errorString();
        return false;
    }
    return true;
}

// Copies the files one text refers to and hands back their new relative references. One object
// serves one export call: its maps let repeated references share a copy and keep different sources
// with equal names apart.
struct AssetCopier {
    QString assetsFolder;  // absolute
    QString folderName;
    QString baseDir;
    QHash<QString, QString> nameForSource;  // canonical source path or URL -> name in the folder
    QSet<QString> claimed;                  // names written during this call
    bool folderMade = false;

    // The folder is made with its first file: an export with nothing to copy leaves none.
    bool makeFolder() {
        // Only success is remembered; after a failure the next file tries again and logs again.
        if (!folderMade && !(folderMade = QDir().mkpath(assetsFolder)))
            DDLogError(QStringLiteral("[Vantry] Could not create the assets folder %1").arg(assetsFolder));
        return folderMade;
    }

    // The reference to write instead, such as "report_assets/pic.png", or nothing when the
    // original should stay as it is. Failures also end in nothing, so one bad picture does not
    // stop the export.
    std::optional<QString> rewrite(const QString& reference) {
        if (reference.isEmpty()) return std::nullopt;
        if (reference.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
            reference.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            return rewriteRemote(reference);
        // Other schemes written with "://" are left alone. A "data:" URL passes this test but
        // names no existing file, so it is dropped a few lines below.
        if (reference.contains(QLatin1String("://"))) return std::nullopt;
        QString path = reference;
        // The query is cut before decoding, so that an encoded question mark remains part of the
        // name: "a%3Fb.png?w=9" becomes "a%3Fb.png" and then "a?b.png".
        const qsizetype query = path.indexOf(QLatin1Char('?'));
        if (query >= 0) path.truncate(query);
        path = percentDecoded(path);
        path = resolvedSourcePath(path, baseDir);
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile()) return std::nullopt;
        const QString name = info.fileName();
        if (name.isEmpty() || !hasMediaExtension(name)) return std::nullopt;
        // The canonical path resolves links and "..", so "pic.png" and "../doc/pic.png" lead to
        // one copy if they are the same file.
        const QString key = info.canonicalFilePath();
        if (nameForSource.contains(key)) return folderName + QLatin1Char('/') + nameForSource.value(key);
        // Only the document's own pictures and media go beside the page, from the bytes judged.
        const VTFileAccess::ExportPicture picture =
            VTFileAccess::readPictureForExport(path, baseDir, qint64(512) * 1024 * 1024, true);
        if (!picture.taken()) return std::nullopt;
        // Made only once there are bytes to store, which keeps a text full of rejected references
        // from leaving an empty folder.
        if (!makeFolder()) return std::nullopt;
        // Only names used during this call are avoided. A file of that name from an earlier export
        // is replaced, so exporting again does not pile up numbered copies.
        const QString target = unclaimedName(name, claimed);
        QString reason;
        if (!writeReplacing(picture.bytes, assetsFolder + QLatin1Char('/') + target, &reason)) {
            DDLogError(QStringLiteral("[Vantry] Failed to copy asset from %1 to %2: %3")
                           .arg(path, assetsFolder + QLatin1Char('/') + target, reason));
            return std::nullopt;
        }
        // Recorded after the write succeeded; a failed write leaves the name free for the next
        // source.
        claimed.insert(target);
        nameForSource.insert(key, target);
        return folderName + QLatin1Char('/') + target;
    }

    // Does nothing unless the user turned on "downloadRemoteImages"; the picture then stays a
    // link. The key in `nameForSource` is the whole reference, so the same address with another
    // query is a separate source.
    std::optional<QString> rewriteRemote(const QString& reference) {
        if (!platform::UserDefaults::standardUserDefaults().boolForKey(
                QStringLiteral("downloadRemoteImages")))
            return std::nullopt;
        const QUrl url(reference);
        if (!url.isValid()) return std::nullopt;
        if (nameForSource.contains(reference))
            return folderName + QLatin1Char('/') + nameForSource.value(reference);
        const QString urlExtension = QFileInfo(url.path()).suffix().toLower();
        // The last path segment is cut off while still encoded and decoded afterwards. An encoded
        // "%2F" thus does not split the segment, and safeRemoteFileName turns the decoded name
        // down.
        QString name = safeRemoteFileName(
            percentDecoded(url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1)));
        // Null is safeRemoteFileName's answer for a name it rejects, including an empty one when
        // the path ends in "/".
        if (name.isNull()) name = QStringLiteral("remote-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A name without a suffix takes the URL's, or "bin" if that has none either. "bin" is not
        // a media extension, so "photo" becomes "photo.bin" and stays a link.
        if (QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + (urlExtension.isEmpty() ? QStringLiteral("bin") : urlExtension);
        // Only images and media are fetched; a page or an unknown kind stays a link.
        if (!hasMediaExtension(name)) return std::nullopt;
        const QString targetPath = assetsFolder + QLatin1Char('/') + name;
        // A file of this name that was there before this call is taken as this reference's copy,
        // without fetching. If the name was claimed during this call it belongs to another source,
        // and a numbered name is used below.
        if (!claimed.contains(name) && QFileInfo(targetPath).isFile()) {
            claimed.insert(name);
            nameForSource.insert(reference, name);
            return folderName + QLatin1Char('/') + name;
        }
        const QString unique = unclaimedName(name, claimed);
        VTRemoteFetch::Options options;
        // The limit of 60 seconds holds up the export, since fetch hands back its result here
        // before the next reference is looked at.
        options.timeoutMs = 60000;
        options.maxInFlight = 1;
        const VTRemoteFetch::Result result = VTRemoteFetch::fetch({reference}, options).value(reference);
        QString failure = result.error;
        // A server's error page arrives as a normal reply with content; without this test it would
        // be stored as the picture.
        if (failure.isEmpty() && result.status >= 400)
            failure = QStringLiteral("HTTP %1 when downloading %2").arg(result.status).arg(reference);
        if (!failure.isEmpty()) {
            DDLogError(QStringLiteral("[Vantry] Failed to download remote asset %1: %2").arg(reference, failure));
            return std::nullopt;
        }
        if (!makeFolder()) return std::nullopt;
        const QString uniquePath = assetsFolder + QLatin1Char('/') + unique;
        platform::SaveFile file(uniquePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(result.data) != result.data.size() ||
            !file.commit()) {
            DDLogError(QStringLiteral("[Vantry] Failed to write remote asset to %1: %2")
                           .arg(uniquePath, file.errorString()));
            return std::nullopt;
        }
        // As with local files, the name is claimed only after the data has been committed.
        claimed.insert(unique);
        nameForSource.insert(reference, unique);
        return folderName + QLatin1Char('/') + unique;
    }
};

// The limit to ASCII comes first because ispunct is defined only for values that fit an unsigned
// char.
bool isEscapable(QChar c) { return c.unicode() < 128 && std::ispunct(int(c.unicode())); }

bool isBlankLineAt(const QString& text, qsizetype i) {
    // `i` is just after a line ending: is the line that starts there blank?
    for (; i < text.size() && text.at(i) != u'\n'; ++i)
        if (text.at(i) != u' ' && text.at(i) != u'\t' && text.at(i) != u'\r') return false;
    // The end of the text counts as a blank line, so a scan that stops at paragraph ends also
    // stops there.
    return true;
}

// A backslash goes only when ASCII punctuation follows: "a\_b\c" becomes "a_b\c".
QString withoutEscapes(QStringView raw) {
    QString path;
    path.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == u'\\' && i + 1 < raw.size() && isEscapable(raw.at(i + 1))) ++i;
        path += raw.at(i);
    }
    return path;
}

// Scans a Markdown text once, in the constructor, and keeps the places of picture destinations and
// code. Offsets count UTF-16 units of the text as given; after an edit a new object is needed.
class MarkdownPictures {
  public:
    // With `links`, the destinations of inline links too.
    explicit MarkdownPictures(const QString& text, bool links = false) : m_text(text), m_links(links) {
        // Code has to be found first, since both searches after it ask inCode() to skip samples
        // shown as code.
        findCode();
        findInlinePictures();
        findDefinitions();
        // Inline pictures and definitions are found in two separate passes. Callers replace from
        // the last to the first, which is right only when the list is ordered by position.
        std::sort(m_destinations.begin(), m_destinations.end(),
                  [](const MarkdownDestination& a, const MarkdownDestination& b) { return a.start < b.start; });
    }
    const QList<MarkdownDestination>& destinations() const { return m_destinations; }
    const QList<std::pair<qsizetype, qsizetype>>& code() const { return m_code; }
    // Whether the position lies in a fenced code block or a code span.
    bool inCode(qsizetype at) const {
        for (const auto& [from, to] : m_code)
            if (at >= from && at < to) return true;
        return false;
    }

  private:
    // Fenced code blocks (a fence of three or more backticks or tildes, indented at most three
    // spaces, closed by a fence of its character at least as long) and code spans (a run of
    // backticks closed by a run of the same length within the paragraph).
    void findCode() {
        const QString& t = m_text;
        // The parser's blocks go in before the line scan and may overlap what that scan adds; the
        // lookups only ask whether some range holds a position, so overlaps do no harm.
        addParsedCodeBlocks();
        qsizetype line = 0;
        while (line < t.size()) {
            qsizetype end = t.indexOf(u'\n', line);
            if (end < 0) end = t.size();
            const auto fence = fenceAt(line, end);
            if (fence.second == 0) {
                line = end + 1;
                continue;
            }
            qsizetype close = end + 1;
            while (close < t.size()) {
                qsizetype closeEnd = t.indexOf(u'\n', close);
                if (closeEnd < 0) closeEnd = t.size();
                const auto closing = fenceAt(close, closeEnd);
                // A closing line must hold nothing but fence characters: its trimmed length has to
                // equal the count of that character. "~~~ end" does not close "~~~", and "```"
                // does not close "````".
                if (closing.first == fence.first && closing.second >= fence.second &&
                    QStringView(t).mid(close, closeEnd - close).trimmed().size() ==
                        QStringView(t).mid(close, closeEnd - close).trimmed().count(fence.first)) {
                    close = closeEnd;
                    break;
                }
                close = closeEnd + 1;
            }
            // A fence left open runs to the end of the text. `close` may then stand one past it,
            // hence the minimum.
            close = std::min(close, t.size());
            m_code.append({line, close});
            line = close + 1;
        }
        // Code spans come second, so that backticks inside the blocks found so far are jumped over
        // rather than paired.
        for (qsizetype i = 0; i < t.size(); ++i) {
            // An escaped backtick opens no span. Inside a span a backslash means nothing special,
            // so the search for the closing run below does not look for it.
            if (t.at(i) == u'\\') {
                ++i;
                continue;
            }
            if (t.at(i) != u'`') continue;
            if (const qsizetype block = codeEndingAfter(i); block >= 0) {
                // One less than the block's end, because the loop adds one.
                i = block - 1;
                continue;
            }
            qsizetype run = 0;
            while (i + run < t.size() && t.at(i + run) == u'`') ++run;
            qsizetype j = i + run;
            qsizetype closed = -1;
            while (j < t.size()) {
                // A span may cross a single line ending but not a blank line, which ends the
                // paragraph.
                if (t.at(j) == u'\n' && isBlankLineAt(t, j + 1)) break;
                if (t.at(j) != u'`') {
                    ++j;
                    continue;
                }
                qsizetype other = 0;
                while (j + other < t.size() && t.at(j + other) == u'`') ++other;
                // Only a run of equal length closes the span. In "``a`b``" the single backtick is
                // stepped over and the span ends at the last pair.
                if (other == run) {
                    closed = j + other;
                    break;
                }
                j += other;
            }
            if (closed >= 0) {
                m_code.append({i, closed});
                i = closed - 1;
            } else {
                // The whole unmatched run is skipped; stepping by one would let its tail open a
                // shorter span that Markdown does not see.
                i += run - 1;
            }
        }
    }
    // Code blocks as the CommonMark reader finds them: indented ones, and fenced ones inside
    // lists and quotes, which the line scan above cannot tell from text.
    void addParsedCodeBlocks() {
        const QString& t = m_text;
        // Without four spaces, a tab or a fence there can be no code block, so most plain texts
        // are spared the full parse.
        if (!t.contains(QLatin1String("    ")) && !t.contains(u'\t') && !t.contains(QLatin1String("```")) &&
            !t.contains(QLatin1String("~~~")))
            return;
        // Line starts as the reader counts lines (LF, CR LF or a lone CR).
        QList<qsizetype> lineStarts{0};
        // The parser reports places by line, and its columns count UTF-8 bytes. Only the line
        // numbers are used, turned into UTF-16 offsets through this list.
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t.at(i) == u'\r' && i + 1 < t.size() && t.at(i + 1) == u'\n') ++i;
            if (t.at(i) == u'\n' || t.at(i) == u'\r') lineStarts.append(i + 1);
        }
        const QByteArray utf8 = t.toUtf8();
        cmark_node* document = cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_SOURCEPOS);
        if (!document) return;
        cmark_iter* it = cmark_iter_new(document);
        for (cmark_event_type event; (event = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(it);
            if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK) continue;
            // The parser counts lines from 1, the list from 0. Places outside the list are skipped
            // below instead of being looked up.
            const qsizetype first = cmark_node_get_start_line(node) - 1;
            const qsizetype last = cmark_node_get_end_line(node) - 1;
            if (first < 0 || first >= lineStarts.size() || last < first) continue;
            // The range ends at the block's last line ending, not after it. In "a\n\n    b\nc" the
            // lines start at 0, 2, 3 and 9, so the indented line gives the range 3 to 8.
            const qsizetype to = last + 1 < lineStarts.size() ? lineStarts.at(last + 1) - 1 : t.size();
            m_code.append({lineStarts.at(first), std::max(to, lineStarts.at(first))});
        }
        // The iterator is freed before the tree it walks; `node` belongs to the tree and is not
        // freed alone.
        cmark_iter_free(it);
        cmark_node_free(document);
    }
    // The fence character and length of a fence line, or a length of 0.
    std::pair<QChar, qsizetype> fenceAt(qsizetype line, qsizetype end) const {
        // Counting stops at the fourth space, which is enough to know that the line is not a
        // fence.
        qsizetype i = line, indent = 0;
        while (i < end && m_text.at(i) == u' ' && indent < 4) ++i, ++indent;
        if (indent > 3 || i >= end || (m_text.at(i) != u'`' && m_text.at(i) != u'~')) return {QChar(), 0};
        const QChar c = m_text.at(i);
        qsizetype run = 0;
        while (i + run < end && m_text.at(i + run) == c) ++run;
        if (run < 3) return {QChar(), 0};
        // A backtick fence may not have another backtick on its line: "``` a ```" is a code span.
        // Tildes have no such rule.
        if (c == u'`' && QStringView(m_text).mid(i + run, end - i - run).contains(u'`')) return {QChar(), 0};
        return {c, run};
    }
    // The end of the fenced block that starts at `at`, or -1.
    qsizetype codeEndingAfter(qsizetype at) const {
        // The first range in the list that holds the position decides. Its end is greater than
        // `at`, so callers that jump there move forward.
        for (const auto& [from, to] : m_code)
            if (at >= from && at < to) return to;
        return -1;
    }

    // "![alt](destination "title")": the alt text with its brackets balanced, the destination
    // in angle brackets or bare (parentheses balanced), an optional title.
    void findInlinePictures() {
        const QString& t = m_text;
        // With links wanted, a lone "[" is searched, which also finds pictures; otherwise the
        // search goes for "![" alone.
        const QLatin1String opening = m_links ? QLatin1String("[") : QLatin1String("![");
        for (qsizetype at = t.indexOf(opening); at >= 0; at = t.indexOf(opening, at + opening.size())) {
            // A link's bracket may be a picture's, after its "!".
            const qsizetype i = m_links && at > 0 && t.at(at - 1) == u'!' ? at - 1 : at;
            if (inCode(i)) continue;
            // An odd number of backslashes in front escapes the bracket and an even number does
            // not: "\![a](b)" is text, while "\\![a](b)" is a backslash followed by a picture.
            qsizetype slashes = 0;
            while (i - slashes - 1 >= 0 && t.at(i - slashes - 1) == u'\\') ++slashes;
            if (slashes % 2) continue;
            qsizetype j = (m_links ? at : at + 1) + 1;  // past the "["
            int depth = 1;
            for (; j < t.size() && depth > 0; ++j) {
                const QChar c = t.at(j);
                // Escaped characters and whole code spans are passed over, so a bracket inside
                // them does not change the depth. A blank line stops the scan with the depth above
                // zero, which the next test rejects.
                if (c == u'\\') ++j;
                else if (c == u'`' && inCode(j)) j = codeEndingAfter(j) - 1;
                else if (c == u'[') ++depth;
                else if (c == u']') --depth;
                else if (c == u'\n' && isBlankLineAt(t, j + 1)) break;
            }
            // `j` now stands just after the matching "]". Only "(" may follow directly; reference
            // forms such as "![a][b]" get their path through the definition instead.
            if (depth != 0 || j >= t.size() || t.at(j) != u'(') continue;
            j = skipSpace(j + 1, true);
            MarkdownDestination d;
            qsizetype after = readDestination(j, &d, true);
            if (after < 0) continue;
            after = skipSpace(after, true);
            // A title runs to its own closing mark, stepping two places over a backslash so that
            // an escaped quote does not end it. If it is never closed, the whole construct is
            // dropped.
            if (after < t.size() && (t.at(after) == u'"' || t.at(after) == u'\'' || t.at(after) == u'(')) {
                const QChar close = t.at(after) == u'(' ? QChar(u')') : t.at(after);
                qsizetype k = after + 1;
                while (k < t.size() && t.at(k) != close) k += t.at(k) == u'\\' ? 2 : 1;
                if (k >= t.size()) continue;
                after = skipSpace(k + 1, true);
            }
            if (after >= t.size() || t.at(after) != u')') continue;
            // "![a]()" is well formed but names nothing that could be replaced.
            if (d.length > 0) m_destinations.append(d);
        }
    }

    // "[label]: destination" at the start of a line (indented at most three spaces); notes
    // ("[^1]: ...") are not definitions.
    void findDefinitions() {
        const QString& t = m_text;
        for (qsizetype line = 0; line < t.size();) {
            qsizetype end = t.indexOf(u'\n', line);
            if (end < 0) end = t.size();
            qsizetype i = line;
            while (i < end && i - line < 3 && t.at(i) == u' ') ++i;
            // The test for code uses the start of the line, so definitions shown inside a fenced
            // block are not touched.
            if (!inCode(line) && i < end && t.at(i) == u'[' && i + 1 < end && t.at(i + 1) != u'^') {
                qsizetype j = i + 1;
                while (j < end && t.at(j) != u']' && t.at(j) != u'[') j += t.at(j) == u'\\' ? 2 : 1;
                // The label must be non-empty and closed by "]:" on the same line. An unescaped
                // "[" inside it also stops the loop above, and the line then fails here.
                if (j + 1 < end && j > i + 1 && t.at(j) == u']' && t.at(j + 1) == u':') {
                    MarkdownDestination d;
                    // No line ending is skipped here, so a destination on the following line gives
                    // a length of zero and is not recorded.
                    if (readDestination(skipSpace(j + 2, false), &d, false) >= 0 && d.length > 0) {
                        // The label is kept as written, without removing escapes or changing case.
                        d.label = t.mid(i + 1, j - i - 1);
                        m_destinations.append(d);
                    }
                }
            }
            line = end + 1;
        }
    }

    // With `oneLineEnding` at most one "\n" is crossed. A second one stops the scan, so a link
    // cannot reach over a blank line.
    qsizetype skipSpace(qsizetype i, bool oneLineEnding) const {
        bool ended = false;
        while (i < m_text.size()) {
            const QChar c = m_text.at(i);
            if (c == u' ' || c == u'\t') ++i;
            else if (c == u'\n' && oneLineEnding && !ended) ended = true, ++i;
            else break;
        }
        return i;
    }

    // Reads the destination at `i`; the position after it, or -1 when there is none.
    qsizetype readDestination(qsizetype i, MarkdownDestination* d, bool inlineLink) const {
        // On success `d` holds the offsets as written and the path without escapes. The offsets
        // serve for replacing, the path for finding the file.
        const QString& t = m_text;
        if (i >= t.size()) return -1;
        if (t.at(i) == u'<') {
            // The recorded place starts inside the brackets, so a replacement leaves "<" and ">"
            // standing. That is why writers must be told that the form is angled.
            qsizetype j = i + 1;
            for (; j < t.size(); ++j) {
                const QChar c = t.at(j);
                if (c == u'\\' && j + 1 < t.size() && isEscapable(t.at(j + 1))) ++j;
                else if (c == u'>') break;
                else if (c == u'<' || c == u'\n') return -1;
            }
            if (j >= t.size()) return -1;
            *d = {i + 1, j - i - 1, true, withoutEscapes(QStringView(t).mid(i + 1, j - i - 1)), {}};
            return j + 1;
        }
        // A bare destination ends at white space, a control character or an unmatched ")". In
        // "![x](a_(1).png)" the first ")" matches the inner "(", and the second ends the path
        // "a_(1).png".
        qsizetype j = i;
        int parens = 0;
        for (; j < t.size(); ++j) {
            const QChar c = t.at(j);
            if (c == u'\\' && j + 1 < t.size() && isEscapable(t.at(j + 1))) ++j;
            else if (c.isSpace() || c.category() == QChar::Other_Control) break;
            else if (c == u'(') ++parens;
            else if (c == u')') {
                if (parens == 0) break;
                --parens;
            }
        }
        // Unclosed parentheses spoil an inline link, whose own ")" would be missing, but not a
        // definition, which simply ends at white space.
        if (inlineLink && parens != 0) return -1;
        *d = {i, j - i, false, withoutEscapes(QStringView(t).mid(i, j - i)), {}};
        return j;
    }

    // A reference, not a copy: the text passed in has to outlive the object and must not change
    // while it is in use.
    const QString& m_text;
    bool m_links = false;
    QList<std::pair<qsizetype, qsizetype>> m_code;
    QList<MarkdownDestination> m_destinations;
};

// A copy's path as a destination of the form the text used: bare, with what would end or
// break it percent-encoded; in angle brackets, with the brackets escaped.
QString writtenDestination(const QString& path, bool angled) {
    // Bare "my pic(1).png" becomes "my%20pic%281%29.png"; in angle brackets it stays as it is. "%"
    // is encoded as well, so that "100%.png" decodes to the same name again.
    QString out;
    for (const QChar c : path) {
        if (angled) {
            if (c == u'<' || c == u'>' || c == u'\\') out += u'\\';
            out += c;
        } else if (c.isSpace() || c.category() == QChar::Other_Control || c == u'<' || c == u'>' ||
                   c == u'(' || c == u')' || c == u'%' || c == u'\\') {
            for (const char byte : QString(c).toUtf8())
                out += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// Replaces one capture group in each match and leaves the rest of the match alone. When `fn`
// answers nothing, the match stays as written.
QString replaceGroup(const QString& text, const platform::Regex& pattern, int group,
                     const std::function<std::optional<QString>(const platform::RegexMatch&)>& fn) {
    return pattern.replaceAll(text, [&](const platform::RegexMatch& m) {
        const QString whole = m.captured(text);
        const std::optional<QString> replacement = fn(m);
        if (!replacement) return whole;
        QString result = whole;
        // The group's position counts from the start of the text, `result` from the start of the
        // match, hence the subtraction.
        result.replace(m.start(group) - m.start(0), m.length(group), *replacement);
        return result;
    });
}

}  // namespace

// The document's source as the render would read it: from the file, with includes expanded and
// preprocessing applied. Nothing is returned when the file cannot be read. A document without a
// base URL gives its text directly, with none of these steps.
std::optional<QString> exportSourceText(MarkdownDocument& document) {
    const QUrl url = document.baseURL();
    if (url.isEmpty()) return document.text();
    const std::optional<QString> source = VTSourceReading::tryOpenFileAtURL(document, url);
    if (!source) return std::nullopt;
    QString text = *source;
    // The includes of a render of its own: loaded afresh, without the preview's markers.
    VTIncludeSourceFacts facts = document.includeSourceFacts();
    facts.text = text;
    VTIncludeServices services = document.includeServices();
    // Recording includes for task checkboxes serves the preview; with the callback cleared, this
    // pass leaves those records alone.
    services.recordIncludeForTaskCheckboxes = nullptr;
    // The load list belongs to the document and is shared with the preview. It is set aside so
    // that this pass starts from an empty one, and put back afterwards.
    const QStringList loaded = VTIncludeState::of(document).fileLoadCount();
    VTIncludeState::of(document).setFileLoadCount({});
    {
        // The block ends this object's life before the saved load list is restored.
        VTDocumentIncludes includes(document, facts, services);
        text = includes.insertIncludedFiles(text, QUrl(), true);
        // Code includes run on the text that file includes produced, so those named inside an
        // included file are expanded too.
        text = includes.insertIncludedCode(text, QUrl());
    }
    VTIncludeState::of(document).setFileLoadCount(loaded);
    text = withoutIncludeMarkers(text);
    // A preprocessor or "Preprocess" rules are transformations the user chose for this text.
    const auto controller = processing::frontEndServices()->tessaryController;
    if (document.useCustomPreprocessor() ||
        (controller && controller->hasEnabledRulesForPhase(QStringLiteral("Preprocess")))) {
        const QString processed = MultiMarkdown::preprocess(text, document.renderTexts().env(), &VTDocumentSender::of(document));
        // Null means the preprocessor gave no result and the text stays; an empty, non-null result
        // is accepted.
        if (!processed.isNull()) text = processed;
    }
    return text;
}

// Gives the bare name, such as "VTCODEBLOCK-3", without comment marks. Callers use it as a test:
// an empty answer means that the text holds no placeholder.
QString firstPlaceholderToken(const QString& text) {
    // The render's placeholders, plain or HTML-escaped: "<!--VTCODEBLOCK-3-->" and the like.
    static const platform::Regex token(QStringLiteral("(?:<!--|&lt;!--)\\s*(VT(?:CODEBLOCK|HTMLCOMMENT|MATHINLINE|MATHBLOCK|SCRIPPET|SPACE)-\\d+)"));
    if (!text.contains(QLatin1String("VT"))) return {};
    const auto m = token.firstMatch(text);
    return m ? m->captured(text, 1) : QString();
}

QString withoutIncludeMarkers(const QString& text) {
    if (!text.contains(QLatin1String("<!-- vantry: "))) return text;
    // Exactly what the include step wraps around a file's text, lines around it included.
    static const platform::Regex opening(QStringLiteral("\\n\\n<!-- vantry: include \\[[^\\]\\n]*\\]\\{[^}\\n]*\\} -->\\n\\n"));
    static const platform::Regex closing(QStringLiteral("\\n\\n<!-- vantry: end include \\[[^\\]\\n]*\\] -->\\n\\n"));
    // The opening marker goes with the two line endings on either side, while the closing one
    // leaves a single line ending. An included text therefore joins what stood before it and is
    // parted by one line ending from what follows.
    const QString once = opening.replaceAll(text, [](const platform::RegexMatch&) { return QString(); });
    return closing.replaceAll(once, [](const platform::RegexMatch&) { return QStringLiteral("\n"); });
}

namespace {

// Held stretches stand in the text as a word no cleaning step changes and no writer types.
QString heldToken(qsizetype index) {
    // The closing "X" keeps one token from being the start of another: without it, putting back
    // number 1 would also hit the front of number 10.
    return QStringLiteral("VTKEPTASWRITTEN%1X").arg(index);
}

}  // namespace

QString cleanedMarkdownForExport(const QString& text) {
    if (text.isEmpty()) return text;
    QString s = text;
    // The steps below look for "\n" alone, so other line endings are unified first. "\r\n" has to
    // go before the lone "\r", or each pair would become two line endings.
    if (s.contains(u'\r')) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(u'\r', u'\n');
    }
    QStringList held;
    // What the processor reads as metadata, code, raw HTML or maths stays as written: each
    // stretch stands in the text as a token while the rest is cleaned.
    {
        // The spans count bytes of UTF-8, so the cutting is done on these bytes and turned back
        // into a string afterwards.
        const QByteArray utf8 = s.toUtf8();
        const std::vector<mmd::SourceSpan> kept =
            mmd::spansKeptAsWritten(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (!kept.empty()) {
            QByteArray tokened;
            tokened.reserve(utf8.size());
            qsizetype at = 0;
            // `at` is the end of the last span copied. This relies on spans that come in ascending
            // order and do not overlap.
            for (const mmd::SourceSpan& span : kept) {
                tokened += utf8.mid(at, qsizetype(span.begin) - at);
                held << QString::fromUtf8(utf8.mid(qsizetype(span.begin), qsizetype(span.end - span.begin)));
                tokened += heldToken(held.size() - 1).toLatin1();
                at = qsizetype(span.end);
            }
            tokened += utf8.mid(at);
            s = QString::fromUtf8(tokened);
        }
    }
    // TeX's own delimiters with one backslash ("\(x\)", "\[x\]"), which this processor reads
    // as escaped brackets: a writer who typed them meant maths, so they stay as typed too (up to
    // the end of their paragraph).
    {
        QString out;
        qsizetype copied = 0;
        // The next of each from a start that only grows, so that the text is searched once.
        qsizetype parenClose = -2, bracketClose = -2, paragraphEnd = -2;
        // Holds the last position found. -2 means not searched yet, -1 means there is none from
        // here on, which stays true because `from` only grows. A cached position at or beyond
        // `from` is reused without a search.
        const auto next = [&s](qsizetype& cached, QLatin1String needle, qsizetype from) {
            if (cached != -1 && cached < from) cached = s.indexOf(needle, from);
            return cached;
        };
        for (qsizetype i = 0; i + 1 < s.size(); ++i) {
            if (s.at(i) != u'\\' || (s.at(i + 1) != u'(' && s.at(i + 1) != u'[')) continue;
            const qsizetype close = s.at(i + 1) == u'(' ? next(parenClose, QLatin1String("\\)"), i + 2)
                                                        : next(bracketClose, QLatin1String("\\]"), i + 2);
            if (close < 0) continue;
            const qsizetype end = next(paragraphEnd, QLatin1String("\n\n"), i + 2);
            // The paragraph ends before the closer, so the two delimiters do not belong together
            // and the opening one stays ordinary text.
            if (end >= 0 && end < close) continue;
            out += QStringView(s).mid(copied, i - copied);
            held << s.mid(i, close + 2 - i);
            out += heldToken(held.size() - 1);
            copied = close + 2;
            // The loop's own step then lands just after the closing delimiter.
            i = close + 1;
        }
        // When nothing was held, `out` is still empty and `s` must stay as it is.
        if (copied > 0) {
            out += QStringView(s).mid(copied);
            s = out;
        }
    }
    // A table with spanning cells ("||") is not realigned: the aligner would count its columns
    // wrong. Its rows are the lines that start with "|" together.
    {
        const QStringList lines = s.split(u'\n');
        QStringList out;
        out.reserve(lines.size());
        const auto isRow = [](const QString& line) { return line.trimmed().startsWith(u'|'); };
        for (qsizetype i = 0; i < lines.size();) {
            if (!isRow(lines.at(i))) {
                out << lines.at(i++);
                continue;
            }
            qsizetype end = i;
            bool spanning = false;
            while (end < lines.size() && isRow(lines.at(end))) spanning = spanning || lines.at(end++).contains(QLatin1String("||"));
            // The rows become one token line that does not begin with "|", so the cleaning step
            // sees no table there. Tables without "||" are copied through and may be realigned.
            if (spanning) {
                held << lines.mid(i, end - i).join(u'\n');
                out << heldToken(held.size() - 1);
            } else {
                out << lines.mid(i, end - i);
            }
            i = end;
        }
        s = out.join(u'\n');
    }

    s = VTNSString::stringByCleaningMarkdown(s);

    // Put back, the last held first (a stretch may hold an earlier one's token).
    for (qsizetype i = held.size() - 1; i >= 0; --i) s.replace(heldToken(i), held.at(i));
    return s;
}

// Makes a text ready to be written as Markdown. Marks are resolved only for a type other than
// "markup" and only if the document processes CriticMarkup at all; an empty type leaves them as
// written.
QString processedMarkdownForExport(MarkdownDocument& document, const QString& text,
                                   const QString& criticMarkupType) {
    // A render's text names the pictures of files from other folders as the page does.
    QString result = markdownWithRealPathsOfServedNames(text);
    // Only a text taken from a render holds the render's placeholders; the source as written
    // is kept byte for byte.
    if (!firstPlaceholderToken(result).isEmpty()) {
        result = VTHeldBlocks::of(document).replaceFencedCodeBlocks(result);
        result = VTHeldBlocks::convertCodeBlocksToMarkdown(result);
        result = VTHeldBlocks::of(document).replaceHeldScrippets(result);
        result = VTHeldBlocks::of(document).replaceHTMLComments(result);
        result = VTHeldBlocks::of(document).replaceMathBlocks(result);
        // Stands inside the placeholder branch, so the query strings of a source taken as written
        // are kept.
        result = VTNSString::removeQueryStrings(result);
    }
    result = withoutIncludeMarkers(result);
    // "markup" keeps the marks as written.
    if (!criticMarkupType.isEmpty() && criticMarkupType != QLatin1String("markup") && VTDocumentSettings::of(document).processCriticMarkup())
        result = MultiMarkdown::processCriticMarkup(result, criticMarkupType);
    return result;
}

// Derives the folder from the output's name, keeping letters and digits and turning runs of
// spaces, "-" and "_" into one "-". "Résumé (final).md" gives "Resume-final_assets".
QString assetsFolderNameForOutputPath(const QString& outputPath) {
    if (outputPath.isEmpty()) return QStringLiteral("document_assets");
    const QString stem = QFileInfo(outputPath).completeBaseName().trimmed();
    if (stem.isEmpty()) return QStringLiteral("document_assets");
    // Decomposition splits "é" into "e" and an accent mark; the loop then drops the mark and keeps
    // the letter.
    const QString decomposed = stem.normalized(QString::NormalizationForm_KD);
    QString rebuilt;
    bool lastWasSeparator = false;
    for (QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing ||
            c.category() == QChar::Mark_SpacingCombining)
            continue;
        if (c.isLetterOrNumber()) {
            rebuilt += c;
            lastWasSeparator = false;
        } else if (c == QLatin1Char('_') || c == QLatin1Char('-') || c.isSpace()) {
            // No separator is written at the front or after another, so only one at the very end
            // is left to chop off below.
            if (!rebuilt.isEmpty() && !lastWasSeparator) {
                rebuilt += QLatin1Char('-');
                lastWasSeparator = true;
            }
        }
    }
    if (rebuilt.endsWith(QLatin1Char('-'))) rebuilt.chop(1);
    // Reached when the name had only punctuation: "---.md" gives "document_assets".
    if (rebuilt.isEmpty()) rebuilt = QStringLiteral("document");
    return rebuilt + QStringLiteral("_assets");
}

QString safeRemoteFileName(const QString& name) {
    // The name is joined to the assets folder's path, so separators and ".." would point to
    // another place, and a leading dot would make a hidden file. The null string is the sign for a
    // rejected name.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.startsWith(QLatin1Char('.')) ||
        name.contains(QChar(0)))
        return {};
    return name;
}

bool MarkdownPictureReferences::inCode(qsizetype at) const {
    for (const auto& [from, to] : code)
        if (at >= from && at < to) return true;
    return false;
}

MarkdownPictureReferences markdownPictureReferences(const QString& text) {
    const MarkdownPictures pictures(text);
    // Both lists are copied out, so the result may outlive the scanner, but its offsets still
    // refer to `text`.
    return {pictures.destinations(), pictures.code()};
}

QString writtenMarkdownDestination(const QString& path, bool angled) { return writtenDestination(path, angled); }

// Copies the pictures and media that a Markdown text names and points the text at the copies.
// References that cannot be copied keep their wording. A null text is returned as it is, and
// without an output path there is no folder to copy to.
QString copyLocalAssetsAndUpdateImagePaths(const QString& text, const QString& outputPath,
                                           const QString& baseDir) {
    if (text.isNull() || outputPath.isEmpty()) return text;
    AssetCopier copier;
    copier.folderName = assetsFolderNameForOutputPath(outputPath);
    // Beside the output file, so that the relative references written into the text resolve from
    // there.
    copier.assetsFolder = QFileInfo(outputPath).absolutePath() + QLatin1Char('/') + copier.folderName;
    copier.baseDir = baseDir;

    static const platform::Regex htmlImage(QStringLiteral("<img[^>]+src=[\"']([^\"'>]+)[\"'][^>]*>"));
    static const platform::Regex video(QStringLiteral("<video[^>]+src=[\"']([^\"'>]+)[\"'][^>]*>"),
                                       platform::RegexCaseInsensitive);
    static const platform::Regex source(QStringLiteral("<source[^>]+src=[\"']([^\"'>]+)[\"'][^>]*>"),
                                        platform::RegexCaseInsensitive);

    // Pictures and definitions as the Markdown reader finds them (never in code), replaced
    // from the end so that the places found stay right.
    const MarkdownPictures pictures(text);
    QString result = text;
    const QList<MarkdownDestination>& destinations = pictures.destinations();
    // Copies are made in reading order, so the first picture of a name keeps it and later ones get
    // numbers. The pointers lead into the list held by `pictures`, which must stay alive until the
    // replacing is done.
    QList<std::pair<const MarkdownDestination*, QString>> replacements;
    for (const MarkdownDestination& d : destinations)
        if (const std::optional<QString> copy = copier.rewrite(d.path))
            replacements.append({&d, writtenMarkdownDestination(*copy, d.angled)});
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
        result.replace(it->first->start, it->first->length, it->second);
    // Pictures and media given as HTML, outside code.
    for (const platform::Regex* pattern : {&htmlImage, &video, &source}) {
        const QString current = result;
        // Scanned anew for each pattern, because earlier replacements have moved the positions of
        // code. `current` also stays fixed while `result` is assigned, as the match offsets refer
        // to it.
        const MarkdownPictures code(current);
        result = replaceGroup(current, *pattern, 1, [&](const platform::RegexMatch& m) -> std::optional<QString> {
            if (code.inCode(m.start(0))) return std::nullopt;
            return copier.rewrite(m.captured(current, 1));
        });
    }
    return result;
}

// The counterpart for a rendered page. A base folder is required here, and remote pictures are
// never fetched.
QString copyPageImagesAndUpdateSources(const QString& html, const QString& outputPath, const QString& baseDir) {
    if (html.isEmpty() || outputPath.isEmpty() || baseDir.isEmpty()) return html;
    const QString outputFolder = QFileInfo(outputPath).absolutePath();
    // When the page is written into the folder its references start from, they already resolve and
    // nothing has to be copied.
    if (QFileInfo(outputFolder).canonicalFilePath() == QFileInfo(baseDir).canonicalFilePath()) return html;
    static const platform::Regex element(QStringLiteral("<(?:img|video|source)\\b[^>]*?\\ssrc=([\"'])([^\"'>]+)\\1[^>]*>"),
                                         platform::RegexCaseInsensitive);
    AssetCopier copier;
    copier.folderName = assetsFolderNameForOutputPath(outputPath);
    copier.assetsFolder = outputFolder + QLatin1Char('/') + copier.folderName;
    copier.baseDir = baseDir;
    return replaceGroup(html, element, 2, [&](const platform::RegexMatch& m) -> std::optional<QString> {
        // Attribute values are HTML text: "a&amp;b.png" names the file "a&b.png", which is what
        // has to be looked up.
        const QString source = VTHTMLEntities::stringByUnescapingFromHTML(m.captured(html, 2));
        if (source.contains(QLatin1String("://")) || source.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            return std::nullopt;
        const std::optional<QString> copied = copier.rewrite(source);
        if (!copied) return std::nullopt;
        // The page needs a URL, not a path: "doc_assets/a&b c.png" is written as
        // "doc_assets/a%26b%20c.png". Quotes and "&" are encoded on the way, so the value needs no
        // further escaping.
        return QString::fromLatin1(QUrl::toPercentEncoding(*copied, "/-._~"));
    });
}

QString tooLargeReasonOfPageHTML(const QString& html) {
    // The page the render puts in place of a document it cannot show (tooLargeToPreviewHTML):
    // its notice, then the text as written in a <pre> of its own, and nothing after that.
    static const QString notice = QStringLiteral(
        "<div class=\"vt-too-large\">\n<p class=\"vterrormsg\"><strong>This document is too large or too "
        "complex to preview.</strong> ");
    static const QString textStart = QStringLiteral("</p>\n<pre class=\"vt-too-large-text\">");
    static const QString textEnd = QStringLiteral("</pre>\n</div>");
    const qsizetype at = html.indexOf(notice);
    if (at < 0) return QString();
    const qsizetype reasonStart = at + notice.size();
    const qsizetype reasonEnd = html.indexOf(textStart, reasonStart);
    // All three pieces must appear in order. A page that merely contains the notice's words is not
    // taken for the replacement page.
    if (reasonEnd < 0 || html.indexOf(textEnd, reasonEnd) < 0) return QString();
    // The document's text in the <pre> is escaped, so no second notice can come from it.
    QString reason = html.mid(reasonStart, reasonEnd - reasonStart);
    // What follows these words describes the text shown in the preview, which an export does not
    // show, so the reason is cut there.
    for (const char* part : {" Its text is shown below", " The first "}) {
        const qsizetype cut = reason.indexOf(QLatin1String(part));
        if (cut >= 0) reason.truncate(cut);
    }
    reason = reason.trimmed();
    // A found notice always yields some text, because an empty answer means that the page is an
    // ordinary one.
    return reason.isEmpty() ? QStringLiteral("The Markdown processor could not convert it.") : reason;
}

QString previewTooLargeReason(MarkdownDocument& document) {
    return tooLargeReasonOfPageHTML(VTPreviewPages::VTPreviewBodyFromHTML(document.renderTexts().html()));
}

namespace {

// A reference that names a file by the page scheme's name for its folder (written as a path,
// or as an address of the preview's own page): the file's real path, and the query and fragment
// as written; none for any other.
struct ServedReference {
    QString path, tail;
};
std::optional<ServedReference> servedReference(const QString& value) {
    QString reference = value.trimmed();
    // The colon is checked separately, so that a longer scheme which merely begins with the same
    // letters does not count.
    if (reference.startsWith(QLatin1String(platform::kPageScheme), Qt::CaseInsensitive) &&
        reference.mid(qsizetype(qstrlen(platform::kPageScheme)), 1) == QLatin1String(":")) {
        const QUrl url(reference);
        if (!url.isValid()) return std::nullopt;
        // An address is reduced to path, query and fragment, still encoded, so that both ways of
        // writing a reference share the steps below.
        reference = url.path(QUrl::FullyEncoded);
        if (url.hasQuery()) reference += u'?' + url.query(QUrl::FullyEncoded);
        if (url.hasFragment()) reference += u'#' + url.fragment(QUrl::FullyEncoded);
    }
    // The cut is at the first "?" or "#", whichever comes earlier. Only the part before it is
    // decoded; an encoded "%3F" in a file name therefore stays with the name.
    qsizetype cut = reference.size();
    for (QChar c : {u'?', u'#'}) {
        const qsizetype at = reference.indexOf(c);
        if (at >= 0) cut = std::min(cut, at);
    }
    const QString path = QUrl::fromPercentEncoding(reference.left(cut).toUtf8());
    if (!path.startsWith(QLatin1String(platform::kServedFoldersRoot))) return std::nullopt;
    // An empty answer means that no real folder is known for the name, and the reference then
    // stays as it was.
    const QString real = platform::realPathOfServed(path);
    if (real.isEmpty()) return std::nullopt;
    return ServedReference{real, reference.mid(cut)};
}

// The same as a URL: the real path percent-encoded.
std::optional<QString> realURLOfServedName(const QString& value) {
    const std::optional<ServedReference> served = servedReference(value);
    if (!served) return std::nullopt;
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(served->path, QByteArrayLiteral("!$&'()*+,/:=@")));
    // toPercentEncoding leaves "~" alone as an unreserved character, so it is encoded in a step of
    // its own.
    encoded.replace(QLatin1Char('~'), QLatin1String("%7E"));
    return encoded + served->tail;
}

// A srcset's candidates ("url descriptor, ...") with their URLs mapped.
std::optional<QString> realSourceSetOfServedNames(const QString& value) {
    QStringList candidates = value.split(u',');
    bool changed = false;
    for (QString& candidate : candidates) {
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty()) continue;
        // Keeps the white space in front of the URL. For " /a.png 2x" the URL is "/a.png", and "
        // 2x" is put back after its replacement.
        const qsizetype start = candidate.indexOf(trimmed);
        const qsizetype space = trimmed.indexOf(u' ');
        const QString url = space < 0 ? trimmed : trimmed.left(space);
        if (const std::optional<QString> real = realURLOfServedName(url)) {
            candidate = candidate.left(start) + *real + trimmed.mid(url.size());
            changed = true;
        }
    }
    // Nothing rather than an equal string, so that the caller makes no edit for an unchanged
    // attribute.
    if (!changed) return std::nullopt;
    return candidates.join(u',');
}

// Elements whose content the HTML parser reads as text up to their end tag.
bool readsRawText(const QString& name) {
    // The names are lower case and callers must pass them so. A "<" inside such an element is text
    // and must not be read as a tag.
    static const QSet<QString> names = {"script", "style", "textarea", "title", "xmp", "iframe",
                                        "noembed", "noframes", "noscript"};
    return names.contains(name);
}

}  // namespace

namespace {

// The attribute values that may change are those `editable` answers yes for, by their place.
QString servedNamesMapped(const QString& html, const std::function<bool(qsizetype)>& editable) {
    // Every served name holds it ("/~vantry/" or "/%7Evantry/").
    if (!html.contains(QLatin1String("vantry/"), Qt::CaseInsensitive)) return html;
    // Edits are collected with offsets into the untouched `html` and applied together at the end,
    // so the scan never works on moved text.
    QList<VTNSString::scanning::Edit> edits;
    const qsizetype n = html.size();
    const auto space = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n) break;
        if (QStringView(html).sliced(lt).startsWith(QLatin1String("<!--"))) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
            // A comment that is never closed takes in the rest of the page, and the scan ends
            // there.
            i = end < 0 ? n : end + 3;
            continue;
        }
        const QChar next = html.at(lt + 1);
        if (next == u'!' || next == u'?' || next == u'/') {
            const qsizetype end = html.indexOf(u'>', lt);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // As in HTML, a "<" opens a tag only before an ASCII letter: the one in "a < b" is text.
        if (!((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z'))) {
            i = lt + 1;
            continue;
        }
        qsizetype k = lt + 1;
        while (k < n && !space(html.at(k)) && html.at(k) != u'/' && html.at(k) != u'>') ++k;
        const QString element = html.mid(lt + 1, k - lt - 1).toLower();
        // The attributes as the tokenizer reads them, up to the tag's end.
        while (k < n) {
            while (k < n && (space(html.at(k)) || html.at(k) == u'/')) ++k;
            if (k >= n) break;
            if (html.at(k) == u'>') {
                ++k;
                break;
            }
            const qsizetype nameAt = k;
            ++k;  // a name may start with "="
            while (k < n && !space(html.at(k)) && html.at(k) != u'/' && html.at(k) != u'>' && html.at(k) != u'=') ++k;
            const QString name = html.mid(nameAt, k - nameAt).toLower();
            qsizetype j = k;
            while (j < n && space(html.at(j))) ++j;
            // An attribute without a value, such as "controls". `k` is left after the name, so the
            // loop goes on with the next attribute.
            if (j >= n || html.at(j) != u'=') continue;
            k = j + 1;
            while (k < n && space(html.at(k))) ++k;
            qsizetype valueAt = k, valueEnd = k;
            QChar quote;
            if (k < n && (html.at(k) == u'"' || html.at(k) == u'\'')) {
                quote = html.at(k);
                valueAt = k + 1;
                // With no closing quote the value runs to the end of the page, and the scan ends
                // with it.
                const qsizetype close = html.indexOf(quote, valueAt);
                valueEnd = close < 0 ? n : close;
                k = close < 0 ? n : close + 1;
            } else {
                while (k < n && !space(html.at(k)) && html.at(k) != u'>') ++k;
                valueEnd = k;
            }
            const bool sourceSet = name == QLatin1String("srcset");
            // Only attributes that can hold a file's address are looked at; of these, "srcset"
            // holds a list and has its own reader.
            if (!sourceSet && name != QLatin1String("src") && name != QLatin1String("href") &&
                name != QLatin1String("poster") && name != QLatin1String("data"))
                continue;
            const QString value = VTHTMLEntities::stringByUnescapingFromHTML(html.mid(valueAt, valueEnd - valueAt));
            const std::optional<QString> real =
                sourceSet ? realSourceSetOfServedNames(value) : realURLOfServedName(value);
            // `editable` is asked last, only for values that would really change, since the answer
            // may mean a search through code ranges.
            if (!real || !editable(valueAt)) continue;
            QString escaped = VTHTMLEntities::stringByEscapingForAttribute(*real);
            // In a value between single quotes an apostrophe from the path would end it early.
            if (quote == u'\'') escaped.replace(u'\'', QLatin1String("&#39;"));
            // An unquoted value gets double quotes, because the encoded path may hold "=" or "'",
            // which an unquoted value cannot carry.
            edits.append({valueAt, valueEnd, quote.isNull() ? u'"' + escaped + u'"' : escaped});
        }
        i = k;
        if (readsRawText(element)) {
            // Continues at the element's end tag. Without one, the rest of the page is its text
            // and nothing more is changed.
            const qsizetype close = html.indexOf(QLatin1String("</") + element, i, Qt::CaseInsensitive);
            i = close < 0 ? n : close;
        }
    }
    return VTNSString::scanning::applyEdits(html, edits);
}

}  // namespace

QString withRealPathsOfServedNames(const QString& html) {
    return servedNamesMapped(html, [](qsizetype) { return true; });
}

QString markdownWithRealPathsOfServedNames(const QString& text) {
    if (!text.contains(QLatin1String("vantry/"), Qt::CaseInsensitive)) return text;
    // Ordinary links are included here, unlike when pictures are copied, because a link can name a
    // served file as well.
    const MarkdownPictures parsed(text, true);
    QString out = text;
    const QList<MarkdownDestination>& destinations = parsed.destinations();
    // Goes from the last to the first, so that each replacement leaves the earlier offsets right.
    // The tail with its query and fragment is added as written, outside the encoding.
    for (auto it = destinations.crbegin(); it != destinations.crend(); ++it)
        if (const std::optional<ServedReference> served = servedReference(it->path))
            out.replace(it->start, it->length, writtenDestination(served->path, it->angled) + served->tail);
    // Tags written in the text, outside its code.
    const MarkdownPictures code(out);
    // Code in the text shows samples, so tags inside it keep their values. `out` must not change
    // during this call, as `code` refers to it.
    return servedNamesMapped(out, [&code](qsizetype at) { return !code.inCode(at); });
}

// Takes the preview's own additions out of a rendered page in a series of removals. Most begin
// with a plain search for a fixed word, which spares pages without it the regular expression.
QString cleanedPageHTML(const QString& html) {
    if (html.isEmpty()) return html;
    // Files the preview names by the page scheme's names for their folders are named by
    // their real paths again, which other programs read.
    QString out = withRealPathsOfServedNames(html);
    // Change markers of the preview.
    static const platform::Regex diffMarker(
        QStringLiteral("<ins\\b[^>]*\\b(?:class\\s*=\\s*[\"'][^\"']*\\bdiff-marker\\b[^\"']*[\"']|id\\s*=\\s*[\"']firstdiff[\"'])[^>]*>.*?</ins>"),
        platform::RegexCaseInsensitive | platform::RegexDotAll);
    // The whole element goes, with its content, up to the nearest "</ins>"; insertions that are
    // part of the document carry neither the class nor the id and stay.
    if (out.contains(QLatin1String("diff-marker")) || out.contains(QLatin1String("firstdiff")))
        out = diffMarker.replaceAll(out, [](const platform::RegexMatch&) { return QString(); });
    // The include markers name the included files by their paths on this machine.
    static const platform::Regex includeSpan(
        QStringLiteral("<span class=\"(?:begininclude|endinclude)\"[^>]*>\\s*</span>"));
    if (out.contains(QLatin1String("include\"")))
        out = includeSpan.replaceAll(out, [](const platform::RegexMatch&) { return QString(); });
    static const platform::Regex includeComment(
        QStringLiteral("<!-- vantry: (?:end )?include \\[[^\\]]*\\](?:\\{[^}]*\\})? -->"));
    if (out.contains(QLatin1String("<!-- vantry: ")))
        out = includeComment.replaceAll(out, [](const platform::RegexMatch&) { return QString(); });
    // What the preview keeps on task checkboxes to write a click back into the source file.
    static const platform::Regex taskFile(QStringLiteral("\\sdata-vt-task-file=(?:\"[^\"]*\"|'[^']*')"));
    if (out.contains(QLatin1String("data-vt-task-file")))
        out = taskFile.replaceAll(out, [](const platform::RegexMatch&) { return QString(); });
    // A placeholder that escaped the render names nothing a reader can use.
    static const platform::Regex placeholder(QStringLiteral(
        "(?:<!--|&lt;!--)\\s*VT(?:CODEBLOCK|HTMLCOMMENT|MATHINLINE|MATHBLOCK|SCRIPPET|SPACE)-\\d+\\s*(?:-->|--&gt;)"));
    if (!firstPlaceholderToken(out).isEmpty())
        out = placeholder.replaceAll(out, [](const platform::RegexMatch&) { return QString(); });
    // The diagrams' zoom buttons are the window's controls, not the document's.
    static const platform::Regex zoomButton(
        QStringLiteral("<button\\b[^>]*\\bclass=\"diagram-zoom-btn\\b[^\"]*\"[^>]*>[^<]*</button>"));
    if (out.contains(QLatin1String("diagram-zoom-btn")))
        out = zoomButton.replaceAll(out, [](const platform::RegexMatch&) { return QString(); });
    // The mark where the preview's updates end their body is the preview's, not the reader's.
    out.remove(QLatin1String("<!-- ##END VANTRY WRAPPER## -->"));
    // Addresses of the preview's own page: a jump inside it keeps its fragment, anything else of
    // the preview's scheme means nothing outside it.
    static const platform::Regex ownScheme(QStringLiteral("\\s(href|src)=([\"'])vantry-page:[^\"']*?(#[^\"']*)?\\2"),
                                           platform::RegexCaseInsensitive);
    if (out.contains(QLatin1String("vantry-page:"), Qt::CaseInsensitive)) {
        // A copy that stays fixed while `out` is assigned, because the captures are read from it.
        const QString current = out;
        out = ownScheme.replaceAll(current, [&current](const platform::RegexMatch& m) {
            const QString fragment = m.hasGroup(3) ? m.captured(current, 3) : QString();
            // A link to "vantry-page:/x#notes" becomes "#notes". With no fragment, a bare "#", or
            // in a "src", the whole attribute is dropped and the element stays.
            if (fragment.size() > 1 && m.captured(current, 1).compare(QLatin1String("href"), Qt::CaseInsensitive) == 0)
                return QStringLiteral(" href=\"%1\"").arg(fragment);
            return QString();
        });
    }
    return out;
}

// Returns code elements to the form they had before highlight.js worked on them: no colour spans,
// no line-number table and no added classes. Other elements are not changed.
QString unhighlightedCode(const QString& html) {
    if (!html.contains(QLatin1String("hljs"))) return html;
    static const platform::Regex codeElement(QStringLiteral("(<code\\b[^>]*>)(.*?)(</code>)"), platform::RegexDotAll);
    static const platform::Regex lineCell(
        QStringLiteral("<td\\b[^>]*\\bhljs-ln-code\\b[^>]*>(.*?)</td>"), platform::RegexDotAll);
    static const platform::Regex span(QStringLiteral("</?span\\b[^>]*>"));
    static const platform::Regex hljsClass(QStringLiteral("\\s*\\bhljs\\b"));
    static const platform::Regex highlightedMark(QStringLiteral("\\sdata-highlighted=\"[^\"]*\""));
    return codeElement.replaceAll(html, [&html](const platform::RegexMatch& m) {
        QString opening = m.captured(html, 1);
        if (!opening.contains(QLatin1String("hljs"))) return m.captured(html);
        QString content = m.captured(html, 2);
        // With line numbers the code sits in a table, one cell for each line. The cells' contents
        // are joined with line endings, which drops the numbers along with the table.
        if (content.contains(QLatin1String("hljs-ln"))) {
            QStringList lines;
            for (const platform::RegexMatch& cell : lineCell.allMatches(content)) lines << cell.captured(content, 1);
            content = lines.join(QLatin1Char('\n'));
        }
        // Only the tags go; the text between them stays escaped, as it must be in HTML.
        content = span.replaceAll(content, [](const platform::RegexMatch&) { return QString(); });
        // The highlighter adds "hljs" and, beside a bare language name, "language-<name>".
        if (highlightedMark.hasMatch(opening)) {
            static const platform::Regex classValue(QStringLiteral("\\bclass=\"([^\"]*)\""));
            const auto c = classValue.firstMatch(opening);
            if (c) {
                QStringList tokens = c->captured(opening, 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                tokens.removeAll(QStringLiteral("hljs"));
                const QStringList original = tokens;
                // "language-" has nine characters, so mid(9) is the language. From "swift hljs
                // language-swift" only "swift" is left, while a "language-swift" without a bare
                // "swift" was written by the document and stays. The loop runs over a copy because
                // `tokens` shrinks.
                for (const QString& t : original)
                    if (t.startsWith(QLatin1String("language-")) && original.contains(t.mid(9))) tokens.removeAll(t);
                opening.replace(c->start(1), c->length(1), tokens.join(QLatin1Char(' ')));
            }
        }
        opening = highlightedMark.replaceAll(opening, [](const platform::RegexMatch&) { return QString(); });
        opening = hljsClass.replaceAll(opening, [](const platform::RegexMatch&) { return QString(); });
        // Tidies what the removals leave behind: a space at the front of the class list, then a
        // class attribute with nothing in it.
        opening.replace(QLatin1String("class=\" "), QLatin1String("class=\""));
        opening.replace(QLatin1String(" class=\"\""), QString());
        return opening + content + m.captured(html, 3);
    });
}

// Replaces each checkbox with a ticked or an empty box character, so that its state shows in
// formats without form controls.
QString taskCheckboxesAsCharacters(const QString& html) {
    if (!html.contains(QLatin1String("checkbox"), Qt::CaseInsensitive)) return html;
    static const platform::Regex checkbox(QStringLiteral("<input\\b[^>]*\\btype\\s*=\\s*[\"']?checkbox\\b[^>]*>"),
                                          platform::RegexCaseInsensitive);
    // The attribute's name, not a value that happens to hold the word.
    static const platform::Regex values(QStringLiteral("=\\s*(?:\"[^\"]*\"|'[^']*')"));
    static const platform::Regex checked(QStringLiteral("\\schecked\\b"), platform::RegexCaseInsensitive);
    return checkbox.replaceAll(html, [&html](const platform::RegexMatch& m) {
        // Values are emptied first, so only attribute names remain to be searched. An input with
        // title="not checked" would otherwise count as ticked.
        const QString names = values.replaceAll(m.captured(html), [](const platform::RegexMatch&) { return QStringLiteral("="); });
        return checked.hasMatch(names) ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
    });
}

// Walks through a page and calls `visit` for each opening and closing tag in order. `start` is the
// place of "<" and `end` that of ">", so the text after a tag begins at end + 1. An unclosed
// comment, quote or tag ends the walk without a visit for it.
void forEachPageTag(QStringView page, const std::function<void(const PageTag&)>& visit) {
    const qsizetype n = page.size();
    const auto space = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = page.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n) return;
        if (page.mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype end = page.indexOf(QLatin1String("-->"), lt + 4);
            if (end < 0) return;
            i = end + 3;
            continue;
        }
        PageTag tag;
        tag.start = lt;
        tag.closing = page[lt + 1] == u'/';
        const qsizetype nameStart = lt + (tag.closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && (page[nameEnd].isLetterOrNumber() || page[nameEnd] == u'-')) ++nameEnd;
        // A "<" before anything but a letter is text. The scan goes on right behind it, so a tag
        // that follows is still found.
        if (nameEnd == nameStart || !page[nameStart].isLetter()) {
            i = lt + 1;
            continue;
        }
        tag.name = page.mid(nameStart, nameEnd - nameStart).toString().toLower();
        // The tag ends at the first ">" outside a quoted attribute value.
        qsizetype at = nameEnd;
        while (at < n && page[at] != u'>') {
            if (space(page[at]) || page[at] == u'/') {
                ++at;
                continue;
            }
            const qsizetype attrStart = at;
            ++at;  // a name may begin with "="
            while (at < n && !space(page[at]) && page[at] != u'/' && page[at] != u'>' && page[at] != u'=') ++at;
            const QString attrName = page.mid(attrStart, at - attrStart).toString().toLower();
            while (at < n && space(page[at])) ++at;
            QString value;
            if (at < n && page[at] == u'=') {
                ++at;
                while (at < n && space(page[at])) ++at;
                if (at < n && (page[at] == u'"' || page[at] == u'\'')) {
                    // The matching quote is looked for directly, so a ">" inside the value does
                    // not end the tag.
                    const qsizetype end = page.indexOf(page[at], at + 1);
                    if (end < 0) return;
                    value = page.mid(at + 1, end - at - 1).toString();
                    at = end + 1;
                } else {
                    const qsizetype valueStart = at;
                    while (at < n && !space(page[at]) && page[at] != u'>') ++at;
                    value = page.mid(valueStart, at - valueStart).toString();
                }
            }
            // HTML keeps the first of two attributes with the same name, and so does this map. One
            // without a value is stored with an empty string.
            if (!tag.attributes.contains(attrName)) tag.attributes.insert(attrName, value);
        }
        if (at >= n) return;
        tag.end = at;
        visit(tag);
        if (!tag.closing && readsRawText(tag.name)) {
            // Up to its end tag, whose name is followed by white space, "/" or ">".
            qsizetype close = tag.end;
            // "</scripts>" does not end a "script", so the character after the name is checked and
            // the search goes on from one place further.
            while ((close = page.indexOf(QLatin1String("</") + tag.name, close + 1, Qt::CaseInsensitive)) >= 0) {
                const qsizetype after = close + 2 + tag.name.size();
                if (after >= n || page[after] == u'>' || page[after] == u'/' || space(page[after])) break;
            }
            if (close < 0) return;
            // Placed at the end tag itself, so that it is visited like any other tag.
            i = close;
            continue;
        }
        i = tag.end + 1;
    }
}

// Replaces form and object tags by plain div tags, dropping their attributes and keeping their
// content in place.
QString formsAndObjectFallbacksAsBlocks(const QString& html) {
    if (!html.contains(QLatin1String("<form"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("<object"), Qt::CaseInsensitive))
        return html;
    QString out;
    out.reserve(html.size());
    qsizetype copied = 0;
    forEachPageTag(html, [&](const PageTag& tag) {
        if (tag.name != QLatin1String("form") && tag.name != QLatin1String("object")) return;
        // Copies the stretch between the last replaced tag and this one. This works because the
        // tags arrive in ascending order.
        out += QStringView(html).mid(copied, tag.start - copied);
        out += tag.closing ? QLatin1String("</div>") : QLatin1String("<div>");
        copied = tag.end + 1;
    });
    out += QStringView(html).mid(copied);
    return out;
}

QString exportLanguageTag(MarkdownDocument& document) {
    // The document's own language first (MultiMarkdown "Language", YAML "lang"), then the user's.
    for (const char* key : {"language", "lang"}) {
        const QString value = document.renderTexts().metaValue(QLatin1String(key), QString()).trimmed();
        static const platform::Regex tag(QStringLiteral("^[A-Za-z]{2,8}(?:[-_][A-Za-z0-9]{1,8})*$"));
        // A value that does not look like a language tag is passed over and the next key is tried.
        // "pt_BR" comes out as "pt-BR".
        if (!value.isEmpty() && tag.matchesEntirely(value)) return QString(value).replace(QLatin1Char('_'), QLatin1Char('-'));
    }
    QString name = QLocale().name();
    // "C" and "POSIX" are locale names without a language, so English is given instead.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return QStringLiteral("en");
    return name.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Copies the files of one folder into "images" beside the output and changes their paths in the
// text. If no file can be copied, the text comes back unchanged; if some fail, the references to
// the others are still updated.
QString copyAssetsAndUpdateImagePaths(const QString& text, const QString& outputPath,
                                      const QString& sourceAssetsPath) {
    if (text.isNull() || outputPath.isEmpty() || sourceAssetsPath.isEmpty()) {
        DDLogError(QStringLiteral("Invalid parameters provided to copyAssetsAndUpdateImagePaths"));
        return text;
    }
    if (!QFileInfo::exists(sourceAssetsPath)) {
        DDLogWarn(QStringLiteral("Source assets path does not exist: %1").arg(sourceAssetsPath));
        return text;
    }
    const QString target = QFileInfo(outputPath).absolutePath() + QStringLiteral("/images");
    if (!QDir().mkpath(target)) {
        DDLogError(QStringLiteral("Failed to create images directory: %1").arg(target));
        return text;
    }
    const QDir source(sourceAssetsPath);
    if (!source.isReadable()) {
        DDLogError(QStringLiteral("Failed to read source assets directory: %1").arg(sourceAssetsPath));
        return text;
    }
    QList<QPair<QString, QString>> mappings;
    QSet<QString> claimed;
    // Sorted by name, so the numbers given to clashing names do not depend on the order of the
    // file system. Subfolders are not entered.
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // A file of the same name that this copy did not write is kept; the copy takes a free
        // name beside it.
        QString name = entry.fileName();
        if (QFileInfo::exists(target + QLatin1Char('/') + name) || claimed.contains(name)) {
            // The names already in the target are added, so the number chosen is free both on disk
            // and among this call's copies.
            QSet<QString> taken = claimed;
            for (const QString& existing : QDir(target).entryList(QDir::Files | QDir::Hidden))
                taken.insert(existing);
            name = unclaimedName(name, taken);
        }
        if (!QFile::copy(entry.filePath(), target + QLatin1Char('/') + name)) {
            DDLogError(QStringLiteral("Failed to copy %1: %2").arg(entry.fileName(), QStringLiteral("copy failed")));
            continue;
        }
        claimed.insert(name);
        DDLogDebug(QStringLiteral("Copied %1 to %2").arg(entry.fileName(), target + QLatin1Char('/') + name));
        // Kept only for files really copied. The left side is built from `sourceAssetsPath` as
        // passed, so the text must name the files with that same prefix to be matched.
        mappings.append({sourceAssetsPath + QLatin1Char('/') + entry.fileName(), QStringLiteral("images/") + name});
    }
    if (mappings.isEmpty()) {
        DDLogInfo(QStringLiteral("No files were copied from assets directory"));
        return text;
    }
    QString result = text;
    for (const auto& [from, to] : mappings) result.replace(from, to, Qt::CaseInsensitive);
    DDLogDebug(QStringLiteral("Successfully copied %1 files and updated image paths").arg(mappings.size()));
    return result;
}

// Turns maths delimiters with two backslashes into dollar signs: "\\[x\\]" becomes "$$x$$" and
// "\\(x\\)" becomes "$x$". One scan copies the text through and keeps fenced blocks and code spans
// as written.
QString rewriteMathDelimitersOutsideCode(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool atLineStart = true;
    QString fence;  // the open fence's marker run, empty outside fenced code
    while (i < n) {
        if (atLineStart) {
            qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), i);
            if (lineEnd < 0) lineEnd = n;
            const QString line = text.mid(i, lineEnd - i);
            const QString trimmed = line.trimmed();
            const QChar first = trimmed.isEmpty() ? QChar() : trimmed.at(0);
            if (first == QLatin1Char('`') || first == QLatin1Char('~')) {
                qsizetype run = 0;
                while (run < trimmed.size() && trimmed.at(run) == first) ++run;
                if (run >= 3) {
                    // The first marker line opens the block and its run is remembered. It is
                    // closed by the same character, at least as many, with nothing after: "```"
                    // does not close "````", nor does "~~~" close "```".
                    if (fence.isEmpty()) fence = QString(run, first);
                    else if (first == fence.at(0) && run >= fence.size() &&
                             trimmed.mid(run).trimmed().isEmpty())
                        fence.clear();
                    // The line is copied with its ending, if it has one. `atLineStart` stays true,
                    // as the next position is again the start of a line.
                    out += text.mid(i, lineEnd - i + (lineEnd < n ? 1 : 0));
                    i = lineEnd + 1;
                    continue;
                }
            }
            // Lines inside the block are copied whole, so neither delimiters nor backticks in them
            // are looked at.
            if (!fence.isEmpty()) {
                out += text.mid(i, lineEnd - i + (lineEnd < n ? 1 : 0));
                i = lineEnd + 1;
                continue;
            }
            atLineStart = false;
        }
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out += c;
            ++i;
            atLineStart = true;
            continue;
        }
        if (c == QLatin1Char('`')) {
            qsizetype run = 0;
            while (i + run < n && text.at(i + run) == QLatin1Char('`')) ++run;
            const QString marker(run, QLatin1Char('`'));
            qsizetype close = text.indexOf(marker, i + run);
            // A closing run must be exactly as long.
            while (close >= 0 && close + run < n && text.at(close + run) == QLatin1Char('`'))
                close = text.indexOf(marker, close + run + 1);
            // With no closing run the backticks are plain text. Only they are copied, so
            // delimiters after them are still changed.
            if (close < 0) {
                out += marker;
                i += run;
            } else {
                out += text.mid(i, close + run - i);
                i = close + run;
            }
            continue;
        }
        // Opening and closing forms are replaced one by one without pairing. A single backslash
        // before a bracket is left as it is.
        if (c == QLatin1Char('\\') && i + 2 < n && text.at(i + 1) == QLatin1Char('\\')) {
            const QChar d = text.at(i + 2);
            if (d == QLatin1Char('[') || d == QLatin1Char(']')) {
                out += QStringLiteral("$$");
                i += 3;
                continue;
            }
            if (d == QLatin1Char('(') || d == QLatin1Char(')')) {
                out += QLatin1Char('$');
                i += 3;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

QString firstHeadingTitle(MarkdownDocument& document) {
    // The page as rendered: its first level-one heading, as text (markup, entities and the
    // change marker's zero-width space gone).
    const QString html = document.renderTexts().html();
    static const QRegularExpression heading(QStringLiteral("<h1(?:\\s[^>]*)?>(.*?)</h1>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    // The search starts at the page's wrapper, so a heading in front of it is not taken. Without a
    // wrapper the whole page is searched.
    const qsizetype wrapper = html.indexOf(QLatin1String("<div id=\"wrapper\""));
    const QRegularExpressionMatch m = heading.match(html, wrapper < 0 ? 0 : wrapper);
    if (!m.hasMatch()) return QString();
    QString text = QTextDocumentFragment::fromHtml(m.captured(1)).toPlainText();
    text.remove(QChar(0x200B));
    return text.simplified();
}

// Tries the sources of a title in a fixed order and takes the first that is not empty: a Duver
// document's own title, the first heading if the user chose that, the bundle's title, then the
// name of the file.
QString getNoteTitle(MarkdownDocument& document) {
    if (document.kind().isDuverDocument && !document.noteTitle().isEmpty()) return document.noteTitle();
    // "Use the first heading as title": what exports name the document when its metadata
    // names no title (the callers ask the metadata first).
    if (platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("useFirstH1AsPrintTitle"))) {
        const QString heading = firstHeadingTitle(document);
        if (!heading.isEmpty()) return heading;
    }
    const QString bundleTitle = VTTextBundle::of(document).textBundleWindowTitle();
    if (!bundleTitle.isEmpty()) return bundleTitle;
    QString source = document.originalFileLocation();
    if (source.isEmpty()) source = document.fileURL().toLocalFile();
    QString name;
    if (document.isTransient())
        name = vtdocument::VTTransientDocumentSourceName(source);
    else
        name = QFileInfo(source).completeBaseName();
    // An unsaved document has no file to be named after, so the display name stands in.
    if (name.isEmpty()) name = document.displayName();
    if (!document.isTransient()) return name;
    // A clipboard preview's file name says nothing about its content. Unless the metadata gives a
    // title, one of at most 60 characters is guessed from the file's text, and the name itself is
    // used when that fails.
    if (name == QLatin1String("Clipboard Preview")) {
        const auto metadata = MultiMarkdown::extractMetaDataFromString(document.text());
        if (!metadata || metadata->value(QStringLiteral("title")).isEmpty()) {
            QFile file(source);
            if (file.open(QIODevice::ReadOnly)) {
                const auto guess = VTNSString::stringByGuessingTitleWithMaxLength(
                    QString::fromUtf8(file.readAll()), 60);
                if (guess && !guess->isEmpty()) return *guess;
            }
            return name;
        }
    }
    if (!document.noteTitle().isEmpty()) return document.noteTitle();
    return name;
}

// Joins authors given on separate lines into one: the lines "First" and "Second" become "First,
// Second". Blank lines are dropped, and the Unicode line and paragraph separators count as line
// ends too.
QString exportAuthorText(const QString& value) {
    QStringList names;
    for (const QString& line : value.split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+")))) {
        const QString name = line.simplified();
        if (!name.isEmpty()) names << name;
    }
    return names.join(QStringLiteral(", "));
}

QString exportAuthor(const MarkdownDocument& document) {
    std::optional<MultiMarkdown::MetadataDictionary> metadata = document.renderTexts().metadata();
    // The render's metadata is preferred; the text is parsed only when there is none, for instance
    // before anything was rendered.
    if (!metadata || metadata->isEmpty()) metadata = MultiMarkdown::extractMetaDataFromString(document.text());
    if (!metadata) return QString();
    QString value = metadata->value(QStringLiteral("author"));
    // The exact key is tried first, so the walk over all keys is needed only for spellings such as
    // "Author".
    if (value.isEmpty())
        for (auto it = metadata->cbegin(); it != metadata->cend(); ++it)
            if (it.key().compare(QLatin1String("author"), Qt::CaseInsensitive) == 0) value = it.value();
    return exportAuthorText(value);
}

QString userFullName() {
    const passwd* pw = getpwuid(getuid());
    if (!pw) return QString();
    // The comment field of the account entry is a list divided by commas, with the full name first
    // and items such as a room number after it.
    const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(u',', 0, 0).trimmed();
    const QString login = QString::fromLocal8Bit(pw->pw_name ? pw->pw_name : "");
    // A system account's entry repeats its login ("root"): that names no writer.
    if (gecos.compare(login, Qt::CaseInsensitive) == 0) return QString();
    return gecos;
}

}  // namespace VTExportProcessing
