// A long PDF import in its window: the status bar says how many pages are done of how many,
// and the status bar's Cancel or Esc stops the conversion after the page it is on; the page
// then says the conversion was cancelled, without an alert, and the converted file is never
// written.
#include <gtest/gtest.h>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTLongImport.h"
#include "app/document/VTRenderTexts.h"
#include "app/importers/PDF/VTDocumentPDFImport.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;

namespace {

// A PDF of `pages` pages of one line of text each.
QString writeManyPagePDF(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1) writer.newPage();
        painter.drawText(40, 60, QStringLiteral("Page %1 of the long report.").arg(page));
    }
    painter.end();
    return path;
}

}  // namespace

TEST(PDFImportProgress, TheWindowShowsPagesDoneAndItsCancelOrEscEndsTheConversion) {
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    constexpr int kPages = 3000;
    const QString pdf = writeManyPagePDF(scratchDir("longpdf") + "/report.pdf", kPages);
    struct Case {
        const char* name;
        bool escape;
    };
    for (const Case c : {Case{"the status bar's Cancel", false}, Case{"Esc", true}}) {
        SCOPED_TRACE(c.name);
        VTPreviewWindow* window = VTPreviewWindow::open(pdf);
        ASSERT_TRUE(window);
        QPointer<MarkdownDocument> doc(window->document());
        ASSERT_TRUE(doc);
        // Pages done of the total, while the conversion runs.
        const QRegularExpression progress(QStringLiteral("^Converting: page ([0-9,]+) of 3,000$"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return progress.match(VTDocumentStatus::of(*doc).fullStatusMessage()).hasMatch();
            },
            testsupport::kEndsWithin))
            << VTDocumentStatus::of(*doc).fullStatusMessage().toStdString();
        auto* cancel = window->statusBar()->findChild<QToolButton*>(QStringLiteral("cancelImportButton"));
        ASSERT_TRUE(cancel);
        ASSERT_TRUE(waitUntil([&] { return cancel->isVisible(); }, testsupport::kEndsWithin));
        VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(doc, false);
        ASSERT_TRUE(import);
        QSignalSpy finished(&import->pdfImport(), &VTPDFImport::conversionFinished);
        const QString converted = import->pdfImport().convertedFilePath();
        if (c.escape) {
            window->activateWindow();
            QTest::keyClick(window->webView(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        ASSERT_TRUE(finished.wait(testsupport::kEndsWithinMillis));
        // The import's record goes once the finished conversion has been handed over.
        EXPECT_TRUE(waitUntil([&] { return !VTLongImport::runningFor(doc); }, testsupport::kEndsWithin));
        EXPECT_EQ(VTDocumentStatus::of(*doc).fullStatusMessage(), QStringLiteral("PDF conversion cancelled"));
        EXPECT_TRUE(waitUntil([&] { return !cancel->isVisible(); }, testsupport::kEndsWithin));
        EXPECT_TRUE(waitUntil(
            [&] { return doc->renderTexts().html().contains(QStringLiteral("The conversion of this PDF was cancelled.")); },
            testsupport::kEndsWithin));
        // Stopped well before its end: the converted file still holds the placeholder.
        QFile file(converted);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(VTPDFImport::kPlaceholder));
        previewtest::closeWindow(window);
    }
}
