/*
 * Finds highlights, deletions and underlines written with "=" and "~" in Markdown text and
 * rewrites them as HTML elements or CriticMarkup. The range functions search line by line outside
 * code blocks and then drop false matches; the replacing functions turn what is left into a new
 * string through Splicer. Positions hold only for the string they were found in, so each
 * conversion step searches the result of the step before it again. CriticMarkup substitutions are
 * swapped for placeholders before any conversion and put back last, so their tildes are never
 * taken for deletions.
 */
#include "app/pipeline/MarkdownHighlightDetection.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "app/processing/CodeSpanTest.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace MarkdownHighlightDetection {
namespace {

bool debugLogging() {
    return platform::log::enabled(platform::log::Level::Debug);
}

void debug(const QString& line) {
    DDLogDebug(QStringLiteral("[HighlightDebug] ") + line);
}

// Cuts a window of text for the debug log. Near the start of the text the window begins at 0 and
// keeps its full length: location 4 with 10 before gives the characters from 0 on.
QString context(const QString& text, qsizetype location, qsizetype before, qsizetype length) {
    const qsizetype start = std::max<qsizetype>(0, location - before);
    return text.mid(start, length);
}

bool isSpaceOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

// The line without spaces and tabs at both ends; a Windows line end counts as part of the
// line end, so that fences close in CR LF documents too.
QStringView trimmedLine(QStringView line) {
    if (line.endsWith(u'\r')) line.chop(1);
    qsizetype a = 0, b = line.size();
    while (a < b && isSpaceOrTab(line.at(a))) ++a;
    while (b > a && isSpaceOrTab(line.at(b - 1))) --b;
    return line.sliced(a, b - a);
}

// A tab counts as four columns wherever it stands, so two spaces and a tab give 6.
int leadingIndent(QStringView line) {
    int indent = 0;
    for (QChar c : line) {
        if (c == u' ')
            indent += 1;
        else if (c == u'\t')
            indent += 4;
        else
            break;
    }
    return indent;
}

// Expects a line already trimmed. No blank is required after the marker, so "**bold**" and "1.5"
// count as list items too, while "12)" does not.
bool isListItem(QStringView trimmed) {
    if (trimmed.isEmpty()) return false;
    const QChar first = trimmed.at(0);
    if (first == u'-' || first == u'*' || first == u'+') return true;
    qsizetype i = 0;
    while (i < trimmed.size() && trimmed.at(i) >= u'0' && trimmed.at(i) <= u'9') ++i;
    return i > 0 && i < trimmed.size() && trimmed.at(i) == u'.';
}

void appendMatches(const Regex& re, const QString& text, qsizetype start, qsizetype length,
                   QList<VTRange>& out) {
    if (length <= 0) return;
    // The pattern sees only this piece, so no match crosses its ends, and \A or a lookbehind
    // treats its start as the start of the text. Adding start turns a match at 3 in a piece from
    // 40 into location 43.
    const QString piece = text.mid(start, length);
    for (const RegexMatch& m : re.allMatches(piece)) out.append({start + m.start(), m.length()});
}

// The line-wise search outside fenced and indented code.
QList<VTRange> rangesForRegex(const QString& text, const Regex& re) {
    QList<VTRange> ranges;
    if (text.isEmpty() || !re.isValid()) return ranges;
    bool inFence = false;
    QString fence;
    bool inList = false;
    int listIndent = 0;
    qsizetype offset = 0;
    const qsizetype n = text.size();
    // The bound includes n, so a text that ends in a newline gets one last empty line; the missing
    // newline then ends the loop.
    while (offset <= n) {
        const qsizetype newline = text.indexOf(u'\n', offset);
        const qsizetype end = newline < 0 ? n : newline;
        const QStringView line = QStringView(text).sliced(offset, end - offset);
        const QStringView trimmed = trimmedLine(line);
        const int indent = leadingIndent(line);
        bool search = false;
        if (inFence) {
            // Only a line equal to the opening run closes the fence: "````" is not closed by
            // "```". A fence that stays open keeps the rest of the text out of the search.
            if (trimmed == fence) inFence = false;
        } else if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~")) {
            const QChar mark = trimmed.at(0);
            qsizetype run = 0;
            while (run < trimmed.size() && trimmed.at(run) == mark) ++run;
            // Only the run of marks is kept, without the language name: "```cpp" is closed by
            // "```".
            fence = trimmed.first(run).toString();
            inFence = true;
        } else if (isListItem(trimmed)) {
            inList = true;
            listIndent = indent;
            search = true;
        } else if (inList) {
            // Inside a list, code begins eight columns beyond the latest item's marker. For an
            // item at indent 2, a line at indent 9 is searched and one at 10 is not.
            if (indent >= listIndent + 8) {
                search = false;
            } else {
                // Text further left than the item ends the list but is still searched itself.
                // Blank lines do not end it, so items may have empty lines between them.
                if (indent < listIndent && !trimmed.isEmpty()) inList = false;
                search = true;
            }
        } else {
            search = indent < 4;
        }
        if (search) appendMatches(re, text, offset, end - offset, ranges);
        if (newline < 0) break;
        offset = newline + 1;
    }
    return ranges;
}

