// The EPUB and DOCX formats of the export controller, and the EPUB date functions.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QThread>
#include <QTimer>
#include <QTimeZone>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/epub_docx/VTWordConverter.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTEPUBDates.h"
#include "app/processing/ProcessorChoice.h"
#include "ExportJudges.h"
#include "ExportTestSupport.h"
#include "RichTextTestSupport.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Encodes a plain red PNG wholly in memory and returns it as base64 text, the form in which
// DiagramPage answers a request for a diagram's picture.
QString pngBase64(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes, so it has to be open for writing before the image is
    // saved and no temporary file is needed.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// A square of pseudo-random pixels: a picture that does not compress.
QImage noise(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so the size of the saved file stays the
    // same. The multiplication wraps at 32 bits, which is defined for unsigned numbers, and the
    // shift by 8 leaves 24 bits for red, green and blue.
    quint32 seed = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    return image;
}

// A page with three diagrams whose second cannot be drawn.
class DiagramPage : public exporttest::PageServices {
  public:
    // The position in the list is the diagram's index. The empty middle entry stands for the
    // diagram that cannot be drawn, and the tests replace or clear the list to change what the
    // page holds.
    QStringList pictures{pngBase64(4, 4), QString(), pngBase64(6, 6)};
    QString wordStyle;
    // Answers the two diagram scripts itself and leaves every other script to the base class. Each
    // answered script is logged under a short word, so a test can compare the order of the calls
    // without knowing the full script text.
    QString evaluatePageScript(MarkdownDocument& document, const QString& script) override {
        if (script.contains("exportDiagramCount")) {
            scripts << "count";
            return QString::number(pictures.size());
        }
        if (script.contains("exportDiagramPNGBase64")) {
            // Reads the index from the last pair of brackets in the script: for a script ending in
            // "(2)" the text after the last "(" is "2)", and the part before the ")" gives 2.
            const int index = script.section('(', -1).section(')', 0, 0).toInt();
            scripts << QStringLiteral("picture %1").arg(index);
            // An index outside the list gives an empty string here, the same answer as for a
            // diagram that cannot be drawn.
            return pictures.value(index);
        }
        return PageServices::evaluatePageScript(document, script);
    }
    QString selectedWordStyleName(MarkdownDocument&) override { return wordStyle; }
};

// Records what the converter would get, and fails.
class FailingWordController : public MarkdownExportController {
  public:
    // The fields are filled only when the export reaches runWordConversion, so they stay empty if
    // it fails earlier.
    QStringList mermaid;
    QVariantMap properties;
    QString page;
    QString stylePath;

  protected:
    // Takes the place of the real conversion step: it keeps the arguments the export prepared and
    // then reports failure. The export's clean-up after a failed conversion can thus be tested
    // without writing a package.
    bool runWordConversion(const QString& p, const QString&, const QString&, const QVariantMap& props, VTError* error,
                           const QString&, const QString& style) override {
        // The list is static state of the converter and is empty again once the export returns, so
        // it has to be copied while the conversion is running.
        mermaid = VTWordConverter::mermaidExportImagePaths();
        properties = props;
        page = p;
        stylePath = style;
        // The caller may pass no error object, so the pointer is tested before it is written.
        if (error) *error = VTError("VTWordConverterErrorDomain", 4, "failed on purpose");
        return false;
    }
};

// Installs a page for the export services and gives each test its own document and output folder.
// The test keeps a pointer to the same page, so it can change the body or the pictures after the
// installation and the next export sees the change.
struct Fixture {
    std::shared_ptr<DiagramPage> page = std::make_shared<DiagramPage>();
    MarkdownDocument document;
    QString dir = scratchDir("out");
    Fixture() {
        VTSetExportServices(page);
        MultiMarkdown::VTInstallProcessorServices();
    }
    // The destructor's body runs before the members are destroyed, so the services are withdrawn
    // while the page and the document still exist.
    ~Fixture() { VTSetExportServices(nullptr); }
    QUrl target(const QString& name) const { return QUrl::fromLocalFile(dir + "/" + name); }
};

using platform::defaults;

}  // namespace

