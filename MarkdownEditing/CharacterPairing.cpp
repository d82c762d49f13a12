/*
 * Works out the edit for typing one character next to or around text: wrapping a selection,
 * inserting a pair, stepping over a closer or building a link or code fence. edit tries the
 * special cases in a fixed order and falls back to ordinary pairing; none means that no rule
 * applies. deletePairEdit is the counterpart for removing an empty pair. Characters are compared
 * in canonical form throughout, with kNone standing for no usable character.
 */
#include "MarkdownEditing/CharacterPairing.h"

#include "MarkdownEditing/CharacterClasses.h"
#include "MarkdownEditing/LineHelpers.h"
#include "platform/core/TextBreaks.h"

namespace MarkdownEditing::CharacterPairing {

namespace {

using CharacterClasses::isLineBreak;
using CharacterClasses::isWhiteSpace;

// Matches no opener or closer, so text that cannot be compared falls through the rules without
// pairing.
constexpr char16_t kNone = 0;
constexpr char16_t kBacktick = u'`';

// Characters compare by canonical equivalence: a unit stands for the character its NFC form
// is (U+1FEF is a backtick). Surrogate halves and units that compose to nothing single give
// no character.
char16_t canonicalUnit(char16_t unit) {
    // ASCII is unchanged by NFC, so the common case skips the normalization.
    if (unit < 0x80) return unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return kNone;
    const QString n = QString(QChar(unit)).normalized(QString::NormalizationForm_C);
    return n.size() == 1 ? n[0].unicode() : kNone;
}

// The character at index as a canonical unit; none outside the text or on a surrogate half.
char16_t characterAt(const QString& text, qsizetype index) {
    if (index < 0 || index >= text.size()) return kNone;
    return canonicalUnit(text[index].unicode());
}

// The typed character as one canonical unit, or none for anything else (several units,
// a character outside the Basic Multilingual Plane, a character with combining marks).
char16_t typedUnit(const QString& typed) {
    const QString n = typed.normalized(QString::NormalizationForm_C);
    return n.size() == 1 ? canonicalUnit(n[0].unicode()) : kNone;
}

bool isSpaceOrBreak(char16_t c) {
    return c != kNone && (isWhiteSpace(c) || isLineBreak(c));
}

// The selection stays on the wrapped text, moved by the length of the opening: "ab" selected at 0
// and wrapped in "==" is selected again at 2 with length 2.
TextEdit wrapEdit(const EditingContext& context, const QString& opening, const QString& closing) {
    const TextRange sel = context.selectedRange;
    const QString selected = context.selectedText();
    return TextEdit(sel, opening + selected + closing,
                    TextRange(sel.location + opening.size(), sel.length));
}

std::optional<TextEdit> spaceEdit(const EditingContext& context, bool standardPairs,
                                  bool bracePairs) {
    const QString& text = context.text;
    const qsizetype l = context.selectedRange.location;
    if (context.selectedRange.length > 0 || l < 1 || l >= text.size()) return std::nullopt;
    const char16_t before = characterAt(text, l - 1);
    const auto partner = closingCharacter(before, standardPairs, bracePairs);
    if (!partner || characterAt(text, l) != *partner) return std::nullopt;
    // The space takes the place of the closer instead of being put before it: with the caret at 1
    // in "()", the text becomes "( " with the caret at 2.
    return TextEdit(TextRange(l, 1), QStringLiteral(" "), TextRange(l + 1, 0));
}

std::optional<TextEdit> wikiLinkEdit(const EditingContext& context) {
    const QString& text = context.text;
    const qsizetype l = context.selectedRange.location;
    if (l < 1 || l > text.size() || characterAt(text, l - 1) != u'[') return std::nullopt;
    // Both branches end with the caret in the middle of "[[]]". With the caret at 1 in "[]" the
    // two brackets are replaced; after a lone "[" only the missing "[]]" is inserted. The caret
    // lands at 2 each time.
    if (characterAt(text, l) == u']')
        return TextEdit(TextRange(l - 1, 2), QStringLiteral("[[]]"), TextRange(l + 1, 0));
    return TextEdit(TextRange(l, 0), QStringLiteral("[]]"), TextRange(l + 1, 0));
}

// 0 when no line break starts at index, 2 for CR LF, 1 for any other break.
qsizetype lineBreakLength(qsizetype index, const QString& text) {
    const char16_t c = CharacterClasses::unitAt(text, index);
    if (c == kNone || !isLineBreak(c)) return 0;
    return c == u'\r' && CharacterClasses::unitAt(text, index + 1) == u'\n' ? 2 : 1;
}

TextEdit codeFenceWrapEdit(const EditingContext& context) {
    const QString& text = context.text;
    const qsizetype l = context.selectedRange.location;
    const qsizetype end = context.selectedRange.end();
    const QString fence = QStringLiteral("```");
    const QString selected = context.selectedText();
    // The opening fence starts its own line; a surrogate half before it counts as a break.
    bool atLineStart = l <= 0;
    if (!atLineStart && l - 1 < text.size()) {
        const char16_t before = text[l - 1].unicode();
        atLineStart = (before >= 0xD800 && before <= 0xDFFF) || isLineBreak(before);
    }
    const QString opening = atLineStart ? fence + u'\n' : u'\n' + fence + u'\n';
    QString middle = selected;
    // The closing fence needs a line of its own, so a break is added unless the selection already
    // ends in one.
    if (!selected.endsWith(u'\n') && !selected.endsWith(u'\r')) middle += u'\n';
    // If a break follows the selection, it ends the closing fence's line and no second one is
    // added; the caret is then moved past it.
    const qsizetype breakLength = end >= 0 && end < text.size() ? lineBreakLength(end, text) : 0;
    const QString closing = breakLength > 0 ? fence : fence + u'\n';
    const QString replacement = opening + middle + closing;
    // Selecting all of "a\nb" gives 4 units of opening, 4 of content and 4 of closing, so the
    // caret lands at 12, on the line after the fence.
    return TextEdit(context.selectedRange, replacement,
                    TextRange(l + replacement.size() + breakLength, 0));
}

}  // namespace

const QList<std::pair<char16_t, char16_t>>& pairTable() {
    static const QList<std::pair<char16_t, char16_t>> table = {
        {u'"', u'"'}, {u'\'', u'\''}, {u'(', u')'}, {u'[', u']'},
        {kBacktick, kBacktick}, {u'<', u'>'}, {u'*', u'*'}, {u'_', u'_'},
    };
    return table;
}

// Braces have a switch of their own and are therefore not in the table.
std::optional<char16_t> closingCharacter(char16_t opening, bool standardPairs, bool bracePairs) {
    if (opening == kNone) return std::nullopt;
    if (standardPairs) {
        for (const auto& [open, close] : pairTable())
            if (open == opening) return close;
    }
    if (bracePairs && opening == u'{') return u'}';
    return std::nullopt;
}

// Quotes, backticks, asterisks and underscores close themselves, so they count as openers and
// closers alike.
bool isClosingCharacter(char16_t character, bool standardPairs, bool bracePairs) {
    if (character == kNone) return false;
    if (standardPairs) {
        for (const auto& [open, close] : pairTable())
            if (close == character) return true;
    }
    return bracePairs && character == u'}';
}

// Pairs only where nothing is attached to the caret: the end of the text, a space or a break must
// follow, and the start, a space or a break must precede. An apostrophe typed after "don"
// therefore stays single.
bool shouldPair(qsizetype location, char16_t typed, const QString& text) {
    const qsizetype length = text.size();
    if (location < 0) return false;
    if (location < length && !isSpaceOrBreak(characterAt(text, location))) return false;
    if (location == 0) return true;
    if (location > length) return false;
    const char16_t before = characterAt(text, location - 1);
    if (isSpaceOrBreak(before)) return true;
    // A bracket may directly follow "]", so that the second part of a link can be paired: "("
    // typed after "[a]" gives "[a]()".
    if (before == u']') return typed == u'[' || typed == u'(';
    return false;
}

std::optional<TextEdit> edit(const QString& typed, const EditingContext& context,
                             const Options& options) {
    // A single character can still consist of several units; typedUnit then gives kNone and no
    // rule below matches.
    if (platform::TextBreaks::characterCount(typed) != 1) return std::nullopt;
    const char16_t c = typedUnit(typed);
    const QString& text = context.text;
    const qsizetype l = context.selectedRange.location;
    const qsizetype n = context.selectedRange.length;
    const bool standard = options.enableStandardPairs;
    const bool braces = options.enableBracePairing;

    if (options.enableHighlightWrap && c == u'=' && n > 0)
        return wrapEdit(context, QStringLiteral("=="), QStringLiteral("=="));
    if (options.enableStrikethroughWrap && c == u'~' && n > 0)
        return wrapEdit(context, QStringLiteral("~~"), QStringLiteral("~~"));
    // Comes before ordinary pairing, because shouldPair refuses a position right after "[".
    if (options.enableWikiLinkPairing && c == u'[' && n == 0) {
        if (auto wiki = wikiLinkEdit(context)) return wiki;
    }
    if (c == u' ') return spaceEdit(context, standard, braces);
    // Typing a closer that is already there only moves the caret: the edit replaces nothing with
    // nothing at l + 1. It has to precede the pairing below, which would refuse here because a
    // closer follows the caret.
    if (isClosingCharacter(c, standard, braces) && n == 0 && l >= 0 && l < text.size() &&
        characterAt(text, l) == c)
        return TextEdit(TextRange(l + 1, 0), QString(), TextRange(l + 1, 0));
    if (options.enableCodeFenceWrap && c == kBacktick && n > 0) {
        const qsizetype first = LineHelpers::lineRange(text, l).location;
        // Looks at the last selected unit rather than the end, so a selection that stops just
        // after a break does not count the next line. n > 0 keeps the index from falling before l.
        const qsizetype last = LineHelpers::lineRange(text, context.selectedRange.end() - 1).location;
        if (first != last) return codeFenceWrapEdit(context);
    }
    const auto k = closingCharacter(c, standard, braces);
    if (!k) return std::nullopt;
    // The opener is inserted as it was typed, while the closer comes from the table.
    if (n > 0) return wrapEdit(context, typed, QString(QChar(*k)));
    if (!shouldPair(l, c, text)) return std::nullopt;
    return TextEdit(TextRange(l, 0), typed + QChar(*k), TextRange(l + typed.size(), 0));
}

// Applies only with an empty selection directly between an opener and its own closer: with the
// caret at 1 in "()", both units go and the caret ends at 0.
std::optional<TextEdit> deletePairEdit(const EditingContext& context, bool standardPairs,
                                       bool bracePairs) {
    const QString& text = context.text;
    const qsizetype l = context.selectedRange.location;
    if (context.selectedRange.length > 0 || l < 1 || l >= text.size()) return std::nullopt;
    const auto partner = closingCharacter(characterAt(text, l - 1), standardPairs, bracePairs);
    if (!partner || characterAt(text, l) != *partner) return std::nullopt;
    return TextEdit(TextRange(l - 1, 2), QString(), TextRange(l - 1, 0));
}

}  // namespace MarkdownEditing::CharacterPairing
