/*
 * Reads the page once in the manner of an HTML tokenizer and copies it without the tags that would
 * nest too deep. limitNesting first rules out pages with too few tags, then hands the rest to a
 * Limiter, which goes from one "<" to the next and follows which elements are open. Elements
 * within the limit live on a stack; those beyond it are remembered separately as phantoms, so that
 * their end tags can be removed too. Output is written only when something is cut, so an
 * unaffected page comes back unchanged. The tag rules sit in tables built once and shared by all
 * runs.
 */
#include "gumbo_support/NestingLimit.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace gumbo_support {

namespace {

// These five are the separators of HTML markup. Unlike std::isspace, the test does not depend on
// the locale and does not accept a vertical tab.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Bytes outside A to Z pass through unchanged, so the parts of a UTF-8 character are never
// altered.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// One bit per rule, combined per tag. A table, for instance, closes an open p, is special, bounds
// a scope search and ends foreign content. A tag with no bits set is an ordinary element such as
// an unknown name.
enum TagFlag : uint32_t {
    kVoid = 1u << 0,
    kRawText = 1u << 1,    // contents are text up to the matching end tag
    kPlainText = 1u << 2,  // everything after it is text
    kMerged = 1u << 3,     // html, head, body: never nested
    kClosesP = 1u << 4,
    // Special elements stop the search for an ordinary end tag's element, and a dropped one leaves
    // a space behind.
    kSpecial = 1u << 5,
    kScope = 1u << 6,  // ends a search for an element "in scope"
    kFormatting = 1u << 7,
    kHeading = 1u << 8,
    // Inside SVG or MathML such a start tag first closes the foreign elements and is then read as
    // HTML.
    kLeavesForeign = 1u << 9,
    kIntegration = 1u << 10,  // HTML content is parsed inside it in SVG and MathML
};

// Built on first use and then only read. The keys view string literals, so they stay valid for the
// life of the program.
const std::unordered_map<std::string_view, uint32_t>& knownTags() {
    static const std::unordered_map<std::string_view, uint32_t> table = [] {
        std::unordered_map<std::string_view, uint32_t> t;
        auto add = [&](std::initializer_list<const char*> names, uint32_t flag) {
            // The flags are merged with "or" because a name may stand in several lists; a plain
            // assignment would leave only the last list's flag.
            for (const char* n : names) t[n] |= flag;
        };
        add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
             "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"},
            kVoid);
        add({"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"},
            kRawText);
        add({"plaintext"}, kPlainText);
        add({"html", "head", "body", "frameset"}, kMerged);
        add({"address", "article", "aside",   "blockquote", "center",     "details", "dialog",
             "dir",     "div",     "dl",      "fieldset",   "figcaption", "figure",  "footer",
             "header",  "hgroup",  "main",    "menu",       "nav",        "ol",      "p",
             "search",  "section", "summary", "ul",         "h1",         "h2",      "h3",
             "h4",      "h5",      "h6",      "pre",        "listing",    "form",    "table",
             "xmp",     "li",      "dd",      "dt",         "plaintext",  "hr"},
            kClosesP);
        add({"address", "applet",     "area",     "article",    "aside",     "base",     "basefont",
             "bgsound", "blockquote", "body",     "br",         "button",    "caption",  "center",
             "col",     "colgroup",   "dd",       "details",    "dir",       "div",      "dl",
             "dt",      "embed",      "fieldset", "figcaption", "figure",    "footer",   "form",
             "frame",   "frameset",   "h1",       "h2",         "h3",        "h4",       "h5",
             "h6",      "head",       "header",   "hgroup",     "hr",        "html",     "iframe",
             "img",     "input",      "keygen",   "li",         "link",      "listing",  "main",
             "marquee", "menu",       "meta",     "nav",        "noembed",   "noframes", "noscript",
             "object",  "ol",         "p",        "param",      "plaintext", "pre",      "script",
             "search",  "section",    "select",   "source",     "style",     "summary",  "table",
             "tbody",   "td",         "template", "textarea",   "tfoot",     "th",       "thead",
             "title",   "tr",         "track",    "ul",         "wbr",       "xmp"},
            kSpecial);
        add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"},
            kScope);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong",
             "tt", "u"},
            kFormatting);
        add({"h1", "h2", "h3", "h4", "h5", "h6"}, kHeading);
        add({"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
             "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
             "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
             "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
             "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"},
            kLeavesForeign);
        // "title" is in the raw text list too. Inside SVG the foreign branch of startTag is taken
        // first, so there it is pushed as an element and its contents are read as markup.
        add({"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"},
            kIntegration);
        return t;
    }();
    return table;
}

