#include "selector/apply.h"

#include <algorithm>
#include <memory>

#include "arena/arena.h"
#include "selector/extend.h"
#include "selector/list_text.h"
#include "selector/parse.h"

namespace lirra::selector {
namespace {

bool is_keyframes(std::string_view name) {
    std::string_view bare = unvendor_name(name);
    return bare == "keyframes";
}

bool is_marker(const CssNode& n) {
    CssKind k = n.kind();
    return k == CssKind::BreakMarker || k == CssKind::MediaBatchMarker ||
           k == CssKind::AtRootMarker || k == CssKind::NestedAtRootMarker;
}

bool is_blank(const CssNode& n) {
    if (n.kind() == CssKind::BlankLine || is_marker(n)) return true;
    if (const auto* g = std::get_if<CssGroup>(&n.data))
        return std::all_of(g->children.begin(), g->children.end(), is_blank);
    return false;
}

bool texts_have_placeholder(const CssSelector& s) {
    if (const auto* parsed = dynamic_cast<const ParsedSelectorList*>(s.list.get())) {
        for (const ComplexSelector& c : parsed->list())
            for (const SelectorComponent& comp : c.components)
                for (const SimpleSelector& x : comp.compound)
                    if (x.kind == SimpleKind::Placeholder) return true;
        return false;
    }
    if (s.texts) {  // read in place rather than copied
        for (const std::string& t : *s.texts)
            if (t.find('%') != std::string::npos) return true;
        return false;
    }
    for (const std::string& t : selector_texts(s))
        if (t.find('%') != std::string::npos) return true;
    return false;
}

// The names of the batch's targets as they stand in selector text, when every target is a class,
// id or placeholder; none otherwise.
std::optional<std::vector<std::string>> target_needles(std::span<const Extension> records) {
    std::vector<std::string> out;
    for (const Extension& e : records) {
        if (!e.target) continue;
        const SimpleKind k = e.target->kind;
        if (k != SimpleKind::Class && k != SimpleKind::Id && k != SimpleKind::Placeholder)
            return std::nullopt;
        if (std::find(out.begin(), out.end(), e.target->text) == out.end())
            out.push_back(e.target->text);
    }
    return out;
}

// A rule written without escapes, whose text names none of the targets, mentions no target
// anywhere (pseudo-class arguments included): extension cannot change it.
bool cannot_mention(const CssSelector& s, const std::optional<TargetNameFinder>& needles) {
    if (!needles || !s.texts || s.list) return false;
    for (const std::string& t : *s.texts)
        if (needles->may_name(t)) return false;
    return true;
}

// Removes the flagged nodes, each with one blank line next to it.
void remove_nodes(std::vector<CssNode>& nodes, std::vector<uint8_t>& drop) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!drop[i] || drop[i] == 2) continue;
        size_t j = i + 1;
        while (j < nodes.size() && (is_marker(nodes[j]) || drop[j] == 2)) ++j;
        if (j < nodes.size()) {
            if (nodes[j].kind() == CssKind::BlankLine && !drop[j]) drop[j] = 2;
            continue;
        }
        for (size_t k = i; k-- > 0;) {
            if (is_marker(nodes[k]) || drop[k]) continue;
            if (nodes[k].kind() == CssKind::BlankLine) drop[k] = 2;
            break;
        }
    }
    std::vector<CssNode> kept;
    kept.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(nodes[i]));
    nodes = std::move(kept);
}

struct Walk {
    const ApplyInputs& in;
    std::optional<ApplyFailure> failure;

    // The visible records of one module's CSS, expanded once; a store per media context.
    struct Batch {
        std::vector<Extension> owned;       // a copy, when only some records are visible
        std::span<const Extension> records;  // the visible records
        std::shared_ptr<const ExpandedBatch> expansion;
        std::unordered_map<std::string, std::unique_ptr<ExtensionStore>> stores;
        std::optional<std::vector<std::string>> needles;
        std::optional<TargetNameFinder> needle_finder;  // reads `needles`
        // Every visible record comes from a module that loads this one: the module's rules were
        // all in place before any of them, so each rule takes them as earlier extensions.
        bool all_downstream = false;
    };

    // All records visible (the entry stylesheet's CSS, the common case) are used in place.
    void select_visible(const std::string& module, Batch& batch) const {
        std::vector<size_t> visible;
        for (size_t i = next_visible_extension(in.records, in.owners, 0, module, *in.reach,
                                               in.private_access);
             i < in.records.size();
             i = next_visible_extension(in.records, in.owners, i + 1, module, *in.reach,
                                        in.private_access))
            visible.push_back(i);
        batch.all_downstream =
            !visible.empty() && module.find('#') == std::string::npos &&
            std::all_of(visible.begin(), visible.end(),
                        [&](size_t i) { return i < in.owners.size() && in.owners[i] != module; });
        if (visible.size() == in.records.size()) {
            batch.records = in.records;
            return;
        }
        batch.owned.reserve(visible.size());
        for (size_t i : visible) batch.owned.push_back(in.records[i]);
        batch.records = batch.owned;
    }

    void list(std::vector<CssNode>& nodes, const std::string& module,
              const std::string& media_context) {
        Batch batch;
        select_visible(module, batch);
        batch.needles = target_needles(batch.records);
        if (batch.needles) batch.needle_finder.emplace(*batch.needles);
        context(nodes, module, media_context, batch);
    }

