/*
 * Implements editing, lookup, copying and attribute access for a tree held together by parent and
 * sibling pointers. Edits that place a node ask canTake first, then go through unlink and link,
 * which keep the pointers of parent, neighbours and child in step. Parsed fragments and copies
 * call link directly, since their nodes are new and detached. Nodes made here enter their
 * document's arena through adopt, so detaching one frees nothing and pointers to it stay valid
 * until the document is destroyed. Elements also cache traits derived from their name, which must
 * be refreshed when the name changes.
 */
#include <algorithm>
#include <unordered_set>

#include "TreeInternal.h"

namespace gleaner::html {

thread_local uint64_t nodesWalked = 0;


// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folds both sides byte by byte without making copies. Texts of different length cannot be equal,
// because folding never changes the length.
bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

bool among(std::string_view tag, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (tag == n) return true;
    return false;
}

// The names that earn kTextBlockTrait. The void element br is listed too, so a line break carries
// the same trait as a paragraph.
bool isTextBlock(std::string_view tag) {
    static const std::unordered_set<std::string_view> names = {
        "address",   "article",  "aside",      "blockquote", "body",     "br",     "caption",
        "center",    "dd",       "details",    "dialog",     "dir",      "div",    "dl",
        "dt",        "fieldset", "figcaption", "figure",     "footer",   "form",   "frameset",
        "h1",        "h2",       "h3",         "h4",         "h5",       "h6",     "head",
        "header",    "hgroup",   "hr",         "html",       "legend",   "li",     "listing",
        "main",      "menu",     "nav",        "ol",         "optgroup", "option", "p",
        "plaintext", "pre",      "search",     "section",    "summary",  "table",  "tbody",
        "td",        "tfoot",    "th",         "thead",      "title",    "tr",     "ul",
        "xmp"};
    return names.count(tag) > 0;
}

}  // namespace

bool isVoidElement(std::string_view tag) {
    // Choosing by length first means a tag is compared with five names at most; "div" is checked
    // against the three-letter ones alone. The comparison is exact, so the tag has to be in lower
    // case already.
    switch (tag.size()) {
        case 2:
            return among(tag, {"br", "hr"});
        case 3:
            return among(tag, {"col", "img", "wbr"});
        case 4:
            return among(tag, {"area", "base", "link", "meta"});
        case 5:
            return among(tag, {"embed", "frame", "input", "param", "track"});
        case 6:
            return among(tag, {"keygen", "source"});
        case 7:
            return tag == "bgsound";
        case 8:
            return tag == "basefont";
        default:
            return false;
    }
}

bool isRawTextElement(std::string_view tag) {
    switch (tag.size()) {
        case 3:
            return tag == "xmp";
        case 5:
            return tag == "style";
        case 6:
            return among(tag, {"script", "iframe"});
        case 7:
            return tag == "noembed";
        case 8:
            return tag == "noframes";
        case 9:
            return tag == "plaintext";
        default:
            return false;
    }
}

// Traits are given only in the HTML namespace: an SVG title or script gets none, although its name
// is in the tables. This has to run whenever name_ changes, or the cached bits describe the old
// name.
void Element::updateTraits() {
    traits_ = 0;
    if (ns_ != Namespace::HTML) return;
    if (isVoidElement(name_)) traits_ |= kVoidTrait;
    if (isRawTextElement(name_)) traits_ |= kRawTextTrait;
    if (isTextBlock(name_)) traits_ |= kTextBlockTrait;
}

// --- nodes -----------------------------------------------------------------------------------

Element* Node::asElement() {
    return isElement() ? static_cast<Element*>(this) : nullptr;
}
const Element* Node::asElement() const {
    return isElement() ? static_cast<const Element*>(this) : nullptr;
}

Element* Node::parentElement() const {
    return parent_ ? parent_->asElement() : nullptr;
}

std::vector<Node*> Node::childNodes() const {
    std::vector<Node*> out;
    for (Node* c = first_; c; c = c->next_) out.push_back(c);
    return out;
}

