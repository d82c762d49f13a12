/*
 * Filters a parsed tree in place against a whitelist: one pre-order walk unwraps elements that are
 * not allowed, drops nodes other than elements and text, and strips attributes, link targets with
 * an unlisted scheme among them. The text form parses into a scratch document, runs the same walk
 * below a temporary body and serializes what is left. The walk picks its next node before it
 * detaches the current one, because a detached node has no links left to follow.
 */
#include "gleaner/html/Cleaner.h"

#include "TreeInternal.h"

namespace gleaner::html {

bool isSafeLinkTarget(std::string_view target) {
    size_t b = 0, e = target.size();
    while (b < e && static_cast<unsigned char>(target[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(target[e - 1]) <= 0x20) --e;
    std::string t;
    for (size_t i = b; i < e; ++i)
        if (target[i] != '\t' && target[i] != '\n' && target[i] != '\r') t += target[i];
    if (t.empty() || t[0] == '#') return true;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(t[0])) return true;  // no scheme: a relative address
    size_t i = 1;
    while (i < t.size() && (alpha(t[i]) || (t[i] >= '0' && t[i] <= '9') || t[i] == '+' ||
                            t[i] == '-' || t[i] == '.'))
        ++i;
    // A colon ends a scheme only when nothing but scheme characters stand before it: "a/b:c" stops
    // at the slash and counts as relative, while "FTP:x" stops at the colon and fails the list
    // below.
    if (i >= t.size() || t[i] != ':') return true;  // a relative path such as "page.html"
    const std::string scheme = asciiLower(std::string_view(t).substr(0, i));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool Cleaner::allowedAttribute(const std::string& tag, const std::string& name) const {
    for (const std::string& key : {tag, std::string("*")}) {
        auto it = safelist_.attributes.find(key);
        if (it != safelist_.attributes.end() && it->second.count(name)) return true;
    }
    return false;
}

void Cleaner::clean(Element& root) const {
    // The next node of a pre-order walk that skips the children of n.
    auto after = [&root](Node* n) -> Node* {
        while (n && n != &root) {
            if (n->nextSibling()) return n->nextSibling();
            n = n->parent();
        }
        return nullptr;
    };
    Node* node = root.firstChild();
    while (node) {
        Element* e = node->asElement();
        if (!e) {
            Node* next = after(node);
            // Data nodes go even below an allowed element, so whitelisting a raw-text element does
            // not keep them.
            if (node->type() != NodeType::Text) node->remove();
            node = next;
            continue;
        }
        if (!safelist_.tags.count(e->tagName())) {
            if (isRawTextElement(e->tagName())) e->removeChildren();
            Node* first = e->firstChild();
            // The children come next, so they are checked in their new place under parent. Without
            // children the walk goes past e, and that step is worked out while e is still linked.
            Node* next = first ? first : after(e);
            Node* parent = e->parent();
            while (Node* c = e->firstChild()) parent->insertBefore(c, e);
            e->remove();
            node = next;
            continue;
        }
        auto& attrs = TreeAccess::attributes(*e);
        std::erase_if(attrs, [&](const Attribute& a) {
            if (!allowedAttribute(e->tagName(), a.name)) return true;
            return (a.name == "href" || a.name == "src") && !isSafeLinkTarget(a.value);
        });
        node = e->firstChild() ? e->firstChild() : after(e);
    }
}

std::string Cleaner::clean(std::string_view bodyHtml) const {
    auto doc = Document::create();
    std::vector<Node*> nodes;
    if (!doc->parseFragment(bodyHtml, "body", Namespace::HTML, &nodes)) return {};
    Element* body = doc->createElement("body");
    for (Node* n : nodes) body->appendChild(n);
    clean(*body);
    return body->innerHTML();
}

}  // namespace gleaner::html
