// Updates inside a loaded page: a real headless web view with a test page whose
// Vantry.util.updateImageWithResult refreshes the images of one file.
#include <QFile>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTPageImageUpdates.h"
#include "app/document/VTPageStylesheetUpdate.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace doctest;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Refreshes every image whose file is the given path and counts them.
const char* kPageScript = R"(
<script>
window.refreshed = [];
window.Vantry = { util: { updateImageWithResult: function (path) {
  var n = 0;
  document.querySelectorAll('img').forEach(function (img) {
    var file = decodeURIComponent(new URL(img.getAttribute('src'), location.href).pathname);
    if (file === path) { img.src = img.getAttribute('src').split('?')[0] + '?t=' + Date.now(); n++; }
  });
  window.refreshed.push(path);
  return n;
} } };
</script>)";

// The script sits in the head, so the update function exists before the body's images are parsed
// and before the document can call it.
QString page(const QString& body) {
    return "<!DOCTYPE html><html><head><title>t</title>" + QString(kPageScript) + "</head><body>" +
           body + "</body></html>";
}

// Writing the same path again in another colour changes the file but not its name or dimensions,
// which is how the tests simulate an edited picture.
void writePng(const QString& path, Qt::GlobalColor color) {
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path));
}

// Ties a document to a real web view without going through a render. Member order matters:
// services are installed before the document is built, and dir must precede main, whose
// initialiser uses it. The window is destroyed before the document, so the destructor detaches it
// first.
struct Fixture {
    std::shared_ptr<CountingServices> services = installCountingServices();
    QString dir = scratchDir();
    QString main = writeFile(dir + "/main.md", "![p](pic.png)\n");
    MarkdownDocument doc;
    TestWindow window;
    Fixture() {
        // The page is loaded with main.md as its base, so a relative src such as pic.webp resolves
        // to a file beside it in dir.
        doc.setFileURL(QUrl::fromLocalFile(main));
        doc.setBaseURL(QUrl::fromLocalFile(main));
        doc.setOriginalFileLocation(main);
        doc.setDocumentWindow(&window);
        // The widget is the connection's context, so the connection ends with it, and the lambda
        // cannot run after the document is gone.
        QObject::connect(window.view, &platform::WebView::loadFinished, &window.widget,
                         [this](bool ok) { doc.webViewDidFinishLoad(ok); });
        doc.watch().updateTimestampForBaseURL();
    }
    ~Fixture() { doc.setDocumentWindow(nullptr); }
    // Shows the page as a render would and waits until the document calls it ready.
    bool showPage(const QString& html) {
        doc.renderTexts().setHtml(html);
        doc.loadHTMLInPreview(html, QUrl::fromLocalFile(main));
        return waitUntil([&] { return VTPageReadiness::of(doc).previewContentLoaded(); }, 60s);
    }
    // The list lives in the page itself, so loading a page built by page() starts it empty again.
    QStringList refreshed() { return window.evaluate("window.refreshed").toStringList(); }
};

}  // namespace

TEST(ImageUpdates, ChangedPngIsSwappedInThePageWithoutARender) {
    LogCapture log;
    Fixture f;
    // Quotes, a line break and "%" reach the page script intact.
    const QString name = "it's \"50%\"\n.png";
    const QString pic = f.dir + "/" + name;
    writePng(pic, Qt::red);
    ASSERT_TRUE(f.showPage(page("<div id='wrapper'><img src='" +
                                QString::fromLatin1(QUrl::toPercentEncoding(name)) + "'></div>")));
    // The test never registers the picture: the watch list is filled from the images found in the
    // page once that page is ready.
    EXPECT_TRUE(f.doc.watch().fileWatcher()->isWatching(pic));
    EXPECT_TRUE(log.contains("[WatchSetup] Preview DOM ready -> syncing image watch list"));

    // Lets pending events run and sets the second write apart in time from the first.
    spin(20ms);
    writePng(pic, Qt::blue);
    ASSERT_TRUE(waitUntil([&] { return log.contains("Updating image dynamically: " + pic); }, 60s));
    ASSERT_TRUE(
        waitUntil([&] { return log.contains("Image update: " + pic + " (1 element(s))"); }, 60s));
    // Exactly one entry, equal to the raw path, shows that escaping for the script lost nothing
    // and that the update ran once.
    EXPECT_EQ(f.refreshed(), QStringList{pic});
    // The page was changed in place; the document was not rendered.
    EXPECT_EQ(f.services->renders, 0);
}

