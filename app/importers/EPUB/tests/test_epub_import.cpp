// An .epub opened as a document: the book's chapters become the page, its pictures are shown
// from the import's own cache folder, and a book that cannot be imported whole says why on the
// page and in the status bar (a chapter that cannot be read, more than one import may inflate),
// never showing a book with chapters left out.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>
#include <fcntl.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTLongImport.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestZip.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using doctest::LogCapture;
using testsupport::buildZip;
using testsupport::scratchDir;
using testsupport::waitUntil;

namespace {

const QByteArray kContainer =
    "<?xml version=\"1.0\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

// A package whose spine lists the given manifest ids in order (ids name "<id>.xhtml" files).
QByteArray package(const QStringList& manifestIds, const QStringList& spine) {
    QByteArray opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Bomb</dc:title></metadata>"
        "<manifest>";
    for (const QString& id : manifestIds)
        opf += "<item id=\"" + id.toUtf8() + "\" href=\"" + id.toUtf8() +
               ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    opf += "</manifest><spine>";
    for (const QString& id : spine) opf += "<itemref idref=\"" + id.toUtf8() + "\"/>";
    return opf + "</spine></package>";
}

QByteArray chapter(const QByteArray& body) {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + body +
           "</body></html>";
}

// A book of one chapter of text at path.
QString oneChapterBook(const QString& path, const QByteArray& body) {
    return buildZip(path, {{"mimetype", "application/epub+zip"},
                           {"META-INF/container.xml", kContainer},
                           {"OEBPS/content.opf", package({"one"}, {"one"})},
                           {"OEBPS/one.xhtml", chapter(body)}});
}

QByteArray png() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
        0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
        0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00,
        0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

struct EPUBDocumentFixture {
    std::shared_ptr<VTDocumentServices> services = std::make_shared<VTDocumentServices>();
    std::unique_ptr<MarkdownDocument> doc;

    EPUBDocumentFixture() {
        MarkdownDocument::setServices(services);
        MultiMarkdown::VTInstallProcessorServices();
    }
    ~EPUBDocumentFixture() {
        if (!doc) return;
        doc->close();
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return watched.isNull();
            },
            testsupport::kEndsWithin);
    }
    // Opens the book as the user does and waits for its first page.
    bool openAndRender(const QString& path) {
        LogCapture log;
        doc = std::make_unique<MarkdownDocument>();
        if (!doc->readFromURL(QUrl::fromLocalFile(path))) return false;
        doc->loadFromBaseURL();
        return waitUntil([&] { return log.count("Finished processor operation") > 0; },
                         std::chrono::milliseconds(2 * testsupport::kEndsWithinMillis));
    }
};

}  // namespace

TEST(EPUBImport, AnOpenedBookShowsItsChaptersAndPicturesFromItsOwnCacheFolder) {
    EPUBDocumentFixture f;
    const QString book = buildZip(
        scratchDir("epub") + "/Small Book.epub",
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", kContainer},
         {"OEBPS/content.opf", package({"one", "two"}, {"one", "two"})},
         {"OEBPS/one.xhtml", chapter("<h1>Chapter One</h1><p>The first words.</p><img src=\"pic.png\" alt=\"dot\"/>")},
         {"OEBPS/two.xhtml", chapter("<h1>Chapter Two</h1><p>The last words.</p>")},
         {"OEBPS/pic.png", png()}});
    ASSERT_TRUE(f.openAndRender(book));
    EXPECT_TRUE(f.doc->kind().isEPUBDocument);
    const QString html = f.doc->renderTexts().html();
    EXPECT_TRUE(html.contains("The first words.")) << f.doc->text().toStdString();
    EXPECT_TRUE(html.contains("The last words."));
    EXPECT_LT(html.indexOf("The first words."), html.indexOf("The last words."));
    // The picture is a file of the import's folder, referenced by its full path.
    const QString assets = f.doc->docxAssetPath();
    ASSERT_FALSE(assets.isEmpty());
    EXPECT_TRUE(assets.startsWith(QDir(platform::cacheFolder()).filePath("Watchers/epub-")));
    EXPECT_TRUE(QFileInfo(assets + "/images/pic.png").isFile());
    EXPECT_TRUE(f.doc->text().contains(assets + "/images/pic.png")) << f.doc->text().toStdString();

    // Rendered again, the book replaces its earlier files instead of adding to them.
    const QString folder = QFileInfo(assets).absolutePath();
    const int before = int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    LogCapture log;
    f.doc->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return log.count("Finished processor operation") > 0; },
                          std::chrono::milliseconds(testsupport::kEndsWithinMillis)));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), before);
}

