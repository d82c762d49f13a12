/*
 * Splits, checks, normalises and nests selector texts without building a selector tree. The
 * splitters scan bytes and return views into the text they were given; the checks and the
 * formatter work on decoded characters. A nested rule's piece enters through
 * resolve_against_parents or resolve_without_nesting, which put the parents in and pass each
 * result to a SelectorTextList. The list charges each text against one bound and takes nothing
 * more once `over` is set, so the loops that multiply parents stop on that flag. Texts of plain
 * characters are stored as they are, and others are normalised in two passes, white space first
 * and then form.
 */
#include "eval/selector_text.h"

#include <algorithm>

#include "arena/arena.h"
#include "diag/error.h"
#include "selector/model.h"
#include "selector/parse.h"
#include "selector/pseudo.h"
#include "util/limits.h"
#include "util/name_table.h"
#include "util/text.h"

namespace lirra::eval {
namespace {

using Chars = std::span<const char32_t>;

// What each nesting level of the recursive checks is charged against the stack guard: more than
// its frame, so that selectors nested thousands of levels deep are refused before their repeated
// scans take long.
constexpr size_t kNestingCharge = 4096;

bool is_ws(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char32_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Every character outside ASCII counts as part of a name.
bool is_name_char(char32_t c) {
    return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c >= 0x80;
}
// Digits and "-" are left out; callers treat a leading hyphen themselves, because what follows it
// decides.
bool is_name_start(char32_t c) {
    return is_letter(c) || c == '_' || c >= 0x80;
}
bool is_combinator_char(char32_t c) {
    return c == '>' || c == '+' || c == '~';
}
// Lets callers look ahead without a bounds test: 0 stands for the end and matches none of the
// characters they compare with.
char32_t at_or_zero(Chars t, size_t i) {
    return i < t.size() ? t[i] : 0;
}
std::string ascii_lower(std::string_view s) {
    return util::to_ascii_lowercase(s);
}

// Byte-level scanning state shared by the splitters: quotes with escapes, a depth counter.
struct ByteScan {
    // The quote character that is open, or 0 outside quotes.
    char quote = 0;
    bool escape = false;
    // Feeds one byte; true when it stands outside quotes and is not escaped.
    bool outside(char c) {
        // An escape covers one byte, which is enough even for a longer character: its remaining
        // bytes are 0x80 or more and cannot be mistaken for a delimiter. The backslash and the
        // quotes themselves also give false, so callers that copy text must copy those bytes too.
        if (escape) {
            escape = false;
            return false;
        }
        if (quote) {
            if (c == '\\')
                escape = true;
            else if (c == quote)
                quote = 0;
            return false;
        }
        if (c == '\\') {
            escape = true;
            return false;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            return false;
        }
        return true;
    }
};

// Index after the quoted run at `i` (escapes inside), or the end when it is unterminated.
size_t skip_quoted(Chars t, size_t i) {
    return find_closing_quote(t, i);
}

// Index just after the "]" matching the "[" at `i` (quotes and escapes skipped); the end when
// it is unclosed. `closed` tells which.
size_t skip_bracket(Chars t, size_t i, bool* closed = nullptr) {
    size_t k = i + 1;
    while (k < t.size()) {
        char32_t c = t[k];
        if (c == '"' || c == '\'') {
            k = skip_quoted(t, k);
            continue;
        }
        if (c == '\\') {
            // This may step past the end after a final backslash; the loop then stops and the size
            // is returned.
            k += 2;
            continue;
        }
        // An inner "[" is not counted, so the first "]" outside quotes and escapes closes the
        // selector.
        if (c == ']') {
            if (closed) *closed = true;
            return k + 1;
        }
        ++k;
    }
    if (closed) *closed = false;
    return t.size();
}

// The ")" matching the "(" at `open` (quotes and escapes skipped, nesting counted); the end when
// there is none.
size_t matching_paren(Chars t, size_t open) {
    // `open` must be the index of a "(". For "(a(b)c)" the depth goes 1, 2, 1, 0 and the result is
    // 6.
    int depth = 0;
    size_t k = open;
    while (k < t.size()) {
        char32_t c = t[k];
        if (c == '"' || c == '\'') {
            k = skip_quoted(t, k);
            continue;
        }
        if (c == '\\') {
            k += 2;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return k;
        ++k;
    }
    return t.size();
}

// Clamps `to` and gives an empty text for an empty or reversed range, so callers can pass an end
// they did not check.
std::string chars_text(Chars t, size_t from, size_t to) {
    to = std::min(to, t.size());
    if (from >= to) return {};
    return util::string_from_chars(t.subspan(from, to - from));
}

}  // namespace

// ---- Readers and splitters ----------------------------------------------------------------

std::optional<EscapedChar> read_escaped_char(Chars t, size_t p) {
    // Reads one character, decoded if it is escaped, and the index after it. Gives nothing at the
    // end, for a lone final backslash and for a backslash before a line break.
    if (p >= t.size()) return std::nullopt;
    if (t[p] != '\\') return EscapedChar{t[p], p + 1};
    if (p + 1 >= t.size()) return std::nullopt;
    char32_t c = t[p + 1];
    if (is_hex(c)) {
        uint32_t v = 0;
        size_t k = p + 1;
        size_t n = 0;
        // At most six hex digits belong to an escape. In "\31 2" the digits give 0x31, the space
        // is taken too, and the next index is 4.
        while (k < t.size() && n < 6 && is_hex(t[k])) {
            char32_t d = t[k];
            v = v * 16 + static_cast<uint32_t>(is_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
            ++k;
            ++n;
        }
        // Zero, surrogates and values past U+10FFFF become U+FFFD, as in scope::normalize_name.
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) v = 0xFFFD;
        if (k < t.size() && is_ws(t[k])) ++k;
        return EscapedChar{static_cast<char32_t>(v), k};
    }
    if (c == '\n' || c == '\f' || c == '\r') return std::nullopt;
    return EscapedChar{c, p + 2};
}

// Returns whether an identifier starts at `p` and the index after it. On failure the index is
// where reading stopped, so callers must test the flag before they move on.
std::pair<bool, size_t> scan_identifier(Chars t, size_t p) {
    auto run = [&](size_t i) -> std::pair<bool, size_t> {
        while (i < t.size() && (is_name_char(t[i]) || t[i] == '\\')) {
            std::optional<EscapedChar> e = read_escaped_char(t, i);
            if (!e) return {false, i};
            i = e->next;
        }
        return {true, i};
    };
    // After "--" any name characters may follow, digits included, or none at all.
    if (at_or_zero(t, p) == '-' && at_or_zero(t, p + 1) == '-') return run(p + 2);
    size_t i = p;
    // After a single hyphen a name start or an escape is needed: "-a" passes and "-1" does not.
    if (at_or_zero(t, i) == '-') ++i;
    if (i >= t.size()) return {false, p};
    if (t[i] == '\\') {
        std::optional<EscapedChar> e = read_escaped_char(t, i);
        if (!e) return {false, i};
        i = e->next;
    } else if (is_name_start(t[i])) {
        ++i;
    } else {
        return {false, p};
    }
    return run(i);
}

// `q` must be the index of the opening quote, and only the same kind of quote closes it. An
// unterminated run and one that closes on the last character both give the size, so the result
// does not tell them apart.
size_t find_closing_quote(Chars t, size_t q) {
    char32_t quote = t[q];
    size_t i = q + 1;
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] == quote) return i + 1;
        ++i;
    }
    return t.size();
}

