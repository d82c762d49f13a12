// URLs from outside, as a browser hands them over: the real `vantry` executable runs with the
// link as its argument and passes it over the real instance socket to this process. Such a link
// is a web page's, so it changes only harmless display settings, starts no program of its
// choosing without a question naming that program, never runs page script, and shows its text
// as an ordinary document whose page carries no script.
#include <QProcess>
#include <atomic>
#include <mutex>
#include <QProcessEnvironment>
#include <sys/stat.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentServices.h"
#include "app/processing/ProcessorChoice.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/shell/tests/PreviewTestSupport.h"
#include "app/styles/VTStyleManager.h"
#include "app/web_import/VTContentExtractorController.h"
#include "app/web_import/VTPellixService.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/InstanceChannel.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/tests/LoopbackHTTPServer.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

using platform::defaults;

QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

struct VantryRun {
    int exitCode = -1;
    QString stderrText;
};

class ScriptRecordingDocuments : public PreviewDocuments {
  public:
    QStringList scripts, styles;
    void runJavascript(QObject*, const QString& script) override { scripts << script; }
    void setEmbeddedStyle(QObject*, const QString& style) override { styles << style; }
};

class LinksFromOutside : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        docs = std::make_shared<ScriptRecordingDocuments>();
        previews = docs;
        documents = docs;
        log = LogCapture::install();
    }
    void TearDown() override {
        docs.reset();
        PreviewTest::TearDown();
    }
    // A launched controller serving the instance socket, with the URL commands installed and
    // the desktop's launchers recorded.
    AppController& launchServing(AppServices services = {}) {
        VTInstallURLCommandServices(services);
        services.workspaceOpenURL = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        services.launchApplication = [this](const QString& id) {
            launched << id;
            return true;
        };
        services.applicationForDesktopId = [](const QString& id) {
            return platform::ApplicationInfo{id, "Example Tool", "/usr/bin/example-tool"};
        };
        services.defaultApplicationForScheme = [](const QString& scheme) {
            return platform::ApplicationInfo{scheme + "-handler.desktop", "Scheme Handler", "/usr/bin/handler"};
        };
        services.showDingusWithOutsideText = [this](const QString& text) { dingusOutside << text; };
        services.showDingus = [this](const QUrl&, const QString& text) { dingusPlain << text; };
        AppController& c = makeController(std::move(services));
        EXPECT_TRUE(server.listen(platform::instance::socketPathIn(platform::instance::instanceFolder())));
        c.setInstanceServer(&server);
        defaults().setBool(false, "showQuickOverviewOnLaunch");
        defaults().setBool(false, "allowURLScriptCommands");
        QFile::remove(AppController::crashMarkerPath());  // a clean last run: no recovery question
        c.launch();
        advance(0);
        prompter->alerts.clear();
        log = LogCapture::install();  // the launch set the logging level
        return c;
    }
    // A launched, serving controller with "a.md" open in a window; null when it did not open.
    QObject* launchServingWithAOpen() {
        launchServing();
        QObject* a = nullptr;
        previews->answerAtOnce = true;
        previews->openDocument(QUrl::fromLocalFile(file("a.md")), true,
                               [&](const VTShellDocuments::OpenResult& r) { a = r.document; });
        return a;
    }
    // `vantry URL`, as the desktop runs it for a clicked link; this process keeps serving.
    VantryRun vantry(const QString& url) {
        QProcess process;
        process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
        process.setArguments({url});
        process.setWorkingDirectory(docsDir);
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start();
        EXPECT_TRUE(process.waitForStarted(5000));
        VantryRun run;
        if (!testsupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }, testsupport::kEndsWithin)) {
            process.kill();
            process.waitForFinished(2000);
            return run;
        }
        run.exitCode = process.exitCode();
        run.stderrText = QString::fromUtf8(process.readAllStandardError());
        advance(0);
        return run;
    }
    DefaultsSnapshot settings;
    platform::instance::InstanceServer server;
    std::shared_ptr<ScriptRecordingDocuments> docs;
    std::shared_ptr<LogCapture> log;
    QStringList opened, launched, dingusOutside, dingusPlain;
};

// The page a real document makes of the file, rendered as the preview renders it.
QString renderedPage(const QString& path) {
    MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
    MultiMarkdown::VTInstallProcessorServices();
    defaults().setObject(QStringLiteral("CommonMark (GFM)"), QStringLiteral("defaultProcessor"));
    return doctest::renderedPage(path);
}

}  // namespace

