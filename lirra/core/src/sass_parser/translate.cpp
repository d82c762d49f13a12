// Translation of the indented syntax into SCSS text, block by block. Each kind of line (silent
// comment, loud comment, custom property, statement) consumes its own lines and writes its text;
// line feeds are inserted before each statement so that it lands on its source line. Statement
// texts only grow while their lines are collected, so their scanners continue where they stopped
// instead of rescanning: a statement that swallows the rest of a large file stays linear.
#include <algorithm>
#include <array>
#include <vector>

#include "arena/arena.h"
#include "diag/error.h"
#include "parser/parser.h"
#include "sass_parser/indented.h"
#include "sass_parser/line_scan.h"
#include "util/text.h"

namespace lirra::sass_parser {
namespace {

constexpr std::string_view kIndentedUnexpectedly = "This line was indented unexpectedly.";

// Lines and columns are 1-based, and columns count characters rather than bytes, so callers add 1
// to an indentation width.
CompileError error_at(std::string_view message, uint64_t line, uint64_t column) {
    return diag::error_at(message, {line, column, 0});
}

// Shared by the whole recursion. Each translate function starts with `position` on its own first
// line, moves it past the lines it consumes and appends to `output`.
struct TranslationState {
    // The views in these lines point into the normalized text that translate_indented owns, so the
    // state must not outlive it. The vector is not resized during translation, which lets
    // functions hold references to its elements.
    std::vector<IndentedLine> lines;
    std::string output;
    size_t position = 0;
    uint64_t output_lines = 0;  // line feeds of the output counted so far
    size_t counted_length = 0;  // the output prefix whose line feeds are counted
    // True while the block beneath a function whose name starts with "--" is translated;
    // translate_statement saves and restores it around each statement.
    bool in_css_function = false;
    std::vector<SourceWarning> warnings;
};

// Folds `a` alone, so `b` must already be lower case: "FROM" matches "from", but "from" does not
// match "FROM".
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

uint64_t count_line_feeds(std::string_view s) {
    return static_cast<uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

// The sizes are unsigned, so a plain subtraction would wrap to a huge count when `b` is larger.
size_t saturating_sub(size_t a, size_t b) {
    return a > b ? a - b : 0;
}

// Index just past the code point at `at`.
size_t next_index(std::string_view text, size_t at) {
    size_t p = at;
    util::next_char(text, p);
    // Moves at least one byte even if the decoder did not, so that loops stepping with this
    // function end.
    return p > at ? p : at + 1;
}

// White space other than spaces and tabs in front of a line's text: not indentation, but it
// still takes columns.
size_t lead_chars(const IndentedLine& line) {
    // The bytes cut by trimming are counted as characters, because columns are in characters and a
    // white-space code point may take several bytes.
    std::string_view t = util::trim_start_whitespace(line.content);
    return util::count_chars(line.content.substr(0, line.content.size() - t.size()));
}

// Writes a line's indentation so that the text after it keeps its source column.
void write_line_start(TranslationState& st, const IndentedLine& line) {
    st.output += line.indentation;
    // Each leading character becomes one plain space, so the column count stays the same whatever
    // the character was.
    st.output.append(lead_chars(line), ' ');
}

void align_output(TranslationState& st, uint64_t line_number) {
    // Counts just the part written since the last call, so the cost over a whole file stays
    // linear.
    st.output_lines += count_line_feeds(std::string_view(st.output).substr(st.counted_length));
    while (st.output_lines + 1 < line_number) {
        st.output += '\n';
        ++st.output_lines;
    }
    st.counted_length = st.output.size();
}

// The next line that is not blank, if it is nested beneath the current statement. `position` is
// left alone, so the caller decides whether the line is an error or starts a block.
std::optional<size_t> deeper_line(const TranslationState& st, size_t block_indent) {
    std::optional<size_t> k = next_nonblank_line(st.lines, st.position);
    if (k && st.lines[*k].width > block_indent) return k;
    return std::nullopt;
}

CompileError indented_beneath(const TranslationState& st, size_t k, std::string_view message) {
    return error_at(message, st.lines[k].number, st.lines[k].width + 1);
}

// ---- Silent comments ------------------------------------------------------------------------

void translate_silent_comment(TranslationState& st, size_t block_indent) {
    ++st.position;
    for (size_t k = st.position; k < st.lines.size(); ++k) {
        if (is_blank(st.lines[k].content)) continue;
        if (st.lines[k].width <= block_indent) break;
        // Moves past deeper lines alone, so blank lines after the comment stay for translate_block
        // to skip.
        st.position = k + 1;
    }
}

// ---- Loud comments --------------------------------------------------------------------------

// Counts "#{" left open, continued over appended text.
class InterpolationCounter {
  public:
    void feed(std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (quote_ != 0) {
                // The flag outlives a call, so a backslash at the end of one piece still escapes
                // the first character of the next.
                if (escape_) {
                    escape_ = false;
                } else if (c == '\\') {
                    escape_ = true;
                } else if (c == quote_) {
                    quote_ = 0;
                }
                continue;
            }
            // A "#{" cannot be split between two calls, because each appended piece begins with a
            // line feed.
            if (c == '#' && i + 1 < text.size() && text[i + 1] == '{') {
                ++open_;
                ++i;
            } else if (open_ > 0 && c == '{') {
                ++open_;
            } else if (open_ > 0 && c == '}') {
                --open_;
            } else if (open_ > 0 && (c == '"' || c == '\'')) {
                quote_ = c;
            }
        }
    }
    bool open() const { return open_ > 0; }

  private:
    int64_t open_ = 0;
    char quote_ = 0;
    bool escape_ = false;
};

struct CommentEntry {
    bool opening = false;  // the text after "/*" on the comment's first line
    size_t width = 0;
    bool blank = false;
    std::string text;
};

Status translate_loud_comment(TranslationState& st, size_t block_indent) {
    const IndentedLine& first = st.lines[st.position];
    const size_t n = st.lines.size();
    std::string t(util::trim_start_whitespace(first.content));
    ++st.position;
    InterpolationCounter interpolations;
    interpolations.feed(t);
    // An open interpolation takes the following lines whatever their indentation, up to its
    // closing brace or the end of the source.
    while (interpolations.open() && st.position < n) {
        const IndentedLine& l = st.lines[st.position];
        std::string piece = "\n";
        piece += l.indentation;
        piece += l.content;
        t += piece;
        interpolations.feed(piece);
        ++st.position;
    }

    size_t close = t.find("*/");
    if (close != std::string::npos) {
        std::string_view rest = util::trim_start_whitespace(std::string_view(t).substr(close + 2));
        if (rest.empty() ||
            (rest.size() >= 2 && (rest.starts_with("//") || rest.starts_with("/*")))) {
            write_line_start(st, first);
            st.output.append(t, 0, close + 2);
            st.output += '\n';
            // A closed comment has no body, so a deeper line after it has no parent to belong to.
            if (std::optional<size_t> k = deeper_line(st, block_indent))
                return indented_beneath(st, *k, kIndentedUnexpectedly);
            return ok_status();
        }
        // Just after the "*/", on the line it stands on.
        std::string_view before = std::string_view(t).substr(0, close);
        size_t lf = before.rfind('\n');
        if (lf == std::string_view::npos)
            return error_at("expected expression.", first.number,
                            first.width + lead_chars(first) + util::count_chars(before) + 3);
        return error_at("expected expression.", first.number + count_line_feeds(before),
                        util::count_chars(before.substr(lf + 1)) + 3);
    }

    std::vector<CommentEntry> entries;
    std::string_view opening = std::string_view(t).substr(2);
    if (!is_blank(opening)) entries.push_back({true, 0, false, std::string(opening)});
    // Blank lines are held back until a deeper line shows that they lie inside the comment. Those
    // after its last line are consumed but not written.
    size_t blanks = 0;
    bool closed = false;
    while (st.position < n) {
        const IndentedLine& l = st.lines[st.position];
        if (is_blank(l.content)) {
            ++blanks;
            ++st.position;
            continue;
        }
        // A line at the block's own indentation or less ends the comment and is left for
        // translate_block.
        if (l.width <= block_indent) break;
        for (; blanks > 0; --blanks) entries.push_back({false, 0, true, {}});
        entries.push_back({false, l.width, false, std::string(l.content)});
        ++st.position;
        if (l.content.find("*/") != std::string_view::npos) {
            closed = true;
            break;
        }
    }
    // Blank lines ahead of the first text are dropped, so the text moves up to the opening line.
    auto first_text = std::find_if(entries.begin(), entries.end(),
                                   [](const CommentEntry& e) { return !e.blank; });
    entries.erase(entries.begin(), first_text);
    if (entries.empty()) entries.push_back({false, 3, false, {}});
    if (!closed) {
        std::string& last = entries.back().text;
        last = last.empty() ? std::string("*/") : last + " */";
    }

    write_line_start(st, first);
    const std::string_view prefix = block_indent == 0 ? " * " : "* ";
    for (size_t i = 0; i < entries.size(); ++i) {
        const CommentEntry& e = entries[i];
        if (e.opening) {
            st.output += "/*";
        } else if (e.blank) {
            // The prefix without its last space, so that a blank comment line does not end in
            // white space.
            st.output += prefix.substr(0, prefix.size() - 1);
        } else {
            st.output += i == 0 ? std::string_view("/* ") : prefix;
            // The prefix stands for three columns of indentation and the rest is kept as spaces.
            // In a top-level comment a line of width 5 gets 2 spaces after " * ", so its text
            // stays in the same column; widths up to 3 get none.
            st.output.append(saturating_sub(saturating_sub(e.width, block_indent), 3), ' ');
        }
        st.output += e.text;
        st.output += '\n';
    }
    return ok_status();
}

// ---- Custom properties ----------------------------------------------------------------------

bool is_custom_property(std::string_view t) {
    if (!t.starts_with("--")) return false;
    std::optional<size_t> colon = find_top_level_colon(t);
    if (!colon) return false;
    std::string_view name = util::trim_end_whitespace(t.substr(0, *colon));
    if (name.size() < 2 || !name.starts_with("--")) return false;
    for (size_t i = 0; i < name.size(); i = next_index(name, i))
        if (whitespace_at(name, i)) return false;
    return true;
}

// Whether a custom property's value still waits for closing brackets, continued over appended
// text. A closing bracket that matches nothing ends the scan for good.
class CustomValueScanner {
  public:
    void feed(std::string_view text) {
        for (char c : text) {
            // A stray "]" with nothing open sets this, after which an opening bracket in later
            // text no longer makes the value wait.
            if (ended_) return;
            if (escape_) {
                // An escaped character is passed over whatever it is, so "\(" opens nothing and
                // "\"" neither opens nor closes a string.
                escape_ = false;
            } else if (quote_ != 0) {
                if (c == '\\') escape_ = true;
                if (c == quote_) quote_ = 0;
            } else if (c == '\\') {
                escape_ = true;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
            } else if (c == '(' || c == '[' || c == '{') {
                expected_ += c == '(' ? ')' : c == '[' ? ']' : '}';
            } else if (c == ')' || c == ']' || c == '}') {
                if (!expected_.empty() && expected_.back() == c)
                    expected_.pop_back();
                else
                    ended_ = true;
            }
        }
    }
    bool brackets_open() const { return !expected_.empty(); }

