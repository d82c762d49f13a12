// Pictures of the Word export: sources, temporary files, sizes, the drawing run and the
// utilities the header and footer share with them.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "app/epub_docx/tests/WordTestSupport.h"
#include "app/export/tests/ExportTestSupport.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TimeBounds.h"

namespace {

// Encodes a plain blue picture of w by h pixels in memory, so the tests need no image files of
// their own. The format name goes to Qt's image writers; WEBP is only available where Qt's plugin
// for it is installed.
QByteArray imageBytes(int w, int h, const char* format) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// QFile creates no folders, so the folder of the path has to exist first. The assertion ends only
// this helper when the file can't be opened, and the calling test goes on with the failure
// recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The img elements of the HTML converted one by one, in a fresh state.
QStringList convertImages(const QString& html, const QString& baseDir) {
    // The converter keeps its image map and its counters in static state. Resetting here lets each
    // call start again at rId10 with an empty map, and the state stays readable after the return,
    // which the tests use to check what was registered.
    VTWordConverter::resetCounters();
    xmlDocPtr doc = VTWordConverter::parseHTML(QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>"));
    QStringList out;
    QList<xmlNode*> stack{xmlDocGetRootElement(doc)};
    while (!stack.isEmpty()) {
        xmlNode* n = stack.takeFirst();
        // The root is null when the text could not be parsed into a document; the loop then ends
        // with no runs.
        if (!n) continue;
        // Every img adds one entry, an empty string when the picture is left out, so runs[i]
        // belongs to the i-th img of the HTML.
        if (WordMarkup::nameIs(n, "img")) out << VTWordConverter::processImage(n, baseDir);
        QList<xmlNode*> kids;
        for (xmlNode* c = n->children; c; c = c->next) kids << c;
        // Children go in front of the waiting nodes, which gives document order: in <p><img
        // A></p><img B> the walk reaches A before B.
        stack = kids + stack;
    }
    // The runs are strings of their own, so they outlive the tree they were made from.
    xmlFreeDoc(doc);
    return out;
}

// Gives a bare run a root that declares w, r and wp, since it is not namespace-correct XML alone.
// The prefix a is not declared here, so the run has to bring that declaration itself.
QString drawingPart(const QString& run) {
    return QStringLiteral("<w:p xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                          "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">") +
           run + QStringLiteral("</w:p>");
}

const char* kDrawingNamespaces =
    "declare namespace wp='http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing';";

}  // namespace

TEST(WordImages, DrawingRunIsOneWellFormedInlinePicture) {
    const QString run = VTWordConverter::wordDrawingRunXML(QStringLiteral("Image"), QStringLiteral("rId10"),
                                                           QStringLiteral("1"), 952500, 476250);
    wordtest::Xml xml(drawingPart(run).toUtf8());
    ASSERT_TRUE(xml.ok());
    (void)kDrawingNamespaces;
    EXPECT_EQ(xml.count("//w:r"), 1);
    // local-name() compares the name without its namespace, so these paths work without a
    // registered prefix for wp.
    EXPECT_EQ(xml.count("//w:r/w:drawing/*[local-name()='inline']"), 1);
    EXPECT_EQ(xml.string("//*[local-name()='extent']/@cx"), "952500");
    EXPECT_EQ(xml.string("//*[local-name()='extent']/@cy"), "476250");
    EXPECT_EQ(xml.string("//*[local-name()='docPr']/@name"), "Image");
    // The one id argument ends up on both docPr and cNvPr.
    EXPECT_EQ(xml.string("//*[local-name()='docPr']/@id"), "1");
    EXPECT_EQ(xml.string("//*[local-name()='cNvPr']/@id"), "1");
    EXPECT_EQ(xml.string("//a:blip/@r:embed"), "rId10");
    EXPECT_EQ(xml.string("//a:xfrm/a:ext/@cx"), "952500");
    // An inline picture flows with the text, so its transform carries a size but no offset.
    EXPECT_EQ(xml.count("//a:xfrm/a:off"), 0);
    // This variant takes no name: both name attributes become "Logo", and only the relationship,
    // the id and the size come from the caller.
    const QString logo = VTWordConverter::wordDrawingRunXMLWithRelId(QStringLiteral("rId12"), QStringLiteral("3"), 10, 20);
    wordtest::Xml logoXml(drawingPart(logo).toUtf8());
    EXPECT_EQ(logoXml.strings("//*[local-name()='docPr' or local-name()='cNvPr']/@name"),
              QStringList({"Logo", "Logo"}));
}

TEST(WordImages, LocalFilesAreRegisteredOnceAndSizedInEMU) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("images"));
    writeFile(dir.filePath("images/a b.png"), imageBytes(100, 50, "PNG"));
    // Three spellings lead to one file: %20 is decoded and the query ?v=2 is dropped. They must
    // therefore share one map entry and one relationship, although each img still gets a run of
    // its own.
    const QStringList runs = convertImages(
        "<img src=\"images/a%20b.png?v=2\"><img src=\"images/a b.png\">"
        "<img src=\"images/a b.png\" class=\"mermaid-exported-image\">",
        dir.path());
    // Asserted rather than expected, because the lines below index into runs and would read past
    // its end.
    ASSERT_EQ(runs.size(), 3);
    const auto& map = VTWordConverter::state().imageMap;
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(map[0].relationshipId, "rId10");
    EXPECT_EQ(map[0].id, "1");
    EXPECT_EQ(map[0].extension, "png");
    for (const QString& run : runs) EXPECT_TRUE(run.contains("r:embed=\"rId10\"")) << run.toStdString();
    // At 96 pixels per inch one pixel is 914400 / 96 = 9525 EMU, so 100 x 50 pixels become 952500
    // x 476250.
    EXPECT_TRUE(runs[0].contains("<wp:extent cx=\"952500\" cy=\"476250\"/>"));
    // The mermaid class widens the picture to the text width of the page: 12240 - 2 * 1440 = 9360
    // twips, at 635 EMU each 5943600. The height follows the ratio of the picture, 5943600 * 50 /
    // 100 = 2971800.
    EXPECT_TRUE(runs[2].contains("<wp:extent cx=\"5943600\" cy=\"2971800\"/>"));
    // The package names it media/image1.png.
    QTemporaryDir out;
    // Works from the image map that convertImages left behind, so it has to run before the next
    // reset. The target starts empty, which means the media folder comes from this call; the file
    // name is built from the entry's id and extension.
    VTWordConverter::copyImageFilesToWordDirectory(out.path());
    EXPECT_TRUE(QFileInfo::exists(out.filePath("media/image1.png")));
}

