#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "app/pdf/VTPDFPrinting.h"
#include "app/pdf/tests/PDFTestSupport.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

QByteArray pdfWithPages(int pages, QSizeF points = QSizeF(300, 400)) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i) writer.newPage();
        p.drawText(QPointF(100, 200), QString("Page %1").arg(i + 1));
    }
    p.end();
    return bytes;
}

QStringList leftoverPrintFiles() {
    return QDir(platform::privateTempFolder()).entryList({"vantry_print_*.pdf"}, QDir::Files);
}

// Prints into a PDF file instead of a printer.
struct PrintToFile {
    QString path;
    int runs = 0;
    explicit PrintToFile(QString p) : path(std::move(p)) {
        VTSetPrintPanelRunner([this](QPrinter& printer, QWidget*) {
            ++runs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return true;
        });
    }
    ~PrintToFile() { VTSetPrintPanelRunner(nullptr); }
};

}  // namespace

TEST(PDFPrinting, EveryPageOfThePDFReachesThePrinterOnTheRequestedPaper) {
    const QString out = QDir(testsupport::scratchDir("print")).filePath("printed.pdf");
    PrintToFile printer(out);
    VTError error;
    ASSERT_TRUE(VTPrintExistingPDFData(pdfWithPages(3), QSizeF(300, 400), "Three", &error));
    EXPECT_TRUE(error.isNull());
    const QString info = pdftest::tool("pdfinfo", {out});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains("300 x 400 pts")) << info.toStdString();
    EXPECT_TRUE(leftoverPrintFiles().isEmpty());
}

TEST(PDFPrinting, CancelledDialogAndDataThatIsNoPDF) {
    VTSetPrintPanelRunner([](QPrinter&, QWidget*) { return false; });
    VTError error(QStringLiteral("x"), 1, QStringLiteral("stale"));
    EXPECT_FALSE(VTPrintExistingPDFData(pdfWithPages(1), QSizeF(300, 400), "T", &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(leftoverPrintFiles().isEmpty());

    EXPECT_FALSE(VTPrintExistingPDFData("not a pdf", QSizeF(300, 400), "T", &error));
    EXPECT_EQ(error.domain, "HTMLToPDFGenerator");
    EXPECT_EQ(error.code, 1001);
    EXPECT_EQ(error.message, "Failed to create PDF document for printing");
    EXPECT_TRUE(leftoverPrintFiles().isEmpty());
    VTSetPrintPanelRunner(nullptr);
}

TEST(PDFPrinting, PrintReusesThePreviewOnlyForTheSameLayout) {
    const QString out = QDir(testsupport::scratchDir("reuse")).filePath("printed.pdf");
    PrintToFile printer(out);
    HTMLToPDFGenerator g;
    g.setBounds(pdftest::testBounds());
    const QString html = pdftest::printPage("<h1>Title</h1><p>Body.</p>");
    const VTPDFMargins margins{36, 36, 36, 36};
    const auto run = pdftest::generate(g, html, QSizeF(595, 842), margins, "T");
    ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
    const quint64 afterPreview = g.currentOperationID();

    auto print = [&](QSizeF size) {
        bool done = false, ok = false;
        g.printPDFWithHTML(html, size, margins, "T", nullptr, {}, [&](bool success, const VTError&) {
            ok = success;
            done = true;
        });
        testsupport::waitUntil([&] { return done; }, std::chrono::seconds(90));
        return ok;
    };
    ASSERT_TRUE(print(QSizeF(595, 842)));
    EXPECT_EQ(g.currentOperationID(), afterPreview);  // the previewed PDF, not a new layout
    EXPECT_TRUE(pdftest::tool("pdfinfo", {out}).contains("595 x 842 pts"));
    ASSERT_TRUE(print(QSizeF(842, 595)));
    EXPECT_GT(g.currentOperationID(), afterPreview);
    EXPECT_TRUE(pdftest::tool("pdfinfo", {out}).contains("842 x 595 pts"));
    EXPECT_EQ(printer.runs, 2);
}

TEST(PageSetup, AcceptedDialogStoresPaperOrientationAndMargins) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setObject(QStringLiteral("A4"), "printPageSize");
    VTSetPageSetupRunner([](QPrinter& printer, QWidget*) {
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
    d.setDouble(5, "leftPrintMargin");
    EXPECT_FALSE(VTShowPageSetup(nullptr));
    EXPECT_EQ(d.doubleForKey("leftPrintMargin"), 5);
    VTSetPageSetupRunner(nullptr);
}
