#pragma once
// Keeps the numbers of ordered lists consecutive: one counter per indentation width, every
// numbered item whose number differs from the count at its place is rewritten. Every list
// counts from 1; lines inside fenced code are left alone and fence lines end every list.
#include <QString>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::ListRenumber {

// A whole-text edit keeping the context's selection (clamped to the new text), or none when
// the numbers are already consecutive.
std::optional<TextEdit> renumber(const EditingContext& context);
// A whole-text edit with the renumbered text and the caret at 0, or none.
std::optional<TextEdit> renumberedText(const QString& text, int tabWidth);
// The same, for a text that begins inside a fenced block (its fence character given).
std::optional<TextEdit> renumberedText(const QString& text, int tabWidth,
                                       char16_t openFenceCharacter);

}  // namespace MarkdownEditing::ListRenumber
