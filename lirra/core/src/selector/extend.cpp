/*
 * Turns pending @extend records into rewritten selectors for style rules, and does the same work
 * for functions that extend or replace in a plain list. A batch is first expanded so that
 * extenders which mention targets are themselves extended; the result is shared by stores made per
 * media context. Registering a rule sorts its store's groups by order and context, runs the
 * selectors through them, trims, and drops placeholders. At the centre, one selector is split into
 * parts, each part gets options, and the options are woven together. Budget, depth and limit state
 * live outside the calls, so many steps test limit_hit before going on.
 */
#include "selector/extend.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "arena/arena.h"
#include "selector/algebra.h"
#include "selector/parse.h"
#include "selector/weave.h"
#include "util/name_table.h"

namespace lirra::selector {
namespace {

// A result whose text is longer than this is still kept as output but is not queued for another
// pass. Both work queues use it, so a selector whose pseudo-class argument grows with each pass
// stops being extended again.
constexpr size_t kRequeueTextLimit = 8192;

std::string css(const ComplexParts& p) {
    return complex_parts_to_css(p);
}

// The leading run and the run after each part are counted separately, so ".a > .b > .c" passes
// while two combinators in a row fail. Extenders and unified results that fail are left out of the
// options, since no element relation matches a doubled combinator.
bool has_at_most_one_combinator(const ComplexParts& p) {
    if (p.leading_combinators.size() > 1) return false;
    for (const ComplexPart& part : p.parts)
        if (part.combinators.size() > 1) return false;
    return true;
}

bool is_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool compound_has(const CompoundSelector& c, const SimpleSelector& s) {
    return std::any_of(c.begin(), c.end(),
                       [&](const SimpleSelector& t) { return simple_selector_eq(s, t); });
}

// Multiplies option counts without overflow: the division is tested first, and the answer stops at
// kProductLimit + 1, which is all a caller needs to see that the limit is passed. If the limit
// were 100, 60 times 2 gives 101, because 60 is more than 101 / 2 = 50. A factor of 0 still gives
// 0, even after the cap was reached.
size_t saturating_product(size_t a, size_t b) {
    if (b != 0 && a > (kProductLimit + 1) / b) return kProductLimit + 1;
    return std::min(a * b, kProductLimit + 1);
}

// The selector pseudo-class argument of `s`, split and parsed; none when `s` has none.
struct PseudoArgument {
    PseudoArgumentParts parts;
    SelectorList list;
};
// None covers three cases alike: the text has no argument, the name is not a selector
// pseudo-class, or the argument does not parse. Callers treat each of them as a simple selector
// without anything inside to extend.
std::optional<PseudoArgument> read_selector_argument(const SimpleSelector& s) {
    std::optional<PseudoArgumentParts> parts = split_pseudo_argument(s.text);
    if (!parts || !is_selector_pseudo_class(parts->name)) return std::nullopt;
    std::optional<SelectorList> list = parse_selector(parts->argument);
    if (!list) return std::nullopt;
    return PseudoArgument{std::move(*parts), std::move(*list)};
}

}  // namespace

// The pseudo-class arguments read, by the pseudo-class's text, with the stack each read used:
// rules and their extensions hold the same few pseudo-classes again and again.
struct ArgumentMemoScope::Memo {
    struct Entry {
        std::optional<PseudoArgument> argument;
        // Measured during the first read. A later lookup uses the entry just when this much stack
        // plus a slack is still free, so a memo answer does not hide a stack limit that reading
        // the text at that depth would have met.
        size_t stack = 0;
    };
    std::unordered_map<std::string, Entry> by_text;
};

namespace {

// Null outside a scope, and then each read parses the text afresh. The initial-exec model lets the
// thread read the pointer at a fixed offset without a helper call, which matters in a lookup made
// for so many simple selectors; a shared library using it needs static thread storage to be
// available when it is loaded.
__attribute__((tls_model("initial-exec"))) thread_local ArgumentMemoScope::Memo* t_argument_memo = nullptr;

}  // namespace

// Scopes nest: an inner one finds the outer memo and makes none of its own, so just the outermost
// scope owns the entries and they live until it ends. Pointers returned by memo_read are valid
// within that span.
ArgumentMemoScope::ArgumentMemoScope() : previous_(t_argument_memo) {
    if (previous_) return;
    memo_ = std::make_unique<Memo>();
    t_argument_memo = memo_.get();
}

// For an inner scope this writes back the pointer already in place; for the outermost it writes
// null, before memo_ is destroyed, so the thread does not keep a pointer to a dead memo.
ArgumentMemoScope::~ArgumentMemoScope() { t_argument_memo = previous_; }

namespace {

// Where the memo cannot answer, `fresh` holds the argument read now: the entry for the text
// needed more stack than is left here, or this read ran out of stack (then nothing is kept).
// Entries stay where they are while others are added and are never replaced.
constexpr size_t kArgumentStackSlack = 256;
// Returns the kept entry, or null with the answer in `fresh`. A non-null result can still point to
// an empty optional: the text was read before and has no selector argument.
const std::optional<PseudoArgument>* memo_read(const SimpleSelector& s,
                                               std::optional<PseudoArgument>& fresh);

// Returns a copy that belongs to the caller. Loops that only look at the argument use
// selector_argument_in, which avoids copying the parsed list.
std::optional<PseudoArgument> selector_argument_of(const SimpleSelector& s) {
    if (s.kind != SimpleKind::Pseudo) return std::nullopt;
    std::optional<PseudoArgument> fresh;
    const std::optional<PseudoArgument>* kept = memo_read(s, fresh);
    return kept ? *kept : fresh;
}

// The same argument without a copy: read in place from the memo where it answers, else held
// in `scratch`.
const PseudoArgument* selector_argument_in(const SimpleSelector& s,
                                           std::optional<PseudoArgument>& scratch) {
    if (s.kind != SimpleKind::Pseudo) return nullptr;
    const std::optional<PseudoArgument>* kept = memo_read(s, scratch);
    // Two levels are told apart here: `kept` says whether the memo answered, `*kept` whether the
    // text has an argument. A known negative answer comes back as null without looking at
    // `scratch`.
    if (kept) return *kept ? &**kept : nullptr;
    return scratch ? &*scratch : nullptr;
}

const std::optional<PseudoArgument>* memo_read(const SimpleSelector& s,
                                               std::optional<PseudoArgument>& fresh) {
    if (!t_argument_memo) {
        fresh = read_selector_argument(s);
        return nullptr;
    }
    auto& by_text = t_argument_memo->by_text;
    auto found = by_text.find(s.text);
    if (found != by_text.end() && util::stack_has_room(found->second.stack + kArgumentStackSlack))
        return &found->second.argument;
    // The budget state is read again after the parse, through this reference, to see whether the
    // read itself ran out of stack.
    StackBudget& b = arena::stack_budget();
    arena::StackMeasure measure(arena::current_stack_position());
    fresh = read_selector_argument(s);
    const size_t used = measure.finish();
    // An entry already there is left alone, because pointers to it may be in use further up the
    // call chain. In both cases `fresh` has not been moved from yet, so the caller finds the
    // answer there.
    if (found != by_text.end() || b.state != BudgetState::Normal) return nullptr;
    // The map holds its entries in nodes, so a later insertion may rehash but does not move them.
    // That is what lets a caller keep the returned pointer while it recurses and adds more
    // entries.
    auto added = by_text.emplace(s.text, ArgumentMemoScope::Memo::Entry{std::move(fresh), used});
    return &added.first->second.argument;
}

// Appends what `s` turned into to the compound `c` being rebuilt, without repeats. A replacement
// equal to another member of the original compound is left out, since that member has its own
// turn. For ":not(.a):not(.b)" with .a extended by .b, the first member becomes ":not(.a)" and
// ":not(.b)"; the second of these is skipped here and comes in when the loop reaches the original
// ":not(.b)".
void merge_replacements(const SimpleSelector& s, const CompoundSelector& original,
                        std::vector<SimpleSelector> replacements, CompoundSelector& c) {
    for (SimpleSelector& r : replacements) {
        if (!simple_selector_eq(r, s)) {
            bool elsewhere = std::any_of(original.begin(), original.end(), [&](const SimpleSelector& o) {
                return !simple_selector_eq(o, s) && simple_selector_eq(o, r);
            });
            if (elsewhere) continue;
        }
        if (!compound_has(c, r)) c.push_back(std::move(r));
    }
}

// Extends the selector pseudo-class arguments of `compound` (the store's pass).
CompoundSelector extend_pseudo_arguments(const CompoundSelector& compound,
                                         ExtensionView extensions) {
    CompoundSelector c;
    for (const SimpleSelector& s : compound) {
        // Past the depth limit the pseudo-class is copied as it stands, which ends the recursion
        // through nested arguments. reaches_target makes the same depth test, and the two have to
        // agree for its step count to be right.
        if (s.kind != SimpleKind::Pseudo || extension_depth() > kMaxExtensionDepth) {
            c.push_back(s);
            continue;
        }
        std::optional<PseudoArgument> scratch;
        const PseudoArgument* arg = selector_argument_in(s, scratch);
        if (!arg) {
            c.push_back(s);
            continue;
        }
        std::vector<ComplexSelector> trimmed;
        {
            // The depth is raised for the nested queue alone and falls back when the block ends,
            // on each path out of it.
            ExtensionDepthScope deeper;
            // The empty spans make each argument selector start unflagged and pre-existing.
            // Without a media context no extender is marked pre-existing, and with requeueing off
            // the results are not extended a second time at this level.
            QueueResult q = extend_selector_queue(arg->list, {}, {}, std::nullopt, extensions,
                                                  true, false);
            if (q.changed) {
                SourceSpecificityMap source = source_specificity_map(extensions);
                std::vector<std::pair<ComplexSelector, bool>> pairs;
                for (TrimCandidate& t : q.results)
                    pairs.emplace_back(std::move(t.selector), t.pre_existing);
                trimmed = trim_flagged_selectors(std::move(pairs), source);
            } else {
                // With the list unchanged, rebuild_extended_pseudo finds equal texts and returns
                // none, so the simple selector is kept exactly as written.
                trimmed = arg->list;
            }
        }
        std::optional<std::vector<SimpleSelector>> rebuilt =
            rebuild_extended_pseudo(arg->parts, arg->list, std::move(trimmed));
        if (!rebuilt) {
            c.push_back(s);
            continue;
        }
        merge_replacements(s, compound, std::move(*rebuilt), c);
    }
    return c;
}


// One choice for one part of a selector: the part itself, or what it becomes when extenders take
// the place of some of its simple selectors. `flagged` records that a flagged extender took part,
// and ends up as `carried` on the woven result.
struct PartOption {
    ComplexParts selector;
    bool flagged = false;
};

// Keeps the options of the first part that agree with the selector's leading combinator.
void fit_leading(std::vector<PartOption>& options, const std::vector<Combinator>& leading) {
    // For "> .a" an option ".x" becomes "> .x", an option "> .y" stays, and an option "+ .z" is
    // dropped because one place cannot hold both combinators. If nothing agrees the list ends up
    // empty, and weave_part_options then yields no selector at all.
    if (leading.empty()) return;
    std::vector<PartOption> kept;
    for (PartOption& o : options)
        if (o.selector.leading_combinators.empty() || o.selector.leading_combinators == leading) {
            o.selector.leading_combinators = leading;
            kept.push_back(std::move(o));
        }
    options = std::move(kept);
}

// The complex paths over the part options and their woven results, each with its flag.
struct Woven {
    ComplexSelector selector;
    bool flagged = false;
};
std::vector<Woven> weave_part_options(const std::vector<std::vector<PartOption>>& part_options) {
    size_t count = 1;
    // The number of paths is worked out before any weaving, so a selector with too many
    // combinations costs just this loop.
    for (const auto& options : part_options) count = saturating_product(count, options.size());
    std::vector<Woven> out;
    if (count > kProductLimit) {
        note_limit_hit(LimitHit::Product);
        return out;
    }
    // The paths are numbered with the first part's option as the fastest-changing digit (the
    // order in which each part's options take turns over the paths before it); each path's
    // options are read off its number, so no path is stored.
    if (count == 0) return out;
    util::NameSet texts;
    std::vector<const ComplexParts*> selectors(part_options.size());
    for (size_t number = 0; number < count; ++number) {
        bool flagged = false;
        size_t rest = number;
        // The path number is read as digits whose base is each part's option count. With 2 and 3
        // options, number 3 gives 3 % 2 = 1, then 3 / 2 = 1 and 1 % 3 = 1: the second option of
        // both parts. Number 0 takes the first option everywhere.
        for (size_t level = 0; level < part_options.size(); ++level) {
            const std::vector<PartOption>& options = part_options[level];
            const PartOption& o = options[rest % options.size()];
            rest /= options.size();
            selectors[level] = &o.selector;
            flagged = flagged || o.flagged;
        }
        std::vector<ComplexParts> woven = weave_refs(selectors);
        // A limit met while weaving discards the results gathered so far, so the caller does not
        // take part of a product for the whole.
        if (limit_hit() != LimitHit::None) return {};
        if (out.size() + woven.size() > kProductLimit) {
            note_limit_hit(LimitHit::Product);
            return {};
        }
        // NameSet answers true when the text was already there. The first path that writes a text
        // decides its flag; a later path with the same text is dropped even when its flag differs.
        for (ComplexParts& w : woven) {
            // The text is written from the woven form; only a new one is built as a selector.
            if (texts.insert(complex_parts_to_css(w))) continue;
            out.push_back(Woven{from_leading_form(std::move(w)), flagged});
        }
    }
    return out;
}

}  // namespace

// ---- Rebuilding a pseudo selector around its extended argument -----------------------------

std::optional<std::vector<SimpleSelector>> rebuild_extended_pseudo(
    const PseudoArgumentParts& parts, std::span<const ComplexSelector> argument_list,
    std::vector<ComplexSelector> extended) {
    // Compares by position and text, so the same selectors in another order count as a change.
    auto same_texts = [&](std::span<const ComplexSelector> a) {
        if (a.size() != argument_list.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (complex_to_css(a[i]) != complex_to_css(argument_list[i])) return false;
        return true;
    };
    // None tells the caller to keep the original simple selector. The same comparison is made
    // again below, after nested arguments were unfolded and repeats removed.
    if (same_texts(extended)) return std::nullopt;
    // Looks at the argument as it was before extending: if it already held a selector of two or
    // more compounds, the narrowing for "not" below does not apply.
    const bool complex_argument =
        std::any_of(argument_list.begin(), argument_list.end(),
                    [](const ComplexSelector& c) { return c.components.size() >= 2; });
    // Keeps ":not" on single compounds when it started with them. ":not(.a)" extended to .a, ".b
    // .c" and .d becomes the list .a, .d. If every result were complex, nothing would remain, so
    // the narrowing needs at least one single-compound result.
    if (parts.name == "not" && !complex_argument &&
        std::any_of(extended.begin(), extended.end(),
                    [](const ComplexSelector& c) { return c.components.size() == 1; })) {
        std::vector<ComplexSelector> narrowed;
        for (ComplexSelector& c : extended)
            if (c.components.size() <= 1) narrowed.push_back(std::move(c));
        extended = std::move(narrowed);
    }
    const std::string_view outer = unvendor_name(parts.name);
    std::vector<ComplexSelector> flat;
    for (ComplexSelector& c : extended) {
        std::optional<PseudoArgumentParts> inner;
        std::optional<SelectorList> inner_list;
        // Only a selector that is nothing but one pseudo selector can be unfolded into the outer
        // list. In ".x:is(.a)" the .x would be lost, so such a selector goes through whole.
        if (c.components.size() == 1 && c.components[0].compound.size() == 1 &&
            c.components[0].compound[0].kind == SimpleKind::Pseudo) {
            inner = split_pseudo_argument(c.components[0].compound[0].text);
            if (inner) inner_list = parse_selector(inner->argument);
        }
        // A pseudo selector without an argument, such as ":hover", or with one that does not parse
        // has nothing to unfold.
        if (!inner || !inner_list) {
            flat.push_back(std::move(c));
            continue;
        }
        // Inside ":not", the selectors of a nested ":is(.b, .c)" mean the same when listed
        // directly, so .b and .c are taken. Another lone pseudo selector with a readable argument
        // adds nothing to the list.
        if (outer == "not") {
            if (is_of(unvendor_name(inner->name), {"is", "where", "matches"}))
                for (ComplexSelector& x : *inner_list) flat.push_back(std::move(x));
        } else if (is_of(outer, {"is", "any", "where", "matches", "current", "nth-child",
                                 "nth-last-child"})) {
            // The exact name is compared here, vendor prefix included: ":is(.a, :is(.b))" gives .a
            // and .b, while a nested pseudo selector of another name is left out of the list.
            if (inner->name == parts.name)
                for (ComplexSelector& x : *inner_list) flat.push_back(std::move(x));
        } else {
            // For other names, such as "has", nesting is itself part of the meaning: an element
            // that has something that has .x is not the same as one that has .x. The nested form
            // is kept.
            flat.push_back(std::move(c));
        }
    }
    // A ":not" with one selector grows into several ":not" members of the same compound.
    // ":not(.a)" with the results .a and .b gives ":not(.a)" and ":not(.b)", which together match
    // what ":not(.a, .b)" matches. A list of two or more takes the joined form further down.
    if (parts.name == "not" && argument_list.size() == 1) {
        if (flat.empty()) return std::nullopt;
        std::vector<SimpleSelector> out;
        for (const ComplexSelector& c : flat)
            out.push_back(SimpleSelector{SimpleKind::Pseudo, parts.head + "(" + complex_to_css(c) + ")",
                                         std::nullopt});
        return out;
    }
    if (flat.empty()) return std::nullopt;
    // Repeats can appear through unfolding, when a nested list brings a selector that is already
    // there; the first place is kept.
    std::vector<std::string> texts;
    util::NameSet seen;
    for (const ComplexSelector& c : flat) {
        std::string t = complex_to_css(c);
        if (!seen.insert_copy(t)) texts.push_back(std::move(t));
    }
    // Unfolding can lead back to the start. ":is(.a)" extended to .a and ":is(.a)" differs in
    // length at the first comparison, unfolds to .a twice, loses the repeat, and is then equal to
    // the original argument.
    if (texts.size() == argument_list.size()) {
        bool same = true;
        for (size_t i = 0; i < texts.size() && same; ++i)
            same = texts[i] == complex_to_css(argument_list[i]);
        if (same) return std::nullopt;
    }
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += ", ";
        joined += texts[i];
    }
    return std::vector<SimpleSelector>{
        SimpleSelector{SimpleKind::Pseudo, parts.head + "(" + joined + ")", std::nullopt}};
}

namespace {

// Records without a target are passed over. The comparison is with the simple selector itself, so
// a target inside a pseudo-class argument is not found here; reaches_target looks there.
bool is_target(const SimpleSelector& s, ExtensionView extensions) {
    return extensions.any_of([&](const Extension& x) __attribute__((always_inline)) {
        return x.target && simple_selector_eq(*x.target, s);
    });
}

// Whether extending `selector` at extension depth `depth` meets a target: in its compounds, or
// in the selector arguments the argument pass extends (each argument selector one step, added
// to `units`). A selector with no pseudo-class argument, or with two leading combinators, is
// left before that pass.
bool reaches_target(const ComplexSelector& selector, uint32_t depth,
                    ExtensionView extensions, uint64_t& units) {
    // Out of stack, the answer is yes: the caller then takes the full route instead of claiming
    // that there is nothing to do.
    if (util::stack_limit_reached()) return true;
    // A cheap test on the text. It can be true for a pseudo-class whose argument is no selector,
    // and then the second loop simply finds nothing to walk.
    bool has_argument = false;
    for (const SelectorComponent& comp : selector.components)
        for (const SimpleSelector& s : comp.compound) {
            if (is_target(s, extensions)) return true;
            if (s.kind == SimpleKind::Pseudo && s.text.find('(') != std::string::npos)
                has_argument = true;
        }
    // The order of the two tests matters: has_argument being true proves that there is a
    // component, so components[0] exists when it is read. The combinator test mirrors the early
    // return that extend_complex_or_leave makes for two leading combinators.
    if (!has_argument || selector.components[0].combinators.size() > 1) return false;
    if (depth > kMaxExtensionDepth) return false;
    for (const SelectorComponent& comp : selector.components)
        for (const SimpleSelector& s : comp.compound) {
            if (s.kind != SimpleKind::Pseudo) continue;
            std::optional<PseudoArgument> scratch;
            const PseudoArgument* arg = selector_argument_in(s, scratch);
            if (!arg) continue;
            for (const ComplexSelector& x : arg->list) {
                // Counted before the recursion, one for each argument selector, just as the nested
                // queue spends one unit for each selector it takes. The total is what the skipped
                // walk would have cost.
                ++units;
                if (reaches_target(x, depth + 1, extensions, units)) return true;
            }
        }
    return false;
}

}  // namespace

// ---- Extending one complex selector --------------------------------------------------------

namespace {

// Extends `selector`; when it would come back as it stands, `left_as_is` is set and nothing is
// returned, so that a caller which drops it anyway copies nothing.
std::vector<TrimCandidate> extend_complex_or_leave(const ComplexSelector& selector, uint8_t carried,
                                                   bool pre_existing,
                                                   const std::optional<std::string>& media_context,
                                                   ExtensionView extensions,
                                                   const ComplexSelectorRefSet& flagged_extenders,
                                                   bool paths_outer, bool& left_as_is) {
    auto unchanged = [&] {
        left_as_is = true;
        return std::vector<TrimCandidate>{};
    };
    if (util::stack_limit_reached()) return unchanged();
    // Nothing to offer: no simple selector is a target, down through the selector arguments
    // that the argument pass would walk. The walk would leave the selector as it is, so only
    // the steps it would spend are charged; with too few steps left it runs and fails as usual.
    {
        // For ":is(.x, .y)" where neither is a target, units becomes 2 and the budget falls by 2,
        // as if the nested queue had taken both selectors. Skipping the charge would let a rule
        // reach further than the full walk does, and the shortcut would then change results close
        // to the limit.
        uint64_t units = 0;
        if (!reaches_target(selector, extension_depth(), extensions, units)) {
            if (units == 0) return unchanged();
            if (extension_budget() >= units) {
                set_extension_budget(extension_budget() - units);
                return unchanged();
            }
        }
    }
    // In the leading form, combinators before the first compound stand apart and each part carries
    // those that follow it: ".a > .b" is the part .a with ">" and the part .b with none. What
    // replaces a part must therefore take over that part's combinators.
    ComplexParts p = to_leading_form(selector);
    if (p.leading_combinators.size() > 1 || p.parts.empty()) return unchanged();

    std::vector<std::vector<PartOption>> part_options;
    // Becomes true when at least one part has something other than itself to offer. If it stays
    // false, the selector is reported as unchanged without any weaving.
    bool extended_any = false;
    for (size_t i = 0; i < p.parts.size(); ++i) {
        const ComplexPart& k = p.parts[i];
        // Arguments are extended first, and the targets are then looked up in the result `c`. A
        // target that is itself a pseudo selector is thus compared with the text after its
        // argument was extended.
        CompoundSelector c = extend_pseudo_arguments(k.compound, extensions);
        const bool changed_by_arguments = !simple_selector_slices_eq(c, k.compound);
        ComplexPart n{c, k.combinators};

        // What can stand in the place of one simple selector: an extender, or the simple selector
        // itself when `selector` is null.
        struct Offer {
            const ComplexSelector* selector = nullptr;
            bool flagged = false;
        };
        std::vector<std::vector<Offer>> offers;
        bool any_offer = false;
        for (const SimpleSelector& s : c) {
            // The list starts with one empty offer, which means leaving the simple selector alone.
            // More than one entry therefore shows that some extender was found.
            std::vector<Offer> offer(1);
            // The extenders met so far, by reference: they stay where the records hold them.
            std::unordered_set<const ComplexSelector*, ComplexSelectorRefHash, ComplexSelectorRefEqual>
                seen;
            // The callback returns false on each path, so this is a walk over all the records and
            // not a search. The order of the records becomes the order of the offers, and so the
            // order of the results.
            extensions.any_of([&](const Extension& x) __attribute__((always_inline)) {
                if (!x.target || !simple_selector_eq(*x.target, s)) return false;
                // Marked as soon as the target is met, before any extender is unified. A record
                // counts as matched even if each of its extenders later turns out not to fit.
                if (x.matched) *x.matched = true;
                for (const ComplexSelector& e : x.extenders) {
                    if (!seen.insert(&e).second) continue;
                    offer.push_back(Offer{&e, !flagged_extenders.empty() && flagged_extenders.contains(&e)});
                }
                return false;
            });
            if (offer.size() > 1) any_offer = true;
            offers.push_back(std::move(offer));
        }

        // The part's own option, built in place (braced lists would copy the part twice).
        auto own_option = [](std::vector<Combinator> leading, ComplexPart part) {
            PartOption o;
            o.selector.leading_combinators = std::move(leading);
            o.selector.parts.push_back(std::move(part));
            return o;
        };
        std::vector<PartOption> options;
        if (!any_offer) {
            if (!changed_by_arguments) {
                std::vector<PartOption> single;
                // The leading combinators are set here because the `continue` below skips
                // fit_leading for this part.
                single.push_back(own_option(i == 0 ? p.leading_combinators : std::vector<Combinator>{}, k));
                part_options.push_back(std::move(single));
                continue;
            }
            // Only the rewritten part is offered: ":is(.a, .b)" takes the place of ":is(.a)" and
            // does not stand beside it.
            options.push_back(own_option({}, n));
        } else {
            // The part itself comes first, so path number 0 of the weaving is the selector with no
            // extender in it. The pre-existing mark further down depends on that order.
            options.push_back(own_option({}, n));
            // The count is tested before any path is built, because the paths are all held in
            // memory at once. Three simple selectors with one extender each give 2 * 2 * 2 = 8
            // paths.
            size_t count = 1;
            for (const auto& o : offers) count = saturating_product(count, o.size());
            if (count > kProductLimit) {
                note_limit_hit(LimitHit::Product);
                return unchanged();
            }
            std::vector<std::vector<const Offer*>> paths(1);
            for (const auto& list : offers) {
                std::vector<std::vector<const Offer*>> next;
                next.reserve(paths.size() * list.size());
                // The two orders give the same paths but number them differently. With offers
                // (self, x) and (self, y), the outer form lists self self, self y, x self, x y;
                // the other lists self self, x self, self y, x y. The order shows in the output,
                // so the callers choose it.
                if (paths_outer) {
                    for (const auto& path : paths)
                        for (const Offer& o : list) {
                            next.push_back(path);
                            next.back().push_back(&o);
                        }
                } else {
                    for (const Offer& o : list)
                        for (const auto& path : paths) {
                            next.push_back(path);
                            next.back().push_back(&o);
                        }
                }
                paths = std::move(next);
            }
            // Starts with the text of the part itself, so an extender that unifies back into the
            // same part does not become a second option.
            util::NameSet seen_texts;
            seen_texts.insert(css(options.front().selector));
            // The path that leaves each simple selector alone is skipped, since it is the option
            // already put first. An empty path comes from an empty compound and has nothing to
            // replace.
            for (const auto& path : paths) {
                if (path.empty() ||
                    std::all_of(path.begin(), path.end(), [](const Offer* o) { return !o->selector; }))
                    continue;
                bool flagged = std::any_of(path.begin(), path.end(),
                                           [](const Offer* o) { return o->flagged; });
                // The simple selectors that stay are gathered into one compound. For ".a.b" with
                // .a extended by ".x .y", the path that takes the extender keeps .b, and .b is
                // then unified with ".x .y".
                CompoundSelector kept;
                for (size_t j = 0; j < path.size(); ++j)
                    if (!path[j]->selector) kept.push_back(c[j]);
                std::vector<ComplexParts> to_unify;
                if (!kept.empty()) to_unify.push_back(ComplexParts{{}, {ComplexPart{kept, {}}}});
                bool usable = true;
                for (const Offer* o : path) {
                    if (!o->selector) continue;
                    to_unify.push_back(to_leading_form(*o->selector));
                    if (!has_at_most_one_combinator(to_unify.back())) usable = false;
                }
                // An extender with two combinators in a row cannot be woven into anything that
                // matches, so the whole path goes.
                if (!usable) continue;
                // One selector unifies into itself: it is taken over rather than copied.
                std::optional<std::vector<ComplexParts>> unified =
                    to_unify.size() == 1 ? std::optional<std::vector<ComplexParts>>(std::move(to_unify))
                                         : unify_complex(to_unify);
                if (limit_hit() != LimitHit::None) return unchanged();
                // No result means that nothing can match all the selectors at once, as with two
                // different element names. The path is dropped, and the other paths are still
                // tried.
                if (!unified) continue;
                for (ComplexParts& u : *unified) {
                    // The result takes over the combinators that followed the replaced part. In
                    // ".a > .b" with .a extended by ".x .y", the ">" goes after .y, which leads to
                    // ".x .y > .b". A result made of combinators alone gets them added to its
                    // leading run.
                    if (!k.combinators.empty()) {
                        auto& dest = u.parts.empty() ? u.leading_combinators
                                                     : u.parts.back().combinators;
                        dest.insert(dest.end(), k.combinators.begin(), k.combinators.end());
                    }
                    // Tested again because the step above may have joined two runs: an extender
                    // that ends in ">" put in place of .a in ".a > .b" would give "> >".
                    if (!has_at_most_one_combinator(u)) continue;
                    if (seen_texts.insert(css(u))) continue;
                    options.push_back(PartOption{std::move(u), flagged});
                }
            }
        }
        // Only the first part touches the selector's leading combinators; later parts are tied to
        // their neighbours by the combinators that each part carries.
        if (i == 0) fit_leading(options, p.leading_combinators);
        part_options.push_back(std::move(options));
        extended_any = true;
    }
    if (!extended_any) return unchanged();

    // The extenders are looked up where the records hold them.
    std::unordered_set<const ComplexSelector*, ComplexSelectorRefHash, ComplexSelectorRefEqual> known;
    // Applies to a selector that is one simple selector with no combinators, in a call that gives
    // a media context. Results equal to an extender written in that context are then marked
    // pre-existing, which keeps extend_selector_queue from dropping them as repeats. Extenders
    // made by extending other extenders are left out.
    if (p.leading_combinators.empty() && p.parts.size() == 1 && p.parts[0].combinators.empty() &&
        p.parts[0].compound.size() == 1 && media_context)
        for (const Extension& x : extensions)
            if (x.media_context == *media_context && !x.reextended)
                for (const ComplexSelector& e : x.extenders) known.insert(&e);

    std::vector<Woven> woven = weave_part_options(part_options);
    if (limit_hit() != LimitHit::None) return unchanged();
    std::vector<TrimCandidate> result;
    result.reserve(woven.size());
    for (Woven& w : woven) {
        // A result is carried if the source selector was, or if any part of its path used a
        // flagged extender. The value reaches the rule's line_breaks at the end of registration.
        uint8_t c = carried != 0 || w.flagged ? 1 : 0;
        // Of the woven results only the first can inherit the source's pre-existing mark, because
        // the unextended path comes first. The others get it just by being a known extender.
        bool pre = (pre_existing && result.empty()) || (!known.empty() && known.contains(&w.selector));
        result.push_back(TrimCandidate{std::move(w.selector), c, pre});
    }
    return result;
}

}  // namespace

// Gives the caller a list in either case: an unchanged selector comes back as one candidate with
// its own marks. Callers compare that single result with the input to find out whether anything
// happened.
std::vector<TrimCandidate> extend_complex(const ComplexSelector& selector, uint8_t carried,
                                          bool pre_existing,
                                          const std::optional<std::string>& media_context,
                                          ExtensionView extensions,
                                          const ComplexSelectorRefSet& flagged_extenders,
                                          bool paths_outer) {
    bool left_as_is = false;
    std::vector<TrimCandidate> r =
        extend_complex_or_leave(selector, carried, pre_existing, media_context, extensions,
                                flagged_extenders, paths_outer, left_as_is);
    if (left_as_is) return {TrimCandidate{selector, carried, pre_existing}};
    return r;
}

// ---- The work queue ------------------------------------------------------------------------

QueueResult extend_selector_queue(std::span<const ComplexSelector> selectors,
                                  std::span<const uint8_t> carried,
                                  std::span<const uint8_t> pre_existing,
                                  const std::optional<std::string>& media_context,
                                  ExtensionView extensions, bool paths_outer,
                                  bool requeue) {
    // Holds pointers to extenders inside the records, so the records must stay in place during the
    // run. A record with fewer flags than extenders counts the missing ones as 0.
    ComplexSelectorRefSet flagged;
    extensions.any_of([&](const Extension& x) __attribute__((always_inline)) {
        for (size_t i = 0; i < x.extenders.size(); ++i)
            if (i < x.extender_flags.size() && x.extender_flags[i] == 1) flagged.insert(&x.extenders[i]);
        return false;
    });
    // The given selectors are read where they stand, requeued results where the results hold
    // them (by index: the results only grow while the queue runs).
    struct Entry {
        // Set for the selectors handed in, null for a requeued result, which is then found by its
        // index. An index is used because the results vector may move its elements when it grows.
        const ComplexSelector* given = nullptr;
        size_t result = 0;
        uint8_t carried = 0;
        bool initial = true;
        bool pre_existing = true;
    };
    QueueResult out;
    auto selector_of = [&](const Entry& e) -> const ComplexSelector& {
        return e.given ? *e.given : out.results[e.result].selector;
    };
    std::deque<Entry> queue;
    // Spans shorter than the selector list are allowed: a missing carried value is 0 and a missing
    // pre-existing value is true, so empty spans describe plain source selectors.
    for (size_t i = 0; i < selectors.size(); ++i)
        queue.push_back(Entry{&selectors[i], 0, i < carried.size() ? carried[i] : uint8_t{0}, true,
                              i < pre_existing.size() ? pre_existing[i] != 0 : true});
    util::NameSet produced;
    while (!queue.empty()) {
        Entry entry = std::move(queue.front());
        queue.pop_front();
        // One unit for each entry taken, requeued ones included. When a limit is met the loop
        // stops, the results so far stay in `out`, and the recorded hit is what tells the caller
        // that they are incomplete.
        if (!spend_extension_unit()) {
            note_limit_hit(LimitHit::Budget);
            break;
        }
        if (out.results.size() > kProductLimit) {
            note_limit_hit(LimitHit::Product);
            break;
        }
        // Valid until the results grow below; not read after that.
        const ComplexSelector& selector = selector_of(entry);
        bool left_as_is = false;
        std::vector<TrimCandidate> r =
            extend_complex_or_leave(selector, entry.carried, entry.pre_existing, media_context,
                                    extensions, flagged, paths_outer, left_as_is);
        if (limit_hit() != LimitHit::None) break;
        if (left_as_is) {
            // A requeued result's text was produced when it was queued, and it is not
            // pre-existing: as it stands it adds nothing.
            if (!entry.initial) continue;
            // Copied here and not in the extension step, so a requeued result that did not change
            // costs no copy.
            r.push_back(TrimCandidate{selector, entry.carried, entry.pre_existing});
        }
        if (entry.initial) {
            // Equal selectors write equal texts; only others need their texts compared.
            if (r.size() != 1 || (!complex_selector_eq(r[0].selector, selector) &&
                                  complex_to_css(r[0].selector) != complex_to_css(selector)))
                out.changed = true;
        }
        for (TrimCandidate& c : r) {
            std::string t = complex_to_css(c.selector);
            bool fresh = !produced.insert_copy(t);
            // A pre-existing selector is kept even if its text was produced before, so a list that
            // repeats a selector in the source does not lose the repeat at this point. Its text
            // still counts as produced for the later ones.
            if (!c.pre_existing && !fresh) continue;
            if (requeue) {
                // A result goes back to the queue if one of its compounds holds a selector
                // pseudo-class, since extending can make a new argument that holds further
                // targets. The first one found is enough: the loop ends there, so each result is
                // queued at most once.
                for (const SelectorComponent& comp : c.selector.components) {
                    const SimpleSelector* found = nullptr;
                    for (const SimpleSelector& s : comp.compound) {
                        if (s.kind != SimpleKind::Pseudo) continue;
                        std::optional<PseudoArgumentParts> parts = split_pseudo_argument(s.text);
                        if (parts && is_selector_pseudo_class(parts->name)) {
                            found = &s;
                            break;
                        }
                    }
                    if (found) {
                        // The index stored is the current size of the results, which is the place
                        // the push below gives this candidate. The entry must be made before that
                        // push, and the two must not be parted by another one.
                        if (t.size() <= kRequeueTextLimit)
                            queue.push_back(
                                Entry{nullptr, out.results.size(), c.carried, false, false});
                        break;
                    }
                }
            }
            // After this the reference `selector` may dangle, because the vector may have moved
            // its elements. Everything that needs it has been done above.
            out.results.push_back(std::move(c));
        }
    }
    return out;
}

// ---- Expanding a batch ---------------------------------------------------------------------

bool pseudo_args_contain_any(const ComplexSelector& x, const SimpleSelectorSet& set) {
    // Out of stack, the search gives up with no match found at this level.
    if (util::stack_limit_reached()) return false;
    // Only arguments are searched. With the set {.a}, the selector ".a:is(.b)" gives false; with
    // {.b} it gives true. Callers that care about the top level test it on their own. The
    // recursion carries the search into arguments within arguments.
    for (const SelectorComponent& comp : x.components)
        for (const SimpleSelector& s : comp.compound) {
            std::optional<PseudoArgument> scratch;
            const PseudoArgument* arg = selector_argument_in(s, scratch);
            if (!arg) continue;
            for (const ComplexSelector& y : arg->list) {
                if (!set.empty())
                    for (const SelectorComponent& yc : y.components)
                        for (const SimpleSelector& t : yc.compound)
                            if (set.contains(t)) return true;
                if (pseudo_args_contain_any(y, set)) return true;
            }
        }
    return false;
}

namespace {

// Under one target, an extender counts as registered once for each media context. The map leads
// from this key to the record's index in the expanded list, which lets a repeat update the first
// record instead of adding another.
struct RegistrationKey {
    ComplexSelector extender;
    std::string media_context;
};
struct RegistrationKeyHash {
    size_t operator()(const RegistrationKey& k) const {
        return static_cast<size_t>(util::name_hash_mix(hash_complex_selector(k.extender),
                                                       util::name_hash(k.media_context)));
    }
};
struct RegistrationKeyEqual {
    bool operator()(const RegistrationKey& a, const RegistrationKey& b) const {
        return a.media_context == b.media_context && complex_selector_eq(a.extender, b.extender);
    }
};
using RegistrationMap =
    SimpleSelectorMap<std::unordered_map<RegistrationKey, size_t, RegistrationKeyHash, RegistrationKeyEqual>>;

// Extends an extender as if it were a selector of its own context, unflagged and pre-existing.
// With `trim_with` the redundant results are trimmed away; without it they come back raw. The
// flags of the extenders play no part, because the caller passes the flag on itself.
std::vector<ComplexSelector> extend_for_batch(const ComplexSelector& c,
                                              const std::optional<std::string>& context,
                                              std::span<const Extension> records,
                                              const SourceSpecificityMap* trim_with) {
    static const ComplexSelectorRefSet kNoFlags;
    std::vector<TrimCandidate> r = extend_complex(c, 0, true, context, records, kNoFlags, true);
    if (trim_with) {
        std::vector<std::pair<ComplexSelector, bool>> pairs;
        for (TrimCandidate& t : r) pairs.emplace_back(std::move(t.selector), t.pre_existing);
        return trim_flagged_selectors(std::move(pairs), *trim_with);
    }
    std::vector<ComplexSelector> out;
    for (TrimCandidate& t : r) out.push_back(std::move(t.selector));
    return out;
}

// Notes that record `i` has an extender mentioning each of these simple selectors, inside
// arguments too. It is called just before the record is pushed, with the size of the list as `i`,
// so the index is the one the record is about to get.
void index_mentions(SimpleSelectorMap<std::vector<size_t>>& index, const ComplexSelector& x,
                    size_t i) {
    std::vector<SimpleSelector> collected;
    collect_simple_selectors_deep(x, collected);
    for (SimpleSelector& s : collected) index[std::move(s)].push_back(i);
}

bool mentions_any(const ComplexSelector& x, const SimpleSelectorSet& set) {
    std::vector<SimpleSelector> collected;
    collect_simple_selectors_deep(x, collected);
    for (const SimpleSelector& s : collected)
        if (set.contains(s)) return true;
    return false;
}

// A record without a media set reaches no context at all, so it is answered with false.
bool in_media_set(const Extension& e, const std::string& context) {
    return e.media_set && e.media_set->contains(context);
}

}  // namespace

// Takes the records in order and closes them over each other. First a record's extenders are
// extended by the earlier records; then earlier records whose extender mentions its target are
// extended by it. In one context, .b extending .a and then .c extending .b give: target .a with
// .b, target .b with .c, and the added target .a with .c. The group ends are then 1 and 3. Each
// record with a target adds one group and one end.
ExpandedExtensions expand_extension_batch(std::span<const Extension> batch) {
    ExpandedExtensions out;
    // Taken from the batch as written, before expansion, and used for each trim below, so records
    // derived along the way do not shift the specificities.
    const SourceSpecificityMap source = source_specificity_map(batch);
    // Targets of the whole batch, later ones included. Testing against this larger set can cost
    // some needless work but does not miss a record.
    SimpleSelectorSet targets;
    for (const Extension& e : batch)
        if (e.target) targets.insert(*e.target);
    SimpleSelectorMap<std::vector<size_t>> mentions;
    RegistrationMap registrations;
    util::NameSet known_contexts;
    size_t contexts_seen = 0;
    std::vector<size_t> owner_records;  // one record of each module met, in out.extensions
    size_t owners_seen = 0;
    for (const Extension& e : batch) {
        if (!e.target) continue;
        const SimpleSelector& t = *e.target;
        auto m = mentions.find(t);
        // Read before this record's own extenders are indexed, so an extender that mentions its
        // own target does not count as an earlier mention.
        const bool earlier_mentions = m != mentions.end() && !m->second.empty();
        bool pseudo_mention = false;
        for (const ComplexSelector& x : e.extenders)
            if (pseudo_args_contain_any(x, targets)) {
                pseudo_mention = true;
                break;
            }
        // The visible records: all of them, without a copy, when every known context is in
        // E's media set (the common case); otherwise a copy of those whose context is.
        for (; contexts_seen < out.extensions.size(); ++contexts_seen)
            known_contexts.insert_copy(out.extensions[contexts_seen].media_context);
        // Without a media set nothing is visible, and the copy made below then stays empty.
        bool all_visible = e.media_set != nullptr;
        if (all_visible)
            for (const std::string& c : known_contexts)
                if (!e.media_set->contains(c)) {
                    all_visible = false;
                    break;
                }
        // Records of a module beside E's (neither loads the other) leave E's extenders alone.
        // Asked of one record per module: a module's records all reach the same modules.
        for (; owners_seen < out.extensions.size(); ++owners_seen) {
            const Extension& r = out.extensions[owners_seen];
            if (std::none_of(owner_records.begin(), owner_records.end(), [&](size_t o) {
                    return out.extensions[o].owner == r.owner &&
                           out.extensions[o].reaches == r.reaches;
                }))
                owner_records.push_back(owners_seen);
        }
        const bool apart = std::any_of(owner_records.begin(), owner_records.end(), [&](size_t r) {
            return !may_rewrite(out.extensions[r], e);
        });
        // The copies are made only for extenders that some record can change.
        const bool may_change =
            pseudo_mention || std::any_of(e.extenders.begin(), e.extenders.end(),
                                          [&](const ComplexSelector& c) { return mentions_any(c, targets); });
        std::vector<Extension> visible_copy, rewriting;
        if ((!all_visible || apart) && may_change)
            for (const Extension& r : out.extensions)
                if (in_media_set(e, r.media_context) && may_rewrite(r, e)) visible_copy.push_back(r);
        if (apart && pseudo_mention)
            for (const Extension& r : out.extensions)
                if (may_rewrite(r, e)) rewriting.push_back(r);
        // This may point straight into out.extensions, whose storage moves when records are
        // pushed. It is read only in the loop over the extenders, which ends before the first push
        // for this record. When no copy was made because nothing can change, the branch that would
        // read the empty span is not reached.
        std::span<const Extension> visible =
            all_visible && !apart ? std::span<const Extension>(out.extensions)
                                  : std::span<const Extension>(visible_copy);

        std::vector<std::pair<ComplexSelector, uint8_t>> list;
        ComplexSelectorSet seen;
        for (size_t k = 0; k < e.extenders.size(); ++k) {
            const ComplexSelector& c = e.extenders[k];
            // Missing flags count as 0. Whatever an extender expands into gets that extender's
            // flag.
            const uint8_t f = k < e.extender_flags.size() ? e.extender_flags[k] : 0;
            // Three ways to fill it: the extender as it stands, when nothing can touch it;
            // extended by the visible records in its own context and trimmed; or, when some
            // extender holds a target inside a pseudo-class argument, extended without a context
            // by records of all contexts and left untrimmed.
            std::vector<ComplexSelector> obtained;
            // Every record's target is a batch target: an extender that mentions none of them
            // (pseudo-class arguments included) extends into exactly itself.
            if (out.extensions.empty() || (!pseudo_mention && visible.empty()) ||
                !mentions_any(c, targets))
                obtained.push_back(c);
            else if (!pseudo_mention)
                obtained = extend_for_batch(c, e.media_context, visible, &source);
            else
                obtained = extend_for_batch(c, std::nullopt,
                                            apart ? std::span<const Extension>(rewriting)
                                                  : std::span<const Extension>(out.extensions),
                                            nullptr);
            for (ComplexSelector& x : obtained) {
                if (complex_selector_set_contains(seen, x)) continue;
                seen.insert(x);
                list.emplace_back(std::move(x), f);
            }
        }

        // `made` feeds the second phase and `group` is what rules see for this record. They can
        // differ, because the second phase may still add records to the group.
        std::vector<Extension> made;
        std::vector<Extension> group;
        auto& inner = registrations[t];
        for (auto& [x, f] : list) {
            // The selector is copied into the key because it is moved into the record below.
            RegistrationKey key{x, e.media_context};
            if (auto it = inner.find(key); it != inner.end()) {
                // A repeat adds no record, but a repeat that is not optional makes the first one
                // not optional as well, so the stricter of the two holds.
                if (!e.optional) out.extensions[it->second].optional = false;
                continue;
            }
            const size_t i = out.extensions.size();
            inner.emplace(std::move(key), i);
            // Has to come before derive_extension, which takes the selector away.
            index_mentions(mentions, x, i);
            Extension r = derive_extension(e, t, std::move(x), f);
            if (earlier_mentions) made.push_back(r);  // only the second phase reads it
            group.push_back(r);
            out.extensions.push_back(std::move(r));
        }

        if (earlier_mentions && !made.empty()) {
            // Copied because index_mentions below adds to the same map and may lengthen this very
            // list. Records added in this phase are thus not visited again; this record's own
            // extenders that mention the target are, since they were indexed above.
            const std::vector<size_t> indices = mentions[t];
            for (size_t i : indices) {
                if (!spend_extension_unit()) break;
                // A copy, since pushing to out.extensions below may move the original while `x`
                // still refers to the extender.
                Extension ext = out.extensions[i];
                // Now the direction is reversed: the current record acts on the earlier one, so
                // its media set must hold the earlier context, and may_rewrite is asked with the
                // current record as the acting side.
                if (!in_media_set(e, ext.media_context) || !may_rewrite(e, ext)) continue;
                if (!ext.target || ext.extenders.empty()) continue;
                const SimpleSelector t2 = *ext.target;
                const ComplexSelector& x = ext.extenders[0];
                std::vector<ComplexSelector> results =
                    extend_for_batch(x, ext.media_context, made, &source);
                size_t from = 0;
                // When the extender survives as the first result, its record stands and only the
                // rest is new. When it does not, the record is marked as superseded, and the first
                // @extend to do so is the one remembered.
                if (!results.empty() && complex_selector_eq(results[0], x)) {
                    from = 1;
                } else if (!results.empty() && out.extensions[i].superseded_at == kNotSuperseded) {
                    // The extender was rewritten rather than added to (":is(.a)" became
                    // ":is(.a, .b)"): the rewritten record replaces it from here on.
                    out.extensions[i].superseded_at = e.ordinal;
                    out.any_superseded = true;
                }
                auto& inner2 = registrations[t2];
                for (size_t yi = from; yi < results.size(); ++yi) {
                    ComplexSelector& y = results[yi];
                    RegistrationKey key{y, ext.media_context};
                    if (auto it = inner2.find(key); it != inner2.end()) {
                        if (!ext.optional) out.extensions[it->second].optional = false;
                        continue;
                    }
                    const size_t j = out.extensions.size();
                    inner2.emplace(std::move(key), j);
                    Extension r2 = derive_extension(ext, t2, y, 0);
                    // Two ordinals are needed: the record takes effect with the current @extend,
                    // yet comes from an earlier one. apply_downstream compares source_ordinal to
                    // tell whether the extender that was extended belongs to the rule's own
                    // module.
                    r2.source_ordinal = ext.ordinal;
                    r2.reextended = true;
                    r2.applied_media_context = e.media_context;
                    r2.ordinal = e.ordinal;
                    // Only a record for this group's own target joins the group. The others are
                    // still in the expanded list, before this record's group end.
                    if (simple_selector_eq(t2, t)) group.push_back(r2);
                    index_mentions(mentions, y, j);
                    out.extensions.push_back(std::move(r2));
                }
            }
        }
        if (group.empty()) {
            Extension placeholder;
            placeholder.target = t;
            placeholder.media_context = e.media_context;
            placeholder.matched = e.matched;
            placeholder.media_set = e.media_set;
            placeholder.ordinal = e.ordinal;
            placeholder.optional = e.optional;
            group.push_back(std::move(placeholder));
        }
        out.groups.push_back(std::move(group));
        out.group_ends.push_back(out.extensions.size());
    }
    return out;
}

// ---- One group applied to a rule's candidates ----------------------------------------------

namespace {

// The first half of applying one group: which candidates it extends, and into what.
struct GroupPass {
    // The context of the group's first record; new selectors made by the group are labelled with
    // it.
    util::SharedString group_context;
    // The candidates the group extends (ascending index) and their results.
    std::vector<std::pair<size_t, std::vector<TrimCandidate>>> extended;
    bool changed = false;
};

// A candidate's signature: one bit per top-level simple selector (by hash), and the top bit when
// it holds a pseudo selector (whose argument may mention a target). No shared bit with a group's
// targets, and no pseudo: the group cannot extend the candidate.
constexpr uint64_t kPseudoBit = uint64_t{1} << 63;

// The remainder by 63 leaves bits 0 to 62, so the top bit stays free for pseudo selectors. A hash
// of 130 sets bit 130 - 126 = 4. Two selectors may share a bit; that costs a full check but cannot
// hide a match.
uint64_t simple_bit(const SimpleSelector& s) { return uint64_t{1} << (hash_simple_selector(0, s) % 63); }

// A pseudo selector sets only the top bit, even when it is itself a target. Since the bits of each
// group include the top bit, such a candidate goes on to the exact test.
uint64_t candidate_signature(const ComplexSelector& c) {
    uint64_t bits = 0;
    for (const SelectorComponent& comp : c.components)
        for (const SimpleSelector& s : comp.compound)
            bits |= s.kind == SimpleKind::Pseudo ? kPseudoBit : simple_bit(s);
    return bits;
}

}  // namespace

struct GroupTargets {
    // Points at extenders inside the group's records, so this may not outlive them.
    ComplexSelectorRefSet flagged;
    SimpleSelectorSet targets;
    uint64_t bits = kPseudoBit;
};

namespace {

GroupTargets group_targets_of(std::span<const Extension> group) {
    GroupTargets out;
    for (const Extension& x : group) {
        for (size_t i = 0; i < x.extender_flags.size() && i < x.extenders.size(); ++i)
            if (x.extender_flags[i] == 1) out.flagged.insert(&x.extenders[i]);
        if (x.target) out.targets.insert(*x.target);
    }
    for (const SimpleSelector& t : out.targets) out.bits |= simple_bit(t);
    return out;
}

// Leaves the candidates as they are and reports what would change, so the caller can choose
// between splicing and collecting. The group must hold at least one record. Signatures may be
// missing, and then each candidate gets the exact test.
GroupPass extend_candidates_by_group(const std::vector<ContextCandidate>& candidates,
                                     std::span<const Extension> group,
                                     const std::string& media_context,
                                     std::span<const uint64_t> signatures = {},
                                     const GroupTargets* known = nullptr) {
    GroupPass pass;
    pass.group_context = group[0].media_context;
    // The context as the extension step takes it, made once for the pass.
    const std::optional<std::string> step_context(media_context);
    const std::shared_ptr<util::NameSet>& media_set = group[0].media_set;
    std::optional<GroupTargets> own;
    if (!known) known = &own.emplace(group_targets_of(group));
    const ComplexSelectorRefSet& flagged = known->flagged;
    const SimpleSelectorSet& targets = known->targets;
    const SimpleSelector* only = targets.size() == 1 ? &*targets.begin() : nullptr;
    const uint64_t target_bits = known->bits;
    // The media-set test, remembered for the last context seen (candidates mostly share one).
    const util::SharedString* last_context = nullptr;
    bool last_in_set = false;
    // Counts the list as it would be after the pass, with one for each candidate left alone, so
    // the product limit covers the whole list and not just the new selectors.
    size_t produced = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const ContextCandidate& c = candidates[i];
        bool can = false;
        if (i < signatures.size() && (signatures[i] & target_bits) == 0) {
            ++produced;
            continue;
        }
        if (media_set && !targets.empty()) {
            // The pointer refers to a candidate's own context, which holds still because the
            // candidates are not changed in this pass.
            if (!last_context || *last_context != c.media_context) {
                last_context = &c.media_context;
                last_in_set = media_set->contains(c.media_context.view());
            }
            can = last_in_set;
        }
        if (can) {
            bool top = false;
            for (const SelectorComponent& comp : c.selector.components) {
                for (const SimpleSelector& s : comp.compound)
                    if (only ? simple_selector_eq(*only, s) : targets.contains(s)) {
                        top = true;
                        break;
                    }
                if (top) break;
            }
            // The top level is tested first because it needs no parsing; the arguments are read
            // only when that finds nothing.
            can = top || pseudo_args_contain_any(c.selector, targets);
        }
        if (!can) {
            ++produced;
            continue;
        }
        std::vector<TrimCandidate> results;
        // With the budget gone the candidate stands for itself, and the hit is recorded.
        // apply_groups sees it after the pass and returns with the list as the groups before left
        // it.
        if (!spend_extension_unit()) {
            note_limit_hit(LimitHit::Budget);
            results.push_back(TrimCandidate{c.selector, c.carried, c.pre_existing});
        } else if (produced > kProductLimit) {
            note_limit_hit(LimitHit::Product);
            results.push_back(TrimCandidate{c.selector, c.carried, c.pre_existing});
        } else {
            results = extend_complex(c.selector, c.carried, c.pre_existing, step_context, group,
                                     flagged, true);
        }
        if (!(results.size() == 1 && complex_selector_eq(results[0].selector, c.selector)))
            pass.changed = true;
        produced += results.size();
        // Entered even when the result is the candidate itself. The indices rise, which both ways
        // of taking up the results depend on.
        pass.extended.emplace_back(i, std::move(results));
    }
    return pass;
}

// The second half: results collected in order without repeats, trimmed, with their contexts.
std::vector<ContextCandidate> collect_group_results(std::vector<ContextCandidate> candidates,
                                                    GroupPass& pass,
                                                    const SourceSpecificityMap& source) {
    const util::SharedString& group_context = pass.group_context;
    std::vector<TrimCandidate> collected;
    collected.reserve(candidates.size());
    // Hash of a kept selector -> its latest first appearance in `collected`; `kept_before`
    // chains each kept selector to the previous one with the same hash.
    constexpr size_t kNone = ~size_t{0};
    std::unordered_map<uint64_t, size_t> kept_at;
    kept_at.reserve(candidates.size());
    std::vector<size_t> kept_before;
    kept_before.reserve(candidates.size());
    // The first appearances whose media context is not the group's (few): selector, context.
    std::unordered_map<uint64_t, std::vector<std::pair<ComplexSelector, util::SharedString>>>
        other_contexts;
    size_t next = 0;
    // Walks the candidates and the extended entries side by side: `next` moves on each time its
    // index comes up, so the results land where their candidate stood.
    for (size_t i = 0; i < candidates.size(); ++i) {
        ContextCandidate& c = candidates[i];
        const bool extended = next < pass.extended.size() && pass.extended[next].first == i;
        auto collect = [&](TrimCandidate& r) {
            const uint64_t h = hash_complex_selector(r.selector);
            bool duplicate = false;
            auto head = kept_at.find(h);
            if (head != kept_at.end())
                for (size_t k = head->second; k != kNone && !duplicate; k = kept_before[k])
                    duplicate = complex_selector_eq(collected[k].selector, r.selector);
            // A repeat is dropped unless it is pre-existing. A kept repeat is not linked into the
            // hash chain, so later lookups still compare with the first appearance; its kNone
            // entry keeps kept_before as long as `collected`, which the chain walk relies on.
            if (duplicate) {
                if (r.pre_existing) {
                    collected.push_back(TrimCandidate{std::move(r.selector), r.carried, true});
                    kept_before.push_back(kNone);
                }
                return;
            }
            // A selector that came through unchanged keeps its own context; a new one gets the
            // group's. `extended` is tested first because for an untouched candidate c.selector
            // was already moved into `r`.
            const bool same = !extended || complex_selector_eq(r.selector, c.selector);
            const util::SharedString& context = same ? c.media_context : group_context;
            // Noted before the selector is moved into the list below.
            if (context != group_context) other_contexts[h].emplace_back(r.selector, context);
            if (head != kept_at.end()) {
                kept_before.push_back(head->second);
                head->second = collected.size();
            } else {
                kept_before.push_back(kNone);
                kept_at.emplace(h, collected.size());
            }
            collected.push_back(std::move(r));
        };
        if (extended) {
            for (TrimCandidate& r : pass.extended[next++].second) collect(r);
        } else {
            // A candidate the group left alone is taken as it stands, without a list of its own.
            TrimCandidate own{std::move(c.selector), c.carried, c.pre_existing};
            collect(own);
        }
    }
    std::vector<ContextCandidate> out;
    // Trimming works on candidates without contexts, so each survivor's context is found again by
    // its selector. An entry is removed once used, and a survivor with no entry has the group's
    // context.
    for (TrimCandidate& t : trim_complex_selectors(std::move(collected), source)) {
        util::SharedString context = group_context;
        if (!other_contexts.empty()) {
            auto it = other_contexts.find(hash_complex_selector(t.selector));
            if (it != other_contexts.end())
                for (auto e = it->second.begin(); e != it->second.end(); ++e)
                    if (complex_selector_eq(e->first, t.selector)) {
                        context = std::move(e->second);
                        it->second.erase(e);
                        break;
                    }
        }
        out.push_back(ContextCandidate{std::move(t.selector), t.carried, t.pre_existing,
                                       std::move(context)});
    }
    return out;
}

// The hashes of a rule's current candidates, kept up to date while its groups are applied, so
// that a group which only adds new selectors to a long list (nothing to trim, nothing repeated)
// is spliced in without rehashing the whole list.
struct CandidateHashes {
    // How many candidates have each hash. Entries that fall to 0 are erased, so `contains` means
    // that the hash is present.
    std::unordered_map<uint64_t, uint32_t> counts;
    size_t repeated = 0;  // hashes held more than once

