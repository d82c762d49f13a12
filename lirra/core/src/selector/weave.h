// Weaving: every admissible interleaving of parent paths, the trailing-combinator merge it
// starts with, and the unification of complex selectors built on it. Products are capped at
// 100000 entries; a product that would grow past the cap is not built: the operation stops and
// records the cut (selector::note_limit_hit) for its caller to report.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "selector/extension.h"
#include "selector/model.h"

namespace lirra::selector {

using WeaveOption = std::vector<ComplexPart>;
using WeaveChoice = std::vector<WeaveOption>;

// `child` written after `parent`.
ComplexParts concat_parent_paths(const ComplexParts& parent, const ComplexParts& child);
// Groups of a part sequence: a part without following combinators closes its group.
std::deque<PartGroup> weave_collect(std::span<const ComplexPart> parts);
// One option per chunk: the parts of the chunk's groups in order.
std::vector<WeaveOption> weave_merge(std::vector<std::vector<PartGroup>> chunks);

std::optional<std::vector<WeaveChoice>> merge_trailing_combinators(std::deque<ComplexPart>& prefix,
                                                                   std::deque<ComplexPart>& base);
std::vector<ComplexParts> weave(std::span<const ComplexParts> complexes);
// The same over selectors held elsewhere.
std::vector<ComplexParts> weave_refs(std::span<const ComplexParts* const> complexes);
bool complex_is_parent_superselector(std::span<const ComplexPart> c1,
                                     std::span<const ComplexPart> c2);
std::optional<std::vector<ComplexParts>> unify_complex(std::span<const ComplexParts> complexes);

}  // namespace lirra::selector
