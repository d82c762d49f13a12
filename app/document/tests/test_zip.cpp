/*
 * Checks writing and reading of zip archives, mostly by building an archive and comparing what
 * comes back in memory or on disk. A creator must be committed or destroyed before its archive is
 * opened by a reader. Archives with unusual names, links, false sizes or damaged data come from
 * `buildZip`, which sets entry fields directly. A folder extraction returns how many file entries
 * it met, not how many it wrote, so tests compare that count with the files found on disk.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>


#include "app/document/SupportFolders.h"
#include "app/document/TWZipCreator.h"
#include "app/document/TWZipReader.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestZip.h"

using testsupport::readFile;
using testsupport::buildZip;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Collects names as the walk offers them: in archive order, with repeats, and after the reader has
// normalised them. Folder entries do not show up.
QStringList entryNames(TWZipReader& reader) {
    QStringList names;
    reader.recurseWithBlock([&](TWZipReader&, const QString& name, bool&) { names << name; });
    return names;
}

// Lists files as sorted relative paths. A link is listed by its name and never entered, and the
// `System` filter makes Qt include broken links, so a link that was wrongly extracted would show.
// Empty folders leave no trace in the result.
QStringList filesBelow(const QString& folder) {
    QStringList found;
    QDir dir(folder);
    for (const QFileInfo& fi :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        if (fi.isDir() && !fi.isSymLink()) {
            for (const QString& sub : filesBelow(fi.filePath())) found << fi.fileName() + "/" + sub;
        } else {
            found << fi.fileName();
        }
    }
    found.sort();
    return found;
}

}  // namespace

TEST(ZipRoundTrip, CreatorEntriesReadBackInOrderWithTheirData) {
    const QString dir = scratchDir();
    const QString archive = dir + "/out/a.zip";  // the folder is created
    {
        // The inner scope matters: leaving it destroys the creator, which commits the archive that
        // is opened below.
        auto zip = TWZipCreator::zipCreatorWithFile(archive);
        ASSERT_TRUE(zip);
        zip->addData(QByteArray("deflated text"), "docs/one.txt", true);
        zip->addData(QByteArray("stored bytes"), "two.bin", false);
        zip->addData(QByteArray(""), "empty.txt", true);
        zip->addData(std::nullopt, "absent.txt", true);  // no data: no entry
        zip->addData(QByteArray("x"), "", true);         // no name: no entry
        zip->addData(QByteArray("ünï"), "naïve/ünicode.md", true);
    }  // released: committed
    auto reader = TWZipReader::zipReaderWithFile(archive);
    ASSERT_TRUE(reader);
    EXPECT_EQ(entryNames(*reader),
              QStringList({"docs/one.txt", "two.bin", "empty.txt", "naïve/ünicode.md"}));
    EXPECT_EQ(reader->extractFile("docs/one.txt"), QByteArray("deflated text"));
    EXPECT_EQ(reader->extractFile("two.bin"), QByteArray("stored bytes"));
    // An empty entry gives a value holding an empty array, while an absent one gives no value.
    // Comparing sizes alone could not tell the two apart.
    EXPECT_EQ(reader->extractFile("empty.txt"), QByteArray(""));
    EXPECT_EQ(reader->extractFile("naïve/ünicode.md"), QByteArray("ünï"));
    EXPECT_FALSE(reader->extractFile("Docs/one.txt").has_value());  // case-sensitive
    EXPECT_FALSE(reader->extractFile("absent.txt").has_value());
}

TEST(ZipReader, NameRulesForFindingEntries) {
    const QString dir = scratchDir();
    // One entry for each naming rule: a backslash turns into a slash, a folder entry is not
    // offered, and a name that is not valid UTF-8 is left out of the walk.
    const QString archive = buildZip(dir + "/a.zip", {{"a\\b.txt", "backslash"},
                                                      {"dup.txt", "first"},
                                                      {"dup.txt", "second"},
                                                      {"__MACOSX/._x.txt", "resource fork"},
                                                      {"folder/", ""},
                                                      {"\xff\xfe.txt", "not utf-8"}});
    auto reader = TWZipReader::zipReaderWithFile(archive);
    ASSERT_TRUE(reader);
    EXPECT_EQ(entryNames(*reader),
              QStringList({"a/b.txt", "dup.txt", "dup.txt", "__MACOSX/._x.txt"}));
    EXPECT_EQ(reader->extractFile("a/b.txt"), QByteArray("backslash"));
    // A lookup by name takes the first of two equal names, whereas extracting to a folder writes
    // both in turn and ends with the second.
    EXPECT_EQ(reader->extractFile("dup.txt"), QByteArray("first"));
    // The walk offers this entry, yet a lookup by its name finds nothing.
    EXPECT_FALSE(reader->extractFile("__MACOSX/._x.txt").has_value());

    const QString out = dir + "/x";
    // This overload returns the number of bytes written, 5 for "first", and creates the missing
    // folder. An unknown name returns 0 and creates no file.
    EXPECT_EQ(reader->extractFile("dup.txt", out + "/d.txt"), 5);
    EXPECT_EQ(readFile(out + "/d.txt"), QByteArray("first"));
    EXPECT_EQ(reader->extractFile("missing", out + "/m.txt"), 0);
    EXPECT_FALSE(QFile::exists(out + "/m.txt"));

    // Every file entry is counted, the __MACOSX one too, but that one is never written.
    const QString folder = dir + "/all";
    // The four are `a/b.txt`, `dup.txt` twice and the `__MACOSX` entry. The folder and the name
    // that is not UTF-8 are not counted.
    EXPECT_EQ(reader->extractFilesIntoFolder(folder), 4);
    EXPECT_EQ(filesBelow(folder), QStringList({"a/b.txt", "dup.txt"}));
    EXPECT_EQ(readFile(folder + "/dup.txt"), QByteArray("second"));  // later entry replaced it
}

TEST(ZipReader, ExtractedFilesListsFoldersInOrderOfFirstUse) {
    const QString dir = scratchDir();
    const QString archive = buildZip(
        dir + "/a.zip",
        {{"book/text.md", "# Hi"}, {"book/assets/a.png", "png"}, {"book/more.md", "more"}});
    auto reader = TWZipReader::zipReaderWithFile(archive);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->extractedFiles().isEmpty());
    EXPECT_EQ(reader->extractFilesIntoFolder(dir + "/w"), 3);
    // Lists the folders that received files, each once: `more.md` goes into `book` after `assets`
    // was used, but adds no second entry.
    EXPECT_EQ(reader->extractedFiles(), QStringList({dir + "/w/book", dir + "/w/book/assets"}));
    EXPECT_EQ(readFile(dir + "/w/book/assets/a.png"), QByteArray("png"));

    const QString onlyFolders = buildZip(dir + "/f.zip", {{"a/", ""}, {"a/b/", ""}});
    auto folders = TWZipReader::zipReaderWithFile(onlyFolders);
    ASSERT_TRUE(folders);
    EXPECT_TRUE(entryNames(*folders).isEmpty());
    // Folder entries alone count as nothing extracted and leave no folder in the list.
    EXPECT_EQ(folders->extractFilesIntoFolder(dir + "/f"), 0);
    EXPECT_TRUE(folders->extractedFiles().isEmpty());
}

TEST(ZipReader, HostileNamesAndLinksNeverLeaveTheFolder) {
    const QString dir = scratchDir();
    // From `out`, `../evil.txt` would land in `dir`. `a/../../evil2.txt` enters `a`, climbs back
    // to `out` and then on to `dir`, which is why both places are checked below. The mode
    // `S_IFLNK` marks the fourth entry as a symbolic link whose data is its target.
    const QString archive =
        buildZip(dir + "/evil.zip", {{"../evil.txt", "climb"},
                                     {"/tmp/vantry-abs-evil.txt", "absolute"},
                                     {"a/../../evil2.txt", "climb inside"},
                                     {"link", "/etc/passwd", true, std::nullopt, S_IFLNK | 0777},
                                     {"good.txt", "fine"}});
    const QString folder = dir + "/out";
    auto reader = TWZipReader::zipReaderWithFile(archive);
    ASSERT_TRUE(reader);
    // All five are file entries and are counted, although `good.txt` alone is written.
    EXPECT_EQ(reader->extractFilesIntoFolder(folder), 5);
    EXPECT_EQ(filesBelow(folder), QStringList({"good.txt"}));
    EXPECT_FALSE(QFile::exists(dir + "/evil.txt"));
    EXPECT_FALSE(QFile::exists(dir + "/evil2.txt"));
    EXPECT_FALSE(QFile::exists("/tmp/vantry-abs-evil.txt"));
    // A link entry is not offered as file data either.
    EXPECT_FALSE(reader->extractFile("link").has_value());
}

TEST(ZipReader, NeverWritesThroughAnExistingSymbolicLink) {
    const QString dir = scratchDir();
    const QString outside = writeFile(dir + "/outside/secret.txt", "keep me");
    QDir().mkpath(dir + "/out");
    // Covers both ways a link can redirect a write: here the last path component is a link to a
    // file, and below a folder on the way is one.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(dir + "/out/file.txt").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/outside").constData(),
                        QFile::encodeName(dir + "/out/sub").constData()),
              0);
    const QString archive =
        buildZip(dir + "/a.zip", {{"file.txt", "overwritten"}, {"sub/secret.txt", "overwritten"}});
    auto reader = TWZipReader::zipReaderWithFile(archive);
    ASSERT_TRUE(reader);
    reader->extractFilesIntoFolder(dir + "/out");
    EXPECT_EQ(readFile(outside), QByteArray("keep me"));
    // Extracting one entry to a path keeps the same rule, and the refusal shows as 0 bytes
    // written.
    EXPECT_EQ(reader->extractFile("file.txt", dir + "/out/file.txt"), 0);
    EXPECT_EQ(readFile(outside), QByteArray("keep me"));
}

TEST(ZipReader, BombsAndDamagedEntriesNeverReplaceAGoodFile) {
    const QString dir = scratchDir();
    const QByteArray big(1 << 20, 'z');
    // The header claims 100 bytes; the data inflates to a megabyte.
    const QString lying = buildZip(dir + "/lie.zip", {{"doc.md", big, true, 100}});
    const QString good = writeFile(dir + "/out/doc.md", "good contents");
    auto reader = TWZipReader::zipReaderWithFile(lying);
    ASSERT_TRUE(reader);
    // An entry that exists but cannot be read in full gives an empty array, not the missing value
    // an unknown name gives. The megabyte inflated so far is not handed out in part.
    EXPECT_EQ(reader->extractFile("doc.md"), QByteArray());
    // The failed entry is still counted, so 1 does not mean that a file was written. The old
    // contents checked below are the proof.
    EXPECT_EQ(reader->extractFilesIntoFolder(dir + "/out"), 1);
    EXPECT_EQ(readFile(good), QByteArray("good contents"));
    EXPECT_EQ(filesBelow(dir + "/out"), QStringList({"doc.md"}));  // no temporary left behind

    // An honest header over the per-entry, per-walk and entry-count limits.
    const QString honest = buildZip(dir + "/big.zip", {{"a.bin", big}, {"b.bin", big}, {"c", "c"}});
    auto capped = TWZipReader::zipReaderWithFile(honest);
    ASSERT_TRUE(capped);
    TWZipReader::Limits limits;
    limits.maxEntrySize = 1000;
    capped->setLimits(limits);
    EXPECT_EQ(capped->extractFile("a.bin"), QByteArray());
    EXPECT_EQ(capped->extractFile("c"), QByteArray("c"));
    // Back to the defaults, so that each limit is tested on its own.
    limits = {};
    // The budget is 1048576 + 10 bytes. `a.bin` takes 1048576 and leaves 10, `b.bin` no longer
    // fits and is skipped, and `c` with its single byte still does. An entry that is too big
    // therefore does not end the walk.
    limits.maxTotalSize = (1 << 20) + 10;
    capped->setLimits(limits);
    EXPECT_EQ(capped->extractFilesIntoFolder(dir + "/total"), 3);
    EXPECT_EQ(filesBelow(dir + "/total"), QStringList({"a.bin", "c"}));
    limits = {};
    // Unlike the size limits, this one ends the walk: `c` comes third and is not offered.
    limits.maxEntries = 2;
    capped->setLimits(limits);
    EXPECT_EQ(entryNames(*capped), QStringList({"a.bin", "b.bin"}));
}

TEST(ZipReader, CorruptEntryDataFailsItsChecksum) {
    const QString dir = scratchDir();
    // Stored without compression, so the run of q can be found and altered in the raw archive
    // bytes.
    const QString archive = buildZip(dir + "/a.zip", {{"doc.md", QByteArray(5000, 'q'), false}});
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("qqqq");
    ASSERT_GT(at, 0);
    // The first match lies in the entry data, as the name `doc.md` has no q, and 100 bytes further
    // on is still inside the run of 5000. The length stays the same, so the sizes and offsets in
    // the archive remain right and only the checksum can reveal the change.
    bytes[at + 100] = 'X';  // stored data changed behind the checksum's back
    // `readAll` left the position at the end, so without this the changed bytes would be appended
    // as a second copy.
    file.seek(0);
    file.write(bytes);
    file.close();
    const QString good = writeFile(dir + "/doc.md", "good");
    auto reader = TWZipReader::zipReaderWithFile(archive);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->extractFile("doc.md"), QByteArray());
    EXPECT_EQ(reader->extractFile("doc.md", good), 0);
    EXPECT_EQ(readFile(good), QByteArray("good"));
}

TEST(ZipReader, ArchivesFromDataAndUnopenableInput) {
    const QString dir = scratchDir();
    const QString tempFolder = platform::privateTempFolder();
    // Taken before any reader exists, so that later comparisons show whether failed opens or
    // released readers left a file behind.
    const QStringList before = QDir(tempFolder).entryList(QDir::Files);

    EXPECT_FALSE(TWZipReader::zipReaderWithFile(dir + "/missing.zip"));
    EXPECT_FALSE(TWZipReader::zipReaderWithFile(writeFile(dir + "/junk.zip", "not a zip")));
    EXPECT_FALSE(TWZipReader::zipReaderWithData("not a zip either"));
    EXPECT_EQ(TWZipReader::extractFilesFromData("junk", dir + "/j"), 0);

    const QByteArray data = readFile(buildZip(dir + "/a.zip", {{"t.md", "text"}}));
    {
        auto reader = TWZipReader::zipReaderWithData(data);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->extractFile("t.md"), QByteArray("text"));
        // A reader made from data keeps one file in the private temporary folder while it lives.
        // Leaving the scope destroys the reader and removes the file.
        EXPECT_EQ(QDir(tempFolder).entryList(QDir::Files).size(), before.size() + 1);
    }
    EXPECT_EQ(QDir(tempFolder).entryList(QDir::Files), before);
    EXPECT_EQ(TWZipReader::extractFilesFromData(data, dir + "/d"), 1);
    EXPECT_EQ(TWZipReader::extractFilesFrom(dir + "/a.zip", dir + "/e"), 1);
    EXPECT_EQ(readFile(dir + "/e/t.md"), QByteArray("text"));
    EXPECT_EQ(QDir(tempFolder).entryList(QDir::Files), before);
}

TEST(ZipCreator, ReplacesWhatStandsAtTheArchivePathButNeverFollowsALink) {
    const QString dir = scratchDir();
    const QString overFile = writeFile(dir + "/file.zip", "old");
    // The creator is a temporary that dies at the end of this statement, which commits the archive
    // before the next line reads it.
    TWZipCreator::zipCreatorWithFile(overFile)->addData(QByteArray("n"), "n", true);
    EXPECT_EQ(TWZipReader::zipReaderWithFile(overFile)->extractFile("n"), QByteArray("n"));

    const QString overFolder = dir + "/folder.zip";
    // Puts a file two levels down, so that a folder with contents has to give way to the archive,
    // not just an empty one.
    writeFile(overFolder + "/inner/x.txt", "x");
    TWZipCreator::zipCreatorWithFile(overFolder)->addData(QByteArray("f"), "f", true);
    EXPECT_FALSE(QFileInfo(overFolder).isDir());
    EXPECT_TRUE(TWZipReader::zipReaderWithFile(overFolder));

    const QString target = writeFile(dir + "/target.txt", "user file");
    const QString link = dir + "/link.zip";
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    // The link itself is replaced by the archive. Writing through it would have overwritten the
    // user's file it points to.
    TWZipCreator::zipCreatorWithFile(link)->addData(QByteArray("l"), "l", true);
    EXPECT_EQ(readFile(target), QByteArray("user file"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());

    // `plain` is a regular file, so the folder `plain/sub` cannot be created and no creator is
    // returned.
    EXPECT_FALSE(TWZipCreator::zipCreatorWithFile(writeFile(dir + "/plain", "p") + "/sub/a.zip"));
}

TEST(ZipCreator, ZipFolderKeepsFilesUnderRelativePaths) {
    const QString dir = scratchDir();
    const QString folder = dir + "/src";
    // Only the `.DS_Store` at the top is left out, and it is not even offered to the callback. The
    // one in `x` is archived like other files.
    writeFile(folder + "/.DS_Store", "top");
    writeFile(folder + "/x/.DS_Store", "nested");
    writeFile(folder + "/x/y.txt", "y");
    writeFile(folder + "/skip.me", "skipped");
    writeFile(dir + "/elsewhere/linked.txt", "linked contents");
    // An empty folder gets no entry, so it is lost in the archive.
    QDir().mkpath(folder + "/empty");
    ::symlink(QFile::encodeName(dir + "/elsewhere/linked.txt").constData(),
              QFile::encodeName(folder + "/link.txt").constData());
    ::symlink(QFile::encodeName(dir + "/elsewhere").constData(),
              QFile::encodeName(folder + "/linkdir").constData());

    const QString archive = dir + "/out.zip";
    QStringList offered;
    // The extra `/./` must not reach the callback or the entry names: the paths offered are
    // expected to start with the plain folder path. The callback leaves a file out by setting
    // `skip`.
    TWZipCreator::zipFolder(folder + "/./", archive, [&](const QString& path, bool& skip) {
        offered << path;
        skip = path.endsWith("skip.me");
    });
    auto reader = TWZipReader::zipReaderWithFile(archive);
    ASSERT_TRUE(reader);
    QStringList names = entryNames(*reader);
    // Sorted because the test does not depend on the order in which the folder is walked.
    names.sort();
    // A link to a file is archived as a regular entry with the target's contents, while `linkdir`
    // is not followed, so nothing from `elsewhere` appears under it.
    EXPECT_EQ(names, QStringList({"link.txt", "x/.DS_Store", "x/y.txt"}));
    EXPECT_EQ(reader->extractFile("link.txt"), QByteArray("linked contents"));
    EXPECT_TRUE(offered.contains(folder + "/skip.me"));
    EXPECT_FALSE(offered.contains(folder + "/.DS_Store"));

    // The archive may be written inside the folder it zips without swallowing itself.
    TWZipCreator::zipFolder(folder, folder + "/self.zip");
    auto self = TWZipReader::zipReaderWithFile(folder + "/self.zip");
    ASSERT_TRUE(self);
    EXPECT_FALSE(entryNames(*self).contains("self.zip"));
}

TEST(ZipCreator, AddFolderAndFileWrappers) {
    const QString dir = scratchDir();
    writeFile(dir + "/tree/a.txt", "a");
    writeFile(dir + "/tree/sub/b.txt", "b");
    const QString archive = dir + "/tree.zip";
    {
        auto zip = TWZipCreator::zipCreatorWithFile(archive);
        // The second argument takes the place of the folder's own name in the entries:
        // `tree/sub/b.txt` becomes `root/sub/b.txt`.
        zip->addFolder(dir + "/tree", "root");
        zip->addFile(dir + "/missing.txt", "missing.txt", true);
        // Commits early and closes the creator. Data added afterwards is dropped, and the
        // destruction at the end of the scope leaves the committed archive as it is.
        zip->commitToFile();
        EXPECT_FALSE(zip->isOpen());
        zip->addData(QByteArray("late"), "late.txt", true);  // after commit: nothing
    }
    auto reader = TWZipReader::zipReaderWithFile(archive);
    QStringList names = entryNames(*reader);
    names.sort();
    EXPECT_EQ(names, QStringList({"root/a.txt", "root/sub/b.txt"}));

    // A tree held in memory. The root's name `pkg` does not appear in the entries, a nested
    // folder's name becomes a prefix as in `assets/i.png`, and the link is passed over. Entries
    // follow the order of the children, so the result is compared unsorted.
    TWFileWrapper root{TWFileWrapper::Kind::Directory, "pkg", {}, {}};
    root.fileWrappers << TWFileWrapper{TWFileWrapper::Kind::RegularFile, "text.md", "# T", {}}
                      << TWFileWrapper{TWFileWrapper::Kind::SymbolicLink, "link", {}, {}}
                      << TWFileWrapper{TWFileWrapper::Kind::Directory,
                                       "assets",
                                       {},
                                       {{TWFileWrapper::Kind::RegularFile, "i.png", "PNG", {}}}};
    TWZipCreator::zipFileWrapper(root, dir + "/pkg.zip");
    auto pkg = TWZipReader::zipReaderWithFile(dir + "/pkg.zip");
    ASSERT_TRUE(pkg);
    EXPECT_EQ(entryNames(*pkg), QStringList({"text.md", "assets/i.png"}));
    EXPECT_EQ(pkg->extractFile("assets/i.png"), QByteArray("PNG"));

    // A wrapper that is not a folder adds nothing; the (empty) archive is still written.
    TWZipCreator::zipFileWrapper({TWFileWrapper::Kind::RegularFile, "f", "x", {}}, dir + "/f.zip");
    EXPECT_EQ(readFile(dir + "/f.zip").size(), 22);  // just the end-of-directory record
}

TEST(FileManagerTW, IsFolderDoesNotFollowAFinalLink) {
    const QString dir = scratchDir();
    QDir().mkpath(dir + "/real");
    ::symlink(QFile::encodeName(dir + "/real").constData(),
              QFile::encodeName(dir + "/link").constData());
    EXPECT_TRUE(TW::isFolder(dir + "/real"));
    // The link points to a real folder, and a check that follows links, such as
    // `QFileInfo::isDir`, would say yes here.
    EXPECT_FALSE(TW::isFolder(dir + "/link"));
    EXPECT_FALSE(TW::isFolder(writeFile(dir + "/f", "f")));
    EXPECT_FALSE(TW::isFolder(dir + "/missing"));
    EXPECT_FALSE(TW::isFolder(""));
}