using CodeSpans = VTNSString::VTCodeSpanTest;

// A line made of "=" only (at least two) under a line that is not blank: a Setext heading's
// underline.
bool isHeadingUnderline(const QString& text, qsizetype location) {
    // The test for location 0 is needed because lastIndexOf takes a start of -1 as the end of the
    // string. When no newline is found, -1 + 1 gives 0, the start of the text.
    const qsizetype lineStart = location > 0 ? text.lastIndexOf(u'\n', location - 1) + 1 : 0;
    if (lineStart == 0) return false;
    qsizetype lineEnd = text.indexOf(u'\n', location);
    if (lineEnd < 0) lineEnd = text.size();
    const QStringView line = trimmedLine(QStringView(text).sliced(lineStart, lineEnd - lineStart));
    if (line.size() < 2 || std::any_of(line.begin(), line.end(), [](QChar c) { return c != u'='; }))
        return false;
    // With lineStart 1 the line above is empty and begins at 0; lineStart - 2 would be -1 and make
    // the search start from the end of the text.
    const qsizetype previousStart = lineStart >= 2 ? text.lastIndexOf(u'\n', lineStart - 2) + 1 : 0;
    return !trimmedLine(QStringView(text).sliced(previousStart, lineStart - 1 - previousStart))
                .isEmpty();
}

// Builds a text from pieces of another one, left to right.
class Splicer {
  public:
    explicit Splicer(const QString& source) : m_source(source) { m_out.reserve(source.size()); }
    // Calls must come in ascending order without overlap, since the text between the last replaced
    // end and start is copied here. A start below m_copied would ask for a slice of negative
    // length.
    void replace(qsizetype start, qsizetype length, const QString& with) {
        m_out += QStringView(m_source).sliced(m_copied, start - m_copied);
        m_out += with;
        m_copied = start + length;
    }
    // To be called once, after the last replacement: m_copied is not moved on, so a second call
    // would add the tail again.
    QString finish() {
        m_out += QStringView(m_source).sliced(m_copied);
        return m_out;
    }

  private:
    // Held by reference, so the source must outlive the Splicer and stay unchanged until finish
    // has returned. The callers assign the result to the source only after that.
    const QString& m_source;
    QString m_out;
    qsizetype m_copied = 0;
};

// Each repetition is atomic: a run of plain characters is never split again. With "[^~]+" in a
// backtracking group an unclosed substitution tried every split of its text, doubling the time
// with each character typed; the atomic form accepts the same texts (what follows a run always
// begins with "~").
const Regex& substitutionPattern() {
    // Both sides need at least one character, and the old side may not hold ">": "{~~a~>b~~}"
    // matches, "{~~a~>~~}" does not.
    static const Regex re(
        QStringLiteral(R"(\{~~(?:(?>[^~>]+|~(?!>))+)~>(?:(?>[^~]+|~(?!~\}))+)~~\})"));
    return re;
}

// The index is the position in the list of held substitutions. The name has no "=" or "~" in it,
// so the conversion steps find no marker inside it.
QString placeholder(qsizetype index) {
    return QStringLiteral("__VTCRITSUB_%1__").arg(index);
}

