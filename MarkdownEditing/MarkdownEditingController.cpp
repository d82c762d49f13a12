#include "MarkdownEditing/MarkdownEditingController.h"

#include <algorithm>

namespace MarkdownEditing {

namespace {

// The selection clamped into a text of the given length; a negative length counts as 0.
TextRange clampedSelection(const TextRange& selection, qsizetype length) {
    const qsizetype location = std::clamp<qsizetype>(selection.location, 0, length);
    const qsizetype span = std::clamp<qsizetype>(selection.length, 0, length - location);
    return TextRange(location, span);
}

}  // namespace

MarkdownEditingController::MarkdownEditingController(
    std::shared_ptr<MarkdownEditingConfiguration> configuration)
    : m_configuration(configuration ? std::move(configuration)
                                    : std::make_shared<MarkdownEditingConfiguration>()) {}

MarkdownEditingController::~MarkdownEditingController() = default;

void MarkdownEditingController::attach(const std::shared_ptr<TextViewAdapter>& view) {
    m_textView = view;
}

void MarkdownEditingController::revealSelection(TextViewAdapter& view,
                                                const TextRange& selection) {
    if (m_typewriterMode != MarkdownTypewriterMode::off)
        applyTypewriterInset();
    else
        view.scrollRangeToVisible(selection);
}

bool MarkdownEditingController::apply(const std::optional<TextEdit>& edit) {
    if (!edit) return false;
    const std::shared_ptr<TextViewAdapter> view = m_textView.lock();
    if (!view) return false;

    if (edit->range.length == 0 && edit->replacement.isEmpty()) {
        // Only the selection moves: no change notice, no renumbering, no refresh.
        const TextRange selection = clampedSelection(edit->selectedRange, view->text().size());
        view->setSelectedRange(selection);
        revealSelection(*view, selection);
        return true;
    }

    if (!edit->range.fitsIn(view->text().size())) return false;
    // A refused change is not forced into the text: a read-only view stays as it was.
    if (!view->shouldChangeText(edit->range, edit->replacement)) return false;
    view->replaceCharacters(edit->range, edit->replacement);

    // The selection is set before the change is announced, so observers see the final one.
    const TextRange selection = clampedSelection(edit->selectedRange, view->text().size());
    view->setSelectedRange(selection);
    revealSelection(*view, selection);
    view->didChangeText();

    scheduleRenumbering();
    refreshPresentation();
    return true;
}

bool MarkdownEditingController::insertText(const QString& text, qsizetype location) {
    const std::shared_ptr<TextViewAdapter> view = m_textView.lock();
    if (!view) return false;
    const qsizetype at = std::clamp<qsizetype>(location, 0, view->text().size());
    return apply(TextEdit::insertion(text, at));
}

void MarkdownEditingController::scheduleRenumbering() {}

void MarkdownEditingController::refreshPresentation() {}

void MarkdownEditingController::applyTypewriterInset() {
    if (const auto view = m_textView.lock()) view->applyTypewriterScrolling(m_typewriterMode);
}

}  // namespace MarkdownEditing
