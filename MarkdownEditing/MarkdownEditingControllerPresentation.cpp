// The controller's presentation services: when the highlighting, invisibles, focus, line
// number and typewriter passes run and with what, and the pause of spelling inside code.
#include <QEvent>
#include <QTextEdit>
#include <QTimer>

#include "MarkdownEditing/CodeSpelling.h"
#include "MarkdownEditing/LineNumberRulerView.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/MarkdownPresentationLayer.h"
#include "MarkdownEditing/TypewriterScrolling.h"

namespace MarkdownEditing {

namespace {

// Calls its handler on the next turn after the watched viewport was resized.
class ResizeObserver : public QObject {
  public:
    // The observer gets no QObject parent, so its owner alone decides its lifetime; here that is
    // the unique_ptr m_typewriterObserver.
    ResizeObserver(QWidget* watched, std::function<void()> handler)
        : m_watched(watched), m_handler(std::move(handler)) {
        watched->installEventFilter(this);
    }
    // m_watched turns null by itself when the widget dies first, so the filter is taken off a
    // living widget only.
    ~ResizeObserver() override {
        if (m_watched) m_watched->removeEventFilter(this);
    }
    // A filter sees the event before the widget does. The zero timer puts the handler after the
    // widget's own resize handling, and with this as its context a pending call is dropped once
    // the observer is destroyed. Returning false lets the event travel on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_watched && event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, [this] { m_handler(); });
        return false;
    }

  private:
    QPointer<QWidget> m_watched;
    std::function<void()> m_handler;
};

// The order is a contract: entry i must match entry i of both field arrays in refreshCodeSpelling,
// whose loops run to 6.
constexpr SpellingSetting kSpellingSettings[] = {
    SpellingSetting::correction, SpellingSetting::continuous, SpellingSetting::grammar,
    SpellingSetting::quotes, SpellingSetting::dashes, SpellingSetting::replacement};

}  // namespace

// The cast is unchecked and relies on the field holding a LineNumberRulerView, which is what
// applyPresentation stores. A null field gives null.
LineNumberRulerView* MarkdownEditingController::lineNumberRuler() const {
    return static_cast<LineNumberRulerView*>(m_lineNumberRuler.data());
}

void MarkdownEditingController::refreshPresentation() { applyPresentation(); }

// Reads the whole current state on each call instead of tracking changes, so a setter only has to
// store its value and call this. Without a widget the layer is left alone and no ruler can be
// installed.
void MarkdownEditingController::applyPresentation() {
    const auto view = m_textView.lock();
    if (!view) return;
    QTextEdit* edit = view->presentationView();
    const bool highlighting = isEnabled(MarkdownEditingFeature::syntaxHighlighting);
    const bool invisibles = isEnabled(MarkdownEditingFeature::showInvisibles);
    const bool gremlins = isEnabled(MarkdownEditingFeature::highlightGremlins);
    const bool overlay = invisibles || gremlins;

    if (edit) {
        if (m_presentationLayer && m_presentationLayer->document() != edit->document())
            m_presentationLayer.reset();  // the view now shows another document
        const qsizetype caret = view->selectedRange().location;
        // Any one of the passes is enough to need the layer, and it is built on first need, so an
        // editor with everything off never creates one here.
        if (highlighting || overlay || m_focusMode != MarkdownFocusMode::off) {
            if (!m_presentationLayer)
                m_presentationLayer = std::make_unique<MarkdownPresentationLayer>(edit->document());
            // Starting from the layer's present settings keeps the values of fields that are not
            // assigned below.
            MarkdownPresentationLayer::Settings settings = m_presentationLayer->settings();
            settings.highlighting = highlighting;
            settings.characterLimit = m_configuration->resolvedStyle().syntaxHighlightCharacterLimit;
            settings.colors = m_syntaxColors.resolved(isDarkAppearance());
            settings.baseFont = m_presentationBaseFont.value_or(edit->font());
            settings.monospaceTables = isEnabled(MarkdownEditingFeature::tableMonospace);
            settings.showInvisibles = invisibles;
            settings.highlightGremlins = gremlins;
            settings.focusMode = m_focusMode;
            settings.dimColor = m_focusDimColor;
            m_presentationLayer->refresh(settings, caret);
        } else if (m_presentationLayer) {
            // Everything off: the layer stays for later and shows nothing.
            MarkdownPresentationLayer::Settings settings = m_presentationLayer->settings();
            settings.highlighting = false;
            settings.showInvisibles = false;
            settings.highlightGremlins = false;
            settings.focusMode = MarkdownFocusMode::off;
            m_presentationLayer->refresh(settings, caret);
        }
        edit->viewport()->update();
    }

    // Line numbers.
    const bool lineNumbers = isEnabled(MarkdownEditingFeature::lineNumbers);
    if (lineNumbers) {
        if (m_lineNumberRuler) {
            m_lineNumberRuler->update();
        } else if (edit) {
            // Without a widget the field stays null, so the next pass tries the installation
            // again.
            m_lineNumberRuler = LineNumberRulerView::install(edit);
        }
    } else if (m_lineNumberRuler) {
        // The ruler must be uninstalled before the field is cleared, because lineNumberRuler()
        // reads that field.
        LineNumberRulerView::uninstall(edit, lineNumberRuler());
        m_lineNumberRuler.clear();
    }
}

