/*
 * Wraps the hash sets for membership and insertion, scans compounds, and turns lists into texts
 * that keep the order and number of their input.
 */
#include "selector/sets.h"

#include "util/text.h"

namespace lirra::selector {

bool complex_selector_set_contains(const ComplexSelectorSet& set, const ComplexSelector& c) {
    return !set.empty() && set.find(c) != set.end();
}

// The set reports true in `second` for a new element, so the result is negated to answer "was
// already there".
bool complex_selector_set_insert(ComplexSelectorSet& set, ComplexSelector c) {
    return !set.insert(std::move(c)).second;
}

void simple_selector_set_insert(SimpleSelectorSet& set, SimpleSelector s) {
    set.insert(std::move(s));
}

bool contains_simple_selector(const SimpleSelector& s, std::span<const SimpleSelector> compound) {
    for (const SimpleSelector& t : compound)
        if (simple_selector_eq(s, t)) return true;
    return false;
}

std::vector<std::string> selectors_to_strings(std::span<const ComplexSelector> list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const ComplexSelector& c : list) out.push_back(complex_to_css(c));
    return out;
}

// A blank text stays in the result as an empty string, so indexes still match the input.
std::vector<std::string> trimmed_texts(std::span<const std::string> texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.emplace_back(util::trim_ascii_whitespace(t));
    return out;
}

}  // namespace lirra::selector
