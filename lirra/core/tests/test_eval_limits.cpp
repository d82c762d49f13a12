// Runaway depth in every recursive part of evaluation ends in "Stack Overflow", never a crash,
// also on a thread with a small stack; deep CSS trees are released without recursion; warnings
// of evaluation reach the warning sink.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "arena/arena.h"
#include "driver/driver.h"
#include "emit/css_tree.h"
#include "importer/load_path_importer.h"
#include "lirra.h"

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

// Work and size without end in a stylesheet end in a positioned error, also through the C
// interface, long before the machine runs out of time or memory.
TEST(EvalLimits, RunawayWorkAndSizeFailCleanly) {
    const std::string work = "Loop iterations and calls exceeded 10000000";
    const std::string text = "Value exceeded 67108864 bytes";
    const std::string elements = "Value exceeded 4194304 elements";
    const std::string output = "CSS output exceeded 268435456 bytes";
    const std::string built = "Values built exceeded 4294967296 bytes";
    const std::string range =
        "@function range($n) { $l: (); @for $i from 1 through $n { $l: append($l, $i); } "
        "@return $l; }\n";
    const struct {
        std::string source;
        std::string message;
    } cases[] = {
        {"@for $i from 1 through 1000000000 { $x: $i; }", work},
        {"@for $i from 1 through 1000000000 { .a#{$i} { x: $i } }", output},
        {"@for $i from 1 through 100000 {\n  @for $j from 1 through 100000 { $x: $i * $j; }\n}",
         work},
        {range + "@for $i from 1 through 20 {\n  @each $j in range(100000) { $x: $j; }\n}",
         built},
        {range + "@each $x in range(100000000) { a { b: $x } }", built},
        {"$s: \"\";\n@for $i from 1 through 10000000 { $s: $s + \"x\"; }", built},
        {"@function f($n) { $i: 0; @while $i < $n { $i: $i + 1; } @return $i; }\n"
         "@for $k from 1 through 1000 { a { b: f(100000 - $k); } }",
         work},
        {"@mixin m($n) { @if $n > 0 { @include m($n - 1); @include m($n - 1); } }\n"
         "a { @include m(60); }",
         work},
        {"$s: \"x\";\n@for $i from 1 through 40 { $s: $s + $s; }\na { b: $s }", text},
        {"$s: \"x\";\n@for $i from 1 through 40 { $s: \"#{$s}#{$s}\"; }\na { b: $s }", text},
        {"$l: 1 2;\n@for $i from 1 through 40 { $l: join($l, $l); }\n"
         "@each $x in $l { a { b: $x } }",
         elements},
        {"$s: \"x\";\n@for $i from 1 through 25 { $s: $s + $s; }\n$l: ();\n"
         "@for $i from 1 through 100 { $l: append($l, $s); }\na { b: inspect($l); }",
         text},
    };
    for (const auto& c : cases) {
        CompileOptions o;
        Result<std::string> r = driver::compile(c.source, o);
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.error().message, c.message) << c.source;
        EXPECT_NE(r.error().line, 0u) << c.source;
    }
    const std::string& source = cases[0].source;
    lirra_result* r = lirra_compile(source.data(), source.size(), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ok, 0);
    EXPECT_EQ(r->css, nullptr);
    EXPECT_NE(std::string_view(r->error, r->error_len).find(work), std::string_view::npos);
    EXPECT_EQ(r->line, 1u);
    lirra_result_free(r);
}

// Styles that grow a value, a selector, a media query list or the CSS by doubling or by
// products end in the bound's positioned error while the compilation stays small: each runs in
// a child process allowed a few hundred MiB of address space beyond what it starts with (a cut
// there, a crash or a runaway ends the child otherwise), which sends back the error it got.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimited = false;  // the sanitizer's shadow takes terabytes
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif
#else
constexpr bool kAddressSpaceLimited = true;
#endif

struct BoundedOutcome {
    bool ended_cleanly = false;  // the child returned a compile result by itself
    // "<message>@<line>" of the error, or "CSS"; then " after <n> messages" when @debug or
    // @warn wrote any.
    std::string text;
};

// Counts the messages a compilation writes without keeping them.
struct CountingSink : diag::WarningSink {
    size_t messages = 0;
    void receive(const diag::WarningRecord&) override { ++messages; }
};

// The address space the process holds now, in bytes (0 when unknown).
size_t address_space_in_use() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0;
    const bool read = fscanf(f, "%lu", &pages) == 1;
    fclose(f);
    return read ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// `files` are written to a folder of their own, in which the source is "main.scss".
