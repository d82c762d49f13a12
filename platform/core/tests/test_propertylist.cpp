// XML property lists: reading, writing, round trips and refusal of bad input.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTimeZone>
#include <cmath>
#include <future>
#include <limits>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/core/PropertyList.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace platform;

namespace {

// Gives a body the prologue and root element of a complete document, so that a case states only
// what it is about and a failure comes from the body.
QByteArray wrap(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// A parse failure is reported here with the body and the parser's message. The caller then gets an
// invalid QVariant, so its own comparison fails as well and an empty optional is not read.
QVariant parsed(const QByteArray& body) {
    VTResult<QVariant> r = PropertyList::parse(wrap(body));
    EXPECT_TRUE(r.hasValue()) << body.toStdString() << ": " << r.error.message.toStdString();
    return r.value.value_or(QVariant());
}

// Depth counts the arrays: nested(2) gives one array inside another, and the innermost one is
// empty.
QByteArray nested(int depth) {
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<array>";
        close += "</array>";
    }
    return open + close;
}

}  // namespace

TEST(PropertyList, ReadsEveryTypeFromAFileInTheUsualFormat) {
    QVariant v = parsed(R"(<dict>
	<key>name</key>
	<string>Caf&#233; &amp; &lt;co&gt;</string>
	<key>count</key>
	<integer>-42</integer>
	<key>ratio</key>
	<real>0.25</real>
	<key>on</key>
	<true/>
	<key>off</key>
	<false/>
	<key>when</key>
	<date>2024-02-29T23:59:58Z</date>
	<key>bytes</key>
	<data>
	AAEC
	/w==
	</data>
	<key>list</key>
	<array>
		<string></string>
		<dict/>
		<array/>
	</array>
</dict>)");
    ASSERT_EQ(v.typeId(), QMetaType::QVariantMap);
    QVariantMap m = v.toMap();
    EXPECT_EQ(m["name"], QVariant(QString::fromUtf8("Café & <co>")));
    // Types are checked apart from values because QVariant converts between numeric types when it
    // compares: an int or a double of -42 would pass a plain comparison.
    EXPECT_EQ(m["count"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(m["count"].toLongLong(), -42);
    EXPECT_EQ(m["ratio"].typeId(), QMetaType::Double);
    EXPECT_EQ(m["ratio"].toDouble(), 0.25);
    EXPECT_EQ(m["on"], QVariant(true));
    EXPECT_EQ(m["off"], QVariant(false));
    EXPECT_EQ(m["when"].toDateTime(),
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), QTimeZone::utc()));
    // The text is broken over lines and indented, so white space inside base64 has to be skipped.
    // The length 4 is given because the first byte is zero and would end a C string.
    EXPECT_EQ(m["bytes"].toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_EQ(m["list"].toList(), (QVariantList{QString(""), QVariantMap(), QVariantList()}));
}

TEST(PropertyList, RoundTripsValuesExactlyAndKeepsTheirTypes) {
    QVariantMap deep;
    deep["inner"] = QVariantList{qint64(1), 2.5, QString("x")};
    // The entries sit at edges of the format: a carriage return, which an XML reader turns into a
    // line feed unless it is written as a reference; ]]> and quotes in text; a character outside
    // the BMP; integers beyond the signed range; 3.0, which must not come back as an integer; and
    // the smallest positive double.
    const QVariantMap value{
        {"text", QString::fromUtf8("line1\r\nline2\ttab ]]> & \"q\" 'a' \xF0\x9F\x98\x80")},
        {"empty", QString("")},
        {"max", std::numeric_limits<qint64>::max()},
        {"min", std::numeric_limits<qint64>::min()},
        {"unsigned", std::numeric_limits<quint64>::max()},
        {"wholeReal", 3.0},
        {"tenth", 0.1},
        {"tiny", 5e-324},
        {"infinite", -std::numeric_limits<double>::infinity()},
        {"date", QDateTime(QDate(1999, 12, 31), QTime(1, 2, 3), QTimeZone::utc())},
        {"data", QByteArray(300, '\xAB')},
        {"noData", QByteArray()},
        {"yes", true},
        {"deep", deep},
        {"key with <markup> & space", QVariantList()},
    };
    VTResult<QByteArray> bytes = PropertyList::serialize(value);
    ASSERT_TRUE(bytes.hasValue()) << bytes.error.message.toStdString();
    VTResult<QVariant> back = PropertyList::parse(*bytes.value);
    ASSERT_TRUE(back.hasValue()) << back.error.message.toStdString();
    const QVariantMap m = back.value->toMap();
    // QVariantMap keeps its keys sorted, so the lists match whatever order the file has them in.
    // The loop below looks entries up by key and relies on none being lost.
    ASSERT_EQ(m.keys(), value.keys());
    for (auto it = value.begin(); it != value.end(); ++it) {
        EXPECT_EQ(m[it.key()].typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(m[it.key()], it.value()) << it.key().toStdString();
    }
    // Writing what was read gives the same bytes again.
    EXPECT_EQ(*PropertyList::serialize(*back.value).value, *bytes.value);
}

TEST(PropertyList, ReadsSpecialNumbersAndDateForms) {
    EXPECT_TRUE(std::isnan(parsed("<real>nan</real>").toDouble()));
    EXPECT_EQ(parsed("<real>+infinity</real>").toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parsed("<real> -1.5e3 </real>").toDouble(), -1500.0);
    EXPECT_EQ(parsed("<integer>0x1F</integer>").toLongLong(), 31);
    EXPECT_EQ(parsed("<integer>+7</integer>").toLongLong(), 7);
    // Fractions of a second are kept when a file has them; other zones become UTC.
    EXPECT_EQ(parsed("<date>2020-01-02T03:04:05.250Z</date>").toDateTime(),
              QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 250), QTimeZone::utc()));
    const QDateTime shifted = parsed("<date>2020-01-02T05:04:05+02:00</date>").toDateTime();
    // QDateTime compares points in time, so a result still held at +02:00 would equal the expected
    // one; the time spec is therefore checked on its own. 05:04:05 less two hours is 03:04:05 UTC.
    EXPECT_EQ(shifted.timeSpec(), Qt::UTC);
    EXPECT_EQ(shifted, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    // A bare value without the <plist> wrapper is accepted too.
    VTResult<QVariant> bare = PropertyList::parse("<string>x</string>");
    ASSERT_TRUE(bare.hasValue());
    EXPECT_EQ(*bare.value, QVariant(QString("x")));
}

TEST(PropertyList, RefusesBadInputWithAClearError) {
    struct Case {
        const char* what;
        QByteArray data;
        int code;
    };
    // Besides TooDeep, three kinds of refusal are told apart: Malformed for input that is not
    // whole XML, Unsupported for other property list formats, and InvalidContent for sound XML
    // that breaks the rules of a property list. The first case keeps 120 bytes, which end inside
    // the DOCTYPE line. 18446744073709551616 is 2^64, one above the largest quint64, and
    // -9223372036854775809 is one below the smallest qint64.
    const Case cases[] = {
        {"truncated", wrap("<dict><key>a</key><string>b</string>").left(120),
         PropertyList::Malformed},
        {"cut inside", "<?xml version=\"1.0\"?><plist><dict><key>a</key><str",
         PropertyList::Malformed},
        {"empty", "   \n", PropertyList::Malformed},
        {"binary", QByteArray("bplist00\xd1\x01\x02", 11), PropertyList::Unsupported},
        {"old style", "{ a = b; }", PropertyList::Unsupported},
        {"not a number", wrap("<integer>12abc</integer>"), PropertyList::InvalidContent},
        {"empty integer", wrap("<integer></integer>"), PropertyList::InvalidContent},
        {"integer overflow", wrap("<integer>18446744073709551616</integer>"),
         PropertyList::InvalidContent},
        {"negative overflow", wrap("<integer>-9223372036854775809</integer>"),
         PropertyList::InvalidContent},
        {"bad real", wrap("<real>1,5</real>"), PropertyList::InvalidContent},
        {"bad date", wrap("<date>yesterday</date>"), PropertyList::InvalidContent},
        {"bad base64", wrap("<data>@@@@</data>"), PropertyList::InvalidContent},
        {"text in true", wrap("<true>no</true>"), PropertyList::InvalidContent},
        {"key without value", wrap("<dict><key>a</key></dict>"), PropertyList::InvalidContent},
        {"two keys", wrap("<dict><key>a</key><key>b</key><string/></dict>"),
         PropertyList::InvalidContent},
        {"value without key", wrap("<dict><string>b</string></dict>"),
         PropertyList::InvalidContent},
        {"key outside dict", wrap("<array><key>a</key></array>"), PropertyList::InvalidContent},
        {"unknown element", wrap("<dict><key>a</key><float>1</float></dict>"),
         PropertyList::InvalidContent},
        {"element in string", wrap("<string>a<b/>c</string>"), PropertyList::InvalidContent},
        {"text in array", wrap("<array>loose</array>"), PropertyList::InvalidContent},
        {"empty plist", wrap(""), PropertyList::InvalidContent},
        {"two values", wrap("<true/><false/>"), PropertyList::InvalidContent},
        {"too deep", wrap(nested(PropertyList::kMaxDepth + 1)), PropertyList::TooDeep},
    };
    for (const Case& c : cases) {
        VTResult<QVariant> r = PropertyList::parse(c.data);
        EXPECT_FALSE(r.hasValue()) << c.what;
        EXPECT_EQ(r.error.code, c.code) << c.what << ": " << r.error.message.toStdString();
        EXPECT_EQ(r.error.domain, PropertyList::kErrorDomain) << c.what;
        EXPECT_FALSE(r.error.message.isEmpty()) << c.what;
    }
    // The deepest allowed nesting still reads.
    EXPECT_TRUE(PropertyList::parse(wrap(nested(PropertyList::kMaxDepth))).hasValue());
}

TEST(PropertyList, NeverExpandsEntities) {
    // Expanding this entity would put the contents of a local file into the parsed string.
    const QByteArray external =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE plist [ <!ENTITY xxe SYSTEM \"file:///etc/passwd\"> ]>\n"
        "<plist><string>&xxe;</string></plist>";
    // Entities that refer to others multiply: b is eight times a, which is ten letters, so three
    // uses of b would make 240. Each further level would multiply the size again.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE plist [ <!ENTITY a \"aaaaaaaaaa\"> <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\"> ]>\n"
        "<plist><string>&b;&b;&b;</string></plist>";
    const QByteArray undeclared = wrap("<string>&nope;</string>");
    for (const QByteArray& data : {external, laughs, undeclared}) {
        VTResult<QVariant> r = PropertyList::parse(data);
        EXPECT_FALSE(r.hasValue()) << data.toStdString();
        EXPECT_FALSE(r.error.message.isEmpty());
    }
}

TEST(PropertyList, RefusesValuesItCannotWrite) {
    struct Case {
        const char* what;
        QVariant value;
    };
    // XML 1.0 has no way to hold most control characters, not even as references, and a lone
    // surrogate has no UTF-8 form, so neither can be written as a readable file. A bad value must
    // also be found inside a list or dictionary, not just at the top.
    const Case cases[] = {
        {"null", QVariant()},
        {"null in a dict", QVariantMap{{"a", QVariant()}}},
        {"unsupported type", QVariantList{QVariant::fromValue(QPoint(1, 2))}},
        {"control character", QString("bell\x07")},
        {"control character in a key", QVariantMap{{QString("k\x01"), 1}}},
        {"lone surrogate", QString(QChar(0xD800))},
        {"invalid date", QDateTime()},
    };
    for (const Case& c : cases) {
        VTResult<QByteArray> r = PropertyList::serialize(c.value);
        EXPECT_FALSE(r.hasValue()) << c.what;
        EXPECT_EQ(r.error.domain, PropertyList::kErrorDomain) << c.what;
        EXPECT_FALSE(r.error.message.isEmpty()) << c.what;
    }
    // The start value is one list and each pass wraps another around it, so the result has
    // kMaxDepth + 1 levels, the first depth that is refused.
    QVariant tooDeep = QVariantList();
    for (int i = 0; i < PropertyList::kMaxDepth; ++i) tooDeep = QVariantList{tooDeep};
    EXPECT_EQ(PropertyList::serialize(tooDeep).error.code, PropertyList::TooDeep);
}

TEST(PropertyList, NormalisesWhatItWritesToWhatItWouldRead) {
    const QVariantHash hash{{"b", 1}, {"a", QStringList{"x", "y"}}};
    // int and float widen to qint64 and double, the hash becomes a map and the string list a list
    // of variants. The 999 milliseconds are cut off, so 07:08:09.999 becomes 07:08:09 and is not
    // rounded up. Parsing, by contrast, keeps fractions.
    VTResult<QVariant> n = PropertyList::normalized(
        QVariantList{int(5), float(1.5f), hash,
                     QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9, 999), QTimeZone::utc())});
    ASSERT_TRUE(n.hasValue());
    const QVariantList list = n.value->toList();
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[1].typeId(), QMetaType::Double);
    EXPECT_EQ(list[2].toMap(), (QVariantMap{{"b", qint64(1)}, {"a", QVariantList{"x", "y"}}}));
    EXPECT_EQ(list[3].toDateTime(), QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), QTimeZone::utc()));
    // Normalising must be a fixed point: writing the result and reading it back changes nothing
    // more.
    EXPECT_EQ(*PropertyList::parse(*PropertyList::serialize(*n.value).value).value, *n.value);
}

