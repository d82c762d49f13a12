/*
 * Drives three pasteboards through their public calls. The named one keeps its contents in a file
 * below XDG_RUNTIME_DIR, so its tests point that variable at a scratch folder before building a
 * board, then compare what the board reports with the bytes on disk. The find and general
 * pasteboards are shared by the process, so their tests take the change count first and judge it
 * by how it moved.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/ui/Pasteboard.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// A runtime folder of this test's own.
QString useRuntimeFolder() {
    const QString runtime = scratchDir("runtime");
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    return runtime;
}

// The zeroed struct makes a failed stat give 0, so a missing file compares unequal to a real
// inode.
quint64 inodeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

}  // namespace

TEST(NamedPasteboard, RoundTripWithChangeCountInItsPrivateFolder) {
    const QString runtime = useRuntimeFolder();
    platform::NamedPasteboard board("vtStreamingPreview");
    // A name nobody has written counts 0 and reads as no value, which is distinct from empty text.
    EXPECT_EQ(board.changeCount(), 0);
    EXPECT_FALSE(board.read().has_value());

    // Non-ASCII letters, a CRLF and U+2028 are here because any newline conversion or lossy
    // encoding would break the equality below.
    const QString text = "Grüße\nline two\r\n\u2028end";
    const QUrl source = QUrl::fromLocalFile("/home/me/a b%.md");
    ASSERT_TRUE(board.write(text, source));
    const QString file = board.filePath();
    EXPECT_EQ(file, runtime + "/vantry-pasteboards/vtStreamingPreview");
    // Qt keeps permissions in hex digits, group and others being the last two, so the mask 0x0077
    // demands that neither has any access.
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions() & 0x0077, 0);
    EXPECT_TRUE(
        readFile(file).startsWith("vantry-pasteboard 1\nchange-count 1\nfile-url "
                                  "file:///home/me/a%20b%25.md\ntext-length "));
    const auto contents = board.read();
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->text, text);
    EXPECT_EQ(contents->fileURL, source);
    EXPECT_EQ(contents->changeCount, 1);

    // Every write replaces the file whole and moves the count on; another process's view of
    // the same name sees it.
    const quint64 before = inodeOf(file);
    // Written without a URL, so the empty fileURL seen through the second board shows that the
    // first write's URL did not linger.
    ASSERT_TRUE(board.write("second"));
    EXPECT_NE(inodeOf(file), before);
    platform::NamedPasteboard other("vtStreamingPreview");
    EXPECT_EQ(other.changeCount(), 2);
    EXPECT_EQ(other.string(), "second");
    EXPECT_TRUE(other.read()->fileURL.isEmpty());
    // Clearing is itself a change: the count goes from 2 to 3 rather than back to 0.
    ASSERT_TRUE(other.clearContents());
    EXPECT_EQ(board.changeCount(), 3);
    EXPECT_EQ(board.string(), "");
}

TEST(NamedPasteboard, RefusesOversizedDamagedAndStrangeInput) {
    useRuntimeFolder();
    platform::NamedPasteboard board("big");
    // Each 'a' takes one byte in UTF-8, so this text is exactly one byte over the limit.
    const QString huge(int(platform::NamedPasteboard::kMaxTextBytes) + 1, QChar('a'));
    EXPECT_FALSE(board.write(huge));
    EXPECT_EQ(board.changeCount(), 0);

    // A header that claims more than the limit is refused before anything is read.
    writeFile(board.filePath(),
              "vantry-pasteboard 1\nchange-count 9\ntext-length 99999999999\n\nx");
    EXPECT_EQ(board.changeCount(), 9);
    EXPECT_FALSE(board.read().has_value());
    // In turn: no header, another format version, a count that is no number, and a length of 10
    // with five bytes following.
    for (const QByteArray& damaged :
         {QByteArray("not a pasteboard"), QByteArray("vantry-pasteboard 2\nchange-count 1\n\n"),
          QByteArray("vantry-pasteboard 1\nchange-count x\ntext-length 1\n\na"),
          QByteArray("vantry-pasteboard 1\nchange-count 1\ntext-length 10\n\nshort")}) {
        writeFile(board.filePath(), damaged);
        EXPECT_FALSE(board.read().has_value()) << damaged.toStdString();
    }
    // The name becomes the last part of the file's path, so separators, a leading dot and
    // emptiness are refused.
    for (const char* name : {"../escape", "", ".hidden", "a/b"}) {
        platform::NamedPasteboard bad(name);
        EXPECT_FALSE(bad.isValid()) << name;
        EXPECT_FALSE(bad.write("x")) << name;
        EXPECT_TRUE(bad.filePath().isEmpty()) << name;
    }
}

TEST(NamedPasteboard, AFolderOthersCanReachIsNotUsed) {
    const QString runtime = useRuntimeFolder();
    QDir().mkpath(runtime + "/vantry-pasteboards");
    ::chmod(QFile::encodeName(runtime + "/vantry-pasteboards").constData(), 0755);
    platform::NamedPasteboard board("vtStreamingPreview");
    ASSERT_TRUE(board.write("private"));
    // The write still succeeds, but in a folder outside the runtime one, and reading follows it
    // there.
    EXPECT_FALSE(board.filePath().startsWith(runtime)) << board.filePath().toStdString();
    EXPECT_EQ(board.string(), "private");
}

TEST(FindPasteboard, OneStringForTheProcess) {
    const qint64 before = platform::FindPasteboard::changeCount();
    platform::FindPasteboard::setString("needle");
    EXPECT_EQ(platform::FindPasteboard::string(), "needle");
    EXPECT_EQ(platform::FindPasteboard::changeCount(), before + 1);
}

TEST(GeneralPasteboard, TextHtmlRtfAndFileURLs) {
    auto& board = platform::GeneralPasteboard::shared();
    const qint64 before = board.changeCount();
    board.setContents({"plain",
                       "<b>bold</b>",
                       "{\\rtf1 x}",
                       {QUrl::fromLocalFile("/tmp/a.md"), QUrl("https://example.com/")}});
    EXPECT_EQ(board.string(), "plain");
    EXPECT_EQ(board.html(), "<b>bold</b>");
    EXPECT_EQ(board.rtf(), "{\\rtf1 x}");
    // Two URLs went in; the https one is filtered out here.
    EXPECT_EQ(board.fileURLs(), QList<QUrl>{QUrl::fromLocalFile("/tmp/a.md")});
    EXPECT_GT(board.changeCount(), before);
    // Setting plain text replaces the whole contents, so the HTML and URLs of the previous call
    // must be gone.
    board.setString("only text");
    EXPECT_EQ(board.string(), "only text");
    EXPECT_TRUE(board.html().isEmpty());
    EXPECT_TRUE(board.fileURLs().isEmpty());
}
