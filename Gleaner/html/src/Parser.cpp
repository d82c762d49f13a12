// gumbo's HTML5 parse (nesting limited, on a tracked and bounded allocator), copied into the
// tree.
#include <cstring>

#include <gumbo.h>

#include "TreeInternal.h"
#include "gleaner/html/Text.h"
#include "gumbo_support/TrackedParse.h"

namespace gleaner::html {

namespace {

// Gumbo keeps child lists in a union, so the node type must be tested before either member is
// read. Text, comment and similar nodes give null, which callers take as having no children.
const GumboVector* childrenOf(const GumboNode* n) {
    switch (n->type) {
        case GUMBO_NODE_DOCUMENT:
            return &n->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &n->v.element.children;
        default:
            return nullptr;
    }
}

Namespace toNamespace(GumboNamespaceEnum ns) {
    switch (ns) {
        case GUMBO_NAMESPACE_SVG:
            return Namespace::SVG;
        case GUMBO_NAMESPACE_MATHML:
            return Namespace::MathML;
        default:
            return Namespace::HTML;
    }
}

// For a known SVG tag the source spelling goes through gumbo's SVG table, which restores mixed
// case such as foreignObject; a name not in that table falls back to the lower-case one. An
// unknown tag has no name in the enum, so it is cut from the source: "<My-Tag a=1>" gives
// "my-tag". With no source text either, the name is empty.
std::string elementName(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            GumboStringPiece piece = e.original_tag;
            // This call narrows the piece in place to the bare tag name, so it works on a local
            // copy and the parse tree stays as it was.
            gumbo_tag_from_original_text(&piece);
            if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
        }
        return gumbo_normalized_tagname(e.tag);
    }
    GumboStringPiece piece = e.original_tag;
    if (!piece.data || piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return asciiLower(std::string_view(piece.data, piece.length));
}

// Gumbo splits a foreign attribute into a namespace and a local name; the prefix is joined on
// again here, so "href" in the XLink namespace becomes "xlink:href".
std::string attributeName(const GumboAttribute& a) {
    switch (a.attr_namespace) {
        case GUMBO_ATTR_NAMESPACE_XLINK:
            return std::string("xlink:") + a.name;
        case GUMBO_ATTR_NAMESPACE_XML:
            return std::string("xml:") + a.name;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            // The default declaration has the local name "xmlns" and must not get the prefix
            // twice, while "xlink" becomes "xmlns:xlink".
            return std::strcmp(a.name, "xmlns") == 0 ? std::string(a.name)
                                                     : std::string("xmlns:") + a.name;
        default:
            return a.name;
    }
}

// Makes the copy of one node without its children and without linking it; copyChildren does both.
// The flag matters only for character nodes, which become Data under a raw text element and Text
// elsewhere.
Node* copyOne(Document& doc, const GumboNode* g, bool rawTextParent) {
    switch (g->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& ge = g->v.element;
            Element* e =
                TreeAccess::newElement(doc, elementName(ge), toNamespace(ge.tag_namespace));
            auto& attrs = TreeAccess::attributes(*e);
            attrs.reserve(ge.attributes.length);
            for (unsigned i = 0; i < ge.attributes.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(ge.attributes.data[i]);
                attrs.push_back({attributeName(*a), a->value ? a->value : ""});
            }
            return e;
        }
        case GUMBO_NODE_COMMENT:
            return TreeAccess::newCharacterNode(doc, NodeType::Comment,
                                                g->v.text.text ? g->v.text.text : "");
        default:
            return TreeAccess::newCharacterNode(doc,
                                                rawTextParent ? NodeType::Data : NodeType::Text,
                                                g->v.text.text ? g->v.text.text : "");
    }
}

bool holdsRawText(const Node* n) {
    const Element* e = n->asElement();
    return e && TreeAccess::has(*e, kRawTextTrait);
}

