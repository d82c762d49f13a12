// The compile driver's parse stage: real parse errors with positions, and an honest answer for
// what this build cannot compile yet.
#include <gtest/gtest.h>

#include "driver/driver.h"

using namespace lirra;

namespace {

Result<std::string> compile(std::string_view source, uint8_t syntax = 0, bool with_url = false) {
    CompileOptions options;
    options.syntax = syntax;
    options.unicode = false;
    if (with_url) options.url = "/proj/style.scss", options.base_directory = "/proj";
    return driver::compile(source, options);
}

TEST(ParseDriver, ParseErrorsCarryTheirPosition) {
    Result<std::string> r = compile("a {\n  b: c !x;\n}", 0, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "expected \";\".");
    EXPECT_EQ(r.error().line, 2u);
    EXPECT_EQ(r.error().column, 8u);
    ASSERT_TRUE(r.error().rendered);
    EXPECT_TRUE(r.error().rendered->starts_with("Error: expected \";\".\n")) << *r.error().rendered;
    EXPECT_NE(r.error().rendered->find("style.scss 2:8  root stylesheet"), std::string::npos);

    Result<std::string> plain = compile("a { b: $c }", 2);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "Sass variables aren't allowed in plain CSS.");
    EXPECT_EQ(plain.error().column, 8u);
}

TEST(ParseDriver, WhatCannotBeCompiledYetSaysSo) {
    EXPECT_EQ(compile("").value(), "");
    EXPECT_EQ(compile(" ;; \n").value(), "");
    EXPECT_EQ(compile("a { b: c }").value(), "a {\n  b: c;\n}");
    // Plain CSS is copied through.
    EXPECT_EQ(compile("a { b: c }", 2).value(), "a {\n  b: c;\n}");
    // The indented syntax is read and evaluated, and its parse errors carry their position in
    // the indented source.
    EXPECT_EQ(compile("a\n  b: c", 1).value(), "a {\n  b: c;\n}");
    EXPECT_EQ(compile("// only a comment\n", 1).value(), "");
    Result<std::string> broken = compile("a\n  b: c\n  d: (e\n", 1);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().line, 3u) << broken.error().message;
}

TEST(ParseDriver, DeepNestingIsAStackOverflow) {
    std::string source = "a { b: ";
    for (int i = 0; i < 100000; ++i) source += "(";
    Result<std::string> r = compile(source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Stack Overflow");
}

}  // namespace
