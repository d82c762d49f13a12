// The at-rule parsers: @at-root, @extend, @return and messages, @include, @forward, @import, @use,
// mixin and function definitions, interpolated names and descriptor blocks.
#include <gtest/gtest.h>

#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// The third value of a case selects plain CSS and the fourth the indented syntax, so "false, true"
// means indented only.
struct Case {
    const char* source;
    const char* expected;
    bool plain_css = false;
    bool from_indented = false;
};

// parse_dump yields either a compact picture of the statements or "error: " with message, line and
// column, so good and bad input share one table. The source is printed on failure because the loop
// hides which case failed.
void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(parse_dump(c.source, c.plain_css, c.from_indented), c.expected) << c.source;
}

// A query in parentheses loses its extra spaces but keeps its letter case. With a selector instead
// of a query, the block is wrapped in a style rule and the query stays empty. A missing query
// value is reported where the value should start, column 17 in "(with: )", but a wrong @extend
// flag is reported at the start of the rule, column 3, and not at the flag. The !optional flag is
// accepted in any letter case.
TEST(ParseAtRules, AtRootExtendReturnAndMessages) {
    expect_cases({
        {"@at-root {}", "@at-root<>{}"},
        {"@at-root // c\n{}", "@at-root<>{}"},
        {"@at-root (without: media) {}", "@at-root<(without: media)>{}"},
        {"@at-root (WITH : rule) {}", "@at-root<(WITH: rule)>{}"},
        {"@at-root (without: #{$x} ) {}", "@at-root<(without: #{$x})>{}"},
        {"@at-root .a {}", "@at-root<>{rule<.a >{}}"},
        {"@at-root (with: ) {}", "error: Expected expression. @1:17"},
        {"@at-root (with: a, b) {}", "error: expected \")\". @1:18"},
        {"@at-root (within: a) {}", "error: Expected \"with\" or \"without\". @1:11"},
        {"@at-root (with a) {}", "error: expected \":\". @1:16"},
        {"@at-root @foo", "error: expected selector. @1:10"},
        {"a{@extend .a !OPTIONAL;}", "rule<a>{extend(.a !optional)}"},
        {"a{@extend .a}", "rule<a>{extend(.a)}"},
        {"a{@extend  .a , .b ;}", "rule<a>{extend(.a , .b)}"},
        {"a{@extend .a !important;}", "error: Invalid flag name: !important @1:3"},
        {"@function f() { @return 1 + 2 }", "function f(){return((1 + 2))}"},
        {"@warn a; @debug $x; @error \"e\"", "warn(u(a)) debug($x) error(q(e))"},
    });
}

TEST(ParseAtRules, ExtendAndMessageLengths) {
    std::vector<ast::Statement> list = parse_ok("a{@extend .a  /* c */ ;}\n@debug $x;");
    const auto& extend = list[0].get<ast::Statement::StyleRule>().children[0];
    // The length runs up to the semicolon and takes in the comment and blanks before it: 10 for
    // "@extend .a", 2 spaces, 7 for the comment and 1 more space make 20.
    EXPECT_EQ(extend.get<ast::Statement::ExtendRule>().length, 20u);
    const auto& debug = list[1].get<ast::Statement::DebugRule>();
    // Without blanks before the semicolon the length is just that of "@debug $x", and the
    // semicolon itself is not counted.
    EXPECT_EQ(debug.length, 9u);
    EXPECT_EQ(debug.line, 2u);
    EXPECT_EQ(debug.column, 1u);
}

// The number after "using" in the dump is the count of parameters the block takes. Names beginning
// with - or _ are private only behind a namespace, so "-m" passes and "lib.-m" does not. "using-x"
// is one identifier and not the keyword, so it is read as the start of a declaration that lacks
// its colon. Once "using" has been read, both the parameter list and a block are required.
TEST(ParseAtRules, Include) {
    expect_cases({
        {"@include m;", "include(m())"},
        {"a{@include m}", "rule<a>{include(m())}"},
        {"@include lib.m(1) { a: b }", "include(lib.m(1)){decl(a: u(b))}"},
        {"@include -m;", "include(-m())"},
        {"@include m using ($x) { }", "include(m() using 1){}"},
        {"@include m USING ($x, $y) { }", "include(m() using 2){}"},
        {"@include m using-x;", "error: expected \":\" in declaration @1:20"},
        {"@include lib._m;",
         "error: Private members can't be accessed from outside their modules. @1:14"},
        {"@include lib.-m;",
         "error: Private members can't be accessed from outside their modules. @1:14"},
        {"@include --m;",
         "error: Sass @mixin names beginning with -- are forbidden for forward-compatibility with "
         "plain CSS mixins. @1:10"},
        {"@include m using ($x);", "error: expected \"{\". @1:22"},
        {"@include m using;", "error: expected \"(\". @1:17"},
    });
}

