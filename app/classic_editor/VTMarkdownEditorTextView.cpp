/*
 * Joins a syntax-styled text edit to the text operations of VTClassicEditing. Keys, commands and
 * pastes that it handles become an Edit worked out from text() and selection(), which applyEdit
 * carries out; a change of characters then starts a timer that ends in renumbering the lists.
 * Styling takes a separate path: willHighlightText builds four lists of marks, willHighlightChange
 * moves and repairs them after an edit, and overlaysForBlock turns them into formats. Both paths
 * count in UTF-16 units of the document, so a position in text() can be used in a cursor as it is.
 */
#include "app/classic_editor/VTMarkdownEditorTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <algorithm>

#include "MarkdownEditing/MarkdownKeyEvent.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "app/classic_editor/VTDingusTextGuard.h"
#include "app/classic_editor/VTMarkdownEditorFindDelegate.h"
#include "app/document/HexColors.h"

using namespace VTClassicEditing;
namespace ModifierFlag = MarkdownEditing::ModifierFlag;
using MarkdownEditing::MarkdownKeyEvent;

namespace {

// Marks that survive an edit move with it; those the edit touched go.
void shiftRanges(std::vector<Range>& ranges, qsizetype position, qsizetype removed, qsizetype delta) {
    std::vector<Range> out;
    out.reserve(ranges.size());
    // With position 10, removed 2 and delta 1, a range starting at 12 moves to 13, one ending at
    // 10 stays, and one covering 9 to 12 is dropped because the edit reached into it. A pure
    // insertion at the very start of a range pushes the range along; one inside it drops it.
    for (Range r : ranges) {
        if (r.end() <= position) {
            out.push_back(r);
        } else if (r.location >= position + removed) {
            r.location += delta;
            out.push_back(r);
        }
    }
    ranges = std::move(out);
}

void replaceInWindow(std::vector<Range>& ranges, Range window, const std::vector<Range>& fresh) {
    std::vector<Range> out;
    out.reserve(ranges.size() + fresh.size());
    // Ranges that merely touch the window are kept; those that overlap it by even one character
    // go, as `fresh` holds the new findings for that stretch.
    for (const Range& r : ranges)
        if (r.end() <= window.location || r.location >= window.end()) out.push_back(r);
    out.insert(out.end(), fresh.begin(), fresh.end());
    // The search in forRangesIn relies on this order, and the fresh ranges were appended at the
    // end.
    std::sort(out.begin(), out.end(), [](Range a, Range b) { return a.location < b.location; });
    ranges = std::move(out);
}

std::vector<Range> singleCharacters(const std::vector<qsizetype>& positions) {
    std::vector<Range> out;
    out.reserve(positions.size());
    for (qsizetype p : positions) out.push_back({p, 1});
    return out;
}

// The ranges of a sorted list that may touch [from, to).
template <typename F>
void forRangesIn(const std::vector<Range>& ranges, qsizetype from, qsizetype to, F&& visit) {
    // Ranges are sorted by start and never nest deeply: start a little before `from`.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), from,
                               [](const Range& r, qsizetype p) { return r.end() <= p; });
    // Quoted strings may start before an earlier one ends; step back over those that still reach.
    while (it != ranges.begin() && std::prev(it)->end() > from) --it;
    for (; it != ranges.end() && it->location < to; ++it)
        if (it->end() > from) visit(*it);
}

}  // namespace

VTMarkdownEditorTextView::VTMarkdownEditorTextView(QWidget* parent) : RKSyntaxView(parent) {
    const double inset = leftInset();
    // Remembered now because the gutter later overwrites the margin, and this is the value that
    // hiding the line numbers restores.
    m_originalLeftInset = inset > 0 ? inset : kDefaultLeftInset;
    vt_updateSelectionAppearance();
    // Single shot with a restart on each change: the lists are renumbered once the typing has
    // paused, not after every key.
    m_renumberTimer.setSingleShot(true);
    m_renumberTimer.setInterval(kRenumberDelayMs);
    connect(&m_renumberTimer, &QTimer::timeout, this, &VTMarkdownEditorTextView::renumberNumberedLists);
    // Only changes of the characters count: restyling marks the document dirty too.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        if (document()->revision() == m_lastRevision) return;
        m_lastRevision = document()->revision();
        scheduleListRenumbering();
    });
    // Taken after the connection is made, so that the state the document starts with does not
    // count as a change.
    m_lastRevision = document()->revision();
}

