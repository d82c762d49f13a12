#pragma once
// A plain-text view on ruled paper: a faint picture may lie behind the text, and a ruled line
// runs under every line of text and on down to the bottom of the view. The settings editors,
// the JSON view and the keyword lists build on it. Escape moves the focus back, Tab and
// Shift+Tab move it on and back instead of typing. Main thread.
#include <QColor>
#include <QImage>
#include <QPlainTextEdit>
#include <functional>

class KBLinedTextView : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit KBLinedTextView(QWidget* parent = nullptr);

    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // With a picture set: whether the ruled lines are drawn as well (without one they always are).
    bool drawsLinesAndImage() const { return m_drawsLinesAndImage; }
    void setDrawsLinesAndImage(bool draws);

    // Called after every change of the text: the older preferences window's dirty state
    // (unset: nothing). One hook for every lined view.
    static void setDirtyStateHook(std::function<void()> hook);
    static void runDirtyStateHook();

    // The y positions (viewport coordinates) of the ruled lines the last paint drew.
    QList<int> lastRuledLines() const { return m_lastRuledLines; }
    // Where the picture went at the last paint (empty when none was drawn).
    QRectF lastImageRect() const { return m_lastImageRect; }

    // The ruled lines for a drawn area: under each line fragment, then every `lineHeight`
    // further on until the area's bottom.
    static QList<int> ruledLinePositions(const QList<QRectF>& fragments, const QRectF& area,
                                         qreal lineHeight);
    // The picture scaled to the area's height (centred across it), or to its width when that
    // is too wide (centred down it).
    static QRectF imageRectInArea(const QSizeF& imageSize, const QRectF& area);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Draws what lies under the text; subclasses add to it.
    virtual void drawViewBackground(QPainter& painter, const QRectF& area);

  private:
    QColor m_lineColor;
    QImage m_image;
    bool m_drawsLinesAndImage = false;
    QList<int> m_lastRuledLines;
    QRectF m_lastImageRect;
};