// A book's chapter heading written on two lines stays the heading, and its glossary's terms and
// definitions stay apart: the break cut the heading off its words, the terms ran into them.
TEST(EPUBImport, AHeadingOnTwoLinesAndAGlossaryKeepTheirWordsApart) {
    EPUBDocumentFixture f;
    const QString book = oneChapterBook(scratchDir("epub") + "/Glossary.epub",
                                        "<h1>Chapter One<br/>The Harbour</h1><dl><dt>Tide</dt><dd>The sea rising.</dd>"
                                        "<dt>Ebb</dt><dd>The sea falling.</dd></dl>");
    ASSERT_TRUE(f.openAndRender(book));
    const QString html = f.doc->renderTexts().html();
    EXPECT_TRUE(html.contains(QRegularExpression("<h1[^>]*>Chapter One The Harbour</h1>"))) << html.toStdString();
    for (const char* paragraph : {"<p>Tide</p>", "<p>The sea rising.</p>", "<p>Ebb</p>", "<p>The sea falling.</p>"})
        EXPECT_TRUE(html.contains(QLatin1String(paragraph))) << paragraph << " in " << f.doc->text().toStdString();
}

// A book's equations, MathML carrying their TeX (as books made from TeX carry it), open as
// formulas for the page to typeset; read as text, "E = mc^2" was "Emc2".
TEST(EPUBImport, ABooksEquationsOpenAsFormulas) {
    EPUBDocumentFixture f;
    const QString book = oneChapterBook(
        scratchDir("epub") + "/Physics.epub",
        "<p>Energy <math xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><mrow><mi>E</mi><mo>=</mo>"
        "<mi>m</mi><msup><mi>c</mi><mn>2</mn></msup></mrow><annotation encoding=\"application/x-tex\">E = mc^2"
        "</annotation></semantics></math> is famous.</p><p>Closing words.</p>");
    ASSERT_TRUE(f.openAndRender(book));
    EXPECT_TRUE(f.doc->text().contains("Energy $E = mc^2$ is famous.")) << f.doc->text().toStdString();
    const QString html = f.doc->renderTexts().html();
    EXPECT_TRUE(html.contains(QRegularExpression("<span class=\"math\">[^<]*E = mc\\^2[^<]*</span> is famous"))) << html.toStdString();
}

TEST(EPUBImport, AnOpenedBooksPicturePaintsFromTheDefaultCacheFolder) {
    // The default cache folder lies in a hidden one (~/.cache), which pages never reach.
    const QString home = scratchDir("home");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/.cache"));
    ASSERT_TRUE(platform::cacheFolder().startsWith(home + "/.cache/"));
    MultiMarkdown::VTInstallProcessorServices();
    const QString book = buildZip(
        scratchDir("epub") + "/Picture Book.epub",
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", kContainer},
         {"OEBPS/content.opf", package({"one"}, {"one"})},
         {"OEBPS/one.xhtml", chapter("<h1>Chapter One</h1><p>The first words.</p><img src=\"pic.png\" alt=\"dot\"/>")},
         {"OEBPS/pic.png", png()}});
    VTPreviewWindow* window = VTPreviewWindow::open(book);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil(
        [&] { return previewtest::evaluate(*window, "document.body ? document.body.textContent : ''")
                  .toString().contains("The first words."); },
        std::chrono::milliseconds(testsupport::kEndsWithinMillis)));
    EXPECT_TRUE(waitUntil(
        [&] {
            return previewtest::evaluate(*window, "document.images.length == 1 && document.images[0].complete"
                                                  " && document.images[0].naturalWidth > 0")
                .toBool();
        },
        std::chrono::milliseconds(testsupport::kEndsWithinMillis)))
        << previewtest::evaluate(*window, "document.images.length ? document.images[0].src : 'none'")
               .toString().toStdString();
    previewtest::closeWindow(window);
}

