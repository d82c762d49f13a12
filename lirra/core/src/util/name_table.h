// Name-keyed tables: every lookup by name in the compiler goes through these, hashed with one
// multiplicative word hash. Keys are owned UTF-8 texts compared byte for byte (no folding of "_"
// and "-": callers that treat them as one normalise first). Lookups take borrowed text.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/record_index.h"

namespace lirra::util {

inline uint64_t name_hash_mix(uint64_t h, uint64_t w) {
    return (((h << 5) | (h >> 59)) ^ w) * 0x517cc1b727220a95ULL;
}

// Mixes a byte string into `h`: 8-byte little-endian words, then a 4-, 2- and 1-byte tail as
// present.
inline uint64_t name_hash_mix_bytes(uint64_t h, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    // Each word read in one load (the bytes of a little-endian word as they lie in memory).
    auto load = [&]<class Word>(Word) {
        uint64_t w = 0;
        if constexpr (std::endian::native == std::endian::little) {
            Word word;
            std::memcpy(&word, p, sizeof word);
            w = word;
        } else {
            for (size_t i = 0; i < sizeof(Word); ++i) w |= uint64_t{p[i]} << (8 * i);
        }
        p += sizeof(Word);
        n -= sizeof(Word);
        return w;
    };
    while (n >= 8) h = name_hash_mix(h, load(uint64_t{}));
    if (n >= 4) h = name_hash_mix(h, load(uint32_t{}));
    if (n >= 2) h = name_hash_mix(h, load(uint16_t{}));
    if (n >= 1) h = name_hash_mix(h, load(uint8_t{}));
    return h;
}

// The name hash of a byte string: its words and tail mixed, then the end marker 0xFF.
inline uint64_t name_hash(std::string_view bytes) {
    return name_hash_mix(name_hash_mix_bytes(0, bytes), 0xFF);
}

// Whether two names are the same bytes. Names are short: up to 16 bytes they are compared in a few
// word loads in place, without a call.
inline bool same_name(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    auto word = [](const char* at, auto w) {
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    if (n >= 8) {
        if (n > 16) return std::memcmp(p, q, n) == 0;
        // Two words, overlapping when the name is shorter than 16 bytes.
        return ((word(p, uint64_t{}) ^ word(q, uint64_t{})) |
                (word(p + n - 8, uint64_t{}) ^ word(q + n - 8, uint64_t{}))) == 0;
    }
    if (n >= 4)
        return ((word(p, uint32_t{}) ^ word(q, uint32_t{})) |
                (word(p + n - 4, uint32_t{}) ^ word(q + n - 4, uint32_t{}))) == 0;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

// A name with its `name_hash`, made once by whoever looks it up again and again (a syntax node
// naming a variable): a hashed table finds it without hashing the text.
struct HashedName {
    std::string_view text;
    uint64_t hash = 0;
};

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return static_cast<size_t>(name_hash(s)); }
    size_t operator()(const std::string& s) const { return static_cast<size_t>(name_hash(s)); }
    size_t operator()(const HashedName& n) const { return static_cast<size_t>(n.hash); }
};

struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return same_name(a, b); }
    bool operator()(const HashedName& a, std::string_view b) const { return same_name(a.text, b); }
    bool operator()(std::string_view a, const HashedName& b) const { return same_name(a, b.text); }
};

template <class V>
class NameTable {
    using Map = std::unordered_map<std::string, V, NameHash, NameEqual>;

