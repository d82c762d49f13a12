// The evaluator's own bookkeeping: scopes and their pools, variable assignment rules, name
// normalisation, the output targets and batch moves, error completion, source ids, the colour-call
// memo and the small text routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "css_builders.h"
#include "eval/evaluator.h"
#include "parser/parser.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

using testing::blank;
using testing::decl;
using testing::rule;

// The first member is the unit set, left empty for a plain number; the memo test below fills it
// with "px".
value::Value num(double v) {
    return value::Number{{}, v};
}

// set_variable takes the value as a separate argument, so the literal stored in the expression
// here only completes the statement. What the tests vary is the name and is_global.
ast::Statement::VariableDeclaration declaration(std::string name, double v, bool global = false) {
    ast::Statement::VariableDeclaration d{std::move(name), std::nullopt,
                                          ast::Expression(ast::Expression::Number{{}, v, {}})};
    d.line = 1;
    d.column = 1;
    d.is_global = global;
    return d;
}

// Looks from the innermost level outwards, so a shadowing variable wins. -1 stands for "not
// found", so no test may store -1 under a name it reads back, and every value read must be a
// number.
double read(const Evaluator& ev, std::string_view name) {
    for (auto it = ev.var_scopes.rbegin(); it != ev.var_scopes.rend(); ++it)
        if (const value::Value* v = (*it)->entries.find(name)) return v->get<value::Number>().value;
    return -1;
}

TEST(EvalScopes, PushPopAndPools) {
    Evaluator ev;
    EXPECT_EQ(ev.var_scopes.size(), 1u);
    EXPECT_EQ(ev.semi_global_flags, std::vector<uint8_t>{1});
    // The 80 variables all land in the innermost of the 41 levels, which makes its table the
    // oversized one. The other 39 tables stay empty, and after 40 pops the pool still holds only
    // 32: that is its limit.
    for (int i = 0; i < 40; ++i) push_scope(ev, false);
    // A table that grew past 64 entries is freed instead of pooled.
    for (int i = 0; i < 80; ++i) scope::set_local_variable(ev, "v" + std::to_string(i), num(i), {});
    for (int i = 0; i < 40; ++i) pop_scope(ev);
    EXPECT_EQ(ev.var_scopes.size(), 1u);
    EXPECT_EQ(ev.var_table_pool.size(), 32u);
    // A pooled table must come back empty, or variables of a finished level would show up in the
    // next level that reuses it.
    for (const SharedVariableTable& t : ev.var_table_pool) EXPECT_TRUE(t->entries.empty());
    // A captured level is not recycled.
    push_scope(ev, false);
    // This copy is a second owner of the table. Clearing and pooling it in pop_scope would empty
    // it under whoever holds the copy, as a closure does.
    SharedVariableTable captured = ev.var_scopes.back();
    // Measured after the push, because the push may itself have taken a table out of the pool.
    size_t pooled = ev.var_table_pool.size();
    pop_scope(ev);
    EXPECT_EQ(ev.var_table_pool.size(), pooled);
    // Semi-global levels only arise under semi-global levels.
    push_scope(ev, true);
    // The flag is the requested value combined with that of the level below: true on the global
    // level gives true, then false, and the last request for true gives false because its parent
    // is false.
    EXPECT_TRUE(ev.semi_global_flags.back());
    push_scope(ev, false);
    push_scope(ev, true);
    EXPECT_FALSE(ev.semi_global_flags.back());
}