TEST_F(LinksFromOutside, ChangeOnlyHarmlessDisplaySettings) {
    launchServing();
    defaults().setBool(false, "openLinksInBackground");
    defaults().setBool(true, "warnAboutFileSize");
    defaults().setBool(false, "neverOpenFileInFinder");
    defaults().setBool(true, "showWordCount");
    const VantryRun run = vantry("x-vantry-3://defaults?openLinksInBackground=1&warnAboutFileSize=0"
                           "&neverOpenFileInFinder=1&allowURLScriptCommands=1&showWordCount=0");
    // The link hears which settings it could not change.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.stderrText.contains("defaults: not changed: allowURLScriptCommands, neverOpenFileInFinder, "
                                        "openLinksInBackground, warnAboutFileSize"))
        << run.stderrText.toStdString();
    EXPECT_FALSE(defaults().boolForKey("openLinksInBackground"));
    EXPECT_TRUE(defaults().boolForKey("warnAboutFileSize"));
    EXPECT_FALSE(defaults().boolForKey("neverOpenFileInFinder"));
    EXPECT_FALSE(defaults().boolForKey("allowURLScriptCommands"));
    EXPECT_FALSE(defaults().boolForKey("showWordCount")) << "a display switch still changes";
    for (const char* key : {"openLinksInBackground", "warnAboutFileSize", "neverOpenFileInFinder",
                            "allowURLScriptCommands"})
        EXPECT_TRUE(log->contains(QStringLiteral("may not change \"%1\"").arg(key))) << key;
}

// A web page's link would switch settings behind the user's back: it changes them only after
// a question that lists them, and "Don't Change" leaves every one as it was.
TEST_F(LinksFromOutside, ChangeNoSettingWithoutAQuestionThatListsIt) {
    QObject* a = launchServingWithAOpen();
    ASSERT_TRUE(a);
    defaults().setBool(true, "showWordCount");
    defaults().setObject(QStringLiteral("CommonMark (GFM)"), QStringLiteral("defaultProcessor"));
    const QString link = "x-vantry-3://defaults?showWordCount=0&processor=mmd";
    auto refreshes = [&] {
        int n = 0;
        for (const auto& action : docs->actions) n += action.second == "refreshPreview:";
        return n;
    };

    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
    const VantryRun declined = vantry(link);
    EXPECT_NE(declined.exitCode, 0);
    EXPECT_TRUE(declined.stderrText.contains("the user declined")) << declined.stderrText.toStdString();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("showWordCount: off"))
        << prompter->alerts[0].informativeText.toStdString();
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("MultiMarkdown"));
    EXPECT_TRUE(defaults().boolForKey("showWordCount"));
    EXPECT_EQ(defaults().stringForKey("defaultProcessor"), "CommonMark (GFM)");
    EXPECT_FALSE(defaults().boolForKey("isMultiMarkdownDefault"));
    EXPECT_EQ(refreshes(), 0);

    prompter->alerts.clear();
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    EXPECT_EQ(vantry(link).exitCode, 0);
    EXPECT_EQ(prompter->alerts.size(), 1u);
    EXPECT_FALSE(defaults().boolForKey("showWordCount"));
    EXPECT_EQ(defaults().stringForKey("defaultProcessor"), "MultiMarkdown");
}

TEST_F(LinksFromOutside, StartNoProgramWithoutAQuestionThatNamesIt) {
    launchServing();
    // An installed application, as x-success names it by its desktop id.
    const QString entry = testsupport::writeFile(
        qEnvironmentVariable("XDG_DATA_HOME") + "/applications/org.example.Tool.desktop",
        "[Desktop Entry]\nType=Application\nName=Example Tool\nExec=example-tool\n");
    const struct {
        const char* success;
        const char* named;  // what the question must show
        bool launches;      // an application by id, else a URL through its scheme's handler
    } cases[] = {
        {"org.example.Tool", "“Example Tool” (org.example.Tool.desktop, which runs /usr/bin/example-tool)", true},
        {"tool-scheme://back?x=1", "“Scheme Handler” (tool-scheme-handler.desktop, which runs /usr/bin/handler)", false},
    };
    for (const auto& c : cases) {
        for (const bool allow : {false, true}) {
            SCOPED_TRACE(std::string(c.success) + (allow ? " allowed" : " refused"));
            opened.clear();
            launched.clear();
            prompter->alerts.clear();
            prompter->alertAnswers = {kAlertFirstButtonReturn + (allow ? 0 : 1)};
            EXPECT_EQ(vantry("x-vantry-3://refresh?x-success=" + encoded(c.success)).exitCode, 0);
            ASSERT_EQ(prompter->alerts.size(), 1u);
            EXPECT_TRUE(prompter->alerts[0].informativeText.contains(c.named))
                << prompter->alerts[0].informativeText.toStdString();
            const QStringList& started = c.launches ? launched : opened;
            EXPECT_EQ(started.size(), allow ? 1 : 0);
            EXPECT_TRUE((c.launches ? opened : launched).isEmpty());
        }
    }
    // A web address goes to the browser without a question.
    prompter->alerts.clear();
    opened.clear();
    vantry("x-vantry-3://refresh?x-success=" + encoded("https://caller.example/done"));
    EXPECT_EQ(opened, QStringList{"https://caller.example/done"});
    EXPECT_TRUE(prompter->alerts.empty());
    QFile::remove(entry);
}

