/*
 * Runs driver::compile with its parse, evaluate and combine stages replaced by stubs, so the
 * checks see what the driver itself adds around them: final text, error rendering, evaluation
 * setup, stack budget and warning summary. A test sets callbacks on the fixture's stages, calls
 * run() and reads the result or what the stubs recorded. Callbacks stay set between runs within
 * one test, so a test that needs a stage back to normal resets it. The last test leaves the
 * fixture out and compiles real indented source.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "arena/arena.h"
#include "css_builders.h"
#include "driver/driver.h"
#include "stub_stages.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

struct Sink : diag::WarningSink {
    // Owned copies, so the texts can be compared after the compilation has returned.
    std::vector<std::string> texts;
    void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
};

// Forwards the nodes one by one, so temporaries are moved; a braced initializer list would copy
// them. With no arguments the result is an empty vector.
template <class... N>
std::vector<CssNode> list(N&&... n) {
    std::vector<CssNode> v;
    (v.push_back(std::forward<N>(n)), ...);
    return v;
}

class CompileDriver : public ::testing::Test {
  protected:
    StubStages stages;
    // Declared after stages, so it is built later and destroyed earlier: the stubs outlive the
    // scope that refers to them.
    driver::ScopedStages scope{stages};

    // Takes a factory rather than a vector, because the callback builds fresh nodes each time it
    // is called; one produce() can then serve several runs.
    void produce(std::function<std::vector<CssNode>()> make) {
        stages.on_combine = [make]() -> Result<std::vector<CssNode>> { return make(); };
    }
    Result<std::string> run(CompileOptions options = {}, std::string_view source = "x") {
        return driver::compile(source, options);
    }
};

TEST_F(CompileDriver, FinishingTheText) {
    produce([] { return list(rule({"a"}, {decl("b", "c")})); });
    EXPECT_EQ(run().value(), "a {\n  b: c;\n}");  // exactly one trailing line feed removed
    produce([] { return list(blank()); });
    EXPECT_EQ(run().value(), "");
    // The blank node adds a line feed after the rule's own. One is removed, so one remains.
    produce([] { return list(rule({"a"}, {decl("b", "c")}), blank()); });
    EXPECT_EQ(run().value(), "a {\n  b: c;\n}\n");
}

TEST_F(CompileDriver, CharsetMarks) {
    // The two escaped bytes are one non-ASCII character in UTF-8. Expanded output announces it
    // with an @charset rule, compressed output with a byte order mark.
    produce([] { return list(rule({"a"}, {decl("content", "\"\xC3\xA9\"")})); });
    EXPECT_EQ(run().value(), "@charset \"UTF-8\";\na {\n  content: \"\xC3\xA9\";\n}");
    CompileOptions compressed;
    compressed.compressed = true;
    // The literal is split after the mark because a hex escape swallows every hex digit that
    // follows, and the rule's "a" is one.
    EXPECT_EQ(run(compressed).value(),
              "\xEF\xBB\xBF"
              "a{content:\"\xC3\xA9\"}");
    // Pure ASCII output gets no mark.
    produce([] { return list(rule({"a"}, {decl("b", "c")})); });
    EXPECT_EQ(run(compressed).value(), "a{b:c}");
}

TEST_F(CompileDriver, CompressedFinalSemicolon) {
    CompileOptions compressed;
    compressed.compressed = true;
    produce([] { return list(raw("@import url(x);")); });
    EXPECT_EQ(run(compressed).value(), "@import url(x)");
    // The last statement written sits inside a group and is followed by a comment that compressed
    // output drops; its semicolon must still go.
    produce([] {
        return list(group(
            "g", list(rule({"a"}, {decl("b", "c")}), at_rule("import", "u", false), comment("x"))));
    });
    EXPECT_EQ(run(compressed).value(), "a{b:c}@import u");
    // Here the semicolon separates two statements, so it stays.
    produce([] { return list(raw("@import url(x);"), rule({"a"}, {decl("b", "c")})); });
    EXPECT_EQ(run(compressed).value(), "@import url(x);a{b:c}");
}

TEST_F(CompileDriver, LateImportsAreHoisted) {
    produce([] { return list(rule({"a"}, {decl("b", "c")}), raw("@import \"x.css\";")); });
    EXPECT_EQ(run().value(), "@import \"x.css\";\na {\n  b: c;\n}");
    // A leading comment is not a reason to move the import: it keeps its place in front.
    produce([] { return list(comment(" c "), raw("@import \"x.css\";")); });
    EXPECT_EQ(run().value(), "/* c */\n@import \"x.css\";");
}

