#include "selector/apply.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "arena/arena.h"
#include "selector/extend.h"
#include "selector/list_text.h"
#include "selector/parse.h"

namespace lirra::selector {
namespace {

bool is_keyframes(std::string_view name) {
    std::string_view bare = unvendor_name(name);
    return bare == "keyframes";
}

bool is_marker(const CssNode& n) {
    CssKind k = n.kind();
    return k == CssKind::BreakMarker || k == CssKind::MediaBatchMarker ||
           k == CssKind::AtRootMarker || k == CssKind::NestedAtRootMarker;
}

bool is_blank(const CssNode& n) {
    if (n.kind() == CssKind::BlankLine || is_marker(n)) return true;
    if (const auto* g = std::get_if<CssGroup>(&n.data))
        return std::all_of(g->children.begin(), g->children.end(), is_blank);
    return false;
}

bool texts_have_placeholder(const CssSelector& s) {
    if (const auto* parsed = dynamic_cast<const ParsedSelectorList*>(s.list.get())) {
        for (const ComplexSelector& c : parsed->list())
            for (const SelectorComponent& comp : c.components)
                for (const SimpleSelector& x : comp.compound)
                    if (x.kind == SimpleKind::Placeholder) return true;
        return false;
    }
    if (s.texts) {  // read in place rather than copied
        for (const std::string& t : *s.texts)
            if (t.find('%') != std::string::npos) return true;
        return false;
    }
    for (const std::string& t : selector_texts(s))
        if (t.find('%') != std::string::npos) return true;
    return false;
}

// The names of the batch's targets as they stand in selector text, when every target is a class,
// id or placeholder; none otherwise.
std::optional<std::vector<std::string>> target_needles(std::span<const Extension> records) {
    std::vector<std::string> out;
    for (const Extension& e : records) {
        if (!e.target) continue;
        const SimpleKind k = e.target->kind;
        if (k != SimpleKind::Class && k != SimpleKind::Id && k != SimpleKind::Placeholder)
            return std::nullopt;
        if (std::find(out.begin(), out.end(), e.target->text) == out.end())
            out.push_back(e.target->text);
    }
    return out;
}

// The mark every target's name follows in selector text, when they are all of one kind.
char target_needle_mark(std::span<const Extension> records) {
    char mark = 0;
    for (const Extension& e : records) {
        if (!e.target) continue;
        const SimpleKind k = e.target->kind;
        const char m = k == SimpleKind::Class         ? '.'
                       : k == SimpleKind::Id          ? '#'
                       : k == SimpleKind::Placeholder ? '%'
                                                      : 0;
        if (m == 0 || (mark != 0 && m != mark)) return 0;
        mark = m;
    }
    return mark;
}

// A rule written without escapes, whose text names none of the targets, mentions no target
// anywhere (pseudo-class arguments included): extension cannot change it.
bool cannot_mention(const CssSelector& s, const std::optional<TargetNameFinder>& needles) {
    if (!needles || !s.texts || s.list) return false;
    for (const std::string& t : *s.texts)
        if (needles->may_name(t)) return false;
    return true;
}

// Removes the flagged nodes, each with one blank line next to it.
void remove_nodes(std::vector<CssNode>& nodes, std::vector<uint8_t>& drop) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!drop[i] || drop[i] == 2) continue;
        size_t j = i + 1;
        while (j < nodes.size() && (is_marker(nodes[j]) || drop[j] == 2)) ++j;
        if (j < nodes.size()) {
            if (nodes[j].kind() == CssKind::BlankLine && !drop[j]) drop[j] = 2;
            continue;
        }
        for (size_t k = i; k-- > 0;) {
            if (is_marker(nodes[k]) || drop[k]) continue;
            if (nodes[k].kind() == CssKind::BlankLine) drop[k] = 2;
            break;
        }
    }
    std::vector<CssNode> kept;
    kept.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(nodes[i]));
    nodes = std::move(kept);
}

}  // namespace

