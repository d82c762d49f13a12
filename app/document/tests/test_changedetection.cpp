/*
 * Checks how a document notices that a file on disk has changed. Two parts work together: a
 * content hash, taken over the whole of a text file but over samples of other files, and a table
 * of stamps per document that holds a date and an optional hash under the canonical path. For an
 * included file, asking whether it changed also records the new stamp. The document's own file
 * keeps its stamp until updateTimestampForBaseURL is called, and without a base URL nothing is
 * recorded. The helpers put modification dates back so that edits the date does not reveal can be
 * tested.
 */
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QStringDecoder>
#include <QtConcurrent>

#include <random>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/FileContentsHash.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Follows symbolic links, so it reads the date of the target. If the file cannot be read, the
// zeroed struct gives the epoch.
struct timespec modificationTime(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setModificationTime(const QString& path, struct timespec when) {
    // The first entry is the access time and the second the modification time; both get the same
    // value, down to the nanosecond.
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Rewrites the file in place and puts its old modification date back, as some editors do.
void rewriteKeepingDate(const QString& path, const QByteArray& bytes) {
    // Has to be read before the write, which moves the date.
    const struct timespec before = modificationTime(path);
    writeFile(path, bytes);
    setModificationTime(path, before);
}

QByteArray nonUtf8(qsizetype size) {
    QByteArray bytes(size, '\0');
    // Yields bytes from 0x80 to 0xfe. The step of 7 shares no factor with 127, so 127 different
    // values pass before the pattern repeats, and neighbouring bytes differ.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(0x80 + (i * 7) % 0x7f);
    bytes[0] = char(0xff);  // never valid UTF-8
    return bytes;
}

// The expected fingerprint worked out independently. The start value is a parameter so that the
// result of one window can be fed into the next; overflow wraps, as unsigned arithmetic does.
quint64 formula(const QByteArray& bytes, qsizetype from, qsizetype count, quint64 h) {
    for (qsizetype i = from; i < from + count; ++i) h = (h * 33) ^ quint64(uchar(bytes[i]));
    return h;
}

}  // namespace

TEST(ContentHash, ByteFingerprintOfFilesThatAreNotText) {
    const QString dir = scratchDir();
    // The hash starts from the file size. For "abc" it goes 3, then 3 * 33 ^ 97 = 2, then 2 * 33 ^
    // 98 = 32, then 32 * 33 ^ 99 = 1091.
    EXPECT_EQ(VTFileContentsHash(writeFile(dir + "/abc", "abc")), 1091u);
    EXPECT_EQ(VTFileContentsHash(writeFile(dir + "/empty", "")), 0u);
    // Zero stands for having no hash; an empty file, a missing one and a folder all give it.
    EXPECT_EQ(VTFileContentsHash(dir + "/missing"), 0u);
    EXPECT_EQ(VTFileContentsHash(dir), 0u);  // a folder is not hashed

    // Exactly one window long, so each byte is hashed once.
    const QByteArray one = nonUtf8(65536);
    EXPECT_EQ(VTNSString::hashedContents(writeFile(dir + "/one", one)),
              formula(one, 0, 65536, 65536));
    // One byte more brings in a second window, made of the last 65536 bytes. It starts at byte 1
    // and overlaps the first almost entirely, and it carries on from the first window's result.
    const QByteArray two = nonUtf8(65537);
    EXPECT_EQ(VTNSString::hashedContents(writeFile(dir + "/two", two)),
              formula(two, 1, 65536, formula(two, 0, 65536, 65537)));

    // Bytes between the two windows are not seen; the ends are.
    QByteArray large = nonUtf8(300000);
    const QString path = writeFile(dir + "/large", large);
    const quint64 original = VTNSString::hashedContents(path);
    // For 300000 bytes the windows cover 0 to 65535 and 234464 to 299999, so byte 150000 lies in
    // neither. The size, which is the start value, stays the same as well.
    large[150000] = char(large[150000] ^ 1);
    EXPECT_EQ(VTNSString::hashedContents(writeFile(path, large)), original);
    large[299999] = char(large[299999] ^ 1);
    EXPECT_NE(VTNSString::hashedContents(writeFile(path, large)), original);
}

TEST(ContentHash, TextIsHashedOverItsWholeContents) {
    const QString dir = scratchDir();
    QByteArray text = QByteArray("é").repeated(150000);  // valid UTF-8, 300000 bytes
    const QString path = writeFile(dir + "/t.md", text);
    const quint64 original = VTNSString::hashedContents(path);
    EXPECT_NE(original, 0u);
    EXPECT_NE(original, VTFileContentsHash(path));  // hashed as text, not sampled
    // Offset 150000 is even and each character takes two bytes, so this swaps one whole character
    // and the text stays valid. A sampled hash would not see the change, because it falls between
    // the windows.
    text.replace(150000, 2, "è");
    EXPECT_NE(VTNSString::hashedContents(writeFile(path, text)), original);
    EXPECT_EQ(VTNSString::hashedContents(writeFile(dir + "/same.md", text)),
              VTNSString::hashedContents(path));
    EXPECT_EQ(VTNSString::hashedContents(writeFile(dir + "/empty.md", "")), 0u);
    // A sequence cut off at the end makes it a non-text file.
    const QString cut = writeFile(dir + "/cut.md", "ab\xc3");
    EXPECT_EQ(VTNSString::hashedContents(cut), VTFileContentsHash(cut));
}

// Random texts around the read window's size, ASCII runs with valid and broken sequences
// anywhere (across the windows too): a file is hashed as text exactly when it is UTF-8, the
// same bytes give the same hash, and a change of any one byte gives another.
TEST(ContentHash, TextCheckAndHashOnRandomFiles) {
    const QString dir = scratchDir("random-hash");
    // A fixed seed, so that a failing round can be run again.
    std::mt19937 random(20261220);
    const QList<QByteArray> valid = {"\xc3\xa9", "\xe2\x80\x94", "\xf0\x9f\x98\x80", "\xef\xbf\xbe"};
    const QList<QByteArray> broken = {"\xc3", "\xe2\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                      "\x80", "\xff", "\xf0\x9f\x98"};
    int text = 0, notText = 0;
    for (int round = 0; round < 120; ++round) {
        const qsizetype size = std::uniform_int_distribution<qsizetype>(0, 140000)(random);
        QByteArray bytes;
        // The loop may run a few bytes past the chosen size when a sequence is added last. A size
        // of zero gives an empty file, which is handled separately below.
        while (bytes.size() < size) {
            if (random() % 1000 == 0) bytes += valid[random() % valid.size()];
            else bytes += char(0x20 + random() % 0x5f);
        }
        // A sequence laid across the first window's end, and in every other file one broken
        // sequence somewhere (at the end too).
        if (round % 4 == 0 && bytes.size() > 65540) bytes.replace(65536 - 1 - qsizetype(random() % 3), 4, "\xf0\x9f\x98\x80");
        // Odd rounds get a broken piece. When the round leaves 1 on division by 6 it goes at the
        // very end, otherwise at a random place before the end.
        if (round % 2 == 1 && !bytes.isEmpty()) {
            const QByteArray& piece = broken[random() % broken.size()];
            if (round % 6 == 1) bytes += piece;
            else bytes.insert(qsizetype(random() % bytes.size()), piece);
        }
        const QString path = writeFile(dir + "/r.md", bytes);
        // Qt's decoder decides what counts as UTF-8, so the test need not assume how a piece fell
        // into place. Stateless makes a sequence cut off at the end an error instead of the start
        // of a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = decoder(bytes);
        const bool utf8 = !decoder.hasError();
        const quint64 hash = VTNSString::hashedContents(path);
        // Both hashes are 0 for an empty file, so comparing them would say nothing about the text
        // check.
        if (bytes.isEmpty()) {
            EXPECT_EQ(hash, 0u);
            continue;
        }
        // A hash that differs from the sampled one shows that the file was taken as text, so the
        // two conditions must agree in each round.
        EXPECT_EQ(hash != VTFileContentsHash(path), utf8) << "round " << round << ", " << bytes.size() << " bytes";
        (utf8 ? text : notText)++;
        if (!utf8) continue;
        EXPECT_EQ(VTNSString::hashedContents(writeFile(dir + "/copy.md", bytes)), hash);
        for (int k = 0; k < 3; ++k) {
            QByteArray changed = bytes;
            // The first try changes the last byte, where a loop that stops too early would show;
            // the other two pick a random place.
            const qsizetype at = k == 0 ? changed.size() - 1 : qsizetype(random() % changed.size());
            // Overwriting part of a longer sequence would make the file invalid, and the
            // comparison would no longer be between two text hashes.
            if (uchar(changed[at]) >= 0x80) continue;
            // Writes 'a', or 'b' where an 'a' already stands, so the byte really changes.
            changed[at] = char(changed[at] == 'a' ? 'b' : 'a');
            EXPECT_NE(VTNSString::hashedContents(writeFile(dir + "/changed.md", changed)), hash)
                << "round " << round << ", byte " << at;
        }
        EXPECT_NE(VTNSString::hashedContents(writeFile(dir + "/longer.md", bytes + ' ')), hash);
    }
    // Makes sure that both kinds of file turned up often enough; otherwise one side of the check
    // could pass without having been tried.
    EXPECT_GT(text, 20);
    EXPECT_GT(notText, 20);
}

TEST(ChangeDetection, CanonicalWatchPath) {
    const QString dir = scratchDir();
    const QString real = writeFile(dir + "/real.md", "x");
    ::symlink(QFile::encodeName(real).constData(), QFile::encodeName(dir + "/link.md").constData());
    MarkdownDocument doc;
    EXPECT_EQ(doc.watch().canonicalWatchPath(""), "");
    // The folder "sub" does not exist, so ".." has to be taken out of the path as text before the
    // link is followed to its target.
    EXPECT_EQ(doc.watch().canonicalWatchPath(dir + "/./sub/..//link.md"), real);
    // A path that leads to no file cannot be resolved further and comes back merely cleaned up.
    EXPECT_EQ(doc.watch().canonicalWatchPath(dir + "/missing/../gone.md"), dir + "/gone.md");
    EXPECT_EQ(doc.watch().canonicalWatchPath("~/no-such-vantry-file"),
              QDir::homePath() + "/no-such-vantry-file");
}

TEST(ChangeDetection, ModificationDateOfTheItemItself) {
    const QString dir = scratchDir();
    const QString real = writeFile(dir + "/real.md", "x");
    // Dates the target far in the past while the link, made afterwards, has a date of its own. The
    // two answers below can then be told apart.
    setModificationTime(real, {1000000, 0});
    ::symlink(QFile::encodeName(real).constData(), QFile::encodeName(dir + "/link.md").constData());
    MarkdownDocument doc;
    EXPECT_EQ(doc.watch().getFileModificationDate(real).toSecsSinceEpoch(), 1000000);
    // Asking about the link gives the link's own date, so a caller who wants the target's date
    // must resolve the path first.
    EXPECT_NE(doc.watch().getFileModificationDate(dir + "/link.md").toSecsSinceEpoch(), 1000000);
    EXPECT_FALSE(doc.watch().getFileModificationDate(dir + "/missing").isValid());
}

TEST(ChangeDetection, NothingToTestAnswersNoAndRecordsNothing) {
    const QString dir = scratchDir();
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(writeFile(dir + "/doc.md", "doc")));
    EXPECT_FALSE(doc.watch().fileIsChanged(""));
    EXPECT_FALSE(doc.watch().fileIsChanged(dir + "/missing.md"));
    if (::geteuid() != 0) {  // root reads everything
        const QString locked = writeFile(dir + "/locked.md", "x");
        // Leaves write permission alone, so the file exists and has a date but its contents cannot
        // be read.
        QFile::setPermissions(locked, QFile::WriteOwner);
        EXPECT_FALSE(doc.watch().fileIsChanged(locked));
    }
    // None of the refused paths left a stamp behind, so a file that turns up later still counts as
    // first seen.
    EXPECT_TRUE(doc.watch().timestamps().isEmpty());
}

TEST(ChangeDetection, IncludedFileFirstSeenThenUnchanged) {
    const QString dir = scratchDir();
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(writeFile(dir + "/doc.md", "doc")));
    const QString include = writeFile(dir + "/inc.md", "included");
    // Without a stamp the file counts as changed, and the same call records one. That is why the
    // next call answers no.
    EXPECT_TRUE(doc.watch().fileIsChanged(include));
    ASSERT_TRUE(doc.watch().timestamps().contains(include));
    EXPECT_TRUE(doc.watch().timestamps().value(include).hash.has_value());
    EXPECT_FALSE(doc.watch().fileIsChanged(include));
    EXPECT_TRUE(doc.watch().vt_watchModificationDateUnchanged(include));

    // Only the date moves and the bytes stay the same, yet the file counts as changed.
    setModificationTime(include, {2000000, 0});
    EXPECT_FALSE(doc.watch().vt_watchModificationDateUnchanged(include));
    EXPECT_TRUE(doc.watch().fileIsChanged(include));  // the date moved
    EXPECT_FALSE(doc.watch().fileIsChanged(include));
}

