// The controller's action gate and dispatch, the 27 commands, the chord walk and semantic
// selection.
#include "MarkdownEditing/BlockquoteBehavior.h"
#include "MarkdownEditing/CleanupCommands.h"
#include "MarkdownEditing/CriticMarkup.h"
#include "MarkdownEditing/EmphasisBehavior.h"
#include "MarkdownEditing/HTMLComment.h"
#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/ListMarkerCycle.h"
#include "MarkdownEditing/MagicLinks.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/MoveBlock.h"
#include "MarkdownEditing/SentenceNavigation.h"
#include "MarkdownEditing/TableEditing.h"
#include "MarkdownEditing/TableEditingOperations.h"
#include "MarkdownEditing/TaskLists.h"

namespace MarkdownEditing {

using F = MarkdownEditingFeature;
using A = MarkdownAction;
using C = MarkdownEditingCommand;

namespace {

// The feature an action needs; none for the full clean-up (always allowed). False in `known`
// for actions that never pass the gate.
std::optional<F> actionFeature(A action, bool& known) {
    // Assumed true at the start, since each listed action returns straight from the switch; only
    // an action that breaks out or matches no case reaches the reset at the end. This keeps two
    // empty results apart: empty with known true means allowed without any feature, empty with
    // known false means refused.
    known = true;
    switch (action) {
        case A::toggleBoldface:
        case A::markdownToggleBold:
        case A::toggleItalics:
        case A::markdownToggleItalic: return F::boldItalic;
        case A::markdownCycleListMarker: return F::listMarkerCycle;
        case A::markdownInsertLink:
        case A::markdownInsertImage: return F::markdownLink;
        case A::markdownInsertHTMLComment: return F::htmlComment;
        case A::markdownIncreaseHeading:
        case A::markdownDecreaseHeading: return F::headingLevel;
        case A::markdownIncreaseBlockquote:
        case A::markdownDecreaseBlockquote: return F::blockquoteLevel;
        case A::markdownToggleTask: return F::taskLists;
        case A::markdownMoveBlockUp:
        case A::markdownMoveBlockDown: return F::moveBlock;
        case A::markdownExpandSelection:
        case A::markdownShrinkSelection: return F::semanticSelection;
        case A::markdownMagicReference: return F::magicReferenceLink;
        case A::markdownMagicFootnote: return F::magicFootnote;
        case A::markdownCriticAddition:
        case A::markdownCriticDeletion:
        case A::markdownCriticHighlight:
        case A::markdownCriticComment:
        case A::markdownCriticSubstitution:
        case A::markdownAcceptCritic:
        case A::markdownRejectCritic:
        case A::markdownAcceptAllCritic:
        case A::markdownRejectAllCritic: return F::criticMarkup;
        case A::markdownCleanupLists: return F::cleanupLists;
        case A::markdownCleanupParagraphs: return F::cleanupParagraphs;
        case A::markdownCleanupTables: return F::cleanupTables;
        case A::markdownCleanupSmartTypography: return F::cleanupSmartTypography;
        case A::markdownCleanupFull: return std::nullopt;
        // This action stays outside the gate. The splitIntoLines command reaches
        // splitSelectionIntoLines directly from run(), and that method checks its own feature.
        case A::markdownSplitSelectionIntoLines: break;
    }
    known = false;
    return std::nullopt;
}

}  // namespace

// Judges by the action's feature alone. No context is fetched and no edit is worked out, so true
// does not promise that handleAction will change something or return true.
bool MarkdownEditingController::isActionEnabled(MarkdownAction action) const {
    bool known = false;
    const std::optional<F> feature = actionFeature(action, known);
    if (!known) return false;
    return !feature || isEnabled(*feature);
}

// Runs in a fixed order: gate, context, collapse of the cursors, gate again, dispatch. The result
// tells the caller whether the action was taken; through run() a false lets handleKeyEvent offer
// the key to the next command.
bool MarkdownEditingController::handleAction(MarkdownAction action) {
    if (!isActionEnabled(action)) return false;
    // Taken before collapseCursors, so a missing context leaves here without touching the extra
    // cursors. The edits below are all computed from this one snapshot, not from a context fetched
    // after the collapse.
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    collapseCursors();
    // The feature is read once more: a provider may have changed its answer meanwhile.
    if (!isActionEnabled(action)) return false;

    const EditingContext& c = *context;
    switch (action) {
        case A::toggleBoldface:
        case A::markdownToggleBold: return apply(EmphasisBehavior::toggle(true, c));
        case A::toggleItalics:
        case A::markdownToggleItalic: return apply(EmphasisBehavior::toggle(false, c));
        case A::markdownCycleListMarker: return apply(ListMarkerCycle::cycle(c));
        case A::markdownInsertLink: return apply(EmphasisBehavior::insertLink(c, false));
        case A::markdownInsertImage: return apply(EmphasisBehavior::insertLink(c, true));
        case A::markdownInsertHTMLComment: return apply(HTMLComment::insert(c));
        case A::markdownIncreaseHeading: return apply(EmphasisBehavior::adjustHeadingLevel(c, 1));
        case A::markdownDecreaseHeading: return apply(EmphasisBehavior::adjustHeadingLevel(c, -1));
        case A::markdownIncreaseBlockquote:
            apply(BlockquoteBehavior::adjustLevel(c, 1));
            return true;  // the key is taken even when no line changed
        case A::markdownDecreaseBlockquote:
            apply(BlockquoteBehavior::adjustLevel(c, -1));
            return true;
        case A::markdownToggleTask: return apply(TaskLists::toggleTask(c));
        case A::markdownMoveBlockUp: return apply(MoveBlock::move(c, false));
        case A::markdownMoveBlockDown: return apply(MoveBlock::move(c, true));
        // Expanding and shrinking bypass apply because they change only the view's selection and
        // the controller's own selection history. Both return false when there is no step to take.
        case A::markdownExpandSelection: return expandSelection();
        case A::markdownShrinkSelection: return shrinkSelection();
        case A::markdownMagicReference: return apply(MagicLinks::command(MagicLinkKind::reference, c));
        case A::markdownMagicFootnote: return apply(MagicLinks::command(MagicLinkKind::footnote, c));
        case A::markdownCriticAddition:
            return apply(CriticMarkup::insert(CriticMarkupKind::addition, c));
        case A::markdownCriticDeletion:
            return apply(CriticMarkup::insert(CriticMarkupKind::deletion, c));
        case A::markdownCriticHighlight:
            return apply(CriticMarkup::insert(CriticMarkupKind::highlight, c));
        case A::markdownCriticComment:
            return apply(CriticMarkup::insert(CriticMarkupKind::comment, c));
        case A::markdownCriticSubstitution:
            return apply(CriticMarkup::insert(CriticMarkupKind::substitution, c));
        case A::markdownAcceptCritic: return apply(CriticMarkup::resolve(c, true, false));
        case A::markdownRejectCritic: return apply(CriticMarkup::resolve(c, false, false));
        case A::markdownAcceptAllCritic: return apply(CriticMarkup::resolveAll(c, true));
        case A::markdownRejectAllCritic: return apply(CriticMarkup::resolveAll(c, false));
        case A::markdownCleanupLists: return apply(CleanupCommands::cleanupLists(c));
        case A::markdownCleanupParagraphs: return apply(CleanupCommands::cleanupParagraphs(c));
        case A::markdownCleanupTables: return apply(CleanupCommands::cleanupTables(c));
        case A::markdownCleanupSmartTypography:
            return apply(CleanupCommands::cleanupSmartTypography(c));
        case A::markdownCleanupFull: return apply(CleanupCommands::cleanupFull(c));
        // The gate has already refused this action, because actionFeature reports it as unknown,
        // so dispatch does not get this far for it.
        case A::markdownSplitSelectionIntoLines: return false;
    }
    return false;
}

// Adds a table row when the caret context lies in a table and table editing is on, and otherwise
// hands over to the newline behaviour. The extra cursors go first, so a call that then finds no
// context has still ended multi-cursor mode.
bool MarkdownEditingController::applyCommandReturn() {
    clearExtraCursors();
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    // The table test has to come before the general newline call, which would otherwise handle the
    // key inside tables too. With the feature off no table is looked for, and a table is treated
    // like other text.
    if (isEnabled(F::tableEditing)) {
        if (const std::optional<TableEditing::Block> block = TableEditing::block(*context))
            return apply(TableEditing::insertRow(*context, *block, false));
    }
    return apply(NewlineBehavior::commandReturn(*context, newlineOptions()));
}

// Works like applyCommandReturn with the last insertRow flag turned round. The fallback outside
// tables takes no newline options, so those settings have no influence here.
bool MarkdownEditingController::applyBlankLineAbove() {
    clearExtraCursors();
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    if (isEnabled(F::tableEditing)) {
        if (const std::optional<TableEditing::Block> block = TableEditing::block(*context))
            return apply(TableEditing::insertRow(*context, *block, true));
    }
    return apply(NewlineBehavior::lineBreakBeforeParagraph(*context));
}

// The feature and the context are checked before the cursors are cleared, so a declined call
// leaves multi-cursor mode as it was. Past those checks the call returns true whatever apply
// answers.
bool MarkdownEditingController::runSentence(bool next) {
    if (!isEnabled(F::sentenceNavigation)) return false;
    const std::optional<EditingContext> context = editingContext();
    if (!context) return false;
    clearExtraCursors();
    apply(next ? SentenceNavigation::nextSentence(*context)
               : SentenceNavigation::previousSentence(*context));
    return true;  // no later sentence still takes the key
}

// Maps a command to its handler and returns whether it was taken, which handleKeyEvent uses to
// stop or go on. Commands routed through handleAction get its feature gate; those that call
// another method directly depend on the checks made there, so a new direct entry needs its own
// feature test.
bool MarkdownEditingController::run(MarkdownEditingCommand command) {
    switch (command) {
        case C::bold: return handleAction(A::markdownToggleBold);
        case C::italic: return handleAction(A::markdownToggleItalic);
        case C::link: return handleAction(A::markdownInsertLink);
        case C::image: return handleAction(A::markdownInsertImage);
        case C::htmlComment: return handleAction(A::markdownInsertHTMLComment);
        case C::indent: return handleIndent(false);
        case C::outdent: return handleIndent(true);
        // The order matters: the column move is tried first, and handleTab runs only if that
        // returns false. The two flags run in opposite senses, so true for the column move is
        // paired with false for handleTab, and the outdent case below swaps both.
        case C::indentByArrow: return handleTableColumnMove(true) || handleTab(false);
        case C::outdentByArrow: return handleTableColumnMove(false) || handleTab(true);
        case C::commandReturn: return applyCommandReturn();
        case C::blankLineAbove: return applyBlankLineAbove();
        case C::cycleListMarker: return handleAction(A::markdownCycleListMarker);
        case C::splitIntoLines: return splitSelectionIntoLines();
        case C::increaseHeading: return handleAction(A::markdownIncreaseHeading);
        case C::decreaseHeading: return handleAction(A::markdownDecreaseHeading);
        case C::increaseBlockquote: return handleAction(A::markdownIncreaseBlockquote);
        case C::decreaseBlockquote: return handleAction(A::markdownDecreaseBlockquote);
        case C::toggleTask: return handleAction(A::markdownToggleTask);
        case C::markTaskDone: {
            if (!isEnabled(F::markTaskDone)) return false;
            const std::optional<EditingContext> context = editingContext();
            if (!context) return false;
            // Computed before the cursors are cleared. When there is no edit to make, the command
            // declines with the extra cursors still in place and the key stays free for another
            // command.
            const std::optional<TextEdit> edit = TaskLists::markTaskDone(*context);
            if (!edit) return false;
            clearExtraCursors();
            return apply(edit);
        }
        case C::moveBlockUp: return handleAction(A::markdownMoveBlockUp);
        case C::moveBlockDown: return handleAction(A::markdownMoveBlockDown);
        case C::nextSentence: return runSentence(true);
        case C::previousSentence: return runSentence(false);
        case C::expandSelection: return handleAction(A::markdownExpandSelection);
        case C::shrinkSelection: return handleAction(A::markdownShrinkSelection);
        case C::magicReference: return handleAction(A::markdownMagicReference);
        case C::magicFootnote: return handleAction(A::markdownMagicFootnote);
    }
    return false;
}

// Walks the commands in the order of allMarkdownEditingCommands and stops at the first one that
// accepts the key. If two commands share a chord and the earlier one declines, the later one is
// tried, so that order decides priority. False means no command took the event.
bool MarkdownEditingController::handleKeyEvent(const MarkdownKeyEvent& event) {
    // Modifier bits outside the mask are dropped, so they cannot spoil a match. Within the mask
    // the comparison is exact: one modifier more or fewer than the chord names and the chord does
    // not fire.
    const quint32 flags = event.modifierFlags & ModifierFlag::ChordMask;
    for (const MarkdownEditingCommand command : allMarkdownEditingCommands()) {
        const QList<MarkdownKeyChord> chords = m_configuration->shortcuts(command);
        for (const MarkdownKeyChord& chord : chords) {
            // The cheap modifier test first; most commands stop here.
            if (chord.modifiers() != flags || !chord.key().matches(event)) continue;
            if (run(command)) return true;
            break;  // declined: the command's other chords are skipped
        }
    }
    return false;
}

// Applies the same match as handleKeyEvent but runs nothing and asks for no feature. It can
// therefore return true for a key whose command would decline when run.
bool MarkdownEditingController::hasChord(const MarkdownKeyEvent& event) const {
    const quint32 flags = event.modifierFlags & ModifierFlag::ChordMask;
    for (const MarkdownEditingCommand command : allMarkdownEditingCommands())
        for (const MarkdownKeyChord& chord : m_configuration->shortcuts(command))
            if (chord.modifiers() == flags && chord.key().matches(event)) return true;
    return false;
}

// Grows the selection by one step and remembers the range it leaves, so shrinkSelection can go
// back. If a caret at (12, 0) grows to (10, 5), the stack gains (12, 0), the last range becomes
// (10, 5), and a shrink then restores (12, 0).
bool MarkdownEditingController::expandSelection() {
    const std::optional<EditingContext> context = editingContext();
    const auto view = m_textView.lock();
    if (!context || !view) return false;
    const TextRange current = context->selectedRange;
    // A selection other than the one last set here means the user or other code has moved it. The
    // recorded steps belong to the old place, so they are reset before a new chain begins.
    if (m_lastSemanticRange && *m_lastSemanticRange != current) resetSemanticSelection();
    if (current.length == 0) m_selectionLevel = SemanticSelection::Level::caret;
    // Pushed before the outcome is known and taken off again if expand finds nothing larger. Each
    // entry left on the stack thus stands for a step that really happened, and a shrink cannot
    // restore the range already selected.
    m_selectionStack.append(current);
    const auto next = SemanticSelection::expand(*context);
    if (!next) {
        m_selectionStack.removeLast();
        return false;
    }
    m_selectionLevel = next->second;
    // Stored before the view is changed, so code that runs during setSelectedRange already finds
    // the new range here.
    m_lastSemanticRange = next->first;
    view->setSelectedRange(next->first);
    return true;
}

// Undoes one expandSelection step. It needs no editing context, because the range to restore comes
// from the stack and not from the text.
bool MarkdownEditingController::shrinkSelection() {
    const auto view = m_textView.lock();
    if (!view) return false;
    // If the selection was moved since the last step, restoring an old range would jump to an
    // unrelated place. The history is reset and the call declines.
    if (m_lastSemanticRange && *m_lastSemanticRange != view->selectedRange()) {
        resetSemanticSelection();
        return false;
    }
    if (m_selectionStack.isEmpty()) return false;
    const TextRange previous = m_selectionStack.takeLast();
    // The level goes down by one raw value with zero as the floor: 3 becomes 2, and 0 stays 0. A
    // raw value that matches no level falls back to caret.
    const int lower = std::max(int(m_selectionLevel) - 1, 0);
    m_selectionLevel =
        SemanticSelection::levelFromRawValue(lower).value_or(SemanticSelection::Level::caret);
    // The restored range becomes the new reference. Without this, the next shrink or expand would
    // see a mismatch and reset the steps that remain.
    m_lastSemanticRange = previous;
    view->setSelectedRange(previous);
    return true;
}

}  // namespace MarkdownEditing