// ---- Registrations remembered from one compilation to the next ---------------------------
//
// A style compiled again registers the same rules with stores made from the same records, and
// registration is the costliest part of the extend pass. Its answer depends on the store's
// records and contexts, the rule's text, line breaks and ordinal, and nothing else at depth 0
// (the budget starts afresh for each rule there), so it is kept on the thread under those,
// written out exactly. An entry also keeps the match flags the rule set (replayed on a hit, as
// the unsatisfied-target check reads them after the pass) and the stack it used: it answers only
// where that much stack is left, and a registration that ran out of stack or hit a limit is never
// kept.
namespace registration_memory {

struct Entry {
    bool nothing_left = false;
    bool unchanged = false;  // the rule keeps its text form
    std::shared_ptr<const ParsedSelectorList> list;
    SelectorLineBreaks line_breaks;
    std::vector<uint32_t> matched;  // the store's match flags the rule sets, by index
    uint64_t budget_after = 0;
    size_t stack = 0;
};

using RuleEntries = std::unordered_map<std::string, Entry>;

// The expansion of one batch of records, with each expanded record's match flag as the index of
// the batch record that holds it, and the flags the expansion set (by the same index).
struct KeptExpansion {
    std::shared_ptr<const ExpandedBatch> expansion;
    std::vector<uint32_t> grouped_flags;
    std::vector<uint32_t> extension_flags;
    std::vector<uint32_t> matched;
    uint64_t budget_after = 0;
    size_t stack = 0;
};
constexpr uint32_t kNoFlag = ~uint32_t{0};

struct RecordsMemory {
    std::unordered_map<std::string, RuleEntries> contexts;  // by the store's media context
    std::optional<KeptExpansion> expansion;
};

struct Memory {
    std::unordered_map<std::string, RecordsMemory> stores;  // by the records' key
    size_t entries = 0;
    size_t bytes = 0;
};

constexpr size_t kMaxEntries = 8192;
constexpr size_t kMaxBytes = size_t{16} << 20;
constexpr size_t kStackSlack = 256;
thread_local Memory t_memory;

// A key under construction, written a piece at a time into room made ahead: a records key has
// thousands of pieces of a few bytes, and a string appended to one call for each costs more
// than the bytes themselves.
class KeyWriter {
  public:
    explicit KeyWriter(std::string& out) : out_(out), at_(out.size()) { out_.resize(at_ + 4096); }
    KeyWriter(const KeyWriter&) = delete;
    KeyWriter& operator=(const KeyWriter&) = delete;
    void append(const char* p, size_t n) {
        room(n);
        std::memcpy(out_.data() + at_, p, n);
        at_ += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(char c) {
        room(1);
        out_[at_++] = c;
    }
    void put_size(uint64_t v) {
        room(sizeof v);
        std::memcpy(out_.data() + at_, &v, sizeof v);
        at_ += sizeof v;
    }
    // The string cut to what was written; called once, when the key is done.
    void finish() { out_.resize(at_); }

  private:
    void room(size_t n) {
        if (n > out_.size() - at_) [[unlikely]]
            grow(n);
    }
    [[gnu::noinline]] void grow(size_t n) { out_.resize(std::max(out_.size() * 2, at_ + n)); }
    std::string& out_;
    size_t at_;
};

void put_size(std::string& key, size_t n) {
    const uint64_t v = n;
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void put_size(KeyWriter& key, size_t n) { key.put_size(n); }
template <class Key>
void put_text(Key& key, std::string_view text) {
    put_size(key, text.size());
    key.append(text);
}
template <class Key>
void put_simple(Key& key, const SimpleSelector& s) {
    key.push_back(static_cast<char>(s.kind));
    put_text(key, s.text);
    key.push_back(s.ns ? 1 : 0);
    if (s.ns) put_text(key, *s.ns);
}
template <class Key>
void put_combinators(Key& key, const std::vector<Combinator>& combinators) {
    put_size(key, combinators.size());
    for (Combinator c : combinators) key.push_back(static_cast<char>(c));
}
template <class Key>
void put_complex(Key& key, const ComplexSelector& c) {
    put_size(key, c.components.size());
    for (const SelectorComponent& comp : c.components) {
        put_combinators(key, comp.combinators);
        put_size(key, comp.compound.size());
        for (const SimpleSelector& s : comp.compound) put_simple(key, s);
    }
    put_combinators(key, c.trailing_combinators);
}

// The first record that holds each match flag, found by the flag: records mostly hold a flag
// each, and a sorted list of them is made with one allocation instead of one per record.
class FlagHolders {
  public:
    static constexpr size_t kNone = ~size_t{0};
    explicit FlagHolders(std::span<const Extension> records) {
        by_flag_.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].matched) by_flag_.emplace_back(records[i].matched.get(), i);
        // By flag, and of one flag the first record first: that one stays.
        std::sort(by_flag_.begin(), by_flag_.end(), [](const Holder& a, const Holder& b) {
            return std::less<const bool*>()(a.first, b.first) ||
                   (a.first == b.first && a.second < b.second);
        });
        by_flag_.erase(std::unique(by_flag_.begin(), by_flag_.end(),
                                   [](const Holder& a, const Holder& b) { return a.first == b.first; }),
                       by_flag_.end());
    }
    // The first record holding `flag`, or kNone.
    size_t find(const bool* flag) const {
        auto it = std::lower_bound(by_flag_.begin(), by_flag_.end(), flag,
                                   [](const Holder& h, const bool* f) {
                                       return std::less<const bool*>()(h.first, f);
                                   });
        return it != by_flag_.end() && it->first == flag ? it->second : kNone;
    }

