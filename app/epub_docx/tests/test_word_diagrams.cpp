// Diagrams into pictures and the clean-up of the page before the Word conversion.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QThread>

#include "app/epub_docx/tests/WordTestSupport.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

const QString kSquare = QStringLiteral(
    "<svg viewBox=\"0 0 640 480\"><rect width=\"640\" height=\"480\" fill=\"#ff0000\"/></svg>");

QSize pngSize(const QString& path) { return QImageReader(path).size(); }

QString writePNG(const QString& name) {
    const QString path = QDir(platform::privateTempFolder()).filePath(name);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.save(path, "PNG");
    return path;
}

}  // namespace

TEST(WordDiagrams, SizeFromTheSVGText) {
    const struct {
        const char* svg;
        double w, h;
    } cases[] = {
        {"<svg viewBox=\"0 0 640 480\">", 640, 480},
        {"<svg width=\"100%\" viewBox=\"-8 -8 300.5 200\">", 300.5, 200},
        {"<svg width=\"120\" height=\"80\">", 120, 80},
        {"<svg width=\"120\" style=\"width: 300px; height: 90px\">", 300, 90},
        {"<svg width=\"120\">", 120, 0},
        {"<svg>", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const QSizeF size = VTWordConverter::sizeFromMermaidSVGElement(QLatin1String(c.svg));
        EXPECT_DOUBLE_EQ(size.width(), c.w) << c.svg;
        EXPECT_DOUBLE_EQ(size.height(), c.h) << c.svg;
    }
}

TEST(WordDiagrams, RasterisedAtTwiceTheSizeOnWhite) {
    VTWordConverter::resetCounters();
    const auto square = VTWordConverter::pngTempPathFromSVGXml(kSquare);
    ASSERT_TRUE(square);
    EXPECT_TRUE(QFileInfo(*square).fileName().startsWith("vantry-mermaid-"));
    EXPECT_EQ(pngSize(*square), QSize(1280, 960));
    const QImage red(*square);
    EXPECT_EQ(red.pixelColor(640, 480), QColor(Qt::red));
    const auto unsized = VTWordConverter::pngTempPathFromSVGXml(
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></svg>"));
    ASSERT_TRUE(unsized);
    EXPECT_EQ(pngSize(*unsized), QSize(1600, 1200));
    EXPECT_EQ(QImage(*unsized).pixelColor(1500, 1100), QColor(Qt::white));
    // Huge sizes stay within the pixel budget.
    const QSize huge = VTWordConverter::rasterPixelSizeForPointSize(QSizeF(100000, 100000));
    EXPECT_LE(qint64(huge.width()) * huge.height(), VTWordConverter::kMaxRasterPixels);
    EXPECT_EQ(VTWordConverter::pngTempPathFromSVGXml(QString()), std::nullopt);
    VTWordConverter::removeTemporaryFiles();
    EXPECT_FALSE(QFileInfo::exists(*square));
}

TEST(WordDiagrams, ContainersAreReplacedWholeOnlyWhenTheyHoldTheSVG) {
    VTWordConverter::resetCounters();
    const QString supplied = writePNG("supplied.png");
    VTWordConverter::setMermaidExportImagePaths({supplied, supplied, supplied, supplied});
    const QString buttons =
        "<button class=\"diagram-zoom-btn\">-</button> <button class=\"diagram-zoom-btn\">+</button>"
        "<button class=\"diagram-zoom-btn\">r</button>";
    const struct {
        QString html;
        QString expected;  // "#" stands for the replacement paragraph, "%" for a picture in the text
    } cases[] = {
        {"<p>a</p><div class=\"diagram-container\">" + kSquare + buttons + "\n</div><p>b</p>", "<p>a</p>#<p>b</p>"},
        // Drawn in an element of its own (raw HTML the page draws a diagram in).
        {"<p>a</p><div class='x Mermaid' data-processed=\"true\">" + kSquare + " </DIV><p>b</p>", "<p>a</p>#<p>b</p>"},
        // An SVG of the document's own stays where it stood, at its size, in a sentence too.
        {"<p>a</p>" + kSquare + "<p>b</p>", "<p>a</p>%<p>b</p>"},
        {"<p>an icon " + kSquare + " in a sentence</p>", "<p>an icon % in a sentence</p>"},
        {"<div class=\"mermaidish\" title=\"mermaid\">" + kSquare + "</div>", "<div class=\"mermaidish\" title=\"mermaid\">%</div>"},
        {"<div class=\"mermaid\">" + kSquare + "<p>x</p></div>", "<div class=\"mermaid\">%<p>x</p></div>"},
        // The container start belongs to an earlier diagram: the text between stays.
        {"<div class=\"diagram-container\">" + kSquare + "</div><p>keep me</p><span>" + kSquare + "</span>",
         "#<p>keep me</p><span>%</span>"},
        {"<p>no pictures</p>", "<p>no pictures</p>"},
        // Drawn where its source stood: the code block goes with it, also when a value of its tag
        // names the tag again or holds ">".
        {"<p>a</p><pre><code class=\"mermaid\" data-processed=\"true\" data-x='a > <code b'>" + kSquare +
             "</code></pre><p>b</p>",
         "<p>a</p>#<p>b</p>"},
        {"<PRE class=\"x\">\n<CODE>" + kSquare + "\n</CODE> </PRE>", "#"},
        // Code that holds text besides the picture, or a tag named otherwise, stays, and the
        // picture is one of the text's.
        {"<pre><code>graph TD" + kSquare + "</code></pre>", "<pre><code>graph TD%</code></pre>"},
        {"<pre><codex>" + kSquare + "</codex></pre>", "<pre><codex>%</codex></pre>"},
    };
    const QString paragraph = QStringLiteral(
        "<p class=\"mermaid-exported-image\"><img src=\"%1\" class=\"mermaid-exported-image\" data-vt-fill-width=\"1\" "
        "alt=\"Diagram\"/></p>")
                                  .arg(supplied);
    // The supplied picture is drawn at twice its size, 10 pixels square.
    const QString picture = QStringLiteral("<img src=\"%1\" class=\"vt-svg-picture\" width=\"5\" height=\"5\" alt=\"\"/>")
                                .arg(supplied);
    for (const auto& c : cases) {
        QString expected = c.expected;
        expected.replace("#", paragraph).replace("%", picture);
        EXPECT_EQ(VTWordConverter::replaceMermaidDiagramsWithImagesInHTML(c.html), expected) << c.html.toStdString();
    }
    VTWordConverter::clearMermaidExportImagePaths();
}

TEST(WordDiagrams, SuppliedPicturesAreUsedByIndexAndTheRestRasterisedHere) {
    VTWordConverter::resetCounters();
    const QString supplied = writePNG("second.png");
    VTWordConverter::setMermaidExportImagePaths({QString(), supplied});
    const QString html = "<div class=\"diagram-container\">" + kSquare + "</div><div class=\"diagram-container\">" +
                         kSquare + "</div>";
    const QString out = VTWordConverter::replaceMermaidDiagramsWithImagesInHTML(html);
    VTWordConverter::clearMermaidExportImagePaths();
    const QStringList sources = [&] {
        QStringList s;
        qsizetype at = 0;
        while ((at = out.indexOf("<img src=\"", at)) >= 0) {
            at += 10;
            s << out.mid(at, out.indexOf('"', at) - at);
        }
        return s;
    }();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_TRUE(QFileInfo(sources[0]).fileName().startsWith("vantry-mermaid-"));
    EXPECT_EQ(pngSize(sources[0]), QSize(1280, 960));
    EXPECT_EQ(sources[1], supplied);
    // Nothing of the diagrams is left for the leftover step, which keeps the text as it is.
    EXPECT_EQ(VTWordConverter::removeUnconvertedMermaidMarkupFromHTML(out), out);
    EXPECT_EQ(VTWordConverter::removeUnconvertedMermaidMarkupFromHTML(
                  "<p>x</p><pre class=\"a\"> <code class=\"language-mermaid\">graph TD</code></pre>"),
              "<p>x</p>");
}

TEST(WordDiagrams, WebViewFallbackDrawsTheSVGWithoutScript) {
    VTWordConverter::resetCounters();
    // A script in the SVG must not run: it would turn the picture blue.
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><rect id=\"r\" width=\"40\" "
        "height=\"30\" fill=\"#ff0000\"/><script>document.getElementById('r').setAttribute('fill','#0000ff')</script>"
        "</svg>");
    QElapsedTimer timer;
    timer.start();
    const auto path = VTWordConverter::pngTempPathFromSVGXmlViaWebView(svg, QSize(80, 60));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    ASSERT_TRUE(path);
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith("vantry-mermaid-web-"));
    const QImage image(*path);
    EXPECT_EQ(image.size(), QSize(80, 60));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(VTWordConverter::pngTempPathFromSVGXmlViaWebView(svg, QSize(0, 10)), std::nullopt);

    // From a worker thread the drawing hops to the main thread, which keeps serving events.
    std::optional<QString> fromWorker;
    QEventLoop loop;
    QThread* worker = QThread::create([&] { fromWorker = VTWordConverter::pngTempPathFromSVGXmlViaWebView(svg, QSize(40, 30)); });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    ASSERT_TRUE(fromWorker);
    EXPECT_EQ(QImage(*fromWorker).size(), QSize(40, 30));
}