  public:
    NameTable() = default;
    // Copies hold the entries only, never the spare nodes.
    NameTable(const NameTable& other) : map_(other.map_) {}
    NameTable& operator=(const NameTable& other) {
        if (this != &other) map_ = other.map_;
        return *this;
    }
    NameTable(NameTable&&) noexcept = default;
    NameTable& operator=(NameTable&&) noexcept = default;

    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    const V* find(std::string_view name) const {
        if (map_.empty()) return nullptr;
        auto it = map_.find(name);
        return it == map_.end() ? nullptr : &it->second;
    }
    V* find(std::string_view name) {
        if (map_.empty()) return nullptr;
        auto it = map_.find(name);
        return it == map_.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // Stores under an owned name; returns the previous value when the key was present (the stored
    // key stays).
    std::optional<V> insert(std::string name, V value) {
        auto it = map_.find(std::string_view(name));
        if (it != map_.end()) {
            std::optional<V> previous(std::move(it->second));
            it->second = std::move(value);
            return previous;
        }
        add(std::move(name), std::move(value));
        return std::nullopt;
    }

    // Replaces in place when present, otherwise copies the name into a new key.
    V& set(std::string_view name, V value) {
        if (V* existing = find(name)) {
            *existing = std::move(value);
            return *existing;
        }
        return add(name, std::move(value));
    }

    // The existing value, or a new default-constructed slot.
    V& entry(std::string name) {
        auto it = map_.find(std::string_view(name));
        if (it != map_.end()) return it->second;
        return add(std::move(name), V{});
    }

    std::optional<V> remove(std::string_view name) {
        if (map_.empty()) return std::nullopt;
        auto it = map_.find(name);
        if (it == map_.end()) return std::nullopt;
        std::optional<V> removed(std::move(it->second));
        map_.erase(it);
        return removed;
    }

    NameTable clone() const { return *this; }

    // Removes every entry; the room already allocated stays.
    void clear() { map_.clear(); }
    // The same, keeping some of the entries' nodes (and their keys' room) for the next
    // insertions: a table reused for one scope after another then allocates nothing for the
    // names it holds again. The values go at once.
    void clear_keeping_nodes() {
        if (map_.empty()) return;  // most tables of short-lived scopes never held an entry
        while (!map_.empty() && spare_.size() < kSpareNodes) {
            typename Map::node_type node = map_.extract(map_.begin());
            node.mapped() = V{};
            spare_.push_back(std::move(node));
        }
        map_.clear();
    }
    // Entries plus free slots.
    size_t capacity() const { return std::max(map_.size(), map_.bucket_count()); }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        out.reserve(map_.size());
        for (const auto& [k, v] : map_) out.push_back(k);
        return out;
    }

    auto begin() const { return map_.begin(); }
    auto end() const { return map_.end(); }

  private:
    static constexpr size_t kSpareNodes = 32;

    // Stores a name known to be absent, in a spare node when there is one (placed as a new node
    // would be).
    template <class Name>
    V& add(Name&& name, V value) {
        if (spare_.empty())
            return map_.emplace(std::string(std::forward<Name>(name)), std::move(value))
                .first->second;
        typename Map::node_type node = std::move(spare_.back());
        spare_.pop_back();
        node.key() = std::forward<Name>(name);
        node.mapped() = std::move(value);
        return map_.insert(std::move(node)).position->second;
    }

    Map map_;
    std::vector<typename Map::node_type> spare_;
};

// Copies of names that stay where they are until the arena is cleared or ends, kept in a few
// large blocks: a table keys a name by a view of its copy here rather than by a string of its
// own (a heap block for each name past a string's inline room).
class NameArena {
  public:
    NameArena() = default;
    NameArena(const NameArena&) = delete;
    NameArena& operator=(const NameArena&) = delete;
    // The copies stay where they are: views of them held elsewhere stay good.
    NameArena(NameArena&&) noexcept = default;
    NameArena& operator=(NameArena&&) noexcept = default;

    // Forgets every copy, keeping the first block's room.
    void clear() {
        if (blocks_.empty()) return;
        blocks_.resize(1);
        next_ = blocks_.front().get();
        room_ = first_size_;
    }

    std::string_view copy(std::string_view name) {
        if (name.empty()) return {};
        if (name.size() > room_) {
            // Blocks grow from a small first one, for the tables that only ever hold a few names.
            const size_t size = std::max(
                name.size(),
                std::min(kLargestBlock, kFirstBlock << std::min<size_t>(blocks_.size(), 8)));
            blocks_.push_back(std::make_unique<char[]>(size));
            if (blocks_.size() == 1) first_size_ = size;
            next_ = blocks_.back().get();
            room_ = size;
        }
        char* at = next_;
        std::memcpy(at, name.data(), name.size());
        next_ += name.size();
        room_ -= name.size();
        return std::string_view(at, name.size());
    }

