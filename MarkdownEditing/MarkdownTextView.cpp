/*
 * Turns a QTextEdit into a Markdown editing view. Typed keys, clicks, composed text, pasted data
 * and drops are as a rule offered to the MarkdownEditingController first, and what it declines
 * goes on to QTextEdit. Cursor signals tell the controller of selection changes, held back during
 * an ordinary mouse selection until the button is released. The view also paints carets, spelling
 * marks and invisible markers itself. Timers with no delay put completion, spell checking and
 * caret repaints off until the current edit is done, and the destructor detaches the controller
 * before it lets go of it.
 */
#include "MarkdownEditing/MarkdownTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include "MarkdownEditing/MarkdownPresentationLayer.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "MarkdownEditing/CaretPainter.h"
#include "MarkdownEditing/CharacterPairing.h"
#include "MarkdownEditing/CodeSpelling.h"
#include "MarkdownEditing/ImageDrop.h"
#include "MarkdownEditing/MarkdownKeyEvent.h"
#include "MarkdownEditing/MultiCursorGeometry.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "MarkdownEditing/ReferenceLinkCompletion.h"
#include "MarkdownEditing/TableEditing.h"
#include "MarkdownEditing/TableEditingOperations.h"
#include "platform/core/TextBreaks.h"
#include "platform/ui/MotionPreference.h"

namespace MarkdownEditing {

using F = MarkdownEditingFeature;

namespace {

// Modifiers without the keypad flag, which arrows and Enter carry on some keyboards.
Qt::KeyboardModifiers plainModifiers(const QKeyEvent& event) {
    return event.modifiers() & ~Qt::KeypadModifier;
}

// Qt can report Shift-Tab as Key_Backtab, so both codes count as Tab.
bool isTab(const QKeyEvent& event) {
    return event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab;
}

// Tab or Shift-Tab with no other modifier.
bool isPlainTab(const QKeyEvent& event) {
    // Shift is masked out and other modifiers are not: Ctrl-Tab gives false and stays free for
    // window shortcuts.
    return isTab(event) && (plainModifiers(event) & ~Qt::ShiftModifier) == Qt::NoModifier;
}

// keyPressEvent() asks this before it gives up the extra cursors, as a modifier pressed on its own
// comes as a key event too.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt:
    case Qt::Key_AltGr: case Qt::Key_Super_L: case Qt::Key_Super_R: case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// event() and keyPressEvent() share this list, so while the popup is open a chord on one of these
// keys is neither claimed nor run.
bool isCompleterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
           key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

}  // namespace

MarkdownTextView::MarkdownTextView(QWidget* parent) : QTextEdit(parent) {
    // Every view starts from the default style and the standard user defaults.
    m_controller = std::make_shared<MarkdownEditingController>(
        std::make_shared<MarkdownEditingConfiguration>(MarkdownEditingStyle::defaultStyle()));

    // The document is Markdown source, so formatted content must not come in with its formats.
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setReadOnly(false);
    // Tab is a character or an editing command here, not a way to the next widget.
    setTabChangesFocus(false);
    setAcceptDrops(true);

    m_adapter = textEditAdapter(this);
    setMarkdownEditingController(this, m_controller);  // attaches

    // Fires on the next turn of the event loop. A start while it is pending restarts it, so
    // several keys handled in one turn lead to one lookup.
    m_completionTimer.setSingleShot(true);
    m_completionTimer.setInterval(0);
    connect(&m_completionTimer, &QTimer::timeout, this, [this] { runScheduledLinkCompletion(); });

    m_completionModel = new QStringListModel(this);
    m_completer = new QCompleter(m_completionModel, this);
    m_completer->setWidget(this);
    // The candidates are already chosen when they reach the model, and complete() sets an empty
    // prefix; the completer must show the list as it stands.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Qt offers no insertion of the highlighted candidate: only the final choice inserts.
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& candidate) {
                insertCompletion(candidate, m_completionRange, CompletionMovement::other, true);
            });

    // Both signals are needed: selectionChanged stays silent when a bare caret moves. A change may
    // raise both, and caretMoved() merges the repaints that follow. The handlers use the
    // controller, so they are connected after it exists.
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        notifySelectionChange();
        caretMoved();
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        notifySelectionChange();
        caretMoved();
    });

    // Half a second shown and half a second hidden; the handler flips the phase and repaints just
    // the caret cells.
    m_caretBlinkTimer.setInterval(500);
    connect(&m_caretBlinkTimer, &QTimer::timeout, this, [this] {
        m_caretBlinkOn = !m_caretBlinkOn;
        invalidateCarets();
    });
    // 1000 / 30 is 33 in whole numbers, so about 30 frames a second. A coarse timer may drift by
    // some percent, which would show in a smooth pulse.
    m_caretPulseTimer.setTimerType(Qt::PreciseTimer);
    m_caretPulseTimer.setInterval(1000 / 30);
    connect(&m_caretPulseTimer, &QTimer::timeout, this, [this] { invalidateCarets(); });
    connect(&platform::MotionPreference::shared(), &platform::MotionPreference::reduceMotionChanged,
            this, [this] { refreshCaretPresentation(); });
    // Not inside the change itself: the marks' cursors must not be set while the document is
    // still finishing its edit (which Qt does not survive), and typing a word checks it once.
    m_spellingTimer.setSingleShot(true);
    m_spellingTimer.setInterval(0);
    connect(&m_spellingTimer, &QTimer::timeout, this, [this] { recheckSpelling(); });
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (m_spellChecking && m_spellingProvider) m_spellingTimer.start();
    });

    // Filters the events of the whole application, which lets eventFilter() see keys that go to a
    // child widget with the focus. The destructor has to take it off again.
    qApp->installEventFilter(this);
}

MarkdownTextView::~MarkdownTextView() {
    // Taken off first, so no event reaches the filter while the members it uses are being
    // released.
    qApp->removeEventFilter(this);
    // A completion that is still pending would ask the controller that is about to go.
    m_completionTimer.stop();
    setMarkdownEditingController(this, nullptr);
    // A document that dies with the view is emptied first, unheard (the caret it moves must
    // not reach the controller going away): the presentation layer leaving it would otherwise
    // clear every block's formats and lay out all of a large document again (minutes for tens
    // of megabytes) only to throw the layout away.
    bool ownDocument = false;
    // A document can be set from outside and shared with other views. Only one that has this view
    // among its parents dies with it, and only such a document may be emptied.
    for (QObject* owner = document()->parent(); owner; owner = owner->parent())
        if (owner == this) ownDocument = true;
    // A null pointer makes the blocker do nothing. It is declared outside the branch so that it
    // lasts to the end of the body, past the release of the controller and the adapter.
    const QSignalBlocker viewBlocker(ownDocument ? this : nullptr);
    if (ownDocument) {
        const QSignalBlocker blocker(document());
        document()->clear();
    }
    m_controller.reset();
    m_adapter.reset();
}

void MarkdownTextView::setConfiguration(std::shared_ptr<MarkdownEditingConfiguration> configuration) {
    m_controller->setConfiguration(std::move(configuration));
}

void MarkdownTextView::setDelegate(const std::shared_ptr<MarkdownEditingDelegate>& delegate) {
    m_controller->setDelegate(delegate);
}

bool MarkdownTextView::shouldChangeText(const TextRange& range, const QString& replacement) const {
    // A read-only view refuses before the veto function is asked, and without such a function
    // every change is allowed. Code that edits through a QTextCursor must ask here first, since a
    // cursor does not know of either rule.
    if (isReadOnly()) return false;
    return !m_veto || m_veto(range, replacement);
}

// ---- Scrolling and caret ----

