// Small pieces for the linear-time scanners that stand in for regular expressions whose
// backtracking would be quadratic on hostile text. Positions are UTF-8 byte offsets at
// character starts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace textifier::scan {

inline constexpr size_t npos = std::string_view::npos;

inline size_t char_length(std::string_view t, size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    const size_t l = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(l, t.size() - i);
}

// "\s" of the regular-expression engine: Unicode White_Space.
inline bool white_space_at(std::string_view t, size_t i, size_t* len) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
        *len = 1;
        return b == ' ' || (b >= 0x09 && b <= 0x0D);
    }
    size_t j = i;
    UChar32 c;
    U8_NEXT(t.data(), j, t.size(), c);
    *len = j - i;
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// The line ends that "." does not match: LF, VT, FF, CR, U+0085, U+2028, U+2029.
inline bool line_terminator_at(std::string_view t, size_t i) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b >= 0x0A && b <= 0x0D) return true;
    if (b == 0xC2) return i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85;
    if (b == 0xE2)
        return i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(t[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(t[i + 2]) == 0xA9);
    return false;
}

// The first position at or after a start where a predicate holds. Queries that move forward
// reuse the previous answer, so a scan over the whole text costs linear time.
class NextFinder {
public:
    template <typename Pred>
    size_t find(size_t from, Pred&& pred, std::string_view t) {
        if (query_ != npos && from >= query_ && (result_ == npos || from <= result_))
            return result_;
        size_t i = from;
        while (i < t.size() && !pred(i)) i += char_length(t, i);
        query_ = from;
        result_ = i < t.size() ? i : npos;
        return result_;
    }

private:
    size_t query_ = npos;
    size_t result_ = npos;
};

}  // namespace textifier::scan