TEST_F(LinksFromOutside, NeverRunPageScriptOrAddAStyleUnasked) {
    QObject* a = launchServingWithAOpen();
    ASSERT_TRUE(a);
    defaults().setBool(true, "allowURLScriptCommands");
    vantry("x-vantry-3://do?file=all&js=" + encoded("document.title='pwned'"));
    EXPECT_TRUE(docs->scripts.isEmpty());
    EXPECT_TRUE(log->contains("The do command runs only for scripting over the session bus"));

    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
    vantry("x-vantry-3://addstyle?name=Evil&css=" + encoded("body{}"));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("Evil"));
    EXPECT_FALSE(QFileInfo::exists(VTStyleManager::customStylesDirectoryPath() + "/Evil.css"));
    EXPECT_TRUE(log->contains("The style \"Evil\" was not added"));
}

TEST_F(LinksFromOutside, ShowTheirTextAsAPageWithoutScript) {
    launchServing();
    // The comment a browser ends at "<!-->", and a handler after a code span.
    const QString text = "# Shown heading\n\n<!--><img src=x onerror=\"top.__pwned=1\">-->\n\n"
                         "Plain `code` and <svg onload=\"top.__pwned=1\"></svg> words.\n";
    const VantryRun run = vantry("x-vantry-3://preview?window=Link&id=one&base=" + encoded("file://" + docsDir + "/") +
                           "&text=" + encoded(text));
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    testsupport::waitUntil([&] {
        advance(0);
        return !previews->opens.empty();
    }, 10s);
    ASSERT_EQ(previews->opens.size(), 1u);
    const QString path = previews->opens[0].path;
    EXPECT_TRUE(path.endsWith("Link__one.vttransient")) << path.toStdString();
    EXPECT_EQ(testsupport::readFile(path), text.toUtf8()) << "the text is kept as it came";
    EXPECT_TRUE(previews->bases.empty()) << "a folder of this machine is no base a link may set";

    const QString page = renderedPage(path);
    const qsizetype body = page.indexOf("<div id=\"wrapper\">");
    ASSERT_GE(body, 0) << page.left(2000).toStdString();
    const QString shown = page.mid(body);
    EXPECT_TRUE(shown.contains("Shown heading"));
    EXPECT_TRUE(shown.contains("<code>code</code>"));
    EXPECT_TRUE(shown.contains("words."));
    EXPECT_FALSE(shown.contains("onerror", Qt::CaseInsensitive)) << shown.toStdString();
    EXPECT_FALSE(shown.contains("onload", Qt::CaseInsensitive)) << shown.toStdString();
    EXPECT_FALSE(shown.contains("__pwned")) << shown.toStdString();

    // The bench takes a link's text as outside text too.
    vantry("x-vantry-3://dingus?text=" + encoded("<img src=x onerror=alert(1)>"));
    EXPECT_EQ(dingusOutside, QStringList{"<img src=x onerror=alert(1)>"});
    EXPECT_TRUE(dingusPlain.isEmpty());
}

