// The compile of a Duver project: the project file, the starting point and the numbering
// mode, the walk over the node tree, link rewriting and the front matter.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include "app/document/VTPathUtilities.h"
#include "app/importers/Duver/DuverCompiler.h"
#include "app/processing/TextFileReading.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Json.h"
#include "platform/core/PackageFiles.h"
#include "platform/core/Regex.h"

namespace {

// The ceiling is 64 MiB (67,108,864 bytes). It applies to the project file and to each document
// separately, not to their sum.
constexpr qint64 kMaxDocumentBytes = 64LL * 1024 * 1024;
// The pattern that merges repeated breaks at the end of the compile spells this marker out again,
// so the two texts must change together.
const QString kBreak = QStringLiteral("<!--BREAK-->");

// Booleans count as numbers here, so a setting written as true and one written as 1 are both
// accepted, while the string "1" is not. Callers check this before toBool(), which lets a setting
// of the wrong type fall back to its default.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}
// These three tests look at the stored type and convert nothing. QVariant would turn a number into
// text on request, so a name or id of 12 would otherwise pass as "12".
bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }
bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList; }

// A value of the wrong type becomes an empty container. A malformed "children" entry therefore
// acts as a folder with no children, and the compile goes on.
QVariantList listValue(const QVariant& v) { return isList(v) ? v.toList() : QVariantList(); }
QVariantMap mapValue(const QVariant& v) { return isMap(v) ? v.toMap() : QVariantMap(); }

QString standardized(const QString& path) { return VTPath::standardizingPath(path); }

// Inside the project after symbolic links are resolved, for whatever exists on disk (a path
// that leads outside is logged).
bool staysInsideAfterLinks(const QString& path, const QString& projectPath) {
    const QFileInfo info(path);
    // A path with nothing on disk passes, because a missing document must still resolve to a path
    // for the missing-file line to be written. QFileInfo::exists() is false for a link whose
    // target is gone, so isSymLink() is asked as well and such a link still goes through the
    // containment check.
    if (!info.exists() && !info.isSymLink()) return true;
    return platform::staysInsidePackage(path, projectPath);
}

// Returns no value for anything but a regular file, for one above the limit and for one that fails
// to open. The size is tested before opening, and the read is bounded too because the file can
// grow between the two steps.
std::optional<QByteArray> readDocument(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxDocumentBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return platform::readAtMost(file, kMaxDocumentBytes);
}

// A document in another encoding (a byte-order mark, Latin-1 from an older editor) is read as
// the application reads any Markdown file; bytes no encoding fits are shown as U+FFFD, never the
// document's words left out.
QString documentText(const QByteArray& bytes, const QString& path) {
    const VTTextFileReading::TextReadResult read = VTTextFileReading::decodeDetectingEncoding(bytes, path);
    if (read.text) return *read.text;
    QStringDecoder decoder(QStringConverter::Utf8);
    return decoder.decode(bytes);
}

// A document's own metadata at its start keeps the generated block out.
bool shouldGenerateFrontMatter(const std::optional<QString>& first) {
    if (!first) return true;
    if (first->trimmed().startsWith(QLatin1String("---"))) return false;
    static const platform::Regex metaLine(QStringLiteral("^[A-Za-z][A-Za-z0-9 _-]*:[ \\t]+\\S"));
    const QStringList lines = first->split(QLatin1Char('\n'));
    bool sawMeta = false;
    for (QString line : lines) {
        qsizetype a = 0, b = line.size();
        while (a < b && (line[a] == QLatin1Char(' ') || line[a] == QLatin1Char('\t'))) ++a;
        while (b > a && (line[b - 1] == QLatin1Char(' ') || line[b - 1] == QLatin1Char('\t'))) --b;
        line = line.mid(a, b - a);
        // Splitting on the line feed leaves the carriage return of a CRLF file on the line. Unless
        // it is removed, a blank line would not look empty.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) return !sawMeta;
        if (!metaLine.firstMatch(line)) return true;
        sawMeta = true;
    }
    return false;
}

}  // namespace

QString DuverTrimmed(const QString& s) { return s.trimmed(); }

