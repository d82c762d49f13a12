// Exports of a document window as its user meets them: a window that followed a link to
// another file exports that file (its title and author, never the former one's), and the
// window's own badges never reach a PDF. Each file is read back by its format's judge.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <functional>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/document/VTFileAccess.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTRenderTexts.h"
#include "app/export/ExportOperation.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportServices.h"
#include "app/pipeline/tests/HeldRenders.h"
#include "app/export/tests/ExportJudges.h"
#include "app/export/tests/ExportTestSupport.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStatusMessage.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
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

// The window of path once its two formulas are typeset (by the engine the settings name).
VTPreviewWindow* openWithTwoFormulas(const QString& path) {
    VTPreviewWindow* window = openShowing(path, "Closing words");
    if (!window) return nullptr;
    const bool typeset = waitUntil(
        [&] { return evaluate(*window, "document.querySelectorAll('mjx-container, .katex').length").toInt() == 2; },
        testsupport::kEndsWithin);
    EXPECT_TRUE(typeset) << bodyText(*window).toStdString();
    return typeset ? window : nullptr;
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
    // The formula itself prints: its glyphs are text of the page, not empty boxes.
    EXPECT_TRUE(read.contains(QRegularExpression("E\\s*=\\s*m\\s*c\\s*2"))) << read.toStdString();
    // The HTML export's maths shows offline: the glyph rules and the bundle's fonts are inside.
    const QUrl html = MarkdownDocumentExport::exportHTMLToURL(*document, QUrl::fromLocalFile(out + "/maths.html"), {}, &error);
    ASSERT_FALSE(html.isEmpty()) << error.message.toStdString();
    const QString page = QString::fromUtf8(readFile(html.toLocalFile()));
    EXPECT_TRUE(page.contains("<mjx-container")) << page.left(2000).toStdString();
    EXPECT_TRUE(page.contains("id=\"vt-mathjax-rules\"") && page.contains("mjx-c")) << page.left(2000).toStdString();
    EXPECT_FALSE(page.contains("cdn.jsdelivr.net/npm/mathjax"));
    EXPECT_TRUE(page.contains("data:font/woff;base64,"));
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

namespace {

// The sizes of the pictures pdfimages finds in the PDF ("37x23" each).
QStringList pdfPictureSizes(const QString& path) {
    QStringList sizes;
    const QStringList lines = QString::fromUtf8(runTool("pdfimages", {"-list", path}).out).split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].simplified().split(' ');
        if (f.size() > 4 && f[2] != "smask") sizes << f[3] + "x" + f[4];
    }
    return sizes;
}

}  // namespace

TEST(WindowExports, EveryRenderedFormatOfADocumentTooLargeToPreviewFailsAndKeepsTheOldFile) {
    // A render budget far below the document's needs gives the "too large" page, as a 47 MB
    // document does with the ordinary budget.
    const QString folder = scratchDir("window-too-large");
    QString text = "# Large\n\n";
    for (int i = 1; i <= 3000; ++i) text += QString("Paragraph %1 of the large document.\n\n").arg(i);
    text += "The last paragraph.\n";
    writeFile(folder + "/large.md", text.toUtf8());
    ScopedSetting budget("renderMemoryBudget", 1);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/large.md", "too large or too complex to preview");
    ASSERT_TRUE(window);
    MarkdownDocument* document = window->document();
    const QString out = scratchDir("window-too-large-out");
    const struct {
        ExportType type;
        const char* name;
    } rendered[] = {{ExportTypes::kHTML, "a.html"}, {ExportTypes::kContinuousPDF, "a.pdf"},
                    {ExportTypes::kPaginatedPDF, "b.pdf"}, {ExportTypes::kEPUB, "a.epub"},
                    {ExportTypes::kDOCX, "a.docx"}, {ExportTypes::kODT, "a.odt"},
                    {ExportTypes::kRTF, "a.rtf"}};
    for (const auto& r : rendered) {
        const QString target = writeFile(out + "/" + r.name, "old bytes");
        VTError error;
        const QUrl written = MarkdownDocumentExport::exportToURL(*document, QUrl::fromLocalFile(target), r.type, {}, &error);
        EXPECT_TRUE(written.isEmpty()) << r.name;
        EXPECT_TRUE(error.message.contains("too large to export") &&
                    error.message.contains("more than 1 MB of memory"))
            << r.name << ": " << error.message.toStdString();
        EXPECT_EQ(readFile(target), "old bytes") << r.name;
    }
    // The formats written from the source are whole.
    VTError error;
    const QUrl markdown =
        MarkdownDocumentExport::exportToURL(*document, QUrl::fromLocalFile(out + "/a.md"), ExportTypes::kMarkdown, {}, &error);
    ASSERT_FALSE(markdown.isEmpty()) << error.message.toStdString();
    EXPECT_TRUE(readFile(markdown.toLocalFile()).contains("The last paragraph."));
    previewtest::closeWindow(window);
}

TEST(WindowExports, BothPDFsCarryOnlyTheDocumentsOwnPictures) {
    const QString home = scratchDir("window-pictures");
    const QString scan = writeFile(home + "/Pictures/passport-scan.png", testsupport::pngBytes(37, 23, Qt::darkRed));
    const QString folder = home + "/Notes";
    const QString own = writeFile(folder + "/own.png", testsupport::pngBytes(41, 29, Qt::darkBlue));
    const QString scanURL = QUrl::fromLocalFile(scan).toString();
    writeFile(folder + "/notes.md",
              (QString("# Pictures\n\n![the scan](../Pictures/passport-scan.png)\n\n") +
               "<img alt=\"absolute scan\" src=\"" + scan + "\">\n\n"
              "<img alt=\"file scan\" src=\"" + scanURL + "\">\n\n"
              "<svg width=\"60\" height=\"40\"><image href=\"" + scanURL + "\" width=\"37\" height=\"23\"/></svg>\n\n"
              "<div style=\"width:37px;height:23px;background-image:url('" + scanURL + "')\"></div>\n\n"
              "<img alt=\"own picture\" src=\"" + QUrl::fromLocalFile(own).toString() + "\">\n\nClosing words.\n")
                  .toUtf8());
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/notes.md", "Closing words");
    ASSERT_TRUE(window);
    // The preview itself shows the scan (any picture by its bytes, as a browser shows a file).
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.images[0].naturalWidth").toInt() == 37; },
                          testsupport::kEndsWithin));
    MarkdownDocument* document = window->document();
    const QString out = scratchDir("window-pictures-out");
    for (const ExportType type : {ExportTypes::kContinuousPDF, ExportTypes::kPaginatedPDF}) {
        window->statusField()->clearMessage();
        VTError error;
        const QUrl pdf = MarkdownDocumentExport::exportToURL(
            *document, QUrl::fromLocalFile(out + QString("/notes-%1.pdf").arg(type)), type, {}, &error);
        ASSERT_FALSE(pdf.isEmpty()) << error.message.toStdString();
        // The window says the scan was left out, and names it (once, however often it stood).
        EXPECT_EQ(window->statusField()->fullMessage().toStdString(), "Pictures were left out of the PDF") << type;
        const QString details = window->statusField()->verboseMessage();
        EXPECT_TRUE(details.contains("1 picture from outside the document's folder") &&
                    details.contains("Pictures/passport-scan.png") && !details.contains("own.png"))
            << type << ": " << details.toStdString();
        const QStringList sizes = pdfPictureSizes(pdf.toLocalFile());
        EXPECT_FALSE(sizes.contains("37x23")) << type << ": " << sizes.join(' ').toStdString();
        EXPECT_TRUE(sizes.contains("41x29")) << type << ": " << sizes.join(' ').toStdString();
        const QString read = pdftotext(pdf.toLocalFile());
        EXPECT_TRUE(read.contains("the scan") && read.contains("file scan")) << read.toStdString();
        EXPECT_TRUE(read.contains("Closing words"));
    }
    // The preview shows the scan again after the continuous PDF.
    EXPECT_EQ(evaluate(*window, "document.images[0].naturalWidth").toInt(), 37);
    previewtest::closeWindow(window);
}

