// The evaluation state of one compilation and the places evaluated CSS goes. One `Evaluator` is
// made per compilation and passed by reference to every evaluating routine; it holds the scope
// stacks, the output bookkeeping of the enclosing style rule, the running stylesheet's identity
// for spans and traces, and the warning state. Every push onto one of its stacks is undone by
// the routine that pushed it, on every path.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "deps/dependency_state.h"
#include "diag/trace.h"
#include "diag/warnings.h"
#include "emit/css_tree.h"
#include "host_fn/host_fn.h"
#include "importer/importer.h"
#include "query/query_text.h"
#include "selector/model.h"
#include "util/name_table.h"
#include "util/record_index.h"
#include "util/limits.h"
#include "util/result.h"
#include "util/run_arena.h"
#include "util/shared.h"
#include "value/value.h"

// The hottest calls' functions are flattened: every call they make is written in line. In a
// unity batch that would reach the whole batch and keep the compiler busy for many minutes, so
// batched builds (the test builds) go without.
#ifdef LIRRA_UNITY_BATCH
#define LIRRA_FLATTEN
#else
#define LIRRA_FLATTEN gnu::flatten
#endif

namespace lirra::eval {

using EvalOutcome = Status;

// Where a variable was declared: source id, zero-based line and column; all zero: not recorded.
struct DeclarationPosition {
    uint32_t source_id = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    friend bool operator==(const DeclarationPosition&, const DeclarationPosition&) = default;
};

struct VariableTable final : util::KeptBlock {
    util::ScopeTable<value::Value> entries;
};
struct DeclarationTable final : util::KeptBlock {
    util::NameTable<DeclarationPosition> entries;
};
// User-defined functions or mixins of one scope level, by normalised name.
uint64_t next_callable_table_stamp();
struct CallableTable final : util::KeptBlock {
    util::NameTable<std::shared_ptr<const value::CallableBase>> entries;
    bool loose_keys = false;  // some key is not in its normal form (`scope::normalize_name`)
    // Names the table's entries as they stand, new for each table and after each definition:
    // a call node keeps what its name found here while the stamp stays. Store through `put`.
    uint64_t stamp = next_callable_table_stamp();
    void put(std::string key, std::shared_ptr<const value::CallableBase> callable) {
        entries.insert(std::move(key), std::move(callable));
        stamp = next_callable_table_stamp();
    }
};

using SharedVariableTable = util::Rc<VariableTable>;
using SharedDeclarationTable = util::Rc<DeclarationTable>;
using SharedCallableTable = util::Rc<CallableTable>;

using SelectorTexts = std::shared_ptr<const std::vector<std::string>>;
// A top-level or module variable name (a view of its copy in the evaluator's `global_names`)
// with the stamp of its last write.
struct GlobalNameWrite {
    std::string_view first;
    uint64_t second = 0;
    uint64_t hash = 0;  // `util::name_hash` of the name
};
// A read of a top-level or module variable noted for a memo: its name, and the top-level table
// it was read from when that is all it could be (no user module in reach), else null.
struct GlobalRead {
    const GlobalNameWrite* name = nullptr;
    const VariableTable* table = nullptr;
};
// The names' records in blocks that never move (memos point at them), found through an
// open-addressed index: a name's first write or recorded read adds no node of its own.
class GlobalNameWrites {
  public:
    GlobalNameWrites() = default;
    GlobalNameWrites(const GlobalNameWrites&) = delete;
    GlobalNameWrites& operator=(const GlobalNameWrites&) = delete;

    // The record of `name`, made with stamp 0 and a copy of the name in `names` when absent.
    GlobalNameWrite& entry(std::string_view name, util::NameArena& names) {
        return entry(util::HashedName{name, util::name_hash(name)}, names);
    }
    GlobalNameWrite& entry(const util::HashedName& hashed, util::NameArena& names) {
        const std::string_view name = hashed.text;
        const uint64_t hash = hashed.hash;
        const auto [n, added] = index_.find_or_add(
            hash, [&](uint32_t k) { return util::same_name(at(k).first, name); },
            [&](uint32_t k) { return at(k).hash; });
        if (!added) return at(n);
        if (n % kBlock == 0) blocks_.push_back(std::make_unique<GlobalNameWrite[]>(kBlock));
        GlobalNameWrite& w = at(n);
        w = GlobalNameWrite{names.copy(name), 0, hash};
        return w;
    }
    size_t size() const { return index_.size(); }

  private:
    static constexpr size_t kBlock = 256;
    GlobalNameWrite& at(size_t n) const { return blocks_[n / kBlock][n % kBlock]; }

    std::vector<std::unique_ptr<GlobalNameWrite[]>> blocks_;
    // A framework writes some hundreds of top-level names: room for them from the first one.
    util::RecordIndex index_{1024};
};

// Where emitted nodes go: the top-level list, inside a style rule (declarations and comments
// wait in `pending` and are flushed as the rule's own node before anything else leaves the
// rule), or the children of another node being built.
struct OutputTarget {
    enum class Kind : uint8_t { Root = 0, Rule = 1, Node = 2 };
    Kind kind = Kind::Root;
    std::vector<CssNode>* list = nullptr;  // Root: the top-level list; Node: the parent's children

    // Kind::Rule
    SelectorTexts selector;
    SelectorLineBreaks line_breaks;
    CssSpan position;
    size_t marker_base = 0;
    size_t extension_start = 0;
    std::vector<CssChild> pending;
    std::vector<CssNode> nodes;
    // Where the rule's nodes are built, from `base` on: a style rule builds straight into the
    // list it ends in (its parent rule's, or the list of the block around it), so that no node
    // is moved on its way out. Null: into `nodes`.
    std::vector<CssNode>* out = nullptr;
    size_t base = 0;
    bool last_rule = false;
    size_t last_rule_index = 0;  // in rule_nodes()
    // The room a pending list starts with: a rule's statements, mostly declarations, when they
    // are more than the few most rules hold, so that the list is not grown as they come.
    uint32_t pending_room = kPendingRoom;
    static constexpr uint32_t kPendingRoom = 4;
    static constexpr uint32_t kMaxPendingRoom = 64;

    // Kind::Node: group-end markers after the rules placed here.
    bool separate_groups = false;

    std::vector<CssNode>& rule_nodes() { return out ? *out : nodes; }

    static OutputTarget root(std::vector<CssNode>& list) {
        OutputTarget t;
        t.kind = Kind::Root;
        t.list = &list;
        return t;
    }
    static OutputTarget node(std::vector<CssNode>& children, bool separate_groups = false) {
        OutputTarget t;
        t.kind = Kind::Node;
        t.list = &children;
        t.separate_groups = separate_groups;
        return t;
    }
};

// The records a style rule leaves for the final @extend pass. The default keeps nothing; the
// @extend engine installs its own.
class StyleRuleRecorder {
  public:
    virtual ~StyleRuleRecorder() = default;
    virtual void record_rule_selector(std::string_view text, bool omitted) {
        (void)text;
        (void)omitted;
    }
    virtual void register_style_rule(const SelectorTexts& texts, size_t extension_start,
                                     const CssSpan& position) {
        (void)texts;
        (void)extension_start;
        (void)position;
    }
};

// The identity of the stylesheet whose code runs: its URL as shown in messages, its canonical URL,
// its text and the directory relative imports resolve against. Taken as a unit by callables,
// content blocks and call frames.
struct StylesheetContext {
    util::SharedString url;
    util::SharedString canonical_url;
    util::SharedString source;
    std::optional<util::SharedString> base_directory;
    uint32_t source_id = 0;  // the evaluator's id of `canonical_url` when known (0: not yet)
};

// Namespace → built-in module name, namespace → module, and the modules used without a namespace.
using BuiltinNamespaceTable = util::NameTable<std::string>;
using ModuleHandle = std::shared_ptr<const value::ModuleBase>;
using ModuleNamespaceTable = util::NameTable<ModuleHandle>;

// The module tables a callable closes over. Shared with the evaluator and copied before a change
// while another holder still sees them.
struct ModuleContext {
    std::shared_ptr<BuiltinNamespaceTable> builtin_namespaces;
    std::shared_ptr<std::vector<std::string>> global_builtin_modules;
    std::shared_ptr<ModuleNamespaceTable> namespaces;
    std::shared_ptr<std::vector<ModuleHandle>> global_modules;

    static ModuleContext empty();

