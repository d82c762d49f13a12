// Hand-written matchers against the patterns they stand for, on random lines.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "MarkdownEditing/NewlineBehavior.h"
#include "Printers.h"
#include "platform/core/Regex.h"

using namespace MarkdownEditing;

TEST(PatternMatchers, HeadingTextAgreesWithThePattern) {
    const platform::Regex pattern(QStringLiteral("^(#{1,6})\\s+(.*)$"));
    ASSERT_TRUE(pattern.isValid());
    const char16_t alphabet[] = {u'#', u'#', u' ', u' ', u'\t', 0x0B, 0x0C, u'\r', u'\n',
                                 u'a', 0x85, 0xA0, 0x2028, 0x2029, 0x3000};
    QRandomGenerator random(20240611);
    for (int round = 0; round < 20000; ++round) {
        QString line;
        const int length = int(random.bounded(12));
        for (int i = 0; i < length; ++i)
            line += QChar(alphabet[random.bounded(int(std::size(alphabet)))]);
        if (round % 2 == 0) line.prepend(QString(int(random.bounded(1, 8)), u'#'));
        const auto m = pattern.firstMatch(line);
        const std::optional<QString> expected =
            m ? std::optional<QString>(m->captured(line, 2)) : std::nullopt;
        const auto got = NewlineBehavior::headingText(line);
        ASSERT_EQ(got.has_value(), expected.has_value()) << line.toStdString();
        if (got) {
            ASSERT_EQ(*got, *expected) << line.toStdString();
        }
    }
}