// Meant for one run over one text: the counters and the output are not reset, and run may move the
// output away. The text is only viewed, so it must outlive the object.
class Limiter {
  public:
    // open_ and phantomAt_ take their size from flags_, which works because flags_ is declared
    // before them and members are initialised in that order. The flags are copied, as intern
    // appends names met in this page.
    Limiter(std::string_view html, size_t maxDepth)
        : t_(html),
          max_(maxDepth),
          flags_(known().flags),
          open_(flags_.size()),
          phantomAt_(flags_.size()) {}

    std::string run(bool* changed) {
        size_t i = 0;
        // markup returns a position past the "<" it was given, so the loop always advances. Text
        // between tags needs no handling, since it stays part of the uncopied range.
        while (i < t_.size()) {
            const size_t lt = t_.find('<', i);
            if (lt == std::string_view::npos) break;
            i = markup(lt);
        }
        if (changed) *changed = removed_;
        // Nothing was cut, so out_ is still empty and the input itself is the answer.
        if (!removed_) return std::string(t_);
        // Adds what follows the last cut; everything before copied_ has already been dealt with.
        out_.append(t_.substr(copied_));
        return std::move(out_);
    }

  private:
    using Id = uint32_t;
    // Ids of the names the rules test, interned first in this order.
    enum KnownTag : uint32_t {
        kPTag,
        kLiTag,
        kDdTag,
        kDtTag,
        kButtonTag,
        kATag,
        kNobrTag,
        kFormTag,
        kSelectTag,
        kOptionTag,
        kOptgroupTag,
        kTableTag,
        kTbodyTag,
        kTheadTag,
        kTfootTag,
        kTrTag,
        kTdTag,
        kThTag,
        kCaptionTag,
        kColgroupTag,
        kTemplateTag,
        kOlTag,
        kUlTag,
        kSvgTag,
        kMathTag,
        kAddressTag,
        kDivTag
    };
    // Must list the same names in the same order as KnownTag, because an id is simply the position
    // here: "p" is 0 and "div" is 26. A new tag has to be added at the same place in both.
    static constexpr const char* kKnownNames[] = {
        "p",       "li",       "dd",       "dt",    "button", "a",     "nobr", "form",    "select",
        "option",  "optgroup", "table",    "tbody", "thead",  "tfoot", "tr",   "td",      "th",
        "caption", "colgroup", "template", "ol",    "ul",     "svg",   "math", "address", "div"};

    // The id alone does not tell an SVG "a" from an HTML one, so the entry records how the element
    // was opened.
    struct Entry {
        Id id;
        bool foreign;
    };
    // Elements dropped beyond the limit ("phantoms") sit above every kept element, innermost
    // last. Per name and per kind of blocker the positions are kept, so the nearest one is found
    // at once; every position is added and removed once.
    enum Blocker { kBlocksP, kBlocksListItem, kIsSpecial, kBlockerKinds };

    // Ids of every name with a rule, shared by all runs: the names the rules test first, in
    // the order of KnownTag, then the others of the table.
    struct KnownIds {
        std::unordered_map<std::string_view, Id> ids;
        std::vector<uint32_t> flags;
    };
    static const KnownIds& known() {
        static const KnownIds table = [] {
            KnownIds k;
            auto add = [&](std::string_view name) {
                // Names already added keep their first id. Without this test the second pass would
                // add "p" again and flags would no longer line up with the ids.
                if (k.ids.count(name)) return;
                k.ids.emplace(name, static_cast<Id>(k.flags.size()));
                auto f = knownTags().find(name);
                // Some names that the rules test, such as "svg" and "option", are in no flag list
                // and get 0.
                k.flags.push_back(f == knownTags().end() ? 0 : f->second);
            };
            // These must go in first so that their ids equal the KnownTag values. The rest follow
            // in the map's own order, which nothing may rely on.
            for (const char* n : kKnownNames) add(n);
            for (const auto& [name, flags] : knownTags()) add(name);
            return k;
        }();
        return table;
    }

