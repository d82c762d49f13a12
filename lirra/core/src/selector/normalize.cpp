/*
 * Rewrites selector text into a compact form in one left-to-right scan that appends to the
 * caller's string. Quoted strings and escapes are copied whole, so that white space and brackets
 * inside them do not count as syntax. A pseudo-class argument that is itself a selector list goes
 * to compress_selector_list_text, which splits it at commas and runs the same scan on each piece,
 * so the two functions call each other once per nesting level. An open quote or bracket makes the
 * rest of the text part of that run. Turning a value into selector text is a separate step that
 * shares no state with the scan.
 */
#include "selector/normalize.h"

#include <optional>
#include <vector>

#include "arena/arena.h"
#include "selector/model.h"
#include "selector/parse.h"
#include "util/text.h"

namespace lirra::selector {
namespace {

bool is_ws(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool is_combinator(char32_t c) {
    return c == '+' || c == '>' || c == '~';
}
bool is_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c > 0x7F;
}
bool is_hex(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Index after the quoted run at `i` (backslash pairs inside), or the end when unterminated.
size_t quoted_end(std::span<const char32_t> t, size_t i) {
    char32_t q = t[i++];
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] == q) return i + 1;
        ++i;
    }
    return t.size();
}

// Walks like quoted_end but gives no value for an unterminated run, so the caller can tell a quote
// closed by the very last character from one that is never closed.
std::optional<size_t> closed_quote_end(std::span<const char32_t> t, size_t i) {
    char32_t q = t[i++];
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] == q) return i + 1;
        ++i;
    }
    return std::nullopt;
}

// `to` is clamped to the end of the text, `from` is not: it must be at most t.size().
void append(std::string& out, std::span<const char32_t> t, size_t from, size_t to) {
    util::push_chars(out, t.subspan(from, std::min(to, t.size()) - from));
}

bool compresses_argument(std::string_view name) {
    std::string_view bare = unvendor_name(name);
    static constexpr std::string_view kNames[] = {"is",      "not",     "has",     "any",
                                                  "host",    "where",   "matches", "current",
                                                  "slotted", "host-context"};
    for (std::string_view n : kNames)
        if (bare == n) return true;
    // Looks at the full name instead of `bare`, so a name ending in "-any" counts whatever
    // unvendor_name makes of it.
    return name.size() >= 4 && name.ends_with("-any");
}

}  // namespace

