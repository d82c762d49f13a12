// Launch, quit and crash recovery: the crash marker around a real run of the executable that is
// killed, the crash dialog's two answers, the defaults registered at launch and the one-time
// migrations, and the saved session.
#include <QDirIterator>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "app/export/tests/RunningVantry.h"
#include "app/processing/OstrelVantry.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/shell/VTRegisteredDefaults.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/InstanceChannel.h"
#include "platform/services/SessionBusCommands.h"
#include "platform/services/tests/PrivateSessionBus.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

using platform::defaults;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Launch : public ShellTest {};

// Starts the real executable as the running instance of this test's folders, waits until it
// has finished launching (its socket answers and the marker is written) and kills it.
void killARunningVantry() {
    // The steps here are fatal assertions inside a helper, which end the helper but not the
    // calling test, so a caller has to check for the marker itself.
    QProcess process;
    process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
    // The child gets the same folders as the test, so the marker and socket paths computed in this
    // process are the ones the child uses.
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    const QString socket =
        platform::instance::socketPathIn(platform::instance::instanceFolder());
    // Killing too early would leave no marker and prove nothing. The marker alone is not enough
    // either, since the launch may still be under way, so the socket has to listen as well.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return QFileInfo::exists(AppController::crashMarkerPath()) &&
                   platform::instance::isInstanceListening(socket);
        },
        60s));
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(10000));
    // SIGKILL cannot be handled, so the child has no chance to remove its marker; Qt reports such
    // an end as a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
}

}  // namespace

TEST_F(Launch, AfterAKilledRunStartFreshDropsFilesAndOffersTheOpenDialog) {
    killARunningVantry();
    ASSERT_TRUE(QFileInfo::exists(AppController::crashMarkerPath()));
    // A draft and a saved session are put side by side to show that "Start Fresh" tells them
    // apart: the session goes, the draft stays.
    const QString draft = testsupport::writeFile(platform::supportFolder() + "/Drafts/a.md", "draft");
    testsupport::writeFile(AppController::sessionFilePath(), "<plist/>");

    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};  // "Start Fresh"
    AppController& c = makeController();
    const QString a = file("a.md");
    // The file given at launch has to be dropped as well, since it might be what caused the crash.
    c.setLaunchArguments({a}, {});
    c.launch();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Vantry Crashed Last Time");
    EXPECT_EQ(prompter->alerts[0].buttons,
              (QStringList{"Restore Previous Session", "Start Fresh"}));
    EXPECT_TRUE(c.shouldSuppressDocumentRestoration());
    EXPECT_TRUE(c.pendingFilesToOpen().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(AppController::sessionFilePath()));
    EXPECT_TRUE(QFileInfo::exists(draft));  // only the saved windows go
    EXPECT_FALSE(c.applicationShouldOpenUntitledFile());
    // State saving is off in this run, so the empty set of windows is not stored as a session.
    EXPECT_FALSE(c.applicationShouldSaveApplicationState());

    // The panel is due 100 ms after the launch. Stepping 99 ms and then 1 ms pins that delay from
    // both sides, and the tolerance of 1.5 ms allows for rounding in the clock.
    const double start = platform::absoluteTime();
    advance(99);
    EXPECT_TRUE(prompter->panels.empty());
    advance(1);
    ASSERT_EQ(prompter->panels.size(), 1u);
    EXPECT_NEAR(prompter->panelTimes[0] - start, 0.1, 0.0015);
    EXPECT_EQ(prompter->panels[0].title, "Open Document");
    EXPECT_TRUE(prompter->panels[0].allowsMultipleSelection);
    // Cancelled: safe mode ends, nothing opens, not even the launch's file.
    EXPECT_FALSE(c.shouldSuppressDocumentRestoration());
    // Two more seconds pass on the test clock, so a delayed opening of the launch's file would
    // show up here.
    advance(2000);
    EXPECT_TRUE(documents->opens.empty());

    // A clean quit removes the marker written for this run.
    EXPECT_TRUE(QFileInfo::exists(AppController::crashMarkerPath()));
    // The marker's presence is checked just before, so its absence afterwards is the work of this
    // quit.
    c.terminate();
    EXPECT_FALSE(QFileInfo::exists(AppController::crashMarkerPath()));
}

