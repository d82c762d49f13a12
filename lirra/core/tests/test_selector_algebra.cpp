// The selector algebra: argument readers, specificity, unification, superselector tests,
// trimming, weaving, complex unification and the extension records' support routines.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "eval/modules.h"
#include "selector/algebra.h"
#include "selector/apply.h"
#include "selector/extension.h"
#include "selector/parse.h"
#include "selector/sets.h"
#include "selector/source_text.h"
#include "selector/weave.h"

namespace lirra::selector {
namespace {

// Reads a text that must hold exactly one complex selector. EXPECT_TRUE records a failure without
// leaving the function, so the return line still has to cope with a missing or empty list and
// gives an empty selector then.
ComplexSelector complex(std::string_view text) {
    std::optional<SelectorList> list = parse_selector(text);
    EXPECT_TRUE(list && list->size() == 1) << text;
    return list && !list->empty() ? (*list)[0] : ComplexSelector{};
}

// An empty text stands for the empty compound and bypasses the parser, which lets a table row use
// "". Otherwise the text must have a single component; a combinator on it is not part of what is
// returned.
CompoundSelector compound(std::string_view text) {
    if (text.empty()) return {};
    ComplexSelector c = complex(text);
    EXPECT_EQ(c.components.size(), 1u) << text;
    return c.components.empty() ? CompoundSelector{} : c.components[0].compound;
}

// Goes through compound(), so both size checks apply: ".a" passes, while ".a.b" or ".a .b" fails
// the test.
SimpleSelector simple(std::string_view text) {
    CompoundSelector c = compound(text);
    EXPECT_EQ(c.size(), 1u) << text;
    return c.empty() ? SimpleSelector{} : c[0];
}

// The commas show where one simple selector ends and the next begins, and in which order they
// stand. "none" means that there is no result, "[]" would be an empty compound.
std::string written(const std::optional<CompoundSelector>& c) {
    if (!c) return "none";
    std::string out = "[";
    for (size_t i = 0; i < c->size(); ++i) {
        if (i) out += ", ";
        out += simple_selector_to_string((*c)[i]);
    }
    return out + "]";
}

// Turns the parts back into ordinary selectors, so that expected values can be written as CSS. An
// empty list gives an empty string.
std::string written(const std::vector<ComplexParts>& list) {
    std::string out;
    for (const ComplexParts& p : list) {
        if (!out.empty()) out += " | ";
        out += complex_to_css(from_leading_form(p));
    }
    return out;
}

// "a ; b" as a list of complex selectors in leading form.
std::vector<ComplexParts> parts_list(std::string_view text) {
    std::vector<ComplexParts> out;
    size_t start = 0;
    // For ".a ; .b" the first piece ends at the semicolon at 3, the second runs from 4 to the end
    // at 7, and start becomes 8, which ends the loop. Since start may equal the size, a trailing
    // semicolon yields one more, empty piece, which complex() reports as a failure. Blanks around
    // a piece are left to the parser.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(to_leading_form(complex(text.substr(start, end - start))));
        start = end + 1;
    }
    return out;
}

// The two splitters differ in strictness: the text form rejects the upper-case spelling that the
// selector form accepts.
TEST(SelectorReaders, NthOfSplittersAndArgumentReaders) {
    std::optional<NthOfParts> a = split_nth_of_text(":nth-child(2n+1 of .a)");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->an_plus_b, "2n+1");
    EXPECT_EQ(a->selector_text, ".a");
    // The index counts from the colon at 0, so the parenthesis after the nine letters and hyphens
    // of "nth-child" is at 10.
    EXPECT_EQ(a->paren_index, 10u);
    ASSERT_TRUE(split_nth_of_selector(":nth-child(2n+1 of .a)"));
    EXPECT_FALSE(split_nth_of_text(":NTH-CHILD(2n OF .a)"));
    ASSERT_TRUE(split_nth_of_selector(":NTH-CHILD(2n OF .a)"));
    EXPECT_EQ(split_nth_of_selector(":NTH-CHILD(2n OF .a)")->selector_text, ".a");
    EXPECT_TRUE(split_nth_of_selector(":-x-nth-child(2n of .a)"));
    // Nothing has to stand before "of"; the formula is then empty. "often" two lines on shows that
    // "of" must be a whole word, and the last row that a double colon rules the split out.
    EXPECT_EQ(split_nth_of_selector(":nth-child(of .a)")->an_plus_b, "");
    EXPECT_FALSE(split_nth_of_selector(":nth-child(2n+1)"));
    EXPECT_FALSE(split_nth_of_selector(":nth-child(2n+1 often)"));
    EXPECT_FALSE(split_nth_of_selector("::nth-child(2n of .a)"));