  private:
    std::string expected_;
    char quote_ = 0;
    bool escape_ = false;
    bool ended_ = false;
};

// An even run is made of escaped backslashes; with an odd one the last backslash escapes the line
// end. One or three continue the value, two do not.
bool ends_with_odd_backslashes(std::string_view v) {
    size_t n = 0;
    while (n < v.size() && v[v.size() - 1 - n] == '\\') ++n;
    return n % 2 == 1;
}

// The value is taken as written, with its line feeds and indentation and without removing "//"
// comments.
Status translate_custom_property(TranslationState& st, size_t block_indent) {
    const IndentedLine& first = st.lines[st.position];
    std::string_view t = util::trim_start_whitespace(first.content);
    // Safe to dereference because translate_block calls this just after is_custom_property
    // accepted the same text.
    const size_t colon = *find_top_level_colon(t);
    ++st.position;
    std::string value(t.substr(colon + 1));
    CustomValueScanner brackets;
    brackets.feed(value);
    // Lines are joined whatever their indentation or content, blank ones included, until the value
    // is complete or the source ends.
    while ((ends_with_odd_backslashes(value) || brackets.brackets_open()) &&
           st.position < st.lines.size()) {
        const IndentedLine& l = st.lines[st.position];
        std::string piece = "\n";
        piece += l.indentation;
        piece += l.content;
        value += piece;
        brackets.feed(piece);
        ++st.position;
    }
    // Checked after the value has taken its continuation lines, so those may be indented as they
    // like; what is still deeper is refused.
    if (std::optional<size_t> k = deeper_line(st, block_indent))
        return indented_beneath(st, *k, "Nothing may be indented beneath a custom property.");
    write_line_start(st, first);
    st.output += t.substr(0, colon);
    st.output += ':';
    st.output += util::trim_end_whitespace(value);
    st.output += ";\n";
    return ok_status();
}

// ---- Statements -----------------------------------------------------------------------------

// A statement's text while its lines are collected, with its line feeds and bracket balance
// kept up to date.
struct StatementText {
    std::string text;
    uint64_t line_feeds = 0;
    size_t content_end = 0;  // just past the last character that is not white space
    BalanceScanner balance_scanner;

