#include "MarkdownEditing/QTextEditAdapter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <atomic>

#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/MarkdownTextView.h"

namespace MarkdownEditing {

namespace {

constexpr const char* kControllerProperty = "MarkdownEditing.controller";
constexpr const char* kAdapterProperty = "MarkdownEditing.adapter";

}  // namespace

// Shared with the queued notices, which may run after the adapter is gone.
struct QTextEditAdapter::ChangeState {
    std::function<void()> handler;
    bool pending = false;
    int lastRevision = -1;
};

QTextEditAdapter::QTextEditAdapter(QTextEdit* view)
    : m_view(view), m_change(std::make_shared<ChangeState>()) {
    if (view) m_change->lastRevision = view->document()->revision();
}

QTextEditAdapter::~QTextEditAdapter() { QObject::disconnect(m_connection); }

namespace {

std::atomic<quint64> wholeTextUnits{0};

}  // namespace

QString QTextEditAdapter::documentText(const QTextDocument& document) {
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    wholeTextUnits.fetch_add(quint64(text.size()), std::memory_order_relaxed);
    return text;
}

quint64 QTextEditAdapter::wholeTextUnitsRead() { return wholeTextUnits.load(std::memory_order_relaxed); }

QString QTextEditAdapter::text() const { return m_view ? documentText(*m_view->document()) : QString(); }

qsizetype QTextEditAdapter::textLength() const {
    return m_view ? std::max(0, m_view->document()->characterCount() - 1) : 0;
}

QString QTextEditAdapter::textIn(const TextRange& range) const {
    if (!m_view) return QString();
    const qsizetype length = textLength();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length);
    QTextCursor cursor(m_view->document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

TextRange QTextEditAdapter::selectedRange() const {
    if (!m_view) return TextRange();
    const QTextCursor cursor = m_view->textCursor();
    return TextRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

void QTextEditAdapter::setSelectedRange(const TextRange& range) {
    if (!m_view) return;
    QTextCursor cursor(m_view->document());
    // The document counts one more position than the text (the final block separator).
    const qsizetype last = std::max(0, m_view->document()->characterCount() - 1);
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, last);
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(range.length, 0), start, last);
    cursor.setPosition(int(start));
    if (end != start) cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
}

bool QTextEditAdapter::shouldChangeText(const TextRange& range, const QString& replacement) {
    if (!m_view) return false;
    if (auto* markdownView = qobject_cast<MarkdownTextView*>(m_view.data()))
        return markdownView->shouldChangeText(range, replacement);
    return !m_view->isReadOnly();
}

void QTextEditAdapter::replaceCharacters(const TextRange& range, const QString& replacement) {
    if (!m_view) return;
    // Undo brings back where the writer was: the start of the selection, not its moving end
    // (after a moved line, the line below) nor the document's start.
    QTextDocument* document = m_view->document();
    replaceAsOneStep(*document, range, replacement, m_view->textCursor().selectionStart());
    if (m_groupDepth == 0) {
        // A step of its own may be joined by a group that follows it at once (the renumbering
        // it calls for), as a group's may.
        m_lastGroupRevision = document->revision();
        m_lastGroupSteps = document->availableUndoSteps();
    }
}

void QTextEditAdapter::replaceAsOneStep(QTextDocument& document, const TextRange& range,
                                        const QString& replacement, qsizetype undoCaret) {
    // Qt's Undo puts the caret back where the step's cursor stood when the step began, but only
    // when the step's first change lies elsewhere; a first change at that very place leaves the
    // caret after the text the Undo restores (the end of the text, for a footnote made at the
    // caret). Such a step inserts the new text first, at the range's end, then removes the old.
    QTextCursor cursor(&document);
    cursor.setPosition(int(undoCaret));
    cursor.beginEditBlock();
    if (range.location == undoCaret && range.length > 0) {
        if (!replacement.isEmpty()) {
            cursor.setPosition(int(range.end()));
            cursor.insertText(replacement);
        }
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        if (replacement.isEmpty())
            cursor.removeSelectedText();
        else
            cursor.insertText(replacement);
    }
    cursor.endEditBlock();
}

void QTextEditAdapter::scrollRangeToVisible(const TextRange& range) {
    if (!m_view) return;
    if (auto* markdownView = qobject_cast<MarkdownTextView*>(m_view.data()))
        markdownView->scrollRangeToVisible(range);
    else
        m_view->ensureCursorVisible();
}

void QTextEditAdapter::setTextChangeHandler(std::function<void()> handler) {
    QObject::disconnect(m_connection);
    m_change->handler = std::move(handler);
    if (!m_view || !m_change->handler) return;
    QTextDocument* document = m_view->document();
    const std::shared_ptr<ChangeState> state = m_change;
    state->lastRevision = document->revision();
    // contentsChange also fires for layout formats (a re-highlight marks the text dirty);
    // only a new revision is a change of the text. Notices are coalesced onto a later turn.
    m_connection = QObject::connect(
        document, &QTextDocument::contentsChange, document, [state, document](int, int, int) {
            if (document->revision() == state->lastRevision || state->pending) return;
            state->pending = true;
            QTimer::singleShot(0, document, [state, document] {
                state->pending = false;
                state->lastRevision = document->revision();
                if (state->handler) state->handler();
            });
        });
}

void QTextEditAdapter::refreshCaretPresentation() {
    if (!m_view) return;
    if (auto* markdownView = qobject_cast<MarkdownTextView*>(m_view.data()))
        markdownView->refreshCaretPresentation();
    else
        m_view->viewport()->update();
}

void QTextEditAdapter::multiCursorsDidChange() {
    if (!m_view) return;
    if (auto* markdownView = qobject_cast<MarkdownTextView*>(m_view.data()))
        markdownView->refreshExtraCaretBlinking();
    else
        m_view->viewport()->update();
}

namespace {

// Runs the controller's callbacks when Qt undoes or redoes the step holding it.
class CallbackUndoItem : public QAbstractUndoItem {
  public:
    CallbackUndoItem(std::function<void()> undo, std::function<void()> redo)
        : m_undo(std::move(undo)), m_redo(std::move(redo)) {}
    void undo() override {
        if (m_undo) m_undo();
    }
    void redo() override {
        if (m_redo) m_redo();
    }

