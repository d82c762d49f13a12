// The expression parser: comma and space lists, the binary precedence levels, unary operators and
// the depth guard, then the operands: numbers, unicode ranges, identifier-led expressions and
// calls, CSS if(), parentheses and maps, interpolation, colours, and call arguments.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "parser/internal.h"
#include "util/text.h"
#include "value/color.h"

namespace lirra::parser {
namespace {

using ast::BinaryOperator;
using ast::ExpressionKind;
using ast::ListSeparator;
using ast::UnaryOperator;
using scanner::advance;
using scanner::is_ascii_letter;
using scanner::is_digit;
using scanner::is_hex_digit;
using scanner::is_non_ascii;
using scanner::is_whitespace;

// Callers use the result as well as the move: parse_space_list takes true as a separator between
// two elements, and parse_additive_expression_from takes it as white space in front of an
// operator.
bool skip(Scanner& s) {
    return scanner::skip_whitespace_and_comments(s);
}

bool at_interpolation(const Scanner& s) {
    return s.peek() == '#' && s.peek(1) == '{';
}

// Ends an operand without any white space in between.
bool at_operand_delimiter(const Scanner& s) {
    // A negative peek stands for the end of input and counts as a delimiter. None of these
    // characters can begin an operator, so a level that finds one directly after its operand can
    // return without trying the tighter levels. White space isn't in the set because an operator
    // may still follow it.
    int32_t c = s.peek();
    return c < 0 || c == ')' || c == ',' || c == ':' || c == ';' || c == ']' || c == '}' ||
           c == '{';
}

// The caller picks the position that is stored. For arithmetic operators it is the operator
// itself, for equality and relational operators the place just past the operator, and for "and"
// and "or" the first character of the right operand.
Expression binary(Expression left, Expression right, const Mark& at, BinaryOperator op) {
    return Expression(
        Expression::BinaryOperation{std::move(left), std::move(right), at.line, at.column, op});
}

CompileError plain_css_operator(const Mark& at) {
    return scanner::error_at(at, "Operators aren't allowed in plain CSS.");
}

// Keys of look-ahead attempts that came back empty.
uint64_t attempt_key(const Scanner& s, uint64_t kind) {
    // The cap of 0x3FFFFF keeps the depth within 22 bits. With the two low bits for the kind, that
    // fills exactly the 24 bits below the position, so the three fields can't overlap.
    uint64_t depth = std::min<uint64_t>(s.calculation_depth, 0x3FFFFF);
    // Position 5, depth 1 and kind 1 give (5 << 24) | (1 << 2) | 1 = 83886085. The depth is part
    // of the key because the same text can parse differently inside a calculation, so a failure at
    // one depth says nothing about another.
    return (static_cast<uint64_t>(s.position) << 24) | (depth << 2) | kind;
}
// Kinds have to fit in two bits, since the depth starts at bit 2 of the key.
constexpr uint64_t kCssIfAttempt = 1;
constexpr uint64_t kPlainUrlAttempt = 2;

}  // namespace

// ---- Shared routines ------------------------------------------------------------------------

bool try_keyword(Scanner& s, std::string_view keyword) {
    // On success the cursor stands right after the word, with the white space before it consumed.
    // On failure it returns to this mark, white space included, so a caller can still see that a
    // separator was there.
    Mark saved = s.mark();
    skip(s);
    if (is_ascii_letter(s.peek())) {
        // The complete name is read before it is compared, so a keyword can't match the start of a
        // longer word: for "order" n is 5, which differs from the 2 of "or". The comparison is
        // case-sensitive.
        size_t start = s.position;
        while (scanner::is_name_char(s.peek())) advance(s);
        size_t n = s.position - start;
        bool equal = n == keyword.size();
        for (size_t i = 0; equal && i < n; ++i)
            equal = s.chars[start + i] == static_cast<unsigned char>(keyword[i]);
        if (equal) return true;
    }
    s.reset(saved);
    return false;
}

// Pure look-ahead that leaves the cursor alone. It separates "!important", which is a value, from
// other uses of "!" such as a flag, at which a list has to stop. White space after the "!" is
// accepted, but a comment there is not.
bool looks_like_important(const Scanner& s) {
    if (s.peek() != '!') return false;
    size_t i = 1;
    while (is_whitespace(s.peek(i))) ++i;
    static constexpr std::string_view kWord = "important";
    for (size_t k = 0; k < kWord.size(); ++k) {
        int32_t c = s.peek(i + k);
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "!IMPORTANT" matches.
        // The end-of-input test comes first because the value there is negative.
        if (c < 0 || (c | 0x20) != kWord[k]) return false;
    }
    // A name character after the word means a longer name, so "!importantly" is refused.
    return !scanner::is_name_char(s.peek(i + kWord.size()));
}

// ---- Lists ----------------------------------------------------------------------------------

Result<Expression> parse_expression(Scanner& s) {
    // Reads a comma list whose elements are space lists. With no comma after the first element,
    // that element is returned as it is, and the white space after it is given back for the caller
    // to see.
    skip(s);
    if (auto err = guard_check(s)) return *err;
    Result<Expression> first = parse_space_list(s);
    if (!first) return first;
    Mark saved = s.mark();
    skip(s);
    if (s.peek() != ',') {
        s.reset(saved);
        return first;
    }
    std::vector<Expression> elements;
    elements.push_back(std::move(first).value());
    for (;;) {
        advance(s);
        skip(s);
        int32_t c = s.peek();
        // A comma may be followed by the end of the list, so "a, b," gives two elements. A second
        // comma in a row also stops here and is left for the caller. A "!" stops the list unless
        // it begins "!important".
        if (c < 0 || (c == '!' && !looks_like_important(s)) || c == ')' || c == ',' || c == ';' ||
            c == ']' || c == '{' || c == '}')
            break;
        Result<Expression> next = parse_space_list(s);
        if (!next) return next;
        elements.push_back(std::move(next).value());
        saved = s.mark();
        skip(s);
        if (s.peek() != ',') {
            s.reset(saved);
            break;
        }
    }
    // "a," alone yields just a, not a list of one. This differs from
    // parse_parenthesized_list_rest, where the comma in "(a,)" does make a one-element list.
    if (elements.size() == 1) return std::move(elements.front());
    return Expression(Expression::List{std::move(elements), false, ListSeparator::Comma});
}

namespace {
bool can_start_element(const Scanner& s) {
    // Decides whether a new element may begin with nothing in front of it, as in a quoted string
    // directly followed by a name. A "." needs a digit after it and a "!" must begin "!important",
    // because otherwise the character belongs to what encloses the list.
    int32_t c = s.peek();
    if (c == '!') return looks_like_important(s);
    if (c == '.') return is_digit(s.peek(1));
    return is_digit(c) || is_ascii_letter(c) || c == '-' || c == '_' || c == '[' || c == '\\' ||
           is_non_ascii(c) || c == '"' || c == '#' || c == '$' || c == '&' || c == '\'' ||
           c == '(' || c == '+';
}

bool at_space_list_terminator(const Scanner& s) {
    int32_t c = s.peek();
    if (c < 0) return true;
    if (c == '!') return !looks_like_important(s);
    if (c == ')' || c == ',' || c == ';' || c == ']' || c == '{' || c == '}') return true;
    // Three dots end the list so that parse_argument_list can read them as the mark of a rest
    // argument.
    if (c == '.') return s.peek(1) == '.' && s.peek(2) == '.';
    // A single ":" ends a map key, an argument name or an if() condition, while "::" does not end
    // the list.
    if (c == ':') return s.peek(1) != ':';
    // A single "=" is left to parse_argument_list, which builds SingleEquals from it. The "=="
    // form belongs to the equality level.
    if (c == '=') return s.peek(1) != '=';
    return false;
}
}  // namespace

// Elements are full "or" expressions, so "1 + 2 3" becomes the list of 1 + 2 and 3. The lower
// levels give back the white space they looked past, and the loop here depends on that to tell a
// separator from two adjoining tokens.
Result<Expression> parse_space_list(Scanner& s) {
    Result<Expression> first = parse_or_expression(s);
    if (!first) return first;
    std::vector<Expression> elements;
    elements.push_back(std::move(first).value());
    for (;;) {
        // parse_unicode_range raises this flag when more text is glued to a wildcard range. It is
        // cleared before the next operand is read, because that operand may be another such range
        // that raises it again.
        bool forced = s.force_next_element;
        s.force_next_element = false;
        // A forced element is parsed without the separator and start checks. For "U+4?a" the range
        // ends after "?", the flag is set, and "a" is read here as the second element.
        if (forced) {
            Result<Expression> next = parse_or_expression(s);
            if (!next) return next;
            elements.push_back(std::move(next).value());
            continue;
        }
        Mark saved = s.mark();
        bool skipped = skip(s);
        // Without white space the next character has to be one that can start an element. With
        // white space it is enough that no terminator follows. In both cases of stopping the white
        // space is given back.
        if ((!skipped && !can_start_element(s)) || at_space_list_terminator(s)) {
            s.reset(saved);
            break;
        }
        Result<Expression> next = parse_or_expression(s);
        if (!next) return next;
        elements.push_back(std::move(next).value());
    }
    if (elements.size() == 1) return std::move(elements.front());
    return Expression(Expression::List{std::move(elements), false, ListSeparator::Space});
}

// Finishes the contents of a parenthesis whose first element was read by parse_primary_expression,
// which had to look past that element to rule out a map. The closing ")" is left for the caller to
// check and consume.
Result<Expression> parse_parenthesized_list_rest(Scanner& s, Expression first) {
    Mark saved = s.mark();
    skip(s);
    if (s.peek() != ',') {
        s.reset(saved);
        return first;
    }
    std::vector<Expression> elements;
    elements.push_back(std::move(first));
    for (;;) {
        advance(s);
        skip(s);
        // The trailing comma case: the elements read so far are kept as a comma list, so "(a,)"
        // gives a list with one element, unlike the bare (a), which comes back unchanged.
        if (s.peek() == ')') break;
        Result<Expression> next = parse_space_list(s);
        if (!next) return next;
        elements.push_back(std::move(next).value());
        saved = s.mark();
        skip(s);
        if (s.peek() != ',') {
            s.reset(saved);
            break;
        }
    }
    return Expression(Expression::List{std::move(elements), false, ListSeparator::Comma});
}

Result<Expression> parse_bracketed_list(Scanner& s) {
    // The cursor stands on "[". An empty pair of brackets and a single element leave the separator
    // undecided, while a comma, even a trailing one as in "[a,]", makes it a comma list.
    advance(s);
    skip(s);
    if (s.peek() == ']') {
        advance(s);
        return Expression(Expression::List{{}, true, ListSeparator::Undecided});
    }
    Result<Expression> first = parse_space_list(s);
    if (!first) return first;
    std::vector<Expression> elements;
    elements.push_back(std::move(first).value());
    bool comma_list = false;
    Mark saved = s.mark();
    skip(s);
    if (s.peek() == ',') {
        comma_list = true;
        for (;;) {
            advance(s);
            skip(s);
            // A trailing comma before "]" adds no element, but comma_list has already been set and
            // keeps the comma separator.
            if (s.peek() == ']') break;
            Result<Expression> next = parse_space_list(s);
            if (!next) return next;
            elements.push_back(std::move(next).value());
            saved = s.mark();
            skip(s);
            if (s.peek() != ',') {
                s.reset(saved);
                break;
            }
        }
    } else {
        s.reset(saved);
    }
    // For "[a b]" parse_space_list has already built the list, so brackets are set on it in place.
    // For "[a]" or "[[a b]]" the element is wrapped in a new bracketed list of one, which keeps
    // the nested list as an element.
    Expression result = [&] {
        if (comma_list)
            return Expression(Expression::List{std::move(elements), true, ListSeparator::Comma});
        Expression only = std::move(elements.front());
        if (auto* list = only.as_mut<Expression::List>(); list && !list->bracketed) {
            list->bracketed = true;
            return only;
        }
        std::vector<Expression> one;
        one.push_back(std::move(only));
        return Expression(Expression::List{std::move(one), true, ListSeparator::Undecided});
    }();
    skip(s);
    if (s.peek() != ']') return scanner::error_here(s, "expected \"]\"");
    advance(s);
    return result;
}

// ---- Operator levels ------------------------------------------------------------------------

namespace {

// The "or" and "and" loops: `result` is the left operand already read; each right operand is a
// unary expression that `continue_operand` carries on to the next tighter level unless an operand
// delimiter follows it.
Result<Expression> parse_keyword_operations(Scanner& s, Expression result, std::string_view keyword,
                                            BinaryOperator op,
                                            Result<Expression> (*continue_operand)(Scanner&,
                                                                                   Expression)) {
    // The loop makes a left-leaning tree that grows one node per operator although the parser
    // itself doesn't recurse. The height of the left operand is therefore kept here and passed
    // with the height of the right one to LoopCharge, which says when the tree has become too
    // tall.
    uint64_t left_height = s.guard_height;
    LoopCharge charge;
    while (try_keyword(s, keyword)) {
        skip(s);
        Mark at = s.mark();
        // Cleared so that after the operand is parsed the field holds that operand's height alone,
        // without what was read earlier. The other operator loops do the same before their right
        // operands.
        s.guard_height = 0;
        Result<Expression> right = parse_unary_expression(s);
        // In "a or b and c" the right operand starts as b, and parse_and_expression_from extends
        // it to "b and c", so "and" binds tighter. In "a or b or c" it stops at the second "or",
        // which the loop then takes, giving (a or b) or c.
        if (right && !at_operand_delimiter(s))
            right = continue_operand(s, std::move(right).value());
        if (!right) return right;
        if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
        result = binary(std::move(result), std::move(right).value(), at, op);
    }
    // The caller has to see the height of the whole result, which is the larger of the first
    // operand's height and the height the loop built up.
    s.guard_height = std::max(left_height, charge.tree());
    return result;
}

}  // namespace

Result<Expression> parse_or_expression(Scanner& s) {
    // The entry point for one list element. It reads a single unary expression and then hands it
    // down through the "_from" functions, each of which takes an operand that is already read.
    // This avoids a full descent through the levels for simple operands.
    HeightScope height(s);
    Result<Expression> first = parse_unary_expression(s);
    if (!first || at_operand_delimiter(s)) return first;
    Result<Expression> left = parse_and_expression_from(s, std::move(first).value());
    // In plain CSS "or" isn't an operator. It is left unread, so parse_space_list picks it up as
    // an ordinary word of the list. The "and" level below behaves the same way.
    if (!left || s.plain_css) return left;
    return parse_keyword_operations(s, std::move(left).value(), "or", BinaryOperator::Or,
                                    parse_and_expression_from);
}

Result<Expression> parse_and_expression_from(Scanner& s, Expression left) {
    Result<Expression> first = parse_equality_expression_from(s, std::move(left));
    if (!first || s.plain_css) return first;
    return parse_keyword_operations(s, std::move(first).value(), "and", BinaryOperator::And,
                                    parse_equality_expression_from);
}

// Takes a left operand that is already read, lets the relational level extend it, and then folds
// "==" and "!=" from left to right. When neither operator follows, the cursor goes back in front
// of the white space.
Result<Expression> parse_equality_expression_from(Scanner& s, Expression left) {
    Result<Expression> first = parse_relational_expression_from(s, std::move(left));
    if (!first) return first;
    Expression result = std::move(first).value();
    uint64_t left_height = s.guard_height;
    LoopCharge charge;
    for (;;) {
        Mark saved = s.mark();
        skip(s);
        BinaryOperator op;
        if (s.peek() == '=' && s.peek(1) == '=') {
            op = BinaryOperator::Equals;
        } else if (s.peek() == '!' && s.peek(1) == '=') {
            op = BinaryOperator::NotEquals;
        } else {
            s.reset(saved);
            break;
        }
        scanner::advance_by(s, 2);
        Mark at = s.mark();
        if (s.plain_css) return plain_css_operator(at);
        skip(s);
        s.guard_height = 0;
        Result<Expression> right = parse_unary_expression(s);
        // The right operand is carried to the relational level, so "a == b < c" is read as a == (b
        // < c).
        if (right && !at_operand_delimiter(s))
            right = parse_relational_expression_from(s, std::move(right).value());
        if (!right) return right;
        if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
        result = binary(std::move(result), std::move(right).value(), at, op);
    }
    s.guard_height = std::max(left_height, charge.tree());
    return result;
}

// Folds the four comparison operators from left to right over additive operands, so "a < b + c"
// compares a with the sum. In plain CSS an operator found here is an error, even within a
// calculation.
Result<Expression> parse_relational_expression_from(Scanner& s, Expression left) {
    Result<Expression> first = parse_additive_expression_from(s, std::move(left));
    if (!first) return first;
    Expression result = std::move(first).value();
    uint64_t left_height = s.guard_height;
    LoopCharge charge;
    for (;;) {
        Mark saved = s.mark();
        skip(s);
        BinaryOperator op;
        size_t width = 1;
        int32_t c = s.peek();
        // The two-character forms are tested first. Otherwise "<=" would be taken as "<" and the
        // "=" would be left in front of the right operand.
        if (c == '<' && s.peek(1) == '=') {
            op = BinaryOperator::LessThanOrEquals;
            width = 2;
        } else if (c == '<') {
            op = BinaryOperator::LessThan;
        } else if (c == '>' && s.peek(1) == '=') {
            op = BinaryOperator::GreaterThanOrEquals;
            width = 2;
        } else if (c == '>') {
            op = BinaryOperator::GreaterThan;
        } else {
            s.reset(saved);
            break;
        }
        scanner::advance_by(s, width);
        Mark at = s.mark();
        if (s.plain_css) return plain_css_operator(at);
        skip(s);
        s.guard_height = 0;
        Result<Expression> right = parse_additive_expression(s);
        if (!right) return right;
        if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
        result = binary(std::move(result), std::move(right).value(), at, op);
    }
    s.guard_height = std::max(left_height, charge.tree());
    return result;
}

// Reads an additive operand from its first character. The relational level uses it for right
// operands, while left operands enter through the "_from" form.
Result<Expression> parse_additive_expression(Scanner& s) {
    HeightScope height(s);
    Result<Expression> first = parse_unary_expression(s);
    if (!first) return first;
    return parse_additive_expression_from(s, std::move(first).value());
}

Result<Expression> parse_additive_expression_from(Scanner& s, Expression left) {
    Result<Expression> first = parse_multiplicative_expression_from(s, std::move(left));
    // A glued element is pending after a wildcard unicode range. In "U+4?-a" the "-" opens that
    // element, and the loop below would take it for a subtraction.
    if (!first || s.force_next_element) return first;
    Expression result = std::move(first).value();
    uint64_t left_height = s.guard_height;
    LoopCharge charge;
    for (;;) {
        Mark saved = s.mark();
        // Whether white space came before the sign is needed further down, both for the
        // calculation rule and to tell "1 - 2" from "1 -2".
        bool spaced = skip(s);
        if (s.at_end()) {
            s.reset(saved);
            break;
        }
        int32_t op = s.peek();
        if (op != '+' && op != '-') {
            s.reset(saved);
            break;
        }
        int32_t n = s.peek(1);
        if (op == '-') {
            bool quoted_left = result.kind() == ExpressionKind::QuotedString;
            // These forms begin a new operand instead of a subtraction: "--", an interpolated name
            // such as "-#{x}", and, directly after a quoted string, a name such as the "-b" in
            // "\"a\"-b". The cursor is put back so that the list level reads them.
            if (n == '-' || (n == '#' && s.peek(2) == '{') ||
                (quoted_left && (is_ascii_letter(n) || n == '_' || n == '\\' || is_non_ascii(n)))) {
                s.reset(saved);
                break;
            }
        }
        bool in_calc = s.calculation_depth > 0;
        const char* kWhitespaceRule =
            "\"+\" and \"-\" must be surrounded by whitespace in calculations.";
        // A comment after the sign counts as white space. In a calculation there must be space on
        // both sides, so "calc(1 + 2)" passes while "1+ 2" and "1 +2" inside calc() are errors.
        if (is_whitespace(n) || (n == '/' && (s.peek(2) == '*' || s.peek(2) == '/'))) {
            if (in_calc && !spaced) return scanner::error_here(s, kWhitespaceRule);
        } else if (in_calc) {
            return scanner::error_here(s, kWhitespaceRule);
        } else if (op == '-' && spaced &&
                   (is_ascii_letter(n) || is_digit(n) || n == '.' || n == '-' || n == '_' ||
                    n == '\\' || is_non_ascii(n) || (n == '#' && s.peek(2) == '{'))) {
            s.reset(saved);
            break;
        }
        // Plain CSS permits addition and subtraction in calculations only.
        if (!in_calc && s.plain_css) return plain_css_operator(s.mark());
        Mark at = s.mark();
        advance(s);
        skip(s);
        s.guard_height = 0;
        // The right operand is a multiplicative expression, so "1 + 2 * 3" adds 1 to the product,
        // while "1 - 2 - 3" returns to the loop and becomes (1 - 2) - 3.
        Result<Expression> right = parse_multiplicative_expression(s);
        if (!right) return right;
        if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
        result = binary(std::move(result), std::move(right).value(), at,
                        op == '+' ? BinaryOperator::Plus : BinaryOperator::Minus);
        // The right operand ended in a wildcard range with text glued to it. The loop must stop
        // before it reads that text as another operator.
        if (s.force_next_element) break;
    }
    s.guard_height = std::max(left_height, charge.tree());
    return result;
}

// Reads a multiplicative operand from its first character. Besides the additive level, a leading
// "/" and the "-" after a wildcard unicode range use it for their right side.
Result<Expression> parse_multiplicative_expression(Scanner& s) {
    HeightScope height(s);
    Result<Expression> first = parse_unary_expression(s);
    if (!first) return first;
    return parse_multiplicative_expression_from(s, std::move(first).value());
}

namespace {
// Looks through unary minus signs; a unary plus or "not" hides the operand.
const Expression* through_minus(const Expression& e) {
    // A signed number such as -1 is parsed as a Minus operation around a Number, so the number has
    // to be looked for beneath the sign. A null result means another unary operator stands in the
    // way.
    const Expression* cur = &e;
    while (const auto* u = cur->as<Expression::UnaryOperation>()) {
        if (u->op != UnaryOperator::Minus) return nullptr;
        cur = &u->operand;
    }
    return cur;
}

// Tells whether a division could equally be a plain slash between two values. "1/2" qualifies, and
// so does "1/2/3", because its left side is a division that already qualified. "$a/2" and "(1)/2"
// don't, since a variable and a Parenthesized node are neither numbers nor calc(). In a
// calculation a slash is a real division.
bool slash_separated(const Scanner& s, const Expression& left, const Expression& right) {
    if (s.calculation_depth > 0) return false;
    const Expression* l = through_minus(left);
    const Expression* r = through_minus(right);
    if (!l || !r) return false;
    bool left_ok =
        l->kind() == ExpressionKind::Number || l->kind() == ExpressionKind::Calc ||
        (l->kind() == ExpressionKind::Division && l->get<Expression::Division>().slash_separated);
    if (!left_ok) return false;
    if (r->kind() == ExpressionKind::Number || r->kind() == ExpressionKind::Calc) return true;
    // The right operand comes from parse_unary_expression, so a Division can appear here only
    // through the leading-slash form of parse_primary_expression, as in "1 / /2".
    if (const auto* d = r->as<Expression::Division>()) return d->slash_separated;
    return false;
}
}  // namespace

// The tightest binary level. It folds "*", "/" and "%" from left to right, with unary expressions
// as right operands.
Result<Expression> parse_multiplicative_expression_from(Scanner& s, Expression left) {
    Expression result = std::move(left);
    uint64_t left_height = s.guard_height;
    LoopCharge charge;
    // Marks the end of the last accepted operand. The loop looks past white space to find an
    // operator, and the reset after the loop returns here, so the levels above still see that
    // space.
    Mark saved = s.mark();
    skip(s);
    while (!s.at_end()) {
        int32_t c = s.peek();
        bool is_division = false;
        BinaryOperator op = BinaryOperator::Times;
        if (c == '*') {
            op = BinaryOperator::Times;
        } else if (c == '%') {
            size_t i = 1;
            while (is_whitespace(s.peek(i))) ++i;
            int32_t n = s.peek(i);
            // A "%" with nothing but white space before a closing character isn't an operator. In
            // "(10 %)" the loop stops, and the list level then reads the "%" as an element of its
            // own through parse_primary_expression.
            if (n < 0 || n == '!' || n == ')' || n == ',' || n == ';' || n == ']' || n == '}')
                break;
            op = BinaryOperator::Modulo;
        } else if (c == '/') {
            // In plain CSS "//" doesn't open a comment, so the first slash is taken as a division
            // and the second one starts its right operand.
            if (s.peek(1) == '*' || (s.peek(1) == '/' && !s.plain_css)) break;
            is_division = true;
        } else {
            break;
        }
        // Plain CSS outside a calculation rejects "*" and "%" but accepts "/", which may merely
        // separate values.
        if (!is_division && s.plain_css && s.calculation_depth == 0)
            return plain_css_operator(s.mark());
        Mark at = s.mark();
        advance(s);
        skip(s);
        s.guard_height = 0;
        Result<Expression> right = parse_unary_expression(s);
        if (!right) return right;
        if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
        if (is_division) {
            // The flag has to be worked out before the Division is built, because building it
            // moves both operands away.
            bool flag = slash_separated(s, result, right.value());
            result = Expression(Expression::Division{std::move(result), std::move(right).value(),
                                                     at.line, at.column, flag});
        } else {
            result = binary(std::move(result), std::move(right).value(), at, op);
        }
        saved = s.mark();
        skip(s);
    }
    s.reset(saved);
    s.guard_height = std::max(left_height, charge.tree());
    return result;
}

// Unary operators recurse through this function, so the depth guard is checked on each entry and a
// long run of signs ends in an error instead of exhausting the stack.
Result<Expression> parse_unary_expression(Scanner& s) {
    if (auto err = guard_check(s)) return *err;
    auto unary = [&](UnaryOperator op) -> Result<Expression> {
        Result<Expression> operand = parse_unary_expression(s);
        if (!operand) return operand;
        return Expression(Expression::UnaryOperation{std::move(operand).value(), op});
    };
    // "not" applies to a unary operand, so "not a == b" is read as (not a) == b. In plain CSS it
    // isn't an operator and goes on to be read as a name.
    if (!s.plain_css && try_keyword(s, "not")) {
        skip(s);
        return unary(UnaryOperator::Not);
    }
    bool in_calc = s.calculation_depth > 0;
    int32_t c = s.peek();
    int32_t n = s.peek(1);
    constexpr std::string_view kNotInCalc = "This expression can't be used in a calculation.";
    if (c == '+') {
        if (in_calc) {
            // A calculation accepts a plus sign in front of a number only.
            if (!is_digit(n) && n != '.') return scanner::error_here(s, kNotInCalc);
            advance(s);
            return unary(UnaryOperator::Plus);
        }
        // A "+" before a character that can't begin an operand goes to parse_primary_expression,
        // which has no case for it and reports "Expected expression."
        if (n >= 0 && (is_digit(n) || is_ascii_letter(n) || n == '_' || is_non_ascii(n) ||
                       is_whitespace(n) || n == '"' || n == '#' || n == '$' || n == '\'' ||
                       n == '(' || n == '+' || n == '-' || n == '.')) {
            advance(s);
            skip(s);
            return unary(UnaryOperator::Plus);
        }
        return parse_primary_expression(s);
    }
    if (c == '-' && n >= 0) {
        // A minus before a number, variable or parenthesis negates it, so "-1" becomes a Minus
        // operation around 1. A minus before a name, as in "-a", is the first character of an
        // identifier and falls through to parse_primary_expression.
        if (is_digit(n) || n == '.' || n == '$' || n == '(') {
            if (in_calc && (n == '$' || n == '(')) return scanner::error_here(s, kNotInCalc);
            advance(s);
            return unary(UnaryOperator::Minus);
        }
        // With white space after it the minus can't belong to a name, so outside a calculation it
        // is a negation whose operand follows the space.
        if (is_whitespace(n)) {
            if (in_calc) return scanner::error_here(s, kNotInCalc);
            advance(s);
            skip(s);
            return unary(UnaryOperator::Minus);
        }
    }
    return parse_primary_expression(s);
}

// ---- Numbers and unicode ranges -------------------------------------------------------------

namespace {
// The nearest double of a decimal literal that `from_chars` reports as out of range: infinity
// when its magnitude is large, zero when it is tiny.
double out_of_range_value(std::string_view literal) {
    // The decision rests on the decimal order of the first non-zero digit plus the written
    // exponent. "12e400" has order 1, and 1 + 400 > 0 gives infinity. "0.001e-400" has order -3,
    // and -403 gives zero. The sign is enough, since values near 1 don't reach this function.
    size_t e = literal.find_first_of("eE");
    std::string_view mantissa = literal.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = literal.substr(e + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        for (char d : digits) {
            exponent = exponent * 10 + (d - '0');
            // Stopping just past a million keeps a very long exponent from overflowing the
            // integer. The result is already settled by then for literals of ordinary length.
            if (exponent > 1000000) break;
        }
        if (negative) exponent = -exponent;
    }
    size_t dot = mantissa.find('.');
    std::string_view integer = mantissa.substr(0, dot);
    size_t lead = integer.find_first_not_of('0');
    long long order;
    if (lead != std::string_view::npos) {
        order = static_cast<long long>(integer.size() - lead) - 1;
    } else {
        std::string_view fraction =
            dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
        size_t first = fraction.find_first_not_of('0');
        // A mantissa made up of zeros is zero whatever its exponent is.
        if (first == std::string_view::npos) return 0.0;
        order = -static_cast<long long>(first) - 1;
    }
    return order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

double decimal_to_double(const std::string& literal) {
    // `from_chars` reads the C locale's number form whatever locale the host sets.
    double value = 0;
    const char* begin = literal.data();
    const char* end = begin + literal.size();
    std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
    // For an out-of-range literal from_chars leaves the value unmodified, so the direction has to
    // be recovered from the text.
    if (r.ec == std::errc::result_out_of_range) return out_of_range_value(literal);
    return value;
}

util::SharedString intern_unit(Scanner& s, const std::string& unit) {
    // A linear search that hands out the stored string for a unit seen before. Its cost grows with
    // the number of distinct units, not with the count of numbers parsed.
    for (const util::SharedString& u : s.unit_cache)
        if (u.view() == unit) return u;
    s.unit_cache.emplace_back(unit);
    return s.unit_cache.back();
}
}  // namespace

// Reads an unsigned number, since signs are handled by parse_unary_expression. The text is
// gathered in a normal form first ("0" before a bare ".", small "e") and converted once, then the
// unit is read.
Result<Expression> parse_number(Scanner& s) {
    std::string literal;
    while (is_digit(s.peek())) {
        literal += static_cast<char>(s.peek());
        advance(s);
    }
    // The dot is taken only when a digit follows, so "1..." leaves its three dots to
    // parse_argument_list.
    if (s.peek() == '.' && is_digit(s.peek(1))) {
        if (literal.empty()) literal += '0';
        literal += '.';
        advance(s);
        while (is_digit(s.peek())) {
            literal += static_cast<char>(s.peek());
            advance(s);
        }
    }
    // An "e" counts as an exponent only before a digit or a sign. "1e3" is 1000, while "1em" keeps
    // its "e" for the unit. Once a sign has been seen there is no way back, and "1e-x" is an
    // error.
    if ((s.peek() == 'e' || s.peek() == 'E') &&
        (s.peek(1) == '+' || s.peek(1) == '-' || is_digit(s.peek(1)))) {
        literal += 'e';
        advance(s);
        if (s.peek() == '+' || s.peek() == '-') {
            literal += static_cast<char>(s.peek());
            advance(s);
        }
        if (!is_digit(s.peek())) return scanner::error_here(s, "Expected digit.");
        while (is_digit(s.peek())) {
            literal += static_cast<char>(s.peek());
            advance(s);
        }
    }
    double value = decimal_to_double(literal);
    std::string unit;
    if (s.peek() == '%') {
        advance(s);
        unit = "%";
    } else {
        for (;;) {
            int32_t c = s.peek();
            if (is_ascii_letter(c) || c == '_' || is_non_ascii(c)) {
                util::push_char(unit, static_cast<char32_t>(c));
                advance(s);
            } else if (is_digit(c) && !unit.empty()) {
                unit += static_cast<char>(c);
                advance(s);
            } else if (c == '-') {
                int32_t n = s.peek(1);
                // A "-" may open a unit only in front of a name character, and may continue one
                // unless a digit or dot follows. So "1px-2" stops at "px" and is later read as a
                // subtraction, while "1px-a" has the unit "px-a".
                bool take = unit.empty() ? (is_ascii_letter(n) || n == '_' || is_non_ascii(n))
                                         : !(n == '.' || is_digit(n));
                if (!take) break;
                unit += '-';
                advance(s);
            } else if (c == '\\') {
                Result<char32_t> e = scanner::read_identifier_escape(s);
                if (!e) return std::move(e).error();
                util::push_char(unit, e.value());
            } else {
                break;
            }
        }
    }
    util::SharedString shared = unit.empty() ? util::SharedString() : intern_unit(s, unit);
    return Expression(Expression::Number{std::move(shared), value, {}});
}

Status expect_hex_digit(Scanner& s, std::string& buffer) {
    if (!is_hex_digit(s.peek())) return scanner::error_here(s, "Expected hex digit.");
    buffer += static_cast<char>(s.peek());
    advance(s);
    return ok_status();
}

// The caller has already seen "U+" or "u+". The range is kept as source text in an UnquotedString,
// in three forms: a single code point, a wildcard with trailing "?" marks, or two ends joined by
// "-".
Result<Expression> parse_unicode_range(Scanner& s) {
    Mark start = s.mark();
    std::string text;
    // Copies the "U" and the "+" as they were written.
    for (int i = 0; i < 2; ++i) {
        text += static_cast<char>(s.peek());
        advance(s);
    }
    int count = 0;
    // Digits and "?" marks share one limit of six, so "U+12345?" is full and a further digit or
    // mark is rejected below.
    while (count < 6 && is_hex_digit(s.peek())) {
        text += static_cast<char>(s.peek());
        advance(s);
        ++count;
    }
    bool wildcard = false;
    if (count < 6 && s.peek() == '?') {
        wildcard = true;
        while (count < 6 && s.peek() == '?') {
            text += '?';
            advance(s);
            ++count;
        }
    }
    if (count == 0) return scanner::error_here(s, "Expected hex digit or \"?\".");
    // A wildcard already stands for a range, so a second end is read only after plain digits, as
    // in "U+0-7F".
    if (!wildcard && s.peek() == '-') {
        text += '-';
        advance(s);
        int end_digits = 0;
        while (end_digits < 6 && is_hex_digit(s.peek())) {
            text += static_cast<char>(s.peek());
            advance(s);
            ++end_digits;
        }
        if (end_digits == 0) return scanner::error_here(s, "Expected hex digit.");
    }
    if (count == 6 && (is_hex_digit(s.peek()) || s.peek() == '?'))
        return scanner::error_at(start, "Expected at most 6 digits.");
    Expression range(Expression::UnquotedString{text_interpolation(text)});
    int32_t c = s.peek();
    bool name_follows = is_ascii_letter(c) || is_digit(c) || c == '-' || c == '_' ||
                        is_non_ascii(c) || at_interpolation(s);
    if (!wildcard) {
        // Nothing may be glued to a range without a wildcard: "U+26x" is an error, where the
        // wildcard form would begin another list element.
        if (name_follows) return scanner::error_here(s, "Expected end of identifier.");
        return range;
    }
    // After a wildcard, "-" with a number is a subtraction: "U+4?-7" becomes the range minus 7. It
    // is built here with the same height accounting as the operator loops, so those loops receive
    // it as one finished operand.
    if (c == '-' && (s.peek(1) == '.' || is_digit(s.peek(1)))) {
        Mark at = s.mark();
        advance(s);
        uint64_t left_height = s.guard_height;
        s.guard_height = 0;
        LoopCharge charge;
        Result<Expression> right = parse_multiplicative_expression(s);
        if (!right) return right;
        if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
        s.guard_height = std::max(left_height, charge.tree());
        return binary(std::move(range), std::move(right).value(), at, BinaryOperator::Minus);
    }
    // The range ends where its "?" marks end, and the glued text is a separate value. The flag
    // tells parse_space_list to read on without a separator and stops the additive level from
    // taking a "-" as its operator.
    if (name_follows || c == '.') s.force_next_element = true;
    return range;
}

// ---- Identifier-led expressions and calls ---------------------------------------------------

Result<Expression> parse_identifier_expression(Scanner& s) {
    // Reads the name first and then lets the next character decide. A name of pure text can be a
    // module member, a progid filter, a call, a literal or a colour, in that order. What matches
    // none of these, including a name with interpolation, ends as an unquoted string.
    Mark start = s.mark();
    Result<Interpolation> ident = parse_escaped_identifier_body(s, 0);
    if (!ident) return std::move(ident).error();
    Interpolation& id = ident.value();
    if (id.pieces.size() == 1 && id.pieces.front().is_text()) {
        std::string name(id.pieces.front().text()->view());
        if (s.peek() == '.') {
            Result<std::optional<Expression>> member = parse_namespaced_member(s, name, start);
            if (!member) return std::move(member).error();
            // An empty result means the dot doesn't belong to a member. The cursor is then back on
            // the dot and the name is treated as an ordinary one.
            if (member.value()) return std::move(*member.value());
        }
        if (s.peek() == ':' && is_progid_name(name)) return parse_progid(s, name);
        if (s.peek() == '(') return parse_function_call(s, std::move(name), start);
        // Plain CSS keeps these words as text, so a colour name stays an unquoted string there.
        // The comparison with "true", "false" and "null" is case-sensitive.
        if (!s.plain_css) {
            if (name == "true") return Expression(Expression::Boolean{true});
            if (name == "false") return Expression(Expression::Boolean{false});
            if (name == "null") return Expression(Expression::Null{});
            if (std::optional<value::Color> color = value::named_color_by_name(name))
                return Expression(Expression::Color{std::move(*color)});
        }
    }
    // The name contains an expression, so the function can't be known yet and the call is stored
    // with its name pieces.
    if (s.peek() == '(' && has_expression_piece(id) && !s.plain_css) {
        advance(s);
        Result<std::vector<Argument>> args = parse_argument_list(s, false);
        if (!args) return std::move(args).error();
        return Expression(Expression::InterpolatedFunctionCall{
            std::move(id), std::move(args).value(), start.line, start.column});
    }
    return Expression(Expression::UnquotedString{std::move(id)});
}

namespace {
// The cursor stands after "(". The byte length is measured after the arguments have been read, so
// it covers the call from the first character of its name through the closing ")".
Result<Expression> ordinary_call(Scanner& s, std::string name, const Mark& start) {
    Result<std::vector<Argument>> args = parse_argument_list(s, false);
    if (!args) return std::move(args).error();
    return Expression(Expression::FunctionCall{
        std::move(name), std::move(args).value(), std::nullopt, start.line, start.column,
        scanner::byte_length_since(s, start.position), nullptr});
}
}  // namespace

// Special functions with their own syntax are sorted out first: calc(), functions kept as raw
// text, CSS if() and plain url(). The rest, and the special ones whose own syntax didn't match, go
// to ordinary_call. The name keeps its spelling, and the lowercase copy serves for comparison.
Result<Expression> parse_function_call(Scanner& s, std::string name, const Mark& start) {
    if (s.plain_css && is_plain_css_forbidden_function(name))
        return scanner::error_at(start, "This function isn't allowed in plain CSS.");
    advance(s);
    std::string lower = util::to_ascii_lowercase(name);
    if (lower == "calc") {
        skip(s);
        // Empty parentheses hold no calculation, so "calc()" is kept as an ordinary call without
        // arguments.
        if (s.peek() == ')') return ordinary_call(s, std::move(name), start);
        // While the depth is above zero, the operator levels apply the calculation rules, such as
        // the white space needed around "+". It is a count and not a flag because calc() can be
        // nested, and it is lowered before the error check so that both exits leave it as it was.
        ++s.calculation_depth;
        Result<Expression> inner = parse_expression(s);
        --s.calculation_depth;
        if (!inner) return inner;
        skip(s);
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
        advance(s);
        return Expression(Expression::Calc{std::move(inner).value()});
    }
    if (!is_url_name(name)) {
        if (lower == "var" || lower == "env") {
            // For var() a trailing comma means something: "var(--x,)" keeps an empty second
            // argument. For env() it is dropped as in other calls.
            Result<std::vector<Argument>> args = parse_argument_list(s, lower == "var");
            if (!args) return std::move(args).error();
            return Expression(Expression::FunctionCall{
                std::move(name), std::move(args).value(), std::nullopt, start.line, start.column,
                scanner::byte_length_since(s, start.position), nullptr});
        }
        std::string_view base = unvendor(lower);
        // The bare name calc returned above, so calc can match here only for a name that unvendor
        // changed. These functions are copied as raw text, with the name in lowercase.
        if (base == "calc" || base == "element" || base == "expression" || lower == "type") {
            InterpolationBuilder b;
            b.add_text(lower);
            b.add_char('(');
            return parse_raw_parenthesized_text(s, std::move(b));
        }
        if (name == "if") {
            Mark after = s.mark();
            uint64_t key = attempt_key(s, kCssIfAttempt);
            // An if() that isn't the CSS form is parsed again as a call, and so are the if() calls
            // nested in it. Without this record each nesting level would double the work. The
            // recorded failure makes the second pass go straight to the call.
            if (!s.failed_attempts.contains(key)) {
                bool flag_before = s.interpolation_in_plain_css;
                Result<std::optional<std::vector<IfBranch>>> branches = parse_css_if(s);
                if (branches && branches.value())
                    return Expression(Expression::CssIf{std::move(*branches.value())});
                // An ordinary error just means that this isn't the CSS form. Two kinds are passed
                // on: an interpolation in plain CSS first met during this attempt, and a stack
                // overflow, which a second parse of the same text wouldn't cure.
                if (!branches && ((!flag_before && s.interpolation_in_plain_css) ||
                                  is_stack_overflow(branches.error())))
                    return std::move(branches).error();
                s.reset(after);
                s.failed_attempts.insert(key);
            }
        }
        return ordinary_call(s, std::move(name), start);
    }
    Mark after = s.mark();
    uint64_t key = attempt_key(s, kPlainUrlAttempt);
    if (!s.failed_attempts.contains(key)) {
        // In contrast to if(), an error here is final. An empty result means that the contents
        // aren't a plain URL, so the cursor goes back and they are read as arguments.
        Result<std::optional<Interpolation>> url = try_parse_plain_url(s);
        if (!url) return std::move(url).error();
        if (url.value()) return Expression(Expression::UnquotedString{std::move(*url.value())});
        s.reset(after);
        s.failed_attempts.insert(key);
    }
    return ordinary_call(s, std::move(name), start);
}

// The cursor is on the ":" after the name. The name is written in lowercase, the dotted part is
// copied as it stands, and the parenthesized rest is taken as raw text.
Result<Expression> parse_progid(Scanner& s, std::string_view name) {
    InterpolationBuilder b;
    b.add_text(util::to_ascii_lowercase(name));
    advance(s);
    b.add_char(':');
    while (is_ascii_letter(s.peek()) || s.peek() == '.') {
        b.add_char(static_cast<char32_t>(s.peek()));
        advance(s);
    }
    if (s.peek() != '(') return scanner::error_here(s, "expected \"(\".");
    advance(s);
    b.add_char('(');
    return parse_raw_parenthesized_text(s, std::move(b));
}

// ---- CSS if() -------------------------------------------------------------------------------

bool peek_word_ignore_case(const Scanner& s, std::string_view word) {
    // The word must be given in lowercase, since only the input is folded. Limiting input to ASCII
    // before folding and checking the character after the word mean "AND" matches "and" but
    // "android" doesn't.
    for (size_t i = 0; i < word.size(); ++i) {
        int32_t c = s.peek(i);
        if (c < 0 || c > 0x7F || (c | 0x20) != word[i]) return false;
    }
    return !scanner::is_name_char(s.peek(word.size()));
}

namespace {

constexpr std::string_view kSubstitutionMix =
    "if() conditions with arbitrary substitutions may not contain sass() expressions.";

bool at_sass_call(const Scanner& s) {
    static constexpr std::string_view kSass = "sass";
    for (size_t i = 0; i < kSass.size(); ++i) {
        int32_t c = s.peek(i);
        if (c < 0 || c > 0x7F || (c | 0x20) != kSass[i]) return false;
    }
    // The "(" must follow directly. Because it isn't a name character, it also proves that the
    // word ends there.
    return s.peek(4) == '(';
}

// "#{" of a raw if() condition: the cursor stands on "#".
Status read_raw_interpolation(Scanner& s, InterpolationBuilder& b) {
    Mark start = s.mark();
    scanner::advance_by(s, 2);
    // Set before the expression is parsed, so it stays set even if that fails. parse_function_call
    // compares it with its earlier value to decide whether an error from a failed if() attempt
    // must be reported.
    if (s.plain_css) s.interpolation_in_plain_css = true;
    uint32_t saved_depth = s.calculation_depth;
    // The expression inside an interpolation isn't part of the surrounding calculation, so the
    // calculation rules are switched off for it and the depth is put back before errors are
    // checked.
    s.calculation_depth = 0;
    Result<Expression> e = parse_expression(s);
    s.calculation_depth = saved_depth;
    if (!e) return std::move(e).error();
    skip(s);
    if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
    advance(s);
    if (auto err = reject_interpolation_in_plain_css(s, start)) return *err;
    b.add_expression(std::move(e).value());
    return ok_status();
}

// Copies text from "(" through its matching ")", white space included, and parses only
// interpolations. The cursor must be on "(" at entry: that raises the depth to 1, and the ")" that
// brings it back to 0 ends the copy.
Status parse_raw_parenthesized(Scanner& s, InterpolationBuilder& b) {
    int depth = 0;
    while (!s.at_end()) {
        if (at_interpolation(s)) {
            if (Status st = read_raw_interpolation(s, b); !st) return st;
            continue;
        }
        int32_t c = s.peek();
        b.add_char(static_cast<char32_t>(c));
        advance(s);
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
            b.flush();
            return ok_status();
        }
    }
    return scanner::error_here(s, "expected \")\".");
}

// One function-like part of a raw condition; false when none starts here.
Result<bool> parse_raw_condition_part(Scanner& s, InterpolationBuilder& b) {
    if (s.at_end()) return false;
    if (at_interpolation(s)) {
        if (Status st = read_raw_interpolation(s, b); !st) return std::move(st).error();
        // An interpolation may supply the function name, so parentheses directly after it belong
        // to the same part.
        if (s.peek() == '(') {
            if (Status st = parse_raw_parenthesized(s, b); !st) return std::move(st).error();
        }
        return true;
    }
    size_t run = 0;
    while (scanner::is_name_char(s.peek(run))) ++run;
    // "not(", "and(" and "or(" would look like function calls. They are reported here with the
    // reason, instead of being accepted as raw conditions.
    if (s.peek(run) == '(') {
        for (std::string_view kw : {"not", "and", "or"}) {
            if (run == kw.size() && peek_word_ignore_case(s, kw)) {
                scanner::advance_by(s, run);
                return scanner::error_here(
                    s, "Whitespace is required between \"" + std::string(kw) + "\" and \"(\"");
            }
        }
    }
    if (!scanner::is_name_char(s.peek())) return false;
    Mark start = s.mark();
    // The name goes into its own builder because it may turn out not to be a condition. In that
    // case the caller's builder is still untouched and only the cursor has to be reset.
    InterpolationBuilder name;
    bool interpolated = false;
    for (;;) {
        if (at_interpolation(s)) {
            if (Status st = read_raw_interpolation(s, name); !st) return std::move(st).error();
            interpolated = true;
        } else if (scanner::is_name_char(s.peek())) {
            name.add_char(static_cast<char32_t>(s.peek()));
            advance(s);
        } else {
            break;
        }
    }
    auto append_name = [&] {
        // Both builders are flushed first so that text still pending is turned into pieces before
        // the name's pieces are appended, which keeps the source order.
        name.flush();
        b.flush();
        for (InterpolationPiece& p : name.pieces) b.pieces.push_back(std::move(p));
    };
    if (s.peek() == '(') {
        append_name();
        if (Status st = parse_raw_parenthesized(s, b); !st) return std::move(st).error();
        return true;
    }
    if (interpolated) {
        append_name();
        return true;
    }
    // A bare word is neither a function nor an interpolation. The cursor returns to its start so
    // that the caller can report an error or try the call syntax.
    s.reset(start);
    return false;
}

Result<std::optional<IfCondition>> parse_if_condition(Scanner& s, bool first_branch);

Result<std::optional<IfCondition>> parse_if_condition_operand(Scanner& s, bool first_branch,
                                                              bool after_not) {
    using Out = std::optional<IfCondition>;
    skip(s);
    // Three kinds of operand are told apart: a parenthesized condition, a sass() expression, and
    // raw text such as a function call. An empty result is possible only for raw text in the first
    // branch.
    if (s.peek() == '(') {
        advance(s);
        skip(s);
        // Passing false means that a missing condition inside parentheses is an error and not an
        // empty result, so the value taken from inner below is present.
        Result<Out> inner = parse_if_condition(s, false);
        if (!inner) return inner;
        skip(s);
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\".");
        advance(s);
        return Out(IfCondition(IfCondition::Parenthesized{std::move(*inner.value())}));
    }
    if (at_sass_call(s)) {
        if (s.plain_css)
            return scanner::error_here(s, "sass() conditions aren't allowed in plain CSS");
        scanner::advance_by(s, 5);
        skip(s);
        Result<Expression> e = parse_space_list(s);
        if (!e) return std::move(e).error();
        skip(s);
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\".");
        advance(s);
        Mark after = s.mark();
        // An operand that follows sass() after white space would form a raw sequence containing
        // it, which isn't allowed. The words "and", "or" and "not" don't count as operands, so
        // "sass($a) and sass($b)" passes.
        if (skip(s) && starts_if_condition_operand(s))
            return scanner::error_at(after, kSubstitutionMix);
        s.reset(after);
        return Out(IfCondition(IfCondition::Sass{std::move(e).value()}));
    }
    InterpolationBuilder b;
    Result<bool> matched = parse_raw_condition_part(s, b);
    if (!matched) return std::move(matched).error();
    if (!matched.value()) {
        // Here the two meanings of "if(" part. If the first branch doesn't open with a condition,
        // the empty result lets parse_function_call read an ordinary call. In later branches the
        // CSS form is already certain, so this is an error.
        if (first_branch) return Out();
        return scanner::error_here(s, "expected \"(\".");
    }
    int parts = 1;
    // Raw parts separated by white space form one condition. After "not" a single part is read, so
    // the negation can't stretch over a sequence.
    if (!after_not) {
        Mark last = s.mark();
        for (;;) {
            bool skipped = skip(s);
            if (!skipped || !starts_if_condition_operand(s)) break;
            if (at_sass_call(s)) return scanner::error_here(s, kSubstitutionMix);
            InterpolationBuilder part;
            Result<bool> more = parse_raw_condition_part(s, part);
            if (!more) return std::move(more).error();
            if (!more.value()) break;
            b.flush();
            // Whatever white space or comments stood between two parts is reduced to one space.
            b.pieces.push_back(InterpolationPiece{util::SharedString(" ")});
            for (InterpolationPiece& p : part.finish().pieces) b.pieces.push_back(std::move(p));
            ++parts;
            last = s.mark();
        }
        // Returns to the end of the last accepted part, giving back white space and anything that
        // turned out not to be a part.
        s.reset(last);
    }
    // The second field records whether several parts were joined.
    return Out(IfCondition(IfCondition::Raw{b.finish(), parts > 1}));
}

