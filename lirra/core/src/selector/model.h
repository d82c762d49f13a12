// The selector model the whole compiler shares: selector lists of complex selectors, each a run
// of compound selectors with the combinators written before them, and the seven simple-selector
// kinds. Type selectors with a namespace, attribute selectors and pseudo selectors keep their
// normalised source text. Equality and hashing are byte-exact; lists are built once and not
// changed afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirra::selector {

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

enum class Combinator : uint8_t { Child = 0, NextSibling = 1, FollowingSibling = 2 };
inline constexpr uint8_t kNoCombinator = 255;  // the descendant relation, where a code is needed

char combinator_char(Combinator c);

using CompoundSelector = std::vector<SimpleSelector>;

struct SelectorComponent {
    std::vector<Combinator> combinators;  // written before the compound; empty: descendant
    CompoundSelector compound;
};

struct ComplexSelector {
    std::vector<SelectorComponent> components;
    std::vector<Combinator> trailing_combinators;  // after the last compound ("a >")
};

using SelectorList = std::vector<ComplexSelector>;

// The form the @extend engine works in: combinators follow their compound.
struct ComplexPart {
    CompoundSelector compound;
    std::vector<Combinator> combinators;
};
struct ComplexParts {
    std::vector<Combinator> leading_combinators;
    std::vector<ComplexPart> parts;
};

std::string simple_selector_to_string(const SimpleSelector& s);
bool simple_selector_eq(const SimpleSelector& a, const SimpleSelector& b);
bool simple_selector_slices_eq(std::span<const SimpleSelector> a,
                               std::span<const SimpleSelector> b);
bool complex_selector_eq(const ComplexSelector& a, const ComplexSelector& b);
bool selector_list_eq(std::span<const ComplexSelector> a, std::span<const ComplexSelector> b);

uint64_t hash_simple_selector(uint64_t h, const SimpleSelector& s);
uint64_t hash_complex_selector(const ComplexSelector& c);

// Components joined by one space; each combinator written before its compound with a space after
// it; trailing combinators each preceded by a space (none before the first when there are no
// components).
std::string complex_to_css(const ComplexSelector& c);
// complex_to_css(from_leading_form(p)), without building the selector.
std::string complex_parts_to_css(const ComplexParts& p);

// ("ns", "a") for "ns|a"; (absent, text) without a bar. Splits at the first bar.
std::pair<std::optional<std::string_view>, std::string_view> split_namespace(std::string_view text);
// The name of a pseudo selector after its colons, up to a space or "(", ASCII lower-cased.
std::optional<std::string> pseudo_name_lower(const SimpleSelector& s);
bool is_pseudo_element(const SimpleSelector& s);
bool is_matches_like_pseudo(const SimpleSelector& s);
bool same_pseudo_ignoring_colons(const SimpleSelector& a, const SimpleSelector& b);
bool list_contains_simple(std::span<const ComplexSelector> list, const SimpleSelector& s);

ComplexParts to_leading_form(const ComplexSelector& c);
ComplexSelector from_leading_form(const ComplexParts& parts);
ComplexSelector from_leading_form(ComplexParts&& parts);

// A name without its vendor prefix ("-webkit-any" gives "any"; "--x" and "-ab" stay).
std::string_view unvendor_name(std::string_view name);

}  // namespace lirra::selector
