// The evaluation state of one compilation and the places evaluated CSS goes. One `Evaluator` is
// made per compilation and passed by reference to every evaluating routine; it holds the scope
// stacks, the output bookkeeping of the enclosing style rule, the running stylesheet's identity
// for spans and traces, and the warning state. Every push onto one of its stacks is undone by
// the routine that pushed it, on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "diag/trace.h"
#include "diag/warnings.h"
#include "emit/css_tree.h"
#include "util/name_table.h"
#include "util/result.h"
#include "util/shared.h"
#include "value/value.h"

namespace lirra::eval {

using EvalOutcome = Status;

// Where a variable was declared: source id, zero-based line and column; all zero: not recorded.
struct DeclarationPosition {
    uint32_t source_id = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    friend bool operator==(const DeclarationPosition&, const DeclarationPosition&) = default;
};

struct VariableTable final : util::SharedBlock {
    util::NameTable<value::Value> entries;
};
struct DeclarationTable final : util::SharedBlock {
    util::NameTable<DeclarationPosition> entries;
};
// User-defined functions or mixins of one scope level, by normalised name.
struct CallableTable final : util::SharedBlock {
    util::NameTable<std::shared_ptr<const value::CallableBase>> entries;
};

using SharedVariableTable = util::Rc<VariableTable>;
using SharedDeclarationTable = util::Rc<DeclarationTable>;
using SharedCallableTable = util::Rc<CallableTable>;

using SelectorTexts = std::shared_ptr<const std::vector<std::string>>;

// Where emitted nodes go: the top-level list, inside a style rule (declarations and comments
// wait in `pending` and are flushed as the rule's own node before anything else leaves the
// rule), or the children of another node being built.
struct OutputTarget {
    enum class Kind : uint8_t { Root = 0, Rule = 1, Node = 2 };
    Kind kind = Kind::Root;
    std::vector<CssNode>* list = nullptr;  // Root: the top-level list; Node: the parent's children

    // Kind::Rule
    SelectorTexts selector;
    std::vector<uint8_t> line_breaks;
    CssSpan position;
    size_t marker_base = 0;
    size_t extension_start = 0;
    std::vector<CssChild> pending;
    std::vector<CssNode> nodes;
    bool last_rule = false;
    size_t last_rule_index = 0;

    // Kind::Node: group-end markers after the rules placed here.
    bool separate_groups = false;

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

// Colour-function calls already reported, keyed by kind, position and a hash of the call.
struct DeprecatedCall {
    std::string url;
    std::string name;
    std::optional<std::string> ns;
    std::vector<value::Value> positional;
    std::vector<value::ValuePair> named;
};

struct Evaluator {
    Evaluator();

    // Scopes.
    std::vector<SharedVariableTable> var_scopes;
    std::vector<SharedDeclarationTable> var_decl_scopes;
    std::vector<bool> semi_global_flags;
    std::vector<SharedCallableTable> function_scopes;  // an empty handle: nothing defined there
    std::vector<SharedCallableTable> mixin_scopes;
    std::vector<SharedVariableTable> var_table_pool;
    std::vector<SharedDeclarationTable> decl_table_pool;
    bool track_declarations = false;

    // Output.
    size_t extension_count = 0;   // @extend requests of the running module
    size_t at_rule_depth = 0;     // enclosing @media and @supports contexts
    SelectorTexts current_rule_selector;
    std::vector<uint8_t> selector_line_breaks;
    CssSpan current_rule_position;
    size_t rule_extension_start = 0;
    std::optional<util::SharedString> property_prefix;
    bool in_generic_at_rule = false;
    bool in_keyframes = false;
    bool previous_rule_empty = false;
    bool style_rule_suspended = false;
    bool in_supports_declaration = false;
    bool in_plain_css = false;
    bool compressed = false;
    std::string css_text_buffer;
    StyleRuleRecorder* style_rules = nullptr;  // never null once constructed

    // Diagnostics and the call stack.
    std::vector<CallFrame> call_frames;  // outermost first
    std::string current_frame_name = "root stylesheet";
    std::string current_url;            // display text of the running stylesheet
    std::string current_canonical_url;  // "" for the entry stylesheet without a URL
    std::string current_source;
    bool report_positions = false;  // excerpts, traces and deprecation warnings
    bool ascii_excerpts = false;
    bool in_dependency = false;  // the running stylesheet is a dependency: no deprecations
    diag::Warnings* warnings = nullptr;
    std::unordered_map<std::string, uint32_t> source_ids;
    std::vector<std::pair<std::string, std::string>> source_list;
    uint32_t cached_source_id = 0;
    std::unordered_map<uint64_t, DeprecatedCall> deprecated_call_memo;

  private:
    StyleRuleRecorder no_records_;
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
bool flush_pending_declarations(OutputTarget& target);
void emit_css_node_tree(OutputTarget& target, CssChild node);
void append_css_children(std::vector<CssNode>& list, std::vector<CssNode> batch);
void append_css_nodes(std::vector<CssNode>& list, std::vector<CssNode>&& run);
void insert_module_css_nodes(OutputTarget& target, std::vector<CssNode> batch);
std::vector<CssNode> nest_css_selectors(std::vector<CssNode> batch,
                                        std::span<const std::string> parents);
std::vector<CssChild> convert_css_nodes_to_children(std::vector<CssNode> batch);
CssNode child_to_tree(CssChild child);
std::vector<CssNode> resolve_group_end_markers(std::vector<CssNode> nodes);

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
bool is_css_math_function_name(std::string_view name);
}  // namespace lirra::eval::expr

namespace lirra::eval {
Result<value::Value> evaluate_expression_checked(Evaluator& ev, const ast::Expression& e);
}  // namespace lirra::eval

namespace lirra::eval::scope {
std::string normalize_name(std::string_view text);
void define_function(std::vector<SharedCallableTable>& scopes, std::string_view name,
                     std::shared_ptr<const value::CallableBase> callable);
inline void define_mixin(std::vector<SharedCallableTable>& scopes, std::string_view name,
                         std::shared_ptr<const value::CallableBase> callable) {
    define_function(scopes, name, std::move(callable));
}
std::shared_ptr<const value::CallableBase> find_local_function(const Evaluator& ev,
                                                               std::string_view name);
std::shared_ptr<const value::CallableBase> find_function_by_name(
    const std::vector<SharedCallableTable>& scopes, std::string_view normalized);
inline std::shared_ptr<const value::CallableBase> find_mixin_by_name(
    const std::vector<SharedCallableTable>& scopes, std::string_view normalized) {
    return find_function_by_name(scopes, normalized);
}
void set_local_variable(Evaluator& ev, std::string_view name, value::Value v,
                        DeclarationPosition position);
EvalOutcome assign_variable(Evaluator& ev, const ast::Statement::VariableDeclaration& d);
EvalOutcome set_variable(Evaluator& ev, const ast::Statement::VariableDeclaration& d,
                         value::Value v, DeclarationPosition position);
DeclarationPosition variable_declaration_span(Evaluator& ev, const ast::Expression& e,
                                              uint64_t line, uint64_t column);
}  // namespace lirra::eval::scope

namespace lirra::eval {
void push_scope(Evaluator& ev, bool semi_global);
void pop_scope(Evaluator& ev);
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
