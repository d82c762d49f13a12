// Child processes: argument lists, environment, input and output pipes, exit status,
// start errors, time-out, cancel and output limits, with real /bin/sh scripts.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/core/ChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Writes body between a #!/bin/sh line and a closing newline, so that the kernel can start the
// file directly and hand it to the shell. The result is the path to give to ChildProcess;
// arguments passed to the child then show up in body as $1, $2 and "$@". Calls that share a folder
// and a name write the same file, so a test needing two tools at once must name them apart.
QString script(const QString& body, const QString& name = "tool.sh") {
    QString path = testsupport::writeFile(testsupport::scratchDir() + "/" + name,
                                          "#!/bin/sh\n" + body.toUtf8() + "\n");
    // A script without an execute bit cannot be started: StartErrorsAreReportedNotRaised expects
    // ChildProcessNotExecutable for just such a file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A zombie no longer runs; whether its new parent has reaped it yet does not matter.
bool processAlive(pid_t pid) {
    // Signal 0 delivers nothing and just checks that the pid can be signalled; a failure of the
    // call counts as not alive.
    if (::kill(pid, 0) != 0) return false;
    QByteArray stat = testsupport::readFile(QString("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "123 (sleep) Z 1" the last ')' is at index 10, and the state letter
    // two further on, at 12.
    qsizetype close = stat.lastIndexOf(')');
    // Text without a ')' counts as alive. The caller polls, so a process that vanished between the
    // two checks is found gone by kill() on the next round.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

}  // namespace

TEST(ChildProcess, PassesArgumentsVerbatimWithoutAShell) {
    const QStringList args = {"two words", "$HOME", "a;b", "*", "'q'", "\"dq\"", "", "é✓"};
    // The script prints each argument on a line of its own, and the quoted "$@" keeps the argument
    // boundaries. If a shell had split "two words" there would be one line more, an expanded $HOME
    // or * would change its line, and a dropped empty argument would lose the blank line before
    // the last one.
    ChildProcess p(script("printf '%s\\n' \"$@\""), args);
    ChildProcessResult r = p.run();
    ASSERT_TRUE(r.succeeded()) << r.error.message.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.standardOutput), args.join('\n') + '\n');
    EXPECT_TRUE(r.standardError.isEmpty());
}

TEST(ChildProcess, ReportsExitStatusAndSignals) {
    struct Case {
        const char* body;
        int exitCode;
        bool crashed;
        int signal;
    };
    // $$ is the shell's own pid, so in the last two rows the child itself dies from the signal
    // instead of reporting it as an exit code. Such a child has exitCode -1, crashed set and the
    // signal number filled in.
    const Case cases[] = {
        {"exit 0", 0, false, 0},
        {"echo oops >&2; exit 3", 3, false, 0},
        {"exit 255", 255, false, 0},
        {"kill -9 $$", -1, true, SIGKILL},
        {"kill -SEGV $$", -1, true, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ChildProcessResult r = ChildProcess(script(c.body), {}).run();
        EXPECT_TRUE(r.started);
        // A non-zero status or a death by signal is an outcome of the run, not an error: error
        // stays unset for all five rows.
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.crashed, c.crashed);
        EXPECT_EQ(r.signal, c.signal);
        // The -1 of the signal rows makes this comparison false as well, so one line covers both
        // kinds of failure.
        EXPECT_EQ(r.succeeded(), c.exitCode == 0);
    }
    EXPECT_EQ(ChildProcess(script("echo oops >&2; exit 3"), {}).run().standardError, "oops\n");
}

TEST(ChildProcess, EnvironmentIsExactWhenGivenAndInheritedOtherwise) {
    // The absolute path keeps the lookup out of this check, since the environment given next holds
    // no PATH.
    ChildProcess exact("/usr/bin/env", {});
    exact.setEnvironment({{"A", "1"}, {"B", "two words"}});
    // Compared as a whole: a single inherited variable would add a line and fail the test.
    EXPECT_EQ(exact.run().standardOutput, "A=1\nB=two words\n");

    // Changes the environment of the test process itself, which a child without setEnvironment()
    // receives.
    qputenv("VANTRY_CHILD_TEST", "inherited");
    ChildProcessResult r = ChildProcess("env", {}).run();  // found through PATH
    ASSERT_TRUE(r.succeeded()) << r.error.message.toStdString();
    EXPECT_TRUE(r.standardOutput.contains("VANTRY_CHILD_TEST=inherited\n"));

    ChildProcess bad("/usr/bin/env", {});
    // Environment entries travel as NAME=value strings, so this one would become "A=B=1" and be
    // read back as A with the value "B=1". It has to be refused before the start.
    bad.setEnvironment({{"A=B", "1"}});
    EXPECT_EQ(bad.run().error.code, ChildProcessInvalidArgument);
}

TEST(ChildProcess, StandardInputAndWorkingFolder) {
    ChildProcess cat("/bin/cat", {});
    // cat ends at end of file, so run() returns here because the pipe is closed after the last
    // byte of input.
    cat.setStandardInput(QString("line one\nzwei ✓\n"));
    EXPECT_EQ(QString::fromUtf8(cat.run().standardOutput), "line one\nzwei ✓\n");

    // Without input the child reads an empty stream instead of waiting on ours.
    ChildProcess noInput("/bin/cat", {});
    // Bounds the failure: if the child's input stayed open, cat would wait, the time-out would end
    // it and succeeded() would be false.
    noInput.setTimeout(5s);
    ChildProcessResult r = noInput.run();
    EXPECT_TRUE(r.succeeded());
    EXPECT_TRUE(r.standardOutput.isEmpty());

    QString dir = testsupport::scratchDir("work");
    ChildProcess pwd("/bin/pwd", {});
    pwd.setWorkingDirectory(dir);
    // pwd prints raw file name bytes, hence encodeName() on the expected side; trimmed() drops the
    // line end.
    EXPECT_EQ(pwd.run().standardOutput.trimmed(), QFile::encodeName(dir));

    ChildProcess missing("/bin/pwd", {});
    // The program exists and just the folder is missing, so the error is ChildProcessStartFailed
    // and not ChildProcessNotFound.
    missing.setWorkingDirectory(dir + "/nope");
    r = missing.run();
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error.code, ChildProcessStartFailed);
}