    // Gives equal names equal ids. Names with a rule come from the shared table; others are
    // numbered from its size upwards for this run only.
    Id intern(std::string_view name) {
        const auto& shared = known().ids;
        if (auto it = shared.find(name); it != shared.end()) return it->second;
        if (auto it = names_.find(name); it != names_.end()) return it->second;
        const Id id = static_cast<Id>(flags_.size());
        // The three vectors are indexed by id and have to grow together, or the new id would be
        // out of range in one of them.
        flags_.push_back(0);
        open_.push_back(0);
        phantomAt_.emplace_back();
        // The key must view the stored copy, since the name passed in is a reused buffer. A deque
        // does not move its elements when it grows at the end, so earlier keys stay valid.
        names_.emplace(storage_.emplace_back(name), id);
        return id;
    }
    bool has(Id i, uint32_t flag) const { return (flags_[i] & flag) != 0; }

    // --- tokenizing ---------------------------------------------------------------------------

    size_t markup(size_t lt) {
        // Decides what the "<" at lt begins and returns where to go on reading. Comments and
        // declarations are skipped whole, so tags written inside them are not counted.
        const size_t n = t_.size();
        if (lt + 1 >= n) return n;
        const char c = t_[lt + 1];
        if (c == '!') {
            if (t_.compare(lt + 2, 2, "--") == 0) return commentEnd(lt + 4);
            // CDATA exists only in foreign content. For "<![CDATA[a>b]]>" reading resumes after
            // "]]>" there, but in HTML it is a bogus comment that already ends after "a>".
            if (inForeign() && t_.compare(lt + 2, 7, "[CDATA[") == 0) {
                const size_t e = t_.find("]]>", lt + 9);
                return e == std::string_view::npos ? n : e + 3;
            }
            return pastGreater(lt + 2);
        }
        if (c == '?') return pastGreater(lt + 2);
        if (c == '/') {
            if (lt + 2 < n && isAlpha(t_[lt + 2])) return endTag(lt);
            // "</>" yields nothing and ends right here; other text after "</" that is not a letter
            // becomes a bogus comment up to the next ">".
            if (lt + 2 < n && t_[lt + 2] == '>') return lt + 3;
            return pastGreater(lt + 2);
        }
        if (isAlpha(c)) return startTag(lt);
        // A "<" before anything else is text, as in "1 < 2", so only that character is passed.
        return lt + 1;
    }

    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    size_t commentEnd(size_t from) {
        const size_t n = t_.size();
        if (from < n && t_[from] == '>') return from + 1;                             // <!-->
        if (from + 1 < n && t_[from] == '-' && t_[from + 1] == '>') return from + 2;  // <!--->
        for (size_t i = from;;) {
            const size_t d = t_.find("--", i);
            if (d == std::string_view::npos) return n;
            if (d + 2 < n && t_[d + 2] == '>') return d + 3;
            if (d + 3 < n && t_[d + 2] == '!' && t_[d + 3] == '>') return d + 4;
            // Advances by one character, not two, since dashes may overlap: in "--->" the first
            // pair is followed by a dash, and the pair starting one later is the one that closes.
            i = d + 1;
        }
    }

    size_t pastGreater(size_t from) {
        const size_t e = t_.find('>', from);
        return e == std::string_view::npos ? t_.size() : e + 1;
    }

    // Reads a tag name (lower-cased) starting at i; returns the position after it.
    size_t readName(size_t i) {
        name_.clear();
        // Only white space, "/" and ">" end a name. A "<" does not, so "<div<p>" is a single tag
        // named "div<p". The result stays in name_ until the next call.
        while (i < t_.size() && !isAsciiSpace(t_[i]) && t_[i] != '/' && t_[i] != '>') {
            name_ += asciiLower(t_[i++]);
        }
        return i;
    }

