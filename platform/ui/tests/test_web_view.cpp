/*
 * Loads real pages into web views and checks what the engine made of them, mostly by running
 * script in the page and comparing the answer. Engine work is asynchronous, so the tests start a
 * load, script or print, then wait on a flag that a callback sets, with a time limit. The fixture
 * gives its tests a shown view; the later tests build their own views or check the pure functions
 * that choose engine flags and process limits. Pages get a local file URL as base, which decides
 * how their relative addresses resolve.
 */
#include <QDir>
#include <QFile>
#include <memory>
#include <vector>
#include <unistd.h>
#include <QImage>
#include <QTimer>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/PageProcesses.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Schemes must be known before the application object exists.
const bool g_schemesRegistered = [] {
    // An initialiser at namespace scope runs before main, and thus before anything main creates.
    // The bool exists to give the call a place to run, and tests assert it.
    platform::registerWebSchemes();
    return true;
}();

// Loads html with the given base and waits for the load to finish; returns its ok flag.
bool loadAndWait(platform::WebView& view, const QString& html, const QUrl& base) {
    // Returns false both when the load fails and when no report comes within the time limit. The
    // signal is connected before loadHtml so that an early report is not missed.
    bool finished = false, ok = false;
    auto c = QObject::connect(&view, &platform::WebView::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    view.loadHtml(html, base);
    waitUntil([&] { return finished; }, 60s);
    // The lambda refers to this function's locals, so it must be gone before they are; a later
    // load of the same view would otherwise write into a dead frame.
    QObject::disconnect(c);
    return finished && ok;
}

// Runs script and waits for its result.
QVariant evaluate(platform::WebView& view, const QString& script) {
    // No value means that no answer came, which fails the test. An invalid QVariant inside the
    // result is an answer, such as undefined, and passes through.
    auto result = platform::runJavaScriptSync(&view, script, 60s);
    EXPECT_TRUE(result.has_value()) << script.toStdString();
    return result.value_or(QVariant());
}

// ASSERT_TRUE returns from this helper alone, so it must return void, and the calling test carries
// on after a failed save. Callers pick distinct sizes so that a picture can be recognised in the
// page by its width.
void writePng(const QString& path, int width, int height) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path, "PNG"));
}

class WebViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_schemesRegistered);
        view.resize(800, 600);
        view.show();
    }
    // GoogleTest builds a new fixture object for each test, so no page, bridge object or script
    // state carries over from one test to the next.
    platform::WebView view;
};

TEST_F(WebViewTest, LoadsPageFarBeyondTwoMegabytes) {
    // 5 MB of text, and non-ASCII text with no charset declared in the page itself.
    const QString line =
        QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit\n");
    // The division rounds down and the 1 makes up for it: a line has 56 characters, 5242880 / 56
    // gives 93622, and 93623 lines make 5242888 characters, just past 5 MB. The END mark then
    // shows that the tail arrived too.
    const QString filler = line.repeated(5 * 1024 * 1024 / line.size() + 1) + "END";
    const QString html = QStringLiteral("<html><body><p id=m>h\u00e9llo \u2713</p><pre id=big>") +
                         filler + QStringLiteral("</pre></body></html>");
    ASSERT_TRUE(loadAndWait(view, html, QUrl::fromLocalFile(scratchDir() + "/big.md")));
    // JavaScript and QString both count UTF-16 units, so the lengths can be compared directly.
    EXPECT_EQ(evaluate(view, "document.getElementById('big').textContent.length").toInt(),
              filler.size());
    EXPECT_GE(evaluate(view, "document.body.innerText.length").toInt(), 5 * 1024 * 1024);
    EXPECT_TRUE(evaluate(view, "document.body.innerText.endsWith('elit\\nEND')").toBool());
    EXPECT_EQ(evaluate(view, "document.getElementById('m').textContent").toString(),
              QStringLiteral("h\u00e9llo \u2713"));
}