TEST(ChangeDetection, EditInTheMiddleAtAnUnchangedDateIsSeen) {
    const QString dir = scratchDir();
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(writeFile(dir + "/doc.md", "doc")));
    // 20000 lines of 13 bytes make 260000 bytes, so sampling both ends would leave out everything
    // from 65536 to 194463.
    QByteArray text = QByteArray("line of text\n").repeated(20000);  // far beyond 64 KiB
    const QString include = writeFile(dir + "/inc.md", text);
    EXPECT_TRUE(doc.watch().fileIsChanged(include));
    // Replaces the first letter of a line in that unsampled stretch, without changing the size.
    text[130000] = 'X';
    rewriteKeepingDate(include, text);
    EXPECT_TRUE(doc.watch().vt_watchModificationDateUnchanged(include));
    EXPECT_TRUE(doc.watch().fileIsChanged(include));
    EXPECT_FALSE(doc.watch().fileIsChanged(include));  // the new stamp was recorded
}

TEST(ChangeDetection, AStampWithoutHashComparesDatesOnly) {
    const QString dir = scratchDir();
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(writeFile(dir + "/doc.md", "doc")));
    const QString include = writeFile(dir + "/inc.md", "");  // empty: no hash
    doc.watch().updateTimestampForPath(include);
    ASSERT_TRUE(doc.watch().timestamps().contains(include));
    EXPECT_FALSE(doc.watch().timestamps().value(include).hash.has_value());
    rewriteKeepingDate(include, "now with text");
    // The text did change, but with the old date back and no hash to compare, the stamp cannot
    // tell.
    EXPECT_FALSE(doc.watch().fileIsChanged(include));

    // A stamp given a zero hash counts as one without a hash.
    const QString other = writeFile(dir + "/other.md", "a");
    // The file has contents, so a real hash would be available; the explicit 0 is what makes this
    // a stamp that compares dates.
    doc.watch().updateTimestampForPath(other, doc.watch().getFileModificationDate(other), 0);
    rewriteKeepingDate(other, "b");
    EXPECT_FALSE(doc.watch().fileIsChanged(other));

    // No date: nothing recorded.
    doc.watch().updateTimestampForPath(dir + "/third.md", QDateTime(), 5);
    // A missing file has no valid date, so it leaves no entry either.
    doc.watch().updateTimestampForPath(dir + "/missing.md");
    EXPECT_FALSE(doc.watch().timestamps().contains(dir + "/third.md"));
    EXPECT_FALSE(doc.watch().timestamps().contains(dir + "/missing.md"));
}

