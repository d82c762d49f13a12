/*
 * Finds "[[...]]" links with one shared pattern and matches their targets against the names in a
 * folder. Conversion and the backlink scan share the same path: reach the folder through a
 * FolderGrant, list it once into a FolderListing, then look each target up in its hash tables.
 * Names and targets are compared through VTWikiLinkMatchKey, so both sides have to go through it.
 * Conversion also asks a CodeScanner whether a link lies in code, and writes either a Markdown
 * link or a missing-file span, which removeMissingFileSpans later recognises by its exact opening
 * text. The installed folder access is the only changeable state shared between calls, and a mutex
 * guards it.
 */
#include "app/processing/WikiLinks.h"

#include "app/document/BookmarkAccessManager.h"
#include "app/processing/VTTextScan.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <mutex>
#include <vector>

using platform::Regex;
using platform::RegexDotAll;
using platform::RegexMatch;

namespace VTNSString {
namespace {

// Documents larger than this are not read for backlinks.
constexpr qint64 kMaxBacklinkFileSize = qint64(32) * 1024 * 1024;

// The default access, which forwards both calls to the shared bookmark manager and keeps no state
// of its own.
class ManagerFolderAccess final : public VTWikiLinkFolderAccess {
  public:
    QUrl URLByEnsuringAccessToDirectoryAtPath(const QString& path, bool promptIfNeeded) override {
        return BookmarkAccessManager::sharedManager().URLByEnsuringAccessToDirectoryAtPath(
            path, promptIfNeeded);
    }
    void stopAccessForURL(const QUrl& url) override {
        BookmarkAccessManager::sharedManager().stopAccessForURL(url);
    }
};

// Guards g_access, which is null until first use and again after a null is installed.
std::mutex g_accessMutex;
std::shared_ptr<VTWikiLinkFolderAccess> g_access;

// Returns a shared copy, so the caller's object stays alive even if another one is installed right
// afterwards. The lock covers only the pointer, not the calls made through it.
std::shared_ptr<VTWikiLinkFolderAccess> folderAccess() {
    std::lock_guard<std::mutex> lock(g_accessMutex);
    if (!g_access) g_access = std::make_shared<ManagerFolderAccess>();
    return g_access;
}

// Expands "~" and "~/..." but leaves "~name" alone. Cleaning also drops a trailing slash and
// resolves "..", so "~/Notes/../Work/" becomes the home folder followed by "/Work". relativePath
// relies on this form when it compares prefixes.
QString standardizedPath(const QString& path) {
    if (path.isEmpty()) return path;
    QString p = path;
    if (p == u'~' || p.startsWith(QLatin1String("~/"))) p = QDir::homePath() + p.mid(1);
    return QDir::cleanPath(p);
}

// Trailing slashes are ignored, so "/a/b/" gives "b". The size check leaves a lone "/" in place
// for the search below, which then returns an empty name.
QString lastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

// The text after the last "." of the last path component; none for a name that only begins
// with a dot (".md") or ends with one.
QString pathExtension(const QString& path) {
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1) return QString();
    return name.mid(dot + 1);
}

// Removes exactly what pathExtension reports plus its dot, so "a.tar.gz" becomes "a.tar" while
// ".md" and "a." come back unchanged. Trailing slashes have to go first, because the extension was
// measured without them and the cut counts from the end.
QString deletingPathExtension(const QString& path) {
    const QString ext = pathExtension(path);
    if (ext.isEmpty()) return path;
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p.left(p.size() - ext.size() - 1);
}

QString normalizedExtension(const QString& extension) {
    QString ext = extension;
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    return ext.toLower();
}

// The order is the caller's value, then the setting, then "md". The choice is normalized last, so
// ".MD" from either source ends up as "md", the lower-case form the listing's tables use.
QString defaultExtensionFrom(const QString& given) {
    QString ext = given;
    if (ext.isEmpty())
        ext = processing::stringSetting(QStringLiteral("wikiLinkDefaultExtension"), QString());
    if (ext.isEmpty()) ext = QStringLiteral("md");
    return normalizedExtension(ext);
}

// A folder's entries with their match keys, listed once per conversion or scan.
struct FolderListing {
    struct Entry {
        QString name;
        QString extensionLower;
        QString key;  // of the name without extension
    };
    std::vector<Entry> entries;
    // Tells a folder that was listed and is empty from one that could not be listed. Both resolve
    // nothing, but the backlink scan stops early on the second.
    bool listed = false;

