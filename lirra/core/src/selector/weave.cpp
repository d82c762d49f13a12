/*
 * Interleaves the parent parts of complex selectors into admissible orders, and unifies complex
 * selectors on top of that. weave_refs folds its inputs from left to right over a list of
 * prefixes: parent_weave turns a prefix and the next selector into a WeavePlan, and plan_paths
 * expands the plan into part sequences once its paths have been counted. Inside parent_weave the
 * trailing combinators are merged first, then a common subsequence of groups splits the rest into
 * chunks. The code is recursive, since select_group calls unify_complex, which weaves again; a
 * limit recorded in a nested call therefore ends the outer one too.
 */
#include "selector/weave.h"

#include <algorithm>

#include "arena/arena.h"
#include "selector/algebra.h"
#include "util/text.h"

namespace lirra::selector {
namespace {

bool is_child(const std::vector<Combinator>& cs) {
    return cs.size() == 1 && cs[0] == Combinator::Child;
}

bool compound_sup(const CompoundSelector& a, const CompoundSelector& b) {
    return compound_is_superselector(a, b, {});
}

bool groups_equal(const PartGroup& a, const PartGroup& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].combinators != b[i].combinators ||
            !simple_selector_slices_eq(a[i].compound, b[i].compound))
            return false;
    return true;
}

// An element has one id, so two groups that both carry #a must speak of the same element;
// pseudo-elements are treated alike. select_group uses this as its reason to unify groups of which
// neither covers the other.
bool is_unique_simple(const SimpleSelector& s) {
    return s.kind == SimpleKind::Id || is_pseudo_element(s);
}

// What the common subsequence takes for base group b and prefix group p.
std::optional<PartGroup> select_group(const PartGroup& b, const PartGroup& p) {
    if (groups_equal(b, p)) return b;
    // The narrower group is the one kept, as it satisfies both sides: for b = .a and p = .a.x the
    // result is p.
    if (complex_is_parent_superselector(b, p)) return p;
    if (complex_is_parent_superselector(p, b)) return b;
    // The pointers refer into b, which outlives them.
    std::vector<const SimpleSelector*> unique;
    for (const ComplexPart& part : b)
        for (const SimpleSelector& s : part.compound)
            if (is_unique_simple(s) &&
                std::none_of(unique.begin(), unique.end(),
                             [&](const SimpleSelector* u) { return simple_selector_eq(*u, s); }))
                unique.push_back(&s);
    if (unique.empty()) return std::nullopt;
    bool shared = false;
    for (const ComplexPart& part : p)
        for (const SimpleSelector& s : part.compound)
            if (is_unique_simple(s) &&
                std::any_of(unique.begin(), unique.end(),
                            [&](const SimpleSelector* u) { return simple_selector_eq(*u, s); }))
                shared = true;
    // Without a shared unique simple the groups may match different elements, so they are left to
    // be interleaved as chunks.
    if (!shared) return std::nullopt;
    ComplexParts pair[2] = {ComplexParts{{}, b}, ComplexParts{{}, p}};
    std::optional<std::vector<ComplexParts>> unified = unify_complex(pair);
    // Several unifications would leave no single group to stand in the common subsequence, so they
    // count as no match.
    if (!unified || unified->size() != 1) return std::nullopt;
    return std::move((*unified)[0].parts);
}

// Chunks around one common group: an option of both orders, of one, or a choice without options.
WeaveChoice chunk_choice(PartGroup chunk1, PartGroup chunk2) {
    // For chunks .a and .b the options are ".a .b" and ".b .a". With both chunks empty the choice
    // stays empty, which count_paths and plan_paths skip instead of multiplying by zero.
    WeaveChoice choice;
    if (!chunk1.empty() && !chunk2.empty()) {
        // Copied, not moved, because the second option reads chunk1 again.
        WeaveOption a = chunk1;
        a.insert(a.end(), chunk2.begin(), chunk2.end());
        WeaveOption b = std::move(chunk2);
        b.insert(b.end(), chunk1.begin(), chunk1.end());
        choice.push_back(std::move(a));
        choice.push_back(std::move(b));
    } else if (!chunk1.empty()) {
        choice.push_back(std::move(chunk1));
    } else if (!chunk2.empty()) {
        choice.push_back(std::move(chunk2));
    }
    return choice;
}

