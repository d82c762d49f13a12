#include "app/processing/mmd/Typography.h"

#include <cstring>

#include "app/processing/mmd/LineSyntax.h"

namespace mmd::detail {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kOpenDouble = "\xE2\x80\x9C", kCloseDouble = "\xE2\x80\x9D";
constexpr std::string_view kOpenSingle = "\xE2\x80\x98", kCloseSingle = "\xE2\x80\x99";
constexpr std::string_view kEnDash = "\xE2\x80\x93", kEllipsis = "\xE2\x80\xA6";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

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
    for (size_t i = nextPair(p, 0); i != npos;) {
        if (i > 0 && p[i - 1] == '\\') {
            i = nextPair(p, i + 2);
            continue;
        }
        const size_t close = nextPair(p, i + 2);
        const size_t quote = p.find("''", i + 2);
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

void straightenQuotes(cmark_node* leaf) {
    int open = 0;  // double quotes opened and not yet closed
    cmark_iter* it = cmark_iter_new(leaf);
    cmark_event_type ev;
    std::string fixed;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        cmark_node* n = cmark_iter_get_node(it);
        if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(n) != CMARK_NODE_TEXT) continue;
        const char* lit = cmark_node_get_literal(n);
        const std::string_view s = lit ? std::string_view(lit) : std::string_view();
        if (!std::memchr(s.data(), '\xE2', s.size())) continue;
        cmark_node* prev = cmark_node_previous(n);
        const bool afterCode = prev && cmark_node_get_type(prev) == CMARK_NODE_CODE;
        fixed.clear();
        bool changed = false;
        for (size_t i = 0; i < s.size();) {
            const std::string_view here = s.substr(i, 3);
            if (i == 0 && afterCode && (here == kCloseSingle || here == kOpenSingle)) {
                fixed += '\'';  // `code`'s
                i += 3;
                changed = true;
            } else if (here == kOpenSingle && s.substr(i + 3, 3) == kCloseSingle) {
                fixed += "''";  // an empty pair
                i += 6;
                changed = true;
            } else if (here == kCloseDouble && open == 0 && i > 0 && isDigit(s[i - 1])) {
                fixed += '"';  // 5" is five inches
                i += 3;
                changed = true;
            } else if (here == kOpenDouble || here == kCloseDouble) {
                if (here == kOpenDouble)
                    ++open;
                else if (open > 0)
                    --open;
                fixed += here;
                i += 3;
            } else {
                fixed += s[i++];
            }
        }
        if (changed) cmark_node_set_literal(n, fixed.c_str());
    }
    cmark_iter_free(it);
}

bool hasDigitDashOrSpacedDots(std::string_view text) {
    for (size_t i = text.find('-'); i != npos; i = text.find('-', i + 1))
        if (i > 0 && i + 1 < text.size() && isDigit(text[i - 1]) && isDigit(text[i + 1]))
            return true;
    return text.find(". . .") != npos;
}

std::string withDigitDashesAndEllipses(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' && i > 0 && i + 1 < text.size() && isDigit(text[i - 1]) &&
            isDigit(text[i + 1])) {
            out += kEnDash;
        } else if (c == '.' && text.substr(i, 5) == ". . .") {
            out += kEllipsis;
            i += 4;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace mmd::detail