// The start after a crash asks its question without holding the start: the bus name and the
// instance socket answer while it is asked, a file handed over meanwhile opens and is
// answered as opened, and SIGTERM ends the run the ordinary way.
TEST_F(Launch, AStartAfterACrashIsReachableWhileItAsksAndEndsOnSigterm) {
    // Writing the marker by hand is enough to make the next start count as one after a crash,
    // without running and killing a process first.
    testsupport::writeFile(AppController::crashMarkerPath(), "1");
    // With a bus of its own the test neither meets a Vantry on the user's session bus nor
    // registers a name there.
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess process;
    process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
    process.setProcessEnvironment(environment);
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    // A failed assertion leaves the test early, and the guard then ends the process instead of
    // leaving it waiting at its question. After an ordinary exit it does nothing.
    const auto killAtEnd = qScopeGuard([&] {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(10000);
    });
    const QString socket = platform::instance::socketPathIn(platform::instance::instanceFolder());
    // The probe is a connection of its own with its own name, so it sees the bus as another
    // program would.
    QDBusConnection probe = QDBusConnection::connectToBus(bus.address(), QStringLiteral("crash-start-probe"));
    const auto busAnswers = [&] {
        return probe.interface()->isServiceRegistered(
                                     QString::fromLatin1(platform::SessionBusCommands::kServiceName))
            .value();
    };
    // Both ways in have to answer before the file is handed over. Nobody answers the crash
    // question in this test, so a start that waited for it would run into the time limit here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return platform::instance::isInstanceListening(socket) && busAnswers(); },
                                       testsupport::kEndsWithin))
        << "socket " << platform::instance::isInstanceListening(socket) << ", bus " << busAnswers();
    const platform::instance::ForwardResult handed =
        platform::instance::forwardToRunningInstance(socket, {file("handed.md")});
    // The status says that an answer arrived, the reply what the answer was; a refusal would also
    // count as replied.
    EXPECT_EQ(handed.status, platform::instance::ForwardStatus::Replied);
    EXPECT_EQ(handed.reply, platform::instance::Reply::Success) << handed.reason.toStdString();
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(testsupport::kEndsWithinMillis));
    // An unhandled SIGTERM would be reported as a crash exit, so a normal exit with code 0 shows
    // that the process went through its own quit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("crash-start-probe"));
}

// Damaged settings and rules are put aside and the user is told once, naming the file kept:
// the run says so (on the terminal, and in a notice that holds nothing up; the rules when the
// first render reads them) and the next run, with the files whole again, says nothing.
TEST_F(Launch, DamagedSettingsAndRulesAreKeptAsideAndTheUserIsToldOnce) {
    // The settings are XML cut off within a tag, and the rules have the opening bytes of a binary
    // property list with plain text after them. "told" is the start of the message; the kept
    // file's path and a full stop are added when it is checked.
    const struct {
        const char* what;
        QString path;
        QByteArray damaged;
        QString told;
    } cases[] = {
        {"settings", platform::UserDefaults::standardFilePath(),
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str",
         "Vantry started with its default settings. The damaged file is kept as "},
        {"rules", VTTessaryRuleSet::defaultRulesFilePath(),
         "bplist00 this is not an archive at all, not even close........",
         "Vantry started with no rules. The damaged file is kept as "},
    };
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const QString socket = platform::instance::socketPathIn(platform::instance::instanceFolder());
    const QString document = file("shown.md", "# Shown\n\nText.\n");
    // One run with a document open until it answers (and, when `awaited` is given, until it has
    // said that), ended by SIGTERM; what it wrote to stderr.
    const auto run = [&](const QString& awaited) -> QString {
        QProcess process;
        process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
        process.setArguments({document});
        process.setProcessEnvironment(environment);
        process.start();
        // The caller then finds no kept copy, and its failure message shows this text.
        if (!process.waitForStarted(5000)) return QStringLiteral("not started");
        const auto killAtEnd = qScopeGuard([&] {
            if (process.state() == QProcess::NotRunning) return;
            process.kill();
            process.waitForFinished(10000);
        });
        // Both runs use the same connection name, so it has to be released at the end of each;
        // otherwise the second would be given the first run's connection.
        QDBusConnection probe = QDBusConnection::connectToBus(bus.address(), QStringLiteral("damaged-probe"));
        const auto cleanup = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("damaged-probe")); });
        QString said;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            // Reading empties the process's buffer, so each poll adds to what came before. A
            // message that arrives in two pieces is still found.
            said += QString::fromLocal8Bit(process.readAllStandardError());
            return platform::instance::isInstanceListening(socket) &&
                   probe.interface()
                       ->isServiceRegistered(QString::fromLatin1(platform::SessionBusCommands::kServiceName))
                       .value() &&
                   (awaited.isEmpty() || said.contains(awaited));
        })) << said.toStdString();
        ::kill(pid_t(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(testsupport::kEndsWithinMillis));
        EXPECT_EQ(process.exitCode(), 0);
        // What was written between the last poll and the exit is added, so a message repeated
        // while quitting is counted too.
        return said + QString::fromLocal8Bit(process.readAllStandardError());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QFileInfo info(c.path);
        // A lambda, because the folder is listed again after each run.
        const auto keptCopies = [&] {
            return QDir(info.absolutePath()).entryList({info.fileName() + ".damaged-*"}, QDir::Files);
        };
        // Copies may be there already, so the new one is found by comparing with this list and not
        // by expecting exactly one.
        const QStringList before = keptCopies();
        testsupport::writeFile(c.path, c.damaged);
        // Waiting for the message matters for the rules, which are read at the first render: the
        // socket and the bus can answer before that.
        const QString first = run(c.told);
        const QStringList kept = keptCopies();
        ASSERT_EQ(kept.size(), before.size() + 1) << first.toStdString();
        QString keptPath;
        for (const QString& name : kept)
            if (!before.contains(name)) keptPath = info.absolutePath() + "/" + name;
        const auto removeKept = qScopeGuard([&] { QFile::remove(keptPath); });
        // The copy has to hold the damaged bytes exactly, as it is all the user has left to repair
        // from.
        EXPECT_EQ(testsupport::readFile(keptPath), c.damaged);
        // The whole sentence is searched for, with the path of the copy that was actually made,
        // and a count of one rules out a repeated notice.
        EXPECT_EQ(first.count(c.told + keptPath + "."), 1) << first.toStdString();
        // The null string means that no message is awaited, so this run ends once the socket and
        // the bus answer.
        const QString second = run(QString());
        EXPECT_FALSE(second.contains("damaged")) << second.toStdString();
        // A second copy would mean that the file left by the first run was itself taken for
        // damaged.
        EXPECT_EQ(keptCopies().size(), kept.size());
    }
}

