#include "util/shared.h"

namespace lirra::util {

namespace {
// Blocks waiting to be destroyed, linked through the blocks themselves so that queueing never
// allocates (it runs inside destructors).
// Initial-exec: the library is loaded with the program, and these are read on every release.
__attribute__((tls_model("initial-exec"))) thread_local SharedBlock* t_pending = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool t_draining = false;
}  // namespace

namespace held {
constinit __attribute__((tls_model("initial-exec"))) thread_local int64_t t_bytes = 0;
}  // namespace held

namespace scanned {
constinit __attribute__((tls_model("initial-exec"))) thread_local uint64_t t_bytes = 0;
}  // namespace scanned

namespace block_storage {

constinit __attribute__((tls_model("initial-exec"))) thread_local Kept* t_kept = nullptr;

namespace {

// Set once the thread's kept blocks went: blocks freed after that go straight to the heap.
__attribute__((tls_model("initial-exec"))) thread_local bool t_kept_gone = false;

struct KeptOwner {
    Kept kept;
    KeptOwner() { t_kept = &kept; }
    ~KeptOwner() {
        t_kept = nullptr;
        t_kept_gone = true;
        for (size_t cls = 0; cls < kClasses; ++cls) {
            while (void* block = kept.heads[cls]) {
                unpoison(block, (cls + 1) * kGrain);
                kept.heads[cls] = *static_cast<void**>(block);
                ::operator delete(block, (cls + 1) * kGrain);
            }
        }
    }
};

}  // namespace

// Every block of a class is allocated at the class's full size, so that any block kept for it
// serves any request of the class.
void* take_unkept(size_t cls) {
    return ::operator new((cls + 1) * kGrain);
}

void give_unkept(void* block, size_t cls) noexcept {
    Kept* kept = t_kept;
    if (!kept && !t_kept_gone) {
        static thread_local KeptOwner owner;
        kept = &owner.kept;
    }
    const size_t bytes = (cls + 1) * kGrain;
    if (!kept || kept->bytes + bytes > kKeptBytes) {
        ::operator delete(block, bytes);
        return;
    }
    *static_cast<void**>(block) = kept->heads[cls];
    kept->heads[cls] = block;
    kept->bytes += bytes;
    poison(block, bytes);
}

}  // namespace block_storage

void destroy_block(SharedBlock* block) noexcept {
    block->next_pending_ = t_pending;
    t_pending = block;
    if (t_draining) return;
    t_draining = true;
    while (t_pending) {
        SharedBlock* next = t_pending;
        t_pending = next->next_pending_;
        delete next;  // may queue further blocks
    }
    t_draining = false;
}

}  // namespace lirra::util
