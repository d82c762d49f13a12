/*
 * Parses lines into rows of trimmed cells and writes rows back as an aligned table. A line is
 * stripped of its outer pipes, split at unescaped pipes, and each piece becomes a cell that also
 * records whether it reads as a delimiter. Formatting first gathers the width and alignment of
 * each column over all rows, then writes each cell with them. Whether a delimiter-like cell is
 * treated as one depends on its whole row, so widths, alignments and output all ask
 * isDelimiterRow. The functions hold no shared state and leave their input rows unchanged.
 */
#include "MarkdownEditing/TableLayout.h"

#include <algorithm>
#include <climits>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TextScanning.h"
#include "platform/core/TextBreaks.h"

namespace MarkdownEditing::TableLayout {

namespace {

using TextScanning::trimmedHorizontal;

int characterCount(const QString& s) {
    return int(std::min<qsizetype>(platform::TextBreaks::characterCount(s), INT_MAX));
}

int colonCount(const Separator& s) {
    return (s.leftColon ? 1 : 0) + (s.rightColon ? 1 : 0);
}

QList<Cell> cellsOf(const QString& inside) {
    QList<Cell> cells;
    const QStringList pieces = splitCells(inside);
    cells.reserve(pieces.size());
    for (const QString& piece : pieces) cells.append(makeCell(piece));
    return cells;
}

// A pipe that is a character of its own (no combining mark rides on it).
bool isPipe(const QString& s, qsizetype i) {
    return TextScanning::isCharacter(s, i, u'|');
}

}  // namespace

QStringList splitCells(const QString& inside) {
    QStringList cells;
    QString current;
    const qsizetype n = inside.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = inside[i];
        if (c == u'\\') {
            // The whole run of backslashes is read at once, because only its parity tells whether
            // a following pipe is escaped.
            qsizetype run = 0;
            while (i < n && inside[i] == u'\\') {
                current += u'\\';
                ++run;
                ++i;
            }
            // "a\|b" has a run of one and stays a single cell; "a\\|b" has a run of two, so its
            // pipe splits it into "a\\" and "b". The backslashes are kept, so writing the cell
            // back does not change its meaning.
            if (run % 2 == 1 && i < n && inside[i] == u'|') {
                current += u'|';  // an escaped pipe stays in the cell
                ++i;
            }
            // The index already stands behind the run, and the unit there still has to be looked
            // at.
            continue;
        }
        if (c == u'|') {
            cells.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
        ++i;
    }
    // The last piece is added even when empty: "" gives one cell and "a|" gives two.
    cells.append(current);
    return cells;
}

std::optional<Separator> separator(const QString& cell) {
    if (cell.isEmpty()) return std::nullopt;
    Separator s;
    qsizetype start = 0;
    qsizetype end = cell.size();
    if (cell[start] == u':') {
        s.leftColon = true;
        ++start;
    }
    // The bounds check keeps a lone ":" from being counted as both left and right colon.
    if (end > start && cell[end - 1] == u':') {
        s.rightColon = true;
        --end;
    }
    // Colons without a hyphen, such as ":" or "::", leave nothing between the bounds and are not
    // delimiters.
    if (end <= start) return std::nullopt;
    for (qsizetype i = start; i < end; ++i)
        if (cell[i] != u'-') return std::nullopt;
    return s;
}

Cell makeCell(const QString& text) {
    Cell cell;
    cell.content = trimmedHorizontal(text);
    cell.separator = separator(cell.content);
    return cell;
}

std::optional<Row> row(const QString& line) {
    const QString trimmed = trimmedHorizontal(line);
    const qsizetype n = trimmed.size();
    // The length check keeps a single "|" from serving as both opening and closing pipe; "||" is
    // accepted and gives one empty cell.
    if (n < 2 || !isPipe(trimmed, 0) || trimmed[n - 1] != u'|') return std::nullopt;
    // The last character is the closing pipe even when a backslash precedes it.
    Row r;
    r.indent = LineHelpers::leadingWhitespace(line);
    r.cells = cellsOf(trimmed.mid(1, n - 2));
    return r;
}

std::optional<Row> lenientRow(const QString& line) {
    if (!line.contains(u'|')) return std::nullopt;
    QString inside = trimmedHorizontal(line);
    // Each outer pipe is removed on its own, so "a | b", "| a | b" and "a | b |" all give the same
    // two cells. "| a |" gives only one and is refused.
    if (isPipe(inside, 0)) inside.remove(0, 1);
    if (inside.endsWith(u'|')) inside.chop(1);
    Row r;
    r.cells = cellsOf(inside);
    if (r.cells.size() < 2) return std::nullopt;
    return r;
}

bool isDelimiterRow(const Row& row) {
    // Needed because all_of is true for an empty list, which would turn a row without cells into a
    // delimiter row.
    if (row.cells.isEmpty()) return false;
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const Cell& c) { return c.separator.has_value(); });
}

