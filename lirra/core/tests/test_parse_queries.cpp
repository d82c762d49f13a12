// Media query lists, supports conditions, import modifiers and the prelude text readers.
#include <gtest/gtest.h>

#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// These tests feed short queries through the parser and compare either a dump of the resulting
// tree or the error text with its line and column. Media and supports cases go in as text that a
// helper wraps in a whole at-rule, so columns count from the start of that rule and not from the
// query. The later tests build a scanner and call one reader directly, so their columns start at 1
// and they can also check where the reader stopped. Most tests are tables of input and expected
// text, and the input is printed when a row fails.
std::string media(std::string_view queries, bool plain_css = false) {
    std::string source = "@media " + std::string(queries) + " {}";
    std::string out = parse_dump(source, plain_css);
    // A parsed rule dumps as "@media<...>{}", so 7 leading and 3 trailing characters are cut off.
    // An error dump lacks that prefix and is returned whole, which lets one table column hold
    // either outcome.
    if (out.starts_with("@media<")) return out.substr(7, out.size() - 7 - 3);
    return out;
}

TEST(ParseQueries, MediaQueries) {
    struct Case {
        const char* queries;
        const char* expected;
    };
    // A dump starts with typed when the query opens with a media type or interpolation, and with
    // cond when it opens with a parenthesis or with "not" before one. That is why "NOT screen" and
    // "not (color)" differ. The word "AND" comes out in lower case, while "NOT" before a type
    // keeps its spelling. Interpolation in parentheses is an expression and dumps as interp.
    for (const Case& c : std::initializer_list<Case>{
             {"screen, print", "typed<screen>, typed<print>"},
             {"only screen and (min-width: 100px)", "typed<only screen and (u(min-width): 100px)>"},
             {"NOT screen", "typed<NOT screen>"},
             {"screen AND (color)", "typed<screen and (u(color))>"},
             {"not (color)", "cond<not (u(color))>"},
             {"not (color) and (x)", "cond<not (u(color)) and (u(x))>"},
             {"(a) or (b) or (c)", "cond<(u(a)) or (u(b)) or (u(c))>"},
             {"(width >= 600px)", "cond<(u(width) >= 600px)>"},
             {"(400px < width < 700px)", "cond<(400px < u(width) < 700px)>"},
             {"(2px >= width > 1px)", "cond<(2px >= u(width) > 1px)>"},
             {"(a = b)", "cond<(u(a) = u(b))>"},
             {"(not (color))", "cond<not (u(color))>"},
             {"((a) or (b))", "cond<((u(a)) or (u(b)))>"},
             {"#{$q}", "typed<#{$q}>"},
             {"(#{$f}: 1px)", "cond<(interp($f): 1px)>"},
             {"screen and #{$c}", "typed<screen and #{$c}>"},
             {"screen and not (a)", "typed<screen and not (u(a))>"},
             {"(min-width: 1px and 2px)", "cond<(u(min-width): (1px and 2px))>"},
             {"(a: b c, d)", "cond<(u(a): comma[space[u(b), u(c)], u(d)])>"},
             {"(a < 1 or 2)", "cond<(u(a) < (1 or 2))>"},
             {"/* c */ screen", "typed<screen>"},
         }) {
        // The query itself is the failure message, since rows share this line and could not be
        // told apart otherwise.
        EXPECT_EQ(media(c.queries), c.expected) << c.queries;
    }
    // In plain CSS a feature operand is one additive expression.
    EXPECT_EQ(media("(min-width: 1px and 2px)", true),
              "cond<(u(min-width): space[1px, u(and), 2px])>");
    // After a range operator the operand ends before "and", so the parser wants ")" at column 15.
    // The same words after a colon, just above, are read as a space-separated list.
    EXPECT_EQ(media("(a < b and c)", true), "error: expected \")\". @1:15");
}

TEST(ParseQueries, MediaQueryErrors) {
    struct Case {
        const char* queries;
        const char* expected;
    };
    // "@media " takes seven characters, so the query starts at column 8. In "(a = b = c)" the
    // second "=" is at column 15 but the error is at 16, because the operator is consumed before
    // the pair is rejected. In "(1 < a < 2 < 3)" the range is already complete, so the third
    // operator is left unread and the error is at the operator, column 19. "(a" reports column 11
    // and not 10, as the space before "{" is skipped first.
    for (const Case& c : std::initializer_list<Case>{
             {"not(color)", "error: Expected whitespace. @1:11"},
             {"screen and(color)", "error: Expected whitespace. @1:18"},
             {"(a) and(b)", "error: Expected whitespace. @1:15"},
             {"(a) and (b) or (c)", "error: expected \"{\". @1:20"},
             {"screen and (a) or (b)", "error: expected \"{\". @1:23"},
             {"screen and not (a) and (b)", "error: expected \"{\". @1:27"},
             {"(400px < width > 700px)", "error: expected \")\". @1:24"},
             {"(a = b = c)", "error: expected \")\". @1:16"},
             {"(1 < a < 2 < 3)", "error: expected \")\". @1:19"},
             {"(not color)", "error: expected media condition in parentheses. @1:13"},
             {"screen and color", "error: expected media condition in parentheses. @1:19"},
             {"(=a)", "error: Expected expression. @1:9"},
             {"(a", "error: expected \")\". @1:11"},
             {"(#{$a)", "error: expected \"}\" @1:13"},
             {", a", "error: Expected identifier. @1:8"},
             {"#{a}", "error: Interpolation isn't allowed in plain CSS. @1:8"},
         }) {
        // The one row without a "$" in its interpolation is parsed as plain CSS, picked out by
        // comparing its text. The other rows use the Sass syntax.
        EXPECT_EQ(media(c.queries, std::string_view(c.queries) == "#{a}"), c.expected) << c.queries;
    }
}