bool MarkdownTextView::isRangeAlreadyVisible(const TextRange& range) const {
    const QRect visible = viewport()->rect();
    // A viewport of a pixel or less has no useful geometry yet, so nothing counts as visible.
    if (visible.height() <= 1 || visible.width() <= 1) return false;
    // characterCount() includes the final paragraph separator: "abc" has 4, and its last caret
    // position is 3.
    const int last = std::max(0, document()->characterCount() - 1);
    QTextCursor cursor(document());
    // Clamped, since the range may come from a text that was longer than the document is now.
    cursor.setPosition(int(std::clamp<qsizetype>(range.location, 0, last)));
    QRect rect = cursorRect(cursor);
    if (range.length > 0) {
        cursor.setPosition(int(std::clamp<qsizetype>(range.end(), 0, last)));
        // Joins the caret cells at both ends. For a range over several lines that is the box
        // between the two ends, not the full width of the lines in the middle.
        rect = rect.united(cursorRect(cursor));
    }
    if (rect.height() <= 0) return false;
    // One pixel of tolerance on each side keeps a rounded edge from causing a scroll.
    return rect.top() >= visible.top() - 1 && rect.bottom() <= visible.bottom() + 1 &&
           rect.left() >= visible.left() - 1 && rect.right() <= visible.right() + 1;
}

void MarkdownTextView::scrollRangeToVisible(const TextRange& range) {
    // Leaves the scroll position alone when the range is in view, so the text does not jump.
    if (isRangeAlreadyVisible(range)) return;
    ensureCursorVisible();
}

void MarkdownTextView::refreshCaretPresentation() {
    updateCaretTimers();
    viewport()->update();
}

void MarkdownTextView::refreshExtraCaretBlinking() {
    showSpellingMarks();  // the extra cursors' selections are extra selections too
    refreshCaretPresentation();
}

// ---- Carets ----

bool MarkdownTextView::drawsOwnCarets() const {
    // QTextEdit can paint one caret, in its own style. With another style or with two cursors or
    // more, the view paints all the carets, the primary one included, and updateCaretTimers()
    // hides Qt's.
    return !caretStyle().isSystemDefault() || m_controller->cursorCount() >= 2;
}

QList<TextRange> MarkdownTextView::extraCursorRanges() const {
    QList<TextRange> ranges;
    const QList<MultiCursor>& cursors = m_controller->multiCursors();
    // Nothing is extra with fewer than two cursors, and a list that is still there while the
    // feature is off is not shown.
    if (cursors.size() < 2 || !m_controller->isEnabled(F::multipleCursors)) return ranges;
    for (qsizetype i = 0; i < cursors.size(); ++i)
        if (i != m_controller->multiCursorPrimary()) ranges.append(cursors.at(i).range);
    return ranges;
}

QList<qsizetype> MarkdownTextView::caretLocations() const {
    QList<qsizetype> locations;
    const TextRange primary = m_adapter->selectedRange();
    // A cursor with a selection shows no caret, so just the empty ranges count, for the primary
    // here and for the extra ones below.
    if (primary.length == 0) locations.append(primary.location);
    for (const TextRange& range : extraCursorRanges())
        if (range.length == 0) locations.append(range.location);
    return locations;
}

QList<qsizetype> MarkdownTextView::visibleCaretLocations() const {
    const QList<qsizetype> all = caretLocations();
    // Few carets are returned as they are. From 64 on, the two hit tests are worth their cost,
    // since each caret that is left out saves a layout.
    if (all.size() < 64) return all;
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // The layout works in document coordinates, where the scroll values are the viewport's top
    // left corner.
    const int first = layout->hitTest(offset, Qt::FuzzyHit);
    const int last = layout->hitTest(offset + QPointF(viewport()->width(), viewport()->height()),
                                     Qt::FuzzyHit);
    // Whole blocks around the visible part, so a caret at a wrapped line's edge is kept.
    const qsizetype from = document()->findBlock(std::max(first, 0)).previous().isValid()
                               ? document()->findBlock(std::max(first, 0)).previous().position()
                               : 0;
    // Without a hit, or without a block at the hit, the limit is the end of the document, so a
    // caret is rather kept than lost.
    const QTextBlock lastBlock = document()->findBlock(last < 0 ? document()->characterCount() : last);
    const qsizetype to = lastBlock.isValid() ? lastBlock.position() + lastBlock.length()
                                             : document()->characterCount();
    QList<qsizetype> visible;
    for (const qsizetype location : all)
        if (location >= from && location <= to) visible.append(location);
    return visible;
}

std::optional<CaretLayout> MarkdownTextView::caretLayout(qsizetype index) const {
    // Reads the text for this one caret. Loops over many carets read it once and call the other
    // overload.
    return caretLayout(index, m_adapter->text());
}

std::optional<CaretLayout> MarkdownTextView::caretLayout(qsizetype index, const QString& text) const {
    const QTextDocument& doc = *document();
    const std::optional<MultiCursorGeometry::LineFragment> fragment =
        MultiCursorGeometry::fragmentAt(index, doc);
    // A position without a laid out line has no caret to show; callers skip it.
    if (!fragment || fragment->rect.height() <= 0) return std::nullopt;
    const double x = MultiCursorGeometry::insertionPointX(index, doc);
    std::optional<double> next;
    // The next insertion point gives the width of the character at the caret. Before a line break
    // or at the end of the text there is none, and next stays empty.
    if (index >= 0 && index < text.size() && text.at(index) != u'\n' && text.at(index) != u'\r') {
        // Steps over a whole user-perceived character, so the cell of a letter with a combining
        // accent is as wide as both together.
        qsizetype n = platform::TextBreaks::following(text, index, platform::TextBreaks::Unit::Character);
        if (n < 0) n = text.size();
        const auto nextFragment = MultiCursorGeometry::fragmentAt(n, doc);
        // At the end of a wrapped line the next position lies on the following one, and its x says
        // nothing about this cell. Half a pixel allows for rounding.
        if (nextFragment && std::abs(nextFragment->rect.top() - fragment->rect.top()) <= 0.5)
            next = MultiCursorGeometry::insertionPointX(n, doc);
    }
    const QFontMetricsF metrics(currentCharFormat().font());
    return CaretLayout(x, fragment->rect, fragment->baseline, next, metrics.horizontalAdvance(u' '));
}

QRectF MarkdownTextView::caretDirtyRect(const CaretLayout& layout) const {
    // Without a next position the cell is one space wide: x 100 and a space of 5 give a cell from
    // 100 to 105.
    const double x2 = layout.nextInsertionX.value_or(layout.insertionX + std::max(1.0, layout.spaceWidth));
    // The next insertion point lies to the left in right-to-left text, hence the minimum and the
    // absolute difference.
    const QRectF cell(std::min(x2, layout.insertionX), layout.fragment.top(),
                      std::max(1.0, std::abs(x2 - layout.insertionX)), layout.fragment.height());
    const QRectF body = CaretPainter::rect(caretStyle().shape, layout);
    // Joined with the shape's own rectangle, which may reach beyond the cell; the margin of two
    // pixels takes in edges that fall between pixels.
    return cell.united(body).adjusted(-2, -2, 2, 2);
}

bool MarkdownTextView::isCaretActive() const {
    return hasFocus() && window() && window()->isActiveWindow();
}

void MarkdownTextView::setReduceMotionQuery(std::function<bool()> query) {
    m_reduceMotionQuery = std::move(query);
    // The pulse timer depends on the answer, so a new query takes effect at once.
    refreshCaretPresentation();
}

bool MarkdownTextView::reduceMotion() const {
    // A query that has been set replaces the platform's setting; without one the shared
    // MotionPreference answers.
    return m_reduceMotionQuery ? m_reduceMotionQuery()
                               : platform::MotionPreference::shared().reduceMotion();
}

