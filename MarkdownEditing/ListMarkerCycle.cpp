/*
 * Computes the edit that takes the selected lines to their next list form, leaving the context's
 * text itself untouched. A single line goes through cycleLine, which picks the next form from that
 * line's own marker. Several lines go through cycleLines: classify gives each a role, targetForm
 * chooses one form for the block and convert rewrites the lines whose role is item. Both paths
 * take starting numbers from firstNumber, which counts on from a numbered item directly above.
 */
#include "MarkdownEditing/ListMarkerCycle.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <limits>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/SelectedLines.h"

namespace MarkdownEditing::ListMarkerCycle {

namespace {

using LineHelpers::ListKind;

// The role item means "to be converted" and also covers unmarked text at the block's base
// indentation; whether the line really has a list marker is told by the optional item.
struct ClassifiedLine {
    enum class Role { blank, continuation, item };
    LineInfo line;
    Role role = Role::item;
    std::optional<LineHelpers::ListMatch> item;  // the line's list item, read once
};

enum class Form { bulleted, numbered, plain };

QString bulletOf(const MarkdownEditingStyle& style) {
    return rawValue(style.unorderedBullet);
}

// The number the line just before P carries when it is a numbered item at the same indent.
std::optional<quint64> previousOrderedNumber(const QString& text, const QString& indent,
                                             qsizetype position) {
    if (position <= 0) return std::nullopt;
    // The position is a line start, so the unit before it belongs to the previous line's
    // terminator and selects that line.
    const LineInfo before = LineHelpers::lineInfo(text, position - 1);
    // Indents are compared as written: a tab does not equal four spaces, whatever the tab width.
    if (before.indent != indent) return std::nullopt;
    const auto item = LineHelpers::listMatch(before.content);
    if (!item || item->kind.kind != ListKind::Kind::ordered) return std::nullopt;
    // Unsigned, so that adding 1 in firstNumber stays defined for the largest qint64.
    return quint64(item->kind.number);
}

quint64 firstNumber(const QString& text, const QString& indent, qsizetype position) {
    // Counting on from the largest number never wraps to 0.
    const auto previous = previousOrderedNumber(text, indent, position);
    return previous ? *previous + 1 : 1;
}

TextEdit cycleLine(const LineInfo& line, const EditingContext& context) {
    const QString& text = context.text;
    const QString& indent = line.indent;
    const QString rest = line.content.mid(indent.size());
    const auto item = LineHelpers::listMatch(line.content);
    QString updated;
    if (item && item->kind.kind == ListKind::Kind::ordered) {
        updated = indent + item->content;
    } else if (item) {
        // Bullets and tasks both land here; a task loses its box, since the box is part of the
        // marker and only the content is carried over.
        updated = indent + QString::number(firstNumber(text, indent, line.range.location)) +
                  QStringLiteral(". ") + item->content;
    } else if (!LineHelpers::isBlank(line.content)) {
        updated = indent + bulletOf(context.style) + u' ' + rest;
    } else {
        updated = indent + bulletOf(context.style) + u' ';
    }
    // Measured before the line break is appended, so the caret moves with the text and cannot pass
    // the line's visible end. "abc" with the caret at 2 becomes "- abc" with the caret at 4; "1.
    // abc" with the caret at 1 becomes "abc", where 1 - 3 is clamped to the line start.
    const qsizetype h = updated.size() - line.content.size();
    const qsizetype start = line.range.location;
    const qsizetype caret =
        std::clamp<qsizetype>(context.selectedRange.location + h, start, start + updated.size());
    updated += lineBreak(text, line);
    return TextEdit(line.range, updated, TextRange(caret, 0));
}

// Takes two passes, because the base indentation is known only after all lines are read. It is the
// smallest indent of a list item, or of any non-blank line when there are no items. With "- a", "
// more", "- b" the base is 0, so "more" at width 2 becomes a continuation and is later copied
// unchanged.
QList<ClassifiedLine> classify(const QList<LineInfo>& lines, int tabWidth) {
    constexpr qsizetype kNoWidth = std::numeric_limits<qsizetype>::max();
    qsizetype itemBase = kNoWidth;
    qsizetype anyBase = kNoWidth;
    QList<ClassifiedLine> out;
    QList<qsizetype> widths;
    out.reserve(lines.size());
    widths.reserve(lines.size());
    for (const LineInfo& line : lines) {
        ClassifiedLine c{line, ClassifiedLine::Role::item, std::nullopt};
        const qsizetype w = LineHelpers::indentWidth(line.indent, tabWidth);
        if (LineHelpers::isBlank(line.content)) {
            c.role = ClassifiedLine::Role::blank;
        } else {
            c.item = LineHelpers::listMatch(line.content);
            anyBase = std::min(anyBase, w);
            if (c.item) itemBase = std::min(itemBase, w);
        }
        out.append(std::move(c));
        widths.append(w);
    }
    const qsizetype base = itemBase != kNoWidth ? itemBase : anyBase != kNoWidth ? anyBase : 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        ClassifiedLine& c = out[i];
        if (c.role != ClassifiedLine::Role::blank && !c.item && widths[i] > base)
            c.role = ClassifiedLine::Role::continuation;
    }
    return out;
}

// Unmarked lines alone become bullets, but mixed with markers they pull the block to plain, so "-
// a", "b" gives "a", "b" and the next step bullets both. Without unmarked lines, one bullet or
// task is enough to number everything; a purely numbered block goes back to plain.
Form targetForm(const QList<ClassifiedLine>& lines) {
    int plain = 0;
    int bulleted = 0;
    int numbered = 0;
    for (const ClassifiedLine& c : lines) {
        if (c.role != ClassifiedLine::Role::item) continue;
        if (!c.item)
            ++plain;
        else if (c.item->kind.kind == ListKind::Kind::ordered)
            ++numbered;
        else
            ++bulleted;
    }
    if (plain > 0) return bulleted + numbered == 0 ? Form::bulleted : Form::plain;
    return bulleted > 0 ? Form::numbered : Form::plain;
}

QString convert(const ClassifiedLine& classified, Form form, const EditingContext& context,
                QHash<QString, quint64>& numbers) {
    const LineInfo& line = classified.line;
    const QString& indent = line.indent;
    const auto& item = classified.item;
    switch (form) {
        case Form::bulleted:
            if (item) return line.content;
            if (LineHelpers::isBlank(line.content)) return indent + bulletOf(context.style) + u' ';
            return indent + bulletOf(context.style) + u' ' + line.content.mid(indent.size());
        case Form::numbered: {
            if (!item) return line.content;
            // One counter per exact indent string, shared across the block: "- a", "  - x", "  -
            // y", "- b" get 1, 1, 2, 2.
            auto found = numbers.find(indent);
            if (found == numbers.end())
                found = numbers.insert(indent, firstNumber(context.text, indent, line.range.location));
            else
                ++*found;
            return indent + QString::number(*found) + QStringLiteral(". ") + item->content;
        }
        case Form::plain:
            return item ? indent + item->content : line.content;
    }
    return line.content;
}

std::optional<TextEdit> cycleLines(const QList<LineInfo>& lines, const EditingContext& context) {
    const QList<ClassifiedLine> classified = classify(lines, context.style.tabWidth);
    const bool anyItem = std::any_of(classified.begin(), classified.end(), [](const auto& c) {
        return c.role == ClassifiedLine::Role::item;
    });
    // Blank lines and continuations alone give nothing to convert. An empty list stops here too,
    // which lines.first() below relies on.
    if (!anyItem) return std::nullopt;
    const Form form = targetForm(classified);
    QHash<QString, quint64> numbers;
    QString block;
    for (const ClassifiedLine& c : classified) {
        block += c.role == ClassifiedLine::Role::item ? convert(c, form, context, numbers)
                                                      : c.line.content;
        block += lineBreak(context.text, c.line);
    }
    const qsizetype start = lines.first().range.location;
    const TextRange range(start, lines.last().range.end() - start);
    if (QStringView(context.text).mid(range.location, range.length) == block) return std::nullopt;
    return TextEdit(range, block, TextRange(start, block.size()));
}

}  // namespace

// The two paths differ on blank input: a single blank line receives a bullet, while a block of
// blank lines yields no edit.
std::optional<TextEdit> cycle(const EditingContext& context) {
    const QList<LineInfo> lines = selectedLines(context.text, context.selectedRange);
    if (lines.size() == 1) return cycleLine(lines.first(), context);
    return cycleLines(lines, context);
}

}  // namespace MarkdownEditing::ListMarkerCycle