PartGroup flatten(std::deque<PartGroup>::iterator from, std::deque<PartGroup>::iterator to) {
    PartGroup out;
    for (auto it = from; it != to; ++it) out.insert(out.end(), it->begin(), it->end());
    return out;
}

// Groups taken from the front while none covers `g`.
PartGroup take_chunk(std::deque<PartGroup>& groups, const PartGroup& g) {
    // The covering group itself stays at the front for the caller to pop. If no group covers g,
    // the whole queue is taken, and the caller finds it empty.
    auto end = groups.begin();
    while (end != groups.end() && !complex_is_parent_superselector(*end, g)) ++end;
    PartGroup chunk = flatten(groups.begin(), end);
    groups.erase(groups.begin(), end);
    return chunk;
}

// A path takes one option from each choice that is not empty, in order. The number of paths is
// known before any is built, so an oversized product can be refused cheaply.
struct WeavePlan {
    std::vector<Combinator> leading;
    std::vector<WeaveChoice> choices;
    size_t paths = 1;  // capped at kProductLimit + 1
};

size_t count_paths(const std::vector<WeaveChoice>& choices) {
    size_t n = 1;
    for (const WeaveChoice& c : choices) {
        if (c.empty()) continue;
        // Dividing first keeps the multiplication from overflowing. With a limit of 100000, n =
        // 33334 and 3 options, 100001 / 3 is 33333, so the count stops here; the product would be
        // 100002.
        if (n > (kProductLimit + 1) / c.size()) return kProductLimit + 1;
        n *= c.size();
        // Catches the product that is exactly one over the limit: 9091 * 11 = 100001 passes the
        // division test.
        if (n > kProductLimit) return kProductLimit + 1;
    }
    return n;
}

// Plans the weaving of the prefix with the parents of base; the last part of base is left out and
// put back by weave_refs. base must have at least one part, or end() - 1 is invalid. None means
// that the two cannot be woven.
std::optional<WeavePlan> parent_weave(const ComplexParts& prefix, const ComplexParts& base) {
    if (prefix.leading_combinators.size() > 1 || base.leading_combinators.size() > 1)
        return std::nullopt;
    WeavePlan plan;
    if (!prefix.leading_combinators.empty() && !base.leading_combinators.empty() &&
        prefix.leading_combinators[0] != base.leading_combinators[0])
        return std::nullopt;
    // At most one distinct leading combinator is left here, so either side's will do when both
    // have one.
    plan.leading = !prefix.leading_combinators.empty() ? prefix.leading_combinators
                                                       : base.leading_combinators;
    std::deque<ComplexPart> pq(prefix.parts.begin(), prefix.parts.end());
    std::deque<ComplexPart> bq(base.parts.begin(), base.parts.end() - 1);
    // Must come before the grouping: it takes parts off both backs until neither ends in a
    // combinator, so that weave_collect closes every group.
    std::optional<std::vector<WeaveChoice>> trailing = merge_trailing_combinators(pq, bq);
    if (!trailing) return std::nullopt;

    std::optional<ComplexPart> rp = take_rootish_front(pq);
    std::optional<ComplexPart> rb = take_rootish_front(bq);
    // Whichever side had such a front part, both queues get its compound back at the front. The
    // common subsequence can then match it, where a chunk could have placed it behind parts of the
    // other side. Each side keeps its own combinators when both had one.
    if (rp && rb) {
        std::optional<CompoundSelector> u = unify_compounds(rp->compound, rb->compound);
        if (!u) return std::nullopt;
        // The copy has to come before the move in the next statement.
        pq.push_front(ComplexPart{*u, rp->combinators});
        bq.push_front(ComplexPart{std::move(*u), rb->combinators});
    } else if (rp) {
        pq.push_front(*rp);
        bq.push_front(std::move(*rp));
    } else if (rb) {
        pq.push_front(*rb);
        bq.push_front(std::move(*rb));
    }

    // weave_collect takes a span, which needs contiguous storage that a deque does not give.
    std::vector<ComplexPart> pv(pq.begin(), pq.end()), bv(bq.begin(), bq.end());
    std::deque<PartGroup> pgroups = weave_collect(pv);
    std::deque<PartGroup> bgroups = weave_collect(bv);

    const size_t nb = bgroups.size(), np = pgroups.size();
    // Row 0 and column 0 stand for "no groups" and stay zero, so the recurrence needs no border
    // cases; entry [i + 1][j + 1] covers base groups 0..i and prefix groups 0..j.
    LengthTable lengths(nb + 1, std::vector<uint64_t>(np + 1, 0));
    SelectionTable selections(nb, std::vector<std::optional<PartGroup>>(np));
    for (size_t i = 0; i < nb; ++i)
        for (size_t j = 0; j < np; ++j) {
            // Kept in a table because the backtrack needs the chosen group again, and finding it
            // may run a whole unification.
            selections[i][j] = select_group(bgroups[i], pgroups[j]);
            // For base groups .a, .b and the single prefix group .b, the entry for .a is 0 and the
            // one for .b is 0 + 1 = 1.
            lengths[i + 1][j + 1] = selections[i][j] ? lengths[i][j] + 1
                                                     : std::max(lengths[i + 1][j], lengths[i][j + 1]);
        }
    std::vector<PartGroup> common;
    // The start indexes are signed because a side without groups gives -1.
    lcs_backtrack(static_cast<long>(nb) - 1, static_cast<long>(np) - 1, lengths, selections,
                  common);

    // For prefix groups .a .x and base groups .b .x, the common group .x yields the choice {.a .b,
    // .b .a} followed by the choice {.x}. Choices are appended in the order in which their parts
    // stand in the selector.
    for (PartGroup& g : common) {
        PartGroup chunk1 = take_chunk(pgroups, g);
        PartGroup chunk2 = take_chunk(bgroups, g);
        plan.choices.push_back(chunk_choice(std::move(chunk1), std::move(chunk2)));
        plan.choices.push_back(WeaveChoice{std::move(g)});
        // Drops the group that covers g, since g now stands for it on both sides; leaving it would
        // repeat it in the next chunk.
        if (!pgroups.empty()) pgroups.pop_front();
        if (!bgroups.empty()) bgroups.pop_front();
    }
    plan.choices.push_back(chunk_choice(flatten(pgroups.begin(), pgroups.end()),
                                        flatten(bgroups.begin(), bgroups.end())));
    // These parts came off the backs of the queues, so they belong directly before the final
    // compound.
    for (WeaveChoice& c : *trailing) plan.choices.push_back(std::move(c));
    plan.paths = count_paths(plan.choices);
    return plan;
}

