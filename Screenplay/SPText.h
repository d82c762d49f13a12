#pragma once
// Text helpers of the screenplay code. Text is UTF-16 (std::u16string), so offsets and lengths
// match those of the ICU regular expressions run over it. Lone surrogates are carried as they
// are; none of the character classes below contains a surrogate.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
class RegexMatcher;
U_NAMESPACE_END

namespace sptext {

using String = std::u16string;
using View = std::u16string_view;

// Strict UTF-8 decoding: nothing for malformed input. A leading byte-order mark is dropped.
std::optional<String> fromUTF8Strict(std::string_view bytes);
// Lenient decoding for literals and messages (malformed bytes become U+FFFD).
String u(std::string_view utf8);
// UTF-8 encoding; a lone surrogate becomes U+FFFD.
std::string toUTF8(View text);

// The line terminators of ICU's "." and of the platform's newline set: LF, VT, FF, CR, NEL,
// LS, PS.
bool isLineBreak(char16_t c);
// ICU's "\s" (White_Space): tab, the line terminators, the space separators.
bool isWhiteSpace(char16_t c);
// Tab and the Unicode space separators (Zs): "trimmed" in the parsers.
bool isSpaceOrTab(char16_t c);

View trimSpacesAndTabs(View text);
View trimLineBreaks(View text);
View trimWhiteSpaceAndLineBreaks(View text);
// True when every character is white space (also for the empty text).
bool isBlank(View text);

String lower(View text);
String replaceAll(View text, View from, View to);
// Case-insensitive replacement of every occurrence (simple case folding, same length).
String replaceAllIgnoringCase(View text, View from, View to);

// A shared work budget for regular-expression runs over untrusted text: every match operation
// that draws on it stops once the budget is spent, counted both in ICU's match "ticks" (about
// ten thousand backtracking steps each) and against a deadline (some scans, lazy loops among
// them, run without ticks). Keeps hostile input from taking quadratic time.
struct RegexBudget {
    std::int64_t ticksLeft = 0;
    std::chrono::steady_clock::time_point deadline;
    bool exhausted = false;
    std::uint32_t calls = 0;

    // Room for `ticksPerThousand` ticks and `perMegabyte` of time for every thousand
    // characters and every million characters of `length`, and at least the minimums.
    static RegexBudget forLength(std::size_t length, std::int64_t ticksPerThousand,
                                 std::int64_t minimumTicks, std::chrono::milliseconds minimumTime,
                                 std::chrono::milliseconds perMegabyte);
    // Spends ticks; false (and exhausted) once the ticks or the time are used up.
    bool spend(std::int64_t ticks);
    // Looks at the clock now and then; false once the time is used up.
    bool stillInTime();
};

struct Match {
    // Start and end of each group (group 0 the whole match); -1 for a group that took no part.
    std::vector<std::pair<std::int32_t, std::int32_t>> groups;
    bool has(std::size_t group) const {
        return group < groups.size() && groups[group].first >= 0;
    }
    View group(View text, std::size_t group) const {
        if (!has(group)) return View();
        return text.substr(std::size_t(groups[group].first),
                           std::size_t(groups[group].second - groups[group].first));
    }
    std::int32_t start() const { return groups[0].first; }
    std::int32_t end() const { return groups[0].second; }
};

// One compiled ICU pattern, shareable between threads (each call makes its own matcher).
class Regex {
  public:
    enum Flags : std::uint32_t { None = 0, CaseInsensitive = 1, DotAll = 2, Multiline = 4 };
    explicit Regex(View pattern, std::uint32_t flags = None);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match at or after `from`; nothing when there is none or the budget ran out.
    std::optional<Match> search(View text, std::int32_t from = 0,
                                RegexBudget* budget = nullptr) const;
    // A match that starts at the beginning of the text.
    std::optional<Match> matchAtStart(View text, RegexBudget* budget = nullptr) const;
    bool test(View text, RegexBudget* budget = nullptr) const { return search(text, 0, budget).has_value(); }
    std::vector<Match> allMatches(View text, RegexBudget* budget = nullptr) const;
    // Every match replaced by the template ("$n" is group n). Nothing when the budget ran out.
    std::optional<String> replaceAll(View text, View replacement,
                                     RegexBudget* budget = nullptr) const;

    class Matcher;

  private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

// A matcher of one pattern kept for many short texts (a line at a time), so that each test
// does not set up a new one. Not thread-safe: one per parse.
class Regex::Matcher {
  public:
    explicit Matcher(const Regex& regex);
    ~Matcher();
    std::optional<Match> matchAtStart(View text);

  private:
    std::unique_ptr<icu::RegexMatcher> m_matcher;
};

}  // namespace sptext
