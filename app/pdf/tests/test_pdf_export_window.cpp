/*
 * Drives the real export window with real generator runs and reads the saved or printed files back
 * with command-line tools. Opening a window starts a preview; tests about the result wait for it
 * with settled(), and those about the controls cancel it first. Dialogs are replaced by global
 * runners that answer at once, so a runner has to be removed again before the next test. Windows
 * that close themselves are held through QPointer, others by unique_ptr.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTest>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/export/PDFExportWindowController.h"
#include "app/export/VTExportSavePanel.h"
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
    // Set before the window is shown, so the preview runs with the short delay.
    w->pdfGenerator()->setBounds(pdftest::testBounds());
    w->show();
    return w;
}

// True as soon as no generation is running, which includes one that failed; a test that needs
// success must also look at previewFinished or the page count.
bool settled(PDFExportWindowController& w) {
    return testsupport::waitUntil([&w] { return !w.isPDFGenerationRunning(); }, 90s);
}

}  // namespace

TEST(PDFExportWindow, TitleFromTheFileNameOrTheMetadataAndTheProposedFileName) {
    QString proposed;
    // An empty path answers like a cancelled dialog. The runner writes to a local variable, so it
    // is removed before the test ends.
    PDFExportWindowController::setSavePanelRunner([&proposed](QWidget*, const QString& name) {
        proposed = name;
        return QString();  // cancelled
    });
    {
        auto w = openWindow();
        EXPECT_EQ(w->titleField->text(), "Report");
        w->saveButtonClicked();
        // The proposal is built from the title field, not from the document name: "Report.md"
        // shows as "Report" and is offered as "Report.pdf".
        EXPECT_EQ(proposed, "Report.pdf");
        // A cancelled dialog must not leave the window in its saving state.
        EXPECT_FALSE(w->isSaving());
        w->pdfGenerator()->cancelGeneration();
    }
    MarkdownDocument document;
    // A title in the metadata takes precedence over the file name, in the field and in the
    // proposed name.
    document.renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"title", "Annual Review"}});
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
    // Opening made request 1 and each layout change adds one. Results of requests 1 and 2 are
    // outdated by the time they could arrive, so previewFinished is expected once.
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
    // Starts true, so the check below passes only if the signal reported the failure.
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
    // Stored margins differ from the metadata's 72 points, so the two sources can be told apart in
    // the checks below.
    for (const char* key : {"topPrintMargin", "leftPrintMargin", "rightPrintMargin"}) d.setDouble(30, key);
    d.setDouble(20, "bottomPrintMargin");
    MarkdownDocument document;
    document.renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"margins", "1in"}});
    auto w = openWindow("<p>x</p>", &document);
    w->pdfGenerator()->cancelGeneration();
    EXPECT_EQ(w->marginTopField->text(), "72");  // the metadata's inch, in points
    EXPECT_EQ(w->currentMargins().left, 72);
    // setText puts the stored values back without counting as typing; QLineEdit emits textEdited
    // for user input alone.
    for (QLineEdit* f : {w->marginTopField, w->marginLeftField, w->marginRightField}) f->setText("30");
    w->marginBottomField->setText("20");
    EXPECT_TRUE(w->refreshButton->isHidden());  // back at the baselines
    w->marginTopField->selectAll();
    // Real key presses are needed here, since they are what marks the field as edited by the user.
    QTest::keyClicks(w->marginTopField, "44");  // typed by the user
    EXPECT_FALSE(w->refreshButton->isHidden());
    w->marginLeftField->setText("72");  // as the metadata shows it, not typed
    w->saveMarginPreferences();
    EXPECT_EQ(d.doubleForKey("topPrintMargin"), 44);
    // The left field shows 72 but was not typed into, so the stored 30 survives. Otherwise one
    // document's metadata would become the margin for all documents.
    EXPECT_EQ(d.doubleForKey("leftPrintMargin"), 30);
    // After saving, the values in the fields are the new baseline, so there is nothing left to
    // refresh.
    EXPECT_TRUE(w->refreshButton->isHidden());
}

TEST(PDFExportWindow, ZoomStaysInRangeAndProgressReportsReachTheOverlay) {
    auto w = openWindow();
    w->pdfGenerator()->cancelGeneration();
    w->setZoomScale(2.9);
    w->zoomIn();
    // A step up from 2.9 would pass the upper limit and stops at 3.0; a step down from 0.3 stops
    // at 0.25.
    EXPECT_DOUBLE_EQ(w->previewView->zoomFactor(), 3.0);
    EXPECT_EQ(w->zoomLabel->text(), "300%");
    w->setZoomScale(0.3);
    w->zoomOut();
    EXPECT_DOUBLE_EQ(w->previewView->zoomFactor(), 0.25);

    // Shown by hand because the preview that would show it was cancelled.
    w->showProgressIndicator();
    ASSERT_TRUE(w->progressOverlay->isVisible());
    // A negative total is an estimate: 150 pages, which gives hint tier 2 from the first report
    // on.
    w->updateProgressIndicator(0, -150);
    EXPECT_EQ(w->progressLabel->text(), "Laying out page 1 of ~150");
    EXPECT_EQ(w->progressHintLabel->text(), "This could take a few, maybe you should grab a beverage and check back");
    w->updateProgressIndicator(3, 10);
    EXPECT_EQ(w->progressLabel->text(), "Page 3 of 10");
    EXPECT_EQ(w->exportProgressHintTier(), 2);  // never lowered during the export
    w->hideProgressIndicator();
    EXPECT_FALSE(w->progressOverlay->isVisible());
    // Hiding ends the export for the hint too, so the next one starts again from tier 0.
    EXPECT_EQ(w->exportProgressHintTier(), 0);
}

TEST(PDFExportWindow, ScreenplaysHideTheFontSizeOverride) {
    auto w = openWindow();
    w->pdfGenerator()->cancelGeneration();
    // Checked first, so that hiding must also clear it; a hidden box left on would go on changing
    // the font size.
    w->fontSizeOverrideCheckbox->setChecked(true);
    w->setExportPrintFontSizeOverrideControlsHidden(true);
    EXPECT_TRUE(w->fontSizeOverrideCheckbox->isHidden());
    EXPECT_FALSE(w->fontSizeOverrideCheckbox->isChecked());
    int hiddenLabels = 0;
    // The labels have no name to look up, so they are found by their "pt" ending. isHidden() tells
    // an explicit hide apart from a widget that is merely not on screen.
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
    // Allocated without an owner because the window deletes itself after closing; the QPointer
    // turns null when that happens.
    QPointer<PDFExportWindowController> w = new PDFExportWindowController(pdftest::printPage("<p>x</p>"), "Doc", &document);
    w->show();
    w->close();
    // The window still exists here, as its deletion waits for the event loop. The second close
    // must not post again.
    w->close();
    EXPECT_EQ(posts, 1);
    testsupport::waitUntil([&w] { return w.isNull(); }, 60s);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(PDFExportWindowController::windowForDocument(&document), nullptr);
    // Counted again after the deletion, so a post from the destructor would show.
    EXPECT_EQ(posts, 1);
    // The observer writes to a local counter, while the notification center outlives the test.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

namespace {

// The number is followed by " of", so a search for "After 1 of" does not match paragraph 10 or 15.
QString paragraphs(int count, const QString& word = "Paragraph") {
    QString body;
    for (int i = 1; i <= count; ++i)
        body += QStringLiteral("<p>%1 %2 of a long document, with enough words to fill a line or two of the "
                               "page and wrap once more at its end.</p>")
                    .arg(word)
                    .arg(i);
    return body;
}

// One progress report as the window showed it: the raw pair and the label made from it.
struct Shown {
    qint64 current, total;
    QString label;
};

}  // namespace

TEST(PDFExportWindow, ProgressShowsEachPageLaidOutCheckedAndFinished) {
    auto w = openWindow(paragraphs(120));
    std::vector<Shown> shown;
    QObject::connect(w.get(), &PDFExportWindowController::progressShown,
                     [&shown](qint64 c, qint64 t, const QString& label) { shown.push_back({c, t, label}); });
    ASSERT_TRUE(settled(*w));
    const qint64 pages = w->previewDocument()->pageCount();
    ASSERT_GE(pages, 4);
    // Picks the labels with a given start, in the order shown. Callers include the text after the
    // number, so page 1 is not confused with page 12.
    auto labels = [&shown](const QString& start) {
        QStringList out;
        for (const Shown& s : shown)
            if (s.label.startsWith(start)) out << s.label;
        return out;
    };
    // Laying out: every page, one report each, in order.
    const QStringList laying = labels("Laying out page");
    // The estimate after "~" may change while layout goes on, so the labels are compared up to
    // that point.
    for (qint64 n = 1; n <= pages; ++n)
        EXPECT_TRUE(std::any_of(laying.begin(), laying.end(),
                                [n](const QString& l) { return l.startsWith(QString("Laying out page %1 of ~").arg(n)); }))
            << n;
    EXPECT_EQ(labels("Finishing layout step 15 of 15").size(), 1);
    // Every page box checked for content past its edge.
    for (qint64 n = 1; n <= pages; ++n)
        EXPECT_EQ(labels(QString("Checking page breaks... %1 of %2").arg(n).arg(pages)).size(), 1) << n;
    // Each finished page told on its own, in order, the last one last.
    std::vector<qint64> rendered;
    // The other phases report zero or negative totals, so the real page count selects the finished
    // pages.
    for (const Shown& s : shown)
        if (s.total == pages && s.label.startsWith("Page ")) rendered.push_back(s.current);
    std::vector<qint64> expected;
    for (qint64 n = 1; n <= pages; ++n) expected.push_back(n);
    // Merges repeats that follow each other directly. A page reported again after a later one
    // would stay in the list and fail the comparison.
    rendered.erase(std::unique(rendered.begin(), rendered.end()), rendered.end());
    EXPECT_EQ(rendered, expected);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().label, QString("Page %1 of %2").arg(pages).arg(pages));
    // The phases come in their order: laying out, finishing, checking, pages.
    auto first = [&shown](qint64 lo, qint64 hi) {
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i].total >= lo && shown[i].total <= hi) return qint64(i);
        return qint64(-1);
    };
    // The total tells the phases apart: -1 to -99999 is layout, -100000 to -299999 finishing,
    // -300000 and below checking, and positive totals are finished pages.
    const qint64 layout = first(-99999, -1), finishing = first(-299999, -100000),
                 checking = first(-10000000, -300000), rendering = first(1, 1000000);
    // With layout found, the chain of comparisons also proves that the other phases occurred,
    // since a missing one has index -1.
    EXPECT_GE(layout, 0);
    EXPECT_LT(layout, finishing);
    EXPECT_LT(finishing, checking);
    EXPECT_LT(checking, rendering);
}

// The spacer gets its height from a rule that matches only inside a page box, so the block is
// short when first measured. At 900px, 675 points, it no longer fits below the six paragraphs but
// does fit on a page of its own, so the whole block has to move.
TEST(PDFExportWindow, ContentThatGrowsPastItsPageAfterLayoutMovesToTheNextPage) {
    // The block grows once it sits in its page box, as a diagram drawn late does (a style
    // rule, since the document's inline scripts never run).
    const QString body = "<style>.vt-pdf-packed-page #spacer{height:900px}</style>" + paragraphs(6, "Before") +
                         "<div id=\"grow\"><p>Grown start</p><div id=\"spacer\"></div><p>Grown end</p></div>" +
                         paragraphs(30, "After");
    // A successful save closes the window, which then deletes itself.
    QPointer<PDFExportWindowController> w = openWindow(body).release();
    // The preview must be complete before saving; the file is then checked for the corrected
    // pages.
    ASSERT_TRUE(settled(*w));
    const QString path = QDir(testsupport::scratchDir("grow")).filePath("grown.pdf");
    PDFExportWindowController::setSavePanelRunner([path](QWidget*, const QString&) { return path; });
    bool saved = false;
    // A failed save leaves this false, and the wait below then ends the test after 90 seconds.
    QObject::connect(w.data(), &PDFExportWindowController::saveFinished, [&saved](bool ok) { saved = ok; });
    w->saveButton->click();
    ASSERT_TRUE(testsupport::waitUntil([&saved] { return saved; }, 90s));
    PDFExportWindowController::setSavePanelRunner(nullptr);
    const QString one = pdftest::pageText(path, 1), two = pdftest::pageText(path, 2);
    EXPECT_TRUE(one.contains("Before 6")) << one.toStdString();
    EXPECT_FALSE(one.contains("Grown")) << one.toStdString();
    EXPECT_TRUE(two.contains("Grown start")) << two.toStdString();
    EXPECT_TRUE(two.contains("Grown end")) << two.toStdString();
    // Nothing lost or doubled on the way.
    const QString all = pdftest::tool("pdftotext", {path, "-"});
    // Exactly one match each: 0 would mean text lost when the block moved, 2 that it was laid out
    // on both pages.
    for (int i : {1, 15, 30}) EXPECT_EQ(all.count(QString("After %1 of").arg(i)), 1) << i;
}

TEST(PDFExportWindow, PrintButtonPrintsThePreviewedPagesAsText) {
    // A successful print closes the window, which then deletes itself.
    QPointer<PDFExportWindowController> w = openWindow("<h1>Printed heading</h1>" + paragraphs(60)).release();
    ASSERT_TRUE(settled(*w));
    const int pages = w->previewDocument()->pageCount();
    ASSERT_GE(pages, 2);
    const QString out = QDir(testsupport::scratchDir("window-print")).filePath("printed.pdf");
    // Must stay in scope until printing is over, because its destructor removes the runner that
    // answers the dialog.
    pdftest::PrintToFile printer(out);
    w->printButton->click();
    // One run shows the dialog was answered; the window deleting itself shows that printing
    // succeeded. Reading the file after the first condition alone could find it incomplete.
    ASSERT_TRUE(testsupport::waitUntil([&printer, &w] { return printer.runs == 1 && w.isNull(); }, 90s));
    const QString info = pdftest::tool("pdfinfo", {out});
    // The line end after the number keeps 3 pages from matching 30.
    EXPECT_TRUE(info.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(pages)))) << info.toStdString();
    EXPECT_TRUE(pdftest::pageText(out, 1).contains("Printed heading"));
    // The last paragraph on the last page shows that the printout ends where the preview does.
    EXPECT_TRUE(pdftest::pageText(out, pages).contains(QString("Paragraph 60 of")));
    // An embedded font together with no images means the pages were printed as text. Both counts
    // are -2 if the tool gives no output, so neither check passes by accident.
    EXPECT_GE(pdftest::fontCount(out), 1);
    EXPECT_EQ(pdftest::imageCount(out), 0);  // no picture of a page
}

TEST(PDFExportWindow, OpensWhollyOnTheScreenAndSavesIntoTheDocumentsFolder) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    const QVariant before = d.persistentDomain().value(VTExportSavePanel::kLastFolderKey);
    // A remembered folder would hide the choice under test, so it is removed here and put back at
    // the end if there was one.
    d.removeObjectForKey(VTExportSavePanel::kLastFolderKey);
    const QString folder = testsupport::scratchDir("pdf-window-document");
    const QString source = testsupport::writeFile(folder + "/report.md", "# Report\n");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(source));
    document.setOriginalFileLocation(source);
    auto w = openWindow("<h1>Report</h1>", &document);
    // The whole window on the screen it opens on.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // frameGeometry() includes the title bar and borders, which must fit on the screen as well.
    EXPECT_TRUE(room.contains(w->frameGeometry())) << room.width() << "x" << room.height();
    // Canonical paths are compared because the scratch folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(w->saveStartFolder()).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    w->pdfGenerator()->cancelGeneration();
    if (before.isValid()) d.setObject(before, VTExportSavePanel::kLastFolderKey);
}
