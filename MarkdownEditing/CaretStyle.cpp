/*
 * Gives caret shapes and motions their text names and turns such names back into values. The
 * parsers walk the lists of all values and compare names, so names, lists and enums have to be
 * kept in step.
 */
#include "MarkdownEditing/CaretStyle.h"

#include <QHashFunctions>

namespace MarkdownEditing {

namespace {

// Indexed by the enum's integer value, so the order must match the declaration of Shape; kMotions
// follows Motion in the same way.
constexpr const char* kShapes[] = {"system", "bar", "underline", "halfBlock", "block"};
constexpr const char* kMotions[] = {"blink", "steady", "pulse"};

}  // namespace

// Switching the custom colour off drops the stored one, so switching it on again later starts from
// the fallback.
CaretStyle CaretStyle::withCustomColor(bool useCustomColor, const CaretColor& fallback) const {
    CaretStyle copy = *this;
    copy.color = useCustomColor ? std::optional<CaretColor>(color.value_or(fallback))
                                : std::nullopt;
    return copy;
}

QString rawValue(CaretStyle::Shape shape) {
    return QString::fromLatin1(kShapes[int(shape)]);
}

QString rawValue(CaretStyle::Motion motion) {
    return QString::fromLatin1(kMotions[int(motion)]);
}

// The comparison is exact and case-sensitive; an unknown name gives none. A shape left out of
// allCaretShapes could be written but not read back.
std::optional<CaretStyle::Shape> caretShapeFromRawValue(const QString& raw) {
    for (auto shape : allCaretShapes())
        if (rawValue(shape) == raw) return shape;
    return std::nullopt;
}

std::optional<CaretStyle::Motion> caretMotionFromRawValue(const QString& raw) {
    for (auto motion : allCaretMotions())
        if (rawValue(motion) == raw) return motion;
    return std::nullopt;
}

const QList<CaretStyle::Shape>& allCaretShapes() {
    static const QList<CaretStyle::Shape> all{CaretStyle::Shape::system, CaretStyle::Shape::bar,
                                              CaretStyle::Shape::underline,
                                              CaretStyle::Shape::halfBlock,
                                              CaretStyle::Shape::block};
    return all;
}

const QList<CaretStyle::Motion>& allCaretMotions() {
    static const QList<CaretStyle::Motion> all{CaretStyle::Motion::blink,
                                               CaretStyle::Motion::steady,
                                               CaretStyle::Motion::pulse};
    return all;
}

// Hashes the name rather than the number, so equal values hash alike for the same seed.
size_t qHash(CaretStyle::Shape shape, size_t seed) {
    return ::qHash(rawValue(shape), seed);
}

size_t qHash(CaretStyle::Motion motion, size_t seed) {
    return ::qHash(rawValue(motion), seed);
}

}  // namespace MarkdownEditing
