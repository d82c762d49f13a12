#pragma once
// One step along plain text -> bulleted list -> numbered list -> plain text for the selected
// lines. A single line cycles on its own; several lines are first brought to one common form,
// nested lines numbered per indentation.
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::ListMarkerCycle {

std::optional<TextEdit> cycle(const EditingContext& context);

}  // namespace MarkdownEditing::ListMarkerCycle
