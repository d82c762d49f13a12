/*
 * Tidies Markdown whose lines have been spread apart by extra blank lines. The normalizing entry
 * point closes up tables first and then fenced code, each pass taking and returning the whole
 * text. Joining prose paragraphs and expanding tabs are separate passes that it does not run; a
 * stored preference answers whether paragraphs should be joined. The text passes keep no state
 * beyond their compiled patterns, and they turn a null string into an empty one that is not null.
 */
#include "app/web_import/VTMarkdownTableSpacing.h"

#include <QList>
#include <array>

#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;

namespace {

// Matches two or more successive lines containing a pipe, whatever number of newlines follows
// each, with an optional bracketed line before and after. Every row must end in a newline, so a
// last row at the very end of the text stays outside the run. A lone line with a pipe is not a
// table.
const Regex& tableRunPattern() {
    static const Regex re(
        QStringLiteral("(?<!\\!)(\\[.*?\\]\\n+)?(^[^\\n]*\\|[^\\n]*\\n+){2,}(?<!\\!)(\\[.*?\\]\\n+)?"),
        platform::RegexMultiline);
    return re;
}

// The text after the marker may hold no backtick, so "```code```" on one line does not open a
// fence.
const Regex& fenceOpenPattern() {
    static const Regex re(QStringLiteral("^([`~]{3,})([^\\n`]*)\\s*$"), platform::RegexMultiline);
    return re;
}

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// No-break spaces are stripped as well, so a line holding nothing else counts as blank in the
// structure test.
QString trimmedSpacesTabsAndNoBreak(const QString& line) {
    auto skip = [](QChar c) { return isSpaceOrTab(c) || c == QChar(0x00A0); };
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && skip(line.at(start))) ++start;
    while (end > start && skip(line.at(end - 1))) --end;
    return line.mid(start, end - start);
}

// The length of a closing fence line of `fence` (all `fence` characters, trailing spaces and
// tabs ignored), or 0 when the line is not made only of that character.
qsizetype closingRunLength(const QString& line, QChar fence) {
    qsizetype end = line.size();
    while (end > 0 && isSpaceOrTab(line.at(end - 1))) --end;
    if (end == 0) return 0;
    for (qsizetype i = 0; i < end; ++i)
        if (line.at(i) != fence) return 0;
    return end;
}

// The first line of a segment (blank lines before it skipped), keeping its indentation.
QString firstLineKeepingIndent(const QString& segment) {
    qsizetype first = 0;
    while (first < segment.size() && segment.at(first).isSpace()) ++first;
    if (first == segment.size()) return QString();
    // When no newline precedes the text, lastIndexOf gives -1 and the line starts at 0. For "\n
    // code\nx" the result is "    code".
    const qsizetype lineStart = segment.lastIndexOf(QLatin1Char('\n'), first) + 1;
    qsizetype lineEnd = segment.indexOf(QLatin1Char('\n'), first);
    if (lineEnd < 0) lineEnd = segment.size();
    return segment.mid(lineStart, lineEnd - lineStart);
}

QString firstLine(const QString& text) {
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    return nl < 0 ? text : text.left(nl);
}

// Text ending in a newline would give an empty last line; the caller here passes trimmed text.
QString lastLine(const QString& text) {
    return text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
}

}  // namespace

QString VTMarkdownTableSpacing::normalizeDoubleSpacedMarkdownBlocks(const QString& markdown) {
    if (markdown.isEmpty()) return markdown.isNull() ? QString(QLatin1String("")) : markdown;
    return collapseDoubleSpacedFencedCodeInMarkdown(collapseDoubleSpacedTablesInMarkdown(markdown));
}

QString VTMarkdownTableSpacing::collapseDoubleSpacedTablesInMarkdown(const QString& markdown) {
    if (markdown.isEmpty()) return markdown.isNull() ? QString(QLatin1String("")) : markdown;
    if (!markdown.contains(QLatin1Char('|'))) return markdown;
    // The added newlines set the table off from its neighbours. "| a |\n\n|---|\n\n| 1 |\n\n"
    // becomes "\n| a |\n|---|\n| 1 |\n\n". A table that was tight already gets both newlines too.
    return tableRunPattern().replaceAll(markdown, [&](const platform::RegexMatch& m) {
        QString block = m.captured(markdown);
        QString collapsed;
        collapsed.reserve(block.size() + 2);
        collapsed += QLatin1Char('\n');
        for (qsizetype i = 0; i < block.size(); ++i) {
            const QChar c = block.at(i);
            // Compares with the source block, not the output, so a run of any length shrinks to
            // its first newline.
            if (c == QLatin1Char('\n') && i > 0 && block.at(i - 1) == QLatin1Char('\n')) continue;
            collapsed += c;
        }
        collapsed += QLatin1Char('\n');
        return collapsed;
    });
}