// Accepts a name only if it can serve as a single path component. Both kinds of slash are refused
// on each platform, since node names are appended directly to the project path. Names such as
// "a..b" are fine; only the exact names "." and ".." are refused.
bool DuverIsSafeName(const QVariant& value) {
    if (!isString(value)) return false;
    const QString name = value.toString();
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// A node without settings yields an empty map, so each lookup in it returns an invalid value and
// the caller's default applies.
QVariantMap DuverNodeCompileSettings(const QVariantMap& node) {
    return mapValue(node.value(QStringLiteral("compile")));
}

// The one rule for what takes part in a compile. The walk, the search for top folders and the
// nested-folder tests all use it, so the numbering mode is chosen from the same nodes that are
// later written out.
bool DuverNodeIsIncluded(const QVariant& value, const DuverWalkContext& context) {
    if (!isMap(value)) return false;
    const QVariantMap node = value.toMap();
    // Any valid value under this key leaves the node out; its truth is not examined.
    if (node.contains(QStringLiteral("trashed")) && node.value(QStringLiteral("trashed")).isValid()) return false;
    if (!DuverIsSafeName(node.value(QStringLiteral("name")))) return false;
    const QVariant include = DuverNodeCompileSettings(node).value(QStringLiteral("include"));
    // Only an explicit false or zero excludes. A missing setting, or one of another type, keeps
    // the node in.
    if (isNumber(include) && !include.toBool()) return false;
    if (node.value(QStringLiteral("kind")).toString() == QLatin1String("document")) {
        const QVariant roleValue = node.value(QStringLiteral("role"));
        QString role = isString(roleValue) ? roleValue.toString() : QString();
        if (role.isEmpty()) role = QStringLiteral("text");
        if (role == QLatin1String("note") || role == QLatin1String("guide")) return false;
        const QVariant status = node.value(QStringLiteral("status"));
        // The status must match an excluded one exactly, including letter case.
        if (isString(status) && context.excludeStatuses.contains(status.toString())) return false;
    }
    return true;
}

// Returns the names of the folders above the target, without the target's own name. For
// Part/One/a.md the result is {Part, One}. Folders left out of the compile are still searched,
// because only the name is checked here. No value means the target cannot be reached from the
// given ids.
std::optional<QStringList> DuverPathToNode(const DuverWalkContext& context, const QVariantList& ids,
                                           const QStringList& names, const QString& target) {
    // Depth-first with an explicit stack and a visited set: node trees may loop.
    struct Frame {
        QVariantList ids;
        qsizetype next = 0;
        QStringList names;
    };
    QList<Frame> stack{{ids, 0, names}};
    QSet<QString> visited;
    while (!stack.isEmpty()) {
        Frame& f = stack.last();
        if (f.next >= f.ids.size()) {
            stack.removeLast();
            continue;
        }
        // The index moves on before a child frame is pushed, so the parent resumes with the next
        // sibling once the child is used up.
        const QVariant idValue = f.ids[f.next++];
        if (!isString(idValue)) continue;
        const QString id = idValue.toString();
        const QVariantMap node = mapValue(context.nodes.value(id));
        if (!DuverIsSafeName(node.value(QStringLiteral("name")))) continue;
        if (id == target) return f.names;
        if (node.value(QStringLiteral("kind")).toString() == QLatin1String("folder") && !visited.contains(id)) {
            visited.insert(id);
            // The names are copied before the append below, which may move the stack's storage and
            // leave f dangling. Nothing may use f after that append.
            QStringList childNames = f.names;
            childNames << node.value(QStringLiteral("name")).toString();
            stack.append({listValue(node.value(QStringLiteral("children"))), 0, childNames});
        }
    }
    return std::nullopt;
}

// Looks through the whole subtree and stops at the first included document. The visited set is
// shared by the recursion, so a folder met again is not entered twice and a loop ends. Callers
// should pass an empty set, since ids already in it are skipped.
bool DuverFolderContainsDocument(const QVariantMap& folder, const DuverWalkContext& context,
                                 QSet<QString>& visited) {
    for (const QVariant& idValue : listValue(folder.value(QStringLiteral("children")))) {
        if (!isString(idValue)) continue;
        const QString id = idValue.toString();
        if (visited.contains(id)) continue;
        const QVariant node = context.nodes.value(id);
        if (!DuverNodeIsIncluded(node, context)) continue;
        visited.insert(id);
        const QString kind = node.toMap().value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("document")) return true;
        if (kind == QLatin1String("folder") && DuverFolderContainsDocument(node.toMap(), context, visited))
            return true;
    }
    return false;
}