// A file whose name is not UTF-8 cannot be kept in the application's text: it is refused by a
// message naming it (its stray bytes as \\xNN), on the command line and in a request handed to
// the running instance, and never opened as the name it would have turned into.
TEST_F(Launch, ANameThatIsNotUTF8IsRefusedByNameAndNoOtherFileIsOpened) {
    const QString folder = testsupport::scratchDir("names");
    // C3 A9 is a valid "é", while the FF after it cannot be decoded. The name thus holds one
    // sequence that must be shown as a letter and one that must be shown as an escape.
    const QByteArray raw = QFile::encodeName(folder) + "/caf\xC3\xA9\xFF.md";
    // The file is made with the system call because a name passed through QString would lose the
    // stray byte.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Decoding turns the stray byte into the replacement character, which is a different but valid
    // file name. Creating that file too gives a wrong conversion something to open, so the mistake
    // could not hide behind a missing file.
    const QString lossy = testsupport::writeFile(QString::fromUtf8(raw), "the other file");
    // The valid part of the name appears as it is, and the bad byte as the four characters \xFF.
    const QString expected = QStringLiteral("the name \u201c%1/caf\u00e9\\xFF.md\u201d is not valid UTF-8").arg(folder);

    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess running;
    running.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
    running.setProcessEnvironment(environment);
    running.start();
    ASSERT_TRUE(running.waitForStarted(5000));
    const auto killAtEnd = qScopeGuard([&] {
        if (running.state() == QProcess::NotRunning) return;
        running.kill();
        running.waitForFinished(10000);
    });
    const QString socket = platform::instance::socketPathIn(platform::instance::instanceFolder());
    QDBusConnection probe = QDBusConnection::connectToBus(bus.address(), QStringLiteral("names-probe"));
    const auto cleanup = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("names-probe")); });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return platform::instance::isInstanceListening(socket) &&
               probe.interface()->isServiceRegistered(QString::fromLatin1(platform::SessionBusCommands::kServiceName)).value();
    }));

    // Handed over as a URL: the running instance refuses it with the reason.
    const platform::instance::ForwardResult handed = platform::instance::forwardToRunningInstance(
        socket, {QStringLiteral("file://") + QString::fromLatin1(raw.toPercentEncoding("/"))});
    // The byte travels as %FF in the address, since percent-encoding works on the raw bytes and
    // leaves the slashes alone. The instance must therefore reply, and the refusal must be its own
    // rather than a failed connection.
    EXPECT_EQ(handed.status, platform::instance::ForwardStatus::Replied);
    EXPECT_EQ(handed.reply, platform::instance::Reply::Failure);
    EXPECT_TRUE(handed.reason.contains(expected)) << handed.reason.toStdString();

    // Typed on the command line: the bytes as the shell passes them.
    QProcess typed;
    typed.setProcessEnvironment(environment);
    // QProcess takes its arguments as QString, which cannot hold the stray byte, so the shell
    // makes it: printf turns \303\251\377 into the three bytes. The executable is $0 and the
    // escaped path $1, and exec puts Vantry in the shell's place, so the exit code read below is
    // Vantry's own.
    typed.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf \"$1\")\""),
                                            QStringLiteral(VANTRY_EXECUTABLE), folder + QStringLiteral("/caf\\303\\251\\377.md")});
    ASSERT_TRUE(typed.waitForFinished(testsupport::kEndsWithinMillis));
    // The refusal ends this process with an exit code of its own, while the instance already
    // running carries on.
    EXPECT_EQ(typed.exitCode(), 2);
    const QString said = QString::fromUtf8(typed.readAllStandardError());
    EXPECT_TRUE(said.contains(expected)) << said.toStdString();

    ::kill(pid_t(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(testsupport::kEndsWithinMillis));
    EXPECT_EQ(running.exitCode(), 0);
    // The file with the similar name still has its contents after both attempts.
    EXPECT_EQ(testsupport::readFile(lossy), "the other file");
}

