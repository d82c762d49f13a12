// The expression parser: operators and lists, numbers and unicode ranges, identifiers and calls,
// CSS if(), primaries, strings and call arguments.
#include <gtest/gtest.h>

#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// Parses short sources and compares a compact text dump of the resulting tree, or of the error
// with its line and column, with an expected string. Most tests hand a table of rows to
// expect_cases, which sends each source through expression_dump; the tests of unit sharing and of
// CSS if() drive a Scanner themselves. In a dump, whatever follows " |" is input the parser left
// unread, so "u(a) |: b" means that it stopped at the colon without an error. A row is read as
// plain CSS when its third field is true.
struct Case {
    const char* source;
    const char* expected;
    bool plain_css = false;
};

// A mismatch does not end the loop, so one run reports every failing row, labelled with its
// source.
void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(expression_dump(c.source, c.plain_css), c.expected) << c.source;
}

// Whitespace decides what a minus before a number means: "1 - 2" and "2-3" subtract, while "1 -2"
// is a list of two numbers. Before a variable, "1 -$x" still subtracts. A trailing comma after a
// single element makes a list only inside parentheses or brackets: "(a,)" holds a one-element
// comma list, but a bare "a," is just a.
TEST(ParseExpressions, OperatorsAndLists) {
    expect_cases({
        {"1px - 2px - 3px", "((1px - 2px) - 3px)"},
        {"1 + 2 * 3 == 7 and not $a or $b", "((((1 + (2 * 3)) == 7) and (not $a)) or $b)"},
        {"$a < 1 != $b >= 2", "(($a < 1) != ($b >= 2))"},
        {"1 -2", "space[1, (-2)]"},
        {"1 - 2", "(1 - 2)"},
        {"2-3", "(2 - 3)"},
        {"1 -$x", "(1 - $x)"},
        {"a -b", "space[u(a), u(-b)]"},
        {"a - b", "(u(a) - u(b))"},
        {"a -(b)", "(u(a) - paren(u(b)))"},
        {"\"a\"-b", "space[q(a), u(-b)]"},
        {"a-b", "u(a-b)"},
        {"$a % 2", "($a % 2)"},
        {"($a %)", "paren(space[$a, u(%)])"},
        {"a //b", "u(a) | //b"},
        {"a, b,", "comma[u(a), u(b)]"},
        {"a,", "u(a)"},
        {"a b, c", "comma[space[u(a), u(b)], u(c)]"},
        {"[a]", "bundecided[u(a)]"},
        {"[a b]", "bspace[u(a), u(b)]"},
        {"[a, b]", "bcomma[u(a), u(b)]"},
        {"[a,]", "bcomma[u(a)]"},
        {"[]", "bundecided[]"},
        {"[[a]]", "bundecided[bundecided[u(a)]]"},
        {"(a,)", "paren(comma[u(a)])"},
        {"a !important", "space[u(a), u(!important)]"},
        {"a !foo", "u(a) | !foo"},
        {"a: b", "u(a) |: b"},
        {"a::b", "u(a) |::b"},
        {"a = b", "u(a) | = b"},
        {"a...", "u(a) |..."},
    });
}

// A slash between number literals, calculations or earlier slash results stays a "slash" node, so
// "1/2/3" nests one in the other. A variable, parentheses or a unary plus on the left gives a
// "div" node instead, as does a slash inside calc().
TEST(ParseExpressions, DivisionFlag) {
    expect_cases({
        {"10px/2px", "slash(10px, 2px)"},
        {"calc(10px/2px)", "calc(div(10px, 2px))"},
        {"-1/2", "slash((-1), 2)"},
        {"1/2/3", "slash(slash(1, 2), 3)"},
        {"1/-2", "slash(1, (-2))"},
        {"$a/2", "div($a, 2)"},
        {"(1)/2", "div(paren(1), 2)"},
        {"+1/2", "div((+1), 2)"},
        {"calc(1px)/2", "slash(calc(1px), 2)"},
        {"/ 2", "slash(u(), 2)"},
    });
}

