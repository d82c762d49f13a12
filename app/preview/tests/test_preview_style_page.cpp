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
    // So does one whose loops never end in a style's time (a billion rules).
    writeFile(sass, "@for $i from 1 through 1000000000 { .a#{$i} { x: $i } }\n");
    VTDocumentPreviewStyle::of(*d).reloadPrimaryCSSInPreviewFromDisk();
    EXPECT_EQ(VTDocumentStatus::of(*d).fullStatusMessage(), "Couldn't compile Sass style");
    EXPECT_TRUE(VTDocumentStatus::of(*d).statusMessageVerbose().contains("exceeded"))
        << VTDocumentStatus::of(*d).statusMessageVerbose().toStdString();
    EXPECT_EQ(primaryCSSState(*window), "STYLE:p{color:green}");
    // The next good compile clears the message and reaches the page.
    writeFile(sass, "$c: navy;\np { color: $c; }\n");
    VTDocumentPreviewStyle::of(*d).reloadPrimaryCSSInPreviewFromDisk();
    EXPECT_TRUE(VTDocumentStatus::of(*d).fullStatusMessage().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return primaryCSSState(*window).contains("navy"); }, 60s))
        << primaryCSSState(*window).toStdString();
    // Failed again, then compiled by the style list (as when it sees the file change) before the
    // reload: the good compile still clears the message.
    writeFile(sass, "p { color: ; \n");
    VTDocumentPreviewStyle::of(*d).reloadPrimaryCSSInPreviewFromDisk();
    EXPECT_EQ(VTDocumentStatus::of(*d).fullStatusMessage(), "Couldn't compile Sass style");
    writeFile(sass, "p { color: teal; }\n");
    QString error;
    ASSERT_TRUE(processing::frontEndServices()->styleManager->cssForStylesheetAtPath(sass, &error))
        << error.toStdString();
    VTDocumentPreviewStyle::of(*d).reloadPrimaryCSSInPreviewFromDisk();
    EXPECT_TRUE(VTDocumentStatus::of(*d).fullStatusMessage().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return primaryCSSState(*window).contains("teal"); }, 60s))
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

// A screenplay opened in a window is laid out as one: cues, parentheticals and speeches at
// their columns, blank lines where a typed page has them, the title page's lines centred;
// read from where the page puts each element and from the window's own pixels.
TEST(ScreenplayPage, FountainFileIsLaidOutAsAScreenplay) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    const QString text =
        "Title: The Harbour\nCredit: written by\nAuthor: Ann Writer\nDraft date: 1 May\n\n"
        "INT. KITCHEN - DAY\n\nMary stands at the window.\n\nMARY\n(quietly)\nThey are late again.\n\n"
        "JOHN\nThey will come.\n\nCUT TO:\n\nEXT. HARBOUR - NIGHT\n\nThe boats arrive.\n";
    const QString path = writeFile(scratchDir() + "/harbour.fountain", text.toUtf8());
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    window->resize(1000, 760);
    window->show();
    ASSERT_TRUE(waitUntil([&] {
        return !window->isPreviewLoading() && evaluate(*window, "!!document.querySelector('#wrapper .dialogue') && "
                                                                "document.readyState === 'complete'").toBool();
    }, testsupport::kEndsWithin));
    // Where each element's text stands, in page pixels: {left, top, bottom, right}.
    const auto box = [&](const QString& selector) {
        const QVariantList b = evaluate(*window, QStringLiteral(
            "(function(){var e=document.querySelector(%1);var r=document.createRange();r.selectNodeContents(e);"
            "var b=r.getBoundingClientRect();return [b.left,b.top,b.bottom,b.right];})()")
                                                     .arg(VTNSString::jsonStringLiteral(selector))).toList();
        return b.size() == 4 ? QRectF(QPointF(b[0].toDouble(), b[1].toDouble()), QPointF(b[3].toDouble(), b[2].toDouble()))
                             : QRectF();
    };
    const double pt = 96.0 / 72.0;  // CSS pixels per point
    const QRectF action = box("#wrapper .action");
    ASSERT_FALSE(action.isNull());
    struct Column {
        const char* selector;
        double indentPt;
    } columns[] = {{"#wrapper .character", 141}, {"#wrapper .parenthetical", 99}, {"#wrapper .dialogue", 71},
                   {"#wrapper .scene-heading", 0}};
    for (const Column& c : columns)
        EXPECT_NEAR(box(c.selector).left() - action.left(), c.indentPt * pt, 2) << c.selector;
    // One blank line (12 pt) before a cue and none inside the speech; two before a scene heading.
    const QRectF cue = box("#wrapper .character"), aside = box("#wrapper .parenthetical");
    EXPECT_NEAR(cue.top() - action.bottom(), 12 * pt, 3);
    EXPECT_NEAR(aside.top() - cue.bottom(), 0, 3);
    const QRectF scene2 = box("#wrapper .scene-heading:nth-of-type(2), #wrapper p.scene-heading ~ p.scene-heading");
    const QRectF transition = box("#wrapper .transition");
    EXPECT_NEAR(scene2.top() - transition.bottom(), 24 * pt, 3);
    EXPECT_GT(transition.left(), cue.right());  // to the right
    // The title page: its lines centred on the text column.
    const QRectF column = box("#wrapper .scene-heading").united(action);
    const double middle = evaluate(*window, "(function(){var b=document.querySelector('#wrapper').getBoundingClientRect();"
                                            "return b.left+b.width/2;})()").toDouble();
    for (const char* line : {"#script-title .title", "#script-title .credit", "#script-title .authors"})
        EXPECT_NEAR(box(line).center().x(), middle, 3) << line;
    EXPECT_GT(box("#script-title .title").left(), column.left() + 100);

    // Painted: in the window's pixels each line's first ink is where its text is said to start.
    QTest::qWait(300);
    const QImage shown = window->grab().toImage();
    const QPoint origin = window->webView()->mapTo(window, QPoint(0, 0));
    const double zoom = window->webView()->zoomFactor() * shown.devicePixelRatio();
    const auto firstInk = [&](const QRectF& b) {
        const int y = int((origin.y() + b.center().y() * window->webView()->zoomFactor()) * shown.devicePixelRatio());
        for (int x = 0; x < shown.width(); ++x)
            if (qGray(shown.pixel(x, y)) < 110) return x / zoom - origin.x() / window->webView()->zoomFactor();
        return -1.0;
    };
    for (const char* selector : {"#wrapper .action", "#wrapper .character", "#wrapper .dialogue", "#script-title .title"}) {
        const QRectF b = box(selector);
        EXPECT_NEAR(firstInk(b), b.left(), 6) << selector;  // within half a letter
    }
    previewtest::closeWindow(window);
}