TEST(WindowExports, ThePaginatedPDFDividesWhatIsTallerThanAPageAndFitsWideTables) {
    const QString folder = scratchDir("window-packing");
    QString text = "# Packing\n\n```python\nNOTE = '''\n";
    for (int i = 1; i <= 200; ++i) text += QString("codeline %1 of the string\n").arg(i);
    text += "'''\n```\n\n";
    for (int i = 1; i <= 200; ++i) text += QString("paraline %1 of the long paragraph\n").arg(i);
    text += "\n## Seventy rows\n\n|";
    const int columns = 40;
    QString wide = "\n\n|", rule = "|";
    for (int c = 1; c <= columns; ++c) wide += QString(" Col%1 |").arg(c), rule += "---|";
    text += " Name | Value |\n|---|---|\n";
    for (int i = 1; i <= 70; ++i) text += QString("| tablerow %1 | %2 |\n").arg(i).arg(i * 7);
    text += wide + "\n" + rule + "\n|";
    for (int c = 1; c <= columns; ++c) text += QString(" v%1 |").arg(c);
    text += "\n\nClosing words.\n";
    writeFile(folder + "/packing.md", text.toUtf8());
    ScopedSetting code("syntaxHighlight", true);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/packing.md", "Closing words");
    ASSERT_TRUE(window);
    // Highlighted: the whole string is one span of the code.
    ASSERT_TRUE(waitUntil(
        [&] { return evaluate(*window, "document.querySelectorAll('pre code span.hljs-string').length").toInt() > 0; },
        testsupport::kEndsWithin));
    VTError error;
    const QUrl pdf = MarkdownDocumentExport::exportPaginatedPDFToURL(
        *window->document(), QUrl::fromLocalFile(scratchDir("window-packing-out") + "/packing.pdf"), {}, &error);
    ASSERT_FALSE(pdf.isEmpty()) << error.message.toStdString();
    const QString read = pdftotext(pdf.toLocalFile());
    const QString flat = read.simplified();
    QStringList missing;
    for (int i = 1; i <= 200; ++i) {
        if (!flat.contains(QString("codeline %1 of").arg(i))) missing << QString("codeline %1").arg(i);
        if (!flat.contains(QString("paraline %1 of").arg(i))) missing << QString("paraline %1").arg(i);
    }
    for (int i = 1; i <= 70; ++i)
        if (!flat.contains(QString("tablerow %1 ").arg(i))) missing << QString("tablerow %1").arg(i);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
    // Every column of the wide table is on the page, in order (its cells may wrap).
    QString header, cells;
    for (int c = 1; c <= columns; ++c) header += QString("Col%1").arg(c), cells += QString("v%1").arg(c);
    QString raw = QString::fromUtf8(runTool("pdftotext", {"-raw", "-enc", "UTF-8", pdf.toLocalFile(), "-"}).out);
    raw.remove(QRegularExpression("\\s+"));
    EXPECT_TRUE(raw.contains(header) && raw.contains(cells)) << raw.right(600).toStdString();
    // The table starts under its heading, and each page of it begins with its header row.
    const QStringList pages = read.split('\f');
    for (const QString& page : pages) {
        const QString p = page.simplified();
        if (p.contains("Seventy rows")) {
            EXPECT_TRUE(p.contains("tablerow 1 ")) << p.toStdString();
        } else if (p.contains("tablerow ")) {
            EXPECT_TRUE(p.contains("Name Value")) << p.toStdString();
        }
        // No page ends with a heading.
        EXPECT_FALSE(p.endsWith("Seventy rows")) << p.toStdString();
    }
    previewtest::closeWindow(window);
}

TEST(WindowExports, APaginatedPDFOfAPageEndingInNotesPrintsItsDiagramsAndMathsTypeset) {
    const QString folder = scratchDir("window-notes");
    writeFile(folder + "/notes.md",
              "# Notes\n\nEnergy \\\\(E = mc^2\\\\) with a note.[^n]\n\n```mermaid\ngraph TD\n  Alpha[Start here] --> "
              "Beta[Finish there]\n```\n\nClosing words.\n\n[^n]: The note's own text.\n");
    ScopedSetting maths("includeMathJax", true);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/notes.md", "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !bodyText(*window).contains("mc^2") &&
                   evaluate(*window, "document.querySelectorAll('#wrapper svg').length").toInt() > 0;
        },
        testsupport::kEndsWithin))
        << bodyText(*window).toStdString();
    VTError error;
    const QUrl pdf = MarkdownDocumentExport::exportPaginatedPDFToURL(
        *window->document(), QUrl::fromLocalFile(scratchDir("window-notes-out") + "/notes.pdf"), {}, &error);
    ASSERT_FALSE(pdf.isEmpty()) << error.message.toStdString();
    const QString read = pdftotext(pdf.toLocalFile());
    EXPECT_TRUE(read.contains("Start here") && read.contains("Finish there")) << read.toStdString();
    EXPECT_FALSE(read.contains("graph TD") || read.contains("-->")) << read.toStdString();
    EXPECT_FALSE(read.contains("mc^2")) << read.toStdString();
    EXPECT_TRUE(read.contains(QRegularExpression("E\\s*=\\s*m\\s*c\\s*2"))) << read.toStdString();
    EXPECT_TRUE(read.contains("The note's own text") || read.contains("The note’s own text")) << read.toStdString();
    previewtest::closeWindow(window);
}

