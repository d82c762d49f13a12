/*
 * Runs the selector built-ins, such as selector-nest and selector-unify, on argument values and
 * turns the outcome back into nested lists, a boolean or null. builtin_selector_function picks a
 * handler by name; selector_argument_text turns an argument into text, and parse_selector_argument
 * turns that text into a SelectorList for handlers that work on parsed lists. selector-nest
 * carries texts from one argument to the next instead, because an "&" may survive into its result.
 * Sizes are compared with fixed limits before large results are built. Handlers share the
 * limit-hit and stack-overflow state with the algorithms they call: the dispatcher clears the
 * former before a handler runs, and checked() reads both afterwards.
 */
#include "selector/functions.h"

#include "arena/arena.h"
#include "eval/selector_text.h"
#include "selector/algebra.h"
#include "selector/extend.h"
#include "selector/extension.h"
#include "selector/normalize.h"
#include "selector/parse.h"
#include "selector/sets.h"
#include "selector/weave.h"
#include "util/limits.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::selector {
namespace {

using value::Value;

// Takes a code point so that it serves both decoded text and raw bytes. Callers holding a char
// cast it through unsigned char first, since a negative char would otherwise widen to a huge code
// point.
bool is_ws(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string join_texts(std::span<const std::string> texts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}

CompileError fail(std::string_view message, SourceSpan span) {
    return diag::error_at(message, span);
}

// Builds the wording for too many arguments, with singular and plural chosen separately for each
// number: arity(1, 2, true) gives "Only 1 positional argument allowed, but 2 were passed."
std::string arity(size_t allowed, size_t passed, bool has_named) {
    return "Only " + std::to_string(allowed) + " " + (has_named ? "positional " : "") +
           (allowed == 1 ? "argument" : "arguments") + " allowed, but " + std::to_string(passed) +
           " " + (passed == 1 ? "was" : "were") + " passed.";
}

// The positional argument at `index`, else the named one, else none.
const Value* argument_at(std::span<const Value> positional, std::span<const NamedArgument> named,
                         size_t index, std::string_view parameter) {
    if (index < positional.size()) return &positional[index];
    for (const NamedArgument& n : named)
        if (n.first == parameter) return &n.second;
    return nullptr;
}

// Goes from value to text to parsed list, handing back the first error met. The parameter name is
// passed on so that errors from either step can name the argument at fault.
Result<SelectorList> selector_argument(std::span<const Value> positional,
                                       std::span<const NamedArgument> named, size_t index,
                                       std::string_view parameter, SourceSpan span) {
    // The pointer leads into the caller's positional or named array, so it must not outlive them.
    const Value* v = argument_at(positional, named, index, parameter);
    if (!v) return fail("Missing argument $" + std::string(parameter) + ".", span);
    Result<std::string> text = selector_argument_text(*v, parameter, span);
    if (!text) return std::move(text).error();
    return parse_selector_argument(text.value(), parameter, span);
}

// Variant for selector-append, whose arguments have no parameter names of their own: an error in
// any of them is reported under "selectors".
Result<SelectorList> selectors_rest_argument(const Value& v, SourceSpan span) {
    Result<std::string> text = selector_argument_text(v, "selectors", span);
    if (!text) return std::move(text).error();
    return parse_selector_argument(text.value(), "selectors", span);
}

// Whether an operation that meets each of `a` selectors with each of `b` would pass the bound of
// selector products: refused before it runs, since its work grows with the product.
bool pairs_exceed_limit(size_t a, size_t b) {
    // Dividing instead of multiplying keeps a * b from overflowing, and the integer division is
    // still exact. With a bound of 100 and b = 30 the quotient is 3, so a = 3 (90 pairs) passes
    // and a = 4 (120 pairs) is refused. An empty b makes no pairs and must not reach the division.
    return b != 0 && a > kProductLimit / b;
}

// The outcome of an operation that may have tripped the stack guard or cut a product.
Result<Value> checked(Result<Value> out, SourceSpan span) {
    // These flags outrank whatever the handler returned, error or value. That lets a handler that
    // notices a tripped limit return a placeholder null, and it replaces a misleading parse error
    // when the real cause was the stack guard.
    if (arena::overflowed()) return fail(kStackOverflowMessage, span);
    if (limit_hit() == LimitHit::Product) return fail(kProductLimitMessage, span);
    if (limit_hit() == LimitHit::Budget) return fail(kBudgetLimitMessage, span);
    return out;
}

Result<Value> parse_function(std::span<const Value> positional,
                             std::span<const NamedArgument> named, SourceSpan span) {
    Result<SelectorList> list = selector_argument(positional, named, 0, "selector", span);
    if (!list) return std::move(list).error();
    return selector_list_to_value(list.value());
}

Result<Value> is_superselector_function(std::span<const Value> positional,
                                        std::span<const NamedArgument> named, SourceSpan span) {
    Result<SelectorList> sup = selector_argument(positional, named, 0, "super", span);
    if (!sup) return std::move(sup).error();
    Result<SelectorList> sub = selector_argument(positional, named, 1, "sub", span);
    if (!sub) return std::move(sub).error();
    if (pairs_exceed_limit(sup.value().size(), sub.value().size()))
        return fail(kProductLimitMessage, span);
    // The order matters: the first list is the one that must cover the second, so swapping them
    // asks the opposite question.
    return value::make_bool(list_covers(sup.value(), sub.value()));
}

// Unifies each selector of the first list with each of the second, first list outermost, and
// collects the results in that order. Two lists of 2 and 3 selectors lead to up to 6 calls of
// unify_complex, each of which may give several results or none.
Result<Value> unify_function(std::span<const Value> positional,
                             std::span<const NamedArgument> named, SourceSpan span) {
    Result<SelectorList> a = selector_argument(positional, named, 0, "selector1", span);
    if (!a) return std::move(a).error();
    Result<SelectorList> b = selector_argument(positional, named, 1, "selector2", span);
    if (!b) return std::move(b).error();
    if (pairs_exceed_limit(a.value().size(), b.value().size()))
        return fail(kProductLimitMessage, span);
    SelectorList out;
    util::NameSet seen;
    for (const ComplexSelector& x : a.value())
        for (const ComplexSelector& y : b.value()) {
            // unify_complex works on the leading form, so both sides are converted on the way in
            // and each result is converted back below.
            ComplexParts pair[2] = {to_leading_form(x), to_leading_form(y)};
            std::optional<std::vector<ComplexParts>> unified = unify_complex(pair);
            // This null is only a placeholder: checked() sees the same flags and turns it into an
            // error. Stopping here also avoids running the remaining pairs once the work has been
            // cut short.
            if (limit_hit() != LimitHit::None || arena::overflowed()) return value::null_value();
            // A pair that cannot be unified adds nothing and does not end the run, since other
            // pairs may still match.
            if (!unified) continue;
            for (const ComplexParts& u : *unified) {
                ComplexSelector c = from_leading_form(u);
                if (!seen.insert(complex_to_css(c))) out.push_back(std::move(c));
            }
        }
    // Having no match at all is an ordinary answer, null, and not an error.
    if (out.empty()) return value::null_value();
    return selector_list_to_value(out);
}

// Parses the text itself instead of going through selector_argument, because it needs one compound
// and not a selector list. ".a.b:hover" gives the comma list ".a", ".b", ":hover".
Result<Value> simple_selectors_function(std::span<const Value> positional,
                                        std::span<const NamedArgument> named, SourceSpan span) {
    const Value* v = argument_at(positional, named, 0, "selector");
    if (!v) return fail("Missing argument $selector.", span);
    Result<std::string> text = selector_argument_text(*v, "selector", span);
    if (!text) return std::move(text).error();
    std::string_view trimmed = util::trim_ascii_whitespace(text.value());
    if (trimmed.empty()) return fail("$selector: expected selector.", span);
    std::vector<char32_t> chars = util::collect_chars(trimmed);
    size_t pos = 0;
    std::optional<CompoundSelector> compound =
        parse::parse_complex_selectors(chars, chars.size(), pos);
    if (!compound) return fail("$selector: expected selector.", span);
    // The parser leaves pos where it stopped, so anything but whitespace after it means that the
    // text was more than one compound. Without this check the rest of the text would be dropped
    // silently.
    for (size_t i = pos; i < chars.size(); ++i)
        if (!is_ws(chars[i])) return fail("$selector: expected selector.", span);
    std::vector<Value> words;
    for (const SimpleSelector& s : *compound)
        words.push_back(value::make_string(simple_selector_to_string(s), false));
    return value::make_list(std::move(words), value::ListSeparator::Comma);
}

// Folds the arguments from left to right: the result of one step becomes the parents of the next.
// Parents ".a, .b" with child ".x, .y" give ".a.x, .a.y, .b.x, .b.y", so the count multiplies with
// each argument. A single argument comes back parsed but otherwise unchanged.
Result<Value> append_function(std::span<const Value> positional, SourceSpan span) {
    if (positional.empty()) return fail("$selectors: At least one selector must be passed.", span);
    Result<SelectorList> first = selectors_rest_argument(positional[0], span);
    if (!first) return std::move(first).error();
    SelectorList parents = std::move(first).value();
    for (size_t i = 1; i < positional.size(); ++i) {
        Result<SelectorList> children = selectors_rest_argument(positional[i], span);
        if (!children) return std::move(children).error();
        // Each parent takes every child: refused before the product is built, as nesting is.
        if (!children.value().empty() &&
            parents.size() > kProductLimit / children.value().size())
            return fail(kProductLimitMessage, span);
        SelectorList next;
        for (const ComplexSelector& p : parents) {
            std::string pt = complex_to_css(p);
            // The child's text is glued directly to the parent's, so a parent ending in a
            // combinator, such as ".a >", has no compound at its end to extend.
            if (!p.trailing_combinators.empty())
                return fail("Selector \"" + pt + "\" can't be used as a parent in a compound selector.",
                            span);
            for (const ComplexSelector& c : children.value()) {
                std::string ct = complex_to_css(c);
                const std::string cant = "Can't append " + ct + " to " + pt + ".";
                if (c.components.empty()) return fail(cant, span);
                const SelectorComponent& head = c.components[0];
                // A child that begins with a combinator, such as "> .b", has no compound to join
                // to the parent's last one.
                if (head.combinators.size() == 1) return fail(cant, span);
                if (!head.compound.empty()) {
                    // "*" and a type with a namespace, such as "ns|a", cannot continue a compound.
                    // A plain type name is let through because it can act as a suffix: ".a" with
                    // "-x" reads as ".a-x".
                    const SimpleSelector& s = head.compound[0];
                    if (s.kind == SimpleKind::Universal ||
                        (s.kind == SimpleKind::Type && s.text.find('|') != std::string::npos))
                        return fail(cant, span);
                }
                // Parsing the glued text again, instead of merging the two models, is what lets a
                // suffix become part of the parent's last name. ".a" and ".b .c" give ".a.b .c".
                // If the stack guard caused the failure, checked() later replaces the message.
                std::optional<SelectorList> joined = parse_selector(pt + ct);
                if (!joined) return fail(cant, span);
                for (ComplexSelector& j : *joined) next.push_back(std::move(j));
            }
        }
        parents = std::move(next);
    }
    return selector_list_to_value(parents);
}

// Serves both selector-extend and selector-replace. The mode changes the parameter names looked
// up, the ExtendMode handed on and the function name in the final error; the steps are otherwise
// the same.
Result<Value> extend_or_replace_function(std::span<const Value> positional,
                                         std::span<const NamedArgument> named, SourceSpan span,
                                         bool replace) {
    const char* second = replace ? "original" : "extendee";
    const char* third = replace ? "replacement" : "extender";
    if (positional.size() > 3) return fail(arity(3, positional.size(), !named.empty()), span);
    Result<SelectorList> list = selector_argument(positional, named, 0, "selector", span);
    if (!list) return std::move(list).error();
    Result<SelectorList> targets = selector_argument(positional, named, 1, second, span);
    if (!targets) return std::move(targets).error();
    Result<SelectorList> extenders = selector_argument(positional, named, 2, third, span);
    if (!extenders) return std::move(extenders).error();
    // Each target must be one compound without a leading combinator: ".a.b" is accepted, ".a .b"
    // and "> .a" are refused. The loop that fills compounds reads components[0] unconditionally
    // and relies on this.
    for (const ComplexSelector& t : targets.value())
        if (t.components.size() != 1 || t.components[0].combinators.size() == 1)
            return fail("Can't extend complex selector " + complex_to_css(t) + ".", span);
    // The list meets both targets and extenders, so their counts are added: 10 selectors with 2
    // targets and 3 extenders count as 50 pairs.
    if (pairs_exceed_limit(list.value().size(),
                           targets.value().size() + extenders.value().size()))
        return fail(kProductLimitMessage, span);
    std::vector<CompoundSelector> compounds;
    for (const ComplexSelector& t : targets.value()) compounds.push_back(t.components[0].compound);
    std::vector<ComplexSelector> out =
        extend_list_for_function(list.value(), compounds, extenders.value(),
                                 replace ? ExtendMode::Replace : ExtendMode::Extend);
    // Must come before the test for an empty result. A run that was cut short could also leave
    // nothing behind, and would then be reported as an empty selector instead of as a limit.
    if (limit_hit() != LimitHit::None || arena::overflowed()) return value::null_value();
    if (out.empty())
        return fail(std::string(replace ? "selector-replace" : "selector-extend") +
                        "() produced an empty selector.",
                    span);
    return selector_list_to_value(out);
}

// ---- selector-nest -------------------------------------------------------------------------

// The end of the quoted string that starts at `q` (the closing mark), or npos.
size_t closing_quote(std::string_view t, size_t q, bool escapes) {
    // Only the kind of mark found at q can close the string, so an apostrophe inside double quotes
    // is passed over. With escapes set, the byte after a backslash is skipped and cannot close it
    // either.
    for (size_t i = q + 1; i < t.size(); ++i) {
        if (escapes && t[i] == '\\') {
            ++i;
            continue;
        }
        if (t[i] == t[q]) return i;
    }
    return std::string_view::npos;
}

// Tells whether the byte at i would continue a name, as the "-" in "&-x" does while the space in
// "& .x" does not. An index at or past the end is allowed and gives false, so callers may ask
// about the byte after a final "&".
bool is_suffix_start(std::string_view t, size_t i) {
    if (i >= t.size()) return false;
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would fail
    // the last comparison.
    auto c = static_cast<unsigned char>(t[i]);
    // Non-ASCII code points count as name characters (letters of other scripts).
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '\\' || c >= 0x80;
}

// Null (and `over` the bound's message) once the texts would pass the bound of selectors or of
// one text: each top-level "&" multiplies them by the parents, so they are refused before they
// are built.
std::optional<std::vector<std::string>> expand_piece(std::string_view piece,
                                                     std::span<const std::string> parents,
                                                     const std::string& joined,
                                                     std::string_view& over) {
    // Starts with one empty text, not with none: appending and multiplying both work on the texts
    // already present, so an empty vector would stay empty.
    std::vector<std::string> r(1);
    uint64_t bytes = 0;  // of the texts in `r`
    uint64_t parent_bytes = 0;
    for (const std::string& p : parents) parent_bytes += p.size();
    int depth = 0;
    bool fits = true;
    // Adds the same bytes to every text, hence the cost of s.size() times r.size(). On overflow it
    // changes no text but clears fits, which ends the loop and makes the function return null.
    auto append = [&](std::string_view s) {
        bytes += s.size() * r.size();
        if (bytes > kTextLimit) {
            fits = false;
            over = kTextLimitMessage;
            return;
        }
        for (std::string& t : r) t += s;
    };
    for (size_t i = 0; i < piece.size() && fits; ++i) {
        char c = piece[i];
        if (c == '"' || c == '\'') {
            // Quoted strings are copied whole so that an "&" or a parenthesis inside them has no
            // effect. An unclosed string runs to the end of the piece. The index is left on the
            // last copied byte because the loop steps past it.
            size_t end = closing_quote(piece, i, false);
            size_t stop = end == std::string_view::npos ? piece.size() : end + 1;
            append(piece.substr(i, stop - i));
            i = stop - 1;
        } else if (c == '&') {
            // An "&" outside parentheses multiplies the texts, while one inside takes the whole
            // parent list as a single argument. With parents "a" and "b", "& x" becomes "a x" and
            // "b x", but ":not(&)" becomes the one text ":not(a, b)".
            if (depth < 1) {
                if (!parents.empty() && r.size() > kProductLimit / parents.size()) {
                    over = kProductLimitMessage;
                    return std::nullopt;
                }
                // Each old text is repeated once per parent, and each parent once per old text.
                // For "& > &" with parents "a" and "b", the texts "a > " and "b > " hold 8 bytes,
                // so the new total is 8 * 2 + 2 * 2 = 20: four texts of 5 bytes.
                bytes = bytes * parents.size() + r.size() * parent_bytes;
                if (bytes > kTextLimit) {
                    over = kTextLimitMessage;
                    return std::nullopt;
                }
                std::vector<std::string> next;
                next.reserve(r.size() * parents.size());
                // Old texts are the outer loop, so the leftmost "&" varies slowest: "a > a", "a >
                // b", "b > a", "b > b".
                for (const std::string& t : r)
                    for (const std::string& p : parents) next.push_back(t + p);
                r = std::move(next);
            } else {
                append(joined);
            }
        } else if (c == '(' || c == ')') {
            append(piece.substr(i, 1));
            depth += c == '(' ? 1 : -1;
        } else if (c == '\\') {
            // Copies the escaped byte together with its backslash, so that an escaped "&" is not
            // expanded. A backslash at the very end is copied alone.
            append(piece.substr(i, i + 1 < piece.size() ? 2 : 1));
            ++i;
        } else {
            append(piece.substr(i, 1));
        }
    }
    if (!fits) return std::nullopt;
    return r;
}

// Resolves each argument against the texts left by the one before it. Parents are held as strings,
// not models, since a first argument with "&" has nothing to replace it and has to be carried
// along as written.
Result<Value> nest_function(std::span<const Value> positional, SourceSpan span) {
    if (positional.empty()) return fail("$selectors: At least one selector must be passed.", span);
    Result<std::string> first = selector_argument_text(positional[0], "selectors", span);
    if (!first) return std::move(first).error();
    std::vector<std::string> parents;
    // A first argument with "&" is only split, checked and trimmed. One without it is parsed and
    // written out again, which gives the parents a uniform spelling.
    if (text_has_parent_ref(first.value())) {
        std::vector<std::string> pieces = split_selector_list_text(first.value());
        for (const std::string& piece : pieces) {
            if (auto bad = check_parent_ref_position(piece)) return fail(*bad, span);
            for (size_t i = piece.find('&'); i != std::string::npos; i = piece.find('&', i + 1))
                if (is_suffix_start(piece, i + 1))
                    return fail("A top-level selector may not contain a parent selector with a suffix.",
                                span);
        }
        parents = trimmed_texts(pieces);
    } else {
        Result<SelectorList> list = parse_selector_argument(first.value(), "selectors", span);
        if (!list) return std::move(list).error();
        parents = selectors_to_strings(list.value());
    }
    for (size_t a = 1; a < positional.size(); ++a) {
        Result<std::string> child = selector_argument_text(positional[a], "selectors", span);
        if (!child) return std::move(child).error();
        // The text that an "&" inside parentheses is replaced with. It is also the input for the
        // fallback used when a child yields nothing.
        std::string joined = join_texts(parents, ", ");
        std::vector<std::string> pieces = split_selector_list_text(child.value());
        // All pieces are checked before any is expanded, so a misplaced "&" is reported ahead of a
        // limit reached by an earlier piece.
        for (const std::string& piece : pieces)
            if (auto bad = check_parent_ref_position(piece)) return fail(*bad, span);
        std::vector<std::vector<std::string>> lists;
        size_t total = 0;
        uint64_t total_bytes = 0;  // of all the pieces' texts together
        for (const std::string& piece : pieces) {
            std::vector<std::string> texts;
            if (text_has_parent_ref(piece)) {
                std::string_view over;
                std::optional<std::vector<std::string>> expanded =
                    expand_piece(piece, parents, joined, over);
                if (!expanded) return fail(over, span);
                texts = std::move(*expanded);
            } else {
                // The joined text includes the ", " separators, so the estimate errs on the high
                // side. With parents "a" and "b" and the piece "x" it gives 4 + 2 * 2 = 8, while
                // "a x" and "b x" take 6 bytes.
                std::string_view trimmed = util::trim_ascii_whitespace(piece);
                // Each parent takes the piece: refused before it is built past the bound.
                if (joined.size() + parents.size() * (trimmed.size() + 1) > kTextLimit)
                    return fail(kTextLimitMessage, span);
                for (const std::string& p : parents) texts.push_back(p + " " + std::string(trimmed));
            }
            // expand_piece bounds one piece at a time; these totals bound all pieces of the
            // argument together, since several that each fit could still add up past the limit.
            total += texts.size();
            if (total > kProductLimit) return fail(kProductLimitMessage, span);
            for (const std::string& t : texts) total_bytes += t.size();
            if (total_bytes > kTextLimit) return fail(kTextLimitMessage, span);
            lists.push_back(std::move(texts));
        }
        std::vector<std::string> next;
        // Takes the first text of every piece, then the second of every piece, and so on, which
        // keeps the results of one parent together. Parents "a, b" with child "x, y" give "a x, a
        // y, b x, b y". Lists may differ in length, so a used-up one is skipped, and the loop ends
        // when a round finds none left.
        for (size_t round = 0;; ++round) {
            bool any = false;
            for (const std::vector<std::string>& l : lists) {
                if (round >= l.size()) continue;
                any = true;
                const std::string& text = l[round];
                // An "&" that came from the first argument is still unresolved here, so the text
                // is passed on as it is instead of being parsed. Nesting ".a" in "&" keeps "& .a"
                // this way.
                if (text_has_parent_ref(text)) {
                    next.push_back(text);
                    continue;
                }
                std::optional<SelectorList> parsed = parse_selector(text);
                if (!parsed) {
                    if (arena::overflowed()) return fail(kStackOverflowMessage, span);
                    return fail("Invalid selector produced by selector-nest(): " + text, span);
                }
                for (const ComplexSelector& c : *parsed) next.push_back(complex_to_css(c));
            }
            if (!any) break;
        }
        // A child made only of blanks and commas yields no pieces. The parents are then parsed
        // again and carried on, so such an argument adds no level.
        if (next.empty()) {
            Result<SelectorList> list = parse_selector_argument(joined, "selectors", span);
            if (!list) return std::move(list).error();
            next = selectors_to_strings(list.value());
        }
        parents = std::move(next);
    }
    // Converted from text and not from a model, because texts holding "&" were never parsed.
    return selector_texts_to_value(parents);
}

}  // namespace

// Produces a comma list with one space list per complex selector, in which combinators are words
// of their own: ".a > .b.c" becomes ".a", ">", ".b.c". A component's combinators stand before its
// compound, so they are written first; those after the last compound are held by the selector
// itself.
Value selector_list_to_value(const SelectorList& list) {
    std::vector<Value> complexes;
    complexes.reserve(list.size());
    for (const ComplexSelector& c : list) {
        std::vector<Value> words;
        auto combinator_word = [&](Combinator k) {
            words.push_back(value::make_string(std::string(1, combinator_char(k)), false));
        };
        for (const SelectorComponent& comp : c.components) {
            for (Combinator k : comp.combinators) combinator_word(k);
            std::string word;
            for (const SimpleSelector& s : comp.compound) word += simple_selector_to_string(s);
            words.push_back(value::make_string(word, false));
        }
        for (Combinator k : c.trailing_combinators) combinator_word(k);
        complexes.push_back(value::make_list(std::move(words), value::ListSeparator::Space));
    }
    return value::make_list(std::move(complexes), value::ListSeparator::Comma);
}

// Gives the same shape as selector_list_to_value, but splits plain text at whitespace outside
// brackets and quotes. "a:not(.b, .c) > d" becomes the words "a:not(.b, .c)", ">" and "d". A
// combinator written without spaces around it stays inside its word.
Value selector_texts_to_value(std::span<const std::string> texts) {
    std::vector<Value> complexes;
    for (const std::string& text : texts) {
        std::vector<Value> words;
        std::string word;
        int depth = 0;
        // Ignores an empty word, so runs of whitespace and blanks at either end do not add empty
        // entries. It has to be called once more after the loop, or the last word would be lost.
        auto flush = [&] {
            if (!word.empty()) words.push_back(value::make_string(word, false));
            word.clear();
        };
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '"' || c == '\'') {
                size_t end = closing_quote(text, i, false);
                size_t stop = end == std::string::npos ? text.size() : end + 1;
                word.append(text, i, stop - i);
                i = stop - 1;
            } else if (c == '\\') {
                // The byte after a backslash is taken along unread, so an escaped space does not
                // split the word and an escaped bracket does not change the depth.
                word.append(text, i, i + 1 < text.size() ? 2 : 1);
                ++i;
            } else if (is_ws(static_cast<unsigned char>(c)) && depth == 0) {
                flush();
            } else {
                if (c == '(' || c == '[') ++depth;
                if (c == ')' || c == ']') --depth;
                word += c;
            }
        }
        flush();
        complexes.push_back(value::make_list(std::move(words), value::ListSeparator::Space));
    }
    return value::make_list(std::move(complexes), value::ListSeparator::Comma);
}