VTMarkdownEditorTextView::~VTMarkdownEditorTextView() { m_renumberTimer.stop(); }

bool VTMarkdownEditorTextView::loadScheme(const QString& name) {
    const bool loaded = RKSyntaxView::loadScheme(name);
    // Run whether or not the load succeeded, so the palette follows the scheme that is in force
    // afterwards.
    vt_updateSelectionAppearance();
    return loaded;
}

void VTMarkdownEditorTextView::setScheme(const QVariantMap& scheme) {
    RKSyntaxView::setScheme(scheme);
    vt_updateSelectionAppearance();
}

QColor VTMarkdownEditorTextView::schemeColor(const QString& name, const QColor& fallback) const {
    const QVariant value = scheme().value(QStringLiteral("colors")).toMap().value(name);
    // A scheme is free-form data, so a missing name or a value that is not a string ends in the
    // fallback.
    if (value.typeId() != QMetaType::QString) return fallback;
    QString hex = value.toString().trimmed();
    if (hex.startsWith(u'#')) hex.remove(0, 1);
    if (hex.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) hex.remove(0, 2);
    bool ok = false;
    hex.toUInt(&ok, 16);
    // toUInt accepts any number of leading zeros, hence the separate limit of eight digits.
    // "#FFE08A" leaves six digits and passes; "#" alone leaves an empty string, which does not
    // parse, and gives the fallback.
    if (!ok || hex.size() > 8) return fallback;
    return NSColor_HexRGB::colorFromHexRGB(value.toString());
}

void VTMarkdownEditorTextView::vt_updateSelectionAppearance() {
    QPalette p = palette();
    p.setColor(QPalette::Highlight, schemeColor(QStringLiteral("selectionBG"), QColor::fromRgbF(1.0f, 0.88f, 0.54f)));
    p.setColor(QPalette::HighlightedText,
               schemeColor(QStringLiteral("selectionFG"), QColor::fromRgbF(0.145f, 0.145f, 0.145f)));
    setPalette(p);
}

double VTMarkdownEditorTextView::leftInset() const {
    return document()->rootFrame()->frameFormat().leftMargin();
}

void VTMarkdownEditorTextView::setLeftInset(double inset) {
    // The whole format is read, changed and written back, so the other margins and properties of
    // the root frame survive.
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    format.setLeftMargin(inset);
    document()->rootFrame()->setFrameFormat(format);
}

void VTMarkdownEditorTextView::setShowsLineNumbers(bool shows) {
    // A repeated call leaves the margin alone and causes no repaint.
    if (shows == m_showsLineNumbers) return;
    m_showsLineNumbers = shows;
    if (shows) {
        if (m_originalLeftInset == 0) m_originalLeftInset = leftInset();
        setLeftInset(kGutterInset);
    } else {
        setLeftInset(m_originalLeftInset);
    }
    viewport()->update();
}

// ---------------------------------------------------------------- text and edits

