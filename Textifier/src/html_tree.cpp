#include "html_tree.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace textifier {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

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
            if (!data_) out.set("text", node_->v.text.text ? node_->v.text.text : "");
            break;
        default: break;
    }
    return out;
}

namespace detail {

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
    if (node->type != GUMBO_NODE_ELEMENT) return false;
    GumboTag tag = node->v.element.tag;
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE;
}

// --- nesting cap -----------------------------------------------------------------------------

namespace {

using NameSet = std::unordered_set<std::string_view>;

const NameSet kVoid = {"area",  "base",   "basefont", "bgsound", "br",    "col",
                       "embed", "frame",  "hr",       "image",   "img",   "input",
                       "keygen", "link",  "meta",     "param",   "source", "track", "wbr"};
const NameSet kRawText = {"script", "style", "textarea", "title", "xmp",
                          "iframe", "noembed", "noframes"};
const NameSet kClosesP = {"address", "article", "aside",  "blockquote", "center", "details",
                          "dialog",  "dir",     "div",    "dl",         "fieldset",
                          "figcaption", "figure", "footer", "form",     "h1",     "h2",
                          "h3",      "h4",      "h5",     "h6",         "header", "hgroup",
                          "main",    "menu",    "nav",    "ol",         "p",      "pre",
                          "section", "summary", "table",  "ul",         "li",     "dd",
                          "dt",      "listing", "plaintext", "xmp"};
// Elements at which a search for an element in scope stops.
const NameSet kScope = {"applet", "caption", "html", "table", "td", "th",
                        "marquee", "object", "template", "svg", "math"};
// The "special" elements of the tree-building rules (those a list-item search stops at).
const NameSet kSpecial = {
    "address", "applet",  "area",     "article",  "aside",    "base",     "basefont", "bgsound",
    "blockquote", "body", "br",       "button",   "caption",  "center",   "col",      "colgroup",
    "dd",      "details", "dir",      "div",      "dl",       "dt",       "embed",    "fieldset",
    "figcaption", "figure", "footer", "form",     "frame",    "frameset", "h1",       "h2",
    "h3",      "h4",      "h5",       "h6",       "head",     "header",   "hgroup",   "hr",
    "html",    "iframe",  "img",      "input",    "keygen",   "li",       "link",     "listing",
    "main",    "marquee", "menu",     "meta",     "nav",      "noembed",  "noframes", "noscript",
    "object",  "ol",      "p",        "param",    "plaintext", "pre",     "script",   "section",
    "select",  "source",  "style",    "summary",  "table",    "tbody",    "td",       "template",
    "textarea", "tfoot",  "th",       "thead",    "title",    "tr",       "track",    "ul",
    "wbr",     "xmp",     "svg",      "math"};
// Start tags that leave foreign (SVG, MathML) content.
const NameSet kBreaksForeign = {
    "b",  "big", "blockquote", "body", "br",   "center", "code", "dd",     "div",   "dl",
    "dt", "em",  "embed",      "h1",   "h2",   "h3",     "h4",   "h5",     "h6",    "head",
    "hr", "i",   "img",        "li",   "listing", "menu", "meta", "nobr",  "ol",    "p",
    "pre", "ruby", "s",        "small", "span", "strong", "strike", "sub", "sup",   "table",
    "tt", "u",   "ul",         "var"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum : uint8_t {
    kVoidFlag = 1,
    kRawTextFlag = 2,
    kClosesPFlag = 4,
    kScopeFlag = 8,
    kSpecialFlag = 16,
    kBreaksForeignFlag = 32,
    kMergedFlag = 64,  // html, head, body: never nested
};

class NestingCap {
public:
    NestingCap(std::string_view html, size_t max_depth) : t_(html), max_(max_depth) {
        p_ = id_of("p");
        li_ = id_of("li");
        dd_ = id_of("dd");
        dt_ = id_of("dt");
        td_ = id_of("td");
        th_ = id_of("th");
        tr_ = id_of("tr");
        tbody_ = id_of("tbody");
        thead_ = id_of("thead");
        tfoot_ = id_of("tfoot");
        option_ = id_of("option");
        optgroup_ = id_of("optgroup");
        select_ = id_of("select");
        table_ = id_of("table");
        template_ = id_of("template");
        html_ = id_of("html");
        button_ = id_of("button");
        svg_ = id_of("svg");
        math_ = id_of("math");
        address_ = id_of("address");
        div_ = id_of("div");
        plaintext_ = id_of("plaintext");
        for (auto n : {"a", "nobr", "button", "select"}) closes_same_.push_back(id_of(n));
        for (auto n : {"h1", "h2", "h3", "h4", "h5", "h6"}) headings_.push_back(id_of(n));
    }

    std::string run(bool* changed) {
        size_t i = 0;
        const size_t n = t_.size();
        while (i < n) {
            size_t lt = t_.find('<', i);
            if (lt == std::string_view::npos) break;
            i = markup(lt);
        }
        if (changed) *changed = dropped_;
        if (!dropped_) return std::string(t_);
        out_.append(t_.substr(copied_));
        return std::move(out_);
    }

private:
    using Id = uint32_t;

    Id id_of(std::string_view name) {
        auto it = ids_.find(std::string(name));
        if (it != ids_.end()) return it->second;
        uint8_t f = 0;
        if (kVoid.count(name)) f |= kVoidFlag;
        if (kRawText.count(name)) f |= kRawTextFlag;
        if (kClosesP.count(name)) f |= kClosesPFlag;
        if (kScope.count(name)) f |= kScopeFlag;
        if (kSpecial.count(name)) f |= kSpecialFlag;
        if (kBreaksForeign.count(name)) f |= kBreaksForeignFlag;
        if (name == "html" || name == "head" || name == "body") f |= kMergedFlag;
        const Id id = static_cast<Id>(flags_.size());
        flags_.push_back(f);
        counts_.push_back(0);
        ids_.emplace(std::string(name), id);
        return id;
    }

    bool is_heading(Id id) const {
        for (Id h : headings_)
            if (h == id) return true;
        return false;
    }

    // Handles the markup at position lt ("<"); returns where scanning goes on.
    size_t markup(size_t lt) {
        const size_t n = t_.size();
        if (lt + 1 >= n) return n;
        char c = t_[lt + 1];
        if (c == '!') {
            if (t_.compare(lt, 4, "<!--") == 0) return comment_end(lt);
            if (foreign_ > 0 && t_.compare(lt, 9, "<![CDATA[") == 0) {
                size_t e = t_.find("]]>", lt + 9);
                return e == std::string_view::npos ? n : e + 3;
            }
            return bogus_end(lt + 2);
        }
        if (c == '?') return bogus_end(lt + 1);
        if (c == '/') {
            if (lt + 2 < n && is_alpha(t_[lt + 2])) return end_tag(lt);
            if (lt + 2 < n && t_[lt + 2] == '>') return lt + 3;
            return bogus_end(lt + 2);
        }
        if (is_alpha(c)) return start_tag(lt);
        return lt + 1;
    }

    size_t comment_end(size_t lt) {
        const size_t n = t_.size();
        if (t_.compare(lt, 5, "<!-->") == 0) return lt + 5;
        if (t_.compare(lt, 6, "<!--->") == 0) return lt + 6;
        size_t i = lt + 4;
        while (true) {
            size_t d = t_.find("--", i);
            if (d == std::string_view::npos) return n;
            if (d + 2 < n && t_[d + 2] == '>') return d + 3;
            if (d + 3 < n && t_[d + 2] == '!' && t_[d + 3] == '>') return d + 4;
            i = d + 1;
        }
    }

    size_t bogus_end(size_t from) {
        size_t e = t_.find('>', from);
        return e == std::string_view::npos ? t_.size() : e + 1;
    }

    // Reads the tag name at i into name_; returns the position after it.
    size_t read_name(size_t i) {
        name_.clear();
        while (i < t_.size() && !is_space(t_[i]) && t_[i] != '/' && t_[i] != '>') {
            char c = t_[i++];
            name_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        return i;
    }

    // Skips attributes up to and including ">"; npos at the end of input.
    size_t skip_attributes(size_t i, bool* self_closing) {
        const size_t n = t_.size();
        *self_closing = false;
        while (true) {
            bool slash = false;
            while (i < n && (is_space(t_[i]) || t_[i] == '/')) {
                slash = t_[i] == '/';
                ++i;
            }
            if (i >= n) return std::string_view::npos;
            if (t_[i] == '>') {
                *self_closing = slash;
                return i + 1;
            }
            ++i;  // the first character of a name may be anything, "=" included
            while (i < n && !is_space(t_[i]) && t_[i] != '/' && t_[i] != '>' && t_[i] != '=') ++i;
            while (i < n && is_space(t_[i])) ++i;
            if (i < n && t_[i] == '=') {
                ++i;
                while (i < n && is_space(t_[i])) ++i;
                if (i < n && (t_[i] == '"' || t_[i] == '\'')) {
                    size_t q = t_.find(t_[i], i + 1);
                    if (q == std::string_view::npos) return std::string_view::npos;
                    i = q + 1;
                } else {
                    while (i < n && !is_space(t_[i]) && t_[i] != '>') ++i;
                }
            }
        }
    }

    size_t start_tag(size_t lt) {
        size_t i = read_name(lt + 1);
        bool self_closing = false;
        size_t end = skip_attributes(i, &self_closing);
        if (end == std::string_view::npos) return t_.size();  // unfinished tag: gumbo drops it
        const Id id = id_of(name_);
        const uint8_t f = flags_[id];

        if (foreign_ > 0 && (f & kBreaksForeignFlag)) pop_foreign();
        if (f & (kMergedFlag | kVoidFlag)) return end;
        if (foreign_ > 0 && self_closing) return end;

        implied_closes(id, f);
        if ((f & kRawTextFlag) && foreign_ == 0) {
            // Raw text elements hold no elements: never cut them, or their contents would be read
            // as markup.
            return raw_text_end(end, name_);
        }
        if (id == plaintext_) return t_.size();
        if (stack_.size() >= max_) {
            drop(lt, end);
            return end;
        }
        push(id);
        return end;
    }

    size_t end_tag(size_t lt) {
        size_t i = read_name(lt + 2);
        bool self_closing = false;
        size_t end = skip_attributes(i, &self_closing);
        if (end == std::string_view::npos) return t_.size();
        pop_through({id_of(name_)}, kScopeFlag);
        return end;
    }

    size_t raw_text_end(size_t from, const std::string& name) {
        const size_t n = t_.size();
        size_t i = from;
        while (true) {
            size_t lt = t_.find("</", i);
            if (lt == std::string_view::npos) return n;
            size_t k = lt + 2;
            size_t j = 0;
            while (j < name.size() && k + j < n &&
                   (t_[k + j] | 0x20) == name[j])  // ASCII case-insensitive
                ++j;
            if (j == name.size() &&
                (k + j >= n || is_space(t_[k + j]) || t_[k + j] == '/' || t_[k + j] == '>')) {
                bool sc;
                size_t e = skip_attributes(k + j, &sc);
                return e == std::string_view::npos ? n : e;
            }
            i = lt + 2;
        }
    }

    void implied_closes(Id id, uint8_t f) {
        if (f & kClosesPFlag) pop_through({p_}, kScopeFlag, button_);
        if (is_heading(id) && !stack_.empty() && is_heading(stack_.back())) pop();
        if (id == li_) {
            pop_list_item({li_});
        } else if (id == dd_ || id == dt_) {
            pop_list_item({dd_, dt_});
        } else if (id == td_ || id == th_) {
            pop_through_until({td_, th_}, {table_, template_, html_});
        } else if (id == tr_) {
            pop_through_until({tr_}, {table_, template_, html_});
        } else if (id == tbody_ || id == thead_ || id == tfoot_) {
            pop_through_until({tbody_, thead_, tfoot_}, {table_, template_, html_});
        } else if (id == option_) {
            pop_through_until({option_}, {select_, template_, html_});
        } else if (id == optgroup_) {
            pop_through_until({option_, optgroup_}, {select_, template_, html_});
        } else {
            for (Id same : closes_same_)
                if (id == same) pop_through({id}, kScopeFlag);
        }
    }

    void push(Id id) {
        if (id == svg_ || id == math_) ++foreign_;
        ++counts_[id];
        stack_.push_back(id);
    }

    void pop() {
        const Id top = stack_.back();
        if (top == svg_ || top == math_) --foreign_;
        --counts_[top];
        stack_.pop_back();
    }

    void pop_to(size_t index) {
        while (stack_.size() > index) pop();
    }

    void pop_foreign() {
        for (size_t k = stack_.size(); k-- > 0;) {
            if (stack_[k] == svg_ || stack_[k] == math_) {
                pop_to(k);
                return;
            }
        }
    }

    bool any_open(std::initializer_list<Id> names) const {
        for (Id nm : names)
            if (counts_[nm] > 0) return true;
        return false;
    }

    static bool among(Id id, std::initializer_list<Id> names) {
        for (Id nm : names)
            if (id == nm) return true;
        return false;
    }

    // Pops through the nearest open element of these names unless an element with a stop flag
    // (or the extra stop) comes first.
    void pop_through(std::initializer_list<Id> names, uint8_t stop_flags, Id extra_stop = ~0u) {
        if (!any_open(names)) return;
        for (size_t k = stack_.size(); k-- > 0;) {
            const Id el = stack_[k];
            if (among(el, names)) {
                pop_to(k);
                return;
            }
            if ((flags_[el] & stop_flags) || el == extra_stop) return;
        }
    }

    void pop_through_until(std::initializer_list<Id> names, std::initializer_list<Id> stops) {
        if (!any_open(names)) return;
        for (size_t k = stack_.size(); k-- > 0;) {
            const Id el = stack_[k];
            if (among(el, names)) {
                pop_to(k);
                return;
            }
            if (among(el, stops)) return;
        }
    }

    // A list item closes the open item of its kind unless a special element other than address,
    // div and p lies in between.
    void pop_list_item(std::initializer_list<Id> names) {
        if (!any_open(names)) return;
        for (size_t k = stack_.size(); k-- > 0;) {
            const Id el = stack_[k];
            if (among(el, names)) {
                pop_to(k);
                return;
            }
            if ((flags_[el] & kSpecialFlag) && el != address_ && el != div_ && el != p_) return;
        }
    }

    void drop(size_t from, size_t to) {
        out_.append(t_.substr(copied_, from - copied_));
        copied_ = to;
        dropped_ = true;
    }

    std::string_view t_;
    size_t max_;
    std::unordered_map<std::string, Id> ids_;
    std::vector<uint8_t> flags_;
    std::vector<uint32_t> counts_;
    std::vector<Id> stack_;
    Id p_, li_, dd_, dt_, td_, th_, tr_, tbody_, thead_, tfoot_, option_, optgroup_, select_,
        table_, template_, html_, button_, svg_, math_, address_, div_, plaintext_;
    std::vector<Id> closes_same_, headings_;
    int foreign_ = 0;
    std::string name_;
    std::string out_;
    size_t copied_ = 0;
    bool dropped_ = false;
};

}  // namespace

std::string cap_nesting(std::string_view html, size_t max_depth, bool* changed) {
    return NestingCap(html, max_depth).run(changed);
}

// --- tracked allocation ----------------------------------------------------------------------

// Every block gumbo allocates is linked into one list, so the whole tree is released by walking
// the list (gumbo's own destroy recurses once per nesting level) and a parse that outgrows its
// budget is abandoned by jumping out of gumbo and freeing the list.
struct alignas(std::max_align_t) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    size_t size;
};

struct HtmlDocument::Allocator {
    BlockHeader head{&head, &head, 0};
    size_t live = 0;
    size_t peak = 0;
    size_t budget = 0;
    std::jmp_buf* escape = nullptr;