  private:
    static constexpr size_t kFirstBlock = 256;
    static constexpr size_t kLargestBlock = 4096;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t room_ = 0;
    size_t first_size_ = 0;
};

// A `NameTable` whose keys are views of copies in an arena rather than strings of their own: a
// table of many long names (a stylesheet's variables) makes a few blocks for them, not one each.
// Entries are placed, found and walked exactly as a `NameTable`'s (the same hash, the same
// insertions). Copies of the table share the arena, which only grows until the table is
// emptied while it is the arena's only holder.
template <class V>
class ArenaNameTable {
    using Map = std::unordered_map<std::string_view, V, NameHash, NameEqual>;
    using Entry = typename Map::value_type;

  public:
    ArenaNameTable() = default;
    // Copies hold the entries only, never the spare nodes (nor the index, made again when
    // needed).
    ArenaNameTable(const ArenaNameTable& other) : map_(other.map_), arena_(other.arena_) {}
    ArenaNameTable& operator=(const ArenaNameTable& other) {
        if (this != &other) {
            map_ = other.map_;
            arena_ = other.arena_;
            forget_index();
        }
        return *this;
    }
    // The entries' nodes go with the map, so the index of them stays good.
    ArenaNameTable(ArenaNameTable&& other) noexcept
        : map_(std::move(other.map_)),
          arena_(std::move(other.arena_)),
          spare_(std::move(other.spare_)),
          held_(std::move(other.held_)),
          index_(std::exchange(other.index_, RecordIndex{kFirstIndexSlots})),
          indexed_(std::exchange(other.indexed_, false)) {
        other.map_.clear();
        other.held_.clear();
    }
    ArenaNameTable& operator=(ArenaNameTable&& other) noexcept {
        if (this != &other) {
            map_ = std::move(other.map_);
            arena_ = std::move(other.arena_);
            spare_ = std::move(other.spare_);
            held_ = std::move(other.held_);
            index_ = std::exchange(other.index_, RecordIndex{kFirstIndexSlots});
            indexed_ = std::exchange(other.indexed_, false);
            other.map_.clear();
            other.held_.clear();
        }
        return *this;
    }

    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    // Every search goes by a hashed name (one way through the map for both kinds of callers).
    const V* find(std::string_view name) const {
        if (map_.empty()) return nullptr;
        return find(HashedName{name, name_hash(name)});
    }
    V* find(std::string_view name) {
        return const_cast<V*>(static_cast<const ArenaNameTable*>(this)->find(name));
    }
    // The same with the name's hash made by the caller. A large table (a stylesheet's
    // variables) is searched through an open-addressed index of its entries, made at the first
    // search that finds it large: a probe of it needs no division and reads no list of nodes.
    const V* find(const HashedName& name) const {
        if (map_.empty()) return nullptr;
        if (map_.size() < kIndexedFrom) {
            auto it = map_.find(name);
            return it == map_.end() ? nullptr : &it->second;
        }
        if (!indexed_) make_index();
        const int64_t n = index_.find(
            name.hash, [&](uint32_t k) { return same_name(held_[k].entry->first, name.text); });
        return n == RecordIndex::kAbsent ? nullptr : &held_[static_cast<size_t>(n)].entry->second;
    }
    V* find(const HashedName& name) {
        return const_cast<V*>(static_cast<const ArenaNameTable*>(this)->find(name));
    }

    // Replaces in place when present, otherwise copies the name into the arena. Out of line: the
    // short arrays' callers inline their own part and come here for the rest.
    [[gnu::noinline]] V& set(std::string_view name, V value) {
        return set(HashedName{name, name_hash(name)}, std::move(value));
    }
    // The same with the name's hash made by the caller (a new entry hashes the name again).
    [[gnu::noinline]] V& set(const HashedName& name, V value) {
        if (V* existing = find(name)) {
            *existing = std::move(value);
            return *existing;
        }
        return add(name, std::move(value));
    }

