#pragma once
// Typing a character that opens or closes a pair: insert the closing partner, step over a
// closing character already there, wrap a selection (also in "==", "~~" or a fenced code
// block), complete a "[[ ]]" wiki link, and on Backspace delete an empty pair in one stroke.
// No answer: the text view types or deletes the character itself.
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::CharacterPairing {

struct Options {
    bool enableStandardPairs = false;
    bool enableBracePairing = false;
    bool enableHighlightWrap = false;
    bool enableStrikethroughWrap = false;
    bool enableWikiLinkPairing = false;
    bool enableCodeFenceWrap = false;

    Options() = default;
    Options(bool standardPairs, bool bracePairing, bool highlightWrap, bool strikethroughWrap,
            bool wikiLinkPairing, bool codeFenceWrap)
        : enableStandardPairs(standardPairs), enableBracePairing(bracePairing),
          enableHighlightWrap(highlightWrap), enableStrikethroughWrap(strikethroughWrap),
          enableWikiLinkPairing(wikiLinkPairing), enableCodeFenceWrap(codeFenceWrap) {}
    friend bool operator==(const Options&, const Options&) = default;
};

// The standard pairs, searched in this order: quotation marks, apostrophes, parentheses,
// square brackets, backticks, angle brackets, asterisks, underscores. Braces are not in it.
const QList<std::pair<char16_t, char16_t>>& pairTable();

// The typed text before it is inserted.
std::optional<TextEdit> edit(const QString& typed, const EditingContext& context,
                             const Options& options);
// Backspace: deletes both halves of an empty pair before and after the caret.
std::optional<TextEdit> deletePairEdit(const EditingContext& context, bool standardPairs,
                                       bool bracePairs);

// The closing partner of an opening character, or none.
std::optional<char16_t> closingCharacter(char16_t opening, bool standardPairs, bool bracePairs);
bool isClosingCharacter(char16_t character, bool standardPairs, bool bracePairs);
// Whether a pair may be inserted at the location: white space or the end of the text after
// it, white space, the start of the text or (for "[" and "(") a "]" before it.
bool shouldPair(qsizetype location, char16_t typed, const QString& text);

}  // namespace MarkdownEditing::CharacterPairing
