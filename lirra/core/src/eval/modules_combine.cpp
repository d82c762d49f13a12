// The final @extend pass over the module graph: which modules each @extend reaches, the two
// media checks, the application of every extension to the combined CSS tree, and the report of
// the first extension whose target exists nowhere within its reach.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "arena/arena.h"
#include "diag/excerpt.h"
#include "diag/trace.h"
#include "eval/at_rules.h"
#include "eval/modules.h"
#include "selector/apply.h"
#include "selector/extension.h"
#include "selector/list_text.h"
#include "selector/parse.h"
#include "selector/source_text.h"
#include "util/text.h"

namespace lirra::eval {
namespace {

using selector::ReachSets;

bool is_private_target(const selector::SimpleSelector& t) {
    return t.kind == selector::SimpleKind::Placeholder && !t.text.empty() &&
           (t.text[0] == '-' || t.text[0] == '_');
}

std::unordered_set<std::string> reachable_modules(const Evaluator& ev, const std::string& key) {
    std::unordered_set<std::string> out{key};
    std::deque<std::string> work{key};
    while (!work.empty()) {
        std::string k = std::move(work.front());
        work.pop_front();
        auto it = ev.module_dependencies.find(k);
        if (it == ev.module_dependencies.end()) continue;
        for (const std::string& d : it->second)
            if (out.insert(d).second) work.push_back(d);
    }
    return out;
}

// The scope of the extensions of one module: its reach, and the owners of every copy.
struct Scope {
    const ReachSets& reach;
    const selector::PrivateAccess& owners;
};

// Whether module (or copy) `candidate` is within the scope of an @extend of `target` made in
// `owner`.
bool in_scope(std::string_view candidate, const std::string& owner,
              const selector::SimpleSelector& target, const Scope& scope) {
    // The module's own rules, before its reach is looked up.
    if (candidate == owner) return true;
    auto reach = scope.reach.find(owner);
    return modules::member_visible(
        modules::ExtensionScope{owner, reach == scope.reach.end() ? nullptr : &reach->second,
                                &scope.owners, is_private_target(target)},
        candidate);
}

// Every module (and copy) a copy's users lead to: their dependencies, and the source of every
// copy met on the way.
std::unordered_set<std::string> user_closure(const Evaluator& ev, const ModuleCssCopy& copy,
                                             const std::unordered_map<std::string, size_t>& by_key) {
    std::unordered_set<std::string> out(copy.users.begin(), copy.users.end());
    std::deque<std::string> work(copy.users.begin(), copy.users.end());
    while (!work.empty()) {
        std::string k = std::move(work.front());
        work.pop_front();
        if (auto it = ev.module_dependencies.find(k); it != ev.module_dependencies.end())
            for (const std::string& d : it->second)
                if (out.insert(d).second) work.push_back(d);
        if (auto it = by_key.find(k); it != by_key.end()) {
            const std::string& source = ev.css_copies[it->second].source_key;
            if (out.insert(source).second) work.push_back(source);
        }
    }
    return out;
}

// A registered rule as the across-media check sees it: the rule itself, or the same rule inside
// a copy of its module, under the media context where the copy stands.
struct ExtendTarget {
    const StyleRuleRecord* rule = nullptr;
    std::string_view module;
    // The rule's own media text is read where the record holds it; a copy's is its own.
    const std::string* rule_media_text = nullptr;
    std::optional<std::string> copy_media_text;
    std::optional<MediaQuerySpan> media_span;
    const std::unordered_set<std::string>* users = nullptr;  // the copy's user closure

    const std::string* media_text() const {
        return rule_media_text ? rule_media_text : copy_media_text ? &*copy_media_text : nullptr;
    }
};

// The simple selectors of a rule's selector texts, parsed at the first question only: a rule is
// asked once per registration, and most rules are never asked at all.
class RuleSimpleSelectors {
  public:
    explicit RuleSimpleSelectors(const std::vector<std::string>& texts) : texts_(&texts) {}
    bool contains(const selector::SimpleSelector& target) {
        for (const selector::SimpleSelector& s : simples())
            if (selector::simple_selector_eq(s, target)) return true;
        return false;
    }
    const std::vector<selector::SimpleSelector>& simples() {
        if (!parsed_) {
            parsed_ = true;
            for (const std::string& t : *texts_) {
                // A text is mostly one selector already: one without a comma is its only piece.
                if (t.find(',') == std::string::npos) {
                    add(t);
                    continue;
                }
                for (const std::string& piece : selector::parse::split_selector_list(t)) add(piece);
            }
        }
        return simples_;
    }

  private:
    void add(std::string_view piece) {
        std::string_view trimmed = util::trim_ascii_whitespace(piece);
        if (trimmed.empty()) return;
        // Read in place: only its simple selectors are kept.
        std::shared_ptr<const selector::ComplexSelector> c =
            selector::parse::parse_selector_text_shared(trimmed);
        if (!c) return;
        for (const selector::SelectorComponent& comp : c->components)
            for (const selector::SimpleSelector& s : comp.compound) simples_.push_back(s);
    }

