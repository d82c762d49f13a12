// A mutable HTML document tree: gumbo's HTML5 parse copied into document, element, text, data
// and comment nodes that the owner document keeps alive until it is destroyed.
//
// Nodes are handed out as plain pointers. A node removed from the tree stays valid (detached)
// for the life of its document, so lists taken before an edit can still be walked after it.
// Every walk is iterative: trees of any depth are read, edited, copied and freed without
// recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner::html {

enum class NodeType { Document, Element, Text, Data, Comment };
enum class Namespace { HTML, SVG, MathML };

class Document;
class Element;

// The outcome of an edit or a parse that can fail, with a message for diagnostics.
struct Status {
    bool ok = true;
    std::string error;

    static Status failure(std::string message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

struct Attribute {
    std::string name;
    std::string value;
};

class Node {
  public:
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    NodeType type() const { return type_; }
    bool isElement() const { return type_ == NodeType::Element; }
    Element* asElement();
    const Element* asElement() const;

    Document* ownerDocument() const { return doc_; }
    Node* parent() const { return parent_; }
    // The parent when it is an element (none for a child of the document or a detached node).
    Element* parentElement() const;
    Node* firstChild() const { return first_; }
    Node* lastChild() const { return last_; }
    Node* previousSibling() const { return prev_; }
    Node* nextSibling() const { return next_; }
    bool hasChildren() const { return first_ != nullptr; }
    std::vector<Node*> childNodes() const;
    std::vector<Element*> children() const;
    Element* previousElementSibling() const;
    Element* nextElementSibling() const;
    // True when this node is other or one of its ancestors.
    bool contains(const Node* other) const;

    // "#document", "#text", "#data", "#comment", or the element's tag name.
    std::string nodeName() const;
    // The characters of a text, data or comment node (empty for the others).
    const std::string& data() const { return data_; }
    void setData(std::string value);

    // Edits. A node that is moved is detached from its old place first. An edit that would put
    // a node inside itself or its descendants, move a node between documents, move a document,
    // or give a text, data or comment node children is refused (null or false, tree unchanged).
    Node* appendChild(Node* child);
    Node* insertBefore(Node* child, Node* reference);
    Node* insertAfter(Node* child, Node* reference);
    Node* replaceChild(Node* replacement, Node* old);
    bool removeChild(Node* child);
    // Detaches this node from its parent; false when it has none.
    bool remove();
    Status replaceWith(Node* replacement);
    void removeChildren();
    // A deep copy in the same document, detached.
    Node* clone() const;

    // Serialization (HTML5 rules: void elements, raw-text contents, escaping).
    std::string outerHTML() const;
    std::string innerHTML() const;
    // The text with runs of white space collapsed to one space, a space at the boundaries of
    // block elements and line breaks, and no space at either end. Data and comments are left out.
    std::string text() const;
    // Where an element's text() lies in this node's text(): the bytes [begin, end).
    struct TextSpan {
        const Element* element;
        size_t begin;
        size_t end;
    };
    // The text of text(), made in the same one walk, with the span of every element below this
    // node (itself included), in document order.
    std::string textWithSpans(std::vector<TextSpan>& spans) const;

    // Lookups over this node and everything below it, in document order (the node itself first
    // when it is an element).
    std::vector<Element*> allElements() const;
    std::vector<Element*> getElementsByTag(std::string_view tag) const;
    std::vector<Element*> getElementsByClass(std::string_view className) const;
    std::vector<Element*> getElementsByAttribute(std::string_view name) const;
    // Selector matches (see Selector.h); an invalid selector matches nothing.
    std::vector<Element*> select(std::string_view selector) const;
    Element* selectFirst(std::string_view selector) const;

  protected:
    Node(NodeType type, Document* doc) : type_(type), doc_(doc) {}

  private:
    friend class Document;
    friend class Element;
    friend struct TreeAccess;

    void link(Node* child, Node* before);  // child must be detached; before null: at the end
    void unlink();
    bool canTake(const Node* child) const;

    NodeType type_;
    Document* doc_;
    Node* parent_ = nullptr;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    Node* prev_ = nullptr;
    Node* next_ = nullptr;
    std::string data_;
};

class Element : public Node {
  public:
    // Lower case for HTML elements.
    const std::string& tagName() const { return name_; }
    void setTagName(std::string_view name);
    Namespace ns() const { return ns_; }

    const std::vector<Attribute>& attributes() const { return attrs_; }
    bool hasAttr(std::string_view name) const;
    // The value, or null when the attribute is absent.
    const std::string* attr(std::string_view name) const;
    // The value, or the empty text when absent.
    std::string attrOr(std::string_view name, std::string_view fallback = {}) const;
    void setAttr(std::string_view name, std::string_view value);
    bool removeAttr(std::string_view name);

    std::string id() const { return attrOr("id"); }
    std::string className() const { return attrOr("class"); }
    bool hasClass(std::string_view name) const;

    // Replaces the children by the nodes of the HTML parsed as a fragment in the context of this
    // element. Fails (tree unchanged) when the parse cannot be made.
    Status setInnerHTML(std::string_view html);
    // Parses the HTML in the context of this element and appends the nodes at the end.
    Status appendHTML(std::string_view html);
    // Replaces this element by the nodes of the HTML parsed in its parent's context.
    Status setOuterHTML(std::string_view html);
    // Replaces the children by one text node (a data node in script, style and the other
    // raw-text elements).
    void setText(std::string_view text);

  private:
    friend class Document;
    friend struct TreeAccess;
    Element(Document* doc, std::string name, Namespace ns)
        : Node(NodeType::Element, doc), name_(std::move(name)), ns_(ns) {
        updateTraits();
    }
    void updateTraits();

    std::string name_;
    Namespace ns_;
    uint8_t traits_ = 0;  // what the name means to the serializer and the text (see TreeAccess)
    std::vector<Attribute> attrs_;
};

class Document : public Node {
  public:
    // Parses a whole page (made valid UTF-8, nesting beyond the supported depth flattened).
    // Null when the page cannot be made into a tree: one that would need far more memory than
    // its size warrants.
    static std::unique_ptr<Document> parse(std::string_view html, std::string baseUri = {});
    // An empty document.
    static std::unique_ptr<Document> create(std::string baseUri = {});
    ~Document() override;

    const std::string& baseUri() const { return baseUri_; }
    void setBaseUri(std::string uri) { baseUri_ = std::move(uri); }
    bool hasDoctype() const { return hasDoctype_; }
    const std::string& doctypeName() const { return doctypeName_; }

    Element* createElement(std::string_view tag, Namespace ns = Namespace::HTML);
    Node* createText(std::string_view text);
    Node* createData(std::string_view text);
    Node* createComment(std::string_view text);

    // The first element child of the document, and the first head and body inside it.
    Element* documentElement() const;
    Element* head() const;
    Element* body() const;
    // The whitespace-normalised text of the first title element (empty without one).
    std::string title() const;

    // Parses HTML as a fragment in the context of an element with this tag name; the nodes
    // belong to this document and are detached. Fails when the parse cannot be made.
    Status parseFragment(std::string_view html, std::string_view contextTag, Namespace contextNs,
                         std::vector<Node*>* nodes);

    // Number of nodes made for this document so far (detached ones included).
    size_t nodeCount() const { return arena_.size(); }

  private:
    friend struct TreeAccess;
    explicit Document(std::string baseUri);
    template <typename T>
    T* adopt(std::unique_ptr<T> node);

    std::string baseUri_;
    bool hasDoctype_ = false;
    std::string doctypeName_;
    std::vector<std::unique_ptr<Node>> arena_;
};

// Elements that never have contents and no end tag in HTML.
bool isVoidElement(std::string_view tag);
// Elements whose text is written without escaping (script, style and the like).
bool isRawTextElement(std::string_view tag);

}  // namespace gleaner::html
