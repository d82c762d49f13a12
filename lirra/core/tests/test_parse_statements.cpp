// The statement loop, style rules and declarations, variables and control flow.
#include <gtest/gtest.h>

#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// These tests parse whole stylesheets and compare the dump of the statements, or the error text,
// with what is expected. Rows in the tables name the source, the expected text and, where needed,
// the syntax mode, and a shared function runs them. The later tests inspect the tree itself for
// facts the dump leaves out, such as source spans, comment pieces and the nested flag. Both ways
// go through the full statement loop, so positions are those of the source text.
struct Case {
    const char* source;
    const char* expected;
    // Both modes default to off, so ordinary Sass rows can leave them out. Order matters, because
    // rows fill the fields by position.
    bool plain_css = false;
    bool from_indented = false;
};

void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(parse_dump(c.source, c.plain_css, c.from_indented), c.expected) << c.source;
}

TEST(ParseStatements, Shapes) {
    // At-rule names are matched by case: "@Mixin" and "@KEYFRAMES" are kept as plain at-rules and
    // not as the Sass mixin or the keyframes statement. A style rule's prelude keeps the space
    // before the brace. In the indented shorthands "+foo" is an include, but "+ a" with a space is
    // a selector that begins with a combinator.
    expect_cases({
        {"", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF"
         "a{}",
         "rule<a>{}"},
        {";;;", ""},
        {"a { }", "rule<a >{}"},
        {"{ a: b }", "rule<>{decl(a: u(b))}"},
        {"/* x */", "comment< x >"},
        {"@foo;", "@foo<>;"},
        {"@foo {}", "@foo<>{}"},
        {"@foo bar", "@foo<bar>;"},
        {"@charset 'utf-8';", "@charset<\"utf-8\">;"},
        {"@Mixin x {}", "descriptors@Mixin<x>{}"},
        {"@KEYFRAMES x {}", "@KEYFRAMES<x>{}"},
        {"@-webkit-keyframes k { from { a: b } }",
         "keyframes@-webkit-keyframes<k>{rule<from >{decl(a: u(b))}}"},
        {"@-moz-document url-prefix() { a {} }", "@-moz-document<url-prefix()>{rule<a >{}}"},
        {"@content;", "content()"},
        {"@content(1, $a: 2);", "content(1, $a: 2)"},
        {"a { b { c: d } }", "rule<a >{rule<b >{decl(c: u(d))}}"},
        {"@media screen {}", "@media<typed<screen>>{}", true},
        {"@function --f() {}", "descriptors@function<--f()>{}", true},
        // The indented-syntax shorthands.
        {"+foo;", "include(foo())", false, true},
        {"+ a {}", "rule<+ a >{}", false, true},
        {"=foo {}", "mixin foo(){}", false, true},
        {"\\a {}", "rule<a >{}", false, true},
    });
}

TEST(ParseStatements, IfAndElseClauses) {
    // The parser has to look past comments to learn whether an else clause follows. If one does,
    // the comment is dropped. If not, the comment must come back as its own statement, and another
    // at-rule after the block must still be parsed.
    expect_cases({
        {"@if $a {} @else if $b {} @else {}", "if($a){}($b){}(else){}"},
        {"@if $a {} @elseif $b {} @else {}", "if($a){}($b){}(else){}"},
        {"@if $a {} /* c */ @else {}", "if($a){}(else){}"},
        {"@if $a {} /* c */ a {}", "if($a){} comment< c > rule<a >{}"},
        {"@if $a {} @foo;", "if($a){} @foo<>;"},
    });
}

TEST(ParseStatements, RuleOrDeclaration) {
    expect_cases({
        {"a: b;", "decl(a: u(b))"},
        {"a:hover{color:red}", "rule<a:hover>{decl(color: color(255,0,0,1))}"},
        {"a: hover {color:red}", "nested(a: u(hover)){decl(color: color(255,0,0,1))}"},
        {"font:{family: x}", "nested(font){decl(family: u(x))}"},
        {"margin: { top: 1px; }", "nested(margin){decl(top: 1px)}"},
        {"a:b{c:d}", "rule<a:b>{decl(c: u(d))}"},
        {"a:/**/{c:d}", "nested(a){decl(c: u(d))}"},
        {"color: red !important;", "decl(color: color(255,0,0,1) !important)"},
        {"a: b, c !IMPORTANT", "decl(a: comma[u(b), u(c)] !important)"},
        {":a: b", "decl(:a: u(b))"},
        {"a #{$b} c: d", "decl(a #{$b} c: u(d))"},
        {"--x: {a: b}", "custom(--x:< {a: b}>)"},
    });
}