    void add(uint64_t h) {
        // Adding one hash twice takes its count to 2 and `repeated` to 1; a third time changes
        // `repeated` no more. remove undoes this when the count goes from 2 back to 1.
        if (++counts[h] == 2) ++repeated;
    }
    void remove(uint64_t h) {
        auto it = counts.find(h);
        if (it == counts.end()) return;
        if (it->second-- == 2) --repeated;
        if (it->second == 0) counts.erase(it);
    }
    void rebuild(const std::vector<ContextCandidate>& candidates) {
        counts.clear();
        repeated = 0;
        counts.reserve(candidates.size() * 2);
        for (const ContextCandidate& c : candidates) add(hash_complex_selector(c.selector));
    }
};

// The splice: valid when the list stays above the trim limit and no result repeats a selector
// already in the list or another result (then collecting and trimming would change nothing).
// The results take their candidates' places in the list itself, filled from the back. False
// (and nothing changed) when it does not apply.
bool splice_group_results(std::vector<ContextCandidate>& candidates, GroupPass& pass,
                          CandidateHashes& hashes, SimpleSelectorSet& mentioned,
                          std::vector<uint64_t>& signatures) {
    // With a repeat in the list, collecting could remove something, so the splice is not equal to
    // it and does not apply.
    if (hashes.repeated != 0) return false;
    size_t produced = candidates.size();
    std::unordered_map<uint64_t, uint32_t> fresh;
    std::vector<uint64_t> gone;
    for (const auto& [i, results] : pass.extended) {
        if (results.empty()) return false;
        produced += results.size() - 1;
        // Only the first result is compared, since an unchanged selector comes first.
        const bool keeps_itself = complex_selector_eq(results[0].selector, candidates[i].selector);
        for (size_t k = keeps_itself ? 1 : 0; k < results.size(); ++k) {
            const uint64_t h = hash_complex_selector(results[k].selector);
            // The test is on hashes alone. Two different selectors with the same hash also end
            // here, and the slower route then gives the exact answer. Up to the size test below
            // nothing has been written, so returning false leaves the list intact.
            if (hashes.counts.contains(h) || !fresh.emplace(h, 0).second) return false;
        }
        if (!keeps_itself) gone.push_back(hash_complex_selector(candidates[i].selector));
    }
    // Counts the list after the splice. At or below the limit, trimming could still remove
    // something, so the results have to go through it.
    if (produced <= kTrimLimit) return false;
    const size_t old_size = candidates.size();
    candidates.resize(produced);
    signatures.resize(produced);
    size_t dst = produced;
    size_t e = pass.extended.size();
    // Filling from the back works because each candidate has at least one result, so the write
    // place is not below the read place. With three candidates, the middle one giving three
    // results, the size becomes 5: candidate 2 goes to place 4, the results to 1 to 3, and
    // candidate 0 stays.
    for (size_t src = old_size; src-- > 0;) {
        if (e == 0 || pass.extended[e - 1].first != src) {
            --dst;
            // Skips moving an element onto itself, which could leave it emptied.
            if (dst != src) {
                candidates[dst] = std::move(candidates[src]);
                signatures[dst] = signatures[src];
            }
            continue;
        }
        std::vector<TrimCandidate>& results = pass.extended[--e].second;
        // Taken out first because one of the results may be written to this very place, while the
        // comparison and the context below still need the candidate.
        ContextCandidate c = std::move(candidates[src]);
        dst -= results.size();
        for (size_t k = 0; k < results.size(); ++k) {
            TrimCandidate& r = results[k];
            // The signature, the comparison and the collecting all read the result's selector, so
            // they come before the line that moves it into the list.
            signatures[dst + k] = candidate_signature(r.selector);
            const bool same = k == 0 && complex_selector_eq(r.selector, c.selector);
            if (!same) collect_simple_selector_set(r.selector, mentioned);
            candidates[dst + k] = ContextCandidate{std::move(r.selector), r.carried, r.pre_existing,
                                                   same ? c.media_context : pass.group_context};
        }
    }
    // Done last, so the counts change just when the splice went through. The hashes stay usable
    // for the next group without a rebuild.
    for (uint64_t h : gone) hashes.remove(h);
    for (const auto& [h, unused] : fresh) hashes.add(h);
    return true;
}

}  // namespace

