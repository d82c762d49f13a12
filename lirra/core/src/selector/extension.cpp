/*
 * Keeps the per-thread limits of the extension engine and does the record and selector work its
 * passes share. Callers spend the budget, nest depth scopes and read a limit flag, all held in one
 * thread-local struct, so each thread counts for itself. Extension records are copied, derived and
 * walked here, and they feed the map from simple selectors to source specificity. Trimming reads
 * that map to decide which generated selectors a more general one may replace. The last two
 * functions serve weaving: one reads back a common subsequence, the other takes a root-like part
 * off the front of a queue.
 */
#include "selector/extension.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "selector/algebra.h"

namespace lirra::selector {
namespace {

// The budget starts full on a new thread and goes down until a caller sets it again; nothing in
// these functions refills it by itself.
struct ThreadCounters {
    uint64_t budget = kExtensionBudget;
    uint32_t depth = 0;
    LimitHit hit = LimitHit::None;
};
// The initial-exec model reads the counters at a fixed offset from the thread pointer, without a
// lookup call. A shared library built with it needs room in the static thread-local block when it
// is loaded at run time.
__attribute__((tls_model("initial-exec"))) thread_local ThreadCounters counters;

// Whether the pseudo selector `text` (with an argument) may cover simple selectors of other
// kinds through its argument: the "is" family and the nth forms with a selector, and any
// vendor-prefixed name.
bool may_cover_through(std::string_view text) {
    // A false answer lets trimming reject a pair without the full superselector test, so a name
    // may be left out only if its argument cannot stand for other simple selectors.
    if (text.starts_with("::")) return false;
    size_t start = text.find_first_not_of(':');
    size_t open = text.find('(');
    // Text of an unexpected shape counts as covering, which costs a full comparison but never
    // rejects one.
    if (start == std::string_view::npos || open == std::string_view::npos || open < start)
        return true;
    // For ":Is(.a)" start is 1 and open is 3, which gives "Is", then "is" once lowered, and the
    // answer is true; ":not(.a)" gives "not" and false.
    std::string name(text.substr(start, open - start));
    for (char& ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (name.starts_with('-')) return true;
    for (std::string_view covering : {"is", "any", "where", "matches", "nth-child", "nth-last-child"})
        if (name == covering) return true;
    return false;
}

}  // namespace

uint64_t extension_budget() {
    return counters.budget;
}
void set_extension_budget(uint64_t units) {
    counters.budget = units;
}
// Running out is reported only through the return value; the limit flag stays as it was, so the
// caller has to record the hit.
bool spend_extension_unit() {
    if (counters.budget == 0) return false;
    --counters.budget;
    return true;
}
uint32_t extension_depth() {
    return counters.depth;
}
// Only counts: comparing the depth with the maximum is left to the code that opens the scope. It
// must end on the thread that began it, since the counter belongs to the thread.
ExtensionDepthScope::ExtensionDepthScope() {
    ++counters.depth;
}
ExtensionDepthScope::~ExtensionDepthScope() {
    --counters.depth;
}

LimitHit limit_hit() {
    return counters.hit;
}
void note_limit_hit(LimitHit hit) {
    // The first limit hit stays until it is cleared: Product followed by Budget still reads as
    // Product.
    if (counters.hit == LimitHit::None) counters.hit = hit;
}
void clear_limit_hit() {
    counters.hit = LimitHit::None;
}

SourceSpecificityMap source_specificity_map(ExtensionView records) {
    SourceSpecificityMap map;
    std::vector<SimpleSelector> collected;
    for (const Extension& e : records)
        for (const ComplexSelector& x : e.extenders) {
            uint64_t specificity = complex_specificity(x);
            collected.clear();
            collect_simple_selectors_deep(x, collected);
            // The first extender to mention a simple selector sets its value, so record order
            // matters: with ".a.b" before ".a", the entry for .a keeps the specificity of ".a.b".
            for (SimpleSelector& s : collected) map.try_emplace(std::move(s), specificity);
        }
    return map;
}

Extension clone_extension(const Extension& e) {
    return e;  // the two shared fields are shared pointers: copies share them
}

std::optional<Extension> next_extension(std::span<const Extension> extensions,
                                        std::span<const uint64_t> group_ends,
                                        std::span<const size_t> groups,
                                        std::span<const Extension> trailing,
                                        ExtensionCursor& cursor) {
    // The offset goes back to 0 with every step to another group, and the cursor carries the
    // position between calls, so the caller passes the same group list each time. With group_ends
    // {2, 5}, group 1 gives records 2, 3 and 4.
    for (; cursor.group < groups.size(); ++cursor.group, cursor.offset = 0) {
        const size_t g = groups[cursor.group];
        // A group number past the table is skipped, and the end is clamped to the records present.
        if (g >= group_ends.size()) continue;
        const size_t start = g == 0 ? 0 : static_cast<size_t>(group_ends[g - 1]);
        const size_t end = std::min(static_cast<size_t>(group_ends[g]), extensions.size());
        if (start + cursor.offset < end) return extensions[start + cursor.offset++];
    }
    if (cursor.trailing < trailing.size()) return trailing[cursor.trailing++];
    return std::nullopt;
}

// The result shares the matched flag, media set and reaches of the existing record, so a match
// noted through one shows in the other. The applied media context and superseded_at are not
// copied: the new record stands even if the existing one was superseded.
Extension derive_extension(const Extension& existing, SimpleSelector target,
                           ComplexSelector extender, uint8_t flag) {
    Extension out;
    out.target = std::move(target);
    out.extenders.push_back(std::move(extender));
    out.extender_flags.push_back(flag);
    out.media_context = existing.media_context;
    out.matched = existing.matched;
    out.media_set = existing.media_set;
    out.ordinal = existing.ordinal;
    out.source_ordinal = existing.source_ordinal;
    out.optional = existing.optional;
    out.reextended = false;
    out.owner = existing.owner;
    out.reaches = existing.reaches;
    return out;
}

std::vector<TrimCandidate> trim_complex_selectors(std::vector<TrimCandidate> candidates,
                                                  const SourceSpecificityMap& map) {
    // The passes below compare candidates in pairs, so their cost grows with the square of the
    // count; exactly 100 are still trimmed.
    if (candidates.size() > kTrimLimit) return candidates;
    // Indices into `candidates`, front first; nothing moves until the end.
    std::deque<size_t> result;
    std::vector<std::optional<uint64_t>> specificity(candidates.size());
    // Counts the pre-existing entries put in the result, and bounds how many front entries are
    // searched for an equal one.
    size_t k = 0;
    // Looks up just the simple selectors standing directly in the compounds, not those inside
    // pseudo arguments. A result of 0 means no source specificity has to be met.
    auto max_source = [&](const ComplexSelector& c) {
        uint64_t m = 0;
        if (map.empty()) return m;
        for (const SelectorComponent& comp : c.components)
            for (const SimpleSelector& s : comp.compound) {
                auto it = map.find(s);
                if (it != map.end()) m = std::max(m, it->second);
            }
        return m;
    };
    // A candidate's specificity; the pseudo-classes with arguments (whose arguments are read
    // again for it) are remembered by text, since the candidates mostly share them.
    std::unordered_map<std::string_view, uint64_t> pseudo_specificities;
    auto specificity_of = [&](const ComplexSelector& x) {
        uint64_t acc = 0;
        for (const SelectorComponent& comp : x.components)
            for (const SimpleSelector& simple : comp.compound) {
                if (simple.kind != SimpleKind::Pseudo || simple.text.find('(') == std::string::npos) {
                    acc = add_simple_specificity(acc, simple);
                    continue;
                }
                // The keys are views into the candidates' own text, so no candidate may be moved
                // or changed while this map is in use.
                auto [it, fresh] = pseudo_specificities.try_emplace(simple.text, 0);
                if (fresh) it->second = add_simple_specificity(0, simple);
                acc += it->second;
            }
        return acc;
    };
    // For each candidate, one bit (by text) per simple selector a covering selector must hold
    // exactly (not universal, type or pseudo with an argument), and whether it holds a pseudo
    // with an argument, through which it may be covered otherwise; computed at first need.
    struct Cover {
        uint64_t bits = 0;
        bool argument = false;
        bool known = false;
    };
    std::vector<Cover> cover(candidates.size());
    auto cover_of = [&](size_t r) -> const Cover& {
        Cover& v = cover[r];
        if (v.known) return v;
        v.known = true;
        for (const SelectorComponent& comp : candidates[r].selector.components)
            for (const SimpleSelector& simple : comp.compound) {
                if (simple.kind == SimpleKind::Universal || simple.kind == SimpleKind::Type) continue;
                if (simple.kind == SimpleKind::Pseudo && simple.text.find('(') != std::string::npos) {
                    if (may_cover_through(simple.text)) v.argument = true;
                    continue;
                }
                const size_t h = std::hash<std::string_view>{}(simple.text) +
                                 static_cast<size_t>(simple.kind) * 0x9E3779B97F4A7C15ull;
                // Two texts may share a bit. That can only hide a missing simple selector and lead
                // to the full test; it never makes a true cover look impossible.
                v.bits |= uint64_t{1} << (h % 64);
            }
        return v;
    };
    // Hashes of the candidates compared for equality, computed at their first comparison.
    std::vector<std::optional<uint64_t>> hashes(candidates.size());
    auto hash_of = [&](size_t r) {
        if (!hashes[r]) hashes[r] = hash_complex_selector(candidates[r].selector);
        return *hashes[r];
    };
    // Going from the back and pushing to the front keeps the order of the input.
    for (size_t i = candidates.size(); i-- > 0;) {
        const TrimCandidate& c = candidates[i];
        // Pre-existing selectors are never dropped for being covered, only merged with an equal
        // one. For A, B, A, all pre-existing, the result goes [2], [1, 2], then [2, 1]: A takes
        // the first place, but with the carried byte of its last occurrence.
        if (c.pre_existing) {
            bool moved = false;
            const uint64_t h = k != 0 ? hash_of(i) : 0;
            for (size_t j = 0; j < k && j < result.size(); ++j)
                if (hash_of(result[j]) == h &&
                    complex_selector_eq(candidates[result[j]].selector, c.selector)) {
                    size_t kept = result[j];
                    result.erase(result.begin() + static_cast<long>(j));
                    result.push_front(kept);
                    moved = true;
                    break;
                }
            if (!moved) {
                result.push_front(i);
                ++k;
            }
            continue;
        }
        const uint64_t m = max_source(c.selector);
        // This reference stays valid while other entries are filled in, because the vector keeps
        // its size.
        const Cover& mine = cover_of(i);
        // Each candidate's specificity is computed once, at its first comparison.
        // Every specificity is at least 0: with no source specificity to match none is needed.
        auto covers = [&](size_t r) {
            // A selector covers this one only if each of its simple selectors that must be met
            // exactly stands in one of this one's compounds (unless an argument could cover it).
            if (!mine.argument && (cover_of(r).bits & ~mine.bits) != 0) return false;
            if (m != 0) {
                if (!specificity[r]) specificity[r] = specificity_of(candidates[r].selector);
                if (*specificity[r] < m) return false;
            }
            return complex_is_superselector(candidates[r].selector, c.selector);
        };
        bool dropped = false;
        for (size_t r : result)
            if (covers(r)) {
                dropped = true;
                break;
            }
        // Earlier candidates are tested before their own turn, even though they may be dropped
        // later. Of two equal generated selectors that pass the specificity test, the later one
        // goes and the earlier one can stay.
        if (!dropped)
            for (size_t before = 0; before < i; ++before)
                if (covers(before)) {
                    dropped = true;
                    break;
                }
        if (!dropped) result.push_front(i);
    }
    std::vector<TrimCandidate> out;
    out.reserve(result.size());
    for (size_t r : result) {
        // An index stands in the result at most once, so no candidate is moved from twice.
        out.push_back(std::move(candidates[r]));
    }
    return out;
}

std::vector<ComplexSelector> trim_flagged_selectors(
    std::vector<std::pair<ComplexSelector, bool>> pairs, const SourceSpecificityMap& map) {
    std::vector<TrimCandidate> candidates;
    candidates.reserve(pairs.size());
    for (auto& [selector, flag] : pairs)
        candidates.push_back(TrimCandidate{std::move(selector), 0, flag});
    std::vector<TrimCandidate> kept = trim_complex_selectors(std::move(candidates), map);
    std::vector<ComplexSelector> out;
    out.reserve(kept.size());
    for (TrimCandidate& c : kept) out.push_back(std::move(c.selector));
    return out;
}

// The caller starts at the last index of both sequences; lengths needs one more row and column
// than selections. The indices are signed because stepping below 0 ends the walk.
void lcs_backtrack(long i, long j, const LengthTable& lengths, const SelectionTable& selections,
                   std::vector<PartGroup>& out) {
    while (i >= 0 && j >= 0) {
        const auto ui = static_cast<size_t>(i), uj = static_cast<size_t>(j);
        if (const std::optional<PartGroup>& held = selections[ui][uj]) {
            // Recursing before the push puts the groups out front to back, although the walk runs
            // backwards.
            lcs_backtrack(i - 1, j - 1, lengths, selections, out);
            out.push_back(*held);
            return;
        }
        // A tie steps i down. With groups held at [0][1] and [1][0] and a start at (1, 1), both
        // lengths are 1, so the walk goes to (0, 1) and takes that group.
        if (lengths[ui + 1][uj] > lengths[ui][uj + 1])
            --j;
        else
            --i;
    }
}

// Looks at the front part alone and removes it whole, other simple selectors included; without a
// match the queue is unchanged.
std::optional<ComplexPart> take_rootish_front(std::deque<ComplexPart>& queue) {
    if (queue.empty()) return std::nullopt;
    for (const SimpleSelector& s : queue.front().compound) {
        if (s.kind != SimpleKind::Pseudo || s.text.starts_with("::")) continue;
        std::optional<std::string> name = pseudo_name_lower(s);
        if (name && (*name == "root" || *name == "scope" || *name == "host" ||
                     *name == "host-context")) {
            ComplexPart front = std::move(queue.front());
            queue.pop_front();
            return front;
        }
    }
    return std::nullopt;
}

}  // namespace lirra::selector