TEST(WindowExports, ODTRTFEPUBAndDOCXCarryADiagramAsAPictureAndTheBookPassesItsJudge) {
    const QString folder = scratchDir("window-diagram");
    writeFile(folder + "/diagram.md",
              "# Diagram\n\n```mermaid\ngraph TD\n  Alpha[Start here] --> Beta[Finish there]\n```\n\nClosing words.\n");
    // Without pan and zoom the page draws the diagram in its code block (with it, in a box of
    // its own).
    ScopedSetting plain("panZoomMermaid", false);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/diagram.md", "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.querySelectorAll('#wrapper svg').length").toInt() > 0; },
                          testsupport::kEndsWithin));
    const QString out = scratchDir("window-diagram-out");
    VTError error;
    const QUrl odt = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/d.odt"),
                                                         ExportTypes::kODT, {}, &error);
    ASSERT_FALSE(odt.isEmpty()) << error.message.toStdString();
    const QString content = zipEntry(odt.toLocalFile(), "content.xml");
    EXPECT_TRUE(content.contains("<draw:image")) << content.right(1500).toStdString();
    EXPECT_FALSE(content.contains("Start here") || content.contains("Zoom")) << content.right(1500).toStdString();
    EXPECT_TRUE(content.contains("Closing words"));
    const QUrl rtf = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/d.rtf"),
                                                         ExportTypes::kRTF, {}, &error);
    ASSERT_FALSE(rtf.isEmpty()) << error.message.toStdString();
    const QString rtfText = QString::fromLatin1(readFile(rtf.toLocalFile()));
    EXPECT_TRUE(rtfText.contains("\\pngblip"));
    EXPECT_FALSE(rtfText.contains("Start here") || rtfText.contains("Finish there"));
    // The book keeps the diagram and passes its judge.
    const QUrl epub = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/d.epub"),
                                                          ExportTypes::kEPUB, {}, &error);
    ASSERT_FALSE(epub.isEmpty()) << error.message.toStdString();
    const EpubVerdict verdict = epubcheck(epub.toLocalFile());
    EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
    // Word has the diagram drawn in the code block as a picture, not as an empty block of code.
    const QUrl docx = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/d.docx"),
                                                          ExportTypes::kDOCX, {}, &error);
    ASSERT_FALSE(docx.isEmpty()) << error.message.toStdString();
    const QJsonObject read = pythonDocx(docx.toLocalFile());
    EXPECT_EQ(read.value("pictures").toInt(), 1) << QJsonDocument(read).toJson().toStdString();
    QStringList texts, styles;
    for (const QJsonValue& p : read.value("paragraphs").toArray()) {
        texts << p.toObject().value("all").toString();
        styles << p.toObject().value("style").toString();
    }
    EXPECT_EQ(texts, QStringList({"Diagram", "", "Closing words."})) << texts.join('|').toStdString();
    EXPECT_FALSE(styles.contains("Code")) << styles.join('|').toStdString();
    previewtest::closeWindow(window);
}

TEST(WindowExports, TheDOCOfADocumentWithANoteHasARealNoteAndItsDiagramAsAPicture) {
    const QString folder = scratchDir("window-doc");
    writeFile(folder + "/doc.md",
              "# Word 97\n\nA sentence with a note.[^n]\n\n```mermaid\ngraph TD\n  Alpha[Start here] --> Beta[Finish there]\n"
              "```\n\nClosing words.\n\n[^n]: The note's own text.\n");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/doc.md", "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.querySelectorAll('#wrapper svg').length").toInt() > 0; },
                          testsupport::kEndsWithin));
    VTError error;
    const QString out = scratchDir("window-doc-out");
    ASSERT_TRUE(MarkdownExportController::sharedController().exportDOCFromDocument(
        *window->document(), QUrl::fromLocalFile(out + "/w2.doc"), &error))
        << error.message.toStdString();
    // LibreOffice reads the note back as a footnote, and the diagram as a picture.
    const QString html = libreOfficeHTML(out + "/w2.doc", scratchDir("window-doc-judge"));
    EXPECT_TRUE(html.contains("sdfootnote1")) << html.toStdString();
    EXPECT_TRUE(html.contains("<img")) << html.toStdString();
    EXPECT_FALSE(html.contains("Start here")) << html.toStdString();
    previewtest::closeWindow(window);
}

namespace {

// Glyphs are drawn on the picture: dark ink on a third of its rows at least (a rule or a
// frame alone is dark on a few).
bool glyphsDrawnOn(const QImage& image) {
    if (image.isNull()) return false;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool dark = false;
        for (int x = 0; x < image.width() && !dark; ++x) dark = qGray(image.pixel(x, y)) < 128 && qAlpha(image.pixel(x, y)) > 128;
        inked += dark;
    }
    return inked * 3 >= image.height();
}

}  // namespace

TEST(WindowExports, ODTRTFAndDOCCarryFormulasAsMathsOrTheirTypesetPicture) {
    for (const char* engine : {"includeMathJax", "includeKatex"}) {
        SCOPED_TRACE(engine);
        const QString folder = scratchDir("window-formulas");
        writeFile(folder + "/formulas.md",
                  "# Formulas\n\nEnergy \\\\(E = mc^2\\\\) inline, and displayed:\n\n"
                  "\\\\[\\int_0^1 x^2\\,dx = \\frac{1}{3}\\\\]\n\nClosing words.\n");
        ScopedSetting maths(engine, true);
        QuietDesktop desktop;
        VTPreviewWindow* window = openWithTwoFormulas(folder + "/formulas.md");
        ASSERT_TRUE(window);
        const QString out = scratchDir(QString("window-formulas-out-") + engine);
        // Neither the TeX nor the typeset glyphs flattened into a line of text.
        auto noLooseMaths = [](const QString& text) {
            return !text.contains("mc^2") && !text.contains("\\int") && !text.contains("\\frac") && !text.contains("x2dx") &&
                   !text.contains("mc2");
        };
        for (const char* name : {"f.odt", "f.doc"}) {
            SCOPED_TRACE(name);
            VTError error;
            const QUrl url = QUrl::fromLocalFile(out + "/" + name);
            const bool odt = QString(name).endsWith(".odt");
            ASSERT_TRUE(odt ? !MarkdownDocumentExport::exportToURL(*window->document(), url, ExportTypes::kODT, {}, &error).isEmpty()
                            : MarkdownExportController::sharedController().exportDOCFromDocument(*window->document(), url, &error))
                << error.message.toStdString();
            // As LibreOffice reads it (and writes it again as its own ODT): two formula objects of
            // its maths, the formula's structure in them, and the words around kept.
            const QString read = libreOfficeODT(url.toLocalFile(), scratchDir(QString("window-formulas-lo-") + engine + name));
            const QString content = zipEntry(read, "content.xml");
            EXPECT_EQ(content.count("<draw:object "), 2) << content.toStdString();
            EXPECT_FALSE(content.contains("<draw:object-ole")) << content.toStdString();
            const QString formulas = zipEntry(read, "Object 1/content.xml") + zipEntry(read, "Object 2/content.xml");
            // (Rows and attributes as the reader groups them, the tokens in their order and place.)
            static const QString between = "(?:<[^>]*>|\\s)*";
            EXPECT_TRUE(formulas.contains(QRegularExpression(QString("<mi>E</mi>_<mo[^>]*>=</mo>_<mi>m</mi>_<msup>_<mi>c</mi>_<mn>2</mn>")
                                                                 .replace("_", between))))
                << formulas.toStdString();
            EXPECT_TRUE(formulas.contains(QRegularExpression(
                QString("<msubsup>_<mo[^>]*>∫</mo>_<mn>0</mn>_<mn>1</mn>_</msubsup>_<msup>_<mi>x</mi>_<mn>2</mn>").replace("_", between))))
                << formulas.toStdString();
            EXPECT_TRUE(formulas.contains(QRegularExpression(QString("<mfrac>_<mn>1</mn>_<mn>3</mn>_</mfrac>").replace("_", between))))
                << formulas.toStdString();
            const QString text = textOfHTML(content);
            EXPECT_TRUE(text.contains("Energy") && text.contains("inline, and displayed") && text.contains("Closing words"))
                << text.toStdString();
            EXPECT_TRUE(noLooseMaths(text)) << text.toStdString();
        }
        // The page keeps none of the export's marks.
        EXPECT_EQ(evaluate(*window, "document.querySelectorAll('[data-vt-formula]').length").toInt(), 0);
        // The ODT holds each formula as a formula object with its MathML, and its typeset picture.
        const QString odt = out + "/f.odt";
        const QString content = zipEntry(odt, "content.xml");
        EXPECT_EQ(content.count("<draw:object xlink:href=\"./Object "), 2) << content.toStdString();
        EXPECT_TRUE(zipEntry(odt, "Object 1/content.xml").contains(QRegularExpression("<mi>E</mi>")))
            << zipEntry(odt, "Object 1/content.xml").toStdString();
        EXPECT_TRUE(zipEntry(odt, "Object 2/content.xml").contains("<mfrac>")) << zipEntry(odt, "Object 2/content.xml").toStdString();
        EXPECT_TRUE(zipEntry(odt, "META-INF/manifest.xml").contains("application/vnd.oasis.opendocument.formula"));
        EXPECT_TRUE(noLooseMaths(content));
        for (const char* picture : {"Pictures/image1.png", "Pictures/image2.png"}) {
            auto reader = TWZipReader::zipReaderWithFile(odt);
            EXPECT_TRUE(reader && glyphsDrawnOn(QImage::fromData(reader->extractFile(picture).value_or(QByteArray())))) << picture;
        }
        // RTF has no maths of its own that readers share: each formula is its typeset picture.
        VTError error;
        const QUrl rtf = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/f.rtf"),
                                                             ExportTypes::kRTF, {}, &error);
        ASSERT_FALSE(rtf.isEmpty()) << error.message.toStdString();
        const QString judge = scratchDir(QString("window-formulas-unrtf-") + engine);
        const QString read = unrtfHTML(rtf.toLocalFile(), judge);
        EXPECT_TRUE(read.contains("Energy") && read.contains("Closing words")) << read.toStdString();
        EXPECT_TRUE(noLooseMaths(textOfHTML(read))) << read.toStdString();
        const QStringList pictures = QDir(judge).entryList({"*.png"}, QDir::Files, QDir::Name);
        ASSERT_EQ(pictures.size(), 2) << read.toStdString();
        for (const QString& name : pictures) {
            const QImage picture(judge + "/" + name);
            EXPECT_TRUE(glyphsDrawnOn(picture)) << name.toStdString();
            EXPECT_GT(picture.width(), picture.height() / 2) << name.toStdString();
        }
        previewtest::closeWindow(window);
    }
}

