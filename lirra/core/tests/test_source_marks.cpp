/*
 * Checks where source marks land while CSS is written, and that recording them leaves the output
 * alone. Marks gather in a SourceMarks object handed by pointer to the position recorder or the
 * writers; leaving the pointer out writes without marks.
 */
#include <gtest/gtest.h>

#include "css_builders.h"
#include "emit/emit.h"
#include "sourcemap/sourcemap.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

TEST(SourceMarks, SameSourceLineOnOneOutputLineMarksOnce) {
    sourcemap::SourceMarks m = sourcemap::SourceMarks::present();
    std::string out = "a";
    sourcemap::record_position(&m, out, 0, 1, 4, 0);
    // Same source line on the same output line, so no mark is added even though the last number
    // differs. The line break appended below lets that source line be marked again.
    sourcemap::record_position(&m, out, 1, 1, 4, 7);
    EXPECT_EQ(m.marks->size(), 1u);
    out += "\n";
    sourcemap::record_position(&m, out, 2, 1, 4, 0);
    EXPECT_EQ(m.marks->size(), 2u);
}

TEST(SourceMarks, MultiLineSelectorGetsLineStartMarks) {
    sourcemap::SourceMarks m = sourcemap::SourceMarks::present();
    std::vector<CssNode> tree;
    tree.push_back(rule({"a", "b", "c"}, {}, at(3, 5), {0, 1, 1}));
    std::string out;
    CssSpan previous{};
    emit::write_expanded(out, tree[0], 0, previous, &m);
    ASSERT_EQ(m.marks->size(), 3u);
    // The output starts "a,\nb,\nc", so the selectors begin at offsets 0, 3 and 6. The rule's
    // position 3, 5 is stored counted from zero, as 2, 4.
    EXPECT_EQ((*m.marks)[0], (sourcemap::SourceMark{0, 1, 2, 4}));
    EXPECT_EQ((*m.marks)[1], (sourcemap::SourceMark{3, 1, 2, 4}));
    EXPECT_EQ((*m.marks)[2], (sourcemap::SourceMark{6, 1, 2, 4}));
}

TEST(SourceMarks, OutputIsIdenticalWithAndWithoutMarks) {
    std::vector<CssNode> tree;
    tree.push_back(rule({"a"}, {decl("b", "c", at(2, 3)), child_comment(" x ", at(2, 9))}, at(1)));
    tree.push_back(at_rule("media", "print", true, {}, false, at(4)));
    std::string plain, marked, plain_c, marked_c;
    sourcemap::SourceMarks m = sourcemap::SourceMarks::present();
    // Each expanded run carries its own previous span from node to node, so neither affects the
    // other.
    CssSpan p1{}, p2{};
    for (const CssNode& n : tree) {
        emit::write_expanded(plain, n, 0, p1);
        emit::write_expanded(marked, n, 0, p2, &m);
        emit::write_compressed(plain_c, n);
        emit::write_compressed(marked_c, n, &m);
    }
    EXPECT_EQ(plain, marked);
    EXPECT_EQ(plain_c, marked_c);
    // Without this, the comparisons would also pass if nothing had been recorded.
    EXPECT_FALSE(m.marks->empty());
}

}  // namespace
