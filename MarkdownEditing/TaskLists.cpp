/*
 * Adds, removes and ticks task-list checkboxes by rebuilding whole lines. The two commands on a
 * selection collect the touched lines, decide from all of them on one direction, then rebuild the
 * block line by line and return one edit, or none if the text would stay the same. Lines inside
 * fenced code are copied unchanged. Toggling a single checkbox works on the line at a given index
 * instead and replaces only that line.
 */
#include "MarkdownEditing/TaskLists.h"

#include <QList>
#include <vector>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TextScanning.h"
#include "platform/core/Regex.h"

namespace MarkdownEditing::TaskLists {

namespace {

using LineHelpers::ListKind;

// Built once and then reused. The pattern is anchored, so it has to be given the content without
// indentation; group 1 is the box itself, and blanks are required between bullet and box.
const platform::Regex& boxPattern() {
    static const platform::Regex re(QStringLiteral("^[-*+]\\s+(\\[[ xX]\\])"));
    return re;
}

struct SelectedLine {
    LineInfo line;
    bool excluded = false;  // inside fenced code
};

// The block runs from the start of the first line to the end of the last one, so text rebuilt for
// it has to cover every line in the list.
struct Selection {
    std::vector<SelectedLine> lines;
    TextRange block;
};

// The offset of the box within the content after the indentation, or none.
std::optional<qsizetype> boxOffset(const QString& content) {
    const QString rest = LineHelpers::contentAfterIndent(content);
    const auto m = boxPattern().firstMatch(rest);
    if (!m || !m->hasGroup(1)) return std::nullopt;
    return m->start(1);
}

std::optional<LineHelpers::ListMatch> taskItem(const LineInfo& line) {
    auto item = LineHelpers::listMatch(line.content);
    // Both the list parser and the box pattern have to agree. Callers rely on this when they use
    // the box offset of a task item without checking it.
    if (!item || item->kind.kind != ListKind::Kind::task) return std::nullopt;
    if (!boxOffset(line.content)) return std::nullopt;
    return item;
}

// The lines the selection touches, with their fenced-code state from one walk of the text.
Selection selectedLines(const EditingContext& context) {
    const QString& text = context.text;
    const TextRange sel = context.selectedRange;
    const LineInfo first = LineHelpers::lineInfo(text, sel.location);
    // The last selected unit decides, not the selection's end: in "a\nb", a selection of 0 to 2
    // ends at the start of "b" but touches only the first line.
    const LineInfo last =
        sel.length > 0 ? LineHelpers::lineInfo(text, sel.end() - 1) : first;
    Selection out;
    LineHelpers::FenceTracker fences;
    qsizetype position = 0;
    while (position < text.size() && position <= last.range.location) {
        const LineInfo line = LineHelpers::lineInfo(text, position);
        // Lines before the selection are fed too, because a fence opened earlier decides whether
        // the selected lines are code.
        const bool inside = fences.feed(line.content);
        if (line.range.location >= first.range.location) out.lines.push_back({line, inside});
        // Ends the walk if a line does not advance the position, which would otherwise loop
        // forever.
        if (line.range.end() <= position) break;
        position = line.range.end();
    }
    // The walk adds nothing for an empty text or for a caret behind the final line break, as in
    // "a\n" with the caret at 2; the caret's line is then added here.
    if (out.lines.empty())
        out.lines.push_back({first, LineHelpers::isInsideFencedCode(text, first.range.location)});
    const qsizetype start = out.lines.front().line.range.location;
    out.block = TextRange(start, out.lines.back().line.range.end() - start);
    return out;
}

QString original(const QString& text, const LineInfo& line) {
    return text.mid(line.range.location, line.range.length);
}

// Line ranges include the line break, so a line that is rebuilt has to add it again or it would
// merge with the next one.
QString terminator(const LineInfo& line) {
    return line.hasTrailingNewline ? QStringLiteral("\n") : QString();
}

bool isBlankLine(const LineInfo& line) {
    return TextScanning::trimmedHorizontal(line.content).isEmpty();
}

QString bulletOf(const EditingContext& context) {
    return rawValue(context.style.unorderedBullet);
}

}  // namespace

std::optional<TextRange> checkboxRange(const LineInfo& line) {
    const auto offset = boxOffset(line.content);
    if (!offset) return std::nullopt;
    // The box offset is counted after the indentation, which has to be added back: a line at 10
    // with two spaces and "- [x] a" gives 10 + 2 + 2 = 14, and the box is three units long.
    return TextRange(line.range.location + line.indent.size() + *offset, 3);
}

std::optional<TextEdit> toggleTask(const EditingContext& context) {
    const QString& text = context.text;
    const Selection selection = selectedLines(context);
    bool anyCandidate = false;
    bool allTasks = true;
    for (const SelectedLine& s : selection.lines) {
        if (s.excluded || isBlankLine(s.line)) continue;
        anyCandidate = true;
        // A single candidate that is not a task turns the command into adding; boxes are removed
        // only if all candidates have one.
        allTasks = allTasks && taskItem(s.line).has_value();
    }
    if (!anyCandidate) return std::nullopt;
    const bool remove = allTasks;

    QString rebuilt;
    for (const SelectedLine& s : selection.lines) {
        const LineInfo& line = s.line;
        if (s.excluded || isBlankLine(line)) {
            rebuilt += original(text, line);
            continue;
        }
        const auto item = LineHelpers::listMatch(line.content);
        if (remove) {
            rebuilt += line.indent + item->kind.bullet + u' ' + item->content + terminator(line);
            continue;
        }
        // When adding to mixed lines, existing tasks keep their box and its tick.
        if (taskItem(line)) {
            rebuilt += original(text, line);
        } else if (item && item->kind.kind == ListKind::Kind::unordered) {
            rebuilt += line.indent + item->kind.bullet + QStringLiteral(" [ ] ") + item->content +
                       terminator(line);
        } else {
            // A list item of another kind gives up its marker for the configured bullet; a plain
            // line keeps all its text behind the indentation.
            const QString rest = item ? item->content : line.content.mid(line.indent.size());
            rebuilt += line.indent + bulletOf(context) + QStringLiteral(" [ ] ") + rest +
                       terminator(line);
        }
    }
    const TextRange block = selection.block;
    if (QStringView(text).mid(block.location, block.length) == rebuilt) return std::nullopt;
    // The rebuilt block ends up selected, so the command can be repeated on the same lines. With
    // just a caret on one line, the caret goes to the end of that line, before its line break.
    TextRange after(block.location, rebuilt.size());
    if (selection.lines.size() == 1 && context.selectedRange.length <= 0) {
        const qsizetype end = rebuilt.endsWith(u'\n') ? rebuilt.size() - 1 : rebuilt.size();
        after = TextRange(block.location + end, 0);
    }
    return TextEdit(block, rebuilt, after);
}

std::optional<TextEdit> markTaskDone(const EditingContext& context) {
    const QString& text = context.text;
    const Selection selection = selectedLines(context);
    bool anyCandidate = false;
    bool anyUnticked = false;
    for (const SelectedLine& s : selection.lines) {
        if (s.excluded) continue;
        if (const auto item = taskItem(s.line)) {
            anyCandidate = true;
            // One unticked task is enough to tick all of them; only when all are ticked are they
            // unticked. Lines that are not tasks have no say and stay as they are.
            anyUnticked = anyUnticked || !item->kind.checked;
        }
    }
    if (!anyCandidate) return std::nullopt;
    const bool tick = anyUnticked;

    QString rebuilt;
    for (const SelectedLine& s : selection.lines) {
        QString line = original(text, s.line);
        const auto item = s.excluded ? std::nullopt : taskItem(s.line);
        if (item && item->kind.checked != tick) {
            // The final 1 steps over the opening bracket: "  - [ ] a" gives 2 + 2 + 1 = 5, the
            // unit between the brackets.
            const qsizetype at = s.line.indent.size() + *boxOffset(s.line.content) + 1;
            line[at] = tick ? u'x' : u' ';
        }
        rebuilt += line;
    }
    const TextRange block = selection.block;
    if (QStringView(text).mid(block.location, block.length) == rebuilt) return std::nullopt;
    // One unit replaces one unit, so no offset shifts and the old selection still fits.
    return TextEdit(block, rebuilt, context.selectedRange);
}

std::optional<TextEdit> toggleCheckbox(qsizetype index, const EditingContext& context) {
    const LineInfo line = LineHelpers::lineInfo(context.text, index);
    const auto item = taskItem(line);
    if (!item) return std::nullopt;
    const qsizetype boxStart = checkboxRange(line)->location;
    // Both edges count, so an index right behind the closing bracket also toggles the box; the
    // rest of the line does not.
    if (index < boxStart || index > boxStart + 3) return std::nullopt;
    const QString replacement = line.indent + item->kind.bullet + u' ' +
                                (item->kind.checked ? QStringLiteral("[ ]") : QStringLiteral("[x]")) +
                                u' ' + item->content + terminator(line);
    return TextEdit(line.range, replacement, context.selectedRange);
}

}  // namespace MarkdownEditing::TaskLists
