#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QTest>
#include <QApplication>
#include <QPointer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QRegularExpression>
#include <QUrl>
#include <functional>
#include <memory>
#include <random>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>
#include <csignal>
#include <gtest/gtest.h>

#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/export/VTExportServices.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTBlankPreviewRecovery.h"
#include "app/preview/RKSyntaxView.h"
#include "app/preview/VTBodySegments.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewLoadHooks.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStatusMessage.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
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

using testsupport::g_schemesRegistered;

void installFrontEnd() {
    // Every time: the services a test installs are put back when it ends.
    MultiMarkdown::VTInstallProcessorServices();
    const bool installed = true;
    ASSERT_TRUE(installed && g_schemesRegistered);
}

// A loaded machine can keep a renderer busy for seconds; the wait ends as soon as it answers.
using previewtest::evaluate;

// The page script is loaded and its bridge answers.
bool pageReady(VTPreviewWindow& window) {
    return waitUntil(
        [&] {
            return evaluate(window, "typeof Vantry !== 'undefined' && typeof Cocoa !== 'undefined' && "
                                    "!!document.getElementById('wrapper')")
                .toBool();
        },
        std::chrono::milliseconds(testsupport::kEndsWithinMillis));
}

// Calls window.Cocoa[name](...args) in the page and waits for the answer.
QJsonValue callBridge(VTPreviewWindow& window, const QString& name, const QString& argsJSON) {
    evaluate(window, QStringLiteral("window.__answer = undefined; Cocoa[%1].apply(Cocoa, %2)"
                                    ".then(function(r){ window.__answer = JSON.stringify([r]); }); 1")
                         .arg(VTNSString::jsonStringLiteral(name), argsJSON));
    QString answer;
    waitUntil(
        [&] {
            const QVariant v = evaluate(window, "window.__answer");
            if (v.typeId() != QMetaType::QString) return false;
            answer = v.toString();
            return true;
        },
        10s);
    return QJsonDocument::fromJson(answer.toUtf8()).array().at(0);
}

VTPreviewWindow* openFile(const QString& path) {
    installFrontEnd();
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    if (!pageReady(*window)) return nullptr;
    return window;
}

QString vantryScript() {
    return QDir(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR)).absoluteFilePath("vantry.min.js");
}

// A preview page of ours: a stylesheet, the page script, a body with classes and the wrapper.
QString page(const QString& body, const QString& css = "/tmp/x/style.css?1",
             const QString& style = "p{margin:0}", const QString& title = "Doc") {
    return QStringLiteral("<!DOCTYPE html><html><head><title>%5</title>"
                          "<link rel=\"stylesheet\" href=\"%1\"><style>%2</style>"
                          "<script type=\"text/x-vantry-world\" id=\"mainJS\" src=\"%3\"></script></head>"
                          "<body class=\"mmd\">\n<div id=\"wrapper\">\n%4\n"
                          "<!-- ##END VANTRY WRAPPER## -->\n</div></body></html>")
        .arg(css, style, vantryScript(), body, title);
}

void showPage(VTPreviewWindow& window, const QString& html) {
    window.document()->renderTexts().setHtml(html);
    window.updatePreviewWindow();
}

bool showsText(VTPreviewWindow& window, const QString& text) {
    return waitUntil(
        [&] { return evaluate(window, "document.body ? document.body.innerText : ''").toString().contains(text); },
        testsupport::kEndsWithin);
}

}  // namespace

TEST(PageScript, APreviewHasJQueryAndThePageScript) {
    const QString path = writeFile(scratchDir() + "/jquery.md", "# Libraries\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    EXPECT_TRUE(evaluate(*window, "typeof jQuery === 'function' && jQuery('#wrapper').length === 1 && "
                                  "typeof Vantry.main.updatePreview === 'function'")
                    .toBool());
    previewtest::closeWindow(window);
}

TEST(Bridge, ExposesExactlyTheTableNamesAndNothingElse) {
    const QString path = writeFile(scratchDir() + "/bridge.md", "# Bridge\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    EXPECT_EQ(VTPageBridge::pageScriptNames().size(), 108);
    const QJsonArray own = QJsonDocument::fromJson(
                               evaluate(*window, "JSON.stringify(Object.getOwnPropertyNames(Cocoa))")
                                   .toString()
                                   .toUtf8())
                               .array();
    QStringList got;
    for (const QJsonValue& v : own) got << v.toString();
    QStringList want = VTPageBridge::pageScriptNames();
    got.sort();
    want.sort();
    EXPECT_EQ(got, want);
    EXPECT_TRUE(evaluate(*window, "typeof Cocoa.getStatisticsForString_ === 'function'").toBool());
    EXPECT_TRUE(evaluate(*window, "typeof Cocoa.getStatisticsForString === 'undefined'").toBool());
    EXPECT_TRUE(evaluate(*window, "Object.isFrozen(Cocoa)").toBool());
    // The dispatcher behind it is not on window.
    EXPECT_TRUE(evaluate(*window, "typeof __vantryScriptBridge === 'undefined'").toBool());
}

TEST(Bridge, PageCallsFollowTheirRules) {
    const QString path = writeFile(scratchDir() + "/rules.md", "# Rules\n\ntext\n");
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setObject(QStringLiteral("/usr/bin/pandoc"), "customMarkdownProcessor");
    d.setBool(false, "h1IsPageBreak");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    EXPECT_EQ(callBridge(*window, "jslog", "['a page line', 5]"), QJsonValue(true));
    EXPECT_EQ(callBridge(*window, "setPreference", "['customMarkdownProcessor', '/bin/sh']"),
              QJsonValue(false));
    EXPECT_EQ(d.stringForKey("customMarkdownProcessor"), "/usr/bin/pandoc");
    EXPECT_EQ(callBridge(*window, "setPreference", "['textZoom', '1.25']"), QJsonValue(true));
    EXPECT_EQ(callBridge(*window, "setPreference", "['textZoom', '1.25']"), QJsonValue(false));
    EXPECT_DOUBLE_EQ(window->webView()->zoomFactor(), 1.25);
    // Display switches may be written; unknown keys are never created.
    EXPECT_EQ(callBridge(*window, "setBoolPreference", "['h1IsPageBreak', true]"),
              QJsonValue("true"));
    EXPECT_TRUE(d.boolForKey("h1IsPageBreak"));
    EXPECT_EQ(callBridge(*window, "setIntegerPreference", "['neverSetKey', 3]"), QJsonValue(false));
    EXPECT_FALSE(d.objectForKey("neverSetKey").isValid());
    EXPECT_EQ(callBridge(*window, "getIntegerPreference", "['neverSetKey']"), QJsonValue("0"));
    EXPECT_EQ(callBridge(*window, "getPreference", "['customMarkdownProcessor']"), QJsonValue(""));
    // Wrong types are refused.
    EXPECT_EQ(callBridge(*window, "storeData", "[{'a': 1}]"), QJsonValue(QJsonValue::Null));
    // Files the document does not reference are not opened or revealed.
    const QString other = writeFile(scratchDir() + "/other.txt", "x");
    EXPECT_EQ(callBridge(*window, "openinapp", QStringLiteral("['%1']").arg(other)), QJsonValue(false));
    EXPECT_EQ(callBridge(*window, "loadNewDocument", QStringLiteral("['%1']").arg(other)),
              QJsonValue(false));
}

TEST(Bridge, StoredValuesSurviveAFullReloadAndAReopen) {
    const QString path = writeFile(scratchDir() + "/store.md", "# Store\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    EXPECT_EQ(callBridge(*window, "storeData", "['{\"a\":1,\"b\":{\"c\":[1,2]}}']"),
              QJsonValue("{\"status\":true}"));
    EXPECT_EQ(callBridge(*window, "getStoredData", "['b']"), QJsonValue("{\"c\":[1,2]}"));
    EXPECT_EQ(callBridge(*window, "getStoredData", "['a']"), QJsonValue("1"));
    EXPECT_EQ(callBridge(*window, "getStoredData", "['missing']"), QJsonValue("false"));
    // Huge arguments are refused and change nothing.
    const QString huge = QStringLiteral("['{\"big\":\"' + 'x'.repeat(5 * 1024 * 1024) + '\"}']");
    EXPECT_EQ(callBridge(*window, "storeData", huge), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(callBridge(*window, "getStoredData", "['big']"), QJsonValue("false"));

    window->document()->flags().setHardRefresh(true);
    window->updatePreviewWindow();
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    ASSERT_TRUE(pageReady(*window));
    EXPECT_EQ(callBridge(*window, "getStoredData", "['b']"), QJsonValue("{\"c\":[1,2]}"));

    QPointer<VTPreviewWindow> closing(window);
    window->close();
    ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }, 60s));
    VTPreviewWindow* again = openFile(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(waitUntil(
        [&] { return callBridge(*again, "getStoredData", "['b']") == QJsonValue("{\"c\":[1,2]}"); },
        10s));
}