TEST(PropertyList, WritesFilesAtomicallyAndKeepsTheOldFileOnFailure) {
    const QString dir = testsupport::scratchDir("plist");
    const QString path = dir + "/prefs.plist";
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"a", 1}}).isNull());
    VTResult<QVariant> r = PropertyList::readFile(path);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value->toMap()["a"].toLongLong(), 1);

    const QByteArray before = testsupport::readFile(path);
    // QPoint has no property list form, so this write fails over its value, not over the path. The
    // old file has to keep its bytes, not just its meaning, hence the comparison of raw contents.
    VTError e = PropertyList::writeFile(path, QVariantMap{{"a", QVariant::fromValue(QPoint())}});
    EXPECT_EQ(e.code, PropertyList::InvalidValue);
    EXPECT_EQ(testsupport::readFile(path), before);

    // No temporary files are left beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"prefs.plist"});

    e = PropertyList::writeFile(dir + "/missing-folder/x.plist", QVariantMap());
    EXPECT_EQ(e.code, PropertyList::WriteFailed);
}

TEST(PropertyList, ReadFileReportsMissingFoldersAndHugeFiles) {
    const QString dir = testsupport::scratchDir("plist");
    EXPECT_EQ(PropertyList::readFile(dir + "/none.plist").error.code, PropertyList::FileNotFound);
    // A folder does exist, so it is told apart from a missing file.
    EXPECT_EQ(PropertyList::readFile(dir).error.code, PropertyList::ReadFailed);

    // A sparse file: refused by its size without being read.
    const QString huge = dir + "/huge.plist";
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // resize sets the length without writing data, so the file is cheap to make. One byte over
    // kMaxFileSize is the smallest size that counts as too large.
    ASSERT_TRUE(f.resize(PropertyList::kMaxFileSize + 1));
    f.close();
    VTResult<QVariant> r = PropertyList::readFile(huge);
    EXPECT_EQ(r.error.code, PropertyList::TooLarge);
    EXPECT_TRUE(r.error.message.contains(huge));

    // A FIFO without a writer: refused at once, its open never waits for one.
    const QString fifo = dir + "/pipe.plist";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer opens it, so the read runs on a
    // second thread and the test can put a bound on it.
    auto read = std::async(std::launch::async, [fifo] { return PropertyList::readFile(fifo); });
    // The future from std::async joins its thread when destroyed, so leaving the test with the
    // reader still blocked would hang. Opening the write end frees it.
    if (read.wait_for(testsupport::kEndsWithin) != std::future_status::ready) {
        // Let the waiting open go, so that the test can end and say so.
        QFile writer(fifo);
        EXPECT_TRUE(writer.open(QIODevice::WriteOnly));
        FAIL() << "reading a FIFO waited for a writer";
    }
    r = read.get();
    EXPECT_EQ(r.error.code, PropertyList::ReadFailed);
    EXPECT_TRUE(r.error.message.contains(fifo));
}
