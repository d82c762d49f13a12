// The HTML5 tree from gumbo, read directly: parsing with a bounded, tracked allocator, an
// iterative depth-first walk, and release without gumbo's recursive destroy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gumbo.h>

#include "textifier/textifier.h"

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

// Nesting deeper than this is cut before parsing: gumbo's tree building scans its stack of open
// elements for many tags, which turns very deep pages quadratic.
inline constexpr size_t kMaxNesting = 512;

// The html with every start tag removed that would open an element deeper than max_depth
// (raw-text elements such as script and style are never removed). The nesting is estimated with
// the HTML tree-building rules that matter for depth: void elements, implied end tags of p, li,
// dt, dd, table parts and options, and end tags closing what is in scope.
std::string cap_nesting(std::string_view html, size_t max_depth, bool* changed = nullptr);

class HtmlDocument {
public:
    // Parses the text (made valid UTF-8 first). A page whose tree would outgrow the memory budget
    // gives a document without a tree (root() is null).
    static std::unique_ptr<HtmlDocument> parse(std::string_view html);
    ~HtmlDocument();

    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    const GumboNode* root() const { return output_ ? output_->document : nullptr; }
    size_t peak_bytes() const;

    struct Allocator;

private:
    HtmlDocument();
    std::string source_;  // gumbo's nodes point into it
    std::unique_ptr<Allocator> allocator_;
    GumboOutput* output_ = nullptr;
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