// True only when no two filled lines touch and there are at least two of them: "a", "", "b"
// passes, "a", "b", "", "c" does not. A single filled line proves no spacing. A line of spaces
// counts as filled.
bool VTMarkdownTableSpacing::fenceBodyIsUniformlyDoubleSpaced(const QStringList& lines) {
    int nonEmpty = 0;
    bool previousNonEmpty = false;
    for (const QString& line : lines) {
        const bool filled = !line.isEmpty();
        if (filled && previousNonEmpty) return false;
        if (filled) ++nonEmpty;
        previousNonEmpty = filled;
    }
    return nonEmpty >= 2;
}

// One empty line between filled lines is taken as spacing and dropped; two or more stand for a
// real blank line and leave one. Thus "a", "", "b", "", "", "", "c" becomes "a", "b", "", "c".
// Empty lines at either end are dropped.
QString VTMarkdownTableSpacing::collapsedFenceBodyFromLines(const QStringList& lines) {
    qsizetype first = 0;
    qsizetype last = lines.size() - 1;
    while (first <= last && lines.at(first).isEmpty()) ++first;
    while (last >= first && lines.at(last).isEmpty()) --last;
    QStringList out;
    int emptyRun = 0;
    for (qsizetype i = first; i <= last; ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty()) {
            ++emptyRun;
            continue;
        }
        if (emptyRun >= 2) out << QString();
        emptyRun = 0;
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

// Walks the lines once, copying everything outside closed fences unchanged. Fence lines themselves
// are kept as they are, and a body changes only when it is double spaced throughout.
QString VTMarkdownTableSpacing::collapseDoubleSpacedFencedCodeInMarkdown(const QString& markdown) {
    if (markdown.isEmpty()) return markdown.isNull() ? QString(QLatin1String("")) : markdown;
    if (!markdown.contains(QLatin1String("```")) && !markdown.contains(QLatin1String("~~~")))
        return markdown;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size());
    // A fence of a character and length that found no closing line: longer fences of the same
    // character cannot find one either, so their search is skipped (keeps the walk linear).
    std::array<qsizetype, 2> failedLength = {-1, -1};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const QChar c0 = line.isEmpty() ? QChar() : line.at(0);
        const auto open = (c0 == QLatin1Char('`') || c0 == QLatin1Char('~'))
                              ? fenceOpenPattern().firstMatch(line)
                              : std::nullopt;
        if (!open || open->start() != 0) {
            out << line;
            continue;
        }
        const QChar fence = c0;
        const qsizetype length = open->length(1);
        const int slot = fence == QLatin1Char('`') ? 0 : 1;
        qsizetype close = -1;
        // Shorter fences are still searched for: after an unclosed run of four backticks, a run of
        // three may yet find its closing line. A failure stays valid further down, because later
        // searches see only a part of the same lines.
        if (failedLength[slot] < 0 || length < failedLength[slot]) {
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                // A closing line holds nothing but the fence character and is at least as long as
                // the opening, so "```python" inside a body does not end it.
                if (closingRunLength(lines.at(j), fence) >= length) {
                    close = j;
                    break;
                }
            }
            if (close < 0) failedLength[slot] = length;
        }
        out << line;
        // Without a closing line only the opening line has been written, and the walk goes on
        // through the following lines as ordinary text.
        if (close < 0) continue;
        const QStringList body = lines.mid(i + 1, close - i - 1);
        if (fenceBodyIsUniformlyDoubleSpaced(body)) {
            const QString collapsed = collapsedFenceBodyFromLines(body);
            // Splitting an empty string would give one empty line, hence the test.
            if (!collapsed.isEmpty()) out << collapsed.split(QLatin1Char('\n'));
        } else {
            out << body;
        }
        out << lines.at(close);
        // Continues after the closing line, which would otherwise be read as the opening of a new
        // fence.
        i = close;
    }
    return out.join(QLatin1Char('\n'));
}

// Needs "!", "/", "?" or an ASCII letter after the bracket, so "<3" and "< b" stay prose. An
// address in angle brackets counts as HTML.
bool VTMarkdownTableSpacing::lineLooksLikeHTMLBlock(const QString& line) {
    if (line.size() < 2 || line.at(0) != QLatin1Char('<')) return false;
    const QChar c = line.at(1);
    return c == QLatin1Char('!') || c == QLatin1Char('/') || c == QLatin1Char('?') ||
           (c.unicode() < 128 && c.isLetter());
}

