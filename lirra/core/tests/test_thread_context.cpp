#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "arena/arena.h"
#include "deps/dependency_state.h"
#include "importer/load_path_importer.h"
#include "value/value.h"

using namespace lirra;

namespace {

[[gnu::noinline]] bool recurse_until_limit(int depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (util::stack_limit_reached()) return true;
    const bool reached = recurse_until_limit(depth + 1);
    // The frame is used after the call, so no compiler turns the recursion into a loop that
    // never deepens the stack.
    asm volatile("" : : "r"(&pad[0]) : "memory");
    return reached || pad[0] == 127;
}

TEST(StackBudget, OverflowIsStickyAndRestoredByNesting) {
    StackBudget outer_before = arena::enter(arena::current_stack_position(), 64 * 1024);
    EXPECT_TRUE(recurse_until_limit(0));
    EXPECT_TRUE(arena::overflowed());
    EXPECT_TRUE(util::stack_limit_reached());  // at once, also at shallow depth
    arena::restore(outer_before);
    arena::leave();
    EXPECT_FALSE(util::stack_limit_reached());  // no compilation active
}

// Asks the stack rule at each of `levels` nested frames below the caller.
[[gnu::noinline]] void check_at_depth(int levels) {
    volatile char pad[256];
    pad[0] = 0;
    (void)util::stack_limit_reached();
    if (levels > 0 && pad[0] == 0) check_at_depth(levels - 1);
}

// Checks come no deeper than a depth the rule already passed at: they must still count for a
// measure begun meanwhile, and a charge must still make them spend the budget.
TEST(StackBudget, ChecksAtPassedDepthsStillCountForMeasuresAndCharges) {
    StackBudget before = arena::enter(arena::current_stack_position(), 64 * 1024);
    size_t fresh = 0;
    {
        arena::StackMeasure measure(arena::current_stack_position());
        check_at_depth(10);
        fresh = measure.finish();
    }
    EXPECT_GT(fresh, 0u);
    check_at_depth(30);
    const size_t deepest = arena::stack_budget().peak;
    {
        arena::StackMeasure measure(arena::current_stack_position());
        check_at_depth(10);
        EXPECT_EQ(measure.finish(), fresh);
    }
    EXPECT_EQ(arena::stack_budget().peak, deepest);
    {
        arena::StackCharge charge(128 * 1024);
        EXPECT_TRUE(util::stack_limit_reached());
    }
    arena::restore(before);
    arena::leave();
}

[[gnu::noinline]] bool passes_with_margin_then_without() {
    volatile char pad[64];
    pad[0] = 0;
    const bool with_margin = util::stack_limit_reached(1 << 20);
    const bool without = util::stack_limit_reached();
    return !with_margin && without && pad[0] == 0;
}

// A check that passed only by its margin says nothing of a check without one at the same depth.
TEST(StackBudget, APassByMarginLeavesTheNextCheckToTheFullRule) {
    StackBudget before =
        arena::enter(arena::current_stack_position() + 8192 * kStackFrameScale, 4096);
    EXPECT_TRUE(passes_with_margin_then_without());
    arena::restore(before);
    arena::leave();
}

TEST(StackBudget, NestedCompilationKeepsTheOuterBudget) {
    StackBudget before = arena::enter(arena::current_stack_position(), 100000);
    StackBudget outer = arena::stack_budget();
    StackBudget saved = arena::enter(arena::current_stack_position() - 4096, 5);
    EXPECT_EQ(arena::stack_budget().limit, 100000u);
    EXPECT_EQ(arena::stack_budget().base, outer.base);
    arena::restore(saved);
    arena::leave();
    EXPECT_EQ(arena::thread_arena().active_compilations, 1u);
    arena::restore(before);
    arena::leave();
    EXPECT_EQ(arena::thread_arena().active_compilations, 0u);
}

TEST(StackBudget, DeepEqualityFailsCleanly) {
    value::Value a = value::number_with_unit("", 1);
    value::Value b = a;
    for (int i = 0; i < 200000; ++i) {
        a = value::make_list({a}, value::ListSeparator::Comma);
        b = value::make_list({b}, value::ListSeparator::Comma);
    }
    StackBudget before = arena::enter(arena::current_stack_position(), std::nullopt);
    EXPECT_FALSE(value::equals(a, b));
    EXPECT_TRUE(arena::overflowed());
    arena::restore(before);
    arena::leave();
}

TEST(ThreadArena, UseAfterTeardownIsAnInternalFault) {
    bool faulted = false;
    std::thread t([&] {
        arena::thread_arena();
        arena::destroy_thread_context_for_testing();
        try {
            arena::thread_arena();
        } catch (const std::exception&) {
            faulted = true;
        }
    });
    t.join();
    EXPECT_TRUE(faulted);
}

// The stack rule on a thread that never compiled registers its context and answers no; after the
// thread's teardown it is an internal fault, also where a compilation had set a budget.
TEST(StackBudget, RuleRegistersAFreshThreadAndFaultsAfterTeardown) {
    bool reached = true, registered = false, faulted = false;
    std::thread t([&] {
        reached = util::stack_limit_reached();
        registered = arena::live_thread_arena() != nullptr;
        arena::enter(arena::current_stack_position(), 64 * 1024);
        arena::destroy_thread_context_for_testing();
        try {
            util::stack_limit_reached();
        } catch (const std::exception&) {
            faulted = true;
        }
    });
    t.join();
    EXPECT_FALSE(reached);
    EXPECT_TRUE(registered);
    EXPECT_TRUE(faulted);
}

// A thread's record is made at its first use, is the same at every use on that thread, differs
// between threads and goes with its thread.
struct CountedThreadRecord {
    static inline std::atomic<int> live{0};
    int uses = 0;
    CountedThreadRecord() { ++live; }
    ~CountedThreadRecord() { --live; }
};

TEST(ThreadRecord, OnePerThreadGoingWithItsThread) {
    using Record = arena::ThreadRecord<CountedThreadRecord>;
    const int before = CountedThreadRecord::live;
    CountedThreadRecord* here = &Record::get();
    here->uses = 0;  // this thread's record outlives the test when the suite is repeated
    ++Record::get().uses;
    EXPECT_EQ(&Record::get(), here);
    EXPECT_EQ(here->uses, 1);
    for (int round = 0; round < 2; ++round) {
        CountedThreadRecord* there = nullptr;
        int uses_there = -1;
        std::thread t([&] {
            there = &Record::get();
            ++Record::get().uses;
            uses_there = Record::get().uses;
        });
        t.join();
        EXPECT_NE(there, here);
        EXPECT_EQ(uses_there, 1);
        EXPECT_EQ(CountedThreadRecord::live, before == 0 ? 1 : before);
    }
    EXPECT_EQ(here->uses, 1);
}

TEST(DependencyState, RunsStartEmptyAndNestedRunsRestoreTheOuterSet) {
    auto state = deps::create_dependency_state();
    {
        deps::CompilationGuard run(state);
        state->insert("/a.scss");
        {
            deps::CompilationGuard nested(state);
            EXPECT_FALSE(state->contains("/a.scss"));
            state->insert("/b.scss");
        }
        EXPECT_TRUE(state->contains("/a.scss"));
        EXPECT_FALSE(state->contains("/b.scss"));
    }
    EXPECT_TRUE(state->contains("/a.scss"));
    {
        deps::CompilationGuard next(state);
        EXPECT_FALSE(state->contains("/a.scss"));
    }
    EXPECT_EQ(state->depth(), 0u);
}

TEST(DependencyState, PoisonedStateAnswersNotADependency) {
    auto state = deps::create_dependency_state();
    state->insert("/x");
    state->poison();
    EXPECT_FALSE(state->contains("/x"));
    state->insert("/y");
    { deps::CompilationGuard run(state); }
    EXPECT_EQ(state->depth(), 0u);
    EXPECT_EQ(arena::thread_arena().guard_count, 0u);
}

class FakeFiles : public importer::LoadPathImporter {
  public:
    using LoadPathImporter::LoadPathImporter;

