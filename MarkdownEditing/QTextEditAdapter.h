#pragma once
// The controller's view over a QTextEdit, and the association that gives any QTextEdit its
// own controller (a property of the widget, released with it).
//
// The text is the document's raw text with U+2029 turned into "\n": the same length as the
// document's positions, UTF-16 units as the behaviours count them (toPlainText() would turn
// U+00A0 and U+2028 into other characters). One replacement is one QTextCursor edit block,
// one undo step.
#include <QMetaObject>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "MarkdownEditing/TextViewAdapter.h"

namespace MarkdownEditing {

class MarkdownEditingController;

class QTextEditAdapter : public TextViewAdapter {
  public:
    explicit QTextEditAdapter(QTextEdit* view);
    ~QTextEditAdapter() override;

    QTextEdit* view() const { return m_view; }

    QString text() const override;
    qsizetype textLength() const override;
    QString textIn(const TextRange& range) const override;
    TextRange selectedRange() const override;
    void setSelectedRange(const TextRange& range) override;
    bool shouldChangeText(const TextRange& range, const QString& replacement) override;
    void replaceCharacters(const TextRange& range, const QString& replacement) override;
    void didChangeText() override {}
    void scrollRangeToVisible(const TextRange& range) override;
    void setTextChangeHandler(std::function<void()> handler) override;
    void refreshCaretPresentation() override;
    void multiCursorsDidChange() override;
    bool beginUndoGroup(bool joinPrevious) override;
    void endUndoGroup() override;
    void addUndoAction(std::function<void()> undo, std::function<void()> redo) override;
    const QTextDocument* layoutDocument() const override;
    QTextEdit* presentationView() const override;
    std::optional<bool> spellingSetting(SpellingSetting setting) const override;
    void setSpellingSetting(SpellingSetting setting, bool on) override;

    // The raw text of a document as the behaviours read it.
    static QString documentText(const QTextDocument& document);
    // The units of whole texts read so far in this process: typing is held to it.
    static quint64 wholeTextUnitsRead();

    // Replaces a range of the document as one undo step whose Undo brings the caret back to
    // `undoCaret`.
    static void replaceAsOneStep(QTextDocument& document, const TextRange& range,
                                 const QString& replacement, qsizetype undoCaret);

  private:
    struct ChangeState;
    QPointer<QTextEdit> m_view;
    std::shared_ptr<ChangeState> m_change;
    QMetaObject::Connection m_connection;
    // The open undo group, and the document's state when the last one ended (a later group
    // may join it only while nothing has changed since).
    QTextCursor m_group;
    int m_groupDepth = 0;
    int m_lastGroupRevision = -1;
    int m_lastGroupSteps = -1;
};

// The controller associated with the widget, or null.
std::shared_ptr<MarkdownEditingController> markdownEditingController(QTextEdit* view);
// Stores the controller (strongly) and attaches it to the widget's adapter; null only clears
// the association.
void setMarkdownEditingController(QTextEdit* view,
                                  const std::shared_ptr<MarkdownEditingController>& controller);
// The associated controller, created with the default configuration when there is none.
std::shared_ptr<MarkdownEditingController> markdownEditing(QTextEdit* view);
// The widget's adapter, created on first use and kept with the widget.
std::shared_ptr<QTextEditAdapter> textEditAdapter(QTextEdit* view);

}  // namespace MarkdownEditing
