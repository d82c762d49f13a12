// Open routing: requests over the real instance socket from the real `vantry` executable,
// runtime batching, duplicate suppression, URL-command batches and the Opening Files panel.
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>

#include "app/shell/VTURLCommands.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/InstanceChannel.h"
#include "platform/core/ResourceLocator.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;
using namespace std::chrono_literals;
using platform::instance::InstanceServer;
using platform::instance::Reply;

namespace {

struct ProcessResult {
    int exitCode = -1;
    QString stderrText;
};

// Runs the real executable as a second process while this one keeps serving its socket.
ProcessResult runVantry(const QStringList& arguments, const QString& workingDir) {
    QProcess process;
    process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start();
    EXPECT_TRUE(process.waitForStarted(5000));
    const bool done = testsupport::waitUntil(
        [&] { return process.state() == QProcess::NotRunning; }, testsupport::kEndsWithin);
    ProcessResult result;
    if (!done) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.exitCode = process.exitCode();
    result.stderrText = QString::fromUtf8(process.readAllStandardError());
    return result;
}

class OpenRouting : public ShellTest {
  protected:
    // A launched controller serving the instance socket.
    AppController& launchServing(AppServices services = {}) {
        AppController& c = makeController(std::move(services));
        const QString folder = platform::instance::instanceFolder();
        EXPECT_EQ(folder, runtimeDir + "/vantry");
        EXPECT_TRUE(server.listen(platform::instance::socketPathIn(folder)));
        c.setInstanceServer(&server);
        platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
        c.launch();
        advance(0);
        return c;
    }
    InstanceServer server;
};

}  // namespace

TEST_F(OpenRouting, SecondVantryWithRelativePathOpensItOnceWithoutWaiting) {
    launchServing();
    const QString notes = file("notes.md");

    const ProcessResult first = runVantry({"notes.md"}, docsDir);
    EXPECT_EQ(first.exitCode, 0) << first.stderrText.toStdString();
    // The second process has its answer before anything opens: this process's clock has not
    // moved. Wall time is no measure here (process start alone can take over a second on a
    // loaded machine).
    EXPECT_TRUE(documents->opens.empty());
    // The same request again before the batch fires adds nothing.
    EXPECT_EQ(runVantry({notes}, docsDir).exitCode, 0);
    EXPECT_TRUE(documents->opens.empty());

    // A command's files are one batch already: they open on the next turn, not after the
    // second that gathers opens arriving one by one.
    advance(0);
    advance(0);
    ASSERT_EQ(documents->openedPaths(), QStringList{notes});
    EXPECT_TRUE(documents->opens.front().display);
    EXPECT_TRUE(trace.contains("handleOpenDocumentsEvent: 1 paths"));
    advance(2000);
    EXPECT_EQ(documents->opens.size(), 1u);
}

TEST_F(OpenRouting, ACommandOfTwoFilesIsOneBatchAndOpensWithoutWaiting) {
    AppController& c = launchServing();
    const QString a = file("a.md"), b = file("b.md");
    QStringList replies;
    c.handleInstanceRequest({b, a}, [&](Reply r, const QString&) { replies << QString::number(int(r)); });
    EXPECT_EQ(replies, QStringList{"0"});
    advance(0);
    advance(0);
    // One batch in the command's order: the first at once, the next after the usual step.
    EXPECT_EQ(documents->openedPaths(), QStringList{b});
    EXPECT_TRUE(trace.contains("runtime open batch: 2 paths"));
    advance(80);
    EXPECT_EQ(documents->openedPaths(), (QStringList{b, a}));
}

TEST_F(OpenRouting, RefusedAndSafeModeRequestsTellTheSecondProcessWhy) {
    AppController& c = launchServing();
    const QString notes = file("notes.md");

    ProcessResult refused = runVantry({"https://example.invalid/page"}, docsDir);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.stderrText.contains("not an absolute path, a file URL or a Vantry URL"));
    refused = runVantry({"--platformpluginpath", notes}, docsDir);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.stderrText.contains("options are not accepted"));
    // No URL handler installed yet: refused with its reason.
    refused = runVantry({"x-vantry://open?file=" + notes}, docsDir);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.stderrText.contains("URL commands are not available"));

    c.suppressDocumentRestorationAndCleanup();  // "Start Fresh"
    const ProcessResult safe = runVantry({notes}, docsDir);
    EXPECT_EQ(safe.exitCode, 1);
    EXPECT_TRUE(safe.stderrText.contains(
        "Vantry is in safe mode after a crash; choose the files in its Open dialog"));
    advance(2000);
    EXPECT_TRUE(documents->opens.empty());
}

