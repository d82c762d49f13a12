// Text read as text rather than as expressions: selectors, preludes, property names, quoted
// strings, raw special-function arguments, url() contents and identifiers that may hold "#{...}";
// also the identifiers, raw declaration values and expression lists of the query preludes.
#include "parser/internal.h"
#include "util/text.h"

namespace lirra::parser {
namespace {

using scanner::advance;
using scanner::is_line_break;
using scanner::is_whitespace;

std::string quote_message(int32_t quote) {
    std::string m = "Expected ";
    util::push_char(m, static_cast<char32_t>(quote));
    m += ".";
    return m;
}

// The "#{" step: the cursor stands on "#". `flags` also marks interpolation met in plain CSS and
// reads the inside outside any calculation.
Status read_interpolation_piece(Scanner& s, InterpolationBuilder& b, bool flags,
                                std::vector<std::pair<size_t, size_t>>* ranges = nullptr) {
    // The mark is taken on the "#" before anything is read, because both the plain CSS rejection
    // and the recorded range need where the interpolation began.
    Mark start = s.mark();
    // Text gathered so far is flushed first, so that it comes before the expression in the
    // finished interpolation.
    b.flush();
    scanner::advance_by(s, 2);
    if (flags && s.plain_css) s.interpolation_in_plain_css = true;
    // The saved depth is put back before the error check, so a failed expression doesn't leave the
    // scanner with a depth of 0.
    uint32_t saved_depth = s.calculation_depth;
    if (flags) s.calculation_depth = 0;
    Result<Expression> e = parse_expression(s);
    if (flags) s.calculation_depth = saved_depth;
    if (!e) return std::move(e).error();
    scanner::skip_whitespace_and_comments(s);
    if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
    advance(s);
    // The rejection comes after the "}" is consumed, so a syntax error inside the braces is
    // reported ahead of it.
    if (auto err = reject_interpolation_in_plain_css(s, start)) return *err;
    b.add_expression(std::move(e).value());
    // A range is half open: it runs from the "#" to just past the "}". For "#{a}" at position 5
    // the pair is 5 and 9.
    if (ranges) ranges->emplace_back(start.position, s.position);
    return ok_status();
}

bool at_interpolation(const Scanner& s) {
    return s.peek() == '#' && s.peek(1) == '{';
}

// A negative c is no character; without the first test the cast would turn it into a huge code
// point before the search.
bool is_terminator(int32_t c, std::u32string_view terminators) {
    return c >= 0 && terminators.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
}

// An empty buffer counts as blank, so a caller that must tell "nothing read yet" from "just after
// an interpolation" has to look at the pieces as well.
bool buffer_ends_blank(const std::string& buffer) {
    return buffer.empty() || buffer.back() == ' ' || buffer.back() == '\t' ||
           buffer.back() == '\n' || buffer.back() == '\f' || buffer.back() == '\r';
}

}  // namespace

CompileError unterminated_quote_here(const Scanner& s, int32_t quote) {
    return scanner::error_here(s, quote_message(quote));
}

// Copies text up to a terminator that stands outside brackets and leaves the cursor on that
// terminator. Reaching the end of input also ends the text, unless a bracket is still open. The
// mode decides what becomes of comments and, for at-rule preludes, of whitespace. The order of the
// tests in the loop matters: escapes come first, then terminators, then comments.
Result<Interpolation> parse_interpolated_until(Scanner& s, std::u32string_view terminators,
                                               TextMode mode) {
    InterpolationBuilder b;
    int32_t parens = 0;
    int32_t brackets = 0;
    // The brackets still open, innermost last: text that ends inside one fails there instead of
    // taking the rest of the stylesheet.
    std::vector<std::pair<Scanner::Mark, char32_t>> open;
    bool comment_kept = false;
    while (!s.at_end()) {
        int32_t c = s.peek();
        if (c == '\\') {
            if (is_line_break(s.peek(1))) {
                advance(s);
                return scanner::error_here(s, "Expected escape sequence.");
            }
            // The backslash and the character after it are copied unread as a pair. With ";" as a
            // terminator, "a\;b" therefore stays one text, and an escaped bracket or quote opens
            // nothing.
            b.add_char('\\');
            advance(s);
            if (!s.at_end()) {
                b.add_char(static_cast<char32_t>(s.peek()));
                advance(s);
            }
            continue;
        }
        // Inside brackets a terminator is plain text: with "," as terminator, "f(a, b), c" stops
        // at the second comma.
        if (parens == 0 && brackets == 0 && is_terminator(c, terminators)) break;
        // In Raw mode comment marks are copied as text. The two prelude modes do the same inside
        // brackets, where something like "//" can be part of an unquoted address.
        if (c == '/' && mode != TextMode::Raw && (s.peek(1) == '/' || s.peek(1) == '*') &&
            !((mode == TextMode::MozDocumentPrelude || mode == TextMode::AtRulePrelude) &&
              (parens > 0 || brackets > 0))) {
            if (s.peek(1) == '/') {
                while (!s.at_end() && s.peek() != '\n') advance(s);
                // The line break after the comment is not consumed here; the next turn of the loop
                // handles it. The space keeps the words on both sides apart in the other modes,
                // while an at-rule prelude relies on its whitespace step for that.
                if (mode != TextMode::AtRulePrelude) b.add_char(' ');
            } else {
                bool keep_here =
                    mode == TextMode::PropertyName && !comment_kept &&
                    (!buffer_ends_blank(b.buffer) || (b.buffer.empty() && !b.pieces.empty()));
                std::string comment = scanner::read_block_comment(s);
                if (mode == TextMode::AtRulePrelude) {
                    // A comment the input ends in is closed here, so that nothing written after
                    // the prelude (its ";") falls into it.
                    if (comment.size() < 4 || !comment.ends_with("*/")) comment += "*/";
                    b.add_text(comment);
                } else if (keep_here) {
                    b.add_text(comment);
                    comment_kept = true;
                } else {
                    b.add_char(' ');
                }
            }
            continue;
        }
        // A run without a line feed shrinks to one space. A run with one drops what comes before
        // the first line feed and keeps the rest, so two spaces, a line feed and four spaces
        // become the line feed and four spaces.
        if (mode == TextMode::AtRulePrelude && is_whitespace(c)) {
            size_t start = s.position;
            while (is_whitespace(s.peek())) advance(s);
            size_t first_lf = std::string_view::npos;
            for (size_t i = start; i < s.position; ++i) {
                if (s.chars[i] == '\n') {
                    first_lf = i;
                    break;
                }
            }
            if (first_lf == std::string_view::npos) {
                b.add_char(' ');
            } else {
                for (size_t i = first_lf; i < s.position; ++i) b.add_char(s.chars[i]);
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            if (Status st = copy_quoted_text(
                    s, b,
                    [](Scanner& s, InterpolationBuilder& b) {
                        return read_interpolation_piece(s, b, false);
                    },
                    true);
                !st)
                return std::move(st).error();
            continue;
        }
        if (c == '(' || c == ')' || c == '[' || c == ']') {
            // A closer that nothing opened is text: it must not hide the terminators after it.
            // A closer takes back the latest opener of its own kind.
            if (c == '(' || c == '[') {
                // The two counters and the open list change together: parens equals the number of
                // ")" entries in open, and brackets the number of "]" entries.
                ++(c == '(' ? parens : brackets);
                open.emplace_back(s.mark(), c == '(' ? U')' : U']');
            } else if ((c == ')' ? parens : brackets) > 0) {
                --(c == ')' ? parens : brackets);
                // The search runs from the innermost opener outwards and may pass over openers of
                // the other kind. In "([)" the ")" removes the "(" and leaves the "[" open, so
                // that text ending there is reported at the "[".
                for (size_t i = open.size(); i-- > 0;)
                    if (open[i].second == static_cast<char32_t>(c)) {
                        open.erase(open.begin() + static_cast<long>(i));
                        break;
                    }
            }
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            continue;
        }
        if (at_interpolation(s)) {
            bool recording = s.record_interpolation_spans;
            uint64_t line = s.line;
            // Two columns are added to step over "#{", so the span starts at the first character
            // inside the braces.
            uint64_t column = s.column + 2;
            // Recording is off while the inside is read, so interpolations nested in it add no
            // spans of their own. The flag is restored before the status check, which keeps it
            // right on failure too.
            s.record_interpolation_spans = false;
            Status st = read_interpolation_piece(s, b, false);
            s.record_interpolation_spans = recording;
            if (!st) return std::move(st).error();
            if (recording) {
                // The cursor stands just after the "}".
                s.interpolation_spans.push_back(ast::InterpolationSpan{
                    static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                    static_cast<uint32_t>(s.column > 1 ? s.column - 1 : 0)});
            }
            continue;
        }
        b.add_char(static_cast<char32_t>(c));
        advance(s);
    }
    // The loop breaks on a terminator only when both counters are 0, so open brackets can remain
    // only at the end of input. The error points at the innermost opener, not at the end.
    if (s.at_end() && (parens > 0 || brackets > 0) && !open.empty())
        return scanner::error_at(open.back().first,
                                 open.back().second == U')' ? "expected \")\"" : "expected \"]\"",
                                 1);
    return b.finish();
}

Result<Interpolation> parse_quoted_string(Scanner& s) {
    return parse_quoted_string(s, nullptr);
}

// The cursor must stand on the opening quote: whatever character is there is taken as the quote
// and must come again to end the string. The quotes are left out of the result and escapes are
// decoded, unlike in parse_interpolated_until, which copies escapes as written. If ranges is
// given, it receives the position of each interpolation.
Result<Interpolation> parse_quoted_string(Scanner& s,
                                          std::vector<std::pair<size_t, size_t>>* ranges) {
    if (s.at_end()) return scanner::error_here(s, "expected a string");
    int32_t q = s.peek();
    advance(s);
    InterpolationBuilder b;
    while (!s.at_end()) {
        int32_t c = s.peek();
        if (c == q) {
            advance(s);
            return b.finish();
        }
        // A bare line break ends the string with an error; only one behind a backslash may stand
        // inside the quotes.
        if (is_line_break(c)) return scanner::error_here(s, quote_message(q));
        if (c == '\\') {
            int32_t n = s.peek(1);
            // A backslash before a line break joins the two lines and adds nothing to the value. A
            // carriage return followed by a line feed counts as one break; otherwise the line feed
            // would meet the bare line break error on the next turn.
            if (is_line_break(n)) {
                advance(s);
                bool cr = s.peek() == '\r';
                advance(s);
                if (cr && s.peek() == '\n') advance(s);
                continue;
            }
            Result<char32_t> e = scanner::read_escape(s);
            if (!e) return std::move(e).error();
            // Code point 0 is replaced by U+FFFD, the replacement character, so the value never
            // receives a null from an escape.
            b.add_char(e.value() == 0 ? char32_t{0xFFFD} : e.value());
            continue;
        }
        if (at_interpolation(s)) {
            if (Status st = read_interpolation_piece(s, b, true, ranges); !st)
                return std::move(st).error();
            continue;
        }
        b.add_char(static_cast<char32_t>(c));
        advance(s);
    }
    return scanner::error_here(s, "unterminated string");
}

// The opening "(" must already be consumed and, if wanted in the result, already be in b; that is
// why depth starts at 1. The closing ")" is consumed and becomes part of the text. Whitespace runs
// shrink to one space, line comments are dropped and block comments are kept.
Result<Expression> parse_raw_parenthesized_text(Scanner& s, InterpolationBuilder b) {
    int depth = 1;
    while (!s.at_end()) {
        int32_t c = s.peek();
        if (is_whitespace(c)) {
            while (is_whitespace(s.peek())) advance(s);
            b.add_char(' ');
            continue;
        }
        if (c == '"' || c == '\'') {
            if (Status st = copy_quoted_text(s, b,
                                             [](Scanner& s, InterpolationBuilder& b) {
                                                 return read_interpolation_piece(s, b, true);
                                             });
                !st)
                return std::move(st).error();
            continue;
        }
        if (c == '(' || c == ')') {
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            depth += c == '(' ? 1 : -1;
            // With "(b) c)" left to read, depth goes 1, 2, 1, 0, so the text ends at the second
            // ")" and not at the first.
            if (depth == 0) return Expression(Expression::UnquotedString{b.finish()});
            continue;
        }
        if (c == '/' && s.peek(1) == '/') {
            while (!s.at_end() && s.peek() != '\n') advance(s);
            continue;
        }
        if (c == '/' && s.peek(1) == '*') {
            b.add_text(scanner::read_block_comment(s));
            continue;
        }
        if (c == '\\') {
            b.add_char('\\');
            advance(s);
            if (!s.at_end()) {
                b.add_char(static_cast<char32_t>(s.peek()));
                advance(s);
            }
            continue;
        }
        if (at_interpolation(s)) {
            if (Status st = read_interpolation_piece(s, b, true); !st) return std::move(st).error();
            continue;
        }
        b.add_char(static_cast<char32_t>(c));
        advance(s);
    }
    return scanner::error_here(s, "expected \")\"");
}

// Tries to read the rest of "url(" as an unquoted address, with the "(" already consumed. There
// are three outcomes: the text, an error from an escape or interpolation, or an empty optional
// when the contents can't be a plain address. The cursor is not put back for the empty optional,
// so a caller that wants to read the contents another way needs its own mark.
Result<std::optional<Interpolation>> try_parse_plain_url(Scanner& s) {
    InterpolationBuilder b;
    b.add_text("url(");
    int depth = 1;
    while (is_whitespace(s.peek())) advance(s);
    while (!s.at_end()) {
        int32_t c = s.peek();
        if (is_whitespace(c)) {
            while (is_whitespace(s.peek())) advance(s);
            // Whitespace is allowed only before a ")" and is not copied: " a )" gives "url(a)",
            // while "a b)" gives the empty optional.
            if (s.peek() != ')') return std::optional<Interpolation>();
            continue;
        }
        // A quote or a "$" means the argument is an expression, which is not for this function to
        // read.
        if (c == '"' || c == '\'' || c == '$') return std::optional<Interpolation>();
        if (at_interpolation(s)) {
            if (Status st = read_interpolation_piece(s, b, true); !st) return std::move(st).error();
            continue;
        }
        if (c == '(' || c == ')') {
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            depth += c == '(' ? 1 : -1;
            if (depth == 0) return std::optional<Interpolation>(b.finish());
            continue;
        }
        if (c == '\\') {
            Result<char32_t> e = scanner::read_escape(s);
            if (!e) return std::move(e).error();
            push_escaped_code_point(b.buffer, e.value(), false);
            continue;
        }
        b.add_char(static_cast<char32_t>(c));
        advance(s);
    }
    // Running out of input is not an error here; the caller gets the empty optional and decides.
    return std::optional<Interpolation>();
}

// The index says how many characters of the identifier come before the cursor, so that an escape
// knows whether it stands at the start. The result may be empty, since nothing here demands a
// first character.
Result<Interpolation> parse_escaped_identifier_body(Scanner& s, size_t index) {
    InterpolationBuilder b;
    bool first_was_dash = false;
    for (;;) {
        int32_t c = s.peek();
        if (c == '\\') {
            // An escape also counts as initial right after a leading dash, because a digit there
            // can't stand unescaped. In "-\31" read from index 0, the dash sets first_was_dash and
            // the escape is met at index 1.
            bool initial = index == 0 || (index == 1 && first_was_dash);
            Result<char32_t> e = scanner::read_escape(s);
            if (!e) return std::move(e).error();
            push_escaped_code_point(b.buffer, e.value(), initial);
        } else if (at_interpolation(s)) {
            if (Status st = read_interpolation_piece(s, b, true); !st) return std::move(st).error();
        } else if (scanner::is_name_char(c)) {
            if (c == '-' && index == 0) first_was_dash = true;
            b.add_char(static_cast<char32_t>(c));
            advance(s);
        } else {
            break;
        }
        ++index;
    }
    return b.finish();
}

// ---- Identifiers, raw declaration values and expression lists of query preludes ----------

bool starts_interpolated_identifier(const Scanner& s) {
    int32_t c = s.peek();
    auto starts_name = [](int32_t d) {
        return scanner::is_ascii_letter(d) || d == '_' || scanner::is_non_ascii(d);
    };
    if (at_interpolation(s)) return true;
    if (c == '-') {
        int32_t n = s.peek(1);
        return (n == '#' && s.peek(2) == '{') || n == '-' || n == '\\' || starts_name(n);
    }
    return c == '\\' || starts_name(c);
}

// Appends to the caller's builder until a character that can't continue a name, and succeeds even
// if there was none. Checking the start of the name is left to parse_interpolated_identifier.
Status parse_interpolated_identifier_body(Scanner& s, InterpolationBuilder& b) {
    for (;;) {
        int32_t c = s.peek();
        if (scanner::is_name_char(c)) {
            b.add_char(static_cast<char32_t>(c));
            advance(s);
        } else if (c == '\\') {
            Result<char32_t> e = scanner::read_escape(s);
            if (!e) return std::move(e).error();
            b.add_char(e.value());
        } else if (at_interpolation(s)) {
            if (Status st = read_interpolation_piece(s, b, false); !st) return st;
        } else {
            return ok_status();
        }
    }
}

Result<Interpolation> parse_interpolated_identifier(Scanner& s) {
    InterpolationBuilder b;
    bool needs_start = true;
    if (s.peek() == '-') {
        b.add_char('-');
        advance(s);
        if (s.peek() == '-') {
            b.add_char('-');
            advance(s);
            // After "--" any name character may follow, or none at all: "--1" and "--" are both
            // accepted, while "-1" fails at the "1".
            needs_start = false;
        }
    }
    if (needs_start) {
        int32_t c = s.peek();
        if (at_interpolation(s)) {
            if (Status st = read_interpolation_piece(s, b, false); !st)
                return std::move(st).error();
        } else if (c == '\\') {
            Result<char32_t> e = scanner::read_escape(s);
            if (!e) return std::move(e).error();
            b.add_char(e.value());
        } else if (scanner::is_ascii_letter(c) || c == '_' || scanner::is_non_ascii(c)) {
            b.add_char(static_cast<char32_t>(c));
            advance(s);
        } else {
            return scanner::error_here(s, "Expected identifier.");
        }
    }
    if (Status st = parse_interpolated_identifier_body(s, b); !st) return std::move(st).error();
    return b.finish();
}

// Reads a value as raw text and stops, without consuming it, at a closing bracket that nothing
// opened, or at a top-level ":" or ";" that the flags don't allow. Brackets must nest strictly
// here, unlike in parse_interpolated_until.
Result<Interpolation> parse_interpolated_declaration_value(Scanner& s, bool allow_empty,
                                                           bool allow_semicolon, bool allow_colon) {
    Mark start = s.mark();
    InterpolationBuilder b;
    // Holds the closer expected for each open bracket, innermost last. The loop breaks only while
    // this is empty, so entries left after it mean the input ended inside a bracket.
    std::vector<char32_t> closers;
    // Records that a real token was seen, which the text alone can't show because blanks are
    // copied too.
    bool wrote = false;
    bool after_line_break = false;
    auto closer_name = [](char32_t c) {
        std::string m;
        util::push_char(m, c);
        return m;
    };
    while (!s.at_end()) {
        int32_t c = s.peek();
        // Blanks and line breaks are kept but are no token: a value of nothing else is empty.
        if (c == ' ' || c == '\t') {
            int32_t n = s.peek(1);
            // Of a run of blanks only the last is kept, and none if a line break follows; after a
            // line break they are kept as indentation. So "a", three spaces and "b" become "a b",
            // while "a", two spaces, a line break, two spaces and "b" keep the break and the two
            // spaces after it.
            if (after_line_break || n < 0 || !is_whitespace(n))
                b.add_char(static_cast<char32_t>(c));
            advance(s);
            continue;
        }
        if (is_line_break(c)) {
            advance(s);
            // Consecutive line breaks give a single "\n", which also covers a carriage return
            // followed by a line feed.
            if (!after_line_break) b.add_char('\n');
            after_line_break = true;
            continue;
        }
        if (c == '"' || c == '\'') {
            if (Status st = copy_quoted_text(s, b,
                                             [](Scanner& s, InterpolationBuilder& b) {
                                                 return read_interpolation_piece(s, b, false);
                                             });
                !st)
                return std::move(st).error();
            wrote = true;
            after_line_break = false;
            continue;
        }
        if (at_interpolation(s)) {
            if (Status st = read_interpolation_piece(s, b, false); !st)
                return std::move(st).error();
            wrote = true;
            after_line_break = false;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            closers.push_back(c == '(' ? U')' : c == '[' ? U']' : U'}');
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            wrote = true;
            after_line_break = false;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            // The closer belongs to whatever encloses the value, so it is left for the caller.
            if (closers.empty()) break;
            if (static_cast<char32_t>(c) != closers.back())
                return scanner::error_here(s, "expected \"" + closer_name(closers.back()) + "\".");
            closers.pop_back();
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            wrote = true;
            after_line_break = false;
            continue;
        }
        if (c == '/' && s.peek(1) == '/') {
            while (!s.at_end() && s.peek() != '\n') advance(s);
            continue;
        }
        if (c == '/' && s.peek(1) == '*') {
            b.add_text(scanner::read_block_comment(s));
            // A block comment counts as a token, so a value holding nothing else is not empty; a
            // line comment is dropped and does not count.
            wrote = true;
            after_line_break = false;
            continue;
        }
        if (c == ':' && closers.empty() && !allow_colon) break;
        if (c == ';' && closers.empty() && !allow_semicolon) break;
        if (c == '\\') {
            Result<char32_t> e = scanner::read_identifier_escape(s);
            if (!e) return std::move(e).error();
            push_escaped_code_point(b.buffer, e.value(), true);
            wrote = true;
            after_line_break = false;
            continue;
        }
        b.add_char(static_cast<char32_t>(c));
        advance(s);
        wrote = true;
        after_line_break = false;
    }
    if (!closers.empty())
        return scanner::error_here(s, "expected \"" + closer_name(closers.back()) + "\"");
    // The error starts where the value should have begun and covers the blanks read since then.
    if (!wrote && !allow_empty)
        return scanner::error_at(start, "Expected token.",
                                 scanner::byte_length_since(s, start.position));
    return b.finish();
}

namespace {
// Characters that end a list or one of its elements. A "!" ends it too unless it looks like
// "!important", which is left to be read as an operand.
bool at_expression_list_delimiter(const Scanner& s) {
    int32_t c = s.peek();
    if (c == ')' || c == ',' || c == ':' || c == ';' || c == ']' || c == '{' || c == '}')
        return true;
    return c == '!' && !looks_like_important(s);
}
}  // namespace

// Reads comma-separated elements, each made of one or more operands separated by whitespace, so
// spaces bind tighter than commas: "a b, c" is a comma list of the space list "a b" and "c". A
// single operand or element is returned bare, not wrapped in a list. At least one expression is
// required, as the first parse is unconditional.
Result<Expression> parse_expression_list(Scanner& s) {
    std::vector<Expression> items;
    for (;;) {
        Result<Expression> first = parse_or_expression(s);
        if (!first) return first;
        std::vector<Expression> operands;
        operands.push_back(std::move(first).value());
        // The mark stays just behind the last operand, so the whitespace looked past after it can
        // be given back.
        Mark m = s.mark();
        bool skipped = scanner::skip_whitespace_and_comments(s);
        // A further operand must be set off by whitespace or a comment; something that touches the
        // previous operand ends the element.
        while (skipped && !s.at_end() && !at_expression_list_delimiter(s)) {
            Result<Expression> next = parse_or_expression(s);
            if (!next) return next;
            operands.push_back(std::move(next).value());
            m = s.mark();
            skipped = scanner::skip_whitespace_and_comments(s);
        }
        s.reset(m);
        if (operands.size() == 1)
            items.push_back(std::move(operands.front()));
        else
            items.push_back(Expression(
                Expression::List{std::move(operands), false, ast::ListSeparator::Space}));
        Mark before = s.mark();
        scanner::skip_whitespace_and_comments(s);
        if (s.peek() != ',') {
            s.reset(before);
            break;
        }
        advance(s);
        scanner::skip_whitespace_and_comments(s);
        // A comma with nothing after it is not consumed: the cursor goes back to before the comma
        // and the whitespace leading up to it, and the caller deals with both.
        if (s.at_end() || at_expression_list_delimiter(s)) {
            s.reset(before);
            break;
        }
    }
    if (items.size() == 1) return std::move(items.front());
    return Expression(Expression::List{std::move(items), false, ast::ListSeparator::Comma});
}

}  // namespace lirra::parser
