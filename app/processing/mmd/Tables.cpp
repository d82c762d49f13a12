#include "app/processing/mmd/Tables.h"

#include <algorithm>
#include <cstring>

#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/SourcePrepass.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using lines::isBlank;
using lines::trim;

using ascii::npos;
// Wider tables are left to cmark as written: every row is padded to the full width.
constexpr size_t kMaxColumns = 128;

struct Cell {
    std::string_view text;
    uint16_t span = 1;
};

bool hasUnescapedPipe(std::string_view t) {
    if (!std::memchr(t.data(), '|', t.size())) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\')
            ++i;
        else if (t[i] == '|')
            return true;
    }
    return false;
}

bool hasCellSeparator(std::string_view line) {
    return std::memchr(line.data(), '|', line.size()) ||
           std::memchr(line.data(), '\t', line.size());
}

// "|" when the line's cells are separated by pipes, "\t" when by tabs, 0 when it is no row.
char rowMode(std::string_view line) {
    if (!hasCellSeparator(line) || lines::indentWidth(line) >= 4) return 0;
    const std::string_view t = trim(line);
    if (t.empty() || t[0] == '>' || t[0] == '#' || lines::startsListItem(t) ||
        lines::isFenceLine(line))
        return 0;
    if (hasUnescapedPipe(t)) return '|';
    return t.find('\t') != npos ? '\t' : 0;
}

std::vector<Cell> splitCells(std::string_view line, char mode) {
    std::vector<Cell> cells;
    const std::string_view t = trim(line);
    if (mode == '\t') {
        size_t start = 0;
        while (start < t.size()) {
            size_t tab = t.find('\t', start);
            if (tab == npos) tab = t.size();
            cells.push_back({trim(t.substr(start, tab - start)), 1});
            while (tab < t.size() && t[tab] == '\t') ++tab;
            start = tab;
        }
        return cells;
    }
    size_t i = t.empty() || t[0] != '|' ? 0 : 1;
    size_t start = i;
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] != '|') {
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < t.size() && t[i + run] == '|') ++run;
        cells.push_back(
            {trim(t.substr(start, i - start)), uint16_t(std::min<size_t>(run, 0xffff))});
        i += run;
        start = i;
    }
    if (start < t.size() && !trim(t.substr(start)).empty())
        cells.push_back({trim(t.substr(start)), 1});
    return cells;
}

// The alignment row: cells of "-" with an optional ":" at either end; the alignment of each
// column ('l', 'r', 'c' or 0). Needs a pipe or a tab, so that "---" stays a rule.
// Only the characters of an alignment row (no cells read yet).
bool looksLikeSeparator(std::string_view line) {
    if (lines::indentWidth(line) >= 4) return false;
    const std::string_view t = trim(line);
    if (t.empty() || (t[0] != '|' && t[0] != ':' && t[0] != '-')) return false;
    for (char c : t)
        if (c != '|' && c != ':' && c != '-' && c != '+' && c != ' ' && c != '\t') return false;
    return true;
}

bool readSeparator(std::string_view line, std::vector<char>* alignments,
                   std::vector<bool>* extended = nullptr) {
    if (!looksLikeSeparator(line)) return false;
    const std::string_view t = trim(line);
    const char mode = std::memchr(t.data(), '|', t.size()) ? '|' : '\t';
    alignments->clear();
    if (extended) extended->clear();
    size_t i = mode == '|' && t[0] == '|' ? 1 : 0;
    while (true) {
        size_t j = t.find(mode, i);
        if (j == npos) j = t.size();
        std::string_view c = trim(t.substr(i, j - i));
        if (c.empty() && j == t.size() && !alignments->empty()) break;  // the outer pipe
        // "---+" marks an extended column, which HTML writes with the class "extended".
        const bool plus = !c.empty() && c.back() == '+';
        if (plus) c.remove_suffix(1);
        const bool left = !c.empty() && c.front() == ':';
        const bool right = c.size() > 1 && c.back() == ':';
        if (left) c.remove_prefix(1);
        if (right) c.remove_suffix(1);
        if (c.empty() || c.find_first_not_of('-') != npos) return false;
        alignments->push_back(left && right ? 'c' : left ? 'l' : right ? 'r' : 0);
        if (extended) extended->push_back(plus);
        if (j == t.size()) break;
        i = j + 1;
        while (mode == '\t' && i < t.size() && t[i] == '\t') ++i;
    }
    return !alignments->empty();
}

bool isSeparator(std::string_view line) {
    if (!looksLikeSeparator(line)) return false;
    std::vector<char> ignored;
    return readSeparator(line, &ignored);
}