  private:
    using Holder = std::pair<const bool*, size_t>;
    std::vector<Holder> by_flag_;
};

// Everything a store is made from: the records (with which of them share a match flag) and the
// known media contexts, in order.
std::string records_key(std::span<const Extension> records,
                        std::span<const std::string> known_contexts) {
    std::string out;
    KeyWriter key(out);
    const FlagHolders holders(records);
    // Records share a few media sets (every context of the compilation, or one context): a set
    // is written out where it first appears, and after that named by the order it came in.
    std::unordered_map<const util::NameSet*, size_t> set_order;
    const util::NameSet* last_set = nullptr;
    size_t last_order = 0;
    put_size(key, records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const Extension& e = records[i];
        key.push_back(e.target ? 1 : 0);
        if (e.target) put_simple(key, *e.target);
        put_size(key, e.extenders.size());
        for (const ComplexSelector& x : e.extenders) put_complex(key, x);
        put_size(key, e.extender_flags.size());
        for (uint8_t f : e.extender_flags) key.push_back(static_cast<char>(f));
        put_text(key, e.media_context);
        key.push_back(e.applied_media_context ? 1 : 0);
        if (e.applied_media_context) put_text(key, *e.applied_media_context);
        put_size(key,
                 e.matched ? holders.find(e.matched.get()) : ~size_t{0});
        put_size(key, e.owner);
        put_size(key, e.reaches ? e.reaches->size() + 1 : 0);
        if (e.reaches)
            for (uint32_t r : *e.reaches) put_size(key, r);
        if (e.media_set) {
            const util::NameSet* set = e.media_set.get();
            bool first = false;
            if (set != last_set) {
                auto [order, added] = set_order.try_emplace(set, set_order.size());
                last_set = set;
                last_order = order->second;
                first = added;
            }
            if (first) {
                key.push_back(1);
                std::vector<std::string_view> names(set->begin(), set->end());
                std::sort(names.begin(), names.end());
                put_size(key, names.size());
                for (std::string_view n : names) put_text(key, n);
            } else {
                key.push_back(2);
                put_size(key, last_order);
            }
        } else {
            put_size(key, ~size_t{0});
        }
        put_size(key, e.ordinal);
        key.push_back(static_cast<char>((e.optional ? 1 : 0) | (e.reextended ? 2 : 0)));
    }
    put_size(key, known_contexts.size());
    for (const std::string& c : known_contexts) put_text(key, c);
    key.finish();
    return out;
}

size_t entry_bytes(const std::string& key, const Entry& e) {
    size_t n = key.size() + sizeof(Entry) + e.line_breaks.size() + e.matched.size() * 4;
    if (e.list)
        for (const ComplexSelector& c : e.list->list())
            for (const SelectorComponent& comp : c.components) {
                n += sizeof(SelectorComponent) + comp.combinators.size();
                // The simple selector, and its text again in the list's written texts.
                for (const SimpleSelector& s : comp.compound)
                    n += sizeof(SimpleSelector) + 2 * s.text.size();
            }
    return n;
}

}  // namespace registration_memory

namespace {

struct Walk {
    const ApplyInputs& in;
    std::optional<ApplyFailure> failure;
    // No entry is added once the memory is full; it starts over at the next walk.
    bool memory_full = false;
    std::optional<std::string> all_records_key = std::nullopt;
    // Made once for every store of the walk: the contexts are the walk's.
    std::shared_ptr<const ContextRanks> context_ranks = nullptr;

    // One store's part of the memory.
    struct RememberedStore {
        registration_memory::RuleEntries* entries = nullptr;
    };