// Inside calc(), plus and minus need whitespace on both sides, and the error points at the
// operator whichever side lacks it. A leading sign is accepted only as part of a number literal,
// so "-1px" parses but "-$x" does not. Interpolation leaves these rules, so "#{1 +2}" is an
// ordinary addition.
TEST(ParseExpressions, Calculations) {
    expect_cases({
        {"calc(1 + 2)", "calc((1 + 2))"},
        {"calc(1 +2)",
         "error: \"+\" and \"-\" must be surrounded by whitespace in calculations. @1:8"},
        {"calc(1+ 2)",
         "error: \"+\" and \"-\" must be surrounded by whitespace in calculations. @1:7"},
        {"calc(-$x)", "error: This expression can't be used in a calculation. @1:6"},
        {"calc(- 1)", "error: This expression can't be used in a calculation. @1:6"},
        {"calc(+a)", "error: This expression can't be used in a calculation. @1:6"},
        {"calc(-1px)", "calc((-1px))"},
        {"calc(+.5)", "calc((+0.5))"},
        {"calc(/ 2)", "error: Expected expression. @1:6"},
        {"CALC(1px + 2px)", "calc((1px + 2px))"},
        {"calc()", "calc()"},
        {"calc(1px", "error: expected \")\" @1:9"},
        {"calc(#{1 +2})", "calc(interp((1 + 2)))"},
    });
}

// An "e" starts an exponent when a digit or sign follows, so "1em" has a unit while "1e-x" fails
// at the x. A unit stops before a hyphen and digit: "10px-5" subtracts, but "10px-a" stays one
// token. Literals out of range become inf or 0 rather than errors.
TEST(ParseExpressions, Numbers) {
    expect_cases({
        {"1.", "1 |."},
        {".5", "0.5"},
        {"1.5e3", "1500"},
        {"1E+2", "100"},
        {"1e3em", "1000em"},
        {"1em", "1em"},
        {"1e-x", "error: Expected digit. @1:4"},
        {"10px-5", "(10px - 5)"},
        {"10px-a", "10px-a"},
        {"1-a", "1-a"},
        {"1--a", "space[1, u(--a)]"},
        {"2x3", "2x3"},
        {"50%", "50%"},
        {"3\\70 x", "3px"},
        {"1e400", "inf"},
        {"1e-400", "0"},
        {"0.000000000000000000000000000000001", "1e-33"},
    });
}

TEST(ParseExpressions, UnitsAreSharedPerSource) {
    Scanner s = scan("1px 2px 3em");
    Result<ast::Expression> e = parser::parse_expression(s);
    ASSERT_TRUE(e);
    const auto& elements = e.value().get<ast::Expression::List>().elements;
    const auto& a = elements[0].get<ast::Expression::Number>().unit;
    const auto& b = elements[1].get<ast::Expression::Number>().unit;
    // The two px units must share storage, not merely spell the same. Three numbers with two
    // distinct units leave two cache entries.
    EXPECT_TRUE(a.same_block(b));
    EXPECT_EQ(s.unit_cache.size(), 2u);
}

TEST(ParseExpressions, UnicodeRanges) {
    expect_cases({
        {"U+0025-00FF", "u(U+0025-00FF)"},
        {"u+4?\?", "u(u+4?\?)"},
        {"U+?\?\?\?\?\?", "u(U+?\?\?\?\?\?)"},
        {"U+", "error: Expected hex digit or \"?\". @1:3"},
        {"U+1234567", "error: Expected at most 6 digits. @1:1"},
        {"U+123456-1234567", "error: Expected at most 6 digits. @1:1"},
        {"U+12-", "error: Expected hex digit. @1:6"},
        {"U+12g", "error: Expected end of identifier. @1:5"},
        {"U+4?\?-1", "(u(U+4?\?) - 1)"},
        {"U+4?\?a", "space[u(U+4?\?), u(a)]"},
    });
}

