// Web pages to Markdown previews through a fake fetch service: one page after another, each
// result in its own window (or the first into a document), and Cancel stopping only its run.
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "app/shell/tests/PreviewTestSupport.h"
#include "platform/core/UserDefaults.h"

using namespace shelltest;

namespace {
// A null title or source is stored as an invalid QVariant, so the key is there but holds no value.
// An empty, non-null string stays a real string.
QVariantMap page(const QString& title, const QString& markdown, const QString& source) {
    QVariantMap r;
    r.insert("title", title.isNull() ? QVariant() : QVariant(title));
    r.insert("markdown", markdown);
    r.insert("sourceURL", source.isNull() ? QVariant() : QVariant(source));
    return r;
}
}  // namespace

TEST_F(PreviewTest, EachPageOpensInItsOwnRaisedWindowInAddressOrder) {
    AppServices services;
    std::atomic<int> inFlight{0}, maxInFlight{0};
    services.processURL = [&](const QString& url, const std::shared_ptr<VTWebPageRun>&) {
        const int now = ++inFlight;
        maxInFlight = std::max(maxInFlight.load(), now);
        // Holding each call open for 5 ms gives overlapping fetches time to meet; maxInFlight
        // would then rise above the 1 expected below.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inFlight;
        // The third page has neither title nor source, to reach the fallbacks: a "Clipboard
        // Preview" file name and no base URL.
        if (url.endsWith("/3")) return page(QString(), "third", QString());
        return page(url.endsWith("/1") ? "First: page" : "Second", "# " + url, url);
    };
    AppController& c = makeController(services);
    previews->answerAtOnce = true;
    c.markdownifyURLs({"https://a.example/1", "https://a.example/2", "https://a.example/3"}, true, nullptr);
    ASSERT_EQ(c.webPageProgressWindows().size(), 1);
    EXPECT_EQ(c.webPageProgressWindows()[0]->windowTitle(), "Converting URL to Markdown");
    ASSERT_TRUE(testsupport::waitUntil([&] { return previews->opens.size() == 3; }));
    EXPECT_EQ(maxInFlight.load(), 1);
    // Only the start of each name is compared. "First: page" shows the colon turning into a
    // hyphen, giving "First- page__".
    const QString names[] = {"First- page__", "Second__", "Clipboard Preview__"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(QFileInfo(previews->opens[i].path).fileName().startsWith(names[i]))
            << previews->opens[i].path.toStdString();
        EXPECT_EQ(AppController::windowLevel(c.vt_windowForDocument(previews->documents()[i])), 1000);
    }
    // The base URLs are keyed by the path of the preview's file. The page without a source must
    // leave no entry, not an empty one.
    EXPECT_EQ(c.transientBaseURLs().value(previews->opens[0].path), "https://a.example/1");
    EXPECT_FALSE(c.transientBaseURLs().contains(previews->opens[2].path));
    EXPECT_TRUE(c.webPageProgressWindows().isEmpty());
}

TEST_F(PreviewTest, IntoADocumentOnlyTheFirstPageIsShownInItsWindow) {
    AppServices services;
    services.processURL = [](const QString& url, const std::shared_ptr<VTWebPageRun>&) {
        return page("T", "body of " + url, url);
    };
    AppController& c = makeController(services);
    previews->answerAtOnce = true;
    QObject* doc = nullptr;
    // The document has to be open before the conversion starts, because doc is passed on by value
    // right after. answerAtOnce is set first for that reason.
    previews->openDocument(QUrl::fromLocalFile(file("from.md")), true,
                           [&](const VTShellDocuments::OpenResult& r) { doc = r.document; });
    c.markdownifyURLs({"https://a.example/1", "https://a.example/2"}, false, doc);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !previews->shownInWindow.empty(); }));
    // The wait above ends at the first page shown, so this pause gives a wrongly shown second page
    // time to turn up before the count.
    testsupport::spin(std::chrono::milliseconds(50));
    ASSERT_EQ(previews->shownInWindow.size(), 1u);
    EXPECT_EQ(previews->shownInWindow[0].first, doc);
    EXPECT_EQ(testsupport::readFile(previews->shownInWindow[0].second), "body of https://a.example/1");
    EXPECT_EQ(previews->opens.size(), 1u);  // only the document itself
}

TEST_F(PreviewTest, CancelStopsOnlyItsOwnRunAndNothingOfItOpens) {
    AppServices services;
    std::atomic<bool> release{false};
    services.processURL = [&](const QString& url, const std::shared_ptr<VTWebPageRun>& run) {
        while (!release && !run->cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (run->cancelled) return QVariantMap();
        return page("T", url, url);
    };
    AppController& c = makeController(services);
    previews->answerAtOnce = true;
    c.markdownifyURLs({"https://a.example/1", "https://a.example/2"}, true, nullptr);
    c.markdownifyURLs({"https://b.example/1"}, true, nullptr);
    ASSERT_EQ(c.webPageProgressWindows().size(), 2);
    // The first window belongs to the run started first, the one with the two a.example pages.
    QWidget* first = c.webPageProgressWindows()[0];
    auto* cancel = first->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    EXPECT_FALSE(first->isVisible());
    ASSERT_EQ(c.webPageProgressWindows().size(), 1);
    // Released only after the click: the cancelled run leaves through its own flag, while the
    // b.example run needs this to finish.
    release = true;
    ASSERT_TRUE(testsupport::waitUntil([&] { return previews->opens.size() == 1; }));
    // Time for a late page of the cancelled run to appear, which would make the count 2.
    testsupport::spin(std::chrono::milliseconds(100));
    ASSERT_EQ(previews->opens.size(), 1u);
    // The fake service returns the address as the page's text, so the content tells which run the
    // preview came from.
    EXPECT_EQ(testsupport::readFile(previews->opens[0].path), "https://b.example/1");
}

TEST_F(PreviewTest, PreviewContentFromAFetchResult) {
    // The title becomes a heading only when there is no text. With neither the result is empty,
    // and with text the title is not added.
    EXPECT_EQ(AppController::markdownContentFromPellixResult(page("Only Title", "", "u")), "# Only Title\n\n");
    EXPECT_EQ(AppController::markdownContentFromPellixResult(page(QString(), "", QString())), "");
    EXPECT_EQ(AppController::markdownContentFromPellixResult(page("T", "Text", "u")), "Text");
    // With this default set, the reference link takes its address inline and its definition line
    // goes. The comparison trims whatever blank space remains at the ends.
    platform::UserDefaults::standardUserDefaults().setBool(true, "quorlinInlineLinks");
    EXPECT_EQ(AppController::markdownContentFromPellixResult(page("T", "See [a][1].\n\n[1]: https://x.example\n", "u"))
                  .trimmed(),
              "See [a](https://x.example).");
}

TEST_F(PreviewTest, OnlyWebAddressesStartAConversionAndAMissingServiceOpensNothing) {
    // No services are passed here, so processURL is not set by this test.
    AppController& c = makeController();
    c.markdownifyURL("ftp://a.example/x", true, nullptr);
    c.markdownifyURL("", true, nullptr);
    // Checked without waiting: a refused address must not even bring up a progress window.
    EXPECT_TRUE(c.webPageProgressWindows().isEmpty());
    c.markdownifyURL("https://a.example/x", true, nullptr);
    // A web address does start a run, even though nothing can fetch it. Its window must then close
    // by itself, with no preview opened.
    EXPECT_EQ(c.webPageProgressWindows().size(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.webPageProgressWindows().isEmpty(); }));
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(previews->opens.empty());
}