namespace {

// The bytes of the text `value_to_selector_text` makes of `v`, or none when it makes none.
std::optional<uint64_t> words_text_size(const Value& v) {
    if (const auto* s = v.as<value::SassString>()) return s->text.size();
    const auto* l = v.as<value::SassList>();
    if (!l || l->size() == 0 ||
        (l->separator != value::ListSeparator::Space &&
         l->separator != value::ListSeparator::Undecided))
        return std::nullopt;
    // One separating space between neighbours. The words ".a", ">" and ".b" count 2 + 5 = 7 bytes,
    // the length of ".a > .b". This has to stay in step with value_to_selector_text, as the text
    // limit is enforced on this number.
    uint64_t n = l->size() - 1;
    for (const Value& e : l->items()) {
        const auto* s = e.as<value::SassString>();
        if (!s) return std::nullopt;
        n += s->text.size();
    }
    return n;
}

// Bytes from 0x80 up count as name bytes, which keeps a multi-byte UTF-8 character within one run.
// A backslash does not, so it is a token of its own.
bool is_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c >= 0x80;
}

// How many tokens the text holds, counted up to just past `limit`: each run of name bytes and
// each run of whitespace is one for every 16 bytes it has begun, each other byte one. Every
// compound, simple selector and combinator of the parsed selector starts at a token of its own,
// and the parser reads the text as code points four bytes each, so this bounds what parsing it
// builds both for many short names and for one long one.
size_t selector_token_count(std::string_view text, size_t limit) {
    size_t n = 0;
    // The header has no increment: each branch must move i forward by at least one byte or the
    // loop would not end. The test on n stops the scan early, so a huge text is not read to its
    // end once it is over the limit.
    for (size_t i = 0; i < text.size() && n <= limit;) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t start = i;
        if (is_name_byte(c)) {
            while (i < text.size() && is_name_byte(static_cast<unsigned char>(text[i]))) ++i;
        } else if (is_ws(c)) {
            while (i < text.size() && is_ws(static_cast<unsigned char>(text[i]))) ++i;
        } else {
            ++i;
        }
        // Rounds up to started blocks of 16 bytes: a name of 1 to 16 bytes counts as 1 and one of
        // 40 bytes as (40 + 15) / 16 = 3. ".a > .b" counts 7, one for each byte.
        n += (i - start + 15) / 16;
    }
    return n;
}

}  // namespace

