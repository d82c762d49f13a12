// The parser's entry, the depth guard, and the small shared functions: name tests, identifier
// decoding and re-escaping, interpolation building and trimming, and the structural checks.
#include <algorithm>
#include <limits>

#include "arena/arena.h"
#include "parser/internal.h"
#include "util/text.h"

namespace lirra::parser {

// Turns source text into a stylesheet tree and supplies the small shared functions the readers
// lean on. The entry sets both mode flags on one Scanner before any reading, then runs the
// statement loop, whose first error ends the parse. Text gathers in a byte buffer that is flushed
// into the piece list before an expression is added, so pieces keep source order. The structural
// checks walk finished statement lists instead of the scanner, so their errors carry no position.
// The depth guard charges tree levels to a shared stack budget, and an armed budget that has
// overflowed refuses later charges.
Result<ast::Stylesheet> parse_stylesheet(std::string_view source, bool plain_css,
                                         bool from_indented) {
    Scanner s = Scanner::from_source(source);
    s.plain_css = plain_css;
    s.from_indented = from_indented;
    // True marks the outermost list: end of input closes it normally and a "}" is an error, the
    // reverse of what holds inside a block.
    Result<std::vector<Statement>> statements = statements::parse_statements(s, true);
    if (!statements) return std::move(statements).error();
    return ast::Stylesheet{std::move(statements).value()};
}

// ---- Interpolation building -----------------------------------------------------------------

void InterpolationBuilder::add_char(char32_t c) {
    util::push_char(buffer, c);
}

void InterpolationBuilder::flush() {
    // Without this test two expressions in a row, or a finish() right after one, would leave an
    // empty text piece in the list.
    if (buffer.empty()) return;
    pieces.push_back(flush_text_piece(buffer));
}

void InterpolationBuilder::add_expression(Expression e) {
    // Pending text must enter the list before the expression. For "a#{b}c" the pieces become text
    // "a", expression b and, at finish(), text "c".
    flush();
    pieces.push_back(InterpolationPiece{std::move(e)});
}

Interpolation InterpolationBuilder::finish() {
    // The text after the last expression is still only in the buffer at this point. The pieces are
    // moved out next, so the builder is spent afterwards.
    flush();
    return Interpolation{std::move(pieces)};
}

Interpolation text_interpolation(std::string_view text) {
    Interpolation out;
    // Empty text gives no piece at all, so a caller can test for emptiness by asking whether the
    // piece list is empty.
    if (!text.empty()) out.pieces.push_back(InterpolationPiece{util::SharedString(text)});
    return out;
}

bool has_expression_piece(const Interpolation& interpolation) {
    for (const InterpolationPiece& p : interpolation.pieces)
        if (!p.is_text()) return true;
    return false;
}

void interpolation_push_char(std::vector<InterpolationPiece>& pieces, char ch) {
    if (!pieces.empty() && pieces.back().is_text()) {
        // The text is taken out, lengthened and put back as a new piece, so the cost of each call
        // grows with the length of the piece.
        std::string text(pieces.back().text()->view());
        text += ch;
        pieces.back() = InterpolationPiece{util::SharedString(std::move(text))};
        return;
    }
    // Reached when the list is empty or ends in an expression, so this function never puts two
    // text pieces side by side.
    pieces.push_back(InterpolationPiece{util::SharedString(std::string(1, ch))});
}

InterpolationPiece flush_text_piece(std::string& buffer) {
    // Build first, clear second: the buffer is the only holder of the text. An empty buffer still
    // yields a piece here, which is why flush() tests for that beforehand.
    InterpolationPiece piece{util::SharedString(std::string_view(buffer))};
    buffer.clear();
    return piece;
}

std::optional<std::string> interpolation_as_plain_text(const Interpolation& interpolation) {
    std::string out;
    for (const InterpolationPiece& p : interpolation.pieces) {
        // One expression makes the whole text unknown at parse time, so no partial text is
        // returned. An interpolation without pieces gives an empty string, not nullopt.
        if (!p.is_text()) return std::nullopt;
        out += p.text()->view();
    }
    return out;
}

bool is_custom_property_name(const Expression& expression) {
    const auto* u = expression.as<Expression::UnquotedString>();
    if (!u || u->text.pieces.empty()) return false;
    // Only the first piece is examined: "--a#{b}" qualifies, while a name that opens with "#{"
    // does not, whatever it evaluates to. "--" alone is enough.
    const util::SharedString* first = u->text.pieces.front().text();
    return first && first->size() >= 2 && first->view().starts_with("--");
}

namespace {
// Testing single bytes can't split a character, because every byte of a multi-byte UTF-8 character
// is 0x80 or higher.
bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
}  // namespace

Interpolation trim_interpolation(Interpolation interpolation) {
    auto& pieces = interpolation.pieces;
    // Only the outermost pieces are trimmed. With text " a ", an expression and text " ", the
    // first becomes "a " and the last is removed; the blank beside the expression stays.
    if (!pieces.empty() && pieces.front().is_text()) {
        std::string_view t = pieces.front().text()->view();
        size_t i = 0;
        while (i < t.size() && is_space_byte(t[i])) ++i;
        if (i == t.size())
            pieces.erase(pieces.begin());
        else if (i > 0)
            pieces.front() = InterpolationPiece{util::SharedString(t.substr(i))};
    }
    // The list is tested again because the step above may have emptied it. A lone text piece is
    // both front and back: "  x " becomes "x " above and "x" here.
    if (!pieces.empty() && pieces.back().is_text()) {
        std::string_view t = pieces.back().text()->view();
        size_t n = t.size();
        while (n > 0 && is_space_byte(t[n - 1])) --n;
        if (n == 0)
            pieces.pop_back();
        else if (n < t.size())
            pieces.back() = InterpolationPiece{util::SharedString(t.substr(0, n))};
    }
    return interpolation;
}

// ---- Name tests -----------------------------------------------------------------------------

std::string_view unvendor(std::string_view name) {
    if (name.size() < 2 || name[0] != '-' || name[1] == '-') return name;
    // The search starts at 1 to pass over the leading hyphen. In "-webkit-calc" it finds index 7,
    // so the result starts at 8; in "-x" it finds nothing. The result is a view into the argument
    // and must not outlive it.
    size_t second = name.find('-', 1);
    if (second == std::string_view::npos) return name;
    return name.substr(second + 1);
}

bool is_progid_name(std::string_view name) {
    // The result of unvendor points into this string, so the string is kept until the comparison
    // is done. "-MS-Progid" matches.
    std::string lower = util::to_ascii_lowercase(name);
    return unvendor(lower) == "progid";
}

bool is_url_name(std::string_view name) {
    std::string lower = util::to_ascii_lowercase(name);
    return unvendor(lower) == "url";
}

std::pair<std::string, size_t> decode_identifier_prefix(std::span<const char32_t> chars,
                                                        size_t start) {
    std::string out;
    size_t i = start;
    // Looking past the end gives -1, which equals no code point, so the lookahead below needs no
    // bounds tests of its own.
    auto at = [&](size_t k) -> int32_t {
        return k < chars.size() ? static_cast<int32_t>(chars[k]) : -1;
    };
    while (i < chars.size()) {
        int32_t c = at(i);
        if (scanner::is_name_char(c)) {
            util::push_char(out, static_cast<char32_t>(c));
            ++i;
        } else if (c == '\\') {
            // A backslash that ends the input is consumed and adds nothing to the text.
            if (i + 1 >= chars.size()) {
                ++i;
                break;
            }
            if (scanner::is_hex_digit(at(i + 1))) {
                uint32_t value = 0;
                size_t k = i + 1;
                // Six hex digits give at most 0xFFFFFF, so the sum can't overflow. For "\41 b" the
                // value is 0x41, the blank after it is swallowed and the text becomes "Ab".
                for (int n = 0; n < 6 && scanner::is_hex_digit(at(k)); ++n, ++k)
                    value = value * 16 + static_cast<uint32_t>(scanner::hex_value(at(k)));
                if (scanner::is_whitespace(at(k))) {
                    // A carriage return and line feed count as the one blank that may end a hex
                    // escape, so both are passed over.
                    bool cr = at(k) == '\r';
                    ++k;
                    if (cr && at(k) == '\n') ++k;
                }
                // Surrogates and values above the Unicode range have no UTF-8 form, so U+FFFD
                // takes their place.
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
                util::push_char(out, static_cast<char32_t>(value));
                i = k;
            } else {
                util::push_char(out, chars[i + 1]);
                i += 2;
            }
        } else {
            break;
        }
    }
    // When nothing could be read the text is empty and the index equals `start`, which is how a
    // caller tells that no identifier stood there.
    return {std::move(out), i};
}

// Writes the character as it is, behind a backslash, or as a hex escape. `first` matters only for
// "-" and digits: "1" becomes "\31 " at the start of an identifier and plain "1" later on.
void push_escaped_code_point(std::string& buffer, char32_t c, bool first) {
    auto hex_escape = [&] {
        static const char digits[] = "0123456789abcdef";
        // Eight places hold any 32-bit value at four bits each. Digits come out lowest first, so
        // they are copied from the end.
        char tmp[8];
        int n = 0;
        uint32_t v = c;
        // Testing after the first digit lets the value 0 still produce one digit.
        do {
            tmp[n++] = digits[v & 0xF];
            v >>= 4;
        } while (v != 0);
        buffer += '\\';
        while (n > 0) buffer += tmp[--n];
        // The blank ends the escape. Without it a following "a" would be read as one more hex
        // digit.
        buffer += ' ';
    };
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) {
        util::push_char(buffer, c);
    } else if (c == '-') {
        if (first) buffer += '\\';
        buffer += '-';
    } else if (c >= '0' && c <= '9') {
        if (first)
            hex_escape();
        else
            buffer += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
        hex_escape();
    } else {
        // What remains is printable ASCII, as control characters and everything from 0x80 up were
        // taken above, so the narrowing cast loses nothing.
        buffer += '\\';
        buffer += static_cast<char>(c);
    }
}

