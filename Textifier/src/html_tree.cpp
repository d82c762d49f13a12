/*
 * Parses HTML into a gumbo tree and presents its nodes as a name with an attribute map. The text
 * is made valid UTF-8 before parsing, and the resulting document owns the tree. The header's walk
 * starts at root(), descends through children_of and asks holds_data how to label text children.
 * Node views only borrow from the tree, so the document must outlive them.
 */
#include "html_tree.h"

#include "gumbo_support/TrackedParse.h"

namespace textifier {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Gumbo has no normalized name for an unknown tag, so it is cut from the source text: <My-Tag
// id="x"> gives "my-tag". The piece is a local copy, which leaves the node unchanged.
std::string element_name(const GumboElement& el) {
    if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
    GumboStringPiece piece = el.original_tag;
    if (!piece.data || piece.length == 0) return "";
    gumbo_tag_from_original_text(&piece);
    return lower_ascii(std::string_view(piece.data, piece.length));
}

}  // namespace

HtmlNode::HtmlNode(const GumboNode* node, bool data) : node_(node), data_(data) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT: name_ = "#document"; break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: name_ = element_name(node->v.element); break;
        case GUMBO_NODE_COMMENT: name_ = "#comment"; break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE: name_ = data ? "#data" : "#text"; break;
    }
}

Attributes HtmlNode::attributes() const {
    Attributes out;
    switch (node_->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboVector& attrs = node_->v.element.attributes;
            for (unsigned i = 0; i < attrs.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
                // gumbo already keeps only the first of repeated attributes.
                if (!out.get(a->name)) out.set(a->name, a->value ? a->value : "");
            }
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            // Data nodes get an empty map, so script and style contents never appear under "text".
            if (!data_) out.set("text", node_->v.text.text ? node_->v.text.text : "");
            break;
        default: break;
    }
    return out;
}

namespace detail {

// Null marks a leaf, which walk ends at once. Text and comment nodes use another member of the
// union, so their children must not be read.
const GumboVector* children_of(const GumboNode* node) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
        default: return nullptr;
    }
}

// Script and style contents are data, not text.
bool holds_data(const GumboNode* node) {
    // The type is tested first because v.element holds a tag only for element nodes.
    if (node->type != GUMBO_NODE_ELEMENT) return false;
    GumboTag tag = node->v.element.tag;
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE;
}

HtmlDocument::HtmlDocument() = default;

// Defined here because the header only forward-declares TrackedParse, and unique_ptr needs the
// complete type to delete it.
HtmlDocument::~HtmlDocument() = default;

const GumboNode* HtmlDocument::root() const {
    return parse_ && parse_->output() ? parse_->output()->document : nullptr;
}

std::unique_ptr<HtmlDocument> HtmlDocument::parse(std::string_view html) {
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<HtmlDocument> doc(new HtmlDocument());
    doc->parse_ = std::make_unique<gumbo_support::TrackedParse>(valid_utf8(html));
    return doc;
}

}  // namespace detail
}  // namespace textifier
