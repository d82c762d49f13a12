// Find & Replace, the title, header and TOC actions, and the insert actions.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

#include "app/Tessary/VTTessaryTransformer.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// Compared with the file's size before reading, so that an oversized file is not loaded into
// memory. A file of exactly this size is still accepted.
constexpr qint64 kMaxInsertedFileSize = qint64(64) * 1024 * 1024;

// Decides the case rule of Find & Replace: one uppercase letter in the search makes it
// case-sensitive. "foo" finds "Foo", but "Foo" does not find "foo".
bool hasUppercase(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isUpper(); });
}

// A parameter that must be text: a string or number is taken; a list, dictionary or other
// value is a wrong type.
bool textParameter(const VTTessaryAction& action, const QString& key, QString* out,
                   bool* wrongType) {
    const QVariant v = action.parameter(key);
    // A missing or null value leaves both outputs untouched: the caller's string keeps what it
    // had, and absence does not count as a wrong type.
    if (!v.isValid() || v.isNull()) return false;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        *out = v.toString();
        return true;
    // The flag is set here but not cleared on success, so a caller can pass the same flag for
    // several parameters and test it once, as searchAndReplace does.
    default:
        *wrongType = true;
        return false;
    }
}

// Stricter than textParameter: a number, a list or a missing key gives an empty string, and the
// caller cannot tell these apart.
QString stringParameter(const VTTessaryAction& action, const QString& key) {
    const QVariant v = action.parameter(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString pathParameter(const VTTessaryAction& action, const char* first, const char* second) {
    QVariant v = action.parameter(QString::fromLatin1(first));
    // The second key is asked only when the first has no valid value. A first key holding an empty
    // string or another type still wins, and the path is then empty.
    if (!v.isValid()) v = action.parameter(QString::fromLatin1(second));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The file's text; nothing when it cannot be read as UTF-8 (or is too large).
std::optional<QString> readUTF8File(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    if (file.size() > kMaxInsertedFileSize) {
        if (error) *error = QStringLiteral("the file is larger than 64 MiB");
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding happens on the conversion to QString, so the type must stay spelled out and
    // hasError must be asked afterwards. A decoder object is used because QString::fromUtf8 would
    // replace malformed bytes without reporting them.
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        if (error) *error = QStringLiteral("the file is not UTF-8 text");
        return std::nullopt;
    }
    return text;
}

// The conversion also accepts numeric strings, so "2" gives 2, while "two" or a missing value
// gives the fallback.
qint64 integerParameter(const VTTessaryAction& action, const QString& key, qint64 fallback) {
    const QVariant v = action.parameter(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : fallback;
}

// Returns the index just after the line in which the first match starts: for "# A\nText" and a
// match at 0 that is 4. No match gives 0, and a last line without a newline gives the text's
// length. The newline is looked for from the match's start, not its end, because the patterns end
// in \s* and may already have run past it.
qsizetype afterLineOfMatch(const QString& text, const Regex& re) {
    const std::optional<RegexMatch> m = re.firstMatch(text);
    if (!m) return 0;
    const qsizetype newline = text.indexOf(u'\n', m->start());
    return newline < 0 ? text.size() : newline + 1;
}

// Builds a title from a file name in steps: "my-fileName_v2.md" loses its extension, becomes "my
// fileName v2", then "my file name v2", and ends as "My File Name V2".
QString titleFromFileName(const QString& filePath) {
    QString base = VTPath::lastPathComponent(filePath);
    // A dot in first position is not taken for an extension, so ".notes" keeps its name and gives
    // "Notes".
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0) base = base.left(dot);
    base.replace(u'-', u' ').replace(u'_', u' ');
    static const Regex camel(QStringLiteral("([a-z])([A-Z])"));
    // The split between a lowercase and an uppercase letter has to come before toLower, which
    // removes the difference it looks for.
    base = camel.replaceAll(base, QStringLiteral("$1 $2")).toLower();
    QStringList words;
    QString word;
    for (QChar ch : base) {
        // Any other character ends the word, and a run of them adds no empty words. Marks count as
        // part of a word so that a combining accent stays with its letter.
        if (ch.isLetterOrNumber() || ch.isMark()) {
            word += ch;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) words << word;
    for (QString& w : words) w = w.left(1).toUpper() + w.mid(1);
    return words.join(u' ');
}

}  // namespace

// The size test keeps "/" and "//" as plain text; stripping the slashes of "//" would leave an
// empty pattern.
bool VTTessaryTransformer::searchStringLooksLikeRegexWrapper(const QString& search) {
    return search.size() > 2 && search.startsWith(u'/') && search.endsWith(u'/');
}

// "/a+/" gives "a+". A search without the slashes comes back unchanged, so an action with isRegex
// set may leave them out.
QString VTTessaryTransformer::stringByStrippingOuterRegexSlashes(const QString& search) {
    return searchStringLooksLikeRegexWrapper(search) ? search.mid(1, search.size() - 2) : search;
}

// Reads the text once from left to right: \n becomes a newline, \t a tab, and a backslash before
// another character is dropped. Because the second character of a pair is consumed with the first,
// two backslashes followed by n give a backslash and an n, not a newline. A single backslash at
// the very end is kept.
QString VTTessaryTransformer::stringByInterpretingReplacementEscapes(const QString& replacement) {
    if (replacement.isEmpty()) return replacement;
    QString out;
    out.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar ch = replacement[i];
        if (ch != u'\\' || i + 1 >= replacement.size()) {
            out += ch;
            continue;
        }
        const QChar next = replacement[++i];
        if (next == u'n') out += u'\n';
        else if (next == u't') out += u'\t';
        else out += next;
    }
    return out;
}

QString VTTessaryTransformer::searchAndReplace(const QString& text, const VTTessaryAction& action,
                                               const Context& c) {
    QString search, replace;
    bool wrongType = false;
    textParameter(action, QStringLiteral("search"), &search, &wrongType);
    textParameter(action, QStringLiteral("replace"), &replace, &wrongType);
    if (wrongType) {
        VTTessaryLogMessage(QStringLiteral("Search and Replace failed: %1")
                                .arg(QStringLiteral("a parameter is not text")),
                            3);
        return text;
    }
    // Besides having nothing to find, an empty search would keep the loop at the end from
    // finishing: it is found at the position where the search resumes, which then does not
    // advance.
    if (search.isEmpty()) return text;
    // Keys are expanded first and escapes interpreted second, so a backslash sequence inside an
    // expanded value is interpreted as well.
    replace = stringByInterpretingReplacementEscapes(
        stringByReplacingMetadataKeysInString(replace, variableLookupForText(text, c)));
    // An explicit isRegex decides either way; the slashes count only when it is absent. With
    // isRegex false, "/a/" is looked for literally, slashes included.
    const QVariant isRegexValue = action.parameter(QStringLiteral("isRegex"));
    const bool isRegex = isRegexValue.isValid() ? isRegexValue.toBool()
                                                : searchStringLooksLikeRegexWrapper(search);
    const bool all = action.parameter(QStringLiteral("allMatches")).toBool();

    if (isRegex) {
        const QString pattern = stringByStrippingOuterRegexSlashes(search);
        uint32_t options = platform::RegexMultiline | platform::RegexUserPattern;
        if (!hasUppercase(pattern)) options |= platform::RegexCaseInsensitive;
        const Regex re(pattern, options);
        if (!re.isValid()) {
            const QString error = re.errorString().isEmpty() ? QStringLiteral("unknown")
                                                             : re.errorString();
            VTTessaryLogMessage(
                QStringLiteral("Search and Replace: invalid regex '%1': %2").arg(search, error), 3);
            return text;
        }
        // A user's pattern can backtrack for an extremely long time. An empty optional stands for
        // that case, and the render goes on with the text it had.
        const std::optional<QString> out = re.replaceWithinLimit(text, replace, all);
        if (!out) {
            VTTessaryLogMessage(QStringLiteral("Search and Replace: the pattern '%1' took too long "
                                               "and was given up; the text is unchanged")
                                    .arg(search),
                                3);
            return text;
        }
        return *out;
    }

    const Qt::CaseSensitivity cs = hasUppercase(search) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype at = text.indexOf(search, 0, cs);
    if (at < 0) return text;
    if (!all) return text.left(at) + replace + text.mid(at + search.size());
    QString out;
    qsizetype last = 0;
    // Each round copies the stretch before the match and then the replacement. The search goes on
    // in the original text behind the match, so matches do not overlap and inserted text is not
    // searched again: replacing "aa" by "b" in "aaa" gives "ba". Here "$1" in the replacement is
    // ordinary text.
    while (at >= 0) {
        out += QStringView(text).mid(last, at - last);
        out += replace;
        last = at + search.size();
        at = text.indexOf(search, last, cs);
    }
    out += QStringView(text).mid(last);
    return out;
}

QString VTTessaryTransformer::addTitle(const QString& text, const VTTessaryAction& action,
                                       const Context& c) {
    // A missing titleSource means the file name. A value other than the two known ones leaves the
    // text alone.
    const QVariant sourceValue = action.parameter(QStringLiteral("titleSource"));
    const QString source = sourceValue.isValid() ? sourceValue.toString() : QStringLiteral("Filename");
    QString title;
    if (source == QLatin1String("Filename")) {
        const QString filePath = c.value(QStringLiteral("filePath")).toString();
        if (!filePath.isEmpty()) title = titleFromFileName(filePath);
    } else if (source == QLatin1String("Metadata")) {
        struct Source {
            const char* block;
            int group;  // the group holding the block's lines
            const char* line;
        };
        // Tried in this order: YAML between "---" lines, lines starting with "%", and "key: value"
        // lines closed by a blank line. A block without a title line does not end the search; the
        // next form is still tried.
        static const Source sources[] = {
            {R"(^---\n([\s\S]*?)\n---\n)", 1, R"(^title:\s*(.*)$)"},
            {R"(^(%.*\n)+)", 0, R"(^%\s*title:\s*(.*)$)"},
            {R"(^((?:[^:\n]+:.*\n)+)\s*\n)", 1, R"(^title:\s*(.*)$)"},
        };
        for (const Source& s : sources) {
            const Regex block(QString::fromLatin1(s.block));
            const std::optional<RegexMatch> b = block.firstMatch(text);
            if (!b || b->start() != 0) continue;
            // A repeated group keeps only its last repetition, so group 1 of the "%" pattern would
            // hold just the last line. That entry therefore takes the whole match, group 0.
            const QString inner = b->captured(text, s.group);
            // Multiline matching lets ^ and $ fit any line of the block, so the title need not be
            // its first entry.
            const Regex line(QString::fromLatin1(s.line), platform::RegexMultiline);
            if (const std::optional<RegexMatch> m = line.firstMatch(inner)) {
                title = m->captured(inner, 1);
                break;
            }
        }
    } else {
        return text;
    }
    title = title.trimmed();
    if (title.isEmpty()) return text;
    // The block is optional, so a text without one still matches with length 0 and the heading
    // goes to index 0. In "---\ntitle: Notes\n---\nText" the match ends at 21, and "# Notes" lands
    // between the closing fence and "Text".
    static const Regex front(QStringLiteral(R"(^(---\n.*?\n---\n)?)"), platform::RegexDotAll);
    qsizetype at = 0;
    if (const std::optional<RegexMatch> m = front.firstMatch(text); m && m->start() == 0)
        at = m->end();
    QString out = text;
    out.insert(at, QStringLiteral("# %1\n").arg(title));
    return out;
}

QString VTTessaryTransformer::shiftHeaders(const QString& text, const VTTessaryAction& action,
                                           const Context&) {
    const qint64 amount = integerParameter(action, QStringLiteral("amount"), 0);
    if (amount == 0) return text;
    static const Regex run(QStringLiteral("^(#{1,6})"), platform::RegexMultiline);
    return run.replaceAll(text, [&](const RegexMatch& m) {
        // The amount is subtracted, so a positive one promotes: with 1, "###" becomes "##"; with
        // -1 it becomes "####". The clamp keeps results within the six heading levels, so "#"
        // stays "#" when promoted.
        const qint64 level = std::clamp<qint64>(m.length(1) - amount, 1, 6);
        return QString(qsizetype(level), u'#');
    });
}

QString VTTessaryTransformer::normalizeHeaders(const QString& text, const VTTessaryAction&,
                                               const Context&) {
    // "\r\n" must be the first alternative, or it would split as two breaks and add an empty line.
    // The lines are joined with "\n" at the end, so other line endings are converted even when no
    // heading changes.
    static const Regex breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = breaks.split(text);
    if (text.isEmpty()) lines = {QString()};
    static const Regex heading(QStringLiteral(R"(^(#{1,6})\s)"));
    static const Regex anyRun(QStringLiteral("^(#{1,6})(.*)"));
    const auto levelOf = [](const QString& line) -> int {
        const std::optional<RegexMatch> m = heading.firstMatch(line);
        return m ? int(m->length(1)) : 0;
    };
    // Finds the level of the first heading and that of the first deeper one after it. Headings at
    // the same or a higher rank in between are skipped.
    int first = 0, second = 0;
    for (const QString& line : lines) {
        const int level = levelOf(line);
        if (!level) continue;
        if (!first) {
            first = level;
        } else if (level > first) {
            second = level;
            break;
        }
    }
    // Moves every run of the second level directly below the first, before gaps are closed one by
    // one. Levels 1, 3, 4, 3 become 1, 2, 4, 2 here and 1, 2, 3, 2 in the next pass. With the next
    // pass alone they would end as 1, 2, 3, 3, and the two equal headings would differ.
    if (second) {
        for (QString& line : lines) {
            const std::optional<RegexMatch> m = anyRun.firstMatch(line);
            if (m && m->length(1) == second) line = QString(first + 1, u'#') + line.mid(second);
        }
    }
    int previous = 0;
    for (QString& line : lines) {
        const int level = levelOf(line);
        if (!level) continue;
        // The first heading keeps its level, and a later one may be at most one deeper than its
        // predecessor; going back up is not limited. The comparison uses the level already
        // written, not the original one, so corrections carry on down the text.
        const int allowed = previous == 0 ? level : std::min(level, previous + 1);
        if (allowed != level) line = QString(allowed, u'#') + line.mid(level);
        previous = allowed;
    }
    return lines.join(u'\n');
}

QString VTTessaryTransformer::insertTOC(const QString& text, const VTTessaryAction& action,
                                        const Context& c) {
    const QVariant insertAtValue = action.parameter(QStringLiteral("insertAt"));
    const QString insertAt = insertAtValue.isValid() ? insertAtValue.toString() : QStringLiteral("top");
    const qsizetype at = insertionIndexForString(text, insertAt, c);
    qint64 minimum = integerParameter(action, QStringLiteral("minLevels"), 1);
    qint64 maximum = integerParameter(action, QStringLiteral("maxLevels"), 6);
    // Values out of range fall back to the defaults and are not clamped: a minLevels of 9 becomes
    // 1, not 6.
    if (minimum < 1 || minimum > 6) minimum = 1;
    if (maximum < 1 || maximum > 6) maximum = 6;
    QString marker = QStringLiteral("\n<!--TOC");
    // Limits equal to the defaults are left out of the marker: 2 and 4 give "TOC min2 max4", while
    // 1 and 6 give a plain "TOC".
    if (minimum >= 2) marker += QStringLiteral(" min%1").arg(minimum);
    if (maximum <= 5) marker += QStringLiteral(" max%1").arg(maximum);
    marker += QStringLiteral("-->\n\n");
    QString out = text;
    out.insert(at, marker);
    return out;
}

// Turns a place name into an index from 0 to the text's length, which callers may pass straight to
// insert on the same text. An empty name means "top", and an unknown one gives 0.
qsizetype VTTessaryTransformer::insertionIndexForString(const QString& text,
                                                        const QString& insertAt, const Context&) {
    // No list of known keys is consulted: opening lines with some text before a colon count as
    // metadata when a blank line follows them.
    static const Regex looseMMD(QStringLiteral(R"(^((?:[^:\n]+:.*\n)+)\s*\n)"));
    const auto looseEnd = [&]() -> qsizetype {
        const std::optional<RegexMatch> m = looseMMD.firstMatch(text);
        return m && m->start() == 0 ? m->end() : -1;
    };
    if (insertAt.isEmpty() || insertAt == QLatin1String("top")) {
        static const Regex front(QStringLiteral(R"(^(---\n.*?\n---\n))"), platform::RegexDotAll);
        if (text.startsWith(QLatin1String("---")))
            if (const auto m = front.firstMatch(text); m && m->start() == 0) return m->end();
        // The first blank line closes a "%" block, and adding 2 steps past it. Without a blank
        // line the code falls through to the "key: value" test and then to 0.
        if (text.startsWith(u'%'))
            if (const qsizetype at = text.indexOf(QLatin1String("\n\n")); at >= 0) return at + 2;
        const qsizetype end = looseEnd();
        return end >= 0 ? end : 0;
    }
    if (insertAt == QLatin1String("metadata")) {
        static const Regex front(QStringLiteral(R"(^(---\n.*?)\n---\n)"), platform::RegexDotAll);
        // The place has to be inside the block, so the 4 characters of the closing "---\n" are
        // taken back. In "---\na: b\n---\nText" the match ends at 13 and the index is 9, the start
        // of the closing fence.
        if (text.startsWith(QLatin1String("---")))
            if (const auto m = front.firstMatch(text); m && m->start() == 0) return m->end() - 4;
        // Adding 1 lands behind the last "%" line but before the blank line, so the new line still
        // belongs to the block: 4 for "% T\n\nText".
        if (text.startsWith(u'%'))
            if (const qsizetype at = text.indexOf(QLatin1String("\n\n")); at >= 0) return at + 1;
        const qsizetype end = looseEnd();
        // One less than the end stays in front of the newline that closes the block: for "a:
        // b\n\nText" the match ends at 6 and the index is 5.
        return end >= 0 ? end - 1 : 0;
    }
    if (insertAt == QLatin1String("h1")) {
        static const Regex h1(QStringLiteral(R"(^#\s*)"), platform::RegexMultiline);
        return afterLineOfMatch(text, h1);
    }
    if (insertAt == QLatin1String("h2")) {
        static const Regex h2(QStringLiteral(R"(^##\s*)"), platform::RegexMultiline);
        return afterLineOfMatch(text, h2);
    }
    if (insertAt == QLatin1String("end")) return text.size();
    return 0;
}

// Drops the leading folders both paths share, climbs out of the rest of the document's folder with
// ".." and descends to the target. From "/a/b/doc.md" to "/a/img/x.png" gives "../img/x.png".
// Relative inputs are taken from the process's current folder.
QString VTTessaryRelativePathToFile(const QString& path, const QString& documentPath) {
    if (path.isEmpty() || documentPath.isEmpty()) return path;
    // Components are compared as text, so "." and ".." have to be resolved first. Symbolic links
    // are not followed.
    const QString absolutePath = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
    const QString absoluteDocument =
        QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(documentPath));
    const QStringList folder =
        VTPath::deletingLastPathComponent(absoluteDocument).split(u'/', Qt::SkipEmptyParts);
    const QStringList target = absolutePath.split(u'/', Qt::SkipEmptyParts);
    qsizetype common = 0;
    while (common < folder.size() && common < target.size() && folder[common] == target[common])
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < folder.size(); ++i) parts << QStringLiteral("..");
    for (qsizetype i = common; i < target.size(); ++i) parts << target[i];
    const QString result = parts.join(u'/');
    // The result is empty when the path names the document's own folder; the path is then returned
    // as it was given.
    return result.isEmpty() ? path : result;
}

