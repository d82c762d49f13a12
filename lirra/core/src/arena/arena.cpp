/*
 * Keeps two records for each thread, a context and a stack budget, and uses them to tell running
 * compilations when they have gone too deep. The first use of the context registers a destructor
 * that marks both records as destroyed at thread end. The outermost enter() opens the budget and
 * nested ones share it; the copy it returns goes to restore(), and leave() lowers the nesting
 * count. Checks compare the current stack position with the limit and a floor near the real end of
 * the stack, and an overflow stays set until the budget is replaced.
 */
#include "arena/arena.h"

#include <pthread.h>

#include <limits>

#include "util/fault.h"

namespace lirra {
namespace arena::detail {
// Both records are trivially destructible so that they stay readable while other thread-local
// objects are torn down; `Teardown` flags them when the thread ends.
// Initial-exec: the library is loaded with the program, and the stack rule reads these on every
// descent.
constinit __attribute__((tls_model("initial-exec"))) thread_local ThreadArena t_arena;
constinit __attribute__((tls_model("initial-exec"))) thread_local StackBudget t_budget;
}  // namespace arena::detail

namespace {
using arena::detail::t_arena;
using arena::detail::t_budget;

void release_slot(ThreadArena& a) {
    a.arena_slot = -1;
}

struct Teardown {
    ~Teardown() {
        release_slot(t_arena);
        t_arena.init = ArenaInit::Destroyed;
        t_budget.state = BudgetState::Destroyed;
    }
};

// The lowest address of the thread's stack, read once per thread (1: unknown).
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t t_stack_end = 0;

// Storing 1 before asking means a failed lookup is remembered and not repeated; enter() then sets
// no floor.
uintptr_t thread_stack_end() {
    if (t_stack_end != 0) return t_stack_end;
    t_stack_end = 1;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr)
            t_stack_end = reinterpret_cast<uintptr_t>(low);
        pthread_attr_destroy(&attr);
    }
    return t_stack_end;
}

using arena::saturating_add;

// The thread-local object is constructed when control first gets here, and that construction is
// what schedules its destructor for thread end.
void register_teardown() {
    thread_local Teardown teardown;
    (void)teardown;
}

}  // namespace

namespace arena {

ThreadArena& thread_arena() {
    if (t_arena.init == ArenaInit::Destroyed)
        internal_fault("the compiler's thread context was used after the thread ended");
    if (t_arena.init == ArenaInit::NotRegistered) {
        register_teardown();
        t_arena.init = ArenaInit::Live;
    }
    return t_arena;
}

// Returns null before registration and after teardown, where thread_arena() would register or
// fault.
ThreadArena* live_thread_arena() noexcept {
    return t_arena.init == ArenaInit::Live ? &t_arena : nullptr;
}

StackBudget& stack_budget() {
    thread_arena();
    return t_budget;
}

// Only a zero base opens a budget. A nested call keeps the outer base and limit, and its own
// arguments go unused.
StackBudget enter(uintptr_t stack_base, std::optional<size_t> limit) {
    ThreadArena& a = thread_arena();
    StackBudget previous = t_budget;
    if (a.active_compilations == std::numeric_limits<uint32_t>::max())
        internal_fault("too many nested compilations");
    ++a.active_compilations;
    if (t_budget.base == 0) {
        t_budget.base = stack_base;
        t_budget.limit = limit.value_or(kDefaultStackLimit);
        t_budget.carried = 0;
        t_budget.peak = 0;
        const uintptr_t end = thread_stack_end();
        // A floor of 0 means unknown. The upper bound keeps the addition from wrapping.
        t_budget.floor = end > 1 && end < std::numeric_limits<uintptr_t>::max() - kStackReserve
                             ? end + kStackReserve
                             : 0;
        t_budget.state = BudgetState::Normal;
        t_budget.quiet = kNoQuietPosition;
    }
    return previous;
}

bool overflowed() {
    return stack_budget().state == BudgetState::Overflowed;
}

// Puts back the whole record, so an overflow state and peak set since the copy was taken are
// replaced too.
void restore(const StackBudget& previous) {
    stack_budget() = previous;
}

void leave() {
    ThreadArena& a = thread_arena();
    if (a.active_compilations > 0) --a.active_compilations;
    if (a.active_compilations == 0) release_slot(a);
}

GuardCountScope::GuardCountScope() {
    ThreadArena& a = thread_arena();
    if (a.guard_count != std::numeric_limits<uint32_t>::max()) ++a.guard_count;
}

// Reads the record directly, so leaving a scope never registers or faults.
GuardCountScope::~GuardCountScope() {
    if (t_arena.guard_count > 0) --t_arena.guard_count;
}

StackCharge::StackCharge(size_t bytes) : bytes_(bytes) {
    StackBudget& b = stack_budget();
    carry_stack(b, bytes);
    if (b.carried > b.peak) b.peak = b.carried;
}

StackCharge::~StackCharge() {
    drop_carried_stack(t_budget, bytes_);
}

void destroy_thread_context_for_testing() {
    release_slot(t_arena);
    t_arena.init = ArenaInit::Destroyed;
    t_budget.state = BudgetState::Destroyed;
}

}  // namespace arena

