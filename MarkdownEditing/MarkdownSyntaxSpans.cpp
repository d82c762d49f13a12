/*
 * Turns a Markdown text into a flat list of highlighting spans in two stages. structure() walks
 * the whole text for what can cross a line feed: fences, tables, reference keys, HTML comments and
 * CriticMarkup. linePasses() then reads a single segment and needs that finished Structure,
 * because Placement drops or cuts its spans by the fenced content and comments found there.
 * spans() does this for a whole text and segmentSpans() for one segment; both list the buckets in
 * Pass order, with the CriticMarkup spans put in just before the wiki links. Ranges in the results
 * count UTF-16 units from the start of the whole text.
 */
#include "MarkdownEditing/MarkdownSyntaxSpans.h"

#include <algorithm>
#include <array>
#include <functional>

#include "MarkdownEditing/FenceLines.h"
#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/ReferenceLabels.h"
#include "MarkdownEditing/TableLayout.h"
#include "MarkdownEditing/TextScanning.h"
#include "platform/core/Regex.h"

namespace MarkdownEditing::MarkdownSyntaxSpans {

namespace {

using platform::Regex;
using platform::RegexMatch;

// The line passes, in the order their spans are listed.
enum Pass {
    // spans() and segmentSpans() run through these values as bucket indexes, so moving an
    // enumerator changes which colour wins where spans overlap. kPasses stays last, since it sizes
    // Buckets, and pWiki also marks the place where the CriticMarkup spans go in.
    pHeading, pQuote, pList, pCode, pBold, pItalic, pLink, pReference, pShortcut,
    pStrike, pHighlight, pWiki, pRule, pPipes, kPasses
};
using Buckets = std::array<QList<Span>, kPasses>;

// The index must be a PatternIndex value. The array is built on the first call and kept, so later
// calls pay for the lookup alone.
const Regex& pattern(int which) {
    static const Regex patterns[] = {
        Regex(QStringLiteral(R"(^(#{1,6})[ \t]+.*$)"), platform::RegexMultiline),
        Regex(QStringLiteral(R"(^>[ \t]?.*$)"), platform::RegexMultiline),
        Regex(QStringLiteral(R"(^[ \t]*([-*+]|\d+[.)])[ \t]+)"), platform::RegexMultiline),
        Regex(QStringLiteral(R"(\*\*([^*\n]+?)\*\*|__([^_\n]+?)__)")),
        Regex(QStringLiteral(R"((?<!\*)\*([^*\s\n][^*\n]*)\*(?!\*)|(?<!_)_([^_\s\n][^_\n]*)_(?!_))")),
        Regex(QStringLiteral(R"(\[[^\]\n]+\]\([^\)\n]+\))")),
        Regex(QStringLiteral(R"(\[[^\]\n]+\]\[[^\]\n]*\])")),
        Regex(QStringLiteral(R"(~~[^~\n]+~~)")),
        Regex(QStringLiteral(R"(==[^=\n]+==)")),
        Regex(QStringLiteral(R"(\[\[[^\]\n]+\]\])")),
        Regex(QStringLiteral(
                  R"(^[ \t]{0,3}(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$)"),
              platform::RegexMultiline),
    };
    return patterns[which];
}
// Indexes into the array in pattern(), in the same order: a new expression needs its entry at the
// same place in both. They differ from the Pass values, because inline code, shortcut references
// and pipes have a pass but no expression.
enum PatternIndex { rHeading, rQuote, rList, rBold, rItalic, rLink, rReference, rStrike, rHighlight, rWiki, rRule };

// The ranges are half-open and must share at least one unit: [0, 3) and [3, 5) do not intersect,
// and an empty range intersects nothing.
bool intersects(const TextRange& a, const TextRange& b) {
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

// "`[^`\n]+`" over [from, to): a match is a backtick, a run of other units up to the next
// backtick, and that backtick; a run ended by "\n" or the end matches nothing.
void inlineCode(const QString& text, qsizetype from, qsizetype to, QList<TextRange>& out) {
    const QChar* data = text.constData();
    qsizetype i = from;
    while (i < to) {
        while (i < to && data[i] != u'`') ++i;
        if (i >= to) return;
        qsizetype k = i + 1;
        while (k < to && data[k] != u'`' && data[k] != u'\n') ++k;
        if (k < to && data[k] == u'`') {
            // An empty pair is no match, but its second backtick may open one: in "``a`" the
            // backtick at 0 meets the one at 1, so the scan goes on from 1 and finds [1, 4).
            if (k > i + 1) {
                out.append(TextRange(i, k + 1 - i));
                // Goes on behind the closing backtick, which must not open another match.
                i = k + 1;
            } else {
                i = k;
            }
        } else {
            i = k;  // "\n" or the end; the next backtick starts afresh
        }
    }
}

// The length of a line's content: the range without one "\n", "\r\n" or "\r".
qsizetype contentLength(const QString& text, const TextRange& line) {
    qsizetype end = line.end();
    // One line ending at most is taken off: "ab\r\n" goes from 4 to 3 to 2. The checks against
    // line.location keep an empty line from reading the unit before it.
    if (end > line.location && text[end - 1] == u'\n') {
        --end;
        if (end > line.location && text[end - 1] == u'\r') --end;
    } else if (end > line.location && text[end - 1] == u'\r') {
        --end;
    }
    return end - line.location;
}

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// The result is a view into the text of s, which must outlive it. With nothing but blanks, a
// reaches b and the view is empty.
QStringView trimmedSpacesTabs(QStringView s) {
    qsizetype a = 0, b = s.size();
    while (a < b && isSpaceOrTab(s[a])) ++a;
    while (b > a && isSpaceOrTab(s[b - 1])) --b;
    return s.mid(a, b - a);
}

// Takes off the outer pipes, splits the rest into cells and wants each trimmed cell to be a
// separator. One row that passes makes its whole group a table in structure().
bool isDelimiterRow(const QString& content) {
    const QStringView t = trimmedSpacesTabs(content);
    // The length test comes first: front() and back() need a unit to read, and a lone "|" would
    // count as both the first and the last pipe.
    if (t.size() < 2 || t.front() != u'|' || t.back() != u'|') return false;
    const QStringList cells = TableLayout::splitCells(t.mid(1, t.size() - 2).toString());
    if (cells.isEmpty()) return false;
    for (const QString& cell : cells)
        if (!TableLayout::separator(trimmedSpacesTabs(cell).toString())) return false;
    return true;
}

// The three placement rules; the surviving pieces are appended.
struct Placement {
    // Fenced content, comments and code are held by reference, so the Structure and the code list
    // must outlive the Placement.
    const RangeIndex& fenced;
    const RangeIndex& comments;
    const QList<TextRange>& code;  // inline code ranges sorted by location
    // Indexes of the comments that meet the current span; place() clears it on each use, and its
    // storage can be used again.
    QList<qsizetype> scratch;

    // Inline code ranges do not overlap, so their ends rise with their locations and a binary
    // search on the ends works. The first range that ends after r starts is the one to test, as
    // later ones start further right. With code at [2, 5) and [8, 10), r = [5, 9) finds [8, 10)
    // and touches it.
    bool touchesCode(const TextRange& r) const {
        auto it = std::lower_bound(code.begin(), code.end(), r.location,
                                   [](const TextRange& c, qsizetype at) { return c.end() <= at; });
        return it != code.end() && it->location < r.end() && intersects(*it, r);
    }
    // A span that meets fenced content is dropped whole; one that meets inline code is dropped too
    // unless it is code or a fence itself; one that meets comments loses just the covered
    // stretches. With a comment at [4, 9), the span [0, 12) leaves [0, 4) and [9, 12).
    void place(const TextRange& r, Kind kind, QList<Span>& out) {
        if (r.length <= 0) return;
        if (fenced.intersects(r)) return;
        if (kind.tag != Kind::code && kind.tag != Kind::fence && touchesCode(r)) return;
        scratch.clear();
        // The cut below needs the comments in ascending order, as intersecting() gives them,
        // because the start of the next piece only moves forward.
        comments.intersecting(r.location, r.end(), scratch);
        qsizetype at = r.location;
        for (qsizetype index : scratch) {
            const TextRange& c = comments.ranges[index];
            if (c.location > at) out.append(Span{TextRange(at, c.location - at), kind});
            at = std::max(at, c.end());
        }
        // A span that lies wholly inside a comment gets here with at on or past its end and leaves
        // no piece.
        if (r.end() > at) out.append(Span{TextRange(at, r.end() - at), kind});
    }
};

void enumerate(int which, const QString& subject, const std::function<void(const RegexMatch&)>& fn) {
    const Regex& re = pattern(which);
    // An expression that is not valid yields no spans for its pass; the other passes still run.
    if (!re.isValid()) return;
    re.enumerate(subject, [&](const RegexMatch& m) {
        fn(m);
        return true;
    });
}

// The first participating group of length > 0 among 1 and 2, or -1.
int contentGroup(const RegexMatch& m) {
    // The bold and italic expressions have one group for the star form and one for the underscore
    // form, so at most one of the two takes part in a match.
    for (int g = 1; g <= 2; ++g)
        if (m.hasGroup(g) && m.length(g) > 0) return g;
    return -1;
}

// Every line pass over one segment (no "\n" inside) that starts at offset.
void linePasses(const QString& segment, qsizetype offset, const Structure& s, Buckets& out) {
    // Matching runs on the segment alone, so no match can reach into the next line. Positions are
    // relative to the segment until offset is added, which must happen before they meet the
    // Structure's ranges.
    if (segment.isEmpty()) return;
    QList<TextRange> code;
    if (segment.contains(u'`')) inlineCode(segment, 0, segment.size(), code);
    // Shifted to positions in the whole text, because Placement compares them with spans that have
    // been shifted already.
    for (TextRange& c : code) c.location += offset;
    Placement placement{s.fencedContent, s.comments, code, {}};
    const auto at = [offset](qsizetype start, qsizetype length) {
        return TextRange(start + offset, length);
    };
    const auto simple = [&](int which, Kind kind, QList<Span>& bucket) {
        enumerate(which, segment, [&](const RegexMatch& m) {
            placement.place(at(m.start(), m.length()), kind, bucket);
        });
    };
    const auto has = [&](const char* needle) {
        return segment.indexOf(QLatin1String(needle)) >= 0;
    };
    const auto hasAny = [&](const char* units) {
        for (const char* u = units; *u; ++u)
            if (segment.contains(QChar(char16_t(*u)))) return true;
        return false;
    };

    // The tests before the passes just save work: each looks for a unit that its expression cannot
    // match without. When an expression gains a new form, its test has to let that form through as
    // well.
    if (segment.contains(u'#')) {
        enumerate(rHeading, segment, [&](const RegexMatch& m) {
            // Group 1 holds the hash marks, so its length is the heading level: "### Title" gives
            // 3.
            placement.place(at(m.start(), m.length()), Kind::headingLevel(int(m.length(1))),
                            out[pHeading]);
        });
    }
    if (segment.contains(u'>')) simple(rQuote, Kind::quote, out[pQuote]);
    if (hasAny("-*+.)")) simple(rList, Kind::list, out[pList]);
    // Passed as code, since place() would otherwise find that each range touches inline code,
    // namely itself, and drop it.
    for (const TextRange& c : code) placement.place(c, Kind::code, out[pCode]);
    const auto emphasis = [&](int which, Kind content, QList<Span>& bucket) {
        enumerate(which, segment, [&](const RegexMatch& m) {
            // The whole match goes in first and its content after it, so the content's colour
            // replaces the first one inside while the marks keep theirs: "**ab**" at 0 gives [0,
            // 6) as emphasis and [2, 4) as bold.
            placement.place(at(m.start(), m.length()), Kind::emphasis, bucket);
            const int g = contentGroup(m);
            if (g > 0) placement.place(at(m.start(g), m.length(g)), content, bucket);
        });
    };
    if (has("**") || has("__")) emphasis(rBold, Kind::bold, out[pBold]);
    if (hasAny("*_")) emphasis(rItalic, Kind::italic, out[pItalic]);
    const bool bracket = segment.contains(u'[');
    if (bracket) {
        simple(rLink, Kind::link, out[pLink]);
        simple(rReference, Kind::link, out[pReference]);
    }
    const bool pipe = segment.contains(u'|');
    // Shortcut references and table pipes are both read line by line and share one walk, which is
    // left out when neither can occur.
    if ((bracket && !s.definedKeys.isEmpty()) || pipe) {
        qsizetype position = 0;
        for (;;) {
            const LineInfo line = LineHelpers::lineInfo(segment, position);
            const qsizetype start = line.range.location;
            // An empty range intersects nothing, so a line without content is tested as if it were
            // one unit long.
            if (bracket && !s.definedKeys.isEmpty() &&
                !s.referenceSkipped.intersects(TextRange(start + offset, std::max<qsizetype>(1, line.content.size())))) {
                for (const ReferenceLabels::Shortcut& sc :
                     ReferenceLabels::shortcutReferences(line.content)) {
                    // A bracketed label counts as a link only if a definition somewhere in the
                    // text has its key; otherwise the brackets are plain text. This is why the
                    // keys must be gathered before the line passes.
                    if (!s.definedKeys.contains(sc.key)) continue;
                    const TextRange r = at(start + sc.range.location, sc.range.length);
                    if (placement.touchesCode(r)) continue;
                    placement.place(r, Kind::link, out[pShortcut]);
                }
            }
            if (pipe) {
                const QStringView t = trimmedSpacesTabs(line.content);
                // The line alone decides here: pipes are marked in a row with an outer pipe on
                // both sides even if its group has no delimiter row and so gets no tableRow span.
                if (t.size() >= 2 && t.front() == u'|' && t.back() == u'|') {
                    for (qsizetype i = 0; i < line.content.size(); ++i) {
                        if (line.content[i] != u'|') continue;
                        // A pipe right behind a backslash belongs to the cell's text: in "|a\|b|"
                        // the pipes at 0 and 5 are marked and the one at 3 is not.
                        if (i > 0 && line.content[i - 1] == u'\\') continue;
                        placement.place(at(start + i, 1), Kind::table, out[pPipes]);
                    }
                }
            }
            const qsizetype next = line.range.end();
            // A line that does not lead past position would repeat without end, so it stops the
            // walk just as the end of the segment does.
            if (next <= position || next >= segment.size()) break;
            position = next;
        }
    }
    if (has("~~")) simple(rStrike, Kind::strikethrough, out[pStrike]);
    if (has("==")) simple(rHighlight, Kind::highlight, out[pHighlight]);
    if (has("[[")) simple(rWiki, Kind::wikiLink, out[pWiki]);
    if (hasAny("-*_")) simple(rRule, Kind::thematicBreak, out[pRule]);
}

// The line-pass buckets of a whole text, segment by segment.
void allLinePasses(const QString& text, const Structure& s, Buckets& out) {
    qsizetype start = 0;
    const qsizetype length = text.size();
    // A text that ends in a line feed comes here once with start equal to length; end is then
    // length as well, nothing is scanned and the next start ends the loop.
    while (start <= length) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = length;
        // Empty lines have no spans. The segment handed on borrows the text's buffer without a
        // copy, so it must not be kept beyond the call.
        if (end > start)
            linePasses(QString::fromRawData(text.constData() + start, end - start), start, s, out);
        start = end + 1;
    }
}

void appendRanges(const RangeIndex& index, Kind kind, QList<Span>& out) {
    for (const TextRange& r : index.ranges) out.append(Span{r, kind});
}

}  // namespace

// Ranges must be added in ascending order of location, because the lookups search by it and
// nothing sorts here. maxEnd is the running maximum of the ends: [0, 10), [2, 4) and [12, 15) give
// 10, 10 and 15.
void RangeIndex::add(const TextRange& range) {
    ranges.append(range);
    maxEnd.push_back(maxEnd.empty() ? range.end() : std::max(maxEnd.back(), range.end()));
}

void RangeIndex::intersecting(qsizetype from, qsizetype to, QList<qsizetype>& out) const {
    if (from >= to || ranges.isEmpty()) return;
    // The last range starting before `to`, then back while some range may still reach `from`.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), to,
                               [](const TextRange& r, qsizetype at) { return r.location < at; });
    // This is -1 when no range starts before the end of the interval, and the walk below then does
    // not begin.
    qsizetype i = qsizetype(it - ranges.begin()) - 1;
    const qsizetype first = out.size();
    // maxEnd[i] covers the ranges 0 to i, so once it is no larger than from, nothing earlier can
    // reach the interval. For [0, 10), [2, 4), [12, 15) and the interval [5, 12) the walk starts
    // at index 1, passes over [2, 4) and still finds [0, 10).
    for (; i >= 0 && maxEnd[size_t(i)] > from; --i) {
        const TextRange& r = ranges[i];
        if (r.length > 0 && r.end() > from) out.append(i);
    }
    // The walk ran backwards. Only what this call added is turned round; entries that were already
    // in out keep their place.
    std::reverse(out.begin() + first, out.end());
}

