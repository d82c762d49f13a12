// @extend compiled whole: extending classes and placeholders, placeholder removal, pseudo-class
// arguments, @keyframes, the media checks with their labelled reports, unsatisfied targets,
// reach across modules in temporary folders, and the limits on adversarial stylesheets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "compile_support.h"
#include "lirra.h"
#include "selector/apply.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using testing::compile_text;

struct Case {
    const char* scss;
    const char* expected;  // CSS, or "error: <first line> @line:column"
};

void run(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(compile_text(c.scss).summary(), c.expected) << c.scss;
}

TEST(CompileExtend, ClassesPlaceholdersAndPseudoArguments) {
    const Case cases[] = {
        {".a { x: y } .b { @extend .a; }", ".a, .b {\n  x: y;\n}"},
        {"%p { x: y } .b { @extend %p; }", ".b {\n  x: y;\n}"},
        {"%p { x: y }\n.b { c: d }", ".b {\n  c: d;\n}"},
        {".a.c { x: y } .x .y { @extend .a; }", ".a.c, .x .c.y {\n  x: y;\n}"},
        {":not(.a) { x: y } .b { @extend .a; }", ":not(.a):not(.b) {\n  x: y;\n}"},
        {".a { x: y } .b { @extend .a; } .c { @extend .b; }", ".a, .b, .c {\n  x: y;\n}"},
        {".a .b { x: y } .c .d { @extend .b; }",
         ".a .b, .a .c .d, .c .a .d {\n  x: y;\n}"},
        {".a { b { x: y } } .c { @extend b; }", ".a b, .a .c {\n  x: y;\n}"},
        {".a:is(%b, .c) { x: y }", ".a:is(.c) {\n  x: y;\n}"},
        {".a:not(%b) { x: y }", ".a {\n  x: y;\n}"},
        {"%a .b, .c { x: y }", ".c {\n  x: y;\n}"},
        {".a { x: y }\n%p { z: w }\n.b { u: v }", ".a {\n  x: y;\n}\n\n.b {\n  u: v;\n}"},
        {"@media print { .a { x: y } } .b { @extend .a; }",
         "@media print {\n  .a, .b {\n    x: y;\n  }\n}"},
        {"@media print { %p { x: y } }\n.q { r: s }", ".q {\n  r: s;\n}"},
        {"@media screen { .x { @extend .a; } .a { y: z } }",
         "@media screen {\n  .a, .x {\n    y: z;\n  }\n}"},
        {"@keyframes k { from { a: b } } .x { @extend from !optional; }",
         "@keyframes k {\n  from {\n    a: b;\n  }\n}"},
        {".a { x: y } .b { @extend .a; }", ".a, .b {\n  x: y;\n}"},
    };
    run(cases);
    EXPECT_EQ(compile_text(".a { x: y } .b { @extend .a; }", true).css, ".a,.b{x:y}");
}

// A rule passes the extend pass unparsed only when no target's name follows a ".", "#" or "%"
// in its text and it holds no escape: the same name in a longer class, an attribute, a type
// selector or after another prefix is no target, while an escaped or argument form is.
TEST(CompileExtend, RulesThatOnlySeemToNameATarget) {
    const Case cases[] = {
        {".btn-sm-x { a: b } .btn-sm { c: d } .y { @extend .btn-sm; }",
         ".btn-sm-x {\n  a: b;\n}\n\n.btn-sm, .y {\n  c: d;\n}"},
        {"[class~=btn] { a: b } btn { e: f } .btn { c: d } .y { @extend .btn; }",
         "[class~=btn] {\n  a: b;\n}\n\nbtn {\n  e: f;\n}\n\n.btn, .y {\n  c: d;\n}"},
        {"#btn { a: b } .btn { c: d } .y { @extend #btn; }",
         "#btn, .y {\n  a: b;\n}\n\n.btn {\n  c: d;\n}"},
        {".\\62 tn { a: b } .y { @extend .btn; }", ".btn, .y {\n  a: b;\n}"},
        {".x:not(.btn) { a: b } .y { @extend .btn; }", ".x:not(.btn):not(.y) {\n  a: b;\n}"},
        {"@media print { .y { @extend .btn; } } @media print { .btn-group { a: b } .btn { c: d } }",
         "@media print {\n  .btn-group {\n    a: b;\n  }\n  .btn, .y {\n    c: d;\n  }\n}"},
        {"@media print { .y { @extend .btn; } } .x-btn, btn { a: b } [id=btn] { c: d }",
         "error: The target selector was not found. @1:21"},
        {"@media print { .y { @extend .btn; } } .x-btn, btn { a: b } .btn { c: d }",
         "error: You may not @extend selectors across media queries. @1:21"},
    };
    run(cases);
}