    std::optional<V> remove(std::string_view name) {
        if (map_.empty()) return std::nullopt;
        auto it = map_.find(name);
        if (it == map_.end()) return std::nullopt;
        std::optional<V> removed(std::move(it->second));
        map_.erase(it);
        forget_index();  // it held the erased node
        return removed;
    }

    void clear() {
        map_.clear();
        forget_index();
        forget_names();
    }
    // The same, keeping some of the entries' nodes for the next insertions (see `NameTable`).
    void clear_keeping_nodes() {
        if (map_.empty()) return;
        while (!map_.empty() && spare_.size() < kSpareNodes) {
            typename Map::node_type node = map_.extract(map_.begin());
            node.mapped() = V{};
            spare_.push_back(std::move(node));
        }
        map_.clear();
        forget_index();
        forget_names();
    }
    size_t capacity() const { return std::max(map_.size(), map_.bucket_count()); }

    auto begin() const { return map_.begin(); }
    auto end() const { return map_.end(); }

  private:
    static constexpr size_t kSpareNodes = 32;
    // Below this many entries the map's own search costs about as little.
    static constexpr size_t kIndexedFrom = 64;
    static constexpr size_t kFirstIndexSlots = 64;

    // An indexed entry: its node (which stays where it is until it is erased) and its hash.
    struct Held {
        Entry* entry = nullptr;
        uint64_t hash = 0;
    };

    // Stores a name known to be absent.
    V& add(const HashedName& name, V value) {
        if (!arena_) arena_ = std::make_shared<NameArena>();
        const std::string_view key = arena_->copy(name.text);
        Entry* entry;
        if (spare_.empty()) {
            entry = &*map_.emplace(key, std::move(value)).first;
        } else {
            typename Map::node_type node = std::move(spare_.back());
            spare_.pop_back();
            node.key() = key;
            node.mapped() = std::move(value);
            entry = &*map_.insert(std::move(node)).position;
        }
        if (indexed_) {
            held_.push_back(Held{entry, name.hash});
            index_.add(name.hash, [&](uint32_t k) { return held_[k].hash; });
        }
        return entry->second;
    }

    [[gnu::noinline]] void make_index() const {
        held_.clear();
        index_.clear();
        held_.reserve(map_.size());
        for (Entry& e : const_cast<Map&>(map_)) {
            held_.push_back(Held{&e, name_hash(e.first)});
            index_.add(held_.back().hash, [&](uint32_t k) { return held_[k].hash; });
        }
        indexed_ = true;
    }
    void forget_index() {
        if (!indexed_) return;
        held_.clear();
        index_.clear();
        indexed_ = false;
    }

    // The copies go with the last table holding them; a shared arena is left to the others.
    void forget_names() {
        if (arena_ && arena_.use_count() == 1)
            arena_->clear();
        else
            arena_.reset();
    }

    Map map_;
    std::shared_ptr<NameArena> arena_;
    std::vector<typename Map::node_type> spare_;
    // The index of `map_`'s entries while `indexed_`; made by a search, hence mutable.
    mutable std::vector<Held> held_;
    mutable RecordIndex index_{kFirstIndexSlots};
    mutable bool indexed_ = false;
};

