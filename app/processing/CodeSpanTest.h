#pragma once
// Whether a place in a text lies inside an inline code span, as the hashtag, highlight and
// inline maths conversions judge it: an odd number of backticks comes before the place.
#include <QString>

namespace VTNSString {

// The count moves from the last place asked to the next, so testing every match of a text in
// text order (or in reverse) costs one walk of it.
class VTCodeSpanTest {
public:
    explicit VTCodeSpanTest(const QString& text) : m_text(text) {}
    // The range's length does not matter (it is only logged); places past the end are clamped.
    bool contains(qsizetype location, qsizetype length = 0);

private:
    const QString& m_text;
    qsizetype m_counted = 0;    // backticks are counted before this place
    qsizetype m_backticks = 0;  // backticks before m_counted
};

// One place.
bool VTRangeInCodeSpan(const QString& text, qsizetype location, qsizetype length = 0);

}  // namespace VTNSString
