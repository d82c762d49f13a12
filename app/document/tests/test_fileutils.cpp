/*
 * Checks the file helpers against real files in a scratch directory: creating support and cache
 * folders, read access and folder search, the text encoding attribute, image references, and PNG
 * validation. Most tests first write the files they need, call a helper, and compare the result
 * with a value worked out by hand. Two tests run a table of cases through the same check, and the
 * encoding table reuses one file whose attribute is rewritten before each read. The PNG test also
 * builds its own tiny files byte by byte, so that a header can claim a size no real image backs.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include "app/document/FileTextEncodingAttribute.h"
#include "app/document/SupportFolders.h"
#include "app/document/Base64Text.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTResourceValidator.h"
#include "platform/core/ExtendedAttributes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;
namespace enc = FileTextEncodingAttribute;

TEST(ApplicationFolders, SupportAndCacheFoldersAreCreated) {
    const auto support = TW::applicationSupportDirectory();
    ASSERT_TRUE(support);
    // Both expectations are built from the environment, so the XDG variables must be set before
    // the test runs. The folder sits directly below the variable's directory.
    EXPECT_EQ(*support, qEnvironmentVariable("XDG_DATA_HOME") + "/Vantry");
    EXPECT_TRUE(QFileInfo(*support).isDir());
    const auto cache = TW::applicationCacheDirectory();
    ASSERT_TRUE(cache);
    EXPECT_EQ(*cache, qEnvironmentVariable("XDG_CACHE_HOME") + "/Vantry");

    // The cache folder need not carry the application name: the last argument is a relative path,
    // and its missing parents are made too, here a and then a/b.
    const auto made = TW::findOrCreateDirectory(TW::CachesDirectory, TW::UserDomainMask, "a/b");
    ASSERT_TRUE(made);
    EXPECT_TRUE(QFileInfo(qEnvironmentVariable("XDG_CACHE_HOME") + "/a/b").isDir());

    // A mask of 0 selects no domain, so there is no path to create. The error code is 0 as well,
    // so failure has to be read from the result itself and not from the code.
    const auto none = TW::findOrCreateDirectory(TW::CachesDirectory, 0, "x");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error.domain, "DirectoryLocationDomain");
    EXPECT_EQ(none.error.code, 0);
    EXPECT_EQ(none.error.message, "No path found for directory in domain.");
}

TEST(ApplicationFolders, AFolderThatCannotBeMadeGivesNothing) {
    // A plain file stands where the data directory should be. No folder can be made beneath a
    // file, whatever the user's rights, so this failure also occurs when the tests run as root.
    const QString blocker = writeFile(scratchDir() + "/plain-file", "x");
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    EXPECT_FALSE(TW::applicationSupportDirectory());
    const auto failed =
        TW::findOrCreateDirectory(TW::ApplicationSupportDirectory, TW::UserDomainMask, "Vantry");
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.error.message.isEmpty());
    // The failed attempts must not replace or remove the file that was in the way.
    EXPECT_TRUE(QFileInfo(blocker).isFile());
}

TEST(FileAccess, ReadPermissionAndFolderSearch) {
    const QString dir = scratchDir();
    const QString file = writeFile(dir + "/f.txt", "x");
    EXPECT_TRUE(VTFileAccess::isAccessible(file));
    EXPECT_TRUE(VTFileAccess::isAccessible(dir));
    EXPECT_FALSE(VTFileAccess::isAccessible(dir + "/missing"));
    EXPECT_FALSE(VTFileAccess::isAccessible(""));
    // Root may read a file whatever its permission bits say, so the refusal can only be observed
    // as another user.
    if (::geteuid() != 0) {
        QFile::setPermissions(file, QFile::WriteOwner);
        EXPECT_FALSE(VTFileAccess::isAccessible(file));
    }

    const QString bundle = dir + "/bundle";
    for (const char* name : {"text.md", "context.md", ".text.hidden", "info.json", "TEXT.md"})
        writeFile(bundle + "/" + name, "x");
    // The pattern may match anywhere in a name: context.md is found because it contains "text.md".
    // Matching respects case, which leaves out TEXT.md, and hidden files are searched too.
    QStringList found = VTFileAccess::findFilesInFolder(bundle, "text\\..*");
    // Sorting makes the comparison independent of the order in which the folder is listed.
    found.sort();
    EXPECT_EQ(found, QStringList({".text.hidden", "context.md", "text.md"}));
    // A pattern that does not compile gives an empty list, just as a missing folder does, so
    // callers cannot tell either from a search without matches.
    EXPECT_TRUE(VTFileAccess::findFilesInFolder(bundle, "(unclosed").isEmpty());
    EXPECT_TRUE(VTFileAccess::findFilesInFolder(dir + "/missing", ".*").isEmpty());
}

TEST(TextEncodingAttribute, WrittenAndReadBack) {
    const QString file = writeFile(scratchDir() + "/t.txt", "x");
    EXPECT_EQ(enc::textEncodingAttributeOfPath(file), 0u);  // absent
    ASSERT_TRUE(enc::setTextEncodingAttribute(enc::kUTF8StringEncoding, file));
    // The stored form is the encoding's name, a semicolon and a number, as plain bytes without a
    // terminator.
    EXPECT_EQ(platform::xattr::get(file, "com.apple.TextEncoding"), QByteArray("utf-8;134217984"));
    EXPECT_EQ(enc::textEncodingAttributeOfPath(file), enc::kUTF8StringEncoding);

    // An encoding without an IANA name is written by number alone.
    ASSERT_TRUE(enc::setTextEncodingAttribute(enc::kNonLossyASCIIStringEncoding, file));
    EXPECT_EQ(platform::xattr::get(file, "com.apple.TextEncoding"), QByteArray(";3071"));
    EXPECT_EQ(enc::textEncodingAttributeOfPath(file), enc::kNonLossyASCIIStringEncoding);

    // An unknown encoding, an empty path and a missing file each make the write fail. Reading has
    // no separate error: 0 stands for a missing file, an empty path and an absent attribute alike.
    EXPECT_FALSE(enc::setTextEncodingAttribute(999999, file));
    EXPECT_FALSE(enc::setTextEncodingAttribute(enc::kUTF8StringEncoding, ""));
    EXPECT_FALSE(enc::setTextEncodingAttribute(enc::kUTF8StringEncoding, file + ".missing"));
    EXPECT_EQ(enc::textEncodingAttributeOfPath(file + ".missing"), 0u);
    EXPECT_EQ(enc::textEncodingAttributeOfPath(""), 0u);
}

TEST(TextEncodingAttribute, ReadingValues) {
    const QString file = writeFile(scratchDir() + "/t.txt", "x");
    QByteArray fits = "utf-8;134217984;";
    // The prefix takes 16 bytes, so 111 fill bytes bring the value to exactly 127, the longest
    // that is still read. One more byte makes the whole value unreadable instead of cutting it
    // short.
    fits += QByteArray(127 - fits.size(), 'p');
    struct Case {
        QByteArray value;
        enc::StringEncoding expected;
    };
    // A usable number wins over the name, so "x;1280" works although x names nothing. A longer
    // number that is unknown does not fall back to the name: "utf-8;99999" gives 0. Bytes that are
    // not valid UTF-8 spoil the value even when its number is good.
    const QList<Case> cases = {
        {"macintosh;0", enc::kMacOSRomanStringEncoding},  // one-digit number: the name counts
        {"windows-1252;1280", enc::kWindowsCP1252StringEncoding},
        {"ISO-8859-1", enc::kISOLatin1StringEncoding},
        {"x;1280", enc::kWindowsCP1252StringEncoding},
        {"klingon;9", 0},
        {"x;", 0},
        {"", 0},
        {"utf-8;99999", 0},  // a number that names no encoding
        {"\xff\xfe;1280", 0},
        {fits, enc::kUTF8StringEncoding},
        {fits + "p", 0},  // 128 bytes do not fit
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::xattr::set(file, "com.apple.TextEncoding", c.value));
        EXPECT_EQ(enc::textEncodingAttributeOfPath(file), c.expected) << c.value.toStdString();
    }
}

TEST(Base64Image, ReferencesNameAFileAndAType) {
    const QString dir = scratchDir();
    struct Case {
        QString reference, base, path, type;
    };
    // The base matters only for relative references, so the absolute ones pass with an empty base.
    // Percent escapes are decoded and ".." is resolved. An unsupported ending still yields a path,
    // but an empty type, and jpeg is reported as jpg.
    const QList<Case> cases = {
        {"img/a%20b.png", dir, dir + "/img/a b.png", "png"},
        {dir + "/img/a b.png", "", dir + "/img/a b.png", "png"},
        {"file://" + dir + "/img/a%20b.png", "", dir + "/img/a b.png", "png"},
        {"p.jpeg", dir, dir + "/p.jpeg", "jpg"},
        {"p.jpg", dir, dir + "/p.jpg", "jpg"},
        {"p.gif", dir, dir + "/p.gif", "gif"},
        {"pic.PNG", dir, dir + "/pic.PNG", ""},  // the ending test is case-sensitive
        {"notes.md", dir, dir + "/notes.md", ""},
        {"img/../p.gif", dir, dir + "/p.gif", "gif"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64::imagePathForReference(c.reference, c.base), c.path)
            << c.reference.toStdString();
        EXPECT_EQ(Base64::imageTypeForReference(c.reference), c.type) << c.reference.toStdString();
    }
}

namespace {

// Lays out one PNG chunk: length, type, body, checksum, with both numbers high byte first. The
// length counts the body alone, so the 13 bytes of IHDR give 00 00 00 0D and an empty IEND gives
// four zero bytes.
QByteArray pngChunk(const char* type, const QByteArray& body) {
    QByteArray chunk;
    const quint32 len = quint32(body.size());
    chunk.append(char(len >> 24)).append(char(len >> 16)).append(char(len >> 8)).append(char(len));
    // The checksum covers type and body but not the length, hence the joined copy.
    const QByteArray typed = QByteArray(type) + body;
    chunk += typed;
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

// A PNG whose header declares the given size, with no pixel data behind it.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    // Width and height take four bytes each, high byte first: 20000 is written as 00 00 4E 20.
    QByteArray ihdr;
    for (quint32 v : {width, height})
        ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    // Bit depth 8 and colour type 2 (RGB), then the default compression, filter and interlace
    // methods. These five bytes complete the 13 that IHDR requires.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IEND", {});
}

}  // namespace

TEST(ResourceValidator, PNGChecks) {
    const QString dir = scratchDir();
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir + "/good.png", "PNG"));
    writeFile(dir + "/empty.png", "");
    writeFile(dir + "/junk.png", "not an image at all");
    // Only 45 bytes on disk, yet the header claims 400 million pixels.
    writeFile(dir + "/huge.png", pngHeaderOnly(20000, 20000));
    writeFile(dir + "/zero.png", pngHeaderOnly(0, 10));
    struct Case {
        QUrl url;
        bool expected;
    };
    // GOOD.PNG.txt is never written and still passes, so the ending is judged before the file is
    // looked for. For a local .png the file must exist and hold an acceptable image.
    const QList<Case> cases = {
        {QUrl(), false},
        {QUrl::fromLocalFile(dir + "/good.png"), true},
        {QUrl::fromLocalFile(dir + "/GOOD.PNG.txt"), true},  // not a PNG: nothing to check
        {QUrl("https://example.com/remote.png"), true},      // remote: not read
        {QUrl::fromLocalFile(dir + "/missing.png"), false},
        {QUrl::fromLocalFile(dir + "/empty.png"), false},
        {QUrl::fromLocalFile(dir + "/junk.png"), false},
        {QUrl::fromLocalFile(dir + "/huge.png"), false},  // over the pixel budget
        {QUrl::fromLocalFile(dir + "/zero.png"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTResourceValidator::validatePNG(c.url), c.expected)
            << c.url.toString().toStdString();

    // A FIFO named like a picture: refused at once, its open never waits for a writer.
    const QString fifo = dir + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The check runs on its own thread so that the wait for it can be bounded. The path is
    // captured by value and does not depend on this scope.
    auto check = std::async(std::launch::async,
                            [fifo] { return VTResourceValidator::validatePNG(QUrl::fromLocalFile(fifo)); });
    if (check.wait_for(testsupport::kEndsWithin) != std::future_status::ready) {
        // The future's destructor waits for its thread, so leaving the test while the open still
        // blocks would hang it. Opening the write end lets the reader's open return first.
        QFile writer(fifo);  // lets the waiting open go, so that the test ends
        EXPECT_TRUE(writer.open(QIODevice::WriteOnly));
        FAIL() << "the check waited for a writer of the FIFO";
    }
    EXPECT_FALSE(check.get());
}