TEST(EvalScopes, AssignmentReachesTheRightLevel) {
    Evaluator ev;
    ASSERT_TRUE(scope::set_variable(ev, declaration("x", 1), num(1), {}));
    // A control-flow body at the top level changes the global variable...
    push_scope(ev, true);
    // The level is semi-global and x exists globally, so the assignment writes through to the
    // global x. No global y exists, so y is created in this level.
    ASSERT_TRUE(scope::set_variable(ev, declaration("x", 2), num(2), {}));
    ASSERT_TRUE(scope::set_variable(ev, declaration("y", 3), num(3), {}));
    pop_scope(ev);
    EXPECT_EQ(read(ev, "x"), 2);
    EXPECT_EQ(read(ev, "y"), -1);  // created in the body's level, gone with it
    // ...a rule body does not, unless !global.
    push_scope(ev, false);
    // Without the semi-global flag the same assignment creates a new x that shadows the global
    // one: 4 is read inside, 2 again after the pop. z skips the local level and is created
    // globally, although no such global existed before.
    ASSERT_TRUE(scope::set_variable(ev, declaration("x", 4), num(4), {}));
    ASSERT_TRUE(scope::set_variable(ev, declaration("z", 5, true), num(5), {}));
    EXPECT_EQ(read(ev, "x"), 4);
    pop_scope(ev);
    EXPECT_EQ(read(ev, "x"), 2);
    EXPECT_EQ(read(ev, "z"), 5);
}

TEST(EvalScopes, CallableTablesAndNames) {
    struct Callable : value::CallableBase {
        std::string_view callable_name() const override { return "f"; }
    };
    Evaluator ev;
    auto f = std::make_shared<Callable>();
    // Defined with an underscore and found with a hyphen: both spellings are one name. The lookup
    // also runs from a nested level, so it has to walk outwards past a level without a table.
    scope::define_function(ev.function_scopes, "my_fn", f);
    push_scope(ev, false);
    EXPECT_EQ(scope::find_local_function(ev, "my-fn"), f);
    EXPECT_FALSE(ev.function_scopes.back());  // a level gets a table only when it defines one
    scope::define_function(ev.function_scopes, "inner", f);
    pop_scope(ev);
    EXPECT_FALSE(scope::find_local_function(ev, "inner"));
    EXPECT_EQ(scope::find_function_by_name(ev.function_scopes, "my-fn"), f);

    // Pairs of input and expected result. Hex 61 is "a", and the one space that ends the escape is
    // consumed. An escaped non-hex character stands for itself, and a lone backslash at the end is
    // kept. Code point 0 and anything above 10FFFF become U+FFFD. At most six hex digits belong to
    // an escape, so "\1234567" reads 123456, which is too large, and leaves the 7. The expected
    // literal is split before "7" so that C++ does not read it as part of \xBD.
    const std::pair<const char*, const char*> names[] = {
        {"a_b", "a-b"},        {"\\61 b", "ab"},         {"\\-x", "-x"},         {"a\\", "a\\"},
        {"\\0", "\xEF\xBF\xBD"}, {"\\110000", "\xEF\xBF\xBD"}, {"\\1234567", "\xEF\xBF\xBD" "7"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(scope::normalize_name(in), out) << in;
}

TEST(EvalOutput, PendingDeclarationsFlushAndMerge) {
    std::vector<CssNode> root;
    OutputTarget target;
    // A rule target holds declarations in pending until a flush wraps them in a rule node with the
    // target's selector; nothing reaches nodes before that.
    target.kind = OutputTarget::Kind::Rule;
    target.selector = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a"});
    emit_css_node_tree(target, decl("x", "1"));
    emit_css_node_tree(target, decl("y", "2"));
    EXPECT_TRUE(flush_pending_declarations(target));
    emit_css_node_tree(target, decl("z", "3"));
    EXPECT_TRUE(flush_pending_declarations(target));  // merges into the same rule node
    ASSERT_EQ(target.nodes.size(), 1u);
    EXPECT_EQ(std::get<CssStyleRule>(target.nodes[0].data).children.size(), 3u);
    // Another node in between: the next run gets a rule node of its own, before a position
    // marker that belongs to an enclosing @media.
    emit_css_node(target, testing::at_rule("x", "", false));
    // The list now holds rule, at-rule, marker. The flush cannot merge into the first rule, since
    // that would move w ahead of the at-rule, so it inserts a new rule at index 2 and the marker
    // shifts to index 3.
    target.nodes.push_back(CssNode{{}, CssMediaBatchMarker{}});
    emit_css_node_tree(target, decl("w", "4"));
    EXPECT_TRUE(flush_pending_declarations(target));
    ASSERT_EQ(target.nodes.size(), 4u);
    EXPECT_EQ(target.nodes[2].kind(), CssKind::StyleRule);
    EXPECT_EQ(target.nodes[3].kind(), CssKind::MediaBatchMarker);
    // An empty selector drops what is pending.
    OutputTarget empty;
    empty.kind = OutputTarget::Kind::Rule;
    empty.selector = std::make_shared<const std::vector<std::string>>();
    emit_css_node_tree(empty, decl("x", "1"));
    // False reports that no rule was written. The pending list must be emptied all the same, or
    // the dropped declarations would surface in a later flush.
    EXPECT_FALSE(flush_pending_declarations(empty));
    EXPECT_TRUE(empty.pending.empty());
    // Inside another node a declaration becomes a tree node.
    std::vector<CssNode> children;
    // A node target writes straight into the given vector, so no flush is needed before looking at
    // children.
    OutputTarget inside = OutputTarget::node(children);
    emit_css_node_tree(inside, decl("x", "1"));
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].kind(), CssKind::Declaration);
}

