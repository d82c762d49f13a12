/*
 * Frees CSS trees without deep recursion and keeps small freed blocks on the thread. The list
 * destructors pass non-empty lists to release, which takes them apart one at a time and queues
 * inner lists that hold lists themselves, so deep nesting does not deepen the call stack.
 * Separately, give_unkept puts a block on a free list chosen by element kind and count, or returns
 * it to the heap.
 */
#include "emit/css_tree.h"

#include <algorithm>

#include "arena/arena.h"

namespace lirra {
namespace {

// While one list is being released, the lists inside it wait here instead of being released by
// recursion.
struct ReleaseQueue {
    bool active = false;
    std::vector<std::vector<CssNode>> nodes;
    std::vector<std::vector<CssChild>> children;
};
// Every list released reaches it.
ReleaseQueue& release_queue() { return arena::ThreadRecord<ReleaseQueue>::get(); }

// Whether a list's nodes hold lists of their own that are not empty.
bool holds_lists(const std::vector<CssChild>& list) {
    // One level is enough: a deeper list can only sit inside a list that this check already finds
    // non-empty.
    for (const CssChild& c : list) {
        if (const auto* r = std::get_if<ChildStyleRule>(&c.data); r && !r->children.empty())
            return true;
        if (const auto* a = std::get_if<ChildBlockAtRule>(&c.data); a && !a->children.empty())
            return true;
    }
    return false;
}
bool holds_lists(const std::vector<CssNode>& list) {
    for (const CssNode& n : list) {
        if (const auto* r = std::get_if<CssStyleRule>(&n.data); r && !r->children.empty())
            return true;
        if (const auto* a = std::get_if<CssAtRule>(&n.data); a && !a->children.empty()) return true;
        if (const auto* g = std::get_if<CssGroup>(&n.data); g && !g->children.empty()) return true;
    }
    return false;
}

template <class T>
void release(std::vector<T>& list) {
    // A list of leaves (a rule's declarations, mostly) goes at once: freeing it cannot recurse.
    if (!holds_lists(list)) {
        // The plain vector type matters: its destructor destroys the elements without calling
        // release on this list again.
        std::vector<T> own = std::move(list);
        return;
    }
    ReleaseQueue& q = release_queue();
    // An outer call on this thread is already draining the queue, so the list is only handed over;
    // its elements are destroyed there.
    if (q.active) {
        if constexpr (std::is_same_v<T, CssNode>)
            q.nodes.push_back(std::move(list));
        else
            q.children.push_back(std::move(list));
        return;
    }
    q.active = true;
    { std::vector<T> own = std::move(list); }
    while (!q.nodes.empty() || !q.children.empty()) {
        if (!q.nodes.empty()) {
            // Moved out and popped before it is destroyed at the end of the block, because its
            // destruction may push further lists onto this same queue.
            std::vector<CssNode> next = std::move(q.nodes.back());
            q.nodes.pop_back();
        } else {
            std::vector<CssChild> next = std::move(q.children.back());
            q.children.pop_back();
        }
    }
    q.active = false;
}

}  // namespace

namespace tree_storage {

// Null both before the thread's first use and after its storage went; t_kept_storage_gone tells
// the two apart.
constinit __attribute__((tls_model("initial-exec"))) thread_local KeptStorage* t_kept_storage = nullptr;

namespace {

// Set once the thread's storage went: lists freed after that go straight to the heap.
__attribute__((tls_model("initial-exec"))) thread_local bool t_kept_storage_gone = false;

struct KeptStorageOwner {
    KeptStorage storage;
    KeptStorageOwner() { t_kept_storage = &storage; }
    ~KeptStorageOwner() {
        // Both variables change before the blocks are freed, so that nothing reaches the storage
        // while it is being emptied.
        t_kept_storage = nullptr;
        t_kept_storage_gone = true;
        const size_t element_sizes[2] = {sizeof(CssChild), sizeof(CssNode)};
        for (size_t kind = 0; kind < 2; ++kind)
            for (size_t c = 0; c < kStorageClasses; ++c)
                while (void* b = storage.heads[kind][c]) {
                    // The link to the next block lies in the block's own first bytes, so it must
                    // be unpoisoned before the link is read. Class c holds blocks of c + 1
                    // elements.
                    util::block_storage::unpoison(b, (c + 1) * element_sizes[kind]);
                    storage.heads[kind][c] = *static_cast<void**>(b);
                    ::operator delete(b);
                }
    }
};

KeptStorage* kept_storage() {
    if (KeptStorage* s = t_kept_storage) return s;
    // The owner must not be touched again after its destructor has run.
    if (t_kept_storage_gone) return nullptr;
    static thread_local KeptStorageOwner owner;
    return &owner.storage;
}

}  // namespace

void give_unkept(void* block, size_t count, size_t element_size, int kind) noexcept {
    // Three elements go to class 2. A count of 0 wraps to the largest size_t, fails the class
    // check and goes to the heap.
    const size_t c = count - 1;
    const size_t bytes = count * element_size;
    if (c < kStorageClasses)
        if (KeptStorage* s = kept_storage(); s && s->bytes + bytes <= kKeptStorageBytes) {
            *static_cast<void**>(block) = s->heads[kind][c];
            s->heads[kind][c] = block;
            s->bytes += bytes;
            // Comes after the link is written, as that write needs the block still accessible.
            util::block_storage::poison(block, bytes);
            return;
        }
    ::operator delete(block);
}

size_t kept_bytes_for_testing() {
    KeptStorage* s = kept_storage();
    return s ? s->bytes : 0;
}

}  // namespace tree_storage

CssChildList::CssChildList(std::vector<CssChild>&& v) noexcept : std::vector<CssChild>(std::move(v)) {}
CssChildList& CssChildList::operator=(std::vector<CssChild>&& v) noexcept {
    std::vector<CssChild>::operator=(std::move(v));
    return *this;
}
CssNodeList::CssNodeList(std::vector<CssNode>&& v) noexcept : std::vector<CssNode>(std::move(v)) {}
CssNodeList& CssNodeList::operator=(std::vector<CssNode>&& v) noexcept {
    std::vector<CssNode>::operator=(std::move(v));
    return *this;
}

CssChildList::~CssChildList() {
    // release moves the elements out, so the base destructor that follows finds an empty vector.
    if (!empty()) release<CssChild>(*this);
}

CssNodeList::~CssNodeList() {
    if (!empty()) release<CssNode>(*this);
}

}  // namespace lirra