// An extension's result that another result covers is trimmed, also when it is covered only
// through its own pseudo-class argument (the "is" family and the nth forms with a selector, in
// any case or vendor prefix); :not() and :has() cover nothing.
TEST(CompileExtend, TrimsResultsCoveredThroughArguments) {
    const char* covering[] = {"is(.c)", "where(.c)", "matches(.c)", "-moz-any(.c)", "IS(.c)",
                              "nth-child(2n of .c)"};
    for (const char* pseudo : covering) {
        const std::string scss = std::string(".x .a { x: y }\n.x :") + pseudo +
                                 " { @extend .a; }\n.x .c { @extend .a; }";
        EXPECT_EQ(compile_text(scss).summary(), ".x .a, .x .c {\n  x: y;\n}") << pseudo;
    }
    const Case cases[] = {
        {".x .a { x: y }\n.x :not(.c) { @extend .a; }\n.x .c { @extend .a; }",
         ".x .a, .x .c, .x :not(.c) {\n  x: y;\n}"},
        {".x .a { x: y }\n.x :has(.c) { @extend .a; }\n.x .c { @extend .a; }",
         ".x .a, .x .c, .x :has(.c) {\n  x: y;\n}"},
        {".x .a { x: y }\n.c { @extend .a; }\n.x :is(.c, .d) { @extend .a; }",
         ".x .a, .x :is(.c, .d) {\n  x: y;\n}"},
        {".x .a { x: y }\n.c { @extend .a; }\n.x :not(.c) { @extend .a; }",
         ".x .a, .x :not(.c), .x .c {\n  x: y;\n}"},
    };
    run(cases);
    // Compiled again, with the arguments' specificities remembered from the first time.
    run(cases);
}

// A rule that comes before its extensions takes them group by group, each group's selectors in
// front of the earlier ones; the order holds past 100 selectors (where nothing is trimmed and
// a long list takes each group's new selectors in place), also when a later group repeats a
// selector the list already holds.
TEST(CompileExtend, ManyExtensionsOfOneRuleKeepTheirOrder) {
    for (int n : {3, 150}) {
        for (bool repeat : {false, true}) {
            std::string scss = "%p, .k { x: y }\n";
            std::string expected;
            for (int i = 0; i < n; ++i) {
                scss += ".a" + std::to_string(i) + " { @extend %p; }\n";
                if (repeat && i == n - 2) scss += ".k { @extend %p; }\n";
            }
            for (int i = n; i-- > 0;) expected += ".a" + std::to_string(i) + ", ";
            // The repeated ".k" stands where its group put it; up to 100 selectors trimming
            // keeps that one only, above it both stay.
            if (repeat) expected.insert(expected.find(".a" + std::to_string(n - 2) + ","), ".k, ");
            expected += repeat && n <= 100 ? "" : ".k, ";
            expected.resize(expected.size() - 2);
            expected += " {\n  x: y;\n}";
            EXPECT_EQ(compile_text(scss).summary(), expected) << n << " " << repeat;
        }
    }
}

// A style compiled again may take its rules' registrations from the compilation before. Styles
// that share their @extend records but differ in their rules, line breaks, order, media
// contexts or flags, compiled in turn forwards and backwards, each give their own CSS; a target
// met only by a rule whose registration is taken from before is still met.
TEST(CompileExtend, StylesCompiledAgainInAnyOrder) {
    const Case cases[] = {
        {".a { x: y }\n.a.z { u: v }\n.q { @extend .a; }",
         ".a, .q {\n  x: y;\n}\n\n.a.z, .z.q {\n  u: v;\n}"},
        {".a.z { u: v }\n.q { @extend .a; }", ".a.z, .z.q {\n  u: v;\n}"},
        {".a.z,\n.k { u: v }\n.q { @extend .a; }", ".a.z, .z.q,\n.k {\n  u: v;\n}"},
        {"@media print { .a.z { u: v } }\n.q { @extend .a; }",
         "@media print {\n  .a.z, .z.q {\n    u: v;\n  }\n}"},
        {".q { @extend .a; }\n.a { x: y }\n.a.z { u: v }",
         ".a, .q {\n  x: y;\n}\n\n.a.z, .z.q {\n  u: v;\n}"},
        {".q { @extend .a; }\n.a.z { u: v }", ".a.z, .z.q {\n  u: v;\n}"},
        {".a.z { u: v }\n.q { @extend .a !optional; }", ".a.z, .z.q {\n  u: v;\n}"},
        {".b { u: v }\n.q { @extend .a; }", "error: The target selector was not found. @2:6"},
        {":not(.a) { u: v }\n.q { @extend .a; }", ":not(.a):not(.q) {\n  u: v;\n}"},
        {".a.z { u: v }\n.q { @extend .a; }\n@media print { .q { @extend .b; } .b.z { u: v } }",
         ".a.z, .z.q {\n  u: v;\n}\n\n@media print {\n  .b.z, .z.q {\n    u: v;\n  }\n}"},
        {"%p.z { u: v }\n.q { @extend %p; }", ".z.q {\n  u: v;\n}"},
        {"%a { x: y }\n.b { @extend %a; }\n.c { @extend .b; }", ".b, .c {\n  x: y;\n}"},
        {"%a { u: v }\n.b { @extend %a; }\n.c { @extend .b; }", ".b, .c {\n  u: v;\n}"},
        {".b { @extend %a; }\n.c { @extend .b; }",
         "error: The target selector was not found. @1:6"},
        {".b { @extend %a !optional; }\n.c { @extend .b; }", ""},
    };
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[round == 1 ? std::size(cases) - 1 - i : i];
            EXPECT_EQ(compile_text(c.scss).summary(), c.expected) << "round " << round << "\n"
                                                                  << c.scss;
        }
}

