#pragma once
// Character tests shared by the line, table and label readers: code points of a UTF-16
// string, the white-space sets the readers name, and whether a unit stands as a character of
// its own (no combining mark or joiner follows it).
#include <QString>

namespace MarkdownEditing::TextScanning {

// The code point that starts at index (a lone surrogate is its own code point) and the number
// of units it takes. index must lie inside the string.
char32_t codePointAt(const QString& text, qsizetype index, int* units = nullptr);

// Space, tab and the other Unicode space separators (Zs); never line breaks.
bool isHorizontalWhitespace(char32_t c);
// Horizontal white space, the line breaks U+000A to U+000D and U+0085, and the line and
// paragraph separators.
bool isWhitespaceOrNewline(char32_t c);
// A decimal digit of any script (general category Nd).
bool isDecimalDigit(char32_t c);

// True when the unit at index is an ASCII character that forms a user-perceived character by
// itself: nothing that extends a character follows it, and it is not the CR of a CR LF pair.
bool standsAlone(const QString& text, qsizetype index);
// True when text[index] is c and stands alone.
inline bool isCharacter(const QString& text, qsizetype index, char16_t c) {
    return index >= 0 && index < text.size() && text[index].unicode() == c &&
           standsAlone(text, index);
}

// The string without horizontal white space at either end.
QString trimmedHorizontal(const QString& text);

}  // namespace MarkdownEditing::TextScanning
