#pragma once
// Pasted plain text made to fit where it lands: a URL over selected words becomes an inline
// link and elsewhere an autolink (bare after a reference label or inside parentheses); pasted
// list items are re-indented to the list at the caret; in a blockquote every further pasted
// line gets the caret line's prefix. None: the behaviour does not apply and the text is pasted
// as it is.
#include <QString>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::PasteBehavior {

std::optional<TextEdit> urlPaste(const QString& pasted, const EditingContext& context);
std::optional<TextEdit> listPaste(const QString& pasted, const EditingContext& context);
std::optional<TextEdit> blockquotePaste(const QString& pasted, const EditingContext& context);

// The URL test of the URL paste, on text already trimmed: no space unless "%20" is there too,
// a URL with a scheme by QUrl, and something after the scheme's colon.
bool isURL(const QString& text);

}  // namespace MarkdownEditing::PasteBehavior
