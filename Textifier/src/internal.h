// Helpers shared by the converter's units (and reached by the tests).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace textifier::detail {

// Quote and list nesting written as marks on every line: deeper levels write no more marks, so
// a hostile page cannot multiply its size by its nesting depth.
inline constexpr int64_t kMaxNestingMarks = 32;

// An optional sign and decimal digits, nothing else, within the signed 64-bit range.
std::optional<int64_t> parse_whole_integer(std::string_view s);

// Every match replaced by fn(groups): groups[0] is the whole match, a group that did not take
// part is empty. A pattern that does not compile leaves the text unchanged.
std::string replace_matches(std::string_view pattern, std::string_view text,
                            const std::function<std::string(const std::vector<std::string>&)>& fn);

// The first " ↩" after a footnote definition's label on the same line removed: the effect of
// replacing "(\[\^(.*?)\]\: (.*?)) ↩" by "$1", in linear time.
std::string remove_footnote_arrows(std::string_view text);

// A link or image target written into Markdown: "<" and ">" and control characters
// percent-encoded, and an "&" before the scheme's end written "&amp;" so that a processor's
// reference decoding cannot spell a scheme.
std::string markdown_url(std::string_view url);
// A title, alt text or label written into Markdown: "<" and ">" as references.
std::string angle_brackets_escaped(std::string_view text);

}  // namespace textifier::detail
