// The web style gallery and generator over a maker site served on 127.0.0.1.
#include <atomic>

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <QWebEnginePage>

#include "app/styles/VTStyleWebControllers.h"
#include "app/styles/tests/LocalHTTPServer.h"
#include "app/styles/tests/StylesTestSupport.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/NotificationCenter.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/SmallDisk.h"

using namespace stylestest;

namespace {

// Each test gets its own local server, named as the maker site in the defaults, and a save panel
// replaced by a hook that records what it was offered and answers with saveTo. A test therefore
// sets its routes and saveTo first, then sends a message or clicks, and waits for a signal before
// it checks.
class StyleWebTest : public StylesTest {
  protected:
    void SetUp() override {
        StylesTest::SetUp();
        defaults().setObject(server.url("/"), "makerSiteBaseURL");
        VTStyleWebHooks hooks;
        // The hook reads saveTo when the panel would open, so a test can change the target between
        // two downloads. While saveTo is empty it returns no path, as if no file had been chosen.
        hooks.savePanel = [this](const QString& title, const QString& name, const QString&) {
            panelTitles << title;
            proposed << name;
            return saveTo.isEmpty() ? std::nullopt : std::optional<QString>(saveTo);
        };
        VTSetStyleWebHooks(hooks);
    }
    void TearDown() override {
        // The hooks outlive a single test and the panel hook holds this fixture's pointer, so they
        // must be cleared before the fixture is destroyed.
        VTSetStyleWebHooks({});
        StylesTest::TearDown();
    }
    // The script's result arrives through a callback, so this waits until it has come. On a
    // timeout the test is marked as failed and an invalid QVariant is returned. Scripts run only
    // for their effect end in "; true" to give a simple result.
    QVariant run(VTStyleWebView& view, const QString& script) {
        QVariant out;
        bool done = false;
        view.evaluateJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return out;
    }
    LocalHTTPServer server;
    QStringList panelTitles, proposed;
    QString saveTo;
};

}  // namespace

TEST_F(StyleWebTest, NamesAndAddresses) {
    // A run of spaces and punctuation becomes one hyphen, so ": " and " / " each shrink to "-". An
    // extension already there is recognised in either case and not added again.
    EXPECT_EQ(VTStyleWeb::proposedCSSFileName("Solar: Dark / Mode"), "Solar-Dark-Mode.css");
    EXPECT_EQ(VTStyleWeb::proposedCSSFileName(""), "Vantry-Style.css");
    EXPECT_EQ(VTStyleWeb::proposedCSSFileName("theme.CSS"), "theme.CSS");
    // A path is resolved against the maker site, while a full address is kept as it is.
    EXPECT_EQ(VTStyleWeb::galleryDownloadURL("/styles/data/css/x.css").toString(),
              server.url("/styles/data/css/x.css"));
    EXPECT_EQ(VTStyleWeb::galleryDownloadURL("https://cdn.example/a.css").toString(), "https://cdn.example/a.css");
    EXPECT_TRUE(VTStyleWeb::isMakerSiteURL(QUrl(server.url("/styles/"))));
    EXPECT_FALSE(VTStyleWeb::isMakerSiteURL(QUrl(server.url("/styles/", "localhost"))));
    EXPECT_FALSE(VTStyleWeb::isMakerSiteURL(QUrl("http://127.0.0.1:1/styles/")));
    // An https address on another host may be downloaded from. Plain http passes for the maker
    // site's own address but not for "localhost" on the same port.
    EXPECT_TRUE(VTStyleWeb::isAllowedDownloadURL(QUrl("https://cdn.example/a.css")));
    EXPECT_TRUE(VTStyleWeb::isAllowedDownloadURL(QUrl(server.url("/a.css"))));
    EXPECT_FALSE(VTStyleWeb::isAllowedDownloadURL(QUrl(server.url("/a.css", "localhost"))));
    // "</" is written as "<\/" so that the literal cannot end a script element it is placed in.
    // JavaScript reads "\/" as "/", so the string's value stays the same.
    EXPECT_EQ(VTStyleWeb::javaScriptStringLiteral("Bob's </script>"), "\"Bob's <\\/script>\"");
    EXPECT_EQ(VTStyleGeneratorViewController::URLWithImportStyleID("0123", "").toString(),
              server.url("/style-generator/?import=0123"));
}