TEST(EvalOutput, TopLevelBatchesAndBlankLines) {
    // Writes each node's kind as a decimal number without separators: 0 is a style rule, 1 a
    // comment, 3 a blank line, 7 a group-end marker, 8 a media batch marker. The nested at-root
    // marker is 10, so the "10" it adds is one node, not two. Renumbering CssKind breaks these
    // strings.
    auto kinds = [](const std::vector<CssNode>& list) {
        std::string out;
        for (const CssNode& n : list) out += std::to_string(static_cast<int>(n.kind()));
        return out;
    };
    std::vector<CssNode> list;
    // An empty batch must not leave a blank line behind.
    append_css_children(list, {});
    EXPECT_TRUE(list.empty());
    std::vector<CssNode> one;
    one.push_back(rule({"a"}, {decl("x", "1")}));
    append_css_children(list, std::move(one));
    std::vector<CssNode> two;
    two.push_back(rule({"b"}, {decl("x", "1")}));
    append_css_children(list, std::move(two));
    EXPECT_EQ(kinds(list), "030");  // a blank line between two rules
    std::vector<CssNode> gapless;
    gapless.push_back(CssNode{{}, CssNestedAtRootMarker{}});
    append_css_children(list, std::move(gapless));
    EXPECT_EQ(kinds(list), "03010");  // a single marker goes on without a blank line
    std::vector<CssNode> comment;
    comment.push_back(testing::comment("c"));
    append_css_children(list, std::move(comment));
    std::vector<CssNode> after;
    after.push_back(rule({"c"}, {}));
    append_css_children(list, std::move(after));
    EXPECT_EQ(kinds(list), "0301010");  // none after a comment
    std::vector<CssNode> marked;
    marked.push_back(rule({"a"}, {}));
    // The marker is replaced, not kept beside the blank line: 0, 7 followed by a batch of 0 gives
    // 0, 3, 0.
    marked.push_back(CssNode{{}, CssBreakMarker{}});
    std::vector<CssNode> next;
    next.push_back(rule({"b"}, {}));
    append_css_children(marked, std::move(next));
    EXPECT_EQ(kinds(marked), "030");  // a trailing group-end marker turns into the blank line

    // A group-end marker becomes a blank line only when real output follows it. The first one
    // precedes a rule and turns into 3; the other two are followed by nothing but markers and stay
    // 7, so that a later append can still decide.
    std::vector<CssNode> markers;
    markers.push_back(CssNode{{}, CssBreakMarker{}});
    markers.push_back(rule({"a"}, {}));
    markers.push_back(CssNode{{}, CssBreakMarker{}});
    markers.push_back(CssNode{{}, CssMediaBatchMarker{}});
    markers.push_back(CssNode{{}, CssBreakMarker{}});
    EXPECT_EQ(kinds(resolve_group_end_markers(std::move(markers))), "30787");
}

