/*
 * Builds small CSS trees by hand and compares the exact text that the expanded and compressed
 * writers give for them, then checks the visibility predicates and the storage behind tree lists.
 * The two string helpers run a writer over a list of top-level nodes; the expanded one also passes
 * a single span variable along the whole list, since source lines decide where trailing comments
 * go. Spans therefore matter in the expanded tests, while the compressed tests mostly leave them
 * empty. The storage test at the end depends on order: it frees lists in one round so that later
 * rounds can take up their memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "css_builders.h"
#include "emit/emit.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// Starts at depth 0 with an empty span, and hands the same span variable to each call so that
// position can carry from one top-level node to the next.
std::string expanded(const std::vector<CssNode>& nodes) {
    std::string out;
    CssSpan previous{};
    for (const CssNode& n : nodes) emit::write_expanded(out, n, 0, previous);
    return out;
}

std::string compressed(const std::vector<CssNode>& nodes) {
    std::string out;
    for (const CssNode& n : nodes) emit::write_compressed(out, n);
    return out;
}

// Takes its arguments as a pack because a braced initializer list would copy each node, subtree
// included; here temporaries are moved in. The comma fold runs left to right, so the nodes keep
// the order they are written in.
template <class... N>
std::vector<CssNode> nodes(N&&... n) {
    std::vector<CssNode> v;
    (v.push_back(std::forward<N>(n)), ...);
    return v;
}

TEST(ExpandedWriter, RulesDeclarationsAndAtRules) {
    // The boolean given to at_rule says whether the rule has a block: @import without one ends in
    // a semicolon, and @font-face with an empty one prints "{}". An empty style rule differs and
    // closes its brace on a new line.
    auto tree =
        nodes(rule({"a", "b"}, {decl("color", "red"), decl("x", "y", {}, true)}),
              at_rule("media", "print", true, nodes(rule({".c"}, {decl("d", "e")}))),
              at_rule("import", "url(x)", false), at_rule("font-face", "", true),
              rule({"p"}, {nested_rule({"&:hover"}, {decl("q", "r")})}), rule({"empty"}, {}));
    EXPECT_EQ(expanded(tree),
              "a, b {\n  color: red;\n  x: y !important;\n}\n@media print {\n  .c {\n    d: e;\n  "
              "}\n}\n@import "
              "url(x);\n@font-face {}\np {\n  &:hover {\n    q: r;\n  }\n}\nempty {\n}\n");
}

TEST(ExpandedWriter, SelectorLineBreaks) {
    // The last list has one flag per selector, and a set flag puts that selector on a new line.
    // With {0, 1, 0}, b goes below a, while c follows b after a comma and a space.
    EXPECT_EQ(expanded(nodes(rule({"a", "b", "c"}, {decl("x", "y")}, {}, {0, 1, 0}))),
              "a,\nb, c {\n  x: y;\n}\n");
}

TEST(ExpandedWriter, TrailingComments) {
    // «a { /* c */ }» on one line stays on one line.
    EXPECT_EQ(expanded(nodes(rule({"a"}, {child_comment(" c ", at(1, 5))}, at(1)))),
              "a { /* c */ }\n");
    // A declaration after the comment goes on its own line.
    EXPECT_EQ(expanded(nodes(
                  rule({"a"}, {child_comment(" c ", at(1, 5)), decl("b", "c", at(2, 3))}, at(1)))),
              "a { /* c */\n  b: c;\n}\n");
    // A comment on the declaration's line is appended to it.
    EXPECT_EQ(
        expanded(nodes(rule(
            {"a"}, {decl("color", "red", at(1, 5)), child_comment(" note ", at(1, 17))}, at(1)))),
        "a {\n  color: red; /* note */\n}\n");
    // After a nested rule the comment starts its own line.
    EXPECT_EQ(expanded(nodes(rule({"a"},
                                  {nested_rule({"b"}, {decl("c", "d", at(1, 9))}, at(1, 5)),
                                   child_comment(" x ", at(1, 20))},
                                  at(1)))),
              "a {\n  b {\n    c: d;\n  }\n  /* x */\n}\n");
}