// CriticMarkup mode: "~~x~~" to "{--x--}" outside code spans, then "==x==" to "{==x==}".
QString convertAsCritic(const QString& protectedText) {
    // The lookarounds leave "{~~" and "~~}" alone, as those belong to CriticMarkup already. A dot
    // matches newlines here, so a deletion may run over several lines.
    static const Regex deletion(QStringLiteral(R"((?<!\{)~~(.*?)~~(?!\}))"), platform::RegexDotAll);
    static const Regex highlight(
        QStringLiteral(R"((?<!\{|=)==(?!==)(?!\})(.*?)(?<!=)==(?!==)(?!\}))"),
        platform::RegexDotAll);
    QString text = protectedText;
    if (text.contains(QLatin1String("~~"))) {
        const QList<RegexMatch> matches = deletion.allMatches(text);
        if (!matches.isEmpty()) {
            // Built from the same string the matches came from; once the replacements are made,
            // neither the spans nor the match positions fit the text.
            CodeSpans spans(text);
            Splicer out(text);
            for (const RegexMatch& m : matches) {
                if (spans.contains(m.start(), m.length())) continue;
                out.replace(m.start(), m.length(),
                            QStringLiteral("{--") + m.captured(text, 1) + QStringLiteral("--}"));
            }
            text = out.finish();
        }
    }
    if (text.contains(QLatin1String("=="))) {
        // This search runs on the text with its deletions already converted, so the two can nest:
        // "==~~a~~==" is "=={--a--}==" by now and ends up as "{=={--a--}==}".
        const QList<RegexMatch> matches = highlight.allMatches(text);
        if (debugLogging())
            debug(QStringLiteral("🔍 Highlight (Critic): Found %1 matches").arg(matches.size()));
        if (!matches.isEmpty()) {
            // Decided from the last to the first, as logged; applied left to right.
            std::vector<bool> apply(size_t(matches.size()), false);
            for (qsizetype i = matches.size() - 1; i >= 0; --i) {
                const RegexMatch& m = matches.at(i);
                if (debugLogging())
                    debug(QStringLiteral("🔍 Highlight match %1 at %2-%3: '%4' | Context: '%5'")
                              .arg(i)
                              .arg(m.start())
                              .arg(m.end())
                              .arg(m.captured(text), context(text, m.start(), 10, 30)));
                // The pattern forbids only two more "=" after the closing pair, so one extra gets
                // this far. In "==a===" the match ends at 5, where another "=" stands, and the
                // text is left as written.
                if (m.end() < text.size() && text.at(m.end()) == u'=') {
                    if (debugLogging())
                        debug(QStringLiteral("  ⏭️  Skipped by Rule 1 (charAfter = '=')"));
                    continue;
                }
                apply[size_t(i)] = true;
            }
            Splicer out(text);
            for (qsizetype i = 0; i < matches.size(); ++i) {
                if (!apply[size_t(i)]) continue;
                const RegexMatch& m = matches.at(i);
                const QString replacement =
                    QStringLiteral("{==") + m.captured(text, 1) + QStringLiteral("==}");
                if (debugLogging())
                    debug(QStringLiteral("  ✅ Applying replacement: '%1' -> '%2'")
                              .arg(m.captured(text), replacement));
                out.replace(m.start(), m.length(), replacement);
            }
            text = out.finish();
        }
    }
    return text;
}

// One highlight or deletion of the HTML pass, with the ranges it encloses.
struct Mark {
    // Covers the markers too, in positions of the unconverted text.
    VTRange range;
    QString tag;
    // Stays false until the range is accepted; only then are its two markers at each end cut off
    // and the element put around it.
    bool replace = false;
    // Indexes into the same vector of marks, holding only the outermost accepted ranges inside
    // this one; deeper ones hang from those.
    std::vector<size_t> children;  // ascending
};

