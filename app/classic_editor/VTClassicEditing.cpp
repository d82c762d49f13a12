/*
 * Works out editing actions on Markdown text as plain functions: they take the text and a
 * selection and return what to replace, with what, and where the selection goes, leaving the text
 * itself untouched. An empty optional means that there is no edit to make. Positions count
 * QString's 16-bit units. Much of the code splits text with lineRange, whose ranges include the
 * line terminator, and matches patterns against lineBody, which drops it. Nothing is remembered
 * between calls except the compiled patterns and the Ladder that the caller passes in for growing
 * and shrinking a selection.
 */
#include "app/classic_editor/VTClassicEditing.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <array>
#include <limits>

namespace VTClassicEditing {

namespace {

QRegularExpression compiled(const QString& pattern, bool everyLine = false) {
    // With Unicode properties, \s, \w and \d also match characters beyond ASCII. The multiline
    // option lets ^ and $ match at inner line breaks, which patterns run over a whole text need
    // and those run over a single line body do not.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (everyLine) options |= QRegularExpression::MultilineOption;
    return QRegularExpression(pattern, options);
}

// Patterns compiled once.
#define VT_PATTERN(name, text, everyLine)                                   \
    const QRegularExpression& name() {                                      \
        static const QRegularExpression re = compiled(QStringLiteral(text), everyLine); \
        return re;                                                          \
    }
// Callers read the groups by number, usually indentation first and marker second, so a change of
// grouping has to be carried into them. The marker group here includes the space behind it, and
// its length counts as part of the item's indentation. Variants ending in \s? also accept a number
// without that space.
VT_PATTERN(codeListItem, "^(\\s*)([-*+]\\s|\\d+\\.\\s)", false)
VT_PATTERN(quoteLine, "^(\\s*>+)", false)
VT_PATTERN(fenceLine, "^(\\s*)(`{3,})(.*)$", false)
VT_PATTERN(fullReference, "\\[[^\\]\\n]+\\]\\[([^\\]\\n]+)\\]", false)
VT_PATTERN(shortcutReference, "\\[([^\\]\\n]+)\\](?![(\\[])", false)
VT_PATTERN(referenceDefinition, "^(\\s*)(\\[([^\\]]+)\\]:)", false)
VT_PATTERN(footnoteUse, "\\[\\^(\\d+)\\]", false)
VT_PATTERN(footnoteDefinition, "^(\\s*)(\\[\\^(\\d+)\\]:)", false)
VT_PATTERN(footnoteNumbers, "\\[\\^(\\d+)\\]|^\\s*\\[\\^(\\d+)\\]:", true)
VT_PATTERN(referenceNumbers, "\\]\\[(\\d+)\\]|^\\s*\\[(\\d+)\\]:", true)
VT_PATTERN(returnFence, "^(\\s*)(`{3,})\\s*(\\w*)\\s*$", false)
VT_PATTERN(returnListItem, "^(\\s*)([-*+]\\s|\\d+\\.\\s?)(.*)$", false)
VT_PATTERN(returnQuote, "^(\\s*[>\\s]*>[>\\s]*)(.*)$", false)
VT_PATTERN(pastedItem, "^(\\s*)([-*+]\\s|\\d+\\.\\s)(.*)$", false)
VT_PATTERN(urlText, "^[a-zA-Z][a-zA-Z0-9+.-]*://[^\\s]+$", false)
VT_PATTERN(definitionLine, "^ {0,3}\\[[^\\]]+\\]:\\s*", false)
VT_PATTERN(indentedItem, "^(\\s+)([-*+]\\s|\\d+\\.\\s)", true)
VT_PATTERN(numberedItem, "^(\\s*)(\\d+)\\.\\s", true)
VT_PATTERN(bulletItem, "^(\\s*)([-*+])\\s", true)
VT_PATTERN(indentListItem, "^(\\s*)([-*+]\\s|\\d+\\.\\s?)", false)
VT_PATTERN(indentQuote, "^(\\s*)([>\\s]*>[>\\s]*)(.*)$", false)
VT_PATTERN(markerLike, "^\\s*([-+]|\\*)(?!\\s|\\*)|^\\s*\\d+\\.(?!\\s)", false)
VT_PATTERN(cycleBullet, "^(\\s*)([-*+])\\s(.*)$", false)
VT_PATTERN(cycleNumbered, "^(\\s*)(\\d+)\\.\\s(.*)$", false)
#undef VT_PATTERN

bool isLineBreak(QChar c) {
    // CR and LF are tested singly here; lineRange is what joins a CR LF pair into one terminator.
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

// Out of range gives a null character, which equals no quote, bracket or marker, so callers can
// look past either end of the text.
QChar at(const QString& text, qsizetype i) { return i >= 0 && i < text.size() ? text[i] : QChar(); }

// The line's text without its terminator.
QString lineBody(const QString& text, Range line) {
    // A range from lineRange holds breaks just at its end, so this drops one terminator, both
    // characters of it for CR LF.
    qsizetype end = line.end();
    while (end > line.location && isLineBreak(text[end - 1])) --end;
    return text.mid(line.location, end - line.location);
}

QString stripLineBreaks(QString s) {
    qsizetype a = 0, b = s.size();
    while (a < b && isLineBreak(s[a])) ++a;
    while (b > a && isLineBreak(s[b - 1])) --b;
    return s.mid(a, b - a);
}

qsizetype leadingSpacesAndTabs(QStringView s) {
    qsizetype n = 0;
    while (n < s.size() && (s[n] == u' ' || s[n] == u'\t')) ++n;
    return n;
}

// Measures columns, with a tab worth a flat 4 wherever it stands, while leadingSpacesAndTabs
// counts characters. A tab and two spaces give 6 here and 3 there.
int indentWidth(QStringView s) {
    int w = 0;
    for (QChar c : s) {
        if (c == u' ') w += 1;
        else if (c == u'\t') w += 4;
        else break;
    }
    return w;
}

bool locationInRange(qsizetype x, Range r) {
    if (r.location < 0) return false;
    // Both ends count, so a caret directly behind a range still touches it: a range at 3 of length
    // 2 accepts 3, 4 and 5.
    if (r.length > 0) return r.location <= x && x <= r.end();
    return x == r.location;
}

bool rangesIntersect(Range a, Range b) {
    if (a.location < 0 || b.location < 0) return false;
    // An empty range acts as a caret and may sit on the other's edge. Two ranges with length must
    // share a character, so 0 to 3 and 3 to 5 do not intersect.
    if (a.isEmpty()) return locationInRange(a.location, b);
    if (b.isEmpty()) return locationInRange(b.location, a);
    return b.location < a.end() && a.location < b.end();
}

Edit replaceEdit(Range range, const QString& replacement, Range selection) {
    return Edit{range, replacement, selection};
}

bool hasTextBesidesSpaces(QStringView s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c != u' ' && c != u'\t'; });
}

// Replaces nothing by nothing: the text stays the same and just the caret moves.
Edit caretMove(qsizetype location) { return Edit{{location, 0}, {}, {location, 0}}; }

// A line of a text, visited in order.
template <typename F>
void forEachLine(const QString& text, F&& visit) {
    // The visitor returns false to stop early. A text that ends in a line break gets no visit for
    // the empty line after it: "a\n" is visited once.
    qsizetype start = 0;
    while (start < text.size()) {
        const Range line = lineRange(text, start);
        if (!visit(line)) return;
        if (line.end() <= start) return;
        start = line.end();
    }
}

}  // namespace

// ---------------------------------------------------------------- basics

QString applied(const QString& text, const Edit& edit) {
    QString out = text;
    // The edit's range has to refer to this very text; after another change its positions no
    // longer fit.
    out.replace(edit.range.location, edit.range.length, edit.replacement);
    return out;
}

// Line breaks are not included, but other Unicode spaces such as the no-break space are.
bool isWhitespace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool isWhitespaceOrNewline(QChar c) {
    return isWhitespace(c) || isLineBreak(c) || c == u'\v' || c == u'\f';
}

bool isAlphanumeric(QChar c) {
    // A character outside the basic plane is stored as two surrogates and counts as no letter, so
    // it ends a word.
    if (c.isSurrogate()) return false;
    return c.isLetterOrNumber() || c.isMark();
}