    const std::vector<std::string>* texts_;
    std::vector<selector::SimpleSelector> simples_;
    bool parsed_ = false;
};

// A span of a stylesheet of the compilation, for the excerpts of the reports.
struct Located {
    uint32_t source_id = 0;
    SourceSpan span;
};

const std::pair<util::SharedString, util::SharedString>* source_of(const Evaluator& ev,
                                                                  uint32_t id) {
    if (id == 0 || id > ev.source_list.size()) return nullptr;
    return &ev.source_list[id - 1];
}

// The compound (or complex selector) of a rule's written selector that holds the target.
std::optional<Located> locate_extended_selector(const Evaluator& ev, const CssSpan& at,
                                                std::span<const std::string> rule_texts,
                                                const selector::SimpleSelector& target) {
    const uint32_t id = at.alt_source != 0 ? at.alt_source : at.source;
    const uint64_t line = at.alt_line != 0 ? at.alt_line : at.line;
    const auto* src = source_of(ev, id);
    if (!src || line == 0) return std::nullopt;
    const std::string_view text = src->second.view();
    size_t from = 0;
    for (uint64_t l = 1; l < line && from != std::string::npos; ++l) {
        from = text.find('\n', from);
        if (from != std::string::npos) ++from;
    }
    if (from == std::string::npos) return std::nullopt;
    // From the rule's column on.
    size_t col_bytes = 0;
    {
        size_t end = text.find('\n', from);
        std::string_view l(text.data() + from, (end == std::string::npos ? text.size() : end) - from);
        std::vector<char32_t> cps = util::collect_chars(l);
        uint64_t col = at.column > 0 ? at.column - 1 : 0;
        std::string prefix;
        util::push_chars(prefix, std::span(cps).first(std::min<size_t>(col, cps.size())));
        col_bytes = prefix.size();
    }
    std::string_view s(text.data() + from + col_bytes, text.size() - from - col_bytes);
    std::optional<selector::ByteRange> found =
        selector::locate_target_in_source(s, rule_texts, target);
    if (!found) return std::nullopt;
    const size_t o = from + col_bytes + found->first;
    size_t line_start = text.rfind('\n', o == 0 ? 0 : o - 1);
    line_start = (line_start == std::string::npos || o == 0) ? 0 : line_start + 1;
    uint64_t l = 1 + static_cast<uint64_t>(std::count(text.begin(), text.begin() + static_cast<long>(o), '\n'));
    uint64_t c = 1 + util::collect_chars(std::string_view(text).substr(line_start, o - line_start)).size();
    return Located{id, SourceSpan{l, c, found->second - found->first}};
}

std::optional<Located> extension_span(const Extension& e) {
    if (!e.position) return std::nullopt;
    return Located{e.position->source_id, e.position->span};
}
std::optional<Located> media_span(const std::optional<MediaQuerySpan>& m) {
    if (!m) return std::nullopt;
    return Located{m->source_id, SourceSpan{m->line, m->column, m->length}};
}

// The error at the extension, with an excerpt of every known labelled span and its trace.
CompileError report(const Evaluator& ev, std::string message, const Extension& at,
                    const std::string& primary_label,
                    std::vector<std::pair<std::optional<Located>, std::string>> secondary) {
    CompileError error = diag::error_at(message, SourceSpan{at.line, at.column, 0});
    if (!ev.report_positions || !at.position) return error;
    error.line = at.position->span.line;
    error.column = at.position->span.column;
    error.length = at.position->span.length;
    const auto* src = source_of(ev, at.position->source_id);
    if (!src) return error;
    diag::LabelledSpan primary{std::string(src->first.view()), src->second.view(),
                               at.position->span, primary_label};
    std::vector<diag::LabelledSpan> others;
    for (auto& [loc, label] : secondary) {
        if (!loc) continue;
        const auto* s = source_of(ev, loc->source_id);
        if (!s) continue;
        others.push_back(
            diag::LabelledSpan{std::string(s->first.view()), s->second.view(), loc->span, label});
    }
    std::vector<CallFrame> frames;
    if (at.call_stack && !at.call_stack->empty()) {
        frames = *at.call_stack;
    } else {
        CallFrame f;
        f.url_display = src->first;
        f.source = src->second.view();
        f.line = at.position->span.line;
        f.column = at.position->span.column;
        f.length = at.position->span.length;
        f.name = "root stylesheet";
        frames.push_back(std::move(f));
    }
    error.rendered = "Error: " + message + "\n" +
                     (others.empty() ? diag::render_excerpt(src->second.view(), at.position->span,
                                                            std::nullopt, ev.ascii_excerpts)
                                     : diag::render_multi_span(primary, others, ev.ascii_excerpts)) +
                     "\n" + format_stack_trace(frames, 2);
    return error;
}

// The bound's error at the @media where a module's CSS copy was placed, with an excerpt there.
CompileError over_bound_at(const Evaluator& ev, std::string_view message,
                           const std::optional<MediaQuerySpan>& at) {
    CompileError error = diag::error_from_message(message);
    if (!at) return error;
    const SourceSpan span{at->line, at->column, at->length};
    error.line = span.line;
    error.column = span.column;
    error.length = span.length;
    const auto* src = ev.report_positions ? source_of(ev, at->source_id) : nullptr;
    if (!src) return error;
    CallFrame f;
    f.url_display = src->first;
    f.source = src->second.view();
    f.line = span.line;
    f.column = span.column;
    f.length = span.length;
    f.name = "root stylesheet";
    error.rendered =
        "Error: " + std::string(message) + "\n" +
        diag::render_excerpt(src->second.view(), span, std::nullopt, ev.ascii_excerpts) + "\n" +
        format_stack_trace(std::span<const CallFrame>(&f, 1), 2);
    return error;
}

// The unsatisfied-target error at the @extend, in the stylesheet that holds it.
CompileError not_found(const Evaluator& ev, const Extension& e) {
    return report(ev,
                  "The target selector was not found.\nUse \"@extend " + e.target_text +
                      " !optional\" to avoid this error.",
                  e, "", {});
}

// The conflict to report: the smallest order wins; of equal orders, one whose extended selector
// was located replaces one whose was not (a same-selector conflict counts as located).
struct Conflict {
    uint64_t order = ~uint64_t{0};
    bool unlocated = false;
    std::optional<CompileError> error;
};

}  // namespace

RegistrationsByTarget::RegistrationsByTarget(std::span<const TargetRegistration> registrations)
    : registrations_(registrations) {
    for (size_t i = 0; i < registrations.size(); ++i) {
        const selector::SimpleSelector& t = registrations[i].target;
        if (t.kind == selector::SimpleKind::Universal)
            universal_.push_back(i);
        else
            by_text_[t.text].push_back(i);
    }
}

void RegistrationsByTarget::candidates(std::span<const selector::SimpleSelector> simples,
                                       std::vector<size_t>& out) const {
    out.assign(universal_.begin(), universal_.end());
    // Equal simple selectors are of one kind and, but for the universal one, of one text.
    for (const selector::SimpleSelector& s : simples) {
        if (s.kind == selector::SimpleKind::Universal) continue;
        auto it = by_text_.find(s.text);
        if (it == by_text_.end()) continue;
        for (size_t i : it->second)
            if (registrations_[i].target.kind == s.kind) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void check_extends_media_context(const MediaCheckContext& context,
                                 const std::function<bool(const TargetRegistration&)>& visible,
                                 const MediaCheckRule& rule) {
    std::optional<StoredConflict>& stored = *context.stored;
    const uint64_t p = rule.position.value_or(0);
    const size_t count = rule.candidates ? rule.candidates->size() : context.registrations.size();
    for (size_t k = 0; k < count; ++k) {
        const TargetRegistration& r = context.registrations[rule.candidates ? (*rule.candidates)[k] : k];
        if (r.positions.empty() || r.slots.empty()) continue;
        // The slot in force at the rule's position; a rule at or before the first position
        // takes the first slot and sorts just after it.
        std::optional<TargetSlot> slot;
        uint64_t order = 0;
        bool before_first = false;
        if (p <= r.positions[0]) {
            slot = r.slots[0];
            order = 2 * r.positions[0] + 1;
            before_first = true;
        } else {
            const size_t i = static_cast<size_t>(
                std::lower_bound(r.positions.begin(), r.positions.end(), p) - r.positions.begin());
            slot = r.slots[std::min(i, r.slots.size()) - 1];
            order = 2 * p;
        }
        if (!slot || slot->extension >= context.extensions.size()) continue;
        const Extension& e = context.extensions[slot->extension];
        const bool same_context =
            e.media_context.has_value() == rule.media_context.has_value() &&
            (!e.media_context || *e.media_context == *rule.media_context);
        if (same_context) continue;
        // The cheap test against the stored finding before the target is looked for.
        if (stored && (stored->order < order || (stored->order == order && !stored->unlocated)))
            continue;
        // Whether the registration reaches the rule's module is asked after the cheap tests.
        if (!visible(r)) continue;
        if (!rule.contains_target || !rule.contains_target(r.target)) continue;
        std::optional<LocatedSpan> loc;
        if (rule.selector_span && context.locate)
            loc = context.locate(*rule.selector_span, rule.texts, r.target);
        const bool unlocated = !loc;
        if (stored && !(stored->order > order ||
                        (stored->order == order && stored->unlocated && !unlocated)))
            continue;
        MediaConflict m;
        m.order = order;
        if (e.position)
            m.extend_span = LocatedSpan{e.position->span.line, e.position->span.column,
                                        e.position->span.length, e.position->source_id};
        m.unlocated = unlocated;
        m.extended_selector = loc;
        m.rule_span = rule.span;
        m.rule_media_span = rule.media_span;
        m.slot_value = slot->value;
        m.extend_index = slot->extension;
        m.before_first = before_first;
        stored = StoredConflict{order, unlocated, std::move(m)};
    }
}

void extenders_of_target(const TargetExtenders& store, std::string_view own_text,
                         std::string_view key, std::vector<std::string>& output,
                         const std::unordered_set<std::string>& excluded) {
    auto it = store.by_key.find(std::string(key));
    if (it == store.by_key.end()) return;
    std::vector<std::pair<uint64_t, const std::string*>> kept;
    kept.reserve(it->second.size());
    for (const std::string& t : it->second) {
        if (t == own_text || excluded.contains(t)) continue;
        auto n = store.registration_order.find(t);
        kept.emplace_back(n == store.registration_order.end() ? ~uint64_t{0} : n->second, &t);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    output.reserve(output.size() + kept.size());
    for (const auto& [rank, text] : kept) output.push_back(*text);
}

namespace modules {
namespace {

// Whether `text` is `lower` in any ASCII case (`lower` is written in lower case).
bool equals_ascii_folded(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Read in place: the tree is walked rule by rule, and at-rule names are mostly short.
bool is_keyframes_name(std::string_view name) {
    constexpr std::string_view kSuffix = "-keyframes";
    return equals_ascii_folded(name, kSuffix.substr(1)) ||
           (name.size() >= kSuffix.size() &&
            equals_ascii_folded(name.substr(name.size() - kSuffix.size()), kSuffix));
}

// Names of class, id and placeholder targets as they stand in selector text; none when some
// target is of another kind (then no rule can be passed over by text).
std::optional<std::vector<std::string>> target_names(std::span<const TargetRegistration> regs) {
    std::vector<std::string> out;
    for (const TargetRegistration& r : regs) {
        const selector::SimpleKind k = r.target.kind;
        if (k != selector::SimpleKind::Class && k != selector::SimpleKind::Id &&
            k != selector::SimpleKind::Placeholder)
            return std::nullopt;
        if (std::find(out.begin(), out.end(), r.target.text) == out.end())
            out.push_back(r.target.text);
    }
    return out;
}

// The mark every target's name follows in selector text, when they are all of one kind.
char target_mark(std::span<const TargetRegistration> regs) {
    char mark = 0;
    for (const TargetRegistration& r : regs) {
        const selector::SimpleKind k = r.target.kind;
        const char m = k == selector::SimpleKind::Class         ? '.'
                       : k == selector::SimpleKind::Id          ? '#'
                       : k == selector::SimpleKind::Placeholder ? '%'
                                                                : 0;
        if (m == 0 || (mark != 0 && m != mark)) return 0;
        mark = m;
    }
    return mark;
}

// Whether a record of the same list was checked with what the rule would be checked with.
bool checked_as_recorded(const ForwardedMembersWalk& walk, const std::vector<std::string>& texts,
                         const CssNode& n, const CssStyleRule& r, const std::string& module,
                         const std::optional<std::string>& media_context) {
    const auto& checked = walk.checked_records;
    auto it = std::lower_bound(checked.begin(), checked.end(), &texts,
                               [](const auto& entry, const std::vector<std::string>* key) {
                                   return std::less<>{}(entry.first, key);
                               });
    const uint64_t position = r.extension_ordinal != ~uint64_t{0} ? r.extension_ordinal : 0;
    for (; it != checked.end() && it->first == &texts; ++it) {
        const StyleRuleRecord& record = *it->second;
        if (record.module_url.view() == module && record.extension_start == position &&
            record.position == n.span &&
            (record.media_text ? media_context && *media_context == *record.media_text
                               : !media_context))
            return true;
    }
    return false;
}

// One style rule of the walk, with its selector texts.
void check_rule(const ForwardedMembersWalk& walk,
                const std::optional<selector::TargetNameFinder>& finder, const CssNode& n,
                const CssStyleRule& r, const std::vector<std::string>& texts,
                const std::string& module, const std::optional<std::string>& media_context) {
    if (finder) {
        std::optional<bool> known;
        if (walk.known_texts) known = walk.known_texts->find(&texts);
        if (known ? !*known : std::none_of(texts.begin(), texts.end(), [&](const std::string& t) {
                return finder->may_name(t);
            }))
            return;
    }
    if (!walk.checked_records.empty() &&
        checked_as_recorded(walk, texts, n, r, module, media_context))
        return;
    MediaCheckRule view;
    view.span = LocatedSpan{n.span.line, n.span.column, 0, n.span.source};
    RuleSimpleSelectors simples(texts);
    view.contains_target = [&simples](const selector::SimpleSelector& target) {
        return simples.contains(target);
    };
    std::vector<size_t> candidates;
    if (walk.check->by_target) {
        walk.check->by_target->candidates(simples.simples(), candidates);
        view.candidates = std::span<const size_t>(candidates);
    }
    view.texts = texts;
    if (media_context) view.media_context = *media_context;
    if (r.extension_ordinal != ~uint64_t{0}) view.position = r.extension_ordinal;
    view.selector_span = n.span;
    check_extends_media_context(
        *walk.check, [&](const TargetRegistration& reg) { return walk.visible(module, reg); },
        view);
}

void walk_nodes(const ForwardedMembersWalk& walk, const std::optional<selector::TargetNameFinder>& finder,
                const std::vector<CssNode>& nodes, const std::string& module,
                const std::optional<std::string>& media_context) {
    if (util::stack_limit_reached()) return;
    for (const CssNode& n : nodes) {
        if (const auto* g = std::get_if<CssGroup>(&n.data)) {
            walk_nodes(walk, finder, g->children, g->label, media_context);
        } else if (const auto* a = std::get_if<CssAtRule>(&n.data)) {
            if (is_keyframes_name(a->name)) continue;
            if (equals_ascii_folded(a->name, "media") && !a->keep_empty)
                walk_nodes(walk, finder, a->children, module, walk.media_context_of(a->params));
            else
                walk_nodes(walk, finder, a->children, module, media_context);
        } else if (const auto* r = std::get_if<CssStyleRule>(&n.data)) {
            if (r->selector.texts)
                check_rule(walk, finder, n, *r, *r->selector.texts, module, media_context);
            else
                check_rule(walk, finder, n, *r, selector_texts(r->selector), module, media_context);
        }
    }
}

}  // namespace

void collect_forwarded_members(const ForwardedMembersWalk& walk, const std::vector<CssNode>& nodes,
                               const std::string& module,
                               const std::optional<std::string>& media_context) {
    if (!walk.check || walk.check->registrations.empty()) return;
    const std::optional<std::vector<std::string>> names = target_names(walk.check->registrations);
    std::optional<selector::TargetNameFinder> finder;
    if (names) finder.emplace(*names, target_mark(walk.check->registrations));
    walk_nodes(walk, finder, nodes, module, media_context);
}

static_assert(alignof(std::vector<std::string>) > 1,
              "the low bit of a list's address holds its answer");

SelectorTextAnswers::SelectorTextAnswers(size_t expected) {
    // At most half full, so that a probe ends soon.
    unsigned bits = 4;
    while ((size_t{1} << bits) < expected * 2 && bits < 40) ++bits;
    slots_.assign(size_t{1} << bits, 0);
    shift_ = 64 - bits;
}

size_t SelectorTextAnswers::slot(const std::vector<std::string>* texts) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(texts) * 0x9E3779B97F4A7C15ull) >>
                               shift_);
}

void SelectorTextAnswers::add(const std::vector<std::string>* texts, bool answer) {
    if (!texts) return;
    const uintptr_t key = reinterpret_cast<uintptr_t>(texts);
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot(texts);; i = (i + 1) & mask) {
        if ((slots_[i] & ~uintptr_t{1}) == key) return;
        if (slots_[i] == 0) {
            slots_[i] = key | (answer ? 1 : 0);
            return;
        }
    }
}

std::optional<bool> SelectorTextAnswers::find(const std::vector<std::string>* texts) const {
    if (!texts) return std::nullopt;
    const uintptr_t key = reinterpret_cast<uintptr_t>(texts);
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot(texts);; i = (i + 1) & mask) {
        if ((slots_[i] & ~uintptr_t{1}) == key) return (slots_[i] & 1) != 0;
        if (slots_[i] == 0) return std::nullopt;
    }
}

bool member_visible(const ExtensionScope& scope, std::string_view key) {
    if (key == scope.own) return true;
    if (!scope.private_target)
        return scope.reach && scope.reach->contains(std::string(key));
    if (!scope.owners) return false;
    auto it = scope.owners->find(std::string(key));
    return it != scope.owners->end() &&
           std::find(it->second.begin(), it->second.end(), scope.own) != it->second.end();
}

Status combine_module_css(Evaluator& ev, std::vector<CssNode>& root) {
    const std::vector<Extension>& extensions = ev.extensions;
    bool any_placeholder = !ev.placeholder_selectors.empty();
    if (extensions.empty() && !any_placeholder) return ok_status();

    // 1. Reach sets, per module holding an @extend.
    ReachSets reach;
    for (const Extension& e : extensions)
        if (!reach.contains(*e.module_url))
            reach.emplace(*e.module_url, reachable_modules(ev, *e.module_url));

    // 2. A copy joins the reach of each module that leads to its users and reaches what it copies.
    const std::vector<ModuleCssCopy>& copies = ev.css_copies;
    std::unordered_map<std::string, size_t> copy_index;
    for (size_t i = 0; i < copies.size(); ++i) copy_index.emplace(copies[i].key, i);
    std::vector<std::unordered_set<std::string>> closures;
    closures.reserve(copies.size());
    for (const ModuleCssCopy& c : copies) {
        closures.push_back(user_closure(ev, c, copy_index));
        for (auto& [module, set] : reach)
            if (closures.back().contains(module) && set.contains(c.source_key)) set.insert(c.key);
    }
    // 3. A module the entry does not reach keeps only the copies in its reach.
    if (!copies.empty()) {
        const std::unordered_set<std::string> from_entry =
            reachable_modules(ev, ev.entry_canonical_url);
        for (auto& [module, set] : reach) {
            if (from_entry.contains(module)) continue;
            std::erase_if(set, [](const std::string& k) { return !is_copy_key(k); });
        }
    }
    // 4. The owners of every copy, for private placeholders.
    selector::PrivateAccess copy_owners;
    for (const ModuleCssCopy& c : copies) copy_owners.emplace(c.key, c.owners);
    const Scope scope{reach, copy_owners};

    // The media contexts of the compilation, in first-seen order.
    std::vector<std::string> contexts{""};
    std::unordered_set<std::string_view> seen_contexts{""};
    const std::string* last_context = nullptr;  // runs of rules share their context
    auto note_context = [&](const std::string* c) {
        if (!c || (last_context && *last_context == *c)) return;
        last_context = c;
        if (seen_contexts.insert(*c).second) contexts.push_back(*c);
    };
    for (const StyleRuleRecord& r : ev.registered_style_rules) note_context(r.media_text.get());
    for (const Extension& e : extensions)
        note_context(e.media_context ? &*e.media_context : nullptr);
    auto everywhere = std::make_shared<util::NameSet>();
    for (const std::string& c : contexts) everywhere->insert_copy(c);

    // 5. Pending extensions.
    std::vector<selector::Extension> pending, pending_applied;
    std::vector<std::string> owners, owners_applied;
    pending.reserve(extensions.size());
    owners.reserve(extensions.size());
    std::unordered_map<std::string, std::shared_ptr<util::NameSet>, util::NameHash, util::NameEqual>
        media_sets;
    for (size_t i = 0; i < extensions.size(); ++i) {
        const Extension& e = extensions[i];
        selector::Extension p;
        p.target = e.target;
        if (e.extender) p.extenders.reserve(e.extender->size());
        if (e.extender)
            for (size_t k = 0; k < e.extender->size(); ++k) {
                std::string_view text = util::trim_ascii_whitespace((*e.extender)[k]);
                std::optional<selector::ComplexSelector> parsed =
                    selector::parse::parse_selector_text_kept(text);
                if (!parsed || !parsed->trailing_combinators.empty()) continue;
                p.extenders.push_back(std::move(*parsed));
                p.extender_flags.push_back(k < e.line_breaks.size() ? e.line_breaks[k] : 0);
            }
        p.media_context = e.media_context.value_or("");
        if (e.media_context) {
            // One set per context, read only: a loop inside @media extends from one context
            // many times.
            std::shared_ptr<util::NameSet>& set = media_sets[*e.media_context];
            if (!set) {
                set = std::make_shared<util::NameSet>();
                set->insert_copy(*e.media_context);
            }
            p.media_set = set;
        } else {
            p.media_set = everywhere;
        }
        p.matched = std::make_shared<bool>(false);
        p.ordinal = i;
        p.optional = e.optional;
        pending.push_back(std::move(p));
        owners.push_back(*e.module_url);
    }

    // 7. The same extension from within different media queries.
    Conflict conflict;
    {
        struct Group {
            std::optional<size_t> first_with_media;
            bool done = false;
        };
        // Only extensions written inside @media can conflict: the others make no group, which
        // none of them would change.
        std::vector<Group> groups;
        std::unordered_map<std::string, size_t, util::NameHash, util::NameEqual> group_index;
        std::string key;
        for (size_t i = 0; i < pending.size(); ++i) {
            if (!extensions[i].media_context) continue;
            for (const selector::ComplexSelector& x : pending[i].extenders) {
                key.assign(owners[i]);
                key += '\n';
                key += selector::complex_to_css(x);
                key += '\n';
                key += std::to_string(static_cast<int>(pending[i].target->kind));
                key += '\n';
                key += selector::simple_selector_to_string(*pending[i].target);
                auto slot = group_index.find(std::string_view(key));
                if (slot == group_index.end()) {
                    slot = group_index.emplace(key, groups.size()).first;
                    groups.push_back(Group{});
                }
                auto g = groups.begin() + static_cast<long>(slot->second);
                if (g->done) continue;
                if (!g->first_with_media) {
                    g->first_with_media = i;
                    continue;
                }
                const Extension& first = extensions[*g->first_with_media];
                if (*first.media_context == *extensions[i].media_context) continue;
                g->done = true;
                const uint64_t order = 2 * i + 1;
                if (order < conflict.order || (order == conflict.order && conflict.unlocated)) {
                    const Extension& later = extensions[i];
                    conflict.order = order;
                    conflict.unlocated = false;
                    conflict.error = report(
                        ev, "You may not @extend the same selector from within different media queries.",
                        later, "second extension",
                        {{later.position ? media_span(later.position->media_span) : std::nullopt,
                          "second extension @media"},
                         {extension_span(first), "first extension"},
                         {first.position ? media_span(first.position->media_span) : std::nullopt,
                          "first extension @media"}});
                }
            }
        }
    }

    // 6. The registered rules, and the same rules inside each copy of their module, under the
    // copy's media context (none when the two contexts exclude each other).
    std::vector<size_t> in_media;
    for (size_t i = 0; i < extensions.size(); ++i)
        if (extensions[i].media_context) in_media.push_back(i);
    // The rules themselves are read in place; only their copies are made into targets.
    std::vector<ExtendTarget> copy_targets;
    if (!in_media.empty()) {
        for (size_t c = 0; c < copies.size(); ++c)
            for (const StyleRuleRecord& r : ev.registered_style_rules) {
                if (!r.selectors) continue;
                if (r.module_url.view() != copies[c].origin_url) continue;
                std::optional<std::string> media;
                if (!r.media_queries || r.media_queries->empty()) {
                    media = copies[c].media_text;
                } else if (copies[c].media_queries.empty()) {
                    if (r.media_text) media = *r.media_text;
                } else if (media_merge_passes_bound(copies[c].media_queries, *r.media_queries)) {
                    // Every query of the copy's context meets every one of the rule's.
                    return over_bound_at(ev, kTextLimitMessage, copies[c].media_span);
                } else if (std::optional<std::vector<MediaQuery>> merged =
                               merge_media_queries(copies[c].media_queries, *r.media_queries)) {
                    if (merged->empty()) continue;
                    media = media_queries_conjunction_text(*merged, ev.compressed);
                } else {
                    if (r.media_text) media = *r.media_text;
                }
                // Each rule of each copy keeps its media text: counted as the copies' CSS is.
                if (!spend_copied_output(ev, sizeof(ExtendTarget) + (media ? media->size() : 0)))
                    return over_bound_at(ev, kOutputLimitMessage, copies[c].media_span);
                copy_targets.push_back(ExtendTarget{
                    &r, copies[c].key, nullptr, std::move(media),
                    r.media_query_span ? r.media_query_span : copies[c].media_span, &closures[c]});
            }
    }

    // 8. Extensions acting on rules under another media context: one registration per
    // extension written inside @media, each rule (and its copies) checked against them.
    std::optional<StoredConflict> stored;
    if (conflict.error) stored = StoredConflict{conflict.order, false, std::nullopt};
    std::vector<TargetRegistration> registrations;
    registrations.reserve(in_media.size());
    for (size_t i : in_media)
        registrations.push_back(TargetRegistration{
            {i}, {TargetSlot{i, i}}, *extensions[i].module_url, extensions[i].target});
    const RegistrationsByTarget by_target(registrations);
    const MediaCheckContext check{
        registrations, extensions, &stored,
        [&ev](const CssSpan& at, std::span<const std::string> texts,
              const selector::SimpleSelector& target) -> std::optional<LocatedSpan> {
            std::optional<Located> found = locate_extended_selector(ev, at, texts, target);
            if (!found) return std::nullopt;
            return LocatedSpan{found->span.line, found->span.column, found->span.length,
                               found->source_id};
        },
        &by_target};
    // A rule whose texts name no target (and hold no escape) cannot be extended: it is passed over
    // before the precise check.
    const std::optional<std::vector<std::string>> names = target_names(registrations);
    std::optional<selector::TargetNameFinder> finder;
    if (names) finder.emplace(*names, target_mark(registrations));
    auto may_be_extended = [&](const StyleRuleRecord& r) {
        return !finder || std::any_of(r.selectors->begin(), r.selectors->end(),
                                      [&](const std::string& text) { return finder->may_name(text); });
    };
    auto check_target = [&](const ExtendTarget& t) {
        const StyleRuleRecord& r = *t.rule;
        MediaCheckRule view;
        view.span = LocatedSpan{r.position.line, r.position.column, 0, r.position.source};
        RuleSimpleSelectors simples(*r.selectors);
        view.contains_target = [&simples](const selector::SimpleSelector& target) {
            return simples.contains(target);
        };
        std::vector<size_t> candidates;
        by_target.candidates(simples.simples(), candidates);
        view.candidates = std::span<const size_t>(candidates);
        view.texts = *r.selectors;
        if (const std::string* media = t.media_text()) view.media_context = *media;
        view.position = r.extension_start;
        view.selector_span = r.position;
        view.media_span = t.media_span;
        check_extends_media_context(
            check,
            [&](const TargetRegistration& reg) {
                // A copy's own users are not extended by it.
                if (t.users && t.users->contains(reg.module_url)) return false;
                return in_scope(t.module, reg.module_url, reg.target, scope);
            },
            view);
    };
    // The records' answers, for the walk of the tree below: its rules mostly hold the records'
    // own texts, and the same finder is asked of them.
    std::optional<modules::SelectorTextAnswers> record_answers;
    std::vector<std::pair<const std::vector<std::string>*, const StyleRuleRecord*>> checked_records;
    if (!in_media.empty()) record_answers.emplace(ev.registered_style_rules.size());
    if (!in_media.empty())
        for (const StyleRuleRecord& r : ev.registered_style_rules) {
            if (!r.selectors) continue;
            const bool may = may_be_extended(r);
            record_answers->add(r.selectors.get(), may);
            if (!may) continue;
            check_target(ExtendTarget{&r, r.module_url.view(), r.media_text.get(), std::nullopt,
                                      r.media_query_span, nullptr});
            // A copy's rules are seen by the walk under other visibility: only a module's own.
            if (!is_copy_key(r.module_url.view()))
                checked_records.emplace_back(r.selectors.get(), &r);
        }
    std::sort(checked_records.begin(), checked_records.end(),
              [](const auto& a, const auto& b) { return std::less<>{}(a.first, b.first); });
    for (const ExtendTarget& t : copy_targets)
        if (may_be_extended(*t.rule)) check_target(t);
    // (b) The combined tree once more, each rule seen from the module block that holds it.
    if (!registrations.empty()) {
        modules::ForwardedMembersWalk walk;
        walk.check = &check;
        if (record_answers) walk.known_texts = &*record_answers;
        walk.checked_records = checked_records;
        walk.visible = [&](const std::string& module, const TargetRegistration& reg) {
            if (auto c = copy_index.find(module);
                c != copy_index.end() && closures[c->second].contains(reg.module_url))
                return false;
            return in_scope(module, reg.module_url, reg.target, scope);
        };
        walk.media_context_of = [&ev](const std::string& params) {
            auto it = ev.media_and_forms.find(params);
            return it == ev.media_and_forms.end() ? params : it->second;
        };
        modules::collect_forwarded_members(walk, root, ev.entry_canonical_url, std::nullopt);
    }
    if (stored && stored->across) {
        const MediaConflict& m = *stored->across;
        const Extension& e = extensions[m.extend_index];
        return report(ev, std::string(kAcrossMediaMessage), e, "extension",
                      {{e.position ? media_span(e.position->media_span) : std::nullopt,
                        "extension @media"},
                       {media_span(m.rule_media_span), "extended selector @media"},
                       {media_span(m.extended_selector), "extended selector"}});
    }
    if (conflict.error) return std::move(*conflict.error);

    // 9. With copies about, the extensions of the modules that reach most apply first (the
    // entry's before those of the modules it loads); else in the order written.
    bool reorder = !copies.empty();
    for (const auto& [module, deps] : ev.module_dependencies)
        reorder = reorder || std::any_of(deps.begin(), deps.end(), [](const std::string& k) {
                      return is_copy_key(k);
                  });
    if (reorder) {
        std::vector<size_t> order(pending.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return reach.at(owners[a]).size() > reach.at(owners[b]).size();
        });
        std::vector<selector::Extension> sorted;
        std::vector<std::string> sorted_owners;
        sorted.reserve(order.size());
        sorted_owners.reserve(order.size());
        for (size_t i : order) {
            sorted.push_back(pending[i]);
            sorted_owners.push_back(owners[i]);
        }
        pending_applied = std::move(sorted);
        owners_applied = std::move(sorted_owners);
    }

