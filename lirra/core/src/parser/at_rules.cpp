// At-rule preludes and rules read outside the statement loop: media query lists, supports
// conditions, import modifiers, @use and the module clauses, mixin and function definitions, and
// at-rules with interpolated names or descriptor blocks.
#include <algorithm>

#include "parser/internal.h"
#include "util/text.h"

namespace lirra::parser {
namespace {

using scanner::advance;
using scanner::is_ascii_letter;
using scanner::is_digit;
using scanner::is_line_break;
using scanner::is_non_ascii;
using scanner::is_whitespace;

// Parses the parts of at-rules that follow their own grammar into syntax tree nodes, reading from
// one shared Scanner. Media and supports conditions descend recursively through their "in parens"
// functions, while chains of "and" and "or" are loops that hand back the white space they looked
// past or leave it consumed for the caller. Failures travel up as Result or Status values, and
// where two readings are possible a Mark is taken and the scanner reset to it. Scanner flags such
// as `inside_rule_body` and `guard_height` are shared with the rest of the parser, so code that
// changes them here must put them back or leave a meaningful value.
bool skip(Scanner& s) {
    return scanner::skip_whitespace_and_comments(s);
}
// White space, "/* */" and "//" comments in every mode; true when anything was skipped.
bool skip_all(Scanner& s) {
    return scanner::skip_whitespace_and_all_comments_reporting(s);
}

// Looks ahead without consuming. Callers test this before they treat "#" or "{" as ordinary
// characters.
bool at_interpolation(const Scanner& s) {
    return s.peek() == '#' && s.peek(1) == '{';
}

// Folds ASCII letters on both sides, so the case of either argument is irrelevant; other
// characters must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    return util::to_ascii_lowercase(a) == util::to_ascii_lowercase(b);
}

// True just for a name made of one literal piece. A name with an interpolation inside is not taken
// for a keyword, even if it would evaluate to that word.
bool is_single_text(const Interpolation& i, std::string_view lower_word) {
    return i.pieces.size() == 1 && i.pieces.front().is_text() &&
           iequals(i.pieces.front().text()->view(), lower_word);
}

// "#{" in a query prelude: the cursor stands on "#".
Result<Expression> read_query_interpolation(Scanner& s) {
    Mark start = s.mark();
    scanner::advance_by(s, 2);
    Result<Expression> e = parse_expression(s);
    if (!e) return e;
    skip(s);
    if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
    advance(s);
    // The plain CSS check comes after the closing brace has been consumed, so a syntax error
    // inside the braces is reported in preference to it. `start` still marks the "#".
    if (auto err = reject_interpolation_in_plain_css(s, start)) return *err;
    return e;
}

}  // namespace

// ---- Media queries --------------------------------------------------------------------------

bool scan_keyword_ignore_case(Scanner& s, std::string_view keyword) {
    // Measures the whole run of name characters first, so "and" does not match the start of
    // "android" or "and-x". Nothing is consumed unless the complete word matches.
    size_t run = 0;
    while (scanner::is_name_char(s.peek(run))) ++run;
    if (run != keyword.size()) return false;
    for (size_t i = 0; i < run; ++i) {
        int32_t c = s.peek(i);
        // Setting bit 0x20 lowers an ASCII letter: "A" is 0x41 and becomes 0x61. `keyword`
        // therefore has to be given in lower case, and a character above 0x7F is refused outright.
        if (c > 0x7F || (c | 0x20) != keyword[i]) return false;
    }
    scanner::advance_by(s, run);
    return true;
}

Result<Interpolation> parse_interpolated_name(Scanner& s) {
    // Collects literal characters, escapes and "#{...}" parts into one name until something else
    // follows. White space ends the name and stays unread.
    InterpolationBuilder b;
    for (;;) {
        int32_t c = s.peek();
        if (at_interpolation(s)) {
            Result<Expression> e = read_query_interpolation(s);
            if (!e) return std::move(e).error();
            b.add_expression(std::move(e).value());
        } else if (scanner::is_name_char(c)) {
            b.add_char(static_cast<char32_t>(c));
            advance(s);
        } else if (c == '\\') {
            // An escape may need different spelling at the start of a CSS identifier than further
            // in, for example a digit. `first` passes on whether the name is still empty at this
            // point.
            bool first = b.empty();
            Result<char32_t> e = scanner::read_identifier_escape(s);
            if (!e) return std::move(e).error();
            push_escaped_code_point(b.buffer, e.value(), first);
        } else {
            break;
        }
    }
    Interpolation name = b.finish();
    // Emptiness is checked once, after the loop, so this is also where a missing media type or a
    // comma with nothing behind it is reported.
    if (name.empty()) return scanner::error_here(s, "Expected identifier.");
    return name;
}

