#pragma once
// The editor's text view: a plain-text QTextEdit that owns one MarkdownEditingController and
// offers every key, chord, typed text, paste and drop to it first. Whatever the controller
// declines goes to QTextEdit unchanged. Main thread only.
//
// Chords are claimed at ShortcutOverride, so window and menu shortcuts do not see them first.
// Tab and Shift-Tab always reach the view's own handling, never a focus change. F6 and F7
// chords also work while a child of the view has the focus (an application event filter).
#include <QElapsedTimer>
#include <QList>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "MarkdownEditing/CaretLayout.h"
#include "MarkdownEditing/CaretStyle.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/SpellingProvider.h"

class QCompleter;
class QPainter;
class QStringListModel;

namespace MarkdownEditing {

class QTextEditAdapter;

class MarkdownTextView : public QTextEdit {
    Q_OBJECT

  public:
    // The host's say on each change, on top of the read-only state.
    using ChangeVeto = std::function<bool(const TextRange& range, const QString& replacement)>;

    explicit MarkdownTextView(QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    MarkdownEditingController& markdownController() const { return *m_controller; }
    const std::shared_ptr<MarkdownEditingController>& markdownControllerPointer() const {
        return m_controller;
    }
    std::shared_ptr<MarkdownEditingConfiguration> configuration() const {
        return m_controller->configuration();
    }
    void setConfiguration(std::shared_ptr<MarkdownEditingConfiguration> configuration);
    std::shared_ptr<MarkdownEditingDelegate> delegate() const { return m_controller->delegate(); }
    void setDelegate(const std::shared_ptr<MarkdownEditingDelegate>& delegate);

    void setChangeVeto(ChangeVeto veto) { m_veto = std::move(veto); }
    // Read-only refuses everything; otherwise the host's veto decides.
    bool shouldChangeText(const TextRange& range, const QString& replacement) const;

    // Scrolling: nothing happens when the range is already on screen.
    bool isRangeAlreadyVisible(const TextRange& range) const;
    void scrollRangeToVisible(const TextRange& range);
    // Redraws the caret (after a caret style change).
    void refreshCaretPresentation();
    // The controller's cursors changed: restarts or stops the extra carets' blinking.
    void refreshExtraCaretBlinking();

    // Carets. With the system style and one cursor Qt draws its own; otherwise the view
    // paints every caret after the text (Qt's is hidden), blinking or pulsing on its own
    // timers.
    CaretStyle caretStyle() const { return configuration()->resolvedCaretStyle(); }
    bool drawsOwnCarets() const;
    // The empty primary selection first, then every empty extra cursor.
    QList<qsizetype> caretLocations() const;
    // The cursors other than the primary.
    QList<TextRange> extraCursorRanges() const;
    // Geometry of a caret at the index, in document coordinates; none without a line.
    std::optional<CaretLayout> caretLayout(qsizetype index) const;
    std::optional<CaretLayout> caretLayout(qsizetype index, const QString& text) const;
    // The caret locations on screen (thousands of cursors cost only the visible ones).
    QList<qsizetype> visibleCaretLocations() const;
    // The cell to repaint for a caret (document coordinates).
    QRectF caretDirtyRect(const CaretLayout& layout) const;
    // The window is active and the view has the focus.
    bool isCaretActive() const;
    // The reduce-motion answer; by default the desktop's.
    void setReduceMotionQuery(std::function<bool()> query);
    bool reduceMotion() const;
    bool isCaretBlinkTimerRunning() const { return m_caretBlinkTimer.isActive(); }
    bool isCaretPulseTimerRunning() const { return m_caretPulseTimer.isActive(); }
    bool caretBlinkOn() const { return m_caretBlinkOn; }

    // Mouse geometry, in document coordinates (the viewport's point plus the scroll offset).
    QPointF documentPoint(const QPointF& viewportPoint) const;
    qsizetype insertionIndex(const QPointF& documentPoint) const;
    std::optional<qsizetype> characterIndex(const QPointF& documentPoint) const;
    // The cursors of the column from the press point to the pointer.
    void updateRectangularSelection(const QPointF& viewportPoint);
    bool isTrackingRectangle() const { return m_trackingRectangle; }

    // Key routing.
    bool runChordTable(const QKeyEvent& event);
    static bool isFunctionKeyEvent(const QKeyEvent& event);
    // The window is active and the focus is this view or a widget inside it.
    bool isEditingFocus() const;

    // Spelling (no provider by default).
    void setSpellingProvider(std::shared_ptr<SpellingProvider> provider);
    bool hasSpellingProvider() const { return m_spellingProvider != nullptr; }
    bool isContinuousSpellCheckingEnabled() const { return m_spellChecking; }
    void setContinuousSpellCheckingEnabled(bool enabled);
    bool isGrammarCheckingEnabled() const { return m_grammarChecking; }
    void setGrammarCheckingEnabled(bool enabled);
    // Sets (state spelling or grammar) or clears (state clear) marks over the range. A mark
    // touching code is dropped while codeSpellingExclusion is on; clearing always happens.
    void setSpellingState(int state, const TextRange& range);
    const QList<SpellingMark>& spellingMarks() const { return m_spellingMarks; }

    // Link completion.
    bool isAutocompleting() const { return m_autocompleting; }
    QCompleter* linkCompleter() const { return m_completer; }
    // Opens the completion list for the partial label at the caret; nothing outside labels.
    void complete();
    TextRange rangeForUserCompletion() const;
    std::optional<QStringList> completionsForPartialWordRange(const TextRange& range,
                                                              int& selectedIndex) const;
    void insertCompletion(const QString& candidate, const TextRange& partialRange,
                          CompletionMovement movement, bool isFinal);
    void scheduleLinkCompletion();
    void cancelPendingLinkCompletion();
    bool isLinkCompletionPending() const { return m_completionTimer.isActive(); }

    // Drops and paste.
    QList<QUrl> fileURLs(const QMimeData* data) const;
    bool acceptsFileDrag(const QMimeData* data) const;

  public Q_SLOTS:
    // Copy and Cut with several cursors take every cursor's selection, in text order, one per
    // line; Cut removes them all in one undo step. They hide QTextEdit's slots of the same
    // name, which see only the primary selection: callers holding a QTextEdit reach these
    // through the meta-object (platform::performStandardEdit does).
    void copy();
    void cut();
    // Undo and redo of a step made at several cursors bring back its cursors, the view's
    // selection included (QTextEdit's leave a bare caret at the edit).
    void undo();
    void redo();

  public:
    // Whether Copy and Cut have anything to take: a selection at any cursor.
    Q_INVOKABLE bool hasSelectedText() const;

  public Q_SLOTS:
    // The Markdown actions: each hands itself to the controller and answers whether it was
    // handled; a declined action changes nothing and never beeps.
    virtual bool markdownToggleBold();
    virtual bool markdownToggleItalic();
    virtual bool markdownCycleListMarker();
    virtual bool markdownInsertLink();
    virtual bool markdownInsertImage();
    virtual bool markdownInsertHTMLComment();
    virtual bool markdownIncreaseHeading();
    virtual bool markdownDecreaseHeading();
    virtual bool markdownIncreaseBlockquote();
    virtual bool markdownDecreaseBlockquote();
    virtual bool markdownToggleTask();
    virtual bool markdownMoveBlockUp();
    virtual bool markdownMoveBlockDown();
    virtual bool markdownExpandSelection();
    virtual bool markdownShrinkSelection();
    virtual bool markdownMagicReference();
    virtual bool markdownMagicFootnote();
    virtual bool markdownCriticAddition();
    virtual bool markdownCriticDeletion();
    virtual bool markdownCriticHighlight();
    virtual bool markdownCriticComment();
    virtual bool markdownCriticSubstitution();
    virtual bool markdownAcceptCritic();
    virtual bool markdownRejectCritic();
    virtual bool markdownAcceptAllCritic();
    virtual bool markdownRejectAllCritic();
    virtual bool markdownCleanupLists();
    virtual bool markdownCleanupParagraphs();
    virtual bool markdownCleanupTables();
    virtual bool markdownCleanupSmartTypography();
    virtual bool markdownCleanupFull();
    virtual bool markdownSplitSelectionIntoLines();
    // The standard Bold and Italic commands write Markdown markers, never font traits.
    virtual bool toggleBoldface();
    virtual bool toggleItalics();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // QTextEdit's own paste of what the controller declined.
    virtual void platformInsertFromMimeData(const QMimeData* source);
    QMimeData* createMimeDataFromSelection() const override;
    // The text that a copy of several cursors' selections puts on the clipboard, made from the
    // text the view shows; a view that shows stand-ins for some characters gives the originals.
    virtual QString copiedText(const QString& shown) const { return shown; }

  private:
    bool runMarkdownAction(MarkdownAction action);
    bool isEnabledMultiCursor() const;
    bool runMultiCursorKey(const QKeyEvent& event);
    void insertTypedText(const QString& text, QKeyEvent* event);
    void insertNewline(QKeyEvent* event);
    void deleteBackward(QKeyEvent* event);
    bool deleteCharacterBackward();
    void runUndoOrRedo(bool undo);
    void insertTab(QKeyEvent* event);
    void insertBacktab(QKeyEvent* event);
    void runScheduledLinkCompletion();
    void notifySelectionChange();
    void recheckSpelling();
    void showSpellingMarks();
    void paintInvisibleMarkers(QPainter& painter, const QRect& area);
    void updateCaretTimers();
    void invalidateCarets();
    void caretMoved();

    std::shared_ptr<QTextEditAdapter> m_adapter;
    std::shared_ptr<MarkdownEditingController> m_controller;
    ChangeVeto m_veto;
    bool m_mouseSelecting = false;
    // Mouse gestures: a column selection from press to release, a command-click whose drag
    // and release are swallowed.
    bool m_trackingRectangle = false;
    bool m_trackingCommandClick = false;
    bool m_rectangularDragMoved = false;
    QPointF m_rectangularAnchor;      // document coordinates
    QPointF m_rectangularDownPoint;   // viewport coordinates

    // Own carets: one blink phase for all of them, the pulse clock, and the cells painted
    // last (viewport coordinates), repainted when the carets move.
    QTimer m_caretBlinkTimer;
    QTimer m_caretPulseTimer;
    bool m_caretBlinkOn = true;
    bool m_caretInvalidationPending = false;
    QElapsedTimer m_caretPulseClock;
    QList<QRect> m_caretDirtyRects;
    std::function<bool()> m_reduceMotionQuery;
    bool m_platformDrop = false;
    bool m_autocompleting = false;
    QTimer m_completionTimer;
    QTimer m_spellingTimer;  // checks a changed text on the next turn, once for a burst of edits
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completionModel = nullptr;
    TextRange m_completionRange{TextRange::NotFound, 0};
    std::shared_ptr<SpellingProvider> m_spellingProvider;
    bool m_spellChecking = false;
    bool m_grammarChecking = false;
    QList<SpellingMark> m_spellingMarks;
};

}  // namespace MarkdownEditing
