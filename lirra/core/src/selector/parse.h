// The selector text parser: plain CSS selector text (interpolation and "&" already resolved) into
// the selector model. Lenient and silent: a text that is not a selector gives nothing and the
// caller words the error. Identifiers with escapes, attribute selectors and pseudo arguments come
// out normalised.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "selector/model.h"

namespace lirra::selector {

// Every non-blank comma-separated part parsed; nothing when a part fails, when there is no part,
// or when the stack guard trips.
std::optional<SelectorList> parse_selector(std::string_view text);

namespace parse {

// Splits at commas outside quotes, parentheses and brackets; always at least one part.
std::vector<std::string> split_selector_list(std::string_view text);
std::optional<ComplexSelector> parse_selector_text(std::string_view text);
// The same answer, kept on the thread from one call to the next within compilations: the final
// @extend pass parses the same extender and rule texts at each compilation of a style. As with
// the other selector memories, an answer is kept with the stack its parse used and given again
// only where that much is left, and a parse that ended with the stack spent is never kept (the
// parse does not descend into pseudo-class arguments today, so its use is small and fixed).
std::optional<ComplexSelector> parse_selector_text_kept(std::string_view text);
// The kept answer itself, without a copy (null: the text is no selector).
std::shared_ptr<const ComplexSelector> parse_selector_text_shared(std::string_view text);
// One compound starting at `pos`; `pos` ends after it.
std::optional<CompoundSelector> parse_complex_selectors(std::span<const char32_t> text, size_t end,
                                                        size_t& pos);
std::optional<std::string> scan_identifier(std::span<const char32_t> text, size_t end,
                                           size_t& pos);
std::string unescape_identifier(std::string_view text);
std::string normalize_attribute_selector(std::string_view text);
std::string unescape_css_string(std::string_view text);
bool is_plain_identifier(std::string_view text);

}  // namespace parse
}  // namespace lirra::selector
