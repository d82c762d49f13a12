/*
 * Builds edits that end in a bare caret: inserting "**" at 5 with caretOffset 1 leaves the caret
 * at 6, without an offset at 7.
 */
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing {

TextEdit TextEdit::insertion(const QString& text, qsizetype location,
                             std::optional<qsizetype> caretOffset) {
    const qsizetype offset = caretOffset.value_or(text.size());
    return TextEdit(TextRange(location, 0), text, TextRange(location + offset, 0));
}

TextEdit TextEdit::moveCaret(qsizetype location) {
    return TextEdit(TextRange(location, 0), QString(), TextRange(location, 0));
}

}  // namespace MarkdownEditing