TEST_F(StyleWebTest, GalleryDownloadsFromTheGalleryBaseAndRefusesMissingFiles) {
    server.route("/styles/data/css/x.css", {200, "text/css", "body { color: red; }", {}});
    VTStyleGalleryViewController gallery;
    QSignalSpy finished(&gallery, &VTStyleGalleryViewController::downloadFinished);
    saveTo = testsupport::scratchDir("dl") + "/theme.css";
    gallery.didReceiveScriptMessage("styleDownload",
                                    QVariantMap{{"title", "Solar: Dark / Mode"}, {"cssPath", "/styles/data/css/x.css"}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.size() == 1; }));
    // The proposed name comes from the message's title, not from "x.css" in its path. The file
    // itself goes where the panel answered.
    EXPECT_EQ(proposed, QStringList{"Solar-Dark-Mode.css"});
    EXPECT_EQ(panelTitles, QStringList{"Save CSS File"});
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(testsupport::readFile(saveTo), "body { color: red; }");
    EXPECT_EQ(workspace->revealed, QStringList{saveTo});

    const QString missing = testsupport::scratchDir("dl2") + "/gone.css";
    saveTo = missing;
    // With only an id the stylesheet's path is built as /styles/data/css/<id>.css, which the
    // request list confirms. No route was set for it, so the download fails.
    gallery.didReceiveScriptMessage("styleDownload", QVariantMap{{"id", "0123456789abcdef"}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.size() == 2; }));
    EXPECT_TRUE(server.requested.contains("/styles/data/css/0123456789abcdef.css"));
    EXPECT_FALSE(finished[1][0].toBool());
    // One alert in total also shows that the successful download before it raised none.
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Download Failed");
    EXPECT_EQ(prompter->alerts[0].informativeText, "The theme CSS file could not be found.");
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Not text: refused, nothing written.
    server.route("/styles/bin.css", {200, "application/octet-stream", QByteArray("\0\1\2", 3), {}});
    // Without a leading slash the path is taken relative to /styles/, so "bin.css" reaches the
    // route above. saveTo still names the missing file, so finding no file there proves that this
    // refusal wrote nothing.
    gallery.didReceiveScriptMessage("styleDownload", QVariantMap{{"cssPath", "bin.css"}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.size() == 3; }));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Over 4 MB: refused, nothing written.
    server.route("/styles/big.css", {200, "text/css", QByteArray(5 * 1024 * 1024, 'a'), {}});
    gallery.didReceiveScriptMessage("styleDownload", QVariantMap{{"cssPath", "big.css"}});
    // The signal must come for a refusal as well, since waiting for it is how the test knows the
    // download has ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.size() == 4; }));
    EXPECT_FALSE(finished[3][0].toBool());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A style's download that a public site (the test's server standing for one) redirects into
// this machine is refused and told; nothing reaches the service there.
TEST_F(StyleWebTest, GalleryDownloadIsNeverRedirectedFromAPublicSiteIntoThisMachine) {
    // The listener counts connections, so the test can tell a redirect that was refused from one
    // that was followed and then failed.
    testsupport::LoopbackListener inside;
    server.route("/styles/away.css", {302, "text/html", {}, {{"Location", inside.url("/theme.css").toEncoded()}}});
    // Both servers are on the loopback address. Only by treating the first as public does the
    // redirect become a step from a public site into this machine.
    platform::setHostsTreatedAsPublic({QStringLiteral("127.0.0.1:%1").arg(server.port())});
    VTStyleGalleryViewController gallery;
    QSignalSpy finished(&gallery, &VTStyleGalleryViewController::downloadFinished);
    saveTo = testsupport::scratchDir("dl-away") + "/theme.css";
    gallery.didReceiveScriptMessage("styleDownload", QVariantMap{{"cssPath", "away.css"}});
    // The result is kept instead of asserted at once, because a failing ASSERT leaves the test and
    // would skip the reset below. The setting would then still hold for later tests.
    const bool ended = testsupport::waitUntil([&] { return finished.size() == 1; });
    platform::setHostsTreatedAsPublic({});
    ASSERT_TRUE(ended);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(inside.connectionCount(), 0) << inside.received().toStdString();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Download Failed");
    EXPECT_FALSE(QFileInfo::exists(saveTo));
}