// Copies the text between the children and renders each child in its place. For "==a ~~b~~ c=="
// the mark covers 0 to 13 and its content 2 to 11; the child at 4 to 9 becomes a del element
// between "a " and " c".
QString renderMarks(const QString& text, const std::vector<Mark>& marks, size_t index) {
    const Mark& mark = marks[index];
    const qsizetype innerStart = mark.range.location + (mark.replace ? 2 : 0);
    const qsizetype innerEnd = mark.range.end() - (mark.replace ? 2 : 0);
    QString inner;
    qsizetype copied = innerStart;
    for (size_t child : mark.children) {
        const VTRange& r = marks[child].range;
        inner += QStringView(text).sliced(copied, r.location - copied);
        inner += renderMarks(text, marks, child);
        copied = r.end();
    }
    inner += QStringView(text).sliced(copied, innerEnd - copied);
    return mark.replace ? wrapTextWithHTML(inner, mark.tag) : inner;
}

// HTML mode, step one: every highlight and deletion range outside code spans, decided from the
// last to the first. A range that encloses already converted ones keeps them inside its
// element; one that only partly overlaps a converted range stays as written.
QString convertRangesToHTML(const QString& text) {
    const QList<VTRange> highlights = rangesOfMarkdownHighlights(text);
    const QList<VTRange> deletions = rangesOfMarkdownDeletions(text);
    if (debugLogging())
        debug(QStringLiteral("🔍 Deletion (non-Critic): Found %1 highlight + %2 deletion ranges")
                  .arg(highlights.size())
                  .arg(deletions.size()));
    if (highlights.isEmpty() && deletions.isEmpty()) return text;

    std::vector<Mark> marks;
    marks.reserve(size_t(highlights.size() + deletions.size()));
    for (const VTRange& r : highlights) marks.push_back({r, QStringLiteral("mark"), false, {}});
    for (const VTRange& r : deletions) marks.push_back({r, QStringLiteral("del"), false, {}});
    std::vector<size_t> order(marks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Later starts come first, so an enclosed range is settled before the one around it. For equal
    // starts the shorter range comes first for the same reason.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const VTRange& ra = marks[a].range;
        const VTRange& rb = marks[b].range;
        return ra.location != rb.location ? ra.location > rb.location : ra.length < rb.length;
    });

    CodeSpans spans(text);
    // Used as a stack of ranges that do not overlap. As starts are visited in descending order, a
    // newly accepted range always belongs at the back.
    std::vector<size_t> tops;  // converted ranges not inside another, the lowest location last
    for (size_t index : order) {
        Mark& mark = marks[index];
        const VTRange r = mark.range;
        if (debugLogging()) {
            debug(QStringLiteral("🔍 Processing range %1-%2: '%3'")
                      .arg(r.location)
                      .arg(r.end())
                      .arg(text.mid(r.location, r.length)));
            debug(QStringLiteral("  Context: '%1'").arg(context(text, r.location, 20, 60)));
        }
        if (spans.contains(r.location, r.length)) {
            if (debugLogging()) debug(QStringLiteral("  ⏭️  Skipped (inside code span)"));
            continue;
        }
        const QStringView slice = QStringView(text).sliced(r.location, r.length);
        const QString marker =
            mark.tag == QLatin1String("mark") ? QStringLiteral("==") : QStringLiteral("~~");
        // Below four characters the opening and closing markers would share characters, and
        // cutting two from each end would go wrong.
        if (slice.size() < 4 || !slice.startsWith(marker) || !slice.endsWith(marker)) continue;
        // A highlight or deletion of nothing is not one; its characters stay.
        if (slice.size() == 4) continue;
        size_t enclosed = 0;
        bool partial = false, touchesMarkers = false;
        // Goes from the nearest accepted range to the right and stops at the first one that begins
        // at or after the end of r, since those behind it begin later still.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            const VTRange& inner = marks[*it].range;
            if (inner.location >= r.end()) break;
            // With r from 0 to 10 and an accepted range from 6 to 14, the elements would cross
            // instead of nest, so r is given up and the accepted one stays.
            if (inner.end() > r.end()) {
                partial = true;
                break;
            }
            // An inner range has to lie wholly between the markers: for r from 0 to 10 that is 2
            // to 8. Otherwise both would claim the same marker characters.
            if (inner.location < r.location + 2 || inner.end() > r.end() - 2) touchesMarkers = true;
            ++enclosed;
        }
        if (partial || touchesMarkers) continue;
        mark.replace = true;
        // The enclosed ranges are exactly the last ones on the stack, as the walk above counted
        // them from the back. They leave it here, so that each range is written out once, through
        // its parent.
        for (size_t k = 0; k < enclosed; ++k) {
            mark.children.push_back(tops.back());
            tops.pop_back();
        }
        std::sort(mark.children.begin(), mark.children.end(), [&](size_t a, size_t b) {
            return marks[a].range.location < marks[b].range.location;
        });
        tops.push_back(index);
        if (debugLogging())
            debug(QStringLiteral("  ✅ Applying %1: '%2' -> '%3'")
                      .arg(mark.tag == QLatin1String("mark") ? QStringLiteral("highlight")
                                                             : QStringLiteral("deletion"),
                           slice.toString(), renderMarks(text, marks, index)));
    }
    if (tops.empty()) return text;
    Splicer out(text);
    // Reading the stack from the back gives ascending locations, the order Splicer needs.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        out.replace(marks[*it].range.location, marks[*it].range.length,
                    renderMarks(text, marks, *it));
    return out.finish();
}