void MarkdownTextView::updateCaretTimers() {
    const CaretStyle style = caretStyle();
    const bool own = drawsOwnCarets();
    // Qt's caret is hidden while the view paints the carets itself.
    const int width = own ? 0 : 1;
    // Compared first, so a refresh that changes nothing does not touch the widget.
    if (cursorWidth() != width) setCursorWidth(width);
    // The system style is painted as a blinking bar at several cursors, so it counts as blinking
    // here too.
    const CaretStyle::Motion motion = style.isSystemDefault() ? CaretStyle::Motion::blink : style.motion;
    if (own && motion == CaretStyle::Motion::blink) {
        // A timer that already runs is left alone: a restart on each refresh would hold up the
        // rhythm.
        if (!m_caretBlinkTimer.isActive()) {
            m_caretBlinkOn = true;
            m_caretBlinkTimer.start();
        }
    } else {
        m_caretBlinkTimer.stop();
        // Back to the shown phase, or a caret stopped in its hidden half would stay invisible.
        m_caretBlinkOn = true;
    }
    // With reduced motion the pulse does not run at all, which also spares the repaints.
    if (own && motion == CaretStyle::Motion::pulse && !reduceMotion()) {
        if (!m_caretPulseTimer.isActive()) {
            // The pulse takes its phase from this clock, so it begins at 0 each time it is
            // switched on.
            m_caretPulseClock.start();
            m_caretPulseTimer.start();
        }
    } else {
        m_caretPulseTimer.stop();
        // paintEvent() uses phase 0 while the clock is not valid.
        m_caretPulseClock.invalidate();
    }
}

void MarkdownTextView::invalidateCarets() {
    // The cells painted last and the cells of the carets now: no remnants where a caret was.
    for (const QRect& rect : std::as_const(m_caretDirtyRects)) viewport()->update(rect);
    // Comes after the first loop on purpose: when the view has just stopped painting carets, the
    // cells painted last still have to be wiped.
    if (!drawsOwnCarets()) return;
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Read once for all the carets instead of once for each.
    const QString text = m_adapter->text();
    for (const qsizetype location : visibleCaretLocations())
        if (const auto layout = caretLayout(location, text))
            viewport()->update(caretDirtyRect(*layout).translated(-offset).toAlignedRect());
}

void MarkdownTextView::caretMoved() {
    if (!drawsOwnCarets()) return;
    // A moved caret shows at once and blinks from there.
    if (m_caretBlinkTimer.isActive()) {
        m_caretBlinkOn = true;
        // Restarting the running timer gives the moved caret a full interval in the shown phase.
        m_caretBlinkTimer.start();
    }
    // One repaint of the cells per turn, however many changes an edit at many cursors makes.
    if (m_caretInvalidationPending) return;
    // Set before the timer is armed and cleared when it fires, so further moves in the same turn
    // add no second repaint.
    m_caretInvalidationPending = true;
    // With this as its context object the call is dropped if the view is gone by then.
    QTimer::singleShot(0, this, [this] {
        m_caretInvalidationPending = false;
        invalidateCarets();
    });
}

void MarkdownTextView::paintEvent(QPaintEvent* event) {
    // The text goes first; the markers and carets are painted over it.
    QTextEdit::paintEvent(event);
    {
        // The inner scope ends this painter before the next one opens, because a widget can have
        // one active painter at a time.
        QPainter markers(viewport());
        paintInvisibleMarkers(markers, event->rect());
    }
    const CaretStyle style = caretStyle();
    if (!drawsOwnCarets()) {
        // With Qt's caret in use there are no cells of the view's own left to wipe.
        m_caretDirtyRects.clear();
        return;
    }
    // The system style at several cursors: thin bars in the text colour, blinking.
    const CaretColor fallback = CaretColor::fromQColor(palette().color(QPalette::Text));
    const CaretStyle painted =
        style.isSystemDefault() ? CaretStyle(CaretStyle::Shape::bar, fallback, CaretStyle::Motion::blink)
                                : style;
    const bool active = isCaretActive();
    const bool reduce = reduceMotion();
    // Seconds since the pulse began.
    const double phase = m_caretPulseClock.isValid() ? m_caretPulseClock.elapsed() / 1000.0 : 0.0;
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QPainter painter(viewport());
    QList<QRect> dirty;
    const QString text = m_adapter->text();
    for (const qsizetype location : visibleCaretLocations()) {
        const std::optional<CaretLayout> layout = caretLayout(location, text);
        if (!layout) continue;
        // Noted before it is known whether the caret is filled: a caret in its hidden phase needs
        // the cell repainted on the next blink as well.
        dirty.append(caretDirtyRect(*layout).translated(-offset).toAlignedRect());
        const CaretPaint paint =
            CaretPainter::paint(painted, *layout, active, m_caretBlinkOn, reduce, fallback, phase);
        // The painter may decide that nothing is drawn, as in the hidden half of a blink.
        if (paint.kind != CaretPaint::Kind::fill) continue;
        QColor color = paint.color.toQColor();
        color.setAlphaF(float(paint.effectiveAlpha()));
        painter.fillRect(paint.rect.translated(-offset), color);
    }
    // Replaces the list as a whole. invalidateCarets() repaints these cells first, which removes a
    // caret from where it was.
    m_caretDirtyRects = dirty;
}

void MarkdownTextView::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    refreshCaretPresentation();
}

void MarkdownTextView::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    refreshCaretPresentation();
}

void MarkdownTextView::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    // The window's activation is part of isCaretActive(), so the carets may look different from
    // now on.
    if (event->type() == QEvent::ActivationChange) refreshCaretPresentation();
}

// ---- Keys ----

bool MarkdownTextView::runChordTable(const QKeyEvent& event) {
    return m_controller->handleKeyEvent(MarkdownKeyEvent::fromQKeyEvent(event));
}

bool MarkdownTextView::isFunctionKeyEvent(const QKeyEvent& event) {
    // Qt's key or the key code in the converted event will do; either one names F6 or F7.
    if (event.key() == Qt::Key_F6 || event.key() == Qt::Key_F7) return true;
    const MarkdownKeyEvent key = MarkdownKeyEvent::fromQKeyEvent(event);
    return key.keyCode == MarkdownKeyEvent::F6KeyCode || key.keyCode == MarkdownKeyEvent::F7KeyCode;
}

bool MarkdownTextView::isEditingFocus() const {
    const QWidget* top = window();
    if (!top || !top->isActiveWindow()) return false;
    const QWidget* focus = QApplication::focusWidget();
    // A child widget with the focus counts too, which is the case eventFilter() is there for.
    return focus && (focus == this || isAncestorOf(focus));
}

bool MarkdownTextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // An open popup keeps its keys: claiming them for a chord here would take them from the
        // completer.
        if (m_completer->popup()->isVisible() && isCompleterKey(key->key()))
            return QTextEdit::event(event);
        // Claim the chords before window and menu shortcuts can take them.
        if (m_controller->hasChord(MarkdownKeyEvent::fromQKeyEvent(*key))) {
            // Qt sends ShortcutOverride before it looks for shortcuts. Accepting it makes the key
            // come back as an ordinary KeyPress, where runChordTable() runs the chord.
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget would move the focus on Tab of a read-only view; Tab is always ours.
        if (isPlainTab(*key)) {
            // Called directly, so Tab skips the focus handling in QWidget::event().
            keyPressEvent(key);
            return true;
        }
    }
    return QTextEdit::event(event);
}

bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Looks at keys on their way to a focused widget other than this one. The view's own keys pass
    // through event() and keyPressEvent(), and handling them here too would run a chord twice.
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched != this &&
        watched == QApplication::focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Just the F6 and F7 chords are taken from a child widget; it keeps all its other keys.
        if (isFunctionKeyEvent(*key) && isEditingFocus()) {
            // The override claims the chord and the KeyPress that follows runs it, the same two
            // steps as for the view's own keys.
            if (type == QEvent::ShortcutOverride) {
                if (m_controller->hasChord(MarkdownKeyEvent::fromQKeyEvent(*key))) {
                    key->accept();
                    return true;
                }
            } else if (runChordTable(*key)) {
                return true;
            }
        }
    }
    return QTextEdit::eventFilter(watched, event);
}