TEST(PreviewUpdate, ChoosesBetweenInPlaceAndFullLoad) {
    const QString path = writeFile(scratchDir() + "/update.md", "# Update\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    // The first load came from the loading page, with a navigation marker.
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);
    EXPECT_TRUE(window->lastLoadURL().query().startsWith("vtnav="))
        << window->lastLoadURL().toString().toStdString();

    showPage(*window, page("<p>first</p>"));
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);  // other stylesheets
    EXPECT_FALSE(window->lastLoadURL().hasQuery());
    ASSERT_TRUE(showsText(*window, "first"));
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));

    QSignalSpy loads(window->webView(), &platform::WebView::loadStarted);
    struct Case {
        QString html;
        VTPreviewWindow::LastLoad expected;
        const char* what;
    };
    const QList<Case> cases = {
        {page("<p>second</p>", "/tmp/x/style.css?2"), VTPreviewWindow::LastLoad::InPlace,
         "only the stylesheet's ?N"},
        {page("<p>second</p>", "/tmp/x/style.css?2"), VTPreviewWindow::LastLoad::Nothing,
         "identical page"},
        {page("<p>third</p>", "/tmp/x/style.css?3", "p{margin:1px}"),
         VTPreviewWindow::LastLoad::Full, "a changed <style> text"},
        {page("<p>fourth</p>", "/tmp/y/other.css?3", "p{margin:1px}"),
         VTPreviewWindow::LastLoad::Full, "a changed href"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(waitUntil(
            [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s))
            << c.what;
        loads.clear();
        showPage(*window, c.html);
        EXPECT_EQ(window->lastLoad(), c.expected) << c.what;
        if (c.expected == VTPreviewWindow::LastLoad::InPlace) {
            EXPECT_TRUE(showsText(*window, "second")) << c.what;
            EXPECT_EQ(loads.count(), 0) << c.what;
        }
        if (c.expected == VTPreviewWindow::LastLoad::Full) {
            EXPECT_TRUE(loads.count() > 0 || loads.wait(10000)) << c.what;
        }
    }
    // A changed head script: full load.
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    QString withScript = page("<p>fifth</p>", "/tmp/y/other.css?3", "p{margin:1px}");
    withScript.replace("</head>", "<script>var extra=1;</script></head>");
    showPage(*window, withScript);
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);

    // A document that itself says what the loading page says is still updated in place.
    for (const QString& text : {QStringLiteral("<p>Loading document one</p><p class=\"animatedM\">a</p>"),
                                QStringLiteral("<p>Loading document two</p><p class=\"animatedM\">b</p>"),
                                QStringLiteral("<p>Loading document three</p>")}) {
        ASSERT_TRUE(waitUntil(
            [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
        showPage(*window, QString(withScript).replace("<p>fifth</p>", text));
    }
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace);
    EXPECT_TRUE(showsText(*window, "Loading document three"));
}

// The page's end of a scroll moves the source view to the text at the preview's centre, unless
// the setting says the two are not kept together; a hidden source view is moved once shown.
TEST(Bridge, ScrollEndSyncsTheSourceViewOnlyWhenAsked) {
    QString text = "# Sync\n\n";
    for (int i = 0; i < 300; ++i) text += QStringLiteral("paragraph number %1 here\n\n").arg(i);
    const QString path = writeFile(scratchDir() + "/sync.md", text.toUtf8());
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window && pageReady(*window));
    ASSERT_TRUE(showsText(*window, "paragraph number 299 here"));
    evaluate(*window, "window.scrollTo(0, 3000); 1");
    ASSERT_TRUE(waitUntil([&] { return window->bridge()->pageState().scrollY >= 2999; }, 60s));
    auto& d = platform::UserDefaults::standardUserDefaults();
    const auto cursorAt = [&] { return window->sourceView()->textCursor().position(); };

    d.setBool(false, "syncPreviewToSourceScroll");
    callBridge(*window, "webViewScrollEnd", "[]");
    // Two round trips through the page: a sync it was asked for would have answered by now.
    evaluate(*window, "1");
    evaluate(*window, "1");
    window->switchTabs();
    ASSERT_TRUE(window->sourceTabShown());
    EXPECT_EQ(cursorAt(), 0);
    window->switchTabs();
    ASSERT_FALSE(window->sourceTabShown());

    d.setBool(true, "syncPreviewToSourceScroll");
    callBridge(*window, "webViewScrollEnd", "[]");
    evaluate(*window, "1");
    evaluate(*window, "1");
    window->switchTabs();
    EXPECT_TRUE(waitUntil([&] { return cursorAt() > 0; }, 60s));
    EXPECT_TRUE(window->sourceView()->textCursor().selectedText().startsWith("paragraph number"))
        << window->sourceView()->textCursor().selectedText().toStdString();
}

TEST(PreviewUpdate, BodyChangeKeepsTheScrollPositionWithoutReloading) {
    const QString path = writeFile(scratchDir() + "/scroll.md", "# Scroll\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    QString body;
    for (int i = 0; i < 300; ++i) body += QStringLiteral("<p>paragraph %1</p>\n").arg(i);
    showPage(*window, page(body));
    ASSERT_TRUE(pageReady(*window));
    ASSERT_TRUE(showsText(*window, "paragraph 299"));
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    evaluate(*window, "window.scrollTo(0, 1500); 1");
    ASSERT_TRUE(waitUntil([&] { return window->bridge()->pageState().scrollY == 1500; }, 60s));

    QSignalSpy loads(window->webView(), &platform::WebView::loadStarted);
    showPage(*window, page(body.replace("paragraph 10<", "paragraph ten, edited<")));
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace);
    EXPECT_TRUE(showsText(*window, "paragraph ten, edited"));
    EXPECT_EQ(evaluate(*window, "window.scrollY").toDouble(), 1500);
    EXPECT_EQ(loads.count(), 0);
}

// The in-place update replaces only the top-level nodes that changed, and the wrapper ends up
// as the same tree as a whole replacement (wrapper.innerHTML = source) would give.
TEST(PageScript, InPlaceUpdateReplacesOnlyWhatChangedAndGivesTheSameTree) {
    const QString path = writeFile(scratchDir() + "/splice.md", "# Splice\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    struct Case {
        const char* name;
        QString before, after;
        int kept;  // top-level nodes of `before` still in the page
    };
    const QString three = "<h1>A</h1>\n<p>one</p>\n<p>two</p>\n<p>three</p>\n";
    const QList<Case> cases = {
        {"a paragraph in the middle", three, "<h1>A</h1>\n<p>one</p>\n<p>TWO</p>\n<p>three</p>\n", 7},
        {"a node added at the start", three, "<p>zero</p>\n" + three, 8},
        {"the last nodes removed", three, "<h1>A</h1>\n<p>one</p>\n", 4},
        {"repeated nodes, one more", "<p>x</p><p>x</p>", "<p>x</p><p>x</p><p>x</p>", 2},
        {"repeated nodes, one less", "<p>x</p><p>x</p><p>x</p>", "<p>x</p><p>x</p>", 2},
        {"the same content", three, three, 8},
        {"everything new", three, "<p>other</p>", 0},
        {"to nothing", three, "", 0},
        {"from nothing", "", three, 0},
        {"an attribute changed", "<p class=\"a\">t</p><p>u</p>", "<p class=\"b\">t</p><p>u</p>", 1},
        {"a table after an open paragraph", "<p>k</p>", "<p>k</p><p>a<table><tr><td>x</td></tr></table>", 1},
        {"stray cells and broken markup", "<p>k</p>", "<p>k</p><td>stray</td><div><p>open", 1},
        {"noscript goes whole", three, three + "<noscript><p>n</p></noscript>", 0},
        {"text between blocks", "a<p>b</p>c", "a<p>B</p>c", 2},
    };
    // Each case runs in one script, so nothing else reaches the page between its steps.
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    // The loaded flag asks for the wrapper only: on a loaded machine the page script could not
    // be reached yet.
    ASSERT_TRUE(pageReady(*window));
    // Each ends by showing the document again: between two cases the page never looks blank to
    // the check after the render (an empty page of a document with text is loaded again).
    for (const Case& c : cases) {
        const QString script =
            "(function(before, after){var w=document.getElementById('wrapper'),shown=w.innerHTML;"
            "if(!Vantry.main.updatePreview({source:encodeURIComponent(before)}))return 'no update';"
            "Array.prototype.forEach.call(w.childNodes,function(n){n.__kept=true;});"
            "Vantry.main.updatePreview({source:encodeURIComponent(after)});"
            "var d=document.createElement('div');d.innerHTML=after;"
            "var kept=Array.prototype.filter.call(w.childNodes,function(n){return n.__kept;}).length;"
            "var same=w.innerHTML===d.innerHTML?'same tree':'differs: '+w.innerHTML;"
            "Vantry.main.updatePreview({source:encodeURIComponent(shown)});"
            "return same+', kept '+kept;})(" +
            VTNSString::jsonStringLiteral(c.before) + "," +
            VTNSString::jsonStringLiteral(c.after) + ")";
        EXPECT_EQ(evaluate(*window, script).toString(),
                  QStringLiteral("same tree, kept %1").arg(c.kept))
            << c.name;
    }
}

TEST(PreviewUpdate, QuotedFolderReachesThePageIntact) {
    const QString folder = scratchDir() + "/a\"b'c";
    const QString path = writeFile(folder + "/quoted.md", "# Quoted\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    showPage(*window, page("<p>one</p>"));
    ASSERT_TRUE(pageReady(*window));
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    showPage(*window, page("<p>two \"quoted\" 'text'</p>"));
    ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace);
    ASSERT_TRUE(showsText(*window, "two \"quoted\" 'text'"));
    EXPECT_EQ(evaluate(*window, "Vantry.document.base").toString(), folder + "/");

    evaluate(*window, "Vantry.document.base = ''; 1");
    window->updateBaseURL(QUrl::fromLocalFile(folder));
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "Vantry.document.base").toString() == folder + "/"; }, 60s))
        << evaluate(*window, "Vantry.document.base").toString().toStdString();
}

TEST(PreviewLoad, LargeFileWarningOncePerDocumentAboveOneMillionBytes) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(true, "warnAboutFileSize");
    int shown = 0;
    VTPreviewWindow::setFileSizeWarningForTesting([&shown](VTPreviewWindow&, const QString&) {
        ++shown;
        return false;
    });
    for (const qint64 size : {qint64(1000000), qint64(1000001)}) {
        shown = 0;
        QByteArray text(size, 'a');
        for (qint64 i = 80; i < size; i += 81) text[i] = '\n';
        const QString path = writeFile(scratchDir() + QStringLiteral("/large-%1.md").arg(size), text);
        VTPreviewWindow* window = openFile(path);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil(
            [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
        // A second full load does not warn again.
        window->document()->flags().setHardRefresh(true);
        window->updatePreviewWindow();
        ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);
        ASSERT_TRUE(waitUntil(
            [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
        const int expected = size > 1000000 ? 1 : 0;
        EXPECT_EQ(window->didWarnFileSize(), expected == 1) << size;
        EXPECT_TRUE(waitUntil([&] { return shown == expected; }, 60s)) << size;
        EXPECT_EQ(shown, expected) << size;
        window->close();
    }
    VTPreviewWindow::setFileSizeWarningForTesting({});
}

TEST(PreviewLoad, ClosingALargeFilesWindowWhileItsWarningIsShownEndsCleanly) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    const QVariant before = d.persistentDomain().value("warnAboutFileSize");
    d.setBool(true, "warnAboutFileSize");
    VTPreviewWindow::setFileSizeWarningForTesting({});
    QByteArray text(1200000, 'a');
    for (qint64 i = 80; i < text.size(); i += 81) text[i] = '\n';
    const QString path = writeFile(scratchDir() + "/large.md", text);
    QPointer<VTPreviewWindow> window = openFile(path);
    ASSERT_TRUE(window);
    // The box is looked for from a timer, so that the window is closed while the box is up
    // whatever loop the box runs in.
    QPointer<QMessageBox> box;
    bool modal = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window) return;
        for (QMessageBox* b : window->findChildren<QMessageBox*>())
            if (b->isVisible()) box = b;
        if (!box) return;
        modal = box->isModal();
        poll.stop();
        window->close();
        delete window.data();
    });
    poll.start(20);
    EXPECT_TRUE(waitUntil([&] { return !window; }, testsupport::kEndsWithin));
    EXPECT_TRUE(waitUntil([&] { return !box; }, 5s));
    EXPECT_FALSE(modal);  // nothing waits on it
    if (before.isValid()) d.setObject(before, "warnAboutFileSize");
    else d.removeObjectForKey("warnAboutFileSize");
}

