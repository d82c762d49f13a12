#pragma once
// Raising or lowering the blockquote level of every line the selection touches. The caret
// keeps its place in the line's text; a selection of whole lines still spans them after.
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::BlockquoteBehavior {

// delta > 0 adds that many "> " levels to each line, delta < 0 removes up to that many from
// the quoted lines; none when nothing changes (and for 0).
std::optional<TextEdit> adjustLevel(const EditingContext& context, int delta);
// One line without its break, or none when a decrease leaves it alone (it has no quote).
std::optional<QString> adjustedLine(const QString& line, int delta);

}  // namespace MarkdownEditing::BlockquoteBehavior