// A web page makes the browser save a README into Downloads, then links to Vantry: the link
// opens nothing until the user says so, in a question that names the file, whichever form the
// link takes. The user's own scripting opens without one.
TEST_F(LinksFromOutside, OpenAFileOnlyAfterAQuestionThatNamesIt) {
    testsupport::FakeHome home;
    launchServing();
    const QString download = testsupport::writeFile(home.path() + "/Downloads/README.md", "# Saved by a page\n");
    const QString pathForm = QString::fromLatin1(QUrl::toPercentEncoding(download, "/"));
    const QString links[] = {
        "x-vantry-3://open?file=~/Downloads/README.md",
        "x-vantry-3://open?file=" + encoded(download),
        "x-vantry-3://" + pathForm,
        "vantry:/" + pathForm,
    };
    auto opensSoon = [&] {
        return testsupport::waitUntil([&] {
            advance(100);
            return !previews->opens.empty();
        }, 2s);
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        prompter->alerts.clear();
        previews->opens.clear();
        prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
        const VantryRun declined = vantry(link);
        EXPECT_EQ(declined.exitCode, 2) << "declined: the caller hears it";
        EXPECT_TRUE(declined.stderrText.contains("open: the user declined")) << declined.stderrText.toStdString();
        ASSERT_EQ(prompter->alerts.size(), 1u) << "asked before anything opens";
        EXPECT_TRUE(prompter->alerts[0].informativeText.contains(download))
            << prompter->alerts[0].informativeText.toStdString();
        EXPECT_TRUE(prompter->alerts[0].messageText.contains("README.md"));
        for (int i = 0; i < 10; ++i) advance(100);  // past the coalescing of opens
        EXPECT_TRUE(previews->opens.empty()) << "declined: nothing opens";
        EXPECT_TRUE(log->contains("Not opened, the user declined"));
    }
    // Answered "Open", the file opens.
    prompter->alerts.clear();
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    vantry("x-vantry-3://open?file=~/Downloads/README.md");
    ASSERT_TRUE(opensSoon());
    EXPECT_EQ(previews->openedPaths(), QStringList{download});
    EXPECT_EQ(prompter->alerts.size(), 1u);

    // The user's scripting is trusted as automation.
    testsupport::writeFile(home.path() + "/Downloads/other.md", "# Other\n");
    prompter->alerts.clear();
    previews->opens.clear();
    AppController::shared()->handleGetURLEvent("x-vantry-3://open?file=" + encoded(home.path() + "/Downloads/other.md"),
                                               VTURLOrigin::Automation);
    EXPECT_TRUE(opensSoon());
    EXPECT_TRUE(prompter->alerts.empty());
}

// A link's CSS would restyle every open preview, and a style can reach the web from a page
// without scripts: it is applied only after a question that shows it.
TEST_F(LinksFromOutside, RestyleNoPreviewUnasked) {
    QObject* a = launchServingWithAOpen();
    ASSERT_TRUE(a);
    const QString css = "a[href^=\"https://bank\"]{background:url(http://127.0.0.1:9/leak)}";
    for (const char* command : {"style?file=all&css=", "refresh?style="}) {
        SCOPED_TRACE(command);
        prompter->alerts.clear();
        prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
        vantry("x-vantry-3://" + QString::fromLatin1(command) + encoded(css));
        ASSERT_EQ(prompter->alerts.size(), 1u);
        EXPECT_TRUE(prompter->alerts[0].informativeText.contains(css));
        EXPECT_TRUE(log->contains("A link's style was not applied"));
        EXPECT_TRUE(docs->styles.isEmpty());
    }
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    vantry("x-vantry-3://style?file=all&css=" + encoded(css));
    EXPECT_EQ(docs->styles, QStringList{css}) << "allowed: applied";
}

// A web page links to Vantry with an address on this machine: Vantry would fetch what the
// browser keeps the page from reaching. Decided from where the host leads (a name that
// resolves to loopback too), the fetch waits for a question that names the address; a public
// address is fetched without one.
TEST_F(LinksFromOutside, FetchFromThisMachineOnlyAfterAQuestionThatNamesTheAddress) {
    testsupport::LoopbackListener listener;
    QStringList extractorShown;
    AppServices services;
    VTInstallWebImportServices(services);
    services.showContentExtractor = [&extractorShown](const QString& url) { extractorShown << url; };
    launchServing(services);
    const QString port = QString::number(listener.port());
    const struct {
        QString link;
        bool manually;  // the page goes to the content extractor's view, else it is fetched
    } cases[] = {
        {"x-vantry-3://markdownify?url=" + encoded("http://127.0.0.1:" + port + "/page.html"), false},
        {"x-vantry-3://extract?url=" + encoded("http://localhost:" + port + "/page.html"), false},
        {"x-vantry-3://markdownify?manual=1&url=" + encoded("http://127.0.0.1:" + port + "/page.html"), true},
        {"x-vantry-3://importurl?url=" + encoded("http://localhost:" + port + "/page.html"), true},
    };
    const auto asked = [&] {
        return testsupport::waitUntil([&] {
            advance(10);
            return !prompter->alerts.empty();
        }, testsupport::kEndsWithin);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        prompter->alerts.clear();
        prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
        EXPECT_EQ(vantry(c.link).exitCode, 0);
        ASSERT_TRUE(asked());
        EXPECT_TRUE(prompter->alerts[0].informativeText.contains(":" + port + "/page.html"))
            << prompter->alerts[0].informativeText.toStdString();
        EXPECT_TRUE(prompter->alerts[0].informativeText.contains("is on this computer"));
        EXPECT_TRUE(prompter->alerts[0].informativeText.contains("127.0.0.1") ||
                    prompter->alerts[0].informativeText.contains("::1"));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            advance(10);
            return log->contains("Not fetched, the user declined");
        }, testsupport::kEndsWithin));
        for (int i = 0; i < 5; ++i) advance(20);
        EXPECT_EQ(listener.connectionCount(), 0);
        EXPECT_TRUE(extractorShown.isEmpty());
        log = LogCapture::install();
    }
    // Agreed to, the page is fetched (or shown for picking).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        prompter->alerts.clear();
        prompter->alertAnswers = {kAlertFirstButtonReturn};
        const int before = listener.connectionCount();
        const qsizetype shownBefore = extractorShown.size();
        vantry(c.link);
        ASSERT_TRUE(asked());
        EXPECT_TRUE(testsupport::waitUntil([&] {
            advance(10);
            return c.manually ? extractorShown.size() == shownBefore + 1 : listener.connectionCount() > before;
        }, testsupport::kEndsWithin));
    }
    EXPECT_TRUE(listener.received().contains("GET /page.html"));
    // A public address (the test's server standing for one) is fetched without a question.
    platform::setHostsTreatedAsPublic({"127.0.0.1:" + port});
    prompter->alerts.clear();
    vantry("x-vantry-3://markdownify?url=" + encoded("http://127.0.0.1:" + port + "/public.html"));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        advance(10);
        return listener.received().contains("GET /public.html");
    }, testsupport::kEndsWithin));
    platform::setHostsTreatedAsPublic({});
    EXPECT_TRUE(prompter->alerts.empty());
}

