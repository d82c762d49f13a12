// The per-thread compiler context: `ThreadArena` (active compilations, guard count, arena slot)
// and `StackBudget`, which bounds the stack that deeply nested stylesheets and values may use.
// Every depth-guarded routine asks `util::stack_limit_reached()` before it descends and gives up
// its descent when the answer is true; the driver then turns the overflowed state into the
// compilation's error "Stack Overflow".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lirra {

inline constexpr size_t kDefaultStackLimit = 786432;  // 0xC0000 bytes

// Budgets count the stack of an ordinary build. AddressSanitizer lays out much larger frames
// (red zones around every local): measured per nesting level of style rules, mixins, functions,
// expressions and the parser's retries, a level takes between two and eleven times the stack
// there. The guard divides the depth it sees by the largest factor, so that a stylesheet nests
// at least as deep in both builds wherever the thread's real stack holds it.
#if defined(__SANITIZE_ADDRESS__)
#define LIRRA_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIRRA_ADDRESS_SANITIZED 1
#endif
#endif
#ifdef LIRRA_ADDRESS_SANITIZED
inline constexpr size_t kStackFrameScale = 11;
#else
inline constexpr size_t kStackFrameScale = 1;
#endif

// Real stack kept free below the deepest guarded frame, for the work done between two checks.
inline constexpr size_t kStackReserve = 131072 * kStackFrameScale;

enum class ArenaInit : uint8_t { NotRegistered = 0, Live = 1, Destroyed = 2 };

struct ThreadArena {
    ArenaInit init = ArenaInit::NotRegistered;
    uint32_t active_compilations = 0;
    uint32_t guard_count = 0;
    int16_t arena_slot = -1;  // below 128 whenever set
};

enum class BudgetState : uint8_t { Normal = 0, Overflowed = 1, Destroyed = 2 };

// A quiet position none is at or above: every check takes the full rule.
inline constexpr uintptr_t kNoQuietPosition = UINTPTR_MAX;

struct StackBudget {
    uintptr_t base = 0;  // 0: no compilation active on this thread
    size_t limit = kDefaultStackLimit;
    size_t carried = 0;
    size_t peak = 0;
    // The lowest position guarded code may reach: the end of the thread's real stack plus
    // `kStackReserve` (0: the thread's stack is unknown, only the budget holds).
    uintptr_t floor = 0;
    BudgetState state = BudgetState::Normal;
    // The deepest position the full rule passed at since the last change that could make a
    // position measure more (more carried, a lower peak, a new budget): a check at or above it
    // (shallower, the stack grows down) passes and would not raise the peak, so it is answered
    // without measuring. kNoQuietPosition whenever no compilation is active.
    uintptr_t quiet = kNoQuietPosition;
};

namespace arena {

// The thread's records. Using the arena after the thread began tearing it down is an internal
// fault.
ThreadArena& thread_arena();
// The arena when it is live, without faulting (for destructors).
ThreadArena* live_thread_arena() noexcept;
StackBudget& stack_budget();

// Enter: registers the thread's context on first use and counts the compilation; the outermost
// compilation sets the budget from `stack_base` (the caller's frame) and `limit`. Returns the
// budget's previous contents for `restore`.
StackBudget enter(uintptr_t stack_base, std::optional<size_t> limit);
bool overflowed();
void restore(const StackBudget& previous);
void leave();

// Current stack position of the calling frame.
inline uintptr_t current_stack_position() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// The budget's measure at stack position `here`: the stack in use below the base in bytes of an
// ordinary build plus what is carried; `beyond_floor` when `here` is past the real stack's floor.
struct StackUse {
    size_t bytes = 0;
    bool beyond_floor = false;
};
inline size_t saturating_add(size_t a, size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}
inline StackUse stack_use(const StackBudget& b, uintptr_t here) {
    size_t depth = b.base > here ? static_cast<size_t>(b.base - here) : 0;
    return StackUse{saturating_add(b.carried, depth / kStackFrameScale), here < b.floor};
}

// The thread's records (arena.cpp). Constant-initialised: a use from another file needs no
// initialisation guard, so the stack rule is asked inline on every descent.
namespace detail {
extern constinit __attribute__((tls_model("initial-exec"))) thread_local ThreadArena t_arena;
extern constinit __attribute__((tls_model("initial-exec"))) thread_local StackBudget t_budget;
}  // namespace detail

// Adds `bytes` to what the budget carries (a level of a routine that descends in a loop): every
// position measures more from now on, so none is known to be quiet.
inline void carry_stack(StackBudget& b, size_t bytes) {
    b.carried = saturating_add(b.carried, bytes);
    b.quiet = kNoQuietPosition;
}
// Takes `bytes` off what the budget carries; positions known to be quiet stay so.
inline void drop_carried_stack(StackBudget& b, size_t bytes) {
    b.carried = b.carried >= bytes ? b.carried - bytes : 0;
}

// Counts, for the measures around the caller, the stack a remembered piece of work would have
// used beyond position `here` had it run again.
inline void count_stack_beyond(uintptr_t here, size_t bytes) {
    StackBudget& b = stack_budget();
    if (b.base == 0) return;
    const size_t at = stack_use(b, here).bytes;
    const size_t reach = saturating_add(at, bytes);
    if (reach > b.peak) b.peak = reach;
}

// Measures the stack a piece of work uses beyond the position `here` it starts at (to remember
// with the work's result): the budget's peak starts again from `here` for the work and is put
// back, raised by what the work reached, when the measure ends.
class StackMeasure {
  public:
    explicit StackMeasure(uintptr_t here) {
        StackBudget& b = stack_budget();
        saved_peak_ = b.peak;
        saved_quiet_ = b.quiet;
        at_start_ = stack_use(b, here).bytes;
        measured_ = b.base != 0 && b.state == BudgetState::Normal;
        b.peak = at_start_;
        // The lower peak would go unraised by checks answered from the quiet position.
        b.quiet = kNoQuietPosition;
    }
    ~StackMeasure() {
        if (!done_) finish();
    }
    StackMeasure(const StackMeasure&) = delete;
    StackMeasure& operator=(const StackMeasure&) = delete;