// Tells whether a line carries block syntax that would be damaged if it were joined to a
// paragraph. Indentation is tested on the raw line, before trimming removes it; the other tests
// use the trimmed text.
bool VTMarkdownTableSpacing::lineLooksStructural(const QString& line) {
    if (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t'))) {
        if (!trimmedSpacesTabsAndNoBreak(line).isEmpty()) return true;
    }
    const QString t = trimmedSpacesTabsAndNoBreak(line);
    if (t.isEmpty()) return false;
    if (lineLooksLikeHTMLBlock(t)) return true;
    // The list markers include their space, so "-5 degrees" and "*word*" remain prose, whereas "#"
    // matches even without one.
    static const char* const kPrefixes[] = {"#", ">", "```", "~~~", "|", "- ", "* ", "+ "};
    for (const char* prefix : kPrefixes)
        if (t.startsWith(QLatin1String(prefix))) return true;
    // White space is required after the mark, which keeps "3.5 kg" from passing for a list item.
    static const Regex ordered(QStringLiteral("^\\d+[.)]\\s+"));
    static const Regex rule(QStringLiteral("^(-{3,}|\\*{3,}|_{3,})\\s*$"));
    static const Regex underline(QStringLiteral("^(=+|-+)\\s*$"));
    return ordered.hasMatch(t) || rule.hasMatch(t) || underline.hasMatch(t);
}

// Turns paragraph breaks between plain prose into single line breaks and leaves other gaps at
// their exact length. "a\n\nb\n\n# c" becomes "a\nb\n\n# c", as the heading keeps its distance.
QString VTMarkdownTableSpacing::joinAdjacentProseParagraphsAsLineBreaks(const QString& markdown) {
    if (markdown.isEmpty()) return markdown.isNull() ? QString(QLatin1String("")) : markdown;
    struct Separator {
        qsizetype start;
        qsizetype length;
    };
    QList<Separator> separators;
    for (qsizetype i = 0; i < markdown.size();) {
        if (markdown.at(i) != QLatin1Char('\n')) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < markdown.size() && markdown.at(j) == QLatin1Char('\n')) ++j;
        // A single newline stays inside its segment. Only unbroken newlines count, so a line
        // holding spaces ends the run.
        if (j - i >= 2) separators.append({i, j - i});
        i = j;
    }
    if (separators.isEmpty()) return markdown;
    QList<QString> segments;
    qsizetype from = 0;
    for (const Separator& s : separators) {
        segments << markdown.mid(from, s.start - from);
        from = s.start + s.length;
    }
    // The rest after the last separator, even if empty, makes one segment more than there are
    // separators; the loop below relies on this when it reads k + 1.
    segments << markdown.mid(from);

    QString out;
    out.reserve(markdown.size());
    out += segments.at(0);
    for (qsizetype k = 0; k < separators.size(); ++k) {
        // Up to three newlines, that is two blank lines, may be joined; four or more are kept as a
        // deliberate gap. The earlier paragraph is tested at its first and last line, so a list
        // item that wraps onto a plain line is not joined to what follows.
        const QString& before = segments.at(k);
        const QString& after = segments.at(k + 1);
        const QString beforeTrimmed = before.trimmed();
        const QString afterTrimmed = after.trimmed();
        // The following paragraph's first line is tested with its indentation, so an indented
        // code block after prose stays a code block.
        const bool join = separators.at(k).length <= 3 && !beforeTrimmed.isEmpty() &&
                          !afterTrimmed.isEmpty() &&
                          !lineLooksStructural(firstLine(beforeTrimmed)) &&
                          !lineLooksStructural(lastLine(beforeTrimmed)) &&
                          !lineLooksStructural(firstLineKeepingIndent(after));
        if (join)
            out += QLatin1Char('\n');
        else
            out += QString(separators.at(k).length, QLatin1Char('\n'));
        out += after;
    }
    return out;
}

// Each leading tab becomes four spaces, but only directly before "-", "*" or "+": "\t\t- x" gets
// eight spaces. Tabs before numbers or other text stay.
QString VTMarkdownTableSpacing::expandLeadingTabsBeforeListMarkers(const QString& text) {
    if (text.isEmpty()) return text.isNull() ? QString(QLatin1String("")) : text;
    if (!text.contains(QLatin1Char('\t'))) return text;
    static const Regex re(QStringLiteral("^(\\t+)([-*+])"), platform::RegexMultiline);
    return re.replaceAll(text, [&](const platform::RegexMatch& m) {
        return QString(m.length(1) * 4, QLatin1Char(' ')) + m.captured(text, 2);
    });
}

int VTMarkdownTableSpacing::effectiveScrivenerLineBreakPreference() {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const qint64 lineBreaks = defaults.integerForKey(QStringLiteral("scrivenerLineBreaks"));
    // A stored 0 or 1 decides at once; any other number hands the choice to the second key.
    if (lineBreaks == 0 || lineBreaks == 1) return int(lineBreaks);
    const QVariant assume = defaults.objectForKey(QStringLiteral("scrivenerAssumeMarkdown"));
    // Absence has to be told apart from a stored false: absent gives 0, false gives 1.
    if (!assume.isValid() || assume.isNull()) return 0;
    return defaults.boolForKey(QStringLiteral("scrivenerAssumeMarkdown")) ? 0 : 1;
}

// Preference 0 means joining, so this also holds when the second key is consulted and is absent or
// true.
bool VTMarkdownTableSpacing::scrivenerShouldJoinProseParagraphsAsLineBreaks() {
    return effectiveScrivenerLineBreakPreference() == 0;
}