namespace {
// True when an included subfolder holds a document at some depth. A folder with only documents in
// it gives false; one with a subfolder that contains a document gives true.
bool hasNestedContent(const QVariantMap& folder, const DuverWalkContext& context, QSet<QString>& onPath) {
    for (const QVariant& idValue : listValue(folder.value(QStringLiteral("children")))) {
        if (!isString(idValue)) continue;
        const QString id = idValue.toString();
        const QVariant node = context.nodes.value(id);
        if (!DuverNodeIsIncluded(node, context) ||
            node.toMap().value(QStringLiteral("kind")).toString() != QLatin1String("folder"))
            continue;
        // Each subfolder gets its own set. With a shared one, a document already seen through a
        // sibling would be skipped and this subfolder would look empty.
        QSet<QString> visited;
        if (DuverFolderContainsDocument(node.toMap(), context, visited)) return true;
        // A folder inside its own subtree is looked at once.
        if (onPath.contains(id)) continue;
        onPath.insert(id);
        const bool nested = hasNestedContent(node.toMap(), context, onPath);
        // Only folders on the current descent are blocked, so the id is released on the way back
        // and the folder can be examined again by another route.
        onPath.remove(id);
        if (nested) return true;
    }
    return false;
}
}  // namespace

bool DuverFolderHasNestedContent(const QVariantMap& folder, const DuverWalkContext& context) {
    QSet<QString> onPath;
    return hasNestedContent(folder, context, onPath);
}

// Builds the disk path of a node from the folder names above it; an empty node name gives the
// folder itself. Callers must handle a missing result, which means that the path leaves the
// project either by its text or through a link.
std::optional<QString> DuverResolveNodePath(const QString& projectPath, const QStringList& folderNames,
                                            const QString& nodeName) {
    QString path = projectPath;
    for (const QString& name : folderNames) path = VTPath::appendingPathComponent(path, name);
    if (!nodeName.isEmpty()) path = VTPath::appendingPathComponent(path, nodeName);
    const QString result = standardized(path);
    const QString root = standardized(projectPath);
    // The slash added to the root matters: without it "/a/book2/x.md" would count as inside
    // "/a/book".
    if (result != root && !result.startsWith(root + QLatin1Char('/'))) return std::nullopt;
    if (!staysInsideAfterLinks(result, root)) return std::nullopt;
    return result;
}

// Turns a link relative to its document into one relative to the project, since the documents end
// up in one text. In /p/Part/a.md, "img/my%20pic.png" becomes "Part/img/my%20pic.png". No value
// means that the link stays as written: fragments, web and mail addresses, data URLs and targets
// outside the project. The test works on path text only, so the target need not exist.
std::optional<QString> DuverProjectRelativeURL(const QString& url, const QString& documentPath,
                                               const QString& projectPath) {
    if (url.isEmpty() || url.startsWith(QLatin1Char('#'))) return std::nullopt;
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("http:")) || lower.startsWith(QLatin1String("https:")) ||
        lower.startsWith(QLatin1String("mailto:")) || lower.startsWith(QLatin1String("data:")))
        return std::nullopt;
    QString decoded = QUrl::fromPercentEncoding(url.toUtf8());
    if (decoded.isEmpty()) decoded = url;
    // A leading slash is taken as an absolute file path, not as a path from the project root.
    const QString path = decoded.startsWith(QLatin1Char('/'))
                             ? standardized(decoded)
                             : standardized(VTPath::appendingPathComponent(
                                   QFileInfo(documentPath).path(), decoded));
    const QString root = standardized(projectPath);
    if (!path.startsWith(root + QLatin1Char('/'))) return std::nullopt;
    QString rest = path.mid(root.size() + 1);
    // Spaces were decoded above and must be encoded again, because a Markdown destination without
    // angle brackets ends at the first blank.
    rest.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return rest;
}