void normalize_selector_text(std::string& out, std::span<const char32_t> t) {
    size_t i = 0;
    while (i < t.size()) {
        // Too deep to go on safely: the rest is copied as it is (the compilation then reports
        // the exhausted stack).
        if (util::stack_limit_reached()) {
            append(out, t, i, t.size());
            return;
        }
        char32_t c = t[i];
        // A run becomes one space unless a combinator or the end follows: "a  b" gives "a b", "a
        // > b" gives "a>b". A run at the very start still leaves one space, which is why
        // compress_selector_list_text strips it beforehand.
        if (is_ws(c)) {
            while (i < t.size() && is_ws(t[i])) ++i;
            if (i >= t.size()) return;
            if (!is_combinator(t[i])) out += ' ';
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t end = quoted_end(t, i);
            append(out, t, i, end);
            i = end;
            continue;
        }
        if (is_combinator(c)) {
            util::push_char(out, c);
            ++i;
            while (i < t.size() && is_ws(t[i])) ++i;
            continue;
        }
        if (c == '[') {
            size_t k = i + 1;
            while (k < t.size()) {
                if (t[k] == '"' || t[k] == '\'') {
                    k = quoted_end(t, k);
                    continue;
                }
                if (t[k] == '\\') {
                    k += 2;
                    continue;
                }
                if (t[k] == ']') {
                    ++k;
                    break;
                }
                ++k;
            }
            // A backslash as the last character moves k one past the end, and subspan needs a
            // length within the text.
            k = std::min(k, t.size());
            std::span<const char32_t> attr = t.subspan(i, k - i);
            size_t n = attr.size();
            bool drop_space = false;
            // Drops the space between a quoted value and a one-letter modifier. `[a="b" i]` has n
            // = 9, q = 3 and close = 6; close - 1 equals n - 4, so the quote ends right before the
            // space and the result is `[a="b"i]`. `[a=b i]` has no quote and keeps its space,
            // since "bi" would read as one value.
            if (n > 4 && attr[n - 1] == ']' && is_letter(attr[n - 2]) && attr[n - 3] == ' ') {
                size_t q = 1;
                while (q < n && attr[q] != '"' && attr[q] != '\'') {
                    if (attr[q] == '\\') ++q;
                    ++q;
                }
                if (q < n) {
                    size_t close = quoted_end(attr, q);
                    drop_space = close <= n && close - 1 == n - 4 && attr[close - 1] == attr[q];
                }
            }
            if (drop_space) {
                append(out, attr, 0, n - 3);
                append(out, attr, n - 2, n);
            } else {
                append(out, attr, 0, n);
            }
            i = k;
            continue;
        }
        // An escape takes up to six hex digits plus one white space that ends it. That white space
        // has to be copied with the escape: in "\31  b" the first space belongs to the escape and
        // the second separates two compounds, and collapsing both into one would join them.
        if (c == '\\') {
            size_t k = i + 1;
            if (k < t.size() && is_hex(t[k])) {
                size_t digits = 0;
                while (k < t.size() && digits < 6 && is_hex(t[k])) ++k, ++digits;
                if (k + 1 < t.size() && t[k] == '\r' && t[k + 1] == '\n')
                    k += 2;
                else if (k < t.size() && is_ws(t[k]))
                    ++k;
            } else if (k < t.size()) {
                ++k;
            }
            append(out, t, i, k);
            i = k;
            continue;
        }
        if (c == ':') {
            size_t start = i;
            ++i;
            if (i < t.size() && t[i] == ':') ++i;
            size_t name_start = i;
            while (i < t.size() && is_name_char(t[i])) ++i;
            if (i >= t.size() || t[i] != '(') {
                append(out, t, start, i);
                continue;
            }
            std::string name = util::string_from_chars(t.subspan(name_start, i - name_start));
            size_t k = i;
            // The walk starts on the opening parenthesis itself, so depth is 1 inside the argument
            // and the `)` met at depth 1 is the matching one. If none is found, `close` stays at
            // t.size().
            int depth = 0;
            size_t close = t.size();
            while (k < t.size()) {
                char32_t d = t[k];
                if (d == '"' || d == '\'') {
                    std::optional<size_t> end = closed_quote_end(t, k);
                    if (!end) {
                        k = t.size();
                        break;
                    }
                    k = *end;
                    continue;
                }
                if (d == '\\') {
                    k += 2;
                    continue;
                }
                if (d == '(') ++depth;
                if (d == ')') {
                    if (depth == 1) {
                        close = k;
                        break;
                    }
                    --depth;
                }
                ++k;
            }
            append(out, t, start, i + 1);
            std::string argument = util::string_from_chars(
                t.subspan(i + 1, std::min(close, t.size()) - (i + 1)));
            std::string_view bare = unvendor_name(name);
            if (compresses_argument(name)) {
                compress_selector_list_text(out, argument);
            } else if (bare == "nth-child" || bare == "nth-last-child") {
                // Only the part after the "of" separator is a selector list. The formula before it
                // and the separator are copied as written, because a `+` there is arithmetic and
                // not a combinator.
                if (auto of = util::split_once_of(argument)) {
                    out += std::string_view(argument).substr(0, of->first + of->second);
                    compress_selector_list_text(out, std::string_view(argument).substr(
                                                         of->first + of->second));
                } else {
                    out += argument;
                }
            } else {
                out += argument;
            }
            // Without a closing parenthesis the argument already took the rest of the text, and no
            // `)` is made up for it.
            if (close >= t.size()) return;
            out += ')';
            i = close + 1;
            continue;
        }
        util::push_char(out, c);
        ++i;
    }
}

std::string normalize_selector_text(std::span<const char32_t> text) {
    std::string out;
    normalize_selector_text(out, text);
    return out;
}

void compress_selector_list_text(std::string& out, std::string_view text) {
    // Charged for every nested list, so that deep nesting reaches the limit tested in
    // normalize_selector_text.
    arena::StackCharge charge(4096);
    std::vector<std::string> pieces = parse::split_selector_list(text);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Depends on the index and not on the piece, so empty pieces keep their commas: "a , , b"
        // gives "a,,b".
        if (i) out += ',';
        std::vector<char32_t> cps = util::collect_chars(pieces[i]);
        size_t lead = 0;
        while (lead < cps.size() && is_ws(cps[lead])) ++lead;
        normalize_selector_text(out, std::span<const char32_t>(cps).subspan(lead));
    }
}

std::optional<std::string> value_to_selector_text(const value::Value& v) {
    if (auto* s = v.as<value::SassString>()) return std::string(s->text.view());
    auto* l = v.as<value::SassList>();
    if (!l || l->size() == 0 ||
        (l->separator != value::ListSeparator::Space &&
         l->separator != value::ListSeparator::Undecided))
        return std::nullopt;
    std::string out;
    for (const value::Value& e : l->items()) {
        auto* s = e.as<value::SassString>();
        if (!s) return std::nullopt;
        // Tests the text so far and not the position, so empty strings at the front of the list
        // add no leading space.
        if (!out.empty()) out += ' ';
        out += s->text.view();
    }
    return out;
}

}  // namespace lirra::selector