// The keywords true and null match in lower case only, while color names ignore case; plain CSS
// turns all of them into identifiers. A url() is kept as raw text where its contents allow that; a
// variable, a quoted string or a second word makes it an ordinary call with parsed arguments.
// Names after a module prefix have underscores turned into hyphens, and a leading underscore marks
// them private.
TEST(ParseExpressions, IdentifiersAndCalls) {
    expect_cases({
        {"TRUE true false null", "space[u(TRUE), true, false, null]"},
        {"Red", "color(255,0,0,1)"},
        {"true null red", "space[u(true), u(null), u(red)]", true},
        {"-webkit-calc(1px+2px)", "u(-webkit-calc(1px+2px))"},
        {"-moz-element(#a)", "u(-moz-element(#a))"},
        {"-WEBKIT-CALC(x)", "u(-webkit-calc(x))"},
        {"expression(a  b // c\n)", "u(expression(a b  ))"},
        {"type(<number>)", "u(type(<number>))"},
        {"-x-type(1)", "-x-type(1)"},
        {"Var(--a,)", "Var(u(--a), u())"},
        {"env(--a,)", "env(u(--a))"},
        {"if($c, 1, 2)", "if($c, 1, 2)"},
        {"if(sass($c): 1; else: 2)", "cssif(sass($c): 1; else: 2)"},
        {"url(a.png)", "u(url(a.png))"},
        {"url( a )", "u(url(a))"},
        {"url(a(b))", "u(url(a(b)))"},
        {"url(a\\(b)", "u(url(a\\(b))"},
        {"url($u)", "url($u)"},
        {"url(\"a.png\")", "url(q(a.png))"},
        {"url(a b)", "url(space[u(a), u(b)])"},
        {"a#{$b}(2)", "icall(a#{$b})(2)"},
        {"#{$f}(1)", "icall(#{$f})(1)"},
        {"progid:DXImage.Transform(x)", "u(progid:DXImage.Transform(x))"},
        {"PROGID:a.b(c)", "u(progid:a.b(c))"},
        {"progid:Foo1(x)", "error: expected \"(\". @1:11"},
        {"map-get($m, a)", "map-get($m, u(a))"},
        {"map-get($m, a)", "error: This function isn't allowed in plain CSS. @1:1", true},
        {"MAP-GET(a)", "MAP-GET(u(a))", true},
        {"rgba(0,0,0,.5)", "rgba(0, 0, 0, 0.5)", true},
        {"m.$x", "m.$x"},
        {"m.$a_b", "m.$a-b"},
        {"m.f(1)", "m.f(1)"},
        {"m.$_x", "error: Private members can't be accessed from outside their modules. @1:1"},
        {"m._f()", "error: Private members can't be accessed from outside their modules. @1:3"},
        {"m.f", "u(m) |.f"},
        {"m.1", "space[u(m), 0.1]"},
    });
}

// A single "=" is an operator here, grouping to the left, although "a = b" outside a call stops
// before it. "$a" names an argument when one colon follows; in "$a::b" it is a positional value,
// so the parser asks for ")" at column 5.
TEST(ParseExpressions, CallArguments) {
    expect_cases({
        {"f()", "f()"},
        {"f(1,)", "f(1)"},
        {"f($a: 1, 2, $b...)", "f($a: 1, 2, $b...)"},
        {"f($a : 1)", "f($a: 1)"},
        {"f($a::b)", "error: expected \")\" @1:5"},
        {"f($a_b: 1)", "f($a-b: 1)"},
        {"alpha(opacity=50)", "alpha((u(opacity) = 50))"},
        {"f(a=b=c)", "f(((u(a) = u(b)) = u(c)))"},
        {"f(a==b)", "f((u(a) == u(b)))"},
        {"f($a: 1...)", "error: expected \")\" @1:8"},
        {"f(a...)", "error: expected \")\". @1:4", true},
        {"f($a)", "error: Sass variables aren't allowed in plain CSS. @1:3", true},
        {"f(1 2", "error: expected \")\" @1:6"},
    });
}