void MarkdownEditingController::viewDidAttach() {
    applyPresentation();
    refreshCodeSpelling();
}

void MarkdownEditingController::textDidChange() {
    refreshPresentation();
    const auto view = m_textView.lock();
    if (!view || m_typewriterMode == MarkdownTypewriterMode::off) return;
    // anchorFraction is dereferenced unchecked; the return above has already ruled out the off
    // mode.
    if (QTextEdit* edit = view->presentationView())
        TypewriterScrolling::scroll(edit, *anchorFraction(m_typewriterMode));
}

void MarkdownEditingController::selectionDidChange() {
    refreshCodeSpelling();
    syncCursorsWithSelection();
    const auto view = m_textView.lock();
    if (!view) return;
    // The limit is inclusive and is the same one handed to the layer: with a limit of 1000, a text
    // of 1000 units still updates the typing font and one of 1001 leaves the last font in place.
    if (isEnabled(MarkdownEditingFeature::syntaxHighlighting) &&
        view->textLength() <= m_configuration->resolvedStyle().syntaxHighlightCharacterLimit &&
        m_presentationLayer)
        m_typingFont = m_presentationLayer->caretFont(view->selectedRange().location);
    // Right after a semantic expansion or shrink the selection is the last semantic range:
    // neither the stack nor the focus and typewriter position move.
    if (!m_lastSemanticRange || *m_lastSemanticRange != view->selectedRange()) {
        resetSemanticSelection();
        if (m_focusMode != MarkdownFocusMode::off) refreshPresentation();
        if (m_typewriterMode != MarkdownTypewriterMode::off) applyTypewriterInset();
    }
}

// Works as a two-state switch on m_spellingSuppressedForCode: entering code saves the view's
// switches and turns them off, leaving it writes them back. Further calls within the same state
// change nothing.
void MarkdownEditingController::refreshCodeSpelling() {
    const auto view = m_textView.lock();
    if (!view) return;
    // While paused this shortcut must not be taken, since only the scan can tell that the
    // selection has left the code and the saved values are due back.
    if (!m_spellingSuppressedForCode) {
        // A view without any of the switches has nothing to pause: the scan of the whole text
        // for code is skipped.
        bool any = false;
        for (SpellingSetting setting : kSpellingSettings) any = any || view->spellingSetting(setting);
        if (!any) return;
    }
    // With the feature off the text is not scanned and inCode is false, so turning the feature off
    // during a pause leads to the restore branch at the next call.
    const bool inCode = isEnabled(MarkdownEditingFeature::codeSpellingExclusion) &&
                        CodeSpelling::rangeIntersectsCode(view->selectedRange(), view->text());
    // Testing the flag keeps a second call inside code from saving the switches already turned off
    // as if they were the host's choice.
    if (inCode && !m_spellingSuppressedForCode) {
        SpellingHostPreferences saved;
        std::optional<bool>* fields[] = {&saved.correction, &saved.continuous, &saved.grammar,
                                         &saved.quotes, &saved.dashes, &saved.replacement};
        for (int i = 0; i < 6; ++i) {
            *fields[i] = view->spellingSetting(kSpellingSettings[i]);
            // The test is for presence, not for on. If continuous is true, quotes false and
            // grammar absent, both present ones are set to false now; on leaving, continuous
            // returns to true, quotes to false, and grammar is never touched.
            if (*fields[i]) view->setSpellingSetting(kSpellingSettings[i], false);
        }
        m_spellingHostPreferences = saved;
        m_spellingSuppressedForCode = true;
    } else if (!inCode && m_spellingSuppressedForCode && m_spellingHostPreferences) {
        const SpellingHostPreferences& saved = *m_spellingHostPreferences;
        const std::optional<bool>* fields[] = {&saved.correction, &saved.continuous, &saved.grammar,
                                               &saved.quotes, &saved.dashes, &saved.replacement};
        for (int i = 0; i < 6; ++i)
            if (*fields[i]) view->setSpellingSetting(kSpellingSettings[i], **fields[i]);
        m_spellingSuppressedForCode = false;
    }
}

