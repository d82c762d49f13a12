#include "app/processing/mmd/ConversionBudget.h"

#include <atomic>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include <sys/mman.h>

namespace mmd {
namespace {

using Clock = std::chrono::steady_clock;

// Every block cmark gets carries a tag just before its bytes: its size and where it came from.
// During a conversion a small block comes from the conversion's pool: blocks of one size class
// are cut from large chunks and, once freed, kept on the class's free list for the next block of
// that class; the chunks are freed all at once with the conversion. A larger block is malloc's,
// linked into the conversion's list, so that an abandoned parse's memory is freed at once with
// the list. A block made outside a conversion is malloc's on its own. Blocks keep malloc's
// alignment.
enum class Kind : uint32_t { Loose, Listed, Pooled };

struct Tag {
    size_t size;
    Kind kind;
    uint32_t sizeClass;  // pooled blocks only
};
static_assert(sizeof(Tag) == 16);

struct Header {
    Header* prev;
    Header* next;
    Tag tag;
};
static_assert(sizeof(Header) == 16 * 2);

// What a block is counted as costing besides its bytes: a header, and malloc's own.
constexpr size_t kBlockCost = sizeof(Header) + 16;

// Pooled classes: class c holds blocks of up to (c + 1) * 16 bytes.
constexpr size_t kClassStep = 16;
constexpr size_t kClasses = 32;
constexpr size_t kLargestPooled = kClassStep * kClasses;
// Chunks grow from the first size to the last, doubling, so that a small conversion takes
// little and a large one few chunks.
constexpr size_t kFirstChunk = size_t(16) << 10;
constexpr size_t kLastChunk = size_t(1) << 20;

struct Chunk {
    Chunk* next;
    size_t size;  // this header included
};
static_assert(sizeof(Chunk) == 16);

// Chunks of the last size outlive their conversion on a shelf, up to kKeptChunks of them (what
// a 1 MB text's tree takes): a text is converted again at every save, and taking its chunks
// afresh each time had the system fault in and zero the same pages again, a fifth of the
// conversion's time. They are mapped on their own, not taken from the heaps, so that a kept
// chunk holds no freed heap memory in place and a dropped one goes back at once. The shelf is
// emptied when a thread that converted leaves and when the caches of closed texts are dropped.
constexpr size_t kKeptChunks = 64;

class ChunkShelf {
  public:
    Chunk* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        Chunk* c = top_;
        if (c) {
            top_ = c->next;
            --count_;
        }
        return c;
    }
    // False when the shelf is full.
    bool put(Chunk* c) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ >= kKeptChunks) return false;
        c->next = top_;
        top_ = c;
        ++count_;
        return true;
    }
    void clear() {
        Chunk* c = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            c = top_;
            top_ = nullptr;
            count_ = 0;
        }
        while (c) {
            Chunk* next = c->next;
            munmap(c, kLastChunk);
            c = next;
        }
    }
    size_t bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ * kLastChunk;
    }

  private:
    std::mutex mutex_;
    Chunk* top_ = nullptr;
    size_t count_ = 0;
};

// Never destroyed: threads may leave after the statics are gone.
ChunkShelf& chunkShelf() {
    static ChunkShelf* shelf = new ChunkShelf;
    return *shelf;
}

// Empties the shelf when a thread that converted leaves.
struct ChunkShelfUser {
    bool converted = false;
    ~ChunkShelfUser() {
        if (converted) chunkShelf().clear();
    }
};
thread_local ChunkShelfUser tShelfUser;

Chunk* takePoolChunk(size_t bytes) {
    if (bytes < kLastChunk) return static_cast<Chunk*>(std::malloc(bytes));
    if (Chunk* kept = chunkShelf().take()) return kept;
    void* p = mmap(nullptr, kLastChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<Chunk*>(p);
}

void dropPoolChunk(Chunk* c) {
    if (c->size < kLastChunk)
        std::free(c);
    else if (!chunkShelf().put(c))
        munmap(c, kLastChunk);
}

Tag* tagOf(void* user) {
    return static_cast<Tag*>(user) - 1;
}

Header* headerOf(Tag* tag) {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(tag) - offsetof(Header, tag));
}

size_t classOf(size_t bytes) {
    return bytes == 0 ? 0 : (bytes - 1) / kClassStep;
}

// The clock is read after this many allocations, or once this many bytes were asked for.
constexpr unsigned kClockEvery = 256;
constexpr size_t kClockBytes = size_t(1) << 20;

