// The bookkeeping routines of @extend: the across-media check over target registrations, the
// walk of the combined tree that feeds it, the extenders recorded under a target, and the cursor
// over the records of listed groups.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "eval/modules.h"
#include "selector/extension.h"
#include "selector/parse.h"

namespace lirra {
namespace {

using eval::LocatedSpan;
using eval::MediaCheckContext;
using eval::MediaCheckRule;
using eval::StoredConflict;
using eval::TargetRegistration;
using eval::TargetSlot;

// The name goes in without its dot: cls("a") is the target that the selector text ".a" names in
// the walk tests below.
selector::SimpleSelector cls(std::string name) {
    return selector::SimpleSelector{selector::SimpleKind::Class, std::move(name), std::nullopt};
}

// Each extension made here targets .a, so two of them differ in just their media context and line.
// The line is what lets a test tell which extension a conflict reports: its extend_span is
// compared with the line given here.
eval::Extension extension_in(std::optional<std::string> media, uint64_t line) {
    eval::Extension e;
    e.target = cls("a");
    e.media_context = std::move(media);
    e.position = eval::Extension::Position{1, SourceSpan{line, 3, 10}, std::nullopt};
    return e;
}

// A locator that finds the target in every rule whose first text is ".x .a".
std::optional<LocatedSpan> locate(const CssSpan& at, std::span<const std::string> texts,
                                  const selector::SimpleSelector&) {
    // The test looks at the first text alone and compares it whole, so ".y .a" gives no location
    // although it names the target as well. Tests choose between a located and an unlocated
    // conflict by passing one text or the other.
    if (texts.empty() || texts[0] != ".x .a") return std::nullopt;
    return LocatedSpan{at.line, 4, 2, 1};
}

// Builds the rule side of one check. The answer to whether the rule holds the target comes from
// the flag, not from the texts, so the texts here decide nothing but what the locator finds.
MediaCheckRule rule_at(std::optional<uint64_t> position, std::optional<std::string_view> media,
                       std::vector<std::string>& texts, bool contains = true) {
    MediaCheckRule r;
    r.contains_target = [contains](const selector::SimpleSelector&) { return contains; };
    r.texts = texts;
    r.media_context = media;
    r.position = position;
    r.selector_span = CssSpan{1, 9, 9, 1, 0, 0, 0};
    return r;
}

// Slot i is in force for rules strictly after positions[i], up to and including positions[i + 1].
// With positions {2, 6}, a rule at 4 or at 6 meets slot 0, and a rule at 9 meets slot 1. A rule
// not past the first position is still held against slot 0, with before_first set. A conflict
// arises when the media context of the slot's extension differs from the rule's, an absent context
// counting as a value of its own.
TEST(ExtendRegistrations, MediaCheckPicksTheSlotInForceAndItsOrder) {
    // Extension 0 inside @media screen, extension 1 at the top level.
    const std::vector<eval::Extension> extensions{extension_in("screen", 4),
                                                  extension_in(std::nullopt, 7)};
    // Slot 0 points to the extension in screen and slot 1 to the top-level one. The second
    // numbers, 11 and 12, are distinct so that slot_value shows which slot was picked.
    const TargetRegistration two_slots{{2, 6}, {TargetSlot{0, 11}, TargetSlot{1, 12}}, "", cls("a")};
    // A registration may hold an empty slot. It names no extension to compare with, so the check
    // stores nothing even for a rule before the first position.
    const TargetRegistration empty_first{{3}, {std::nullopt}, "", cls("a")};
    struct Case {
        const char* name;
        TargetRegistration reg;
        std::optional<uint64_t> position;
        std::optional<std::string_view> media;
        bool contains;
        // The order is twice the rule's position when a slot is in force: position 4 gives 8, 9
        // gives 18. A rule not past the first position takes twice that first position plus one
        // instead, so positions 1 and 2 and an absent one all give 2 * 2 + 1 = 5. The odd value
        // falls between the even orders of positions 2 and 3.
        std::optional<uint64_t> order;  // none: no conflict
        bool before_first;
        uint64_t slot_value;
    };
    const Case cases[] = {
        {"before the first position", two_slots, 1, std::nullopt, true, 5, true, 11},
        {"at the first position", two_slots, 2, std::nullopt, true, 5, true, 11},
        {"absent position counts as 0", two_slots, std::nullopt, std::nullopt, true, 5, true, 11},
        {"between the positions", two_slots, 4, std::nullopt, true, 8, false, 11},
        {"at the second position", two_slots, 6, std::nullopt, true, 12, false, 11},
        {"after the second: top-level slot, top-level rule", two_slots, 9, std::nullopt, true,
         std::nullopt, false, 0},
        {"after the second: top-level slot, rule in print", two_slots, 9, "print", true, 18,
         false, 12},
        {"same media text", two_slots, 4, "screen", true, std::nullopt, false, 0},
        {"other media text", two_slots, 4, "print", true, 8, false, 11},
        {"target not in the rule", two_slots, 4, std::nullopt, false, std::nullopt, false, 0},
        {"empty slot", empty_first, 1, std::nullopt, true, std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        // A conflict left from an earlier case would compete with the new one by its order, so
        // every case starts with nothing stored.
        std::optional<StoredConflict> stored;
        const std::vector<TargetRegistration> regs{c.reg};
        const MediaCheckContext ctx{regs, extensions, &stored, locate};
        // The locator does not know this text, which is why each stored conflict is expected to be
        // unlocated further down.
        std::vector<std::string> texts{".y .a"};
        eval::check_extends_media_context(
            ctx, [](const TargetRegistration&) { return true; },
            rule_at(c.position, c.media, texts, c.contains));
        // The assertion has to come before the fields are read. Once both sides agree, an empty
        // result means that the case expects no conflict and has no fields to compare.
        ASSERT_EQ(stored.has_value(), c.order.has_value()) << c.name;
        if (!stored) continue;
        ASSERT_TRUE(stored->across) << c.name;
        EXPECT_EQ(stored->order, *c.order) << c.name;
        EXPECT_EQ(stored->across->before_first, c.before_first) << c.name;
        EXPECT_EQ(stored->across->slot_value, c.slot_value) << c.name;
        EXPECT_TRUE(stored->across->unlocated) << c.name;
        EXPECT_EQ(stored->across->extend_span->line, extensions[stored->across->extend_index]
                                                         .position->span.line)
            << c.name;
    }
}

// One result is shared by a series of checks, and the order of the calls matters, since each
// expectation depends on what the earlier calls left there. A smaller order replaces a larger one.
// At equal orders a located conflict replaces an unlocated one, and nothing else is replaced.
TEST(ExtendRegistrations, MediaCheckKeepsTheSmallestOrderAndPrefersLocated) {
    const std::vector<eval::Extension> extensions{extension_in("screen", 4)};
    // The sole position is 0 and the checks below use positions from 2 up, so slot 0 is in force
    // throughout and the order is plainly twice the position.
    const std::vector<TargetRegistration> regs{{{0}, {TargetSlot{0, 0}}, "m", cls("a")}};
    std::optional<StoredConflict> stored;
    const MediaCheckContext ctx{regs, extensions, &stored, locate};
    auto check = [&](uint64_t position, std::vector<std::string> texts, bool visible = true) {
        // The extension is in screen and the rule is given no media context, so a visible
        // registration conflicts at whatever position is passed.
        eval::check_extends_media_context(
            ctx, [visible](const TargetRegistration& r) { return visible && r.module_url == "m"; },
            rule_at(position, std::nullopt, texts));
    };
    check(5, {".y .a"});  // order 10, unlocated
    ASSERT_TRUE(stored && stored->unlocated);
    check(5, {".x .a"});  // same order, located: replaces
    EXPECT_FALSE(stored->unlocated);
    // Column 4 is the one the locator returns, which shows that its span was stored with the
    // conflict that replaced the unlocated one.
    EXPECT_EQ(stored->across->extended_selector->column, 4u);
    check(5, {".y .a"});  // same order, unlocated: never replaces a located one
    EXPECT_FALSE(stored->unlocated);
    check(7, {".x .a"});  // larger order
    EXPECT_EQ(stored->order, 10u);
    check(3, {".y .a"}, false);  // not visible
    EXPECT_EQ(stored->order, 10u);
    check(3, {".y .a"});  // smaller order wins, located or not
    EXPECT_EQ(stored->order, 6u);
    EXPECT_TRUE(stored->unlocated);

    // A stored same-selector finding counts as located: equal orders leave it.
    stored = StoredConflict{6, false, std::nullopt};
    // Position 3 gives order 6, equal to the stored one. Even a located conflict does not displace
    // it, so the finding still has no across part.
    check(3, {".x .a"});
    EXPECT_FALSE(stored->across);
    // Position 2 gives order 4, below 6, and so replaces the finding although this conflict is
    // unlocated.
    check(2, {".y .a"});
    EXPECT_TRUE(stored->across);
}

// The walk carries a module and a media context down the tree and checks the style rules it meets
// against them. The registration sits in module "m" with its extension in screen, so a rule naming
// .a in "m" conflicts unless its context is screen too. The rule's ordinal serves as its position:
// ordinal 3 gives order 6.
TEST(ExtendRegistrations, WalkSeesModulesAndMediaAndSkipsKeyframes) {
    const std::vector<eval::Extension> extensions{extension_in("screen", 4)};
    const std::vector<TargetRegistration> regs{{{0}, {TargetSlot{0, 0}}, "m", cls("a")}};
    auto rule = [](std::string text, uint64_t ordinal, uint32_t line) {
        CssStyleRule r;
        r.selector.texts = std::make_shared<const std::vector<std::string>>(
            std::vector<std::string>{std::move(text)});
        r.extension_ordinal = ordinal;
        return CssNode{CssSpan{1, line, line, 1, 0, 0, 0}, std::move(r)};
    };
    auto at_rule = [](std::string name, std::string params, std::vector<CssNode> children) {
        CssAtRule a;
        a.has_block = true;
        a.name = std::move(name);
        a.params = std::move(params);
        a.children = std::move(children);
        return CssNode{CssSpan{}, std::move(a)};
    };
    struct Case {
        const char* name;
        std::vector<CssNode> tree;
        std::optional<uint64_t> order;
    };
    std::vector<Case> cases;
    {
        std::vector<CssNode> t;
        t.push_back(rule(".a", 3, 1));
        cases.push_back({"top-level rule of the module", std::move(t), 6});
    }
    {
        std::vector<CssNode> t;
        t.push_back(rule(".b", 3, 1));
        cases.push_back({"rule without the target", std::move(t), std::nullopt});
    }
    {
        std::vector<CssNode> kf;
        kf.push_back(rule(".a", 3, 1));
        std::vector<CssNode> t;
        // The vendor prefix and the mixed case are part of the case: the name must still be taken
        // for keyframes. Otherwise the inner .a would be checked as a top-level rule and give
        // order 6.
        t.push_back(at_rule("-WEBKIT-Keyframes", "spin", std::move(kf)));
        cases.push_back({"inside @keyframes", std::move(t), std::nullopt});
    }
    {
        std::vector<CssNode> in;
        in.push_back(rule(".a", 4, 1));
        std::vector<CssNode> t;
        // Two things must hold for this to be no conflict. The name has to match in capitals, and
        // the params have to pass through media_context_of, which turns "only screen" into the
        // "screen" of the extension. If either failed, order 8 would be stored.
        t.push_back(at_rule("MEDIA", "only screen", std::move(in)));
        cases.push_back({"inside @media of the same context", std::move(t), std::nullopt});
    }
    {
        std::vector<CssNode> in;
        in.push_back(rule(".a", 4, 1));
        std::vector<CssNode> t;
        t.push_back(at_rule("media", "print", std::move(in)));
        cases.push_back({"inside @media print", std::move(t), 8});
    }
    {
        std::vector<CssNode> in;
        in.push_back(rule(".a", 5, 1));
        std::vector<CssNode> t;
        // @supports leaves the media context as it was. The rule inside counts as being outside
        // any @media, which differs from screen, hence order 5 * 2 = 10.
        t.push_back(at_rule("supports", "(x: y)", std::move(in)));
        cases.push_back({"inside @supports", std::move(t), 10});
    }
    {
        std::vector<CssNode> in;
        in.push_back(rule(".a", 3, 1));
        std::vector<CssNode> t;
        // A group switches the module for its children. Inside it the visibility test compares
        // "other" with "m" and fails, so the registration is not applied.
        t.push_back(CssNode{CssSpan{}, CssGroup{"other", std::move(in)}});
        cases.push_back({"inside another module's block", std::move(t), std::nullopt});
    }
    for (Case& c : cases) {
        std::optional<StoredConflict> stored;
        // No locator is given here. Conflicts are still found and ordered without one.
        const MediaCheckContext ctx{regs, extensions, &stored, nullptr};
        eval::modules::ForwardedMembersWalk walk;
        walk.check = &ctx;
        walk.visible = [](const std::string& module, const TargetRegistration& r) {
            return module == r.module_url;
        };
        walk.media_context_of = [](const std::string& params) {
            return params == "only screen" ? std::string("screen") : params;
        };
        eval::modules::collect_forwarded_members(walk, c.tree, "m", std::nullopt);
        ASSERT_EQ(stored.has_value(), c.order.has_value()) << c.name;
        if (stored) {
            EXPECT_EQ(stored->order, *c.order) << c.name;
        }
    }
}

// Answers kept by a list's address tell lists apart by address alone: equal texts elsewhere
// are not answered, and many lists in one table keep their own answers.
TEST(ExtendRegistrations, SelectorTextAnswersByAddress) {
    std::vector<std::vector<std::string>> lists(1000, std::vector<std::string>{".a"});
    eval::modules::SelectorTextAnswers answers(lists.size());
    // The lists all hold the same text, so only their addresses can separate the answers. The
    // vector must not grow after this point, as that would move the lists away from the recorded
    // addresses.
    for (size_t i = 0; i < lists.size(); ++i) answers.add(&lists[i], i % 3 == 0);
    // List 1 was first answered false, since 1 % 3 is not 0. The loop below still expects false
    // for it, so this second answer must be ignored.
    answers.add(&lists[1], true);  // the first answer stays
    for (size_t i = 0; i < lists.size(); ++i) {
        ASSERT_TRUE(answers.find(&lists[i]).has_value()) << i;
        EXPECT_EQ(*answers.find(&lists[i]), i % 3 == 0) << i;
    }
    const std::vector<std::string> same_texts{".a"};
    EXPECT_FALSE(answers.find(&same_texts).has_value());
    EXPECT_FALSE(answers.find(nullptr).has_value());
    // A table made for no lists must still accept a lookup and report no answer.
    eval::modules::SelectorTextAnswers none(0);
    EXPECT_FALSE(none.find(&lists[0]).has_value());
}

// The walk takes the records' answer for the very list a record holds, and reads any other list.
TEST(ExtendRegistrations, WalkTakesRecordedAnswersForTheirOwnLists) {
    const std::vector<eval::Extension> extensions{extension_in("screen", 4)};
    const std::vector<TargetRegistration> regs{{{0}, {TargetSlot{0, 0}}, "m", cls("a")}};
    auto texts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{".a"});
    auto rule = [](std::shared_ptr<const std::vector<std::string>> t) {
        CssStyleRule r;
        r.selector.texts = std::move(t);
        r.extension_ordinal = 3;
        return CssNode{CssSpan{1, 3, 3, 1, 0, 0, 0}, std::move(r)};
    };
    struct Case {
        const char* name;
        bool answered;
        bool answer;
        bool same_list;
        bool conflict;
    };
    // The third case records an answer that does not fit the text: the list does name .a, yet the
    // answer says it does not. The missing conflict then proves that the walk took the answer
    // instead of reading the list.
    const Case cases[] = {
        {"not answered: read", false, false, true, true},
        {"answered may name: checked", true, true, true, true},
        {"answered names none: passed over", true, false, true, false},
        {"an equal list elsewhere: read", true, false, false, true},
    };
    for (const Case& c : cases) {
        eval::modules::SelectorTextAnswers answers(1);
        if (c.answered) answers.add(texts.get(), c.answer);
        std::vector<CssNode> tree;
        // Copying the vector gives equal texts at a new address, for which no answer is recorded.
        tree.push_back(
            rule(c.same_list ? texts : std::make_shared<const std::vector<std::string>>(*texts)));
        std::optional<StoredConflict> stored;
        const MediaCheckContext ctx{regs, extensions, &stored, nullptr};
        eval::modules::ForwardedMembersWalk walk;
        walk.check = &ctx;
        walk.known_texts = &answers;
        walk.visible = [](const std::string&, const TargetRegistration&) { return true; };
        walk.media_context_of = [](const std::string& params) { return params; };
        eval::modules::collect_forwarded_members(walk, tree, "m", std::nullopt);
        EXPECT_EQ(stored.has_value(), c.conflict) << c.name;
    }
}

// A rule that holds a checked record's very list is passed over only when the walk would check
// it just as the record was: the same module, media context, position and span.
TEST(ExtendRegistrations, WalkPassesOverRulesCheckedAsTheirRecords) {
    const std::vector<eval::Extension> extensions{extension_in("screen", 4)};
    const std::vector<TargetRegistration> regs{{{0}, {TargetSlot{0, 0}}, "m", cls("a")}};
    auto texts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{".a"});
    const CssSpan at{1, 3, 3, 1, 0, 0, 0};
    // The record describes a rule in "m" inside @media print at position 3. Unless it is passed
    // over, such a rule conflicts with the extension in screen, so a stored conflict shows that
    // the walk did check the rule.
    eval::StyleRuleRecord record;
    record.module_url = util::SharedString("m");
    record.media_text = std::make_shared<const std::string>("print");
    record.selectors = texts;
    record.extension_start = 3;
    record.position = at;
    struct Case {
        const char* name;
        std::string module;
        std::optional<std::string> media;
        uint64_t ordinal;
        uint32_t line;
        bool other_list;
        bool conflict;
    };
    // After the first case, each one changes a single thing from the record, and that alone must
    // be enough to have the rule checked again.
    const Case cases[] = {
        {"as recorded: passed over", "m", "print", 3, 3, false, false},
        {"an equal list elsewhere", "m", "print", 3, 3, true, true},
        {"another media context", "m", "tv", 3, 3, false, true},
        {"outside @media", "m", std::nullopt, 3, 3, false, true},
        {"another position", "m", "print", 2, 3, false, true},
        {"another span", "m", "print", 3, 4, false, true},
    };
    for (const Case& c : cases) {
        CssStyleRule r;
        r.selector.texts =
            c.other_list ? std::make_shared<const std::vector<std::string>>(*texts) : texts;
        r.extension_ordinal = c.ordinal;
        CssSpan span = at;
        // Both line fields move together, so that the changed span still begins and ends on one
        // line.
        span.line = span.end_line = c.line;
        std::vector<CssNode> tree;
        tree.push_back(CssNode{span, std::move(r)});
        std::vector<CssNode> top;
        if (c.media) {
            CssAtRule a;
            a.has_block = true;
            a.name = "media";
            a.params = *c.media;
            a.children = std::move(tree);
            top.push_back(CssNode{CssSpan{}, std::move(a)});
        } else {
            top = std::move(tree);
        }
        // The pair is keyed by the address of the record's list, so a copy with equal texts does
        // not lead to the record. The walk refers to this array, which therefore has to outlive
        // the call below.
        const std::pair<const std::vector<std::string>*, const eval::StyleRuleRecord*> checked[] = {
            {texts.get(), &record}};
        std::optional<StoredConflict> stored;
        const MediaCheckContext ctx{regs, extensions, &stored, nullptr};
        eval::modules::ForwardedMembersWalk walk;
        walk.check = &ctx;
        walk.checked_records = checked;
        walk.visible = [](const std::string&, const TargetRegistration&) { return true; };
        walk.media_context_of = [](const std::string& params) { return params; };
        eval::modules::collect_forwarded_members(walk, top, c.module, std::nullopt);
        EXPECT_EQ(stored.has_value(), c.conflict) << c.name;
    }
}

// Extenders come out by their registration number, not in the order recorded under the key: c, a,
// b with numbers 2, 3, 1 become b, c, a. The caller's own entry and the excluded ones are left
// out, and an unknown key adds nothing.
TEST(ExtendRegistrations, ExtendersOfTargetInRegistrationOrder) {
    eval::TargetExtenders store;
    store.by_key[".t"] = {"c", "a", "b", "d", "e"};
    store.registration_order = {{"b", 1}, {"c", 2}, {"a", 3}};
    struct Case {
        const char* own;
        const char* key;
        std::unordered_set<std::string> excluded;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a", ".t", {}, {"b", "c", "d", "e"}},  // unnumbered last, in recorded order
        {"", ".t", {"b", "d"}, {"c", "a", "e"}},
        {"a", ".none", {}, {}},
    };
    for (const Case& c : cases) {
        // The entry already in the list must stay in front, since results are appended to what the
        // caller passes in.
        std::vector<std::string> out{"kept"};
        eval::extenders_of_target(store, c.own, c.key, out, c.excluded);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected) << c.own << " " << c.key;
    }
}

