// The statement loop and the statement readers: kept comments, style rules, blocks, the
// rule-or-declaration decision and the declarations, variables and control flow, and the at-rules
// @media, @supports, @at-root, @extend, @return, @warn/@debug/@error, @include, @forward and
// @import.
#include <algorithm>

#include "parser/internal.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::parser::statements {
namespace {

using ast::StatementKind;
using scanner::advance;
using scanner::is_ascii_letter;
using scanner::is_digit;
using scanner::is_line_break;
using scanner::is_non_ascii;
using scanner::is_whitespace;

// Builds statement nodes by recursive descent over one shared Scanner. The loop drops or keeps
// trivia, picks a reader from the next characters or from a scan ahead, and appends what it
// returns; readers with a body call the loop again. An inner loop stops on "}" without consuming
// it, and the reader that opened the block steps over it. Flags and the block depth in the Scanner
// tell nested readers where they stand, and a reader that looks too far returns to a saved Mark.
// The first error travels straight up through the results.
bool skip(Scanner& s) {
    return scanner::skip_whitespace_and_comments(s);
}

bool at_interpolation(const Scanner& s) {
    return s.peek() == '#' && s.peek(1) == '{';
}

// "#{" in a comment or a custom property's quoted string: the cursor stands on "#". Plain CSS
// rejects the interpolation itself, whatever it holds: the inside is read as Sass only to find
// where it ends. `unclosed` is the error when no "}" follows the expression.
Status read_sass_only_interpolation(Scanner& s, InterpolationBuilder& b,
                                    std::string_view unclosed) {
    // Taken on the "#", before anything is consumed, so that the plain-CSS error can start there
    // and span the whole interpolation.
    Mark hash = s.mark();
    scanner::advance_by(s, 2);
    bool plain = s.plain_css;
    s.plain_css = false;
    Result<Expression> e = parse_expression(s);
    // Put back before the result is tested, so the flag is right on the error path as well and the
    // check further down sees the true mode.
    s.plain_css = plain;
    if (!e) return std::move(e).error();
    skip(s);
    if (s.peek() != '}') return scanner::error_here(s, unclosed);
    advance(s);
    // Asked only after the "}" has been consumed, as the reported length runs up to the cursor.
    if (auto err = reject_interpolation_in_plain_css(s, hash)) return *err;
    b.add_expression(std::move(e).value());
    return ok_status();
}

bool iequals(std::string_view a, std::string_view b) {
    return util::to_ascii_lowercase(a) == util::to_ascii_lowercase(b);
}

// Fills in lines only. For at-rules parse_at_rule adds the column and the line of the "@"; loud
// comments set their own columns.
ast::SourceMapSpan block_span(uint64_t start_line, uint64_t end_line) {
    ast::SourceMapSpan span;
    span.start_line = static_cast<uint32_t>(start_line);
    span.end_line = static_cast<uint32_t>(end_line);
    return span;
}

Result<Statement> wrap(Result<ast::Block> block, auto make) {
    if (!block) return std::move(block).error();
    // `make` runs once and only for a block that was read. Callers count on this, because their
    // lambdas move the header parts out of local variables.
    return make(std::move(block).value());
}

// Restores a scanner flag when the scope ends.
class FlagScope {
  public:
    // Members are initialized before the body runs, so saved_ holds the old value by the time the
    // flag is overwritten. The flag must outlive the scope, as only a reference is kept.
    FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag = value; }
    // A copy would write the saved value back a second time, possibly over a later change.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { flag_ = saved_; }

  private:
    bool& flag_;
    bool saved_;
};

// Decides what may stand before @forward. Variables, @use, @forward and kept comments don't count
// against it; a style rule or @media does.
bool sets_non_module_flag(const Statement& st) {
    switch (st.kind()) {
        case StatementKind::VariableDeclaration:
        case StatementKind::UseRule:
        case StatementKind::ForwardRule:
        case StatementKind::LoudComment:
            return false;
        case StatementKind::AtRule:
            // "@charset" is the one generic at-rule allowed early. Case is ignored because
            // "@CHARSET" arrives through the unknown-rule reader with its spelling kept.
            return !iequals(st.get<Statement::AtRule>().name, "charset");
        default:
            return true;
    }
}

bool is_plain_css_forbidden_at_rule(const Scanner& s, std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "if",    "for",    "use",    "else",    "each",    "warn",    "while",  "debug",
        "error", "return", "extend", "include", "content", "at-root", "forward"};
    if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return true;
    // "@function --x" is let through and read as a descriptor rule. "@mixin --x" is let through
    // too, but parse_at_rule then answers with the double-dash error instead of the plain-CSS one.
    return (name == "mixin" || name == "function") && !next_is_double_dash(s);
}

// Exact lower-case matches only. "@KEYFRAMES" is handled as an unknown at-rule.
bool is_keyframes_name(std::string_view name) {
    return name == "keyframes" || name == "-o-keyframes" || name == "-ms-keyframes" ||
           name == "-moz-keyframes" || name == "-webkit-keyframes";
}

bool has_upper_case(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

constexpr std::string_view kDoubleDashMixin =
    "Sass @mixin names beginning with -- are forbidden for forward-compatibility with plain CSS "
    "mixins.";

Result<Statement> parse_unknown_at_rule(Scanner& s, std::string name, bool moz_document) {
    skip(s);
    // The prelude reader stops on any of the three characters without consuming it. "{" opens a
    // body, ";" ends the rule, and "}" is left to close the surrounding block.
    Result<Interpolation> prelude = parse_interpolated_until(
        s, U"{;}", moz_document ? TextMode::MozDocumentPrelude : TextMode::AtRulePrelude);
    if (!prelude) return std::move(prelude).error();
    Interpolation trimmed = trim_interpolation(std::move(prelude).value());
    skip(s);
    if (s.peek() == '{') {
        std::optional<FlagScope> body;
        // Style rules in the body record themselves as nested. Inside @-moz-document the flag
        // keeps its outer value, so a rule there is nested only if the at-rule itself was.
        if (!moz_document) body.emplace(s.inside_rule_body, true);
        Result<ast::Block> block = parse_block(s);
        if (!block) return std::move(block).error();
        return Statement(Statement::AtRule{std::move(name), std::move(trimmed),
                                           std::move(block.value().children), block.value().span});
    }
    uint64_t line = s.line;
    if (s.peek() == ';') advance(s);
    // No body is not the same as an empty one: "@x;" stores nullopt here, while "@x {}" stores an
    // empty list above.
    return Statement(Statement::AtRule{std::move(name), std::move(trimmed), std::nullopt,
                                       block_span(line, line)});
}

Result<Statement> parse_keyframes_rule(Scanner& s, std::string name) {
    skip(s);
    // Only "{" ends this prelude, so a ";" before it becomes part of the name text. If no "{"
    // follows, parse_block reports it.
    Result<Interpolation> prelude = parse_interpolated_until(s, U"{", TextMode::Raw);
    if (!prelude) return std::move(prelude).error();
    Interpolation trimmed = trim_interpolation(std::move(prelude).value());
    return wrap(parse_block(s), [&](ast::Block block) {
        return Statement(Statement::KeyframesRule{std::move(name), std::move(trimmed),
                                                  std::move(block.children), block.span});
    });
}

Result<Statement> parse_charset_rule(Scanner& s) {
    skip(s);
    if (s.peek() != '"' && s.peek() != '\'') return scanner::error_here(s, "Expected string.");
    uint64_t line = s.line;
    Result<Interpolation> text = parse_quoted_string(s);
    if (!text) return std::move(text).error();
    Interpolation prelude;
    // The string is written back between double quotes whichever kind the source used: 'utf-8'
    // comes out as "utf-8".
    prelude.pieces.push_back(InterpolationPiece{util::SharedString("\"")});
    for (InterpolationPiece& p : text.value().pieces) prelude.pieces.push_back(std::move(p));
    prelude.pieces.push_back(InterpolationPiece{util::SharedString("\"")});
    skip(s);
    if (s.peek() == ';') advance(s);
    return Statement(
        Statement::AtRule{"charset", std::move(prelude), std::nullopt, block_span(line, line)});
}

Result<Statement> parse_content_rule(Scanner& s, const Mark& at) {
    skip(s);
    // "@content" and "@content()" both leave this list empty, so the tree doesn't tell them apart.
    std::vector<Argument> args;
    if (s.peek() == '(') {
        advance(s);
        Result<std::vector<Argument>> parsed = parse_argument_list(s, false);
        if (!parsed) return std::move(parsed).error();
        args = std::move(parsed).value();
    }
    skip(s);
    if (s.peek() == ';') advance(s);
    return Statement(Statement::ContentRule{std::move(args), at.line, at.column});
}

namespace {

// A decoded at-rule name written back as an identifier: a character that may not stand there
// literally ("\\", a space) keeps an escape, so the CSS reads back as the same name.
std::string escaped_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    const std::vector<char32_t> chars = util::collect_chars(name);
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // A hyphen stays literal even in first place, so "-x-y" is unchanged, whereas the escape
        // function would put a backslash before it. A digit is literal only after the start: "3d"
        // becomes "\33 d".
        const bool literal = c >= 0x80 || c == '-' || c == '_' || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
        if (literal)
            util::push_char(out, c);
        else
            push_escaped_code_point(out, c, i == 0);
    }
    return out;
}

}  // namespace

