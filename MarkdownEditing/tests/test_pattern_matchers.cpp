// Hand-written matchers against the patterns they stand for, on random lines.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/NewlineBehavior.h"
#include "Printers.h"
#include "platform/core/Regex.h"

using namespace MarkdownEditing;

// The pattern serves as the reference: both sides get the same line and must agree on whether it
// matches and on the text they return.
TEST(PatternMatchers, HeadingTextAgreesWithThePattern) {
    const platform::Regex pattern(QStringLiteral("^(#{1,6})\\s+(.*)$"));
    ASSERT_TRUE(pattern.isValid());
    // "#" and the space are listed twice to come up more often. Most of the others are white space
    // or line breaks, where \s, "." and "$" are easy to imitate wrongly.
    const char16_t alphabet[] = {u'#', u'#', u' ', u' ', u'\t', 0x0B, 0x0C, u'\r', u'\n',
                                 u'a', 0x85, 0xA0, 0x2028, 0x2029, 0x3000};
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 20000; ++round) {
        QString line;
        const int length = int(random.bounded(12));
        for (int i = 0; i < length; ++i)
            line += QChar(alphabet[random.bounded(int(std::size(alphabet)))]);
        // The upper bound is exclusive, so this adds one to seven "#". Seven is one more than the
        // pattern allows.
        if (round % 2 == 0) line.prepend(QString(int(random.bounded(1, 8)), u'#'));
        const auto m = pattern.firstMatch(line);
        // A heading without text, such as "# ", matches with an empty capture. That differs from
        // no match, so the optional itself is compared before its value.
        const std::optional<QString> expected =
            m ? std::optional<QString>(m->captured(line, 2)) : std::nullopt;
        const auto got = NewlineBehavior::headingText(line);
        ASSERT_EQ(got.has_value(), expected.has_value()) << line.toStdString();
        if (got) {
            ASSERT_EQ(*got, *expected) << line.toStdString();
        }
    }
}

TEST(PatternMatchers, CodeFenceAgreesWithThePattern) {
    const platform::Regex pattern(QStringLiteral("^(`{3,}|~{3,})\\s*(\\w*)\\s*$"));
    ASSERT_TRUE(pattern.isValid());
    // Besides fence marks and spaces this holds characters at the edge of what \w accepts, such as
    // a combining accent and a zero width joiner.
    const QString alphabet = QString::fromUtf16(
        u"```~~~  \t\u00A0\u2028\u0085\u000Bab9_-\u0301\u200D\u00B7\u2163\u0660.");
    // Both characters take two UTF-16 units. Reading two units at offset 0 or 2 below keeps each
    // surrogate pair whole.
    const QString astral = QString::fromUtf16(u"\U0001D400\U0001F600");
    QRandomGenerator random(7);
    for (int round = 0; round < 20000; ++round) {
        // Each line starts with three to five equal marks, tildes in every third round and
        // backticks otherwise. The random tail can lengthen the fence or spoil it.
        QString rest(int(random.bounded(3, 6)), round % 3 ? u'`' : u'~');
        const int length = int(random.bounded(8));
        for (int i = 0; i < length; ++i) {
            if (random.bounded(10) == 0)
                rest += astral.mid(2 * int(random.bounded(2)), 2);
            else
                rest += alphabet[random.bounded(int(alphabet.size()))];
        }
        const auto m = pattern.firstMatch(rest);
        const auto got = LineHelpers::codeFence(rest);
        ASSERT_EQ(got.has_value(), m.has_value()) << rest.toStdString();
        if (got) {
            EXPECT_EQ(got->fence, m->captured(rest, 1)) << rest.toStdString();
            EXPECT_EQ(got->info, m->captured(rest, 2)) << rest.toStdString();
        }
    }
}
