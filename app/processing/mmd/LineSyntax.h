#pragma once
// Small tests on one source line, shared by the block rewrites of the pre-pass. A line is given
// without its line end.
#include <string_view>

namespace mmd::detail::lines {

inline bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

inline std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpaceOrTab(s[b])) ++b;
    while (e > b && isSpaceOrTab(s[e - 1])) --e;
    return s.substr(b, e - b);
}

inline bool isBlank(std::string_view line) {
    return trim(line).empty();
}

// Columns of leading white space (a tab runs to the next multiple of four).
inline size_t indentWidth(std::string_view line) {
    size_t col = 0;
    for (char c : line) {
        if (c == ' ')
            ++col;
        else if (c == '\t')
            col += 4 - col % 4;
        else
            break;
    }
    return col;
}

inline size_t leadingSpaceLength(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && isSpaceOrTab(line[i])) ++i;
    return i;
}

// A line that opens a fenced code block (three or more backticks or tildes).
inline bool isFenceLine(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.size() < 3) return false;
    const char c = t[0];
    if (c != '`' && c != '~') return false;
    return t[1] == c && t[2] == c;
}

// A list item marker ("-", "*", "+" or a number with "." or ")") followed by white space or the
// end of the line.
inline bool startsListItem(std::string_view t) {
    if (t.empty()) return false;
    size_t i = 0;
    if (t[0] == '-' || t[0] == '*' || t[0] == '+') {
        i = 1;
    } else {
        while (i < t.size() && i < 9 && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == 0 || i >= t.size() || (t[i] != '.' && t[i] != ')')) return false;
        ++i;
    }
    return i == t.size() || isSpaceOrTab(t[i]);
}

// A line that begins some other block than a paragraph: a heading, a quote, a list item, a
// fence, raw HTML or indented code.
inline bool startsOtherBlock(std::string_view line) {
    if (indentWidth(line) >= 4) return true;
    const std::string_view t = trim(line);
    if (t.empty()) return true;
    const char c = t[0];
    return c == '#' || c == '>' || c == '<' || startsListItem(t) || isFenceLine(line);
}

// A setext heading underline: "=" or "-" characters only, after at most three spaces.
inline bool isSetextUnderline(std::string_view line) {
    if (indentWidth(line) >= 4) return false;
    const std::string_view t = trim(line);
    if (t.empty() || (t[0] != '=' && t[0] != '-')) return false;
    for (char c : t)
        if (c != t[0]) return false;
    return true;
}

// Fenced code, line by line: feed() is true for the fence lines and every line between them.
class FenceState {
  public:
    bool feed(std::string_view line) {
        const size_t i = leadingSpaceLength(line);
        const char c = i < line.size() ? line[i] : '\0';
        size_t run = 0;
        if (c == '`' || c == '~')
            while (i + run < line.size() && line[i + run] == c) ++run;
        if (open_) {
            if (c == fence_ && run >= length_ && trim(line.substr(i + run)).empty()) open_ = false;
            return true;
        }
        if (run < 3) return false;
        // A backtick fence's info string holds no backtick (else it is a code span).
        if (c == '`' && line.substr(i + run).find('`') != std::string_view::npos) return false;
        open_ = true;
        fence_ = c;
        length_ = run;
        return true;
    }
    bool open() const { return open_; }

  private:
    bool open_ = false;
    char fence_ = 0;
    size_t length_ = 0;
};

// A definition line: up to three spaces, a colon, white space and some text.
inline bool isDefinitionLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    if (i + 1 >= line.size() || line[i] != ':' || !isSpaceOrTab(line[i + 1])) return false;
    return !isBlank(line.substr(i + 1));
}

}  // namespace mmd::detail::lines