TEST(EPUBImport, ABookThatCannotBeImportedWholeSaysWhyOnThePage) {
    struct Case {
        const char* name;
        QList<testsupport::ZipEntry> entries;
        QString message;
    };
    // One chapter of 1 MB listed a thousand times: a thousand chapters, 1 GB of XHTML, from a
    // file of a few kilobytes. Its bulk is blank, which costs the conversion next to nothing, so
    // that the bound is what ends the import.
    const QByteArray megabyte =
        "<p>All work and no play makes a dull book.</p>\n" + QByteArray(1 << 20, '\n');
    QStringList thousand;
    for (int i = 0; i < 1000; ++i) thousand << QStringLiteral("one");
    const QList<Case> cases = {
        {"a chapter that declares 10 GiB",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", kContainer},
          {"OEBPS/content.opf", package({"one"}, {"one"})},
          {"OEBPS/one.xhtml", chapter("<p>Small.</p>"), true, 10ull << 30}},
         "The chapter OEBPS/one.xhtml could not be read: it is damaged, or it inflates to more than 256 MB."},
        {"a damaged chapter",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", kContainer},
          {"OEBPS/content.opf", package({"one", "two"}, {"one", "two"})},
          {"OEBPS/one.xhtml", chapter("<p>Fine.</p>")},
          {"OEBPS/two.xhtml", chapter("<p>Cut short.</p>"), true, 20}},
         "The chapter OEBPS/two.xhtml could not be read"},
        {"a thousand chapters of one entry",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", kContainer},
          {"OEBPS/content.opf", package({"one"}, thousand)},
          {"OEBPS/one.xhtml", chapter(megabyte)}},
         "This book is too large to import: its chapters inflate to more than 128 MB, or its "
         "chapters and pictures to more than 1024 MB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EPUBDocumentFixture f;
        const QString book = buildZip(scratchDir("epubbad") + "/Bomb.epub", c.entries);
        ASSERT_LT(QFileInfo(book).size(), 64 << 10);
        ASSERT_TRUE(f.openAndRender(book));
        const QString html = f.doc->renderTexts().html();
        EXPECT_TRUE(html.contains("Could Not Import This Book")) << html.right(2000).toStdString();
        EXPECT_TRUE(html.contains(c.message.toHtmlEscaped())) << html.right(2000).toStdString();
        EXPECT_FALSE(html.contains("All work and no play"));
        EXPECT_EQ(VTDocumentStatus::of(*f.doc).fullStatusMessage(), QStringLiteral("Could not import EPUB book"));
        // Nothing is left of the failed conversion.
        EXPECT_TRUE(QDir(QDir(platform::cacheFolder()).filePath("Watchers"))
                        .entryList({QStringLiteral("epub-*")}, QDir::Dirs)
                        .isEmpty());
    }
}

