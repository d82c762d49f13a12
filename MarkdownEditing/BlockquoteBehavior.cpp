/*
 * Builds one text edit that adds or removes quote markers on the selected lines, together with the
 * selection to set afterwards. adjustLevel passes each line without its break through adjustedLine
 * and records a Change for each line that comes out different. The records stay in text order, and
 * both later steps depend on that: joining them into a single replacement, and letting mapPosition
 * carry the two ends of the selection into the new text.
 */
#include "MarkdownEditing/BlockquoteBehavior.h"

#include <QList>
#include <algorithm>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/SelectedLines.h"

namespace MarkdownEditing::BlockquoteBehavior {

namespace {

// One changed line. The range covers the old line with its break, the replacement holds the new
// line with the same break, and delta is the new length minus the old one.
struct Change {
    TextRange range;
    QString replacement;
    qsizetype delta = 0;
    qsizetype indentLength = 0;
    qsizetype breakLength = 0;  // the line break kept at the end of the replacement
};

// Where a position of the old text lands: text after a line's indentation moves with the
// markers, a position inside the indentation stays.
qsizetype mapPosition(qsizetype p, const QList<Change>& changes, qsizetype textLength) {
    // Sums the shifts of the changed lines that end at or before p, so it needs the changes in
    // ascending order.
    qsizetype a = 0;
    qsizetype total = 0;
    for (const Change& c : changes) total += c.delta;
    for (const Change& c : changes) {
        if (p >= c.range.end()) {
            a += c.delta;
            continue;
        }
        if (p < c.range.location) break;
        qsizetype e = p - c.range.location;
        // A removal can push e below zero when p sat inside a marker: in "> abc" with delta -2,
        // offset 1 becomes -1 and is then held at the line's start.
        if (e >= c.indentLength) e += c.delta;
        // The new line's length without its break.
        const qsizetype l = std::max<qsizetype>(0, c.range.length + c.delta) - c.breakLength;
        return c.range.location + a + (e < 0 || l < 0 ? 0 : std::min(e, l));
    }
    // Reached when p lies in no changed line; the result is kept inside the new text.
    return std::min(std::max<qsizetype>(0, p + a), textLength + std::max<qsizetype>(0, total));
}

}  // namespace

std::optional<QString> adjustedLine(const QString& line, int delta) {
    if (delta == 0) return std::nullopt;
    const QString indent = LineHelpers::leadingWhitespace(line);
    QString rest = line.mid(indent.size());
    if (delta > 0) {
        QString markers;
        markers.reserve(qsizetype(delta) * 2);
        for (int i = 0; i < delta; ++i) markers += QStringLiteral("> ");
        return indent + markers + rest;
    }
    if (!LineHelpers::blockquotePrefix(line)) return std::nullopt;
    // Each removal takes one ">" (with the space after it) right after the indentation.
    for (qint64 k = 0; k < -qint64(delta) && rest.startsWith(u'>'); ++k)
        rest.remove(0, rest.size() > 1 && rest[1] == u' ' ? 2 : 1);
    return indent + rest;
}

std::optional<TextEdit> adjustLevel(const EditingContext& context, int delta) {
    if (delta == 0) return std::nullopt;
    const QString& text = context.text;
    QList<Change> changes;
    for (const LineInfo& line : selectedLines(text, context.selectedRange)) {
        const QString old = text.mid(line.range.location, line.range.length);
        const QString lineEnd = lineBreak(text, line);
        // The break is split off so that it can be put back unchanged after the markers are
        // adjusted.
        const QString body = old.left(old.size() - lineEnd.size());
        const qsizetype indentLength = LineHelpers::leadingWhitespace(body).size();
        auto adjusted = adjustedLine(body, delta);
        if (!adjusted) continue;
        *adjusted += lineEnd;
        if (*adjusted == old) continue;
        // Both lengths include the break, so d is the change in markers alone: "> a" losing its
        // level gives -2. It is taken before the string is moved into the record.
        const qsizetype d = adjusted->size() - line.range.length;
        changes.append(Change{line.range, std::move(*adjusted), d, indentLength, lineEnd.size()});
    }
    if (changes.isEmpty()) return std::nullopt;

    const qsizetype start = changes.first().range.location;
    const qsizetype end = changes.last().range.end();
    QString replacement;
    qsizetype copied = start;
    for (const Change& c : changes) {
        // The edit replaces one continuous span, so unchanged lines between two changed ones are
        // copied from the old text.
        replacement += QStringView(text).mid(copied, c.range.location - copied);
        replacement += c.replacement;
        copied = c.range.end();
    }
    const qsizetype s = context.selectedRange.location;
    const qsizetype g = mapPosition(s, changes, text.size());
    const qsizetype h = mapPosition(context.selectedRange.end(), changes, text.size());
    return TextEdit(TextRange(start, end - start), replacement,
                    TextRange(g, std::max<qsizetype>(0, h - g)));
}

}  // namespace MarkdownEditing::BlockquoteBehavior
