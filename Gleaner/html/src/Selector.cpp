/*
 * Compiles selector text into lists of compounds and matches elements against them from right to
 * left. SelectorParser moves one cursor through the text, from parse down through complex,
 * compound and attribute, each leaving the cursor just past what it took. The result is held
 * behind a shared pointer, and both select and exclude rest on matches. The string-taking
 * functions at the end compile their selector again on each call and report a bad one only through
 * their result, not as an error.
 */
#include "gleaner/html/Selector.h"

#include <unordered_set>

#include "TreeInternal.h"

namespace gleaner::html {

namespace {

// For Exists the value stays empty and is not looked at.
struct AttributeTest {
    enum class Op { Exists, Equals, Prefix, Contains } op;
    std::string name;
    std::string value;
};

struct Compound {
    std::string type;  // lower case; empty matches any element
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;
    bool firstChild = false;
};

// Compounds left to right; combinators[i] joins compounds[i] and compounds[i + 1].
struct Complex {
    // A finished chain has one combinator fewer than compounds: "ul > li a" holds ul, li, a and
    // '>', ' '.
    std::vector<Compound> compounds;
    std::vector<char> combinators;  // ' ' descendant, '>' child
};

}  // namespace

// The comma-separated alternatives; an element matches if one of them does.
struct Selector::Compiled {
    std::vector<Complex> list;
};

namespace {

class SelectorParser {
  public:
    explicit SelectorParser(std::string_view s) : s_(s) {}

    // After a comma the loop demands another selector, so "a," fails just as empty text does. On
    // failure the list may already hold earlier alternatives, so the caller must drop it.
    bool parse(std::vector<Complex>& list) {
        while (true) {
            skipSpace();
            Complex c;
            if (!complex(c)) return false;
            list.push_back(std::move(c));
            skipSpace();
            if (i_ >= s_.size()) return true;
            if (s_[i_] != ',') return fail("unexpected character");
            ++i_;
        }
    }

    std::string error;

  private:
    // Returns false so that callers can pass the failure straight up. The position is a byte
    // offset counted from zero.
    bool fail(std::string_view what) {
        error = std::string(what) + " at position " + std::to_string(i_);
        return false;
    }

    void skipSpace() {
        while (i_ < s_.size() && isAsciiSpace(s_[i_])) ++i_;
    }

    // Bytes from 0x80 up are accepted, so UTF-8 names pass through whole without decoding. The
    // cast is needed because plain char may be signed.
    static bool nameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }

    bool name(std::string& out) {
        out.clear();
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A backslash makes the next byte part of the name whatever it is, so "a\.b" reads as
            // the name "a.b". If that byte starts a multibyte character, the rest follows as
            // ordinary name bytes. A backslash at the very end stops the name.
            if (c == '\\' && i_ + 1 < s_.size()) {
                out += s_[i_ + 1];
                i_ += 2;
            } else if (nameChar(c)) {
                out += c;
                ++i_;
            } else {
                break;
            }
        }
        return !out.empty();
    }

    // Must be called with the cursor on the opening quote. The other kind of quote may stand
    // inside unescaped, and a backslash lets the closing kind in.
    bool quoted(std::string& out) {
        const char q = s_[i_++];
        out.clear();
        while (i_ < s_.size() && s_[i_] != q) {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
            out += s_[i_++];
        }
        if (i_ >= s_.size()) return fail("unterminated string");
        ++i_;
        return true;
    }

