#include "app/processing/mmd/InlineText.h"

#include <QChar>
#include <algorithm>
#include <cstring>

#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using ascii::npos;

// Length and code point of the UTF-8 sequence at s[i] (the text is valid UTF-8).
size_t codePointAt(std::string_view s, size_t i, char32_t* cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len > s.size()) len = 1;
    char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    *cp = v;
    return len;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool isAsciiLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text of the superscript or subscript that a "^" or "~" at s[i] opens: [runStart, runEnd),
// and the end of the span. Between two signs ("x^2.^") it is anything without white space that
// starts with a letter, a digit, "+" or "-"; after one sign alone, the letters and digits that follow it.
// The sign must not follow white space (it may start the text), and a doubled sign is no span
// ("~~", "{~~").
bool scriptAt(std::string_view s, size_t i, size_t* runStart, size_t* runEnd, size_t* end) {
    const char sign = s[i];
    // "[^" is footnote syntax, left as written when no footnote took it.
    if (i > 0 && (isSpace(s[i - 1]) || s[i - 1] == sign || s[i - 1] == '[')) return false;
    // A sign alone between them is a span too: "Na^+^", "x^-^".
    if (i + 1 < s.size() &&
        (isAsciiLetterOrDigit(s[i + 1]) || s[i + 1] == '+' || s[i + 1] == '-')) {
        size_t k = i + 1;
        while (k < s.size() && !isSpace(s[k]) && s[k] != sign) ++k;
        if (k < s.size() && s[k] == sign && (k + 1 >= s.size() || s[k + 1] != sign)) {
            *runStart = i + 1;
            *runEnd = k;
            *end = k + 1;
            return true;
        }
    }
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    const size_t first = j;
    while (j < s.size()) {
        const auto c = static_cast<unsigned char>(s[j]);
        if (c < 0x80) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                break;
            ++j;
            continue;
        }
        char32_t cp = 0;
        const size_t len = codePointAt(s, j, &cp);
        if (!QChar::isLetterOrNumber(cp)) break;
        j += len;
    }
    if (j == first) return false;
    *runStart = i + 1;
    *runEnd = j;
    *end = j < s.size() && s[j] == sign ? j + 1 : j;
    return true;
}

void appendMath(std::string& out, const SpanMark& mark) {
    const bool display = mark.kind == span::kDisplayMath || mark.kind == span::kBracketMath;
    out += display ? "<span class=\"math\">\\[" : "<span class=\"math\">\\(";
    appendEscapedHtml(out, mark.content);
    out += display ? "\\]</span>" : "\\)</span>";
}

}  // namespace

void appendObfuscated(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += codePointAt(text, i, &cp);
        out += "&#";
        out += std::to_string(uint32_t(cp));
        out += ';';
    }
}

void appendInlineText(std::string& out, std::string_view text, const TextStyle& style) {
    const bool abbreviations = style.abbreviations && !style.abbreviations->empty();
    const bool terms = style.glossaryTerms && !style.glossaryTerms->empty();
    auto has = [&](char c) { return std::memchr(text.data(), c, text.size()) != nullptr; };
    if (!abbreviations && !terms && !style.obfuscate && !has(kSpanMark) &&
        (!style.scripts || (!has('^') && !has('~')))) {
        appendEscapedHtml(out, text, *style.quotes);
        return;
    }
    auto plain = [&](std::string_view piece) {
        if (style.obfuscate)
            appendObfuscated(out, piece);
        else
            appendEscapedHtml(out, piece, *style.quotes);
    };
    size_t copied = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == kLabelMark) {  // an id written where no heading took it: kept as text
            const size_t close = text.find(kLabelMark, i + 1);
            i = close == npos ? text.size() : close + 1;
            continue;
        }
        if (c == kSpanMark) {
            SpanMark mark;
            if (!readSpanMark(text, i, &mark)) {
                ++i;
                continue;
            }
            plain(text.substr(copied, i - copied));
            if (isMathKind(mark.kind))
                appendMath(out, mark);
            else if (mark.kind == span::kEscaped)
                plain(mark.content);
            copied = i = mark.end;
            continue;
        }
        size_t runStart = 0, runEnd = 0, end = 0;
        if (style.scripts && (c == '^' || c == '~') &&
            scriptAt(text, i, &runStart, &runEnd, &end)) {
            plain(text.substr(copied, i - copied));
            out += c == '^' ? "<sup>" : "<sub>";
            plain(text.substr(runStart, runEnd - runStart));
            out += c == '^' ? "</sup>" : "</sub>";
            copied = i = end;
            continue;
        }
        if ((abbreviations || terms) && WordList::mayStartAt(text, i)) {
            // The longer of an abbreviation and a glossary term; the abbreviation at a tie.
            int index = -1, termIndex = -1;
            size_t len = abbreviations ? style.abbreviations->match(text, i, &index) : 0;
            // MultiMarkdown reads a hyphenated word as several, so it finds no abbreviation
            // that holds a hyphen ("f-o-o") in running text.
            if (len && std::memchr(text.data() + i, '-', len)) len = 0;
            const size_t termLen = terms ? style.glossaryTerms->match(text, i, &termIndex) : 0;
            if (len || termLen) {
                const auto kind =
                    termLen > len ? WordWriter::GlossaryTerm : WordWriter::Abbreviation;
                const size_t n = std::max(len, termLen);
                if (kind == WordWriter::GlossaryTerm) index = termIndex;
                plain(text.substr(copied, i - copied));
                style.words->open(out, kind, index);
                plain(text.substr(i, n));
                style.words->close(out, kind, index);
                copied = i = i + n;
                continue;
            }
        }
        ++i;
    }
    plain(text.substr(copied));
}

}  // namespace mmd::detail
