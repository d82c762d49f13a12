/*
 * Checks selector texts for the errors that get a worded message, and returns that message or
 * nothing. validate_list splits at commas and passes each piece to validate_selector_chars, which
 * looks for pseudo-classes and hands their selector arguments back to validate_list, so the two
 * recurse once per nesting level. Nth arguments go through check_nth and then, after "of", into
 * the same list check. Text is handled as code points, and the pieces are views into the caller's
 * buffer, not copies. An empty result means no objection, not that the text is a selector:
 * unterminated quotes and brackets pass without a message.
 */
#include "selector/validate.h"

#include <vector>

#include "arena/arena.h"
#include "diag/error.h"
#include "selector/model.h"
#include "selector/parse.h"
#include "util/text.h"

namespace lirra::selector {
namespace {

bool is_ws(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool is_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c > 0x7F;
}
// Unlike in is_name_char, code points above 0x7F do not count, so "evené" passes the test after
// "even" and is refused by check_nth_of_clause for lack of whitespace instead.
bool is_anb_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
char32_t lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

constexpr std::string_view kExpectedSelector = "expected selector.";
constexpr size_t kNestingCharge = 4096;

// Index after the quoted run at `i`, or none when it is unterminated.
std::optional<size_t> skip_quote(std::span<const char32_t> t, size_t i) {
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

// The pieces of a comma-separated list at commas outside quotes, parentheses and brackets; at
// least one piece.
std::vector<std::span<const char32_t>> split_list(std::span<const char32_t> t) {
    std::vector<std::span<const char32_t>> pieces;
    int parens = 0;
    int brackets = 0;
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        if (c == '"' || c == '\'') {
            std::optional<size_t> after = skip_quote(t, i);
            // An unterminated quote ends the splitting, and everything from `start` on becomes the
            // last piece.
            if (!after) break;
            i = *after - 1;
            continue;
        }
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == '[') ++brackets;
        if (c == ']') --brackets;
        if (c == ',' && parens == 0 && brackets == 0) {
            pieces.push_back(t.subspan(start, i - start));
            start = i + 1;
        }
    }
    // Added even when empty, so "a," gives "a" and "", and validate_list can refuse the trailing
    // comma.
    pieces.push_back(t.subspan(std::min(start, t.size())));
    return pieces;
}

bool blank(std::span<const char32_t> t) {
    for (char32_t c : t)
        if (!is_ws(c)) return false;
    return true;
}

std::optional<std::string_view> validate_list(std::span<const char32_t> text) {
    std::vector<std::span<const char32_t>> pieces = split_list(text);
    bool all_blank = true;
    for (const auto& p : pieces)
        if (!blank(p)) all_blank = false;
    // A blank piece is refused at either end but accepted in the middle: "a,,b" passes and "a,"
    // does not. Empty text is one blank piece, so ":is()" gets the message.
    if (all_blank || blank(pieces.front()) || blank(pieces.back())) return kExpectedSelector;
    for (const auto& p : pieces) {
        if (blank(p)) continue;
        if (auto m = validate_selector_chars(p)) return m;
    }
    return std::nullopt;
}

// The selector list after "of" in an nth argument, as a piece of it.
std::optional<std::span<const char32_t>> list_after_of(std::span<const char32_t> t) {
    // `i` is the index just after the "f", so it starts at 3 to keep the three characters looked
    // back at in range. In "2n+1 of .a" it stops at 7 and the piece is ".a".
    for (size_t i = 3; i <= t.size(); ++i) {
        if (!is_ws(t[i - 3]) || lower(t[i - 2]) != 'o' || lower(t[i - 1]) != 'f') continue;
        if (i < t.size() && is_name_char(t[i])) continue;
        size_t k = i;
        while (k < t.size() && is_ws(t[k])) ++k;
        return t.subspan(k);
    }
    return std::nullopt;
}

std::optional<std::string_view> check_nth(std::span<const char32_t> t);

bool is_selector_argument_name(std::string_view name) {
    std::string_view bare = unvendor_name(name);
    static constexpr std::string_view kNames[] = {"is",      "not",     "has",
                                                  "any",     "host",    "where",
                                                  "matches", "current", "host-context"};
    for (std::string_view n : kNames)
        if (bare == n) return true;
    return name.size() >= 4 && name.ends_with("-any");
}

}  // namespace