TEST(ParseStatements, CustomPropertyValues) {
    // The value is stored as raw text from just after the colon, so a leading space survives,
    // shortened to one. The line break before a closing brace becomes a space. Semicolons inside
    // braces, quotes or an escape belong to the value.
    expect_cases({
        {"--x: 1", "custom(--x:< 1>)"},
        {"--x:  a   b;", "custom(--x:< a b>)"},
        {"--x: a\n\n  b;", "custom(--x:< a\n  b>)"},
        {"--x: {a: b};", "custom(--x:< {a: b}>)"},
        {"a{--x: a\n}", "rule<a>{custom(--x:< a >)}"},
        {"--x: #{1 + 2}px;", "custom(--x:< #{(1 + 2)}px>)"},
        {"--x: 'a;b' \\;", "custom(--x:< 'a;b' \\;>)"},
        // A line standing alone between two line breaks keeps both breaks.
        {"--x: a\n\"b\"\nc;", "custom(--x:< a\n\"b\"\nc>)"},
    });
}

TEST(ParseStatements, VariablesAndLoops) {
    // Underscores in names turn into hyphens. The bounds of @for are read as additive expressions,
    // so "1+1" is allowed, but in "1 to 2 < 3" the bound ends at 2 and "<" at column 21 stands
    // where the block should open. @while takes a full comparison.
    expect_cases({
        {"$a_b: 1", "var($a-b: 1)"},
        {"math.$pi: 3", "var(math.$pi: 3)"},
        {"$a: 1 !default !global;", "var($a: 1 !default !global)"},
        {"@each $k, $v in $map {}", "each($k, $v in $map){}"},
        {"@for $i from 1 through 3 {}", "for($i 1 through 3){}"},
        {"@for $i from 1 to 3 {}", "for($i 1 to 3){}"},
        {"@for $i from 1+1 to 5 {}", "for($i (1 + 1) to 5){}"},
        {"@for $i from 1 to 2 < 3 {}", "error: expected \"{\". @1:21"},
        {"@while $i > 0 { $i: $i - 1; }", "while(($i > 0)){var($i: ($i - 1))}"},
    });
}

TEST(ParseStatements, Errors) {
    // Rows ending in @0:0 are rejected without a source position: they concern statements that may
    // not stand inside a nested declaration. The check on "--" names comes before the one that
    // bans mixins in plain CSS, so both modes give the same message. In "--x: (a;" the semicolon
    // belongs to the open parenthesis, which puts the error at the end of input. Flags are matched
    // by case, so "!Default" is refused, although "!IMPORTANT" is accepted on a declaration.
    expect_cases({
        {"}", "error: unexpected \"}\" @1:1"},
        {"a {", "error: expected \"}\". @1:4"},
        {"a { b: c", "error: expected \"}\". @1:9"},
        {"@else {}", "error: This at-rule is not allowed here. @1:1"},
        {"@mixin --x {}",
         "error: Sass @mixin names beginning with -- are forbidden for forward-compatibility with "
         "plain CSS mixins. @1:1"},
        {"@mixin --x {}",
         "error: Sass @mixin names beginning with -- are forbidden for forward-compatibility with "
         "plain CSS mixins. @1:1",
         true},
        {"=  --x {}",
         "error: Sass @mixin names beginning with -- are forbidden for forward-compatibility with "
         "plain CSS mixins. @1:4",
         false, true},
        {"@charset utf-8;", "error: Expected string. @1:10"},
        {"@ {}", "error: expected an identifier @1:2"},
        {"a { b", "error: expected \":\" in declaration @1:6"},
        {"color: red !foo;", "error: expected \";\". @1:12"},
        {"--x: (a;", "error: expected \")\". @1:9"},
        {"--x: [a);", "error: expected \"]\". @1:8"},
        {"--x: a);", "error: expected \";\". @1:7"},
        {"--x: \"a\n\";", "error: Expected \". @1:8"},
        {"x: { b { c: d } }", "error: expected \":\". @0:0"},
        {"x: { @foo; }", "error: This at-rule is not allowed here. @0:0"},
        {"$a: 1 !Default;", "error: invalid flag !Default @1:1"},
        {"$a 1;", "error: expected \":\" after variable name @1:4"},
        {"@if $a {} @else foo {}", "error: expected \"{\". @1:17"},
        {"@each k in $l {}", "error: expected a variable after @each @1:7"},
        {"@each $k of $l {}", "error: expected \"in\" @1:10"},
        {"@for i from 1 to 2 {}", "error: expected a variable after @for @1:6"},
        {"@for $i in 1 to 2 {}", "error: expected \"from\" @1:8"},
        {"@for $i from 1 until 3 {}", "error: expected \"through\" or \"to\" @1:15"},
        {"a !b {}", "error: expected \"{\". @1:3"},
    });
}

