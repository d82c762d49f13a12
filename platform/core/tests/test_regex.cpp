/*
 * Exercises compiled patterns from single searches up to replacing, splitting, escaping,
 * candidate-driven search, use by several threads and time limits. The table tests hold their
 * cases as UTF-16 literals, turn them into QString, run each through a fresh pattern and compare
 * offsets or text, with a trace that names the failing row. A match is read back together with its
 * subject: captured() is given the same string that was searched. The time limits and the log are
 * static settings, so tests that change the limits put the defaults back at the end, and the log
 * is sent to a scratch folder before it is read.
 */
#include "platform/core/Regex.h"

#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "tests/support/TestSupport.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// Offsets and lengths are in UTF-16 units, and start counts from the beginning of the subject, not
// from the place the search began. length is not looked at when start is -1.
struct FindCase {
    const char16_t* pattern;
    uint32_t options;
    const char16_t* subject;
    qsizetype from;
    qsizetype start;  // -1: no match
    qsizetype length;
};

TEST(Regex, FirstMatchTable) {
    // Searching b+ in aabbbc from 3 starts inside the run and gives 3 and 2, not the whole run at
    // 2. With RegexComments the blanks and the text after # drop out, leaving a.b; with
    // RegexLiteral the dot is plain, so axb is passed over and the match stands at 4.
    const FindCase cases[] = {
        {u"b+", 0, u"aabbbc", 0, 2, 3},
        {u"b+", 0, u"aabbbc", 3, 3, 2},
        {u"b+", 0, u"aabbbc", 5, -1, 0},
        {u"x", 0, u"abc", 0, -1, 0},
        {u"", 0, u"abc", 1, 1, 0},  // the empty pattern matches empty
        {u"abc", 0, u"ABC", 0, -1, 0},
        {u"abc", platform::RegexCaseInsensitive, u"xABC", 0, 1, 3},
        {u"^b", 0, u"a\nb", 0, -1, 0},
        {u"^b$", platform::RegexMultiline, u"a\nb\nc", 0, 2, 1},
        {u"a.b", 0, u"a\nb", 0, -1, 0},
        {u"a.b", platform::RegexDotAll, u"a\nb", 0, 0, 3},
        {u"a . b # spaced", platform::RegexComments, u"a-b", 0, 0, 3},
        {u"a.b", platform::RegexLiteral, u"axb a.b", 0, 4, 3},
        // A character outside the BMP is two UTF-16 units; ranges count units.
        {u".", 0, u"\U0001F600x", 0, 0, 2},
        {u"x", 0, u"\U0001F600x", 0, 2, 1},
        {u"[\U0001F600]+", 0, u"a\U0001F600\U0001F600b", 0, 1, 4},
    };
    for (const FindCase& c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        const QString subject = QString::fromUtf16(c.subject);
        SCOPED_TRACE(pattern.toStdString() + " / " + subject.toStdString());
        Regex re(pattern, c.options);
        ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
        auto m = re.firstMatch(subject, c.from);
        if (c.start < 0) {
            EXPECT_FALSE(m.has_value());
        } else {
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(m->start(), c.start);
            EXPECT_EQ(m->length(), c.length);
        }
    }
}

TEST(Regex, OutOfRangeStartFindsNothing) {
    // A start may be 0 up to and including the length. For the three letters here 3 is the last
    // valid start and 4 finds nothing, although a* can match empty text.
    Regex re("a*");
    EXPECT_FALSE(re.firstMatch("aaa", -1));
    EXPECT_FALSE(re.firstMatch("aaa", 4));
    ASSERT_TRUE(re.firstMatch("aaa", 3));  // the empty match at the end
    EXPECT_EQ(re.firstMatch("aaa", 3)->start(), 3);
}