namespace util {

bool stack_limit_reached_unregistered(size_t margin) {
    StackBudget& b = arena::stack_budget();
    if (b.base == 0) return false;
    if (b.state == BudgetState::Overflowed) return true;
    const arena::StackUse use = arena::stack_use(b, arena::current_stack_position());
    if (use.bytes > b.peak) b.peak = use.bytes;
    // With a limit of 100 and a margin of 20, a use of 120 passes and 121 overflows. The
    // saturating sum keeps a huge margin from wrapping to a small bound.
    if (use.bytes <= saturating_add(b.limit, margin) && !use.beyond_floor) return false;
    b.state = BudgetState::Overflowed;
    return true;
}

bool stack_limit_reached_unusual(size_t margin) {
    if (t_arena.init != ArenaInit::Live) return stack_limit_reached_unregistered(margin);
    return t_budget.state == BudgetState::Overflowed;
}

// With no budget open on a live thread there is nothing to enforce, so the answer is false.
bool stack_limit_reached_at(uintptr_t here, size_t margin) {
    StackBudget& b = t_budget;
    if (b.base == 0) {
        if (t_arena.init != ArenaInit::Live) [[unlikely]]
            return stack_limit_reached_unregistered(margin);
        return false;
    }
    // A running compilation's budget is read without the context record.
    if (b.state != BudgetState::Normal) [[unlikely]]
        return stack_limit_reached_unusual(margin);
    const arena::StackUse use = arena::stack_use(b, here);
    if (use.bytes > b.peak) b.peak = use.bytes;
    if (use.beyond_floor) {
        b.state = BudgetState::Overflowed;
        return true;
    }
    // Passed without the margin's help: every position above measures no more.
    if (use.bytes <= b.limit) {
        b.quiet = here;
        return false;
    }
    // A pass that needed the margin leaves the quiet position alone, since a check with a smaller
    // margin could fail at the same place.
    if (use.bytes <= saturating_add(b.limit, margin)) return false;
    b.state = BudgetState::Overflowed;
    return true;
}

// Only asks: neither the state nor the peak changes. The subtraction runs after the limit test, so
// it cannot wrap: limit 100 and use 70 leave room for a reserve of 30 but not 31.
bool stack_has_room(size_t reserve) {
    const StackBudget& b = arena::stack_budget();
    if (b.base == 0) return true;
    if (b.state == BudgetState::Overflowed) return false;
    const uintptr_t here = arena::current_stack_position();
    const arena::StackUse use = arena::stack_use(b, here);
    if (use.beyond_floor || use.bytes > b.limit || b.limit - use.bytes < reserve) return false;
    // The reserve is ordinary-build stack; the real stack must hold it at this build's scale.
    const size_t real = reserve > std::numeric_limits<size_t>::max() / kStackFrameScale
                            ? std::numeric_limits<size_t>::max()
                            : reserve * kStackFrameScale;
    // The stack grows down, so the distance to the floor is what is left. Without a known floor
    // the budget alone decides.
    return b.floor == 0 || here - b.floor >= real;
}

}  // namespace util
}  // namespace lirra
