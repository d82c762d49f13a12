// The functions of the selector module ("selector-nest" ... "selector-parse" and their module
// members): the conversions between Sass values and selectors, the entry point the built-in
// dispatcher calls, and the text routines of selector-nest.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/error.h"
#include "selector/model.h"
#include "util/result.h"
#include "value/value.h"

namespace lirra::selector {

using NamedArgument = std::pair<std::string, value::Value>;

// None when `name` is not one of the eight global names; otherwise the call's value or error.
std::optional<Result<value::Value>> builtin_selector_function(
    std::string_view name, std::span<const value::Value> positional,
    std::span<const NamedArgument> named, SourceSpan span);

// The selector value: a comma list with one space list of unquoted words per complex selector.
value::Value selector_list_to_value(const SelectorList& list);
value::Value selector_texts_to_value(std::span<const std::string> texts);
Result<std::string> selector_argument_text(const value::Value& v, std::string_view parameter,
                                           SourceSpan span);
Result<SelectorList> parse_selector_argument(std::string_view text, std::string_view parameter,
                                             SourceSpan span);

// selector-nest's text routines.
bool text_has_parent_ref(std::string_view text);
std::vector<std::string> split_selector_list_text(std::string_view text);
std::optional<std::string> check_parent_ref_position(std::string_view text);

}  // namespace lirra::selector
