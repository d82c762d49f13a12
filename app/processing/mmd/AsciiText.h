#pragma once
// Byte tests and small conversions on ASCII text, shared by the converter's files.
#include <string>
#include <string_view>

#include "platform/core/HexDigits.h"

namespace mmd::detail::ascii {

inline constexpr size_t npos = std::string_view::npos;

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool isAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A lowercase hexadecimal digit's value, else -1: what appendHex writes, and nothing else.
inline int hexValue(char c) {
    return c >= 'A' && c <= 'F' ? -1 : platform::hexDigitValue(c);
}

// Each byte as two lowercase hexadecimal digits.
inline void appendHex(std::string& out, std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        out += platform::hexDigitLower(u >> 4);
        out += platform::hexDigitLower(u);
    }
}

inline std::string_view stringOrEmpty(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

}  // namespace mmd::detail::ascii
