/*
 * Exercises the TextPack and TextBundle export on real files in scratch folders: a document with
 * pictures is exported and the result is opened again to compare its entries, rewritten text and
 * metadata. The remaining tests make the export fail, through missing highlights, a locked folder
 * or a filled small disk, after an older export has been put at the target. They then check the
 * error, the old bytes and a listing of the folder that includes hidden entries, so a leftover
 * temporary file would show up.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTTextPackGenerator.h"
#include "ExportTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Gives the entry names sorted, so comparisons don't depend on the order in which the archive
// stores them. An archive that can't be opened gives an empty list, which fails the caller's
// comparison instead of crashing.
QStringList entryNames(const QString& archive) {
    QStringList names;
    auto reader = TWZipReader::zipReaderWithFile(archive);
    if (!reader) return names;
    reader->recurseWithBlock([&](TWZipReader&, const QString& name, bool&) { names << name; });
    names.sort();
    return names;
}

}  // namespace

TEST(TextPack, OneRootFolderWithTextInfoAndTwoAssets) {
    const QString src = scratchDir("src");
    // Two pictures share a file name but differ in folder and colour, so the flat assets folder
    // must rename one, and the bytes tell which one it was.
    writeFile(src + "/a/pic.png", exporttest::pngBytes(Qt::red));
    writeFile(src + "/b/pic.png", exporttest::pngBytes(Qt::blue));
    MarkdownDocument document;
    // a/pic.png is referenced three times (Markdown image, img tag, reference definition) and must
    // still give one asset, while gone.png doesn't exist and must keep its reference as written.
    document.setText("# Title\n\n![a](a/pic.png) ![b](b/pic.png \"B\")\n![gone](gone.png)\n"
                     "<img src=\"a/pic.png\">\n[ref]: a/pic.png\n");
    const QString out = scratchDir("out");
    VTError error;
    // The path passed in ends in .textbundle, yet with the third argument true the result is
    // Notes.textpack; the .textbundle name lives on as the root folder inside the archive.
    ASSERT_TRUE(VTTextPackGenerator::generateTextBundleFromDocument(
        document, out + "/Notes.textbundle", true, src, "markup", {false, "night"}, &error))
        << error.message.toStdString();
    const QString pack = out + "/Notes.textpack";
    ASSERT_TRUE(QFileInfo(pack).isFile());
    EXPECT_FALSE(QFileInfo::exists(out + "/Notes.textbundle"));
    // In sorted order pic-2.png comes before pic.png, because '-' (0x2D) is lower than '.' (0x2E).
    EXPECT_EQ(entryNames(pack), QStringList({"Notes.textbundle/assets/pic-2.png", "Notes.textbundle/assets/pic.png",
                                             "Notes.textbundle/info.json", "Notes.textbundle/text.md"}));
    auto reader = TWZipReader::zipReaderWithFile(pack);
    const QString text = QString::fromUtf8(reader->extractFile("Notes.textbundle/text.md").value_or(""));
    EXPECT_TRUE(text.contains("![a](assets/pic.png) ![b](assets/pic-2.png \"B\")")) << text.toStdString();
    EXPECT_TRUE(text.contains("![gone](gone.png)"));
    EXPECT_TRUE(text.contains("<img src=\"assets/pic.png\">"));
    EXPECT_TRUE(text.contains("[ref]: assets/pic.png"));
    // The blue bytes prove that the suffixed name belongs to b/pic.png, the second picture in the
    // text, and not just that two names exist.
    EXPECT_EQ(reader->extractFile("Notes.textbundle/assets/pic-2.png").value_or(""), exporttest::pngBytes(Qt::blue));
    const QJsonObject info =
        QJsonDocument::fromJson(reader->extractFile("Notes.textbundle/info.json").value_or("")).object();
    EXPECT_EQ(info.value("version").toInt(), 2);
    EXPECT_EQ(info.value("type").toString(), "net.daringfireball.markdown");
    EXPECT_EQ(info.value("creatorIdentifier").toString(), "com.quenfield.vantry");
    // The default of true makes a missing key fail here; only an explicit false passes.
    EXPECT_EQ(info.value("transient").toBool(true), false);
    EXPECT_EQ(info.value("readingStyle").toString(), "night");
    EXPECT_EQ(info.value("com.corbelant.share").toObject().value("readingStyle").toString(), "night");
    EXPECT_TRUE(QDir(out).entryList(QDir::Hidden | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot) ==
                QStringList({"Notes.textpack"}));
}

TEST(TextPack, BundleFolderAndFailuresLeaveTheOldTarget) {
    MarkdownDocument document;
    document.setText("no images\n");
    const QString out = scratchDir("bundle");
    VTError error;
    ASSERT_TRUE(VTTextPackGenerator::generateTextBundleFromDocument(document, out + "/N.textbundle", false,
                                                                    QString(), "markup", {}, &error));
    // The assets folder is expected even though the document has no pictures.
    EXPECT_TRUE(QFileInfo(out + "/N.textbundle/assets").isDir());
    EXPECT_EQ(readFile(out + "/N.textbundle/text.md"), "no images\n");
    EXPECT_TRUE(QFileInfo::exists(out + "/N.textbundle/info.json"));

    // Highlights asked for, none given: code 3 and the old TextPack stays byte for byte.
    const QString old = writeFile(out + "/N.textpack", "old archive bytes");
    VTTextPackGenerator::Options options;
    options.includeHighlights = true;
    EXPECT_FALSE(VTTextPackGenerator::generateTextBundleFromDocument(document, out + "/N.textpack", true,
                                                                     QString(), "markup", options, &error));
    EXPECT_EQ(error.domain, "VTTextPackGenerator");
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message, "Failed to export Reading Mode highlights.");
    EXPECT_EQ(readFile(old), "old archive bytes");

    // A write that fails: an error, the old file untouched, nothing left over.
    {
        // The lock lives only for this inner block, so it is released before the folder is listed
        // below. Where locking isn't possible, the skip leaves the whole test, including the
        // checks after the block.
        exporttest::LockedFolder lock(out);
        if (!lock.locked()) GTEST_SKIP() << "the file system cannot lock a folder";
        EXPECT_FALSE(VTTextPackGenerator::generateTextBundleFromDocument(document, out + "/N.textpack", true,
                                                                         QString(), "markup", {}, &error));
    }
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(readFile(old), "old archive bytes");
    EXPECT_EQ(QDir(out).entryList(QDir::Hidden | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"N.textbundle", "N.textpack"}));
}

// A full disk under a TextBundle folder: the text fits a write buffer, so only a copy checked to
// its end sees the failure. The export says so, the old bundle stays, nothing is left beside it.
TEST(TextPack, OnAFullDiskTheBundleExportFailsAndTheOldBundleStays) {
    const QString out = scratchDir("fullbundle");
    testsupport::SmallDisk disk(out, 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    // Old and new text differ in both letter and length (2000 'o' against 6000 'w' and a newline),
    // so even a partial overwrite would be noticed.
    const QByteArray oldText(2000, 'o');
    writeFile(out + "/N.textbundle/text.md", oldText);
    ASSERT_TRUE(disk.fill(4096));
    MarkdownDocument document;
    document.setText(QString(6000, u'w') + "\n");
    VTError error;
    EXPECT_FALSE(VTTextPackGenerator::generateTextBundleFromDocument(document, out + "/N.textbundle", false,
                                                                     QString(), "markup", {}, &error));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(readFile(out + "/N.textbundle/text.md"), oldText);
    // The test writes no .filler itself: it comes with filling the disk and is the one extra entry
    // allowed.
    EXPECT_EQ(QDir(out).entryList(QDir::Hidden | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({".filler", "N.textbundle"}));
}

// A TextPack that cannot be written says why and where, not only that the archive failed.
TEST(TextPack, ATextPackOnAFullDiskSaysTheDiskIsFull) {
    const QString out = scratchDir("fullpack");
    testsupport::SmallDisk disk(out, 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    // The old archive has to be written before the disk is filled, while there is still room for
    // it.
    const QString old = writeFile(out + "/N.textpack", "old archive bytes");
    ASSERT_TRUE(disk.fill(0));
    MarkdownDocument document;
    document.setText(QString(60000, u'w') + "\n");
    VTError error;
    EXPECT_FALSE(VTTextPackGenerator::generateTextBundleFromDocument(document, out + "/N.textpack", true,
                                                                     QString(), "markup", {}, &error));
    // The expected wording is taken from strerror at run time, since the system's text for ENOSPC
    // can vary with platform and locale.
    EXPECT_TRUE(error.message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.message.toStdString();
    EXPECT_TRUE(error.message.contains(out)) << error.message.toStdString();
    EXPECT_EQ(readFile(old), "old archive bytes");
}