void MarkdownEditingController::setSyntaxColors(const MarkdownSyntaxColors& colors) {
    if (colors == m_syntaxColors) return;
    m_syntaxColors = colors;
    refreshPresentation();
}

// An empty font is meaningful: applyPresentation then falls back to the widget's own font.
void MarkdownEditingController::setPresentationBaseFont(std::optional<QFont> font) {
    m_presentationBaseFont = std::move(font);
    refreshPresentation();
}

void MarkdownEditingController::setFocusMode(MarkdownFocusMode mode) {
    if (mode == m_focusMode) return;
    m_focusMode = mode;
    refreshPresentation();
}

// The color is stored even while focus is off and reaches the layer with the next full pass.
void MarkdownEditingController::setFocusDimColor(const QColor& color) {
    m_focusDimColor = color;
    if (m_focusMode != MarkdownFocusMode::off) refreshPresentation();
}

// The mode must be stored first, as both calls below read it. Passing false keeps a view without a
// widget from being scrolled by a mere mode change.
void MarkdownEditingController::setTypewriterMode(MarkdownTypewriterMode mode) {
    if (mode == m_typewriterMode) return;
    m_typewriterMode = mode;
    updateTypewriterObserver();
    applyTypewriterInset(false);
}

bool MarkdownEditingController::hasTypewriterObserver() const { return m_typewriterObserver != nullptr; }

void MarkdownEditingController::updateTypewriterObserver() {
    if (m_typewriterMode == MarkdownTypewriterMode::off) {
        m_typewriterObserver.reset();
        return;
    }
    // One observer serves all modes but off, because its handler looks up the mode when it runs.
    if (m_typewriterObserver) return;
    const auto view = m_textView.lock();
    QTextEdit* edit = view ? view->presentationView() : nullptr;
    if (!edit) return;
    // The handler captures this, so it first checks the token and does nothing once m_alive has
    // gone.
    const std::weak_ptr<int> alive = m_alive;
    m_typewriterObserver = std::make_unique<ResizeObserver>(edit->viewport(), [this, alive] {
        if (!alive.expired()) applyTypewriterInset();
    });
}

void MarkdownEditingController::applyTypewriterInset() { applyTypewriterInset(true); }

void MarkdownEditingController::applyTypewriterInset(bool viewHook) {
    const auto view = m_textView.lock();
    if (!view) return;
    QTextEdit* edit = view->presentationView();
    if (!edit) {
        // A view without a widget has no inset; after an edit its own hook scrolls.
        if (viewHook) view->applyTypewriterScrolling(m_typewriterMode);
        return;
    }
    // The base is measured once, before the first apply, and then reused. Measuring on each resize
    // would take the inset left by the previous apply as the new base.
    if (!m_typewriterBaseInset) m_typewriterBaseInset = TypewriterScrolling::documentInset(edit);
    TypewriterScrolling::apply(m_typewriterMode, edit, *m_typewriterBaseInset);
    // The base is dropped only after apply has used it for the off mode; the next activation
    // measures afresh.
    if (m_typewriterMode == MarkdownTypewriterMode::off) m_typewriterBaseInset.reset();
}

// Replaces the stored base with the inset the document has at this moment, even if one was already
// held, then applies the current mode on top of it.
void MarkdownEditingController::refreshTypewriterBaseInset() {
    const auto view = m_textView.lock();
    QTextEdit* edit = view ? view->presentationView() : nullptr;
    m_typewriterBaseInset = edit ? std::optional<QSizeF>(TypewriterScrolling::documentInset(edit))
                                 : std::nullopt;
    applyTypewriterInset(false);
}

}  // namespace MarkdownEditing
