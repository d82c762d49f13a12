#include "util/shared.h"

namespace lirra::util {

namespace {
// Blocks waiting to be destroyed, linked through the blocks themselves so that queueing never
// allocates (it runs inside destructors).
// Initial-exec: the library is loaded with the program, and these are read on every release.
__attribute__((tls_model("initial-exec"))) thread_local SharedBlock* t_pending = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool t_draining = false;
}  // namespace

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