    // The modules that load each module, in the order their extensions reach it: a module
    // after every module it loads and, of two modules, the one loaded later first (the order
    // of a depth-first walk from the entry, each module placed before the modules it loads).
    std::unordered_map<std::string, std::vector<std::string>> downstream;
    if (!reorder) {
        std::vector<const std::string*> finished;
        std::unordered_set<std::string_view> seen{ev.entry_canonical_url};
        std::vector<std::pair<const std::string*, size_t>> stack{{&ev.entry_canonical_url, 0}};
        while (!stack.empty()) {
            auto& [at, next] = stack.back();
            auto it = ev.module_dependencies.find(*at);
            if (it == ev.module_dependencies.end() || next >= it->second.size()) {
                finished.push_back(at);
                stack.pop_back();
                continue;
            }
            const std::string& d = it->second[next++];
            if (seen.insert(d).second) stack.emplace_back(&d, 0);
        }
        // Each record knows its module and the modules it reaches, so that the extensions of
        // two modules beside each other do not extend each other's extenders.
        std::unordered_map<std::string_view, uint32_t> ids;
        for (const std::string& o : owners) ids.try_emplace(o, static_cast<uint32_t>(ids.size() + 1));
        std::unordered_map<std::string_view, std::shared_ptr<const std::vector<uint32_t>>> reaches;
        for (size_t i = 0; i < pending.size(); ++i) {
            auto& r = reaches[owners[i]];
            if (!r) {
                auto list = std::make_shared<std::vector<uint32_t>>();
                for (const std::string& m : reach.at(owners[i]))
                    if (auto id = ids.find(m); id != ids.end()) list->push_back(id->second);
                std::sort(list->begin(), list->end());
                r = std::move(list);
            }
            pending[i].owner = ids.at(owners[i]);
            pending[i].reaches = r;
        }
        for (auto m = finished.rbegin(); m != finished.rend(); ++m) {
            auto it = ev.module_dependencies.find(**m);
            if (it == ev.module_dependencies.end()) continue;
            for (const std::string& d : it->second) {
                std::vector<std::string>& users = downstream[d];
                if (std::find(users.begin(), users.end(), **m) == users.end()) users.push_back(**m);
            }
        }
    }