  protected:
    std::optional<std::string> resolve_in_directory(std::string_view dir, std::string_view url,
                                                    bool) override {
        std::string d(dir);
        if (d == "/entry" && url == "near") return "/entry/near.scss";
        if (d == "/lib" && url == "far") return "/lib/far.scss";
        if (d == "/lib" && url == "deep") return "/lib/deep.scss";
        if (d == "" && url == "local") return "local.scss";
        return std::nullopt;
    }
};

TEST(LoadPathImporter, RecordsStylesheetsFoundThroughLoadPaths) {
    auto state = deps::create_dependency_state();
    FakeFiles files({"/lib"}, state);
    importer::ImportContext entry{std::string("/entry/main.scss"), false};
    EXPECT_EQ(files.canonicalize("near", entry).value, "/entry/near.scss");
    EXPECT_EQ(files.canonicalize("far", entry).value, "/lib/far.scss");
    EXPECT_FALSE(state->contains("/entry/near.scss"));
    EXPECT_TRUE(state->contains("/lib/far.scss"));
    importer::ImportContext from_dependency{std::string("/lib/far.scss"), true};
    EXPECT_EQ(files.canonicalize("deep", from_dependency).outcome, importer::Outcome::Found);
    EXPECT_TRUE(state->contains("/lib/deep.scss"));
    EXPECT_EQ(files.canonicalize("local", {}).value, "local.scss");
    EXPECT_EQ(files.canonicalize("nothing", entry).outcome, importer::Outcome::NotFound);
}

}  // namespace