    // The first text comes from a single source line, which is why `line_feeds` can start at 0
    // without counting.
    explicit StatementText(std::string first) : text(std::move(first)) {
        content_end = util::trim_end_whitespace(text).size();
    }
    void append(std::string_view piece) {
        // `content_end` moves just when the piece holds more than white space. After "a," it is 2;
        // appending a line feed and two spaces leaves it at 2, and appending "b" then makes it 6.
        size_t kept = util::trim_end_whitespace(piece).size();
        if (kept > 0) content_end = text.size() + kept;
        text += piece;
        line_feeds += count_line_feeds(piece);
    }
    // The text trimmed at its end.
    std::string_view trimmed() const { return std::string_view(text).substr(0, content_end); }
    // Relies on `text` being extended through append and not edited earlier on, since the scanner
    // resumes from where it last stopped.
    BracketBalance balance() {
        balance_scanner.scan(text);
        return balance_scanner.result();
    }
};

// The comment-free text of an @import line: "//" starts a comment only in an argument that
// begins with a quote; an unquoted url may hold "//".
std::string import_without_comment(std::string_view t) {
    // Starts past the rule's name, so `t` must begin with "@".
    TextCursor cursor{t, identifier_at(t, 1).second};
    int64_t depth = 0;
    for (;;) {
        while (!cursor.at_end() && whitespace_at(t, cursor.index))
            cursor.index = next_index(t, cursor.index);
        if (cursor.at_end()) break;
        // Decided anew for each argument, from its first character after white space.
        const bool quoted = cursor.peek() == '"' || cursor.peek() == '\'';
        bool next_argument = false;
        while (!cursor.at_end()) {
            // Tested ahead of the other cases so that commas, semicolons and slashes inside the
            // call are not taken for separators or comments.
            if (std::optional<size_t> n = url_call_at(cursor)) {
                skip_parenthesized(cursor, *n);
                continue;
            }
            int c = cursor.peek();
            int next = cursor.peek(1);
            if (c == '"' || c == '\'') {
                skip_quoted_string(cursor);
            } else if (c == '#' && next == '{') {
                skip_interpolation(cursor);
            } else if (c == ',' && depth == 0) {
                // A comma inside parentheses or brackets belongs to the argument; at depth 0 it
                // starts the next one, and the outer loop looks at the first character again.
                ++cursor.index;
                next_argument = true;
                break;
            } else if (quoted && c == '/' && next == '*') {
                skip_block_comment(cursor);
            } else if (quoted && c == '/' && next == '/') {
                return std::string(util::trim_end_whitespace(t.substr(0, cursor.index)));
            } else if (c == ';' && depth == 0) {
                // Past the ";" the argument rule no longer applies, so the tail is stripped like
                // ordinary text: `@import a; // b` gives `@import a;`.
                std::string kept(t.substr(0, cursor.index));
                kept += strip_line_comment(t.substr(cursor.index));
                return std::string(util::trim_end_whitespace(kept));
            } else if (c == '\\') {
                // May step past the end after a final backslash; at_end and peek both allow for
                // such an index.
                cursor.index += 2;
            } else {
                if (c == '(' || c == '[') ++depth;
                if (c == ')' || c == ']') --depth;
                ++cursor.index;
            }
        }
        if (!next_argument) break;
    }
    return std::string(util::trim_end_whitespace(t));
}

// After a first line with a colon, an operator at the end means the value goes on.
bool ends_with_operator(std::string_view e) {
    if (e.ends_with("==") || e.ends_with("<=") || e.ends_with(">=") || e.ends_with("!="))
        return true;
    if (e.empty()) return false;
    const char last = e.back();
    // Separates the operator from the unit: "10 %" goes on, "10%" is complete.
    if (last == '%') return whitespace_before(e, e.size() - 1);
    // After a name character the hyphen is part of a name, so "a-" is complete and "a -" goes on.
    // A lone "-" is not taken as an operator either.
    if (last == '-')
        return e.size() >= 2 && !is_name_byte(static_cast<unsigned char>(e[e.size() - 2]));
    if (last == '*' || last == '+' || last == '/' || last == '<' || last == '>') return true;
    // The last run of name characters has to be a whole word after white space: "a: not" goes on,
    // while "a:not" does not.
    size_t start = e.size();
    while (start > 0 && is_name_byte(static_cast<unsigned char>(e[start - 1]))) --start;
    std::string_view word = e.substr(start);
    if (!(ascii_iequals(word, "or") || ascii_iequals(word, "and") || ascii_iequals(word, "not")))
        return false;
    return start > 0 && whitespace_before(e, start);
}

// The words of a multi-line header after its keyword, kept up to date as lines are joined, with
// the few facts the completeness rules ask about.
class HeaderWords {
  public:
    // `start` is the offset just past the keyword, so the keyword is not one of the words.
    explicit HeaderWords(size_t start) : resume_(start) {}