TEST(ExpandedWriter, ReindentedComments) {
    // "/*" at zero-based column 2, continuation lines indented by six: two bytes go, the writer's
    // indentation comes in front; blank continuation lines come out empty.
    CssChild c = child_comment("*\n      * one\n\n      * two\n      ", at(5, 3));
    EXPECT_EQ(expanded(nodes(rule({"a"}, {decl("b", "c", at(4, 3)), c}, at(3)))),
              "a {\n  b: c;\n  /**\n      * one\n\n      * two\n      */\n}\n");
    EXPECT_EQ(expanded(nodes(comment(" top "))), "/* top */\n");
}

TEST(ExpandedWriter, CustomPropertyValues) {
    // Multi-line values are re-indented under the declaration.
    std::string v = " {\n    a: b;\n  }";
    EXPECT_EQ(expanded(nodes(rule({"x"}, {decl("--p", v, at(2, 3), false, true)}))),
              "x {\n  --p: {\n    a: b;\n  };\n}\n");
    // The fourth argument asks for !important and the fifth marks a custom property; for a custom
    // property the flag writes nothing.
    EXPECT_EQ(expanded(nodes(rule({"x"}, {decl("--q", " 1px", {}, true, true)}))),
              "x {\n  --q: 1px;\n}\n");
    // Trailing whitespace that contains newlines shrinks to one space, so "a\n   \n" comes out as
    // "a ".
    EXPECT_EQ(expanded(nodes(rule({"x"}, {decl("--r", "a\n   \n", {}, false, true)}))),
              "x {\n  --r:a ;\n}\n");
}

// Without a mark recorder, plain declarations are written in one run; the text is the same as
// when marks are recorded, which takes the general way.
TEST(ExpandedWriter, DeclarationsWriteTheSameWithAndWithoutMarks) {
    // The children cover the cases where a fast path could differ from the general one: an empty
    // value, a value of 300 bytes, custom properties, a newline inside a plain value, multi-byte
    // characters, an empty name and a nested rule.
    std::vector<CssChild> children;
    children.push_back(decl("color", "red", at(2, 3)));
    children.push_back(decl("x", "y", at(3, 3), true));
    children.push_back(decl("e", "", at(4, 3)));
    children.push_back(decl("long-property-name", std::string(300, 'v'), at(5, 3), true));
    children.push_back(decl("--p", " {\n    a: b;\n  }", at(6, 3), false, true));
    children.push_back(decl("--q", " 1px", at(7, 3), true, true));
    children.push_back(decl("m", "a\nb", at(8, 3)));
    children.push_back(decl("\xC3\xA9", "\xC3\xBC", {}));
    children.push_back(decl("", "", {}));
    children.push_back(nested_rule({"&:hover"}, {decl("q", "r", at(9, 5), true)}, at(9, 3)));
    const auto tree = nodes(rule({"a"}, std::move(children), at(1)),
                            at_rule("media", "print", true,
                                    nodes(rule({".c"}, {decl("d", "e", at(11, 5))}, at(11, 3)))));
    // Depth 40 asks for 80 spaces of indentation before any nesting inside the tree is added.
    for (size_t depth : {size_t{0}, size_t{1}, size_t{40}}) {
        std::string plain, marked;
        // Each writer gets its own span variable; sharing one would let the first call influence
        // what the second one writes.
        CssSpan previous{}, previous_marked{};
        sourcemap::SourceMarks marks = sourcemap::SourceMarks::present();
        for (const CssNode& n : tree) {
            emit::write_expanded(plain, n, depth, previous);
            emit::write_expanded(marked, n, depth, previous_marked, &marks);
        }
        EXPECT_EQ(plain, marked) << depth;
        // This has to be an ASSERT, since the next line dereferences the optional. The check for
        // entries then proves that the second call did record marks, without which both calls
        // would have taken the same path.
        ASSERT_TRUE(marks.marks.has_value());
        EXPECT_FALSE(marks.marks->empty());
    }
    EXPECT_EQ(expanded(nodes(rule({"a"}, {decl("x", "y", {}, true), decl("e", "")}))),
              "a {\n  x: y !important;\n  e: ;\n}\n");
}

