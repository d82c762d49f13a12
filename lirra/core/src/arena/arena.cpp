#include "arena/arena.h"

#include <limits>

#include "util/fault.h"

namespace lirra {
namespace {

// Both records are trivially destructible so that they stay readable while other thread-local
// objects are torn down; `Teardown` flags them when the thread ends.
// Initial-exec: the library is loaded with the program, and the stack rule reads these on every
// descent.
__attribute__((tls_model("initial-exec"))) thread_local ThreadArena t_arena;
__attribute__((tls_model("initial-exec"))) thread_local StackBudget t_budget;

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

ThreadArena* live_thread_arena() noexcept {
    return t_arena.init == ArenaInit::Live ? &t_arena : nullptr;
}

StackBudget& stack_budget() {
    thread_arena();
    return t_budget;
}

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
        t_budget.state = BudgetState::Normal;
    }
    return previous;
}

bool overflowed() {
    return stack_budget().state == BudgetState::Overflowed;
}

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

GuardCountScope::~GuardCountScope() {
    if (t_arena.guard_count > 0) --t_arena.guard_count;
}

StackCharge::StackCharge(size_t bytes) : bytes_(bytes) {
    StackBudget& b = stack_budget();
    b.carried = b.carried > std::numeric_limits<size_t>::max() - bytes
                    ? std::numeric_limits<size_t>::max()
                    : b.carried + bytes;
    if (b.carried > b.peak) b.peak = b.carried;
}

StackCharge::~StackCharge() {
    t_budget.carried = t_budget.carried >= bytes_ ? t_budget.carried - bytes_ : 0;
}

void destroy_thread_context_for_testing() {
    release_slot(t_arena);
    t_arena.init = ArenaInit::Destroyed;
    t_budget.state = BudgetState::Destroyed;
}

}  // namespace arena

namespace util {

bool stack_limit_reached(size_t margin) {
    // A live context is read directly; otherwise the checked route registers or faults.
    StackBudget& b = t_arena.init == ArenaInit::Live ? t_budget : arena::stack_budget();
    if (b.base == 0) return false;
    if (b.state == BudgetState::Overflowed) return true;
    uintptr_t here = arena::current_stack_position();
    size_t depth = b.base > here ? static_cast<size_t>(b.base - here) : 0;
    size_t used = b.carried > std::numeric_limits<size_t>::max() - depth
                      ? std::numeric_limits<size_t>::max()
                      : b.carried + depth;
    size_t allowance = b.limit > std::numeric_limits<size_t>::max() - margin
                           ? std::numeric_limits<size_t>::max()
                           : b.limit + margin;
    if (used > b.peak) b.peak = used;
    if (used <= allowance) return false;
    b.state = BudgetState::Overflowed;
    return true;
}

bool stack_has_room(size_t reserve) {
    const StackBudget& b = arena::stack_budget();
    if (b.base == 0) return true;
    if (b.state == BudgetState::Overflowed) return false;
    uintptr_t here = arena::current_stack_position();
    size_t depth = b.base > here ? static_cast<size_t>(b.base - here) : 0;
    if (depth > b.limit || b.carried > b.limit - depth) return false;
    return b.limit - depth - b.carried >= reserve;
}

}  // namespace util
}  // namespace lirra