thread_local ConversionLimits tLimits;
thread_local int tScopes = 0;  // ConversionLimitsScopes alive on this thread
std::atomic<DefaultConversionLimits> gDefaultLimits{nullptr};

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
    Header blocks{&blocks, &blocks, {0, Kind::Listed, 0}};
    void* freeBlocks[kClasses] = {};  // each free block holds the next one in its first bytes
    Chunk* chunks = nullptr;
    char* bump = nullptr;  // the unused rest of the newest chunk
    char* bumpEnd = nullptr;
    size_t nextChunk = kFirstChunk;

    ~State() {
        for (Header* h = blocks.next; h != &blocks;) {
            Header* next = h->next;
            std::free(h);
            h = next;
        }
        for (Chunk* c = chunks; c;) {
            Chunk* next = c->next;
            dropPoolChunk(c);
            c = next;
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
    // A pooled block of the class, or null when no chunk could be had.
    void* pooled(size_t sizeClass) {
        if (void* p = freeBlocks[sizeClass]) {
            std::memcpy(&freeBlocks[sizeClass], p, sizeof(void*));
            return p;
        }
        const size_t stride = sizeof(Tag) + (sizeClass + 1) * kClassStep;
        if (size_t(bumpEnd - bump) < stride) {
            Chunk* c = takePoolChunk(nextChunk);
            if (!c) return nullptr;
            c->next = chunks;
            c->size = nextChunk;
            chunks = c;
            bump = reinterpret_cast<char*>(c + 1);
            bumpEnd = reinterpret_cast<char*>(c) + nextChunk;
            if (nextChunk < kLastChunk) nextChunk *= 2;
        }
        auto* tag = reinterpret_cast<Tag*>(bump);
        bump += stride;
        tag->kind = Kind::Pooled;
        tag->sizeClass = uint32_t(sizeClass);
        return tag + 1;
    }
    // Room for `bytes`, not counted, or null when malloc failed.
    void* place(size_t bytes) {
        void* p = nullptr;
        if (bytes <= kLargestPooled) {
            p = pooled(classOf(bytes));
        } else if (auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + bytes))) {
            h->tag.kind = Kind::Listed;
            link(h);
            p = &h->tag + 1;
        }
        if (p) tagOf(p)->size = bytes;
        return p;
    }
    void unplace(Tag* tag) {
        if (tag->kind == Kind::Pooled) {
            void* p = tag + 1;
            std::memcpy(p, &freeBlocks[tag->sizeClass], sizeof(void*));
            freeBlocks[tag->sizeClass] = p;
            return;
        }
        Header* h = headerOf(tag);
        h->prev->next = h->next;
        h->next->prev = h->prev;
        std::free(h);
    }
    void* allocate(size_t bytes, bool zeroed) {
        tick(bytes);
        take(bytes + kBlockCost);
        void* p = place(bytes);
        if (!p) failed(bytes + kBlockCost);
        if (zeroed) std::memset(p, 0, bytes);
        return p;
    }
    void* reallocate(Tag* tag, size_t bytes) {
        tick(bytes);
        const size_t before = tag->size;
        if (bytes > before) take(bytes - before);
        void* moved = nullptr;
        if (tag->kind == Kind::Pooled) {
            if (bytes <= kLargestPooled && classOf(bytes) == tag->sizeClass) {
                tag->size = bytes;
                moved = tag + 1;
            } else if ((moved = place(bytes))) {
                std::memcpy(moved, tag + 1, bytes < before ? bytes : before);
                unplace(tag);
            }
        } else {
            Header* const h = headerOf(tag);
            Header* const prev = h->prev;
            Header* const next = h->next;
            if (auto* grown = static_cast<Header*>(std::realloc(h, sizeof(Header) + bytes))) {
                grown->tag.size = bytes;
                prev->next = grown;
                next->prev = grown;
                moved = &grown->tag + 1;
            }
        }
        if (!moved) failed(bytes > before ? bytes - before : 0);
        if (bytes < before) held -= before - bytes;
        return moved;
    }
    void release(Tag* tag) {
        held -= tag->size + kBlockCost;
        unplace(tag);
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
    h->tag = {bytes, Kind::Loose, 0};
    return h + 1;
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
    Tag* tag = tagOf(p);
    if (tag->kind != Kind::Loose) return a->reallocate(tag, size);
    auto* moved = static_cast<Header*>(std::realloc(headerOf(tag), sizeof(Header) + size));
    if (!moved) outOfMemory();
    moved->prev = moved->next = moved;
    moved->tag.size = size;
    return moved + 1;
}

void arenaFree(void* p) {
    if (!p) return;
    Tag* tag = tagOf(p);
    if (tag->kind == Kind::Loose)
        std::free(headerOf(tag));
    else
        tArena->release(tag);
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
    ++tScopes;
}

ConversionLimitsScope::~ConversionLimitsScope() {
    tLimits = previous_;
    --tScopes;
}

void setDefaultConversionLimits(DefaultConversionLimits provider) {
    gDefaultLimits.store(provider);
}

DefaultLimitsScope::DefaultLimitsScope(size_t textBytes) {
    if (tScopes > 0) return;
    const DefaultConversionLimits provider = gDefaultLimits.load();
    if (!provider) return;
    previous_ = tLimits;
    tLimits = provider(textBytes);
    applied_ = true;
}

DefaultLimitsScope::~DefaultLimitsScope() {
    if (applied_) tLimits = previous_;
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
    tShelfUser.converted = true;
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

void ConversionArena::releaseKeptChunks() {
    chunkShelf().clear();
}

size_t ConversionArena::keptChunkBytes() {
    return chunkShelf().bytes();
}

size_t ConversionArena::heldBytes() const {
    return state_->held;
}

size_t ConversionArena::peakBytes() const {
    return state_->peak;
}

}  // namespace mmd
