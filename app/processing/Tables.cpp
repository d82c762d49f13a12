/*
 * Builds padded pipe tables from delimited text and re-aligns the pipe tables already in a
 * Markdown text. The delimited text is parsed by VTCSVTable, measured per column and written out
 * through padValuesToWidths. For existing tables, stringByCleaningMarkdownTables groups
 * neighbouring bar lines into blocks and hands each to cleanedMarkdownTableFromBlock, which splits
 * lines with tableCells, measures them and rebuilds them. Both routes estimate the output size
 * before they build anything and cap the column widths when it passes the padding budget. Input
 * that does not form a usable table comes back as it was given.
 */
#include "app/processing/Tables.h"

#include "app/document/VTCSVTable.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <algorithm>
#include <limits>

using platform::Regex;

namespace {

// Padding every cell to its column's width multiplies one wide cell by the number of rows
// (and one row with thousands of bars by the number of lines). Past this budget the widths
// are capped, so the output stays proportional to the input; nothing is cut, wide cells are
// only left unpadded.
constexpr qint64 kPaddingBudgetFloor = qint64(4) * 1024 * 1024;
constexpr qint64 kPaddingBudgetFactor = 8;

qint64 paddingBudget(qsizetype inputLength) {
    // The floor decides up to 524288 characters of input (4194304 / 8). Above that the factor
    // does, so an input of 1000000 characters may give 8000000.
    return std::max(kPaddingBudgetFloor, kPaddingBudgetFactor * qint64(inputLength));
}

// The largest width that keeps `lines` lines of `columns` cells (each costing its width plus
// `perCell` characters) within the budget; -1 when even unpadded cells do not fit.
qint64 widthCapForBudget(qint64 budget, qint64 lines, qint64 columns, qint64 perCell) {
    if (lines <= 0 || columns <= 0) return -1;
    const qint64 perLine = budget / lines;
    // With a budget of 4194304, 100000 lines, 3 columns and 7 characters per cell: 41 characters
    // per line, less 21 of fixed cost, leaves 20, so the cap is 20 / 3 = 6. Integer division
    // rounds down, which keeps the result inside the budget.
    const qint64 spare = perLine - columns * perCell;
    if (spare < 0) return -1;
    return spare / columns;
}

// A zero or negative count gives an empty string, so callers may pass "width minus length" for a
// cell that is longer than its capped width.
QString blanks(qsizetype n) {
    return n > 0 ? QString(n, u' ') : QString();
}

QString trimmedBlanksAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

bool isBlankLine(const QString& line) {
    return line.trimmed().isEmpty();
}

QString normalizedLineEnds(const QString& text) {
    if (!text.contains(u'\r')) return text;
    QString out = text;
    // The pairs must go first: replacing single carriage returns before them would turn each
    // "\r\n" into two line feeds and so add blank lines.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

// Positions of the bars that separate cells: not escaped by a backslash and not inside a code
// span (a run of backticks closed by a run of the same length on the line).
QList<qsizetype> cellSeparators(const QString& line) {
    QList<qsizetype> bars;
    const qsizetype n = line.size();
    if (!line.contains(u'|')) return bars;

    // Backtick runs by length, so the closing run of an opener is found without rescanning.
    QHash<qsizetype, QList<qsizetype>> runStartsByLength;
    const bool hasBackticks = line.contains(u'`');
    if (hasBackticks) {
        for (qsizetype i = 0; i < n;) {
            if (line[i] != u'`') {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && line[j] == u'`') ++j;
            // The scan runs left to right, so each list of starts is in ascending order, which the
            // binary search below relies on.
            runStartsByLength[j - i].append(i);
            i = j;
        }
    }

    for (qsizetype i = 0; i < n;) {
        const QChar c = line[i];
        if (c == u'\\') {
            i += 2;  // an escaped character, "\|" included, is text
            continue;
        }
        if (c == u'`' && hasBackticks) {
            qsizetype j = i;
            while (j < n && line[j] == u'`') ++j;
            const qsizetype len = j - i;
            const QList<qsizetype>& starts = runStartsByLength.value(len);
            // The next run of exactly this length; runs are maximal, so a run starting at or
            // after j is a separate one.
            auto it = std::lower_bound(starts.begin(), starts.end(), j);
            // In "a | `b|c` | d" the run at 4 finds its partner at 8, so scanning resumes at 9 and
            // the bar at 6 is passed over: the bars are 2 and 10. A run without a partner is plain
            // text, and bars after it still separate cells.
            i = it != starts.end() ? *it + len : j;
            continue;
        }
        if (c == u'|') bars.append(i);
        ++i;
    }
    return bars;
}

// The cells of one table line: split at the separating bars, the piece before a leading bar
// and after a trailing bar dropped, every cell trimmed of blanks and tabs.
QStringList tableCells(const QString& line) {
    const QList<qsizetype> bars = cellSeparators(line);
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype bar : bars) {
        pieces.append(line.mid(from, bar - from));
        from = bar + 1;
    }
    pieces.append(line.mid(from));
    // "|a|b|" splits into "", "a", "b", "", and the two outer pieces go. The last piece is dropped
    // before the first because its test depends only on the bars, not on the positions in the
    // list. A line without bars stays one cell.
    if (!bars.isEmpty() && bars.last() == line.size() - 1) pieces.removeLast();
    if (!bars.isEmpty() && bars.first() == 0 && !pieces.isEmpty()) pieces.removeFirst();
    for (QString& piece : pieces) piece = trimmedBlanksAndTabs(piece);
    return pieces;
}

// Two dashes per cell are enough here, three are needed in the strict pattern. This one only
// decides whether stringByCleaningMarkdownTables collects a block; the strict one decides whether
// the block is rewritten. A block whose alignment line is "|--|--|" is therefore collected and
// then returned as written.
const Regex& looseAlignmentPattern() {
    static const Regex re(QStringLiteral(R"(^\s*\|?\s*:?[-]{2,}:?(\s*\|\s*:?-{2,}:?)*\|?\s*$)"));
    return re;
}

const Regex& strictAlignmentPattern() {
    static const Regex re(QStringLiteral(R"(^\s*\|?\s*:?[-]{3,}:?(\s*\|\s*:?-{3,}:?)*\|?\s*$)"));
    return re;
}

}  // namespace

