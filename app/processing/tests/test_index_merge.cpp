// Index-file merge and include reading.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

#include "app/document/FileTextEncodingAttribute.h"
#include "app/processing/IndexFileMerge.h"
#include "app/processing/VTIncludeRead.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Passing both values in one arg call fills the placeholders in a single pass, so a "%1" inside
// the body is left alone. Chained calls would expand it.
QString comments(const QString& name, const QString& body) {
    return QStringLiteral("\n\n<!-- include [%1]{%1} -->\n\n%2\n\n<!-- end include [%1] -->\n\n")
        .arg(name, body);
}

}  // namespace

// The tab puts ch2.md one level down, so its headings each gain one "#", while "plain" and the
// unindented ch1.md stay as they are. The "#merge" line yields no output, and "#1" in running text
// is not taken for a heading.
TEST(IndexMerge, MergesListedFilesAndShiftsIndentedHeadings) {
    const QString dir = scratchDir("merge");
    writeFile(dir + "/ch1.md", "# One\n\nText #1\n");
    writeFile(dir + "/ch2.md", "# Two\n## Sub\nplain\n");
    const QString merged = MMDMerge().mergeFromString("#merge\n\nch1.md\n\tch2.md\n", dir);
    EXPECT_EQ(merged, comments("ch1.md", "# One\n\nText #1\n") +
                          comments("ch2.md", "## Two\n### Sub\nplain\n"));
}

// One level is a tab or four full spaces, and the two add up: a tab plus four spaces is level 2,
// which turns "# H" into "### H". Three spaces are less than a unit and count as none.
TEST(IndexMerge, IndentationUnits) {
    const QString dir = scratchDir("indent");
    writeFile(dir + "/c.md", "# H");
    const struct {
        const char* line;
        const char* heading;
    } cases[] = {{"    c.md", "## H"},
                 {"        c.md", "### H"},
                 {"   c.md", "# H"},
                 {"\t    c.md", "### H"},
                 {"\t\t\tc.md", "#### H"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MMDMerge().mergeFromString(QString::fromUtf8(c.line), dir),
                  comments("c.md", c.heading));
    }
}

// Entries that cannot be used vanish without a trace in the output, not even an include comment. A
// lone 0xE9 byte is invalid UTF-8, so latin1.md is dropped rather than converted. The leading
// slash of "/abs/ch.md" does not lead to the file system root: the name is joined to the base
// folder, though the comment shows it as written.
TEST(IndexMerge, SkipsKeysMissingAndNonUtf8FilesAndReadsAbsoluteNamesBelowBase) {
    const QString dir = scratchDir("skips");
    writeFile(dir + "/abs/ch.md", "below base");
    writeFile(dir + "/latin1.md", QByteArray("caf\xe9"));
    writeFile(dir + "/ok.md", "ok");
    const QString index =
        "frontmatter:\nTitle: My Book\n/abs/ch.md\nlatin1.md\n%% note\nmissing.md\r\nok.md";
    EXPECT_EQ(MMDMerge().mergeFromString(index, dir),
              comments("/abs/ch.md", "below base") + comments("ok.md", "ok"));
    EXPECT_EQ(MMDMerge().mergeFromString("missing.md\nother.md", dir), QString(""));
}

// An empty name joined to the base would give the base folder itself, hence blank lines must not
// become entries. None of these files exist, so listing works on names alone: "x/../y.md" is
// reduced to "y.md" although there is no folder x, and the carriage return is not part of
// "part.md".
TEST(IndexMerge, EntriesSkipEmptyLinesSoNoFolderIsListed) {
    const QString dir = scratchDir("entries");
    const auto entries =
        MMDMerge::entriesFromString("#merge\r\n\r\n   \n\tpart.md\r\n\nx/../y.md\n", dir);
    // Must be fatal, because the lines below index both entries.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, "part.md");
    EXPECT_EQ(entries[0].level, 1);
    EXPECT_EQ(entries[0].path, dir + "/part.md");
    EXPECT_EQ(entries[1].path, dir + "/y.md");
}

// The second name contains "-->", which would end the surrounding HTML comment early if written as
// is. Only the comment gets the escaped form; the file is looked up by its raw name, as its
// content "x" shows.
TEST(IndexMerge, FileOverFourGiBIsLeftOutAndNamesAreEscaped) {
    const QString dir = scratchDir("huge");
    QFile huge(dir + "/huge.md");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Sparse: 4 GiB + 10 bytes, which a 32-bit size would see as 10.
    ASSERT_TRUE(huge.resize((qint64(1) << 32) + 10));
    huge.close();
    writeFile(dir + "/a-->b.md", "x");
    EXPECT_EQ(MMDMerge().mergeFromString("huge.md\na-->b.md", dir), comments("a--&gt;b.md", "x"));
}