bool is_blank_or_comments(std::span<const char32_t> chars) {
    size_t i = 0;
    while (i < chars.size()) {
        int32_t c = static_cast<int32_t>(chars[i]);
        if (scanner::is_whitespace(c)) {
            ++i;
        } else if (c == '/' && i + 1 < chars.size() && chars[i + 1] == '*') {
            i += 2;
            while (i < chars.size() &&
                   !(chars[i] == '*' && i + 1 < chars.size() && chars[i + 1] == '/'))
                ++i;
            if (i >= chars.size()) return true;
            i += 2;
        } else if (c == '/' && i + 1 < chars.size() && chars[i + 1] == '/') {
            while (i < chars.size() && chars[i] != '\n') ++i;
        } else {
            // A "/" that opens no comment also ends up here and counts as content.
            return false;
        }
    }
    return true;
}

bool range_operators_compatible(std::string_view a, std::string_view b) {
    auto direction = [](std::string_view op) {
        if (op == "<" || op == "<=") return 1;
        if (op == ">" || op == ">=") return 2;
        return 0;
    };
    int da = direction(a);
    // Zero means "not a range operator". Without the first test, "=" and "=" would count as
    // compatible because both give 0.
    return da != 0 && da == direction(b);
}

bool is_plain_css_forbidden_function(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "nth",
        "zip",
        "mix",
        "join",
        "unit",
        "call",
        "index",
        "append",
        "length",
        "darken",
        "set-nth",
        "map-get",
        "type-of",
        "inspect",
        "lighten",
        "opacify",
        "fade-in",
        "map-keys",
        "unitless",
        "keywords",
        "fade-out",
        "map-merge",
        "get-mixin",
        "str-index",
        "str-slice",
        "unique-id",
        "map-remove",
        "map-values",
        "comparable",
        "str-length",
        "str-insert",
        "adjust-hue",
        "desaturate",
        "ie-hex-str",
        "map-has-key",
        "scale-color",
        "is-bracketed",
        "mixin-exists",
        "get-function",
        "adjust-color",
        "change-color",
        "to-upper-case",
        "to-lower-case",
        "selector-nest",
        "list-separator",
        "feature-exists",
        "content-exists",
        "transparentize",
        "selector-unify",
        "selector-parse",
        "variable-exists",
        "function-exists",
        "selector-append",
        "selector-extend",
        "selector-replace",
        "is-superselector",
        "simple-selectors",
        "global-variable-exists",
    };
    // The search is linear and exact, so a new name may go anywhere in the table, and "Nth" is not
    // found.
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// ---- Structural checks ----------------------------------------------------------------------

