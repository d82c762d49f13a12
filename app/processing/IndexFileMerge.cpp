/*
 * Turns the text of an index into one merged text. The index is split into lines, each line that
 * names a file becomes an entry with its level and path, and the merge then reads those files in
 * index order. A file that cannot be used is left out and the merge goes on with the next. No
 * state is kept between calls, so the result depends on the files as they are on disk at that
 * moment.
 */
#include "app/processing/IndexFileMerge.h"

#include <QFile>
#include <QFileInfo>

#include "app/document/VTFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/Callouts.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

namespace {

// Covers line feed to carriage return, next line, and the line and paragraph separators. "\r\n"
// counts as two breaks; the empty line this yields is skipped by entriesFromString.
bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitAtNewlines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isNewline(text.at(i))) continue;
        lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    // The last line needs no break after it, so even an empty text gives one (empty) line.
    lines.append(text.mid(start));
    return lines;
}

// Tabs and groups of four spaces may be mixed: a tab and four spaces give 2. Three spaces give 0,
// and leftover spaces after a full group add nothing.
int indentationLevel(const QString& line) {
    int level = 0;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line.at(i) == QLatin1Char('\t')) {
            ++i;
        } else if (QStringView(line).mid(i, 4) == QLatin1String("    ")) {
            i += 4;
        } else {
            break;
        }
        ++level;
    }
    return level;
}

}  // namespace

QList<MMDMerge::Entry> MMDMerge::entriesFromString(const QString& index,
                                                   const QString& baseDirectory) {
    QList<Entry> entries;
    for (const QString& raw : splitAtNewlines(index)) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || name.startsWith(QLatin1Char('#')) ||
            name.startsWith(QLatin1String("%%")))
            continue;
        // "frontmatter:" and the like are section keys; "a:b:" is a file name.
        if (name.endsWith(QLatin1Char(':')) && name.indexOf(QLatin1Char(':')) == name.size() - 1)
            continue;
        Entry entry;
        entry.name = name;
        // Taken from the raw line, since trimming has removed the indentation from the name.
        entry.level = indentationLevel(raw);
        entry.path = VTPath::standardizingPath(VTPath::appendingPathComponent(baseDirectory, name));
        entries.append(entry);
    }
    return entries;
}

QString MMDMerge::mergeFromString(const QString& index, const QString& baseDirectory) const {
    // Multiline, so "^" matches at the start of each line and not just at the start of the file.
    static const platform::Regex headingStart(QStringLiteral("^#"), platform::RegexMultiline);
    QString merged;
    for (const Entry& entry : entriesFromString(index, baseDirectory)) {
        const QFileInfo info(entry.path);
        if (!info.isFile()) continue;
        // An index names files beside it; one that reaches elsewhere needs the user's grant.
        if (!VTFileAccess::documentMayRead(entry.path, baseDirectory)) {
            DDLogWarn(QStringLiteral("Index entry %1 is outside the index's folder; not merged")
                          .arg(entry.path));
            continue;
        }
        if (info.size() > kMaxMergedFileSize) {
            DDLogWarn(QStringLiteral("Index entry %1 is too large to merge (%2 bytes)")
                          .arg(entry.path)
                          .arg(info.size()));
            continue;
        }
        QFile file(entry.path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const auto text =
            VTPath::decodeUtf8Strict(platform::readAtMost(file, kMaxMergedFileSize + 1));
        // A file that is not valid UTF-8 is left out whole.
        if (!text) continue;
        QString body = *text;
        // Each pass adds one "#" to the lines that start with one: at level 2, "# A" becomes "##
        // A" and then "### A".
        for (int i = 0; i < entry.level; ++i)
            body = headingStart.replaceAll(body, QStringLiteral("##"));
        // Escaped so that a name holding "-->" cannot end the comment.
        const QString name = MultiMarkdown::escapeHTML(entry.name);
        merged += QStringLiteral("\n\n<!-- include [%1]{%1} -->\n\n").arg(name);
        merged += body;
        merged += QStringLiteral("\n\n<!-- end include [%1] -->\n\n").arg(name);
    }
    return merged;
}