void MarkdownTextView::keyPressEvent(QKeyEvent* event) {
    // While the completion list is open, these keys are the completer's.
    if (m_completer->popup()->isVisible() && isCompleterKey(event->key())) {
        // QCompleter passes keys from its popup to the widget first and acts on those that come
        // back ignored.
        event->ignore();
        return;
    }
    // Chords go before the fixed keys below, so a chord bound to Tab or Return wins over the usual
    // behaviour.
    if (runChordTable(*event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = plainModifiers(*event);
    if (isPlainTab(*event)) {
        // Shift-Tab may come as Backtab or as Tab with Shift held; both mean outdent.
        if (event->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier))
            insertBacktab(event);
        else
            insertTab(event);
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        insertNewline(event);
        return;
    }
    // Shift is often still held from a capital just typed: Shift+Backspace is Backspace.
    if (event->key() == Qt::Key_Backspace && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        deleteBackward(event);
        return;
    }
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        // Extra cursors left over from a time when the feature was on go first, so the test below
        // sees the true state.
        m_controller->dropCursorsIfDisabled();
        if (isEnabledMultiCursor()) {
            m_controller->clearExtraCursors();
            return;
        }
    }
    // Comes after Tab, Return and Backspace, whose own methods deal with several cursors, and
    // before the typing test.
    if (isEnabledMultiCursor() && runMultiCursorKey(*event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    // Control characters are not typing. The surrogate test is needed because a character outside
    // the basic plane comes as two units, neither of which is printable by itself. Alt is not
    // ruled out, as some keyboard layouts use it to reach characters.
    const bool typed = !text.isEmpty() &&
                       !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
                       (text.at(0).isPrint() || text.at(0).isSurrogate());
    if (typed) {
        insertTypedText(text, event);
        return;
    }
    // QTextEdit would undo on its own and pass by runUndoOrRedo(), which handles the extra cursors
    // around the step.
    if (!isReadOnly() && (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))) {
        runUndoOrRedo(event->matches(QKeySequence::Undo));
        event->accept();
        return;
    }
    // The paste key pastes at every cursor, as the paste action does: collapsing first would
    // put the clipboard at the primary alone and drop the other carets.
    if (event->matches(QKeySequence::Paste)) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Any other key command works on the primary selection alone; a modifier pressed on its
    // own (the Shift of Shift-Right) is no command.
    if (!isModifierKey(event->key())) m_controller->collapseCursors();
    QTextEdit::keyPressEvent(event);
}

bool MarkdownTextView::runMultiCursorKey(const QKeyEvent& event) {
    using M = MultiCursorMove;
    using K = QKeySequence;
    // Standard keys instead of fixed ones, so each platform's own bindings apply. The line and
    // block variants lead to the same move because platforms bind Home and End to different ones.
    static const std::pair<K::StandardKey, M> moves[] = {
        {K::MoveToPreviousChar, M::left},
        {K::MoveToNextChar, M::right},
        {K::MoveToPreviousWord, M::wordLeft},
        {K::MoveToNextWord, M::wordRight},
        {K::MoveToStartOfLine, M::lineStart},
        {K::MoveToStartOfBlock, M::lineStart},
        {K::MoveToEndOfLine, M::lineEnd},
        {K::MoveToEndOfBlock, M::lineEnd},
        {K::MoveToStartOfDocument, M::documentStart},
        {K::MoveToEndOfDocument, M::documentEnd},
        {K::MoveToPreviousLine, M::up},
        {K::MoveToNextLine, M::down},
        {K::SelectPreviousChar, M::extendLeft},
        {K::SelectNextChar, M::extendRight},
        {K::SelectPreviousWord, M::extendWordLeft},
        {K::SelectNextWord, M::extendWordRight},
        {K::SelectStartOfLine, M::extendToLineStart},
        {K::SelectStartOfBlock, M::extendToLineStart},
        {K::SelectEndOfLine, M::extendToLineEnd},
        {K::SelectEndOfBlock, M::extendToLineEnd},
    };
    // The first match decides, and its result is returned: false lets keyPressEvent() go on with
    // the key.
    for (const auto& [key, move] : moves)
        if (event.matches(key)) return m_controller->multiCursorMove(move);
    // Cut and copy count as handled even with nothing selected; otherwise keyPressEvent() would go
    // on and collapse the cursors.
    if (event.matches(K::Cut)) {
        cut();
        return true;
    }
    if (event.matches(K::Copy)) {
        copy();
        return true;
    }
    if (event.matches(K::Delete)) return m_controller->multiCursorDeleteForward();
    if (event.matches(K::DeleteStartOfWord)) return m_controller->multiCursorDeleteWord(false);
    if (event.matches(K::DeleteEndOfWord)) return m_controller->multiCursorDeleteWord(true);
    // Not a key for several cursors: typing, undo, paste and the collapse in keyPressEvent() come
    // next.
    return false;
}

bool MarkdownTextView::isEnabledMultiCursor() const {
    return m_controller->isEnabled(F::multipleCursors) && m_controller->cursorCount() >= 2;
}

void MarkdownTextView::insertTypedText(const QString& text, QKeyEvent* event) {
    if (m_controller->multiCursorInsert(text)) return;  // no completion at several cursors
    // When the controller declines, QTextEdit inserts from the event. Without an event the text is
    // put in through the cursor, and then the veto has to be asked here.
    if (!m_controller->handleTyping(text)) {
        if (event)
            QTextEdit::keyPressEvent(event);
        else if (shouldChangeText(m_adapter->selectedRange(), text))
            textCursor().insertText(text);
    }
    // Runs whether the controller or QTextEdit took the text, since either may have opened or left
    // a link label.
    scheduleLinkCompletion();
}

void MarkdownTextView::insertNewline(QKeyEvent* event) {
    // Several cursors get their line breaks from the controller in one go, and the steps below are
    // for a single cursor.
    if (m_controller->multiCursorNewline()) return;
    if (const std::optional<EditingContext> context = m_controller->editingContext()) {
        const auto block = m_controller->isEnabled(F::tableEditing)
                               ? TableEditing::findBlock(*context)
                               : std::nullopt;
        // Inside a table only the table's Return applies, else a plain line break.
        const bool applied =
            block ? m_controller->apply(TableEditing::newlineEdit(*context, *block))
                  : m_controller->apply(NewlineBehavior::edit(*context, m_controller->newlineOptions()));
        // No rule applied, or the change was refused: the plain break below follows.
        if (applied) return;
    }
    // Qt's own break on an empty line is two undo steps (the break, then its formats), so the
    // first Undo after it seemed to do nothing: the break is inserted here as one step.
    if (isReadOnly() || !shouldChangeText(m_adapter->selectedRange(), QStringLiteral("\n"))) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    // A line feed given to insertText() starts a new block and replaces the selection, if there is
    // one.
    cursor.insertText(QStringLiteral("\n"));
    // textCursor() returns a copy, so the moved cursor has to be put back into the view.
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MarkdownTextView::deleteBackward(QKeyEvent* event) {
    // A lookup that has not run yet is withdrawn, so no list pops up over a deletion.
    cancelPendingLinkCompletion();
    if (m_controller->multiCursorDeleteBackward()) return;
    // Only an empty pair around the caret is deleted whole: its neighbours tell.
    const auto near = m_controller->caretNeighbourhood();
    const bool braces = m_controller->isEnabled(F::bracePairing);
    if (m_controller->isEnabled(F::characterPairing) &&
        (!near || CharacterPairing::deletePairEdit(*near, true, braces))) {
        if (const auto context = m_controller->editingContext()) {
            // Worked out again from the full context, whose edit is the one that gets applied.
            const auto edit = CharacterPairing::deletePairEdit(
                *context, true, m_controller->isEnabled(F::bracePairing));
            if (edit && m_controller->apply(edit)) return;
        }
    }
    // The order is an empty pair, then one whole character; what is left, such as a selection or
    // the start of a line, is for QTextEdit.
    if (deleteCharacterBackward()) return;
    QTextEdit::keyPressEvent(event);
}

// Qt's Backspace takes one code point and would leave the rest of a character behind: the
// base of an accent, half a flag, a family short of its last member. The whole user-perceived
// character goes, as at several cursors. Qt's own one-point deletions do the work, so a run of
// Backspaces stays one undo step as before.
bool MarkdownTextView::deleteCharacterBackward() {
    const QTextCursor caret = textCursor();
    // With false the caller turns to QTextEdit, which knows how to delete a selection and how to
    // treat a read-only view.
    if (isReadOnly() || caret.hasSelection()) return false;
    const QTextBlock block = caret.block();
    const int inBlock = caret.positionInBlock();
    if (inBlock == 0) return false;  // the line break before: Qt's
    // No character runs over a line break, so the line alone is enough.
    const MultiCursorChange change =
        MultiCursorEngine::deleteBackward({MultiCursor::caret(inBlock)}, 0, block.text());
    // Anything but a single replacement is not a plain character deletion, so it is left to Qt.
    if (change.replacements.size() != 1) return false;
    const TextRange range = change.replacements.first().range;
    // The range counts from the start of the block: in a block at 10, [1, 3) becomes 11 to 13.
    const int start = block.position() + int(range.location);
    const int end = start + int(range.length);
    // True although nothing was deleted: false would send the key on to QTextEdit, which would
    // delete without regard to the veto.
    if (!shouldChangeText(TextRange(start, range.length), QString())) return true;
    QTextCursor remover(document());
    remover.setPosition(end);
    while (remover.position() > start) {
        // Each call may take just one code point, so the loop goes on until the start of the
        // character is reached; the comparison below ends it if the position stops moving.
        const int before = remover.position();
        remover.deletePreviousChar();
        if (remover.position() >= before) break;  // Qt refused: nothing more to take
    }
    ensureCursorVisible();
    return true;
}

void MarkdownTextView::insertTab(QKeyEvent* event) {
    // Evaluated from left to right: several cursors first, then the controller's single-cursor
    // Tab, such as in a list or table, and Qt's own Tab if both decline.
    if (m_controller->multiCursorTab() || m_controller->handleTab(false)) return;
    QTextEdit::keyPressEvent(event);
    event->accept();  // a declined Tab must not travel up and move the focus
}

void MarkdownTextView::insertBacktab(QKeyEvent* event) {
    m_controller->collapseCursors();  // Shift-Tab never acts at several cursors
    if (m_controller->handleTab(true)) return;
    // Nothing to outdent: Qt may use the key, and accepting it afterwards keeps the focus here, as
    // in insertTab().
    QTextEdit::keyPressEvent(event);
    event->accept();
}

void MarkdownTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->preeditString().isEmpty()) {
        // Text in composition is shown at the one QTextEdit cursor, so the extra cursors are given
        // up when it begins.
        m_controller->clearExtraCursors();
    } else if (!event->commitString().isEmpty() && event->replacementLength() == 0) {
        // A committed composition is typed text like any other.
        const QString text = event->commitString();
        // Handled without QTextEdit, so the event must be accepted here.
        if (m_controller->multiCursorInsert(text)) {
            event->accept();
            return;
        }
        if (m_controller->handleTyping(text)) {
            event->accept();
            scheduleLinkCompletion();
            return;
        }
        QTextEdit::inputMethodEvent(event);
        // Committed text may complete a label as a typed key does.
        scheduleLinkCompletion();
        return;
    }
    // Compositions still under way, commits that replace existing text and empty events go to
    // QTextEdit as they are.
    QTextEdit::inputMethodEvent(event);
}

