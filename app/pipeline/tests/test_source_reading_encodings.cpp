/*
 * Checks that bytes spelled out by hand decode to the right text and are reported under the right
 * encoding. Two small builders make the wide encodings, and the tests go through detection from a
 * file and from memory, decoding under a named encoding, and the byte reader with its size limit.
 * Text and encoding are checked together in most places, because a wrong encoding can still yield
 * text.
 */
#include "app/processing/TextFileReading.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace VTTextFileReading;
namespace FTE = FileTextEncodingAttribute;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Works on 16-bit units, so a character outside the basic plane is written as its two surrogates.
// For é (U+00E9) big-endian gives 00 E9 and little-endian E9 00.
QByteArray utf16(const QString& text, bool bigEndian, bool bom) {
    QByteArray out;
    if (bom) out += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// Goes through whole code points, so each character takes exactly four bytes, lowest first: é
// becomes E9 00 00 00. The mark needs its explicit length because of its zero bytes.
QByteArray utf32le(const QString& text) {
    QByteArray out("\xFF\xFE\x00\x00", 4);
    for (char32_t cp : text.toUcs4())
        for (int shift = 0; shift < 32; shift += 8) out += char((cp >> shift) & 0xFF);
    return out;
}

// The é is what tells the single-byte encodings and UTF-8 apart; pure ASCII would have the same
// bytes in all of them.
const QString kSentence = QStringLiteral("Hello world, this is a line of text: café.\n");

}  // namespace

TEST(TextFileReading, DetectsTheEncodingOfEachFixture) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        StringEncoding encoding;
    };
    // Marks never appear in the expected text, and both UTF-16 byte orders report the same
    // encoding. The last two cases differ by their bytes: 0x93, 0x94 and 0x96 are quotes and a
    // dash in Windows-1252 only, while the Latin 1 sample stays at 0xE0 and above, where both
    // encodings agree.
    const QList<Case> cases = {
        {"empty file", QByteArray(), QString(""), FTE::kUTF8StringEncoding},
        {"UTF-8", kSentence.toUtf8(), kSentence, FTE::kUTF8StringEncoding},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + kSentence.toUtf8(), kSentence,
         FTE::kUTF8StringEncoding},
        {"UTF-16 LE with mark", utf16(kSentence, false, true), kSentence,
         FTE::kUnicodeStringEncoding},
        {"UTF-16 BE with mark", utf16(kSentence, true, true), kSentence,
         FTE::kUnicodeStringEncoding},
        {"UTF-16 LE without mark", utf16(kSentence, false, false), kSentence,
         FTE::kUnicodeStringEncoding},
        {"UTF-16 BE without mark", utf16(kSentence, true, false), kSentence,
         FTE::kUnicodeStringEncoding},
        {"UTF-32 with mark", utf32le(kSentence), kSentence, FTE::kUTF32StringEncoding},
        {"Windows-1252 quotes and dash",
         QByteArray("He said \x93hello\x94 \x96 caf\xe9 na\xefve.\n"),
         QString::fromUtf8("He said “hello” – café naïve.\n"), FTE::kWindowsCP1252StringEncoding},
        {"ISO Latin 1",
         QByteArray("Caf\xe9 cr\xe8me br\xfbl\xe9"
                    "e et d\xe9j\xe0 vu, le gar\xe7on a mang\xe9.\n"),
         QString::fromUtf8("Café crème brûlée et déjà vu, le garçon a mangé.\n"),
         FTE::kISOLatin1StringEncoding},
    };
    const QString dir = scratchDir();
    for (const Case& c : cases) {
        const QString path = writeFile(dir + "/" + c.name + ".txt", c.bytes);
        const TextReadResult r = readDetectingEncoding(path);
        // Must stop the test, since the next check dereferences the text.
        ASSERT_TRUE(r.text.has_value()) << c.name << ": " << r.error.message.toStdString();
        EXPECT_EQ(*r.text, c.text) << c.name;
        EXPECT_EQ(r.encoding, c.encoding) << c.name;
    }
}

TEST(TextFileReading, UndecodableBytesGiveNoText) {
    // 0x81 is undefined in Windows-1252 and the text is not UTF-8.
    const QString path = writeFile(scratchDir() + "/odd.txt", QByteArray("caf\xe9 \x81 x\n"));
    const TextReadResult r = readDetectingEncoding(path);
    EXPECT_FALSE(r.text.has_value());
    // A failed detection reports encoding 0 next to its error code.
    EXPECT_EQ(r.encoding, 0u);
    EXPECT_EQ(r.error.code, EncodingNotDetected);

    // Mac OS Roman reads any byte.
    const TextReadResult roman = readWithEncoding(path, FTE::kMacOSRomanStringEncoding);
    ASSERT_TRUE(roman.text.has_value());
    EXPECT_EQ(*roman.text, QString::fromUtf8("cafÈ Å x\n"));
}