    // Skips the attributes and the closing ">"; npos when the input ends inside the tag (the
    // tokenizer then drops the tag).
    size_t skipAttributes(size_t i, bool* selfClosing) {
        const size_t n = t_.size();
        *selfClosing = false;
        while (true) {
            // Remembers whether the separator read last was a slash. "<g/>" and "<g />" are
            // self-closing, but "<g / >" is not, because a space comes after the slash.
            bool slash = false;
            while (i < n && (isAsciiSpace(t_[i]) || t_[i] == '/')) slash = t_[i++] == '/';
            if (i >= n) return std::string_view::npos;
            if (t_[i] == '>') {
                *selfClosing = slash;
                return i + 1;
            }
            ++i;  // the first character of a name may be anything, "=" included
            while (i < n && !isAsciiSpace(t_[i]) && t_[i] != '/' && t_[i] != '>' && t_[i] != '=')
                ++i;
            while (i < n && isAsciiSpace(t_[i])) ++i;
            // An attribute without a value; the next turn starts with whatever stopped the name.
            if (i >= n || t_[i] != '=') continue;
            ++i;
            while (i < n && isAsciiSpace(t_[i])) ++i;
            // A ">" inside quotes belongs to the value, and a quote that never closes swallows the
            // rest of the input. Without quotes a slash is part of the value, so "<a href=x/>" is
            // not self-closing.
            if (i < n && (t_[i] == '"' || t_[i] == '\'')) {
                const size_t q = t_.find(t_[i], i + 1);
                if (q == std::string_view::npos) return std::string_view::npos;
                i = q + 1;
            } else {
                while (i < n && !isAsciiSpace(t_[i]) && t_[i] != '>') ++i;
            }
        }
    }

    // Position after the end tag that closes a raw-text element, or the end of the input.
    size_t rawTextEnd(size_t from, const std::string& name) {
        // The name must come in full and be followed by a separator or ">": for a script,
        // "</SCRIPT >" ends the text and "</scripts>" does not. Other markup in between is
        // ignored, which keeps quoted tags in scripts from being counted.
        const size_t n = t_.size();
        for (size_t i = from;;) {
            const size_t lt = t_.find("</", i);
            if (lt == std::string_view::npos) return n;
            const size_t k = lt + 2;
            if (k + name.size() <= n && asciiEqualsIgnoreCase(t_.substr(k, name.size()), name)) {
                const size_t after = k + name.size();
                if (after >= n || isAsciiSpace(t_[after]) || t_[after] == '/' || t_[after] == '>') {
                    bool sc;
                    const size_t e = skipAttributes(after, &sc);
                    // An end tag cut off by the end of the input leaves nothing more to read.
                    return e == std::string_view::npos ? n : e;
                }
            }
            i = k;
        }
    }

    // --- the stack of open elements -----------------------------------------------------------

    bool inForeign() const {
        // An integration point such as "foreignobject" is itself foreign, but its contents are
        // HTML, so the answer is false directly inside it.
        return !stack_.empty() && stack_.back().foreign && !has(stack_.back().id, kIntegration);
    }

    // Closing a kept element closes everything inside it, the dropped elements included.
    void popTo(size_t index) {
        // index is the size the stack ends up with, so the element at index is closed as well.
        // Passing the current size changes nothing and leaves the dropped elements alone.
        if (stack_.size() > index) truncatePhantoms(0);
        while (stack_.size() > index) {
            // open_ has to follow every push and removal, because inScope and startTag rely on a
            // zero count to mean that no such element is on the stack.
            --open_[stack_.back().id];
            stack_.pop_back();
        }
    }

