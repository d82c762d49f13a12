#include "MarkdownEditing/NewlineBehavior.h"

#include <QStringList>
#include <algorithm>

#include "MarkdownEditing/CharacterClasses.h"
#include "MarkdownEditing/FenceLines.h"
#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/SelectedLines.h"
#include "MarkdownEditing/TextScanning.h"

namespace MarkdownEditing::NewlineBehavior {

namespace {

using CharacterClasses::isWhiteSpace;

bool isTrimmedEmpty(const QString& s) {
    return TextScanning::trimmedHorizontal(s).isEmpty();
}

QString trimmedWhiteSpace(const QString& s) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isWhiteSpace(CharacterClasses::unitAt(s, start))) ++start;
    while (end > start && isWhiteSpace(CharacterClasses::unitAt(s, end - 1))) --end;
    return s.mid(start, end - start);
}

// The next number of an ordered item as text; the successor of the largest signed 64-bit
// number is written out rather than wrapped.
QString successor(qint64 number) {
    return QString::number(quint64(number) + 1);
}

struct Line {
    LineInfo info;
    qsizetype start = 0;
    qsizetype contentEnd = 0;
};

// The line becomes empty, keeping its own line break (a line feed for the last line).
TextEdit clearLine(const QString& text, const Line& line) {
    QString lineEnd = lineBreak(text, line.info);
    if (lineEnd.isEmpty()) lineEnd = QStringLiteral("\n");
    return TextEdit(line.info.range, lineEnd, TextRange(line.start, 0));
}

// T inserted at the caret, or at the content end when the caret stands after it; the rest of
// the line moves behind T.
TextEdit continueWith(const QString& text, const Line& line, qsizetype caret, const QString& t) {
    if (caret < line.contentEnd) {
        const TextRange range(caret, line.contentEnd - caret);
        return TextEdit(range, t + text.mid(range.location, range.length),
                        TextRange(caret + t.size(), 0));
    }
    return TextEdit(TextRange(line.contentEnd, 0), t,
                    TextRange(line.contentEnd + t.size(), 0));
}

// Whether the fence line starting at lineStart opens a block: an even number of fence lines
// (of either character) stands above it.
bool opensBlock(const QString& text, qsizetype lineStart) {
    qsizetype fences = 0;
    FenceLines::forEachFence(text, 0, lineStart, [&](qsizetype, const LineHelpers::CodeFence&) {
        ++fences;
        return true;
    });
    return fences % 2 == 0;
}

