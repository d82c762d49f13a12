/*
 * Writes media queries and condition trees back as CSS text. A query is built by appending to one
 * string, in the order modifier, type, conditions, and the spacing of each operator depends on how
 * that string ends at the moment. The condition writer instead recurses over the tree and joins
 * the strings its operands return.
 */
#include "query/query_text.h"

#include "arena/arena.h"

namespace lirra::eval {

void append_condition_operator(std::string& out, bool conjunction_and, bool compressed) {
    // After ")" the word can follow directly, as in "(a)and (b)". The space after the word has to
    // stay, since "and(" would read as a function call.
    if (!(compressed && !out.empty() && out.back() == ')')) out += ' ';
    out += conjunction_and ? "and" : "or";
    out += ' ';
}

void append_text_parts(std::string& out, const MediaQuery& query, bool compressed,
                       bool conditions_and) {
    if (query.modifier) {
        out += *query.modifier;
        out += ' ';
    }
    if (query.type) {
        out += *query.type;
        // The type is tied to the first condition by "and" whatever the query's conjunction is;
        // that word applies between conditions only.
        if (!query.conditions.empty()) append_condition_operator(out, true, compressed);
    }
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        if (i) append_condition_operator(out, conditions_and || query.conjunction != 0, compressed);
        out += query.conditions[i];
    }
}

std::string join_text_parts(const MediaQuery& query, bool compressed) {
    std::string out;
    append_text_parts(out, query, compressed);
    return out;
}

}  // namespace lirra::eval

namespace lirra::ast_writer {

// Parentheses come from IfParen nodes alone, so any grouping must already be in the tree.
std::string write_supports_condition(const eval::IfCondition& c) {
    using namespace eval;
    if (auto* raw = std::get_if<IfRaw>(&c.node)) return raw->text;
    // Tested before any descent, so very deep nesting ends in an empty text and not in a stack
    // overflow. Raw text needs no recursion and is returned earlier.
    if (util::stack_limit_reached()) return {};
    if (auto* n = std::get_if<IfNot>(&c.node))
        return "not " + write_supports_condition(*n->operand);
    if (auto* p = std::get_if<IfParen>(&c.node))
        return "(" + write_supports_condition(*p->operand) + ")";
    auto join = [](const std::vector<IfConditionPtr>& operands, const char* word) {
        std::vector<std::string> parts;
        for (const auto& o : operands) parts.push_back(write_supports_condition(*o));
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) out += word;
            out += parts[i];
        }
        return out;
    };
    if (auto* a = std::get_if<IfAnd>(&c.node)) return join(a->operands, " and ");
    // IfOr is the one alternative left here; a new one in the variant would need its own branch
    // above.
    return join(std::get<IfOr>(c.node).operands, " or ");
}

}  // namespace lirra::ast_writer