// HTML mode, step two: "word~~gone~~" deletions inside words, line by line.
QString convertInWordDeletions(const QString& text) {
    // Anchored at the line start, so there is at most one match per line. Group 1 is the text
    // before the tildes, which may be absent but may not begin with "=", "{" or white space.
    static const Regex inWord(QStringLiteral(R"(^([^=\s\{][^\n]*?)?~~([^\n~]+?)~~)"),
                              platform::RegexMultiline);
    if (!text.contains(QLatin1String("~~"))) return text;
    const QList<RegexMatch> matches = inWord.allMatches(text);
    if (debugLogging())
        debug(QStringLiteral("🔍 Deletion (line-based): Found %1 matches").arg(matches.size()));
    if (matches.isEmpty()) return text;
    CodeSpans spans(text);
    std::vector<bool> apply(size_t(matches.size()), false);
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches.at(i);
        // Group 1 is missing when the line starts with the tildes. For "word~~gone~~" it has
        // length 4, which puts the tildes at the match start plus 4.
        const qsizetype inMatch = m.hasGroup(1) ? m.length(1) : 0;
        const qsizetype tildes = m.start() + inMatch;
        if (debugLogging()) {
            debug(QStringLiteral("🔍 Line deletion match %1 at %2-%3: '%4' | Context: '%5'")
                      .arg(i)
                      .arg(m.start())
                      .arg(m.end())
                      .arg(m.captured(text), context(text, m.start(), 10, 50)));
            debug(QStringLiteral("  Found ~~ at %1 in match, actual position %2")
                      .arg(inMatch)
                      .arg(tildes));
        }
        // Tested apart from the whole match, because the match also takes in the line's text
        // before the tildes.
        if (spans.contains(tildes, 2)) {
            if (debugLogging()) debug(QStringLiteral("  ⏭️  Skipped (~~ is inside code span)"));
            continue;
        }
        if (spans.contains(m.start(), m.length())) {
            if (debugLogging())
                debug(QStringLiteral("  ⏭️  Skipped (match range is inside code span)"));
            continue;
        }
        apply[size_t(i)] = true;
    }
    Splicer out(text);
    for (qsizetype i = 0; i < matches.size(); ++i) {
        if (!apply[size_t(i)]) continue;
        const RegexMatch& m = matches.at(i);
        // The match includes the text before the tildes, so that text has to be put back in front
        // of the element.
        const QString replacement =
            m.captured(text, 1) + wrapTextWithHTML(m.captured(text, 2), QStringLiteral("del"));
        if (debugLogging())
            debug(QStringLiteral("  ✅ Applying line deletion replacement: '%1' -> '%2'")
                      .arg(m.captured(text), replacement));
        out.replace(m.start(), m.length(), replacement);
    }
    return out.finish();
}

// Link destinations "](...)": from the "]" to the closing ")" on the same line, with nested
// parentheses and quoted titles. A walk that reaches the line end without closing is kept: a
// later "](" that it passed outside quotes behaves exactly like it (with a depth offset), so it
// is answered from the kept walk instead of walking the line again. Quotes can put a later
// walk out of step with an earlier one, so a few walks are kept.
class LinkDestinationScanner {
  public:
    explicit LinkDestinationScanner(const QString& text) : m_text(text) {}