namespace {
CompileError positionless(std::string_view message) {
    return diag::error_from_message(message);
}

// Depth first, stopping at the first hit. The walk enters the bodies of @if, @for, @each and
// @while but no others: a match inside a style rule, for instance, is not found.
template <class Pred>
bool any_in_control_flow(const std::vector<Statement>& statements, const Pred& pred) {
    for (const Statement& st : statements) {
        if (pred(st)) return true;
        switch (st.kind()) {
            case ast::StatementKind::IfRule:
                // Each clause is searched, the final @else included, since which one will run is
                // unknown here.
                for (const ast::IfClause& clause : st.get<Statement::IfRule>().clauses)
                    if (any_in_control_flow(clause.body, pred)) return true;
                break;
            case ast::StatementKind::ForRule:
                if (any_in_control_flow(st.get<Statement::ForRule>().body, pred)) return true;
                break;
            case ast::StatementKind::EachRule:
                if (any_in_control_flow(st.get<Statement::EachRule>().body, pred)) return true;
                break;
            case ast::StatementKind::WhileRule:
                if (any_in_control_flow(st.get<Statement::WhileRule>().body, pred)) return true;
                break;
            default:
                break;
        }
    }
    return false;
}
}  // namespace

namespace statements {

// Matches only generic and interpolated at-rules. @media and @supports have statement kinds of
// their own and pass.
Status reject_nested_at_rules(const std::vector<Statement>& statements) {
    bool found = any_in_control_flow(statements, [](const Statement& st) {
        return st.kind() == ast::StatementKind::AtRule ||
               st.kind() == ast::StatementKind::InterpolatedAtRule;
    });
    if (found) return positionless("This at-rule is not allowed here.");
    return ok_status();
}

Status check_nested_nodes(const std::vector<Statement>& statements) {
    bool found = any_in_control_flow(
        statements, [](const Statement& st) { return st.kind() == ast::StatementKind::StyleRule; });
    if (found) return positionless("expected \":\".");
    return ok_status();
}

}  // namespace statements