Result<std::optional<IfCondition>> parse_if_condition(Scanner& s, bool first_branch) {
    using Out = std::optional<IfCondition>;
    // Conditions nest through parentheses, which lead back here, so the depth guard is needed as
    // it is for expressions.
    if (auto err = guard_check(s)) return *err;
    skip(s);
    if (peek_word_ignore_case(s, "not")) {
        scanner::advance_by(s, 3);
        if (s.peek() == '(')
            return scanner::error_here(s, "Whitespace is required between \"not\" and \"(\"");
        skip(s);
        // "not" takes exactly one operand and returns without looking for "and" or "or". To
        // combine a negation it has to be put in parentheses. The false argument again rules out
        // an empty result, so the dereference below is valid.
        Result<Out> operand = parse_if_condition_operand(s, false, true);
        if (!operand) return operand;
        return Out(IfCondition(IfCondition::Not{std::move(*operand.value())}));
    }
    Result<Out> first = parse_if_condition_operand(s, first_branch, false);
    if (!first || !first.value()) return first;
    Mark saved = s.mark();
    skip(s);
    std::string_view connective;
    std::string_view other;
    if (peek_word_ignore_case(s, "and")) {
        connective = "and";
        other = "or";
    } else if (peek_word_ignore_case(s, "or")) {
        connective = "or";
        other = "and";
    } else {
        s.reset(saved);
        return first;
    }
    // The connective was only peeked at to fix its kind. Going back lets the loop read the first
    // one in the same way as the later ones.
    s.reset(saved);
    std::vector<IfCondition> operands;
    operands.push_back(std::move(*first.value()));
    Mark last = saved;
    for (;;) {
        skip(s);
        if (peek_word_ignore_case(s, connective)) {
            scanner::advance_by(s, connective.size());
            if (s.peek() == '(')
                return scanner::error_here(s, "Whitespace is required between \"" +
                                                  std::string(connective) + "\" and \"(\"");
            skip(s);
            Result<Out> next = parse_if_condition_operand(s, false, false);
            if (!next) return next;
            operands.push_back(std::move(*next.value()));
            last = s.mark();
            continue;
        }
        // One level may use "and" or "or" but not both. "a() and b() or c()" is rejected at the
        // "or", and parentheses are needed to group such a condition.
        if (peek_word_ignore_case(s, other)) return scanner::error_here(s, "expected \":\".");
        break;
    }
    s.reset(last);
    if (connective == "and") return Out(IfCondition(IfCondition::And{std::move(operands)}));
    return Out(IfCondition(IfCondition::Or{std::move(operands)}));
}