Result<Statement> parse_at_rule(Scanner& s) {
    // Marks the "@" itself. Errors about the rule as a whole and the span columns set at the end
    // both refer to this spot.
    Mark at = s.mark();
    advance(s);
    // The lambda lets each branch return at once while the span step below still runs for every
    // kind of rule.
    Result<Statement> result = [&]() -> Result<Statement> {
        if (at_interpolation(s)) return parse_interpolated_at_rule(s, Interpolation{});
        Result<std::string> read = scanner::read_identifier(s);
        if (!read) return std::move(read).error();
        std::string name = std::move(read).value();
        // Must come before the keyword tests. Otherwise "@if#{x}" would be taken for @if, although
        // its full name is unknown until evaluation.
        if (at_interpolation(s)) return parse_interpolated_at_rule(s, text_interpolation(name));
        // One test ahead of the dispatch keeps the Sass-only readers below from having to refuse
        // plain CSS one by one.
        if (s.plain_css && is_plain_css_forbidden_at_rule(s, name))
            return scanner::error_at(at, "This at-rule isn't allowed in plain CSS.");
        if (name == "if") return parse_if_rule(s);
        // parse_if_rule consumes the @else clauses that belong to it, so one that arrives here has
        // no @if to follow.
        if (name == "else") return scanner::error_at(at, "This at-rule is not allowed here.");
        if (name == "for") return parse_for_rule(s);
        if (name == "each") return parse_each_rule(s);
        if (name == "while") return parse_while_rule(s);
        if (name == "use") return parse_use_rule(s, at);
        if (name == "forward") return parse_forward_rule(s, at);
        if (name == "import") return parse_import_rule(s, at);
        if (name == "include") return parse_include_rule(s, at);
        if (name == "mixin") {
            if (next_is_double_dash(s)) return scanner::error_at(at, kDoubleDashMixin);
            return parse_callable_definition(s, false);
        }
        if (name == "function") {
            // A function name with a leading "--" belongs to CSS, so the rule is kept as a
            // descriptor rule and not defined as a Sass function.
            if (next_is_double_dash(s)) return parse_descriptor_at_rule(s, std::move(name));
            return parse_callable_definition(s, true);
        }
        if (name == "return") return parse_return_rule(s);
        if (name == "warn") return parse_message_rule(s, 0, at);
        if (name == "debug") return parse_message_rule(s, 1, at);
        if (name == "error") return parse_message_rule(s, 2, at);
        if (name == "extend") return parse_extend_rule(s, at);
        if (name == "media") return parse_media_rule(s);
        if (name == "supports") return parse_supports_rule(s);
        if (name == "at-root") return parse_at_root_rule(s);
        if (name == "content") return parse_content_rule(s, at);
        if (name == "charset") return parse_charset_rule(s);
        if (is_keyframes_name(name)) return parse_keyframes_rule(s, std::move(name));
        if (name == "-moz-document") return parse_unknown_at_rule(s, std::move(name), true);
        if ((iequals(name, "mixin") || iequals(name, "function")) && has_upper_case(name))
            return parse_descriptor_at_rule(s, std::move(name));
        // The name was decoded while being read. It is escaped again here because this reader
        // stores it for output.
        return parse_unknown_at_rule(s, escaped_name(name), false);
    }();
    if (!result) return result;
    Statement& st = result.value();
    ast::SourceMapSpan* span = nullptr;
    // A statement has one kind, so at most one of these tests hits. Kinds without a source-map
    // span leave the pointer null and skip the step.
    if (auto* r = st.as_mut<Statement::AtRule>()) span = &r->span;
    if (auto* r = st.as_mut<Statement::InterpolatedAtRule>()) span = &r->span;
    if (auto* r = st.as_mut<Statement::MediaRule>()) span = &r->span;
    if (auto* r = st.as_mut<Statement::SupportsRule>()) span = &r->span;
    if (auto* r = st.as_mut<Statement::KeyframesRule>()) span = &r->span;
    if (span) {
        // Mark columns start at 1 and this field at 0, so column 1 becomes 0. The test keeps a
        // column of 0 from wrapping to a huge value.
        span->start_column0 = at.column > 0 ? static_cast<uint32_t>(at.column - 1) : 0;
        // May differ from the span's start line, which for a rule with a block is the line of its
        // "{".
        span->rule_line = static_cast<uint32_t>(at.line);
    }
    return result;
}

// A name run followed by ".$": a namespaced variable declaration.
bool starts_namespaced_variable(const Scanner& s) {
    size_t i = 0;
    while (scanner::is_name_char(s.peek(i))) ++i;
    // Both the "." and the "$" are needed: "a.$b" is a variable of namespace a, while "a.b" is the
    // start of a selector. An empty name run doesn't qualify.
    return i > 0 && s.peek(i) == '.' && s.peek(i + 1) == '$';
}

}  // namespace

// ---- The statement loop ---------------------------------------------------------------------

Result<std::vector<Statement>> parse_statements(Scanner& s, bool top_level) {
    // Each nested block passes through here, so this one check turns very deep nesting into an
    // error before the stack runs out.
    if (auto err = guard_check(s)) return *err;
    std::vector<Statement> list;
    for (;;) {
        // Kept comments are appended by this call, so they land in the list ahead of the statement
        // they precede.
        if (Status st = skip_trivia(s, list); !st) return std::move(st).error();
        if (s.at_end()) {
            // Running out of text is a normal end only for the outermost list; inside a block a
            // "}" is still owed.
            if (top_level) return list;
            return scanner::error_here(s, "expected \"}\".");
        }
        int32_t c = s.peek();
        int32_t n = s.peek(1);
        // Stray semicolons are empty statements and leave no node.
        if (c == ';') {
            advance(s);
            continue;
        }
        if (c == '}') {
            if (top_level) return scanner::error_here(s, "unexpected \"}\"");
            // The "}" stays unread. The reader that opened the block needs it to note the end line
            // and to step past it.
            return list;
        }
        // Order matters here: single-character cases first, then the namespaced variable, then the
        // scan for a selector. A declaration is the fallback when nothing else fits.
        Result<Statement> statement = [&]() -> Result<Statement> {
            if (c == '$') return parse_variable_declaration(s);
            if (c == '@') return parse_at_rule(s);
            // "+name" is the short form of @include. The next character must be able to start a
            // name, because "+ a" is a selector that opens with a combinator.
            if (c == '+' && s.from_indented &&
                (is_ascii_letter(n) || is_digit(n) || n == '-' || n == '_' || n == '\\' ||
                 n == '#' || is_non_ascii(n))) {
                Mark at = s.mark();
                advance(s);
                return parse_include_rule(s, at);
            }
            // "=name" is the short form of @mixin, so it meets the same ban on names that begin
            // with "--".
            if (c == '=' && s.from_indented) {
                advance(s);
                skip(s);
                if (next_is_double_dash(s)) return scanner::error_here(s, kDoubleDashMixin);
                return parse_callable_definition(s, false);
            }
            // The leading backslash is a marker, not text: it is dropped, and what follows is read
            // as a selector without the scan ahead.
            if (c == '\\' && s.from_indented) {
                advance(s);
                return parse_style_rule(s);
            }
            // Has to precede the selector test, which looks for a "{" and could be misled by the
            // contents of the value.
            if ((is_ascii_letter(c) || c == '-' || c == '_' || is_non_ascii(c)) &&
                starts_namespaced_variable(s))
                return parse_variable_declaration(s);
            if (looks_like_style_rule(s)) return parse_style_rule(s);
            return parse_declaration(s);
        }();
        if (!statement) return std::move(statement).error();
        // Only outermost statements are judged. What stands inside a block is covered by the
        // statement that holds it.
        if (top_level && sets_non_module_flag(statement.value())) s.saw_non_module_statement = true;
        list.push_back(std::move(statement).value());
    }
}