TEST_F(WebViewTest, ResourcesResolveAgainstTheDocumentFolder) {
    // The space in the folder's name and the ü in a file's name make the test cover
    // percent-encoding in both the base and the links.
    const QString dir = scratchDir("docs space");
    writePng(dir + "/pic.png", 7, 3);
    writePng(dir + "/img/sub \u00fc.png", 5, 2);
    const QString elsewhere = scratchDir("elsewhere") + "/abs.png";
    writePng(elsewhere, 4, 4);
    const QString absolute = QUrl::fromLocalFile(elsewhere).toString();
    writeFile(dir + "/style.css", "body { color: rgb(1, 2, 3); }");
    // QString::arg fills the lowest-numbered marker, here %1. The %20 in the second picture's
    // address also looks like a marker but has a higher number, so it survives a single arg call;
    // a second call would replace it.
    const QString html = QStringLiteral(
                             "<html><head><link rel=stylesheet href='style.css'></head><body>"
                             "<img id=rel src='pic.png'><img id=sub src='img/sub%20%C3%BC.png'>"
                             "<img id=abs src='%1'><img id=missing src='nothere.png'>"
                             "<img id=folder src='img'></body></html>")
                             .arg(absolute);
    ASSERT_TRUE(loadAndWait(view, html, QUrl::fromLocalFile(dir + "/note.md")));

    // naturalWidth is 0 for a picture that did not load. The widths 7, 5 and 4 tell the three
    // files apart, while a missing file and a folder's name must both give 0.
    const struct {
        const char* id;
        int width;
    } cases[] = {{"rel", 7}, {"sub", 5}, {"abs", 4}, {"missing", 0}, {"folder", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(
            evaluate(view, QStringLiteral("document.getElementById('%1').naturalWidth").arg(c.id))
                .toInt(),
            c.width)
            << c.id;
    }
    EXPECT_EQ(evaluate(view, "getComputedStyle(document.body).color").toString(),
              QStringLiteral("rgb(1, 2, 3)"));
    // The page is not shown under a file address: it has the page scheme, with the document's path
    // kept at the start of its own.
    EXPECT_EQ(view.url().scheme(), QString::fromLatin1(platform::kPageScheme));
    EXPECT_TRUE(view.url().path().startsWith(dir + "/note.md"));
}

TEST_F(WebViewTest, AnchorLinksStayInThePage) {
    const QString html = QStringLiteral(
        "<html><body><a id=go href='#sec'>go</a><div style='height:3000px'></div>"
        "<h2 id=sec>Section</h2></body></html>");
    const QString dir = scratchDir();
    ASSERT_TRUE(loadAndWait(view, html, QUrl::fromLocalFile(dir + "/a.md")));
    const QUrl before = view.url();
    // Counting starts after the first load has finished, so any start seen from here on comes from
    // the click.
    int loads = 0;
    QObject::connect(&view, &platform::WebView::loadStarted, [&] { ++loads; });
    // The marker lives in the page's window object and would vanish if the click loaded a new
    // document. The closing true gives the script a plain value to answer with.
    evaluate(view, "window.marker = 42; document.getElementById('go').click(); true");
    ASSERT_TRUE(waitUntil([&] { return view.url().fragment() == "sec"; }, 60s));
    EXPECT_EQ(evaluate(view, "window.marker").toInt(), 42);
    // The 3000px block is taller than the 600px view, so the heading can be reached only by
    // scrolling.
    EXPECT_GT(evaluate(view, "window.scrollY").toDouble(), 0.0);
    EXPECT_EQ(view.url().adjusted(QUrl::RemoveFragment), before.adjusted(QUrl::RemoveFragment));
    EXPECT_EQ(loads, 0);
}

TEST_F(WebViewTest, LinksToLocalFilesOpen) {
    const QString dir = scratchDir();
    writeFile(dir + "/rel.html", "<body>relative target</body>");
    writeFile(dir + "/abs.html", "<body>file target</body>");
    // The first address is relative and resolves against doc.md in the same folder; the second is
    // a complete file URL. Both must leave the given page for the file on disk.
    const struct {
        QString href;
        QString text;
    } cases[] = {{"rel.html", "relative target"},
                 {QUrl::fromLocalFile(dir + "/abs.html").toString(), "file target"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(
            loadAndWait(view, QStringLiteral("<body><a id=go href='%1'>go</a></body>").arg(c.href),
                        QUrl::fromLocalFile(dir + "/doc.md")));
        // The link's page may show its text before its load has finished: the next case's load
        // waits for that finish, not for this one's late report.
        bool arrived = false;
        // Connected after the first page has loaded and before the click, so the flag reports the
        // link's own load.
        auto finished = QObject::connect(&view, &platform::WebView::loadFinished, [&](bool) { arrived = true; });
        evaluate(view, "document.getElementById('go').click(); true");
        EXPECT_TRUE(waitUntil(
            [&] {
                // While the pages change over, a script may get no answer or see the old text;
                // either counts as not yet, and the script is run again.
                auto r = platform::runJavaScriptSync(&view, "document.body.innerText", 60s);
                return r && r->toString() == c.text;
            },
            60s))
            << c.href.toStdString();
        waitUntil([&] { return arrived; }, 60s);
        QObject::disconnect(finished);
    }
}

// Both loads use the same base, so a page kept from the first load under that address would show
// up as the old text.
TEST_F(WebViewTest, ReloadingTheSamePageShowsNewContent) {
    const QUrl base = QUrl::fromLocalFile(scratchDir() + "/n.md");
    ASSERT_TRUE(loadAndWait(view, "<body>first</body>", base));
    ASSERT_TRUE(loadAndWait(view, "<body>second</body>", base));
    EXPECT_EQ(evaluate(view, "document.body.innerText").toString(), QStringLiteral("second"));
}

TEST_F(WebViewTest, ScriptResultsArriveAsQtTypes) {
    ASSERT_TRUE(loadAndWait(view, "<body>x</body>", QUrl::fromLocalFile(scratchDir() + "/t.md")));
    QVariant number = evaluate(view, "6 * 7");
    EXPECT_EQ(number.toDouble(), 42.0);
    EXPECT_EQ(evaluate(view, "'a' + '\u00e9'").toString(), QStringLiteral("a\u00e9"));
    EXPECT_EQ(evaluate(view, "true").toBool(), true);
    QVariant object = evaluate(view, "({n: 1.5, s: 'x', list: [1, 'two'], inner: {k: null}})");
    // The type is asserted first because toMap on another type would give an empty map and blur
    // the reason for the failures below.
    ASSERT_EQ(object.typeId(), QMetaType::QVariantMap);
    const QVariantMap map = object.toMap();
    EXPECT_EQ(map.value("n").toDouble(), 1.5);
    EXPECT_EQ(map.value("s").toString(), QStringLiteral("x"));
    EXPECT_EQ(map.value("list").toList(), (QVariantList{1.0, QStringLiteral("two")}));
    EXPECT_EQ(map.value("inner").typeId(), QMetaType::QVariantMap);
    // Neither undefined nor a thrown error counts as a time-out: evaluate requires an answer, and
    // the answer is an invalid QVariant in both cases.
    EXPECT_FALSE(evaluate(view, "undefined").isValid());
    EXPECT_FALSE(evaluate(view, "throw new Error('boom')").isValid());

    // Asynchronous form: the callback arrives later, on the main thread.
    QVariant async;
    // The callback writes to these locals by reference, so the test has to wait for it before it
    // returns.
    bool called = false;
    view.runJavaScript("document.body.innerText", [&](const QVariant& v) {
        async = v;
        called = true;
    });
    ASSERT_TRUE(waitUntil([&] { return called; }, 60s));
    EXPECT_EQ(async.toString(), QStringLiteral("x"));
}

TEST_F(WebViewTest, SynchronousScriptGivesUpAfterItsTimeOut) {
    ASSERT_TRUE(loadAndWait(view, "<body>x</body>", QUrl::fromLocalFile(scratchDir() + "/t.md")));
    // The script keeps the page busy for 600 ms against a wait of 50 ms, so the wait runs out
    // while the script is still going.
    auto slow = platform::runJavaScriptSync(
        &view, "const t = Date.now(); while (Date.now() - t < 600) {} 'late'", 50ms);
    EXPECT_FALSE(slow.has_value());
    // The late answer must be dropped quietly, and the view keep working: the page runs one
    // script at a time, so the next answer comes only after the late one.
    EXPECT_EQ(evaluate(view, "'next'").toString(), QStringLiteral("next"));
}

TEST_F(WebViewTest, SynchronousScriptOfThisPageEndsWhenThePageIsReplaced) {
    const QUrl base = QUrl::fromLocalFile(scratchDir() + "/r.md");
    ASSERT_TRUE(loadAndWait(view, "<body>first</body>", base));
    // The wait is far beyond the test's bound: only the page's replacement can end it in time.
    bool bound = false;
    QTimer::singleShot(testsupport::kEndsWithin, [&] { bound = true; });
    // A zero timer fires once events are processed again, which happens inside the synchronous
    // wait below. That is how the page gets replaced while its script is still running.
    QTimer::singleShot(0, [&] { view.loadHtml("<body>second</body>", base); });
    const auto answer = platform::runJavaScriptSyncOnThisPage(
        &view, "const t = Date.now(); while (Date.now() - t < 2000) {} 'from the page replaced'",
        testsupport::kEndsWithin * 4);
    EXPECT_FALSE(answer.has_value()) << answer.value_or(QVariant()).toString().toStdString();
    // The wait may last four times kEndsWithin, so a wait that ignored the replacement would let
    // the timer set this flag first.
    EXPECT_FALSE(bound) << "the wait ran to its time-out";
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, "document.body.innerText").toString() == "second"; }, 60s));
}