    // Whether a compilation's budget was in force, and not spent, at the start.
    bool measured() const { return measured_; }
    // Ends the measure; returns the stack the work used beyond its start.
    size_t finish() {
        StackBudget& b = detail::t_budget;
        const size_t used = b.peak > at_start_ ? b.peak - at_start_ : 0;
        if (saved_peak_ > b.peak) b.peak = saved_peak_;
        // Both positions passed with no more carried than now, at peaks no higher than now.
        if (saved_quiet_ < b.quiet) b.quiet = saved_quiet_;
        done_ = true;
        return used;
    }

  private:
    size_t saved_peak_ = 0;
    uintptr_t saved_quiet_ = kNoQuietPosition;
    size_t at_start_ = 0;
    bool measured_ = false;
    bool done_ = false;
};

// Raises the guard count while host code or a shared lock is active.
class GuardCountScope {
  public:
    GuardCountScope();
    ~GuardCountScope();
    GuardCountScope(const GuardCountScope&) = delete;
    GuardCountScope& operator=(const GuardCountScope&) = delete;
};

// Adds a fixed charge per nesting level for routines that descend in a loop instead of by
// recursion; takes it off again when the level ends.
class StackCharge {
  public:
    explicit StackCharge(size_t bytes);
    ~StackCharge();
    StackCharge(const StackCharge&) = delete;
    StackCharge& operator=(const StackCharge&) = delete;

  private:
    size_t bytes_;
};

// Test hook: runs the thread-exit clean-up now (what happens when the thread ends).
void destroy_thread_context_for_testing();

// A record of its own type per thread, made at the thread's first use and destroyed when the thread
// ends. It is reached through a plain initial-exec pointer: a thread-local object with a
// constructor or destructor is reached through an initialisation guard of the general model,
// which costs a `__tls_get_addr` call on every use. Each use names a type of its own.
template <class T>
class ThreadRecord {
  public:
    static T& get() {
        T* record = record_;
        return record ? *record : make();
    }

  private:
    struct Owner {
        T* record = nullptr;
        ~Owner() {
            delete record;
            record_ = nullptr;
            gone_ = true;
        }
    };
    [[gnu::noinline]] static T& make() {
        // Reached again by another record's destructor after this one went at the thread's end:
        // a record that lives until the thread is gone.
        if (gone_) return *(record_ = new T());
        static thread_local Owner owner;
        owner.record = new T();
        record_ = owner.record;
        return *record_;
    }
    __attribute__((tls_model("initial-exec"))) static inline thread_local T* record_ = nullptr;
    __attribute__((tls_model("initial-exec"))) static inline thread_local bool gone_ = false;
};

}  // namespace arena

namespace util {

// The rule below for a thread whose context is not live yet: registers it or faults.
bool stack_limit_reached_unregistered(size_t margin);
// The rule below for a compilation whose budget is spent, or whose thread's context went (a
// budget is set only once the context is live, and the context's end marks the budget too).
bool stack_limit_reached_unusual(size_t margin);
// The rule below measured at position `here`, for a check the quiet position does not answer.
bool stack_limit_reached_at(uintptr_t here, size_t margin);

// The budget rule at the caller's stack position: true when the budget is spent (the state is then
// overflowed, and stays so for the rest of the compilation); false otherwise or when no
// compilation is active. `margin` widens the allowance for callers that need head room.
inline bool stack_limit_reached(size_t margin = 0) {
    const StackBudget& b = arena::detail::t_budget;
    const uintptr_t here = arena::current_stack_position();
    // Asked on every descent: most come no deeper than a position already measured.
    if (here >= b.quiet && b.state == BudgetState::Normal) [[likely]]
        return false;
    return stack_limit_reached_at(here, margin);
}
// True when at least `reserve` bytes of the budget are left at the caller's position (or no
// compilation is active); unlike the rule above it records nothing.
bool stack_has_room(size_t reserve);

}  // namespace util
}  // namespace lirra