    void update(std::string_view text) {
        // The last word touched the end of the old text, so appended text may lengthen it. It is
        // taken out with its counts and read again from its start; its offset still holds because
        // text is just added at the end.
        if (last_open_ && !words_.empty()) {
            resume_ = words_.back().first;
            remove_last(text);
        }
        size_t i = resume_;
        while (i < text.size()) {
            if (whitespace_at(text, i)) {
                i = next_index(text, i);
                continue;
            }
            size_t start = i;
            while (i < text.size() && !whitespace_at(text, i)) i = next_index(text, i);
            add(text, start, i - start);
        }
        resume_ = text.size();
        last_open_ = !words_.empty() && words_.back().first + words_.back().second == text.size();
    }

    size_t count() const { return words_.size(); }
    std::string_view word(std::string_view text, size_t k) const {
        return text.substr(words_[k].first, words_[k].second);
    }
    // Needs at least one word; callers check count() first.
    std::string_view last(std::string_view text) const { return word(text, count() - 1); }
    // The last two words joined by one space: all that the continuation test reads.
    std::string tail(std::string_view text) const {
        std::string out;
        if (count() >= 2) {
            out = word(text, count() - 2);
            out += ' ';
        }
        if (count() >= 1) out += last(text);
        return out;
    }
    // Some word other than the first and the last is `probe` (`probe` is one of kProbes).
    bool inner_word_is(std::string_view text, size_t probe) const {
        // The first word is left out when words are added, so just the last one may need
        // subtracting. For "$i from 1 to 3" both "from" and "to" are inner words; for "$i from"
        // the last word is taken off and the result is false.
        size_t n = equal_after_first_[probe];
        if (count() >= 2 && ascii_iequals(last(text), kProbes[probe])) --n;
        return n > 0;
    }
    bool any_word_contains_from() const { return containing_from_ > 0; }

    // The spellings must be lower case for ascii_iequals, and their order must match the indexes
    // below and the counters in `equal_after_first_`.
    static constexpr std::array<std::string_view, 4> kProbes = {"from", "through", "to", "in"};
    static constexpr size_t kFrom = 0, kThrough = 1, kTo = 2, kIn = 3;

  private:
    void add(std::string_view text, size_t start, size_t length) {
        std::string_view w = text.substr(start, length);
        // Tested before the new word is stored, so an empty list means this is the first word,
        // which is not counted.
        if (!words_.empty())
            for (size_t p = 0; p < kProbes.size(); ++p)
                if (ascii_iequals(w, kProbes[p])) ++equal_after_first_[p];
        // Looks for "from" anywhere inside a word, the first and last included, to match the plain
        // substring test of the single-line rule.
        if (util::to_ascii_lowercase(w).find("from") != std::string::npos) ++containing_from_;
        words_.emplace_back(start, length);
    }
    // Exact reverse of `add`: whatever one counts, the other must take back, or the counts drift
    // as the last word is read again.
    void remove_last(std::string_view text) {
        std::string_view w = last(text);
        if (words_.size() >= 2)
            for (size_t p = 0; p < kProbes.size(); ++p)
                if (ascii_iequals(w, kProbes[p])) --equal_after_first_[p];
        if (util::to_ascii_lowercase(w).find("from") != std::string::npos) --containing_from_;
        words_.pop_back();
    }