TEST(ParseAtRules, IncludeLengths) {
    // Returns the two numbers by value, since the parsed stylesheet they come from ends with the
    // call. The source must parse and begin with an @include, as neither is checked.
    auto lengths = [](std::string_view source, bool from_indented) {
        Result<ast::Stylesheet> r = parser::parse_stylesheet(source, false, from_indented);
        const auto& rule = r.value().statements[0].get<ast::Statement::IncludeRule>();
        return std::make_pair(rule.header_length, rule.total_length);
    };
    EXPECT_EQ(lengths("@include m;", false), std::make_pair(uint64_t{10}, uint64_t{10}));
    // The header ends behind the arguments, at 13; in SCSS the total runs on to the closing brace,
    // at 22.
    EXPECT_EQ(lengths("@include m(1) { a: b }", false), std::make_pair(uint64_t{13}, uint64_t{22}));
    // The indented syntax has no braces of its own, so with that flag the total stops before the
    // block and equals the header.
    EXPECT_EQ(lengths("@include m(1) { a: b }", true), std::make_pair(uint64_t{13}, uint64_t{13}));
    // "using ($x)" belongs to the total but not to the header: 10 for "@include m", 21 with the
    // parameters.
    EXPECT_EQ(lengths("@include m using ($x) {}", true),
              std::make_pair(uint64_t{10}, uint64_t{21}));
    Result<ast::Stylesheet> r = parser::parse_stylesheet("@include lib.m;", false, false);
    // The label used in traces carries the mixin's name without its namespace.
    EXPECT_EQ(r.value().statements[0].get<ast::Statement::IncludeRule>().trace_label.view(), "m()");
}

// In the dump "!" after a value marks !default, and $c_d comes out as $c-d because underscores and
// hyphens are the same in Sass names. The prefix after "as" must be an identifier directly
// followed by a star; without the star, column 18 in "as p;" is where it was expected. Inside a
// block the rule is refused outright, while after another top-level rule the message is about
// order.
TEST(ParseAtRules, Forward) {
    expect_cases({
        {"@forward \"a\" as p-*;", "forward(a as p-*)"},
        {"@forward \"a\" show b, $c;", "forward(a show b $c)"},
        {"@forward \"a\" hide b with ($c: 1);", "forward(a hide b $c=1)"},
        {"@forward \"a\" with ($c_d: 1 !default);", "forward(a $c-d=1!)"},
        {"@forward \"a\" as p;", "error: expected \"*\". @1:18"},
        {"@forward \"a\" as 1x*;", "error: Expected identifier. @1:17"},
        {"a{@forward \"a\";}", "error: This at-rule is not allowed here. @1:3"},
        {"a{} @forward \"a\";",
         "error: @forward rules must be written before any other rules. @1:5"},
        {"@forward a;", "error: expected a string. @1:1"},
    });
    Result<ast::Stylesheet> late = parser::parse_stylesheet("a{}\n@forward \"a\" ;", false, false);
    // The error about order covers the whole rule up to the semicolon, including the space before
    // it: 8 + 1 + 3 + 1 makes 13.
    EXPECT_EQ(late.error().length, 13u);
}

TEST(ParseAtRules, Import) {
    expect_cases({
        {"@import \"a\", \"b\";", "import(sass<a>, sass<b>)"},
        {"@import \"a\", \"b\";", "error: expected \";\". @1:12", true},
        {"@import \"a.css\", \"http://x\", \"https://y\", \"//z\";",
         "import(css<\"a.css\">, css<\"http://x\">, css<\"https://y\">, css<\"//z\">)"},
        {"@import \"a\" screen;", "import(css<\"a\" text<screen>>)"},
        {"@import 'a\\62 .css';", "import(css<'a\\62 .css'>)"},
        {"@import \"#{$a}\";", "error: dynamic @import paths are not supported @1:1"},
        {"@import url(a.css);", "import(css<url(a.css)>)"},
        // The name keeps its letter case, and a lone quoted string its quotes: the URL is
        // written back as it stands.
        {"@import URL(a.css) print;", "import(css<URL(a.css) text<print>>)"},
        {"@import url(\"a\");", "import(css<url(\"a\")>)"},
        {"@import url( 'a.css' ) print;", "import(css<url('a.css') text<print>>)"},
        {"@import url(\"#{$a}.css\");", "import(css<#{url(q(#{$a}.css))}>)"},
        {"@import url($a);", "import(css<#{url($a)}>)"},
        {"@import;", "error: expected a string after @import @1:8"},
        {"@import a;", "error: expected a string after @import @1:9"},
        {"a{@import \"a\"}", "rule<a>{import(sass<a>)}"},
        {"@import \"a\" b", "import(css<\"a\" text<b>>)"},
        {"@import \"a\" \"b\";", "error: expected \";\". @1:13"},
        {"@import a, b", "import(sass<a>, sass<b>)", false, true},
        {"@import a.css", "import(css<\"a.css\">)", false, true},
        {"@import #{$a}", "error: dynamic @import paths are not supported @1:1", false, true},
        {"@import #{$a}.css", "import(css<\"#{$a}.css\">)", false, true},
    });
}

