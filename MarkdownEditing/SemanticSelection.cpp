/*
 * Grows a selection step by step through levels of text, from word to document. expand reduces the
 * selection to one anchor position, asks range for the candidate of each level in turn and returns
 * the first that accepts finds larger and enclosing. The level functions are independent of one
 * another's results and can give ranges that do not nest, which is why that test is needed. No
 * state is kept between calls; the current selection alone decides the next step.
 */
#include "MarkdownEditing/SemanticSelection.h"

#include <algorithm>

#include "MarkdownEditing/CharacterClasses.h"
#include "MarkdownEditing/FenceLines.h"
#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TableEditing.h"

namespace MarkdownEditing::SemanticSelection {

namespace {

constexpr int kTabWidth = 4;
constexpr char16_t kBacktick = u'`';

bool isSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Hyphens and underscores join words: "foo-bar_1" is one word.
bool isWordCharacter(const QString& text, qsizetype i) {
    const char16_t c = CharacterClasses::unitAt(text, i);
    return c != 0 && (CharacterClasses::isAlphanumeric(c) || c == u'_' || c == u'-');
}

bool isTerminator(const QString& text, qsizetype i) {
    const char16_t c = text[i].unicode();
    return c == u'.' || c == u'!' || c == u'?';
}

// Measured in columns, not characters, so that lines indented with tabs and with spaces compare.
qsizetype widthOf(const LineInfo& line) {
    return LineHelpers::indentWidth(line.indent, kTabWidth);
}

// The stretch of text between two line feeds or carriage returns that holds the position:
// delimiter pairs, code spans and the cell boundaries they respect never reach past it.
TextRange segmentAt(const QString& text, qsizetype position) {
    qsizetype start = std::clamp<qsizetype>(position, 0, text.size());
    while (start > 0 && text[start - 1] != u'\n' && text[start - 1] != u'\r') --start;
    qsizetype end = std::clamp<qsizetype>(position, 0, text.size());
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    return TextRange(start, end - start);
}

// The inline-code flags of [segment), indexed from the segment's start.
std::vector<bool> codeMaskOf(const QString& text, const TextRange& segment) {
    std::vector<bool> mask(size_t(segment.length), false);
    // A span is marked just when its closing backtick turns up, so an unclosed one marks nothing.
    // The backticks stay unmarked: "a `b` c" sets index 3 alone.
    bool open = false;
    qsizetype opening = 0;
    for (qsizetype i = segment.location; i < segment.end(); ++i) {
        const char16_t c = text[i].unicode();
        if (isSurrogate(c)) continue;
        if (c == u'\n' || c == u'\r') {
            open = false;
        } else if (c == kBacktick) {
            if (!open) {
                open = true;
                opening = i;
            } else {
                open = false;
                for (qsizetype k = opening + 1; k < i; ++k) mask[size_t(k - segment.location)] = true;
            }
        }
    }
    return mask;
}

// The cell boundaries of the table rows that start in [segment), outside fenced code.
QList<qsizetype> boundariesOf(const QString& text, const TextRange& segment) {
    QList<qsizetype> out;
    // The fence state is only needed once a table row turns up; most lines hold none, and
    // finding it walks the text from the top.
    std::optional<FenceLines::Tracker> fences;
    qsizetype position = segment.location;
    while (position < segment.end()) {
        const LineInfo line = LineHelpers::lineInfo(text, position);
        const qsizetype start = line.range.location;
        auto spans = TableEditing::rowSpans(line);
        // Seeded at the first row; from then on the lines in between are fed too, since a fence
        // among them changes the state for later rows.
        if (spans && !fences) fences.emplace(FenceLines::openFenceAt(text, start));
        if (fences && fences->feed(line.content) != FenceLines::Tracker::Role::code) {
            if (spans) {
                for (const TableEditing::Span& s : spans->spans) {
                    // Spans that meet share a boundary: (0, 2) and (2, 4) give 0, 2, 4.
                    if (out.isEmpty() || out.last() != start + s.start) out.append(start + s.start);
                    out.append(start + s.end);
                }
            }
        }
        if (line.range.end() <= position) break;
        position = line.range.end();
    }
    return out;
}

// Strictly longer, so an accepted step grows the selection and repeated expanding comes to an end.
// An empty candidate is refused even for a caret; a caret at either edge counts as inside.
bool accepts(const TextRange& candidate, const TextRange& selection) {
    if (candidate.length <= selection.length) return false;
    if (selection.length > 0)
        return candidate.location <= selection.location && selection.end() <= candidate.end();
    return candidate.location <= selection.location && selection.location <= candidate.end();
}

TextRange blockRange(qsizetype location, const QString& text) {
    if (auto item = listItemRange(location, text)) return *item;
    return blankLineBlock(location, text);
}

}  // namespace

std::optional<Level> levelFromRawValue(int value) {
    if (value < 0 || value > 8) return std::nullopt;
    return Level(value);
}

// The order is the priority: expand takes the first accepted level, so smaller units stand before
// larger ones.
const QList<Level>& allLevels() {
    static const QList<Level> levels = {Level::caret,     Level::word,      Level::delimiter,
                                        Level::sentence,  Level::cell,      Level::paragraph,
                                        Level::block,     Level::structure, Level::document};
    return levels;
}

// A pair with equal characters is matched by toggling, the others by nesting. On equal length
// delimiterRange keeps the earlier pair.
const QList<std::pair<char16_t, char16_t>>& delimiterPairs() {
    static const QList<std::pair<char16_t, char16_t>> pairs = {
        {kBacktick, kBacktick}, {u'*', u'*'}, {u'_', u'_'}, {u'"', u'"'}, {u'\'', u'\''},
        {u'(', u')'},           {u'[', u']'}, {u'{', u'}'}, {u'<', u'>'},
    };
    return pairs;
}

// The middle of the selection stands for it: (4, 6) gives 7. A selection past the end is held at
// the last unit; on an empty text that gives -1, which expand raises to 0.
qsizetype anchor(const TextRange& selection, const QString& text) {
    const qsizetype length = text.size();
    if (selection.length <= 0) return std::clamp<qsizetype>(selection.location, 0, length);
    return std::min(selection.location + selection.length / 2, length - 1);
}

TextRange wordRange(qsizetype location, const QString& text) {
    const qsizetype t = text.size();
    if (t == 0) return TextRange(0, 0);
    const qsizetype p = std::clamp<qsizetype>(location, 0, t);
    // A caret right behind a word still takes that word. e starts one unit back and runs over the
    // position, so a caret inside a word gets both halves.
    if (p > 0 && isWordCharacter(text, p - 1)) {
        qsizetype s = p - 1;
        while (s > 0 && isWordCharacter(text, s - 1)) --s;
        qsizetype e = p - 1;
        while (e < t && isWordCharacter(text, e)) ++e;
        return TextRange(s, e - s);
    }
    if (p < t && isWordCharacter(text, p)) {
        qsizetype e = p;
        while (e < t && isWordCharacter(text, e)) ++e;
        return TextRange(p, e - p);
    }
    if (p == t) {
        // The caret at the very end after a non-word character: the word before that one.
        qsizetype e = t - 1;
        // For "foo." at 4, e is 3 and the range is (0, 3). It ends before the caret, so accepts
        // turns it down and expand goes on to larger levels.
        qsizetype s = e;
        while (s > 0 && isWordCharacter(text, s - 1)) --s;
        return TextRange(s, e - s);
    }
    return TextRange(p, 0);
}

std::vector<bool> inlineCodeMask(const QString& text) {
    return codeMaskOf(text, TextRange(0, text.size()));
}

QList<qsizetype> tableCellBoundaries(const QString& text) {
    return boundariesOf(text, TextRange(0, text.size()));
}

std::optional<TextRange> delimiterRange(const TextRange& selection, qsizetype anchorLocation,
                                        const QString& text) {
    const qsizetype n = std::max<qsizetype>(selection.length, 0);
    const TextRange sel(selection.location, n);
    // A pair lies within one stretch between line breaks, so only the anchor's is read.
    const TextRange segment = segmentAt(text, anchorLocation);
    const std::vector<bool> mask = codeMaskOf(text, segment);
    std::vector<bool> boundary(size_t(segment.length), false);
    for (qsizetype b : boundariesOf(text, segment))
        if (b >= segment.location && b < segment.end()) boundary[size_t(b - segment.location)] = true;

    std::optional<TextRange> best;
    std::vector<qsizetype> stack;
    for (const auto& [opening, closing] : delimiterPairs()) {
        // A fresh stack per pair kind: brackets of different kinds do not have to nest within one
        // another.
        stack.clear();
        const bool same = opening == closing;
        for (qsizetype i = segment.location; i < segment.end(); ++i) {
            const char16_t c = text[i].unicode();
            if (isSurrogate(c)) continue;
            const size_t k = size_t(i - segment.location);
            // Openings from before the boundary are forgotten, so a pair cannot reach from one
            // table cell into the next.
            if (boundary[k]) {
                stack.clear();
                continue;
            }
            // Inside inline code the other delimiters are plain text; just the backtick pass looks
            // there.
            if (opening != kBacktick && mask[k]) continue;
            std::optional<qsizetype> open;
            if (c == opening) {
                // With equal characters the stack holds at most one entry: in "*a* b*" the first
                // two pair up and the third opens again without a partner.
                if (same && !stack.empty()) {
                    open = stack.back();
                    stack.pop_back();
                } else {
                    stack.push_back(i);
                }
            } else if (!same && c == closing && !stack.empty()) {
                open = stack.back();
                stack.pop_back();
            }
            if (!open) continue;
            const TextRange candidate(*open, i - *open + 1);
            // A selection needs a pair longer than itself, so with an inner pair selected the next
            // one around it qualifies.
            const bool qualifies =
                n > 0 ? candidate.location <= sel.location && sel.end() <= candidate.end() &&
                            candidate.length > n
                      : *open <= anchorLocation && anchorLocation <= i;
            // The shortest wins: in "(a [b] c)" with the caret at 4, (3, 3) beats (0, 9).
            if (qualifies && (!best || candidate.length < best->length)) best = candidate;
        }
    }
    return best;
}

std::optional<TextRange> cellRange(qsizetype location, const QString& text) {
    const qsizetype p = std::clamp<qsizetype>(location, 0, text.size());
    const LineInfo line = LineHelpers::lineInfo(text, p);
    const auto spans = TableEditing::rowSpans(line);
    if (!spans) return std::nullopt;
    const auto span = TableEditing::span(p - line.range.location, spans->spans);
    if (!span) return std::nullopt;
    // The span includes the boundary units at both ends: (2, 6) leaves the cell (3, 3).
    const TextRange cell(line.range.location + span->start + 1, span->end - span->start - 1);
    if (cell.length <= 0 || p < cell.location || p > cell.end()) return std::nullopt;
    if (LineHelpers::isInsideFencedCode(text, p)) return std::nullopt;
    return cell;
}

std::optional<TextRange> sentenceRange(qsizetype location, const QString& text) {
    const qsizetype p = std::clamp<qsizetype>(location, 0, text.size());
    // A table cell bounds the sentence; elsewhere the line does, so a sentence does not run across
    // lines.
    const TextRange bounds = cellRange(p, text).value_or(LineHelpers::lineRange(text, p));
    std::optional<qsizetype> start;
    // A terminator just before the position ends the previous sentence. In "A. B c. D" at 5, start
    // is 2 and end is 7: (2, 5), leading space included.
    for (qsizetype i = p; i > bounds.location; --i) {
        if (isTerminator(text, i - 1)) {
            start = i;
            break;
        }
    }
    std::optional<qsizetype> end;
    for (qsizetype i = p; i < bounds.end(); ++i) {
        if (isTerminator(text, i)) {
            end = i + 1;
            break;
        }
    }
    // Text after the last terminator counts as a sentence up to the bounds; with no terminator on
    // either side there is no sentence, and expand goes on.
    if (!end) {
        if (!start) return std::nullopt;
        end = bounds.end();
    }
    const qsizetype s = start.value_or(bounds.location);
    if (*end <= s) return std::nullopt;
    return TextRange(s, *end - s);
}

std::optional<LineInfo> listItemLine(qsizetype location, const QString& text) {
    const LineInfo line = LineHelpers::lineInfo(text, location);
    if (LineHelpers::listMatch(line.content)) return line;
    // Climbs from a continuation line to its marker. One unit before a line start lies on the line
    // above; a blank line, or an unindented line without a marker, ends the climb.
    LineInfo below = line;
    while (below.range.location > 0) {
        const LineInfo above = LineHelpers::lineInfo(text, below.range.location - 1);
        if (LineHelpers::isBlank(above.content)) return std::nullopt;
        if (LineHelpers::listMatch(above.content)) {
            // The line directly below the marker must be indented deeper than the marker;
            // otherwise the text belongs to no item.
            if (widthOf(above) < widthOf(below)) return above;
            return std::nullopt;
        }
        if (above.indent.isEmpty()) return std::nullopt;
        below = above;
    }
    return std::nullopt;
}

std::optional<TextRange> listItemRange(qsizetype location, const QString& text) {
    const auto item = listItemLine(location, text);
    if (!item) return std::nullopt;
    const qsizetype width = widthOf(*item);
    qsizetype end = item->range.end();
    while (end < text.size()) {
        const LineInfo line = LineHelpers::lineInfo(text, end);
        // Deeper lines belong to the item, nested items included. In "- a", "  b", "- c" with line
        // feeds between, width 0 takes the second line and stops at the third: (0, 8).
        if (line.range.end() <= end || LineHelpers::isBlank(line.content) || widthOf(line) <= width)
            break;
        end = line.range.end();
    }
    return TextRange(item->range.location, end - item->range.location);
}

TextRange listRange(const LineInfo& itemLine, const QString& text) {
    // A marker or leading white space is enough, whatever the depth, so a list is taken with its
    // nested items and continuation lines up to a blank or plain line.
    auto belongs = [](const LineInfo& line) {
        if (LineHelpers::isBlank(line.content)) return false;
        return LineHelpers::listMatch(line.content).has_value() || line.content.startsWith(u' ') ||
               line.content.startsWith(u'\t');
    };
    qsizetype start = itemLine.range.location;
    while (start > 0) {
        const LineInfo above = LineHelpers::lineInfo(text, start - 1);
        if (!belongs(above)) break;
        start = above.range.location;
    }
    qsizetype end = itemLine.range.end();
    while (end < text.size()) {
        const LineInfo below = LineHelpers::lineInfo(text, end);
        if (below.range.end() <= end || !belongs(below)) break;
        end = below.range.end();
    }
    return TextRange(start, end - start);
}

TextRange blankLineBlock(qsizetype location, const QString& text) {
    const LineInfo line = LineHelpers::lineInfo(text, location);
    qsizetype start = line.range.location;
    while (start > 0) {
        const LineInfo above = LineHelpers::lineInfo(text, start - 1);
        if (LineHelpers::isBlank(above.content)) break;
        start = above.range.location;
    }
    qsizetype end = line.range.end();
    while (end < text.size()) {
        const LineInfo below = LineHelpers::lineInfo(text, end);
        // A line that does not advance ends the walk just as a blank one does, so the loop cannot
        // run on the spot.
        if (below.range.end() <= end || LineHelpers::isBlank(below.content)) break;
        end = below.range.end();
    }
    return TextRange(start, end - start);
}

TextRange structureRange(qsizetype location, const QString& text) {
    // Where the block level takes one item, this one takes the list around it; outside lists the
    // two give the same block.
    if (const auto item = listItemLine(location, text)) return listRange(*item, text);
    return blankLineBlock(location, text);
}

std::optional<TextRange> range(Level level, qsizetype location, const TextRange& selection,
                               const QString& text) {
    const qsizetype p = std::clamp<qsizetype>(location, 0, text.size());
    switch (level) {
        case Level::caret:
            return TextRange(p, 0);
        case Level::word:
            return wordRange(p, text);
        case Level::delimiter:
            // The one level that reads the selection: the pair has to enclose it, while the others
            // work from the position alone.
            return delimiterRange(selection, p, text);
        case Level::sentence:
            return sentenceRange(p, text);
        case Level::cell:
            return cellRange(p, text);
        case Level::paragraph:
            return LineHelpers::lineRange(text, p);
        case Level::block:
            return blockRange(p, text);
        case Level::structure:
            return structureRange(p, text);
        case Level::document:
            return TextRange(0, text.size());
    }
    return std::nullopt;
}

std::optional<std::pair<TextRange, Level>> expand(const EditingContext& context) {
    const QString& text = context.text;
    const TextRange selection(context.selectedRange.location,
                              std::max<qsizetype>(context.selectedRange.length, 0));
    const qsizetype location = std::min(std::max<qsizetype>(anchor(selection, text), 0), text.size());
    // In "a (foo b) c" a caret at 4 takes the word (3, 3); from there the anchor is again 4, the
    // word is no longer larger, and the parentheses (2, 7) win.
    for (Level level : allLevels()) {
        if (level == Level::caret) continue;
        const auto candidate = range(level, location, selection, text);
        if (candidate && accepts(*candidate, selection)) return std::pair(*candidate, level);
    }
    // No level is larger, as when the whole document is selected.
    return std::nullopt;
}

}  // namespace MarkdownEditing::SemanticSelection