// The same search and walk back as intersecting(), ended by the first hit.
bool RangeIndex::intersects(const TextRange& range) const {
    if (range.length <= 0 || ranges.isEmpty()) return false;
    auto it = std::lower_bound(ranges.begin(), ranges.end(), range.end(),
                               [](const TextRange& r, qsizetype at) { return r.location < at; });
    for (qsizetype i = qsizetype(it - ranges.begin()) - 1; i >= 0 && maxEnd[size_t(i)] > range.location; --i)
        if (ranges[i].length > 0 && ranges[i].end() > range.location) return true;
    return false;
}

QList<TextRange> lazyMatches(const QString& text, const QString& open, const QString& close) {
    QList<TextRange> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0) break;
        // The search starts behind the whole opening mark, so the two marks cannot share units:
        // "<!-->" is no complete comment.
        const qsizetype end = text.indexOf(close, start + open.size());
        // No closing mark after this opening one: none after any later one either.
        if (end < 0) break;
        out.append(TextRange(start, end + close.size() - start));
        // Going on behind the closing mark keeps matches apart; an opening mark inside a match is
        // passed over.
        from = end + close.size();
    }
    return out;
}

QList<Substitution> substitutionMatches(const QString& text) {
    QList<Substitution> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(QLatin1String("{~~"), from);
        if (start < 0) break;
        // Each search starts behind the mark found before it. In "{~~a~>b~~}" the arrow is at 4
        // and the closing mark at 7, which gives the range [0, 10) and the arrow's end 6.
        const qsizetype arrow = text.indexOf(QLatin1String("~>"), start + 3);
        if (arrow < 0) break;
        const qsizetype end = text.indexOf(QLatin1String("~~}"), arrow + 2);
        if (end < 0) break;
        out.append(Substitution{TextRange(start, end + 3 - start), arrow + 2});
        from = end + 3;
    }
    return out;
}