    // The three tables hold indexes into entries, so entries must not be reordered or shortened
    // once build has run.
    QHash<QString, qsizetype> byLowerName;        // first entry of each name, ignoring case
    QHash<QString, qsizetype> byExtensionAndKey;  // "ext\0key" -> first entry
    QHash<QString, qsizetype> wikiByKey;          // first entry with a wiki extension by key

    // The NUL character cannot occur in a file name, so it keeps the two parts apart: without it
    // "a" with "bc" and "ab" with "c" would share one key.
    static QString compound(const QString& ext, const QString& key) { return ext + QChar(0) + key; }

    void build(const QStringList& names) {
        listed = true;
        entries.reserve(names.size());
        for (const QString& name : names)
            entries.push_back({name, pathExtension(name).toLower(),
                               VTWikiLinkMatchKey(deletingPathExtension(name))});
        // Filled from the end, so that the first entry in listing order is the one kept.
        for (qsizetype i = qsizetype(entries.size()) - 1; i >= 0; --i) {
            const Entry& e = entries[size_t(i)];
            byLowerName.insert(e.name.toCaseFolded(), i);
            // Different names can share a key: "My Note.md" and "my_note.md" both become "md",
            // NUL, "mynote". Inserting into a QHash replaces the earlier value, which is why the
            // direction of the loop decides the winner.
            byExtensionAndKey.insert(compound(e.extensionLower, e.key), i);
            if (VTWikiLinkExtensions().contains(e.extensionLower)) wikiByKey.insert(e.key, i);
        }
    }

    // A base name that still has an extension is looked up as a whole file name, and the extension
    // argument plays no part. Otherwise "Note" with "md" first asks for the key "note" under "md",
    // and if that is missing takes the first entry with this key under one of the wiki extensions,
    // such as "Note.txt". The result is the name as spelled on disk, not as the link wrote it.
    std::optional<QString> resolve(const QString& baseName, const QString& extension) const {
        if (!listed) return std::nullopt;
        if (!pathExtension(baseName).isEmpty()) {
            auto it = byLowerName.constFind(baseName.toCaseFolded());
            if (it == byLowerName.cend()) return std::nullopt;
            return entries[size_t(*it)].name;
        }
        const QString key = VTWikiLinkMatchKey(baseName);
        auto exact = byExtensionAndKey.constFind(compound(normalizedExtension(extension), key));
        if (exact != byExtensionAndKey.cend()) return entries[size_t(*exact)].name;
        auto fallback = wikiByKey.constFind(key);
        if (fallback != wikiByKey.cend()) return entries[size_t(*fallback)].name;
        return std::nullopt;
    }
};

// Reports failure through ok, since an empty list is also the correct answer for an empty folder.
// Sorting by name makes the choice between entries with equal keys repeatable.
QStringList folderEntryNames(const QString& folder, bool* ok) {
    QDir dir(folder);
    *ok = dir.exists() && QFileInfo(folder).isReadable();
    if (!*ok) return {};
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name);
}

// Access to the folder for the lifetime of the object, given back on every path.
class FolderGrant {
  public:
    // Passes true for promptIfNeeded, so constructing a grant may ask the user. An empty path asks
    // for nothing and leaves the grant refused.
    explicit FolderGrant(const QString& folder) : m_access(folderAccess()) {
        if (folder.isEmpty()) return;
        m_url = m_access->URLByEnsuringAccessToDirectoryAtPath(folder, true);
    }
    ~FolderGrant() {
        if (!m_url.isEmpty()) m_access->stopAccessForURL(m_url);
    }
    // A copy would give the same URL back twice, once from each destructor.
    FolderGrant(const FolderGrant&) = delete;
    FolderGrant& operator=(const FolderGrant&) = delete;

