// Style and list operations: inline styles, style sheets, computed styles, heading levels and
// ordered-list starts. None reads or writes conversion state.
#include <charconv>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "internal.h"
#include "textifier/textifier.h"

namespace textifier {

// --- Attributes --------------------------------------------------------------------------------

Attributes::Attributes(std::initializer_list<std::pair<std::string, std::string>> entries) {
    // Adding through set keeps names unique: a name listed twice stays at its first place and
    // takes the last value.
    for (const auto& [k, v] : entries) set(k, v);
}

// Compares names exactly, so case matters. The pointer refers into entries_ and may dangle after a
// later set; copy the value if it must outlive a change.
const std::string* Attributes::get(std::string_view name) const {
    for (const auto& [k, v] : entries_)
        if (k == name) return &v;
    return nullptr;
}

void Attributes::set(std::string_view name, std::string value) {
    for (auto& [k, v] : entries_)
        if (k == name) {
            v = std::move(value);
            return;
        }
    entries_.emplace_back(std::string(name), std::move(value));
}

// --- ComputedStyle -----------------------------------------------------------------------------

ComputedStyle::~ComputedStyle() {
    // Unlink the chain iteratively: a long chain released at once would recurse once per level.
    std::shared_ptr<const ComputedStyle> p = std::move(parent_);
    // Stops at the first ancestor that something else still holds, since that owner keeps the rest
    // of the chain alive.
    while (p && p.use_count() == 1) {
        // The parent is taken out before the node is released, so the node's own destructor finds
        // an empty parent_ and does not descend.
        std::shared_ptr<const ComputedStyle> next = std::move(p->parent_);
        p = std::move(next);
    }
}

// The nearest style that has the property wins, even if its value is empty. The pointer lives only
// as long as the style that owns it, so the chain must be kept alive meanwhile.
const std::string* ComputedStyle::get(std::string_view property) const {
    for (const ComputedStyle* s = this; s; s = s->parent_.get()) {
        auto it = s->own_.find(property);
        if (it != s->own_.end()) return &it->second;
    }
    return nullptr;
}

Style ComputedStyle::flatten() const {
    std::vector<const ComputedStyle*> chain;
    for (const ComputedStyle* s = this; s; s = s->parent_.get()) chain.push_back(s);
    Style out;
    // Runs from the root to this style so that nearer values overwrite inherited ones: color red
    // in the parent and blue here gives blue, the same answer as get.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& [k, v] : (*it)->own_) out[k] = v;
    return out;
}

// --- operations --------------------------------------------------------------------------------

bool Textifier::is_spaces_only(std::string_view line) {
    for (char c : line)
        if (c != ' ') return false;
    // An empty line also counts as spaces only.
    return true;
}

// Accepts exactly two characters, so "h1" to "h9" give 1 to 9, while "h0", "hr" and "h10" give 0,
// which means no heading.
int Textifier::heading_level(std::string_view tag) {
    if (tag.size() != 2 || tag[0] != 'h') return 0;
    if (tag[1] < '0' || tag[1] > '9') return 0;
    int n = tag[1] - '0';
    return (n >= 1 && n <= 10) ? n : 0;
}

namespace {

// Cuts at the first ":" that ends a non-empty part (leading ":" are passed over); the second
// part is absent when empty.
std::pair<std::string_view, std::string_view> cut_declaration(std::string_view piece) {
    // Offsets are summed in bytes while the walk goes by character, so both cuts fall between
    // characters. "::a:b:c" passes two colons, takes "a" as the name and leaves "b:c" as the
    // value.
    auto chars = characters(piece);
    size_t i = 0;
    size_t offset = 0;
    while (i < chars.size() && chars[i] == ":") offset += chars[i++].size();
    const size_t name_start = offset;
    while (i < chars.size() && chars[i] != ":") offset += chars[i++].size();
    std::string_view name = piece.substr(name_start, offset - name_start);
    // Without a closing colon the value is empty, and parse_inline_style drops the declaration.
    if (i == chars.size()) return {name, {}};
    offset += chars[i].size();
    return {name, piece.substr(offset)};
}

bool contains_character(std::string_view text, std::string_view ch) {
    // The byte search is a cheap way out for text that lacks the mark altogether; only a hit pays
    // for splitting into characters.
    if (text.find(ch) == std::string_view::npos) return false;
    for (auto c : characters(text))
        if (c == ch) return true;
    return false;
}

}  // namespace

// Later declarations overwrite earlier ones: "color: red; color: blue" yields only color with the
// value blue.
Style Textifier::parse_inline_style(std::string_view text) {
    Style style;
    for (const auto& piece : splitOn(text, ";")) {
        if (!contains_character(piece, ":")) continue;
        auto [name, value] = cut_declaration(piece);
        if (name.empty() || value.empty()) continue;  // "color:" or ":": nothing to store
        style[std::string(trim_blanks(name))] = std::string(trim_blanks(value));
    }
    return style;
}

StyleSheet Textifier::parse_style_sheet(std::string_view css) {
    StyleSheet sheet;
    std::string text(css);
    // Keeps the piece after the last "}" from being empty. In "a{x:y}" that piece is ";", which
    // has no "{" and is skipped.
    text += ";";
    for (const auto& piece : splitOn(text, "}")) {
        if (!contains_character(trim_blanks(piece), "{")) continue;
        auto parts = splitOn(piece, "{");
        if (parts.size() < 2) continue;  // "a{}" or "{x:y}": no rule
        std::string selector(trim_blanks(parts[0]));
        Style rule = parse_inline_style(parts[1]);
        bool replaced = false;
        // A repeated selector replaces the whole earlier rule but keeps its place: "a{x:1}a{y:2}"
        // leaves one entry for "a" that holds only y.
        for (auto& [sel, st] : sheet)
            if (sel == selector) {
                st = rule;
                replaced = true;
                break;
            }
        if (!replaced) sheet.emplace_back(std::move(selector), std::move(rule));
    }
    return sheet;
}

// Adds a link to the chain only when the element brings styles of its own; otherwise the parent is
// returned and shared. The result is therefore null when the parent is null and nothing is added.
StylePtr Textifier::resolve_computed_style(const Attributes& attributes,
                                           const StyleDefinitions& style_def,
                                           const StylePtr& parent) {
    if (attributes.empty()) return parent;
    Style own;
    if (const std::string* cls = attributes.get("class")) {
        for (const auto& c : splitOnWhitespace(*cls)) {
            // The lookup uses the selector form, ".c1" for class "c1", but the entry is stored
            // under the bare class name.
            auto it = style_def.find("." + c);
            if (it != style_def.end()) own[c] = it->second;
        }
    }
    // Inline declarations come after the classes so that they win where both write the same key.
    if (const std::string* inline_style = attributes.get("style"))
        for (auto& [k, v] : parse_inline_style(*inline_style)) own[k] = v;
    if (own.empty()) return parent;
    return std::make_shared<const ComputedStyle>(std::move(own), parent);
}

Style Textifier::resolve_element_style(const Attributes& attributes,
                                       const StyleDefinitions& style_def, const Style& parent) {
    // The flat parent becomes the root of a short chain, so the resolved pointer is never null and
    // can be flattened at once.
    auto base = std::make_shared<const ComputedStyle>(parent);
    return resolve_computed_style(attributes, style_def, base)->flatten();
}

// The type may be inherited, since get searches the whole chain. A missing type or one outside the
// four bullet names, such as "decimal", gives "ol".
std::string Textifier::list_tag_for_style(const ComputedStyle& style) {
    if (const std::string* type = style.get("list-style-type"))
        for (std::string_view ul : {"disc", "circle", "square", "none"})
            if (same_text(*type, ul)) return "ul";
    return "ol";
}

// The order is fixed by the key list, not by the style sheet, and properties absent from the chain
// leave no empty entry.
std::vector<std::string> Textifier::emphasis_values_of_style(const ComputedStyle& style) {
    std::vector<std::string> values;
    for (std::string_view key : {"text-decoration", "font-style", "font-weight"})
        if (const std::string* v = style.get(key)) values.push_back(*v);
    return values;
}

bool Textifier::uses_fixed_width_font(const ComputedStyle& style) {
    // The family is compared as one value; it is not split at commas.
    const std::string* family = style.get("font-family");
    if (!family) return false;
    return same_text(*family, "Courier New") || same_text(*family, "Consolas");
}

namespace {

// White space and newlines in the wide sense: Unicode White_Space.
std::string_view trim_unicode_space(std::string_view s) {
    auto is_space_at = [&](size_t i, size_t* len) {
        size_t j = i;
        UChar32 c;
        U8_NEXT(s.data(), j, s.size(), c);
        *len = j - i;
        // U8_NEXT gives a negative code point for malformed bytes, so trimming stops there instead
        // of removing them.
        return c >= 0 && u_isUWhiteSpace(c);
    };
    size_t b = 0, len = 0;
    while (b < s.size() && is_space_at(b, &len)) b += len;
    size_t e = s.size();
    // Decoding only runs forward, so each step first backs up over continuation bytes to the lead
    // byte. For a trailing U+00A0, stored as C2 A0, p moves from A0 to C2 before the test.
    while (e > b) {
        size_t p = e - 1;
        while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
        if (!is_space_at(p, &len)) break;
        e = p;
    }
    return s.substr(b, e - b);
}

}  // namespace

// Takes one optional sign and ASCII digits, nothing else: "+7" gives 7 and "-3" gives -3, while
// "", "+", "+-3" and "7a" give nothing.
std::optional<int64_t> detail::parse_whole_integer(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string_view digits = s;
    if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    // from_chars accepts a leading minus but not a plus, so only the plus is cut off.
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // A number too large for 64 bits ends here as no value, since the digits alone do not show the
    // overflow.
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    return value;
}

// Returns how many numbers to skip, not the first number: start="5" gives 4. A missing,
// unreadable, zero, negative or 1 start gives 0.
int64_t Textifier::ordered_list_start(const Attributes& attributes) {
    const std::string* start = attributes.get("start");
    if (!start) return 0;
    auto n = detail::parse_whole_integer(trim_unicode_space(*start));
    if (!n || *n <= 1) return 0;
    return *n - 1;
}

}  // namespace textifier