// A table of one scope's variables. A table taken for a short-lived scope (a call, a loop body)
// first keeps its entries in a short array searched in turn, which costs less than hashing for
// the few names such a scope holds; the array's texts keep their room when the table is cleared
// for the next scope. Past the array's length, and in a table never switched to the array (a
// module's or stylesheet's variables), entries go to an `ArenaNameTable`: those tables behave,
// and are walked, exactly as a `NameTable` is. Values never move while they are in the table, so a
// pointer to one stays good while other names are added.
template <class V>
class ScopeTable {
  public:
    ScopeTable() = default;
    ScopeTable(const ScopeTable& other) { *this = other; }
    ScopeTable& operator=(const ScopeTable& other) {
        if (this == &other) return *this;
        map_ = other.map_;
        in_map_ = other.in_map_;
        slots_.clear();
        short_ = other.short_;
        if (short_) slots_.resize(kSlots);
        for (size_t i = 0; i < other.live_; ++i) slots_[i] = other.slots_[i];
        live_ = other.live_;
        absent_ = other.absent_;
        names_ = other.names_;
        return *this;
    }
    // A table moved from is left empty and without its array (which went with the move).
    ScopeTable(ScopeTable&& other) noexcept { *this = std::move(other); }
    ScopeTable& operator=(ScopeTable&& other) noexcept {
        if (this == &other) return *this;
        names_ = std::exchange(other.names_, 0);
        live_ = std::exchange(other.live_, 0);
        short_ = std::exchange(other.short_, false);
        in_map_ = std::exchange(other.in_map_, false);
        slots_ = std::move(other.slots_);
        other.slots_.clear();
        absent_ = std::exchange(other.absent_, 0);
        map_ = std::move(other.map_);
        return *this;
    }

    // Puts the entries of an empty table in the short array from now on.
    void use_short_array() {
        if (short_ || !empty()) return;
        short_ = true;
        slots_.resize(kSlots);  // all made at once: an addition only fills the next
    }

    size_t size() const { return count() + map_.size(); }
    bool empty() const { return size() == 0; }