// A cloud store whose one item becomes available after a number of status checks.
class FakeCloud : public VTUbiquitousItemProvider {
  public:
    int checksUntilDownloaded = -1;  // -1: never
    bool failStart = false;
    // Atomic, so the counters stay correct if the provider is called from a thread other than the
    // test's.
    std::atomic<int> checks{0};
    std::atomic<int> starts{0};
    std::optional<bool> isUbiquitousItem(const QString&) override { return true; }
    DownloadingStatus downloadingStatus(const QString&) override {
        // Holds the number of earlier checks. With checksUntilDownloaded at 3, the calls numbered
        // 0, 1 and 2 report NotDownloaded and the fourth reports Current.
        const int n = checks++;
        if (checksUntilDownloaded >= 0 && n >= checksUntilDownloaded)
            return DownloadingStatus::Current;
        return DownloadingStatus::NotDownloaded;
    }
    bool isDownloading(const QString&) override { return true; }
    // Refused attempts are counted too. A default-constructed VTError stands for success.
    VTError startDownloading(const QString&) override {
        ++starts;
        return failStart ? VTError("test", 1, "refused") : VTError();
    }
};

class IncludeReadCloud : public ::testing::Test {
  protected:
    // The current provider is shared by all callers, and GoogleTest runs TearDown even after a
    // fatal failure, so a fake cloud cannot reach the next test.
    void TearDown() override { VTUbiquitousItemProvider::setCurrent(nullptr); }
};

// The flag starts as true so that a false afterwards proves the call wrote it. Reading a web
// address yields no text but also leaves the error null, so callers must test the returned
// optional and not the error.
TEST_F(IncludeReadCloud, LocalAndNonFileURLsNeedNoDownload) {
    const QString path = writeFile(scratchDir("local") + "/a.md", "a");
    bool remote = true;
    EXPECT_FALSE(VTIncludeRead::vt_ubiquitousItemNeedsDownloadAtURL(QUrl("https://x.org/a.md")));
    EXPECT_TRUE(VTIncludeRead::vt_prepareUbiquitousItemForReadingAtURL(QUrl::fromLocalFile(path), 8,
                                                                       &remote, {}));
    EXPECT_FALSE(remote);
    VTError error;
    EXPECT_FALSE(VTIncludeRead::vt_stringByReadingIncludeAtURL(QUrl("https://x.org/a.md"), true,
                                                               nullptr, &error));
    EXPECT_TRUE(error.isNull());
}

// Two failures are told apart by the remote flag: running out of time leaves it true, being
// cancelled sets it to false. A limit of 0 must return promptly even though the item never
// arrives.
TEST_F(IncludeReadCloud, TimeOutCancellationAndArrival) {
    auto cloud = std::make_shared<FakeCloud>();
    VTUbiquitousItemProvider::setCurrent(cloud);
    const QUrl url = QUrl::fromLocalFile(writeFile(scratchDir("cloud") + "/a.md", "a"));

    bool remote = false;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(VTIncludeRead::vt_prepareUbiquitousItemForReadingAtURL(url, 0, &remote, {}));
    EXPECT_TRUE(remote);
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);

    remote = true;
    EXPECT_FALSE(VTIncludeRead::vt_prepareUbiquitousItemForReadingAtURL(url, 8, &remote,
                                                                        [] { return true; }));
    EXPECT_FALSE(remote);

    // A download that fails to start is waited for all the same.
    cloud->failStart = true;
    // Earlier calls have already raised the counter. Without this reset the first check could find
    // it at 3 or more and report the item as present, so no waiting would be tested.
    cloud->checks = 0;
    cloud->checksUntilDownloaded = 3;
    EXPECT_TRUE(VTIncludeRead::vt_prepareUbiquitousItemForReadingAtURL(url, 5, &remote, {}));
    EXPECT_FALSE(remote);
    EXPECT_GE(cloud->starts.load(), 1);
}

