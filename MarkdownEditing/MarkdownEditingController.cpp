#include "MarkdownEditing/MarkdownEditingController.h"

#include <QGuiApplication>

#include <QObject>
#include <QTimer>
#include <algorithm>

#include "MarkdownEditing/LineNumberRulerView.h"
#include "MarkdownEditing/ListRenumber.h"
#include "MarkdownEditing/MarkdownPresentationLayer.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AppearanceSource.h"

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
                                    : std::make_shared<MarkdownEditingConfiguration>()),
      m_context(std::make_unique<QObject>()) {
    m_focusDimColor = MarkdownPresentationLayer::defaultDimColor();
    m_renumberTimer = new QTimer(m_context.get());
    m_renumberTimer->setSingleShot(true);
    m_renumberTimer->setInterval(kRenumberDelayMilliseconds);
    QObject::connect(m_renumberTimer, &QTimer::timeout, m_context.get(), [this] { renumberLists(); });

    // System colours of the syntax theme follow a later light or dark switch.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(&platform::AppearanceSource::shared(), &platform::AppearanceSource::appearanceChanged,
                         m_context.get(), [this] { refreshPresentation(); });

    // A defaults change may switch features or markers: refresh on the next turn, and only
    // while this controller exists.
    const std::weak_ptr<int> alive = m_alive;
    QObject* context = m_context.get();
    m_defaultsObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::kUserDefaultsDidChangeNotification),
        [this, alive, context](const platform::Notification&) {
            if (alive.expired()) return;
            QTimer::singleShot(0, context, [this, alive] {
                if (!alive.expired()) refreshPresentation();
            });
        });
}

MarkdownEditingController::~MarkdownEditingController() {
    if (m_lineNumberRuler) {
        const auto view = m_textView.lock();
        LineNumberRulerView::uninstall(view ? view->presentationView() : nullptr,
                                       static_cast<LineNumberRulerView*>(m_lineNumberRuler.data()));
    }
    platform::NotificationCenter::defaultCenter().removeObserver(m_defaultsObserver);
    if (const auto view = m_textView.lock()) view->setTextChangeHandler({});
    // The caret handler stays in a configuration that may be shared; the token makes it inert.
    m_alive.reset();
}

void MarkdownEditingController::attach(const std::shared_ptr<TextViewAdapter>& view) {
    if (const auto old = m_textView.lock(); old && old != view) old->setTextChangeHandler({});
    m_textView = view;
    if (view) {
        const std::weak_ptr<int> alive = m_alive;
        view->setTextChangeHandler([this, alive] {
            if (!alive.expired()) textDidChange();
        });
    }
    viewDidAttach();
    if (m_typewriterMode != MarkdownTypewriterMode::off) applyTypewriterInset();
    installCaretHandler();
}

void MarkdownEditingController::installCaretHandler() {
    const std::weak_ptr<int> alive = m_alive;
    QObject* context = m_context.get();
    m_configuration->setCaretDisplayHandler([this, alive, context] {
        if (alive.expired()) return;
        // The configuration may call from any thread; the view is touched on the main one.
        QMetaObject::invokeMethod(context, [this, alive] {
            if (alive.expired()) return;
            if (const auto view = m_textView.lock()) view->refreshCaretPresentation();
        }, Qt::QueuedConnection);
    });
}

void MarkdownEditingController::setConfiguration(
    std::shared_ptr<MarkdownEditingConfiguration> configuration) {
    if (!configuration) configuration = std::make_shared<MarkdownEditingConfiguration>();
    const std::shared_ptr<MarkdownEditingConfiguration> old = m_configuration;
    m_configuration = std::move(configuration);
    if (old != m_configuration) old->setCaretDisplayHandler({});
    installCaretHandler();
    if (const auto view = m_textView.lock()) view->refreshCaretPresentation();
    refreshPresentation();
}