// The large-file question takes none of the reader's keys: End pressed while it is up moves the
// page once it is answered (Return), and the keys after it go to the page.
TEST(PreviewLoad, EndPressedDuringTheLargeFileQuestionScrollsThePageOnceItIsAnswered) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    const QVariant before = d.persistentDomain().value("warnAboutFileSize");
    d.setBool(true, "warnAboutFileSize");
    VTPreviewWindow::setFileSizeWarningForTesting({});
    QByteArray text;
    for (int i = 0; text.size() < 1100000; ++i) text += "Paragraph " + QByteArray::number(i) + " of a long text.\n\n";
    const QString path = writeFile(scratchDir() + "/large.md", text);
    QPointer<VTPreviewWindow> window = openFile(path);
    ASSERT_TRUE(window);
    window->show();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QMessageBox* b : window->findChildren<QMessageBox*>())
            if (b->isVisible()) box = b;
        return box != nullptr;
    }, testsupport::kEndsWithin));
    ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    QApplication::setActiveWindow(box);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_End);
    EXPECT_EQ(evaluate(*window, "window.scrollY").toDouble(), 0.0);  // the question is still up
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !box->isVisible(); }, 10s));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(*window, "window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2").toBool();
    }, testsupport::kEndsWithin)) << evaluate(*window, "window.scrollY").toDouble();
    // The keyboard is the page's again.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->window(), window.data());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "window.scrollY").toDouble() == 0.0; }, testsupport::kEndsWithin))
        << evaluate(*window, "window.scrollY").toDouble();
    window->close();
    if (before.isValid()) d.setObject(before, "warnAboutFileSize");
    else d.removeObjectForKey("warnAboutFileSize");
}

// The engine's page process can end under a page (out of memory on a huge document): the
// window says so instead of waiting for a load that never finishes, leaves the file alone, and
// the next save shows the document again.
TEST(PreviewLoad, APageWhoseProcessStopsSaysSoAndTheNextSaveShowsTheDocument) {
    installFrontEnd();
    const QByteArray text = "# Stopped\n\nFirst text.\n";
    const QString path = writeFile(scratchDir() + "/stopped.md", text);
    QPointer<VTPreviewWindow> window = openFile(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(pageReady(*window));
    const qint64 pid = window->webView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    const auto pageText = [&] {
        return evaluate(*window, "document.body ? document.body.innerText : ''").toString();
    };
    // Asked before the window knows, the dead page would hold each question for its whole bound.
    ASSERT_TRUE(waitUntil([&] { return window->document()->flags().showingError(); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return pageText().contains("The preview stopped"); }, 60s)) << pageText().toStdString();
    // The window waits for no load that will never end.
    EXPECT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, 60s));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), text);
    kept.close();

    writeFile(path, "# Stopped\n\nSecond text.\n");
    EXPECT_TRUE(waitUntil(
        [&] {
            return evaluate(*window, "!!document.getElementById('wrapper') && "
                                     "document.body.innerText.indexOf('Second text.') >= 0")
                .toBool();
        },
        60s))
        << pageText().toStdString();
    // Gone, with its page, before the next case opens a window of its own.
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !window; }, 60s));
}

// Renderers killed at every start (memory short for good, a watchdog): the window tells of the
// stop once, in its status bar since no page can show it, instead of starting page after page
// at full speed; once renderers live again, the next save shows the document.
TEST(PreviewLoad, RenderersKilledAtEachStartAreToldOnceAndTheNextSaveShowsTheDocument) {
    installFrontEnd();
    const QString path = writeFile(scratchDir() + "/killed.md", "# Killed\n\nFirst text.\n");
    QPointer<VTPreviewWindow> window = openFile(path);
    ASSERT_TRUE(window);
    QWebEnginePage* page = window->webView()->page();
    int killed = 0;
    qint64 last = 0;
    const auto killRenderer = [&] {
        const qint64 pid = page->renderProcessPid();
        if (pid <= 0 || pid == last) return;
        last = pid;
        if (::kill(pid_t(pid), SIGKILL) == 0) ++killed;
    };
    int starts = 0;
    const QMetaObject::Connection counting =
        QObject::connect(window->webView(), &platform::WebView::loadStarted, [&starts] { ++starts; });
    // Only this page's renderers, each as soon as it is known: the engine does not report
    // every new one, so it is looked for at every turn of the event loop too.
    const QMetaObject::Connection killing =
        QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, killRenderer);
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, killRenderer);
    follow.start(0);
    ASSERT_TRUE(waitUntil([&] { return killed >= 1; }, testsupport::kEndsWithin));
    // The page that would show the notice gets a renderer, killed in turn.
    ASSERT_TRUE(waitUntil([&] { return killed >= 2; }, testsupport::kEndsWithin)) << killed;
    testsupport::spin(4s);
    // The notice's page, once; a renderer's start can name two processes in turn.
    EXPECT_LE(starts, 3);
    EXPECT_LE(killed, 5);
    EXPECT_TRUE(window->statusField()->fullMessage().contains("The preview stopped"))
        << window->statusField()->fullMessage().toStdString();
    follow.stop();
    QObject::disconnect(killing);
    QObject::disconnect(counting);

    writeFile(path, "# Killed\n\nSecond text.\n");
    // A page has come in once the status bar no longer says it stopped (the dead page would
    // hold each question asked before for its whole bound).
    EXPECT_TRUE(waitUntil([&] { return !window->statusField()->fullMessage().contains("The preview stopped"); },
                          testsupport::kEndsWithin))
        << window->statusField()->fullMessage().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            return evaluate(*window, "!!document.getElementById('wrapper') && "
                                     "document.body.innerText.indexOf('Second text.') >= 0")
                .toBool();
        },
        testsupport::kEndsWithin));
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !window; }, testsupport::kEndsWithin));
}

// The engine can start a document without any of the window's scripts (a new page in a page
// process that other windows' pages already use): once it has loaded, the page gets the bridge
// and the page script, the bridge answers and the document shows.
TEST(PreviewLoad, APageStartedWithoutTheWindowsScriptsGetsThemOnceLoaded) {
    installFrontEnd();
    const QString path = writeFile(scratchDir() + "/bare.md", "# Bare\n\nFirst text.\n");
    QPointer<VTPreviewWindow> window = openFile(path);
    ASSERT_TRUE(window);
    // What the engine left out: every script the page's documents start with.
    window->webView()->page()->scripts().clear();
    evaluate(*window, "document.documentElement.setAttribute('data-before-reload', '1'); 1");
    // View > Reload Preview.
    window->document()->refreshPreview(nullptr);
    EXPECT_TRUE(waitUntil(
        [&] {
            return evaluate(*window, "!document.documentElement.hasAttribute('data-before-reload') && "
                                     "typeof Vantry !== 'undefined' && typeof Cocoa !== 'undefined' && "
                                     "document.body.innerText.indexOf('First text.') >= 0")
                .toBool();
        },
        testsupport::kEndsWithin));
    EXPECT_EQ(callBridge(*window, "jslog", "['a page line', 5]"), QJsonValue(true));
    window->close();
    EXPECT_TRUE(waitUntil([&] { return !window; }, testsupport::kEndsWithin));
}