    void context(std::vector<CssNode>& nodes, const std::string& module,
                 const std::string& media_context, Batch& batch) {
        static const ExtensionStore kEmpty;
        const ExtensionStore* store = &kEmpty;
        if (!batch.records.empty()) {
            if (!batch.expansion) batch.expansion = expand_batch_for_store(batch.records);
            std::unique_ptr<ExtensionStore>& slot = batch.stores[media_context];
            if (!slot)
                slot = std::make_unique<ExtensionStore>(store_for_context(
                    batch.records, batch.expansion, media_context, in.known_contexts, false));
            store = slot.get();
        }
        if (limit_hit() != LimitHit::None) {
            failure = ApplyFailure{limit_hit(), nodes.empty() ? CssSpan{} : nodes.front().span};
            return;
        }
        visit(nodes, module, media_context, batch, *store);
    }

    void visit(std::vector<CssNode>& nodes, const std::string& module,
               const std::string& media_context, Batch& batch, const ExtensionStore& store) {
        if (util::stack_limit_reached()) return;
        for (CssNode& n : nodes) {
            if (failure) return;
            if (auto* g = std::get_if<CssGroup>(&n.data)) {
                list(g->children, g->label, media_context);
            } else if (auto* a = std::get_if<CssAtRule>(&n.data)) {
                if (is_keyframes(a->name)) continue;
                if (a->name == "media")
                    context(a->children, module, in.media_context_of(a->params), batch);
                else
                    visit(a->children, module, media_context, batch, store);
            } else if (auto* r = std::get_if<CssStyleRule>(&n.data)) {
                if (!texts_have_placeholder(r->selector) &&
                    (store.extension_count == 0 || cannot_mention(r->selector, batch.needle_finder)))
                    continue;
                rule(n, *r, media_context, store, batch.all_downstream);
            }
        }
        std::vector<uint8_t> drop(nodes.size(), 0);
        for (size_t i = 0; i < nodes.size(); ++i) {
            CssNode& n = nodes[i];
            if (auto* g = std::get_if<CssGroup>(&n.data)) {
                if (g->children.empty() || is_blank(n)) drop[i] = 1;
            } else if (auto* a = std::get_if<CssAtRule>(&n.data)) {
                if (a->has_block && a->children.empty() && !a->keep_empty) drop[i] = 1;
            } else if (auto* r = std::get_if<CssStyleRule>(&n.data)) {
                if (!r->selector.texts && !r->selector.list) drop[i] = 1;
            }
        }
        if (std::find(drop.begin(), drop.end(), 1) != drop.end()) remove_nodes(nodes, drop);
    }

    void rule(CssNode& n, CssStyleRule& r, const std::string& media_context,
              const ExtensionStore& store, bool all_downstream) {
        SelectorList parsed_list;
        if (const auto* parsed = dynamic_cast<const ParsedSelectorList*>(r.selector.list.get())) {
            parsed_list = parsed->list();
        } else {
            std::vector<std::string> texts = selector_texts(r.selector);
            std::string joined;
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i) joined += ", ";
                joined += texts[i];
            }
            std::optional<SelectorList> list = parse_selector(joined);
            if (!list) return;
            parsed_list = std::move(*list);
        }
        const uint64_t ordinal =
            all_downstream && r.extension_ordinal != ~uint64_t{0} ? ~uint64_t{0} - 1
                                                                 : r.extension_ordinal;
        RegistrationResult result =
            register_style_rule(parsed_list, r.line_breaks, store, media_context, ordinal);
        if (limit_hit() != LimitHit::None) {
            failure = ApplyFailure{limit_hit(), n.span};
            return;
        }
        if (result.nothing_left) {
            r.selector = CssSelector{};
            return;
        }
        // Rules no extension changed keep their text form (and its exact spelling).
        if (!r.selector.list && selector_list_eq(result.selectors, parsed_list)) return;
        r.selector = CssSelector{nullptr, std::make_shared<ParsedSelectorList>(std::move(result.selectors))};
        r.line_breaks = std::move(result.line_breaks);
    }
};

}  // namespace

bool extension_visible(const Extension& record, const std::string& owner,
                       const std::string& list_module, const ReachSets& reach,
                       const PrivateAccess* private_access) {
    bool candidate = owner == list_module;
    if (!candidate) {
        auto it = reach.find(owner);
        candidate = it != reach.end() && it->second.contains(list_module);
    }
    if (!candidate) return false;
    const bool private_target = record.target && record.target->kind == SimpleKind::Placeholder &&
                                !record.target->text.empty() &&
                                (record.target->text[0] == '-' || record.target->text[0] == '_');
    if (!private_target || owner == list_module) return true;
    if (!private_access) return false;
    auto it = private_access->find(list_module);
    return it != private_access->end() &&
           std::find(it->second.begin(), it->second.end(), owner) != it->second.end();
}

size_t next_visible_extension(std::span<const Extension> records,
                              std::span<const std::string> owners, size_t from,
                              const std::string& list_module, const ReachSets& reach,
                              const PrivateAccess* private_access) {
    for (size_t i = from; i < records.size() && i < owners.size(); ++i)
        if (extension_visible(records[i], owners[i], list_module, reach, private_access)) return i;
    return records.size();
}

std::optional<ApplyFailure> apply_extensions(std::vector<CssNode>& nodes,
                                             const std::string& module_url,
                                             const std::string& media_context,
                                             const ApplyInputs& inputs) {
    // The rules of one walk share their pseudo-classes' arguments.
    ArgumentMemoScope memo;
    Walk walk{inputs, std::nullopt};
    walk.list(nodes, module_url, media_context);
    return walk.failure;
}

}  // namespace lirra::selector