// Each row is parsed first and then, if it is readable, formatted as an EPUB date. Texts with a
// time are read as local time and turned into UTC, while texts with a day only become midnight UTC
// of that day.
TEST(EPUBDates, FlexibleParsing) {
    // Berlin is one hour ahead of UTC in early March, so 10:30 becomes 09:30Z and 3:30PM becomes
    // 14:30Z. The C library takes up the changed variable through tzset.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // Slashed dates are read month first, so "3/4/21" is March 4. "25/12/2021" has no month 25 and
    // is read day first, and "13/13/2021" fits neither order and is refused.
    const struct {
        const char* text;
        const char* epub;  // "" when no format reads it
    } cases[] = {
        {"3/4/21", "2021-03-04T00:00:00Z"},
        {"25/12/2021", "2021-12-25T00:00:00Z"},
        {"2021-03-04", "2021-03-04T00:00:00Z"},
        {"March 4, 2021", "2021-03-04T00:00:00Z"},
        {"4 Mar 2021", "2021-03-04T00:00:00Z"},
        {"2021-03-04 10:30", "2021-03-04T09:30:00Z"},
        {"March 4, 2021 3:30PM", "2021-03-04T14:30:00Z"},
        {"13/13/2021", ""},
        {"soon", ""},
    };
    for (const auto& c : cases) {
        const auto parsed = VTEPUBDates::parseFlexibleDateString(QString::fromLatin1(c.text));
        // Unreadable rows stop here because epubDateFromString does not fail on them: it answers
        // with the current time, which no fixed text could match.
        if (!*c.epub) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(VTEPUBDates::epubDateFromString(QString::fromLatin1(c.text)), QLatin1String(c.epub)) << c.text;
    }
    const auto march = VTEPUBDates::parseFlexibleDateString("3/4/21");
    EXPECT_EQ(march->when.date(), QDate(2021, 3, 4));
    // The flag tells a bare day from a moment, which is what lets the formatter leave the day
    // unshifted by the time zone.
    EXPECT_TRUE(march->dateOnly);
    // Unreadable and empty texts give the current time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The clock moves on between taking now and the call, so a difference of less than five
    // seconds is accepted.
    for (const char* text : {"", "soon"}) {
        const QDateTime got = QDateTime::fromString(VTEPUBDates::epubDateFromString(text), Qt::ISODate);
        EXPECT_LT(std::abs(got.secsTo(now)), 5) << text;
    }
}

// Passing through local midnight would move the day: midnight in Tokyo is 15:00 UTC of March 3,
// and in Los Angeles it is 08:00 UTC of March 4. The three zones lie behind, at and ahead of UTC
// to catch both directions.
TEST(EPUBDates, ADayIsThatDayInEveryTimeZone) {
    for (const char* zone : {"America/Los_Angeles", "UTC", "Asia/Tokyo"}) {
        qputenv("TZ", zone);
        tzset();
        EXPECT_EQ(VTEPUBDates::epubDateFromString("2021-03-04"), "2021-03-04T00:00:00Z") << zone;
        EXPECT_EQ(VTEPUBDates::epubDateFromString("March 4, 2021"), "2021-03-04T00:00:00Z") << zone;
    }
    // A moment that is already in UTC keeps its time of day, down to the second.
    EXPECT_EQ(VTEPUBDates::epubDateFromDate(QDateTime(QDate(2021, 3, 4), QTime(1, 2, 3), QTimeZone::utc())),
              "2021-03-04T01:02:03Z");
}

TEST(MermaidPictures, OneEntryPerDiagramWrittenPrivately) {
    DiagramPage page;
    MarkdownDocument document;
    // The function knows the page only through this callback, which runs a script and returns its
    // answer as text. DiagramPage can therefore stand in for a real web view.
    const QStringList paths = MarkdownExportController::exportMermaidDiagramPNGPaths(
        [&](const QString& script) { return page.evaluatePageScript(document, script); });
    // The count has to be right before the entries are read by index. A diagram that could not be
    // drawn keeps its place as an empty path, so the later entries still match their diagrams.
    ASSERT_EQ(paths.size(), 3);
    EXPECT_TRUE(paths[1].isEmpty());
    for (int i : {0, 2}) {
        EXPECT_TRUE(paths[i].startsWith(platform::privateTempFolder())) << paths[i].toStdString();
        EXPECT_TRUE(QFileInfo(paths[i]).fileName().startsWith("vantry-docx-mermaid-"));
        // The number in the name is the diagram's index on the page, not a count of files written:
        // the second file written here ends in "-2.png".
        EXPECT_TRUE(paths[i].endsWith(QStringLiteral("-%1.png").arg(i)));
        EXPECT_TRUE(QImageReader(paths[i]).canRead());
    }
    // An answer that is not a picture is treated like a missing one: the list keeps one empty
    // entry instead of becoming shorter or holding a path to a broken file.
    page.pictures = {"!!!"};
    EXPECT_EQ(MarkdownExportController::exportMermaidDiagramPNGPaths(
                  [&](const QString& script) { return page.evaluatePageScript(document, script); }),
              QStringList{QString()});
}

