#pragma once
// Line numbers beside a text view: a side widget in the view's left viewport margin, 40 points
// wide, numbering logical lines (blocks; a wrapped line gets one number), drawing only the
// visible ones and redrawn when the view scrolls or its text changes.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <QTextEdit>

namespace MarkdownEditing {

class LineNumberRulerView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kThickness = 40;
    static constexpr int kRightPadding = 6;
    static constexpr int kMinimumLeft = 2;

    // Installs a ruler in the view's left margin; none without a view.
    static LineNumberRulerView* install(QTextEdit* view);
    // Removes the ruler and gives the margin back.
    static void uninstall(QTextEdit* view, LineNumberRulerView* ruler);

    explicit LineNumberRulerView(QTextEdit* view);
    ~LineNumberRulerView() override;

    QTextEdit* targetTextView() const { return m_view; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QFont numberFont() const { return m_font; }

    struct Label {
        int number = 0;
        QPointF origin;  // top left of the label, ruler coordinates
        QSizeF size;
        friend bool operator==(const Label&, const Label&) = default;
    };
    // The numbers drawn for the visible area, top to bottom.
    QList<Label> visibleLabels() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();

    QPointer<QTextEdit> m_view;
    QColor m_textColor;
    QFont m_font;
    int m_previousLeftMargin = 0;
};

}  // namespace MarkdownEditing
