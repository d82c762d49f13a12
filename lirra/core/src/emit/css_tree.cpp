#include "emit/css_tree.h"

#include "arena/arena.h"

namespace lirra {
namespace {

// While one list is being released, the lists inside it wait here instead of being released by
// recursion.
struct ReleaseQueue {
    bool active = false;
    std::vector<std::vector<CssNode>> nodes;
    std::vector<std::vector<CssChild>> children;
};
// Every list released reaches it.
ReleaseQueue& release_queue() { return arena::ThreadRecord<ReleaseQueue>::get(); }

template <class T>
void release(std::vector<T>& list) {
    ReleaseQueue& q = release_queue();
    if (q.active) {
        if constexpr (std::is_same_v<T, CssNode>)
            q.nodes.push_back(std::move(list));
        else
            q.children.push_back(std::move(list));
        return;
    }
    q.active = true;
    { std::vector<T> own = std::move(list); }
    while (!q.nodes.empty() || !q.children.empty()) {
        if (!q.nodes.empty()) {
            std::vector<CssNode> next = std::move(q.nodes.back());
            q.nodes.pop_back();
        } else {
            std::vector<CssChild> next = std::move(q.children.back());
            q.children.pop_back();
        }
    }
    q.active = false;
}

}  // namespace

CssChildList::CssChildList(std::vector<CssChild>&& v) noexcept : std::vector<CssChild>(std::move(v)) {}
CssChildList& CssChildList::operator=(std::vector<CssChild>&& v) noexcept {
    std::vector<CssChild>::operator=(std::move(v));
    return *this;
}
CssNodeList::CssNodeList(std::vector<CssNode>&& v) noexcept : std::vector<CssNode>(std::move(v)) {}
CssNodeList& CssNodeList::operator=(std::vector<CssNode>&& v) noexcept {
    std::vector<CssNode>::operator=(std::move(v));
    return *this;
}

CssChildList::~CssChildList() {
    if (!empty()) release<CssChild>(*this);
}

CssNodeList::~CssNodeList() {
    if (!empty()) release<CssNode>(*this);
}

}  // namespace lirra