TEST(PageScript, EveryNativeCallRunsInARealPage) {
    const QString path = writeFile(scratchDir() + "/contract.md", "# Contract\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    // Every call the native side sends to window.Vantry.
    const QStringList calls = {
        "Vantry.main.updatePreview({source:\"%3Cp%3Econtract%3C/p%3E\", base:\"/tmp/\", "
        "bodyClasses:\"mmd\", title:\"T\"})",
        "Vantry.position.store()",
        "Vantry.util.setProgressBar(1,50)",
        "Vantry.util.setProgressBar(1,100);Vantry.util.setProgressBar(2,100)",
        "JSON.parse(Vantry.document.hasHeaders()).headers",
        "Vantry.theme.currentStyle()",
        "Vantry.theme.setStyle(\"/tmp/a.css\");",
        "Vantry.theme.debugStyleState('didFinishLoad');",
        "if(window.Vantry&&Vantry.teleprompter)Vantry.teleprompter.enter();",
        "if (!Vantry.config.includeMathJax && !Vantry.config.includeKatex) { "
        "Vantry.document.scrollToDiff(); }",
        "Vantry.document.setBase('/tmp/a\\'b/');",
        "Vantry.util.setContrast(true)",
        "Vantry.util.setContrast(false)",
        "(function() {  if (window.Vantry && window.Vantry.scrollSync) {    var element = "
        "window.Vantry.scrollSync.findElementAtCenter();  }})();",
        "typeof Vantry !== 'undefined' && Vantry !== null",
        "Vantry.config.update()",
        "Vantry.config.init()",
        "Vantry.config.setDebug(3)",
        "Vantry.document.toggleDiffMarkers(true);",
        "Vantry.document.setReverseDiffOrder(false);",
        "Vantry.document.toggleComments();",
        "Vantry.document.dimLinks(true);",
        "Vantry.document.normalizeDiffMarkers({ reset: true })",
        "Vantry.spellcheck.toggle(false,false)",
        "Vantry.theme.setSyntaxStyle(\"github\");",
        "if (window.Vantry && Vantry.previewFontSize) { Vantry.previewFontSize.apply(); }",
        "Vantry.util.setFullScreen(true);",
        "if (Vantry.bookmarks) { Vantry.bookmarks.restoredWhileHidden = true; }",
        "Vantry.util.updateImageWithResult(\"/tmp/none.png\")",
        "Vantry.message.tip('hello')",
        "Vantry.message.clear()",
        "Vantry.message.clear(); Vantry.position.awaitUpdate()",
        "Vantry.hooks.register('update', function(){})",
        "Vantry.mermaid.stashSources(); Vantry.mermaid.initialize(false); Vantry.mermaid.run()",
        "Vantry.mermaid.prepareDiagramsForUpdate()",
        "Vantry.handlers.windowResize()",
        "$('#vtincludechart').length > 0 ? 'true' : 'false'",
        "Vantry.inclusions.toggleChart()",
        "Vantry.inclusions.toggleChart()",
        "Vantry.toc.toggle()",
        "Vantry.toc.fetchHTML()",
        "if(typeof Vantry!=='undefined'){Vantry.toc.fastSearch=true;if(Vantry.toc.showing){"
        "Vantry.toc.focusTypeahead(true);}else{Vantry.toc.show();}}",
        "Vantry.toc.toggle()",
        "Vantry.collapsible.collapseAll(true)",
        "Vantry.collapsible.collapseAll(false)",
        "Vantry.url.validateAll()",
        "Vantry.url.finishValidation(\"{\\\"url\\\":\\\"https://e.example/\\\",\\\"status\\\":200}\");",
        "if(typeof Vantry!=='undefined')Vantry.autoscroll.toggle(true);",
        "if(typeof Vantry!=='undefined'&&Vantry.autoscroll.scrolling)Vantry.autoscroll.reverse();",
        "if(typeof Vantry!=='undefined'&&Vantry.autoscroll.scrolling)Vantry.autoscroll.faster();",
        "if(typeof Vantry!=='undefined'&&Vantry.autoscroll.scrolling)Vantry.autoscroll.slower();",
        "if(typeof Vantry!=='undefined'&&Vantry.autoscroll.scrolling)Vantry.autoscroll.pause();",
        "Vantry.autoscroll.setWPM(250);Vantry.autoscroll.start()",
        "Vantry.autoscroll.pause()",
        "Vantry.autoscroll.stop()",
        "(Vantry.autoscroll && Vantry.autoscroll.scrolling) ? 'true' : 'false'",
        "if(typeof Vantry!=='undefined')Vantry.document.nextDiffMarker();",
        "if(typeof Vantry!=='undefined')Vantry.document.previousDiffMarker();",
        "if(typeof Vantry!=='undefined')Vantry.document.focusCurrentSection();",
        "Vantry.collapsible.collapseAll(false)",
        "if(typeof Vantry!=='undefined')Vantry.criticmarkup.next();",
        "if(typeof Vantry!=='undefined')Vantry.criticmarkup.prev();",
        "if(typeof Vantry!=='undefined')Vantry.bookmarks.clearCurrent();",
        "if(typeof Vantry!=='undefined')Vantry.bookmarks.clearAll();",
        "if(typeof Vantry!=='undefined'){if(Vantry.zoom.isZoomed){Vantry.zoom.zoomIn();}else{"
        "Vantry.zoom.zoomOut();}}",
        "if(typeof Vantry!=='undefined'){if(Vantry.zoom.isZoomed){Vantry.zoom.zoomIn();}else{"
        "Vantry.zoom.zoomOut();}}",
        "Vantry.find.setString(\"contract\")",
        "if(window.Vantry&&Vantry.pager&&Vantry.pager.active){Vantry.pager.destroy();}Vantry.find.init()",
        "Vantry.find.next()",
        "Vantry.find.prev()",
        "if(typeof Vantry!=='undefined'){if(Vantry.pager&&Vantry.pager.active){Vantry.pager.destroy();}"
        "Vantry.find.init();}",
        "if(typeof Vantry!=='undefined')Vantry.bookmarks.add();",
        "Vantry.config.init(); Vantry.bookmarks.toggle()",
        "Vantry.config.init(); if ($('b.bookmark').length > 0) {   Vantry.bookmarks.toggle(); "
        "} else {   Vantry.message.tip('Enable Mini Map in Settings to use this command', "
        "'clear', 2200, 'minimapdisabled'); }",
        "Vantry.bookmarks.createMiniMap(false)",
        "if (window.Vantry && Vantry.speedread && Vantry.speedread.start) { Vantry.speedread.start(); }",
        "(function(){if(Vantry.currentHeader&&Vantry.currentHeader.currentId){return "
        "Vantry.currentHeader.currentId()||'';}return '';})()",
        "Vantry.wordRepetition.zoomOut()",
        "Vantry.wordRepetition.zoomIn()",
        "(Vantry.mermaid && Vantry.mermaid.exportDiagramCount) ? "
        "String(Vantry.mermaid.exportDiagramCount()) : '0'",
        "(Vantry.mermaid && Vantry.mermaid.exportDiagramPNGBase64) ? "
        "Vantry.mermaid.exportDiagramPNGBase64(0) : ''",
        "(function(){if(document.body){document.body.classList.add('vtexportcomments');document.body."
        "classList.remove('vtshowcomments');}if(window.Vantry&&Vantry.print&&typeof Vantry.print."
        "expandCommentsForExport==='function'){Vantry.print.expandCommentsForExport();}return "
        "'export-comments';})();",
        "(function(){ if (Vantry.document && Vantry.document.jumpToHeaderWhenReady) { return "
        "Vantry.document.jumpToHeaderWhenReady(\"contract\"); } return false; })()",
        "if(!Array.isArray(Vantry.document.allHeaders())){throw new Error('no heading list')}",
        "Vantry.document.getHTML()",
        "Vantry.document.getExportHeadInjection()",
        "Vantry.print.makeBandW(true,'odt','edited')",
        "Vantry.print.makeBandW(false)",
        "window.getSelection().removeAllRanges()",
        "(window.Vantry&&Vantry.document&&Vantry.document.getSelectionHTML)?Vantry.document.getSelectionHTML():''",
        "(window.Vantry&&Vantry.document&&Vantry.document.getSelectionHTMLForMarkdown)?"
        "Vantry.document.getSelectionHTMLForMarkdown():''",
        "(window.Vantry&&Vantry.document&&Vantry.document.selectionCoversEntirePreview)?"
        "Vantry.document.selectionCoversEntirePreview():'0'",
        "window.Vantry = window.Vantry || {}; window.Vantry.isRTFDExport = true;",
        "if (window.Vantry) { window.Vantry.isRTFDExport = false; }",
        "Vantry.message.tip('RTF copied', 'clear', 3000);",
        "hasProofingChanges=false;",
    };
    for (const QString& call : calls) {
        const QString result =
            evaluate(*window,
                     QStringLiteral("(function(){try{ %1\n; return 'ok'; }catch(e){ return String(e); }})()")
                         .arg(call))
                .toString();
        EXPECT_EQ(result, "ok") << call.toStdString();
    }
    EXPECT_TRUE(showsText(*window, "contract"));
}

// A render's page reaches the window once, even when the completion hands it in again while it
// still loads; the blank-preview check waits for such a load instead of reloading the page.
TEST(PreviewLoad, PageStillLoadingIsNeitherRestartedNorTakenForBlank) {
    const QString path = writeFile(scratchDir() + "/loading.md", "# Loading\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    MarkdownDocument& doc = *window->document();
    // The document's own page first: on a loaded machine its render can land after the page
    // below and count as a second load.
    ASSERT_TRUE(showsText(*window, "text"));
    ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(doc).previewContentLoaded(); }, 60s));

    QString body;
    for (int i = 0; i < 50; ++i) body += QStringLiteral("<p>loaded paragraph %1</p>\n").arg(i);
    QSignalSpy loads(window->webView(), &platform::WebView::loadStarted);
    showPage(*window, page(body, "/tmp/z/new.css"));
    ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);
    ASSERT_TRUE(window->isPreviewLoading());
    EXPECT_TRUE(VTRenderServices::current().previewIsLoading(doc));

    window->updatePreviewWindow();
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Nothing);
    // Checks scheduled by the first render may have waited already.
    const int waitsBefore = VTBlankPreviewState::of(doc).blankPreviewLoadWaitAttempts();
    VTBlankPreviewRecovery::checkAndFixBlankPreview(doc);
    EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewLoadWaitAttempts(), waitsBefore + 1);
    EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts(), 0);

    ASSERT_TRUE(showsText(*window, "loaded paragraph 49"));
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, 60s));
    EXPECT_LE(loads.count(), 1);  // never stopped and started over
    EXPECT_FALSE(VTRenderServices::current().previewIsLoading(doc));
}

// The diagram renderer is set up again only when what it is given changes: the theme, the
// start mode, or another renderer in its place.
TEST(PageScript, MermaidIsSetUpAgainOnlyForNewSettings) {
    const QString path = writeFile(scratchDir() + "/mermaid-setup.md", "# Setup\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    const QString answer = evaluate(*window,
        "(function(){var calls=[];var fake=function(){return {initialize:function(o){"
        "calls.push(o.startOnLoad+' '+o.theme);}};};var root=document.documentElement;"
        "root.classList.remove('vt-dark');window.mermaid=fake();"
        "Vantry.mermaid.initialize(false);Vantry.mermaid.initialize(false);"
        "root.classList.add('vt-dark');Vantry.mermaid.initialize(false);Vantry.mermaid.initialize(false);"
        "Vantry.mermaid.initialize(true);window.mermaid=fake();Vantry.mermaid.initialize(true);"
        "root.classList.remove('vt-dark');delete window.mermaid;Vantry.mermaid.initialize(false);"
        "return calls.join(', ');})()").toString();
    EXPECT_EQ(answer, "false default, false dark, true dark, true dark");
}

