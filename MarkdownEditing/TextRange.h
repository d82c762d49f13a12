#pragma once
// A range of text as (location, length) in UTF-16 code units, the unit of QString and of the
// text view. A missing location is TextRange::NotFound.
#include <QtGlobal>
#include <limits>

namespace MarkdownEditing {

struct TextRange {
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    qsizetype location = 0;
    qsizetype length = 0;

    constexpr TextRange() = default;
    constexpr TextRange(qsizetype location, qsizetype length)
        : location(location), length(length) {}

    // location + length, saturated instead of overflowing.
    constexpr qsizetype end() const {
        return length > 0 && location > NotFound - length ? NotFound : location + length;
    }
    constexpr bool isEmpty() const { return length == 0; }
    // location <= index < end.
    constexpr bool contains(qsizetype index) const { return index >= location && index < end(); }
    // Whether the two ranges share at least one unit.
    constexpr bool intersects(const TextRange& other) const {
        return length > 0 && other.length > 0 && location < other.end() &&
               other.location < end();
    }
    // Whether the range lies inside 0...textLength.
    constexpr bool fitsIn(qsizetype textLength) const {
        return location >= 0 && length >= 0 && location <= textLength &&
               length <= textLength - location;
    }

    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace MarkdownEditing
