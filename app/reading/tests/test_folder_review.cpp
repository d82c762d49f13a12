/*
 * Checks folder review at two levels: the queue sidebar on its own, driven through a delegate that
 * records its calls, and the review of a whole folder in a preview window. The sidebar test puts
 * queues in and reads back row states, progress and delegate calls. The window test goes through
 * the shared review store, then watches the web view's width and the scripts meant for the page.
 * Both write to the process-wide user defaults, and the second also replaces the global script
 * runner, which it clears at its end.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>

#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/reading/VTFolderReview.h"
#include "app/reading/VTReadingTools.h"
#include "app/reading/VTReviewQueueSidebar.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Turns each callback into one short string, so one list comparison covers which calls came, in
// what order and with what arguments. A bool is written as 1 or 0: "set n2.md 1" means n2.md is to
// become reviewed.
struct RecordingDelegate : VTReviewQueueSidebarDelegate {
    QStringList calls;
    void reviewSidebarDidSelectFileURL(const QUrl& u) override { calls << "select " + u.fileName(); }
    void reviewSidebarSetFileURLReviewed(const QUrl& u, bool r) override {
        calls << QStringLiteral("set %1 %2").arg(u.fileName()).arg(r);
    }
    void reviewSidebarSetAllFileURLsReviewed(const QList<QUrl>& u, bool r) override {
        calls << QStringLiteral("all %1 %2").arg(u.size()).arg(r);
    }
    void reviewSidebarOpenFileURLInNewWindow(const QUrl& u) override { calls << "window " + u.fileName(); }
};

// Each file holds its own number, so no two have the same content. Numbering starts at 1 while the
// list starts at 0: list[1] is n2.md.
QList<QUrl> items(const QString& dir, int n) {
    QList<QUrl> out;
    for (int i = 1; i <= n; ++i)
        out << QUrl::fromLocalFile(writeFile(QStringLiteral("%1/n%2.md").arg(dir).arg(i), QByteArray::number(i)));
    return out;
}

}  // namespace

TEST(ReviewSidebar, FilterRowsAndTheAllCheckbox) {
    // The stored filter has to be in place before the controller is built. 7 stands for no filter,
    // and the controller falls back to 0.
    platform::UserDefaults::standardUserDefaults().setInteger(7, "reviewQueueSidebarFilter");
    RecordingDelegate delegate;
    VTReviewQueueSidebarController sidebar(&delegate);
    EXPECT_EQ(sidebar.filter(), 0);
    EXPECT_EQ(sidebar.filterPopup()->currentText(), "All Files");

    // An empty queue.
    sidebar.updateWithQueue(std::make_shared<VTReviewQueue>(QList<QUrl>(), QHash<QString, QString>(), QHash<QString, QString>()), QUrl());
    EXPECT_EQ(sidebar.progressText(), "0 / 0 reviewed");
    EXPECT_EQ(sidebar.allCheckbox()->checkState(), Qt::Unchecked);
    // With no items, "none reviewed" and "all reviewed" would both hold, so the box is unchecked
    // and cannot be clicked.
    EXPECT_FALSE(sidebar.allCheckbox()->isEnabled());

    const QList<QUrl> list = items(scratchDir("s"), 3);
    // n1 reviewed, n2 changed since, n3 never.
    auto queue = std::make_shared<VTReviewQueue>(list, QHash<QString, QString>{{"n1.md", "a"}, {"n2.md", "b"}},
                                                 QHash<QString, QString>{{"n1.md", "a"}, {"n2.md", "c"}});
    sidebar.updateWithQueue(queue, list[1]);
    // The two maps are compared by file name. n1.md has "a" in both and counts as reviewed, n2.md
    // has "b" against "c" and counts as changed, and n3.md is in neither. A changed item does not
    // count toward progress, hence 1 of 3.
    EXPECT_EQ(sidebar.progressText(), "1 / 3 reviewed");
    EXPECT_EQ(sidebar.checkboxStateForRow(0), Qt::Checked);
    EXPECT_EQ(sidebar.checkboxStateForRow(1), Qt::PartiallyChecked);
    EXPECT_EQ(sidebar.checkboxStateForRow(2), Qt::Unchecked);
    auto* cell = qobject_cast<VTReviewQueueRowView*>(sidebar.rowWidget(1));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->checkbox()->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(cell->toolTip().isEmpty());
    EXPECT_EQ(sidebar.list()->currentRow(), 1);  // the current item, without asking the delegate
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(sidebar.allCheckbox()->checkState(), Qt::PartiallyChecked);

    sidebar.checkboxClickedForRow(1);  // a changed item is set reviewed again
    // From the partly checked state the click asks for all 3 to be reviewed, not for the marks to
    // be cleared.
    sidebar.allCheckboxClicked();
    // A row of -1 reaches no file. The list compared next would hold a third entry if it did.
    sidebar.checkboxClickedForRow(-1);
    EXPECT_EQ(delegate.calls, (QStringList{"set n2.md 1", "all 3 1"}));
    EXPECT_EQ(sidebar.contextMenuTitlesForRow(0), (QStringList{"Open in New Window", "Show in File Manager"}));
    EXPECT_TRUE(sidebar.contextMenuTitlesForRow(5).isEmpty());
    QString revealed;
    // Replacing the revealer captures the path it would be asked to show.
    VTReviewQueueSidebarController::revealer() = [&](const QString& path) {
        revealed = path;
        return true;
    };
    sidebar.revealInFileManagerForRow(2);
    EXPECT_EQ(revealed, list[2].toLocalFile());

    sidebar.setFilter(VTReviewQueueFilterUnreviewed);
    // A changed item counts as unreviewed, so n2.md stays in the list beside n3.md.
    EXPECT_EQ(sidebar.displayedFileURLs(), (QList<QUrl>{list[1], list[2]}));
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey("reviewQueueSidebarFilter"), 1);
    // Rows now count within the filtered list: row 1 is n3.md, though it was n2.md before the
    // filter.
    sidebar.selectRow(1);
    EXPECT_EQ(delegate.calls.last(), "select n3.md");
}

TEST(FolderReview, MarkingTheLastItemSaysAllReviewedAndTheSidebarTakes220) {
    const QString dir = scratchDir("Chapters");
    const QList<QUrl> list = items(dir, 5);
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(dir)));
    ASSERT_TRUE(doc.isFolder());
    auto* window = new VTPreviewWindow(&doc);
    window->resize(900, 600);
    window->show();
    QStringList scripts;
    // Stands in for running scripts in the page: it keeps the script and answers at once with an
    // empty string.
    VTReadingTools::scriptRunner() = [&](MarkdownDocument&, const QString& s, bool, std::function<void(const QString&)> done) {
        scripts << s;
        if (done) done(QString());
    };
    VTFolderReview* review = VTFolderReview::forDocument(&doc);
    ASSERT_FALSE(review->reviewFolderURL().isEmpty());
    EXPECT_FALSE(review->isReviewModeActive());
    QWidget* tab = window->centralWidget();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->webView()->width() > 300; }, 60s));
    // Taken while no sidebar is shown and after layout has given the web view a real size. The
    // later width checks are relative to this number.
    const int fullWidth = window->webView()->width();

    VTReviewQueueStore::sharedStore().setReviewModeEnabled(true, review->reviewFolderURL());
    // Each mark stores the hash of the file as it is now, so these four count as reviewed and not
    // as changed. The fifth is left for the last step.
    for (int i = 0; i < 4; ++i)
        VTReviewQueueStore::sharedStore().markFileURLReviewed(list[i], VTReviewQueueStore::contentHashForFileURL(list[i]));
    doc.setFileURL(list[4]);  // the folder preview shows the last item
    review->reviewQueueDidChange();
    EXPECT_EQ(review->reviewTitleSuffix(), QStringLiteral(" \u2014 4 / 5"));
    ASSERT_TRUE(review->sidebarShown());
    // Layout settles through the event loop, so the width is polled instead of read once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->webView()->width() == fullWidth - 220; }, 60s));
    EXPECT_EQ(review->reviewSidebar()->view()->width(), 220);
    EXPECT_EQ(review->reviewSidebar()->view()->height(), tab->height());

    review->markCurrentFileReviewedAndAdvance();
    ASSERT_FALSE(scripts.isEmpty());
    // Nothing is left to advance to, so the last mark ends in this message.
    EXPECT_EQ(scripts.last(), "Vantry.message.statusBar(\"All 5 files reviewed\", 3000, 'review-queue')");
    EXPECT_EQ(review->reviewTitleSuffix(), QStringLiteral(" \u2014 5 / 5"));

    platform::UserDefaults::standardUserDefaults().setBool(true, "reviewQueueSidebarHidden");
    review->updateReviewSidebarVisibility();
    EXPECT_FALSE(review->sidebarShown());
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->webView()->width() == fullWidth; }, 60s));
    // The runner refers to the local scripts list, so it is taken out before the window is deleted
    // and the list goes.
    VTReadingTools::scriptRunner() = nullptr;
    delete window;
}
