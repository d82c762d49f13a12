// The evaluated CSS tree that evaluation builds and the writers lay out. Every text in it is final:
// the writers add only layout (indentation, line breaks, braces, separators, comment delimiters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/shared.h"
#include "util/std_allocator.h"

namespace lirra {

struct CssSpan {
    uint32_t source = 0;  // index of the source file; 0: no position
    uint32_t line = 0;
    uint32_t end_line = 0;
    uint32_t column = 0;
    uint32_t column0 = 0;
    uint32_t alt_source = 0;  // replace source and line in marks when non-zero
    uint32_t alt_line = 0;

    friend bool operator==(const CssSpan&, const CssSpan&) = default;
};

// One flag a selector of a list: 1 where the expanded output puts the selector on a line of its
// own. Lists are copied from rule to rule and from memory entries, and nearly all are short, so
// up to `kInline` flags live in the object itself and copying them allocates nothing.
class SelectorLineBreaks {
  public:
    SelectorLineBreaks() noexcept {}
    SelectorLineBreaks(std::initializer_list<uint8_t> flags) {
        assign(flags.begin(), flags.size());
    }
    explicit SelectorLineBreaks(std::span<const uint8_t> flags) {
        assign(flags.data(), flags.size());
    }
    SelectorLineBreaks(const SelectorLineBreaks& o) { assign(o.data(), o.size_); }
    SelectorLineBreaks(SelectorLineBreaks&& o) noexcept { take(o); }
    SelectorLineBreaks& operator=(const SelectorLineBreaks& o) {
        if (this != &o) assign(o.data(), o.size_);
        return *this;
    }
    SelectorLineBreaks& operator=(SelectorLineBreaks&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~SelectorLineBreaks() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* data() const { return on_heap() ? heap_ : inline_; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size_; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    operator std::span<const uint8_t>() const { return {data(), size_}; }

    void push_back(uint8_t flag) {
        if (size_ == capacity_) grow(size_ * size_t{2});
        (on_heap() ? heap_ : inline_)[size_++] = flag;
    }
    // Grows with `flag`, or drops the flags past `n`.
    void resize(size_t n, uint8_t flag) {
        if (n > capacity_) grow(n);
        uint8_t* d = on_heap() ? heap_ : inline_;
        for (size_t i = size_; i < n; ++i) d[i] = flag;
        size_ = static_cast<uint32_t>(n);
    }
    void clear() { size_ = 0; }

    friend bool operator==(const SelectorLineBreaks& a, const SelectorLineBreaks& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }

  private:
    static constexpr uint32_t kInline = 16;
    bool on_heap() const { return capacity_ > kInline; }
    void assign(const uint8_t* flags, size_t n) {
        size_ = 0;
        if (n > capacity_) grow(n);
        if (n) std::memcpy(on_heap() ? heap_ : inline_, flags, n);
        size_ = static_cast<uint32_t>(n);
    }
    void grow(size_t at_least) {
        auto* d = new uint8_t[at_least];
        if (size_) std::memcpy(d, data(), size_);
        release();
        heap_ = d;
        capacity_ = static_cast<uint32_t>(at_least);
    }
    void release() {
        if (on_heap()) delete[] heap_;
        capacity_ = kInline;
    }
    void take(SelectorLineBreaks& o) {
        size_ = o.size_;
        capacity_ = o.capacity_;
        if (o.on_heap()) heap_ = o.heap_;
        else std::memcpy(inline_, o.inline_, kInline);
        o.size_ = 0;
        o.capacity_ = kInline;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
    union {
        uint8_t inline_[kInline] = {};
        uint8_t* heap_;
    };
};

// A selector list that renders its complex selectors to text on demand (the selector model).
class RenderableSelectorList {
  public:
    virtual ~RenderableSelectorList() = default;
    virtual std::vector<std::string> to_strings() const = 0;
};

// The selector of a top-level style rule: already written texts, or a selector list.
struct CssSelector {
    std::shared_ptr<const std::vector<std::string>> texts;
    std::shared_ptr<const RenderableSelectorList> list;
};

struct CssDeclaration {
    bool important = false;
    bool custom = false;  // a custom property: the value text is written verbatim
    uint32_t value_position[3] = {0, 0, 0};  // source index, line, column of the value (marks only)
    util::SharedString name;
    std::string value;
};

struct CssComment {
    std::string text;  // between "/*" and "*/"
};

struct CssChild;
struct CssNode;

// The storage of the tree's lists, kept on the thread by element count (1 to 64) and kind for
// the next lists of that count, up to 2 MiB: a compilation builds and frees thousands of short
// lists of a few sizes, which the heap would otherwise sort and merge again each time.
namespace tree_storage {

inline constexpr size_t kStorageClasses = 64;  // 1 to 64 elements
// Enough for the short lists of a large framework's tree; what is freed beyond goes to the heap.
inline constexpr size_t kKeptStorageBytes = size_t{2} << 20;

// Freed lists by kind and element count, linked through their first bytes.
struct KeptStorage {
    void* heads[2][kStorageClasses] = {};
    size_t bytes = 0;
};
// The thread's kept lists; null before the first list is freed and once the thread's ended.
extern constinit __attribute__((tls_model("initial-exec"))) thread_local KeptStorage* t_kept_storage;

void give_unkept(void* block, size_t count, size_t element_size, int kind) noexcept;

inline void* take(size_t count, size_t element_size, int kind) {
    const size_t c = count - 1;  // a list of no elements is never kept
    if (c < kStorageClasses) {
        KeptStorage* s = t_kept_storage;
        if (s && s->heads[kind][c]) [[likely]] {
            void* block = s->heads[kind][c];
            const size_t bytes = count * element_size;
            util::block_storage::unpoison(block, bytes);
            s->heads[kind][c] = *static_cast<void**>(block);
            s->bytes -= bytes;
            return block;
        }
    }
    return ::operator new(count * element_size);
}

inline void give(void* block, size_t count, size_t element_size, int kind) noexcept {
    const size_t c = count - 1;
    const size_t bytes = count * element_size;
    KeptStorage* s = t_kept_storage;
    if (c < kStorageClasses && s && s->bytes + bytes <= kKeptStorageBytes) [[likely]] {
        *static_cast<void**>(block) = s->heads[kind][c];
        s->heads[kind][c] = block;
        s->bytes += bytes;
        util::block_storage::poison(block, bytes);
        return;
    }
    give_unkept(block, count, element_size, kind);
}

// The bytes kept on the calling thread (tests).
size_t kept_bytes_for_testing();
}  // namespace tree_storage

template <class T, int Kind>
struct TreeListAllocator {
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;
    T* allocate(size_t n) { return static_cast<T*>(tree_storage::take(n, sizeof(T), Kind)); }
    void deallocate(T* p, size_t n) noexcept { tree_storage::give(p, n, sizeof(T), Kind); }
};

}  // namespace lirra

// Every vector of tree nodes, whoever builds it, goes through the kept storage.
LIRRA_STD_ALLOCATOR(lirra::CssChild, lirra::TreeListAllocator<lirra::CssChild, 0>)
LIRRA_STD_ALLOCATOR(lirra::CssNode, lirra::TreeListAllocator<lirra::CssNode, 1>)

namespace lirra {

// The child lists of the tree. Releasing a list never recurses: the lists its nodes hold are
// queued and released in a loop, so a tree of any depth is freed with bounded stack.
class CssChildList : public std::vector<CssChild> {
  public:
    using std::vector<CssChild>::vector;
    CssChildList() = default;
    CssChildList(const CssChildList&) = default;
    CssChildList(CssChildList&&) noexcept = default;
    CssChildList(std::vector<CssChild>&& v) noexcept;
    CssChildList& operator=(const CssChildList&) = default;
    CssChildList& operator=(CssChildList&&) noexcept = default;
    CssChildList& operator=(std::vector<CssChild>&& v) noexcept;
    ~CssChildList();
};

class CssNodeList : public std::vector<CssNode> {
  public:
    using std::vector<CssNode>::vector;
    CssNodeList() = default;
    CssNodeList(const CssNodeList&) = default;
    CssNodeList(CssNodeList&&) noexcept = default;
    CssNodeList(std::vector<CssNode>&& v) noexcept;
    CssNodeList& operator=(const CssNodeList&) = default;
    CssNodeList& operator=(CssNodeList&&) noexcept = default;
    CssNodeList& operator=(std::vector<CssNode>&& v) noexcept;
    ~CssNodeList();
};

struct ChildAtRule {
    bool tight = false;  // no space between name and params in compressed output
    std::string name;
    std::string params;
};

struct ChildStyleRule {
    std::vector<std::string> selectors;
    SelectorLineBreaks line_breaks;
    CssChildList children;
};

struct ChildBlockAtRule {
    bool keep_empty = false;
    std::string name;
    std::string params;
    CssChildList children;
};

enum class ChildKind : uint8_t {
    Declaration = 0,
    Comment = 1,
    AtRule = 2,
    StyleRule = 3,
    BlockAtRule = 4
};

// A node inside a style rule's block.
struct CssChild {
    CssSpan span;
    std::variant<CssDeclaration, CssComment, ChildAtRule, ChildStyleRule, ChildBlockAtRule> data;
    ChildKind kind() const { return static_cast<ChildKind>(data.index()); }
};

struct CssStyleRule {
    CssSelector selector;
    SelectorLineBreaks line_breaks;
    CssChildList children;
    // The number of @extend requests registered before the rule (all ones: not known).
    uint64_t extension_ordinal = ~uint64_t{0};
};

struct CssRawText {
    std::string text;  // written unchanged, including any ";" at its end
};

struct CssBlankLine {};

struct CssAtRule {
    bool has_block = false;
    bool keep_empty = false;
    std::string name;  // without "@"
    std::string params;
    CssNodeList children;
};

// Children written in place at the group's own depth; the label is never written.
struct CssGroup {
    std::string label;
    CssNodeList children;
};

// Content-free markers that evaluation uses; never written.
struct CssBreakMarker {};
struct CssMediaBatchMarker {};
struct CssAtRootMarker {
    uint32_t depth = 0;
};
struct CssNestedAtRootMarker {};

enum class CssKind : uint8_t {
    StyleRule = 0,
    Comment = 1,
    RawText = 2,
    BlankLine = 3,
    AtRule = 4,
    Group = 5,
    Declaration = 6,
    BreakMarker = 7,
    MediaBatchMarker = 8,
    AtRootMarker = 9,
    NestedAtRootMarker = 10,
};

struct CssNode {
    CssSpan span;
    std::variant<CssStyleRule, CssComment, CssRawText, CssBlankLine, CssAtRule, CssGroup,
                 CssDeclaration, CssBreakMarker, CssMediaBatchMarker, CssAtRootMarker,
                 CssNestedAtRootMarker>
        data;
    CssKind kind() const { return static_cast<CssKind>(data.index()); }
};

// The selector texts of a style rule.
std::vector<std::string> selector_texts(const CssSelector& selector);

namespace eval {
// True for a node that writes nothing (a blank line, a group-end marker, a nested @at-root
// marker) and for a group whose children are all such (an empty group too).
bool css_subtree_only_of_kinds(const CssNode& node);
}  // namespace eval

}  // namespace lirra