TEST(EvalOutput, NestingAndChildrenForm) {
    // Four cases: a plain selector, a selector list, a real parent reference, and an ampersand
    // inside a quoted string, which is not a reference.
    std::vector<CssNode> batch;
    batch.push_back(rule({"a"}, {decl("x", "1")}));
    batch.push_back(rule({"b", "c"}, {}));
    batch.push_back(rule({"&:hover"}, {}));
    batch.push_back(rule({"[x='&']"}, {}));
    std::vector<std::string> parents{".x", ".y"};
    Evaluator ev;
    // Rules with a parent reference are gathered under one new rule that carries the parents'
    // selector and comes first, which is why four inputs still give four nodes. The others are
    // combined directly, parents in the outer loop: two parents times "b", "c" gives four
    // selectors.
    std::vector<CssNode> nested = nest_css_selectors(ev, std::move(batch), parents);
    ASSERT_EQ(nested.size(), 4u);
    EXPECT_EQ(selector_texts(std::get<CssStyleRule>(nested[0].data).selector), parents);
    ASSERT_EQ(std::get<CssStyleRule>(nested[0].data).children.size(), 1u);  // the "&:hover" rule
    EXPECT_EQ(selector_texts(std::get<CssStyleRule>(nested[1].data).selector),
              (std::vector<std::string>{".x a", ".y a"}));
    EXPECT_EQ(selector_texts(std::get<CssStyleRule>(nested[2].data).selector),
              (std::vector<std::string>{".x b", ".x c", ".y b", ".y c"}));
    EXPECT_EQ(selector_texts(std::get<CssStyleRule>(nested[3].data).selector),
              (std::vector<std::string>{".x [x='&']", ".y [x='&']"}));
    std::vector<CssNode> untouched;
    untouched.push_back(rule({"&"}, {}));
    // Without parents there is nothing to combine with, and the batch keeps its single rule.
    EXPECT_EQ(nest_css_selectors(ev, std::move(untouched), {}).size(), 1u);

    std::vector<CssNode> groups;
    // Three nodes go in and three children come out, but not one to one: the group dissolves into
    // its two rules, the blank line is dropped, and the at-rule with a block stays one child.
    groups.push_back(testing::group("g", [] {
        std::vector<CssNode> v;
        v.push_back(rule({"a"}, {}));
        v.push_back(rule({"b"}, {}));
        return v;
    }()));
    groups.push_back(blank());
    groups.push_back(testing::at_rule("media", "print", true));
    std::vector<CssChild> children = convert_css_nodes_to_children(std::move(groups));
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].kind(), ChildKind::StyleRule);
    EXPECT_EQ(children[1].kind(), ChildKind::StyleRule);
    EXPECT_EQ(children[2].kind(), ChildKind::BlockAtRule);
}

TEST(EvalDiagnostics, FinishingErrors) {
    Evaluator ev;
    ev.report_positions = true;
    ev.current_url = "s.scss";
    ev.current_source = "a {\n  b: c;\n}\n\n";
    // An error without a position has nothing to point at, so it passes through unrendered.
    CompileError without = finish_error(ev, diag::error_from_message("x"));
    EXPECT_FALSE(without.rendered);
    CompileError finished = finish_error(ev, diag::error_at("x", {2, 3, 1}));
    ASSERT_TRUE(finished.rendered);
    EXPECT_TRUE(finished.rendered->starts_with("Error: x\n"));
    EXPECT_TRUE(finished.rendered->ends_with("  s.scss 2:3  root stylesheet"));
    // Finishing again changes nothing; a point in trailing blank text moves behind the last
    // character.
    ev.call_frames.push_back({"t.scss", ev.current_source.view(), 1, 1, 0, "m()"});
    EXPECT_EQ(finish_error(ev, finished).rendered, finished.rendered);
    CompileError tail = finish_error(ev, diag::error_at("x", {5, 1, 0}));
    EXPECT_EQ(tail.line, 3u);
    EXPECT_EQ(tail.column, 2u);
    EXPECT_TRUE(tail.rendered->ends_with("  s.scss 3:2  root stylesheet\n  t.scss 1:1  m()"));
    ev.report_positions = false;
    EXPECT_FALSE(finish_error(ev, diag::error_at("x", {2, 3, 1})).rendered);
}