// Accepts a string, a space list of strings, or a comma list of either. The length is worked out
// from the value first and compared with the text limit, so an oversized argument is refused
// before its text exists; the token limit is applied to the finished text.
Result<std::string> selector_argument_text(const Value& v, std::string_view parameter,
                                           SourceSpan span) {
    auto invalid = [&] {
        return fail("$" + std::string(parameter) + ": " + value::to_css_string(v, true) +
                        " is not a valid selector: it must be a string,\n"
                        "a list of strings, or a list of lists of strings.",
                    span);
    };
    // Refused before the text is joined or parsed: a selector's model takes many times the bytes
    // of its text.
    auto bounded = [&](std::string&& text) -> Result<std::string> {
        if (selector_token_count(text, kSelectorTokenLimit) > kSelectorTokenLimit)
            return fail(kSelectorTokenLimitMessage, span);
        return std::move(text);
    };
    if (const auto* l = v.as<value::SassList>();
        l && l->separator == value::ListSeparator::Comma && l->size() > 0) {
        // Starts with the ", " separators. Elements of 2 and 7 bytes give 2 + 9 = 11, the length
        // of ".a, .b > .c". The sum is also what the output string reserves.
        uint64_t size = 2 * (l->size() - 1);
        for (const Value& e : l->items()) {
            std::optional<uint64_t> n = words_text_size(e);
            if (!n) return invalid();
            size += *n;
        }
        if (size > kTextLimit) return fail(kTextLimitMessage, span);
        std::string out;
        out.reserve(size);
        for (const Value& e : l->items()) {
            std::optional<std::string> t = value_to_selector_text(e);
            if (!t) return invalid();
            // Tests the output and not the position, so empty strings at the front add no
            // separator. The text can then be shorter than the computed size but not longer.
            if (!out.empty()) out += ", ";
            out += *t;
        }
        return bounded(std::move(out));
    }
    // Reached for a value that is not a comma list, and for an empty comma list, which
    // words_text_size turns down and which is therefore reported as invalid.
    std::optional<uint64_t> size = words_text_size(v);
    if (!size) return invalid();
    if (*size > kTextLimit) return fail(kTextLimitMessage, span);
    if (std::optional<std::string> t = value_to_selector_text(v)) return bounded(std::move(*t));
    return invalid();
}