// Follows one Word export up to a conversion that fails on purpose, then checks both what the
// converter was given and that the page, the picture list and the temporary files were put back in
// order.
TEST(DOCXExport, DiagramsFlagAndPropertiesEvenWhenTheConversionFails) {
    Fixture f;
    FailingWordController controller;
    f.page->body = "<p>hello</p>";
    // No style of this name exists. The export goes on with an empty style path, as the last check
    // shows, rather than failing on the name.
    f.page->wordStyle = "NoSuchStyle";
    f.document.setText("Title: Doc\nAuthor: Ann\n\nbody");
    f.document.setBaseURL(QUrl::fromLocalFile(f.dir + "/doc.md"));
    // The value comes first and the key second. The placeholder has to reach the converter
    // unexpanded, which the check of "bottomRight" confirms.
    defaults().setObject(QStringLiteral("%page"), QStringLiteral("printHeaderBottomRight"));
    VTError error;
    EXPECT_FALSE(controller.exportDOCXFromDocument(f.document, f.target("a.docx"), &error));
    EXPECT_EQ(error.message, "failed on purpose");
    ASSERT_EQ(controller.mermaid.size(), 3);
    EXPECT_FALSE(controller.mermaid[0].isEmpty());
    EXPECT_TRUE(controller.mermaid[1].isEmpty());
    EXPECT_FALSE(controller.mermaid[2].isEmpty());
    // Cleared, and the pictures gone, afterwards.
    EXPECT_TRUE(VTWordConverter::mermaidExportImagePaths().isEmpty());
    // The path was copied during the conversion, so it can still be used to see that the temporary
    // picture itself was deleted.
    EXPECT_FALSE(QFileInfo::exists(controller.mermaid[0]));
    // The page is switched to its Word mode before anything is asked of it and switched back as
    // the very last step. A failed conversion must not leave the flag on for later uses of the
    // page.
    EXPECT_EQ(f.page->scripts.first(), "window.Vantry = window.Vantry || {}; window.Vantry.isDOCXExport = true;");
    EXPECT_EQ(f.page->scripts.last(), "if (window.Vantry) { window.Vantry.isDOCXExport = false; }");
    // The HTML is requested only after the last picture has been fetched.
    EXPECT_TRUE(f.page->scripts.indexOf("Vantry.document.getHTML()") > f.page->scripts.indexOf("picture 2"));

    // The exact count guards the set of properties as a whole, so adding or dropping one means
    // changing this number as well.
    EXPECT_EQ(controller.properties.size(), 15);
    EXPECT_EQ(controller.properties.value("title"), "Doc");
    EXPECT_EQ(controller.properties.value("author"), "Ann");
    EXPECT_EQ(controller.properties.value("bottomRight"), "%page");
    // This test gives the document a base URL and no separate file URL, and the converter still
    // receives the full path.
    EXPECT_EQ(controller.properties.value("filePath"), f.dir + "/doc.md");
    EXPECT_EQ(controller.properties.value("criticType"), "");
    EXPECT_TRUE(controller.page.startsWith("<!DOCTYPE html><html lang=\""));
    // The page's body is placed unchanged inside a complete HTML document whose title comes from
    // the metadata.
    EXPECT_TRUE(controller.page.contains("<title>Doc</title></head>\n<body>\n<p>hello</p>\n</body>"));
    EXPECT_EQ(controller.stylePath, "");
}

