/*
 * Compares, hashes and writes selectors, and converts them between the two combinator layouts.
 * Equality and hashing read the same fields, so selectors that compare equal hash alike; a field
 * added to one has to be added to the other. Both CSS writers share append_simple_selector, which
 * has to agree with simple_selector_to_string. The leading-form conversions are exact inverses,
 * and complex_parts_to_css relies on their rules to write parts without converting them. Nothing
 * here keeps state between calls.
 */
#include "selector/model.h"

#include "util/name_table.h"

namespace lirra::selector {
namespace {

// Strips however many colons there are; a text of colons alone gives an empty view. The result
// points into `text`.
std::string_view leading_colons_removed(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ':') ++i;
    return text.substr(i);
}

// The marker closes a text of variable length, so that "ab" then "c" is mixed differently from "a"
// then "bc".
uint64_t mix_bytes(uint64_t h, std::string_view bytes, bool end_marker) {
    h = util::name_hash_mix_bytes(h, bytes);
    return end_marker ? util::name_hash_mix(h, 0xFF) : h;
}

// The count goes in first and fixes how many bytes follow, so these need no end marker. The bytes
// are the enum values, not the characters combinator_char writes.
uint64_t mix_combinators(uint64_t h, const std::vector<Combinator>& cs) {
    h = util::name_hash_mix(h, cs.size());
    if (cs.empty()) return h;
    std::string bytes;
    for (Combinator c : cs) bytes += static_cast<char>(c);
    return mix_bytes(h, bytes, false);
}

}  // namespace

char combinator_char(Combinator c) {
    switch (c) {
        case Combinator::Child:
            return '>';
        case Combinator::NextSibling:
            return '+';
        case Combinator::FollowingSibling:
            return '~';
    }
    // Reached only by a value outside the three enumerators, such as kNoCombinator cast to the
    // enum.
    return '>';
}

// Only the universal selector reads `ns`: absent gives "*", empty gives "|*", and "svg" gives
// "svg|*". A type selector's namespace is already part of its text.
std::string simple_selector_to_string(const SimpleSelector& s) {
    switch (s.kind) {
        case SimpleKind::Universal:
            return s.ns ? *s.ns + "|*" : "*";
        case SimpleKind::Class:
            return "." + s.text;
        case SimpleKind::Id:
            return "#" + s.text;
        case SimpleKind::Placeholder:
            return "%" + s.text;
        default:
            return s.text;
    }
}

bool simple_selector_eq(const SimpleSelector& a, const SimpleSelector& b) {
    if (a.kind != b.kind) return false;
    // An absent namespace differs from an empty one, so "*" and "|*" are unequal. `text` plays no
    // part for this kind.
    if (a.kind == SimpleKind::Universal) return a.ns == b.ns;
    return a.text == b.text;
}

// Order counts: ".a.b" and ".b.a" are different here, though they match the same elements.
bool simple_selector_slices_eq(std::span<const SimpleSelector> a,
                               std::span<const SimpleSelector> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!simple_selector_eq(a[i], b[i])) return false;
    return true;
}

bool complex_selector_eq(const ComplexSelector& a, const ComplexSelector& b) {
    if (a.components.size() != b.components.size()) return false;
    for (size_t i = 0; i < a.components.size(); ++i) {
        if (a.components[i].combinators != b.components[i].combinators) return false;
        if (!simple_selector_slices_eq(a.components[i].compound, b.components[i].compound))
            return false;
    }
    return a.trailing_combinators == b.trailing_combinators;
}

bool selector_list_eq(std::span<const ComplexSelector> a, std::span<const ComplexSelector> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!complex_selector_eq(a[i], b[i])) return false;
    return true;
}

uint64_t hash_simple_selector(uint64_t h, const SimpleSelector& s) {
    h = util::name_hash_mix(h, static_cast<uint64_t>(s.kind));
    if (s.kind == SimpleKind::Universal) {
        // The presence flag separates an absent namespace from an empty one, as simple_selector_eq
        // does.
        h = util::name_hash_mix(h, s.ns ? 1 : 0);
        if (s.ns) h = mix_bytes(h, *s.ns, true);
        return h;
    }
    return mix_bytes(h, s.text, true);
}

uint64_t hash_complex_selector(const ComplexSelector& c) {
    uint64_t h = 0;
    // Component and compound sizes are mixed before their contents, so "a b" (two components) and
    // "a" followed directly by "b" in one compound feed the hash differently.
    h = util::name_hash_mix(h, c.components.size());
    for (const SelectorComponent& comp : c.components) {
        h = mix_combinators(h, comp.combinators);
        h = util::name_hash_mix(h, comp.compound.size());
        for (const SimpleSelector& s : comp.compound) h = hash_simple_selector(h, s);
    }
    return mix_combinators(h, c.trailing_combinators);
}