    // Whether any module was used without a namespace: without one a global name can only be
    // the stylesheet's own, and the searches of those modules can be skipped.
    bool has_global_modules() const {
        return !global_modules->empty() || !global_builtin_modules->empty();
    }
};

struct Module;
using SharedModule = std::shared_ptr<const Module>;

// A variable a module forwards: where reading and assignment continue.
struct VariableAlias {
    SharedModule module;
    std::string name;
    std::optional<DeclarationPosition> declaration;  // kept only while declarations are tracked
};

// One @forward step through which a built-in module stays visible: the complete prefix (normal
// form) and the step's show or hide names (normal form, as exposed at that step).
struct ForwardFilter {
    std::string prefix;
    std::optional<std::vector<std::string>> shown_members, hidden_members;
    std::optional<std::vector<std::string>> shown_variables, hidden_variables;
    bool show = false;
};
using ForwardChain = std::vector<ForwardFilter>;

// A module a module forwards, with the rule's prefix (normal form) and variable lists: names
// missing from the forwarding module's table are looked for there, so a variable declared
// later (by a !global assignment) is reached as well.
struct ForwardedSource {
    SharedModule module;
    std::string prefix;
    bool show = false;
    std::optional<std::vector<std::string>> shown_variables, hidden_variables;
};

// A loaded stylesheet run as a module: its members, what it forwards, and its CSS. Loaded at most
// once per canonical URL and compilation; every later use shares the record.
struct Module final : value::ModuleBase {
    std::string canonical_url;
    std::optional<std::string> default_namespace;
    std::shared_ptr<const ast::Stylesheet> sheet;  // keeps the statements that callables point at
    SharedVariableTable variables;
    SharedCallableTable functions;
    SharedCallableTable mixins;
    std::map<std::string, VariableAlias> variable_aliases;  // forwarded, not shadowed
    std::map<std::string, SharedModule> function_origins;
    std::map<std::string, SharedModule> mixin_origins;
    std::vector<std::pair<std::string, ForwardChain>> forwarded_builtin_modules;
    std::vector<ForwardedSource> forwarded_sources;
    std::vector<CssNode> css;
    uint32_t configuration_id = 0;
    mutable bool top_level_use = false;
    mutable bool included = false;  // its block stands in the entry's CSS
    // The modules it loaded while it ran for a copy (load-css, an imported file) and so were
    // placed only within its own CSS.
    std::set<std::string> collected_dependencies;
    // Where its variables (forwarded ones included) were declared; null unless tracked.
    SharedDeclarationTable variable_declarations;
};

// A `with` clause evaluated: normal-form name -> value, and whether it was written !default.
struct ConfiguredValue {
    value::Value value;
    bool guarded = false;
};

// A configuration: normal-form name -> value. An import hands the importing scopes' thousand
// or so variables to every module-using file it loads, so the names lie in one buffer, found
// through an open-addressed index: building, copying and freeing one costs a few allocations.
// Whatever walks it sees the names in byte order (`sorted`).
class Configuration {
  public:
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const ConfiguredValue* find(std::string_view name) const {
        if (entries_.empty()) return nullptr;
        const uint64_t hash = util::name_hash(name);
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            if (slot == 0) return nullptr;
            const Entry& e = entries_[slot - 1];
            if (e.hash == hash && name_of(e) == name) return &e.value;
        }
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // Adds the name unless it is there already; whether it was added.
    bool emplace(std::string_view name, ConfiguredValue value);
    // Adds the name or replaces its value.
    void assign(std::string_view name, ConfiguredValue value);
    // The same for a name not yet in normal form (its underscores become hyphens).
    void assign_normalizing(std::string_view name, ConfiguredValue value);
    void reserve(size_t n);
    // The entries by name in byte order.
    std::vector<std::pair<std::string_view, const ConfiguredValue*>> sorted() const;

  private:
    struct Entry {
        uint32_t offset = 0;  // of the name in `names_`
        uint32_t length = 0;
        uint64_t hash = 0;
        ConfiguredValue value;
    };
    std::string_view name_of(const Entry& e) const {
        return std::string_view(names_.data() + e.offset, e.length);
    }
    // Adds the name `names_` ends with (from `offset`), or replaces the value of its entry.
    void put_last_name(size_t offset, ConfiguredValue value, bool replace, bool* added);
    void grow();

    std::string names_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> slots_;  // entry index + 1, 0 where free; a power of two in size
};

// What the running module's @forward rules collected, by exposed name.
struct ForwardTables {
    std::map<std::string, std::pair<value::Value, VariableAlias>> variables;
    std::map<std::string, std::pair<std::shared_ptr<const value::CallableBase>, SharedModule>>
        functions;
    std::map<std::string, std::pair<std::shared_ptr<const value::CallableBase>, SharedModule>>
        mixins;
    std::vector<std::pair<std::string, ForwardChain>> builtin_modules;
    std::vector<ForwardedSource> sources;
};

// A stylesheet loaded for @import, kept for later imports of the same URL from the same folder.
struct ImportCacheEntry {
    std::string canonical_url;
    std::shared_ptr<const ast::Stylesheet> sheet;
    util::SharedString source;
    uint8_t syntax = 0;
    // The texts an import of the file puts in place, made once with the entry: a file is
    // imported many times (the display name reads the evaluator's base, fixed while it runs).
    util::SharedString canonical_text;
    std::optional<util::SharedString> base_directory;
    util::SharedString display_name;
};

// The five scope stacks, parallel to the evaluator's; the tables are shared, never copied.
struct ScopeStacks {
    std::vector<SharedVariableTable> var_scopes;
    std::vector<SharedDeclarationTable> var_decl_scopes;
    std::vector<uint8_t> semi_global_flags;  // a byte a scope: cheaper to push and copy than bits
    std::vector<SharedCallableTable> function_scopes;
    std::vector<SharedCallableTable> mixin_scopes;

    void clear();
};

struct Environment {
    // Shared by the callables defined over the same stacks, and never changed.
    std::shared_ptr<const ScopeStacks> scopes;
    StylesheetContext stylesheet;
    ModuleContext modules;
};

// A user-defined function or mixin: its declaration with the environment it was defined in.
class UserCallable final : public value::CallableBase {
  public:
    // `memo_storage`: the evaluation's storage for the result memo's buffers.
    UserCallable(util::Rc<ast::CallableDeclaration> declaration, Environment environment,
                 util::RunArena* memo_storage);
    std::string_view callable_name() const override { return declaration_->name; }
    const ast::CallableDeclaration& declaration() const { return *declaration_; }
    const util::Rc<ast::CallableDeclaration>& declaration_handle() const { return declaration_; }
    const Environment& environment() const { return environment_; }
    // "name()", made at the first call: most callables a framework defines are never called.
    const std::string& display_name() const {
        if (display_name_.empty()) display_name_ = call_display_name(declaration_->name);
        return display_name_;
    }
    SourceSpan head_span() const;
    // Drops the captured tables; the evaluator calls it when the compilation ends, since a
    // callable and the tables that hold it refer to each other.
    void release_environment();

    // A function's results by their arguments' key, each valid while the evaluator's
    // `global_state_version` and the stamps of the top-level variables it read are unchanged
    // (see `run_function`), or while each read whose stamp moved holds again exactly what the
    // run read. A key is entered when its call misses, before the run, and keeps its entry from
    // then on: the run stores its result there when it may, and a result that went stale gives
    // way to the next run's in the same place. A key has a few more places for results whose
    // reads hold other values now, which may come back. Keys share one text and the reads one
    // array, so that a stored result allocates nothing of its own.
    struct MemoRead {
        const GlobalNameWrite* name = nullptr;
        uint64_t stamp = 0;
        // What the variable held in the function's own top-level table, when every read of
        // the name was from there (a shared copy); else a moved stamp makes the entry stale.
        value::Value value;
        bool held = false;
    };
    struct MemoResult {
        value::Value value;
        uint64_t structure = 0;
        uint64_t hash = 0;
        size_t key_at = 0, key_size = 0;
        uint32_t reads_at = 0, reads_size = 0, reads_room = 0;
        uint32_t omitted_warnings = 0;  // the deprecations the run omitted
        uint64_t warning_activity = 0;  // the repeatable warning activity of the run
        uint32_t next = kNoOtherResult;  // the key's next result (see `add_other`)
        bool valid = false;             // holds a result (else: entered, or gone stale)
    };
    static constexpr uint32_t kNoOtherResult = ~uint32_t{0};
    class MemoTable {
      public:
        // Its buffers come from `storage`, the evaluation's (the heap: none).
        explicit MemoTable(util::RunArena* storage = nullptr)
            : entries_(util::RunAllocator<MemoResult>(storage)),
              others_(util::RunAllocator<MemoResult>(storage)),
              index_(16, util::RunAllocator<util::RecordIndexSlot>(storage)),
              keys_(util::RunAllocator<char>(storage)),
              reads_(util::RunAllocator<MemoRead>(storage)) {}
        // The entry of `key` (`hash` its `util::name_hash`), or -1.
        int64_t find(std::string_view key, uint64_t hash) const;
        // Enters a key `find` did not give, without a result.
        uint32_t add(std::string_view key, uint64_t hash);
        // Adds a place for another result of the key of entry `first`, after its others: one
        // for the variables it read holding other values (a global set for each breakpoint).
        uint32_t add_other(uint32_t first);
        MemoResult& at(uint32_t index) {
            return index & kOther ? others_[index & ~kOther] : entries_[index];
        }
        std::span<const MemoRead> reads(const MemoResult& r) const {
            return {reads_.data() + r.reads_at, r.reads_size};
        }
        // Stores the reads (sorted, so that a name's reads are together) as the entry's, with
        // the stamps they have now and what `own`, the function's top-level table (or null:
        // none), holds now under the names read only from there.
        void set_reads(uint32_t index, std::span<const GlobalRead> reads, const VariableTable* own);
        std::span<MemoRead> reads(const MemoResult& r) {
            return {reads_.data() + r.reads_at, r.reads_size};
        }
        size_t size() const { return entries_.size() + others_.size(); }
        // Forgets the results, keeping in `room` how far the table grew, and gives its buffers
        // back: the evaluation's storage goes when it ends, and the table, should it be used
        // after, takes the heap's.
        void release();

