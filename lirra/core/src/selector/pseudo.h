// Pseudo-class arguments: the An+B rewrite of :nth-child and :nth-last-child, the rewrite of
// selector arguments (:is, :not and their kin), splitting a pseudo text into head, name and
// argument, and the test which pseudo-classes take a selector list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lirra::selector {

struct PseudoArgumentParts {
    std::string head;      // before the first "(", colons included, as written
    std::string name;      // head without its colons, ASCII lower-cased
    std::string argument;  // between the first "(" and the final ")"
};

// `name` without colons, lower-cased: whether its argument is a selector list.
bool is_selector_pseudo_class(std::string_view name);
std::optional<PseudoArgumentParts> split_pseudo_argument(std::string_view text);
// Index of a whitespace-delimited "of" in lower-cased An+B text.
std::optional<size_t> find_of_keyword(std::string_view text);
// ":nth-child( 2N + 1 )" gives ":nth-child(2n+1)"; nothing for other texts.
std::optional<std::string> parse_pseudo_selector(std::string_view text);
// ":NOT(.a,.b)" gives ":NOT(.a, .b)"; nothing when the argument is not a selector list.
std::optional<std::string> parse_pseudo_with_selector_arg(std::string_view text);

}  // namespace lirra::selector
