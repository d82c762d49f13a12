#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTest>

#include "app/document/MarkdownDocument.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/PDFExportWindowController.h"
#include "app/pdf/tests/PDFTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

using namespace std::chrono_literals;

// A window over a short print page; its generator waits only briefly after the page is ready.
std::unique_ptr<PDFExportWindowController> openWindow(const QString& body = "<h1>Short</h1><p>One page.</p>",
                                                      MarkdownDocument* document = nullptr,
                                                      const QString& title = "Report.md", bool withScript = true) {
    auto w = std::make_unique<PDFExportWindowController>(pdftest::printPage(body, withScript), title, document);
    w->pdfGenerator()->setBounds(pdftest::testBounds());
    w->show();
    return w;
}

bool settled(PDFExportWindowController& w) {
    return testsupport::waitUntil([&w] { return !w.isPDFGenerationRunning(); }, 90s);
}

}  // namespace

TEST(PDFExportWindow, TitleFromTheFileNameOrTheMetadataAndTheProposedFileName) {
    QString proposed;
    PDFExportWindowController::setSavePanelRunner([&proposed](QWidget*, const QString& name) {
        proposed = name;
        return QString();  // cancelled
    });
    {
        auto w = openWindow();
        EXPECT_EQ(w->titleField->text(), "Report");
        w->saveButtonClicked();
        EXPECT_EQ(proposed, "Report.pdf");
        EXPECT_FALSE(w->isSaving());
        w->pdfGenerator()->cancelGeneration();
    }
    MarkdownDocument document;
    document.setMetadata(MultiMarkdown::MetadataDictionary{{"title", "Annual Review"}});
    PDFExportWindowController w(pdftest::printPage("<p>x</p>"), "Report.md", &document);
    EXPECT_EQ(w.titleField->text(), "Annual Review");
    EXPECT_EQ(PDFExportWindowController::windowForDocument(&document), &w);
    EXPECT_EQ(PDFExportWindowController::titleFieldTextForDocument(&document), "Annual Review");
    w.saveButtonClicked();
    EXPECT_EQ(proposed, "Annual Review.pdf");
    PDFExportWindowController::setSavePanelRunner(nullptr);
}

TEST(PDFExportWindow, TwoQuickLayoutChangesShowOnlyTheSecondResult) {
    auto w = openWindow();
    int shown = 0;
    QObject::connect(w.get(), &PDFExportWindowController::previewFinished, [&shown](bool) { ++shown; });
    w->orientationChanged(0);
    w->orientationChanged(1);
    EXPECT_EQ(w->previewGenerationToken(), 3u);
    ASSERT_TRUE(settled(*w));
    testsupport::spin(300ms);  // any late result of the older requests would arrive now
    EXPECT_EQ(shown, 1);
    ASSERT_GE(w->previewDocument()->pageCount(), 1);
    const QSizeF page = w->previewDocument()->pagePointSize(0);
    EXPECT_GT(page.width(), page.height());  // the landscape layout
    EXPECT_EQ(w->pageCountLabel->text(), QString("Pages: %1").arg(w->previewDocument()->pageCount()));
    EXPECT_FALSE(w->progressOverlay->isVisible());
}

TEST(PDFExportWindow, FailedPreviewSaysSoAndTheWindowStaysUsable) {
    auto w = openWindow("<p>No page script here.</p>", nullptr, "Report.md", false);
    bool ok = true;
    QObject::connect(w.get(), &PDFExportWindowController::previewFinished, [&ok](bool success) { ok = success; });
    ASSERT_TRUE(settled(*w));
    EXPECT_FALSE(ok);
    EXPECT_EQ(w->pageCountLabel->text(), "PDF generation failed");
    EXPECT_EQ(w->previewDocument()->pageCount(), 0);
    EXPECT_TRUE(w->saveButton->isEnabled());
}

