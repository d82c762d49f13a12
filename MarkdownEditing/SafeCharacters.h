#pragma once
// Look-ahead and look-behind on one UTF-16 unit that never splits a surrogate pair: an index
// outside the text or on either half of a pair gives no answer.
#include <QString>
#include <optional>

namespace MarkdownEditing {

// The unit at index, or none when the index is negative, not below the length, or the unit
// is a surrogate half (U+D800 to U+DFFF).
std::optional<char16_t> safeCharacter(const QString& text, qsizetype index);
// The same unit as a one-unit string, or none in the same cases.
std::optional<QString> characterString(const QString& text, qsizetype index);

}  // namespace MarkdownEditing
