/*
 * Checks small text helpers against fixed inputs: colours to and from text, regular expressions,
 * replacement in raw bytes and the flag that says the application is ending. The helpers are
 * called directly, and most checks compare one result with a value worked out by hand. The flag
 * belongs to the whole process, so its test expects that nothing has set it before.
 */
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/document/HTMLAdditions.h"
#include "app/document/HexColors.h"
#include "app/document/SimpleRegex.h"
#include "app/document/VTApplicationState.h"

using namespace NSColor_HexRGB;

TEST(HexColours, ReadingHexText) {
    struct Case {
        std::optional<QString> text;
        QColor expected;
    };
    // Leading spaces and "0x" are passed over, and reading stops at the first character that is no
    // hex digit. Text without a number gives opaque black, not an invalid colour.
    const QList<Case> cases = {
        {QString("FF0000"), QColor(255, 0, 0)},
        {QString("  0x00ff80 trailing"), QColor(0, 255, 128)},
        {QString("#FF0000"), QColor(0, 0, 0)},  // "#" is not part of the number
        {QString("zz"), QColor(0, 0, 0)},
        {std::nullopt, QColor(0, 0, 0)},
        {QString("1FFFFFF"), QColor(255, 255, 255)},  // bits above 23 are ignored
    };
    for (const Case& c : cases) {
        const QColor color = colorFromHexRGB(c.text);
        EXPECT_EQ(color.toRgb().rgba(), c.expected.rgba())
            << c.text.value_or("(none)").toStdString();
        EXPECT_EQ(color.alphaF(), 1.0);
    }
    // Only the lowest byte counts: 0x1280 leaves 0x80, and 128 / 255 is about 0.502.
    EXPECT_DOUBLE_EQ(floatFromHex(QString("0x1280")), 0x80 / 255.0);
    EXPECT_DOUBLE_EQ(floatFromHex(std::nullopt), 0.0);
    EXPECT_DOUBLE_EQ(floatFromHex(QString("nope")), 0.0);
    EXPECT_EQ(HTMLRGBString(QColor(255, 128, 0)), "rgb(255, 128, 0)");
    // Channels are rounded, not cut off: 0.5 * 255 = 127.5 becomes 128.
    EXPECT_EQ(HTMLRGBString(QColor::fromRgbF(0.5f, 0.5f, 0.5f)), "rgb(128, 128, 128)");
}

TEST(SimpleRegexes, OptionsAndPatternDeletion) {
    const auto regex = SimpleRegex::simpleRegex("a.b");
    ASSERT_TRUE(regex);
    EXPECT_TRUE(regex->hasMatch("A\nB"));  // case-insensitive, dot matches line ends
    EXPECT_FALSE(SimpleRegex::simpleRegex("(unclosed"));

    qsizetype count = -1;
    // Matches are deleted whatever the replacement says. Both patterns ignore case, so all four
    // words go and the three spaces between them stay.
    const QString out = SimpleRegex::stringByReplacingOccurenceOfPatterns(
        {"cat", "DOG"}, "cat dog Dog cat", 0, "ignored $1", &count);
    EXPECT_EQ(out, "   ");
    EXPECT_EQ(count, 2);  // matches of the last pattern in the original text
    // The count is optional; a null pointer must be accepted.
    SimpleRegex::stringByReplacingOccurenceOfPatterns({"x"}, "text", 0, "", nullptr);
}

TEST(DataReplacement, EveryOccurrenceAndSearchContinuesAfterTheReplacement) {
    using HTMLAdditions::dataByReplacingOccurrencesOfData;
    EXPECT_EQ(dataByReplacingOccurrencesOfData("a<b>a<b>", "<b>", "<strong>"),
              QByteArray("a<strong>a<strong>"));
    // If inserted bytes were searched again, this replacement would never end.
    EXPECT_EQ(dataByReplacingOccurrencesOfData("aaa", "a", "aa"), QByteArray("aaaaaa"));
    EXPECT_EQ(dataByReplacingOccurrencesOfData("abc", "", "x"), QByteArray("abc"));
    // The lengths are given because a NUL byte would otherwise end the literal.
    EXPECT_EQ(dataByReplacingOccurrencesOfData(QByteArray("a\0b", 3), QByteArray("\0", 1), "-"),
              QByteArray("a-b"));
}

TEST(ApplicationState, TerminatingFlag) {
    EXPECT_FALSE(VTApplicationIsTerminating());
    VTSetApplicationTerminating(true);
    EXPECT_TRUE(VTApplicationIsTerminating());
}
