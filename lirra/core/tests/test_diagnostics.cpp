/*
 * Checks the exact text of error reports: source excerpts with line numbers and carets, excerpts
 * that label several spans, stack traces, and errors in interpolated text mapped back to the
 * stylesheet. A span is a line and column counted from 1 and a length; the column counts
 * characters while the length counts bytes, and a tab is drawn four cells wide. The flag passed
 * last to the renderers picks ASCII marks instead of box-drawing ones.
 */
#include <gtest/gtest.h>

#include "diag/excerpt.h"
#include "diag/trace.h"

using namespace lirra;
using diag::render_excerpt;

namespace {

TEST(Excerpt, SingleLineBoxAndAscii) {
    std::string src = "a { b: $c; }";
    EXPECT_EQ(render_excerpt(src, {1, 8, 2}, std::nullopt, false),
              "  ╷\n1 │ a { b: $c; }\n  │        ^^\n  ╵");
    EXPECT_EQ(render_excerpt(src, {1, 8, 2}, std::nullopt, true),
              "  ,\n1 | a { b: $c; }\n  |        ^^\n  '");
}

TEST(Excerpt, CaretCounts) {
    // A point, and a span whose end is not after its start, get one caret.
    EXPECT_EQ(render_excerpt("abc", {1, 2, 0}, std::nullopt, true), "  ,\n1 | abc\n  |  ^\n  '");
    // A tab before the span shifts by four; a tab inside adds four.
    EXPECT_EQ(render_excerpt("\tab", {1, 2, 1}, std::nullopt, true),
              "  ,\n1 |     ab\n  |     ^\n  '");
    // Three bytes are covered but six cells drawn: one for a, four for the tab, one for b.
    EXPECT_EQ(render_excerpt("a\tb", {1, 1, 3}, std::nullopt, true),
              "  ,\n1 | a    b\n  | ^^^^^^\n  '");
    // A column past the line's end points right behind its last character.
    EXPECT_EQ(render_excerpt("ab", {1, 9, 0}, std::nullopt, true), "  ,\n1 | ab\n  |   ^\n  '");
}

TEST(Excerpt, MultiLineForms) {
    std::string rule = "a {\n  b: c;\n}";
    // The span starts at the first character of its line and ends at the end of the last, so both
    // corners fit beside the text and no extra caret rows are needed.
    EXPECT_EQ(render_excerpt(rule, {1, 1, rule.size()}, std::nullopt, false),
              "  ╷\n1 │ ┌ a {\n2 │ │   b: c;\n3 │ └ }\n  ╵");
    // Ending at column 0 of the next line with text after it: the end row with a bare caret.
    EXPECT_EQ(render_excerpt("a\nb", {1, 1, 2}, std::nullopt, false),
              "  ╷\n1 │ ┌ a\n2 │ │ b\n  │ └^\n  ╵");
    // Text before the start: the start row carries a space and a corner row follows.
    EXPECT_EQ(render_excerpt("x {\n}", {1, 3, 3}, std::nullopt, true),
              "  ,\n1 |   x {\n  | ,---^\n2 | \\ }\n  '");
}

TEST(Excerpt, TwoDigitGutterAndLineTerminators) {
    std::string src;
    for (int i = 1; i <= 8; ++i) src += "x\n";
    src += "ab\ncd";
    std::string out = render_excerpt(src, {9, 1, 5}, std::nullopt, true);
    EXPECT_EQ(out, "   ,\n 9 | / ab\n10 | \\ cd\n   '");
    // CR LF is consumed as two bytes and never shows.
    EXPECT_EQ(render_excerpt("ab\r\ncd", {1, 1, 5}, std::nullopt, true),
              "  ,\n1 | / ab\n2 | | cd\n  | '-^\n  '");
    // The lines are a, b, c and the empty one behind the final newline.
    EXPECT_EQ(diag::split_lines("a\rb\r\nc\n").size(), 4u);
    // Lone CR, CR LF and LF mixed ahead of the excerpt count one line each.
    EXPECT_EQ(render_excerpt("a\rb\r\n\r\nc\nd\re", {5, 1, 1}, std::nullopt, true),
              "  ,\n5 | d\n  | ^\n  '");
    EXPECT_EQ(render_excerpt("a\rb\r\n\r\nc\nd\re", {6, 1, 1}, std::nullopt, true),
              "  ,\n6 | e\n  | ^\n  '");
}

TEST(Excerpt, KeptLineIndexGivesTheSameExcerptsInAnyOrder) {
    // CR LF, a tab, two- and three-byte characters, a lone CR and a last line without newline;
    // places past a line's end, past the last line and at the end of the text.
    const std::string src = "a {\r\n\tcolor: r\xc3\xa9" "d;\r\n}\n\xe2\x86\x92 x\ty\rlast \xc3\xa9nd";
    struct Case {
        SourceSpan span;
        bool ascii;
        std::string_view expected;
    };
    const Case cases[] = {
        {{1, 1, 1}, false, "  ╷\n1 │ a {\n  │ ^\n  ╵"},
        {{1, 1, 1}, true, "  ,\n1 | a {\n  | ^\n  '"},
        {{2, 2, 5}, false, "  ╷\n2 │     color: réd;\n  │     ^^^^^\n  ╵"},
        {{2, 2, 5}, true, "  ,\n2 |     color: réd;\n  |     ^^^^^\n  '"},
        {{2, 9, 4}, false, "  ╷\n2 │     color: réd;\n  │            ^^^\n  ╵"},
        {{2, 9, 4}, true, "  ,\n2 |     color: réd;\n  |            ^^^\n  '"},
        {{2, 10, 6}, false, "  ╷\n2 │       color: réd;\n  │ ┌─────────────^\n3 │ │ }\n  │ └^\n  ╵"},
        {{2, 10, 6}, true, "  ,\n2 |       color: réd;\n  | ,-------------^\n3 | | }\n  | '^\n  '"},
        {{3, 1, 1}, false, "  ╷\n3 │ }\n  │ ^\n  ╵"},
        {{3, 1, 1}, true, "  ,\n3 | }\n  | ^\n  '"},
        {{4, 1, 3}, false, "  ╷\n4 │ → x    y\n  │ ^\n  ╵"},
        {{4, 1, 3}, true, "  ,\n4 | → x    y\n  | ^\n  '"},
        {{4, 3, 2}, false, "  ╷\n4 │ → x    y\n  │   ^^^^^\n  ╵"},
        {{4, 3, 2}, true, "  ,\n4 | → x    y\n  |   ^^^^^\n  '"},
        {{5, 1, 4}, false, "  ╷\n5 │ last énd\n  │ ^^^^\n  ╵"},
        {{5, 1, 4}, true, "  ,\n5 | last énd\n  | ^^^^\n  '"},
        {{5, 6, 3}, false, "  ╷\n5 │ last énd\n  │      ^^\n  ╵"},
        {{5, 6, 3}, true, "  ,\n5 | last énd\n  |      ^^\n  '"},
        {{5, 9, 0}, false, "  ╷\n5 │ last énd\n  │         ^\n  ╵"},
        {{5, 9, 0}, true, "  ,\n5 | last énd\n  |         ^\n  '"},
        {{1, 3, 10}, false, "  ╷\n1 │   a {\n  │ ┌───^\n2 │ │     color: réd;\n  │ └──────────^\n  ╵"},
        {{1, 3, 10}, true, "  ,\n1 |   a {\n  | ,---^\n2 | |     color: réd;\n  | '----------^\n  '"},
        {{2, 1, 30}, false, "  ╷\n2 │ ┌     color: réd;\n3 │ │ }\n4 │ │ → x    y\n5 │ │ last énd\n  │ └─────^\n  ╵"},
        {{2, 1, 30}, true, "  ,\n2 | /     color: réd;\n3 | | }\n4 | | → x    y\n5 | | last énd\n  | '-----^\n  '"},
        {{6, 1, 1}, false, "  ╷\n5 │ last énd\n  │ ^\n  ╵"},
        {{6, 1, 1}, true, "  ,\n5 | last énd\n  | ^\n  '"},
        {{9, 1, 1}, false, "  ╷\n5 │ last énd\n  │ ^\n  ╵"},
        {{9, 1, 1}, true, "  ,\n5 | last énd\n  | ^\n  '"},
        {{2, 40, 1}, false, "  ╷\n2 │       color: réd;\n  │ ┌────────────────^\n3 │ │ }\n  │ └^\n  ╵"},
        {{2, 40, 1}, true, "  ,\n2 |       color: réd;\n  | ,----------------^\n3 | | }\n  | '^\n  '"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_excerpt(src, c.span, std::nullopt, c.ascii), c.expected)
            << c.span.line << ":" << c.span.column << ":" << c.span.length;
    // One index read by every excerpt, first in the order of the table, then in reverse.
    diag::LineIndex forward(src);
    for (const Case& c : cases)
        EXPECT_EQ(render_excerpt(forward, c.span, std::nullopt, c.ascii), c.expected)
            << c.span.line << ":" << c.span.column << ":" << c.span.length;
    // A new index, so that the first lookup is for a late line with nothing kept from the forward
    // pass.
    diag::LineIndex backward(src);
    for (size_t i = std::size(cases); i-- > 0;)
        EXPECT_EQ(render_excerpt(backward, cases[i].span, std::nullopt, cases[i].ascii),
                  cases[i].expected)
            << cases[i].span.line << ":" << cases[i].span.column << ":" << cases[i].span.length;
}

TEST(Excerpt, Trailer) {
    diag::Trailer t{"a.scss", "root stylesheet", 1, 3};
    EXPECT_EQ(render_excerpt("abc", {1, 3, 1}, t, true),
              "  ,\n1 | abc\n  |   ^\n  '\n  a.scss 1:3  root stylesheet");
}

TEST(LocateSpan, MovesPointsOutOfTrailingWhitespace) {
    EXPECT_EQ(diag::locate_span("a {\nb: cdefg\n", {3, 1, 0}), (SourceSpan{2, 9, 0}));
    EXPECT_EQ(diag::locate_span("ab\nabcdef\n", {3, 1, 0}), (SourceSpan{2, 7, 0}));
    EXPECT_EQ(diag::locate_span("a {\n}", {1, 3, 0}), (SourceSpan{1, 3, 0}));
    // Only points move: a span of length 1 stays, even on whitespace.
    EXPECT_EQ(diag::locate_span("a \n\n", {2, 1, 1}), (SourceSpan{2, 1, 1}));
    // There is nothing but whitespace before this point, so it has no text to move back to and
    // stays.
    EXPECT_EQ(diag::locate_span("   \n  ", {2, 1, 0}), (SourceSpan{2, 1, 0}));
}

TEST(MultiSpan, GroupsHeadersAndGaps) {
    std::string a = "l1\nl2\nl3 x\nl4\nl5\nl6\nl7 yy\n";
    diag::LabelledSpan primary{"a.scss", a, {3, 4, 1}, "invocation"};
    std::vector<diag::LabelledSpan> secondary{{"a.scss", a, {7, 4, 2}, "declaration"}};
    EXPECT_EQ(diag::render_multi_span(primary, secondary, true),
              "    ,\n3   | l3 x\n    |    ^ invocation\n... |\n7   | l7 yy\n    |    == "
              "declaration\n    '");

    std::string b = "other";
    std::vector<diag::LabelledSpan> two{{"b.scss", b, {1, 1, 5}, "second extension"}};
    diag::LabelledSpan first{"a.scss", a, {1, 1, 2}, "first extension"};
    // Spans from different files each get a box of their own, headed by the file name; spans of a
    // single file need no header.
    EXPECT_EQ(diag::render_multi_span(first, two, false),
              "  ┌──> a.scss\n1 │ l1\n  │ ^^ first extension\n  ╵\n  ┌──> b.scss\n1 │ other\n  │ "
              "━━━━━ second "
              "extension\n  ╵");
}

TEST(MultiSpan, MultiLineSpanGetsMarkColumn) {
    std::string src = "@mixin m {\n  a: b;\n}\n@include m {}";
    diag::LabelledSpan primary{"s.scss", src, {4, 1, 13}, "invocation"};
    // The first two lines take 11 and 8 bytes with their newlines, so 20 includes the closing
    // brace and 19 stops right before it.
    std::vector<diag::LabelledSpan> secondary{{"s.scss", src, {1, 1, 20}, "declaration"}};
    EXPECT_EQ(diag::render_multi_span(primary, secondary, true),
              "  ,\n1 | / @mixin m {\n2 | |   a: b;\n3 | | }\n  | '--- declaration\n4 |   @include "
              "m {}\n  |   "
              "^^^^^^^^^^^^^ invocation\n  '");
    // Ending at column 0 of a line that still has text: the end row points there.
    std::vector<diag::LabelledSpan> to_brace{{"s.scss", src, {1, 1, 19}, "declaration"}};
    EXPECT_NE(diag::render_multi_span(primary, to_brace, true).find("3 | | }\n  | '^ declaration"),
              std::string::npos);
}

TEST(InterpolationReport, MapsOffsetsBack) {
    // The map gives the place of $x in the source, and the range gives the place of its value
    // "val" in the output: offset 3, length 3.
    diag::InterpolationMap map{{{1, 6, 8}}, 1, 1};
    std::vector<diag::ExpressionRange> ranges{{3, 3}};
    diag::ReportContext ctx{true, true, "abc#{$x}de", "s.scss", "  s.scss 1:1  root stylesheet"};
    // Offset 7 is the final e, behind the value. In the source #{$x} takes five characters where
    // "val" takes three, so column 8 of the output becomes column 10.
    CompileError outside = diag::render_error_report(ctx, map, "abcvalde", ranges, 7, "bad");
    EXPECT_EQ(outside.line, 1u);
    EXPECT_EQ(outside.column, 10u);
    EXPECT_FALSE(outside.rendered);

    // Offset 4 falls inside "val", which has no text of its own in the source, so the error points
    // at the expression and the report adds the generated text.
    CompileError inside = diag::render_error_report(ctx, map, "abcvalde", ranges, 4, "bad");
    EXPECT_EQ(inside.column, 6u);
    ASSERT_TRUE(inside.rendered);
    EXPECT_EQ(*inside.rendered,
              "Error: bad\n  ,--> s.scss\n1 | abc#{$x}de\n  |      ^^ \n  '\n  ,\n1 | abcvalde\n  "
              "|     = error in "
              "interpolated output\n  '\n  s.scss 1:1  root stylesheet");

    // With no ranges for the map's one expression the offset cannot be mapped, and the error falls
    // back to column 1.
    CompileError mismatch = diag::render_error_report(ctx, map, "abcvalde", {}, 4, "bad");
    EXPECT_EQ(mismatch.column, 1u);
}

TEST(Trace, PaddedLocationsAndReport) {
    std::string src = "a {\n  b: f();\n}";
    // Innermost frame first. "_lib.scss 2:6" is one character shorter than "main.scss 12:1", so it
    // gets one more space before its name.
    std::vector<eval::CallFrame> frames{{"_lib.scss", src, 2, 6, 3, "f()"},
                                        {"main.scss", src, 12, 1, 0, "root stylesheet"}};
    EXPECT_EQ(eval::format_stack_trace(frames, 2),
              "  _lib.scss 2:6   f()\n  main.scss 12:1  root stylesheet");
    CompileError e = diag::error_from_message("Boom.");
    EXPECT_EQ(eval::format_error_with_trace(e, frames, true),
              "Error: Boom.\n  ,\n2 |   b: f();\n  |      ^^^\n  '\n  _lib.scss 2:6   f()\n  "
              "main.scss 12:1  root "
              "stylesheet");
}

}  // namespace