TEST(WindowExports, AnExportOfAPageThatGivesNoAnswerFailsSayingWhyAndKeepsTheOldFile) {
    const QString folder = scratchDir("window-unanswered");
    writeFile(folder + "/busy.md", "# Busy\n\nClosing words.\n");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/busy.md", "Closing words");
    ASSERT_TRUE(window);
    // The wait for an answer made short; the page then stays busy many times longer.
    struct ShortWait {
        ShortWait() { VTExportServices::setPageScriptTimeoutForTesting(200ms); }
        ~ShortWait() { VTExportServices::setPageScriptTimeoutForTesting(0ms); }
    } shortWait;
    struct Case {
        ExportType type;
        const char* name;
    };
    for (const Case& c : {Case{ExportTypes::kDOCX, "busy.docx"}, Case{ExportTypes::kRTF, "busy.rtf"},
                          Case{ExportTypes::kODT, "busy.odt"}}) {
        SCOPED_TRACE(c.name);
        const QString target = writeFile(scratchDir("window-unanswered-out") + "/" + c.name, "old");
        window->document()->webView()->runJavaScript(
            "(function () { var until = Date.now() + 6000; while (Date.now() < until) {} })()");
        VTError error;
        const QUrl url = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(target), c.type, {},
                                                             &error);
        EXPECT_TRUE(url.isEmpty());
        EXPECT_TRUE(error.message.contains("did not answer")) << error.message.toStdString();
        EXPECT_EQ(readFile(target), "old");
        // The page answers again once it is no longer busy.
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "1 + 1").toInt() == 2; }, testsupport::kEndsWithin));
    }
    previewtest::closeWindow(window);
}

TEST(WindowExports, TheHTMLExportsMathsIsTypesetAndPaintedWithNoNetwork) {
    const QString folder = scratchDir("window-offline");
    writeFile(folder + "/offline.md", "# Offline\n\nEnergy \\\\(E = mc^2\\\\) inline.\n\nClosing words.\n");
    ScopedSetting maths("includeMathJax", true);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/offline.md", "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return !bodyText(*window).contains("mc^2"); }, testsupport::kEndsWithin));
    VTError error;
    const QUrl html = MarkdownDocumentExport::exportHTMLToURL(
        *window->document(), QUrl::fromLocalFile(scratchDir("window-offline-out") + "/offline.html"), {}, &error);
    ASSERT_FALSE(html.isEmpty()) << error.message.toStdString();
    previewtest::closeWindow(window);

    // The file as a reader with no network opens it: every request that is not for a file is refused.
    platform::WebView view;
    QStringList refused;
    view.setRequestFilter([&refused](const QUrl& url, bool) {
        if (url.isLocalFile()) return true;
        refused << url.toString().left(80);
        return false;
    });
    view.resize(800, 600);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &platform::WebView::loadFinished, [&loaded](bool) { loaded = true; });
    view.load(html);
    ASSERT_TRUE(waitUntil([&] { return loaded; }, testsupport::kEndsWithin));
    auto ask = [&view](const QString& script) {
        return platform::runJavaScriptSync(&view, script, testsupport::kEndsWithin).value_or(QVariant());
    };
    ask("document.fonts.ready.then(function () { document.documentElement.setAttribute('data-fonts', 'ready'); }); 1");
    ASSERT_TRUE(waitUntil([&] { return ask("document.documentElement.getAttribute('data-fonts')").toString() == "ready"; },
                          testsupport::kEndsWithin));
    // The formula is MathJax's output, its glyphs in MathJax's own fonts (loaded from the file).
    EXPECT_FALSE(ask("document.body.innerText").toString().contains("mc^2"));
    EXPECT_GT(ask("Array.from(document.fonts).filter(function (f) { return /^MJXTEX/.test(f.family) && "
                  "f.status === 'loaded'; }).length")
                  .toInt(),
              0)
        << refused.join(' ').toStdString();
    const QVariantMap box = ask("(function () { var r = document.querySelector('mjx-container mjx-math').getBoundingClientRect();"
                                "return {x: r.left, y: r.top, w: r.width, h: r.height}; })()")
                                .toMap();
    const QRect rect(int(box["x"].toDouble()), int(box["y"].toDouble()), int(std::ceil(box["w"].toDouble())),
                     int(std::ceil(box["h"].toDouble())));
    ASSERT_TRUE(rect.width() > 4 && rect.height() > 4) << rect.width() << "x" << rect.height();
    auto grabBox = [&] {
        // A frame for what changed to be painted.
        testsupport::spin(300ms);
        return view.grab(rect).toImage();
    };
    const QImage typeset = grabBox();
    EXPECT_TRUE(glyphsDrawnOn(typeset));
    // The same box with the TeX source as text in it paints otherwise.
    ask("(function () { var c = document.querySelector('mjx-container'); var s = document.createElement('span');"
        "s.textContent = 'E = mc^2'; c.parentNode.replaceChild(s, c); return 1; })()");
    EXPECT_NE(grabBox(), typeset);
}


