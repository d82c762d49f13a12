// Exports of a document window as its user meets them: a window that followed a link to
// another file exports that file (its title and author, never the former one's), and the
// window's own badges never reach a PDF. Each file is read back by its format's judge.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/document/VTPageReadiness.h"
#include "app/export/ExportOperation.h"
#include "app/export/tests/ExportJudges.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using namespace exporttest;
using previewtest::clickElement;
using previewtest::evaluate;

// Nothing leaves the test for the desktop: links to the web or new windows are only noted.
struct QuietDesktop {
    QuietDesktop() {
        VTPreviewNavigation::Hooks h;
        h.openURL = [](const QUrl&, bool) { return true; };
        h.openWithApplication = [](const QString&, const QString&) { return true; };
        h.reveal = [](const QString&) { return true; };
        h.openInNewWindow = [](const QUrl&, const QString&) {};
        h.createAndOpenFile = [](const QUrl&) {};
        VTPreviewNavigation::setHooksForTesting(h);
    }
    ~QuietDesktop() { VTPreviewNavigation::setHooksForTesting({}); }
};

// A setting as a case sets it, put back when it ends.
class ScopedSetting {
  public:
    ScopedSetting(const QString& key, const QVariant& value)
        : m_key(key), m_old(platform::defaults().persistentDomain().value(key)) {
        platform::defaults().setObject(value, key);
    }
    ~ScopedSetting() {
        if (m_old.isValid()) platform::defaults().setObject(m_old, m_key);
        else platform::defaults().removeObjectForKey(m_key);
    }

  private:
    QString m_key;
    QVariant m_old;
};

QString bodyText(VTPreviewWindow& window) {
    return evaluate(window, "document.body ? document.body.innerText : ''").toString();
}

VTPreviewWindow* openShowing(const QString& path, const QString& shows) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(testsupport::g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    const bool ready = waitUntil(
        [&] {
            return bodyText(*window).contains(shows) && window->document() &&
                   VTPageReadiness::of(*window->document()).previewContentLoaded();
        },
        testsupport::kEndsWithin);
    return ready ? window : nullptr;
}

QString zipEntry(const QString& archive, const QString& name) {
    auto reader = TWZipReader::zipReaderWithFile(archive);
    return reader ? QString::fromUtf8(reader->extractFile(name).value_or(QByteArray())) : QString();
}

}  // namespace

TEST(WindowExports, AfterALinkToAnotherFileEveryFormatNamesTheFileShown) {
    const QString folder = scratchDir("window-title");
    // The file left has a title, an author and a cover of its own; the one shown has none.
    writeFile(folder + "/cover.png", testsupport::pngBytes(40, 60, Qt::darkRed));
    writeFile(folder + "/report.md",
              "Title: The Former Report\nAuthor: Former Author\nCover: cover.png\n\n# Report\n\n"
              "[the features](features.md)\n");
    writeFile(folder + "/features.md", "# Features\n\nThe features file has no metadata header.\n");
    ScopedSetting linkBehaviour("mdLinkBehavior", 1);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/report.md", "Report");
    ASSERT_TRUE(window);
    MarkdownDocument* document = window->document();
    ASSERT_TRUE(clickElement(*window, "a[href^=\"features\"]"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return document->baseURL() == QUrl::fromLocalFile(folder + "/features.md") &&
                   VTPageReadiness::of(*document).previewContentLoaded() &&
                   bodyText(*window).contains("has no metadata header");
        },
        testsupport::kEndsWithin));

    const QString out = scratchDir("window-title-out"), judge = scratchDir("window-title-judge");
    VTError error;
    const QUrl html = MarkdownDocumentExport::exportHTMLToURL(*document, QUrl::fromLocalFile(out + "/f.html"), {}, &error);
    ASSERT_FALSE(html.isEmpty()) << error.message.toStdString();
    const QString page = QString::fromUtf8(readFile(html.toLocalFile()));
    EXPECT_TRUE(page.contains("<title>features</title>")) << page.left(600).toStdString();
    EXPECT_FALSE(page.contains("Former"));

    const QUrl epub = MarkdownDocumentExport::exportEPUBToURL(*document, QUrl::fromLocalFile(out + "/f.epub"), {}, &error);
    ASSERT_FALSE(epub.isEmpty()) << error.message.toStdString();
    const EpubVerdict verdict = epubcheck(epub.toLocalFile());
    EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
    const QString opf = zipEntry(epub.toLocalFile(), "OEBPS/content.opf");
    EXPECT_TRUE(opf.contains("<dc:title>features</dc:title>")) << opf.toStdString();
    EXPECT_FALSE(opf.contains("Former")) << opf.toStdString();
    // A cover, if any, is not the former file's picture.
    const QRegularExpressionMatch cover =
        QRegularExpression("id=\"cover-image\" href=\"([^\"]+)\"").match(opf);
    if (cover.hasMatch()) {
        auto reader = TWZipReader::zipReaderWithFile(epub.toLocalFile());
        ASSERT_TRUE(reader);
        const QImage picture = QImage::fromData(reader->extractFile("OEBPS/" + cover.captured(1)).value_or(QByteArray()));
        EXPECT_NE(picture.size(), QSize(40, 60)) << "the book has the former file's cover";
    }

    const QUrl docx = MarkdownDocumentExport::exportDOCXToURL(*document, QUrl::fromLocalFile(out + "/f.docx"), {}, &error);
    ASSERT_FALSE(docx.isEmpty()) << error.message.toStdString();
    const QJsonObject read = pythonDocx(docx.toLocalFile());
    EXPECT_EQ(read.value("title").toString(), "features");
    EXPECT_NE(read.value("author").toString(), "Former Author");

    const QUrl pdf =
        MarkdownDocumentExport::exportContinuousPDFToURL(*document, QUrl::fromLocalFile(out + "/f.pdf"), {}, &error);
    ASSERT_FALSE(pdf.isEmpty()) << error.message.toStdString();
    const auto info = pdfinfo(pdf.toLocalFile());
    EXPECT_EQ(info.value("Title"), "features");
    EXPECT_TRUE(info.value("Author").isEmpty()) << info.value("Author").toStdString();
    previewtest::closeWindow(window);
}