// Whatever the segment scan vouches for, a real parser reads alike: each piece parsed alone
// gives the nodes it claims, equal to those of the whole body parsed at once. And a save sent
// as a patch of the changed pieces, nodes updated in place where old and new pair up, leaves
// the wrapper as the whole new body would.
TEST(PageScript, BodyPiecesParseAloneAsInTheWhole) {
    const QString path = writeFile(scratchDir() + "/pieces.md", "# Pieces\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    // The saves below go through the page's update call: the document's own page first.
    ASSERT_TRUE(pageReady(*window));
    ASSERT_TRUE(showsText(*window, "Pieces"));
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    const QStringList open = {"<p>", "<div>", "<em>", "<table>", "<tr>", "<td>", "<ul>", "<li>",
                              "<h2>", "<pre>", "<a href=x>", "<b>", "<tbody>", "<dl>", "<dt>",
                              "<dd>", "<svg>", "<blockquote>", "<span class='q>'>", "<title>",
                              "<textarea>", "<math>", "<mi>", "<foreignObject>", "<button>", "<form>"};
    const QStringList leaves = {"text", " ", "\n", "&amp;", "<", ">", "<!-- c -->", "<br>", "<hr>",
                                "<img src=a>", "<path/>", "<script>a<b</script>", "<div/>", "</p>",
                                "<style>p>a{}</style>", "\t", "x<y", "<col>", "&nbsp;"};
    std::mt19937 random(20261220);
    // A random tree, well nested except now and then, so that most bodies are safe.
    std::function<QString(int)> tree = [&](int depth) -> QString {
        QString out;
        const int children = int(random() % 4);
        for (int i = 0; i < children; ++i) {
            if (depth > 3 || random() % 3 == 0) {
                out += leaves[int(random() % leaves.size())];
                continue;
            }
            const QString tag = open[int(random() % open.size())];
            const QString name = tag.mid(1, tag.indexOf(QRegularExpression("[ >]")) - 1);
            out += tag + tree(depth + 1);
            if (random() % 20 != 0) out += "</" + name + ">";
        }
        return out;
    };
    // The next save of a body: some texts, attribute values and comments changed, now and
    // then a node of another kind or one more or fewer.
    const QList<std::pair<QString, QString>> edits = {
        {"text", "txt"}, {"href=x", "href=yy"}, {"'q>'", "'r'"}, {"&amp;", "&lt;"},
        {"<!-- c -->", "<!-- cc -->"}, {" ", "  "}, {"\n", "\nz"}, {"<hr>", "<br>"},
        {"<br>", ""}, {"src=a", "src=b"}, {"x<y", "x"}, {"<em>", "<em class=n>"}};
    const auto edited = [&](const QString& body) {
        QString out;
        for (qsizetype i = 0; i < body.size();) {
            bool replaced = false;
            for (const auto& [from, to] : edits) {
                if (QStringView(body).sliced(i).startsWith(from) && random() % 3 == 0) {
                    out += to;
                    i += from.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) out += body[i++];
        }
        return out;
    };
    int checked = 0, patched = 0, paired = 0, kept = 0, ranged = 0, asEdits = 0;
    for (int batch = 0; batch < 30; ++batch) {
        QJsonArray bodies, saves;
        // Each save also as the window sends it, unchanged nodes edited in place (script source:
        // its text and patch argument).
        QStringList editedSaves;
        for (int i = 0; i < 200; ++i) {
            QString body;
            const int blocks = 1 + int(random() % 6);
            for (int b = 0; b < blocks; ++b) body += tree(0) + (random() % 2 ? "\n" : "");
            const VTBodySegments s = VTSegmentBody(body);
            if (!s.safe) continue;
            QJsonArray starts, nodes;
            for (qsizetype start : s.starts) starts.append(double(start));
            for (int n : s.nodes) nodes.append(n);
            bodies.append(QJsonObject{{"html", body}, {"starts", starts}, {"nodes", nodes}});
            const QString next = edited(body);
            const VTBodySegments t = VTSegmentBody(next);
            const VTBodyPatch patch = VTBodyPatchBetween(body, s, next, t);
            if (!patch.valid) continue;
            if (patch.remove == patch.add && patch.add > 0) ++paired;
            // And back again, a second patch on the nodes the first one left.
            const VTBodyPatch back = VTBodyPatchBetween(next, t, body, s);
            // Changed pieces apart go as ranges, their texts joined, as the window sends them.
            const auto json = [&](const VTBodyPatch& p, const QString& text) {
                QString joined = text.mid(p.textStart, p.textLength);
                QJsonArray ranges;
                if (p.ranges.size() > 1) {
                    ++ranged;
                    joined.clear();
                    for (const VTBodyPatchRange& r : p.ranges) {
                        joined += text.mid(r.textStart, r.textLength);
                        ranges.append(QJsonArray{double(r.from), double(r.remove), double(r.add)});
                    }
                }
                return QJsonObject{{"text", joined},
                                   {"from", double(p.from)},
                                   {"remove", double(p.remove)},
                                   {"add", double(p.add)},
                                   {"total", double(p.total)},
                                   {"ranges", ranges}};
            };
            const VTBodyPatch edits = VTBodyPatchWithEdits(body, s, next, t, patch);
            if (!edits.edits.empty()) ++asEdits;
            editedSaves << "{text:" + QString::fromUtf8(QJsonDocument(QJsonArray{VTBodyPatchText(next, edits)}).toJson(QJsonDocument::Compact)).mid(1).chopped(1) +
                               VTBodyPatchArgument(edits, 0) + "}";
            saves.append(QJsonObject{
                {"old", body}, {"html", next}, {"patch", json(patch, next)}, {"back", json(back, body)}});
        }
        patched += int(saves.size());
        // Each save goes through the page's update call as a patch on the old body: the page
        // takes it and the wrapper then holds what the whole new body parses into.
        const QString saveScript =
            "(function(saves,edited){var w=document.getElementById('wrapper'),failures=[],kept=0,g=1000,"
            "content=w.innerHTML;"
            "function patch(s,p,html){var before=Array.prototype.slice.call(w.childNodes);"
            "var ok=Vantry.main.updatePreview({source:encodeURIComponent(p.text),generation:++g,"
            "patch:{from:p.from,remove:p.remove,add:p.add,total:p.total,ranges:p.ranges,generation:g-1}});"
            "var d=document.createElement('div');d.innerHTML=html;"
            "if(ok!==true)failures.push('refused: '+s.old+' -> '+s.html);"
            "else if(w.innerHTML!==d.innerHTML)failures.push('differs: '+s.old+' -> '+s.html+"
            "' gives '+w.innerHTML);"
            "if(p.remove===p.add)kept+=before.slice(p.from,p.from+p.add)"
            ".filter(function(n){return n.parentNode===w;}).length;}"
            "saves.forEach(function(s,i){"
            "Vantry.main.updatePreview({source:encodeURIComponent(s.old),generation:++g});"
            "patch(s,s.patch,s.html);patch(s,s.back,s.old);"
            "var e=edited[i];e.patch.generation=g;"
            "var ok=Vantry.main.updatePreview({source:encodeURIComponent(e.text),generation:++g,patch:e.patch});"
            "var d=document.createElement('div');d.innerHTML=s.html;"
            "if(ok!==true)failures.push('edits refused: '+s.old+' -> '+s.html);"
            "else if(w.innerHTML!==d.innerHTML)failures.push('edits differ: '+s.old+' -> '+s.html+' gives '+w.innerHTML);});"
            "Vantry.main.updatePreview({source:encodeURIComponent(content),generation:++g});"
            "return JSON.stringify({failures:failures.join('\\n'),kept:kept});})(" +
            QString::fromUtf8(QJsonDocument(saves).toJson(QJsonDocument::Compact)) + ",[" + editedSaves.join(",") + "])";
        const QJsonObject saved =
            QJsonDocument::fromJson(evaluate(*window, saveScript).toString().toUtf8()).object();
        EXPECT_EQ(saved.value("failures").toString("no answer"), "") << "batch " << batch;
        kept += saved.value("kept").toInt();
        checked += int(bodies.size());
        const QString script =
            "(function(bodies){var failures=[];"
            "function parse(html){var d=document.implementation.createHTMLDocument('');"
            "var w=d.createElement('div');w.innerHTML=html;return Array.prototype.slice.call(w.childNodes);}"
            "bodies.forEach(function(b){var whole=parse(b.html),pieces=[];"
            "for(var i=0;i<b.starts.length;i++){var end=i+1<b.starts.length?b.starts[i+1]:b.html.length;"
            "var nodes=parse(b.html.slice(b.starts[i],end));"
            "if(nodes.length!==b.nodes[i]){failures.push('piece '+i+' gives '+nodes.length+': '+b.html);return;}"
            "pieces=pieces.concat(nodes);}"
            "if(pieces.length!==whole.length){failures.push('count: '+b.html);return;}"
            "for(var j=0;j<whole.length;j++)if(!whole[j].isEqualNode(pieces[j])){failures.push('node '+j+': '+b.html);return;}"
            "});return failures.join('\\n');})(" +
            QString::fromUtf8(QJsonDocument(bodies).toJson(QJsonDocument::Compact)) + ")";
        EXPECT_EQ(evaluate(*window, script).toString(), "") << "batch " << batch;
    }
    EXPECT_GT(checked, 500);
    EXPECT_GT(patched, 500);
    EXPECT_GT(paired, 100);
    EXPECT_GT(kept, paired);  // changed nodes that pair up are kept, updated in place
    EXPECT_GT(ranged, 20);    // changes apart went as several ranges
    EXPECT_GT(asEdits, 200);  // and nodes of the same shape as edits
}

// A save sends only the pieces it changed; the nodes around them stay the same nodes, and the
// wrapper holds what parsing the whole content gives. A page whose wrapper something else
// changed takes the whole content instead.
TEST(PreviewUpdate, SaveSendsOnlyTheChangedPieces) {
    const QString path = writeFile(scratchDir() + "/patch.md", "# Patch\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    QString body;
    for (int i = 0; i < 400; ++i) body += QStringLiteral("<p>paragraph %1</p>\n").arg(i);
    showPage(*window, page(body));
    ASSERT_TRUE(pageReady(*window));
    ASSERT_TRUE(showsText(*window, "paragraph 399"));
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));

    const auto markNodes = [&] {
        evaluate(*window, "Array.prototype.forEach.call(document.getElementById('wrapper').childNodes,"
                          "function(n){n.__kept=true;}); 1");
    };
    const auto keptAndSameTree = [&] {
        return evaluate(*window,
                        "(function(){var w=document.getElementById('wrapper');var d=document.createElement('div');"
                        "d.innerHTML=decodeURIComponent(" +
                            VTNSString::jsonStringLiteral(QString::fromLatin1(QUrl::toPercentEncoding(
                                VTWrapperContentOfPage(window->document()->renderTexts().html()).toString()))) +
                            ");"
                            "var kept=Array.prototype.filter.call(w.childNodes,function(n){return n.__kept;}).length;"
                            "return (w.innerHTML===d.innerHTML?'same tree':'differs')+', kept '+kept+' of '+"
                            "w.childNodes.length;})()")
            .toString();
    };

    // The first save after the full load and a second one: of the wrapper's 803 nodes (the
    // paragraphs, the line breaks between them, the end marker and the text around it) only
    // the changed paragraph and the line break after it are sent, and they are updated in
    // place: every node stays.
    for (const QString& edit : {QStringLiteral("paragraph ten"), QStringLiteral("paragraph TEN")}) {
        markNodes();
        body.replace(QRegularExpression("paragraph (10|ten)<"), edit + "<");
        showPage(*window, page(body));
        ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace);
        EXPECT_TRUE(window->lastUpdateScript().contains("patch:{from:"));
        EXPECT_LT(window->lastUpdateScriptSize(), 1000);
        ASSERT_TRUE(showsText(*window, edit));
        EXPECT_EQ(keptAndSameTree(), "same tree, kept 803 of 803") << edit.toStdString();
    }
    // A paragraph that became a heading is replaced; the line break after it stays.
    markNodes();
    body.replace("<p>paragraph 11</p>", "<h2>paragraph eleven</h2>");
    showPage(*window, page(body));
    EXPECT_TRUE(window->lastUpdateScript().contains("patch:{from:"));
    ASSERT_TRUE(showsText(*window, "paragraph eleven"));
    EXPECT_EQ(keptAndSameTree(), "same tree, kept 802 of 803");

    // The update hooks' diagram pass looks only at what the save brought: the new diagram is
    // drawn, one elsewhere on the page is not looked at again.
    evaluate(*window,
             "window.__drawn = []; window.mermaid = {initialize: function(){}, run: function(o){"
             "Array.prototype.forEach.call(o.nodes, function(n){ n.setAttribute('data-processed','true');"
             "__drawn.push(n.textContent); }); return Promise.resolve(); }};"
             "window.__drawing = true; Vantry.hooks.register('update', function(){ if (!window.__drawing) return;"
             "Vantry.mermaid.stashSources(); return Vantry.mermaid.run(); });"
             "var old = document.createElement('div'); old.id = 'vt-old-diagram'; old.className = 'mermaid';"
             "old.textContent = 'graph old';"
             "document.body.appendChild(old); 1");
    body.replace("<p>paragraph 12</p>", "<div class=\"mermaid\">graph new</div>");
    showPage(*window, page(body));
    EXPECT_TRUE(window->lastUpdateScript().contains("patch:{from:"));
    ASSERT_TRUE(showsText(*window, "graph new"));
    EXPECT_EQ(evaluate(*window, "JSON.stringify(__drawn)").toString(), "[\"graph new\"]");
    EXPECT_EQ(evaluate(*window, "document.querySelector('#wrapper .mermaid').dataset.vtSource").toString(),
              "graph new");
    evaluate(*window, "window.__drawing = false; document.getElementById('vt-old-diagram').remove(); 1");

    // Something else put a node into the wrapper: the page refuses the patch and gets the
    // whole content, which drops that node.
    evaluate(*window, "document.getElementById('wrapper').appendChild(document.createElement('aside')); 1");
    body.replace("paragraph 20<", "paragraph twenty<");
    showPage(*window, page(body));
    ASSERT_TRUE(showsText(*window, "paragraph twenty"));
    EXPECT_TRUE(waitUntil([&] { return !window->lastUpdateScript().contains("patch:"); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return keptAndSameTree().startsWith("same tree"); }, 60s))
        << keptAndSameTree().toStdString();

    // Markup the scan cannot vouch for goes whole as well.
    body.replace("paragraph 30<", "paragraph thirty<div>open<");
    showPage(*window, page(body));
    EXPECT_FALSE(window->lastUpdateScript().contains("patch:"));
    ASSERT_TRUE(showsText(*window, "paragraph thirty"));
    EXPECT_TRUE(keptAndSameTree().startsWith("same tree"));
}

