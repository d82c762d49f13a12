// The module system's operations: loading and configuring modules, @use of files, @forward, and
// the lookups of members of loaded modules.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "eval/evaluator.h"

namespace lirra::eval::modules {

// A property declaration or an @extend at the top level of the statements, or inside their
// top-level control flow.
// Where a statement stands that only a style rule may hold (a declaration or an @extend), at the
// top level or in control rules there; none when there is none.
std::optional<SourceSpan> top_level_declaration_span(std::span<const ast::Statement> statements);

struct LoadedModule {
    SharedModule module;
    std::vector<std::string> used;  // configuration names that count as used
};

bool is_valid_identifier(std::string_view text);
// The namespace an @use without "as" binds: the URL's last segment without a leading "_" and
// anything from its first ".".
Result<std::string> default_namespace(std::string_view url, SourceSpan span);
Result<Configuration> build_configuration(Evaluator& ev,
                                          std::span<const ast::ConfiguredVariable> items);

// Canonicalizes and loads the URL, or reuses the module this compilation loaded before, and
// places its CSS at the target (copied in place for load-css, else referenced once).
Result<LoadedModule> load_module(Evaluator& ev, std::string_view url, Configuration configuration,
                                 uint32_t configuration_id, SourceSpan span,
                                 std::span<const std::string> parents, bool is_load_css,
                                 OutputTarget& target);
// Parses loaded text by its syntax and checks statement placement; errors point into the file.
// An @import'ed stylesheet with a declaration or @extend at its top level (or in its top-level
// control flow) fails with "expected "{"." before the placement check. Text the importer left
// unchecked that is not UTF-8 fails as the importer's load would, at `read_error_span` if given.
Result<std::shared_ptr<const ast::Stylesheet>> parse_loaded_stylesheet(
    Evaluator& ev, const std::string& canonical, const importer::LoadedStylesheet& loaded,
    bool imported = false, std::optional<SourceSpan> read_error_span = std::nullopt);

EvalOutcome evaluate_use_of_file(Evaluator& ev, const ast::Statement::UseRule& rule,
                                 std::span<const std::string> parents, OutputTarget& target);
EvalOutcome evaluate_forward_rule(Evaluator& ev, const ast::Statement::ForwardRule& rule,
                                  std::span<const std::string> parents, OutputTarget& target);

// Exactly one blank line after each style rule and no other blank lines; `carry` says a blank
// line is due before the next node, in and out.
std::vector<CssNode> normalize_css_blank_lines(std::vector<CssNode> nodes, bool& carry);

// Module CSS copies. A key holding "#copy" or "#import" names a copy, any other a module.
bool is_copy_key(std::string_view key);
// Records a new copy of `source_key` (a module or an earlier copy) placed by `user_key` in the
// running module, under the media queries in effect; its key joins the running module's
// dependencies. Returns the key and the record's index.
std::pair<std::string, size_t> make_css_copy(Evaluator& ev, const std::string& source_key,
                                             const std::string& user_key, bool import_flag);
// Copies a module's node list for a copy: copy blocks inside are copied again under new keys
// (their indexes and old keys reported); at the top level, the blocks of modules the copied one
// used are left out, since their CSS stays where it first appeared.
std::vector<CssNode> copy_css_for_copy(Evaluator& ev, const std::vector<CssNode>& nodes,
                                       const std::string& user_key, bool import_flag,
                                       bool top_level, std::vector<size_t>& new_copies,
                                       std::unordered_set<std::string>& recopied);
// The module's CSS as copy blocks, those of the modules it loaded first (each once). Inside a
// file brought in by @import the keys read "#import" and, unless `fresh`, a module copied there
// before is not copied again.
// Fails (without a position) when a copy's merged media queries would pass the bound of one text.
Result<std::vector<CssNode>> copy_module_css_here(Evaluator& ev, const std::string& url,
                                                  bool fresh);

// meta.load-css: the module's CSS copied in place (under the enclosing rule's selectors).
EvalOutcome load_css(Evaluator& ev, std::vector<value::Value> positional,
                     std::vector<std::pair<std::string, value::Value>> named, bool has_content,
                     SourceSpan span, std::span<const std::string> parents, OutputTarget& target);

// A stylesheet's name in messages and traces: a file's path relative to the base directory (or
// the working directory), else the URL's last segment, else the URL as written.
std::string url_display_name(const Evaluator& ev, const std::string& url,
                             std::string_view written = {});

// The scope of the @extend rules of one module: its own key, the modules and copies it reaches,
// the owners of every copy, and whether the target is a private placeholder ("-" or "_" first).
struct ExtensionScope {
    std::string_view own;
    const std::unordered_set<std::string>* reach = nullptr;
    const std::unordered_map<std::string, std::vector<std::string>>* owners = nullptr;
    bool private_target = false;
};
// Whether the CSS of module (or copy) `key` is within the scope: its own; for a public target
// what it reaches; for a private one the copies that list it as an owner.
bool member_visible(const ExtensionScope& scope, std::string_view key);

// The final @extend pass: reach per extension, the two media checks, every extension applied to
// the combined tree, then the first mandatory extension whose target exists nowhere it reaches.
Status combine_module_css(Evaluator& ev, std::vector<CssNode>& root);

const Module* as_module(const ModuleHandle& handle);
const Module* user_module_by_namespace(const Evaluator& ev, std::string_view ns);
// A module's variable after following its forwarding aliases; null when it has none. `held_as`
// receives its name in the module that holds it (another one behind a forward prefix).
value::Value* module_variable_slot(const Module& module, std::string_view name,
                                   std::string* held_as = nullptr);
std::shared_ptr<const value::CallableBase> module_function(const Module& module,
                                                           std::string_view name);
std::shared_ptr<const value::CallableBase> module_mixin(const Module& module,
                                                        std::string_view name);
// Whether a name (outermost prefix removed) passes every step of a forward chain; kind 0
// functions and mixins, 1 variables.
bool member_passes_filters(const ForwardChain& chain, std::string_view name, int kind);
// (built-in module, member) pairs a user module forwards under the name; kind 0 function,
// 1 mixin, 2 variable.
std::vector<std::pair<std::string, std::string>> forwarded_builtin_members(const Module& module,
                                                                           std::string_view name,
                                                                           int kind);
// The modules used without a namespace that have the (public) member.
std::vector<SharedModule> find_in_each_global_user_module(const Evaluator& ev,
                                                          std::string_view name, int kind);
// Asked of every plain name that is not found in scope: mostly no module is used without a
// namespace, and the answer is known before any call.
inline std::vector<SharedModule> find_in_global_user_modules(const Evaluator& ev,
                                                             std::string_view name, int kind) {
    if (ev.modules.global_modules->empty()) return {};
    return find_in_each_global_user_module(ev, name, kind);
}

}  // namespace lirra::eval::modules

