#pragma once
// Growing the selection along the structure of a Markdown text: word, the text between a
// pair of delimiters, sentence, table cell, line, block (a list item with its nested lines,
// or a run of non-blank lines), the whole list, the document. Shrinking is the caller's: it
// keeps the ranges it passed through.
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/LineInfo.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing::SemanticSelection {

enum class Level { caret = 0, word, delimiter, sentence, cell, paragraph, block, structure, document };

// The level with that raw value (0 to 8), or none.
std::optional<Level> levelFromRawValue(int rawValue);
constexpr int rawValue(Level level) { return int(level); }
const QList<Level>& allLevels();

// The delimiter pairs in the order they are tried: backticks, asterisks, underscores,
// quotation marks, apostrophes, parentheses, square brackets, braces, angle brackets.
const QList<std::pair<char16_t, char16_t>>& delimiterPairs();

// The next larger range that holds the selection, with its level; none when the selection
// already covers the whole text.
std::optional<std::pair<TextRange, Level>> expand(const EditingContext& context);
// The range of one level around the location (clamped into the text), or none.
std::optional<TextRange> range(Level level, qsizetype location, const TextRange& selection,
                               const QString& text);

// The location level ranges are computed around: the caret, or the middle of the selection.
qsizetype anchor(const TextRange& selection, const QString& text);
// The run of word characters (letters, marks, numbers, "_", "-") at the location; may be
// empty.
TextRange wordRange(qsizetype location, const QString& text);
// The smallest delimiter pair on one line that holds the selection (or the anchor, for a
// caret), delimiters included.
std::optional<TextRange> delimiterRange(const TextRange& selection, qsizetype anchor,
                                        const QString& text);
// One flag per unit: inside a single-backtick code span of its line.
std::vector<bool> inlineCodeMask(const QString& text);
// The positions of the pipes around table cells, ascending (fenced code left out).
QList<qsizetype> tableCellBoundaries(const QString& text);
// The text between the previous and the next ".", "!" or "?" within the table cell or line.
std::optional<TextRange> sentenceRange(qsizetype location, const QString& text);
// The text between the two pipes of the table cell at the location, spaces included.
std::optional<TextRange> cellRange(qsizetype location, const QString& text);
// The list item line the location belongs to: its own line, or the item above an indented
// run of lines.
std::optional<LineInfo> listItemLine(qsizetype location, const QString& text);
std::optional<TextRange> listItemRange(qsizetype location, const QString& text);
TextRange listRange(const LineInfo& itemLine, const QString& text);
TextRange blankLineBlock(qsizetype location, const QString& text);
TextRange structureRange(qsizetype location, const QString& text);

}  // namespace MarkdownEditing::SemanticSelection