Status skip_trivia(Scanner& s, std::vector<Statement>& list) {
    for (;;) {
        int32_t c = s.peek();
        if (is_whitespace(c)) {
            advance(s);
            continue;
        }
        if (c == '/' && s.peek(1) == '/') {
            // The test sits on the comment opener, so the error points at the "//".
            if (s.plain_css)
                return scanner::error_here(s, "Silent comments aren't allowed in plain CSS.");
            while (!s.at_end() && s.peek() != '\n') advance(s);
            continue;
        }
        if (c == '/' && s.peek(1) == '*') {
            Mark start = s.mark();
            scanner::advance_by(s, 2);
            InterpolationBuilder b;
            uint64_t end_line = s.line;
            for (;;) {
                // An unclosed comment runs to the end of the source and is kept without an error.
                if (s.at_end()) {
                    end_line = s.line;
                    break;
                }
                int32_t d = s.peek();
                if (d == '*' && s.peek(1) == '/') {
                    end_line = s.line;
                    scanner::advance_by(s, 2);
                    break;
                }
                // A form feed, a lone carriage return and a carriage return with line feed each
                // become one "\n", so stored comments have a single kind of line break.
                if (d == '\f' || d == '\r') {
                    advance(s);
                    if (d == '\r' && s.peek() == '\n') advance(s);
                    b.add_char('\n');
                    continue;
                }
                if (at_interpolation(s)) {
                    if (Status st = read_sass_only_interpolation(s, b, "expected \"}\"."); !st)
                        return std::move(st).error();
                    continue;
                }
                b.add_char(static_cast<char32_t>(d));
                advance(s);
            }
            ast::SourceMapSpan span = block_span(start.line, end_line);
            span.start_column = static_cast<uint32_t>(start.column);
            // The same column in two countings: a comment at column 1 has 0 here.
            span.start_column0 = static_cast<uint32_t>(start.column - 1);
            list.push_back(Statement(Statement::LoudComment{b.finish(), span}));
            continue;
        }
        return ok_status();
    }
}

Result<Statement> parse_style_rule(Scanner& s) {
    Mark start = s.mark();
    // Spans already gathered by an outer reader are set aside, so the list filled below holds this
    // selector's interpolations and no others.
    std::vector<ast::InterpolationSpan> aside = std::move(s.interpolation_spans);
    // A vector that was moved from is valid but may hold anything, so it is emptied explicitly.
    s.interpolation_spans.clear();
    bool recording = s.record_interpolation_spans;
    s.record_interpolation_spans = true;
    Result<Interpolation> selector = parse_interpolated_until(s, U"{!", TextMode::Selector);
    // Flag and outer spans are restored before the error test, which leaves the scanner consistent
    // even when the selector fails.
    s.record_interpolation_spans = recording;
    std::vector<ast::InterpolationSpan> spans = std::move(s.interpolation_spans);
    s.interpolation_spans = std::move(aside);
    if (!selector) return std::move(selector).error();
    // The selector reader also stops at "!", so "a !x {" fails here at the "!" and does not take
    // it into the selector.
    if (s.peek() != '{') return scanner::error_here(s, "expected \"{\".");
    uint64_t brace_line = s.line;
    advance(s);
    ++s.block_depth;
    // Read before the scope below sets the flag: this says whether the rule itself stands in a
    // rule body, not whether its children do.
    bool nested = s.inside_rule_body;
    Result<std::vector<Statement>> children = [&] {
        FlagScope body(s.inside_rule_body, true);
        return parse_statements(s, false);
    }();
    // Lowered before the error test so that the depth is balanced on both paths.
    // parse_forward_rule relies on it being 0 at the top level.
    --s.block_depth;
    if (!children) return std::move(children).error();
    if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
    uint64_t end_line = s.line;
    advance(s);
    return Statement(Statement::StyleRule{
        std::move(selector).value(), std::move(children).value(), std::move(spans), start.line,
        start.column, static_cast<uint32_t>(brace_line), static_cast<uint32_t>(end_line), nested});
}

// Leaves inside_rule_body alone, so a caller whose children count as nested must set it before
// calling. The span starts at the line of the "{", not at the rule's header.
Result<ast::Block> parse_block(Scanner& s) {
    skip(s);
    uint64_t start_line = s.line;
    if (s.peek() != '{') return scanner::error_here(s, "expected \"{\".");
    advance(s);
    ++s.block_depth;
    Result<std::vector<Statement>> children = parse_statements(s, false);
    --s.block_depth;
    if (!children) return std::move(children).error();
    if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
    advance(s);
    return ast::Block{std::move(children).value(), block_span(start_line, s.line)};
}

// ---- The rule-or-declaration decision and declarations --------------------------------------

bool looks_like_style_rule(const Scanner& s) {
    // Scans ahead without moving the cursor, up to the first "{", ";" or "}" outside brackets.
    // "a:hover {" gives true; "font: bold {", "font:{" and "color: red;" give false, which makes
    // them declarations.
    const std::vector<char32_t>& cs = s.chars;
    size_t n = cs.size();
    auto at = [&](size_t i) -> int32_t { return i < n ? static_cast<int32_t>(cs[i]) : -1; };
    size_t first = s.position;
    while (is_whitespace(at(first))) ++first;
    // A custom property's value may itself hold braces, so for a name in "--" the first colon
    // settles the matter and no "{" is consulted.
    bool custom = at(first) == '-' && at(first + 1) == '-';
    int parens = 0;
    int brackets = 0;
    bool colon_seen = false;
    // Index just after the first colon. Later colons, as in "a:hover:focus", don't move it.
    size_t colon_end = 0;
    bool space_after_colon = false;
    size_t i = s.position;
    while (i < n) {
        int32_t c = at(i);
        if (c == '"' || c == '\'') {
            // A backslash skips two characters, so an escaped quote doesn't end the string. Colons
            // and braces inside strings have no say in the decision.
            ++i;
            while (i < n && at(i) != c) i += at(i) == '\\' ? 2 : 1;
            if (i >= n) return false;
            ++i;
            continue;
        }
        // An escaped character never counts as syntax: in "a\:b {" no colon is seen and the answer
        // is true.
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '#' && at(i + 1) == '{') {
            // The text of an interpolation is passed over by counting braces, so neither its
            // colons nor its braces decide anything.
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (at(i) == '{') ++depth;
                if (at(i) == '}') --depth;
                ++i;
            }
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            i += 2;
            while (i < n && !(at(i) == '*' && at(i + 1) == '/')) ++i;
            // For an unclosed comment i already stands at the end, and min() keeps the two-step
            // advance within the text.
            i = std::min(n, i + 2);
            continue;
        }
        if (c == '/' && at(i + 1) == '/') {
            while (i < n && at(i) != '\n') ++i;
            if (i >= n) return false;
            continue;
        }
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == '[') ++brackets;
        if (c == ']') --brackets;
        // Inside parentheses or brackets nothing decides: the colon in ":not(a:hover)" and a ";"
        // in an attribute selector belong to the selector.
        if (parens == 0 && brackets == 0) {
            if (c == ':') {
                if (custom) return false;
                if (!colon_seen) {
                    colon_end = i + 1;
                    int32_t next = at(i + 1);
                    // A comment right after the colon counts as a space, since it separates the
                    // two just as well.
                    space_after_colon = is_whitespace(next) ||
                                        (next == '/' && (at(i + 2) == '/' || at(i + 2) == '*'));
                }
                colon_seen = true;
            } else if (c == ';' || c == '}') {
                return false;
            } else if (c == '{') {
                if (!colon_seen) return true;
                // "font:{" has the brace directly after the colon, and "font: bold {" has a space
                // after it. Both are nested declarations. parse_declaration applies the same rule
                // through `spaced`.
                if (i == colon_end || space_after_colon) return false;
                return !is_blank_or_comments(
                    std::span<const char32_t>(cs.data() + colon_end, i - colon_end));
            }
        }
        ++i;
    }
    return false;
}