TEST(DOCXExport, WritesThePackageFromThePreview) {
    Fixture f;
    // With no pictures the page reports a count of 0, so this export has no diagrams to fetch.
    f.page->pictures.clear();
    f.page->body = "<h1>Head</h1><p>text</p>";
    // The title holds characters that XML reserves, so it shows whether the package's properties
    // are escaped. The word "body" differs from the page's "text", which proves that the content
    // comes from the preview and not from the document's source.
    f.document.setText("Title: A <b> & c\n\nbody");
    // The bytes "old" are no zip archive, so opening the reader below succeeds only if the export
    // replaced the file.
    writeFile(f.dir + "/a.docx", "old");
    VTError error;
    ASSERT_TRUE(MarkdownExportController::sharedController().exportDOCXFromDocument(f.document, f.target("a.docx"), &error))
        << error.message.toStdString();
    auto reader = TWZipReader::zipReaderWithFile(f.dir + "/a.docx");
    ASSERT_TRUE(reader);
    // A missing entry becomes an empty text, so the check fails with a message instead of reading
    // an absent value.
    EXPECT_TRUE(reader->extractFile("word/document.xml").value_or("").contains("text"));
    EXPECT_TRUE(reader->extractFile("docProps/core.xml").value_or("").contains("A &lt;b&gt; &amp; c"));
}

