#pragma once
// Binds the editing behaviours to one text view: it owns the configuration, holds the view
// weakly and turns the behaviours' edits into changes of the view.
#include <QString>
#include <memory>
#include <optional>

#include "MarkdownEditing/MarkdownEditingConfiguration.h"
#include "MarkdownEditing/MarkdownTypewriterMode.h"
#include "MarkdownEditing/TextEdit.h"
#include "MarkdownEditing/TextViewAdapter.h"

namespace MarkdownEditing {

class MarkdownEditingController {
  public:
    explicit MarkdownEditingController(std::shared_ptr<MarkdownEditingConfiguration> configuration);
    virtual ~MarkdownEditingController();
    MarkdownEditingController(const MarkdownEditingController&) = delete;
    MarkdownEditingController& operator=(const MarkdownEditingController&) = delete;

    const std::shared_ptr<MarkdownEditingConfiguration>& configuration() const {
        return m_configuration;
    }

    // Binds the controller to a view (held weakly; may be called again).
    void attach(const std::shared_ptr<TextViewAdapter>& view);
    // The attached view, or null once it is gone.
    std::shared_ptr<TextViewAdapter> textView() const { return m_textView.lock(); }

    MarkdownTypewriterMode typewriterMode() const { return m_typewriterMode; }
    void setTypewriterMode(MarkdownTypewriterMode mode) { m_typewriterMode = mode; }

    // Applies a behaviour's edit as one undoable change and answers whether the event counts
    // as handled. False, changing nothing, for no edit, no view, a range outside the text and
    // a change the view refuses (read-only, host veto). The selection after the edit is
    // clamped to the new text.
    bool apply(const std::optional<TextEdit>& edit);
    // Inserts text at the location clamped into the text, the caret after it.
    bool insertText(const QString& text, qsizetype location);

  protected:
    // Follow-ups of every applied text change. The ordered-list renumbering and the
    // presentation passes hook in here; until they exist these do nothing.
    virtual void scheduleRenumbering();
    virtual void refreshPresentation();
    // Re-applies typewriter scrolling for the current selection (the view's hook).
    virtual void applyTypewriterInset();

  private:
    void revealSelection(TextViewAdapter& view, const TextRange& selection);

    std::shared_ptr<MarkdownEditingConfiguration> m_configuration;
    std::weak_ptr<TextViewAdapter> m_textView;
    MarkdownTypewriterMode m_typewriterMode = MarkdownTypewriterMode::off;
};

}  // namespace MarkdownEditing