// Gathers the positions of all marks in ascending lists first and then pairs them by binary search
// in those lists, so the text is not searched again for each kind.
Marks multiLineMarks(const QString& text) {
    // Opening marks by their first unit, closing marks by their last: each unit found belongs
    // to at most one mark of each kind, so the lists hold every occurrence, in order.
    std::vector<qsizetype> open[5], close[5], arrows, subOpen, subClose, commentOpen, commentClose;
    const qsizetype length = text.size();
    const QChar* data = text.constData();
    // Checks the bounds itself, so the tests below may look before the start or past the end of
    // the text.
    const auto at = [&](qsizetype i, char16_t c) { return i >= 0 && i < length && data[i] == c; };
    const char16_t pairs[5][2] = {{u'+', u'+'}, {u'-', u'-'}, {u'=', u'='}, {u'>', u'>'}, {u'<', u'<'}};
    for (qsizetype i = FenceLines::findAny(text, 0, length, u'{', u'}', u'>'); i >= 0;
         i = FenceLines::findAny(text, i + 1, length, u'{', u'}', u'>')) {
        const char16_t c = data[i].unicode();
        if (c == u'{') {
            // The index k means the same in all the lists: 0 additions, 1 deletions, 2 highlights,
            // 3 remarks.
            for (int k = 0; k < 4; ++k)
                if (at(i + 1, pairs[k][0]) && at(i + 2, pairs[k][0])) open[k].push_back(i);
            if (at(i + 1, u'~') && at(i + 2, u'~')) subOpen.push_back(i);
        } else if (c == u'}') {
            // A remark opens with ">>" and closes with "<<", so the last unit here differs from
            // the one in pairs.
            const char16_t closers[4] = {u'+', u'-', u'=', u'<'};
            // Found by its last unit but stored by its first, i - 2, as the pairing below counts
            // from the start of a mark.
            for (int k = 0; k < 4; ++k)
                if (at(i - 1, closers[k]) && at(i - 2, closers[k])) close[k].push_back(i - 2);
            if (at(i - 1, u'~') && at(i - 2, u'~')) subClose.push_back(i - 2);
        } else {
            if (at(i - 1, u'-') && at(i - 2, u'-')) commentClose.push_back(i - 2);
            if (at(i - 1, u'~')) arrows.push_back(i - 1);
        }
    }
    for (qsizetype i = FenceLines::findAny(text, 0, length, u'<', u'<', u'<'); i >= 0;
         i = FenceLines::findAny(text, i + 1, length, u'<', u'<', u'<'))
        if (at(i + 1, u'!') && at(i + 2, u'-') && at(i + 3, u'-')) commentOpen.push_back(i);

    // The first position in the list at or after `from`, or -1.
    const auto firstFrom = [](const std::vector<qsizetype>& list, qsizetype from) -> qsizetype {
        const auto it = std::lower_bound(list.begin(), list.end(), from);
        return it == list.end() ? -1 : *it;
    };
    const auto lazy = [&](const std::vector<qsizetype>& opens, const std::vector<qsizetype>& closes,
                          qsizetype openLength, qsizetype closeLength) {
        QList<TextRange> out;
        qsizetype from = 0;
        for (;;) {
            const qsizetype start = firstFrom(opens, from);
            if (start < 0) break;
            // A closing mark may not begin inside the opening one: in "{++}" it would start at 1,
            // before 0 + 3, and is not taken.
            const qsizetype end = firstFrom(closes, start + openLength);
            if (end < 0) break;
            out.append(TextRange(start, end + closeLength - start));
            from = end + closeLength;
        }
        return out;
    };
    Marks marks;
    marks.comments = lazy(commentOpen, commentClose, 4, 3);
    marks.additions = lazy(open[0], close[0], 3, 3);
    marks.deletions = lazy(open[1], close[1], 3, 3);
    marks.highlights = lazy(open[2], close[2], 3, 3);
    marks.remarks = lazy(open[3], close[3], 3, 3);
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = firstFrom(subOpen, from);
        if (start < 0) break;
        const qsizetype arrow = firstFrom(arrows, start + 3);
        if (arrow < 0) break;
        const qsizetype end = firstFrom(subClose, arrow + 2);
        if (end < 0) break;
        marks.substitutions.append(Substitution{TextRange(start, end + 3 - start), arrow + 2});
        from = end + 3;
    }
    return marks;
}