// The user hears which file could not be saved and the system's reason, and keeps the old file.
TEST(DOCXExport, AFullOrReadOnlyDiskNamesTheFileAndTheReason) {
    // Each row pairs a label with the system error expected at the end of the message.
    const struct {
        const char* name;
        int reason;
    } cases[] = {{"full", ENOSPC}, {"read-only", EROFS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.page->pictures.clear();
        f.page->body = "<p>" + QString(40000, u'w') + "</p>";
        // The disk is declared after the fixture and so goes away before it. The old file is
        // written between making the disk and filling or locking it, because neither state would
        // accept it later.
        testsupport::SmallDisk disk(f.dir, 128 * 1024);
        ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
        writeFile(f.dir + "/a.docx", "old");
        ASSERT_TRUE(c.reason == ENOSPC ? disk.fill(0) : disk.makeReadOnly());
        VTError error;
        EXPECT_FALSE(MarkdownExportController::sharedController().exportDOCXFromDocument(f.document, f.target("a.docx"),
                                                                                          &error));
        // The message is the full path, a colon and the system's own text for the error, so both
        // ends are checked and nothing depends on the language of that text.
        EXPECT_TRUE(error.message.startsWith("Could not save " + f.dir + "/a.docx: ")) << error.message.toStdString();
        EXPECT_TRUE(error.message.endsWith(QString::fromLocal8Bit(std::strerror(c.reason)))) << error.message.toStdString();
        EXPECT_EQ(testsupport::readFile(f.dir + "/a.docx"), "old");
        // Hidden files are listed too, so a staged copy left behind under a dotted name would be
        // noticed. The file ".filler" belongs to the full disk and is taken out before comparing.
        QStringList left = QDir(f.dir).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(".filler");
        EXPECT_EQ(left, QStringList{"a.docx"});
    }
}

TEST(EPUBExport, SynchronousWithCoverCreatorAndDate) {
    Fixture f;
    f.page->body = "<h1>Chapter</h1><p>words</p>";
    QDir().mkpath(f.dir + "/img");
    QImage cover(60, 90, QImage::Format_RGB32);
    cover.fill(Qt::darkBlue);
    ASSERT_TRUE(cover.save(f.dir + "/img/c.png"));
    // The empty "coverimage" entry must not end the search for a cover, so "cover" is used. Its
    // relative path is resolved against the folder of the base URL set below.
    f.document.setText("Title: Book\ncoverimage:\ncover: img/c.png\ndate: 2021-03-04\n\nbody");
    f.document.setBaseURL(QUrl::fromLocalFile(f.dir + "/doc.md"));
    VTError error;
    ASSERT_TRUE(MarkdownExportController::sharedController().exportEPUBFromDocument(f.document, f.target("b.epub"), &error))
        << error.message.toStdString();
    auto reader = TWZipReader::zipReaderWithFile(f.dir + "/b.epub");
    ASSERT_TRUE(reader);
    QString opf;
    // The package file is found by its ending, so the test does not depend on its name or folder
    // inside the archive.
    reader->recurseWithBlock([&](TWZipReader& r, const QString& name, bool&) {
        if (name.endsWith(".opf")) opf = QString::fromUtf8(r.extractCurrentEntry());
    });
    EXPECT_TRUE(opf.contains("<dc:title>Book</dc:title>")) << opf.toStdString();
    EXPECT_TRUE(opf.contains("cover")) << opf.toStdString();
    EXPECT_TRUE(opf.contains("2021-03-04T00:00:00Z")) << opf.toStdString();
    // No author anywhere: the user's name from the password database; never the login name
    // (a system account's entry that repeats it names no writer, and the book has no creator).
    const passwd* pw = getpwuid(getuid());
    // The password entry holds several fields separated by commas, with the full name first: "Full
    // Name,Room 4" gives "Full Name".
    const QString full = QString::fromLocal8Bit(pw->pw_gecos).section(',', 0, 0).trimmed();
    const QString login = QString::fromLocal8Bit(pw->pw_name);
    // Letter case is ignored in the comparison, so an entry "Daemon" for the login "daemon" also
    // counts as a repeated login name and gives no creator.
    EXPECT_EQ(MarkdownExportController::epubCreatorForDocument(f.document),
              full.compare(login, Qt::CaseInsensitive) == 0 ? QString() : full);
    EXPECT_NE(MarkdownExportController::epubCreatorForDocument(f.document), login);
    // An author stored in the preferences is preferred to the name from the password database.
    defaults().setObject(QStringLiteral("Pen Name"), QStringLiteral("epubAuthor"));
    EXPECT_EQ(MarkdownExportController::epubCreatorForDocument(f.document), "Pen Name");
    // A cover that is not there is no failure, just no cover.
    f.document.setText("Title: Book\ncover: ~/no/such.png\n\nbody");
    EXPECT_EQ(MarkdownExportController::epubCoverPathForDocument(f.document), std::nullopt);
}

// A picture of the document that cannot be written into the package (the private folder the
// package is made in is full) fails the export and names the picture, where the file was made
// without it; with room for it the same export carries it.
TEST(PackageExports, APictureThatCannotBeCopiedFailsTheExport) {
    Fixture f;
    // Noise does not compress: the file is about 1.9 MB.
    ASSERT_TRUE(noise(800).save(f.dir + "/big.png"));
    // Without diagrams on the page, the only picture that can fail in either format is the one in
    // the body.
    f.page->pictures.clear();
    // The picture is named by a relative path and is found through the document's base URL.
    f.page->body = "<h1>Chapter</h1><p><img src=\"big.png\" alt=\"the big picture\"></p>";
    f.document.setText("Title: Book\n\nbody");
    f.document.setBaseURL(QUrl::fromLocalFile(f.dir + "/doc.md"));
    MarkdownExportController& controller = MarkdownExportController::sharedController();
    for (const QString format : {"epub", "docx"}) {
        SCOPED_TRACE(format.toStdString());
        const QString path = f.dir + "/b." + format;
        // Both formats run through one call, so the failing and the succeeding export differ only
        // in the space that is available.
        auto exportIt = [&](VTError* error) {
            return format == "epub" ? controller.exportEPUBFromDocument(f.document, QUrl::fromLocalFile(path), error)
                                    : controller.exportDOCXFromDocument(f.document, QUrl::fromLocalFile(path), error);
        };
        {
            // The disk lies over the private folder and holds 1 MB, less than the 1.9 MB picture.
            // It disappears at the end of this block, which gives the second export its room.
            testsupport::SmallDisk disk(platform::privateTempFolder(), 1024 * 1024);
            ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
            VTError error;
            EXPECT_FALSE(exportIt(&error));
            EXPECT_TRUE(error.message.contains("big.png") &&
                        error.message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                << error.message.toStdString();
            // A failed export leaves no file at the target, not even a partial one.
            EXPECT_FALSE(QFileInfo::exists(path));
            // The working files are gone as well. This has to be checked inside the block, while
            // the small disk is still the folder being listed.
            EXPECT_EQ(QDir(platform::privateTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
        VTError error;
        ASSERT_TRUE(exportIt(&error)) << error.message.toStdString();
        if (format == "epub") {
            auto reader = TWZipReader::zipReaderWithFile(path);
            ASSERT_TRUE(reader);
            EXPECT_TRUE(reader->extractFile("OEBPS/images/big.png").has_value());
            // A picture that is present but not declared properly would pass the check above, so
            // the finished book also goes through the EPUB checker.
            const exporttest::EpubVerdict verdict = exporttest::epubcheck(path);
            EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
        } else {
            EXPECT_EQ(exporttest::pythonDocx(path).value("pictures").toInt(), 1);
        }
    }
}

// A diagram the Word export cannot draw into its package (the private folder is full) fails the
// export and names the diagram, where the file was made without it; with room it is inside.
TEST(PackageExports, ADiagramThatCannotBeDrawnFailsTheWordExport) {
    Fixture f;
    // Noise does not compress: drawn at twice its size, the diagram is a picture of about 2 MB.
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && noise(400).save(&buffer, "PNG"));
    // The noise is embedded as a data URL inside the SVG, so drawing the diagram needs no other
    // file and only the drawn result has to be written.
    const QString svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                        "width=\"400\" height=\"400\" viewBox=\"0 0 400 400\">"
                        "<image width=\"400\" height=\"400\" xlink:href=\"data:image/png;base64," +
                        QString::fromLatin1(png.toBase64()) + "\"/></svg>";
    f.page->pictures.clear();  // the page supplies no drawing of its own
    f.page->body = "<p>before</p><div class=\"diagram-container\">" + svg + "</div><p>after</p>";
    f.document.setText("body");
    f.document.setBaseURL(QUrl::fromLocalFile(f.dir + "/doc.md"));
    MarkdownExportController& controller = MarkdownExportController::sharedController();
    const QString path = f.dir + "/d.docx";
    {
        // The drawn picture of about 2 MB does not fit on a disk of 1 MB, so the failure comes at
        // writing the drawing.
        testsupport::SmallDisk disk(platform::privateTempFolder(), 1024 * 1024);
        ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
        VTError error;
        EXPECT_FALSE(controller.exportDOCXFromDocument(f.document, QUrl::fromLocalFile(path), &error));
        // Diagrams are counted from 1 in the message, although the page's scripts and the picture
        // paths count from 0.
        EXPECT_EQ(error.message, "The diagram number 1 of the page could not be drawn for the Word file.");
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // A fresh error object keeps the text of the expected failure out of this export's report.
    VTError error;
    ASSERT_TRUE(controller.exportDOCXFromDocument(f.document, QUrl::fromLocalFile(path), &error))
        << error.message.toStdString();
    const QJsonObject docx = exporttest::pythonDocx(path);
    EXPECT_EQ(docx.value("pictures").toInt(), 1);
}

// A picture of the document's own larger than a file carries (a sparse file: its size is all
// that counts) fails each export that would leave it out, naming it; the old file stays.
TEST(PackageExports, APictureTooLargeForTheFileFailsTheExport) {
    Fixture f;
    {
        QFile big(f.dir + "/huge.png");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // The file starts with real PNG bytes and is then stretched to 65 MB, one more than the
        // limit named in the message, so that its size and not its format is the reason for the
        // refusal.
        big.write(exporttest::pngBytes(Qt::red));
        ASSERT_TRUE(big.resize(65LL * 1024 * 1024));
    }
    writeFile(f.dir + "/doc.md", "body");
    f.page->pictures.clear();
    f.page->body = "<p>see <img src=\"huge.png\" alt=\"the huge picture\"> here</p>";
    // The same content is supplied both as a body and as a whole page, so the picture is met
    // whichever of the two an export reads.
    f.page->page = "<html><head></head><body>" + f.page->body + "</body></html>";
    f.document.setText("Title: Book\n\nbody");
    f.document.setBaseURL(QUrl::fromLocalFile(f.dir + "/doc.md"));
    f.document.setFileURL(QUrl::fromLocalFile(f.dir + "/doc.md"));
    MarkdownExportController& controller = MarkdownExportController::sharedController();
    for (const QString format : {"epub", "docx", "rtf", "rtfd", "odt"}) {
        SCOPED_TRACE(format.toStdString());
        // An RTFD is a folder with its text inside.
        const QString path = f.dir + "/old." + format, oldFile = format == "rtfd" ? path + "/TXT.rtf" : path;
        // Every format starts with an existing target, which makes it visible if a failing export
        // touches it.
        writeFile(oldFile, "old");
        const QUrl url = QUrl::fromLocalFile(path);
        VTError error;
        // The last branch serves "odt", so a format added to the list needs its own branch before
        // it.
        const bool ok = format == "epub"   ? controller.exportEPUBFromDocument(f.document, url, &error)
                        : format == "docx" ? controller.exportDOCXFromDocument(f.document, url, &error)
                        : format == "rtf"  ? controller.exportRTFFromDocument(f.document, url, &error)
                        : format == "rtfd" ? controller.exportRTFDFromDocument(f.document, url, &error)
                                           : controller.exportODTFromDocument(f.document, url, &error);
        EXPECT_FALSE(ok);
        // The full path is expected although the page names only "huge.png", so the user can find
        // the file.
        EXPECT_TRUE(error.message.contains(f.dir + "/huge.png") && error.message.contains("larger than 64 MB"))
            << error.message.toStdString();
        EXPECT_EQ(testsupport::readFile(oldFile), "old");
    }
}

TEST(EPUBExport, AsynchronousAnswersAtOnceAndReportsOnTheMainThread) {
    Fixture f;
    f.page->body = "<p>async</p>";
    f.document.setText("Title: Later\n\nbody");
    // The callback writes to these locals by reference, and running the loop below keeps them
    // alive until the report has come.
    bool reported = false, ok = false;
    QEventLoop loop;
    // The target folder does not exist, so the export has to fail. The call still returns true,
    // because it tells only that the work was started, and the failure arrives through the
    // callback.
    const bool started = MarkdownExportController::sharedController().exportEPUBFromDocumentWithCompletion(
        f.document, QUrl::fromLocalFile("/no/such/folder/x.epub"), [&](bool success, const VTError&) {
            reported = true;
            ok = success;
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            loop.quit();
        });
    EXPECT_TRUE(started);
    // If no report comes, the loop ends after a minute with reported still false, so the test
    // fails instead of hanging.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(reported);
    EXPECT_FALSE(ok);
}

// Runs the application's real page script in a web view, where the other tests use prepared
// answers, and feeds its results to the same function that collects the diagram pictures.
TEST(PageScript, AnswersTheHTMLAndTheDiagramPictures) {
    const auto script = platform::ResourceLocator::readResource(QStringLiteral("vantry.min"), QStringLiteral("js"));
    ASSERT_TRUE(script.hasValue());
    platform::WebView view;
    view.resize(800, 600);
    QEventLoop loop;
    // The signal is connected before the page is loaded, so the end of a quick load cannot be
    // missed. The timer bounds the wait if the page never finishes.
    QObject::connect(&view, &platform::WebView::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(testsupport::kEndsWithin, &loop, &QEventLoop::quit);
    const QString svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"40\" viewBox=\"0 0 50 40\">"
                        "<rect width=\"50\" height=\"40\" fill=\"#00ff00\"/></svg>";
    const QString folder = scratchDir("page");
    // The script lies beside the base URL of the page, so the relative name in its script tag can
    // be resolved.
    writeFile(folder + "/vantry.min.js", *script.value);
    // The page holds the same drawing twice, once in a diagram container and once bare. Both count
    // as diagrams, hence the two paths below.
    view.loadHtml("<!DOCTYPE html><html><head><script src=\"vantry.min.js\"></script></head><body><div "
                  "id=\"wrapper\"><p>hi</p><div class=\"diagram-container\">" + svg + "</div>" + svg +
                      "</div></body></html>",
                  QUrl::fromLocalFile(folder + "/doc.md"));
    loop.exec();
    // Has the form the picture export expects from its callback, and gives an empty text when the
    // page does not answer within five seconds.
    auto evaluate = [&](const QString& js) {
        const auto v = platform::runJavaScriptSync(&view, js, std::chrono::milliseconds(5000));
        return v ? v->toString() : QString();
    };
    // The answer starts with the content of the wrapper, without the wrapper element itself.
    EXPECT_TRUE(evaluate("Vantry.document.getHTML()").startsWith("<p>hi</p>"));
    const QStringList paths = MarkdownExportController::exportMermaidDiagramPNGPaths(evaluate);
    ASSERT_EQ(paths.size(), 2);
    for (const QString& path : paths) {
        ASSERT_FALSE(path.isEmpty());
        const QImage image(path);
        // The drawing of 50 by 40 is exported at twice its size, 100 by 80, so the pixel at 50, 40
        // is its centre and shows the fill colour.
        EXPECT_EQ(image.size(), QSize(100, 80));
        EXPECT_EQ(image.pixelColor(50, 40), QColor(0, 255, 0));
    }
}
