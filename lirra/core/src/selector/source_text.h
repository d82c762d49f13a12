// Locating @extend targets in selector source text, for the reports of the final @extend pass:
// cutting a selector's source into complex selectors and compound ranges, matching resolved
// compounds against them, and the text tests that find a target in written selectors.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "selector/model.h"

namespace lirra::selector {

using ByteRange = std::pair<size_t, size_t>;  // start (inclusive), end (exclusive)

struct SelectorSourceSplit {
    std::vector<std::vector<ByteRange>> complexes;
    size_t end = 0;  // the first top-level ";", "{" or "}", or the text's length
};

SelectorSourceSplit split_selector_text(std::string_view text);
// One entry per resolved compound: the source compound it comes from, or none (from a parent).
std::optional<std::vector<std::optional<size_t>>> align_compounds_with_source(
    std::string_view source, std::span<const ByteRange> compounds, size_t n);
// The text is exactly the target.
bool parse_single_compound(std::string_view text, const SimpleSelector& target);
// Some compound of the selector-list text holds the target.
bool parse_each_selector_text(std::string_view text, const SimpleSelector& target);
// The first range (from `next` on) without "&" or "#{" whose text holds the target.
std::optional<ByteRange> parse_parts_without_parent_ref(std::string_view text,
                                                        std::span<const ByteRange> ranges,
                                                        size_t& next,
                                                        const SimpleSelector& target);

// The range of a rule's selector source `source` (from the selector's start on) to point at for
// the target: the compound that is exactly the target, else the complex selector holding it, or
// a compound with "&" or "#{" when the target comes from interpolation. `rule_texts` are the
// rule's resolved selector texts; through them a target that came from the parent selector is
// not located.
std::optional<ByteRange> locate_target_in_source(std::string_view source,
                                                 std::span<const std::string> rule_texts,
                                                 const SimpleSelector& target);

// A module CSS copy as the unsatisfied-target test sees it: the module it copies (`key`), its own
// key, and the modules that own it.
struct ModuleLink {
    std::string_view key;
    std::string_view linked_key;
    std::span<const std::string> linked_keys;
};
// Whether a style rule of module `candidate_key` (its selector texts as written) satisfies an
// @extend of `target` made in `extending_key`: the module is reachable (its own, in
// `visible_keys`, or copied under a key the extension reaches; for a private placeholder only its
// own or a copy it owns) and one of the texts holds the target.
bool extension_matches_module(bool private_target, std::string_view extending_key,
                              const std::unordered_set<std::string>& visible_keys,
                              std::span<const ModuleLink> table, const SimpleSelector& target,
                              std::string_view candidate_key,
                              std::span<const std::string> candidate_texts);

}  // namespace lirra::selector