    // A formatting element taken out of the middle leaves what is inside it open.
    void removeAt(size_t index) {
        // Erases one entry and moves the later ones down, so indexes above it are no longer valid
        // afterwards. Dropped elements stay open, unlike in popTo.
        --open_[stack_[index].id];
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // The one definition of what stops each kind of search. addPhantom uses it to record positions
    // and closeListItem uses it on the stack, so dropped and kept elements follow the same rule.
    bool blocks(Blocker kind, Id i) const {
        switch (kind) {
            case kBlocksP:
                return has(i, kScope) || i == kButtonTag;
            case kBlocksListItem:
                return has(i, kSpecial) && i != kAddressTag && i != kDivTag && i != kPTag;
            case kIsSpecial:
                return has(i, kSpecial);
            default:
                return false;
        }
    }

    void addPhantom(Id i) {
        const size_t at = phantoms_.size();
        phantoms_.push_back(i);
        // Positions are appended in rising order, so the last entry of each list is the innermost
        // element. nearestPhantom and nearestBlocker depend on that.
        phantomAt_[i].push_back(at);
        for (int kind = 0; kind < kBlockerKinds; ++kind)
            if (blocks(static_cast<Blocker>(kind), i)) blockerAt_[kind].push_back(at);
    }

    // size is the number of dropped elements to keep; passing the position of a match therefore
    // closes the match together with everything inside it.
    void truncatePhantoms(size_t size) {
        while (phantoms_.size() > size) {
            const size_t at = phantoms_.size() - 1;
            phantomAt_[phantoms_.back()].pop_back();
            // The highest position can only be the last entry of a list, so comparing the ends is
            // enough to keep the lists in step.
            for (auto& positions : blockerAt_)
                if (!positions.empty() && positions.back() == at) positions.pop_back();
            phantoms_.pop_back();
        }
    }

    static constexpr size_t kNoPosition = static_cast<size_t>(-1);
    size_t nearestPhantom(Id i) const {
        return phantomAt_[i].empty() ? kNoPosition : phantomAt_[i].back();
    }
    size_t nearestBlocker(Blocker kind) const {
        return blockerAt_[kind].empty() ? kNoPosition : blockerAt_[kind].back();
    }

    static constexpr size_t kNone = static_cast<size_t>(-1);

    // Index of the nearest open element with this id, unless a scope boundary (or one of the
    // extra stops) comes first.
    size_t inScope(Id target, std::initializer_list<Id> extraStops = {}) const {
        // Saves a walk over the whole stack in the common case that no such element is open.
        if (open_[target] == 0) return kNone;
        for (size_t k = stack_.size(); k-- > 0;) {
            const Entry& e = stack_[k];
            // The target is tested before the boundary, so an element that bounds a scope itself,
            // such as "object", can still be found by its own end tag.
            if (e.id == target) return k;
            if (has(e.id, kScope) || (e.foreign && has(e.id, kIntegration))) return kNone;
            for (Id s : extraStops)
                if (e.id == s) return kNone;
        }
        return kNone;
    }

    // Index of the nearest open element of these ids inside the current table, or none.
    size_t inTableScope(std::initializer_list<Id> targets) const {
        for (size_t k = stack_.size(); k-- > 0;) {
            const Id e = stack_[k].id;
            for (Id t : targets)
                if (e == t) return k;
            // A table is a possible target too, and is found by the loop above before it would
            // stop the search here.
            if (e == kTableTag || e == kTemplateTag || has(e, kMerged)) return kNone;
        }
        return kNone;
    }

    // Blocked and Absent differ for the caller. Blocked means a dropped element bounds the search,
    // so the kept elements must not be touched; Absent means the search goes on in the stack.
    enum class Search { Found, Blocked, Absent };

    // An implied end tag looks at the dropped elements first, as they are innermost. Found: the
    // nearest match and everything above it are closed.
    Search closePhantom(std::initializer_list<Id> targets, Blocker kind) {
        size_t match = kNoPosition;
        for (Id t : targets) {
            const size_t at = nearestPhantom(t);
            // Of several names the innermost match counts, which is the highest position.
            if (at != kNoPosition && (match == kNoPosition || at > match)) match = at;
        }
        const size_t blocker = nearestBlocker(kind);
        // Equal positions count as a match because a target can be its own blocker, as li is. With
        // dropped li and span the match and the blocker are both at 0, so both elements close.
        // With li, div, ul the match is 0 and the blocker 2, so the outer item stays open.
        if (match != kNoPosition && (blocker == kNoPosition || match >= blocker)) {
            truncatePhantoms(match);
            return Search::Found;
        }
        return blocker != kNoPosition ? Search::Blocked : Search::Absent;
    }

    void closeP() {
        // A button shields the p around it: a block inside the button does not close that outer p.
        const Id p = kPTag, button = kButtonTag;
        if (closePhantom({p}, kBlocksP) != Search::Absent) return;
        const size_t k = inScope(p, {button});
        if (k != kNone) popTo(k);
    }

    // A list item closes the open item of its kind unless a special element other than
    // address, div and p lies between.
    void closeListItem(std::initializer_list<Id> kinds) {
        auto isKind = [&](Id i) {
            for (Id k : kinds)
                if (i == k) return true;
            return false;
        };
        if (closePhantom(kinds, kBlocksListItem) != Search::Absent) return;
        for (size_t k = stack_.size(); k-- > 0;) {
            const Id e = stack_[k].id;
            // Tested before the blocker, since li, dd and dt are special themselves and would
            // otherwise stop their own search.
            if (isKind(e)) {
                popTo(k);
                return;
            }
            if (blocks(kBlocksListItem, e)) return;
        }
    }

    // The current node: the innermost dropped element while there is one.
    bool currentIs(std::initializer_list<Id> ids, uint32_t flag = 0) const {
        const Id cur =
            !phantoms_.empty() ? phantoms_.back() : (stack_.empty() ? kNoId : stack_.back().id);
        if (cur == kNoId) return false;
        // The flag is an alternative to the list of ids; a caller interested only in the flag
        // passes an empty list.
        if (flag && has(cur, flag)) return true;
        for (Id i : ids)
            if (cur == i) return true;
        return false;
    }

    // Closes the current node (a dropped one while there is one).
    void closeCurrent() {
        if (!phantoms_.empty())
            truncatePhantoms(phantoms_.size() - 1);
        else if (!stack_.empty())
            popTo(stack_.size() - 1);
    }

    static constexpr Id kNoId = static_cast<Id>(-1);

    void push(Id i, bool foreign, size_t from, size_t to) {
        // Only kept elements count towards the limit. With a limit of 2, the third of three nested
        // divs is cut and a space is left in its place, while the text inside it remains.
        if (stack_.size() >= max_) {
            // A dropped block still separates the words around it.
            drop(from, to, has(i, kSpecial) ? " " : "");
            addPhantom(i);
            return;
        }
        stack_.push_back({i, foreign});
        ++open_[i];
    }

    // Copying is deferred until a cut: for "a<b>c" and the range 1 to 4, "a" is written now and
    // "c" with the next cut or at the end of run. Ranges must come in rising order without
    // overlap, which reading forwards ensures.
    void drop(size_t from, size_t to, std::string_view replacement) {
        out_.append(t_.substr(copied_, from - copied_));
        out_.append(replacement);
        copied_ = to;
        removed_ = true;
    }

    // --- tags ---------------------------------------------------------------------------------

    size_t startTag(size_t lt) {
        // The order of the steps matters: foreign content first, then tags that open nothing, then
        // the elements this tag closes by implication, and only then the push, so the depth is
        // measured after those closings.
        const size_t afterName = readName(lt + 1);
        bool selfClosing = false;
        const size_t end = skipAttributes(afterName, &selfClosing);
        if (end == std::string_view::npos) return t_.size();
        const Id tag = intern(name_);

        if (inForeign()) {
            if (!has(tag, kLeavesForeign)) {
                // A trailing slash closes an element only in foreign content. In HTML it is
                // ignored, so "<div/>" still opens a div.
                if (!selfClosing) push(tag, true, lt, end);
                return end;
            }
            // Walks back to the nearest integration point or HTML element. With div, svg, g open,
            // a "<p>" moves k from 3 to 1 and leaves only the div.
            size_t k = stack_.size();
            while (k > 0 && stack_[k - 1].foreign && !has(stack_[k - 1].id, kIntegration)) --k;
            popTo(k);
        }
        if (tag == kSvgTag || tag == kMathTag) {
            closeP();
            if (!selfClosing) push(tag, true, lt, end);
            return end;
        }
        if (has(tag, kMerged)) return end;
        // Raw text elements pass this block, so a script inside a select is still skipped as text
        // and its contents are not read as tags.
        if (open_[kSelectTag] > 0 && !has(tag, kRawText)) {
            // "input" and "keygen" close the select and are then handled as usual; a second select
            // tag only closes the first.
            if (tag == kSelectTag || name_ == "input" || name_ == "keygen") {
                const size_t k = inTableScope({kSelectTag});
                if (k != kNone) popTo(k);
                if (tag == kSelectTag) return end;  // a select inside a select closes it
            } else if (tag != kOptionTag && tag != kOptgroupTag) {
                return end;  // ignored inside a select
            }
        }
        if (tag == kFormTag && open_[tag] > 0) return end;  // nested forms are ignored
        // Has to come before the return for void elements: "hr" opens nothing, yet it closes an
        // open p.
        if (has(tag, kClosesP)) closeP();
        if (has(tag, kVoid)) return end;
        // Only a heading that is the current node is closed. "<h1><h2>" makes siblings, while
        // "<h1><span><h2>" nests.
        if (has(tag, kHeading) && currentIs({}, kHeading)) closeCurrent();
        if (tag == kLiTag) closeListItem({kLiTag});
        if (tag == kDdTag || tag == kDtTag) closeListItem({kDdTag, kDtTag});
        if (tag == kButtonTag) {
            const size_t k = inScope(tag);
            if (k != kNone) popTo(k);
        }
        if ((tag == kATag || tag == kNobrTag) && open_[tag] > 0) {
            for (size_t k = stack_.size(); k-- > 0;)
                if (stack_[k].id == tag) {
                    // Only the link itself is taken out, and what was opened inside it stays open:
                    // after "<a><div><a>" the stack holds the div and then the new link.
                    removeAt(k);
                    break;
                }
        }
        if (tag == kTdTag || tag == kThTag || tag == kTrTag || tag == kTbodyTag ||
            tag == kTheadTag || tag == kTfootTag || tag == kCaptionTag || tag == kColgroupTag) {
            if (open_[kTableTag] == 0) return end;  // ignored outside a table
            // The new part closes the nearest part of its own kind and all inside it. With table,
            // tbody, tr, td open, a "<td>" pops from index 3 and a "<tr>" from index 2.
            size_t k = kNone;
            if (tag == kTdTag || tag == kThTag)
                k = inTableScope({kTdTag, kThTag});
            else if (tag == kTrTag)
                k = inTableScope({kTrTag});
            else if (tag == kTbodyTag || tag == kTheadTag || tag == kTfootTag)
                k = inTableScope({kTbodyTag, kTheadTag, kTfootTag});
            else if ((k = inTableScope({kTableTag})) != kNone)
                ++k;  // caption and colgroup go directly into the table
            if (k != kNone) popTo(k);
        }
        if (tag == kTableTag) {
            // A table directly inside a table (not in a cell) closes the outer one.
            for (size_t k = stack_.size(); k-- > 0;) {
                const Id e = stack_[k].id;
                // Inside a cell, caption or template the outer table may stay open, so real nested
                // tables still count towards the depth.
                if (e == kTdTag || e == kThTag || e == kCaptionTag || e == kTemplateTag) break;
                if (e == kTableTag) {
                    popTo(k);
                    break;
                }
            }
        }
        if (tag == kOptionTag || tag == kOptgroupTag) {
            // The option goes first because that can make its group the current node. In
            // "<optgroup><option><optgroup>" both are closed before the new group is pushed.
            if (currentIs({kOptionTag})) closeCurrent();
            if (tag == kOptgroupTag && currentIs({kOptgroupTag})) closeCurrent();
        }
        // Nothing after this tag is markup any more, so reading stops and the remaining text is
        // kept as it is.
        if (has(tag, kPlainText)) return t_.size();
        if (has(tag, kRawText)) return rawTextEnd(end, name_);  // never cut: never nested
        push(tag, false, lt, end);
        return end;
    }

    // Mirrors startTag for closings. Dropped elements are considered first, then foreign ones,
    // then the HTML rules from the specific to the general; a tag that matches nothing leaves the
    // stack as it was.
    size_t endTag(size_t lt) {
        const size_t afterName = readName(lt + 2);
        bool selfClosing = false;
        const size_t end = skipAttributes(afterName, &selfClosing);
        if (end == std::string_view::npos) return t_.size();
        const Id tag = intern(name_);

        // The innermost open element of a name is a dropped one while any is open: its end tag
        // goes too. A dropped special element in between would have made the parser ignore it.
        const size_t match = nearestPhantom(tag);
        const size_t special = nearestBlocker(kIsSpecial);
        // While a dropped special element is open, end tags that do not match are cut too, as they
        // could otherwise close a kept element too early. With dropped span and div, "</span>" is
        // removed but closes nothing, since the div at 1 lies above the span at 0; "</div>" then
        // closes the div.
        if (match != kNoPosition || special != kNoPosition) {
            if (match != kNoPosition && (special == kNoPosition || match >= special))
                truncatePhantoms(match);
            drop(lt, end, "");
            return end;
        }

        if (!stack_.empty() && stack_.back().foreign) {
            // Looks only through the unbroken run of foreign elements at the top. Without a match
            // there, the HTML rules below decide.
            for (size_t k = stack_.size(); k-- > 0 && stack_[k].foreign;) {
                if (stack_[k].id == tag) {
                    popTo(k);
                    return end;
                }
            }
        }
        if (tag == kPTag) {
            const size_t k = inScope(tag, {kButtonTag});
            if (k != kNone) popTo(k);
            return end;
        }
        if (tag == kLiTag) {
            // A list in between stops the search, so a stray "</li>" in a nested list cannot close
            // the item that holds the list.
            const size_t k = inScope(tag, {kOlTag, kUlTag});
            if (k != kNone) popTo(k);
            return end;
        }
        if (has(tag, kHeading)) {
            for (size_t k = stack_.size(); k-- > 0;) {
                // Any heading end tag closes the nearest open heading, whatever its level: "</h2>"
                // ends an h1.
                if (has(stack_[k].id, kHeading)) {
                    popTo(k);
                    break;
                }
                if (has(stack_[k].id, kScope)) break;
            }
            return end;
        }
        // These close nothing on the stack: the merged elements are never pushed as HTML, and the
        // parser turns "</br>" into a br element, which is void.
        if (has(tag, kMerged) || name_ == "br") return end;
        if (tag == kFormTag) {
            for (size_t k = stack_.size(); k-- > 0;)
                if (stack_[k].id == tag) {
                    // The form alone is removed; elements opened inside it and not yet closed keep
                    // their place.
                    removeAt(k);
                    break;
                }
            return end;
        }
        if (has(tag, kFormatting)) {
            const size_t k = inScope(tag);
            // In "<b><p>x</b>" the p is still open after the end tag, so the b is taken out from
            // under it instead of being popped.
            if (k != kNone) removeAt(k);
            return end;
        }
        if (tag == kTableTag || tag == kTbodyTag || tag == kTheadTag || tag == kTfootTag ||
            tag == kTrTag || tag == kTdTag || tag == kThTag || tag == kCaptionTag ||
            tag == kColgroupTag || tag == kSelectTag) {
            const size_t k = inTableScope({tag});
            if (k != kNone) popTo(k);
            return end;
        }
        if (has(tag, kSpecial)) {
            const size_t k = inScope(tag);
            if (k != kNone) popTo(k);
            return end;
        }
        // Other names, such as span, close their element only if no special element lies between:
        // "</span>" inside a div does not reach a span around that div.
        for (size_t k = stack_.size(); k-- > 0;) {
            if (stack_[k].id == tag) {
                popTo(k);
                return end;
            }
            if (has(stack_[k].id, kSpecial)) return end;
        }
        return end;
    }

    std::string_view t_;
    size_t max_;
    std::deque<std::string> storage_;  // the interned names; names_ keys view them
    std::unordered_map<std::string_view, Id> names_;
    std::vector<uint32_t> flags_;
    // Number of kept open elements by id; dropped ones are not included.
    std::vector<uint32_t> open_;
    std::vector<Entry> stack_;
    std::vector<Id> phantoms_;
    std::vector<std::vector<size_t>> phantomAt_;
    // For each kind of blocker, the rising positions in phantoms_ of the elements that stop that
    // search.
    std::vector<size_t> blockerAt_[kBlockerKinds];
    std::string name_;
    std::string out_;
    // Everything in t_ before this position has been written to out_ or cut.
    size_t copied_ = 0;
    bool removed_ = false;
};

}  // namespace

std::string limitNesting(std::string_view html, size_t maxDepth, bool* changed) {
    // Fewer tags than levels cannot nest too deep.
    size_t tags = 0;
    for (size_t i = html.find('<'); i != std::string_view::npos && tags <= maxDepth;
         i = html.find('<', i + 1))
        ++tags;
    // An element needs at least one "<", so a page with no more of them than levels is returned as
    // it is. End tags and stray "<" characters are counted too, which at worst sends a shallow
    // page through the full run. With a limit of 2, "<b>x</b>" has two and takes this shortcut.
    if (tags <= maxDepth) {
        if (changed) *changed = false;
        return std::string(html);
    }
    return Limiter(html, maxDepth).run(changed);
}

}  // namespace gumbo_support