    // 10. Application.
    selector::clear_limit_hit();
    selector::ApplyInputs inputs;
    inputs.records = reorder ? std::span<const selector::Extension>(pending_applied)
                             : std::span<const selector::Extension>(pending);
    inputs.owners = reorder ? std::span<const std::string>(owners_applied)
                            : std::span<const std::string>(owners);
    inputs.reach = &reach;
    inputs.private_access = &copy_owners;
    if (!reorder) inputs.downstream = &downstream;
    inputs.known_contexts = contexts;
    inputs.media_context_of = [&ev](const std::string& params) {
        auto it = ev.media_and_forms.find(params);
        return it == ev.media_and_forms.end() ? params : it->second;
    };
    std::optional<selector::ApplyFailure> failed =
        selector::apply_extensions(root, ev.entry_canonical_url, "", inputs);
    const selector::LimitHit hit = selector::limit_hit();
    selector::clear_limit_hit();
    if (arena::overflowed()) return diag::error_from_message(kStackOverflowMessage);
    if (failed || hit != selector::LimitHit::None) {
        std::string_view message = hit == selector::LimitHit::Budget ? selector::kBudgetLimitMessage
                                                                     : selector::kProductLimitMessage;
        CssSpan at = failed ? failed->span : CssSpan{};
        const uint32_t id = at.alt_source != 0 ? at.alt_source : at.source;
        const uint64_t line = at.alt_line != 0 ? at.alt_line : at.line;
        CompileError error = diag::error_at(message, SourceSpan{line, at.column, 0});
        if (ev.report_positions)
            if (const auto* src = source_of(ev, id)) {
                CallFrame f;
                f.url_display = src->first;
                f.source = src->second.view();
                f.line = line;
                f.column = at.column;
                f.name = "root stylesheet";
                error.rendered = format_error_with_trace(error, std::span(&f, 1), ev.ascii_excerpts);
            }
        return error;
    }

