#pragma once
// How many lines a text takes in a column: the paginator's measure of element heights.
#include <cstdint>
#include <memory>

#include "Screenplay/SPText.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

class SPLineMeasurer {
  public:
    virtual ~SPLineMeasurer() = default;
    // Lines the text takes in a column `width` points wide; 0 for the empty text.
    virtual std::int64_t lineCount(sptext::View text, std::int64_t width) = 0;
};

// Courier 12 pt laid out in a column: every character is 0.6 em (7.2 pt) wide, lines break at
// the line-break opportunities of the Unicode line-breaking rules (white space at the end of a
// line hangs past the column), a word wider than the column is broken between characters, and
// every hard line break starts a new line (one at the very end adds none). A column narrower
// than one character holds one character a line. Not thread-safe: one per paginator.
class SPCourierMeasurer : public SPLineMeasurer {
  public:
    SPCourierMeasurer();
    ~SPCourierMeasurer() override;
    std::int64_t lineCount(sptext::View text, std::int64_t width) override;
    // The characters of a column: ⌊width ÷ 7.2⌋, at least 1.
    static std::int64_t columns(std::int64_t width);

  private:
    std::unique_ptr<icu::BreakIterator> m_lines;
};
