// HTML5 serialization and the whitespace-normalised text of the tree.
#include "TreeInternal.h"

namespace gleaner::html {

namespace {

void escapeInto(std::string_view s, bool attribute, std::string& out) {
    // Start of the stretch not yet written. Plain runs are appended in one piece: for "a<b" the
    // loop writes "a" and "&lt;" at index 1, sets this to 2, and the last append writes "b".
    size_t copied = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char* rep = nullptr;
        size_t skip = 1;
        switch (c) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '"':
                // A double quote needs escaping only inside an attribute value, which
                // writeStartTag puts between double quotes.
                if (attribute) rep = "&quot;";
                break;
            case '\xC2':
                // A no-break space is the two bytes C2 A0 in UTF-8. C2 before any other byte
                // begins a different character and is left as it is.
                if (i + 1 < s.size() && s[i + 1] == '\xA0') {
                    rep = "&nbsp;";
                    skip = 2;
                }
                break;
            default:
                break;
        }
        if (!rep) continue;
        out.append(s.substr(copied, i - copied));
        out.append(rep);
        // The loop adds one itself, so only the extra byte is skipped here: a no-break space at 3
        // moves i to 4 and copied to 5.
        i += skip - 1;
        copied = i + 1;
    }
    out.append(s.substr(copied));
}

// The parent decides, not the node's own type: a Data node outside a raw text element is escaped,
// and a Text node inside one is not. A node without a parent is escaped.
bool writesRaw(const Node* charNode) {
    const Element* parent = charNode->parentElement();
    return parent && TreeAccess::has(*parent, kRawTextTrait);
}

void writeCharacterNode(const Node* n, std::string& out) {
    switch (n->type()) {
        case NodeType::Comment:
            out += "<!--";
            out += n->data();
            out += "-->";
            break;
        case NodeType::Text:
        case NodeType::Data:
            if (writesRaw(n))
                out += n->data();
            else
                escapeInto(n->data(), false, out);
            break;
        default:
            break;
    }
}

bool servesAsVoid(const Element* e) {
    return TreeAccess::has(*e, kVoidTrait);
}

void writeStartTag(const Element* e, std::string& out) {
    out += '<';
    out += e->tagName();
    for (const Attribute& a : e->attributes()) {
        out += ' ';
        out += a.name;
        out += "=\"";
        escapeInto(a.value, true, out);
        out += '"';
    }
    out += '>';
    // The parser drops one line feed right after these start tags; write one back so that a
    // leading line feed of the contents survives a round trip.
    const std::string& t = e->tagName();
    // For a pre whose text is "\nx" this gives "<pre>\n\nx"; the parser drops the first line feed
    // and the text is "\nx" again. Foreign elements with these names are left out because the
    // parser rule is for HTML.
    if (e->ns() == Namespace::HTML && (t == "pre" || t == "textarea" || t == "listing")) {
        const Node* first = e->firstChild();
        if (first && first->type() == NodeType::Text && !first->data().empty() &&
            first->data()[0] == '\n')
            out += '\n';
    }
}

void writeEndTag(const Element* e, std::string& out) {
    out += "</";
    out += e->tagName();
    out += '>';
}

}  // namespace

// Without withSelf an element yields only its contents, while a comment or text node yields
// nothing.
void serializeNode(const Node* root, bool withSelf, std::string& out) {
    if (root->type() == NodeType::Document) {
        const auto* doc = static_cast<const Document*>(root);
        if (doc->hasDoctype()) {
            out += "<!DOCTYPE ";
            out += doc->doctypeName();
            out += '>';
        }
    } else if (!root->isElement()) {
        if (withSelf) writeCharacterNode(root, out);
        return;
    } else if (servesAsVoid(root->asElement())) {
        // A void element has no end tag, and children it may have in the tree are not written.
        if (withSelf) writeStartTag(root->asElement(), out);
        return;
    }
    walkWithLeave(
        root,
        [&](const Node* n) {
            if (n == root) {
                if (withSelf) writeStartTag(n->asElement(), out);
                return true;
            }
            if (const Element* e = n->asElement()) {
                writeStartTag(e, out);
                // The result tells the walk whether to go into the children.
                return !servesAsVoid(e);
            }
            writeCharacterNode(n, out);
            return false;
        },
        [&](const Node* n) {
            const Element* e = n->asElement();
            // Must skip the same nodes that got no open start tag on the way in, or the tags would
            // not pair up. The next test does this for a root whose own tag was left out.
            if (!e || servesAsVoid(e)) return;
            if (n == root && !withSelf) return;
            writeEndTag(e, out);
        });
}

