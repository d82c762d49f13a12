#pragma once
// The text view as the editing controller drives it: its text, its selection, a replacement
// made as one undo step, the view's veto, scrolling and the typewriter hook. The Qt text view
// implements it; tests use a fake. Ranges are UTF-16 units of text().
#include <QString>
#include <functional>
#include <optional>

class QTextDocument;
class QTextEdit;

#include "MarkdownEditing/MarkdownTypewriterMode.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

// The text view's spelling and substitution switches the controller pauses inside code.
enum class SpellingSetting { correction, continuous, grammar, quotes, dashes, replacement };

class TextViewAdapter {
  public:
    virtual ~TextViewAdapter() = default;

    virtual QString text() const = 0;
    // The length of the text and a stretch of it, without reading the whole text where the view
    // can do that.
    virtual qsizetype textLength() const { return text().size(); }
    virtual QString textIn(const TextRange& range) const { return text().mid(range.location, range.length); }
    virtual TextRange selectedRange() const = 0;
    virtual void setSelectedRange(const TextRange& range) = 0;

    // Whether the change may happen: false for a read-only view and when the host vetoes it.
    virtual bool shouldChangeText(const TextRange& range, const QString& replacement) = 0;
    // Replaces the range as one undo step. Called only after shouldChangeText agreed.
    virtual void replaceCharacters(const TextRange& range, const QString& replacement) = 0;
    // Announces a change made through replaceCharacters (the view's text-changed notice).
    virtual void didChangeText() = 0;

    virtual void scrollRangeToVisible(const TextRange& range) = 0;
    // In typewriter mode, puts the caret line back at the mode's height instead of scrolling
    // the selection into view.
    virtual void applyTypewriterScrolling(MarkdownTypewriterMode mode) {
        (void)mode;
        scrollRangeToVisible(selectedRange());
    }

    // The controller's hook for text changes made by anyone (typing, undo, the host). The
    // view calls it after the change, on a later turn of the event loop; an empty handler
    // removes it.
    virtual void setTextChangeHandler(std::function<void()> handler) { (void)handler; }
    // Redraws the caret after the caret style changed.
    virtual void refreshCaretPresentation() {}

    // Multiple cursors. The controller's cursor list changed: redraw the extra carets.
    virtual void multiCursorsDidChange() {}
    // One undo step for the replacements that follow, until endUndoGroup. With joinPrevious
    // the step continues the view's last one when nothing has happened since it ended;
    // answers whether it did. Views without undo keep the defaults (no undo at all).
    virtual bool beginUndoGroup(bool joinPrevious) { return (void)joinPrevious, false; }
    virtual void endUndoGroup() {}
    // An entry of the open undo step: undo runs when the step is undone, redo when it is
    // redone, each at its place among the step's replacements.
    virtual void addUndoAction(std::function<void()> undo, std::function<void()> redo) {
        (void)undo, (void)redo;
    }
    // The laid-out document behind the view; none for views without layout (moves then go
    // by characters).
    virtual const QTextDocument* layoutDocument() const { return nullptr; }

    // The widget the presentation (highlighting, markers, line numbers, typewriter insets)
    // is drawn in; none for views without one, which then show none of it.
    virtual QTextEdit* presentationView() const { return nullptr; }
    // A spelling or substitution switch, or none when the view has no such switch.
    virtual std::optional<bool> spellingSetting(SpellingSetting setting) const {
        return (void)setting, std::nullopt;
    }
    virtual void setSpellingSetting(SpellingSetting setting, bool on) { (void)setting, (void)on; }
};

}  // namespace MarkdownEditing
