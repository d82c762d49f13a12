// Storage for records that live exactly as long as one evaluation (the function-result memos):
// taken by bumping through chunks and given back all at once when the evaluation ends, so the
// end walks no free list and the records of a run lie together. The chunks stay with the thread
// for its next evaluation.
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
        const uintptr_t at = (reinterpret_cast<uintptr_t>(at_) + (align - 1)) & ~(align - 1);
        if (at_ && at + bytes <= reinterpret_cast<uintptr_t>(end_)) [[likely]] {
            at_ = reinterpret_cast<char*>(at + bytes);
            return reinterpret_cast<void*>(at);
        }
        return take_from_new_chunk(bytes, align);
    }
    // The latest block taken goes back to the chunk (a vector outgrowing its room is usually
    // the latest); any other waits for the end.
    void give(void* block, size_t bytes) noexcept {
        if (static_cast<char*>(block) + bytes == at_) at_ = static_cast<char*>(block);
    }

  private:
    struct Chunk {
        Chunk* next;
        size_t size;  // bytes after the header
    };
    void* take_from_new_chunk(size_t bytes, size_t align);

    char* at_ = nullptr;
    char* end_ = nullptr;
    Chunk* chunks_ = nullptr;  // the current one first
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