    auto n = parse_not_argument(":-webkit-not(.a)");
    ASSERT_TRUE(n);
    // The name comes back without its colon but with its vendor prefix.
    EXPECT_EQ(n->first, "-webkit-not");
    EXPECT_FALSE(parse_not_argument(":not"));
    EXPECT_TRUE(parse_selector_pseudo_argument(":-webkit-any(.a, .b)"));
    // An arbitrary prefix before "-any" is accepted. :current, ::slotted-like names written with
    // one colon, and :not are left to other code.
    EXPECT_TRUE(parse_selector_pseudo_argument(":foo-any(.a)"));
    EXPECT_FALSE(parse_selector_pseudo_argument(":current(.a)"));
    EXPECT_FALSE(parse_selector_pseudo_argument(":slotted(.a)"));
    EXPECT_FALSE(parse_selector_pseudo_argument(":not(.a)"));

    std::vector<SimpleSelector> all;
    collect_simple_selectors_deep(complex(".a:not(.b:is(.c)) .d"), all);
    std::vector<std::string> texts;
    for (const SimpleSelector& s : all) texts.push_back(simple_selector_to_string(s));
    // A pseudo-class is listed before the simple selectors of its own argument, and the walk then
    // goes on after it, so the order is that of the text.
    EXPECT_EQ(texts, (std::vector<std::string>{".a", ":not(.b:is(.c))", ".b", ":is(.c)", ".c",
                                               ".d"}));
}

// An id counts 1000000, a class, attribute or plain pseudo-class 1000, a type or pseudo-element 1.
// So a.b#c is 1 + 1000 + 1000000 = 1001001. :is and :not take their heaviest argument: in ":is(.a,
// #b .c)" that is 1001000. :where counts 0, and :nth-child stays at 1000 whatever its "of" list
// holds. An argument that is no selector, as in ":is(2n+1)", leaves the plain 1000.
TEST(SelectorSpecificity, Table) {
    const struct {
        const char* selector;
        uint64_t specificity;
    } cases[] = {
        {":hover", 1000},          {"::before", 1},
        {":before", 1000},         {":not(#a)", 1000000},
        {":is(.a, #b .c)", 1001000}, {":where(#a)", 0},
        {":-webkit-any(.a, a)", 1000}, {":nth-child(2n+1 of #a)", 1000},
        {"a.b#c", 1001001},        {":where", 0},
        {":is", 1000},             {":NOT(.a)", 1000},
        {"::slotted(.a)", 1},      {":is(:not(.a, #b))", 1000000},
        {":is(2n+1)", 1000},       {"ns|*", 0},
        {"*", 0},                  {"a > b ~ .c", 1002},
    };
    for (const auto& c : cases)
        EXPECT_EQ(complex_specificity(complex(c.selector)), c.specificity) << c.selector;
    // Empty input weighs 0 and is not an error.
    EXPECT_EQ(compound_specificity({}), 0u);
    EXPECT_EQ(list_specificity({}), 0u);
}

// The result must match just what both sides match, and "none" means that they exclude each other,
// as two types, ids or different pseudo-elements do. Order matters too: a class goes before an
// existing pseudo-class, and a pseudo-class from the other side goes before a pseudo-element, but
// one already written behind the pseudo-element stays there, as in "::before:hover".
TEST(SelectorUnification, Compounds) {
    const struct {
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {".a", ".b", "[.a, .b]"},
        {".a", ".a", "[.a]"},
        {"a", "b", "none"},
        {"a", "*", "[a]"},
        {".a", "*", "[.a]"},
        {"*", ".a", "[.a]"},
        {"ns|*", ".a", "[ns|*, .a]"},
        {"ns|a", "a", "none"},
        {"*|a", "ns|*", "[ns|a]"},
        {"|*", "|a", "[|a]"},
        {"#a", "#b", "none"},
        {"#a", ".c", "[#a, .c]"},
        {"::before", "::after", "none"},
        {":hover", "::before", "[:hover, ::before]"},
        {"::before", ":hover", "[:hover, ::before]"},
        {".a", "::before:hover", "[.a, ::before, :hover]"},
        {".a", ":host", "none"},
        {":host", "::before", "[:host, ::before]"},
        {":host", ":is(.a)", "[:is(.a), :host]"},
        {".a:hover", ".b", "[.a, .b, :hover]"},
        {"::before", ":before", "[::before]"},
    };
    // Operand order is part of the contract, since it decides the order of the output; rows that
    // swap the two sides are therefore not duplicates.
    for (const auto& c : cases)
        EXPECT_EQ(written(unify_compounds(compound(c.a), compound(c.b))), c.expected)
            << c.a << " with " << c.b;
    // Two empty compounds give no result at all, not an empty compound.
    EXPECT_EQ(written(unify_compounds({}, {})), "none");
    EXPECT_FALSE(unify_universal_or_type(simple(".a"), simple("a")));
    EXPECT_TRUE(is_host_incompatible(simple(".a")));
    EXPECT_FALSE(is_host_incompatible(simple(":host-context(.x)")));
}