TEST(ChildProcess, StartErrorsAreReportedNotRaised) {
    QString dir = testsupport::scratchDir();
    QString plain = testsupport::writeFile(dir + "/plain.txt", "not a program");
    QString garbage = testsupport::writeFile(dir + "/garbage", "\x01\x02\x03 not runnable");
    // With the execute bit set, the file passes a permission check and is refused when the system
    // tries to run it, as it has neither a #! line nor a known binary format. plain.txt lacks the
    // bit and covers the earlier refusal.
    QFile::setPermissions(garbage, QFile::ReadOwner | QFile::ExeOwner);
    // A tool in a relative PATH entry (the current folder) is never picked up.
    QString local = script("echo local", "localtool");
    ChildProcess relative("localtool", {});
    relative.setEnvironment({{"PATH", "."}});
    // Makes "." the very folder that holds localtool, so a search that honoured the relative entry
    // would find it and the last check would fail.
    relative.setWorkingDirectory(QFileInfo(local).absolutePath());

    struct Case {
        QString program;
        int code;
    };
    // A bare name is looked up in PATH, a name with a slash is taken as a path, and a folder
    // exists but cannot be run. The last row holds a NUL: as a C string it would end after
    // "/bin/sh", and a program other than the one named would start.
    const Case cases[] = {
        {"vantry-no-such-tool-xyz", ChildProcessNotFound},
        {dir + "/missing", ChildProcessNotFound},
        {plain, ChildProcessNotExecutable},
        {dir, ChildProcessNotExecutable},
        {garbage, ChildProcessNotExecutable},
        {QString(), ChildProcessNotFound},
        {QString("/bin/sh") + QChar(0) + "x", ChildProcessInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        ChildProcessResult r = ChildProcess(c.program, {}).run();
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.error.domain, kChildProcessErrorDomain);
        EXPECT_EQ(r.error.code, c.code) << r.error.message.toStdString();
        EXPECT_FALSE(r.error.message.isEmpty());
        EXPECT_FALSE(r.succeeded());
    }
    EXPECT_EQ(relative.run().error.code, ChildProcessNotFound);
}

TEST(ChildProcess, TimeOutEndsTheWholeProcessGroup) {
    // The script writes the pid of its background sleep here, so the test can check on a process
    // that ChildProcess did not start itself.
    QString pidFile = testsupport::scratchDir() + "/bg.pid";
    // The helper ignores SIGTERM, so only SIGKILL after the grace period ends it.
    ChildProcess p(script("trap '' TERM; sleep 30 & echo $! > \"$1\"; while :; do sleep 1; done"),
                   {pidFile});
    // SIGTERM is due at about 300 ms and SIGKILL about 200 ms later. An ignored signal stays
    // ignored across fork and exec, so the background sleep inherits the trap and survives the
    // first signal too.
    p.setTimeout(300ms);
    p.setTerminationGrace(200ms);
    QElapsedTimer clock;
    clock.start();
    ChildProcessResult r = p.run();
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);  // the helper never ends by itself
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.crashed);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.succeeded());
    pid_t bg = testsupport::readFile(pidFile).trimmed().toInt();
    // An empty or unreadable pid file gives 0, and kill(0, ...) addresses the caller's own process
    // group instead of one process.
    ASSERT_GT(bg, 0);
    // Killing just the shell would leave this sleep running for 30 seconds. It is polled because
    // its end may become visible a little after run() returns.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !processAlive(bg); }, 60s));

    // Without a trap SIGTERM is enough; the reported signal shows that the run ended within the
    // grace period, before any SIGKILL.
    ChildProcess polite(script("sleep 30"), {});
    polite.setTimeout(200ms);
    r = polite.run();
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGTERM);
}

