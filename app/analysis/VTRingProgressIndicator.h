#pragma once
// A ring progress indicator: a background ring with a progress ring drawn over it, clockwise
// from the top. Progress is shown clamped to 0..1, with at least 0.01 of the ring drawn; until
// a positive progress arrives it may spin (indeterminate).
#include <QColor>
#include <QTimer>
#include <QWidget>

class VTRingProgressIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit VTRingProgressIndicator(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color);
    void setRingColor(const QColor& ring, const QColor& backgroundRing);
    void setRingThickness(qreal thickness);
    void setRingRadius(qreal radius);
    // A fraction; a positive value stops the indeterminate animation.
    void showProgress(double fraction);
    void setIndeterminate(bool on);
    bool isIndeterminate() const { return m_timer.isActive(); }

    QColor backgroundColor() const { return m_background; }
    QColor ringColor() const { return m_ring; }
    QColor backgroundRingColor() const { return m_backgroundRing; }
    qreal ringThickness() const { return m_thickness; }
    qreal ringRadius() const { return m_radius; }
    // The value last given, and the share of the ring drawn for it.
    double progress() const { return m_progress; }
    double displayedProgress() const;
    // How many times the rings were rebuilt (a colour, thickness or radius change).
    int ringBuilds() const { return m_builds; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    QColor m_background = Qt::transparent;
    QColor m_ring = QColor::fromRgbF(0.325f, 0.583f, 0.743f, 0.35f);
    QColor m_backgroundRing = QColor::fromRgbF(0.605f, 0.605f, 0.605f, 0.2f);
    qreal m_thickness = 8;
    qreal m_radius = 10;
    double m_progress = 0;
    int m_angle = 0;
    int m_builds = 0;
    QTimer m_timer;
};
