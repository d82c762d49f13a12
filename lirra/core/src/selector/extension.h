// The records of the @extend engine: the extension record (one @extend, or one derived from
// another), the store of one batch, the per-selector record of a rule being extended, the
// candidates of trimming with the source-specificity map that bounds it, and the two per-thread
// counters that bound the work (the extension budget and the nesting depth of pseudo arguments).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "emit/css_tree.h"
#include "selector/model.h"
#include "selector/sets.h"
#include "util/name_table.h"
#include "util/shared.h"

namespace lirra::selector {

inline constexpr uint64_t kExtensionBudget = 20000;
inline constexpr uint32_t kMaxExtensionDepth = 7;
inline constexpr size_t kTrimLimit = 100;
// Every combinatorial product (weave prefixes and paths, extender choices) stops here.
inline constexpr size_t kProductLimit = 100000;

// Simple selector -> the specificity of the first extender that mentions it.
using SourceSpecificityMap = SimpleSelectorMap<uint64_t>;

struct TrimCandidate {
    ComplexSelector selector;
    uint8_t carried = 0;  // handed back unchanged (a style rule's line-break flag)
    bool pre_existing = false;
};

// The engine's record of one @extend (distinct from the evaluator's entry that makes it).
struct Extension {
    std::optional<SimpleSelector> target;
    std::vector<ComplexSelector> extenders;
    SelectorLineBreaks extender_flags;  // 1: a flagged extender; a missing byte counts as 0
    std::string media_context;            // empty at the top level
    std::optional<std::string> applied_media_context;
    std::shared_ptr<bool> matched;                // shared by every copy
    std::shared_ptr<util::NameSet> media_set;     // shared by every copy
    uint64_t ordinal = 0;
    // For a record made by extending another record's extender: that record's ordinal.
    uint64_t source_ordinal = 0;
    // The ordinal of the @extend whose extenders rewrote this record's extender into something
    // else (a selector pseudo-class whose argument list grew): from then on the rewritten record
    // stands in its place. kNotSuperseded while it stands.
    uint64_t superseded_at = ~uint64_t{0};
    bool optional = false;
    bool reextended = false;
    // The module that made the record (0: none known), and the modules whose records' extenders
    // its extenders may extend, sorted (null: every record's): a module's own, and those of the
    // modules it loads, never those of a module beside it.
    uint32_t owner = 0;
    std::shared_ptr<const std::vector<uint32_t>> reaches;
};
inline constexpr uint64_t kNotSuperseded = ~uint64_t{0};

// Whether record `by` may extend the extenders of record `of`.
inline bool may_rewrite(const Extension& by, const Extension& of) {
    return !by.reaches || of.owner == 0 ||
           std::binary_search(by.reaches->begin(), by.reaches->end(), of.owner);
}

// The records an extension step reads: a run of records where they stand, or records held
// elsewhere through a list of pointers to them (a selection in another order, not copied).
class ExtensionView {
  public:
    ExtensionView() = default;
    ExtensionView(std::span<const Extension> records)
        : data_(records.data()), size_(records.size()) {}
    ExtensionView(const std::vector<Extension>& records)
        : ExtensionView(std::span<const Extension>(records)) {}
    explicit ExtensionView(std::span<const Extension* const> records)
        : data_(records.data()), size_(records.size() | kByPointer) {}

    size_t size() const { return size_ & ~kByPointer; }
    bool empty() const { return size() == 0; }
    const Extension& operator[](size_t i) const {
        return by_pointer() ? *pointers()[i] : records()[i];
    }

    class iterator {
      public:
        iterator(const ExtensionView* view, size_t at) : view_(view), at_(at) {}
        const Extension& operator*() const { return (*view_)[at_]; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

      private:
        const ExtensionView* view_;
        size_t at_;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }
    // Calls `f` on each record in order until it returns true; whether one did. The two forms
    // are looped apart, so the hot loops pay no test per record.
    template <class F>
    [[gnu::always_inline]] bool any_of(F&& f) const {
        const size_t n = size();
        if (by_pointer()) {
            for (const Extension* const* r = pointers(); r != pointers() + n; ++r)
                if (f(**r)) return true;
        } else {
            for (const Extension* d = records(); d != records() + n; ++d)
                if (f(*d)) return true;
        }
        return false;
    }

  private:
    // Two words, so that the view passes in registers as a span does.
    static constexpr size_t kByPointer = size_t{1} << (sizeof(size_t) * 8 - 1);
    bool by_pointer() const { return (size_ & kByPointer) != 0; }
    const Extension* records() const { return static_cast<const Extension*>(data_); }
    const Extension* const* pointers() const { return static_cast<const Extension* const*>(data_); }
    const void* data_ = nullptr;
    size_t size_ = 0;
};
// The groups and records are views into the batch's expansion, which every media context's
// store shares (kept alive by `owner`).
struct GroupTargets;  // the extend engine's own

using ContextRanks = std::unordered_map<std::string, uint64_t>;

struct ExtensionStore {
    std::vector<std::span<const Extension>> groups;
    std::span<const Extension> extensions;
    std::shared_ptr<const void> owner;

