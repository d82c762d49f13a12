// The parser's internal readers, shared between its source files. Every reader works on the one
// `Scanner` of a parse and returns its node or the first `CompileError`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "parser/parser.h"
#include "scanner/scanner.h"
#include "util/result.h"

namespace lirra::parser {

using ast::Argument;
using ast::Expression;
using ast::IfBranch;
using ast::IfCondition;
using ast::Interpolation;
using ast::InterpolationPiece;
using ast::MediaCondition;
using ast::Statement;
using ast::SupportsCondition;
using Mark = Scanner::Mark;

// What ends a text read by `parse_interpolated_until`, and how comments, white space and quotes
// are kept.
enum class TextMode : uint8_t {
    Raw = 0,
    Selector = 1,
    MozDocumentPrelude = 2,
    AtRulePrelude = 3,
    PropertyName = 4,
};

// ---- Building interpolations ----------------------------------------------------------------

// A growing text buffer and the pieces before it; the buffer becomes a text piece before each
// expression piece and at the end, and only when it is not empty.
struct InterpolationBuilder {
    std::string buffer;
    std::vector<InterpolationPiece> pieces;

    void add_char(char32_t c);
    void add_text(std::string_view text) { buffer += text; }
    void flush();
    void add_expression(Expression e);
    bool empty() const { return buffer.empty() && pieces.empty(); }
    Interpolation finish();
};

Interpolation text_interpolation(std::string_view text);
bool has_expression_piece(const Interpolation& interpolation);

// ---- The depth guard ------------------------------------------------------------------------

inline constexpr uint64_t kChargePerLevel = 2560;

// Fails with "Stack Overflow" at the cursor when the thread's stack guard is spent.
std::optional<CompileError> guard_check(const Scanner& s);

// The charge of one operator loop: every node it builds adds a fixed charge to the guard's pending
// total, which the scope takes off again when the loop ends (on errors too).
class LoopCharge {
  public:
    LoopCharge() = default;
    LoopCharge(const LoopCharge&) = delete;
    LoopCharge& operator=(const LoopCharge&) = delete;
    ~LoopCharge();
    // Charges one node over operands of the given heights; false when the guard is spent (its
    // state is then overflowed).
    bool charge(uint64_t left_height, uint64_t right_height);
    uint64_t tree() const { return tree_; }

  private:
    uint64_t own_ = 0;
    uint64_t tree_ = 0;
};

// Measures the height of what is parsed inside from 0 and hands the larger of it and the caller's
// height back when it ends.
class HeightScope {
  public:
    explicit HeightScope(Scanner& s) : s_(s), saved_(s.guard_height) { s.guard_height = 0; }
    HeightScope(const HeightScope&) = delete;
    HeightScope& operator=(const HeightScope&) = delete;
    ~HeightScope() {
        if (saved_ > s_.guard_height) s_.guard_height = saved_;
    }