// The first column covers the second when it matches at least the same elements. A descendant
// covers a child and "~" covers "+", but not the reverse. A leading or trailing combinator
// prevents covering, even of an equal selector. Against :is the first column has to cover each
// branch: .a covers ":is(.a.b)" but not ":is(.a, .b)", because of .b.
TEST(SelectorSuperselector, ComplexAndSimple) {
    const struct {
        const char* a;
        const char* b;
        bool expected;
    } complexes[] = {
        {".a .b", ".a > .b", true},   {".a > .b", ".a .b", false},
        {".a ~ .b", ".a + .b", true}, {".a + .b", ".a ~ .b", false},
        {".a", ".c .a", true},        {".a .b", ".b", false},
        {"> .a", "> .a", false},      {".a >", ".a >", false},
        {"*", ":is(.a)", true},       {".a", ":is(.a, .b)", false},
        {".a", ":is(.a.b)", true},    {".a", ":nth-child(2n+1 of .x .a)", true},
        {".a", "::is(.a)", false},    {"ns|*", "ns|a", true},
        {"ns|*", "a", false},         {"ns|*", "|a", false},
        {"|*", "|a", true},           {"*|a", "ns|a", true},
        {"*|a", "a", true},           {"a", "ns|a", false},
        {".a", ".a.b", true},         {".a.b", ".a", false},
        {".x .a", ".x .y > .a.b", true},
        {".a .b", ":is(.a) .b", true},  {".a .b", ":-webkit-any(.a) .b", true},
        {".a .b", ".x:not(.a) .b", false},
        {".a:hover .b", ".a:hover:not(.c) .x .b", true},
        {"[x] .b", ":where([x], [x].y) .b", true},
        {".a .b", ":nth-child(2n of .a) .b", true},
        {".a .b", ".b .a", false},      {".a .b .c", ".a .c", false},
    };
    // The message prints both selectors, since a bare true or false would not tell which row
    // failed.
    for (const auto& c : complexes)
        EXPECT_EQ(complex_is_superselector(complex(c.a), complex(c.b)), c.expected)
            << c.a << " over " << c.b;
}