// The characters "." does not match and "$" may stand before at the very end.
bool isLineTerminator(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Whether "$" matches at p: at the end, or before one final terminator (or CR LF).
bool endAnchorAt(const QString& s, qsizetype p) {
    const qsizetype n = s.size();
    if (p == n) return true;
    if (!isLineTerminator(s[p].unicode())) return false;
    if (p + 1 == n) return true;
    return p + 2 == n && s[p] == u'\r' && s[p + 1] == u'\n';
}

// The cells of a trimmed row: the row itself without pipes, else the pieces between the
// pipes (one outer pipe on each side removed, pieces not trimmed).
QStringList cellsOf(const QString& row) {
    if (!row.contains(u'|')) return row.isEmpty() ? QStringList() : QStringList{row};
    QString inside = row;
    if (inside.startsWith(u'|')) inside.remove(0, 1);
    if (inside.endsWith(u'|')) inside.chop(1);
    return inside.split(u'|');
}

// ":"? "-"{3,} ":"? after trimming.
bool isDelimiterCell(const QString& cell) {
    const QString c = trimmedWhiteSpace(cell);
    qsizetype i = 0;
    qsizetype end = c.size();
    if (i < end && c[i] == u':') ++i;
    if (end > i && c[end - 1] == u':') --end;
    if (end - i < 3) return false;
    for (qsizetype k = i; k < end; ++k)
        if (c[k] != u'-') return false;
    return true;
}

bool isDelimiterRow(const QString& row) {
    const QStringList cells = cellsOf(row);
    if (cells.isEmpty()) return false;
    for (const QString& c : cells)
        if (!isDelimiterCell(c)) return false;
    return cells.size() >= 2 || row.contains(u'|');
}

// The number of columns of the table the line is a body row of, or 0 when it is none.
qsizetype columnCount(const QString& text, const Line& line, const QString& row) {
    if (!row.contains(u'|') || isDelimiterRow(row) || line.start == 0) return 0;
    qsizetype above = line.start - 1;
    for (;;) {
        const LineInfo info = LineHelpers::lineInfo(text, above);
        const QString r = trimmedWhiteSpace(info.content);
        if (r.isEmpty() || !r.contains(u'|')) return 0;
        if (isDelimiterRow(r)) {
            if (info.range.location == 0) return 0;
            const QString header =
                trimmedWhiteSpace(LineHelpers::lineInfo(text, info.range.location - 1).content);
            if (header.isEmpty() || isDelimiterRow(header)) return 0;
            const qsizetype count = cellsOf(r).size();
            return count >= 2 ? count : 0;
        }
        if (info.range.location == 0) return 0;
        above = info.range.location - 1;
    }
}

std::optional<TextEdit> tableRow(const QString& text, const Line& line, qsizetype caret) {
    if (caret < line.contentEnd) return std::nullopt;
    const QString row = trimmedWhiteSpace(line.info.content);
    const qsizetype columns = columnCount(text, line, row);
    if (columns == 0) return std::nullopt;
    const QStringList current = cellsOf(row);
    QStringList cells;
    for (qsizetype i = 0; i < columns; ++i) {
        const qsizetype width =
            current.size() == columns ? std::max<qsizetype>(current[i].size(), 1) : 1;
        cells.append(QString(width, u' '));
    }
    const bool leading = row.startsWith(u'|');
    QString newRow = cells.join(u'|');
    if (leading) newRow.prepend(u'|');
    if (row.endsWith(u'|')) newRow.append(u'|');
    const QString replacement = u'\n' + line.info.indent + newRow;
    return TextEdit(TextRange(line.contentEnd, 0), replacement,
                    TextRange(line.contentEnd + 1 + line.info.indent.size() + (leading ? 1 : 0), 0));
}

}  // namespace

std::optional<TextEdit> edit(const EditingContext& context, const Options& options) {
    const QString& text = context.text;
    const qsizetype caret = std::clamp<qsizetype>(context.selectedRange.location, 0, text.size());
    Line line;
    line.info = LineHelpers::lineInfo(text, caret);
    line.start = line.info.range.location;
    line.contentEnd = line.start + line.info.content.size();
    const QString& content = line.info.content;
    const QString& indent = line.info.indent;

    if (options.codeFencePairing) {
        if (const auto fence = LineHelpers::codeFence(content);
            fence && opensBlock(text, line.start)) {
            if (caret < line.contentEnd) return std::nullopt;
            const QString replacement = u'\n' + indent + u'\n' + indent + fence->fence;
            return TextEdit(TextRange(line.contentEnd, 0), replacement,
                            TextRange(line.contentEnd + 1 + indent.size(), 0));
        }
    }

    const auto item = LineHelpers::listMatch(content);
    if (item && (options.listContinuation || options.emptyItemCleanup)) {
        if (options.emptyItemCleanup && isTrimmedEmpty(item->content)) return clearLine(text, line);
        if (options.listContinuation) {
            QString marker;
            switch (item->kind.kind) {
                case LineHelpers::ListKind::Kind::unordered:
                    marker = item->kind.bullet + u' ';
                    break;
                case LineHelpers::ListKind::Kind::task:
                    marker = item->kind.bullet + QStringLiteral(" [ ] ");
                    break;
                case LineHelpers::ListKind::Kind::ordered:
                    marker = successor(item->kind.number) + item->kind.delimiter + u' ';
                    break;
            }
            if (caret <= line.start || caret < line.start + indent.size() + item->markerLength)
                return std::nullopt;
            return continueWith(text, line, caret, u'\n' + indent + marker);
        }
    }

    const auto quote = LineHelpers::blockquotePrefix(content);
    if (quote && options.blockquoteContinuation) {
        if (options.emptyItemCleanup && isTrimmedEmpty(quote->content)) return clearLine(text, line);
        if (caret <= line.start || caret < line.start + quote->prefix.size()) return std::nullopt;
        return continueWith(text, line, caret, u'\n' + quote->prefix);
    }

    if (options.headerContinuation) {
        if (const auto heading = headingText(LineHelpers::contentAfterIndent(content));
            heading && isTrimmedEmpty(*heading))
            return clearLine(text, line);
    }

    if (options.tableRowContinuation && content.contains(u'|')) {
        if (auto row = tableRow(text, line, caret)) return row;
    }

    if (!options.listContinuation || item || quote) return std::nullopt;
    if (isTrimmedEmpty(content)) {
        if (!indent.isEmpty() && !content.isEmpty())
            return TextEdit(line.info.contentRange(), QString(), TextRange(line.start, 0));
        return std::nullopt;
    }
    if (caret > line.start && !indent.isEmpty()) return continueWith(text, line, caret, u'\n' + indent);
    return std::nullopt;
}