TEST(WindowExports, AnSVGOfTheDocumentsOwnKeepsItsPlaceAndSizeInWordODTAndRTF) {
    const QString folder = scratchDir("window-own-svg");
    // A figure of its own, an icon in a sentence and a diagram drawn in raw HTML.
    writeFile(folder + "/svg.md",
              "# Picture\n\n<svg width=\"120\" height=\"60\" xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"120\" "
              "height=\"60\" fill=\"#c33\"/><text x=\"10\" y=\"35\">Label</text></svg>\n\n"
              "Text with <svg width=\"20\" height=\"20\"><circle cx=\"10\" cy=\"10\" r=\"8\"/></svg> inline.\n\n"
              "<div class=\"mermaid\">\ngraph TD\n  Alpha --> Beta\n</div>\n\n<div class=\"mermaid-notes\">Notes kept.</div>\n\n"
              "Closing words.\n");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/svg.md", "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.querySelectorAll('.mermaid svg').length").toInt() == 1; },
                          testsupport::kEndsWithin));
    const QString out = scratchDir("window-own-svg-out");
    VTError error;
    const QUrl docx = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/d.docx"),
                                                          ExportTypes::kDOCX, {}, &error);
    ASSERT_FALSE(docx.isEmpty()) << error.message.toStdString();
    const QJsonObject read = pythonDocx(docx.toLocalFile());
    QStringList texts;
    for (const QJsonValue& p : read.value("paragraphs").toArray()) texts << p.toObject().value("all").toString();
    // The icon stays in its sentence, both at their size (in points); the diagram, dropped
    // with the element it was drawn in, is there too, and so is a block that only names it.
    EXPECT_EQ(texts, QStringList({"Picture", "", "Text with  inline.", "", "Notes kept.", "Closing words."}))
        << texts.join('|').toStdString();
    EXPECT_EQ(read.value("pictures").toInt(), 3) << QJsonDocument(read).toJson().toStdString();
    EXPECT_EQ(read.value("picture_widths").toVariant().toList().mid(0, 2), QVariantList({90.0, 15.0}))
        << QJsonDocument(read).toJson().toStdString();
    // ODT and RTF had dropped both pictures of the document's own (their readers take no SVG).
    for (const auto& [type, name] : {std::pair{ExportTypes::kODT, "d.odt"}, std::pair{ExportTypes::kRTF, "d.rtf"}}) {
        const QUrl url = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/" + name),
                                                             type, {}, &error);
        ASSERT_FALSE(url.isEmpty()) << name << ": " << error.message.toStdString();
        const QString html = libreOfficeHTML(url.toLocalFile(), out);
        static const QRegularExpression image("<img [^>]*width=\"(\\d+)\"[^>]*height=\"(\\d+)\"");
        QStringList sizes;
        for (const QRegularExpressionMatch& m : image.globalMatch(html)) sizes << m.captured(1) + "x" + m.captured(2);
        ASSERT_EQ(sizes.size(), 3) << name << ": " << html.toStdString();
        EXPECT_EQ(sizes.mid(0, 2), QStringList({"120x60", "20x20"})) << name;
        EXPECT_FALSE(textOfHTML(html).contains("Label")) << name;
        EXPECT_TRUE(textOfHTML(html).contains("Text with")) << name;
    }
    previewtest::closeWindow(window);
}

// A picture the document sizes (MultiMarkdown's width, raw HTML's width or style) has that size
// in Word, ODT and RTF, as in the page; one it does not size keeps its own (400 pixels are 300
// points).
TEST(WindowExports, WordODTAndRTFGiveEachPictureTheSizeTheDocumentAsksFor) {
    const QString folder = scratchDir("window-picture-sizes");
    writeFile(folder + "/wide.png", testsupport::pngBytes(400, 200, Qt::darkBlue));
    writeFile(folder + "/sizes.md",
              "# Sizes\n\n![Own](wide.png)\n\n![Asked][asked]\n\n"
              "<img src=\"wide.png\" width=\"50%\" alt=\"Half\">\n\n<img src=\"wide.png\" style=\"height: 45pt\" alt=\"Styled\">\n\n"
              "Closing words.\n\n[asked]: wide.png width=120px\n");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/sizes.md", "Closing words");
    ASSERT_TRUE(window);
    VTError error;
    const QUrl docx = MarkdownDocumentExport::exportToURL(*window->document(),
                                                          QUrl::fromLocalFile(scratchDir("window-picture-sizes-out") + "/s.docx"),
                                                          ExportTypes::kDOCX, {}, &error);
    ASSERT_FALSE(docx.isEmpty()) << error.message.toStdString();
    const QJsonObject read = pythonDocx(docx.toLocalFile());
    // 120 pixels are 90 points; half the printable 468 points; 45 points high, twice as wide.
    EXPECT_EQ(read.value("picture_widths").toVariant().toList(), QVariantList({300.0, 90.0, 234.0, 90.0}))
        << QJsonDocument(read).toJson().toStdString();
    // ODT and RTF took the attributes' pixels only (LibreOffice reads them back in pixels).
    const QString out = scratchDir("window-picture-sizes-judged");
    for (const auto& [type, name] : {std::pair{ExportTypes::kODT, "s.odt"}, std::pair{ExportTypes::kRTF, "s.rtf"}}) {
        const QUrl url = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/" + name),
                                                             type, {}, &error);
        ASSERT_FALSE(url.isEmpty()) << name << ": " << error.message.toStdString();
        static const QRegularExpression image("<img [^>]*width=\"(\\d+)\"[^>]*height=\"(\\d+)\"");
        QStringList sizes;
        for (const QRegularExpressionMatch& m : image.globalMatch(libreOfficeHTML(url.toLocalFile(), out)))
            sizes << m.captured(1) + "x" + m.captured(2);
        EXPECT_EQ(sizes, QStringList({"400x200", "120x60", "312x156", "120x60"})) << name;
    }
    previewtest::closeWindow(window);
}