namespace {

// An empty value counts as missing, so each action's own fallback applies.
QString insertAtParameter(const VTTessaryAction& action, const char* fallback) {
    const QVariant v = action.parameter(QStringLiteral("insertAt"));
    return v.isValid() && !v.toString().isEmpty() ? v.toString() : QString::fromLatin1(fallback);
}

QString insertedAt(const QString& text, const QString& material, const QString& insertAt,
                   const QVariantMap& c) {
    // Content for the metadata block is reshaped to suit the block the text has; for other places
    // it goes in as it is. The index is computed on the text before the insertion.
    const QString shaped = insertAt == QLatin1String("metadata")
                               ? VTTessaryTransformer::formatContentForMetadata(material, text)
                               : material;
    QString out = text;
    out.insert(VTTessaryTransformer::insertionIndexForString(text, insertAt, c), shaped);
    return out;
}

}  // namespace

QString VTTessaryTransformer::insertFile(const QString& text, const VTTessaryAction& action,
                                         const Context& c) {
    const QString path = pathParameter(action, "path", "file");
    if (path.isEmpty()) return text;
    const QString insertAt = insertAtParameter(action, "end");
    const QString type = stringParameter(action, QStringLiteral("type"));
    const QString documentPath = c.value(QStringLiteral("filePath")).toString();
    QString material;
    // In this phase the file's contents go into the text. Otherwise only an include line naming
    // the file is written, with the bracket chosen by the type.
    if (c.value(QStringLiteral("phase")).toString() == QLatin1String("Process")) {
        // "~" and paths relative to the document's folder, as the include lines read them.
        QString resolved = VTPath::expandingTildeInPath(path);
        // Without a document path a relative path stays relative, and opening it then uses the
        // process's current folder.
        if (!resolved.startsWith(u'/') && !documentPath.isEmpty())
            resolved = VTPath::appendingPathComponent(
                VTPath::deletingLastPathComponent(documentPath), resolved);
        const std::optional<QString> contents = readUTF8File(resolved, nullptr);
        // A failed read leaves a visible comment in the output, with the path as the action gave
        // it. The other branch instead logs the missing file and leaves the text untouched.
        if (!contents) {
            material = QStringLiteral("<!-- Could not read file: %1 -->\n").arg(path);
        } else if (type == QLatin1String("Source Code")) {
            // Both values are passed in a single arg call, so a "%1" or "%2" inside the file's
            // contents is not taken for a placeholder.
            material = QStringLiteral("```%1\n%2\n```")
                           .arg(VTPath::pathExtension(resolved).toLower(), *contents);
        } else {
            material = *contents;
        }
    } else {
        if (VTTessaryFilePathIsMissing(path)) {
            DDLogWarn(
                QStringLiteral("[Tessary] Skipped Insert File (Preprocess), file not found: %1")
                    .arg(path));
            return text;
        }
        const QString relative = VTTessaryRelativePathToFile(path, documentPath);
        if (type == QLatin1String("Source Code"))
            material = QStringLiteral("\n<<(%1)\n").arg(relative);
        else if (type == QLatin1String("Raw"))
            material = QStringLiteral("\n<<{%1}\n").arg(relative);
        else
            material = QStringLiteral("\n<<[%1]\n").arg(relative);
    }
    return insertedAt(text, material, insertAt, c);
}