TEST(ParseQueries, MediaQuerySpans) {
    // The \xC3\xA9 is one code point in two bytes, so the second query shows the unit in which a
    // length is measured.
    std::vector<ast::Statement> list = parse_ok("@media screen , \xC3\xA9 and (a)  {}");
    const auto& rule = list[0].get<ast::Statement::MediaRule>();
    ASSERT_EQ(rule.query_spans.size(), 2u);
    EXPECT_EQ(rule.query_spans[0].column, 8u);
    // The space before the comma is left out of the span: "screen" alone gives 6.
    EXPECT_EQ(rule.query_spans[0].length, 6u);
    EXPECT_EQ(rule.query_spans[1].column, 17u);
    // Two bytes for the first letter plus eight for " and (a)" make 10. Counting code points would
    // give 9, and including the two spaces before the brace would give 12.
    EXPECT_EQ(rule.query_spans[1].length, 10u);
}

std::string supports(std::string_view condition, bool plain_css = false) {
    std::string out = parse_dump("@supports " + std::string(condition) + " {}", plain_css);
    // The prefix "@supports<" is 10 characters and the tail ">{}" is 3. The source prefix
    // "@supports " is also 10 long, so the condition starts at column 11 in the error table.
    if (out.starts_with("@supports<")) return out.substr(10, out.size() - 10 - 3);
    return out;
}

TEST(ParseQueries, SupportsConditions) {
    struct Case {
        const char* condition;
        const char* expected;
    };
    // Repeated operators nest to the left, so three operands joined by "or" give a pair inside a
    // pair. Parentheses without a colon fall back to any<...>, which keeps the text. A custom
    // property's value is raw text, including its leading space and the semicolon inside braces.
    for (const Case& c : std::initializer_list<Case>{
             {"(display: grid) and (not (display: inline-grid))",
              "{decl(u(display): u(grid)) and not decl(u(display): u(inline-grid))}"},
             {"(a: b) or (c: d) or (e: f)",
              "{{decl(u(a): u(b)) or decl(u(c): u(d))} or decl(u(e): u(f))}"},
             {"((a: b) )", "decl(u(a): u(b))"},
             {"selector(a > b)", "fn<selector(a > b)>"},
             {"(--custom: {a;b})", "decl(u(--custom): raw< {a;b}>)"},
             {"(#{$a} and (b: c))", "{#{$a} and decl(u(b): u(c))}"},
             {"(#{$a} foo)", "any<#{$a} foo>"},
             {"(a)", "any<a>"},
             {"NOT (a: b)", "not decl(u(a): u(b))"},
             {"#{$c}", "#{$c}"},
             {"(a b: c)", "decl(space[u(a), u(b)]: u(c))"},
             {"(a: b) AND (c: d)", "{decl(u(a): u(b)) and decl(u(c): u(d))}"},
             {"(a: b)", "decl(u(a): u(b))"},
         }) {
        EXPECT_EQ(supports(c.condition), c.expected) << c.condition;
    }
    EXPECT_EQ(supports("(a: b)", true), "decl(u(a): u(b))");
}

