#pragma once
// The editor's text view: a plain-text QTextEdit that owns one MarkdownEditingController and
// offers every key, chord, typed text, paste and drop to it first. Whatever the controller
// declines goes to QTextEdit unchanged. Main thread only.
//
// Chords are claimed at ShortcutOverride, so window and menu shortcuts do not see them first.
// Tab and Shift-Tab always reach the view's own handling, never a focus change. F6 and F7
// chords also work while a child of the view has the focus (an application event filter).
#include <QList>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/SpellingProvider.h"

class QCompleter;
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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // QTextEdit's own paste of what the controller declined.
    virtual void platformInsertFromMimeData(const QMimeData* source);

  private:
    bool runMarkdownAction(MarkdownAction action);
    bool isEnabledMultiCursor() const;
    bool runMultiCursorKey(const QKeyEvent& event);
    void insertTypedText(const QString& text, QKeyEvent* event);
    void insertNewline(QKeyEvent* event);
    void deleteBackward(QKeyEvent* event);
    void insertTab(QKeyEvent* event);
    void insertBacktab(QKeyEvent* event);
    void runScheduledLinkCompletion();
    void notifySelectionChange();
    void recheckSpelling();
    void showSpellingMarks();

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
    bool m_platformDrop = false;
    bool m_autocompleting = false;
    QTimer m_completionTimer;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completionModel = nullptr;
    TextRange m_completionRange{TextRange::NotFound, 0};
    std::shared_ptr<SpellingProvider> m_spellingProvider;
    bool m_spellChecking = false;
    bool m_grammarChecking = false;
    QList<SpellingMark> m_spellingMarks;
};

}  // namespace MarkdownEditing