namespace VTArrayAdditions {

QStringList padValuesToWidths(const QVariantList& values, const QList<int>& widths,
                              const QString& alignment) {
    const bool left =
        alignment.isNull() || alignment.compare(QLatin1String("left"), Qt::CaseInsensitive) == 0;
    const bool right = !left && alignment.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0;
    QStringList out;
    out.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        const QString text =
            value.typeId() == QMetaType::QString ? value.toString().trimmed() : value.toString();
        const qsizetype w = i < widths.size() ? std::max(0, widths.at(i)) : 0;
        // Four characters of slack beyond the column width, plus the blank on each side, make the
        // w + 6 of a cell. A text up to three characters wider than a capped width still fits and
        // keeps the column straight.
        const qsizetype target = w + 4;
        const qsizetype len = text.size();
        // Reached when the width was capped or is missing. The text is kept whole and only gets
        // its two outer blanks, so this cell may be wider than the others in its column.
        if (len >= target) {
            out.append(u' ' + text + u' ');
        } else if (left) {
            out.append(u' ' + text + blanks(target - len) + u' ');
        } else if (right) {
            out.append(u' ' + blanks(target - len) + text + u' ');
        } else {
            const QString side = blanks((target - len) / 2);
            QString cell = u' ' + side + text + side + u' ';
            // Halving loses one blank when the slack is odd. For w = 3 and "ab" the target is 7,
            // each side gets 2 and the cell has 8 characters; one more blank on the right brings
            // it to 9.
            const qsizetype exact = w + 6;
            if (cell.size() < exact)
                cell += blanks(exact - cell.size());
            else if (cell.size() > exact)
                cell.truncate(exact);
            out.append(cell);
        }
    }
    return out;
}

}  // namespace VTArrayAdditions