// Copies the children of a gumbo node under target (or into nodes, detached), without recursion.
void copyChildren(Document& doc, const GumboNode* from, Node* target, bool rawTextTarget,
                  std::vector<Node*>* nodes) {
    struct Frame {
        const GumboNode* g;
        Node* copy;
        unsigned next;
    };
    std::vector<Frame> stack;
    // All children of g are copied and linked before any grandchild, so siblings keep source order
    // although the stack takes the last one first. Top-level copies go to nodes if it is given,
    // otherwise under target, so one of the two must be non-null.
    auto addKids = [&](const GumboNode* g, Node* copy, bool raw, bool top) {
        const GumboVector* kids = childrenOf(g);
        if (!kids) return;
        for (unsigned i = 0; i < kids->length; ++i) {
            const auto* child = static_cast<const GumboNode*>(kids->data[i]);
            Node* c = copyOne(doc, child, raw);
            if (top && nodes)
                nodes->push_back(c);
            else
                TreeAccess::append(copy, c);
            if (childrenOf(child) && childrenOf(child)->length) stack.push_back({child, c, 0});
        }
    };
    addKids(from, target, rawTextTarget, true);
    while (!stack.empty()) {
        // Taken by value and popped first, because addKids pushes to the same vector and may move
        // its storage.
        Frame f = stack.back();
        stack.pop_back();
        addKids(f.g, f.copy, holdsRawText(f.copy), false);
    }
}

GumboTag contextTag(std::string_view tag) {
    if (tag.empty()) return GUMBO_TAG_DIV;
    // The view need not end in a null byte, which gumbo_tag_enum requires, hence the copy.
    const std::string name(tag);
    GumboTag t = gumbo_tag_enum(name.c_str());
    // Custom elements parse their contents as a division would.
    return t == GUMBO_TAG_UNKNOWN || t == GUMBO_TAG_LAST ? GUMBO_TAG_DIV : t;
}

}  // namespace

// Returns null when the parse yields no output. Names and values are copied as strings while run
// still holds the gumbo tree.
std::unique_ptr<Document> Document::parse(std::string_view html, std::string baseUri) {
    gumbo_support::TrackedParse run(validUtf8(html));
    if (!run.output()) return nullptr;
    std::unique_ptr<Document> doc(new Document(std::move(baseUri)));
    const GumboNode* gdoc = run.output()->document;
    if (gdoc->v.document.has_doctype)
        TreeAccess::setDoctype(*doc, gdoc->v.document.name ? gdoc->v.document.name : "");
    copyChildren(*doc, gdoc, doc.get(), false, nullptr);
    return doc;
}

Status Document::parseFragment(std::string_view html, std::string_view contextTagName,
                               Namespace contextNs, std::vector<Node*>* nodes) {
    GumboNamespaceEnum ns = contextNs == Namespace::SVG      ? GUMBO_NAMESPACE_SVG
                            : contextNs == Namespace::MathML ? GUMBO_NAMESPACE_MATHML
                                                             : GUMBO_NAMESPACE_HTML;
    GumboTag tag = contextNs == Namespace::HTML
                       ? contextTag(asciiLower(contextTagName))
                       : gumbo_tag_enum(std::string(contextTagName).c_str());
    // Needed for SVG and MathML contexts, whose tag comes straight from gumbo; contextTag has
    // already done this for HTML.
    if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_LAST) tag = GUMBO_TAG_DIV;
    gumbo_support::TrackedParse run(validUtf8(html), tag, ns);
    if (!run.output()) return Status::failure("the HTML is too large to be made into a tree");
    // A fragment's nodes are the children of the root element gumbo makes for it.
    const bool raw = contextNs == Namespace::HTML && isRawTextElement(asciiLower(contextTagName));
    // The root that gumbo makes is not copied, so there is no Element to ask for its raw text
    // trait; the flag comes from the context name instead. A "script" context in HTML thus yields
    // Data nodes at the top level.
    copyChildren(*this, run.output()->root, nullptr, raw, nodes);
    return {};
}

}  // namespace gleaner::html
