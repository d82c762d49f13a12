/*
 * Classifies single UTF-16 units, answering for ASCII directly and asking ICU about the rest.
 * Surrogate halves are sorted out before ICU is consulted, as they are not characters by
 * themselves.
 */
#include "MarkdownEditing/CharacterClasses.h"

#include <unicode/uchar.h>

namespace MarkdownEditing::CharacterClasses {

namespace {

bool isSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

}  // namespace

bool isWhiteSpace(char16_t unit) {
    if (unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r') return true;
    // Only VT and FF are left to find in ASCII; a surrogate fails the same range test.
    if (unit < 0x80 || isSurrogate(unit)) return unit >= 0x0B && unit <= 0x0C;
    return u_hasBinaryProperty(UChar32(unit), UCHAR_WHITE_SPACE);
}

bool isLineBreak(char16_t unit) {
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

bool isAlphanumeric(char16_t unit) {
    if (unit < 0x80) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'0' && unit <= u'9');
    }
    if (isSurrogate(unit)) return false;
    // Marks are included, so a combining accent counts as part of a word.
    return (U_GET_GC_MASK(UChar32(unit)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

char16_t unitAt(const QString& text, qsizetype index) {
    // An index one before the start or one past the end is allowed, so callers can look at
    // neighbours without checking bounds.
    if (index < 0 || index >= text.size()) return 0;
    const char16_t unit = text[index].unicode();
    return isSurrogate(unit) ? 0 : unit;
}

}  // namespace MarkdownEditing::CharacterClasses