// An equation the preview typesets (with MathJax or with KaTeX) is one equation in Word (an
// Office equation, no text beside it) and in the book (its MathML, once, and the book passes
// its judge). KaTeX's reached Word as text three times over ("E=mc2E = mc^2E=mc2"), and the
// book showed its flattened drawing beside the MathML and failed its check, with success.
TEST(WindowExports, AnEquationIsOneEquationInWordAndInTheBookWithEitherEngine) {
    const QString folder = scratchDir("window-equations");
    writeFile(folder + "/maths.md",
              "# Maths\n\nEnergy \\\\(E = mc^2\\\\) inline, and displayed:\n\n\\\\[\\int_0^1 x\\,dx\\\\]\n\nClosing words.\n");
    for (const char* engine : {"includeMathJax", "includeKatex"}) {
        SCOPED_TRACE(engine);
        ScopedSetting maths(QString::fromLatin1(engine), true);
        QuietDesktop desktop;
        VTPreviewWindow* window = openWithTwoFormulas(folder + "/maths.md");
        ASSERT_TRUE(window);
        const QString out = scratchDir("window-equations-out");
        VTError error;
        const QUrl docx = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/m.docx"),
                                                              ExportTypes::kDOCX, {}, &error);
        ASSERT_FALSE(docx.isEmpty()) << error.message.toStdString();
        QStringList texts;
        for (const QJsonValue& p : pythonDocx(docx.toLocalFile()).value("paragraphs").toArray())
            texts << p.toObject().value("all").toString();
        EXPECT_EQ(texts, QStringList({"Maths", "Energy  inline, and displayed:", "", "Closing words."}))
            << texts.join('|').toStdString();
        EXPECT_EQ(zipEntry(docx.toLocalFile(), "word/document.xml").count("<m:oMath>"), 2);

        const QUrl epub = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/m.epub"),
                                                              ExportTypes::kEPUB, {}, &error);
        ASSERT_FALSE(epub.isEmpty()) << error.message.toStdString();
        const EpubVerdict verdict = epubcheck(epub.toLocalFile());
        EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
        const QString chapter = zipEntry(epub.toLocalFile(), "OEBPS/content.xhtml");
        EXPECT_EQ(chapter.count("<math"), 2) << chapter.toStdString();
        EXPECT_FALSE(chapter.contains("katex-html")) << chapter.toStdString();
        previewtest::closeWindow(window);
    }
}

namespace {

// The book of a document written as `text` and opened in a window, checked by epubcheck, and its
// chapter, whose text must hold `words` in that order.
QString checkedBookChapter(const QString& name, const QByteArray& text, const QString& shows,
                           std::initializer_list<const char*> words) {
    const QString folder = scratchDir("window-book-" + name);
    writeFile(folder + "/" + name, text);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/" + name, shows);
    EXPECT_TRUE(window);
    if (!window) return QString();
    VTError error;
    const QUrl epub = MarkdownDocumentExport::exportToURL(
        *window->document(), QUrl::fromLocalFile(scratchDir("window-book-out") + "/book.epub"), ExportTypes::kEPUB, {}, &error);
    previewtest::closeWindow(window);
    EXPECT_FALSE(epub.isEmpty()) << error.message.toStdString();
    if (epub.isEmpty()) return QString();
    const EpubVerdict verdict = epubcheck(epub.toLocalFile());
    EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
    const QString chapter = zipEntry(epub.toLocalFile(), "OEBPS/content.xhtml");
    const QString read = textOfHTML(chapter).simplified();
    qsizetype at = 0;
    for (const char* w : words) {
        const qsizetype found = read.indexOf(w, at);
        EXPECT_GE(found, at) << w << " in: " << read.toStdString();
        if (found >= 0) at = found;
    }
    return chapter;
}

}  // namespace

// Markup a browser takes but a book's check refuses, written by the document's author: content
// straight inside a list or a definition list, and a table's caption after its rows. The book
// keeps every word in the place the page shows it and passes its check.
TEST(WindowExports, AnAuthorsLooseListMarkupStillMakesABookThatPassesItsCheck) {
    const QString chapter = checkedBookChapter(
        "loose.md",
        "# Loose\n\n"
        "<ul><p>stray paragraph</p><li>an item</li><p>after the item</p></ul>\n\n"
        "<ol>loose text<li>first</li><li>second</li></ol>\n\n"
        "<dl><p>a note</p><dt>Term</dt><dd>Meaning</dd><span>more meaning</span></dl>\n\n"
        "<table><tr><td>cell</td></tr><caption>late caption</caption></table>\n\n"
        "Closing words.\n",
        "Closing words",
        {"stray paragraph", "an item", "after the item", "loose text", "first", "second", "a note", "Term", "Meaning",
         "more meaning", "late caption", "cell", "Closing words."});
    // The ordered list still numbers its two items alone.
    EXPECT_EQ(chapter.count(QRegularExpression("<li[\\s>]")), 3) << chapter.toStdString();
}

// A README as projects write them: HTML's former presentational markup, which browsers still
// draw, and a logo that is not beside the file. The book looks as the page does (the same
// alignment, colour and type, as styles) and passes its check; the missing picture leaves its
// description.
TEST(WindowExports, AReadmesOldPresentationalMarkupMakesABookThatPassesItsCheck) {
    const QString chapter = checkedBookChapter(
        "README.md",
        "<h1 align=\"center\">Project</h1>\n\n"
        "<p align=\"center\"><b>A tool</b> <br> for <i>things</i></p>\n\n"
        "<div align=\"center\"><a href=\"https://example.com\"><img src=\"logo.png\" alt=\"Project logo\" "
        "width=\"100\"></a></div>\n\n"
        "<center>Centered words</center>\n\n"
        "<dir><li>listed</li></dir> <ul type=\"square\"><li>squared</li></ul>\n\n"
        "<font color=\"red\" size=\"5\">Red words</font> and <big>big</big>, <tt>typed</tt>, <strike>old</strike>.\n\n"
        "<table border=\"1\" cellpadding=\"4\" cellspacing=\"2\" width=\"100%\"><tr><td valign=\"top\" "
        "bgcolor=\"#eeeeee\" nowrap>cell</td><td bgcolor=\"red\" style=\"background-color: blue\">own</td></tr></table>\n\n"
        "The closing words.\n",
        "closing words",
        {"Project", "A tool", "for things", "Project logo", "Centered words", "listed", "squared", "Red words", "big",
         "typed", "old", "cell", "own", "The closing words."});
    // A cell's own style still wins over its former attribute, as in the page.
    EXPECT_TRUE(chapter.contains("background-color:red;background-color: blue")) << chapter.toStdString();
    for (const char* style : {"text-align:center", "color:red", "font-size:x-large", "font-size:larger",
                              "font-family:monospace", "vertical-align:top", "background-color:#eeeeee",
                              "white-space:nowrap", "width:100%", "border-spacing:2px", "list-style-type:square"})
        EXPECT_TRUE(chapter.contains(style)) << style << " in: " << chapter.toStdString();
    EXPECT_TRUE(chapter.contains("<s>old</s>")) << chapter.toStdString();
    EXPECT_FALSE(chapter.contains("logo.png")) << chapter.toStdString();
}

