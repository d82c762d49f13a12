#include "app/processing/mmd/Typography.h"

#include <cstring>

#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using ascii::npos;
constexpr std::string_view kOpenDouble = "\xE2\x80\x9C", kCloseDouble = "\xE2\x80\x9D";
constexpr std::string_view kOpenSingle = "\xE2\x80\x98", kCloseSingle = "\xE2\x80\x99";

using ascii::isDigit;

size_t runEnd(std::string_view p, size_t i) {
    while (i < p.size() && p[i] == '`') ++i;
    return i;
}

// The next run of exactly two backticks at or after `from`.
size_t nextPair(std::string_view p, size_t from) {
    for (size_t k = p.find('`', from); k != npos;) {
        const size_t e = runEnd(p, k);
        if (e - k == 2) return k;
        k = p.find('`', e);
    }
    return npos;
}

// One paragraph: "``" followed by "''" before any other "``" (which would close a code span).
bool texQuotesIn(std::string_view p, std::string& out) {
    size_t copied = 0;
    size_t quote = 0;  // the next "''" (searched again only once passed)
    for (size_t i = nextPair(p, 0); i != npos;) {
        if (i > 0 && p[i - 1] == '\\') {
            i = nextPair(p, i + 2);
            continue;
        }
        const size_t close = nextPair(p, i + 2);
        if (quote != npos && quote < i + 2) quote = p.find("''", i + 2);
        if (quote == npos || quote == i + 2 || (close != npos && close < quote)) {
            // A code span, whose end starts nothing.
            i = close == npos ? npos : nextPair(p, close + 2);
            continue;
        }
        out.append(p, copied, i - copied);
        out += kOpenDouble;
        out.append(p, i + 2, quote - i - 2);
        out += kCloseDouble;
        copied = quote + 2;
        i = nextPair(p, copied);
    }
    if (copied == 0) return false;
    out.append(p, copied);
    return true;
}

bool isLetterOrDigitByte(unsigned char c) {
    return c >= 0x80 || isDigit(char(c)) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool opensGroup(char c) {
    return c == '(' || c == '[' || c == '{';
}

// A letter or digit starts at `i` (not a quote, dash or other punctuation of U+2000 to U+206F).
bool continuesWord(std::string_view s, size_t i) {
    if (i >= s.size()) return false;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return isLetterOrDigitByte(c);
    return !(c == 0xE2 && i + 1 < s.size() && (s[i + 1] == '\x80' || s[i + 1] == '\x81'));
}

// A single quote that cmark closed because punctuation stands on both sides of it, as in
// ('%'): it opens when what stands before it opens something too (the start of the text, an
// opening bracket or quote) and a closing quote ends the word of punctuation after it.
bool opensBetweenPunctuation(std::string_view s, size_t i, const QuoteContext& context) {
    bool opening = i == 0 ? context.opensBefore : opensGroup(s[i - 1]);
    if (!opening && i >= 3) {
        const std::string_view before = s.substr(i - 3, 3);
        opening = before == kOpenDouble || before == kOpenSingle;
    }
    if (!opening) return false;
    // The closing quote within the same short word of punctuation and letters; the text after
    // `s` may hold it.
    constexpr size_t kWord = 32;
    std::string after(s.substr(i + 3, kWord));
    if (after.size() < kWord) after += context.tail.substr(0, kWord - after.size());
    if (after.empty()) return false;
    const auto next = static_cast<unsigned char>(after[0]);
    if (next >= 0x80 || isLetterOrDigitByte(next) || next == ' ' || next == '\t' || next == '\n')
        return false;
    const std::string_view word = std::string_view(after).substr(0, after.find_first_of(" \t\n"));
    for (size_t j = word.find(kCloseSingle, 1); j != npos; j = word.find(kCloseSingle, j + 3))
        if (!continuesWord(after, j + 3)) return true;
    return false;
}

}  // namespace

bool markTexQuotes(std::string_view body, std::string* out) {
    if (body.find("``") == npos || body.find("''") == npos) return false;
    out->clear();
    out->reserve(body.size() + 64);
    lines::FenceState fences;
    size_t paragraph = npos;
    bool changed = false;
    auto flush = [&](size_t end) {
        if (paragraph == npos) return;
        const std::string_view p = body.substr(paragraph, end - paragraph);
        if (!texQuotesIn(p, *out))
            out->append(p);
        else
            changed = true;
        paragraph = npos;
    };
    size_t pos = 0;
    while (pos < body.size()) {
        size_t eol = body.find('\n', pos);
        const size_t next = eol == npos ? body.size() : eol + 1;
        if (eol == npos) eol = body.size();
        const std::string_view line = body.substr(pos, eol - pos);
        if (fences.feed(line) || lines::isBlank(line)) {
            flush(pos);
            out->append(body.substr(pos, next - pos));
        } else if (paragraph == npos) {
            paragraph = pos;
        }
        pos = next;
    }
    flush(body.size());
    return changed;
}

bool straightenQuotes(std::string_view s, const QuoteContext& context, int* openDoubles,
                      std::string* out) {
    bool changed = false;
    size_t copied = 0;
    const char* base = s.data();
    for (const char* p = static_cast<const char*>(std::memchr(base, '\xE2', s.size())); p;) {
        const size_t i = size_t(p - base);
        if (i + 2 >= s.size()) break;
        std::string_view straight;
        size_t length = 3;
        if (p[1] == '\x80') {
            switch (p[2]) {
                case '\x9C':
                    ++*openDoubles;
                    break;
                case '\x9D':
                    if (*openDoubles > 0)
                        --*openDoubles;
                    else if (i > 0 && isDigit(p[-1]))
                        straight = "\"";  // 5" is five inches
                    break;
                case '\x98':
                case '\x99':
                    if (i == 0 && context.afterCode) {
                        // `code`'s: an apostrophe, whichever way cmark turned it.
                        if (p[2] == '\x98') straight = kCloseSingle;
                    } else if (p[2] == '\x98' && s.substr(i + 3, 3) == kCloseSingle) {
                        straight = "''";  // an empty pair
                        length = 6;
                    } else if (p[2] == '\x99' && opensBetweenPunctuation(s, i, context)) {
                        straight = kOpenSingle;
                    }
                    break;
                default:
                    break;
            }
        }
        if (!straight.empty()) {
            if (!changed) out->clear();
            changed = true;
            out->append(s, copied, i - copied);
            *out += straight;
            copied = i + length;
        }
        const size_t from = i + (straight.empty() ? 1 : length);
        p = from < s.size()
                ? static_cast<const char*>(std::memchr(base + from, '\xE2', s.size() - from))
                : nullptr;
    }
    if (changed) out->append(s, copied);
    return changed;
}

}  // namespace mmd::detail
