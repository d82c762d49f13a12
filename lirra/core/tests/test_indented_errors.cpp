// Errors of the indented syntax: the translator's own messages and the parser's, each at its line
// and column in the indented source; deep nesting ends in "Stack Overflow", not a crash.
#include <gtest/gtest.h>

#include <string>

#include "arena/arena.h"
#include "sass_parser/indented.h"

namespace lirra {
namespace {

std::string outcome(std::string_view source) {
    Result<ast::Stylesheet> r = sass_parser::parse_indented(source);
    if (r) return "ok";
    return r.error().message + " @" + std::to_string(r.error().line) + ":" +
           std::to_string(r.error().column);
}

struct Case {
    const char* source;
    const char* error;
};

TEST(IndentedErrors, TranslationErrorsPointAtTheSourceLine) {
    const Case cases[] = {
        {"  a\n", "This line was indented unexpectedly. @1:3"},
        {"a\n    b: c\n  d: e\n", "This line was indented unexpectedly. @3:3"},
        // Only widths count: one tab is narrower than two spaces.
        {"a\n\t/* b */\n  d: e\n", "This line was indented unexpectedly. @3:3"},
        {"/* a */\n  b\n", "This line was indented unexpectedly. @2:3"},
        {"/* a */ b\n", "expected expression. @1:8"},
        // Columns count code points, not bytes.
        {"/* \xC3\xA9 */ b\n", "expected expression. @1:8"},
        {"// c\n  x\n\ny\n  /* a */ b\n", "expected expression. @5:10"},
        // The comment ran on to the next line inside an open interpolation.
        {"/* #{a\n}*/ b\n", "expected expression. @2:4"},
        {"--x: a\n  b\n", "Nothing may be indented beneath a custom property. @2:3"},
        {"@use 'a'\n  b\n", "Nothing may be indented beneath a @use rule. @2:3"},
        {"a\n  @extend .b\n    c\n", "Nothing may be indented beneath a @extend rule. @3:5"},
        {"@function --f()\n  result: 1\n    x: y\n",
         "Nothing may be indented beneath a @function result. @3:5"},
        {"a\n  color: red; margin: 0\n",
         "multiple statements on one line are not supported in the indented syntax. @2:15"},
        {"a\n  d: e;;\n",
         "multiple statements on one line are not supported in the indented syntax. @2:8"},
        {"a\n  b: f(1,\n    2); c: d\n",
         "multiple statements on one line are not supported in the indented syntax. @3:9"},
        // Just after the text of the line that lacks its colon.
        {"a\n  font: 12px\n    family\n", "expected \":\". @3:11"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.source), c.error) << c.source;
}

TEST(IndentedErrors, ParserErrorsPointAtTheIndentedSourceAfterCommentsAndLoneCarriageReturns) {
    // Line 5, column 11 is the "]": the silent comment, its deeper line and a blank line come
    // first, all ended by lone carriage returns.
    Result<ast::Stylesheet> r = sass_parser::parse_indented("// c\r  x\r\ra\r  d: (1 + ]\r");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().line, 5u);
    EXPECT_EQ(r.error().column, 11u);

    Result<ast::Stylesheet> same = sass_parser::parse_indented("// c\n  x\n\na\n  d: (1 + ]\n");
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error().message, r.error().message);
    EXPECT_EQ(same.error().span(), r.error().span());
}

// Nesting one level deeper per line: widths 0, 1, 2, ...
std::string staircase(int depth) {
    std::string source;
    for (int i = 0; i < depth; ++i) source += std::string(static_cast<size_t>(i), ' ') + "a\n";
    return source;
}

class StackGuardScope {
  public:
    explicit StackGuardScope(std::optional<size_t> limit)
        : previous_(arena::enter(arena::current_stack_position(), limit)) {}
    ~StackGuardScope() {
        arena::restore(previous_);
        arena::leave();
    }

  private:
    StackBudget previous_;
};

TEST(IndentedErrors, DeepNestingEndsInStackOverflow) {
    {
        StackGuardScope guard(64 * 1024);
        Result<std::string> r = sass_parser::translate_indented(staircase(3000));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Stack Overflow");
        EXPECT_GT(r.error().line, 1u);
        EXPECT_EQ(r.error().column, 1u);
    }
    {
        // With the default budget, whichever of translation and parsing runs out first reports it.
        StackGuardScope guard(std::nullopt);
        Result<ast::Stylesheet> r = sass_parser::parse_indented(staircase(2500));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Stack Overflow");
    }
    {
        // The guard does not trip on ordinary nesting.
        StackGuardScope guard(std::nullopt);
        EXPECT_TRUE(sass_parser::parse_indented(staircase(20)));
    }
}

}  // namespace
}  // namespace lirra