// Reads one "condition: value" pair. A missing condition in the result marks an "else" branch,
// whereas an empty result as a whole means that no branch begins here.
Result<std::optional<IfBranch>> parse_if_branch(Scanner& s, bool first_branch) {
    using Out = std::optional<IfBranch>;
    skip(s);
    Mark saved = s.mark();
    if (try_keyword(s, "else")) {
        skip(s);
        if (s.peek() == ':') {
            advance(s);
            skip(s);
            // The value is a space list, so it ends at a ";", at the closing ")" or at a comma. A
            // comma list needs its own parentheses.
            Result<Expression> value = parse_space_list(s);
            if (!value) return std::move(value).error();
            return Out(IfBranch{std::nullopt, std::move(value).value()});
        }
        // "else" without a colon may still be the start of a raw condition, so the word is read
        // again below.
        s.reset(saved);
    }
    Result<std::optional<IfCondition>> condition = parse_if_condition(s, first_branch);
    if (!condition) return std::move(condition).error();
    if (!condition.value()) return Out();
    // Only the success of this check matters here; the pair it returns isn't used.
    Result<std::pair<bool, bool>> mix = check_if_condition_mix(*condition.value());
    if (!mix) return std::move(mix).error();
    skip(s);
    if (s.peek() != ':') return scanner::error_here(s, "expected \":\".");
    advance(s);
    skip(s);
    Result<Expression> value = parse_space_list(s);
    if (!value) return std::move(value).error();
    return Out(IfBranch{std::move(condition).value(), std::move(value).value()});
}

}  // namespace

