#pragma once
// Hides text from the rendered document: the selection goes between "<!--" and "-->", or an
// empty comment is inserted at the caret ready for typing. An existing comment is never
// removed; commenting it again nests a second pair.
#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::HTMLComment {

TextEdit insert(const EditingContext& context);

}  // namespace MarkdownEditing::HTMLComment
