#pragma once
// The pure functions behind custom carets: the rectangle of a caret shape and the decision of
// what to draw for one caret at one moment.
#include <QRectF>

#include "MarkdownEditing/CaretColor.h"
#include "MarkdownEditing/CaretLayout.h"
#include "MarkdownEditing/CaretPaint.h"
#include "MarkdownEditing/CaretStyle.h"

namespace MarkdownEditing::CaretPainter {

QRectF rect(CaretStyle::Shape shape, const CaretLayout& layout);

// isActive: the view's window is active and the view has focus; blinkOn: the blink phase;
// reduceMotion: the user asked for less motion; fallbackColor: the view's caret colour;
// phase: seconds since pulsing began.
CaretPaint paint(const CaretStyle& style, const CaretLayout& layout, bool isActive, bool blinkOn,
                 bool reduceMotion, const CaretColor& fallbackColor, double phase);

}  // namespace MarkdownEditing::CaretPainter