    // The visible records of one module's CSS, expanded once; a store per media context.
    struct Batch {
        std::vector<Extension> owned;       // a copy, when only some records are visible
        std::span<const Extension> records;  // the visible records
        std::shared_ptr<const ExpandedBatch> expansion;
        std::unordered_map<std::string, std::unique_ptr<ExtensionStore>> stores;
        // The records' part of the memory, found when the batch is first expanded.
        registration_memory::RecordsMemory* memory = nullptr;
        std::unordered_map<const ExtensionStore*, RememberedStore> remembered;
        // The match flags of the expansion's records, in a fixed order (made with `memory`).
        std::vector<bool*> flags;
        bool flags_ready = false;
        std::optional<std::vector<std::string>> needles;
        std::optional<TargetNameFinder> needle_finder;  // reads `needles`
        // Every visible record comes from a module that loads this one: the module's rules were
        // all in place before any of them, so each rule takes them as earlier extensions.
        bool all_downstream = false;
        // Some visible records are the module's own and the others come from modules that load
        // it, all of them later: the ordinal of the first of those (kNoRuleOrdinal otherwise).
        uint64_t downstream_from = kNoRuleOrdinal;
    };

    // The modules whose extensions reach `module`, each by its place: the module itself first,
    // then depth first along the modules that load each one, in their given order. Empty
    // without a module graph (every record then ranks alike).
    std::unordered_map<std::string, size_t> downstream_ranks(const std::string& module) const {
        std::unordered_map<std::string, size_t> rank;
        if (!in.downstream || module.find('#') != std::string::npos) return rank;
        std::vector<std::pair<const std::string*, size_t>> stack{{&module, 0}};
        rank.emplace(module, 0);
        while (!stack.empty()) {
            auto& [at, next] = stack.back();
            auto it = in.downstream->find(*at);
            if (it == in.downstream->end() || next >= it->second.size()) {
                stack.pop_back();
                continue;
            }
            const std::string& d = it->second[next++];
            if (rank.emplace(d, rank.size()).second) stack.emplace_back(&d, 0);
        }
        return rank;
    }

    // All records visible (the entry stylesheet's CSS, the common case) are used in place.
    void select_visible(const std::string& module, Batch& batch) const {
        std::vector<size_t> visible;
        for (size_t i = next_visible_extension(in.records, in.owners, 0, module, *in.reach,
                                               in.private_access);
             i < in.records.size();
             i = next_visible_extension(in.records, in.owners, i + 1, module, *in.reach,
                                        in.private_access))
            visible.push_back(i);
        batch.all_downstream =
            !visible.empty() && module.find('#') == std::string::npos &&
            std::all_of(visible.begin(), visible.end(),
                        [&](size_t i) { return i < in.owners.size() && in.owners[i] != module; });
        if (!batch.all_downstream && module.find('#') == std::string::npos) {
            uint64_t last_own = 0, first_other = kNoRuleOrdinal;
            bool own = false;
            for (size_t i : visible) {
                const uint64_t o = in.records[i].ordinal;
                if (i < in.owners.size() && in.owners[i] != module) {
                    first_other = std::min(first_other, o);
                } else {
                    own = true;
                    last_own = std::max(last_own, o);
                }
            }
            if (own && first_other != kNoRuleOrdinal && last_own < first_other)
                batch.downstream_from = first_other;
        }
        // The records may come ordered by the reach of their modules (for the copies a
        // module's CSS has); a module's own CSS, where it was first loaded, takes its own
        // records first, then those of each module that loads it (each with the records of the
        // modules loading that one after its own), in the order they were met within a module.
        const std::unordered_map<std::string, size_t> rank = downstream_ranks(module);
        const auto rank_of = [&](size_t i) {
            if (i >= in.owners.size()) return rank.size();
            auto it = rank.find(in.owners[i]);
            return it == rank.end() ? rank.size() : it->second;
        };
        const auto by_ordinal = [&](size_t a, size_t b) {
            const size_t ra = rank_of(a), rb = rank_of(b);
            if (ra != rb) return ra < rb;
            return in.records[a].ordinal < in.records[b].ordinal;
        };
        bool reordered = false;
        if (module.find('#') == std::string::npos &&
            !std::is_sorted(visible.begin(), visible.end(), by_ordinal)) {
            std::stable_sort(visible.begin(), visible.end(), by_ordinal);
            reordered = true;
        }
        if (!reordered && visible.size() == in.records.size()) {
            batch.records = in.records;
            return;
        }
        batch.owned.reserve(visible.size());
        for (size_t i : visible) batch.owned.push_back(in.records[i]);
        batch.records = batch.owned;
    }

