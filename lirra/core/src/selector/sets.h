// Hash sets and maps of selectors for the @extend engine and the selector functions, hashed with
// the name tables' word mix (selector::hash_simple_selector / hash_complex_selector) and compared
// with the model's byte-exact equality; plus small list helpers they share.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "selector/model.h"

namespace lirra::selector {

struct SimpleSelectorHash {
    size_t operator()(const SimpleSelector& s) const {
        return static_cast<size_t>(hash_simple_selector(0, s));
    }
};
struct SimpleSelectorEqual {
    bool operator()(const SimpleSelector& a, const SimpleSelector& b) const {
        return simple_selector_eq(a, b);
    }
};
struct ComplexSelectorHash {
    size_t operator()(const ComplexSelector& c) const {
        return static_cast<size_t>(hash_complex_selector(c));
    }
};
struct ComplexSelectorEqual {
    bool operator()(const ComplexSelector& a, const ComplexSelector& b) const {
        return complex_selector_eq(a, b);
    }
};

using SimpleSelectorSet = std::unordered_set<SimpleSelector, SimpleSelectorHash, SimpleSelectorEqual>;
using ComplexSelectorSet =
    std::unordered_set<ComplexSelector, ComplexSelectorHash, ComplexSelectorEqual>;
template <class V>
using SimpleSelectorMap = std::unordered_map<SimpleSelector, V, SimpleSelectorHash, SimpleSelectorEqual>;

bool complex_selector_set_contains(const ComplexSelectorSet& set, const ComplexSelector& c);
// Inserts `c`; true when an equal selector was already present (that one stays).
bool complex_selector_set_insert(ComplexSelectorSet& set, ComplexSelector c);
// Inserts `s` unless an equal one is present.
void simple_selector_set_insert(SimpleSelectorSet& set, SimpleSelector s);
bool contains_simple_selector(const SimpleSelector& s, std::span<const SimpleSelector> compound);

// The CSS text of each complex selector, in order.
std::vector<std::string> selectors_to_strings(std::span<const ComplexSelector> list);
// Copies trimmed of tab, line feed, form feed, carriage return and space.
std::vector<std::string> trimmed_texts(std::span<const std::string> texts);

}  // namespace lirra::selector
