// User-defined functions and mixins as closures: the environment they capture, the switch into
// it and back, argument evaluation and binding with their messages, the call of a function and
// the walk of its body up to @return.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>

#include "arena/arena.h"
#include "builtins/dispatch.h"
#include "diag/excerpt.h"
#include "eval/evaluator.h"
#include "eval/literals.h"
#include "eval/numeric_loop.h"
#include "diag/warnings.h"
#include "util/purity.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

constexpr size_t kFunctionBodyStackMargin = 65536;

// Stacks copied to run in get the scopes their body pushes on top: room for a few of those
// comes with the copy, so that the first pushes do not move the stacks.
constexpr size_t kPushedScopesRoom = 4;

template <class T>
void assign_from(std::vector<T>& to, const std::vector<T>& from) {
    const size_t room = from.size() + kPushedScopesRoom;
    if (to.capacity() < room) to.reserve(room);
    to.assign(from.begin(), from.end());
}

template <class T>
bool same_handles(const std::vector<util::Rc<T>>& a, const std::vector<util::Rc<T>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].get() != b[i].get()) return false;
    return true;
}

// The evaluator's stacks as a callable defined now captures them: the last callable's when they
// hold the same tables (the definitions of one stylesheet level share one), else a new copy.
std::shared_ptr<const ScopeStacks> captured_stacks(Evaluator& ev) {
    if (const ScopeStacks* last = ev.captured_stacks.get())
        if (same_handles(last->var_scopes, ev.var_scopes) &&
            same_handles(last->var_decl_scopes, ev.var_decl_scopes) &&
            last->semi_global_flags == ev.semi_global_flags &&
            same_handles(last->function_scopes, ev.function_scopes) &&
            same_handles(last->mixin_scopes, ev.mixin_scopes))
            return ev.captured_stacks;
    auto s = std::make_shared<ScopeStacks>();
    s->var_scopes = ev.var_scopes;
    s->var_decl_scopes = ev.var_decl_scopes;
    s->semi_global_flags = ev.semi_global_flags;
    s->function_scopes = ev.function_scopes;
    s->mixin_scopes = ev.mixin_scopes;
    ev.captured_stacks = s;
    return s;
}

// An empty table in every empty function and mixin slot, shared from now on by the evaluator
// and whatever captures the stacks, so that later definitions at that level are seen.
void fill_callable_slots(Evaluator& ev) {
    for (SharedCallableTable& t : ev.function_scopes)
        if (!t) t = take_callable_table(ev);
    for (SharedCallableTable& t : ev.mixin_scopes)
        if (!t) t = take_callable_table(ev);
}

// Forgets released callables now and then, so the list stays proportional to the live ones.
void remember(Evaluator& ev, const std::shared_ptr<UserCallable>& callable) {
    if (ev.callables.size() >= ev.callables_pruned_at) {
        std::erase_if(ev.callables, [](const std::weak_ptr<UserCallable>& w) { return w.expired(); });
        ev.callables_pruned_at = std::max<size_t>(64, ev.callables.size() * 2);
    }
    ev.callables.push_back(callable);
}

// Every call swaps twice: kept inline where the calls switch their scopes.
inline void swap_stacks(Evaluator& ev, ScopeStacks& other) {
    ev.var_scopes.swap(other.var_scopes);
    ev.var_decl_scopes.swap(other.var_decl_scopes);
    ev.semi_global_flags.swap(other.semi_global_flags);
    ev.function_scopes.swap(other.function_scopes);
    ev.mixin_scopes.swap(other.mixin_scopes);
}

}  // namespace

[[gnu::noinline]] void copy_scope_stacks(ScopeStacks& to, const ScopeStacks& from) {
    assign_from(to.var_scopes, from.var_scopes);
    assign_from(to.var_decl_scopes, from.var_decl_scopes);
    assign_from(to.semi_global_flags, from.semi_global_flags);
    assign_from(to.function_scopes, from.function_scopes);
    assign_from(to.mixin_scopes, from.mixin_scopes);
}

void swap_scope_stacks(Evaluator& ev, ScopeStacks& other) {
    swap_stacks(ev, other);
}

[[gnu::noinline]] ScopeStacks take_pooled_stacks(Evaluator& ev) {
    if (ev.scope_stack_pool.empty()) return ScopeStacks{};
    ScopeStacks s = std::move(ev.scope_stack_pool.back());
    ev.scope_stack_pool.pop_back();
    return s;
}

[[gnu::noinline]] void return_pooled_stacks(Evaluator& ev, ScopeStacks stacks) {
    recycle_scope_stacks(ev, stacks);
    ev.scope_stack_pool.push_back(std::move(stacks));
}

ModuleContext ModuleContext::empty() {
    return ModuleContext{std::make_shared<BuiltinNamespaceTable>(),
                         std::make_shared<std::vector<std::string>>(),
                         std::make_shared<ModuleNamespaceTable>(),
                         std::make_shared<std::vector<ModuleHandle>>()};
}

void ScopeStacks::clear() {
    var_scopes.clear();
    var_decl_scopes.clear();
    semi_global_flags.clear();
    function_scopes.clear();
    mixin_scopes.clear();
}

UserCallable::UserCallable(util::Rc<ast::CallableDeclaration> declaration, Environment environment,
                           util::RunArena* memo_storage)
    : declaration_(std::move(declaration)),
      environment_(std::move(environment)),
      memo_{MemoTable(memo_storage)} {
    memo_.results.room = &declaration_->memo_room;
}

// Made in one allocation (or none, when it fits in place).
std::string UserCallable::call_display_name(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text.append(name).append("()");
    return text;
}

SourceSpan UserCallable::head_span() const {
    return SourceSpan{declaration_->line, declaration_->column, declaration_->length};
}

void UserCallable::release_environment() {
    environment_.scopes.reset();
    call_stacks_.stacks.clear();
    call_stacks_.deeper.clear();
    call_stacks_.ready = false;
    environment_.modules = ModuleContext{};
}

SharedCallable build_user_callable(Evaluator& ev,
                                   const util::Rc<ast::CallableDeclaration>& declaration,
                                   StylesheetContext stylesheet, ModuleContext modules) {
    fill_callable_slots(ev);
    Environment env{captured_stacks(ev), std::move(stylesheet), std::move(modules)};
    // One allocation with its count. A released callable's environment still goes at once; only
    // its own bytes wait for `remember` to prune the expired entry, a bounded few at any time.
    auto callable = std::allocate_shared<UserCallable>(util::RunAllocator<UserCallable>(&ev.run_storage),
                                                   declaration, std::move(env), &ev.run_storage);
    remember(ev, callable);
    return callable;
}

SharedCallable snapshot_environment(Evaluator& ev,
                                    const util::Rc<ast::CallableDeclaration>& declaration) {
    return build_user_callable(ev, declaration, current_stylesheet(ev), ev.modules);
}

SharedCallable snapshot_import_environment(Evaluator& ev, const UserCallable& callable) {
    return build_user_callable(ev, callable.declaration_handle(), callable.environment().stylesheet,
                               callable.environment().modules);
}

int64_t UserCallable::MemoTable::find(std::string_view key, uint64_t hash) const {
    return index_.find(hash, [&](uint32_t n) {
        const MemoResult& e = entries_[n];
        return std::string_view(keys_).substr(e.key_at, e.key_size) == key;
    });
}