// Blank text is refused first, then the validity check gets the chance to give a specific message,
// and only then is the prepared text parsed. A later failure can only be reported as "expected
// selector".
Result<SelectorList> parse_selector_argument(std::string_view text, std::string_view parameter,
                                             SourceSpan span) {
    const std::string expected = "$" + std::string(parameter) + ": expected selector.";
    if (util::trim_ascii_whitespace(text).empty()) return fail(expected, span);
    if (std::optional<eval::SelectorCheckError> bad = eval::is_valid_css_selector_text(text))
        return fail("$" + std::string(parameter) + ": " + bad->message, span);
    eval::PreparedSelector prepared = eval::prepare_selector_text(text);
    std::optional<SelectorList> list = parse_selector(prepared.text);
    if (!list) {
        // parse_selector returns nothing both for bad syntax and for nesting that trips the stack
        // guard, so the flag is needed to choose the right message.
        if (arena::overflowed()) return fail(kStackOverflowMessage, span);
        return fail(expected, span);
    }
    return std::move(*list);
}

// Looks for an "&" that stands for the parent. One inside parentheses counts, as in ":not(&)", but
// not one that is escaped, quoted or inside square brackets.
bool text_has_parent_ref(std::string_view text) {
    int brackets = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            size_t end = closing_quote(text, i, false);
            // An "&" before the unclosed string would already have returned true, and everything
            // after the mark belongs to the string.
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '\\') {
            ++i;
        } else if (c == '&' && brackets == 0) {
            return true;
        }
    }
    return false;
}