namespace {

// Tells a further word from a parenthesis, comma or block after a media query's first name. "#{"
// counts as a word, so "not #{$type}" is read as a modifier and a type rather than as a negated
// condition.
bool media_identifier_start(const Scanner& s) {
    int32_t c = s.peek();
    return is_ascii_letter(c) || c == '-' || c == '_' || at_interpolation(s);
}

// White space (or a comment, or "#{") must follow a keyword.
Status require_whitespace(Scanner& s) {
    bool skipped = skip_all(s);
    // In "not(color)" the keyword is followed directly by "(", so nothing was skipped and the
    // error is raised. "and#{$q}" passes, as the interpolation itself separates the two.
    if (!skipped && !at_interpolation(s)) return scanner::error_here(s, "Expected whitespace.");
    return ok_status();
}

// A run of conditions joined by a single kind of operator. With one condition there is no
// operator, and `is_or` stays false.
struct ConditionRest {
    std::vector<MediaCondition> conditions;
    bool is_or = false;
};

Result<ConditionRest> parse_media_condition_rest(Scanner& s, MediaCondition first) {
    // Takes the first operand already parsed and gathers the others into a flat list, so "(a) and
    // (b) and (c)" becomes three entries and not a nested tree.
    ConditionRest rest;
    rest.conditions.push_back(std::move(first));
    int op = 0;  // 0 none, 1 and, 2 or
    for (;;) {
        // `saved` lies before the white space. When no keyword follows, the scanner goes back
        // there, so the caller sees the text exactly as it stood after the last operand.
        Mark saved = s.mark();
        skip_all(s);
        Mark keyword_at = s.mark();
        int next = 0;
        if (scan_keyword_ignore_case(s, "and"))
            next = 1;
        else if (scan_keyword_ignore_case(s, "or"))
            next = 2;
        if (next == 0) {
            s.reset(saved);
            rest.is_or = op == 2;
            return rest;
        }
        // Mixing needs parentheses. In "(a) and (b) or (c)" `op` is 1 when "or" sets `next` to 2,
        // and the error points at "or" through `keyword_at`, not at the current position behind
        // it.
        if (op != 0 && next != op) return scanner::error_at(keyword_at, "expected \"{\".");
        op = next;
        if (Status st = require_whitespace(s); !st) return std::move(st).error();
        Result<MediaCondition> operand = parse_media_operand(s);
        if (!operand) return std::move(operand).error();
        rest.conditions.push_back(std::move(operand).value());
    }
}

bool is_comparison_start(int32_t c) {
    return c == '<' || c == '=' || c == '>';
}

std::string parse_comparison_operator(Scanner& s) {
    // The caller has already checked is_comparison_start. "=" is complete by itself, while "<" and
    // ">" take a directly following "=". "< =" with a space therefore yields "<", and the stray
    // "=" is refused by parse_expression_until_comparison.
    int32_t c = s.peek();
    advance(s);
    if (c == '=') return "=";
    std::string op(1, static_cast<char>(c));
    if (s.peek() == '=') {
        advance(s);
        op += '=';
    }
    return op;
}

// The "and" and "or" chains of a media feature: `result` is the left operand already read; the
// keyword may stand after white space and comments, and `parse_operand` reads each right operand.
Result<Expression> parse_keyword_chain(Scanner& s, Expression result, std::string_view keyword,
                                       ast::BinaryOperator op,
                                       Result<Expression> (*parse_operand)(Scanner&)) {
    // Remembers the height recorded for the left operand, because parsing the right operands
    // overwrites `guard_height`.
    uint64_t left_height = s.guard_height;
    LoopCharge charge;
    for (;;) {
        // White space in front of a word that is not the keyword goes back to the caller, which
        // may try another keyword there: the "and" chain gives up at "or", and the enclosing "or"
        // chain then reads it.
        Mark saved = s.mark();
        skip(s);
        if (!try_keyword(s, keyword)) {
            s.reset(saved);
            break;
        }
        skip_all(s);
        // Taken after the white space, so the position stored in the operation is that of the
        // right operand and not of the keyword.
        Mark at = s.mark();
        // Cleared so that the value after parsing belongs to this operand alone and not to what
        // was parsed before it.
        s.guard_height = 0;
        Result<Expression> right = parse_operand(s);
        if (!right) return right;
        // Every turn wraps the result so far as the left side of a new node. A long chain thus
        // builds a deep tree although the parser itself does not recurse for it, so depth has to
        // be charged per turn.
        if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
        result = Expression(Expression::BinaryOperation{std::move(result), std::move(right).value(),
                                                        at.line, at.column, op});
    }
    // Publishes a height that covers both the first operand and the chain, so an enclosing chain
    // can charge this expression as one of its own operands.
    s.guard_height = std::max(left_height, charge.tree());
    return result;
}

Result<Expression> parse_and_chain_until_comparison(Scanner& s) {
    // Reads additive operands, a level below comparisons, so that "<", ">" and "=" are left for
    // the media feature to interpret. In plain CSS the chain is skipped and a following "and"
    // stays unread.
    Result<Expression> first = parse_additive_expression(s);
    if (!first || s.plain_css) return first;
    return parse_keyword_chain(s, std::move(first).value(), "and", ast::BinaryOperator::And,
                               parse_additive_expression);
}

Result<Expression> parse_expression_until_comparison(Scanner& s) {
    // The "or" level takes whole "and" chains as operands, so "a or b and c" groups as "a or (b
    // and c)".
    skip_all(s);
    // Catches an operator with nothing in front of it, and also the second "=" of "==", since
    // parse_comparison_operator consumes just the first.
    if (s.peek() == '=') return scanner::error_here(s, "Expected expression.");
    Result<Expression> first = parse_and_chain_until_comparison(s);
    if (!first || s.plain_css) return first;
    return parse_keyword_chain(s, std::move(first).value(), "or", ast::BinaryOperator::Or,
                               parse_and_chain_until_comparison);
}

Result<ast::MediaFeature> parse_media_feature(Scanner& s) {
    // Accepts four shapes: "(color)", "(width: 5px)", "(width >= 5px)" and "(1px < width <= 9px)".
    // What follows the first expression decides between them, and the closing parenthesis is left
    // to the caller.
    Result<Expression> left = parse_expression_until_comparison(s);
    if (!left) return std::move(left).error();
    skip_all(s);
    if (s.peek() == ':') {
        advance(s);
        skip_all(s);
        // After the colon a full expression is allowed, comparisons included, because no range
        // operator can follow it any more.
        Result<Expression> value = parse_expression(s);
        if (!value) return std::move(value).error();
        return ast::MediaFeature(
            ast::media::FeaturePlain{std::move(left).value(), std::move(value).value()});
    }
    if (!is_comparison_start(s.peek()))
        return ast::MediaFeature(ast::media::FeaturePlain{std::move(left).value(), std::nullopt});
    std::string op1 = parse_comparison_operator(s);
    skip_all(s);
    Result<Expression> middle = parse_expression_until_comparison(s);
    if (!middle) return std::move(middle).error();
    skip_all(s);
    // With one operator the feature ends here and the second operator and right value stay unset;
    // "(width >= 5px)" keeps "width", ">=" and "5px".
    if (!is_comparison_start(s.peek()))
        return ast::MediaFeature(ast::media::FeatureRange{std::move(left).value(), std::move(op1),
                                                          std::move(middle).value(), std::nullopt,
                                                          std::nullopt});
    std::string op2 = parse_comparison_operator(s);
    // Reached with both operators read, such as "<" and "<=" for "(1px < width <= 9px)". A refused
    // pair is reported as a missing parenthesis at the position behind the second operator.
    if (!range_operators_compatible(op1, op2)) return scanner::error_here(s, "expected \")\".");
    skip_all(s);
    Result<Expression> right = parse_expression_until_comparison(s);
    if (!right) return std::move(right).error();
    skip_all(s);
    // A range holds at most two operators. In "(1px < a < b < c)" the third "<" is still unread
    // here and is reported as a missing parenthesis.
    if (is_comparison_start(s.peek())) return scanner::error_here(s, "expected \")\".");
    return ast::MediaFeature(ast::media::FeatureRange{std::move(left).value(), std::move(op1),
                                                      std::move(middle).value(), std::move(op2),
                                                      std::move(right).value()});
}

Status expect_close_paren(Scanner& s) {
    // Does not skip white space itself, so callers do that first. The parenthesis is consumed on
    // success and left in place on failure.
    if (s.peek() != ')') return scanner::error_here(s, "expected \")\".");
    advance(s);
    return ok_status();
}

}  // namespace

Result<MediaCondition> parse_media_in_parens(Scanner& s) {
    // This function calls itself for nested conditions, so the guard bounds how deep the input can
    // drive the stack.
    if (auto err = guard_check(s)) return *err;
    skip_all(s);
    // A bare "#{...}" may stand in place of a whole parenthesised condition; its result is not
    // examined further during parsing.
    if (at_interpolation(s)) {
        Result<Expression> e = read_query_interpolation(s);
        if (!e) return std::move(e).error();
        return MediaCondition(MediaCondition::Interpolated{std::move(e).value()});
    }
    if (s.peek() != '(') return scanner::error_here(s, "expected media condition in parentheses.");
    advance(s);
    skip_all(s);
    size_t run = 0;
    while (scanner::is_name_char(s.peek(run))) ++run;
    // The run length makes sure that "not" is the complete word: "(not-x: 1)" has a run of 5 and
    // is read as a feature.
    bool is_not = run == 3 && peek_word_ignore_case(s, "not");
    if (is_not) {
        Result<Interpolation> word = parse_interpolated_name(s);
        if (!word) return std::move(word).error();
        if (Status st = require_whitespace(s); !st) return std::move(st).error();
        Result<MediaCondition> inner = parse_media_in_parens(s);
        if (!inner) return inner;
        skip_all(s);
        if (Status st = expect_close_paren(s); !st) return std::move(st).error();
        return MediaCondition(MediaCondition::Not{std::move(inner).value()});
    }
    // A second "(" opens a group, possibly a chain. "((a) or (b))" becomes a Group of two with
    // `is_or` set, and "((a))" a Group of one, so the extra parentheses are not lost.
    if (s.peek() == '(') {
        Result<MediaCondition> first = parse_media_in_parens(s);
        if (!first) return first;
        Result<ConditionRest> rest = parse_media_condition_rest(s, std::move(first).value());
        if (!rest) return std::move(rest).error();
        skip_all(s);
        if (Status st = expect_close_paren(s); !st) return std::move(st).error();
        return MediaCondition(
            MediaCondition::Group{std::move(rest.value().conditions), rest.value().is_or});
    }
    Result<ast::MediaFeature> feature = parse_media_feature(s);
    if (!feature) return std::move(feature).error();
    skip_all(s);
    if (Status st = expect_close_paren(s); !st) return std::move(st).error();
    return MediaCondition(MediaCondition::Feature{std::move(feature).value()});
}

