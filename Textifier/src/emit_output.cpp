// The output writer: chunks, pending breaks and spaces, blockquote and preformatted prefixes,
// the handling of a text node's text, escaping, and character references.
#include <algorithm>

#include "internal.h"
#include "textifier/textifier.h"

namespace textifier {

// Free-spacing patterns: layout white space and the comments are ignored.
const std::string_view Textifier::md_backslash_matcher =
    "(?x)\n"
    "(\\\\)                           # a backslash\n"
    "(?=[\\\\`*_{}\\[\\]()\\#+\\-.!])  # before a Markdown-significant character\n";

// The blanks before the number stay within one line: a run of blank lines would otherwise be
// rescanned from every line start in it. A number preceded by blanks and line ends is escaped
// all the same, from the start of its own line.
const std::string_view Textifier::md_dot_matcher =
    "(?xm)\n"
    "^                                               # at the start of a line\n"
    "(                                               # the number with its indentation\n"
    "  [^\\S\\n\\x0B\\f\\r\\x{85}\\x{2028}\\x{2029}]*  # blanks of this line\n"
    "  \\d+                                          # digits\n"
    ")\n"
    "(\\.)                                           # the full stop\n"
    "(?=\\s)                                         # followed by white space\n";

const std::string_view Textifier::md_plus_matcher =
    "(?xm)\n"
    "^                                               # at the start of a line\n"
    "([^\\S\\n\\x0B\\f\\r\\x{85}\\x{2028}\\x{2029}]*) # blanks of this line\n"
    "(\\+)                                           # the plus sign\n"
    "(?=\\s)                                         # followed by white space\n";

const std::string_view Textifier::md_dash_matcher =
    "(?x)\n"
    "^                 # at the start of the text\n"
    "(\\s*)            # optional white space\n"
    "(-)               # the hyphen\n"
    "(?=\\s|-)         # followed by white space or another hyphen\n";

// --- chunks and breaks -------------------------------------------------------------------------

void Textifier::append_chunk(std::string text) {
    if (!text.empty()) lastWasNL = ends_with_line_feed(text);
    output_chunks.push_back(std::move(text));
}

void Textifier::want_line_break() {
    if (pending_breaks == 0) pending_breaks = 1;
}

void Textifier::want_paragraph_break() { pending_breaks = 2; }

void Textifier::want_soft_break() {
    want_line_break();
    br_toggle = "__BR__";
}

void Textifier::trim_output_end(int64_t n) {
    if (quiet) return;
    const int64_t count = character_count(outtext);
    if (n < count) outtext = std::string(first_characters(outtext, count - n));
}

namespace {

bool has_any(std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// "\s+" to one space. ASCII text without line ends, tabs or double spaces is unchanged.
std::string collapse_white_space(std::string_view text) {
    if (is_ascii(text) && !has_any(text, "\t\n\x0B\f\r") &&
        text.find("  ") == std::string_view::npos)
        return std::string(text);
    return re::replace("\\s+", " ", text);
}

}  // namespace

void Textifier::emit_output(std::string_view text_in, bool collapse_space, ForceMode force_mode) {
    if (abbr_data) abbr_data->append(text_in);
    if (quiet) return;

    std::string text(text_in);
    if (gdoc_mode) {
        std::string_view lead = trim_leading_blanks(text);
        const bool lead_empty = lead.empty();
        if (drop_white_space && !pre && !code) text = std::string(lead);
        if (!lead_empty) drop_white_space = false;
    }
    if (collapse_space && !pre) {
        text = collapse_white_space(text);
        if (!text.empty() && text[0] == ' ') {
            space = true;
            text.erase(0, 1);
        }
    }
    if (text.empty() && force_mode == ForceMode::normal) return;
    if (startpre && !(!text.empty() && text[0] == '\n')) text.insert(0, "\n");

    std::string prefix = repeated(">", std::min(blockquote, detail::kMaxNestingMarks));
    if (blockquote > 0 && !(force_mode != ForceMode::normal && !text.empty() && text[0] == '>'))
        prefix += " ";
    if (pre) {
        const int64_t levels = std::min(static_cast<int64_t>(list.size()), detail::kMaxNestingMarks);
        prefix += list.empty() ? std::string("    ") : repeated("    ", levels);
        std::string indented;
        indented.reserve(text.size());
        for (char c : text) {
            indented.push_back(c);
            if (c == '\n') indented += prefix;
        }
        text = std::move(indented);
    }
    if (startpre) {
        startpre = false;
        if (!list.empty()) text.erase(0, text.find_first_not_of('\n'));
    }
    if (start) {
        space = false;
        pending_breaks = 0;
        start = false;
    }
    if (force_mode == ForceMode::end) {
        pending_breaks = 0;
        append_chunk("\n");
        space = false;
    }
    if (pending_breaks > 0) {
        append_chunk(repeated(br_toggle + "\n" + prefix, pending_breaks));
        space = false;
        br_toggle.clear();
    }
    if (space) {
        if (!lastWasNL) append_chunk(" ");
        space = false;
    }
    if (!a.empty()) {
        if (pending_breaks == 2 && links_after_paragraph) {
            append_chunk("\n");
            write_reference_list();
        } else if (force_mode == ForceMode::end) {
            append_chunk("\n");
            append_chunk("\n");
            write_reference_list();
        }
    }
    if (force_mode == ForceMode::end && !abbr_list.empty()) write_abbreviations();
    pending_breaks = 0;
    append_chunk(std::move(text));
    ++outcount;
}

// --- text data ---------------------------------------------------------------------------------

void Textifier::process_text(std::string_view text) {
    if (text.find("\\/script>") != std::string_view::npos) quiet = false;
    if (style) {
        StyleSheet sheet = parse_style_sheet(text);
        if (!sheet.empty()) {
            style_def.clear();
            for (auto& [k, v] : sheet.front().second) style_def[k] = v;
        }
    }
    if (maybe_automatic_link) {
        if (same_text(text, *maybe_automatic_link) &&
            !re::collect(absolute_url_matcher, text).matchedStrings.empty()) {
            emit_output("<" + detail::markdown_url(text) + ">");
            link_mark_ = LinkMark::automatic;
            return;
        }
        emit_output("[");
        maybe_automatic_link.reset();
        link_mark_ = LinkMark::opened;
    }
    std::string t;
    if (!code && !pre)
        t = escape_text_markup(text, escape_all);
    else
        t = std::string(text);
    // A code element's text is written inside backticks, where a backslash would show.
    if (!code && !pre && code_elements_ == 0)
        t = escape_markdown_syntax(t, link_mark_ == LinkMark::opened);
    // Text outside code must not turn into markup. A backtick inside a code span ends it; inside
    // a list only the first line of preformatted text is indented as code, the lines after it
    // fall short of the item's code indentation and read as a paragraph.
    const bool in_code_span = code || code_elements_ > 0;
    if (pre && !list.empty()) {
        size_t raw = 0;
        if (pre_first_line_) {
            size_t nl = t.find('\n');
            raw = nl == std::string::npos ? t.size() : nl + 1;
            if (nl != std::string::npos) pre_first_line_ = false;
        }
        t = t.substr(0, raw) + escape_html_text(std::string_view(t).substr(raw));
    } else if ((!pre && !in_code_span) || (!pre && t.find('`') != std::string::npos)) {
        t = escape_html_text(t);
    }
    emit_output(t, true);
}

std::string Textifier::escape_text_markup(std::string_view text, bool snob) {
    std::string s(text);
    if (s.find('\\') != std::string::npos) s = re::replace(md_backslash_matcher, "\\\\$1", s);
    if (snob && has_any(s, "`*_{}[]()#!")) s = re::replace(md_chars_matcher_all, "\\\\$1", s);
    if (s.find('.') != std::string::npos) s = re::replace(md_dot_matcher, "$1\\\\$2", s);
    if (s.find('+') != std::string::npos) s = re::replace(md_plus_matcher, "$1\\\\$2", s);
    if (s.find('-') != std::string::npos) s = re::replace(md_dash_matcher, "$1\\\\$2", s);
    return s;
}

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// What a text node's text begins with that makes a line of its own syntax, once leading white
// space is gone (the writer drops it at a line start): the offset of the character that needs
// a backslash, or npos.
size_t line_start_to_escape(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && is_ascii_space(s[i])) ++i;
    if (i >= s.size()) return std::string_view::npos;
    const char c = s[i];
    auto blank_or_end = [&](size_t j) { return j >= s.size() || is_ascii_space(s[j]); };
    if (c == '#') {
        size_t j = i;
        while (j < s.size() && s[j] == '#') ++j;
        if (j - i <= 6 && blank_or_end(j)) return i;
    } else if (c == '=') {
        // A setext underline: nothing but equals signs on the line.
        size_t j = i;
        while (j < s.size() && s[j] == '=') ++j;
        while (j < s.size() && is_ascii_space(s[j]) && s[j] != '\n') ++j;
        if (j >= s.size() || s[j] == '\n') return i;
    } else if (c == ':') {
        // A definition after its term.
        if (blank_or_end(i + 1)) return i;
    } else if (c >= '0' && c <= '9') {
        size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        if (j < s.size() && s[j] == ')' && blank_or_end(j + 1)) return j;
    }
    return std::string_view::npos;
}

}  // namespace

