// Plain-CSS @import rules must come before every other rule of a style sheet, comments aside.
// When evaluation or module combination left one after other content, these passes move it up:
// the first dissolves the marker groups of spliced stylesheets and moves late imports of each list
// to its front part, the second lifts the leading imports out of groups.
#pragma once

#include <vector>

#include "emit/css_tree.h"

namespace lirra::driver {

// Whether an @import follows content other than comments and blank lines (groups searched too).
bool has_late_import(const std::vector<CssNode>& nodes, bool& seen);
std::vector<CssNode> hoist_root_imports(std::vector<CssNode> nodes);
std::vector<CssNode> lift_group_imports(std::vector<CssNode> nodes, std::vector<CssNode>& lifted,
                                        bool& emitted);

// The whole reordering as the driver applies it: check, both passes, lifted nodes first, then the
// blank lines that lead the rest and those at the very end dropped.
std::vector<CssNode> hoist_late_imports(std::vector<CssNode> nodes);

}  // namespace lirra::driver
