/*
 * Tests the value model: unit arithmetic, equality, copy-on-write maps, the release of very deep
 * values, and the shared blocks behind texts and values. Small builders make the numbers, strings
 * and compound units that the tests combine and then compare. Two comparisons are in play:
 * `equals` follows the stylesheet language, with tolerance and unit conversion, while
 * `structurally_equal` is exact. The block tests do their main work on a thread of their own,
 * filling, freeing and refilling in an order that lets new contents land on freed blocks, then
 * check that neighbours and newcomers both read back correctly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "arena/arena.h"
#include "util/fault.h"
#include "value/text_forms.h"
#include "value/units.h"
#include "value/value.h"

using namespace lirra::value;
using lirra::util::SharedString;

namespace {

Value num(double v, const char* unit = "") {
    return number_with_unit(unit, v);
}
Value str(const char* t, bool quoted = false) {
    return make_string(t, quoted);
}
// Builds a number from numerator and denominator units, so `{"px"}, {"s"}` gives px/s. The result
// is a `Value`; tests that need its units unwrap it with `get<Number>()`.
Value compound(double v, std::vector<const char*> nums, std::vector<const char*> dens) {
    std::vector<SharedString> n, d;
    for (auto* u : nums) n.emplace_back(u);
    for (auto* u : dens) d.emplace_back(u);
    return number_from_unit_lists(std::move(n), std::move(d), v);
}

TEST(UnitArithmetic, MultiplyAndDivide) {
    Number q = divide_numbers(number_with_unit("px", 1), number_with_unit("px", 1)).value();
    EXPECT_TRUE(q.units.empty());
    EXPECT_EQ(q.value, 1);
    Number product =
        multiply_numbers(number_with_unit("px", 1), number_with_unit("em", 1)).value();
    // Dividing px*em by px cancels only the matching unit and leaves `em`, with the value still 1.
    Number back = divide_numbers(product, number_with_unit("px", 1)).value();
    EXPECT_EQ(unit_string(back.units), "em");
    EXPECT_EQ(back.value, 1);
    Number six = multiply_numbers(number_with_unit("", 2), number_with_unit("px", 3)).value();
    EXPECT_EQ(unit_string(six.units), "px");
    EXPECT_EQ(six.value, 6);
    // 2in × 3/px cancels to unitless 576.
    Number per_px = divide_numbers(number_with_unit("", 3), number_with_unit("px", 1)).value();
    // An inch is 96px, so the value is 2 × 96 × 3 = 576. A conversion factor takes part, hence the
    // comparison that allows for rounding.
    Number r = multiply_numbers(number_with_unit("in", 2), per_px).value();
    EXPECT_TRUE(r.units.empty());
    EXPECT_DOUBLE_EQ(r.value, 576);
}

// Denominators without a numerator are written with the exponent -1, and two or more denominators
// are put in parentheses, so that px/(s*ms) can't be read as px/s*ms.
TEST(UnitArithmetic, UnitStrings) {
    EXPECT_EQ(unit_string(compound(1, {}, {"s"}).get<Number>().units), "s^-1");
    EXPECT_EQ(unit_string(compound(1, {"px", "em"}, {}).get<Number>().units), "px*em");
    EXPECT_EQ(unit_string(compound(1, {"px"}, {"s"}).get<Number>().units), "px/s");
    EXPECT_EQ(unit_string(compound(1, {"px"}, {"s", "ms"}).get<Number>().units), "px/(s*ms)");
    EXPECT_EQ(unit_string(compound(1, {}, {"s", "ms"}).get<Number>().units), "(s*ms)^-1");
}

// The result is an optional factor, not a yes or no: 1 when the lists hold the same units in
// another order, 96 from `in` to `px`, and nothing when some unit has no partner. Two empty lists
// do match, with factor 1.
TEST(UnitArithmetic, UnorderedUnitLists) {
    std::vector<SharedString> px_s{SharedString("px"), SharedString("s")};
    std::vector<SharedString> s_px{SharedString("s"), SharedString("px")};
    EXPECT_EQ(unit_lists_equal_unordered(px_s, s_px), 1.0);
    std::vector<SharedString> in{SharedString("in")}, px{SharedString("px")}, s{SharedString("s")};
    EXPECT_DOUBLE_EQ(*unit_lists_equal_unordered(in, px), 96.0);
    EXPECT_FALSE(unit_lists_equal_unordered(px, s));
    EXPECT_EQ(unit_lists_equal_unordered({}, {}), 1.0);
}

struct EqualityCase {
    const char* name;
    Value a;
    Value b;
    bool equal;
};

TEST(Equality, LanguageEquality) {
    // A slash number carries its written text beside its value. Equality looks at the value, so
    // this one equals a plain 0.4.
    SlashNumber slash{"12px/30px", UnitSet(), 0.4};
    // Numbers equal within a small tolerance: a difference of 1e-12 passes, 1e-4 doesn't. Units
    // convert first, also in denominators: 1px/s equals 0.001px/ms because a second is 1000ms. A
    // unitless number doesn't equal one with a unit, and unit names compare by case. NaN differs
    // even from itself.
    const EqualityCase cases[] = {
        {"quoted and unquoted", str("a", true), str("a"), true},
        {"empty list and map", make_list({}, ListSeparator::Comma), make_map({}), true},
        {"bracketed differs", make_list({str("a"), str("b")}, ListSeparator::Space, true),
         make_list({str("a"), str("b")}, ListSeparator::Space), false},
        {"separator differs", make_list({str("a"), str("b")}, ListSeparator::Comma),
         make_list({str("a"), str("b")}, ListSeparator::Space), false},
        {"slash number", Value(slash), num(0.4), true},
        {"fuzzy equal", num(1), num(1.000000000001), true},
        {"not fuzzy", num(1), num(1.0001), false},
        {"converted", num(1, "in"), num(96, "px"), true},
        {"cm and mm", num(1, "cm"), num(10, "mm"), true},
        {"unit and none", num(1, "px"), num(1), false},
        {"capital unit", num(1, "px"), num(1, "PX"), false},
        {"other kind", num(1, "px"), num(1, "s"), false},
        {"whole unit lists", compound(1, {"px"}, {"s"}), num(1, "px"), false},
        {"unitless and per-px", num(1), compound(1, {}, {"px"}), false},
        {"same compound", compound(1, {"px"}, {"s"}), compound(0.001, {"px"}, {"ms"}), true},
        {"extra numerator", compound(1, {"px", "em"}, {}), num(1, "px"), false},
        {"nan", num(std::nan("")), num(std::nan("")), false},
        {"infinity", num(INFINITY), num(INFINITY), true},
        {"null", Value(), Value(), true},
        {"kinds", num(1), str("1"), false},
    };
    for (const EqualityCase& c : cases) {
        EXPECT_EQ(equals(c.a, c.b), c.equal) << c.name;
        // Each case runs both ways, because conversion starts from one side's units and the answer
        // must not depend on which side that is.
        EXPECT_EQ(equals(c.b, c.a), c.equal) << c.name << " (reversed)";
    }
}

TEST(Equality, Colors) {
    Color rgb;
    rgb.red = 255;
    Color hsl = rgb;
    // Hue 0, saturation 100 and lightness 50 are the same pure red as the legacy channels, so a
    // colour with an HSL record equals one without.
    hsl.space =
        lirra::util::Box<SpaceRecord>(SpaceRecord{{0.0, 100.0, 50.0}, 1.0, ColorSpace::Hsl});
    EXPECT_TRUE(equals(Value(rgb), Value(hsl)));
    Color lab;
    lab.space = lirra::util::Box<SpaceRecord>(SpaceRecord{{50.0, 0.0, 0.0}, 1.0, ColorSpace::Lab});
    EXPECT_FALSE(equals(Value(rgb), Value(lab)));
    Color missing = lab;
    // `missing` began as a copy of `lab`, and this change must stay in the copy. A missing channel
    // is not the same as a channel of 0, yet it equals another missing one.
    missing.space.edit().channels[1].reset();
    EXPECT_FALSE(equals(Value(missing), Value(lab)));
    EXPECT_TRUE(equals(Value(missing), Value(missing)));
}

// No tolerance applies here and quotes count, unlike in `equals`. NaN still differs from itself,
// so a value holding one can't be expected to match its own copy.
TEST(Equality, StructuralIsExact) {
    EXPECT_FALSE(structurally_equal(num(1), num(1.000000000001)));
    EXPECT_FALSE(structurally_equal(str("a", true), str("a")));
    EXPECT_TRUE(structurally_equal(make_list({num(1)}, ListSeparator::Comma),
                                   make_list({num(1)}, ListSeparator::Comma)));
    EXPECT_FALSE(structurally_equal(num(std::nan("")), num(std::nan(""))));
}

TEST(Maps, CopyOnWriteSetChangesOnlyTheCopy) {
    SassMap a = map_from_entries({{str("k"), num(1)}});
    SassMap b = a;  // shared by two variables
    // The write must first separate `b` from the storage it shares with `a`; otherwise `a` would
    // read 2 and gain the entry `new`.
    map_set(b, str("k"), num(2));
    map_set(b, str("new"), num(3));
    EXPECT_EQ(map_get(a, str("k"))->get<Number>().value, 1);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(map_get(b, str("k"))->get<Number>().value, 2);
    EXPECT_EQ(b.size(), 2u);
    // A quoted key finds the unquoted entry.
    EXPECT_NE(map_get(b, str("k", true)), nullptr);
}

TEST(Values, DeeplyNestedListReleasesWithoutRecursion) {
    Value v = num(1);
    // Each round makes the previous list the first element of a new one, 100000 levels deep. Once
    // `v` is reassigned, only the new list holds the old one, so the last release has to unwind
    // the whole chain.
    for (int i = 0; i < 100000; ++i) v = make_list({v, num(i)}, ListSeparator::Space);
    SUCCEED();  // destroying `v` must not exhaust the stack
}

TEST(Values, DeeplyNestedCalculationReleasesWithoutRecursion) {
    CalcOperand o = CalcNumber{UnitSet(), 1};
    // Moving `o` into its successor builds a chain that leans to the left, with each operation
    // owning the one before it.
    for (int i = 0; i < 100000; ++i)
        o = calc_operation(CalcOp::Add, std::move(o), CalcNumber{UnitSet(), 2});
    Value v = Calculation{std::move(o)};
    // The release happens after this line, when `v` leaves scope, so a recursive one would crash
    // the test program instead of failing an expectation.
    SUCCEED();
}

TEST(Values, SharedArrayCapacityOverflowIsAnInternalFault) {
    // 2^57 values are far beyond any possible allocation, so the count itself has to be refused.
    EXPECT_THROW(alloc_shared_values(size_t{1} << 57), lirra::InternalFault);
}

TEST(Values, SharePairAndClone) {
    Value pair = share_value_pair({str("a"), num(1)});
    EXPECT_EQ(to_css_string(pair, false), "a 1");
    Value list = make_list({str("x")}, ListSeparator::Comma);
    Value copy = clone_value(list);
    // A clone is shallow: it has the very same element block as the original, not an equal copy of
    // it.
    EXPECT_TRUE(copy.get<SassList>().elements.same(list.get<SassList>().elements));
}

}  // namespace

// A shared text keeps its bytes exactly, whatever its length and however it was made (copied
// from a view, or handed over as a string, short or long enough to keep its buffer), with NUL
// and multi-byte bytes inside; its copies share them.
TEST(SharedText, KeepsBytesAndSharesThemAcrossCopies) {
    // The explicit length 10 keeps the bytes after the NUL, where a plain C string would end at 3.
    // The lengths 255 and 256 sit on either side of a one-byte length.
    const std::string cases[] = {"a",
                                 std::string(16, 'y'),
                                 std::string("nul\0inside", 10),
                                 "\xC3\xA9t\xC3\xA9 \xE2\x9C\x93",
                                 std::string(255, 'w'),
                                 std::string(256, 'v'),
                                 std::string(5000, 'z')};
    for (const std::string& text : cases) {
        SharedString made[] = {SharedString(std::string_view(text)),
                               SharedString(std::string(text))};
        for (const SharedString& s : made) {
            EXPECT_EQ(s.view(), text);
            EXPECT_EQ(s.size(), text.size());
            EXPECT_FALSE(s.empty());
            SharedString copy = s;
            EXPECT_TRUE(copy.same_block(s));
            EXPECT_EQ(s.use_count(), 2u);
            SharedString moved = std::move(copy);
            EXPECT_EQ(moved.view(), text);
            // Moving hands over the reference `copy` held, so the count stays at 2: `s` and
            // `moved`.
            EXPECT_EQ(s.use_count(), 2u);
        }
        // The two were made separately and share no block, so their equality has to come from
        // comparing bytes.
        EXPECT_FALSE(made[0].same_block(made[1]));
        EXPECT_TRUE(made[0] == made[1]);
    }
    SharedString none{std::string()};
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.view(), "");
    EXPECT_EQ(none.prefetch_address(), nullptr);
}

// Short texts' blocks are kept by their whole size once freed: texts of every length up to past
// the largest kept size, made over the freed blocks of others, keep their own bytes; a text made
// on one thread and freed on another (a kept tree's, taken by another compilation) is fine there.
TEST(SharedText, FreedBlocksServeLaterTextsIntact) {
    // The fill letter depends on length and round, and the last byte is the round's digit, so a
    // text left over from another round shows up. For example, length 3 in round 0 is `dd0`.
    // Rounds must stay below 10 for that digit.
    auto text_of = [](size_t n, int round) {
        std::string t(n, char('a' + (n + round) % 26));
        if (n) t.back() = char('0' + round);
        return t;
    };
    // Declared outside the thread so that these texts outlive it and are freed on this one.
    std::vector<SharedString> from_thread;
    std::thread([&] {
        for (int round = 0; round < 3; ++round) {
            std::vector<SharedString> texts;
            for (size_t n = 1; n < 300; ++n) texts.emplace_back(std::string_view(text_of(n, round)));
            // Index k holds length k + 1, so this frees the odd lengths 1 to 299. The next loop
            // makes the same lengths in reverse, 299 - k for index k, so blocks are wanted in a
            // different order from the one they were freed in.
            for (size_t k = 0; k < texts.size(); k += 2) texts[k] = SharedString();
            for (size_t k = 0; k < texts.size(); k += 2)
                texts[k] = SharedString(std::string_view(text_of(texts.size() - k, round + 5)));
            for (size_t k = 0; k < texts.size(); ++k)
                ASSERT_EQ(texts[k].view(), k % 2 ? text_of(k + 1, round)
                                                 : text_of(texts.size() - k, round + 5))
                    << k;
        }
        for (size_t n = 1; n < 300; n += 7) from_thread.emplace_back(std::string_view(text_of(n, 9)));
    }).join();
    // Lengths went up in steps of 7 from 1, so index i holds length 1 + 7i.
    for (size_t i = 0; i < from_thread.size(); ++i)
        EXPECT_EQ(from_thread[i].view(), text_of(1 + 7 * i, 9));
    from_thread.clear();
    SharedString after("made again");
    EXPECT_EQ(after.view(), "made again");
}

// Blocks of values freed on a thread serve its later values of the same size: values made over
// freed ones keep their own contents, for blocks of every size and well past the bound on what is
// kept; the thread's end hands what it kept back to the heap (the leak check sees it).
TEST(ValueBlocks, FreedBlocksServeLaterValuesIntact) {
    std::thread([] {
        // A number with units, a list and a map of `n` elements, and a colour with a space.
        auto made = [](size_t n, int round) {
            // The contents depend on `n` and `round` alone, so calling this again with the same
            // arguments gives the expected values. With `n` at 0 the list and map are empty.
            std::vector<Value> items;
            std::vector<ValuePair> pairs;
            for (size_t i = 0; i < n; ++i) {
                items.push_back(num(double(i + round), i % 2 ? "px" : "em"));
                pairs.emplace_back(str(("k" + std::to_string(i)).c_str()), num(double(round)));
            }
            Color c;
            c.red = double(n);
            c.space = lirra::util::Box<SpaceRecord>(
                SpaceRecord{{double(n), 1.0, double(round)}, 1.0, ColorSpace::Hsl});
            return std::vector<Value>{compound(double(n), {"px", "em"}, {"s"}),
                                      make_list(std::move(items), ListSeparator::Comma),
                                      make_map(std::move(pairs)), Value(std::move(c))};
        };
        for (int round = 0; round < 3; ++round) {
            std::vector<std::vector<Value>> values;
            // Gives 200 × 12 = 2400 groups in which index k has size k % 12. The refill and the
            // check below rely on that order.
            for (int copy = 0; copy < 200; ++copy)
                for (size_t n = 0; n < 12; ++n) values.push_back(made(n, round));
            // Every other one goes; those made next take their blocks and leave the rest intact.
            for (size_t k = 0; k < values.size(); k += 2) values[k].clear();
            for (size_t k = 0; k < values.size(); k += 2) values[k] = made(k % 12, round + 5);
            for (size_t k = 0; k < values.size(); ++k) {
                // Odd indexes were left alone and keep `round`; even ones were refilled with
                // `round + 5`.
                const std::vector<Value> expected = made(k % 12, k % 2 ? round : round + 5);
                // Has to stop on a mismatch, since the loop below indexes both vectors up to the
                // expected size.
                ASSERT_EQ(values[k].size(), expected.size());
                for (size_t v = 0; v < expected.size(); ++v)
                    ASSERT_TRUE(equals(values[k][v], expected[v])) << k << " " << v;
            }
        }
    }).join();
}