// A collapsible section (a README's "details") in the formats Qt's rich-text reader writes: its
// summary and its text are paragraphs of their own, as the page and the print show them, and
// not one run of words ("MoreHidden words").
TEST(WindowExports, ACollapsibleSectionKeepsItsSummaryApartInODTAndRTF) {
    const QString folder = scratchDir("window-details");
    writeFile(folder + "/details.md",
              "# Notes\n\n<details><summary>More</summary>Hidden words</details>\n\n"
              "<details open><summary>Open one</summary><p>Shown words</p></details>\n\nClosing words.\n");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/details.md", "Closing words");
    ASSERT_TRUE(window);
    const QString out = scratchDir("window-details-out");
    const QStringList expected{"Notes", "More", "Hidden words", "Open one", "Shown words", "Closing words."};
    VTError error;
    const QUrl odt = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/d.odt"),
                                                         ExportTypes::kODT, {}, &error);
    ASSERT_FALSE(odt.isEmpty()) << error.message.toStdString();
    // LibreOffice's reading of the file, paragraph by paragraph.
    const QString content = zipEntry(libreOfficeODT(odt.toLocalFile(), out), "content.xml");
    QStringList paragraphs;
    static const QRegularExpression paragraph(QStringLiteral("<text:(?:p|h)\\b[^>]*>(.*?)</text:(?:p|h)>"));
    for (const QRegularExpressionMatch& m : paragraph.globalMatch(content)) {
        const QString text = textOfHTML(m.captured(1)).simplified();
        if (!text.isEmpty()) paragraphs << text;
    }
    EXPECT_EQ(paragraphs, expected) << content.toStdString();
    const QUrl rtf = MarkdownDocumentExport::exportToURL(*window->document(), QUrl::fromLocalFile(out + "/d.rtf"),
                                                         ExportTypes::kRTF, {}, &error);
    ASSERT_FALSE(rtf.isEmpty()) << error.message.toStdString();
    const QString read = textOfHTML(unrtfHTML(rtf.toLocalFile(), out)).simplified();
    for (const QString& words : expected) EXPECT_TRUE(read.contains(words)) << read.toStdString();
    EXPECT_FALSE(read.contains("MoreHidden") || read.contains("oneShown")) << read.toStdString();
    previewtest::closeWindow(window);
}

// A picture that cannot come into a Word file (not beside the document, not a picture, not
// served) leaves its description, as the page shows in its place; it used to leave nothing.
TEST(WindowExports, APictureWordCannotHoldLeavesItsDescription) {
    exporttest::LoopbackServer server;
    const QString folder = scratchDir("window-missing-pictures");
    writeFile(folder + "/chart.png", "a chart to come");
    writeFile(folder + "/own.png", testsupport::pngBytes(40, 20, Qt::darkBlue));
    writeFile(folder + "/readme.md",
              ("# Project\n\n![Project logo](logo.png) ![Sales chart](chart.png) ![Build badge](" +
               server.url("/missing.png") + ")\n\n![Own picture](own.png)\n\nClosing words.\n")
                  .toUtf8());
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(folder + "/readme.md", "Closing words");
    ASSERT_TRUE(window);
    VTError error;
    const QUrl docx = MarkdownDocumentExport::exportToURL(
        *window->document(), QUrl::fromLocalFile(scratchDir("window-missing-pictures-out") + "/r.docx"), ExportTypes::kDOCX,
        {}, &error);
    ASSERT_FALSE(docx.isEmpty()) << error.message.toStdString();
    const QJsonObject read = pythonDocx(docx.toLocalFile());
    QStringList paragraphs;
    for (const QJsonValue& p : read.value("paragraphs").toArray()) paragraphs << p.toObject().value("all").toString().simplified();
    paragraphs.removeAll(QString());
    EXPECT_EQ(paragraphs, QStringList({"Project", "Project logo Sales chart Build badge", "Own picture", "Closing words."}))
        << QJsonDocument(read).toJson().toStdString();
    EXPECT_EQ(read.value("pictures").toInt(), 1);  // the own picture, with its caption
    previewtest::closeWindow(window);
}

// An export given no target (a script's "export" without "to") goes beside the document under
// the naming template's name: for "notes.md" as Markdown that name is the document's own, which
// must stay as the user wrote it, however often the export runs.
TEST(WindowExports, AMarkdownExportWithNoTargetNeverReplacesTheDocumentItself) {
    const QString folder = scratchDir("window-no-target");
    const QByteArray text = "# Notes\n\nSee [the site](http://127.0.0.1:9/a) and {++added++} words.\n\nClosing words.\n";
    const QString source = writeFile(folder + "/notes.md", text);
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(source, "Closing words");
    ASSERT_TRUE(window);
    QSet<QString> written;
    for (int round = 0; round < 2; ++round) {
        VTError error;
        const QUrl url = MarkdownDocumentExport::exportToURL(*window->document(), QUrl(), ExportTypes::kMarkdown, {}, &error);
        ASSERT_FALSE(url.isEmpty()) << error.message.toStdString();
        EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(), folder);
        EXPECT_TRUE(url.toLocalFile().endsWith(".md")) << url.toLocalFile().toStdString();
        EXPECT_NE(QFileInfo(url.toLocalFile()).canonicalFilePath(), QFileInfo(source).canonicalFilePath());
        EXPECT_TRUE(readFile(url.toLocalFile()).contains("Closing words"));
        EXPECT_EQ(readFile(source), text) << "round " << round;
        written.insert(url.toLocalFile());
    }
    // The second export keeps the first one too.
    EXPECT_EQ(written.size(), 2);
    previewtest::closeWindow(window);
}

// A save just before an export: the render of that save replaces the page the export reads. The
// export waits for the page the save makes and holds what was saved, in every format made from
// the page (before, it read the old page, or failed when the new one came in midway).
TEST(WindowExports, AnExportRightAfterASaveHoldsWhatWasSaved) {
    const QString folder = scratchDir("window-after-save");
    const QString scratch = scratchDir("window-after-save-judge");
    const QString source = writeFile(folder + "/notes.md", "# Notes\n\nDraft zero words.\n");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(source, "Draft zero");
    ASSERT_TRUE(window);
    // The save's render is held on its worker, where it reads the file, until the export has
    // been asked for.
    pipelinetest::HeldRenders renders;
    struct Case {
        ExportType type;
        const char* name;
        std::function<QString(const QString&)> text;
    };
    const auto printed = [&](const QString& path) { return libreOfficePrintedText(path, scratch); };
    const Case cases[] = {
        {ExportTypes::kRTF, "n.rtf", printed},
        {ExportTypes::kODT, "n.odt", printed},
        {ExportTypes::kDOCX, "n.docx", printed},
        {ExportTypes::kPaginatedPDF, "n.pdf", [](const QString& path) { return pdftotext(path); }},
        {ExportTypes::kContinuousPDF, "n-continuous.pdf", [](const QString& path) { return pdftotext(path); }},
        {ExportTypes::kHTML, "n.html", [](const QString& path) { return textOfHTML(QString::fromUtf8(readFile(path))); }},
        {ExportTypes::kEPUB, "n.epub", [](const QString& path) { return textOfHTML(zipEntry(path, "OEBPS/content.xhtml")); }},
    };
    int draft = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString words = QStringLiteral("Draft %1 words").arg(++draft);
        renders.hold();
        writeFile(source, ("# Notes\n\n" + words + ".\n").toUtf8());
        ASSERT_TRUE(waitUntil([&] { return renders.reached(); }, testsupport::kEndsWithin));
        // Let go once the export runs (it serves the window's events while it works or waits).
        QTimer::singleShot(100ms, renders.releaser());
        VTError error;
        const QUrl url = MarkdownDocumentExport::exportToURL(
            *window->document(), QUrl::fromLocalFile(scratchDir("window-after-save-out") + "/" + c.name), c.type, {},
            &error);
        renders.release();
        ASSERT_FALSE(url.isEmpty()) << error.message.toStdString();
        const QString text = c.text(url.toLocalFile()).simplified();
        EXPECT_TRUE(text.contains(words)) << text.toStdString();
        // The page settles before the next save (the changed words are marked in it, so not
        // compared).
        EXPECT_TRUE(waitUntil([&] { return !window->document()->isProcessorOperationActive() &&
                                           VTPageReadiness::of(*window->document()).previewContentLoaded(); },
                              testsupport::kEndsWithin));
    }
    previewtest::closeWindow(window);
}