// A long import in its window: the chapters done of all in the status bar, and its Cancel ends
// the import with a page that says so.
TEST(EPUBImport, ALongImportShowsItsChaptersAndItsCancelEndsIt) {
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    const QByteArray megabyte = "<p>All work and no play makes a dull book.</p>\n" + QByteArray(1 << 20, '\n');
    // A hundred chapters of their own (a chapter listed again is converted only once).
    QStringList spine;
    for (int i = 0; i < 100; ++i) spine << QStringLiteral("c%1").arg(i);
    QList<testsupport::ZipEntry> entries = {{"mimetype", "application/epub+zip"},
                            {"META-INF/container.xml", kContainer},
                            {"OEBPS/content.opf", package(spine, spine)}};
    const QByteArray body = chapter(megabyte);
    for (const QString& id : spine) entries.append({"OEBPS/" + id.toUtf8() + ".xhtml", body});
    const QString book = buildZip(scratchDir("epublong") + "/Long Book.epub", entries);
    VTPreviewWindow* window = VTPreviewWindow::open(book);
    ASSERT_TRUE(window);
    QPointer<MarkdownDocument> doc(window->document());
    ASSERT_TRUE(doc);
    const QRegularExpression progress(QStringLiteral("^Importing: chapter ([0-9]+) of 100$"));
    ASSERT_TRUE(waitUntil([&] { return progress.match(VTDocumentStatus::of(*doc).fullStatusMessage()).hasMatch(); },
                          testsupport::kEndsWithin))
        << VTDocumentStatus::of(*doc).fullStatusMessage().toStdString();
    auto* cancel = window->statusBar()->findChild<QToolButton*>(QStringLiteral("cancelImportButton"));
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(waitUntil([&] { return cancel->isVisible(); }, testsupport::kEndsWithin));
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return doc->renderTexts().html().contains(QStringLiteral("The import was cancelled.")); },
                          testsupport::kEndsWithin));
    EXPECT_TRUE(doc->renderTexts().html().contains(QStringLiteral("Could Not Import This Book")));
    EXPECT_FALSE(VTLongImport::runningFor(doc));
    EXPECT_TRUE(waitUntil([&] { return !cancel->isVisible(); }, testsupport::kEndsWithin));
    previewtest::closeWindow(window);
}

// The conversions' folders together stay within their bound: converting a book first removes
// the least recently written Word and book folders past it (their pictures are made again when
// their documents render), never the one it writes, nor anything else in the cache. The old
// folders hold sparse files, so that the test writes next to nothing.
TEST(EPUBImport, TheConversionsCacheStaysWithinItsBound) {
    const QString watchers = QDir(platform::cacheFolder()).filePath("Watchers");
    const auto sparse = [&](const QString& folder, qint64 size, qint64 secondsAgo) {
        QDir().mkpath(watchers + "/" + folder);
        QFile file(watchers + "/" + folder + "/picture.png");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        file.close();
        const timespec when[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(watchers + "/" + folder).constData(), when, 0), 0);
    };
    sparse("docx-oldest", 1500ll << 20, 3000);
    sparse("epub-older", 1000ll << 20, 2000);
    sparse("PDF", 1500ll << 20, 4000);
    EPUBDocumentFixture f;
    const QString book = oneChapterBook(scratchDir("epubcache") + "/Small.epub", "<p>Kept words.</p>");
    ASSERT_TRUE(f.openAndRender(book));
    EXPECT_TRUE(f.doc->renderTexts().html().contains("Kept words."));
    EXPECT_FALSE(QFileInfo::exists(watchers + "/docx-oldest"));
    EXPECT_TRUE(QFileInfo::exists(watchers + "/epub-older/picture.png"));
    EXPECT_TRUE(QFileInfo::exists(watchers + "/PDF/picture.png"));
    EXPECT_TRUE(QFileInfo(f.doc->docxAssetPath()).isDir());
}

