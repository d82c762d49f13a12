#pragma once
// The geometry the text view measures for one caret, in text-container coordinates (y grows
// downwards; lengths in points).
#include <QRectF>
#include <optional>

namespace MarkdownEditing {

struct CaretLayout {
    double insertionX = 0;
    // The line fragment that holds the insertion point.
    QRectF fragment;
    // y of the line's baseline at the insertion point.
    double baseline = 0;
    // x of the following insertion point on the same line; none at the end of a line.
    std::optional<double> nextInsertionX;
    // Width of one space in the caret's font.
    double spaceWidth = 0;

    CaretLayout() = default;
    CaretLayout(double insertionX, QRectF fragment, double baseline,
                std::optional<double> nextInsertionX, double spaceWidth)
        : insertionX(insertionX),
          fragment(fragment),
          baseline(baseline),
          nextInsertionX(nextInsertionX),
          spaceWidth(spaceWidth) {}

    friend bool operator==(const CaretLayout& a, const CaretLayout& b) {
        return a.insertionX == b.insertionX && a.fragment == b.fragment &&
               a.baseline == b.baseline && a.nextInsertionX == b.nextInsertionX &&
               a.spaceWidth == b.spaceWidth;
    }
};

}  // namespace MarkdownEditing
