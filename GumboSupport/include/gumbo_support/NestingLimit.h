// Limits how deep a page nests before gumbo sees it. gumbo searches its stack of open elements
// for many tags, so its time grows with the square of the nesting depth (tens of thousands of
// nested elements take minutes); pages never need more than a few hundred levels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gumbo_support {

inline constexpr size_t kMaxNestingDepth = 512;

// The html with the start tags removed that would open an element more than maxDepth levels
// deep, and the end tags that would close them. The depth is followed with the tree-building
// rules that matter for it: void elements, elements closed by implication (p, li, dd, dt, table
// parts, options, headings), end tags that close what is in scope, formatting elements, foreign
// content and raw text, which is never cut. changed (when given) tells whether anything was
// removed.
std::string limitNesting(std::string_view html, size_t maxDepth, bool* changed = nullptr);

}  // namespace gumbo_support