// Pseudo-elements have to agree on both sides, so neither .a nor .a::before covers the other.
// :not(#x) covers #y because an element has one id, and :not(div) covers span for the same reason
// with types. The :nth-child rows need an equal name and formula; just the selector after "of" may
// be narrower.
TEST(SelectorSuperselector, Compounds) {
    const struct {
        const char* a;
        const char* b;
        bool expected;
    } cases[] = {
        {"", ".a", true},
        {".a::before", ".a.b::before", true},
        {"::before", "::after", false},
        {".a", ".a::before", false},
        {".a::before", ".a", false},
        {"::slotted(.a)", "::slotted(.a.b)", true},
        {"::slotted(.a)", "::SLOTTED(.a.b)", false},
        {":is(.a, .b)", ".a", true},
        {":is(.a, .b)", ":is(.a)", true},
        {":has(.a)", ".a", false},
        {":has(.a)", ":has(.a.b)", true},
        {":not(#x)", "#y", true},
        {":not(#x)", "#x", false},
        {":not(div)", "span", true},
        {":not(ns|div)", "other|div", false},
        {":not(.a)", ":not(.a)", true},
        {":not(.a)", ":not(.a):hover", true},
        {":nth-child(2n of .a)", ":nth-child(2n of .a.b)", true},
        {":nth-child(2n of .a)", ":nth-child(2n+1 of .a.b)", false},
        {":nth-child(2n of .a)", ":nth-last-child(2n of .a)", false},
        {":hover", ".a:hover", true},
        {":hover", ".a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compound_is_superselector(compound(c.a), compound(c.b), {}), c.expected)
            << c.a << " over " << c.b;
    // An empty compound says nothing about .a, so :not(.a) does not cover it. The empty compound
    // does cover itself.
    EXPECT_FALSE(compound_is_superselector(compound(":not(.a)"), {}, {}));
    EXPECT_TRUE(compound_is_superselector({}, {}, {}));
}

// Numbers the candidates from 0 in the carried field, so a test can see which input survived even
// among equal selectors. The flag is false for a selector that extending generated. The counter is
// a uint8_t, so a list longer than 256 would repeat numbers.
std::vector<TrimCandidate> candidates(
    std::initializer_list<std::pair<const char*, bool>> entries) {
    std::vector<TrimCandidate> out;
    uint8_t n = 0;
    for (const auto& [text, pre] : entries) out.push_back({complex(text), n++, pre});
    return out;
}

// Writes the selector, "#" and its carried number: ".a#1" is the second candidate.
std::string written(const std::vector<TrimCandidate>& list) {
    std::string out;
    for (const TrimCandidate& c : list) {
        if (!out.empty()) out += " | ";
        out += complex_to_css(c.selector) + "#" + std::to_string(c.carried);
    }
    return out;
}

TEST(SelectorTrim, KeepsOrderDropsCoveredAndStopsAtTheLimit) {
    SourceSpecificityMap none;
    // Of two equal selectors the generated one goes, here number 1.
    EXPECT_EQ(written(trim_complex_selectors(candidates({{".a", true}, {".a", false}}), none)),
              ".a#0");
    // .a matches whatever .a.b matches, so the generated .a.b is dropped although it comes first.
    EXPECT_EQ(written(trim_complex_selectors(candidates({{".a.b", false}, {".a", true}}), none)),
              ".a#1");
    SourceSpecificityMap heavy;
    // With .b recorded at 2000, .a.b must be kept unless something of at least that weight covers
    // it. .a weighs 1000, so both stay.
    heavy.emplace(simple(".b"), 2000);
    EXPECT_EQ(written(trim_complex_selectors(candidates({{".a.b", false}, {".a", true}}), heavy)),
              ".a.b#0 | .a#1");
    // Neither of these is generated; the equal pair collapses to the later one. In the next check
    // .x stands between them and both remain.
    EXPECT_EQ(written(trim_complex_selectors(candidates({{".a", true}, {".a", true}}), none)),
              ".a#1");
    EXPECT_EQ(written(trim_complex_selectors(
                  candidates({{".a", true}, {".x", false}, {".a", true}}), none)),
              ".a#0 | .x#1 | .a#2");
    // Two equal generated selectors: the later one goes (an earlier candidate covers it).
    EXPECT_EQ(written(trim_complex_selectors(candidates({{".x", false}, {".x", false}}), none)),
              ".x#0");
    // Leading or trailing combinators neither cover nor are covered.
    EXPECT_EQ(written(trim_complex_selectors(candidates({{"> .a", false}, {"> .a", true}}), none)),
              "> .a#0 | > .a#1");

    // Up to 100 candidates are compared with one another, which reduces 100 equal ones to 1. At
    // 101 the list comes back untrimmed, with its size unchanged.
    for (size_t n : {size_t{100}, size_t{101}}) {
        std::vector<TrimCandidate> many;
        for (size_t i = 0; i < n; ++i) many.push_back({complex(".a"), 0, false});
        EXPECT_EQ(trim_complex_selectors(std::move(many), none).size(), n == 100 ? 1u : 101u);
    }
    std::vector<std::pair<ComplexSelector, bool>> pairs{{complex(".a.b"), false},
                                                        {complex(".a"), true}};
    // Applies the trimming to pairs of selector and flag and returns bare selectors: the generated
    // .a.b falls to .a as above.
    std::vector<ComplexSelector> kept = trim_flagged_selectors(std::move(pairs), none);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(complex_to_css(kept[0]), ".a");
}

TEST(SelectorExtensionRecords, SpecificityMapDerivedRecordsAndBudget) {
    Extension e;
    e.extenders = {complex(".a"), complex(".a.b")};
    Extension no_target_no_extenders;
    SourceSpecificityMap map = source_specificity_map(std::vector<Extension>{e, no_target_no_extenders});
    EXPECT_EQ(map.size(), 2u);
    // .a occurs in both extenders, .a at 1000 and .a.b at 2000. The entry stays at the 1000 of the
    // first one, while .b gets 2000 from the compound that brought it in.
    EXPECT_EQ(map.at(simple(".a")), 1000u);
    EXPECT_EQ(map.at(simple(".b")), 2000u);

    // These fields are filled in after the map is built, so that the derived and the cloned record
    // have something to take over.
    e.matched = std::make_shared<bool>(false);
    e.media_set = std::make_shared<util::NameSet>();
    e.optional = true;
    e.ordinal = 7;
    // A derived record gets its own target, extender and line-break flag and takes the remaining
    // checked fields from its source.
    Extension d = derive_extension(e, simple(".t"), complex(".x .y"), 1);
    EXPECT_EQ(d.extenders.size(), 1u);
    EXPECT_EQ(d.extender_flags, (SelectorLineBreaks{1}));
    EXPECT_TRUE(d.optional);
    EXPECT_EQ(d.ordinal, 7u);
    EXPECT_FALSE(d.reextended);
    *d.matched = true;
    // Both records point to one flag, so a match noted on the derived record also counts for the
    // one it came from.
    EXPECT_TRUE(*e.matched);
    Extension c = clone_extension(e);
    EXPECT_EQ(c.media_set.get(), e.media_set.get());

    // The budget is shared state that outlives the test. One unit can be spent, the next request
    // is refused, and the value stays at 0 instead of wrapping round. It is set back below so that
    // later tests do not run dry.
    set_extension_budget(1);
    EXPECT_TRUE(spend_extension_unit());
    EXPECT_FALSE(spend_extension_unit());
    EXPECT_EQ(extension_budget(), 0u);
    set_extension_budget(kExtensionBudget);
    {
        // The depth goes up with the object and down with its destructor, hence the inner block: 1
        // inside it, 0 after it.
        ExtensionDepthScope raise;
        EXPECT_EQ(extension_depth(), 1u);
    }
    EXPECT_EQ(extension_depth(), 0u);
}

TEST(SelectorWeaveSupport, BacktrackRootishAndConcat) {
    // lengths has one row and column more than selections, for the empty prefixes. With zero
    // lengths and no recorded selection, walking back from (1, 1) adds nothing.
    LengthTable lengths(3, std::vector<uint64_t>(3, 0));
    SelectionTable selections(2, std::vector<std::optional<PartGroup>>(2));
    std::vector<PartGroup> out;
    lcs_backtrack(1, 1, lengths, selections, out);
    EXPECT_TRUE(out.empty());

    auto queue_of = [](std::string_view text) {
        ComplexParts p = to_leading_form(complex(text));
        return std::deque<ComplexPart>(p.parts.begin(), p.parts.end());
    };
    // The name is compared without regard to case, and the whole compound :ROOT.a is taken off,
    // which leaves .b.
    std::deque<ComplexPart> q = queue_of(":ROOT.a .b");
    ASSERT_TRUE(take_rootish_front(q));
    EXPECT_EQ(q.size(), 1u);
    // A pseudo-element, a longer name and a :root behind the front are not taken, and the queue
    // must keep both parts.
    for (const char* text : {"::root .b", ".a:root-x .b", ".a :root"}) {
        std::deque<ComplexPart> r = queue_of(text);
        EXPECT_FALSE(take_rootish_front(r)) << text;
        EXPECT_EQ(r.size(), 2u);
    }

    // A trailing child combinator joins the parent's last part.
    EXPECT_EQ(written({concat_parent_paths(to_leading_form(complex(".a")),
                                           to_leading_form(complex("> .b")))}),
              ".a > .b");
    // A parent made of a combinator alone has no last part to join, so the two combinators end up
    // side by side.
    EXPECT_EQ(written({concat_parent_paths(to_leading_form(complex("~")),
                                           to_leading_form(complex("> .b")))}),
              "~ > .b");
    EXPECT_EQ(written({concat_parent_paths(to_leading_form(complex(".a")),
                                           to_leading_form(complex(".b .c")))}),
              ".a .b .c");

    std::vector<ComplexPart> seq = to_leading_form(complex(".a > .b .c")).parts;
    std::deque<PartGroup> groups = weave_collect(seq);
    // The ">" ties .a and .b into one group of two parts; the descendant step before .c starts a
    // new group.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size(), 2u);
    // Each choice is a list of groups and is flattened into one run of parts: both groups give 2 +
    // 1 = 3, the last one alone gives 1.
    std::vector<WeaveOption> options =
        weave_merge({{groups.begin(), groups.end()}, {groups[1]}});
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].size(), 3u);
    EXPECT_EQ(options[1].size(), 1u);
}