    ExtensionStore() = default;
    ExtensionStore(ExtensionStore&&) = default;
    ExtensionStore& operator=(ExtensionStore&&) = default;
    ExtensionStore(const ExtensionStore&) = delete;
    ExtensionStore& operator=(const ExtensionStore&) = delete;

    std::vector<uint64_t> group_ends;
    std::vector<uint64_t> group_ordinals;
    std::vector<uint8_t> group_in_context;
    // Each media context's place in first-seen order, shared by the stores of one walk (none
    // when media contexts are ignored).
    std::shared_ptr<const ContextRanks> context_ranks;
    std::shared_ptr<const SourceSpecificityMap> source_specificities;
    uint64_t extension_count = 0;
    uint64_t budget_spent = 0;
    bool ignore_media_context = false;
    bool all_in_context = false;
    bool extenders_reach_targets = false;
    bool any_superseded = false;  // some record of `extensions` was superseded
    // With any_superseded: the records of `extensions` that still stand, in order.
    std::vector<Extension> standing;
    // Every target of the batch: a rule that mentions none of them (pseudo arguments included)
    // cannot change, so registration skips the extension work for it. The expansion's own set,
    // which `owner` keeps (none: no target).
    const SimpleSelectorSet* all_targets = nullptr;
    // What registration hands the work queue, kept from one rule to the next since it depends on
    // the store alone: the records of the other media contexts in their order (by context), and
    // the records of the last run of earlier groups.
    mutable std::unordered_map<std::string, std::vector<const Extension*>> other_context_records;
    mutable std::vector<size_t> earlier_groups;
    mutable std::vector<Extension> earlier_records;
    // Each group's targets, their signature bits and its flagged extenders, made the first time
    // a rule meets the group and kept for the rules after it (by group index).
    mutable std::vector<std::shared_ptr<const GroupTargets>> group_targets;
};

struct ContextCandidate {
    ComplexSelector selector;
    uint8_t carried = 0;
    bool pre_existing = false;
    // Shared: every group pass hands each candidate on with a context, mostly the same one.
    util::SharedString media_context;
};

// The per-thread budget (complex-selector extensions still allowed) and nesting depth.
uint64_t extension_budget();
void set_extension_budget(uint64_t units);
// Takes one unit; false (and nothing taken) when the budget is spent.
bool spend_extension_unit();
uint32_t extension_depth();
// Raises the nesting depth for its lifetime.
class ExtensionDepthScope {
  public:
    ExtensionDepthScope();
    ~ExtensionDepthScope();
    ExtensionDepthScope(const ExtensionDepthScope&) = delete;
    ExtensionDepthScope& operator=(const ExtensionDepthScope&) = delete;
};

// Set when a product or the budget cut a result short; read and cleared by the caller that
// reports it (the selector functions, style-rule registration, batch expansion).
enum class LimitHit : uint8_t { None = 0, Product = 1, Budget = 2 };
LimitHit limit_hit();
void note_limit_hit(LimitHit hit);
void clear_limit_hit();
inline constexpr std::string_view kProductLimitMessage =
    "Selector operation exceeds the limit of 100000 selectors.";
inline constexpr std::string_view kBudgetLimitMessage =
    "@extend exceeds the limit of 20000 extension steps.";

SourceSpecificityMap source_specificity_map(ExtensionView records);
Extension clone_extension(const Extension& e);
Extension derive_extension(const Extension& existing, SimpleSelector target,
                           ComplexSelector extender, uint8_t flag);

// Walks the records of the listed groups in list order (group g is the slice of `extensions`
// from the end of group g - 1, or 0, to `group_ends[g]`), then the trailing records, giving a
// copy of each; none once everything has been given.
struct ExtensionCursor {
    size_t group = 0;
    size_t offset = 0;
    size_t trailing = 0;
};
std::optional<Extension> next_extension(std::span<const Extension> extensions,
                                        std::span<const uint64_t> group_ends,
                                        std::span<const size_t> groups,
                                        std::span<const Extension> trailing,
                                        ExtensionCursor& cursor);

// More than 100 candidates come back unchanged; otherwise generated selectors that a kept
// selector of at least their source specificity already covers are dropped, and repeated
// pre-existing selectors are kept once.
std::vector<TrimCandidate> trim_complex_selectors(std::vector<TrimCandidate> candidates,
                                                  const SourceSpecificityMap& map);
std::vector<ComplexSelector> trim_flagged_selectors(
    std::vector<std::pair<ComplexSelector, bool>> pairs, const SourceSpecificityMap& map);

// ---- Weave support -------------------------------------------------------------------------

using PartGroup = std::vector<ComplexPart>;
using LengthTable = std::vector<std::vector<uint64_t>>;
using SelectionTable = std::vector<std::vector<std::optional<PartGroup>>>;

void lcs_backtrack(long i, long j, const LengthTable& lengths, const SelectionTable& selections,
                   std::vector<PartGroup>& out);
// Removes and gives the front part when its compound has :root, :scope, :host or :host-context.
std::optional<ComplexPart> take_rootish_front(std::deque<ComplexPart>& queue);

}  // namespace lirra::selector