namespace {

// The raw value of a custom property; the cursor stands just after the ":".
Result<Interpolation> parse_custom_property_value(Scanner& s) {
    // The value stays raw text apart from interpolations and is not parsed as an expression. ";"
    // or "}" ends it only when no bracket is open, so in "{a: b; c: d}" the inner ";" is kept.
    InterpolationBuilder b;
    // The closing characters still owed, innermost last.
    std::vector<char32_t> closers;
    bool after_line_break = false;
    auto closer_message = [](char32_t c) {
        std::string m = "expected \"";
        util::push_char(m, c);
        return m + "\".";
    };
    while (!s.at_end()) {
        int32_t c = s.peek();
        if (c == ' ' || c == '\t') {
            int32_t n = s.peek(1);
            // A run of blanks shrinks to its last one: "a   b" is stored as "a b". After a line
            // break each blank is kept, which preserves the indentation.
            if (!((n == ' ' || n == '\t') && !after_line_break))
                b.add_char(static_cast<char32_t>(c));
            advance(s);
            continue;
        }
        if (is_line_break(c)) {
            advance(s);
            if (c == '\r' && s.peek() == '\n') advance(s);
            // A run of line breaks shrinks to one. Blanks between them don't reset the flag, so
            // blank lines that hold only spaces are folded as well.
            if (!after_line_break) b.add_char('\n');
            after_line_break = true;
            continue;
        }
        // Anything that is neither a blank nor a line break ends a run of line breaks.
        after_line_break = false;
        if (c == '"' || c == '\'') {
            if (Status st = copy_quoted_text(s, b,
                                             [](Scanner& s, InterpolationBuilder& b) {
                                                 return read_sass_only_interpolation(
                                                     s, b, "expected \"}\"");
                                             });
                !st)
                return std::move(st).error();
            continue;
        }
        // Kept as an expression piece, so it is evaluated later while the text around it stays as
        // written.
        if (at_interpolation(s)) {
            Mark hash = s.mark();
            b.flush();
            scanner::advance_by(s, 2);
            Result<Expression> e = parse_expression(s);
            if (!e) return std::move(e).error();
            skip(s);
            if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
            advance(s);
            if (auto err = reject_interpolation_in_plain_css(s, hash)) return *err;
            b.add_expression(std::move(e).value());
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            // Stores the character that must close this bracket, so the comparison below is a
            // plain equality test.
            closers.push_back(c == '(' ? U')' : c == '[' ? U']' : U'}');
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            // A closer that matches nothing ends the value. "}" then closes the surrounding block;
            // ")" and "]" fail at the check after the loop.
            if (closers.empty()) break;
            // The message names the bracket that is still open: "(a]" reports that ")" was
            // expected.
            if (static_cast<char32_t>(c) != closers.back())
                return scanner::error_here(s, closer_message(closers.back()));
            closers.pop_back();
            b.add_char(static_cast<char32_t>(c));
            advance(s);
            continue;
        }
        if (c == ';') {
            if (closers.empty()) break;
            b.add_char(';');
            advance(s);
            continue;
        }
        if (c == '\\') {
            Result<char32_t> e = scanner::read_identifier_escape(s);
            if (!e) return std::move(e).error();
            // The escape is decoded and written back as if in first place, whatever its position,
            // so an escaped digit or hyphen keeps its escape: "\31 " stays "\31 " and does not
            // become "1".
            push_escaped_code_point(b.buffer, e.value(), true);
            continue;
        }
        b.add_char(static_cast<char32_t>(c));
        advance(s);
    }
    // The source ended inside a bracket; the innermost one is reported.
    if (!closers.empty()) return scanner::error_here(s, closer_message(closers.back()));
    Interpolation value = b.finish();
    if (!value.pieces.empty() && value.pieces.back().is_text()) {
        std::string_view text = value.pieces.back().text()->view();
        // Applies only when the very last character is a line break. All trailing blanks and
        // breaks then become one space: "x", a space and a line break are stored as "x ".
        if (!text.empty() && text.back() == '\n') {
            size_t end = text.size();
            while (end > 0 &&
                   (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n'))
                --end;
            std::string trimmed(text.substr(0, end));
            trimmed += ' ';
            value.pieces.back() = InterpolationPiece{util::SharedString(std::move(trimmed))};
        }
    }
    if (!s.at_end() && s.peek() != '}') {
        // The loop leaves off at ";", "}", ")" or "]" outside brackets, so only the last two can
        // get this far and fail. A "}" is left for the enclosing block.
        if (s.peek() != ';') return scanner::error_here(s, "expected \";\".");
        advance(s);
    }
    return value;
}

// Demands one text piece with exactly this content, so a value that merely contains the words, or
// builds them by interpolation, is not taken for the flag.
bool is_important_text(const Expression& e) {
    const auto* u = e.as<Expression::UnquotedString>();
    return u && u->text.pieces.size() == 1 && u->text.pieces.front().is_text() &&
           u->text.pieces.front().text()->view() == "!important";
}

// The list reader keeps "!important" as a list element; for a declaration it is the important
// flag instead, so that the value is written without it and the flag decides the output.
bool take_trailing_important(Expression& value) {
    // In "a, b !important" the flag sits inside the last comma element, the space list "b
    // !important". The search therefore moves from the whole value to that element.
    Expression* list_holder = &value;
    if (auto* comma = value.as_mut<Expression::List>();
        comma && !comma->bracketed && comma->separator == ast::ListSeparator::Comma &&
        !comma->elements.empty())
        list_holder = &comma->elements.back();
    auto* list = list_holder->as_mut<Expression::List>();
    // At least two elements are required, so taking the flag away can't leave an empty list. A
    // bracketed list is left whole, since what it holds is part of the value.
    if (!list || list->bracketed || list->separator != ast::ListSeparator::Space ||
        list->elements.size() < 2 || !is_important_text(list->elements.back()))
        return false;
    list->elements.pop_back();
    // "red !important" must end up as plain red, not as a list of one. The element goes through a
    // local because it lives inside the very expression that is being overwritten.
    if (list->elements.size() == 1) {
        Expression only = std::move(list->elements.front());
        *list_holder = std::move(only);
    }
    return true;
}

bool starts_custom_property(const Interpolation& name) {
    // A name that opens with an expression is not treated as a custom property, even if it
    // evaluates to one that begins with "--".
    if (name.pieces.empty() || !name.pieces.front().is_text()) return false;
    std::string_view t = name.pieces.front().text()->view();
    size_t i = 0;
    while (i < t.size() &&
           (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\f' || t[i] == '\r'))
        ++i;
    return t.substr(i).starts_with("--");
}

}  // namespace

Result<Statement> parse_declaration(Scanner& s) {
    Mark start = s.mark();
    bool leading_colon = false;
    if (s.peek() == ':') {
        // A leading ":" belongs to the name only when a name character follows directly. It is
        // consumed now because the name reader below stops at the first ":" and would return an
        // empty name.
        int32_t n = s.peek(1);
        if (is_ascii_letter(n) || is_digit(n) || n == '-' || n == '\\' || n == '_' ||
            (is_non_ascii(n) && !util::is_unicode_whitespace(static_cast<char32_t>(n)))) {
            advance(s);
            leading_colon = true;
        }
    }
    Result<Interpolation> read = parse_interpolated_until(s, U":", TextMode::PropertyName);
    if (!read) return std::move(read).error();
    Interpolation name = std::move(read).value();
    if (leading_colon) {
        // Puts the consumed ":" back at the front, as a piece of its own before an expression or
        // joined to the first text piece.
        if (name.pieces.empty() || !name.pieces.front().is_text()) {
            name.pieces.insert(name.pieces.begin(), InterpolationPiece{util::SharedString(":")});
        } else {
            std::string text = ":" + std::string(name.pieces.front().text()->view());
            name.pieces.front() = InterpolationPiece{util::SharedString(std::move(text))};
        }
    }
    if (s.peek() != ':') return scanner::error_here(s, "expected \":\" in declaration");
    advance(s);
    // Has to be decided before blanks are skipped: a raw value keeps the blank after its ":",
    // while an ordinary value doesn't.
    if (starts_custom_property(name)) {
        uint64_t value_line = s.line;
        Result<Interpolation> value = parse_custom_property_value(s);
        if (!value) return std::move(value).error();
        return Statement(Statement::CustomPropertyDeclaration{
            std::move(name), std::move(value).value(), start.line, start.column, value_line});
    }
    // Remembers whether anything separated the ":" from the value; a nested block after a value is
    // accepted only in that case.
    bool spaced = skip(s);
    if (s.peek() == '{') {
        Result<std::vector<Statement>> children = parse_nested_declarations(s);
        if (!children) return std::move(children).error();
        // There is no value here, so its line and column are set to 0.
        return Statement(Statement::NestedDeclaration{std::move(name), std::nullopt,
                                                      std::move(children).value(), start.line,
                                                      start.column, 0, 0});
    }
    Mark value_start = s.mark();
    Result<Expression> value = parse_expression(s);
    if (!value) return std::move(value).error();
    // Taken before blanks are skipped, so empty lines after the value don't move its end line.
    uint64_t value_end_line = s.line;
    skip(s);
    // "!important" can reach this point in two ways: already swallowed as a list element, which
    // this call removes, or still unread at the cursor, which the next step handles.
    bool important = take_trailing_important(value.value());
    if (s.peek() == '!') {
        // The lookahead has to succeed before anything is consumed, so another "!" word is
        // reported where it stands.
        if (!looks_like_important(s)) return scanner::error_here(s, "expected \";\".");
        advance(s);
        skip(s);
        Result<std::string> word = scanner::read_identifier(s);
        if (!word) return std::move(word).error();
        important = true;
    }
    // "font: bold { ... }" gives the property a value and children. Without the space the text
    // would have been taken for a selector before it got here.
    if (spaced) {
        Mark saved = s.mark();
        skip(s);
        if (s.peek() == '{') {
            Result<std::vector<Statement>> children = parse_nested_declarations(s);
            if (!children) return std::move(children).error();
            return Statement(Statement::NestedDeclaration{
                std::move(name), std::move(value).value(), std::move(children).value(), start.line,
                start.column, value_start.line, value_start.column});
        }
        // No block followed, so the cursor returns to where it stood before the probe.
        s.reset(saved);
    }
    skip(s);
    // A value ends the declaration: what follows belongs to no statement ("b: c: d").
    if (!s.at_end() && s.peek() != ';' && s.peek() != '}')
        return scanner::error_here(s, "expected \";\".");
    if (s.peek() == ';') advance(s);
    return Statement(Statement::Declaration{
        std::move(name), std::move(value).value(), important, start.line, start.column,
        value_start.line, value_start.column, static_cast<uint32_t>(value_end_line)});
}

Result<std::vector<Statement>> parse_nested_declarations(Scanner& s) {
    if (s.plain_css)
        return scanner::error_here(s, "Nested declarations aren't allowed in plain CSS.");
    // Steps over the "{" unseen: callers have checked that the cursor stands on it.
    advance(s);
    ++s.block_depth;
    Result<std::vector<Statement>> children = parse_statements(s, false);
    --s.block_depth;
    if (!children) return children;
    // Only declarations and control flow that yields them make sense here. The checks run on the
    // finished list because a forbidden statement may hide in the body of an @if or a loop.
    if (Status st = reject_nested_at_rules(children.value()); !st) return std::move(st).error();
    if (Status st = check_nested_nodes(children.value()); !st) return std::move(st).error();
    if (s.peek() != '}') return scanner::error_here(s, "expected \"}\".");
    advance(s);
    Mark after = s.mark();
    skip(s);
    if (s.peek() == ';')
        advance(s);
    else
        s.reset(after);
    return children;
}

// ---- Variables and control flow -------------------------------------------------------------

Result<Statement> parse_variable_declaration(Scanner& s) {
    Mark start = s.mark();
    // Tested first, so plain CSS gets this error and not a complaint about the variable's name or
    // value.
    if (s.plain_css) return scanner::error_at(start, "Sass variables aren't allowed in plain CSS.");
    std::optional<std::string> ns;
    if (s.peek() == '$') {
        advance(s);
    } else {
        Result<std::string> space = scanner::read_identifier(s);
        if (!space) return std::move(space).error();
        // The namespace came first and ".$" follows it, as the statement loop checked before
        // calling. Those two characters are stepped over without another test.
        ns = std::move(space).value();
        scanner::advance_by(s, 2);
    }
    Result<std::string> name = scanner::read_normalized_name(s);
    if (!name) return std::move(name).error();
    skip(s);
    if (s.peek() != ':') return scanner::error_here(s, "expected \":\" after variable name");
    advance(s);
    skip(s);
    Mark value_start = s.mark();
    Result<Expression> value = parse_expression(s);
    if (!value) return std::move(value).error();
    bool is_default = false;
    bool is_global = false;
    skip(s);
    // Flags may come in either order and may repeat; each just sets its boolean. The spelling must
    // be exact, so "!Default" is an invalid flag.
    while (s.peek() == '!') {
        advance(s);
        Result<std::string> flag = scanner::read_identifier(s);
        if (!flag) return std::move(flag).error();
        if (flag.value() == "default")
            is_default = true;
        else if (flag.value() == "global")
            is_global = true;
        else
            return scanner::error_at(start, "invalid flag !" + flag.value());
        skip(s);
    }
    // A variable of another module is assigned in that module already; !global has no meaning.
    if (is_global && ns)
        return scanner::error_at(start, "!global isn't allowed for variables in other modules.");
    skip(s);
    // Measured before the ";" is consumed, so the reported length doesn't include it.
    uint64_t length = scanner::trimmed_end(s, start.position);
    if (s.peek() == ';') advance(s);
    return Statement(Statement::VariableDeclaration{
        std::move(name).value(), std::move(ns), std::move(value).value(), start.line, start.column,
        length, value_start.line, value_start.column, is_default, is_global});
}

Result<Statement> parse_if_rule(Scanner& s) {
    std::vector<ast::IfClause> clauses;
    // Appends one clause, so the list keeps the order in which the conditions are to be tried. A
    // bare @else stores no condition.
    auto read_clause = [&](bool with_condition) -> Status {
        std::optional<Expression> condition;
        if (with_condition) {
            skip(s);
            Result<Expression> e = parse_expression(s);
            if (!e) return std::move(e).error();
            condition = std::move(e).value();
        }
        Result<ast::Block> body = parse_block(s);
        if (!body) return std::move(body).error();
        clauses.push_back(ast::IfClause{std::move(body.value().children), std::move(condition)});
        return ok_status();
    };
    if (Status st = read_clause(true); !st) return std::move(st).error();
    for (;;) {
        // The probe for @else must be undoable. If none follows, comments read on the way belong
        // to the surrounding list, so they are read again there and the scratch copies are
        // dropped.
        Mark saved = s.mark();
        std::vector<Statement> scratch;
        if (Status st = skip_trivia(s, scratch); !st) return std::move(st).error();
        if (s.peek() != '@') {
            s.reset(saved);
            break;
        }
        advance(s);
        Result<std::string> name = scanner::read_identifier(s);
        // "@" followed by something other than a name, such as "@#{x}", is no @else. It is left
        // for the statement loop.
        if (!name) {
            s.reset(saved);
            break;
        }
        // "@elseif" in one word means the same as "@else if".
        if (name.value() == "elseif") {
            if (Status st = read_clause(true); !st) return std::move(st).error();
            continue;
        }
        if (name.value() == "else") {
            if (try_keyword(s, "if")) {
                if (Status st = read_clause(true); !st) return std::move(st).error();
                continue;
            }
            if (Status st = read_clause(false); !st) return std::move(st).error();
            // A bare @else ends the chain. A second one is left unread and fails in parse_at_rule.
            break;
        }
        // Another at-rule follows, so its "@" and name, and any comments before it, are handed
        // back.
        s.reset(saved);
        break;
    }
    return Statement(Statement::IfRule{std::move(clauses)});
}

Result<Statement> parse_each_rule(Scanner& s) {
    std::vector<std::string> variables;
    for (;;) {
        skip(s);
        if (s.peek() != '$') return scanner::error_here(s, "expected a variable after @each");
        advance(s);
        Result<std::string> name = scanner::read_normalized_name(s);
        if (!name) return std::move(name).error();
        variables.push_back(std::move(name).value());
        skip(s);
        // "$a, $b in ..." collects two names. After a comma the loop demands another "$", so a
        // trailing comma is an error.
        if (s.peek() != ',') break;
        advance(s);
    }
    if (!try_keyword(s, "in")) return scanner::error_here(s, "expected \"in\"");
    skip(s);
    // Marks the first character of the list expression; the node stores this position and not that
    // of the "@each".
    Mark list_start = s.mark();
    Result<Expression> list = parse_expression(s);
    if (!list) return std::move(list).error();
    return wrap(parse_block(s), [&](ast::Block block) {
        return Statement(Statement::EachRule{std::move(variables), std::move(block.children),
                                             std::move(list).value(), list_start.line,
                                             list_start.column});
    });
}

Result<Statement> parse_for_rule(Scanner& s) {
    skip(s);
    if (s.peek() != '$') return scanner::error_here(s, "expected a variable after @for");
    advance(s);
    Result<std::string> variable = scanner::read_normalized_name(s);
    if (!variable) return std::move(variable).error();
    if (!try_keyword(s, "from")) return scanner::error_here(s, "expected \"from\"");
    skip(s);
    Mark from_start = s.mark();
    // The bounds use the additive reader because a full expression may be a space-separated list,
    // which would swallow "through" or "to" as another element.
    Result<Expression> from = parse_additive_expression(s);
    if (!from) return std::move(from).error();
    bool inclusive;
    // "through" includes the end value and "to" leaves it out. Every path that gets past this
    // choice has set the flag.
    if (try_keyword(s, "through"))
        inclusive = true;
    else if (try_keyword(s, "to"))
        inclusive = false;
    else
        return scanner::error_here(s, "expected \"through\" or \"to\"");
    skip(s);
    Result<Expression> to = parse_additive_expression(s);
    if (!to) return std::move(to).error();
    return wrap(parse_block(s), [&](ast::Block block) {
        return Statement(Statement::ForRule{std::move(variable).value(), std::move(block.children),
                                            std::move(from).value(), std::move(to).value(),
                                            from_start.line, from_start.column, inclusive});
    });
}

Result<Statement> parse_while_rule(Scanner& s) {
    skip(s);
    Mark condition_start = s.mark();
    Result<Expression> condition = parse_expression(s);
    if (!condition) return std::move(condition).error();
    return wrap(parse_block(s), [&](ast::Block block) {
        return Statement(Statement::WhileRule{std::move(block.children),
                                              std::move(condition).value(), {},
                                              condition_start.line, condition_start.column});
    });
}

// ---- @media, @supports, @at-root, @extend, @return and messages ----------------------------

Result<Statement> parse_media_rule(Scanner& s) {
    Result<MediaQueryList> queries = parse_media_query_list(s);
    if (!queries) return std::move(queries).error();
    // The flag inside_rule_body is not touched, so a style rule in this block counts as nested
    // only if the @media itself stands in a rule body.
    return wrap(parse_block(s), [&](ast::Block block) {
        return Statement(Statement::MediaRule{std::move(queries.value().queries),
                                              std::move(queries.value().spans),
                                              std::move(block.children), block.span});
    });
}

Result<Statement> parse_supports_rule(Scanner& s) {
    skip(s);
    Result<SupportsCondition> condition = parse_supports_condition(s);
    if (!condition) return std::move(condition).error();
    return wrap(parse_block(s), [&](ast::Block block) {
        return Statement(Statement::SupportsRule{std::move(condition).value(),
                                                 std::move(block.children), block.span});
    });
}

Result<Statement> parse_at_root_rule(Scanner& s) {
    skip(s);
    int32_t c = s.peek();
    // Shared end of the bare form and the query form. The block's statements become the node's
    // children directly, with no rule wrapped around them.
    auto finish = [&](std::optional<Interpolation> query) -> Result<Statement> {
        scanner::skip_whitespace_and_all_comments(s);
        return wrap(parse_block(s), [&](ast::Block block) {
            return Statement(Statement::AtRootRule{std::move(block.children), std::move(query)});
        });
    };
    if (c == '{') return finish(std::nullopt);
    if (c == '@') return scanner::error_here(s, "expected selector.");
    if (c == '(') {
        advance(s);
        skip(s);
        Mark keyword_at = s.mark();
        Result<std::string> keyword = scanner::read_identifier(s);
        // A failed read and a wrong word give the same error, placed at the keyword. Case is
        // ignored.
        if (!keyword || !(iequals(keyword.value(), "with") || iequals(keyword.value(), "without")))
            return scanner::error_at(keyword_at, "Expected \"with\" or \"without\".");
        skip(s);
        if (s.peek() != ':') return scanner::error_here(s, "expected \":\".");
        advance(s);
        skip(s);
        Mark list_at = s.mark();
        // Stops at "," as well as ")", so a comma-separated list fails the ")" test below. The
        // names are separated by spaces.
        Result<Interpolation> list = parse_interpolated_until(s, U"),", TextMode::Raw);
        if (!list) return std::move(list).error();
        bool has_content = std::any_of(
            list.value().pieces.begin(), list.value().pieces.end(),
            [](const InterpolationPiece& p) {
                // An expression counts as content because its value is unknown here. Only a list
                // made of nothing but blanks is refused.
                return !p.is_text() || !util::trim_ascii_whitespace(p.text()->view()).empty();
            });
        if (!has_content) return scanner::error_at(list_at, "Expected expression.");
        if (s.peek() != ')') return scanner::error_here(s, "expected \")\".");
        advance(s);
        Interpolation query;
        // The query is rebuilt in one fixed spacing with the keyword as spelled: "( without :
        // media )" becomes "(without: media)".
        query.pieces.push_back(
            InterpolationPiece{util::SharedString("(" + keyword.value() + ": ")});
        for (InterpolationPiece& p : trim_interpolation(std::move(list).value()).pieces)
            query.pieces.push_back(std::move(p));
        query.pieces.push_back(InterpolationPiece{util::SharedString(")")});
        return finish(std::move(query));
    }
    Mark selector_at = s.mark();
    Result<Interpolation> selector = parse_interpolated_until(s, U"{", TextMode::Raw);
    if (!selector) return std::move(selector).error();
    // Read before the block, as in parse_style_rule, because the rule made below needs the state
    // of its surroundings.
    bool nested = s.inside_rule_body;
    return wrap(parse_block(s), [&](ast::Block block) {
        std::vector<Statement> children;
        // "@at-root .a { ... }" is stored as if it had been written "@at-root { .a { ... } }", so
        // later stages see one shape. The rule takes its brace lines from the block.
        children.push_back(Statement(Statement::StyleRule{std::move(selector).value(),
                                                          std::move(block.children),
                                                          {},
                                                          selector_at.line,
                                                          selector_at.column,
                                                          block.span.start_line,
                                                          block.span.end_line,
                                                          nested}));
        return Statement(Statement::AtRootRule{std::move(children), std::nullopt});
    });
}

Result<Statement> parse_extend_rule(Scanner& s, const Mark& start) {
    skip(s);
    // Stops at "!" so that the flag is not read as part of the selector, and at "{" or "}" so that
    // it can't run into the next block.
    Result<Interpolation> selector = parse_interpolated_until(s, U"!;}{", TextMode::Selector);
    if (!selector) return std::move(selector).error();
    Interpolation trimmed = trim_interpolation(std::move(selector).value());
    bool optional = false;
    if (s.peek() == '!') {
        advance(s);
        skip(s);
        Result<std::string> flag = scanner::read_identifier(s);
        if (!flag) return std::move(flag).error();
        // "optional" is the only flag known, in either case. Others are reported at the start of
        // the rule.
        if (!iequals(flag.value(), "optional"))
            return scanner::error_at(start, "Invalid flag name: !" + flag.value());
        optional = true;
    }
    skip(s);
    // The cursor already stands past blanks and line breaks. The end moves back over all of them,
    // then forward over spaces and tabs only: "@extend .a" with two spaces and a line break has
    // length 12, not 10 or 13.
    size_t end = s.position;
    while (end > start.position && util::is_unicode_whitespace(s.chars[end - 1])) --end;
    while (end < s.position && (s.chars[end] == ' ' || s.chars[end] == '\t')) ++end;
    uint64_t length = 0;
    // Positions count code points but the length is in bytes, so each character adds its UTF-8
    // size. In ASCII-only source that size is 1.
    for (size_t i = start.position; i < end; ++i)
        length += s.ascii_only ? 1 : util::utf8_length(s.chars[i]);
    if (s.peek() == ';') advance(s);
    return Statement(
        Statement::ExtendRule{std::move(trimmed), start.line, start.column, length, optional});
}

Result<Statement> parse_return_rule(Scanner& s) {
    skip(s);
    Result<Expression> value = parse_expression(s);
    if (!value) return std::move(value).error();
    skip(s);
    if (s.peek() == ';') advance(s);
    return Statement(Statement::ReturnRule{std::move(value).value()});
}

Result<Statement> parse_message_rule(Scanner& s, int kind, const Mark& start) {
    skip(s);
    Result<Expression> value = parse_expression(s);
    if (!value) return std::move(value).error();
    // Measured right after the value, before blanks and the ";" are passed, so a message points at
    // the rule alone.
    uint64_t length = scanner::byte_length_since(s, start.position);
    skip(s);
    if (s.peek() == ';') advance(s);
    ast::stmt::MessageFields fields{std::move(value).value(), start.line, start.column, length};
    // The caller's codes are 0 for @warn and 1 for @debug; any other value makes an @error.
    if (kind == 0) return Statement(Statement::WarnRule{std::move(fields)});
    if (kind == 1) return Statement(Statement::DebugRule{std::move(fields)});
    return Statement(Statement::ErrorRule{std::move(fields)});
}

// ---- @include and @forward ------------------------------------------------------------------

Result<Statement> parse_include_rule(Scanner& s, const Mark& start) {
    skip(s);
    // `start` is the "@" or, in the short form, the "+", while this mark is the name itself, where
    // a naming error should point.
    Mark name_at = s.mark();
    Result<std::string> read = scanner::read_identifier(s);
    if (!read) return std::move(read).error();
    std::string name = std::move(read).value();
    if (name.size() > 1 && name.starts_with("--"))
        return scanner::error_at(name_at, kDoubleDashMixin);
    std::optional<std::string> ns;
    if (s.peek() == '.') {
        // What was read first turns out to be the namespace; the member after the "." becomes the
        // name.
        ns = std::move(name);
        advance(s);
        Mark member_at = s.mark();
        // Looks at the character as written, before the identifier is decoded. The error waits
        // until the whole name is read so that its length covers it.
        int32_t first = s.peek();
        Result<std::string> member = scanner::read_identifier(s);
        if (!member) return std::move(member).error();
        if (first == '-' || first == '_')
            return scanner::error_at(member_at,
                                     "Private members can't be accessed from outside their "
                                     "modules.",
                                     scanner::byte_length_since(s, member_at.position));
        name = std::move(member).value();
    }
    // Covers the rule up to its name. It grows to take in the arguments if there are any, and
    // never includes the blanks after them.
    uint64_t header_length = scanner::byte_length_since(s, start.position);
    skip(s);
    std::vector<Argument> args;
    if (s.peek() == '(') {
        advance(s);
        Result<std::vector<Argument>> parsed = parse_argument_list(s, false);
        if (!parsed) return std::move(parsed).error();
        args = std::move(parsed).value();
        header_length = scanner::byte_length_since(s, start.position);
    }
    uint64_t before_block = header_length;
    skip(s);
    Mark using_at = s.mark();
    util::Rc<ast::SharedParameterList> using_list;
    // Just a probe: a failed read, or another word than "using", is no error here, and the cursor
    // goes back to where it stood.
    Result<std::string> word = scanner::read_identifier(s);
    if (word && iequals(word.value(), "using")) {
        skip(s);
        if (s.peek() != '(') return scanner::error_here(s, "expected \"(\".");
        Result<ast::ParameterList> params = parse_parameter_list(s);
        if (!params) return std::move(params).error();
        using_list = util::Rc<ast::SharedParameterList>::make();
        using_list->list = std::move(params).value();
        before_block = scanner::byte_length_since(s, start.position);
    } else {
        s.reset(using_at);
    }
    skip(s);
    util::Rc<ast::ContentBlock> content;
    uint64_t total_length;
    if (s.peek() == '{') {
        Result<ast::Block> block = [&] {
            // Style rules in the content block are recorded as nested even when the @include
            // stands at the top level.
            FlagScope body(s.inside_rule_body, true);
            return parse_block(s);
        }();
        if (!block) return std::move(block).error();
        content = util::Rc<ast::ContentBlock>::make();
        content->statements = std::move(block.value().children);
        // The indented syntax has no braces, so in translated text the block's end doesn't match
        // anything written there. The length then stops before the block.
        total_length =
            s.from_indented ? before_block : scanner::byte_length_since(s, start.position);
    } else {
        // Parameters after "using" are for a content block, so without a "{" they have nothing to
        // apply to.
        if (using_list) return scanner::error_here(s, "expected \"{\".");
        total_length = scanner::byte_length_since(s, start.position);
        if (s.peek() == ';') advance(s);
    }
    // Must be built before the return statement below, which moves the name away.
    util::SharedString label(name + "()");
    return Statement(Statement::IncludeRule{
        std::move(name), std::move(args), std::move(ns), std::move(label), std::move(content),
        std::move(using_list), start.line, start.column, header_length, total_length});
}

Result<Statement> parse_forward_rule(Scanner& s, const Mark& start) {
    // Every block reader raises the depth, so anything but 0 means the rule stands inside some
    // block, control flow included.
    if (s.block_depth != 0) return scanner::error_at(start, "This at-rule is not allowed here.");
    // Noted now but reported at the end, so a malformed rule gets its syntax error first and the
    // ordering error can cover the whole rule.
    bool late = s.saw_non_module_statement;
    scanner::skip_whitespace_and_all_comments(s);
    Result<std::string> url = parse_module_url(s, start);
    if (!url) return std::move(url).error();
    scanner::skip_whitespace_and_all_comments(s);
    std::optional<std::string> prefix;
    if (try_keyword(s, "as")) {
        skip(s);
        if (is_digit(s.peek())) return scanner::error_here(s, "Expected identifier.");
        Result<std::string> p = scanner::read_identifier(s);
        if (!p) return std::move(p).error();
        // The "*" must touch the prefix: "as a-*" gives the prefix "a-", while "as a- *" fails
        // here.
        if (s.peek() != '*') return scanner::error_here(s, "expected \"*\".");
        advance(s);
        prefix = std::move(p).value();
        scanner::skip_whitespace_and_all_comments(s);
    }
    // An absent value means no clause was written. At most one of the two is set, because "hide"
    // is tried only when "show" was not found.
    std::optional<std::vector<ast::ForwardMember>> show;
    std::optional<std::vector<ast::ForwardMember>> hide;
    if (try_keyword(s, "show")) {
        Result<std::vector<ast::ForwardMember>> members = parse_forward_members(s);
        if (!members) return std::move(members).error();
        show = std::move(members).value();
        scanner::skip_whitespace_and_all_comments(s);
    } else if (try_keyword(s, "hide")) {
        Result<std::vector<ast::ForwardMember>> members = parse_forward_members(s);
        if (!members) return std::move(members).error();
        hide = std::move(members).value();
        scanner::skip_whitespace_and_all_comments(s);
    }
    std::vector<ast::ConfiguredVariable> configuration;
    if (try_keyword(s, "with")) {
        Result<std::vector<ast::ConfiguredVariable>> config = parse_configuration(s);
        if (!config) return std::move(config).error();
        configuration = std::move(config).value();
    }
    scanner::skip_whitespace_and_all_comments(s);
    // Taken before the ";" so that the length leaves it out.
    uint64_t length = scanner::byte_length_since(s, start.position);
    if (s.peek() == ';') advance(s);
    if (late)
        return scanner::error_at(start, "@forward rules must be written before any other rules.",
                                 length);
    return Statement(Statement::ForwardRule{std::move(url).value(), std::move(configuration),
                                            std::move(prefix), std::move(show), std::move(hide),
                                            length, start.line, start.column});
}

// ---- @import --------------------------------------------------------------------------------

namespace {

// Matching is exact: "a.css" stays a CSS import, "a.CSS" doesn't qualify by its ending.
bool is_plain_css_url(std::string_view url) {
    return (url.size() > 3 && url.ends_with(".css")) || url.starts_with("http://") ||
           url.starts_with("https://") || url.starts_with("//");
}

constexpr std::string_view kDynamicImport = "dynamic @import paths are not supported";

// An unquoted plain-CSS import target of the indented syntax that holds "#{...}": written as a
// quoted string whose interpolations stay expressions. `text` is the target as collected; the
// target is read again from `target` with each interpolation parsed.
Result<Interpolation> read_quoted_unquoted_import(Scanner& s, const Mark& target,
                                                  const std::string& text) {
    // The caller has already collected the target, so this mark is the limit for the second
    // reading and the place where the cursor is left at the end.
    Mark end = s.mark();
    s.reset(target);
    // There is always one more segment than there are expressions, and segment i stands before
    // expression i. "a#{b}c.css" gives the segments "a" and "c.css" around b.
    std::vector<std::string> segments(1);
    std::vector<Expression> expressions;
    while (s.position < end.position) {
        if (at_interpolation(s)) {
            Mark hash = s.mark();
            scanner::advance_by(s, 2);
            Result<Expression> e = parse_expression(s);
            if (!e) return std::move(e).error();
            skip(s);
            if (s.peek() != '}') return scanner::error_here(s, "expected \"}\"");
            advance(s);
            if (auto err = reject_interpolation_in_plain_css(s, hash)) return *err;
            expressions.push_back(std::move(e).value());
            segments.emplace_back();
            continue;
        }
        // A backslash and the character after it are taken together, so an escaped "#" can't open
        // an interpolation.
        if (s.peek() == '\\') {
            segments.back() += '\\';
            advance(s);
            if (s.position >= end.position) break;
        }
        util::push_char(segments.back(), static_cast<char32_t>(s.peek()));
        advance(s);
    }
    s.reset(end);
    // Only the last segment can end in blanks that are not part of the target. A blank before an
    // interpolation is kept.
    std::string& last = segments.back();
    while (!last.empty() && is_whitespace(static_cast<unsigned char>(last.back()))) last.pop_back();
    // Chosen once from the whole target, because the segments are written separately yet share one
    // pair of quotes.
    char quote = value::choose_quote(text);
    InterpolationBuilder b;
    b.add_char(static_cast<char32_t>(quote));
    for (size_t i = 0; i < segments.size(); ++i) {
        // Writes straight into the builder's buffer. add_expression flushes it, so text and
        // expressions stay in order.
        value::write_string_body(b.buffer, segments[i], quote, false);
        if (i < expressions.size()) b.add_expression(std::move(expressions[i]));
    }
    b.add_char(static_cast<char32_t>(quote));
    return b.finish();
}

Result<ast::ImportTarget> parse_import_target(Scanner& s, const Mark& rule) {
    scanner::skip_whitespace_and_all_comments(s);
    Mark target = s.mark();
    // Looks ahead in the characters without moving the cursor. The name is decoded, so "u\72l("
    // counts as url( too.
    auto [ident, ident_stop] = decode_identifier_prefix(s.chars, s.position);
    size_t ident_end = ident_stop;
    if (ident.size() == 3 && iequals(ident, "url") && ident_end < s.chars.size() &&
        s.chars[ident_end] == '(') {
        // Moves past the name and its "(". It runs again after every return to the start of the
        // target, since each attempt below begins from the same place.
        auto consume_name = [&] {
            while (s.position <= ident_end && !s.at_end()) advance(s);
        };
        consume_name();
        // The URL is written back with its name as spelled ("URL(a.css)" stays so) and a lone
        // quoted string keeps its quotes, as a quoted import target does.
        std::string name;
        // Three characters in the source mean that no escape was used, so the spelling can be
        // copied as it is. An escaped name is longer and falls back to "url".
        if (ident_end - target.position == 3)
            for (size_t i = target.position; i < ident_end; ++i)
                name += static_cast<char>(s.chars[i]);
        else
            name = "url";
        Interpolation url;
        // Three readings are tried, narrowest first: a bare URL, then one quoted string, then a
        // full argument list.
        Result<std::optional<Interpolation>> plain = try_parse_plain_url(s);
        if (!plain) return std::move(plain).error();
        std::optional<Interpolation> quoted;
        if (!plain.value()) {
            s.reset(target);
            consume_name();
            while (is_whitespace(s.peek())) advance(s);
            const size_t string_start = s.position;
            if (s.peek() == '"' || s.peek() == '\'') {
                // Filled by the string reader with the place of each interpolation, so an empty
                // list means that the string is plain text.
                std::vector<std::pair<size_t, size_t>> ranges;
                Result<Interpolation> text = parse_quoted_string(s, &ranges);
                const size_t string_end = s.position;
                while (text && ranges.empty() && is_whitespace(s.peek())) advance(s);
                // Only a lone string directly closed by ")" qualifies. Something like "a" + b
                // fails this test and goes on to the argument list, as does a string that couldn't
                // be read.
                if (text && ranges.empty() && s.peek() == ')') {
                    advance(s);
                    InterpolationBuilder b;
                    b.add_text(name);
                    b.add_char('(');
                    // Copies the string from the source, so its quotes and escapes stay as
                    // written. Blanks around it inside the parentheses are dropped.
                    for (size_t i = string_start; i < string_end; ++i) b.add_char(s.chars[i]);
                    b.add_char(')');
                    quoted = b.finish();
                }
            }
        }
        if (plain.value()) {
            url = std::move(*plain.value());
            if (!url.pieces.empty() && url.pieces.front().is_text() && name != "url") {
                std::string first(url.pieces.front().text()->view());
                // The reader's text starts with "url"; its first three characters are swapped for
                // the spelling used, so "url(a.css)" becomes "URL(a.css)".
                first.replace(0, 3, name);
                url.pieces.front() = InterpolationPiece{util::SharedString(std::move(first))};
            }
        } else if (quoted) {
            url = std::move(*quoted);
        } else {
            s.reset(target);
            consume_name();
            Result<std::vector<Argument>> args = parse_argument_list(s, false);
            if (!args) return std::move(args).error();
            // With real expressions inside, the target becomes one function-call piece and is
            // worked out at evaluation.
            url.pieces.push_back(InterpolationPiece{Expression(Expression::FunctionCall{
                "url", std::move(args).value(), std::nullopt, target.line, target.column,
                scanner::byte_length_since(s, target.position), nullptr})});
        }
        scanner::skip_whitespace_and_all_comments(s);
        Result<std::vector<ast::ImportModifier>> modifiers = parse_import_modifiers(s);
        if (!modifiers) return std::move(modifiers).error();
        return ast::ImportTarget(ast::import_target::Static{
            std::move(url), std::move(modifiers).value(), target.line, target.column});
    }
    if (s.from_indented && s.peek() != '"' && s.peek() != '\'') {
        std::string text;
        bool interpolated = false;
        while (!s.at_end() && s.peek() != '\n' && s.peek() != ',' && s.peek() != ';') {
            if (at_interpolation(s)) {
                interpolated = true;
                int depth = 0;
                do {
                    int32_t c = s.peek();
                    if (c == '{') ++depth;
                    if (c == '}') --depth;
                    util::push_char(text, static_cast<char32_t>(c));
                    advance(s);
                } while (!s.at_end() && depth > 0);
                continue;
            }
            // An escaped character is taken together with its backslash, so "\," doesn't end the
            // target.
            if (s.peek() == '\\') {
                text += '\\';
                advance(s);
                if (!s.at_end()) {
                    util::push_char(text, static_cast<char32_t>(s.peek()));
                    advance(s);
                }
                continue;
            }
            util::push_char(text, static_cast<char32_t>(s.peek()));
            advance(s);
        }
        while (!text.empty() && is_whitespace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        // Reached when only blanks, or nothing at all, stood before the line break, comma or
        // semicolon.
        if (text.empty()) return scanner::error_here(s, "expected a string after @import");
        // A CSS address is kept for output as a quoted string. Anything else names a stylesheet to
        // load.
        if (is_plain_css_url(text)) {
            Interpolation url;
            if (!interpolated) {
                std::string quoted;
                value::write_quoted_string(quoted, text, false);
                url.pieces.push_back(InterpolationPiece{util::SharedString(std::move(quoted))});
            } else {
                Result<Interpolation> quoted = read_quoted_unquoted_import(s, target, text);
                if (!quoted) return std::move(quoted).error();
                url = std::move(quoted).value();
            }
            return ast::ImportTarget(
                ast::import_target::Static{std::move(url), {}, target.line, target.column});
        }
        // The path of a loaded stylesheet must be known at parse time, so an expression in it is
        // refused. The error points at the rule, not at the target.
        if (interpolated) return scanner::error_at(rule, kDynamicImport);
        return ast::ImportTarget(
            ast::import_target::Dynamic{std::move(text), target.line, target.column});
    }
    if (s.peek() == '"' || s.peek() == '\'') {
        std::vector<std::pair<size_t, size_t>> ranges;
        Result<Interpolation> text = parse_quoted_string(s, &ranges);
        if (!text) return std::move(text).error();
        // Noted before the modifiers are read, because the raw copy below must end at the closing
        // quote.
        size_t string_end = s.position;
        scanner::skip_whitespace_and_all_comments(s);
        Result<std::vector<ast::ImportModifier>> modifiers = parse_import_modifiers(s);
        if (!modifiers) return std::move(modifiers).error();
        const std::vector<InterpolationPiece>& pieces = text.value().pieces;
        // Any modifier, such as a media query, makes this a CSS import whatever the path looks
        // like. Otherwise the ending and then the beginning of the path decide.
        bool plain = !modifiers.value().empty();
        if (!plain && !pieces.empty() && pieces.back().is_text()) {
            // Testing only the last piece is enough: in "a#{b}.css" it is ".css", so the import
            // counts as CSS although part of the path is unknown.
            std::string_view last = pieces.back().text()->view();
            plain = last.size() > 3 && last.ends_with(".css");
        }
        if (!plain && !pieces.empty() && pieces.front().is_text()) {
            std::string_view first = pieces.front().text()->view();
            plain = first.starts_with("http://") || first.starts_with("https://") ||
                    first.starts_with("//");
        }
        if (plain) {
            // The URL keeps the string as written, quotes and escapes included; each "#{...}"
            // stays an expression piece so that it is evaluated like any other interpolation.
            InterpolationBuilder url;
            size_t cursor = target.position;
            size_t k = 0;
            for (InterpolationPiece& p : text.value().pieces) {
                // Text pieces are passed over because their text is copied from the source. Only
                // expressions are taken, each paired with the next recorded range.
                if (p.is_text() || k >= ranges.size()) continue;
                // For "a#{b}.css" with its quotes, this copies the opening quote and a. The
                // expression b follows, the cursor jumps past the "}", and the loop below copies
                // the rest.
                for (size_t i = cursor; i < ranges[k].first; ++i) url.add_char(s.chars[i]);
                url.add_expression(std::move(std::get<Expression>(p.value)));
                cursor = ranges[k++].second;
            }
            for (size_t i = cursor; i < string_end; ++i) url.add_char(s.chars[i]);
            return ast::ImportTarget(ast::import_target::Static{
                url.finish(), std::move(modifiers).value(), target.line, target.column});
        }
        // Loading needs the decoded path, not the raw one. An expression piece makes this nullopt,
        // which the next test turns into the error.
        std::optional<std::string> decoded = interpolation_as_plain_text(text.value());
        if (!decoded) return scanner::error_at(rule, kDynamicImport);
        return ast::ImportTarget(
            ast::import_target::Dynamic{std::move(*decoded), target.line, target.column});
    }
    return scanner::error_here(s, "expected a string after @import");
}

}  // namespace

Result<Statement> parse_import_rule(Scanner& s, const Mark& start) {
    std::vector<ast::ImportTarget> targets;
    uint64_t length = 0;
    for (;;) {
        Result<ast::ImportTarget> target = parse_import_target(s, start);
        if (!target) return std::move(target).error();
        targets.push_back(std::move(target).value());
        // Updated after each target, so the final length ends with the last target and its
        // modifiers and excludes blanks and the ";".
        length = scanner::byte_length_since(s, start.position);
        scanner::skip_whitespace_and_all_comments(s);
        if (s.peek() == ',') {
            // Several targets in one rule are a Sass extension; in plain CSS a comma is an error.
            if (s.plain_css) return scanner::error_here(s, "expected \";\".");
            advance(s);
            continue;
        }
        scanner::skip_whitespace_and_all_comments(s);
        // The last statement of a file or block needs no ";". The "}" is left for the block that
        // owns it.
        if (s.at_end() || s.peek() == '}') break;
        if (s.peek() == ';') {
            advance(s);
            break;
        }
        return scanner::error_here(s, "expected \";\".");
    }
    return Statement(Statement::ImportRule{std::move(targets), start.line, start.column, length});
}

}  // namespace lirra::parser::statements