TEST(Regex, GroupRangesIncludingAbsentAndNamedGroups) {
    // After two spaces, width takes 2 to 7, the equals sign 7 to 8 and 40 takes 8 to 10, so the
    // whole match ends at 10. Group 3 is optional and takes no part: its offsets are -1 and its
    // text is empty, and hasGroup tells that apart from a group that matched an empty text.
    Regex re("(?<key>\\w+)=(\\d+)?(x)?");
    auto m = re.firstMatch("  width=40;");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groupCount(), 3);
    EXPECT_EQ(m->start(0), 2);
    EXPECT_EQ(m->end(0), 10);
    EXPECT_EQ(m->captured("  width=40;", 1), "width");
    EXPECT_EQ(m->captured("  width=40;", 2), "40");
    EXPECT_FALSE(m->hasGroup(3));
    EXPECT_EQ(m->start(3), -1);
    EXPECT_EQ(m->end(3), -1);
    EXPECT_EQ(m->captured("  width=40;", 3), "");
    EXPECT_FALSE(m->hasGroup(9));  // beyond the pattern's groups
}

TEST(Regex, MatchesEntirely) {
    Regex re("[a-z]+\\d");
    EXPECT_TRUE(re.matchesEntirely("abc1"));
    EXPECT_FALSE(re.matchesEntirely("abc1 "));
    EXPECT_FALSE(re.matchesEntirely("1abc1"));
    EXPECT_TRUE(Regex("").matchesEntirely(""));
}