    // Flags every character from "]" to the closing ")"; excluded must have an entry for each
    // character of the text. In "[a](b)" positions 2 to 5 are set and the search goes on at 6.
    // After an unclosed one it moves just past "](", so later links on the line still get their
    // turn.
    void mark(std::vector<char>& excluded) {
        qsizetype i = 0;
        while ((i = m_text.indexOf(QLatin1String("]("), i)) >= 0) {
            const std::optional<qsizetype> close = closingParen(i + 1);
            if (close) {
                std::fill(excluded.begin() + i, excluded.begin() + *close + 1, 1);
                i = *close + 1;
            } else {
                i += 2;
            }
        }
    }

  private:
    struct FailedWalk {
        qsizetype start = 0;           // the "(" it began after
        // Also start plus the number of entries, as there is one entry for the "(" and one for
        // each character after it.
        qsizetype end = 0;             // the line end it reached
        std::vector<char> inQuote;     // after each character, from `start`
        std::vector<int32_t> closing;  // where a walk begun there would close, relative; -1 none
    };

    // Expects open to grow from call to call: walks that ended at or before it lie on earlier
    // lines and are dropped for good.
    std::optional<qsizetype> closingParen(qsizetype open) {
        while (!m_failed.empty() && m_failed.front().end <= open) m_failed.pop_front();
        for (auto it = m_failed.rbegin(); it != m_failed.rend(); ++it) {
            if (open <= it->start || open >= it->end) continue;
            const size_t k = size_t(open - it->start);
            // A new walk begins outside quotes, but this one was inside a quote here, so its
            // record says nothing about the new one; an older walk may still fit.
            if (it->inQuote[k]) continue;
            // The kept walk has already shown that nothing closes this one before the line end, so
            // walking again is spared.
            if (it->closing[k] < 0) return std::nullopt;
            return it->start + it->closing[k];
        }
        return walk(open);
    }

    std::optional<qsizetype> walk(qsizetype open) {
        // The first entry stands for the "(" itself, which makes index k match position open + k.
        std::vector<int> depth{1};
        std::vector<char> inQuote{0};
        int d = 1;
        QChar quote;
        const qsizetype n = m_text.size();
        for (qsizetype j = open + 1; j < n; ++j) {
            const QChar c = m_text.at(j);
            if (c == u'\n' || c == u'\r') break;
            if (!quote.isNull()) {
                // Inside quotes a backslash hides the next character, so an escaped quote does not
                // end the title. Both characters get an entry, or later positions would no longer
                // line up with the lists.
                if (c == u'\\' && j + 1 < n && m_text.at(j + 1) != u'\n' &&
                    m_text.at(j + 1) != u'\r') {
                    depth.push_back(d);  // the backslash; the escaped character follows
                    inQuote.push_back(1);
                    ++j;
                } else if (c == quote) {
                    quote = QChar();
                }
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'(') {
                ++d;
            } else if (c == u')') {
                if (--d == 0) return j;
            }
            depth.push_back(d);
            inQuote.push_back(quote.isNull() ? 0 : 1);
        }
        // Unclosed on this line. A walk begun at position k closes where this walk's depth
        // first drops below its depth at k.
        FailedWalk failed;
        failed.start = open;
        failed.end = open + qsizetype(depth.size());
        failed.inQuote = std::move(inQuote);
        failed.closing.assign(depth.size(), -1);
        std::vector<size_t> stack;
        // The stack holds positions whose closing is still unknown, and a drop in depth settles
        // all those above it. In "](a](b)" the walk from 1 has depths 1, 1, 1, 2, 2, 1: the "(" at
        // index 3 closes at index 5, which is position 6, while index 0 keeps -1.
        for (size_t k = 0; k < depth.size(); ++k) {
            while (!stack.empty() && depth[k] < depth[stack.back()]) {
                failed.closing[stack.back()] = int32_t(k);
                stack.pop_back();
            }
            stack.push_back(k);
        }
        m_failed.push_back(std::move(failed));
        // Dropping a walk loses no result; closingParen then simply walks the line again.
        if (m_failed.size() > 4) m_failed.pop_front();
        return std::nullopt;
    }

    const QString& m_text;
    std::deque<FailedWalk> m_failed;
};

}  // namespace