  private:
    std::function<void()> m_undo;
    std::function<void()> m_redo;
};

}  // namespace

bool QTextEditAdapter::beginUndoGroup(bool joinPrevious) {
    if (!m_view || !m_view->isUndoRedoEnabled()) return false;
    QTextDocument* document = m_view->document();
    if (m_groupDepth++ > 0) return joinPrevious;
    // The group's cursor stays at 0: Qt then records no cursor move of its own inside the
    // step, and the cursors come back through the controller's entries alone.
    m_group = QTextCursor(document);
    const bool join = joinPrevious && document->revision() == m_lastGroupRevision &&
                      document->availableUndoSteps() == m_lastGroupSteps &&
                      document->availableRedoSteps() == 0;
    if (join)
        m_group.joinPreviousEditBlock();
    else
        m_group.beginEditBlock();
    return join;
}

void QTextEditAdapter::endUndoGroup() {
    if (!m_view || m_groupDepth == 0) return;
    if (--m_groupDepth > 0) return;
    m_group.endEditBlock();
    m_group = QTextCursor();
    m_lastGroupRevision = m_view->document()->revision();
    m_lastGroupSteps = m_view->document()->availableUndoSteps();
}

void QTextEditAdapter::addUndoAction(std::function<void()> undo, std::function<void()> redo) {
    if (!m_view || !m_view->isUndoRedoEnabled()) return;
    m_view->document()->appendUndoItem(new CallbackUndoItem(std::move(undo), std::move(redo)));
}

const QTextDocument* QTextEditAdapter::layoutDocument() const {
    return m_view ? m_view->document() : nullptr;
}

QTextEdit* QTextEditAdapter::presentationView() const { return m_view; }

std::optional<bool> QTextEditAdapter::spellingSetting(SpellingSetting setting) const {
    // Only the Markdown text view checks spelling, and only through an installed provider;
    // Qt's text view has no correction, substitution or replacement switches at all.
    const auto* view = qobject_cast<const MarkdownTextView*>(m_view.data());
    if (!view || !view->hasSpellingProvider()) return std::nullopt;
    switch (setting) {
    case SpellingSetting::continuous: return view->isContinuousSpellCheckingEnabled();
    case SpellingSetting::grammar: return view->isGrammarCheckingEnabled();
    default: return std::nullopt;
    }
}

void QTextEditAdapter::setSpellingSetting(SpellingSetting setting, bool on) {
    auto* view = qobject_cast<MarkdownTextView*>(m_view.data());
    if (!view || !view->hasSpellingProvider()) return;
    if (setting == SpellingSetting::continuous) view->setContinuousSpellCheckingEnabled(on);
    if (setting == SpellingSetting::grammar) view->setGrammarCheckingEnabled(on);
}

std::shared_ptr<QTextEditAdapter> textEditAdapter(QTextEdit* view) {
    if (!view) return nullptr;
    const QVariant stored = view->property(kAdapterProperty);
    if (stored.canConvert<std::shared_ptr<QTextEditAdapter>>()) {
        if (auto adapter = stored.value<std::shared_ptr<QTextEditAdapter>>()) return adapter;
    }
    auto adapter = std::make_shared<QTextEditAdapter>(view);
    view->setProperty(kAdapterProperty, QVariant::fromValue(adapter));
    return adapter;
}

std::shared_ptr<MarkdownEditingController> markdownEditingController(QTextEdit* view) {
    if (!view) return nullptr;
    const QVariant stored = view->property(kControllerProperty);
    if (!stored.canConvert<std::shared_ptr<MarkdownEditingController>>()) return nullptr;
    return stored.value<std::shared_ptr<MarkdownEditingController>>();
}

void setMarkdownEditingController(QTextEdit* view,
                                  const std::shared_ptr<MarkdownEditingController>& controller) {
    if (!view) return;
    if (!controller) {
        view->setProperty(kControllerProperty, QVariant());
        return;
    }
    view->setProperty(kControllerProperty, QVariant::fromValue(controller));
    view->setUndoRedoEnabled(true);
    controller->attach(textEditAdapter(view));
}

std::shared_ptr<MarkdownEditingController> markdownEditing(QTextEdit* view) {
    if (!view) return nullptr;
    if (auto controller = markdownEditingController(view)) return controller;
    auto controller = std::make_shared<MarkdownEditingController>(nullptr);
    setMarkdownEditingController(view, controller);
    return controller;
}

}  // namespace MarkdownEditing