Result<std::optional<std::vector<IfBranch>>> parse_css_if(Scanner& s) {
    using Out = std::optional<std::vector<IfBranch>>;
    skip(s);
    Result<std::optional<IfBranch>> first = parse_if_branch(s, true);
    if (!first) return std::move(first).error();
    // Tells the caller that this is not the CSS form, without an error. The caller is responsible
    // for resetting the cursor, since white space has already been consumed.
    if (!first.value()) return Out();
    std::vector<IfBranch> branches;
    branches.push_back(std::move(*first.value()));
    skip(s);
    while (s.peek() == ';') {
        advance(s);
        skip(s);
        // A ";" after the last branch is allowed.
        if (s.peek() == ')') break;
        Result<std::optional<IfBranch>> next = parse_if_branch(s, false);
        if (!next) return std::move(next).error();
        if (!next.value()) return scanner::error_here(s, "expected \"(\".");
        branches.push_back(std::move(*next.value()));
        skip(s);
    }
    skip(s);
    if (s.peek() != ')') return scanner::error_here(s, "expected \")\".");
    advance(s);
    return Out(std::move(branches));
}

// ---- Primary expressions --------------------------------------------------------------------

bool starts_if_condition_operand(const Scanner& s) {
    // Look-ahead for one more part of a raw sequence. Connectives are excluded so that a sequence
    // ends where "and" or "or" begins. An opening parenthesis isn't accepted either.
    if (at_interpolation(s)) return true;
    int32_t c = s.peek();
    if (!(is_ascii_letter(c) || is_digit(c) || c == '_' || c == '-' || is_non_ascii(c)))
        return false;
    return !peek_word_ignore_case(s, "and") && !peek_word_ignore_case(s, "or") &&
           !peek_word_ignore_case(s, "not");
}