        ast::CallableDeclaration::MemoRoom* room = nullptr;
        // Set once a result went stale through a write: only from then on do the entries keep
        // what their reads held, so that functions whose reads stay put pay no lookups for it.
        bool keeps_values = false;

      private:
        static constexpr uint32_t kOther = uint32_t{1} << 31;  // numbers `others_`
        template <class T>
        using Buffer = std::vector<T, util::RunAllocator<T>>;
        using Keys = std::basic_string<char, std::char_traits<char>, util::RunAllocator<char>>;
        Buffer<MemoResult> entries_;
        Buffer<MemoResult> others_;  // not in the index: found from their key's entry
        util::BasicRecordIndex<util::RunAllocator<util::RecordIndexSlot>> index_;
        Keys keys_;
        Buffer<MemoRead> reads_;
    };
    struct ResultMemo {
        MemoTable results;
    };
    ResultMemo& result_memo() const { return memo_; }

    // A copy of its environment's stacks kept for its calls from the second on: such a call
    // swaps it in instead of copying the environment's stacks. A call made while calls of this
    // callable are running (recursion) takes the copy kept for its depth, up to a few deep; a
    // deeper one copies the stacks for itself. A copy swapped in holds the caller's stacks
    // meanwhile. Every push of a body is popped before the swap back, so each copy is the
    // environment's again after each call.
    static constexpr uint32_t kDeeperCallStacks = 16;
    struct CallStacks {
        ScopeStacks stacks;
        // The copies of the calls made inside running ones, the outermost first; their room is
        // made once, so that a copy stays where it is while calls hold it.
        std::vector<ScopeStacks> deeper;
        uint32_t calls = 0;    // calls begun, counted up to 2
        uint32_t running = 0;  // calls running on kept copies
        bool ready = false;    // `stacks` filled from the environment
    };
    CallStacks& call_stacks() const { return call_stacks_; }

  private:
    static std::string call_display_name(std::string_view name);

    util::Rc<ast::CallableDeclaration> declaration_;
    Environment environment_;
    mutable std::string display_name_;
    mutable ResultMemo memo_;
    mutable CallStacks call_stacks_;
};
using SharedCallable = std::shared_ptr<const UserCallable>;

// Evaluated arguments of one invocation.
struct CallArguments {
    // Made at every call: members set one by one, where an aggregate's default would clear
    // the whole record first and set the separator after.
    CallArguments() noexcept {}
    std::vector<value::Value> positional;
    std::vector<std::pair<std::string, value::Value>> named;
    value::ListSeparator separator = value::ListSeparator::Comma;
    std::vector<DeclarationPosition> positional_positions;
    std::vector<std::pair<std::string, DeclarationPosition>> named_positions;
};

// Where a callable is declared, for the two-place excerpts of binding errors.
struct DeclarationSite {
    std::optional<SourceSpan> head;
    const StylesheetContext* stylesheet = nullptr;
};

// A call frame while its call runs: its name views text that outlives the call (the callable's
// display name, the @include's label, a literal), so a push copies no text. Readers that keep
// frames beyond the call take `CallFrame` copies (see `to_call_frame`).
struct RunningFrame {
    util::SharedString url_display;
    std::string_view source;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
    std::string_view name;  // the caller's frame name
    bool is_content = false;
};
inline CallFrame to_call_frame(const RunningFrame& f) {
    return CallFrame{f.url_display, f.source, f.line, f.column, f.length, std::string(f.name),
                     f.is_content};
}

// One running mixin invocation: the content block its @include passed (absent without one), with
// the scopes, modules and stylesheet of the @include. They are no copies: they point into what the
// mixin's call saved of its caller, which outlives the entry and, while the mixin runs, changes
// only by the pushes and pops of the block's own runs, each undone before the run ends.
struct ContentEntry {
    util::Rc<ast::ContentBlock> block;
    util::Rc<ast::SharedParameterList> using_parameters;
    ScopeStacks* scopes = nullptr;  // set with `block`
    ModuleContext* modules = nullptr;  // null: the @include's modules are the mixin's
    const StylesheetContext* stylesheet = nullptr;
};

// Colour-function calls already reported, keyed by kind, position and a hash of the call.
struct DeprecatedCall {
    std::string url;
    std::string name;
    std::optional<std::string> ns;
    std::vector<value::Value> positional;
    std::vector<value::ValuePair> named;
};

// An enclosing @media, @supports or @keyframes, as @at-root sees it.
struct AtRuleContext {
    enum class Kind : uint8_t { Media = 0, Supports = 1, Keyframes = 2 };
    Kind kind = Kind::Media;
    std::string name;  // Keyframes: the at-rule name
    std::string text;  // the query, the condition or the keyframes prelude
};

// Nodes an @at-root sent outwards, waiting for the at-rule at `depth` to place them.
struct AtRootEntry {
    std::optional<std::vector<CssNode>> nodes;
    size_t depth = 0;
    bool outside_style_rule = false;
};

// A style rule as registered for the final @extend pass: its module, media context and every
// resolved selector text (those left out of the output included).
struct StyleRuleRecord {
    std::optional<MediaQuerySpan> media_query_span;
    util::SharedString module_url;  // one block for the rules of a module
    std::shared_ptr<const std::string> media_text;  // null outside @media; shared by a run of rules
    std::shared_ptr<const std::vector<MediaQuery>> media_queries;  // null outside @media
    SelectorTexts selectors;
    uint64_t extension_start = 0;
    CssSpan position;
};
// One resolved selector text left out of the output, or kept with a placeholder.
struct SelectorRecord {
    std::string module_url;
    std::string selector;
    std::optional<std::string> media_text;
    uint64_t extension_count = 0;
};

// One @extend target as registered; applied when the final CSS is assembled.
struct Extension {
    struct Position {
        uint32_t source_id = 0;
        SourceSpan span;
        std::optional<MediaQuerySpan> media_span;
    };
    SelectorTexts extender;
    selector::SimpleSelector target;
    std::string target_text;
    bool optional = false;
    std::optional<std::string> media_context;
    std::shared_ptr<const std::vector<CallFrame>> call_stack;
    std::optional<Position> position;
    SelectorLineBreaks line_breaks;
    std::shared_ptr<const std::string> module_url;  // set when registered; one text per module run
    uint64_t line = 0;
    uint64_t column = 0;
};

// A module's CSS placed again under a key of its own (meta.load-css, or a module loaded by a
// stylesheet brought in with @import): what the final @extend pass needs to decide which
// extensions reach the copy.
struct ModuleCssCopy {
    std::optional<MediaQuerySpan> media_span;  // the innermost @media where it was placed
    std::string key;                           // origin URL + "#copy" or "#import" + counter
    std::string source_key;                    // what was copied: a module or an earlier copy
    std::string origin_url;                    // the module whose CSS this is
    std::vector<std::string> users;            // the modules that placed it
    std::vector<std::string> owners;           // the origin, then every module that copied it
    std::vector<MediaQuery> media_queries;     // in effect where it was placed
    std::optional<std::string> media_text;
    uint64_t extension_count = 0;  // @extend rules evaluated before it was made
};

// The storage of records that end with the evaluation (the callables and their result memos):
// a base, so that it goes after every member that holds them.
struct EvaluationStorage {
    util::RunArena run_storage;
};

struct Evaluator : EvaluationStorage {
    Evaluator();
    ~Evaluator();
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // Scopes.
    std::vector<SharedVariableTable> var_scopes;
    std::vector<SharedDeclarationTable> var_decl_scopes;
    std::vector<uint8_t> semi_global_flags;  // as in `ScopeStacks`
    std::vector<SharedCallableTable> function_scopes;  // an empty handle: nothing defined there
    std::vector<SharedCallableTable> mixin_scopes;
    std::vector<SharedVariableTable> var_table_pool;
    std::vector<SharedDeclarationTable> decl_table_pool;
    std::vector<SharedCallableTable> callable_table_pool;  // empty tables with fresh stamps
    std::vector<ScopeStacks> scope_stack_pool;
    // The stacks the last callable defined captured, for the next one defined over the same.
    std::shared_ptr<const ScopeStacks> captured_stacks;
    bool track_declarations = false;
    // Grows at every change of what a function defined at a stylesheet's top level could see,
    // other than the write of one variable: definitions, imports and module runs.
    uint64_t global_state_version = 0;
    // The last write (a stamp of `global_write_clock`, 0 for none) to each top-level or module
    // variable name, of any stylesheet, and to each such name a recorded call read. Entries are
    // never erased: a memo keeps pointers to those its call read. A read adds its name, hence
    // mutable.
    mutable util::NameArena global_names;  // the keys of `global_name_writes`
    mutable GlobalNameWrites global_name_writes;
    uint64_t global_write_clock = 0;
    // The names first written at or after `names_written_from` (0: none are collected), once
    // each, for the kept implicit configuration to catch up on without walking every name.
    // Views of the keys of `global_name_writes`, whose copies stay until the evaluator ends.
    std::vector<std::string_view> names_written_since;
    uint64_t names_written_from = 0;
    // While a function call is recorded for its memo: the top-level and module variables read.
    std::vector<GlobalRead>* global_read_log = nullptr;
    // Emptied read logs of runs, for the next runs.
    std::vector<std::vector<GlobalRead>> spare_read_logs;