TEST(Regex, EnumerateInOrderStopsAndCounts) {
    const QString s = "a1 b22 c333 d";
    Regex re("\\d+");
    QStringList seen;
    re.enumerate(s, [&](const RegexMatch& m) {
        seen << m.captured(s);
        return true;
    });
    EXPECT_EQ(seen, QStringList({"1", "22", "333"}));
    EXPECT_EQ(re.countMatches(s), 3);
    EXPECT_EQ(re.allMatches(s).size(), 3);

    int calls = 0;
    // The callback returns true to go on. The second call returns false (2 < 2), so the third
    // number is not visited.
    re.enumerate(s, [&](const RegexMatch&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);

    // Empty matches advance: one per position, the end included.
    EXPECT_EQ(Regex("x*").countMatches("abc"), 4);
}

TEST(Regex, NestedUseOfTheSamePatternOnOneThread) {
    Regex re("\\w+");
    const QString outer = "one two three";
    QStringList words;
    // The outer scan is still under way when the inner one starts, so each needs its own position.
    // If they shared one, the outer loop would lose its place after the first word.
    re.enumerate(outer, [&](const RegexMatch& m) {
        // The callback searches another subject with the same pattern.
        EXPECT_EQ(re.countMatches("x y"), 2);
        words << m.captured(outer);
        return true;
    });
    EXPECT_EQ(words, QStringList({"one", "two", "three"}));
}

struct ReplaceCase {
    const char16_t* pattern;
    const char16_t* subject;
    const char16_t* templ;
    const char16_t* expected;
};

TEST(Regex, ReplaceAllTemplateTable) {
    // In the $12 row the pattern has one group, so $1 is taken and the 2 stays as text: b becomes
    // b2. For (a)|(b) on ab the first match leaves group 2 out, so nothing stands between the
    // brackets. x* matches empty at 0, 1 and 2, which puts a dash before a, before b and at the
    // end.
    const ReplaceCase cases[] = {
        {u"(\\w+)@(\\w+)", u"me@host, you@there", u"$2 at $1", u"host at me, there at you"},
        {u"o", u"foo", u"0", u"f00"},
        {u"x", u"abc", u"y", u"abc"},
        {u"(?<word>b+)", u"abbbc", u"[${word}]", u"a[bbb]c"},
        {u"b", u"abc", u"\\$1", u"a$1c"},
        {u"b", u"abc", u"\\\\", u"a\\c"},
        {u"b", u"abc", u"$x", u"a$xc"},          // "$" before a non-digit is literal
        {u"b", u"abc", u"$", u"a$c"},            // trailing "$"
        {u"b", u"abc", u"z\\", u"az\\c"},        // trailing backslash
        {u"b", u"abc", u"${nope}", u"ac"},       // unknown group name inserts nothing
        {u"b", u"abc", u"${open", u"a${openc"},  // unclosed name is literal
        {u"(b)", u"abc", u"$9", u"ac"},          // group beyond the pattern's groups
        {u"(b)", u"abc", u"$12", u"ab2c"},       // digits taken while they name a group
        {u"(a)|(b)", u"ab", u"<$2>", u"<><b>"},  // a group that did not take part
        {u"x*", u"ab", u"-", u"-a-b-"},
        {u"\U0001F600", u"a\U0001F600b", u"$0$0", u"a\U0001F600\U0001F600b"},
    };
    for (const ReplaceCase& c : cases) {
        const QString subject = QString::fromUtf16(c.subject);
        SCOPED_TRACE(QString::fromUtf16(c.pattern).toStdString() + " with " +
                     QString::fromUtf16(c.templ).toStdString());
        EXPECT_EQ(
            Regex(QString::fromUtf16(c.pattern)).replaceAll(subject, QString::fromUtf16(c.templ)),
            QString::fromUtf16(c.expected));
    }
}

TEST(Regex, ReplaceFirstAndFunctionalReplace) {
    Regex re("\\d+");
    EXPECT_EQ(re.replaceFirst("a1 b2 c3", "#"), "a# b2 c3");
    EXPECT_EQ(re.replaceFirst("none", "#"), "none");
    const QString s = "a1 b22";
    // The function's text goes in literally: no template expansion.
    EXPECT_EQ(re.replaceAll(s,
                            [&](const RegexMatch& m) {
                                // For 1 and 22 this returns $1\1 and $1\2. In a template $1 would
                                // name a group and the backslash would escape the digit, so
                                // finding both unchanged shows that the text is not expanded.
                                return QString("$1\\") + QString::number(m.captured(s).size());
                            }),
              "a$1\\1 b$1\\2");
}

struct SplitCase {
    const char16_t* pattern;
    const char16_t* subject;
    QStringList expected;
};

TEST(Regex, SplitTable) {
    // Four commas in ,a,,b, make five fields: empty ones are kept at the start, in the middle and
    // at the end. An empty subject gives no field at all, while one without a separator gives
    // itself as the only field. The empty pattern splits between characters and adds no empty
    // field at either end.
    const SplitCase cases[] = {
        {u",", u"a,b,c", {"a", "b", "c"}},
        {u",", u",a,,b,", {"", "a", "", "b", ""}},
        {u"\\s*;\\s*", u"x ; y;z", {"x", "y", "z"}},
        {u"(-)", u"a-b", {"a", "b"}},  // groups are not included
        {u",", u"abc", {"abc"}},
        {u",", u"", {}},
        {u"", u"abc", {"a", "b", "c"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.pattern).toStdString() + " / " +
                     QString::fromUtf16(c.subject).toStdString());
        EXPECT_EQ(Regex(QString::fromUtf16(c.pattern)).split(QString::fromUtf16(c.subject)),
                  c.expected);
    }
}

TEST(Regex, EscapingHelpersRoundTrip) {
    const QString texts[] = {
        "a.b*c+d?e(f)g[h]i{j}k^l$m|n\\o/p",
        "# not a comment - and spaces",
        "price: $1.50 \\ 100%",
        QString::fromUtf16(u"\U0001F600 é \t tab\nline"),
    };
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        // In comments mode blanks and # are syntax, so the escaped form has to cover them as well
        // and must mean the same text with and without that option.
        for (uint32_t options :
             {uint32_t(platform::RegexNone), uint32_t(platform::RegexComments)}) {
            Regex re(Regex::escapedPattern(t), options);
            ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
            EXPECT_TRUE(re.matchesEntirely(t));
        }
        EXPECT_EQ(Regex("X").replaceAll("aXb", Regex::escapedTemplate(t)), "a" + t + "b");
    }
}

