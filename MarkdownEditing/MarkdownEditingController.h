#pragma once
// Binds the editing behaviours to one text view: it owns the configuration, holds the view
// weakly, builds the context of every event, picks the behaviour the enabled features allow
// and turns its edit into a change of the view. Main thread only.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QList>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <QFont>
#include <QSizeF>
#include <memory>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/FileDrop.h"
#include "MarkdownEditing/FocusModeRanges.h"
#include "MarkdownEditing/MarkdownAction.h"
#include "MarkdownEditing/MarkdownEditingConfiguration.h"
#include "MarkdownEditing/MarkdownKeyEvent.h"
#include "MarkdownEditing/MarkdownSyntaxColors.h"
#include "MarkdownEditing/MarkdownTypewriterMode.h"
#include "MarkdownEditing/MultiCursorEngine.h"
#include "MarkdownEditing/NewlineBehavior.h"
#include "MarkdownEditing/ReferenceLinkCompletion.h"
#include "MarkdownEditing/SemanticSelection.h"
#include "MarkdownEditing/TextEdit.h"
#include "MarkdownEditing/TextViewAdapter.h"

class QObject;
class QTimer;

namespace MarkdownEditing {

class LineNumberRulerView;
class MarkdownEditingDelegate;
class MarkdownPresentationLayer;

// The cursor moves served at every cursor; every other key collapses the cursors first.
enum class MultiCursorMove {
    left, right, wordLeft, wordRight, lineStart, lineEnd, documentStart, documentEnd, up, down,
    extendLeft, extendRight, extendWordLeft, extendWordRight, extendToLineStart, extendToLineEnd
};

// How the user ended a completion: only other, Return and Tab make the choice final text.
enum class CompletionMovement { other, returnKey, tab, backtab, left, right, up, down, cancel };

// The index of the cursor closest to the position; on a tie, the later one.
int nearestCursorIndex(qsizetype position, const QList<MultiCursor>& cursors);

class MarkdownEditingController {
  public:
    // Null: a configuration with the default style and the standard user defaults.
    explicit MarkdownEditingController(std::shared_ptr<MarkdownEditingConfiguration> configuration);
    virtual ~MarkdownEditingController();
    MarkdownEditingController(const MarkdownEditingController&) = delete;
    MarkdownEditingController& operator=(const MarkdownEditingController&) = delete;

    const std::shared_ptr<MarkdownEditingConfiguration>& configuration() const {
        return m_configuration;
    }
    // Replaces the configuration (null: a fresh default one), moves the caret handler over
    // and refreshes the caret and the presentation; the same object again re-applies it.
    void setConfiguration(std::shared_ptr<MarkdownEditingConfiguration> configuration);
    bool isEnabled(MarkdownEditingFeature feature) const {
        return m_configuration->isEnabled(feature);
    }

    // Binds the controller to a view (held weakly; may be called again).
    void attach(const std::shared_ptr<TextViewAdapter>& view);
    // The attached view, or null once it is gone.
    std::shared_ptr<TextViewAdapter> textView() const { return m_textView.lock(); }

    std::shared_ptr<MarkdownEditingDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<MarkdownEditingDelegate>& delegate) {
        m_delegate = delegate;
    }
    const std::optional<QUrl>& documentURL() const { return m_documentURL; }
    void setDocumentURL(std::optional<QUrl> url) { m_documentURL = std::move(url); }
    // The host's say on dropped files; asked before image references are made.
    const FileDrop::Handler& fileDropMarkdown() const { return m_fileDropMarkdown; }
    void setFileDropMarkdown(FileDrop::Handler handler) { m_fileDropMarkdown = std::move(handler); }

    // Presentation: highlighting, invisibles, gremlins and focus dimming (one layer over the
    // view's document, created when first needed), line numbers, typewriter scrolling and the
    // pause of spelling inside code. Views without a presentation widget show none of it.
    MarkdownTypewriterMode typewriterMode() const { return m_typewriterMode; }
    // A changed mode updates the resize observer and the inset.
    void setTypewriterMode(MarkdownTypewriterMode mode);
    const MarkdownSyntaxColors& syntaxColors() const { return m_syntaxColors; }
    // Equal colours change nothing; others re-highlight.
    void setSyntaxColors(const MarkdownSyntaxColors& colors);
    const std::optional<QFont>& presentationBaseFont() const { return m_presentationBaseFont; }
    void setPresentationBaseFont(std::optional<QFont> font);
    MarkdownFocusMode focusMode() const { return m_focusMode; }
    void setFocusMode(MarkdownFocusMode mode);
    QColor focusDimColor() const { return m_focusDimColor; }
    void setFocusDimColor(const QColor& color);
    MarkdownPresentationLayer* presentationLayer() const { return m_presentationLayer.get(); }
    LineNumberRulerView* lineNumberRuler() const;
    // The font typing at the caret would use (monospaced in code and table rows).
    const std::optional<QFont>& typingFont() const { return m_typingFont; }
    // Re-applies every presentation pass the features and settings ask for.
    virtual void refreshPresentation();
    void refreshCodeSpelling();
    bool isSpellingSuppressedForCode() const { return m_spellingSuppressedForCode; }
    void updateTypewriterObserver();
    bool hasTypewriterObserver() const;
    // For a host that has just changed the view's inset itself.
    void refreshTypewriterBaseInset();
    const std::optional<QSizeF>& typewriterBaseInset() const { return m_typewriterBaseInset; }