    // Callables.
    // Emptied argument buffers of small calls, one per nesting level that gave one back.
    std::vector<std::vector<value::Value>> spare_positional_values;
    std::vector<DeclarationPosition> spare_positional_locations;
    std::vector<std::pair<std::string, value::Value>> spare_named_arguments;
    // The keywords of every argument list given none, shared (made at the first such list).
    util::Box<value::KeywordList> no_keywords;
    // The memo key bytes of the last few maps passed whole to functions (a framework passes the
    // same few maps again and again). Each map is held: its entries, shared, are copied before
    // any edit, so they stay what the bytes say.
    struct MemoMapKey {
        value::Value map;
        std::string bytes;
    };
    static constexpr size_t kMemoMapKeys = 4;
    MemoMapKey memo_map_keys[kMemoMapKeys];
    size_t memo_map_next = 0;
    // Room for the memo key of a function call, built before the memo is asked (its size is
    // its whole room; the key is a prefix), and for the key of a number-only loop's inputs.
    std::string memo_key_room;
    std::string loop_key_room;
    std::vector<ContentEntry> content_stack;
    std::vector<uint8_t> callable_kinds;  // 1 mixin body, 0 function body or content block
    std::vector<std::weak_ptr<UserCallable>> callables;  // every one made, for the release
    size_t callables_pruned_at = 64;
    const std::vector<host_fn::CustomFunction>* custom_functions = nullptr;

    // Modules used by the running stylesheet.
    ModuleContext modules = ModuleContext::empty();
    // The tables of a stylesheet that has used no module yet, one set for all: every change
    // copies a table others hold, so holders of these tables see the same empty ones.
    ModuleContext no_modules = ModuleContext::empty();
    std::optional<util::SharedString> current_base_directory;

    // The module system: the importer, the module cache by canonical URL, the stylesheets being
    // loaded (canonical URLs, innermost last), the configuration the running module received and
    // the names its !default declarations took, and what its @forward rules collected.
    std::shared_ptr<importer::Importer> importer;
    std::unordered_map<std::string, std::shared_ptr<Module>> loaded_modules;
    std::vector<util::SharedString> import_stack;  // the texts of `current_canonical_url`
    Configuration configuration;
    uint32_t configuration_id = 0;
    uint32_t configuration_counter = 0;
    std::vector<std::string> consumed_configuration;
    // The implicit configuration a module-using file imported at the top level received, kept
    // for the next such import and brought up to date from `names_written_since`: the top-level
    // table it was read from and the hand-out it belongs to.
    struct ImplicitConfigurationCache {
        Configuration values;
        SharedVariableTable table;
        uint64_t token = 0;
        bool ready = false;
    } implicit_configuration_cache;
    ForwardTables forwarded;
    bool in_import = false;
    // While a stylesheet that loads modules runs through @import: module URL -> the copies made
    // for it there. Modules it loads land in place as copies, each once per import.
    std::optional<std::unordered_map<std::string, std::vector<size_t>>> import_context_modules;
    // While a module runs for a copy: the modules loaded meanwhile, which keep their first
    // reference free for a later @use outside the copy.
    std::vector<std::set<std::string>> dependency_collectors;
    uint32_t modules_running = 0;  // module executions in progress (0: the entry's own CSS)
    std::unordered_map<std::string, std::shared_ptr<ImportCacheEntry>> import_cache;
    std::unordered_map<std::string, SharedModule> imported_variable_origins;
    // While declarations are tracked: the text of every stylesheet loaded, and the alternate URL
    // its importer gave, by canonical URL.
    std::unordered_map<std::string, util::SharedString> loaded_sources;
    std::unordered_map<std::string, std::string> loaded_source_extras;
    std::optional<std::string> display_base;  // loaded URLs are shown relative to it
    mutable std::optional<std::string> working_directory;  // read at the first need
    std::shared_ptr<deps::DependencyState> dependency_state;

    // Output.
    std::vector<Extension> extensions;  // @extend requests of the running module
    std::vector<MediaQuery> media_queries;  // the enclosing @media rules, merged
    std::vector<std::vector<CssNode>> media_batches;  // output nested @media rules handed out
    std::vector<AtRuleContext> at_rule_stack;
    std::deque<AtRootEntry> at_root_queue;
    // For the @extend media check: query text -> its "and" form; the texts of each @media.
    std::unordered_map<std::string, std::string> media_and_forms;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>,
             std::vector<std::pair<std::string, std::optional<MediaQuerySpan>>>>
        media_texts_by_span;
    bool in_unknown_at_rule = false;
    SelectorTexts current_rule_selector;
    SelectorLineBreaks selector_line_breaks;
    CssSpan current_rule_position;
    size_t rule_extension_start = 0;
    std::optional<util::SharedString> property_prefix;
    bool in_keyframes = false;
    bool previous_rule_empty = false;
    bool style_rule_suspended = false;
    bool in_supports_declaration = false;
    bool in_plain_css = false;
    bool compressed = false;
    std::string css_text_buffer;
    // What this compilation has spent of its bounds (util/limits.h).
    uint64_t work_done = 0;
    uint64_t built_bytes = 0;
    // The thread's held bytes when the compilation began: what it holds is the growth from here.
    int64_t held_at_start = util::held::bytes();
    size_t output_bytes = 0;
    uint64_t message_bytes = 0;  // what @debug and @warn wrote
    // Rooms of interpolated selector texts given back by style rules that ended, for the next.
    std::vector<std::string> spare_selector_texts;
    StyleRuleRecorder* style_rules = nullptr;  // never null once constructed

    // Diagnostics and the call stack.
    std::vector<RunningFrame> call_frames;  // outermost first
    // The root stylesheet's frame name, set before evaluation starts and kept as it is.
    std::string current_frame_name = "root stylesheet";
    // The running frame's name: a view of text the callable or call site holds while the
    // frame runs; null for the root, which is named by `current_frame_name`.
    std::string_view frame_name;
    std::string_view running_frame_name() const {
        return frame_name.data() ? frame_name : std::string_view(current_frame_name);
    }
    util::SharedString current_url;            // display text of the running stylesheet
    util::SharedString current_canonical_url;  // "" for the entry stylesheet without a URL
    // The module whose CSS is being built (its canonical URL): unlike the canonical URL above it
    // stays through @import'ed files and through callables of other modules, since what they
    // produce, @extend rules included, belongs to this module.
    std::string current_module_url;
    // The same text for the @extend rules registered, one block for a run of them in a module.
    std::shared_ptr<const std::string> extending_module_url;
    util::SharedString current_source;
    bool report_positions = false;  // excerpts, traces and deprecation warnings
    bool ascii_excerpts = false;
    bool in_dependency = false;  // the running stylesheet is a dependency: no deprecations
    diag::Warnings* warnings = nullptr;
    std::unordered_map<std::string, uint32_t, util::NameHash, util::NameEqual> source_ids;
    std::vector<std::pair<util::SharedString, util::SharedString>> source_list;  // URL, text
    uint32_t cached_source_id = 0;
    util::SharedString source_id_urls[4];  // canonical URL blocks met lately, by id % 4
    uint32_t source_id_of_urls[4] = {0, 0, 0, 0};
    std::unordered_map<uint64_t, DeprecatedCall> deprecated_call_memo;

