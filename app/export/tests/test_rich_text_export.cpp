/*
 * Runs the shared MarkdownExportController for ODT, RTF, RTFD, OPML, DOC and text bundles, then
 * judges the files it writes and the errors it reports. The web page is played by PageServices:
 * its page and body strings supply the HTML, and its scripts list records the JavaScript the
 * export ran, in order. Tests of failure put an old file at the target first and check that it
 * survives, since an export may replace the target only once the new result is complete. Written
 * files are read back with the program's own readers or with LibreOffice as an outside judge.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <sys/stat.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/TWZipReader.h"
#include "app/export/MarkdownExportController.h"
#include "app/processing/ProcessorChoice.h"
#include "ExportJudges.h"
#include "ExportTestSupport.h"
#include "RichTextTestSupport.h"
#include "platform/core/RTFReader.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// The page object is shared with the installed services, so a test can change its strings after
// construction and the next export sees them. Several tests list dir in full, so anything extra
// written there makes them fail.
struct Fixture {
    std::shared_ptr<exporttest::PageServices> page = std::make_shared<exporttest::PageServices>();
    MarkdownDocument document;
    QString dir = scratchDir("out");
    Fixture() {
        VTSetExportServices(page);
        // Stays installed when the fixture goes, unlike the page services, which the destructor
        // takes away.
        MultiMarkdown::VTInstallProcessorServices();
    }
    ~Fixture() { VTSetExportServices(nullptr); }
    MarkdownExportController& controller() { return MarkdownExportController::sharedController(); }
    QUrl target(const QString& name) const { return QUrl::fromLocalFile(dir + "/" + name); }
};

}  // namespace

TEST(ODTExport, PageCallsAndPackage) {
    Fixture f;
    f.page->page = "<html><head><title>Doc</title></head><body><p>Hello ODT</p></body></html>";
    const QString old = writeFile(f.dir + "/a.odt", "old");
    VTError error;
    ASSERT_TRUE(f.controller().exportODTFromDocument(f.document, f.target("a.odt"), &error))
        << error.message.toStdString();
    // The order matters: the page is put into its print form, its HTML is read, and then the form
    // is undone and the selection cleared. Comparing the whole list also catches an extra call.
    const QStringList expected = {"Vantry.print.makeBandW(true,'odt','false')",
                                  "document.documentElement ? document.documentElement.outerHTML : ''",
                                  "Vantry.print.makeBandW(false)", "window.getSelection().removeAllRanges()"};
    EXPECT_EQ(f.page->scripts, expected);
    // old holds the path, not the former bytes, so this opens the new package that took the old
    // file's place.
    auto reader = TWZipReader::zipReaderWithFile(old);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->extractFile("content.xml").value_or("").contains("Hello ODT"));
    // Nothing left beside the target.
    EXPECT_EQ(QDir(f.dir).entryList(QDir::Files | QDir::Hidden), QStringList({"a.odt"}));
}

TEST(ODTExport, CriticViewAndProofing) {
    Fixture f;
    f.page->page = "<p>x</p>";
    f.page->proofingOn = true;
    VTDocumentSettings::of(f.document).setProcessCriticMarkup(true);
    // With critic markup on, the value 2 turns the third makeBandW argument into 'edited', where
    // the plain export above passes 'false'.
    platform::UserDefaults::standardUserDefaults().setInteger(2, QStringLiteral("criticExportType"));
    VTError error;
    ASSERT_TRUE(f.controller().exportODTFromDocument(f.document, f.target("b.odt"), &error));
    EXPECT_EQ(f.page->scripts.first(), "Vantry.print.makeBandW(true,'odt','edited')");
    // With proofing on, one more script runs after the usual ones and resets the page's mark of
    // proofing changes.
    EXPECT_EQ(f.page->scripts.last(), "hasProofingChanges=false;");
}

TEST(ODTExport, NoPageIsAnErrorAndTheOldFileStays) {
    Fixture f;
    // An empty page counts as a failed read, not as an empty document; otherwise a blank ODT would
    // replace the old file.
    f.page->page.clear();
    const QString old = writeFile(f.dir + "/c.odt", "old");
    VTError error;
    EXPECT_FALSE(f.controller().exportODTFromDocument(f.document, f.target("c.odt"), &error));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(readFile(old), "old");
}

TEST(RTFExport, ImagesStayInsideTheRTFFileAndTheFlagIsCleared) {
    Fixture f;
    const QString src = scratchDir("src");
    writeFile(src + "/pic.png", exporttest::pngBytes(Qt::red));
    writeFile(src + "/doc.md", "text");
    // The relative "pic.png" in the body is looked up beside doc.md, so the document needs its
    // place on disk even though the HTML comes from the page.
    f.document.setBaseURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.page->body = "<p>a <b>b</b> c</p><p><img src=\"pic.png\"></p>";
    VTError error;
    ASSERT_TRUE(f.controller().exportRTFFromDocument(f.document, f.target("d.rtf"), &error))
        << error.message.toStdString();
    const QFileInfo written(f.dir + "/d.rtf");
    ASSERT_TRUE(written.isFile());
    const QByteArray rtf = readFile(written.filePath());
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // \pngblip introduces PNG data held in the RTF itself. A mere link to the picture would break
    // once the file is moved.
    EXPECT_TRUE(rtf.contains("\\pngblip")) << rtf.left(3000).toStdString();
    const platform::RTFReadResult back = platform::RTFReader::readRTF(rtf);
    EXPECT_TRUE(back.plainText.startsWith("a b c")) << back.plainText.toStdString();
    // The page flag is raised for plain RTF as well as for RTFD. The script creates window.Vantry
    // if it is missing, so it also works on a page without that object.
    EXPECT_EQ(f.page->scripts.first(), "window.Vantry = window.Vantry || {}; window.Vantry.isRTFDExport = true;");
    EXPECT_TRUE(f.page->scripts.contains("<html2canvas>"));
    EXPECT_TRUE(f.page->scripts.contains("typeof window.html2canvas === 'function' ? 'loaded' : 'failed'"));
    EXPECT_EQ(f.page->scripts.last(), "if (window.Vantry) { window.Vantry.isRTFDExport = false; }");
}

TEST(RTFExport, UnreadablePageFailsWithCode4AndClearsTheFlag) {
    Fixture f;
    // A null body stands for a page whose content could not be read.
    f.page->body = QString();
    const QString old = writeFile(f.dir + "/e.rtf", "old");
    VTError error;
    EXPECT_FALSE(f.controller().exportRTFFromDocument(f.document, f.target("e.rtf"), &error));
    EXPECT_EQ(error.domain, "MarkdownExportControllerErrorDomain");
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(error.message, "Failed to create attributed string from HTML");
    EXPECT_EQ(readFile(old), "old");
    // The flag is lowered on the failing path too; left up, it would make the page behave as if an
    // export were still running.
    EXPECT_EQ(f.page->scripts.last(), "if (window.Vantry) { window.Vantry.isRTFDExport = false; }");
}

TEST(RTFDExport, PackageWithAndWithoutAttachments) {
    Fixture f;
    const QString src = scratchDir("src");
    writeFile(src + "/pic.png", exporttest::pngBytes(Qt::blue));
    writeFile(src + "/doc.md", "text");
    f.document.setBaseURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.page->body = "<p>look <img src=\"pic.png\"></p>";
    // An old package at the target is replaced whole.
    writeFile(f.dir + "/f.rtfd/stale.txt", "stale");
    VTError error;
    ASSERT_TRUE(f.controller().exportRTFDFromDocument(f.document, f.target("f.rtfd"), &error))
        << error.message.toStdString();
    // The exact list shows two things: stale.txt is gone, so the package was replaced and not
    // merged into, and pic.png was stored under the new name image1.png beside the text part
    // TXT.rtf.
    EXPECT_EQ(QDir(f.dir + "/f.rtfd").entryList(QDir::Files, QDir::Name), QStringList({"TXT.rtf", "image1.png"}));
    const platform::RTFReadResult back = platform::RTFReader::readRTFD(f.dir + "/f.rtfd");
    EXPECT_TRUE(back.plainText.startsWith("look"));
    // The picture has to be placed in the text too, not just copied into the package.
    EXPECT_TRUE(back.html.contains("<img"));

    f.page->body = "<p>text only</p>";
    ASSERT_TRUE(f.controller().exportRTFDFromDocument(f.document, f.target("g.rtfd"), &error));
    EXPECT_EQ(QDir(f.dir + "/g.rtfd").entryList(QDir::Files), QStringList({"TXT.rtf"}));
    // Hidden entries are listed as well, so a temporary package left behind by either export would
    // show.
    EXPECT_EQ(QDir(f.dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"f.rtfd", "g.rtfd"}));
}

TEST(OPMLExport, HeldBlocksComeBackAndTitleDefaults) {
    Fixture f;
    const QString src = scratchDir("src");
    // The comment and the fenced block are what gets held back during conversion, with a
    // placeholder in their place. The fenced line starts with "#" so that it would look like a
    // heading if it were not held.
    const QString path = writeFile(src + "/Plan.md",
                                   "# Top\n\n<!-- note -->\n\n```\n# not a heading\n```\n\n## Child\n\ntext\n");
    f.document.setBaseURL(QUrl::fromLocalFile(path));
    f.document.setFileURL(QUrl::fromLocalFile(path));
    // The document's text is never set here, so the outline's words can come only from the file on
    // disk.
    f.document.setOrigDoc(path);
    VTError error;
    ASSERT_TRUE(f.controller().exportOPMLFromDocument(f.document, f.target("h.opml"), &error))
        << error.message.toStdString();
    const QString opml = QString::fromUtf8(readFile(f.dir + "/h.opml"));
    EXPECT_TRUE(opml.contains("<opml")) << opml.toStdString();
    EXPECT_TRUE(opml.contains("Top"));
    EXPECT_TRUE(opml.contains("Child"));
    // The source has no title and the word "Plan" does not occur in it, so it must come from the
    // file name Plan.md.
    EXPECT_TRUE(opml.contains("Plan")) << opml.toStdString();
    // A placeholder still in the outline would mean that its block was not put back.
    EXPECT_FALSE(opml.contains("VTCODEBLOCK")) << opml.toStdString();
    EXPECT_FALSE(opml.contains("VTHTMLCOMMENT")) << opml.toStdString();
    EXPECT_TRUE(opml.contains("# not a heading")) << opml.toStdString();

    MarkdownDocument missing;
    // Points at a file that was never written, so reading the source fails before there is
    // anything to convert.
    missing.setBaseURL(QUrl::fromLocalFile(src + "/gone.md"));
    EXPECT_FALSE(f.controller().exportOPMLFromDocument(missing, f.target("i.opml"), &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.message, "Error reading source file");
}

TEST(DOCExport, WithoutLibreOfficeTheOldFileStays) {
    Fixture f;
    // The search path holds one empty directory, which hides a LibreOffice installed on the
    // machine running the test.
    const exporttest::ScopedSearchPath noOffice(QFile::encodeName(scratchDir("empty")));
    const QString old = writeFile(f.dir + "/j.doc", "old doc");
    VTError error;
    EXPECT_FALSE(f.controller().exportDOCFromDocument(f.document, f.target("j.doc"), &error));
    EXPECT_EQ(error.message, "DOC export needs LibreOffice (libreoffice-writer-nogui), which is not installed.");
    EXPECT_EQ(readFile(old), "old doc");
    // The converter is looked for before the page is touched: no script ran, so there is no print
    // form to undo.
    EXPECT_TRUE(f.page->scripts.isEmpty());
}

TEST(DOCExport, ThroughTheConverterIntoPlace) {
    Fixture f;
    const QString bin = scratchDir("bin");
    const QString tool = writeFile(bin + "/soffice",
                                   "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
                                   "b=$(basename \"$1\")\ncp \"$1\" \"$out/${b%.*}.doc\"\n");
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    const exporttest::ScopedSearchPath fakeOffice(QFile::encodeName(bin) + ":/usr/bin:/bin");
    f.page->page = "<p>doc body</p>";
    VTError error;
    ASSERT_TRUE(f.controller().exportDOCFromDocument(f.document, f.target("k.doc"), &error))
        << error.message.toStdString();
    // The converter is handed our own ODT of the page.
    auto odt = TWZipReader::zipReaderWithFile(f.dir + "/k.doc");
    ASSERT_TRUE(odt);
    EXPECT_TRUE(odt->extractFile("content.xml").value_or(QByteArray()).contains("doc body"));
    EXPECT_EQ(f.page->scripts.first(), "Vantry.print.makeBandW(true,'doc','false')");
}

TEST(TextBundleExport, CapitalTextpackExtensionIsCompressed) {
    Fixture f;
    f.document.setText("# T\n");
    // With compression switched off in the settings, only the extension can ask for a packed file,
    // and it must be recognised in capitals.
    platform::UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("compressTextBundle"));
    VTError error;
    ASSERT_TRUE(f.controller().exportTextBundleFromDocument(f.document, f.target("N.TEXTPACK"), &error))
        << error.message.toStdString();
    // The name is read from the directory and not assumed, so the test leaves open how the export
    // spells the extension.
    const QStringList entries = QDir(f.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(entries.size(), 1) << entries.join(',').toStdString();
    // An uncompressed bundle would be a directory. "PK" is how a zip file begins.
    EXPECT_TRUE(QFileInfo(f.dir + "/" + entries.first()).isFile());
    EXPECT_TRUE(readFile(f.dir + "/" + entries.first()).startsWith("PK"));
}

// A file of the document's own too large for a bundle fails the export naming it, where the
// bundle pointed outside itself; the old bundle stays. A picture within the bound goes in.
TEST(TextBundleExport, AFileTooLargeForTheBundleFailsTheExport) {
    Fixture f;
    const QString src = scratchDir("src");
    writeFile(src + "/small.png", exporttest::pngBytes(Qt::red));
    QFile big(src + "/film.mp4");
    // Resizing sets the length, 513 * 1024 * 1024 = 537919488 bytes, without writing that much
    // data, so the test stays quick and needs little disk space.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(513) * 1024 * 1024));  // sparse
    big.close();
    f.document.setBaseURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QVariant compress = defaults.objectForKey(QStringLiteral("compressTextBundle"));
    // A guard and not a last line, because a failed ASSERT returns from the test at once and the
    // setting would otherwise stay changed for later tests.
    const auto restore = qScopeGuard([&] { defaults.setObject(compress, QStringLiteral("compressTextBundle")); });
    defaults.setBool(false, QStringLiteral("compressTextBundle"));
    const QString old = writeFile(f.dir + "/N.textbundle/text.md", "old text");
    // The film is named once in Markdown and once in raw HTML, since a file can be drawn into a
    // bundle by either.
    for (const char* text : {"![film](film.mp4)\n", "<img src=\"film.mp4\">\n"}) {
        SCOPED_TRACE(text);
        // The file on disk and the document's text are kept equal, so the result does not depend
        // on which of them the export reads.
        writeFile(src + "/doc.md", text);
        f.document.setText(QString::fromUtf8(text));
        VTError error;
        EXPECT_FALSE(f.controller().exportTextBundleFromDocument(f.document, f.target("N.textbundle"), &error));
        EXPECT_TRUE(error.message.contains(src + "/film.mp4")) << error.message.toStdString();
        EXPECT_EQ(readFile(old), "old text");
    }
    // The film still lies in the same folder but the text no longer names it, so the export
    // succeeds: what counts is what the document uses, not what is beside it.
    writeFile(src + "/doc.md", "![small](small.png)\n");
    f.document.setText("![small](small.png)\n");
    VTError error;
    ASSERT_TRUE(f.controller().exportTextBundleFromDocument(f.document, f.target("N.textbundle"), &error))
        << error.message.toStdString();
    // The link is rewritten to the copy inside the bundle, from small.png to assets/small.png.
    EXPECT_EQ(readFile(f.dir + "/N.textbundle/text.md"), "![small](assets/small.png)\n");
}

namespace {

// Reads the process's peak resident size from the VmHWM line, which the kernel gives in kB.
// "VmHWM: 2048 kB" loses its six-character label, is trimmed and split at the blank, and gives
// 2048 * 1024 = 2097152. The result is -1 if the file cannot be opened or has no such line, as on
// a system other than Linux.
qint64 peakResidentBytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The setting put back after the test.
struct ScopedSetting {
    QString key;
    // Filled in the initialiser list, before the constructor's body writes the new value; read any
    // later, it would hold the new value and nothing would be restored.
    QVariant old;
    ScopedSetting(const QString& k, const QVariant& value)
        : key(k), old(platform::UserDefaults::standardUserDefaults().objectForKey(k)) {
        platform::UserDefaults::standardUserDefaults().setObject(value, key);
    }
    // Runs on every way out of the test, including the early return of a failed ASSERT.
    ~ScopedSetting() { platform::UserDefaults::standardUserDefaults().setObject(old, key); }
};

}  // namespace

// An export converts outside any render, yet under the render's limits: a hostile text stops
// with the preview's reason, in bounded memory, and the old file stays.
TEST(OPMLExport, AHostileTextStopsUnderTheRenderLimitsAndTheOldFileStays) {
    Fixture f;
    // The budget is in megabytes, as the "512 MB" expected in the message below shows.
    const ScopedSetting budget(QStringLiteral("renderMemoryBudget"), 512);
    const QString src = scratchDir("hostile");
    // 8 << 20 is 8388608 brackets each way, so the file is 16777216 bytes. At about 80 bytes for
    // each byte of input, that gives the 1.3 GB named below.
    const qsizetype depth = 8 << 20;
    const QString path =
        writeFile(src + "/Brackets.md", QByteArray(depth, '[') + QByteArray(depth, ']'));
    f.document.setBaseURL(QUrl::fromLocalFile(path));
    f.document.setFileURL(QUrl::fromLocalFile(path));
    f.document.setOrigDoc(path);
    const QString old = writeFile(f.dir + "/k.opml", "old outline");
    // Peak resident size counted from here (the kernel's own mark, reset).
    {
        // Writing "5" here resets the peak to the present size. The block matters: QFile buffers
        // the byte, and closing the file at the end of the scope makes sure that it reaches the
        // kernel before the first reading.
        QFile clear("/proc/self/clear_refs");
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
    }
    // Taken after the input was written and its temporary arrays were freed, so the difference
    // below measures the export and not the making of the test file.
    const qint64 before = peakResidentBytes();
    VTError error;
    EXPECT_FALSE(f.controller().exportOPMLFromDocument(f.document, f.target("k.opml"), &error));
    EXPECT_TRUE(error.message.startsWith("This document is too large or too complex to convert."))
        << error.message.toStdString();
    EXPECT_TRUE(error.message.contains("512 MB")) << error.message.toStdString();
    EXPECT_EQ(readFile(old), "old outline");
    // Unbounded, the parse of these brackets takes about 80 bytes a byte (1.3 GB here).
    EXPECT_LT(peakResidentBytes() - before, qint64(900) << 20);
}

// A full disk under an RTFD package: the export says it failed, the old package stays whole
// and nothing of the new one is left beside it (its text fits the buffer, so only the check of
// each file to its end sees the failure).
TEST(RTFDExport, OnAFullDiskTheExportFailsAndTheOldPackageStays) {
    Fixture f;
    // The text needs at least 6000 bytes, more than the 4096 given to fill() below.
    f.page->body = "<p>" + QString(6000, u'w') + "</p>";
    // The small disk is set up on the target directory before anything is written there, so the
    // old package and the new one compete for the same space.
    testsupport::SmallDisk disk(f.dir, 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    const QByteArray oldText(2000, 'o');
    writeFile(f.dir + "/p.rtfd/TXT.rtf", oldText);
    // Comes after the old package is written, which needs room of its own.
    ASSERT_TRUE(disk.fill(4096));
    VTError error;
    EXPECT_FALSE(f.controller().exportRTFDFromDocument(f.document, f.target("p.rtfd"), &error));
    EXPECT_TRUE(error.message.startsWith("The file \"p.rtfd\" couldn't be saved")) << error.message.toStdString();
    EXPECT_EQ(readFile(f.dir + "/p.rtfd/TXT.rtf"), oldText);
    EXPECT_EQ(QDir(f.dir + "/p.rtfd").entryList(QDir::Files), QStringList({"TXT.rtf"}));
    QStringList beside = QDir(f.dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    beside.removeAll("p.rtfd");
    // A package is a directory, so a leftover one would be a directory too; plain files beside the
    // target are not judged.
    for (const QString& name : beside) EXPECT_FALSE(QFileInfo(f.dir + "/" + name).isDir()) << name.toStdString();
}

// A full disk: the export says it failed and the old file stays whole.
TEST(OPMLExport, OnAFullDiskTheExportFailsAndTheOldFileStays) {
    Fixture f;
    // The source lies outside the small disk, so reading it is not affected and the failure can
    // come only from writing the target.
    const QString src = scratchDir("fullsrc");
    // The 20000 letters make the outline far larger than the 4096 given to fill().
    const QString path = writeFile(src + "/Plan.md", "# Top\n\n" + QByteArray(20000, 'w') + "\n");
    f.document.setBaseURL(QUrl::fromLocalFile(path));
    f.document.setFileURL(QUrl::fromLocalFile(path));
    f.document.setOrigDoc(path);
    testsupport::SmallDisk disk(f.dir, 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    const QByteArray oldBytes(9424, 'o');
    const QString old = writeFile(f.dir + "/l.opml", oldBytes);
    ASSERT_TRUE(disk.fill(4096));
    VTError error;
    EXPECT_FALSE(f.controller().exportOPMLFromDocument(f.document, f.target("l.opml"), &error));
    EXPECT_TRUE(error.message.startsWith("The file \"l.opml\" couldn't be saved"))
        << error.message.toStdString();
    EXPECT_EQ(readFile(old), oldBytes);
    // Without QDir::Hidden the list leaves out names that begin with a dot.
    EXPECT_EQ(QDir(f.dir).entryList(QDir::Files), QStringList({"l.opml"}));
}

// A picture that cannot come into the file (not there) leaves its description between the
// words around it, in the RTF file and in the RTFD package alike, as LibreOffice reads them.
TEST(RTFDExport, APictureThatCannotComeInLeavesItsDescription) {
    Fixture f;
    const QString src = scratchDir("src");
    writeFile(src + "/doc.md", "text");
    f.document.setBaseURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
    // A file that is not there, and a picture in a kind no reader here decodes (HEIC).
    f.page->body = "<p>before <img src=\"missing.png\" alt=\"ghostalt\"> middle "
                   "<img src=\"data:image/heic;base64,AAAAGGZ0eXBoZWljAAAAAG1pZjE=\" alt=\"heicalt\"> after</p>";
    // The working directory for LibreOffice, kept apart from the export's own output.
    const QString judge = scratchDir("judge");
    for (const bool package : {false, true}) {
        SCOPED_TRACE(package ? "rtfd" : "rtf");
        const QString name = package ? "f.rtfd" : "f.rtf";
        VTError error;
        ASSERT_TRUE(package ? f.controller().exportRTFDFromDocument(f.document, f.target(name), &error)
                            : f.controller().exportRTFFromDocument(f.document, f.target(name), &error))
            << error.message.toStdString();
        // LibreOffice reads the package's text part as the RTF it is.
        const QString rtf = package ? QFile::copy(f.dir + "/f.rtfd/TXT.rtf", judge + "/package.rtf") ? judge + "/package.rtf" : QString()
                                    : f.dir + "/f.rtf";
        // For a package, the text part was first copied out under an .rtf name of its own. If that
        // copy fails, the path is empty and the check below fails, so the error is not passed
        // over.
        const QString text = exporttest::textOfHTML(exporttest::libreOfficeHTML(rtf, judge));
        // One phrase checks both descriptions at once, along with their order and the blanks
        // between them and the words around them.
        EXPECT_TRUE(text.contains("before ghostalt middle heicalt after")) << text.toStdString();
    }
}

// A picture of the document's own too large for a page's data URL (over 3 MB) still goes inside
// the RTF file, as LibreOffice reads it, where it became its description.
TEST(RTFExport, APictureLargerThanAPagesDataURLGoesInside) {
    Fixture f;
    const QString src = scratchDir("src");
    // Noise does not compress: the file is about 3.6 MB.
    QImage noise(1100, 1100, QImage::Format_RGB32);
    // A fixed seed makes the same picture on every run. The 32-bit product wraps around, which is
    // well defined for unsigned numbers, and the shift by 8 leaves 24 bits, one byte for each
    // colour. That makes 1100 * 1100 * 3 = 3630000 bytes of noise.
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    ASSERT_TRUE(noise.save(src + "/photo.png"));
    // Guards the test itself: if the PNG came out at 3145728 bytes or less, the export would take
    // the ordinary path for small pictures and the checks below would prove nothing.
    ASSERT_GT(QFileInfo(src + "/photo.png").size(), 3 * 1024 * 1024);
    writeFile(src + "/doc.md", "text");
    f.document.setBaseURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
    f.page->body = "<p>before <img src=\"photo.png\" alt=\"photoalt\"> after</p>";
    VTError error;
    ASSERT_TRUE(f.controller().exportRTFFromDocument(f.document, f.target("p.rtf"), &error)) << error.message.toStdString();
    const QString judge = scratchDir("judge");
    // Converted to ODT because that package keeps its pictures as separate entries under
    // Pictures/, where they can be counted.
    const QString odt = exporttest::libreOfficeODT(f.dir + "/p.rtf", judge);
    ASSERT_FALSE(odt.isEmpty()) << "LibreOffice cannot open the RTF";
    auto reader = TWZipReader::zipReaderWithFile(odt);
    ASSERT_TRUE(reader);
    QStringList pictures;
    reader->recurseWithBlock([&](TWZipReader&, const QString& name, bool&) {
        if (name.startsWith("Pictures/")) pictures << name;
    });
    // Exactly one: none would mean that the picture was dropped, and two that it was stored twice.
    EXPECT_EQ(pictures.size(), 1);
    // The description stands in for a picture that could not be taken in, so it must not appear in
    // the text here.
    EXPECT_FALSE(exporttest::textOfHTML(exporttest::libreOfficeHTML(f.dir + "/p.rtf", judge)).contains("photoalt"));
}