Result<MediaCondition> parse_media_operand(Scanner& s) {
    skip_all(s);
    return parse_media_in_parens(s);
}

Result<MediaQueryList> parse_media_query_list(Scanner& s) {
    // Reads queries until one is not followed by a comma, then leaves the scanner on whatever
    // comes next. There is no empty query: a trailing comma or an empty prelude fails inside the
    // query parser.
    MediaQueryList out;
    for (;;) {
        skip_all(s);
        // Marked after the white space, so the span stored for the query starts at its first
        // character.
        Mark start = s.mark();
        // The lambda lets every query shape return early while the span and the comma are handled
        // in a single place below.
        Result<ast::InterpolatedMediaQuery> query = [&]() -> Result<ast::InterpolatedMediaQuery> {
            using ast::media::ConditionOnlyQuery;
            using ast::media::TypedQuery;
            // A query that begins with "(" has no media type, and its conditions may be joined by
            // "or" as well as "and".
            if (s.peek() == '(') {
                Result<MediaCondition> first = parse_media_in_parens(s);
                if (!first) return std::move(first).error();
                Result<ConditionRest> rest =
                    parse_media_condition_rest(s, std::move(first).value());
                if (!rest) return std::move(rest).error();
                return ast::InterpolatedMediaQuery(
                    ConditionOnlyQuery{std::move(rest.value().conditions), rest.value().is_or});
            }
            Result<Interpolation> name1 = parse_interpolated_name(s);
            if (!name1) return std::move(name1).error();
            // "not" has two meanings. Before a word, as in "not screen", it is a modifier and
            // falls through to the typed query; before a parenthesis, as in "not (color)", it
            // negates a condition.
            if (is_single_text(name1.value(), "not")) {
                if (Status st = require_whitespace(s); !st) return std::move(st).error();
                if (!media_identifier_start(s)) {
                    Result<MediaCondition> operand = parse_media_operand(s);
                    if (!operand) return std::move(operand).error();
                    Result<ConditionRest> rest = parse_media_condition_rest(
                        s, MediaCondition(MediaCondition::Not{std::move(operand).value()}));
                    if (!rest) return std::move(rest).error();
                    return ast::InterpolatedMediaQuery(
                        ConditionOnlyQuery{std::move(rest.value().conditions), rest.value().is_or});
                }
            }
            skip_all(s);
            // One word and no second one: the query is just a media type such as "screen".
            if (!media_identifier_start(s))
                return ast::InterpolatedMediaQuery(
                    TypedQuery{std::move(name1).value(), {}, std::nullopt});
            Result<Interpolation> name2 = parse_interpolated_name(s);
            if (!name2) return std::move(name2).error();
            TypedQuery typed;
            // The second name settles the role of the first. In "screen and (color)" it is "and",
            // so the first is the type; in "only screen and (color)" it is the type, so the first
            // is the modifier.
            if (is_single_text(name2.value(), "and")) {
                typed.media_type = std::move(name1).value();
            } else {
                skip_all(s);
                typed.media_type = std::move(name2).value();
                typed.modifier = std::move(name1).value();
                // "and" has not been consumed yet on this path, unlike above where it was read as
                // the second name. Without it the query ends after the type.
                if (!scan_keyword_ignore_case(s, "and"))
                    return ast::InterpolatedMediaQuery(std::move(typed));
            }
            if (Status st = require_whitespace(s); !st) return std::move(st).error();
            // A negated condition closes the query. Nothing more is joined to it, and an "and"
            // that follows stays in the source for the caller to judge.
            if (scan_keyword_ignore_case(s, "not")) {
                if (Status st = require_whitespace(s); !st) return std::move(st).error();
                Result<MediaCondition> operand = parse_media_operand(s);
                if (!operand) return std::move(operand).error();
                typed.conditions.push_back(
                    MediaCondition(MediaCondition::Not{std::move(operand).value()}));
                return ast::InterpolatedMediaQuery(std::move(typed));
            }
            Result<MediaCondition> operand = parse_media_operand(s);
            if (!operand) return std::move(operand).error();
            typed.conditions.push_back(std::move(operand).value());
            for (;;) {
                Mark saved = s.mark();
                skip_all(s);
                Mark keyword_at = s.mark();
                if (scan_keyword_ignore_case(s, "and")) {
                    if (Status st = require_whitespace(s); !st) return std::move(st).error();
                    Result<MediaCondition> next = parse_media_operand(s);
                    if (!next) return std::move(next).error();
                    typed.conditions.push_back(std::move(next).value());
                } else if (scan_keyword_ignore_case(s, "or")) {
                    // After a media type CSS allows conditions to be joined by "and" alone, so
                    // "screen and (a) or (b)" is refused at "or".
                    return scanner::error_at(keyword_at, "expected \"{\".");
                } else {
                    s.reset(saved);
                    break;
                }
            }
            return ast::InterpolatedMediaQuery(std::move(typed));
        }();
        if (!query) return std::move(query).error();
        out.queries.push_back(std::move(query).value());
        // Some paths above have consumed white space behind the query while looking for another
        // word, so the end is trimmed back to its last real character.
        out.spans.push_back(
            ast::QuerySpan{start.line, start.column, scanner::trimmed_end(s, start.position)});
        skip_all(s);
        if (s.peek() != ',') return out;
        advance(s);
    }
}

// ---- Supports conditions --------------------------------------------------------------------