// A name a style's download reaches is looked up once and connected to only at the address it
// was judged by: a second answer for it (here 127.0.0.1, where nothing may connect) is never asked.
TEST_F(StyleWebTest, GalleryDownloadConnectsOnlyToTheAddressItsNameWasJudgedBy) {
    // Two servers share one port number, this one on the IPv4 loopback address and the next on the
    // IPv6 one. The address "localhost" with that port therefore leads to either, depending only
    // on how the name is resolved.
    testsupport::LoopbackListener here;
    LocalHTTPServer judged(QHostAddress::LocalHostIPv6, here.port());
    judged.route("/theme.css", {200, "text/css", "p { color: green; }", {}});
    server.route("/styles/named.css",
                 {302, "text/html", {}, {{"Location", QStringLiteral("http://localhost:%1/theme.css").arg(here.port()).toUtf8()}}});
    std::atomic<int> lookups{0};
    // The first lookup of "localhost" gives the IPv6 address, where the stylesheet is, and later
    // ones give 127.0.0.1. A download that asked again when connecting would show up as a second
    // lookup and a connection to the wrong listener.
    platform::setNameResolverForTests([&lookups](const QString& name) {
        if (name != QLatin1String("localhost")) return QList<QHostAddress>();
        return ++lookups == 1 ? QList<QHostAddress>{QHostAddress::LocalHostIPv6} : QList<QHostAddress>{QHostAddress::LocalHost};
    });
    VTStyleGalleryViewController gallery;
    QSignalSpy finished(&gallery, &VTStyleGalleryViewController::downloadFinished);
    saveTo = testsupport::scratchDir("dl-named") + "/theme.css";
    gallery.didReceiveScriptMessage("styleDownload", QVariantMap{{"cssPath", "named.css"}});
    const bool ended = testsupport::waitUntil([&] { return finished.size() == 1; });
    platform::setNameResolverForTests({});
    ASSERT_TRUE(ended);
    EXPECT_TRUE(finished[0][0].toBool()) << (prompter->alerts.empty() ? std::string() : prompter->alerts[0].informativeText.toStdString());
    EXPECT_EQ(testsupport::readFile(saveTo), "p { color: green; }");
    // The three checks belong together: the stylesheet came from the judged address, the name was
    // looked up once, and the other listener saw no connection.
    EXPECT_EQ(judged.requested, QStringList{"/theme.css"});
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_EQ(here.connectionCount(), 0) << here.received().toStdString();
}

// A download onto a full disk: the user hears it failed and the style already there stays.
TEST_F(StyleWebTest, GalleryDownloadOntoAFullDiskKeepsTheOldStyle) {
    const QString folder = testsupport::scratchDir("full");
    testsupport::SmallDisk disk(folder, 256 * 1024);
    ASSERT_TRUE(disk.ok()) << disk.failure().toStdString();
    saveTo = folder + "/theme.css";
    // The old style has to be written before the disk is filled, or there would be nothing to
    // keep.
    testsupport::writeFile(saveTo, "body { color: blue; }");
    ASSERT_TRUE(disk.fill(4 * 1024));
    // At about 64 KB the body is far below the 4 MB limit, so the download itself succeeds and the
    // failure comes when the file is saved.
    server.route("/styles/data/css/big.css", {200, "text/css", "p{}\n" + QByteArray(64 * 1024, ' '), {}});
    VTStyleGalleryViewController gallery;
    QSignalSpy finished(&gallery, &VTStyleGalleryViewController::downloadFinished);
    gallery.didReceiveScriptMessage("styleDownload", QVariantMap{{"title", "Big"}, {"cssPath", "/styles/data/css/big.css"}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.size() == 1; }));
    EXPECT_FALSE(finished[0][0].toBool());
    ASSERT_EQ(prompter->alerts.size(), 1u);
    // The title tells the two stages apart: "Download Failed" is for fetching, "Save Failed" for
    // writing.
    EXPECT_EQ(prompter->alerts[0].messageText, "Save Failed");
    EXPECT_EQ(testsupport::readFile(saveTo), "body { color: blue; }");
    EXPECT_TRUE(workspace->revealed.isEmpty());
}