// Trims both ends, but gives back one trailing white-space character when an escape needs it.
// Without that, "\31 " would lose the space that ends its escape, and text added later could run
// into the digits.
std::string_view trim_css_whitespace(std::string_view text) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    size_t start = 0;
    while (start < text.size() && ws(text[start])) ++start;
    if (start == text.size()) return {};
    size_t end = text.size();
    while (end > start && ws(text[end - 1])) --end;
    // Only text that lost something at the end can have lost part of an escape.
    if (end < text.size()) {
        std::string_view kept = text.substr(start, end - start);
        bool escaped = false;
        size_t hex = 0;
        // Looks back over up to six hex digits for the backslash that would make them an escape.
        while (hex < 6 && hex < kept.size() && is_hex(static_cast<unsigned char>(
                                                   kept[kept.size() - 1 - hex])))
            ++hex;
        if (hex > 0 && kept.size() > hex && kept[kept.size() - 1 - hex] == '\\') {
            escaped = true;
        } else {
            // An odd run of backslashes leaves the last one free to escape the white space; in an
            // even run they escape each other. So "a\" before a space keeps it, and "a\\" does
            // not.
            size_t slashes = 0;
            while (slashes < kept.size() && kept[kept.size() - 1 - slashes] == '\\') ++slashes;
            escaped = slashes % 2 == 1;
        }
        if (escaped) ++end;
    }
    return text.substr(start, end - start);
}

// Splits at commas outside quotes, parentheses and brackets. The pieces are views that keep their
// white space, so the text must outlive them.
TextPieces split_top_level_commas(std::string_view text) {
    if (text.find(',') == std::string_view::npos) return TextPieces(text);
    std::vector<std::string_view> pieces;
    // Every piece ends at a comma or at the end: one allocation holds them all.
    pieces.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1);
    ByteScan scan;
    int parens = 0;
    int brackets = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!scan.outside(c)) continue;
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == '[') ++brackets;
        if (c == ']') --brackets;
        if (c == ',' && parens == 0 && brackets == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last comma is a piece even when it is empty: "a," gives "a" and "".
    pieces.push_back(text.substr(start));
    // Every comma stood inside something, so the one piece needs no vector.
    if (pieces.size() == 1) return TextPieces(pieces[0]);
    return TextPieces(std::move(pieces));
}

// Cuts at ">", "+" and "~" only; a descendant space stays inside a piece. "a b > c" gives the
// piece "a b", a combinator and the piece "c". The pieces are views into the text.
std::vector<ComponentEntry> split_selector_components(std::string_view text) {
    std::vector<ComponentEntry> out;
    ByteScan scan;
    int parens = 0;
    int brackets = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!scan.outside(c)) continue;
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == '[') ++brackets;
        if (c == ']') --brackets;
        if ((c == '>' || c == '+' || c == '~') && parens == 0 && brackets == 0) {
            std::string_view piece = trim_css_whitespace(text.substr(start, i - start));
            // Blank pieces are left out, so "a > > b" yields two combinators side by side, which
            // is the sign check_selector_combinators looks for.
            if (!piece.empty()) out.push_back({piece, false});
            out.push_back({{}, true});
            start = i + 1;
            parens = brackets = 0;
        }
    }
    std::string_view rest = trim_css_whitespace(text.substr(start));
    if (!rest.empty()) out.push_back({rest, false});
    return out;
}

