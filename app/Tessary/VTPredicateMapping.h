#pragma once
// One walk over a condition tree that several rewrites share.
#include <functional>

#include "app/Tessary/VTPredicate.h"

// The tree with every comparison replaced by what the function gives for it. A compound none
// of whose members changed (by identity) is returned as it is; otherwise "and" and "or" are
// rebuilt over the results, and "not" over its one result. A changed "not" with any other
// number of members gives `notFallback`: the compound itself, or none.
enum class VTNotFallback { Original, None };
VTPredicateRef VTPredicateByMappingComparisons(
    const VTPredicateRef& predicate, const std::function<VTPredicateRef(const VTPredicateRef&)>& map,
    VTNotFallback notFallback);