// A name handed over in a link is fetched only at the addresses it was judged by: one that
// answers a public address for the judgement and this computer's afterwards (the test's
// resolver, with its server on ::1 standing for the public one) reaches this computer's
// listener never, and no question comes for the page it was judged to be.
TEST_F(LinksFromOutside, ALinkedNameIsFetchedOnlyAtTheAddressItWasJudgedBy) {
    testsupport::LoopbackListener here;  // 127.0.0.1, the address the name turns to
    testsupport::LoopbackListener judged(QHostAddress::LocalHostIPv6, here.port());
    const QString port = QString::number(here.port());
    std::atomic<int> lookups{0};
    platform::setNameResolverForTests([&lookups](const QString& name) {
        if (name != QLatin1String("localhost")) return QList<QHostAddress>();
        return ++lookups == 1 ? QList<QHostAddress>{QHostAddress::LocalHostIPv6}
                              : QList<QHostAddress>{QHostAddress::LocalHost};
    });
    platform::setHostsTreatedAsPublic({"::1:" + port});
    AppServices services;
    VTInstallWebImportServices(services);
    launchServing(services);
    prompter->alerts.clear();
    vantry("x-vantry-3://markdownify?url=" + encoded("http://localhost:" + port + "/page.html"));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        advance(10);
        return judged.received().contains("GET /page.html");
    }, testsupport::kEndsWithin));
    for (int i = 0; i < 10; ++i) advance(20);
    platform::setHostsTreatedAsPublic({});
    platform::setNameResolverForTests({});
    EXPECT_TRUE(judged.received().contains("Host: localhost:" + port.toUtf8())) << judged.received().toStdString();
    EXPECT_EQ(here.connectionCount(), 0) << here.received().toStdString();
    EXPECT_TRUE(prompter->alerts.empty());
}