// An invalid pattern acts as one that finds nothing: searches come back empty, replacing returns
// the subject as it was and split gives it back as a single field. A default-constructed Regex
// behaves the same way, error text included.
TEST(Regex, InvalidPatternMatchesNothingAndKeepsSubject) {
    for (const char* bad : {"(", "a{2,1}", "[z-a]", "*x", "\\"}) {
        SCOPED_TRACE(bad);
        Regex re(bad);
        EXPECT_FALSE(re.isValid());
        EXPECT_FALSE(re.errorString().isEmpty());
        EXPECT_FALSE(re.firstMatch("(abc"));
        EXPECT_FALSE(re.hasMatch("(abc"));
        EXPECT_FALSE(re.matchesEntirely("("));
        EXPECT_EQ(re.countMatches("(abc"), 0);
        EXPECT_TRUE(re.allMatches("(abc").isEmpty());
        EXPECT_EQ(re.replaceAll("(abc", "x"), "(abc");
        EXPECT_EQ(re.replaceFirst("(abc", "x"), "(abc");
        EXPECT_EQ(re.replaceAll("(abc", [](const RegexMatch&) { return QString("x"); }), "(abc");
        EXPECT_EQ(re.split("(a(b"), QStringList({"(a(b"}));
    }
    Regex none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.errorString().isEmpty());
    EXPECT_FALSE(none.firstMatch("abc"));
    EXPECT_EQ(none.replaceAll("abc", "x"), "abc");
    EXPECT_TRUE(Regex("ok").errorString().isEmpty());
}

TEST(Regex, OneMegabyteSubjectIsLinear) {
    QString subject;
    subject.reserve(1 << 20);
    while (subject.size() < (1 << 20)) subject += QStringLiteral("word, ");
    const auto start = std::chrono::steady_clock::now();
    Regex re(",\\s");
    const qsizetype count = re.countMatches(subject);
    const QString replaced = re.replaceAll(subject, ";");
    const QString viaFn = Regex("o").replaceAll(subject, [](const RegexMatch&) { return "0"; });
    const QStringList fields = re.split(subject);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(count, subject.count(", "));
    // The subject holds 174763 copies of a six-character piece, 1048578 characters. Each match
    // replaces two characters with one, so the text shrinks by one per match.
    EXPECT_EQ(replaced.size(), subject.size() - count);
    EXPECT_EQ(viaFn.count('0'), subject.count('o'));
    // The subject ends with a separator, so split adds an empty last field: one more than the
    // matches.
    EXPECT_EQ(fields.size(), count + 1);
    // Quadratic work on a megabyte would take far longer.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(),
              testsupport::kEndsWithinMillis);
}

