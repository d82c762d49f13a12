/*
 * Wraps ICU for the UTF-16 text used here: decoding, character classes, trimming, replacement and
 * regular expressions. Texts are passed to ICU mostly as read-only aliases, so the caller's buffer
 * has to outlive each call, and results come back as offsets or new strings. Regex calls given the
 * same RegexBudget draw on one allowance through ICU callbacks; once it is exhausted, later calls
 * with it return at once.
 */
#include "Screenplay/SPText.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

namespace sptext {

namespace {

icu::UnicodeString alias(View text) {
    // A read-only alias: no copy of the (possibly large) text.
    return icu::UnicodeString(false, text.data(), std::int32_t(text.size()));
}

String fromUnicode(const icu::UnicodeString& s) {
    return String(s.getBuffer(), std::size_t(s.length()));
}

// ICU calls this as match ticks pass; returning false makes it abandon the match with an error
// status. The context arrives as const, hence the cast back to the budget being changed.
UBool U_CALLCONV spendTick(const void* context, int32_t) {
    auto* budget = static_cast<RegexBudget*>(const_cast<void*>(context));
    return budget->spend(1);
}

// Runs as find moves its start position along, which can happen without any tick. It checks the
// time but takes nothing from ticksLeft.
UBool U_CALLCONV checkFindProgress(const void* context, int64_t) {
    auto* budget = static_cast<RegexBudget*>(const_cast<void*>(context));
    return budget->stillInTime();
}

// The matcher refers to input rather than copying it, so callers keep their alias in a named
// variable for as long as the matcher is used.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern,
                                              const icu::UnicodeString& input,
                                              RegexBudget* budget) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, status));
    if (U_FAILURE(status)) return nullptr;
    // Long lines need more than the default 8 MB of backtracking room.
    m->setStackLimit(256 * 1024 * 1024, status);
    if (budget) {
        m->setMatchCallback(spendTick, budget, status);
        m->setFindProgressCallback(checkFindProgress, budget, status);
    }
    return m;
}

// Copies offsets only, so the result outlives the matcher but must be read against the same text.
// Group 0 is included, hence the extra slot and the inclusive loop bound.
Match matchFrom(const icu::RegexMatcher& m) {
    Match out;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = m.groupCount();
    out.groups.reserve(std::size_t(count) + 1);
    for (int32_t g = 0; g <= count; ++g)
        out.groups.emplace_back(m.start(g, status), m.end(g, status));
    return out;
}

}  // namespace

std::optional<String> fromUTF8Strict(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Keeps the sizes below within the int32_t range that ICU takes.
    if (bytes.size() > std::size_t(INT32_MAX / 2)) return std::nullopt;
    // One UTF-16 unit per byte is always enough: ASCII takes 1 unit for 1 byte, and a 4-byte
    // sequence takes 2 units. Pure ASCII fills the buffer exactly, leaving no room for a
    // terminator, which ICU reports as a warning and not as malformed input.
    String out(bytes.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &length,
                  bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    out.resize(std::size_t(length));
    return out;
}

String u(std::string_view utf8) {
    return fromUnicode(icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), int32_t(utf8.size()))));
}

std::string toUTF8(View text) {
    std::string out;
    alias(text).toUTF8String(out);
    return out;
}

bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpaceOrTab(char16_t c) {
    if (c == u'\t' || c == u' ') return true;
    // Below 0x80 only tab and space qualify, so the Unicode table is consulted just for the rest.
    if (c < 0x80) return false;
    return u_charType(c) == U_SPACE_SEPARATOR;
}

bool isWhiteSpace(char16_t c) {
    return isSpaceOrTab(c) || isLineBreak(c);
}

namespace {
template <class Pred>
View trimIf(View text, Pred pred) {
    std::size_t b = 0, e = text.size();
    while (b < e && pred(text[b])) ++b;
    while (e > b && pred(text[e - 1])) --e;
    // When every character matches, b has reached e and the view is empty.
    return text.substr(b, e - b);
}
}  // namespace

View trimSpacesAndTabs(View text) {
    return trimIf(text, isSpaceOrTab);
}
View trimLineBreaks(View text) {
    return trimIf(text, isLineBreak);
}
View trimWhiteSpaceAndLineBreaks(View text) {
    return trimIf(text, isWhiteSpace);
}

bool isBlank(View text) {
    return std::all_of(text.begin(), text.end(), isWhiteSpace);
}

String lower(View text) {
    // This is a real copy because toLower changes it in place. The root locale keeps the result
    // independent of the user's language. The length can change (U+0130 becomes two units), so
    // offsets into the result need not fit the original.
    icu::UnicodeString s(text.data(), int32_t(text.size()));
    s.toLower(icu::Locale::getRoot());
    return fromUnicode(s);
}