TEST_F(Launch, RestorePreviousSessionReopensTheSavedWindowsAndEndsWithRestoration) {
    const QString a = file("a.md"), b = file("b.md"), c3 = file("c.md");
    {
        AppController& first = makeController();
        // This mode makes new windows join as tabs, so that there is a group to save.
        defaults().setInteger(2, "documentTabbingMode");
        defaults().setBool(false, "showQuickOverviewOnLaunch");
        first.launch();
        advance(0);
        // The files are opened one at a time, with the clock moved on in between, so that the
        // order of windows and tabs is fixed as a, b, c.
        first.vt_openDocumentPaths({a});
        advance(100);
        first.vt_openDocumentPaths({b});
        advance(100);
        first.vt_openDocumentPaths({c3});
        advance(100);
        ASSERT_EQ(documents->documents().size(), 3);
        // Tabs: a and b together (new windows join in the preferred mode), c on its own.
        auto* cWindow = qobject_cast<QWidget*>(documents->documentForURL(QUrl::fromLocalFile(c3)));
        platform::WindowTabGroup::removeFromGroup(cWindow);
        // Position and size are set to known values, so a restored window in its default place
        // cannot pass for a right one.
        cWindow->setGeometry(50, 60, 500, 400);
        cWindow->show();
        // The state is saved while the windows are still open, as the next step closes them.
        ASSERT_TRUE(first.saveSessionState());
        for (QObject* d : documents->documents()) qobject_cast<QWidget*>(d)->close();
        // The first controller has to be gone before the second is made, as two runs of the
        // application would not share one.
        controller.reset();
    }
    // Makes the second launch one that follows a crash and so asks whether to restore.
    testsupport::writeFile(AppController::crashMarkerPath(), "1");
    defaults().setBool(true, "NSQuitAlwaysKeepsWindows");
    // A new recorder starts without any opens, so the paths compared below come from the
    // restoration alone.
    documents = std::make_shared<RecordingDocuments>();
    prompter->alertAnswers = {kAlertFirstButtonReturn};  // "Restore Previous Session"
    AppController& c = makeController();
    bool restored = false;
    // The observer is added before the launch, so the notice cannot be missed even if restoration
    // ends early.
    platform::NotificationCenter::defaultCenter().addObserver(
        AppController::kRestorationFinishedNotification,
        [&](const platform::Notification&) { restored = true; });
    c.launch();
    EXPECT_TRUE(c.isRestoringFromCrash());
    // Restoration needs the test clock's timers as well as real events, so each poll also runs the
    // timers that are due.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(0);
        return restored;
    }));
    EXPECT_FALSE(c.isRestoringFromCrash());  // cleared by the end of restoration
    // The order matters as well as the set: the windows come back in the order in which they were
    // saved.
    EXPECT_EQ(documents->openedPaths(), (QStringList{a, b, c3}));
    auto* aw = qobject_cast<QWidget*>(documents->documentForURL(QUrl::fromLocalFile(a)));
    auto* bw = qobject_cast<QWidget*>(documents->documentForURL(QUrl::fromLocalFile(b)));
    auto* cw = qobject_cast<QWidget*>(documents->documentForURL(QUrl::fromLocalFile(c3)));
    ASSERT_TRUE(aw && bw && cw);
    auto* group = platform::WindowTabGroup::tabGroupForWindow(aw);
    ASSERT_NE(group, nullptr);
    // The tabs keep their order, a before b.
    EXPECT_EQ(group->windows(), (QList<QWidget*>{aw, bw}));
    // A window on its own belongs to no group at all, not to a group of one.
    EXPECT_EQ(platform::WindowTabGroup::tabGroupForWindow(cw), nullptr);
    EXPECT_EQ(cw->geometry(), QRect(50, 60, 500, 400));
}