// A diagram whose page did not load in time is no picture: the view drew nothing, and a blank
// picture would stand for the diagram in a Word file reported made. The conversion then fails
// naming the diagram.
TEST(WordDiagrams, WebViewFallbackGivesNoPictureOfAPageThatDidNotLoad) {
    VTWordConverter::resetCounters();
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><rect width=\"40\" height=\"30\" "
        "fill=\"#ff0000\"/></svg>");
    struct ShortBound {
        ShortBound() { VTWordConverter::setDiagramPageLoadBoundForTesting(std::chrono::milliseconds(1)); }
        ~ShortBound() { VTWordConverter::setDiagramPageLoadBoundForTesting(std::chrono::milliseconds(0)); }
    } shortBound;
    const QStringList before = QDir(platform::privateTempFolder()).entryList({"vantry-mermaid-web-*"}, QDir::Files);
    EXPECT_EQ(VTWordConverter::pngTempPathFromSVGXmlViaWebView(svg, QSize(80, 60)), std::nullopt);
    EXPECT_EQ(QDir(platform::privateTempFolder()).entryList({"vantry-mermaid-web-*"}, QDir::Files), before);
}

TEST(WordCleanup, LengthLimitAndRemovals) {
    // A page past the bound fails whole, writing nothing; one at the bound converts whole.
    const QString exact(VTWordConverter::kMaxCleanHTMLLength, QChar(u'a'));
    EXPECT_EQ(VTWordConverter::cleanHTMLForWordExport(exact), exact);
    const QString target = testsupport::scratchDir("word-bound") + "/big.docx";
    VTError error;
    EXPECT_FALSE(VTWordConverter::convertHTMLToWord("<p>" + exact + "</p>", std::nullopt, target, {}, &error, QString(),
                                                    QString()));
    EXPECT_TRUE(error.message.contains("too large for a Word file")) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));

    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p>a</p><SCRIPT type=\"x\">\nalert(1)</SCRIPT><p>b</p>", "<p>a</p><p>b</p>"},
        {"<a href=\"JaVaScRiPt:alert(1)\">x</a> javascript:y", "<a href=\"alert(1)\">x</a> y"},
        {"<a href=\"javajavascript:script:go()\">x</a>", "<a href=\"go()\">x</a>"},
        {"<iframe src=\"data:text/HTML,<b>\"></iframe><input value=\"1\"><p>k</p>", "<p>k</p>"},
        {"<style>p{}</style><form><select><option>1</option></select></form><textarea>t</textarea>", ""},
        {"<div class=\"mermaid\">graph TD; A--&gt;B</div><p>after</p>", "<p>after</p>"},
        {"<div data-x=\"1\" class='note MERMAID'>graph TD</div><p>after</p>", "<p>after</p>"},
        // A block that only names the word keeps its text.
        {"<div class=\"mermaid-notes\">Keep one</div><div id=\"mermaid\" title=\"a mermaid\">Keep two</div>",
         "<div class=\"mermaid-notes\">Keep one</div><div id=\"mermaid\" title=\"a mermaid\">Keep two</div>"},
        {"<p>keep <b>this</b></p>", "<p>keep <b>this</b></p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTWordConverter::cleanHTMLForWordExport(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(VTWordConverter::cleanHTMLForWordExport(QString()), QString());
}

TEST(WordCleanup, DiagramsInAWholeConversionBecomePictures) {
    QTemporaryDir out;
    const QString page = "<p>before</p><div class=\"diagram-container\">" + kSquare +
                         "<button class=\"diagram-zoom-btn\">+</button></div><p>after</p>";
    VTError error;
    ASSERT_TRUE(VTWordConverter::convertHTMLToWord(page, std::nullopt, out.filePath("d.docx"), {}, &error, QString(), QString()));
    const auto entries = wordtest::readPackage(out.filePath("d.docx"));
    EXPECT_TRUE(entries.contains("word/media/image1.png"));
    wordtest::Xml doc(entries.value("word/document.xml"));
    EXPECT_EQ(doc.count("//w:drawing"), 1);
    // No blank paragraph of the top bookmark before the text.
    EXPECT_EQ(doc.strings("//w:t"), QStringList({"before", "after"}));
    // Full page width.
    EXPECT_EQ(doc.string("//*[local-name()='extent']/@cx"), "5943600");
    EXPECT_TRUE(QDir(platform::privateTempFolder()).entryList({"vantry-mermaid-*"}, QDir::Files).isEmpty());
}