namespace {

bool supports_operator_start(const Scanner& s) {
    // Asks whether an identifier could begin here, not whether it is "and" or "or". Other words
    // therefore enter the chain loops too, where read_supports_operator refuses them. A single "-"
    // needs a name start or another "-" behind it.
    int32_t c = s.peek();
    auto name_start = [](int32_t d) {
        return d == '\\' || is_ascii_letter(d) || d == '_' || is_non_ascii(d);
    };
    if (name_start(c)) return true;
    return c == '-' && (name_start(s.peek(1)) || s.peek(1) == '-');
}

// The operator of a chain; `first` tries "or" before "and" (the order of the caller).
Result<ast::SupportsOperator> read_supports_operator(Scanner& s,
                                                     std::optional<ast::SupportsOperator> previous,
                                                     bool or_first) {
    using Op = ast::SupportsOperator;
    // From the second operator on, the word has to repeat the first. "(a: b) and (c: d) or (e: f)"
    // fails at "or", since mixed chains need parentheses.
    if (previous) {
        std::string_view word = *previous == Op::And ? "and" : "or";
        if (!scan_keyword_ignore_case(s, word))
            return scanner::error_here(
                s, *previous == Op::And ? "Expected \"and\"." : "Expected \"or\".");
        return *previous;
    }
    // Keywords are matched as whole words, so at most one of the two can match and the order does
    // not change the result.
    if (or_first) {
        if (scan_keyword_ignore_case(s, "or")) return Op::Or;
        if (scan_keyword_ignore_case(s, "and")) return Op::And;
    } else {
        if (scan_keyword_ignore_case(s, "and")) return Op::And;
        if (scan_keyword_ignore_case(s, "or")) return Op::Or;
    }
    return scanner::error_here(s, "Expected \"and\".");
}

// An `Operation` chain when an operator follows a lone interpolation; otherwise the identifier.
Result<std::variant<SupportsCondition, Interpolation>> parse_supports_operation_after_interpolation(
    Scanner& s, Interpolation identifier) {
    using Out = std::variant<SupportsCondition, Interpolation>;
    // Applies just to a name consisting of one interpolation, such as "#{$query}". Names with
    // literal text are returned untouched and nothing is consumed.
    if (identifier.pieces.size() != 1 || identifier.pieces.front().is_text())
        return Out(std::move(identifier));
    Mark saved = s.mark();
    skip(s);
    std::optional<SupportsCondition> result;
    std::optional<ast::SupportsOperator> op;
    LoopCharge charge;
    while (supports_operator_start(s)) {
        if (!op) {
            Mark before = s.mark();
            Result<ast::SupportsOperator> first = read_supports_operator(s, std::nullopt, false);
            // A word other than "and" or "or" behind the interpolation is no error yet. The
            // scanner returns to the point before the white space, and the caller reads the text
            // as raw content.
            if (!first) {
                s.reset(before);
                s.reset(saved);
                return Out(std::move(identifier));
            }
            op = first.value();
        } else {
            Result<ast::SupportsOperator> next = read_supports_operator(s, op, false);
            // Once one operator has been accepted this is definitely a chain, so a wrong word is
            // now reported instead of undone.
            if (!next) return std::move(next).error();
        }
        skip(s);
        Result<SupportsCondition> operand = parse_supports_condition_in_parens(s);
        if (!operand) return std::move(operand).error();
        // Each turn nests the previous result one level deeper, so the loop is charged as
        // recursion would be.
        if (!charge.charge(0, 0)) return stack_overflow_here(s);
        // On the first turn the left side is the interpolation itself, moved out of `identifier`.
        // From then on `result` is set, so the emptied identifier is neither used nor returned.
        SupportsCondition left =
            result ? std::move(*result)
                   : SupportsCondition(SupportsCondition::Interpolation{
                         std::move(std::get<Expression>(identifier.pieces.front().value))});
        result = SupportsCondition(
            SupportsCondition::Operation{std::move(left), std::move(operand).value(), *op});
        skip(s);
        if (s.at_end()) break;
    }
    if (result) return Out(std::move(*result));
    return Out(std::move(identifier));
}

}  // namespace

Result<SupportsCondition> parse_supports_condition(Scanner& s) {
    // "not" takes a single operand and returns without looking for a chain, so a following "and"
    // stays unread. White space after the word is optional here, unlike in media queries.
    if (scan_keyword_ignore_case(s, "not")) {
        skip(s);
        Result<SupportsCondition> operand = parse_supports_condition_in_parens(s);
        if (!operand) return operand;
        return SupportsCondition(SupportsCondition::Not{std::move(operand).value()});
    }
    Result<SupportsCondition> first = parse_supports_condition_in_parens(s);
    if (!first) return first;
    SupportsCondition result = std::move(first).value();
    skip(s);
    std::optional<ast::SupportsOperator> op;
    LoopCharge charge;
    // Builds to the left: "(a: 1) and (b: 2) and (c: 3)" becomes an operation whose left side is
    // the operation on a and b. `op` holds the first word and makes the later ones repeat it.
    while (supports_operator_start(s)) {
        Result<ast::SupportsOperator> next = read_supports_operator(s, op, true);
        if (!next) return std::move(next).error();
        op = next.value();
        skip(s);
        Result<SupportsCondition> operand = parse_supports_condition_in_parens(s);
        if (!operand) return operand;
        if (!charge.charge(0, 0)) return stack_overflow_here(s);
        result = SupportsCondition(
            SupportsCondition::Operation{std::move(result), std::move(operand).value(), *op});
        skip(s);
        if (s.at_end()) break;
    }
    return result;
}

Result<SupportsCondition> parse_supports_condition_in_parens(Scanner& s) {
    // Nested parentheses come back to this function, directly or through parse_supports_condition,
    // so the depth is checked on entry.
    if (auto err = guard_check(s)) return *err;
    // Without an opening parenthesis two forms are valid: a function such as "selector(a > b)" and
    // a lone interpolation.
    if (starts_interpolated_identifier(s)) {
        Mark start = s.mark();
        Result<Interpolation> name = parse_interpolated_identifier(s);
        if (!name) return std::move(name).error();
        std::optional<std::string> plain = interpolation_as_plain_text(name.value());
        // "not" is accepted at the start of a condition and not as an operand, so "(a: b) and not
        // (c: d)" arrives here. It needs its own parentheses: "(a: b) and (not (c: d))".
        if (plain && iequals(*plain, "not"))
            return scanner::error_at(start, "\"not\" is not a valid identifier here.",
                                     scanner::byte_length_since(s, start.position));
        // The parenthesis has to touch the name. After a space the name stands alone and must be
        // an interpolation to be accepted.
        if (s.peek() == '(') {
            advance(s);
            Result<Interpolation> args = parse_interpolated_declaration_value(s, true, true, true);
            if (!args) return std::move(args).error();
            if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
            advance(s);
            return SupportsCondition(
                SupportsCondition::Function{std::move(name).value(), std::move(args).value()});
        }
        if (name.value().pieces.size() == 1 && !name.value().pieces.front().is_text()) {
            return SupportsCondition(SupportsCondition::Interpolation{
                std::move(std::get<Expression>(name.value().pieces.front().value))});
        }
        return scanner::error_at(start, "Expected @supports condition.",
                                 scanner::byte_length_since(s, start.position));
    }
    if (s.peek() != '(') return scanner::error_here(s, "expected \"(\"");
    advance(s);
    skip(s);
    if (scan_keyword_ignore_case(s, "not")) {
        skip(s);
        Result<SupportsCondition> inner = parse_supports_condition_in_parens(s);
        if (!inner) return inner;
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
        advance(s);
        return SupportsCondition(SupportsCondition::Not{std::move(inner).value()});
    }
    // The inner condition is returned without a node for the outer parentheses, so "((a: b))"
    // gives the same tree as "(a: b)". Grouping survives in the shape of the tree.
    if (s.peek() == '(') {
        Result<SupportsCondition> inner = parse_supports_condition(s);
        if (!inner) return inner;
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
        advance(s);
        return inner;
    }
    // Tries "name: value" first. If the text does not parse as an expression, or no colon follows
    // it, the scanner returns to this mark and reads the content again as an operation or raw
    // text.
    Mark attempt = s.mark();
    Result<Expression> name = parse_expression_list(s);
    // Running out of depth is not a sign of the wrong grammar. Backtracking would hide the error
    // and parse the same deep input once more, so it is passed on at once.
    if (!name && is_stack_overflow(name.error())) return std::move(name).error();
    if (name) {
        skip(s);
        if (s.peek() == ':') {
            advance(s);
            // A custom property takes raw text, because CSS allows almost any tokens there; other
            // properties take an ordinary expression.
            bool custom = is_custom_property_name(name.value());
            // The Null expression is a placeholder the variant needs; one of the two branches
            // below replaces it.
            ast::SupportsDeclarationValue value = Expression(Expression::Null{});
            if (custom) {
                // White space alone is a value here: "(--x: )" tests an empty custom property.
                const bool blank_follows = is_whitespace(s.peek());
                Result<Interpolation> raw =
                    parse_interpolated_declaration_value(s, blank_follows, false, true);
                if (!raw) return std::move(raw).error();
                value = std::move(raw).value();
            } else {
                skip(s);
                Result<Expression> e = parse_expression(s);
                if (!e) return std::move(e).error();
                value = std::move(e).value();
                skip(s);
            }
            if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
            advance(s);
            return SupportsCondition(
                SupportsCondition::Declaration{std::move(name).value(), std::move(value), custom});
        }
    }
    s.reset(attempt);
    // Second reading of the same text: either "#{$a} and (b: c)", which gives a real operation, or
    // content not understood here, which is kept as it stands.
    Result<Interpolation> identifier = parse_interpolated_identifier(s);
    if (!identifier) return std::move(identifier).error();
    Result<std::variant<SupportsCondition, Interpolation>> operation =
        parse_supports_operation_after_interpolation(s, std::move(identifier).value());
    if (!operation) return std::move(operation).error();
    if (auto* condition = std::get_if<SupportsCondition>(&operation.value())) {
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
        advance(s);
        return std::move(*condition);
    }
    Interpolation text = std::move(std::get<Interpolation>(operation.value()));
    Result<Interpolation> rest = parse_interpolated_declaration_value(s, true, true, false);
    if (!rest) return std::move(rest).error();
    // The identifier was split off to look for an operator, so the remaining pieces are appended
    // to it to make one text again.
    for (InterpolationPiece& p : rest.value().pieces) text.pieces.push_back(std::move(p));
    if (s.peek() == ')') {
        advance(s);
        // Unknown but balanced content is kept instead of refused, which follows CSS: a browser
        // treats such a condition as not supported.
        return SupportsCondition(SupportsCondition::Anything{std::move(text)});
    }
    if (s.peek() == ':') return scanner::error_here(s, "expected \":\".");
    return scanner::error_here(s, "expected \")\"");
}