TEST_F(CompileDriver, ParseErrorsAreRenderedOnlyWithADisplayName) {
    stages.on_parse = [](std::string_view, uint8_t) -> std::optional<CompileError> {
        return diag::error_at("expected \"{\".", {1, 3, 0});
    };
    CompileOptions with_url;
    // Built from the working directory because, with no base_directory set, the display name is
    // expected relative to it.
    with_url.url = (std::filesystem::current_path() / "styles" / "main.scss").string();
    with_url.unicode = false;
    Result<std::string> r = run(with_url, "a {");
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().rendered);
    EXPECT_EQ(*r.error().rendered,
              "Error: expected \"{\".\n  ,\n1 | a {\n  |   ^\n  '\n  styles/main.scss 1:3  root "
              "stylesheet");
    // Standard input has no url but is named "-", which is enough for a rendered error.
    CompileOptions stdin_options;
    stdin_options.from_stdin = true;
    EXPECT_NE(run(stdin_options, "a {").error().rendered->find("  - 1:3  root stylesheet"),
              std::string::npos);
    // With neither url nor stdin there is no rendered text, but the position is still reported.
    Result<std::string> plain = run({}, "a {");
    EXPECT_FALSE(plain.error().rendered);
    EXPECT_EQ(plain.error().line, 1u);
}

TEST_F(CompileDriver, PointErrorsAtTheEndMoveBehindTheLastCharacter) {
    stages.on_parse = [](std::string_view, uint8_t) -> std::optional<CompileError> {
        // The source ends in a line feed, so 3:1 is an empty line. The last character is the "c"
        // at 2:6, and the error moves just behind it, to 2:7.
        return diag::error_at("expected \"}\".", {3, 1, 0});
    };
    CompileOptions o;
    o.url = "/abs/x.scss";
    Result<std::string> r = run(o, "a {\n  b: c\n");
    EXPECT_EQ(r.error().line, 2u);
    EXPECT_EQ(r.error().column, 7u);
}

TEST_F(CompileDriver, PlainCssSkipsToItsEvaluator) {
    CompileOptions o;
    o.syntax = 2;
    ASSERT_TRUE(run(o));
    EXPECT_EQ(stages.parsed_syntax, 2);
    EXPECT_TRUE(stages.last_setup.plain_css);
    EXPECT_EQ(stages.last_setup.frame_label, "root stylesheet");
}

TEST_F(CompileDriver, EvaluationSetupFollowsTheOptions) {
    CompileOptions o;
    o.url = "/proj/a/b.scss";
    o.base_directory = "/proj";
    o.unicode = false;
    ASSERT_TRUE(run(o, "body"));
    // The display name is relative to base_directory, while the parent directory stays absolute.
    EXPECT_EQ(stages.last_setup.display_name, "a/b.scss");
    EXPECT_EQ(stages.last_setup.parent_directory, "/proj/a");
    EXPECT_EQ(stages.last_setup.source_text, "body");
    EXPECT_TRUE(stages.last_setup.rendering);
    EXPECT_TRUE(stages.last_setup.ascii_excerpts);
    ASSERT_TRUE(run({}, "body"));
    // Without a name no excerpt can be rendered, so the source text is not handed on.
    EXPECT_EQ(stages.last_setup.source_text, "");
    EXPECT_FALSE(stages.last_setup.rendering);
}

// Recurses until the stack limit is reported, then returns the depth. The volatile array gives
// each call real stack use, and reading it after the inner call keeps the recursion from becoming
// a loop; frame[0] - 1 adds zero.
int descend(int depth) {
    volatile char frame[512];
    frame[0] = 1;
    if (util::stack_limit_reached()) return depth;  // handled locally: no error of its own
    return descend(depth + 1) + frame[0] - 1;
}

TEST_F(CompileDriver, StackOverflowFailsCleanlyAtAnyDepth) {
    // The callback reports success, so the failure expected below has to come from the driver
    // noticing that the limit was reached.
    stages.on_evaluate = [](const driver::EvaluationSetup&) -> std::optional<CompileError> {
        descend(0);
        return std::nullopt;
    };
    Result<std::string> r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Stack Overflow");
    EXPECT_EQ(r.error().line, 0u);
    EXPECT_FALSE(r.error().rendered);
    // The budget is restored: the next compilation works.
    stages.on_evaluate = nullptr;
    EXPECT_TRUE(run());
    EXPECT_EQ(arena::thread_arena().active_compilations, 0u);
    EXPECT_EQ(arena::stack_budget().base, 0u);
}

