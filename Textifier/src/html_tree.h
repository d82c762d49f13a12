// The HTML5 tree from gumbo, read directly: parsed with the nesting limited and on a bounded,
// tracked allocator (released without gumbo's recursive destroy), walked depth-first without
// recursion.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gumbo.h>

#include "textifier/textifier.h"

namespace gumbo_support {
class TrackedParse;
}

namespace textifier {

// One node as the walk reports it: its name ("#text", "#data", "#comment", "#document" or the
// element name in lower case) and its attributes (a text node's text under "text").
class HtmlNode {
public:
    HtmlNode(const GumboNode* node, bool data);

    const std::string& name() const { return name_; }
    // A fresh attribute map, name to value.
    Attributes attributes() const;

private:
    const GumboNode* node_;
    bool data_;
    std::string name_;
};

namespace detail {

class HtmlDocument {
public:
    // Parses the text (made valid UTF-8 first, nesting cut to 512 levels). A page whose tree
    // would outgrow the memory budget gives a document without a tree (root() is null).
    static std::unique_ptr<HtmlDocument> parse(std::string_view html);
    ~HtmlDocument();

    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    const GumboNode* root() const;

private:
    HtmlDocument();
    std::unique_ptr<gumbo_support::TrackedParse> parse_;
};

// Depth-first walk without recursion: start(node, depth) before a node's children,
// end(node, depth) after them.
template <typename Start, typename End>
void walk(const HtmlDocument& doc, Start&& start, End&& end);

const GumboVector* children_of(const GumboNode* node);
bool holds_data(const GumboNode* node);

template <typename Start, typename End>
void walk(const HtmlDocument& doc, Start&& start, End&& end) {
    const GumboNode* root = doc.root();
    if (!root) return;
    struct Frame {
        const GumboNode* node;
        unsigned next;
        HtmlNode view;
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0, HtmlNode(root, false)});
    start(stack.back().view, size_t{0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const GumboVector* kids = children_of(top.node);
        if (kids && top.next < kids->length) {
            const auto* child = static_cast<const GumboNode*>(kids->data[top.next++]);
            const bool data = holds_data(top.node);
            stack.push_back({child, 0, HtmlNode(child, data)});
            start(stack.back().view, stack.size() - 1);
        } else {
            end(top.view, stack.size() - 1);
            stack.pop_back();
        }
    }
}

}  // namespace detail
}  // namespace textifier