std::vector<std::vector<ComplexPart>> plan_paths(const WeavePlan& plan) {
    // One empty path seeds the product; with no paths the loops below would never produce any.
    std::vector<std::vector<ComplexPart>> paths(1);
    for (const WeaveChoice& choice : plan.choices) {
        if (choice.empty()) continue;
        std::vector<std::vector<ComplexPart>> next;
        next.reserve(paths.size() * choice.size());
        // Options are the outer loop, so earlier choices vary fastest: paths P, Q with options 1,
        // 2 give P1, Q1, P2, Q2. This fixes the order of the woven selectors.
        for (const WeaveOption& option : choice)
            for (const std::vector<ComplexPart>& path : paths) {
                std::vector<ComplexPart> p = path;
                p.insert(p.end(), option.begin(), option.end());
                next.push_back(std::move(p));
            }
        paths = std::move(next);
    }
    return paths;
}

}  // namespace

// A part stores the combinators that follow it, so the child's leading ones move to the parent's
// last part: ".a" and "> .b" give ".a > .b". A parent without parts takes them among its own
// leading combinators.
ComplexParts concat_parent_paths(const ComplexParts& parent, const ComplexParts& child) {
    ComplexParts out;
    if (child.leading_combinators.empty()) {
        out.leading_combinators = parent.leading_combinators;
        out.parts = parent.parts;
    } else if (parent.parts.empty()) {
        out.leading_combinators = parent.leading_combinators;
        out.leading_combinators.insert(out.leading_combinators.end(),
                                       child.leading_combinators.begin(),
                                       child.leading_combinators.end());
    } else {
        out.leading_combinators = parent.leading_combinators;
        out.parts = parent.parts;
        // Added to what is there, not replacing it: ".a >" with "+ .b" leaves two combinators on
        // .a, a form that merge_trailing_combinators and unify_complex reject.
        out.parts.back().combinators.insert(out.parts.back().combinators.end(),
                                            child.leading_combinators.begin(),
                                            child.leading_combinators.end());
    }
    out.parts.insert(out.parts.end(), child.parts.begin(), child.parts.end());
    return out;
}

