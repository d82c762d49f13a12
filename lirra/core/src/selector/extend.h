// The @extend engine: extending one complex selector and a list through a work queue, expanding
// a batch of extensions over each other's extenders, applying one group to a rule's selectors,
// removing placeholders, style-rule registration, and the extension behind selector.extend()
// and selector.replace(). Nothing here reports to the user; a cap or the budget that cuts a
// result records it (selector::note_limit_hit) for the caller to turn into an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "emit/css_tree.h"
#include "selector/extension.h"
#include "selector/model.h"
#include "selector/pseudo.h"
#include "selector/sets.h"

namespace lirra::selector {

// While one is open on the thread, the selector arguments of pseudo-classes that extension
// reads are kept by text for every rule registered meanwhile (a nested one uses the open one).
class ArgumentMemoScope {
  public:
    ArgumentMemoScope();
    ~ArgumentMemoScope();
    ArgumentMemoScope(const ArgumentMemoScope&) = delete;
    ArgumentMemoScope& operator=(const ArgumentMemoScope&) = delete;

    struct Memo;

  private:
    std::unique_ptr<Memo> memo_;  // none while an outer scope's is used
    Memo* previous_;
};

// The pseudo selectors that replace one whose selector argument was extended; none: it stays.
std::optional<std::vector<SimpleSelector>> rebuild_extended_pseudo(
    const PseudoArgumentParts& parts, std::span<const ComplexSelector> argument_list,
    std::vector<ComplexSelector> extended);

// Hashing and equality of selectors held elsewhere (the extenders in their records), through
// pointers to them.
struct ComplexSelectorRefHash {
    size_t operator()(const ComplexSelector* c) const { return ComplexSelectorHash{}(*c); }
};
struct ComplexSelectorRefEqual {
    bool operator()(const ComplexSelector* a, const ComplexSelector* b) const {
        return complex_selector_eq(*a, *b);
    }
};
using ComplexSelectorRefSet =
    std::unordered_set<const ComplexSelector*, ComplexSelectorRefHash, ComplexSelectorRefEqual>;

std::vector<TrimCandidate> extend_complex(const ComplexSelector& selector, uint8_t carried,
                                          bool pre_existing,
                                          const std::optional<std::string>& media_context,
                                          ExtensionView extensions,
                                          const ComplexSelectorRefSet& flagged_extenders,
                                          bool paths_outer);

struct QueueResult {
    std::vector<TrimCandidate> results;
    bool changed = false;
};
QueueResult extend_selector_queue(std::span<const ComplexSelector> selectors,
                                  std::span<const uint8_t> carried,
                                  std::span<const uint8_t> pre_existing,
                                  const std::optional<std::string>& media_context,
                                  ExtensionView extensions, bool paths_outer,
                                  bool requeue);

// Whether a selector inside a selector pseudo-class argument of `x` mentions one of `set`.
bool pseudo_args_contain_any(const ComplexSelector& x, const SimpleSelectorSet& set);

struct ExpandedExtensions {
    std::vector<std::vector<Extension>> groups;
    std::vector<Extension> extensions;
    std::vector<uint64_t> group_ends;
    bool any_superseded = false;  // some record of `extensions` has a superseded_at
};
ExpandedExtensions expand_extension_batch(std::span<const Extension> batch);

std::vector<ContextCandidate> extend_by_group(std::vector<ContextCandidate> candidates,
                                              std::span<const Extension> group,
                                              const std::string& media_context,
                                              const SourceSpecificityMap& source);

struct RegistrationResult {
    std::vector<ComplexSelector> selectors;
    SelectorLineBreaks line_breaks;
    bool nothing_left = false;
};
RegistrationResult remove_placeholders(std::vector<TrimCandidate> working);

inline constexpr uint64_t kNoRuleOrdinal = ~uint64_t{0};
void collect_simple_selector_set(const ComplexSelector& selector, SimpleSelectorSet& set);
RegistrationResult register_style_rule(std::span<const ComplexSelector> selectors,
                                       std::span<const uint8_t> line_breaks,
                                       const ExtensionStore& store,
                                       const std::string& media_context, uint64_t rule_ordinal,
                                       uint64_t downstream_from = kNoRuleOrdinal);

// A batch expanded once, and the store of each media context it is applied in.
struct ExpandedBatch {
    ExpandedExtensions expanded;
    std::shared_ptr<const SourceSpecificityMap> source_specificities;
    uint64_t budget_spent = 0;
    SimpleSelectorSet targets;
    // The records of every group in one array, group after group: merged groups are slices.
    std::vector<Extension> grouped;
    std::vector<size_t> group_starts;  // one per group, and the end
    // Some extender holds a selector pseudo-class whose argument mentions a batch target.
    bool extenders_mention_targets = false;
};
std::shared_ptr<const ExpandedBatch> expand_batch_for_store(std::span<const Extension> batch);
// The ranks of the media contexts, in the order given.
std::shared_ptr<const ContextRanks> rank_contexts(std::span<const std::string> known_contexts);
ExtensionStore store_for_context(std::span<const Extension> batch,
                                 std::shared_ptr<const ExpandedBatch> expansion,
                                 const std::string& media_context,
                                 std::shared_ptr<const ContextRanks> context_ranks,
                                 bool ignore_media_context);
// The store of one batch applied in `media_context` (expansion and store in one step).
ExtensionStore build_extension_store(std::span<const Extension> batch,
                                     const std::string& media_context,
                                     std::span<const std::string> known_contexts,
                                     bool ignore_media_context);

enum class ExtendMode : uint8_t { Extend = 0, Replace = 1 };
std::vector<ComplexSelector> extend_list_for_function(std::span<const ComplexSelector> selectors,
                                                      std::span<const CompoundSelector> targets,
                                                      std::span<const ComplexSelector> extenders,
                                                      ExtendMode mode);
std::vector<ComplexSelector> extend_complex_for_function(const ComplexSelector& selector,
                                                         std::span<const CompoundSelector> targets,
                                                         std::span<const ComplexSelector> extenders,
                                                         ExtendMode mode);

}  // namespace lirra::selector