TEST(ParseExpressions, CssIf) {
    // Takes the text that follows "if(", so columns count from there. "nothing" means the parser
    // declined without an error, which leaves the source to be read as a legacy call.
    auto css_if = [](std::string_view after_if, bool plain_css = false) -> std::string {
        Scanner s = scan(after_if, plain_css);
        auto r = parser::parse_css_if(s);
        if (!r) return error_text(r.error());
        if (!r.value()) return "nothing";
        ast::Expression e(ast::Expression::CssIf{std::move(*r.value())});
        return dump(e);
    };
    EXPECT_EQ(css_if("$a, 1, 2)"), "nothing");
    EXPECT_EQ(css_if("sass($a): 1; else: 2)"), "cssif(sass($a): 1; else: 2)");
    EXPECT_EQ(css_if("sass($a): 1;)"), "cssif(sass($a): 1)");
    EXPECT_EQ(css_if("media(width > 10px) and supports(display: grid): a)"),
              "cssif({raw<media(width > 10px)> and raw<supports(display: grid)>}: u(a))");
    // "or" and "and" cannot mix at one level without parentheses, so the parser wants the colon
    // where "and" begins, at column 31.
    EXPECT_EQ(css_if("style(--x: 1) or media(print) and style(--y: 2): a)"),
              "error: expected \":\". @1:31");
    EXPECT_EQ(css_if("not(style(--x: 1)): a)"),
              "error: Whitespace is required between \"not\" and \"(\" @1:4");
    EXPECT_EQ(css_if("not style(--x: 1): a)"), "cssif(not raw<style(--x: 1)>: u(a))");
    EXPECT_EQ(css_if("var(--a) var(--b): x)"), "cssif(rawseq<var(--a) var(--b)>: u(x))");
    EXPECT_EQ(css_if("SASS($x): 1)"), "cssif(sass($x): 1)");
    EXPECT_EQ(css_if("sass ($x): 1)"), "nothing");
    EXPECT_EQ(css_if("style(--x: 1): a, b)"), "error: expected \")\". @1:17");
    EXPECT_EQ(css_if("sass($x): 1)", true),
              "error: sass() conditions aren't allowed in plain CSS @1:1");
    EXPECT_EQ(css_if("(style(a)) or #{$q}: 1)"), "cssif({(raw<style(a)>) or raw<#{$q}>}: 1)");
    EXPECT_EQ(css_if("var(--a) sass($b): 1)"),
              "error: if() conditions with arbitrary substitutions may not contain sass() "
              "expressions. @1:10");
    EXPECT_EQ(css_if("sass($b) var(--a): 1)"),
              "error: if() conditions with arbitrary substitutions may not contain sass() "
              "expressions. @1:9");
    // The conflict spans both sides of "and" here, and the error carries 0:0 instead of a
    // position. Parentheses around the substitutions, as in the next case, confine them and make
    // sass() acceptable.
    EXPECT_EQ(css_if("var(--a) var(--b) and sass($c): 1)"),
              "error: if() conditions with arbitrary substitutions may not contain sass() "
              "expressions. @0:0");
    EXPECT_EQ(css_if("(var(--a) var(--b)) and sass($c): 1)"),
              "cssif({(rawseq<var(--a) var(--b)>) and sass($c)}: 1)");
    EXPECT_EQ(css_if("and(x): 1)"), "error: Whitespace is required between \"and\" and \"(\" @1:4");
    EXPECT_EQ(css_if("style(x) and: 1)"), "error: expected \"(\". @1:13");
    EXPECT_EQ(css_if("style(x: 1)"), "error: expected \":\". @1:12");
}

// When the CSS reading fails, the source is read again as a legacy call and that reading's error
// is reported. The first row therefore fails at column 13, the colon after --x, and not at the
// "and" that stopped the CSS reading.
TEST(ParseExpressions, IfFallsBackToTheLegacyCall) {
    expect_cases({
        {"if(style(--x: 1) or media(print) and style(--y: 2): a)", "error: expected \")\" @1:13"},
        {"if(sass($x): 1)", "error: Sass variables aren't allowed in plain CSS. @1:9", true},
        {"if(#{a}: 1)", "error: Interpolation isn't allowed in plain CSS. @1:4", true},
    });
}