namespace {

// simple_selector_to_string(s), appended in place.
void append_simple_selector(std::string& out, const SimpleSelector& s) {
    switch (s.kind) {
        case SimpleKind::Universal:
            if (s.ns) {
                out += *s.ns;
                out += '|';
            }
            // Returns instead of breaking, since a universal selector's `text` is not written.
            out += '*';
            return;
        case SimpleKind::Class:
            out += '.';
            break;
        case SimpleKind::Id:
            out += '#';
            break;
        case SimpleKind::Placeholder:
            out += '%';
            break;
        default:
            break;
    }
    out += s.text;
}

}  // namespace

std::string complex_to_css(const ComplexSelector& c) {
    std::string out;
    // An upper bound, so the string grows at most once: two bytes per combinator, one separator
    // per component, one mark per simple selector. For "a > .b" it counts 3 + 5 = 8 where 6 are
    // written.
    size_t size = c.trailing_combinators.size() * 2;
    for (const SelectorComponent& comp : c.components) {
        size += 1 + comp.combinators.size() * 2;
        for (const SimpleSelector& s : comp.compound)
            size += 1 + s.text.size() + (s.ns ? s.ns->size() + 1 : 0);
    }
    out.reserve(size);
    for (size_t i = 0; i < c.components.size(); ++i) {
        // The separator comes before the component's own combinators, so "a" and a "b" with Child
        // give "a > b", and a first component with Child gives "> b".
        if (i) out += ' ';
        for (Combinator k : c.components[i].combinators) {
            out += combinator_char(k);
            out += ' ';
        }
        for (const SimpleSelector& s : c.components[i].compound) append_simple_selector(out, s);
    }
    for (size_t i = 0; i < c.trailing_combinators.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += combinator_char(c.trailing_combinators[i]);
    }
    return out;
}

std::string complex_parts_to_css(const ComplexParts& p) {
    std::string out;
    // With no parts the leading combinators take the trailing place, as in from_leading_form.
    const std::vector<Combinator>& trailing =
        p.parts.empty() ? p.leading_combinators : p.parts.back().combinators;
    // Some combinators are counted twice here, which only reserves a little more than needed.
    size_t size = trailing.size() * 2 + p.leading_combinators.size() * 2;
    for (const ComplexPart& part : p.parts) {
        size += 1 + part.combinators.size() * 2;
        for (const SimpleSelector& s : part.compound)
            size += 1 + s.text.size() + (s.ns ? s.ns->size() + 1 : 0);
    }
    out.reserve(size);
    for (size_t i = 0; i < p.parts.size(); ++i) {
        if (i) out += ' ';
        // The combinators written before part i are stored after part i - 1; the last part's are
        // left for the trailing loop.
        for (Combinator k : i == 0 ? p.leading_combinators : p.parts[i - 1].combinators) {
            out += combinator_char(k);
            out += ' ';
        }
        for (const SimpleSelector& s : p.parts[i].compound) append_simple_selector(out, s);
    }
    for (Combinator k : trailing) {
        if (!out.empty()) out += ' ';
        out += combinator_char(k);
    }
    return out;
}

// Both views point into `text` and live no longer than it. "|a" gives a present but empty
// namespace, distinct from the absent one of "a".
std::pair<std::optional<std::string_view>, std::string_view> split_namespace(
    std::string_view text) {
    size_t bar = text.find('|');
    if (bar == std::string_view::npos) return {std::nullopt, text};
    return {text.substr(0, bar), text.substr(bar + 1)};
}

