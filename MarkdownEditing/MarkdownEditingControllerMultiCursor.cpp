// The controller's multiple cursors: the list over the view's own selection, the edits and
// moves at every cursor with their undo, the split into lines, command-click and column
// cursors.
#include <algorithm>

#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/MultiCursorGeometry.h"

namespace MarkdownEditing {

using F = MarkdownEditingFeature;

namespace {

// Restores the updating flag to what it was, so nested changes keep it set.
class UpdatingScope {
  public:
    // The old value is read in the initialiser list, before the body sets the flag. With two
    // nested scopes the outer one saves false and the inner one true, so leaving the inner scope
    // keeps the flag set and only the outer one clears it.
    explicit UpdatingScope(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~UpdatingScope() { m_flag = m_old; }
    // A copy would restore the flag a second time, at the end of its own lifetime, so copying is
    // ruled out.
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

  private:
    bool& m_flag;
    bool m_old;
};

// Cuts a range to a text of the given length. For length 10, (8, 5) becomes (8, 2), and (12, 3)
// becomes the caret (10, 0). The end is computed from the original location, so a negative start
// loses only the part before the text.
TextRange clampedRange(const TextRange& range, qsizetype length) {
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::min(length, std::max(location, range.location + range.length));
    return TextRange(location, end - location);
}

}  // namespace

// The cursor whose location is closest to the position; on a tie the later one.
int nearestCursorIndex(qsizetype position, const QList<MultiCursor>& cursors) {
    // With cursors at 7 and 13 and position 10, both distances are 3 and the cursor at 13 wins. An
    // empty list also returns 0, so the caller must make sure there is a cursor before using the
    // index.
    int best = 0;
    qsizetype bestDistance = -1;
    for (qsizetype i = 0; i < cursors.size(); ++i) {
        const qsizetype distance = std::abs(cursors.at(i).location() - position);
        if (bestDistance < 0 || distance < bestDistance ||
            (distance == bestDistance && cursors.at(i).location() > cursors.at(best).location())) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

// ---- State ----

bool MarkdownEditingController::isMultiCursorActive() const {
    // Includes the test for a live view, which is why methods that check this first lock the view
    // without a null test. Keep that test if the condition is ever changed.
    return isEnabled(F::multipleCursors) && m_multiCursor.size() >= 2 && !m_textView.expired();
}

// Fewer than two stored cursors means the view's own selection is the only one, hence 1 even for
// an empty list.
int MarkdownEditingController::cursorCount() const {
    return m_multiCursor.size() >= 2 ? int(m_multiCursor.size()) : 1;
}

void MarkdownEditingController::refreshExtraCarets() {
    if (const auto view = m_textView.lock()) view->multiCursorsDidChange();
}

// The feature can be switched off while cursors are stored. The operations call this before they
// look at the list, so stale cursors do not come back when the feature is turned on again.
void MarkdownEditingController::dropCursorsIfDisabled() {
    if (isEnabled(F::multipleCursors) || m_multiCursor.size() < 2) return;
    endMultiCursorBurst();
    m_multiCursor.clear();
    m_multiCursorPrimary = 0;
    refreshExtraCarets();
}

// Not const, unlike isMultiCursorActive, because asking may drop the cursors of a disabled
// feature. It also says nothing about whether the view still exists.
bool MarkdownEditingController::hasMultipleCursors() {
    dropCursorsIfDisabled();
    return isEnabled(F::multipleCursors) && m_multiCursor.size() >= 2;
}

// In single-cursor mode the result is empty; it does not hold the view's own selection.
QList<TextRange> MarkdownEditingController::multiCursorRanges() {
    dropCursorsIfDisabled();
    QList<TextRange> ranges;
    if (m_multiCursor.size() < 2) return ranges;
    ranges.reserve(m_multiCursor.size());
    for (const MultiCursor& cursor : m_multiCursor) ranges.append(cursor.range);
    return ranges;
}

void MarkdownEditingController::clearExtraCursors() {
    endMultiCursorBurst();
    // Read before the list is cleared, so the view is told only when there were extra carets to
    // remove.
    const bool had = m_multiCursor.size() >= 2;
    m_multiCursor.clear();
    m_multiCursorPrimary = 0;
    if (had) refreshExtraCarets();
}

// Stores the list and shows the primary cursor as the view's selection. The updating flag is held
// meanwhile, so a selection report caused by this call makes syncCursorsWithSelection return early
// and not clear the new cursors. The list is kept as given; only the range sent to the view is
// clamped.
void MarkdownEditingController::setCursors(const QList<MultiCursor>& cursors, int primary,
                                           bool stillSelecting) {
    (void)stillSelecting;  // the view reports selection changes itself
    UpdatingScope updating(m_updatingMultiCursor);
    m_multiCursor = cursors;
    const auto view = m_textView.lock();
    if (view && !cursors.isEmpty()) {
        // The emptiness test above is needed here: for an empty list the upper bound would be -1,
        // below the lower one, which std::clamp does not allow.
        m_multiCursorPrimary = std::clamp(primary, 0, int(cursors.size()) - 1);
        view->setSelectedRange(
            clampedRange(cursors.at(m_multiCursorPrimary).range, view->text().size()));
    } else {
        m_multiCursorPrimary = 0;
    }
    refreshExtraCarets();
}

// Changes only the view and leaves the stored cursors alone. The callers in this class clear the
// list first; otherwise list and selection would disagree.
void MarkdownEditingController::selectSingleRange(const TextRange& range, bool stillSelecting) {
    (void)stillSelecting;
    UpdatingScope updating(m_updatingMultiCursor);
    if (const auto view = m_textView.lock())
        view->setSelectedRange(clampedRange(range, view->text().size()));
}

// Ends multi-cursor mode when the view's selection is no longer the primary cursor's range,
// meaning that something other than these methods moved it.
void MarkdownEditingController::syncCursorsWithSelection() {
    // While a change of our own is running, selection and list may differ for a moment, and that
    // must not count as a move from outside.
    if (m_updatingMultiCursor) return;
    dropCursorsIfDisabled();
    if (!isMultiCursorActive()) return;
    const auto view = m_textView.lock();
    const int primary = std::clamp(m_multiCursorPrimary, 0, int(m_multiCursor.size()) - 1);
    // Clamped in the same way as in setCursors. Comparing the raw range would report a difference
    // for a cursor that reaches past the end of the text.
    const TextRange ours = clampedRange(m_multiCursor.at(primary).range, view->text().size());
    if (view->selectedRange() == ours) return;
    endMultiCursorBurst();
    m_multiCursor.clear();
    m_multiCursorPrimary = 0;
    refreshExtraCarets();
}

// ---- Edits ----

bool MarkdownEditingController::insertAtCursors(const QString& text, bool coalesce) {
    dropCursorsIfDisabled();
    if (!isMultiCursorActive()) return false;
    const auto view = m_textView.lock();
    return applyMultiCursorChange(
        MultiCursorEngine::insert(text, m_multiCursor, m_multiCursorPrimary, view->text()), coalesce);
}

bool MarkdownEditingController::multiCursorInsert(const QString& text) {
    return insertAtCursors(text, true);
}

bool MarkdownEditingController::multiCursorPaste(const QString& text) {
    return insertAtCursors(text, false);
}

bool MarkdownEditingController::multiCursorNewline() {
    // A plain line feed at every cursor: no list or table behaviour runs per cursor.
    return insertAtCursors(QStringLiteral("\n"), true);
}

bool MarkdownEditingController::multiCursorTab() {
    dropCursorsIfDisabled();
    if (!isMultiCursorActive()) return false;
    // A hard tab unless soft tabs are on. The number of spaces is the tab width, the same at each
    // cursor whatever its column; without a context it is 4, and a width of zero or less still
    // gives one space.
    QString tab(1, u'\t');
    if (isEnabled(F::softTabs)) {
        const std::optional<EditingContext> context = editingContext();
        tab = QString(std::max(1, context ? context->style.tabWidth : 4), u' ');
    }
    return insertAtCursors(tab, true);
}

bool MarkdownEditingController::multiCursorDelete(
    MultiCursorChange (*engine)(const QList<MultiCursor>&, int, const QString&)) {
    // The engine function alone decides what is removed, so the four deletions share these checks.
    // They pass false for coalescing, which makes each deletion its own undo step.
    dropCursorsIfDisabled();
    if (!isMultiCursorActive()) return false;
    const auto view = m_textView.lock();
    return applyMultiCursorChange(engine(m_multiCursor, m_multiCursorPrimary, view->text()), false);
}

bool MarkdownEditingController::multiCursorDeleteBackward() {
    return multiCursorDelete(&MultiCursorEngine::deleteBackward);
}

bool MarkdownEditingController::multiCursorDeleteForward() {
    return multiCursorDelete(&MultiCursorEngine::deleteForward);
}

bool MarkdownEditingController::multiCursorDeleteWord(bool forward) {
    return multiCursorDelete(forward ? &MultiCursorEngine::deleteWordForward
                                     : &MultiCursorEngine::deleteWordBackward);
}

// Texts come in the order of the cursor list. Plain carets add nothing, so the result can be
// shorter than the list, or empty.
QStringList MarkdownEditingController::multiCursorSelectedTexts() {
    dropCursorsIfDisabled();
    QStringList texts;
    if (!isMultiCursorActive()) return texts;
    const QString text = m_textView.lock()->text();
    for (const MultiCursor& cursor : m_multiCursor) {
        const TextRange range = clampedRange(cursor.range, text.size());
        if (range.length > 0) texts.append(text.mid(range.location, range.length));
    }
    return texts;
}

bool MarkdownEditingController::multiCursorDeleteSelections() {
    // Inserting nothing replaces each selection by nothing and leaves the carets alone; not
    // coalesced, so the cut is its own undo step.
    return insertAtCursors(QString(), false);
}

// Applies an engine result in two phases. First the replacements are checked against the text
// length and offered to the view, and a false return from there means no text was touched. Then
// they are written in one undo group, together with the cursors that belong to them.
bool MarkdownEditingController::applyMultiCursorChange(const MultiCursorChange& change,
                                                       bool coalesce) {
    const auto view = m_textView.lock();
    if (!view) return false;
    QList<MultiCursorChange::Replacement> replacements = change.replacements;
    // Replacements run from the end of the text to the front, so those still to come keep valid
    // offsets. When inserting two characters at 3 and at 10, doing 10 first leaves 3 correct,
    // whereas doing 3 first would move the other to 12. The stable sort keeps the engine's order
    // for equal locations.
    std::stable_sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) {
        return a.range.location > b.range.location;
    });
    // Cursors made stale by a change from outside: refused whole.
    const qsizetype length = view->text().size();
    for (const auto& replacement : replacements)
        if (!replacement.range.fitsIn(length)) return false;
    // Closes an open burst first, so this change starts its own undo group. The matching call at
    // the end keeps later typing from joining it.
    if (!coalesce) endMultiCursorBurst();
    // No text changes, for example when deleting at a text boundary, but the engine's cursors are
    // still taken over. The call counts as handled and leaves no undo entry.
    if (replacements.isEmpty()) {
        setCursors(change.cursors, change.primaryIndex);
        return true;
    }
    // A refused replacement (read-only, host veto) changes nothing and begins no burst.
    for (const auto& replacement : replacements)
        if (!view->shouldChangeText(replacement.range, replacement.text)) return false;

    // One undo step per burst. Qt restores the text; the two undo entries bring back the
    // cursors: the one before the replacements on undo, the one after them on redo.
    const bool joined = view->beginUndoGroup(m_multiCursorBurst);
    // Undo entries can outlive the controller. The closure holds only a weak pointer and tests it
    // before it uses this, so a late undo does nothing.
    const std::weak_ptr<int> alive = m_alive;
    const auto restore = [this, alive](QList<MultiCursor> cursors, int primary) {
        // The closure owns its copy of the cursors, since the member list will have changed by the
        // time undo or redo runs.
        return [this, alive, cursors = std::move(cursors), primary] {
            if (alive.expired()) return;
            // Text typed after an undo or redo must open a new group and not join the one just
            // replayed.
            endMultiCursorBurst();
            UpdatingScope updating(m_updatingMultiCursor);
            setCursors(cursors, primary);
            // Also kept for reapplyRestoredCursors, which sets the same cursors a second time and
            // then forgets them.
            m_restoredCursors = MultiCursorSet{cursors, primary};
        };
    };
    // Only the first change of a burst records the cursors from before it. Undo takes back the
    // whole burst at once, so the positions from its start are the ones to restore; those between
    // two keystrokes would not fit the restored text.
    if (!joined) view->addUndoAction(restore(m_multiCursor, m_multiCursorPrimary), [] {});
    m_multiCursorBurst = true;
    {
        // The scope covers the replacements as well as setCursors. Each replacement can move the
        // view's selection while the list still holds the old positions, and
        // syncCursorsWithSelection would otherwise clear the list midway.
        UpdatingScope updating(m_updatingMultiCursor);
        for (const auto& replacement : replacements)
            view->replaceCharacters(replacement.range, replacement.text);
        setCursors(change.cursors, change.primaryIndex);
    }
    // Added for each change, joined or not, and after the replacements, because these positions
    // are valid only in the changed text. The undo half is empty; the entry made at the start of
    // the burst covers that direction.
    view->addUndoAction([] {}, restore(change.cursors, change.primaryIndex));
    view->endUndoGroup();
    view->didChangeText();
    if (!coalesce) endMultiCursorBurst();
    return true;
}

void MarkdownEditingController::reapplyRestoredCursors() {
    if (!m_restoredCursors) return;
    // Moving out of an optional leaves it holding a value, so the explicit reset below is what
    // makes this a one-time step. The set is forgotten even if the view is gone or the feature is
    // off.
    const MultiCursorSet restored = std::move(*m_restoredCursors);
    m_restoredCursors.reset();
    if (m_textView.expired() || !isEnabled(F::multipleCursors)) return;
    setCursors(restored.cursors, restored.primary);
}

// ---- Moves ----

MultiCursorSet MarkdownEditingController::textualVerticalCursorMove(bool down,
                                                                    const QString& text) const {
    // The fallback when the view has no layout document: it moves by lines of the text and leaves
    // preferredX unmeasured. Like the layout version, it starts from the end of each cursor.
    QList<qsizetype> targets;
    targets.reserve(m_multiCursor.size());
    for (const MultiCursor& cursor : m_multiCursor)
        targets.append(MultiCursorGeometry::textualLineMove(cursor.end(), down, text));
    return MultiCursorEngine::moveCursors(m_multiCursor, targets, true, m_multiCursorPrimary, text);
}

// Computes the new cursors without storing them; multiCursorMove hands the result to setCursors.
// Targets are collected in the order of the cursors, one for each, so the two lists must stay in
// step.
MultiCursorSet MarkdownEditingController::verticalCursorMove(bool down) {
    const auto view = m_textView.lock();
    if (!view) return {m_multiCursor, m_multiCursorPrimary};
    const QString text = view->text();
    const QTextDocument* document = view->layoutDocument();
    if (!document) return textualVerticalCursorMove(down, text);
    // A copy, so that preferredX can be filled in while the stored list stays unchanged until
    // setCursors runs.
    QList<MultiCursor> cursors = m_multiCursor;
    QList<qsizetype> targets;
    targets.reserve(cursors.size());
    for (MultiCursor& cursor : cursors) {
        // Moves start from the end of a selection in both directions.
        const qsizetype p = std::clamp<qsizetype>(cursor.end(), 0, text.size());
        // Measured only if no value is remembered. A caret at x 120 that passes a short line
        // ending at 40 thus still aims for 120 on the next line, where measuring anew would leave
        // it at 40.
        if (!cursor.preferredX) cursor.preferredX = MultiCursorGeometry::insertionPointX(p, *document);
        targets.append(MultiCursorGeometry::verticalTarget(p, *cursor.preferredX, down, *document, text));
    }
    return MultiCursorEngine::moveCursors(cursors, targets, true, m_multiCursorPrimary, text);
}

bool MarkdownEditingController::multiCursorMove(MultiCursorMove move) {
    dropCursorsIfDisabled();
    if (!isMultiCursorActive()) return false;
    const auto view = m_textView.lock();
    const QString text = view->text();
    const QList<MultiCursor>& c = m_multiCursor;
    const int p = m_multiCursorPrimary;
    using E = MultiCursorEngine;
    using M = MultiCursorMove;
    MultiCursorSet result;
    switch (move) {
    case M::left: result = E::moveLeft(c, p, text); break;
    case M::right: result = E::moveRight(c, p, text); break;
    case M::wordLeft: result = E::moveWordLeft(c, p, text); break;
    case M::wordRight: result = E::moveWordRight(c, p, text); break;
    case M::lineStart: result = E::moveToLineStart(c, p, text); break;
    case M::lineEnd: result = E::moveToLineEnd(c, p, text); break;
    case M::documentStart: result = E::moveToDocumentBoundary(c, p, text, true); break;
    case M::documentEnd: result = E::moveToDocumentBoundary(c, p, text, false); break;
    case M::up: result = verticalCursorMove(false); break;
    case M::down: result = verticalCursorMove(true); break;
    case M::extendLeft: result = E::extendLeft(c, p, text); break;
    case M::extendRight: result = E::extendRight(c, p, text); break;
    case M::extendWordLeft: result = E::extendWordLeft(c, p, text); break;
    case M::extendWordRight: result = E::extendWordRight(c, p, text); break;
    case M::extendToLineStart: result = E::extendToLineStart(c, p, text); break;
    case M::extendToLineEnd: result = E::extendToLineEnd(c, p, text); break;
    }
    // Moving the cursors ends the burst, so text typed before and after the move is undone in
    // separate steps.
    endMultiCursorBurst();
    setCursors(result.cursors, result.primary);
    return true;
}

// ---- Creating cursors ----

bool MarkdownEditingController::splitSelectionIntoLines() {
    // Splits the view's selection, or each cursor's range when several exist, into carets for its
    // lines. Once the feature and view checks pass it returns true, even if only a single caret
    // results.
    const auto view = m_textView.lock();
    if (!isEnabled(F::multipleCursors) || !view) return false;
    endMultiCursorBurst();
    const QString text = view->text();
    QList<TextRange> sources;
    int sourcePrimary = 0;
    if (m_multiCursor.size() < 2) {
        sources.append(view->selectedRange());
    } else {
        for (const MultiCursor& cursor : m_multiCursor) sources.append(cursor.range);
        sourcePrimary = std::clamp(m_multiCursorPrimary, 0, int(m_multiCursor.size()) - 1);
    }
    QList<MultiCursor> cursors;
    int primary = 0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QList<TextRange> carets = MultiCursorEngine::splitIntoLines(sources.at(i), text);
        // The last caret of the primary source becomes primary. The sum is taken before the carets
        // are appended: if the first source gave 2 and the second, primary one gives 3, the index
        // is 2 + 3 - 1 = 4.
        if (i == sourcePrimary) primary = int(cursors.size() + carets.size()) - 1;
        for (const TextRange& caret : carets) cursors.append(MultiCursor(caret));
    }
    // Normalizing can change both the number of cursors and the primary index, so the code below
    // uses the values in the returned set and not the local ones.
    MultiCursorSet set = MultiCursorEngine::normalize(cursors, primary, text);
    if (set.cursors.size() >= 2) {
        // Moving down from here keeps every caret's column.
        if (const QTextDocument* document = view->layoutDocument())
            for (MultiCursor& cursor : set.cursors)
                cursor.preferredX = MultiCursorGeometry::insertionPointX(cursor.location(), *document);
        setCursors(set.cursors, set.primary);
    } else {
        clearExtraCursors();
        selectSingleRange(set.cursors.first().range);
    }
    return true;
}

// Removes the cursor at the given position, or adds a caret there if none is hit. In single-cursor
// mode the view's selection is kept as the first cursor beside the new caret.
bool MarkdownEditingController::toggleCursor(qsizetype index) {
    const auto view = m_textView.lock();
    if (!isEnabled(F::multipleCursors) || !view) return false;
    const QString text = view->text();
    const qsizetype x = std::clamp<qsizetype>(index, 0, text.size());
    QList<MultiCursor> cursors;
    int primary = 0;
    if (isMultiCursorActive()) {
        cursors = m_multiCursor;
        primary = m_multiCursorPrimary;
        const auto hit = std::find_if(cursors.begin(), cursors.end(), [x](const MultiCursor& c) {
            // A caret is hit only at its exact position. A selection is half-open: one from 4 to 8
            // is hit by 4 to 7, while 8 adds a new caret.
            return c.range.length == 0 ? c.location() == x : c.location() <= x && x < c.end();
        });
        if (hit != cursors.end()) {
            const int removed = int(hit - cursors.begin());
            // Saved before removeAt, which invalidates the iterator.
            const qsizetype removedLocation = hit->location();
            cursors.removeAt(removed);
            // With a single cursor left, the list is cleared and the remaining range becomes the
            // view's ordinary selection.
            if (cursors.size() < 2) {
                clearExtraCursors();
                if (cursors.size() == 1) selectSingleRange(cursors.first().range);
                return true;
            }
            // If the primary itself was removed, its nearest neighbour takes over. If an earlier
            // one was removed, the index moves down with the list: primary 3 becomes 2 after
            // removing 1. Removing a later one changes nothing.
            if (removed == primary)
                primary = nearestCursorIndex(removedLocation, cursors);
            else if (removed < primary)
                --primary;
        } else {
            cursors.append(MultiCursor::caret(x));
            primary = int(cursors.size()) - 1;
        }
    } else {
        // The new caret becomes primary, so the view's own selection moves to the position just
        // chosen.
        cursors = {MultiCursor(view->selectedRange()), MultiCursor::caret(x)};
        primary = 1;
    }
    const MultiCursorSet set = MultiCursorEngine::normalize(cursors, primary, text);
    if (set.cursors.size() >= 2) {
        setCursors(set.cursors, set.primary);
    } else {
        clearExtraCursors();
        selectSingleRange(set.cursors.first().range);
    }
    return true;
}

void MarkdownEditingController::setRectangularCursors(const QList<TextRange>& ranges, int primary,
                                                      bool stillSelecting) {
    // Replaces the whole cursor list with one cursor for each given range. A single range becomes
    // a normal selection, and an empty list only clears the extra cursors.
    const auto view = m_textView.lock();
    if (!isEnabled(F::multipleCursors) || !view) return;
    endMultiCursorBurst();
    if (ranges.size() < 2) {
        clearExtraCursors();
        if (ranges.size() == 1) selectSingleRange(ranges.first(), stillSelecting);
        return;
    }
    QList<MultiCursor> cursors;
    cursors.reserve(ranges.size());
    for (const TextRange& range : ranges) cursors.append(MultiCursor(range));
    // The primary is clamped to an index of the given ranges, which is safe because there are at
    // least two at this point. The set returned carries its own primary for the list after
    // normalizing.
    const MultiCursorSet set = MultiCursorEngine::normalize(
        cursors, std::clamp(primary, 0, int(ranges.size()) - 1), view->text());
    if (set.cursors.size() >= 2) {
        setCursors(set.cursors, set.primary, stillSelecting);
    } else {
        clearExtraCursors();
        selectSingleRange(set.cursors.first().range, stillSelecting);
    }
}

}  // namespace MarkdownEditing
