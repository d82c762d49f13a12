// Selector texts: normalisation of written selector text for compressed output, and the text of
// one simple selector.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "value/value.h"

namespace lirra::selector {

// White-space runs become one space, no white space around the combinators "+", ">" and "~",
// quoted strings are copied unchanged and pseudo-class arguments are normalised the same way.
std::string normalize_selector_text(std::span<const char32_t> text);

enum class SimpleKind : uint8_t {
    Universal = 0,
    Type = 1,
    Class = 2,
    Id = 3,
    Placeholder = 4,
    Attribute = 5,
    Pseudo = 6
};

struct SimpleSelector {
    SimpleKind kind = SimpleKind::Type;
    std::string text;               // the name, or the complete text of attributes and pseudos
    std::optional<std::string> ns;  // the universal selector's namespace
};

std::string simple_selector_to_string(const SimpleSelector& s);
bool simple_selector_eq(const SimpleSelector& a, const SimpleSelector& b);
bool simple_selector_slices_eq(std::span<const SimpleSelector> a,
                               std::span<const SimpleSelector> b);

// A string's text, or the texts of a non-empty space-separated list of strings joined by one space;
// none for anything else.
std::optional<std::string> value_to_selector_text(const value::Value& v);

}  // namespace lirra::selector
