#pragma once
// Drawing helpers shared by the default cover and the cover renderer. Canvases are drawn in
// points with one pixel per point; rectangles given to these helpers are in the painter's own
// coordinates (origin at the top left).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace VTCoverDrawing {

// An ARGB canvas whose fonts measure one point per pixel; null when it cannot be allocated.
QImage makeCanvas(int width, int height);

// Height of the text wrapped at word boundaries to the width, line leading included.
double measureTextHeight(const QString& text, const QFont& font, double width, const QImage& device);

struct TextStyle {
    QColor color;
    double outlineWidth = 0;  // in pixels; 0 for none
    QColor outlineColor;
    std::optional<QColor> shadowColor;
    double shadowBlur = 0;
};

// Centred, word-wrapped, starting at the top of the rectangle and clipped to it.
void drawText(QPainter& painter, const QString& text, const QFont& font, const QRectF& rect, const TextStyle& style,
              const QImage& device);

// A rectangle given with its origin at the bottom left of a canvas of the height, turned into
// the painter's coordinates.
inline QRectF flipped(const QRectF& r, double canvasHeight) {
    return QRectF(r.x(), canvasHeight - r.y() - r.height(), r.width(), r.height());
}

// Decodes an image file under the allocation limit; null when it is not an image.
QImage loadImage(const QString& path);

}  // namespace VTCoverDrawing