    void list(std::vector<CssNode>& nodes, const std::string& module,
              const std::string& media_context) {
        Batch batch;
        select_visible(module, batch);
        batch.needles = target_needles(batch.records);
        if (batch.needles)
            batch.needle_finder.emplace(*batch.needles, target_needle_mark(batch.records));
        context(nodes, module, media_context, batch);
    }

    void context(std::vector<CssNode>& nodes, const std::string& module,
                 const std::string& media_context, Batch& batch) {
        static const ExtensionStore kEmpty;
        const ExtensionStore* store = &kEmpty;
        if (!batch.records.empty()) {
            if (!batch.expansion) expand(batch);
            std::unique_ptr<ExtensionStore>& slot = batch.stores[media_context];
            if (!slot) {
                if (!context_ranks) context_ranks = rank_contexts(in.known_contexts);
                slot = std::make_unique<ExtensionStore>(store_for_context(
                    batch.records, batch.expansion, media_context, context_ranks, false));
            }
            store = slot.get();
        }
        if (limit_hit() != LimitHit::None) {
            failure = ApplyFailure{limit_hit(), nodes.empty() ? CssSpan{} : nodes.front().span};
            return;
        }
        visit(nodes, module, media_context, batch, *store);
    }

    void visit(std::vector<CssNode>& nodes, const std::string& module,
               const std::string& media_context, Batch& batch, const ExtensionStore& store) {
        if (util::stack_limit_reached()) return;
        for (CssNode& n : nodes) {
            if (failure) return;
            if (auto* g = std::get_if<CssGroup>(&n.data)) {
                list(g->children, g->label, media_context);
            } else if (auto* a = std::get_if<CssAtRule>(&n.data)) {
                if (is_keyframes(a->name)) continue;
                if (a->name == "media")
                    context(a->children, module, in.media_context_of(a->params), batch);
                else
                    visit(a->children, module, media_context, batch, store);
            } else if (auto* r = std::get_if<CssStyleRule>(&n.data)) {
                if (store.extension_count != 0 && batch.needle_finder && r->selector.texts &&
                    !r->selector.list) {
                    // Written texts with extensions about: placeholders and target names in one
                    // pass over each text.
                    if (std::none_of(r->selector.texts->begin(), r->selector.texts->end(),
                                     [&](const std::string& t) {
                                         return batch.needle_finder->may_name_or_hold_percent(t);
                                     }))
                        continue;
                } else if (!texts_have_placeholder(r->selector) &&
                           (store.extension_count == 0 ||
                            cannot_mention(r->selector, batch.needle_finder))) {
                    continue;
                }
                rule(n, *r, media_context, store, batch);
            }
        }
        // Mostly nothing is left empty: the flags are made from the first node to drop on.
        auto emptied = [](const CssNode& n) {
            if (const auto* g = std::get_if<CssGroup>(&n.data))
                return g->children.empty() || is_blank(n);
            if (const auto* a = std::get_if<CssAtRule>(&n.data))
                return a->has_block && a->children.empty() && !a->keep_empty;
            if (const auto* r = std::get_if<CssStyleRule>(&n.data))
                return !r->selector.texts && !r->selector.list;
            return false;
        };
        const auto first = std::find_if(nodes.begin(), nodes.end(), emptied);
        if (first == nodes.end()) return;
        std::vector<uint8_t> drop(nodes.size(), 0);
        for (size_t i = static_cast<size_t>(first - nodes.begin()); i < nodes.size(); ++i)
            drop[i] = emptied(nodes[i]) ? 1 : 0;
        remove_nodes(nodes, drop);
    }

    registration_memory::RecordsMemory& records_memory(Batch& batch) {
        if (batch.memory) return *batch.memory;
        // Mostly every record is visible everywhere: the key is then made once per walk.
        const bool all =
            batch.records.data() == in.records.data() && batch.records.size() == in.records.size();
        std::optional<std::string> own;
        if (all && !all_records_key)
            all_records_key = registration_memory::records_key(in.records, in.known_contexts);
        const std::string& key =
            all ? *all_records_key
                : own.emplace(registration_memory::records_key(batch.records, in.known_contexts));
        auto [slot, added] = registration_memory::t_memory.stores.try_emplace(key);
        if (added) registration_memory::t_memory.bytes += key.size();
        batch.memory = &slot->second;
        return *batch.memory;
    }