namespace VTNSString {

QString markdownTableWithCaption(const QString& text, const QString& caption) {
    static const Regex lineEnds(QStringLiteral("\r(\n)?"));
    QString source = text;
    qsizetype b = 0, e = source.size();
    while (b < e && (source[b] == u'\n' || source[b] == u'\r')) ++b;
    while (e > b && (source[e - 1] == u'\n' || source[e - 1] == u'\r')) --e;
    // Outer line breaks are cut and the rest become single line feeds before parsing. The
    // parameter itself stays untouched because it is what the function returns when there are no
    // data rows.
    source = lineEnds.replaceAll(source.mid(b, e - b), QStringLiteral("\n"));

    const VTCSVTable table(source);
    if (table.rows().isEmpty()) return text;

    const QStringList& headers = table.headers();
    QList<int> widths;
    widths.reserve(headers.size());
    for (const QString& header : headers) {
        qsizetype w = header.size();
        for (const QString& value : table.columns().value(header)) w = std::max(w, value.size());
        widths.append(int(std::min<qsizetype>(w, std::numeric_limits<int>::max())));
    }

    // The data rows plus the header and the alignment line.
    const qint64 lines = table.rows().size() + 2;
    qint64 estimate = 0;
    // Each cell costs its width plus 6 from padValuesToWidths and one bar. The sum is kept in 64
    // bits, as a wide column times many rows can pass the int range.
    for (int w : widths) estimate += w + 7;
    estimate *= lines;
    const qint64 budget = paddingBudget(text.size());
    if (estimate > budget) {
        // A cap of -1 is raised to 0 here, so the table is still written, with the least padding.
        // Cell texts are not shortened by the cap.
        const qint64 cap = std::max<qint64>(0, widthCapForBudget(budget, lines, widths.size(), 7));
        for (int& w : widths) w = int(std::min<qint64>(w, cap));
        DDLogWarn(QStringLiteral("Table of %1 rows is too wide to pad; columns capped at %2")
                      .arg(table.rows().size())
                      .arg(cap));
    }

    QStringList pieces;
    pieces.reserve(table.rows().size() + 5);
    // This piece and the line feed that join() puts after it make the three leading line feeds;
    // the last piece does the same at the end.
    pieces.append(QStringLiteral("\n\n"));

    QVariantList headerValues;
    for (const QString& header : headers) headerValues.append(header);
    pieces.append(
        u'|' +
        VTArrayAdditions::padValuesToWidths(headerValues, widths, QStringLiteral("center"))
            .join(u'|') +
        u'|');

    QString alignment = QStringLiteral("|");
    for (int w : widths) {
        alignment += u' ';
        // The leading colon left-aligns the column. A width of 5 gives the colon and 4 dashes here
        // and 2 more below, so ":------". The test for zero keeps a negative count away from
        // QString and leaves a column of width 0 with just "--".
        if (w > 0) alignment += u':' + QString(w - 1, u'-');
        alignment += QStringLiteral("-- |");
    }
    pieces.append(alignment);

    for (const VTCSVTable::Row& row : table.rows()) {
        QVariantList values;
        values.reserve(headers.size());
        // Cells are fetched by header name in header order, so every row gets one cell for each
        // header.
        for (const QString& header : headers) values.append(row.value(header));
        pieces.append(
            u'|' +
            VTArrayAdditions::padValuesToWidths(values, widths, QStringLiteral("left")).join(u'|') +
            u'|');
    }
    if (!caption.isEmpty()) pieces.append(u'[' + caption + u']');
    pieces.append(QStringLiteral("\n\n"));
    return pieces.join(u'\n');
}

QString cleanedMarkdownTableFromBlock(const QString& block) {
    if (block.isEmpty()) return QStringLiteral("");
    QStringList lines = normalizedLineEnds(block).split(u'\n');
    while (!lines.isEmpty() && isBlankLine(lines.first())) lines.removeFirst();
    while (!lines.isEmpty() && isBlankLine(lines.last())) lines.removeLast();
    // From here on the early exits return the block itself, not the trimmed and normalised lines,
    // so a rejected block keeps its blank lines and line ends.
    if (lines.size() < 2) return block;

    qsizetype alignmentIndex = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (strictAlignmentPattern().hasMatch(lines.at(i))) {
            alignmentIndex = i;
            break;
        }
    }
    // A table needs at least one line above the alignment line and one below it. The first line
    // that matches is taken; a later one of the same form is treated as an ordinary row.
    if (alignmentIndex <= 0 || alignmentIndex == lines.size() - 1) return block;