TEST_F(Launch, RestorationFlagEndsAfterThreeSecondsWhenNothingIsRestored) {
    testsupport::writeFile(AppController::crashMarkerPath(), "1");
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    AppController& c = makeController();
    // Just the first phase of the launch runs here, so nothing is restored and no end of
    // restoration is announced. The time limit is then the one thing that can clear the flag.
    c.applicationWillFinishLaunching();
    EXPECT_TRUE(c.isRestoringFromCrash());
    // At 2999 ms the flag must still stand, and one more millisecond reaches the limit.
    advance(2999);
    EXPECT_TRUE(c.isRestoringFromCrash());
    advance(1);
    EXPECT_FALSE(c.isRestoringFromCrash());
}

TEST_F(Launch, ADamagedSessionFileIsMovedAside) {
    const QString session = AppController::sessionFilePath();
    // The property list breaks off before its closing tags, so it cannot be parsed.
    testsupport::writeFile(session, "<plist><dict><key>x</key>");
    AppController& c = makeController();
    bool finished = false;
    c.restoreSessionState([&] { finished = true; });
    // The callback has run by the time the call returns, without the clock being moved. A launch
    // that waits for the end of restoration is thus not held up by a damaged file.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(QFileInfo::exists(session));
    // The file is renamed, not deleted, so what it held can still be looked at.
    const QStringList aside = QDir(platform::supportFolder()).entryList({"session.plist.damaged-*"});
    EXPECT_EQ(aside.size(), 1);
    EXPECT_TRUE(documents->opens.empty());
}

TEST_F(Launch, RegistersTheDefaultsTableAndNormalisesStoredValues) {
    // The values stored here are old or inconsistent ones, put in before the launch so that its
    // migrations have something to work on.
    defaults().setObject(QStringLiteral("CommonMark"), "defaultProcessor");
    defaults().setBool(true, "useCustomMarkdownProcessor");
    defaults().setBool(true, "customProcessorDefault");
    // A processor path of nothing but spaces counts as none, which is why both switches for the
    // custom processor are expected to be off afterwards.
    defaults().setObject(QStringLiteral("   "), "customMarkdownProcessor");
    defaults().setObject(QStringLiteral(" md , txt,markdown "), "folderPreviewExtensions");
    defaults().setObject(QVariantList{"stale"}, "syntaxStyles");
    AppController& c = makeController();
    c.launch();

    // Reads the registered values alone, without the stored ones, so the count is not affected by
    // what the test has stored.
    const QVariantMap registered = defaults().registrationDomain();
    EXPECT_EQ(registered.size(), kVTRegisteredDefaultsCount);
    // The old name of the processor is replaced by its present one, and the flag for MultiMarkdown
    // follows that choice.
    EXPECT_EQ(defaults().stringForKey("defaultProcessor"), "CommonMark (GFM)");
    EXPECT_FALSE(defaults().boolForKey("isMultiMarkdownDefault"));
    EXPECT_FALSE(defaults().boolForKey("useCustomMarkdownProcessor"));
    EXPECT_FALSE(defaults().boolForKey("customProcessorDefault"));
    // " md , txt,markdown " is split at the commas and each part trimmed, which gives three
    // entries in their old order.
    EXPECT_EQ(defaults().arrayForKey("folderPreviewExtensionsArray"),
              (QVariantList{"md", "txt", "markdown"}));
    // The old key is overwritten with this word, which marks the list as moved.
    EXPECT_EQ(defaults().stringForKey("folderPreviewExtensions"), "DEPRECATED");
    // The stored list is replaced at launch, so an outdated one does not stay in force.
    EXPECT_NE(defaults().arrayForKey("syntaxStyles"), QVariantList{"stale"});
    EXPECT_FALSE(defaults().boolForKey("firstRun"));
    EXPECT_TRUE(c.isFinishedLaunching());
    EXPECT_TRUE(QFileInfo::exists(AppController::crashMarkerPath()));
    EXPECT_EQ(testsupport::readFile(AppController::crashMarkerPath()), "1");
    // The example stylesheet and the "customCSS" entry that names it.
    const QString example = platform::supportFolder() + "/Custom CSS Styles/Custom Example.css";
    EXPECT_TRUE(QFileInfo::exists(example));
    EXPECT_TRUE(defaults().boolForKey("customCSSCreated"));
    EXPECT_EQ(defaults().arrayForKey("customCSS").value(0).toMap().value("path").toString(), example);
    EXPECT_FALSE(defaults().stringForKey("avoidWords").isEmpty());
}