// "[Caption]" or "[Caption][label]" alone on its line; the caption part and the label.
bool readCaption(std::string_view line, std::string_view* caption, std::string_view* label) {
    if (lines::indentWidth(line) >= 4) return false;
    const std::string_view t = trim(line);
    if (t.size() < 3 || t.front() != '[' || t.back() != ']' || hasUnescapedPipe(t)) return false;
    *caption = t;
    *label = {};
    const size_t open = t.rfind('[');
    if (open > 1 && t[open - 1] == ']') {
        const std::string_view l = trim(t.substr(open + 1, t.size() - open - 2));
        if (!l.empty() && l.find(']') == npos) {
            *label = l;
            *caption = t.substr(0, open);
        }
    }
    return caption->size() > 2;
}

// The number of cells splitCells finds, without making them; `spans` is set when a cell spans
// several columns.
size_t countCells(std::string_view line, char mode, bool* spans) {
    std::string_view t = trim(line);
    if (mode == '\t') {
        *spans = true;  // tab rows are always rewritten
        return 0;
    }
    size_t i = t.empty() || t[0] != '|' ? 0 : 1;
    size_t start = i, count = 0;
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] != '|') {
            ++i;
            continue;
        }
        ++count;
        ++i;
        if (i < t.size() && t[i] == '|') *spans = true;
        while (i < t.size() && t[i] == '|') ++i;
        start = i;
    }
    if (start < t.size() && !trim(t.substr(start)).empty()) ++count;
    return count;
}

size_t columnsOf(const std::vector<Cell>& cells) {
    size_t n = 0;
    for (const Cell& c : cells) n += c.span;
    return n;
}

}  // namespace

