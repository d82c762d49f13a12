/*
 * Turns selector text into structured selectors and brings names and attribute selectors into one
 * spelling, so that different ways of writing the same thing mostly end up as the same text.
 * parse_selector splits a list at its outer commas, parse_selector_text takes each piece as
 * alternating combinators and compounds, and parse_complex_selectors reads one compound, moving a
 * shared position forward as it goes. A piece that cannot be parsed gives no value, and that
 * result is passed up and ends the whole parse. A further entry point remembers finished parses by
 * their text, together with the stack they used, and shares them as constant objects.
 */
#include "selector/parse.h"

#include <algorithm>
#include <memory>

#include "arena/arena.h"
#include "selector/pseudo.h"
#include "util/name_table.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::selector {
namespace {

bool is_ws(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool is_hex(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return static_cast<int>(c - 'A' + 10);
}
bool is_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_ident_char(char32_t c) {
    return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c >= 0x80;
}
// Zero, surrogates and values above 0x10FFFF are replaced by U+FFFD. Callers read at most six hex
// digits, so `v` is at most 0xFFFFFF and cannot overflow before it gets here.
char32_t checked_code_point(uint32_t v) {
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0xFFFD;
    return v;
}

// Skips a quoted run starting at the quote at `i`; returns the index after the closing quote, or
// `end` when it is unterminated.
size_t skip_quoted(std::span<const char32_t> t, size_t end, size_t i) {
    char32_t q = t[i++];
    while (i < end) {
        if (t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] == q) return i + 1;
        ++i;
    }
    return end;
}

// Needs from <= to <= t.size(); nothing is clamped here, so callers limit positions that a
// backslash pair may have pushed past the end.
std::string text_of(std::span<const char32_t> t, size_t from, size_t to) {
    return util::string_from_chars(t.subspan(from, to - from));
}

}  // namespace

std::optional<SelectorList> parse_selector(std::string_view text) {
    arena::StackCharge charge(8192);
    // An exhausted stack gives the same empty result as a malformed selector, so the caller cannot
    // tell the two apart from the return value alone.
    if (util::stack_limit_reached()) return std::nullopt;
    SelectorList list;
    for (const std::string& part : parse::split_selector_list(text)) {
        std::string_view trimmed = util::trim_ascii_whitespace(part);
        // Empty pieces are skipped, so "a,,b" gives two selectors, while a text of nothing but
        // commas and white space leaves the list empty and gives no value.
        if (trimmed.empty()) continue;
        std::optional<ComplexSelector> complex = parse::parse_selector_text(trimmed);
        if (!complex) return std::nullopt;
        list.push_back(std::move(*complex));
    }
    if (list.empty()) return std::nullopt;
    return list;
}

namespace parse {

// Splits only at commas outside quotes, parentheses and brackets: ":is(a,b),c" gives ":is(a,b)"
// and "c". Pieces keep their white space and escapes as written, and the result has at least one
// element, an empty string for empty text. Nothing is validated here.
std::vector<std::string> split_selector_list(std::string_view text) {
    std::vector<std::string> parts(1);
    std::vector<char32_t> t = util::collect_chars(text);
    int parens = 0;
    int brackets = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        // Fetched anew for each character, because emplace_back below may move the strings and
        // leave an older reference dangling.
        std::string& cur = parts.back();
        if (c == '"' || c == '\'') {
            size_t end = skip_quoted(t, t.size(), i);
            cur += text_of(t, i, end);
            // The loop's own ++i then lands on the first character after the quoted run.
            i = end - 1;
            continue;
        }
        // Copies the escaped character along with its backslash, so an escaped comma or
        // parenthesis neither splits the list nor changes the depth.
        if (c == '\\') {
            util::push_char(cur, c);
            if (i + 1 < t.size()) util::push_char(cur, t[++i]);
            continue;
        }
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (c == '[') ++brackets;
        if (c == ']') --brackets;
        // Both counts must be exactly zero. An unmatched closing bracket takes its count below
        // zero, and the commas after it then stay in the piece.
        if (c == ',' && parens == 0 && brackets == 0) {
            parts.emplace_back();
            continue;
        }
        util::push_char(cur, c);
    }
    return parts;
}

