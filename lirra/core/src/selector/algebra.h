// Selector algebra: readers of pseudo-class arguments, specificity, unification of simple and
// compound selectors, and the superselector tests. Everything is pure: inputs are read, results
// are new values, and "cannot" is an empty optional or false, never an error. The recursions
// through pseudo arguments stop (answering false or none) once the stack guard has tripped; the
// caller turns the tripped guard into "Stack Overflow".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "selector/model.h"

namespace lirra::selector {

// ---- Pseudo-class argument readers -------------------------------------------------------

struct NthOfParts {
    std::string_view text;           // the whole pseudo text
    size_t paren_index = 0;          // the first "("
    std::string_view an_plus_b;      // before "of", trimmed
    std::string_view selector_text;  // after "of", trimmed
};

// ":nth-child(An+B of S)" / ":nth-last-child(...)" written exactly so (one colon, lower case).
std::optional<NthOfParts> split_nth_of_text(std::string_view text);
// The same for any letter case and vendor prefix, not a pseudo-element.
std::optional<NthOfParts> split_nth_of_selector(std::string_view text);
// (lower-cased name with its vendor prefix, argument list) of a :not.
std::optional<std::pair<std::string, SelectorList>> parse_not_argument(std::string_view text);
// The same for :is, :any, :has, :host, :where, :matches, :host-context and "*-any".
std::optional<std::pair<std::string, SelectorList>> parse_selector_pseudo_argument(
    std::string_view text);
// Every simple selector of `c`, each followed by those inside its parsed argument, recursively.
void collect_simple_selectors_deep(const ComplexSelector& c, std::vector<SimpleSelector>& out);

// ---- Specificity (id 1000000, class-like 1000, element 1) --------------------------------

uint64_t add_simple_specificity(uint64_t acc, const SimpleSelector& s);
uint64_t compound_specificity(std::span<const SimpleSelector> compound);
uint64_t complex_specificity(const ComplexSelector& c);
uint64_t parts_specificity(const ComplexParts& c);
// The largest specificity of the list's complex selectors (0 for none).
uint64_t list_specificity(std::span<const ComplexSelector> list);

// ---- Unification -------------------------------------------------------------------------

std::optional<SimpleSelector> unify_universal_or_type(const SimpleSelector& a,
                                                      const SimpleSelector& b);
std::optional<CompoundSelector> unify_simple_into_compound(const SimpleSelector& s,
                                                           const CompoundSelector& compound);
bool is_host_incompatible(const SimpleSelector& s);
std::optional<CompoundSelector> unify_compounds(const CompoundSelector& c1,
                                                const CompoundSelector& c2);

// ---- Superselectors ----------------------------------------------------------------------

// Every part of the range passes by `combinator` (kNoCombinator: none or a first ">").
bool all_combinators_match(std::span<const ComplexPart> parts, uint8_t combinator);
bool simple_is_superselector(const SimpleSelector& s1, const SimpleSelector& s2);
bool complex_is_superselector(const ComplexSelector& c1, const ComplexSelector& c2);
bool parts_are_superselector(std::span<const ComplexPart> p1, std::span<const ComplexPart> p2);
bool compound_slice_is_superselector(std::span<const SimpleSelector> a,
                                     std::span<const SimpleSelector> b);
bool compound_is_superselector(std::span<const SimpleSelector> c1,
                               std::span<const SimpleSelector> c2,
                               std::span<const ComplexPart> parents);
// Every complex selector of `b` has a superselector in `a`.
bool list_covers(std::span<const ComplexSelector> a, std::span<const ComplexSelector> b);

}  // namespace lirra::selector
