// The selector module's functions compiled whole: global and module names, results through
// CSS and inspect(), argument checks and their messages with line:column, and the limits.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "compile_support.h"

namespace lirra {
namespace {

using testing::compile_text;

// "a { b: <value> }" under @use "sass:selector", giving the declaration's value or the error.
std::string value_of(const std::string& value) {
    testing::Compiled c = compile_text("@use \"sass:selector\";\na { b: " + value + " }");
    if (!c.ok) return "error: " + c.message + " @" + std::to_string(c.line) + ":" +
                      std::to_string(c.column);
    // The prefix is the expanded style's opening of the block. Output that does not start with it
    // is returned whole, so a mismatch shows the real CSS in the failure and the substr below
    // never starts past the end.
    const std::string prefix = "a {\n  b: ";
    if (!c.css.starts_with(prefix)) return c.css;
    // The three bytes left off are the closing ";\n}", so the CSS is taken to end without a
    // newline. For "a {\n  b: .x;\n}" that is 14 - 9 - 3 = 2 bytes, ".x".
    return c.css.substr(prefix.size(), c.css.size() - prefix.size() - 3);
}

// One row: value is pasted unescaped into the stylesheet as an expression, and expected is either
// the printed value or the full "error: message @line:column" text that value_of builds.
struct Case {
    const char* value;
    const char* expected;
};

void run(std::span<const Case> cases) {
    // EXPECT_EQ does not stop at a mismatch, so one run reports each failing row, with its
    // expression as the label.
    for (const Case& c : cases) EXPECT_EQ(value_of(c.value), c.expected) << c.value;
}

TEST(SelectorFunctions, ParseUnifySuperselectorSimpleSelectors) {
    // The row giving length 3 shows that a combinator is an element of its own: "a>b" is the list
    // a, >, b. The null result goes through inspect() because a declaration whose value is null is
    // left out of the CSS. Unifying ".x .a" with ".y .b" merges the last compounds to .a.b and
    // gives both orders of the unrelated parents. ".a" does not cover ":is(.a, .b)", since an
    // element with only .b matches the latter.
    const Case cases[] = {
        {"selector.parse(\"a>b, c\")", "a > b, c"},
        {"inspect(selector.parse(\"a>b, c\"))", "a > b, c"},
        {"length(selector.parse(\"a>b, c\"))", "2"},
        {"length(nth(selector.parse(\"a>b, c\"), 1))", "3"},
        {"selector.parse(a b)", "a b"},
        {"selector.parse((\"a\" \"b\", c))", "a b, c"},
        {"selector-parse('.x')", ".x"},
        {"selector.parse(12px)",
         "error: $selector: 12px is not a valid selector: it must be a string, @2:8"},
        {"selector.parse(\"\")", "error: $selector: expected selector. @2:8"},
        {"selector.parse(\"a{\")", "error: $selector: expected selector. @2:8"},
        {"selector.unify(\".a\", \".b\")", ".a.b"},
        {"inspect(selector.unify(\"a\", \"b\"))", "null"},
        {"selector-unify(\".x .a\", \".y .b\")", ".x .y .a.b, .y .x .a.b"},
        {"selector.unify(\".a, .b\", \".a, .b\")", ".a, .a.b, .b.a, .b"},
        {"selector.unify(\"::before\", \":hover\")", ":hover::before"},
        {"selector.unify(\"*|a\", \"ns|*\")", "ns|a"},
        {"selector.is-superselector(\".a, .b\", \".b.c\")", "true"},
        {"selector.is-superselector(\".a\", \".a.b\")", "true"},
        {"selector.is-superselector(\".a.b\", \".a\")", "false"},
        {"selector.is-superselector(\".a .b\", \".a > .b\")", "true"},
        {"selector.is-superselector(\".a > .b\", \".a .b\")", "false"},
        {"selector.is-superselector(\".a\", \":is(.a, .b)\")", "false"},
        {"is-superselector($sub: \".a.b\", $super: \".a\")", "true"},
        {"selector.simple-selectors(\"a.b\")", "a, .b"},
        {"selector.simple-selectors(\"a.b:hover\")", "a, .b, :hover"},
        {"selector.simple-selectors(\"a b\")", "error: $selector: expected selector. @2:8"},
        {"selector.simple-selectors(\"\")", "error: $selector: expected selector. @2:8"},
        {"selector.unify(\".a\")", "error: Missing argument $selector2. @2:8"},
        {"selector.parse(\"a\", \"b\")",
         "error: Only 1 argument allowed, but 2 were passed. @2:8"},
    };
    // There is no @use here, so the global name has to work alone. The hint is looked for in the
    // full report because the message compared in the table above holds just the first line.
    run(cases);
    // The error's second line.
    testing::Compiled bad = compile_text("a { b: selector-parse(1) }");
    EXPECT_NE(bad.report.find("a list of strings, or a list of lists of strings."),
              std::string::npos)
        << bad.report;
}

TEST(SelectorFunctions, NestAndAppend) {
    // Each "&" outside a pseudo-class argument ranges over the parents independently, the first
    // one slowest: ".a, .b" with "&.c &" gives 2 x 2 = 4 selectors. Inside ":not(&)" the whole
    // parent list goes in at once. An "&" in a quoted attribute value is plain text, so that
    // selector is nested as a descendant. nest joins with a space where append joins directly,
    // which is how "-x" becomes the suffix in ".a-x".
    const Case cases[] = {
        {"selector.nest(\".a, .b\", \"&.c &\")", ".a.c .a, .a.c .b, .b.c .a, .b.c .b"},
        {"selector.nest(\".a\", \":is(.b&)\")", ":is(.b.a)"},
        {"selector.nest(\".a\", \".b&\")",
         "error: \"&\" may only used at the beginning of a compound selector. @2:8"},
        {"selector.nest(\"&-x\")",
         "error: A top-level selector may not contain a parent selector with a suffix. @2:8"},
        {"selector.nest(\"&.a\")", "&.a"},
        {"selector.nest(\".a, .b\", \".c\")", ".a .c, .b .c"},
        {"selector.nest(\".a\", \"&:hover, &-x\")", ".a:hover, .a-x"},
        {"selector.nest(\".a, .b\", \":not(&)\")", ":not(.a, .b)"},
        {"selector.nest(\".a\", \"&\")", ".a"},
        {"selector.nest(\".a\", \".b &\")", ".b .a"},
        {"selector.nest(\".a, .b\", \".c, .d\")", ".a .c, .a .d, .b .c, .b .d"},
        {"selector.nest(\".a\", \"\")", ".a"},
        {"selector.nest(\".a\", \"[x='&']\")", ".a [x=\"&\"]"},
        {"selector-nest(\"&.a\", \".b\")", "&.a .b"},
        {"selector.nest(\".a\", \"b{\")",
         "error: Invalid selector produced by selector-nest(): .a b{ @2:8"},
        {"selector.nest()", "error: $selectors: At least one selector must be passed. @2:8"},
        {"selector.append(\".a\", \"*\")", "error: Can't append * to .a. @2:8"},
        {"selector.append(\".a >\", \".b\")",
         "error: Selector \".a >\" can't be used as a parent in a compound selector. @2:8"},
        {"selector.append(\".a, .c\", \".b\")", ".a.b, .c.b"},
        {"selector.append(\".a\", \"-x\")", ".a-x"},
        {"selector.append(\".a\", \"> .b\")", "error: Can't append > .b to .a. @2:8"},
        {"selector.append(\".a\", \"ns|b\")", "error: Can't append ns|b to .a. @2:8"},
        {"selector.append(\".a\")", ".a"},
        {"selector.append()", "error: $selectors: At least one selector must be passed. @2:8"},
    };
    run(cases);
}

TEST(SelectorFunctions, ExtendAndReplace) {
    // extend keeps the original selector beside the new one, and replace drops it. With "> .a" and
    // extender "+ .b" the leading combinators cannot be combined, so extend still has its original
    // while replace is left with nothing and reports an error. A compound target must match in
    // full: "a.b" lacks .c, so ".b.c" leaves it unchanged. In the row with four positional
    // arguments and $x, the positional count is reported first.
    const Case cases[] = {
        {"selector.extend(\".a\", \"a b\", \".x\")",
         "error: Can't extend complex selector a b. @2:8"},
        {"selector.replace(\".a\", \"> .x\", \".y\")",
         "error: Can't extend complex selector > .x. @2:8"},
        {"selector-extend(\".a\", \".b\", \".c\", \".d\", $x: 1)",
         "error: Only 3 positional arguments allowed, but 4 were passed. @2:8"},
        {"selector.extend(\".a\", \".b\")", "error: Missing argument $extender. @2:8"},
        {"selector.extend(\".a.c\", \".a\", \".x .y\")", ".a.c, .x .c.y"},
        {"selector.replace(\".a.c\", \".a\", \".x .y\")", ".x .c.y"},
        {"selector.replace(\"> .a\", \".a\", \"+ .b\")",
         "error: selector-replace() produced an empty selector. @2:8"},
        {"selector.extend(\"> .a\", \".a\", \"+ .b\")", "> .a"},
        {"selector.replace(\"> .a\", \".a\", \"> .b\")", "> .b"},
        {"selector.extend(\".a\", \".a\", \".b\")", ".a, .b"},
        {"selector.replace(\".a\", \".a\", \".b\")", ".b"},
        {"selector.extend(\"a.b\", \".b.c\", \".x\")", "a.b"},
        {"selector.extend(\":not(.a)\", \".a\", \".b\")", ":not(.a):not(.b)"},
        {"selector.replace(\":not(.a)\", \".a\", \".b\")", ":not(.b)"},
        {"selector.extend(\":nth-child(2n of .a)\", \".a\", \".b\")", ":nth-child(2n of .a, .b)"},
        {"selector-extend(\".x .a\", \".a\", \".y .b\")", ".x .a, .x .y .b, .y .x .b"},
    };
    run(cases);
}

TEST(SelectorFunctions, ProductLimitEndsInAnError) {
    // Each shared ".c" parent doubles the interleavings: 2^24 would be far past the cap.
    std::string a = ".c", b = ".c";
    // The numbered classes differ between the two sides, so only the .c compounds can line up. One
    // round turns ".c .a0 .c" and ".c .b0 .c" into two orders, ".c .a0 .b0 .c" and ".c .b0 .a0
    // .c"; 24 rounds give 16,777,216 combinations against a cap of 100000.
    for (int i = 0; i < 24; ++i) {
        a += " .a" + std::to_string(i) + " .c";
        b += " .b" + std::to_string(i) + " .c";
    }
    EXPECT_EQ(value_of("selector.unify(\"" + a + " .x\", \"" + b + " .y\")"),
              "error: Selector operation exceeds the limit of 100000 selectors. @2:8");
    // A deep nest of :is() arguments ends in the stack guard, not a crash.
    std::string deep = ".a";
    // Each pass wraps the text once more, adding five bytes: two passes give ":is(:is(.a))", and
    // 3000 give 15,002 bytes.
    for (int i = 0; i < 3000; ++i) deep = ":is(" + deep + ")";
    std::string out = value_of("selector.is-superselector(\".a\", \"" + deep + "\")");
    // Three endings are accepted: the correct answer, the stack guard's error, or an error about
    // the $sub argument. Which one comes depends on how much stack the nesting uses, so the test
    // does not pin it; "false" still fails. The printed text is cut to 200 bytes because it could
    // hold the whole selector.
    EXPECT_TRUE(out == "true" || out.starts_with("error: Stack Overflow") ||
                out.starts_with("error: $sub:"))
        << out.substr(0, 200);
}

}  // namespace
}  // namespace lirra