std::vector<Element*> Node::children() const {
    std::vector<Element*> out;
    for (Node* c = first_; c; c = c->next_)
        if (Element* e = c->asElement()) out.push_back(e);
    return out;
}

Element* Node::previousElementSibling() const {
    for (Node* s = prev_; s; s = s->prev_)
        if (Element* e = s->asElement()) return e;
    return nullptr;
}

Element* Node::nextElementSibling() const {
    for (Node* s = next_; s; s = s->next_)
        if (Element* e = s->asElement()) return e;
    return nullptr;
}

// Climbs from other towards the root instead of searching below this node, so the cost is the
// depth of other. A null other gives false.
bool Node::contains(const Node* other) const {
    for (const Node* n = other; n; n = n->parent_)
        if (n == this) return true;
    return false;
}

std::string Node::nodeName() const {
    switch (type_) {
        case NodeType::Document:
            return "#document";
        case NodeType::Text:
            return "#text";
        case NodeType::Data:
            return "#data";
        case NodeType::Comment:
            return "#comment";
        case NodeType::Element:
            return static_cast<const Element*>(this)->tagName();
    }
    return {};
}

// Does nothing on documents and elements, and gives the caller no sign of it.
void Node::setData(std::string value) {
    if (type_ == NodeType::Text || type_ == NodeType::Data || type_ == NodeType::Comment)
        data_ = std::move(value);
}

// Sets pointers without any check: the caller must have made sure that child is detached and that
// before, when given, is a child of this node. A child still linked elsewhere would leave its old
// neighbours pointing at it.
void Node::link(Node* child, Node* before) {
    child->parent_ = this;
    if (!before) {
        child->prev_ = last_;
        child->next_ = nullptr;
        if (last_)
            last_->next_ = child;
        else
            first_ = child;
        last_ = child;
        return;
    }
    child->next_ = before;
    child->prev_ = before->prev_;
    if (before->prev_)
        before->prev_->next_ = child;
    else
        first_ = child;
    // Comes last, because the lines above still need the old before->prev_.
    before->prev_ = child;
}

// Closes the gap on both sides; where there is no neighbour, the parent's first_ or last_ moves
// instead. The node's own children stay attached, so a whole subtree comes loose in one step.
void Node::unlink() {
    if (!parent_) return;
    if (prev_)
        prev_->next_ = next_;
    else
        parent_->first_ = next_;
    if (next_)
        next_->prev_ = prev_;
    else
        parent_->last_ = prev_;
    parent_ = prev_ = next_ = nullptr;
}

bool Node::canTake(const Node* child) const {
    if (!child || child->type_ == NodeType::Document) return false;
    if (type_ != NodeType::Document && type_ != NodeType::Element) return false;
    // A node lives in the arena of the document that made it. Taking one from another document
    // would leave a dangling pointer here once that document is destroyed.
    if (child->doc_ != (type_ == NodeType::Document ? static_cast<const Document*>(this) : doc_))
        return false;
    // A node may not go inside itself or its own descendants (a node without children can be
    // the ancestor of nothing, which spares the walk up for every new node).
    if (!child->first_) return child != this;
    return !child->contains(this);
}

Node* Node::appendChild(Node* child) {
    if (!canTake(child)) return nullptr;
    child->unlink();
    link(child, nullptr);
    return child;
}

Node* Node::insertBefore(Node* child, Node* reference) {
    if (!reference) return appendChild(child);
    // The checks run before unlink, so a refused child stays where it was. A child equal to the
    // reference would end up linked before itself.
    if (reference->parent_ != this || child == reference || !canTake(child)) return nullptr;
    child->unlink();
    link(child, reference);
    return child;
}

Node* Node::insertAfter(Node* child, Node* reference) {
    if (!reference || reference->parent_ != this || child == reference) return nullptr;
    if (!canTake(child)) return nullptr;
    // With children A B C, insertAfter(A, B) finds C here; A is then unlinked and linked ahead of
    // C, which gives B A C. A null value means the reference is last, and link then appends.
    Node* before = reference->next_;
    if (before == child) return child;  // already right after the reference
    child->unlink();
    link(child, before);
    return child;
}

