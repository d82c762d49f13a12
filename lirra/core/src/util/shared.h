// Reference-counted immutable blocks shared by values, texts and calculation trees.
// Counts are plain integers: a block never leaves the thread of the compilation that made it.
// Releasing the last reference never recurses: blocks whose count drops to zero while another
// block is being destroyed are queued on an intrusive list and destroyed in a loop, so freeing an
// arbitrarily deep value uses bounded stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "arena/arena.h"  // LIRRA_ADDRESS_SANITIZED
#ifdef LIRRA_ADDRESS_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

namespace lirra::util {

// The bytes the evaluation's blocks, long texts' buffers and value arrays take on this thread,
// counted as they are taken and given back (a block kept for reuse counts as given back). A
// compilation reads how far it grows to bound what its live values hold at once.
namespace held {
extern constinit __attribute__((tls_model("initial-exec"))) thread_local int64_t t_bytes;
inline void add(size_t n) noexcept {
    t_bytes += static_cast<int64_t>(n);
}
inline void remove(size_t n) noexcept {
    t_bytes -= static_cast<int64_t>(n);
}
inline int64_t bytes() noexcept {
    return t_bytes;
}
}  // namespace held

// What comparisons and searches of values read on this thread: the bytes of the texts they
// compare or search, and 16 for each value they compare. They make nothing, so nothing else
// bounds them; the evaluator adds this to what its compilation built after each value it makes,
// so that a loop that searches or compares a large value again and again ends at that bound.
namespace scanned {
extern constinit __attribute__((tls_model("initial-exec"))) thread_local uint64_t t_bytes;
inline void add(uint64_t n) noexcept {
    t_bytes += n;
}
inline uint64_t take() noexcept {
    return std::exchange(t_bytes, 0);
}
}  // namespace scanned

// Storage of the evaluation's small blocks. A compilation makes and frees them by the thousand,
// in runs of one size that overflow the heap's own per-thread cache (seven blocks a size); freed
// blocks are kept here on per-size lists, up to a bound, for the next one of their size on the
// thread.
namespace block_storage {

inline constexpr size_t kGrain = 16;
inline constexpr size_t kClasses = 16;  // up to 256 bytes
// Enough for the blocks a large framework frees at once; what is freed beyond goes to the heap.
inline constexpr size_t kKeptBytes = size_t{1} << 20;

struct Kept {
    void* heads[kClasses] = {};
    size_t bytes = 0;
};

// The thread's kept blocks; null before the first block is freed and once the thread's ended.
extern constinit __attribute__((tls_model("initial-exec"))) thread_local Kept* t_kept;

void* take_unkept(size_t cls);
void give_unkept(void* block, size_t cls) noexcept;

// Kept blocks are poisoned under AddressSanitizer, so that a block used after it was freed still
// shows there. The link in a block's first word stays readable: LeakSanitizer skips pointers held
// in poisoned memory, and would take every kept block past a list's head for a leak.
inline void poison(void* block, size_t bytes) noexcept {
#ifdef LIRRA_ADDRESS_SANITIZED
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), bytes - sizeof(void*));
#else
    (void)block;
    (void)bytes;
#endif
}
inline void unpoison(void* block, size_t bytes) noexcept {
#ifdef LIRRA_ADDRESS_SANITIZED
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

inline size_t class_of(size_t n) { return (n - 1) / kGrain; }

inline void* take(size_t n) {
    held::add(n);
    const size_t cls = class_of(n);
    if (cls >= kClasses) return ::operator new(n);
    Kept* kept = t_kept;
    if (kept && kept->heads[cls]) [[likely]] {
        void* block = kept->heads[cls];
        unpoison(block, (cls + 1) * kGrain);
        kept->heads[cls] = *static_cast<void**>(block);
        kept->bytes -= (cls + 1) * kGrain;
        return block;
    }
    return take_unkept(cls);
}

inline void give(void* block, size_t n) noexcept {
    held::remove(n);
    const size_t cls = class_of(n);
    if (cls >= kClasses) {
        ::operator delete(block, n);
        return;
    }
    Kept* kept = t_kept;
    const size_t bytes = (cls + 1) * kGrain;
    if (kept && kept->bytes + bytes <= kKeptBytes) [[likely]] {
        *static_cast<void**>(block) = kept->heads[cls];
        kept->heads[cls] = block;
        kept->bytes += bytes;
        poison(block, bytes);
        return;
    }
    give_unkept(block, cls);
}

}  // namespace block_storage