size_t TableSyntax::rewrite(size_t i) {
    const std::vector<std::string_view>& L = ctx_.lines;
    const size_t n = L.size();
    if (i < noTableBefore_) return 0;
    // Most lines hold no cell separator.
    if (!hasCellSeparator(L[i])) return 0;

    // The table's lines stand in the same block quote as its first.
    auto in = [&](size_t k) { return k < n && ctx_.sameQuote(k, i); };

    // A caption stands below the table only; a "[Caption]" line above it is a paragraph.
    std::string_view caption, label;
    const size_t start = i;
    if (!rowMode(L[i]) && !isSeparator(L[i])) return 0;

    // Header rows up to the alignment row.
    size_t sep = start;
    std::vector<char> alignments;
    bool found = false;
    for (; in(sep); ++sep) {
        if (looksLikeSeparator(L[sep]) && readSeparator(L[sep], &alignments)) {
            found = !alignments.empty();
            break;
        }
        if (!rowMode(L[sep])) break;
    }
    if (!found) {
        noTableBefore_ = std::max(noTableBefore_, sep);
        return 0;
    }

    // Body rows; a blank line followed by more rows starts another body, unless those rows
    // have an alignment row of their own (then they are the next table).
    auto startsTable = [&](size_t from) {
        size_t k = from;
        while (in(k) && !isSeparator(L[k]) && rowMode(L[k])) ++k;
        return in(k) && isSeparator(L[k]);
    };
    struct Row {
        size_t line;
        bool bodyBreak;
    };
    std::vector<Row> body;
    size_t k = sep + 1;
    while (in(k)) {
        if (rowMode(L[k])) {
            body.push_back({k, false});
            ++k;
        } else if (isBlank(L[k]) && !body.empty() && in(k + 1) && rowMode(L[k + 1]) &&
                   !startsTable(k + 1)) {
            body.push_back({k, true});
            ++k;
        } else {
            break;
        }
    }
    const bool headerless = sep == start;
    if (headerless && body.empty()) {
        noTableBefore_ = std::max(noTableBefore_, sep + 1);
        return 0;
    }
    size_t end = k;
    bool captionBelow = false;
    if (in(k) && (!in(k + 1) || isBlank(L[k + 1])) && readCaption(L[k], &caption, &label)) {
        captionBelow = true;
        end = k + 1;
    }

    BodyWriter& out = ctx_.out;
    PreparedSource& prepared = ctx_.prepared;

    // A table that cmark-gfm reads as MultiMarkdown does stays as written: one header row of
    // pipe cells, every row as wide as the alignment row, no spans, one body, no label.
    // An extended column ("+" in the alignment row) is a table cmark does not read.
    bool simple = !headerless && sep == start + 1 && label.empty() &&
                  L[sep].find('+') == std::string_view::npos;
    for (size_t r = 0; simple && r < body.size(); ++r) simple = !body[r].bodyBreak;
    for (size_t l = start; simple && l < k; ++l) {
        if (l == sep) continue;
        bool spans = false;
        simple = countCells(L[l], rowMode(L[l]), &spans) == alignments.size() && !spans;
    }
    if (simple) {
        for (size_t l = i; l < end; ++l) ctx_.line(L[l], l);
        if (captionBelow) {
            TableLayout table;
            table.captionBelow = captionBelow;
            table.first.cells = uint16_t(alignments.size());
            if (captionBelow) {
                TableRowLayout row;
                row.kind = TableRowLayout::Caption;
                prepared.tableRows[out.nextLine() - 1] = row;
            }
            prepared.tables[out.nextLine() - 1] = std::move(table);
        }
        return end - i;
    }

    // The table's width: the widest row, counting spans.
    std::vector<std::vector<Cell>> headers;
    size_t columns = alignments.size();
    for (size_t h = start; h < sep; ++h) {
        headers.push_back(splitCells(L[h], rowMode(L[h])));
        columns = std::max(columns, columnsOf(headers.back()));
    }
    std::vector<std::vector<Cell>> rows(body.size());
    for (size_t r = 0; r < body.size(); ++r) {
        if (body[r].bodyBreak) continue;
        rows[r] = splitCells(L[body[r].line], rowMode(L[body[r].line]));
        columns = std::max(columns, columnsOf(rows[r]));
    }
    if (columns > kMaxColumns) {
        noTableBefore_ = std::max(noTableBefore_, end);
        return 0;
    }
    alignments.resize(columns, 0);

    size_t source = i;  // source line numbers stay in order even where rows change places
    std::string text;
    auto writeRow = [&](std::string_view from, const std::vector<Cell>& cells,
                        TableRowLayout::Kind kind) {
        TableRowLayout layout;
        layout.kind = kind;
        text.assign(from.substr(0, lines::leadingSpaceLength(from)));
        text += '|';
        for (const Cell& cell : cells) {
            layout.spans.push_back(cell.span);
            for (uint16_t s = 1; s < cell.span && layout.spans.size() < columns; ++s)
                layout.spans.push_back(0);
        }
        layout.spans.resize(std::min(layout.spans.size(), columns));
        layout.cells = uint16_t(layout.spans.size());
        size_t written = 0;
        for (const Cell& cell : cells) {
            if (written >= columns) break;
            text += ' ';
            text += cell.text;
            text += " |";
            ++written;
            for (uint16_t s = 1; s < cell.span && written < columns; ++s, ++written) text += "  |";
        }
        for (; written < columns; ++written) text += "  |";
        ctx_.line(text, source++);
        // A full row of single cells needs no spans.
        if (layout.cells == columns && std::all_of(layout.spans.begin(), layout.spans.end(),
                                                   [](uint16_t v) { return v == 1; }))
            layout.spans.clear();
        return layout;
    };
    // Only rows that differ from what cmark makes of them are recorded.
    auto record = [&](int line, TableRowLayout layout) {
        if (layout.kind != TableRowLayout::Body || !layout.spans.empty() || layout.cells != columns)
            prepared.tableRows[line] = std::move(layout);
    };

    TableLayout table;
    table.captionBelow = captionBelow;
    table.label.assign(label);
    {
        std::vector<char> ignored;
        std::vector<bool> extended;
        if (readSeparator(L[sep], &ignored, &extended) &&
            std::find(extended.begin(), extended.end(), true) != extended.end())
            table.extendedColumns = std::move(extended);
    }
    size_t nextBody = 0;
    if (headerless) {
        table.firstIsBody = true;
        table.first = writeRow(L[body[0].line], rows[0], TableRowLayout::Body);
        nextBody = 1;
    } else {
        table.first = writeRow(L[start], headers[0], TableRowLayout::Header);
    }
    text.assign(L[sep].substr(0, lines::leadingSpaceLength(L[sep])));
    text += '|';
    for (char a : alignments) {
        text += a == 'c' ? ":-:" : a == 'l' ? ":--" : a == 'r' ? "--:" : "---";
        text += '|';
    }
    ctx_.line(text, source++);
    for (size_t h = 1; h < headers.size(); ++h) {
        const int line = out.nextLine();
        record(line, writeRow(L[start + h], headers[h], TableRowLayout::Header));
    }
    for (size_t r = nextBody; r < body.size(); ++r) {
        const int line = out.nextLine();
        if (body[r].bodyBreak) {
            // The blank line stays a line: an empty row that starts the next body.
            record(line, writeRow(L[body[r].line + 1], {}, TableRowLayout::BodyBreak));
        } else {
            record(line, writeRow(L[body[r].line], rows[r], TableRowLayout::Body));
        }
    }
    if (captionBelow) {
        // cmark reads the caption line as one more row.
        const int line = out.nextLine();
        TableRowLayout row;
        row.kind = TableRowLayout::Caption;
        prepared.tableRows[line] = row;
        ctx_.line(
            std::string(L[k].substr(0, lines::leadingSpaceLength(L[k]))) + std::string(caption),
            source++);
    }
    const TableRowLayout& first = table.first;
    if (table.captionBelow || table.firstIsBody || !table.label.empty() || !first.spans.empty() ||
        first.cells != columns || !table.extendedColumns.empty())
        prepared.tables[out.nextLine() - 1] = std::move(table);
    return end - i;
}

}  // namespace mmd::detail
