#pragma once
// Tests on one UTF-16 unit, by ICU's character properties. Half of a surrogate pair passes
// none of them: a character outside the Basic Multilingual Plane is never a letter, a space or
// a line break to the behaviours that look at single units.
#include <QString>

namespace MarkdownEditing::CharacterClasses {

// A unit of the Unicode White_Space property: spaces, tabs and every line break.
bool isWhiteSpace(char16_t unit);
// A line break: LF, CR, VT, FF, NEL (U+0085), LINE and PARAGRAPH SEPARATOR.
bool isLineBreak(char16_t unit);
// A letter, mark or number of any script (general categories L, M and N).
bool isAlphanumeric(char16_t unit);
// The unit at index, or 0 (no character) outside the string or on a surrogate half.
char16_t unitAt(const QString& text, qsizetype index);

}  // namespace MarkdownEditing::CharacterClasses
