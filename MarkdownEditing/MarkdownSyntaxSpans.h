#pragma once
// The scanner behind syntax highlighting: the Markdown constructs of a text as a flat list of
// typed ranges, in the order the passes find them (not sorted; kinds may overlap). A later
// span's colour replaces an earlier one's, so the order is the precedence.
//
// The constructs that reach across lines (fences, HTML comments, CriticMarkup marks, table
// groups, the defined reference keys) form the text's Structure, found in one linear walk; every
// other pass reads one "\n"-separated segment only. The highlighter keeps the structure and
// rescans the segments that change; spans(in:) is the same computation over every segment.
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing::MarkdownSyntaxSpans {

struct Kind {
    enum Tag : std::uint8_t {
        heading, quote, list, code, emphasis, bold, italic, link, fence, comment,
        strikethrough, highlight, wikiLink, thematicBreak, table, criticAddition,
        criticDeletion, tableRow
    };
    Tag tag = quote;
    int level = 0;  // 1 to 6 for a heading, 0 otherwise

    constexpr Kind() = default;
    constexpr Kind(Tag t) : tag(t) {}  // NOLINT: a plain kind reads as its tag
    static constexpr Kind headingLevel(int level) {
        Kind k(heading);
        k.level = level < 1 ? 1 : (level > 6 ? 6 : level);
        return k;
    }
    friend constexpr bool operator==(const Kind&, const Kind&) = default;
};

struct Span {
    TextRange range;
    Kind kind;
    friend bool operator==(const Span&, const Span&) = default;
};

// Ranges sorted by location, with the largest end up to each index: the ranges that meet an
// interval are found by one binary search and a short walk back.
struct RangeIndex {
    QList<TextRange> ranges;
    std::vector<qsizetype> maxEnd;
    void add(const TextRange& range);
    // Indexes of the ranges intersecting [from, to) (overlap longer than 0), ascending.
    void intersecting(qsizetype from, qsizetype to, QList<qsizetype>& out) const;
    bool intersects(const TextRange& range) const;
    friend bool operator==(const RangeIndex& a, const RangeIndex& b) { return a.ranges == b.ranges; }
};

// What crosses line boundaries, for the whole text.
struct Structure {
    RangeIndex fenceLines;     // opening and closing fence lines (content only)
    RangeIndex fencedContent;  // the lines between them (content only)
    RangeIndex comments;       // HTML comments outside fenced content
    // CriticMarkup spans after the placement rules, in pass order, and their locations.
    QList<Span> critic;
    RangeIndex criticRanges;        // sorted copy of the critic ranges
    std::vector<qsizetype> criticOrder;  // criticOrder[i]: index into critic of criticRanges[i]
    RangeIndex tableRows;      // lines of tables (content only)
    // Lines that the shortcut-reference pass skips (fence lines and lines inside fences).
    RangeIndex referenceSkipped;
    QSet<QString> definedKeys;
    friend bool operator==(const Structure&, const Structure&) = default;
};

Structure structure(const QString& text);

// The spans of one "\n"-free segment that starts at offset, in pass order: the line passes
// and the structure's own spans clipped to the segment.
QList<Span> segmentSpans(const QString& segment, qsizetype offset, const Structure& structure);

// The inline code ranges ("`[^`\n]+`") that start in [from, to).
QList<TextRange> inlineCodeRanges(const QString& text, qsizetype from, qsizetype to);

// Every span of the text, in pass order.
QList<Span> spans(const QString& text);

// The lazy multi-line patterns, matched by hand in one forward pass each (the engine would go
// quadratic on many unclosed opening marks): the leftmost-shortest matches of
// open + "[\s\S]*?" + close.
QList<TextRange> lazyMatches(const QString& text, const QString& open, const QString& close);
// "\{~~[\s\S]*?~>[\s\S]*?~~\}": each match with the end of its first "~>".
struct Substitution {
    TextRange range;
    qsizetype arrowEnd = 0;
};
QList<Substitution> substitutionMatches(const QString& text);

// All six multi-line marks at once, as lazyMatches and substitutionMatches find them, from one
// pass over the text for their braces and angle brackets.
struct Marks {
    QList<TextRange> comments, additions, deletions, highlights, remarks;
    QList<Substitution> substitutions;
};
Marks multiLineMarks(const QString& text);

}  // namespace MarkdownEditing::MarkdownSyntaxSpans