TEST(ParseQueries, SupportsErrors) {
    struct Case {
        const char* condition;
        const char* expected;
    };
    // The first operator fixes the one allowed for the rest of that level, so a switch is reported
    // as the missing first operator. A leading "not" takes a single operand, after which the
    // rule's "{" is due. In "(not (a: b) )" the space before the last parenthesis is an error,
    // although "((a: b) )" accepts one. The row "(#{$a} x: y)" parses: interpolation followed by a
    // name and a colon becomes a declaration.
    for (const Case& c : std::initializer_list<Case>{
             {"(a: b) and (c: d) or (e: f)", "error: Expected \"and\". @1:29"},
             {"(a: b) or (c: d) and (e: f)", "error: Expected \"or\". @1:28"},
             {"(a: b) xor (c: d)", "error: Expected \"and\". @1:18"},
             {"not (a: b) and (c: d)", "error: expected \"{\". @1:22"},
             {"(not (a: b) )", "error: expected \")\" @1:22"},
             {"selector (a > b)", "error: Expected @supports condition. @1:11"},
             {"not not (a: b)", "error: \"not\" is not a valid identifier here. @1:15"},
             {"(not)", "error: expected \"(\" @1:15"},
             {"(a: b", "error: expected \")\" @1:17"},
             {"(a: b c;", "error: expected \")\" @1:18"},
             {"(#{$a}~ b: c)", "error: expected \":\". @1:20"},
             {"(#{$a} x: y)", "decl(space[interp($a), u(x)]: u(y))"},
             {"1", "error: expected \"(\" @1:11"},
             {"(#{a}: b)", "error: Interpolation isn't allowed in plain CSS. @1:12"},
         }) {
        // As in the media table, a single row needs plain CSS, and the flag is worked out from its
        // text to spare the other rows a field.
        EXPECT_EQ(supports(c.condition, std::string_view(c.condition) == "(#{a}: b)"), c.expected)
            << c.condition;
    }
}

TEST(ParseQueries, ImportModifiers) {
    // Formats each modifier by its variant alternative and joins them with spaces. Text and
    // supports are probed with get_if, so the last branch may call std::get, which would throw on
    // a different alternative.
    auto modifiers = [](std::string_view text) -> std::string {
        Scanner s = scan(text);
        auto r = parser::parse_import_modifiers(s);
        if (!r) return error_text(r.error());
        std::string out;
        for (const ast::ImportModifier& m : r.value()) {
            if (!out.empty()) out += " ";
            if (const auto* t = std::get_if<ast::import_modifier::Text>(&m)) {
                out += "text<" + dump(t->text) + ">";
            } else if (const auto* p = std::get_if<ast::import_modifier::Supports>(&m)) {
                // The "decl-" prefix shows is_declaration, which is set when the parentheses of
                // supports() hold a bare declaration and not a condition. Both forms can dump the
                // same condition, so the flag has to be shown separately.
                out += std::string(p->is_declaration ? "decl-" : "") + "supports<" +
                       dump(p->condition) + ">";
            } else {
                const auto& media = std::get<ast::import_modifier::Media>(m);
                out += std::string(media.after_comma ? "comma-" : "") + "media<";
                for (size_t k = 0; k < media.queries.size(); ++k)
                    out += (k ? ", " : "") + dump(media.queries[k]);
                out += ">";
            }
        }
        // Input left unread is shown as a bar and its first character. The cast to char suits the
        // ASCII terminators used here.
        return out + (s.at_end() ? "" : " |" + std::string(1, static_cast<char>(s.peek())));
    };
    EXPECT_EQ(modifiers(""), "");
    // With no modifier present the leading spaces are still consumed, so the scanner rests on the
    // semicolon.
    EXPECT_EQ(modifiers("  ;"), " |;");
    EXPECT_EQ(modifiers("layer(base) supports(display: grid) screen"),
              "text<layer(base)> decl-supports<decl(u(display): u(grid))> text<screen>");
    // The word before the comma is kept as text, and what follows the comma is parsed as a media
    // query list.
    EXPECT_EQ(modifiers("screen, print"), "text<screen> comma-media<typed<print>>");
    // A parenthesis after "and" starts a media query, so the text piece ends with the word "and"
    // and the condition is held apart from it.
    EXPECT_EQ(modifiers("screen and (color)"), "text<screen and> media<cond<(u(color))>>");
    EXPECT_EQ(modifiers("supports(not (display: grid))"),
              "supports<not decl(u(display): u(grid))>");
    EXPECT_EQ(modifiers("SUPPORTS(display: grid)"), "decl-supports<decl(u(display): u(grid))>");
    EXPECT_EQ(modifiers("supports(selector(a > b))"), "supports<fn<selector(a > b)>>");
    EXPECT_EQ(modifiers("supports((a: b) or (c: d))"),
              "supports<{decl(u(a): u(b)) or decl(u(c): u(d))}>");
    EXPECT_EQ(modifiers("supports(--x: a b)"), "decl-supports<decl(u(--x): raw< a b>)>");
    // Adjacent words share one text modifier, with the space between them kept.
    EXPECT_EQ(modifiers("layer #{$x}-a"), "text<layer #{$x}-a>");
    // "display grid" is read as a whole before the colon is looked for, so the error falls on the
    // ")" at column 22.
    EXPECT_EQ(modifiers("supports(display grid)"), "error: expected \":\". @1:22");
    EXPECT_EQ(modifiers("supports(a: b"), "error: expected \")\" @1:14");
    EXPECT_EQ(modifiers("foo(bar"), "error: expected \")\" @1:8");
}