// Applies one group to a list on its own, without the signatures and remembered targets that
// apply_groups uses. If there is nothing to apply or nothing changes, the list is returned as it
// came in, with its contexts and without trimming.
std::vector<ContextCandidate> extend_by_group(std::vector<ContextCandidate> candidates,
                                              std::span<const Extension> group,
                                              const std::string& media_context,
                                              const SourceSpecificityMap& source) {
    if (group.empty() || candidates.empty()) return candidates;
    GroupPass pass = extend_candidates_by_group(candidates, group, media_context);
    if (!pass.changed) return candidates;
    return collect_group_results(std::move(candidates), pass, source);
}

// ---- Placeholders --------------------------------------------------------------------------

namespace {
// Looks at the compounds themselves and not into pseudo-class arguments, which remove_placeholders
// handles apart.
bool has_placeholder(const ComplexSelector& c) {
    for (const SelectorComponent& comp : c.components)
        for (const SimpleSelector& s : comp.compound)
            if (s.kind == SimpleKind::Placeholder) return true;
    return false;
}
}  // namespace

RegistrationResult remove_placeholders(std::vector<TrimCandidate> working) {
    RegistrationResult out;
    // Starts true and turns false with the first selector that is kept, so an empty input also
    // counts as nothing left.
    out.nothing_left = true;
    for (TrimCandidate& cand : working) {
        // With no pseudo-class that could hold a placeholder and no empty compound, the
        // rebuilt selector is the selector itself without trailing combinators: it is taken over.
        bool plain = true;
        for (const SelectorComponent& comp : cand.selector.components) {
            if (comp.compound.empty()) plain = false;
            for (const SimpleSelector& s : comp.compound)
                if (s.kind == SimpleKind::Pseudo && s.text.find('%') != std::string::npos)
                    plain = false;
        }
        if (plain) {
            if (has_placeholder(cand.selector)) continue;
            // The rebuilt form below does not take over trailing combinators either, so both
            // routes give the same selector.
            cand.selector.trailing_combinators.clear();
            out.nothing_left = false;
            out.selectors.push_back(std::move(cand.selector));
            out.line_breaks.push_back(cand.carried);
            continue;
        }
        ComplexSelector rebuilt;
        bool dropped = false;
        for (const SelectorComponent& comp : cand.selector.components) {
            SelectorComponent next;
            next.combinators = comp.combinators;
            for (const SimpleSelector& s : comp.compound) {
                if (s.kind != SimpleKind::Pseudo || s.text.find('%') == std::string::npos) {
                    next.compound.push_back(s);
                    continue;
                }
                // Here the percent sign was found in the text, but it need not be a placeholder. A
                // pseudo selector that cannot be split, is of another kind, or does not parse is
                // kept as written.
                std::optional<PseudoArgumentParts> parts = split_pseudo_argument(s.text);
                if (!parts) {
                    next.compound.push_back(s);
                    continue;
                }
                std::string_view bare = unvendor_name(parts->name);
                const bool negating = parts->name.size() >= 2 && bare == "not";
                const bool matching =
                    parts->name.size() >= 2 &&
                    (is_of(bare, {"is", "any", "has", "where", "matches"}) ||
                     (parts->name.size() >= 4 && parts->name.ends_with("-any")));
                if (!negating && !matching) {
                    next.compound.push_back(s);
                    continue;
                }
                std::optional<SelectorList> list = parse_selector(parts->argument);
                if (!list) {
                    next.compound.push_back(s);
                    continue;
                }
                std::string joined;
                for (const ComplexSelector& x : *list) {
                    if (has_placeholder(x)) continue;
                    if (!joined.empty()) joined += ", ";
                    joined += complex_to_css(x);
                }
                // With all its selectors gone, ":not(%p)" excludes nothing and is simply left out,
                // so ".a:not(%p)" becomes ".a". ":is(%p)" can match nothing, so the whole selector
                // goes. ":is(%p, .b)" has .b left and becomes ":is(.b)".
                if (joined.empty()) {
                    if (negating) continue;
                    dropped = true;
                    break;
                }
                next.compound.push_back(
                    SimpleSelector{SimpleKind::Pseudo, parts->head + "(" + joined + ")", std::nullopt});
            }
            if (dropped) break;
            // A compound must not end up empty: ":not(%p)" alone matches every element, which is
            // what the universal selector put here says.
            if (next.compound.empty())
                next.compound.push_back(SimpleSelector{SimpleKind::Universal, "", std::nullopt});
            rebuilt.components.push_back(std::move(next));
        }
        if (dropped) continue;
        if (has_placeholder(rebuilt)) continue;
        out.nothing_left = false;
        out.selectors.push_back(std::move(rebuilt));
        out.line_breaks.push_back(cand.carried);
    }
    return out;
}