TEST(ExpandedWriter, DeepIndentation) {
    std::string scratch;
    // Indentation is two spaces per level. Each result is compared before the same scratch string
    // is passed to the next call.
    EXPECT_EQ(emit::indentation(40, scratch), std::string(80, ' '));
    EXPECT_EQ(emit::indentation(3, scratch), "      ");
}

TEST(CompressedWriter, Forms) {
    // Blocks without content disappear in compressed output, except for the at-rule whose fifth
    // argument is true, which is written as "{}".
    EXPECT_EQ(compressed(nodes(rule({"a"}, {}))), "");
    EXPECT_EQ(compressed(nodes(at_rule("media", "print", true))), "");
    EXPECT_EQ(compressed(nodes(at_rule("name", "params", true, {}, true))), "@name params{}");
    // The space between the name and the parameters goes when the parameters start with a
    // parenthesis. "@name params" above keeps it, as the two words would otherwise run together.
    EXPECT_EQ(compressed(nodes(at_rule("media", "(min-width: 1px)", true,
                                       nodes(rule({"a"}, {decl("b", "c")}))))),
              "@media(min-width: 1px){a{b:c}}");
    EXPECT_EQ(compressed(nodes(rule({"a"}, {decl("color", "red", {}, true)}))),
              "a{color:red!important}");
    EXPECT_EQ(compressed(nodes(rule({"a", "b  >  c"}, {decl("x", "1"), decl("y", "2")}))),
              "a,b>c{x:1;y:2}");
    // Each line break with the indentation after it becomes one space, and the value's leading
    // space stays, unlike in the expanded writer, which keeps the lines.
    EXPECT_EQ(compressed(nodes(rule({"a"}, {decl("--p", " {\n    a: b;\n  }", {}, false, true)}))),
              "a{--p: { a: b; }}");
    // Only comments whose text starts with "!" survive compression. A dropped comment must not
    // leave a separator behind, as the case after this one shows.
    EXPECT_EQ(compressed(nodes(comment(" dropped "), comment("! kept "))), "/*! kept */");
    EXPECT_EQ(compressed(nodes(rule({"a"}, {child_comment(" x "), decl("b", "c")}))), "a{b:c}");
    EXPECT_EQ(
        compressed(nodes(rule({"a"}, {decl("b", "c"), child_comment("! x"), decl("d", "e")}))),
        "a{b:c;/*! x*/d:e}");
    EXPECT_EQ(
        compressed(nodes(rule({"a"}, {nested_rule({"b"}, {decl("c", "d")}), decl("e", "f")}))),
        "a{b{c:d}e:f}");
}

TEST(CompressedWriter, AtRuleChildrenAndSemicolons) {
    // The same separator rules hold for declarations placed directly in an at-rule's block: a:b
    // needs its semicolon before the kept comment, d:e before @import, and the last child gets
    // none.
    auto media = at_rule("supports", "(x: y)", true,
                         nodes(top_decl("a", "b"), comment("!c"), top_decl("d", "e"),
                               at_rule("import", "u", false)));
    EXPECT_EQ(compressed(nodes(media)), "@supports(x: y){a:b;/*!c*/d:e;@import u}");
    // The plain comment writes nothing when compressed, so the raw text with its final semicolon
    // is the last thing the group writes. A group ending in "}" or an empty group has no semicolon
    // to trim.
    EXPECT_TRUE(
        emit::needs_semicolon_trim(group("g", nodes(raw("@import url(x);"), comment("hidden")))));
    EXPECT_FALSE(emit::needs_semicolon_trim(group("g", nodes(rule({"a"}, {decl("b", "c")})))));
    EXPECT_FALSE(emit::needs_semicolon_trim(group("g", {})));
}