Node* Node::replaceChild(Node* replacement, Node* old) {
    if (!old || old->parent_ != this) return nullptr;
    // Nothing moves here, and unlike on the normal path the node returned is still attached.
    if (replacement == old) return old;
    if (!canTake(replacement)) return nullptr;
    // Unlinking first matters when both are siblings: with children A B, replacing B by A leaves
    // B, then A B, then A. The old node goes last because it marks the place for link.
    replacement->unlink();
    link(replacement, old);
    old->unlink();
    return old;
}

bool Node::removeChild(Node* child) {
    if (!child || child->parent_ != this) return false;
    child->unlink();
    return true;
}

bool Node::remove() {
    if (!parent_) return false;
    unlink();
    return true;
}

Status Node::replaceWith(Node* replacement) {
    if (!parent_) return Status::failure("the node has no parent");
    if (!parent_->replaceChild(replacement, this))
        return Status::failure("the replacement cannot take this node's place");
    return {};
}

// Each unlink moves first_ on to the next sibling, which is what ends the loop. The removed nodes
// keep their own subtrees.
void Node::removeChildren() {
    while (first_) first_->unlink();
}

Node* Node::clone() const {
    Document* doc = type_ == NodeType::Document ? nullptr : doc_;
    if (!doc) return nullptr;  // documents are not copied
    auto copyOne = [doc](const Node* n) -> Node* {
        if (const Element* e = n->asElement()) {
            Element* c = TreeAccess::newElement(*doc, e->tagName(), e->ns());
            TreeAccess::attributes(*c) = e->attributes();
            return c;
        }
        return TreeAccess::newCharacterNode(*doc, n->type_, n->data_);
    };
    Node* top = copyOne(this);
    // Walk the original in pre-order, keeping the copy of the current parent beside it.
    std::vector<std::pair<const Node*, Node*>> stack;
    stack.emplace_back(this, top);
    while (!stack.empty()) {
        auto [orig, copy] = stack.back();
        stack.pop_back();
        // Children are pushed in reverse so that each copy is appended in order; appending
        // happens immediately, so order holds regardless of the walk.
        std::vector<std::pair<const Node*, Node*>> kids;
        for (const Node* c = orig->first_; c; c = c->next_) {
            Node* cc = copyOne(c);
            copy->link(cc, nullptr);
            // A leaf is complete once copied, so only nodes with children are put on the stack.
            if (c->first_) kids.emplace_back(c, cc);
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return top;
}

std::string Node::outerHTML() const {
    std::string out;
    // A document has no tag of its own to write, so the flag is false for it and its outerHTML
    // equals its innerHTML.
    serializeNode(this, type_ != NodeType::Document, out);
    return out;
}

std::string Node::innerHTML() const {
    std::string out;
    serializeNode(this, false, out);
    return out;
}

std::vector<Element*> Node::allElements() const {
    std::vector<Element*> out;
    walkSubtree(this, [&](const Node* n) {
        // The walk sees const nodes; the cast hands out editable ones, even when the lookup starts
        // from a const node.
        if (n->isElement()) out.push_back(const_cast<Element*>(static_cast<const Element*>(n)));
        return true;
    });
    return out;
}

std::vector<Element*> Node::getElementsByTag(std::string_view tag) const {
    // HTML names are stored in lower case, so lowering the wanted name once makes a plain
    // comparison enough for them.
    const std::string want = asciiLower(tag);
    std::vector<Element*> out;
    walkSubtree(this, [&](const Node* n) {
        if (const Element* e = n->asElement(); e && e->tagName() == want)
            out.push_back(const_cast<Element*>(e));
        return true;
    });
    return out;
}

std::vector<Element*> Node::getElementsByClass(std::string_view className) const {
    std::vector<Element*> out;
    walkSubtree(this, [&](const Node* n) {
        if (const Element* e = n->asElement(); e && e->hasClass(className))
            out.push_back(const_cast<Element*>(e));
        return true;
    });
    return out;
}

std::vector<Element*> Node::getElementsByAttribute(std::string_view name) const {
    std::vector<Element*> out;
    walkSubtree(this, [&](const Node* n) {
        if (const Element* e = n->asElement(); e && e->hasAttr(name))
            out.push_back(const_cast<Element*>(e));
        return true;
    });
    return out;
}

// --- elements --------------------------------------------------------------------------------

void Element::setTagName(std::string_view name) {
    // SVG and MathML names keep their case, which has meaning there, as in linearGradient.
    name_ = ns_ == Namespace::HTML ? asciiLower(name) : std::string(name);
    updateTraits();
}

namespace {

// A template, so that the same search gives const iterators to the readers and mutable ones to
// setAttr and removeAttr. The first match wins.
template <typename Attrs>
auto findAttr(Attrs& attrs, std::string_view name) {
    return std::find_if(attrs.begin(), attrs.end(),
                        [&](const Attribute& a) { return asciiEqualsIgnoreCase(a.name, name); });
}

}  // namespace

bool Element::hasAttr(std::string_view name) const {
    return findAttr(attrs_, name) != attrs_.end();
}

// The pointer leads into attrs_, so adding or removing an attribute can leave it dangling. attrOr
// returns a copy instead.
const std::string* Element::attr(std::string_view name) const {
    auto it = findAttr(attrs_, name);
    return it == attrs_.end() ? nullptr : &it->value;
}

std::string Element::attrOr(std::string_view name, std::string_view fallback) const {
    const std::string* v = attr(name);
    return v ? *v : std::string(fallback);
}

void Element::setAttr(std::string_view name, std::string_view value) {
    // An existing attribute keeps its place and spelling and only takes the new value; a new one
    // goes to the end in lower case. Setting "HREF" on an element that has "href" therefore adds
    // no duplicate.
    auto it = findAttr(attrs_, name);
    if (it != attrs_.end())
        it->value = std::string(value);
    else
        attrs_.push_back({asciiLower(name), std::string(value)});
}

bool Element::removeAttr(std::string_view name) {
    auto it = findAttr(attrs_, name);
    if (it == attrs_.end()) return false;
    attrs_.erase(it);
    return true;
}

// Compares whole tokens, case included. In " ab  b" a search for "b" skips the first space,
// rejects "ab" and matches the second token. A name with white space in it never matches, since no
// token holds any.
bool Element::hasClass(std::string_view name) const {
    if (name.empty()) return false;
    const std::string* cls = attr("class");
    if (!cls) return false;
    std::string_view s = *cls;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isAsciiSpace(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !isAsciiSpace(s[j])) ++j;
        if (j > i && s.substr(i, j - i) == name) return true;
        i = j;
    }
    return false;
}

Status Element::setInnerHTML(std::string_view html) {
    std::vector<Node*> nodes;
    // Parsing comes before the removal, so the old children are still in place when it fails.
    Status st = doc_->parseFragment(html, name_, ns_, &nodes);
    if (!st) return st;
    removeChildren();
    for (Node* n : nodes) link(n, nullptr);
    return {};
}

Status Element::appendHTML(std::string_view html) {
    std::vector<Node*> nodes;
    Status st = doc_->parseFragment(html, name_, ns_, &nodes);
    if (!st) return st;
    for (Node* n : nodes) link(n, nullptr);
    return {};
}

Status Element::setOuterHTML(std::string_view html) {
    Node* parent = parent_;
    if (!parent) return Status::failure("the element has no parent");
    // The parent of a top-level element is the document, which has no tag name to parse against,
    // so body stands in as the context.
    const Element* context = parent->asElement();
    std::vector<Node*> nodes;
    Status st = doc_->parseFragment(html, context ? context->tagName() : "body",
                                    context ? context->ns() : Namespace::HTML, &nodes);
    if (!st) return st;
    // This element marks the place while the new nodes go in before it one by one, which keeps
    // their order, and it is detached only afterwards. When the HTML yields no nodes, the element
    // is simply removed.
    for (Node* n : nodes) parent->link(n, this);
    unlink();
    return {};
}

void Element::setText(std::string_view text) {
    // The removed children stay alive in the arena, so text may be a view of an old child's data.
    // Empty text leaves the element without children.
    removeChildren();
    if (text.empty()) return;
    // The cached trait decides, not the name alone: an HTML script gets a data node, which text()
    // leaves out, while an SVG script gets a text node.
    const NodeType kind = TreeAccess::has(*this, kRawTextTrait) ? NodeType::Data : NodeType::Text;
    link(TreeAccess::newCharacterNode(*doc_, kind, std::string(text)), nullptr);
}

// --- document --------------------------------------------------------------------------------

Document::Document(std::string baseUri)
    : Node(NodeType::Document, this), baseUri_(std::move(baseUri)) {}

Document::~Document() {
    // Nodes point at each other but own nothing: dropping the arena frees them one by one.
    first_ = last_ = nullptr;
}

std::unique_ptr<Document> Document::create(std::string baseUri) {
    // Uses new directly because the constructor is private and std::make_unique could not reach
    // it.
    return std::unique_ptr<Document>(new Document(std::move(baseUri)));
}

// The arena holds owning pointers, so when the vector grows the nodes themselves do not move and
// raw pointers handed out earlier stay valid.
template <typename T>
T* Document::adopt(std::unique_ptr<T> node) {
    T* raw = node.get();
    arena_.push_back(std::move(node));
    return raw;
}

Element* TreeAccess::newElement(Document& doc, std::string name, Namespace ns) {
    return doc.adopt(std::unique_ptr<Element>(new Element(&doc, std::move(name), ns)));
}

namespace {
// Node's constructor is protected, so this subclass exists to make text, data and comment nodes,
// which need no field beyond data_.
struct CharacterNode : Node {
    CharacterNode(NodeType type, Document* doc) : Node(type, doc) {}
};
}  // namespace

Node* TreeAccess::newCharacterNode(Document& doc, NodeType type, std::string data) {
    Node* n = doc.adopt(std::unique_ptr<Node>(new CharacterNode(type, &doc)));
    n->data_ = std::move(data);
    return n;
}

Element* Document::createElement(std::string_view tag, Namespace ns) {
    return TreeAccess::newElement(*this, ns == Namespace::HTML ? asciiLower(tag) : std::string(tag),
                                  ns);
}

Node* Document::createText(std::string_view text) {
    return TreeAccess::newCharacterNode(*this, NodeType::Text, std::string(text));
}

Node* Document::createData(std::string_view text) {
    return TreeAccess::newCharacterNode(*this, NodeType::Data, std::string(text));
}

Node* Document::createComment(std::string_view text) {
    return TreeAccess::newCharacterNode(*this, NodeType::Comment, std::string(text));
}

Element* Document::documentElement() const {
    // Passes over comments and other nodes that stand before the root element; an empty document
    // gives null.
    for (Node* c = firstChild(); c; c = c->nextSibling())
        if (Element* e = c->asElement()) return e;
    return nullptr;
}

Element* Document::head() const {
    Element* root = documentElement();
    if (!root) return nullptr;
    // Looks at direct children of the root only, so a head nested deeper is not found.
    for (Element* e : root->children())
        if (e->tagName() == "head") return e;
    return nullptr;
}

Element* Document::body() const {
    Element* root = documentElement();
    if (!root) return nullptr;
    // A frameset page has a frameset where others have a body, so either one is accepted and the
    // first in order wins.
    for (Element* e : root->children())
        if (e->tagName() == "body" || e->tagName() == "frameset") return e;
    return nullptr;
}

std::string Document::title() const {
    // Searches the whole document and not just the head, then takes the first match in document
    // order.
    auto titles = getElementsByTag("title");
    return titles.empty() ? std::string() : titles.front()->text();
}

}  // namespace gleaner::html
