// The style calls in a real headless page: the page script's setStyle, clearStyle and
// reloadPrimaryCSSContent, the in-place reload of a saved stylesheet, and a Sass stylesheet
// that does not compile (real lirra), then does.
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentStatus.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewStyleCSS.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/document/VTPageReadiness.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using testsupport::g_schemes;

using previewtest::evaluate;

QString vantryScript() {
    return QDir(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR)).absoluteFilePath("vantry.min.js");
}

// A page that links its primary stylesheet.
QString pageLinking(const QString& css, const QString& body) {
    return QStringLiteral("<!DOCTYPE html><html><head><title>S</title>"
                          "<link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" href=\"%1\">"
                          "<script type=\"text/x-vantry-world\" id=\"mainJS\" src=\"%2\"></script></head>"
                          "<body class=\"mmd\">\n<div id=\"wrapper\">\n%3\n"
                          "<!-- ##END VANTRY WRAPPER## -->\n</div></body></html>")
        .arg(css, vantryScript(), body);
}

VTPreviewWindow* openShowing(const QString& path, const QString& html) {
    // Every time: the services a test installs are put back when it ends.
    MultiMarkdown::VTInstallProcessorServices();
    const bool installed = g_schemes;
    EXPECT_TRUE(installed);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    // The walking render's page first, then ours.
    if (!waitUntil([&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); },
                   60s))
        return nullptr;
    window->document()->renderTexts().setHtml(html);
    window->document()->setVeryFirstLoad(true);
    window->updatePreviewWindow();
    const bool ready = waitUntil(
        [&] {
            return evaluate(*window, "typeof Vantry !== 'undefined' && "
                                     "!!document.getElementById('wrapper') && "
                                     "document.body.innerText.indexOf('ourpage') >= 0")
                .toBool();
        },
        testsupport::kEndsWithin);
    if (!ready ||
        !waitUntil([&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); },
                   60s))
        return nullptr;
    return window;
}

QString primaryCSSState(VTPreviewWindow& window) {
    return evaluate(window, "(function(){var e=document.getElementById('primaryCSS');"
                            "return e ? e.tagName + ':' + (e.tagName==='STYLE' ? e.textContent : "
                            "e.getAttribute('href')) : 'none';})()")
        .toString();
}

}  // namespace

TEST(StylePage, ThemeCallsChangeThePrimaryStylesheet) {
    const QString css = writeFile(scratchDir() + "/a.css", "p{color:red}");
    const QString doc = writeFile(scratchDir() + "/theme.md", "walking\n");
    VTPreviewWindow* window = openShowing(doc, pageLinking(css, "<p>ourpage</p>"));
    ASSERT_TRUE(window);
    MarkdownDocument* d = window->document();
    EXPECT_TRUE(primaryCSSState(*window).startsWith("LINK:"));

    // 9999: no stylesheet at all, and the page is told.
    d->renderTexts().setPendingStyleFullHTMLLoad(false);
    VTDocumentPreviewStyle::of(*d).setPreviewStyle(9999);
    EXPECT_TRUE(VTPreviewStyleState::of(*d).cssPath().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return primaryCSSState(*window) == "none"; }, 60s));

    // A list index: the page links the new stylesheet in place.
    d->renderTexts().setPendingStyleFullHTMLLoad(false);
    VTDocumentPreviewStyle::of(*d).setPreviewStyle(1);
    ASSERT_FALSE(VTPreviewStyleState::of(*d).cssPath().isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] {
            return primaryCSSState(*window).contains(
                QFileInfo(VTPreviewStyleState::of(*d).cssPath()).fileName());
        },
        10s))
        << primaryCSSState(*window).toStdString();

    // The stylesheet's text replaced without a load.
    QSignalSpy loads(window->webView(), &platform::WebView::loadStarted);
    evaluate(*window, "Vantry.theme.reloadPrimaryCSSContent('p{color:blue}'); 1");
    EXPECT_EQ(primaryCSSState(*window).toStdString(), "STYLE:p{color:blue}");
    EXPECT_EQ(loads.count(), 0);
}