// Chooses the operand's parser from its first one or two characters. The order of tests matters
// where characters overlap: "U+" has to be tested before names, which can also begin with "u".
Result<Expression> parse_primary_expression(Scanner& s) {
    Mark start = s.mark();
    int32_t c = s.peek();
    auto expected_expression = [&] { return scanner::error_at(start, "Expected expression."); };
    if (c < 0) return expected_expression();
    if (is_digit(c)) return parse_number(s);
    if (c == '.') {
        if (is_digit(s.peek(1))) return parse_number(s);
        return expected_expression();
    }
    if (c == '"' || c == '\'') {
        Result<Interpolation> text = parse_quoted_string(s);
        if (!text) return std::move(text).error();
        return Expression(Expression::QuotedString{std::move(text).value()});
    }
    if ((c == 'U' || c == 'u') && s.peek(1) == '+') return parse_unicode_range(s);
    if (c == '&') {
        if (s.plain_css)
            return scanner::error_here(s, "The parent selector isn't allowed in plain CSS.");
        advance(s);
        return Expression(Expression::ParentSelector{});
    }
    if (c == '!') {
        if (!looks_like_important(s)) return expected_expression();
        advance(s);
        skip(s);
        Result<std::string> word = scanner::read_identifier(s);
        if (!word) return std::move(word).error();
        // The stored text is fixed, so "! IMPORTANT" and "!important" give the same value.
        return Expression(Expression::UnquotedString{text_interpolation("!important")});
    }
    if (c == '(') {
        // Plain CSS has parentheses for grouping in calculations only.
        if (s.plain_css && s.calculation_depth == 0)
            return scanner::error_here(s, "Parentheses aren't allowed in plain CSS.");
        advance(s);
        skip(s);
        if (s.peek() == ')') {
            advance(s);
            return Expression(Expression::List{{}, false, ListSeparator::Undecided});
        }
        // A map key and the first element of a list begin alike, so one space list is read and the
        // next character decides: a single ":" makes it a map, anything else a list or a grouped
        // value.
        Result<Expression> first = parse_space_list(s);
        if (!first) return first;
        skip(s);
        if (s.peek() == ':' && s.peek(1) != ':')
            return parse_map_literal_rest(s, std::move(first).value());
        Result<Expression> inner = parse_parenthesized_list_rest(s, std::move(first).value());
        if (!inner) return inner;
        skip(s);
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
        advance(s);
        // The wrapper keeps the grouping visible in the tree. slash_separated relies on it:
        // "(1)/2" isn't taken as slash-separated because its left side is no longer a Number.
        return Expression(Expression::Parenthesized{std::move(inner).value()});
    }
    if (c == '#') {
        if (s.peek(1) != '{') return parse_hash_expression(s);
        scanner::advance_by(s, 2);
        skip(s);
        // The same steps as in read_raw_interpolation: the flag is set before the inner parse, and
        // the calculation depth is set aside while it runs.
        if (s.plain_css) s.interpolation_in_plain_css = true;
        uint32_t saved_depth = s.calculation_depth;
        s.calculation_depth = 0;
        Result<Expression> inner = parse_expression(s);
        s.calculation_depth = saved_depth;
        if (!inner) return inner;
        skip(s);
        if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
        advance(s);
        if (auto err = reject_interpolation_in_plain_css(s, start)) return *err;
        int32_t n = s.peek();
        // Text glued to the interpolation continues the name, so "#{a}-b" becomes one name made of
        // the expression and "-b". If "(" follows, that name is called. Otherwise it is an
        // unquoted string.
        if (is_ascii_letter(n) || is_digit(n) || n == '_' || n == '-' || is_non_ascii(n) ||
            n == '\\' || at_interpolation(s)) {
            Result<Interpolation> rest = parse_escaped_identifier_body(s, 1);
            if (!rest) return std::move(rest).error();
            Interpolation name;
            name.pieces.push_back(InterpolationPiece{std::move(inner).value()});
            for (InterpolationPiece& p : rest.value().pieces) name.pieces.push_back(std::move(p));
            if (s.peek() == '(') {
                advance(s);
                Result<std::vector<Argument>> args = parse_argument_list(s, false);
                if (!args) return std::move(args).error();
                return Expression(Expression::InterpolatedFunctionCall{
                    std::move(name), std::move(args).value(), start.line, start.column});
            }
            return Expression(Expression::UnquotedString{std::move(name)});
        }
        if (n == '(') {
            advance(s);
            Result<std::vector<Argument>> args = parse_argument_list(s, false);
            if (!args) return std::move(args).error();
            Interpolation name;
            name.pieces.push_back(InterpolationPiece{std::move(inner).value()});
            return Expression(Expression::InterpolatedFunctionCall{
                std::move(name), std::move(args).value(), start.line, start.column});
        }
        // An interpolation with nothing attached keeps its own node kind.
        return Expression(Expression::Interpolated{std::move(inner).value()});
    }
    if (c == '$') {
        if (s.plain_css)
            return scanner::error_here(s, "Sass variables aren't allowed in plain CSS.");
        advance(s);
        Result<std::string> name = scanner::read_normalized_name(s);
        if (!name) return std::move(name).error();
        return Expression(Expression::Variable{std::move(name).value(), start.line, start.column});
    }
    if (c == '[') return parse_bracketed_list(s);
    if (c == '/') {
        // A slash with nothing before it is accepted outside calculations only. The resulting
        // Division is flagged as slash-separated without consulting slash_separated, whatever its
        // operand is.
        if (s.calculation_depth != 0) return expected_expression();
        advance(s);
        skip(s);
        Result<Expression> operand = parse_multiplicative_expression(s);
        if (!operand) return operand;
        return Expression(
            Expression::Division{Expression(Expression::UnquotedString{text_interpolation("")}),
                                 std::move(operand).value(), start.line, start.column, true});
    }
    // Reached for a "%" that parse_multiplicative_expression_from refused as an operator, and for
    // one at the start of an operand.
    if (c == '%') {
        advance(s);
        return Expression(Expression::UnquotedString{text_interpolation("%")});
    }
    if (is_ascii_letter(c) || c == '_' || c == '-' || c == '\\' || is_non_ascii(c))
        return parse_identifier_expression(s);
    return expected_expression();
}