// `vantry FILE` and `vantry URL` end in failure, with why, when they name a file that is not
// there: a script that goes on after them must not take that file as shown.
TEST_F(OpenRouting, NamingAMissingFileMakesTheSecondProcessFail) {
    AppServices services;
    VTInstallURLCommandServices(services);
    launchServing(std::move(services));
    const QString here = file("here.md"), gone = docsDir + "/gone.md";
    const QString link = "x-vantry-3://open?file=";

    ProcessResult r = runVantry({link + gone}, docsDir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.stderrText.contains("open: no such file: " + gone)) << r.stderrText.toStdString();
    // Named as a path, the same.
    r = runVantry({gone}, docsDir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.stderrText.contains("no such file: " + gone)) << r.stderrText.toStdString();
    advance(0);
    advance(2000);
    documents->opens.clear();

    // One that is there beside it still opens.
    prompter->alertAnswers = {kAlertFirstButtonReturn};  // "Open"
    r = runVantry({link + here + "," + gone}, docsDir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.stderrText.contains("open: no such file: " + gone)) << r.stderrText.toStdString();
    advance(0);
    advance(2000);
    EXPECT_EQ(documents->openedPaths(), QStringList{here});
}

TEST_F(OpenRouting, RequestsBeforeTheOpenHandlersWaitAndThenQueueAsPending) {
    AppController& c = makeController();
    ASSERT_TRUE(server.listen(platform::instance::socketPathIn(platform::instance::instanceFolder())));
    c.setInstanceServer(&server);
    const QString a = file("a.md");
    QStringList replies;
    c.handleInstanceRequest({a}, [&](Reply r, const QString&) { replies << QString::number(int(r)); });
    EXPECT_TRUE(replies.isEmpty());  // held: launch has not taken requests yet
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    c.launch();
    EXPECT_EQ(replies, QStringList{"0"});
    advance(0);
    // Taken before launch finished: opened with the launch's own files, without delay.
    EXPECT_EQ(documents->openedPaths(), QStringList{a});
}

TEST_F(OpenRouting, TwentyPathsCoalesceInFirstSeenOrder) {
    struct Case {
        qint64 externalOpenBehavior;
        int delayMs;
    };
    for (const Case& k : {Case{0, 1000}, Case{1, 200}}) {
        SCOPED_TRACE(k.delayMs);
        documents = std::make_shared<RecordingDocuments>();
        AppController& c = makeController();
        platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
        c.launch();
        advance(0);
        platform::UserDefaults::standardUserDefaults().setInteger(k.externalOpenBehavior,
                                                                  "externalOpenBehavior");
        QStringList expected;
        for (int i = 0; i < 20; ++i) expected << file(QString("f%1.md").arg(i, 2, 10, QChar('0')));
        std::reverse(expected.begin(), expected.end());
        for (const QString& path : expected) {
            c.vt_scheduleRuntimeOpenForPath(path, "appleEvent-odoc");
            c.vt_scheduleRuntimeOpenForPath(expected.first(), "VTDocumentController");  // repeat
            advance(50);
        }
        const double last = platform::absoluteTime() - 0.05;
        advance(k.delayMs - 50 - 1);
        EXPECT_TRUE(documents->opens.empty());
        advance(1);
        advance(0);
        ASSERT_FALSE(documents->opens.empty());
        EXPECT_NEAR(documents->opens.front().at - last, k.delayMs / 1000.0, 0.0015);
        advance(20 * 80 + 100);  // one after another, 0.08 s apart
        EXPECT_EQ(documents->openedPaths(), expected);
        EXPECT_NEAR(documents->opens.at(1).at - documents->opens.at(0).at, 0.08, 0.0015);
        controller.reset();
    }
}