    QList<QStringList> cells;
    cells.reserve(lines.size());
    qsizetype columns = 0;
    for (const QString& line : lines) {
        cells.append(tableCells(line));
        // The longest row sets the number of columns. Shorter rows are filled with empty cells
        // when they are rebuilt.
        columns = std::max(columns, cells.last().size());
    }
    QList<qsizetype> widths(columns, 0);
    for (const QStringList& row : cells)
        for (qsizetype k = 0; k < row.size(); ++k)
            widths[k] = std::max(widths[k], row.at(k).size());

    // Four characters for the outer "| " and " |", and three for each " | " between cells.
    // Counting three for every column slightly overestimates, which is on the cautious side.
    qint64 estimate = 4;
    for (qsizetype w : widths) estimate += w + 3;
    estimate *= lines.size();
    const qint64 budget = paddingBudget(block.size());
    if (estimate > budget) {
        const qint64 cap = widthCapForBudget(budget, lines.size(), columns, 3);
        // The blanks and bars alone would pass the budget, as when one row has thousands of bars
        // and there are many lines, so no width could help.
        if (cap < 0) {
            DDLogWarn(QStringLiteral("Table of %1 lines and %2 columns left as written: too large "
                                     "to align")
                          .arg(lines.size())
                          .arg(columns));
            return block;
        }
        for (qsizetype& w : widths) w = std::min<qsizetype>(w, cap);
    }

    QStringList out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QStringList& row = cells.at(i);
        QStringList rebuilt;
        rebuilt.reserve(columns);
        for (qsizetype k = 0; k < columns; ++k) {
            const QString cell = k < row.size() ? row.at(k) : QString();
            if (i == alignmentIndex) {
                const bool leftColon = cell.startsWith(u':');
                const bool rightColon = cell.size() > 1 && cell.endsWith(u':');
                // At least three dashes, so a missing or capped cell keeps the row valid.
                const qsizetype dashes = std::max<qsizetype>(widths[k], 3);
                rebuilt.append((leftColon ? QStringLiteral(":") : QString()) +
                               QString(dashes, u'-') +
                               (rightColon ? QStringLiteral(":") : QString()));
            } else {
                // A cell wider than a capped width gets no blanks and is written in full.
                rebuilt.append(cell + blanks(widths[k] - cell.size()));
            }
        }
        out.append(QStringLiteral("| ") + rebuilt.join(QStringLiteral(" | ")) +
                   QStringLiteral(" |"));
    }
    return out.join(u'\n');
}

QString stringByCleaningMarkdownTables(const QString& text) {
    if (text.isEmpty()) return text;
    // The lines are joined again with line feeds, so a text of several lines comes back with "\n"
    // line ends. Fenced code is not recognised here; stringByCleaningMarkdown takes code out
    // before it calls this.
    const QStringList lines = normalizedLineEnds(text).split(u'\n');
    if (lines.size() <= 1) return text;

    QStringList output;
    output.reserve(lines.size());
    QStringList block;
    bool open = false;

    auto flush = [&]() {
        const QString joined = block.join(u'\n');
        const QString cleaned = cleanedMarkdownTableFromBlock(joined);
        output.append(cleaned.isEmpty() ? joined : cleaned);
        block.clear();
        open = false;
    };

    for (const QString& line : lines) {
        const bool hasBar = line.contains(u'|');
        if (!open) {
            if (hasBar) {
                block = {line};
                open = true;
            } else {
                output.append(line);
            }
            continue;
        }
        if (!hasBar) {
            // The block may hold a single bar line here. The cleaner returns anything under two
            // lines unchanged, so that line passes through as it is.
            flush();
            output.append(line);
            continue;
        }
        // The second line of a block must be an alignment line. If it is not, the first is
        // released as text and this one becomes the possible header: in "a|b", "c|d", "---|---",
        // "1|2" the line "a|b" is passed through and the table starts at "c|d".
        if (block.size() == 1 && !looseAlignmentPattern().hasMatch(line)) {
            output.append(block.first());
            block = {line};
            continue;
        }
        block.append(line);
    }
    if (open) {
        // The text ended inside a block, which no later line can close. Without this step its last
        // table or bar line would be lost.
        if (block.size() >= 2)
            flush();
        else
            output.append(block.first());
    }
    return output.join(u'\n');
}

}  // namespace VTNSString