// The page reaches these slots through Qt's meta-object, hence Q_OBJECT and the moc file included
// further down, which a class declared in a .cpp file needs.
class Recorder : public QObject {
    Q_OBJECT
  public:
    QStringList messages;
  public Q_SLOTS:
    void post(const QString& message) { messages << message; }
    // Has a return value so that the way back is tested too: the page gets the result in a
    // callback, not from the call itself.
    int twice(int n) { return 2 * n; }
};

TEST_F(WebViewTest, PageScriptCallsTheNativeBridge) {
    Recorder recorder;
    // Set before the load, so that the bridge is there for the page, whose script waits for the
    // nativebridgeready event before touching window.Cocoa.
    view.setBridgeObject("Cocoa", &recorder);
    const QString html = QStringLiteral(
        "<html><body><script>"
        "window.addEventListener('nativebridgeready', function() {"
        "  window.Cocoa.post('hello from page');"
        "  window.Cocoa.twice(21, function(r) { window.Cocoa.post('answer ' + r); });"
        "});"
        "</script></body></html>");
    ASSERT_TRUE(loadAndWait(view, html, QUrl::fromLocalFile(scratchDir() + "/b.md")));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() >= 2; }, 60s));
    // The second message has made the full round: the page sends 21, twice returns 42, and the
    // page's callback posts it back as text. The first is posted before twice is called, which
    // fixes the order.
    EXPECT_EQ(recorder.messages, (QStringList{"hello from page", "answer 42"}));
    // The channel library itself leaves no globals in the page.
    EXPECT_EQ(evaluate(view, "typeof QWebChannel").toString(), QStringLiteral("undefined"));
}