// --- text ------------------------------------------------------------------------------------

namespace {

// Collapses white space into single spaces as text arrives; boundaries count as white space.
class TextCollector {
  public:
    explicit TextCollector(std::string& out) : out_(out) {}
    // Only notes that a space is due; add writes it before the next word. Several boundaries in a
    // row thus give one space, and none is left at the end.
    void boundary() { pendingSpace_ = true; }
    void add(std::string_view s) {
        size_t i = 0;
        while (i < s.size()) {
            if (isAsciiSpace(s[i])) {
                pendingSpace_ = true;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < s.size() && !isAsciiSpace(s[j])) ++j;
            // The test for empty output prevents a leading space.
            if (pendingSpace_ && !out_.empty()) out_ += ' ';
            pendingSpace_ = false;
            out_.append(s.substr(i, j - i));
            i = j;
        }
    }

  private:
    std::string& out_;
    // Kept between calls to add, so "foo" and "bar" from adjacent inline nodes join as "foobar",
    // while "foo " and "bar" give "foo bar".
    bool pendingSpace_ = false;
};

}  // namespace

std::string Node::text() const {
    std::string out;
    TextCollector collector(out);
    // Runs on both entering and leaving an element, so a<p>b</p>c becomes "a b c".
    auto edge = [&](const Node* n) {
        if (const Element* e = n->asElement(); e && TreeAccess::has(*e, kTextBlockTrait))
            collector.boundary();
    };
    walkWithLeave(
        this,
        [&](const Node* n) {
            edge(n);
            // Only Text nodes count; comments and the Data of raw text elements are left out.
            if (n->type() == NodeType::Text) collector.add(n->data());
            return true;
        },
        edge);
    return out;
}

std::string Node::textWithSpans(std::vector<TextSpan>& spans) const {
    std::string out;
    TextCollector collector(out);
    // The open elements, each with its index in spans. An element's own text is what the walk
    // writes while inside it, less a space written first for the white space before it: the
    // collector writes the same words with the same spaces between them either way.
    std::vector<size_t> open;
    auto edge = [&](const Node* n) {
        if (const Element* e = n->asElement(); e && TreeAccess::has(*e, kTextBlockTrait))
            collector.boundary();
    };
    walkWithLeave(
        this,
        [&](const Node* n) {
            edge(n);
            if (const Element* e = n->asElement()) {
                // An index, not a pointer, because spans may move its storage as descendants add
                // theirs. Taking the current size also allows for entries already in the vector.
                open.push_back(spans.size());
                // Both ends start at the current length in bytes; the end is set on leaving, so an
                // element without text keeps an empty span. Parents come before their descendants.
                spans.push_back({e, out.size(), out.size()});
            }
            if (n->type() == NodeType::Text) collector.add(n->data());
            return true;
        },
        [&](const Node* n) {
            edge(n);
            if (!n->isElement()) return;
            TextSpan& span = spans[open.back()];
            open.pop_back();
            span.end = out.size();
            // In <p>a <b>b</b></p> the b opens at 1 and the text becomes "a b", so its span 1 to 3
            // is cut to 2 to 3.
            if (span.begin < span.end && out[span.begin] == ' ') ++span.begin;
        });
    return out;
}

}  // namespace gleaner::html