// Splits at commas outside brackets and quotes: "a:is(b, c), d" gives "a:is(b, c)" and " d".
// Blanks around a piece are kept, so callers trim where it matters.
std::vector<std::string> split_selector_list_text(std::string_view text) {
    std::vector<std::string> pieces(1);
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            size_t end = closing_quote(text, i, false);
            size_t stop = end == std::string_view::npos ? text.size() : end + 1;
            pieces.back().append(text.substr(i, stop - i));
            i = stop - 1;
            continue;
        }
        if (c == '\\') {
            pieces.back().append(text.substr(i, i + 1 < text.size() ? 2 : 1));
            ++i;
            continue;
        }
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            pieces.emplace_back();
            continue;
        }
        pieces.back() += c;
    }
    std::vector<std::string> out;
    // Drops pieces that are empty or blank, so "a, , b" and a trailing comma cause no error here.
    // The result is empty when nothing else was present, a case selector-nest handles.
    for (std::string& p : pieces)
        if (!util::trim_ascii_whitespace(p).empty()) out.push_back(std::move(p));
    return out;
}

// Returns an error message, or nothing when every "&" outside brackets opens a compound. "& > &"
// and ".a &" pass; ".a&" and "&&" are refused. It expects a single piece from
// split_selector_list_text, as a comma is treated like any other character.
std::optional<std::string> check_parent_ref_position(std::string_view text) {
    // True at the beginning of the text and right after whitespace or a combinator, the places
    // where a new compound can begin.
    bool start = true;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            size_t end = closing_quote(text, i, true);
            i = end == std::string_view::npos ? text.size() : end;
            start = false;
        } else if (c == '\\') {
            ++i;
            start = false;
        } else if (c == '(' || c == '[') {
            ++depth;
            start = false;
        } else if (c == ')' || c == ']') {
            --depth;
            start = false;
        } else if (depth > 0) {
            // Placed after the bracket branches so that closing brackets are still counted.
            // Everything else inside brackets is left unchecked.
            continue;
        } else if (is_ws(static_cast<unsigned char>(c)) || c == '+' || c == '>' || c == '~') {
            start = true;
        } else if (c == '&') {
            if (!start) return std::string("\"&\" may only used at the beginning of a compound selector.");
            start = false;
        } else {
            start = false;
        }
    }
    return std::nullopt;
}