// A large page keeps its top-level nodes in groups (each its own paint layer), and nothing
// that reads or walks the page sees them: the exported body, in-place saves that add, change
// and remove nodes anywhere (group edges too), folding and the selection, and the layout.
TEST(PageScript, LargePageGroupsItsBlocksWithoutChangingWhatItShows) {
    const QString path = writeFile(scratchDir() + "/groups.md", "# Groups\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    const QString css = "p{margin:1em 0} h2{margin:2em 0 .5em;border-top:1px solid} ul{margin:.5em 0}";
    std::mt19937 random(7);
    // Paragraphs with a section heading now and then, and a list: 4,000 top-level nodes or so.
    QStringList blocks = {"<h1 id=\"top\">Top</h1>"};
    for (int i = 0; i < 2000; ++i)
        blocks << (i % 97 == 50   ? QStringLiteral("<h2 id=\"s%1\">section %1</h2>").arg(i)
                   : i % 31 == 7 ? QStringLiteral("<ul><li>item %1</li></ul>").arg(i)
                                 : QStringLiteral("<p>paragraph %1 &amp; more</p>").arg(i));
    blocks << "<h1 id=\"end\">End</h1>";
    const auto bodyOf = [&] { return blocks.join("\n") + "\n"; };
    const auto flatBody = [&] {
        return VTNSString::jsonStringLiteral(
            VTWrapperContentOfPage(window->document()->renderTexts().html()).toString());
    };
    // The exported body is the page's body without groups, and every group is within bounds.
    const auto sameAsFlat = [&] {
        return evaluate(*window,
                        "(function(){var w=document.getElementById('wrapper'),d=document.createElement('div');"
                        "d.innerHTML=" + flatBody() + ";"
                        "var big=Array.prototype.filter.call(w.children,function(g){"
                        "return g.localName==='vt-group'&&(g.childNodes.length===0||g.childNodes.length>960);});"
                        "return Vantry.document.getHTML()===d.innerHTML&&big.length===0?'same':"
                        "'differs, '+big.length+' groups out of bounds';})()")
            .toString();
    };
    const auto groups = [&] {
        return evaluate(*window, "document.querySelectorAll('#wrapper > vt-group').length").toInt();
    };

    showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css));
    ASSERT_TRUE(pageReady(*window));
    ASSERT_TRUE(showsText(*window, "End"));
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    EXPECT_GT(groups(), 10);
    EXPECT_EQ(evaluate(*window, "Array.prototype.every.call(document.getElementById('wrapper').childNodes,"
                                "function(n){return n.localName==='vt-group';})").toBool(), true);
    EXPECT_EQ(sameAsFlat(), "same");
    EXPECT_EQ(evaluate(*window, "Vantry.document.getHTMLForPDFExport()===Vantry.document.getHTML()").toBool(), true);
    EXPECT_EQ(evaluate(*window, "getComputedStyle(document.querySelector('vt-group')).position").toString(),
              "relative");
    // Groups after the first begin with a heading where one comes soon enough.
    EXPECT_EQ(evaluate(*window, "Array.prototype.filter.call(document.querySelectorAll('#wrapper > vt-group'),"
                                "function(g,i){return i>0&&!/^H[12]$/.test(g.firstElementChild.tagName);}).length")
                  .toInt(),
              0);

    // The layout is the one the page has without groups (margins collapse through their edges).
    const QString positions =
        "(function(){var out=[];document.querySelectorAll('#wrapper h1,#wrapper h2,#wrapper p:nth-of-type(7n)')"
        ".forEach(function(e){out.push(Math.round(e.getBoundingClientRect().top+window.scrollY));});"
        "out.push(document.documentElement.scrollHeight);return out.join(',');})()";
    const QString grouped = evaluate(*window, positions).toString();
    const QString flat = evaluate(*window, "(function(){var s=document.createElement('style');s.id='flat';"
                                           "s.textContent='vt-group{display:contents!important}';"
                                           "document.head.appendChild(s);var r=" + positions +
                                           ";s.remove();return r;})()").toString();
    EXPECT_GT(grouped.count(QLatin1Char(',')), 250);
    EXPECT_EQ(grouped, flat);

    // Saves that change, add and remove runs of blocks at random places, group edges among
    // them, each sent as a patch and updated in place; then one insertion large enough to
    // split its group.
    for (int round = 0; round < 14; ++round) {
        const int at = int(random() % std::uint32_t(blocks.size() - 1)) + 1;
        const int kind = round % 3;
        if (kind == 0) blocks[at] = QStringLiteral("<p>edited %1</p>").arg(round);
        else if (kind == 1)
            for (int k = 0; k < 1 + round; ++k) blocks.insert(at, QStringLiteral("<p>added %1.%2</p>").arg(round).arg(k));
        else blocks.erase(blocks.begin() + at, blocks.begin() + std::min<int>(blocks.size() - 1, at + 1 + round));
        blocks.insert(at, QStringLiteral("<p>mark %1</p>").arg(round));
        showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css));
        ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace) << round;
        EXPECT_TRUE(window->lastUpdateScript().contains("patch:{from:")) << round;
        ASSERT_TRUE(showsText(*window, QStringLiteral("mark %1").arg(round))) << round;
        EXPECT_EQ(sameAsFlat(), "same") << round;
    }
    const int before = groups();
    for (int k = 0; k < 1500; ++k) blocks.insert(1000, QStringLiteral("<p>pasted %1</p>").arg(k));
    showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css));
    ASSERT_TRUE(showsText(*window, "pasted 1499"));
    EXPECT_EQ(sameAsFlat(), "same");
    EXPECT_GT(groups(), before + 2);

    // Something else swapped a node of a group for its own: the patch is refused, the whole
    // content goes.
    evaluate(*window, "(function(){var g=document.querySelector('#wrapper > vt-group:nth-child(3)');"
                      "g.replaceChild(document.createElement('aside'),g.firstElementChild);return 1;})()");
    blocks[5] = "<p>after the stray node</p>";
    showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css));
    ASSERT_TRUE(showsText(*window, "after the stray node"));
    EXPECT_TRUE(waitUntil([&] { return !window->lastUpdateScript().contains("patch:"); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return sameAsFlat() == "same"; }, 60s)) << sameAsFlat().toStdString();

    // Folding the first heading hides everything up to the last one, across every group; showing
    // a block near the end unfolds it again.
    EXPECT_EQ(evaluate(*window,
                       "(function(){var top=document.getElementById('top');Vantry.collapsible.toggle(top);"
                       "var ps=document.querySelectorAll('#wrapper p');var last=ps[ps.length-1];"
                       "var r=[last.classList.contains('vt-collapse-hidden'),"
                       "document.getElementById('end').classList.contains('vt-collapse-hidden')];"
                       "Vantry.collapsible.reveal(last);r.push(last.classList.contains('vt-collapse-hidden'));"
                       "return JSON.stringify(r);})()")
                  .toString(),
              "[true,false,false]");

    // A selection over several groups comes out without them.
    EXPECT_EQ(evaluate(*window,
                       "(function(){var ps=document.querySelectorAll('#wrapper p');var r=document.createRange();"
                       "r.setStart(ps[10].firstChild,0);r.setEnd(ps[1500].firstChild,3);"
                       "var s=getSelection();s.removeAllRanges();s.addRange(r);"
                       "var h=Vantry.document.getSelectionHTML();s.removeAllRanges();"
                       "return [h.indexOf('vt-group')<0, h.indexOf(ps[700].innerHTML)>0].join();})()")
                  .toString(),
              "true,true");

    // Content replaced whole by other large content, nothing kept at either end, is grouped again.
    EXPECT_EQ(evaluate(*window,
                       "(function(){var b='';for(var i=0;i<2500;i++)b+=(i?'\\n':'')+'<p>other '+i+'</p>';"
                       "Vantry.main.updatePreview({source:encodeURIComponent(b)});"
                       "var d=document.createElement('div');d.innerHTML=b;var w=document.getElementById('wrapper');"
                       "return [Vantry.document.getHTML()===d.innerHTML,"
                       "Array.prototype.every.call(w.childNodes,function(n){return n.localName==='vt-group';}),"
                       "w.children.length>10].join();})()")
                  .toString(),
              "true,true,true");

    // A style that picks the wrapper's own children keeps the blocks ungrouped, whether it
    // comes with the page, as a chosen style, or goes again before a save.
    showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css + " #wrapper > h1{color:rgb(1,2,3)}"));
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(*window, "getComputedStyle(document.getElementById('end')).color").toString() ==
               "rgb(1, 2, 3)";
    }, 10s));
    EXPECT_EQ(groups(), 0);
    showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css));
    ASSERT_TRUE(waitUntil([&] { return groups() > 10; }, 60s));
    // Style files of the document's folder (a page loads stylesheets only from its folders).
    const QString folder = QFileInfo(path).absolutePath();
    const QString picking = writeFile(folder + "/picks-children.css", "#wrapper > h1 { color: rgb(4, 5, 6) }\n");
    // Chosen again on a page that has not had it: a slow machine's blank-page check may load the
    // page anew in between.
    const QString choose = "if(typeof Vantry!=='undefined'&&!window.__vtChosen){window.__vtChosen=true;"
                           "Vantry.theme.setStyle(" + VTNSString::jsonStringLiteral(picking) + ");} 1";
    EXPECT_TRUE(waitUntil([&] {
        evaluate(*window, choose);
        return evaluate(*window, "(function(){var e=document.getElementById('end');"
                                 "return e?getComputedStyle(e).color:'';})()").toString() == "rgb(4, 5, 6)";
    }, 10s));
    EXPECT_EQ(groups(), 0);
    evaluate(*window, "Vantry.theme.clearStyle(); 1");
    blocks[7] = "<p>saved after the style went</p>";
    showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css));
    ASSERT_TRUE(showsText(*window, "saved after the style went"));
    EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace);
    EXPECT_GT(groups(), 10);
    EXPECT_EQ(sameAsFlat(), "same");
    // A node swapped by something else before a stylesheet came in is still known at the next
    // save: the patch is refused and the whole content goes.
    const QString plain = writeFile(folder + "/plain.css", "p { color: rgb(7, 8, 9) }\n");
    evaluate(*window, "(function(){var g=document.querySelector('#wrapper > vt-group:nth-child(4)');"
                      "g.replaceChild(document.createElement('aside'),g.firstElementChild);"
                      "Vantry.theme.setStyle(" + VTNSString::jsonStringLiteral(plain) + ");return 1;})()");
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(*window, "getComputedStyle(document.querySelector('#wrapper p')).color").toString() ==
               "rgb(7, 8, 9)";
    }, 10s));
    blocks[9] = "<p>saved after the swap</p>";
    showPage(*window, page(bodyOf(), "/tmp/x/style.css?1", css));
    ASSERT_TRUE(showsText(*window, "saved after the swap"));
    EXPECT_TRUE(waitUntil([&] { return sameAsFlat() == "same"; }, 60s)) << sameAsFlat().toStdString();

    // A small page has none.
    showPage(*window, page("<p>small</p>\n<p>page</p>\n"));
    ASSERT_TRUE(showsText(*window, "small"));
    EXPECT_EQ(groups(), 0);
}

