#pragma once
// The mini map strip along the preview's right edge: the page thumbnail, a box for the part
// in view and coloured bookmark marks. A click jumps, a drag moves the box, Alt scrubs
// without a click, a click on a mark opens that bookmark, and with Ctrl held a magnifier
// beside the strip shows the page at reading size. Qt's y already grows downwards. Main
// thread only.
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

struct VTMiniMapMark {
    int index = 0;       // 0 for the first bookmark; drawn as index + 1
    double ratio = 0;    // 0 at the top of the document, 1 at the bottom
    QString title;
};

// The magnifier's size and place: S is the strip in screen coordinates, V the screen's
// available area, docWidth the document width in points, pointerY the pointer's screen y.
struct VTMagnifierGeometry {
    static QSizeF panelSize(const QRectF& strip, const QRectF& available, double docWidth);
    static QRectF panelFrame(const QRectF& strip, const QRectF& available, double docWidth,
                             double pointerY);
};

class VTMiniMapOverlayView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kMarkHitDistance = 8;
    explicit VTMiniMapOverlayView(QWidget* parent = nullptr);
    ~VTMiniMapOverlayView() override;

    bool tabsOnly() const { return m_tabsOnly; }
    void setTabsOnly(bool on);
    bool dragging() const { return m_dragging; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    double viewportOrigin() const { return m_viewportOrigin; }
    double viewportHeight() const { return m_viewportHeight; }
    void updateViewportOrigin(double origin, double height);
    QList<VTMiniMapMark> bookmarkMarks() const { return m_marks; }
    void setBookmarkMarks(const QList<VTMiniMapMark>& marks);
    static QColor bookmarkColor(int index);
    double documentPointsPerPixel() const { return m_pointsPerPixel; }
    void setDocumentPointsPerPixel(double p) { m_pointsPerPixel = p; }

    std::function<void(double ratio)> scrollToRatioHandler;
    std::function<void(int index)> bookmarkClickHandler;
    std::function<void(bool inside)> hoverHandler;
    // A slice of the live page: ratio of its centre, height in document points. A slice on its
    // way is `pending`: the magnifier then waits for it (sliceArrived) instead of enlarging
    // the thumbnail; no image and not pending: the thumbnail stands in.
    struct Slice {
        QImage image;
        bool pending = false;
    };
    std::function<Slice(double ratio, double height)> documentSliceHandler;
    // A slice the magnifier waited for is in: it is shown where the pointer last asked.
    void sliceArrived();

    QRectF viewportRect() const;
    double ratioFromY(double y) const;
    // The first mark within 8 points of y, or none.
    std::optional<VTMiniMapMark> bookmarkMarkAtY(double y) const;
    void scrollToRatio(double ratio);
    void showMagnifierAt(const QPointF& localPos);
    void hideMagnifier();
    QWidget* magnifierPanel() const { return m_magnifier; }
    QImage magnifierImage() const { return m_magnifierImage; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ensureMagnifier();
    std::optional<QPointF> m_magnifierWanted;  // where the magnifier was last asked for
    void drawBookmarkMarks(class QPainter& p);

    bool m_tabsOnly = false;
    bool m_dragging = false;
    QImage m_image;
    double m_viewportOrigin = 0;
    double m_viewportHeight = 0.15;
    QList<VTMiniMapMark> m_marks;
    double m_pointsPerPixel = 0;
    double m_dragOffset = 0;
    QPointer<QLabel> m_magnifier;
    QImage m_magnifierImage;
};