    const V* find(std::string_view name) const {
        if (live_ != 0 && (names_ & name_bit(name)) != 0)
            for (size_t i = 0; i < live_; ++i)
                if (slots_[i].holds(name)) return &slots_[i].value;
        return map_.find(name);
    }
    V* find(std::string_view name) {
        return const_cast<V*>(static_cast<const ScopeTable*>(this)->find(name));
    }
    // The same answer as `find`, trying first the array slot where the caller (a syntax node
    // that names the variable) last found the name; `hint` is updated when found elsewhere in
    // the array. A scope run again sets its names in the same order, so the slot is usually
    // the one.
    const V* find_hinted(std::string_view name, uint32_t& hint) const {
        if (live_ != 0 && (names_ & name_bit(name)) != 0)
            if (const V* v = scan(name, hint)) return v;
        return map_.find(name);
    }
    V* find_hinted(std::string_view name, uint32_t& hint) {
        return const_cast<V*>(static_cast<const ScopeTable*>(this)->find_hinted(name, hint));
    }
    // `find_hinted` for a search through a chain of scopes, with the name's `name_bit` made once
    // for all of them: the common answers (the array never held such a name and there is no
    // table, or the hinted slot holds it) come without a call.
    const V* find_hinted(std::string_view name, uint64_t bit, uint32_t& hint) const {
        if ((names_ & bit) == 0) return in_map_ ? map_.find(name) : nullptr;
        if (const V* v = scan(name, hint)) return v;
        return in_map_ ? map_.find(name) : nullptr;
    }
    V* find_hinted(std::string_view name, uint64_t bit, uint32_t& hint) {
        return const_cast<V*>(static_cast<const ScopeTable*>(this)->find_hinted(name, bit, hint));
    }
    // The same with the name's `name_hash` made by the caller (kept by a syntax node), for the
    // table past the array.
    [[gnu::always_inline]] const V* find_hinted(std::string_view name, uint64_t bit,
                                                uint32_t& hint, const uint64_t& hash) const {
        if ((names_ & bit) == 0) return in_map_ ? map_.find(HashedName{name, hash}) : nullptr;
        if (const V* v = scan(name, hint)) return v;
        return in_map_ ? map_.find(HashedName{name, hash}) : nullptr;
    }
    [[gnu::always_inline]] V* find_hinted(std::string_view name, uint64_t bit, uint32_t& hint,
                                          const uint64_t& hash) {
        return const_cast<V*>(
            static_cast<const ScopeTable*>(this)->find_hinted(name, bit, hint, hash));
    }
    // One of 64 bits for a name, from its length and its first and last bytes: a search of the
    // array whose names never set the bit ends at once (most searches go through scopes that
    // do not hold the name).
    static uint64_t name_bit(std::string_view name) { return uint64_t{1} << name_bit_index(name); }
    // Which of the 64 bits `name_bit` sets.
    static unsigned name_bit_index(std::string_view name) {
        const unsigned ends =
            name.empty() ? 0u
                         : static_cast<unsigned char>(name.front()) +
                               static_cast<unsigned char>(name.back()) * 5u;
        return (ends + static_cast<unsigned>(name.size()) * 11u) & 63u;
    }
    // `name_bit` as a node naming a variable keeps it (zero: not made yet), made the first time
    // with the name's `name_hash`, which the node keeps in `hash` for the scopes' hashed tables.
    static uint64_t kept_name_bit(std::string_view name, uint64_t& kept_bit, uint64_t& hash) {
        if (kept_bit == 0) [[unlikely]] {
            hash = name_hash(name);
            kept_bit = name_bit(name);
        }
        return kept_bit;
    }
    // Stores a name the caller has just looked for and not found (no second search).
    void add_absent(std::string_view name, V&& value) { add(name, std::move(value)); }
    void add_absent(std::string_view name, const V& value) { add(name, V(value)); }
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    std::optional<V> insert(std::string name, V value) {
        if (V* existing = find(name)) {
            std::optional<V> previous(std::move(*existing));
            *existing = std::move(value);
            return previous;
        }
        add(name, std::move(value));
        return std::nullopt;
    }
    // The values are taken by reference (moved in, or copied once), never by value: a value
    // passed along is not moved at every step.
    void set(std::string_view name, V&& value) {
        if (V* existing = find(name)) {
            *existing = std::move(value);
            return;
        }
        add(name, std::move(value));
    }
    void set(std::string_view name, const V& value) { set(name, V(value)); }
    // `set` with the name's `name_bit` made by the caller and `hint` as for `find_hinted`; the
    // hint is left at the slot the name went to.
    V& set_hinted(std::string_view name, uint64_t bit, uint32_t& hint, V&& value) {
        if ((names_ & bit) != 0)
            if (V* existing = const_cast<V*>(scan(name, hint))) {
                *existing = std::move(value);
                return *existing;
            }
        return add_absent(name, bit, hint, std::move(value));
    }
    // The same with the name's hash made by the caller, for the table past the array.
    V& set_hinted(std::string_view name, uint64_t bit, uint32_t& hint, const uint64_t& hash,
                  V&& value) {
        if ((names_ & bit) != 0)
            if (V* existing = const_cast<V*>(scan(name, hint))) {
                *existing = std::move(value);
                return *existing;
            }
        if (short_ && live_ < kSlots) {
            hint = static_cast<uint32_t>(live_);
            return add_slot(name, bit, std::move(value));
        }
        in_map_ = true;
        return map_.set(HashedName{name, hash}, std::move(value));
    }
    // `add_absent` with the name's bit made by the caller; `hint` is left as by `set_hinted`.
    // Inline, as `add_slot` and `find_hinted` below: the scope writes and reads that call them
    // are the evaluator's most frequent, and their own frames cost more than the work.
    [[gnu::always_inline]] V& add_absent(std::string_view name, uint64_t bit, uint32_t& hint,
                                         V&& value) {
        // While the array has room the table is empty (it only takes names past the array).
        if (short_ && live_ < kSlots) {
            hint = static_cast<uint32_t>(live_);
            return add_slot(name, bit, std::move(value));
        }
        in_map_ = true;
        return map_.set(name, std::move(value));
    }
    V& entry(std::string name) {
        if (V* existing = find(name)) return *existing;
        return add(name, V{});
    }
    std::optional<V> remove(std::string_view name) {
        // The name's bit stays: it only makes a later search look at the array.
        for (size_t i = 0; i < live_; ++i)
            if (slots_[i].holds(name)) {
                // Marked absent rather than moved, so that the others stay where they are.
                std::optional<V> removed(std::move(slots_[i].value));
                slots_[i].value = V{};
                slots_[i].present = false;
                slots_[i].size = kRemovedName;
                ++absent_;
                return removed;
            }
        return map_.remove(name);
    }