// Combinators are collected in `pending` and stored with the compound that follows them; what is
// left at the end becomes trailing_combinators. "> a + b ~" gives a with Child, b with
// NextSibling, and a trailing FollowingSibling. Compounds separated by white space alone have an
// empty combinator list. Text of combinators only is accepted, with no components; blank text is
// not.
std::optional<ComplexSelector> parse_selector_text(std::string_view text) {
    std::vector<char32_t> t = util::collect_chars(text);
    ComplexSelector result;
    {
        // One component per run of compound text; reserving them avoids regrowing the list.
        size_t runs = 0;
        bool in_run = false;
        for (char32_t c : t) {
            const bool boundary = is_ws(c) || c == '>' || c == '+' || c == '~';
            if (!boundary && !in_run) ++runs;
            in_run = !boundary;
        }
        // Only a hint for the allocation. It ignores nesting and can be too high: ":not(a > b)"
        // counts two runs but gives one component.
        result.components.reserve(runs);
    }
    std::vector<Combinator> pending;
    size_t i = 0;
    while (i < t.size()) {
        char32_t c = t[i];
        if (is_ws(c)) {
            ++i;
            continue;
        }
        if (c == '>' || c == '+' || c == '~') {
            pending.push_back(c == '>'   ? Combinator::Child
                              : c == '+' ? Combinator::NextSibling
                                         : Combinator::FollowingSibling);
            ++i;
            continue;
        }
        // Success means that at least one character was consumed, so the loop moves on. A comma at
        // this level starts no compound and therefore fails the whole parse.
        std::optional<CompoundSelector> compound = parse_complex_selectors(t, t.size(), i);
        if (!compound) return std::nullopt;
        result.components.push_back({std::move(pending), std::move(*compound)});
        // A moved-from vector has an unspecified content; clearing it makes it certain that the
        // next component starts without combinators.
        pending.clear();
    }
    if (result.components.empty() && pending.empty()) return std::nullopt;
    result.trailing_combinators = std::move(pending);
    return result;
}

namespace {

// A finished parse with the stack it took. Failures are kept too, with `parsed` empty, so a bad
// text is not parsed again on each lookup.
struct KeptSelectorParse {
    std::optional<ComplexSelector> parsed;
    size_t stack = 0;
};
constexpr size_t kKeptParseEntries = 4096;
constexpr size_t kKeptParseStackSlack = 256;
struct KeptSelectorParseMemory : util::TextMemory<std::shared_ptr<const KeptSelectorParse>> {
    KeptSelectorParseMemory()
        : util::TextMemory<std::shared_ptr<const KeptSelectorParse>>(kKeptParseEntries,
                                                                      size_t{4} << 20) {}
};

// An estimate for the memory's bookkeeping: the structures plus the lengths of their strings,
// without allocator overhead or spare capacity.
size_t kept_parse_bytes(const std::optional<ComplexSelector>& parsed) {
    size_t n = sizeof(KeptSelectorParse);
    if (parsed)
        for (const SelectorComponent& comp : parsed->components) {
            n += sizeof(SelectorComponent) + comp.combinators.size();
            for (const SimpleSelector& s : comp.compound)
                n += sizeof(SimpleSelector) + s.text.size() + (s.ns ? s.ns->size() : 0);
        }
    return n;
}

}  // namespace