// A queue pair written "prefix ; base"; choices as {option|option}, options as parts.
std::string merged(std::string_view prefix, std::string_view base, size_t* left_p = nullptr) {
    // An empty text gives an empty queue without going through complex(), which would fail the
    // test on it.
    auto queue_of = [](std::string_view text) {
        std::deque<ComplexPart> q;
        if (text.empty()) return q;
        ComplexParts p = to_leading_form(complex(text));
        q.assign(p.parts.begin(), p.parts.end());
        return q;
    };
    std::deque<ComplexPart> pq = queue_of(prefix), bq = queue_of(base);
    // Works on the queues in place and takes the parts it merges off their ends. What is left is
    // counted afterwards, so the count must come after this call.
    std::optional<std::vector<WeaveChoice>> choices = merge_trailing_combinators(pq, bq);
    if (left_p) *left_p = pq.size() + bq.size();
    // "fail" means that the two ends cannot be combined; an empty string means success with
    // nothing to merge.
    if (!choices) return "fail";
    std::string out;
    for (const WeaveChoice& c : *choices) {
        out += "{";
        for (size_t i = 0; i < c.size(); ++i) {
            if (i) out += "|";
            ComplexParts parts{{}, c[i]};
            out += complex_to_css(from_leading_form(parts));
        }
        out += "}";
    }
    return out;
}