TEST_F(WebViewTest, PrintsToPdfFileAndBytes) {
    ASSERT_TRUE(loadAndWait(view, "<body><h1>Printed</h1></body>",
                            QUrl::fromLocalFile(scratchDir() + "/p.md")));
    const QString path = scratchDir() + "/out.pdf";
    // The flag for having been called is kept apart from the outcome, so that a reported failure
    // ends the wait at once instead of looking like a time-out.
    bool done = false, ok = false;
    view.printToPdf(path, platform::WebView::defaultPageLayout(), [&](bool success) {
        done = true;
        ok = success;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 60s));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(testsupport::readFile(path).startsWith("%PDF"));

    QByteArray bytes;
    bool gotBytes = false;
    // This overload writes no file and hands over the document itself, so the PDF signature is
    // looked for in the bytes received.
    view.printToPdf(platform::WebView::defaultPageLayout(), [&](const QByteArray& b) {
        bytes = b;
        gotBytes = true;
    });
    ASSERT_TRUE(waitUntil([&] { return gotBytes; }, 60s));
    EXPECT_TRUE(bytes.startsWith("%PDF"));
}

TEST(WebViewPages, EachViewServesOnlyItsOwnPage) {
    // Both views are alive at once and share one base, so that a mix-up between their pages would
    // show. Their addresses must differ although the documents' path is the same.
    platform::WebView a, b;
    const QUrl base = QUrl::fromLocalFile(scratchDir() + "/same.md");
    ASSERT_TRUE(loadAndWait(a, "<body>page a</body>", base));
    ASSERT_TRUE(loadAndWait(b, "<body>page b</body>", base));
    EXPECT_NE(a.url(), b.url());
    EXPECT_EQ(evaluate(a, "document.body.innerText").toString(), QStringLiteral("page a"));
    EXPECT_EQ(evaluate(b, "document.body.innerText").toString(), QStringLiteral("page b"));
}