    // The view's text, selection and the resolved style (soft tabs turn tabs and detected
    // indentation into spaces of the tab width); none without a view.
    std::optional<EditingContext> editingContext() const;
    // The context of the few units around an empty selection (two on each side, the selection
    // moved with them); none for a selection or without a view. A behaviour that reads only the
    // caret's neighbours and has no answer there has none for the whole text either, which
    // spares the common key reading the whole text.
    std::optional<EditingContext> caretNeighbourhood() const;
    NewlineBehavior::Options newlineOptions() const;

    // Applies a behaviour's edit as one undoable change and answers whether the event counts
    // as handled. False, changing nothing, for no edit, no view, a range outside the text and
    // a change the view refuses (read-only, host veto). The selection after the edit is
    // clamped to the new text.
    bool apply(const std::optional<TextEdit>& edit);
    // Inserts text at the location clamped into the text, the caret after it.
    bool insertText(const QString& text, qsizetype location);

    // Routing entries: true when a behaviour answered and its edit was applied; false leaves
    // the event to the view's own handling.
    bool handleTyping(const QString& typed);
    bool handleDeleteBackward();
    bool handleNewline();
    bool handleTab(bool backward);
    bool handleIndent(bool backward);
    bool handleTableColumnMove(bool right);
    bool handlePaste(const QString& text, bool isURL);
    bool handleHTMLPaste(const QString& html);
    bool handleCheckboxClick(qsizetype index);

    // Commands, actions and chords.
    bool isActionEnabled(MarkdownAction action) const;
    bool handleAction(MarkdownAction action);
    bool run(MarkdownEditingCommand command);
    // The chord walk: commands in declaration order, each command's chords in order; a
    // command that declines leaves the key to the next one.
    bool handleKeyEvent(const MarkdownKeyEvent& event);
    // Whether some chord of some command matches the event (a key the view should claim
    // before window shortcuts see it).
    bool hasChord(const MarkdownKeyEvent& event) const;

    // Semantic selection.
    bool expandSelection();
    bool shrinkSelection();
    SemanticSelection::Level selectionLevel() const { return m_selectionLevel; }
    // Selection change handling: code spelling and the cursors follow, the typing font is
    // updated, and any selection other than the last semantic range starts the expansion
    // afresh and moves the focus and typewriter position.
    void selectionDidChange();

    // Link-label completion.
    TextRange completionRange() const;
    std::optional<QStringList> completions(const TextRange& partialRange) const;
    QStringList completionCandidates(LinkCompletionKind kind, const TextRange& range,
                                     const QString& prefix, const QString& text) const;
    bool isCompletionEnabledAtCaret() const;
    std::optional<QString> completionText(const QString& candidate, const TextRange& partialRange,
                                          CompletionMovement movement, bool isFinal) const;
    void completionAccepted(qsizetype location);
    // The feature governing a kind, none for `none`.
    static std::optional<MarkdownEditingFeature> completionFeature(LinkCompletionKind kind);
    bool isCompletionKindEnabled(LinkCompletionKind kind) const;

    // Renumbering: restarted by every applied text change, run 0.4 s after the last one.
    static constexpr int kRenumberDelayMilliseconds = 400;
    bool isRenumberPending() const;
    void renumberLists();

    // Multiple cursors: the list (two or more while the mode is active; the view's own
    // selection is always the primary) and the edits and moves at every cursor. Each entry
    // answers false when the mode is not active, leaving the key to the single selection.
    int cursorCount() const;
    bool hasMultipleCursors();
    int multiCursorPrimary() const { return m_multiCursorPrimary; }
    const QList<MultiCursor>& multiCursors() const { return m_multiCursor; }
    // Every cursor's range, the primary included; empty unless the mode is active.
    QList<TextRange> multiCursorRanges();
    // With the feature off, drops the cursors.
    void dropCursorsIfDisabled();
    // Back to the primary selection alone.
    void clearExtraCursors();
    void setCursors(const QList<MultiCursor>& cursors, int primary, bool stillSelecting = false);
    void selectSingleRange(const TextRange& range, bool stillSelecting = false);
    // A selection change the controller did not make ends the mode.
    void syncCursorsWithSelection();

