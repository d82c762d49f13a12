// Checks of pseudo-class arguments in a style rule's selector text: selector arguments (:is,
// :not and their kin) must be non-empty selector lists, valid in turn; the argument of
// :nth-child and :nth-last-child must be An+B, optionally followed by "of" and a selector list.
// Every answer is the first message met, or none when the text is valid.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lirra::selector {

std::optional<std::string_view> validate_selector_chars(std::span<const char32_t> text);
std::optional<std::string_view> validate_selector_list_text(std::string_view text);
std::optional<std::string_view> check_nth_argument(std::string_view text);
std::optional<std::string_view> check_nth_of_clause(std::span<const char32_t> text, size_t start);
std::optional<std::string> text_after_of(std::span<const char32_t> text);

}  // namespace lirra::selector
