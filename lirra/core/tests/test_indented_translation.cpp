// The indented syntax rewritten as SCSS text: each statement on its source line and column,
// blocks opened at the end of their parent's line and closed after their last child.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast.h"
#include "sass_parser/indented.h"

namespace lirra {
namespace {

std::string translated(std::string_view source) {
    Result<std::string> r = sass_parser::translate_indented(source);
    if (!r)
        return "error: " + r.error().message + " @" + std::to_string(r.error().line) + ":" +
               std::to_string(r.error().column);
    return r.value();
}

struct Case {
    const char* source;
    const char* scss;
};

TEST(IndentedTranslation, RewritesLinesAsScssOnTheirSourceLines) {
    const Case cases[] = {
        {"", ""},
        // Blocks that end together close on the same line.
        {"a\n  color: red\n  b\n    x: y\n", "a {\n  color: red;\n  b {\n    x: y; } }\n"},
        {"a\n  b\n    c\n      d: e\nf\n", "a {\n  b {\n    c {\n      d: e; } } }\nf {}\n"},
        {"a\n  color: red;\n", "a {\n  color: red; }\n"},
        {"a:hover\n  x: y\n", "a:hover {\n  x: y; }\n"},
        {"@media screen\n", "@media screen {}\n"},
        {"@font-face\n", "@font-face;\n"},
        {"@include foo using ($x)\n@include foo\n", "@include foo using ($x) {}\n@include foo;\n"},
        {"=m($a)\n  x: $a\n+m(1)\n", "=m($a) {\n  x: $a; }\n+m(1);\n"},
        {"a\n  @extend .b\n", "a {\n  @extend .b; }\n"},
        // Headers completed from the next non-blank line, which keeps its own line.
        {"$x:\n  1px\n", "$x:\n  1px;\n"},
        {"$x:\n\n    1px\n", "$x:\n\n    1px;\n"},
        {"@if\n$a\n  b: c\n", "@if\n$a {\n  b: c; }\n"},
        {"@else if\n  $a\n@else\n", "@else if\n  $a {}\n@else {}\n"},
        {"@for $i from 1\nthrough 3\n@for $i from 1 through 3\n",
         "@for $i from 1\nthrough 3 {}\n@for $i from 1 through 3 {}\n"},
        {"@each $x\nin a, b\n  c: $x\n", "@each $x\nin a, b {\n  c: $x; }\n"},
        {"@each $k,\n$v\nin $m\n", "@each $k,\n$v\nin $m {}\n"},
        {"@for $i\nfrom 1\n\nto 3\n", "@for $i\nfrom 1\n\nto 3 {}\n"},
        {"@forward 'a' show\n  b\n", "@forward 'a' show\n  b;\n"},
        {"@use 'a' as *\n", "@use 'a' as *;\n"},
        // Continuation lines: open brackets, a selector's comma, a trailing operator.
        {"@use 'a' with (\n  $b: 1\n)\n", "@use 'a' with (\n  $b: 1\n);\n"},
        {"a,\nb\n  c: d\n", "a,\nb {\n  c: d; }\n"},
        {"$list: a,\nb\n", "$list: a,;\nb {}\n"},
        {"a\n  width: 10px +\n    5px\n  w: a-\n  v: 10px -\n    5px\n",
         "a {\n  width: 10px +\n    5px;\n  w: a-;\n  v: 10px -\n    5px; }\n"},
        {"a\n  font: 12px\n    family: x\n", "a {\n  font: 12px {\n    family: x; } }\n"},
        // Line comments: cut outside strings and url( calls; kept in an unquoted @import.
        {"a\n  b: 'x//y' // z\n  c: url(http://x) // d\n",
         "a {\n  b: 'x//y';\n  c: url(http://x); }\n"},
        {"@import foo // bar\n@import 'foo' // bar\n", "@import foo // bar;\n@import 'foo';\n"},
        // Silent comments take their deeper lines with them; alignment keeps the next
        // statement on its own line.
        {"a\n  // one\n      two\n\n  x: y\n", "a {\n\n\n\n  x: y; }\n"},
        {"// c\n  deeper\n\nb\n", "\n\n\nb {}\n"},
        // Loud comments.
        {"/* a */\nb\n", "/* a */\nb {}\n"},
        {"/* a */ // b\n", "/* a */\n"},
        {"/* a\n   b\n", "/* a\n * b */\n"},
        {"/*\n\n   b\n", "/* b */\n"},
        {"a\n  /* x\n     y\n\n     z */\n", "a {\n  /* x\n* y\n*\n* z */ }\n"},
        // Custom properties run over their open brackets, verbatim.
        {"--x: {\n  a: b\n}\n", "--x: {\n  a: b\n};\n"},
        {"a\n  --y: [1,\n    2] // kept\n", "a {\n  --y: [1,\n    2] // kept; }\n"},
        // Line ends: CR LF, a lone CR and a form feed each end a line.
        {"a\r\rb", "a {}\n\nb {}\n"},
        {"a\r\n  b: c\fd", "a {\n  b: c; }\nd {}\n"},
        {"\xEF\xBB\xBF"
         "a\n  b: c\n",
         "a {\n  b: c; }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(translated(c.source), c.scss) << c.source;
}

// "name:value" without a space after the colon is a selector, with or without children; when the
// line could also be a declaration missing its space, a warning names it.
TEST(IndentedTranslation, ColonWithoutSpaceIsASelectorAndWarnsWhenChildless) {
    struct WarnCase {
        const char* source;
        const char* scss;
        const char* warning;  // empty: none
        uint64_t line, column;
    };
    const WarnCase cases[] = {
        {"a:hover\n", "a:hover {}\n",
         "This line is an empty style rule; write \"a: hover\" for a declaration.", 1, 1},
        {"a\n  color:red\n", "a {\n  color:red {} }\n",
         "This line is an empty style rule; write \"color: red\" for a declaration.", 2, 3},
        {"a\n  #{$p}-top:1px // c\n", "a {\n  #{$p}-top:1px {} }\n",
         "This line is an empty style rule; write \"#{$p}-top: 1px\" for a declaration.", 2, 3},
        {"li\n  p:empty\n", "li {\n  p:empty {} }\n",
         "This line is an empty style rule; write \"p: empty\" for a declaration.", 2, 3},
        {"li\n  a:hover\n    x: y\n", "li {\n  a:hover {\n    x: y; } }\n", "", 0, 0},
        {"color: red\n", "color: red;\n", "", 0, 0},
        {"b::before\n", "b::before {}\n", "", 0, 0},
        {"&:hover\n", "&:hover {}\n", "", 0, 0},
        {".a:not(.b)\n", ".a:not(.b) {}\n", "", 0, 0},
        {"a:hover,\nb:focus\n", "a:hover,\nb:focus {}\n", "", 0, 0},
        {"@media screen\n", "@media screen {}\n", "", 0, 0},
    };
    for (const WarnCase& c : cases) {
        std::vector<SourceWarning> warnings;
        Result<std::string> r = sass_parser::translate_indented(c.source, &warnings);
        ASSERT_TRUE(r) << c.source;
        EXPECT_EQ(r.value(), c.scss) << c.source;
        if (*c.warning == '\0') {
            EXPECT_TRUE(warnings.empty()) << c.source;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.source;
        EXPECT_EQ(warnings[0].message, c.warning);
        EXPECT_EQ(warnings[0].span.line, c.line) << c.source;
        EXPECT_EQ(warnings[0].span.column, c.column) << c.source;
    }

    // A childless "a:hover" beneath a rule is an empty nested rule, not a declaration.
    Result<ast::Stylesheet> sheet = sass_parser::parse_indented("li\n  a:hover\n");
    ASSERT_TRUE(sheet) << sheet.error().message;
    ASSERT_EQ(sheet.value().statements.size(), 1u);
    const auto& rule = sheet.value().statements[0].get<ast::Statement::StyleRule>();
    ASSERT_EQ(rule.children.size(), 1u);
    EXPECT_EQ(rule.children[0].kind(), ast::StatementKind::StyleRule);
}

TEST(IndentedTranslation, ParsedStatementsKeepTheirSourcePositions) {
    // Silent comments on lines 2 to 9 (CR-only line ends), then a rule on line 10.
    std::string source = "$a: 1\r// one\r";
    for (int i = 3; i <= 9; ++i) source += "  // more\r";
    source += "b\r  c: d\r";
    Result<ast::Stylesheet> sheet = sass_parser::parse_indented(source);
    ASSERT_TRUE(sheet) << sheet.error().message;
    ASSERT_EQ(sheet.value().statements.size(), 2u);
    const auto& rule = sheet.value().statements[1].get<ast::Statement::StyleRule>();
    EXPECT_EQ(rule.line, 10u);
    EXPECT_EQ(rule.column, 1u);
    ASSERT_EQ(rule.children.size(), 1u);
    const auto& decl = rule.children[0].get<ast::Statement::Declaration>();
    EXPECT_EQ(decl.line, 11u);
    EXPECT_EQ(decl.column, 3u);
}

TEST(IndentedTranslation, EmptySourceParsesToAnEmptyStylesheet) {
    for (const char* source : {"", "\n\n", "// only a comment\n"}) {
        Result<ast::Stylesheet> sheet = sass_parser::parse_indented(source);
        ASSERT_TRUE(sheet) << source;
        EXPECT_TRUE(sheet.value().statements.empty()) << source;
    }
}

// A statement that never completes swallows the rest of the file; that must stay linear in the
// file's size (a rescan per joined line would take minutes here).
TEST(IndentedTranslation, LongRunawayStatementsStayLinear) {
    const std::string openers[] = {"a: f(\n", "@each $x\n", "$x\n", "--x: (\n", "/* #{\n"};
    for (const std::string& opener : openers) {
        std::string source = opener;
        for (int i = 0; i < 40000; ++i) source += "  // x\n";
        Result<std::string> r = sass_parser::translate_indented(source);
        EXPECT_TRUE(r || !r.error().message.empty()) << opener;
    }
}

}  // namespace
}  // namespace lirra
