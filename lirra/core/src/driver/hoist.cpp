/*
 * Moves plain-CSS imports that follow other content towards the front of a node list.
 * hoist_late_imports returns the list untouched unless has_late_import finds something to move.
 * Otherwise hoist_root_imports reorders each list by itself, and lift_group_imports, which relies
 * on that order, collects leading imports into one list shared by its recursion. Both passes move
 * nodes rather than copy them, so the list passed in is used up.
 */
#include "driver/hoist.h"

#include <deque>

namespace lirra::driver {
namespace {

// Goes by the text alone: an import held in another kind of node counts as ordinary content.
bool is_import(const CssNode& n) {
    auto* r = std::get_if<CssRawText>(&n.data);
    return r && r->text.size() >= 7 && r->text.starts_with("@import");
}

bool is_comment_or_blank(const CssNode& n) {
    return n.kind() == CssKind::Comment || n.kind() == CssKind::BlankLine;
}

bool is_marker_group(const CssGroup& g) {
    return g.label.find("#copy") != std::string::npos ||
           g.label.find("#import") != std::string::npos;
}

// Clearing from matters because lift_group_imports goes on filling the same pending list
// afterwards.
void move_to_lifted(std::vector<CssNode>& from, std::vector<CssNode>& lifted) {
    for (CssNode& n : from)
        if (n.kind() != CssKind::BlankLine) lifted.push_back(std::move(n));
    from.clear();
}

bool any_non_blank(const std::vector<CssNode>& nodes, size_t from = 0) {
    for (size_t i = from; i < nodes.size(); ++i)
        if (nodes[i].kind() != CssKind::BlankLine) return true;
    return false;
}

}  // namespace

// The recursion shares seen, so content in one group makes an import in a later group late. A
// group does not count as content by itself: one that holds only comments leaves seen false.
bool has_late_import(const std::vector<CssNode>& nodes, bool& seen) {
    for (const CssNode& n : nodes) {
        if (auto* g = std::get_if<CssGroup>(&n.data)) {
            if (has_late_import(g->children, seen)) return true;
        } else if (is_import(n)) {
            if (seen) return true;
        } else if (!is_comment_or_blank(n)) {
            seen = true;
        }
    }
    return false;
}

// For import a, rule r, import b, rule s, insertion stops at 1 and late holds b, which gives a, b,
// r, s. Late imports keep their order among themselves.
std::vector<CssNode> hoist_root_imports(std::vector<CssNode> nodes) {
    std::deque<CssNode> queue(std::make_move_iterator(nodes.begin()),
                              std::make_move_iterator(nodes.end()));
    std::vector<CssNode> result;
    std::vector<CssNode> late;
    size_t insertion = 0;
    bool seen = false;
    while (!queue.empty()) {
        CssNode node = std::move(queue.front());
        queue.pop_front();
        if (auto* g = std::get_if<CssGroup>(&node.data)) {
            if (is_marker_group(*g)) {
                // Pushing in reverse leaves the children at the front of the queue in their old
                // order. They are then handled as members of this list, and marker groups among
                // them dissolve too.
                for (auto it = g->children.rbegin(); it != g->children.rend(); ++it)
                    queue.push_front(std::move(*it));
                continue;
            }
            // A kept group is reordered with a seen of its own and does not set the one here. An
            // import right after it therefore stays in place for the second pass to lift.
            g->children = hoist_root_imports(std::move(g->children));
            result.push_back(std::move(node));
            if (!seen) insertion = result.size();
        } else if (is_import(node)) {
            if (seen) {
                late.push_back(std::move(node));
            } else {
                result.push_back(std::move(node));
                insertion = result.size();
            }
        } else if (is_comment_or_blank(node)) {
            result.push_back(std::move(node));
            if (!seen) insertion = result.size();
        } else {
            result.push_back(std::move(node));
            seen = true;
        }
    }
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(insertion),
                  std::make_move_iterator(late.begin()), std::make_move_iterator(late.end()));
    return result;
}

std::vector<CssNode> lift_group_imports(std::vector<CssNode> nodes, std::vector<CssNode>& lifted,
                                        bool& emitted) {
    std::vector<CssNode> pending;
    std::vector<CssNode> output;
    size_t i = 0;
    for (; i < nodes.size(); ++i) {
        CssNode& n = nodes[i];
        if (is_comment_or_blank(n)) {
            pending.push_back(std::move(n));
            continue;
        }
        if (auto* g = std::get_if<CssGroup>(&n.data)) {
            // While nothing has been kept yet, comments ahead of a group are lifted, so that they
            // stay before imports lifted out of it. Comment c and a group of import x and rule r
            // give c, x in lifted and a group of r in the output.
            if (emitted) {
                for (CssNode& p : pending) output.push_back(std::move(p));
                pending.clear();
            } else {
                move_to_lifted(pending, lifted);
            }
            g->children = lift_group_imports(std::move(g->children), lifted, emitted);
            // A group emptied by the lifting is dropped and does not count as emitted.
            if (!g->children.empty()) {
                emitted = true;
                output.push_back(std::move(n));
            }
            continue;
        }
        // The first node of another kind ends the scan; it and everything after it join pending.
        for (; i < nodes.size(); ++i) pending.push_back(std::move(nodes[i]));
        break;
    }
    // SIZE_MAX means that no import was found. The search stops at the first real content, so it
    // sees only the leading run.
    size_t last_import = SIZE_MAX;
    for (size_t k = 0; k < pending.size(); ++k) {
        if (is_import(pending[k]))
            last_import = k;
        else if (!is_comment_or_blank(pending[k]))
            break;
    }
    if (last_import != SIZE_MAX) {
        std::vector<CssNode> head(
            std::make_move_iterator(pending.begin()),
            std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(last_import) +
                                    1));
        move_to_lifted(head, lifted);
        // For c1, import, blank, c2, rule, last_import is 1 and rest becomes 3: c1 and the import
        // are lifted, c2 and the rule stay.
        size_t rest = last_import + 1;
        while (rest < pending.size() && pending[rest].kind() == CssKind::BlankLine) ++rest;
        if (any_non_blank(pending, rest)) emitted = true;
        for (size_t k = rest; k < pending.size(); ++k) output.push_back(std::move(pending[k]));
    } else {
        if (any_non_blank(pending)) emitted = true;
        for (CssNode& p : pending) output.push_back(std::move(p));
    }
    return output;
}

std::vector<CssNode> hoist_late_imports(std::vector<CssNode> nodes) {
    bool seen = false;
    if (!has_late_import(nodes, seen)) return nodes;
    nodes = hoist_root_imports(std::move(nodes));
    std::vector<CssNode> lifted;
    bool emitted = false;
    std::vector<CssNode> rest = lift_group_imports(std::move(nodes), lifted, emitted);
    size_t lead = 0;
    while (lead < rest.size() && rest[lead].kind() == CssKind::BlankLine) ++lead;
    for (size_t k = lead; k < rest.size(); ++k) lifted.push_back(std::move(rest[k]));
    while (!lifted.empty() && lifted.back().kind() == CssKind::BlankLine) lifted.pop_back();
    return lifted;
}

}  // namespace lirra::driver