// ---- Mouse and selection ----

QPointF MarkdownTextView::documentPoint(const QPointF& viewportPoint) const {
    // Mouse positions count from the viewport's corner and the layout's from the document's:
    // scrolled down by 200, a click at y 30 is at y 230.
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

qsizetype MarkdownTextView::insertionIndex(const QPointF& point) const {
    return MultiCursorGeometry::insertionIndex(point, *document(), m_adapter->text());
}

std::optional<qsizetype> MarkdownTextView::characterIndex(const QPointF& point) const {
    return MultiCursorGeometry::characterIndex(point, *document(), m_adapter->text());
}

void MarkdownTextView::updateRectangularSelection(const QPointF& viewportPoint) {
    const QPointF c = documentPoint(viewportPoint);
    const QPointF a = m_rectangularAnchor;
    // Put in order so that a drag in any direction gives a positive size: anchor (100, 50) and
    // pointer (40, 90) make a rectangle at (40, 50), 60 wide and 40 high. Both points are in
    // document coordinates, so the anchor stays on its text while the view scrolls.
    const QRectF rect(QPointF(std::min(c.x(), a.x()), std::min(c.y(), a.y())),
                      QSizeF(std::abs(c.x() - a.x()), std::abs(c.y() - a.y())));
    const QString text = m_adapter->text();
    const QList<MultiCursorFragment> fragments =
        MultiCursorGeometry::lineFragments(rect, *document(), text);
    // The callback turns an edge of the rectangle into a text position on each line, measured at
    // the line's middle height so that it cannot slip to a neighbouring line.
    const QList<TextRange> ranges = MultiCursorEngine::rectangularCursors(
        fragments, rect, [&](const MultiCursorFragment& fragment, double x) {
            return MultiCursorGeometry::insertionIndex(QPointF(x, fragment.usedRect.center().y()),
                                                       *document(), text);
        });
    // The line under the pointer holds the primary cursor.
    m_controller->setRectangularCursors(ranges, MultiCursorGeometry::fragmentIndex(c.y(), fragments),
                                        m_trackingRectangle);
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent* event) {
    m_controller->dropCursorsIfDisabled();
    if (!isEnabledMultiCursor()) return QTextEdit::contextMenuEvent(event);
    // Qt's menu edits the primary selection alone; at several cursors its entries act at
    // every cursor, as the keys do.
    QMenu* menu = createStandardContextMenu(event->pos());
    if (!menu) return;
    const bool selected = hasSelectedText();
    const bool writable = !isReadOnly();
    const auto retarget = [&](const char* name, bool enabled, auto slot) {
        // Qt gives its standard actions these object names. An action that is not in the menu is
        // passed over.
        QAction* action = menu->findChild<QAction*>(QLatin1String(name));
        if (!action) return;
        // Qt's own slot must go, or the entry would act on the primary selection as well as at all
        // the cursors.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, slot);
        // Set again, because Qt judged by the primary selection alone and that may be a bare
        // caret.
        action->setEnabled(enabled);
    };
    retarget("edit-undo", writable && document()->isUndoAvailable(), [this] { undo(); });
    retarget("edit-redo", writable && document()->isRedoAvailable(), [this] { redo(); });
    retarget("edit-cut", writable && selected, [this] { cut(); });
    retarget("edit-copy", selected, [this] { copy(); });
    retarget("edit-delete", writable && selected,
             [this] { m_controller->multiCursorDeleteSelections(); });
    // popup() returns at once, so the menu has to outlive this call and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MarkdownTextView::mousePressEvent(QMouseEvent* event) {
    // Other buttons keep Qt's behaviour and leave the extra cursors alone, so a context menu can
    // still act on them.
    if (event->button() != Qt::LeftButton) {
        QTextEdit::mousePressEvent(event);
        return;
    }
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool multiple = m_controller->isEnabled(F::multipleCursors);
    const QPointF point = documentPoint(event->position());
    // Ctrl stands for Command, Alt for Option; Ctrl wins when both are held.
    if ((modifiers & Qt::ControlModifier) && multiple) {
        m_trackingRectangle = false;
        // Until the release, moves are swallowed, so a small slip of the hand does not turn the
        // click into a drag selection.
        m_trackingCommandClick = true;
        m_rectangularDragMoved = false;
        m_controller->toggleCursor(insertionIndex(point));
        event->accept();
        return;
    }
    if ((modifiers & Qt::AltModifier) && multiple) {
        m_trackingCommandClick = false;
        // The anchor is kept in document coordinates, to stay on its text, and the press point in
        // viewport coordinates, to be compared with the release. The selection is left as it is
        // until the pointer moves or the button goes up.
        m_rectangularAnchor = point;
        m_rectangularDownPoint = event->position();
        m_rectangularDragMoved = false;
        m_trackingRectangle = true;
        event->accept();
        return;
    }
    // Clears what a gesture may have left behind if its release did not arrive here.
    m_trackingRectangle = m_trackingCommandClick = m_rectangularDragMoved = false;
    m_controller->clearExtraCursors();
    if (const std::optional<qsizetype> index = characterIndex(point)) {
        // Asked before QTextEdit sees the press, which would move the caret.
        if (m_controller->handleCheckboxClick(*index)) {  // toggled: the caret stays
            event->accept();
            return;
        }
    }
    // From here to the release notifySelectionChange() is silent. It has to be set before the call
    // below, which already changes the selection.
    m_mouseSelecting = true;
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent* event) {
    if (m_trackingRectangle) {
        m_rectangularDragMoved = true;
        // Past the viewport's edge the text scrolls along, as in an ordinary drag.
        const QPointF at = event->position();
        // Scrolls by as much as the pointer is outside: 15 pixels above the edge moves the view up
        // by 15 on each event.
        if (at.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(at.y()));
        else if (at.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                          int(at.y() - viewport()->height()));
        // After the scrolling, so that the pointer is converted with the new scroll values.
        updateRectangularSelection(at);
        event->accept();
        return;
    }
    if (m_trackingCommandClick) {
        event->accept();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_trackingRectangle) {
        const QPointF at = event->position();
        // Copied before the flags are cleared. They must be cleared before the final set, which
        // reports whether the drag still goes on.
        const bool moved = m_rectangularDragMoved;
        m_trackingRectangle = false;
        m_rectangularDragMoved = false;
        if (moved && at != m_rectangularDownPoint) {
            updateRectangularSelection(at);  // the final set
        } else {
            // An Option-click, or a drag back to the exact press point: a caret there.
            m_controller->clearExtraCursors();
            // An empty range is a single caret at the point of release.
            m_controller->selectSingleRange(TextRange(insertionIndex(documentPoint(at)), 0));
        }
        event->accept();
        return;
    }
    if (m_trackingCommandClick) {
        m_trackingCommandClick = false;
        event->accept();
        return;
    }
    // QTextEdit finishes the selection first, so the report below sees its final state.
    QTextEdit::mouseReleaseEvent(event);
    if (m_mouseSelecting) {
        m_mouseSelecting = false;
        m_controller->selectionDidChange();  // the controller hears the final selection only
    }
}

void MarkdownTextView::paintInvisibleMarkers(QPainter& painter, const QRect& area) {
    const MarkdownPresentationLayer* layer = m_controller->presentationLayer();
    // Without a presentation layer there are no settings or markers to read, so nothing is
    // painted.
    if (!layer || !layer->settings().showInvisibles) return;
    QTextDocument* doc = document();
    QAbstractTextDocumentLayout* documentLayout = doc->documentLayout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.setPen(layer->settings().invisibleColor);
    painter.setFont(font());
    // The lower edge of the painted area in document coordinates, to compare with the block
    // rectangles.
    const double bottom = offset.y() + area.bottom();
    // Starts at the block at the top of the area, so the cost follows what is painted and not the
    // length of the document.
    for (QTextBlock block = cursorForPosition(area.topLeft()).block(); block.isValid();
         block = block.next()) {
        const QRectF blockRect = documentLayout->blockBoundingRect(block);
        // Blocks come from top to bottom, so the first one below the area ends the walk.
        if (blockRect.top() > bottom) break;
        const QTextLayout* layout = block.layout();
        // A block that is hidden or not laid out has no lines to place a glyph on.
        if (!layout || layout->lineCount() == 0) continue;
        for (const MarkdownPresentationLayer::Marker& m : layer->markers(block)) {
            if (m.kind != MarkdownPresentationLayer::MarkerKind::invisible) continue;
            const int at = int(m.range.location - block.position());
            // Layout positions count from the start of the block; the clamp keeps a marker at its
            // very end on the last line.
            const QTextLine line = layout->lineForTextPosition(std::min(at, block.length() - 1));
            if (!line.isValid()) continue;
            // drawText() takes a point on the baseline, hence the line's ascent on top of its y.
            const QPointF origin(blockRect.left() + line.cursorToX(at),
                                 blockRect.top() + line.y() + line.ascent());
            painter.drawText(origin - offset, m.glyph);
        }
    }
}

void MarkdownTextView::notifySelectionChange() {
    // A drag would report each step; mouseReleaseEvent() reports once instead.
    if (m_mouseSelecting) return;
    m_controller->selectionDidChange();
}

// ---- Spelling ----

void MarkdownTextView::setSpellingProvider(std::shared_ptr<SpellingProvider> provider) {
    m_spellingProvider = std::move(provider);
    // Also called when checking is off or the provider is null; it then clears the marks that are
    // shown.
    recheckSpelling();
}

void MarkdownTextView::setContinuousSpellCheckingEnabled(bool enabled) {
    m_spellChecking = enabled;
    recheckSpelling();
}

void MarkdownTextView::setGrammarCheckingEnabled(bool enabled) {
    m_grammarChecking = enabled;
    recheckSpelling();
}

void MarkdownTextView::setSpellingState(int state, const TextRange& range) {
    if (state != SpellingMark::clear) {
        // A mark that meets code is refused, the same rule that recheckSpelling() uses for the
        // provider's marks.
        if (m_controller->isEnabled(F::codeSpellingExclusion) &&
            CodeSpelling::rangeIntersectsCode(range, m_adapter->text()))
            return;
        m_spellingMarks.append({range, state});
    } else {
        // With an empty range, the marks that start exactly there go. With a longer one, the marks
        // that overlap it go, and also empty marks inside it, which have no length to overlap
        // with.
        m_spellingMarks.removeIf([&](const SpellingMark& mark) {
            return range.length == 0 ? mark.range.location == range.location
                                     : mark.range.intersects(range) ||
                                           (mark.range.length == 0 && range.contains(mark.range.location));
        });
    }
    showSpellingMarks();
}

void MarkdownTextView::recheckSpelling() {
    // Remembered before the list is cleared: old marks must be wiped from view even if the new
    // check finds none.
    const bool hadMarks = !m_spellingMarks.isEmpty();
    m_spellingMarks.clear();
    if (m_spellChecking && m_spellingProvider) {
        // One read of the text and its code spans, and one showing, for all the marks: per mark
        // each would cost the whole text again.
        const QString text = m_adapter->text();
        // Unset means that code is checked like any other text.
        std::optional<QList<TextRange>> code;
        if (m_controller->isEnabled(F::codeSpellingExclusion)) code = CodeSpelling::codeRanges(text);
        for (const SpellingMark& mark : m_spellingProvider->check(text, m_grammarChecking)) {
            // A range outside the text is dropped here, since showSpellingMarks() puts cursors at
            // its ends without a check.
            if (mark.state == SpellingMark::clear || !mark.range.fitsIn(text.size())) continue;
            // An empty mark is tested by its position, as it cannot overlap a span.
            if (code && std::any_of(code->begin(), code->end(), [&](const TextRange& span) {
                    return mark.range.length == 0 ? span.contains(mark.range.location)
                                                  : span.intersects(mark.range);
                }))
                continue;
            m_spellingMarks.append(mark);
        }
    }
    // With no marks before and none now, the selections on screen are already right.
    if (hadMarks || !m_spellingMarks.isEmpty()) showSpellingMarks();
}

void MarkdownTextView::showSpellingMarks() {
    // Extra selections draw over the text without touching the document's formats.
    QList<QTextEdit::ExtraSelection> selections;
    for (const SpellingMark& mark : m_spellingMarks) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(int(mark.range.location));
        // Moving with KeepAnchor selects from the position set just before up to the end of the
        // mark.
        selection.cursor.setPosition(int(mark.range.end()), QTextCursor::KeepAnchor);
        selection.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        selection.format.setUnderlineColor(mark.state == SpellingMark::grammar ? Qt::darkGreen
                                                                               : Qt::red);
        selections.append(selection);
    }
    // The extra cursors' selections, painted like the primary one.
    const int last = std::max(0, document()->characterCount() - 1);
    for (const TextRange& range : extraCursorRanges()) {
        if (range.length == 0) continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(int(std::clamp<qsizetype>(range.location, 0, last)));
        selection.cursor.setPosition(int(std::clamp<qsizetype>(range.end(), 0, last)),
                                     QTextCursor::KeepAnchor);
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(selection);
    }
    // This replaces the whole list, so spelling marks and the extra cursors' selections have to be
    // set together; setting one alone would remove the other.
    setExtraSelections(selections);
}

