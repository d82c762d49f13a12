#include "app/processing/mmd/ConversionBudget.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace mmd {
namespace {

using Clock = std::chrono::steady_clock;

// Every block cmark gets during a conversion is malloc's, behind a header that links it into the
// conversion's list, so that an abandoned parse's memory is freed at once with the list. A block
// made outside a conversion links to itself. The header keeps malloc's alignment.
struct Header {
    Header* prev;
    Header* next;
    size_t size;
    size_t unused;
};
static_assert(sizeof(Header) == 16 * 2);
// What a block costs besides its bytes: the header, and malloc's own.
constexpr size_t kBlockCost = sizeof(Header) + 16;

Header* headerOf(void* user) {
    return static_cast<Header*>(user) - 1;
}

// The clock is read after this many allocations, or once this many bytes were asked for.
constexpr unsigned kClockEvery = 256;
constexpr size_t kClockBytes = size_t(1) << 20;

thread_local ConversionLimits tLimits;

std::string describe(ConversionBudgetExceeded::Reason reason, const ConversionLimits& limits) {
    if (reason == ConversionBudgetExceeded::Time)
        return "the conversion took longer than " + std::to_string(limits.time.count()) + " ms";
    return "the conversion needed more than " + std::to_string(limits.memory) + " bytes";
}

// What cmark's own allocator does when memory runs out outside a guarded parse.
[[noreturn]] void outOfMemory() {
    std::fputs("[cmark] allocation failed, aborting\n", stderr);
    std::abort();
}

}  // namespace

struct ConversionArena::State {
    ConversionLimits limits;
    size_t held = 0;  // the blocks' bytes and costs
    size_t peak = 0;
    size_t allowance = std::numeric_limits<size_t>::max();  // bytes the parsers may hold
    bool timed = false;
    Clock::time_point deadline;
    unsigned calls = 0;
    size_t askedSinceClock = 0;
    bool exceeded = false;
    ConversionBudgetExceeded::Reason reason = ConversionBudgetExceeded::Time;
    std::jmp_buf* escape = nullptr;  // set while a guarded call runs
    Header blocks{&blocks, &blocks, 0, 0};

    ~State() {
        for (Header* h = blocks.next; h != &blocks;) {
            Header* next = h->next;
            std::free(h);
            h = next;
        }
    }
    void pass(ConversionBudgetExceeded::Reason why) {
        if (exceeded) return;
        exceeded = true;
        reason = why;
    }
    void lookAtClock() {
        calls = 0;
        askedSinceClock = 0;
        if (timed && Clock::now() > deadline) pass(ConversionBudgetExceeded::Time);
    }
    // Leaves the parse when a limit is passed and the parse may be left here.
    void leaveIfPassed() {
        if (exceeded && escape) std::longjmp(*escape, 1);
    }
    void tick(size_t bytes) {
        askedSinceClock += bytes;
        if (++calls >= kClockEvery || askedSinceClock >= kClockBytes) lookAtClock();
        leaveIfPassed();
    }
    // Before `bytes` more are held.
    void take(size_t bytes) {
        if (bytes > allowance || held > allowance - bytes) {
            pass(ConversionBudgetExceeded::Memory);
            leaveIfPassed();
        }
        held += bytes;
        if (held > peak) peak = held;
    }
    // malloc failed for `bytes` that were taken.
    [[noreturn]] void failed(size_t bytes) {
        held -= bytes;
        pass(ConversionBudgetExceeded::Memory);
        leaveIfPassed();
        outOfMemory();
    }
    void link(Header* h) {
        h->prev = &blocks;
        h->next = blocks.next;
        blocks.next->prev = h;
        blocks.next = h;
    }
    void* allocate(size_t bytes, bool zeroed) {
        tick(bytes);
        take(bytes + kBlockCost);
        auto* h = static_cast<Header*>(zeroed ? std::calloc(1, sizeof(Header) + bytes)
                                              : std::malloc(sizeof(Header) + bytes));
        if (!h) failed(bytes + kBlockCost);
        h->size = bytes;
        link(h);
        return h + 1;
    }
    void* reallocate(Header* h, size_t bytes) {
        tick(bytes);
        if (bytes > h->size) take(bytes - h->size);
        const size_t before = h->size;
        Header* const prev = h->prev;
        Header* const next = h->next;
        auto* moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + bytes));
        if (!moved) failed(bytes > before ? bytes - before : 0);
        if (bytes < before) held -= before - bytes;
        moved->size = bytes;
        prev->next = moved;
        next->prev = moved;
        return moved + 1;
    }
    void release(Header* h) {
        h->prev->next = h->next;
        h->next->prev = h->prev;
        held -= h->size + kBlockCost;
        std::free(h);
    }
};

