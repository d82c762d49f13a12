#include "app/processing/mmd/InlineMarks.h"

#include <cstring>

#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using ascii::npos;

using ascii::isAsciiPunctuation;

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

using ascii::isDigit;

// The next position of a needle at or after a growing start; positions asked for only grow, so
// each text is searched once.
class Finder {
  public:
    Finder(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}
    size_t from(size_t p) {
        if (!searched_ || (cached_ != npos && cached_ < p)) {
            cached_ = hay_.find(needle_, p);
            searched_ = true;
        }
        return cached_;
    }

  private:
    std::string_view hay_, needle_;
    size_t cached_ = npos;
    bool searched_ = false;
};

// A "$" that closes inline math: after a character that is not white space or an escape, and
// not before a digit or another "$" ("$5 and $6" is no math).
bool closesInlineMath(std::string_view p, size_t i) {
    if (i == 0) return false;
    const char before = p[i - 1];
    if (isWhite(before) || before == '\\' || before == '$') return false;
    return !(i + 1 < p.size() && (isDigit(p[i + 1]) || p[i + 1] == '$'));
}

class ParagraphScanner {
  public:
    ParagraphScanner(std::string_view p, std::string& out)
        : p_(p),
          out_(out),
          newline_(p, "\n"),
          backtick_(p, "`"),
          gt_(p, ">"),
          doubleDollar_(p, "$$"),
          parenClose_(p, "\\\\)"),
          bracketClose_(p, "\\\\]"),
          dollar_(p, "$") {}

    void run() {
        size_t copied = 0;
        size_t i = 0;
        const size_t n = p_.size();
        while (i < n) {
            const char c = p_[i];
            if (c != '$' && c != '\\' && c != '<' && c != '[') {
                ++i;
                continue;
            }
            size_t next = i + 1;
            if (c == '[') {
                next = noteBracket(i, copied);
            } else if (c == '\\') {
                next = escape(i, copied);
            } else if (c == '$') {
                next = dollar(i, copied);
            } else if (const size_t end = autolinkEnd(i); end != npos) {
                next = end;
            }
            i = next;
        }
        out_ += p_.substr(copied);
    }

  private:
    // The span [open, close) has no backtick (a code span takes precedence) and, when it runs
    // over line ends, no later line of it starts a quote (its text would lose the quote marks).
    // The block quote markers ("> ", after at most three spaces, repeated) of the line that
    // starts at `start`: where they end, and how many there are.
    size_t quoteEnd(size_t start, size_t limit, int* depth) const {
        size_t end = start;
        *depth = 0;
        while (true) {
            size_t i = end;
            while (i < limit && i - end < 3 && p_[i] == ' ') ++i;
            if (i >= limit || p_[i] != '>') return end;
            ++i;
            if (i < limit && p_[i] == ' ') ++i;
            end = i;
            ++*depth;
        }
    }

    size_t lineStart(size_t i) const {
        const size_t nl = i == 0 ? npos : p_.rfind('\n', i - 1);
        return nl == npos ? 0 : nl + 1;
    }

    // The span [open, close) has no backtick (a code span takes precedence) and, when it runs
    // over line ends, every later line of it stands in the same block quote as the first.
    bool spanAllowed(size_t open, size_t close, bool multiLine) {
        const size_t tick = backtick_.from(open);
        if (tick != npos && tick < close) return false;
        const size_t nl = newline_.from(open);
        if (nl == npos || nl >= close) return true;
        if (!multiLine) return false;
        int depth = 0, other = 0;
        quoteEnd(lineStart(open), open, &depth);
        for (size_t l = nl; l != npos && l < close; l = p_.find('\n', l + 1)) {
            quoteEnd(l + 1, close, &other);
            if (other != depth) return false;
        }
        return true;
    }

    // Writes the span [open, end) with the content [cOpen, cClose) as a mark of `kind`.
    void emit(char kind, size_t open, size_t cOpen, size_t cClose, size_t end, size_t& copied) {
        out_ += p_.substr(copied, open - copied);
        const size_t nl = p_.find('\n', open);
        if (nl == npos || nl >= end) {
            appendSpanMark(out_, kind, p_.substr(cOpen, cClose - cOpen));
            copied = end;
            return;
        }
        // Over several lines: the content without the quote markers of its later lines, each of
        // which keeps its line end, markers and indentation and carries its own source.
        std::string content;
        size_t from = cOpen;
        for (size_t l = p_.find('\n', cOpen); l != npos && l < cClose; l = p_.find('\n', l + 1)) {
            content.append(p_, from, l + 1 - from);
            int depth = 0;
            from = quoteEnd(l + 1, cClose, &depth);
        }
        content.append(p_, from, cClose - from);
        appendSpanMark(out_, kind, content, p_.substr(open, nl - open));
        size_t l = nl;
        while (l != npos && l < end) {
            out_ += '\n';
            int depth = 0;
            size_t k = quoteEnd(l + 1, end, &depth);
            while (k < end && lines::isSpaceOrTab(p_[k])) ++k;
            out_ += p_.substr(l + 1, k - l - 1);
            const size_t next = p_.find('\n', k);
            const size_t stop = next == npos || next > end ? end : next;
            appendSpanMark(out_, span::kContinuation, p_.substr(k, stop - k));
            l = next == npos || next >= end ? npos : next;
        }
        copied = end;
    }

