#pragma once
// The overlay the rules window shows while a file is dragged over it: one centred text
// ("Insert CSS File" ...), or two halves with a divider ("Test File" on the left, "Insert
// Text File" on the right) for a text file. Drawn in the window's own coordinates (origin
// top left); the right half begins at the divider.
#include <QRect>
#include <QString>
#include <QWidget>

class TessaryDragOverlayView : public QWidget {
    Q_OBJECT
  public:
    explicit TessaryDragOverlayView(QWidget* parent = nullptr);

    bool isSplitMode() const { return m_split; }
    QString leftText() const { return m_left; }
    QString rightText() const { return m_right; }
    QRect leftDropZone() const { return m_leftZone; }
    QRect rightDropZone() const { return m_rightZone; }
    // Whether the split form has been drawn (its zones are known) for the current size.
    bool hasDropZones() const { return m_zonesKnown; }

    void setSplitMode(bool split, const QString& leftText, const QString& rightText);
    // 0 outside split mode or outside both halves, 1 left, 2 right.
    int dropZoneForPoint(const QPoint& point) const;
    void highlightDropZone(int zone);
    int highlightedZone() const { return m_zone; }
    // Times the overlay asked to be drawn again (for tests: moving within a half redraws nothing).
    int redrawRequests() const { return m_redraws; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void drawSingleOverlay(QPainter& painter);
    void drawSplitOverlay(QPainter& painter);
    void computeZones();

    bool m_split = false;
    QString m_left, m_right;
    QRect m_leftZone, m_rightZone;
    bool m_zonesKnown = false;
    int m_zone = 0;
    int m_redraws = 0;
};