// The markup that names a picture from the web, which a page fetches again once what the
// engine kept is out of date; links, scripts and stylesheets are no pictures.
TEST(WebViewPages, PicturesFromTheWebAreKnownByTheirMarkup) {
    // The accepted cases vary letter case, quoting, a later srcset candidate and a CSS url with a
    // space inside. Among the refused ones, a local picture mentions a web address in its alt
    // text, so finding https somewhere in an img tag is not enough.
    struct Case {
        const char* html;
        bool names;
    } cases[] = {
        {"<img src=\"https://example.org/a.png\">", true},
        {"<IMG alt='x' SRC='http://example.org/a.png'>", true},
        {"<picture><source srcset=\"a.png 1x, https://example.org/b.png 2x\"></picture>", true},
        {"<video poster=\"https://example.org/p.jpg\"></video>", true},
        {"<p style=\"background: url( 'https://example.org/t.png')\">text</p>", true},
        {"<img src=\"pictures/a.png\" alt=\"see https://example.org\">", false},
        {"<a href=\"https://example.org/a.png\">a link</a>", false},
        {"<script src=\"https://example.org/lib.js\"></script>", false},
        {"<link rel=\"stylesheet\" href=\"https://example.org/s.css\">", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WebView::namesWebPictures(QString::fromUtf8(c.html)), c.names) << c.html;
}

// The engine's flags keep what the user gave and add ours; a feature list the user gave is
// extended (the engine reads only the last one), and nothing is added twice.
TEST(WebViewPages, TheEnginesFlagsKeepTheUsersOwn) {
    const QByteArray webRTC = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    // The rows cover nothing given, doubled spaces reduced to one, two feature lists of which the
    // last is extended, both settings already present, and an empty list, which is filled without
    // a leading comma. The user's own choice of WebRTC policy stays even where it differs from
    // ours.
    struct Case {
        const char* given;
        QByteArray expected;
    } cases[] = {
        {"", webRTC + " --disable-features=CompressParkableStrings"},
        {"--disable-gpu  --no-sandbox",
         "--disable-gpu --no-sandbox " + webRTC + " --disable-features=CompressParkableStrings"},
        {"--disable-features=A --disable-features=B,C",
         "--disable-features=A --disable-features=B,C,CompressParkableStrings " + webRTC},
        {"--disable-features=CompressParkableStrings,A --force-webrtc-ip-handling-policy=default",
         "--disable-features=CompressParkableStrings,A --force-webrtc-ip-handling-policy=default"},
        {"--disable-features= --enable-features=X",
         "--disable-features=CompressParkableStrings --enable-features=X " + webRTC},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::engineFlags(c.given), c.expected) << c.given;
}

}  // namespace

#include "test_web_view.moc"

// The page-process limit follows the machine's memory within its bounds, and a limit the user
// gave stays.
TEST(WebViewPages, ThePageProcessLimitFollowsTheMemory) {
    const qint64 gigabyte = qint64(1) << 30;
    // Between the bounds the limit is one process per whole gigabyte, rounded down: 8 GB and one
    // byte gives 8. No memory or 2 GB gives the minimum, and 512 GB is cut to the maximum.
    const std::pair<qint64, int> limits[] = {{0, platform::kMinRendererProcesses},
                                             {2 * gigabyte, platform::kMinRendererProcesses},
                                             {8 * gigabyte + 1, 8},
                                             {16 * gigabyte, 16},
                                             {512 * gigabyte, platform::kMaxRendererProcesses}};
    for (const auto& [memory, limit] : limits) EXPECT_EQ(platform::rendererProcessLimitForMemory(memory), limit) << memory;
    EXPECT_EQ(platform::withRendererProcessLimit("--renderer-process-limit=2 --no-sandbox"),
              "--renderer-process-limit=2 --no-sandbox");
    // Only the start is compared, as the number that follows depends on the machine running the
    // test.
    EXPECT_TRUE(platform::withRendererProcessLimit("--no-sandbox").startsWith("--no-sandbox --renderer-process-limit="));
}

// More pages than the limit, each of its own address: they share the page processes, and no
// more than the limit run.
TEST(WebViewPages, ManyPagesShareTheLimitedPageProcesses) {
    ASSERT_TRUE(g_schemesRegistered);
    std::vector<std::unique_ptr<platform::WebView>> views;
    // Physical pages times page size gives the machine's memory in bytes. The product is taken in
    // 64 bits, and the same function as in the test above turns it into the limit.
    const int limit =
        platform::rendererProcessLimitForMemory(qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE));
    // Four views more than the limit forces sharing. They stay in the vector until the end,
    // because a destroyed view would give up its page and the count below would prove nothing.
    for (int i = 0; i < limit + 4; ++i) {
        views.push_back(std::make_unique<platform::WebView>());
        views.back()->resize(200, 150);
        views.back()->show();
        ASSERT_TRUE(loadAndWait(*views.back(), QStringLiteral("<p>Page %1</p>").arg(i),
                                QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/page%1.html").arg(i))))
            << i;
    }
    // An index of 0 means the text begins with Page; a page that had lost its content would give
    // -1. Every page must still answer after the last one has loaded.
    for (const auto& view : views) EXPECT_EQ(evaluate(*view, "document.body.textContent.indexOf('Page')").toInt(), 0);
    EXPECT_LE(testsupport::pageProcessCount(), limit);
    // Guards the check above, which a count that found no processes at all would also pass.
    EXPECT_GT(testsupport::pageProcessCount(), 0);
}