TEST_F(CompileDriver, OmittedWarningsSummary) {
    Sink sink;
    CompileOptions o;
    o.url = "/abs/s.scss";
    o.warning_sink = &sink;
    stages.on_evaluate = [](const driver::EvaluationSetup& s) -> std::optional<CompileError> {
        std::vector<eval::CallFrame> frames{
            {s.display_name, s.source_text, 1, 1, 0, s.frame_label}};
        diag::WarningSite site{s.rendering,      false, s.source_text, s.display_name,
                               s.ascii_excerpts, frames, {}};
        // Seven warnings of one deprecation: five are passed on and two are counted, so the sink
        // gets five texts plus the summary, six in all.
        for (uint64_t line = 1; line <= 7; ++line)
            s.warnings->warn_deprecation(site, diag::import_deprecation(), {line, 1, 1});
        return std::nullopt;
    };
    ASSERT_TRUE(run(o, "a\nb\nc\nd\ne\nf\ng"));
    ASSERT_EQ(sink.texts.size(), 6u);
    EXPECT_TRUE(
        sink.texts.back().starts_with("WARNING: 2 repetitive deprecation warnings omitted."));

    // After a failed evaluation the summary still comes; after a failed assembly it does not.
    auto evaluate = stages.on_evaluate;
    // Captures a copy of the earlier callback; calling through stages.on_evaluate here would call
    // this lambda again. The warnings are issued before the error is returned.
    stages.on_evaluate =
        [evaluate](const driver::EvaluationSetup& s) -> std::optional<CompileError> {
        evaluate(s);
        return diag::error_from_message("nope");
    };
    sink.texts.clear();
    EXPECT_FALSE(run(o, "a\nb\nc\nd\ne\nf\ng"));
    EXPECT_EQ(sink.texts.size(), 6u);
    stages.on_evaluate = evaluate;
    stages.on_combine = []() -> Result<std::vector<CssNode>> {
        return diag::error_from_message("combine failed");
    };
    sink.texts.clear();
    EXPECT_EQ(run(o, "a\nb\nc\nd\ne\nf\ng").error().message, "combine failed");
    EXPECT_EQ(sink.texts.size(), 5u);
}

TEST_F(CompileDriver, SharedDependencySetStartsEachRunEmpty) {
    CompileOptions o;
    o.shared_set = deps::create_dependency_state();
    // Left over from before the run. The driver must empty the set before evaluation, yet fill the
    // caller's own set, so that "/new.scss" is visible afterwards.
    o.shared_set->insert("/old.scss");
    stages.on_evaluate = [](const driver::EvaluationSetup& s) -> std::optional<CompileError> {
        EXPECT_FALSE(s.dependency_state->contains("/old.scss"));
        s.dependency_state->insert("/new.scss");
        return std::nullopt;
    };
    ASSERT_TRUE(run(o));
    EXPECT_TRUE(o.shared_set->contains("/new.scss"));
    EXPECT_EQ(o.shared_set->depth(), 0u);
}

// Warnings found while parsing reach the sink before evaluation, with an excerpt when the entry
// has a name and with the position otherwise.
TEST(CompileDriverParseWarnings, ReportedThroughTheSink) {
    Sink sink;
    CompileOptions o;
    o.syntax = 1;
    o.url = "/abs/s.sass";
    o.base_directory = "/abs";
    o.warning_sink = &sink;
    (void)driver::compile("li\n  a:hover\n", o);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0],
              "WARNING: This line is an empty style rule; write \"a: hover\" for a "
              "declaration.\n  \xE2\x95\xB7\n2 \xE2\x94\x82   a:hover\n  \xE2\x94\x82   "
              "^^^^^^^\n  \xE2\x95\xB5\n    s.sass 2:3  root stylesheet\n");
    sink.texts.clear();
    o.url.reset();
    (void)driver::compile("color:red\n", o);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0],
              "WARNING: This line is an empty style rule; write \"color: red\" for a "
              "declaration.\n    on line 1, column 1\n");
}

}  // namespace