    // Must be called with the cursor on the opening bracket. The test is added to the compound
    // only once the closing bracket is found.
    bool attribute(Compound& c) {
        ++i_;  // [
        skipSpace();
        AttributeTest t{AttributeTest::Op::Exists, {}, {}};
        if (!name(t.name)) return fail("attribute name expected");
        t.name = asciiLower(t.name);
        skipSpace();
        if (i_ >= s_.size()) return fail("unterminated attribute selector");
        if (s_[i_] != ']') {
            if (s_[i_] == '=') {
                t.op = AttributeTest::Op::Equals;
                ++i_;
            } else if ((s_[i_] == '^' || s_[i_] == '*') && i_ + 1 < s_.size() &&
                       s_[i_ + 1] == '=') {
                t.op = s_[i_] == '^' ? AttributeTest::Op::Prefix : AttributeTest::Op::Contains;
                i_ += 2;
            } else {
                return fail("unsupported attribute operator");
            }
            skipSpace();
            // A quoted value may be empty, but a bare one must have at least one name character,
            // so [a=""] parses and [a=] fails.
            if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
                if (!quoted(t.value)) return false;
            } else if (!name(t.value)) {
                return fail("attribute value expected");
            }
            skipSpace();
            if (i_ >= s_.size() || s_[i_] != ']') return fail("] expected");
        }
        ++i_;
        c.attributes.push_back(std::move(t));
        return true;
    }

    bool compound(Compound& c) {
        // Remembered so that a call which consumes nothing can be told from one that read a type
        // or another part.
        const size_t start = i_;
        std::string part;
        if (i_ < s_.size() && nameChar(s_[i_])) {
            name(part);
            c.type = asciiLower(part);
        }
        while (i_ < s_.size()) {
            const char ch = s_[i_];
            if (ch == '#' || ch == '.') {
                ++i_;
                if (!name(part)) return fail("name expected");
                (ch == '#' ? c.ids : c.classes).push_back(part);
            } else if (ch == '[') {
                if (!attribute(c)) return false;
            } else if (ch == ':') {
                constexpr std::string_view pseudo = ":first-child";
                // The length check lets the name end the text, and the test of the following
                // character rejects longer names such as ":first-childs".
                if (!asciiEqualsIgnoreCase(s_.substr(i_, pseudo.size()), pseudo) ||
                    (i_ + pseudo.size() < s_.size() && nameChar(s_[i_ + pseudo.size()])))
                    return fail("unsupported pseudo-class");
                i_ += pseudo.size();
                c.firstChild = true;
            } else {
                // Any other character is left for complex, which decides whether it is a
                // combinator, a comma or an error.
                break;
            }
        }
        if (i_ == start) return fail("selector expected");
        return true;
    }

    bool complex(Complex& c) {
        while (true) {
            Compound part;
            if (!compound(part)) return false;
            c.compounds.push_back(std::move(part));
            // Shows whether white space was passed. In "a b" the cursor goes from 1 to 2 and a
            // descendant combinator is stored; in "a > b" the '>' is seen first, so the space
            // before it does not count. Trailing space ends the chain without a combinator.
            const size_t before = i_;
            skipSpace();
            if (i_ >= s_.size() || s_[i_] == ',') return true;
            if (s_[i_] == '>') {
                ++i_;
                skipSpace();
                // The loop now needs another compound, so "a >" is rejected there.
                c.combinators.push_back('>');
            } else if (i_ > before) {
                c.combinators.push_back(' ');
            } else {
                return fail("unexpected character");
            }
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

bool matchesCompound(const Element& e, const Compound& c) {
    // Ignoring case lets the lower-cased type match mixed-case SVG names.
    if (!c.type.empty() && !asciiEqualsIgnoreCase(e.tagName(), c.type)) return false;
    for (const std::string& id : c.ids) {
        const std::string* v = e.attr("id");
        if (!v || *v != id) return false;
    }
    for (const std::string& cls : c.classes)
        if (!e.hasClass(cls)) return false;
    for (const AttributeTest& t : c.attributes) {
        const std::string* v = e.attr(t.name);
        if (!v) return false;
        switch (t.op) {
            case AttributeTest::Op::Exists:
                break;
            case AttributeTest::Op::Equals:
                if (*v != t.value) return false;
                break;
            case AttributeTest::Op::Prefix:
                // An empty value matches nothing here, as CSS lays down; without the test it would
                // match every element that has the attribute. The same holds for Contains.
                if (t.value.empty() || v->compare(0, t.value.size(), t.value) != 0) return false;
                break;
            case AttributeTest::Op::Contains:
                if (t.value.empty() || v->find(t.value) == std::string::npos) return false;
                break;
        }
    }
    // Only element siblings count, so text before the element does not stop it from being first.
    if (c.firstChild && e.previousElementSibling()) return false;
    return true;
}

// Right to left: compound index must match e, and the compounds before it its ancestors.
bool matchesFrom(const Element& e, const Complex& c, size_t index) {
    if (!matchesCompound(e, c.compounds[index])) return false;
    if (index == 0) return true;
    if (c.combinators[index - 1] == '>') {
        const Element* p = e.parentElement();
        return p && matchesFrom(*p, c, index - 1);
    }
    // Every ancestor is tried, not just the nearest that fits. For "div > ul a" with nested lists,
    // the inner ul may have an li as parent and fail, while the outer one under the div succeeds.
    for (const Element* a = e.parentElement(); a; a = a->parentElement())
        if (matchesFrom(*a, c, index - 1)) return true;
    return false;
}

}  // namespace

// The error string is written only on failure and may be null.
std::optional<Selector> Selector::parse(std::string_view text, std::string* error) {
    auto compiled = std::make_shared<Compiled>();
    SelectorParser parser(text);
    if (!parser.parse(compiled->list)) {
        if (error) *error = parser.error;
        return std::nullopt;
    }
    return Selector(std::move(compiled));
}

bool Selector::matches(const Element& element) const {
    // Matching starts at the last compound; the index cannot wrap, since a parsed chain has at
    // least one.
    for (const Complex& c : compiled_->list)
        if (matchesFrom(element, c, c.compounds.size() - 1)) return true;
    return false;
}

// Root limits which elements are tested, not which ancestors count: with "div a" the div may lie
// above root.
std::vector<Element*> Selector::select(const Node& root) const {
    std::vector<Element*> out;
    walkSubtree(&root, [&](const Node* n) {
        if (const Element* e = n->asElement(); e && matches(*e))
            out.push_back(const_cast<Element*>(e));
        return true;
    });
    return out;
}

std::vector<Element*> Selector::select(const std::vector<Element*>& roots) const {
    std::vector<Element*> out;
    // Roots may be nested or repeated, so an element can be found more than once; it is kept where
    // it first turned up.
    std::unordered_set<const Element*> seen;
    for (const Element* root : roots) {
        if (!root) continue;
        for (Element* e : select(*root))
            if (seen.insert(e).second) out.push_back(e);
    }
    return out;
}

// Null entries are dropped along with the matching elements.
std::vector<Element*> Selector::exclude(const std::vector<Element*>& elements) const {
    std::vector<Element*> out;
    for (Element* e : elements)
        if (e && !matches(*e)) out.push_back(e);
    return out;
}

std::vector<Element*> Node::select(std::string_view selector) const {
    auto s = Selector::parse(selector);
    return s ? s->select(*this) : std::vector<Element*>{};
}

Element* Node::selectFirst(std::string_view selector) const {
    auto s = Selector::parse(selector);
    if (!s) return nullptr;
    Element* found = nullptr;
    walkSubtree(this, [&](const Node* n) {
        // Keeps the first match if the walk calls again after one has been found.
        if (found) return false;
        if (const Element* e = n->asElement(); e && s->matches(*e)) found = const_cast<Element*>(e);
        return !found;
    });
    return found;
}

std::vector<Element*> select(const std::vector<Element*>& roots, std::string_view selector) {
    auto s = Selector::parse(selector);
    return s ? s->select(roots) : std::vector<Element*>{};
}

std::vector<Element*> exclude(const std::vector<Element*>& elements, std::string_view selector) {
    auto s = Selector::parse(selector);
    // A selector that does not parse excludes nothing, so the list comes back unchanged, null
    // entries included.
    return s ? s->exclude(elements) : elements;
}

}  // namespace gleaner::html