// Short hex colors double each digit: in "#abcd", a becomes 170 and the alpha dd is 221/255, or
// 0.866667. After "#", a leading digit commits to a color, so "#12345" fails for want of a sixth
// digit, while "#abcde" falls back to an identifier. Plain CSS refuses parentheses and operators
// such as "+" but accepts them inside calc(), and has no line comments, so "a //b" reads as two
// slashes.
TEST(ParseExpressions, Primaries) {
    expect_cases({
        {"()", "undecided[]"},
        {"(a)", "paren(u(a))"},
        {"(a, b)", "paren(comma[u(a), u(b)])"},
        {"(a: 1, b: 2,)", "map(u(a): 1, u(b): 2)"},
        {"(a b: c d)", "map(space[u(a), u(b)]: space[u(c), u(d)])"},
        {"(a: 1, b)", "error: expected \":\". @1:9"},
        {"(a: 1", "error: expected \")\" @1:6"},
        {"(a:: b)", "error: expected \")\" @1:3"},
        {"!  IMPORTANT", "u(!important)"},
        {"!importantly", "error: Expected expression. @1:1"},
        {"!important\xC3\xA9", "error: Expected expression. @1:1"},
        {"#{$x} ", "interp($x) | "},
        {"#{$x}px", "u(#{$x}px)"},
        {"#{$a}#{$b}", "u(#{$a}#{$b})"},
        {"#{$x", "error: expected \"}\" @1:5"},
        {"#abc", "color(170,187,204,1)"},
        {"#abcd", "color(170,187,204,0.866667)"},
        {"#aabbcc", "color(170,187,204,1)"},
        {"#aabbccdd", "color(170,187,204,0.866667)"},
        {"#12345", "error: Expected hex digit. @1:7"},
        {"#1g", "error: Expected hex digit. @1:3"},
        {"#abcde", "u(#abcde)"},
        {"#fooBar", "u(#fooBar)"},
        {"#a\\.b", "u(#a\\.b)"},
        {"#", "error: Expected identifier. @1:1"},
        {"&", "&"},
        {"&", "error: The parent selector isn't allowed in plain CSS. @1:1", true},
        {"(a)", "error: Parentheses aren't allowed in plain CSS. @1:1", true},
        {"calc((a))", "calc(paren(u(a)))", true},
        {"$a", "error: Sass variables aren't allowed in plain CSS. @1:1", true},
        {"#{a}", "error: Interpolation isn't allowed in plain CSS. @1:1", true},
        {"a == b", "error: Operators aren't allowed in plain CSS. @1:5", true},
        {"a + b", "error: Operators aren't allowed in plain CSS. @1:3", true},
        {"a * b", "error: Operators aren't allowed in plain CSS. @1:3", true},
        {"calc(a * b)", "calc((u(a) * u(b)))", true},
        {"a and b", "space[u(a), u(and), u(b)]", true},
        {"not b", "space[u(not), u(b)]", true},
        {"a //b", "div(u(a), slash(u(), u(b)))", true},
        {"/ a", "slash(u(), u(a))", true},
        {"", "error: Expected expression. @1:1"},
        {")", "error: Expected expression. @1:1"},
        {"%", "u(%)"},
    });
}

// The space after "\62" ends the escape and is dropped. "\0" becomes U+FFFD, and a backslash
// before a newline joins the lines. A bare line feed or carriage return is an error at its own
// column.
TEST(ParseExpressions, QuotedStrings) {
    expect_cases({
        {"\"a\\62 c\"", "q(abc)"},
        {"\"\\0\"", "q(\xEF\xBF\xBD)"},
        {"'a\\\nb'", "q(ab)"},
        {"\"a #{1 + 2} b\"", "q(a #{(1 + 2)} b)"},
        {"\"#\"", "q(#)"},
        {"\"\"", "q()"},
        {"\"abc", "error: unterminated string @1:5"},
        {"\"a\nb\"", "error: Expected \". @1:3"},
        {"'a\rb'", "error: Expected '. @1:3"},
    });
}

}  // namespace