TEST(ChildProcess, CancelFromAnotherThreadAndRunOffTheMainThread) {
    // The script prints before it touches this file, so once the file exists "started" is already
    // in the pipe and must appear in the output of the cancelled run.
    const QString mark = testsupport::scratchDir() + "/started";
    // Far longer than the bound below: only the cancel ends it in time.
    ChildProcess p(script("echo started; touch \"$1\"; sleep 300"), {mark});
    ChildProcessResult r;
    QElapsedTimer clock;
    clock.start();
    // r is written by the worker and must not be read before join(), which also makes the write
    // visible here.
    std::thread worker([&] { r = p.run(); });  // no event loop on this thread
    // Cancelled once the child has said it started.
    EXPECT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(mark); }, 60s));
    // The wait above uses EXPECT and not ASSERT, so a failure still gets here: leaving the test
    // with a joinable std::thread would terminate the program.
    p.cancel();
    worker.join();
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.standardOutput, "started\n");

    ChildProcessResult again = p.run();  // a cancelled object does not start again
    EXPECT_TRUE(again.cancelled);
    EXPECT_FALSE(again.started);
}

TEST(ChildProcess, LargeInputAndOutputNeverDeadlock) {
    // Far more than a pipe holds. Writing all input first, or draining one output before the
    // other, would leave both sides blocked on full pipes.
    const int size = 10 * 1024 * 1024;
    // Echoes 10 MB of input to stdout while writing 10 MB to stderr at the same time.
    ChildProcess both(script("head -c " + QString::number(size) + " /dev/zero >&2 & cat; wait"),
                      {});
    QByteArray input(size, 'x');
    both.setStandardInput(input);
    both.setTimeout(20s);
    ChildProcessResult r = both.run();
    ASSERT_TRUE(r.succeeded()) << r.error.message.toStdString();
    EXPECT_EQ(r.standardOutput.size(), size);
    EXPECT_EQ(r.standardOutput, input);
    EXPECT_EQ(r.standardError.size(), size);

    // A child that never reads its input must not block us or kill us with SIGPIPE.
    ChildProcess ignores(script("sleep 0.1; echo done"), {});
    // Most of the 10 MB is still unwritten when the child exits and the pipe breaks. That must
    // count as the child's choice, not as an error of the run.
    ignores.setStandardInput(input);
    ignores.setTimeout(10s);
    r = ignores.run();
    EXPECT_TRUE(r.succeeded()) << r.error.message.toStdString();
    EXPECT_EQ(r.standardOutput, "done\n");
}

TEST(ChildProcess, DoesNotWaitForDescendantsHoldingTheOutput) {
    // The descendant outlives the bound below by far.
    ChildProcess p(script("sleep 300 & echo $$"), {});
    QElapsedTimer clock;
    clock.start();
    ChildProcessResult r = p.run();
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);
    EXPECT_TRUE(r.succeeded());
    pid_t group = r.standardOutput.trimmed().toInt();
    // A negative pid signals a whole group, here the one led by the shell, which removes the
    // leftover sleep. The guard matters because unparsable output gives 0, and kill(0, ...) would
    // hit the test's own group.
    if (group > 0) ::kill(-group, SIGKILL);
}

TEST(ChildProcess, OutputBeyondTheLimitIsAnError) {
    // The sleep keeps the child alive after its output, so a run that merely stopped reading would
    // last until the 10 second time-out. With timedOut false, it was the limit that ended it.
    ChildProcess p(script("head -c 5000000 /dev/zero; sleep 30"), {});
    p.setOutputLimit(1000000);
    p.setTimeout(10s);
    ChildProcessResult r = p.run();
    EXPECT_EQ(r.error.code, ChildProcessOutputTooLarge);
    // Of the 5,000,000 bytes exactly the limit is kept, so a caller can still use the beginning of
    // the output.
    EXPECT_EQ(r.standardOutput.size(), 1000000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
}
