#include <gtest/gtest.h>

#include <string>

#include "compile_support.h"

using lirra::testing::compile_text;

namespace {

// type-of answers from texts kept for the thread: every kind keeps its own name, an argument
// list is told from a list, and the answers stay right from one compilation to the next.
TEST(SharedTexts, TypeOfNamesEachKind) {
    const char* scss =
        "@use \"sass:meta\";\n"
        "@function f($a...) { @return type-of($a) type-of(1 2); }\n"
        "@mixin m() {}\n"
        "a { b: type-of(1) type-of(1/2) type-of(red) type-of(x) type-of(()) type-of((a: b));\n"
        "  c: type-of(true) type-of(null) type-of(calc(1px + 10%)) f(1);\n"
        "  d: type-of(meta.get-function(f)) type-of(meta.get-mixin(m)) inspect(type-of(x) == string); }";
    const char* css =
        "a {\n  b: number number color string list map;\n"
        "  c: bool null calculation arglist list;\n"
        "  d: function mixin true;\n}";
    for (int round = 0; round < 2; ++round) EXPECT_EQ(compile_text(scss).summary(), css) << round;
}

}  // namespace