uint32_t UserCallable::MemoTable::add(std::string_view key, uint64_t hash) {
    if (entries_.capacity() == 0 && room && room->entries > 0) {
        entries_.reserve(room->entries);
        keys_.reserve(room->key_bytes);
        reads_.reserve(room->reads);
        index_.reserve(room->entries);
    }
    MemoResult& e = entries_.emplace_back();
    e.hash = hash;
    e.key_at = keys_.size();
    e.key_size = key.size();
    keys_.append(key);
    return index_.add(hash, [&](uint32_t n) { return entries_[n].hash; });
}

uint32_t UserCallable::MemoTable::add_other(uint32_t first) {
    uint32_t last = first;
    while (at(last).next != kNoOtherResult) last = at(last).next;
    const MemoResult& f = at(first);
    MemoResult& e = others_.emplace_back();
    e.hash = f.hash;
    e.key_at = f.key_at;
    e.key_size = f.key_size;
    const uint32_t index = static_cast<uint32_t>(others_.size() - 1) | kOther;
    at(last).next = index;
    return index;
}

void UserCallable::MemoTable::set_reads(uint32_t index, std::span<const GlobalRead> reads,
                                        const VariableTable* own) {
    MemoResult& e = at(index);
    // A result replacing a stale one keeps its place in the array when the reads fit (a name
    // read from two tables takes one place of the two it is given).
    if (reads.size() > e.reads_room) {
        e.reads_at = static_cast<uint32_t>(reads_.size());
        e.reads_room = static_cast<uint32_t>(reads.size());
        reads_.resize(reads_.size() + reads.size());
    }
    MemoRead* const first = reads_.data() + e.reads_at;
    MemoRead* out = first;
    for (size_t i = 0; i < reads.size();) {
        const GlobalNameWrite* name = reads[i].name;
        bool own_only = true;
        for (; i < reads.size() && reads[i].name == name; ++i)
            own_only = own_only && reads[i].table == own;
        // No variable was written during the run: what the table holds now is what was read.
        const value::Value* held = own && own_only ? own->entries.find(name->first) : nullptr;
        out->name = name;
        out->stamp = name->second;
        if (held)
            out->value = *held;
        else if (out->value.kind() != value::ValueKind::Null)
            out->value = value::Value();
        out->held = held != nullptr;
        ++out;
    }
    e.reads_size = static_cast<uint32_t>(out - first);
}

void UserCallable::MemoTable::release() {
    // Most callables are never called: a table never entered holds no block (its keys are
    // entered with its first entry).
    if (entries_.capacity() == 0) return;
    if (room) {
        room->entries = std::max(room->entries, static_cast<uint32_t>(entries_.size()));
        room->key_bytes = std::max(room->key_bytes, static_cast<uint32_t>(keys_.size()));
        room->reads = std::max(room->reads, static_cast<uint32_t>(reads_.size()));
    }
    // The heap's allocators come with the empty buffers (they propagate on assignment).
    entries_ = Buffer<MemoResult>();
    others_ = Buffer<MemoResult>();
    index_ = decltype(index_)();
    keys_ = Keys();
    reads_ = Buffer<MemoRead>();
}

}  // namespace lirra::eval

namespace lirra::eval::control_flow {
namespace {

using value::Value;

constexpr size_t kSpareCapacity = kSpareArgumentCapacity;
constexpr size_t kFewNamed = 4;


// The innermost frame as a reader keeps it, or none at the root.
std::optional<CallFrame> innermost_frame(const Evaluator& ev) {
    if (ev.call_frames.empty()) return std::nullopt;
    return to_call_frame(ev.call_frames.back());
}

SourceSpan frame_span(const CallFrame& f) {
    return SourceSpan{f.line, f.column, f.length};
}

// The innermost frame again, named after the callee, then every frame, innermost first.
std::vector<CallFrame> binding_frames(const Evaluator& ev) {
    std::vector<CallFrame> frames;
    frames.reserve(ev.call_frames.size() + 1);
    CallFrame callee = to_call_frame(ev.call_frames.back());
    callee.name = ev.running_frame_name();
    frames.push_back(std::move(callee));
    for (auto it = ev.call_frames.rbegin(); it != ev.call_frames.rend(); ++it)
        frames.push_back(to_call_frame(*it));
    return frames;
}

// "Error: ", the message, an excerpt with the invocation and the declaration, and the trace.
std::optional<std::string> two_place_report(const Evaluator& ev, std::string_view message,
                                            const CallFrame& invocation,
                                            const DeclarationSite* site,
                                            std::span<const CallFrame> trace) {
    if (!site || !site->head || site->head->line == 0) return std::nullopt;
    std::string decl_url = std::string(site->stylesheet ? site->stylesheet->url.view()
                                                        : invocation.url_display.view());
    std::string_view decl_source =
        site->stylesheet ? site->stylesheet->source.view() : invocation.source;
    SpanSite a{decl_url, decl_source, site->head->line, site->head->column, site->head->length};
    SpanSite b{invocation.url_display.view(), invocation.source, invocation.line, invocation.column,
               invocation.length};
    if (!span_differs(a, b)) return std::nullopt;
    diag::LabelledSpan primary{std::string(invocation.url_display.view()), invocation.source,
                               frame_span(invocation), "invocation"};
    diag::LabelledSpan secondary{decl_url, decl_source, *site->head, "declaration"};
    std::string text = "Error: " + std::string(message) + "\n";
    text += diag::render_multi_span(primary, std::span<const diag::LabelledSpan>(&secondary, 1),
                                    ev.ascii_excerpts);
    text += '\n';
    text += format_stack_trace(trace, 2);
    return text;
}

struct NamedIndexEntry {
    std::string_view written;     // the name as given, in the call's arguments
    std::string_view normalized;  // `written`, or `own_normal` when the normal form differs
    std::string own_normal;
    Value value;
    DeclarationPosition position;
    bool used = false;
};

NamedIndexEntry* find_named(std::span<NamedIndexEntry> index, std::string_view normalized) {
    for (NamedIndexEntry& e : index)
        if (!e.used && e.normalized == normalized) return &e;
    return nullptr;
}

// The named arguments of one call, at most `expected` of them: a call with a few costs no
// allocation.
class NamedIndex {
  public:
    explicit NamedIndex(size_t expected) {
        if (expected > kInline)
            spilled_.reserve(expected);
        else if (expected > 0)
            inline_.emplace();
    }
    // An entry stays where it is put: the room for all `expected` is there from the start.
    NamedIndexEntry& push(NamedIndexEntry e) {
        if (inline_) return (*inline_)[size_++] = std::move(e);
        return spilled_.emplace_back(std::move(e));
    }
    std::span<NamedIndexEntry> entries() {
        if (inline_) return std::span<NamedIndexEntry>(inline_->data(), size_);
        return spilled_;
    }