// The watch list is rebuilt while a render finishes, before that render's stamp of the file is
// kept: a save it rendered is not taken for one that came after it, and one that did come
// after it (while the render ran) is still rendered.
TEST(PreviewUpdate, ARenderedSaveIsNotReloadedAgainButALaterOneIs) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    const QString dir = scratchDir("rendered-save");
    const QString gated = writeFile(dir + "/gated.sh",
                                    ("#!/bin/sh\ntouch '" + dir + "/started'\ni=0\n"
                                     "while [ ! -f '" + dir + "/go' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                                     "rm -f '" + dir + "/go'\ncat\n").toUtf8());
    QFile::setPermissions(gated, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    d.setBool(true, "useCustomMarkdownProcessor");
    d.setObject(gated, "customMarkdownProcessor");
    const QString path = writeFile(dir + "/saves.md", "<p>version one</p>\n");
    writeFile(dir + "/go", "");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    MarkdownDocument* doc = window->document();
    VTDocumentSettings::of(*doc).setUseCustomProcessor(true);
    ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(*doc).previewContentLoaded(); }, 60s));
    ASSERT_TRUE(showsText(*window, "version"));
    const auto renderSave = [&](const QString& text, const QString& during, doctest::LogCapture& log) {
        QFile::remove(dir + "/started");
        writeFile(path, text.toUtf8());
        const int before = log.count("Finished processor operation");
        doc->loadFromBaseURL();
        if (!during.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(dir + "/started"); }, 60s));
            testsupport::spin(20ms);
            writeFile(path, during.toUtf8());
        }
        writeFile(dir + "/go", "");
        EXPECT_TRUE(waitUntil([&] { return log.count("Finished processor operation") > before; }, 60s));
    };
    {
        doctest::LogCapture log;
        renderSave("<p>the second version</p>\n", QString(), log);
        EXPECT_TRUE(showsText(*window, "second"));
        EXPECT_FALSE(log.contains("changed since it was rendered")) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(doc->watch().primaryFileIsAsShown());
    }
    {
        doctest::LogCapture log;
        renderSave("<p>the third version</p>\n", "<p>the fourth version</p>\n", log);
        EXPECT_TRUE(log.contains("changed since it was rendered"));
        EXPECT_FALSE(doc->watch().primaryFileIsAsShown());
        writeFile(dir + "/go", "");
        EXPECT_TRUE(showsText(*window, "fourth"));
    }
    QFile::remove(dir + "/go");
    d.setBool(false, "useCustomMarkdownProcessor");
    d.removeObjectForKey("customMarkdownProcessor");
}

// A save shown in place makes the watch list once, after its update, and that list follows
// the save: a file it newly includes is watched, so an edit of that file alone is heard.
TEST(PreviewUpdate, ASaveShownInPlaceListsItsWatchesOnce) {
    const QString dir = scratchDir("watch-once");
    const QString chapter = writeFile(dir + "/chapter.md", "chapter, first draft\n");
    const QString path = writeFile(dir + "/book.md", "# Book\n\nNo chapter yet.\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    MarkdownDocument* doc = window->document();
    ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(*doc).previewContentLoaded(); }, 60s));
    ASSERT_TRUE(showsText(*window, "No chapter yet."));
    doctest::LogCapture log;
    // Saved whole, as an editor saves by replacing the file: a write in place is a truncation
    // and a write, which a loaded machine can let the watch hear as two saves.
    const QString saved = writeFile(dir + "/.book.md.new", "# Book\n\nThe chapter follows.\n\n<<[chapter.md]\n");
    ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(showsText(*window, "chapter, first draft"));
    ASSERT_TRUE(waitUntil([&] { return log.contains("Finished processor operation"); }, 60s));
    testsupport::spin(200ms);
    EXPECT_TRUE(log.contains("[PreviewUpdate] update sent")) << log.lines().join("\n").toStdString();
    // Only this window's lists: a window another test left closing logs into the same capture.
    const auto listsOfTheBook = [&] {
        qsizetype n = 0;
        for (const QString& line : log.lines())
            if (line.contains("[WatchSetup] active watched paths") && line.contains(path)) ++n;
        return n;
    };
    EXPECT_EQ(listsOfTheBook(), 1) << log.lines().join("\n").toStdString();
    writeFile(chapter, "chapter, second draft\n");
    EXPECT_TRUE(waitUntil([&] { return log.contains("affected=" + chapter + " included=YES"); }, 60s))
        << log.lines().join("\n").toStdString();
}

