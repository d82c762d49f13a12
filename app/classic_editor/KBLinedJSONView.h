#pragma once
// The ruled text view of JSON settings: monospaced, its whole text shown in red while it fails
// the JSON syntax check (a bare list of members without the braces counts as valid). Escape
// closes the popover that shows it, Tab types a tab and Shift+Tab moves the focus back. The
// check only parses: the text is never run. Main thread.
#include <QPointer>
#include <functional>
#include <vector>

#include "app/classic_editor/KBLinedTextView.h"

class KBLinedJSONView : public KBLinedTextView {
    Q_OBJECT
  public:
    explicit KBLinedJSONView(QWidget* parent = nullptr);

    // The popover Escape closes (held weakly).
    QWidget* parentPopover() const { return m_parentPopover; }
    void setParentPopover(QWidget* popover) { m_parentPopover = popover; }

    bool textIsValid() const { return m_valid; }
    // The text's colour now: the control text colour, or pure red.
    QColor currentTextColor() const;

    // The check: quotes straightened, trimmed, line breaks removed, wrapped in braces unless it
    // is one object already, then parsed as the argument of JSON.stringify in a fresh script
    // engine. `globalsAfterCheck`: as for VTScriptSyntaxIsValid.
    static bool jsonSyntaxIsValid(const QString& text, QStringList* globalsAfterCheck = nullptr);

    // The dirty-state hook (KBLinedTextView::setDirtyStateHook) also runs before every key.

    // The colours of one line of valid JSON text: braces amber, keys with their quotes and
    // string values blue, other values green. Positions are within the line.
    struct Mark {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor color;
    };
    static std::vector<Mark> jsonLineMarks(const QString& line);
    static QColor keyColor() { return QColor::fromRgbF(0, 0.5f, 0.8f); }
    static QColor braceColor() { return QColor::fromRgbF(0.8f, 0.6f, 0); }
    static QColor valueColor() { return QColor::fromRgbF(0, 0.6f, 0); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void didChangeText();
    QPointer<QWidget> m_parentPopover;
    class QSyntaxHighlighter* m_colors = nullptr;
    bool m_valid = true;
};