TEST_F(StyleWebTest, GalleryLinksToTheGeneratorOpenAWindowAndOtherSitesGoNowhere) {
    VTStyleGalleryViewController gallery;
    // False means that the gallery does not follow the link itself. With "import" in the query it
    // opens a generator window instead, while the same path without a query, checked next, may
    // load in place.
    EXPECT_FALSE(gallery.decidePolicyForNavigation(QUrl(server.url("/style-generator/?import=abc")), true));
    ASSERT_EQ(gallery.generatorWindows().size(), 1);
    EXPECT_TRUE(gallery.decidePolicyForNavigation(QUrl(server.url("/style-generator/")), true));
    EXPECT_FALSE(gallery.decidePolicyForNavigation(QUrl("https://elsewhere.example/"), true));
    EXPECT_FALSE(gallery.decidePolicyForNavigation(QUrl(server.url("/styles/", "localhost")), true));
    // Our own scheme: only "addstyle", and only when the user agrees.
    QList<QUrl> handled;
    // Starting from the hooks in use keeps the fixture's save panel. A fresh struct would drop it.
    VTStyleWebHooks hooks = VTStyleWebHooksInUse();
    hooks.handleAppURL = [&](const QUrl& url) { handled << url; };
    VTSetStyleWebHooks(hooks);
    EXPECT_FALSE(gallery.decidePolicyForNavigation(QUrl("x-vantry-3://open?file=/etc/passwd"), true));
    prompter->answer(1);
    EXPECT_FALSE(gallery.decidePolicyForNavigation(QUrl("x-vantry://addstyle?url=https://a.example/s.css"), true));
    prompter->answer(0);
    EXPECT_FALSE(gallery.decidePolicyForNavigation(QUrl("x-vantry://addstyle?url=https://a.example/s.css"), true));
    // Of the three links only the one answered with 0 is handed on. The gallery itself refuses to
    // navigate to each of them, whatever the answer.
    EXPECT_EQ(handled.size(), 1);
    qDeleteAll(gallery.generatorWindows());
}