    bool multiCursorInsert(const QString& text);
    bool multiCursorPaste(const QString& text);
    bool multiCursorNewline();
    bool multiCursorTab();
    bool multiCursorDeleteBackward();
    bool multiCursorDeleteForward();
    bool multiCursorDeleteWord(bool forward);
    // The text of every cursor's selection, in text order (carets hold none); empty unless
    // the mode is active.
    QStringList multiCursorSelectedTexts();
    // Cut at every cursor: every selection goes and each caret stays where it was, in one
    // undo step of its own.
    bool multiCursorDeleteSelections();
    bool multiCursorMove(MultiCursorMove move);
    bool splitSelectionIntoLines();
    // Command-click: adds a caret at the index, or removes the cursor there.
    bool toggleCursor(qsizetype index);
    // Column selection: one range per crossed line.
    void setRectangularCursors(const QList<TextRange>& ranges, int primary, bool stillSelecting);
    // Performs an engine change as one undo step; typing, Return and Tab coalesce into one
    // step (a burst) until something else happens. False, changing nothing, for stale
    // ranges and a view that refuses the change.
    bool applyMultiCursorChange(const MultiCursorChange& change, bool coalesce);
    bool isMultiCursorBurstOpen() const { return m_multiCursorBurst; }
    void endMultiCursorBurst() { m_multiCursorBurst = false; }
    // Vertical moves over the view's laid-out lines (by characters without layout).
    MultiCursorSet verticalCursorMove(bool down);
    MultiCursorSet textualVerticalCursorMove(bool down, const QString& text) const;
    // Collapses to the primary selection when several cursors exist and the feature is on.
    void collapseCursors();
    // Qt's undo and redo end by putting the view's own cursor at the edit, after a
    // multi-cursor step has brought its cursors back: the view runs its undo and redo between
    // these two, and the second shows the restored cursors again.
    void forgetRestoredCursors() { m_restoredCursors.reset(); }
    void reapplyRestoredCursors();

  protected:
    // Follow-ups of every applied text change.
    virtual void scheduleRenumbering();
    // A newly attached view gets its presentation.
    virtual void viewDidAttach();
    // A text change made by anyone, reported by the view after the fact.
    virtual void textDidChange();
    // Re-applies typewriter scrolling for the current selection (the view's hook).
    virtual void applyTypewriterInset();

  private:
    // The presentation passes themselves (attachment runs them without the refresh hook).
    void applyPresentation();
    void applyTypewriterInset(bool viewHook);
    void revealSelection(TextViewAdapter& view, const TextRange& selection);
    void installCaretHandler();
    bool applyCommandReturn();
    bool applyBlankLineAbove();
    bool runSentence(bool next);
    std::optional<TextEdit> actionEdit(MarkdownAction action, const EditingContext& context,
                                       bool& forceHandled);
    void resetSemanticSelection();

    std::shared_ptr<MarkdownEditingConfiguration> m_configuration;
    std::weak_ptr<TextViewAdapter> m_textView;
    std::weak_ptr<MarkdownEditingDelegate> m_delegate;
    std::optional<QUrl> m_documentURL;
    FileDrop::Handler m_fileDropMarkdown;
    MarkdownTypewriterMode m_typewriterMode = MarkdownTypewriterMode::off;

    QList<TextRange> m_selectionStack;
    SemanticSelection::Level m_selectionLevel = SemanticSelection::Level::caret;
    std::optional<TextRange> m_lastSemanticRange;

    // Deferred work (timers, queued calls, observer handlers) is tied to this object and to
    // the liveness token, so none of it runs once the controller is gone.
    bool insertAtCursors(const QString& text, bool coalesce);
    bool multiCursorDelete(MultiCursorChange (*engine)(const QList<MultiCursor>&, int, const QString&));
    bool isMultiCursorActive() const;
    void refreshExtraCarets();

    QList<MultiCursor> m_multiCursor;
    int m_multiCursorPrimary = 0;
    // True while the controller itself changes the view's selection or text.
    bool m_updatingMultiCursor = false;
    // A burst of typing at every cursor is open: the next keys join its undo step.
    bool m_multiCursorBurst = false;
    std::optional<MultiCursorSet> m_restoredCursors;  // by the last undo or redo, until shown

    std::unique_ptr<QObject> m_context;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QTimer* m_renumberTimer = nullptr;  // owned by m_context

    // Presentation.
    MarkdownSyntaxColors m_syntaxColors = MarkdownSyntaxColors::defaultColors();
    std::optional<QFont> m_presentationBaseFont;
    MarkdownFocusMode m_focusMode = MarkdownFocusMode::off;
    QColor m_focusDimColor;
    std::unique_ptr<MarkdownPresentationLayer> m_presentationLayer;
    QPointer<QWidget> m_lineNumberRuler;  // a LineNumberRulerView, owned by the view
    std::optional<QSizeF> m_typewriterBaseInset;
    std::unique_ptr<QObject> m_typewriterObserver;
    std::optional<QFont> m_typingFont;
    struct SpellingHostPreferences {
        std::optional<bool> correction, continuous, grammar, quotes, dashes, replacement;
    };
    std::optional<SpellingHostPreferences> m_spellingHostPreferences;
    bool m_spellingSuppressedForCode = false;
    quint64 m_defaultsObserver = 0;
};

}  // namespace MarkdownEditing
