#pragma once
// Task items ("- [ ] call the bank"): turning the selected lines into tasks or back, ticking or
// unticking their boxes, and flipping the box under a click. Lines inside fenced code are left
// alone. None: nothing to change.
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/LineInfo.h"
#include "MarkdownEditing/TextEdit.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing::TaskLists {

// Plain lines and list items of the selection become unticked tasks (numbered items and plain
// lines with the style's bullet); when every one already is a task, they become plain bullets.
std::optional<TextEdit> toggleTask(const EditingContext& context);
// Ticks every selected task box, or unticks them all when all are ticked.
std::optional<TextEdit> markTaskDone(const EditingContext& context);
// Flips the box under the index (on "[", inside, on "]" or just after it).
std::optional<TextEdit> toggleCheckbox(qsizetype index, const EditingContext& context);
// The three units of the line's task box in the text, or none.
std::optional<TextRange> checkboxRange(const LineInfo& line);

}  // namespace MarkdownEditing::TaskLists