// Gives the texts around each "&" outside parentheses and brackets, always one more than there are
// references. "& + &" gives "", " + " and "".
std::optional<std::vector<std::string_view>> find_parent_selector_refs(std::string_view text) {
    std::vector<size_t> refs;
    ByteScan scan;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!scan.outside(c)) continue;
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == '&' && depth == 0) refs.push_back(i);
    }
    // A single reference needs no combinations and is left to replace_parent_refs.
    if (refs.size() < 2) return std::nullopt;
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t r : refs) {
        parts.push_back(text.substr(start, r - start));
        start = r + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Only quotes, escapes and brackets hide a "&" here. One inside parentheses counts, unlike in
// find_parent_selector_refs, so ":not(&)" gives true.
bool has_top_level_parent_ref(std::string_view text) {
    ByteScan scan;
    int brackets = 0;
    for (char c : text) {
        if (!scan.outside(c)) continue;
        if (c == '[') ++brackets;
        // A stray "]" is ignored, so the count cannot go below zero and hide a later "&".
        if (c == ']' && brackets > 0) --brackets;
        if (c == '&' && brackets == 0) return true;
    }
    return false;
}

// Puts one parent in for each "&" that has_top_level_parent_ref would accept and copies the rest
// unchanged, quoted and escaped text included.
std::string replace_parent_refs(std::string_view child, std::string_view parent) {
    std::string out;
    out.reserve(child.size() + parent.size());
    ByteScan scan;
    int brackets = 0;
    for (char c : child) {
        if (!scan.outside(c)) {
            out += c;
            continue;
        }
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
        if (c == '&' && brackets == 0) {
            out += parent;
            continue;
        }
        out += c;
    }
    return out;
}

// ---- Checks -------------------------------------------------------------------------------

std::optional<std::string> check_attribute_selector_body(Chars body) {
    // Reads what stands between the brackets: an optional namespace, a name, then optionally an
    // operator, a value and a one-letter modifier. The result is the message for the first thing
    // that does not fit, or nothing.
    size_t i = 0;
    auto skip_ws = [&] {
        while (i < body.size() && is_ws(body[i])) ++i;
    };
    // Moves on only when a whole identifier was read.
    auto identifier = [&]() -> bool {
        auto [ok, end] = scan_identifier(body, i);
        if (!ok) return false;
        i = end;
        return true;
    };
    skip_ws();
    if (at_or_zero(body, i) == '*') {
        if (at_or_zero(body, i + 1) != '|') return "expected \"|\".";
        i += 2;
        if (!identifier()) return "Expected identifier.";
    } else if (at_or_zero(body, i) == '|') {
        ++i;
        if (!identifier()) return "Expected identifier.";
    } else {
        if (!identifier()) return "Expected identifier.";
        // The "|" may belong to a namespace, as in "ns|a", or open the operator "|=", so the
        // character after it decides.
        if (at_or_zero(body, i) == '|' && at_or_zero(body, i + 1) != '=') {
            ++i;
            if (!identifier()) return "Expected identifier.";
        }
    }
    skip_ws();
    // A name alone is complete, as in "[disabled]".
    if (i >= body.size()) return std::nullopt;
    char32_t c = body[i];
    if (c == '=') {
        ++i;
    } else if (c == '~' || c == '|' || c == '^' || c == '$' || c == '*') {
        if (at_or_zero(body, i + 1) != '=') return "expected \"=\".";
        i += 2;
    } else {
        return "Expected \"]\".";
    }
    skip_ws();
    if (i >= body.size()) return "Expected identifier.";
    if (body[i] == '"' || body[i] == '\'') {
        // The rest of a quoted value is not looked at; only its end matters.
        i = find_closing_quote(body, i);
    } else if (!identifier()) {
        return "Expected identifier.";
    }
    skip_ws();
    if (i >= body.size()) return std::nullopt;
    // One last letter is a modifier, like the "i" in [type="a" i].
    if (i + 1 == body.size() && is_letter(body[i])) return std::nullopt;
    return "expected \"]\".";
}

// Finds the first character that cannot stand where it does and reports it at its index plus
// `offset`, which is where `t` begins in the whole text. Inside an argument the message asks for
// ")" unless nothing has been read since the start or the last comma.
std::optional<SelectorCheckError> validate_selector_text(Chars t, size_t offset,
                                                         bool in_argument) {
    arena::StackCharge charge(kNestingCharge);
    // With the stack spent the check gives up and reports no error.
    if (util::stack_limit_reached()) return std::nullopt;
    bool at_start = true;
    size_t i = 0;
    // Control characters are refused except the five white-space ones. Quotes are refused as well;
    // those in brackets or in unchecked arguments do not get here, because such runs are skipped
    // whole.
    auto forbidden = [](char32_t c) {
        return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == '"' || c == '$' ||
               c == '\'' || c == '/' || c == '<' || c == '=' || c == '?' || c == '@' ||
               c == '^' || c == '`' || c == 0x7F;
    };
    // Where the compound selector being read began: a "|" of a namespace may follow only its
    // first name or "*" (or open it), so "a|b|c" is refused rather than read as two compounds.
    size_t compound_from = 0;
    auto namespace_bar_allowed = [&](size_t bar) {
        // Covers the empty namespace, as in "|a".
        if (bar == compound_from) return true;
        if (bar == compound_from + 1 && t[compound_from] == '*') return true;
        // In "a|b|c" the bar at 1 follows a plain name and passes. For the bar at 3 the scan from
        // 0 meets the first bar, which is not a name character, so it is refused.
        for (size_t k = compound_from; k < bar; ++k) {
            if (t[k] == '\\') {
                ++k;
                continue;
            }
            if (!is_name_char(t[k])) return false;
        }
        return true;
    };
    while (i < t.size()) {
        char32_t c = t[i];
        if (forbidden(c)) {
            return SelectorCheckError{
                i + offset, !in_argument || at_start ? "expected selector." : "expected \")\"."};
        }
        if (c == ',') {
            at_start = true;
            compound_from = ++i;
            continue;
        }
        if (is_ws(c)) {
            compound_from = ++i;
            continue;
        }
        if (is_combinator_char(c)) {
            at_start = false;
            compound_from = ++i;
            continue;
        }
        if (c == '|' && at_or_zero(t, i + 1) != '=' && !namespace_bar_allowed(i)) {
            return SelectorCheckError{
                i + offset, !in_argument || at_start ? "expected selector." : "expected \")\"."};
        }
        at_start = false;
        if (c == '\\') {
            // The escaped character is skipped unread. Remaining hex digits are name characters
            // and pass by themselves.
            i += 2;
            continue;
        }
        if (c == '[') {
            bool closed = false;
            size_t end = skip_bracket(t, i, &closed);
            // When the bracket is closed, `end` lies one past the "]", so the body stops one
            // earlier. An unclosed body runs to the end of the text.
            size_t body_end = closed ? end - 1 : t.size();
            std::optional<std::string> m =
                check_attribute_selector_body(t.subspan(i + 1, body_end - i - 1));
            // The position reported is that of the "[", not of the character inside that failed.
            if (m) return SelectorCheckError{i + offset, std::move(*m)};
            i = end;
            continue;
        }
        if (c == ':') {
            bool element = at_or_zero(t, i + 1) == ':';
            size_t k = i + (element ? 2 : 1);
            std::string name;
            while (k < t.size() && (is_name_char(t[k]) || t[k] == '\\')) {
                std::optional<EscapedChar> e = read_escaped_char(t, k);
                if (!e) break;
                util::push_char(name, e->c);
                k = e->next;
            }
            // A pseudo without an argument needs no more checking.
            if (at_or_zero(t, k) != '(') {
                i = k;
                continue;
            }
            size_t close = matching_paren(t, k);
            size_t arg_start = k + 1;
            Chars argument = t.subspan(arg_start, std::min(close, t.size()) - arg_start);
            // Compared without its vendor prefix, so a prefixed form is checked like the plain
            // name.
            std::string_view bare = selector::unvendor_name(name);
            std::optional<SelectorCheckError> inner;
            if (!element && (bare == "is" || bare == "not" || bare == "any" || bare == "has" ||
                             bare == "host" || bare == "where" || bare == "matches" ||
                             bare == "current" || bare == "host-context")) {
                inner = validate_selector_text(argument, offset + arg_start, true);
            } else if (!element && (bare == "nth-child" || bare == "nth-last-child")) {
                // Only what follows "of" is a selector. In "2n+1 of .a" the space at 4 is followed
                // by "of", the white space after it is skipped, and the check starts at 8. Without
                // "of" the argument is not checked.
                for (size_t p = 0; p + 2 < argument.size(); ++p) {
                    if (!is_ws(argument[p])) continue;
                    if ((argument[p + 1] | 0x20) != 'o' || (argument[p + 2] | 0x20) != 'f')
                        continue;
                    // Followed by a name character, "of" is merely the start of a longer word.
                    if (p + 3 < argument.size() && is_name_char(argument[p + 3])) continue;
                    size_t rest = p + 3;
                    while (rest < argument.size() && is_ws(argument[rest])) ++rest;
                    inner = validate_selector_text(argument.subspan(rest),
                                                   offset + arg_start + rest, true);
                    break;
                }
            } else if (element && bare == "slotted") {
                inner = validate_selector_text(argument, offset + arg_start, true);
            }
            // The inner call was given the offset of its own text, so its position already counts
            // from the whole one.
            if (inner) return inner;
            i = close >= t.size() ? t.size() : close + 1;
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

// Returns the error, so an empty result means that none was found. Most texts are settled by the
// byte scan alone.
std::optional<SelectorCheckError> is_valid_css_selector_text(std::string_view text) {
    bool suspicious = false;
    for (unsigned char c : text) {
        // These are the forbidden characters of validate_selector_text plus "[" and "|", the only
        // others it can object to. Anything newly refused there must be added here, or this
        // shortcut would let it through.
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == '"' || c == '$' ||
            c == '\'' || c == '/' || c == '<' || c == '=' || c == '?' || c == '@' || c == '[' ||
            c == '^' || c == '`' || c == '|' || c == 0x7F) {
            suspicious = true;
            break;
        }
    }
    if (!suspicious) return std::nullopt;
    std::vector<char32_t> cps = util::collect_chars(text);
    // Positions count decoded characters, not bytes.
    return validate_selector_text(cps, 0, false);
}

// Checks the rest of a text from `index` as an argument; reported positions count from offset +
// index + 1. An index past the end leaves an empty text, which passes.
std::optional<SelectorCheckError> validate_selector_text_from(Chars t, size_t offset,
                                                              size_t index) {
    if (index > t.size()) index = t.size();
    return validate_selector_text(t.subspan(index), offset + index + 1, true);
}

CompileError expected_identifier_error() {
    return diag::error_from_message("Expected identifier.");
}

CompileError expected_bracket_error() {
    return diag::error_from_message("expected \"]\".");
}

std::string trimmed_copy(std::string_view text) {
    return std::string(util::trim_ascii_whitespace(text));
}

// True when a combinator is misplaced. Two in a row are wrong anywhere. One at either end is wrong
// only in an argument, and one at the start is accepted there when `relative_allowed` is set.
bool check_selector_combinators(std::string_view text, bool in_argument, bool relative_allowed) {
    arena::StackCharge charge(kNestingCharge);
    // With the stack spent the answer is false, which bad_combinator takes care not to remember.
    if (util::stack_limit_reached()) return false;
    // "(" is in the set because a fault can lie inside an argument even when the outer text has no
    // combinator.
    if (text.find_first_of("(+>~") == std::string_view::npos) return false;
    std::vector<ComponentEntry> entries = split_selector_components(text);
    if (entries.empty()) return false;
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].combinator && entries[i - 1].combinator) return true;
    if (in_argument) {
        if (entries.back().combinator) return true;
        if (entries.front().combinator && !relative_allowed) return true;
    }
    // Next come the arguments of the pseudos, which the split above kept whole inside their
    // pieces.
    for (const ComponentEntry& e : entries) {
        if (e.combinator || e.piece.find('(') == std::string_view::npos) continue;
        std::vector<char32_t> t = util::collect_chars(e.piece);
        size_t i = 0;
        while (i < t.size()) {
            char32_t c = t[i];
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '[') {
                i = skip_bracket(t, i);
                continue;
            }
            if (c != ':') {
                ++i;
                continue;
            }
            size_t k = i + 1;
            if (at_or_zero(t, k) == ':') ++k;
            size_t name_start = k;
            while (k < t.size() && (is_name_char(t[k]) || t[k] == '\\')) {
                if (t[k] == '\\') ++k;
                ++k;
            }
            // An escape at the very end may have carried `k` past the text.
            k = std::min(k, t.size());
            if (at_or_zero(t, k) != '(') {
                i = k;
                continue;
            }
            std::string name = ascii_lower(chars_text(t, name_start, k));
            size_t close = matching_paren(t, k);
            std::string argument = chars_text(t, k + 1, close);
            static constexpr std::string_view kNames[] = {
                "is",      "not",     "any",     "has",     "host",
                "where",   "matches", "current", "slotted", "host-context"};
            if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) {
                for (std::string_view piece : split_top_level_commas(argument)) {
                    std::string_view p = util::trim_ascii_whitespace(piece);
                    if (p.empty()) continue;
                    // ":has(> a)" passes and ":not(> a)" does not, because only "has" allows a
                    // leading combinator. Blank pieces between commas are passed over above.
                    if (check_selector_combinators(p, true, name == "has")) return true;
                }
            }
            i = close >= t.size() ? t.size() : close + 1;
        }
    }
    return false;
}

