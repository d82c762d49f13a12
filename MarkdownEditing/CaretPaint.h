#pragma once
// What to draw for one caret at one moment: a filled rectangle, Qt's own caret, or nothing.
#include <QRectF>

#include "MarkdownEditing/CaretColor.h"

namespace MarkdownEditing {

struct CaretPaint {
    enum class Kind {
        fill,     // fill rect with color at opacity × color.alpha (limited to 0...1)
        appKit,   // let Qt draw its own caret
        none,     // draw nothing now
    };

    Kind kind = Kind::none;
    QRectF rect;
    CaretColor color;
    double opacity = 0;

    static CaretPaint fill(QRectF rect, CaretColor color, double opacity) {
        return CaretPaint{Kind::fill, rect, color, opacity};
    }
    static CaretPaint appKit() { return CaretPaint{Kind::appKit, {}, {}, 0}; }
    static CaretPaint none() { return CaretPaint{}; }

    // The alpha to draw a fill with.
    double effectiveAlpha() const;

    friend bool operator==(const CaretPaint& a, const CaretPaint& b) {
        if (a.kind != b.kind) return false;
        return a.kind != Kind::fill ||
               (a.rect == b.rect && a.color == b.color && a.opacity == b.opacity);
    }
};

}  // namespace MarkdownEditing