TEST(EvalDiagnostics, SourceIdsAndSpans) {
    Evaluator ev;
    ev.current_canonical_url = "file:///a.scss";
    EXPECT_EQ(current_source_id(ev), 1u);
    // The id is cached per current URL, so a change of URL has to go with a reset to 0. Real ids
    // start at 1, which leaves 0 free to mean "none".
    ev.cached_source_id = 0;
    ev.current_canonical_url = "file:///b.scss";
    EXPECT_EQ(current_source_id(ev), 2u);
    ev.cached_source_id = 0;
    ev.current_canonical_url = "file:///a.scss";
    EXPECT_EQ(current_source_id(ev), 1u);  // the first id is kept

    std::string_view src = "a\nb\nc\nd\n";
    EXPECT_TRUE(span_differs({"x", src, 1, 1, 1}, {"y", src, 1, 1, 1}));
    EXPECT_TRUE(span_differs({"x", src, 1, 1, 1}, {"x", src, 1, 1, 1}));  // one line each
    EXPECT_FALSE(span_differs({"x", src, 1, 1, 4}, {"x", src, 2, 1, 4}));
    EXPECT_TRUE(span_differs({"x", src, 1, 1, 2}, {"x", src, 3, 1, 3}));
}

TEST(EvalDiagnostics, DeprecatedCallMemo) {
    Evaluator ev;
    std::vector<value::Value> args{num(1), value::Number{value::UnitSet("px"), 2}};
    // The first call returns false and records the key, so the repeat returns true. A different
    // source id or a different optional string makes a new key, even at the same line and column.
    EXPECT_FALSE(seen_deprecated_call(ev, 1, "lighten", std::nullopt, 3, 4, args, {}));
    EXPECT_TRUE(seen_deprecated_call(ev, 1, "lighten", std::nullopt, 3, 4, args, {}));
    EXPECT_FALSE(seen_deprecated_call(ev, 2, "lighten", std::nullopt, 3, 4, args, {}));
    EXPECT_FALSE(seen_deprecated_call(ev, 1, "lighten", std::string("color"), 3, 4, args, {}));
    // A string argument: never remembered.
    std::vector<value::Value> text{value::make_string("x", false)};
    EXPECT_FALSE(seen_deprecated_call(ev, 1, "f", std::nullopt, 1, 1, text, {}));
    EXPECT_FALSE(seen_deprecated_call(ev, 1, "f", std::nullopt, 1, 1, text, {}));
    // Full at 4096: new calls are always reported.
    for (uint32_t i = static_cast<uint32_t>(ev.deprecated_call_memo.size()); i < 4096; ++i)
        seen_deprecated_call(ev, 1, "g", std::nullopt, i + 100, 1, args, {});
    EXPECT_EQ(ev.deprecated_call_memo.size(), 4096u);
    EXPECT_FALSE(seen_deprecated_call(ev, 1, "h", std::nullopt, 1, 1, args, {}));
    EXPECT_FALSE(seen_deprecated_call(ev, 1, "h", std::nullopt, 1, 1, args, {}));
    // Equal values hash equally.
    EXPECT_EQ(hash_call_argument(0, num(0.0)), hash_call_argument(0, num(-0.0)));
}

TEST(EvalCssText, ChecksAndSmallRoutines) {
    // The result is an optional message, empty when the value is fine.
    EXPECT_EQ(check_css_value(value::make_list({}, value::ListSeparator::Space)).value_or(""),
              "() isn't a valid CSS value.");
    EXPECT_FALSE(check_css_value(value::make_list({}, value::ListSeparator::Space, true)));
    value::Value map = value::make_map({{value::make_string("c", false), value::make_string("d", false)}});
    // The message names the offending map inside the list, not the whole list.
    EXPECT_EQ(check_css_value(value::make_list({num(1), map}, value::ListSeparator::Space))
                  .value_or(""),
              "(c: d) isn't a valid CSS value.");
    EXPECT_FALSE(check_css_value(num(1)));
    // What the inline test of the kind lets through passes the full check; lists and maps go to it.
    for (const value::Value& v : {num(1), value::make_string("x", true), value::make_bool(false),
                                  value::null_value()}) {
        EXPECT_FALSE(may_be_invalid_css(v)) << value::inspect(v);
        EXPECT_FALSE(check_css_value(v)) << value::inspect(v);
    }
    EXPECT_TRUE(may_be_invalid_css(map));
    EXPECT_TRUE(may_be_invalid_css(value::make_list({num(1)}, value::ListSeparator::Space)));

    util::SharedString same("abc");
    // With nothing to trim, the same block is handed back instead of a copy; only the padded
    // string needs a new one.
    EXPECT_TRUE(trimmed_shared_str(same).same_block(same));
    util::SharedString padded("  abc ");
    util::SharedString trimmed = trimmed_shared_str(padded);
    EXPECT_EQ(trimmed.view(), "abc");
    EXPECT_FALSE(trimmed.same_block(padded));

    EXPECT_FALSE(parent_directory("file.scss"));
    EXPECT_EQ(parent_directory("/a/b")->view(), "/a");
    EXPECT_FALSE(parent_directory("/"));
    // A line feed and the indentation after it become one space. The "b " before the second line
    // feed keeps its own space, hence two spaces before "c".
    EXPECT_EQ(fold_newlines("a\n    b \nc"), "a b  c");  // the space before a line feed stays
}

