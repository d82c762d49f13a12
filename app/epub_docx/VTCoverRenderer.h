#pragma once
// Draws a cover design into a bitmap and writes finished covers as PNG files. Every length is
// a fraction of the canvas, so the builder's preview (320 x 512) and the exported cover
// (1600 x 2560) show the same layout. Text colours follow the median brightness of what lies
// behind each text block, sampled from the canvas itself.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

enum class VTCoverBackgroundMode { tile, fill, stretch };

class VTCoverRenderer {
  public:
    static QImage renderCoverImage(const QString& title, const QString& author, const QColor& mainColor,
                                   const std::optional<QColor>& bottomColor, double width, double height, const QImage& logo,
                                   const QImage& backgroundImage, VTCoverBackgroundMode mode, const QString& fontFamily);
    // "Vantry-EPUB-Cover-<UUID>.png" in the private temporary folder; nothing on failure.
    static std::optional<QString> writeCoverPNG(const QImage& image);
    static constexpr const char* kCoverFilePrefix = "Vantry-EPUB-Cover-";

    // Rectangles with the origin at the canvas's bottom left, y growing upwards.
    static void drawCoverBackgroundImage(QPainter& painter, const QImage& image, VTCoverBackgroundMode mode, const QRectF& rect,
                                         double canvasHeight);
    static double coverColorLuminance(const QColor& colour);
    static double medianCoverLuminance(const QImage& bitmap, const QRectF& rect, double fallback);
    static QFont coverTextFont(const QString& family, double size, bool semibold);

    // The size search of one text block: from the first size down by steps until the wrapped
    // text fits the largest block height or the smallest size is passed.
    struct Fit {
        QFont font;
        double size = 0;
        double measuredHeight = 0;  // rounded up to a whole point
    };
    static Fit fitText(const QString& text, const QString& family, bool semibold, double firstSize, double smallestSize,
                       double largestHeight, double columnWidth, const QImage& device);
};
