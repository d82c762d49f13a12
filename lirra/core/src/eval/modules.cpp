// The module system: loading a stylesheet through the importer as a module (once per canonical
// URL), running it with the evaluator's per-stylesheet state swapped out, `with` configurations,
// default namespaces, the placement of a module's CSS, @forward, and the lookups of members of
// loaded modules.
#include "eval/modules.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "arena/arena.h"
#include "builtins/dispatch.h"
#include "builtins/library.h"
#include "eval/at_rules.h"
#include "eval/parse_cache.h"
#include "importer/load_path_importer.h"
#include "parser/parser.h"
#include "pathstyle/pathstyle.h"
#include "sass_parser/indented.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {

// Makes room for n entries and, when needed, rebuilds the open-addressing slot table. The table
// size is a power of two, at least 16 and at least twice n, so that a mask can replace a modulo: n
// = 20 goes 16, 32, 64. The table does not shrink; a request that needs no larger table leaves the
// slots as they are.
void Configuration::reserve(size_t n) {
    entries_.reserve(n);
    size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want > slots_.size()) {
        slots_.assign(want, 0);
        // A slot's place depends on the table size, so after a resize the existing entries are put
        // in again from their stored hashes, without reading the names. assign above has zeroed
        // the slots, and zero is the mark of a free one.
        for (size_t k = 0; k < entries_.size(); ++k) {
            size_t i = entries_[k].hash & (want - 1);
            while (slots_[i] != 0) i = (i + 1) & (want - 1);
            // Slots hold the entry's index plus one, because zero means free. Code that reads a
            // slot has to subtract one again.
            slots_[i] = static_cast<uint32_t>(k + 1);
        }
    }
}

// Doubles the room, with a floor of 8 so that an empty configuration gets its first 16 slots. With
// 8 entries it asks for 16 and so gets 32 slots.
void Configuration::grow() { reserve(std::max<size_t>(8, entries_.size() * 2)); }

// Shared end of emplace, assign and assign_normalizing. The caller has already appended the name
// to names_, so the text from offset to the end is both the key looked up and, for a new entry,
// its lasting storage. Nothing may be appended to names_ between that step and this call. The new
// value replaces a present one when replace is set and is dropped otherwise.
void Configuration::put_last_name(size_t offset, ConfiguredValue value, bool replace,
                                  bool* added) {
    const std::string_view name(names_.data() + offset, names_.size() - offset);
    const uint64_t hash = util::name_hash(name);
    // At most half the slots are taken, so the probe ends.
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    // The table is not empty here, since the check above has grown it, and its size is a power of
    // two, so the mask keeps the probe in range and lets it wrap round.
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        Entry& e = entries_[slots_[i] - 1];
        if (e.hash == hash && name_of(e) == name) {
            // The name is held already, so the appended text is cut off again; the earlier entry
            // keeps pointing at its own offset. The view called name is dead from here on.
            names_.resize(offset);
            if (replace) e.value = std::move(value);
            if (added) *added = false;
            return;
        }
    }
    slots_[i] = static_cast<uint32_t>(entries_.size() + 1);
    // An entry keeps offset and length instead of a view, as names_ may move its storage when a
    // later name is appended.
    entries_.push_back(Entry{static_cast<uint32_t>(offset),
                             static_cast<uint32_t>(names_.size() - offset), hash,
                             std::move(value)});
    if (added) *added = true;
}

// The first value for a name stays: a repeat changes nothing and returns false, which
// build_configuration and load_css turn into the error about a variable configured twice.
bool Configuration::emplace(std::string_view name, ConfiguredValue value) {
    const size_t offset = names_.size();
    names_.append(name);
    bool added = false;
    put_last_name(offset, std::move(value), false, &added);
    return added;
}

// The last value for a name wins, unlike emplace. The name is stored as given, so the caller has
// to pass it in normal form if later lookups use that form.
void Configuration::assign(std::string_view name, ConfiguredValue value) {
    const size_t offset = names_.size();
    names_.append(name);
    put_last_name(offset, std::move(value), true, nullptr);
}

// Like assign, but turns "_" into "-" within the appended text, which avoids a temporary string.
// The replacement starts at offset so that the names of earlier entries are not touched: "a_b" is
// stored and looked up as "a-b".
void Configuration::assign_normalizing(std::string_view name, ConfiguredValue value) {
    const size_t offset = names_.size();
    names_.append(name);
    std::replace(names_.begin() + static_cast<std::ptrdiff_t>(offset), names_.end(), '_', '-');
    put_last_name(offset, std::move(value), true, nullptr);
}