TEST(PDFExportWindow, MarginEditsShowRefreshAndOnlyEditedMarginsAreStored) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    for (const char* key : {"topPrintMargin", "leftPrintMargin", "rightPrintMargin"}) d.setDouble(30, key);
    d.setDouble(20, "bottomPrintMargin");
    MarkdownDocument document;
    document.setMetadata(MultiMarkdown::MetadataDictionary{{"margins", "1in"}});
    auto w = openWindow("<p>x</p>", &document);
    w->pdfGenerator()->cancelGeneration();
    EXPECT_EQ(w->marginTopField->text(), "72");  // the metadata's inch, in points
    EXPECT_EQ(w->currentMargins().left, 72);
    for (QLineEdit* f : {w->marginTopField, w->marginLeftField, w->marginRightField}) f->setText("30");
    w->marginBottomField->setText("20");
    EXPECT_TRUE(w->refreshButton->isHidden());  // back at the baselines
    w->marginTopField->selectAll();
    QTest::keyClicks(w->marginTopField, "44");  // typed by the user
    EXPECT_FALSE(w->refreshButton->isHidden());
    w->marginLeftField->setText("72");  // as the metadata shows it, not typed
    w->saveMarginPreferences();
    EXPECT_EQ(d.doubleForKey("topPrintMargin"), 44);
    EXPECT_EQ(d.doubleForKey("leftPrintMargin"), 30);
    EXPECT_TRUE(w->refreshButton->isHidden());
}

TEST(PDFExportWindow, ZoomStaysInRangeAndProgressReportsReachTheOverlay) {
    auto w = openWindow();
    w->pdfGenerator()->cancelGeneration();
    w->setZoomScale(2.9);
    w->zoomIn();
    EXPECT_DOUBLE_EQ(w->previewView->zoomFactor(), 3.0);
    EXPECT_EQ(w->zoomLabel->text(), "300%");
    w->setZoomScale(0.3);
    w->zoomOut();
    EXPECT_DOUBLE_EQ(w->previewView->zoomFactor(), 0.25);

    w->showProgressIndicator();
    ASSERT_TRUE(w->progressOverlay->isVisible());
    w->updateProgressIndicator(0, -150);
    EXPECT_EQ(w->progressLabel->text(), "Laying out page 1 of ~150");
    EXPECT_EQ(w->progressHintLabel->text(), "This could take a few, maybe you should grab a beverage and check back");
    w->updateProgressIndicator(3, 10);
    EXPECT_EQ(w->progressLabel->text(), "Page 3 of 10");
    EXPECT_EQ(w->exportProgressHintTier(), 2);  // never lowered during the export
    w->hideProgressIndicator();
    EXPECT_FALSE(w->progressOverlay->isVisible());
    EXPECT_EQ(w->exportProgressHintTier(), 0);
}

TEST(PDFExportWindow, ScreenplaysHideTheFontSizeOverride) {
    auto w = openWindow();
    w->pdfGenerator()->cancelGeneration();
    w->fontSizeOverrideCheckbox->setChecked(true);
    w->setExportPrintFontSizeOverrideControlsHidden(true);
    EXPECT_TRUE(w->fontSizeOverrideCheckbox->isHidden());
    EXPECT_FALSE(w->fontSizeOverrideCheckbox->isChecked());
    int hiddenLabels = 0;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text().endsWith("pt") && l->isHidden()) ++hiddenLabels;
    EXPECT_GE(hiddenLabels, 3);
    w->setExportPrintFontSizeOverrideControlsHidden(false);
    EXPECT_FALSE(w->fontSizeOverrideCheckbox->isHidden());
}

TEST(PDFExportWindow, ClosingPostsCancelledOnce) {
    MarkdownDocument document;
    int posts = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "PDFExportCancelled", &document, [&posts](const platform::Notification&) { ++posts; });
    QPointer<PDFExportWindowController> w = new PDFExportWindowController(pdftest::printPage("<p>x</p>"), "Doc", &document);
    w->show();
    w->close();
    w->close();
    EXPECT_EQ(posts, 1);
    testsupport::waitUntil([&w] { return w.isNull(); }, 60s);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(PDFExportWindowController::windowForDocument(&document), nullptr);
    EXPECT_EQ(posts, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}
