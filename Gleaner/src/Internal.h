// Shared pieces of the extractor's passes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gleaner/Read.h"
#include "gleaner/html/Text.h"

namespace gleaner::detail {

namespace tree = ::gleaner::html;

// The pattern table as the extractor fills it.
struct BuiltinPattern {
    const char* key;
    const char* text;
};
extern const BuiltinPattern kBuiltinPatterns[10];
const char* builtinPattern(const char* key);

// Addresses of the online encyclopedia (matched without case folding) and of the platform
// vendor's developer site.
inline constexpr const char* kEncyclopediaPattern = "/wikipedia\\.org/";
inline constexpr const char* kDeveloperSite = "https://developer.apple.com";

inline constexpr const char* kScoreAttribute = "gleaner";

// The score as a whole number: absent or not a whole number reads as 0.
int64_t integerScore(const Element* e);
// The score as a number: absent, not a number, or not finite reads as 0.
double floatingScore(const Element* e);
// The shortest decimal text that reads back as exactly this value ("12.5", "28.0").
std::string floatText(float value);
// Truncation toward zero, clamped to the 64-bit range.
int64_t truncated(double value);
int64_t saturatingAdd(int64_t a, int64_t b);

inline size_t length(std::string_view text) {
    return tree::graphemeLength(text);
}

std::string lowerTag(const Element* e);
std::string upperAscii(std::string_view s);

}  // namespace gleaner::detail