// Settings › Export › "Use the first heading as title" (on by default): the HTML's <title>, the
// EPUB's dc:title and the PDF's title are the first heading; off, the file's name. A title in the
// metadata goes before either.
TEST(WindowExports, TheFirstHeadingTitlesEveryExportWhileTheSettingIsOn) {
    const QString folder = scratchDir("first-heading");
    writeFile(folder + "/harbour-notes.md", "# The Harbour *Book*\n\nThe tide came in over the stones.\n");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/harbour-notes.md", "The tide came in");
    ASSERT_TRUE(window);
    MarkdownDocument* document = window->document();
    const QString out = scratchDir("first-heading-out");
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ScopedSetting setting("useFirstH1AsPrintTitle", on);
        const QString title = on ? "The Harbour Book" : "harbour-notes";
        const QString name = out + (on ? "/on" : "/off");
        VTError error;
        const QUrl html = MarkdownDocumentExport::exportHTMLToURL(*document, QUrl::fromLocalFile(name + ".html"), {}, &error);
        ASSERT_FALSE(html.isEmpty()) << error.message.toStdString();
        const QString page = QString::fromUtf8(readFile(html.toLocalFile()));
        EXPECT_TRUE(page.contains("<title>" + title + "</title>")) << page.left(600).toStdString();
        const QUrl epub = MarkdownDocumentExport::exportEPUBToURL(*document, QUrl::fromLocalFile(name + ".epub"), {}, &error);
        ASSERT_FALSE(epub.isEmpty()) << error.message.toStdString();
        const QString opf = zipEntry(epub.toLocalFile(), "OEBPS/content.opf");
        EXPECT_TRUE(opf.contains("<dc:title>" + title + "</dc:title>")) << opf.toStdString();
        const QUrl pdf =
            MarkdownDocumentExport::exportContinuousPDFToURL(*document, QUrl::fromLocalFile(name + ".pdf"), {}, &error);
        ASSERT_FALSE(pdf.isEmpty()) << error.message.toStdString();
        EXPECT_EQ(pdfinfo(pdf.toLocalFile()).value("Title"), title);
    }
    previewtest::closeWindow(window);
}