TEST(ParseStatements, PlainCssRejectsSassStatements) {
    // Each refusal is placed at the construct itself, such as the "{" at column 8 for a nested
    // declaration. Nested style rules are valid plain CSS, so the last row parses.
    expect_cases({
        {"// x", "error: Silent comments aren't allowed in plain CSS. @1:1", true},
        {"a {}\n  // x", "error: Silent comments aren't allowed in plain CSS. @2:3", true},
        {"/* a #{1 + 1} b */", "error: Interpolation isn't allowed in plain CSS. @1:6", true},
        {"@include x;", "error: This at-rule isn't allowed in plain CSS. @1:1", true},
        {"a { @extend b; }", "error: This at-rule isn't allowed in plain CSS. @1:5", true},
        {"@mixin m {}", "error: This at-rule isn't allowed in plain CSS. @1:1", true},
        {"$x: 1;", "error: Sass variables aren't allowed in plain CSS. @1:1", true},
        {"a { b: { c: d } }", "error: Nested declarations aren't allowed in plain CSS. @1:8", true},
        {"a { b{c:d} }", "rule<a >{rule<b>{decl(c: u(d))}}", true},
    });
}

TEST(ParseStatements, CommentsKeepTheirPieces) {
    std::vector<ast::Statement> list = parse_ok("/* a #{1 + 1} b */\n/* x\r\ny\fz */");
    ASSERT_EQ(list.size(), 2u);
    const auto& first = list[0].get<ast::Statement::LoudComment>();
    // Text, expression, text: the comment is not flattened, because the expression has yet to be
    // evaluated.
    ASSERT_EQ(first.text.pieces.size(), 3u);
    EXPECT_TRUE(first.text.pieces[0].is_text());
    EXPECT_FALSE(first.text.pieces[1].is_text());
    // A carriage return with a line feed, and a form feed, each become one newline.
    EXPECT_EQ(dump(list[1].get<ast::Statement::LoudComment>().text), " x\ny\nz ");
}

TEST(ParseStatements, SourcePositions) {
    std::vector<ast::Statement> list =
        parse_ok("a #{$b} c {\n  d { }\n}\n  /* x\n */\n  @foo {\n}\n$v: 1 !default ;");
    ASSERT_EQ(list.size(), 4u);
    const auto& rule = list[0].get<ast::Statement::StyleRule>();
    EXPECT_EQ(rule.line, 1u);
    EXPECT_EQ(rule.column, 1u);
    EXPECT_EQ(rule.brace_line, 1u);
    EXPECT_EQ(rule.end_line, 3u);
    EXPECT_FALSE(rule.nested);
    ASSERT_EQ(rule.interpolation_spans.size(), 1u);
    // The columns cover the expression inside the braces: "$b" starts at column 5, and 7 is the
    // column just past it, where "}" stands.
    EXPECT_EQ(rule.interpolation_spans[0], (ast::InterpolationSpan{1, 5, 7}));
    const auto& inner = rule.children[0].get<ast::Statement::StyleRule>();
    EXPECT_TRUE(inner.nested);
    // Spans belong to the rule whose own selector holds the interpolation, so the outer rule's
    // span does not appear here.
    EXPECT_TRUE(inner.interpolation_spans.empty());
    EXPECT_EQ(inner.line, 2u);
    EXPECT_EQ(inner.column, 3u);

    const auto& comment = list[1].get<ast::Statement::LoudComment>();
    EXPECT_EQ(comment.span, (ast::SourceMapSpan{0, 4, 5, 3, 2, 0, 0}));

    const auto& at_rule = list[2].get<ast::Statement::AtRule>();
    EXPECT_EQ(at_rule.span, (ast::SourceMapSpan{0, 6, 7, 0, 2, 0, 6}));

    const auto& var = list[3].get<ast::Statement::VariableDeclaration>();
    // "$v: 1 !default" is 14 long. The flag is included, while the space and semicolon after it
    // are not.
    EXPECT_EQ(var.length, 14u);
    EXPECT_EQ(var.value_line, 8u);
    EXPECT_EQ(var.value_column, 5u);
}