String replaceAll(View text, View from, View to) {
    // An empty pattern would be found at pos again and again without moving on, and the loop would
    // not end.
    if (from.empty()) return String(text);
    String out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == View::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // The search resumes after the match in the source, so inserted text is not searched:
        // replacing "aa" by "a" in "aaa" gives "aa".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

String replaceAllIgnoringCase(View text, View from, View to) {
    if (from.empty()) return String(text);
    // Simple case folding of each code unit keeps every offset where it was.
    auto fold = [](View s) {
        String f(s);
        // Surrogates are left alone, so characters outside the BMP match only in their exact form.
        for (char16_t& c : f)
            if (!U16_IS_SURROGATE(c)) c = char16_t(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        return f;
    };
    const String ft = fold(text);
    const String ff = fold(from);
    String out;
    std::size_t pos = 0;
    for (;;) {
        // Hits are found in the folded copy, but the kept parts are cut from text at the same
        // offsets and so retain their case.
        const std::size_t hit = ft.find(ff, pos);
        if (hit == String::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + ff.size();
    }
    out.append(text.substr(pos));
    return out;
}

RegexBudget RegexBudget::forLength(std::size_t length, std::int64_t ticksPerThousand,
                                   std::int64_t minimumTicks, std::chrono::milliseconds minimumTime,
                                   std::chrono::milliseconds perMegabyte) {
    RegexBudget b;
    // Whole thousands count: 2,500 characters at 10 ticks per thousand give 20 ticks, or
    // minimumTicks if that is larger. The time below is instead added on top of its minimum.
    b.ticksLeft = std::max<std::int64_t>(minimumTicks, std::int64_t(length / 1000) * ticksPerThousand);
#ifndef VANTRY_TIME_LIMIT_SCALE
#define VANTRY_TIME_LIMIT_SCALE 1  // slower builds (the sanitizers) set more
#endif
    const auto time = (minimumTime + std::chrono::milliseconds(std::int64_t(length) *
                                                               perMegabyte.count() / (1 << 20))) *
                      VANTRY_TIME_LIMIT_SCALE;
    b.deadline = std::chrono::steady_clock::now() + time;
    return b;
}

bool RegexBudget::spend(std::int64_t ticks) {
    ticksLeft -= ticks;
    // Spending exactly the last tick is still allowed; only going below zero exhausts the budget.
    if (ticksLeft < 0) exhausted = true;
    return stillInTime();
}

bool RegexBudget::stillInTime() {
    if (exhausted) return false;
    // The clock is read on every 256th call, counted across all users of this budget, to keep the
    // check cheap. Exhaustion is permanent, so a deadline once missed stops everything that
    // follows.
    if ((++calls & 255) == 0 && std::chrono::steady_clock::now() > deadline) exhausted = true;
    return !exhausted;
}

Regex::Regex(View pattern, std::uint32_t flags) {
    uint32_t icuFlags = 0;
    if (flags & CaseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
    if (flags & DotAll) icuFlags |= UREGEX_DOTALL;
    if (flags & Multiline) icuFlags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    m_pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString(pattern.data(), int32_t(pattern.size())), icuFlags, error, status));
    // A pattern that does not compile is treated as a programming error, so a constructed Regex
    // always holds a usable pattern.
    if (U_FAILURE(status)) throw std::logic_error("bad screenplay pattern");
}

Regex::~Regex() = default;

std::optional<Match> Regex::search(View text, std::int32_t from, RegexBudget* budget) const {
    if (budget && budget->exhausted) return std::nullopt;
    const icu::UnicodeString input = alias(text);
    auto m = matcherFor(*m_pattern, input, budget);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // A match stopped by the budget looks the same as no match here; a caller that must tell them
    // apart checks budget->exhausted.
    if (!m->find(from, status) || U_FAILURE(status)) return std::nullopt;
    return matchFrom(*m);
}

std::optional<Match> Regex::matchAtStart(View text, RegexBudget* budget) const {
    if (budget && budget->exhausted) return std::nullopt;
    const icu::UnicodeString input = alias(text);
    auto m = matcherFor(*m_pattern, input, budget);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // lookingAt ties the match to the start of the text but does not require it to reach the end.
    if (!m->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
    return matchFrom(*m);
}

Regex::Matcher::Matcher(const Regex& regex) {
    UErrorCode status = U_ZERO_ERROR;
    m_matcher.reset(regex.m_pattern->matcher(status));
    if (U_FAILURE(status)) m_matcher.reset();
}

Regex::Matcher::~Matcher() = default;

std::optional<Match> Regex::Matcher::matchAtStart(View text) {
    if (!m_matcher) return std::nullopt;
    // The matcher reads the alias only in this call; it is pointed elsewhere on the next one.
    const icu::UnicodeString input = alias(text);
    // Resetting drops the previous position and input while keeping the matcher itself. No budget
    // callbacks are installed on this one.
    m_matcher->reset(input);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m_matcher->lookingAt(status) && U_SUCCESS(status);
    if (!found) return std::nullopt;
    return matchFrom(*m_matcher);
}

std::vector<Match> Regex::allMatches(View text, RegexBudget* budget) const {
    std::vector<Match> out;
    if (budget && budget->exhausted) return out;
    const icu::UnicodeString input = alias(text);
    auto m = matcherFor(*m_pattern, input, budget);
    if (!m) return out;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) out.push_back(matchFrom(*m));
    // Matches found before a failure are still returned, so exhausted is what marks the list as
    // possibly incomplete. Any ICU error sets it, not just a spent budget.
    if (U_FAILURE(status) && budget) budget->exhausted = true;
    return out;
}

std::optional<String> Regex::replaceAll(View text, View replacement, RegexBudget* budget) const {
    if (budget && budget->exhausted) return std::nullopt;
    const icu::UnicodeString input = alias(text);
    auto m = matcherFor(*m_pattern, input, budget);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = m->replaceAll(alias(replacement), status);
    if (U_FAILURE(status)) {
        // As in allMatches, any failure exhausts the budget, but here no partly replaced text is
        // returned.
        if (budget) budget->exhausted = true;
        return std::nullopt;
    }
    return fromUnicode(out);
}

}  // namespace sptext