// The range includes the terminator. In "ab\ncd" position 2 gives 0 to 3 and position 3 gives 3 to
// 5. A position outside the text is clamped, and the position after a final line break gives an
// empty range at the end, which callers that walk line by line must guard against.
Range lineRange(const QString& text, qsizetype position) {
    const qsizetype n = text.size();
    position = std::clamp<qsizetype>(position, 0, n);
    qsizetype start = position;
    while (start > 0 && !isLineBreak(text[start - 1])) --start;
    qsizetype end = position;
    while (end < n && !isLineBreak(text[end])) ++end;
    if (end < n) end += (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1;
    return {start, end - start};
}

Range lineRangeOf(const QString& text, Range range) {
    const Range first = lineRange(text, range.location);
    Range last = first;
    if (range.length > 0) {
        // In "ab\ncd" the range 0 to 3 therefore covers the first line alone; otherwise selecting
        // a full line with its break would pull in the next one.
        qsizetype endPos = range.end();
        // A range ending just after a line break ends on that line.
        if (endPos > range.location && endPos <= text.size() && isLineBreak(text[endPos - 1])) --endPos;
        last = lineRange(text, endPos);
    }
    return {first.location, std::max(first.end(), last.end()) - first.location};
}

bool isBlank(QStringView text) {
    // Empty text counts as blank.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isWhitespaceOrNewline(c); });
}

// ---------------------------------------------------------------- highlighting

std::vector<Range> indentedCodeLines(const QString& text) {
    std::vector<Range> out;
    // Width of the latest list item's indentation and marker, or -1 outside a list. It raises the
    // bar for code: a plain line needs 4 columns, while after "- item", where the value is 2, a
    // line needs 10.
    int listIndent = -1;
    bool inCode = false;
    forEachLine(text, [&](Range line) {
        const QString body = lineBody(text, line);
        const qsizetype lead = leadingSpacesAndTabs(body);
        const int width = indentWidth(body);
        // A line of nothing but spaces or tabs belongs to the code block it follows and changes no
        // state, so code resumes after a gap.
        if (lead == body.size()) {
            if (inCode) out.push_back(line);
            return true;
        }
        const auto list = codeListItem().match(body);
        // Tested before the width, so a list item is not taken for code however far it is
        // indented.
        if (list.hasMatch()) {
            int width1 = 0;
            for (QChar c : list.captured(1)) width1 += c == u'\t' ? 4 : 1;
            listIndent = int(list.capturedLength(2)) + width1;
            inCode = false;
        } else if (width > 0) {
            const bool code = listIndent < 0 ? width >= 4 : width >= listIndent + 8;
            inCode = code;
            if (code) out.push_back(line);
        } else {
            // Text at the left margin ends the list, and 4 columns are enough for code again.
            listIndent = -1;
            inCode = false;
        }
        return true;
    });
    return out;
}

Range editWindow(const QString& text, Range changed) {
    const Range lines = lineRangeOf(text, changed);
    const qsizetype start = std::max<qsizetype>(0, lines.location - 200);
    const qsizetype length = std::min(text.size() - lines.location, lines.length + 400);
    return {start, std::max<qsizetype>(0, length)};
}

std::vector<qsizetype> matchedBracketPositions(const QString& text, Range window) {
    // One stack per bracket kind, line by line: the same pairs as scanning on from each
    // opening bracket, in linear time.
    std::vector<qsizetype> out;
    const qsizetype from = std::clamp<qsizetype>(window.location, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(window.end(), from, text.size());
    if (from >= to) return out;
    static constexpr std::array<char16_t, 3> opens{u'(', u'[', u'{'};
    static constexpr std::array<char16_t, 3> closes{u')', u']', u'}'};
    // Scanning starts at the beginning of the line, before the window, because an opening bracket
    // there may own a closing one inside it. Without that, the closing bracket could be paired
    // wrongly.
    qsizetype i = from;
    while (i > 0 && text[i - 1] != u'\n') --i;
    std::array<std::vector<qsizetype>, 3> stacks;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n') {
            // Pairs do not cross a line feed. Once the window has been passed, the end of the line
            // ends the scan.
            for (auto& s : stacks) s.clear();
            if (i >= to) break;
            continue;
        }
        // Each kind has its own stack, so in "([)]" both pairs are found although they overlap.
        for (std::size_t k = 0; k < 3; ++k) {
            if (c == opens[k]) {
                stacks[k].push_back(i);
            } else if (c == closes[k] && !stacks[k].empty()) {
                const qsizetype open = stacks[k].back();
                stacks[k].pop_back();
                // The opening bracket decides whether a pair is reported; its partner may lie
                // beyond the window.
                if (open >= from && open < to) {
                    out.push_back(open);
                    out.push_back(i);
                }
            }
        }
        // Past the window, the scan goes on just while an opening from before the window's end
        // waits for its partner. Positions are pushed in rising order, so the front of a stack is
        // its earliest.
        if (i >= to && std::all_of(stacks.begin(), stacks.end(), [&](const auto& s) {
                return s.empty() || s.front() >= to;
            }))
            break;
    }
    // Inner pairs close first: "(a(b))" is collected as 2, 4, 0, 5 and leaves as 0, 2, 4, 5.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Range> quotedStrings(const QString& text, Range window) {
    std::vector<Range> out;
    const qsizetype from = std::clamp<qsizetype>(window.location, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(window.end(), from, text.size());
    // Marks the characters inside strings already found, counted from the window's start. Double
    // quotes are searched first, so the apostrophe in "it's" does not open a string of its own.
    std::vector<bool> claimed(std::size_t(to - from), false);
    for (const char16_t quote : {u'"', u'\''}) {
        qsizetype i = from;
        while (i < to) {
            if (claimed[std::size_t(i - from)] || text[i] != quote || i + 1 >= text.size()) {
                ++i;
                continue;
            }
            // A backslash takes the special meaning from the next character, so "a\"b" is one
            // string of six characters.
            bool escaped = false;
            qsizetype k = i + 1;
            qsizetype close = -1;
            for (; k < text.size(); ++k) {
                const QChar c = text[k];
                if (escaped) {
                    escaped = false;
                } else if (c == u'\\') {
                    escaped = true;
                } else if (c == quote) {
                    close = k;
                    break;
                } else if (c == u'\n') {
                    break;
                }
            }
            if (close < 0) {
                // No later opening on this line can close either: go on after it.
                i = k + 1;
                continue;
            }
            out.push_back({i, close - i + 1});
            // The string may close beyond the window, while the marks cover the window alone,
            // hence the second bound.
            for (qsizetype p = i; p <= close && p < to; ++p) claimed[std::size_t(p - from)] = true;
            i = close + 1;
        }
    }
    // The two passes each run from left to right, so their results have to be merged into text
    // order.
    std::sort(out.begin(), out.end(), [](Range a, Range b) { return a.location < b.location; });
    return out;
}

bool isGremlin(QChar c) {
    const char16_t u = c.unicode();
    // Tab (0x09) and line feed (0x0A) fall between the first two ranges and do not count; a
    // carriage return does. The later values cover zero-width characters and the byte order mark.
    return u <= 0x08 || (u >= 0x0B && u <= 0x1F) || (u >= 0x7F && u <= 0x9F) ||
           (u >= 0x200B && u <= 0x200D) || u == 0xFEFF;
}

std::vector<qsizetype> gremlinPositions(const QString& text, Range window) {
    std::vector<qsizetype> out;
    const qsizetype from = std::clamp<qsizetype>(window.location, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(window.end(), from, text.size());
    for (qsizetype i = from; i < to; ++i)
        if (isGremlin(text[i])) out.push_back(i);
    return out;
}

// ---------------------------------------------------------------- emphasis

namespace {

bool isMarker(QChar c) { return c == u'*' || c == u'_'; }
bool inOpeningSet(QChar c) { return QStringView(u"([{\"'").contains(c); }
bool inClosingSet(QChar c) { return QStringView(u".;,:!?)]}\"'").contains(c); }

bool boundaryBefore(qsizetype i, const QString& t) {
    // Markers open emphasis at the start of the text or after a break, a space, another marker or
    // an opening bracket or quote. An underscore inside a name such as a_b has a letter before it
    // and fails.
    if (i <= 0) return true;
    const QChar p = t[i - 1];
    return isLineBreak(p) || isWhitespace(p) || isMarker(p) || inOpeningSet(p);
}

bool boundaryAfter(qsizetype i, const QString& t) {
    if (i >= t.size()) return true;
    const QChar c = t[i];
    return isLineBreak(c) || isWhitespace(c) || isMarker(c) || inClosingSet(c);
}

bool atInsertBoundary(qsizetype l, const QString& t) {
    // True where the caret has whitespace or an end of the text on both sides, which is where an
    // empty pair of markers may be inserted.
    return (l == 0 || isWhitespaceOrNewline(at(t, l - 1))) && (l >= t.size() || isWhitespaceOrNewline(t[l]));
}

// Counts how many m stand directly before i, and returns 0 if what precedes the run is no
// boundary. With i at 3, " **" gives 2 and "x**" gives 0.
qsizetype validRunBefore(qsizetype i, const QString& t, QChar m) {
    qsizetype k = 0;
    while (i - 1 - k >= 0 && t[i - 1 - k] == m) ++k;
    return k > 0 && boundaryBefore(i - k, t) ? k : 0;
}

qsizetype validRunAfter(qsizetype i, const QString& t, QChar m) {
    if (i >= t.size()) return 0;
    qsizetype k = 0;
    while (i + k < t.size() && t[i + k] == m) ++k;
    return k > 0 && boundaryAfter(i + k, t) ? k : 0;
}

// Widens a range over equal runs of one marker on both sides. In "**word**" the word at 2 to 6
// grows to 0 to 8 with a count of 2. Unequal runs, as in "**word*", do not count, and the range
// then comes back as it was with a count of 0.
Range symmetricPadding(Range r, const QString& t, qsizetype* count) {
    qsizetype n = 0;
    for (const QChar m : {QChar(u'*'), QChar(u'_')}) {
        const qsizetype b = validRunBefore(r.location, t, m);
        const qsizetype a = validRunAfter(r.end(), t, m);
        if (a == b && b > 0 && b >= n) n = b;
    }
    if (count) *count = n;
    return {r.location - n, r.length + 2 * n};
}

// Reads a run of markers: one is italic, two bold, three or more both. The result is how many to
// take off each side for the wanted style, so 3 gives 2 for bold and 1 for italic; 0 means that
// the style is not there.
qsizetype removalCount(qsizetype n, bool bold) {
    if (n <= 0) return 0;
    if (n == 1) return bold ? 0 : 1;
    if (n == 2) return bold ? 2 : 0;
    return bold ? 2 : 1;
}

// Carries a position over the removal of p characters at p0 and s characters at s0; a position
// within a removed part lands where that part was. Taking two stars off each side of "**word**"
// moves 2 to 0 and 6 to 4.
qsizetype mapIndex(qsizetype i, qsizetype p0, qsizetype p, qsizetype s0, qsizetype s) {
    if (i <= p0) return i;
    if (i < p0 + p) return p0;
    if (i >= s0 + s) return i - p - s;
    if (i >= s0) return s0 - p;
    return i - p;
}

Range mapRange(Range r, qsizetype p0, qsizetype p, qsizetype s0, qsizetype s) {
    const qsizetype a = mapIndex(r.location, p0, p, s0, s);
    const qsizetype b = mapIndex(r.end(), p0, p, s0, s);
    return {a, std::max<qsizetype>(0, b - a)};
}

std::optional<Edit> removeMarkersAround(qsizetype k, Range w, const QString& t, Range selection) {
    // The range must hold both runs; a shorter one would make the two removals overlap.
    if (k <= 0 || w.length < 2 * k) return std::nullopt;
    return replaceEdit(w, t.mid(w.location + k, w.length - 2 * k),
                       mapRange(selection, w.location, k, w.end() - k, k));
}

// Handles a selection that contains its markers, as when the whole of "**word**" is selected. The
// runs at both ends must be equally long, and a run that lacks the wanted style, such as one star
// for bold, is passed over.
std::optional<Edit> innerToggleOffIn(Range r, bool bold, const QString& t, Range selection) {
    if (r.isEmpty()) return std::nullopt;
    const QStringView c = QStringView(t).mid(r.location, r.length);
    for (const QChar m : {QChar(u'*'), QChar(u'_')}) {
        qsizetype i = 0, j = 0;
        while (i < c.size() && c[i] == m) ++i;
        while (j < c.size() && c[c.size() - 1 - j] == m) ++j;
        const qsizetype k = removalCount(i, bold);
        if (i > 0 && i == j && k > 0) {
            auto edit = removeMarkersAround(k, r, t, selection);
            if (edit || m == u'_') return edit;
        }
    }
    return std::nullopt;
}

// Counts the marks of the other style that wrap the text, so that the wanted style can be looked
// for one layer further in. For bold, "_**word**_" gives 1; for italic, "**_word_**" gives 2. A
// doubled star is bold itself and is not stripped as italic.
int outerStripCount(QStringView c, bool bold) {
    const qsizetype n = c.size();
    if (n <= 1) return 0;
    if (bold) {
        if (c.front() == u'_' && c.back() == u'_') return 1;
        if (c.front() == u'*' && c.back() == u'*' && !(n >= 4 && c[1] == u'*' && c[n - 2] == u'*')) return 1;
        return 0;
    }
    return n >= 4 && c.startsWith(u"**") && c.endsWith(u"**") ? 2 : 0;
}

std::optional<Edit> toggleOffInside(bool bold, Range r, const QString& t, Range selection) {
    if (r.isEmpty()) return std::nullopt;
    if (auto edit = innerToggleOffIn(r, bold, t, selection)) return edit;
    const int c = outerStripCount(QStringView(t).mid(r.location, r.length), bold);
    // The edit covers just the inner part, so the outer marks stay: turning bold off in
    // "_**word**_" leaves "_word_". The length test makes sure that something remains inside.
    if (c > 0 && 2 * c < r.length) return innerToggleOffIn({r.location + c, r.length - 2 * c}, bold, t, selection);
    return std::nullopt;
}

// Handles markers that lie just outside the selection, as when the caret is in the word of
// "**word**".
std::optional<Edit> toggleOffEnvelope(bool bold, Range r, const QString& t, Range selection) {
    qsizetype n = 0;
    const Range w = symmetricPadding(r, t, &n);
    if (n == 0) return std::nullopt;
    const qsizetype k = removalCount(n, bold);
    if (k == 0) return std::nullopt;
    const QChar first = at(t, w.location);
    // For bold, a run of underscores is not accepted here; addEmphasis writes bold with stars.
    if (bold ? first != u'*' : !isMarker(first)) return std::nullopt;
    return removeMarkersAround(k, w, t, selection);
}

// Looks one layer beyond the markers next to the selection. In "**_word_**" the word is first
// widened over the underscores, then the stars around that are found and removed, which leaves
// "_word_" with the word still selected at 1 to 5.
std::optional<Edit> toggleOffBorder(bool bold, Range r, const QString& t, Range selection) {
    const Range w = symmetricPadding(r, t, nullptr);
    for (const QChar m : {QChar(u'*'), QChar(u'_')}) {
        const qsizetype before = validRunBefore(w.location, t, m);
        const qsizetype after = validRunAfter(w.end(), t, m);
        const qsizetype e = removalCount(before, bold);
        if (before > 0 && before == after && e > 0)
            return replaceEdit({w.location - e, w.length + 2 * e}, t.mid(w.location, w.length),
                               mapRange(selection, w.location - e, e, w.end(), e));
    }
    return std::nullopt;
}

Edit addEmphasis(bool bold, Range r, const QString& t) {
    const QString marks = bold ? QStringLiteral("**") : QStringLiteral("_");
    // New marks go outside those already there, so making the word in "_word_" bold gives
    // "**_word_**". The selection stays on the word, moved by the length of the new mark.
    const Range w = symmetricPadding(r, t, nullptr);
    return replaceEdit(w, marks + t.mid(w.location, w.length) + marks, {r.location + marks.size(), r.length});
}

}  // namespace

std::optional<Edit> toggleEmphasis(const QString& text, Range selection, bool bold) {
    Range content = selection;
    // Without a selection the word at the caret is used. Where there is none, an empty pair is
    // inserted with the caret in its middle, provided the caret stands between spaces or ends of
    // the text.
    if (selection.length == 0) {
        const Range word = wordRange(text, selection.location);
        if (word.isEmpty()) {
            if (!atInsertBoundary(selection.location, text)) return std::nullopt;
            const QString marks = bold ? QStringLiteral("**") : QStringLiteral("_");
            return insertPair(selection, marks, marks);
        }
        content = word;
    }
    // Removal comes before adding, from the selection's inside outwards: its own markers, those
    // next to it, then the layer beyond. The first that applies wins; adding first would pile up
    // marks.
    if (auto edit = toggleOffInside(bold, content, text, content)) return edit;
    if (auto edit = toggleOffEnvelope(bold, content, text, content)) return edit;
    if (auto edit = toggleOffBorder(bold, content, text, content)) return edit;
    return addEmphasis(bold, content, text);
}

std::optional<Edit> wrapSelection(const QString& text, Range selection, const QString& prefix,
                                  const QString& suffix) {
    if (selection.length <= 0) return std::nullopt;
    return replaceEdit(selection, prefix + text.mid(selection.location, selection.length) + suffix,
                       {selection.location + prefix.size(), selection.length});
}

Edit insertPair(Range selection, const QString& prefix, const QString& suffix) {
    // The pair is inserted at the start of the selection and replaces nothing; the caret ends up
    // between the two halves.
    return replaceEdit({selection.location, 0}, prefix + suffix, {selection.location + prefix.size(), 0});
}

Edit inlineLink(const QString& text, Range selection) {
    if (selection.length > 0) {
        const QString replacement = u'[' + text.mid(selection.location, selection.length) + QStringLiteral("]()");
        // The caret lands between the parentheses, ready for the address: "abc" becomes "[abc]()"
        // with the caret at 6. Without a selection it lands between the square brackets.
        return replaceEdit(selection, replacement, {selection.location + replacement.size() - 1, 0});
    }
    return replaceEdit(selection, QStringLiteral("[]()"), {selection.location + 1, 0});
}

// ---------------------------------------------------------------- selection units

Range wordRange(const QString& text, qsizetype location) {
    if (text.isEmpty()) return {location, 0};
    // A location at or past the end is moved onto the last character.
    if (location >= text.size()) location = text.size() - 1;
    location = std::max<qsizetype>(0, location);
    // Looks back from the location and on from it, so a caret directly behind a word still finds
    // that word. With no letter or digit on either side the range is empty.
    qsizetype start = location;
    while (start > 0 && isAlphanumeric(text[start - 1])) --start;
    qsizetype end = location;
    while (end < text.size() && isAlphanumeric(text[end])) ++end;
    return {start, end - start};
}

Range sentenceRange(const QString& text, qsizetype location) {
    if (text.isEmpty()) return {location, 0};
    if (location >= text.size()) location = text.size() - 1;
    location = std::max<qsizetype>(0, location);
    auto terminator = [](QChar c) { return c == u'.' || c == u'!' || c == u'?'; };
    qsizetype start = 0;
    // Goes back to the nearest terminator or line feed. Spaces and quotes behind a terminator
    // belong to neither sentence, so in "One. Two." both 4 and 6 give the range 5 to 9. There is
    // no rule for abbreviations or decimals; a full stop simply ends the sentence.
    for (qsizetype n = location; n >= 1; --n) {
        const QChar c = text[n - 1];
        if (c == u'\n') {
            start = n;
            break;
        }
        if (terminator(c)) {
            qsizetype s = n;
            while (s < text.size() && (text[s] == u' ' || text[s] == u'\t' || text[s] == u'"' || text[s] == u'\''))
                ++s;
            start = s;
            break;
        }
    }
    qsizetype end = text.size();
    for (qsizetype i = location; i < text.size();) {
        if (text[i] == u'\n') {
            end = i;
            break;
        }
        // The terminator and any closing quotes or parenthesis behind it belong to the sentence; a
        // line feed does not.
        const QChar passed = text[i++];
        if (terminator(passed)) {
            while (i < text.size() && (text[i] == u'"' || text[i] == u'\'' || text[i] == u')')) ++i;
            end = i;
            break;
        }
    }
    // On an empty line the two ends meet, and the result is an empty range at the location.
    return end > start ? Range{start, end - start} : Range{location, 0};
}

Range blockRange(const QString& text, qsizetype location) {
    if (text.isEmpty()) return {location, 0};
    location = std::clamp<qsizetype>(location, 0, text.size());
    const Range line = lineRange(text, location);
    const QString body = lineBody(text, line);
    const QRegularExpression* pattern = nullptr;
    // The starting line decides the kind, list before quote, and neighbours must match the same
    // pattern. In "- a\n- b\ntext" the first line gives 0 to 8. A line of neither kind stands
    // alone.
    if (codeListItem().match(body).hasMatch()) pattern = &codeListItem();
    else if (quoteLine().match(body).hasMatch()) pattern = &quoteLine();
    if (!pattern) return line;
    auto fits = [&](Range l) {
        const QString b = lineBody(text, l);
        return !isBlank(b) && pattern->match(b).hasMatch();
    };
    Range first = line, last = line;
    while (first.location > 0) {
        const Range prev = lineRange(text, first.location - 1);
        if (!fits(prev)) break;
        first = prev;
    }
    // The second test stops the walk if a line has no length, as it could not move on.
    while (last.end() < text.size() && last.end() > last.location) {
        const Range next = lineRange(text, last.end());
        if (next.isEmpty() || !fits(next)) break;
        last = next;
    }
    return {first.location, last.end() - first.location};
}

// Finds the fenced block around a location. In "```\nx\n```" with location 4, the inner range is 4
// to 6, without the fence lines, and the outer one is 0 to 9, with both. Either pointer may be
// null, and neither is written unless the result is true.
bool fencedCodeRanges(const QString& text, qsizetype location, Range* inner, Range* outer) {
    if (text.isEmpty() || location > text.size() || location < 0) return false;
    Range open = lineRange(text, location);
    QRegularExpressionMatch openMatch;
    for (;;) {
        openMatch = fenceLine().match(lineBody(text, open));
        if (openMatch.hasMatch()) break;
        if (open.location == 0) return false;
        open = lineRange(text, open.location - 1);
    }
    const qsizetype ticks = openMatch.capturedLength(2);
    Range close = open;
    for (;;) {
        if (close.end() >= text.size() || close.isEmpty()) return false;
        close = lineRange(text, close.end());
        const auto m = fenceLine().match(lineBody(text, close));
        // The closing fence must have as many backticks as the opening one, so a fence of another
        // length inside the block is passed over.
        if (m.hasMatch() && m.capturedLength(2) == ticks) break;
    }
    if (location < open.location || location > close.end()) return false;
    const qsizetype innerStart = open.end();
    if (inner) *inner = {innerStart, std::max<qsizetype>(0, close.location - innerStart)};
    if (outer) *outer = {open.location, close.end() - open.location};
    return true;
}

namespace {
bool isCodeLine(QStringView body) { return !isBlank(body) && indentWidth(body) >= 4; }
}  // namespace

// Takes in neighbouring lines that are indented by four columns or more. Unlike indentedCodeLines,
// it ends at a blank line and knows nothing of lists, so a list item indented that far counts as
// code here. An empty range at the location means that the line is not code.
Range indentedCodeBlockRange(const QString& text, qsizetype location) {
    if (text.isEmpty() || location > text.size() || location < 0) return {location, 0};
    const Range line = lineRange(text, location);
    if (!isCodeLine(lineBody(text, line))) return {location, 0};
    Range first = line, last = line;
    while (first.location > 0) {
        const Range prev = lineRange(text, first.location - 1);
        if (!isCodeLine(lineBody(text, prev))) break;
        first = prev;
    }
    while (last.end() < text.size() && last.end() > last.location) {
        const Range next = lineRange(text, last.end());
        if (!isCodeLine(lineBody(text, next))) break;
        last = next;
    }
    return {first.location, last.end() - first.location};
}

Range nonblankRunRange(const QString& text, qsizetype location) {
    if (text.isEmpty() || location > text.size() || location < 0) return {location, 0};
    const Range line = lineRange(text, location);
    if (isBlank(QStringView(text).mid(line.location, line.length))) return {location, 0};
    // The run ends at a blank line or at the text's ends, so it is a paragraph in the Markdown
    // sense rather than a single line.
    auto nonblank = [&](Range l) { return !l.isEmpty() && !isBlank(QStringView(text).mid(l.location, l.length)); };
    Range first = line, last = line;
    while (first.location > 0) {
        const Range prev = lineRange(text, first.location - 1);
        if (!nonblank(prev)) break;
        first = prev;
    }
    while (last.end() < text.size() && last.end() > last.location) {
        const Range next = lineRange(text, last.end());
        if (!nonblank(next)) break;
        last = next;
    }
    return {first.location, last.end() - first.location};
}

bool innermostDelimiter(const QString& text, qsizetype location, Range* inner, Range* outer) {
    if (text.isEmpty() || location >= text.size() || location < 0) return false;
    static constexpr std::array<char16_t, 5> opens{u'(', u'[', u'{', u'"', u'\''};
    static constexpr std::array<char16_t, 5> closes{u')', u']', u'}', u'"', u'\''};
    // Only an opening on the caret's line can close at or after the caret; a closing met
    // between an opening and the caret closes it too early.
    qsizetype lineStart = location;
    while (lineStart > 0 && text[lineStart - 1] != u'\n') --lineStart;
    auto firstCloseFrom = [&](qsizetype from, char16_t close) -> qsizetype {
        for (qsizetype k = from; k < text.size(); ++k) {
            if (text[k] == close) return k;
            if (text[k] == u'\n') return -1;
        }
        return -1;
    };
    // The nearest closing characters are looked up once, before the walk back. A delimiter on the
    // caret itself searches from the next position, as a quote there would otherwise close itself.
    std::array<qsizetype, 5> fromCaret{}, fromAfterCaret{};
    for (std::size_t p = 0; p < 5; ++p) {
        fromCaret[p] = firstCloseFrom(location, closes[p]);
        fromAfterCaret[p] = firstCloseFrom(location + 1, closes[p]);
    }
    std::array<bool, 5> closedBeforeCaret{};
    // The first opening met on the way back is the innermost. In "f(a, b)" with location 3 that is
    // the parenthesis at 1, which closes at 6, so the inner range is 2 to 6 and the outer one 1 to
    // 7.
    for (qsizetype i = location; i >= lineStart; --i) {
        const char16_t c = text[i].unicode();
        for (std::size_t p = 0; p < 5; ++p) {
            if (c != opens[p]) continue;
            if (closedBeforeCaret[p]) continue;
            const qsizetype k = i == location ? fromAfterCaret[p] : fromCaret[p];
            if (k < 0) continue;
            if (inner) *inner = {i + 1, k - i - 1};
            if (outer) *outer = {i, k - i + 1};
            return true;
        }
        // Recorded after the opening test, because a quote is both characters at once. In
        // "(a)b(c)" with location 3, the parenthesis at 2 rules out the opening at 0, which would
        // otherwise be paired with the one at 6. A closing on the caret itself is not too early
        // and is left out.
        if (i < location)
            for (std::size_t p = 0; p < 5; ++p)
                if (c == closes[p]) closedBeforeCaret[p] = true;
    }
    return false;
}

// Gives the unit of a level around a location; an empty range means that the level has nothing to
// offer there. The levels run from a word at 1 to the whole text at 8, and expanding and shrinking
// both rely on these numbers.
Range selectionRangeForLevel(const QString& text, int level, qsizetype location) {
    if (text.isEmpty()) return {location, 0};
    location = std::clamp<qsizetype>(location, 0, text.size());
    Range inner, outer;
    switch (level) {
    case 1: return wordRange(text, location);
    case 2:
        // An empty pair such as "()" has nothing inside to select, so the search goes on to a
        // fenced block.
        if (innermostDelimiter(text, location, &inner, &outer) && !inner.isEmpty()) return inner;
        if (fencedCodeRanges(text, location, &inner, &outer)) return inner.isEmpty() ? Range{location, 0} : inner;
        return {location, 0};
    case 3:
        if (innermostDelimiter(text, location, &inner, &outer)) return outer;
        if (fencedCodeRanges(text, location, &inner, &outer)) return outer;
        return {location, 0};
    case 4: return sentenceRange(text, location);
    case 5: return lineRange(text, location);
    case 6: return nonblankRunRange(text, location);
    case 7: {
        // The more specific kinds are tried first: fenced code, indented code, then a list, a
        // quote or the line itself.
        if (fencedCodeRanges(text, location, &inner, &outer) && !outer.isEmpty()) return outer;
        const Range code = indentedCodeBlockRange(text, location);
        if (!code.isEmpty()) return code;
        const Range block = blockRange(text, location);
        if (!block.isEmpty()) return block;
        return {location, 0};
    }
    case 8: return {0, text.size()};
    default: return {location, 0};
    }
}

// Grows the selection by one level. The ladder holds the level reached and the place where it
// began, and units are worked out from that place, not from the current selection. An empty
// selection or a level below 1 starts afresh. The ladder is not compared with the selection, so
// one left at a higher level keeps its old starting place.
std::optional<Range> expandSelection(const QString& text, Range selection, Ladder& ladder) {
    if (ladder.index < 1 || selection.length == 0) {
        ladder.baseLocation = std::min(selection.location, text.size());
        ladder.index = 0;
    }
    for (int i = ladder.index < 7 ? ladder.index + 1 : 8; i <= 8; ++i) {
        const Range r = selectionRangeForLevel(text, i, ladder.baseLocation);
        // Levels that are empty or equal to the selection are skipped, so a successful step shows
        // a change. When none is left the ladder stays as it was.
        if (!r.isEmpty() && r != selection) {
            ladder.index = i;
            return r;
        }
    }
    return std::nullopt;
}

std::optional<Range> shrinkSelection(const QString& text, Range selection, Ladder& ladder) {
    (void)selection;
    if (ladder.index <= 0) return std::nullopt;
    // Below the word level there is just the caret, put back where the expansion began. The
    // location is clamped in case the text has become shorter.
    if (ladder.index == 1) {
        ladder.index = 0;
        return Range{std::min(ladder.baseLocation, text.size()), 0};
    }
    // Ranges are recomputed from the starting place, so no list of earlier selections is needed;
    // levels that are empty there are passed over.
    for (int b = ladder.index - 1; b >= 1; --b) {
        const Range r = selectionRangeForLevel(text, b, ladder.baseLocation);
        if (!r.isEmpty()) {
            ladder.index = b;
            return r;
        }
    }
    return std::nullopt;
}

std::optional<Range> previousUnitRange(const QString& text, int level, Range current) {
    const qsizetype s = current.location;
    if (s <= 0 || text.isEmpty() || level < 1 || level > 7) return std::nullopt;
    // Accepts a unit just if it ends at or before the start of the current one, so the result does
    // not overlap it.
    auto endsBy = [&](Range r) -> std::optional<Range> {
        if (!r.isEmpty() && r.end() <= s) return r;
        return std::nullopt;
    };
    switch (level) {
    case 1: {
        qsizetype j = s - 1;
        while (j >= 0 && !isAlphanumeric(text[j])) --j;
        if (j < 0) return std::nullopt;
        return endsBy(wordRange(text, j));
    }
    // Delimited parts have no natural neighbour, so these levels move by lines.
    case 2:
    case 3: return endsBy(lineRange(text, s - 1));
    case 4: {
        // Steps back until a sentence ends before the current one. In "One. Two." from 5, location
        // 4 still gives the second sentence, as the space leads into it; location 3 gives 0 to 4,
        // which is accepted. The location falls with each round, so the loop ends.
        const qsizetype q = sentenceRange(text, s).location;
        if (q < 1) return std::nullopt;
        qsizetype c = q - 1;
        for (;;) {
            const Range t = sentenceRange(text, c);
            if (auto r = endsBy(t)) return r;
            const qsizetype m = t.isEmpty() ? c : std::min(t.location, c);
            if (m < 1) return std::nullopt;
            c = m - 1;
        }
    }
    case 5: {
        qsizetype c = s;
        while (c > 0) {
            const Range p = lineRange(text, c - 1);
            if (auto r = endsBy(p)) return r;
            if (c == 1) return std::nullopt;
            c = p.location;
        }
        return std::nullopt;
    }
    case 6: return endsBy(nonblankRunRange(text, s - 1));
    case 7: {
        const Range block = blockRange(text, s - 1);
        if (!block.isEmpty()) return endsBy(block);
        if (auto r = endsBy(indentedCodeBlockRange(text, s - 1))) return r;
        Range outer;
        if (fencedCodeRanges(text, s - 1, nullptr, &outer)) return endsBy(outer);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<Range> nextUnitRange(const QString& text, int level, Range current) {
    const qsizetype a = current.end();
    if (text.isEmpty() || a >= text.size() || level < 1 || level > 7) return std::nullopt;
    // The mirror of endsBy: the unit must start at or after the end of the current one.
    auto startsBy = [&](Range r) -> std::optional<Range> {
        if (!r.isEmpty() && r.location >= a) return r;
        return std::nullopt;
    };
    switch (level) {
    case 1: {
        qsizetype i = a;
        while (i < text.size() && !isAlphanumeric(text[i])) ++i;
        if (i >= text.size()) return std::nullopt;
        return startsBy(wordRange(text, i));
    }
    case 2:
    case 3: return startsBy(lineRange(text, a));
    case 4:
        for (qsizetype i = a; i < text.size(); ++i) {
            if (auto r = startsBy(sentenceRange(text, i))) return r;
            // Line breaks between sentences are stepped over; on another character that leads to
            // no new sentence the search gives up.
            if (text[i] != u'\r' && text[i] != u'\n') return std::nullopt;
        }
        return std::nullopt;
    case 5: {
        const Range p = lineRange(text, a);
        if (p.isEmpty()) return std::nullopt;
        // When the current range ends in the middle of a line, the rest of that line is no new
        // unit, so the next line is taken.
        if (p.location < a) {
            if (p.end() >= text.size()) return std::nullopt;
            return startsBy(lineRange(text, p.end()));
        }
        return p;
    }
    case 6: return startsBy(nonblankRunRange(text, a));
    case 7: {
        if (auto r = startsBy(blockRange(text, a))) return r;
        if (auto r = startsBy(indentedCodeBlockRange(text, a))) return r;
        Range outer;
        if (fencedCodeRanges(text, a, nullptr, &outer)) return startsBy(outer);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<Range> extendSelectionInScope(const QString& text, Range selection, int level,
                                            qsizetype baseLocation, bool right) {
    if (level < 1) return std::nullopt;
    Range current = selection;
    // An empty selection first becomes the unit at the base location, so the first step covers two
    // units. In "one two three" at level 1 with base 5, going right gives 4 to 13.
    if (current.isEmpty()) {
        current = selectionRangeForLevel(text, level, baseLocation);
        if (current.isEmpty()) return std::nullopt;
    }
    const auto other = right ? nextUnitRange(text, level, current) : previousUnitRange(text, level, current);
    if (!other) return std::nullopt;
    // The result spans both units and whatever lies between them, such as the space between two
    // words.
    const qsizetype start = std::min(other->location, current.location);
    const qsizetype end = std::max(other->end(), current.end());
    return Range{start, end - start};
}

Range paragraphMove(const QString& text, Range selection, ParagraphMove move) {
    const qsizetype t = text.size();
    const qsizetype p = selection.location, n = selection.length;
    const qsizetype r = std::min(p, t);
    const Range para = lineRange(text, r);
    const qsizetype u = para.location;
    qsizetype v = para.end();
    // The paragraph's end is placed before its terminator, and CR LF is stepped over as a pair so
    // that the caret does not land between the two.
    if (!para.isEmpty() && v <= t && v > 0 && (text[v - 1] == u'\r' || text[v - 1] == u'\n')) {
        --v;
        if (v > u && text[v] == u'\n' && text[v - 1] == u'\r') --v;
    }
    switch (move) {
    case ParagraphMove::toBeginning: return {u, 0};
    case ParagraphMove::toEnd: return {v, 0};
    case ParagraphMove::toBeginningExtending: {
        // The end of the selection stays fixed and its start moves to the beginning of the line.
        // In "ab\ncd" a caret at 4 gives 3 to 4.
        const qsizetype a = n > 0 ? p + n : r;
        return {u, std::max<qsizetype>(0, a - u)};
    }
    case ParagraphMove::toEndExtending: {
        qsizetype a = n > 0 ? p : r;
        // A start that lies beyond the line's end is pulled back to it; the length would otherwise
        // be negative.
        a = std::min(a, v);
        return {a, v - a};
    }
    }
    return selection;
}

// ---------------------------------------------------------------- references and footnotes

bool inExcludedContext(const QString& text, qsizetype location) {
    // In code, brackets are ordinary text, so the reference and footnote keys do nothing there.
    if (fencedCodeRanges(text, location, nullptr, nullptr)) return true;
    if (!text.isEmpty() && location <= text.size()) return !indentedCodeBlockRange(text, location).isEmpty();
    return false;
}

int highestNumber(const QString& text, bool footnotes) {
    if (text.isEmpty()) return 0;
    int best = 0;
    auto it = (footnotes ? footnoteNumbers() : referenceNumbers()).globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // The patterns have one group for a use and one for a definition, of which one takes part
        // in a match. Numbers too large for an int fail the conversion and are ignored. With no
        // numbers the result is 0, which makes the first new one 1.
        for (int g = 1; g <= m.lastCapturedIndex(); ++g) {
            if (m.capturedLength(g) <= 0) continue;
            bool ok = false;
            const int value = m.captured(g).toInt(&ok);
            if (ok) best = std::max(best, value);
        }
    }
    return best;
}

QString leadingNewlinesForAppend(const QString& text) {
    // Leaves a blank line between the text and what is appended: "a" needs two line feeds, "a\n"
    // one, and empty text none.
    if (text.isEmpty() || text.endsWith(QStringLiteral("\n\n"))) return {};
    if (text.endsWith(u'\n')) return QStringLiteral("\n");
    return QStringLiteral("\n\n");
}

namespace {

struct ReferenceContext {
    // The form is 1 for [text][id], 2 for [id] alone and 3 for a definition, [id]: at the start of
    // a line. The range is given in positions of the whole text.
    int form = 0;
    QString id;
    Range range;
};

std::optional<ReferenceContext> referenceContext(const QString& text, Range r) {
    if (text.isEmpty()) return std::nullopt;
    const qsizetype l = std::min(r.location, text.size());
    const Range line = lineRange(text, l);
    const QString body = lineBody(text, line);
    const Range test = r.length > 0 ? r : Range{l, 0};
    // The definition is tested first because its [id] also fits the pattern for form 2. It applies
    // wherever the caret is on the line.
    const auto def = referenceDefinition().match(body);
    if (def.hasMatch() && rangesIntersect(test, line))
        return ReferenceContext{3, def.captured(3), {line.location + def.capturedStart(2), def.capturedLength(2)}};
    // Form 1 goes before form 2 for the same kind of reason: the second bracket of [text][id]
    // would pass for a lone [id].
    for (int form : {1, 2}) {
        auto it = (form == 1 ? fullReference() : shortcutReference()).globalMatch(body);
        while (it.hasNext()) {
            const auto m = it.next();
            const Range found{line.location + m.capturedStart(0), m.capturedLength(0)};
            if (rangesIntersect(found, test)) return ReferenceContext{form, m.captured(1), found};
        }
    }
    return std::nullopt;
}

QRegularExpression idPattern(const QString& format, const QString& id) {
    // Escaped so that an id such as a.b matches its full stop literally instead of standing for an
    // arbitrary character.
    const QString escaped = QRegularExpression::escape(id);
    return compiled(QString(format).replace(QStringLiteral("%@"), escaped), true);
}

std::optional<Edit> caretAfterFirstMatch(const QString& text, const QRegularExpression& re) {
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return caretMove(m.capturedEnd(0));
}

// The first match whose line is not a definition (of `definition`).
std::optional<Edit> caretAfterFirstUse(const QString& text, const QRegularExpression& use,
                                       const QRegularExpression& definition) {
    auto it = use.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // A definition contains the same brackets as a use, so the match alone cannot tell them
        // apart; the whole line is tested.
        const Range line = lineRange(text, m.capturedStart(0));
        if (!definition.match(lineBody(text, line)).hasMatch()) return caretMove(m.capturedEnd(0));
    }
    return std::nullopt;
}

// Replaces `selection` by `use` and appends `definition` at the end of the text, as one edit.
Edit useWithDefinition(const QString& text, Range selection, const QString& use, const QString& definition) {
    const QString after = text.mid(selection.end());
    const QString changed = text.left(selection.location) + use + after;
    // The line breaks are chosen by the text as it is after the use has gone in, which matters
    // when the selection reaches the end.
    const QString appended = leadingNewlinesForAppend(changed) + definition;
    const QString replacement = use + after + appended;
    // The range runs from the selection to the end of the text, so both changes fit in one
    // replacement. Turning the "a" of "a b" into "[a][1]" gives "[a][1] b\n\n[1]: " with the caret
    // at the very end. The selection has to lie within the text.
    return replaceEdit({selection.location, text.size() - selection.location}, replacement,
                       {selection.location + replacement.size(), 0});
}

Edit appendAtEnd(const QString& text, const QString& definition) {
    const QString appended = leadingNewlinesForAppend(text) + definition;
    return replaceEdit({text.size(), 0}, appended, {text.size() + appended.size(), 0});
}

}  // namespace

// Moves between a reference and its definition, or makes a new pair. On a use the caret jumps
// behind the definition, and a missing definition is appended; on a definition it jumps to the
// first use. Elsewhere a selection becomes a reference with the next free number, and a bare caret
// changes nothing.
KeyAnswer referenceLinkKey(const QString& text, Range selection) {
    const qsizetype l = (!text.isEmpty() && selection.location > text.size()) ? text.size() : selection.location;
    if (inExcludedContext(text, l)) return {true, std::nullopt};
    const auto context = referenceContext(text, selection.length > 0 ? selection : Range{l, 0});
    if (context && (context->form == 1 || context->form == 2)) {
        if (auto jump = caretAfterFirstMatch(text, idPattern(QStringLiteral("^\\s*\\[%@\\]:\\s*"), context->id)))
            return {true, jump};
        if (context->id.isEmpty()) return {false, std::nullopt};
        return {true, appendAtEnd(text, u'[' + context->id + QStringLiteral("]: ")), true};
    }
    if (context) {
        const QString escaped = QRegularExpression::escape(context->id);
        // Accepts both ways of using the id: behind a text in brackets, or alone and not followed
        // by another bracket or a parenthesis.
        const auto use = compiled(QStringLiteral("(\\[[^\\]\\n]+\\]\\[%1\\]|\\[%1\\](?![(\\[]))").arg(escaped), true);
        return {true, caretAfterFirstUse(text, use, idPattern(QStringLiteral("^\\s*\\[%@\\]:"), context->id))};
    }
    if (selection.length > 0 && selection.end() <= text.size()) {
        const int n = highestNumber(text, false) + 1;
        const QString use = QStringLiteral("[%1][%2]").arg(text.mid(selection.location, selection.length)).arg(n);
        return {true, useWithDefinition(text, selection, use, QStringLiteral("[%1]: ").arg(n))};
    }
    return {true, std::nullopt};
}

// The same scheme for footnotes, with two differences: a jump whose target is not found answers
// false and appends nothing, and a bare caret also creates a footnote.
KeyAnswer footnoteKey(const QString& text, Range selection) {
    const qsizetype l = (!text.isEmpty() && selection.location > text.size()) ? text.size() : selection.location;
    if (inExcludedContext(text, l)) return {true, std::nullopt};
    if (!text.isEmpty() && l <= text.size()) {
        const Range line = lineRange(text, l);
        const QString body = lineBody(text, line);
        const auto def = footnoteDefinition().match(body);
        if (def.hasMatch()) {
            const QString n = QString::number(def.captured(3).toLongLong());
            const auto use = compiled(QStringLiteral("\\[\\^%1\\]").arg(n), true);
            const auto defn = compiled(QStringLiteral("^\\s*\\[\\^%1\\]:").arg(n), true);
            const auto jump = caretAfterFirstUse(text, use, defn);
            return {jump.has_value(), jump};
        }
        auto it = footnoteUse().globalMatch(body);
        while (it.hasNext()) {
            const auto m = it.next();
            const qsizetype offset = l - line.location;
            // Both edges count, so a caret directly before or behind [^1] jumps too.
            if (m.capturedStart(0) <= offset && offset <= m.capturedEnd(0)) {
                const QString n = QString::number(m.captured(1).toLongLong());
                const auto jump =
                    caretAfterFirstMatch(text, compiled(QStringLiteral("^\\s*\\[\\^%1\\]:\\s*").arg(n), true));
                return {jump.has_value(), jump};
            }
        }
    }
    const int n = highestNumber(text, true) + 1;
    const QString use = QStringLiteral("[^%1]").arg(n);
    if (selection.length > 0 && selection.end() <= text.size()) {
        // The selected words move into the definition and the use takes their place, whereas a
        // reference link keeps them as its label.
        const QString definition =
            QStringLiteral("[^%1]: %2").arg(n).arg(text.mid(selection.location, selection.length));
        return {true, useWithDefinition(text, selection, use, definition)};
    }
    // Typed inside or at the end of a word, the footnote goes after the word.
    qsizetype point = std::min(l, text.size());
    const Range word = wordRange(text, point);
    // With the caret at 2 in "word" the result is "word[^1]" plus the definition. At the very
    // start of a word the point stays before it.
    if (!word.isEmpty() && word.location < point && point <= word.end()) point = word.end();
    return {true, useWithDefinition(text, {point, 0}, use, QStringLiteral("[^%1]: ").arg(n))};
}

// ---------------------------------------------------------------- typing, Return, paste

std::optional<Edit> typedCharacter(const QString& text, Range range, QChar c) {
    // Answers a typed character with an edit, or with nothing when it should be inserted as usual.
    // Depending on the surroundings it wraps a selection, steps over a closing character that is
    // already there, inserts a pair, or breaks up an empty pair.
    const qsizetype l = std::clamp<qsizetype>(range.location, 0, text.size());
    const QChar prev = at(text, l - 1);
    const QChar next = at(text, l);
    static const QHash<QChar, QChar> wrapPairs{{u'"', u'"'}, {u'\'', u'\''}, {u'*', u'*'}, {u'_', u'_'},
                                               {u'`', u'`'}, {u'(', u')'},   {u'[', u']'}, {u'<', u'>'}};
    if (range.length > 0) {
        if (!wrapPairs.contains(c)) return std::nullopt;
        // The selected text is kept between the two characters and stays selected, so typing
        // another one wraps it again.
        return wrapSelection(text, {l, range.length}, QString(c), QString(wrapPairs.value(c)));
    }
    const Range caret{l, 0};
    auto stepOver = [&] { return caretMove(l + 1); };
    auto autoPair = [&](QChar open, QChar close) -> std::optional<Edit> {
        // Pairs are made just where whitespace or an end of the text lies on both sides, so the
        // apostrophe in "don't" stays single.
        if ((l == 0 || isWhitespaceOrNewline(prev)) && (l >= text.size() || isWhitespaceOrNewline(next)))
            return insertPair(caret, QString(open), QString(close));
        return std::nullopt;
    };
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'*':
    case u'_':
        if (next == c) return stepOver();
        return autoPair(c, c);
    case u'`':
        if (next == c) return stepOver();
        if (l >= 2 && text[l - 1] == u'`' && text[l - 2] == u'`' && (l == 2 || text[l - 3] != u'`'))
            return std::nullopt;
        return autoPair(c, c);
    case u'(':
    case u'[':
    case u'<':
        if (next == wrapPairs.value(c)) return stepOver();
        return autoPair(c, wrapPairs.value(c));
    case u')':
    case u']':
    case u'>':
        // A closing character already behind the caret is passed instead of doubled.
        if (next == c) return stepOver();
        return std::nullopt;
    case u' ': {
        if (l >= text.size()) return std::nullopt;
        static const QHash<QChar, QChar> openerOf{{u'"', u'"'}, {u'\'', u'\''}, {u'*', u'*'}, {u'_', u'_'},
                                                  {u'`', u'`'}, {u')', u'('},   {u']', u'['}, {u'>', u'<'}};
        // A space typed inside an empty pair replaces the closing half. A star typed on an empty
        // line has become "**" with the caret between; the space turns that into "* ", the start
        // of a list item.
        if (openerOf.contains(next) && prev == openerOf.value(next))
            return replaceEdit({l, 1}, QStringLiteral(" "), {l + 1, 0});
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Continues the structure of the current line on the next one. A fence is tested first, then a
// list item, then a quote; a line of another kind gives no edit, which leaves Return to its usual
// meaning.
std::optional<Edit> returnKey(const QString& text, Range selection) {
    const qsizetype p = std::clamp<qsizetype>(selection.location, 0, text.size());
    const Range line = lineRange(text, p);
    const qsizetype s = line.location;
    const QString c = stripLineBreaks(text.mid(line.location, line.length));
    const auto fence = returnFence().match(c);
    bool closes = false;
    if (fence.hasMatch()) {
        const QString indent = fence.captured(1), ticks = fence.captured(2);
        if (s > 0) {
            // Counts the fence lines of the same length above this one. An odd number means that a
            // block is open and this line closes it, so no further fence is added. On the first
            // line nothing can be open.
            const auto counting =
                compiled(QStringLiteral("^(?:\\s*)(`{%1})\\s*(?:\\w*)\\s*$").arg(ticks.size()), true);
            int count = 0;
            auto it = counting.globalMatch(text.left(s));
            while (it.hasNext()) {
                it.next();
                ++count;
            }
            closes = count % 2 == 1;
        }
        if (!closes) {
            // Adds an empty line and the closing fence, with the caret on the empty line: Return
            // after "```" at 3 inserts "\n\n```\n" and puts the caret at 4.
            const QString inserted = QStringLiteral("\n%1\n%2%3\n").arg(indent, indent, ticks);
            return replaceEdit(selection, inserted, {p + indent.size() + 1, 0});
        }
    }
    // Return on an item or quote without text ends the list or quote: the line, marker included,
    // gives way to an empty one.
    auto endLine = [&] { return replaceEdit(line, QStringLiteral("\n"), {s, 0}); };
    const auto item = returnListItem().match(c);
    if (item.hasMatch()) {
        const QString indent = item.captured(1), marker = item.captured(2), rest = item.captured(3);
        if (hasTextBesidesSpaces(rest)) {
            QString newMarker;
            // A number counts on from the items above, with this line included, so "1. a" is
            // followed by "2. ". A bullet is repeated as it is.
            if (marker.contains(QRegularExpression(QStringLiteral("\\d"))))
                newMarker = QStringLiteral("%1. ").arg(nextNumberedListIndex(indent, text, p));
            else
                newMarker = marker.endsWith(u' ') ? marker : marker + u' ';
            const QString inserted = u'\n' + indent + newMarker;
            return replaceEdit(selection, inserted, {selection.location + inserted.size(), 0});
        }
        return endLine();
    }
    const auto quote = returnQuote().match(c);
    if (quote.hasMatch()) {
        if (hasTextBesidesSpaces(quote.captured(2))) {
            // The whole prefix is repeated, so a nested quote such as "> > a" goes on at the same
            // depth.
            const QString inserted = u'\n' + quote.captured(1);
            return replaceEdit(selection, inserted, {selection.location + inserted.size(), 0});
        }
        return endLine();
    }
    return std::nullopt;
}

// Guesses how many characters make one level from a single indentation: a tab is 1, and for spaces
// 4 or 2. Four, eight and odd counts give 4; two and six give 2.
int indentUnitSize(const QString& indent) {
    if (indent.isEmpty()) return 4;
    if (indent.startsWith(u'\t')) return 1;
    qsizetype s = 0;
    while (s < indent.size() && indent[s] == u' ') ++s;
    return (s % 4 == 0 || s % 2 == 1) ? 4 : 2;
}

IndentStyle detectIndentStyle(const QString& text, qsizetype location) {
    IndentStyle style;
    // Looks at no more than 1000 characters, beginning 500 before the location, so the style near
    // the caret decides and long texts stay cheap.
    const qsizetype start = std::max<qsizetype>(0, location - 500);
    if (start >= text.size()) return style;
    const qsizetype length = std::min(std::min<qsizetype>(text.size(), 1000), text.size() - start);
    const QString window = text.mid(start, length);
    int tab = 0, two = 0, four = 0;
    auto it = indentedItem().globalMatch(window);
    while (it.hasNext()) {
        const QString indent = it.next().captured(1);
        if (indent.startsWith(u'\t')) ++tab;
        else if (indent.size() % 4 == 0) ++four;
        else if (indent.size() % 2 == 0) ++two;
    }
    // Tabs win a tie against spaces, and four spaces win against two. With no indented list item
    // in the window, the default style is returned.
    if (tab > 0 && tab >= two && tab >= four) return {4, true};
    if (two > four) return {2, false};
    if (four > 0 || two > 0) return {4, false};
    return style;
}

namespace {
// Drops the entries whose indentation is at least this many characters. Plain text at the margin
// therefore ends all lists, while text indented by 2 leaves a list at the margin running.
void endListsDeeperThan(QHash<QString, int>& table, qsizetype width) {
    for (auto it = table.begin(); it != table.end();) {
        if (it.key().size() >= width) it = table.erase(it);
        else ++it;
    }
}
}  // namespace

// Returns the number that the next item at this indentation should get. The table maps an
// indentation string to that number, so a tab and four spaces are separate lists.
int nextNumberedListIndex(const QString& indent, const QString& text, qsizetype location) {
    QHash<QString, int> table;
    forEachLine(text, [&](Range line) {
        // The line that holds the location still counts; those starting after it do not.
        if (line.location > location) return false;
        const QString body = lineBody(text, line);
        const auto m = numberedItem().match(body);
        if (m.hasMatch()) {
            // Items are counted and their written numbers ignored: after "1. a\n1. b" the answer
            // is 3. Blank lines leave the counts alone.
            table[m.captured(1)] = table.value(m.captured(1), 1) + 1;
        } else if (!isBlank(QString(body).remove(u' ').remove(u'\t'))) {
            endListsDeeperThan(table, leadingSpacesAndTabs(body));
        }
        return true;
    });
    return table.value(indent, 1);
}

QString preferredUnorderedBullet(const QString& indent, const QString& text, qsizetype location) {
    QString bullet = QStringLiteral("*");
    forEachLine(text, [&](Range line) {
        if (line.location >= location) return false;
        const auto m = bulletItem().match(lineBody(text, line));
        // The last bullet before the location with exactly this indentation wins; a star is used
        // when there is none.
        if (m.hasMatch() && m.captured(1) == indent) bullet = m.captured(2);
        return true;
    });
    return bullet;
}

// Refits a pasted list to the document's own indentation. Depth is measured from the least
// indented item and written out again in the document's unit below the target line's indentation;
// markers and texts are kept. Pasted text whose first line is no list item gives nothing.
std::optional<QString> transformedListFromPaste(const QString& text, const QString& pasted, Range target) {
    struct Entry {
        QString indent, marker, rest;
        bool continuation = false;
    };
    std::vector<Entry> entries;
    bool anyItem = false;
    for (const QString& line : pasted.split(u'\n')) {
        const auto m = pastedItem().match(line);
        if (m.hasMatch()) {
            entries.push_back({m.captured(1), m.captured(2), m.captured(3), false});
            anyItem = true;
        } else {
            if (!anyItem) return std::nullopt;
            // A line without a marker belongs to the item before it.
            entries.push_back({{}, {}, line, true});
        }
    }
    if (!anyItem) return std::nullopt;
    qsizetype smallest = -1;
    QString firstIndent;
    for (const Entry& e : entries) {
        if (e.continuation) continue;
        if (smallest < 0) firstIndent = e.indent;
        smallest = smallest < 0 ? e.indent.size() : std::min(smallest, e.indent.size());
    }
    const Range targetLine = lineRange(text, std::clamp<qsizetype>(target.location, 0, text.size()));
    // When the target line is itself a list item, the pasted items start at its indentation,
    // otherwise at the margin.
    const auto base = codeListItem().match(lineBody(text, targetLine));
    const QString baseIndent = base.hasMatch() ? base.captured(1) : QString();
    const QString unit = detectIndentStyle(text, target.location).unit();
    const int step = indentUnitSize(firstIndent);
    QString out;
    bool first = true;
    for (const Entry& e : entries) {
        if (e.continuation) {
            out += u'\n' + baseIndent + e.rest;
        } else {
            // With a step of 4 and a smallest indentation of 0, an item indented by four spaces
            // has depth 1 and gets one unit, perhaps a tab, in their place.
            const qsizetype depth = (step == 0 || e.indent.size() < smallest) ? 0 : (e.indent.size() - smallest) / step;
            if (!first) out += u'\n';
            out += baseIndent + unit.repeated(depth) + e.marker + e.rest;
        }
        first = false;
    }
    return out;
}

// A list is tried first, then an address; other text gives no edit. An address passed in by the
// caller goes before one recognised in the text.
std::optional<Edit> pasteEdit(const QString& text, Range selection, const QString& pasted, const QString& url) {
    if (pasted.isEmpty()) return std::nullopt;
    if (auto list = transformedListFromPaste(text, pasted, selection))
        return replaceEdit(selection, *list, {selection.location + list->size(), 0});
    QString u = url;
    if (u.isEmpty()) {
        const QString trimmed = pasted.trimmed();
        const QUrl parsed(trimmed, QUrl::StrictMode);
        // The pattern asks for a scheme, "://" and no spaces, so a phrase that merely contains an
        // address is not turned into a link.
        if (urlText().match(trimmed).hasMatch() && parsed.isValid() && !parsed.scheme().isEmpty()) u = trimmed;
    }
    if (u.isEmpty()) return std::nullopt;
    QString inserted;
    if (selection.length > 0) {
        // The selection becomes the label of the link.
        inserted = QStringLiteral("[%1](%2)").arg(text.mid(selection.location, selection.length), u);
    } else {
        const Range line = lineRange(text, selection.location);
        const QString body = lineBody(text, line);
        const qsizetype offset = selection.location - line.location;
        // Between parentheses on the same line, or behind a definition's "[id]:", the address
        // stands as it is; elsewhere angle brackets make it a link.
        const bool inParens = body.left(offset).contains(u'(') && body.mid(offset).contains(u')');
        const bool bare = !body.isEmpty() && (definitionLine().match(body).hasMatch() || inParens);
        inserted = bare ? u : QStringLiteral("<%1>").arg(u);
    }
    return replaceEdit(selection, inserted, {selection.location + inserted.size(), 0});
}

// ---------------------------------------------------------------- indentation and lines

namespace {

// One outdent step of a list item's indentation; none when no rule applies.
std::optional<QString> outdentListIndent(const QString& w, const QString& unit) {
    // The document's own unit goes first. The fallbacks let a line indented in another style move
    // as well: with a tab as the unit, two spaces are still removed.
    if (w.startsWith(unit)) return w.mid(unit.size());
    if (w.startsWith(u'\t')) return w.mid(1);
    if (w.startsWith(QStringLiteral("    "))) return w.mid(4);
    if (w.startsWith(QStringLiteral("  "))) return w.mid(2);
    if (w.startsWith(u' ')) return w.mid(1);
    return std::nullopt;
}

QString outdentPlain(const QString& t, const IndentStyle& style) {
    const QString unit = style.unit();
    if (t.startsWith(unit)) return t.mid(unit.size());
    if (t.startsWith(u'\t')) return t.mid(1);
    qsizetype n = 0;
    while (n < t.size() && n < style.width && t[n] == u' ') ++n;
    // Removes up to one width of spaces, so a line with three of them and a width of 4 loses all
    // three.
    return t.mid(n);
}

QString lineBreakOf(const QString& text, Range line) {
    const QString whole = text.mid(line.location, line.length);
    // Kept apart so that a rewritten line gets its own terminator back, be it LF, CR LF or none at
    // the end of the text.
    return whole.mid(lineBody(text, line).size());
}

}  // namespace

// Indents or outdents the lines the selection touches, as one replacement of them all. List items
// change their leading whitespace, quotes their nesting, and other lines gain or lose one unit in
// front.
std::optional<Edit> indentSelectedLines(const QString& text, Range selection, bool outdent) {
    const qsizetype p = std::clamp<qsizetype>(selection.location, 0, text.size());
    const qsizetype n = std::clamp<qsizetype>(selection.length, 0, text.size() - p);
    const Range run = lineRangeOf(text, {p, n});
    const qsizetype b = run.location;
    const IndentStyle style = detectIndentStyle(text, b);
    const QString unit = style.unit();
    struct Changed {
        Range old;
        QString fresh;
    };
    std::vector<Changed> lines;
    qsizetype pos = b;
    // The body runs at least once, so an empty line or an empty text is handled too. An empty
    // range cannot move the position on, hence the break below.
    do {
        const Range line = lineRange(text, pos);
        const QString whole = text.mid(line.location, line.length);
        const QString d = lineBody(text, line);
        const QString brk = lineBreakOf(text, line);
        QString fresh;
        const auto item = indentListItem().match(d);
        const auto quote = indentQuote().match(d);
        if (item.hasMatch()) {
            const QString w = item.captured(1), rest = d.mid(w.size());
            if (outdent) fresh = (outdentListIndent(w, unit).value_or(w)) + rest + brk;
            else fresh = unit + w + rest + brk;
        } else if (quote.hasMatch() && d.contains(u'>')) {
            // The depth of a quote lies in its markers: "> a" becomes "> > a" and back again.
            // Outdenting the last level leaves plain text.
            const QString q = quote.captured(2);
            if (outdent) {
                const QString q2 = q.startsWith(QStringLiteral("> ")) ? q.mid(2) : q.startsWith(u'>') ? q.mid(1) : q;
                fresh = quote.captured(1) + q2 + quote.captured(3) + brk;
            } else {
                fresh = quote.captured(1) + q + QStringLiteral("> ") + quote.captured(3) + brk;
            }
        } else {
            fresh = outdent ? outdentPlain(whole, style) : unit + whole;
        }
        lines.push_back({line, fresh});
        if (line.isEmpty()) break;
        pos = line.end();
    } while (pos < run.end());
    QString replacement;
    for (const Changed& c : lines) replacement += c.fresh;
    const qsizetype newLength = text.size() - run.length + replacement.size();
    Range newSelection;
    if (n > 0) {
        const qsizetype end = p + n;
        // The running total holds the growth of the lines so far, the current one included. Each
        // end of the selection takes the total of its own line. With four spaces as the unit,
        // selecting 0 to 3 in "a\nb" gives 4 to 11.
        qsizetype acc = 0, startShift = 0, endShift = 0;
        bool startFound = false, endFound = false;
        for (const Changed& c : lines) {
            acc += c.fresh.size() - c.old.length;
            // The extra 1 lets an empty last line contain its own start.
            if (!startFound && c.old.location <= p && p < std::max(c.old.end(), c.old.location + 1)) {
                startShift = acc;
                startFound = true;
            }
            // An end that lies on a line's end belongs to that line, so it does not take on the
            // growth of the next.
            if (!endFound && c.old.location < end && c.old.end() >= end) {
                endShift = acc;
                endFound = true;
            }
        }
        if (!startFound) startShift = acc;
        if (!endFound) endShift = acc;
        const qsizetype s = std::clamp<qsizetype>(p + startShift, 0, newLength);
        const qsizetype e = std::clamp<qsizetype>(end + endShift, 0, newLength);
        newSelection = {s, std::max<qsizetype>(0, e - s)};
    } else {
        const QString& c = lines.front().fresh;
        // The last place on the line before its line feed; the caret is kept between the line's
        // start and here, so a large outdent cannot push it onto another line.
        const qsizetype h = b + c.size() - (c.endsWith(u'\n') ? 1 : 0);
        const qsizetype shift = outdent ? c.size() - lines.front().old.length : unit.size();
        qsizetype caret = p + shift;
        if (caret <= b) caret = b;
        caret = std::min({caret, h, newLength});
        newSelection = {caret, 0};
    }
    return replaceEdit(run, replacement, newSelection);
}

std::optional<Edit> tabIndent(const QString& text, Range selection, bool outdent) {
    const qsizetype p = std::clamp<qsizetype>(selection.location, 0, text.size());
    const Range line = lineRange(text, p);
    const qsizetype s = line.location;
    const QString e = text.mid(line.location, line.length);
    const QString g = lineBody(text, line);
    // True when the caret stands within the line's leading whitespace or directly behind it.
    // Further inside, the work goes to indentSelectedLines.
    const bool inLeading = leadingSpacesAndTabs(g) >= std::min<qsizetype>(p - s, g.size());
    if (isBlank(e)) return replaceEdit({p, 0}, QStringLiteral("\t"), {p + 1, 0});
    if (!inLeading) return indentSelectedLines(text, selection, outdent);
    const IndentStyle style = detectIndentStyle(text, p);
    const QString unit = style.unit();
    const QString brk = lineBreakOf(text, line);
    auto lineEdit = [&](const QString& body, qsizetype caret) {
        // Keeps the caret on the line, before its terminator.
        caret = std::min(caret, s + body.size());
        return replaceEdit(line, body + brk, {caret, 0});
    };
    const auto item = indentListItem().match(g);
    if (item.hasMatch()) {
        const QString w = item.captured(1), rest = g.mid(w.size());
        if (outdent) {
            const auto w2 = outdentListIndent(w, unit);
            if (!w2) return std::nullopt;
            // The caret moves with the text behind it, but not past the start of the line.
            return lineEdit(*w2 + rest, s + std::max<qsizetype>(0, (p - s) + w2->size() - w.size()));
        }
        return lineEdit(unit + w + rest, p + unit.size());
    }
    const auto quote = indentQuote().match(stripLineBreaks(e));
    if (quote.hasMatch()) {
        const QString ws = quote.captured(1), q = quote.captured(2), rest = quote.captured(3);
        if (outdent) {
            QString q2;
            if (q.startsWith(QStringLiteral("> "))) q2 = q.mid(2);
            else if (q.startsWith(u'>')) q2 = q.mid(1);
            else return std::nullopt;
            return lineEdit(ws + q2 + rest, s + std::max<qsizetype>(0, (p - s) + q2.size() - q.size()));
        }
        // The caret moves by the two characters of the added marker.
        return lineEdit(ws + q + QStringLiteral("> ") + rest, p + 2);
    }
    // On a plain line a selection is treated by whole lines; what follows handles a bare caret.
    if (selection.length > 0) return indentSelectedLines(text, selection, outdent);
    const QString j = e.endsWith(u'\n') ? e.chopped(1) : e;
    const QString tail = e.endsWith(u'\n') ? QStringLiteral("\n") : QString();
    const QString fresh = outdent ? outdentPlain(j, style) : unit + j;
    const qsizetype newLength = text.size() - line.length + fresh.size() + tail.size();
    // The caret goes directly behind the new unit, or to the start of the line when outdenting.
    const qsizetype caret = std::min(outdent ? s : s + unit.size(), newLength);
    return replaceEdit(line, fresh + tail, {caret, 0});
}

// Turns a bullet into a number, a number into plain text and plain text into a bullet, keeping
// indentation and terminator.
std::optional<Edit> cycleListMarker(const QString& text, Range selection) {
    const qsizetype p = std::clamp<qsizetype>(selection.location, 0, text.size());
    const Range line = lineRange(text, p);
    const qsizetype s = line.location;
    const QString c = lineBody(text, line);
    const QString brk = lineBreakOf(text, line);
    // A marker with no space behind it, such as "-a" or "1.a", is neither a list item nor plain
    // text, so the line is left alone. Two stars are let through, as they may open bold text.
    if (markerLike().match(c).hasMatch()) return std::nullopt;
    QString fresh;
    // These are the lengths of the new marker (t), of the old marker with its space (o) and of the
    // indentation (i).
    qsizetype t = 0, o = 0, i = 0;
    const auto bullet = cycleBullet().match(c);
    const auto numbered = cycleNumbered().match(c);
    if (bullet.hasMatch()) {
        const QString number = QStringLiteral("%1. ").arg(nextNumberedListIndex(bullet.captured(1), text, p));
        fresh = bullet.captured(1) + number + bullet.captured(3);
        o = bullet.capturedStart(3) - bullet.capturedStart(2);
        t = number.size();
        i = bullet.capturedLength(1);
    } else if (numbered.hasMatch()) {
        fresh = numbered.captured(1) + numbered.captured(3);
        o = numbered.capturedStart(3) - numbered.capturedStart(2);
        t = 0;
        i = numbered.capturedLength(1);
    } else {
        const qsizetype k = leadingSpacesAndTabs(c);
        fresh = c.left(k) + QStringLiteral("* ") + c.mid(k);
        t = 2;
        o = 0;
        i = k;
    }
    const qsizetype w = std::min(p - s, c.size());
    // A caret in the text keeps its place there; one in the marker or indentation goes to the
    // start of the text. In "- abc" with the caret at 4, o is 2 and t is 3, so it lands at 5 in
    // "1. abc", still behind the b.
    const qsizetype offset = t + (w > o + i ? w - o : i);
    return replaceEdit(line, fresh + brk, {s + std::min(offset, fresh.size()), 0});
}

std::optional<Edit> moveLineUp(const QString& text, Range selection) {
    const Range line = lineRange(text, std::clamp<qsizetype>(selection.location, 0, text.size()));
    if (line.location == 0) return std::nullopt;
    const Range previous = lineRange(text, line.location - 1);
    QString moved = text.mid(line.location, line.length);
    // A last line without a terminator gets one, or it would run into the line it now precedes:
    // "a\nb" becomes "b\na\n".
    if (moved.isEmpty() || !isLineBreak(moved.back())) moved += u'\n';
    const QString replacement = moved + text.mid(previous.location, previous.length);
    return replaceEdit({previous.location, line.end() - previous.location}, replacement, {previous.location, 0});
}

std::optional<Edit> moveLineDown(const QString& text, Range selection) {
    const Range line = lineRange(text, std::clamp<qsizetype>(selection.location, 0, text.size()));
    if (line.end() >= text.size()) return std::nullopt;
    const Range next = lineRange(text, line.end());
    const qsizetype d = next.end();
    QString moved = text.mid(line.location, line.length);
    // When the next line is the last and has no terminator, a line feed goes in front of the moved
    // line. Moving "a" down in "a\nb" gives "b\na\n".
    const bool breakBefore = text[d - 1] != u'\r' && text[d - 1] != u'\n';
    if (breakBefore) moved.prepend(u'\n');
    const QString replacement = text.mid(next.location, next.length) + moved;
    // The caret goes to the start of the moved line; in that example this is 3 - 2 + 1, so 2.
    return replaceEdit({line.location, d - line.location}, replacement,
                       {d - line.length + (breakBefore ? 1 : 0), 0});
}

// Makes the numbers of each list run on by one, over the whole text; the selection is just carried
// along. It gives nothing when the numbers are already in order.
std::optional<Edit> renumberNumberedLists(const QString& text, Range selection) {
    if (text.isEmpty()) return std::nullopt;
    struct Change {
        Range range;
        QString number;
    };
    std::vector<Change> changes;
    // The number due next for each indentation string. Plain text ends the lists indented as far
    // as itself or further; blank lines do not.
    QHash<QString, int> expected;
    QChar fenceChar;
    // Above 0 while inside a fence: the length of its opening run. The block closes on a run of
    // the same character at least that long with nothing but blanks behind it.
    qsizetype fenceLength = 0;
    static const QRegularExpression fence = compiled(QStringLiteral("^\\s{0,3}(`{3,}|~{3,})"));
    forEachLine(text, [&](Range line) {
        const QString body = lineBody(text, line);
        const auto f = fence.match(body);
        if (fenceLength > 0) {
            // Inside fenced code nothing is counted or rewritten.
            if (f.hasMatch() && f.captured(1)[0] == fenceChar && f.capturedLength(1) >= fenceLength &&
                isBlank(QStringView(body).mid(f.capturedEnd(1))))
                fenceLength = 0;
            return true;
        }
        if (f.hasMatch()) {
            fenceChar = f.captured(1)[0];
            fenceLength = f.capturedLength(1);
            return true;
        }
        const auto m = numberedItem().match(body);
        if (m.hasMatch()) {
            const QString indent = m.captured(1);
            bool ok = false;
            const qint64 n = m.captured(2).toLongLong(&ok);
            // A list keeps the number its first item has.
            const qint64 g = expected.contains(indent) ? expected.value(indent) : (ok ? n : 1);
            // A number too large to read is rewritten too; as the first of its list it becomes 1.
            // In "9. a\n9. b\n9. c" the second and third turn into 10 and 11.
            if (!ok || n != g)
                changes.push_back({{line.location + m.capturedStart(2), m.capturedLength(2)}, QString::number(g)});
            // Capped, as the table holds ints while the sum is worked out in 64 bits.
            expected[indent] = int(std::min<qint64>(g + 1, std::numeric_limits<int>::max()));
        } else if (!isBlank(QString(body).remove(u' ').remove(u'\t'))) {
            endListsDeeperThan(expected, leadingSpacesAndTabs(body));
        }
        return true;
    });
    if (changes.empty()) return std::nullopt;
    // One edit from the first changed number to the last.
    const qsizetype from = changes.front().range.location;
    const qsizetype to = changes.back().range.end();
    QString replacement;
    qsizetype cursor = from;
    // Carries a position over the changes: it shifts by the growth of the numbers that end at or
    // before it, and a position inside a rewritten number goes to that number's end. In the
    // example above, position 11 becomes 13.
    auto mapped = [&](qsizetype x) {
        qsizetype delta = 0;
        for (const Change& c : changes) {
            if (c.range.end() <= x) delta += c.number.size() - c.range.length;
            else if (c.range.location < x) return c.range.location + delta + c.number.size();
        }
        return x + delta;
    };
    for (const Change& c : changes) {
        // Copies the unchanged text between two numbers, then the new number. This relies on the
        // changes being in text order, which the walk by lines provides.
        replacement += text.mid(cursor, c.range.location - cursor) + c.number;
        cursor = c.range.end();
    }
    const qsizetype start = mapped(selection.location);
    const qsizetype end = mapped(selection.end());
    return replaceEdit({from, to - from}, replacement, {start, std::max<qsizetype>(0, end - start)});
}

}  // namespace VTClassicEditing