// ---- Import modifiers -----------------------------------------------------------------------

namespace {

struct SupportsArgument {
    SupportsCondition condition;
    // Tells "display: grid" apart from functions, negations and chains, which do not count as a
    // declaration.
    bool is_declaration = false;
};

Result<SupportsArgument> parse_supports_argument(Scanner& s) {
    // The scanner stands just behind "supports(". Every form below stops before the matching ")",
    // which the caller checks and consumes.
    if (scan_keyword_ignore_case(s, "not")) {
        skip_all(s);
        Result<SupportsCondition> inner = parse_supports_condition_in_parens(s);
        if (!inner) return std::move(inner).error();
        return SupportsArgument{SupportsCondition(SupportsCondition::Not{std::move(inner).value()}),
                                false};
    }
    if (s.peek() == '(') {
        Result<SupportsCondition> condition = parse_supports_condition(s);
        if (!condition) return std::move(condition).error();
        // Parentheses leave no node behind, so "supports((display: grid))" ends up as a
        // Declaration too and sets the flag like the form without the inner pair.
        bool declaration = condition.value().kind() == ast::SupportsConditionKind::Declaration;
        return SupportsArgument{std::move(condition).value(), declaration};
    }
    // A name could be a function or the property of a declaration, and the character behind it
    // decides. For "display: grid" no "(" follows, and the scanner goes back so that the name is
    // read again as an expression.
    if (starts_interpolated_identifier(s)) {
        Mark start = s.mark();
        Result<Interpolation> name = parse_interpolated_identifier(s);
        if (!name) return std::move(name).error();
        if (s.peek() == '(') {
            advance(s);
            Result<Interpolation> args = parse_interpolated_declaration_value(s, true, true, true);
            if (!args) return std::move(args).error();
            if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
            advance(s);
            return SupportsArgument{SupportsCondition(SupportsCondition::Function{
                                        std::move(name).value(), std::move(args).value()}),
                                    false};
        }
        s.reset(start);
    }
    // The last possible form is a declaration, so unlike in parse_supports_condition_in_parens a
    // failure here is final and nothing is tried after it.
    Result<Expression> name = parse_expression_list(s);
    if (!name) return std::move(name).error();
    skip_all(s);
    if (s.peek() != ':') return scanner::error_here(s, "expected \":\".");
    advance(s);
    bool custom = is_custom_property_name(name.value());
    ast::SupportsDeclarationValue value = Expression(Expression::Null{});
    if (custom) {
        Result<Interpolation> raw = parse_interpolated_declaration_value(s, false, false, true);
        if (!raw) return std::move(raw).error();
        value = std::move(raw).value();
    } else {
        skip_all(s);
        Result<Expression> e = parse_expression(s);
        if (!e) return std::move(e).error();
        value = std::move(e).value();
        skip_all(s);
    }
    return SupportsArgument{SupportsCondition(SupportsCondition::Declaration{
                                std::move(name).value(), std::move(value), custom}),
                            true};
}

}  // namespace

Result<std::vector<ast::ImportModifier>> parse_import_modifiers(Scanner& s) {
    std::vector<ast::ImportModifier> out;
    // Words and functions that are not interpreted gather here until a supports or media part, or
    // the end, turns them into one Text modifier.
    InterpolationBuilder pending;
    // Must run before another kind of modifier is added, or the text would land behind it and the
    // source order would be lost. The builder is replaced so that it can be filled again; empty
    // text adds no modifier.
    auto flush = [&] {
        Interpolation text = pending.finish();
        pending = InterpolationBuilder{};
        if (!text.empty()) out.push_back(ast::import_modifier::Text{std::move(text)});
    };
    // Puts one space between words however much white space or how many comments separated them.
    // At the start of a text there is none.
    auto add_space = [&] {
        if (!pending.empty()) pending.add_char(' ');
    };
    auto append = [&](Interpolation pieces) {
        for (InterpolationPiece& p : pieces.pieces) {
            if (p.is_text())
                pending.add_text(p.text()->view());
            else
                pending.add_expression(std::move(std::get<Expression>(p.value)));
        }
    };
    // Both callers return straight afterwards, since a media query list runs to the end of the
    // modifiers. `after_comma` records that a comma stood between the preceding text and the list.
    auto read_media = [&](bool after_comma) -> Status {
        flush();
        Result<MediaQueryList> list = parse_media_query_list(s);
        if (!list) return std::move(list).error();
        out.push_back(ast::import_modifier::Media{std::move(list.value().queries),
                                                  std::move(list.value().spans), after_comma});
        return ok_status();
    };
    skip_all(s);
    while (!s.at_end()) {
        if (starts_interpolated_identifier(s)) {
            Result<Interpolation> name = parse_interpolated_identifier(s);
            if (!name) return std::move(name).error();
            std::optional<std::string> plain = interpolation_as_plain_text(name.value());
            // The lowered copy serves for comparison alone. The text that is kept comes from
            // `name` and retains its spelling.
            if (plain) *plain = util::to_ascii_lowercase(*plain);
            // "and" is a word even when "(" touches it, and not a function name. For "screen and
            // (color)" both words go into `pending`; the "(" then starts a media list, which gives
            // the Text "screen and" followed by the Media "(color)".
            if ((plain && *plain == "and") || s.peek() != '(') {
                add_space();
                append(std::move(name).value());
                skip_all(s);
                // In "screen, print and (color)" the first word has been stored as text when the
                // comma appears. What follows is parsed as a proper query list and marked as
                // coming after a comma.
                if (s.peek() == ',') {
                    advance(s);
                    if (Status st = read_media(true); !st) return std::move(st).error();
                    return out;
                }
                continue;
            }
            advance(s);
            // Has to be checked before the general function case, which would keep the condition
            // as uninterpreted text.
            if (plain && *plain == "supports") {
                flush();
                skip_all(s);
                Result<SupportsArgument> argument = parse_supports_argument(s);
                if (!argument) return std::move(argument).error();
                if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
                advance(s);
                out.push_back(ast::import_modifier::Supports{std::move(argument.value().condition),
                                                             argument.value().is_declaration});
                skip_all(s);
                continue;
            }
            // Any other function, "layer(base)" for instance, is copied into the text with its
            // parentheses put back by hand.
            add_space();
            append(std::move(name).value());
            pending.add_char('(');
            Result<Interpolation> args = parse_interpolated_declaration_value(s, true, true, true);
            if (!args) return std::move(args).error();
            append(std::move(args).value());
            if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
            advance(s);
            pending.add_char(')');
            skip_all(s);
            continue;
        }
        if (s.peek() == '(') {
            if (Status st = read_media(false); !st) return std::move(st).error();
            return out;
        }
        // Something that is neither a name nor "(" ends the modifiers, and it is left for the
        // caller to accept or refuse.
        break;
    }
    flush();
    return out;
}