namespace {

// Initial-exec: the library is loaded with the program, and the allocator reads this at every
// call.
thread_local ConversionArena::State* tArena __attribute__((tls_model("initial-exec"))) = nullptr;

// A block made while no conversion runs (a node made outside one): malloc's, on its own.
void* looseBlock(size_t bytes, bool zeroed) {
    auto* h = static_cast<Header*>(zeroed ? std::calloc(1, sizeof(Header) + bytes)
                                          : std::malloc(sizeof(Header) + bytes));
    if (!h) outOfMemory();
    h->prev = h->next = h;
    h->size = bytes;
    return h + 1;
}

bool isLoose(const Header* h) {
    return h->next == h;
}

void* arenaCalloc(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > (size_t(1) << 62)) outOfMemory();
    ConversionArena::State* a = tArena;
    return a ? a->allocate(bytes, true) : looseBlock(bytes, true);
}

void* arenaRealloc(void* p, size_t size) {
    if (size > (size_t(1) << 62)) outOfMemory();
    ConversionArena::State* a = tArena;
    if (!p) return a ? a->allocate(size, false) : looseBlock(size, false);
    Header* h = headerOf(p);
    if (!isLoose(h)) return a->reallocate(h, size);
    auto* moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + size));
    if (!moved) outOfMemory();
    moved->prev = moved->next = moved;
    moved->size = size;
    return moved + 1;
}

void arenaFree(void* p) {
    if (!p) return;
    Header* h = headerOf(p);
    if (isLoose(h))
        std::free(h);
    else
        tArena->release(h);
}

cmark_mem gArenaMem = {arenaCalloc, arenaRealloc, arenaFree};

// The frame the allocator jumps back to: nothing in it is used after the jump.
bool enter(std::jmp_buf* escape, void (*call)(void*), void* context) {
    if (setjmp(*escape) != 0) return false;
    call(context);
    return true;
}

}  // namespace

ConversionBudgetExceeded::ConversionBudgetExceeded(Reason reason, const ConversionLimits& limits)
    : std::runtime_error(describe(reason, limits)), reason_(reason), limits_(limits) {}

ConversionLimitsScope::ConversionLimitsScope(const ConversionLimits& limits)
    : previous_(tLimits) {
    tLimits = limits;
}

ConversionLimitsScope::~ConversionLimitsScope() {
    tLimits = previous_;
}

ConversionLimits ConversionLimitsScope::current() {
    return tLimits;
}

ConversionArena::ConversionArena() : state_(tArena), owner_(tArena == nullptr) {
    if (!owner_) return;
    state_ = new State;
    State& s = *state_;
    s.limits = tLimits;
    if (s.limits.memory > 0) {
        if (s.limits.charged >= s.limits.memory)
            s.pass(ConversionBudgetExceeded::Memory);
        else
            s.allowance = s.limits.memory - s.limits.charged;
    }
    if (s.limits.time.count() > 0) {
        s.timed = true;
        s.deadline = Clock::now() + s.limits.time;
    }
    tArena = state_;
}

ConversionArena::~ConversionArena() {
    if (!owner_) return;
    tArena = nullptr;
    // The blocks of every parse, also of one that was left.
    delete state_;
}

cmark_mem* ConversionArena::mem() {
    return &gArenaMem;
}

void ConversionArena::guard(void (*call)(void*), void* context) {
    State* const s = state_;
    if (!s->exceeded) {
        std::jmp_buf escape;
        std::jmp_buf* const outer = s->escape;
        s->escape = &escape;
        enter(&escape, call, context);
        s->escape = outer;
    }
    check();
}

void ConversionArena::check() {
    State& s = *state_;
    if (!s.exceeded && s.timed && ++s.calls >= kClockEvery) s.lookAtClock();
    if (s.exceeded) throw ConversionBudgetExceeded(s.reason, s.limits);
}

void ConversionArena::checkCurrent() {
    if (State* s = tArena; s && (s->exceeded || s->timed)) {
        if (!s->exceeded && ++s->calls >= kClockEvery) s->lookAtClock();
        if (s->exceeded) throw ConversionBudgetExceeded(s->reason, s->limits);
    }
}

size_t ConversionArena::heldBytes() const {
    return state_->held;
}

size_t ConversionArena::peakBytes() const {
    return state_->peak;
}

}  // namespace mmd