namespace {

// Every export of the window's document carries its one picture (of that size and file name),
// read back by each format's judge.
void expectThePictureInEveryExport(MarkdownDocument* document, const QString& out, const QString& size,
                                   const QString& words, const QString& picture) {
    const auto exported = [&](ExportType type, const QString& name) {
        VTError error;
        const QUrl url = MarkdownDocumentExport::exportToURL(*document, QUrl::fromLocalFile(out + "/" + name), type, {}, &error);
        EXPECT_FALSE(url.isEmpty()) << name.toStdString() << ": " << error.message.toStdString();
        return url.toLocalFile();
    };
    for (const auto& [type, name] : {std::pair{ExportTypes::kContinuousPDF, "b-continuous.pdf"}, {ExportTypes::kPaginatedPDF, "b.pdf"}}) {
        const QString pdf = exported(type, name);
        EXPECT_TRUE(pdfPictureSizes(pdf).contains(size)) << name << ": " << pdfPictureSizes(pdf).join(' ').toStdString();
        EXPECT_TRUE(pdftotext(pdf).contains(words));
    }
    // The HTML page holds the picture itself, or a copy beside it.
    const QString html = QString::fromUtf8(readFile(exported(ExportTypes::kHTML, "b.html")));
    const QRegularExpressionMatch source = QRegularExpression("<img [^>]*src=\"([^\"]+)\"").match(html);
    ASSERT_TRUE(source.hasMatch()) << html.toStdString();
    EXPECT_TRUE(source.captured(1).startsWith("data:image/png") ||
                readFile(QDir(out).filePath(QUrl::fromPercentEncoding(source.captured(1).toUtf8()))).startsWith("\x89PNG"))
        << source.captured(1).left(200).toStdString();
    const QString epub = exported(ExportTypes::kEPUB, "b.epub");
    const EpubVerdict verdict = epubcheck(epub);
    EXPECT_TRUE(verdict.clean) << verdict.report.left(3000).toStdString();
    bool bookPicture = false;
    if (auto reader = TWZipReader::zipReaderWithFile(epub))
        reader->recurseWithBlock([&](TWZipReader& r, const QString& name, bool&) {
            bookPicture = bookPicture || (name.endsWith(".png") && r.extractCurrentEntry().startsWith("\x89PNG"));
        });
    EXPECT_TRUE(bookPicture);
    EXPECT_EQ(pythonDocx(exported(ExportTypes::kDOCX, "b.docx")).value("pictures").toInt(), 1);
    EXPECT_TRUE(zipEntry(exported(ExportTypes::kODT, "b.odt"), "content.xml").contains("<draw:image"));
    EXPECT_TRUE(readFile(exported(ExportTypes::kRTF, "b.rtf")).contains("\\pngblip"));
    const QString bundle = exported(ExportTypes::kTextBundle, "b.textbundle");
    EXPECT_TRUE(readFile(bundle + "/text.md").contains(("](assets/" + picture + ")").toUtf8())) << readFile(bundle + "/text.md").toStdString();
    EXPECT_TRUE(readFile(bundle + "/assets/" + picture).startsWith("\x89PNG"));
}

}  // namespace

// A chapter included from a folder beside the document's brings its picture: the preview shows
// it without naming where it lies (the page names it by the page scheme's name for its folder),
// and every export carries it, read back by each format's judge.
TEST(WindowExports, APictureOfAChapterFromAnotherFolderIsInEveryExport) {
    const QString home = scratchDir("window-outside-chapter");
    writeFile(home + "/Private Notes/figure.png", testsupport::pngBytes(43, 31, Qt::darkGreen));
    writeFile(home + "/Private Notes/chapter.md", "Chapter words.\n\n![the figure](figure.png)\n");
    writeFile(home + "/Book/book.md", "# Book\n\n<<[../Private Notes/chapter.md]\n\nClosing words.\n");
    // The user allows the include of their own folder when asked.
    const QVariant grants = platform::defaults().objectForKey(VTFileAccess::kIncludeGrantsKey);
    const auto prompter = doctest::installScriptedPrompter();
    const auto restore = qScopeGuard([&] {
        VTSetSharedAccessPrompter(nullptr);
        if (grants.isValid()) platform::defaults().setObject(grants, VTFileAccess::kIncludeGrantsKey);
        else platform::defaults().removeObjectForKey(VTFileAccess::kIncludeGrantsKey);
    });
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(home + "/Book/book.md", "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.images.length ? document.images[0].naturalWidth : 0").toInt() == 43; },
                          testsupport::kEndsWithin))
        << bodyText(*window).toStdString();
    EXPECT_FALSE(evaluate(*window, "document.images[0].getAttribute('src')").toString().contains("Private"));
    expectThePictureInEveryExport(window->document(), scratchDir("window-outside-chapter-out"), "43x31",
                                  "Chapter words", "figure.png");
    previewtest::closeWindow(window);
}

// A TextBundle's pictures: the page names them by the page scheme's name for the bundle's assets,
// never by the folders the bundle lies in, and every export still carries them.
TEST(WindowExports, APictureOfATextBundleIsInEveryExportAndThePageNamesNoFolder) {
    const QString bundle = scratchDir("window-textbundle") + "/Private Notes/Trip.textbundle";
    writeFile(bundle + "/assets/pic.png", testsupport::pngBytes(37, 29, Qt::darkBlue));
    writeFile(bundle + "/text.md", "# Trip\n\nBundle words.\n\n![the picture](assets/pic.png)\n\nClosing words.\n");
    writeFile(bundle + "/info.json", "{\"version\": 2, \"type\": \"net.daringfireball.markdown\"}");
    QuietDesktop desktop;
    VTPreviewWindow* window = openShowing(bundle, "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.images.length ? document.images[0].naturalWidth : 0").toInt() == 37; },
                          testsupport::kEndsWithin))
        << bodyText(*window).toStdString();
    const QString source = evaluate(*window, "document.images[0].getAttribute('src')").toString();
    EXPECT_FALSE(source.contains("Private")) << source.toStdString();
    EXPECT_FALSE(window->document()->renderTexts().html().contains(bundle));
    expectThePictureInEveryExport(window->document(), scratchDir("window-textbundle-out"), "37x29", "Bundle words",
                                  "pic.png");
    previewtest::closeWindow(window);
}