std::string Textifier::escape_markdown_syntax(std::string_view s, bool in_link_text) {
    if (!has_any(s, "\\*_`[]^~|#=:){") && s.find("\xC2\xAB") == std::string_view::npos) return std::string(s);
    const size_t start = line_start_to_escape(s);
    size_t first = 0;
    while (first < s.size() && is_ascii_space(s[first])) ++first;
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char before = i > 0 ? s[i - 1] : '\0';
        const char after = i + 1 < s.size() ? s[i + 1] : '\0';
        if (c == '\\') {
            // escape_text_markup has doubled every backslash before the characters it knows and
            // put one before a list mark's full stop, plus or hyphen: those pairs and marks stay.
            if (after == '\\') {
                out += "\\\\";
                ++i;
                continue;
            }
            out += c;
            // A dollar sign's backslash is the fetch service's later pass's to judge.
            if (is_ascii_punctuation(after) && after != '.' && after != '+' && after != '-' && after != '$')
                out += '\\';
            continue;
        }
        bool escape = i == start;
        switch (c) {
            case '*':
                // Between two blanks an asterisk neither opens nor closes; first on a line it is a bullet.
                escape = escape || i == first || !(is_ascii_space(before) && is_ascii_space(after));
                break;
            case '_':
                // Inside a word or between blanks an underscore never opens or closes emphasis.
                escape = escape || !((is_ascii_alnum(before) && is_ascii_alnum(after)) ||
                                     (is_ascii_space(before) && is_ascii_space(after)));
                break;
            case '`':
            case '[':
            case '|':
                escape = true;
                break;
            case ']':
                escape = escape || in_link_text;
                break;
            case '^':
            case '~':
                // Superscript and subscript open before a word (the text may go on with one);
                // "[^" names a footnote even after an escaped bracket.
                escape = escape || (c == '^' && before == '[') || after == '\0' || !is_ascii_space(after);
                break;
            case '{': {
                // "{{", "<<{" and the guillemet's "«{" open includes: a word joiner keeps them words.
                const bool opener = before == '{' || (i >= 2 && s[i - 2] == '<' && before == '<') ||
                                    (i >= 2 && static_cast<unsigned char>(s[i - 2]) == 0xC2 &&
                                     static_cast<unsigned char>(before) == 0xAB) ||
                                    (i >= 8 && s.substr(i - 8, 8) == "&lt;&lt;");
                if (opener) out += "\xE2\x81\xA0";
                break;
            }
            default:
                break;
        }
        if (escape) out += '\\';
        out += c;
    }
    return out;
}