QString VTTessaryTransformer::insertText(const QString& text, const VTTessaryAction& action,
                                         const Context& c) {
    const QVariant value = action.parameter(QStringLiteral("insertText"));
    if (!value.isValid()) return text;
    // Keys are expanded in the inserted text alone, with values looked up for the document as it
    // stands before the insertion.
    const QString expanded =
        stringByReplacingMetadataKeysInString(value.toString(), variableLookupForText(text, c));
    return insertedAt(text, QStringLiteral("\n%1\n").arg(expanded), insertAtParameter(action, "end"),
                      c);
}

QString VTTessaryTransformer::insertCSSFile(const QString& text, const VTTessaryAction& action,
                                            const Context& c) {
    const QString path = pathParameter(action, "file", "path");
    if (path.isEmpty()) return text;
    QString error;
    // Only a leading tilde is expanded here; unlike insertFile, the path is not joined to the
    // document's folder.
    const std::optional<QString> css = readUTF8File(VTPath::expandingTildeInPath(path), &error);
    QString material;
    if (css) {
        material = QStringLiteral("<style>\n%1</style>\n").arg(*css);
    } else {
        DDLogWarn(QStringLiteral("Insert CSS File could not read %1: %2")
                      .arg(path, error.isEmpty() ? QStringLiteral("unknown error") : error));
        material = QStringLiteral("<!-- Could not read CSS file: %1 (%2) -->\n")
                       .arg(path, error.isEmpty() ? QStringLiteral("not readable") : error);
    }
    // The place is fixed: insertAt is not read, and the comment left by a failed read goes to the
    // same spot as the styles would.
    return insertedAt(text, material, QStringLiteral("top"), c);
}

