/*
 * Recognises pseudo-classes with arguments and writes them back in one normal spelling. The nth
 * pair is handled by parse_pseudo_selector, which squeezes the An+B part and leaves a list after
 * "of" as it is but for trimming. Selector arguments go from parse_pseudo_with_selector_arg
 * through memoized_rewrite, and a miss there reaches rewrite_selector_argument, which parses the
 * list and prints it again. The remembered rewrites belong to the thread and are keyed by the
 * whole pseudo text. An empty result means that nothing was rewritten.
 */
#include "selector/pseudo.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "arena/arena.h"

#include "selector/model.h"
#include "selector/parse.h"
#include "util/text.h"

namespace lirra::selector {
namespace {

bool is_ws(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Bytes outside A to Z stay as they are and the length does not change, so an index found in the
// result also fits the original text; parse_pseudo_selector relies on this.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view without_colons(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ':') ++i;
    return s.substr(i);
}

}  // namespace

// The list is wider than the one in parse_pseudo_with_selector_arg: "host", "current", "slotted"
// and "host-context" answer true here but are not rewritten there.
bool is_selector_pseudo_class(std::string_view name) {
    std::string_view bare = unvendor_name(name);
    static constexpr std::string_view kNames[] = {"is",   "not",  "any",          "has",
                                                  "host", "where", "matches",     "current",
                                                  "slotted", "host-context"};
    for (std::string_view n : kNames)
        if (bare == n) return true;
    return name.size() >= 4 && name.ends_with("-any");
}

// Takes the first "(" and demands ")" as the last character, so inner parentheses stay in the
// argument: ":not(:is(.a))" gives head ":not", name "not" and argument ":is(.a)".
std::optional<PseudoArgumentParts> split_pseudo_argument(std::string_view text) {
    size_t open = text.find('(');
    if (open == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
    PseudoArgumentParts parts;
    parts.head = std::string(text.substr(0, open));
    parts.name = ascii_lower(without_colons(parts.head));
    parts.argument = std::string(text.substr(open + 1, text.size() - open - 2));
    return parts;
}

std::optional<size_t> find_of_keyword(std::string_view text) {
    size_t from = 0;
    for (;;) {
        size_t i = text.find("of", from);
        if (i == std::string_view::npos) return std::nullopt;
        bool before = i == 0 || is_ws(text[i - 1]);
        bool after = i + 2 < text.size() && is_ws(text[i + 2]);
        if (before && after) return i;
        from = i + 2;
    }
}

std::optional<std::string> parse_pseudo_selector(std::string_view text) {
    size_t p = text.find('(');
    if (p == std::string_view::npos || p == 0 || !text.ends_with(')')) return std::nullopt;
    std::string_view head = text.substr(0, p);
    if (head != ":nth-child" && head != ":nth-last-child") return std::nullopt;
    std::string_view argument = text.substr(p + 1, text.size() - p - 2);
    // Searched in a lower-cased copy so that "OF" counts too. For the argument " 2N + 1 OF .a" the
    // index is 8, and the original cut there ends up as "(2n+1 of .a)".
    std::optional<size_t> of = find_of_keyword(ascii_lower(argument));
    std::string_view anb = of ? argument.substr(0, *of) : argument;
    std::string normalized;
    for (char c : anb)
        if (!is_ws(c)) normalized += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (normalized.empty()) return std::nullopt;
    std::string out(head);
    out += '(';
    out += normalized;
    if (of) {
        out += " of ";
        out += util::trim_ascii_whitespace(argument.substr(*of + 2));
    }
    out += ')';
    return out;
}

namespace {

std::optional<std::string> rewrite_selector_argument(std::string_view text, size_t p);

// Rules repeat the same few pseudo-classes with selector arguments, so their rewrites are
// remembered on the thread by text. Each entry keeps the stack its rewrite used; it answers
// only where that much is left, so that a rewrite which would run out of stack here still
// runs (and fails) as it always did, and one that ran out is never kept.
struct RewriteEntry {
    // Empty when the argument did not parse; that answer is remembered as well.
    std::optional<std::string> text;
    size_t stack = 0;
};
constexpr size_t kRewriteMemoLimit = 1024;
constexpr size_t kRewriteStackSlack = 256;
struct PseudoRewriteMemory : std::unordered_map<std::string, RewriteEntry> {};

std::optional<std::string> memoized_rewrite(std::string_view text, size_t p) {
    std::string key(text);
    PseudoRewriteMemory& rewrites = arena::ThreadRecord<PseudoRewriteMemory>::get();
    auto found = rewrites.find(key);
    if (found != rewrites.end() && util::stack_has_room(found->second.stack + kRewriteStackSlack))
        return found->second.text;
    // Held by reference, so the test after the rewrite sees the state the rewrite left behind.
    StackBudget& b = arena::stack_budget();
    arena::StackMeasure measure(arena::current_stack_position());
    std::optional<std::string> out = rewrite_selector_argument(text, p);
    const size_t used = measure.finish();
    if (b.state == BudgetState::Normal) {
        // A full memory is emptied as a whole. The iterator from the lookup is not used past this
        // point.
        if (rewrites.size() >= kRewriteMemoLimit) rewrites.clear();
        rewrites.insert_or_assign(std::move(key), RewriteEntry{out, used});
    }
    return out;
}

}  // namespace

std::optional<std::string> parse_pseudo_with_selector_arg(std::string_view text) {
    size_t p = text.find('(');
    if (p == std::string_view::npos || !text.ends_with(')')) return std::nullopt;
    std::string name = ascii_lower(without_colons(text.substr(0, p)));
    std::string_view bare = unvendor_name(name);
    bool takes_selector = bare == "is" || bare == "not" || bare == "any" || bare == "has" ||
                          bare == "where" || bare == "matches" ||
                          (name.size() >= 4 && name.ends_with("-any"));
    if (!takes_selector) return std::nullopt;
    return memoized_rewrite(text, p);
}

namespace {

std::optional<std::string> rewrite_selector_argument(std::string_view text, size_t p) {
    std::string_view argument = text.substr(p + 1, text.size() - p - 2);
    std::optional<SelectorList> list = parse_selector(argument);
    if (!list) return std::nullopt;

    // Where the author broke the line after a comma, the rewritten list does too.
    std::vector<bool> line_feed_after_comma{false};
    {
        int parens = 0;
        int brackets = 0;
        bool leading = false;
        for (char c : argument) {
            // One flag is kept per top-level comma, after the first piece's own: for ".a,\n  .b,
            // .c" they are false, true, false, which prints ".a,\n.b, .c".
            if (c == ',' && parens == 0 && brackets == 0) {
                line_feed_after_comma.push_back(false);
                leading = true;
                continue;
            }
            if (c == '(') ++parens;
            if (c == ')') --parens;
            if (c == '[') ++brackets;
            if (c == ']') --brackets;
            if (!leading) continue;
            if (c == '\n') {
                line_feed_after_comma.back() = true;
            } else if (!(c == '\t' || c == '\f' || c == '\r' || c == ' ')) {
                leading = false;
            }
        }
    }
    std::string out(text.substr(0, p));
    out += '(';
    for (size_t i = 0; i < list->size(); ++i) {
        if (i) {
            // The flags come from the scan above and the pieces from the parser, so the index is
            // checked before use.
            bool feed = i < line_feed_after_comma.size() && line_feed_after_comma[i];
            out += feed ? ",\n" : ", ";
        }
        out += complex_to_css((*list)[i]);
    }
    out += ')';
    return out;
}

}  // namespace

}  // namespace lirra::selector
