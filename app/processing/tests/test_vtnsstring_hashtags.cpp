/*
 * Exercises the conversion of hashtags and related inline marks into HTML. A table of small texts
 * fixes what counts as a tag, and random texts are then compared with a regular expression that
 * acts as the reference for the converter. The mark syntax is checked stage by stage: one function
 * pads highlights at line starts, another wraps highlights and strikes, and a further pair adds
 * and removes an entity in front of tags. The last test limits the time spent on very long lines.
 */
#include "app/processing/Hashtags.h"
#include "platform/core/Regex.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {
struct Case {
    const char* name;
    QString text, expected;
};

QString tag(const QString& t) {
    return "<span class=\"vthashtag\">" + t + "</span>";
}
}  // namespace

TEST(Hashtags, TagsAreWrapped) {
    // A tag opens where the hash follows white space or starts the text. In these cases hex runs
    // of 3, 6 and 8 digits after a colon or comma are read as colours, so "color: #fff" stays
    // while the five digits of "color: #abcde" become a tag; after a plain word even "#cafe" is
    // one. The carriage return of the CRLF case lands inside the span because it does not end a
    // single-word tag.
    const QList<Case> cases = {
        {"heading is no tag", "# Heading", "# Heading"},
        {"single word at line start", "#Heading", tag("#Heading")},
        {"ends before a comma", "#tag, x", tag("#tag") + ", x"},
        {"ends before a full stop", "see #tag.", "see " + tag("#tag") + "."},
        {"no tag after a bracket", "(#tag)", "(#tag)"},
        {"closed multi-word tag", "a #two words# b", "a " + tag("#two words#") + " b"},
        {"unclosed multi-word tag", "a #two words", "a " + tag("#two") + " words"},
        {"tags on consecutive lines", "#one\n#two", tag("#one") + "\n" + tag("#two")},
        {"tags on CRLF lines", "#one\r\n#two", tag("#one\r") + "\n" + tag("#two")},
        {"several on one line", "#a #b, #c", tag("#a") + " " + tag("#b") + ", " + tag("#c")},
        {"colour after a colon", "color: #fff", "color: #fff"},
        {"colour in a list", "(red, #00ff00)", "(red, #00ff00)"},
        {"eight-digit colour", "x: #aabbccdd", "x: #aabbccdd"},
        {"no tag right after a colon", "x:#tag", "x:#tag"},
        {"hex at the very start", "#fff", tag("#fff")},
        {"hex after white space only", "  #fff", "  " + tag("#fff")},
        {"hex after a word", "word #cafe", "word " + tag("#cafe")},
        {"five hex digits are a tag", "color: #abcde", "color: " + tag("#abcde")},
        {"hash must follow white space", "(#fff", "(#fff"},
        {"style element", "<style>\n#id { x }\n</style> #t",
         "<style>\n#id { x }\n</style> " + tag("#t")},
        {"fenced block", "```\n#code\n```\n#t", "```\n#code\n```\n" + tag("#t")},
        {"double-quoted string", "say \"#quoted\" #t", "say \"#quoted\" " + tag("#t")},
        {"escaped quote inside a string", "\"a \\\" #in\" #t", "\"a \\\" #in\" " + tag("#t")},
        {"unclosed string runs to the end", "x \"#a #b", "x \"#a #b"},
        {"single-quoted string", "' #in' #t", "' #in' " + tag("#t")},
        {"apostrophe opens nothing", "don't #tag", "don't " + tag("#tag")},
        {"indented line", "    #code\n#t", "    #code\n" + tag("#t")},
        {"tab-indented line", "\t#code", "\t#code"},
        {"code span", "` #code` #t", "` #code` " + tag("#t")},
        {"open code span", "` #code", "` #code"},
        {"zero length", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertHashTags(c.text, "vthashtag"), c.expected) << c.name;
}

// The tags found by hand must be the ones the expression finds (with tag edges that are no
// line ends), over texts made of the characters that decide.
TEST(Hashtags, FindsWhatTheExpressionFinds) {
    // The closed form comes first, so "#two words#" is taken whole before the single-word form
    // could stop at "#two". Its first and last characters may not be a blank, a hash or a line
    // end, which is why "#a #b" holds two tags and not one closed tag. The lookbehind keeps the
    // preceding white space out of the match.
    const platform::Regex re(QStringLiteral(
        R"RE(((?<=\s|^)#[^ #\n\r\x{0B}\x{0C}\x{85}\x{2028}\x{2029}].*?[^ #\n\r\x{0B}\x{0C}\x{85}\x{2028}\x{2029}]#|(?<=\s|^)#[a-zA-Z0-9][^# \n,;.!\)\]]*))RE"));
    ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
    // Repetition makes the hash 3 and the blank 2 of the 22 entries, so tags open and close often
    // even in short texts. The last entry is a lone surrogate, which must pass through the
    // converter like other text.
    const QList<QString> alphabet = {"#",
                                     "#",
                                     "#",
                                     " ",
                                     " ",
                                     "g",
                                     "Q",
                                     "\n",
                                     "\r",
                                     ",",
                                     ".",
                                     ")",
                                     "]",
                                     QString::fromUtf8("é"),
                                     QString::fromUtf8("\xF0\x9F\x98\x80"),
                                     QString(QChar(0x0B)),
                                     QString(QChar(0x0C)),
                                     QString(QChar(0x85)),
                                     QString(QChar(0xA0)),
                                     QString(QChar(0x2028)),
                                     QString(QChar(0x3000)),
                                     QString(QChar(0xD800))};
    // The fixed seed builds the same texts on each run, so the sample number in a failure message
    // is enough to find the text again.
    QRandomGenerator rng(20240611);
    for (int sample = 0; sample < 20000; ++sample) {
        QString text;
        const int length = 1 + int(rng.bounded(12));
        for (int i = 0; i < length; ++i) text += alphabet.at(int(rng.bounded(alphabet.size())));
        // Indented lines are never converted; the expression alone knows nothing of them.
        static const platform::Regex indented(QStringLiteral("(^|[\\r\\n])    "));
        // The skip comes after the text is drawn, so leaving a sample out does not shift the
        // random sequence of the later ones.
        if (indented.hasMatch(text)) continue;
        QString expected;
        qsizetype from = 0;
        for (const platform::RegexMatch& m : re.allMatches(text)) {
            // The gap before the match is copied as it is and the match is wrapped; moving "from"
            // to the end of the match keeps the next gap from repeating it.
            expected += text.mid(from, m.start() - from) + "<span class=\"t\">" + m.captured(text) +
                        "</span>";
            from = m.end();
        }
        expected += text.mid(from);
        ASSERT_EQ(convertHashTags(text, "t"), expected) << "sample " << sample;
    }
}

TEST(Hashtags, BearSyntax) {
    const QList<Case> post = {
        {"highlight", "::ab::", "<mark class=\"vtbearhighlight\">ab</mark>"},
        {"highlight with blank", "::a b::", "<mark class=\"vtbearhighlight\">a b</mark>"},
        {"one character is too short", "::a::", "::a::"},
        {"blank after the colons", ":: a::", ":: a::"},
        {"strike after a blank", "x -word- y", "x <del class=\"vtbearstrike\">word</del> y"},
        {"strike after a tag", "<p>~~gone~~</p>", "<p><del class=\"vtbearstrike\">gone</del></p>"},
        {"hyphenated words", "well-known-term", "well-known-term"},
    };
    for (const Case& c : post) EXPECT_EQ(postConvertBearSyntax(c.text), c.expected) << c.name;

    // A highlight that starts a line gets a blank in front. "x ::no::" stands inside its line and
    // is returned as written.
    EXPECT_EQ(preConvertBearHighlights("::hi:: there\nx ::no::\n::yes::"),
              " ::hi:: there\nx ::no::\n ::yes::");
    // The combined step wraps the tag under its own class name but just pads the highlight; the
    // colons are left for postConvertBearSyntax to turn into a mark.
    EXPECT_EQ(convertBearSyntax("#tag\n::hi::"),
              "<span class=\"vtstyledtag\">#tag</span>\n ::hi::");
    // Tags at a line start get the entity in front whatever their case, and the line ends stay.
    // The mark after "x" is not at a line start, so it gets none.
    EXPECT_EQ(fixMarkTag("<mark>a</mark>\n<DEL>b</DEL>\n<u>c</u>\nx<mark>"),
              "&#8288;<mark>a</mark>\n&#8288;<DEL>b</DEL>\n&#8288;<u>c</u>\nx<mark>");
    // This undoes fixMarkTag. The entity is dropped before plain text such as "x" too, not just
    // before a tag.
    EXPECT_EQ(removeBlanks("&#8288;<mark>a</mark>\n&#8288;x"), "<mark>a</mark>\nx");
    EXPECT_EQ(removeBlanks("plain"), "plain");
}

TEST(Hashtags, LongLinesStayLinear) {
    QElapsedTimer timer;
    timer.start();
    // Hundreds of thousands of unclosed openers on one line.
    const QString line = QString("#a ").repeated(350000);
    // A blank precedes each following hash, so no closed tag can form and each opener ends as a
    // single word. Looking for a closer afresh from each of the 350000 openers would take
    // quadratic time.
    const QString out = convertHashTags(line, "t");
    EXPECT_EQ(out.count("<span class=\"t\">#a</span>"), 350000);
    const QString words = QString("#two words and more ").repeated(50000);
    EXPECT_EQ(convertHashTags(words, "t").count("<span"), 50000);
    // The timer was started once, so both conversions share this limit.
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