// Byte order marks select the encoding and are removed from the text. The bytes of roman.md are
// all unassigned in Windows-1252, so that encoding cannot claim them and the search goes on to Mac
// OS Roman. The explicit length 6 for utf16.txt is needed because the constructor would otherwise
// stop at the first zero byte, after three.
TEST(IncludeRead, EncodingsTried) {
    const QString dir = scratchDir("enc");
    const struct {
        const char* name;
        QByteArray bytes;
        bool textExtension;
        const char* text;
        quint64 encoding;
    } cases[] = {
        {"empty.md", "", true, "", 4},
        {"empty.csv", "", false, "", 4},
        {"utf8.md", "caf\xc3\xa9", true, "caf\xc3\xa9", 4},
        {"bom.txt", "\xef\xbb\xbfhi", true, "hi", 4},
        {"utf16.txt", QByteArray("\xff\xfeh\0i\0", 6), true, "hi", 10},
        // Not UTF-8: read as a document's own text is, by the charset detector.
        {"western.md", "Caf\xe9 na\xefve r\xe9sum\xe9 in Windows Latin 1.\n", true,
         "Caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9 in Windows Latin 1.\n", 5},
        {"western.csv", "Caf\xe9 na\xefve r\xe9sum\xe9 in Windows Latin 1.\n", false,
         "Caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9 in Windows Latin 1.\n", 5},
        // Nothing the detector is sure of: Mac OS Roman is the first fallback that reads any bytes.
        {"roman.md", "\x81\x8d\x90\x9d", true, "\xc3\x85\xc3\xa7\xc3\xaa\xc3\xb9", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir + "/" + c.name, c.bytes);
        // No case expects 99, so a match shows that the call stored the encoding.
        quint64 encoding = 99;
        VTError error;
        const auto text = VTIncludeRead::vt_stringByReadingIncludeAtURL(
            QUrl::fromLocalFile(path), c.textExtension, &encoding, &error);
        // Dereferencing an empty optional is undefined, so a failed read has to end the test here.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, QString::fromUtf8(c.text));
        EXPECT_EQ(encoding, c.encoding);
    }
}

TEST(IncludeRead, EncodingAttributeAndFailures) {
    const QString dir = scratchDir("attr");
    const QString path = writeFile(dir + "/w.txt", "caf\xe9");
    // Setting the attribute can fail, for instance on a file system without extended attributes,
    // and the check is then skipped. Where it works, the stored encoding decides how the 0xE9 byte
    // is read.
    if (FileTextEncodingAttribute::setTextEncodingAttribute(
            FileTextEncodingAttribute::kWindowsCP1252StringEncoding, path)) {
        quint64 encoding = 0;
        EXPECT_EQ(VTIncludeRead::readTextWithDetectedEncoding(path, &encoding, nullptr),
                  QString::fromUtf8("caf\xc3\xa9"));
        EXPECT_EQ(encoding, 12u);
    }
    // A failed read must overwrite this with 0, so a caller never keeps an encoding from an
    // earlier file.
    quint64 encoding = 99;
    VTError error;
    EXPECT_FALSE(VTIncludeRead::vt_stringByReadingIncludeAtURL(
        QUrl::fromLocalFile(dir + "/missing.md"), true, &encoding, &error));
    EXPECT_EQ(encoding, 0u);
    EXPECT_FALSE(error.isNull());
    // A folder with a Markdown extension exists as a path but must fail like a missing file. The
    // null encoding pointer is allowed.
    QDir().mkpath(dir + "/folder.md");
    EXPECT_FALSE(VTIncludeRead::vt_stringByReadingIncludeAtURL(
        QUrl::fromLocalFile(dir + "/folder.md"), true, nullptr, &error));
}

// An empty name falls back to the word "include". The flag picks the iCloud wording, and the file
// name is escaped because it ends up inside HTML.
TEST(IncludeRead, FailureParagraph) {
    EXPECT_EQ(VTIncludeRead::vt_includeReadFailureHTMLForFileName("", false),
              "<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not read file "
              "\"include\"</em></p>");
    EXPECT_EQ(VTIncludeRead::vt_includeReadFailureHTMLForFileName("a.md", true),
              "<p class=\"vterrormsg\"><em><strong>Error:</strong> File \"a.md\" is stored in "
              "iCloud and has not been downloaded</em></p>");
    EXPECT_EQ(VTIncludeRead::vt_includeReadFailureHTMLForFileName("<b>&.md", false),
              "<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not read file "
              "\"&lt;b&gt;&amp;.md\"</em></p>");
}
