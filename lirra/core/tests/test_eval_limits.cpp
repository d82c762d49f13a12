// Runaway depth in every recursive part of evaluation ends in "Stack Overflow", never a crash,
// also on a thread with a small stack; deep CSS trees are released without recursion; warnings
// of evaluation reach the warning sink.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "arena/arena.h"
#include "driver/driver.h"
#include "emit/css_tree.h"

namespace lirra {
namespace {

// Runs `body` on a thread whose stack is `bytes` (4 MiB unless given).
void on_small_stack(std::function<void()> body, size_t bytes = 4u << 20) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// CSS, or "Stack Overflow" when the depth is too much: nothing else.
void expect_css_or_overflow(const std::string& source, bool overflow_expected) {
    for (bool compressed : {false, true}) {
        CompileOptions o;
        o.compressed = compressed;
        Result<std::string> r = driver::compile(source, o);
        if (overflow_expected) {
            ASSERT_FALSE(r) << source.substr(0, 60);
            EXPECT_EQ(r.error().message, "Stack Overflow");
        } else if (!r) {
            EXPECT_EQ(r.error().message, "Stack Overflow") << source.substr(0, 60);
        }
    }
}

TEST(EvalLimits, DeepNestingFailsCleanly) {
    on_small_stack([] {
        for (int depth : {10, 300, 100000})
            expect_css_or_overflow(repeat("a { ", depth) + "x: y;" + repeat(" }", depth),
                                   depth == 100000);
        for (int depth : {10, 10000})
            expect_css_or_overflow(
                "a" + repeat(":not(", depth) + "b" + repeat(")", depth) + " { x: y }",
                depth == 10000);
        for (int depth : {10, 100000}) {
            expect_css_or_overflow("a { b: " + repeat("(", depth) + "1" + repeat(")", depth) + " }",
                                   depth == 100000);
            expect_css_or_overflow("a { b: " + repeat("[", depth) + "1" + repeat("]", depth) + " }",
                                   depth == 100000);
        }
    });
}

// A pseudo-class rewrite that a shallow rule ran is not answered again where it would run out
// of stack: at the least nesting where a rule with that selector alone ends in "Stack
// Overflow" (found with a selector of its own at each depth tried), it still does after a
// shallow rule with the same selector, and shallow rules that share it compile alike.
TEST(EvalLimits, RepeatedPseudoRewritesKeepTheStackGuard) {
    auto pseudo = [](int tag) {
        return "a" + repeat(":is(", 60) + "b" + std::to_string(tag) + repeat(")", 60);
    };
    auto nested = [](const std::string& selector, int depth) {
        return repeat("r { ", depth) + selector + " { x: y }" + repeat(" }", depth);
    };
    int depth = 0;
    for (int d = 10; d <= 2000 && depth == 0; d += 10) {
        CompileOptions o;
        if (!driver::compile(nested(pseudo(d), d), o)) depth = d;
    }
    ASSERT_NE(depth, 0);
    const std::string selector = pseudo(depth);
    expect_css_or_overflow(selector + " { x: y }\n" + nested(selector, depth), true);
    CompileOptions o;
    Result<std::string> twice =
        driver::compile(selector + " { x: y }\n" + selector + " { z: w }", o);
    ASSERT_TRUE(twice) << twice.error().message;
    EXPECT_EQ(twice.value(), selector + " {\n  x: y;\n}\n\n" + selector + " {\n  z: w;\n}");
}

TEST(EvalLimits, ShallowNestingStillCompiles) {
    CompileOptions o;
    Result<std::string> r = driver::compile(repeat("a { ", 50) + "x: y;" + repeat(" }", 50), o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), repeat("a ", 49) + "a {\n  x: y;\n}");
    Result<std::string> nots =
        driver::compile("a" + repeat(":not(", 20) + "b" + repeat(")", 20) + " { x: y }", o);
    ASSERT_TRUE(nots) << nots.error().message;
}

// The default budget holds the same nesting in every build, instrumented or not.
TEST(EvalLimits, DefaultBudgetHoldsTheDocumentedDepths) {
    const std::string fn = "@function f($n) { @if $n == 0 { @return 0; } @return f($n - 1); }";
    const std::string mixin = "@mixin m($n) { @if $n > 0 { x { @include m($n - 1); } } }";
    const std::string cases[] = {
        repeat("a { ", 300) + "x: y;" + repeat(" }", 300),
        "a" + repeat(":not(", 60) + "b" + repeat(")", 60) + " { x: y }",
        "a { b: " + repeat("(", 300) + "1" + repeat(")", 300) + " }",
        fn + " a { b: f(150); }",
        mixin + " a { @include m(80); }",
    };
    for (const std::string& source : cases) {
        CompileOptions o;
        Result<std::string> r = driver::compile(source, o);
        EXPECT_TRUE(r) << source.substr(0, 60) << ": " << r.error().message;
    }
}

// A budget larger than the thread's real stack is held to the stack: deep input ends in
// "Stack Overflow" instead of running off the end of it, and shallow input still compiles.
// The thread's stack (512 KiB in an ordinary build) grows with the instrumented frames.
TEST(EvalLimits, BudgetBeyondTheThreadStackFailsCleanly) {
    on_small_stack(
        [] {
            CompileOptions o;
            o.stack_limit = size_t{64} << 20;
            Result<std::string> shallow =
                driver::compile(repeat("a { ", 10) + "x: y;" + repeat(" }", 10), o);
            ASSERT_TRUE(shallow) << shallow.error().message;
            for (const std::string& deep :
                 {repeat("a { ", 100000) + "x: y;" + repeat(" }", 100000),
                  "a { b: " + repeat("(", 100000) + "1" + repeat(")", 100000) + " }",
                  std::string("@function f($n) { @return f($n + 1); } a { b: f(1); }")}) {
                Result<std::string> r = driver::compile(deep, o);
                ASSERT_FALSE(r) << deep.substr(0, 60);
                EXPECT_EQ(r.error().message, "Stack Overflow");
            }
        },
        (size_t{512} << 10) * kStackFrameScale);
}

TEST(EvalLimits, DeepCssTreesAreReleasedWithoutRecursion) {
    on_small_stack([] {
        CssNode root{{}, CssAtRule{}};
        CssNode* at = &root;
        for (int i = 0; i < 200000; ++i) {
            auto& a = std::get<CssAtRule>(at->data);
            a.children.push_back(CssNode{{}, CssAtRule{}});
            at = &a.children.back();
        }
        CssChild child;
        child.data.emplace<ChildBlockAtRule>();
        CssChild* c = &child;
        for (int i = 0; i < 200000; ++i) {
            auto& b = std::get<ChildBlockAtRule>(c->data);
            auto& r = b.children.emplace_back().data.emplace<ChildStyleRule>();
            c = &r.children.emplace_back();
            c->data.emplace<ChildBlockAtRule>();
        }
    });
}

struct Sink : diag::WarningSink {
    std::vector<std::string> texts;
    void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
};

TEST(EvalWarnings, BogusCombinatorsAreWarnedFiveTimes) {
    Sink sink;
    CompileOptions o;
    o.url = "/p/s.scss";
    o.base_directory = "/p";
    o.warning_sink = &sink;
    Result<std::string> r = driver::compile(repeat("a > > b { x: y }\n", 6), o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "");
    ASSERT_EQ(sink.texts.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(sink.texts[i].starts_with(
            "DEPRECATION WARNING [bogus-combinators]: The selector \"a > > b\" is invalid CSS. "
            "It will be omitted from the generated CSS.\nThis will be an error in Sass 2.0.0.\n\n"
            "More info: "))
            << sink.texts[i];
        EXPECT_NE(sink.texts[i].find("    s.scss " + std::to_string(i + 1) + ":1  root stylesheet"),
                  std::string::npos)
            << sink.texts[i];
    }
    EXPECT_TRUE(sink.texts[5].starts_with("WARNING: 1 repetitive deprecation warnings omitted."));

    // The piece of a list that is bogus is the one shown; without a URL nothing is warned.
    sink.texts.clear();
    ASSERT_TRUE(driver::compile("a,\n  b ~ ~ c { x: y }", o));
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("    s.scss 2:3  root stylesheet"), std::string::npos)
        << sink.texts[0];
    sink.texts.clear();
    o.url.reset();
    ASSERT_TRUE(driver::compile("a > > b { x: y }", o));
    EXPECT_TRUE(sink.texts.empty());
    // Silenced.
    o.url = "/p/s.scss";
    o.silenced_deprecations = {"bogus-combinators"};
    ASSERT_TRUE(driver::compile("a > > b { x: y }", o));
    EXPECT_TRUE(sink.texts.empty());
}

TEST(EvalWarnings, IndentedEmptyRuleWarnsAndWritesNothing) {
    Sink sink;
    CompileOptions o;
    o.syntax = 1;
    o.warning_sink = &sink;
    Result<std::string> r = driver::compile("li\n  a:hover\n", o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "");
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0],
              "WARNING: This line is an empty style rule; write \"a: hover\" for a "
              "declaration.\n    on line 2, column 3\n");
}

}  // namespace
}  // namespace lirra
