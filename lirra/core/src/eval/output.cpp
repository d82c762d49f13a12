// Building the CSS tree: the emit operations of the output targets, the flush of a style rule's
// buffered declarations, and the batch moves (top-level appends with their blank lines, nesting
// under parent selectors, the children form).
#include <algorithm>

#include "arena/arena.h"
#include "eval/evaluator.h"
#include "eval/selector_text.h"

namespace lirra::eval {
namespace {

bool is_marker_below(const CssNode& n, size_t marker_base) {
    if (n.kind() == CssKind::MediaBatchMarker) return true;
    if (const auto* m = std::get_if<CssAtRootMarker>(&n.data)) return m->depth < marker_base;
    return false;
}

// The node that decides whether a blank line goes before the next batch: groups are looked into
// (their last child that is not a blank line); a group of blank lines only counts as itself.
const CssNode* last_relevant(const CssNode& n) {
    const CssNode* cur = &n;
    while (const auto* g = std::get_if<CssGroup>(&cur->data)) {
        if (css_subtree_only_of_kinds(*cur)) return cur;
        const CssNode* next = nullptr;
        for (auto it = g->children.rbegin(); it != g->children.rend(); ++it)
            if (it->kind() != CssKind::BlankLine) {
                next = &*it;
                break;
            }
        if (!next) return cur;
        cur = next;
    }
    return cur;
}

std::shared_ptr<const std::vector<std::string>> share_texts(std::vector<std::string> texts) {
    return std::make_shared<std::vector<std::string>>(std::move(texts));
}

// The most nodes a top-level list on this thread has held at the end of a rule, up to a bound.
constexpr size_t kMaxTopLevelRoom = 16384;
__attribute__((tls_model("initial-exec"))) thread_local size_t t_top_level_room = 0;

// In place, from `start` on: a marker becomes a blank line, every other node stays where it is.
void resolve_group_end_markers_from(std::vector<CssNode>& nodes, size_t start) {
    for (size_t i = start; i + 1 < nodes.size(); ++i) {
        if (nodes[i].kind() != CssKind::BreakMarker) continue;
        CssKind next = nodes[i + 1].kind();
        bool keep = next == CssKind::BlankLine || next == CssKind::BreakMarker ||
                    next == CssKind::MediaBatchMarker || next == CssKind::AtRootMarker ||
                    next == CssKind::NestedAtRootMarker;
        if (!keep) nodes[i] = CssNode{{}, CssBlankLine{}};
    }
}

}  // namespace

void emit_css_node(OutputTarget& target, CssNode node) {
    switch (target.kind) {
        case OutputTarget::Kind::Root: {
            std::vector<CssNode> batch;
            batch.push_back(std::move(node));
            append_css_children(*target.list, std::move(batch));
            return;
        }
        case OutputTarget::Kind::Rule:
            if (!is_marker_below(node, target.marker_base)) flush_pending_declarations(target);
            target.rule_nodes().push_back(std::move(node));
            return;
        case OutputTarget::Kind::Node:
            target.list->push_back(std::move(node));
            return;
    }
}

bool flush_pending_declarations(OutputTarget& target, bool last) {
    if (target.kind != OutputTarget::Kind::Rule || target.pending.empty()) return false;
    if (!target.selector || target.selector->empty()) {
        target.pending.clear();
        return false;
    }
    std::vector<CssNode>& nodes = target.rule_nodes();
    size_t at = nodes.size();
    for (size_t i = target.base; i < nodes.size(); ++i)
        if (is_marker_below(nodes[i], target.marker_base)) {
            at = i;
            break;
        }
    if (at > target.base && target.last_rule && target.last_rule_index == at - 1) {
        if (auto* r = std::get_if<CssStyleRule>(&nodes[at - 1].data)) {
            for (CssChild& c : target.pending) r->children.push_back(std::move(c));
            target.pending.clear();
            return true;
        }
    }
    // Made in its place: a node holds a style rule from the start.
    CssNode& node = *nodes.emplace(nodes.begin() + static_cast<std::ptrdiff_t>(at));
    node.span = target.position;
    CssStyleRule& rule = std::get<CssStyleRule>(node.data);
    rule.selector.texts = target.selector;
    rule.line_breaks = last ? std::move(target.line_breaks) : target.line_breaks;
    rule.extension_ordinal = target.extension_start;
    // The new rule's list is empty and holds no storage: the two swap, inline.
    rule.children.swap(target.pending);
    target.pending_room = OutputTarget::kPendingRoom;
    target.last_rule = true;
    target.last_rule_index = at;
    return true;
}

CssNode child_to_tree(CssChild child) {
    CssSpan span = child.span;
    switch (child.kind()) {
        case ChildKind::Declaration:
            return CssNode{span, std::move(std::get<CssDeclaration>(child.data))};
        case ChildKind::Comment:
            return CssNode{span, std::move(std::get<CssComment>(child.data))};
        case ChildKind::AtRule: {
            auto& a = std::get<ChildAtRule>(child.data);
            CssAtRule node;
            node.has_block = false;
            node.keep_empty = true;
            node.name = std::move(a.name);
            node.params = std::move(a.params);
            return CssNode{span, std::move(node)};
        }
        case ChildKind::StyleRule: {
            auto& r = std::get<ChildStyleRule>(child.data);
            CssStyleRule node;
            node.selector.texts = share_texts(std::move(r.selectors));
            node.line_breaks = std::move(r.line_breaks);
            node.children = std::move(r.children);
            return CssNode{span, std::move(node)};
        }
        case ChildKind::BlockAtRule: {
            auto& a = std::get<ChildBlockAtRule>(child.data);
            CssAtRule node;
            node.has_block = true;
            node.keep_empty = a.keep_empty;
            node.name = std::move(a.name);
            node.params = std::move(a.params);
            // Too deep to go on: the rest is left out and the compilation reports the stack.
            if (!util::stack_limit_reached())
                for (CssChild& c : a.children) node.children.push_back(child_to_tree(std::move(c)));
            return CssNode{span, std::move(node)};
        }
    }
    return CssNode{span, CssBlankLine{}};
}

void emit_css_node_tree(OutputTarget& target, CssChild node) {
    switch (target.kind) {
        case OutputTarget::Kind::Root:
            return;
        case OutputTarget::Kind::Rule:
            // Rules mostly hold a few declarations: room for them at once instead of regrowing.
            if (target.pending.capacity() == 0) target.pending.reserve(target.pending_room);
            target.pending.push_back(std::move(node));
            return;
        case OutputTarget::Kind::Node:
            target.list->push_back(child_to_tree(std::move(node)));
            return;
    }
}

CssDeclaration* emit_css_declaration(OutputTarget& target, const CssSpan& span) {
    switch (target.kind) {
        case OutputTarget::Kind::Root:
            return nullptr;
        case OutputTarget::Kind::Rule: {
            if (target.pending.capacity() == 0) target.pending.reserve(target.pending_room);
            CssChild& child = target.pending.emplace_back();
            child.span = span;
            return std::get_if<CssDeclaration>(&child.data);
        }
        case OutputTarget::Kind::Node:
            return std::get_if<CssDeclaration>(
                &target.list->emplace_back(CssNode{span, CssDeclaration{}}).data);
    }
    return nullptr;
}

void append_css_nodes(std::vector<CssNode>& list, std::vector<CssNode>&& run) {
    // An empty list takes the run's storage whole (a rule's body placed in its parent's).
    if (list.empty()) {
        list = std::move(run);
        run.clear();
        return;
    }
    // Room for the whole run at once, but never less than double: appending small runs one
    // after another must keep the list's geometric growth.
    const size_t needed = list.size() + run.size();
    if (needed > list.capacity()) list.reserve(std::max(needed, list.capacity() * 2));
    list.insert(list.end(), std::make_move_iterator(run.begin()),
                std::make_move_iterator(run.end()));
    run.clear();
}

void append_css_children(std::vector<CssNode>& list, std::vector<CssNode> batch) {
    if (batch.empty()) return;
    if (batch.size() == 1 && (batch[0].kind() == CssKind::BreakMarker ||
                              batch[0].kind() == CssKind::NestedAtRootMarker)) {
        list.push_back(std::move(batch[0]));
        return;
    }
    if (!list.empty()) {
        if (list.back().kind() == CssKind::BreakMarker) {
            list.back() = CssNode{{}, CssBlankLine{}};
        } else {
            CssKind k = last_relevant(list.back())->kind();
            if (k == CssKind::StyleRule || k == CssKind::BlankLine || k == CssKind::Group ||
                k == CssKind::Declaration)
                list.push_back(CssNode{{}, CssBlankLine{}});
        }
    }
    append_css_nodes(list, std::move(batch));
}

void insert_module_css_nodes(OutputTarget& target, std::vector<CssNode> batch) {
    if (target.kind == OutputTarget::Kind::Root) {
        append_css_children(*target.list, std::move(batch));
        return;
    }
    for (CssNode& n : batch)
        if (n.kind() != CssKind::BlankLine) emit_css_node(target, std::move(n));
}

uint64_t css_copy_cost(const CssNode& node) {
    // Without recursion: the tree is as deep as the stylesheet nested it.
    uint64_t cost = 0;
    std::vector<const CssNode*> nodes{&node};
    std::vector<const CssChild*> children;
    auto add_children = [&](const CssChildList& list) {
        for (const CssChild& c : list) children.push_back(&c);
    };
    auto texts = [](const std::vector<std::string>& list) {
        uint64_t bytes = 0;
        for (const std::string& t : list) bytes += t.size();
        return bytes;
    };
    while (!nodes.empty() || !children.empty()) {
        cost += kOutputNodeCost;
        if (!nodes.empty()) {
            const CssNode* n = nodes.back();
            nodes.pop_back();
            if (const auto* r = std::get_if<CssStyleRule>(&n->data)) {
                if (r->selector.texts) cost += texts(*r->selector.texts);
                add_children(r->children);
            } else if (const auto* a = std::get_if<CssAtRule>(&n->data)) {
                cost += a->name.size() + a->params.size();
                for (const CssNode& c : a->children) nodes.push_back(&c);
            } else if (const auto* g = std::get_if<CssGroup>(&n->data)) {
                for (const CssNode& c : g->children) nodes.push_back(&c);
            } else if (const auto* d = std::get_if<CssDeclaration>(&n->data)) {
                cost += d->name.size() + d->value.size();
            } else if (const auto* m = std::get_if<CssComment>(&n->data)) {
                cost += m->text.size();
            } else if (const auto* t = std::get_if<CssRawText>(&n->data)) {
                cost += t->text.size();
            }
            continue;
        }
        const CssChild* c = children.back();
        children.pop_back();
        if (const auto* d = std::get_if<CssDeclaration>(&c->data)) {
            cost += d->name.size() + d->value.size();
        } else if (const auto* m = std::get_if<CssComment>(&c->data)) {
            cost += m->text.size();
        } else if (const auto* a = std::get_if<ChildAtRule>(&c->data)) {
            cost += a->name.size() + a->params.size();
        } else if (const auto* r = std::get_if<ChildStyleRule>(&c->data)) {
            cost += texts(r->selectors);
            add_children(r->children);
        } else if (const auto* b = std::get_if<ChildBlockAtRule>(&c->data)) {
            cost += b->name.size() + b->params.size();
            add_children(b->children);
        }
    }
    return cost;
}

std::vector<CssNode> nest_css_selectors(Evaluator& ev, std::vector<CssNode> batch,
                                        std::span<const std::string> parents) {
    if (parents.empty() || util::stack_limit_reached()) return batch;
    uint64_t parent_bytes = 0;
    for (const std::string& p : parents) parent_bytes += p.size() + 1 + sizeof(std::string);
    std::vector<CssNode> out;
    std::vector<CssChild> taken;
    for (CssNode& n : batch) {
        if (!ev.css_copy_failure.empty()) {
            out.push_back(std::move(n));
        } else if (auto* a = std::get_if<CssAtRule>(&n.data)) {
            a->children = nest_css_selectors(ev, std::move(a->children), parents);
            out.push_back(std::move(n));
        } else if (auto* g = std::get_if<CssGroup>(&n.data)) {
            g->children = nest_css_selectors(ev, std::move(g->children), parents);
            out.push_back(std::move(n));
        } else if (auto* r = std::get_if<CssStyleRule>(&n.data)) {
            std::vector<std::string> own = selector_texts(r->selector);
            bool has_parent_ref = std::any_of(own.begin(), own.end(), [](const std::string& t) {
                return has_top_level_parent_ref(t);
            });
            if (has_parent_ref) {
                taken.push_back(CssChild{
                    n.span, ChildStyleRule{std::move(own), std::move(r->line_breaks),
                                           std::move(r->children)}});
                continue;
            }
            // Every parent takes every selector: the product is refused before it is built once
            // it would pass the bound of one text, and counted as CSS otherwise.
            uint64_t own_bytes = 0;
            for (const std::string& s : own) own_bytes += s.size();
            const uint64_t bytes = parent_bytes * own.size() + own_bytes * parents.size();
            if (bytes > kTextLimit) {
                ev.css_copy_failure = kTextLimitMessage;
                out.push_back(std::move(n));
                continue;
            }
            if (std::string_view over = spend_output(ev, bytes); !over.empty()) {
                ev.css_copy_failure = over;
                out.push_back(std::move(n));
                continue;
            }
            std::vector<std::string> nested;
            nested.reserve(parents.size() * own.size());
            for (const std::string& p : parents)
                for (const std::string& s : own) nested.push_back(p + " " + s);
            r->selector = CssSelector{share_texts(std::move(nested)), nullptr};
            r->line_breaks.clear();
            out.push_back(std::move(n));
        } else {
            out.push_back(std::move(n));
        }
    }
    if (!taken.empty()) {
        CssStyleRule wrapper;
        wrapper.selector.texts =
            share_texts(std::vector<std::string>(parents.begin(), parents.end()));
        wrapper.children = std::move(taken);
        // Made in its place: GCC warns of the moves of a temporary node's other kinds.
        std::get<CssStyleRule>(out.emplace(out.begin())->data) = std::move(wrapper);
    }
    return out;
}

std::vector<CssChild> convert_css_nodes_to_children(std::vector<CssNode> batch) {
    std::vector<CssChild> out;
    if (util::stack_limit_reached()) return out;
    for (CssNode& n : batch) {
        switch (n.kind()) {
            case CssKind::StyleRule: {
                auto& r = std::get<CssStyleRule>(n.data);
                out.push_back(CssChild{n.span, ChildStyleRule{selector_texts(r.selector),
                                                              std::move(r.line_breaks),
                                                              std::move(r.children)}});
                break;
            }
            case CssKind::Comment:
                out.push_back(CssChild{n.span, std::move(std::get<CssComment>(n.data))});
                break;
            case CssKind::AtRule: {
                auto& a = std::get<CssAtRule>(n.data);
                if (!a.has_block) {
                    out.push_back(
                        CssChild{n.span, ChildAtRule{false, std::move(a.name), std::move(a.params)}});
                } else {
                    out.push_back(CssChild{
                        n.span, ChildBlockAtRule{a.keep_empty, std::move(a.name),
                                                 std::move(a.params),
                                                 convert_css_nodes_to_children(
                                                     std::move(a.children))}});
                }
                break;
            }
            case CssKind::Group: {
                std::vector<CssChild> inner =
                    convert_css_nodes_to_children(std::move(std::get<CssGroup>(n.data).children));
                for (CssChild& c : inner) out.push_back(std::move(c));
                break;
            }
            case CssKind::Declaration:
                out.push_back(CssChild{n.span, std::move(std::get<CssDeclaration>(n.data))});
                break;
            default:
                break;
        }
    }
    return out;
}

std::vector<CssNode> resolve_group_end_markers(std::vector<CssNode> nodes) {
    resolve_group_end_markers_from(nodes, 0);
    return nodes;
}

size_t open_css_batch(std::vector<CssNode>& list, bool& blank_put) {
    // A list past the short ones the tree's storage keeps gets room for as many nodes as the
    // thread's largest top-level list so far, and a quarter more for what follows its last
    // rule: a style is mostly compiled again, and growing a long list step by step moves every
    // node already in it.
    if (list.size() >= tree_storage::kStorageClasses && list.capacity() < t_top_level_room)
        list.reserve(t_top_level_room + t_top_level_room / 4);
    // What goes before the batch is known from the list's end, which the batch never changes:
    // the blank line is put now and taken back if the batch turns out empty.
    blank_put = false;
    if (!list.empty() && list.back().kind() != CssKind::BreakMarker) {
        CssKind k = last_relevant(list.back())->kind();
        if (k == CssKind::StyleRule || k == CssKind::BlankLine || k == CssKind::Group ||
            k == CssKind::Declaration) {
            list.push_back(CssNode{{}, CssBlankLine{}});
            blank_put = true;
        }
    }
    return list.size();
}

void close_css_batch(std::vector<CssNode>& list, size_t start, bool blank_put) {
    if (list.size() > t_top_level_room && list.size() <= kMaxTopLevelRoom)
        t_top_level_room = list.size();
    resolve_group_end_markers_from(list, start);
    const size_t n = list.size() - start;
    const bool lone_marker = n == 1 && (list[start].kind() == CssKind::BreakMarker ||
                                        list[start].kind() == CssKind::NestedAtRootMarker);
    if (n == 0 || lone_marker) {
        if (blank_put) list.erase(list.begin() + static_cast<std::ptrdiff_t>(start - 1));
        return;
    }
    if (!blank_put && start > 0 && list[start - 1].kind() == CssKind::BreakMarker)
        list[start - 1] = CssNode{{}, CssBlankLine{}};
}

}  // namespace lirra::eval