    // The records of the final @extend pass, in evaluation order across every module.
    std::vector<StyleRuleRecord> registered_style_rules;
    std::vector<SelectorRecord> omitted_selectors;
    std::vector<SelectorRecord> placeholder_selectors;
    // Module key (canonical URL) -> the modules it loaded with @use or @forward.
    std::map<std::string, std::vector<std::string>> module_dependencies;
    std::string entry_canonical_url;
    // The copies of module CSS, in the order made; the counter numbers their keys.
    std::vector<ModuleCssCopy> css_copies;
    // Each copy's place in `css_copies` by its key, so that copying a copy finds it at once.
    std::unordered_map<std::string, size_t> css_copy_places;
    // The bound a placement of module CSS copies passed (a copy's merged media queries, the CSS
    // the copies add, the selectors nested under the enclosing rule's), set while they are made;
    // the placement then fails with it. Empty while none did.
    std::string_view css_copy_failure;
    uint64_t copy_counter = 0;

  private:
    std::unique_ptr<StyleRuleRecorder> records_;
};

// ---- Statements ---------------------------------------------------------------------------

EvalOutcome evaluate_statements(Evaluator& ev, std::span<const ast::Statement> statements,
                                std::span<const std::string> parent_selectors,
                                OutputTarget& target);
Result<std::string> interpolation_to_string(Evaluator& ev, const ast::Interpolation& pieces);
Result<util::SharedString> evaluate_interpolation_to_str(Evaluator& ev,
                                                         const ast::Interpolation& pieces);

EvalOutcome evaluate_style_rule(Evaluator& ev, const ast::Statement::StyleRule& rule,
                                std::span<const std::string> parent_selectors,
                                OutputTarget& target);
EvalOutcome evaluate_declaration(Evaluator& ev, const ast::Statement::Declaration& d,
                                 OutputTarget& target);
EvalOutcome evaluate_nested_declaration(Evaluator& ev, const ast::Statement::NestedDeclaration& d,
                                        std::span<const std::string> parent_selectors,
                                        OutputTarget& target);
EvalOutcome evaluate_custom_property(Evaluator& ev,
                                     const ast::Statement::CustomPropertyDeclaration& d,
                                     OutputTarget& target);

// The value written as CSS in the evaluator's output style, through its reused buffer.
std::string value_to_css_text(Evaluator& ev, const value::Value& v);

// What this build does not evaluate yet: "lirra: this build cannot evaluate {} yet".
CompileError not_yet(std::string_view construct, SourceSpan span = {});

// ---- Output -------------------------------------------------------------------------------

void emit_css_node(OutputTarget& target, CssNode node);
// `last`: the rule is over, so its line breaks move into the flushed rule instead of a copy.
bool flush_pending_declarations(OutputTarget& target, bool last = false);
void emit_css_node_tree(OutputTarget& target, CssChild node);
// A new declaration where the target keeps it (a rule's pending list, or the list of a block),
// for the caller to fill in there; null at the top level, where it is dropped.
CssDeclaration* emit_css_declaration(OutputTarget& target, const CssSpan& span);
void append_css_children(std::vector<CssNode>& list, std::vector<CssNode> batch);
void append_css_nodes(std::vector<CssNode>& list, std::vector<CssNode>&& run);
void insert_module_css_nodes(OutputTarget& target, std::vector<CssNode> batch);
// Module CSS placed inside a style rule: its rules' selectors nested under the rule's, each
// parent with each selector, the texts counted as CSS; past a bound `ev.css_copy_failure` is set
// and the rest is left as it is.
std::vector<CssNode> nest_css_selectors(Evaluator& ev, std::vector<CssNode> batch,
                                        std::span<const std::string> parents);
// What a copy of the node adds to the CSS, counted as the evaluator counts what it builds.
uint64_t css_copy_cost(const CssNode& node);
std::vector<CssChild> convert_css_nodes_to_children(std::vector<CssNode> batch);
CssNode child_to_tree(CssChild child);
std::vector<CssNode> resolve_group_end_markers(std::vector<CssNode> nodes);
// A batch built in place at the end of a top-level list: `open` puts the blank line that goes
// before it (true when it did) and returns where the batch starts; `close` does what
// append_css_children does with a batch, for the one that stands from `start` on.
size_t open_css_batch(std::vector<CssNode>& list, bool& blank_put);
void close_css_batch(std::vector<CssNode>& list, size_t start, bool blank_put);

// ---- Diagnostics --------------------------------------------------------------------------

// Gives an error with a position and no rendered text its excerpt and trace (when diagnostics
// are on); every other error is returned unchanged.
CompileError finish_error(Evaluator& ev, CompileError error);
template <class T>
Result<T> finish(Evaluator& ev, Result<T> r) {
    if (r) return r;
    return finish_error(ev, std::move(r).error());
}
std::vector<CallFrame> capture_call_stack(const Evaluator& ev, uint64_t line, uint64_t column);
void warn_deprecation(Evaluator& ev, const diag::Deprecation& d, SourceSpan span);
// The deprecations found by scanning a stylesheet before it runs (its Sass @import rules).
void warn_stylesheet_deprecations(Evaluator& ev, const ast::Stylesheet& sheet);
// The names `collect_global_variable_names` gives for the sheet's statements, collected once.
const std::vector<std::string>& global_variable_names(const ast::Stylesheet& sheet);
uint32_t current_source_id(Evaluator& ev);
// Whether this colour-function call was reported before (kinds 1 and 2 are the dispatcher's).
bool seen_deprecated_call(Evaluator& ev, uint8_t kind, std::string_view name,
                          const std::optional<std::string>& ns, uint32_t line, uint32_t column,
                          std::span<const value::Value> positional,
                          std::span<const value::ValuePair> named);
uint64_t hash_call_argument(uint64_t h, const value::Value& v);

struct SpanSite {
    std::string_view url;
    std::string_view source;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
};
// True when two sites can be shown in one excerpt with two places.
bool span_differs(const SpanSite& a, const SpanSite& b);

// ---- Values as CSS ------------------------------------------------------------------------

// Whether the value is of a kind that can fail the CSS check: lists and maps, and references.
// Numbers, strings, colours and the rest always can be written, so their callers skip the call.
inline bool may_be_invalid_css(const value::Value& v) {
    using value::ValueKind;
    constexpr uint32_t kMayFail =
        1u << static_cast<unsigned>(ValueKind::List) | 1u << static_cast<unsigned>(ValueKind::Map) |
        1u << static_cast<unsigned>(ValueKind::FunctionRef) |
        1u << static_cast<unsigned>(ValueKind::MixinRef) |
        1u << static_cast<unsigned>(ValueKind::ModuleRef);
    return (kMayFail >> static_cast<unsigned>(v.kind())) & 1u;
}
// None when the value can be written as CSS, else "{} isn't a valid CSS value." (or "()" for
// the empty list).
std::optional<std::string> check_css_value(const value::Value& v);
Result<std::string> value_css_text(const value::Value& v);  // interpolation text
util::SharedString trimmed_shared_str(util::SharedString s);
std::string fold_newlines(std::string_view text);
std::optional<util::SharedString> parent_directory(std::string_view path);

}  // namespace lirra::eval

namespace lirra::eval::expr {
Result<value::Value> evaluate_expression(Evaluator& ev, const ast::Expression& e);
// `evaluate_expression` of a variable: its value in the nearest scope that holds the name.
Result<value::Value> variable_value(Evaluator& ev, const ast::Expression::Variable& var);
bool is_css_math_function_name(std::string_view name);
// Off: lists and maps of literals are evaluated every time, and their nodes' kept values are
// neither used nor made (tests compare the two ways).
void keep_literal_collections_for_testing(bool on);
// Off: a namespaced call of a built-in module's member works its member out at every call
// instead of keeping it with its node (tests compare the two ways).
void keep_module_members_for_testing(bool on);
// Off: a call or @include looks its name up in the function or mixin scopes every time instead
// of keeping what the outermost table gave it (tests compare the two ways).
void keep_local_functions_for_testing(bool on);
bool keeps_local_callables();
// Where a variable, operation or call starts (none for other kinds).
SourceSpan expression_position(const ast::Expression& e);
}  // namespace lirra::eval::expr