    // The batch expanded, or its expansion from the memory with the match flags of this
    // compilation's records put in.
    void expand(Batch& batch) {
        using registration_memory::kNoFlag;
        // Each batch record's flag, by the index of the first record that holds it.
        std::vector<bool*> owners(batch.records.size(), nullptr);
        const registration_memory::FlagHolders owner_of(batch.records);
        for (size_t i = 0; i < batch.records.size(); ++i)
            if (const std::shared_ptr<bool>& m = batch.records[i].matched)
                if (owner_of.find(m.get()) == i) owners[i] = m.get();
        if (extension_depth() != 0 || limit_hit() != LimitHit::None) {
            batch.expansion = expand_batch_for_store(batch.records);
            return;
        }
        registration_memory::RecordsMemory& memory = records_memory(batch);
        if (memory.expansion &&
            util::stack_has_room(memory.expansion->stack + registration_memory::kStackSlack)) {
            const registration_memory::KeptExpansion& kept = *memory.expansion;
            // Held by the memory alone (the walk of an earlier compilation has ended), the kept
            // expansion takes this compilation's flags in place; a batch of this walk that uses
            // it already keeps it, and this one gets a copy.
            std::shared_ptr<ExpandedBatch> copy =
                kept.expansion.use_count() == 1
                    ? std::const_pointer_cast<ExpandedBatch>(kept.expansion)
                    : std::make_shared<ExpandedBatch>(*kept.expansion);
            auto flag = [&](uint32_t i) {
                return i == kNoFlag ? std::shared_ptr<bool>() : batch.records[i].matched;
            };
            for (size_t i = 0; i < copy->grouped.size(); ++i)
                copy->grouped[i].matched = flag(kept.grouped_flags[i]);
            for (size_t i = 0; i < copy->expanded.extensions.size(); ++i)
                copy->expanded.extensions[i].matched = flag(kept.extension_flags[i]);
            for (uint32_t i : kept.matched) *owners[i] = true;
            set_extension_budget(kept.budget_after);
            batch.expansion = std::move(copy);
            return;
        }
        // Expanded afresh with the flags cleared meanwhile, as for registration.
        std::vector<uint8_t> before(owners.size(), 0);
        for (size_t i = 0; i < owners.size(); ++i)
            if (owners[i]) {
                before[i] = *owners[i] ? 1 : 0;
                *owners[i] = false;
            }
        StackBudget& b = arena::stack_budget();
        arena::StackMeasure measure(arena::current_stack_position());
        const bool measured = measure.measured();
        batch.expansion = expand_batch_for_store(batch.records);
        const size_t used = measure.finish();
        registration_memory::KeptExpansion kept;
        for (size_t i = 0; i < owners.size(); ++i)
            if (owners[i]) {
                if (*owners[i]) kept.matched.push_back(static_cast<uint32_t>(i));
                if (before[i]) *owners[i] = true;
            }
        if (!measured || b.state != BudgetState::Normal || limit_hit() != LimitHit::None ||
            memory_full)
            return;
        // Every expanded record's flag must be one of the batch's, to be put in again.
        auto index = [&](const Extension& e, std::vector<uint32_t>& out) {
            if (!e.matched) {
                out.push_back(kNoFlag);
                return true;
            }
            const size_t holder = owner_of.find(e.matched.get());
            if (holder == registration_memory::FlagHolders::kNone) return false;
            out.push_back(static_cast<uint32_t>(holder));
            return true;
        };
        size_t bytes = 0;
        for (const Extension& e : batch.expansion->grouped) {
            if (!index(e, kept.grouped_flags)) return;
            bytes += sizeof(Extension) + e.extenders.size() * 64;
        }
        for (const Extension& e : batch.expansion->expanded.extensions) {
            if (!index(e, kept.extension_flags)) return;
            bytes += sizeof(Extension) + e.extenders.size() * 64;
        }
        kept.expansion = batch.expansion;
        kept.budget_after = extension_budget();
        kept.stack = used;
        registration_memory::Memory& all = registration_memory::t_memory;
        if (all.bytes + bytes > registration_memory::kMaxBytes) {
            memory_full = true;
            return;
        }
        all.bytes += bytes;
        memory.expansion = std::move(kept);
    }