// Tried only at the places that can start a match, a pattern finds (and replaces) what
// allMatches finds:
// line starts, word boundaries and look-behinds see the text before the place, empty matches
// step on, and a clone used this way afterwards searches the whole text again.
TEST(Regex, AllMatchesAtAgreesWithAllMatches) {
    struct Case {
        const char16_t* pattern;
        uint32_t options;
        QString starts;  // characters a match begins with; empty: every place
    };
    // starts has to name every character a match can begin with; one left out would make the
    // candidate search miss matches that allMatches finds. The fence pattern, for example, can
    // begin with a blank, a tab or a backtick.
    const Case cases[] = {
        {u"^(?:<<\\[(.*?)\\]|\\{\\{(.*?)\\}\\})", platform::RegexMultiline, "<{"},
        {u"(?<=a)b+", 0, "b"},
        {u"\\bab", 0, "a"},
        {u"(\\]\\(|<x)(?!h)([^)\\n]+?\\.png)", platform::RegexCaseInsensitive, "]<"},
        {u"(?ms)^[ \\t]*`{3}[^`\\n]*\\n.*?^[ \\t]*`{3}[ \\t]*$", 0, " \t`"},
        {u"a*", 0, ""},
        {u"$", platform::RegexMultiline, ""},
    };
    const QString alphabet = QStringLiteral("ab<>[](){}.png\n `\thX");
    // A fixed seed gives the same subjects on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the shift and mask keep 15 upper bits, which vary better
    // than the low ones.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (const Case& c : cases) {
        const Regex re(QString::fromUtf16(c.pattern), c.options);
        ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
        for (int round = 0; round < 300; ++round) {
            QString subject;
            const int length = int(next() % 60);
            for (int i = 0; i < length; ++i) subject += alphabet.at(next() % alphabet.size());
            // Returns the first place at or after from where a match may begin, or -1 when from
            // lies past the end. With the subject xab and starts b, from 0 gives 2, from 3 gives 3
            // and from 4 gives -1.
            auto candidate = [&](qsizetype from) -> qsizetype {
                for (qsizetype i = from; i < subject.size(); ++i)
                    if (c.starts.isEmpty() || c.starts.contains(subject.at(i))) return i;
                // An empty match can stand at the very end.
                return from <= subject.size() ? subject.size() : -1;
            };
            const QList<RegexMatch> expected = re.allMatches(subject);
            const QList<RegexMatch> got = re.allMatchesAt(subject, candidate);
            ASSERT_EQ(got.size(), expected.size())
                << QString::fromUtf16(c.pattern).toStdString() << " on " << subject.toStdString();
            for (qsizetype i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].groups.size(), expected[i].groups.size());
                for (qsizetype g = 0; g < got[i].groups.size(); ++g) {
                    EXPECT_EQ(got[i].start(int(g)), expected[i].start(int(g)));
                    EXPECT_EQ(got[i].length(int(g)), expected[i].length(int(g)));
                }
            }
            EXPECT_EQ(re.replaceAllAt(subject, QStringLiteral("<$0>"), candidate),
                      re.replaceAll(subject, QStringLiteral("<$0>")));
            // The same clone, used plainly again, sees the whole text.
            EXPECT_EQ(re.allMatches(subject).size(), expected.size());
        }
    }
    // No candidate: nothing is tried.
    EXPECT_TRUE(Regex("a").allMatchesAt("aaa", [](qsizetype) { return -1; }).isEmpty());
}