    bool granted() const { return !m_url.isEmpty(); }

  private:
    // Kept for the lifetime of the grant, so the URL goes back to the object that issued it even
    // if another access is installed in between.
    std::shared_ptr<VTWikiLinkFolderAccess> m_access;
    QUrl m_url;
};

// On failure the returned listing has listed still false, and each lookup in it then finds
// nothing; callers need no separate error path.
FolderListing listFolder(const QString& folder) {
    FolderListing listing;
    bool ok = false;
    const QStringList names = folderEntryNames(folder, &ok);
    if (!ok) {
        DDLogWarn(QStringLiteral("Wiki links: cannot list folder %1").arg(folder));
        return listing;
    }
    listing.build(names);
    return listing;
}

bool isNewline(char16_t u) {
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The code state at the start of every line, computed once, so that many positions of one text
// can be tested without rescanning it.
class CodeScanner {
  public:
    // Keeps a reference to the text, so the string must outlive the scanner and stay unchanged.
    // One line is recorded even for empty text. A CR LF pair ends two lines, the second of them
    // empty; this does no harm, as an empty line leaves the state as it was.
    explicit CodeScanner(const QString& text) : m_text(text) {
        const qsizetype n = text.size();
        qsizetype start = 0;
        State state;
        for (;;) {
            qsizetype end = start;
            while (end < n && !isNewline(text[end].unicode())) ++end;
            // The state is stored before advance sees the line, so an opening fence line is not
            // itself marked as fenced, while the closing one is.
            m_lines.push_back({start, end, state});
            state = advance(state, QStringView(text).mid(start, end - start));
            if (end >= n) break;
            start = end + 1;
        }
    }

    bool isInsideCode(qsizetype position) const {
        if (position < 0) return false;
        // Finds the first line that starts after the position; the line before it holds the
        // position. A position beyond the text falls on the last line, and the count below stops
        // at that line's end.
        auto it = std::upper_bound(m_lines.begin(), m_lines.end(), position,
                                   [](qsizetype p, const Line& l) { return p < l.start; });
        if (it == m_lines.begin()) return false;
        const Line& line = *(it - 1);
        if (!line.before.fence.isEmpty() || line.before.indentedCode) return true;
        // Positions usually come in increasing order; the count goes on from the last one.
        const qsizetype stop = std::min(position, line.end);
        // Starts over when the position is on another line or lies before the point already
        // counted. The counters are mutable although the method is const, so one scanner must not
        // be used by several threads at once.
        if (m_countLine != line.start || m_countedTo > stop) {
            m_countLine = line.start;
            m_countedTo = line.start;
            m_backticks = 0;
        }
        for (; m_countedTo < stop; ++m_countedTo)
            if (m_text[m_countedTo] == u'`') ++m_backticks;
        // In "a `[[x]]`" the link starts at 3 with one backtick before it, so it is in code; after
        // a closed pair the count is 2 and the text is ordinary again. Counting starts anew on
        // each line, so a code span is not followed across a line break.
        return m_backticks % 2 == 1;
    }

  private:
    struct State {
        QString fence;  // the open fence's marker, "" when none
        bool indentedCode = false;
    };
    struct Line {
        qsizetype start;
        qsizetype end;  // the newline after it, or the end of the text
        State before;
    };

    // Works out the state after a line from the state before it. Fences come first, because
    // indentation means nothing while one is open, and blank lines change neither part of the
    // state.
    static State advance(State state, QStringView line) {
        const QStringView trimmed = line.trimmed();
        const bool fenceLine =
            trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"));
        if (fenceLine) {
            if (state.fence.isEmpty()) {
                state.fence = trimmed.left(3).toString();
                return state;
            }
            // Only the marker that opened the block closes it, so a "~~~" line inside a "```"
            // block is plain content. Three characters are compared, so a longer row of the same
            // marker closes it as well.
            if (!trimmed.startsWith(state.fence)) return state;
            state.fence.clear();
        } else if (!state.fence.isEmpty()) {
            return state;
        }
        if (trimmed.isEmpty()) return state;

        // A tab counts as four columns wherever it stands, so one tab and four spaces weigh the
        // same.
        qsizetype width = 0, i = 0;
        for (; i < line.size() && (line[i] == u' ' || line[i] == u'\t'); ++i)
            width += line[i] == u'\t' ? 4 : 1;
        if (width >= 8) {
            state.indentedCode = true;
        } else if (width < 4) {
            state.indentedCode = false;
        } else {
            const QStringView rest = line.mid(i);
            const auto isASCIIAlnum = [](QChar c) {
                return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9');
            };
            // Four to seven columns are ambiguous, since nested list items and continued
            // paragraphs look like this too. A line that starts with a list marker, an ASCII
            // letter or a digit therefore keeps the state it found; other starts, such as "{" or
            // "<", switch to code.
            const bool listOrText = rest.startsWith(QLatin1String("- ")) ||
                                    rest.startsWith(QLatin1String("* ")) ||
                                    rest.startsWith(QLatin1String("+ ")) ||
                                    (rest.size() >= 3 && rest[0] >= u'1' && rest[0] <= u'9' &&
                                     rest[1] == u'.' && rest[2] == u' ') ||
                                    (!rest.isEmpty() && isASCIIAlnum(rest[0]));
            if (!listOrText) state.indentedCode = true;
        }
        return state;
    }

    const QString& m_text;
    std::vector<Line> m_lines;
    mutable qsizetype m_countLine = -1;  // line start the backtick count belongs to
    mutable qsizetype m_countedTo = 0;
    mutable qsizetype m_backticks = 0;
};

// Letters, digits and combining marks stay, each space or hyphen becomes its own "-", and the rest
// vanishes. "Set Up: Part 2" gives "set-up-part-2", while "A & B" gives "a--b", because runs of
// hyphens are not merged.
QString headingSlug(const QString& heading) {
    QString slug;
    slug.reserve(heading.size());
    const qsizetype n = heading.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = heading[i];
        if (c == u' ' || c == u'-') {
            slug += u'-';
            continue;
        }
        char32_t cp = c.unicode();
        qsizetype units = 1;
        // Characters beyond the 16-bit range take two units and have to be classified as one code
        // point; the index then skips the second half.
        if (c.isHighSurrogate() && i + 1 < n && heading[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, heading[i + 1]);
            units = 2;
        } else if (c.isSurrogate()) {
            continue;  // half a pair names no character
        }
        const auto cat = QChar::category(cp);
        const bool alphanumeric = QChar::isLetterOrNumber(cp) || cat == QChar::Mark_NonSpacing ||
                                  cat == QChar::Mark_SpacingCombining ||
                                  cat == QChar::Mark_Enclosing;
        if (alphanumeric) slug += QStringView(heading).mid(i, units);
        i += units - 1;
    }
    return slug.toLower();
}

