// The real vantry-share program handing files, web pages and text to this process's instance
// socket, served by a launched controller with the URL commands and recording documents.
#include <QClipboard>
#include <QProcess>

#include "app/shell/tests/PreviewTestSupport.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/UserDefaults.h"

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

// Each test launches a controller in this process, runs the real program as a child against its
// instance socket, and checks what came through. A request is recorded in received before the
// normal handler sees it, and a page fetch is recorded in fetched and answered with an error.
// launchServing has to come before share, because the child needs a listening socket to hand its
// work to. A ShareRun carries the child's exit code and error text back to the test.
struct ShareRun {
    int exitCode = -1;
    QString stderrText;
};

class ShareProgram : public PreviewTest {
  protected:
    AppController& launchServing() {
        AppServices services;
        VTInstallURLCommandServices(services);
        auto handle = services.handleURLRequest;
        // The installed handler is copied first because this lambda takes its place in services;
        // the copy lets a request be recorded and still take its normal course.
        services.handleURLRequest = [this, handle](const VTURLRequest& request) {
            received.push_back(request);
            return handle(request);
        };
        // Answers with an error instead of loading the page, so a test learns which address was
        // asked for without any network traffic.
        services.processURL = [this](const QString& url, const std::shared_ptr<VTWebPageRun>&) {
            fetched << url;
            return QVariantMap{{"error", "offline"}};
        };
        AppController& c = makeController(std::move(services));
        const QString folder = platform::instance::instanceFolder();
        EXPECT_TRUE(server.listen(platform::instance::socketPathIn(folder)));
        c.setInstanceServer(&server);
        platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
        c.launch();
        advance(0);
        return c;
    }
    // Runs the program to its end and collects the result. A run that exceeds 60 seconds is killed
    // and returned with exit code -1 and no error text, so the callers' check for 0 fails.
    ShareRun share(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.setProgram(QStringLiteral(VANTRY_SHARE_EXECUTABLE));
        process.setArguments(arguments);
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start();
        EXPECT_TRUE(process.waitForStarted(5000));
        process.write(input);
        // Closing the channel gives the child end of input. Without it, a child reading standard
        // input to the end would wait forever.
        process.closeWriteChannel();
        ShareRun run;
        // Polls the state instead of blocking in waitForFinished, which does not run this thread's
        // event loop, while the child talks to a socket held by this same process.
        if (!testsupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s)) {
            process.kill();
            process.waitForFinished(2000);
            return run;
        }
        run.exitCode = process.exitCode();
        run.stderrText = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    platform::instance::InstanceServer server;
    std::vector<VTURLRequest> received;
    QStringList fetched;
};

}  // namespace

TEST_F(ShareProgram, AWebPageGoesOverAsMarkdownify) {
    // The site's name leads to a public address (the tests' resolver: no lookup leaves the
    // machine, and a name that leads nowhere is not fetched).
    platform::setNameResolverForTests([](const QString&) { return QList<QHostAddress>{QHostAddress("192.0.2.10")}; });
    // Puts the resolver back on every way out, including the early return of a failed ASSERT, as
    // the replacement is process-wide.
    struct ResolverBack {
        ~ResolverBack() { platform::setNameResolverForTests({}); }
    } back;
    launchServing();
    const ShareRun run = share({"https://x.org/a?b=c"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    ASSERT_EQ(received.size(), 1u);
    // The page's address is escaped whole: "://" becomes "%3A%2F%2F", "?" becomes "%3F" and "="
    // becomes "%3D". Its own query therefore cannot be mistaken for parameters of the outer URL,
    // such as raise.
    EXPECT_EQ(received[0].urlText, "x-vantry-3://markdownify?url=https%3A%2F%2Fx.org%2Fa%3Fb%3Dc&raise=true");
    EXPECT_EQ(received[0].origin, VTURLOrigin::Outside);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !fetched.isEmpty(); }, 60s));
    EXPECT_EQ(fetched, QStringList{"https://x.org/a?b=c"});
    EXPECT_TRUE(run.stderrText.contains("[Vantry Share] Markdownifying URL: https://x.org/a?b=c"));
}

TEST_F(ShareProgram, AFileWithQueryCharactersOpens) {
    launchServing();
    const QString folder = QFileInfo(docsDir).canonicalFilePath();
    const QString path = file("a&b=c+d e.md");
    const ShareRun run = share({path});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    ASSERT_EQ(received.size(), 1u);
    // Slashes stay as they are, while "&", "=", "+" and the space become %26, %3D, %2B and %20. A
    // bare "&" would cut the file value short after "a".
    EXPECT_EQ(received[0].urlText, "x-vantry-3://open?file=" + folder + "/a%26b%3Dc%2Bd%20e.md");
    for (int i = 0; i < 5; ++i) advance(50);
    advance(0);
    advance(0);
    EXPECT_EQ(previews->openedPaths(), QStringList{folder + "/a&b=c+d e.md"});
}

TEST_F(ShareProgram, TextFromStandardInputBecomesAPreviewAndTheClipboardStays) {
    launchServing();
    setClipboardText("before");
    const ShareRun run = share({}, "hello");
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].urlText, "x-vantry-3://paste");
    EXPECT_TRUE(received[0].hasText);
    EXPECT_EQ(received[0].text, "hello");
    advance(0);
    advance(0);
    ASSERT_EQ(previews->opens.size(), 1u);
    // The piped text reaches the preview through a file in the Watchers folder, not through the
    // clipboard, which must still hold "before" at the end.
    EXPECT_TRUE(previews->opens[0].path.contains("/Watchers/Clipboard Preview__"));
    EXPECT_EQ(testsupport::readFile(previews->opens[0].path), "hello");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}