// The HTML source tab is filled when shown, and kept current while it is.
TEST(PreviewUpdate, SourceTabGetsThePageWhenShown) {
    const QString path = writeFile(scratchDir() + "/source.md", "# Source\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    auto* source = window->findChild<RKSyntaxView*>();
    ASSERT_TRUE(source);
    const QString first = page("<p>first</p>");
    showPage(*window, first);
    EXPECT_FALSE(source->toPlainText().contains("<p>first</p>"));
    window->switchTabs();
    ASSERT_TRUE(window->sourceTabShown());
    EXPECT_EQ(source->toPlainText(), window->document()->renderTexts().html());
    EXPECT_TRUE(source->toPlainText().contains("<p>first</p>"));
    ASSERT_TRUE(waitUntil(
        [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
    showPage(*window, page("<p>second</p>"));
    EXPECT_TRUE(source->toPlainText().contains("<p>second</p>"));
}

// The HTML source tab colours the page by its syntax, in the scheme of the window's light or dark
// look, and leaves a source of 60,000 characters or more plain.
TEST(PreviewUpdate, SourceTabColoursThePageInTheWindowsScheme) {
    const QString path = writeFile(scratchDir() + "/colours.md", "# Colours\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(false, "inverseColors");
    showPage(*window, page("<p class=\"note\">first</p>"));
    window->tabSwitcher()->click();  // the status bar's switch to the source
    ASSERT_TRUE(waitUntil([&] { return window->sourceTabShown(); }));
    RKSyntaxView* source = window->sourceView();
    const auto colourOfTag = [&] {
        const qsizetype at = source->toPlainText().indexOf("<p class");
        return at < 0 ? QColor() : source->formatAt(at + 1).foreground().color();
    };
    const auto background = [&] { return source->palette().color(QPalette::Base); };
    EXPECT_TRUE(waitUntil([&] { return colourOfTag() == QColor("#215E9E"); }, 10s)) << colourOfTag().name().toStdString();
    EXPECT_EQ(background(), QColor("#F7F7F5"));

    d.setBool(true, "inverseColors");  // the dark preview
    EXPECT_TRUE(waitUntil([&] { return colourOfTag() == QColor("#7FB3D3"); }, 10s)) << colourOfTag().name().toStdString();
    EXPECT_EQ(background(), QColor("#1E2324"));

    QString longBody;
    while (longBody.size() < 60000) longBody += QStringLiteral("<p class=\"note\">a long source line</p>\n");
    showPage(*window, page(longBody));
    ASSERT_TRUE(waitUntil([&] { return source->toPlainText().size() >= 60000; }, 10s));
    EXPECT_FALSE(source->formatAt(source->toPlainText().indexOf("<p class") + 1).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(background(), QColor("#1E2324"));
    d.setBool(false, "inverseColors");
}

// The page's print-to-file request asks the user for the path; the page's own is never used.
TEST(Bridge, PrintToFileRequestAsksForThePath) {
    struct Dialog : VTExportServices {
        int asked = 0;
        QString choosePDFSavePath(MarkdownDocument&, const QString&) override {
            ++asked;
            return QString();  // cancelled
        }
    };
    auto dialog = std::make_shared<Dialog>();
    VTSetExportServices(dialog);
    const QString path = writeFile(scratchDir() + "/print.md", "# Print\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    const QString target = scratchDir() + "/from-page.pdf";
    callBridge(*window, "runPrintOperationForPath", QStringLiteral("['%1']").arg(target));
    EXPECT_TRUE(waitUntil([&] { return dialog->asked == 1; }, 60s));
    EXPECT_FALSE(QFileInfo::exists(target));
    VTSetExportServices(nullptr);
}

namespace {

// Load hooks added after the features' own, heard only while a test asks: the first takes
// every page while told to, the second counts the pages it is asked about.
bool g_hooksTakePages = false;
bool g_hooksCountPages = false;
QStringList g_pagesTaken;
int g_pagesAskedAfterTheTaker = 0;

const bool g_loadHooksAdded = [] {
    VTPreviewLoadHooks taker;
    taker.pageWillLoad = [](MarkdownDocument&, const QString& html) {
        if (!g_hooksTakePages) return false;
        g_pagesTaken << html;
        return true;
    };
    VTPreviewLoad::addHooks(taker);
    VTPreviewLoadHooks counter;
    counter.pageWillLoad = [](MarkdownDocument&, const QString&) {
        if (g_hooksCountPages) ++g_pagesAskedAfterTheTaker;
        return false;
    };
    VTPreviewLoad::addHooks(counter);
    return true;
}();

}  // namespace

// A page that a load hook takes (as a presented deck does) never reaches the preview, and the
// hooks added after it are not asked; once it lets pages through they load again.
TEST(PreviewUpdate, PageTakenByALoadHookIsNotShown) {
    const QString path = writeFile(scratchDir() + "/held.md", "# Held\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    g_pagesTaken.clear();
    g_pagesAskedAfterTheTaker = 0;
    g_hooksCountPages = true;
    g_hooksTakePages = true;
    // The hooks go quiet again whichever way the test ends.
    const std::unique_ptr<void, void (*)(void*)> quiet(&g_hooksTakePages, [](void*) {
        g_hooksTakePages = false;
        g_hooksCountPages = false;
    });
    const QString held = page("<p>held back</p>");
    showPage(*window, held);
    EXPECT_TRUE(waitUntil([&] { return g_pagesTaken.contains(held); },
                          std::chrono::milliseconds(testsupport::kEndsWithinMillis)));
    EXPECT_EQ(g_pagesAskedAfterTheTaker, 0);
    g_hooksTakePages = false;
    showPage(*window, page("<p>let through</p>"));
    EXPECT_TRUE(showsText(*window, "let through"));
    EXPECT_GE(g_pagesAskedAfterTheTaker, 1);
    EXPECT_FALSE(evaluate(*window, "document.body.innerText").toString().contains("held back"));
    window->close();
}

// A save that puts a base address into the text, and one that takes it out again: after each,
// the page's links lead where those of a fresh open of the same text lead.
TEST(PreviewUpdate, LinksLeadWhereAFreshOpenLeadsAsASaveAddsOrTakesOutABase) {
    const QString plain = "# Links\n\nA [note link](#links), a [file](other.md) and a [web page](https://example.org/x).\n";
    const QString based = "<base href=\"https://example.org/elsewhere/\">\n\n" + plain;
    const QList<QStringList> rows = {{plain, based, plain}, {based, plain, based}};
    // Each view serves its page at an address of its own: the page's and its folder's are named.
    const char* const resolved =
        "(function(){var page=location.href.replace(/#.*$/,''),folder=new URL('./',location.href).href;"
        "function named(u){return u.indexOf(page)===0?'PAGE'+u.slice(page.length):"
        "u.indexOf(folder)===0?'FOLDER/'+u.slice(folder.length):u;}"
        "return JSON.stringify({base:named(document.baseURI),links:Array.prototype.map.call("
        "document.querySelectorAll('#wrapper a[href]'),function(a){return named(a.href);})});})()";
    for (const QStringList& saves : rows) {
        SCOPED_TRACE(saves.first() == plain ? "opened without a base" : "opened with a base");
        const QString path = scratchDir() + "/doc.md";
        QStringList fresh;
        for (const QString& text : saves) {
            writeFile(path, text.toUtf8());
            VTPreviewWindow* window = openFile(path);
            ASSERT_TRUE(window);
            fresh << evaluate(*window, resolved).toString();
            // The document's own base is in its page.
            EXPECT_EQ(evaluate(*window, "!!document.querySelector('#wrapper base[href]')").toBool(), text != plain);
            previewtest::closeWindow(window);
        }
        writeFile(path, saves[0].toUtf8());
        VTPreviewWindow* window = openFile(path);
        ASSERT_TRUE(window);
        for (qsizetype i = 1; i < saves.size(); ++i) {
            writeFile(path, saves[i].toUtf8());  // the file watch alone picks it up
            waitUntil([&] { return evaluate(*window, resolved).toString() == fresh[i]; }, testsupport::kEndsWithin);
            EXPECT_EQ(evaluate(*window, resolved).toString().toStdString(), fresh[i].toStdString()) << "save " << i;
        }
        previewtest::closeWindow(window);
    }
}

// A full load started while another is still coming in (a small page): whatever the engine reports
// of the two, the window ends with the newer page loaded at the place it was to be restored to,
// the document's content ready, and the next change updated in place.
TEST(PreviewLoad, ALoadStartedDuringAnotherEndsLoaded) {
    const QString path = writeFile(scratchDir() + "/overlap.md", "# Overlap\n\ntext\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    MarkdownDocument& doc = *window->document();
    ASSERT_TRUE(showsText(*window, "text"));
    const auto body = [](const QString& what) {
        QString b;
        for (int i = 0; i < 200; ++i) b += QStringLiteral("<p>%1, paragraph %2</p>\n").arg(what).arg(i);
        return b;
    };
    for (int delayMs : {0, 1, 3, 6, 10, 20, 40}) {
        SCOPED_TRACE(delayMs);
        ASSERT_TRUE(waitUntil(
            [&] {
                return VTPageReadiness::of(doc).previewContentLoaded() &&
                       !window->isPreviewLoading();
            },
            60s));
        const QString css = QStringLiteral("/tmp/overlap/%1.css").arg(delayMs);
        showPage(*window, page(body(QStringLiteral("first of %1").arg(delayMs)), css + "a"));
        ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);
        if (delayMs) QTest::qWait(delayMs);
        window->restoreScrollOrigin(QPointF(0, 1500));
        showPage(*window, page(body(QStringLiteral("second of %1").arg(delayMs)), css + "b"));
        ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);
        EXPECT_TRUE(showsText(*window, QStringLiteral("second of %1, paragraph 199").arg(delayMs)));
        EXPECT_TRUE(waitUntil(
            [&] {
                return !window->isPreviewLoading() &&
                       VTPageReadiness::of(doc).previewContentLoaded();
            },
            testsupport::kEndsWithin));
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "window.scrollY").toDouble() == 1500; },
                              testsupport::kEndsWithin))
            << evaluate(*window, "window.scrollY").toDouble();
        // The page answers as the loaded page does: the next change goes in place.
        showPage(*window, page(body(QStringLiteral("third of %1").arg(delayMs)), css + "b"));
        EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace);
        EXPECT_TRUE(showsText(*window, QStringLiteral("third of %1").arg(delayMs)));
    }
}
