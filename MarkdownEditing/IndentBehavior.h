#pragma once
// Tab and Shift-Tab on Markdown: whole lines shift by one indentation unit (quote lines gain
// or lose one ">" level instead), Tab in a list item indents the item, and otherwise Tab
// inserts one unit at the caret. The unit comes from the style (n spaces, a tab, or the unit
// the list items near the caret use).
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::IndentBehavior {

// The indentation unit for the context.
QString indentUnit(const EditingContext& context);

// Indents (outdent false) or outdents every line the selection touches; none when no line
// changes.
std::optional<TextEdit> shiftLines(const EditingContext& context, bool outdent);
// One unit at the caret.
TextEdit insertIndent(const EditingContext& context);
// Whether the caret's line is a list item or an indented continuation line of one.
bool isInListItem(const EditingContext& context);
// Tab (outdent false) or Shift-Tab: a selection, or a list item when tabIndentsListItems is
// set, shifts its lines; otherwise Shift-Tab outdents the caret's line and Tab inserts a unit.
std::optional<TextEdit> edit(const EditingContext& context, bool outdent,
                             bool tabIndentsListItems);

// One line without its break, outdented by one unit (see the rules in the source).
QString outdentLine(const QString& line, const QString& unit);
// The line with one ">" (and the space after it) removed after its indentation.
QString removeQuoteLevel(const QString& line);

}  // namespace MarkdownEditing::IndentBehavior
