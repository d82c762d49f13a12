// The module system's operations: loading and configuring modules, @use of files, @forward, and
// the lookups of members of loaded modules.
#pragma once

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
Result<std::shared_ptr<const ast::Stylesheet>> parse_loaded_stylesheet(
    Evaluator& ev, const std::string& canonical, const importer::LoadedStylesheet& loaded);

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
std::vector<CssNode> copy_module_css_here(Evaluator& ev, const std::string& url, bool fresh);

// meta.load-css: the module's CSS copied in place (under the enclosing rule's selectors).
EvalOutcome load_css(Evaluator& ev, std::vector<value::Value> positional,
                     std::vector<std::pair<std::string, value::Value>> named, bool has_content,
                     SourceSpan span, std::span<const std::string> parents, OutputTarget& target);

std::string url_display_name(const Evaluator& ev, const std::string& url);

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
// A module's variable after following its forwarding aliases; null when it has none.
value::Value* module_variable_slot(const Module& module, std::string_view name);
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
std::vector<SharedModule> find_in_global_user_modules(const Evaluator& ev, std::string_view name,
                                                      int kind);

}  // namespace lirra::eval::modules