// On a full disk the import says which file could not be saved, and nothing of it stays: not
// a picture cut short, nor a book without its pictures or its end.
TEST(EPUBImport, OnAFullDiskTheImportSaysWhyAndLeavesNothing) {
    const QString watchers = QDir(platform::cacheFolder()).filePath("Watchers");
    QByteArray noise(600 << 10, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + i / 251) ^ (i >> 3));
    struct Case {
        const char* name;
        QByteArray chapterBody;
        QByteArray picture;
        QString message;
    };
    const QList<Case> cases = {
        {"a picture larger than the room left", "<p>Short words.</p><img src=\"big.png\" alt=\"big\"/>",
         png() + noise, "The picture OEBPS/big.png could not be saved to "},
        {"a text larger than the room left",
         "<p>" + QByteArray(600 << 10, 'w') + "</p><img src=\"big.png\" alt=\"small\"/>", png(),
         "The text of the book could not be saved to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SmallDisk disk(watchers, 256 * 1024);
        ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
        EPUBDocumentFixture f;
        const QString book = buildZip(scratchDir("epubfull") + "/Full.epub",
                                      {{"mimetype", "application/epub+zip"},
                                       {"META-INF/container.xml", kContainer},
                                       {"OEBPS/content.opf", package({"one"}, {"one"})},
                                       {"OEBPS/one.xhtml", chapter(c.chapterBody)},
                                       {"OEBPS/big.png", c.picture}});
        ASSERT_TRUE(f.openAndRender(book));
        const QString html = f.doc->renderTexts().html();
        EXPECT_TRUE(html.contains("Could Not Import This Book")) << html.right(2000).toStdString();
        EXPECT_TRUE(html.contains(c.message.toHtmlEscaped())) << html.right(2000).toStdString();
        EXPECT_TRUE(html.contains("No space left on device")) << html.right(2000).toStdString();
        EXPECT_FALSE(html.contains("Short words."));
        EXPECT_EQ(QDir(watchers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
}

// A chapter nested a hundred thousand elements deep around long runs of asterisks, as a hostile
// book may be: the book opens in bounded time and every one of its words is on the page.
TEST(EPUBImport, AChapterNestedVeryDeepShowsAllItsWords) {
    EPUBDocumentFixture f;
    constexpr int kDepth = 100000;
    const QByteArray stars(20000, '*');
    const QByteArray body = "<p>" + stars + " Opening words.</p><p>" + QByteArray("<b>").repeated(kDepth) + stars +
                            " Deep words" + QByteArray("</b>").repeated(kDepth) + "</p><p>Closing words.</p>";
    ASSERT_TRUE(f.openAndRender(oneChapterBook(scratchDir("epubdeep") + "/Deep.epub", body)));
    const QString html = f.doc->renderTexts().html();
    for (const char* words : {"Opening words.", "Deep words", "Closing words."})
        EXPECT_TRUE(html.contains(QLatin1String(words))) << words << ": " << html.right(500).toStdString();
}

// A chapter whose declaration names a charset that reads the declaration itself as other
// characters (every few bytes one character) is read as the ASCII-compatible text it is.
TEST(EPUBImport, AChapterWhoseDeclaredEncodingContradictsItsBytesShowsItsWords) {
    for (const char* encoding : {"UTF-32", "UCS-2", "ebcdic-cp-us"}) {
        SCOPED_TRACE(encoding);
        EPUBDocumentFixture f;
        const QByteArray chapter = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding +
                                   "\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Plain words, caf\xC3\xA9.</p></body></html>";
        const QString book = buildZip(scratchDir("epubcharset") + "/Charset.epub",
                                      {{"mimetype", "application/epub+zip"},
                                       {"META-INF/container.xml", kContainer},
                                       {"OEBPS/content.opf", package({"one"}, {"one"})},
                                       {"OEBPS/one.xhtml", chapter}});
        ASSERT_TRUE(f.openAndRender(book));
        EXPECT_TRUE(f.doc->renderTexts().html().contains(QString::fromUtf8("Plain words, caf\u00E9.")))
            << f.doc->text().left(300).toStdString();
    }
}

// What a book leaves out is named in the status bar: chapters and pictures it names but does
// not hold or that cannot be read, items of its reading order its manifest does not name, and
// what an error in its package or navigation document hides. Its other chapters still come in.
TEST(EPUBImport, WhatABookLeavesOutIsNamedInTheStatusBar) {
    const QByteArray manifest =
        "<manifest><item id=\"one\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"gone\" href=\"gone.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"two\" href=\"two.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/></manifest>";
    const auto opf = [&](const QByteArray& spine) {
        return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><metadata/>" +
               manifest + spine + "</package>";
    };
    const QByteArray ncx =
        "<?xml version=\"1.0\"?><ncx><navMap><navPoint id=\"n1\"><navLabel><text>Chapter One</text></navLabel>"
        "<content src=\"one.xhtml\"/></navPoint><navPoint id=\"n2\"><navLabel><text>Chapter Two</text></navLabel>"
        "<content src=\"two.xhtml\"/></navPoint></navMap></ncx>";
    struct Case {
        const char* name;
        QList<testsupport::ZipEntry> entries;
        QStringList shown;      // words of the page
        QStringList leftOut;    // pieces of the notice; none: no notice
    };
    const QList<Case> cases = {
        {"a book with its faults",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", kContainer},
          // The reading order names an item the manifest lacks and a chapter the book lacks,
          // and breaks off before its last chapter.
          {"OEBPS/content.opf",
           opf("<spine toc=\"ncx\"><itemref idref=\"one\"/><itemref idref=\"ghost\"/><itemref idref=\"gone\"/>"
               "<itemref idref=\"x&y\"/><itemref idref=\"two\"/></spine>")},
          {"OEBPS/toc.ncx", ncx.left(ncx.indexOf("<navPoint id=\"n2\"")) + "<navPoint id=\"n2\"><navLabel"},
          {"OEBPS/one.xhtml",
           chapter("<p>The first words.</p><img src=\"lost.png\" alt=\"lost\"/><img src=\"broken.png\" alt=\"broken\"/>"
                   "<img src=\"../../etc/hostname.png\" alt=\"outside\"/><img src=\"lost.png\" alt=\"again\"/>")},
          {"OEBPS/broken.png", png(), true, 20},
          {"OEBPS/two.xhtml", chapter("<p>The last words.</p>")}},
         {"Chapter One", "The first words.", "OEBPS/gone.xhtml"},
         {"Left out of this book: any chapter its package document OEBPS/content.opf lists after an error (",
          "; 1 chapter that it lists but does not hold (OEBPS/gone.xhtml); 1 item of its reading order that its "
          "manifest does not name (ghost); chapter titles of its table of contents OEBPS/toc.ncx (",
          "; 2 pictures that it does not hold; 1 picture that could not be read or was larger than 256 MB."}},
        {"a book whose damage follows its reading order, with a table of contents it lacks",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", kContainer},
          {"OEBPS/content.opf", opf("<spine toc=\"ncx\"><itemref idref=\"one\"/><itemref idref=\"two\"/></spine><guide")},
          {"OEBPS/one.xhtml", chapter("<p>The first words.</p>")},
          {"OEBPS/two.xhtml", chapter("<p>The last words.</p>")}},
         {"The first words.", "The last words."},
         {"Left out of this book: chapter titles of its table of contents OEBPS/toc.ncx (the book does not hold it)."}},
        {"a whole book",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", kContainer},
          {"OEBPS/content.opf", opf("<spine toc=\"ncx\"><itemref idref=\"one\"/><itemref idref=\"two\"/></spine>")},
          {"OEBPS/toc.ncx", ncx},
          {"OEBPS/one.xhtml", chapter("<p>The first words.</p><img src=\"pic.png\" alt=\"dot\"/>")},
          {"OEBPS/pic.png", png()},
          {"OEBPS/two.xhtml", chapter("<p>The last words.</p>")}},
         {"Chapter One", "The first words.", "Chapter Two", "The last words."},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EPUBDocumentFixture f;
        const QString book = buildZip(scratchDir("epubleft") + "/Faults.epub", c.entries);
        ASSERT_TRUE(f.openAndRender(book));
        const QString html = f.doc->renderTexts().html();
        EXPECT_FALSE(html.contains("Could Not Import This Book")) << html.toStdString();
        for (const QString& words : c.shown) EXPECT_TRUE(html.contains(words)) << words.toStdString() << " in " << html.toStdString();
        const VTDocumentStatus& status = VTDocumentStatus::of(*f.doc);
        if (c.leftOut.isEmpty()) {
            EXPECT_EQ(status.fullStatusMessage().toStdString(), "");
            EXPECT_EQ(status.statusMessageVerbose().toStdString(), "");
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !status.fullStatusMessage().isEmpty(); }, testsupport::kEndsWithin));
        EXPECT_EQ(status.fullStatusMessage().toStdString(), "Some of the book was left out");
        const QString notice = status.statusMessageVerbose();
        EXPECT_TRUE(notice.startsWith(c.leftOut.first())) << notice.toStdString();
        EXPECT_TRUE(notice.endsWith(c.leftOut.last())) << notice.toStdString();
        for (const QString& piece : c.leftOut) EXPECT_TRUE(notice.contains(piece)) << notice.toStdString();
    }
}