TEST(ParseQueries, InterpolatedIdentifiers) {
    // Brackets mark text pieces and braces mark expressions, which makes the piece boundaries
    // visible. An ordinary dump would hide whether neighbouring text was merged.
    auto identifier = [](std::string_view text) -> std::string {
        Scanner s = scan(text);
        Result<ast::Interpolation> r = parser::parse_interpolated_identifier(s);
        if (!r) return error_text(r.error());
        std::string out;
        for (const ast::InterpolationPiece& p : r.value().pieces)
            out += p.is_text() ? "[" + std::string(p.text()->view()) + "]"
                               : "{" + dump(*p.expression()) + "}";
        return out;
    };
    EXPECT_EQ(identifier("--"), "[--]");
    EXPECT_EQ(identifier("--x"), "[--x]");
    EXPECT_EQ(identifier("-#{$a}b"), "[-]{$a}[b]");
    // The space ends the hex escape and is swallowed with it, so "b" still belongs to the
    // identifier.
    EXPECT_EQ(identifier("\\41 b"), "[Ab]");
    // The dash is consumed before the digit is refused, hence column 2. Without the dash the error
    // is at column 1.
    EXPECT_EQ(identifier("-1x"), "error: Expected identifier. @1:2");
    EXPECT_EQ(identifier("1x"), "error: Expected identifier. @1:1");
}

TEST(ParseQueries, RawDeclarationValues) {
    // The three flags are passed on in the order empty, semicolon, colon. A bar after the closing
    // bracket means the reader stopped before the end of the input.
    auto raw = [](std::string_view text, bool allow_empty, bool allow_semicolon,
                  bool allow_colon) -> std::string {
        Scanner s = scan(text);
        Result<ast::Interpolation> r = parser::parse_interpolated_declaration_value(
            s, allow_empty, allow_semicolon, allow_colon);
        if (!r) return error_text(r.error());
        return "<" + dump(r.value()) + ">" + (s.at_end() ? "" : "|");
    };
    EXPECT_EQ(raw("a  b", true, true, true), "<a b>");
    // A whitespace run with line breaks keeps one break and the indentation of the last line,
    // where a run of plain spaces shrinks to one space.
    EXPECT_EQ(raw("a\n\n  b", true, true, true), "<a\n  b>");
    // The semicolon flag applies outside brackets, so the one within "f(...)" passes although
    // semicolons are disallowed here.
    EXPECT_EQ(raw("f(a; b)", false, false, false), "<f(a; b)>");
    EXPECT_EQ(raw("a: b", true, true, false), "<a>|");
    EXPECT_EQ(raw("a; b", true, false, true), "<a>|");
    // Block comments stay in the text, while a line comment is dropped and its newline survives.
    EXPECT_EQ(raw("a /* c */ // d\nb", true, true, true), "<a /* c */ \nb>");
    // The escape of a tab is written back with a closing space, and the quoted string keeps its
    // own escapes unchanged.
    EXPECT_EQ(raw("'a\\'b' #{1}\\9", true, true, true), "<'a\\'b' #{1}\\9 >");
    EXPECT_EQ(raw(") a", true, true, true), "<>|");
    // Whitespace and a comment do not count as content. The error points at where the value began,
    // not at where the scan ended.
    EXPECT_EQ(raw("  // c", false, true, true), "error: Expected token. @1:1");
    EXPECT_EQ(raw("(a]", true, true, true), "error: expected \")\". @1:3");
    EXPECT_EQ(raw("[a", true, true, true), "error: expected \"]\" @1:3");
    EXPECT_EQ(raw("'a\nb'", true, true, true), "error: Expected '. @1:3");
}

TEST(ParseQueries, ExpressionLists) {
    auto list = [](std::string_view text) -> std::string {
        Scanner s = scan(text);
        Result<ast::Expression> r = parser::parse_expression_list(s);
        if (!r) return error_text(r.error());
        std::string rest;
        // The tail is copied from the scanner's position, so a separator the list reader gave back
        // can be seen.
        for (size_t i = s.position; i < s.chars.size(); ++i) util::push_char(rest, s.chars[i]);
        return dump(r.value()) + "|" + rest;
    };
    EXPECT_EQ(list("a b, c"), "comma[space[u(a), u(b)], u(c)]|");
    // A trailing comma with no item after it is not consumed. The caller finds ",)" and decides
    // whether that is legal.
    EXPECT_EQ(list("a, b,)"), "comma[u(a), u(b)]|,)");
    EXPECT_EQ(list("a !important"), "space[u(a), u(!important)]|");
    // An unknown "!" word ends the list, and the space before it is handed back too. "!important"
    // one line up is an ordinary item.
    EXPECT_EQ(list("a !b"), "u(a)| !b");
    EXPECT_EQ(list("a : b"), "u(a)| : b");
}

}  // namespace
