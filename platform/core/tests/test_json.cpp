// JSON to and from QVariant: value mapping, errors, escaping safe for script elements.
#include <QDateTime>
#include <QPoint>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/Json.h"

using namespace platform;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed parse is
// reported with its text and yields an invalid QVariant, so the calling test carries on.
QVariant parsed(const QByteArray& text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.hasValue()) << text.toStdString() << ": " << r.error.message.toStdString();
    return r.value.value_or(QVariant());
}

// Counterpart of parsed: a failure is recorded and an empty array returned, which then also fails
// the caller's comparison.
QByteArray generated(const QVariant& v, json::Format f = json::Format::Compact) {
    auto r = json::generate(v, f);
    EXPECT_TRUE(r.hasValue()) << r.error.message.toStdString();
    return r.value.value_or(QByteArray());
}

}  // namespace

TEST(Json, ParsesValuesIntoQVariants) {
    QVariant v =
        parsed(R"({"b":[true,false,null],"a":1,"s":"x\u00e9\ud83d\ude00\n","o":{},"l":[]})");
    QVariantMap m = v.toMap();
    // QVariantMap sorts by key, so the order of the text, which starts with "b", is lost.
    EXPECT_EQ(m.keys(), QStringList({"a", "b", "l", "o", "s"}));
    EXPECT_EQ(m["a"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(m["b"].toList(), QVariantList({true, false, QVariant()}));
    // A JSON null becomes an invalid QVariant, but keeps its place in the list.
    EXPECT_FALSE(m["b"].toList()[2].isValid());
    EXPECT_EQ(m["s"].toString(), QString::fromUtf8("xé😀\n"));
    EXPECT_EQ(m["o"].typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(m["l"].typeId(), QMetaType::QVariantList);

    struct Num {
        const char* text;
        int type;
        double value;
    };
    // Whole numbers that fit a qint64 become LongLong. 9223372036854775808 is one too large and
    // turns into a Double, as does anything with a fraction or exponent, so 1e3 is a Double
    // although its value is whole. 1e-400 is too small for a double and becomes 0 without an
    // error.
    const Num nums[] = {
        {"0", QMetaType::LongLong, 0},
        {"-12", QMetaType::LongLong, -12},
        {"9223372036854775807", QMetaType::LongLong, 9223372036854775807.0},
        {"-9223372036854775808", QMetaType::LongLong, -9223372036854775808.0},
        {"9223372036854775808", QMetaType::Double, 9223372036854775808.0},
        {"1.5", QMetaType::Double, 1.5},
        {"1e3", QMetaType::Double, 1000},
        {"-2.5E-3", QMetaType::Double, -0.0025},
        {"1e-400", QMetaType::Double, 0},
    };
    for (const Num& n : nums) {
        SCOPED_TRACE(n.text);
        QVariant x = parsed(n.text);
        EXPECT_EQ(x.typeId(), n.type);
        EXPECT_DOUBLE_EQ(x.toDouble(), n.value);
    }
    // The table compares as doubles, where the largest qint64 rounds up to 9223372036854775808;
    // this checks the exact integer.
    EXPECT_EQ(parsed("9223372036854775807").toLongLong(), std::numeric_limits<qint64>::max());

    EXPECT_EQ(parsed(R"({"k":1,"k":2})").toMap()["k"], 2);  // last one wins
    // A byte order mark in front of the text is skipped.
    EXPECT_EQ(parsed("\xEF\xBB\xBF[1]").toList(), QVariantList({1}));
    EXPECT_EQ(json::parse(QString::fromUtf8("\"ü\"")).value->toString(), QString::fromUtf8("ü"));
}

TEST(Json, InvalidInputGivesClearErrors) {
    struct Case {
        QByteArray text;
        int code;
    };
    // The codes separate broken syntax, bytes that are not UTF-8, numbers beyond a double's range
    // and nesting beyond the default limit. The 600 brackets are properly closed, so depth is the
    // sole reason for that error.
    const Case cases[] = {
        {"", json::JsonInvalid},
        {"  \n", json::JsonInvalid},
        {"{", json::JsonInvalid},
        {"[1,]", json::JsonInvalid},
        {"{'a':1}", json::JsonInvalid},
        {"[1] [2]", json::JsonInvalid},
        {"nul", json::JsonInvalid},
        {"// c\n1", json::JsonInvalid},
        {"\"\xFF\"", json::JsonInvalidUTF8},
        {"\"\xC0\xAF\"", json::JsonInvalidUTF8},      // overlong "/"
        {"\"\xED\xA0\x80\"", json::JsonInvalidUTF8},  // a surrogate encoded directly
        {"[1e999]", json::JsonNumberOutOfRange},
        {QByteArray(600, '[') + QByteArray(600, ']'), json::JsonTooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        auto r = json::parse(c.text);
        EXPECT_FALSE(r.hasValue());
        EXPECT_EQ(r.error.domain, json::kJSONErrorDomain);
        EXPECT_EQ(r.error.code, c.code) << r.error.message.toStdString();
        EXPECT_FALSE(r.error.message.isEmpty());
    }
    // The limit counts lists, not the value inside them: three levels around the 1 pass with a
    // limit of 3, and a fourth fails.
    EXPECT_TRUE(json::parse("[[[1]]]", 3).hasValue());
    EXPECT_EQ(json::parse("[[[[1]]]]", 3).error.code, json::JsonTooDeep);
    // The message for cut-off text says where parsing stopped, as a byte position.
    EXPECT_TRUE(json::parse("[1, 2").error.message.contains("byte"));
}

TEST(Json, GeneratesCompactAndPrettyText) {
    // The keys are given out of order on purpose; the output has them sorted as a, m, z.
    QVariantMap m{{"z", 1}, {"a", QVariantList{true, QVariant(), 2.5}}, {"m", QVariantMap{}}};
    EXPECT_EQ(generated(m), R"({"a":[true,null,2.5],"m":{},"z":1})");
    // Pretty text indents by two spaces, and an empty object still takes a blank line between its
    // braces.
    EXPECT_EQ(generated(m, json::Format::Pretty),
              "{\n  \"a\": [\n    true,\n    null,\n    2.5\n  ],\n  \"m\": {\n\n  },\n  \"z\": "
              "1\n}");

    struct Case {
        QVariant value;
        QByteArray text;
    };
    // A double with a whole value loses its fraction, so 3.0 is written as 3 and would be read
    // back as an integer. Raw bytes become base64, 00 FF giving AP8=. The hash has no order of its
    // own, so its keys are sorted to keep the output stable.
    const Case cases[] = {
        {QVariant(), "null"},
        {QVariant::fromValue(nullptr), "null"},
        {0.1, "0.1"},
        {3.0, "3"},
        {1e20, "1e+20"},
        {-0.0025, "-0.0025"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775808"},
        {std::numeric_limits<quint64>::max(), "18446744073709551615"},
        {QByteArray("\x00\xFF", 2), "\"AP8=\""},
        {QStringList{"a", "b"}, R"(["a","b"])"},
        {QVariantHash{{"b", 1}, {"a", 2}}, R"({"a":2,"b":1})"},
        {QUrl("file:///tmp/a%20b.md"), "\"file:///tmp/a%20b.md\""},
        {QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), QTimeZone::utc()),
         "\"2024-05-06T07:08:09.010Z\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(generated(c.value), c.text);
    }
}

TEST(Json, StringsAreEscapedSafelyForScriptElements) {
    // Holds the sequences that matter inside an HTML script element: </script> would end it, and
    // <!-- changes how the rest is scanned. U+2028 and U+2029 count as line ends in older
    // JavaScript, where they would break a string literal.
    const QString tricky = QString::fromUtf8("q\" b\\ n\n t\t c\x01 </script> <!-- x") +
                           QChar(0x2028) + QChar(0x2029) + QString::fromUtf8(" é😀");
    QByteArray out = generated(QVariantList{tricky});
    EXPECT_EQ(out, QByteArray(R"(["q\" b\\ n\n t\t c\u0001 <\/script> \u003c!-- x\u2028\u2029 )") +
                       "\xC3\xA9\xF0\x9F\x98\x80\"]");
    // The slash is written as \/, which JSON reads as a plain slash, so the closing tag cannot
    // appear in the output.
    EXPECT_FALSE(out.contains("</"));
    EXPECT_EQ(parsed(out).toList().value(0).toString(), tricky);  // reads back unchanged
}

// U+FEFF at a string's start is a character of the string, not a byte order mark of the text.
TEST(Json, AStringBeginningWithFEFFKeepsIt) {
    const QString bom(QChar(0xFEFF));
    const QVariantMap v = parsed("{\"\xEF\xBB\xBFkey\":[\"\xEF\xBB\xBF\",\"\xEF\xBB\xBF" "a\xEF\xBB\xBF\","
                                 "\"\\ufeffb\"]}")
                              .toMap();
    ASSERT_EQ(v.keys(), QStringList({bom + "key"}));
    EXPECT_EQ(v.value(bom + "key").toList(),
              QVariantList({bom, bom + "a" + bom, bom + "b"}));
    // The same holds when writing: a leading U+FEFF in a key or value must survive being generated
    // and parsed again.
    const QVariant value = QVariantMap{{bom + "k", QVariantList{bom + "x", bom}}};
    EXPECT_EQ(parsed(generated(value)), value);
}

TEST(Json, RoundTripsWhatItParses) {
    // The keys are already in sorted order, so the compact output can match the text byte for
    // byte. 9007199254740993 is 2 to the power 53 plus 1, which a double cannot hold, so it would
    // come back changed if integers passed through one.
    const QByteArray text =
        R"({"list":[1,-2,3.25,"s",true,null,{"deep":[[]]}],"n":9007199254740993,"name":"Vantry"})";
    QVariant v = parsed(text);
    EXPECT_EQ(generated(v), text);
    EXPECT_EQ(parsed(generated(v, json::Format::Pretty)), v);
}

TEST(Json, ValuesJsonCannotHoldAreErrors) {
    QVariant v = 1;
    // Wraps the 1 in twenty lists, one inside the other, for the two depth checks at the end.
    for (int i = 0; i < 20; ++i) v = QVariantList{v};
    // JSON has no notation for NaN or infinity, and a QPoint has no mapping. The last row shows
    // that an unsupported value inside a map fails the whole call instead of being left out.
    const QVariant cases[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                              QVariant(QPoint(1, 2)), QVariantMap{{"p", QPoint(1, 2)}}};
    for (const QVariant& c : cases) {
        auto r = json::generate(c);
        EXPECT_FALSE(r.hasValue());
        EXPECT_EQ(r.error.code, json::JsonUnsupportedValue);
    }
    // Twenty levels break a limit of 10 and just fit a limit of 20, so generating counts depth as
    // parsing does.
    EXPECT_EQ(json::generate(v, json::Format::Compact, 10).error.code, json::JsonTooDeep);
    EXPECT_TRUE(json::generate(v, json::Format::Compact, 20).hasValue());
}