// The pattern's first match, found without its backtracking: "\s+" gives back white space
// one unit at a time and ".*" then runs to the next terminator, which a backtracking engine
// rescans for every unit given back (quadratic on a long run of spaces before a form feed).
std::optional<QString> headingText(const QString& s) {
    const qsizetype n = s.size();
    qsizetype hashes = 0;
    while (hashes < n && s[hashes] == u'#') ++hashes;
    // "#{1,6}" may take fewer marks, but "\s" never matches the "#" left after them.
    if (hashes < 1 || hashes > 6) return std::nullopt;
    qsizetype spaceEnd = hashes;
    while (spaceEnd < n && CharacterClasses::isWhiteSpace(CharacterClasses::unitAt(s, spaceEnd)))
        ++spaceEnd;
    if (spaceEnd == hashes) return std::nullopt;
    // Where ".*" from each start stops: the next terminator at or after it.
    qsizetype stop = spaceEnd;
    while (stop < n && !isLineTerminator(s[stop].unicode())) ++stop;
    // Starting inside the white space, ".*" ends at the run's first terminator at or after
    // the start, else where it ends from the run's end.
    qsizetype nearest = spaceEnd;
    for (qsizetype start = spaceEnd; start > hashes; --start) {
        if (start < spaceEnd && isLineTerminator(s[start].unicode())) nearest = start;
        const qsizetype end = nearest < spaceEnd ? nearest : stop;
        if (endAnchorAt(s, end)) return s.mid(start, end - start);
    }
    return std::nullopt;
}

TextEdit commandReturn(const EditingContext& context, const Options& options) {
    const qsizetype caret =
        std::clamp<qsizetype>(context.selectedRange.location, 0, context.text.size());
    const LineInfo line = LineHelpers::lineInfo(context.text, caret);
    const qsizetype contentEnd = line.range.location + line.content.size();
    EditingContext atEnd = context;
    atEnd.selectedRange = TextRange(contentEnd, 0);
    if (auto e = edit(atEnd, options)) return *e;
    return TextEdit(TextRange(contentEnd, 0), QStringLiteral("\n"), TextRange(contentEnd + 1, 0));
}

TextEdit lineBreakBeforeParagraph(const EditingContext& context) {
    const qsizetype caret =
        std::clamp<qsizetype>(context.selectedRange.location, 0, context.text.size());
    // Every line break ends a paragraph here, so the paragraph is the caret's line.
    const qsizetype start = LineHelpers::lineRange(context.text, caret).location;
    const qsizetype at = start >= 2 ? start - 1 : 0;
    return TextEdit(TextRange(at, 0), QStringLiteral("\n"), TextRange(at + 1, 0));
}

}  // namespace MarkdownEditing::NewlineBehavior