namespace lirra::eval {

// ---- The across-media check of @extend --------------------------------------------------------

// A 1-based line and column (in code points) with a byte length, in source `source_id` (a 1-based
// index into the compilation's source table; 0 names none).
using LocatedSpan = MediaQuerySpan;

// The extension in force from a registered position on, and a word the combining step keeps
// with it.
struct TargetSlot {
    size_t extension = 0;
    uint64_t value = 0;
};

// Where an @extend target was registered: ascending positions, each with the slot in force from
// there on (parallel, never empty), the registering module, and the target itself.
struct TargetRegistration {
    std::vector<uint64_t> positions;
    std::vector<std::optional<TargetSlot>> slots;
    std::string module_url;
    selector::SimpleSelector target;
};

inline constexpr std::string_view kAcrossMediaMessage =
    "You may not @extend selectors across media queries.";

struct MediaConflict {
    uint64_t order = 0;  // 2 x rule position, or 2 x first registered position + 1
    std::optional<LocatedSpan> extend_span;
    bool unlocated = false;
    std::optional<LocatedSpan> extended_selector;
    std::optional<LocatedSpan> rule_span;
    std::optional<LocatedSpan> rule_media_span;  // the @media the extended rule stands in
    uint64_t slot_value = 0;
    uint64_t extend_index = 0;
    bool before_first = false;
};

// The finding kept by the combining step: an across-media conflict, or (without `across`) its own
// same-selector finding, which counts as located.
struct StoredConflict {
    uint64_t order = 0;
    bool unlocated = false;
    std::optional<MediaConflict> across;
};

// A style rule as the check sees it.
struct MediaCheckRule {
    std::optional<LocatedSpan> span;
    std::function<bool(const selector::SimpleSelector&)> contains_target;
    std::span<const std::string> texts;
    std::optional<std::string_view> media_context;
    std::optional<uint64_t> position;  // absent counts as 0
    std::optional<CssSpan> selector_span;
    std::optional<LocatedSpan> media_span;
    // When given, the registrations (by index, ascending) whose target the rule may hold: the
    // others are passed over, as `contains_target` would refuse them anyway.
    std::optional<std::span<const size_t>> candidates;
};

using ExtendedSelectorLocator = std::function<std::optional<LocatedSpan>(
    const CssSpan& selector_span, std::span<const std::string> rule_texts,
    const selector::SimpleSelector& target)>;

class RegistrationsByTarget;

struct MediaCheckContext {
    std::span<const TargetRegistration> registrations;
    std::span<const Extension> extensions;
    std::optional<StoredConflict>* stored = nullptr;
    ExtendedSelectorLocator locate;
    // May be null: every rule is then checked against every registration.
    const RegistrationsByTarget* by_target = nullptr;
};

// The registrations of a check by their target, to find the few whose target a rule's simple
// selectors can be: a rule is mostly checked against many registrations and holds few of them.
class RegistrationsByTarget {
  public:
    explicit RegistrationsByTarget(std::span<const TargetRegistration> registrations);
    // The registrations whose target may equal one of `simples`, ascending, into `out`.
    void candidates(std::span<const selector::SimpleSelector> simples,
                    std::vector<size_t>& out) const;