// The example stylesheet made at the first launch on a full disk: no cut copy is left to stand as
// a style, and it is not marked as made, so a later launch with room makes it whole.
TEST_F(Launch, TheExampleStylesheetIsMadeWholeOrNotAtAll) {
    const QString folder = platform::supportFolder() + "/Custom CSS Styles";
    const QString example = folder + "/Custom Example.css";
    // The disk covers just the stylesheet folder, so the preferences can still be written and the
    // missing flag is not itself a result of the full disk.
    testsupport::SmallDisk disk(folder, 64 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    ASSERT_TRUE(disk.fill(256));
    // The launch goes through although the stylesheet cannot be written.
    makeController().launch();
    EXPECT_FALSE(QFileInfo::exists(example)) << QFileInfo(example).size();
    EXPECT_FALSE(defaults().boolForKey("customCSSCreated"));

    // Deleting the filler gives the room back, which stands for the user having freed some space.
    ASSERT_TRUE(QFile::remove(folder + "/.filler"));
    // A new launch in the same folders. It tries again because the flag was not set the first
    // time; had it been, the stylesheet would stay missing for good.
    makeController().launch();
    // Compared byte for byte with the resource, so a shortened copy would not pass.
    EXPECT_EQ(testsupport::readFile(example),
              testsupport::readFile(platform::ResourceLocator::resourcePath("custom", "css")));
    EXPECT_TRUE(defaults().boolForKey("customCSSCreated"));
}

TEST_F(Launch, AnEmptyLegacyExtensionListStaysEmpty) {
    // Splitting an empty text at commas gives one empty entry, not none, so this case has to be
    // told apart for the list to come out empty.
    defaults().setObject(QString(""), "folderPreviewExtensions");
    makeController().launch();
    EXPECT_EQ(defaults().arrayForKey("folderPreviewExtensionsArray"), QVariantList());
}

TEST(RegisteredDefaults, TableHasEveryKeyWithItsValue) {
    // The values that depend on the machine are passed in, so the table can be checked against
    // fixed texts.
    VTRegisteredDefaultsInputs inputs;
    inputs.customStylesFolder = "/styles";
    inputs.mathJaxBase = "file:///res/MathJax/es5/";
    const QVariantMap table = VTRegisteredDefaultsTable(inputs);
    EXPECT_EQ(table.size(), kVTRegisteredDefaultsCount);
    // The front end registers a share of the same keys: the same values, nothing more.
    const QVariantMap frontEnd = OstrelVantry::registeredDefaults();
    // Two parts of the program register defaults for the same keys. If their values differed, the
    // one in force would depend on which registered last.
    for (auto it = frontEnd.constBegin(); it != frontEnd.constEnd(); ++it) {
        ASSERT_TRUE(table.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(table.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(VTRegisteredDefaultsForLaunch(inputs).size(), kVTRegisteredDefaultsCount);

    // A store of its own on a new file holds nothing but the registered values, so the getters
    // below cannot pick up a stored one.
    platform::UserDefaults d(testsupport::scratchDir() + "/d.plist");
    d.registerDefaults(table);
    EXPECT_EQ(d.integerForKey("documentTabbingMode"), 1);
    EXPECT_EQ(d.integerForKey("debugLevel"), 3);
    EXPECT_EQ(d.doubleForKey("renderTimeBudget"), 20.0);
    EXPECT_EQ(d.integerForKey("renderMemoryBudget"), 2048);
    EXPECT_EQ(d.stringForKey("defaultProcessor"), "MultiMarkdown");
    // The default is a text with a trailing "f", so it is read both ways: the text is unchanged,
    // and as a number it gives 1.0.
    EXPECT_EQ(d.stringForKey("textZoom"), "1.0f");
    EXPECT_DOUBLE_EQ(d.doubleForKey("textZoom"), 1.0);
    EXPECT_FALSE(d.boolForKey("syntaxHighlightOnlyLang"));
    EXPECT_EQ(d.dictionaryForKey("envVars").value("PATH").toString(), "/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(d.stringForKey("headerFooterFontColor"), "#000000");
    EXPECT_EQ(d.stringForKey("mathJaxCDNBase"), "file:///res/MathJax/es5/");
    EXPECT_EQ(d.arrayForKey("folderPreviewExtensionsArray").size(), 15);
    EXPECT_EQ(d.arrayForKey("customCSS").value(0).toMap().value("name").toString(),
              "Custom CSS Example");
}

TEST_F(Launch, QuitKeepsTheWindowsOnlyWhenRestoringIsOn) {
    // The order counts: the pass with restoring on leaves a session file, and the pass with it off
    // must then end without one, so an old session cannot come back later.
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        // Each pass gets its own recorder and controller, so windows of the first are not counted
        // or saved in the second.
        documents = std::make_shared<RecordingDocuments>();
        AppController& c = makeController();
        defaults().setBool(false, "showQuickOverviewOnLaunch");
        defaults().setBool(restore, "restoreWindowsOnLaunch");
        c.launch();
        advance(0);
        const QString a = file("a.md");
        c.vt_openDocumentPaths({a});
        advance(100);
        c.terminate();
        EXPECT_EQ(defaults().boolForKey("NSQuitAlwaysKeepsWindows"), restore);
        EXPECT_FALSE(QFileInfo::exists(AppController::crashMarkerPath()));
        // The saved file is read as a property list, so it has to be well formed and not merely
        // present.
        const VTResult<QVariant> saved = platform::PropertyList::readFile(AppController::sessionFilePath());
        if (restore) {
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved.value->toMap().value("documents").toList().value(0).toMap().value("path"), a);
        } else {
            EXPECT_FALSE(saved);
        }
        // The windows are closed and the controller dropped by hand, because the fixture cleans up
        // after the test and not between passes.
        for (QObject* d : documents->documents()) qobject_cast<QWidget*>(d)->close();
        controller.reset();
    }
}

TEST_F(Launch, AScriptsQuitOnTheBusEndsVantry) {
    // A script opens a document, asks over the session bus to quit, and sees Vantry exit: the
    // answer comes first, then the windows close (no question without unsaved changes).
    const QString document = testsupport::writeFile(testsupport::scratchDir("docs") + "/note.md", "# Note\n");
    exporttest::RunningVantry vantry({document});
    ASSERT_TRUE(vantry.started()) << vantry.log().toStdString();
    exporttest::RunReply reply;
    // Waits for the answer and for the exit; a process that died without replying would fail on
    // the reply below.
    EXPECT_TRUE(vantry.quitAndWaitForExit(&reply)) << vantry.log().toStdString();
    EXPECT_TRUE(reply.answered);
    EXPECT_FALSE(reply.isError) << reply.error.toStdString();
}

TEST_F(Launch, AConvertToWhoseFileCannotBeOpenedIsABusErrorWithTheReasonAndAsksNothing) {
    // The file exists, but a file in the Trash is not opened: the script hears why, and no
    // alert holds its call (nobody may be there to close one).
    const QString docs = testsupport::scratchDir("docs");
    const QString document = testsupport::writeFile(docs + "/note.md", "# Note\n");
    const QString trashed = testsupport::writeFile(docs + "/.Trash/old.md", "# Old\n");
    exporttest::RunningVantry vantry({document});
    ASSERT_TRUE(vantry.started()) << vantry.log().toStdString();
    // The call gets twice the usual time limit, so a call held by an alert shows up as unanswered
    // instead of blocking the test.
    const exporttest::RunReply reply =
        vantry.runApplication("convert to", "file://" + trashed,
                              {{"Format", "html"}, {"OutputPath", docs + "/old.html"}},
                              std::chrono::seconds(2 * testsupport::kEndsWithinMillis / 1000));
    // Fatal, because without an answer there is no error text to look at. The log is printed to
    // show where the call stopped.
    ASSERT_TRUE(reply.answered) << "the call is held" << vantry.log().toStdString();
    EXPECT_TRUE(reply.isError);
    EXPECT_TRUE(reply.error.contains("Export failed: The file is in the Trash.")) << reply.error.toStdString();
    // A refused export leaves no output behind, not even an empty file.
    EXPECT_FALSE(QFileInfo::exists(docs + "/old.html"));
    // Vantry goes on answering scripts.
    exporttest::RunReply quit;
    EXPECT_TRUE(vantry.quitAndWaitForExit(&quit)) << vantry.log().toStdString();
    EXPECT_TRUE(quit.answered);
}

TEST_F(Launch, ATerminationSignalQuitsCleanly) {
    QProcess process;
    process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    const QString socket = platform::instance::socketPathIn(platform::instance::instanceFolder());
    // The marker is seen to exist before the signal is sent, so that its absence at the end means
    // it was removed and not that it was never written.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return QFileInfo::exists(AppController::crashMarkerPath()) &&
                   platform::instance::isInstanceListening(socket);
        },
        60s));
    process.terminate();  // SIGTERM, as a logout sends
    ASSERT_TRUE(process.waitForFinished(testsupport::kEndsWithinMillis));
    // A process that SIGTERM ends by its default action counts as crashed in Qt, so this shows
    // that the signal was handled.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(AppController::crashMarkerPath()));
}