QList<Row> normalizedRows(const QList<Row>& rows) {
    qsizetype columns = 0;
    for (const Row& r : rows) columns = std::max(columns, r.cells.size());
    QList<Row> out = rows;
    for (Row& r : out) {
        if (r.cells.size() >= columns) continue;
        // The filler is chosen before any cell is added. A blank cell in a delimiter row would
        // turn it into a content row, and the table would lose its alignment.
        const Cell filler = isDelimiterRow(r) ? makeCell(QStringLiteral("---")) : Cell{};
        while (r.cells.size() < columns) r.cells.append(filler);
    }
    return out;
}

QList<int> columnWidths(const QList<Row>& rows) {
    qsizetype columns = 0;
    for (const Row& r : rows) columns = std::max(columns, r.cells.size());
    QList<int> widths(columns, 0);
    for (const Row& r : rows) {
        const bool delimiters = isDelimiterRow(r);
        for (qsizetype j = 0; j < r.cells.size(); ++j) {
            const Cell& cell = r.cells[j];
            int width = characterCount(cell.content);
            // ":-:" is three characters but is written with at least three hyphens, so it claims 3
            // + 2 = 5. Without this the delimiter row would come out wider than the rest of its
            // column.
            if (delimiters && cell.separator)
                width = std::max(width, 3 + colonCount(*cell.separator));
            widths[j] = std::max(widths[j], width);
        }
    }
    return widths;
}

QList<ColumnAlignment> columnAlignments(const QList<Row>& rows, int count) {
    QList<ColumnAlignment> alignments(std::max(count, 0), ColumnAlignment::left);
    QList<bool> decided(alignments.size(), false);
    for (const Row& r : rows) {
        if (!isDelimiterRow(r)) continue;
        for (qsizetype j = 0; j < alignments.size() && j < r.cells.size(); ++j) {
            if (decided[j]) continue;
            // Marked as decided even when the result is left, so a later delimiter row can't
            // change it.
            decided[j] = true;
            // The separator is present here, because isDelimiterRow holds only if every cell has
            // one.
            const Separator& s = *r.cells[j].separator;
            if (s.leftColon && s.rightColon)
                alignments[j] = ColumnAlignment::center;
            else if (s.rightColon)
                alignments[j] = ColumnAlignment::right;
        }
    }
    return alignments;
}

QString formatCell(const Cell& cell, int width, ColumnAlignment alignment) {
    QString text;
    if (cell.separator) {
        // Colons are part of the width: at width 8 a cell with only a right colon gets 7 hyphens
        // and the colon.
        const int hyphens = std::max(width - colonCount(*cell.separator), 3);
        if (cell.separator->leftColon) text += u':';
        text += QString(hyphens, u'-');
        if (cell.separator->rightColon) text += u':';
    } else {
        const int pad = std::max(width - characterCount(cell.content), 0);
        switch (alignment) {
            case ColumnAlignment::left:
                text = cell.content + QString(pad, u' ');
                break;
            case ColumnAlignment::right:
                text = QString(pad, u' ') + cell.content;
                break;
            case ColumnAlignment::center:
                // An odd remainder goes to the right: a pad of 3 gives one space before the
                // content and two after it.
                text = QString(pad / 2, u' ') + cell.content + QString(pad - pad / 2, u' ');
                break;
        }
    }
    return u' ' + text + u' ';
}

QString format(const QList<Row>& rows) {
    const QList<int> widths = columnWidths(rows);
    const QList<ColumnAlignment> alignments = columnAlignments(rows, int(widths.size()));
    QStringList lines;
    lines.reserve(rows.size());
    for (const Row& r : rows) {
        // A body cell such as "-" (meaning "none") is text, not a delimiter.
        const bool delimiters = isDelimiterRow(r);
        QString line = r.indent + u'|';
        for (qsizetype j = 0; j < r.cells.size(); ++j) {
            Cell cell = r.cells[j];
            // Works on a copy of the cell. With its separator left in place, a body cell "-" would
            // be written as "---" and its text lost.
            if (!delimiters) cell.separator.reset();
            const int width = j < widths.size() ? widths[j] : characterCount(cell.content);
            const ColumnAlignment alignment =
                j < alignments.size() ? alignments[j] : ColumnAlignment::left;
            line += formatCell(cell, width, alignment);
            line += u'|';
        }
        lines.append(line);
    }
    return lines.join(u'\n');
}

}  // namespace MarkdownEditing::TableLayout
