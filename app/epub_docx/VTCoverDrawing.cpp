/*
 * Turns text into glyph outlines and paints them with an optional blurred shadow and outline, and
 * also makes canvases and decodes image files. Measuring and drawing share one layout routine, so
 * a height from measureTextHeight holds for drawText as long as text, font, width and device are
 * the same. The device passed in supplies the resolution at which font points become pixels, which
 * is why a canvas from makeCanvas should be given to both.
 */
#include "app/epub_docx/VTCoverDrawing.h"

#include <QGlyphRun>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

#include "app/epub_docx/VTEPUBGenerator.h"

namespace VTCoverDrawing {
namespace {

// 72 dots per inch: a point is a pixel.
constexpr int kDotsPerMeter72 = 2835;

// Width must be set before the height is read, since setting it is what breaks the line. Each line
// is placed at the sum of the heights above it. Wrapping is at word boundaries only, so a single
// word wider than the column stays whole.
void layOut(QTextLayout& layout, double width) {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// Glyph outlines start at their own origin, so each is moved by its position in the layout plus
// the text's origin. Text that needs several fonts comes as several runs, each with its own raw
// font.
QPainterPath textPath(QTextLayout& layout, const QPointF& origin) {
    QPainterPath path;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            QPainterPath glyph = font.pathForGlyph(glyphs[i]);
            glyph.translate(origin + positions[i]);
            path.addPath(glyph);
        }
    }
    return path;
}

// Three box passes in each direction come close to a Gaussian of the radius.
void blurAlpha(QImage& image, int radius) {
    // Only alpha survives: every pixel is rewritten as black with the blurred alpha. The image
    // must have 32-bit pixels, because rows are read as QRgb.
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h)), out(std::max(w, h));
    auto pass = [&](int count, int length, auto get, auto set) {
        for (int k = 0; k < count; ++k) {
            for (int i = 0; i < length; ++i) line[i] = get(k, i);
            for (int round = 0; round < 3; ++round) {
                long sum = 0;
                for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, length - 1)];
                for (int i = 0; i < length; ++i) {
                    out[i] = int(sum / (2 * radius + 1));
                    sum += line[std::min(i + radius + 1, length - 1)] - line[std::max(i - radius, 0)];
                }
                std::swap(line, out);
            }
            for (int i = 0; i < length; ++i) set(k, i, line[i]);
        }
    };
    auto alphaAt = [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]); };
    auto setAlpha = [&](int x, int y, int a) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        row[x] = qRgba(0, 0, 0, std::clamp(a, 0, 255));
    };
    pass(h, w, [&](int y, int x) { return alphaAt(x, y); }, [&](int y, int x, int a) { setAlpha(x, y, a); });
    pass(w, h, [&](int x, int y) { return alphaAt(x, y); }, [&](int x, int y, int a) { setAlpha(x, y, a); });
}

}  // namespace

QImage makeCanvas(int width, int height) {
    // Negative sizes become 0, which gives a null image. New image memory is uninitialised, so the
    // fill below is needed.
    QImage canvas(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return canvas;
    canvas.setDotsPerMeterX(kDotsPerMeter72);
    canvas.setDotsPerMeterY(kDotsPerMeter72);
    canvas.fill(Qt::transparent);
    return canvas;
}

double measureTextHeight(const QString& text, const QFont& font, double width, const QImage& device) {
    QTextLayout layout(text, font, const_cast<QImage*>(&device));
    layOut(layout, width);
    return layout.boundingRect().height();
}

void drawText(QPainter& painter, const QString& text, const QFont& font, const QRectF& rect, const TextStyle& style,
              const QImage& device) {
    QTextLayout layout(text, font, const_cast<QImage*>(&device));
    layOut(layout, rect.width());
    const QPainterPath path = textPath(layout, rect.topLeft());
    painter.save();
    // The clip also cuts off any shadow or outline that reaches outside the rectangle.
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::Antialiasing);
    if (style.shadowColor && style.shadowBlur > 0) {
        // A shadowBlur of 20.48 gives a radius of 11. The layer is widened by twice that on each
        // side so the blur has room to spread.
        const int radius = int(std::ceil(style.shadowBlur / 2));
        const QRect area = rect.toAlignedRect().adjusted(-2 * radius, -2 * radius, 2 * radius, 2 * radius);
        QImage layer(area.size(), QImage::Format_ARGB32);
        if (!layer.isNull()) {
            layer.fill(Qt::transparent);
            {
                QPainter p(&layer);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(-area.topLeft());
                p.fillPath(path, Qt::black);
            }
            blurAlpha(layer, radius);
            QImage tinted(layer.size(), QImage::Format_ARGB32_Premultiplied);
            tinted.fill(*style.shadowColor);
            {
                QPainter p(&tinted);
                // Keeps the shadow colour only where the blurred text has alpha, multiplying the
                // two, so a translucent shadow colour stays translucent.
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                p.drawImage(0, 0, layer);
            }
            painter.drawImage(area.topLeft(), tinted);
        }
    }
    painter.fillPath(path, style.color);
    // The stroke is centred on the glyph edge and painted after the fill, so half its width covers
    // the letter.
    if (style.outlineWidth > 0) painter.strokePath(path, QPen(style.outlineColor, style.outlineWidth));
    painter.restore();
}

QImage loadImage(const QString& path) {
    QImageReader reader(path);
    reader.setAllocationLimit(VTEPUBGenerator::kImageAllocationLimitMB);
    // Applies the orientation stored in the file, so callers get width and height of the upright
    // picture.
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace VTCoverDrawing