// A termination signal while a long PDF import runs: the conversion is cancelled after the page
// it is on, so Vantry ends cleanly long before the conversion could have (its file is never
// written).
TEST_F(Launch, ATerminationSignalDuringALongImportEndsVantry) {
    const QString pdf = docsDir + "/long report.pdf";
    {
        // The inner block ends the painter first and then the writer, which completes the PDF
        // before the process is started on it.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A5));
        // At 72 dots per inch one unit is one point, so the text at 40, 60 falls well within an A5
        // page.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 1; page <= 5000; ++page) {
            // The writer starts out with its first page, so a new one is asked for from the second
            // on; otherwise the document would open with a blank page.
            if (page > 1) writer.newPage();
            painter.drawText(40, 60, QStringLiteral("Page %1 of the long report.").arg(page));
        }
    }
    QProcess process;
    process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
    process.setArguments({pdf});
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    // The conversion has begun once its folder holds the placeholder and the assets folder.
    QString converted;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The conversion's folder has a name the test does not know, so the whole cache is
            // searched for the Markdown file named after the PDF.
            for (QDirIterator it(platform::cacheFolder(), {QStringLiteral("long report.md")}, QDir::Files,
                                 QDirIterator::Subdirectories);
                 it.hasNext();) {
                const QString path = it.next();
                // The file by itself could be seen before the assets folder exists. Having both is
                // the sign that the conversion is under way.
                if (QFileInfo(QFileInfo(path).absolutePath() + QStringLiteral("/assets")).isDir()) {
                    converted = path;
                    return true;
                }
            }
            return false;
        },
        60s));
    process.terminate();
    // The time allowed is the usual one for quitting, so a quit that waited for all 5000 pages
    // would run over it.
    ASSERT_TRUE(process.waitForFinished(testsupport::kEndsWithinMillis));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    QFile file(converted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file still holds the placeholder text: neither a finished conversion nor the pages done
    // so far were written to it.
    EXPECT_EQ(file.readAll(), QByteArray("## Converting Document\n\n"));
}