std::shared_ptr<const ComplexSelector> parse_selector_text_shared(std::string_view text) {
    KeptSelectorParseMemory& kept_parses = arena::ThreadRecord<KeptSelectorParseMemory>::get();
    std::shared_ptr<const KeptSelectorParse> entry;
    // A remembered result is used only if the real parse would also have had room, with some
    // slack. Otherwise the text is parsed again, so that running out of stack does not depend on
    // whether the same text was seen before.
    if (const auto* kept = kept_parses.find(text);
        kept && util::stack_has_room((*kept)->stack + kKeptParseStackSlack)) {
        // The stack the parse would have used counts for whatever measures around this call.
        arena::count_stack_beyond(arena::current_stack_position(), (*kept)->stack);
        entry = *kept;
    } else {
        StackBudget& b = arena::stack_budget();
        arena::StackMeasure measure(arena::current_stack_position());
        const bool measured = measure.measured();
        std::optional<ComplexSelector> parsed = parse_selector_text(text);
        const size_t used = measure.finish();
        entry = std::make_shared<KeptSelectorParse>(KeptSelectorParse{std::move(parsed), used});
        // `b` is a reference, so this reads the state after the parse: a result is not remembered
        // unless the budget is still normal and the stack use was really measured. The second
        // lookup matters because an entry may exist already and have been passed over above for
        // lack of room.
        if (measured && b.state == BudgetState::Normal && !kept_parses.find(text))
            kept_parses.remember(text, entry, kept_parse_bytes(entry->parsed));
    }
    if (!entry->parsed) return nullptr;
    // The selector lives in the entry: the pointer keeps the entry.
    return std::shared_ptr<const ComplexSelector>(entry, &*entry->parsed);
}

