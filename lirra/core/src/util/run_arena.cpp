#include "util/run_arena.h"

#include <algorithm>

#include "arena/arena.h"  // LIRRA_ADDRESS_SANITIZED
#ifdef LIRRA_ADDRESS_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

namespace lirra::util {

namespace {

// A chunk's room. Below the heap's mmap threshold, so that taking one is an ordinary heap trip.
constexpr size_t kChunkBytes = 32768;
// The chunks the thread keeps for its next evaluation, at most, in bytes: a large framework's
// memos fill a few chunks and a few blocks of their own size, which would otherwise go back to
// the heap (and make it consolidate) at every evaluation's end.
constexpr size_t kKeptBytes = size_t{4} << 20;

// A kept chunk: its size in all (header included) and the next one.
struct KeptChunk {
    KeptChunk* next;
    size_t total;
};
struct KeptChunks {
    KeptChunk* head = nullptr;
    size_t bytes = 0;
};

// A kept chunk's room is poisoned under AddressSanitizer: a record used after its evaluation ended
// still shows there.
void poison_room(KeptChunk* c) {
#ifdef LIRRA_ADDRESS_SANITIZED
    ASAN_POISON_MEMORY_REGION(c + 1, c->total - sizeof(KeptChunk));
#else
    (void)c;
#endif
}
void unpoison_room(KeptChunk* c) {
#ifdef LIRRA_ADDRESS_SANITIZED
    ASAN_UNPOISON_MEMORY_REGION(c + 1, c->total - sizeof(KeptChunk));
#else
    (void)c;
#endif
}

constinit __attribute__((tls_model("initial-exec"))) thread_local KeptChunks* t_chunks = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool t_chunks_gone = false;

struct ChunksOwner {
    KeptChunks kept;
    ChunksOwner() { t_chunks = &kept; }
    ~ChunksOwner() {
        t_chunks = nullptr;
        t_chunks_gone = true;
        while (KeptChunk* c = kept.head) {
            kept.head = c->next;
            unpoison_room(c);
            ::operator delete(c, c->total);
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

// The smallest kept chunk of at least `total` bytes, taken off the list; null when none is.
KeptChunk* take_kept(KeptChunks* kept, size_t total) {
    if (!kept) return nullptr;
    KeptChunk** best = nullptr;
    for (KeptChunk** at = &kept->head; *at; at = &(*at)->next)
        if ((*at)->total >= total && (!best || (*at)->total < (*best)->total)) best = at;
    if (!best) return nullptr;
    KeptChunk* c = *best;
    *best = c->next;
    kept->bytes -= c->total;
    unpoison_room(c);
    return c;
}

}  // namespace

RunArena::~RunArena() {
    KeptChunks* kept = chunks_ ? kept_chunks() : nullptr;
    while (Chunk* c = chunks_) {
        chunks_ = c->next;
        const size_t total = c->size + sizeof(Chunk);
        if (kept && kept->bytes + total <= kKeptBytes) {
            auto* k = reinterpret_cast<KeptChunk*>(c);
            k->total = total;
            k->next = kept->head;
            kept->head = k;
            kept->bytes += total;
            poison_room(k);
        } else {
            ::operator delete(c, total);
        }
    }
}

void* RunArena::take_from_new_chunk(size_t bytes, size_t align) {
    const size_t need = std::max(bytes + align + sizeof(Chunk), kChunkBytes);
    size_t total = need;
    void* raw = nullptr;
    if (KeptChunk* k = take_kept(kept_chunks(), need)) {
        total = k->total;
        raw = k;
    } else {
        raw = ::operator new(total);
    }
    auto* chunk = static_cast<Chunk*>(raw);
    chunk->size = total - sizeof(Chunk);
    char* const room = reinterpret_cast<char*>(chunk + 1);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(room) + (align - 1)) & ~(align - 1);
    char* const after = reinterpret_cast<char*>(at + bytes);
    // The chunk with more room left serves the next blocks; the other is only kept.
    if (!chunks_ || static_cast<size_t>(room + chunk->size - after) >
                        static_cast<size_t>(end_ - at_)) {
        chunk->next = chunks_;
        chunks_ = chunk;
        at_ = after;
        end_ = room + chunk->size;
    } else {
        chunk->next = chunks_->next;
        chunks_->next = chunk;
    }
    return reinterpret_cast<void*>(at);
}

}  // namespace lirra::util