// A hand-over of more files than a few dozen windows asks once; the answer holds for the files
// handed over while the burst goes on, and a burst after a quiet moment asks again.
class OpenBurst : public OpenRouting {
  protected:
    void handOverAndAnswer(int button, int opened) {
        launchServing();
        const QString folder = testsupport::scratchDir(QStringLiteral("burst"));
        const auto files = [&](const QString& prefix, int count) {
            QStringList list;
            for (int i = 0; i < count; ++i)
                list << testsupport::writeFile(folder + QString("/%1%2.md").arg(prefix).arg(i, 2, 10, QChar('0')), "# T\n");
            return list;
        };
        const QStringList first = files("a", 40), more = files("b", 5), later = files("c", 40);
        prompter->alertAnswers = {button};
        EXPECT_EQ(runVantry(first, folder).exitCode, 0);
        advance(0);
        advance(0);
        ASSERT_EQ(prompter->alerts.size(), 1u);
        EXPECT_EQ(prompter->alerts[0].messageText, "Open 40 Documents?");
        EXPECT_TRUE(prompter->alerts[0].informativeText.startsWith("This opens 40 new windows, 40 in all."))
            << prompter->alerts[0].informativeText.toStdString();
        EXPECT_EQ(prompter->alerts[0].buttons, (QStringList{"Open All", "Cancel"}));
        // More of the same burst: no second question, the same answer.
        EXPECT_EQ(runVantry(more, folder).exitCode, 0);
        for (int i = 0; i < 50; ++i) advance(100);
        EXPECT_EQ(prompter->alerts.size(), 1u);
        EXPECT_EQ(int(documents->opens.size()), opened);
        EXPECT_EQ(int(documents->documents().size()), opened);
        // After a quiet moment, a new burst is asked about again.
        advance(AppController::kOpenBurstQuietMs);
        prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
        EXPECT_EQ(runVantry(later, folder).exitCode, 0);
        advance(0);
        advance(0);
        ASSERT_EQ(prompter->alerts.size(), 2u);
        EXPECT_EQ(prompter->alerts[1].messageText, "Open 40 Documents?");
        for (int i = 0; i < 50; ++i) advance(100);
        EXPECT_EQ(int(documents->opens.size()), opened);
    }
};

TEST_F(OpenBurst, OpenAllOpensTheWholeBurst) {
    handOverAndAnswer(kAlertFirstButtonReturn, 45);
}

TEST_F(OpenBurst, CancelOpensNothingOfTheBurst) {
    handOverAndAnswer(kAlertFirstButtonReturn + 1, 0);
}

TEST_F(OpenRouting, TwoDocumentsShowTheOpeningFilesPanelUntilTheFirstOpens) {
    AppController& c = makeController();
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    c.launch();
    advance(0);
    const QString a = file("a.md"), b = file("b.md");
    documents->holdAnswers = true;
    c.vt_openDocumentPaths({a, b});
    advance(0);
    ASSERT_NE(c.openingFilesPanel(), nullptr);
    EXPECT_EQ(c.openingFilesPanelText(), QString::fromUtf8("Opening 2 files…"));
    EXPECT_EQ(c.openingFilesPanel()->windowTitle(), "Opening Files");
    EXPECT_EQ(c.openDocumentPathsInFlight(), (QStringList{a, b}));
    documents->release();
    EXPECT_EQ(c.openingFilesPanel(), nullptr);
    advance(80);
    documents->release();
    advance(100);
    EXPECT_EQ(documents->openedPaths(), (QStringList{a, b}));
    EXPECT_TRUE(c.openDocumentPathsInFlight().isEmpty());
    EXPECT_EQ(c.activeDocumentOpenRequests(), 0);
}

TEST_F(OpenRouting, AMissingFileInABatchIsLoggedAndSkipped) {
    AppController& c = makeController();
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    c.launch();
    advance(0);
    const QString a = file("a.md"), missing = docsDir + "/gone.md", b = file("b.md");
    c.vt_openDocumentPaths({a, missing, b});
    advance(400);
    EXPECT_EQ(documents->openedPaths(), (QStringList{a, missing, b}));
    EXPECT_EQ(documents->documents().size(), 2);
    EXPECT_EQ(c.openingFilesPanel(), nullptr);
    EXPECT_EQ(c.activeDocumentOpenRequests(), 0);
}