// Styles whose @extend records differ in which media context each extension is written in
// (the same context again, another one, none), compiled in turn forwards and backwards, each
// give their own CSS: the kept registrations of one are never taken for another.
TEST(CompileExtend, StylesWithExtensionsInTurnsOfMediaCompiledAgain) {
    const Case cases[] = {
        {"@media print { .a { x: y } .p { @extend .a; } }\n.b { u: v }\n.q { @extend .b; }\n"
         "@media print { .r { @extend .a; } }",
         "@media print {\n  .a, .r, .p {\n    x: y;\n  }\n}\n\n.b, .q {\n  u: v;\n}"},
        {"@media print { .a { x: y } .p { @extend .a; } }\n"
         "@media screen { .b { u: v } .q { @extend .b; } }\n@media print { .r { @extend .a; } }",
         "@media print {\n  .a, .r, .p {\n    x: y;\n  }\n}\n\n"
         "@media screen {\n  .b, .q {\n    u: v;\n  }\n}"},
        {"@media print { .a { x: y } .p { @extend .a; } }\n"
         "@media screen { .b { u: v } .q { @extend .b; } .r { @extend .b; } }",
         "@media print {\n  .a, .p {\n    x: y;\n  }\n}\n\n"
         "@media screen {\n  .b, .r, .q {\n    u: v;\n  }\n}"},
        {".b { u: v }\n@media print { .a { x: y } .p { @extend .a; } }\n.q { @extend .b; }\n"
         ".r { @extend .b; }",
         ".b, .r, .q {\n  u: v;\n}\n\n@media print {\n  .a, .p {\n    x: y;\n  }\n}"},
    };
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[round == 1 ? std::size(cases) - 1 - i : i];
            EXPECT_EQ(compile_text(c.scss).summary(), c.expected) << "round " << round << "\n"
                                                                  << c.scss;
        }
}

