/*
 * Cuts text into lines and recognises what a single line is: a code fence, a quote, a list item or
 * blank. Walks over the text go from one line range to the next, and a range includes its
 * terminator, so its end is where the next line starts. The classifiers look at one line at a
 * time, without context; only the fence tracker carries state between lines, and it must therefore
 * be fed from the first line on. All positions count UTF-16 units.
 */
#include "MarkdownEditing/LineHelpers.h"

#include <algorithm>
#include <limits>

#include "MarkdownEditing/TextScanning.h"
#include "platform/core/Regex.h"
#include "platform/core/TextBreaks.h"

#include <unicode/uchar.h>

namespace MarkdownEditing::LineHelpers {

namespace {

using TextScanning::standsAlone;

// Tests one unit only; callers have to treat "\r\n" as a single break themselves.
bool isTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

bool isSpaceOrTab(const QString& s, qsizetype i) {
    const char16_t c = s[i].unicode();
    return (c == u' ' || c == u'\t') && standsAlone(s, i);
}

const platform::Regex& taskPattern() {
    // Matched against a line without its indentation. "- [x] buy" gives "-", "x" and "buy"; the
    // space after the box is optional, so "- [ ]" is a task with empty content.
    static const platform::Regex re(QStringLiteral("^([-*+])\\s+\\[([ xX])\\]\\s?(.*)$"));
    return re;
}

const platform::Regex& bulletPattern() {
    // Exactly one white space character is taken after the bullet, so a second one becomes part of
    // the content, and "-a" is no item.
    static const platform::Regex re(QStringLiteral("^([-*+])\\s(.*)$"));
    return re;
}

const platform::Regex& orderedPattern() {
    // Looser than the rule for ordered items; listMatch checks what follows the delimiter.
    static const platform::Regex re(QStringLiteral("^(\\d+)([.)])\\s?(.*)$"));
    return re;
}

// The code point at i and its length; a lone surrogate stands for itself.
char32_t codePoint(const QString& s, qsizetype i, int* units) {
    return TextScanning::codePointAt(s, i, units);
}

// "\s" and "\w" of the regular-expression engine: the White_Space property, and letters
// (Alphabetic), marks, decimal digits, connector punctuation and the two joiners.
bool isPatternSpace(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

bool isPatternWord(char32_t c) {
    if (c == 0x200C || c == 0x200D) return true;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return true;
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// Digits of "0"-"9" read as a signed 64-bit number; none for other digits or an overflow.
std::optional<qint64> asciiNumber(const QString& digits) {
    // Checked first because toLongLong alone would also accept a sign or surrounding white space.
    for (QChar c : digits)
        if (c.unicode() < u'0' || c.unicode() > u'9') return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

TextRange lineRange(const QString& text, qsizetype location) {
    const qsizetype length = text.size();
    // Any location is allowed. At the end of "a\n" the result is the empty range at 2, the line
    // after the break.
    const qsizetype loc = std::clamp<qsizetype>(location, 0, length);
    qsizetype start = loc;
    // On the "\n" of a "\r\n" pair the "\r" belongs to the same line.
    if (start > 0 && start < length && text[start] == u'\n' && text[start - 1] == u'\r') --start;
    while (start > 0 && !isTerminator(text[start - 1].unicode())) --start;
    qsizetype end = loc;
    while (end < length && !isTerminator(text[end].unicode())) ++end;
    if (end < length) {
        // The terminator belongs to the line: for "a\r\nb" the first range is 0 to 3.
        end += (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n') ? 2 : 1;
    }
    return TextRange(start, end - start);
}

LineInfo lineInfo(const QString& text, qsizetype location) {
    LineInfo info;
    info.range = lineRange(text, location);
    QString content = text.mid(info.range.location, info.range.length);
    // Only "\n", "\r\n" and "\r" are cut off here. The other three terminators stay at the end of
    // the content, and hasTrailingNewline keeps its default for them.
    if (content.endsWith(u'\n')) {
        content.chop(content.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
        if (content.endsWith(u'\r')) content.chop(1);
        info.hasTrailingNewline = true;
    } else if (content.endsWith(u'\r')) {
        content.chop(1);
        info.hasTrailingNewline = true;
    }
    // Has to precede the move below, which empties content.
    info.indent = leadingWhitespace(content);
    info.content = std::move(content);
    return info;
}

QString leadingWhitespace(const QString& string) {
    qsizetype i = 0;
    while (i < string.size() && isSpaceOrTab(string, i)) ++i;
    return string.left(i);
}

QString contentAfterIndent(const QString& string) {
    return string.mid(leadingWhitespace(string).size());
}

// An empty string is blank. Other white space, such as a no-break space, counts as content.
bool isBlank(const QString& string) {
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t c = string[i].unicode();
        if ((c != u' ' && c != u'\t' && c != u'\r') || !standsAlone(string, i)) return false;
    }
    return true;
}

// A tab adds the full tabWidth wherever it stands, not the distance to the next tab stop: two
// spaces and a tab at width 4 make 6.
qsizetype indentWidth(const QString& indentation, int tabWidth) {
    bool simple = true;
    for (QChar c : indentation) {
        // Combining marks begin at U+0300. Below that each unit is a character, "\r\n" apart, and
        // can be counted directly; otherwise the text is segmented, so that a letter with its
        // combining mark counts once.
        if (c.unicode() >= 0x300) {
            simple = false;
            break;
        }
    }
    qsizetype width = 0;
    if (simple) {
        for (qsizetype i = 0; i < indentation.size(); ++i) {
            const char16_t c = indentation[i].unicode();
            if (c == u'\n' && i > 0 && indentation[i - 1] == u'\r') continue;  // one character
            width += c == u'\t' ? tabWidth : 1;
        }
        return width;
    }
    platform::TextBreaks::enumerate(
        indentation, platform::TextBreaks::Unit::Character,
        [&](const platform::TextBreaks::Segment& s) {
            width += (s.length == 1 && indentation[s.start] == u'\t') ? tabWidth : 1;
            return true;
        });
    return width;
}

std::optional<CodeFence> codeFence(const QString& line) {
    const QString rest = contentAfterIndent(line);
    // A fence line starts with a backtick or a tilde; most lines are refused here.
    if (rest.isEmpty() || (rest[0] != u'`' && rest[0] != u'~')) return std::nullopt;
    // "^(`{3,}|~{3,})\s*(\w*)\s*$", matched by hand: white space and word characters are
    // disjoint, so the greedy runs are the only split, and every line terminator "$" could
    // stand before is white space already taken. The engine costs more per line than the
    // whole-text walks can afford, and backtracks quadratically on a long run of spaces.
    const char16_t marker = rest[0].unicode();
    qsizetype i = 0;
    while (i < rest.size() && rest[i] == marker) ++i;
    if (i < 3) return std::nullopt;
    const qsizetype fenceEnd = i;
    // Set by each codePoint call, so the loops step over a surrogate pair as a whole.
    int units = 1;
    while (i < rest.size() && isPatternSpace(codePoint(rest, i, &units))) i += units;
    const qsizetype infoStart = i;
    while (i < rest.size() && isPatternWord(codePoint(rest, i, &units))) i += units;
    const qsizetype infoEnd = i;
    while (i < rest.size() && isPatternSpace(codePoint(rest, i, &units))) i += units;
    // Anything left over refuses the line: "```cpp" is a fence with info "cpp", but "```x```" and
    // "``` a b" are not.
    if (i != rest.size()) return std::nullopt;
    return CodeFence{rest.left(fenceEnd), rest.mid(infoStart, infoEnd - infoStart)};
}

// Tells whether the line is content of a fenced block; the opening and closing fence lines
// themselves give false. Each call may switch the state, so every line is to be fed once and in
// order.
bool FenceTracker::feed(const QString& content) {
    const auto fence = codeFence(content);
    if (!fence) return m_inside;
    const char16_t first = fence->fence[0].unicode();
    if (!m_inside) {
        m_inside = true;
        m_fenceCharacter = first;
        return false;
    }
    // Only the fence character is compared, not the length of the run or the info word.
    if (first == m_fenceCharacter) {
        m_inside = false;
        m_fenceCharacter = 0;
        return false;
    }
    // A fence of the other character is content of the open block.
    return true;
}

// Whether a line is inside depends on all the fences above it, so each call scans from the start
// of the text and costs more the further down the location is.
bool isInsideFencedCode(const QString& text, qsizetype location) {
    const qsizetype length = text.size();
    if (length == 0) return false;
    const qsizetype loc = std::clamp<qsizetype>(location, 0, length);
    FenceTracker tracker;
    qsizetype position = 0;
    for (;;) {
        const LineInfo line = lineInfo(text, position);
        const qsizetype start = line.range.location;
        const qsizetype end = line.range.end();
        // The end of a text that ends with a line break belongs to its last line.
        const bool holds = (loc >= start && loc < end) || (loc == length && end == length);
        // Fed before the answer is given, because the line at the location may itself be a fence,
        // which counts as outside.
        const bool inside = tracker.feed(line.content);
        if (holds) return inside;
        if (loc < end || end <= position) return false;
        position = end;
    }
}

std::optional<BlockquotePrefix> blockquotePrefix(const QString& line) {
    const QString indent = leadingWhitespace(line);
    const QString rest = line.mid(indent.size());
    if (!TextScanning::isCharacter(rest, 0, u'>')) return std::nullopt;
    qsizetype run = 0;
    // The run takes nested markers and all the space around them: "> > a" splits into the prefix
    // "> > " and the rest "a".
    while (run < rest.size()) {
        const char16_t c = rest[run].unicode();
        if ((c != u'>' && c != u' ' && c != u'\t') || !standsAlone(rest, run)) break;
        ++run;
    }
    return BlockquotePrefix{indent + rest.left(run), rest.mid(run)};
}

std::optional<ListMatch> listMatch(const QString& line) {
    const QString rest = contentAfterIndent(line);
    if (rest.isEmpty()) return std::nullopt;
    const char16_t first = rest[0].unicode();
    if (first == u'-' || first == u'*' || first == u'+') {
        // Every task line is a bullet line too, so the task form is tried first.
        if (const auto m = taskPattern().firstMatch(rest);
            m && m->hasGroup(1) && m->hasGroup(2) && m->hasGroup(3)) {
            // The marker is all that precedes the content, indentation excluded: "- [x] " with
            // size 6 for "- [x] buy".
            const QString marker = rest.left(m->start(3));
            return ListMatch{ListKind::task(m->captured(rest, 2).toLower() == u"x",
                                            m->captured(rest, 1)),
                             marker, m->captured(rest, 3), marker.size()};
        }
        if (const auto m = bulletPattern().firstMatch(rest);
            m && m->hasGroup(1) && m->hasGroup(2)) {
            const QString marker = rest.left(m->start(2));
            return ListMatch{ListKind::unordered(m->captured(rest, 1)), marker,
                             m->captured(rest, 2), marker.size()};
        }
        // The ordered form starts with a digit, so a line that starts with a bullet character is
        // done here.
        return std::nullopt;
    }
    const auto m = orderedPattern().firstMatch(rest);
    if (!m || !m->hasGroup(1) || !m->hasGroup(2) || !m->hasGroup(3)) return std::nullopt;
    // The delimiter is followed by the end of the line or by exactly one space; a tab, a
    // no-break space or text right after it ("1.5 kg", "2.x") is no list item.
    const qsizetype delimiterEnd = m->end(2);
    const qsizetype contentStart = m->start(3);
    // "1." has its content start at 2, right at the delimiter's end, and empty, so it passes. "1.
    // a" passes with content at 3 after one space. "1.5 kg" also starts at 2 but is not empty, so
    // it fails.
    const bool atEnd = contentStart == delimiterEnd && m->length(3) == 0;
    const bool oneSpace = contentStart == delimiterEnd + 1 && rest[delimiterEnd] == u' ';
    if (!atEnd && !oneSpace) return std::nullopt;
    const QString marker = rest.left(contentStart);
    // A number that overflows or uses digits other than "0" to "9" is taken as 1; the marker keeps
    // the text as typed.
    return ListMatch{ListKind::ordered(asciiNumber(m->captured(rest, 1)).value_or(1),
                                       m->captured(rest, 2)),
                     marker, m->captured(rest, 3), marker.size()};
}

QString detectIndentUnit(const QString& text, qsizetype location) {
    const qsizetype length = text.size();
    // Only a window of at most 1000 units is examined, starting 500 before the location, which
    // bounds the cost in a long text.
    const qsizetype start = std::clamp<qsizetype>(location - 500, 0, length);
    const qsizetype end = std::min(start + 1000, length);
    int tabs = 0;
    int twoSpaces = 0;
    int fourSpaces = 0;
    qsizetype lineStart = start;
    while (lineStart <= end) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < end && !isTerminator(text[lineEnd].unicode())) ++lineEnd;
        const QString line = text.mid(lineStart, lineEnd - lineStart);
        const QString indent = leadingWhitespace(line);
        // Only indented list items vote. Any tab in the indentation votes for tabs; widths 2, 6
        // and 10 vote for two spaces, 4 and 8 for four, while 1 and 3 do not vote.
        if (!indent.isEmpty() && listMatch(line)) {
            const qsizetype width = indent.size();
            if (indent.contains(u'\t'))
                ++tabs;
            else if (width == 2 || (width % 2 == 0 && width % 4 != 0))
                ++twoSpaces;
            else if (width >= 4)
                ++fourSpaces;
        }
        if (lineEnd >= end) break;
        lineStart = lineEnd + ((text[lineEnd] == u'\r' && lineEnd + 1 < end &&
                                text[lineEnd + 1] == u'\n')
                                   ? 2
                                   : 1);
    }
    // Ties go to tabs first, then to four spaces. Without a vote the answer is a tab.
    if (tabs > 0 && tabs >= twoSpaces && tabs >= fourSpaces) return QStringLiteral("\t");
    if (fourSpaces > 0 && fourSpaces >= twoSpaces) return QStringLiteral("    ");
    if (twoSpaces > 0) return QStringLiteral("  ");
    return QStringLiteral("\t");
}

void forEachLine(const QString& text, const std::function<void(const LineInfo&)>& fn) {
    // Empty text still yields one empty line. A final break adds none, though: "a\n" makes a
    // single call, whereas lineInfo at its end reports an empty line.
    if (text.isEmpty()) {
        fn(LineInfo{});
        return;
    }
    qsizetype position = 0;
    while (position < text.size()) {
        const LineInfo line = lineInfo(text, position);
        fn(line);
        if (line.range.end() <= position) break;
        position = line.range.end();
    }
}

// Looks upward for the item this one would follow. Blank lines, deeper lines and lines of equal
// width that are no items are passed over. After "3. a\n   b\n" with an empty indent, "   b" is
// skipped as deeper and "3. a" gives 4.
qint64 nextOrderedNumber(const QString& text, qsizetype location, const QString& indent,
                         int tabWidth) {
    const qsizetype width = indentWidth(indent, tabWidth);
    const qsizetype limit = std::min(location, text.size());
    if (limit < 1) return 1;
    // The line holding the unit before the location comes first; when the location is a line
    // start, that is the line above.
    qsizetype probe = limit - 1;
    for (;;) {
        const LineInfo line = lineInfo(text, probe);
        if (!isBlank(line.content)) {
            const qsizetype lineWidth = indentWidth(line.indent, tabWidth);
            // A shallower line ends the list at this level, so numbering starts afresh.
            if (lineWidth < width) return 1;
            if (lineWidth == width) {
                if (const auto item = listMatch(line.content)) {
                    // A bullet or task at the same level also breaks the numbering.
                    if (item->kind.kind != ListKind::Kind::ordered) return 1;
                    // The successor of the largest number does not exist; it stays.
                    const qint64 n = item->kind.number;
                    if (n == std::numeric_limits<qint64>::max()) return n;
                    return n + 1 < 1 ? 1 : n + 1;
                }
            }
        }
        if (line.range.location == 0) return 1;
        // Lands on the terminator of the line above, so the probe keeps falling until the first
        // line is reached.
        probe = line.range.location - 1;
    }
}

}  // namespace MarkdownEditing::LineHelpers
