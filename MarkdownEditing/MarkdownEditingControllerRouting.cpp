// The controller's entries for typing, Backspace, Return, Tab, indentation, table column
// moves, paste and checkbox clicks.
#include "MarkdownEditing/CharacterPairing.h"
#include "MarkdownEditing/HTMLPaste.h"
#include "MarkdownEditing/HTMLTagClosing.h"
#include "MarkdownEditing/IndentBehavior.h"
#include "MarkdownEditing/MagicLinks.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/PasteBehavior.h"
#include "MarkdownEditing/TableEditing.h"
#include "MarkdownEditing/TableEditingOperations.h"
#include "MarkdownEditing/TaskLists.h"

namespace MarkdownEditing {

using F = MarkdownEditingFeature;

// Works in two stages: a cheap probe on the text near the caret, then the real computation on the
// full context. A false result from the early exits means nothing was changed here.
bool MarkdownEditingController::handleTyping(const QString& typed) {
    const bool tagClosing = isEnabled(F::htmlTagClosing);
    const CharacterPairing::Options options(
        isEnabled(F::characterPairing), isEnabled(F::bracePairing), isEnabled(F::highlightWrap),
        isEnabled(F::strikethroughWrap), isEnabled(F::wikiLinkPairing),
        isEnabled(F::codeFencePairing));
    // Pairing reads only the caret's neighbours, and tag closing answers only "/": most keys
    // (letters, digits, the space between words) are settled without reading the whole text.
    if (!(tagClosing && typed == u"/")) {
        // The neighbourhood can only rule an edit out. With "a" typed, pairing finds nothing and
        // the whole text is never fetched; on a hit, or with no neighbourhood at all, the edit is
        // computed below from the full context.
        if (const std::optional<EditingContext> near = caretNeighbourhood()) {
            if (options == CharacterPairing::Options()) return false;
            if (!CharacterPairing::edit(typed, *near, options)) return false;
        }
    }
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    // Tag closing is asked before pairing, so its edit wins when both would answer.
    if (tagClosing) {
        if (const std::optional<TextEdit> edit = HTMLTagClosing::edit(typed, *context))
            return apply(edit);
    }
    // Repeated because "/" and a missing neighbourhood both bypass the same test above.
    if (options == CharacterPairing::Options()) return false;
    return apply(CharacterPairing::edit(typed, *context, options));
}

// Uses the same probe as handleTyping: the neighbourhood may refuse, but the edit that is applied
// comes from the full context.
bool MarkdownEditingController::handleDeleteBackward() {
    if (!isEnabled(F::characterPairing)) return false;
    if (const std::optional<EditingContext> near = caretNeighbourhood()) {
        if (!CharacterPairing::deletePairEdit(*near, true, isEnabled(F::bracePairing))) return false;
    }
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    return apply(CharacterPairing::deletePairEdit(*context, true, isEnabled(F::bracePairing)));
}

bool MarkdownEditingController::handleNewline() {
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    if (isEnabled(F::tableEditing)) {
        // Once a table block is found its answer is final, and NewlineBehavior is not consulted.
        if (const std::optional<TableEditing::Block> block = TableEditing::findBlock(*context))
            return apply(TableEditing::newlineEdit(*context, *block));
    }
    return apply(NewlineBehavior::edit(*context, newlineOptions()));
}

// Tries table cell, magic link and indentation in that order, and the first one with an edit wins.
// Unlike Return, a table that offers no cell move lets the key pass on to the next candidate.
bool MarkdownEditingController::handleTab(bool backward) {
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    if (isEnabled(F::tableEditing)) {
        if (const std::optional<TextEdit> edit = TableEditing::moveToCell(*context, backward))
            return apply(edit);
    }
    if (isEnabled(F::tabMagicLink)) {
        if (const std::optional<TextEdit> edit = MagicLinks::tabCompletion(*context, backward)) {
            collapseCursors();
            return apply(edit);
        }
    }
    return handleIndent(backward);
}

bool MarkdownEditingController::handleIndent(bool backward) {
    if (!isEnabled(F::indentOutdent)) return false;
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    collapseCursors();
    return apply(IndentBehavior::edit(*context, backward, isEnabled(F::tabIndentsListItems)));
}

bool MarkdownEditingController::handleTableColumnMove(bool right) {
    if (!isEnabled(F::tableEditing)) return false;
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    const std::optional<TextEdit> edit = TableEditing::moveColumn(*context, right);
    // Leaving before collapseCursors keeps additional cursors intact when there is no column to
    // move.
    if (!edit) return false;
    collapseCursors();
    return apply(edit);
}

// A URL edit takes precedence over a list edit, and the blockquote step either wraps the winner
// or, if neither applies, handles the raw text alone.
bool MarkdownEditingController::handlePaste(const QString& text, bool isURL) {
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    std::optional<TextEdit> edit;
    // Text with "://" anywhere is tried as a URL even if the caller did not flag it; something
    // like a mailto address needs isURL.
    if (isEnabled(F::smartURLPaste) && (isURL || text.contains(u"://")))
        edit = PasteBehavior::urlPaste(text, *context);
    if (!edit && isEnabled(F::smartListPaste)) edit = PasteBehavior::listPaste(text, *context);
    const bool quote = isEnabled(F::blockquotePaste);
    if (!edit) return quote && apply(PasteBehavior::blockquotePaste(text, *context));
    if (quote) {
        // The link or list text gets the blockquote's prefixes on its later lines.
        if (const std::optional<TextEdit> quoted =
                PasteBehavior::blockquotePaste(edit->replacement, *context)) {
            // Only the text of quoted is used. The range stays that of the first edit, and the
            // caret is recomputed because prefixes lengthen the text: a start of 10 and 25 units
            // of replacement put it at 35.
            const qsizetype caret = edit->range.location + quoted->replacement.size();
            return apply(TextEdit(edit->range, quoted->replacement, TextRange(caret, 0)));
        }
    }
    return apply(edit);
}

// Every refusal comes before the first edit, so on an early false the document is untouched and
// the caller can still paste in another way.
bool MarkdownEditingController::handleHTMLPaste(const QString& html) {
    if (!isEnabled(F::smartHTMLPaste)) return false;
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    if (!HTMLPaste::hasBlockTag(html)) return false;
    const std::optional<QString> converted =
        HTMLPaste::markdown(html, rawValue(context->style.unorderedBullet));
    if (!converted) return false;
    QString markdown = converted->trimmed();
    // Tested after trimming, because markup that converts to mere whitespace would otherwise
    // replace the selection with nothing.
    if (markdown.isEmpty()) return false;
    if (isEnabled(F::blockquotePaste)) {
        if (const std::optional<TextEdit> quoted = PasteBehavior::blockquotePaste(markdown, *context))
            markdown = quoted->replacement;
    }
    const TextRange selection = context->selectedRange;
    return apply(TextEdit(selection, markdown,
                          TextRange(selection.location + markdown.size(), 0)));
}

// The position to toggle comes from the click and is passed separately from the selection held in
// the context.
bool MarkdownEditingController::handleCheckboxClick(qsizetype index) {
    if (!isEnabled(F::checkboxClick)) return false;
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    return apply(TaskLists::toggleCheckbox(index, *context));
}

}  // namespace MarkdownEditing