    void clear() {
        release_slots();
        map_.clear();
        in_map_ = false;
    }
    void clear_keeping_nodes() {
        release_slots();
        // Most short-lived scopes never went past the array: their table is not touched.
        if (in_map_) map_.clear_keeping_nodes();
        in_map_ = false;
    }
    size_t capacity() const { return count() + map_.capacity(); }

    // Every entry: the short array's in the order they came, then the others in the table's
    // order.
    template <class F>
    void for_each(F&& f) const {
        for (size_t i = 0; i < live_; ++i)
            if (slots_[i].present) f(slots_[i].name(), slots_[i].value);
        for (const auto& [k, v] : map_) f(std::string_view(k), v);
    }

  private:
    static constexpr size_t kSlots = 16;
    // A slot's name is copied in place when it is short (most are): a scope taken from the pool
    // for another callable's names overwrites a few words rather than assigning strings.
    static constexpr size_t kInlineName = 16;
    static constexpr uint32_t kRemovedName = ~uint32_t{0};
    struct Slot {
        uint32_t size = 0;
        bool present = false;
        char text[kInlineName] = {};
        std::string long_name;  // the name when longer than `text`
        V value{};

        std::string_view name() const {
            return std::string_view(size <= kInlineName ? text : long_name.data(), size);
        }
        // Whether the slot is in use for `n`: a short name is compared where it lies.
        [[gnu::always_inline]] bool holds(std::string_view n) const {
            if (n.size() != size) return false;  // a removed name's size is no name's
            return same_name(name(), n);
        }
        [[gnu::always_inline]] void set_name(std::string_view n) {
            size = static_cast<uint32_t>(n.size());
            if (n.size() > kInlineName) {
                long_name.assign(n.data(), n.size());
                return;
            }
            // Word copies, overlapping when the name is not a whole number of words.
            const char* from = n.data();
            const size_t k = n.size();
            auto move_word = [&](size_t at, auto w) {
                std::memcpy(&w, from + at, sizeof w);
                std::memcpy(text + at, &w, sizeof w);
            };
            if (k >= 8) {
                move_word(0, uint64_t{});
                move_word(k - 8, uint64_t{});
            } else if (k >= 4) {
                move_word(0, uint32_t{});
                move_word(k - 4, uint32_t{});
            } else {
                for (size_t i = 0; i < k; ++i) text[i] = from[i];
            }
        }
    };

    size_t count() const { return live_ - absent_; }

    V& add(std::string_view name, V&& value) {
        if (short_ && live_ < kSlots) return add_slot(name, name_bit(name), std::move(value));
        in_map_ = true;
        return map_.set(name, std::move(value));
    }
    [[gnu::always_inline]] V& add_slot(std::string_view name, uint64_t bit, V&& value) {
        Slot& s = slots_[live_++];
        s.set_name(name);
        s.value = std::move(value);
        s.present = true;
        names_ |= bit;
        return s.value;
    }
    // The array's slot holding the name, the hinted one first.
    [[gnu::always_inline]] const V* scan(std::string_view name, uint32_t& hint) const {
        if (hint < live_ && slots_[hint].holds(name))
            return &slots_[hint].value;
        for (size_t i = 0; i < live_; ++i)
            if (slots_[i].holds(name)) {
                hint = static_cast<uint32_t>(i);
                return &slots_[i].value;
            }
        return nullptr;
    }
    void release_slots() {
        for (size_t i = 0; i < live_; ++i) {
            // Ended and made anew in place: no empty value is made to be moved in.
            std::destroy_at(&slots_[i].value);
            std::construct_at(&slots_[i].value);
            slots_[i].present = false;
        }
        live_ = 0;
        absent_ = 0;
        names_ = 0;
    }

    // What a search through the scope reads comes first, side by side in a cache line or two:
    // a read goes through one or two scopes, and each is a pointer away from the last.
    uint64_t names_ = 0;  // the `name_bit`s of the array's names since it was last emptied
    size_t live_ = 0;
    bool short_ = false;
    bool in_map_ = false;  // false: nothing past the array (true may still be so after a removal)
    std::vector<Slot> slots_;  // the first `live_` are in use; the rest keep long names' room
    size_t absent_ = 0;
    ArenaNameTable<V> map_;
};

