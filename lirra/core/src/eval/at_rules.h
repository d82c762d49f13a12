// The at-rules that reach the CSS: @media (queries evaluated, merged with the enclosing ones and
// bubbled out of style rules), @supports, @at-root, unknown and descriptor at-rules, @keyframes,
// @extend registration, and whole plain-CSS stylesheets. Also the query and condition texts
// these rules write and the node builders they share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/evaluator.h"
#include "query/query_text.h"

namespace lirra::eval {

// ---- Query and selector texts ---------------------------------------------------------------

// The queries written one by one and joined by ", " (compressed ",").
std::string join_media_queries(std::span<const MediaQuery> queries, bool compressed);
// The same with every query read as joined by "and", when some "or" query has two conditions.
std::string media_queries_conjunction_text(std::span<const MediaQuery> queries, bool compressed);
// The intersection of the enclosing and the nested list; none when CSS cannot express it.
std::optional<std::vector<MediaQuery>> merge_media_queries(std::span<const MediaQuery> outer,
                                                           std::span<const MediaQuery> inner);
// Whether that intersection would pass the bound of one text: every enclosing query meets every
// nested one, so nested lists multiply, and the product is refused before it is built.
bool media_merge_passes_bound(std::span<const MediaQuery> outer, std::span<const MediaQuery> inner);
// "from", "to" and percentages of a keyframe block's selector.
Result<std::vector<std::string>> parse_keyframe_selector(std::string_view text);
bool is_keyframes_name(std::string_view name);
// The group from the "(" at `pos` through its matching ")"; `pos` ends after it.
Result<std::string> read_parenthesized_group(std::span<const char32_t> text, size_t end,
                                             size_t& pos);
// One comma-free piece of a media query list written as text, read back into a query.
Result<MediaQuery> read_media_query_text(std::string_view piece);
// Whether the condition holds interpolation, so that its evaluated text must be read again.
bool expression_tree_predicate(const ast::MediaCondition& condition);

// ---- Condition texts --------------------------------------------------------------------------

Result<std::vector<MediaQuery>> parse_media_queries(Evaluator& ev,
                                                    std::span<const ast::InterpolatedMediaQuery> queries,
                                                    std::span<const ast::QuerySpan> spans);
Result<std::vector<std::string>> evaluate_media_conditions(
    Evaluator& ev, std::span<const ast::MediaCondition> conditions);
Result<std::string> media_condition_to_text(Evaluator& ev, const ast::MediaCondition& condition);
Result<std::string> media_feature_to_text(Evaluator& ev, const ast::MediaFeature& feature);
Result<std::string> supports_condition_to_text(Evaluator& ev,
                                               const ast::SupportsCondition& condition);
enum class SupportsContext : uint8_t { And = 0, Or = 1, Not = 2 };
Result<std::string> supports_operand_to_text(Evaluator& ev, const ast::SupportsCondition& operand,
                                             SupportsContext context);
// What stands between "@import" and the target text: nothing in compressed output when the
// text starts with a quote, one space otherwise (a URL kept as "URL(...)" needs it).
std::string_view import_separator(const Evaluator& ev, std::string_view text);
// The text after "@import " of a plain-CSS import: the URL and its modifiers.
Result<std::string> evaluate_import_modifiers(Evaluator& ev, const ast::Interpolation& url,
                                              std::span<const ast::ImportModifier> modifiers);

// ---- Node builders ----------------------------------------------------------------------------

CssSpan node_position(Evaluator& ev, const ast::SourceMapSpan& span);
void wrap_in_media_rule(const CssSpan& span, std::vector<CssNode>& pending,
                        std::vector<CssNode>& output, std::string_view query_text);
void wrap_in_supports_rule(std::string_view condition_text, const CssSpan& span,
                           std::vector<CssNode>& pending, std::vector<CssNode>& output);
void wrap_pending_declarations(std::span<const std::string> selector_texts,
                               std::vector<CssChild>& pending, std::vector<CssNode>& output);
void wrap_declarations_in_at_rule(std::span<const std::string> selector_texts,
                                  std::string_view name, bool is_generic, std::string prelude,
                                  std::vector<CssChild> body, std::vector<CssNode>& output);

// ---- Rules --------------------------------------------------------------------------------------

// The body of an at-rule in a new scope: inside a style rule, as the body of a copy of it.
Result<std::vector<CssNode>> evaluate_child_statements(Evaluator& ev,
                                                       std::span<const ast::Statement> statements,
                                                       std::span<const std::string> selector);
EvalOutcome evaluate_media_rule(Evaluator& ev, const ast::Statement::MediaRule& rule,
                                std::span<const std::string> selector, OutputTarget& target);
EvalOutcome evaluate_supports_rule(Evaluator& ev, const ast::Statement::SupportsRule& rule,
                                   std::span<const std::string> selector, OutputTarget& target);
EvalOutcome evaluate_at_root_rule(Evaluator& ev, const ast::Statement::AtRootRule& rule,
                                  std::span<const std::string> selector, OutputTarget& target);
EvalOutcome evaluate_at_rule(Evaluator& ev, std::string_view name,
                             const ast::Interpolation& prelude,
                             const std::optional<std::vector<ast::Statement>>& children,
                             const CssSpan& span, std::span<const std::string> selector,
                             OutputTarget& target);
EvalOutcome evaluate_keyframes_rule(Evaluator& ev, std::string_view name,
                                    const ast::Interpolation& prelude,
                                    std::span<const ast::Statement> children, const CssSpan& span,
                                    OutputTarget& target);
Result<std::vector<std::pair<std::string, std::string>>> evaluate_descriptors(
    Evaluator& ev, std::span<const ast::Descriptor> descriptors);
EvalOutcome evaluate_descriptor_at_rule(Evaluator& ev, std::string_view name,
                                        const ast::Interpolation& prelude,
                                        std::span<const ast::Descriptor> descriptors,
                                        OutputTarget& target);
Result<std::vector<CssChild>> descriptors_to_child_nodes(
    Evaluator& ev, std::span<const ast::Descriptor> descriptors);
EvalOutcome evaluate_extend_rule(Evaluator& ev, const ast::Statement::ExtendRule& rule,
                                 std::span<const std::string> parent_selectors);

// ---- Plain CSS ----------------------------------------------------------------------------------

EvalOutcome evaluate_plain_css_stylesheet(Evaluator& ev,
                                          std::span<const ast::Statement> statements,
                                          std::span<const std::string> parent_selectors,
                                          OutputTarget& target);
Result<std::vector<CssNode>> evaluate_plain_css_block(Evaluator& ev,
                                                      std::span<const ast::Statement> statements,
                                                      bool keyframes_body);

struct PlainSelectorTexts {
    std::vector<std::string> texts;
    SelectorLineBreaks layout;  // line-break flags; empty unless the text held a line feed
};
Result<PlainSelectorTexts> evaluate_plain_css_selector(Evaluator& ev,
                                                       const ast::Statement::StyleRule& rule,
                                                       bool top_level);

}  // namespace lirra::eval