Structure structure(const QString& text) {
    Structure s;
    const qsizetype length = text.size();
    if (length == 0) return s;

    // Fences, tables and reference definitions: one walk over the lines.
    char16_t openFence = 0;
    // Rows wait here until their group ends, because the delimiter row that makes them a table
    // comes after the header row.
    QList<TextRange> group;
    bool groupIsTable = false;
    const auto endGroup = [&] {
        if (groupIsTable)
            for (const TextRange& r : group) s.tableRows.add(r);
        group.clear();
        groupIsTable = false;
    };
    TextRange skipped(0, 0);
    // Lines that touch are joined into one range. This works with whole lines, line ending
    // included; content ranges would leave a gap between neighbours.
    const auto skip = [&](const TextRange& line) {
        if (skipped.length > 0 && skipped.end() == line.location) {
            skipped.length += line.length;
        } else {
            if (skipped.length > 0) s.referenceSkipped.add(skipped);
            skipped = line;
        }
    };
    qsizetype position = 0;
    for (;;) {
        const TextRange line = LineHelpers::lineRange(text, position);
        const TextRange content(line.location, contentLength(text, line));
        std::optional<LineHelpers::CodeFence> fence;
        if (FenceLines::mayBeFence(text, line.location))
            fence = LineHelpers::codeFence(text.mid(content.location, content.length));
        if (fence) {
            const char16_t c = fence->fence[0].unicode();
            // The first fence line opens a block and the next one with the same character closes
            // it; a fence line with another character in between is content of the block.
            if (openFence == 0) {
                openFence = c;
                s.fenceLines.add(content);
            } else if (c == openFence) {
                openFence = 0;
                s.fenceLines.add(content);
            } else {
                s.fencedContent.add(content);
            }
            endGroup();
            skip(line);
        } else if (openFence != 0) {
            s.fencedContent.add(content);
            skip(line);
        } else {
            const QStringView view(text.constData() + content.location, content.length);
            // A row starts with "|" after its horizontal white space; a definition with "["
            // after at most three spaces. Other lines skip both readers.
            qsizetype first = 0;
            while (first < view.size() && TextScanning::isHorizontalWhitespace(view[first].unicode())) ++first;
            qsizetype spaces = 0;
            while (spaces < view.size() && spaces < 4 && view[spaces] == u' ') ++spaces;
            qsizetype last = view.size();
            while (last > first && TextScanning::isHorizontalWhitespace(view[last - 1].unicode())) --last;
            // What the row reader accepts: trimmed, at least two units, a pipe that stands
            // alone first and a pipe last.
            if (last - first >= 2 && view[first] == u'|' && view[last - 1] == u'|' &&
                TextScanning::standsAlone(text, content.location + first)) {
                // Stores the content with its outer blanks, so the row's span covers the whole
                // line up to its ending.
                group.append(content);
                if (!groupIsTable && isDelimiterRow(view.toString())) groupIsTable = true;
            } else {
                endGroup();
            }
            if (spaces < 4 && spaces < view.size() && view[spaces] == u'[') {
                if (auto key = ReferenceLabels::definitionLabels(view.toString()))
                    s.definedKeys.insert(*key);
            }
        }
        const qsizetype next = line.end();
        if (next <= position || next >= length) break;
        position = next;
    }
    // The last group and the last skipped stretch have no later line to end them and would be lost
    // without this.
    endGroup();
    if (skipped.length > 0) s.referenceSkipped.add(skipped);

    // HTML comments: a match that meets fenced content is discarded.
    const Marks marks = multiLineMarks(text);
    for (const TextRange& c : marks.comments)
        if (!s.fencedContent.intersects(c)) s.comments.add(c);

    // CriticMarkup, each mark through the placement rules.
    const QList<TextRange>& additions = marks.additions;
    const QList<TextRange>& deletions = marks.deletions;
    const QList<TextRange>& highlights = marks.highlights;
    const QList<TextRange>& remarks = marks.remarks;
    const QList<Substitution>& substitutions = marks.substitutions;
    if (!additions.isEmpty() || !deletions.isEmpty() || !highlights.isEmpty() ||
        !remarks.isEmpty() || !substitutions.isEmpty()) {
        // Inline code matters only on the lines the marks cover.
        QList<TextRange> lines;
        const auto cover = [&](const TextRange& r) {
            // The stretch begins behind the line feed before the mark. Position 0 is taken apart
            // because lastIndexOf() reads a negative start as counted from the end.
            const qsizetype from = r.location > 0 ? text.lastIndexOf(u'\n', r.location - 1) + 1 : 0;
            qsizetype to = text.indexOf(u'\n', r.end());
            if (to < 0) to = length;
            lines.append(TextRange(from, to - from));
        };
        for (const QList<TextRange>* list : {&additions, &deletions, &highlights, &remarks})
            for (const TextRange& r : *list) cover(r);
        for (const Substitution& m : substitutions) cover(m.range);
        // Each list is in order by itself, but the kinds are mixed; the merging below and the
        // search in touchesCode() need one ascending order.
        std::sort(lines.begin(), lines.end(),
                  [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
        QList<TextRange> code;
        qsizetype reached = 0;
        for (const TextRange& r : lines) {
            // reached is the end of the stretch scanned last, so marks that share lines do not
            // list the same code twice.
            const qsizetype from = std::max(r.location, reached);
            if (r.end() <= from) continue;
            // Segments start after a line feed, so a merged stretch scans as the whole text does.
            inlineCode(text, from, r.end(), code);
            reached = r.end();
        }
        Placement placement{s.fencedContent, s.comments, code, {}};
        for (const TextRange& r : additions) placement.place(r, Kind::criticAddition, s.critic);
        for (const TextRange& r : deletions) placement.place(r, Kind::criticDeletion, s.critic);
        for (const TextRange& r : highlights) placement.place(r, Kind::highlight, s.critic);
        for (const TextRange& r : remarks) placement.place(r, Kind::comment, s.critic);
        for (const Substitution& m : substitutions) {
            // The cut falls right behind the arrow: "{~~a~>b~~}" at 0 gives [0, 6) as deletion and
            // [6, 10) as addition.
            placement.place(TextRange(m.range.location, m.arrowEnd - m.range.location),
                            Kind::criticDeletion, s.critic);
            placement.place(TextRange(m.arrowEnd, m.range.end() - m.arrowEnd),
                            Kind::criticAddition, s.critic);
        }
        // spans() needs critic in pass order and the index needs it by location, so order leads
        // from one to the other: locations 8, 2, 5 give 1, 2, 0.
        std::vector<qsizetype> order(size_t(s.critic.size()));
        for (size_t i = 0; i < order.size(); ++i) order[i] = qsizetype(i);
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return s.critic[a].range.location < s.critic[b].range.location;
        });
        for (qsizetype i : order) s.criticRanges.add(s.critic[i].range);
        s.criticOrder = std::move(order);
    }
    return s;
}

