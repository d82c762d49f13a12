// Text helpers of the tree: lengths as the user sees them and Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gleaner::html {

// Number of grapheme clusters (user-perceived characters) of UTF-8 text.
size_t graphemeLength(std::string_view utf8);

// True for the code points of Unicode's White_Space property (line breaks included).
bool isUnicodeWhitespace(char32_t c);

// The text without Unicode white space at either end.
std::string_view trimWhitespace(std::string_view utf8);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

// Decodes the code point at i (valid UTF-8 assumed for multi-byte sequences; a stray byte is
// returned as U+FFFD) and moves i past it.
char32_t decodeUtf8(std::string_view s, size_t& i);

}  // namespace gleaner::html
