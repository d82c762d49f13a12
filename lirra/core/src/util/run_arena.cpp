#include "util/run_arena.h"

#include <algorithm>

#include "arena/arena.h"  // LIRRA_ADDRESS_SANITIZED
#include "util/shared.h"
#ifdef LIRRA_ADDRESS_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

namespace lirra::util {

namespace {

// A chunk's room. Below the heap's mmap threshold, so that taking one is an ordinary heap trip.
constexpr size_t kChunkBytes = 32768;
// Chunks the thread keeps for its next evaluation, at most (a large framework's memos fill a few).
constexpr size_t kKeptChunks = 32;

// A kept chunk is poisoned under AddressSanitizer past its link, so that a record used after its
// evaluation ended still shows there.
void poison_chunk(void* c) {
#ifdef LIRRA_ADDRESS_SANITIZED
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(c) + sizeof(void*), kChunkBytes - sizeof(void*));
#else
    (void)c;
#endif
}
void unpoison_chunk(void* c) {
#ifdef LIRRA_ADDRESS_SANITIZED
    ASAN_UNPOISON_MEMORY_REGION(c, kChunkBytes);
#else
    (void)c;
#endif
}

struct KeptChunks {
    void* heads = nullptr;  // linked through their first word
    size_t count = 0;
};

constinit __attribute__((tls_model("initial-exec"))) thread_local KeptChunks* t_chunks = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool t_chunks_gone = false;

struct ChunksOwner {
    KeptChunks kept;
    ChunksOwner() { t_chunks = &kept; }
    ~ChunksOwner() {
        t_chunks = nullptr;
        t_chunks_gone = true;
        while (void* c = kept.heads) {
            kept.heads = *static_cast<void**>(c);
            unpoison_chunk(c);
            ::operator delete(c, kChunkBytes);
        }
    }
};

KeptChunks* kept_chunks() {
    if (!t_chunks && !t_chunks_gone) {
        static thread_local ChunksOwner owner;
        return &owner.kept;
    }
    return t_chunks;
}

}  // namespace

RunArena::~RunArena() {
    KeptChunks* kept = chunks_ ? kept_chunks() : nullptr;
    while (Chunk* c = chunks_) {
        chunks_ = c->next;
        const size_t total = c->size + sizeof(Chunk);
        held::remove(total);
        if (total == kChunkBytes && kept && kept->count < kKeptChunks) {
            *reinterpret_cast<void**>(c) = kept->heads;
            kept->heads = c;
            ++kept->count;
            poison_chunk(c);
        } else {
            ::operator delete(c, total);
        }
    }
}

void** RunArena::make_spare() noexcept {
    try {
        auto** spare = static_cast<void**>(take(kClasses * sizeof(void*), alignof(void*)));
        std::fill(spare, spare + kClasses, nullptr);
        spare_ = spare;
        return spare;
    } catch (...) {
        return nullptr;  // the block waits for the end
    }
}

void* RunArena::take_from_new_chunk(size_t bytes, size_t align) {
    const size_t need = bytes + align + sizeof(Chunk);
    void* raw = nullptr;
    size_t total = kChunkBytes;
    KeptChunks* kept = need <= kChunkBytes ? kept_chunks() : nullptr;
    if (kept && kept->heads) {
        raw = kept->heads;
        unpoison_chunk(raw);
        kept->heads = *static_cast<void**>(raw);
        --kept->count;
    } else {
        total = std::max(need, kChunkBytes);
        raw = ::operator new(total);
    }
    // Held by this evaluation until it ends, whatever its records give back meanwhile.
    held::add(total);
    auto* chunk = static_cast<Chunk*>(raw);
    chunk->size = total - sizeof(Chunk);
    char* const room = reinterpret_cast<char*>(chunk + 1);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(room) + (align - 1)) & ~(align - 1);
    if (total == kChunkBytes || !chunks_) {
        // The new chunk becomes the current one; what the last one had left stays unused.
        chunk->next = chunks_;
        chunks_ = chunk;
        at_ = reinterpret_cast<char*>(at + bytes);
        end_ = room + chunk->size;
    } else {
        // A block of its own size: the current chunk keeps serving the small ones.
        chunk->next = chunks_->next;
        chunks_->next = chunk;
    }
    return reinterpret_cast<void*>(at);
}

}  // namespace lirra::util