// After "#" a digit commits to a colour, since a name can't begin with one. Otherwise hex digits
// are gathered first and the character that stops them decides between a colour and a name.
Result<Expression> parse_hash_expression(Scanner& s) {
    Mark start = s.mark();
    advance(s);
    if (is_digit(s.peek())) {
        std::string digits;
        // The nested checks admit 3, 4, 6 or 8 digits. For "#12345" three digits are read, then
        // the fourth, then the 5 asks for two more, and the missing sixth digit is an error.
        for (int i = 0; i < 3; ++i)
            if (Status st = expect_hex_digit(s, digits); !st) return std::move(st).error();
        if (is_hex_digit(s.peek())) {
            if (Status st = expect_hex_digit(s, digits); !st) return std::move(st).error();
            if (is_hex_digit(s.peek())) {
                for (int i = 0; i < 2; ++i)
                    if (Status st = expect_hex_digit(s, digits); !st) return std::move(st).error();
                if (is_hex_digit(s.peek())) {
                    for (int i = 0; i < 2; ++i)
                        if (Status st = expect_hex_digit(s, digits); !st)
                            return std::move(st).error();
                }
            }
        }
        std::optional<value::Color> color = value::color_from_hex(digits);
        if (!color) return scanner::error_here(s, "Expected hex digit.");
        return Expression(Expression::Color{std::move(*color)});
    }
    std::string name;
    while (is_hex_digit(s.peek())) {
        name += static_cast<char>(s.peek());
        advance(s);
    }
    int32_t stop = s.peek();
    // A name character right after the hex digits means that they are the start of a longer name:
    // "#add-on" stops at the "-" and isn't tried as the colour "#add".
    bool at_name =
        is_ascii_letter(stop) || stop == '-' || stop == '_' || stop == '\\' || is_non_ascii(stop);
    if (!at_name) {
        if (std::optional<value::Color> color = value::color_from_hex(name))
            return Expression(Expression::Color{std::move(*color)});
    }
    // Continues from the hex digits already in the buffer, so a name such as "#face-x" is
    // completed without reading its beginning again.
    for (;;) {
        int32_t c = s.peek();
        if (is_ascii_letter(c) || is_digit(c) || c == '-' || c == '_' || is_non_ascii(c)) {
            util::push_char(name, static_cast<char32_t>(c));
            advance(s);
        } else if (c == '\\') {
            Result<char32_t> e = scanner::read_identifier_escape(s);
            if (!e) return std::move(e).error();
            push_escaped_code_point(name, e.value(), false);
        } else {
            break;
        }
    }
    if (name.empty()) return scanner::error_at(start, "Expected identifier.");
    return Expression(Expression::UnquotedString{text_interpolation("#" + name)});
}