// Expects both texts to have been through VTEscapeWikiLinkText already, because a plain double
// quote in the file name would end the attribute. The class attribute must stay first and be
// spelled exactly like this, or removeMissingFileSpans no longer finds the span.
QString missingFileSpan(const QString& fileName, const QString& shown) {
    return QStringLiteral(
               "[[<span class=\"vtsyntaxerror vtmissingfile\" data-original-filename=\"") +
           fileName + QStringLiteral("\" data-error=\"Missing file, click to create\">") + shown +
           QStringLiteral("</span>]]");
}

// A file name as a link destination every processor reads whole: the characters that end a
// destination or change what it names (blanks, brackets, "#", "?", "%", quotes, controls) are
// percent-encoded; the page decodes them back to the file's name.
QString wikiLinkDestination(const QString& fileName) {
    QString out;
    out.reserve(fileName.size());
    // "My Note (1).md" becomes "My%20Note%20%281%29.md". Because "%" is encoded too, a file really
    // named "a%20b.md" becomes "a%2520b.md" and decodes back to its own name. Letters outside
    // ASCII pass through as they are.
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == ' ' || u == '(' || u == ')' || u == '<' || u == '>' || u == '#' ||
            u == '?' || u == '%' || u == '"' || u == '\\' || u == '[' || u == ']' || u == '`')
            out += u'%' + QString::number(int(u), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

// The inner text needs at least one character and cannot contain "]", so "[[]]" and "[[a]b]]" do
// not match. It may run across a line break. The pattern is compiled on first use and then shared.
const Regex& wikiLinkPattern() {
    static const Regex re(QStringLiteral(R"(\[\[([^\]]+)\]\])"));
    return re;
}

// The target of a link's inner text: the part before the first "|", trimmed, else all of it.
QString linkTarget(const QString& inner) {
    const qsizetype bar = inner.indexOf(u'|');
    return bar < 0 ? inner : inner.left(bar).trimmed();
}

// An extension written in the link takes precedence over the default: "Note.txt" looks for the key
// "note" under "txt" first, while "Note" uses the default extension.
std::optional<QString> resolveInListing(const FolderListing& listing, const QString& target,
                                        const QString& defaultExtension) {
    const QString ext = pathExtension(target);
    const QString base = ext.isEmpty() ? target : deletingPathExtension(target);
    return listing.resolve(base, ext.isEmpty() ? defaultExtension : ext);
}

// Leading folder path replaced by "." and a leading "./" removed.
QString relativePath(const QString& path, const QString& folder) {
    QString rel = path;
    if (!folder.isEmpty() && rel.startsWith(folder)) rel = u'.' + rel.mid(folder.size());
    if (rel.startsWith(QLatin1String("./"))) rel.remove(0, 2);
    return rel;
}

std::optional<QString> readUTF8(const QString& path) {
    QFile file(path);
    // Checked from the size on disk before the file is opened, so a huge file costs no read.
    if (file.size() > kMaxBacklinkFileSize) {
        DDLogWarn(QStringLiteral("Backlinks: %1 is too large to scan").arg(path));
        return std::nullopt;
    }
    if (!platform::openRegularFile(file, path)) return std::nullopt;
    const QByteArray bytes = platform::readAtMost(file, kMaxBacklinkFileSize + 1);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Known only after decoding. A document that is not valid UTF-8 is left out as a whole instead
    // of being scanned with replacement characters in it.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

// Takes effect for grants made from now on; a grant that already exists keeps the object it
// started with.
void setWikiLinkFolderAccess(std::shared_ptr<VTWikiLinkFolderAccess> access) {
    std::lock_guard<std::mutex> lock(g_accessMutex);
    g_access = std::move(access);
}

const QStringList& VTWikiLinkExtensions() {
    static const QStringList list = {"md",   "markdown", "mdown", "mmdown", "mmd",
                                     "mkdn", "txt",      "text",  "wiki"};
    return list;
}

const QStringList& VTBacklinkExtensions() {
    // Built from the other list on first use, so an extension added there counts here as well.
    // Entries must be lower case, without a dot.
    static const QStringList list = VTWikiLinkExtensions() + QStringList{"taskpaper"};
    return list;
}

QString VTWikiLinkMatchKey(const QString& name) {
    QString s = name;
    s.replace(QChar(0x2018), u'\'').replace(QChar(0x2019), u'\'');
    s.replace(QChar(0x201C), u'"').replace(QChar(0x201D), u'"');
    // The ellipsis becomes three dots, so a name typed with "..." matches one that an editor
    // changed to the single character.
    s.replace(QChar(0x2026), QStringLiteral("...")).replace(QChar(0x2013), u'-');
    s.replace(QChar(0x2014), u'-');
    // Decomposition has to come before the loop: it splits an accented letter into the letter and
    // a combining mark, and the loop can only drop separate marks. "Café_Notes 2" ends up as
    // "cafenotes2".
    s = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x0300 && u <= 0x036F) || u == u' ' || u == u'_' || u == u'-' || u == u'\t')
            continue;
        out += c;
    }
    return out.toLower();
}

