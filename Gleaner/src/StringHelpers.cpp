/*
 * Matches and replaces text with ICU regular expressions, and offers plain literal counting,
 * replacing and HTML escaping beside them. Patterns written as "/expression/flags" are split by
 * readDelimited and passed to expressionMatches or expressionReplace, which fetch a compiled entry
 * from a cache kept per thread. A match is answered by literal search where that is exact, then
 * from remembered results, and only then by ICU. An expression that does not compile matches
 * nothing and leaves text unchanged.
 */
#include "gleaner/StringHelpers.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace gleaner::strings {

namespace {

// One compiled expression with its matcher, reused for every text on this thread. Results for
// short texts are remembered: class names, ids and tag names repeat all over a page.
struct CompiledExpression {
    std::unique_ptr<icu::RegexMatcher> matcher;  // null when the expression does not compile
    std::unordered_map<std::string, bool> remembered;
    // An expression that is only literal words joined by "|": the words (lower case when the
    // case is ignored), searched directly where that gives ICU's answer.
    std::vector<std::string> literals;
    bool caseInsensitive = false;
};

// The words of an expression made only of ASCII letters, digits, "-", "_" and spaces joined by
// "|" (every other character may mean something to the pattern language), or nothing.
std::vector<std::string> literalAlternatives(std::string_view expression, bool lowerCase) {
    // Starts with one empty word so that back() is valid from the first character. "foot|_nav"
    // gives two words, while "com.x" gives none because of the dot.
    std::vector<std::string> words(1);
    for (char c : expression) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ';
        if (c == '|') {
            // An empty alternative matches everywhere, which the word search does not model, so
            // such expressions are left to ICU.
            if (words.back().empty()) return {};
            words.emplace_back();
        } else if (plain) {
            words.back() +=
                (lowerCase && c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            return {};
        }
    }
    if (words.back().empty()) return {};
    return words;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The literal search. Exact for every text when case matters (ASCII bytes only ever stand for
// themselves in UTF-8); when case is ignored, exact for ASCII text, where no other character can
// fold to an ASCII letter.
bool literalSearch(const CompiledExpression& c, std::string_view text) {
    if (!c.caseInsensitive) {
        for (const std::string& w : c.literals)
            if (text.find(w) != std::string_view::npos) return true;
        return false;
    }
    // The words were already lowered when the expression was compiled, so only the text needs
    // folding here.
    std::string lower(text);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (const std::string& w : c.literals)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

// Longest text, in bytes, whose result is remembered; longer ones are searched anew each time.
constexpr size_t kRememberedTextLength = 128;
// Limit for each expression; on reaching it, all its remembered results are dropped at once.
constexpr size_t kRememberedEntries = 8192;

// Returns the entry for an expression, compiling it on first use. The reference lasts only until
// the cache is cleared, so it must not be held across another call on the same thread. Since the
// cache belongs to the thread, no locking is needed.
CompiledExpression& compiled(std::string_view expression, bool caseInsensitive) {
    thread_local std::unordered_map<std::string, std::unique_ptr<CompiledExpression>> cache;
    // The first character keeps the two case modes of one expression apart: "ifoot" ignores case
    // and "-foot" does not.
    std::string key(caseInsensitive ? "i" : "-");
    key.append(expression);
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;
    if (cache.size() >= 256) cache.clear();
    auto entry = std::make_unique<CompiledExpression>();
    UErrorCode status = U_ZERO_ERROR;
    auto matcher = std::make_unique<icu::RegexMatcher>(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(expression.data(), static_cast<int32_t>(expression.size()))),
        caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, status);
    // On failure the entry is still cached, with a null matcher, so a bad expression is compiled
    // only once while it stays in the cache.
    if (U_SUCCESS(status)) {
        entry->matcher = std::move(matcher);
        entry->literals = literalAlternatives(expression, caseInsensitive);
        entry->caseInsensitive = caseInsensitive;
    }
    return *cache.emplace(std::move(key), std::move(entry)).first->second;
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

// Cuts at the first and last slash, so inner slashes survive: "/<(/?)font[^>]*>/i" gives
// "<(/?)font[^>]*>" with case ignored. With fewer than two slashes the whole text is the
// expression and case matters. Of the flags, only "i" is read.
DelimitedPattern readDelimited(std::string_view pattern) {
    const size_t first = pattern.find('/');
    const size_t last = pattern.rfind('/');
    if (first == std::string_view::npos || last == first) return {std::string(pattern), false};
    DelimitedPattern p;
    p.expression = std::string(pattern.substr(first + 1, last - first - 1));
    p.caseInsensitive = pattern.substr(last + 1).find('i') != std::string_view::npos;
    return p;
}

bool expressionMatches(std::string_view expression, bool caseInsensitive, std::string_view text) {
    CompiledExpression& c = compiled(expression, caseInsensitive);
    if (!c.matcher) return false;
    // Text beyond ASCII goes to ICU when case is ignored, because some other characters fold to
    // ASCII letters; the Kelvin sign, for one, folds to "k".
    if (!c.literals.empty() && (!c.caseInsensitive || isAscii(text))) return literalSearch(c, text);
    const bool remember = text.size() <= kRememberedTextLength;
    if (remember) {
        auto it = c.remembered.find(std::string(text));
        if (it != c.remembered.end()) return it->second;
    }
    // The matcher refers to this string without copying it, so it must outlive the search.
    const icu::UnicodeString u = toUnicode(text);
    c.matcher->reset(u);
    UErrorCode status = U_ZERO_ERROR;
    // An error during the search counts as no match.
    const bool found = c.matcher->find(0, status) && U_SUCCESS(status);
    c.matcher->reset(icu::UnicodeString());
    if (remember) {
        if (c.remembered.size() >= kRememberedEntries) c.remembered.clear();
        c.remembered.emplace(std::string(text), found);
    }
    return found;
}

bool patternMatches(std::string_view pattern, std::string_view text) {
    const DelimitedPattern p = readDelimited(pattern);
    return expressionMatches(p.expression, p.caseInsensitive, text);
}

// The replacement follows ICU's syntax: "$1" inserts the first group, and "$" and "\" are special.
// If ICU reports an error, the original text is returned, never a partial result.
std::string expressionReplace(std::string_view expression, bool caseInsensitive,
                              std::string_view text, std::string_view replacement) {
    CompiledExpression& c = compiled(expression, caseInsensitive);
    if (!c.matcher) return std::string(text);
    const icu::UnicodeString u = toUnicode(text);
    c.matcher->reset(u);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = c.matcher->replaceAll(toUnicode(replacement), status);
    c.matcher->reset(icu::UnicodeString());
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string patternReplace(std::string_view pattern, std::string_view text,
                           std::string_view replacement) {
    const DelimitedPattern p = readDelimited(pattern);
    return expressionReplace(p.expression, p.caseInsensitive, text, replacement);
}

size_t occurrences(std::string_view text, std::string_view literal) {
    // An empty literal would be found at the same place forever, since the search advances by its
    // length.
    if (literal.empty()) return 0;
    size_t n = 0;
    // Continues after each hit, so matches never overlap: "aa" occurs once in "aaa".
    for (size_t at = text.find(literal); at != std::string_view::npos;
         at = text.find(literal, at + literal.size()))
        ++n;
    return n;
}

// Works in one pass over the source, so inserted text is not searched again: replacing "aa" by "b"
// in "aaa" gives "ba". An empty search text returns the input, as the loop would not advance.
std::string replaceLiteral(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, at + from.size())) {
        out.append(text.substr(copied, at - copied));
        out.append(to);
        copied = at + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

// Each character is handled once, so the "&" of an entity written here is not escaped again; one
// already in the input is, and "&lt;" becomes "&amp;lt;". Single quotes pass through, so the
// result fits element text and double-quoted attributes.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace gleaner::strings