// Returns nothing when the name is not one of these functions, so the caller can tell that apart
// from a call that ran and failed, which comes back as an error inside the result.
std::optional<Result<Value>> builtin_selector_function(std::string_view name,
                                                       std::span<const Value> positional,
                                                       std::span<const NamedArgument> named,
                                                       SourceSpan span) {
    // A cheap filter before the string comparisons: 13 is the length of "selector-nest" and 16
    // that of "selector-replace". A new name outside this range would never be matched unless the
    // bounds are widened.
    if (name.size() < 13 || name.size() > 16) return std::nullopt;
    // Counts only positional arguments. The early returns that use it happen before the handler
    // runs, so there is no limit state to check or clear at that point.
    auto fixed = [&](size_t max) -> std::optional<CompileError> {
        if (positional.size() > max) return fail(arity(max, positional.size(), !named.empty()), span);
        return std::nullopt;
    };
    // The state outlasts a call, so a limit hit by earlier work would otherwise make checked()
    // fail this one.
    clear_limit_hit();
    std::optional<Result<Value>> out;
    if (name == "selector-nest") {
        out = nest_function(positional, span);
    } else if (name == "selector-append") {
        out = append_function(positional, span);
    } else if (name == "selector-extend" || name == "selector-replace") {
        out = extend_or_replace_function(positional, named, span, name == "selector-replace");
    } else if (name == "selector-unify") {
        if (auto e = fixed(2)) return Result<Value>(std::move(*e));
        out = unify_function(positional, named, span);
    } else if (name == "is-superselector") {
        if (auto e = fixed(2)) return Result<Value>(std::move(*e));
        out = is_superselector_function(positional, named, span);
    } else if (name == "simple-selectors") {
        if (auto e = fixed(1)) return Result<Value>(std::move(*e));
        out = simple_selectors_function(positional, named, span);
    } else if (name == "selector-parse") {
        if (auto e = fixed(1)) return Result<Value>(std::move(*e));
        out = parse_function(positional, named, span);
    } else {
        return std::nullopt;
    }
    // Has to run before the state is cleared again, as it reads the flags the handler left.
    // Clearing afterwards keeps a hit from leaking into later selector work.
    Result<Value> checked_out = checked(std::move(*out), span);
    clear_limit_hit();
    return checked_out;
}

}  // namespace lirra::selector
