#pragma once
// Moves the block at the caret one block up or down, swapping it with its neighbour. A block
// is a fenced code block, a list item with its deeper lines and sub-items, or else one line.
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::MoveBlock {

// down true moves the block below its next neighbour, false above its previous one. None at
// the edge of the text, and when the neighbour found overlaps the block (unpaired fences).
std::optional<TextEdit> move(const EditingContext& context, bool down);
// The whole lines of the block at the position, line breaks included.
TextRange blockRange(qsizetype position, const QString& text);

}  // namespace MarkdownEditing::MoveBlock
