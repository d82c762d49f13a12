// Wrapping at body_width and the two passes that repair link text written around emphasis marks
// and headings.
#include "internal.h"
#include "scan.h"
#include "textifier/textifier.h"

namespace textifier {

std::string Textifier::wrap_paragraphs(std::string_view text) const {
    if (body_width < 1) return std::string(text);
    std::string result;
    int newlines = 0;
    size_t begin = 0;
    while (true) {
        size_t nl = text.find('\n', begin);
        std::string_view line =
            text.substr(begin, nl == std::string_view::npos ? std::string_view::npos : nl - begin);
        if (line.empty()) {
            if (newlines < 2) {
                result += '\n';
                ++newlines;
            }
        } else if (keeps_line_unwrapped(line)) {
            if (!is_spaces_only(line)) {
                result.append(line);
                result += '\n';
                newlines = 1;
            }
        } else {
            int64_t in_piece = 0;
            for (auto ch : characters(line)) {
                if (in_piece == body_width) {
                    result += '\n';
                    in_piece = 0;
                }
                result.append(ch);
                ++in_piece;
            }
            if (line.size() >= 2 && line.substr(line.size() - 2) == "  ") {
                result += "  \n";
                newlines = 1;
            } else {
                result += "\n\n";
                newlines = 2;
            }
        }
        if (nl == std::string_view::npos) break;
        begin = nl + 1;
    }
    return result;
}

bool Textifier::keeps_line_unwrapped(std::string_view line) {
    if (begins_with(line, "    ") || begins_with(line, "\t")) return true;
    std::string_view stripped = trim_leading_blanks(line);
    if (begins_with(stripped, "--")) {
        auto third = first_characters(after_first_characters(stripped, 2), 1);
        if (!third.empty() && third != "-") return false;  // a dash used as punctuation wraps
    }
    if (begins_with(stripped, "-") || begins_with(stripped, "*")) return true;
    for (std::string_view m : {ordered_list_matcher, unordered_list_matcher}) {
        std::string anchored = m.substr(0, 1) == "^" ? std::string(m) : "^" + std::string(m);
        if (!re::collect(anchored, stripped).matchedStrings.empty()) return true;
    }
    return false;
}

// "(\s*)(`|[\*_]+)\[([^\]]+\1\])(?=[\[\(])" replaced by group 1, "[", group 2, group 3: an
// emphasis mark written just before a link's "[" moves inside it. Only brackets that a link
// target follows count, so abbreviation definitions ("*[HTML]: ...") and footnote marks keep
// their form. A scanner with the regular expression's exact matches, in linear time (the
// expression itself rescans from every "*[" to the next "]").
std::string Textifier::move_emphasis_into_link(std::string_view t) {
    using scan::npos;
    const size_t n = t.size();
    std::string out;
    size_t copied = 0;
    scan::NextFinder close;
    size_t s = 0;
    while (s < n) {
        size_t r = s, len = 0;
        while (r < n && scan::white_space_at(t, r, &len)) r += len;
        size_t mt;
        if (r < n && t[r] == '`') {
            mt = r + 1;
        } else if (r < n && (t[r] == '*' || t[r] == '_')) {
            mt = r;
            while (mt < n && (t[mt] == '*' || t[mt] == '_')) ++mt;
        } else {
            s = r < n ? r + scan::char_length(t, r) : n;
            continue;
        }
        if (mt >= n || t[mt] != '[') {
            s = mt;
            continue;
        }
        const size_t p = mt + 1;
        const size_t e = close.find(p, [&](size_t i) { return t[i] == ']'; }, t);
        if (e == npos) break;  // no "]" ahead: nothing further can match
        if (e == p || e + 1 >= n || (t[e + 1] != '[' && t[e + 1] != '(')) {
            s = p;
            continue;
        }
        // Group 1 is repeated just before the "]": the longest blank suffix of this run that the
        // link text also ends with, from the leftmost start that allows it.
        size_t c = 0;
        const size_t max_c = std::min(r - s, e - p - 1);
        while (c < max_c && t[r - 1 - c] == t[e - 1 - c]) ++c;
        size_t s2 = r - c;
        while (s2 < r && (static_cast<unsigned char>(t[s2]) & 0xC0) == 0x80) ++s2;
        out.append(t.substr(copied, s2 - copied));
        out.append(t.substr(s2, r - s2));
        out += '[';
        out.append(t.substr(r, mt - r));
        out.append(t.substr(p, e + 1 - p));
        copied = s = e + 1;
    }
    out.append(t.substr(copied));
    return out;
}

// "(?:\[\n*)?(#+) \[?(.*?)\n+\]([\[\(].*?[\]\)])" replaced by group 1, " [", group 2, "]",
// group 3: a link written around a heading becomes the heading marks and a one-line link.
// A scanner with the regular expression's exact matches, in linear time.
std::string Textifier::move_heading_into_link(std::string_view t) {
    using scan::npos;
    const size_t n = t.size();
    std::string out;
    size_t copied = 0;
    scan::NextFinder line_end, target_end;
    size_t last_k = npos, last_m = npos;
    size_t s = 0;
    while (s < n) {
        const char c = t[s];
        size_t h;
        if (c == '[') {
            h = s + 1;
            while (h < n && t[h] == '\n') ++h;
            if (h >= n || t[h] != '#') {
                ++s;
                continue;
            }
        } else if (c == '#') {
            h = s;
        } else {
            s += scan::char_length(t, s);
            continue;
        }
        size_t g = h;
        while (g < n && t[g] == '#') ++g;
        bool matched = false;
        if (g < n && t[g] == ' ') {
            const size_t q = g + 1;
            const size_t q2 = (q < n && t[q] == '[') ? q + 1 : q;
            const size_t k =
                line_end.find(q2, [&](size_t i) { return scan::line_terminator_at(t, i); }, t);
            if (k != npos && t[k] == '\n') {
                size_t m;
                if (k == last_k) {
                    m = last_m;
                } else {
                    m = k;
                    while (m < n && t[m] == '\n') ++m;
                    last_k = k;
                    last_m = m;
                }
                if (m + 1 < n && t[m] == ']' && (t[m + 1] == '[' || t[m + 1] == '(')) {
                    const size_t j = target_end.find(
                        m + 2,
                        [&](size_t i) {
                            return t[i] == ']' || t[i] == ')' || scan::line_terminator_at(t, i);
                        },
                        t);
                    if (j != npos && (t[j] == ']' || t[j] == ')')) {
                        out.append(t.substr(copied, s - copied));
                        out.append(t.substr(h, g - h));
                        out += " [";
                        out.append(t.substr(q2, k - q2));
                        out += ']';
                        out.append(t.substr(m + 1, j + 1 - (m + 1)));
                        copied = s = j + 1;
                        matched = true;
                    }
                }
            }
        }
        // Every position of a failed run of "#" fails the same way.
        if (!matched) s = (c == '#') ? g : s + 1;
    }
    out.append(t.substr(copied));
    return out;
}

}  // namespace textifier