// Returns the entries ordered by the bytes of their names, so results do not depend on the order
// of insertion. The views and pointers refer to this object's own storage and are valid until the
// configuration is next changed, moved or destroyed.
std::vector<std::pair<std::string_view, const ConfiguredValue*>> Configuration::sorted() const {
    std::vector<std::pair<std::string_view, const ConfiguredValue*>> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.emplace_back(name_of(e), &e.value);
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace lirra::eval

namespace lirra::eval::modules {
namespace {

using value::Value;

constexpr std::string_view kCantFind = "Can't find stylesheet to import.";

// Both spellings are tested because some callers pass names as written, before "_" has been turned
// into "-".
bool is_private(std::string_view name) {
    return name.starts_with('-') || name.starts_with('_');
}

// Bytes from 0x80 up count as name characters, so each byte of a multi-byte UTF-8 character passes
// without being decoded. Digits and "-" are left out; is_valid_identifier decides where those may
// stand.
bool name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

// Copy on write: when another holder shares the object, this holder gets its own copy before
// changing it. The module tables need this because a ModuleRun starts from a copy of
// ev.no_modules, whose tables a plain write would alter for the other holders too. The pointer
// must not be null.
template <class T>
T& writable(std::shared_ptr<T>& shared) {
    if (shared.use_count() > 1) shared = std::make_shared<T>(*shared);
    return *shared;
}

// The fields that describe the running stylesheet, moved out while a module runs and put back
// afterwards on every path.
struct SwappedState {
    std::vector<SharedVariableTable> var_scopes;
    std::vector<SharedDeclarationTable> var_decl_scopes;
    std::vector<uint8_t> semi_global_flags;
    std::vector<SharedCallableTable> function_scopes;
    std::vector<SharedCallableTable> mixin_scopes;
    ModuleContext modules;
    std::optional<util::SharedString> base_directory;
    util::SharedString url, canonical_url, source;
    std::string module_url;
    Configuration configuration;
    // Goes together with the configuration: a nonzero number comes from ev.configuration_counter,
    // which is raised for each configuration clause evaluated.
    uint32_t configuration_id = 0;
    std::vector<std::string> consumed;
    ForwardTables forwarded;
    SelectorTexts rule_selector;
    std::vector<MediaQuery> media_queries;
    std::vector<AtRuleContext> at_rule_stack;
    std::vector<ContentEntry> content_stack;
    std::vector<uint8_t> callable_kinds;
    bool in_plain_css = false;
    // Saved like the others but not reset for the module, so a module loaded by a dependency
    // starts out as a dependency itself.
    bool in_dependency = false;
    bool in_keyframes = false;
    bool in_unknown_at_rule = false;
    std::optional<util::SharedString> property_prefix;
    std::string frame_name;
    std::optional<std::unordered_map<std::string, std::vector<size_t>>> import_context;
};

// Scope guard for running one module: the constructor gives the evaluator a blank per-stylesheet
// state and the destructor puts the loader's back, also on an error return. Whatever the run
// leaves in the evaluator, such as its scopes, forwarded members or consumed names, has to be
// taken out before the guard is destroyed.
class ModuleRun {
  public:
    ModuleRun(Evaluator& ev, std::string canonical, util::SharedString display,
              util::SharedString source, Configuration configuration, uint32_t configuration_id)
        : ev_(ev) {
        // Exactly one fresh scope, the module's global one. execute_module reads it back with
        // front() and makes it the module's variable table.
        saved_.var_scopes = std::exchange(ev.var_scopes, {SharedVariableTable::make()});
        saved_.var_decl_scopes = std::exchange(ev.var_decl_scopes, {});
        if (ev.track_declarations) ev.var_decl_scopes.push_back(SharedDeclarationTable::make());
        saved_.semi_global_flags = std::exchange(ev.semi_global_flags, {true});
        // The function and mixin scopes start with an empty handle and no table, so a module that
        // defines none needs no table while it runs. execute_module tests for this and supplies an
        // empty table.
        saved_.function_scopes = std::exchange(ev.function_scopes, {SharedCallableTable()});
        saved_.mixin_scopes = std::exchange(ev.mixin_scopes, {SharedCallableTable()});
        saved_.modules = std::exchange(ev.modules, ev.no_modules);
        // The order of the next lines matters: the directory and the shared canonical URL are both
        // made from canonical, which is moved into current_module_url only after them.
        saved_.base_directory = std::exchange(ev.current_base_directory, parent_directory(canonical));
        saved_.url = std::exchange(ev.current_url, std::move(display));
        saved_.canonical_url = std::exchange(ev.current_canonical_url, util::SharedString(canonical));
        saved_.module_url = std::exchange(ev.current_module_url, std::move(canonical));
        saved_.source = std::exchange(ev.current_source, std::move(source));
        saved_.configuration = std::exchange(ev.configuration, std::move(configuration));
        saved_.configuration_id = std::exchange(ev.configuration_id, configuration_id);
        saved_.consumed = std::exchange(ev.consumed_configuration, {});
        saved_.forwarded = std::exchange(ev.forwarded, {});
        saved_.rule_selector = std::exchange(ev.current_rule_selector, nullptr);
        saved_.media_queries = std::exchange(ev.media_queries, {});
        saved_.at_rule_stack = std::exchange(ev.at_rule_stack, {});
        saved_.content_stack = std::exchange(ev.content_stack, {});
        saved_.callable_kinds = std::exchange(ev.callable_kinds, {});
        saved_.in_plain_css = std::exchange(ev.in_plain_css, false);
        saved_.in_keyframes = std::exchange(ev.in_keyframes, false);
        saved_.in_unknown_at_rule = std::exchange(ev.in_unknown_at_rule, false);
        saved_.property_prefix = std::exchange(ev.property_prefix, std::nullopt);
        // A module's own @use rules reference CSS, whoever imported the file that loaded it.
        saved_.import_context = std::exchange(ev.import_context_modules, std::nullopt);
        ++ev.modules_running;
        // Can turn the flag on but not off: the value of the loader stays unless dependency_state
        // lists this module. The lookup uses current_module_url, so it has to come after the swap
        // above.
        saved_.in_dependency = ev.in_dependency;
        if (ev.dependency_state && ev.dependency_state->contains(ev.current_module_url))
            ev.in_dependency = true;
        // The source text has just changed, so a cached id for it must not be used for the
        // module's positions. The destructor clears it again for the same reason.
        ev.cached_source_id = 0;
        // Pushed after the canonical URL was swapped in, so the stack gains the module itself and
        // not its loader. The destructor pops exactly this one entry.
        ev.import_stack.push_back(ev.current_canonical_url);
    }

    // Undoes the constructor field by field. A field added to SwappedState has to be handled in
    // both places, or the loader would go on with the module's value.
    ~ModuleRun() {
        ev_.import_stack.pop_back();
        ev_.var_scopes = std::move(saved_.var_scopes);
        ev_.var_decl_scopes = std::move(saved_.var_decl_scopes);
        ev_.semi_global_flags = std::move(saved_.semi_global_flags);
        ev_.function_scopes = std::move(saved_.function_scopes);
        ev_.mixin_scopes = std::move(saved_.mixin_scopes);
        ev_.modules = std::move(saved_.modules);
        ev_.current_base_directory = std::move(saved_.base_directory);
        ev_.current_url = std::move(saved_.url);
        ev_.current_canonical_url = std::move(saved_.canonical_url);
        ev_.current_module_url = std::move(saved_.module_url);
        ev_.current_source = std::move(saved_.source);
        ev_.configuration = std::move(saved_.configuration);
        ev_.configuration_id = saved_.configuration_id;
        ev_.consumed_configuration = std::move(saved_.consumed);
        ev_.forwarded = std::move(saved_.forwarded);
        ev_.current_rule_selector = std::move(saved_.rule_selector);
        ev_.media_queries = std::move(saved_.media_queries);
        ev_.at_rule_stack = std::move(saved_.at_rule_stack);
        ev_.content_stack = std::move(saved_.content_stack);
        ev_.callable_kinds = std::move(saved_.callable_kinds);
        ev_.in_plain_css = saved_.in_plain_css;
        ev_.in_keyframes = saved_.in_keyframes;
        ev_.in_unknown_at_rule = saved_.in_unknown_at_rule;
        ev_.property_prefix = std::move(saved_.property_prefix);
        ev_.import_context_modules = std::move(saved_.import_context);
        --ev_.modules_running;
        ev_.in_dependency = saved_.in_dependency;
        ev_.cached_source_id = 0;
    }
    ModuleRun(const ModuleRun&) = delete;
    ModuleRun& operator=(const ModuleRun&) = delete;

  private:
    Evaluator& ev_;
    SwappedState saved_;
};

// Display names made by the thread's earlier compilations, by base directory and URL: a style
// compiled again shows the same files from the same place, and the relative path is costly.
struct DisplayNameMemory {
    // When this many names are held, the whole map is cleared before the next one goes in; there
    // is no eviction of single entries. A lost name costs just one more computation.
    static constexpr size_t kLimit = 4096;
    std::unordered_map<std::string, std::string, util::NameHash, util::NameEqual> names;
    // Kept between calls so that building a lookup key can reuse the capacity already allocated.
    // It is overwritten on each call and holds nothing that lasts.
    std::string key_room;
};

}  // namespace

// The display text of a canonical URL: relative to the base directory when that is shorter.
std::string url_display_name(const Evaluator& ev, const std::string& url, std::string_view written) {
    // The base is the evaluator's own display base if set, else the process's working directory.
    // The latter is read once per evaluator; a failure is stored as an empty string, so it is not
    // tried again and simply means no base.
    const std::string* base = ev.display_base ? &*ev.display_base : nullptr;
    if (!base) {
        if (!ev.working_directory) {
            std::error_code ec;
            std::filesystem::path cwd = std::filesystem::current_path(ec);
            ev.working_directory = ec ? std::string() : cwd.string();
        }
        if (!ev.working_directory->empty()) base = &*ev.working_directory;
    }
    // A path holds no NUL: the key is the base (or a mark for none), a NUL and the URL.
    DisplayNameMemory& memory = arena::ThreadRecord<DisplayNameMemory>::get();
    std::string& key = memory.key_room;
    // The length is given explicitly for the one-byte mark. The separator keeps pairs apart: base
    // "/a" with URL "b" and base "/" with URL "ab" would otherwise build the same key.
    key.assign(base ? std::string_view(*base) : std::string_view("\x01", 1));
    key += '\0';
    key += url;
    if (auto kept = memory.names.find(std::string_view(key)); kept != memory.names.end())
        return kept->second;
    // The URL's own form decides first (a file:///C:/ URL is a Windows path), then the base's.
    const bool windows_url = pathstyle::is_windows_style(url);
    std::optional<std::string> rel =
        base ? pathstyle::relative_path(
                   windows_url ? pathstyle::Style::Windows : pathstyle::style_of(*base), url,
                   std::string_view(*base))
             : pathstyle::relative_path(
                   windows_url ? pathstyle::Style::Windows : pathstyle::Style::Posix, url,
                   std::nullopt);
    if (rel) {
        // The key lies in key_room and not in the map, so clearing the map first does not harm it.
        // Just these relative names are remembered: the fallback below may depend on the text as
        // written, which is not part of the key.
        if (memory.names.size() >= DisplayNameMemory::kLimit) memory.names.clear();
        return memory.names.emplace(key, std::move(*rel)).first->second;
    }
    // Not a file: the URL's last segment, or the URL as written when that is empty.
    const size_t slash = url.find_last_of("/\\");
    // For a URL that gives no relative path, "pkg:lib/b.scss" shows as "b.scss". One ending in a
    // slash, as "pkg:lib/", has an empty segment and shows the text the rule was written with, or
    // the full URL if that is empty too.
    std::string segment = slash == std::string::npos ? url : url.substr(slash + 1);
    if (segment.empty()) return written.empty() ? url : std::string(written);
    return segment;
}

namespace {

// The default namespace a canonical URL gives its module record (none when not an identifier).
std::optional<std::string> record_namespace(std::string_view url) {
    std::string_view last = url;
    // A drive letter or a "\\" share has to be recognised before the scheme test, since the "C" of
    // "C:\styles\_grid.scss" would pass as a URL scheme. That path gives "_grid.scss" as its last
    // part and in the end "grid".
    const bool windows = (url.size() >= 3 && std::isalpha(static_cast<unsigned char>(url[0])) &&
                          url[1] == ':' && (url[2] == '\\' || url[2] == '/')) ||
                         url.starts_with("\\\\");
    std::string decoded;
    if (windows) {
        last = url.substr(url.find_last_of("/\\") + 1);
    } else {
        size_t colon = url.find(':');
        // A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first colon.
        // Text whose first colon comes after other characters, such as "/a/b:c", is treated as a
        // plain path and is not percent-decoded.
        bool scheme = colon != std::string_view::npos && colon > 0 &&
                      std::isalpha(static_cast<unsigned char>(url[0]));
        for (size_t i = 0; scheme && i < colon; ++i) {
            const char c = url[i];
            scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }
        if (scheme) {
            std::string_view rest = url.substr(colon + 1);
            rest = rest.substr(0, rest.find_first_of("?#"));
            decoded = pathstyle::percent_decode(rest.substr(rest.rfind('/') + 1));
            last = decoded;
        } else {
            last = url.substr(url.rfind('/') + 1);
        }
    }
    // Takes off one leading underscore, the mark of a partial, then cuts at the first dot and not
    // the last: "_grid.min.scss" becomes "grid". Without a dot the whole text stays.
    if (last.starts_with('_')) last.remove_prefix(1);
    last = last.substr(0, last.find('.'));
    if (!is_valid_identifier(last)) return std::nullopt;
    return std::string(last);
}

// Runs the parsed stylesheet as a module and builds its record.
Result<std::shared_ptr<Module>> execute_module(Evaluator& ev, const std::string& canonical,
                                               util::SharedString display,
                                               util::SharedString source,
                                               std::shared_ptr<const ast::Stylesheet> sheet,
                                               Configuration configuration,
                                               uint32_t configuration_id, bool plain_css,
                                               std::vector<CssNode>& css,
                                               std::vector<std::string>& consumed) {
    auto module = std::make_shared<Module>();
    module->canonical_url = canonical;
    module->sheet = sheet;
    // Declared outside the block so that the forwarded members outlive the ModuleRun, whose
    // destructor overwrites ev.forwarded.
    ForwardTables forwarded;
    {
        ModuleRun run(ev, canonical, std::move(display), std::move(source),
                      std::move(configuration), configuration_id);
        OutputTarget target = OutputTarget::root(css);
        EvalOutcome done = ok_status();
        if (plain_css) {
            done = evaluate_plain_css_stylesheet(ev, sheet->statements, {}, target);
        } else {
            // The scopes have been replaced, so the version moves on; it does so again after they
            // are put back. The global names the sheet declares then start as null, which puts
            // them into the module's table even if no assignment to them is reached while it runs.
            // Plain CSS skips this.
            ++ev.global_state_version;
            for (const std::string& g : global_variable_names(*sheet))
                if (!ev.var_scopes.front()->entries.contains(g))
                    ev.var_scopes.front()->entries.set(g, value::null_value());
            warn_stylesheet_deprecations(ev, *sheet);
            done = evaluate_statements(ev, sheet->statements, {}, target);
        }
        // The error is finished while the guard still holds the module's URL and source, so its
        // position refers to the module's file and not to the loader's.
        if (!done) return finish_error(ev, std::move(done).error());
        // The tables have to be taken here, inside the block, while front() is still the module's
        // global scope.
        module->variables = ev.var_scopes.front();
        if (ev.track_declarations && !ev.var_decl_scopes.empty())
            module->variable_declarations = ev.var_decl_scopes.front();
        // An empty handle means the module defined no function. It is replaced by a real table
        // because the merge below and the later lookups dereference it without a test.
        module->functions = ev.function_scopes.front() ? ev.function_scopes.front()
                                                       : SharedCallableTable::make();
        module->mixins =
            ev.mixin_scopes.front() ? ev.mixin_scopes.front() : SharedCallableTable::make();
        forwarded = std::move(ev.forwarded);
        consumed = std::move(ev.consumed_configuration);
    }
    module->configuration_id = ev.configuration_id;
    module->forwarded_sources = std::move(forwarded.sources);
    ++ev.global_state_version;
    // What the module forwards joins its members; its own members win.
    for (auto& [name, entry] : forwarded.variables) {
        // The module's own definition hides a forwarded one of the same name, and no alias is
        // recorded then, so lookups stay with the own variable.
        if (module->variables->entries.contains(name)) continue;
        module->variables->entries.set(name, std::move(entry.first));
        if (module->variable_declarations && entry.second.declaration)
            module->variable_declarations->entries.set(name, *entry.second.declaration);
        // The value stored above is the one seen at forwarding time. The alias leads
        // module_variable_slot on to the module that declares the variable, so reads and writes
        // through a slot reach the live value.
        module->variable_aliases.emplace(name, std::move(entry.second));
    }
    for (auto& [name, entry] : forwarded.functions) {
        if (module->functions->entries.contains(name)) continue;
        if (!scope::is_normal_name(name)) module->functions->loose_keys = true;
        module->functions->put(name, std::move(entry.first));
        // Records the module the function comes from. When this module is forwarded in turn,
        // evaluate_forward_rule compares origins, so one function arriving by two paths is not
        // taken for a clash. The mixins below work the same way.
        module->function_origins.emplace(name, std::move(entry.second));
    }
    for (auto& [name, entry] : forwarded.mixins) {
        if (module->mixins->entries.contains(name)) continue;
        if (!scope::is_normal_name(name)) module->mixins->loose_keys = true;
        module->mixins->put(name, std::move(entry.first));
        module->mixin_origins.emplace(name, std::move(entry.second));
    }
    module->forwarded_builtin_modules = std::move(forwarded.builtin_modules);
    // Derived from the canonical URL, whereas an @use rule without "as" takes its namespace from
    // the URL as written through default_namespace. Here an unusable name leaves the field unset
    // instead of failing.
    module->default_namespace = record_namespace(canonical);
    return module;
}

}  // namespace

// Throws away the blank lines and markers that are there and puts a single blank line after each
// style rule that something follows. The flag carry means that a blank line is owed: it comes in
// from what stands before the list and goes out to what follows it. Rule, blank, blank, comment,
// rule becomes rule, blank, comment, rule, with carry true at the end.
std::vector<CssNode> normalize_css_blank_lines(std::vector<CssNode> nodes, bool& carry) {
    std::vector<CssNode> out;
    out.reserve(nodes.size());
    for (CssNode& n : nodes) {
        const CssKind k = n.kind();
        if (k == CssKind::BlankLine || k == CssKind::BreakMarker ||
            k == CssKind::NestedAtRootMarker)
            continue;
        if (auto* g = std::get_if<CssGroup>(&n.data)) {
            // A group's children start with nothing owed, as the separator goes before the group
            // and not inside it. What the last child owes is then handed on to whatever follows
            // the group.
            bool inner = false;
            g->children = normalize_css_blank_lines(std::move(g->children), inner);
            // An empty group is dropped before carry is touched, so a separator owed from before
            // it still reaches the next real node.
            if (g->children.empty()) continue;
            if (carry) out.push_back(CssNode{{}, CssBlankLine{}});
            carry = inner;
            out.push_back(std::move(n));
            continue;
        }
        if (carry) out.push_back(CssNode{{}, CssBlankLine{}});
        carry = k == CssKind::StyleRule;
        out.push_back(std::move(n));
    }
    return out;
}

// Tells the keys built by make_css_copy from canonical URLs, by looking for the marker anywhere in
// the text. A key such as "lib/a.scss#copy3" names a placed copy and has no entry in
// loaded_modules.
bool is_copy_key(std::string_view key) {
    return key.find("#copy") != std::string_view::npos ||
           key.find("#import") != std::string_view::npos;
}

// Registers a copy of a module's CSS, or of an earlier copy, and returns its new key and its index
// in ev.css_copies; the nodes themselves are copied by the callers. The record holds the origin,
// the owners, the user and the media queries the copy stands under. A media failure is left in
// ev.css_copy_failure for the caller to pick up.
std::pair<std::string, size_t> make_css_copy(Evaluator& ev, const std::string& source_key,
                                             const std::string& user_key, bool import_flag) {
    const uint64_t n = ++ev.copy_counter;
    const std::string current = ev.current_module_url;
    ModuleCssCopy copy;
    std::vector<MediaQuery> inherited;
    // If the source is itself a copy, its origin, owners and media context carry over. The
    // iterator found here is read just in the next block, before push_back can move the vector's
    // storage.
    auto place = ev.css_copy_places.find(source_key);
    const auto earlier = place == ev.css_copy_places.end()
                             ? ev.css_copies.end()
                             : ev.css_copies.begin() + static_cast<std::ptrdiff_t>(place->second);
    if (earlier != ev.css_copies.end()) {
        copy.origin_url = earlier->origin_url;
        copy.owners = earlier->owners;
        inherited = earlier->media_queries;
        copy.media_span = earlier->media_span;
    } else {
        copy.origin_url = source_key;
        copy.owners = {source_key};
    }
    if (std::find(copy.owners.begin(), copy.owners.end(), current) == copy.owners.end())
        copy.owners.push_back(current);
    const std::vector<MediaQuery>& here = ev.media_queries;
    // Four cases: only the current queries, only the inherited ones, both merged, or, when no
    // merged list can be formed, the inherited ones alone. For example, a copy of a copy standing
    // in "(min-width: 10px)", made inside "@media screen", gets the merge of the two.
    if (inherited.empty()) {
        copy.media_queries = here;
        if (!here.empty()) copy.media_span = here.back().span;
    } else if (here.empty()) {
        copy.media_queries = std::move(inherited);
    } else if (media_merge_passes_bound(here, inherited)) {
        // A copy of a copy merges the queries of both: refused before the product is built,
        // as a nested @media is.
        ev.css_copy_failure = kTextLimitMessage;
    } else if (std::optional<std::vector<MediaQuery>> merged =
                   merge_media_queries(here, inherited)) {
        // A merge that leaves no query: the copy's rules can never apply, no context at all.
        if (merged->empty()) copy.media_span.reset();
        else if (!copy.media_span) copy.media_span = here.back().span;
        copy.media_queries = std::move(*merged);
    } else {
        copy.media_queries = std::move(inherited);
    }
    if (!copy.media_queries.empty())
        copy.media_text = media_queries_conjunction_text(copy.media_queries, ev.compressed);
    // Built from the origin and not from the source key, so suffixes do not pile up: a copy of
    // "a.scss#copy3" with n = 7 becomes "a.scss#copy7".
    copy.key = copy.origin_url + (import_flag ? "#import" : "#copy") + std::to_string(n);
    // The key is new (its number is), so it is in no list yet.
    ev.module_dependencies[current].push_back(copy.key);
    copy.source_key = source_key;
    copy.users = {user_key};
    // Records how many extensions existed when the copy was made, so later ones can be told apart
    // by their position in ev.extensions.
    copy.extension_count = ev.extensions.size();
    ev.css_copies.push_back(std::move(copy));
    // Positions are kept and returned instead of pointers, because css_copies may move its
    // elements as it grows while an index into it stays right.
    ev.css_copy_places.emplace(ev.css_copies.back().key, ev.css_copies.size() - 1);
    return {ev.css_copies.back().key, ev.css_copies.size() - 1};
}

// Copies a node list for a new copy, giving each copied group a key of its own and adding its
// index to new_copies. It works depth first, with a group registered before its children. On
// failure it stops and returns what it has so far, so the caller must check ev.css_copy_failure
// before using the result.
std::vector<CssNode> copy_css_for_copy(Evaluator& ev, const std::vector<CssNode>& nodes,
                                       const std::string& user_key, bool import_flag,
                                       bool top_level, std::vector<size_t>& new_copies,
                                       std::unordered_set<std::string>& recopied) {
    std::vector<CssNode> out;
    out.reserve(nodes.size());
    for (const CssNode& n : nodes) {
        // Tested for each node, so a failure in a nested call or in make_css_copy also ends the
        // loops of the outer calls.
        if (!ev.css_copy_failure.empty()) break;
        if (const auto* a = std::get_if<CssAtRule>(&n.data); a && !a->children.empty()) {
            // The at-rule is rebuilt without its children, which are then copied through this
            // function. Copying the node whole would leave groups inside it with their old labels.
            CssAtRule copy{a->has_block, a->keep_empty, a->name, a->params, {}};
            copy.children =
                copy_css_for_copy(ev, a->children, user_key, import_flag, false, new_copies, recopied);
            out.push_back(CssNode{n.span, std::move(copy)});
        } else if (const auto* g = std::get_if<CssGroup>(&n.data)) {
            // A plain module group at the top level is skipped: instantiate_module_copies visits
            // the modules this one loaded by itself, and copying the group here too would place
            // its CSS twice. Groups that are copies already, or that lie deeper, belong to this
            // module's own output and are copied again.
            const bool again = g->label.find("#copy") != std::string::npos || !top_level ||
                               g->label.find("#import") != std::string::npos;
            // A module the copied one used keeps its CSS where it first appeared.
            if (!again) continue;
            auto [key, index] = make_css_copy(ev, g->label, user_key, import_flag);
            new_copies.push_back(index);
            recopied.insert(g->label);
            out.push_back(CssNode{n.span, CssGroup{std::move(key),
                                                   copy_css_for_copy(ev, g->children, user_key,
                                                                     import_flag, false,
                                                                     new_copies, recopied)}});
        } else {
            // A copy adds to the CSS as much as the module's own: counted before it is made.
            if (!spend_copied_output(ev, css_copy_cost(n))) {
                ev.css_copy_failure = kOutputLimitMessage;
                break;
            }
            out.push_back(n);
        }
    }
    return out;
}

namespace {

using CopyContext = std::unordered_map<std::string, std::vector<size_t>>;

void add_unique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Appends copy blocks of the module and of every module it loaded (those first, each once).
// A module copied before under the same context is not copied again: its copies gain the user
// and stay where they were placed.
void instantiate_module_copies(Evaluator& ev, const std::string& url, const std::string& user_key,
                               bool import_flag, CopyContext& context,
                               std::unordered_set<std::string>& visited, std::vector<CssNode>& out) {
    // Marks the module as visited before any recursion, so one reached over two paths in the same
    // walk is handled once. The depth guard ends the walk in the same way.
    if (!visited.insert(url).second || util::stack_limit_reached()) return;
    auto walk_upstream = [&] {
        auto deps = ev.module_dependencies.find(url);
        if (deps == ev.module_dependencies.end()) return;
        // The list is copied because the recursive calls can append to the dependency lists while
        // this loop runs.
        const std::vector<std::string> upstream = deps->second;
        for (const std::string& d : upstream)
            if (!is_copy_key(d))
                instantiate_module_copies(ev, d, user_key, import_flag, context, visited, out);
    };
    if (auto earlier = context.find(url); earlier != context.end()) {
        const std::vector<size_t> indexes = earlier->second;
        for (size_t i : indexes) {
            // Each copy made earlier under this context gains the new user, and the running module
            // gains the copy as a dependency, both without duplicates. No new CSS is produced, but
            // the modules upstream are still walked so that their copies learn of the user too.
            if (i >= ev.css_copies.size()) continue;
            add_unique(ev.css_copies[i].users, user_key);
            add_unique(ev.module_dependencies[ev.current_module_url], ev.css_copies[i].key);
        }
        walk_upstream();
        return;
    }
    // The entry is made before anything can return, so a module without CSS is also known to the
    // context and a later walk takes the short branch above with an empty list.
    context.try_emplace(url);
    // Upstream first: the blocks of the modules this one loaded are appended to out before its
    // own.
    walk_upstream();
    auto found = ev.loaded_modules.find(url);
    if (found == ev.loaded_modules.end()) return;
    const std::shared_ptr<Module> module = found->second;
    if (std::all_of(module->css.begin(), module->css.end(),
                    [](const CssNode& n) { return css_subtree_only_of_kinds(n); }))
        return;
    auto [key, index] = make_css_copy(ev, url, user_key, import_flag);
    std::vector<size_t> made;
    std::unordered_set<std::string> recopied;
    std::vector<CssNode> nodes =
        copy_css_for_copy(ev, module->css, user_key, import_flag, true, made, recopied);
    // The reference is taken after the recursion, which may add further entries to the context.
    // The nested copies are listed next to the outer one, so that a later user is added to all of
    // them.
    std::vector<size_t>& listed = context[url];
    listed.push_back(index);
    listed.insert(listed.end(), made.begin(), made.end());
    bool carry = false;
    nodes = normalize_css_blank_lines(std::move(nodes), carry);
    if (nodes.empty()) return;
    out.push_back(CssNode{{}, CssGroup{std::move(key), std::move(nodes)}});
}

}  // namespace

// Makes the copies of a module and its upstream modules for the current place. Within an imported
// file the context is shared by all its loads, so a module appears once per import; a fresh
// request uses a throwaway context and therefore places its CSS again.
Result<std::vector<CssNode>> copy_module_css_here(Evaluator& ev, const std::string& url,
                                                  bool fresh) {
    std::unordered_set<std::string> visited;
    std::vector<CssNode> out;
    const bool import_flag = ev.import_context_modules.has_value();
    if (import_flag && !fresh) {
        // The context is moved out for the walk and moved back afterwards. The optional stays
        // engaged meanwhile, so code that asks whether an import context exists still gets yes.
        CopyContext context = std::move(*ev.import_context_modules);
        instantiate_module_copies(ev, url, url, true, context, visited, out);
        ev.import_context_modules = std::move(context);
    } else {
        // meta.load-css always places the CSS it is asked for, also inside an imported file.
        CopyContext context;
        instantiate_module_copies(ev, url, url, import_flag, context, visited, out);
    }
    if (!ev.css_copy_failure.empty()) {
        // The copy functions report failure through this field of the evaluator. It is emptied as
        // it is read, or the next copy would stop at once because of an old failure.
        const std::string_view failure = std::exchange(ev.css_copy_failure, {});
        return diag::error_from_message(failure);
    }
    return out;
}

namespace {

// Reaches into groups but not into at-rules, whose children keep their blank lines.
void drop_blank_lines(std::vector<CssNode>& nodes) {
    std::erase_if(nodes, [](const CssNode& n) { return n.kind() == CssKind::BlankLine; });
    for (CssNode& n : nodes)
        if (auto* g = std::get_if<CssGroup>(&n.data)) drop_blank_lines(g->children);
}

// Drops the blocks of modules whose CSS already stands in the entry's CSS and marks the others
// as standing there (copies are kept as they are).
std::vector<CssNode> dedupe_module_blocks(Evaluator& ev, std::vector<CssNode> nodes) {
    std::vector<CssNode> out;
    out.reserve(nodes.size());
    bool dropped = false;
    for (CssNode& n : nodes) {
        // The separator behind a dropped block goes with it; otherwise two blank lines could meet
        // where the block stood.
        if (dropped && n.kind() == CssKind::BlankLine) continue;
        dropped = false;
        // Groups with a copy key pass through whole, as each copy is meant to stand where it was
        // placed. Other labels are looked up, and one that is no loaded module is kept without
        // looking inside.
        if (auto* g = std::get_if<CssGroup>(&n.data); g && !is_copy_key(g->label)) {
            if (auto m = ev.loaded_modules.find(g->label); m != ev.loaded_modules.end()) {
                if (m->second->included) {
                    dropped = true;
                    continue;
                }
                // Marked before its children are looked at, so that a further block of the same
                // module, nested or later, is dropped in favour of this one.
                m->second->included = true;
                g->children = dedupe_module_blocks(ev, std::move(g->children));
            }
        }
        out.push_back(std::move(n));
    }
    return out;
}

// Places a module's CSS: copies in place for load-css and inside a file brought in by @import
// that loads modules, else a reference once at the top level (and once within each module that
// runs for a copy, whose CSS is placed only as copies). Says whether a reference was placed;
// fails (without a position) when the copies would pass a bound.
Result<bool> place_module_css(Evaluator& ev, const Module& module, std::vector<CssNode> nodes,
                              bool fresh, bool is_load_css, std::span<const std::string> parents,
                              OutputTarget& target) {
    bool carry = false;
    if (is_load_css || ev.import_context_modules) {
        Result<std::vector<CssNode>> copies =
            copy_module_css_here(ev, module.canonical_url, is_load_css);
        if (!copies) return std::move(copies).error();
        // The nodes passed in are discarded on this path. The copies made here replace them,
        // because each needs its own key and its own media context.
        nodes = normalize_css_blank_lines(std::move(copies).value(), carry);
        // Rules that come out of a style rule stand without blank lines between them.
        if (target.kind != OutputTarget::Kind::Root) drop_blank_lines(nodes);
        nodes = nest_css_selectors(ev, std::move(nodes), parents);
        if (!ev.css_copy_failure.empty())
            return diag::error_from_message(std::exchange(ev.css_copy_failure, {}));
        insert_module_css_nodes(target, std::move(nodes));
        // False tells load_module that no shared reference was placed; the CSS now stands as a
        // copy, and top_level_use is left alone.
        return false;
    }
    // A module referenced before from the top level is not placed again. A fresh one, which has
    // just run, goes on in any case.
    if (!fresh && module.top_level_use) return false;
    if (!ev.dependency_collectors.empty()) {
        std::set<std::string>& collector = ev.dependency_collectors.back();
        // While a module runs for a copy, references are counted per collector instead of through
        // top_level_use. A second load in the same run finds the URL in the set and places
        // nothing.
        if (!collector.insert(module.canonical_url).second && !fresh) return false;
        // What the module loaded during its own run counts as referenced here too, so a later
        // direct load of one of those modules in this run does not place it a second time.
        collector.insert(module.collected_dependencies.begin(), module.collected_dependencies.end());
    } else {
        module.top_level_use = true;
    }
    nodes = normalize_css_blank_lines(std::move(nodes), carry);
    // Zero running modules means that the entry stylesheet itself is loading. Inside a module the
    // block keeps its nested groups for now; duplicates are dropped when the whole tree reaches
    // the entry.
    if (ev.modules_running == 0) {
        // Into the entry's CSS: a module reached before through another module stays there.
        module.included = true;
        // Starts over, since removing blocks changes which nodes are neighbours and the separators
        // are worked out anew.
        carry = false;
        nodes = normalize_css_blank_lines(dedupe_module_blocks(ev, std::move(nodes)), carry);
    }
    // A module without CSS leaves no trace (not even the separator before its group).
    if (std::all_of(nodes.begin(), nodes.end(),
                    [](const CssNode& n) { return css_subtree_only_of_kinds(n); }))
        return true;
    CssNode group;
    nodes = nest_css_selectors(ev, std::move(nodes), parents);
    if (!ev.css_copy_failure.empty())
        return diag::error_from_message(std::exchange(ev.css_copy_failure, {}));
    // Labelled with the canonical URL, the key under which dedupe_module_blocks and
    // copy_css_for_copy recognise the block as this module's.
    group.data = CssGroup{module.canonical_url, std::move(nodes)};
    std::vector<CssNode> batch;
    batch.push_back(std::move(group));
    insert_module_css_nodes(target, std::move(batch));
    return true;
}

std::vector<std::string> configuration_names(const Configuration& c) {
    std::vector<std::string> out;
    if (c.empty()) return out;
    out.reserve(c.size());
    for (const auto& [name, _] : c.sorted()) out.emplace_back(name);
    return out;
}

// A set of normal-form names from a show or hide list.
std::optional<std::vector<std::string>> member_name_set(
    const std::optional<std::vector<ast::ForwardMember>>& list, bool variables) {
    // A missing list stays distinct from an empty one. "show $a" gives an empty callable set, so
    // no function or mixin passes, while a rule without "show" gives no set at all.
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    // With variables true this keeps the entries that are not callable, and with false the
    // callable ones.
    for (const ast::ForwardMember& m : *list)
        if (m.is_callable != variables) out.push_back(util::underscores_to_hyphens(m.name));
    return out;
}

// A missing list holds nothing. For "hide" that means nothing is hidden; callers test show first,
// so a missing show list is not read as hiding all.
bool holds(const std::optional<std::vector<std::string>>& set, std::string_view name) {
    return set && std::find(set->begin(), set->end(), name) != set->end();
}

// Decides on the name as seen from outside, prefix included. A private name is refused whatever
// the lists say; then a show rule admits just what it lists and any other rule admits what it does
// not hide.
bool visible(bool show, const std::optional<std::vector<std::string>>& shown,
             const std::optional<std::vector<std::string>>& hidden, std::string_view exposed) {
    if (is_private(exposed)) return false;
    const std::string n = util::underscores_to_hyphens(exposed);
    if (show) return holds(shown, n);
    return !holds(hidden, n);
}

// Resolves a variable through the aliases of forwarding modules.
std::pair<const Module*, std::string> resolve_alias(const Module& module, std::string name) {
    // Follows aliases until a module holds none for the name, and returns that module with the
    // name used there. If this module forwards $color of another as $btn-color, the result is that
    // other module and "color". The guard bounds the number of steps, and the returned pointer
    // does not own the module.
    const Module* m = &module;
    for (int guard = 0; guard < 10000; ++guard) {
        auto it = m->variable_aliases.find(name);
        if (it == m->variable_aliases.end()) break;
        name = it->second.name;
        m = it->second.module.get();
    }
    return {m, std::move(name)};
}

}  // namespace

// Accepts "a1", "-a", "--" and "_x"; refuses "", "-", "-1" and "1a". After a leading "-" the
// second character must be another "-" or a name start, so the loop begins at the third.
bool is_valid_identifier(std::string_view text) {
    if (text.empty()) return false;
    size_t i = 0;
    const auto c0 = static_cast<unsigned char>(text[0]);
    if (c0 == '-') {
        if (text.size() < 2) return false;
        const auto c1 = static_cast<unsigned char>(text[1]);
        if (!(c1 == '-' || name_start(c1))) return false;
        i = 2;
    } else if (name_start(c0)) {
        i = 1;
    } else {
        return false;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!(name_start(c) || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Uses the URL as written in the rule: "lib/_grid.scss" gives "grid". Without a slash, rfind's
// npos plus one wraps to zero and the whole text is taken. A URL ending in a slash leaves an empty
// name, which is refused with an error.
Result<std::string> default_namespace(std::string_view url, SourceSpan span) {
    std::string_view last = url.substr(url.rfind('/') + 1);
    if (last.starts_with('_')) last.remove_prefix(1);
    last = last.substr(0, last.find('.'));
    if (!is_valid_identifier(last))
        return diag::error_at("The default namespace \"" + std::string(last) +
                                  "\" is not a valid Sass identifier.",
                              span);
    return std::string(last);
}

Result<Configuration> build_configuration(Evaluator& ev,
                                          std::span<const ast::ConfiguredVariable> items) {
    // Evaluates the items in the order written, in the scopes of the loading stylesheet, so this
    // has to happen before a ModuleRun replaces them. Names are compared in normal form: $a_b and
    // $a-b in one clause count as the same variable configured twice.
    Configuration out;
    for (const ast::ConfiguredVariable& item : items) {
        Result<Value> v = evaluate_expression_checked(ev, item.value);
        if (!v) return std::move(v).error();
        std::string name = util::underscores_to_hyphens(item.name);
        if (!out.emplace(name, ConfiguredValue{expr::plain_value(std::move(v).value()),
                                               item.is_default}))
            return diag::error_from_message("The variable $" + item.name +
                                            " was configured twice.");
    }
    return out;
}

Result<LoadedModule> load_module(Evaluator& ev, std::string_view url, Configuration configuration,
                                 uint32_t configuration_id, SourceSpan span,
                                 std::span<const std::string> parents, bool is_load_css,
                                 OutputTarget& target) {
    // The order of the steps is fixed: resolve the URL, reuse a loaded module, refuse a loop, then
    // read, parse, run, register and place. The names returned as used tell the caller which of
    // the configured variables were taken.
    if (util::stack_limit_reached()) return diag::error_at(kStackOverflowMessage, span);
    if (!ev.importer) return diag::error_at(kCantFind, span);
    importer::ImportContext context;
    // The importer is told which stylesheet asks, so that it can resolve a relative URL from
    // there.
    context.containing_url = std::string(ev.current_canonical_url.view());
    importer::ImportResult<std::string> canonical = ev.importer->canonicalize(url, context);
    if (canonical.outcome == importer::Outcome::Failed)
        return diag::error_at(canonical.error, span);
    if (canonical.outcome == importer::Outcome::NotFound) return diag::error_at(kCantFind, span);
    const std::string& key = canonical.value;
    // A copy placed in place is the running module's dependency (made with the copy), not the
    // module itself.
    if (!is_load_css && !ev.import_context_modules) {
        // The edge from the running module is recorded for reused modules as well as new ones,
        // once for each pair. instantiate_module_copies walks these lists to find what lies
        // upstream.
        std::vector<std::string>& edges = ev.module_dependencies[ev.current_module_url];
        if (std::find(edges.begin(), edges.end(), key) == edges.end()) edges.push_back(key);
    }

    if (auto it = ev.loaded_modules.find(key); it != ev.loaded_modules.end()) {
        std::shared_ptr<Module> module = it->second;
        // The names are read while the configuration is still whole; on the path that runs the
        // module it is moved away.
        std::vector<std::string> names = configuration_names(configuration);
        if (!names.empty() && !ev.in_import) {
            // A nonzero id equal to the one recorded on the module settles the matter: all names
            // are reported as used and no conflict is looked for. Id zero stands for a load
            // without any numbered configuration and does not match.
            if (configuration_id != 0 && configuration_id == module->configuration_id)
                return LoadedModule{module, std::move(names)};
            // Refused only when the configuration would change the module: it names one of its
            // variables. Other names (a forwarding module's own, passed on) leave it as it is.
            if (std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                    return module_variable_slot(*module, n) != nullptr;
                }))
                return diag::error_at(
                    "This module was already loaded, so it can't be configured using \"with\".",
                    span);
            Result<bool> placed =
                place_module_css(ev, *module, module->css, false, is_load_css, parents, target);
            if (!placed) return diag::error_at(placed.error().message, span);
            // The empty list says that none of the names was taken. An @use that wrote them itself
            // then reports the first as not declared with !default, while one that merely passed
            // them on goes ahead.
            return LoadedModule{module, {}};
        }
        Result<bool> placed =
            place_module_css(ev, *module, module->css, false, is_load_css, parents, target);
        if (!placed) return diag::error_at(placed.error().message, span);
        const bool referenced = placed.value();
        // Inside an imported file a configuration of a module loaded before is let be, not
        // refused: it counts as taken.
        const bool taken = referenced || (ev.in_import && !names.empty());
        return LoadedModule{module, taken ? std::move(names) : std::vector<std::string>{}};
    }

    // Has to follow the lookup above: a module enters loaded_modules after it has finished, so one
    // that is still running is not found there and ends up here.
    if (is_being_loaded(ev, key))
        return diag::error_at("Module loop: this module is already being loaded.", span);
    importer::ImportResult<importer::LoadedStylesheet> loaded =
        importer::load_leaving_utf8_check(*ev.importer, key);
    if (loaded.outcome == importer::Outcome::Failed) return diag::error_at(loaded.error, span);
    if (loaded.outcome == importer::Outcome::NotFound) return diag::error_at(kCantFind, span);

    Result<std::shared_ptr<const ast::Stylesheet>> parsed =
        parse_loaded_stylesheet(ev, key, loaded.value, false, span);
    if (!parsed) return std::move(parsed).error();
    // The text is taken out after parsing, because the parser and the UTF-8 check read it through
    // loaded.value.
    util::SharedString source = loaded.value.take_text();
    if (ev.track_declarations && !key.empty()) {
        ev.loaded_sources.insert_or_assign(key, source);
        if (loaded.value.alternate_url)
            ev.loaded_source_extras.try_emplace(key, *loaded.value.alternate_url);
    }
    std::vector<CssNode> css;
    std::vector<std::string> consumed;
    // A module that runs for a copy collects the modules it loads: their CSS reaches the output
    // only as copies, so their first reference stays free.
    const bool collect =
        is_load_css || ev.import_context_modules || !ev.dependency_collectors.empty();
    // The new collector gathers what this module loads while it runs. It is removed before
    // placement, so that the module's own reference is noted in the surrounding collector.
    if (collect) ev.dependency_collectors.emplace_back();
    Result<std::shared_ptr<Module>> module = execute_module(
        ev, key, util::SharedString(url_display_name(ev, key, url)), source, parsed.value(),
        std::move(configuration), configuration_id, loaded.value.syntax == 2, css, consumed);
    std::set<std::string> collected;
    if (collect) {
        // Popped before the error check below, so that a failed module does not leave its
        // collector on the stack.
        collected = std::move(ev.dependency_collectors.back());
        ev.dependency_collectors.pop_back();
    }
    if (!module) return std::move(module).error();
    std::shared_ptr<Module> record = std::move(module).value();
    // The record keeps its own copy of the CSS for later references and copies, while the original
    // goes on to be placed now.
    record->css = css;
    record->collected_dependencies = std::move(collected);
    // Registered before placement, since the copy path looks the module up in loaded_modules and
    // would find no CSS otherwise. A module that failed does not get here and leaves no record.
    ev.loaded_modules[key] = record;
    Result<bool> placed =
        place_module_css(ev, *record, std::move(css), true, is_load_css, parents, target);
    if (!placed) return diag::error_at(placed.error().message, span);
    return LoadedModule{std::move(record), std::move(consumed)};
}

// Turns loaded text into a syntax tree, using the parse cache when it holds the same text under
// the same syntax. The checks run in a fixed order: UTF-8, then parsing, then misplaced
// declarations, then statement placement. Errors with a position are finished here, since the
// file's URL and source are at hand; UTF-8 errors use the position given by the caller, if any.
Result<std::shared_ptr<const ast::Stylesheet>> parse_loaded_stylesheet(
    Evaluator& ev, const std::string& canonical, const importer::LoadedStylesheet& loaded,
    bool imported, std::optional<SourceSpan> read_error_span) {
    bool kept_valid_utf8 = false;
    std::shared_ptr<const ast::Stylesheet> kept =
        parse_cache::take(loaded.syntax, loaded.view(), &kept_valid_utf8);
    // Text left unchecked is read for UTF-8 unless it was just found equal to text that passed.
    const bool checked = loaded.utf8_unchecked && !(kept && kept_valid_utf8);
    if (checked && !util::is_valid_utf8(loaded.view())) {
        const std::string message = importer::LoadPathImporter::not_utf8_message(canonical);
        return read_error_span ? diag::error_at(message, *read_error_span)
                               : diag::error_from_message(message);
    }
    // An imported file may not hold declarations or @extend outside style rules; the error
    // points at the first of them.
    auto misplaced =
        [&](std::span<const ast::Statement> statements) -> std::optional<CompileError> {
        // Applies to imported files in the Sass syntaxes. Plain CSS and files loaded as modules
        // are exempt.
        if (loaded.syntax == 2 || !imported) return std::nullopt;
        std::optional<SourceSpan> at = top_level_declaration_span(statements);
        if (!at) return std::nullopt;
        return diag::error_at("expected \"{\".", *at);
    };
    std::optional<CompileError> failure;
    Result<ast::Stylesheet> parsed = diag::error_from_message("");
    if (kept) {
        // The cached tree is still checked, since the same text may have been kept when it was
        // loaded as a module, where this rule does not apply. The placement check need not be
        // repeated: this function keeps a tree only after it has passed.
        failure = misplaced(kept->statements);
        if (!failure) return kept;
    } else {
        std::vector<SourceWarning> warnings;
        // Syntax 1 goes to the indented parser; the rest share the other parser, with 2 switching
        // it to plain CSS.
        parsed = loaded.syntax == 1
                     ? sass_parser::parse_indented(loaded.view(), &warnings)
                     : parser::parse_stylesheet(loaded.view(), loaded.syntax == 2, false);
        if (!parsed)
            failure = std::move(parsed).error();
        else if ((failure = misplaced(parsed.value().statements)))
            ;
        else if (loaded.syntax != 2)
            failure = check_statement_placement(parsed.value().statements, 0);
    }
    if (failure) {
        // The error's position and excerpt refer to the loaded file.
        util::SharedString url = std::exchange(ev.current_url, url_display_name(ev, canonical));
        util::SharedString source =
            std::exchange(ev.current_source, util::SharedString(loaded.view()));
        util::SharedString canon = std::exchange(ev.current_canonical_url, canonical);
        // The cached id belongs to the text that was current before the swap. It is cleared here
        // for the loaded file and below for the restored one; a stale id would tie positions to
        // the wrong text.
        ev.cached_source_id = 0;
        CompileError e = finish_error(ev, std::move(*failure));
        ev.current_url = std::move(url);
        ev.current_source = std::move(source);
        ev.current_canonical_url = std::move(canon);
        ev.cached_source_id = 0;
        return e;
    }
    std::shared_ptr<const ast::Stylesheet> sheet =
        std::make_shared<ast::Stylesheet>(std::move(parsed).value());
    // Reached just when no check has failed. The flag passes on whether the text was checked for
    // UTF-8 in this call.
    parse_cache::keep(loaded.syntax, loaded.view(), sheet, checked);
    return sheet;
}

EvalOutcome evaluate_use_of_file(Evaluator& ev, const ast::Statement::UseRule& rule,
                                 std::span<const std::string> parents, OutputTarget& target) {
    const SourceSpan span{rule.line, rule.column, rule.length};
    std::optional<std::string> ns;
    if (!rule.is_global) {
        if (rule.ns) {
            ns = rule.ns;
        } else {
            // Worked out before the file is loaded, so that a URL without a usable namespace fails
            // without running the module.
            Result<std::string> d = default_namespace(rule.url, span);
            if (!d) return std::move(d).error();
            ns = std::move(d).value();
        }
    }
    Configuration configuration;
    uint32_t id = 0;
    if (!rule.configuration.empty()) {
        Result<Configuration> c = build_configuration(ev, rule.configuration);
        if (!c) return std::move(c).error();
        configuration = std::move(c).value();
        // A new number each time the rule is evaluated with a clause, so two rules with equal
        // values still count as different configurations. Without a clause the id stays zero.
        id = ++ev.configuration_counter;
    }
    // Holds the names this rule itself writes. It is taken before the importing scopes'
    // configuration may be put in, so that the check below asks for the written names alone.
    const std::vector<std::string> configured = configuration_names(configuration);
    // Inside an imported file the importing scopes' variables configure the module; they need
    // not all be taken.
    if (rule.configuration.empty() && ev.in_import) configuration = ev.configuration;
    // The lambda limits the "@use" frame to the load: errors raised inside see it, and those
    // reported below do not.
    Result<LoadedModule> loaded = [&] {
        CallFrameScope frame(ev, span, "@use", false);
        return load_module(ev, rule.url, std::move(configuration), id, span, parents, false,
                           target);
    }();
    if (!loaded) return std::move(loaded).error();
    for (const std::string& name : configured)
        if (std::find(loaded.value().used.begin(), loaded.value().used.end(), name) ==
            loaded.value().used.end())
            return diag::error_at(
                "This variable was not declared with !default in the @used module.", span);
    SharedModule module = loaded.value().module;
    if (!ns) {
        // A public variable of the module may not shadow one the current module already holds.
        if (!ev.var_scopes.empty() && module->variables) {
            // Compares against the current module's global scope. The callback remembers the first
            // clash and the error is built after the walk.
            const auto& own = ev.var_scopes.front()->entries;
            std::optional<std::string> clash;
            module->variables->entries.for_each([&](std::string_view name, const value::Value&) {
                if (!clash && !name.empty() && name[0] != '-' && name[0] != '_' && own.contains(name))
                    clash = std::string(name);
            });
            // Names the module forwards are checked as well, through its alias table.
            for (const auto& [name, alias] : module->variable_aliases)
                if (!clash && !name.empty() && name[0] != '-' && name[0] != '_' && own.contains(name))
                    clash = name;
            if (clash)
                return diag::error_at(
                    "This module and the new module both define a variable named \"$" + *clash +
                        "\".",
                    span);
        }
        // Writes to a private copy if the table is shared, for instance with ev.no_modules. A
        // module used twice without a namespace is listed once, so that lookups over the list do
        // not meet it twice.
        std::vector<ModuleHandle>& globals = writable(ev.modules.global_modules);
        if (std::find(globals.begin(), globals.end(), module) == globals.end())
            globals.push_back(module);
        return ok_status();
    }
    // Comes before the insert, so that a refused namespace leaves the table as it was.
    if (Status st = register_namespace(ev, *ns, span); !st) return st;
    writable(ev.modules.namespaces).insert(std::move(*ns), module);
    return ok_status();
}

EvalOutcome evaluate_forward_rule(Evaluator& ev, const ast::Statement::ForwardRule& rule,
                                  std::span<const std::string> parents, OutputTarget& target) {
    const SourceSpan span{rule.line, rule.column, rule.length};
    // In normal form ("_" read as "-"), as the names of members and configurations are kept.
    const std::string prefix = util::underscores_to_hyphens(rule.prefix.value_or(""));
    const bool show = rule.show.has_value();
    auto shown_members = member_name_set(rule.show, false);
    auto hidden_members = member_name_set(rule.hide, false);
    auto shown_variables = member_name_set(rule.show, true);
    auto hidden_variables = member_name_set(rule.hide, true);
    // Builds the filter for a built-in module. The full prefix is passed in, as it grows with each
    // level of forwarding while the lists stay those of this rule.
    auto new_filter = [&](std::string full_prefix) {
        return ForwardFilter{std::move(full_prefix), shown_members, hidden_members,
                             shown_variables, hidden_variables, show};
    };
    if (rule.url.size() >= 5 && rule.url.starts_with("sass:")) {
        std::string name = rule.url.substr(5);
        if (builtins::module_id_by_name(name) == builtins::kNoBuiltinModule)
            return diag::error_at(kCantFind, span);
        if (!rule.configuration.empty())
            return diag::error_at("Built-in modules can't be configured.", span);
        // Nothing is loaded for a built-in module. Its name and a chain with one filter are kept,
        // and forwarded_builtin_members resolves members on demand.
        ev.forwarded.builtin_modules.emplace_back(std::move(name),
                                                  ForwardChain{new_filter(prefix)});
        return ok_status();
    }
    Result<Configuration> own = build_configuration(ev, rule.configuration);
    if (!own) return std::move(own).error();

    // The configuration this module received, as seen through the rule's prefix and lists.
    Configuration inherited;
    // Maps each name as the forwarded module sees it back to the name this module received. With
    // the prefix "btn-", a received "btn-color" is handed on as "color" and upstream holds color
    // to btn-color.
    std::map<std::string, std::string> upstream;
    for (const auto& [name, entry] : ev.configuration.sorted()) {
        if (!name.starts_with(prefix)) continue;
        std::string stripped(name.substr(prefix.size()));
        if (is_private(stripped)) continue;
        const std::string n = util::underscores_to_hyphens(stripped);
        if (show ? !holds(shown_variables, n) : holds(hidden_variables, n)) continue;
        inherited.emplace(stripped, *entry);
        upstream.emplace(stripped, name);
    }
    Configuration handed = inherited;
    std::vector<std::string> configured, kept, overridden;
    for (const auto& [name, entry] : own.value().sorted()) {
        const ConfiguredValue* found = inherited.find(name);
        // A received value beats an item marked !default, unless that value is null. If $color
        // came in as red, "$color: blue !default" leaves red in place and notes the name as kept;
        // without !default, blue is handed on and the name is noted as overridden.
        if (entry->guarded && found && !found->value.is_null()) {
            kept.emplace_back(name);
            continue;
        }
        if (!entry->guarded && found) overridden.emplace_back(name);
        handed.assign(name, ConfiguredValue{entry->value, false});
        configured.emplace_back(name);
    }
    // Without a clause of its own the rule merely passes the configuration on, so it goes under
    // the id this module was given. With a clause it is a new configuration and gets a new number.
    uint32_t id = ev.configuration_id;
    const bool saved_in_import = ev.in_import;
    if (!own.value().empty()) {
        id = ++ev.configuration_counter;
        // Switched off for the load so that a clause written here faces the already-loaded check
        // even within an import. It is put back before the result is looked at, so that an error
        // return restores it too.
        ev.in_import = false;
    }
    Result<LoadedModule> loaded = [&] {
        CallFrameScope frame(ev, span, "@forward", false);
        return load_module(ev, rule.url, std::move(handed), id, span, parents, false, target);
    }();
    ev.in_import = saved_in_import;
    if (!loaded) return std::move(loaded).error();
    const std::vector<std::string>& used = loaded.value().used;
    // Every variable of the rule's own clause must be configurable, also one whose value came
    // from the configuration of the module holding the rule (a guarded item it kept).
    for (const auto* names : {&configured, &kept})
        for (const std::string& name : *names)
            if (std::find(used.begin(), used.end(), name) == used.end())
                return diag::error_at(
                    "This variable was not declared with !default in the @used module.", span);
    // Reports a name taken by the forwarded module to whoever configured this one, under the name
    // it was received by: "color" goes up as "btn-color". Overridden names are left out, because
    // the received value was not the one used, and names that were not received are ignored.
    auto pass_up = [&](const std::string& name) {
        if (std::find(overridden.begin(), overridden.end(), name) != overridden.end()) return;
        auto it = upstream.find(name);
        if (it == upstream.end()) return;
        if (std::find(ev.consumed_configuration.begin(), ev.consumed_configuration.end(),
                      it->second) == ev.consumed_configuration.end())
            ev.consumed_configuration.push_back(it->second);
    };
    for (const std::string& name : used) pass_up(name);
    for (const std::string& name : kept) pass_up(name);

    const SharedModule& m = loaded.value().module;
    // Kept besides the merged tables so that variable_slot_in can search the source module itself,
    // under this rule's prefix and lists.
    ev.forwarded.sources.push_back(
        ForwardedSource{m, prefix, show, shown_variables, hidden_variables});
    std::vector<std::pair<std::string, Value>> variables;
    variables.reserve(m->variables->entries.size());
    m->variables->entries.for_each(
        [&](std::string_view name, const Value& v) { variables.emplace_back(name, v); });
    for (const auto& [name, v] : variables) {
        if (is_private(name)) continue;
        const std::string exposed = prefix + name;
        // Tested a second time with the prefix on, since a prefix that begins with "-" turns a
        // public name into a private one.
        if (is_private(exposed)) continue;
        const std::string n = util::underscores_to_hyphens(exposed);
        if (show ? !holds(shown_variables, n) : holds(hidden_variables, n)) continue;
        VariableAlias alias{m, name, std::nullopt};
        const VariableAlias* upstream_alias = nullptr;
        // If the module got the variable by forwarding, its alias is taken over, so the new one
        // points straight at the declaring module. With c forwarding b and b forwarding a, the
        // alias stored for c names a.
        if (auto a = m->variable_aliases.find(name); a != m->variable_aliases.end()) {
            alias = a->second;
            upstream_alias = &a->second;
        }
        // Where the variable was declared: the module's own record, else what the alias carried.
        std::optional<DeclarationPosition> declaration;
        if (ev.track_declarations) {
            if (m->variable_declarations)
                if (const DeclarationPosition* d = m->variable_declarations->entries.find(name))
                    declaration = *d;
            if (!declaration && upstream_alias) declaration = upstream_alias->declaration;
        }
        alias.declaration = declaration;
        auto found = ev.forwarded.variables.find(exposed);
        if (found != ev.forwarded.variables.end()) {
            VariableAlias& stored = found->second.second;
            // The same exposed name may arrive twice if both aliases lead to the same module, as
            // when two forwarded modules forward a common third. Otherwise it is a clash.
            if (stored.module != alias.module)
                return diag::error_at(
                    "Two forwarded modules both define a variable named $" + exposed + ".", span);
            found->second.first = v;
            // A second arrival without a known declaration position keeps the one stored by the
            // first, so the position is not lost.
            if (!declaration) declaration = stored.declaration;
            if (stored.name != alias.name || stored.declaration != declaration) {
                alias.declaration = declaration;
                stored = std::move(alias);
            }
            continue;
        }
        ev.forwarded.variables.emplace(exposed, std::make_pair(v, std::move(alias)));
    }
    // Shared by functions and mixins, which differ in their tables and in the word used in the
    // message. Stops at the first clash with an error.
    auto forward_callables = [&](const CallableTable& table,
                                 const std::map<std::string, SharedModule>& origins,
                                 decltype(ForwardTables::functions)& into,
                                 std::string_view kind) -> EvalOutcome {
        for (const auto& [name, callable] : table.entries) {
            const std::string exposed = prefix + name;
            if (is_private(name) || !visible(show, shown_members, hidden_members, exposed))
                continue;
            SharedModule origin = m;
            // The origin is the forwarded module unless that module forwarded the callable itself,
            // in which case the recorded origin is used. Comparing origins lets one function come
            // in by two routes without an error.
            if (auto o = origins.find(name); o != origins.end()) origin = o->second;
            auto found = into.find(exposed);
            if (found != into.end() && found->second.second != origin)
                return diag::error_at("Two forwarded modules both define a " + std::string(kind) +
                                          " named " + exposed + ".",
                                      span);
            into[exposed] = {callable, origin};
        }
        return ok_status();
    };
    if (EvalOutcome st = forward_callables(*m->functions, m->function_origins,
                                           ev.forwarded.functions, "function");
        !st)
        return st;
    if (EvalOutcome st =
            forward_callables(*m->mixins, m->mixin_origins, ev.forwarded.mixins, "mixin");
        !st)
        return st;
    const std::string p = util::underscores_to_hyphens(prefix);
    for (const auto& [name, chain] : m->forwarded_builtin_modules) {
        ForwardChain copy = chain;
        // Chains grow from the innermost rule outwards, each filter carrying the whole prefix up
        // to its level. An inner "m-" forwarded again with "x-" gives the prefixes "m-" and
        // "x-m-", so the last one is what an outside name starts with.
        copy.push_back(new_filter(p + (chain.empty() ? "" : chain.back().prefix)));
        ev.forwarded.builtin_modules.emplace_back(name, std::move(copy));
    }
    return ok_status();
}

EvalOutcome load_css(Evaluator& ev, std::vector<Value> positional,
                     std::vector<std::pair<std::string, Value>> named, bool has_content,
                     SourceSpan span, std::span<const std::string> parents,
                     OutputTarget& target) {
    auto fail = [&](std::string message) -> EvalOutcome {
        return diag::error_at(message, span);
    };
    if (has_content) return fail("Mixin doesn't accept a content block.");
    if (positional.size() > 2)
        return fail("Only 2 arguments allowed, but " + std::to_string(positional.size()) +
                    " were passed.");
    std::optional<Value> url_arg, with_arg;
    if (!positional.empty()) url_arg = positional[0];
    if (positional.size() > 1) with_arg = positional[1];
    for (auto& [name, v] : named) {
        if (name == "url")
            url_arg = v;
        else if (name == "with")
            with_arg = v;
        else
            return fail("No argument named $" + name + ".");
    }
    if (!url_arg) return fail("Missing argument $url.");
    const auto* url_string = url_arg->as<value::SassString>();
    if (!url_string)
        return fail("$url: " + value::inspect_for_message(*url_arg) + " is not a string.");
    const std::string url(url_string->text.view());
    Configuration configuration;
    if (with_arg) {
        const auto* list = with_arg->as<value::SassList>();
        const auto* map = with_arg->as<value::SassMap>();
        // An empty map is written "()", which is an empty list as a value, so this is accepted as
        // no configuration at all.
        if (list && list->size() == 0) {
        } else if (map) {
            for (const auto& [key, v] : map->pairs()) {
                const auto* k = key.as<value::SassString>();
                if (!k)
                    return fail("$with key: " + value::inspect_for_message(key) +
                                " is not a string.");
                // Normal form again, so the keys "a_b" and "a-b" in one map are reported as a
                // duplicate.
                std::string name = util::underscores_to_hyphens(k->text.view());
                if (!configuration.emplace(name, ConfiguredValue{v, false}))
                    return fail("The variable $" + name + " was configured twice.");
            }
        } else {
            return fail("$with: " + value::inspect_for_message(*with_arg) + " is not a map.");
        }
    }
    const uint32_t id = configuration.empty() ? 0 : ++ev.configuration_counter;
    if (url.size() >= 5 && url.starts_with("sass:")) {
        const std::string module = url.substr(5);
        if (builtins::module_id_by_name(module) == builtins::kNoBuiltinModule)
            return fail(std::string(kCantFind));
        if (!configuration.empty())
            return fail("Built-in module sass:" + module + " can't be configured.");
        // A built-in module adds no CSS, so once the name and the configuration have been checked
        // there is nothing left to do.
        return ok_status();
    }
    // Taken before the configuration is moved into the call, for the check of the names
    // afterwards.
    const std::vector<std::string> configured = configuration_names(configuration);
    Result<LoadedModule> loaded =
        load_module(ev, url, std::move(configuration), id, span, parents, true, target);
    if (!loaded) return std::move(loaded).error();
    for (const std::string& name : configured)
        if (std::find(loaded.value().used.begin(), loaded.value().used.end(), name) ==
            loaded.value().used.end())
            return fail("This variable was not declared with !default in the @used module.");
    return ok_status();
}

// ---- Members of loaded modules ------------------------------------------------------------

const Module* as_module(const ModuleHandle& handle) {
    // A handle can refer to something other than a loaded stylesheet; the cast then gives null, as
    // it does for an empty handle. Callers have to test the result.
    return dynamic_cast<const Module*>(handle.get());
}

namespace {

// Finds the storage of a variable, first through the aliases, then by searching the forwarded
// modules with each rule's prefix taken off: "btn-color" behind the prefix "btn-" is looked up as
// "color". It returns a pointer into the holding module's table, so writing through it changes
// that module. The name must be in normal form.
Value* variable_slot_in(const Module& module, const std::string& name, int depth,
                        std::string* held_as) {
    auto [m, n] = resolve_alias(module, name);
    if (Value* v = m->variables->entries.find(n)) {
        // Receives the name under which the holding module stores the variable, which differs from
        // the one asked for when a prefix was taken off.
        if (held_as) *held_as = std::move(n);
        return v;
    }
    // Bounds the recursion through forwarding modules; past it the variable counts as not found.
    if (depth > 1000) return nullptr;
    for (const ForwardedSource& s : module.forwarded_sources) {
        if (!name.starts_with(s.prefix) ||
            !visible(s.show, s.shown_variables, s.hidden_variables, name))
            continue;
        const std::string rest = name.substr(s.prefix.size());
        if (is_private(rest)) continue;
        if (Value* v = variable_slot_in(*s.module, rest, depth + 1, held_as)) return v;
    }
    return nullptr;
}

}  // namespace

// Normalizes the name once at the start, so $a_b finds a variable stored as "a-b". Returns null
// when the module neither holds nor forwards the variable.
Value* module_variable_slot(const Module& module, std::string_view name, std::string* held_as) {
    return variable_slot_in(module, util::underscores_to_hyphens(name), 0, held_as);
}

// A single table lookup is enough, because execute_module has already merged the forwarded
// functions in under their exposed names. Private names are not refused here;
// find_in_each_global_user_module does that itself.
std::shared_ptr<const value::CallableBase> module_function(const Module& module,
                                                           std::string_view name) {
    if (const auto* f = module.functions->entries.find(scope::normalize_name(name))) return *f;
    return nullptr;
}

std::shared_ptr<const value::CallableBase> module_mixin(const Module& module,
                                                        std::string_view name) {
    if (const auto* f = module.mixins->entries.find(scope::normalize_name(name))) return *f;
    return nullptr;
}

// The member must pass the rule at each level, under the name it has there. With the prefixes "m-"
// and "x-m-", the member "div" is tested as "m-div" and then as "x-m-div". Kind 0 uses the lists
// of functions and mixins, any other the variable lists.
bool member_passes_filters(const ForwardChain& chain, std::string_view name, int kind) {
    for (const ForwardFilter& f : chain) {
        const std::string text = f.prefix + std::string(name);
        const auto& shown = kind == 0 ? f.shown_members : f.shown_variables;
        const auto& hidden = kind == 0 ? f.hidden_members : f.hidden_variables;
        if (f.show ? !holds(shown, text) : holds(hidden, text)) return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> forwarded_builtin_members(const Module& module,
                                                                           std::string_view name,
                                                                           int kind) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string n = util::underscores_to_hyphens(name);
    for (const auto& [builtin, chain] : module.forwarded_builtin_modules) {
        // The conditional yields a temporary string in both cases, and binding it to a const
        // reference keeps it alive for the rest of the loop body.
        const std::string& outer = chain.empty() ? std::string() : chain.back().prefix;
        if (!n.starts_with(outer)) continue;
        const std::string member = n.substr(outer.size());
        // The kinds differ between the two functions: here 0 is a function, 1 a mixin and 2 a
        // variable, while the filters just tell variables from the rest.
        if (!member_passes_filters(chain, member, kind == 2 ? 1 : 0)) continue;
        const bool offered = kind == 0   ? builtins::module_has_member(builtin, member)
                             : kind == 1 ? builtins::module_has_mixin(builtin, member)
                                         : builtins::module_has_member(builtin, member, true);
        if (!offered) continue;
        // A built-in module forwarded by several rules is listed once, with the member name from
        // the first rule that offers it. More than one result therefore means different built-in
        // modules.
        bool seen = false;
        for (const auto& [b, _] : out) seen = seen || b == builtin;
        if (!seen) out.emplace_back(builtin, member);
    }
    return out;
}

// Returns each matching module instead of the first, in the order they were used, so that the
// caller can tell an ambiguous name from a unique one. Kind 0 looks for a function, 1 for a mixin,
// any other for a variable. Private names match nothing.
std::vector<SharedModule> find_in_each_global_user_module(const Evaluator& ev,
                                                          std::string_view name, int kind) {
    std::vector<SharedModule> out;
    if (is_private(name)) return out;
    for (const ModuleHandle& handle : *ev.modules.global_modules) {
        const Module* m = as_module(handle);
        if (!m) continue;
        const bool has = kind == 0   ? module_function(*m, name) != nullptr
                         : kind == 1 ? module_mixin(*m, name) != nullptr
                                     : module_variable_slot(*m, name) != nullptr;
        if (has) out.push_back(std::static_pointer_cast<const Module>(handle));
    }
    return out;
}

// Null means either that the namespace is unknown or that it stands for something other than a
// loaded stylesheet; the result does not tell the two apart.
const Module* user_module_by_namespace(const Evaluator& ev, std::string_view ns) {
    if (const ModuleHandle* h = ev.modules.namespaces->find(ns)) return as_module(*h);
    return nullptr;
}

}  // namespace lirra::eval::modules
