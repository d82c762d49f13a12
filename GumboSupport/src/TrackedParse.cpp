/*
 * Parses HTML with gumbo on a private heap that has a byte budget. The constructor limits nesting,
 * caps character references, sizes the budget from the resulting text and then runs the parser.
 * The heap links its blocks in a ring, so a finished or half-built tree can be freed without
 * walking its nodes. An allocation that is refused jumps straight back to runGumbo, which reports
 * it as a null output.
 */
#include "gumbo_support/TrackedParse.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gumbo_support/NestingLimit.h"

namespace gumbo_support {

namespace {

// The alignment also rounds up sizeof(Block), so the payload at b + 1 suits any ordinary type.
struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    size_t size;
};

}  // namespace

struct TrackedParse::Heap {
    // The sentinel starts out linked to itself, so linking and unlinking need no null checks.
    Block ring{&ring, &ring, 0};
    size_t live = 0;
    size_t budget = 0;
    std::jmp_buf* escape = nullptr;

    ~Heap() { releaseAll(); }
    void releaseAll() {
        for (Block* b = ring.next; b != &ring;) {
            Block* next = b->next;
            std::free(b);
            b = next;
        }
        ring.prev = ring.next = &ring;
        live = 0;
    }
};

namespace {

using Heap = TrackedParse::Heap;

void* trackedAlloc(void* userdata, size_t size) {
    auto* heap = static_cast<Heap*>(userdata);
    void* raw = nullptr;
    // Testing size first keeps the subtraction from wrapping. With a budget of 100 and 70 live, 30
    // bytes pass and 31 do not; headers are not counted.
    if (size <= heap->budget && heap->live <= heap->budget - size)
        raw = std::malloc(sizeof(Block) + size);
    if (!raw) std::longjmp(*heap->escape, 1);
    auto* b = static_cast<Block*>(raw);
    b->size = size;
    b->prev = &heap->ring;
    b->next = heap->ring.next;
    heap->ring.next->prev = b;
    heap->ring.next = b;
    heap->live += size;
    return b + 1;
}

void trackedFree(void* userdata, void* ptr) {
    if (!ptr) return;
    auto* heap = static_cast<Heap*>(userdata);
    Block* b = static_cast<Block*>(ptr) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    // Freed bytes return to the budget, which therefore bounds what is live at once, not the total
    // requested.
    heap->live -= b->size;
    std::free(b);
}

// Only plain data lives in this frame, so jumping back into it skips no destructor.
GumboOutput* runGumbo(const GumboOptions* options, const std::string* source, Heap* heap) {
    std::jmp_buf escape;
    heap->escape = &escape;
    if (setjmp(escape) != 0) {
        // The jump buffer dies with this frame, so no pointer to it may stay in the heap.
        heap->escape = nullptr;
        return nullptr;
    }
    GumboOutput* out = gumbo_parse_with_options(options, source->data(), source->size());
    heap->escape = nullptr;
    return out;
}

bool isDigit(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

int digitValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace

void capCharacterReferences(std::string& html) {
    const size_t n = html.size();
    for (size_t at = html.find("&#"); at != std::string::npos; at = html.find("&#", at + 1)) {
        size_t i = at + 2;
        const bool hex = i < n && (html[i] == 'x' || html[i] == 'X');
        if (hex) ++i;
        const size_t first = i;
        uint32_t value = 0;
        bool beyond = false;
        for (; i < n && isDigit(html[i], hex); ++i) {
            // Accumulation stops once past 0x10FFFF, so value stays below 2^28 and cannot wrap,
            // however many digits follow.
            if (!beyond) value = value * (hex ? 16 : 10) + uint32_t(digitValue(html[i]));
            beyond = beyond || value > 0x10FFFF;
        }
        if (!beyond) continue;
        // A value this large has at least as many digits as the cap.
        const std::string_view cap = hex ? "110000" : "1114112";
        // Zero padding keeps the length: the eight digits 80000000 become 00110000, and n stays
        // valid.
        std::fill(html.begin() + std::ptrdiff_t(first), html.begin() + std::ptrdiff_t(i), '0');
        html.replace(i - cap.size(), cap.size(), cap);
        at = i - 1;
    }
}

size_t parseBudget(size_t bytes) {
    constexpr size_t base = size_t{64} << 20;
    constexpr size_t perByte = 48;
    // Checked before multiplying, so the sum below cannot overflow.
    if (bytes > (SIZE_MAX / 2 - base) / perByte) return SIZE_MAX / 2;
    return base + bytes * perByte;
}

TrackedParse::TrackedParse(std::string_view html, GumboTag context,
                           GumboNamespaceEnum contextNamespace)
    : source_(limitNesting(html, kMaxNestingDepth)), heap_(std::make_unique<Heap>()) {
    capCharacterReferences(source_);
    heap_->budget = parseBudget(source_.size());
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = trackedAlloc;
    options.deallocator = trackedFree;
    options.userdata = heap_.get();
    options.max_errors = 0;  // parse errors are of no use here
    options.fragment_context = context;
    options.fragment_namespace = contextNamespace;
    // Gumbo's nodes point into the text they were parsed from, so it is given the member source_,
    // not a temporary.
    output_ = runGumbo(&options, &source_, heap_.get());
    if (!output_) heap_->releaseAll();
}

// Destroying heap_ needs the complete Heap type, and frees the whole tree.
TrackedParse::~TrackedParse() = default;

}  // namespace gumbo_support
