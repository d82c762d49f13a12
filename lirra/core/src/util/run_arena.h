// Storage for records that live exactly as long as one evaluation (user callables and their
// result memos): taken by bumping through chunks and given back all at once when the evaluation
// ends, so the end walks no free list and the records of a run lie together. The chunks stay
// with the thread for its next evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace lirra::util {

class RunArena {
  public:
    RunArena() = default;
    ~RunArena();
    RunArena(const RunArena&) = delete;
    RunArena& operator=(const RunArena&) = delete;

    void* take(size_t bytes, size_t align) {
        // An empty ask (never made by a container) goes the general way, not to a size class.
        if (bytes - 1 < kSmallBytes && align <= kGrain) [[likely]] {
            const size_t cls = (bytes - 1) / kGrain;
            if (spare_ && spare_[cls]) {
                void* block = spare_[cls];
                spare_[cls] = *static_cast<void**>(block);
                return block;
            }
            // Whole grains on grain bounds, so that any block of the size serves it again.
            bytes = (cls + 1) * kGrain;
            align = kGrain;
        }
        const uintptr_t at = (reinterpret_cast<uintptr_t>(at_) + (align - 1)) & ~(align - 1);
        if (at_ && at + bytes <= reinterpret_cast<uintptr_t>(end_)) [[likely]] {
            at_ = reinterpret_cast<char*>(at + bytes);
            return reinterpret_cast<void*>(at);
        }
        return take_from_new_chunk(bytes, align);
    }
    // The latest block taken goes back to the chunk (a vector outgrowing its room is usually
    // the latest); a small one waits for the next of its size (records of a callable that went
    // while the evaluation runs, defined again in a loop); a larger one waits for the end.
    void give(void* block, size_t bytes) noexcept {
        const bool small = bytes - 1 < kSmallBytes;
        if (small) bytes = ((bytes - 1) / kGrain + 1) * kGrain;
        if (static_cast<char*>(block) + bytes == at_) {
            at_ = static_cast<char*>(block);
        } else if (small && bytes >= sizeof(void*)) {
            void** spare = spare_ ? spare_ : make_spare();
            if (!spare) return;
            const size_t cls = bytes / kGrain - 1;
            *static_cast<void**>(block) = spare[cls];
            spare[cls] = block;
        }
    }

  private:
    static constexpr size_t kGrain = 16;
    static constexpr size_t kClasses = 64;
    static constexpr size_t kSmallBytes = kGrain * kClasses;  // 1 KB

    struct Chunk {
        Chunk* next;
        size_t size;  // bytes after the header
    };
    void* take_from_new_chunk(size_t bytes, size_t align);
    // The heads of the given-back small blocks by size, made in the arena at the first one.
    void** make_spare() noexcept;

    char* at_ = nullptr;
    char* end_ = nullptr;
    Chunk* chunks_ = nullptr;  // the current one first
    void** spare_ = nullptr;
};

// A container's allocator over a run arena; without one (null) it uses the heap, as a record does
// once its evaluation ended.
template <class T>
struct RunAllocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    RunArena* arena = nullptr;

    RunAllocator() = default;
    explicit RunAllocator(RunArena* a) : arena(a) {}
    template <class U>
    RunAllocator(const RunAllocator<U>& other) : arena(other.arena) {}

    T* allocate(size_t n) {
        if (arena) return static_cast<T*>(arena->take(n * sizeof(T), alignof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (arena)
            arena->give(p, n * sizeof(T));
        else
            ::operator delete(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const RunAllocator<U>& other) const {
        return arena == other.arena;
    }
};

}  // namespace lirra::util