// ---- Style-rule registration ---------------------------------------------------------------

void collect_simple_selector_set(const ComplexSelector& selector, SimpleSelectorSet& set) {
    if (util::stack_limit_reached()) return;
    for (const SelectorComponent& comp : selector.components)
        for (const SimpleSelector& s : comp.compound) {
            // The pseudo selector goes in as a whole and its argument's members one by one, so a
            // target is found whichever of the two it is.
            set.insert(s);
            std::optional<PseudoArgument> scratch;
            if (const PseudoArgument* arg = selector_argument_in(s, scratch))
                for (const ComplexSelector& x : arg->list) collect_simple_selector_set(x, set);
        }
}

namespace {

// Runs all the given records at once, with requeueing, and trims only if something changed. An
// unchanged list is rebuilt from the input, so its order, repeats and marks come out as they went
// in.
std::vector<TrimCandidate> queue_and_trim(std::span<const ComplexSelector> selectors,
                                          std::span<const uint8_t> carried,
                                          std::span<const uint8_t> pre_existing,
                                          const std::string& media_context,
                                          std::span<const Extension> records,
                                          const SourceSpecificityMap& source) {
    QueueResult q = extend_selector_queue(selectors, carried, pre_existing, media_context, records,
                                          false, true);
    if (q.changed) return trim_complex_selectors(std::move(q.results), source);
    std::vector<TrimCandidate> out;
    for (size_t i = 0; i < selectors.size(); ++i)
        out.push_back(TrimCandidate{selectors[i], i < carried.size() ? carried[i] : uint8_t{0},
                                    i < pre_existing.size() ? pre_existing[i] != 0 : true});
    return out;
}

// The empty map is static because a reference is returned; it serves stores that have no
// specificities.
const SourceSpecificityMap& specificities(const ExtensionStore& store) {
    static const SourceSpecificityMap kNone;
    return store.source_specificities ? *store.source_specificities : kNone;
}

bool group_targets_in(std::span<const Extension> group, const SimpleSelectorSet& set) {
    for (const Extension& x : group)
        if (x.target && set.contains(*x.target)) return true;
    return false;
}

// Applies the groups one at a time, each seeing what the ones before it made. `s` holds the simple
// selectors mentioned so far and only grows, so it may name some that are gone; that costs a pass
// but skips no group. `skip`, when given, needs an entry for each group.
void apply_groups(const ExtensionStore& store, std::vector<ContextCandidate>& candidates,
                  SimpleSelectorSet& s, const std::string& media_context,
                  const std::vector<uint8_t>* skip) {
    CandidateHashes hashes;
    bool hashes_valid = false;
    std::vector<uint64_t> signatures;
    auto sign_all = [&] {
        signatures.clear();
        signatures.reserve(candidates.size());
        for (const ContextCandidate& c : candidates)
            signatures.push_back(candidate_signature(c.selector));
    };
    sign_all();
    // The targets of a group are worked out when a rule first needs them and kept in the store for
    // the rules after it, although the store is passed as const.
    if (store.group_targets.size() < store.groups.size())
        store.group_targets.resize(store.groups.size());
    for (size_t g = 0; g < store.groups.size(); ++g) {
        if (skip && (*skip)[g]) continue;
        std::span<const Extension> group = store.groups[g];
        if (group.empty() || s.empty() || !group_targets_in(group, s)) continue;
        if (candidates.empty()) continue;
        std::shared_ptr<const GroupTargets>& known = store.group_targets[g];
        if (!known) known = std::make_shared<const GroupTargets>(group_targets_of(group));
        GroupPass pass =
            extend_candidates_by_group(candidates, group, media_context, signatures, known.get());
        // The results of the pass are dropped, and the candidates stay as the last complete group
        // left them.
        if (limit_hit() != LimitHit::None) return;
        if (!pass.changed) continue;
        // Splicing pays off, and is allowed, only for lists past the trim limit. The hashes are
        // built once and then kept up to date from splice to splice.
        if (candidates.size() > kTrimLimit) {
            if (!hashes_valid) {
                hashes.rebuild(candidates);
                hashes_valid = true;
            }
            if (splice_group_results(candidates, pass, hashes, s, signatures)) continue;
        }
        // What the list holds afterwards is what it held or what the group made: only the
        // results add simple selectors to the set.
        for (const auto& [i, results] : pass.extended)
            for (const TrimCandidate& r : results)
                if (!complex_selector_eq(r.selector, candidates[i].selector))
                    collect_simple_selector_set(r.selector, s);
        // Moves the selectors out of both the old list and the pass, so the loop above has to read
        // them first. The new list makes the hashes and signatures stale: the signatures are
        // remade at once, the hashes when they are next needed.
        candidates = collect_group_results(std::move(candidates), pass, specificities(store));
        hashes_valid = false;
        sign_all();
    }
}

// The extensions of the modules that load the rule's module, applied at once to the rule's
// selectors as the module's own extensions left them.
void apply_downstream(const ExtensionStore& store, std::vector<ContextCandidate>& candidates,
                      const std::vector<uint8_t>& downstream, uint64_t downstream_from,
                      const std::string& media_context) {
    // Of the marked groups, those made for another media context are left out unless the store
    // ignores contexts.
    std::vector<size_t> groups;
    for (size_t g = 0; g < downstream.size(); ++g)
        if (downstream[g] && (store.ignore_media_context || (g < store.group_in_context.size() &&
                                                             store.group_in_context[g] == 1)))
            groups.push_back(g);
    if (groups.empty() || candidates.empty()) return;
    std::vector<Extension> records;
    ExtensionCursor cursor;
    while (std::optional<Extension> e =
               next_extension(store.extensions, store.group_ends, groups, {}, cursor)) {
        // This record was replaced by a rewritten form at one of the loading modules' own @extend
        // rules, so the older form is passed over.
        if (e->superseded_at != kNotSuperseded && e->superseded_at >= downstream_from) continue;
        // A record made by extending one of the module's own extenders acts on none of the
        // module's rules: they take the new extender where the old one stands in them.
        if (e->reextended && e->source_ordinal < downstream_from) continue;
        records.push_back(std::move(*e));
    }
    std::vector<ComplexSelector> sel;
    std::vector<uint8_t> car, pre;
    for (const ContextCandidate& c : candidates) {
        sel.push_back(c.selector);
        car.push_back(c.carried);
        pre.push_back(c.pre_existing ? 1 : 0);
    }
    // Running the records in one call means that their order decides the order of the results, not
    // the grouping. The results all get the rule's own context afterwards.
    std::vector<TrimCandidate> out =
        queue_and_trim(sel, car, pre, media_context, records, specificities(store));
    const util::SharedString context(media_context);
    candidates.clear();
    for (TrimCandidate& t : out)
        candidates.push_back(
            ContextCandidate{std::move(t.selector), t.carried, t.pre_existing, context});
}

}  // namespace