TEST(Regex, ConcurrentUseOfOneCachedPattern) {
    const Regex shared("(\\d+)-(\\d+)");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread also compiles the same pattern: the cache hands back one master.
            Regex mine("(\\d+)-(\\d+)");
            for (int i = 0; i < 300; ++i) {
                // For t = 3 and i = 5 the subject is x 3-5 y 5-3, and swapping the groups gives x
                // 5-3 y 3-5. Subjects differ between threads, so state leaking from one to another
                // would show up as a wrong number.
                const QString subject = QString("x %1-%2 y %3-%4").arg(t).arg(i).arg(i).arg(t);
                const Regex& re = (i % 2) ? shared : mine;
                if (re.countMatches(subject) != 2) ++failures;
                if (re.replaceAll(subject, "$2-$1") !=
                    QString("x %2-%1 y %4-%3").arg(t).arg(i).arg(i).arg(t))
                    ++failures;
                auto m = re.firstMatch(subject);
                if (!m || m->captured(subject, 1) != QString::number(t)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace

TEST(Regex, LongRunsDoNotExhaustTheMatcherStack) {
    // Four million spaces between two words: ICU's default stack gives up on this silently.
    const QString subject = "a" + QString(4 * 1024 * 1024, QLatin1Char(' ')) + "b";
    platform::Regex re(" +");
    EXPECT_EQ(re.replaceAll(subject, " "), QStringLiteral("a b"));
    platform::Regex wrapped("a\\s*b");
    auto m = wrapped.firstMatch(subject);
    ASSERT_TRUE(m.has_value());
    // The match must span the whole text, 4194306 characters: both letters and the spaces between.
    EXPECT_EQ(m->length(), subject.size());
}

namespace {

// Log lines go to a file of this test's own; returns a reader of that file.
std::function<QString()> logToScratchFile() {
    platform::log::setConsoleEnabled(false);
    platform::log::setLogFolder(testsupport::scratchDir("logs"));
    // Verbose keeps the level filter from hiding the lines the tests look for. The returned
    // function reads the file anew on each call, so it also sees lines logged after it was made.
    platform::log::configure(true, platform::log::Level::Verbose);
    return [] { return QString::fromUtf8(testsupport::readFile(platform::log::currentLogFile())); };
}

qint64 millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace

// Nested repetition on a text it cannot match tries every split of the run: without a limit
// forty characters would take days.
TEST(RegexTimeLimit, RunawayMatchEndsAndIsLoggedOnce) {
    const auto log = logToScratchFile();
    // A run of n letters a can be cut into a+ pieces in 2^(n-1) ways, and with no c at the end
    // each of them fails. For 40 letters that is 2^39, about 550 billion.
    const Regex runaway("(?:a+|b)+c");
    const QString hostile = QString(40, u'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runaway.firstMatch(hostile));
    EXPECT_FALSE(runaway.matchesEntirely(hostile));
    // Matches found before the one that ran out stand.
    EXPECT_EQ(runaway.replaceAll("ac " + hostile, "Z"), "Z " + hostile);
    EXPECT_LT(millisSince(start), testsupport::kEndsWithinMillis);
    // Three calls above run into the limit, yet the log has one line for the pattern.
    EXPECT_EQ(log().count("ran out of its time limit"), 1) << log().toStdString();
    EXPECT_TRUE(log().contains("(?:a+|b)+c"));
    // The pattern still works on text it can match.
    EXPECT_EQ(runaway.replaceAll("aabc bc", "Z"), "Z Z");
}

TEST(RegexTimeLimit, EachMatchHasABudgetOfItsOwn) {
    // Each match costs about half a time unit; together they cost hundreds.
    QString subject;
    for (int i = 0; i < 400; ++i) subject += "a" + QString(5000, u'x') + "b";
    // The first value is for built-in patterns, the second for those flagged RegexUserPattern; 0
    // means no limit. The setting outlasts the test, so the defaults are put back at the end.
    Regex::setTimeLimits({2, 2});
    // A budget for the whole scan would run out on the way and the count would stay below 400.
    EXPECT_EQ(Regex("a.*?b", platform::RegexDotAll).countMatches(subject), 400);
    EXPECT_EQ(Regex("a.*?b", platform::RegexDotAll | platform::RegexUserPattern)
                  .countMatches(subject),
              400);
    Regex::setTimeLimits(Regex::defaultTimeLimits());
}

TEST(RegexTimeLimit, UserPatternsGetTheStricterLimit) {
    const auto log = logToScratchFile();
    EXPECT_LT(Regex::defaultTimeLimits().userPattern, Regex::defaultTimeLimits().builtIn);
    Regex::setTimeLimits({0, 1});  // built-in patterns without a limit
    // 18 letters give 2^17 = 131072 splits: few enough to try without a limit, yet more than a
    // limit of 1 allows.
    const QString text = QString(18, u'a');
    // The two patterns end in different letters, so the log can tell which of them was stopped.
    EXPECT_FALSE(Regex("(?:a+|b)+c").firstMatch(text));
    EXPECT_FALSE(Regex("(?:a+|b)+d", platform::RegexUserPattern).firstMatch(text));
    EXPECT_FALSE(log().contains("(?:a+|b)+c")) << log().toStdString();
    EXPECT_TRUE(log().contains("(?:a+|b)+d")) << log().toStdString();
    // The flag is ours: ICU never sees it, and the pattern matches as usual.
    EXPECT_EQ(Regex("A", platform::RegexUserPattern | platform::RegexCaseInsensitive)
                  .replaceAll("a-a", "b"),
              "b-b");
    Regex::setTimeLimits(Regex::defaultTimeLimits());
}