// A target's parse is kept for the next @extend of the same text: a mixin extending the target
// it is given reaches each one apart, and a target that may not be extended fails again when the
// style compiles again.
TEST(CompileExtend, TargetsReadAgainExtendWhatTheyName) {
    const Case cases[] = {
        {"%a { x: 1 } %b { y: 2 }\n@mixin m($t) { @extend #{$t}; }\n"
         ".p { @include m(\"%a\"); } .q { @include m(\"%b\"); } .r { @include m(\"%a\"); }",
         ".r, .p {\n  x: 1;\n}\n\n.q {\n  y: 2;\n}"},
        {".a { x: 1 } .a.b { y: 2 }\n.p { @extend .a; } .q { @extend .a.b; }",
         "error: compound selectors may no longer be extended. @2:25"},
        {".a { x: 1 }\n.p { @extend .a; } .q { @extend .a .b; }",
         "error: complex selectors may not be extended. @2:25"},
        {".a { x: 1 }\n.p { @extend .a; } .q { @extend a; }",
         "error: The target selector was not found. @2:25"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(compile_text(c.scss).summary(), c.expected) << "round " << round << "\n"
                                                                  << c.scss;
}

// A style with more extended rules than the thread keeps registrations for compiles the same
// every time, and the memory stays within its count.
TEST(CompileExtend, RegistrationMemoryStaysWithinItsAllowance) {
    std::string source = ".u { @extend .t; }\n";
    for (int i = 0; i < 9000; ++i) source += ".t.a" + std::to_string(i) + " { x: y }\n";
    const testing::Compiled first = compile_text(source);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_NE(first.css.find(".t.a8999, .a8999.u {"), std::string::npos);
    EXPECT_LE(selector::remembered_registrations(), 8192u);
    EXPECT_EQ(compile_text(source).css, first.css);
    EXPECT_LE(selector::remembered_registrations(), 8192u);
}

TEST(CompileExtend, UnsatisfiedTargetsAndMediaChecks) {
    const Case cases[] = {
        {".b { @extend .missing; }", "error: The target selector was not found. @1:6"},
        {".b { @extend .missing !optional; }", ""},
        {".b { @extend .m1; }\n.c { @extend .m2; }", "error: The target selector was not found. @1:6"},
        {"@media screen { .x { @extend .a; } } .a { y: z }",
         "error: You may not @extend selectors across media queries. @1:22"},
        {".a { y: z } @media screen { .b { @extend .a; } }",
         "error: You may not @extend selectors across media queries. @1:34"},
        {".a { y: z }\n@media screen { .x { @extend .a; } }\n@media print { .x { @extend .a; } }",
         "error: You may not @extend selectors across media queries. @2:22"},
        {"@media screen { .a { y: z } .x { @extend .a; } }\n@media print { .x { @extend .a; } }",
         "error: You may not @extend the same selector from within different media queries. @2:21"},
        {".x { @extend .a; }\n@media screen { .a { y: z } .x { @extend .a; } }\n"
         "@media print { .x { @extend .a; } }",
         "error: You may not @extend the same selector from within different media queries. @3:21"},
        {"@media screen { .a { y: z } }\n.x { @extend .a; }\n@media screen { .x { @extend .a; } }",
         "@media screen {\n  .a, .x {\n    y: z;\n  }\n}"},
        // A rule meets only the targets it holds, of the same kind as well as the same name; the
        // universal selector meets any; of several it holds, the one standing first is reported.
        {"@media screen { .x { @extend %a; @extend .b; } }\n#a, a, .a { y: z }\n.b { w: v }",
         "error: You may not @extend selectors across media queries. @1:34"},
        {"@media screen { .x { @extend a; } }\n.a, #a { y: z }\na.q { w: v }",
         "error: You may not @extend selectors across media queries. @1:22"},
        {"@media screen { .x { @extend *; } }\n.a { y: z }\n* { w: v }",
         "error: You may not @extend selectors across media queries. @1:22"},
        {"@media screen { .x { @extend .a; } .y { @extend .b; } }\n.c, .b { w: v }\n.a { y: z }",
         "error: You may not @extend selectors across media queries. @1:41"},
    };
    run(cases);
    testing::Compiled c = compile_text(".b { @extend .missing; }");
    EXPECT_NE(c.report.find("Use \"@extend .missing !optional\" to avoid this error."),
              std::string::npos)
        << c.report;
}

// Every target of one @extend inside @media is extended from within that media query.
TEST(CompileExtend, EachTargetOfOneExtendKeepsItsMediaQuery) {
    const Case cases[] = {
        {"@media screen { .a { y: z } .b { w: v } .x { @extend .a, .b; } }",
         "@media screen {\n  .a, .x {\n    y: z;\n  }\n  .b, .x {\n    w: v;\n  }\n}"},
        {"@media screen { .x { @extend .a, .b; } } .a { y: z }",
         "error: You may not @extend selectors across media queries. @1:22"},
        {"@media screen { .x { @extend .a, .b; } } .b { y: z }",
         "error: You may not @extend selectors across media queries. @1:22"},
        {"@media screen { .b { y: z } .x { @extend .a, .b, .c !optional; } }",
         "@media screen {\n  .b, .x {\n    y: z;\n  }\n}"},
    };
    run(cases);
}

TEST(CompileExtend, ReportsCarryLabelledExcerpts) {
    testing::Compiled same = compile_text(
        "@media screen { .a { y: z } .x { @extend .a; } }\n@media print { .x { @extend .a; } }",
        false, 0, "main.scss");
    ASSERT_FALSE(same.ok);
    EXPECT_NE(same.report.find("second extension"), std::string::npos) << same.report;
    EXPECT_NE(same.report.find("first extension"), std::string::npos) << same.report;
    EXPECT_NE(same.report.find("root stylesheet"), std::string::npos) << same.report;
    testing::Compiled across =
        compile_text("@media screen { .x { @extend .a; } }\n.a { y: z }", false, 0, "main.scss");
    ASSERT_FALSE(across.ok);
    EXPECT_NE(across.report.find("extended selector"), std::string::npos) << across.report;
    EXPECT_NE(across.report.find("extension @media"), std::string::npos) << across.report;
}

// A temporary folder of stylesheets, removed when it goes.
class Files {
  public:
    Files() {
        char pattern[] = "/tmp/lirra-extend-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void write(const std::string& rel, const std::string& text) const {
        fs::path p = fs::path(root_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string compile(const std::string& rel) const {
        return compile_full(rel).summary();
    }
    testing::Compiled compile_full(const std::string& rel) const {
        std::ifstream in(root_ + "/" + rel, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return compile_text(text, false, 0, (root_ + "/" + rel).c_str());
    }

  private:
    std::string root_;
};

TEST(CompileExtend, ReachAcrossModules) {
    Files f;
    f.write("_lib.scss", ".a { x: y }");
    f.write("_inner.scss", ".own { p: q }\n.m { @extend .own; }\n.e { @extend .top !optional; }");
    f.write("_priv.scss", "%-x { a: b }\n.in { @extend %-x; }");
    f.write("entry.scss", "@use \"lib\";\n.b { @extend .a; }");
    EXPECT_EQ(f.compile("entry.scss"), ".a, .b {\n  x: y;\n}");
    // An extension inside the used module leaves the entry's own rules alone.
    f.write("entry2.scss", "@use \"inner\";\n.top { z: w }");
    EXPECT_EQ(f.compile("entry2.scss"), ".own, .m {\n  p: q;\n}\n\n.top {\n  z: w;\n}");
    // A private placeholder is extended only within its module.
    f.write("entry3.scss", "@use \"priv\";\n.out { @extend %-x; }");
    EXPECT_EQ(f.compile("entry3.scss"), "error: The target selector was not found. @2:8");
    f.write("entry4.scss", "@use \"priv\";\n");
    EXPECT_EQ(f.compile("entry4.scss"), ".in {\n  a: b;\n}");
    // What an @import'ed file or a mixin of another module produces belongs to the module that
    // runs it, @extend rules included.
    f.write("_ext.scss", ".b { @extend .a; }");
    f.write("_mx.scss", "@mixin x { .r { @extend .a; } }\n@mixin y { .own { q: r } }");
    f.write("entry5.scss", "@import \"ext\";\n.a { x: y }");
    EXPECT_EQ(f.compile("entry5.scss"), ".a, .b {\n  x: y;\n}");
    f.write("entry6.scss", "@use \"mx\";\n.a { y: z }\n@include mx.x;");
    EXPECT_EQ(f.compile("entry6.scss"), ".a, .r {\n  y: z;\n}");
    f.write("entry7.scss", "@use \"mx\";\n@include mx.y;\n.n { @extend .own; }");
    EXPECT_EQ(f.compile("entry7.scss"), ".own, .n {\n  q: r;\n}");
}

// Modules whose CSS sees the same extensions share one expansion of them within a compilation,
// and a compilation after it takes the expansion kept from before: compiled in turn, each entry
// gives the same CSS or error every time, with each target met or missed as at first.
TEST(CompileExtend, ModulesSharingExtensionsCompiledAgain) {
    Files f;
    f.write("_a.scss", ".x { p: q }");
    f.write("_b.scss", ".x.k { r: s }\n.y { t: u }");
    f.write("_c.scss", ".x.m { v: w }");
    f.write("one.scss", "@use \"a\";\n@use \"b\";\n.e { @extend .x; @extend .y; }");
    f.write("two.scss", "@use \"a\";\n@use \"c\";\n.e { @extend .x; @extend .y; }");
    f.write("three.scss", "@use \"c\";\n@use \"b\";\n.e { @extend .y; @extend .x; }");
    const std::pair<const char*, const char*> cases[] = {
        {"one.scss",
         ".x, .e {\n  p: q;\n}\n\n.x.k, .k.e {\n  r: s;\n}\n\n.y, .e {\n  t: u;\n}"},
        {"two.scss", "error: The target selector was not found. @3:18"},
        {"three.scss",
         ".x.m, .m.e {\n  v: w;\n}\n\n.x.k, .k.e {\n  r: s;\n}\n\n.y, .e {\n  t: u;\n}"},
    };
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& [entry, expected] = cases[round == 1 ? std::size(cases) - 1 - i : i];
            EXPECT_EQ(f.compile(entry), expected) << "round " << round << " " << entry;
        }
}

// The excerpts of a report across media name the file each part stands in, also when mixins,
// content blocks and imports switch between files on the way, compiled again in either order.
TEST(CompileExtend, ExcerptsAcrossMediaNameTheirFiles) {
    Files f;
    f.write("_a.scss", "@mixin rule { .a { y: z } }");
    f.write("_b.scss", "@mixin ext {\n  @media screen { .x { @extend .a; } }\n}");
    f.write("_c.scss", "@mixin wrap { @content; }");
    f.write("_d.scss", ".a { y: z }");
    const std::pair<std::string, std::string> cases[] = {
        {"@use \"a\";\n@use \"b\";\n@include b.ext;\n@include a.rule;", "_b.scss _a.scss"},
        {"@use \"a\";\n@use \"b\";\n@use \"c\";\n@include c.wrap { @include b.ext; }\n"
         "@include a.rule;",
         "_b.scss _a.scss"},
        {"@use \"b\";\n@use \"c\";\n@include c.wrap { .a { y: z } }\n@include b.ext;",
         "_b.scss e2.scss"},
        {"@use \"a\";\n@use \"c\";\n@media print { .x { @extend .a; } }\n"
         "@include c.wrap { @include a.rule; }",
         "e3.scss _a.scss"},
        {"@use \"b\";\n@use \"c\";\n@import \"d\";\n@include c.wrap { @include b.ext; }",
         "_b.scss _d.scss"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        f.write("e" + std::to_string(i) + ".scss", cases[i].first);
    // The file names of the excerpts' headers, in order.
    auto excerpt_files = [&](size_t i) {
        const std::string entry = "e" + std::to_string(i) + ".scss";
        const testing::Compiled c = f.compile_full(entry);
        std::string names;
        const std::string mark = "\u2500> ";
        for (size_t at = c.report.find(mark); at != std::string::npos;
             at = c.report.find(mark, at + 1)) {
            const size_t start = at + mark.size(), end = c.report.find('\n', at);
            const std::string path = c.report.substr(start, end - start);
            if (!names.empty()) names += ' ';
            names += path.substr(path.rfind('/') + 1);
        }
        return names;
    };
    for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < std::size(cases); ++k) {
            const size_t i = round == 1 ? std::size(cases) - 1 - k : k;
            EXPECT_EQ(excerpt_files(i), cases[i].second) << "round " << round << " case " << i;
        }
}

TEST(CompileExtend, ModuleCssCopies) {
    Files f;
    f.write("_c.scss", ".c { p: q }");
    f.write("_m.scss", "@use \"c\";\n.a { x: y }\n.b { @extend .a; }");
    f.write("_n.scss", ".a { x: y }");
    f.write("_p.scss", "%-x { a: b }\n.in { @extend %-x; }");
    f.write("_q.scss", "%-x { a: b }");
    f.write("_m2.scss", "@use \"sass:meta\";\n@include meta.load-css(\"q\");\n.m2 { @extend %-x; }");
    const std::string meta = "@use \"sass:meta\";\n";
    struct Layout {
        std::string entry;
        std::string expected;
    };
    const Layout layouts[] = {
        // The copied module's own extensions act on its copy; the entry's reach the copies it
        // placed, those of the modules the copied one used (placed first) included.
        {meta + "@include meta.load-css(\"m\");\n.e { @extend .c; }",
         ".c, .e {\n  p: q;\n}\n\n.a, .b {\n  x: y;\n}"},
        // Each copy is extended where it stands: under a style rule and inside @media.
        {meta + ".w { @include meta.load-css(\"m\"); }\n@media print { @include meta.load-css(\"m\"); }",
         ".w .c {\n  p: q;\n}\n.w .a, .w .b {\n  x: y;\n}\n@media print {\n  .c {\n    p: q;\n  }\n"
         "  .a, .b {\n    x: y;\n  }\n}"},
        // A module used normally keeps its CSS where it was used; load-css copies it again with
        // the module that used it, and the entry's extension reaches both.
        {"@use \"c\";\n" + meta + "@include meta.load-css(\"m\");\n.e { @extend .c; }",
         ".c, .e {\n  p: q;\n}\n\n.c, .e {\n  p: q;\n}\n\n.a, .b {\n  x: y;\n}"},
        // The module that placed a copy may extend its private placeholders; a module that only
        // used the module may not.
        {meta + "@include meta.load-css(\"p\");\n.out { @extend %-x; }", ".in, .out {\n  a: b;\n}"},
        {"@use \"p\";\n.out { @extend %-x; }", "error: The target selector was not found. @2:8"},
        // A copy of a copy lists every module that copied it on the way.
        {meta + "@include meta.load-css(\"m2\");\n.e { @extend %-x; }", ".e, .m2 {\n  a: b;\n}"},
        {"@use \"m2\";\n.e { @extend %-x; }", "error: The target selector was not found. @2:6"},
        // The copy's rules stand in the media context where it was placed.
        {meta + "@media print { @include meta.load-css(\"n\"); .q { @extend .a; } }",
         "@media print {\n  .a, .q {\n    x: y;\n  }\n}"},
        {meta + "@media print { @include meta.load-css(\"n\"); }\n@media screen { .q { @extend .a; } }",
         "error: You may not @extend selectors across media queries. @3:22"},
        {meta + "@include meta.load-css(\"n\");\n@media screen { .q { @extend .a; } }",
         "error: You may not @extend selectors across media queries. @3:22"},
        // Once copies exist, the extensions of the module with the widest reach (the entry)
        // apply first, so the copied module's own, applied later, stands nearer its target;
        // without copies they apply in the order they were met.
        {meta + "@include meta.load-css(\"m\");\n.e { @extend .a; }",
         ".c {\n  p: q;\n}\n\n.a, .b, .e {\n  x: y;\n}"},
        {"@use \"m\";\n.e { @extend .a; }", ".c {\n  p: q;\n}\n\n.a, .e, .b {\n  x: y;\n}"},
    };
    for (size_t i = 0; i < std::size(layouts); ++i) {
        const std::string name = "entry" + std::to_string(i) + ".scss";
        f.write(name, layouts[i].entry);
        EXPECT_EQ(f.compile(name), layouts[i].expected) << layouts[i].entry;
    }
}

// Two modules load the same one: an extension reaches its own module and the modules that
// module loads, never a sibling, nor the modules that load it.
TEST(CompileExtend, DiamondModuleGraphs) {
    Files f;
    f.write("_shared.scss", ".a { x: y }");
    f.write("_base.scss", ".a { b: b }");
    f.write("_deep.scss", "@use \"base\";\n.a { x: y }");
    f.write("_ext-left.scss", "@use \"shared\";\n.l { @extend .a; }");
    f.write("_fwd-left.scss", "@forward \"shared\";\n.l { @extend .a; }");
    f.write("_deep-left.scss", "@use \"deep\";\n.l { @extend .a; }");
    f.write("_deep-right.scss", "@use \"deep\";\n.a { r: s }");
    f.write("_own-right.scss", "@use \"shared\";\n.a { r: s }");
    f.write("_ext-right.scss", "@use \"shared\";\n.r { @extend .a; }");
    f.write("_ph.scss", "%p { x: y }");
    f.write("_ph-left.scss", "@use \"ph\";\n.l { @extend %p; }");
    f.write("_ph-right.scss", "@use \"ph\";\n.r { @extend %p; }");
    f.write("_in-shared.scss", "in-shared {x: y}");
    f.write("_d-left.scss",
            "@use \"in-shared\";\nleft-extendee {@extend in-shared}\n"
            "left-extender {@extend right-extendee !optional}");
    f.write("_d-right.scss",
            "@use \"in-shared\";\nright-extendee {@extend in-shared}\n"
            "right-extender {@extend left-extendee !optional}");
    f.write("_lone-left.scss", ".l { @extend .a; }");
    f.write("_lone-opt.scss", ".l { @extend .a !optional; }");
    f.write("_lone-right.scss", ".a { r: s }");
    struct Layout {
        std::string entry;
        std::string expected;
    };
    const Layout layouts[] = {
        {"@use \"ext-left\";\n@use \"own-right\";\n.a { m: n }",
         ".a, .l {\n  x: y;\n}\n\n.a {\n  r: s;\n}\n\n.a {\n  m: n;\n}"},
        {"@use \"fwd-left\";\n@use \"own-right\";",
         ".a, .l {\n  x: y;\n}\n\n.a {\n  r: s;\n}"},
        {"@use \"deep-left\";\n@use \"deep-right\";",
         ".a, .l {\n  b: b;\n}\n\n.a, .l {\n  x: y;\n}\n\n.a {\n  r: s;\n}"},
        // Both sides extend the shared rule; the entry reaches all three modules. The module
        // loaded later reaches the shared rule first.
        {"@use \"ext-left\";\n@use \"ext-right\";", ".a, .r, .l {\n  x: y;\n}"},
        {"@use \"ph-left\";\n@use \"ph-right\";", ".r, .l {\n  x: y;\n}"},
        {"@use \"deep-right\";\n@use \"own-right\";\n.m { @extend .a; }",
         ".a, .m {\n  b: b;\n}\n\n.a, .m {\n  x: y;\n}\n\n.a, .m {\n  r: s;\n}\n\n"
         ".a, .m {\n  x: y;\n}\n\n.a, .m {\n  r: s;\n}"},
        // An extension reaches only the modules its module loads: the extenders of a module
        // beside it stay as they are.
        {"@use \"d-left\";\n@use \"d-right\";", "in-shared, right-extendee, left-extendee {\n  x: y;\n}"},
        // A target only a sibling has is not found.
        {"@use \"lone-opt\";\n@use \"lone-right\";", ".a {\n  r: s;\n}"},
        {"@use \"lone-left\";\n@use \"lone-right\";",
         "error: The target selector was not found. @1:6"},
    };
    for (size_t i = 0; i < std::size(layouts); ++i) {
        const std::string name = "entry" + std::to_string(i) + ".scss";
        f.write(name, layouts[i].entry);
        EXPECT_EQ(f.compile(name), layouts[i].expected) << layouts[i].entry;
    }
}

// The extenders of one target come out in the order the language gives them: a module's own
// extensions act on its rules first, each in its place among them; those of the modules that
// load it come after, all at once, and an extender that extends one of the module's own extenders
// joins a rule's selector where that extender stands. An extender rewritten by a later extension (":is(a)" into ":is(a, b)")
// gives way to the rewritten one. Each layout is compiled twice, the second time from what the
// first kept.
TEST(CompileExtend, ExtendersOfOneTargetKeepTheLanguagesOrder) {
    Files f;
    f.write("_shared.scss", "%input { x: y; }\n%input-textarea { @extend %input; t: u; }");
    f.write("_input-textarea.scss",
            "@use \"shared\";\n.input { @extend %input-textarea; }\n"
            ".textarea { @extend %input-textarea; }");
    f.write("_select.scss", "@use \"shared\";\n.select select { @extend %input; }");
    f.write("_form.scss",
            "@forward \"shared\";\n@forward \"input-textarea\";\n@forward \"select\";");
    f.write("_upstream.scss", "in-upstream { a: b }");
    f.write("_midstream.scss", "@use \"upstream\";\n:is(in-midstream) { @extend in-upstream; }");
    const char* const kUpstream = "in-upstream, :is(in-midstream, in-input) {\n  a: b;\n}";
    f.write("_shared-rule.scss", "shared { a: b }");
    f.write("_in-used.scss", "@use \"shared-rule\";\nin-used { @extend shared; }");
    f.write("_in-imported.scss", "@use \"shared-rule\";\nin-imported { @extend shared; }");
    f.write("_extended-once.scss", ".a { x: y }\n.b { @extend .a; }");
    f.write("_extended-twice.scss", ".a { x: y }\n.b { @extend .a; }\n.z { @extend .a; }");
    struct Layout {
        std::string entry;
        std::string expected;
    };
    const Layout layouts[] = {
        {"@use \"form\";",
         ".select select, .input, .textarea {\n  x: y;\n}\n\n.input, .textarea {\n  t: u;\n}"},
        {"@use \"upstream\";\n:is(in-midstream) { @extend in-upstream; }\n"
         "in-input { @extend in-midstream; y: z; }",
         std::string(kUpstream) + "\n\nin-input {\n  y: z;\n}"},
        {"@use \"midstream\";\nin-input { @extend in-midstream; y: z; }",
         std::string(kUpstream) + "\n\nin-input {\n  y: z;\n}"},
        {"@use \"upstream\";\n:matches(in-midstream) { @extend in-upstream; }\n"
         "in-input { @extend in-midstream; y: z; }",
         "in-upstream, :matches(in-midstream, in-input) {\n  a: b;\n}\n\nin-input {\n  y: z;\n}"},
        // In one stylesheet, before the @extend rules or after them.
        {"in-upstream { a: b }\n:is(in-midstream) { @extend in-upstream; }\n"
         "in-input { @extend in-midstream; y: z; }",
         std::string(kUpstream) + "\n\nin-input {\n  y: z;\n}"},
        {":is(in-midstream) { @extend in-upstream; }\nin-input { @extend in-midstream; y: z; }\n"
         "in-upstream { a: b }",
         "in-input {\n  y: z;\n}\n\n" + std::string(kUpstream)},
        // A rule between the two @extend rules.
        {":is(in-midstream) { @extend in-upstream; }\nin-upstream { a: b }\n"
         "in-input { @extend in-midstream; y: z; }",
         std::string(kUpstream) + "\n\nin-input {\n  y: z;\n}"},
        // One module reached by @use and again through an @import: where it was first loaded
        // the extenders come in the order their modules were loaded; the copy the import
        // places takes only the import's.
        {"@use \"in-used\";\n@import \"in-imported\";",
         "shared, in-used, in-imported {\n  a: b;\n}\n\nshared, in-imported {\n  a: b;\n}"},
        // A module's extender extended again from the module loading it: the new extender
        // joins the rule's selector where the extender stands, and the extension it makes of
        // the module's own target acts on no rule already there.
        {"@use \"extended-once\";\n.c { @extend .b; }", ".a, .b, .c {\n  x: y;\n}"},
        {"@use \"extended-twice\";\n.c { @extend .b; }", ".a, .z, .b, .c {\n  x: y;\n}"},
        {"@use \"extended-once\";\n.c { @extend .b; }\n.d { @extend .a; }",
         ".a, .d, .b, .c {\n  x: y;\n}"},
        {".x:not(.a) { @extend .t; }\n.b { @extend .a; }\n.t { c: d }",
         ".t, .x:not(.a):not(.b) {\n  c: d;\n}"},
        {".x:not(.a) { @extend .t; }\n.t { c: d }\n.b { @extend .a; }\n.t2 { @extend .t; }\n"
         ".t { e: f }",
         ".t, .t2, .x:not(.a):not(.b) {\n  c: d;\n}\n\n.t, .x:not(.a):not(.b), .t2 {\n  e: f;\n}"},
    };
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(layouts); ++i) {
            const std::string name = "order" + std::to_string(i) + ".scss";
            f.write(name, layouts[i].entry);
            EXPECT_EQ(f.compile(name), layouts[i].expected)
                << "round " << round << ": " << layouts[i].entry;
        }
}

TEST(CompileExtend, LimitsEndInErrors) {
    // Every extender has many parents that interleave with the rule's: the weave grows past the
    // cap of the product.
    std::string a = ".c", b = ".c";
    for (int i = 0; i < 24; ++i) {
        a += " .a" + std::to_string(i) + " .c";
        b += " .b" + std::to_string(i) + " .c";
    }
    std::string weave = a + " .t { x: y }\n" + b + " .u { @extend .t; }\n";
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(compile_text(weave).message,
                  "Selector operation exceeds the limit of 100000 selectors.");

    // One placeholder extended by hundreds of complex selectors, each extended in turn.
    std::string many = "%p { x: y }\n";
    for (int i = 0; i < 400; ++i)
        many += ".k" + std::to_string(i) + " .m" + std::to_string(i) + " { @extend %p; }\n";
    for (int i = 0; i < 400; ++i)
        many += ".z" + std::to_string(i) + " { @extend .m" + std::to_string(i % 400) + "; }\n";
    testing::Compiled out = compile_text(many);
    EXPECT_TRUE(out.ok || out.message == "@extend exceeds the limit of 20000 extension steps." ||
                out.message == "Selector operation exceeds the limit of 100000 selectors.")
        << out.message;
    EXPECT_EQ(compile_text(many).summary(), out.summary());
    // Trimming reckons the specificity of a deep nest of :is() arguments: the stack guard ends
    // it, and a compilation after it meets the guard again rather than a remembered answer.
    std::string deep = ".c";
    for (int i = 0; i < 3000; ++i) deep = ":is(" + deep + ")";
    const std::string nested = ".x .a { x: y }\n.c { @extend .a; }\n.x " + deep + " { @extend .a; }\n";
    const testing::Compiled first = compile_text(nested);
    EXPECT_TRUE(first.ok || first.message == "Stack Overflow") << first.message.substr(0, 200);
    const testing::Compiled again = compile_text(nested);
    EXPECT_EQ(again.summary(), first.summary());
}

TEST(CompileExtend, ArgumentsWithoutTargetsSpendSteps) {
    // A rule that holds a target, beside a selector whose :not() list holds none: each selector
    // of that list is a step of the extension walk, found or not.
    struct Case {
        int arguments;
        bool fails;
    };
    const Case cases[] = {{5000, false}, {30000, true}};
    for (const Case& c : cases) {
        std::string list;
        for (int i = 0; i < c.arguments; ++i) list += (i ? ", .a" : ".a") + std::to_string(i);
        const std::string source = ".u { @extend .t; }\n.t, .q:not(" + list + ") { x: y }\n";
        testing::Compiled out = compile_text(source);
        // Compiled again, the steps are spent as before.
        EXPECT_EQ(compile_text(source).summary(), out.summary()) << c.arguments;
        if (c.fails) {
            EXPECT_EQ(out.message, "@extend exceeds the limit of 20000 extension steps.")
                << c.arguments;
        } else {
            ASSERT_TRUE(out.ok) << out.message;
            EXPECT_EQ(out.css, ".t, .u, .q:not(" + list + ") {\n  x: y;\n}") << c.arguments;
        }
    }
}

}  // namespace
}  // namespace lirra