QList<Span> segmentSpans(const QString& segment, qsizetype offset, const Structure& s) {
    Buckets buckets;
    linePasses(segment, offset, s, buckets);
    const qsizetype from = offset;
    const qsizetype to = offset + segment.size();
    QList<Span> out;
    QList<qsizetype> hits;
    // Structure ranges may run past the segment on both sides: a comment at [5, 40) becomes [10,
    // 20) in the segment [10, 20).
    const auto clipped = [&](const TextRange& r, Kind kind) {
        const qsizetype a = std::max(r.location, from);
        const qsizetype b = std::min(r.end(), to);
        if (b > a) out.append(Span{TextRange(a, b - a), kind});
    };
    const auto direct = [&](const RangeIndex& index, Kind kind) {
        hits.clear();
        index.intersecting(from, to, hits);
        for (qsizetype i : hits) clipped(index.ranges[i], kind);
    };
    for (int p = 0; p < kPasses; ++p) {
        if (p == pWiki) {
            // CriticMarkup comes between highlights and wiki links, in its own order.
            hits.clear();
            s.criticRanges.intersecting(from, to, hits);
            std::vector<qsizetype> order;
            // The hits come by location; mapping them back and sorting restores pass order, so
            // overlapping marks get the same precedence as in spans().
            for (qsizetype i : hits) order.push_back(s.criticOrder[size_t(i)]);
            std::sort(order.begin(), order.end());
            for (qsizetype i : order) clipped(s.critic[i].range, s.critic[i].kind);
        }
        out.append(buckets[size_t(p)]);
    }
    // The structure's own spans come after all the buckets, so their colours win over those of the
    // line passes.
    direct(s.tableRows, Kind::tableRow);
    direct(s.fenceLines, Kind::fence);
    direct(s.fencedContent, Kind::code);
    direct(s.comments, Kind::comment);
    return out;
}

QList<TextRange> inlineCodeRanges(const QString& text, qsizetype from, qsizetype to) {
    QList<TextRange> out;
    // The bounds are clamped to the text. The scan does not look at what stands before from, so a
    // start inside a code range would take its closing backtick for an opening one.
    inlineCode(text, std::max<qsizetype>(0, from), std::min(to, text.size()), out);
    return out;
}

QList<Span> spans(const QString& text) {
    QList<Span> out;
    if (text.isEmpty()) return out;
    const Structure s = structure(text);
    Buckets buckets;
    allLinePasses(text, s, buckets);
    for (int p = 0; p < kPasses; ++p) {
        // The same place as in segmentSpans(); the two have to change together, or a rescanned
        // segment would differ from a full scan.
        if (p == pWiki) out.append(s.critic);
        out.append(buckets[size_t(p)]);
    }
    appendRanges(s.tableRows, Kind::tableRow, out);
    appendRanges(s.fenceLines, Kind::fence, out);
    appendRanges(s.fencedContent, Kind::code, out);
    appendRanges(s.comments, Kind::comment, out);
    return out;
}

}  // namespace MarkdownEditing::MarkdownSyntaxSpans
