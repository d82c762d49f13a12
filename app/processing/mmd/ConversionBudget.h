#pragma once
// How long one conversion may run and how much its Markdown parser may hold. A render sets the
// limits for its thread; every conversion on that thread counts from its own start.
//
// cmark-gfm allocates through the conversion's arena: an allocator that counts the bytes its
// parsers hold, looks at the clock every so often and, once a limit is passed, leaves the parse
// by a long jump back to where the parse was entered. Only cmark-gfm's own C frames lie between
// the two: the parse is entered through guard() with a plain function, and the only callback of
// ours that cmark calls during a parse (the definitions' capture) never allocates through the
// arena. Whatever the abandoned parse held is freed with the arena, at once: small blocks come
// from pools of size classes whose chunks go with the arena (the largest ones kept, a bounded
// number, for the next conversion), larger ones from malloc. Outside
// guard() the allocator never jumps: a limit passed there is reported by the next guard() or
// check().
#include <cmark-gfm.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>

namespace mmd {

struct ConversionLimits {
    std::chrono::milliseconds time{0};  // 0: no limit
    size_t memory = 0;                   // bytes; 0: no limit
    // Bytes of `memory` that the caller's own copies of the text take; the parser has the rest.
    size_t charged = 0;

    bool any() const { return time.count() > 0 || memory > 0; }
};

// Thrown out of a conversion that passed one of its limits.
class ConversionBudgetExceeded : public std::runtime_error {
  public:
    enum Reason { Time, Memory };
    ConversionBudgetExceeded(Reason reason, const ConversionLimits& limits);
    Reason reason() const { return reason_; }
    const ConversionLimits& limits() const { return limits_; }

  private:
    Reason reason_;
    ConversionLimits limits_;
};

// The limits of the conversions that run on this thread while the scope lives.
class ConversionLimitsScope {
  public:
    explicit ConversionLimitsScope(const ConversionLimits& limits);
    ~ConversionLimitsScope();
    ConversionLimitsScope(const ConversionLimitsScope&) = delete;
    ConversionLimitsScope& operator=(const ConversionLimitsScope&) = delete;

    // The limits in force on this thread (none outside a scope).
    static ConversionLimits current();

  private:
    ConversionLimits previous_;
};

// The limits of a conversion entered where no scope is in force: the processing layer installs
// the render's own (from its settings), so no caller converts a user's text unbounded by
// forgetting a scope. A scope in force, even one without limits (a user who turned the budgets
// off), is left as it is. Until a provider is installed there are none.
using DefaultConversionLimits = ConversionLimits (*)(size_t textBytes);
void setDefaultConversionLimits(DefaultConversionLimits provider);

// Applies the default limits for a text of `textBytes` while it lives, unless a scope is in
// force on this thread. Every conversion entry makes one before its first arena.
class DefaultLimitsScope {
  public:
    explicit DefaultLimitsScope(size_t textBytes);
    ~DefaultLimitsScope();
    DefaultLimitsScope(const DefaultLimitsScope&) = delete;
    DefaultLimitsScope& operator=(const DefaultLimitsScope&) = delete;

  private:
    bool applied_ = false;
    ConversionLimits previous_;
};

// One conversion's memory and clock. The first arena on a thread starts them (from the limits
// in force); arenas made while it lives (the parts and notes of the same conversion) share it.
// Every cmark-gfm object made with mem() must be gone before the first arena is.
class ConversionArena {
  public:
    ConversionArena();
    ~ConversionArena();
    ConversionArena(const ConversionArena&) = delete;
    ConversionArena& operator=(const ConversionArena&) = delete;

    // The allocator to make cmark-gfm parsers with (their nodes and buffers use it too).
    static cmark_mem* mem();
    // Calls `call(context)`, which enters cmark-gfm, and throws ConversionBudgetExceeded when a
    // limit was passed before or during it. `call` must hold nothing that needs destroying.
    void guard(void (*call)(void*), void* context);
    // Throws ConversionBudgetExceeded when a limit was passed (the clock looked at now and then).
    void check();
    // The same for the arena in force on this thread, if there is one.
    static void checkCurrent();
    // The pool chunks kept for the next conversions: given back (with the thread that used
    // them, or when the caches of closed texts go), and their bytes.
    static void releaseKeptChunks();
    static size_t keptChunkBytes();
    // Bytes the conversion's parsers hold now, and at most so far.
    size_t heldBytes() const;
    size_t peakBytes() const;

    struct State;  // the allocator's, shared by the arenas of one conversion

  private:
    State* state_;
    bool owner_;
};

}  // namespace mmd
