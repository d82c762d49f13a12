// Pattern tests with a time limit.
#include <chrono>

#include <gtest/gtest.h>

#include "platform/core/RegexTimeLimit.h"

using namespace platform;

TEST(RegexTimeLimit, FindsMatchesAnywhereOrWhole) {
    // With entire false the pattern may match anywhere in the subject; with true it must cover it
    // all. So b+ finds bbb inside abbbc but fails as a whole match, because a and c are left over.
    struct Case {
        const char* pattern;
        const char* subject;
        bool entire;
        TimedRegexResult expected;
    };
    const Case cases[] = {
        {"^# ", "# Title", false, TimedRegexResult::Match},
        {"^# ", "text\n# Title", false, TimedRegexResult::NoMatch},  // no multi-line option
        {"b+", "abbbc", false, TimedRegexResult::Match},
        {"b+", "abbbc", true, TimedRegexResult::NoMatch},
        {"a.*c", "abbbc", true, TimedRegexResult::Match},
        {"(unclosed", "anything", false, TimedRegexResult::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timedRegexTest(Regex(c.pattern), c.subject, c.entire), c.expected) << c.pattern;
    EXPECT_EQ(timedRegexTest(Regex("TITLE", RegexCaseInsensitive), "# title"), TimedRegexResult::Match);
}

TEST(RegexTimeLimit, GivesUpOnRunawayBacktracking) {
    // Nested repeats can split 40 letters a in 2^39 ways, and the final ! makes each of them fail,
    // so plain backtracking cannot finish in practice.
    const QString subject = QString(40, u'a') + u'!';
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(timedRegexTest(Regex("^(a+)+$"), subject, false, 50), TimedRegexResult::TimedOut);
    // A loose bound: it shows that the call ends, without holding a slow machine to the exact
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The same pattern is fine afterwards on a subject it can decide.
    EXPECT_EQ(timedRegexTest(Regex("^(a+)+$"), "aaaa", false, 50), TimedRegexResult::Match);
}