    RememberedStore& remembered_store(Batch& batch, const ExtensionStore& store,
                                      const std::string& media_context) {
        auto [it, fresh] = batch.remembered.try_emplace(&store);
        RememberedStore& r = it->second;
        if (!fresh) return r;
        r.entries = &records_memory(batch).contexts[media_context];
        if (batch.flags_ready) return r;
        batch.flags_ready = true;
        // Registration reads its records from the expansion's groups and records (the rest are
        // copies of or pointers to them), in an order that an expansion of the same records
        // repeats; each flag is counted at its first appearance.
        std::vector<bool*> all;
        for (const Extension& e : batch.expansion->grouped)
            if (e.matched) all.push_back(e.matched.get());
        for (const Extension& e : batch.expansion->expanded.extensions)
            if (e.matched) all.push_back(e.matched.get());
        std::vector<bool*> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::vector<uint8_t> taken(sorted.size(), 0);
        batch.flags.reserve(sorted.size());
        for (bool* f : all) {
            const size_t at = static_cast<size_t>(
                std::lower_bound(sorted.begin(), sorted.end(), f) - sorted.begin());
            if (!taken[at]) {
                taken[at] = 1;
                batch.flags.push_back(f);
            }
        }
        return r;
    }

    void rule(CssNode& n, CssStyleRule& r, const std::string& media_context,
              const ExtensionStore& store, Batch& batch) {
        const uint64_t ordinal = batch.all_downstream && r.extension_ordinal != ~uint64_t{0}
                                     ? ~uint64_t{0} - 1
                                     : r.extension_ordinal;
        // Only rules in text form at depth 0 are remembered: their text is the whole input.
        const bool rememberable = r.selector.texts && !r.selector.list && extension_depth() == 0 &&
                                  limit_hit() == LimitHit::None && store.extension_count != 0;
        if (!rememberable) {
            register_rule(n, r, media_context, store, ordinal, batch.downstream_from);
            return;
        }
        std::string key;
        for (size_t i = 0; i < r.selector.texts->size(); ++i) {
            if (i) key += ", ";
            key += (*r.selector.texts)[i];
        }
        const size_t text_size = key.size();
        registration_memory::put_size(key, r.line_breaks.size());
        key.append(r.line_breaks.begin(), r.line_breaks.end());
        registration_memory::put_size(key, ordinal);
        registration_memory::put_size(key, batch.downstream_from);
        RememberedStore& remembered = remembered_store(batch, store, media_context);
        auto found = remembered.entries->find(key);
        if (found != remembered.entries->end() &&
            util::stack_has_room(found->second.stack + registration_memory::kStackSlack)) {
            const registration_memory::Entry& e = found->second;
            for (uint32_t f : e.matched) *batch.flags[f] = true;
            set_extension_budget(e.budget_after);
            if (e.unchanged) return;
            if (e.nothing_left) {
                r.selector = CssSelector{};
                return;
            }
            r.selector = CssSelector{nullptr, e.list};
            r.line_breaks = e.line_breaks;
            return;
        }

        // Registered afresh, with every match flag cleared meanwhile so that the flags it sets
        // are seen (registration only ever sets them); the flags set before are put back after.
        std::vector<uint8_t> before(batch.flags.size());
        for (size_t i = 0; i < batch.flags.size(); ++i) {
            before[i] = *batch.flags[i] ? 1 : 0;
            *batch.flags[i] = false;
        }
        StackBudget& b = arena::stack_budget();
        arena::StackMeasure measure(arena::current_stack_position());
        const bool measured = measure.measured();
        std::optional<SelectorList> list =
            parse_selector(std::string_view(key).substr(0, text_size));
        registration_memory::Entry e;
        RegistrationResult result;
        if (list)
            result = register_style_rule(*list, r.line_breaks, store, media_context, ordinal,
                                         batch.downstream_from);
        const size_t used = measure.finish();
        for (size_t i = 0; i < batch.flags.size(); ++i) {
            if (*batch.flags[i]) e.matched.push_back(static_cast<uint32_t>(i));
            if (before[i]) *batch.flags[i] = true;
        }
        if (!list) return;
        if (limit_hit() != LimitHit::None) {
            failure = ApplyFailure{limit_hit(), n.span};
            return;
        }
        e.nothing_left = result.nothing_left;
        e.unchanged = !result.nothing_left && selector_list_eq(result.selectors, *list);
        if (!e.nothing_left && !e.unchanged) {
            std::vector<std::string> texts = selectors_to_strings(result.selectors);
            e.list = std::make_shared<const ParsedSelectorList>(std::move(result.selectors),
                                                                std::move(texts));
            e.line_breaks = result.line_breaks;
        }
        e.budget_after = extension_budget();
        e.stack = used;
        if (e.nothing_left) {
            r.selector = CssSelector{};
        } else if (!e.unchanged) {
            r.selector = CssSelector{nullptr, e.list};
            r.line_breaks = std::move(result.line_breaks);
        }
        registration_memory::Memory& memory = registration_memory::t_memory;
        if (!measured || b.state != BudgetState::Normal || memory_full) return;
        const size_t bytes = registration_memory::entry_bytes(key, e);
        if (memory.entries >= registration_memory::kMaxEntries ||
            memory.bytes + bytes > registration_memory::kMaxBytes) {
            memory_full = true;
            return;
        }
        if (remembered.entries->insert_or_assign(std::move(key), std::move(e)).second) {
            ++memory.entries;
            memory.bytes += bytes;
        }
    }