class NameSet {
  public:
    size_t size() const { return set_.size(); }
    bool empty() const { return set_.empty(); }
    // Inserts an owned name; true when an equal name was already present.
    bool insert(std::string name) { return !set_.insert(std::move(name)).second; }
    // Copies the text only when it is absent.
    bool insert_copy(std::string_view name) {
        if (contains(name)) return true;
        set_.emplace(name);
        return false;
    }
    bool contains(std::string_view name) const {
        return !set_.empty() && set_.find(name) != set_.end();
    }
    void extend(const NameSet& other) {
        for (const std::string& n : other.set_) insert_copy(n);
    }
    NameSet clone() const { return *this; }
    auto begin() const { return set_.begin(); }
    auto end() const { return set_.end(); }

  private:
    std::unordered_set<std::string, NameHash, NameEqual> set_;
};

// A thread's memory of answers by text, kept from one compilation to the next: at most
// `max_entries` entries holding `max_bytes` bytes of text, starting over when either would be
// passed (a text larger than the whole allowance is not kept).
template <class V>
class TextMemory {
  public:
    TextMemory(size_t max_entries, size_t max_bytes)
        : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // The answer kept for `text`; the pointer holds until the next `remember`.
    const V* find(std::string_view text) const {
        const int64_t found = find_entry(text, name_hash(text));
        return found == RecordIndex::kAbsent ? nullptr : &entry(static_cast<size_t>(found)).value;
    }
    // `value_bytes`: the text the value holds, counted with the key's.
    void remember(std::string_view text, V value, size_t value_bytes = 0) {
        if (text.size() + value_bytes > max_bytes_) return;
        remember_owned(std::string(text), std::move(value), value_bytes);
    }
    // The same with a key made by the caller, taken over.
    void remember_owned(std::string&& text, V value, size_t value_bytes = 0) {
        const size_t bytes = text.size() + value_bytes;
        if (bytes > max_bytes_) return;
        if (index_.size() >= max_entries_ || bytes_ + bytes > max_bytes_) forget_all();
        const uint64_t h = name_hash(text);
        const auto [n, added] = index_.find_or_add(
            h, [&](uint32_t k) { return entry(k).key == text; },
            [&](uint32_t k) { return entry(k).hash; });
        if (!added) return;  // the first answer stays
        if ((n >> kChunkBits) == chunks_.size())
            chunks_.push_back(std::make_unique<Entry[]>(size_t{1} << kChunkBits));
        Entry& e = entry(n);
        e.key = std::move(text);
        e.value = std::move(value);
        e.hash = h;
        bytes_ += bytes;
    }

  private:
    // Entries live in fixed chunks, so a kept answer does not move when the table grows.
    static constexpr unsigned kChunkBits = 8;
    struct Entry {
        std::string key;
        V value{};
        uint64_t hash = 0;
    };
    Entry& entry(size_t n) const { return chunks_[n >> kChunkBits][n & ((size_t{1} << kChunkBits) - 1)]; }
    int64_t find_entry(std::string_view text, uint64_t h) const {
        return index_.find(h, [&](uint32_t n) { return entry(n).key == text; });
    }
    void forget_all() {
        chunks_.clear();
        index_.clear();
        bytes_ = 0;
    }

    RecordIndex index_{64};
    std::vector<std::unique_ptr<Entry[]>> chunks_;
    size_t bytes_ = 0;
    size_t max_entries_;
    size_t max_bytes_;
};

// A set of names that live for the whole process (literal names of the built-in registry).
class StaticNameSet {
  public:
    bool insert(std::string_view static_name) { return !set_.insert(static_name).second; }
    bool contains(std::string_view name) const { return !set_.empty() && set_.count(name) != 0; }
    size_t size() const { return set_.size(); }

  private:
    std::unordered_set<std::string_view, NameHash, NameEqual> set_;
};

}  // namespace lirra::util