// The option order is checked along with the content, because it fixes the order of the selectors
// generated later.
TEST(SelectorWeave, TrailingCombinatorMerge) {
    size_t left = 0;
    // Neither side ends in a combinator, so the three parts stay in the queues.
    EXPECT_EQ(merged(".a .b", ".c", &left), "");
    EXPECT_EQ(left, 3u);
    // Two combinators in a row on one side cannot be merged.
    EXPECT_EQ(merged(".a ~ +", ".b"), "fail");
    EXPECT_EQ(merged(".a >", ".a", &left), "{.a >}");
    EXPECT_EQ(left, 0u);
    // .a covers .a.b, so the narrower one meets both demands, whichever side it comes from.
    EXPECT_EQ(merged(".a ~", ".a.b ~"), "{.a.b ~}");
    EXPECT_EQ(merged(".a.b ~", ".a ~"), "{.a.b ~}");
    // Two earlier siblings can stand in either order or be the same element, which makes three
    // options.
    EXPECT_EQ(merged(".a ~", ".b ~"), "{.a ~ .b ~|.b ~ .a ~|.a.b ~}");
    // .a must be directly in front, so .b comes before it or is the same element; there is no
    // third order.
    EXPECT_EQ(merged(".a +", ".b ~"), "{.b ~ .a +|.b.a +}");
    // The parent goes before the sibling as two separate choices. .x has no combinator behind it
    // and is the one part left.
    EXPECT_EQ(merged(".x .a >", ".b +", &left), "{.a >}{.b +}");
    EXPECT_EQ(left, 1u);
    // Both sides name the direct parent, which is a single element, so they must unify; two
    // different ids cannot.
    EXPECT_EQ(merged("#a >", "#b >"), "fail");
    EXPECT_EQ(merged(".a >", ".b >"), "{.a.b >}");
}

// The last compound stays last while the ancestors before it are interleaved: ".a ; .b .c" gives
// both orders of .a and .b. A shared ancestor is written once. A part tied by ">" stays next to
// its neighbour. Ancestors held together by ids are moved as a block, and :root is merged to the
// front, which fails for :root#x with :root#y.
TEST(SelectorWeave, ResultsInOrder) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {".a", ".a"},
        {".a ; + .b", ".a + .b"},
        {".a ; .b .c", ".a .b .c | .b .a .c"},
        {".a ; .a .c", ".a .c"},
        {".a ; .b > .c", ".a .b > .c"},
        {".a > ; .b .c", ".b .a > .c"},
        {"> .a ; + .b .c", ""},
        {"#x .a ; #y .b .c", "#x .a #y .b .c | #y .b #x .a .c"},
        {":root .a ; :root .b .c", ":root .a .b .c | :root .b .a .c"},
        {":root#x .a ; :root#y .b .c", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(weave(parts_list(c.input))), c.expected) << c.input;
    // Nothing in gives nothing out, while an empty member in a list is passed over, as the next
    // lines check.
    EXPECT_TRUE(weave({}).empty());
    std::vector<ComplexParts> with_empty = parts_list(".a");
    with_empty.push_back(ComplexParts{});
    EXPECT_EQ(written(weave(with_empty)), ".a");
    // The first path covers the second if it matches each place the second does: .a covers ".b
    // .a", which is narrower, but not the reverse.
    EXPECT_TRUE(complex_is_parent_superselector(to_leading_form(complex(".a")).parts,
                                                to_leading_form(complex(".b .a")).parts));
    EXPECT_FALSE(complex_is_parent_superselector(to_leading_form(complex(".b .a")).parts,
                                                 to_leading_form(complex(".a")).parts));
}