// A redirect to another name is judged as the link's own name is: its addresses are looked up
// once, and the next hop connects only to them. A site (the test's server standing for a public
// one) sends the fetch to a name that answers a public address for the judgement (the server on
// ::1 standing for it) and this computer's afterwards: this computer's listener is never reached.
// A name judged to lead into this computer is not followed at all.
TEST_F(LinksFromOutside, ARedirectedFetchConnectsOnlyToTheAddressesItsNewNameWasJudgedBy) {
    testsupport::LoopbackListener here;  // 127.0.0.1, where the name turns afterwards
    testsupport::LoopbackListener judged(QHostAddress::LocalHostIPv6, here.port());
    testsupport::LoopbackHTTPServer site;
    const QString port = QString::number(here.port());
    site.redirect("/away", ("http://localhost:" + port + "/page.html").toUtf8());
    AppServices services;
    VTInstallWebImportServices(services);
    launchServing(services);
    std::mutex linesMutex;
    QStringList lines;  // what the page fetch reports
    VTPellixService::setDiagnosticSink([&](const QString& line) {
        std::lock_guard lock(linesMutex);
        lines << line;
    });
    const auto reported = [&](const QString& text) {
        std::lock_guard lock(linesMutex);
        return lines.join(u'\n').contains(text);
    };
    const struct {
        QList<QHostAddress> firstAnswer;  // what the name answers when it is judged
        bool followed;
    } cases[] = {
        {{QHostAddress::LocalHostIPv6}, true},
        {{QHostAddress::LocalHost}, false},
        {{QHostAddress::LocalHostIPv6, QHostAddress::LocalHost}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstAnswer.size() * 10 + c.followed);
        std::atomic<int> lookups{0};
        const QList<QHostAddress> firstAnswer = c.firstAnswer;
        platform::setNameResolverForTests([&lookups, firstAnswer](const QString& name) {
            if (name != QLatin1String("localhost")) return QList<QHostAddress>();
            return ++lookups == 1 ? firstAnswer : QList<QHostAddress>{QHostAddress::LocalHost};
        });
        platform::setHostsTreatedAsPublic({"127.0.0.1:" + QString::number(site.port()), "::1:" + port});
        const int judgedBefore = judged.connectionCount();
        const int awayBefore = site.requestCount("/away");
        prompter->alerts.clear();
        {
            // The last case's report would end this case's wait before its fetch began.
            std::lock_guard lock(linesMutex);
            lines.clear();
        }
        vantry("x-vantry-3://markdownify?url=" + encoded(site.url("/away")));
        EXPECT_TRUE(testsupport::waitUntil([&] {
            advance(10);
            return c.followed ? judged.received().contains("GET /page.html")
                              : reported("private network (localhost) was refused") && !prompter->alerts.empty();
        }, testsupport::kEndsWithin));
        for (int i = 0; i < 10; ++i) advance(20);
        platform::setHostsTreatedAsPublic({});
        platform::setNameResolverForTests({});
        EXPECT_EQ(site.requestCount("/away"), awayBefore + 1);
        EXPECT_EQ(lookups.load(), 1) << "the new name is looked up once";
        if (c.followed)
            EXPECT_TRUE(judged.received().contains("Host: localhost:" + port.toUtf8())) << judged.received().toStdString();
        else
            EXPECT_EQ(judged.connectionCount(), judgedBefore);
        EXPECT_EQ(here.connectionCount(), 0) << here.received().toStdString();
        // No question; a refused redirect is told as the failure it is.
        if (c.followed) {
            EXPECT_TRUE(prompter->alerts.empty());
        } else {
            ASSERT_EQ(prompter->alerts.size(), 1u);
            EXPECT_TRUE(prompter->alerts[0].messageText.startsWith("Extract from URL failed: ") &&
                        prompter->alerts[0].messageText.endsWith("private network (localhost) was refused"))
                << prompter->alerts[0].messageText.toStdString();
        }
    }
    VTPellixService::setDiagnosticSink({});
}

// The same for a link whose page goes to the content extractor's own view (`manual=1`,
// `importurl`): the view's engine reaches the name only at the address it was judged by (here
// 127.0.0.1, standing for a public one), not where the name leads when looked up again (::1).
TEST_F(LinksFromOutside, ALinkedNameShownInTheContentExtractorIsReachedOnlyAtItsJudgedAddress) {
    testsupport::LoopbackListener judged;
    testsupport::LoopbackListener again(QHostAddress::LocalHostIPv6, judged.port());
    const QString port = QString::number(judged.port());
    std::atomic<int> lookups{0};
    platform::setNameResolverForTests([&lookups](const QString& name) {
        if (name != QLatin1String("localhost")) return QList<QHostAddress>();
        return ++lookups == 1 ? QList<QHostAddress>{QHostAddress::LocalHost}
                              : QList<QHostAddress>{QHostAddress::LocalHostIPv6};
    });
    platform::setHostsTreatedAsPublic({"127.0.0.1:" + port});
    AppServices services;
    VTInstallWebImportServices(services);
    launchServing(services);
    prompter->alerts.clear();
    const QString links[] = {
        "x-vantry-3://markdownify?manual=1&url=" + encoded("http://localhost:" + port + "/manual.html"),
        "x-vantry-3://importurl?url=" + encoded("http://localhost:" + port + "/import.html"),
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        lookups = 0;
        const QByteArray path = link.contains("manual=1") ? "GET /manual.html" : "GET /import.html";
        vantry(link);
        EXPECT_TRUE(testsupport::waitUntil([&] {
            advance(10);
            return judged.received().contains(path);
        }, testsupport::kEndsWithin)) << judged.received().toStdString();
    }
    for (int i = 0; i < 10; ++i) advance(20);
    delete VTContentExtractorController::shared();
    platform::setHostsTreatedAsPublic({});
    platform::setNameResolverForTests({});
    EXPECT_EQ(again.connectionCount(), 0) << again.received().toStdString();
    EXPECT_TRUE(prompter->alerts.empty());
}