TEST(ImageUpdates, ChangedWebpRendersTheDocument) {
    Fixture f;
    // The bytes need not form a valid picture, since only the change of the file matters here.
    const QString pic = writeFile(f.dir + "/pic.webp", "RIFF0000WEBP");
    ASSERT_TRUE(f.showPage(page("<div id='wrapper'><img src='pic.webp'></div>")));
    spin(20ms);
    writeFile(pic, "RIFF0001WEBPVP8 ");
    EXPECT_TRUE(waitUntil([&] { return f.services->renders == 1; }, 60s));
    // For this type the page script is not called at all; the change goes through a full render
    // instead.
    EXPECT_TRUE(f.refreshed().isEmpty());
}

TEST(ImageUpdates, AnImageTheDomLacksIsRetriedUntilItAppears) {
    LogCapture log;
    Fixture f;
    const QString pic = f.dir + "/late.png";
    writePng(pic, Qt::red);
    ASSERT_TRUE(f.showPage(page("<div id='wrapper'></div>")));
    // Called directly, because a picture that is not in the page has no watch to trigger the
    // update. The script finds no matching element and returns 0, which queues the path.
    VTPageImageUpdates::of(f.doc).updateWebView(f.window.view, pic);
    ASSERT_TRUE(waitUntil(
        [&] {
            return log.contains("[WatchEvent] Image update deferred (no DOM match yet): " + pic);
        },
        testsupport::kEndsWithin));
    EXPECT_TRUE(VTPageImageUpdates::of(f.doc).pendingImageReloadPaths().contains(pic));
    // At least two, not exactly two: the counter keeps moving between polls, so a precise value
    // could be missed.
    ASSERT_TRUE(waitUntil([&] { return VTPageImageUpdates::of(f.doc).pendingImageReloadRetryAttempts() >= 2; }, 60s));
    // The image appears without a new page load, so only a later retry can find it. The closing 1
    // makes the script evaluate to a plain number.
    f.window.evaluate("document.getElementById('wrapper').innerHTML = \"<img src='late.png'>\"; 1");
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains("[WatchEvent] Flushed all queued image reload(s)"); }, testsupport::kEndsWithin));
    // Success clears the counter along with the queue, so a later image starts with the full
    // number of retries.
    EXPECT_EQ(VTPageImageUpdates::of(f.doc).pendingImageReloadRetryAttempts(), 0);
    EXPECT_TRUE(VTPageImageUpdates::of(f.doc).pendingImageReloadPaths().isEmpty());
}

TEST(ImageUpdates, PendingImagesAreGivenUpAfterFiftyRetries) {
    LogCapture log;
    Fixture f;
    ASSERT_TRUE(f.showPage(page("<div id='wrapper'></div>")));
    VTPageImageUpdates::of(f.doc).updateWebView(f.window.view, f.dir + "/never.png");
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains("[WatchEvent] Giving up on 1 pending image reload(s)"); }, testsupport::kEndsWithin));
    // The first attempt logs the message too: 1 + 50 retries = 51.
    EXPECT_EQ(log.count("[WatchEvent] No DOM match yet for " + f.dir + "/never.png, will retry"),
              51);
    EXPECT_TRUE(VTPageImageUpdates::of(f.doc).pendingImageReloadPaths().isEmpty());
    EXPECT_EQ(VTPageImageUpdates::of(f.doc).pendingImageReloadRetryAttempts(), 0);
}