  private:
    std::span<const TargetRegistration> registrations_;
    std::unordered_map<std::string_view, std::vector<size_t>> by_text_;
    std::vector<size_t> universal_;  // compared by namespace, whatever their text
};

// Checks one style rule against every registration the predicate lets through; keeps the
// conflict with the smallest (order, unlocated) pair, the first found of equal pairs.
void check_extends_media_context(const MediaCheckContext& context,
                                 const std::function<bool(const TargetRegistration&)>& visible,
                                 const MediaCheckRule& rule);

namespace modules {
// Answers about selector-text lists kept by their address, for lists that live through the whole
// check: the combined tree's rules mostly hold the very lists their records do.
class SelectorTextAnswers {
  public:
    explicit SelectorTextAnswers(size_t expected);
    // The first answer given for a list stays.
    void add(const std::vector<std::string>* texts, bool answer);
    // None when the list was never answered.
    std::optional<bool> find(const std::vector<std::string>* texts) const;

  private:
    size_t slot(const std::vector<std::string>* texts) const;
    // A list's address with its answer in the low bit (a list is aligned to more than one
    // byte); 0: a free slot.
    std::vector<uintptr_t> slots_;
    unsigned shift_ = 0;
};

// The walk of the combined CSS tree for the across-media check: every style rule outside
// @keyframes, seen from the module of the innermost group around it (the label) and under the
// media context of the innermost @media, is checked against the registrations visible there.
struct ForwardedMembersWalk {
    const MediaCheckContext* check = nullptr;
    // Whether the texts of a rule may name a registration's target, as far as the records
    // already told (none: every rule's texts are read).
    const SelectorTextAnswers* known_texts = nullptr;
    // The records already checked, by the address of their texts (sorted by it). A rule of the
    // tree that holds a record's very list under the record's module (not a copy), media
    // context, position and span would be checked just as the record was, against a finding
    // that can only have improved since: it is passed over.
    std::span<const std::pair<const std::vector<std::string>*, const StyleRuleRecord*>>
        checked_records;
    std::function<bool(const std::string& module, const TargetRegistration&)> visible;
    std::function<std::string(const std::string& params)> media_context_of;
};
void collect_forwarded_members(const ForwardedMembersWalk& walk, const std::vector<CssNode>& nodes,
                               const std::string& module,
                               const std::optional<std::string>& media_context);
}  // namespace modules

// The texts recorded under `key`, without `own_text` and the excluded ones, appended to
// `output` in registration order (texts without a number last, the order recorded kept).
struct TargetExtenders {
    std::unordered_map<std::string, std::vector<std::string>> by_key;
    std::unordered_map<std::string, uint64_t> registration_order;
};
void extenders_of_target(const TargetExtenders& store, std::string_view own_text,
                         std::string_view key, std::vector<std::string>& output,
                         const std::unordered_set<std::string>& excluded);

}  // namespace lirra::eval
