// @import: plain-CSS imports kept as text, Sass stylesheets loaded through the importer and run in
// place, in the importer's scopes and under its selectors, with their forwarded members merged
// into the importing scope.
#include <algorithm>

#include "arena/arena.h"
#include "eval/at_rules.h"
#include "eval/modules.h"
#include "util/text.h"

namespace lirra::eval {

namespace modules {

std::optional<SourceSpan> top_level_declaration_span(std::span<const ast::Statement> statements) {
    using K = ast::StatementKind;
    using S = ast::Statement;
    for (const ast::Statement& st : statements) {
        std::optional<SourceSpan> found;
        switch (st.kind()) {
            case K::ExtendRule: {
                const auto& r = st.get<S::ExtendRule>();
                return SourceSpan{r.line, r.column, r.length};
            }
            case K::Declaration: {
                const auto& d = st.get<S::Declaration>();
                return SourceSpan{d.line, d.column, 0};
            }
            case K::NestedDeclaration: {
                const auto& d = st.get<S::NestedDeclaration>();
                return SourceSpan{d.line, d.column, 0};
            }
            case K::CustomPropertyDeclaration: {
                const auto& d = st.get<S::CustomPropertyDeclaration>();
                return SourceSpan{d.line, d.column, 0};
            }
            case K::IfRule:
                for (const auto& clause : st.get<S::IfRule>().clauses)
                    if ((found = top_level_declaration_span(clause.body))) break;
                break;
            case K::ForRule:
                found = top_level_declaration_span(st.get<S::ForRule>().body);
                break;
            case K::EachRule:
                found = top_level_declaration_span(st.get<S::EachRule>().body);
                break;
            case K::WhileRule:
                found = top_level_declaration_span(st.get<S::WhileRule>().body);
                break;
            default:
                break;
        }
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace modules

namespace {

using value::Value;

bool is_plain_css_url(std::string_view url) {
    return (url.size() >= 4 && url.ends_with(".css")) || url.starts_with("http://") ||
           url.starts_with("https://") || url.starts_with("//");
}

CssSpan argument_position(Evaluator& ev, uint64_t line, uint64_t column) {
    CssSpan span;
    span.source = current_source_id(ev);
    span.line = static_cast<uint32_t>(line);
    span.end_line = span.line;
    span.column = static_cast<uint32_t>(column > 0 ? column - 1 : 0);
    span.column0 = span.column;
    return span;
}


bool uses_modules(std::span<const ast::Statement> statements) {
    for (const ast::Statement& st : statements)
        if (st.kind() == ast::StatementKind::UseRule ||
            st.kind() == ast::StatementKind::ForwardRule)
            return true;
    return false;
}

// The loaded file, read through its cache entry: the evaluator keeps every entry while it runs.
struct Imported {
    std::shared_ptr<const ImportCacheEntry> entry;
    const std::string& canonical() const { return entry->canonical_url; }
};

// The stylesheet fields of the importer, replaced while an imported file runs.
struct ImportSwap {
    Evaluator& ev;
    util::SharedString url, source, canonical;
    std::optional<util::SharedString> base;
    bool in_dependency;
    ImportSwap(Evaluator& e, const Imported& imported)
        : ev(e),
          url(std::exchange(e.current_url, imported.entry->display_name)),
          source(std::exchange(e.current_source, imported.entry->source)),
          canonical(e.current_canonical_url),
          base(e.current_base_directory),
          in_dependency(e.in_dependency) {
        e.cached_source_id = 0;
        e.current_base_directory = imported.entry->base_directory;
        e.current_canonical_url = imported.entry->canonical_text;
        if (e.dependency_state && e.dependency_state->contains(imported.canonical()))
            e.in_dependency = true;
        e.import_stack.push_back(e.current_canonical_url);
    }
    ~ImportSwap() {
        ev.import_stack.pop_back();
        ev.current_url = std::move(url);
        ev.current_source = std::move(source);
        ev.current_canonical_url = std::move(canonical);
        ev.current_base_directory = std::move(base);
        ev.in_dependency = in_dependency;
        ev.cached_source_id = 0;
    }
};

Result<Imported> load_import(Evaluator& ev, const std::string& url, SourceSpan span) {
    // The key is looked up from a buffer the thread keeps, so that a hit copies nothing; a miss
    // takes its own copy before the importer runs (a host's importer may compile on this thread).
    static thread_local std::string lookup;
    lookup.assign(url);
    lookup += '\0';
    lookup += ev.current_base_directory ? ev.current_base_directory->view() : std::string_view("\x01");
    if (auto it = ev.import_cache.find(lookup); it != ev.import_cache.end()) {
        if (ev.dependency_state && ev.dependency_state->contains(ev.current_canonical_url.view()))
            ev.dependency_state->insert(it->second->canonical_url);
        return Imported{it->second};
    }
    std::string key = lookup;
    constexpr std::string_view kCantFind = "Can't find stylesheet to import.";
    if (!ev.importer) return diag::error_at(kCantFind, span);
    importer::ImportContext context;
    context.containing_url = std::string(ev.current_canonical_url.view());
    context.from_import = true;
    importer::ImportResult<std::string> canonical = ev.importer->canonicalize(url, context);
    if (canonical.outcome == importer::Outcome::Failed)
        return diag::error_from_message(canonical.error);
    if (canonical.outcome == importer::Outcome::NotFound) return diag::error_at(kCantFind, span);
    // A file already running is refused before it is read again.
    if (is_being_loaded(ev, canonical.value))
        return diag::error_from_message("This file is already being loaded.");
    importer::ImportResult<importer::LoadedStylesheet> loaded =
        importer::load_leaving_utf8_check(*ev.importer, canonical.value);
    if (loaded.outcome == importer::Outcome::Failed) return diag::error_from_message(loaded.error);
    if (loaded.outcome == importer::Outcome::NotFound) return diag::error_at(kCantFind, span);
    // A parse error's trace names the @import that loaded the file, as an error while it runs.
    Result<std::shared_ptr<const ast::Stylesheet>> parsed = [&] {
        CallFrameScope frame(ev, span, "@import", false);
        return modules::parse_loaded_stylesheet(ev, canonical.value, loaded.value, true);
    }();
    if (!parsed) return std::move(parsed).error();
    auto entry = std::make_shared<ImportCacheEntry>();
    entry->canonical_url = std::move(canonical.value);
    entry->canonical_text = util::SharedString(entry->canonical_url);
    entry->base_directory = parent_directory(entry->canonical_url);
    entry->display_name =
        util::SharedString(modules::url_display_name(ev, entry->canonical_url, url));
    entry->sheet = parsed.value();
    entry->source = loaded.value.take_text();
    entry->syntax = loaded.value.syntax;
    if (ev.track_declarations && !entry->canonical_url.empty()) {
        ev.loaded_sources.try_emplace(entry->canonical_url, entry->source);
        if (loaded.value.alternate_url)
            ev.loaded_source_extras.try_emplace(entry->canonical_url, *loaded.value.alternate_url);
    }
    ev.import_cache.emplace(std::move(key), entry);
    return Imported{std::move(entry)};
}

// What an imported file forwarded becomes visible where the @import stands.
void merge_forwarded(Evaluator& ev, ForwardTables forwarded) {
    if (!forwarded.functions.empty() || !forwarded.builtin_modules.empty())
        ++ev.global_state_version;
    for (const auto& [name, entry] : forwarded.variables) note_global_write(ev, name);
    for (auto& [name, entry] : forwarded.functions)
        if (const auto* f = dynamic_cast<const UserCallable*>(entry.first.get()))
            scope::define_function(ev.function_scopes, name, snapshot_import_environment(ev, *f));
    for (auto& [name, entry] : forwarded.mixins)
        if (const auto* m = dynamic_cast<const UserCallable*>(entry.first.get()))
            scope::define_mixin(ev.mixin_scopes, name, snapshot_import_environment(ev, *m));
    if (ev.var_scopes.empty()) return;
    if (ev.var_scopes.size() == 1) {
        for (auto& [name, entry] : forwarded.variables) {
            const Module* origin = entry.second.module.get();
            auto it = ev.imported_variable_origins.find(name);
            if (it != ev.imported_variable_origins.end() && it->second.get() == origin &&
                ev.var_scopes.front()->entries.contains(name))
                continue;
            ev.imported_variable_origins[name] = entry.second.module;
            ev.var_scopes.front()->entries.set(name, std::move(entry.first));
        }
        return;
    }
    for (auto& [name, entry] : forwarded.variables)
        ev.var_scopes.back()->entries.set(name, std::move(entry.first));
}

// Starts collecting the names written from now on.
void collect_names_written(Evaluator& ev) {
    ev.names_written_since.clear();
    ev.names_written_from = ev.global_write_clock + 1;
}

// The importing scopes' variables as a configuration, with the hand-out token to give it back
// by (0 when it is not kept). At the top level the one the previous import gave back serves
// again, refreshed with the top-level variables written since; while the latest hand-out is
// still out (an import within the file it configures) it is the configuration in force, and a
// copy of it serves. A name with "_" (which could meet another name in its normal form) makes
// it built afresh.
std::pair<Configuration, uint64_t> implicit_configuration(Evaluator& ev) {
    auto& cache = ev.implicit_configuration_cache;
    const bool top = ev.var_scopes.size() == 1;
    // Not ready with a token handed out means that hand-out has not come back: every path
    // that leaves the cache otherwise forgets its table.
    if (top && cache.token != 0 && cache.table.get() == ev.var_scopes.front().get()) {
        Configuration values = cache.ready ? std::move(cache.values) : ev.configuration;
        bool fresh = true;
        for (const std::string_view name : ev.names_written_since) {
            if (name.find('_') != std::string_view::npos) {
                fresh = false;
                break;
            }
            const value::Value* v = cache.table->entries.find(name);
            if (v) values.assign(name, ConfiguredValue{*v, false});
        }
        cache.ready = false;
        if (fresh) {
            collect_names_written(ev);
            return {std::move(values), ++cache.token};
        }
        cache.table.reset();
    }
    Configuration implicit;
    size_t count = 0;
    for (const SharedVariableTable& level : ev.var_scopes) count += level->entries.size();
    implicit.reserve(count);
    bool keepable = top;
    for (const SharedVariableTable& level : ev.var_scopes)
        level->entries.for_each([&](std::string_view name, const value::Value& v) {
            if (name.find('_') != std::string::npos) keepable = false;
            implicit.assign_normalizing(name, ConfiguredValue{v, false});
        });
    if (!keepable) return {std::move(implicit), 0};
    cache.table = ev.var_scopes.front();
    cache.ready = false;
    collect_names_written(ev);
    return {std::move(implicit), ++cache.token};
}

// Takes back the configuration of the latest hand-out for the next import.
void keep_implicit_configuration(Evaluator& ev, Configuration used, uint64_t token) {
    auto& cache = ev.implicit_configuration_cache;
    if (token == 0 || token != cache.token) return;
    cache.values = std::move(used);
    cache.ready = true;
}

EvalOutcome import_stylesheet(Evaluator& ev, const ast::import_target::Dynamic& arg,
                              std::span<const std::string> parents, OutputTarget& target) {
    const SourceSpan span{arg.line, arg.column, arg.url.size() + 2};
    if (util::stack_limit_reached()) return diag::error_at(kStackOverflowMessage, span);
    // Each import runs the file again: files importing the next one twice would run the last
    // one as many times as the doubling makes, so imports count as calls do (a hundred each).
    if (!spend_work(ev, kImportWork))
        return finish_error(ev, diag::error_at(kWorkLimitMessage, span));
    Result<Imported> imported = load_import(ev, arg.url, span);
    if (!imported) return std::move(imported).error();
    const Imported& im = imported.value();
    if (is_being_loaded(ev, im.canonical()))
        return diag::error_from_message("This file is already being loaded.");
    CallFrameScope frame(ev, span, "@import", false);
    ImportSwap swap(ev, im);
    const std::vector<ast::Statement>& statements = im.entry->sheet->statements;
    if (im.entry->syntax == 2) {
        EvalOutcome done = evaluate_plain_css_stylesheet(ev, statements, parents, target);
        if (!done) return finish_error(ev, std::move(done).error());
        return ok_status();
    }
    ModuleContext saved_modules = std::exchange(ev.modules, ev.no_modules);
    if (!ev.var_scopes.empty())
        for (const std::string& g : global_variable_names(*im.entry->sheet))
            if (!ev.var_scopes.front()->entries.contains(g)) {
                note_global_write(ev, g);
                ev.var_scopes.front()->entries.set(g, value::null_value());
            }
    ForwardTables saved_forwarded = std::exchange(ev.forwarded, {});
    const bool module_using = uses_modules(statements);
    Configuration saved_configuration;
    std::vector<std::string> saved_consumed;
    const bool saved_in_import = ev.in_import;
    const uint32_t saved_id = ev.configuration_id;
    uint64_t implicit_token = 0;
    // The modules a module-using file loads are copied in place, each once per import.
    auto saved_context = std::exchange(
        ev.import_context_modules,
        module_using ? std::make_optional<decltype(ev.import_context_modules)::value_type>()
                     : std::nullopt);
    if (module_using) {
        // Variables of the importing scopes configure the modules the imported file loads.
        auto [implicit, token] = implicit_configuration(ev);
        implicit_token = token;
        saved_configuration = std::exchange(ev.configuration, std::move(implicit));
        saved_consumed = std::exchange(ev.consumed_configuration, {});
        ev.in_import = true;
        ev.configuration_id = 0;
    }
    EvalOutcome done = ok_status();
    if (std::optional<SourceSpan> at = modules::top_level_declaration_span(statements))
        done = diag::error_at("expected \"{\".", *at);
    else {
        warn_stylesheet_deprecations(ev, *im.entry->sheet);
        done = evaluate_statements(ev, statements, parents, target);
    }
    if (!done) done = finish_error(ev, std::move(done).error());
    ev.import_context_modules = std::move(saved_context);
    if (module_using) {
        keep_implicit_configuration(
            ev, std::exchange(ev.configuration, std::move(saved_configuration)), implicit_token);
        ev.consumed_configuration = std::move(saved_consumed);
        ev.in_import = saved_in_import;
        ev.configuration_id = saved_id;
    }
    ForwardTables forwarded = std::exchange(ev.forwarded, std::move(saved_forwarded));
    ev.modules = std::move(saved_modules);
    if (!done) return done;
    merge_forwarded(ev, std::move(forwarded));
    return ok_status();
}

}  // namespace

EvalOutcome evaluate_import_rule(Evaluator& ev, const ast::Statement::ImportRule& rule,
                                 std::span<const std::string> parents, OutputTarget& target) {
    const std::string_view separator = ev.compressed ? "" : " ";
    for (const ast::ImportTarget& t : rule.targets) {
        if (const auto* d = std::get_if<ast::import_target::Dynamic>(&t)) {
            if (is_plain_css_url(d->url)) {
                emit_css_node(target,
                              CssNode{argument_position(ev, d->line, d->column),
                                      CssRawText{"@import" + std::string(separator) + "\"" +
                                                 d->url + "\";"}});
                continue;
            }
            if (EvalOutcome st = import_stylesheet(ev, *d, parents, target); !st) return st;
            continue;
        }
        const auto& s = std::get<ast::import_target::Static>(t);
        Result<std::string> text = evaluate_import_modifiers(ev, s.url, s.modifiers);
        if (!text) return std::move(text).error();
        const CssSpan position = argument_position(ev, s.line, s.column);
        if (target.kind == OutputTarget::Kind::Rule)
            emit_css_node_tree(target, CssChild{position, ChildAtRule{false, "import", text.value()}});
        else
            emit_css_node(
                target,
                CssNode{position,
                        CssRawText{"@import" + std::string(import_separator(ev, text.value())) +
                                   text.value() + ";"}});
    }
    return ok_status();
}

}  // namespace lirra::eval