// The cursor is on the ":" after the first key. Pairs are kept in source order and duplicate keys
// aren't checked here. Keys and values are space lists, so a comma ends a value and a comma list
// needs parentheses.
Result<Expression> parse_map_literal_rest(Scanner& s, Expression first_key) {
    advance(s);
    skip(s);
    Result<Expression> first_value = parse_space_list(s);
    if (!first_value) return first_value;
    std::vector<std::pair<Expression, Expression>> pairs;
    pairs.emplace_back(std::move(first_key), std::move(first_value).value());
    for (;;) {
        skip(s);
        if (s.peek() != ',') break;
        advance(s);
        skip(s);
        // A trailing comma before ")" adds no pair.
        if (s.peek() == ')') break;
        Result<Expression> key = parse_space_list(s);
        if (!key) return key;
        skip(s);
        if (s.peek() != ':' || s.peek(1) == ':') return scanner::error_here(s, "expected \":\".");
        advance(s);
        skip(s);
        Result<Expression> value = parse_space_list(s);
        if (!value) return value;
        pairs.emplace_back(std::move(key).value(), std::move(value).value());
    }
    skip(s);
    if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
    advance(s);
    return Expression(Expression::Map{std::move(pairs)});
}

// ---- Call arguments and module members ------------------------------------------------------

