// Texts of evaluated media queries and of CSS if() conditions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lirra::eval {

// Where an evaluated query's text stands: 1-based line and column, a byte length, the source.
struct MediaQuerySpan {
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
    uint32_t source_id = 0;
    friend bool operator==(const MediaQuerySpan&, const MediaQuerySpan&) = default;
};

struct MediaQuery {
    std::optional<MediaQuerySpan> span;
    std::optional<std::string> modifier;
    std::optional<std::string> type;
    std::vector<std::string> conditions;  // each already written
    uint8_t conjunction = 1;              // 1 "and", 0 "or"
};

// A space, the word and a space; compressed, no space before the word after a ")".
void append_condition_operator(std::string& out, bool conjunction_and, bool compressed);
// The query's words written after what `out` holds; its conditions joined by "and" when
// `conditions_and`, else by the query's own word.
void append_text_parts(std::string& out, const MediaQuery& query, bool compressed,
                       bool conditions_and = false);
std::string join_text_parts(const MediaQuery& query, bool compressed);

struct IfCondition;
using IfConditionPtr = std::shared_ptr<const IfCondition>;
struct IfRaw {
    std::string text;
};
struct IfNot {
    IfConditionPtr operand;
};
struct IfAnd {
    std::vector<IfConditionPtr> operands;
};
struct IfOr {
    std::vector<IfConditionPtr> operands;
};
struct IfParen {
    IfConditionPtr operand;
};
struct IfCondition {
    std::variant<IfRaw, IfNot, IfAnd, IfOr, IfParen> node;
};

}  // namespace lirra::eval

namespace lirra::ast_writer {
std::string write_supports_condition(const eval::IfCondition& condition);
}  // namespace lirra::ast_writer