class SharedBlock {
  public:
    SharedBlock() = default;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    virtual ~SharedBlock() = default;

    size_t use_count() const { return strong_; }

  private:
    template <class T>
    friend class Rc;
    friend void release_block(SharedBlock* block) noexcept;
    friend void destroy_block(SharedBlock* block) noexcept;

    void retain() noexcept {
        // An overflowing count would free a live block later: stop instead.
        if (strong_ == SIZE_MAX) __builtin_trap();
        ++strong_;
    }

    size_t strong_ = 1;
    SharedBlock* next_pending_ = nullptr;
};

// A block of the evaluation's own records (values' parts, scope tables, boxes), kept by size once
// freed. Syntax trees and texts, which the parser makes too and the parse cache keeps from one
// compilation to the next, stay with the heap. The virtual destructor hands the most derived
// type's size to the delete.
class KeptBlock : public SharedBlock {
  public:
    static void* operator new(size_t n) { return block_storage::take(n); }
    static void operator delete(void* p, size_t n) noexcept { block_storage::give(p, n); }
};

// Destroys a block whose last reference went (and, iteratively, what it held).
void destroy_block(SharedBlock* block) noexcept;
// Drops one reference; destroys the block at zero.
inline void release_block(SharedBlock* block) noexcept {
    if (--block->strong_ == 0) destroy_block(block);
}

