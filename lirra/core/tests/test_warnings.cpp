/*
 * Checks how stylesheet warnings are worded, held back, counted and written, and which built-in
 * function calls give rise to them. Most tests pass a site from Fixture and a source span to a
 * Warnings object, which hands finished records to a CapturingSink whose copies are then compared.
 * The color tests build deprecations directly and look at their messages, while the output tests
 * swap standard error for a pipe. A Warnings object remembers what it has seen, so the steps
 * within one test depend on their order, and each test makes its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diag/warnings.h"
#include "value/value.h"

using namespace lirra;
using namespace lirra::diag;

namespace {

// Copies each record into owned strings, so the checks don't rely on the record after receive
// returns. Both vectors grow together: the same index in texts and ids means the same warning.
struct CapturingSink : WarningSink {
    std::vector<std::string> texts;
    std::vector<std::string> ids;
    void receive(const WarningRecord& r) override {
        texts.emplace_back(r.text);
        ids.emplace_back(r.id);
    }
};

struct Fixture {
    std::string source =
        "a {\n  b: lighten($c, 10%);\n  c: d;\n  e: f;\n  g: h;\n  i: j;\n  k: l;\n  m: n;\n}";
    std::vector<eval::CallFrame> frames{{"s.scss", source, 2, 6, 0, "root stylesheet"}};
    // Returns a fresh site each time, so a test can alter its copy, for example to set
    // in_dependency, without affecting later calls.
    WarningSite site() const { return WarningSite{true, false, source, "s.scss", true, frames, {}}; }
};

TEST(Warnings, DeprecationTextLayout) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink);
    // The span is line, column and length: {2, 6, 7} puts seven carets under "lighten". The trace
    // line below the snippet comes from the frame instead.
    w.warn_deprecation(f.site(), Deprecation{"Msg.", std::nullopt, deprecation_id::kImport},
                       {2, 6, 7});
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0],
              "DEPRECATION WARNING [import]: Msg.\n\n  ,\n2 |   b: lighten($c, 10%);\n  |      "
              "^^^^^^^\n  '\n    s.scss "
              "2:6  root stylesheet\n");
    // Another line and message keep this from counting as a repeat of the first warning. Only the
    // beginning of the text is compared.
    w.warn_deprecation(f.site(), import_deprecation(), {3, 3, 1});
    EXPECT_TRUE(sink.texts[1].starts_with(
        "DEPRECATION WARNING [import]: Sass @import rules are deprecated and will be "
        "removed in Sass 3.0.0.\n\nMore info and automated migrator: https://"));
}

TEST(Warnings, RepetitionLimitAndSummary) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink);
    // Each line is a new place, so none of the seven is dropped as a duplicate. Five are written
    // and the remaining two are only counted, which gives the 2 in the summary.
    for (uint64_t line = 1; line <= 7; ++line)
        w.warn_deprecation(f.site(),
                           Deprecation{"x", std::nullopt, deprecation_id::kColorFunctions},
                           {line, 1, 1});
    EXPECT_EQ(sink.texts.size(), 5u);
    EXPECT_EQ(w.omitted(), 2u);
    w.report_omitted_deprecations();
    ASSERT_EQ(sink.texts.size(), 6u);
    EXPECT_EQ(sink.texts[5],
              "WARNING: 2 repetitive deprecation warnings omitted.\nRun in verbose mode to see all "
              "warnings.\n");
    EXPECT_EQ(sink.ids[5], "");
}

TEST(Warnings, DuplicatesDependenciesAndRenderingOff) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink, {"if-function"});
    // The same warning at the same place three times gives one text. The two repeats are not
    // counted as omitted either, or the report at the end of this test would add a summary.
    for (int i = 0; i < 3; ++i) w.warn_deprecation(f.site(), import_deprecation(), {2, 6, 3});
    EXPECT_EQ(sink.texts.size(), 1u);
    // Its id is in the set given to the constructor, which silences that kind of deprecation
    // wherever it occurs.
    w.warn_deprecation(f.site(), if_function_deprecation(std::nullopt), {2, 6, 3});
    EXPECT_EQ(sink.texts.size(), 1u);  // silenced
    WarningSite dep = f.site();
    dep.in_dependency = true;
    w.warn_deprecation(dep, feature_exists_deprecation(), {2, 6, 3});
    WarningSite off = f.site();
    off.rendering = false;
    w.warn_deprecation(off, feature_exists_deprecation(), {2, 6, 3});
    EXPECT_EQ(sink.texts.size(), 1u);
    w.report_omitted_deprecations();
    EXPECT_EQ(sink.texts.size(), 1u);  // nothing held back, no summary
}

// One place reached through different call stacks gives different texts: each is written once,
// and past the limit only a text never written there counts as omitted.
// A warning is known by its header, URL, line and column: reached again through another stack
// it is neither written nor counted.
TEST(Warnings, OnePlaceThroughDifferentStacksWarnsOnce) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink);
    const std::vector<eval::CallFrame> stacks[] = {
        {{"s.scss", f.source, 2, 6, 0, "root stylesheet"}},
        {{"s.scss", f.source, 4, 3, 0, "a()"}, {"s.scss", f.source, 2, 6, 0, "root stylesheet"}},
        {{"s.scss", f.source, 5, 3, 0, "b()"}, {"s.scss", f.source, 2, 6, 0, "root stylesheet"}}};
    // Only the stack and the line vary; header, URL, column and length stay fixed. A step that
    // writes or counts something new must therefore owe it to its line.
    auto warn = [&](size_t stack, uint64_t line) {
        WarningSite site = f.site();
        site.frames = stacks[stack];
        w.warn_deprecation(site, import_deprecation(), {line, 6, 3});
    };
    const struct {
        size_t stack;
        uint64_t line;
        size_t written, omitted;
    } steps[] = {{0, 2, 1, 0}, {1, 2, 1, 0}, {0, 2, 1, 0}, {2, 2, 1, 0}, {0, 3, 2, 0},
                 {0, 4, 3, 0}, {0, 5, 4, 0}, {1, 2, 4, 0}, {2, 6, 5, 0}, {2, 2, 5, 0},
                 {0, 7, 5, 1}, {1, 7, 5, 1}, {0, 8, 5, 2}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        warn(steps[i].stack, steps[i].line);
        EXPECT_EQ(sink.texts.size(), steps[i].written) << i;
        EXPECT_EQ(w.omitted(), steps[i].omitted) << i;
    }
}

TEST(Warnings, WarnAndDebugTexts) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink);
    w.warn_rule(f.site(), "careful");
    w.debug_rule(f.site(), 4, "value");
    // Unlike deprecations, these two are still written with rendering off, but without the trace
    // or the source position.
    WarningSite off = f.site();
    off.rendering = false;
    w.warn_rule(off, "careful");
    w.debug_rule(off, 4, "value");
    ASSERT_EQ(sink.texts.size(), 4u);
    EXPECT_EQ(sink.texts[0], "WARNING: careful\n    s.scss 2:6  root stylesheet\n");
    EXPECT_EQ(sink.texts[1], "s.scss:4 DEBUG: value");
    EXPECT_EQ(sink.texts[2], "WARNING: careful");
    EXPECT_EQ(sink.texts[3], "DEBUG: value");
}

TEST(GlobalBuiltinCheck, SuggestionsFeatureFlagAndCallSiteMemory) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink);
    std::vector<std::string> looked_up;
    // Records each name it is asked for, which shows that "map_get" reaches the lookup with its
    // underscore already turned into a hyphen.
    GlobalSuggestionLookup suggest = [&](std::string_view name) -> std::optional<std::string> {
        looked_up.emplace_back(name);
        if (name == "map-get") return "map.get";
        if (name == "feature-exists") return "meta.feature-exists";
        return std::nullopt;
    };
    builtins::call_global_function(w, f.site(), "map_get", std::nullopt, {2, 6, 7}, suggest);
    // The repeated call at the same place must add no text.
    builtins::call_global_function(w, f.site(), "map_get", std::nullopt, {2, 6, 7}, suggest);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(looked_up.front(), "map-get");
    EXPECT_NE(
        sink.texts[0].find(
            "Global built-in functions are deprecated and will be removed in Sass 3.0.0.\nUse "
            "map.get instead."),
        std::string::npos);

    // With "meta" given, the global-builtin warning is left out and only the function's own
    // deprecation is written.
    builtins::call_global_function(w, f.site(), "feature-exists", "meta", {3, 6, 3}, suggest);
    ASSERT_EQ(sink.ids.size(), 2u);
    EXPECT_EQ(sink.ids[1], "feature-exists");
    // Without it the same function gives two warnings, global-builtin first, so the total goes
    // from 2 to 4. The new line keeps the earlier call from hiding them.
    builtins::call_global_function(w, f.site(), "feature-exists", std::nullopt, {4, 6, 3}, suggest);
    ASSERT_EQ(sink.ids.size(), 4u);
    EXPECT_EQ(sink.ids[2], "global-builtin");
    EXPECT_EQ(sink.ids[3], "feature-exists");
}

// What the check answers decides whether the caller skips the site for the rest of the
// compilation, so it must be true only when a later call there would give nothing.
TEST(GlobalBuiltinCheck, SettledSitesAndUrlsTellingSitesApart) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink);
    GlobalSuggestionLookup suggest = [](std::string_view name) -> std::optional<std::string> {
        if (name == "map-get") return "map.get";
        return std::nullopt;
    };
    WarningSite dep = f.site();
    dep.in_dependency = true;
    WarningSite off = f.site();
    off.rendering = false;
    WarningSite other = f.site();
    other.url = "t.scss";  // as long as "s.scss": only the text tells the two apart
    struct Case {
        // Null stands for the plain site made below.
        const WarningSite* site;
        std::string_view name;
        uint64_t line;
        bool settled;
        size_t written;  // warnings written so far
    };
    const Case cases[] = {
        {&dep, "map-get", 2, false, 0},  // nothing from a dependency, nothing remembered
        {&off, "map-get", 2, false, 0},
        {nullptr, "rgb", 2, true, 0},     // never reported, whatever the site
        {nullptr, "map-get", 2, true, 1},  // reported and remembered
        {nullptr, "map-get", 2, true, 1},  // known
        {&other, "map-get", 2, true, 2},   // same source and place, another stylesheet
        {nullptr, "map-get", 2, true, 2},  // the first stylesheet's site is still known
        {&other, "map-get", 2, true, 2},
        {nullptr, "map-get", 3, true, 3},
    };
    const WarningSite plain = f.site();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " line " + std::to_string(c.line));
        EXPECT_EQ(builtins::call_global_function(w, c.site ? *c.site : plain, c.name, std::nullopt,
                                                 {c.line, 6, 7}, suggest),
                  c.settled);
        EXPECT_EQ(sink.texts.size(), c.written);
    }
}

TEST(GlobalBuiltinCheck, SitesPastTheMemoryAreReportedAtEachCall) {
    Fixture f;
    CapturingSink sink;
    Warnings w(&sink);
    GlobalSuggestionLookup suggest = [](std::string_view) -> std::optional<std::string> {
        return "map.get";
    };
    // Fills the memory exactly, one site per line. Most of these calls pass the limit on written
    // warnings, so the omitted count is read after the loop and later checks compare against it.
    for (uint64_t line = 1; line <= kGlobalCallSiteMemory; ++line)
        EXPECT_TRUE(builtins::call_global_function(w, f.site(), "map-get", std::nullopt,
                                                   {line, 6, 7}, suggest));
    const uint32_t omitted = w.omitted();
    const SourceSpan past{kGlobalCallSiteMemory + 1, 6, 7};
    const SourceSpan past2{kGlobalCallSiteMemory + 2, 6, 7};
    // With no room left the site can't be remembered, so the answer is false and the caller must
    // ask again. Two new places still raise the omitted count by two.
    EXPECT_FALSE(builtins::call_global_function(w, f.site(), "map-get", std::nullopt, past, suggest));
    EXPECT_FALSE(builtins::call_global_function(w, f.site(), "map-get", std::nullopt, past2, suggest));
    EXPECT_EQ(w.omitted(), omitted + 2);
    // The same place again is the same warning: not counted.
    EXPECT_FALSE(builtins::call_global_function(w, f.site(), "map-get", std::nullopt, past, suggest));
    EXPECT_EQ(w.omitted(), omitted + 2);
    // A remembered site stays known.
    EXPECT_TRUE(builtins::call_global_function(w, f.site(), "map-get", std::nullopt, {1, 6, 7},
                                               suggest));
    EXPECT_EQ(w.omitted(), omitted + 2);
}

value::Color color_with_lightness_50() {
    value::Color c;
    c.red = 255;  // hsl(0, 100%, 50%)
    return c;
}

std::string message_of(std::string_view name, std::vector<value::Value> args, bool ns = false) {
    auto d = builtins::color::color_function_deprecation(name, ns, args, {});
    // The check made before building must agree with the building.
    EXPECT_EQ(builtins::color::has_color_function_deprecation(name, args, {}), d.has_value()) << name;
    return d ? d->message : std::string("<none>");
}

TEST(ColorFunctionCheck, Suggestions) {
    using value::number_with_unit;
    value::Value red(color_with_lightness_50());
    // Scaling is relative to the room left: 10 points of the 50 up to white is 20%, while adjust
    // keeps the plain 10%.
    EXPECT_EQ(message_of("lighten", {red, number_with_unit("%", 10)}),
              "lighten() is deprecated. Suggestions:\n\ncolor.scale($color, $lightness: "
              "20%)\ncolor.adjust($color, "
              "$lightness: 10%)");
    // A zero amount leaves only the adjust suggestion.
    EXPECT_EQ(message_of("lighten", {red, number_with_unit("%", 0)}),
              "lighten() is deprecated. Suggestion:\n\ncolor.adjust($color, $lightness: 0%)");
    // 60 of the 50 points available would be 120%, so the scale suggestion stops at -100%; adjust
    // still shows -60%.
    EXPECT_EQ(message_of("darken", {red, number_with_unit("%", 60)}),
              "darken() is deprecated. Suggestions:\n\ncolor.scale($color, $lightness: "
              "-100%)\ncolor.adjust($color, "
              "$lightness: -60%)");
    // Angles are converted to degrees: 1turn becomes 360deg.
    EXPECT_EQ(message_of("adjust-hue", {red, number_with_unit("turn", 1)}),
              "adjust-hue() is deprecated. Suggestion:\n\ncolor.adjust($color, $hue: 360deg)");
    EXPECT_EQ(
        message_of("red", {red}, true),
        "color.red() is deprecated. Suggestion:\n\ncolor.channel($color, \"red\", $space: rgb)");
    EXPECT_EQ(message_of("transparentize", {red, number_with_unit("", 0.25)}),
              "transparentize() is deprecated. Suggestions:\n\ncolor.scale($color, $alpha: "
              "-25%)\ncolor.adjust($color, "
              "$alpha: -0.25)");
    // From here on, arguments that don't fit give no deprecation: a first argument that isn't a
    // color, a string for the amount, or a missing amount.
    EXPECT_EQ(message_of("lighten", {number_with_unit("", 1), number_with_unit("%", 10)}),
              "<none>");
    EXPECT_EQ(message_of("mix", {red, red}), "<none>");
    EXPECT_EQ(message_of("darken", {red, value::make_string("10%", false)}), "<none>");
    EXPECT_EQ(message_of("adjust-hue", {red}), "<none>");
    std::vector<value::Value> color_only{red};
    // The amount may also come by name, but only under the function's own parameter name:
    // "degrees" counts for adjust-hue, "amount" does not.
    const std::pair<std::string, value::Value> named[] = {{"degrees", number_with_unit("deg", 5)}};
    EXPECT_TRUE(builtins::color::has_color_function_deprecation("adjust-hue", color_only, named));
    const std::pair<std::string, value::Value> misnamed[] = {{"amount", number_with_unit("deg", 5)}};
    EXPECT_FALSE(builtins::color::has_color_function_deprecation("adjust-hue", color_only, misnamed));
}

TEST(ColorFunctionCheck, CompatibilityMessages) {
    using value::number_with_unit;
    std::vector<value::Value> pct{number_with_unit("%", 50)};
    auto invert = builtins::color::color_compat_deprecation("invert", pct, {});
    ASSERT_TRUE(invert);
    EXPECT_EQ(invert->message, "Passing a number (50%) to color.invert() is deprecated.");
    EXPECT_EQ(*invert->recommendation, "Recommendation: invert(50%)");
    auto opacity = builtins::color::color_compat_deprecation("opacity", pct, {});
    EXPECT_EQ(opacity->message, "Passing a number (50% to color.opacity() is deprecated.");
    // A string of the form name=value is treated as a Microsoft filter, and the recommendation
    // repeats it unchanged in a plain alpha() call.
    std::vector<value::Value> filter{value::make_string("opacity=50", false)};
    auto alpha = builtins::color::color_compat_deprecation("alpha", filter, {});
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->message, "Using color.alpha() for a Microsoft filter is deprecated.");
    EXPECT_EQ(*alpha->recommendation, "Recommendation: alpha(opacity=50)");
}

// A closed pipe on standard error must neither kill the process (SIGPIPE) nor be reported.
TEST(WarningOutput, ClosedPipeOnStderrIsHarmless) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed before anything is written, every write to the pipe fails.
    close(fds[0]);
    int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fds[1], STDERR_FILENO), 0);
    close(fds[1]);
    bool ok = write_stderr_text("lost warning\n");
    // Made without a sink, so this warning takes the standard error route as well and must survive
    // the same closed pipe.
    Warnings w;
    Fixture f;
    w.warn_deprecation(f.site(), import_deprecation(), {2, 6, 3});
    // Standard error is restored before the result is checked, so the rest of the run doesn't
    // inherit the broken pipe.
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_FALSE(ok);
}

TEST(WarningOutput, WritesToStderrWithoutSink) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    WarningRecord r;
    r.text = "WARNING: hi";
    // The null sink selects standard error. The record's text has no line feed, and the expected
    // output shows that this call adds one.
    write_stderr_line(nullptr, r);
    // Restoring standard error drops the last write end of the pipe. If nothing had been written,
    // the read below would then return 0 instead of blocking.
    dup2(saved, STDERR_FILENO);
    close(saved);
    char buf[64] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    // A failed read returns -1, which must not be converted to a huge length, so it counts as
    // empty text.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "WARNING: hi\n");
}

}  // namespace