Result<std::pair<bool, bool>> check_if_condition_mix(const IfCondition& condition) {
    switch (condition.kind()) {
        case ast::IfConditionKind::Sass:
            return std::pair<bool, bool>{true, false};
        case ast::IfConditionKind::Raw:
            // A raw condition counts as a substitution only when it is a sequence; any other raw
            // part may stand beside sass().
            return std::pair<bool, bool>{false, condition.get<IfCondition::Raw>().is_sequence};
        case ast::IfConditionKind::Parenthesized: {
            Result<std::pair<bool, bool>> inner =
                check_if_condition_mix(condition.get<IfCondition::Parenthesized>().inner);
            if (!inner) return inner;
            // Parentheses hide a substitution from the outside but not a sass() test. So a
            // parenthesized raw sequence may be joined with sass(), while the same sequence
            // without parentheses may not.
            return std::pair<bool, bool>{inner.value().first, false};
        }
        default:
            break;
    }
    std::pair<bool, bool> acc{false, false};
    auto fold = [&](const IfCondition& c) -> Status {
        Result<std::pair<bool, bool>> r = check_if_condition_mix(c);
        // An inner mix has already failed by the time the outer operator is folded, so its error
        // passes up unchanged.
        if (!r) return std::move(r).error();
        acc.first = acc.first || r.value().first;
        acc.second = acc.second || r.value().second;
        return ok_status();
    };
    if (const auto* n = condition.as<IfCondition::Not>()) {
        if (Status st = fold(n->operand); !st) return std::move(st).error();
    } else if (const auto* a = condition.as<IfCondition::And>()) {
        for (const IfCondition& c : a->operands)
            if (Status st = fold(c); !st) return std::move(st).error();
    } else if (const auto* o = condition.as<IfCondition::Or>()) {
        for (const IfCondition& c : o->operands)
            if (Status st = fold(c); !st) return std::move(st).error();
    }
    if (acc.first && acc.second)
        return positionless(
            "if() conditions with arbitrary substitutions may not contain sass() expressions.");
    return acc;
}