QString VTMarkdownEditorTextView::text() const {
    // The raw text keeps no-break spaces, which toPlainText would turn into ordinary ones. The
    // replacement is one unit for one, so offsets stay equal to document positions.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

Range VTMarkdownEditorTextView::selection() const {
    // Start and length carry no direction: a selection made backwards looks the same as one made
    // forwards, and after setSelection the caret is at its end.
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void VTMarkdownEditorTextView::setSelection(Range range) {
    // characterCount includes the paragraph separator that ends every document, so the last valid
    // cursor position is one less. An empty document gives 0.
    const int length = document()->characterCount() - 1;
    QTextCursor c(document());
    // QTextCursor ignores a position outside the document, which would leave the cursor where it
    // was; clamping moves it to the nearest end instead.
    c.setPosition(int(std::clamp<qsizetype>(range.location, 0, length)));
    c.setPosition(int(std::clamp<qsizetype>(range.end(), 0, length)), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

bool VTMarkdownEditorTextView::shouldChangeText(Range range, const QString& replacement) {
    (void)range, (void)replacement;
    return !isReadOnly();
}

bool VTMarkdownEditorTextView::applyEdit(const Edit& edit) {
    // Comes before the read-only check, so that moves of the selection still work in a read-only
    // editor.
    if (edit.movesOnly()) {
        setSelection(edit.selection);
        ensureCursorVisible();
        return true;
    }
    const int length = document()->characterCount() - 1;
    // An edit worked out from older text may no longer fit; it is refused whole, before anything
    // changes, and not cut to size.
    if (edit.range.location < 0 || edit.range.end() > length) return false;
    if (!shouldChangeText(edit.range, edit.replacement)) return false;
    // Undo brings back where the writer was: the start of the selection, not the start of the
    // text nor the end of what the Undo restores.
    MarkdownEditing::QTextEditAdapter::replaceAsOneStep(
        *document(), MarkdownEditing::TextRange(edit.range.location, edit.range.length), edit.replacement,
        textCursor().selectionStart());
    // These two numbers identify the edit just made. renumberNumberedLists compares them with the
    // document's to learn whether anything has happened since.
    m_lastEditRevision = document()->revision();
    m_lastEditSteps = document()->availableUndoSteps();
    setSelection(edit.selection);
    ensureCursorVisible();
    return true;
}

void VTMarkdownEditorTextView::applyOptional(const std::optional<Edit>& edit) {
    if (edit) applyEdit(*edit);
}

bool VTMarkdownEditorTextView::applyKeyAnswer(const KeyAnswer& answer) {
    const bool applied = answer.edit && applyEdit(*answer.edit);
    // Two kinds of answer: with takenOnlyWithEdit the key counts as used if the edit really went
    // in, so a refused edit passes it on; otherwise `consumed` decides, even when there was no
    // edit.
    return answer.takenOnlyWithEdit ? applied : answer.consumed;
}

// ---------------------------------------------------------------- operations

void VTMarkdownEditorTextView::toggleEmphasis(bool bold) { applyOptional(VTClassicEditing::toggleEmphasis(text(), selection(), bold)); }

void VTMarkdownEditorTextView::expandSelectionStack() {
    // m_ladder is the state that expanding, shrinking and the scope keys have in common; an empty
    // result leaves the selection as it is.
    if (const auto r = expandSelection(text(), selection(), m_ladder)) setSelection(*r);
}

void VTMarkdownEditorTextView::shrinkSelectionStack() {
    if (const auto r = shrinkSelection(text(), selection(), m_ladder)) setSelection(*r);
}

void VTMarkdownEditorTextView::expandSelectionInScope(bool right, int level) {
    if (const auto r = extendSelectionInScope(text(), selection(), level, m_ladder.baseLocation, right))
        setSelection(*r);
}

bool VTMarkdownEditorTextView::handleMagicReferenceLinkKey() { return applyKeyAnswer(referenceLinkKey(text(), selection())); }

bool VTMarkdownEditorTextView::handleMagicFootnoteKey() { return applyKeyAnswer(footnoteKey(text(), selection())); }

void VTMarkdownEditorTextView::handleTabIndent(bool outdent) { applyOptional(tabIndent(text(), selection(), outdent)); }

void VTMarkdownEditorTextView::cycleListMarker() { applyOptional(VTClassicEditing::cycleListMarker(text(), selection())); }

void VTMarkdownEditorTextView::moveParagraphUp() { applyOptional(moveLineUp(text(), selection())); }

void VTMarkdownEditorTextView::moveParagraphDown() { applyOptional(moveLineDown(text(), selection())); }

void VTMarkdownEditorTextView::handleReturnKey() {
    // An answer here means that the line calls for more than a plain break. It is applied and the
    // method ends, as going on would add a second line break.
    if (const auto edit = returnKey(text(), selection())) {
        applyEdit(*edit);
        return;
    }
    // applyEdit checks for read-only itself, but inserting through a cursor does not, so this path
    // needs its own test.
    if (isReadOnly()) return;
    textCursor().insertText(QStringLiteral("\n"));
    ensureCursorVisible();
}

void VTMarkdownEditorTextView::insertInlineLink() { applyEdit(inlineLink(text(), selection())); }

void VTMarkdownEditorTextView::paragraphMove(ParagraphMove move) {
    setSelection(VTClassicEditing::paragraphMove(text(), selection(), move));
}

void VTMarkdownEditorTextView::scheduleListRenumbering() { m_renumberTimer.start(); }

void VTMarkdownEditorTextView::renumberNumberedLists() {
    // A direct call also cancels a pending timer, so the same work is not done twice.
    m_renumberTimer.stop();
    if (m_isRenumbering) return;
    const auto edit = VTClassicEditing::renumberNumberedLists(text(), selection());
    if (!edit) return;
    m_isRenumbering = true;
    // One Undo takes back an edit and the numbers it called for (it took back the numbers alone).
    QTextDocument* doc = document();
    // Joining is right only while the last undo step is still the one applyEdit made. Plain typing
    // handled by the base class changes the revision, and an Undo leaves a redo step; in both
    // cases the numbers become a step of their own.
    const bool join = doc->revision() == m_lastEditRevision && doc->availableUndoSteps() == m_lastEditSteps &&
                      doc->availableRedoSteps() == 0 && m_lastEditSteps > 0;
    QTextCursor step(doc);
    if (join) step.joinPreviousEditBlock();
    // This edit changes characters as well and so starts the timer again; the round ends when a
    // later pass finds nothing to renumber.
    applyEdit(*edit);
    if (join) step.endEditBlock();
    m_isRenumbering = false;
}

// ---------------------------------------------------------------- keys and commands

VTMarkdownEditorTextView::Row VTMarkdownEditorTextView::shortcutRow(const QKeyEvent& event) const {
    // The single table for both the claim in event() and the action in keyPressEvent, so the two
    // agree on which keys are shortcuts. It changes nothing, and the first matching row wins.
    const MarkdownKeyEvent key = MarkdownKeyEvent::fromQKeyEvent(event);
    const quint32 flags = key.modifierFlags;
    const bool command = flags & ModifierFlag::Command;
    const bool shift = flags & ModifierFlag::Shift;
    const bool option = flags & ModifierFlag::Option;
    const bool control = flags & ModifierFlag::Control;
    // Shift may deliver the letter as a capital, so letters are compared in lower case and Shift
    // is tested apart.
    const QString chars = key.charactersIgnoringModifiers.toLower();
    const int code = key.keyCode;
    // The bench is found through the window the view sits in at this moment. In another window its
    // rows do not match, and keys such as the one for saving stay free for others.
    const bool bench = dynamic_cast<VTDingusBenchActions*>(window()) != nullptr;
    const bool delegate = m_findDelegate != nullptr;
    auto is = [&](const char* letter) { return chars == QLatin1String(letter); };
    if (command) {
        if (is("b")) return Row::bold;
        if (is("i")) return Row::italic;
        if (is("k") && !shift && !option) return Row::link;
        if (is("v") && !shift) return Row::paste;
        if (shift && is("l")) return Row::cycleMarker;
        if (is("s") && bench) return Row::save;
        if (option && is("o") && bench) return Row::load;
        if (is("f") && delegate) return Row::showFind;
        if (is("g") && !shift && delegate) return Row::findNext;
        if (is("g") && shift && delegate) return Row::findPrevious;
        if (is("p") && !shift && !option && bench) return Row::openInVantry;
        if (is("u") && !shift && !option && bench) return Row::toggleOutput;
        if (control) {
            // Arrows are told apart by key code, as they have no letter. This block precedes the
            // one for Option, so with both modifiers held Control decides.
            switch (code) {
            case MarkdownKeyEvent::LeftArrowKeyCode: return Row::outdent;
            case MarkdownKeyEvent::RightArrowKeyCode: return Row::indent;
            case MarkdownKeyEvent::DownArrowKeyCode: return Row::lineDown;
            case MarkdownKeyEvent::UpArrowKeyCode: return Row::lineUp;
            default: break;
            }
        }
        if (option) {
            switch (code) {
            case MarkdownKeyEvent::DownArrowKeyCode: return Row::shrink;
            case MarkdownKeyEvent::UpArrowKeyCode: return Row::expand;
            case MarkdownKeyEvent::LeftArrowKeyCode:
            case MarkdownKeyEvent::RightArrowKeyCode: return Row::scope;
            default: break;
            }
        }
        // Ends the Command combinations here: Command with F6 or F7 never reaches the footnote and
        // reference rows below.
        return Row::none;
    }
    if (!control && !option) {
        if (code == MarkdownKeyEvent::F7KeyCode) return Row::footnote;
        if (code == MarkdownKeyEvent::F6KeyCode) return Row::reference;
    }
    return Row::none;
}

bool VTMarkdownEditorTextView::runRow(Row row, const QKeyEvent& event) {
    auto* bench = dynamic_cast<VTDingusBenchActions*>(window());
    switch (row) {
    case Row::none: return false;
    case Row::bold: toggleEmphasis(true); return true;
    case Row::italic: toggleEmphasis(false); return true;
    case Row::link: insertInlineLink(); return true;
    case Row::paste: paste(); return true;
    case Row::cycleMarker: cycleListMarker(); return true;
    // The pointers are tested again because a row is just a value and proves nothing about the
    // window or the delegate.
    case Row::save: if (bench) bench->dingusSave(this); return true;
    case Row::load: if (bench) bench->dingusLoad(this); return true;
    case Row::showFind: if (m_findDelegate) m_findDelegate->editorTextViewShowFindBar(this); return true;
    case Row::findNext: if (m_findDelegate) m_findDelegate->editorTextViewFindNext(this); return true;
    case Row::findPrevious: if (m_findDelegate) m_findDelegate->editorTextViewFindPrevious(this); return true;
    case Row::openInVantry: if (bench) bench->dingusOpenInVantry(this); return true;
    case Row::toggleOutput: if (bench) bench->toggleOutputPane(); return true;
    case Row::outdent: handleTabIndent(true); return true;
    case Row::indent: handleTabIndent(false); return true;
    case Row::lineDown: moveParagraphDown(); return true;
    case Row::lineUp: moveParagraphUp(); return true;
    case Row::shrink: shrinkSelectionStack(); return true;
    case Row::expand: expandSelectionStack(); return true;
    case Row::scope: {
        // One row serves both arrows, so direction and Shift are read from the event here. The
        // order of the tests matters: a selection on the ladder is extended first, then one of
        // whole lines, and what is left becomes a paragraph move.
        const bool right = event.key() == Qt::Key_Right;
        const bool shift = event.modifiers() & Qt::ShiftModifier;
        const QString t = text();
        const Range s = selection();
        if (s.length > 0 && !shift) {
            if (m_ladder.index > 0) {
                expandSelectionInScope(right, m_ladder.index);
                return true;
            }
            // The end is looked up at s.end() - 1, the last selected character. For a selection of
            // 0 to 3 whose character 2 is a line feed, asking at 3 would name the following line
            // and the comparison would fail.
            if (!t.isEmpty() && s.location < t.size() && s.location == lineRange(t, s.location).location &&
                s.end() == lineRange(t, s.end() - 1).end()) {
                m_ladder.baseLocation = s.location;
                expandSelectionInScope(right, 5);
                return true;
            }
        }
        // False hands the key back to the ordinary handling; event() leaves the key unclaimed
        // under the same condition.
        if (t.isEmpty()) return false;
        paragraphMove(right ? (shift ? ParagraphMove::toEndExtending : ParagraphMove::toEnd)
                            : (shift ? ParagraphMove::toBeginningExtending : ParagraphMove::toBeginning));
        return true;
    }
    case Row::footnote: return handleMagicFootnoteKey();
    case Row::reference: return handleMagicReferenceLinkKey();
    }
    return false;
}

bool VTMarkdownEditorTextView::vt_handleEditorShortcut(const QKeyEvent& event) {
    return runRow(shortcutRow(event), event);
}

bool VTMarkdownEditorTextView::doCommandBySelector(const QString& selector) {
    if (selector == u"insertTab:") return handleTabIndent(false), true;
    if (selector == u"insertBacktab:") return handleTabIndent(true), true;
    if (selector == u"toggleBoldface:") return toggleEmphasis(true), true;
    if (selector == u"toggleItalics:") return toggleEmphasis(false), true;
    // The commands above can act on an empty text; the paragraph moves below have nothing to move
    // over and are reported as not handled.
    if (text().isEmpty()) return false;
    if (selector == u"moveToBeginningOfParagraph:") return paragraphMove(ParagraphMove::toBeginning), true;
    if (selector == u"moveToEndOfParagraph:") return paragraphMove(ParagraphMove::toEnd), true;
    if (selector == u"moveToBeginningOfParagraphAndModifySelection:")
        return paragraphMove(ParagraphMove::toBeginningExtending), true;
    if (selector == u"moveToEndOfParagraphAndModifySelection:")
        return paragraphMove(ParagraphMove::toEndExtending), true;
    return false;
}

bool VTMarkdownEditorTextView::performFindPanelAction(QAction* sender) {
    if (!m_findDelegate || !sender) return false;
    switch (sender->data().toInt()) {
    case kShowFindBarTag: return m_findDelegate->editorTextViewShowFindBar(this);
    case kFindNextTag: return m_findDelegate->editorTextViewFindNext(this);
    case kFindPreviousTag: return m_findDelegate->editorTextViewFindPrevious(this);
    default: return false;
    }
}

bool VTMarkdownEditorTextView::validateFindPanelAction(QAction* item) const {
    if (!item) return false;
    const int tag = item->data().toInt();
    if (tag == kShowFindBarTag) return true;
    // The delegate's calls take a non-const editor, though a query about availability is not meant
    // to change the view.
    auto* self = const_cast<VTMarkdownEditorTextView*>(this);
    if (tag == kFindNextTag && m_findDelegate) return m_findDelegate->editorTextViewCanPerformFindNext(self);
    if (tag == kFindPreviousTag && m_findDelegate) return m_findDelegate->editorTextViewCanPerformFindPrevious(self);
    // Reached for other tags, and for the two searches when there is no delegate: the item keeps
    // the state it already has.
    return item->isEnabled();
}

bool VTMarkdownEditorTextView::event(QEvent* event) {
    // Qt sends this before it looks for a matching shortcut in menus and actions. Accepting it
    // makes the key arrive as an ordinary key press, where keyPressEvent runs the row; without the
    // claim a window shortcut on the same keys would win.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Row row = shortcutRow(*key);
        bool claim = row != Row::none;
        // Rows whose answer depends on the text are claimed only when they would take the key.
        if (row == Row::scope) claim = !text().isEmpty();
        // The answer is worked out and thrown away here, without applying its edit; the key press
        // asks again and applies it.
        if (row == Row::footnote) claim = footnoteKey(text(), selection()).consumed;
        if (row == Row::reference) claim = referenceLinkKey(text(), selection()).consumed;
        if (claim) {
            key->accept();
            return true;
        }
    }
    return RKSyntaxView::event(event);
}

void VTMarkdownEditorTextView::keyPressEvent(QKeyEvent* event) {
    // Shortcuts go first, even in a read-only editor, since several of them merely move the
    // selection or call the window. Edits among them are stopped in applyEdit.
    if (vt_handleEditorShortcut(*event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && !isReadOnly()) {
        // Qt usually reports Shift+Tab as a key of its own, Key_Backtab, but Tab with the Shift
        // modifier can arrive too. Both outdent, and both must be caught before the plain Tab
        // below.
        if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && (mods & Qt::ShiftModifier))) {
            handleTabIndent(true);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Tab) {
            handleTabIndent(false);
            event->accept();
            return;
        }
        // With Shift held, Return goes on to the base class and skips the list handling.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(mods & Qt::ShiftModifier)) {
            handleReturnKey();
            event->accept();
            return;
        }
        const QString typed = event->text();
        // One printable unit is what typedCharacter can take. Control characters, and characters
        // outside the basic plane, which come as two units, go to the base class.
        if (typed.size() == 1 && typed[0].isPrint()) {
            if (const auto edit = typedCharacter(text(), selection(), typed[0])) {
                applyEdit(*edit);
                event->accept();
                return;
            }
        }
    }
    RKSyntaxView::keyPressEvent(event);
}

QMimeData* VTMarkdownEditorTextView::createMimeDataFromSelection() const {
    if (m_textGuard)
        if (QMimeData* data = m_textGuard->mimeDataForSelection(textCursor())) return data;
    return RKSyntaxView::createMimeDataFromSelection();
}

void VTMarkdownEditorTextView::insertFromMimeData(const QMimeData* source) {
    // Owns the mapped copy until the method returns, because `source` points into it from here on,
    // including in the call to the base class at the end.
    std::unique_ptr<QMimeData> guarded;
    if (m_textGuard && source) guarded.reset(m_textGuard->mimeDataForPaste(*source, *document()));
    if (guarded) source = guarded.get();
    if (source && source->hasText() && !source->text().isEmpty() && !isReadOnly()) {
        QString url;
        // When several URLs come along, the first is the one offered to pasteEdit; without any it
        // gets an empty string.
        if (source->hasUrls() && !source->urls().isEmpty()) url = source->urls().first().toString(QUrl::FullyEncoded);
        if (const auto edit = pasteEdit(text(), selection(), source->text(), url)) {
            applyEdit(*edit);
            highlight();
            return;
        }
    }
    RKSyntaxView::insertFromMimeData(source);
}

// ---------------------------------------------------------------- passes

void VTMarkdownEditorTextView::willHighlightText() {
    const QString t = text();
    m_lastLength = t.size();
    const Range all{0, t.size()};
    // A full pass replaces the lists outright, so nothing left over from an earlier text has to be
    // moved.
    m_codeLines = indentedCodeLines(t);
    m_quotes = quotedStrings(t, all);
    m_brackets = singleCharacters(matchedBracketPositions(t, all));
    if (m_highlightsGremlins) m_gremlins = singleCharacters(gremlinPositions(t, all));
}

std::pair<qsizetype, qsizetype> VTMarkdownEditorTextView::willHighlightChange(qsizetype position, qsizetype added,
                                                                             qsizetype delta) {
    const QString t = text();
    // The length of the old text that went: 3 characters added with a delta of 1 means that 2 were
    // removed.
    const qsizetype removed = std::max<qsizetype>(0, added - delta);
    // Must come first: it brings the old marks into the positions of the new text, and the
    // comparisons and window replacements below depend on that.
    for (auto* marks : {&m_codeLines, &m_quotes, &m_brackets, &m_gremlins}) shiftRanges(*marks, position, removed, delta);
    m_lastLength = t.size();
    // Code blocks may change anywhere below an edit: restyle where the lines differ.
    std::vector<Range> code = indentedCodeLines(t);
    // Starts as the edited stretch itself and is widened to every code line that appeared or went
    // away.
    qsizetype from = position, to = position + added;
    std::size_t head = 0;
    while (head < code.size() && head < m_codeLines.size() && code[head] == m_codeLines[head]) ++head;
    // Skips the equal entries at the end, without going back past `head`. With old lines at 20 and
    // 40 and new ones at 20, 30 and 40, head is 1, tailNew 2 and tailOld 1, so only the line at 30
    // widens the range.
    std::size_t tailNew = code.size(), tailOld = m_codeLines.size();
    while (tailNew > head && tailOld > head && code[tailNew - 1] == m_codeLines[tailOld - 1]) --tailNew, --tailOld;
    if (head < tailNew) from = std::min(from, code[head].location), to = std::max(to, code[tailNew - 1].end());
    // Lines that are no longer code count as well, or they would keep their code colours.
    if (head < tailOld)
        from = std::min(from, m_codeLines[head].location), to = std::max(to, m_codeLines[tailOld - 1].end());
    m_codeLines = std::move(code);
    // Quotes, brackets and gremlins are searched again in this window alone; marks outside it keep
    // their shifted positions.
    const Range window = editWindow(t, {position, added});
    replaceInWindow(m_quotes, window, quotedStrings(t, window));
    replaceInWindow(m_brackets, window, singleCharacters(matchedBracketPositions(t, window)));
    if (m_highlightsGremlins) replaceInWindow(m_gremlins, window, singleCharacters(gremlinPositions(t, window)));
    // The stretch to restyle takes in both the code changes and the window, so no list is updated
    // without its text being restyled.
    return {std::min(from, window.location), std::max(to, window.end())};
}

void VTMarkdownEditorTextView::overlaysForBlock(qsizetype from, qsizetype to, std::vector<Overlay>& out) const {
    QTextCharFormat code;
    code.setForeground(schemeColor(QStringLiteral("code"), palette().color(QPalette::Text)));
    // Fallback for a scheme without a code background: the editor's own base colour, made mostly
    // transparent.
    QColor codeBackground = palette().color(QPalette::Base);
    codeBackground.setAlphaF(0.15f);
    code.setBackground(schemeColor(QStringLiteral("codeBackground"), codeBackground));
    QTextCharFormat quote;
    quote.setForeground(schemeColor(QStringLiteral("quotedString"), QColor::fromRgbF(0.467f, 0.8f, 0.467f)));
    QTextCharFormat bracket;
    bracket.setForeground(schemeColor(QStringLiteral("linkBracket"), QColor::fromRgbF(0.184f, 0.482f, 0.741f)));
    QTextCharFormat gremlin;
    // Sets a background alone, so the format itself leaves the colour of the character untouched.
    gremlin.setBackground(QColor::fromRgbF(0.9f, 0.4f, 0.4f));
    // A block's range includes its line break.
    ++to;
    // forRangesIn picks by overlap, so a range that reaches beyond the block is handed over whole,
    // with positions in the document and not in the block.
    forRangesIn(m_codeLines, from, to, [&](Range r) { out.push_back({r.location, r.length, code}); });
    forRangesIn(m_quotes, from, to, [&](Range r) { out.push_back({r.location, r.length, quote}); });
    forRangesIn(m_brackets, from, to, [&](Range r) { out.push_back({r.location, r.length, bracket}); });
    forRangesIn(m_gremlins, from, to, [&](Range r) { out.push_back({r.location, r.length, gremlin}); });
}

// ---------------------------------------------------------------- gutter

void VTMarkdownEditorTextView::paintEvent(QPaintEvent* event) {
    RKSyntaxView::paintEvent(event);
    // Emptied before the early return, so that no labels of an earlier paint remain once the
    // numbers are switched off.
    m_lastGutterLabels.clear();
    if (!m_showsLineNumbers || document()->isEmpty()) return;
    // Opened after the base class has painted, so the numbers go on top of its output.
    QPainter painter(viewport());
    drawLineNumbers(painter);
}

void VTMarkdownEditorTextView::drawLineNumbers(QPainter& painter) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.55f, 0.55f, 0.55f));
    const QFontMetricsF metrics(font);
    const qreal labelHeight = metrics.height();
    const qreal scrollX = horizontalScrollBar()->value();
    const qreal scrollY = verticalScrollBar()->value();
    const qreal visibleBottom = scrollY + viewport()->height();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    int number = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Counted before any of the skips below: blocks scrolled out of sight and empty lines
        // still take a number. The walk therefore has to begin at the first block.
        ++number;
        const QRectF box = layout->blockBoundingRect(block);
        if (box.bottom() < scrollY) continue;
        if (box.top() > visibleBottom) break;
        // An empty line shows no number; the count still goes on.
        if (block.length() <= 1 || !block.layout() || block.layout()->lineCount() == 0) continue;
        // The label belongs to the first visual line, so a wrapped paragraph shows one number, at
        // its top.
        const QTextLine first = block.layout()->lineAt(0);
        // Centres the label on that line. With the box at 100, the line at 0 within it, scrollY
        // 40, a line height of 20 and a label height of 12, y is 100 - 40 + 4 = 64.
        const qreal y = box.top() + first.y() - scrollY + (first.height() - labelHeight) * 0.5;
        // The numbers sit in the left margin, so they move sideways with the text. Unscrolled, the
        // label spans 5 to 35 and its digits line up on the right.
        const QRectF rect(5 - scrollX, y, 30, labelHeight);
        painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
        m_lastGutterLabels.push_back({number, rect});
    }
}