// Picks one of three routes. If each group comes before the rule and is in its context, all
// records run at once. If extenders hold targets in their arguments, the groups run one by one in
// order. Otherwise earlier groups run at once, later ones one by one, and those of other contexts
// last. In the latter two, groups of loading modules run after the rule's own. A rule that
// mentions no target skips all of this.
RegistrationResult register_style_rule(std::span<const ComplexSelector> selectors,
                                       std::span<const uint8_t> line_breaks,
                                       const ExtensionStore& store,
                                       const std::string& media_context, uint64_t rule_ordinal,
                                       uint64_t downstream_from) {
    // Covers the whole registration, so the quick check, the signature misses and the extension
    // steps share each parsed argument.
    ArgumentMemoScope memo;
    // The outermost call starts from a full budget; the line below takes off what expanding the
    // batch cost, so each rule is charged as if it had done the expansion itself. With a budget of
    // 1000 and 300 spent, 700 remain; with 1200 spent, the subtraction stops at 0.
    if (extension_depth() == 0) set_extension_budget(kExtensionBudget);
    set_extension_budget(extension_budget() > store.budget_spent
                             ? extension_budget() - store.budget_spent
                             : 0);
    std::vector<uint8_t> carried(line_breaks.begin(), line_breaks.end());
    // Cuts or pads the flags to one for each selector, which the indexing below relies on.
    carried.resize(selectors.size(), 0);
    const std::vector<uint8_t> all_pre(selectors.size(), 1);
    {
        // Looks for any target among the simple selectors, arguments included. A rule without one
        // cannot be extended, but it still passes through remove_placeholders, because it may be
        // made of placeholders itself.
        SimpleSelectorSet mentioned;
        for (const ComplexSelector& c : selectors) collect_simple_selector_set(c, mentioned);
        bool reachable = false;
        for (const SimpleSelector& s : mentioned)
            if (store.all_targets && store.all_targets->contains(s)) {
                reachable = true;
                break;
            }
        if (!reachable) {
            std::vector<TrimCandidate> same;
            for (size_t i = 0; i < selectors.size(); ++i)
                same.push_back(TrimCandidate{selectors[i], carried[i], true});
            return remove_placeholders(std::move(same));
        }
    }

    // The groups of the modules that load the rule's module: the module's own extensions act
    // on its rules first (each in its place among them), and these act after, all at once, on
    // what they made.
    const size_t group_count = store.groups.size();
    // Stays empty unless some group is at or after downstream_from, and `mixed` below is read off
    // that. Once filled it has an entry for each group.
    std::vector<uint8_t> downstream;
    if (downstream_from != kNoRuleOrdinal)
        for (size_t g = 0; g < group_count && g < store.group_ordinals.size(); ++g)
            if (store.group_ordinals[g] >= downstream_from) {
                if (downstream.empty()) downstream.assign(group_count, 0);
                downstream[g] = 1;
            }
    const bool mixed = !downstream.empty();
    const bool all_earlier = !mixed && rule_ordinal != kNoRuleOrdinal && store.all_in_context &&
                             std::all_of(store.group_ordinals.begin(), store.group_ordinals.end(),
                                         [&](uint64_t o) { return o < rule_ordinal; });
    std::vector<TrimCandidate> working;
    const util::SharedString rule_context(media_context);
    // Superseded records would bring back extenders that were rewritten, so if there are any, the
    // list of standing records is used instead.
    if (all_earlier) {
        working = queue_and_trim(
            selectors, carried, all_pre, media_context,
            store.any_superseded ? std::span<const Extension>(store.standing) : store.extensions,
            specificities(store));
    } else if (store.extenders_reach_targets) {
        // Here a group may change what a later group finds inside an argument, so the groups run
        // strictly in store order, with no split into earlier and later ones.
        std::vector<ContextCandidate> candidates;
        SimpleSelectorSet s;
        for (size_t i = 0; i < selectors.size(); ++i) {
            candidates.push_back(ContextCandidate{selectors[i], carried[i], true, rule_context});
            collect_simple_selector_set(selectors[i], s);
        }
        apply_groups(store, candidates, s, media_context, mixed ? &downstream : nullptr);
        if (mixed) apply_downstream(store, candidates, downstream, downstream_from, media_context);
        for (ContextCandidate& c : candidates)
            working.push_back(TrimCandidate{std::move(c.selector), c.carried, c.pre_existing});
    } else {
        const size_t n = store.groups.size();
        std::vector<uint8_t> in_x(n, 0), in_y(n, 0);
        // `x` holds the groups of other contexts and `y` the earlier groups of this one. Groups in
        // neither, and not from loading modules, come after the rule and run one by one.
        std::vector<size_t> x, y;
        if (!store.ignore_media_context)
            for (size_t g = 0; g < n; ++g)
                if (g < store.group_in_context.size() && store.group_in_context[g] != 1) {
                    x.push_back(g);
                    in_x[g] = 1;
                }
        // Ordinal 0 has nothing before it, and a rule without an ordinal has no place in the
        // order; in both cases `y` stays empty.
        if (rule_ordinal != 0 && rule_ordinal != kNoRuleOrdinal)
            for (size_t g = 0; g < n; ++g)
                if (g < store.group_ordinals.size() && store.group_ordinals[g] < rule_ordinal &&
                    !(mixed && downstream[g]) &&
                    (store.ignore_media_context ||
                     (g < store.group_in_context.size() && store.group_in_context[g] == 1)))
                    y.push_back(g);
        std::stable_sort(y.begin(), y.end(), [&](size_t a, size_t b) {
            return store.group_ordinals[a] < store.group_ordinals[b];
        });
        for (size_t g : y) in_y[g] = 1;
        std::vector<TrimCandidate> first;
        if (!y.empty()) {
            // The records are kept in the store from rule to rule. If the last rule used groups 0
            // and 1 and this one uses 0, 1 and 3, the cursor starts at place 2 and only group 3 is
            // read. If the old groups are not the beginning of the new list, everything is read
            // again.
            if (store.earlier_groups != y || store.earlier_records.empty()) {
                // Rules come mostly in order, each with the earlier groups of the one before
                // and some more: the records of the groups kept are kept, the others added.
                const bool grows = y.size() >= store.earlier_groups.size() &&
                                   std::equal(store.earlier_groups.begin(),
                                              store.earlier_groups.end(), y.begin());
                if (!grows) store.earlier_records.clear();
                ExtensionCursor cursor;
                cursor.group = grows ? store.earlier_groups.size() : 0;
                while (std::optional<Extension> e =
                           next_extension(store.extensions, store.group_ends, y, {}, cursor))
                    store.earlier_records.push_back(std::move(*e));
                store.earlier_groups = y;
                // A record that an @extend among these groups rewrote gives way to the
                // rewritten one, which that @extend's group holds.
                if (store.any_superseded) {
                    std::vector<uint64_t> ordinals;
                    for (size_t g : y) ordinals.push_back(store.group_ordinals[g]);
                    std::sort(ordinals.begin(), ordinals.end());
                    std::erase_if(store.earlier_records, [&](const Extension& e) {
                        return e.superseded_at != kNotSuperseded &&
                               std::binary_search(ordinals.begin(), ordinals.end(),
                                                  e.superseded_at);
                    });
                }
            }
            first = queue_and_trim(selectors, carried, all_pre, media_context,
                                   store.earlier_records, specificities(store));
        } else {
            for (size_t i = 0; i < selectors.size(); ++i)
                first.push_back(TrimCandidate{selectors[i], carried[i], true});
        }
        std::vector<ContextCandidate> candidates;
        SimpleSelectorSet s;
        for (TrimCandidate& t : first) {
            collect_simple_selector_set(t.selector, s);
            candidates.push_back(
                ContextCandidate{std::move(t.selector), t.carried, t.pre_existing, rule_context});
        }
        std::vector<uint8_t> skip(n, 0);
        // What runs in one go elsewhere is left out here: groups of other contexts, earlier
        // groups, and those of loading modules.
        for (size_t g = 0; g < n; ++g) skip[g] = in_x[g] || in_y[g] || (mixed && downstream[g]);
        if (limit_hit() == LimitHit::None) apply_groups(store, candidates, s, media_context, &skip);
        if (mixed && limit_hit() == LimitHit::None)
            apply_downstream(store, candidates, downstream, downstream_from, media_context);

        // The list as it stood before the pass for other contexts, for marking matches of those
        // groups at the end. It stays empty when that pass does not run, and then none of them is
        // marked there.
        std::vector<ComplexSelector> before_other;
        if (!x.empty() && limit_hit() == LimitHit::None) {
            for (const ContextCandidate& c : candidates) before_other.push_back(c.selector);
            // The sorted pointers are kept for each media context, so the sort is paid for by the
            // first rule that needs it. They point into the store's own list of records.
            auto [cached, fresh] = store.other_context_records.try_emplace(media_context);
            if (fresh) {
                std::vector<const Extension*> others;
                for (const Extension& e : store.extensions)
                    if (e.media_context != media_context) others.push_back(&e);
                // A record with no context, or with one that has no rank, goes behind the ranked
                // ones. Without a rank table all are equal here, and the ordinals decide.
                auto rank = [&](const std::optional<std::string>& text) -> uint64_t {
                    if (!text || !store.context_ranks) return ~uint64_t{0};
                    auto it = store.context_ranks->find(*text);
                    return it == store.context_ranks->end() ? ~uint64_t{0} : it->second;
                };
                // Each record's key is looked up once, not at every comparison.
                using Key = std::tuple<uint64_t, int, uint64_t, decltype(Extension::ordinal)>;
                std::vector<std::pair<Key, const Extension*>> keyed;
                keyed.reserve(others.size());
                // The order is: the record's context, then written before derived, then the
                // context that derived it, then its ordinal. The stable sort keeps records with
                // equal keys in list order.
                for (const Extension* e : others)
                    keyed.emplace_back(Key(rank(e->media_context), e->reextended ? 1 : 0,
                                           rank(e->applied_media_context), e->ordinal),
                                       e);
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (const auto& [key, e] : keyed) cached->second.push_back(e);
            }
            ExtensionView records{std::span<const Extension* const>(cached->second)};
            std::vector<ComplexSelector> sel;
            std::vector<uint8_t> car, pre;
            for (const ContextCandidate& c : candidates) {
                sel.push_back(c.selector);
                car.push_back(c.carried);
                pre.push_back(c.pre_existing ? 1 : 0);
            }
            QueueResult q = extend_selector_queue(sel, car, pre, media_context, records, false, true);
            if (q.changed) {
                candidates.clear();
                for (TrimCandidate& t :
                     trim_complex_selectors(std::move(q.results), specificities(store)))
                    candidates.push_back(ContextCandidate{std::move(t.selector), t.carried,
                                                          t.pre_existing, rule_context});
            }
        }
        // Marks records by looking for their target in a list. This goes over the groups and not
        // over the records that were run, so a record left out because it was superseded can still
        // be marked.
        auto record_matches = [&](size_t g, std::span<const ComplexSelector> list) {
            for (const Extension& e : store.groups[g])
                if (e.matched && !*e.matched && e.target && list_contains_simple(list, *e.target))
                    *e.matched = true;
        };
        for (size_t g : y) record_matches(g, selectors);
        for (size_t g : x) record_matches(g, before_other);
        for (ContextCandidate& c : candidates)
            working.push_back(TrimCandidate{std::move(c.selector), c.carried, c.pre_existing});
    }
    return remove_placeholders(std::move(working));
}