TEST(StylePage, SavedStylesheetReachesThePageInPlaceAndSassErrorsShow) {
    const QString folder = scratchDir("sass");
    const QString plain = writeFile(folder + "/custom.css", "p{color:red}");
    const QString doc = writeFile(scratchDir() + "/inplace.md", "walking\n");
    VTPreviewWindow* window = openShowing(doc, pageLinking(plain, "<p>ourpage</p>"));
    ASSERT_TRUE(window);
    MarkdownDocument* d = window->document();
    QSignalSpy loads(window->webView(), &platform::WebView::loadStarted);

    VTPreviewStyleState::of(*d).setCssPath(plain);
    writeFile(plain, "p{color:green}");
    VTDocumentPreviewStyle::of(*d).reloadPrimaryCSSInPreviewFromDisk();
    EXPECT_TRUE(waitUntil([&] { return primaryCSSState(*window) == "STYLE:p{color:green}"; }, 60s))
        << primaryCSSState(*window).toStdString();

    // A Sass file that does not compile keeps the page's CSS and says why.
    const QString sass = writeFile(folder + "/broken.scss", "$a: ;\np { color: $a\n");
    VTPreviewStyleState::of(*d).setCssPath(sass);
    VTDocumentPreviewStyle::of(*d).reloadPrimaryCSSInPreviewFromDisk();
    EXPECT_EQ(VTDocumentStatus::of(*d).fullStatusMessage(), "Couldn't compile Sass style");
    EXPECT_FALSE(VTDocumentStatus::of(*d).statusMessageVerbose().isEmpty());
    EXPECT_EQ(primaryCSSState(*window), "STYLE:p{color:green}");
    // The next good compile clears the message and reaches the page.
    writeFile(sass, "$c: navy;\np { color: $c; }\n");
    VTDocumentPreviewStyle::of(*d).reloadPrimaryCSSInPreviewFromDisk();
    EXPECT_TRUE(VTDocumentStatus::of(*d).fullStatusMessage().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return primaryCSSState(*window).contains("navy"); }, 60s))
        << primaryCSSState(*window).toStdString();
    EXPECT_EQ(loads.count(), 0);
}

TEST(StylePage, HeadRewritesEmbedTheFreshStylesheet) {
    const QString css = writeFile(scratchDir() + "/head.css", "h1{margin:0}");
    MarkdownDocument doc;
    VTPreviewStyleState::of(doc).setCssPath(css);
    const QString link = VTPreviewStyleCSS::primaryCSSLinkTagForPath(css);
    const QString expected = "<style id=\"primaryCSS\" type=\"text/css\">\nh1{margin:0}\n</style>\n";
    struct Case {
        QString head;
        QString result;
    };
    const QList<Case> cases{
        {"<head><title>t</title>" + link + "</head>",
         "<head><title>t</title>" + expected + "\n</head>"},  // the link's own line feed stays
        {"<HEAD><style id='primaryCSS'>old</style></HEAD>", "<HEAD>" + expected + "</HEAD>"},
        {"<head><title>t</title></head>", "<head>" + expected + "<title>t</title></head>"},
        {"<title>no head</title>", "<title>no head</title>"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTPreviewStyleCSS::of(doc)
                      .headStringByRefreshingPrimaryCSSFromDisk(c.head)
                      .toStdString(),
                  c.result.toStdString());
    // The print styles: none without "</head>".
    EXPECT_EQ(VTPreviewStyleCSS::of(doc).headStringByRefreshingPrintStyles("<title>x</title>"),
              "<title>x</title>");
    EXPECT_TRUE(VTPreviewStyleCSS::of(doc)
                    .headStringByRefreshingPrintStyles("<head></head>")
                    .contains("vtprintstyles"));
    // A Sass stylesheet that does not compile is left out of an export's head.
    VTPreviewStyleState::of(doc).setCssPath(
        writeFile(scratchDir() + "/bad.scss", "p { color: ; \n"));
    EXPECT_TRUE(VTPreviewStyleCSS::of(doc).freshPrimaryCSSMarkupForExport().isEmpty());
    EXPECT_FALSE(processing::frontEndServices()
                     ->styleManager->lastErrorMessageForPath(VTPreviewStyleState::of(doc).cssPath())
                     .isEmpty());
}