// Gives one flag for each piece that is not blank: 1 when a line feed separates it from the entry
// before. "a,\nb" gives 0, 1 and "a, b" gives 0, 0. With `nested` set, line feeds directly after
// the leading name do not count.
SelectorLineBreaks selector_line_breaks(std::string_view text, bool nested) {
    std::string reduced;
    std::string_view used = text;
    if (nested) {
        std::vector<char32_t> t = util::collect_chars(text);
        size_t i = 0;
        if (i < t.size() && (t[i] == '#' || t[i] == '*' || t[i] == '.' || t[i] == ':')) {
            ++i;
            while (i < t.size() && is_ws(t[i])) ++i;
        }
        // Ranges of white space to leave out, collected from left to right; the copy loop below
        // relies on that order.
        std::vector<std::pair<size_t, size_t>> removable;
        char32_t c0 = at_or_zero(t, i);
        char32_t c1 = at_or_zero(t, i + 1);
        bool starts = is_name_start(c0) || c0 == '\\' ||
                      (c0 == '-' && (is_name_start(c1) || c1 == '-' || c1 == '\\'));
        if (starts) {
            size_t k = i;
            while (k < t.size() && (is_name_char(t[k]) || t[k] == '\\')) {
                if (t[k] == '\\') {
                    size_t e = k + 1;
                    if (e < t.size() && is_hex(t[e])) {
                        size_t n = 0;
                        while (e < t.size() && n < 6 && is_hex(t[e])) ++e, ++n;
                        // The white space that ends a hex escape is part of the name, so a line
                        // feed there is left out too.
                        if (e < t.size() && is_ws(t[e])) {
                            removable.push_back({e, e + 1});
                            ++e;
                        }
                    } else if (e < t.size()) {
                        ++e;
                    }
                    k = e;
                    continue;
                }
                ++k;
            }
            size_t ws_end = k;
            while (ws_end < t.size() && is_ws(t[ws_end])) ++ws_end;
            // For "a\n, b" the line feed at 1 is left out and the flags are 0, 0; without `nested`
            // they would be 0, 1. White space before a ":" stays.
            if (ws_end > k && at_or_zero(t, ws_end) != ':') removable.push_back({k, ws_end});
        }
        bool has_feed = false;
        for (auto [a, b] : removable)
            for (size_t k = a; k < b; ++k)
                if (t[k] == '\n') has_feed = true;
        // Without a line feed in those ranges the answer is the same either way, so the text is
        // not rebuilt.
        if (has_feed) {
            std::vector<char32_t> kept;
            size_t r = 0;
            for (size_t k = 0; k < t.size(); ++k) {
                while (r < removable.size() && k >= removable[r].second) ++r;
                if (r < removable.size() && k >= removable[r].first && k < removable[r].second)
                    continue;
                kept.push_back(t[k]);
            }
            reduced = util::string_from_chars(kept);
            used = reduced;
        }
    }
    SelectorLineBreaks out;
    bool carried = false;        // a line feed in all-white-space pieces since the last entry
    bool previous_tail = false;  // the previous non-empty piece has a line feed after its lead
    bool first_piece = true;
    for (std::string_view piece : split_top_level_commas(used)) {
        size_t lead = 0;
        while (lead < piece.size() && is_ws(static_cast<unsigned char>(piece[lead]))) ++lead;
        if (lead == piece.size()) {
            // A feed in a blank first piece is not carried, since no entry comes before it.
            if (!first_piece && piece.find('\n') != std::string_view::npos) carried = true;
            first_piece = false;
            continue;
        }
        bool own_lead = piece.substr(0, lead).find('\n') != std::string_view::npos;
        // The feed may stand before this piece, at the end of or within the previous one, or in
        // blank pieces between them. The first entry is always 0.
        bool entry = !first_piece && !out.empty() && (own_lead || previous_tail || carried);
        out.push_back(entry ? 1 : 0);
        previous_tail = piece.substr(lead).find('\n') != std::string_view::npos;
        carried = false;
        first_piece = false;
    }
    return out;
}