TEST(ParseStatements, BlocklessAtRuleSpanIsItsLine) {
    std::vector<ast::Statement> list = parse_ok("\n @foo a\n b;");
    const auto& at_rule = list[0].get<ast::Statement::AtRule>();
    EXPECT_EQ(dump(at_rule.prelude), "a\n b");
    EXPECT_EQ(at_rule.span, (ast::SourceMapSpan{0, 3, 3, 0, 1, 0, 2}));
}

TEST(ParseStatements, NestedFlagFollowsTheEnclosingBody) {
    // Goes down through the first statement of each body, depth times, and reads the flag of the
    // style rule found there. The level pointer refers into the parsed list, so the list has to
    // stay alive for the whole walk. The statement reached at the end must be a style rule.
    auto nested_of = [](std::string_view source, size_t depth) {
        std::vector<ast::Statement> list = parse_ok(source);
        const std::vector<ast::Statement>* level = &list;
        for (size_t i = 0; i < depth; ++i) {
            const ast::Statement& st = level->front();
            if (const auto* m = st.as<ast::Statement::MixinRule>())
                level = &m->declaration->body;
            else if (const auto* f = st.as<ast::Statement::FunctionRule>())
                level = &f->declaration->body;
            else if (const auto* a = st.as<ast::Statement::AtRule>())
                level = &*a->children;
            else if (const auto* r = st.as<ast::Statement::IfRule>())
                level = &r->clauses[0].body;
            else if (const auto* media = st.as<ast::Statement::MediaRule>())
                level = &media->children;
            else if (const auto* inc = st.as<ast::Statement::IncludeRule>())
                level = &inc->content->statements;
        }
        return level->front().get<ast::Statement::StyleRule>().nested;
    };
    // Bodies of @mixin, @include and unknown at-rules mark their rules as nested even at the top
    // level. Those of @function, @if and @media leave the flag false there.
    EXPECT_TRUE(nested_of("@mixin m { a {} }", 1));
    EXPECT_FALSE(nested_of("@function f() { a {} }", 1));
    EXPECT_TRUE(nested_of("@foo { a {} }", 1));
    EXPECT_FALSE(nested_of("@if $x { a {} }", 1));
    EXPECT_FALSE(nested_of("@media print { a {} }", 1));
    EXPECT_TRUE(nested_of("@include m { a {} }", 1));
}

TEST(ParseStatements, ModuleRulesComeFirst) {
    // Variables, comments, @charset and @forward may come before @use. A style rule or an unknown
    // at-rule closes that opening section, even when it is empty, and the error points at the late
    // module rule.
    expect_cases({
        {"$a: 1; /* c */ @use \"a\";", "var($a: 1) comment< c > use(a)"},
        {"@charset \"x\"; @use \"a\";", "@charset<\"x\">; use(a)"},
        {"@forward \"f\"; @use \"a\";", "forward(f) use(a)"},
        {"a {} @use \"a\";", "error: @use rules must be written before any other rules. @1:6"},
        {"@foo; @forward \"a\";",
         "error: @forward rules must be written before any other rules. @1:7"},
    });
}

}  // namespace