std::optional<EditingContext> MarkdownEditingController::editingContext() const {
    const auto view = m_textView.lock();
    if (!view) return std::nullopt;
    MarkdownEditingStyle style = m_configuration->resolvedStyle();
    using Kind = MarkdownEditingStyle::IndentMode::Kind;
    if (isEnabled(MarkdownEditingFeature::softTabs) &&
        (style.indentMode.kind() == Kind::tabs ||
         style.indentMode.kind() == Kind::detectFromDocument))
        style.indentMode = MarkdownEditingStyle::IndentMode::spaces(style.tabWidth);
    return EditingContext(view->text(), view->selectedRange(), style);
}

std::optional<EditingContext> MarkdownEditingController::caretNeighbourhood() const {
    const auto view = m_textView.lock();
    if (!view) return std::nullopt;
    const TextRange selection = view->selectedRange();
    const qsizetype length = view->textLength();
    if (selection.length != 0 || selection.location < 0 || selection.location > length)
        return std::nullopt;
    const qsizetype start = std::max<qsizetype>(0, selection.location - 2);
    const qsizetype end = std::min(length, selection.location + 2);
    const QString near = view->textIn(TextRange(start, end - start));
    if (near.size() != end - start) return std::nullopt;
    return EditingContext(near, TextRange(selection.location - start, 0),
                          m_configuration->resolvedStyle());
}

NewlineBehavior::Options MarkdownEditingController::newlineOptions() const {
    NewlineBehavior::Options options;
    options.codeFencePairing = isEnabled(MarkdownEditingFeature::codeFencePairing);
    options.listContinuation = isEnabled(MarkdownEditingFeature::listContinuation);
    options.emptyItemCleanup = isEnabled(MarkdownEditingFeature::emptyItemCleanup);
    options.blockquoteContinuation = isEnabled(MarkdownEditingFeature::blockquoteContinuation);
    options.headerContinuation = isEnabled(MarkdownEditingFeature::headerContinuation);
    options.tableRowContinuation = isEnabled(MarkdownEditingFeature::tableRowContinuation);
    return options;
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
    collapseCursors();  // a behaviour's edit works on the primary selection alone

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

void MarkdownEditingController::scheduleRenumbering() {
    // With the feature off an already scheduled run stays as it is.
    if (!isEnabled(MarkdownEditingFeature::numberedListRenumber)) return;
    m_renumberTimer->start();  // restarts the wait
}

bool MarkdownEditingController::isRenumberPending() const { return m_renumberTimer->isActive(); }

void MarkdownEditingController::renumberLists() {
    const std::optional<EditingContext> context = editingContext();
    const auto view = m_textView.lock();
    if (!context || !view) return;
    const std::optional<TextEdit> edit = ListRenumber::renumber(*context);
    if (!edit || !edit->range.fitsIn(context->length())) return;
    const TextRange selection = view->selectedRange();
    // A view that refuses the change (read-only, host veto) keeps its text: dropped.
    if (!view->shouldChangeText(edit->range, edit->replacement)) return;
    // The new numbers belong to the edit that called for them: while nothing else has changed
    // since, one Undo takes back both (it took back the numbers alone).
    // A step of its own keeps the caret's place for its Undo, which a group would not.
    const bool joined = view->beginUndoGroup(true);
    if (!joined) view->endUndoGroup();
    view->replaceCharacters(edit->range, edit->replacement);
    if (joined) view->endUndoGroup();
    view->setSelectedRange(clampedSelection(selection, view->text().size()));
    view->didChangeText();
    refreshPresentation();
}

void MarkdownEditingController::resetSemanticSelection() {
    m_selectionStack.clear();
    m_selectionLevel = SemanticSelection::Level::caret;
    m_lastSemanticRange.reset();
}

void MarkdownEditingController::collapseCursors() {
    dropCursorsIfDisabled();
    if (isEnabled(MarkdownEditingFeature::multipleCursors) && cursorCount() >= 2)
        clearExtraCursors();
}

}  // namespace MarkdownEditing