TEST_F(StyleWebTest, GeneratorInjectsTheEditedStyleWhenTheBridgeArrivesAndSavesBack) {
    // The bridge appears 500 ms after the script runs, so the first attempts to hand over the
    // style find nothing and have to be repeated.
    server.page("/style-generator/",
                "<html><body><script>"
                "setTimeout(function() { window.VantryStyleBridge = {"
                "  loadRawStyle: function(p) { window.got = p; },"
                "  onSaveSuccess: function(n) { window.saved = n; },"
                "  onSaveError: function(m) { window.failed = m; } }; }, 500);"
                "</script></body></html>");
    const QString path = testsupport::writeFile(testsupport::scratchDir("edit") + "/Theme.css", "h1 { color: red; }");
    VTStyleGeneratorViewController generator;
    QSignalSpy injected(&generator, &VTStyleGeneratorViewController::injectionFinished);
    generator.beginEditingStyleAtPath(path, "Bob's Theme");
    // A session counts as unsaved from its start, before the page is shown, and stays so until the
    // page's first save.
    EXPECT_TRUE(generator.hasUnsavedChanges());
    generator.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return injected.size() == 1; }));
    EXPECT_TRUE(injected[0][0].toBool());
    // The exact number follows from the page's 500 ms delay and the time between attempts.
    // Changing either one changes it.
    EXPECT_EQ(generator.injectionAttempts(), 4);
    // The apostrophe in the name shows that the text reaches the page intact when it is passed
    // into a script.
    EXPECT_EQ(run(generator, "window.got.css + '|' + window.got.name").toString(),
              "h1 { color: red; }|Bob's Theme");

    QStringList posted;
    QVariantMap savedInfo;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both observers add to one list, so it records the order of the notifications as well as
    // their number. They write to locals and must be removed before the test returns.
    auto a = center.addObserver("styleMenuUpdatedNotification", [&](const platform::Notification&) { posted << "menu"; });
    auto b = center.addObserver("styleFileSavedNotification", [&](const platform::Notification& n) {
        posted << "saved";
        savedInfo = n.userInfo;
    });
    // From the page itself, through the message shim.
    run(generator, "window.webkit.messageHandlers.vantryStyle.postMessage({type: 'styleUpdated', css: 'h1 { color: blue; }'}); true");
    ASSERT_TRUE(testsupport::waitUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted, (QStringList{"menu", "saved"}));
    EXPECT_EQ(savedInfo.value("path").toString(), path);
    EXPECT_EQ(testsupport::readFile(path), "h1 { color: blue; }");
    // Saving keeps the previous text beside the file as ".bak" and puts the new text under the
    // original path.
    EXPECT_EQ(testsupport::readFile(path + ".bak"), "h1 { color: red; }");
    EXPECT_FALSE(generator.hasUnsavedChanges());
    // The page hears of the save through its own callback, which may run after the notifications,
    // so it is asked repeatedly. The empty string covers the time before window.saved is set.
    ASSERT_TRUE(testsupport::waitUntil([&] { return run(generator, "window.saved || ''") == "Bob's Theme"; }));
    center.removeObserver(a);
    center.removeObserver(b);
}

TEST_F(StyleWebTest, GeneratorAddsNewStylesWithoutReplacingTakenOnesAndRefusesUpdatesOutsideASession) {
    VTStyleGeneratorViewController generator;
    // Styles may already be in the list, so positions are counted from its current size.
    const qsizetype before = styles().count();
    generator.handleAddNewStyleWithName("Paper", "p { color: red; }");
    generator.handleAddNewStyleWithName("Paper", "p { color: blue; }");
    ASSERT_EQ(styles().count(), before + 2);
    const VTStyleEntry first = styles().entryAtIndex(before);
    const VTStyleEntry second = styles().entryAtIndex(before + 1);
    EXPECT_EQ(first.name(), "Paper");
    EXPECT_EQ(QFileInfo(first.path()).fileName(), "Paper.css");
    EXPECT_EQ(testsupport::readFile(first.path()), "p { color: red; }");
    // The second "Paper" gets a name and file of its own, and the first file keeps its red text.
    EXPECT_NE(second.path(), first.path());
    EXPECT_NE(second.name(), first.name());
    EXPECT_EQ(testsupport::readFile(second.path()), "p { color: blue; }");
    // Each colon or slash turns into a hyphen and spaces stay, giving "Night- Blue-Grey". This
    // differs from the download file name, where such runs shrink to a single hyphen.
    generator.handleAddNewStyleWithName("Night: Blue/Grey", "a{}");
    EXPECT_EQ(styles().entryAtIndex(before + 2).name(), "Night- Blue-Grey");
    generator.handleAddNewStyleWithName("Empty", "");
    // Still three more than at the start: a style with empty CSS is not added.
    EXPECT_EQ(styles().count(), before + 3);

    // No session: refused, nothing written.
    const qsizetype files = QDir(customFolder()).entryList(QDir::Files).size();
    // An update needs a file opened through beginEditingStyleAtPath, and this generator has none.
    // The unchanged file count shows that no new file was made for it either.
    generator.didReceiveScriptMessage("vantryStyle", QVariantMap{{"type", "styleUpdated"}, {"css", "x{}"}});
    EXPECT_EQ(QDir(customFolder()).entryList(QDir::Files).size(), files);
}

