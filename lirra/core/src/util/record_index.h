#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace lirra::util {

// An index from hashes to record numbers for a table that keeps its records itself, numbered
// 0, 1, 2... in the order they were entered: open addressing over a power-of-two array, at most
// half full, so that a probe run is short and needs no division. Each slot keeps the low half of
// its record's hash beside the number, so that a probe passes most records of other keys without
// reading them. Hashes are expected from `name_hash`, whose last step is a multiplication: the
// slot is taken from the high bits, the well-mixed ones.
struct RecordIndexSlot {
    uint32_t tag = 0;
    uint32_t record = 0;  // the record's number plus one; 0 for a free slot
};

template <class SlotAllocator = std::allocator<RecordIndexSlot>>
class BasicRecordIndex {
  public:
    static constexpr int64_t kAbsent = -1;

    // `first_size`: the slot count of the first growth (a power of two).
    explicit BasicRecordIndex(size_t first_size = 16, const SlotAllocator& slots = SlotAllocator())
        : slots_(slots), first_size_(first_size) {}

    // The number of the record entered with `hash` that `is(number)` accepts, or `kAbsent`.
    template <class Is>
    int64_t find(uint64_t hash, Is&& is) const {
        if (count_ == 0) return kAbsent;
        const auto tag = static_cast<uint32_t>(hash);
        for (size_t i = slot_of(hash);; i = (i + 1) & mask_) {
            const Slot s = slots_[i];
            if (s.record == 0) return kAbsent;
            if (s.tag == tag && is(s.record - 1)) return s.record - 1;
        }
    }

    // Enters record number `size()` with `hash`, which `find` did not give. `hash_of(number)` is
    // the hash each record was entered with, read again when the slots grow.
    template <class HashOf>
    uint32_t add(uint64_t hash, HashOf&& hash_of) {
        if ((count_ + 1) * 2 > slots_.size()) grow(hash_of);
        const auto number = static_cast<uint32_t>(count_++);
        place(hash, number);
        return number;
    }

    // The number of the record `is` accepts among those entered with `hash`, with false; else
    // enters record number `size()` with `hash` and gives its number with true. One probe run
    // for both.
    template <class Is, class HashOf>
    std::pair<uint32_t, bool> find_or_add(uint64_t hash, Is&& is, HashOf&& hash_of) {
        if ((count_ + 1) * 2 > slots_.size()) grow(hash_of);
        const auto tag = static_cast<uint32_t>(hash);
        size_t i = slot_of(hash);
        for (;; i = (i + 1) & mask_) {
            const Slot s = slots_[i];
            if (s.record == 0) break;
            if (s.tag == tag && is(s.record - 1)) return {s.record - 1, false};
        }
        const auto number = static_cast<uint32_t>(count_++);
        slots_[i] = Slot{tag, number + 1};
        return {number, true};
    }

    size_t size() const { return count_; }

    // Makes the first growth room for `records` records, when nothing is entered yet.
    void reserve(size_t records) {
        if (slots_.empty()) first_size_ = std::max(first_size_, std::bit_ceil(records * 2));
    }

    // Forgets every record; the slots stay for the records entered next.
    void clear() {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        count_ = 0;
    }

  private:
    using Slot = RecordIndexSlot;

    size_t slot_of(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
    void place(uint64_t hash, uint32_t number) {
        size_t i = slot_of(hash);
        while (slots_[i].record != 0) i = (i + 1) & mask_;
        slots_[i] = Slot{static_cast<uint32_t>(hash), number + 1};
    }
    template <class HashOf>
    void grow(HashOf& hash_of) {
        const size_t size = slots_.empty() ? first_size_ : slots_.size() * 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
        for (size_t n = 0; n < count_; ++n)
            place(hash_of(static_cast<uint32_t>(n)), static_cast<uint32_t>(n));
    }

    std::vector<Slot, SlotAllocator> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 64;
    size_t count_ = 0;
    size_t first_size_;
};

using RecordIndex = BasicRecordIndex<>;

}  // namespace lirra::util
