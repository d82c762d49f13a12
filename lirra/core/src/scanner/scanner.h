// The parser's input state and the position routines shared with it: code-point positions turned
// into UTF-8 byte lengths, and line and column tracking (only a line feed starts a line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lirra {

struct Scanner {
    std::vector<char32_t> chars;  // decoded after an optional byte-order mark
    size_t position = 0;          // index into `chars`
    uint64_t line = 1;
    uint64_t column = 1;
    bool ascii_only = false;  // byte count equals code-point count: positions are byte offsets

    // Decodes `source`, skipping a leading UTF-8 byte-order mark.
    static Scanner from_source(std::string_view source);
};

namespace scanner {

size_t byte_length_since(const Scanner& s, size_t start);
// As `byte_length_since`, without the trailing Unicode white space (never back past `start`).
size_t trimmed_end(const Scanner& s, size_t start);
void advance(Scanner& s);

}  // namespace scanner
}  // namespace lirra