TEST(WindowExports, TheWindowsBadgesStayOutAndClosedDetailsPrintOpen) {
    const QString folder = scratchDir("window-badges");
    QString text = "# Badges\n\n";
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Paragraph %1 of the page, long enough to fill a line or two of the sheet.\n\n").arg(i);
    text += "<details>\n<summary>Folded part</summary>\n\nThe folded paragraph hides inside.\n\n</details>\n\n"
            "Closing words.\n";
    writeFile(folder + "/badges.md", text.toUtf8());
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/badges.md", "Closing words");
    ASSERT_TRUE(window);
    MarkdownDocument* document = window->document();
    // The window's own notes, as the mini map and the page's messages put them up.
    evaluate(*window, "Vantry.message.statusBar('Generating minimap', false, 'minimapgenerating', 'green');"
                      "Vantry.message.banner('A banner of the window'); 1");
    ASSERT_TRUE(bodyText(*window).contains("Generating minimap"));

    const QString out = scratchDir("window-badges-out"), judge = scratchDir("window-badges-judge");
    VTError error;
    for (const char* name : {"continuous.pdf", "paginated.pdf"}) {
        SCOPED_TRACE(name);
        const QUrl target = QUrl::fromLocalFile(out + "/" + name);
        const QUrl pdf = QString::fromLatin1(name).startsWith("continuous")
                             ? MarkdownDocumentExport::exportContinuousPDFToURL(*document, target, {}, &error)
                             : MarkdownDocumentExport::exportPaginatedPDFToURL(*document, target, {}, &error);
        ASSERT_FALSE(pdf.isEmpty()) << error.message.toStdString();
        QString report;
        EXPECT_TRUE(qpdfClean(pdf.toLocalFile(), &report)) << report.toStdString();
        const QString read = pdftotext(pdf.toLocalFile());
        EXPECT_FALSE(read.contains("Generating minimap")) << read.toStdString();
        EXPECT_FALSE(read.contains("A banner of the window"));
        EXPECT_TRUE(read.contains("The folded paragraph hides inside")) << read.toStdString();
        EXPECT_TRUE(read.contains("Closing words"));
        // No word starts at the sheet's left edge.
        const QString boxes = QString::fromUtf8(
            runTool(QStringLiteral("pdftotext"), {"-bbox", pdf.toLocalFile(), "-"}).out);
        double left = 1e9;
        static const QRegularExpression xMin(QStringLiteral("<word xMin=\"([0-9.]+)\""));
        for (const QRegularExpressionMatch& m : xMin.globalMatch(boxes)) left = std::min(left, m.captured(1).toDouble());
        // The continuous PDF prints the page as it stands: a margin of its own on each side.
        if (QString::fromLatin1(name).startsWith("continuous")) {
            EXPECT_GE(left, 18.0) << "a word starts " << left << " pt from the left edge";
        }
    }
    // The page shows its folded part closed again.
    EXPECT_EQ(evaluate(*window, "document.querySelectorAll('details[open]').length").toInt(), 0);
    previewtest::closeWindow(window);
}

TEST(WindowExports, ThePaginatedPDFTypesetsMathsAndHighlightsCodeAsThePreviewDoes) {
    const QString folder = scratchDir("window-maths");
    writeFile(folder + "/maths.md",
              "# Maths\n\nEnergy \\\\(E = mc^2\\\\) inline, and displayed:\n\n\\\\[\\int_0^1 x\\,dx\\\\]\n\n"
              "```python\ndef hello(name):\n    return \"hello \" + name  # a comment\n```\n\nClosing words.\n");
    ScopedSetting maths("includeMathJax", true), code("syntaxHighlight", true), theme("defaultSyntaxStyle", "github");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/maths.md", "Closing words");
    ASSERT_TRUE(window);
    MarkdownDocument* document = window->document();
    // What the preview shows: maths typeset (no TeX left in its text), code highlighted.
    ASSERT_TRUE(waitUntil([&] { return !bodyText(*window).contains("mc^2"); }, testsupport::kEndsWithin))
        << bodyText(*window).toStdString();
    const bool highlighted = waitUntil(
        [&] { return evaluate(*window, "document.querySelectorAll('pre code span[class^=\"hljs-\"]').length").toInt() > 0; },
        testsupport::kEndsWithin);
    const QString out = scratchDir("window-maths-out"), judge = scratchDir("window-maths-judge");
    VTError error;
    const QUrl pdf =
        MarkdownDocumentExport::exportPaginatedPDFToURL(*document, QUrl::fromLocalFile(out + "/maths.pdf"), {}, &error);
    ASSERT_FALSE(pdf.isEmpty()) << error.message.toStdString();
    const QString read = pdftotext(pdf.toLocalFile());
    EXPECT_TRUE(read.contains("Closing words"));
    EXPECT_FALSE(read.contains("mc^2") || read.contains("\\(") || read.contains("\\int")) << read.toStdString();
    if (highlighted) {
        // The highlighted code prints in more than one colour.
        const QByteArray raw = uncompressedPDF(pdf.toLocalFile(), judge);
        static const QRegularExpression fill(QStringLiteral("([0-9.]+) ([0-9.]+) ([0-9.]+) rg"));
        QSet<QString> colours;
        for (const QRegularExpressionMatch& m : fill.globalMatch(QString::fromLatin1(raw)))
            if (m.captured(1) != m.captured(2) || m.captured(2) != m.captured(3)) colours.insert(m.captured());
        EXPECT_GE(colours.size(), 2) << "the code prints without its colours";
    }
    previewtest::closeWindow(window);
}