std::optional<std::string_view> validate_selector_chars(std::span<const char32_t> t) {
    // Each nesting level is charged more than its frame, so that a selector nested thousands
    // of levels deep is refused before its repeated scans take long.
    arena::StackCharge charge(kNestingCharge);
    if (util::stack_limit_reached()) return kStackOverflowMessage;
    size_t i = 0;
    while (i < t.size()) {
        char32_t c = t[i];
        if (c == '"' || c == '\'') {
            std::optional<size_t> after = skip_quote(t, i);
            if (!after) return std::nullopt;
            i = *after;
            continue;
        }
        // Attribute selectors are stepped over whole, so a colon in one is not taken for a
        // pseudo-class.
        if (c == '[') {
            if (i + 1 >= t.size()) return std::nullopt;
            size_t k = i + 1;
            bool closed = false;
            while (k < t.size()) {
                if (t[k] == '"' || t[k] == '\'') {
                    std::optional<size_t> after = skip_quote(t, k);
                    if (!after) return std::nullopt;
                    k = *after;
                    continue;
                }
                if (t[k] == '\\') {
                    k += 2;
                    continue;
                }
                if (t[k] == ']') {
                    closed = true;
                    break;
                }
                ++k;
            }
            if (!closed) return std::nullopt;
            i = k + 1;
            continue;
        }
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c != ':') {
            ++i;
            continue;
        }
        ++i;
        if (i < t.size() && t[i] == ':') ++i;
        if (i >= t.size()) return std::nullopt;
        size_t name_start = i;
        while (i < t.size() && is_name_char(t[i])) ++i;
        if (i >= t.size()) return std::nullopt;
        // No argument: the scan goes on at this character, which may itself be a ":" or "[".
        if (t[i] != '(') continue;
        std::string name = util::string_from_chars(t.subspan(name_start, i - name_start));
        size_t open = i;
        size_t k = open + 1;
        // Finds the ")" that matches `open`. In ":is(.a:not(.b))" the depth goes to 2 at index 10
        // and back to 1 at 13, and `close` is 14, so the argument is ".a:not(.b)".
        int depth = 1;
        size_t close = t.size();
        while (k < t.size()) {
            char32_t d = t[k];
            if (d == '"' || d == '\'') {
                std::optional<size_t> after = skip_quote(t, k);
                if (!after) {
                    k = t.size();
                    break;
                }
                k = *after;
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
        // Without a matching ")" the argument runs to the end of the text. It is still checked,
        // and the scan stops afterwards.
        size_t arg_end = std::min(close, t.size());
        std::span<const char32_t> argument = t.subspan(open + 1, arg_end - open - 1);
        std::string_view bare = unvendor_name(name);
        if (is_selector_argument_name(name)) {
            if (auto m = validate_list(argument)) return m;
        } else if (bare == "nth-child" || bare == "nth-last-child") {
            // The An+B part comes first, so its message wins over one from the list after "of".
            if (auto m = check_nth(argument)) return m;
            if (std::optional<std::span<const char32_t>> rest = list_after_of(argument))
                if (auto m = validate_list(*rest)) return m;
        }
        if (close >= t.size()) return std::nullopt;
        i = close + 1;
    }
    return std::nullopt;
}

std::optional<std::string_view> validate_selector_list_text(std::string_view text) {
    std::vector<char32_t> cps = util::collect_chars(text);
    return validate_list(cps);
}

// Checks the An+B part and that something follows "of"; the list there is not checked here, unlike
// in validate_selector_chars.
std::optional<std::string_view> check_nth_argument(std::string_view text) {
    std::vector<char32_t> t = util::collect_chars(text);
    return check_nth(t);
}

namespace {
// Reads "even", "odd" or An+B with `i` as the cursor, and hands what follows to
// check_nth_of_clause, at the index right after the last character that belongs to the formula.
std::optional<std::string_view> check_nth(std::span<const char32_t> t) {
    size_t i = 0;
    while (i < t.size() && is_ws(t[i])) ++i;
    if (i >= t.size()) return "Expected \"n\".";
    auto word = [&](std::u32string_view w) {
        if (i + w.size() > t.size()) return false;
        for (size_t k = 0; k < w.size(); ++k)
            if (lower(t[i + k]) != w[k]) return false;
        return true;
    };
    char32_t c = lower(t[i]);
    if (c == 'e') {
        if (!word(U"even")) return "Expected \"even\".";
        i += 4;
        if (i < t.size() && is_anb_name_char(t[i])) return "Expected \"even\"";
        return check_nth_of_clause(t, i);
    }
    if (c == 'o') {
        if (!word(U"odd")) return "Expected \"odd\".";
        i += 3;
        if (i < t.size() && is_anb_name_char(t[i])) return "Expected \"odd\"";
        return check_nth_of_clause(t, i);
    }
    if (t[i] == '-' || t[i] == '+') {
        ++i;
        if (i >= t.size()) return "Expected \"n\".";
    }
    size_t digits_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    // The end can only be reached here after a digit, so a plain number such as "3" is complete.
    if (i >= t.size()) return std::nullopt;
    if (i > digits_start) {
        size_t after_digits = i;
        while (i < t.size() && is_ws(t[i])) ++i;
        if (i >= t.size()) return std::nullopt;
        // Goes back to before the whitespace, since check_nth_of_clause wants to see it: in "5 of
        // .a" it starts at 1, not 2.
        if (lower(t[i]) != 'n') return check_nth_of_clause(t, after_digits);
    } else if (lower(t[i]) != 'n') {
        return "Expected \"n\".";
    }
    ++i;  // the "n"
    size_t after_n = i;
    while (i < t.size() && is_ws(t[i])) ++i;
    if (i >= t.size()) return std::nullopt;
    if (t[i] == '-' || t[i] == '+') {
        ++i;
        while (i < t.size() && is_ws(t[i])) ++i;
        // After a sign a digit is required: "2n+1" is accepted, "2n + " is not.
        if (i >= t.size() || !is_digit(t[i])) return "Expected a number.";
        while (i < t.size() && is_digit(t[i])) ++i;
        return check_nth_of_clause(t, i);
    }
    return check_nth_of_clause(t, after_n);
}
}  // namespace

// `s` is the index right after An+B. Nothing or only whitespace there is accepted; otherwise
// whitespace must come first and "of" next: "2nx" gets the message about ")", "2n x" the one about
// "of", and "2n of" the one about a missing selector.
std::optional<std::string_view> check_nth_of_clause(std::span<const char32_t> t, size_t s) {
    if (s >= t.size()) return std::nullopt;
    size_t i = s;
    while (i < t.size() && is_ws(t[i])) ++i;
    if (i >= t.size()) return std::nullopt;
    if (!is_ws(t[s])) return "expected \")\".";
    if (lower(t[i]) != 'o' || i + 1 >= t.size() || lower(t[i + 1]) != 'f')
        return "Expected \"of\".";
    i += 2;
    if (i < t.size() && is_name_char(t[i])) return "Expected \"of\"";
    while (i < t.size() && is_ws(t[i])) ++i;
    if (i >= t.size()) return "expected selector.";
    return std::nullopt;
}

// Copies the piece, so the text outlives `t`. It may be empty, while a text without "of" gives
// none.
std::optional<std::string> text_after_of(std::span<const char32_t> t) {
    std::optional<std::span<const char32_t>> rest = list_after_of(t);
    if (!rest) return std::nullopt;
    return util::string_from_chars(*rest);
}

}  // namespace lirra::selector