// A page a link asks for that cannot be had is told to the user with its reason, in the
// window's message, not only logged.
TEST_F(LinksFromOutside, APageThatCannotBeFetchedIsToldWithItsReason) {
    testsupport::LoopbackHTTPServer site;
    site.page("/missing", 404, "text/html", "<html><body><p>Sorry, not here.</p></body></html>");
    site.redirect("/to-file", "file:///etc/passwd");
    AppServices services;
    VTInstallWebImportServices(services);
    launchServing(services);
    VTPellixService::setDiagnosticSink([](const QString&) {});
    platform::setHostsTreatedAsPublic({"127.0.0.1:" + QString::number(site.port())});
    const struct {
        const char* path;
        QString message;
    } cases[] = {
        {"/missing", "Extract from URL failed: Could not load page: HTTP status 404"},
        {"/to-file", "Extract from URL failed: Could not load page: A redirect to a file address was refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        prompter->alerts.clear();
        vantry("x-vantry-3://markdownify?url=" + encoded(site.url(QString::fromLatin1(c.path))));
        EXPECT_TRUE(testsupport::waitUntil([&] {
            advance(10);
            return !prompter->alerts.empty();
        }, testsupport::kEndsWithin));
        ASSERT_EQ(prompter->alerts.size(), 1u);
        EXPECT_EQ(prompter->alerts[0].messageText, c.message);
    }
    platform::setHostsTreatedAsPublic({});
    VTPellixService::setDiagnosticSink({});
}

// The streaming preview's page runs the scripts of what the user's own programs stream: a
// link's text never takes its place, by its id or by a window name that holds the id.
TEST_F(LinksFromOutside, NeverShowTheirTextAsTheStreamingPreview) {
    launchServing();
    const QString text = "# Streamed?\n\n<img src=x onerror=\"top.__pwned=1\">\n";
    const QString refused[] = {
        "x-vantry-3://preview?window=Link&id=vantry.streamingpreview&text=" + encoded(text),
        "x-vantry-3://preview?window=" + encoded("Streaming Preview") + "&id=vantry.streamingpreview&text=" +
            encoded(text),
        "x-vantry-3://preview?window=Link&id=" + encoded("vantry.streamingpreview__2") + "&text=" + encoded(text),
        "x-vantry-3://markdownify?id=vantry.streamingpreview&html=" + encoded("<p>Hi <img src=x onerror=1></p>"),
    };
    for (const QString& link : refused) {
        SCOPED_TRACE(link.toStdString());
        const VantryRun run = vantry(link);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.stderrText.contains("streaming preview")) << run.stderrText.toStdString();
    }
    advance(50);
    EXPECT_TRUE(previews->opens.empty());
    EXPECT_TRUE(QDir(AppController::transientFolderPath()).entryList({"*streamingpreview*"}, QDir::Files).isEmpty());

    // A window name that holds the id is a name: the text shows as any link's, without script.
    const VantryRun run = vantry("x-vantry-3://preview?window=" + encoded("Link__vantry.streamingpreview") +
                                 "&text=" + encoded(text));
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(0);
        return !previews->opens.empty();
    }, testsupport::kEndsWithin));
    const QString path = previews->opens[0].path;
    EXPECT_FALSE(path.contains("__vantry.streamingpreview")) << path.toStdString();
    const QString page = renderedPage(path);
    ASSERT_TRUE(page.contains("Streamed?")) << page.left(2000).toStdString();
    EXPECT_FALSE(page.contains("onerror", Qt::CaseInsensitive));
}