// ---- Output form --------------------------------------------------------------------------

bool is_simple_selector_text(std::string_view text) {
    // True when the text is already in its final form and can be copied unchanged. Commas,
    // parentheses, combinators, brackets, quotes and escapes all rule it out, as do an outer space
    // and two spaces in a row, since normalising might alter those.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    char prev = 0;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '#' || c == '-' || c == '.' || c == ':' || c == '_' || c == '%' || c == ' ';
        if (!ok || (c == ' ' && prev == ' ')) return false;
        prev = c;
    }
    return true;
}

namespace {

// Normalised forms of selector texts without parentheses, kept on the thread from one
// compilation to the next: there the form is the text's alone. A parenthesised argument is
// rewritten within the stack still left, which a remembered form would not check, so those
// texts are normalised each time.
struct NormalizedSelectorMemory : util::TextMemory<std::string> {
    NormalizedSelectorMemory() : util::TextMemory<std::string>(8192, 1 << 20) {}
};

std::string remembered_normal_form(std::string_view text) {
    if (text.find('(') != std::string_view::npos) return normalize_selector_text(text);
    NormalizedSelectorMemory& memory = arena::ThreadRecord<NormalizedSelectorMemory>::get();
    if (const std::string* known = memory.find(text)) return *known;
    std::string normalized = normalize_selector_text(text);
    memory.remember(text, normalized, normalized.size());
    return normalized;
}

}  // namespace

// Also reports whether the text skipped normalising and whether it holds a "%", so that callers
// need not scan it again.
PreparedSelector prepare_selector_text(std::string_view text) {
    if (is_simple_selector_text(text))
        return {std::string(text), true, text.find('%') != std::string_view::npos};
    std::string normalized = remembered_normal_form(text);
    // Read from the normalised text, and before that text is moved into the result.
    bool percent = normalized.find('%') != std::string::npos;
    return {std::move(normalized), false, percent};
}

// Copies the name at `pos` and moves `pos` past it. Where no name stands, nothing is added and
// `pos` stays, so a loop that calls this must be sure of a name or make progress by itself.
void copy_selector_name(Chars t, size_t& pos, std::string& out) {
    size_t start = pos;
    // The run is measured raw first and decoded as a whole only if an escape was met.
    bool escaped = false;
    size_t i = pos;
    while (i < t.size()) {
        if (is_name_char(t[i])) {
            ++i;
        } else if (t[i] == '\\') {
            escaped = true;
            ++i;
            if (i < t.size() && is_hex(t[i])) {
                size_t n = 0;
                while (i < t.size() && n < 6 && is_hex(t[i])) ++i, ++n;
                if (i < t.size() && is_ws(t[i])) ++i;
            } else if (i < t.size()) {
                ++i;
            }
        } else {
            break;
        }
    }
    pos = i;
    std::string run = chars_text(t, start, i);
    out += escaped ? selector::parse::unescape_identifier(run) : run;
}

// Drops the quotes when what is inside can stand alone as a name: "abc" loses them, while "1a",
// "--x" and an empty value keep them. Anything with a backslash is kept as it is.
std::string unquote_attribute_value(std::string_view text) {
    if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') ||
        text.back() != text.front())
        return std::string(text);
    std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.find('\\') != std::string_view::npos) return std::string(text);
    std::vector<char32_t> t = util::collect_chars(inner);
    size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !is_name_start(t[i])) return std::string(text);
    for (++i; i < t.size(); ++i)
        if (!is_name_char(t[i])) return std::string(text);
    return std::string(inner);
}