    std::vector<std::pair<size_t, size_t>> words_;  // byte offset and length
    std::array<size_t, 4> equal_after_first_{};
    size_t containing_from_ = 0;
    size_t resume_;
    bool last_open_ = false;  // the last word ran to the end of the text and may grow
};

// Expects the lower-case name that rule_keyword gives. These are the rules that may pull in
// further lines through complete_header.
bool is_header_keyword(std::string_view k) {
    static constexpr std::string_view kHeaders[] = {
        "if",    "for",    "use",    "each",    "else",    "warn",    "while",   "mixin",   "debug",
        "error", "return", "extend", "include", "forward", "at-root", "content", "function"};
    return std::find(std::begin(kHeaders), std::end(kHeaders), k) != std::end(kHeaders);
}

// Whether a header still lacks a part that its keyword needs, read from the single-line text
// after the keyword.
bool header_incomplete_single_line(std::string_view keyword, std::string_view r) {
    if (ends_with_continuation(r)) return true;
    // Lower-cased so that the words of the header match in any letter case.
    const std::string lower = util::to_ascii_lowercase(r);
    auto has = [&](std::string_view p) { return lower.find(p) != std::string::npos; };
    if (keyword == "if") return lower.empty();
    // "$i" lacks "from" and "$i from 1" lacks the end of the range, so both go on; "$i from 1
    // through 3" is complete.
    if (keyword == "for")
        return ((has(" from ") || lower.ends_with(" from")) && !has(" through ") && !has(" to ")) ||
               !has("from");
    if (keyword == "use" || keyword == "forward") return lower.empty() || lower.ends_with(',');
    // The spaces on both sides matter: in the trimmed text "$x in" nothing follows the word, so
    // the header goes on.
    if (keyword == "each") return !has(" in ");
    // A bare "@else" is complete; with "if" as its last word the condition is still to come.
    if (keyword == "else") return lower == "if" || lower.ends_with(" if");
    // Both rules may stand alone, without any text after the name.
    if (keyword == "at-root" || keyword == "content") return false;
    return lower.empty();
}

// The same rules over the words of a header that spans lines (its words joined by single spaces).
bool header_incomplete_words(std::string_view keyword, std::string_view text,
                             const HeaderWords& words) {
    // The last two words are enough for this test, so the whole header need not be joined again on
    // each round.
    if (ends_with_continuation(words.tail(text))) return true;
    const size_t k = words.count();
    // Stands for the single-line test on " if" or " from" with its leading space, hence the need
    // for a word in front.
    auto last_is = [&](std::string_view w) { return k >= 2 && ascii_iequals(words.last(text), w); };
    if (keyword == "if") return k == 0;
    if (keyword == "for")
        return ((words.inner_word_is(text, HeaderWords::kFrom) || last_is("from")) &&
                !words.inner_word_is(text, HeaderWords::kThrough) &&
                !words.inner_word_is(text, HeaderWords::kTo)) ||
               !words.any_word_contains_from();
    if (keyword == "use" || keyword == "forward") return k == 0 || words.last(text).ends_with(',');
    if (keyword == "each") return !words.inner_word_is(text, HeaderWords::kIn);
    if (keyword == "else")
        return (k == 1 && ascii_iequals(words.last(text), "if")) || last_is("if");
    if (keyword == "at-root" || keyword == "content") return false;
    return k == 0;
}

// A "!" at the end waits for its word, as when "!" and "default" stand on separate lines.
bool ends_with_backslash_or_bang(std::string_view e) {
    return e.ends_with('\\') || e.ends_with('!');
}

// Joins the lines a header needs to be complete: variables without a value, @for without its
// range, @each without "in", @else if without a condition, open brackets.
void complete_header(TranslationState& st, const IndentedLine& first, StatementText& s,
                     const std::string& keyword) {
    // A variable is judged by its value after the colon; the rest of the headers are judged by the
    // text after their keyword.
    const bool variable = util::trim_start_whitespace(s.text).starts_with('$');
    const bool use_like = keyword == "use" || keyword == "forward";
    // R starts after "@" and the keyword's name, or after "=" or "+".
    size_t after_keyword = 1;
    // The name may hold escapes, so its end in bytes is asked for rather than taken from the
    // length of `keyword`.
    if (!variable && s.text.starts_with('@')) after_keyword = identifier_at(s.text, 1).second;
    HeaderWords words(after_keyword);
    ColonScanner colon;
    size_t blank_checked = 0;  // the value after the colon is known to be blank up to here

    // Whether R holds a line feed: some text, a line feed, then more text. Found incrementally.
    size_t r_start = std::string::npos;
    size_t first_break = std::string::npos;
    size_t spans_checked = after_keyword;
    bool spans = false;
    auto spans_lines = [&] {
        // Passes through three stages: the first character that is not white space sets `r_start`,
        // the next line feed sets `first_break`, and any text after that settles the answer.
        // "@each $a" followed by a line "in $b" spans lines from its "i" on.
        while (!spans && spans_checked < s.text.size()) {
            bool ws = whitespace_at(s.text, spans_checked);
            if (r_start == std::string::npos) {
                if (!ws) r_start = spans_checked;
            } else if (first_break == std::string::npos) {
                if (s.text[spans_checked] == '\n') first_break = spans_checked;
            } else if (!ws) {
                spans = true;
            }
            spans_checked = next_index(s.text, spans_checked);
        }
        return spans;
    };
    // R while it stands on one line: from its start to the first line feed.
    auto single_line_r = [&]() -> std::string_view {
        // Depends on spans_lines having just run to the end of the text, which is what brings
        // `r_start` and `first_break` up to date.
        if (r_start == std::string::npos) return {};
        std::string_view r = std::string_view(s.text).substr(r_start);
        // While nothing but white space follows the first line feed, the header still counts as
        // one line and is cut there.
        if (first_break != std::string::npos) r = r.substr(0, first_break - r_start);
        return util::trim_end_whitespace(r);
    };

    auto join_line = [&](size_t k) {
        const IndentedLine& l = st.lines[k];
        std::string piece = strip_line_comment(util::trim_start_whitespace(l.content));
        // The source line on which the end of the statement now stands.
        uint64_t current = first.number + s.line_feeds;
        if (current < l.number) {
            std::string lead(l.number - current, '\n');
            lead += l.indentation;
            s.append(lead);
        } else if (!s.text.empty() && !whitespace_before(s.text, s.text.size())) {
            s.append(" ");
        }
        s.append(piece);
        // Consumes the skipped blank lines together with the joined one.
        st.position = k + 1;
    };

    // Each round asks whether the header still lacks a part. If so it joins one line, then
    // whatever that line leaves open, and asks again.
    for (;;) {
        bool join;
        // Open brackets come first, since no rule about the header's parts can be judged inside
        // them.
        if (s.balance().depth > 0) {
            join = true;
        } else if (variable) {
            if (ends_with_continuation(s.trimmed())) {
                join = true;
            } else if (std::optional<size_t> c = colon.scan(s.text)) {
                // "$a:" with nothing after it joins the next line. The text is searched for a
                // value from the last known blank position on.
                blank_checked = std::max(blank_checked, *c + 1);
                join = is_blank(std::string_view(s.text).substr(blank_checked));
                // Another round follows just when the value was blank, so by then everything up to
                // this point is known to be white space.
                blank_checked = s.text.size();
            } else {
                // A "$" line without a colon yet may still find it on the next line.
                join = true;
            }
        } else if (!spans_lines()) {
            join = header_incomplete_single_line(keyword, single_line_r());
        } else {
            // The words are collected once the header spans lines, and from then on each call
            // reads just the added text.
            words.update(s.text);
            join = header_incomplete_words(keyword, s.text, words);
        }
        if (!join) return;
        // The next line is taken whatever its indentation. At the end of the source the header is
        // left as it stands, and no error is raised here.
        std::optional<size_t> k = next_nonblank_line(st.lines, st.position);
        if (!k) return;
        join_line(*k);
        for (;;) {
            BracketBalance b = s.balance();
            std::string_view e = strip_trailing_block_comments(s.trimmed());
            bool more = b.depth > 0 || b.interpolation_open || b.comment_open ||
                        ends_with_backslash_or_bang(e) || (use_like && e.ends_with(','));
            if (!more) break;
            k = next_nonblank_line(st.lines, st.position);
            if (!k) break;
            join_line(*k);
        }
    }
}

// A plain property name: name characters, escapes and interpolations only.
bool is_property_name(std::string_view text) {
    // An unclosed interpolation is refused first, because skipping it would run to the end and
    // pass for a valid name.
    if (text.empty() || bracket_balance(text).interpolation_open) return false;
    TextCursor cursor{text, 0};
    while (!cursor.at_end()) {
        int c = cursor.peek();
        if (is_name_byte(c)) {
            ++cursor.index;
        } else if (c == '\\' && cursor.index + 1 < text.size()) {
            // The character after a backslash is accepted whatever it is; a backslash at the very
            // end is refused.
            cursor.index += 2;
        } else if (c == '#' && cursor.peek(1) == '{') {
            skip_interpolation(cursor);
        } else {
            return false;
        }
    }
    return true;
}

// Chooses how a statement with nothing beneath it ends. Rules that take a block and plain
// selectors get an empty block; declarations, variables and the other at-rules get a semicolon. A
// ";" in the source settles it before any of that.
std::string_view terminator(std::string_view s, const std::optional<std::string>& keyword,
                            bool had_semicolon) {
    static constexpr std::string_view kBlockKeywords[] = {
        "if",        "for",          "each",          "else",           "media",
        "mixin",     "while",        "at-root",       "function",       "supports",
        "keyframes", "-o-keyframes", "-ms-keyframes", "-moz-keyframes", "-webkit-keyframes"};
    if (had_semicolon) return ";\n";
    const char c0 = s.empty() ? '\0' : s[0];
    if ((c0 == '@' || c0 == '=' || c0 == '+') && keyword &&
        std::find(std::begin(kBlockKeywords), std::end(kBlockKeywords), *keyword) !=
            std::end(kBlockKeywords))
        return " {}\n";
    // An include that passes arguments with "using" expects a block, even an empty one.
    if (keyword && *keyword == "include" && has_using_keyword(s)) return " {}\n";
    if (keyword || c0 == '@') return ";\n";
    if (c0 == '$') return ";\n";
    // What follows the colon decides: "color: red" and "color:" end as declarations, "a:hover" and
    // "a" as style rules.
    std::optional<size_t> colon = find_top_level_colon(s);
    if (!colon) return " {}\n";
    if (*colon + 1 >= s.size() || whitespace_at(s, *colon + 1)) return ";\n";
    return " {}\n";
}

// A childless "name:value" line is an empty style rule ("a:hover {}"), which writes nothing. When
// it could as well be a declaration missing its space ("color:red"), the writer is told, so the
// line is not lost without a word. A second colon ("a::before") or a selector list continued over
// lines ("a:hover," then "b:focus") is plainly a selector.
std::optional<std::string> empty_rule_warning(std::string_view s) {
    if (s.empty() || s[0] == '@' || s[0] == '$' || s[0] == '=' || s[0] == '+') return std::nullopt;
    std::optional<size_t> colon = find_top_level_colon(s);
    if (!colon || *colon + 1 >= s.size() || whitespace_at(s, *colon + 1) || s[*colon + 1] == ':')
        return std::nullopt;
    // The part before the colon must be able to name a property: "a:hover" gets the warning,
    // ".a:hover" does not, because "." cannot be in a name.
    if (s.find('\n') != std::string_view::npos || !is_property_name(s.substr(0, *colon)))
        return std::nullopt;
    std::string declaration(s.substr(0, *colon + 1));
    declaration += ' ';
    declaration += s.substr(*colon + 1);
    return "This line is an empty style rule; write \"" + declaration + "\" for a declaration.";
}

// Declared ahead because statements and blocks call each other, one level of nesting at a time.
Status translate_block(TranslationState& st, size_t block_indent);

// Works in stages: collect the continuation lines, complete a header, cut at the closing
// semicolon, check what may be nested, then write the text followed by either a translated block
// or a terminator. Errors found before the writing stage leave the output without any part of this
// statement.
Status translate_statement(TranslationState& st, size_t block_indent) {
    const IndentedLine& first = st.lines[st.position];
    const size_t n = st.lines.size();
    const std::string_view t = util::trim_start_whitespace(first.content);
    const std::optional<std::string> first_keyword = rule_keyword(t);

    // Import lines have their own comment rule, because an unquoted address may contain "//".
    StatementText s(first_keyword && *first_keyword == "import" ? import_without_comment(t)
                                                                : strip_line_comment(t));
    ++st.position;

    // Continuation lines: open brackets, a trailing comma of a selector, a trailing operator.
    {
        const bool plain_start = !(s.text.starts_with('$') || s.text.starts_with('@'));
        // Judged once, on the first line: a colon that appears on a joined line does not change
        // how the statement continues.
        std::optional<size_t> colon = find_top_level_colon(s.text);
        const bool colon_then_space = colon && whitespace_at(s.text, *colon + 1);
        // A trailing comma continues "a:hover," but not "font: a,", which has a space after its
        // colon and so reads as a declaration.
        const bool selector_like = plain_start && !colon_then_space;
        const bool has_colon = plain_start && colon.has_value();
        for (;;) {
            BracketBalance b = s.balance();
            bool go_on = b.depth > 0 || b.interpolation_open || b.comment_open;
            if (!go_on) {
                std::string_view e = strip_trailing_block_comments(s.trimmed());
                go_on = ends_with_backslash_or_bang(e) || (selector_like && e.ends_with(',')) ||
                        (has_colon && ends_with_operator(e));
            }
            if (!go_on || st.position >= n) break;
            const IndentedLine& next = st.lines[st.position];
            if (is_blank(next.content)) {
                // A blank line ends the statement unless something is open. Inside an open
                // construct it is kept as a line feed, so that later lines keep their numbers.
                if (b.depth <= 0 && !b.any_open()) break;
                s.append("\n");
                ++st.position;
                continue;
            }
            std::string piece = "\n";
            piece += next.indentation;
            // Inside an open string, comment, interpolation or url( call, "//" is content and must
            // stay.
            piece += b.any_open() ? std::string(next.content) : strip_line_comment(next.content);
            s.append(piece);
            ++st.position;
        }
    }

    {
        // Read from the joined text, since a keyword decides which completeness rules apply.
        const std::optional<std::string> header = rule_keyword(s.text);
        if (util::trim_start_whitespace(s.text).starts_with('$') ||
            (header && is_header_keyword(*header)))
            complete_header(st, first, s, header.value_or(std::string()));
    }

    // One statement per line: a ";" may only end it.
    std::string text(util::trim_whitespace(s.text));
    bool had_semicolon = false;
    {
        TextCursor cursor{text, 0};
        int64_t parens = 0;
        int64_t brackets = 0;
        std::optional<size_t> semicolon;
        while (!cursor.at_end() && !semicolon) {
            // Goes first because an unquoted argument may hold ";" and "//" as plain text.
            if (std::optional<size_t> u = url_call_at(cursor)) {
                skip_parenthesized(cursor, *u);
                continue;
            }
            int c = cursor.peek();
            int next = cursor.peek(1);
            if (c == '"' || c == '\'') {
                skip_quoted_string(cursor);
            } else if (c == '#' && next == '{') {
                skip_interpolation(cursor);
            } else if (c == '/' && next == '*') {
                skip_block_comment(cursor);
            } else if (c == '/' && next == '/') {
                break;
            } else if (c == '\\') {
                cursor.index += 2;
            } else {
                // A semicolon within parentheses or brackets does not end the statement. The loop
                // stops once one is found at depth 0.
                if (c == ';' && parens == 0 && brackets == 0) semicolon = cursor.index;
                if (c == '(') ++parens;
                if (c == ')') --parens;
                if (c == '[') ++brackets;
                if (c == ']') --brackets;
                ++cursor.index;
            }
        }
        if (semicolon) {
            std::string_view after = std::string_view(text).substr(*semicolon + 1);
            std::string_view trimmed = util::trim_whitespace(after);
            // White space and block comments may follow the semicolon, and both are dropped with
            // it; anything else counts as a second statement.
            if (!strip_trailing_block_comments(trimmed).empty()) {
                size_t r_start =
                    *semicolon + 1 + (after.size() - util::trim_start_whitespace(after).size());
                std::string_view before = std::string_view(text).substr(0, r_start);
                uint64_t lfs = count_line_feeds(before);
                size_t lf = before.rfind('\n');
                // The text was trimmed, so on its first line the indentation has to be added back:
                // in a block of width 2, "a: b; c: d" has 6 characters before "c", giving column
                // 9. Joined lines still hold their own indentation.
                uint64_t column =
                    lf == std::string_view::npos
                        ? 1 + util::count_chars(before) + block_indent + lead_chars(first)
                        : 1 + util::count_chars(before.substr(lf + 1));
                return error_at(
                    "multiple statements on one line are not supported in the indented syntax.",
                    first.number + lfs, column);
            }
            text = std::string(
                util::trim_end_whitespace(std::string_view(text).substr(0, *semicolon)));
            // The ";" itself is cut from the text and remembered here, so that terminator writes
            // it again.
            had_semicolon = true;
        }
    }

    // What may be nested beneath it.
    const std::optional<std::string> keyword = rule_keyword(text);
    const std::optional<size_t> deeper = deeper_line(st, block_indent);
    if (deeper) {
        // Rules whose statement ends with the line; a deeper line beneath one is an error.
        static constexpr std::string_view kChildless[] = {"use",     "warn",   "error",  "debug",
                                                          "import",  "return", "extend", "charset",
                                                          "content", "forward"};
        if (keyword && std::find(std::begin(kChildless), std::end(kChildless), *keyword) !=
                           std::end(kChildless))
            return indented_beneath(st, *deeper,
                                    "Nothing may be indented beneath a @" + *keyword + " rule.");
        // Variables, at-rules and names starting with "--" are not read as a parent of nested
        // properties.
        const bool plain =
            !(text.starts_with('$') || text.starts_with('@') || text.starts_with("--"));
        std::optional<size_t> colon = find_top_level_colon(text);
        // A value between the colon and the block, as in "font: bold", marks nested properties.
        // "a:hover" has no space after its colon and "font:" has no value, so neither gets this
        // check.
        if (plain && colon && whitespace_at(text, *colon + 1) &&
            !is_blank(std::string_view(text).substr(*colon + 1))) {
            // Nested properties: every line of the block is a declaration or a comment.
            const size_t width = st.lines[*deeper].width;
            for (size_t k = *deeper; k < n; ++k) {
                const IndentedLine& l = st.lines[k];
                if (is_blank(l.content)) continue;
                // Just the lines at the block's own width are checked: a shallower one ends the
                // block, and deeper ones belong to some line above them.
                if (l.width < width) break;
                if (l.width > width) continue;
                std::string_view lt = util::trim_start_whitespace(l.content);
                if (lt.starts_with("//") || lt.starts_with("/*") || find_top_level_colon(lt))
                    continue;
                // The column is just past the trimmed text, where the colon was expected.
                return error_at("expected \":\".", l.number,
                                l.width + lead_chars(l) +
                                    util::count_chars(util::trim_whitespace(l.content)) + 1);
            }
        }
        // Inside such a function "result" is a descriptor, not a selector that could hold a block.
        // With an interpolation in the text the check is skipped.
        if (st.in_css_function && text.find("#{") == std::string::npos && colon &&
            ascii_iequals(util::trim_whitespace(std::string_view(text).substr(0, *colon)),
                          "result"))
            return indented_beneath(st, *deeper,
                                    "Nothing may be indented beneath a @function result.");
    }

    write_line_start(st, first);
    st.output += text;
    // Restored on both ways out below, so the flag set here reaches the nested block and not the
    // statements after it.
    const bool saved_css_function = st.in_css_function;
    if (keyword && (*keyword == "mixin" || *keyword == "function")) {
        std::string_view rest = text;
        while (!rest.empty() && (rest[0] == '@' || rest[0] == '=')) rest.remove_prefix(1);
        // For "@function --f()" this steps over "function", leaving "--f()" to be tested.
        size_t name_end = identifier_at(rest, 0).second;
        if (util::trim_start_whitespace(rest.substr(name_end)).starts_with("--"))
            st.in_css_function = true;
    }
    if (deeper) {
        st.output += " {\n";
        // Skips the blank lines in between; align_output puts their line feeds back when the
        // block's first line is written.
        st.position = *deeper;
        // The first deeper line sets the indentation that all the block's statements must share.
        Status nested = translate_block(st, st.lines[*deeper].width);
        st.in_css_function = saved_css_function;
        if (!nested) return nested;
        // The closing brace goes at the end of the block's last line. On a line of its own it
        // would push the next statement one line down.
        if (!st.output.empty() && st.output.back() == '\n') {
            // True when nothing was written since the last align_output, as after a silent comment
            // that ends the block. The removed line feed was then already counted and must be
            // taken off, or later statements would land a line too high.
            const bool counted = st.counted_length >= st.output.size();
            st.output.pop_back();
            if (counted) {
                --st.output_lines;
                st.counted_length = st.output.size();
            }
        }
        st.output += " }\n";
        return ok_status();
    }
    st.in_css_function = saved_css_function;
    std::string_view end = terminator(text, keyword, had_semicolon);
    // The warning is limited to empty style rules; an at-rule that gets an empty block has a
    // keyword and is left out.
    if (end == " {}\n" && !keyword)
        if (std::optional<std::string> warning = empty_rule_warning(text))
            st.warnings.push_back(
                {std::move(*warning),
                 {first.number, first.width + lead_chars(first) + 1, text.size()}});
    st.output += end;
    return ok_status();
}

// Translates lines of exactly `block_indent` until a shallower line or the end of the source.
// Comments are recognized first, then custom properties, and whatever is left is a statement.
Status translate_block(TranslationState& st, size_t block_indent) {
    // Each nested block adds stack frames, so deeply indented input is turned into an error here
    // before the stack runs out.
    if (util::stack_limit_reached()) {
        uint64_t line = st.position < st.lines.size() ? st.lines[st.position].number : 1;
        return error_at(kStackOverflowMessage, line, 1);
    }
    const size_t n = st.lines.size();
    for (;;) {
        while (st.position < n && is_blank(st.lines[st.position].content)) ++st.position;
        if (st.position >= n) {
            st.position = n;
            return ok_status();
        }
        const IndentedLine& line = st.lines[st.position];
        // The line is left unconsumed for the enclosing block to judge. With widths 0, 4 and 2,
        // the block of width 4 returns at the third line and the block of width 0 then refuses it
        // as too deep.
        if (line.width < block_indent) return ok_status();
        if (line.width > block_indent)
            return error_at(kIndentedUnexpectedly, line.number, line.width + 1);
        // Must come before the line is handled, since the translators below write straight to the
        // output.
        align_output(st, line.number);
        std::string_view t = util::trim_start_whitespace(line.content);
        Status done = ok_status();
        if (t.starts_with("//"))
            translate_silent_comment(st, block_indent);
        else if (t.starts_with("/*"))
            done = translate_loud_comment(st, block_indent);
        else if (is_custom_property(t))
            done = translate_custom_property(st, block_indent);
        else
            done = translate_statement(st, block_indent);
        if (!done) return done;
    }
}

// Gives at least one line, even for empty text, and a final line feed yields one more empty line.
// The lines are views into `text`.
std::vector<IndentedLine> split_lines(std::string_view text) {
    std::vector<IndentedLine> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        // Spaces and tabs take one byte each, so this count serves as both the byte offset of the
        // content and the width in characters.
        size_t width = 0;
        while (width < line.size() && (line[width] == ' ' || line[width] == '\t')) ++width;
        lines.push_back({line.substr(0, width), line.substr(width), lines.size() + 1, width});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

Result<std::string> translate_indented(std::string_view source,
                                       std::vector<SourceWarning>* warnings) {
    // A leading UTF-8 byte order mark would otherwise count as content of the first line.
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    // Pairs are replaced before single carriage returns; the other way round, each "\r\n" would
    // become two line feeds and the line numbers would be off.
    std::string text = util::str_replace_with_char(source, "\r\n", '\n');
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\f'; }, '\n');
    TranslationState st;
    st.lines = split_lines(text);
    // The top level has width 0, so a source whose first line of text is indented is refused.
    Status translated = translate_block(st, 0);
    if (!translated) return std::move(translated).error();
    // Replaces what the caller's vector held. After an error the vector is left as it was.
    if (warnings) *warnings = std::move(st.warnings);
    return std::move(st.output);
}

Result<ast::Stylesheet> parse_indented(std::string_view source,
                                       std::vector<SourceWarning>* warnings) {
    // Parsing works on the translated text, so the positions it reports refer to that text;
    // align_output is what keeps its statements on their source lines.
    Result<std::string> scss = translate_indented(source, warnings);
    if (!scss) return std::move(scss).error();
    return parser::parse_stylesheet(scss.value(), false, true);
}

}  // namespace lirra::sass_parser
