// Pages as the tests build them.
#pragma once

#include <string>
#include <string_view>

namespace gumbo_support::testing {

// The text s, n times over.
inline std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace gumbo_support::testing