namespace {

// Pass 1: white-space runs to one space (a line feed after a comma inside parentheses kept),
// quoted runs and escapes copied.
std::vector<char32_t> collapse_whitespace(Chars t) {
    std::vector<char32_t> out;
    out.reserve(t.size());
    int depth = 0;
    // Starts true, so that leading white space writes nothing.
    bool just_wrote_ws = true;
    size_t i = 0;
    while (i < t.size()) {
        char32_t c = t[i];
        if (is_ws(c)) {
            bool feed = false;
            while (i < t.size() && is_ws(t[i])) {
                if (t[i] == '\n') feed = true;
                ++i;
            }
            if (just_wrote_ws) continue;
            // In ":is(a,\n  b)" the run after the comma becomes one line feed; the same run
            // outside parentheses becomes a space.
            out.push_back(depth > 0 && feed && !out.empty() && out.back() == ',' ? '\n' : ' ');
            just_wrote_ws = true;
            continue;
        }
        just_wrote_ws = false;
        // Inside quotes white space is part of the value, so the run is copied up to its closing
        // quote, or to the end.
        if (c == '"' || c == '\'') {
            size_t k = i + 1;
            out.push_back(c);
            while (k < t.size()) {
                out.push_back(t[k]);
                if (t[k] == '\\' && k + 1 < t.size()) {
                    out.push_back(t[k + 1]);
                    k += 2;
                    continue;
                }
                if (t[k] == c) {
                    ++k;
                    break;
                }
                ++k;
            }
            i = k;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == '\\') {
            out.push_back(c);
            ++i;
            if (i < t.size() && is_hex(t[i])) {
                size_t n = 0;
                while (i < t.size() && n < 6 && is_hex(t[i])) out.push_back(t[i++]), ++n;
                // This space ends the escape and does not count as written white space, so a
                // descendant space after it is still written: after "\31" two spaces stay two.
                if (i < t.size() && is_ws(t[i])) {
                    out.push_back(' ');
                    ++i;
                }
            } else if (i < t.size()) {
                out.push_back(t[i++]);
            }
            continue;
        }
        out.push_back(c);
        ++i;
    }
    // Only a space that stands for a white-space run is dropped; one that ends an escape stays.
    if (just_wrote_ws && !out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void pop_trailing_spaces(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
}

// A hyphen starts a name only when a name start, a second hyphen or an escape follows.
bool is_pass2_name_start(Chars t, size_t i) {
    char32_t c = t[i];
    if (is_name_start(c) || c == '\\') return true;
    if (c == '-') {
        char32_t d = at_or_zero(t, i + 1);
        return is_name_start(d) || d == '-' || d == '\\';
    }
    return false;
}

// The unterminated attribute selector "[..." to the end of the text.
void format_open_attribute(Chars t, size_t i, std::string& out) {
    size_t start = i;  // at "["
    size_t k = i + 1;
    auto skip_ws = [&] {
        while (k < t.size() && is_ws(t[k])) ++k;
    };
    // The way out for anything that does not read as name, operator, value and modifier: the text
    // is kept, only trimmed after the bracket.
    auto as_is = [&] {
        out += '[';
        out += util::trim_ascii_whitespace(chars_text(t, start + 1, t.size()));
    };
    skip_ws();
    size_t name_start = k;
    while (k < t.size() && (is_name_char(t[k]) || t[k] == '*' || t[k] == '|' || t[k] == '\\')) {
        if (t[k] == '\\' && k + 1 < t.size()) ++k;
        ++k;
    }
    k = std::min(k, t.size());
    std::string name = chars_text(t, name_start, k);
    if (name.empty()) return as_is();
    skip_ws();
    std::string op;
    if (k < t.size() && t[k] == '=') {
        op = "=";
        // For the two-character operators the "=" is tested first, so a lone "$" or "~" falls
        // through to as_is.
        ++k;
    } else if (k + 1 < t.size() && t[k + 1] == '=' &&
               (t[k] == '$' || t[k] == '*' || t[k] == '^' || t[k] == '|' || t[k] == '~')) {
        util::push_char(op, t[k]);
        op += '=';
        k += 2;
    } else if (k < t.size()) {
        return as_is();
    }
    std::string value;
    if (!op.empty()) {
        skip_ws();
        size_t v = k;
        if (k < t.size() && (t[k] == '"' || t[k] == '\'')) {
            k = find_closing_quote(t, k);
        } else {
            while (k < t.size() && !is_ws(t[k])) ++k;
        }
        // The quotes go when the value does not need them, so [a = "b" without its bracket becomes
        // [a=b. No "]" is added.
        value = unquote_attribute_value(chars_text(t, v, k));
        skip_ws();
    }
    out += '[';
    if (k >= t.size()) {
        out += name + op + value;
        return;
    }
    if (!op.empty() && k + 1 == t.size() && is_letter(t[k])) {
        out += name + op + value + ' ';
        util::push_char(out, t[k]);
        return;
    }
    // The bracket written above is taken back, because as_is writes its own.
    out.pop_back();
    as_is();
}

// Pass 2: writes each simple selector in its final form. It relies on pass 1 for single spaces,
// because it copies the white space it meets.
void format_selector(Chars t, std::string& out) {
    // True after a simple selector with nothing between it and the next character. A name that
    // follows directly gets a space: "[a]b" becomes "[a] b".
    bool part_ended = false;
    size_t i = 0;
    auto name_part = [&](bool space_first) {
        if (space_first && part_ended && !out.empty() && out.back() != ' ') out += ' ';
        if (t[i] == '*') {
            out += '*';
            ++i;
        } else if (t[i] != '|') {
            copy_selector_name(t, i, out);
        }
        // A bar followed by "=" is not a namespace and is left for the main loop.
        if (at_or_zero(t, i) == '|' && at_or_zero(t, i + 1) != '=') {
            out += '|';
            ++i;
            if (at_or_zero(t, i) == '*') {
                out += '*';
                ++i;
            } else {
                copy_selector_name(t, i, out);
            }
        }
        part_ended = true;
    };
    while (i < t.size()) {
        char32_t c = t[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            util::push_char(out, c);
            ++i;
            part_ended = false;
            continue;
        }
        if (is_combinator_char(c)) {
            // Spaces on both sides are taken away and one is written on each, so "a>b" and "a  >
            // b" come out alike. A combinator at the very start leaves a space in front, which
            // normalize_selector_text trims.
            pop_trailing_spaces(out);
            out += ' ';
            util::push_char(out, c);
            out += ' ';
            ++i;
            while (i < t.size() && t[i] == ' ') ++i;
            part_ended = false;
            continue;
        }
        if (c == '#' || c == '%' || c == '.') {
            util::push_char(out, c);
            ++i;
            copy_selector_name(t, i, out);
            part_ended = true;
            continue;
        }
        // A "*" before a namespace bar is left to name_part, which writes both sides of the bar.
        if (c == '*' && !(at_or_zero(t, i + 1) == '|' && at_or_zero(t, i + 2) != '=')) {
            out += '*';
            ++i;
            part_ended = true;
            continue;
        }
        if (c == ':') {
            // The pseudo is first written raw from here on, so that a rewritten form can replace
            // exactly this part.
            size_t start = out.size();
            bool element = at_or_zero(t, i + 1) == ':';
            out += element ? "::" : ":";
            i += element ? 2 : 1;
            size_t name_at = out.size();
            copy_selector_name(t, i, out);
            std::string name = out.substr(name_at);
            if (at_or_zero(t, i) == '(') {
                out += '(';
                ++i;
                while (i < t.size() && t[i] == ' ') ++i;
                // The argument is copied up to the ")" that brings the depth back to 0. Without
                // one the rest of the text is taken and no ")" is written.
                int depth = 1;
                bool closed = false;
                while (i < t.size()) {
                    char32_t d = t[i];
                    if (d == '\\') {
                        util::push_char(out, d);
                        if (i + 1 < t.size()) util::push_char(out, t[i + 1]);
                        i += 2;
                        continue;
                    }
                    if (d == '(') ++depth;
                    if (d == ')' && --depth == 0) {
                        closed = true;
                        break;
                    }
                    util::push_char(out, d);
                    ++i;
                }
                if (closed) {
                    // Spaces before the ")" are dropped for every single-colon pseudo, but for a
                    // "::" one only when its argument is a selector.
                    std::string bare(selector::unvendor_name(ascii_lower(name)));
                    bool selector_like =
                        !element || bare == "cue" || bare == "cue-region" || bare == "slotted";
                    if (selector_like) pop_trailing_spaces(out);
                    out += ')';
                    ++i;
                }
            }
            std::string written = out.substr(start);
            // The rewriters are tried in turn, and when neither has an answer the raw text stands.
            std::optional<std::string> rewritten = selector::parse_pseudo_selector(written);
            if (!rewritten) rewritten = selector::parse_pseudo_with_selector_arg(written);
            if (rewritten) {
                out.resize(start);
                out += *rewritten;
            }
            part_ended = true;
            continue;
        }
        if (c == '[') {
            bool closed = false;
            size_t end = skip_bracket(t, i, &closed);
            if (closed) {
                out += selector::parse::normalize_attribute_selector(chars_text(t, i, end));
                i = end;
            } else {
                // Nothing can follow an unclosed bracket, so this takes the text to its end.
                format_open_attribute(t, i, out);
                i = t.size();
            }
            part_ended = true;
            continue;
        }
        if (is_pass2_name_start(t, i) || (c == '|' && at_or_zero(t, i + 1) != '=') ||
            (c == '*' && at_or_zero(t, i + 1) == '|')) {
            name_part(true);
            continue;
        }
        // Anything else is copied, with what follows it, until a character handled above.
        util::push_char(out, c);
        ++i;
        while (i < t.size()) {
            char32_t d = t[i];
            // The name continues what was just copied, so it gets no space: in "10px" the digits
            // are copied and "px" is joined to them.
            if (is_pass2_name_start(t, i)) {
                name_part(false);
                break;
            }
            if (d == ' ' || d == '\t' || d == '\n' || d == '\r' || is_combinator_char(d) ||
                d == '#' || d == '%' || d == '.' || d == '*' || d == ':' || d == '[' ||
                (d == '|' && at_or_zero(t, i + 1) != '='))
                break;
            util::push_char(out, d);
            ++i;
        }
    }
}

}  // namespace

// Runs both passes. White space alone gives an empty text.
std::string normalize_selector_text(std::string_view text) {
    std::vector<char32_t> decoded = util::collect_chars(text);
    std::vector<char32_t> collapsed = collapse_whitespace(decoded);
    if (collapsed.empty()) return {};
    std::string out;
    out.reserve(text.size());
    format_selector(collapsed, out);
    // Trimmed with escapes in mind, so that a space ending a final hex escape is kept.
    return std::string(trim_css_whitespace(out));
}

namespace {
// Charges a text about to be added; false (and `over` set) once the list passes the bound.
bool charge_selector_text(SelectorTextList& list, size_t size) {
    // `over` stays set, so later texts are refused even if they would be small enough.
    if (list.over) return false;
    // The string object is counted along with the characters, so a great many tiny texts also
    // reach the bound.
    list.bytes += size + sizeof(std::string);
    if (list.bytes > kTextLimit) list.over = true;
    return !list.over;
}
}  // namespace

// Takes the text over and stores it, normalised unless it is simple. The charge comes first and
// uses the given length, so a refused text costs no normalising.
void parse_selector_text(SelectorTextList& list, std::string text, bool line_break) {
    if (!charge_selector_text(list, text.size())) return;
    if (is_simple_selector_text(text)) {
        // Must be read before the text is moved away.
        if (text.find('%') != std::string::npos) list.has_percent = true;
        list.texts.push_back(std::move(text));
    } else {
        std::string normalized = remembered_normal_form(text);
        list.has_normalized_text = true;
        if (normalized.find('%') != std::string::npos) list.has_percent = true;
        list.texts.push_back(std::move(normalized));
    }
    // One flag goes in for each text stored. A refused text adds neither, so the two lists stay in
    // step.
    if (list.track_line_breaks) list.line_breaks.push_back(line_break ? 1 : 0);
}

// The same for text the caller only views: a copy is made once the charge has passed.
void push_parsed_part(SelectorTextList& list, std::string_view text, bool line_break) {
    if (!charge_selector_text(list, text.size())) return;
    PreparedSelector p = prepare_selector_text(text);
    if (!p.simple) list.has_normalized_text = true;
    if (p.has_percent) list.has_percent = true;
    list.texts.push_back(std::move(p.text));
    if (list.track_line_breaks) list.line_breaks.push_back(line_break ? 1 : 0);
}

namespace {

// The answers for texts without parentheses, kept on the thread from one compilation to the
// next: there the answer is the text's alone. The check's own stack guard still runs where a
// remembered text is met, and where it trips the text is read again.
struct CombinatorAnswerMemory : util::TextMemory<bool> {
    CombinatorAnswerMemory() : util::TextMemory<bool>(8192, 1 << 20) {}
};

// Adds the one fault check_selector_combinators allows outside arguments, a combinator at the end
// of the text. One at the start is still accepted.
bool read_combinators(const std::string& t) {
    if (check_selector_combinators(t, false, false)) return true;
    std::vector<ComponentEntry> parts = split_selector_components(t);
    return !parts.empty() && parts.back().combinator;
}

bool bad_combinator(const std::string& t) {
    if (t.find('(') != std::string::npos) return read_combinators(t);
    CombinatorAnswerMemory& memory = arena::ThreadRecord<CombinatorAnswerMemory>::get();
    if (const bool* known = memory.find(t)) {
        // Charges what the check itself would, so a remembered answer is used only where the check
        // could have run.
        arena::StackCharge charge(kNestingCharge);
        if (!util::stack_limit_reached()) return *known;
    }
    const bool answer = read_combinators(t);
    // With the stack spent, false may only mean that the check gave up, so it must not be kept for
    // later.
    if (!util::stack_limit_reached()) memory.remember(t, answer);
    return answer;
}

}  // namespace

// True when some text has a misplaced combinator; "a > b" alone does not count. "(" is in the
// filter because the fault may lie in an argument.
bool has_combinator_characters(std::span<const std::string> texts) {
    for (const std::string& t : texts) {
        if (t.find_first_of(">+~(") == std::string::npos) continue;
        if (bad_combinator(t)) return true;
    }
    return false;
}

// ---- Parent references --------------------------------------------------------------------

std::optional<std::string> substitute_parent_in_arguments(std::span<const std::string> parents,
                                                          std::string_view text) {
    // An empty result means that this way does not apply, not that something failed, and callers
    // then try the next one.
    if (text.find('&') == std::string_view::npos) return std::nullopt;
    std::vector<char32_t> t = util::collect_chars(text);
    std::string out;
    out.reserve(text.size() * 2);
    char32_t quote = 0;
    int64_t parens = 0;
    int64_t brackets = 0;
    bool substituted = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        if (quote) {
            util::push_char(out, c);
            if (c == '\\' && i + 1 < t.size()) {
                // The escaped character is copied together with its backslash, so an escaped quote
                // does not end the run.
                util::push_char(out, t[++i]);
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            util::push_char(out, c);
            continue;
        }
        if (c == '\\') {
            util::push_char(out, c);
            if (i + 1 < t.size()) util::push_char(out, t[++i]);
            continue;
        }
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
        if (c != '&' || brackets > 0) {
            util::push_char(out, c);
            continue;
        }
        // A "&" outside parentheses needs one text for each parent, so everything written so far
        // is given up.
        if (parens == 0) return std::nullopt;
        size_t k = i + 1;
        // Name characters directly after the "&" are a suffix for every parent: with parents "a"
        // and "b", ":not(&-x)" becomes ":not(a-x, b-x)".
        while (k < t.size() && (is_letter(t[k]) || is_digit(t[k]) || t[k] >= 0x80 ||
                                t[k] == '-' || t[k] == '_'))
            ++k;
        char32_t after = at_or_zero(t, k);
        // More of the compound follows, and a list put in front of it would attach it to the last
        // parent only: "&.c" would turn into "a, b.c".
        if (after == '#' || after == '%' || after == '&' || after == '.' || after == ':' ||
            after == '[' || after == '\\')
            return std::nullopt;
        std::string suffix = chars_text(t, i + 1, k);
        // Each reference writes all the parents, so the length is tested within the loop and not
        // just after it.
        for (size_t p = 0; p < parents.size() && out.size() <= kTextLimit; ++p) {
            if (p) out += ", ";
            out += parents[p];
            out += suffix;
        }
        substituted = true;
        // Past the bound the text is given as it is: adding it to a list fails the rule.
        if (out.size() > kTextLimit) return out;
        // One less, because the loop's own step follows.
        i = k - 1;
    }
    if (!substituted) return std::nullopt;
    return out;
}

// Writes one text for every way to choose a parent for each reference. With "a" and "b" for "& +
// &" the order is a + a, a + b, b + a, b + b.
void expand_parent_references(std::span<const std::string> parents,
                              std::span<const uint8_t> parent_flags,
                              std::span<const std::string_view> parts, SelectorTextList& out) {
    if (parents.empty() || parts.size() < 2) return;
    const size_t refs = parts.size() - 1;
    // The parent chosen for each reference, counted like the digits of a number with the last one
    // moving fastest.
    std::vector<size_t> index(refs, 0);
    while (!out.over) {
        std::string text(parts[0]);
        bool flag = false;
        // A text past the bound is refused by the list anyway, so building it further would be
        // wasted.
        for (size_t r = 0; r < refs && text.size() <= kTextLimit; ++r) {
            text += parents[index[r]];
            text += parts[r + 1];
            // One parent from a new line is enough to mark the whole text.
            if (index[r] < parent_flags.size() && parent_flags[index[r]]) flag = true;
        }
        // References inside parentheses were not among the parts and are still in the text; here
        // they receive the full parent list.
        if (std::optional<std::string> s = substitute_parent_in_arguments(parents, text))
            text = std::move(*s);
        parse_selector_text(out, std::move(text), flag);
        size_t r = refs;
        while (r > 0) {
            --r;
            if (++index[r] < parents.size()) break;
            // This digit has run through, so the next one to the left moves on. When the first has
            // run through, every choice has been written.
            index[r] = 0;
            if (r == 0) return;
        }
    }
}

// A parent such as "a >" can be followed by a descendant but not by more of the same compound: "&
// b" is accepted and "&.b" is an error.
Status check_parent_in_compound(std::string_view child, std::string_view parent) {
    std::string_view trimmed = util::trim_end_whitespace(parent);
    while (!trimmed.empty() && is_ws(static_cast<unsigned char>(trimmed.back())))
        trimmed.remove_suffix(1);
    if (trimmed.empty()) return ok_status();
    char last = trimmed.back();
    if (last != '+' && last != '>' && last != '~') return ok_status();
    std::vector<char32_t> t = util::collect_chars(child);
    char32_t quote = 0;
    int brackets = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        // Tested before the quotes, so that an escaped quote neither opens nor closes a run.
        if (c == '\\') {
            ++i;
            continue;
        }
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
        if (c != '&' || brackets > 0) continue;
        // Only the character directly after the "&" decides; a space, a combinator, a comma, a ")"
        // or the end leaves the parent standing alone.
        char32_t n = at_or_zero(t, i + 1);
        bool glued = is_letter(n) || is_digit(n) || n >= 0x80 || n == '#' || n == '%' ||
                     n == '-' || n == '.' || n == ':' || n == '[' || n == '\\' || n == '_';
        if (glued)
            return diag::error_from_message("Selector \"" + std::string(trimmed) +
                                            "\" can't be used as a parent in a compound selector.");
    }
    return ok_status();
}

// Tries the ways to place the parents from the most special to the plainest: within arguments,
// several references, one for each parent, and put in front. The first that applies does the work.
Status resolve_against_parents(const ParentContext& ctx, size_t own_flag_index,
                               std::string_view piece, SelectorTextList& out) {
    // The flag lists may be shorter than the lists they belong to; a missing flag counts as false.
    auto parent_flag = [&](size_t i) { return i < ctx.parent_flags.size() && ctx.parent_flags[i]; };
    bool own = own_flag_index < ctx.own_flags.size() && ctx.own_flags[own_flag_index];
    // Without a "&" the piece is only put after each parent.
    const bool refers = piece.find('&') != std::string_view::npos;
    if (!refers) {
        for (size_t i = 0; i < ctx.parents.size() && !out.over; ++i) {
            std::string text;
            text.reserve(ctx.parents[i].size() + 1 + piece.size());
            text += ctx.parents[i];
            text += ' ';
            text += piece;
            parse_selector_text(out, std::move(text), parent_flag(i) || own);
        }
        return ok_status();
    }
    // One text now holds all the parents, so no single parent's line break applies to it.
    if (std::optional<std::string> s = substitute_parent_in_arguments(ctx.parents, piece)) {
        parse_selector_text(out, std::move(*s), false);
        return ok_status();
    }
    if (std::optional<std::vector<std::string_view>> parts = find_parent_selector_refs(piece)) {
        // All parents are checked before anything is added, so an error here leaves the list as it
        // was.
        for (const std::string& p : ctx.parents)
            if (Status st = check_parent_in_compound(piece, p); !st) return st;
        expand_parent_references(ctx.parents, ctx.parent_flags, *parts, out);
        return ok_status();
    }
    // One text for each parent. This also takes ":not(&.c)", which could not receive the whole
    // list: "a" and "b" give ":not(a.c)" and ":not(b.c)". Texts of earlier parents are already in
    // the list if a later one is refused.
    if (has_top_level_parent_ref(piece)) {
        for (size_t i = 0; i < ctx.parents.size() && !out.over; ++i) {
            if (Status st = check_parent_in_compound(piece, ctx.parents[i]); !st) return st;
            parse_selector_text(out, replace_parent_refs(piece, ctx.parents[i]), parent_flag(i));
        }
        return ok_status();
    }
    // The "&" stands in quotes, in brackets or behind a backslash and is plain text, so the piece
    // is treated as if it had none.
    for (size_t i = 0; i < ctx.parents.size() && !out.over; ++i) {
        std::string text = ctx.parents[i];
        text += ' ';
        text += piece;
        parse_selector_text(out, std::move(text), parent_flag(i) || own);
    }
    return ok_status();
}

// Follows the same order as resolve_against_parents, but a child without a reference is not put
// after the parents.
Status resolve_without_nesting(std::span<const std::string> parents,
                               std::span<const uint8_t> parent_flags, std::string_view child,
                               bool own_flag, SelectorTextList& out) {
    if (std::optional<std::string> s = substitute_parent_in_arguments(parents, child)) {
        parse_selector_text(out, std::move(*s), false);
        return ok_status();
    }
    if (std::optional<std::vector<std::string_view>> parts = find_parent_selector_refs(child)) {
        for (const std::string& p : parents)
            if (Status st = check_parent_in_compound(child, p); !st) return st;
        expand_parent_references(parents, parent_flags, *parts, out);
        return ok_status();
    }
    if (has_top_level_parent_ref(child)) {
        for (size_t i = 0; i < parents.size() && !out.over; ++i) {
            if (Status st = check_parent_in_compound(child, parents[i]); !st) return st;
            bool flag = i < parent_flags.size() && parent_flags[i];
            parse_selector_text(out, replace_parent_refs(child, parents[i]), flag);
        }
        return ok_status();
    }
    // Nothing in the child refers to a parent, so it is added once, with only its own flag.
    push_parsed_part(out, child, own_flag);
    return ok_status();
}

}  // namespace lirra::eval
