/*
 * Checks the content extractor at two levels: its layout, naming and request rules as plain
 * functions, and the whole window against small servers on this machine. A window test puts an
 * address in the field, starts convertContent or manualExtraction, then waits until a status,
 * title or request count shows the outcome. RecordingHost stands in for the shell and keeps what
 * the window reports, while the servers' counts show which requests really left the engine. The
 * name resolver and the hosts treated as public are set through global test hooks, so a test that
 * changes them must put them back before it ends.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <atomic>

#include "app/web_import/VTContentExtractorController.h"
#include "app/web_import/VTContentExtractorRules.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/tests/LoopbackHTTPServer.h"
#include "platform/ui/HelpButtonImages.h"
#include "platform/ui/WebView.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace rules = VTContentExtractorRules;

namespace {

// Plays the shell for one window. It answers that no document is already open, so a finished
// conversion shows up as an entry in opened, and it opens nothing itself.
struct RecordingHost : VTContentExtractorHost {
    QList<QUrl> opened;
    // A count rather than a flag, so a window that reported its close twice would not pass a check
    // for exactly 1.
    int closed = 0;
    // Holds the last value the window set: true while the window is up, false again once it has
    // closed.
    bool suppress = false;
    void setSuppressOpenDialog(bool on) override { suppress = on; }
    void openMarkdownDocumentAtURL(const QUrl& url) override { opened << url; }
    bool bringOpenDocumentToFront(const QUrl&) override { return false; }
    void contentExtractorWindowDidClose() override { ++closed; }
};

// Ten paragraphs of about 120 characters each, roughly 1,200 in all, so that automatic extraction
// accepts the page. The 13-character page used further down is the opposite case. The night number
// keeps the paragraphs from being identical.
QString article() {
    QString html = QStringLiteral("<html><head><title>Harbour</title></head><body><article><h2>Log</h2>");
    for (int i = 0; i < 10; ++i)
        html += QStringLiteral("<p>The keepers of the harbour lights wrote down every ship that passed on night %1, "
                               "with its flag, its cargo and the weather.</p>")
                    .arg(i);
    return html + QStringLiteral("</article></body></html>");
}

}  // namespace

// Rectangles here have their origin at the bottom left, so y is the distance of an item's lower
// edge from the bottom of the window.
TEST(ContentExtractorRules, ControlRowAndWebViewInBottomLeftCoordinates) {
    rules::LayoutInput compact;
    compact.width = 560;
    compact.height = 120;
    compact.checkboxFittedWidth = 90;
    const rules::Layout c = rules::layoutControls(compact);
    // In the compact window the 26-high row is centred: (120 - 26) / 2 = 47, which puts its middle
    // at 60.
    EXPECT_EQ(c.rowBottom, 47);
    EXPECT_EQ(c.field.x(), 16);
    EXPECT_EQ(c.convert.center().y(), 60);

    rules::LayoutInput expanded = compact;
    expanded.width = 800;
    expanded.height = 600;
    expanded.expanded = true;
    const rules::Layout e = rules::layoutControls(expanded);
    // Expanded, the row hangs from the top instead: 542 + 26 = 568, leaving 32 above it. The web
    // view ends at 12 + 525 = 537, which is 5 below the row.
    EXPECT_EQ(e.rowBottom, 542);
    EXPECT_EQ(e.webView, QRectF(10, 12, 780, 525));
    // The status gives way to the fitted checkbox: it ends at 10 + 678 = 688, 12 short of the
    // checkbox at 800 - 90 - 10 = 700. A wider checkbox label therefore has to narrow the status.
    EXPECT_EQ(e.status, QRectF(10, 10, 800 - 20 - 102, 18));
    EXPECT_EQ(e.checkbox, QRectF(800 - 90 - 10, 10, 90, 18));

    rules::LayoutInput narrow = compact;
    narrow.width = 150;
    // The field has a least width of 200, kept even when the window, at 150, is narrower than
    // that.
    EXPECT_EQ(rules::layoutControls(narrow).field.width(), 200);
    // One flip turns the row into the toolkit's top-left frame.
    EXPECT_EQ(rules::flipped(c.field, 120), QRectF(16, 47, c.field.width(), 26));
}

// With y counted upwards, the top edge is y + height. Growing and collapsing must both keep that
// sum, or the title bar would jump under the pointer.
TEST(ContentExtractorRules, FramesGrowAroundTheTopEdgeAndStayOnScreen) {
    const QRectF area(0, 0, 1440, 900);
    const QRectF compact(600, 500, 560, 120);
    const QRectF grown = rules::expandedFrame(compact, area);
    // The horizontal middle is kept as well: 600 + 280 = 880, and 880 - 400 = 480. The top stays
    // at 500 + 120 = 620, so the new y is 620 - 600 = 20.
    EXPECT_EQ(grown, QRectF(600 - 120, 500 - 480, 800, 600));
    EXPECT_EQ(grown.y() + grown.height(), compact.y() + compact.height());
    // Collapsing restores the height only. The width stays 800, and y returns to 620 - 120 = 500.
    EXPECT_EQ(rules::collapsedFrame(grown), QRectF(480, 500, 800, 120));
    // Near the right edge the window grows leftwards; larger than the area, its top-right wins.
    EXPECT_EQ(rules::expandedFrame(QRectF(1300, 500, 120, 120), area).right(), 1440);
    // Aligning the top-right corners gives x = 1440 - 2000 = -560 and y = 900 - 1000 = -100, so
    // the overflow falls off the left and the bottom.
    EXPECT_EQ(rules::fitRectInArea(QRectF(-5, -5, 2000, 1000), area), QRectF(-560, -100, 2000, 1000));
    // The first frame is centred across, (1440 - 560) / 2 = 440, but not down: its top edge is at
    // 580 + 120 = 700, 200 below the top of the area.
    EXPECT_EQ(rules::initialFrame(QSizeF(560, 120), area), QRectF(440, 580, 560, 120));
}

TEST(ContentExtractorRules, AddressesNamesAndTheRequestFilter) {
    // The name is the lower-cased host and the last path part, decoded, without its extension and
    // with spaces as hyphens. The query, the fragment and the folder "guides" leave no trace.
    EXPECT_EQ(rules::transientBaseName(QStringLiteral("https://Example.COM/guides/My%20Page.html?q=1#f"), QString()),
              QStringLiteral("example.com_my-page"));
    EXPECT_EQ(rules::transientBaseName(QStringLiteral("https://example.com/"), QString()), QStringLiteral("example.com"));
    // Without a host in the address the title is used. Its case is kept, spaces become hyphens and
    // each parenthesis an underscore. With neither host nor title, the fixed name below remains.
    EXPECT_EQ(rules::transientBaseName(QStringLiteral("example"), QStringLiteral("A (Short) Note")),
              QStringLiteral("A-_Short_-Note"));
    EXPECT_EQ(rules::transientBaseName(QString(), QString()), QStringLiteral("Content Extractor"));

    const struct {
        const char* text;
        bool valid;
    } addresses[] = {{" https://a.test/x\n", true}, {"https://a.test/a b", false}, {"ftp://a.test/", false},
                     {"https://", false}, {"", false}};
    // White space around an address is forgiven, since pasted text often carries it, but a space
    // inside is not. A scheme other than the web's, or one with no host after it, is refused.
    for (const auto& a : addresses) EXPECT_EQ(rules::isValidURL(QString::fromUtf8(a.text)), a.valid) << a.text;

    const QString long2000 = QStringLiteral("https://a.test/") + QString(2000 - 15, u'p');
    const struct {
        QString url;
        bool disabled;
        bool allowed;
        const char* result;
    } requests[] = {
        {QStringLiteral("https://a.test/security/ssl-tls-certificate.html"), false, true, ""},
        {long2000, false, true, ""},
        {long2000 + u'p', false, false, ""},
        {QStringLiteral("https://stats.g.doubleclick.net/x"), false, false, ""},
        {QStringLiteral("https://a.test/ad?correlator=1"), false, false, ""},
        {QStringLiteral("https://a.test/pic.png"), false, true, "ALLOWED - Passed safety checks"},
        {QStringLiteral("https://a.test/pic.png"), true, false, "BLOCKED - Images disabled for safety"},
        {QStringLiteral("https://a.test/error-page.jpg"), false, false, "BLOCKED - Problematic URL"},
        {QStringLiteral("data:image/png;base64,AAAA"), false, false, "BLOCKED - Problematic URL"},
        {QStringLiteral("file:///etc/passwd"), false, false, ""},
        {QStringLiteral("vantry-page://v1/home/x.md.html"), false, false, ""},
    };
    // The result text is filled for image requests and left empty for the others, whether allowed
    // or not. The first row guards against matching too much: words such as "security" and
    // "certificate" in a path must not get an ordinary page refused.
    for (const auto& r : requests) {
        const rules::FilterDecision d = rules::decideRequest(QUrl(r.url), r.disabled);
        EXPECT_EQ(d.allowed, r.allowed) << r.url.left(80).toStdString();
        EXPECT_EQ(d.result, QString::fromUtf8(r.result)) << r.url.left(80).toStdString();
    }
    // A local image file that exists but holds nothing is refused, while a path where this test
    // wrote no file passes. The check turns down only what it can see to be bad.
    const QString emptyPNG = testsupport::writeFile(testsupport::scratchDir() + QStringLiteral("/empty.png"), QByteArray());
    EXPECT_FALSE(rules::isImageSafeToProcess(QUrl::fromLocalFile(emptyPNG)));
    EXPECT_TRUE(rules::isImageSafeToProcess(QUrl::fromLocalFile(testsupport::scratchDir() + QStringLiteral("/x.jpg"))));
}

TEST(ContentExtractor, ConvertOpensALongResultAsAPreviewAndCloses) {
    // Declared before the window's work begins and destroyed after the test's last wait, so the
    // page can be fetched for as long as the conversion runs.
    testsupport::LoopbackHTTPServer server;
    server.page("/guides/My%20Page.html", 200, "text/html", article().toUtf8());
    auto host = std::make_shared<RecordingHost>();
    // The window deletes itself after closing, so the test holds it through a QPointer, which
    // turns null at that moment, and must not delete it.
    QPointer<VTContentExtractorController> window = new VTContentExtractorController(host);
    window->showWindow();
    EXPECT_TRUE(host->suppress);
    window->urlField()->setText(server.url(QStringLiteral("/guides/My%20Page.html?q=1#f")));
    window->urlChanged();
    window->convertContent();
    window->convertContent();  // ignored while the first runs
    EXPECT_TRUE(window->isProcessingURL());
    // The close is the last thing awaited before the checks: by then the document has been handed
    // over and the open dialog is allowed again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return host->closed == 1; }, testsupport::kEndsWithin));
    // Exactly one document, although convertContent was called twice. A second run that was not
    // ignored would show here.
    ASSERT_EQ(host->opened.size(), 1);
    const QString path = host->opened.first().toLocalFile();
    EXPECT_TRUE(path.startsWith(platform::cacheFolder() + QStringLiteral("/Watchers/127.0.0.1_my-page__")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".vttransient")));
    EXPECT_TRUE(testsupport::readFile(path).contains("keepers of the harbour lights"));
    EXPECT_FALSE(host->suppress);
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.isNull(); }));
}

TEST(ContentExtractor, AShortResultFallsBackToPickingInTheWebView) {
    testsupport::LoopbackHTTPServer server;
    server.page("/short", 200, "text/html",
                "<html><head><title>Tiny</title></head><body><div id=\"main\"><p>Hello, world!</p></div></body></html>");
    auto host = std::make_shared<RecordingHost>();
    auto* window = new VTContentExtractorController(host);
    QStringList statuses;
    // The window outlives the test (it closes itself later): the connection ends with the test.
    QObject scope;
    QObject::connect(window, &VTContentExtractorController::statusChanged, &scope,
                     [&statuses](const QString& text) { statuses << text; });
    window->showWindow();
    window->urlField()->setText(server.url(QStringLiteral("/short")));
    window->convertContent();
    // Either sign ends the wait, because the status may already have moved on by the time it is
    // looked at. Picking can still be off at this point, hence the separate wait for it below.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return window->statusText() == QStringLiteral("Page loaded. Click on the main content area to select it.") ||
               window->isPickingEnabled();
    }, testsupport::kEndsWithin));
    EXPECT_TRUE(window->isExpanded());
    // Statuses replace one another quickly, so this one is looked for in the recorded list and not
    // in the window's present text.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Automatic extraction failed. Loading page for manual selection...")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isPickingEnabled(); }, testsupport::kEndsWithin));
    EXPECT_EQ(window->pageTitle(), QStringLiteral("Tiny"));

    // The bridge lives in our own world: the page's scripts cannot see it.
    QVariant pageSees, oursSees;
    // The answers arrive later, through callbacks that write to this test's locals. typeof yields
    // the text "undefined", a valid QVariant, so the wait below can tell that answer from none at
    // all.
    window->webView()->runJavaScript(QStringLiteral("typeof window.contentExtractor"),
                                     QWebEngineScript::MainWorld, [&](const QVariant& v) { pageSees = v; });
    window->webView()->runJavaScript(QStringLiteral("Object.keys(window.contentExtractor).sort().join(',')"),
                                     QWebEngineScript::ApplicationWorld, [&](const QVariant& v) { oursSees = v; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageSees.isValid() && oursSees.isValid(); }));
    EXPECT_EQ(pageSees.toString(), QStringLiteral("undefined"));
    // The exact list of keys is compared, so any function added to the bridge must be added here
    // too.
    EXPECT_EQ(oursSees.toString(), QStringLiteral("contentSelected,log"));

    // A pick sent through the bridge converts and opens.
    window->webView()->runJavaScript(
        QStringLiteral("window.contentExtractor.contentSelected({html: document.getElementById('main').outerHTML,"
                       " tagName: 'DIV', className: '', id: 'main'})"),
        QWebEngineScript::ApplicationWorld, {});
    // The same 13 characters that automatic extraction turned down become a document once they are
    // picked: a chosen element is not held to the length asked of an automatic result.
    ASSERT_TRUE(testsupport::waitUntil([&] { return host->opened.size() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(testsupport::readFile(host->opened.first().toLocalFile()).contains("Hello, world!"));
}

TEST(ContentExtractor, SelectionsCountOnlyWhilePickingIsOn) {
    auto host = std::make_shared<RecordingHost>();
    VTContentExtractorController window(host);
    QVariantMap selection;
    selection.insert(QStringLiteral("html"), QStringLiteral("<p>text</p>"));
    selection.insert(QStringLiteral("tagName"), QStringLiteral("P"));
    // Calls the bridge's receiving method directly, with picking never turned on. Such a selection
    // must be dropped at once and must not be kept for later.
    window.contentSelected(selection);
    EXPECT_FALSE(window.isContentSelected());
    // A conversion would start and finish through the event loop, so an immediate look at opened
    // would prove little. The pause gives a wrongly started one time to show.
    testsupport::spin(std::chrono::milliseconds(200));
    EXPECT_TRUE(host->opened.isEmpty());
}

TEST(ContentExtractor, SafeModeTurnsScriptingOffAndStopsTheHealthCheckUntilConvert) {
    testsupport::LoopbackHTTPServer server;
    server.page("/x", 200, "text/html", "<p>x</p>");
    auto host = std::make_shared<RecordingHost>();
    VTContentExtractorController window(host);
    EXPECT_TRUE(window.isHealthTimerActive());
    // The crash handler is called by hand, so the test needs no renderer process to die and can
    // check the state right after the call.
    window.handleWebViewCrash();
    EXPECT_TRUE(window.isInSafeMode());
    EXPECT_FALSE(window.isHealthTimerActive());
    EXPECT_FALSE(window.webView()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_TRUE(window.imagesDisabledForSafety());
    EXPECT_EQ(window.statusText(), QStringLiteral("WebView crashed - using safe mode. Try Automatic button instead."));
    window.urlField()->setText(server.url(QStringLiteral("/x")));
    // A new manual extraction is what leaves the scriptless state: it turns scripting and the
    // health check back on, but not the images.
    window.manualExtraction();
    EXPECT_TRUE(window.isHealthTimerActive());
    EXPECT_TRUE(window.webView()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_TRUE(window.imagesDisabledForSafety());  // for the life of the window
}

TEST(ContentExtractor, ARefusedPageRequestShowsAStatus) {
    testsupport::LoopbackHTTPServer server;
    server.page("/ad", 200, "text/html", "<p>ad</p>");
    auto host = std::make_shared<RecordingHost>();
    VTContentExtractorController window(host);
    window.show();
    // The query name "correlator" makes the request filter refuse this address, as in the rules
    // test above. Here the page itself is refused, not a part of it, so the user would otherwise
    // face an empty view.
    window.urlField()->setText(server.url(QStringLiteral("/ad?correlator=7")));
    window.manualExtraction();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return window.statusText().startsWith(QStringLiteral("This page cannot be shown here")); },
        testsupport::kEndsWithin));
    // The server does offer /ad, so a count of 0 shows that the request was stopped before it
    // reached the network.
    EXPECT_EQ(server.requestCount("/ad"), 0);
}

// The page stands for a web site (its server counts as a public address); the second server
// stands for this machine and the local network, which the site must not reach through us.
TEST(ContentExtractor, APublicPageReachesNeitherThisMachineNorTheLocalNetwork) {
    testsupport::LoopbackHTTPServer site, inside;
    // Web sockets need their own scheme, so the inner server is addressed twice: once for ordinary
    // requests and once as ws.
    const QString in = inside.url(QString()), ws = QStringLiteral("ws://127.0.0.1:%1").arg(inside.port());
    for (const char* path : {"/pic.png", "/data", "/frame", "/next", "/ws", "/named.png"})
        inside.page(path, 200, "text/html", "<p>inside</p>");
    // A name that only its look-up shows to lead here (the test's resolver).
    platform::setNameResolverForTests([](const QString& name) {
        // Any other name gets an empty list, which means it leads nowhere, so the test never
        // depends on a real name server.
        return name == QLatin1String("inside.test") ? QList<QHostAddress>{QHostAddress::LocalHost}
                                                     : QList<QHostAddress>();
    });
    site.page("/pic.png", 200, "image/png", "png");
    // Each way out of a page is tried once: picture, frame, fetch, web socket, a picture by name,
    // and a navigation. The navigation waits for the load event, which itself waits for the
    // pictures and the frame, so those have been decided before the page tries to leave.
    site.page("/page", 200, "text/html",
              QStringLiteral("<html><head><title>Site</title></head><body><p>Page</p>"
                             "<img src='%1/pic.png'><img src='%2'><img src='%4/named.png'>"
                             "<iframe src='%1/frame'></iframe><script>"
                             "fetch('%1/data').catch(function(){});"
                             "try { new WebSocket('%3/ws'); } catch (e) {}"
                             "addEventListener('load', function () { location.href = '%1/next'; });"
                             "</script></body></html>")
                  .arg(in, site.url(QStringLiteral("/pic.png")), ws,
                       QStringLiteral("http://inside.test:%1").arg(inside.port()))
                  .toUtf8());
    platform::setHostsTreatedAsPublic({QStringLiteral("127.0.0.1:%1").arg(site.port())});
    auto host = std::make_shared<RecordingHost>();
    VTContentExtractorController window(host);
    window.show();
    window.urlField()->setText(site.url(QStringLiteral("/page")));
    window.manualExtraction();
    // The page, then the place of the refused navigation.
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.webView()->url().path() == u"/next"; },
                                       testsupport::kEndsWithin))
        << window.webView()->url().toString().toStdString();
    EXPECT_EQ(site.requestCount("/pic.png"), 1);  // the site's own picture still loads

    // The inner server would answer all of these paths, so a zero means the request never arrived
    // and not that it failed there.
    for (const char* path : {"/pic.png", "/data", "/frame", "/next", "/ws", "/named.png"})
        EXPECT_EQ(inside.requestCount(path), 0) << path;
    // From the moment the hooks are set the test uses EXPECT and not ASSERT, since ASSERT would
    // return early and leave them in place for the tests that follow.
    platform::setHostsTreatedAsPublic({});
    platform::setNameResolverForTests({});
}

// The view for web pages keeps WebRTC, so a page's script can ask a TURN server of its choice
// for a relay over TCP or TLS, which no request of the page shows: the engine's connections go
// only where a page's request was let go, so the server hears nothing, from the page or a frame,
// while the page's own picture (from this machine too) still loads.
TEST(ContentExtractor, APageReachesNoTurnServerOverTCPOrTLSFromAnyFrame) {
    testsupport::LoopbackHTTPServer site;
    // Accepts plain TCP connections and keeps the bytes, which is enough here: even an attempted
    // handshake counts as a connection.
    testsupport::LoopbackListener turn;
    const QString port = QString::number(turn.port());
    site.page("/pic.png", 200, "image/png", "png");
    const QStringList servers = {
        "turn:127.0.0.1:" + port + "?transport=tcp",
        "turns:127.0.0.1:" + port + "?transport=tcp",
        "turn:localhost:" + port + "?transport=tcp",
    };
    // Three places to take RTCPeerConnection from: the page, a frame present in its markup, and a
    // frame the script creates at the last moment. With three servers each, that makes nine pages.
    const QStringList frames = {"window", "document.getElementById('f').contentWindow",
                                "(function(){var i=document.createElement('iframe');document.body.appendChild(i);"
                                "return i.contentWindow;})()"};
    auto host = std::make_shared<RecordingHost>();
    VTContentExtractorController window(host);
    window.show();
    int page = 0;
    for (const QString& frame : frames) {
        for (const QString& server : servers) {
            SCOPED_TRACE((frame + " " + server).toStdString());
            const QString path = QStringLiteral("/page%1").arg(++page);
            site.page(path.toUtf8(), 200, "text/html",
                      QStringLiteral("<html><head><title>Site</title></head><body><p>The page's text</p>"
                                     "<img src='%1'><iframe id=f srcdoc='<p>inside</p>'></iframe><script>"
                                     "addEventListener('load', function () { var w = %2;"
                                     "var pc = new w.RTCPeerConnection({iceServers: [{urls: '%3', username: "
                                     "document.body.innerText, credential: 'x'}], iceTransportPolicy: 'relay'});"
                                     "pc.createDataChannel('x');"
                                     "pc.createOffer().then(function (o) { return pc.setLocalDescription(o); })"
                                     ".then(function () { document.title = 'offered'; });"
                                     "});</script></body></html>")
                          .arg(site.url(QStringLiteral("/pic.png")), frame, server)
                          .toUtf8());
            // One window and one server serve all nine pages, so the picture's count keeps rising.
            // Only a rise above the count taken before this page says that this page loaded it.
            const int pictures = site.requestCount("/pic.png");
            window.urlField()->setText(site.url(path));
            window.manualExtraction();
            // The title changes once setLocalDescription has resolved, which is the call that
            // starts gathering. The data channel gives the offer something to gather for, and the
            // relay-only policy leaves the TURN server as the only source of candidates.
            ASSERT_TRUE(testsupport::waitUntil([&] { return window.webView()->title() == u"offered"; },
                                               testsupport::kEndsWithin))
                << window.webView()->title().toStdString();
            EXPECT_TRUE(testsupport::waitUntil([&] { return site.requestCount("/pic.png") > pictures; },
                                               testsupport::kEndsWithin));
            // Gathering over TCP starts with the offer; give it the time it took before.
            testsupport::spin(std::chrono::milliseconds(1500));
            // The bytes received are shown as hex because a TLS handshake is not readable text.
            EXPECT_EQ(turn.connectionCount(), 0) << turn.received().toHex().toStdString();
        }
    }
}

// The engine looks no name up itself: a name is looked up once, by the judge every fetch uses
// (here the test's resolver, which answers 127.0.0.1 first and ::1 afterwards, where the engine
// itself would go), and the page and its picture are fetched only at the address judged.
TEST(ContentExtractor, ANameIsReachedOnlyAtTheAddressItWasJudgedBy) {
    QTcpServer judged;
    ASSERT_TRUE(judged.listen(QHostAddress::LocalHost, 0));
    // Where the name leads when looked up again.
    testsupport::LoopbackListener other(QHostAddress::LocalHostIPv6, judged.serverPort());
    QByteArray heard;
    QObject::connect(&judged, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = judged.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&heard, socket] {
                const QByteArray request = socket->readAll();
                heard += request;
                // The space after "/page" ends the path, so only that exact page gets the markup.
                // Any other request, the picture's included, gets the short body.
                const QByteArray body = request.startsWith("GET /page ")
                                            ? QByteArray("<html><head><title>Judged</title></head><body><p>Page</p>"
                                                         "<img src='/pic.png'></body></html>")
                                            : QByteArray("png");
                // Closing after each answer makes the picture arrive on a connection of its own,
                // so it puts the choice of address to the test a second time.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        }
    });
    // Atomic so that the count stays right even if the resolver is called from another thread.
    std::atomic<int> lookups{0};
    platform::setNameResolverForTests([&lookups](const QString& name) {
        if (name != QLatin1String("localhost")) return QList<QHostAddress>();
        // Only the first look-up gives 127.0.0.1. If the name were looked up again for the
        // picture, that request would go to ::1 and never appear in heard.
        return ++lookups == 1 ? QList<QHostAddress>{QHostAddress::LocalHost}
                              : QList<QHostAddress>{QHostAddress::LocalHostIPv6};
    });
    auto host = std::make_shared<RecordingHost>();
    {
        // The inner scope destroys the window before the resolver is put back. The resolver refers
        // to the local counter, so it must not stay installed after this test returns.
        VTContentExtractorController window(host);
        window.show();
        window.urlField()->setText(QStringLiteral("http://localhost:%1/page").arg(other.port()));
        window.manualExtraction();
        EXPECT_TRUE(testsupport::waitUntil([&] { return heard.contains("GET /pic.png"); }, testsupport::kEndsWithin))
            << heard.toStdString();
        EXPECT_TRUE(testsupport::waitUntil([&] { return window.webView()->title() == u"Judged"; },
                                           testsupport::kEndsWithin));
    }
    platform::setNameResolverForTests({});
    // Although the connection goes to a fixed address, the request still names localhost, as a
    // server with several sites needs in order to choose the right one.
    EXPECT_TRUE(heard.contains("Host: localhost:" + QByteArray::number(other.port())));
    EXPECT_EQ(other.connectionCount(), 0) << other.received().toStdString();
}

TEST(ContentExtractor, TheClipboardFillsAnEmptyFieldWithAValidAddressOnly) {
    auto host = std::make_shared<RecordingHost>();
    QGuiApplication::clipboard()->setText(QStringLiteral("  https://a.test/page\n"));
    VTContentExtractorController window(host);
    // Nothing but the constructor has run, so the window reads the clipboard as it is made, and it
    // trims the text before using it.
    EXPECT_EQ(window.urlField()->text(), QStringLiteral("https://a.test/page"));
    EXPECT_TRUE(window.convertButton()->isEnabled());
    VTContentExtractorController other(host);
    QGuiApplication::clipboard()->setText(QStringLiteral("https://a.test/a b"));
    // This window was made while the clipboard still held the valid address. Its field has to be
    // emptied first, or the later check would not try to fill it at all.
    other.urlField()->clear();
    other.checkClipboardForURL();
    EXPECT_TRUE(other.urlField()->text().isEmpty());
}

TEST(ContentExtractor, AScriptEngineThatStopsAnsweringEntersSafeModeAtTheFourthFailure) {
    testsupport::LoopbackHTTPServer server;
    server.page("/hang", 200, "text/html",
                "<html><body><p>soon busy</p><script>setTimeout(function(){ for (;;) {} }, 300);</script></body></html>");
    auto host = std::make_shared<RecordingHost>();
    auto* window = new VTContentExtractorController(host);
    // Short times bring the failures on quickly. The page starts its endless loop 300 ms after its
    // script runs, so it loads normally first and only then stops answering.
    window->setHealthCheckTiming(100, 250);
    window->urlField()->setText(server.url(QStringLiteral("/hang")));
    window->manualExtraction();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isInSafeMode(); }, testsupport::kEndsWithin));
    // The count is static, not a member of one window, so it must be back at 0 here or the next
    // window would start partway to safe mode.
    EXPECT_EQ(VTContentExtractorController::healthFailureCount(), 0);
    EXPECT_FALSE(window->isHealthTimerActive());
    // Safe mode must leave the automatic way usable, since it does not depend on the page's
    // scripts.
    EXPECT_TRUE(window->convertButton()->isEnabled());
    delete window;
}

// A window closed while its page is too busy to answer the calls made at its load: the answers
// come as the view is torn down, and must find no view rather than the one going.
TEST(ContentExtractor, AWindowClosedWhileItsPageIsBusyGoesWithoutTouchingItsView) {
    testsupport::LoopbackHTTPServer server;
    server.page("/busy", 200, "text/html",
                "<html><body><p>busy from the start</p>"
                "<script>addEventListener('load', function(){ setTimeout(function(){ for (;;) {} }, 0); });</script>"
                "</body></html>");
    // Where the teardown meets the unanswered calls depends on timing, so the same steps run three
    // times.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto host = std::make_shared<RecordingHost>();
        QPointer<VTContentExtractorController> window = new VTContentExtractorController(host);
        // Checks come often, but their time limit is a minute, so the busy page cannot push the
        // window into safe mode during the test. Their calls are still waiting for an answer when
        // the window goes.
        window->setHealthCheckTiming(50, 60000);
        window->urlField()->setText(server.url(QStringLiteral("/busy")));
        window->manualExtraction();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return window->statusText().startsWith(QStringLiteral("Page loaded"));
        }, testsupport::kEndsWithin));
        // The loop starts just after the load event. This pause lets it take hold and lets several
        // health checks pile up behind it.
        testsupport::spin(std::chrono::milliseconds(300));
        EXPECT_FALSE(window->isInSafeMode());
        delete window.data();
        // Reaching this line is the real test: a late answer that used the dying view would crash
        // inside the delete.
        EXPECT_TRUE(window.isNull());
    }
}

// The window's help button shows the highlighted help image, no title, and never takes the
// keyboard focus.
TEST(ContentExtractor, TheHelpButtonShowsTheHelpImageAndTakesNoFocus) {
    auto host = std::make_shared<RecordingHost>();
    VTContentExtractorController window(host);
    // Found by its object name, so renaming the button in the window breaks this test.
    auto* help = window.findChild<QPushButton*>(QStringLiteral("helpButton"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->text().isEmpty());
    EXPECT_EQ(help->focusPolicy(), Qt::NoFocus);
    // Icons cannot be compared directly, so both are drawn at 20 and compared pixel by pixel.
    EXPECT_EQ(help->icon().pixmap(20).toImage(),
              platform::helpButtonImage(QStringLiteral("HelpButtonHighlight")).pixmap(20).toImage());
}