// Compiles the pattern on each call and searches line by line, outside code blocks. A pattern that
// does not compile is logged and gives an empty list.
QList<VTRange> rangesForPattern(const QString& text, const QString& pattern) {
    const Regex re(pattern, platform::RegexDotAll);
    if (!re.isValid()) {
        DDLogWarn(
            QStringLiteral("[HighlightDebug] pattern does not compile: %1").arg(re.errorString()));
        return {};
    }
    return rangesForRegex(text, re);
}

// Unlike the form without a range, this one searches the range as one piece: matches may cross
// line ends, and fenced or indented code is not left out. A range outside the text gives an empty
// list.
QList<VTRange> rangesForPattern(const QString& text, const QString& pattern, const VTRange& range) {
    QList<VTRange> ranges;
    if (range.location < 0 || range.length < 0 || range.end() > text.size()) return ranges;
    const Regex re(pattern, platform::RegexDotAll);
    if (!re.isValid()) return ranges;
    appendMatches(re, text, range.location, range.length, ranges);
    return ranges;
}

QList<VTRange> rangesOfMarkdownHighlights(const QString& text) {
    if (!text.contains(QLatin1String("=="))) return {};
    // The opening pair must follow white space or the line start and the content may not begin or
    // end with white space. Since rangesForRegex hands over single lines, a highlight cannot run
    // on to the next line.
    static const Regex re(QStringLiteral(R"((?<=\s|\A)==(?=\S)((?:.|\n)*?)(?<=\S)==)"),
                          platform::RegexDotAll);
    QList<VTRange> ranges;
    for (const VTRange& r : rangesForRegex(text, re)) {
        if (r.location > 0 && text.at(r.location - 1) == u'=') continue;
        if (r.end() < text.size() && text.at(r.end()) == u'=') continue;
        const QStringView candidate = QStringView(text).sliced(r.location, r.length);
        const bool onlyEquals =
            std::all_of(candidate.begin(), candidate.end(), [](QChar c) { return c == u'='; });
        // "====" matches as a pair of markers with nothing between them, so under a line such as
        // "Title" it has to be told apart as a heading's underline.
        if (onlyEquals && isHeadingUnderline(text, r.location)) continue;
        ranges.append(r);
    }
    return ranges;
}

QList<VTRange> rangesOfMarkdownDeletions(const QString& text) {
    if (!text.contains(QLatin1String("~~"))) return {};
    static const Regex re(QStringLiteral(R"((?<=\s|\A)~~((?:.|\n)*?)(?<=\S)~~)"),
                          platform::RegexDotAll);
    const QList<VTRange> candidates = rangesForRegex(text, re);
    if (candidates.isEmpty()) return {};
    // The line search knows only code blocks, so inline code is sorted out here, against the whole
    // text. Unlike for highlights, white space may follow the opening marker.
    CodeSpans spans(text);
    QList<VTRange> ranges;
    for (const VTRange& r : candidates)
        if (!spans.contains(r.location, r.length)) ranges.append(r);
    return ranges;
}

QList<VTRange> rangesOfMarkdownUnderlines(const QString& text) {
    if (!text.contains(u'~')) return {};
    // Single tildes only: the lookarounds keep the pairs of a deletion from being read as
    // underlines.
    static const Regex candidate(QStringLiteral(R"((?<!~)~([^~]+?)~(?!~))"), platform::RegexDotAll);
    const QList<VTRange> candidates = rangesForRegex(text, candidate);
    if (candidates.isEmpty()) return {};

    // HTML tags, link reference definitions and plain addresses can hold tildes of their own,
    // which must not open or close an underline.
    static const Regex exclusions[] = {
        Regex(QStringLiteral(R"(<[A-Za-z/][^>\n]*>)")),
        Regex(QStringLiteral(R"((?m)^[ ]{0,3}\[[^\]\n]+\]:.*$)")),
        Regex(QStringLiteral(R"(\b(?:[A-Za-z][A-Za-z0-9+.\-]*://|mailto:)[^\s<>]+)")),
    };
    // One flag for each character of the text, shared by the link scanner and the patterns below,
    // so that a candidate is tested by looking up two positions.
    std::vector<char> excluded(size_t(text.size()), 0);
    LinkDestinationScanner(text).mark(excluded);
    for (const Regex& re : exclusions)
        re.enumerate(text, [&](const RegexMatch& m) {
            std::fill(excluded.begin() + m.start(), excluded.begin() + m.end(), 1);
            return true;
        });

    QList<VTRange> ranges;
    for (const VTRange& r : candidates) {
        if (r.length <= 0) continue;
        if (excluded[size_t(r.location)] || excluded[size_t(r.end() - 1)]) continue;
        ranges.append(r);
    }
    return ranges;
}

