#pragma once
// What a caret looks like: its shape, its own colour (none: the view's insertion-point
// colour) and how it changes over time. The system caret (shape system, no colour, blink) is
// the one Qt draws itself; every other style is drawn by the editor.
#include <QList>
#include <QString>
#include <optional>

#include "MarkdownEditing/CaretColor.h"

namespace MarkdownEditing {

struct CaretStyle {
    enum class Shape { system, bar, underline, halfBlock, block };
    enum class Motion { blink, steady, pulse };

    Shape shape = Shape::system;
    std::optional<CaretColor> color;
    Motion motion = Motion::blink;

    CaretStyle() = default;
    CaretStyle(Shape shape, std::optional<CaretColor> color = std::nullopt,
               Motion motion = Motion::blink)
        : shape(shape), color(color), motion(motion) {}

    static CaretStyle systemCaret() { return CaretStyle(); }

    bool isSystemDefault() const {
        return shape == Shape::system && !color && motion == Motion::blink;
    }
    // A copy whose colour is, when useCustomColor is true, its own or else the fallback, and
    // none otherwise.
    CaretStyle withCustomColor(bool useCustomColor, const CaretColor& fallback) const;

    friend bool operator==(const CaretStyle&, const CaretStyle&) = default;
};

QString rawValue(CaretStyle::Shape shape);
QString rawValue(CaretStyle::Motion motion);
std::optional<CaretStyle::Shape> caretShapeFromRawValue(const QString& raw);
std::optional<CaretStyle::Motion> caretMotionFromRawValue(const QString& raw);
const QList<CaretStyle::Shape>& allCaretShapes();
const QList<CaretStyle::Motion>& allCaretMotions();
size_t qHash(CaretStyle::Shape shape, size_t seed = 0);
size_t qHash(CaretStyle::Motion motion, size_t seed = 0);

}  // namespace MarkdownEditing
