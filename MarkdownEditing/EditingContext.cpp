/*
 * Checks the range before cutting, because QString::mid would silently return a shorter piece for
 * one that runs past the end.
 */
#include "MarkdownEditing/EditingContext.h"

namespace MarkdownEditing {

QString EditingContext::selectedText() const {
    if (selectedRange.length <= 0 || !selectedRange.fitsIn(text.size())) return QString();
    return text.mid(selectedRange.location, selectedRange.length);
}

}  // namespace MarkdownEditing