// ---- Plain CSS ------------------------------------------------------------------------------

std::optional<CompileError> reject_interpolation_in_plain_css(const Scanner& s, const Mark& start) {
    if (!s.plain_css) return std::nullopt;
    return scanner::error_at(start, "Interpolation isn't allowed in plain CSS.",
                             scanner::byte_length_since(s, start.position));
}

// ---- The depth guard ------------------------------------------------------------------------

namespace {
size_t saturating_add(size_t a, size_t b) {
    // Comparing against max - b avoids the wrap that a + b could cause; max - b itself can't go
    // below zero.
    return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}
}  // namespace

CompileError stack_overflow_here(const Scanner& s) {
    return scanner::error_here(s, kStackOverflowMessage);
}

std::optional<CompileError> guard_check(const Scanner& s) {
    if (util::stack_limit_reached()) return stack_overflow_here(s);
    return std::nullopt;
}

LoopCharge::~LoopCharge() {
    if (own_ == 0) return;
    // Gives back exactly what charge() carried, since own_ and the carried amount grow together by
    // the same step.
    arena::drop_carried_stack(arena::stack_budget(), own_);
}

bool LoopCharge::charge(uint64_t left_height, uint64_t right_height) {
    // One level is added above the tallest of the tree so far and the two operands. With heights
    // of 2 and 3 levels and an empty tree, the result is 4 levels.
    tree_ = std::max({tree_, left_height, right_height}) + kChargePerLevel;
    StackBudget& b = arena::stack_budget();
    // A base of 0 means no budget is armed: the height is still tracked, but nothing is carried
    // and the destructor has nothing to return.
    if (b.base == 0) return true;
    if (b.state == BudgetState::Overflowed) return false;
    own_ += kChargePerLevel;
    arena::carry_stack(b, kChargePerLevel);
    const arena::StackUse use = arena::stack_use(b, arena::current_stack_position());
    // Only the height beyond this object's own charges is added. The comparison keeps the unsigned
    // subtraction from wrapping when own_ is the larger.
    size_t extra = tree_ > own_ ? static_cast<size_t>(tree_ - own_) : 0;
    size_t estimate = saturating_add(use.bytes, extra);
    // The peak is recorded before the limit test, so a refused charge shows in it too.
    if (estimate > b.peak) b.peak = estimate;
    if (estimate <= b.limit && !use.beyond_floor) return true;
    // The mark outlives this object, so later charges on the armed budget stop at the state test
    // above.
    b.state = BudgetState::Overflowed;
    return false;
}

}  // namespace lirra::parser