TEST(ImageUpdates, PageReadinessWaitsForExpectedImagesThenGivesUp) {
    LogCapture log;
    Fixture f;
    writePng(f.dir + "/pic.png", Qt::red);
    // Tells the document to expect an image that the page below does not contain, which holds
    // readiness back.
    f.doc.setIncludedFiles({f.dir + "/pic.png"});
    const QString html = page("<div id='wrapper'>no images yet</div>");
    f.doc.loadHTMLInPreview(html, QUrl::fromLocalFile(f.main));
    // A loaded machine may take long to show the page: the retries are counted, not timed.
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(f.doc).previewContentReadyAttempts() >= 5; }, 60s));
    EXPECT_FALSE(VTPageReadiness::of(f.doc).previewContentLoaded());
    // Missing images only delay readiness. Once the retries run out the page is declared ready
    // anyway, and the log records the timeout.
    ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(f.doc).previewContentLoaded(); }, 60s));
    EXPECT_TRUE(log.contains("[WatchSetup] Timed out waiting for preview images in DOM"));

    // A page without the wrapper is never declared ready.
    f.doc.loadHTMLInPreview("<html><body>bare</body></html>", QUrl::fromLocalFile(f.main));
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains("[WatchSetup] Preview frame loaded without #wrapper"); }, testsupport::kEndsWithin));
    // It was true for the previous page, so loading a new one must have reset it.
    EXPECT_FALSE(VTPageReadiness::of(f.doc).previewContentLoaded());
}

TEST(ImageUpdates, StylesheetChangesDuringARenderApplyOnceAfterIt) {
    LogCapture log;
    Fixture f;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Without this setting stylesheet changes are not followed. Note the argument order: value
    // first, then key.
    defaults.setBool(true, "trackCustomCSS");
    const QString css = writeFile(f.dir + "/style.css", "body{}");
    VTPreviewStyleState::of(f.doc).setCssPath(css);
    // Comes after the stylesheet's path is set, so that the path is known when watching starts.
    f.doc.watch().startMonitoringFile();

    // Before the first page is ready a change is ignored and ends the first load.
    writeFile(css, "body{color:red}");
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains("CSS modification during initial load (ignored): " + css); },
        testsupport::kEndsWithin));
    // Although the change itself is dropped, it clears this flag, so the next change is no longer
    // treated as part of the initial load.
    EXPECT_FALSE(f.doc.flags().firstLoad());

    ASSERT_TRUE(f.showPage(page("<div id='wrapper'></div>")));
    // Keeps the render started below unfinished until finishRender is called, so that the
    // stylesheet change is sure to fall inside it.
    f.services->holdRenders = true;
    f.doc.loadFromBaseURL();
    spin(20ms);
    writeFile(css, "body{color:blue}");
    ASSERT_TRUE(waitUntil([&] { return VTPageStylesheetUpdate::of(f.doc).pendingCSSWatchUpdate(); }, 60s));
    // During the render the change is only noted in the pending flag; no reload has reached the
    // page yet.
    EXPECT_TRUE(f.services->calls.isEmpty());
    f.services->finishRender(f.doc);
    // The whole list is compared, so a second reload or any other recorded call would fail the
    // test.
    EXPECT_EQ(f.services->calls, QStringList{"reloadCSS"});
    EXPECT_TRUE(log.contains("Applying queued CSS update after processing"));

    // A Sass partial beside a Sass stylesheet counts; a stylesheet elsewhere does not.
    const QString scss = writeFile(f.dir + "/sass/main.scss", "a{}");
    VTPreviewStyleState::of(f.doc).setCssPath(scss);
    // Neither this partial nor x.css is ever written: the decision rests on the paths, compared
    // with the stylesheet set just above.
    EXPECT_TRUE(VTPageStylesheetUpdate::of(f.doc).vt_stylesheetChangeShouldRefreshPreview(f.dir + "/sass/_part.scss"));
    EXPECT_FALSE(VTPageStylesheetUpdate::of(f.doc).vt_stylesheetChangeShouldRefreshPreview(f.dir + "/other/x.css"));
}