// Does the work that does not depend on a media context, so its result can serve the stores of
// several contexts. The units spent are measured around the expansion alone and charged later to
// each rule.
std::shared_ptr<const ExpandedBatch> expand_batch_for_store(std::span<const Extension> batch) {
    auto out = std::make_shared<ExpandedBatch>();
    if (extension_depth() == 0) set_extension_budget(kExtensionBudget);
    out->source_specificities = std::make_shared<const SourceSpecificityMap>(source_specificity_map(batch));
    const uint64_t before = extension_budget();
    out->expanded = expand_extension_batch(batch);
    const uint64_t after = extension_budget();
    out->budget_spent = before > after ? before - after : 0;
    for (const Extension& e : batch)
        if (e.target) out->targets.insert(*e.target);
    for (std::vector<Extension>& g : out->expanded.groups) {
        // The starts get one more entry at the end, so group g is the range from start g to start
        // g + 1. Groups of 2, 1 and 3 records give 0, 2, 3, 6. Lying side by side, neighbouring
        // groups can later be taken as one range.
        out->group_starts.push_back(out->grouped.size());
        std::move(g.begin(), g.end(), std::back_inserter(out->grouped));
    }
    out->group_starts.push_back(out->grouped.size());
    out->expanded.groups.clear();  // moved into `grouped`
    // A single extender with a target inside a pseudo-class argument is enough to set the mark,
    // which then decides the route taken in register_style_rule.
    for (const Extension& e : out->expanded.extensions) {
        for (const ComplexSelector& x : e.extenders)
            if (pseudo_args_contain_any(x, out->targets)) {
                out->extenders_mention_targets = true;
                break;
            }
        if (out->extenders_mention_targets) break;
    }
    return out;
}