// ---- Completion ----

TextRange MarkdownTextView::rangeForUserCompletion() const {
    return m_controller->completionRange();  // no word completion outside link labels
}

std::optional<QStringList> MarkdownTextView::completionsForPartialWordRange(
    const TextRange& range, int& selectedIndex) const {
    std::optional<QStringList> list = m_controller->completions(range);
    // The first candidate is chosen in advance; -1 stands for no choice.
    selectedIndex = list && !list->isEmpty() ? 0 : -1;
    return list;
}

void MarkdownTextView::complete() {
    // Completion works at one cursor alone.
    m_controller->clearExtraCursors();
    QAbstractItemView* popup = m_completer->popup();
    const TextRange range = rangeForUserCompletion();
    int index = -1;
    // NotFound as location means that the caret is in no label that can be completed.
    const std::optional<QStringList> list = range.location == TextRange::NotFound
                                                ? std::nullopt
                                                : completionsForPartialWordRange(range, index);
    if (!list || list->isEmpty()) {
        popup->hide();
        return;
    }
    // Kept for later: the candidate is chosen in another event, and insertCompletion() then
    // replaces this range.
    m_completionRange = range;
    m_completionModel->setStringList(*list);
    m_completer->setCompletionPrefix(QString());
    QRect rect = cursorRect();
    // The popup takes its width from this rectangle, so it has to hold the widest row and the
    // scroll bar.
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
    // The row is picked after the list is shown, through the completer's own model and not the
    // string list, because the popup shows the former.
    popup->setCurrentIndex(m_completer->completionModel()->index(index, 0));
}

