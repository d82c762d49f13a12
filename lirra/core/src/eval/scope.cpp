// Scopes and variables: the stacks of variable, function and mixin tables, their reuse through
// pools, and the evaluation of variable declarations with !default, !global and namespaces.
#include <algorithm>
#include <atomic>

#include "builtins/registry.h"
#include "eval/literals.h"
#include "eval/modules.h"
#include "util/text.h"

namespace lirra::eval {
namespace {

// Bounds each pool. A table offered to a full pool is not kept: recycle drops it, and
// recycle_unique leaves it where it is.
constexpr size_t kPoolLimit = 32;
// A table whose storage has grown past this is not pooled, so one unusually large scope does not
// keep its memory for later small ones.
constexpr size_t kPooledCapacity = 64;

// Takes the table by value, so callers must move their own reference in. A copy left behind would
// make unique() false and the table would not be pooled.
template <class Table>
void recycle(std::vector<util::Rc<Table>>& pool, util::Rc<Table> table) {
    // A table with another holder must not be cleared, because that holder would see its entries
    // vanish.
    if (pool.size() >= kPoolLimit || !table.unique() ||
        table->entries.capacity() > kPooledCapacity)
        return;  // dropping the reference frees it (or leaves it to its other holders)
    // Emptied on the way in, so that take can hand it out as it is.
    table->entries.clear_keeping_nodes();
    pool.push_back(std::move(table));
}

// A function or mixin table goes back empty, with the stamp of a new one: a call node that kept
// what its name found in the table before cannot take the reused one for it. Only a table
// nothing else holds goes; otherwise it is left in place for its holder to release.
void recycle_unique(std::vector<SharedCallableTable>& pool, SharedCallableTable& table) {
    if (!table.unique() || pool.size() >= kPoolLimit ||
        table->entries.capacity() > kPooledCapacity)
        return;
    table->entries.clear();
    // A flag left true would send later lookups in find_function_by_name through the key-by-key
    // scan although the new keys may all be normal.
    table->loose_keys = false;
    table->stamp = next_callable_table_stamp();
    // The caller's slot is moved from here, which is why callers only pop or clear it afterwards.
    pool.push_back(std::move(table));
}

template <class Table>
util::Rc<Table> take(std::vector<util::Rc<Table>>& pool) {
    // The table returned last is handed out first; with nothing pooled a new one is made.
    if (pool.empty()) return util::Rc<Table>::make();
    util::Rc<Table> t = std::move(pool.back());
    pool.pop_back();
    return t;
}

bool is_hex(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

SourceSpan declaration_span(const ast::Statement::VariableDeclaration& d) {
    return SourceSpan{d.line, d.column, d.length};
}

// What a global name reaches among the modules used without a namespace: the slot of the user
// module's variable, or a built-in module's constant (which is never null).
struct GlobalModuleVariable {
    // Null when no user module defines the name. It is not set together with `builtin`.
    value::Value* slot = nullptr;
    bool builtin = false;
    std::string held_as;  // the variable's name in the module that holds it
};

// Gives one of three answers: a slot to write, a built-in constant, or neither, which leaves the
// name to the scopes. A name held by more than one of these modules is an error.
Result<GlobalModuleVariable> global_module_variable(
    Evaluator& ev, const ast::Statement::VariableDeclaration& d) {
    // Names that begin with "-" or "_" are private to their module, so they are not looked for in
    // others.
    if (d.name.starts_with('-') || d.name.starts_with('_') || !ev.modules.has_global_modules())
        return GlobalModuleVariable{};
    auto found = meta::find_member_in_global_modules(ev, d.name, 2);
    auto user = modules::find_in_global_user_modules(ev, d.name, 2);
    // The counts are added, so one built-in and one user module that both hold the name are
    // already ambiguous.
    if (found.size() + user.size() > 1)
        return diag::error_at("This variable is available from multiple global modules.",
                              declaration_span(d));
    if (user.size() == 1) {
        GlobalModuleVariable held;
        held.slot = modules::module_variable_slot(*user[0], d.name, &held.held_as);
        return held;
    }
    // No user module holds the name here and at most one built-in does, so a count of 1 is the
    // whole answer.
    return GlobalModuleVariable{nullptr, found.size() == 1, {}};
}

using VariableEntries = util::ScopeTable<value::Value>;

// The `name_bit` of a declared name, made once with its hash and kept in the node.
uint64_t declared_name_bit(const ast::Statement::VariableDeclaration& d) {
    return VariableEntries::kept_name_bit(d.name, d.name_bit, d.name_hash);
}

// Searches from the innermost scope outwards and gives null when no scope has the name. The hint
// is a fresh local for each table, so the node's own slot_hint, which set_variable passes on, is
// not touched.
const value::Value* find_in_scopes(const Evaluator& ev,
                                   const ast::Statement::VariableDeclaration& d) {
    const uint64_t bit = declared_name_bit(d);
    for (auto it = ev.var_scopes.rbegin(); it != ev.var_scopes.rend(); ++it) {
        uint32_t hint = 0;
        if (const value::Value* v = (*it)->entries.find_hinted(d.name, bit, hint, d.name_hash))
            return v;
    }
    return nullptr;
}

Result<value::Value> evaluate_value(Evaluator& ev, const ast::Expression& e) {
    return evaluate_expression_checked(ev, e);
}

// The old value plus 1 is handed out, so stamps begin at 1. Relaxed order is enough because only
// the difference between stamps matters; no other data is published through the counter.
std::atomic<uint64_t> g_callable_table_stamps{0};

}  // namespace

uint64_t next_callable_table_stamp() {
    // Shared by every thread: a tree compiled on one thread and then on another never takes a
    // table of the other for the one it saw.
    return g_callable_table_stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Opens one level on every stack, and pop_scope must close it. Declaration tables are added only
// while they are tracked, so that stack can be shorter than the variable stack and its users check
// it.
void push_scope(Evaluator& ev, bool semi_global) {
    ev.var_scopes.push_back(take(ev.var_table_pool));
    ev.var_scopes.back()->entries.use_short_array();
    if (ev.track_declarations) ev.var_decl_scopes.push_back(take(ev.decl_table_pool));
    // A scope is semi-global only if its parent is as well. With the flags at [true], pushing
    // false and then true gives [true, false, false]: a broken chain is not taken up again further
    // in.
    bool outer = !ev.semi_global_flags.empty() && ev.semi_global_flags.back();
    ev.semi_global_flags.push_back(semi_global && outer);
    // Only an empty slot is pushed. define_function makes the table at the first definition, so
    // every reader of these stacks has to expect a null slot.
    ev.function_scopes.emplace_back();
    ev.mixin_scopes.emplace_back();
}

// Each stack is tested on its own, since the declaration stack may be empty while the others are
// not.
void pop_scope(Evaluator& ev) {
    if (!ev.var_scopes.empty()) {
        // Moved out before the pop, so that recycle receives the stack's own reference and can see
        // whether it is the last one.
        SharedVariableTable t = std::move(ev.var_scopes.back());
        ev.var_scopes.pop_back();
        recycle(ev.var_table_pool, std::move(t));
    }
    if (!ev.var_decl_scopes.empty()) {
        SharedDeclarationTable t = std::move(ev.var_decl_scopes.back());
        ev.var_decl_scopes.pop_back();
        recycle(ev.decl_table_pool, std::move(t));
    }
    if (!ev.semi_global_flags.empty()) ev.semi_global_flags.pop_back();
    if (!ev.function_scopes.empty()) {
        SharedCallableTable& t = ev.function_scopes.back();
        // A table that is still shared stays in the slot, and the pop below then gives up just
        // this reference.
        if (t) recycle_unique(ev.callable_table_pool, t);
        ev.function_scopes.pop_back();
    }
    if (!ev.mixin_scopes.empty()) {
        SharedCallableTable& t = ev.mixin_scopes.back();
        if (t) recycle_unique(ev.callable_table_pool, t);
        ev.mixin_scopes.pop_back();
    }
}

// A pooled table needs no preparation, since recycle_unique emptied it and gave it a new stamp.
SharedCallableTable take_callable_table(Evaluator& ev) {
    return take(ev.callable_table_pool);
}

// Offers the function and mixin tables to the pool first; clear() then releases whatever was not
// taken.
void recycle_scope_stacks(Evaluator& ev, ScopeStacks& stacks) {
    for (SharedCallableTable& t : stacks.function_scopes)
        if (t) recycle_unique(ev.callable_table_pool, t);
    for (SharedCallableTable& t : stacks.mixin_scopes)
        if (t) recycle_unique(ev.callable_table_pool, t);
    stacks.clear();
}

}  // namespace lirra::eval

namespace lirra::eval::scope {

// Gives the form under which function names are compared: escapes decoded, then underscores turned
// into hyphens. So "a_b" and "a\_b" both give "a-b", and "\61 b" gives "ab", the space being the
// end of the escape.
std::string normalize_name(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) {
        if (text.find('_') == std::string_view::npos) return std::string(text);
        return util::underscores_to_hyphens(text);
    }
    std::vector<char32_t> t = util::collect_chars(text);
    std::string out;
    for (size_t i = 0; i < t.size();) {
        if (t[i] != '\\') {
            util::push_char(out, t[i++]);
            continue;
        }
        // A backslash at the very end escapes nothing and is kept as it is.
        if (i + 1 >= t.size()) {
            out += '\\';
            break;
        }
        ++i;
        if (is_hex(t[i])) {
            uint32_t v = 0;
            size_t n = 0;
            while (i < t.size() && n < 6 && is_hex(t[i])) {
                char32_t d = t[i];
                // Setting bit 0x20 folds A-F to a-f, so for "A" the sum is 0x61 - 0x61 + 10 = 10.
                v = v * 16 + static_cast<uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                ++i;
                ++n;
            }
            // Zero, surrogates and values above U+10FFFF are not characters that can be written,
            // so U+FFFD stands in for them.
            if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) v = 0xFFFD;
            // One white-space character after a hex escape belongs to the escape; a second one
            // stays in the name.
            if (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
            util::push_char(out, v);
        } else {
            util::push_char(out, t[i++]);
        }
    }
    // Done last, so that an underscore that came out of an escape is turned as well.
    return util::underscores_to_hyphens(out);
}

// Defines in the innermost scope and replaces nothing further out. With no scope open the callable
// is dropped.
void define_function(std::vector<SharedCallableTable>& scopes, std::string_view name,
                     std::shared_ptr<const value::CallableBase> callable) {
    if (scopes.empty()) return;
    SharedCallableTable& slot = scopes.back();
    if (!slot) slot = SharedCallableTable::make();
    std::string key = normalize_name(name);
    // One pass does not always reach a fixed form: "\\5f" gives "\5f", which would itself give
    // "-". Such a key marks the table, and find_function_by_name then compares its keys one by
    // one. The test has to come before the key is moved.
    if (!is_normal_name(key)) slot->loose_keys = true;
    slot->put(std::move(key), std::move(callable));
}

// True when normalising would change nothing. Only "_" and "\" can make a difference, so the first
// of them settles it through the full normalisation, and a name with neither is normal at once.
bool is_normal_name(std::string_view name) {
    for (const char c : name)  // one pass (find_first_of would call memchr per byte)
        if (c == '_' || c == '\\') return normalize_name(name) == name;
    return true;
}

std::shared_ptr<const value::CallableBase> find_local_function(const Evaluator& ev,
                                                               std::string_view name) {
    // Lives until the lookup returns, because the normalised view may point into it.
    std::string scratch;
    return find_local_function_normal(ev, normalize_name_view(name, scratch));
}

// The name must already be normal, since it is compared with the keys directly. The innermost
// definition wins.
std::shared_ptr<const value::CallableBase> find_local_function_normal(const Evaluator& ev,
                                                                      std::string_view normalized) {
    for (auto it = ev.function_scopes.rbegin(); it != ev.function_scopes.rend(); ++it) {
        if (!*it) continue;
        if (const auto* f = (*it)->entries.find(normalized)) return *f;
    }
    return nullptr;
}

// Gives the outermost table when no inner scope defines anything, so that one lookup there answers
// for the whole stack; otherwise null.
const CallableTable* sole_callable_table(const std::vector<SharedCallableTable>& scopes) {
    if (scopes.empty() || !scopes.front()) return nullptr;
    // With three scopes this visits 2 and 1 and leaves out 0, the table being returned.
    for (size_t i = scopes.size(); i-- > 1;)
        if (scopes[i] && !scopes[i]->entries.empty()) return nullptr;
    return scopes.front().get();
}

std::shared_ptr<const value::CallableBase> find_function_by_name(
    const std::vector<SharedCallableTable>& scopes, std::string_view normalized) {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        if (!*it) continue;
        // Keys in their normal form are found by the name itself.
        if (!(*it)->loose_keys) {
            if (const auto* f = (*it)->entries.find(normalized)) return *f;
            continue;
        }
        // Some key here is not in normal form, so a direct find could miss it.
        for (const auto& [key, callable] : (*it)->entries)
            if (normalize_name(key) == normalized) return callable;
    }
    return nullptr;
}

// Writes to the innermost scope without looking for the name further out, unlike set_variable.
// With no scope open the value is dropped.
void set_local_variable(Evaluator& ev, std::string_view name, value::Value&& v,
                        DeclarationPosition position) {
    // With a single scope the innermost one is also the global one, so the write counts as global.
    if (ev.var_scopes.size() == 1) note_global_write(ev, name);
    const uint64_t bit = util::ScopeTable<value::Value>::name_bit(name);
    uint32_t slot = 0;
    if (!ev.var_scopes.empty())
        ev.var_scopes.back()->entries.set_hinted(name, bit, slot, std::move(v));
    if (!ev.var_decl_scopes.empty()) ev.var_decl_scopes.back()->entries.set(name, position);
}

// For a plain variable the answer is where that variable was last set, nearest scope first, not
// where it is used. Otherwise it is the given position in the current source.
DeclarationPosition tracked_declaration_span(Evaluator& ev, const ast::Expression& e,
                                             uint64_t line, uint64_t column) {
    if (const auto* var = e.as<ast::Expression::Variable>()) {
        for (auto it = ev.var_decl_scopes.rbegin(); it != ev.var_decl_scopes.rend(); ++it)
            if (const DeclarationPosition* p = (*it)->entries.find(var->name)) return *p;
    }
    if (line == 0) return {};
    return {current_source_id(ev), static_cast<uint32_t>(line - 1),
            static_cast<uint32_t>(column > 0 ? column - 1 : 0)};
}

// Decides whether the declaration takes effect and with which value; set_variable then decides
// where it goes. The order matters: a namespace first, then the configuration, then what !default
// finds, and only then is the value evaluated.
EvalOutcome assign_variable(Evaluator& ev, const ast::Statement::VariableDeclaration& d) {
    if (d.ns) {
        if (d.name.starts_with('-') || d.name.starts_with('_'))
            return diag::error_from_message(
                "Private members can't be accessed from outside their modules.");
        const Module* module = modules::user_module_by_namespace(ev, *d.ns);
        // A built-in module is considered only when no user module has the namespace.
        if (!module)
            if (const std::string* builtin = ev.modules.builtin_namespaces->find(*d.ns)) {
                const bool defined = builtins::module_variable(*builtin, d.name).has_value();
                if (d.is_default && defined) return ok_status();
                // The value is evaluated although the assignment is refused either way, so an
                // error inside it is the one reported.
                Result<value::Value> v = evaluate_value(ev, d.value);
                if (!v) return std::move(v).error();
                return diag::error_at(
                    defined ? "Cannot modify built-in variable." : "Undefined variable.",
                    declaration_span(d));
            }
        CompileError no_module = diag::error_at(
            "There is no module with the namespace \"" + *d.ns + "\".", declaration_span(d));
        // With !default a missing module is reported before the value is evaluated; without it,
        // afterwards.
        if (!module && d.is_default) return no_module;
        std::string held_as;
        value::Value* slot =
            module ? modules::module_variable_slot(*module, d.name, &held_as) : nullptr;
        const bool forwards_builtin =
            module && !slot && !modules::forwarded_builtin_members(*module, d.name, 2).empty();
        // A variable that already has a value makes !default do nothing, and its expression is not
        // evaluated. A null one still counts as unset.
        if (d.is_default && (forwards_builtin || (slot && !slot->is_null()))) return ok_status();
        Result<value::Value> v = evaluate_value(ev, d.value);
        if (!v) return std::move(v).error();
        if (!module) return no_module;
        if (forwards_builtin)
            return diag::error_at("Cannot modify built-in variable.", declaration_span(d));
        if (!slot) return diag::error_at("Undefined variable.", declaration_span(d));
        note_global_write(ev, d.name);
        // Behind a forward prefix the holding module's own readers know it by another name.
        if (held_as != d.name) note_global_write(ev, held_as);
        *slot = expr::plain_value(std::move(v).value());
        return ok_status();
    }
    // A !default declaration at a module's top level takes the value its configuration gives.
    if (d.is_default && !ev.configuration.empty() && (d.is_global || ev.var_scopes.size() == 1))
        if (const ConfiguredValue* configured = ev.configuration.find(d.name)) {
            // The name is recorded once however often it is declared, and even when the configured
            // value is null.
            if (std::find(ev.consumed_configuration.begin(), ev.consumed_configuration.end(),
                          d.name) == ev.consumed_configuration.end())
                ev.consumed_configuration.push_back(d.name);
            // A configured null gives way to the declaration's own default.
            if (!configured->value.is_null()) {
                DeclarationPosition position =
                    variable_declaration_span(ev, d.value, d.line, d.column);
                return set_variable(ev, d, value::Value(configured->value), position);
            }
        }
    // After "$a: null" a "$a: 1 !default" still assigns 1, since only a non-null value blocks it.
    // Modules used without a namespace are asked only when no scope has the name.
    if (d.is_default) {
        if (const value::Value* existing = find_in_scopes(ev, d)) {
            if (!existing->is_null()) return ok_status();
        } else {
            Result<GlobalModuleVariable> held = global_module_variable(ev, d);
            if (!held) return std::move(held).error();
            if (held.value().builtin || (held.value().slot && !held.value().slot->is_null()))
                return ok_status();
        }
    }
    // A literal is copied from its node: nothing is evaluated.
    if (const value::Value* literal = expr::literal_in_node(d.value))
        return set_variable(ev, d, value::Value(*literal),
                            variable_declaration_span(ev, d.value, d.line, d.column));
    Result<value::Value> v = evaluate_value(ev, d.value);
    if (!v) return std::move(v).error();
    DeclarationPosition position = variable_declaration_span(ev, d.value, d.line, d.column);
    return set_variable(ev, d, std::move(v).value(), position);
}

// Stores a finished value in one of four places: a global module's variable, the outermost scope
// for !global, the nearest scope that has the name, or the innermost scope as a new variable.
EvalOutcome set_variable(Evaluator& ev, const ast::Statement::VariableDeclaration& d,
                         value::Value&& v, DeclarationPosition position) {
    const uint64_t bit = declared_name_bit(d);
    const util::HashedName hashed{d.name, d.name_hash};
    // A global name that only a module used without a namespace defines is that module's.
    if ((d.is_global || ev.var_scopes.size() == 1) && !ev.var_scopes.empty() &&
        ev.modules.has_global_modules()) {
        uint32_t hint = 0;
        // A global of the file's own comes first, so the modules are asked only when the outermost
        // table lacks the name.
        if (!ev.var_scopes.front()->entries.find_hinted(d.name, bit, hint, d.name_hash)) {
            Result<GlobalModuleVariable> held = global_module_variable(ev, d);
            if (!held) return std::move(held).error();
            if (held.value().builtin)
                return diag::error_at("Cannot modify built-in variable.", declaration_span(d));
            if (held.value().slot) {
                note_global_write(ev, hashed);
                if (held.value().held_as != d.name) note_global_write(ev, held.value().held_as);
                *held.value().slot = std::move(v);
                return ok_status();
            }
        }
    }
    if (d.is_global) {
        note_global_write(ev, hashed);
        uint32_t hint = 0;
        if (!ev.var_scopes.empty())
            ev.var_scopes.front()->entries.set_hinted(d.name, bit, hint, d.name_hash, std::move(v));
        if (!ev.var_decl_scopes.empty()) ev.var_decl_scopes.front()->entries.set(d.name, position);
        return ok_status();
    }
    if (ev.var_scopes.size() >= 2) {
        // From a nested scope the global level is left out unless the scope is semi-global. With
        // three levels the loop visits 2 and 1, or 2, 1 and 0 when it is. Otherwise a plain
        // assignment makes a local that hides the global.
        size_t lowest = !ev.semi_global_flags.empty() && ev.semi_global_flags.back() ? 0 : 1;
        for (size_t level = ev.var_scopes.size(); level-- > lowest;) {
            if (value::Value* existing = ev.var_scopes[level]->entries.find_hinted(
                    d.name, bit, d.slot_hint, d.name_hash)) {
                if (level == 0) note_global_write(ev, hashed);
                *existing = std::move(v);
                // Declarations may not be tracked, in which case there is no table at this level.
                if (level < ev.var_decl_scopes.size())
                    ev.var_decl_scopes[level]->entries.set(d.name, position);
                return ok_status();
            }
        }
        // The innermost table was searched above: the name goes in without a second search.
        uint32_t slot = 0;
        ev.var_scopes.back()->entries.add_absent(d.name, bit, slot, std::move(v));
        if (!ev.var_decl_scopes.empty()) ev.var_decl_scopes.back()->entries.set(d.name, position);
        return ok_status();
    }
    // The top level (or no scope at all).
    if (ev.var_scopes.size() == 1) note_global_write(ev, hashed);
    uint32_t slot = 0;
    if (!ev.var_scopes.empty())
        ev.var_scopes.back()->entries.set_hinted(d.name, bit, slot, d.name_hash, std::move(v));
    if (!ev.var_decl_scopes.empty()) ev.var_decl_scopes.back()->entries.set(d.name, position);
    return ok_status();
}

}  // namespace lirra::eval::scope