TEST(SelectorWeave, ProductLimitStopsTheWork) {
    // Every shared ".c" group adds a choice of two orders: 2^17 paths, over the cap.
    std::string a = ".c", b = ".c";
    // Puts a different class from each side between two shared .c parts. The shared parts line up,
    // and each of the 17 gaps can be filled in two orders.
    for (int i = 0; i < 17; ++i) {
        a += " .a" + std::to_string(i) + " .c";
        b += " .b" + std::to_string(i) + " .c";
    }
    // The mark is global and could still be set by earlier work, so it is cleared before the call
    // that is to set it.
    clear_limit_hit();
    std::string input = a + " .x ; " + b + " .y";
    std::vector<ComplexParts> parts = parts_list(input);
    std::optional<std::vector<ComplexParts>> out = unify_complex(parts);
    // The empty result looks the same as selectors that do not unify; the mark tells the two
    // apart.
    EXPECT_EQ(limit_hit(), LimitHit::Product);
    EXPECT_FALSE(out);
    // Leaves no mark behind for the tests that follow.
    clear_limit_hit();
}

TEST(SelectorUnifyComplex, Table) {
    const struct {
        const char* input;
        const char* expected;  // "none" or results
    } cases[] = {
        {"> > .a", "> > .a"},
        {".a ; .b", ".a.b"},
        {"a ; b", "none"},
        {"#a ; #b", "none"},
        {".x .a ; .y .b", ".x .y .a.b | .y .x .a.b"},
        {"> .a ; + .b", "none"},
        {"> .a ; .b", "> .a.b"},
        {".a > ; .b ~", "none"},
        {".a > ; .b", ".a.b >"},
        {"> .a .b ; .c", "> .a .b.c"},
        {".a ; .b + + .c", "none"},
        {".a ; >", "none"},
        {".c ; .x .y", ".x .c.y"},
    };
    for (const auto& c : cases) {
        std::optional<std::vector<ComplexParts>> out = unify_complex(parts_list(c.input));
        // A missing result prints "none", so it cannot be mistaken for an empty list, which prints
        // as an empty string.
        EXPECT_EQ(out ? written(*out) : "none", c.expected) << c.input;
    }
    EXPECT_FALSE(unify_complex({}));
}

TEST(SelectorSets, HashAgreesWithEquality) {
    ComplexSelectorSet set;
    // The return value says whether an equal selector was already there: false for the first
    // insert, true for the second. Spacing in the text makes no difference.
    EXPECT_FALSE(complex_selector_set_insert(set, complex(".a > b")));
    EXPECT_TRUE(complex_selector_set_insert(set, complex(".a>b")));
    EXPECT_TRUE(complex_selector_set_contains(set, complex(".a  >  b")));
    EXPECT_FALSE(complex_selector_set_contains(set, complex(".a b")));
    SimpleSelectorSet simples;
    simple_selector_set_insert(simples, simple("*"));
    simple_selector_set_insert(simples, simple("|*"));
    simple_selector_set_insert(simples, simple("*"));
    // Three inserts leave two entries: "*" repeats, while "|*" differs from it by its namespace.
    EXPECT_EQ(simples.size(), 2u);
    CompoundSelector c = compound("a.b");
    EXPECT_TRUE(contains_simple_selector(simple(".b"), c));
    EXPECT_FALSE(contains_simple_selector(simple(".b"), {}));
    EXPECT_EQ(trimmed_texts(std::vector<std::string>{" \t.a\n", "b"}),
              (std::vector<std::string>{".a", "b"}));
}

// A rule is given by its written selector and its resolved texts, and the result is the piece of
// source to point at. A target that is a whole compound is located by itself; one inside a larger
// compound gives the whole complex selector, as ".x .a.b" does. In the row with four texts for two
// written selectors, the third text belongs to the second one.
TEST(SelectorSourceText, LocatingTheExtendedTarget) {
    struct Case {
        const char* source;
        std::vector<std::string> rule_texts;
        const char* target;
        const char* located;  // the text pointed at, or "none"
    };
    const Case cases[] = {
        {".x .a, .y { }", {".x .a", ".y"}, ".a", ".a"},
        {".x .a.b { }", {".x .a.b"}, ".a", ".x .a.b"},
        // Nested rules are read through their resolved texts.
        {"&.a { }", {".p.a"}, ".a", "&.a"},
        {"& .a { }", {".p .a"}, ".a", ".a"},
        {"& { }", {".a"}, ".a", "none"},  // the target came with the parent selector
        {".m &, .a & { }", {".m .p", ".m .q", ".a .p", ".a .q"}, ".a", ".a"},
        // Without resolved texts that line up, the written compounds are searched.
        {"&.a, .b.a { }", {}, ".a", ".b.a"},
        {".k, &.a { }", {".k", ".p.a", ".z"}, ".a", "&.a"},
        {"#{$x} .y { }", {}, ".a", "#{$x}"},
        {".y { }", {".y"}, ".a", "none"},
    };
    for (const Case& c : cases) {
        // The range holds start and end offsets in bytes, hence the subtraction for the length.
        std::optional<ByteRange> r = locate_target_in_source(c.source, c.rule_texts, simple(c.target));
        const std::string got =
            r ? std::string(c.source).substr(r->first, r->second - r->first) : "none";
        EXPECT_EQ(got, c.located) << c.source;
    }
}