TEST_F(OpenRouting, DelegateOpensOfAJustDispatchedBatchAreSkipped) {
    AppController& c = makeController();
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    c.launch();
    advance(0);
    const QString a = file("a.md"), b = file("b.md");
    c.vt_openDocumentPaths({a});
    advance(0);  // open step: dispatched and marked
    advance(0);  // the document answers, its window shows
    ASSERT_EQ(documents->documents().size(), 1);
    advance(300);
    EXPECT_TRUE(c.vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled({a}));
    EXPECT_FALSE(c.vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled({a, b}));
    EXPECT_FALSE(c.vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled({}));
    documents->documents().first()->setProperty("vtPath", docsDir + "/elsewhere.md");
    EXPECT_FALSE(c.vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled({a}));  // no window
    documents->documents().first()->setProperty("vtPath", a);
    advance(300);
    EXPECT_FALSE(c.vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled({a}));  // 0.6 s
}

TEST_F(OpenRouting, URLCommandBatchMergesActivationAndHeading) {
    struct Scroll {
        QString path, heading;
    };
    class Docs : public RecordingDocuments {
      public:
        std::vector<Scroll> scrolls;
        bool scrollToHeading(QObject* d, const QString& id) override {
            scrolls.push_back({fileURL(d).toLocalFile(), id});
            return true;
        }
    };
    auto docs = std::make_shared<Docs>();
    documents = docs;
    AppController& c = makeController();
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    c.launch();
    advance(0);
    const QString a = file("a.md"), b = file("b.md"), d = file("d.md");
    c.vt_queueURLOpenPaths({a}, false, "intro", true);
    advance(40);
    c.vt_queueURLOpenPaths({b}, false, QString(), false);
    advance(40);
    c.vt_queueURLOpenPaths({d, a}, false, QString(), true);
    advance(49);
    EXPECT_TRUE(docs->opens.empty());
    advance(1);
    advance(0);
    // One batch, opened in the background (display off), in first-seen order.
    ASSERT_EQ(docs->openedPaths(), (QStringList{a, b, d}));
    for (const auto& open : docs->opens) EXPECT_FALSE(open.display);
    advance(200);  // the heading waits for its document
    ASSERT_EQ(docs->scrolls.size(), 1u);
    EXPECT_EQ(docs->scrolls.front().path, a);
    EXPECT_EQ(docs->scrolls.front().heading, "intro");
    EXPECT_FALSE(c.suppressOpenDialog());
}

TEST_F(OpenRouting, ALaunchWithFilesSkipsRestorationAndOpensThemAtTheEnd) {
    AppController& c = makeController();
    const QString a = file("a.md"), b = file("b.md");
    c.setLaunchArguments({a, b, a}, {});
    c.applicationWillFinishLaunching();
    EXPECT_EQ(c.pendingFilesToOpen(), (QStringList{a, b}));
    EXPECT_FALSE(c.applicationShouldRestoreApplicationState());
    EXPECT_FALSE(c.shouldPresentQuickOverviewOnLaunch());
    c.applicationDidFinishLaunching();
    EXPECT_TRUE(c.pendingFilesToOpen().isEmpty());
    EXPECT_FALSE(c.launchIncludesUserSelectedFiles());
    advance(300);
    EXPECT_EQ(documents->openedPaths(), (QStringList{a, b}));
    EXPECT_TRUE(trace.contains("applicationDidFinishLaunching: opening 2 pending files"));
}

TEST_F(OpenRouting, PagesOfTheHelpBookOpenInTheHelpWindow) {
    QStringList help;
    AppServices services;
    services.openHelpToPage = [&](const QString& page) { help << page; };
    AppController& c = makeController(std::move(services));
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    c.launch();
    advance(0);
    const QString book = platform::ResourceLocator::resourcesFolder() + "/Vantry Help.help";
    ASSERT_TRUE(QFileInfo(book + "/MathJax.html").isFile());
    // A copy of a page elsewhere is an ordinary document.
    const QString a = file("a.md"), copy = file("MathJax.html", "<p>copy</p>");
    c.vt_openDocumentPaths({book + "/Overview.html", a, book + "/de/index.html", copy});
    advance(400);
    EXPECT_EQ(help, (QStringList{"Overview", "index"}));
    EXPECT_EQ(documents->openedPaths(), (QStringList{a, copy}));
}