std::shared_ptr<const ContextRanks> rank_contexts(std::span<const std::string> known_contexts) {
    auto ranks = std::make_shared<ContextRanks>();
    ranks->reserve(known_contexts.size());
    // The size is read before the insertion, so it is the next free rank. A repeated context keeps
    // its first rank and uses up none: a, b, a, c gives a 0, b 1 and c 2.
    for (const std::string& c : known_contexts) ranks->try_emplace(c, ranks->size());
    return ranks;
}

// Builds the view of one media context on a shared expansion. The groups are ranges into the
// expansion's records and are not copied, so the store keeps the expansion alive through `owner`.
ExtensionStore store_for_context(std::span<const Extension> batch,
                                 std::shared_ptr<const ExpandedBatch> expansion,
                                 const std::string& media_context,
                                 std::shared_ptr<const ContextRanks> context_ranks,
                                 bool ignore_media_context) {
    ExtensionStore store;
    const ExpandedExtensions& expanded = expansion->expanded;
    store.source_specificities = expansion->source_specificities;
    store.budget_spent = expansion->budget_spent;
    // The expansion's groups follow the batch records that have a target; a group of this
    // context is a run of them (consecutive records of one other context merge).
    std::vector<const Extension*> with_target;
    with_target.reserve(batch.size());
    for (const Extension& e : batch)
        if (e.target) with_target.push_back(&e);
    std::vector<std::pair<size_t, size_t>> runs;  // expansion groups [first, last] per group
    const Extension* previous = nullptr;
    const size_t group_count = expansion->group_starts.size() - 1;
    // At most one run per group: the lists are made once at their largest.
    const size_t most_runs = std::min(group_count, with_target.size());
    runs.reserve(most_runs);
    store.group_ends.reserve(most_runs);
    store.group_ordinals.reserve(most_runs);
    store.group_in_context.reserve(most_runs);
    for (size_t i = 0; i < group_count && i < with_target.size(); ++i) {
        const Extension* e = with_target[i];
        // Neighbouring records of the same other context share a group, while those of this
        // context stay apart because each has its own place among the rules. For the context S,
        // the batch S, P, P, S gives the runs 0 to 0, 1 to 2 and 3 to 3.
        const bool join = previous && e->media_context == previous->media_context &&
                          e->media_context != media_context && !runs.empty();
        if (join) {
            runs.back().second = i;
            // A merged group ends where its last member does, but keeps the ordinal of its first.
            store.group_ends.back() = expanded.group_ends[i];
        } else {
            runs.emplace_back(i, i);
            store.group_ends.push_back(expanded.group_ends[i]);
            store.group_ordinals.push_back(e->ordinal);
            store.group_in_context.push_back(e->media_context == media_context ? 1 : 0);
        }
        previous = e;
    }
    store.groups.reserve(runs.size());
    for (const auto& [first, last] : runs) {
        const size_t from = expansion->group_starts[first], to = expansion->group_starts[last + 1];
        store.groups.push_back(std::span<const Extension>(expansion->grouped).subspan(from, to - from));
    }
    store.extensions = expanded.extensions;
    if (!ignore_media_context) store.context_ranks = std::move(context_ranks);
    store.extension_count = batch.size();
    store.ignore_media_context = ignore_media_context;
    store.all_targets = &expansion->targets;
    store.all_in_context = std::all_of(batch.begin(), batch.end(), [&](const Extension& e) {
        return e.media_context == media_context;
    });
    // Counts just when the whole batch is in this context; a batch with mixed contexts takes the
    // route that splits the groups.
    store.extenders_reach_targets = store.all_in_context && expansion->extenders_mention_targets;
    store.any_superseded = expanded.any_superseded;
    if (store.any_superseded)
        for (const Extension& e : expanded.extensions)
            if (e.superseded_at == kNotSuperseded) store.standing.push_back(e);
    // Moved last because `expanded` and the lines above still read through the pointer. Ownership
    // passes to the store, so what the groups and all_targets point to stays alive.
    store.owner = std::move(expansion);
    return store;
}