// Returns a copy, which the caller may change without touching the shared entry.
std::optional<ComplexSelector> parse_selector_text_kept(std::string_view text) {
    std::shared_ptr<const ComplexSelector> parsed = parse_selector_text_shared(text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

// Reads the longest run of name characters and escapes from `pos`. If there is none, it gives no
// value and leaves `pos` alone; otherwise `pos` ends up after the run. A leading digit is
// accepted. Names with an escape are rewritten by unescape_identifier, so "\66oo" and "foo" both
// come back as "foo".
std::optional<std::string> scan_identifier(std::span<const char32_t> t, size_t end, size_t& pos) {
    size_t i = pos;
    bool escaped = false;
    while (i < end) {
        char32_t c = t[i];
        if (is_ident_char(c)) {
            ++i;
        } else if (c == '\\') {
            escaped = true;
            ++i;
            // A backslash at the very end still counts as part of the name; unescape_identifier
            // turns it into U+FFFD.
            if (i >= end) break;
            if (is_hex(t[i])) {
                size_t n = 0;
                while (i < end && n < 6 && is_hex(t[i])) ++i, ++n;
                if (i < end && is_ws(t[i])) ++i;
            } else {
                ++i;
            }
        } else {
            break;
        }
    }
    if (i == pos) return std::nullopt;
    std::string raw = text_of(t, pos, i);
    pos = i;
    return escaped ? unescape_identifier(raw) : raw;
}

// Reads a single compound such as "a.b:hover" and stops before white space, a combinator or a
// comma. `pos` is a local copy in `i` until the end, so a failure leaves it where it was.
std::optional<CompoundSelector> parse_complex_selectors(std::span<const char32_t> t, size_t end,
                                                        size_t& pos) {
    CompoundSelector compound;
    {
        // An upper bound of the simple selectors up to the compound's end, for one allocation.
        size_t count = 1;
        int depth = 0;
        for (size_t k = pos; k < end; ++k) {
            const char32_t c = t[k];
            if (c == '(' || c == '[') ++depth;
            if ((c == ')' || c == ']') && depth > 0) --depth;
            if (depth > 0 && c != '[') continue;
            if (depth == 0 && (is_ws(c) || c == '+' || c == ',' || c == '>' || c == '~')) break;
            // The second colon of "::" is not counted, so "a.b::before" reserves three places.
            if (k > pos && (c == '.' || c == '#' || c == '%' || c == '[' ||
                            (c == ':' && t[k - 1] != ':')))
                ++count;
        }
        compound.reserve(count);
    }
    size_t i = pos;
    // Gives 0 past the end, so the tests below need no bounds checks. It captures `i` by reference
    // and therefore looks ahead from the current position.
    auto peek = [&](size_t k) -> char32_t { return i + k < end ? t[i + k] : 0; };
    while (i < end) {
        char32_t c = t[i];
        if (is_ws(c) || c == '+' || c == ',' || c == '>' || c == '~') break;
        SimpleSelector s;
        if (c == '#' || c == '%' || c == '.') {
            ++i;
            std::optional<std::string> name = scan_identifier(t, end, i);
            if (!name) return std::nullopt;
            s.kind = c == '#' ? SimpleKind::Id : c == '%' ? SimpleKind::Placeholder : SimpleKind::Class;
            s.text = std::move(*name);
        } else if (c == '*') {
            ++i;
            // `ns` is set only for universal selectors written with a bar. A type selector keeps
            // its prefix in the text instead, so "*|a" has the text "*|a" and no `ns`. A bar
            // followed by `=` is not taken as a namespace separator.
            if (peek(0) == '|' && peek(1) == '*') {
                i += 2;
                s.kind = SimpleKind::Universal;
                s.ns = "*";
            } else if (peek(0) == '|' && peek(1) != '=') {
                ++i;
                std::optional<std::string> name = scan_identifier(t, end, i);
                if (!name) return std::nullopt;
                s.kind = SimpleKind::Type;
                s.text = "*|" + *name;
            } else {
                s.kind = SimpleKind::Universal;
            }
        } else if (c == '|') {
            ++i;
            if (peek(0) == '*') {
                ++i;
                s.kind = SimpleKind::Universal;
                s.ns = "";
            } else {
                std::optional<std::string> name = scan_identifier(t, end, i);
                if (!name) return std::nullopt;
                s.kind = SimpleKind::Type;
                s.text = "|" + *name;
            }
        } else if (is_letter(c) || c == '-' || c == '_' || c == '\\' || c >= 0x80) {
            std::optional<std::string> name = scan_identifier(t, end, i);
            if (!name) return std::nullopt;
            if (peek(0) == '|' && peek(1) != '=') {
                ++i;
                if (peek(0) == '*') {
                    ++i;
                    s.kind = SimpleKind::Universal;
                    s.ns = std::move(*name);
                } else {
                    std::optional<std::string> local = scan_identifier(t, end, i);
                    if (!local) return std::nullopt;
                    s.kind = SimpleKind::Type;
                    s.text = *name + "|" + *local;
                }
            } else {
                s.kind = SimpleKind::Type;
                s.text = std::move(*name);
            }
        } else if (c == ':') {
            size_t start = i;
            ++i;
            if (peek(0) == ':') ++i;
            // Only checks that there is a name and moves past it; the text is taken from `start`
            // below, with its colons and escapes as written.
            if (!scan_identifier(t, end, i)) return std::nullopt;
            if (peek(0) == '(') {
                int depth = 0;
                size_t k = i;
                bool closed = false;
                while (k < end) {
                    char32_t d = t[k];
                    if (d == '"' || d == '\'') {
                        k = skip_quoted(t, end, k);
                        continue;
                    }
                    if (d == '\\') {
                        k += 2;
                        continue;
                    }
                    if (d == '(') ++depth;
                    if (d == ')' && --depth == 0) {
                        ++k;
                        closed = true;
                        break;
                    }
                    ++k;
                }
                // An argument that is never closed takes everything up to `end`, whereas an open
                // attribute selector further down fails the parse.
                i = closed ? k : end;
            }
            std::string pseudo = text_of(t, start, std::min(i, end));
            // Each step replaces the text only if it returns something, and the second one works
            // on the result of the first, so their order matters.
            if (std::optional<std::string> a = parse_pseudo_selector(pseudo)) pseudo = std::move(*a);
            if (std::optional<std::string> b = parse_pseudo_with_selector_arg(pseudo))
                pseudo = std::move(*b);
            s.kind = SimpleKind::Pseudo;
            s.text = std::move(pseudo);
        } else if (c == '[') {
            size_t start = i;
            int depth = 0;
            size_t k = i;
            bool closed = false;
            while (k < end) {
                char32_t d = t[k];
                if (d == '"' || d == '\'') {
                    k = skip_quoted(t, end, k);
                    continue;
                }
                if (d == '\\') {
                    k += 2;
                    continue;
                }
                if (d == '[') ++depth;
                if (d == ']' && --depth == 0) {
                    ++k;
                    closed = true;
                    break;
                }
                ++k;
            }
            // `k` may lie past the end when the bracket stays open, so this test has to come
            // before `k` is used as a position.
            if (!closed) return std::nullopt;
            i = k;
            s.kind = SimpleKind::Attribute;
            s.text = normalize_attribute_selector(text_of(t, start, k));
        } else {
            return std::nullopt;
        }
        compound.push_back(std::move(s));
    }
    pos = std::min(i, end);
    if (compound.empty()) return std::nullopt;
    return compound;
}

// Decodes all escapes to code points first and then writes them back, escaping only what needs it.
// Different spellings thus become one: "\31 a" and "\000031a" both decode to "1a" and are written
// as "\31 a". Text without a backslash is returned unchanged, without any escapes being added.
std::string unescape_identifier(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::vector<char32_t> t = util::collect_chars(text);
    std::vector<char32_t> cps;
    for (size_t i = 0; i < t.size();) {
        if (t[i] != '\\') {
            cps.push_back(t[i++]);
            continue;
        }
        ++i;
        if (i >= t.size()) {
            cps.push_back(0xFFFD);
            break;
        }
        if (is_hex(t[i])) {
            uint32_t v = 0;
            size_t n = 0;
            while (i < t.size() && n < 6 && is_hex(t[i])) {
                v = v * 16 + static_cast<uint32_t>(hex_value(t[i]));
                ++i;
                ++n;
            }
            if (i < t.size() && is_ws(t[i])) ++i;
            cps.push_back(checked_code_point(v));
        } else {
            cps.push_back(t[i++]);
        }
    }
    std::string out;
    auto hex_escape = [&](char32_t c) {
        static const char* digits = "0123456789abcdef";
        std::string h;
        uint32_t v = c;
        // A do-while, so that a value of 0 still gives one digit. The closing space is always
        // written, since a following letter such as "a" would otherwise be read as another hex
        // digit.
        do {
            h.insert(h.begin(), digits[v % 16]);
            v /= 16;
        } while (v);
        out += '\\';
        out += h;
        out += ' ';
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c < 32 || c == 127) {
            // An identifier cannot begin with a digit or with a hyphen and a digit, so "-1" is
            // written as "-\31 ". Digits further on are copied as they are.
            hex_escape(c);
        } else if (is_digit(c) && (i == 0 || (i == 1 && cps[0] == '-'))) {
            hex_escape(c);
        } else if (c == '-' || c == '_' || is_letter(c) || is_digit(c) || c >= 0x80) {
            util::push_char(out, c);
        } else {
            out += '\\';
            util::push_char(out, c);
        }
    }
    return out;
}

// Takes the content between the quotes and decodes it fully; unlike unescape_identifier it adds no
// escapes, so the result must be quoted again before it is written as CSS. A backslash before a
// line break removes both, with "\r\n" counting as one break, and a lone backslash at the end is
// kept.
std::string unescape_css_string(std::string_view text) {
    std::vector<char32_t> t = util::collect_chars(text);
    std::string out;
    for (size_t i = 0; i < t.size();) {
        if (t[i] != '\\') {
            util::push_char(out, t[i++]);
            continue;
        }
        if (i + 1 >= t.size()) {
            out += '\\';
            break;
        }
        ++i;
        char32_t c = t[i];
        if (is_hex(c)) {
            uint32_t v = 0;
            size_t n = 0;
            while (i < t.size() && n < 6 && is_hex(t[i])) {
                v = v * 16 + static_cast<uint32_t>(hex_value(t[i]));
                ++i;
                ++n;
            }
            if (i < t.size() && t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                i += 2;
            else if (i < t.size() && is_ws(t[i]))
                ++i;
            util::push_char(out, checked_code_point(v));
        } else if (c == '\n' || c == '\f' || c == '\r') {
            ++i;
            if (c == '\r' && i < t.size() && t[i] == '\n') ++i;
        } else {
            util::push_char(out, c);
            ++i;
        }
    }
    return out;
}

// Tells whether a decoded string can stand without quotes. At most one leading hyphen is allowed,
// and a letter, an underscore or a non-ASCII character must follow it, so "-a" passes, while "",
// "-", "--a" and "1a" do not.
bool is_plain_identifier(std::string_view text) {
    std::vector<char32_t> t = util::collect_chars(text);
    size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size()) return false;
    char32_t first = t[i];
    if (!(is_letter(first) || first == '_' || first >= 0x80)) return false;
    for (++i; i < t.size(); ++i)
        if (!is_ident_char(t[i])) return false;
    return true;
}

// Rebuilds the selector from name, operator, value and modifier, without optional white space and
// with quotes only where needed: `[ a = "b" ]` becomes `[a=b]`. Whatever does not fit this form is
// returned exactly as it came, so a caller gets no sign that the text was not understood.
std::string normalize_attribute_selector(std::string_view text) {
    const std::string original(text);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return original;
    std::vector<char32_t> t =
        util::collect_chars(util::trim_ascii_whitespace(text.substr(1, text.size() - 2)));
    if (t.empty()) return original;
    size_t i = 0;
    std::string name;
    while (i < t.size()) {
        char32_t c = t[i];
        // A bar belongs to the name unless `=` follows: "a|b" is one name, while "a|=b" is the
        // name "a" with the operator "|=". The `*` of "a*=b" is taken into the name as well, which
        // does not change the result because the parts are joined again in the same order.
        bool bar_name = c == '|' && !(i + 1 < t.size() && t[i + 1] == '=');
        if (is_letter(c) || is_digit(c) || c == '-' || c == '\\' || c == '_' || c >= 0x80 ||
            c == '*' || bar_name) {
            util::push_char(name, c);
            ++i;
            continue;
        }
        break;
    }
    if (name.empty()) return original;
    if (i == t.size()) return "[" + name + "]";
    while (i < t.size() && is_ws(t[i])) ++i;
    std::string op;
    if (i < t.size() && t[i] == '=') {
        op = "=";
        ++i;
    } else if (i + 1 < t.size() && t[i + 1] == '=' &&
               (t[i] == '~' || t[i] == '|' || t[i] == '^' || t[i] == '$' || t[i] == '*')) {
        util::push_char(op, t[i]);
        op += '=';
        i += 2;
    } else {
        return original;
    }
    while (i < t.size() && is_ws(t[i])) ++i;
    if (i >= t.size()) return original;
    std::string value;
    if (t[i] == '"' || t[i] == '\'') {
        char32_t q = t[i];
        size_t k = i + 1;
        bool closed = false;
        while (k < t.size()) {
            if (t[k] == '\\') {
                k += 2;
                continue;
            }
            if (t[k] == q) {
                closed = true;
                break;
            }
            ++k;
        }
        if (!closed) return original;
        std::string content = unescape_css_string(text_of(t, i + 1, k));
        // Decides on the decoded content, so `"\62"` is recognised as the plain word b and loses
        // its quotes, while "b c" is written out as a quoted string.
        if (is_plain_identifier(content)) {
            value = content;
        } else {
            value.clear();
            value::write_quoted_string(value, content, false);
        }
        i = k + 1;
    } else {
        size_t k = i;
        while (k < t.size() && !is_ws(t[k]) && t[k] != ']') {
            // Steps over an escaped character, so that an escaped space or bracket does not end
            // the value. Unquoted values keep their escapes as written.
            if (t[k] == '\\' && k + 1 < t.size()) ++k;
            ++k;
        }
        value = text_of(t, i, std::min(k, t.size()));
        if (value.empty()) return original;
        i = k;
    }
    while (i < t.size() && is_ws(t[i])) ++i;
    if (i == t.size()) return "[" + name + op + value + "]";
    // Accepts exactly one letter after the value. The space before it is always written, because
    // the value may have just lost its quotes: `[a="b"i]` becomes `[a=b i]`, where "bi" would be a
    // different value.
    if (i + 1 == t.size() && is_letter(t[i])) {
        std::string modifier;
        util::push_char(modifier, t[i]);
        return "[" + name + op + value + " " + modifier + "]";
    }
    return original;
}

}  // namespace parse
}  // namespace lirra::selector