BoundedOutcome compile_in_bounded_child(const std::string& source, size_t extra_bytes,
                                        const std::map<std::string, std::string>& files = {}) {
    char folder[] = "/tmp/lirra-bounded-XXXXXX";
    if (!mkdtemp(folder)) return {};
    for (const auto& [name, text] : files)
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << text;
    struct Remove {
        const char* folder;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } remove{folder};
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(fds[0]);
        if (kAddressSpaceLimited) {
            const rlim_t bound = address_space_in_use() + extra_bytes;
            rlimit limit{bound, bound};
            setrlimit(RLIMIT_AS, &limit);
        }
        alarm(300);  // a runaway ends here rather than holding the run
        CountingSink sink;
        CompileOptions o;
        o.warning_sink = &sink;
        if (!files.empty()) {
            o.url = std::string(folder) + "/main.scss";
            o.importer = std::make_shared<importer::LoadPathImporter>(
                std::vector<std::string>{folder}, nullptr);
        }
        std::string text;
        try {
            Result<std::string> r = driver::compile(source, o);
            text =
                r ? std::string("CSS") : r.error().message + "@" + std::to_string(r.error().line);
        } catch (...) {
            _exit(2);  // out of memory: the child must not go on running the tests
        }
        if (sink.messages) text += " after " + std::to_string(sink.messages) + " messages";
        ssize_t written = write(fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(fds[1]);
    BoundedOutcome out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.ended_cleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

TEST(EvalLimits, HostileGrowthEndsInBoundedMemory) {
    const std::string text = "Value exceeded 67108864 bytes";
    const std::string elements = "Value exceeded 4194304 elements";
    const std::string products = "Selector operation exceeds the limit of 100000 selectors.";
    const std::string output = "CSS output exceeded 268435456 bytes";
    const std::string units = "Number exceeded 100 units";
    const std::string built = "Values built exceeded 4294967296 bytes";
    const std::string work = "Loop iterations and calls exceeded 10000000";
    const std::string tokens = "Selector exceeded 1048576 tokens";
    const std::string ten = "$s: \"a, b, c, d, e, f, g, h, i, j\";\n";
    constexpr size_t kValues = size_t{256} << 20;
    constexpr size_t kCss = size_t{384} << 20;  // the tree and its text at the end
    const std::string messages = "Messages exceeded 268435456 bytes";
    const std::string held = "Values held exceeded 268435456 bytes";
    constexpr size_t kHeld = size_t{512} << 20;
    constexpr size_t kSlice = size_t{160} << 20;  // the texts, and no more than a copy of them
    const std::string big = "$s: \"x\";\n@for $i from 1 through 26 { $s: $s + $s; }\n";
    const std::string half = "$s: \"x\";\n@for $i from 1 through 25 { $s: $s + $s; }\n";
    const std::string mebibyte = "$s: \"x\";\n@for $i from 1 through 20 { $s: $s + $s; }\n";
    const std::string kilobyte = "$s: \"" + std::string(1024, 'x') + "\";\n";
    const std::string many_queries =
        "$q: \"(min-width: 1px)\";\n"
        "@for $i from 2 through 3000 { $q: \"#{$q}, (min-width: #{$i}px)\"; }\n";
    const std::string twelve_queries =
        "$q: \"(min-width: 1px)\";\n"
        "@for $i from 2 through 12 { $q: \"#{$q}, (min-width: #{$i}px)\"; }\n";
    const std::string many_selectors =
        "$s: \".a1\";\n@for $i from 2 through 3000 { $s: \"#{$s}, .a#{$i}\"; }\n";
    const std::string doubled =
        "$s: \".a\";\n@for $i from 1 through 17 { $s: \"#{$s}, #{$s}\"; }\n";
    auto import_diamond = [](int depth) {
        std::map<std::string, std::string> files;
        for (int k = 0; k < depth; ++k) {
            const std::string next = "f" + std::to_string(k + 1);
            files["_f" + std::to_string(k) + ".scss"] =
                "@import \"" + next + "\";\n@import \"" + next + "\";\n";
        }
        files["_f" + std::to_string(depth) + ".scss"] = "$x: 1;\n";
        return files;
    };
    // m<k> places the CSS of m<k-1> inside @media with twelve queries: each copy of a copy
    // merges its queries with those of the copy it was made from.
    auto media_chain = [](int depth) {
        std::map<std::string, std::string> files;
        const std::string queries =
            "$q: \"(min-width: 1px)\";\n"
            "@for $i from 2 through 12 { $q: \"#{$q}, (min-width: #{$i}px)\"; }\n";
        files["m0.scss"] = "a { b: c }";
        for (int k = 1; k <= depth; ++k)
            files["m" + std::to_string(k) + ".scss"] = "@use \"sass:meta\";\n" + queries +
                                                       "@media #{$q} { @include meta.load-css(\"m" +
                                                       std::to_string(k - 1) + "\"); }";
        return files;
    };
    const struct {
        std::string source;
        std::string expected;
        size_t bound = kValues;
        std::map<std::string, std::string> files = {};
    } cases[] = {
        // A list holding one list twice, doubled: small in memory, endless to write or walk.
        {"$l: 1 2;\n@for $i from 1 through 40 { $l: ($l, $l); }\na { b: $l; }", elements + "@2"},
        {"$l: 1 2;\n@for $i from 1 through 40 { $l: append($l, $l); }\na { b: $l; }",
         elements + "@2"},
        {"$l: 1 2;\n@for $i from 1 through 40 { $l: $l $l; }\na { b: inspect($l); }",
         elements + "@2"},
        {"$m: (a: 1);\n@for $i from 1 through 40 { $m: map-merge($m, (k#{$i}: $m)); }\n"
         "a { b: inspect($m); }",
         elements + "@2"},
        {"$l: 1 2;\n@for $i from 1 through 40 { $l: join($l, $l); }\na { b: length($l); }",
         elements + "@2"},
        {"$s: \"x\";\n@for $i from 1 through 40 { $s: $s + $s; }\na { b: str-length($s); }",
         text + "@2"},
        {"$s: \"x\";\n@for $i from 1 through 40 { $s: str-insert($s, $s, 1); }\n"
         "a { b: str-length($s); }",
         text + "@2"},
        {"$s: \"x\";\n@for $i from 1 through 40 { $s: \"#{$s}#{$s}\"; }\na { b: $s; }",
         text + "@2"},
        // Nested selector lists and repeated parent references multiply the resolved selector.
        {ten + "#{$s} {\n" + repeat("#{$s} { ", 8) + "x: y" + repeat(" }", 8) + " }", text + "@3"},
        {".a, .b, .c, .d, .e, .f, .g, .h, .i, .j {\n  " + repeat("& ", 12) + "{ x: y } }",
         text + "@2"},
        {ten + "$r: $s;\n@for $i from 1 through 10 { $r: selector-append($r, $s); }\n"
               "x { y: length($r); }",
         products + "@3"},
        {ten + "x { y: selector-nest($s, \"" + repeat("& ", 12) + "\"); }", products + "@2"},
        {ten + "$b: \"b\";\n@for $i from 1 through 24 { $b: $b + $b; }\n"
               "x { y: selector-nest($s, $s, $s, $b); }",
         text + "@4"},
        // Nested media query lists multiply when merged.
        {"$q: \"(min-width: 1px)\";\n"
         "@for $i from 2 through 12 { $q: \"#{$q}, (min-width: #{$i}px)\"; }\na {\n" +
             repeat("@media #{$q} { ", 8) + "b: c" + repeat(" }", 8) + " }",
         text + "@4"},
        // Many small rules: the tree and its text stay within the bound of the CSS.
        {"@for $i from 1 through 100000000 { .a#{$i} { x: $i } }", output + "@1", kCss},
        // Messages of a large value, again and again: the first ones are written whole, and
        // the compilation ends once they pass their bound together.
        {big + "@for $i from 1 through 100 { @debug $s; }", messages + "@3 after 3 messages"},
        {big + "@for $i from 1 through 100 { @warn $s; }", messages + "@3 after 3 messages"},
        {kilobyte + "@for $i from 1 through 10000000 { @debug $s; }",
         messages + "@2 after 260111 messages"},
        // A value whose text passes the bound of one text is refused, not shown cut.
        {half + "@debug $s $s $s;", text + "@3"},
        {half + "@error $s $s $s;", text + "@3"},
        // Many different large texts kept at once, each within the bound of one value: in a
        // list, in the frames of a recursion, in a function's memo, in a map, in variables.
        {half + "$l: ();\n@for $i from 1 through 60 {\n  $l: append($l, \"#{$i}\" + $s);\n}",
         held + "@5", kHeld},
        {half + "@function f($n, $t) {\n  @if $n == 0 { @return 0; }\n"
                "  @return f($n - 1, $t + \"#{$n}\");\n}\na { b: f(60, $s); }",
         held + "@5", kHeld},
        {half + "@function f($t) { @return 1; }\n$n: 0;\n"
                "@for $i from 1 through 60 {\n  $n: $n + f(\"#{$i}\" + $s);\n}",
         held + "@6", kHeld},
        {half + "$m: ();\n@for $i from 1 through 60 {\n"
                "  $m: map-merge($m, ($i: $s + \"#{$i}\"));\n}",
         held + "@5", kHeld},
        {half + "@mixin m($n, $t) {\n  @if $n > 0 { @include m($n - 1, $t + \"#{$n}\"); }\n}\n"
                "a { @include m(60, $s); }",
         held + "@4", kHeld},
        // Texts built by division, negation and calculations are held too.
        {half + "@function f($n, $t) {\n  @if $n == 0 { @return 0; }\n"
                "  @return f($n - 1, $t / $n);\n}\na { b: f(60, $s); }",
         held + "@5", kHeld},
        {half + "@function f($n, $t) {\n  @if $n == 0 { @return 0; }\n"
                "  @return f($n - 1, -$t);\n}\na { b: f(60, $s); }",
         held + "@5", kHeld},
        {half + "$l: ();\n@for $i from 1 through 60 {\n  $l: append($l, calc(#{$s}#{$i}));\n}",
         held + "@5", kHeld},
        {"$s: \"x\";\n@for $i from 1 through 40 { $s: $s / $s; }\na { b: str-length($s); }",
         text + "@2"},
        // A number multiplied or divided by itself doubles its units; long unit lists still
        // cancel and compare in full on the way.
        {"$n: 1px;\n@for $i from 1 through 40 { $n: $n * $n; }\na { b: inspect($n); }",
         units + "@2"},
        {"@use \"sass:math\";\n$a: 1;\n@for $i from 1 through 20 { $a: $a * 1px * 1s * 1x; }\n"
         "$b: 1;\n@for $i from 1 through 20 { $b: $b * 1x * 1ms * 1in; }\n"
         "@if not unitless($a * math.div(1, $a)) or unit(math.div($a * 1em, $b)) != \"em\" or\n"
         "    $a * 1 != $a or $a == $b { @error \"cancelled wrong\"; }\n"
         "@for $i from 1 through 40 { $a: math.div($a, math.div(1, $a)); }",
         units + "@8"},
        // A selector function's argument is refused before it is joined or parsed.
        {"$s: \".a, \";\n@for $i from 1 through 23 { $s: $s + $s; }\n"
         "a { b: length(selector-parse($s + \".b\")); }",
         tokens + "@3"},
        {"$s: \"a \";\n@for $i from 1 through 23 { $s: $s + $s; }\n"
         "a { b: is-superselector($s + \"b\", \"c\"); }",
         tokens + "@3"},
        {big + "a { b: selector-parse($s); }", tokens + "@3"},
        {half + "a { b: selector-parse(($s, $s, $s, $s, $s)); }", text + "@3"},
        {half + "a { b: simple-selectors(($s $s $s $s $s)); }", text + "@3"},
        // Functions that meet every selector of one list with every one of another.
        {doubled + "a { b: selector-unify($s, $s); }", products + "@3"},
        {doubled + "a { b: selector-extend($s, \".a\", $s); }", products + "@3"},
        {"$s: \".a\";\n@for $i from 1 through 18 { $s: \"#{$s},#{$s}\"; }\n$t: \".q\";\n"
         "@for $i from 1 through 18 { $t: \"#{$t},#{$t}\"; }\n"
         "a { b: is-superselector($s + \",.q\", $t); }",
         products + "@5"},
        // Lists made of a long text or of long lists are refused before they are built, and a
        // long text is sliced without a copy of its code points.
        {"@use \"sass:string\";\n$s: \"x\";\n@for $i from 1 through 23 { $s: $s + $s; }\n"
         "a { b: length(string.split($s, \"\")); }",
         elements + "@4", kHeld},
        {"@use \"sass:string\";\n$s: \"x\";\n@for $i from 1 through 22 { $s: $s + $s; }\n"
         "a { b: length(string.split($s, \"x\")); }",
         elements + "@4"},
        {"$l: 1 2;\n@for $i from 1 through 21 { $l: join($l, $l); }\n"
         "a { b: length(zip($l, $l, $l, $l)); }",
         elements + "@3"},
        {half + "$t: $s + \"\u00e9\";\na { b: str-slice($t, 1, 3); }", "CSS", kSlice},
        // Searches and comparisons of a large value, again and again, count what they read.
        {big + "@for $i from 1 through 10000000 { $n: str-index($s, \"y\"); }", built + "@3"},
        {big + "$t: $s + \"\";\n@for $i from 1 through 10000000 { $n: $s == $t; }",
         built + "@4"},
        {mebibyte + "$l: $s;\n@for $i from 1 through 6 { $l: join($l, $l); }\n"
                    "$t: str-slice($s, 2) + \"y\";\n"
                    "@for $i from 1 through 10000000 { $n: index($l, $t); }",
         built + "@6"},
        // A long needle that nearly matches everywhere is found in time linear in the text.
        {big + "a { b: str-index($s, str-slice($s, 1, 33554431) + \"y\"); }", "CSS"},
        // Files that import the next one twice run the last one a doubling's times over.
        {"@import \"f0\";", work + "@1 after 6 messages", kValues, import_diamond(30)},
        // load-css copies placed in nested media contexts multiply their queries when merged.
        {"@use \"m8\";", text + "@4", kValues, media_chain(8)},
        // The final @extend pass merges a copy's queries with those of each rule in it.
        {"@use \"sass:meta\";\n" + many_queries + "@media #{$q} { @include meta.load-css(\"m\"); }",
         text + "@4",
         kValues,
         {{"m.scss", many_queries + "@media #{$q} { .r { x: y } .s { @extend .r; } }"}}},
        {"@use \"sass:meta\";\n" + twelve_queries +
             "@for $i from 1 through 200 { @media #{$q} { @include meta.load-css(\"m\"); } }",
         output + "@4",
         kValues,
         {{"m.scss", twelve_queries +
                         "@media #{$q} {\n  @for $i from 1 through 1000 { .r#{$i} { x: y } }\n"
                         "  .s { @extend .r1; }\n}"}}},
        // Placed inside a style rule, every parent takes every selector of the module's rules.
        {"@use \"sass:meta\";\n" + many_selectors + "#{$s} { @include meta.load-css(\"m\"); }",
         text + "@4",
         kValues,
         {{"m.scss", many_selectors + "#{$s} { x: y }"}}},
        // Copies of a module's CSS count as the CSS they add.
        {"@use \"sass:meta\";\n@for $i from 1 through 100000 { @include meta.load-css(\"m\"); }",
         output + "@2",
         kCss,
         {{"m.scss", "@for $i from 1 through 1000 { .r#{$i} { x: y } }"}}},
    };
    for (const auto& c : cases) {
        BoundedOutcome r = compile_in_bounded_child(c.source, c.bound, c.files);
        EXPECT_TRUE(r.ended_cleanly) << c.source;
        EXPECT_EQ(r.text, c.expected) << c.source;
    }
}

// A framework-sized generator stays well within the bounds: 24 columns at 6 breakpoints, with
// offsets and orders, and a few thousand utility rules.
TEST(EvalLimits, FrameworkSizedGeneratorsCompile) {
    const std::string source = R"(
$breakpoints: (xs: 0, sm: 576px, md: 768px, lg: 992px, xl: 1200px, xxl: 1400px);
$columns: 24;
@mixin at($bp) {
  $min: map-get($breakpoints, $bp);
  @if $min == 0 { @content; } @else { @media (min-width: $min) { @content; } }
}
@each $bp, $min in $breakpoints {
  @include at($bp) {
    @for $i from 1 through $columns {
      .col-#{$bp}-#{$i} { flex: 0 0 auto; width: percentage($i / $columns); }
      .offset-#{$bp}-#{$i} { margin-left: percentage($i / $columns); }
      .order-#{$bp}-#{$i} { order: $i; }
    }
  }
}
$props: (m: margin, p: padding);
$sides: (t: top, b: bottom, s: left, e: right);
@each $k, $prop in $props {
  @each $s, $side in $sides {
    @for $n from 0 through 100 { .#{$k}#{$s}-#{$n} { #{$prop}-#{$side}: $n * 0.25rem; } }
  }
}
)";
    CompileOptions o;
    Result<std::string> r = driver::compile(source, o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_NE(r.value().find(".col-xxl-24 {\n    flex: 0 0 auto;\n    width: 100%;\n  }"),
              std::string::npos);
    EXPECT_NE(r.value().find(".pe-100 {\n  padding-right: 25rem;\n}"), std::string::npos);
    size_t rules = 0;
    const std::string& css = r.value();
    for (size_t at = css.find(" {"); at != std::string::npos; at = css.find(" {", at + 1)) ++rules;
    EXPECT_EQ(rules, 6u * 24u * 3u + 5u + 2u * 4u * 101u);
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