// A plain-CSS import keeps its string as written; an interpolation in it stays an expression.
TEST(ParseAtRules, StaticImportKeepsItsInterpolation) {
    std::vector<ast::Statement> list = parse_ok("@import \"a/#{$b}.css\";");
    const auto& target =
        std::get<ast::import_target::Static>(list[0].get<ast::Statement::ImportRule>().targets[0]);
    // Text and expression pieces alternate. The quotes belong to the outer text pieces, so writing
    // the pieces in order gives back the string as it stood.
    ASSERT_EQ(target.url.pieces.size(), 3u);
    EXPECT_EQ(target.url.pieces[0].text()->view(), "\"a/");
    EXPECT_EQ(dump(*target.url.pieces[1].expression()), "$b");
    EXPECT_EQ(target.url.pieces[2].text()->view(), ".css\"");

    // Here the source has no quotes; they are added to the first and last text pieces, so both
    // syntaxes yield the same form.
    Result<ast::Stylesheet> indented = parser::parse_stylesheet("@import a#{$b}.css", false, true);
    const auto& unquoted = std::get<ast::import_target::Static>(
        indented.value().statements[0].get<ast::Statement::ImportRule>().targets[0]);
    ASSERT_EQ(unquoted.url.pieces.size(), 3u);
    EXPECT_EQ(unquoted.url.pieces[0].text()->view(), "\"a");
    EXPECT_EQ(dump(*unquoted.url.pieces[1].expression()), "$b");
    EXPECT_EQ(unquoted.url.pieces[2].text()->view(), ".css\"");
}

// An empty "with ()" equals none at all, and a comma may follow the last variable. A misplaced
// rule is still parsed to its end before its place is judged: in "a{} @use \"a\" as 1;" the bad
// identifier is reported, not the order. Unlike "using" in @include, "as" is matched in lower
// case, so "AS b" is taken for a declaration. An unwanted flag is reported at the start of its
// variable, column 16, not at the flag.
TEST(ParseAtRules, Use) {
    expect_cases({
        {"@use \"a\";", "use(a)"},
        {"@use \"a\" as b;", "use(a as b)"},
        {"@use \"a\" as *;", "use(a as *)"},
        {"@use \"a\" with ($x: 1, $y: 2 !default,);", "use(a $x=1 $y=2!)"},
        {"@use \"a\" with ();", "use(a)"},
        {"@use \"a\" as 1x;", "error: Expected identifier. @1:13"},
        {"@use a;", "error: expected a string. @1:1"},
        {"@use \"#{$x}\";", "error: dynamic module URLs are not supported @1:1"},
        {"@use \"a\" with ($x: 1 !global);", "error: Invalid flag name. @1:16"},
        {"@use \"a\" with $x;", "error: expected \"(\". @1:15"},
        {"@use \"a\" with (x: 1);", "error: expected \"$\". @1:16"},
        {"@use \"a\" with ($x 1);", "error: expected \":\". @1:19"},
        {"@use \"a\" with ($x: 1 $y: 2);", "error: expected \")\". @1:24"},
        {"@use \"a\" with ($x: 1,", "error: expected \"$\". @1:22"},
        {"a{@use \"a\";}", "error: This at-rule is not allowed here. @1:3"},
        {"a{} @use \"a\";", "error: @use rules must be written before any other rules. @1:5"},
        {"a{} @use \"a\" as 1;", "error: Expected identifier. @1:17"},
        {"@use \"a\" AS b;", "error: expected \":\" in declaration @1:15"},
    });
    std::vector<ast::Statement> list = parse_ok("@use \"a\" as b ;");
    // The space before the semicolon counts: "@use \"a\" as b" has 13 characters, and the length
    // is 14.
    EXPECT_EQ(list[0].get<ast::Statement::UseRule>().length, 14u);
}