TEST(Visibility, NodesAndChildren) {
    EXPECT_FALSE(emit::node_is_visible(blank()));
    // A group is only as visible as its contents, and a plain comment does not count.
    EXPECT_FALSE(emit::node_is_visible(group("g", nodes(comment("x")))));
    EXPECT_TRUE(emit::node_is_visible(at_rule("charset", "\"x\"", false)));
    // Both children have empty blocks; the leading flag alone makes the first one visible.
    EXPECT_TRUE(emit::child_is_visible(CssChild{{}, ChildBlockAtRule{true, "page", "", {}}}));
    EXPECT_FALSE(emit::child_is_visible(CssChild{{}, ChildBlockAtRule{false, "media", "x", {}}}));
    EXPECT_FALSE(emit::node_is_visible(CssNode{{}, CssAtRootMarker{2}}));
    EXPECT_TRUE(
        eval::css_subtree_only_of_kinds(group("g", nodes(blank(), blank(), group("e", {})))));
    // A plain comment makes this false although node_is_visible is false for such a group too. The
    // two predicates answer different questions and cannot stand in for each other.
    EXPECT_FALSE(eval::css_subtree_only_of_kinds(group("g", nodes(comment("c")))));
}

// Blank lines, group-end markers and nested @at-root markers write nothing, and neither does a
// group of them; any other node does, or may.
TEST(Visibility, SubtreesThatWriteNothing) {
    const CssNode end_marker{{}, CssBreakMarker{}};
    const CssNode nested_marker{{}, CssNestedAtRootMarker{}};
    // Groups are judged through all their levels: three deep with nothing but blanks and markers
    // is still true, and a single comment or rule makes the answer false. CssAtRootMarker and
    // CssMediaBatchMarker count as content here, unlike the nested at-root marker.
    const std::pair<CssNode, bool> cases[] = {
        {blank(), true},
        {end_marker, true},
        {nested_marker, true},
        {group("e", {}), true},
        {group("g", nodes(blank(), end_marker, group("h", nodes(nested_marker)))), true},
        {group("g", nodes(blank(), comment("c"))), false},
        {group("g", nodes(end_marker, rule({"a"}, {decl("b", "c")}))), false},
        {CssNode{{}, CssAtRootMarker{1}}, false},
        {CssNode{{}, CssMediaBatchMarker{}}, false},
        {comment("c"), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(eval::css_subtree_only_of_kinds(cases[i].first), cases[i].second) << "case " << i;
}

}  // namespace

namespace {

// A declaration child and a raw-text node whose texts say which list and place they stand in.
CssChild numbered_child(size_t list, size_t i) {
    // The name carries the list and the value carries the position, so an element that ends up in
    // the wrong list or the wrong place can be told from the right one.
    CssDeclaration d;
    d.name = util::SharedString("p" + std::to_string(list));
    d.value = std::to_string(i) + std::string(20, 'v');
    return CssChild{{}, std::move(d)};
}
CssNode numbered_node(size_t list, size_t i) {
    return CssNode{{}, CssRawText{std::to_string(list) + "/" + std::to_string(i) + std::string(20, 'n')}};
}

}  // namespace

// Tree lists take their storage from what the thread kept of lists freed before: lists of every
// length (kept or not), alive together, made again in another order and grown, each keep their
// own elements; a list freed on another thread is kept there; what is kept stays bounded.
TEST(TreeStorage, ListsKeepTheirElementsAndTheStoreStaysBounded) {
    // The lengths sit on and around powers of two, such as 63, 64 and 65, where growth by
    // push_back and any grouping by size are most likely to change behavior.
    const size_t counts[] = {1, 2, 3, 4, 5, 7, 8, 16, 33, 63, 64, 65, 100, 129};
    for (int round = 0; round < 3; ++round) {
        // Both outer vectors live for one round, so their storage is freed before the next round
        // asks for lists again.
        std::vector<std::vector<CssChild>> children;
        std::vector<std::vector<CssNode>> nodes;
        for (size_t k = 0; k < std::size(counts); ++k) {
            // Round 1 goes through the lengths backwards: k = 0 gives list 13 with 129 elements.
            // Requests thus come in a different order from the one in which round 0 made its
            // lists.
            const size_t list = round == 1 ? std::size(counts) - 1 - k : k;
            std::vector<CssChild> c;
            std::vector<CssNode> n;
            // Round 2 reserves the exact length up front, where the other rounds grow through
            // repeated reallocation and free the smaller blocks on the way.
            if (round == 2) {
                c.reserve(counts[list]);
                n.reserve(counts[list]);
            }
            for (size_t i = 0; i < counts[list]; ++i) {
                c.push_back(numbered_child(list, i));
                n.push_back(numbered_node(list, i));
            }
            children.push_back(c);  // a copy: storage of exactly the list's length
            // Moving keeps the block that n grew into, spare capacity included, so both grown and
            // exact-length storage are alive together.
            nodes.push_back(std::move(n));
        }
        // Checking waits until all the lists exist. If two live lists shared storage, the later
        // one would have overwritten the earlier one's texts.
        for (size_t k = 0; k < std::size(counts); ++k) {
            const size_t list = round == 1 ? std::size(counts) - 1 - k : k;
            // The size checks are ASSERTs because the loop below indexes by the expected count and
            // would run past the end of a shorter list.
            ASSERT_EQ(children[k].size(), counts[list]);
            ASSERT_EQ(nodes[k].size(), counts[list]);
            for (size_t i = 0; i < counts[list]; ++i) {
                const auto& d = std::get<CssDeclaration>(children[k][i].data);
                EXPECT_EQ(d.name.view(), "p" + std::to_string(list));
                EXPECT_EQ(d.value, std::to_string(i) + std::string(20, 'v'));
                EXPECT_EQ(std::get<CssRawText>(nodes[k][i].data).text,
                          std::to_string(list) + "/" + std::to_string(i) + std::string(20, 'n'));
            }
        }
    }
    // Many more short lists freed at once than the store keeps.
    {
        // 20,000 lists of four children are all freed at the closing brace, so the checks below
        // must stay outside this block.
        std::vector<std::vector<CssChild>> many(20000);
        for (size_t i = 0; i < many.size(); ++i)
            for (size_t j = 0; j < 4; ++j) many[i].push_back(numbered_child(i, j));
    }
    // The bound is 2 << 20 = 2,097,152 bytes. The second check rules out passing just because
    // nothing was kept.
    EXPECT_LE(tree_storage::kept_bytes_for_testing(), size_t{2} << 20);
    EXPECT_GT(tree_storage::kept_bytes_for_testing(), 0u);
    // Made here, freed on another thread, which keeps the storage for its own lists.
    auto made_here = std::make_unique<std::vector<CssNode>>();
    for (size_t i = 0; i < 8; ++i) made_here->push_back(numbered_node(1, i));
    std::string seen;
    // Capturing by reference works because join() is called in the same statement: the locals
    // outlive the thread, and its writes to seen are complete before seen is read. A joinable
    // std::thread destroyed without it would end the program.
    std::thread([&] {
        made_here.reset();
        std::vector<CssNode> there;
        for (size_t i = 0; i < 8; ++i) there.push_back(numbered_node(2, i));
        // The first three bytes are the list number, the slash and the position, such as "2/0", so
        // the eight nodes join into the string expected below. A leftover from the freed list
        // would show as "1/".
        for (const CssNode& n : there) seen += std::get<CssRawText>(n.data).text.substr(0, 3);
    }).join();
    EXPECT_EQ(seen, "2/02/12/22/32/42/52/62/7");
}