TEST_F(StyleWebTest, MessagesCountOnlyFromTheMakerSite) {
    // Without this setting the generator has no site to load and shows a page that names the
    // missing key. The bridge for messages is there all the same, so the message below is really
    // sent.
    defaults().removeObjectForKey("makerSiteBaseURL");
    VTStyleGeneratorViewController generator;
    generator.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return generator.hasLoadedPage(); }));
    EXPECT_TRUE(run(generator, "document.body.textContent").toString().contains("makerSiteBaseURL"));
    const qsizetype before = styles().count();
    run(generator, "window.webkit.messageHandlers.vantryStyle.postMessage({type: 'addNewStyle', name: 'X', css: 'a{}'}); true");
    // Nothing signals that a message was ignored, so the event loop runs for a while to let a
    // wrongly accepted one take effect.
    testsupport::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(styles().count(), before);
}

TEST_F(StyleWebTest, AGalleryCardsDownloadButtonPostsOneMessageAndSavesTheStyle) {
    // The card carries no stylesheet path. Its preview image is named 0123456789abcdef.webp and
    // the stylesheet routed below has the same base name, so the image is the card's only link to
    // it. The button's own handler sets window.followed, which the last check reads.
    server.page("/styles/",
                "<html><body><header class='site-header'>Site</header>"
                "<div class='style-card'><div class='style-card__preview'>"
                "<img src='/styles/data/previews/0123456789abcdef.webp'></div><h2>Night Owl</h2>"
                "<button data-action='download' onclick='window.followed = true'>Download</button></div>"
                "</body></html>");
    server.route("/styles/data/styles.json", {200, "application/json", "[]", {}});
    server.route("/styles/data/css/0123456789abcdef.css", {200, "text/css", "h1 { color: teal; }", {}});
    saveTo = testsupport::scratchDir("card") + "/Night-Owl.css";
    VTStyleGalleryViewController gallery;
    QSignalSpy finished(&gallery, &VTStyleGalleryViewController::downloadFinished);
    gallery.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return gallery.hasLoadedPage(); }));
    // The flag is polled separately because the page may count as loaded before the script that
    // handles the download buttons has set it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return run(gallery, "window.__vantryStyleDownload === true") == true; }));
    EXPECT_EQ(run(gallery, "getComputedStyle(document.querySelector('.site-header')).display"), "none");
    // The page's own click, its own message and its own way to a stylesheet open no dialog: only
    // the user's click does.
    run(gallery, "document.querySelector('button').click(); true");
    run(gallery, "window.webkit.messageHandlers.styleDownload.postMessage({title: 'Auto', "
                 "cssPath: '/styles/data/css/0123456789abcdef.css'}); true");
    run(gallery, "location.href = '/styles/data/css/0123456789abcdef.css'; true");
    testsupport::spin(std::chrono::milliseconds(800));
    EXPECT_TRUE(panelTitles.isEmpty()) << panelTitles.join(',').toStdString();
    EXPECT_EQ(finished.size(), 0);
    // The script tried to leave for the stylesheet, so the gallery must be back on, or still on,
    // its own page before the button is measured.
    ASSERT_TRUE(testsupport::waitUntil([&] { return gallery.page()->url().path() == "/styles/"; }));
    const QVariantMap at = run(gallery, "(function(){var b=document.querySelector('button').getBoundingClientRect();"
                                        "return {x:b.left+b.width/2,y:b.top+b.height/2};})()").toMap();
    // Qt WebEngine takes mouse input in a child widget, which the view exposes as its focus proxy.
    // A click sent to the view itself would not reach the page.
    QWidget* input = gallery.webView()->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(int(at.value("x").toDouble()), int(at.value("y").toDouble())));
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool());
    // One proposed name in all, made from the card's heading "Night Owl", so the single click led
    // to a single save panel.
    EXPECT_EQ(proposed, QStringList{"Night-Owl.css"});
    EXPECT_EQ(testsupport::readFile(saveTo), "h1 { color: teal; }");
    // Neither the scripted click nor the real one may reach the button's own handler, or the page
    // would act on the click too.
    EXPECT_NE(run(gallery, "window.followed === true"), true);
}