template <class T>
class Rc {
  public:
    Rc() = default;
    Rc(std::nullptr_t) {}
    Rc(const Rc& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->retain();
    }
    Rc(Rc&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Rc& operator=(const Rc& other) {
        if (this != &other) {
            Rc copy(other);
            swap(copy);
        }
        return *this;
    }
    Rc& operator=(Rc&& other) noexcept {
        if (this != &other) {
            reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ~Rc() { reset(); }

    template <class... Args>
    static Rc make(Args&&... args) {
        return adopt(new T(std::forward<Args>(args)...));
    }
    // Takes over a block just made (its count is one).
    static Rc adopt(T* block) {
        Rc rc;
        rc.ptr_ = block;
        return rc;
    }

    void reset() noexcept {
        if (ptr_) release_block(std::exchange(ptr_, nullptr));
    }
    void swap(Rc& other) noexcept { std::swap(ptr_, other.ptr_); }

    T* get() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    size_t use_count() const { return ptr_ ? ptr_->use_count() : 0; }
    bool unique() const { return ptr_ && ptr_->use_count() == 1; }
    bool same(const Rc& other) const { return ptr_ == other.ptr_; }

  private:
    T* ptr_ = nullptr;
};

// A text's block. Its bytes usually follow the header in the same allocation (one trip to the
// heap whatever the length); a long text handed over as a string keeps that string's buffer
// instead, which spares copying it.
class TextBlock : public SharedBlock {
  public:
    static TextBlock* make(std::string_view t);
    static TextBlock* make(std::string&& t);

    std::string_view view() const { return std::string_view(data_, length_); }
    size_t size() const { return length_; }

  protected:
    TextBlock(const char* data, size_t length) : data_(data), length_(length) {}
    void point_at(std::string_view bytes) {
        data_ = bytes.data();
        length_ = bytes.size();
    }

  private:
    const char* data_;
    size_t length_;
};

namespace text_blocks {

// The bytes right after the header. The evaluation makes and drops short texts by the hundred
// (names, strings, selectors), so their blocks come from the kept storage by their whole size; a
// parsed tree's texts that outlive the compilation only hold their blocks longer.
class Inline final : public TextBlock {
  public:
    static Inline* make(std::string_view t) {
        void* room = block_storage::take(sizeof(Inline) + t.size());
        auto* block = ::new (room) Inline(t.size());
        std::memcpy(block->bytes(), t.data(), t.size());
        return block;
    }
    // The block was made with room for its bytes: its size is read before it ends, and it goes
    // back as a whole.
    static void operator delete(Inline* p, std::destroying_delete_t) noexcept {
        const size_t bytes = sizeof(Inline) + p->size();
        p->~Inline();
        block_storage::give(p, bytes);
    }

  private:
    explicit Inline(size_t n) : TextBlock(reinterpret_cast<const char*>(this + 1), n) {}
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

// A string taken over with its buffer.
class Adopted final : public TextBlock {
  public:
    static void* operator new(size_t n) { return block_storage::take(n); }
    static void operator delete(void* p, size_t n) noexcept { block_storage::give(p, n); }
    explicit Adopted(std::string&& t) : TextBlock(nullptr, 0), text_(std::move(t)) {
        point_at(text_);
        held::add(text_.capacity());
    }
    ~Adopted() override { held::remove(text_.capacity()); }

  private:
    std::string text_;
};

// Bytes written in place after the header by the block's maker, up to a room fixed when it is
// made (a file read straight into its text, with no buffer between); the room is kept, since
// fewer bytes may have come.
class Filled final : public TextBlock {
  public:
    static Filled* make(size_t room) {
        return ::new (block_storage::take(sizeof(Filled) + room)) Filled(room);
    }
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    size_t room() const { return room_; }
    // The bytes written so far (at most the room).
    void set_size(size_t n) { point_at(std::string_view(bytes(), n < room_ ? n : room_)); }
    static void operator delete(Filled* p, std::destroying_delete_t) noexcept {
        const size_t bytes = sizeof(Filled) + p->room_;
        p->~Filled();
        block_storage::give(p, bytes);
    }

  private:
    explicit Filled(size_t room)
        : TextBlock(reinterpret_cast<const char*>(this + 1), 0), room_(room) {}
    size_t room_;
};

// From this length on, a string handed over keeps its buffer rather than being copied.
inline constexpr size_t kAdoptFrom = 256;

}  // namespace text_blocks

inline TextBlock* TextBlock::make(std::string_view t) {
    return text_blocks::Inline::make(t);
}
inline TextBlock* TextBlock::make(std::string&& t) {
    if (t.size() >= text_blocks::kAdoptFrom) return new text_blocks::Adopted(std::move(t));
    return text_blocks::Inline::make(t);
}

// An immutable shared UTF-8 text. Copies share the block; the empty text has none.
class SharedString {
  public:
    SharedString() = default;
    SharedString(std::string_view text) {
        if (!text.empty()) rc_ = Rc<TextBlock>::adopt(TextBlock::make(text));
    }
    SharedString(const char* text) : SharedString(std::string_view(text)) {}
    SharedString(std::string&& text) {
        if (!text.empty()) rc_ = Rc<TextBlock>::adopt(TextBlock::make(std::move(text)));
    }
    SharedString(const std::string& text) : SharedString(std::string_view(text)) {}
    // Takes over a block just made (its count is one), to be filled in place: the empty text
    // has no block, so one left without bytes is not kept as a text.
    static SharedString adopt(TextBlock* block) {
        SharedString s;
        s.rc_ = Rc<TextBlock>::adopt(block);
        return s;
    }

    std::string_view view() const { return rc_ ? rc_->view() : std::string_view(); }
    size_t size() const { return rc_ ? rc_->size() : 0; }
    bool empty() const { return !rc_; }
    // Where the text's block starts (null for the empty text), for a prefetch.
    const void* prefetch_address() const { return rc_.get(); }
    bool same_block(const SharedString& other) const { return rc_.same(other.rc_); }
    size_t use_count() const { return rc_.use_count(); }

    friend bool operator==(const SharedString& a, const SharedString& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }

  private:
    Rc<TextBlock> rc_;
};

// `util::rc_str_from_slice`: a new shared copy of a text.
inline SharedString rc_str_from_slice(std::string_view text) {
    return SharedString(text);
}

// A record on the heap with value semantics, for the rarer parts of values (argument lists'
// keywords, colour spaces, mixin references). Copies of its owner share the record rather than
// copying it (an argument list read from a variable copies no keywords); a change to a box that
// holds a record goes through `edit`, which first gives this owner a copy of its own if another
// shares it.
template <class T>
class Box {
  public:
    Box() = default;
    explicit Box(T value) : rc_(Rc<Block>::make(std::move(value))) {}

    const T* get() const { return rc_ ? &rc_->value : nullptr; }
    const T& operator*() const { return rc_->value; }
    const T* operator->() const { return &rc_->value; }
    explicit operator bool() const { return static_cast<bool>(rc_); }
    void reset() { rc_.reset(); }
    T& edit() {
        if (!rc_.unique()) rc_ = Rc<Block>::make(rc_->value);
        return rc_->value;
    }

  private:
    struct Block final : KeptBlock {
        explicit Block(T v) : value(std::move(v)) {}
        T value;
    };
    Rc<Block> rc_;
};

}  // namespace lirra::util