    // "[^text" that runs over a line end before its "]": an inline footnote, which cmark's
    // footnote reading would garble (it takes such a bracket for a note label and loses its
    // text). An empty mark between "[" and "^" keeps it from cmark; the reference pass reads
    // the note past the mark.
    size_t noteBracket(size_t i, size_t& copied) {
        const size_t n = p_.size();
        if (i + 1 >= n || p_[i + 1] != '^') return i + 1;
        bool lineEnd = false;
        for (size_t k = i + 2; k < n; ++k) {
            const char d = p_[k];
            if (d == '\\') {
                ++k;
            } else if (d == '\n') {
                lineEnd = true;
            } else if (d == '[' || d == '`') {
                return i + 1;
            } else if (d == ']') {
                if (!lineEnd) return i + 1;
                out_ += p_.substr(copied, i + 1 - copied);
                appendSpanMark(out_, span::kEscaped, std::string_view(), std::string_view());
                copied = i + 1;
                return i + 2;
            }
        }
        return i + 1;
    }

    size_t escape(size_t i, size_t& copied) {
        const size_t n = p_.size();
        if (i + 1 >= n) return i + 1;
        const char d = p_[i + 1];
        if (d == '\\' && i + 2 < n && (p_[i + 2] == '(' || p_[i + 2] == '[')) {
            const bool paren = p_[i + 2] == '(';
            Finder& closer = paren ? parenClose_ : bracketClose_;
            const size_t close = closer.from(i + 3);
            if (close != npos && close > i + 3 && spanAllowed(i, close, !paren)) {
                emit(paren ? span::kParenMath : span::kBracketMath, i, i + 3, close, close + 3,
                     copied);
                return close + 3;
            }
            return i + 2;  // an escaped backslash; the bracket after it is ordinary
        }
        if (d == '[' || d == ']' || d == '^' || d == '~') {
            out_ += p_.substr(copied, i - copied);
            appendSpanMark(out_, span::kEscaped, p_.substr(i + 1, 1));
            copied = i + 2;
            return i + 2;
        }
        return isAsciiPunctuation(d) ? i + 2 : i + 1;
    }

    // Content [from, to) of display maths that starts or ends with a space or tab on the
    // delimiter's own line (a delimiter alone on its line, quote markers and all, is fine).
    bool spaceInsideDelimiter(size_t from, size_t to) const {
        const auto blankOrQuote = [](std::string_view s) {
            return s.find_first_not_of(" \t>") == std::string_view::npos;
        };
        const std::string_view content = p_.substr(from, to - from);
        const size_t firstEnd = content.find('\n');
        const size_t lastStart = content.rfind('\n');
        if (lines::isSpaceOrTab(content.front()) &&
            (firstEnd == npos || !blankOrQuote(content.substr(0, firstEnd))))
            return true;
        return lines::isSpaceOrTab(content.back()) &&
               (lastStart == npos || !blankOrQuote(content.substr(lastStart + 1)));
    }

    size_t dollar(size_t i, size_t& copied) {
        const size_t n = p_.size();
        if (i + 1 < n && p_[i + 1] == '$') {
            const size_t close = doubleDollar_.from(i + 2);
            // A space or tab just inside a delimiter ("$$ x$$", "$$x $$") makes no maths,
            // as in MultiMarkdown; a line end there is display maths over several lines.
            if (close != npos && close > i + 2 &&
                !lines::trim(p_.substr(i + 2, close - i - 2)).empty() &&
                !spaceInsideDelimiter(i + 2, close) &&
                spanAllowed(i, close, true)) {
                emit(span::kDisplayMath, i, i + 2, close, close + 2, copied);
                return close + 2;
            }
            return i + 2;
        }
        if (i + 1 >= n || isWhite(p_[i + 1])) return i + 1;
        // The next "$" closes the span or there is none: math holds no "$" of its own.
        const size_t close = dollar_.from(i + 1);
        if (close == npos || close < i + 2 || !closesInlineMath(p_, close) ||
            !spanAllowed(i, close, false))
            return i + 1;
        emit(span::kInlineMath, i, i + 1, close, close + 1, copied);
        return close + 1;
    }

    // "<scheme:...>": an autolink, whose text cmark takes as written.
    size_t autolinkEnd(size_t lt) {
        size_t k = lt + 1;
        const size_t n = p_.size();
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        if (k >= n || !letter(p_[k])) return npos;
        while (k < n && k - lt <= 33 &&
               (letter(p_[k]) || isDigit(p_[k]) || p_[k] == '+' || p_[k] == '.' || p_[k] == '-'))
            ++k;
        if (k >= n || p_[k] != ':' || k - lt < 3) return npos;
        const size_t gt = gt_.from(k);
        if (gt == npos) return npos;
        for (size_t j = k; j < gt; ++j)
            if (p_[j] == ' ' || p_[j] == '\t' || p_[j] == '\n' || p_[j] == '<') return npos;
        return gt + 1;
    }

    std::string_view p_;
    std::string& out_;
    Finder newline_, backtick_, gt_, doubleDollar_, parenClose_, bracketClose_, dollar_;
};

}  // namespace

bool markInlineSpans(std::string_view text, std::string* result) {
    if (text.find('$') == npos && text.find('\\') == npos && text.find("[^") == npos)
        return false;
    std::string& out = *result;
    out.clear();
    out.reserve(text.size() + text.size() / 16);
    lines::FenceState fences;
    size_t paragraph = npos;
    size_t pos = 0;
    auto flush = [&](size_t end) {
        if (paragraph == npos) return;
        ParagraphScanner(text.substr(paragraph, end - paragraph), out).run();
        paragraph = npos;
    };
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        const size_t next = eol == npos ? text.size() : eol + 1;
        if (eol == npos) eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        if (fences.feed(line) || lines::isBlank(line)) {
            flush(pos);
            out += text.substr(pos, next - pos);
        } else if (paragraph == npos) {
            paragraph = pos;
        }
        pos = next;
    }
    flush(text.size());
    return true;
}

}  // namespace mmd::detail