TEST(WordImages, ExtensionComesFromTheBytesAndOtherFormatsBecomePNG) {
    QTemporaryDir dir;
    writeFile(dir.filePath("photo.png"), imageBytes(8, 4, "JPEG"));   // named png, is JPEG
    writeFile(dir.filePath("pic.bmp"), imageBytes(8, 4, "BMP"));
    writeFile(dir.filePath("pic.webp"), imageBytes(8, 4, "WEBP"));
    writeFile(dir.filePath("icon.svg"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><rect width=\"30\" height=\"20\" "
              "fill=\"red\"/></svg>");
    writeFile(dir.filePath("broken.png"), "not an image");
    const struct {
        const char* src;
        const char* extension;  // "" when the picture is left out
    } cases[] = {{"photo.png", "jpg"}, {"pic.bmp", "png"}, {"pic.webp", "png"}, {"icon.svg", "png"}, {"broken.png", ""},
                 {"missing.png", ""}};
    // convertImages resets the state on each pass, so the map holds the picture of the current
    // case alone.
    for (const auto& c : cases) {
        const QStringList runs = convertImages(QStringLiteral("<img src=\"%1\">").arg(c.src), dir.path());
        const auto& map = VTWordConverter::state().imageMap;
        if (!*c.extension) {
            // A picture that can't be read gives an empty run and no map entry, so neither the
            // document nor the package refers to a file that isn't there.
            EXPECT_EQ(runs, QStringList{QString()}) << c.src;
            EXPECT_TRUE(map.isEmpty()) << c.src;
            continue;
        }
        ASSERT_EQ(map.size(), 1) << c.src;
        EXPECT_EQ(map[0].extension, QLatin1String(c.extension)) << c.src;
        // The map entry has to name a file that still exists after the element was converted,
        // because the copying into the package happens later.
        QFile stored(map[0].path);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << c.src;
        if (QLatin1String(c.extension) == QLatin1String("png")) {
            // Checks the content and not just the extension: a BMP stored under a png name would
            // fail here. The hex escape ends at the P, which is no hex digit, so the literal is
            // the byte 0x89 followed by "PNG".
            EXPECT_TRUE(stored.readAll().startsWith("\x89PNG")) << c.src;
        }
    }
}

TEST(WordImages, DataURLsDecodeAndTheirFilesGoWithTheConversion) {
    const QString jpeg = QString::fromLatin1(imageBytes(4, 4, "JPEG").toBase64());
    QString wrapped = jpeg;
    // Base64 in HTML may be wrapped over lines. The break and the space land inside the data, and
    // the decoder has to skip them.
    wrapped.insert(10, "\n ");
    const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    // Here the extension follows the media type, regardless of case, so image/JPG gives "jpeg"
    // where the bytes of a local file give "jpg". SVG arrives percent-encoded without base64 and
    // is turned into PNG. A URL without a comma, or with nothing after it, is left out.
    const struct {
        QString src;
        const char* extension;
    } cases[] = {
        {"data:image/JPG;base64," + jpeg, "jpeg"},
        {"data:image/jpeg;base64," + wrapped, "jpeg"},
        {"data:image/png;base64," + QString::fromLatin1(imageBytes(4, 4, "PNG").toBase64()), "png"},
        {"data:image/svg+xml," + QString::fromLatin1(QUrl::toPercentEncoding(svg)), "png"},
        {"data:image/png;base64", ""},
        {"data:image/png;base64,", ""},
    };
    for (const auto& c : cases) {
        // The value is escaped because it stands inside a quoted attribute. The percent signs of
        // the SVG URL do no harm, as this single arg call does not scan the inserted text for
        // placeholders.
        const QStringList runs = convertImages(QStringLiteral("<img src=\"%1\">").arg(c.src.toHtmlEscaped()), QString());
        const auto& map = VTWordConverter::state().imageMap;
        if (!*c.extension) {
            EXPECT_TRUE(map.isEmpty()) << c.src.left(40).toStdString();
            continue;
        }
        ASSERT_EQ(map.size(), 1) << c.src.left(40).toStdString();
        EXPECT_EQ(map[0].extension, QLatin1String(c.extension)) << c.src.left(40).toStdString();
        // Decoded data has no file of its own, so it is written to the private temporary folder.
        // The name prefix matters, since the cleanup check further down looks for leftovers by it.
        EXPECT_TRUE(map[0].path.startsWith(platform::privateTempFolder()));
        EXPECT_TRUE(QFileInfo(map[0].path).fileName().startsWith("vantry-docx-img-"));
    }
    // A whole conversion leaves none of its temporary pictures behind.
    QTemporaryDir out;
    const QString page = QStringLiteral("<p><img src=\"data:image/png;base64,%1\"></p>")
                             .arg(QString::fromLatin1(imageBytes(4, 4, "PNG").toBase64()));
    VTError error;
    ASSERT_TRUE(VTWordConverter::convertHTMLToWord(page, std::nullopt, out.filePath("a.docx"), {}, &error, QString(), QString()))
        << error.message.toStdString();
    // The listing covers the whole folder, so a picture left over from the loop above fails it
    // just like one from this conversion.
    EXPECT_TRUE(QDir(platform::privateTempFolder()).entryList({"vantry-docx-img-*"}, QDir::Files).isEmpty());
    const auto entries = wordtest::readPackage(out.filePath("a.docx"));
    EXPECT_TRUE(entries.contains("word/media/image1.png"));
    wordtest::Xml rels(entries.value("word/_rels/document.xml.rels"));
    // Relationship targets are relative to the word folder, hence no "word/" in front of media.
    EXPECT_EQ(rels.string("//rel:Relationship[@Id='rId10']/@Target"), "media/image1.png");
}

TEST(WordImages, RemoteImagesDownloadWithinTheirBound) {
    exporttest::LoopbackServer server;
    // Bounds a download at 800 ms, so that /slow.png is given up instead of holding up the
    // conversion.
    VTWordConverter::setDownloadTimeoutMs(800);
    QElapsedTimer timer;
    timer.start();
    const QStringList runs = convertImages(
        QStringLiteral("<img src=\"%1\"><img src=\"%2\"><img src=\"%3\"><img src=\"HTTP://x/y.png\">")
            .arg(server.url("/ok.png"), server.url("/missing.png"), server.url("/slow.png")),
        QString());
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    ASSERT_EQ(runs.size(), 4);
    EXPECT_TRUE(runs[0].contains("<w:drawing>"));
    // A failed or late download drops only its own picture; its empty run keeps the place and the
    // remaining images are still handled.
    EXPECT_EQ(runs[1], QString());
    EXPECT_EQ(runs[2], QString());
    EXPECT_EQ(runs[3], QString());  // a scheme in capitals is a local path, and there is none
    ASSERT_EQ(VTWordConverter::state().imageMap.size(), 1);
    EXPECT_EQ(VTWordConverter::state().imageMap[0].extension, "png");
    VTError error;
    // A URL without a host fails and fills the error. Its domain differs from the one the zip
    // functions report, "VTWordConverterErrorDomain".
    EXPECT_FALSE(VTWordConverter::downloadRemoteImage("http://", &error));
    EXPECT_EQ(error.domain, "VTWordConverter");
    EXPECT_EQ(error.code, 1);
}

TEST(WordImages, SmallUtilities) {
    EXPECT_EQ(VTWordConverter::imageExtensionForData("GIF89a.."), "gif");
    EXPECT_EQ(VTWordConverter::imageExtensionForData(QByteArray("\xFF\xD8\xFF\xE0", 4)), "jpg");
    // Too short for the GIF signature, so the fallback png applies, as it does for empty data.
    EXPECT_EQ(VTWordConverter::imageExtensionForData("GIF"), "png");
    EXPECT_EQ(VTWordConverter::imageExtensionForData(QByteArray()), "png");

    // Case carries the meaning on both sides and is swapped between them: %m is the month and
    // becomes MM, while %M is the minute and becomes mm.
    EXPECT_EQ(VTWordConverter::convertStrftimeToNSDateFormat("%d.%m.%Y %H:%M"), "dd.MM.yyyy HH:mm");
    EXPECT_EQ(VTWordConverter::convertStrftimeToNSDateFormat("%e %B"), "d MMMM");
    EXPECT_EQ(VTWordConverter::convertStrftimeToNSDateFormat("%A, %I:%M %p"), "EEEE, hh:mm a");

    // Each entity is resolved once. "&amp;lt;" has to end as "&lt;" and not as "<", or text that
    // was escaped twice would turn into markup.
    EXPECT_EQ(VTWordConverter::unescapeHTMLEntities(QString("&lt;mi&gt;a&amp;lt;&quot;&apos;")), "<mi>a&lt;\"'");
    EXPECT_EQ(VTWordConverter::unescapeHTMLEntities(std::nullopt), "");

    const QString field = QStringLiteral("<w:fldSimple w:instr=\"PAGE\"/>");
    // The content is split at the field: its markup passes through untouched, while the text
    // around it is escaped and wrapped in runs. xml:space keeps the blank after "Page", which Word
    // would otherwise trim.
    EXPECT_EQ(VTWordConverter::wordRunsFromContent("Page " + field + " <&>"),
              "<w:r><w:t xml:space=\"preserve\">Page </w:t></w:r>" + field +
                  "<w:r><w:t xml:space=\"preserve\"> &lt;&amp;&gt;</w:t></w:r>");
    EXPECT_EQ(VTWordConverter::wordRunsFromContent(QString()), "");

    QVariantMap blank{{"topLeft", "  "}, {"bottomRight", "\n"}};
    // Blanks and line breaks count as no content. This has to be checked before the logo is
    // stored, because a logo alone makes the answer true.
    EXPECT_FALSE(VTWordConverter::headerFooterPropertiesHaveContent(blank));
    platform::UserDefaults::standardUserDefaults().setObject(QByteArray("logo"), QStringLiteral("headerFooterLogo"));
    EXPECT_TRUE(VTWordConverter::headerFooterPropertiesHaveContent(blank));
    EXPECT_TRUE(VTWordConverter::headerFooterPropertiesHaveContent({{"bottomCenter", "%page"}}));
}