TEST(ChangeDetection, PrimaryFileStampIsLeftToTheRender) {
    const QString dir = scratchDir();
    const QString primary = writeFile(dir + "/doc.md", "first");
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(primary));
    doc.watch().updateTimestampForBaseURL();
    EXPECT_FALSE(doc.watch().fileIsChanged(primary));
    // As long as "first" and with the old date put back, so the hash is all that gives the edit
    // away.
    rewriteKeepingDate(primary, "secnd");
    EXPECT_TRUE(doc.watch().fileIsChanged(primary));
    EXPECT_TRUE(doc.watch().fileIsChanged(primary));  // still: the stamp was not touched
    // Stands for the render catching up: from here on the new contents are what later checks
    // compare against.
    doc.watch().updateTimestampForBaseURL();
    EXPECT_FALSE(doc.watch().fileIsChanged(primary));

    doc.watch().removeAllTimestamps();
    EXPECT_TRUE(doc.watch().timestamps().isEmpty());
    // With its stamp gone, the document's own file counts as changed again, like a file seen for
    // the first time.
    EXPECT_TRUE(doc.watch().fileIsChanged(primary));
}

TEST(ChangeDetection, PrimaryFileOpenedThroughASymbolicLink) {
    const QString dir = scratchDir();
    const QString real = writeFile(dir + "/real.md", "text");
    const QString link = dir + "/link.md";
    ::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData());
    // Gives the target a date clearly different from the link's own, so that mixing up the two
    // would make the check at the end report a change.
    setModificationTime(real, {3000000, 0});
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(link));
    doc.watch().updateTimestampForBaseURL();
    // The stamp is stored under the target's path although the base URL names the link. Both paths
    // must resolve to the same key, or the stamp would not be found again.
    EXPECT_TRUE(doc.watch().timestamps().contains(real));
    EXPECT_FALSE(doc.watch().fileIsChanged(link));
}