    void release_all() {
        BlockHeader* b = head.next;
        while (b != &head) {
            BlockHeader* next = b->next;
            std::free(b);
            b = next;
        }
        head.prev = head.next = &head;
        live = 0;
    }
};

namespace {

void* tracked_allocate(void* userdata, size_t size) {
    auto* a = static_cast<HtmlDocument::Allocator*>(userdata);
    void* raw = nullptr;
    if (size <= a->budget && a->live <= a->budget - size)
        raw = std::malloc(sizeof(BlockHeader) + size);
    if (!raw) std::longjmp(*a->escape, 1);
    auto* b = static_cast<BlockHeader*>(raw);
    b->size = size;
    b->prev = &a->head;
    b->next = a->head.next;
    a->head.next->prev = b;
    a->head.next = b;
    a->live += size;
    if (a->live > a->peak) a->peak = a->live;
    return b + 1;
}

void tracked_deallocate(void* userdata, void* ptr) {
    if (!ptr) return;
    auto* a = static_cast<HtmlDocument::Allocator*>(userdata);
    auto* b = static_cast<BlockHeader*>(ptr) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    a->live -= b->size;
    std::free(b);
}

// gumbo's tree of an ordinary page takes a few times the page's size; a page that needs far
// more is hostile (formatting elements reopened over and over) and is not converted.
size_t budget_for(size_t bytes) {
    const size_t base = size_t{64} << 20;
    const size_t per_byte = 48;
    if (bytes > (SIZE_MAX - base) / per_byte) return SIZE_MAX / 2;
    return base + bytes * per_byte;
}

}  // namespace

HtmlDocument::HtmlDocument() : allocator_(std::make_unique<Allocator>()) {}

HtmlDocument::~HtmlDocument() { allocator_->release_all(); }

size_t HtmlDocument::peak_bytes() const { return allocator_->peak; }

std::unique_ptr<HtmlDocument> HtmlDocument::parse(std::string_view html) {
    std::unique_ptr<HtmlDocument> doc(new HtmlDocument());
    doc->source_ = cap_nesting(valid_utf8(html), kMaxNesting);
    Allocator* a = doc->allocator_.get();
    a->budget = budget_for(doc->source_.size());

    GumboOptions options = kGumboDefaultOptions;
    options.allocator = tracked_allocate;
    options.deallocator = tracked_deallocate;
    options.userdata = a;
    options.max_errors = 0;  // parse errors are of no use here

    std::jmp_buf escape;
    a->escape = &escape;
    if (setjmp(escape) == 0) {
        doc->output_ =
            gumbo_parse_with_options(&options, doc->source_.data(), doc->source_.size());
    } else {
        a->release_all();
        doc->output_ = nullptr;
    }
    a->escape = nullptr;
    return doc;
}

}  // namespace detail
}  // namespace textifier