void MarkdownTextView::insertCompletion(const QString& candidate, const TextRange& partialRange,
                                        CompletionMovement movement, bool isFinal) {
    // The controller may turn the candidate into other text for this place; without an answer it
    // goes in as it is.
    const QString text =
        m_controller->completionText(candidate, partialRange, movement, isFinal).value_or(candidate);
    // The text may have changed since the list opened, so a range that no longer fits is ignored.
    if (!partialRange.fitsIn(m_adapter->text().size())) return;
    // The caret goes right behind the inserted text: at 10 with 4 units, to 14.
    if (!m_controller->apply(TextEdit(partialRange, text,
                                      TextRange(partialRange.location + text.size(), 0))))
        return;
    if (!isFinal) return;

    // Read again after the edit, since positions in the old text no longer hold.
    const QString after = m_adapter->text();
    const qsizetype caret = m_adapter->selectedRange().location;
    const LinkCompletionKind kind =
        ReferenceLinkCompletion::context(after, std::min(after.size(), caret)).kind;
    if (caret >= 0 && caret < after.size() && !after.at(caret).isSurrogate() &&
        after.at(caret) == u']') {
        // The caret stays before the bracket of a wiki link, which closes with two, and wherever
        // no label is left.
        if (kind == LinkCompletionKind::none || kind == LinkCompletionKind::wiki) return;
        // The bracket is already there, so the caret steps over it and typing goes on behind the
        // label.
        m_adapter->setSelectedRange(TextRange(caret + 1, 0));
    }
    // Comes after the step over the bracket, so the controller hears where the caret ended up.
    if (kind == LinkCompletionKind::footnoteDefinition)
        m_controller->completionAccepted(m_adapter->selectedRange().end());
}

void MarkdownTextView::scheduleLinkCompletion() {
    const auto view = m_controller->textView();
    if (!view) return;
    // Every label being completed opens with a bracket before the caret on its line: without
    // one in the caret's block (a line, or lines Qt keeps in one block) the whole text need not
    // be read.
    const qsizetype location = view->selectedRange().location;
    const QTextBlock block = document()->findBlock(int(location));
    // If the block is not known or does not hold the caret, a bracket is assumed: the full test
    // then decides, at the price of reading the text.
    const bool bracket = !block.isValid() || location < block.position() ||
                         block.text().left(int(location - block.position())).contains(u'[');
    const LinkCompletionKind kind = bracket ? ReferenceLinkCompletion::context(view->text(), location).kind
                                            : LinkCompletionKind::none;
    if (kind == LinkCompletionKind::none || !m_controller->isCompletionKindEnabled(kind)) {
        // Typed out of the label: a list still open for it would take the next Return.
        m_completionTimer.stop();
        m_completer->popup()->hide();
        return;
    }
    m_completionTimer.start();  // the next turn of the event loop; restarts a pending one
}

void MarkdownTextView::cancelPendingLinkCompletion() { m_completionTimer.stop(); }

void MarkdownTextView::runScheduledLinkCompletion() {
    const auto view = m_controller->textView();
    if (!view) return;
    // Looked up again, because the caret or the text may have changed since the timer was started.
    const LinkCompletionKind kind =
        ReferenceLinkCompletion::context(view->text(), view->selectedRange().location).kind;
    if (!m_controller->isCompletionKindEnabled(kind)) {
        m_completer->popup()->hide();
        return;
    }
    // Set just while complete() runs, so a list that opens by itself can be told from one that was
    // asked for.
    m_autocompleting = true;
    complete();
    m_autocompleting = false;
}

// ---- Paste and drop ----

QList<QUrl> MarkdownTextView::fileURLs(const QMimeData* data) const {
    QList<QUrl> files;
    // Missing data or data without URLs gives an empty list. URLs that are not local files are
    // left out below, so a dragged web address is no file drag.
    if (!data || !data->hasUrls()) return files;
    const QList<QUrl> urls = data->urls();
    files.reserve(urls.size());
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.append(url);
    return files;
}

bool MarkdownTextView::acceptsFileDrag(const QMimeData* data) const {
    const QList<QUrl> urls = fileURLs(data);
    if (urls.isEmpty()) return false;
    // A host's handler may take any kind of file, so it is asked at the drop and not here.
    if (m_controller->fileDropMarkdown()) return true;
    if (!m_controller->isEnabled(F::imageDrop)) return false;
    // One image among the files is enough to accept the drag.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return ImageDrop::isImage(url); });
}

bool MarkdownTextView::canInsertFromMimeData(const QMimeData* source) const {
    // QTextEdit may refuse data that holds nothing but files, so the view's own file drags are let
    // in first.
    return acceptsFileDrag(source) || QTextEdit::canInsertFromMimeData(source);
}

void MarkdownTextView::insertFromMimeData(const QMimeData* source) {
    // During a drop that was left to QTextEdit, its dropEvent() comes back here. The data then
    // goes in as it is, without the paste rules below.
    if (m_platformDrop || !source) {
        platformInsertFromMimeData(source);
        return;
    }
    m_controller->dropCursorsIfDisabled();
    if (isEnabledMultiCursor()) {
        // The text may be spread over the cursors. If the controller declines, or there is no
        // text, the paste goes to the primary alone.
        if (source->hasText() && m_controller->multiCursorPaste(source->text())) return;
        m_controller->clearExtraCursors();
        platformInsertFromMimeData(source);
        return;
    }
    // The order is from the richest form to the plainest: HTML, then a URL, then text. The same
    // clipboard often holds several of them, and the first that the controller takes ends the
    // paste.
    if (source->hasHtml() && m_controller->handleHTMLPaste(source->html())) return;
    if (source->hasUrls()) {
        const QList<QUrl> urls = source->urls();
        // Only the first URL is offered; the flag tells the controller that the text is a URL.
        if (!urls.isEmpty() && urls.first().isValid() &&
            m_controller->handlePaste(urls.first().toString(), true))
            return;
    }
    if (source->hasText() && m_controller->handlePaste(source->text(), false)) return;
    // None of the rules applied, so QTextEdit inserts the data in its own way.
    platformInsertFromMimeData(source);
}