// Stylesheets served from memory under "mem:" URLs, each with an alternate URL "alt:<name>".
class MemoryImporter final : public importer::Importer {
  public:
    explicit MemoryImporter(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    importer::ImportResult<std::string> canonicalize(std::string_view url,
                                                     const importer::ImportContext&) override {
        // Files are keyed by bare name, so "a" is found and becomes "mem:a", while "mem:a" itself
        // would not be found.
        if (!files_.contains(std::string(url))) return importer::ImportResult<std::string>::not_found();
        return importer::ImportResult<std::string>::found("mem:" + std::string(url));
    }
    importer::ImportResult<importer::LoadedStylesheet> load(std::string_view canonical) override {
        // Drops the four characters of "mem:". Only URLs that canonicalize returned belong here:
        // at() throws for an unknown name.
        const std::string name(canonical.substr(4));
        return importer::ImportResult<importer::LoadedStylesheet>::found(
            importer::LoadedStylesheet{files_.at(name), "alt:" + name, 0});
    }

  private:
    std::map<std::string, std::string> files_;
};

// Evaluates the entry with the given stylesheets loadable, declarations tracked or not.
void evaluate_with_files(Evaluator& ev, bool track, std::string_view entry) {
    ev.track_declarations = track;
    // Tracking needs a declaration table for the outermost level, in place before the first
    // statement runs.
    if (track) ev.var_decl_scopes.push_back(SharedDeclarationTable::make());
    // c forwards b under a prefix and b forwards a, so using c loads all three; i is there for
    // @import.
    ev.importer = std::make_shared<MemoryImporter>(std::map<std::string, std::string>{
        {"a", "$x: 1;\n  $y: 2;"}, {"b", "@forward \"a\";"}, {"c", "@forward \"b\" as b-*;"},
        {"i", ".i { j: k }"}});
    Result<ast::Stylesheet> sheet = parser::parse_stylesheet(entry, false, false);
    ASSERT_TRUE(sheet);
    std::vector<CssNode> root;
    // The CSS is discarded on return; callers look only at what the evaluator has recorded.
    OutputTarget target = OutputTarget::root(root);
    ASSERT_TRUE(evaluate_statements(ev, sheet.value().statements, {}, target));
}

// A configuration keeps one value per normal-form name through its growth, and walks its names
// in the byte order a sorted map would.
TEST(EvalModules, ConfigurationTable) {
    Configuration c;
    std::map<std::string, double> expected;
    for (int i = 0; i < 300; ++i) {
        // 37 and 211 share no factor, so the first 211 steps give 211 different names and the
        // other 89 overwrite earlier ones, often in the other spelling: i = 0 assigns "v0-x" and i
        // = 211 assigns "v0_x", leaving one entry with the value 211.
        const std::string name = "v" + std::to_string((i * 37) % 211) + (i % 3 ? "_x" : "-x");
        c.assign_normalizing(name, ConfiguredValue{num(i), false});
        std::string normal = name;
        std::replace(normal.begin(), normal.end(), '_', '-');
        expected[normal] = i;
    }
    // emplace never replaces: "v0-x" keeps its value, while "w" is new and goes in. assign does
    // replace, as "v1-x" shows.
    EXPECT_FALSE(c.emplace("v0-x", ConfiguredValue{num(-1), true}));
    EXPECT_TRUE(c.emplace("w", ConfiguredValue{num(-2), true}));
    expected["w"] = -2;
    c.assign("v1-x", ConfiguredValue{num(-3), false});
    expected["v1-x"] = -3;
    // find expects the normal form and does not convert, so the underscore spelling misses.
    EXPECT_EQ(c.find("v0_x"), nullptr);
    EXPECT_FALSE(c.contains("v"));
    // Must be fatal, since the loop below advances the map iterator in step with the table and
    // would otherwise run past its end.
    ASSERT_EQ(c.size(), expected.size());
    auto it = expected.begin();
    // Byte order puts "v1-x" before "v10-x", because "-" sorts below "0". Each entry is the very
    // object find returns, not a copy.
    for (const auto& [name, entry] : c.sorted()) {
        EXPECT_EQ(name, it->first);
        EXPECT_EQ(entry->value.get<value::Number>().value, it->second) << name;
        EXPECT_EQ(c.find(name), entry);
        ++it;
    }
    const Configuration copy = c;
    ASSERT_NE(copy.find("w"), nullptr);
    EXPECT_TRUE(copy.find("w")->guarded);
    EXPECT_EQ(copy.sorted().size(), expected.size());
}

TEST(EvalModules, TracksSourcesAndDeclarationsOfForwardedVariables) {
    Evaluator ev;
    evaluate_with_files(ev, true, "@use \"c\";\n@import \"i\";");
    // The three modules and the imported file; the entry was handed over as parsed text and is not
    // among them.
    ASSERT_EQ(ev.loaded_sources.size(), 4u);
    EXPECT_EQ(ev.loaded_sources.at("mem:a").view(), "$x: 1;\n  $y: 2;");
    EXPECT_EQ(ev.loaded_sources.at("mem:i").view(), ".i { j: k }");
    EXPECT_EQ(ev.loaded_source_extras.at("mem:a"), "alt:a");
    EXPECT_EQ(ev.loaded_source_extras.at("mem:i"), "alt:i");
    // Forwarded twice (through b, then c under a prefix), each variable keeps where a declared
    // it: the first line and column 1, then the second line and column 3 (zero-based).
    const Module& a = *ev.loaded_modules.at("mem:a");
    const Module& b = *ev.loaded_modules.at("mem:b");
    const Module& c = *ev.loaded_modules.at("mem:c");
    ASSERT_TRUE(a.variable_declarations);
    const DeclarationPosition* x = a.variable_declarations->entries.find("x");
    ASSERT_NE(x, nullptr);
    EXPECT_NE(x->source_id, 0u);
    EXPECT_EQ(std::pair(x->line, x->column), std::pair(0u, 0u));
    for (const auto& [module, name] : {std::pair(&b, "x"), std::pair(&c, "b-x")})
        EXPECT_EQ(module->variable_aliases.at(name).declaration, *x) << name;
    // y carries the same source id as x: both point into a, although they are read through c.
    const DeclarationPosition y = *c.variable_aliases.at("b-y").declaration;
    EXPECT_EQ(std::tuple(y.source_id, y.line, y.column), std::tuple(x->source_id, 1u, 2u));
    ASSERT_TRUE(c.variable_declarations);
    // c declares nothing itself, yet its table lists the forwarded name with its prefix and a's
    // position.
    EXPECT_EQ(*c.variable_declarations->entries.find("b-y"), y);

    // Without tracking nothing of this is kept.
    Evaluator plain;
    evaluate_with_files(plain, false, "@use \"c\";\n@import \"i\";");
    EXPECT_TRUE(plain.loaded_sources.empty());
    EXPECT_TRUE(plain.loaded_source_extras.empty());
    const Module& plain_c = *plain.loaded_modules.at("mem:c");
    EXPECT_FALSE(plain_c.variable_declarations);
    // The alias itself must still exist, since at() would throw otherwise; only its position is
    // left out.
    EXPECT_FALSE(plain_c.variable_aliases.at("b-x").declaration);
}

}  // namespace
}  // namespace lirra::eval