// Changes only the URL part of a destination and keeps the rest. For `pic.png "A view"` in a
// document under Part, the URL is "pic.png" and the result is `Part/pic.png "A view"`. Where
// nothing needs changing, the input comes back with its blanks intact.
QString DuverRewriteLinkDestination(const QString& destination, const QString& documentPath,
                                    const QString& projectPath) {
    qsizetype a = 0, b = destination.size();
    while (a < b && (destination[a] == QLatin1Char(' ') || destination[a] == QLatin1Char('\t'))) ++a;
    while (b > a && (destination[b - 1] == QLatin1Char(' ') || destination[b - 1] == QLatin1Char('\t'))) --b;
    const QString t = destination.mid(a, b - a);
    if (t.isEmpty()) return destination;
    QString url;
    // Inside angle brackets the URL may contain blanks, so it runs to the closing bracket. With no
    // closing bracket the whole trimmed text is taken.
    if (t.startsWith(QLatin1Char('<'))) {
        const qsizetype close = t.indexOf(QLatin1Char('>'));
        url = close < 0 ? t : t.mid(1, close - 1);
    } else {
        qsizetype end = 0;
        while (end < t.size() && !t[end].isSpace()) ++end;
        url = t.left(end);
    }
    const std::optional<QString> rewritten = DuverProjectRelativeURL(url, documentPath, projectPath);
    if (!rewritten || *rewritten == url) return destination;
    QString out = destination;
    // The URL comes before any title, so replacing the first occurrence leaves a title that
    // repeats the same text alone.
    const qsizetype at = out.indexOf(url);
    if (at >= 0) out.replace(at, url.size(), *rewritten);
    return out;
}

// Runs three passes in turn, over inline links and images, reference definitions, and src or href
// attributes. Each pass searches the text left by the one before it.
QString DuverRewriteLinks(const QString& input, const QString& documentPath, const QString& projectPath) {
    static const platform::Regex inlineLinks(QStringLiteral("!?\\[[^\\]\\n]*\\]\\(([^)]*)\\)"));
    static const platform::Regex references(
        QStringLiteral("(?m)^[ ]{0,3}\\[[^\\]\\n]+\\]:[ \\t]*([^\\s<][^\\s]*|<[^>\\n]+>)"));
    // Group 1 is the opening quote, which the closing one must repeat; the URL is therefore in
    // group 2, unlike in the other two patterns.
    static const platform::Regex attributes(QStringLiteral("(?i)\\b(?:src|href)\\s*=\\s*([\"'])(.*?)\\1"));
    QString text = input;
    auto pass = [&](const platform::Regex& re, int group, bool attribute) {
        const QList<platform::RegexMatch> matches = re.allMatches(text);
        // Replacement goes from the last match to the first. A new link can differ in length, and
        // working backwards keeps the offsets of the earlier matches valid.
        for (qsizetype i = matches.size() - 1; i >= 0; --i) {
            const platform::RegexMatch& m = matches[i];
            if (!m.hasGroup(group)) continue;
            const QString old = m.captured(text, group);
            QString now;
            if (attribute) {
                // An attribute value is a whole URL with no title after it, so it skips the
                // splitting at blanks that Markdown destinations need.
                const std::optional<QString> r = DuverProjectRelativeURL(old, documentPath, projectPath);
                if (!r) continue;
                now = *r;
            } else {
                now = DuverRewriteLinkDestination(old, documentPath, projectPath);
            }
            if (now != old) text.replace(m.start(group), m.length(group), now);
        }
    };
    pass(inlineLinks, 1, false);
    pass(references, 1, false);
    pass(attributes, 2, true);
    return text;
}

// Joins pieces with a blank line or a separator. A folder separator goes between all of its
// pieces; the project separator goes only between two neighbouring documents. With "***" for the
// project, document, document, folder gives "***" after the first piece and a plain blank line
// after the second.
QString DuverJoinPieces(const QList<DuverTextPiece>& pieces, const QString& folderSeparator,
                        const std::optional<QString>& projectSeparator) {
    QList<DuverTextPiece> kept;
    for (const DuverTextPiece& p : pieces) {
        const QString t = p.text.trimmed();
        // Blank pieces go first, so they cause no doubled separator, and two documents with an
        // empty piece between them count as neighbours.
        if (!t.isEmpty()) kept.append({t, p.document});
    }
    if (kept.isEmpty()) return QStringLiteral("");
    QString out = kept.first().text;
    for (qsizetype i = 1; i < kept.size(); ++i) {
        if (!folderSeparator.isEmpty())
            out += QStringLiteral("\n\n") + folderSeparator + QStringLiteral("\n\n");
        else if (projectSeparator && !projectSeparator->isEmpty() && kept[i - 1].document && kept[i].document)
            out += QStringLiteral("\n\n") + *projectSeparator + QStringLiteral("\n\n");
        else
            out += QStringLiteral("\n\n");
        out += kept[i].text;
    }
    return out;
}

