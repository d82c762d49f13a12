// The SCSS and plain-CSS parser: one stylesheet's source text in, its syntax tree or the first
// positioned parse error out. There is no error recovery. Also the small name, identifier and
// interpolation helpers that the indented-syntax translator shares with the parser.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "util/result.h"

namespace lirra::parser {

// Parses UTF-8 source (an optional byte-order mark is dropped). `plain_css` rejects Sass-only
// syntax; `from_indented` marks text produced by the indented-syntax translator. Runs under the
// thread's stack guard when the compile driver armed it.
Result<ast::Stylesheet> parse_stylesheet(std::string_view source, bool plain_css,
                                         bool from_indented);

// Name tests.
// "-webkit-calc" gives "calc"; "--x", "-x" and "x" are returned whole.
std::string_view unvendor(std::string_view name);
bool is_progid_name(std::string_view name);
bool is_url_name(std::string_view name);

// Reads, without failing, the identifier that begins at `start` (escapes decoded); returns its
// text and the index just after it.
std::pair<std::string, size_t> decode_identifier_prefix(std::span<const char32_t> chars,
                                                        size_t start);
// Appends a code point to identifier text, escaping it where it may not stand literally.
void push_escaped_code_point(std::string& buffer, char32_t c, bool first);

// Interpolation helpers.
ast::Interpolation trim_interpolation(ast::Interpolation interpolation);
void interpolation_push_char(std::vector<ast::InterpolationPiece>& pieces, char ch);
ast::InterpolationPiece flush_text_piece(std::string& buffer);
std::optional<std::string> interpolation_as_plain_text(const ast::Interpolation& interpolation);
bool is_custom_property_name(const ast::Expression& expression);

// Only white space and comments (an unclosed "/*" runs to the end); empty counts as blank.
bool is_blank_or_comments(std::span<const char32_t> chars);
// Both range operators point the same way ("<"/"<=" or ">"/">=").
bool range_operators_compatible(std::string_view a, std::string_view b);

// (has a sass() test, has an arbitrary substitution); fails when a not/and/or combines both.
Result<std::pair<bool, bool>> check_if_condition_mix(const ast::IfCondition& condition);

namespace statements {
// Fails at the first plain at-rule, also inside control-flow bodies ("This at-rule is not
// allowed here.", no position).
Status reject_nested_at_rules(const std::vector<ast::Statement>& statements);
// Fails at the first style rule, also inside control-flow bodies ("expected \":\".", no position).
Status check_nested_nodes(const std::vector<ast::Statement>& statements);
}  // namespace statements

}  // namespace lirra::parser
