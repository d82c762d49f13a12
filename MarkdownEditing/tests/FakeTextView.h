#pragma once
// A text view for the controller tests: it keeps its text and selection, records every undo
// step, change notice, scroll and typewriter call, and can be made read-only or given a veto.
#include <QList>
#include <QString>
#include <functional>

#include "MarkdownEditing/TextViewAdapter.h"

namespace MarkdownEditing::testing {

class FakeTextView : public TextViewAdapter {
  public:
    struct UndoStep {
        TextRange range;  // the range of the new text
        QString oldText;
        QString newText;
    };

    explicit FakeTextView(QString text = QString(), TextRange selection = TextRange())
        : m_text(std::move(text)), m_selection(selection) {}

    QString text() const override { return m_text; }
    TextRange selectedRange() const override { return m_selection; }
    void setSelectedRange(const TextRange& range) override {
        m_selection = range;
        selectionsSet.append(range);
    }
    bool shouldChangeText(const TextRange& range, const QString& replacement) override {
        if (readOnly) return false;
        return !veto || veto(range, replacement);
    }
    void replaceCharacters(const TextRange& range, const QString& replacement) override {
        undoStack.append({TextRange(range.location, replacement.size()),
                          m_text.mid(range.location, range.length), replacement});
        m_text.replace(range.location, range.length, replacement);
    }
    void didChangeText() override {
        ++changeNotices;
        selectionAtChangeNotice.append(m_selection);
    }
    void scrollRangeToVisible(const TextRange& range) override { scrolledTo.append(range); }
    void applyTypewriterScrolling(MarkdownTypewriterMode mode) override {
        typewriterCalls.append(mode);
    }

    // Reverts the last step, as the view's undo would.
    bool undo() {
        if (undoStack.isEmpty()) return false;
        const UndoStep step = undoStack.takeLast();
        m_text.replace(step.range.location, step.range.length, step.oldText);
        return true;
    }

    bool readOnly = false;
    std::function<bool(const TextRange&, const QString&)> veto;
    QList<UndoStep> undoStack;
    int changeNotices = 0;
    QList<TextRange> selectionsSet;
    QList<TextRange> selectionAtChangeNotice;
    QList<TextRange> scrolledTo;
    QList<MarkdownTypewriterMode> typewriterCalls;

  private:
    QString m_text;
    TextRange m_selection;
};

}  // namespace MarkdownEditing::testing