// The short way for a single context. With several contexts, expanding once and calling
// store_for_context for each saves repeating the expansion.
ExtensionStore build_extension_store(std::span<const Extension> batch,
                                     const std::string& media_context,
                                     std::span<const std::string> known_contexts,
                                     bool ignore_media_context) {
    return store_for_context(batch, expand_batch_for_store(batch), media_context,
                             ignore_media_context ? nullptr : rank_contexts(known_contexts),
                             ignore_media_context);
}

// ---- selector.extend() and selector.replace() ----------------------------------------------

namespace {

// The "of S" argument of :nth-child / :nth-last-child extended; none: it stays.
std::optional<SimpleSelector> extend_nth_of(const SimpleSelector& s, const NthOfParts& nth,
                                            std::span<const CompoundSelector> targets,
                                            std::span<const ComplexSelector> extenders,
                                            ExtendMode mode) {
    // An argument that does not parse leaves the pseudo selector as it is; the caller sees none
    // and copies the original.
    std::optional<SelectorList> list = parse_selector(nth.selector_text);
    if (!list) return std::nullopt;
    std::vector<ComplexSelector> extended;
    {
        ExtensionDepthScope deeper;
        extended = extend_list_for_function(*list, targets, extenders, mode);
    }
    // The text up to the parenthesis, such as ":nth-child". It is used to rebuild the selector and
    // to recognise a nested one of the same kind.
    const std::string_view head = std::string_view(s.text).substr(0, nth.paren_index);
    std::vector<std::string> texts;
    util::NameSet taken;
    auto take = [&](const ComplexSelector& c) {
        std::string t = complex_to_css(c);
        if (!taken.insert_copy(t)) texts.push_back(std::move(t));
    };
    for (const ComplexSelector& t : extended) {
        if (t.components.size() == 1 && t.components[0].compound.size() == 1 &&
            t.components[0].compound[0].kind == SimpleKind::Pseudo) {
            const std::string& inner_text = t.components[0].compound[0].text;
            std::optional<NthOfParts> inner = split_nth_of_text(inner_text);
            // A nested selector is unfolded only when both its head and its index formula are the
            // same. Inside ":nth-child(2 of .a)", a result ":nth-child(2 of .b)" gives .b, while
            // ":nth-child(3 of .b)" counts differently and stays nested.
            if (inner && std::string_view(inner_text).substr(0, inner->paren_index) == head &&
                inner->an_plus_b == nth.an_plus_b)
                if (std::optional<SelectorList> inner_list = parse_selector(inner->selector_text)) {
                    for (const ComplexSelector& x : *inner_list) take(x);
                    continue;
                }
        }
        take(t);
    }
    // Compared after unfolding and removing repeats, so a list that only came back to itself is
    // reported as unchanged.
    if (texts.size() == list->size()) {
        bool same = true;
        for (size_t i = 0; i < texts.size() && same; ++i) same = texts[i] == complex_to_css((*list)[i]);
        if (same) return std::nullopt;
    }
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += ", ";
        joined += texts[i];
    }
    if (joined.empty()) return std::nullopt;
    return SimpleSelector{SimpleKind::Pseudo,
                          std::string(head) + "(" + std::string(nth.an_plus_b) + " of " + joined + ")",
                          std::nullopt};
}

// The counterpart of extend_pseudo_arguments for lists of targets and extenders. It also looks
// into the "of" part of the nth forms. A text that splits as such a form is not tried as a plain
// argument, even when extending it gives nothing.
CompoundSelector function_pseudo_pass(const CompoundSelector& compound,
                                      std::span<const CompoundSelector> targets,
                                      std::span<const ComplexSelector> extenders, ExtendMode mode) {
    CompoundSelector c;
    for (const SimpleSelector& s : compound) {
        if (s.kind != SimpleKind::Pseudo || extension_depth() > kMaxExtensionDepth) {
            c.push_back(s);
            continue;
        }
        std::optional<std::vector<SimpleSelector>> replacements;
        if (std::optional<NthOfParts> nth = split_nth_of_text(s.text)) {
            if (std::optional<SimpleSelector> r = extend_nth_of(s, *nth, targets, extenders, mode))
                replacements = std::vector<SimpleSelector>{std::move(*r)};
        } else if (std::optional<PseudoArgument> arg = selector_argument_of(s)) {
            std::vector<ComplexSelector> extended;
            {
                ExtensionDepthScope deeper;
                extended = extend_list_for_function(arg->list, targets, extenders, mode);
            }
            replacements = rebuild_extended_pseudo(arg->parts, arg->list, std::move(extended));
        }
        if (!replacements) {
            c.push_back(s);
            continue;
        }
        merge_replacements(s, compound, std::move(*replacements), c);
    }
    return c;
}

}  // namespace

std::vector<ComplexSelector> extend_complex_for_function(const ComplexSelector& selector,
                                                         std::span<const CompoundSelector> targets,
                                                         std::span<const ComplexSelector> extenders,
                                                         ExtendMode mode) {
    if (util::stack_limit_reached()) return {selector};
    ComplexParts p = to_leading_form(selector);
    if (p.leading_combinators.size() > 1 || p.parts.empty()) return {selector};
    std::vector<std::vector<PartOption>> part_options;
    bool any = false;
    for (size_t i = 0; i < p.parts.size(); ++i) {
        const ComplexPart& k = p.parts[i];
        CompoundSelector c = function_pseudo_pass(k.compound, targets, extenders, mode);
        const bool changed = !simple_selector_slices_eq(c, k.compound);
        ComplexPart n{c, k.combinators};
        std::vector<const CompoundSelector*> matching;
        // A target here is a whole compound: ".a.b" as a target needs a part that has both. More
        // than one target can match the same part, and each then makes its own options.
        for (const CompoundSelector& t : targets)
            if (compound_is_superselector(t, c, {})) matching.push_back(&t);
        std::vector<PartOption> options;
        if (matching.empty()) {
            if (!changed) {
                part_options.push_back(
                    {PartOption{ComplexParts{i == 0 ? p.leading_combinators : std::vector<Combinator>{},
                                             {k}},
                                false}});
                continue;
            }
            options.push_back(PartOption{ComplexParts{{}, {n}}, false});
        } else {
            // Extending keeps the part beside its replacements; replacing leaves it out, so that
            // only the new forms remain.
            if (mode == ExtendMode::Extend) options.push_back(PartOption{ComplexParts{{}, {n}}, false});
            util::NameSet texts;
            for (const CompoundSelector* t : matching) {
                // What is left of the compound once the target is taken out. For ".a.b", the
                // target .a and the extender ".x .y", this is .b, and it is unified with .y, the
                // extender's last compound.
                CompoundSelector rm;
                for (const SimpleSelector& s : c)
                    if (!compound_has(*t, s)) rm.push_back(s);
                for (const ComplexSelector& e : extenders) {
                    ComplexParts q = to_leading_form(e);
                    if (!has_at_most_one_combinator(q)) continue;
                    if (!q.parts.empty()) {
                        std::optional<CompoundSelector> u = unify_compounds(rm, q.parts.back().compound);
                        if (!u) continue;
                        q.parts.back().compound = std::move(*u);
                        q.parts.back().combinators.insert(q.parts.back().combinators.end(),
                                                          k.combinators.begin(), k.combinators.end());
                    } else {
                        // An extender made of combinators alone has no compound to hold the
                        // remaining simple selectors, so it fits only when none remain.
                        if (!rm.empty()) continue;
                        q.leading_combinators.insert(q.leading_combinators.end(), k.combinators.begin(),
                                                     k.combinators.end());
                    }
                    if (!has_at_most_one_combinator(q)) continue;
                    if (texts.insert(css(q))) continue;
                    options.push_back(PartOption{std::move(q), false});
                }
            }
            // When no extender could be used, the part stays, even in replace mode; otherwise the
            // whole selector would vanish.
            if (options.empty()) options.push_back(PartOption{ComplexParts{{}, {n}}, false});
        }
        if (i == 0) fit_leading(options, p.leading_combinators);
        part_options.push_back(std::move(options));
        any = true;
    }
    if (!any) return {selector};
    std::vector<ComplexSelector> out;
    // If weaving meets a limit the list comes back empty, which extend_list_for_function tells
    // from a real result by testing limit_hit at once.
    for (Woven& w : weave_part_options(part_options)) out.push_back(std::move(w.selector));
    return out;
}

std::vector<ComplexSelector> extend_list_for_function(std::span<const ComplexSelector> selectors,
                                                      std::span<const CompoundSelector> targets,
                                                      std::span<const ComplexSelector> extenders,
                                                      ExtendMode mode) {
    if (extension_depth() == 0) set_extension_budget(kExtensionBudget);
    ComplexSelectorSet pre_existing;
    // In extend mode the input selectors count as pre-existing for the final trim. In replace mode
    // the set starts empty and is filled by the loop below.
    if (mode == ExtendMode::Extend) pre_existing.insert(selectors.begin(), selectors.end());
    std::vector<ComplexSelector> output;
    util::NameSet output_texts;
    for (const ComplexSelector& s : selectors) {
        // Each input selector has a queue of its own, while the output and its texts are shared,
        // so a later selector does not add again what an earlier one made.
        std::deque<ComplexSelector> queue{s};
        util::NameSet queued;
        bool flag = mode == ExtendMode::Replace;
        while (!queue.empty()) {
            ComplexSelector item = std::move(queue.front());
            queue.pop_front();
            if (!spend_extension_unit()) {
                note_limit_hit(LimitHit::Budget);
                break;
            }
            if (output.size() > kProductLimit) {
                note_limit_hit(LimitHit::Product);
                break;
            }
            const std::string t_item = complex_to_css(item);
            std::vector<ComplexSelector> r = extend_complex_for_function(item, targets, extenders, mode);
            if (limit_hit() != LimitHit::None) return {};
            const bool unchanged = r.size() == 1 && complex_to_css(r[0]) == t_item;
            for (ComplexSelector& x : r) {
                const std::string t = complex_to_css(x);
                if (flag) {
                    std::vector<ComplexSelector> r2 = extend_complex_for_function(x, targets, extenders, mode);
                    // In replace mode the first result that extends into just itself has nothing
                    // left to replace. It is marked pre-existing, and the search then ends for
                    // this input selector, so at most one result for each gets the mark this way.
                    if (r2.size() == 1 && complex_to_css(r2[0]) == t) {
                        pre_existing.insert(x);
                        flag = false;
                    }
                }
                // A result already covered by a selector in the output is not extended further,
                // but it may still be added to the output; removing it is left to the trim at the
                // end.
                bool covered = std::any_of(output.begin(), output.end(), [&](const ComplexSelector& o) {
                    return complex_is_superselector(o, x);
                });
                // The text is put in `queued` only after the other tests pass, so each one is
                // queued at most once per input selector. Without this, two targets that extend
                // into each other could keep the loop going until the budget runs out.
                if (!unchanged && t != t_item && !covered && t.size() <= kRequeueTextLimit &&
                    !queued.insert_copy(t))
                    queue.push_back(x);
                if (!output_texts.insert_copy(t)) output.push_back(std::move(x));
            }
        }
        // The function gives back nothing at all rather than a partial list; the recorded limit is
        // what tells this from an empty result.
        if (limit_hit() != LimitHit::None) return {};
    }
    std::vector<std::pair<ComplexSelector, bool>> pairs;
    for (ComplexSelector& o : output) {
        // Looked up before the selector is moved on the next line.
        bool pre = complex_selector_set_contains(pre_existing, o);
        pairs.emplace_back(std::move(o), pre);
    }
    return trim_flagged_selectors(std::move(pairs), {});
}

}  // namespace lirra::selector