namespace lirra::eval {
// An expression's value, a failure completed (excerpt and trace) where it arises. Inline: it is
// asked for every expression, and one result object goes all the way (no move on the way out).
// The failure branch, out of line: the entry's own frame stays small. A variable, the commonest
// expression, goes straight to its lookup, without the expression switch's large frame and
// indirect jump.
[[gnu::cold, gnu::noinline]] void finish_expression_error(Evaluator& ev, Result<value::Value>& r);
inline Result<value::Value> evaluate_expression_checked(Evaluator& ev, const ast::Expression& e) {
    Result<value::Value> r = e.kind() == ast::ExpressionKind::Variable
                                 ? expr::variable_value(ev, e.get<ast::Expression::Variable>())
                                 : expr::evaluate_expression(ev, e);
    if (!r) [[unlikely]]
        finish_expression_error(ev, r);
    return r;
}
}  // namespace lirra::eval

namespace lirra::eval::scope {
std::string normalize_name(std::string_view text);
// The same as a view: `text` itself when it is already normal (no "_" and no escape), else the
// normal form made in `scratch`.
inline std::string_view normalize_name_view(std::string_view text, std::string& scratch) {
    for (const char c : text)  // one pass (find_first_of would call memchr per byte)
        if (c == '_' || c == '\\') {
            scratch = normalize_name(text);
            return scratch;
        }
    return text;
}
void define_function(std::vector<SharedCallableTable>& scopes, std::string_view name,
                     std::shared_ptr<const value::CallableBase> callable);
inline void define_mixin(std::vector<SharedCallableTable>& scopes, std::string_view name,
                         std::shared_ptr<const value::CallableBase> callable) {
    define_function(scopes, name, std::move(callable));
}
std::shared_ptr<const value::CallableBase> find_local_function(const Evaluator& ev,
                                                               std::string_view name);
// The same for a name already in its normal form.
std::shared_ptr<const value::CallableBase> find_local_function_normal(const Evaluator& ev,
                                                                      std::string_view normalized);
// True when `scope::normalize_name` gives the name back unchanged.
bool is_normal_name(std::string_view name);
// The outermost table of function or mixin scopes when every other one is empty (a name's
// answer then depends on that table alone), else none.
const CallableTable* sole_callable_table(const std::vector<SharedCallableTable>& scopes);
std::shared_ptr<const value::CallableBase> find_function_by_name(
    const std::vector<SharedCallableTable>& scopes, std::string_view normalized);
inline std::shared_ptr<const value::CallableBase> find_mixin_by_name(
    const std::vector<SharedCallableTable>& scopes, std::string_view normalized) {
    return find_function_by_name(scopes, normalized);
}
void set_local_variable(Evaluator& ev, std::string_view name, value::Value&& v,
                        DeclarationPosition position);
EvalOutcome assign_variable(Evaluator& ev, const ast::Statement::VariableDeclaration& d);
EvalOutcome set_variable(Evaluator& ev, const ast::Statement::VariableDeclaration& d,
                         value::Value&& v, DeclarationPosition position);
DeclarationPosition tracked_declaration_span(Evaluator& ev, const ast::Expression& e,
                                             uint64_t line, uint64_t column);
// Where the value of a declaration or argument comes from; nothing unless declarations are
// tracked (checked inline: most compilations never track them).
inline DeclarationPosition variable_declaration_span(Evaluator& ev, const ast::Expression& e,
                                                     uint64_t line, uint64_t column) {
    if (!ev.track_declarations) return {};
    return tracked_declaration_span(ev, e, line, column);
}
}  // namespace lirra::eval::scope

namespace lirra::eval {
void push_scope(Evaluator& ev, bool semi_global);
void pop_scope(Evaluator& ev);
// An empty function or mixin table, from the pool when it holds one.
SharedCallableTable take_callable_table(Evaluator& ev);
// Empties `stacks`, keeping in the pool the function and mixin tables nothing else holds any
// more (those a snapshot filled in for empty slots, mostly).
void recycle_scope_stacks(Evaluator& ev, ScopeStacks& stacks);
// Pushes a non-semi-global scope and pops it when it goes.
class ScopeGuard {
  public:
    ScopeGuard(Evaluator& ev, bool semi_global) : ev_(ev) { push_scope(ev, semi_global); }
    ~ScopeGuard() { pop_scope(ev_); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

  private:
    Evaluator& ev_;
};
}  // namespace lirra::eval

// ---- Callables, control flow and messages -----------------------------------------------------

namespace lirra::eval {

StylesheetContext current_stylesheet(const Evaluator& ev);
// Makes the context current when it names another stylesheet; returns what it replaced.
std::optional<StylesheetContext> switch_stylesheet_context(Evaluator& ev,
                                                           const StylesheetContext* context);
// The same, keeping what it replaced in `saved` (empty on entry): a call's saved state takes it
// where it stays, with no move through a returned record.
void switch_stylesheet_context_into(Evaluator& ev, const StylesheetContext& context,
                                    std::optional<StylesheetContext>& saved);
void restore_stylesheet_context(Evaluator& ev, std::optional<StylesheetContext>&& saved);

// Pushes a frame for a call made from the running context, which keeps the frame name it
// replaced; the pop puts that name back.
void push_call_frame(Evaluator& ev, SourceSpan span, std::string_view name, bool is_content);
void pop_call_frame(Evaluator& ev);
class CallFrameScope {
  public:
    CallFrameScope(Evaluator& ev, SourceSpan span, std::string_view name, bool is_content)
        : ev_(ev) {
        push_call_frame(ev, span, name, is_content);
    }
    ~CallFrameScope() { pop_call_frame(ev_); }
    CallFrameScope(const CallFrameScope&) = delete;
    CallFrameScope& operator=(const CallFrameScope&) = delete;