// None of the entities contains a quote or an apostrophe, so a later replacement cannot damage an
// earlier one.
QString VTEscapeWikiLinkText(const QString& text) {
    QString s = text;
    s.replace(u'"', QStringLiteral("&quot;"));
    s.replace(QChar(0x201C), QStringLiteral("&ldquo;"));
    s.replace(QChar(0x201D), QStringLiteral("&rdquo;"));
    s.replace(u'\'', QStringLiteral("&apos;"));
    return s;
}

// Scans the whole text on each call. Code that tests many positions should keep one CodeScanner,
// as the conversion below does.
bool VTPositionIsInsideCode(const QString& text, qsizetype position) {
    return CodeScanner(text).isInsideCode(position);
}

std::optional<QString> VTResolveWikiLinkTarget(const QString& baseName, const QString& extension,
                                               const QString& directory) {
    const QString folder = standardizedPath(directory);
    // Has to stay alive while the folder is listed; the access is given back when the function
    // returns.
    const FolderGrant grant(folder);
    if (!grant.granted()) return std::nullopt;
    return listFolder(folder).resolve(baseName, extension);
}

QString stringByConvertingWikiLinksToLocalLinksWithDefaultExtension(const QString& text,
                                                                    const QString& defaultExtension,
                                                                    const QString& directory) {
    // Text without "[[" returns before the pattern runs and before any folder is touched, so it
    // can never cause a prompt.
    if (text.isEmpty() || !text.contains(QLatin1String("[["))) return text;
    const Regex& pattern = wikiLinkPattern();
    if (!pattern.isValid()) {
        DDLogError(QStringLiteral("Wiki link pattern failed: ") + pattern.errorString());
        return text;
    }
    const QList<RegexMatch> matches = pattern.allMatches(text);
    if (matches.isEmpty()) return text;

    const QString extension = defaultExtensionFrom(defaultExtension);
    const CodeScanner code(text);
    const QString folder = standardizedPath(directory);

    // The folder is reached and listed at most once, and only when a link needs it.
    std::unique_ptr<FolderGrant> grant;
    FolderListing listing;
    auto resolve = [&](const QString& target) -> std::optional<QString> {
        // The grant object is created even when access is refused, so its presence means "already
        // asked" and the user is not asked again for the next link. After a refusal the listing
        // stays unlisted, and each remaining file link becomes a missing-file span.
        if (!grant) {
            grant = std::make_unique<FolderGrant>(folder);
            if (grant->granted()) listing = listFolder(folder);
        }
        return resolveInListing(listing, target, extension);
    };

    QString out;
    out.reserve(text.size() + matches.size() * 16);
    qsizetype from = 0;
    for (const RegexMatch& m : matches) {
        // from is left where it is, so the skipped link is copied unchanged with the text before
        // the next replacement or with the tail.
        if (code.isInsideCode(m.start())) continue;
        const QString inner = m.captured(text, 1);
        QString replacement;
        // Heading links are settled without the folder. "[[#Set Up]]" becomes "[&#35;Set
        // Up](#set-up)", and a "|" has no special meaning here.
        if (inner.startsWith(u'#')) {
            QString shown = inner;
            shown.replace(u'#', QStringLiteral("&#35;"));
            replacement = u'[' + shown + QStringLiteral("](#") + headingSlug(inner.mid(1)) + u')';
        } else {
            const qsizetype bar = inner.indexOf(u'|');
            const QString target = linkTarget(inner);
            // "[[My Note|here]]" looks up "My Note" and shows "here", giving
            // "[here](./My%20Note.md)" when My Note.md exists. Only the first "|" splits, so later
            // ones belong to the shown text.
            const QString shown = bar < 0 ? inner : inner.mid(bar + 1).trimmed();
            if (const auto file = resolve(target))
                replacement = u'[' + VTEscapeWikiLinkText(shown) + QStringLiteral("](./") +
                              wikiLinkDestination(*file) + u')';
            else
                replacement =
                    missingFileSpan(VTEscapeWikiLinkText(target), VTEscapeWikiLinkText(shown));
        }
        out += QStringView(text).mid(from, m.start() - from);
        out += replacement;
        from = m.end();
    }
    out += QStringView(text).mid(from);
    return out;
}