Result<std::vector<Argument>> parse_argument_list(Scanner& s, bool keep_trailing_empty_argument) {
    std::vector<Argument> args;
    // Arguments are siblings in the tree, so the heights aren't added up. Each one is measured
    // from zero, and the tallest is compared with the caller's height at the end.
    uint64_t caller_height = s.guard_height;
    uint64_t max_height = 0;
    bool trailing_comma = false;
    skip(s);
    if (s.peek() != ')') {
        for (;;) {
            skip(s);
            std::optional<std::string> name;
            if (s.peek() == '$') {
                if (s.plain_css)
                    return scanner::error_here(s, "Sass variables aren't allowed in plain CSS.");
                Mark dollar = s.mark();
                advance(s);
                Result<std::string> n = scanner::read_normalized_name(s);
                if (!n) return std::move(n).error();
                skip(s);
                if (s.peek() == ':' && s.peek(1) != ':') {
                    advance(s);
                    skip(s);
                    name = std::move(n).value();
                } else {
                    // "$a" not followed by a single colon is a variable used as a value. The
                    // cursor returns to the "$" so that the expression parser reads it, together
                    // with operators such as in "$a + 1".
                    s.reset(dollar);
                }
            }
            Mark value_start = s.mark();
            s.guard_height = 0;
            Result<Expression> value = parse_space_list(s);
            if (!value) return std::move(value).error();
            Expression v = std::move(value).value();
            {
                uint64_t left_height = s.guard_height;
                LoopCharge charge;
                Mark after = s.mark();
                skip(s);
                // The single "=" as in "alpha(opacity=50)" exists only inside arguments. A chain
                // "a=b=c" is folded from the left into (a=b)=c, with the same height accounting as
                // the operator loops.
                while (s.peek() == '=' && s.peek(1) != '=') {
                    Mark at = s.mark();
                    advance(s);
                    skip(s);
                    s.guard_height = 0;
                    Result<Expression> rhs = parse_space_list(s);
                    if (!rhs) return std::move(rhs).error();
                    if (!charge.charge(left_height, s.guard_height)) return stack_overflow_here(s);
                    v = binary(std::move(v), std::move(rhs).value(), at,
                               ast::BinaryOperator::SingleEquals);
                    after = s.mark();
                    skip(s);
                }
                // Gives back the white space after the last operand when no further "=" follows.
                s.reset(after);
                s.guard_height = std::max(left_height, charge.tree());
            }
            max_height = std::max(max_height, s.guard_height);
            skip(s);
            bool rest = false;
            // A named argument can't be a rest argument, so after "$a: 1" the dots are left unread
            // and lead to the error for a missing ")".
            if (!name && s.peek() == '.' && s.peek(1) == '.' && s.peek(2) == '.') {
                if (s.plain_css) return scanner::error_here(s, "expected \")\".");
                scanner::advance_by(s, 3);
                rest = true;
            }
            args.push_back(Argument{std::move(name), std::move(v), value_start.line,
                                    value_start.column, rest});
            skip(s);
            if (s.peek() != ',') break;
            advance(s);
            skip(s);
            if (s.peek() == ')') {
                trailing_comma = true;
                break;
            }
        }
    }
    // Applies to exactly one plain argument followed by a comma, as in "var(--x,)". The empty
    // string added stands for the second argument, and its position is 0, 0 because no source text
    // belongs to it.
    if (trailing_comma && keep_trailing_empty_argument && args.size() == 1 && !args[0].name &&
        !args[0].is_rest) {
        args.push_back(
            Argument{std::nullopt, Expression(Expression::UnquotedString{}), 0, 0, false});
    }
    s.guard_height = std::max(caller_height, max_height);
    skip(s);
    if (s.peek() != ')') return scanner::error_here(s, "expected \")\"");
    advance(s);
    return args;
}

// The cursor is on the dot after the namespace. "ns.$x" and "ns.f(...)" are members. For other
// text the cursor goes back to the dot and the result is empty, so the caller can treat the name
// as an ordinary one.
Result<std::optional<Expression>> parse_namespaced_member(Scanner& s, const std::string& ns,
                                                          const Mark& start) {
    using Out = std::optional<Expression>;
    constexpr std::string_view kPrivate =
        "Private members can't be accessed from outside their modules.";
    Mark dot = s.mark();
    advance(s);
    int32_t c = s.peek();
    if (c == '$') {
        advance(s);
        // Privacy is judged by the raw first character, so it has to be read before
        // read_normalized_name consumes the name.
        bool is_private = s.peek() == '-' || s.peek() == '_';
        Result<std::string> name = scanner::read_normalized_name(s);
        if (!name) return std::move(name).error();
        uint64_t length = scanner::byte_length_since(s, start.position);
        if (is_private) return scanner::error_at(start, kPrivate, length);
        return Out(Expression(Expression::NamespacedVariable{ns, std::move(name).value(),
                                                             start.line, start.column, length}));
    }
    if (is_ascii_letter(c) || c == '-' || c == '\\' || c == '_') {
        Mark member_start = s.mark();
        Result<std::string> member = scanner::read_identifier(s);
        if (!member) return std::move(member).error();
        // Without a "(" this isn't a function call. The test comes before the privacy check, so a
        // text like "a._b" is handed back and not reported as a private member.
        if (s.peek() != '(') {
            s.reset(dot);
            return Out();
        }
        if (c == '_' || c == '-')
            return scanner::error_at(member_start, kPrivate,
                                     scanner::byte_length_since(s, member_start.position));
        advance(s);
        Result<std::vector<Argument>> args = parse_argument_list(s, false);
        if (!args) return std::move(args).error();
        return Out(Expression(Expression::FunctionCall{
            std::move(member).value(), std::move(args).value(), ns, start.line, start.column,
            scanner::byte_length_since(s, start.position), nullptr}));
    }
    s.reset(dot);
    return Out();
}

}  // namespace lirra::parser