  private:
    Evaluator& ev_;
};

std::string display_url(const Evaluator& ev, std::string_view url);
EvalOutcome evaluate_debug_rule(Evaluator& ev, const ast::Expression& e, uint64_t line,
                                uint64_t column);
EvalOutcome evaluate_warn_rule(Evaluator& ev, const ast::Expression& e, uint64_t line,
                               uint64_t column);
EvalOutcome evaluate_error_rule(Evaluator& ev, const ast::Expression& e, SourceSpan span);
CompileError invalid_css_value_error(const value::Value& v, uint64_t line, uint64_t column);

SharedCallable snapshot_environment(Evaluator& ev,
                                    const util::Rc<ast::CallableDeclaration>& declaration);
// The callable's declaration, stylesheet and modules over the current scopes: what a stylesheet
// brought in by @import defines is re-made where the @import stands.
SharedCallable snapshot_import_environment(Evaluator& ev, const UserCallable& callable);
SharedCallable build_user_callable(Evaluator& ev,
                                   const util::Rc<ast::CallableDeclaration>& declaration,
                                   StylesheetContext stylesheet, ModuleContext modules);
void copy_scope_stacks(ScopeStacks& to, const ScopeStacks& from);
void swap_scope_stacks(Evaluator& ev, ScopeStacks& other);
// Emptied stacks kept for the next call, so that switching scopes does not allocate.
ScopeStacks take_pooled_stacks(Evaluator& ev);
void return_pooled_stacks(Evaluator& ev, ScopeStacks stacks);

Result<value::Number> evaluate_number_expr(Evaluator& ev, const ast::Expression& e);
struct NumberPair {
    int64_t from = 0;
    int64_t to = 0;
    std::string unit;  // the start's first unit; empty when unitless
};
Result<NumberPair> evaluate_number_pair(Evaluator& ev, const ast::Expression& from,
                                        const ast::Expression& to);

EvalOutcome evaluate_import_rule(Evaluator& ev, const ast::Statement::ImportRule& rule,
                                 std::span<const std::string> parents, OutputTarget& target);
EvalOutcome evaluate_use_rule(Evaluator& ev, const ast::Statement::UseRule& rule,
                              std::span<const std::string> parents, OutputTarget& target);
EvalOutcome evaluate_include(Evaluator& ev, const ast::Statement::IncludeRule& rule,
                             std::span<const std::string> parent_selectors, OutputTarget& target);
// `@include meta.apply(...)`: the arguments evaluated, slash-separated numbers made plain.
EvalOutcome include_meta_apply(Evaluator& ev, std::span<const ast::Argument> arguments,
                               const util::Rc<ast::ContentBlock>& content,
                               const util::Rc<ast::SharedParameterList>& using_parameters,
                               SourceSpan span, std::span<const std::string> parent_selectors,
                               OutputTarget& target);

// Placement of statements, checked on the syntax tree before evaluation. The context word:
// byte 0 inside a style rule, byte 1 inside a content block or @at-root, byte 2 the enclosing
// declaration (0 none, 1 control directive, 2 @function, 3 @mixin).
using PlacementContext = uint32_t;
std::optional<CompileError> check_statement_placement(std::span<const ast::Statement> statements,
                                                      PlacementContext context);
std::optional<std::string> declaration_placement_error(uint8_t enclosing, std::string_view word);
bool mixin_has_content_rule(const ast::CallableDeclaration& declaration);
std::optional<SourceSpan> find_nested_statement_span(std::span<const ast::Statement> statements);
void collect_global_variable_names(std::span<const ast::Statement> statements,
                                   std::vector<std::string>& out);

// Counts one loop body run or call (or `units` of them); false once the compilation has spent
// its budget.
inline bool spend_work(Evaluator& ev, uint64_t units = 1) {
    ev.work_done += units;
    return ev.work_done <= kWorkLimit;
}
// The elements of a list or map with those of every list and map within it, each time it is
// met, counted up to just past `limit`: a list that holds one list twice, doubled again and
// again, is small in memory but as large as that for every walk over it (its CSS, inspect(),
// equality).
uint64_t nested_element_count(const value::Value& v, uint64_t limit);
// Charges a value an operation or call gave; the message when it passes the bound of one value
// or the compilation has built too much, else empty.
inline std::string_view spend_built_value(Evaluator& ev, const value::Value& v) {
    uint64_t bytes = 0;
    // A value that holds nothing of its own still pays for what the comparisons and searches
    // that led to it read.
    auto read_only = [&]() -> std::string_view {
        if (util::scanned::t_bytes == 0) [[likely]]
            return {};
        ev.built_bytes += util::scanned::take();
        return ev.built_bytes > kBuiltLimit ? kBuiltLimitMessage : std::string_view();
    };
    if (const auto* s = v.as<value::SassString>()) {
        if (s->text.size() > kTextLimit) return kTextLimitMessage;
        bytes = s->text.size();
    } else if (v.as<value::SassList>() || v.as<value::SassMap>()) {
        const uint64_t n = nested_element_count(v, kElementLimit);
        if (n > kElementLimit) return kElementLimitMessage;
        bytes = n * kBuiltElementCost;
    } else if (const auto* n = v.as<value::Number>()) {
        // Compound units are arrays, as a list's elements are.
        if (!n->units.is_compound()) return read_only();
        bytes = (n->units.numerators().size() + n->units.denominators().size()) * kBuiltElementCost;
    } else if (v.kind() != value::ValueKind::Calculation &&
               v.kind() != value::ValueKind::SlashNumber) {
        return read_only();
    }
    bytes += util::scanned::take();
    ev.built_bytes += bytes;
    if (ev.built_bytes > kBuiltLimit) return kBuiltLimitMessage;
    // Every value the compilation keeps (in variables, lists, memos, frames of calls) was built
    // here, so what is held is read once each is made.
    if (util::held::bytes() - ev.held_at_start > static_cast<int64_t>(kHeldLimit))
        return kHeldLimitMessage;
    return {};
}
// Charges a rule or declaration with its texts to the output; the message when a text or the
// output passes its bound, else empty.
inline std::string_view spend_output(Evaluator& ev, size_t a, size_t b = 0) {
    if (a > kTextLimit || b > kTextLimit) return kTextLimitMessage;
    ev.output_bytes += kOutputNodeCost + a + b;
    return ev.output_bytes > kOutputLimit ? kOutputLimitMessage : std::string_view();
}
// Charges CSS copied from elsewhere in the tree (each part of it was within its bounds when it
// was built); false once the output passes its bound.
inline bool spend_copied_output(Evaluator& ev, uint64_t bytes) {
    ev.output_bytes += bytes;
    return ev.output_bytes <= kOutputLimit;
}

}  // namespace lirra::eval

namespace lirra::eval::control_flow {

// Runs one body of a control-flow rule: statements in a statement context (never a value), a
// function body's statements (a value once @return ran).
class BodyRunner {
  public:
    using Outcome = Result<std::optional<value::Value>>;
    template <class F>
    explicit BodyRunner(F& f)
        : object_(&f), call_([](void* o, Evaluator& ev, std::span<const ast::Statement> s) {
              return (*static_cast<F*>(o))(ev, s);
          }) {}
    Outcome operator()(Evaluator& ev, std::span<const ast::Statement> s) const {
        return call_(object_, ev, s);
    }

  private:
    void* object_;
    Outcome (*call_)(void*, Evaluator&, std::span<const ast::Statement>);
};
BodyRunner::Outcome run_control_flow(Evaluator& ev, const ast::Statement& statement,
                                     BodyRunner run);

// @if, @for, @each and @while in a statement context.
EvalOutcome evaluate_control_flow(Evaluator& ev, const ast::Statement& statement,
                                  std::span<const std::string> parent_selectors,
                                  OutputTarget& target);
void bind_each_variables(Evaluator& ev, std::span<const std::string> names,
                         const value::Value& collection, size_t index,
                         DeclarationPosition position);

Result<CallArguments> evaluate_argument_invocation(Evaluator& ev,
                                                   std::span<const ast::Argument> arguments,
                                                   bool reuse);
// The same into a record the caller holds (not moved on the way out); `out` starts empty.
Status evaluate_argument_invocation_into(Evaluator& ev, std::span<const ast::Argument> arguments,
                                         bool reuse, CallArguments& out);
// Keeps the buffer of evaluated positional arguments (emptied) for the next call's arguments,
// when it is small and the pool has room. Inline: every call gives one back.
inline constexpr size_t kSpareArgumentCapacity = 8;
inline constexpr size_t kSpareArgumentBuffers = 16;
inline void give_back_positional(Evaluator& ev, std::vector<value::Value>& positional) {
    if (positional.capacity() == 0 || positional.capacity() > kSpareArgumentCapacity ||
        ev.spare_positional_values.size() >= kSpareArgumentBuffers)
        return;
    positional.clear();
    ev.spare_positional_values.push_back(std::move(positional));
}
// Gives the positional buffer of arguments back when it goes.
class PositionalBufferReturn {
  public:
    PositionalBufferReturn(Evaluator& ev, std::vector<value::Value>& positional)
        : ev_(ev), positional_(positional) {}
    ~PositionalBufferReturn() { give_back_positional(ev_, positional_); }
    PositionalBufferReturn(const PositionalBufferReturn&) = delete;
    PositionalBufferReturn& operator=(const PositionalBufferReturn&) = delete;

  private:
    Evaluator& ev_;
    std::vector<value::Value>& positional_;
};
inline Result<CallArguments> evaluate_call_arguments(Evaluator& ev,
                                                     std::span<const ast::Argument> arguments) {
    return evaluate_argument_invocation(ev, arguments, false);
}
Status push_named_argument(bool record_names,
                           std::vector<std::pair<std::string, value::Value>>& named,
                           std::vector<std::pair<std::string, DeclarationPosition>>& positions,
                           std::string name, value::Value v, DeclarationPosition position);
// Defines the parameters in the innermost scope, which the caller has prepared.
// Takes the arguments' values (and gives their buffers back) without moving the record itself.
Status bind_arguments(Evaluator& ev, const ast::ParameterList& parameters, CallArguments&& arguments,
                      const DeclarationSite* site);
CompileError error_at_call_site(Evaluator& ev, std::string_view message);
CompileError argument_error(Evaluator& ev, std::string_view message, const DeclarationSite* site);
CompileError content_block_error(Evaluator& ev, SourceSpan span, const DeclarationSite* site);

// The caller's stacks, modules and stylesheet while a callable's environment is current.
// Each part is held only when it was switched: most calls borrow their callable's kept stacks
// and run in the caller's module, and an empty part costs nothing to make and to drop.
struct SavedCallerState {
    // Sets only what says a part is empty: an aggregate's default would clear every byte of
    // the parts' room at every call.
    SavedCallerState() noexcept {}
    std::optional<ScopeStacks> stacks;
    // The callable whose kept stacks were swapped in, and those stacks (they hold the caller's
    // stacks); null when `stacks` holds them.
    const UserCallable* borrowed = nullptr;
    ScopeStacks* borrowed_stacks = nullptr;
    std::optional<ModuleContext> modules;  // the caller's, when the callable's differ
    std::optional<StylesheetContext> stylesheet;
};
SavedCallerState prepare_callable_scope(Evaluator& ev, const UserCallable& callable);
void restore_callable_scope(Evaluator& ev, SavedCallerState& saved);
// Off: every call copies its callable's environment stacks into pooled ones, and every @content
// the stacks its block was passed in (tests compare the two ways).
void use_kept_call_stacks_for_testing(bool on);
bool kept_call_stacks_in_use();
class CallableScope {
  public:
    CallableScope(Evaluator& ev, const UserCallable& callable)
        : ev_(ev), saved_(prepare_callable_scope(ev, callable)) {}
    ~CallableScope() { restore_callable_scope(ev_, saved_); }
    CallableScope(const CallableScope&) = delete;
    CallableScope& operator=(const CallableScope&) = delete;
    // The caller's state, held here until the scope ends (a content entry points into it).
    SavedCallerState& saved() { return saved_; }

