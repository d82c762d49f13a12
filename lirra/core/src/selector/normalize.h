// Compressed selector text: no white space around combinators, other white-space runs collapsed
// to one space, trailing white space dropped, and the same inside the selector arguments of
// pseudo-classes; quoted strings, escapes, attribute selectors and other arguments are copied.
#pragma once

#include <span>
#include <string>
#include <optional>
#include <string_view>

#include "selector/model.h"
#include "value/value.h"

namespace lirra::selector {

void normalize_selector_text(std::string& out, std::span<const char32_t> text);
std::string normalize_selector_text(std::span<const char32_t> text);
// A comma-separated list: pieces joined by "," with their leading white space dropped.
void compress_selector_list_text(std::string& out, std::string_view text);

// A string's text, or the texts of a non-empty space-separated list of strings joined by one space;
// none for anything else.
std::optional<std::string> value_to_selector_text(const value::Value& v);

}  // namespace lirra::selector