// A UTF-8 file with a stray byte is UTF-8 all the same: read in a single-byte encoding every
// other accented letter showed wrong. Text with no UTF-8 sequence in it is left to the detector.
TEST(TextFileReading, AStrayByteInUTF8LeavesTheRestUTF8) {
    // The valid sequences around the two bad bytes are what mark this as UTF-8. Each bad byte
    // turns into one U+FFFD and the accents on either side stay intact.
    const QByteArray stray = QString::fromUtf8("Caf\u00e9 \u201cquoted\u201d \u2014 na\u00efve ").toUtf8() + "\xFF" +
                             QByteArray(" r\xC3\xA9sum\xC3\xA9 \x80 d\xC3\xA9j\xC3\xA0 vu.\n");
    const TextReadResult r = decodeDetectingEncoding(stray, QString());
    ASSERT_TRUE(r.text.has_value());
    EXPECT_EQ(*r.text, QString::fromUtf8("Café “quoted” — naïve \uFFFD résumé \uFFFD déjà vu.\n"));
    EXPECT_EQ(r.encoding, FTE::kUTF8StringEncoding);
    // The stray byte and a lone continuation byte.
    EXPECT_EQ(r.invalidUTF8Bytes, 2);
    EXPECT_FALSE(r.guessed);
    // The literal is split after \xe9 because the following "e" would be taken as another hex
    // digit. None of its high bytes forms a UTF-8 sequence, so it goes to the detector and the
    // count of invalid bytes stays 0.
    const TextReadResult latin = decodeDetectingEncoding(QByteArray("Caf\xe9 cr\xe8me br\xfbl\xe9" "e et d\xe9j\xe0 vu.\n"), QString());
    EXPECT_EQ(latin.encoding, FTE::kISOLatin1StringEncoding);
    EXPECT_EQ(latin.invalidUTF8Bytes, 0);
}

TEST(TextFileReading, DecodingUnderAnEncodingIsStrict) {
    // The lone 0xE9 would open a three-byte sequence in UTF-8 that never finishes, and strict
    // decoding gives nothing instead of a replacement character. In Latin 1 the same byte is é.
    EXPECT_FALSE(decode(QByteArray("caf\xe9"), FTE::kUTF8StringEncoding).has_value());
    EXPECT_EQ(decode(QByteArray("caf\xe9"), FTE::kISOLatin1StringEncoding), QString("café"));
    // UTF-16 without a mark is read big-endian.
    EXPECT_EQ(decode(utf16("ab", true, false), FTE::kUnicodeStringEncoding), QString("ab"));
    // Three bytes cannot be split into two-byte units.
    EXPECT_FALSE(decode(QByteArray("abc"), FTE::kUnicodeStringEncoding).has_value());
    // An encoding number that is not known gives no text either.
    EXPECT_FALSE(decode(QByteArray("x"), 999999).has_value());
}

TEST(TextFileReading, EncodingAttributeWinsOverUTF8) {
    // These bytes are valid UTF-8 for "café", so only the attribute can lead to the other reading,
    // in which C3 is √ and A9 is ©.
    const QString path = writeFile(scratchDir() + "/named.txt", QByteArray("caf\xc3\xa9"));
    // The attribute lives in the file system, which may not support it; the test is then skipped,
    // not failed.
    if (!FTE::setTextEncodingAttribute(FTE::kMacOSRomanStringEncoding, path))
        GTEST_SKIP() << "extended attributes are not supported here";
    const TextReadResult r = readDetectingEncoding(path);
    EXPECT_EQ(r.encoding, FTE::kMacOSRomanStringEncoding);
    EXPECT_EQ(r.text, QString::fromUtf8("caf√©"));
}

TEST(TextFileReading, SizeLimitIsTakenAsSixtyFourBits) {
    const QString dir = scratchDir();
    // Just over a TiB (sparse): cut to 32 bits its size would read as 16 bytes, and reading it
    // whole would take far longer than the bound below.
    const QString huge = dir + "/huge.md";
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize((qint64(1) << 40) + 16));
    }
    QElapsedTimer timer;
    timer.start();
    const TextReadResult r = readDetectingEncoding(huge);
    EXPECT_FALSE(r.text.has_value());
    EXPECT_EQ(r.error.code, FileTooLarge);
    // Naming the encoding does not get round the limit, and the timer is still running, so one
    // time bound covers both refusals.
    EXPECT_EQ(readWithEncoding(huge, FTE::kMacOSRomanStringEncoding).error.code, FileTooLarge);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);

    const QString ten = writeFile(dir + "/ten.txt", "0123456789");
    // The limit is inclusive: ten bytes pass at 10 and are refused at 9.
    EXPECT_EQ(readFileBytes(ten, 10).value, QByteArray("0123456789"));
    EXPECT_EQ(readFileBytes(ten, 9).error.code, FileTooLarge);
}

TEST(TextFileReading, FoldersAndMissingFilesAreNotReadable) {
    const QString dir = scratchDir();
    // A folder, a missing file and an empty path share one error code, so callers cannot tell them
    // apart by it.
    EXPECT_EQ(readDetectingEncoding(dir).error.code, FileNotReadable);
    EXPECT_EQ(readDetectingEncoding(dir + "/missing.md").error.code, FileNotReadable);
    EXPECT_EQ(readDetectingEncoding(QString()).error.code, FileNotReadable);
}
