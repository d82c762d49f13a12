/*
 * Answers questions about CSS selectors: how specific one is, what compound matches all that two
 * compounds match, and whether one selector covers all that another matches. Pseudo selectors are
 * held as text, so a question about an argument cuts it out at the parentheses and parses it,
 * again for each question. The covering test recurses: lists go to complex selectors, those to
 * sequences of parts, then to compounds and simple selectors, and pseudo arguments lead back to
 * lists. Code that recurses this way checks the stack limit and falls back to a cautious or
 * shortened answer when little stack is left.
 */
#include "selector/algebra.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "arena/arena.h"
#include "selector/parse.h"
#include "selector/pseudo.h"
#include "util/text.h"

namespace lirra::selector {
namespace {

// Only A to Z change and the length stays the same, so an index found in the lowered copy is also
// valid in the original text. split_at_of depends on this.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Drops however many colons lead the text, so callers that must tell "::x" from ":x" have to test
// the full text themselves.
std::string_view without_colons(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ':') ++i;
    return s.substr(i);
}

// The first "(" and the argument up to the final ")"; none without both.
std::optional<std::pair<size_t, std::string_view>> argument_of(std::string_view text) {
    size_t open = text.find('(');
    if (open == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
    // For ":not(.a:is(.b))" open is 4 and the size 15, so 9 characters from index 5 give
    // ".a:is(.b)". The closing parenthesis stands after the open one, so the length cannot wrap
    // below zero. The view points into text, which must outlive it.
    return std::pair{open, text.substr(open + 1, text.size() - open - 2)};
}

// The lower-cased name between the leading colons and the first "(".
std::string name_before_paren(std::string_view text, size_t open) {
    return ascii_lower(without_colons(text.substr(0, open)));
}

// Compares exactly, so callers pass a name that is already lower-cased and, where prefixes should
// not count, already through unvendor_name.
bool is_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<NthOfParts> split_at_of(std::string_view text, size_t open, std::string_view arg) {
    // For "2n+1 of .a" the keyword is at 5: the text before it trims to "2n+1", and the text from
    // 7 trims to ".a". The search runs on a lowered copy, the cuts on the original, so the
    // selector keeps its case.
    std::optional<size_t> of = find_of_keyword(ascii_lower(arg));
    if (!of) return std::nullopt;
    NthOfParts parts;
    parts.text = text;
    parts.paren_index = open;
    parts.an_plus_b = util::trim_ascii_whitespace(arg.substr(0, *of));
    parts.selector_text = util::trim_ascii_whitespace(arg.substr(*of + 2));
    return parts;
}

// A pseudo selector through whose argument a simple selector of another kind can be covered:
// the "is" family and the nth forms with a selector (their argument decides).
bool may_cover_through_argument(const SimpleSelector& s) {
    // A double colon marks a pseudo-element, whose argument does not describe the element the
    // other simple selectors test.
    if (s.kind != SimpleKind::Pseudo || s.text.starts_with("::")) return false;
    const size_t open = s.text.find('(');
    if (open == std::string::npos) return false;
    const std::string name = name_before_paren(s.text, open);
    const std::string_view bare = unvendor_name(name);
    // These are the names whose argument simple_is_superselector opens. A name added there but not
    // here would let the quick test refuse pairs that the full comparison accepts. An nth form
    // without a selector also passes, which only costs a full comparison.
    return is_of(bare, {"is", "any", "where", "matches", "nth-child", "nth-last-child"});
}

// A quick exact test before a full compound comparison: a class, id, placeholder, attribute or
// argument-less pseudo selector of the first compound is covered only by an equal simple
// selector of the second, unless the second holds a pseudo selector whose argument may cover
// it. False when such a selector of the first is missing.
bool compound_may_cover(std::span<const SimpleSelector> c1, std::span<const SimpleSelector> c2) {
    for (const SimpleSelector& s : c2)
        if (may_cover_through_argument(s)) return true;
    for (const SimpleSelector& s1 : c1) {
        // These can cover a selector they do not equal, as "*" covers ".a" and "*|a" covers "a",
        // so a missing equal proves nothing.
        if (s1.kind == SimpleKind::Universal || s1.kind == SimpleKind::Type) continue;
        // A pseudo selector with an argument is compared by what the argument covers, not by its
        // text, so it is left to the full test.
        if (s1.kind == SimpleKind::Pseudo && s1.text.find('(') != std::string::npos) continue;
        bool found = false;
        for (const SimpleSelector& s2 : c2)
            if (s2.kind == s1.kind && s2.text == s1.text) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

// Necessary for c1 to be a superselector of c2 (both without leading or trailing combinators):
// the last compound of c1 may cover that of c2, and every other compound of c1 may cover one of
// the other compounds of c2.
bool complex_may_cover(const ComplexSelector& c1, const ComplexSelector& c2) {
    // Both selectors need at least one component for back(). complex_is_superselector checks that
    // before it calls here.
    if (!compound_may_cover(c1.components.back().compound, c2.components.back().compound))
        return false;
    // Order and combinators are not looked at, only whether some partner exists. ".a .b" against
    // ".c .b" fails here because ".a" finds no equal in ".c", and no parts have to be built.
    for (size_t i = 0; i + 1 < c1.components.size(); ++i) {
        bool any = false;
        for (size_t j = 0; !any && j + 1 < c2.components.size(); ++j)
            any = compound_may_cover(c1.components[i].compound, c2.components[j].compound);
        if (!any) return false;
    }
    return true;
}

bool is_host_name(const SimpleSelector& s) {
    std::optional<std::string> n = pseudo_name_lower(s);
    return n && (*n == "host" || *n == "host-context");
}

// (namespace, name) of a universal or type selector.
struct NsName {
    // Unset means that no namespace was given, which unification treats differently from "*".
    std::optional<std::string> ns;
    // Unset marks the universal selector.
    std::optional<std::string> name;
};
// A universal selector keeps its namespace in a field and a type selector keeps it inside the
// text. Both are brought to one form here so that they can be compared piece by piece; other kinds
// give none.
std::optional<NsName> decompose(const SimpleSelector& s) {
    if (s.kind == SimpleKind::Universal) return NsName{s.ns, std::nullopt};
    if (s.kind != SimpleKind::Type) return std::nullopt;
    auto [ns, name] = split_namespace(s.text);
    NsName out;
    if (ns) out.ns = std::string(*ns);
    out.name = std::string(name);
    return out;
}

}  // namespace

// ---- Readers -------------------------------------------------------------------------------

std::optional<NthOfParts> split_nth_of_text(std::string_view text) {
    auto arg = argument_of(text);
    if (!arg) return std::nullopt;
    std::string_view head = text.substr(0, arg->first);
    // The head must match letter for letter, with one colon and no vendor prefix. ":NTH-CHILD(2n
    // of .a)" is refused here but accepted by split_nth_of_selector, which lowers the name first.
    if (head != ":nth-child" && head != ":nth-last-child") return std::nullopt;
    return split_at_of(text, arg->first, arg->second);
}

std::optional<NthOfParts> split_nth_of_selector(std::string_view text) {
    auto arg = argument_of(text);
    if (!arg || text.starts_with("::")) return std::nullopt;
    std::string name = name_before_paren(text, arg->first);
    if (name.empty()) return std::nullopt;
    std::string_view bare = unvendor_name(name);
    if (bare != "nth-child" && bare != "nth-last-child") return std::nullopt;
    return split_at_of(text, arg->first, arg->second);
}

// The returned name is lower-cased but keeps its vendor prefix, so that excludes can demand the
// same spelling on both sides. An argument that does not parse gives none, just as another pseudo
// selector would.
std::optional<std::pair<std::string, SelectorList>> parse_not_argument(std::string_view text) {
    auto arg = argument_of(text);
    if (!arg) return std::nullopt;
    std::string name = name_before_paren(text, arg->first);
    if (name.size() < 2 || unvendor_name(name) != "not") return std::nullopt;
    std::optional<SelectorList> list = parse_selector(arg->second);
    if (!list) return std::nullopt;
    return std::pair{std::move(name), std::move(*list)};
}

// Accepts more names than is_family_name does: "has", "host" and "host-context" are here so that
// two pseudo selectors of the same name can be compared by their lists. "not" is left out because
// its covering rule runs the other way.
std::optional<std::pair<std::string, SelectorList>> parse_selector_pseudo_argument(
    std::string_view text) {
    auto arg = argument_of(text);
    if (!arg) return std::nullopt;
    std::string name = name_before_paren(text, arg->first);
    if (name.size() < 2) return std::nullopt;
    std::string_view bare = unvendor_name(name);
    if (!is_of(bare, {"is", "any", "has", "host", "where", "matches", "host-context"}) &&
        !(name.size() > 3 && name.ends_with("-any")))
        return std::nullopt;
    std::optional<SelectorList> list = parse_selector(arg->second);
    if (!list) return std::nullopt;
    return std::pair{std::move(name), std::move(*list)};
}

// Appends to out without clearing it, each pseudo selector before the contents of its argument:
// ".a:not(.b)" adds ".a", ":not(.b)" and ".b". The name of the pseudo selector does not matter,
// only that its argument parses. With the stack limit reached it adds nothing, so deep nesting can
// shorten the list.
void collect_simple_selectors_deep(const ComplexSelector& c, std::vector<SimpleSelector>& out) {
    if (util::stack_limit_reached()) return;
    for (const SelectorComponent& comp : c.components)
        for (const SimpleSelector& s : comp.compound) {
            out.push_back(s);
            if (s.kind != SimpleKind::Pseudo) continue;
            auto arg = argument_of(s.text);
            if (!arg) continue;
            if (std::optional<SelectorList> inner = parse_selector(arg->second))
                for (const ComplexSelector& x : *inner) collect_simple_selectors_deep(x, out);
        }
}

// ---- Specificity ---------------------------------------------------------------------------

namespace {

// The specificity of a pseudo-class by its selector argument, read again for every rule and
// candidate that holds it (trimming compares the same few over and over), so it is remembered on
// the thread by text. As with the argument rewrites, an entry keeps the stack its reckoning
// used and answers only where that much is left; one that ran out of stack is never kept.
struct ArgumentSpecificity {
    uint64_t value = 0;
    // The stack that the reckoning took, as measured by StackMeasure. A caller with less left
    // could have got the fallback value from a fresh reckoning, so the entry does not answer there
    // and results do not depend on what was asked before.
    size_t stack = 0;
};
constexpr size_t kSpecificityMemoEntries = 1024;
// Counts only the text of the keys, not what the map itself takes up.
constexpr size_t kSpecificityMemoBytes = size_t{1} << 20;
constexpr size_t kSpecificityStackSlack = 256;
thread_local std::unordered_map<std::string, ArgumentSpecificity> t_argument_specificities;
thread_local size_t t_argument_specificity_bytes = 0;

// Falls back to base, the weight of the pseudo selector without its argument, when the stack is
// short or the argument does not parse. Otherwise the argument counts as its most specific
// alternative.
uint64_t reckon_argument_specificity(std::string_view argument, uint64_t base) {
    if (util::stack_limit_reached()) return base;
    std::optional<SelectorList> list = parse_selector(argument);
    if (!list) return base;
    return list_specificity(*list);
}

// The key is the whole text and not just the argument, because base depends on the leading colons
// and is part of the result.
uint64_t remembered_argument_specificity(std::string_view text, std::string_view argument,
                                         uint64_t base) {
    auto found = t_argument_specificities.find(std::string(text));
    if (found != t_argument_specificities.end() &&
        util::stack_has_room(found->second.stack + kSpecificityStackSlack))
        return found->second.value;
    StackBudget& b = arena::stack_budget();
    // The measure must begin before the reckoning and finish straight after it, so that it covers
    // the nested calls and nothing else.
    arena::StackMeasure measure(arena::current_stack_position());
    const uint64_t value = reckon_argument_specificity(argument, base);
    const size_t used = measure.finish();
    // The state is read after the reckoning because it is the reckoning that may use up the stack.
    // A text longer than the whole byte limit is not kept, since even an empty memo would have no
    // room for it.
    if (b.state == BudgetState::Normal && text.size() <= kSpecificityMemoBytes) {
        if (t_argument_specificities.size() >= kSpecificityMemoEntries ||
            t_argument_specificity_bytes + text.size() > kSpecificityMemoBytes) {
            // Everything is dropped at once when either limit would be passed. The byte count has
            // to be reset along with the map.
            t_argument_specificities.clear();
            t_argument_specificity_bytes = 0;
        }
        // Nested reckonings may have added to or cleared the map, so the iterator from the lookup
        // is not used again. The key may still be present, when its entry needed more stack than
        // was left; then only the value is replaced and its bytes, already counted, are not added
        // twice.
        if (t_argument_specificities.insert_or_assign(std::string(text), ArgumentSpecificity{value, used})
                .second)
            t_argument_specificity_bytes += text.size();
    }
    return value;
}

uint64_t pseudo_specificity(std::string_view text) {
    const uint64_t base = text.starts_with("::") ? 1 : 1000;
    std::string_view rest = without_colons(text);
    // Text made only of colons has no name to look up.
    if (rest.empty()) return base;
    size_t open = rest.find('(');
    std::string name = ascii_lower(rest.substr(0, open));
    std::string_view bare = unvendor_name(name);
    // Tested before the argument is read, so ":where" counts nothing whatever it holds.
    if (bare == "where") return 0;
    if (open == std::string_view::npos || !rest.ends_with(')')) return base;
    // For these names the argument replaces the base weight: ":is(.a, #b)" gives 1000000, the
    // larger of 1000 and 1000000, and not that plus 1000. Other names, such as "nth-child", keep
    // the base.
    if (!is_of(bare, {"is", "any", "not", "has", "matches"}) && !bare.ends_with("-any"))
        return base;
    return remembered_argument_specificity(text, rest.substr(open + 1, rest.size() - open - 2),
                                           base);
}
}  // namespace

// Ids, classes and types share one number in steps of a thousand, so "a.b#c" gives 1001001 and a
// plain integer comparison ranks them. The ranks stay apart as long as fewer than a thousand of
// each lower kind are added up.
uint64_t add_simple_specificity(uint64_t acc, const SimpleSelector& s) {
    switch (s.kind) {
        case SimpleKind::Universal:
            return acc;
        case SimpleKind::Type:
            // A type text that ends in "*", such as "svg|*", is a universal selector in effect and
            // adds nothing.
            return acc + (s.text.ends_with('*') ? 0 : 1);
        case SimpleKind::Class:
        case SimpleKind::Placeholder:
        case SimpleKind::Attribute:
            return acc + 1000;
        case SimpleKind::Id:
            return acc + 1000000;
        case SimpleKind::Pseudo:
            return acc + pseudo_specificity(s.text);
    }
    return acc;
}

uint64_t compound_specificity(std::span<const SimpleSelector> compound) {
    uint64_t acc = 0;
    for (const SimpleSelector& s : compound) acc = add_simple_specificity(acc, s);
    return acc;
}

uint64_t complex_specificity(const ComplexSelector& c) {
    uint64_t acc = 0;
    for (const SelectorComponent& comp : c.components) acc += compound_specificity(comp.compound);
    return acc;
}

// Gives the sum that complex_specificity gives, for selectors held as parts. Combinators add
// nothing in either form.
uint64_t parts_specificity(const ComplexParts& c) {
    uint64_t acc = 0;
    for (const ComplexPart& p : c.parts) acc += compound_specificity(p.compound);
    return acc;
}

// A list counts as its most specific member, and an empty list as 0.
uint64_t list_specificity(std::span<const ComplexSelector> list) {
    uint64_t best = 0;
    for (const ComplexSelector& c : list) best = std::max(best, complex_specificity(c));
    return best;
}

// ---- Unification ---------------------------------------------------------------------------

std::optional<SimpleSelector> unify_universal_or_type(const SimpleSelector& a,
                                                      const SimpleSelector& b) {
    std::optional<NsName> da = decompose(a), db = decompose(b);
    if (!da || !db) return std::nullopt;
    std::optional<std::string> ns;
    if (!da->ns && !db->ns) {
    } else if (!da->ns || !db->ns) {
        const std::string& other = da->ns ? *da->ns : *db->ns;
        // A selector without a namespace unifies only with one without or with "*". The result
        // then has none: "*|a" and "a" give "a".
        if (other != "*") return std::nullopt;
    } else if (*da->ns == *db->ns) {
        ns = da->ns;
    } else if (*db->ns == "*") {
        // "*" allows any namespace, so the definite one of the other side is kept.
        ns = da->ns;
    } else if (*da->ns == "*") {
        ns = db->ns;
    } else {
        return std::nullopt;
    }
    std::optional<std::string> name;
    if (!da->name) {
        // A universal selector sets no name, so the name of the other side wins; if both are
        // universal it stays unset.
        name = db->name;
    } else if (!db->name || *da->name == *db->name) {
        name = da->name;
    } else if (*da->name == "*") {
        name = db->name;
    } else {
        return std::nullopt;
    }
    SimpleSelector out;
    // The result goes back to the form its kind uses: "svg|*" and "*|a" give a type with the text
    // "svg|a", while two universals keep the namespace in its field.
    if (name) {
        out.kind = SimpleKind::Type;
        out.text = ns ? *ns + "|" + *name : *name;
    } else {
        out.kind = SimpleKind::Universal;
        out.ns = ns;
    }
    return out;
}

namespace {
// Such a universal selector restricts nothing, so it can be dropped beside another simple
// selector.
bool ns_absent_or_any(const SimpleSelector& universal) {
    return !universal.ns || *universal.ns == "*";
}

bool contains_equal(const CompoundSelector& compound, const SimpleSelector& s) {
    for (const SimpleSelector& t : compound)
        if (simple_selector_eq(s, t)) return true;
    return false;
}

// The compound must not be empty and must begin with a universal or type selector; both callers
// check this first. Only that first selector is replaced and the rest is copied in order.
std::optional<CompoundSelector> unify_with_first(const SimpleSelector& s,
                                                 const CompoundSelector& compound) {
    std::optional<SimpleSelector> u = unify_universal_or_type(s, compound.front());
    if (!u) return std::nullopt;
    CompoundSelector out;
    out.reserve(compound.size());
    out.push_back(std::move(*u));
    out.insert(out.end(), compound.begin() + 1, compound.end());
    return out;
}

bool first_is_universal_or_type(const CompoundSelector& compound) {
    return !compound.empty() && (compound.front().kind == SimpleKind::Universal ||
                                 compound.front().kind == SimpleKind::Type);
}

// A lone universal absorbs the new selector; none when it does not apply.
std::optional<CompoundSelector> onto_lone_universal(const SimpleSelector& s,
                                                   const CompoundSelector& compound) {
    if (compound.size() != 1 || compound[0].kind != SimpleKind::Universal) return std::nullopt;
    // "*" with ".a" becomes ".a", but "svg|*" with ".a" must keep both, because the namespace
    // still restricts the match.
    if (ns_absent_or_any(compound[0])) return CompoundSelector{s};
    return CompoundSelector{compound[0], s};
}
}  // namespace

// Returns a compound that matches what both inputs match, or none when they conflict. It keeps an
// order: universal or type first, then classes, ids and the like, then pseudo-classes, then the
// pseudo-element.
std::optional<CompoundSelector> unify_simple_into_compound(const SimpleSelector& s,
                                                           const CompoundSelector& compound) {
    switch (s.kind) {
        case SimpleKind::Universal:
            if (compound.empty()) return CompoundSelector{s};
            if (first_is_universal_or_type(compound)) return unify_with_first(s, compound);
            if (ns_absent_or_any(s)) return compound;
            {
                CompoundSelector out{s};
                out.insert(out.end(), compound.begin(), compound.end());
                return out;
            }
        case SimpleKind::Type:
            // A second type does not stand beside the first: "a" with "a" stays one and "a" with
            // "b" gives none.
            if (first_is_universal_or_type(compound)) return unify_with_first(s, compound);
            {
                CompoundSelector out{s};
                out.insert(out.end(), compound.begin(), compound.end());
                return out;
            }
        case SimpleKind::Id:
            // An element has one id, so two different ids can match nothing. An equal id falls
            // through and is found by contains_equal below.
            for (const SimpleSelector& t : compound)
                if (t.kind == SimpleKind::Id && t.text != s.text) return std::nullopt;
            [[fallthrough]];
        case SimpleKind::Class:
        case SimpleKind::Placeholder:
        case SimpleKind::Attribute: {
            if (auto lone = onto_lone_universal(s, compound)) return lone;
            if (contains_equal(compound, s)) return compound;
            CompoundSelector out = compound;
            // The new selector goes before the first pseudo selector: ".a:hover" with ".b" gives
            // ".a.b:hover". Placed at the end, it could land behind a pseudo-element.
            auto at = std::find_if(out.begin(), out.end(), [](const SimpleSelector& t) {
                return t.kind == SimpleKind::Pseudo;
            });
            out.insert(at, s);
            return out;
        }
        case SimpleKind::Pseudo: {
            if (auto lone = onto_lone_universal(s, compound)) return lone;
            if (contains_equal(compound, s)) return compound;
            // When the compound holds only host selectors, this kind of pseudo selector goes in
            // front of them. In other cases a new pseudo-class goes behind those already there.
            if (!compound.empty() && is_matches_like_pseudo(s) &&
                std::all_of(compound.begin(), compound.end(), is_host_name)) {
                CompoundSelector out{s};
                out.insert(out.end(), compound.begin(), compound.end());
                return out;
            }
            CompoundSelector out = compound;
            auto element = std::find_if(out.begin(), out.end(), [](const SimpleSelector& t) {
                return is_pseudo_element(t);
            });
            if (is_pseudo_element(s)) {
                if (element == out.end()) {
                    out.push_back(s);
                    return out;
                }
                // A compound holds one pseudo-element. One that differs only in its colons counts
                // as the same, and the spelling already present is kept.
                if (same_pseudo_ignoring_colons(*element, s)) return compound;
                return std::nullopt;
            }
            // Goes before the pseudo-element, or at the end if there is none: ".a::before" with
            // ":hover" gives ".a:hover::before".
            out.insert(element, s);
            return out;
        }
    }
    return std::nullopt;
}

bool is_host_incompatible(const SimpleSelector& s) {
    if (s.kind == SimpleKind::Pseudo &&
        (is_host_name(s) || is_pseudo_element(s) || is_matches_like_pseudo(s)))
        return false;
    return true;
}

std::optional<CompoundSelector> unify_compounds(const CompoundSelector& c1,
                                                const CompoundSelector& c2) {
    bool host = std::any_of(c1.begin(), c1.end(), is_host_name) ||
                std::any_of(c2.begin(), c2.end(), is_host_name);
    // A host selector can stand only with other host selectors, pseudo-elements and the pseudo
    // selectors that is_matches_like_pseudo accepts. ":host" with ".a" gives none.
    if (host && (std::any_of(c1.begin(), c1.end(), is_host_incompatible) ||
                 std::any_of(c2.begin(), c2.end(), is_host_incompatible)))
        return std::nullopt;
    CompoundSelector result = c1;
    CompoundSelector tail;
    bool after_element = false;
    for (const SimpleSelector& s : c2) {
        // Pseudo selectors that follow the pseudo-element of c2 are gathered apart, because
        // unify_simple_into_compound would move them in front of it. ".a" with "::before:hover"
        // gives ".a::before:hover"; without the tail it would become ".a:hover::before".
        if (after_element && s.kind == SimpleKind::Pseudo) {
            std::optional<CompoundSelector> t = unify_simple_into_compound(s, tail);
            if (!t) return std::nullopt;
            tail = std::move(*t);
            continue;
        }
        bool element = is_pseudo_element(s);
        std::optional<CompoundSelector> r = unify_simple_into_compound(s, result);
        if (!r) return std::nullopt;
        result = std::move(*r);
        if (element) after_element = true;
    }
    result.insert(result.end(), tail.begin(), tail.end());
    if (result.empty()) return std::nullopt;
    return result;
}

// ---- Superselectors ------------------------------------------------------------------------

bool all_combinators_match(std::span<const ComplexPart> parts, uint8_t combinator) {
    for (const ComplexPart& p : parts) {
        if (combinator == kNoCombinator) {
            if (!p.combinators.empty() && p.combinators[0] != Combinator::Child) return false;
        } else if (combinator == static_cast<uint8_t>(Combinator::FollowingSibling)) {
            if (p.combinators.empty() || p.combinators[0] == Combinator::Child) return false;
        } else {
            if (p.combinators.empty() || static_cast<uint8_t>(p.combinators[0]) != combinator)
                return false;
        }
    }
    return true;
}

bool simple_is_superselector(const SimpleSelector& s1, const SimpleSelector& s2) {
    if (simple_selector_eq(s1, s2)) return true;
    if (s2.kind == SimpleKind::Pseudo && !util::stack_limit_reached()) {
        std::optional<SelectorList> list;
        // An element matched by ":nth-child(2n of .a)" also matches ".a", so ".a" covers it.
        if (std::optional<NthOfParts> nth = split_nth_of_selector(s2.text)) {
            list = parse_selector(nth->selector_text);
        } else if (std::optional<PseudoArgumentParts> parts = split_pseudo_argument(s2.text)) {
            if (!parts->head.starts_with("::") &&
                is_of(unvendor_name(parts->name), {"is", "any", "where", "matches"}))
                list = parse_selector(parts->argument);
        }
        if (list) {
            // Each alternative must be covered, since the element may match through any one of
            // them. ".a" covers ":is(.a.b, .c .a)" but not ":is(.a, .b)". Only the last compound
            // of an alternative describes the element itself.
            for (const ComplexSelector& c : *list) {
                if (c.components.empty()) return false;
                bool covered = false;
                for (const SimpleSelector& t : c.components.back().compound)
                    if (simple_is_superselector(s1, t)) {
                        covered = true;
                        break;
                    }
                if (!covered) return false;
            }
            return true;
        }
    }
    if (s1.kind == SimpleKind::Universal) {
        // From here on s1 has a definite namespace, so the dereferences below are valid.
        if (ns_absent_or_any(s1)) return true;
        if (s2.kind == SimpleKind::Universal) return s2.ns && *s2.ns == *s1.ns;
        if (s2.kind == SimpleKind::Type) {
            auto [ns, name] = split_namespace(s2.text);
            return ns && *ns == *s1.ns;
        }
        // A selector such as ".a" says nothing about its namespace, so "svg|*" cannot be shown to
        // cover it.
        return false;
    }
    if (s1.kind == SimpleKind::Type && s2.kind == SimpleKind::Type) {
        auto [ns1, name1] = split_namespace(s1.text);
        auto [ns2, name2] = split_namespace(s2.text);
        if (name1 != name2) return false;
        // "a" covers only a type without a namespace, while "*|a" covers "a" and "svg|a" alike.
        if (!ns1) return !ns2;
        if (*ns1 == "*") return true;
        return ns2 && *ns2 == *ns1;
    }
    return false;
}

bool complex_is_superselector(const ComplexSelector& c1, const ComplexSelector& c2) {
    if (c1.components.empty() || c2.components.empty()) return false;
    if (!c1.components[0].combinators.empty() || !c2.components[0].combinators.empty())
        return false;
    // Each compound of c1 needs one of its own in c2, so a longer c1 cannot cover a shorter c2.
    if (!c1.trailing_combinators.empty() || !c2.trailing_combinators.empty() ||
        c1.components.size() > c2.components.size())
        return false;
    if (!complex_may_cover(c1, c2)) return false;
    // In leading form a part carries the combinator that follows its compound, so the last part
    // has none. parts_are_superselector relies on this.
    ComplexParts p1 = to_leading_form(c1);
    ComplexParts p2 = to_leading_form(c2);
    return parts_are_superselector(p1.parts, p2.parts);
}

// Walks both sequences from the left. Each part of p1 but the last takes the first compound of p2
// it covers, and the last must cover the last of p2. "a c" covers "a b > c": "a" takes "a", "b" is
// passed over and "c" meets "c".
bool parts_are_superselector(std::span<const ComplexPart> p1, std::span<const ComplexPart> p2) {
    const size_t len1 = p1.size(), len2 = p2.size();
    if (len1 == 0 || len2 == 0 || !p1.back().combinators.empty() ||
        !p2.back().combinators.empty() || len1 > len2)
        return false;
    if (util::stack_limit_reached()) return false;
    size_t i1 = 0, i2 = 0;
    uint8_t previous = kNoCombinator;
    for (;;) {
        const ComplexPart& part1 = p1[i1];
        // More than one combinator in a row has no defined meaning to compare, so the answer is
        // false.
        if (part1.combinators.size() > 1) return false;
        if (i1 == len1 - 1) {
            for (size_t k = i2; k + 1 < len2; ++k)
                if (p2[k].combinators.size() > 1) return false;
            // The compounds passed over go along as parents, so that an argument such as ":is(.x
            // .y)" can be matched against them too.
            return compound_is_superselector(part1.compound, p2.back().compound,
                                             p2.subspan(i2, len2 - 1 - i2));
        }
        size_t e = i2;
        bool found = false;
        // Stops before the last compound of p2, which is kept for the last part of p1.
        for (; e + 1 < len2; ++e) {
            if (p2[e].combinators.size() > 1) return false;
            if (compound_is_superselector(part1.compound, p2[e].compound, {})) {
                found = true;
                break;
            }
        }
        if (!found) return false;
        // Passing over compounds is fine after a descendant combinator. After "~" it needs sibling
        // combinators all the way, and after the others it is refused: "a > b c" does not cover "a
        // > x > b c".
        if (e > i2 && previous != kNoCombinator) {
            if (previous != static_cast<uint8_t>(Combinator::FollowingSibling)) return false;
            for (size_t k = i2; k < e; ++k)
                if (p2[k].combinators.empty() || p2[k].combinators[0] == Combinator::Child)
                    return false;
        }
        uint8_t k1 = part1.combinators.empty() ? kNoCombinator
                                               : static_cast<uint8_t>(part1.combinators[0]);
        uint8_t k2 = p2[e].combinators.empty() ? kNoCombinator
                                               : static_cast<uint8_t>(p2[e].combinators[0]);
        // Besides equal combinators, a descendant step covers a child step and "~" covers "+", but
        // not the reverse.
        bool compatible =
            k1 == k2 || (k1 == kNoCombinator && k2 == static_cast<uint8_t>(Combinator::Child)) ||
            (k1 == static_cast<uint8_t>(Combinator::FollowingSibling) &&
             k2 == static_cast<uint8_t>(Combinator::NextSibling));
        if (!compatible) return false;
        ++i1;
        i2 = e + 1;
        previous = k1;
        // The last part is compared at the top of the loop without a look at previous, so its gap
        // is judged here. "a > c" over "a > b > c" leaves two compounds and fails, and "a ~ c"
        // over "a ~ b > c" fails on the child combinator.
        if (len1 - i1 == 1) {
            if (k1 == static_cast<uint8_t>(Combinator::FollowingSibling)) {
                if (i2 < len2 &&
                    !all_combinators_match(p2.subspan(i2, len2 - 1 - i2), k1))
                    return false;
            } else if (k1 != kNoCombinator) {
                if (len2 - i2 > 1) return false;
            }
        }
        // The first test comes first so that the unsigned subtraction in the second cannot wrap.
        if (i2 >= len2 || len1 - i1 > len2 - i2) return false;
    }
}

bool compound_slice_is_superselector(std::span<const SimpleSelector> a,
                                     std::span<const SimpleSelector> b) {
    if (a.empty()) return true;
    // An empty side puts no condition on the element, so it is compared as "*". Thus "*::before"
    // covers "::before", while ".a::before" does not.
    static const SimpleSelector kAny{SimpleKind::Universal, "", std::nullopt};
    if (b.empty()) return compound_is_superselector(a, std::span(&kAny, 1), {});
    return compound_is_superselector(a, b, {});
}

// Each selector of b must be covered by a single selector of a; coverage is not pieced together
// from several. An empty b is covered.
bool list_covers(std::span<const ComplexSelector> a, std::span<const ComplexSelector> b) {
    for (const ComplexSelector& y : b) {
        bool found = false;
        for (const ComplexSelector& x : a)
            if (complex_is_superselector(x, y)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

namespace {

std::optional<size_t> first_pseudo_element(std::span<const SimpleSelector> c) {
    for (size_t i = 0; i < c.size(); ++i)
        if (is_pseudo_element(c[i])) return i;
    return std::nullopt;
}

bool both_slotted_covering(const SimpleSelector& a, const SimpleSelector& b) {
    std::optional<PseudoArgumentParts> pa = split_pseudo_argument(a.text);
    std::optional<PseudoArgumentParts> pb = split_pseudo_argument(b.text);
    // The name is tested on one side only, because equal heads imply equal names.
    if (!pa || !pb || unvendor_name(pa->name) != "slotted" || pa->head != pb->head) return false;
    std::optional<SelectorList> la = parse_selector(pa->argument);
    if (!la) return false;
    std::optional<SelectorList> lb = parse_selector(pb->argument);
    return lb && list_covers(*la, *lb);
}

// Namespaces are dropped before types are compared in excludes, so "html|a" is not taken as proof
// against "svg|a".
std::string_view local_name(std::string_view type_text) {
    size_t bar = type_text.rfind('|');
    return bar == std::string_view::npos ? type_text : type_text.substr(bar + 1);
}

// Whether s2 shows that x cannot match (the :not rule).
bool excludes(const SimpleSelector& s2, const ComplexSelector& x, std::string_view not_name) {
    if (s2.kind == SimpleKind::Type || s2.kind == SimpleKind::Id) {
        if (x.components.empty()) return false;
        // An element has one type and one id, so a different one in the last compound of x rules x
        // out: "b" excludes ".x a".
        for (const SimpleSelector& t : x.components.back().compound) {
            if (t.kind != s2.kind) continue;
            if (s2.kind == SimpleKind::Type ? local_name(t.text) != local_name(s2.text)
                                            : t.text != s2.text)
                return true;
        }
        return false;
    }
    if (s2.kind != SimpleKind::Pseudo) return false;
    auto other = parse_not_argument(s2.text);
    if (!other || other->first != not_name) return false;
    // If s2 already rules out y and y covers x, then x is ruled out too: ":not(.a)" excludes
    // ".a.b".
    for (const ComplexSelector& y : other->second)
        if (complex_is_superselector(y, x)) return true;
    return false;
}

bool is_family_name(std::string_view name) {
    return is_of(unvendor_name(name), {"is", "any", "where", "matches"}) || name.ends_with("-any");
}

}  // namespace

bool compound_is_superselector(std::span<const SimpleSelector> c1,
                               std::span<const SimpleSelector> c2,
                               std::span<const ComplexPart> parents) {
    // When the stack is short, false means only that covering was not shown.
    if (util::stack_limit_reached()) return false;
    std::optional<size_t> e1 = first_pseudo_element(c1), e2 = first_pseudo_element(c2);
    if (e1 && e2) {
        // The pseudo-elements must agree, and then what stands before and after them is compared
        // separately, without the parents.
        if (!simple_selector_eq(c1[*e1], c2[*e2]) && !both_slotted_covering(c1[*e1], c2[*e2]))
            return false;
        return compound_slice_is_superselector(c1.first(*e1), c2.first(*e2)) &&
               compound_slice_is_superselector(c1.subspan(*e1 + 1), c2.subspan(*e2 + 1));
    }
    // With a pseudo-element on one side only, the two match different things: "a" does not cover
    // "a::before".
    if (e1 || e2) return false;
    for (const SimpleSelector& s1 : c1) {
        if (s1.kind == SimpleKind::Pseudo) {
            if (auto family = parse_selector_pseudo_argument(s1.text)) {
                const std::string& n1 = family->first;
                bool passed = false;
                for (const SimpleSelector& s2 : c2) {
                    if (s2.kind != SimpleKind::Pseudo) continue;
                    auto other = parse_selector_pseudo_argument(s2.text);
                    // First attempt: a pseudo selector of the same name in c2 whose list is
                    // covered, as ":is(.a, .b)" covers ":is(.a)". The names keep their vendor
                    // prefix, so differently prefixed ones do not pair.
                    if (other && other->first == n1 && list_covers(family->second, other->second)) {
                        passed = true;
                        break;
                    }
                }
                if (!passed && is_family_name(n1)) {
                    std::vector<ComplexPart> sequence(parents.begin(), parents.end());
                    // Second attempt: one alternative must cover all of c2, together with the
                    // parents passed over. ":is(.x .y)" covers ".x .y.z" because the sequence
                    // becomes ".x", ".y.z". The added part has no combinator, as
                    // parts_are_superselector demands of the last one.
                    sequence.push_back(ComplexPart{CompoundSelector(c2.begin(), c2.end()), {}});
                    for (const ComplexSelector& x : family->second) {
                        if (x.components.empty() || !x.components[0].combinators.empty())
                            continue;
                        ComplexParts xp = to_leading_form(x);
                        if (parts_are_superselector(xp.parts, sequence)) {
                            passed = true;
                            break;
                        }
                    }
                }
                if (!passed) return false;
                continue;
            }
            if (auto negated = parse_not_argument(s1.text)) {
                if (c2.empty()) return false;
                // Each negated alternative must be ruled out by some selector of c2: ":not(a, #x)"
                // covers "b#y" because "b" excludes "a" and "#y" excludes "#x".
                for (const ComplexSelector& x : negated->second) {
                    bool shown = false;
                    for (const SimpleSelector& s2 : c2)
                        if (excludes(s2, x, negated->first)) {
                            shown = true;
                            break;
                        }
                    if (!shown) return false;
                }
                continue;
            }
            if (auto nth = split_nth_of_selector(s1.text)) {
                std::optional<SelectorList> own = parse_selector(nth->selector_text);
                if (!own) return false;
                // The head is compared as written, so differences in case or vendor prefix keep
                // two nth selectors from pairing.
                std::string_view head = std::string_view(s1.text).substr(0, nth->paren_index);
                bool passed = false;
                for (const SimpleSelector& s2 : c2) {
                    if (s2.kind != SimpleKind::Pseudo) continue;
                    auto other = split_nth_of_selector(s2.text);
                    if (!other || s2.text.substr(0, other->paren_index) != head ||
                        other->an_plus_b != nth->an_plus_b)
                        continue;
                    std::optional<SelectorList> theirs = parse_selector(other->selector_text);
                    if (theirs && list_covers(*own, *theirs)) {
                        passed = true;
                        break;
                    }
                }
                if (!passed) return false;
                continue;
            }
        }
        // Reached by the kinds that need no list comparison and by pseudo selectors that none of
        // the readers above accepts. One selector of c2 has to be covered; an empty c2 offers
        // none, while an empty c1 passes everything.
        bool passed = false;
        for (const SimpleSelector& s2 : c2)
            if (simple_is_superselector(s1, s2)) {
                passed = true;
                break;
            }
        if (!passed) return false;
    }
    return true;
}

}  // namespace lirra::selector