    void register_rule(CssNode& n, CssStyleRule& r, const std::string& media_context,
                       const ExtensionStore& store, uint64_t ordinal, uint64_t downstream_from) {
        SelectorList parsed_list;
        if (const auto* parsed = dynamic_cast<const ParsedSelectorList*>(r.selector.list.get())) {
            parsed_list = parsed->list();
        } else {
            std::vector<std::string> texts = selector_texts(r.selector);
            std::string joined;
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i) joined += ", ";
                joined += texts[i];
            }
            std::optional<SelectorList> list = parse_selector(joined);
            if (!list) return;
            parsed_list = std::move(*list);
        }
        RegistrationResult result = register_style_rule(parsed_list, r.line_breaks, store,
                                                        media_context, ordinal, downstream_from);
        if (limit_hit() != LimitHit::None) {
            failure = ApplyFailure{limit_hit(), n.span};
            return;
        }
        if (result.nothing_left) {
            r.selector = CssSelector{};
            return;
        }
        // Rules no extension changed keep their text form (and its exact spelling).
        if (!r.selector.list && selector_list_eq(result.selectors, parsed_list)) return;
        r.selector = CssSelector{nullptr, std::make_shared<ParsedSelectorList>(std::move(result.selectors))};
        r.line_breaks = std::move(result.line_breaks);
    }
};

}  // namespace

bool extension_visible(const Extension& record, const std::string& owner,
                       const std::string& list_module, const ReachSets& reach,
                       const PrivateAccess* private_access) {
    bool candidate = owner == list_module;
    if (!candidate) {
        auto it = reach.find(owner);
        candidate = it != reach.end() && it->second.contains(list_module);
    }
    if (!candidate) return false;
    const bool private_target = record.target && record.target->kind == SimpleKind::Placeholder &&
                                !record.target->text.empty() &&
                                (record.target->text[0] == '-' || record.target->text[0] == '_');
    if (!private_target || owner == list_module) return true;
    if (!private_access) return false;
    auto it = private_access->find(list_module);
    return it != private_access->end() &&
           std::find(it->second.begin(), it->second.end(), owner) != it->second.end();
}

size_t next_visible_extension(std::span<const Extension> records,
                              std::span<const std::string> owners, size_t from,
                              const std::string& list_module, const ReachSets& reach,
                              const PrivateAccess* private_access) {
    for (size_t i = from; i < records.size() && i < owners.size(); ++i)
        if (extension_visible(records[i], owners[i], list_module, reach, private_access)) return i;
    return records.size();
}

size_t remembered_registrations() {
    return registration_memory::t_memory.entries;
}

std::optional<ApplyFailure> apply_extensions(std::vector<CssNode>& nodes,
                                             const std::string& module_url,
                                             const std::string& media_context,
                                             const ApplyInputs& inputs) {
    // The rules of one walk share their pseudo-classes' arguments.
    ArgumentMemoScope memo;
    registration_memory::Memory& remembered = registration_memory::t_memory;
    if (remembered.entries >= registration_memory::kMaxEntries ||
        remembered.bytes >= registration_memory::kMaxBytes) {
        remembered.stores.clear();
        remembered.entries = 0;
        remembered.bytes = 0;
    }
    Walk walk{inputs, std::nullopt};
    walk.list(nodes, module_url, media_context);
    return walk.failure;
}

}  // namespace lirra::selector