// ---- @use and the module clauses ------------------------------------------------------------

Result<std::string> parse_module_url(Scanner& s, const Mark& rule) {
    // This error and the one for interpolation point at the rule through `rule`, whereas errors
    // inside the string come from parse_quoted_string.
    if (s.peek() != '"' && s.peek() != '\'') return scanner::error_at(rule, "expected a string.");
    Result<Interpolation> text = parse_quoted_string(s);
    if (!text) return std::move(text).error();
    // Yields no text when the string contains an expression. A module has to be known before
    // evaluation, so such a URL is refused.
    std::optional<std::string> url = interpolation_as_plain_text(text.value());
    if (!url) return scanner::error_at(rule, "dynamic module URLs are not supported");
    return std::move(*url);
}

Result<std::vector<ast::ConfiguredVariable>> parse_configuration(Scanner& s) {
    std::vector<ast::ConfiguredVariable> out;
    skip_all(s);
    if (s.peek() != '(') return scanner::error_here(s, "expected \"(\".");
    advance(s);
    skip_all(s);
    for (;;) {
        if (s.at_end()) return scanner::error_here(s, "expected \"$\".");
        // Reached right after "(" or after a comma, so "()" and a trailing comma as in "($a: 1,)"
        // are both accepted.
        if (s.peek() == ')') {
            advance(s);
            return out;
        }
        if (s.peek() != '$') return scanner::error_here(s, "expected \"$\".");
        Mark dollar = s.mark();
        advance(s);
        Result<std::string> name = scanner::read_normalized_name(s);
        if (!name) return std::move(name).error();
        skip_all(s);
        if (s.peek() != ':') return scanner::error_here(s, "expected \":\".");
        advance(s);
        skip_all(s);
        // Reads a space list because a comma separates the variables: "$a: 1 2, $b: 3" configures
        // two of them. A comma list as value needs its own parentheses.
        Result<Expression> value = parse_space_list(s);
        if (!value) return std::move(value).error();
        skip_all(s);
        bool is_default = false;
        if (s.peek() == '!') {
            advance(s);
            Result<std::string> flag = scanner::read_identifier(s);
            if (!flag) return std::move(flag).error();
            // "default" is the one flag accepted, in lower case. The error covers everything from
            // the "$" to the end of the flag.
            if (flag.value() != "default")
                return scanner::error_at(dollar, "Invalid flag name.",
                                         scanner::byte_length_since(s, dollar.position));
            is_default = true;
        }
        out.push_back(
            ast::ConfiguredVariable{std::move(name).value(), std::move(value).value(), is_default});
        skip_all(s);
        if (s.peek() == ',') {
            advance(s);
            skip_all(s);
            if (s.at_end()) return scanner::error_here(s, "expected \"$\".");
            continue;
        }
        skip_all(s);
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\".");
        advance(s);
        return out;
    }
}

Result<std::vector<ast::ForwardMember>> parse_forward_members(Scanner& s) {
    std::vector<ast::ForwardMember> out;
    for (;;) {
        skip_all(s);
        // The "$" decides the kind: false marks a variable, true a name without "$", which in Sass
        // is a function or mixin. At least one member is required, as a name is read before the
        // first comma check.
        if (s.peek() == '$') {
            advance(s);
            Result<std::string> name = scanner::read_normalized_name(s);
            if (!name) return std::move(name).error();
            out.push_back(ast::ForwardMember{false, std::move(name).value()});
        } else {
            Result<std::string> name = scanner::read_identifier(s);
            if (!name) return std::move(name).error();
            out.push_back(ast::ForwardMember{true, std::move(name).value()});
        }
        skip_all(s);
        if (s.peek() != ',') return out;
        advance(s);
    }
}

Result<Statement> parse_use_rule(Scanner& s, const Mark& start) {
    // Depth 0 is the top level of the stylesheet; inside a block the rule is refused before its
    // URL is looked at.
    if (s.block_depth != 0) return scanner::error_at(start, "This at-rule is not allowed here.");
    // Lateness is noted here but reported at the end. Errors within the rule come first, and the
    // length in the message can then cover the whole rule.
    bool late = s.saw_non_module_statement;
    skip_all(s);
    Result<std::string> url = parse_module_url(s, start);
    if (!url) return std::move(url).error();
    skip_all(s);
    std::optional<std::string> ns;
    bool is_global = false;
    // "as *" sets `is_global` and "as name" sets `ns`. Without "as" both stay unset, so a later
    // stage can tell a default namespace from the other two.
    if (try_keyword(s, "as")) {
        skip_all(s);
        if (s.peek() == '*') {
            advance(s);
            is_global = true;
            skip_all(s);
        } else if (is_digit(s.peek())) {
            return scanner::error_here(s, "Expected identifier.");
        } else {
            Result<std::string> name = scanner::read_identifier(s);
            if (!name) return std::move(name).error();
            ns = std::move(name).value();
            skip_all(s);
        }
    }
    std::vector<ast::ConfiguredVariable> configuration;
    if (try_keyword(s, "with")) {
        Result<std::vector<ast::ConfiguredVariable>> config = parse_configuration(s);
        if (!config) return std::move(config).error();
        configuration = std::move(config).value();
    }
    skip_all(s);
    // Measured before the semicolon is consumed, so the semicolon is not part of the span. The
    // semicolon itself is optional here.
    uint64_t length = scanner::byte_length_since(s, start.position);
    if (s.peek() == ';') advance(s);
    if (late)
        return scanner::error_at(start, "@use rules must be written before any other rules.",
                                 length);
    return Statement(Statement::UseRule{std::move(url).value(), std::move(configuration),
                                        std::move(ns), is_global, start.line, start.column,
                                        length});
}

// ---- Mixin and function definitions ---------------------------------------------------------

bool next_is_double_dash(const Scanner& s) {
    // Peeks past white space without consuming it, so the caller's position is unchanged whatever
    // the answer. Comments are not looked through.
    size_t i = 0;
    while (is_whitespace(s.peek(i))) ++i;
    return s.peek(i) == '-' && s.peek(i + 1) == '-';
}

