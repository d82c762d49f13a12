// Bounds of one compilation, so that a stylesheet from anywhere ends in an error instead of
// running without end or exhausting memory. They are set far above what frameworks' loops, grids
// and utility generators need (the framework tests compile well inside them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lirra {

// Loop body runs (@for, @each and @while together), user function and mixin calls, and Sass
// @imports.
inline constexpr uint64_t kWorkLimit = 10'000'000;
inline constexpr std::string_view kWorkLimitMessage = "Loop iterations and calls exceeded 10000000";
// What one Sass @import spends of that: it finds, checks and runs a whole file, where a call runs
// a body, and styles import tens of files, so 100,000 imports in all are far beyond any of them.
inline constexpr uint64_t kImportWork = 100;
// One string's bytes (also the text written for one value), and one list's or map's elements.
inline constexpr size_t kTextLimit = size_t{64} << 20;
inline constexpr size_t kElementLimit = size_t{4} << 20;
inline constexpr std::string_view kTextLimitMessage = "Value exceeded 67108864 bytes";
inline constexpr std::string_view kElementLimitMessage = "Value exceeded 4194304 elements";
// The units of one number, numerators and denominators together. Real styles hold a few at most
// (px*px, px/em); a number multiplied by itself would otherwise double its unit lists at each
// step, and every product, quotient and comparison walks them, so a small bound keeps each of
// those operations as cheap as a short list's.
inline constexpr size_t kUnitLimit = 100;
inline constexpr std::string_view kUnitLimitMessage = "Number exceeded 100 units";
// The tokens of one selector a selector function reads (each name and each run of whitespace,
// one for every 16 bytes, and each other sign). Parsed, a selector takes a hundred bytes and
// more a token, so this keeps the largest within the bound of what values hold; frameworks'
// selectors have tens.
inline constexpr size_t kSelectorTokenLimit = size_t{1} << 20;
inline constexpr std::string_view kSelectorTokenLimitMessage = "Selector exceeded 1048576 tokens";
// What the operations and calls of a compilation made, summed over every value they gave: a
// string counts its bytes, a list or map 16 bytes an element. Copying grows values one element
// at a time (append in a loop) costs this much work, whatever the size of the last value.
inline constexpr uint64_t kBuiltLimit = uint64_t{4} << 30;
inline constexpr uint64_t kBuiltElementCost = 16;
inline constexpr std::string_view kBuiltLimitMessage = "Values built exceeded 4294967296 bytes";
// What a compilation's values hold at once: the bytes of their texts, arrays and records (and
// of the stylesheets it parsed), counted as they are allocated and freed. The largest
// frameworks hold a few megabytes; this lets four values of the largest text live together.
inline constexpr uint64_t kHeldLimit = uint64_t{256} << 20;
inline constexpr std::string_view kHeldLimitMessage = "Values held exceeded 268435456 bytes";
// The CSS a compilation writes: its text, and while it is built each rule and declaration also
// counts `kOutputNodeCost` for its place in the tree (about what it takes there), so that many
// short rules are bounded in memory as well as long ones.
// The tree and the text written from it are both held at the end, so this bound keeps the
// peak of the two well under half a gigabyte; the largest frameworks' CSS is a few megabytes.
inline constexpr size_t kOutputLimit = size_t{256} << 20;
inline constexpr size_t kOutputNodeCost = 512;
inline constexpr std::string_view kOutputLimitMessage = "CSS output exceeded 268435456 bytes";
// The texts of the @debug and @warn messages a compilation writes, all together: they go to
// standard error while it runs, so a loop printing a large value ends here instead of writing
// gigabytes. One message of the largest value still fits several times.
inline constexpr uint64_t kMessageLimit = uint64_t{256} << 20;
inline constexpr std::string_view kMessageLimitMessage = "Messages exceeded 268435456 bytes";

}  // namespace lirra
