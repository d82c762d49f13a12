/*
 * Counts the lines a text fills by turning the column width into a number of characters and
 * walking ICU's line-break opportunities, adding up segments until one no longer fits. Short text
 * without line breaks is answered at once, and a plain character count stands in when the iterator
 * could not be created. Each lineCount call points the one shared iterator at its own text, so
 * calls on the same object must not overlap.
 */
#include "Screenplay/SPLineMeasurer.h"

#include <unicode/brkiter.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace {

std::int64_t codePoints(sptext::View s) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        ++n;
        if (U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) ++i;
    }
    return n;
}

}  // namespace

SPCourierMeasurer::SPCourierMeasurer() {
    UErrorCode status = U_ZERO_ERROR;
    m_lines.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) m_lines.reset();
}

SPCourierMeasurer::~SPCourierMeasurer() = default;

std::int64_t SPCourierMeasurer::columns(std::int64_t width) {
    // 7.2 points is 36/5, so integer division gives the floor: 250 * 5 / 36 = 34. The minimum of 1
    // keeps lineCount from dividing by zero.
    return std::max<std::int64_t>(1, width * 5 / 36);
}

std::int64_t SPCourierMeasurer::lineCount(sptext::View text, std::int64_t width) {
    if (text.empty()) return 0;
    const std::int64_t cols = columns(width);
    // A text never has more characters than UTF-16 units, so comparing units can miss a fit but
    // not claim a false one.
    if (std::int64_t(text.size()) <= cols &&
        std::none_of(text.begin(), text.end(), sptext::isLineBreak))
        return 1;
    if (!m_lines) return (codePoints(text) + cols - 1) / cols;

    // The iterator keeps a reference to the alias, which it only reads in this call.
    const icu::UnicodeString alias(false, text.data(), std::int32_t(text.size()));
    m_lines->setText(alias);
    std::int64_t lines = 1;
    std::int64_t used = 0;  // characters on the current line, hanging white space included
    std::int32_t start = m_lines->first();
    for (std::int32_t end = m_lines->next(); end != icu::BreakIterator::DONE;
         start = end, end = m_lines->next()) {
        const sptext::View segment = text.substr(std::size_t(start), std::size_t(end - start));
        std::size_t visibleLength = segment.size();
        while (visibleLength > 0 && sptext::isWhiteSpace(segment[visibleLength - 1]))
            --visibleLength;
        const std::int64_t visible = codePoints(segment.substr(0, visibleLength));
        const std::int64_t hanging = codePoints(segment.substr(visibleLength));
        if (used > 0 && used + visible > cols) {
            ++lines;
            used = 0;
        }
        if (visible > cols) {
            // The subtracted 1 keeps an exactly full line from opening another: with 10 columns,
            // 25 characters add 2 lines and leave 5 used, while 20 add 1 and leave 10.
            const std::int64_t extra = (visible - 1) / cols;
            lines += extra;
            used = visible - extra * cols + hanging;
        } else {
            used += visible + hanging;
        }
        const std::int32_t status = m_lines->getRuleStatus();
        const bool hard = status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT;
        if (hard && std::size_t(end) < text.size()) {
            ++lines;
            used = 0;
        }
    }
    return lines;
}
