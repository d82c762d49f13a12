// The editing behaviours: the input is a text, a selection and up to three commands (typing a
// pairing character or a tag's slash, Return, Tab and its reverse, quote levels, emphasis, list
// markers and numbering, block moves, clean-ups, tasks, CriticMarkup, tables, sentences,
// semantic selection), each applied to the text the one before left. Every edit stays inside
// the text it is given, and so does the selection it leaves.
#include <cstdlib>

#include "MarkdownEditing/BlockquoteBehavior.h"
#include "MarkdownEditing/CharacterPairing.h"
#include "MarkdownEditing/CleanupCommands.h"
#include "MarkdownEditing/CriticMarkup.h"
#include "MarkdownEditing/EmphasisBehavior.h"
#include "MarkdownEditing/HTMLTagClosing.h"
#include "MarkdownEditing/IndentBehavior.h"
#include "MarkdownEditing/ListMarkerCycle.h"
#include "MarkdownEditing/ListRenumber.h"
#include "MarkdownEditing/MoveBlock.h"
#include "MarkdownEditing/NewlineBehavior.h"
#include "MarkdownEditing/SemanticSelection.h"
#include "MarkdownEditing/SentenceNavigation.h"
#include "MarkdownEditing/TableEditingOperations.h"
#include "MarkdownEditing/TaskLists.h"
#include "fuzz/FuzzTarget.h"

using namespace MarkdownEditing;

namespace {

// Aborts rather than asserts, so a broken rule stops the run in builds with NDEBUG as well.
void check(bool holds) {
    if (!holds) std::abort();
}

// Subtracts instead of adding location and length, so huge values cannot overflow the sum. In a
// text of 5 units, location 3 allows a length of up to 2.
bool inside(const TextRange& r, qsizetype length) {
    return r.location >= 0 && r.length >= 0 && r.location <= length && r.length <= length - r.location;
}

// One byte picks both behaviour and variant: the remainder by 26 is the case, while bit 64 or the
// quotient chooses the direction, character or kind. Byte 6 raises the quote level; byte 84 also
// lands on case 6 but has bit 64 set and lowers it. Changing the number of cases changes what
// stored inputs mean.
std::optional<TextEdit> run(int command, const EditingContext& c) {
    static const QString typed[] = {"(", "[", "\"", "*", "_", "`", "{", "=", "~", "/", ">", "<"};
    CharacterPairing::Options pairs{true, true, true, true, true, true};
    switch (command % 26) {
        // Byte 130 has remainder 0 and quotient 5, which types the backtick.
        case 0: return CharacterPairing::edit(typed[(command / 26) % 12], c, pairs);
        case 1: return CharacterPairing::deletePairEdit(c, true, true);
        case 2: return HTMLTagClosing::edit(command & 64 ? ">" : "/", c);
        case 3: return NewlineBehavior::edit(c, {true, true, true, true, true, true});
        case 4: return IndentBehavior::edit(c, false, true);
        case 5: return IndentBehavior::edit(c, true, true);
        case 6: return BlockquoteBehavior::adjustLevel(c, command & 64 ? -1 : 1);
        case 7: return EmphasisBehavior::toggle((command & 64) != 0, c);
        case 8: return ListMarkerCycle::cycle(c);
        case 9: return ListRenumber::renumber(c);
        case 10: return MoveBlock::move(c, (command & 64) != 0);
        case 11: return CleanupCommands::cleanupLists(c);
        case 12: return CleanupCommands::cleanupParagraphs(c);
        case 13: return CleanupCommands::cleanupTables(c);
        case 14: return CleanupCommands::cleanupSmartTypography(c);
        case 15: return CleanupCommands::cleanupFull(c);
        case 16: return TaskLists::toggleTask(c);
        case 17: return TaskLists::markTaskDone(c);
        case 18: return CriticMarkup::insert(CriticMarkupKind((command / 26) % 5), c);
        case 19: return TableEditing::tabEdit(c, (command & 64) != 0);
        case 20: return TableEditing::returnEdit(c);
        case 21: return TableEditing::moveColumnEdit(c, (command & 64) != 0);
        case 22: return TableEditing::insertRowEdit(c, (command & 64) != 0);
        case 23: return SentenceNavigation::nextSentence(c);
        case 24: return SentenceNavigation::previousSentence(c);
        default: {
            // The expansion is a range and not an edit, so the caller's checks would not see it
            // and it is checked here. Returning none leaves the text and selection as they were
            // for the next command.
            const auto expanded = SemanticSelection::expand(c);
            if (expanded) check(inside(expanded->first, c.length()));
            (void)CriticMarkup::spans(c.text);
            return std::nullopt;
        }
    }
}

int fuzzEditing(const uint8_t* data, size_t size) {
    // The first eight bytes are the header: flags, three commands, then start and length as two
    // bytes each, low byte first. The text follows and may be empty.
    if (size < 8) return 0;
    QString text = fuzz::textOf(data + 8, size - 8, data[0] & 1);
    const qsizetype n = text.size();
    // The modulus is n + 1 so that the caret can also sit at the end. With 10 units, a raw start
    // of 25 gives 3; a raw length of 12 is then taken modulo 8 and gives 4, which stays within the
    // text.
    qsizetype start = n ? qsizetype((data[4] | (data[5] << 8)) % (n + 1)) : 0;
    qsizetype length = (n - start) ? qsizetype((data[6] | (data[7] << 8)) % (n - start + 1)) : 0;
    // This flag forces a plain caret, which random lengths would seldom produce.
    if (data[0] & 2) length = 0;
    EditingContext context(text, TextRange(start, length));
    for (int i = 1; i <= 3; ++i) {
        const std::optional<TextEdit> edit = run(data[i], context);
        // A command that declines does not end the run; the following ones still get the same
        // context.
        if (!edit) continue;
        // Checked against the old text and before the replacement, because QString::replace would
        // quietly cut an overlong range and hide the error. The selection below is measured
        // against the new text, whose length may differ.
        check(inside(edit->range, context.length()));
        QString next = context.text;
        next.replace(edit->range.location, edit->range.length, edit->replacement);
        check(inside(edit->selectedRange, next.size()));
        // The next command starts from the selection this edit left, so sequences of behaviours
        // are exercised as well as single ones.
        context = EditingContext(next, edit->selectedRange);
    }
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(editing, fuzzEditing)