TEST(SelectorExtensionScope, VisibilityAndTheUnsatisfiedTest) {
    // Module e reaches m and the copy m#copy1, which e and m own; n stands apart.
    const ReachSets reach{{"e", {"e", "m", "m#copy1"}}, {"m", {"m", "m#copy1"}}, {"n", {"n"}}};
    const PrivateAccess owners{{"m#copy1", {"m", "e"}}};
    auto visible = [&](const char* own, const char* key, bool private_target) {
        // A module without an entry in the table is passed on as a null reach set, not as an empty
        // one.
        auto r = reach.find(own);
        return eval::modules::member_visible(
            eval::modules::ExtensionScope{own, r == reach.end() ? nullptr : &r->second, &owners,
                                          private_target},
            key);
    };
    EXPECT_TRUE(visible("e", "e", false));
    EXPECT_TRUE(visible("e", "m", false));
    // Reach runs one way: e reaches m, but m does not reach e.
    EXPECT_FALSE(visible("m", "e", false));
    EXPECT_FALSE(visible("n", "m", false));
    EXPECT_FALSE(visible("e", "m", true));        // a private placeholder stays in its module
    EXPECT_TRUE(visible("e", "m#copy1", true));   // ... and in the copies its module owns
    // n is not among the owners of the copy, so a private target does not get there.
    EXPECT_FALSE(visible("n", "m#copy1", true));

    // Visibility in a module's CSS, record by record.
    Extension pub, priv;
    pub.target = simple(".a");
    // The hyphen after "%" makes this placeholder private; .a is public.
    priv.target = simple("%-x");
    const std::vector<Extension> records{pub, priv, pub, priv};
    // Runs parallel to records: entry i names the module that record i came from.
    const std::vector<std::string> record_owners{"n", "e", "e", "m"};
    std::vector<size_t> seen;
    // The search starts at the given index and returns the size of the list when nothing is left,
    // so the loop resumes at i + 1.
    for (size_t i = next_visible_extension(records, record_owners, 0, "m#copy1", reach, &owners);
         i < records.size();
         i = next_visible_extension(records, record_owners, i + 1, "m#copy1", reach, &owners))
        seen.push_back(i);
    // Record 0 belongs to n, which does not reach the copy. Records 1 and 3 are private, but e and
    // m own the copy; record 2 is public and e reaches it.
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 3}));
    // For m itself, record 0 is out of reach and record 1 is private to e, so the public record 2
    // is the first hit. No owner table is needed for that.
    EXPECT_EQ(next_visible_extension(records, record_owners, 0, "m", reach, nullptr), 2u);

    // A rule satisfies an extension when its module, or a copy of it, is reachable.
    const std::vector<std::string> texts{".b, .a.c"};
    const std::vector<std::string> copy_owners{"m", "e"};
    const ModuleLink links[] = {{"m", "m#copy1", copy_owners}};
    const std::unordered_set<std::string>& from_e = reach.at("e");
    const std::unordered_set<std::string> only_copy{"m#copy1"};
    // The target may be part of a compound: .a is found in ".a.c". The next check fails because .z
    // occurs nowhere.
    EXPECT_TRUE(extension_matches_module(false, "e", from_e, {}, simple(".a"), "m", texts));
    EXPECT_FALSE(extension_matches_module(false, "e", from_e, {}, simple(".z"), "m", texts));
    EXPECT_FALSE(extension_matches_module(false, "n", reach.at("n"), links, simple(".a"), "m", texts));
    // m itself is not reachable here, but the link leads from m to its copy, and that is.
    EXPECT_TRUE(extension_matches_module(false, "x", only_copy, links, simple(".a"), "m", texts));
    // With a private target, e matches through the link because it owns the copy. Without links
    // the same call fails, and m matches its own rule even with an empty reach set.
    EXPECT_TRUE(extension_matches_module(true, "e", from_e, links, simple(".a"), "m", texts));
    EXPECT_FALSE(extension_matches_module(true, "e", from_e, {}, simple(".a"), "m", texts));
    EXPECT_TRUE(extension_matches_module(true, "m", {}, {}, simple(".a"), "m", texts));
}

}  // namespace
}  // namespace lirra::selector