// Names such as url and expression are refused for functions, "Type" shows that letter case does
// not help, and a vendor prefix is looked through for element. "-element" passes because a prefix
// needs a second hyphen. $a_b and $a-b are one name, so the second is a duplicate, reported at
// column 19. An unknown at-rule is fine in a mixin but not in a function, not even inside a nested
// @if; that error carries no position and shows as 0:0.
TEST(ParseAtRules, CallableDefinitions) {
    expect_cases({
        {"@mixin m {}", "mixin m(){}"},
        {"@mixin m() {}", "mixin m(){}"},
        {"@function f($a, $b: 1, $args...) {}", "function f($a, $b: 1, $args...){}"},
        {"@function f($a, ) {}", "function f($a){}"},
        {"@function AND() {}", "function AND(){}"},
        {"@function -x-and() {}", "function -x-and(){}"},
        {"@function -element() {}", "function -element(){}"},
        {"@mixin m { @foo; a: b; }", "mixin m(){@foo<>; decl(a: u(b))}"},
        {"@function f($a_b, $a-b) {}", "error: Duplicate parameter. @1:19"},
        {"@function f($a $b) {}", "error: expected \")\" @1:16"},
        {"@function f(a) {}", "error: expected a parameter @1:13"},
        {"@function f($a, ", "error: expected a parameter @1:17"},
        {"@function url() {}", "error: Invalid function name. @1:11"},
        {"@function -webkit-element() {}", "error: Invalid function name. @1:11"},
        {"@function Type() {}", "error: Invalid function name. @1:11"},
        {"@function expression() {}", "error: Invalid function name. @1:11"},
        {"@function f() { @if $x { @foo; } }", "error: This at-rule is not allowed here. @0:0"},
    });
    // Gives line, column and length of the declaration, which starts at the name and not at the
    // @mixin keyword.
    auto span = [](std::string_view source) {
        std::vector<ast::Statement> list = parse_ok(source);
        const auto& d = *list[0].get<ast::Statement::MixinRule>().declaration;
        return std::to_string(d.line) + ":" + std::to_string(d.column) + "+" +
               std::to_string(d.length);
    };
    EXPECT_EQ(span("@mixin m {}"), "1:8+1");
    // With parameters the length reaches the closing parenthesis and includes the space before the
    // list: "m ($a)" has 6 characters, while a bare "m" has 1.
    EXPECT_EQ(span("@mixin  m ($a) {}"), "1:9+6");
    std::vector<ast::Statement> list = parse_ok("@mixin m($a: 1 2, $b) {}");
    const auto& p = list[0].get<ast::Statement::MixinRule>().declaration->parameters.parameters;
    EXPECT_EQ(p[0].default_line, 1u);
    // The default "1 2" is a list, and its position is that of the first item, column 14.
    EXPECT_EQ(p[0].default_column, 14u);
    // Positions count from 1, so 0 marks a parameter that has no default.
    EXPECT_EQ(p[1].default_column, 0u);
}

// A function name beginning with -- or an @FUNCTION in capitals gives a block of descriptors
// instead of a Sass function. Their values are kept as raw text with the leading space, and a
// semicolon inside quotes or brackets does not end them. When the descriptor's name is
// interpolated, the value is parsed as an expression or a nested block instead. Brackets must
// match in kind: "(a]" asks for ")" at column 29, and a surplus ")" is reported as a missing
// semicolon.
TEST(ParseAtRules, InterpolatedAndDescriptorAtRules) {
    expect_cases({
        {"@#{$name} a b;", "@[#{$name}]<a b>;"},
        {"@foo-#{$x}-bar {}", "@[foo-#{$x}-bar]<>{}"},
        {"@function --double(--x) { result: calc(var(--x) * 2); }",
         "descriptors@function<--double(--x)>{result:raw< calc(var(--x) * 2)>}"},
        {"@FUNCTION f { a: 'x;y'; b: [c; d] }",
         "descriptors@FUNCTION<f>{a:raw< 'x;y'>; b:raw< [c; d] >}"},
        {"@function --f() { #{$p}: 1px + 2px; }",
         "descriptors@function<--f()>{#{$p}:expr<(1px + 2px)>}"},
        {"@function --f() { #{$p}: { a: 1; b: 2 } }",
         "descriptors@function<--f()>{#{$p}:nested<2>}"},
        {"@MIXIN foo;", "error: expected \"{\". @1:11"},
        {"@function --f() { result: a) }", "error: expected \";\". @1:28"},
        {"@function --f() { result: (a] }", "error: expected \")\". @1:29"},
        {"@function --f() { result: (a", "error: expected \")\". @1:29"},
        {"@function --f() { result }", "error: expected \":\". @1:26"},
        {"@function --f() { a: b", "error: expected \"}\". @1:23"},
        {"@#{a} x;", "error: Interpolation isn't allowed in plain CSS. @1:2", true},
    });
    std::vector<ast::Statement> list = parse_ok("@foo-#{$x}-bar {}");
    const auto& name = list[0].get<ast::Statement::InterpolatedAtRule>().name;
    // The hyphens beside the interpolation stay with the text pieces, so the middle piece is the
    // expression alone.
    ASSERT_EQ(name.pieces.size(), 3u);
    EXPECT_EQ(name.pieces[0].text()->view(), "foo-");
    EXPECT_EQ(name.pieces[2].text()->view(), "-bar");
}

}  // namespace