  private:
    Evaluator& ev_;
    SavedCallerState saved_;
};

Result<value::Value> invoke_user_function(Evaluator& ev, const UserCallable& callable,
                                          std::span<const ast::Argument> arguments,
                                          SourceSpan span);
// The same with arguments already evaluated (a function reached through a reference).
Result<value::Value> call_user_function(Evaluator& ev, const UserCallable& callable,
                                        CallArguments arguments, SourceSpan span);
Result<std::optional<value::Value>> evaluate_function_body(
    Evaluator& ev, std::span<const ast::Statement> statements);

EvalOutcome evaluate_include_rule(Evaluator& ev, const UserCallable& mixin,
                                  std::span<const ast::Argument> arguments,
                                  const util::Rc<ast::ContentBlock>& content,
                                  const util::Rc<ast::SharedParameterList>& using_parameters,
                                  SourceSpan span, std::span<const std::string> parent_selectors,
                                  OutputTarget& target);
EvalOutcome invoke_mixin(Evaluator& ev, std::vector<value::Value> positional,
                         std::vector<std::pair<std::string, value::Value>> named,
                         const util::Rc<ast::ContentBlock>& content,
                         const util::Rc<ast::SharedParameterList>& using_parameters,
                         SourceSpan span, std::span<const std::string> parent_selectors,
                         OutputTarget& target);
EvalOutcome evaluate_content_rule(Evaluator& ev, const ast::Statement::ContentRule& rule,
                                  std::span<const std::string> parent_selectors,
                                  OutputTarget& target);

}  // namespace lirra::eval::control_flow

namespace lirra::eval::expr {

bool truthy(const value::Value& v);
Result<value::Value> apply_binary_operator(ast::BinaryOperator op, const value::Value& left,
                                           const value::Value& right, SourceSpan span);
struct CoercedNumbers {
    double left = 0;
    double right = 0;  // in the left operand's units
    value::UnitSet units;
};
Result<CoercedNumbers> coerce_number_units(const value::Number& a, const value::Number& b,
                                           SourceSpan span);
std::string operand_text(const value::Value& v);
std::optional<CompileError> check_reference_operands(const value::Value& left,
                                                     std::string_view op,
                                                     const value::Value& right, SourceSpan span);
CompileError undefined_operation_error(const value::Value& left, std::string_view op,
                                       const value::Value& right, SourceSpan span);
Result<value::Value> divide_values(const value::Value& left, const value::Value& right,
                                   bool slash_separated, SourceSpan span);

// A slash-separated number as the plain number it stands for; other values unchanged.
value::Value plain_value(value::Value v);
// The same in place: a value that is not a slash-separated number is not moved.
void make_plain_value(value::Value& v);
Result<value::Value> evaluate_function_call(Evaluator& ev, const ast::Expression::FunctionCall& c);
Result<value::Value> evaluate_css_if_function(Evaluator& ev,
                                              std::span<const ast::IfBranch> branches);
Result<value::Value> evaluate_legacy_if(Evaluator& ev, std::span<const ast::Argument> arguments,
                                        SourceSpan span);
bool contains_operation_kind(const ast::Expression& e);
bool contains_var_or_env(const ast::Expression& e);

}  // namespace lirra::eval::expr

namespace lirra::eval {

Result<value::CalcOperand> evaluate_calculation(Evaluator& ev, const ast::Expression& e);
Result<value::CalcOperand> simplify_calc_operation(value::CalcOp op, value::CalcOperand left,
                                                   value::CalcOperand right, SourceSpan span);
bool calc_has_unit_product(const value::CalcOperand& operand);
bool calc_text_needs_parentheses(std::string_view text);
bool is_special_function_text(std::string_view text);
bool is_var_or_env_call(const ast::Expression& e);

// The calculation functions: calc-size(), clamp(), the CSS math functions and, inside @supports
// declarations, every math function name. `try_calc_math_function` answers none when the
// built-in function is to compute the call.
bool calc_has_non_number_leaf(const value::CalcOperand& operand);
Result<value::Value> evaluate_calc_size_call(Evaluator& ev,
                                             std::span<const ast::Argument> arguments,
                                             SourceSpan span);
Result<value::Value> evaluate_clamp_call(Evaluator& ev, std::span<const ast::Argument> arguments,
                                         SourceSpan span);
Result<value::Value> evaluate_special_function_as_text(Evaluator& ev, std::string_view name,
                                                       std::span<const ast::Argument> arguments,
                                                       SourceSpan span);
std::optional<Result<value::Value>> try_calc_math_function(
    Evaluator& ev, std::string_view name, std::span<const ast::Argument> arguments);

}  // namespace lirra::eval

namespace lirra::eval::modules {
Result<value::Value> call_namespaced_function(Evaluator& ev, std::string_view ns,
                                              std::string_view name,
                                              std::span<const ast::Argument> arguments,
                                              SourceSpan span);
Status register_namespace(Evaluator& ev, const std::string& ns, SourceSpan span);
}  // namespace lirra::eval::modules

namespace lirra::eval::meta {
// (built-in module, member) pairs the modules used without a namespace offer; kind 0 function,
// 1 mixin, 2 variable.
std::vector<std::pair<std::string, std::string>> find_member_in_global_modules(
    const Evaluator& ev, std::string_view name, int kind);
// The meta functions that read the evaluator's state; none for any other name.
std::optional<Result<value::Value>> call_meta_function(Evaluator& ev, std::string_view name,
                                                       CallArguments& args, SourceSpan span);
Result<value::Value> invoke_function_ref(Evaluator& ev, const value::FunctionRef& ref,
                                         CallArguments args, SourceSpan span);
}  // namespace lirra::eval::meta

namespace lirra::eval {

// A top-level or module variable was written, or read while a call is recorded for its memo.
inline void note_global_write(Evaluator& ev, const util::HashedName& name) {
    const uint64_t stamp = ++ev.global_write_clock;
    GlobalNameWrite& w = ev.global_name_writes.entry(name, ev.global_names);
    if (w.second < ev.names_written_from) ev.names_written_since.push_back(w.first);
    w.second = stamp;
}
inline void note_global_write(Evaluator& ev, std::string_view name) {
    note_global_write(ev, util::HashedName{name, util::name_hash(name)});
}
// Without a user module in reach, a noted read is of the running top-level table or of nothing
// a write could change (a built-in module's variable, an undefined name).
inline void note_global_read(const Evaluator& ev, const util::HashedName& name) {
    if (!ev.global_read_log) return;
    const ModuleContext& m = ev.modules;
    const VariableTable* table =
        !ev.var_scopes.empty() && m.namespaces->empty() && m.global_modules->empty()
            ? ev.var_scopes.front().get()
            : nullptr;
    ev.global_read_log->push_back({&ev.global_name_writes.entry(name, ev.global_names), table});
}
inline void note_global_read(const Evaluator& ev, std::string_view name) {
    if (!ev.global_read_log) return;
    note_global_read(ev, util::HashedName{name, util::name_hash(name)});
}

// Whether the stylesheet of that canonical URL is being loaded (an import or module loop).
inline bool is_being_loaded(const Evaluator& ev, std::string_view canonical) {
    for (const util::SharedString& url : ev.import_stack)
        if (url.view() == canonical) return true;
    return false;
}

// `current_module_url` for an @extend registered now, made again only when the module changed.
inline const std::shared_ptr<const std::string>& extending_module_url(Evaluator& ev) {
    if (!ev.extending_module_url || *ev.extending_module_url != ev.current_module_url)
        ev.extending_module_url = std::make_shared<const std::string>(ev.current_module_url);
    return ev.extending_module_url;
}

}  // namespace lirra::eval
