/*
 * Works out what Tab and Shift-Tab do to the text and returns it as an edit with the new
 * selection; the text itself is not touched here. A request either shifts whole lines or inserts
 * one indentation unit at the caret, and both routes take the unit from the same place. Shifting
 * rewrites line by line, then merges the changed lines into a single replacement and moves the
 * selection by the length differences. Positions are QString indexes into the old text until that
 * last step.
 */
#include "MarkdownEditing/IndentBehavior.h"

#include <QList>
#include <algorithm>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/SelectedLines.h"

namespace MarkdownEditing::IndentBehavior {

namespace {

// One rewritten line: its range in the old text, break included, and the new length minus the old
// as delta, negative for an outdent. The merge in shiftLines needs these in ascending order.
struct Change {
    TextRange range;
    QString replacement;
    qsizetype delta = 0;
};

}  // namespace

QString indentUnit(const EditingContext& context) {
    if (context.style.indentMode.kind() == MarkdownEditingStyle::IndentMode::Kind::detectFromDocument)
        return context.style.indentUnit(
            LineHelpers::detectIndentUnit(context.text, context.selectedRange.location));
    return context.style.indentUnit();
}

QString outdentLine(const QString& line, const QString& unit) {
    const QString w = LineHelpers::leadingWhitespace(line);
    const QString rest = line.mid(w.size());
    qsizetype remove = 0;
    // The order of the cases matters: a full unit goes first, then spaces standing in for a tab,
    // then a single tab where the unit is spaces, and last whatever shorter run there is. With a
    // unit of four spaces, "  x" loses min(4, 2) = 2 characters.
    if (!unit.isEmpty() && w.startsWith(unit))
        remove = unit.size();
    else if (unit == u"\t" && w.startsWith(u' '))
        remove = std::min<qsizetype>(w.size(), 4);  // four spaces stand for one tab
    else if (w.startsWith(u'\t'))
        remove = 1;
    else if (!w.isEmpty())
        remove = std::min<qsizetype>(std::max<qsizetype>(unit.size(), 1), w.size());
    return w.mid(remove) + rest;
}

QString removeQuoteLevel(const QString& line) {
    const QString w = LineHelpers::leadingWhitespace(line);
    QString rest = line.mid(w.size());
    if (!rest.startsWith(u'>')) return line;
    // Only one space goes with the ">", so "> > a" becomes "> a"; the size test covers a line that
    // is just ">".
    rest.remove(0, rest.size() > 1 && rest[1] == u' ' ? 2 : 1);
    return w + rest;
}

std::optional<TextEdit> shiftLines(const EditingContext& context, bool outdent) {
    const QString& text = context.text;
    const QString unit = indentUnit(context);
    const QList<LineInfo> lines = selectedLines(text, context.selectedRange);

    QList<Change> changes;
    for (const LineInfo& line : lines) {
        const QString& content = line.content;
        const QString afterIndent = content.mid(line.indent.size());
        QString updated;
        if (LineHelpers::blockquotePrefix(content) && !LineHelpers::listMatch(content))
            updated = outdent ? removeQuoteLevel(content) : line.indent + QStringLiteral("> ") + afterIndent;
        else
            updated = outdent ? outdentLine(content, unit) : line.indent + unit + afterIndent;
        // The content has no break while the range includes it, so it is put back before the
        // comparison and the length difference.
        updated += lineBreak(text, line);
        if (updated == text.mid(line.range.location, line.range.length)) continue;
        const qsizetype delta = updated.size() - line.range.length;
        changes.append(Change{line.range, std::move(updated), delta});
    }
    if (changes.isEmpty()) return std::nullopt;

    const qsizetype start = changes.first().range.location;
    const qsizetype end = changes.last().range.end();
    QString replacement;
    qsizetype copied = start;
    qsizetype total = 0;
    for (const Change& c : changes) {
        // Untouched lines between two changes are copied from the old text, since the one
        // replacement spans them too.
        replacement += QStringView(text).mid(copied, c.range.location - copied);
        replacement += c.replacement;
        copied = c.range.end();
        total += c.delta;
    }

    const qsizetype s = std::clamp<qsizetype>(context.selectedRange.location, 0, text.size());
    const qsizetype n = std::max<qsizetype>(context.selectedRange.length, 0);
    const Change& first = changes.first();
    // The start of the selection moves with the first changed line if that line begins before it.
    // Exactly at the line start only an indent pushes it along.
    const bool firstMoves = first.range.location < s ||
                            (first.range.location == s && !outdent && first.delta > 0);
    const qsizetype e = firstMoves ? first.delta : 0;
    // An outdent whose caret stood in the removed indentation lands at its line's start,
    // never on the line before; the end of a selection stays where the shift puts it.
    const qsizetype lineStart = LineHelpers::lineRange(text, s).location;
    const qsizetype location = std::max(s + e, lineStart);
    // The old end s + n moves by the sum of all deltas. Selecting "a\nb" from 0 with a tab as unit
    // gives location 1 and length 0 + 3 + 2 - 1 = 4.
    const qsizetype length = n > 0 ? std::max<qsizetype>(0, s + n + total - location) : 0;
    return TextEdit(TextRange(start, end - start), replacement, TextRange(location, length));
}

TextEdit insertIndent(const EditingContext& context) {
    const qsizetype p = std::clamp<qsizetype>(context.selectedRange.location, 0, context.text.size());
    const QString unit = indentUnit(context);
    return TextEdit(TextRange(p, 0), unit, TextRange(p + unit.size(), 0));
}

bool isInListItem(const EditingContext& context) {
    const QString& text = context.text;
    const qsizetype s = std::clamp<qsizetype>(context.selectedRange.location, 0, text.size());
    const LineInfo line = LineHelpers::lineInfo(text, s);
    if (LineHelpers::listMatch(line.content)) return true;
    // A continuation line has to be indented, and a quote line does not count as one.
    if (line.indent.isEmpty() || LineHelpers::blockquotePrefix(line.content)) return false;
    qsizetype start = line.range.location;
    while (start > 0) {
        // The position start - 1 is the break ending the line above, so each round climbs one line
        // until an item, a blank line or an unindented line decides.
        const LineInfo above = LineHelpers::lineInfo(text, start - 1);
        if (LineHelpers::isBlank(above.content)) return false;
        if (LineHelpers::listMatch(above.content)) return true;
        if (above.indent.isEmpty()) return false;
        start = above.range.location;
    }
    return false;
}

std::optional<TextEdit> edit(const EditingContext& context, bool outdent,
                             bool tabIndentsListItems) {
    if (context.selectedRange.length > 0 || (tabIndentsListItems && isInListItem(context)))
        return shiftLines(context, outdent);
    // Without a list item Shift-Tab still works on the caret's line, and gives no edit when there
    // is nothing to remove.
    if (outdent) return shiftLines(context, true);
    return insertIndent(context);
}

}  // namespace MarkdownEditing::IndentBehavior