QVariantMap scanBacklinksInDirectory(const QString& directory, const QString& defaultExtension) {
    QVariantMap result;
    QHash<QString, QVariantList> records;
    const QString extension = defaultExtensionFrom(defaultExtension);
    const QString folder = standardizedPath(directory);
    // Held until the function ends, because the documents are read under this access too, not just
    // the listing.
    const FolderGrant grant(folder);
    if (!grant.granted()) return result;
    // Only the top folder is listed for targets, so a link in a subfolder's document is also
    // resolved against the top folder and not against its own.
    const FolderListing listing = listFolder(folder);
    if (!listing.listed) return result;

    auto isCandidate = [&](const QFileInfo& info) {
        if (info.isDir()) return false;
        const QString ext = pathExtension(info.fileName());
        // The default extension makes a document a candidate even when it is not among the
        // backlink extensions.
        return !ext.isEmpty() && (VTBacklinkExtensions().contains(ext) || ext == extension);
    };
    const QDir::Filters filters =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QStringList candidates;
    const QFileInfoList top = QDir(folder).entryInfoList(filters, QDir::Name);
    // Documents of the folder itself come first, then those of each subfolder in name order; the
    // records under a target keep this order. Folders inside a subfolder are not entered.
    for (const QFileInfo& info : top)
        if (isCandidate(info)) candidates.append(info.filePath());
    for (const QFileInfo& info : top) {
        if (!info.isDir()) continue;
        for (const QFileInfo& inner : QDir(info.filePath()).entryInfoList(filters, QDir::Name))
            if (isCandidate(inner)) candidates.append(inner.filePath());
    }

    const Regex& pattern = wikiLinkPattern();
    for (const QString& path : candidates) {
        const std::optional<QString> text = readUTF8(path);
        if (!text) continue;
        if (!text->contains(QLatin1String("[["))) continue;
        const QString rel = relativePath(path, folder);
        pattern.enumerate(*text, [&](const RegexMatch& m) {
            const QString inner = m.captured(*text, 1);
            if (inner.startsWith(u'#')) return true;
            const auto file = resolveInListing(listing, linkTarget(inner), extension);
            if (!file) return true;
            // Grouped by the name on disk, so "[[note]]" and "[[Note]]" meet under one file. Each
            // link adds a record, so a document that links twice appears twice.
            records[*file].append(QVariantMap{{QStringLiteral("file"), rel},
                                              {QStringLiteral("linkText"), inner},
                                              {QStringLiteral("targetFile"), *file}});
            return true;
        });
    }
    // The hash has no fixed order; moving its lists into the map sorts them by target name.
    for (auto it = records.cbegin(); it != records.cend(); ++it) result.insert(it.key(), *it);
    return result;
}

// Only the span goes and the brackets around it stay, so a missing "Note" reads "[[Note]]" again.
// The match ends at the first closing tag, and the text inside may cover several lines.
QString removeMissingFileSpans(const QString& html) {
    if (html.isNull()) return html;
    static const Regex span(
        QStringLiteral(R"(<span class="vtsyntaxerror vtmissingfile"[^>]*>(.*?)</span>)"),
        RegexDotAll);
    if (!span.isValid()) return html;
    // Most pages have none: one literal search instead of the pattern over the page.
    if (vtscan::indexOf(html, QLatin1StringView("<span class=\"vtsyntaxerror vtmissingfile\"")) < 0)
        return html;
    return span.replaceAll(html, QStringLiteral("$1"));
}

}  // namespace VTNSString
