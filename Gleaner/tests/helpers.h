// Pages and extractors as the tests use them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gleaner/Read.h"

namespace gleaner::testing {

// Time bounds catch work that grows with the square of the page; sanitized and unoptimised
// builds run several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kSlowdown = 4;
#elif !defined(NDEBUG)
inline constexpr double kSlowdown = 2;
#else
inline constexpr double kSlowdown = 1;
#endif

inline std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Text of exactly n characters: words of lower-case letters, no commas, no periods.
inline std::string words(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 5);
    if (!out.empty() && out.back() == ' ') out.back() = 'z';
    return out;
}

// An extractor whose debug lines are collected.
struct Traced {
    explicit Traced(std::string_view page, std::optional<std::string> url = std::nullopt)
        : g(page, std::move(url)) {
        g.debug = true;
        g.debugSink = [this](const std::string& line) { lines.push_back(line); };
    }
    bool saw(std::string_view line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    size_t count(std::string_view prefix) const {
        size_t n = 0;
        for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    Gleaner g;
    std::vector<std::string> lines;
};

}  // namespace gleaner::testing
