#pragma once
// The ruled text view of a stylesheet shown in a popover: properties blue, values green, a
// line that is neither a declaration nor a brace line dark red, and a faint band on every line
// that opens or closes a block. Texts of more than 1000 lines get no marks at all. Escape closes
// the popover, Tab types a tab and Shift+Tab moves the focus back. Colours are display only.
// Main thread.
#include <QPointer>
#include <vector>

#include "app/classic_editor/KBLinedTextView.h"

class QSyntaxHighlighter;

class KBLinedCSSTextView : public KBLinedTextView {
    Q_OBJECT
  public:
    static constexpr int kMaxLines = 1000;

    explicit KBLinedCSSTextView(QWidget* parent = nullptr);

    QWidget* parentPopover() const { return m_parentPopover; }
    void setParentPopover(QWidget* popover) { m_parentPopover = popover; }

    // Zero-based line of a character index (lines end at "\n").
    int lineNumberForCharacterIndex(qsizetype index) const;
    int lastCursorLine() const { return m_lastCursorLine; }

    // The marks of a text: bands by line, colours by position in the text.
    struct Mark {
        enum class Kind { band, property, value, invalid };
        Kind kind = Kind::band;
        int line = 0;
        qsizetype start = 0;  // in the text
        qsizetype length = 0;
    };
    static std::vector<Mark> cssMarks(const QString& text, int maxLines = kMaxLines);
    // The marks of one line, positions within it.
    static std::vector<Mark> cssLineMarks(const QString& line);
    static QColor colorOf(Mark::Kind kind);

    // The bands the last paint filled (viewport coordinates).
    QList<QRectF> lastBands() const { return m_lastBands; }
    bool marksShown() const { return m_marksShown; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawViewBackground(QPainter& painter, const QRectF& area) override;

  private:
    void didChangeText();
    QPointer<QWidget> m_parentPopover;
    int m_lastCursorLine = -1;
    bool m_marksShown = true;
    QSyntaxHighlighter* m_colors = nullptr;
    QList<QRectF> m_lastBands;
};
