/*
 * Finds where in a rule's written selector an @extend target stands, and decides whether a
 * module's rules can satisfy an extension. locate_target_in_source first cuts the source with
 * split_selector_text, then tries to map the resolved rule texts back to it, compound by compound,
 * through align_compounds_with_source. When the two sides do not line up, it searches the source
 * compounds directly, and last points at a compound with "&" or "#{". Ranges are byte offsets into
 * the source passed in, so they mean something only together with that text. Parse failures count
 * as no match and are not reported.
 */
#include "selector/source_text.h"

#include <algorithm>

#include "selector/parse.h"
#include "util/text.h"

namespace lirra::selector {
namespace {

bool is_ws(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// One pass over the bytes with a single open compound: open_at starts it unless one is running,
// close_at ends it if there is one. Combinators, whitespace, commas, comments and the end of the
// selector close a compound. For ".a > .b, .c" the ranges are 0-2 and 5-7 in the first complex
// selector and 9-11 in the second, with `end` at 11.
SelectorSourceSplit split_selector_text(std::string_view t) {
    SelectorSourceSplit out;
    // There is a first complex selector even for empty text, which lets callers use front(). A
    // comma adds another, and either may stay without ranges.
    out.complexes.emplace_back();
    std::optional<size_t> open;
    char quote = 0;
    // Counts parentheses, brackets and "#{" together. While it is above zero, combinators, commas
    // and whitespace belong to the compound, as the "+" in ":nth-child(2n+1)" does.
    int depth = 0;
    auto open_at = [&](size_t i) {
        if (!open) open = i;
    };
    auto close_at = [&](size_t i) {
        if (open) out.complexes.back().emplace_back(*open, i);
        open.reset();
    };
    size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (quote) {
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            open_at(i);
            quote = c;
            ++i;
            continue;
        }
        if (c == '#' && i + 1 < t.size() && t[i + 1] == '{') {
            open_at(i);
            ++depth;
            i += 2;
            continue;
        }
        if (c == '(' || c == '[') {
            open_at(i);
            ++depth;
            ++i;
            continue;
        }
        if (c == ')' || c == ']') {
            open_at(i);
            if (depth > 0) --depth;
            ++i;
            continue;
        }
        if ((c == '+' || c == '>' || c == '~' || c == ',') && depth == 0) {
            close_at(i);
            if (c == ',') out.complexes.emplace_back();
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
            close_at(i);
            size_t lf = t.find('\n', i + 2);
            if (lf == std::string_view::npos) {
                out.end = t.size();
                return out;
            }
            i = lf;
            continue;
        }
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            close_at(i);
            size_t close = t.find("*/", i + 2);
            if (close == std::string_view::npos) {
                out.end = t.size();
                return out;
            }
            i = close + 2;
            continue;
        }
        if (c == ';' || c == '{' || c == '}') {
            if (depth > 0) {
                if (c == '}') --depth;
                open_at(i);
                ++i;
                continue;
            }
            close_at(i);
            out.end = i;
            return out;
        }
        if (c == '\\') {
            open_at(i);
            if (i + 1 < t.size() && is_hex(t[i + 1])) {
                ++i;
                // A hex escape takes up to six digits and one whitespace after them, so that
                // whitespace does not end the compound: "\31 a" is one range.
                size_t n = 0;
                while (i < t.size() && n < 6 && is_hex(t[i])) ++i, ++n;
                if (i < t.size() && is_ws(t[i])) ++i;
            } else {
                i += 2;
            }
            continue;
        }
        if (is_ws(c) && depth == 0) {
            close_at(i);
            ++i;
            continue;
        }
        open_at(i);
        ++i;
    }
    close_at(t.size());
    out.end = t.size();
    return out;
}

// Without "&" the parent is taken to stand in front, so the source ".a .b" with `n` = 4 gives
// none, none, 0, 1. With "&", each compound holding one is taken to stand for the same number of
// resolved compounds; when `n` does not divide that way there is no alignment.
std::optional<std::vector<std::optional<size_t>>> align_compounds_with_source(
    std::string_view source, std::span<const ByteRange> compounds, size_t n) {
    const size_t c = compounds.size();
    auto text_of = [&](const ByteRange& r) { return source.substr(r.first, r.second - r.first); };
    size_t k = 0;
    for (const ByteRange& r : compounds)
        if (text_of(r).find('&') != std::string_view::npos) ++k;
    const size_t m = c - k;
    std::vector<std::optional<size_t>> map;
    if (k == 0) {
        if (n < m) return std::nullopt;
        map.assign(n - m, std::nullopt);
        for (size_t i = 0; i < c; ++i) map.push_back(i);
        return map;
    }
    if (n <= m || (n - m) % k != 0) return std::nullopt;
    // Resolved compounds per "&" compound. For "& .x &:hover" with `n` = 5, m is 1, k is 2 and d
    // is 2, giving none, none, 1, none, 2: in "&:hover" the last resolved compound carries the
    // written suffix and maps back, while a bare "&" maps to nothing.
    const size_t d = (n - m) / k;
    for (size_t i = 0; i < c; ++i) {
        std::string_view t = text_of(compounds[i]);
        if (t.find('&') == std::string_view::npos) {
            map.push_back(i);
            continue;
        }
        for (size_t j = 0; j + 1 < d; ++j) map.push_back(std::nullopt);
        if (t == "&")
            map.push_back(std::nullopt);
        else
            map.push_back(i);
    }
    if (map.size() != n) return std::nullopt;
    return map;
}

// Stricter than parse_each_selector_text: ".a.b" holds ".a" but is not exactly it, as its compound
// has two simple selectors.
bool parse_single_compound(std::string_view text, const SimpleSelector& target) {
    std::optional<ComplexSelector> c = parse::parse_selector_text(text);
    return c && c->components.size() == 1 && c->components[0].compound.size() == 1 &&
           simple_selector_eq(c->components[0].compound[0], target);
}

bool parse_each_selector_text(std::string_view text, const SimpleSelector& target) {
    for (const std::string& piece : parse::split_selector_list(text)) {
        std::string_view trimmed = util::trim_ascii_whitespace(piece);
        if (trimmed.empty()) continue;
        std::optional<ComplexSelector> c = parse::parse_selector_text(trimmed);
        if (!c) continue;
        for (const SelectorComponent& comp : c->components)
            for (const SimpleSelector& s : comp.compound)
                if (simple_selector_eq(s, target)) return true;
    }
    return false;
}

std::optional<ByteRange> parse_parts_without_parent_ref(std::string_view text,
                                                        std::span<const ByteRange> ranges,
                                                        size_t& next,
                                                        const SimpleSelector& target) {
    while (next < ranges.size()) {
        // `next` moves past the range before it is tested, so a caller can go on behind a returned
        // one.
        const ByteRange& r = ranges[next++];
        std::string_view t = text.substr(r.first, r.second - r.first);
        if (t.find('&') != std::string_view::npos || t.find("#{") != std::string_view::npos)
            continue;
        if (parse_each_selector_text(t, target)) return r;
    }
    return std::nullopt;
}

namespace {

// `complex` must have at least one range; the callers already hold a range or an index from it
// when they ask.
ByteRange whole(const std::vector<ByteRange>& complex) {
    return {complex.front().first, complex.back().second};
}

// Through the resolved texts: the source complex selector each text came from (the texts come
// piece by piece, the same number from every piece), and which of its compounds a resolved
// compound holding the target maps to. `decided` is false when the texts do not line up with the
// source, so that the plain search runs instead.
std::optional<ByteRange> locate_through_rule_texts(std::string_view source,
                                                   const SelectorSourceSplit& split,
                                                   std::span<const std::string> rule_texts,
                                                   const SimpleSelector& target, bool& decided) {
    decided = false;
    const size_t n = split.complexes.size(), m = rule_texts.size();
    if (m == 0 || n == 0 || m % n != 0) return std::nullopt;
    // Two source pieces under two parents give four texts: per_piece is 2, texts 0 and 1 belong to
    // piece 0, and texts 2 and 3 to piece 1.
    const size_t per_piece = m / n;
    std::vector<SelectorSourceSplit> resolved;
    resolved.reserve(m);
    for (const std::string& text : rule_texts) resolved.push_back(split_selector_text(text));
    bool aligned = true;
    for (size_t i = 0; i < m && aligned; ++i) {
        const std::vector<ByteRange>& first = resolved[i].complexes.front();
        const std::vector<ByteRange>& from = split.complexes[i / per_piece];
        for (size_t k = 0; k < first.size(); ++k) {
            std::string_view compound =
                std::string_view(rule_texts[i]).substr(first[k].first, first[k].second - first[k].first);
            if (!parse_each_selector_text(compound, target)) continue;
            std::optional<std::vector<std::optional<size_t>>> map =
                align_compounds_with_source(source, from, first.size());
            if (!map) {
                aligned = false;
                break;
            }
            // From here the first compound holding the target settles the answer, even when that
            // answer is none.
            decided = true;
            if (!(*map)[k]) return std::nullopt;  // the target came with the parent selector
            if (parse_single_compound(compound, target)) return from[*(*map)[k]];
            return whole(from);
        }
    }
    // Either no compound held the target, or one did but its text could not be aligned. Only when
    // every text aligns is "not located" a firm answer; a text that failed above fails here again
    // and leaves `decided` false.
    for (size_t i = 0; i < m; ++i)
        if (!align_compounds_with_source(source, split.complexes[i / per_piece],
                                         resolved[i].complexes.front().size()))
            return std::nullopt;
    decided = true;
    return std::nullopt;
}

}  // namespace

std::optional<ByteRange> locate_target_in_source(std::string_view source,
                                                 std::span<const std::string> rule_texts,
                                                 const SimpleSelector& target) {
    const SelectorSourceSplit split = split_selector_text(source);
    bool decided = false;
    std::optional<ByteRange> through =
        locate_through_rule_texts(source, split, rule_texts, target, decided);
    // An empty `through` is final here: the target came from a parent, or no resolved compound
    // holds it.
    if (decided) return through;
    for (const std::vector<ByteRange>& complex : split.complexes) {
        size_t next = 0;
        if (std::optional<ByteRange> r =
                parse_parts_without_parent_ref(source, complex, next, target)) {
            if (parse_single_compound(source.substr(r->first, r->second - r->first), target))
                return r;
            return whole(complex);
        }
    }
    // The target is in no plain compound, so the first one with "&" or "#{" is the remaining place
    // to point at.
    for (const std::vector<ByteRange>& complex : split.complexes)
        for (const ByteRange& r : complex) {
            std::string_view t = source.substr(r.first, r.second - r.first);
            if (t.find('&') != std::string_view::npos || t.find("#{") != std::string_view::npos)
                return r;
        }
    return std::nullopt;
}

bool extension_matches_module(bool private_target, std::string_view extending_key,
                              const std::unordered_set<std::string>& visible_keys,
                              std::span<const ModuleLink> table, const SimpleSelector& target,
                              std::string_view candidate_key,
                              std::span<const std::string> candidate_texts) {
    bool reachable = candidate_key == extending_key;
    if (!reachable && !private_target) reachable = visible_keys.contains(std::string(candidate_key));
    for (size_t i = 0; !reachable && i < table.size(); ++i) {
        const ModuleLink& link = table[i];
        if (link.key != candidate_key) continue;
        // A private target looks for the extending module among the copy's owners, while any other
        // target needs the copy's own key to be visible.
        reachable = private_target
                        ? std::find(link.linked_keys.begin(), link.linked_keys.end(),
                                    extending_key) != link.linked_keys.end()
                        : visible_keys.contains(std::string(link.linked_key));
    }
    if (!reachable) return false;
    for (const std::string& text : candidate_texts)
        if (parse_each_selector_text(text, target)) return true;
    return false;
}

}  // namespace lirra::selector