// concat_parent_paths(parent, child) written into `parent`.
static void append_parent_path(ComplexParts& parent, const ComplexParts& child) {
    if (!child.leading_combinators.empty()) {
        // The destination is picked before the child's parts are appended; afterwards back() would
        // be the child's last part.
        std::vector<Combinator>& dest =
            parent.parts.empty() ? parent.leading_combinators : parent.parts.back().combinators;
        dest.insert(dest.end(), child.leading_combinators.begin(), child.leading_combinators.end());
    }
    parent.parts.insert(parent.parts.end(), child.parts.begin(), child.parts.end());
}

// ".a > .b .c" gives the groups [.a > .b] and [.c]. Parts joined by a combinator stay together, so
// interleaving cannot put another part between them.
std::deque<PartGroup> weave_collect(std::span<const ComplexPart> parts) {
    std::deque<PartGroup> groups;
    PartGroup current;
    for (const ComplexPart& p : parts) {
        current.push_back(p);
        // The clear() is needed because a moved-from vector has no specified content.
        if (p.combinators.empty()) groups.push_back(std::move(current)), current.clear();
    }
    // Keeps a last group that still ends in a combinator.
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

// The chunks are passed by value so that their parts can be moved out. A chunk without groups
// still gives an option, an empty one.
std::vector<WeaveOption> weave_merge(std::vector<std::vector<PartGroup>> chunks) {
    std::vector<WeaveOption> options;
    options.reserve(chunks.size());
    for (std::vector<PartGroup>& chunk : chunks) {
        WeaveOption o;
        for (PartGroup& g : chunk)
            for (ComplexPart& p : g) o.push_back(std::move(p));
        options.push_back(std::move(o));
    }
    return options;
}

// Works from the backs of both queues towards the front and pushes each choice at the front of the
// result, which thus ends up in reading order. On failure the queues may be partly consumed, so
// callers must pass copies they can lose, as parent_weave does.
std::optional<std::vector<WeaveChoice>> merge_trailing_combinators(std::deque<ComplexPart>& prefix,
                                                                   std::deque<ComplexPart>& base) {
    std::deque<WeaveChoice> result;
    for (;;) {
        // Static, so that the references below have something lasting to bind to when a queue is
        // empty.
        static const std::vector<Combinator> kNone;
        const std::vector<Combinator>& c1 = prefix.empty() ? kNone : prefix.back().combinators;
        const std::vector<Combinator>& c2 = base.empty() ? kNone : base.back().combinators;
        if (c1.empty() && c2.empty()) break;
        if (c1.size() > 1 || c2.size() > 1) return std::nullopt;
        if (c2.empty()) {
            // With prefix ".a.x >" and base ".a", the parent .a.x already fulfils the ancestor .a,
            // so the base part is dropped. Siblings are no ancestors, hence the test for ">".
            if (is_child(c1) && !base.empty() &&
                compound_sup(base.back().compound, prefix.back().compound))
                base.pop_back();
            ComplexPart p = std::move(prefix.back());
            prefix.pop_back();
            result.push_front(WeaveChoice{WeaveOption{std::move(p)}});
            continue;
        }
        if (c1.empty()) {
            // The mirror case: here the base has the combinator and the prefix may lose a
            // redundant ancestor.
            if (is_child(c2) && !prefix.empty() &&
                compound_sup(prefix.back().compound, base.back().compound))
                prefix.pop_back();
            ComplexPart b = std::move(base.back());
            base.pop_back();
            result.push_front(WeaveChoice{WeaveOption{std::move(b)}});
            continue;
        }
        // Copied out, because c1 and c2 refer into parts that the branches below move away.
        const Combinator x = c1[0], y = c2[0];
        using C = Combinator;
        if (x == C::FollowingSibling && y == C::FollowingSibling) {
            ComplexPart p = std::move(prefix.back());
            prefix.pop_back();
            ComplexPart b = std::move(base.back());
            base.pop_back();
            if (compound_sup(p.compound, b.compound)) {
                result.push_front(WeaveChoice{WeaveOption{std::move(b)}});
            } else if (compound_sup(b.compound, p.compound)) {
                result.push_front(WeaveChoice{WeaveOption{std::move(p)}});
            } else {
                // Neither covers the other, so the two earlier siblings may stand in either order
                // or be one element: ".a ~" and ".b ~" give ".a ~ .b ~", ".b ~ .a ~" and, if they
                // unify, a single compound with both classes.
                WeaveChoice choice{WeaveOption{p, b}, WeaveOption{b, p}};
                if (std::optional<CompoundSelector> u = unify_compounds(p.compound, b.compound))
                    choice.push_back(WeaveOption{ComplexPart{std::move(*u), {C::FollowingSibling}}});
                result.push_front(std::move(choice));
            }
        } else if ((x == C::NextSibling && y == C::FollowingSibling) ||
                   (x == C::FollowingSibling && y == C::NextSibling)) {
            ComplexPart p = std::move(prefix.back());
            prefix.pop_back();
            ComplexPart b = std::move(base.back());
            base.pop_back();
            ComplexPart& f = x == C::FollowingSibling ? p : b;
            ComplexPart& n = x == C::FollowingSibling ? b : p;
            // If the "~" compound covers the "+" compound, the adjacent sibling fulfils both
            // conditions alone.
            if (compound_sup(f.compound, n.compound)) {
                result.push_front(WeaveChoice{WeaveOption{std::move(n)}});
            } else {
                // There is one order here, since the "+" part must stay next to what follows it.
                WeaveChoice choice{WeaveOption{f, n}};
                if (std::optional<CompoundSelector> u = unify_compounds(f.compound, n.compound))
                    choice.push_back(WeaveOption{ComplexPart{std::move(*u), n.combinators}});
                result.push_front(std::move(choice));
            }
        } else if (x == C::Child && (y == C::NextSibling || y == C::FollowingSibling)) {
            // Siblings have the same parent, so the sibling part goes nearest the end and ">"
            // waits in the prefix for the next round: ".p >" and ".s +" become ".p > .s +".
            ComplexPart b = std::move(base.back());
            base.pop_back();
            result.push_front(WeaveChoice{WeaveOption{std::move(b)}});
        } else if ((x == C::NextSibling || x == C::FollowingSibling) && y == C::Child) {
            ComplexPart p = std::move(prefix.back());
            prefix.pop_back();
            result.push_front(WeaveChoice{WeaveOption{std::move(p)}});
        } else {
            // Both ">" or both "+".
            ComplexPart p = std::move(prefix.back());
            prefix.pop_back();
            ComplexPart b = std::move(base.back());
            base.pop_back();
            // An element has one parent and one directly preceding sibling, so both compounds must
            // fit the same element; if they cannot be unified, the whole weave fails.
            std::optional<CompoundSelector> u = unify_compounds(p.compound, b.compound);
            if (!u) return std::nullopt;
            result.push_front(WeaveChoice{WeaveOption{ComplexPart{std::move(*u), {x}}}});
        }
    }
    return std::vector<WeaveChoice>(std::make_move_iterator(result.begin()),
                                    std::make_move_iterator(result.end()));
}

std::vector<ComplexParts> weave(std::span<const ComplexParts> complexes) {
    std::vector<const ComplexParts*> refs;
    refs.reserve(complexes.size());
    for (const ComplexParts& c : complexes) refs.push_back(&c);
    return weave_refs(refs);
}

// An empty result means that no weaving exists or that a limit stopped the work; limit_hit() tells
// a recorded limit apart. Fewer than two selectors come back unchanged, before any limit is looked
// at.
std::vector<ComplexParts> weave_refs(std::span<const ComplexParts* const> complexes) {
    if (complexes.size() < 2) {
        std::vector<ComplexParts> out;
        for (const ComplexParts* c : complexes) out.push_back(*c);
        return out;
    }
    if (util::stack_limit_reached() || limit_hit() != LimitHit::None) return {};
    std::vector<ComplexParts> prefixes;
    prefixes.push_back(*complexes[0]);
    for (size_t idx = 1; idx < complexes.size(); ++idx) {
        const ComplexParts& c = *complexes[idx];
        if (c.parts.empty()) continue;
        // A single part has no parents to interleave, so it is simply appended. Past this branch c
        // has at least two parts, as parent_weave requires.
        if (c.parts.size() == 1) {
            for (ComplexParts& p : prefixes) append_parent_path(p, c);
            continue;
        }
        // Plans for all prefixes are gathered first, so the total is checked before any path is
        // built.
        std::vector<WeavePlan> plans;
        size_t total = 0;
        for (const ComplexParts& p : prefixes) {
            std::optional<WeavePlan> plan = parent_weave(p, c);
            // Tested before the plan itself, because a nested weave that was cut short could
            // otherwise pass for groups that do not match.
            if (limit_hit() != LimitHit::None) return {};
            // A prefix that cannot be woven drops out while the others go on.
            if (!plan) continue;
            total += plan->paths;
            if (total > kProductLimit) {
                note_limit_hit(LimitHit::Product);
                return {};
            }
            plans.push_back(std::move(*plan));
        }
        std::vector<ComplexParts> next;
        next.reserve(total);
        for (const WeavePlan& plan : plans)
            for (std::vector<ComplexPart>& path : plan_paths(plan)) {
                ComplexParts r{plan.leading, std::move(path)};
                // Puts back the final compound that parent_weave left out.
                r.parts.push_back(c.parts.back());
                next.push_back(std::move(r));
            }
        prefixes = std::move(next);
    }
    return prefixes;
}

// Compares the sequences as ancestors of a common element by ending both with the same
// placeholder. Thus .a covers ".a > .b" here, though as a full selector it would not, because the
// two match different elements.
bool complex_is_parent_superselector(std::span<const ComplexPart> c1,
                                     std::span<const ComplexPart> c2) {
    if (c2.size() < c1.size()) return false;
    static const ComplexPart kTemp{{SimpleSelector{SimpleKind::Placeholder, "<temp>", std::nullopt}},
                                   {}};
    std::vector<ComplexPart> a(c1.begin(), c1.end()), b(c2.begin(), c2.end());
    a.push_back(kTemp);
    b.push_back(kTemp);
    return parts_are_superselector(a, b);
}

// All inputs must match the same element, so their last compounds are merged into one and their
// parents are woven before it: ".a .x" and ".b .y" give ".a .b .x.y" and ".b .a .x.y".
std::optional<std::vector<ComplexParts>> unify_complex(std::span<const ComplexParts> complexes) {
    if (complexes.empty()) return std::nullopt;
    if (complexes.size() == 1) return std::vector<ComplexParts>{complexes[0]};
    // Stops the recursion through weave and select_group before the stack runs out.
    if (util::stack_limit_reached()) return std::nullopt;
    uint8_t leading = kNoCombinator, trailing = kNoCombinator;
    std::optional<CompoundSelector> base;
    for (const ComplexParts& c : complexes) {
        if (c.leading_combinators.size() > 1) return std::nullopt;
        for (const ComplexPart& p : c.parts)
            if (p.combinators.size() > 1) return std::nullopt;
        if (c.parts.empty()) return std::nullopt;
        // A leading combinator touches the final compound only in a selector of one part; in
        // longer ones it stays with the parents collected below.
        if (c.parts.size() == 1 && c.leading_combinators.size() == 1) {
            auto l = static_cast<uint8_t>(c.leading_combinators[0]);
            if (leading == kNoCombinator)
                leading = l;
            else if (leading != l)
                return std::nullopt;
        }
        const ComplexPart& last = c.parts.back();
        if (last.combinators.size() == 1) {
            auto t = static_cast<uint8_t>(last.combinators[0]);
            // Differing trailing combinators cannot be joined, but an input without one accepts
            // that of the others.
            if (trailing != kNoCombinator && trailing != t) return std::nullopt;
            trailing = t;
        }
        if (!base) {
            base = last.compound;
        } else {
            base = unify_compounds(*base, last.compound);
            if (!base) return std::nullopt;
        }
    }
    std::vector<ComplexParts> parents;
    for (const ComplexParts& c : complexes)
        if (c.parts.size() > 1)
            parents.push_back(ComplexParts{
                c.leading_combinators, std::vector<ComplexPart>(c.parts.begin(), c.parts.end() - 1)});
    ComplexParts target;
    if (leading != kNoCombinator) target.leading_combinators.push_back(static_cast<Combinator>(leading));
    ComplexPart part{std::move(*base), {}};
    if (trailing != kNoCombinator) part.combinators.push_back(static_cast<Combinator>(trailing));
    target.parts.push_back(std::move(part));
    std::vector<ComplexParts> input;
    if (parents.empty()) {
        input.push_back(std::move(target));
    } else {
        // weave interleaves all but the last part of each later selector, so the target must end
        // the last one to stay behind all parents. If the target has a leading combinator, it
        // moves to the last parent part.
        input.assign(parents.begin(), parents.end() - 1);
        input.push_back(concat_parent_paths(parents.back(), target));
    }
    std::vector<ComplexParts> result = weave(input);
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace lirra::selector