namespace {
bool is_reserved_function_name(std::string_view name) {
    // These five match in lower case alone, while "type" below is refused in any case.
    if (name == "and" || name == "not" || name == "url" || name == "or" || name == "expression")
        return true;
    if (iequals(name, "type")) return true;
    std::string_view base = name;
    // Removes one vendor prefix. For "-webkit-element" the loop stops at the second "-", index 7,
    // and leaves "element", which is reserved. "-webkit-url" leaves "url" and passes, because just
    // "element" is compared. A name starting with "--" keeps its full text.
    if (name.size() > 2 && name[0] == '-' && is_ascii_letter(static_cast<unsigned char>(name[1]))) {
        size_t i = 1;
        while (i < name.size() && is_ascii_letter(static_cast<unsigned char>(name[i]))) ++i;
        if (i < name.size() && name[i] == '-') base = name.substr(i + 1);
    }
    return base == "element";
}
}  // namespace

Result<Statement> parse_callable_definition(Scanner& s, bool is_function) {
    skip(s);
    // Taken at the name and not at the "@", so the declaration's line and column point to the
    // name.
    Mark start = s.mark();
    Result<std::string> name = scanner::read_identifier(s);
    if (!name) return std::move(name).error();
    if (is_function && is_reserved_function_name(name.value()))
        return scanner::error_at(start, "Invalid function name.");
    uint64_t length = scanner::byte_length_since(s, start.position);
    // Looks for "(" and goes back, to learn whether a parameter list was written.
    // parse_parameter_list returns an empty list for both "foo" and "foo()", so it cannot tell
    // afterwards.
    Mark after_name = s.mark();
    skip(s);
    bool has_parens = s.peek() == '(';
    s.reset(after_name);
    Result<ast::ParameterList> parameters = parse_parameter_list(s);
    if (!parameters) return std::move(parameters).error();
    // Extends the span over the parameters: "foo ($a)" measures 8 bytes. Without parentheses it
    // stays at the 3 of "foo", and the white space before "{" is not counted.
    if (has_parens) length = scanner::byte_length_since(s, start.position);
    Result<ast::Block> body = [&] {
        if (is_function) return statements::parse_block(s);
        // A mixin body may hold bare declarations even at the top level, since it is included into
        // rules later; hence the flag. It is restored before the result is checked, so a failed
        // body does not leave it set for the code that follows.
        bool saved = s.inside_rule_body;
        s.inside_rule_body = true;
        Result<ast::Block> block = statements::parse_block(s);
        s.inside_rule_body = saved;
        return block;
    }();
    if (!body) return std::move(body).error();
    if (is_function) {
        // Checked on the finished tree rather than while parsing, so a syntax error in the body is
        // reported first.
        if (Status st = statements::reject_nested_at_rules(body.value().children); !st)
            return std::move(st).error();
    }
    util::Rc<ast::CallableDeclaration> declaration = util::Rc<ast::CallableDeclaration>::make();
    declaration->name = std::move(name).value();
    declaration->parameters = std::move(parameters).value();
    declaration->body = std::move(body.value().children);
    declaration->line = start.line;
    declaration->column = start.column;
    declaration->length = length;
    if (is_function) return Statement(Statement::FunctionRule{std::move(declaration)});
    return Statement(Statement::MixinRule{std::move(declaration)});
}

Result<ast::ParameterList> parse_parameter_list(Scanner& s) {
    ast::ParameterList out;
    skip(s);
    // No parenthesis means no parameters, not an error. The white space before it has been
    // consumed by then.
    if (s.peek() != '(') return out;
    advance(s);
    skip(s);
    if (s.peek() == ')') {
        advance(s);
        return out;
    }
    std::vector<std::string> seen;
    for (;;) {
        if (s.peek() != '$') return scanner::error_here(s, "expected a parameter");
        Mark dollar = s.mark();
        advance(s);
        Result<std::string> name = scanner::read_normalized_name(s);
        if (!name) return std::move(name).error();
        // Compared in normalized form, so two spellings that normalize to the same name count as
        // duplicates. The error points back at the "$".
        if (std::find(seen.begin(), seen.end(), name.value()) != seen.end())
            return scanner::error_at(dollar, "Duplicate parameter.");
        // Copied here because the name itself is moved into the parameter below.
        seen.push_back(name.value());
        skip(s);
        ast::Parameter parameter;
        parameter.name = std::move(name).value();
        if (s.peek() == ':') {
            advance(s);
            skip(s);
            parameter.default_line = s.line;
            parameter.default_column = s.column;
            // A space list again, because a comma separates parameters: "($a: 1 2, $b)" has two of
            // them.
            Result<Expression> value = parse_space_list(s);
            if (!value) return std::move(value).error();
            parameter.default_value = std::move(value).value();
        } else if (scanner::looking_at(s, "...")) {
            scanner::advance_by(s, 3);
            skip(s);
            if (s.peek() == ',') advance(s);
            skip(s);
            out.rest = std::move(parameter.name);
            break;
        }
        out.parameters.push_back(std::move(parameter));
        skip(s);
        if (s.peek() != ',') break;
        advance(s);
        skip(s);
        // Allows a trailing comma, as in "($a, $b,)".
        if (s.peek() == ')') break;
        skip(s);
    }
    skip(s);
    if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
    advance(s);
    return out;
}

// ---- At-rules with interpolated names and descriptor at-rules -------------------------------

Result<Statement> parse_interpolated_at_rule(Scanner& s, Interpolation name) {
    // `name` arrives with the pieces read so far, and this loop appends whatever touches them.
    // White space ends the name and starts the prelude.
    while (!s.at_end()) {
        if (at_interpolation(s)) {
            Mark start = s.mark();
            scanner::advance_by(s, 2);
            skip(s);
            Result<Expression> e = parse_expression(s);
            if (!e) return std::move(e).error();
            skip(s);
            if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
            advance(s);
            if (auto err = reject_interpolation_in_plain_css(s, start)) return *err;
            name.pieces.push_back(InterpolationPiece{std::move(e).value()});
        } else if (scanner::is_name_char(s.peek())) {
            Result<std::string> text = scanner::read_identifier(s);
            if (!text) return std::move(text).error();
            name.pieces.push_back(InterpolationPiece{util::SharedString(std::move(text).value())});
        } else {
            break;
        }
    }
    skip(s);
    Result<Interpolation> prelude = parse_interpolated_until(s, U"{;}", TextMode::AtRulePrelude);
    if (!prelude) return std::move(prelude).error();
    Interpolation trimmed = trim_interpolation(std::move(prelude).value());
    skip(s);
    // A rule without a block spans just the line reached here; one with a block takes over the
    // block's span below.
    ast::SourceMapSpan span;
    span.start_line = span.end_line = static_cast<uint32_t>(s.line);
    // Stays unset for a rule without a block and is an empty list for "{}", so the two can be told
    // apart later.
    std::optional<std::vector<Statement>> children;
    if (s.peek() == '{') {
        bool saved = s.inside_rule_body;
        // The name is not known until evaluation, so the body is parsed as if inside a rule, where
        // declarations are allowed. The old value returns before the error check.
        s.inside_rule_body = true;
        Result<ast::Block> block = statements::parse_block(s);
        s.inside_rule_body = saved;
        if (!block) return std::move(block).error();
        children = std::move(block.value().children);
        span = block.value().span;
    } else if (s.peek() == ';') {
        advance(s);
    }
    return Statement(Statement::InterpolatedAtRule{std::move(name), std::move(trimmed),
                                                   std::move(children), span});
}

