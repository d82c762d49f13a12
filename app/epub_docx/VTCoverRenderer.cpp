/*
 * Composes a cover from a colour or gradient, an optional picture, title, author and logo, and can
 * write an image out as a PNG. Layout is computed with the origin at the bottom left and flipped
 * only when something is handed to the painter. The order of steps matters: the background is
 * painted first, text colours are then chosen by sampling it, and only afterwards are the texts
 * drawn, so no text affects the samples. The logo comes last, in the space left between title and
 * author. Sizes are fractions of the canvas, which keeps small and large renderings alike.
 */
#include "app/epub_docx/VTCoverRenderer.h"

#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include "platform/core/SaveFile.h"
#include <QUuid>

#include <algorithm>
#include <cmath>

#include "app/epub_docx/VTCoverDrawing.h"
#include "platform/core/StandardFolders.h"

namespace {

// Backgrounds brighter than this get dark text, all others light text. Pure green (0.7152) counts
// as light, pure red (0.2126) as dark.
constexpr double kBrightnessThreshold = 0.62;

}  // namespace

double VTCoverRenderer::coverColorLuminance(const QColor& colour) {
    const QColor c = colour.toRgb();
    // An invalid colour counts as black and so leads to light text. Alpha plays no part in the
    // result.
    if (!c.isValid()) return 0;
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// Samples the centres of a grid of at most 32 by 16 cells, so the cost stays bounded for large
// areas. The rectangle has its origin at the bottom left, like the layout. An empty rectangle or
// bitmap gives the fallback.
double VTCoverRenderer::medianCoverLuminance(const QImage& bitmap, const QRectF& rect, double fallback) {
    const double minX = std::floor(rect.left()), minY = std::floor(rect.top());
    const double maxX = std::ceil(rect.right()), maxY = std::ceil(rect.bottom());
    const long width = long(maxX - minX), height = long(maxY - minY);
    if (width < 1 || height < 1 || bitmap.width() < 1 || bitmap.height() < 1) return fallback;
    const long cols = std::min(width, 32L), rows = std::min(height, 16L);
    std::vector<double> samples;
    samples.reserve(size_t(cols * rows));
    for (long r = 0; r < rows; ++r) {
        for (long c = 0; c < cols; ++c) {
            const long y = long(minY) + (r * height + height / 2) / rows;
            // Adding half the width picks the middle of each cell: for a width of 1312 and 32
            // columns the offsets are 20, 61, 102 and so on. Areas narrower than 32 pixels are
            // sampled at every column.
            const long x = long(minX) + (c * width + width / 2) / cols;
            // Bitmap rows count from the top, so y = 0 maps to the last row. Clamping keeps
            // samples inside the bitmap when the rectangle reaches past it.
            const int row = int(std::clamp(long(bitmap.height()) - 1 - y, 0L, long(bitmap.height()) - 1));
            const int column = int(std::clamp(x, 0L, long(bitmap.width()) - 1));
            samples.push_back(coverColorLuminance(bitmap.pixelColor(column, row)));
        }
    }
    if (samples.empty()) return fallback;
    std::sort(samples.begin(), samples.end());
    // The median keeps a few very bright or dark spots from deciding the text colour. With an even
    // count it is the upper of the two middle values.
    return samples[samples.size() / 2];
}

QFont VTCoverRenderer::coverTextFont(const QString& family, double size, bool semibold) {
    QFont font;
    // A saved family may not be installed on this machine; the system font then takes its place,
    // with a lighter weight for semibold.
    if (!family.isEmpty() && QFontDatabase::families().contains(family)) {
        font = QFont(family);
        font.setWeight(semibold ? QFont::Bold : QFont::Normal);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    }
    // Qt rejects point sizes of zero or less.
    font.setPointSizeF(std::max(size, 0.5));
    return font;
}

// Shrinks the font step by step until the wrapped text is no taller than largestHeight. The limit
// is tested after measuring, so smallestSize ends the search rather than clamping it: from 128
// with limit 71.68 the step is 7.68, and the last size tried is 66.56. Text may still be too tall
// then, so callers cap the height themselves.
VTCoverRenderer::Fit VTCoverRenderer::fitText(const QString& text, const QString& family, bool semibold, double firstSize,
                                              double smallestSize, double largestHeight, double columnWidth, const QImage& device) {
    // The minimum step of 4 points keeps the number of layouts small on small canvases.
    const double step = std::max(0.06 * firstSize, 4.0);
    Fit fit;
    double size = firstSize;
    for (;;) {
        fit.font = coverTextFont(family, size, semibold);
        fit.size = size;
        fit.measuredHeight = std::ceil(VTCoverDrawing::measureTextHeight(text, fit.font, columnWidth, device));
        if (fit.measuredHeight <= largestHeight || size <= smallestSize) break;
        size -= step;
    }
    return fit;
}

void VTCoverRenderer::drawCoverBackgroundImage(QPainter& painter, const QImage& image, VTCoverBackgroundMode mode,
                                               const QRectF& rect, double canvasHeight) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    const QRectF target = VTCoverDrawing::flipped(rect, canvasHeight);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (mode) {
        case VTCoverBackgroundMode::tile: {
            painter.setClipRect(target);
            // Tiles are scaled as if the cover were 2560 high, so the pattern looks the same at
            // each size: on a 512 high canvas a 400 pixel image is drawn 80 wide.
            const double scale = rect.height() / 2560.0;
            // At least one pixel per tile, or the loops below would take tiny steps.
            const double tw = std::max(image.width() * scale, 1.0), th = std::max(image.height() * scale, 1.0);
            // Starts at the bottom left corner, as y grows upwards here. The half pixel stops
            // rounding from adding a sliver of a tile at the far edge.
            for (double y = rect.top(); y < rect.bottom() - 0.5; y += th)
                for (double x = rect.left(); x < rect.right() - 0.5; x += tw)
                    painter.drawImage(VTCoverDrawing::flipped(QRectF(x, y, tw, th), canvasHeight), image);
            break;
        }
        case VTCoverBackgroundMode::fill: {
            painter.setClipRect(target);
            // The larger ratio covers the whole area and the clip trims the rest: a 1000 x 1000
            // image on 1600 x 2560 is drawn 2560 x 2560, losing 480 on the left and right.
            const double scale = std::max(rect.width() / image.width(), rect.height() / image.height());
            const QSizeF size(image.width() * scale, image.height() * scale);
            painter.drawImage(QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
            break;
        }
        case VTCoverBackgroundMode::stretch:
            painter.drawImage(target, image);
            break;
    }
    painter.restore();
}

QImage VTCoverRenderer::renderCoverImage(const QString& title, const QString& author, const QColor& mainColor,
                                         const std::optional<QColor>& bottomColor, double W, double H, const QImage& logo,
                                         const QImage& backgroundImage, VTCoverBackgroundMode mode, const QString& fontFamily) {
    const int pw = int(std::lround(W)), ph = int(std::lround(H));
    QImage canvas = VTCoverDrawing::makeCanvas(pw, ph);
    // A null canvas is passed on to the caller, and writeCoverPNG turns it into no path.
    if (canvas.isNull()) return canvas;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    if (bottomColor && bottomColor->isValid()) {
        // Painter coordinates start at the top, so mainColor is the upper end of the gradient.
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, H));
        gradient.setColorAt(0, mainColor);
        gradient.setColorAt(1, *bottomColor);
        painter.fillRect(QRectF(0, 0, W, H), gradient);
    } else {
        painter.fillRect(QRectF(0, 0, W, H), mainColor);
    }
    const bool hasBackground = !backgroundImage.isNull() && backgroundImage.width() > 0 && backgroundImage.height() > 0;
    if (hasBackground) drawCoverBackgroundImage(painter, backgroundImage, mode, QRectF(0, 0, W, H), H);

    const double y0 = coverColorLuminance(mainColor);
    // On a 1600 x 2560 cover the side margins are 144, the top and bottom margins 204.8 and the
    // text column 1312 wide.
    const double mx = 0.09 * W, my = 0.08 * H, cw = W - 2 * mx;
    const QString titleText = title.isEmpty() ? QStringLiteral("Untitled") : title;
    const Fit titleFit = fitText(titleText, fontFamily, true, 0.05 * H, 0.028 * H, 0.26 * H, cw, canvas);
    // Text taller than the cap is cut off by the clip in drawText.
    const double th = std::min(0.26 * H, titleFit.measuredHeight);
    // The title hangs from the top margin: its rectangle grows downwards as the text gets taller.
    const QRectF titleRect(mx, H - my - th, cw, th);
    const bool titleLight = medianCoverLuminance(canvas, titleRect, y0) > kBrightnessThreshold;
    VTCoverDrawing::TextStyle titleStyle;
    titleStyle.color = titleLight ? QColor::fromRgbF(0.12f, 0.12f, 0.12f) : QColor(Qt::white);
    // Over a picture the local brightness can vary behind the letters, so a shadow of the opposite
    // tone keeps them apart from it.
    if (hasBackground) {
        titleStyle.shadowColor = titleLight ? QColor::fromRgbF(1, 1, 1, 0.55f) : QColor::fromRgbF(0, 0, 0, 0.55f);
        titleStyle.shadowBlur = 0.008 * H;
    }

    const bool hasAuthor = !author.trimmed().isEmpty();
    double ah = 0;
    Fit authorFit;
    QRectF authorRect;
    VTCoverDrawing::TextStyle authorStyle;
    if (hasAuthor) {
        authorFit = fitText(author, fontFamily, false, 0.025 * H, 0.016 * H, 0.12 * H, cw, canvas);
        ah = std::min(0.12 * H, authorFit.measuredHeight);
        // The author stands on the bottom margin and grows upwards.
        authorRect = QRectF(mx, my, cw, ah);
        const bool authorLight = medianCoverLuminance(canvas, authorRect, y0) > kBrightnessThreshold;
        authorStyle.color = authorLight ? QColor::fromRgbF(0.28f, 0.28f, 0.28f) : QColor::fromRgbF(0.9f, 0.9f, 0.9f);
        if (hasBackground) {
            authorStyle.shadowColor = authorLight ? QColor::fromRgbF(1, 1, 1, 0.55f) : QColor::fromRgbF(0, 0, 0, 0.55f);
            authorStyle.shadowBlur = 0.008 * H;
        }
    }
    VTCoverDrawing::drawText(painter, titleText, titleFit.font, VTCoverDrawing::flipped(titleRect, H), titleStyle, canvas);
    if (hasAuthor) VTCoverDrawing::drawText(painter, author, authorFit.font, VTCoverDrawing::flipped(authorRect, H), authorStyle, canvas);

    if (!logo.isNull() && logo.width() > 0 && logo.height() > 0) {
        // With H = 2560, an author 100 high and a title 200 high, the logo area runs from 394.4 to
        // 2065.6. Without an author it starts right at the margin, with no gap.
        const double bottom = my + ah + (ah > 0 ? 0.035 * H : 0);
        const double top = (H - my - th) - 0.035 * H;
        const QRectF area(mx, bottom, cw, std::max(top - bottom, 0.0));
        // Too little room between the texts means no logo, rather than one squeezed to a few
        // pixels.
        if (area.height() > 8) {
            // The smaller ratio fits the whole logo inside the area, and also enlarges small
            // logos.
            const double scale = std::min(cw / logo.width(), area.height() / logo.height());
            const QSizeF size(logo.width() * scale, logo.height() * scale);
            const QRectF flippedArea = VTCoverDrawing::flipped(area, H);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(flippedArea.center() - QPointF(size.width() / 2, size.height() / 2), size), logo);
        }
    }
    painter.end();
    return canvas;
}

std::optional<QString> VTCoverRenderer::writeCoverPNG(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding happens in memory, so a failure here leaves no file behind.
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    const QString path = QDir(platform::privateTempFolder())
                             .filePath(QString::fromLatin1(kCoverFilePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                       QStringLiteral(".png"));
    platform::SaveFile file(path);
    // The path is returned only after opening, writing all bytes and committing have succeeded.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) return std::nullopt;
    return path;
}