TEST(ExtendRegistrations, NextExtensionWalksListedGroupsThenTrailing) {
    std::vector<selector::Extension> records(6);
    for (size_t i = 0; i < records.size(); ++i) records[i].ordinal = i;
    // Each value is the end of a group, and a group starts where the one before it ends, the first
    // at 0. Equal neighbours, as in 2, 2, make an empty group.
    const std::vector<uint64_t> ends{2, 2, 5, 6};  // groups {0,1}, {}, {2,3,4}, {5}
    std::vector<selector::Extension> trailing(1);
    trailing[0].ordinal = 99;
    struct Case {
        std::vector<size_t> groups;
        bool with_trailing;
        std::vector<uint64_t> expected;
    };
    // Groups are visited in the order listed, not by number, so {2, 0} gives 2, 3, 4 before 0, 1.
    // In {1, 3} the empty group is stepped over without ending the walk, and the trailing record
    // 99 follows the last group.
    const Case cases[] = {
        {{2, 0}, false, {2, 3, 4, 0, 1}},
        {{1, 3}, true, {5, 99}},
        {{}, true, {99}},
        {{0, 2}, false, {0, 1, 2, 3, 4}},
        {{7}, false, {}},  // no such group
    };
    for (const Case& c : cases) {
        // The cursor keeps the place between calls, so each walk needs a fresh one. The same
        // groups and tail are passed on every call until no record is returned.
        selector::ExtensionCursor cursor;
        std::vector<uint64_t> got;
        const std::span<const selector::Extension> tail =
            c.with_trailing ? std::span<const selector::Extension>(trailing)
                            : std::span<const selector::Extension>();
        while (std::optional<selector::Extension> e =
                   selector::next_extension(records, ends, c.groups, tail, cursor))
            got.push_back(e->ordinal);
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace lirra