    // 11. The first mandatory extension whose target exists nowhere within its reach.
    std::vector<selector::ModuleLink> links;
    for (const ModuleCssCopy& c : copies) links.push_back({c.origin_url, c.key, c.owners});
    for (size_t i = 0; i < extensions.size(); ++i) {
        const Extension& e = extensions[i];
        if (e.optional || *pending[i].matched) continue;
        bool found = false;
        for (const SelectorRecord& r : ev.omitted_selectors)
            if (selector::parse_each_selector_text(r.selector, e.target)) found = true;
        static const std::unordered_set<std::string> kNothing;
        const auto visible = reach.find(*e.module_url);
        const std::unordered_set<std::string>& keys =
            visible == reach.end() ? kNothing : visible->second;
        const bool private_target = is_private_target(e.target);
        for (size_t k = 0; !found && k < ev.placeholder_selectors.size(); ++k) {
            const SelectorRecord& r = ev.placeholder_selectors[k];
            found = selector::extension_matches_module(private_target, *e.module_url, keys, links,
                                                       e.target, r.module_url,
                                                       std::span(&r.selector, 1));
        }
        for (size_t k = 0; !found && k < ev.registered_style_rules.size(); ++k) {
            const StyleRuleRecord& r = ev.registered_style_rules[k];
            found = r.selectors && selector::extension_matches_module(
                                       private_target, *e.module_url, keys, links, e.target,
                                       r.module_url.view(), *r.selectors);
        }
        if (!found) return not_found(ev, e);
    }
    return ok_status();
}

}  // namespace modules
}  // namespace lirra::eval
