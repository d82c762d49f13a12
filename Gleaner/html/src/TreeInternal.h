// Internal access to the tree for the parser, the serializer and the queries.
#pragma once

#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

#include "gleaner/html/Node.h"

namespace gleaner::html {

// What an element's name means, worked out once when the name is set.
enum ElementTrait : uint8_t {
    kVoidTrait = 1,       // no contents, no end tag
    kRawTextTrait = 2,    // text written unescaped
    kTextBlockTrait = 4,  // a word boundary in the normalised text
};

struct TreeAccess {
    static bool has(const Element& e, ElementTrait t) { return (e.traits_ & t) != 0; }
    static Element* newElement(Document& doc, std::string name, Namespace ns);
    static Node* newCharacterNode(Document& doc, NodeType type, std::string data);
    // Links a detached node at the end of parent's children, without the checks of appendChild.
    static void append(Node* parent, Node* child) { parent->link(child, nullptr); }
    static std::vector<Attribute>& attributes(Element& e) { return e.attrs_; }
    static void setDoctype(Document& doc, std::string name) {
        doc.hasDoctype_ = true;
        doc.doctypeName_ = std::move(name);
    }
};

// ASCII lower case, as HTML folds tag and attribute names.
std::string asciiLower(std::string_view s);
bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b);
inline bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Pre-order walk of the subtree below root (root included), without recursion. The visitor
// returns false to skip a node's children.
// Nodes the walks below have visited on this thread: the work a pass does, for the tests that
// check it grows linearly with the page.
extern thread_local uint64_t nodesWalked;

template <typename Visit>
void walkSubtree(const Node* root, Visit&& visit) {
    const Node* node = root;
    while (node) {
        ++nodesWalked;
        const bool descend = visit(node);
        if (descend && node->firstChild()) {
            node = node->firstChild();
            continue;
        }
        while (node && node != root && !node->nextSibling()) node = node->parent();
        if (!node || node == root) break;
        node = node->nextSibling();
    }
}

// Walk of the subtree below root with an event on entering and on leaving every node (root
// included), without recursion. enter returns false to skip a node's children (leave still runs).
template <typename Enter, typename Leave>
void walkWithLeave(const Node* root, Enter&& enter, Leave&& leave) {
    const Node* node = root;
    while (true) {
        ++nodesWalked;
        if (enter(node) && node->firstChild()) {
            node = node->firstChild();
            continue;
        }
        while (true) {
            leave(node);
            if (node == root) return;
            if (node->nextSibling()) {
                node = node->nextSibling();
                break;
            }
            node = node->parent();
        }
    }
}

// The serialization of a node and its descendants, appended to out.
void serializeNode(const Node* node, bool withSelf, std::string& out);

}  // namespace gleaner::html