QString stringByReplacingHighlightsWithHTML(const QString& text) {
    if (text.isEmpty()) return text;
    if (!text.contains(QLatin1String("==")) && !text.contains(QLatin1String("~~"))) return text;

    // 1. CriticMarkup substitutions are held out.
    QStringList substitutions;
    QString working = text;
    if (text.contains(QLatin1String("{~~"))) {
        const QList<RegexMatch> matches = substitutionPattern().allMatches(text);
        if (!matches.isEmpty()) {
            Splicer out(text);
            for (const RegexMatch& m : matches) {
                // The size before the append is the index the entry is about to get, so
                // placeholder 0 stands for the first substitution.
                out.replace(m.start(), m.length(), placeholder(substitutions.size()));
                substitutions.append(m.captured(text));
            }
            working = out.finish();
        }
    }

    // 2, 3.
    if (processing::boolSetting(QStringLiteral("treatAdditionalSyntaxAsCritic"), false)) {
        working = convertAsCritic(working);
    } else {
        working = convertRangesToHTML(working);
        // Has to follow the range step: it searches that step's output, where accepted deletions
        // have lost their tildes and only the remaining ones can match.
        working = convertInWordDeletions(working);
    }

    // 4. Substitutions back.
    if (!substitutions.isEmpty()) {
        static const Regex held(QStringLiteral(R"(__VTCRITSUB_(\d+)__)"));
        // The callback reads captures from working, which keeps its old content until replaceAll
        // has returned. A number outside the list leaves the text as it is: with two substitutions
        // held, "__VTCRITSUB_9__" stays.
        working = held.replaceAll(working, [&](const RegexMatch& m) {
            bool ok = false;
            const int index = m.captured(working, 1).toInt(&ok);
            return ok && index < substitutions.size() ? substitutions.at(index)
                                                      : m.captured(working);
        });
    }
    return working;
}

QString stringByReplacingUnderlinesWithHTML(const QString& text) {
    if (text.isEmpty()) return text;
    const QList<VTRange> ranges = rangesOfMarkdownUnderlines(text);
    if (ranges.isEmpty()) return text;
    Splicer out(text);
    for (const VTRange& r : ranges) {
        const QStringView slice = QStringView(text).sliced(r.location, r.length);
        // Makes sure there is a tilde to cut at each end before one character is taken off both.
        if (slice.size() < 2 || !slice.startsWith(u'~') || !slice.endsWith(u'~')) continue;
        out.replace(
            r.location, r.length,
            wrapTextWithHTML(slice.sliced(1, slice.size() - 2).toString(), QStringLiteral("u")));
    }
    return out.finish();
}

// One line with four leading spaces is enough; a tab does not count here, unlike in leadingIndent.
bool isParagraphIndented(const QString& text) {
    for (QStringView line : QStringView(text).split(u'\n'))
        if (!line.isEmpty() && line.startsWith(u"    ")) return true;
    return false;
}

// Gives each line an element of its own, so no element crosses a line end. The text goes in
// unescaped, which lets renderMarks pass content that already holds elements.
QString wrapTextWithHTML(const QString& text, const QString& tag) {
    QString out;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // A blank line adds just its newline, without its spaces and tabs. For "a", a blank line
        // and "b", the newline here and the one before "b" keep the blank line between the two
        // elements.
        if (std::all_of(line.begin(), line.end(), isSpaceOrTab)) {
            out += u'\n';
            continue;
        }
        if (!out.isEmpty()) out += u'\n';
        out += u'<';
        out += tag;
        out += u'>';
        out += line;
        out += QLatin1String("</");
        out += tag;
        out += u'>';
    }
    return out;
}

}  // namespace MarkdownHighlightDetection
