#pragma once
// Whether an image may be handed to the image decoders.
#include <QUrl>

class VTResourceValidator {
  public:
    // Images larger than this many pixels are refused before they are decoded.
    static constexpr qint64 kMaxPixels = 100LL * 1000 * 1000;

    // False for no URL; true for anything that is not a PNG by its extension and for remote
    // URLs (not checked). A local PNG must be readable, non-empty, decodable, have a positive
    // width and height, and stay within the pixel budget.
    static bool validatePNG(const QUrl& url);
};
