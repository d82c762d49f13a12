/*
 * Drives printing of finished PDF data and the page setup dialog without showing any dialog. Small
 * PDFs are generated in memory, printed through a replaceable runner into a file, and that file is
 * then inspected with PDF tools for page count, paper size, text, fonts and images. Runners
 * installed with the VTSet functions stay in force until replaced, so the tests that set one
 * directly pass nullptr at the end. The failure cases also check that no temporary print file
 * stays behind and that a cancel can be told from an error.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPageRanges>
#include <QPrinter>

#include "app/pdf/VTPDFPrinting.h"
#include "app/pdf/tests/PDFTestSupport.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

// Builds a PDF whose pages carry the text "Page 1", "Page 2" and so on, which lets a test
// recognise each page after printing. Exact size matching and zero margins keep the paper at the
// requested points instead of a similar standard size.
QByteArray pdfWithPages(int pages, QSizeF points = QSizeF(300, 400)) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer already starts on its first page, so a new one is needed only between pages.
        if (i) writer.newPage();
        p.drawText(QPointF(100, 200), QString("Page %1").arg(i + 1));
    }
    // Ending the painter completes the PDF in the buffer; bytes returned before that would be an
    // unfinished file.
    p.end();
    return bytes;
}

// Lists the temporary files that printing creates in the private folder. An empty list after
// success, failure or cancel shows that they were removed.
QStringList leftoverPrintFiles() {
    return QDir(platform::privateTempFolder()).entryList({"vantry_print_*.pdf"}, QDir::Files);
}

}  // namespace

TEST(PDFPrinting, ThePDFsPagesReachThePrinterAsTextOnTheRequestedPaper) {
    const QString out = QDir(testsupport::scratchDir("print")).filePath("printed.pdf");
    // Each case sets options on the printer as a user would in the dialog, and lists the page
    // texts expected in order. An empty function keeps the default, which prints everything.
    struct Case {
        const char* name;
        std::function<void(QPrinter&)> choose;
        QStringList pages;  // the text of each printed page, in order
    } cases[] = {
        {"all", {}, {"Page 1", "Page 2", "Page 3"}},
        {"range", [](QPrinter& p) { p.setPrintRange(QPrinter::PageRange); p.setPageRanges(QPageRanges::fromString("2-3")); },
         {"Page 2", "Page 3"}},
        {"collated copies", [](QPrinter& p) { p.setPrintRange(QPrinter::PageRange); p.setPageRanges(QPageRanges::fromString("1-2"));
                                             // Collation shows in the order: 1, 2, 1, 2 means that
                                             // whole sets follow each other.
                                             p.setCopyCount(2); p.setCollateCopies(true); },
         {"Page 1", "Page 2", "Page 1", "Page 2"}},
        {"uncollated copies", [](QPrinter& p) { p.setPrintRange(QPrinter::PageRange); p.setPageRanges(QPageRanges::fromString("3"));
                                               p.setCopyCount(2); p.setCollateCopies(false); },
         {"Page 3", "Page 3"}},
    };
    for (const Case& c : cases) {
        pdftest::PrintToFile printer(out, c.choose);
        VTError error;
        ASSERT_TRUE(VTPrintExistingPDFData(pdfWithPages(3), QSizeF(300, 400), "Three", &error)) << c.name;
        EXPECT_TRUE(error.isNull());
        const QString info = pdftest::tool("pdfinfo", {out});
        // The line break in the pattern ends the number, so an expected 3 cannot match a count
        // such as 30.
        EXPECT_TRUE(info.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(c.pages.size())))) << c.name << info.toStdString();
        EXPECT_TRUE(info.contains("300 x 400 pts")) << c.name;
        // The pages are the PDF's own: text in an embedded font, no picture of the page.
        EXPECT_GE(pdftest::fontCount(out), 1) << c.name;
        EXPECT_EQ(pdftest::imageCount(out), 0) << c.name;
        for (int i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(pdftest::pageText(out, i + 1).trimmed(), c.pages.at(i)) << c.name << " page " << i + 1;
    }
    EXPECT_TRUE(leftoverPrintFiles().isEmpty());
}

TEST(PDFPrinting, APrintThatFailsLeavesTheChosenFileAsItWas) {
    // The target already has content, so the test can see whether a failed print truncates or
    // replaces it.
    const QString out = testsupport::writeFile(QDir(testsupport::scratchDir("keep")).filePath("printed.pdf"), "old bytes");
    // A range past the last page: nothing to print.
    pdftest::PrintToFile printer(out, [](QPrinter& p) {
        p.setPrintRange(QPrinter::PageRange);
        p.setPageRanges(QPageRanges::fromString("5-6"));
    });
    VTError error;
    // Pages 5 to 6 of a three-page document select nothing. That must be reported as a failure
    // with an error set, not as an empty print.
    EXPECT_FALSE(VTPrintExistingPDFData(pdfWithPages(3), QSizeF(300, 400), "T", &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(testsupport::readFile(out), "old bytes");
    EXPECT_TRUE(leftoverPrintFiles().isEmpty());
}

TEST(PDFPrinting, CancelledDialogAndDataThatIsNoPDF) {
    // Returning false from the runner stands for the user closing the dialog without printing.
    VTSetPrintPanelRunner([](QPrinter&, QWidget*) { return false; });
    // The error starts out filled, so finding it null afterwards proves that the call clears it. A
    // false result with a null error is how a caller recognises a cancel.
    VTError error(QStringLiteral("x"), 1, QStringLiteral("stale"));
    EXPECT_FALSE(VTPrintExistingPDFData(pdfWithPages(1), QSizeF(300, 400), "T", &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(leftoverPrintFiles().isEmpty());

    // The cancelling runner is still installed, so the error reported here can only come from the
    // unreadable data.
    EXPECT_FALSE(VTPrintExistingPDFData("not a pdf", QSizeF(300, 400), "T", &error));
    EXPECT_EQ(error.domain, "HTMLToPDFGenerator");
    EXPECT_EQ(error.code, 1001);
    EXPECT_EQ(error.message, "Failed to create PDF document for printing");
    EXPECT_TRUE(leftoverPrintFiles().isEmpty());
    VTSetPrintPanelRunner(nullptr);
}

TEST(PDFPrinting, PrintPrintsThePreviewedPagesOnTheRequestedPaper) {
    const QString out = QDir(testsupport::scratchDir("reuse")).filePath("printed.pdf");
    pdftest::PrintToFile printer(out);
    HTMLToPDFGenerator g;
    g.setBounds(pdftest::testBounds());
    const QString html = pdftest::printPage("<h1>Title</h1><p>Body.</p>");
    const VTPDFMargins margins{36, 36, 36, 36};
    const auto run = pdftest::generate(g, html, QSizeF(595, 842), margins, "T");
    ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
    // The operation number is remembered to detect a new layout: if it is unchanged after
    // printing, the previewed PDF was reused.
    const quint64 afterPreview = g.currentOperationID();

    // Printing reports through a callback, so this helper waits up to 90 seconds for it. On a
    // timeout ok is still false and the assertion on the result fails.
    auto print = [&](QSizeF size, const QString& otherHTML) {
        bool done = false, ok = false;
        g.printPDFWithHTML(otherHTML, size, margins, "Other title", nullptr, {}, [&](bool success, const VTError&) {
            ok = success;
            done = true;
        });
        testsupport::waitUntil([&] { return done; }, std::chrono::seconds(90));
        return ok;
    };
    ASSERT_TRUE(print(QSizeF(595, 842), html));
    EXPECT_EQ(g.currentOperationID(), afterPreview);  // the previewed PDF, not a new layout
    EXPECT_TRUE(pdftest::tool("pdfinfo", {out}).contains("595 x 842 pts"));
    // Another page size and other HTML: still the previewed pages, on the requested paper.
    ASSERT_TRUE(print(QSizeF(842, 595), pdftest::printPage("<p>Something else.</p>")));
    EXPECT_EQ(g.currentOperationID(), afterPreview);
    EXPECT_TRUE(pdftest::tool("pdfinfo", {out}).contains("842 x 595 pts"));
    // The portrait page lies at the paper's lower-left corner: its foot (the page label) shows.
    const QString text = pdftest::pageText(out, 1);
    EXPECT_TRUE(text.contains("Page 1 of 1")) << text.toStdString();
    // The second call passed different HTML, yet its text must not appear, because the preview
    // decides the content and the call only the paper.
    EXPECT_FALSE(text.contains("Something else"));
    EXPECT_GE(pdftest::fontCount(out), 1);
    // Both calls must have reached the printer; a print skipped because of the reuse would leave
    // this at 1.
    EXPECT_EQ(printer.runs, 2);
}

TEST(PageSetup, AcceptedDialogStoresPaperOrientationAndMargins) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    // A different paper is stored first, so "US Letter" below can only come from the accepted
    // dialog.
    d.setObject(QStringLiteral("A4"), "printPageSize");
    VTSetPageSetupRunner([](QPrinter& printer, QWidget*) {
        // QMarginsF takes left, top, right, bottom. Four distinct values reveal any swapped sides
        // when the margins are stored.
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(10, 20, 30, 40),
                                          QPageLayout::Point));
        return true;
    });
    EXPECT_TRUE(VTShowPageSetup(nullptr));
    EXPECT_EQ(d.stringForKey("printPageSize"), "US Letter");
    EXPECT_EQ(d.integerForKey("printPageOrientation"), 1);
    EXPECT_EQ(d.doubleForKey("leftPrintMargin"), 10);
    EXPECT_EQ(d.doubleForKey("topPrintMargin"), 20);
    EXPECT_EQ(d.doubleForKey("rightPrintMargin"), 30);
    EXPECT_EQ(d.doubleForKey("bottomPrintMargin"), 40);
    VTSetPageSetupRunner([](QPrinter&, QWidget*) { return false; });
    // The value is changed from the stored 10 to 5, so the check shows that a rejected dialog
    // writes nothing.
    d.setDouble(5, "leftPrintMargin");
    EXPECT_FALSE(VTShowPageSetup(nullptr));
    EXPECT_EQ(d.doubleForKey("leftPrintMargin"), 5);
    VTSetPageSetupRunner(nullptr);
}