  private:
    static constexpr size_t kInline = 4;
    std::optional<std::array<NamedIndexEntry, kInline>> inline_;
    std::vector<NamedIndexEntry> spilled_;
    size_t size_ = 0;
};

}  // namespace

Status push_named_argument(bool record_names, std::vector<std::pair<std::string, Value>>& named,
                           std::vector<std::pair<std::string, DeclarationPosition>>& positions,
                           std::string name, Value v, DeclarationPosition position) {
    // The names compared in their normal forms, made only for names that need it.
    std::string own_room, other_room;
    const std::string_view n = scope::normalize_name_view(name, own_room);
    for (const auto& [existing, _] : named)
        if (scope::normalize_name_view(existing, other_room) == n)
            return diag::error_from_message("Duplicate argument.");
    if (record_names) positions.emplace_back(name, position);
    named.emplace_back(std::move(name), std::move(v));
    return ok_status();
}

Result<CallArguments> evaluate_argument_invocation(Evaluator& ev,
                                                   std::span<const ast::Argument> arguments,
                                                   bool reuse) {
    CallArguments out;
    if (Status st = evaluate_argument_invocation_into(ev, arguments, reuse, out); !st)
        return std::move(st).error();
    return out;
}

namespace {

// A named argument of a call, or a keyword its spread argument list or map gives.
[[gnu::noinline]] Status add_named_argument(Evaluator& ev, CallArguments& out, bool reuse,
                                            bool track, std::string name, Value v,
                                            DeclarationPosition p) {
    // The room of the last bound call's names, or enough for a few at once.
    if (out.named.capacity() == 0) {
        if (reuse && ev.spare_named_arguments.capacity() != 0)
            out.named = std::move(ev.spare_named_arguments);
        else
            out.named.reserve(kFewNamed);
    }
    return push_named_argument(track, out.named, out.named_positions, std::move(name),
                               std::move(v), p);
}

// The values a rest argument ("$list...") spreads: a list's elements and keywords, a map's
// pairs as named arguments, or any other value as one positional argument.
[[gnu::noinline]] Status spread_rest_argument(Evaluator& ev, CallArguments& out, bool reuse,
                                              bool track, Value spread,
                                              DeclarationPosition position) {
    if (const auto* list = spread.as<value::SassList>()) {
        for (const Value& element : list->items()) {
            out.positional.push_back(element);
            if (track) out.positional_positions.push_back(position);
        }
        if (list->separator != value::ListSeparator::Undecided) out.separator = list->separator;
        if (list->keywords)
            for (const value::ValuePair& pair : *list->keywords)
                if (const auto* key = pair.first.as<value::SassString>())
                    if (Status st = add_named_argument(ev, out, reuse, track,
                                                       std::string(key->text.view()), pair.second,
                                                       position);
                        !st)
                        return st;
    } else if (const auto* map = spread.as<value::SassMap>()) {
        for (const value::ValuePair& pair : map->pairs()) {
            const auto* key = pair.first.as<value::SassString>();
            if (!key)
                return diag::error_from_message(value::inspect_for_message(pair.first) +
                                                " is not a string in $args.");
            if (Status st = add_named_argument(ev, out, reuse, track,
                                               std::string(key->text.view()), pair.second,
                                               position);
                !st)
                return st;
        }
    } else if (!spread.is_null()) {
        out.positional.push_back(std::move(spread));
        if (track) out.positional_positions.push_back(position);
    }
    return ok_status();
}

[[gnu::noinline]] void warn_misplaced_rest(Evaluator& ev, const ast::Argument& a) {
    warn_deprecation(ev, diag::misplaced_rest_deprecation(), SourceSpan{a.line, a.column, 0});
}

}  // namespace

// Every argument of every call comes through here: the small helpers a positional argument
// takes (the vector's growth, the moves and ends of values and results) are folded into the
// loop rather than called for each; named and rest arguments go out of line.
// Not itself folded into its callers, which are flattened too.
[[LIRRA_FLATTEN, gnu::noinline]] Status evaluate_argument_invocation_into(
    Evaluator& ev, std::span<const ast::Argument> arguments, bool reuse, CallArguments& out) {
    const bool track = reuse && ev.track_declarations;
    // Built-in calls give their buffer back too (`give_back_positional`).
    if (!ev.spare_positional_values.empty()) {
        out.positional = std::move(ev.spare_positional_values.back());
        ev.spare_positional_values.pop_back();
    }
    if (reuse) {
        if (out.positional.capacity() < arguments.size()) out.positional.reserve(arguments.size());
        out.positional_positions = std::move(ev.spare_positional_locations);
        out.positional_positions.clear();
    }
    bool last_named = false;
    // Where the values of the first rest argument start: a positional argument written after it
    // still binds before them.
    constexpr size_t kNoRest = static_cast<size_t>(-1);
    size_t rest_at = kNoRest;
    for (const ast::Argument& a : arguments) {
        // A literal is copied from its node: no evaluation.
        const Value* literal = expr::literal_in_node_or_kept_number(a.value);
        Result<Value> v = literal ? Result<Value>(*literal) : evaluate_expression_checked(ev, a.value);
        if (!v) return std::move(v).error();
        DeclarationPosition position;
        if (track) position = scope::variable_declaration_span(ev, a.value, a.line, a.column);
        if (a.is_rest) {
            if (rest_at == kNoRest) rest_at = out.positional.size();
            if (Status st =
                    spread_rest_argument(ev, out, reuse, track, std::move(v).value(), position);
                !st)
                return st;
            continue;
        }
        if (!a.name) {
            if (last_named)
                return diag::error_from_message(
                    "Positional arguments must come before keyword arguments.");
            if (rest_at != kNoRest) {
                const auto at = static_cast<std::ptrdiff_t>(rest_at++);
                out.positional.insert(out.positional.begin() + at, std::move(v).value());
                if (track)
                    out.positional_positions.insert(out.positional_positions.begin() + at,
                                                    position);
                warn_misplaced_rest(ev, a);
                continue;
            }
            out.positional.push_back(std::move(v).value());
            if (track) out.positional_positions.push_back(position);
            continue;
        }
        last_named = true;
        if (Status st = add_named_argument(ev, out, reuse, track, *a.name, std::move(v).value(),
                                           position);
            !st)
            return st;
    }
    return ok_status();
}

[[gnu::noinline]] CompileError error_at_call_site(Evaluator& ev, std::string_view message) {
    const std::optional<CallFrame> inner = innermost_frame(ev);
    if (!inner) return diag::error_from_message(message);
    CompileError e = diag::error_at(message, frame_span(*inner));
    if (ev.report_positions)
        e.rendered = format_error_with_trace(e, binding_frames(ev), ev.ascii_excerpts);
    return e;
}

[[gnu::noinline]] CompileError argument_error(Evaluator& ev, std::string_view message,
                                              const DeclarationSite* site) {
    const std::optional<CallFrame> inner = innermost_frame(ev);
    if (!inner) return diag::error_from_message(message);
    if (!ev.report_positions) return error_at_call_site(ev, message);
    std::vector<CallFrame> frames = binding_frames(ev);
    std::optional<std::string> report = two_place_report(ev, message, *inner, site, frames);
    if (!report) return error_at_call_site(ev, message);
    CompileError e = diag::error_at(message, frame_span(*inner));
    e.rendered = std::move(report);
    return e;
}

CompileError content_block_error(Evaluator& ev, SourceSpan span, const DeclarationSite* site) {
    constexpr std::string_view kMessage = "Mixin doesn't accept a content block.";
    CompileError e = diag::error_at(kMessage, span);
    if (!ev.report_positions) return e;
    std::vector<CallFrame> frames;
    if (ev.call_frames.empty())
        frames = capture_call_stack(ev, span.line, span.column);
    else
        for (auto it = ev.call_frames.rbegin(); it != ev.call_frames.rend(); ++it)
            frames.push_back(to_call_frame(*it));
    CallFrame at{ev.current_url, ev.current_source.view(), span.line, span.column,
                 span.length, std::string(ev.running_frame_name()), false};
    if (std::optional<std::string> report = two_place_report(ev, kMessage, at, site, frames)) {
        e.rendered = std::move(report);
        return e;
    }
    std::string text = "Error: " + std::string(kMessage) + "\n";
    text += diag::render_excerpt(ev.current_source.view(), span, std::nullopt, ev.ascii_excerpts);
    text += '\n';
    text += format_stack_trace(frames, 2);
    e.rendered = std::move(text);
    return e;
}

namespace {

// The emptied buffers of a small call are kept for the next one.
void keep_argument_buffers(Evaluator& ev, CallArguments& arguments) {
    arguments.positional_positions.clear();
    if (arguments.positional_positions.capacity() <= kSpareCapacity &&
        arguments.positional_positions.capacity() > ev.spare_positional_locations.capacity())
        ev.spare_positional_locations = std::move(arguments.positional_positions);
    give_back_positional(ev, arguments.positional);
    arguments.named.clear();
    if (arguments.named.capacity() <= kSpareCapacity &&
        arguments.named.capacity() > ev.spare_named_arguments.capacity())
        ev.spare_named_arguments = std::move(arguments.named);
}

[[gnu::noinline]] CompileError missing_argument_error(Evaluator& ev, const ast::Parameter& p,
                                                      const DeclarationSite* site) {
    return argument_error(ev, "Missing argument $" + p.name + ".", site);
}

[[gnu::noinline]] CompileError too_many_arguments_error(Evaluator& ev, size_t allowed,
                                                        size_t passed, bool had_named,
                                                        const DeclarationSite* site) {
    return argument_error(ev, builtins::arity_message(allowed, passed, had_named), site);
}

// The binding of most calls: positional arguments alone, to parameters with no rest. The same
// as the full binding below, in a loop with its small helpers folded in.
// The positional argument `n` moved straight into the parameter's variable.
[[gnu::always_inline]] inline void bind_positional(Evaluator& ev, const ast::Parameter& p,
                                                   CallArguments& arguments, size_t n) {
    const DeclarationPosition position = n < arguments.positional_positions.size()
                                             ? arguments.positional_positions[n]
                                             : DeclarationPosition{};
    scope::set_local_variable(ev, p.name, std::move(arguments.positional[n]), position);
}

// A parameter's default value into its variable; a literal is copied from its node, unevaluated.
[[gnu::always_inline]] inline Status bind_default(Evaluator& ev, const ast::Parameter& p) {
    const ast::Expression& e = *p.default_value;
    if (const Value* literal = expr::literal_in_node_or_kept_number(e)) {
        scope::set_local_variable(
            ev, p.name, Value(*literal),
            scope::variable_declaration_span(ev, e, p.default_line, p.default_column));
        return ok_status();
    }
    Result<Value> d = evaluate_expression_checked(ev, e);
    if (!d) return std::move(d).error();
    const DeclarationPosition position =
        scope::variable_declaration_span(ev, e, p.default_line, p.default_column);
    scope::set_local_variable(ev, p.name, std::move(d).value(), position);
    return ok_status();
}

[[LIRRA_FLATTEN]] Status bind_positional_arguments(Evaluator& ev,
                                                  const ast::ParameterList& parameters,
                                                  CallArguments& arguments,
                                                  const DeclarationSite* site) {
    const std::vector<ast::Parameter>& params = parameters.parameters;
    std::vector<Value>& positional = arguments.positional;
    const size_t given = positional.size();
    size_t next = 0;
    for (const ast::Parameter& p : params) {
        if (next < given) {
            bind_positional(ev, p, arguments, next++);
            continue;
        }
        if (!p.default_value) return missing_argument_error(ev, p, site);
        if (Status st = bind_default(ev, p); !st) return st;
    }
    if (next < given) return too_many_arguments_error(ev, params.size(), given, false, site);
    keep_argument_buffers(ev, arguments);
    return ok_status();
}

}  // namespace

[[gnu::noinline]] Status bind_arguments(Evaluator& ev, const ast::ParameterList& parameters,
                                        CallArguments&& arguments, const DeclarationSite* site) {
    if (arguments.named.empty() && !parameters.rest)
        return bind_positional_arguments(ev, parameters, arguments, site);
    const bool had_named = !arguments.named.empty();
    NamedIndex named_index(arguments.named.size());
    // The entries view the names in `arguments.named`, which stays as it is until the end.
    for (auto& [name, v] : arguments.named) {
        std::string own_normal;
        const std::string_view normalized = scope::normalize_name_view(name, own_normal);
        DeclarationPosition position;
        std::string room;
        for (const auto& [n, p] : arguments.named_positions)
            if (scope::normalize_name_view(n, room) == normalized) position = p;
        if (NamedIndexEntry* existing = find_named(named_index.entries(), normalized)) {
            existing->value = std::move(v);
            continue;
        }
        const bool own = normalized.data() == own_normal.data();
        NamedIndexEntry& e = named_index.push(
            {name, {}, own ? std::move(own_normal) : std::string(), std::move(v), position});
        e.normalized = own ? std::string_view(e.own_normal) : e.written;
    }
    const std::span<NamedIndexEntry> index = named_index.entries();
    const std::vector<ast::Parameter>& params = parameters.parameters;
    std::vector<Value>& positional = arguments.positional;
    if (!index.empty()) {
        size_t n = std::min(positional.size(), params.size());
        for (size_t i = 0; i < n; ++i)
            if (std::string scratch;
                find_named(index, util::underscores_to_hyphens_view(params[i].name, scratch)))
                return error_at_call_site(ev, "Argument $" + params[i].name +
                                                  " was passed both by position and by name.");
    }
    // Each value goes from where it was given straight into the scope, with no copy between.
    size_t next = 0;
    const size_t given = positional.size();
    for (const ast::Parameter& p : params) {
        if (next < given) {
            bind_positional(ev, p, arguments, next++);
            continue;
        }
        // A parameter past the positional arguments looks for its name among the named ones.
        if (!index.empty()) {
            std::string scratch;
            if (NamedIndexEntry* e = find_named(index, scope::normalize_name_view(p.name, scratch))) {
                e->used = true;
                scope::set_local_variable(ev, p.name, std::move(e->value), e->position);
                continue;
            }
        }
        if (!p.default_value) return argument_error(ev, "Missing argument $" + p.name + ".", site);
        if (Status st = bind_default(ev, p); !st) return st;
    }
    if (parameters.rest) {
        std::vector<Value> rest;
        rest.reserve(positional.size() - next);
        for (size_t i = next; i < positional.size(); ++i) rest.push_back(std::move(positional[i]));
        value::KeywordList keywords;
        for (NamedIndexEntry& e : index)
            if (!e.used) keywords.emplace_back(value::make_string(e.normalized, false), std::move(e.value));
        value::SassList list;
        list.elements = value::share_values(std::move(rest));
        list.separator = arguments.separator;
        if (!keywords.empty()) {
            list.keywords = util::Box<value::KeywordList>(std::move(keywords));
        } else {
            if (!ev.no_keywords) ev.no_keywords = util::Box<value::KeywordList>(value::KeywordList{});
            list.keywords = ev.no_keywords;
        }
        scope::set_local_variable(ev, *parameters.rest, Value(std::move(list)), {});
    } else if (next < positional.size()) {
        return argument_error(ev, builtins::arity_message(params.size(), positional.size(), had_named),
                              site);
    } else if (!index.empty()) {
        std::vector<std::string> unknown;
        for (const NamedIndexEntry& e : index)
            if (!e.used) unknown.emplace_back(e.written);
        if (unknown.size() == 1)
            return argument_error(ev, "No parameter named $" + unknown[0] + ".", site);
        if (unknown.size() > 1) {
            std::string names;
            for (size_t i = 0; i + 1 < unknown.size(); ++i) {
                if (i) names += ", ";
                names += "$" + unknown[i];
            }
            return argument_error(ev, "No parameters named " + names + " or $" + unknown.back() + ".",
                                  site);
        }
    }
    keep_argument_buffers(ev, arguments);
    return ok_status();
}

namespace {
bool g_kept_call_stacks = true;
}  // namespace

void use_kept_call_stacks_for_testing(bool on) {
    g_kept_call_stacks = on;
}

bool kept_call_stacks_in_use() {
    return g_kept_call_stacks;
}

[[gnu::noinline]] SavedCallerState prepare_callable_scope(Evaluator& ev,
                                                          const UserCallable& callable) {
    const Environment& environment = callable.environment();
    SavedCallerState saved;
    switch_stylesheet_context_into(ev, environment.stylesheet, saved.stylesheet);
    UserCallable::CallStacks& kept = callable.call_stacks();
    // A callable called once never pays for a copy of its own.
    if (kept.calls < 2) ++kept.calls;
    constexpr uint32_t kDeeper = UserCallable::kDeeperCallStacks;
    if (g_kept_call_stacks && kept.calls >= 2 && kept.running <= kDeeper) {
        ScopeStacks* copy = &kept.stacks;
        if (kept.running == 0) {
            if (!kept.ready) {
                kept.stacks = take_pooled_stacks(ev);
                copy_scope_stacks(kept.stacks, *environment.scopes);
                kept.ready = true;
            }
        } else {
            const size_t depth = kept.running - 1;
            if (kept.deeper.size() == depth) {
                if (kept.deeper.capacity() == 0) kept.deeper.reserve(kDeeper);
                copy_scope_stacks(kept.deeper.emplace_back(take_pooled_stacks(ev)),
                                  *environment.scopes);
            }
            copy = &kept.deeper[depth];
        }
        ++kept.running;
        swap_stacks(ev, *copy);
        saved.borrowed = &callable;
        saved.borrowed_stacks = copy;
    } else {
        ScopeStacks& stacks = saved.stacks.emplace(take_pooled_stacks(ev));
        copy_scope_stacks(stacks, *environment.scopes);
        swap_stacks(ev, stacks);
    }
    // A callable of the running module shares its tables: nothing to switch (and no shared
    // pointers to copy).
    const ModuleContext& m = environment.modules;
    if (ev.modules.builtin_namespaces != m.builtin_namespaces ||
        ev.modules.global_builtin_modules != m.global_builtin_modules ||
        ev.modules.namespaces != m.namespaces || ev.modules.global_modules != m.global_modules)
        saved.modules.emplace(std::exchange(ev.modules, m));
    push_scope(ev, false);
    return saved;
}

[[gnu::noinline]] void restore_callable_scope(Evaluator& ev, SavedCallerState& saved) {
    pop_scope(ev);
    if (saved.borrowed) {
        swap_stacks(ev, *saved.borrowed_stacks);
        --saved.borrowed->call_stacks().running;
    } else {
        swap_stacks(ev, *saved.stacks);
        return_pooled_stacks(ev, std::move(*saved.stacks));
    }
    if (saved.modules) ev.modules = std::move(*saved.modules);
    restore_stylesheet_context(ev, std::move(saved.stylesheet));
}

namespace {

// The bytes of a memo key, written straight into the evaluator's room: the room's size is its
// whole capacity and stays so between keys, so that a key is never staged and copied again and
// writing needs no resize. The key is the first `size()` bytes.
class MemoKeyOut {
  public:
    MemoKeyOut(std::string& room, Evaluator& ev) : ev(ev), room_(room) {
        if (room_.size() < kFirstRoom) room_.resize(std::max(kFirstRoom, room_.capacity()));
        at_ = room_.data();
        end_ = at_ + room_.size();
    }
    MemoKeyOut(const MemoKeyOut&) = delete;
    MemoKeyOut& operator=(const MemoKeyOut&) = delete;
    MemoKeyOut& operator+=(char c) {
        reserve(1);
        *at_++ = c;
        return *this;
    }
    void bytes(const void* data, size_t size) {
        if (size == 0) return;  // an empty text's view may have no address at all
        reserve(size);
        std::memcpy(at_, data, size);
        at_ += size;
    }
    void bits(double d) {
        reserve(sizeof d);
        std::memcpy(at_, &d, sizeof d);  // a fixed size: no call
        at_ += sizeof d;
    }
    // Room for `n` bytes written through the pointer it gives, all of them: one check for a
    // value's whole key.
    char* claim(size_t n) {
        reserve(n);
        char* at = at_;
        at_ += n;
        return at;
    }
    // Room for at most `n` bytes written from the pointer it gives; `wrote_to` tells where they
    // ended.
    char* reserve_room(size_t n) {
        reserve(n);
        return at_;
    }
    void wrote_to(char* end) { at_ = end; }
    size_t size() const { return static_cast<size_t>(at_ - room_.data()); }
    std::string_view written_since(size_t start) const {
        return std::string_view(room_.data() + start, size() - start);
    }

