/*
 * Reads single UTF-16 units with a bounds check; characterString rests on safeCharacter, so both
 * refuse the same indexes and callers can probe past either end.
 */
#include "MarkdownEditing/SafeCharacters.h"

namespace MarkdownEditing {

std::optional<char16_t> safeCharacter(const QString& text, qsizetype index) {
    if (index < 0 || index >= text.size()) return std::nullopt;
    const char16_t unit = text[index].unicode();
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
    return unit;
}

std::optional<QString> characterString(const QString& text, qsizetype index) {
    const auto unit = safeCharacter(text, index);
    if (!unit) return std::nullopt;
    return QString(QChar(*unit));
}

}  // namespace MarkdownEditing