// Quitting removes what the conversions of opened documents left in the cache (the Word
// documents' pictures, the books, the unpacked bundles), and nothing else there.
TEST_F(Launch, QuitRemovesTheConversionsCacheFolders) {
    const QString watchers = QDir(platform::cacheFolder()).filePath("Watchers");
    // These folders are recognised by name: a "docx-" or "epub-" prefix, or ".textpack-" followed
    // by sixteen hexadecimal digits.
    const QStringList removed = {"docx-3f2a9c", "epub-77aa01", "Notes.textpack-0123456789abcdef"};
    // Near misses that have to stay: another kind of folder, one without a known prefix, and a
    // textpack name whose ending is not hexadecimal.
    const QStringList kept = {"PDF/1234", "Notes-assets", "Report.textpack-notahash"};
    // Each folder gets a file, so removing it takes a recursive delete, and for the kept ones the
    // contents can be checked as well.
    for (const QString& folder : removed + kept)
        testsupport::writeFile(watchers + "/" + folder + "/picture.png", "png");
    const QString outside = testsupport::writeFile(testsupport::scratchDir("outside") + "/keep.png", "png");
    // The link's name matches a removed pattern, but it leads out of the cache. A removal that
    // followed it would delete the picture in the other folder.
    ASSERT_TRUE(QFile::link(QFileInfo(outside).absolutePath(), watchers + "/docx-link"));
    AppController& c = makeController();
    // The controller quits without having been launched, so the removal belongs to quitting itself
    // and does not rest on anything set up at launch.
    c.terminate();
    for (const QString& folder : removed) EXPECT_FALSE(QFileInfo::exists(watchers + "/" + folder)) << folder.toStdString();
    for (const QString& folder : kept)
        EXPECT_TRUE(QFileInfo::exists(watchers + "/" + folder + "/picture.png")) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside));
}
