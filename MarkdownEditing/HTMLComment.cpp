/*
 * Wraps the selection and keeps it selected, shifted by the four units of the opening mark, or
 * inserts an empty comment with the caret between its two spaces.
 */
#include "MarkdownEditing/HTMLComment.h"

namespace MarkdownEditing::HTMLComment {

TextEdit insert(const EditingContext& context) {
    const TextRange sel = context.selectedRange;
    if (sel.length <= 0)
        return TextEdit(TextRange(sel.location, 0), QStringLiteral("<!--  -->"),
                        TextRange(sel.location + 5, 0));
    return TextEdit(sel, QStringLiteral("<!--") + context.selectedText() + QStringLiteral("-->"),
                    TextRange(sel.location + 4, sel.length));
}

}  // namespace MarkdownEditing::HTMLComment