// Other kinds give nullopt, while a pseudo of colons alone gives an empty name. "::Slotted(span)"
// gives "slotted".
std::optional<std::string> pseudo_name_lower(const SimpleSelector& s) {
    if (s.kind != SimpleKind::Pseudo) return std::nullopt;
    std::string_view rest = leading_colons_removed(s.text);
    size_t end = rest.find_first_of(" (");
    // Without a space or "(", `end` is npos and the whole rest is taken.
    std::string name(rest.substr(0, end));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

bool is_pseudo_element(const SimpleSelector& s) {
    if (s.kind != SimpleKind::Pseudo) return false;
    // Two colons settle it whatever the name; with one colon only the four names below, which CSS
    // also allows in that older spelling, count as elements.
    if (s.text.starts_with("::")) return true;
    std::optional<std::string> name = pseudo_name_lower(s);
    return name && (*name == "after" || *name == "before" || *name == "first-line" ||
                    *name == "first-letter");
}

// Prefixed names are listed one by one and not passed through unvendor_name, so "-moz-any" counts
// but "-moz-matches" does not.
bool is_matches_like_pseudo(const SimpleSelector& s) {
    std::optional<std::string> name = pseudo_name_lower(s);
    if (!name) return false;
    return *name == "is" || *name == "any" || *name == "where" || *name == "matches" ||
           *name == "-moz-any" || *name == "-webkit-any";
}

// The rest is compared byte for byte, arguments and case included: ":before" equals "::before" but
// not "::Before".
bool same_pseudo_ignoring_colons(const SimpleSelector& a, const SimpleSelector& b) {
    return a.kind == SimpleKind::Pseudo && b.kind == SimpleKind::Pseudo &&
           leading_colons_removed(a.text) == leading_colons_removed(b.text);
}

// Looks only at the compounds themselves. A selector inside a pseudo's argument is plain text
// there, so ".a" is not found in ":not(.a)".
bool list_contains_simple(std::span<const ComplexSelector> list, const SimpleSelector& s) {
    for (const ComplexSelector& c : list)
        for (const SelectorComponent& comp : c.components)
            for (const SimpleSelector& t : comp.compound)
                if (simple_selector_eq(s, t)) return true;
    return false;
}

// Shifts each combinator run from the compound after it to the one before it. "> a + b ~" becomes
// leading [>], then a with [+] and b with [~].
ComplexParts to_leading_form(const ComplexSelector& c) {
    ComplexParts parts;
    // With no compound to attach to, the combinators go to the leading slot, and from_leading_form
    // puts them back as trailing.
    if (c.components.empty()) {
        parts.leading_combinators = c.trailing_combinators;
        return parts;
    }
    parts.leading_combinators = c.components[0].combinators;
    parts.parts.reserve(c.components.size());
    for (size_t i = 0; i < c.components.size(); ++i) {
        ComplexPart p;
        p.compound = c.components[i].compound;
        p.combinators = i + 1 < c.components.size() ? c.components[i + 1].combinators
                                                    : c.trailing_combinators;
        parts.parts.push_back(std::move(p));
    }
    return parts;
}

ComplexSelector from_leading_form(const ComplexParts& parts) {
    ComplexSelector c;
    if (parts.parts.empty()) {
        c.trailing_combinators = parts.leading_combinators;
        return c;
    }
    c.components.reserve(parts.parts.size());
    for (size_t i = 0; i < parts.parts.size(); ++i) {
        SelectorComponent comp;
        // Undoes the shift: the first component takes the leading run, each later one the run
        // stored with the part before it.
        comp.combinators = i == 0 ? parts.leading_combinators : parts.parts[i - 1].combinators;
        comp.compound = parts.parts[i].compound;
        c.components.push_back(std::move(comp));
    }
    c.trailing_combinators = parts.parts.back().combinators;
    return c;
}

// The same, taking the parts' compounds and combinators over instead of copying them.
ComplexSelector from_leading_form(ComplexParts&& parts) {
    ComplexSelector c;
    if (parts.parts.empty()) {
        c.trailing_combinators = std::move(parts.leading_combinators);
        return c;
    }
    c.components.reserve(parts.parts.size());
    for (size_t i = 0; i < parts.parts.size(); ++i) {
        SelectorComponent comp;
        // Step i takes the combinators of part i - 1 and the compound of part i, and the last
        // part's combinators wait until after the loop, so no vector is read once it has been
        // moved from.
        comp.combinators = i == 0 ? std::move(parts.leading_combinators)
                                  : std::move(parts.parts[i - 1].combinators);
        comp.compound = std::move(parts.parts[i].compound);
        c.components.push_back(std::move(comp));
    }
    c.trailing_combinators = std::move(parts.parts.back().combinators);
    return c;
}

std::string_view unvendor_name(std::string_view name) {
    if (name.size() < 3 || name[0] != '-' || name[1] == '-') return name;
    // Searching from 2 skips the opening dash and the byte already known not to be one. Only the
    // prefix goes: "-webkit-foo-bar" has its dash at 7 and gives "foo-bar".
    size_t dash = name.find('-', 2);
    if (dash == std::string_view::npos) return name;
    return name.substr(dash + 1);
}

}  // namespace lirra::selector
