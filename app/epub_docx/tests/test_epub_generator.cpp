// Whole books: metadata check, package layout read back, failures that leave the target alone,
// progress on the main thread.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include "app/epub_docx/tests/EPUBTestSupport.h"
#include "platform/core/Dispatch.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"

using namespace epubtest;

namespace {

QString page(const QString& body) {
    return QStringLiteral("<html><head><title>x</title></head><body>%1</body></html>").arg(body);
}

// Tests compare this listing before and after a call to see what was left behind. It holds names
// alone, so a change inside an existing folder would not show.
QStringList tempEntries() {
    return QDir(platform::privateTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(EPUBGenerator, MissingMetadataFailsBeforeAnythingIsMade) {
    VTEPUBError error;
    // The direct call checks the metadata by itself; the export further down must give the same
    // message by way of the whole generator.
    EXPECT_FALSE(VTEPUBGenerator::validateMetadata({{QStringLiteral("title"), QStringLiteral("T")}}, &error));
    EXPECT_EQ(error.domain, QStringLiteral("VTEPUBGeneratorErrorDomain"));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, QStringLiteral("Missing required metadata: language"));

    const QStringList before = tempEntries();
    const QString out = testsupport::scratchDir("out") + "/book.epub";
    // The same message is expected again, so the old error has to be cleared, or the check below
    // could pass on what the first call left.
    error = {};
    // The language key is present but its value is empty, which counts as missing just as an
    // absent key does.
    EXPECT_FALSE(VTEPUBGenerator::generateEPUBFromHTML(
        page("<p>x</p>"), {{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("language"), QString()}}, std::nullopt, out,
        options(), &error));
    EXPECT_EQ(error.message, QStringLiteral("Missing required metadata: language"));
    EXPECT_EQ(tempEntries(), before);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(EPUBGenerator, BookFollowsThePackageRules) {
    const QString base = testsupport::scratchDir("doc");
    QImage pic(4, 4, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(base + "/pic.png"));
    QVariantMap meta = metadata();
    // "US" is a region, not a language. The dc:language element must turn it into "en-US", while
    // the xml:lang attribute of the package keeps the text as given.
    meta.insert(QStringLiteral("language"), QStringLiteral("US"));
    meta.insert(QStringLiteral("publisher"), QStringLiteral("P & Q"));
    // A cover is chosen by the argument after the metadata, which is empty here. The key must
    // neither become a dc element of its own nor bring a cover into the manifest.
    meta.insert(QStringLiteral("coverimage"), QStringLiteral("/x.png"));
    const QString out = testsupport::scratchDir("out") + "/book.epub";
    VTEPUBError error;
    // The br and img tags are unclosed, as HTML allows. The chapter is read back as XML further
    // down, so the generator has to close them.
    ASSERT_TRUE(VTEPUBGenerator::generateEPUBFromHTML(
        page("<h1 id=\"a\">One</h1><p>Text<br>more</p><img src=\"pic.png\" alt=\"p\"><h2 id=\"b\">Two</h2>"), meta, std::nullopt, out,
        options(base), &error))
        << error.message.toStdString();
    EXPECT_TRUE(error.isNull());
    const Book book = readBook(out);
    expectValidBook(book);
    // The EPUB container format requires mimetype to be the first entry of the archive, so the
    // order of the names is checked and not just their presence.
    EXPECT_EQ(book.names().mid(0, 2), QStringList({"mimetype", "META-INF/container.xml"}));
    EXPECT_EQ(book.entry("META-INF/container.xml"),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                         "  <rootfiles>\n"
                         "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
                         "  </rootfiles>\n"
                         "</container>"));
    const QByteArray opfBytes = book.entry("OEBPS/content.opf");
    const Xml opf(opfBytes);
    EXPECT_EQ(opf.string("//dc:language"), QStringLiteral("en-US"));
    EXPECT_TRUE(opfBytes.contains("     xml:lang=\"US\">\n"));
    EXPECT_EQ(opf.string("//dc:publisher"), QStringLiteral("P & Q"));
    EXPECT_TRUE(opf.strings("//dc:coverimage").isEmpty());
    EXPECT_FALSE(opfBytes.contains("cover-image"));
    EXPECT_EQ(opf.string("//opf:item[@href='images/pic.png']/@media-type"), QStringLiteral("image/png"));
    const Xml nav(book.entry("OEBPS/nav.xhtml"));
    // The query flattens the nested lists into document order: the link to the whole chapter, then
    // the h1 and the h2 below it.
    EXPECT_EQ(nav.strings("//x:nav[@epub:type='toc']//x:a/@href"),
              QStringList({"content.xhtml", "content.xhtml#a", "content.xhtml#b"}));
    const Xml chapter(book.entry("OEBPS/content.xhtml"));
    // The source "pic.png" is looked up in the base folder handed to options() and rewritten to
    // the copy inside the book, the same path the manifest lists.
    EXPECT_EQ(chapter.string("//x:img/@src"), QStringLiteral("images/pic.png"));
    // The working folder is gone after success.
    EXPECT_TRUE(tempEntries().filter(QRegularExpression("^[0-9A-F-]{36}$")).isEmpty());
}

TEST(EPUBGenerator, ValidationFailureStopsTheExportUnlessAutoFixIsOn) {
    const QString out = testsupport::scratchDir("out") + "/book.epub";
    // An older book at the target shows whether a failed export touches it: its bytes must be
    // unchanged afterwards.
    testsupport::writeFile(out, "old book");
    QVariantMap o = options();
    o.insert(QStringLiteral("validateXHTML"), true);
    VTEPUBError error;
    EXPECT_FALSE(VTEPUBGenerator::generateEPUBFromHTML(page("<p>one</p>\n<div>unclosed\n<p>two</p>"), metadata(), std::nullopt, out, o, &error));
    // The export reports code 14 with a message for the user, while validateXHTML called directly
    // sets 16. The list of validation errors is filled in both cases.
    EXPECT_EQ(error.code, 14);
    EXPECT_TRUE(error.message.startsWith("XHTML validation failed with 1 error(s).")) << error.message.toStdString();
    EXPECT_TRUE(error.message.contains(QRegularExpression("\n +[0-9]+\\| ")));
    EXPECT_TRUE(error.message.contains(QRegularExpression("\n {5,}\\^\n")));
    EXPECT_TRUE(error.message.endsWith("enable the \"Automatically fix errors\" option."));
    EXPECT_EQ(error.validationErrors.size(), 1);
    EXPECT_EQ(testsupport::readFile(out), QByteArray("old book"));

    // Checking stays on and repair is added, so the same broken chapter now goes through. The
    // chapter read back from the book is then checked again, as success alone would not prove the
    // repair.
    o.insert(QStringLiteral("autoFixXHTML"), true);
    error = {};
    ASSERT_TRUE(VTEPUBGenerator::generateEPUBFromHTML(page("<p>one</p>\n<div>unclosed\n<p>two</p>"), metadata(), std::nullopt, out, o, &error))
        << error.message.toStdString();
    const Book book = readBook(out);
    expectValidBook(book);
    EXPECT_TRUE(VTEPUBGenerator::validateXHTML(QString::fromUtf8(book.entry("OEBPS/content.xhtml")), nullptr).isEmpty());
}

TEST(EPUBGenerator, ProgressFromABackgroundThreadArrivesOnTheMainThread) {
    const QString out = testsupport::scratchDir("out") + "/book.epub";
    // The list has no lock: the callback is meant to run on the main thread, which is also where
    // the test reads it. The flag beside it is atomic because it would be set from another thread
    // in the very case it is there to catch.
    QList<QPair<QString, double>> reports;
    std::atomic<bool> offMain{false};
    QVariantMap o = options();
    o.insert(QStringLiteral("validateXHTML"), true);
    o.insert(QStringLiteral("progress"), QVariant::fromValue(VTEPUBProgressCallback([&](const QString& m, double f) {
                 if (!platform::isMainThread()) offMain = true;
                 reports.append({m, f});
             })));
    std::atomic<bool> done{false}, ok{false};
    QThread* worker = QThread::create([&] {
        // The picture does not exist, yet it is counted in the progress ("1 of 1") and the export
        // still succeeds. The null error pointer shows that a caller may leave the error out.
        ok = VTEPUBGenerator::generateEPUBFromHTML(page("<p>x</p><img src=\"/nonexistent/a.png\">"), metadata(), std::nullopt, out, o, nullptr);
        // Set after the result is stored, so once the main thread sees it, the result is final.
        done = true;
    });
    worker->start();
    // Waiting on the thread directly would block the main thread, which has to take the reports.
    // Both conditions are needed, as the worker may be done while its last reports are still on
    // their way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return done && reports.size() == 7; }));
    // The flag is set inside the thread's function, so the thread may still be running at that
    // point. A QThread must have finished before it is deleted.
    worker->wait();
    delete worker;
    EXPECT_TRUE(ok);
    EXPECT_FALSE(offMain);
    QStringList messages;
    for (const auto& r : reports) {
        messages << r.first;
        EXPECT_GE(r.second, 0.01);
    }
    EXPECT_EQ(messages, QStringList({"Preparing the book", "Embedding images (1 of 1)", "Checking the chapter", "Writing the chapter",
                                     "Building the table of contents", "Packaging the book", "Saving the book"}));
    // The second report belongs to the one picture of the chapter, so its share of the progress is
    // a fixed number here.
    EXPECT_DOUBLE_EQ(reports.at(1).second, 0.72);
}

TEST(EPUBGenerator, ExistingTargetIsReplacedAndDefaultCoverListed) {
    const QString out = testsupport::scratchDir("out") + "/book.epub";
    testsupport::writeFile(out, "old book");
    QVariantMap o = options();
    o.insert(QStringLiteral("generateDefaultCover"), true);
    VTEPUBError error;
    ASSERT_TRUE(VTEPUBGenerator::generateEPUBFromHTML(page("<p>x</p>"), metadata(), std::nullopt, out, o, &error));
    const Book book = readBook(out);
    expectValidBook(book);
    const Xml opf(book.entry("OEBPS/content.opf"));
    EXPECT_EQ(opf.string("//opf:item[@id='cover-image']/@href"), QStringLiteral("images/cover.jpg"));
    // The meta entry names the cover by the id of its manifest item, not by its path, so the two
    // values must stay the same.
    EXPECT_EQ(opf.string("//opf:meta[@name='cover']/@content"), QStringLiteral("cover-image"));
    QImage cover;
    // Naming the format makes the load fail for a picture of another kind that merely carries the
    // .jpg name.
    ASSERT_TRUE(cover.loadFromData(book.entry("OEBPS/images/cover.jpg"), "JPEG"));
    EXPECT_EQ(cover.size(), QSize(1600, 2560));
}

// The chosen cover is a PNG but is stored as a JPEG under the name cover.jpg. The chapter's own
// picture already has that name, so the cover becomes cover-2.jpg and the chapter's link stays
// valid. Without this one picture would overwrite the other.
TEST(EPUBGenerator, ChapterImageNamedCoverStaysBesideTheCover) {
    const QString base = testsupport::scratchDir("doc");
    QImage pic(4, 4, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(base + "/cover.jpg"));
    pic.fill(Qt::green);
    ASSERT_TRUE(pic.save(base + "/chosen.png"));
    const QString out = testsupport::scratchDir("out") + "/book.epub";
    VTEPUBError error;
    ASSERT_TRUE(VTEPUBGenerator::generateEPUBFromHTML(page("<img src=\"cover.jpg\">"), metadata(), base + "/chosen.png", out, options(base), &error))
        << error.message.toStdString();
    const Book book = readBook(out);
    expectValidBook(book);
    const Xml opf(book.entry("OEBPS/content.opf"));
    EXPECT_EQ(opf.string("//opf:item[@id='cover-image']/@href"), QStringLiteral("images/cover-2.jpg"));
    EXPECT_EQ(opf.string("//opf:item[@id='img-1']/@href"), QStringLiteral("images/cover.jpg"));
}

// A cover the user picked but that cannot be used fails the export instead of giving a book
// without it. Both cases share code 4, and the message tells a missing file from one that is not a
// picture.
TEST(EPUBGenerator, UnusableCoverFileStopsTheExport) {
    const QString dir = testsupport::scratchDir("doc");
    const QString text = testsupport::writeFile(dir + "/notes.txt", "not an image");
    const QString out = testsupport::scratchDir("out") + "/book.epub";
    struct Case {
        QString path;
        QString message;
    };
    for (const Case& c : {Case{text, "Failed to load cover image"}, Case{dir + "/missing.png", "Cover image file does not exist"}}) {
        // A new error for each case keeps the first message from standing in for the second.
        VTEPUBError error;
        EXPECT_FALSE(VTEPUBGenerator::generateEPUBFromHTML(page("<p>x</p>"), metadata(), c.path, out, options(), &error));
        EXPECT_EQ(error.code, 4);
        EXPECT_EQ(error.message, c.message);
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}
