/*
 * Classifies UTF-16 text without keeping any state: codePointAt joins surrogate pairs, and the
 * class tests and the trimming work on the code points it gives. One-character tests look at
 * single units instead and decode only the unit that follows.
 */
#include "MarkdownEditing/TextScanning.h"

#include <QChar>

#include "platform/core/TextBreaks.h"

namespace MarkdownEditing::TextScanning {

char32_t codePointAt(const QString& text, qsizetype index, int* units) {
    const char16_t c = text[index].unicode();
    if (QChar::isHighSurrogate(c) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text[index + 1].unicode())) {
        if (units) *units = 2;
        return QChar::surrogateToUcs4(c, text[index + 1].unicode());
    }
    if (units) *units = 1;
    return c;
}

bool isHorizontalWhitespace(char32_t c) {
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char32_t c) {
    // These breaks have the category of control characters, so the switch below would miss them;
    // tab is caught in its default branch for the same reason.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    switch (QChar::category(c)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return c == U'\t';
    }
}

bool isDecimalDigit(char32_t c) {
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

bool standsAlone(const QString& text, qsizetype index) {
    if (index < 0 || index >= text.size()) return false;
    const char16_t c = text[index].unicode();
    if (c >= 0x80) return false;
    const qsizetype next = index + 1;
    if (next >= text.size()) return true;
    // CR LF counts as one character, so the CR fails here, while the LF asked about at its own
    // index passes the control test below.
    if (c == u'\r') return text[next].unicode() != u'\n';
    // Controls never take marks (a break always follows them); other ASCII characters do.
    if (c < 0x20 || c == 0x7F) return true;
    const char16_t n = text[next].unicode();
    // No combining mark lies below U+0300, so ordinary text skips the table lookup.
    if (n < 0x300) return true;
    return !platform::TextBreaks::extendsCharacter(codePointAt(text, next));
}

QString trimmedHorizontal(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end) {
        int units = 1;
        const char32_t c = codePointAt(text, start, &units);
        if (!isHorizontalWhitespace(c)) break;
        start += units;
    }
    while (end > start) {
        qsizetype at = end - 1;
        // Walking backwards meets the low surrogate first; both halves must be taken together or
        // the pair would be tested as a lone unit.
        if (at > start && QChar::isLowSurrogate(text[at].unicode()) &&
            QChar::isHighSurrogate(text[at - 1].unicode()))
            --at;
        if (!isHorizontalWhitespace(codePointAt(text, at))) break;
        end = at;
    }
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

}  // namespace MarkdownEditing::TextScanning