namespace {

std::string closer_text(char32_t c) {
    std::string m;
    util::push_char(m, c);
    return m;
}

// "#{" in a descriptor: the cursor stands on "#".
Status read_descriptor_interpolation(Scanner& s, InterpolationBuilder& b) {
    Mark start = s.mark();
    scanner::advance_by(s, 2);
    skip(s);
    Result<Expression> e = parse_expression(s);
    if (!e) return std::move(e).error();
    skip(s);
    if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
    advance(s);
    if (auto err = reject_interpolation_in_plain_css(s, start)) return *err;
    b.add_expression(std::move(e).value());
    return ok_status();
}

Result<Interpolation> parse_raw_descriptor_value(Scanner& s) {
    InterpolationBuilder b;
    // The closing brackets still awaited, innermost last. While this is not empty, semicolons and
    // nested brackets belong to the value.
    std::vector<char32_t> closers;
    bool ended_by_semicolon = false;
    while (!s.at_end()) {
        int32_t c = s.peek();
        // A run of white space shrinks to one space. Nothing is trimmed at either end, so the text
        // after the colon in "font-display: swap;" becomes " swap".
        if (is_whitespace(c)) {
            while (is_whitespace(s.peek())) advance(s);
            b.add_char(' ');
            continue;
        }
        // Strings are copied by their own routine, so a bracket or semicolon inside quotes does
        // not count towards the nesting or end the value.
        if (c == '"' || c == '\'') {
            if (Status st = copy_quoted_text(s, b, read_descriptor_interpolation); !st)
                return std::move(st).error();
            continue;
        }
        // Must be recognised before single characters are copied; otherwise "#" would be plain
        // text and its "{" would open a bracket.
        if (at_interpolation(s)) {
            if (Status st = read_descriptor_interpolation(s, b); !st) return std::move(st).error();
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            closers.push_back(c == '(' ? U')' : c == '[' ? U']' : U'}');
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            // With nothing open, a closer ends the value and stays unread. "}" is then the end of
            // the at-rule, while ")" and "]" are refused below.
            if (closers.empty()) break;
            // Brackets have to close in the order they were opened: "([)" fails at ")" because "]"
            // is expected.
            if (static_cast<char32_t>(c) != closers.back())
                return scanner::error_here(s, "expected \"" + closer_text(closers.back()) + "\".");
            closers.pop_back();
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            continue;
        }
        if (c == ';') {
            // At the outer level the semicolon is consumed but not stored. Inside brackets, as in
            // "url(a;b)", it is part of the value.
            if (closers.empty()) {
                advance(s);
                ended_by_semicolon = true;
                break;
            }
            b.add_char(';');
            advance(s);
            continue;
        }
        if (c == '\\') {
            Result<char32_t> e = scanner::read_identifier_escape(s);
            if (!e) return std::move(e).error();
            push_escaped_code_point(b.buffer, e.value(), true);
            continue;
        }
        b.add_char(static_cast<char32_t>(c));
        advance(s);
    }
    if (!closers.empty())
        return scanner::error_here(s, "expected \"" + closer_text(closers.back()) + "\".");
    // After a semicolon the next character belongs to the next descriptor and is not examined.
    // Without one, an unmatched ")" or "]" is what stopped the loop.
    if (!ended_by_semicolon && (s.peek() == ')' || s.peek() == ']'))
        return scanner::error_here(s, "expected \";\".");
    return b.finish();
}

Result<Interpolation> parse_descriptor_name(Scanner& s) {
    // Stops at "{", ";" and "}" as well as ":", so a missing colon is noticed at once instead of
    // swallowing the next descriptor or the end of the block.
    Result<Interpolation> name = parse_interpolated_until(s, U":{;}", TextMode::Raw);
    if (!name) return name;
    Interpolation trimmed = trim_interpolation(std::move(name).value());
    if (s.peek() != ':') return scanner::error_here(s, "expected \":\".");
    advance(s);
    return trimmed;
}

}  // namespace

Result<Statement> parse_descriptor_at_rule(Scanner& s, std::string name) {
    skip(s);
    Result<Interpolation> prelude = parse_interpolated_until(s, U"{;}", TextMode::Raw);
    if (!prelude) return std::move(prelude).error();
    Interpolation trimmed = trim_interpolation(std::move(prelude).value());
    skip(s);
    if (s.peek() != '{') return scanner::error_here(s, "expected \"{\".");
    advance(s);
    std::vector<ast::Descriptor> descriptors;
    for (;;) {
        skip(s);
        if (s.at_end()) return scanner::error_here(s, "expected \"}\".");
        // Skips stray semicolons, as well as one left behind by a preceding descriptor.
        if (s.peek() == ';') {
            advance(s);
            continue;
        }
        if (s.peek() == '}') {
            advance(s);
            break;
        }
        Result<Interpolation> descriptor_name = parse_descriptor_name(s);
        if (!descriptor_name) return std::move(descriptor_name).error();
        // The kind of name selects the kind of value. A literal name such as "src" keeps its value
        // as raw text; a name with an interpolation has its value parsed as an expression or a
        // nested block.
        if (has_expression_piece(descriptor_name.value())) {
            skip(s);
            // A block behind such a name, as in "#{$name}: { a: 1; b: 2 }", is read as one Nested
            // descriptor. This goes one level deep: the inner values are expressions and are not
            // checked for a further "{".
            if (s.peek() == '{') {
                advance(s);
                std::vector<ast::Descriptor> items;
                for (;;) {
                    skip(s);
                    if (s.at_end()) return scanner::error_here(s, "expected \"}\".");
                    if (s.peek() == ';') {
                        advance(s);
                        continue;
                    }
                    if (s.peek() == '}') {
                        advance(s);
                        break;
                    }
                    Result<Interpolation> item_name = parse_descriptor_name(s);
                    if (!item_name) return std::move(item_name).error();
                    skip(s);
                    Result<Expression> value = parse_expression(s);
                    if (!value) return std::move(value).error();
                    skip(s);
                    // The semicolon is optional, which lets the last item end directly at "}".
                    if (s.peek() == ';') advance(s);
                    items.push_back(
                        ast::Descriptor{std::move(item_name).value(),
                                        ast::descriptor::Expr{std::move(value).value()}});
                }
                descriptors.push_back(ast::Descriptor{std::move(descriptor_name).value(),
                                                      ast::descriptor::Nested{std::move(items)}});
                continue;
            }
            Result<Expression> value = parse_expression(s);
            if (!value) return std::move(value).error();
            skip(s);
            if (s.peek() == ';') advance(s);
            descriptors.push_back(ast::Descriptor{std::move(descriptor_name).value(),
                                                  ast::descriptor::Expr{std::move(value).value()}});
            continue;
        }
        // Consumes its own terminating semicolon, so unlike the expression branches nothing has to
        // be skipped afterwards.
        Result<Interpolation> raw = parse_raw_descriptor_value(s);
        if (!raw) return std::move(raw).error();
        descriptors.push_back(ast::Descriptor{std::move(descriptor_name).value(),
                                              ast::descriptor::Raw{std::move(raw).value()}});
    }
    return Statement(
        Statement::DescriptorAtRule{std::move(name), std::move(trimmed), std::move(descriptors)});
}

}  // namespace lirra::parser