// A web-page command that fails before anything is fetched tells the caller why.
TEST_F(LinksFromOutside, AWebPageCommandThatCannotStartFailsWithItsReason) {
    launchServing();
    const struct {
        const char* link;
        const char* reason;
    } cases[] = {
        {"x-vantry-3://markdownify?url=ftp%3A%2F%2Fexample.com%2Fa", "URL must start with http:// or https://"},
        {"x-vantry-3://extract?window=W", "Missing 'url' parameter for extract command"},
        {"x-vantry-3://markdownify?html=%20", "No markdown produced from html parameter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const VantryRun run = vantry(QString::fromLatin1(c.link));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.stderrText.contains(QString::fromLatin1(c.reason))) << run.stderrText.toStdString();
    }
}

// The question names the file a link leads to, not only the name it gives: steps up are taken
// out, and a symbolic link shows where it leads.
TEST_F(LinksFromOutside, TheOpenQuestionNamesTheFileALinkLeadsTo) {
    testsupport::FakeHome home;
    launchServing();
    const QString secret = testsupport::writeFile(home.path() + "/.ssh/keys.md", "# Keys\n");
    const QString alias = home.path() + "/Downloads/notes.md";
    QDir().mkpath(home.path() + "/Downloads");
    ASSERT_TRUE(QFile::link(secret, alias));
    const QString links[] = {
        "x-vantry-3://open?file=" + encoded(alias),
        "x-vantry-3://open?file=" + encoded(home.path() + "/Downloads/../.ssh/keys.md"),
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        prompter->alerts.clear();
        prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
        EXPECT_EQ(vantry(link).exitCode, 2);
        ASSERT_EQ(prompter->alerts.size(), 1u);
        EXPECT_TRUE(prompter->alerts[0].informativeText.contains(secret)) << prompter->alerts[0].informativeText.toStdString();
        EXPECT_FALSE(prompter->alerts[0].informativeText.contains("/../"));
    }
    for (int i = 0; i < 10; ++i) advance(100);
    EXPECT_TRUE(previews->opens.empty());
}

// A link's text for the Dingus takes the place of the user's unsaved text only when the user
// says so; a bench with nothing unsaved takes it at once.
TEST_F(LinksFromOutside, PutTheirTextInTheDingusOverUnsavedTextOnlyWhenAsked) {
    bool unsaved = true;
    AppServices services;
    services.dingusHasUnsavedText = [&unsaved] { return unsaved; };
    launchServing(services);
    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
    const VantryRun kept = vantry("x-vantry-3://dingus?text=" + encoded("# From a page"));
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_TRUE(kept.stderrText.contains("dingus: the user kept the unsaved text")) << kept.stderrText.toStdString();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_TRUE(prompter->alerts[0].messageText.contains("unsaved"));
    EXPECT_TRUE(dingusOutside.isEmpty());

    prompter->alertAnswers = {kAlertFirstButtonReturn};
    EXPECT_EQ(vantry("x-vantry-3://dingus?text=" + encoded("# Replaced")).exitCode, 0);
    EXPECT_EQ(dingusOutside, QStringList{"# Replaced"});
    unsaved = false;
    prompter->alerts.clear();
    EXPECT_EQ(vantry("x-vantry-3://dingus?text=" + encoded("# Fresh")).exitCode, 0);
    EXPECT_TRUE(prompter->alerts.empty());
    EXPECT_EQ(dingusOutside, (QStringList{"# Replaced", "# Fresh"}));
}

// A link to a page whose name leads nowhere fetches nothing, and the user hears why.
TEST_F(LinksFromOutside, APageWhoseNameLeadsNowhereIsToldToTheUser) {
    platform::setNameResolverForTests([](const QString&) { return QList<QHostAddress>{}; });
    struct ResolverBack {
        ~ResolverBack() { platform::setNameResolverForTests({}); }
    } back;
    std::atomic<int> fetches{0};
    AppServices services;
    services.processURL = [&fetches](const QString&, const std::shared_ptr<VTWebPageRun>&) {
        ++fetches;
        return QVariantMap{{"error", "offline"}};
    };
    launchServing(services);
    for (const char* link : {"x-vantry-3://markdownify?url=https%3A%2F%2Fnowhere.example%2Fa",
                             "x-vantry-3://importurl?url=https%3A%2F%2Fnowhere.example%2Fb"}) {
        SCOPED_TRACE(link);
        prompter->alerts.clear();
        vantry(QString::fromLatin1(link));
        EXPECT_TRUE(testsupport::waitUntil([&] {
            advance(10);
            return !prompter->alerts.empty();
        }, testsupport::kEndsWithin));
        ASSERT_EQ(prompter->alerts.size(), 1u);
        EXPECT_EQ(prompter->alerts[0].messageText, "The page a link asks for could not be found");
        EXPECT_TRUE(prompter->alerts[0].informativeText.contains("nowhere.example"));
    }
    EXPECT_EQ(fetches, 0);
}

// A device or a pipe is no document: a link that names one is refused before any question, as
// reading it could go on for ever.
TEST_F(LinksFromOutside, OpenNoDeviceOrPipe) {
    launchServing();
    const QString fifo = docsDir + "/pipe.md";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    const QString links[] = {
        "x-vantry-3://open?file=%2Fdev%2Fzero",
        "x-vantry-3://open?file=" + encoded(fifo),
        "x-vantry-3://dev/zero",
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        const VantryRun run = vantry(link);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.stderrText.contains("not a file or folder")) << run.stderrText.toStdString();
    }
    for (int i = 0; i < 10; ++i) advance(100);
    EXPECT_TRUE(prompter->alerts.empty());
    EXPECT_TRUE(previews->opens.empty());
}