std::string Textifier::escape_link_text(std::string_view text) {
    if (!has_any(text, "\\[]()")) return std::string(text);
    return re::replace(md_chars_matcher, "\\\\$1", text);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether text[i] == '&' starts "&name;", "&#digits;" or "&#xhex;".
bool starts_reference(std::string_view text, size_t i) {
    size_t j = i + 1;
    const size_t n = text.size();
    if (j < n && text[j] == '#') {
        ++j;
        bool hex = j < n && (text[j] == 'x' || text[j] == 'X');
        if (hex) ++j;
        size_t digits = j;
        while (j < n && (hex ? is_hex(text[j]) : is_digit(text[j]))) ++j;
        return j > digits && j < n && text[j] == ';';
    }
    if (j >= n || !is_alpha(text[j])) return false;
    while (j < n && (is_alpha(text[j]) || is_digit(text[j]))) ++j;
    return j < n && text[j] == ';';
}

}  // namespace

std::string Textifier::escape_html_text(std::string_view text) {
    if (!has_any(text, "<>&")) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&' && starts_reference(text, i))
            out += "&amp;";
        else
            out.push_back(c);
    }
    return out;
}

// --- character references ----------------------------------------------------------------------

std::optional<int32_t> Textifier::entity_codepoint(std::string_view name) {
    if (name == "apos") return 39;
    const auto& table = entity_codepoints();
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::string Textifier::named_reference_text(std::string_view name) const {
    if (!unicode_literal) {
        const auto& fallbacks = ascii_fallbacks();
        auto it = fallbacks.find(name);
        if (it != fallbacks.end()) return it->second;
    }
    if (auto cp = entity_codepoint(name)) return characterFor(*cp);
    return "&" + std::string(name) + ";";
}

std::string Textifier::numeric_reference_text(std::string_view digits) const {
    const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    std::string_view body = hex ? digits.substr(1) : digits;
    bool valid = !body.empty();
    bool overflow = false;
    int64_t value = 0;
    for (char c : body) {
        int d;
        if (is_digit(c))
            d = c - '0';
        else if (hex && is_hex(c))
            d = (c | 0x20) - 'a' + 10;
        else {
            valid = false;
            break;
        }
        if (value > 0x10FFFF)
            overflow = true;  // beyond Unicode already; keep reading to check the digits
        else
            value = value * (hex ? 16 : 10) + d;
    }
    if (!valid) return "&#" + std::string(digits) + ";";
    if (overflow) value = -1;
    if (!unicode_literal) {
        const auto& table = unifiable_n();
        auto it = value >= 0 ? table.find(static_cast<int32_t>(value)) : table.end();
        if (it != table.end()) return it->second;
    }
    return characterFor(value);
}

void Textifier::emit_named_reference(std::string_view name) {
    emit_output(named_reference_text(name), true);
}

void Textifier::emit_numeric_reference(std::string_view digits) {
    emit_output(numeric_reference_text(digits), true);
}

std::string Textifier::decode_references(std::string_view text) const {
    return detail::replace_matches(
        "&(#?[xX]?(?:[0-9a-fA-F]+|\\w{1,8}));", text, [this](const std::vector<std::string>& g) {
            const std::string& ref = g[1];
            if (!ref.empty() && ref[0] == '#') return numeric_reference_text(ref.substr(1));
            return named_reference_text(ref);
        });
}

std::string Textifier::decode_references_in(std::string_view text, bool unicode) {
    Textifier t;
    t.unicode_literal = unicode;
    return t.decode_references(text);
}

}  // namespace textifier