TEST(ChangeDetection, WithoutABaseURLNothingIsRecorded) {
    const QString dir = scratchDir();
    MarkdownDocument doc;
    const QString include = writeFile(dir + "/inc.md", "x");
    EXPECT_TRUE(doc.watch().fileIsChanged(include));
    // The file still counts as changed because the first call could not record a stamp.
    EXPECT_TRUE(doc.watch().fileIsChanged(include));
    EXPECT_TRUE(doc.watch().timestamps().isEmpty());
    doc.watch().updateTimestampForBaseURL();  // no base URL: nothing
    EXPECT_TRUE(doc.watch().timestamps().isEmpty());
}

TEST(ChangeDetection, StampsAreSafeToUseFromSeveralThreads) {
    const QString dir = scratchDir();
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(writeFile(dir + "/doc.md", "doc")));
    QStringList files;
    for (int i = 0; i < 8; ++i) files << writeFile(dir + QString("/f%1.md").arg(i), "x");
    // Odd workers check files and even ones write stamps, while all four read the whole table.
    // They start one file apart, so they keep meeting on the same entries.
    QList<int> workers{0, 1, 2, 3};
    QtConcurrent::blockingMap(workers, [&](int worker) {
        for (int round = 0; round < 200; ++round) {
            const QString& file = files[(round + worker) % files.size()];
            if (worker % 2)
                doc.watch().fileIsChanged(file);
            else
                doc.watch().updateTimestampForPath(file);
            doc.watch().timestamps();
        }
    });
    // blockingMap returns once all workers are done, so the table is at rest here. It holds the
    // eight included files; the document's own file was never stamped.
    EXPECT_EQ(doc.watch().timestamps().size(), files.size());
    for (const QString& file : files) EXPECT_FALSE(doc.watch().fileIsChanged(file));
}
