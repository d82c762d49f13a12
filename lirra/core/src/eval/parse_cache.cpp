#include "eval/parse_cache.h"

#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace lirra::eval::parse_cache {
namespace {

using Stored = Lease::Stored;

struct Store {
    std::mutex mutex;
    Lease::Trees trees;
    size_t bytes = 0;
    uint64_t clock = 0;
};

Store& store() {
    static Store* s = new Store;  // never destroyed: compilations may still end during exit
    return *s;
}

__attribute__((tls_model("initial-exec"))) thread_local Lease* t_lease = nullptr;

uint8_t syntax_key(uint8_t syntax) {
    return syntax == 1 || syntax == 2 ? syntax : 0;
}

// The trees a compilation takes first make room for this many (a framework's files).
constexpr size_t kTakenRoom = 128;

// The trees are found by their text's length and a few stretches of it; the whole text is
// compared before one is taken, so this only has to tell most files apart, and hashing every
// file's whole text at each compilation would cost more than the comparison.
constexpr size_t kSampledStretch = 64;
constexpr size_t kSampledStretches = 4;

size_t sampled_text_hash(std::string_view contents) {
    const size_t n = contents.size();
    if (n <= kSampledStretch * kSampledStretches) return std::hash<std::string_view>{}(contents);
    size_t h = std::hash<size_t>{}(n);
    for (size_t k = 0; k < kSampledStretches; ++k) {
        // From the start to the end in even steps: the last stretch ends the text.
        const size_t at = (n - kSampledStretch) * k / (kSampledStretches - 1);
        const size_t part = std::hash<std::string_view>{}(contents.substr(at, kSampledStretch));
        h ^= part + static_cast<size_t>(0x9e3779b97f4a7c15ULL) + (h << 6) + (h >> 2);
    }
    return h;
}

}  // namespace

Lease::Lease() : previous_(t_lease), uncaught_(std::uncaught_exceptions()) {
    t_lease = this;
}

Lease::~Lease() {
    t_lease = previous_;
    // A tree whose compilation was cut short by an exception may hold half-made lazy parts.
    if ((taken_.empty() && items_.empty()) || std::uncaught_exceptions() > uncaught_) return;
    std::vector<Stored> evicted;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        for (Trees::node_type& node : taken_) {
            s.bytes += node.mapped().item.contents.size();
            node.mapped().stamp = ++s.clock;
            s.trees.insert(std::move(node));
        }
        for (Item& item : items_) {
            s.bytes += item.contents.size();
            const size_t hash = item.hash;
            s.trees.emplace(hash, Stored{std::move(item), ++s.clock});
        }
        while (s.bytes > kStoreLimitBytes && !s.trees.empty()) {
            auto oldest = s.trees.begin();
            for (auto it = s.trees.begin(); it != s.trees.end(); ++it)
                if (it->second.stamp < oldest->second.stamp) oldest = it;
            s.bytes -= oldest->second.item.contents.size();
            evicted.push_back(std::move(oldest->second));
            s.trees.erase(oldest);
        }
    }
    // The evicted trees are released here, outside the lock.
}

std::shared_ptr<const ast::Stylesheet> take(uint8_t syntax, std::string_view contents,
                                            bool* valid_utf8) {
    Lease* lease = t_lease;
    if (!lease) return nullptr;
    auto found = [valid_utf8](const Lease::Item& item) {
        if (valid_utf8) *valid_utf8 = item.valid_utf8;
        return item.sheet;
    };
    syntax = syntax_key(syntax);
    const size_t hash = sampled_text_hash(contents);
    // A file this compilation reached before by another path: its tree is already this
    // compilation's.
    auto same = [&](const Lease::Item& item) {
        return item.hash == hash && item.syntax == syntax && item.contents == contents;
    };
    for (size_t i = 0; i < lease->taken_hashes_.size(); ++i)
        if (lease->taken_hashes_[i] == hash && same(lease->taken_[i].mapped().item))
            return found(lease->taken_[i].mapped().item);
    for (const Lease::Item& item : lease->items_)
        if (same(item)) return found(item);
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto [first, last] = s.trees.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second.item.syntax != syntax || it->second.item.contents != contents) continue;
        s.bytes -= it->second.item.contents.size();
        if (lease->taken_.empty()) {
            lease->taken_.reserve(kTakenRoom);
            lease->taken_hashes_.reserve(kTakenRoom);
        }
        lease->taken_.push_back(s.trees.extract(it));
        lease->taken_hashes_.push_back(hash);
        return found(lease->taken_.back().mapped().item);
    }
    return nullptr;
}

void keep(uint8_t syntax, std::string_view contents, std::shared_ptr<const ast::Stylesheet> sheet,
          bool valid_utf8) {
    Lease* lease = t_lease;
    if (!lease || !sheet || contents.size() > kStoreLimitBytes) return;
    lease->items_.push_back(Lease::Item{syntax_key(syntax), sampled_text_hash(contents),
                                        std::string(contents), std::move(sheet), valid_utf8});
}

size_t stored_trees() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.trees.size();
}

void clear_for_testing() {
    Lease::Trees gone;
    Store& s = store();
    std::lock_guard lock(s.mutex);
    gone.swap(s.trees);
    s.bytes = 0;
}

}  // namespace lirra::eval::parse_cache