// Compiles the ids in order into one piece per node that has text. The names are the folders above
// these ids and locate the files; a heading is asked for at level depth + 1. The context is
// changed along the way: it gathers the paths read and the first document's text, so the order of
// the walk matters to the caller.
QList<DuverTextPiece> DuverWalkNodes(DuverWalkContext& context, const QVariantList& ids,
                                     const QStringList& names, int depth, bool topLevel, bool insidePart) {
    QList<DuverTextPiece> pieces;
    const QString root = standardized(context.projectPath);
    for (const QVariant& idValue : ids) {
        // 1.
        if (!isString(idValue)) continue;
        const QString id = idValue.toString();
        // The stack holds only the nodes now open, which stops a folder from containing itself.
        // The same id listed twice side by side is compiled twice.
        if (id.isEmpty() || context.stack.contains(id)) continue;
        // 2.
        const QVariant nodeValue = context.nodes.value(id);
        if (!DuverNodeIsIncluded(nodeValue, context)) continue;
        const QVariantMap node = nodeValue.toMap();
        const QVariantMap compile = DuverNodeCompileSettings(node);
        const QString kind = node.value(QStringLiteral("kind")).toString();
        const QString name = node.value(QStringLiteral("name")).toString();
        const QVariant numberedValue = compile.value(QStringLiteral("numbered"));
        // Numbering is on unless the node turns it off with a false or zero value.
        const bool numbered = isNumber(numberedValue) ? numberedValue.toBool() : true;
        const QVariant headingText = compile.value(QStringLiteral("headingText"));
        const bool hasHeadingText = isString(headingText) && !headingText.toString().isEmpty();
        const bool ownPage = isNumber(compile.value(QStringLiteral("ownPage"))) &&
                             compile.value(QStringLiteral("ownPage")).toBool();
        context.stack.insert(id);
        QString text;
        if (kind == QLatin1String("folder")) {
            // 3.
            const std::optional<QString> dir = DuverResolveNodePath(context.projectPath, names, name);
            if (!dir) {
                // The id has to be released on this early exit too, or a later occurrence of the
                // same node would be skipped as if it were still open.
                context.stack.remove(id);
                continue;
            }
            const bool isTop = topLevel && context.hasTopFolders;
            QString heading;
            const QVariant headingSetting = compile.value(QStringLiteral("heading"));
            // A top-level folder gets a heading whatever its settings say; a deeper one needs its
            // own "heading" setting turned on.
            if (isTop || (isNumber(headingSetting) && headingSetting.toBool())) {
                const bool isPart = isTop && context.mode == 1;
                const bool isChapter = isTop && context.mode == 2;
                // The heading is requested before the children are walked, so calls that share the
                // context come in reading order, parent first.
                heading = DuverHeadingLine(context, depth + 1, hasHeadingText ? headingText.toString() : name,
                                           isPart, isChapter, numbered && (isPart || isChapter));
            }
            QStringList childNames = names;
            childNames << name;
            // The last argument is true only for the direct children of a part. In mode 1 a
            // document directly in a top folder is a chapter with a heading at level 2, while one
            // a folder deeper is at level 3 and is no chapter.
            const QList<DuverTextPiece> children =
                DuverWalkNodes(context, listValue(node.value(QStringLiteral("children"))), childNames, depth + 1,
                               false, isTop && context.mode == 1);
            const QVariant sep = compile.value(QStringLiteral("separator"));
            const QString joined = DuverJoinPieces(children, isString(sep) ? sep.toString() : QString(),
                                                   context.projectSeparator);
            QStringList parts;
            if (!heading.isEmpty()) parts << heading;
            if (!joined.isEmpty()) parts << joined;
            text = parts.join(QStringLiteral("\n\n"));
        } else if (kind == QLatin1String("document")) {
            // 4.
            const std::optional<QString> file = DuverResolveNodePath(context.projectPath, names, name);
            // This is the path shown in the missing-file line, relative to the project where
            // possible.
            QString shown = name;
            if (file) shown = file->startsWith(root + QLatin1Char('/')) ? file->mid(root.size() + 1)
                                                                       : QFileInfo(*file).fileName();
            // In mode 1 each document starts a new page; in mode 2 only those beside the top
            // folders do. An own-page document does so in any mode.
            const bool pageBreak =
                (context.hasTopFolders && (context.mode == 1 || (topLevel && context.mode == 2))) || ownPage;
            const QVariant headingSetting = compile.value(QStringLiteral("heading"));
            // Once the project sets document titles, on or off, that choice overrides the setting
            // of each node.
            const bool makeHeading = context.documentTitlesSet
                                         ? context.documentTitles
                                         : (isNumber(headingSetting) && headingSetting.toBool());
            QString heading;
            if (makeHeading) {
                QString title = hasHeadingText ? headingText.toString() : name;
                // The length test keeps a file named just ".md" from ending up with an empty
                // title. "Intro.MD" becomes "Intro", while a heading text given by the node is
                // used as it stands.
                if (!hasHeadingText && title.size() > 3 && title.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
                    title.chop(3);
                const bool isChapter = insidePart && context.mode == 1;
                heading = DuverHeadingLine(context, depth + 1, title, false, isChapter, numbered && isChapter);
            }
            QString body;
            // A path that did not resolve matches none of the branches below: the document keeps
            // its heading and breaks but adds no text and no read path.
            if (file && QFileInfo(*file).isFile()) {
                const std::optional<QByteArray> bytes = readDocument(*file);
                body = bytes ? documentText(*bytes, *file) : QString();
                // The path is listed even when the read gave nothing, for example because the file
                // is over the limit.
                context.readPaths << *file;
                // Stored before links are rewritten and the heading is removed, because the front
                // matter decision needs the text as it is in the file.
                if (!context.firstDocumentText) context.firstDocumentText = body;
                body = DuverRewriteLinks(body, *file, context.projectPath);
                // An own-page document loses the heading at its very start: "# Dedication"
                // followed by "For Ann" leaves "For Ann". A heading that comes after other text
                // stays.
                if (ownPage) {
                    static const platform::Regex firstHeading(QStringLiteral(
                        "\\A(?:[ \\t]*\\r?\\n)*[ \\t]{0,3}#{1,6}(?:[ \\t]+[^\\n]*)?[ \\t]*\\r?\\n?"));
                    if (const auto m = firstHeading.firstMatch(body)) body.remove(m->start(), m->length());
                }
            } else if (file && !QFileInfo(*file).exists()) {
                // A missing first document still counts as the first, with empty text. Metadata in
                // a later document then no longer holds back the generated block.
                if (!context.firstDocumentText) context.firstDocumentText = QStringLiteral("");
                const QString format =
                    context.missingFileFormat.isEmpty() ? QStringLiteral("Missing file: %@") : context.missingFileFormat;
                QString line = format;
                line.replace(QLatin1String("%@"), shown);
                body = QStringLiteral("> ") + line;
            } else if (file) {
                // Something that is not a regular file (a folder, a FIFO) stands in its place:
                // it is never opened.
                if (!context.firstDocumentText) context.firstDocumentText = QStringLiteral("");
            }
            // The order is fixed: break, heading, body, closing break. An own-page document with
            // no text still yields its breaks, so it is not dropped as empty below.
            QStringList parts;
            if (pageBreak) parts << kBreak;
            if (!heading.isEmpty()) parts << heading;
            const QString trimmedBody = body.trimmed();
            if (!trimmedBody.isEmpty()) parts << trimmedBody;
            if (ownPage) parts << kBreak;
            text = parts.join(QStringLiteral("\n\n"));
        }
        // 5.
        context.stack.remove(id);
        // 6.
        if (!text.trimmed().isEmpty()) pieces.append({text, kind == QLatin1String("document")});
    }
    return pieces;
}

// Failure 1 means that the project file could not be found, read or parsed; failure 2 means that
// it is valid JSON but not of the expected format. The read paths are filled in only when the
// compile succeeds. A project that yields no text is no failure and returns empty Markdown.
DuverCompileResult DuverCompiler::compileProjectAtPath(const QString& projectPath,
                                                       const QString& missingFileFormat,
                                                       const QString& headingOverflowNote) {
    DuverCompileResult result;
    // 1.
    if (projectPath.isEmpty()) {
        result.failure = 1;
        return result;
    }
    // 2.
    const QString projectFile = VTPath::appendingPathComponent(projectPath, QStringLiteral(".duver/project.json"));
    const QFileInfo projectInfo(projectFile);
    // The project file is the project's own: a link out of the project is not followed.
    if (!projectInfo.isFile() || projectInfo.size() > kMaxDocumentBytes ||
        !staysInsideAfterLinks(projectFile, projectPath)) {
        result.failure = 1;
        return result;
    }
    QFile file(projectFile);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = 1;
        return result;
    }
    const VTResult<QVariant> parsed =
        platform::json::parse(platform::readAtMost(file, kMaxDocumentBytes));
    if (!parsed.value || !isMap(*parsed.value)) {
        result.failure = 1;
        return result;
    }
    const QVariantMap project = parsed.value->toMap();
    if (project.value(QStringLiteral("format")).toString() != QLatin1String("duver.project") ||
        !isString(project.value(QStringLiteral("format")))) {
        result.failure = 2;
        return result;
    }
    // 3.
    if (isString(project.value(QStringLiteral("title")))) result.title = project.value(QStringLiteral("title")).toString();
    // 4.
    DuverWalkContext c;
    c.projectPath = projectPath;
    c.nodes = mapValue(project.value(QStringLiteral("nodes")));
    c.compileSettings = mapValue(project.value(QStringLiteral("compile")));
    c.missingFileFormat = missingFileFormat;
    c.headingOverflowNote = headingOverflowNote;
    c.readPaths << projectFile;
    const QVariantMap& cs = c.compileSettings;
    if (isString(cs.value(QStringLiteral("numbering")))) c.numbering = cs.value(QStringLiteral("numbering")).toString();
    if (isString(cs.value(QStringLiteral("separator")))) c.projectSeparator = cs.value(QStringLiteral("separator")).toString();
    if (isNumber(cs.value(QStringLiteral("documentTitles")))) {
        // A separate flag is needed because an explicit false must override the nodes, whereas a
        // missing setting leaves the choice to them.
        c.documentTitlesSet = true;
        c.documentTitles = cs.value(QStringLiteral("documentTitles")).toBool();
    }
    for (const QVariant& s : listValue(cs.value(QStringLiteral("excludeStatuses"))))
        if (isString(s)) c.excludeStatuses.insert(s.toString());
    c.headingOverflowIsError = cs.value(QStringLiteral("headingOverflow")).toString() == QLatin1String("error");
    // 5.
    const QVariant languageValue = project.value(QStringLiteral("language"));
    QString language = isString(languageValue) ? languageValue.toString() : QStringLiteral("en");
    // Only the part before the first hyphen is kept, in lower case, so "pt-BR" becomes "pt". A
    // value with nothing before the hyphen falls back to "en".
    if (!language.isEmpty()) language = language.section(QLatin1Char('-'), 0, 0).toLower();
    if (language.isEmpty()) language = QStringLiteral("en");
    c.language = language;
    static const QStringList labelled{QStringLiteral("en"), QStringLiteral("it"), QStringLiteral("fr"),
                                      QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("pt")};
    c.useEnglishArabicNumbers = !labelled.contains(language);
    // 6.
    const QVariant rootIdValue = cs.value(QStringLiteral("root"));
    const QString rootId = isString(rootIdValue) ? rootIdValue.toString() : QString();
    // An id that is not in the node table gives an invalid value here, and the compile then starts
    // from the whole tree.
    const QVariant rootNodeValue = rootId.isNull() ? QVariant() : c.nodes.value(rootId);
    const QVariantMap rootNode = mapValue(rootNodeValue);
    const QVariantList treeTop = listValue(mapValue(project.value(QStringLiteral("root"))).value(QStringLiteral("children")));
    const QString rootKind = rootNode.value(QStringLiteral("kind")).toString();
    QVariantList list;
    QStringList path;
    // A single document as root is compiled alone in mode 0. The names above it are still needed
    // to find its file; if the tree does not lead to it, the file is looked for directly in the
    // project folder.
    if (isMap(rootNodeValue) && rootKind == QLatin1String("document")) {
        list = {rootId};
        path = DuverPathToNode(c, treeTop, {}, rootId).value_or(QStringList());
        c.mode = 0;
        c.hasTopFolders = false;
    } else {
        if (isMap(rootNodeValue) && rootKind == QLatin1String("folder")) {
            // The children of a root folder become the top level, so the folder itself gets no
            // heading. Its name still has to end the path, because the children's files lie inside
            // it.
            list = listValue(rootNode.value(QStringLiteral("children")));
            const std::optional<QStringList> found = DuverPathToNode(c, treeTop, {}, rootId);
            if (found && DuverIsSafeName(rootNode.value(QStringLiteral("name"))))
            {
                path = *found;
                path << rootNode.value(QStringLiteral("name")).toString();
            }
        } else {
            list = treeTop;
        }
        // 7.
        QList<QVariantMap> topFolders;
        for (const QVariant& idValue : list) {
            if (!isString(idValue)) continue;
            const QVariant node = c.nodes.value(idValue.toString());
            if (DuverNodeIsIncluded(node, c) && node.toMap().value(QStringLiteral("kind")).toString() == QLatin1String("folder"))
                topFolders << node.toMap();
        }
        c.hasTopFolders = !topFolders.isEmpty();
        if (!c.hasTopFolders) {
            c.mode = 0;
        } else {
            const QString folders = cs.value(QStringLiteral("folders")).toString();
            if (folders == QLatin1String("parts")) c.mode = 1;
            else if (folders == QLatin1String("chapters")) c.mode = 2;
            else {
                // Without an explicit choice the tree decides. One top folder with a document
                // inside a subfolder makes all top folders parts (mode 1); if each holds its
                // documents directly, they are chapters (mode 2).
                c.mode = 2;
                for (const QVariantMap& f : topFolders)
                    if (DuverFolderHasNestedContent(f, c)) {
                        c.mode = 1;
                        break;
                    }
            }
        }
        // The walk checks the children but never the root folder itself, so an excluded root has
        // to be caught here or its contents would be compiled.
        if (isMap(rootNodeValue) && rootKind == QLatin1String("folder") && !DuverNodeIsIncluded(rootNodeValue, c)) {
            c.hasTopFolders = false;
            c.mode = 0;
            list.clear();
        }
    }
    // 8.
    const QList<DuverTextPiece> pieces = DuverWalkNodes(c, list, path, 0, true, false);
    QString body = DuverJoinPieces(pieces, QString(), c.projectSeparator);
    // 9.
    static const platform::Regex breaks(QStringLiteral("(?:<!--BREAK-->\\s*){2,}"));
    body = breaks.replaceAll(body, QStringLiteral("<!--BREAK-->\n\n"));
    // 10.
    QString frontMatter;
    if (shouldGenerateFrontMatter(c.firstDocumentText) && cs.value(QStringLiteral("frontMatter")).toBool() &&
        isNumber(cs.value(QStringLiteral("frontMatter")))) {
        QStringList lines;
        // Only non-empty strings give a line, and with none there is no block at all.
        auto add = [&](const char* format, const QVariant& v) {
            if (isString(v) && !v.toString().isEmpty()) lines << QString::fromLatin1(format).arg(v.toString());
        };
        add("Title: %1", project.value(QStringLiteral("title")));
        add("Subtitle: %1", cs.value(QStringLiteral("subtitle")));
        add("Author: %1", project.value(QStringLiteral("author")));
        // The language is written as the project gives it, for example "pt-BR", not in the
        // shortened form used for labels.
        add("Language: %1", languageValue);
        if (!lines.isEmpty()) frontMatter = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // 11.
    QString output;
    // The block already ends in a newline; this second one makes the blank line that closes the
    // metadata before the text starts.
    if (!frontMatter.isEmpty()) output += frontMatter + QLatin1Char('\n');
    // The note stands ahead of the body, and only when the project treats a heading overflow as an
    // error.
    if (c.overflowed && c.headingOverflowIsError && !headingOverflowNote.isEmpty())
        output += headingOverflowNote + QStringLiteral("\n\n");
    if (!body.isEmpty()) output += body + QLatin1Char('\n');
    // 12.
    result.markdown = output;
    result.readPaths = c.readPaths;
    return result;
}
