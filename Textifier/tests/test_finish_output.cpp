/*
 * Checks the last step of a conversion, which returns the finished text, keeps the same string in
 * outtext and ends it with a line end. It also settles what earlier steps left behind: no-break
 * space markers, footnote arrows and pending breaks.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "textifier/textifier.h"

namespace textifier {
namespace {

std::string finish(std::string_view chunk, bool unicode = true) {
    Textifier t;
    t.unicode_literal = unicode;
    // Added directly as a chunk, without emit_output, so no space or break handling alters the
    // input first.
    t.append_chunk(std::string(chunk));
    std::string out = t.finish_output();
    EXPECT_EQ(t.outtext, out);
    return out;
}

TEST(FinishOutput, ResolvesTheNoBreakSpacePlaceholder) {
    EXPECT_EQ(finish("x&vt_nbsp_placeholder;y"), "x\u00a0y\n");
    EXPECT_EQ(finish("x&vt_nbsp_placeholder;y", false), "x y\n");
    EXPECT_EQ(testing::main_conversion("<p>x&amp;vt_nbsp_placeholder;y</p>"), "\n\nx\u00a0y\n");
}

TEST(FinishOutput, RemovesTheFirstArrowAfterAFootnoteLabel) {
    const std::pair<const char*, const char*> cases[] = {
        {"[^1]: Note text \u21a9", "[^1]: Note text\n"},
        {"[^1]: a \u21a9 b \u21a9", "[^1]: a b \u21a9\n"},
        {"see \u21a9", "see \u21a9\n"},
        {"[^1]: a\nb \u21a9", "[^1]: a\nb \u21a9\n"},  // not on the definition's line
    };
    for (auto [in, out] : cases) EXPECT_EQ(finish(in), out) << in;
}

TEST(FinishOutput, WritesWhatIsPending) {
    Textifier t;
    t.gdoc_mode = false;
    t.emit_output("a");
    t.want_paragraph_break();
    // The requested paragraph break adds no blank line at the end; the text closes with one line
    // end and the counter returns to zero.
    EXPECT_EQ(t.finish_output(), "a\n");
    EXPECT_EQ(t.pending_breaks, 0);
}

}  // namespace
}  // namespace textifier