QString VTTessaryTransformer::insertCSS(const QString& text, const VTTessaryAction& action,
                                        const Context& c) {
    const QVariant css = action.parameter(QStringLiteral("insertCSS"));
    if (!css.isValid()) return text;
    return insertedAt(text, QStringLiteral("<style>%1</style>\n").arg(css.toString()),
                      insertAtParameter(action, "top"), c);
}

QString VTTessaryTransformer::insertJavaScriptFile(const QString& text,
                                                   const VTTessaryAction& action,
                                                   const Context& c) {
    const QString path = pathParameter(action, "file", "path");
    if (path.isEmpty()) return text;
    // Writes a reference at the end of the text without opening the file, so a missing file is not
    // noticed here. The path is made relative to the document's folder.
    return text + QStringLiteral("<script src=\"%1\"></script>\n")
                      .arg(VTTessaryRelativePathToFile(
                          path, c.value(QStringLiteral("filePath")).toString()));
}

QString VTTessaryTransformer::insertJSURL(const QString& text, const VTTessaryAction& action,
                                          const Context&) {
    // Only a string is accepted; another type counts as empty and leaves the text unchanged.
    const QString url = stringParameter(action, QStringLiteral("url"));
    if (url.isEmpty()) return text;
    return text + QStringLiteral("<script src=\"%1\" type=\"text/javascript\"></script>\n").arg(url);
}

QString VTTessaryTransformer::insertJavaScript(const QString& text, const VTTessaryAction& action,
                                               const Context& c) {
    const QVariant js = action.parameter(QStringLiteral("insertJS"));
    if (!js.isValid()) return text;
    // Goes to the end by default, while insertCSS defaults to the top.
    return insertedAt(text, QStringLiteral("<script>%1</script>\n").arg(js.toString()),
                      insertAtParameter(action, "end"), c);
}

QString VTTessaryTransformer::selfLinkURLs(const QString& text, const VTTessaryAction&,
                                           const Context&) {
    // The lookbehind leaves out addresses that follow "(", "]: ", a quote or ">", where they are
    // already a link target, a reference definition, an attribute value or an element's text. The
    // \b after it keeps a match from starting at the second letter of a scheme rejected at its
    // first. The inner groups do not capture, so $1 is the whole address.
    static const Regex address(
        QStringLiteral(R"((?<!\(|\]: |"|'|>)\b((?:[\w-]+?://)[-a-zA-Z0-9@:%._+~#=]{2,256}\b(?:[-a-zA-Z0-9@:%_+.~#?&/=]*)))"),
        platform::RegexCaseInsensitive);
    return address.replaceAll(text, QStringLiteral("<$1>"));
}