  private:
    Scanner& s_;
    uint64_t saved_;
};

CompileError stack_overflow_here(const Scanner& s);
// A spent guard: an attempt that ran out of stack is no failed alternative, its error stands.
inline bool is_stack_overflow(const CompileError& e) {
    return e.message == kStackOverflowMessage;
}

// ---- Shared checks --------------------------------------------------------------------------

// In plain CSS: "Interpolation isn't allowed in plain CSS." from `start` to the cursor.
std::optional<CompileError> reject_interpolation_in_plain_css(const Scanner& s, const Mark& start);
bool is_plain_css_forbidden_function(std::string_view name);

// ---- Expressions ----------------------------------------------------------------------------

Result<Expression> parse_expression(Scanner& s);
Result<Expression> parse_space_list(Scanner& s);
Result<Expression> parse_or_expression(Scanner& s);
Result<Expression> parse_and_expression_from(Scanner& s, Expression left);
Result<Expression> parse_equality_expression_from(Scanner& s, Expression left);
Result<Expression> parse_relational_expression_from(Scanner& s, Expression left);
Result<Expression> parse_additive_expression(Scanner& s);
Result<Expression> parse_additive_expression_from(Scanner& s, Expression left);
Result<Expression> parse_multiplicative_expression(Scanner& s);
Result<Expression> parse_multiplicative_expression_from(Scanner& s, Expression left);
Result<Expression> parse_unary_expression(Scanner& s);
Result<Expression> parse_parenthesized_list_rest(Scanner& s, Expression first);
Result<Expression> parse_bracketed_list(Scanner& s);
bool try_keyword(Scanner& s, std::string_view keyword);
bool looks_like_important(const Scanner& s);

Result<Expression> parse_number(Scanner& s);
Result<Expression> parse_unicode_range(Scanner& s);
Status expect_hex_digit(Scanner& s, std::string& buffer);

Result<Expression> parse_identifier_expression(Scanner& s);
Result<Expression> parse_function_call(Scanner& s, std::string name, const Mark& start);
Result<Expression> parse_progid(Scanner& s, std::string_view name);

Result<std::optional<std::vector<IfBranch>>> parse_css_if(Scanner& s);
bool peek_word_ignore_case(const Scanner& s, std::string_view word);

Result<Expression> parse_primary_expression(Scanner& s);
Result<Expression> parse_hash_expression(Scanner& s);
Result<Expression> parse_map_literal_rest(Scanner& s, Expression first_key);
bool starts_if_condition_operand(const Scanner& s);

Result<std::vector<Argument>> parse_argument_list(Scanner& s, bool keep_trailing_empty_argument);
Result<std::optional<Expression>> parse_namespaced_member(Scanner& s, const std::string& ns,
                                                          const Mark& start);

// ---- Interpolated text ----------------------------------------------------------------------

// "Expected <quote>." at the cursor: a quoted string met a line break.
CompileError unterminated_quote_here(const Scanner& s, int32_t quote);

// Copies a quoted string as it stands, quotes and escapes included; the cursor stands on the
// opening quote. `read_interpolation(s, b)` reads each "#{...}" with the cursor on "#". With
// `drop_escaped_line_breaks`, a backslash before a line break goes away together with the break.
template <typename ReadInterpolation>
Status copy_quoted_text(Scanner& s, InterpolationBuilder& b, ReadInterpolation&& read_interpolation,
                        bool drop_escaped_line_breaks = false) {
    int32_t q = s.peek();
    b.add_char(static_cast<char32_t>(q));
    scanner::advance(s);
    bool closed = false;
    while (!s.at_end()) {
        int32_t d = s.peek();
        if (d == q) {
            b.add_char(static_cast<char32_t>(q));
            scanner::advance(s);
            closed = true;
            break;
        }
        if (d == '\\') {
            if (drop_escaped_line_breaks && scanner::is_line_break(s.peek(1))) {
                scanner::advance(s);
                bool cr = s.peek() == '\r';
                scanner::advance(s);
                if (cr && s.peek() == '\n') scanner::advance(s);
                continue;
            }
            b.add_char('\\');
            scanner::advance(s);
            if (!s.at_end()) {
                b.add_char(static_cast<char32_t>(s.peek()));
                scanner::advance(s);
            }
            continue;
        }
        if (d == '#' && s.peek(1) == '{') {
            if (Status st = read_interpolation(s, b); !st) return st;
            continue;
        }
        if (scanner::is_line_break(d)) return unterminated_quote_here(s, q);
        b.add_char(static_cast<char32_t>(d));
        scanner::advance(s);
    }
    if (!closed) return unterminated_quote_here(s, q);
    return ok_status();
}

Result<Interpolation> parse_interpolated_until(Scanner& s, std::u32string_view terminators,
                                               TextMode mode);
Result<Interpolation> parse_quoted_string(Scanner& s);
// Also records where each "#{...}" stood in the source (index of "#", index after "}").
Result<Interpolation> parse_quoted_string(Scanner& s,
                                          std::vector<std::pair<size_t, size_t>>* ranges);
Result<Expression> parse_raw_parenthesized_text(Scanner& s, InterpolationBuilder builder);
Result<std::optional<Interpolation>> try_parse_plain_url(Scanner& s);
Result<Interpolation> parse_escaped_identifier_body(Scanner& s, size_t index);

Result<Interpolation> parse_interpolated_identifier(Scanner& s);
Status parse_interpolated_identifier_body(Scanner& s, InterpolationBuilder& builder);
Result<Interpolation> parse_interpolated_declaration_value(Scanner& s, bool allow_empty,
                                                           bool allow_semicolon, bool allow_colon);
Result<Expression> parse_expression_list(Scanner& s);
// An identifier start for supports conditions and import modifiers.
bool starts_interpolated_identifier(const Scanner& s);

// ---- Queries --------------------------------------------------------------------------------

struct MediaQueryList {
    std::vector<ast::InterpolatedMediaQuery> queries;
    std::vector<ast::QuerySpan> spans;
};
Result<MediaQueryList> parse_media_query_list(Scanner& s);
Result<MediaCondition> parse_media_in_parens(Scanner& s);
Result<MediaCondition> parse_media_operand(Scanner& s);
bool scan_keyword_ignore_case(Scanner& s, std::string_view keyword);
Result<Interpolation> parse_interpolated_name(Scanner& s);

Result<SupportsCondition> parse_supports_condition(Scanner& s);
Result<SupportsCondition> parse_supports_condition_in_parens(Scanner& s);

Result<std::vector<ast::ImportModifier>> parse_import_modifiers(Scanner& s);

// ---- Module rules, callables and other at-rules ---------------------------------------------

Result<Statement> parse_use_rule(Scanner& s, const Mark& start);
Result<std::string> parse_module_url(Scanner& s, const Mark& rule);
Result<std::vector<ast::ConfiguredVariable>> parse_configuration(Scanner& s);
Result<std::vector<ast::ForwardMember>> parse_forward_members(Scanner& s);

Result<Statement> parse_callable_definition(Scanner& s, bool is_function);
Result<ast::ParameterList> parse_parameter_list(Scanner& s);
bool next_is_double_dash(const Scanner& s);

Result<Statement> parse_interpolated_at_rule(Scanner& s, Interpolation name);
Result<Statement> parse_descriptor_at_rule(Scanner& s, std::string name);

// ---- Statements -----------------------------------------------------------------------------

namespace statements {

Result<std::vector<Statement>> parse_statements(Scanner& s, bool top_level);
Status skip_trivia(Scanner& s, std::vector<Statement>& list);
Result<Statement> parse_style_rule(Scanner& s);
Result<ast::Block> parse_block(Scanner& s);

bool looks_like_style_rule(const Scanner& s);
Result<Statement> parse_declaration(Scanner& s);
Result<std::vector<Statement>> parse_nested_declarations(Scanner& s);

Result<Statement> parse_variable_declaration(Scanner& s);
Result<Statement> parse_if_rule(Scanner& s);
Result<Statement> parse_each_rule(Scanner& s);
Result<Statement> parse_for_rule(Scanner& s);
Result<Statement> parse_while_rule(Scanner& s);

Result<Statement> parse_media_rule(Scanner& s);
Result<Statement> parse_supports_rule(Scanner& s);
Result<Statement> parse_at_root_rule(Scanner& s);
Result<Statement> parse_extend_rule(Scanner& s, const Mark& start);
Result<Statement> parse_return_rule(Scanner& s);
Result<Statement> parse_message_rule(Scanner& s, int kind, const Mark& start);

Result<Statement> parse_include_rule(Scanner& s, const Mark& start);
Result<Statement> parse_forward_rule(Scanner& s, const Mark& start);
Result<Statement> parse_import_rule(Scanner& s, const Mark& start);

}  // namespace statements
}  // namespace lirra::parser
