/*
 * Checks how a list of CSS nodes is reordered so that @import text which follows a rule comes out
 * ahead of it. The tests build small node lists with the helpers below, move them into the
 * driver's hoisting functions and compare a one-line picture of the result. Order carries the
 * meaning here: imports keep their order among themselves, and so do the rules left behind.
 */
#include <gtest/gtest.h>

#include "css_builders.h"
#include "driver/hoist.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// A compact picture of a node list: I=@import text, C=comment, B=blank, R=rule, G(...)=group.
std::string shape(const std::vector<CssNode>& nodes) {
    std::string s;
    for (const CssNode& n : nodes) {
        if (auto* r = std::get_if<CssRawText>(&n.data)) {
            // "@import " takes eight characters, so index 8 holds the tag: "@import a;" becomes
            // "Ia". Import text shorter than that would make substr throw.
            s += r->text.starts_with("@import") ? "I" + r->text.substr(8, 1) : "T";
        } else if (auto* c = std::get_if<CssComment>(&n.data)) {
            s += "C" + c->text;
        } else if (n.kind() == CssKind::BlankLine) {
            s += "B";
        } else if (auto* g = std::get_if<CssGroup>(&n.data)) {
            s += "G(" + shape(g->children) + ")";
        } else {
            s += "R";
        }
        // The space follows the last item too, also inside a group, which is why expected pictures
        // read "G(R ) R ".
        s += ' ';
    }
    return s;
}

CssNode imp(char tag) {
    return raw(std::string("@import ") + tag + ";");
}
CssNode r() {
    return rule({"a"}, {decl("b", "c")});
}

template <class... N>
std::vector<CssNode> list(N&&... n) {
    // Elements of an initializer list are const and could just be copied; pushing them one by one
    // lets temporaries be moved in.
    std::vector<CssNode> v;
    (v.push_back(std::forward<N>(n)), ...);
    return v;
}

TEST(ImportHoisting, NothingLateLeavesTheListAlone) {
    // The second comment stands between two imports, yet no rule precedes either of them, so
    // nothing counts as late.
    auto nodes = list(comment("1"), imp('a'), comment("2"), imp('b'));
    bool seen = false;
    EXPECT_FALSE(driver::has_late_import(nodes, seen));
    EXPECT_EQ(shape(driver::hoist_late_imports(std::move(nodes))), "C1 Ia C2 Ib ");
}

TEST(ImportHoisting, LateImportMovesToTheFront) {
    // The leading comment and Ia stay where they are; Ib and Ic land right behind Ia, ahead of
    // both rules.
    auto nodes = list(comment("1"), imp('a'), r(), imp('b'), r(), imp('c'));
    std::vector<CssNode> first = driver::hoist_root_imports(std::move(nodes));
    EXPECT_EQ(shape(first), "C1 Ia Ib Ic R R ");
    EXPECT_EQ(shape(driver::hoist_late_imports(list(comment("1"), imp('a'), r(), imp('b')))),
              "C1 Ia Ib R ");
}

TEST(ImportHoisting, MarkerGroupsDissolve) {
    auto nodes = list(r(), group("x.scss#import", list(imp('m'), r())));
    EXPECT_EQ(shape(driver::hoist_late_imports(std::move(nodes))), "Im R R ");
    // Only the import leaves: the comment from the dissolved group keeps its place behind the
    // rule.
    auto copy = list(r(), group("x.scss#copy", list(comment("k"), imp('n'))));
    EXPECT_EQ(shape(driver::hoist_late_imports(std::move(copy))), "In R Ck ");
}

TEST(ImportHoisting, OrdinaryGroups) {
    // Leading group: its late import moves to the group's front, then out of it.
    auto leading = list(group("g", list(r(), imp('a'))), r());
    EXPECT_EQ(shape(driver::hoist_late_imports(std::move(leading))), "Ia G(R ) R ");
    // Ia leaves the group first and Iz lands behind it, so source order holds although the two
    // start at different depths.
    auto leading_import = list(group("g", list(imp('a'), r())), r(), imp('z'));
    EXPECT_EQ(shape(driver::hoist_late_imports(std::move(leading_import))), "Ia Iz G(R ) R ");
    // A group after other content keeps its imports (moved to its front part only).
    auto late_group = list(r(), group("g", list(r(), imp('a'))));
    EXPECT_EQ(shape(driver::hoist_late_imports(std::move(late_group))), "R G(Ia R ) ");
}

TEST(ImportHoisting, EmptiedGroupsAndBlanksDrop) {
    // The group held nothing but Ia, so it vanishes once that import has left, and the three
    // blanks go as well.
    auto nodes =
        list(blank(), comment("c"), blank(), group("g", list(imp('a'))), r(), imp('b'), blank());
    EXPECT_EQ(shape(driver::hoist_late_imports(std::move(nodes))), "Cc Ia Ib R ");
}

}  // namespace