QMimeData* MarkdownTextView::createMimeDataFromSelection() const {
    if (isEnabledMultiCursor()) {
        // One text for each selection, joined by line feeds: "a" and "b" become "a" and "b" on two
        // lines. The new object belongs to the caller.
        const QStringList texts = m_controller->multiCursorSelectedTexts();
        if (!texts.isEmpty()) {
            auto* data = new QMimeData;
            data->setText(copiedText(texts.join(u'\n')));
            return data;
        }
    }
    return QTextEdit::createMimeDataFromSelection();
}

bool MarkdownTextView::hasSelectedText() const {
    // The primary selection is the cheap test; the extra ones matter when the primary is a bare
    // caret.
    if (textCursor().hasSelection()) return true;
    return isEnabledMultiCursor() && !m_controller->multiCursorSelectedTexts().isEmpty();
}

void MarkdownTextView::copy() {
    m_controller->dropCursorsIfDisabled();
    if (!isEnabledMultiCursor()) return QTextEdit::copy();
    // QTextEdit would copy nothing when the primary is a bare caret.
    if (m_controller->multiCursorSelectedTexts().isEmpty()) return;
    // The clipboard takes ownership of the data.
    QApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

void MarkdownTextView::undo() { runUndoOrRedo(true); }

void MarkdownTextView::redo() { runUndoOrRedo(false); }

void MarkdownTextView::runUndoOrRedo(bool undo) {
    // A step made at one cursor acts there alone; a step made at several brings them back.
    m_controller->collapseCursors();
    // Forgetting comes before the step and reapplying after it: a set left from an earlier step
    // must not come back with this one.
    m_controller->forgetRestoredCursors();
    if (undo)
        QTextEdit::undo();
    else
        QTextEdit::redo();
    m_controller->reapplyRestoredCursors();
}

void MarkdownTextView::cut() {
    m_controller->dropCursorsIfDisabled();
    if (!isEnabledMultiCursor()) return QTextEdit::cut();
    // Nothing to cut leaves both the text and the clipboard as they are.
    if (isReadOnly() || m_controller->multiCursorSelectedTexts().isEmpty()) return;
    // Taken before the text goes; the clipboard changes only when the text did.
    std::unique_ptr<QMimeData> data(createMimeDataFromSelection());
    // release() hands the data to the clipboard. If the deletion was refused, the unique_ptr frees
    // it and the old clipboard stays.
    if (m_controller->multiCursorDeleteSelections())
        QApplication::clipboard()->setMimeData(data.release());
}

void MarkdownTextView::platformInsertFromMimeData(const QMimeData* source) {
    // QTextEdit reads the data without a check, so null stops here.
    if (source) QTextEdit::insertFromMimeData(source);
}

void MarkdownTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsFileDrag(event->mimeData())) {
        // Copy, not move: the source must not remove its files after the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsFileDrag(event->mimeData())) {
        // The caret follows the pointer.
        setTextCursor(cursorForPosition(event->position().toPoint()));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void MarkdownTextView::dropEvent(QDropEvent* event) {
    // The flag lasts for the one call and makes insertFromMimeData() insert the dropped data
    // without the paste rules.
    const auto platformDrop = [&] {
        m_platformDrop = true;
        QTextEdit::dropEvent(event);
        m_platformDrop = false;
    };
    const QList<QUrl> urls = fileURLs(event->mimeData());
    const FileDrop::Handler& handler = m_controller->fileDropMarkdown();
    const bool imageDrop = m_controller->isEnabled(F::imageDrop);
    // Neither images nor a host's handler are of use here, so the drop is left to QTextEdit.
    if (!imageDrop && !handler) return platformDrop();

    std::optional<QString> text;
    if (handler) {
        // The handler goes before the built-in image links. No value or nothing but white space
        // counts as declined, and the images get their turn.
        if (const std::optional<QString> hosted = handler(urls)) {
            const QString trimmed = hosted->trimmed();
            if (!trimmed.isEmpty()) text = trimmed;
        }
    }
    if (!text && imageDrop) text = ImageDrop::markdown(urls, m_controller->documentURL());
    // Nobody made Markdown of it, such as for dragged text, so QTextEdit handles the drop.
    if (!text) return platformDrop();

    setFocus(Qt::OtherFocusReason);
    const auto view = m_controller->textView();
    if (!view) {
        event->ignore();
        return;
    }
    // Always at the pointer, never over the selection.
    const qsizetype at = std::clamp<qsizetype>(
        cursorForPosition(event->position().toPoint()).position(), 0, view->text().size());
    // Inserts with an empty range and puts the caret behind the text: 12 units dropped at 5 leave
    // it at 17.
    const bool applied =
        m_controller->apply(TextEdit(TextRange(at, 0), *text, TextRange(at + text->size(), 0)));
    if (applied) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // Tells the source of the drag that nothing was taken.
        event->ignore();
    }
}

// ---- Markdown actions ----

bool MarkdownTextView::runMarkdownAction(MarkdownAction action) {
    return m_controller->handleAction(action);
}

// Defines a method with the same name as its MarkdownAction value, so an action added to the list
// needs both the enumerator and a declaration in the class.
#define MARKDOWN_ACTION(name) \
    bool MarkdownTextView::name() { return runMarkdownAction(MarkdownAction::name); }
MARKDOWN_ACTION(markdownToggleBold)
MARKDOWN_ACTION(markdownToggleItalic)
MARKDOWN_ACTION(markdownCycleListMarker)
MARKDOWN_ACTION(markdownInsertLink)
MARKDOWN_ACTION(markdownInsertImage)
MARKDOWN_ACTION(markdownInsertHTMLComment)
MARKDOWN_ACTION(markdownIncreaseHeading)
MARKDOWN_ACTION(markdownDecreaseHeading)
MARKDOWN_ACTION(markdownIncreaseBlockquote)
MARKDOWN_ACTION(markdownDecreaseBlockquote)
MARKDOWN_ACTION(markdownToggleTask)
MARKDOWN_ACTION(markdownMoveBlockUp)
MARKDOWN_ACTION(markdownMoveBlockDown)
MARKDOWN_ACTION(markdownExpandSelection)
MARKDOWN_ACTION(markdownShrinkSelection)
MARKDOWN_ACTION(markdownMagicReference)
MARKDOWN_ACTION(markdownMagicFootnote)
MARKDOWN_ACTION(markdownCriticAddition)
MARKDOWN_ACTION(markdownCriticDeletion)
MARKDOWN_ACTION(markdownCriticHighlight)
MARKDOWN_ACTION(markdownCriticComment)
MARKDOWN_ACTION(markdownCriticSubstitution)
MARKDOWN_ACTION(markdownAcceptCritic)
MARKDOWN_ACTION(markdownRejectCritic)
MARKDOWN_ACTION(markdownAcceptAllCritic)
MARKDOWN_ACTION(markdownRejectAllCritic)
MARKDOWN_ACTION(markdownCleanupLists)
MARKDOWN_ACTION(markdownCleanupParagraphs)
MARKDOWN_ACTION(markdownCleanupTables)
MARKDOWN_ACTION(markdownCleanupSmartTypography)
MARKDOWN_ACTION(markdownCleanupFull)
#undef MARKDOWN_ACTION

bool MarkdownTextView::markdownSplitSelectionIntoLines() {
    // Goes to the controller directly, as it has no MarkdownAction value in the list above.
    return m_controller->splitSelectionIntoLines();
}

bool MarkdownTextView::toggleBoldface() {
    // Another name for markdownToggleBold(): both run the same action and return whether it was
    // handled.
    return runMarkdownAction(MarkdownAction::markdownToggleBold);
}

bool MarkdownTextView::toggleItalics() {
    return runMarkdownAction(MarkdownAction::markdownToggleItalic);
}

}  // namespace MarkdownEditing