    Evaluator& ev;  // its kept map keys

  private:
    static constexpr size_t kFirstRoom = 256;
    void reserve(size_t n) {
        if (static_cast<size_t>(end_ - at_) < n) grow(n);
    }
    [[gnu::noinline]] void grow(size_t n) {
        const size_t used = size();
        room_.resize(std::max(room_.size() * 2, used + n));
        room_.resize(room_.capacity());
        at_ = room_.data() + used;
        end_ = room_.data() + room_.size();
    }

    std::string& room_;
    char* at_;
    char* end_;
};

inline void append_bits(MemoKeyOut& out, double d) {
    out.bits(d);
}

// A count or a length: one byte below 255, else 255 and eight bytes; either way no written form
// is the start of another.
constexpr size_t kMaxSizeBytes = 1 + sizeof(uint64_t);
constexpr size_t size_bytes(size_t n) {
    return n < 0xFF ? 1 : kMaxSizeBytes;
}
inline char* put_size(char* at, size_t n) {
    if (n < 0xFF) {
        *at = static_cast<char>(n);
        return at + 1;
    }
    *at++ = static_cast<char>(0xFF);
    const uint64_t wide = n;
    std::memcpy(at, &wide, sizeof wide);
    return at + sizeof wide;
}
inline void append_size(MemoKeyOut& out, size_t n) {
    char* const at = out.claim(size_bytes(n));
    put_size(at, n);
}

inline void append_text(MemoKeyOut& out, std::string_view text) {
    append_size(out, text.size());
    out.bytes(text.data(), text.size());
}

void append_units(MemoKeyOut& out, const value::UnitSet& units) {
    out += static_cast<char>(units.numerators().size());
    for (const util::SharedString& u : units.numerators()) append_text(out, u.view());
    out += static_cast<char>(units.denominators().size());
    for (const util::SharedString& u : units.denominators()) append_text(out, u.view());
}

// The bytes `append_text` writes, at `at`; past them.
char* put_text(char* at, std::string_view text) {
    at = put_size(at, text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

bool append_memo_key(MemoKeyOut& out, const Value& v, int depth);
bool append_other_memo_key(MemoKeyOut& out, const Value& v, int depth);

// A map argument's key: the bytes kept for the same entries when the evaluator has them, else
// written and kept.
[[gnu::noinline]] bool append_map_key(MemoKeyOut& out, const Value& v, const value::SassMap& m) {
    for (const Evaluator::MemoMapKey& known : out.ev.memo_map_keys)
        if (const auto* held = known.map.as<value::SassMap>();
            held && held->entries.get() == m.entries.get()) {
            out.bytes(known.bytes.data(), known.bytes.size());
            return true;
        }
    const size_t start = out.size();
    out += static_cast<char>(value::ValueKind::Map);
    append_size(out, m.size());
    for (const value::ValuePair& p : m.pairs())
        if (!append_memo_key(out, p.first, 1) || !append_memo_key(out, p.second, 1)) return false;
    Evaluator::MemoMapKey& kept =
        out.ev.memo_map_keys[out.ev.memo_map_next++ % Evaluator::kMemoMapKeys];
    kept.map = v;
    kept.bytes.assign(out.written_since(start));
    return true;
}

// An exact form of a value (kind, bits, units, quotes, separators, the colour's written text);
// false for values whose identity is more than their contents (callables, modules, argument
// lists, calculations) or that nest deeply.
bool append_memo_key(MemoKeyOut& out, const Value& v, int depth) {
    if (depth > 8) return false;
    // Numbers and strings, most arguments, are written through one claim of their whole size.
    if (const auto* n = v.as<value::Number>()) {
        const std::span<const util::SharedString> numerators = n->units.numerators();
        const std::span<const util::SharedString> denominators = n->units.denominators();
        if (numerators.size() > 100 || denominators.size() > 100) return false;
        size_t size = 1 + sizeof(double) + 2;
        for (const util::SharedString& u : numerators) size += kMaxSizeBytes + u.view().size();
        for (const util::SharedString& u : denominators) size += kMaxSizeBytes + u.view().size();
        char* at = out.reserve_room(size);
        *at++ = static_cast<char>(value::ValueKind::Number);
        std::memcpy(at, &n->value, sizeof n->value);
        at += sizeof n->value;
        *at++ = static_cast<char>(numerators.size());
        for (const util::SharedString& u : numerators) at = put_text(at, u.view());
        *at++ = static_cast<char>(denominators.size());
        for (const util::SharedString& u : denominators) at = put_text(at, u.view());
        out.wrote_to(at);
        return true;
    }
    if (const auto* m = v.as<value::SassMap>(); m && depth == 0 && m->size() >= 2)
        return append_map_key(out, v, *m);
    if (const auto* s = v.as<value::SassString>()) {
        const std::string_view text = s->text.view();
        char* at = out.claim(2 + size_bytes(text.size()) + text.size());
        *at++ = static_cast<char>(value::ValueKind::String);
        *at++ = s->quoted ? '1' : '0';
        put_text(at, text);
        return true;
    }
    return append_other_memo_key(out, v, depth);
}

// The exact form of the other kinds of values (see `append_memo_key`).
[[gnu::noinline]] bool append_other_memo_key(MemoKeyOut& out, const Value& v, int depth) {
    out += static_cast<char>(v.kind());
    switch (v.kind()) {
        case value::ValueKind::Color: {
            const auto& c = v.get<value::Color>();
            out += c.text ? '1' : '0';
            if (c.text) append_text(out, c.text->view());
            for (double d : {c.red, c.green, c.blue, c.alpha}) append_bits(out, d);
            out += c.space ? '1' : '0';
            if (c.space) {
                out += static_cast<char>(c.space->space);
                for (const std::optional<double>& ch :
                     {c.space->channels[0], c.space->channels[1], c.space->channels[2],
                      c.space->alpha}) {
                    out += ch ? '1' : '0';
                    if (ch) append_bits(out, *ch);
                }
            }
            return true;
        }
        case value::ValueKind::List: {
            const auto& l = v.get<value::SassList>();
            if (l.keywords) return false;
            out += static_cast<char>(l.separator);
            out += l.bracketed ? '1' : '0';
            append_size(out, l.size());
            for (const Value& item : l.items())
                if (!append_memo_key(out, item, depth + 1)) return false;
            return true;
        }
        case value::ValueKind::Map: {
            const auto& m = v.get<value::SassMap>();
            append_size(out, m.size());
            for (const value::ValuePair& p : m.pairs())
                if (!append_memo_key(out, p.first, depth + 1) ||
                    !append_memo_key(out, p.second, depth + 1))
                    return false;
            return true;
        }
        case value::ValueKind::Boolean:
            out += v.get<value::Boolean>().value ? '1' : '0';
            return true;
        case value::ValueKind::Null:
            return true;
        case value::ValueKind::SlashNumber: {
            const auto& n = v.get<value::SlashNumber>();
            if (n.units.numerators().size() > 100 || n.units.denominators().size() > 100)
                return false;  // a count is written in one byte
            append_text(out, n.text);
            append_bits(out, n.value);
            append_units(out, n.units);
            return true;
        }
        default:
            return false;
    }
}

// Whether two values have the same exact form, as `append_memo_key` writes it: false also when
// either has none.
bool same_exact_form(const Value& a, const Value& b, int depth) {
    if (depth > 8 || a.kind() != b.kind()) return false;
    const auto same_bits = [](double x, double y) {
        return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
    };
    const auto same_texts = [](std::span<const util::SharedString> x,
                               std::span<const util::SharedString> y) {
        if (x.size() != y.size() || x.size() > 100) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].view() != y[i].view()) return false;
        return true;
    };
    const auto same_units = [&](const value::UnitSet& x, const value::UnitSet& y) {
        return same_texts(x.numerators(), y.numerators()) &&
               same_texts(x.denominators(), y.denominators());
    };
    switch (a.kind()) {
        case value::ValueKind::Number: {
            const auto& x = a.get<value::Number>();
            const auto& y = b.get<value::Number>();
            return same_bits(x.value, y.value) && same_units(x.units, y.units);
        }
        case value::ValueKind::Color: {
            const auto& x = a.get<value::Color>();
            const auto& y = b.get<value::Color>();
            if (!x.text != !y.text || (x.text && x.text->view() != y.text->view())) return false;
            if (!same_bits(x.red, y.red) || !same_bits(x.green, y.green) ||
                !same_bits(x.blue, y.blue) || !same_bits(x.alpha, y.alpha))
                return false;
            if (!x.space != !y.space) return false;
            if (!x.space) return true;
            if (x.space->space != y.space->space) return false;
            const auto same_channel = [&](const std::optional<double>& p,
                                          const std::optional<double>& q) {
                return p.has_value() == q.has_value() && (!p || same_bits(*p, *q));
            };
            for (int i = 0; i < 3; ++i)
                if (!same_channel(x.space->channels[i], y.space->channels[i])) return false;
            return same_channel(x.space->alpha, y.space->alpha);
        }
        case value::ValueKind::String: {
            const auto& x = a.get<value::SassString>();
            const auto& y = b.get<value::SassString>();
            return x.quoted == y.quoted && x.text.view() == y.text.view();
        }
        case value::ValueKind::List: {
            const auto& x = a.get<value::SassList>();
            const auto& y = b.get<value::SassList>();
            if (x.keywords || y.keywords || x.separator != y.separator ||
                x.bracketed != y.bracketed || x.size() != y.size())
                return false;
            const std::span<const Value> p = x.items(), q = y.items();
            for (size_t i = 0; i < p.size(); ++i)
                if (!same_exact_form(p[i], q[i], depth + 1)) return false;
            return true;
        }
        case value::ValueKind::Map: {
            const std::span<const value::ValuePair> p = a.get<value::SassMap>().pairs();
            const std::span<const value::ValuePair> q = b.get<value::SassMap>().pairs();
            if (p.size() != q.size()) return false;
            for (size_t i = 0; i < p.size(); ++i)
                if (!same_exact_form(p[i].first, q[i].first, depth + 1) ||
                    !same_exact_form(p[i].second, q[i].second, depth + 1))
                    return false;
            return true;
        }
        case value::ValueKind::Boolean:
            return a.get<value::Boolean>().value == b.get<value::Boolean>().value;
        case value::ValueKind::Null:
            return true;
        case value::ValueKind::SlashNumber: {
            const auto& x = a.get<value::SlashNumber>();
            const auto& y = b.get<value::SlashNumber>();
            return x.text == y.text && same_bits(x.value, y.value) && same_units(x.units, y.units);
        }
        default:
            return false;
    }
}

// The memo key of a call: the state it runs in and its arguments; none when the function is
// not defined at a stylesheet's top level (it could read a mixin's or function's variables) or
// an argument has no exact form.
std::optional<std::string_view> memo_key(Evaluator& ev, const UserCallable& callable,
                                        const CallArguments& arguments, std::string& room) {
    if (ev.track_declarations) return std::nullopt;
    if (callable.environment().scopes->var_scopes.size() != 1) return std::nullopt;
    MemoKeyOut out(room, ev);
    // The flags that change how a body evaluates or what it reports.
    out += ev.in_dependency ? '1' : '0';
    out += ev.in_supports_declaration ? '1' : '0';
    out += ev.in_plain_css ? '1' : '0';
    out += static_cast<char>(arguments.separator);
    append_size(out, arguments.positional.size());
    for (const Value& v : arguments.positional)
        if (!append_memo_key(out, v, 0)) return std::nullopt;
    append_size(out, arguments.named.size());
    for (const auto& [name, v] : arguments.named) {
        append_text(out, name);
        if (!append_memo_key(out, v, 0)) return std::nullopt;
    }
    return std::string_view(room.data(), out.size());
}

constexpr size_t kMemoResultsPerFunction = 4096;
constexpr uint32_t kMemoResultsPerKey = 8;

Result<Value> run_function_body(Evaluator& ev, const UserCallable& callable,
                                CallArguments&& arguments);

// A call to a top-level function with the same arguments, while nothing it could read has
// changed, gives the same value: it is answered from the memo when its first run wrote no
// variable outside its own scope, gave no warning other than deprecations a repeat would count
// the same way (those are counted again at each answer) and read no random number, unique id or
// parent selector.
// The key is built in the evaluator's room (no allocation for a call the memo answers) and
// entered in the memo when the call misses, so that the run, whose nested calls reuse the room,
// stores its result by the entry's number. No call frame is needed for an answer: nothing is
// evaluated and nothing is reported.
constexpr int64_t kNoMemoEntry = -1;

// The result of the key of entry `first` that holds, each kept for the values its reads held
// (a global set for each breakpoint), or null; `entry` is then where the run stores its result:
// in place of one gone stale, else in a new place while the key has few, else in place of the
// last.
[[gnu::noinline]] UserCallable::MemoResult* holding_result(Evaluator& ev,
                                                           const UserCallable& callable,
                                                           uint32_t first, int64_t& entry) {
    UserCallable::MemoTable& memo = callable.result_memo().results;
    const VariableTable* own = callable.environment().scopes->var_scopes.front().get();
    int64_t spare = kNoMemoEntry;
    uint32_t results = 0, last = first;
    for (uint32_t index = first; index != UserCallable::kNoOtherResult;
         index = memo.at(index).next) {
        last = index;
        ++results;
        UserCallable::MemoResult& r = memo.at(index);
        if (!r.valid) {
            if (spare == kNoMemoEntry) spare = index;
            continue;
        }
        const std::span<UserCallable::MemoRead> reads = memo.reads(r);
        bool valid = r.structure == ev.global_state_version, other_values = false;
        for (size_t i = 0; valid && i < reads.size(); ++i) {
            UserCallable::MemoRead& read = reads[i];
            if (read.name->second == read.stamp) continue;
            memo.keeps_values = true;
            // Written since: still the answer if the variable holds again exactly what was
            // read (a mixin setting a global for its body and back), and then the cheap check
            // next time; else, while it holds another value, the result may answer again.
            const Value* now = read.held ? own->entries.find(read.name->first) : nullptr;
            valid = now && same_exact_form(*now, read.value, 0);
            if (valid) read.stamp = read.name->second;
            other_values = now && !valid;
        }
        if (valid) return &r;
        if (other_values) continue;
        r.valid = false;
        r.value = Value();
        for (UserCallable::MemoRead& read : reads) read.value = Value();
        if (spare == kNoMemoEntry) spare = index;
    }
    if (spare != kNoMemoEntry)
        entry = spare;
    else if (results < kMemoResultsPerKey && memo.size() < kMemoResultsPerFunction)
        entry = memo.add_other(first);
    else
        entry = last;
    return nullptr;
}

// The memo's answer for a call whose arguments are evaluated, or none; `entry` is then the
// memo entry for `run_function` to store the result in (`kNoMemoEntry`: none). Flattened: the
// key of numbers and strings, its hash and the lookup are written in line; other values' keys,
// maps' and a stale first result's search are calls.
[[LIRRA_FLATTEN, gnu::noinline]] std::optional<Value> answer_from_memo(Evaluator& ev,
                                                        const UserCallable& callable,
                                                        CallArguments& arguments, int64_t& entry) {
    entry = kNoMemoEntry;
    const std::optional<std::string_view> key = memo_key(ev, callable, arguments, ev.memo_key_room);
    if (!key) return std::nullopt;
    UserCallable::MemoTable& memo = callable.result_memo().results;
    const uint64_t hash = util::name_hash(*key);
    const int64_t found = memo.find(*key, hash);
    if (found == kNoMemoEntry) {
        if (memo.size() < kMemoResultsPerFunction) entry = memo.add(*key, hash);
        return std::nullopt;
    }
    entry = found;
    // Most calls find their key's first result holding with nothing it read written since.
    UserCallable::MemoResult* answer = &memo.at(static_cast<uint32_t>(found));
    bool holds = answer->valid && answer->structure == ev.global_state_version;
    for (const UserCallable::MemoRead& read : memo.reads(*answer)) {
        if (!holds) break;
        holds = read.name->second == read.stamp;
    }
    if (!holds) answer = holding_result(ev, callable, static_cast<uint32_t>(found), entry);
    if (!answer) return std::nullopt;
    const UserCallable::MemoResult& r = *answer;
    if (ev.global_read_log) {
        // Only a memo keeping values has reads that hold one.
        const VariableTable* own =
            memo.keeps_values ? callable.environment().scopes->var_scopes.front().get() : nullptr;
        for (const UserCallable::MemoRead& read : memo.reads(r))
            ev.global_read_log->push_back({read.name, read.held ? own : nullptr});
    }
    if (r.warning_activity && ev.warnings)
        ev.warnings->replay_repeatable(r.warning_activity, r.omitted_warnings);
    give_back_positional(ev, arguments.positional);
    return r.value;
}

// Runs a function whose arguments are evaluated and the memo did not answer (`answer_from_memo`
// gave `entry`); the caller has pushed its frame.
[[gnu::noinline]] Result<Value> run_function(Evaluator& ev, const UserCallable& callable,
                                             CallArguments&& arguments, int64_t entry) {
    if (entry == kNoMemoEntry) return run_function_body(ev, callable, std::move(arguments));
    const uint64_t structure = ev.global_state_version;
    const uint64_t clock = ev.global_write_clock;
    const uint64_t activity = ev.warnings ? ev.warnings->activity() : 0;
    const uint64_t repeatable = ev.warnings ? ev.warnings->repeatable_activity() : 0;
    const uint32_t omitted = ev.warnings ? ev.warnings->omitted() : 0;
    const uint64_t context_dependent = util::context_dependent_results();
    std::vector<GlobalRead> reads;
    if (!ev.spare_read_logs.empty()) {
        reads = std::move(ev.spare_read_logs.back());
        ev.spare_read_logs.pop_back();
    }
    std::vector<GlobalRead>* outer = std::exchange(ev.global_read_log, &reads);
    Result<Value> out = run_function_body(ev, callable, std::move(arguments));
    ev.global_read_log = outer;
    if (outer) outer->insert(outer->end(), reads.begin(), reads.end());
    if (out && ev.global_state_version == structure && ev.global_write_clock == clock &&
        (ev.warnings ? ev.warnings->activity() - activity ==
                           ev.warnings->repeatable_activity() - repeatable
                     : true) &&
        util::context_dependent_results() == context_dependent) {
        const auto before = [](const GlobalRead& x, const GlobalRead& y) {
            return x.name != y.name ? x.name < y.name : x.table < y.table;
        };
        const auto same = [](const GlobalRead& x, const GlobalRead& y) {
            return x.name == y.name && x.table == y.table;
        };
        std::sort(reads.begin(), reads.end(), before);
        reads.erase(std::unique(reads.begin(), reads.end(), same), reads.end());
        UserCallable::MemoTable& memo = callable.result_memo().results;
        const auto index = static_cast<uint32_t>(entry);
        memo.set_reads(index, reads,
                       memo.keeps_values ? callable.environment().scopes->var_scopes.front().get()
                                         : nullptr);
        UserCallable::MemoResult& r = memo.at(index);
        r.value = out.value();
        r.structure = structure;
        r.warning_activity = ev.warnings ? ev.warnings->activity() - activity : 0;
        r.omitted_warnings = ev.warnings ? ev.warnings->omitted() - omitted : 0;
        r.valid = true;
    }
    reads.clear();
    ev.spare_read_logs.push_back(std::move(reads));
    return out;
}

[[gnu::noinline]] CompileError no_return_error(const UserCallable& callable) {
    return diag::error_from_message("Function " + callable.declaration().name +
                                    "() did not @return a value.");
}

// Runs a function whose arguments are evaluated; the caller has pushed its frame. Flattened:
// its small helpers are written in line; the switch into the function's scope and back, the
// binding and the body are calls.
[[LIRRA_FLATTEN]] Result<Value> run_function_body(Evaluator& ev, const UserCallable& callable,
                                CallArguments&& arguments) {
    std::optional<Value> returned;
    {
        CallableScope scope(ev, callable);
        const DeclarationSite site{callable.head_span(), &callable.environment().stylesheet};
        Status bound =
            bind_arguments(ev, callable.declaration().parameters, std::move(arguments), &site);
        if (!bound) return finish_error(ev, std::move(bound).error());
        ev.callable_kinds.push_back(0);
        Result<std::optional<Value>> body = evaluate_function_body(ev, callable.declaration().body);
        if (!ev.callable_kinds.empty()) ev.callable_kinds.pop_back();
        if (!body) return finish_error(ev, std::move(body).error());
        returned = std::move(body).value();
    }
    if (!returned) return no_return_error(callable);
    expr::make_plain_value(*returned);
    return std::move(*returned);
}

}  // namespace

// The entry of every user function call: its small helpers are folded in, the arguments'
// evaluation, the memo and the run stay calls of their own.
[[LIRRA_FLATTEN]] Result<Value> invoke_user_function(Evaluator& ev, const UserCallable& callable,
                                                    std::span<const ast::Argument> arguments,
                                                    SourceSpan span) {
    if (span.line != 0 && util::stack_limit_reached())
        return diag::error_at(kStackOverflowMessage, span);
    CallArguments args;
    if (Status st = evaluate_argument_invocation_into(ev, arguments, true, args); !st)
        return std::move(st).error();
    int64_t key = kNoMemoEntry;
    if (std::optional<Value> answer = answer_from_memo(ev, callable, args, key))
        return std::move(*answer);
    if (!spend_work(ev)) return diag::error_at(kWorkLimitMessage, span);
    if (span.line == 0) return run_function(ev, callable, std::move(args), key);
    CallFrameScope frame(ev, span, callable.display_name(), false);
    return run_function(ev, callable, std::move(args), key);
}

Result<Value> call_user_function(Evaluator& ev, const UserCallable& callable,
                                 CallArguments arguments, SourceSpan span) {
    if (span.line != 0 && util::stack_limit_reached())
        return diag::error_at(kStackOverflowMessage, span);
    int64_t key = kNoMemoEntry;
    if (std::optional<Value> answer = answer_from_memo(ev, callable, arguments, key))
        return std::move(*answer);
    if (!spend_work(ev)) return diag::error_at(kWorkLimitMessage, span);
    if (span.line == 0) return run_function(ev, callable, std::move(arguments), key);
    CallFrameScope frame(ev, span, callable.display_name(), false);
    return run_function(ev, callable, std::move(arguments), key);
}

namespace {

// A function a function's body defines: rare, kept out of the body's loop.
[[gnu::noinline]] void define_nested_function(Evaluator& ev,
                                              const ast::Statement::FunctionRule& rule) {
    ++ev.global_state_version;
    scope::define_function(ev.function_scopes, rule.declaration->name,
                           snapshot_environment(ev, rule.declaration));
}

}  // namespace

// Every statement of every function run passes here: the small helpers of its loop (results'
// moves and ends, the value checks) are folded into it.
[[LIRRA_FLATTEN, gnu::noinline]] Result<std::optional<Value>> evaluate_function_body(Evaluator& ev,
                                                    std::span<const ast::Statement> statements) {
    if (util::stack_limit_reached(kFunctionBodyStackMargin))
        return diag::error_from_message(kStackOverflowMessage);
    using K = ast::StatementKind;
    auto nested = [](Evaluator& e, std::span<const ast::Statement> s) {
        return evaluate_function_body(e, s);
    };
    for (const ast::Statement& st : statements) {
        switch (st.kind()) {
            case K::VariableDeclaration: {
                Status done =
                    scope::assign_variable(ev, st.get<ast::Statement::VariableDeclaration>());
                if (!done) return std::move(done).error();
                break;
            }
            case K::LoudComment:
                break;
            case K::WhileRule:
                if (numeric::run_numeric_while(ev, st.get<ast::Statement::WhileRule>())) break;
                [[fallthrough]];
            case K::IfRule:
            case K::ForRule:
            case K::EachRule: {
                Result<std::optional<Value>> done = run_control_flow(ev, st, BodyRunner(nested));
                if (!done || done.value()) return done;
                break;
            }
            case K::FunctionRule:
                define_nested_function(ev, st.get<ast::Statement::FunctionRule>());
                break;
            case K::ReturnRule: {
                Result<Value> v =
                    evaluate_expression_checked(ev, st.get<ast::Statement::ReturnRule>().value);
                if (!v) return std::move(v).error();
                return std::optional<Value>(std::move(v).value());
            }
            case K::WarnRule: {
                const auto& r = st.get<ast::Statement::WarnRule>();
                Status done = evaluate_warn_rule(ev, r.message, r.line, r.column);
                if (!done) return std::move(done).error();
                break;
            }
            case K::DebugRule: {
                const auto& r = st.get<ast::Statement::DebugRule>();
                Status done = evaluate_debug_rule(ev, r.message, r.line, r.column);
                if (!done) return std::move(done).error();
                break;
            }
            case K::ErrorRule: {
                const auto& r = st.get<ast::Statement::ErrorRule>();
                Status done = evaluate_error_rule(ev, r.message, {r.line, r.column, r.length});
                if (!done) return std::move(done).error();
                break;
            }
            default:
                return diag::error_from_message(
                    "only variable assignments, control flow and @return are allowed in a "
                    "function.");
        }
    }
    return std::optional<Value>();
}

}  // namespace lirra::eval::control_flow
