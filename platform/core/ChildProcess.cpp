/*
 * Starts a program with posix_spawn, feeds its input and collects its output in one poll loop on
 * the calling thread, and reports the outcome as a ChildProcessResult. run() first checks the
 * arguments and resolves the program through findExecutable(), then connects the pipes and loops
 * until the child has exited. Over-long output, a time-out and a cancel share one path there:
 * SIGTERM to the child's process group, then SIGKILL once the grace period is over. The child is
 * reaped only after the last signal has been sent, because its pid also names the group.
 */
#include "platform/core/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/core/Log.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Searched when PATH is missing or empty, in the given environment or in ours.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr size_t kChunk = 64 * 1024;

VTError makeError(int code, const QString& message) {
    return VTError(QString::fromLatin1(kChildProcessErrorDomain), code, message);
}

// A child that stops reading its input must not end us: writes to its pipe then fail with
// EPIPE instead. An existing handler is left alone.
void ignoreSigpipeOnce() {
    // Signal dispositions belong to the whole process and run() may be active on several threads,
    // so the check and the change happen exactly once.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO))
            ::signal(SIGPIPE, SIG_IGN);
    });
}

// Folders usually carry the execute bit too, so access() alone would accept them; stat() follows
// links, so a link to a program counts.
bool isExecutableFile(const QByteArray& path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

// "tools/run" with the working folder "/srv/job" gives "/srv/job/tools/run". The result has to be
// absolute because the child changes folder before it executes the path.
QString absoluteIn(const QString& path, const QString& workingDirectory) {
    if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
    QString base = workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory;
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

// "/opt/bin::bin:/usr/bin" yields "/opt/bin" and "/usr/bin". A given environment without PATH
// falls back to the default folders, not to our own PATH.
QStringList searchFolders(const std::optional<QMap<QString, QString>>& environment) {
    QString path =
        environment ? environment->value(QStringLiteral("PATH")) : qEnvironmentVariable("PATH");
    if (path.isEmpty()) path = QString::fromLatin1(kDefaultPath);
    QStringList out;
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir)) out.append(dir);  // never the current folder
    return out;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Resetting the caller's variable makes a second call harmless; otherwise it could close a
// descriptor that another thread had since been given under the same number.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// One output pipe of the child. The sink is a byte array inside run()'s result and is not owned
// here; an fd of -1 means the pipe is closed and no longer polled.
struct Stream {
    int fd = -1;
    QByteArray* sink = nullptr;
    bool overLimit = false;
};

// Reads what is available (at most a few MB per call, so a writer faster than us cannot hold
// us here); false once the stream is at its end or failed.
bool drain(Stream& s, qint64 limit) {
    char buf[kChunk];
    for (int round = 0; round < 64; ++round) {
        ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n > 0) {
            // With a limit of 100 bytes, 90 stored and 30 read, room is 10: ten bytes are kept and
            // overLimit is set. Exactly 10 read would fit without setting it.
            qint64 room = limit - s.sink->size();
            if (room > 0) s.sink->append(buf, int(std::min<qint64>(room, n)));
            if (n > room) s.overLimit = true;  // the rest is dropped while the child ends
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // end of file or an error
    }
    // The round limit was reached with data possibly still waiting; the stream stays open and the
    // next poll reports it again.
    return true;
}

}  // namespace

QString ChildProcess::findExecutable(const QString& program,
                                     const std::optional<QMap<QString, QString>>& environment,
                                     const QString& workingDirectory) {
    if (program.isEmpty()) return QString();
    if (program.contains(QLatin1Char('/'))) {
        QString path = absoluteIn(program, workingDirectory);
        return isExecutableFile(QFile::encodeName(path)) ? path : QString();
    }
    // The first usable match wins; a file of that name that cannot be executed does not end the
    // search, so a later folder can still supply the program.
    for (const QString& dir : searchFolders(environment)) {
        QString candidate = dir + QLatin1Char('/') + program;
        if (isExecutableFile(QFile::encodeName(candidate))) return candidate;
    }
    return QString();
}

ChildProcessResult ChildProcess::run() {
    ChildProcessResult r;
    // No method clears the flag, so a cancelled object returns here on each later run(), with
    // started false and no error set.
    if (m_cancelled.load()) {
        r.cancelled = true;
        return r;
    }
    const QString shown = m_program.isEmpty() ? QStringLiteral("(none)") : m_program;

    // Arguments travel as C strings: an embedded NUL would silently cut them.
    auto hasNul = [](const QString& s) { return s.contains(QChar(0)); };
    bool invalid = hasNul(m_program) || hasNul(m_workingDirectory);
    // Environment keys are held to more than arguments: an empty key or one containing "=" could
    // not be told apart from its value in a "key=value" entry.
    for (const QString& a : m_arguments) invalid = invalid || hasNul(a);
    if (m_environment)
        for (auto it = m_environment->cbegin(); it != m_environment->cend(); ++it)
            invalid = invalid || hasNul(it.key()) || hasNul(it.value()) || it.key().isEmpty() ||
                      it.key().contains(QLatin1Char('='));
    if (invalid) {
        r.error = makeError(ChildProcessInvalidArgument,
                            QStringLiteral("“%1” cannot be started: an argument or environment "
                                           "entry is not valid.")
                                .arg(shown));
        return r;
    }

    if (!m_workingDirectory.isEmpty() && !QFileInfo(m_workingDirectory).isDir()) {
        r.error = makeError(ChildProcessStartFailed,
                            QStringLiteral("The working folder “%1” for “%2” does not exist.")
                                .arg(m_workingDirectory, shown));
        return r;
    }

    // Resolve the program here so that a missing and an unusable one are told apart.
    QString path = findExecutable(m_program, m_environment, m_workingDirectory);
    if (path.isEmpty()) {
        QStringList candidates;
        if (m_program.contains(QLatin1Char('/')))
            candidates.append(absoluteIn(m_program, m_workingDirectory));
        else if (!m_program.isEmpty())
            for (const QString& dir : searchFolders(m_environment))
                candidates.append(dir + QLatin1Char('/') + m_program);
        // Something of that name that cannot be run, such as a folder, reports NotExecutable;
        // nothing at all reports NotFound. An empty program name has no candidates and so counts
        // as not found.
        bool exists = false;
        for (const QString& c : candidates) exists = exists || QFileInfo::exists(c);
        r.error = exists
                      ? makeError(ChildProcessNotExecutable,
                                  QStringLiteral("“%1” is not an executable program.").arg(shown))
                      : makeError(ChildProcessNotFound,
                                  QStringLiteral("The program “%1” was not found.").arg(shown));
        return r;
    }

    ignoreSigpipeOnce();

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    const bool feedInput = !m_input.isEmpty();
    // Close-on-exec keeps these descriptors out of programs started by other threads meanwhile.
    // The dup2 copies made for the child's standard streams do not carry the flag, so they survive
    // its exec.
    if ((feedInput && ::pipe2(inPipe, O_CLOEXEC) != 0) || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errPipe, O_CLOEXEC) != 0) {
        // Saved first, since the close calls below may overwrite errno. Pipes that were never
        // created still hold -1 and are skipped.
        int e = errno;
        for (int* p : {inPipe, outPipe, errPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        r.error = makeError(ChildProcessStartFailed,
                            QStringLiteral("“%1” could not be started: %2")
                                .arg(shown, QString::fromLocal8Bit(std::strerror(e))));
        return r;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feedInput)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    const QByteArray workingDir = QFile::encodeName(m_workingDirectory);
    if (!m_workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.constData());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A blocked signal mask also survives exec, so a child started from a thread that blocks
    // SIGTERM would not react to terminate() without the empty mask.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals survive exec; the child starts with the usual dispositions.
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2,
                    SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Zero makes the child the leader of a new group whose id equals its pid; this is what lets
    // kill(-pid) reach its descendants in that group but not us.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv only points into these byte arrays, so they must stay alive and unchanged until
    // posix_spawn returns. The first entry is the name as the caller gave it, not the resolved
    // path.
    std::vector<QByteArray> argStore;
    argStore.push_back(QFile::encodeName(m_program));
    for (const QString& a : m_arguments) argStore.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    // An environment that is set but empty still produces a list holding just the null pointer, so
    // the child gets no variables rather than ours.
    if (m_environment) {
        for (auto it = m_environment->cbegin(); it != m_environment->cend(); ++it)
            envStore.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
        for (QByteArray& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    const QByteArray nativePath = QFile::encodeName(path);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, hence the tests on rc
    // below.
    int rc = posix_spawn(&pid, nativePath.constData(), &actions, &attr, argv.data(),
                         m_environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child's ends must be closed on our side: while we held a write end, reading the output
    // would never reach its end, and while we held the read end of its input, a write would never
    // fail with EPIPE.
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    if (rc != 0) {
        closeFd(inPipe[1]);
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        if (rc == ENOENT)
            r.error = makeError(ChildProcessNotFound,
                                QStringLiteral("The program “%1” was not found.").arg(shown));
        else if (rc == EACCES || rc == ENOEXEC || rc == EISDIR || rc == EPERM)
            r.error = makeError(ChildProcessNotExecutable,
                                QStringLiteral("“%1” is not an executable program.").arg(shown));
        else
            r.error = makeError(ChildProcessStartFailed,
                                QStringLiteral("“%1” could not be started: %2")
                                    .arg(shown, QString::fromLocal8Bit(std::strerror(rc))));
        return r;
    }
    r.started = true;

    int inFd = inPipe[1];
    Stream out{outPipe[0], &r.standardOutput}, err{errPipe[0], &r.standardError};
    // Only our ends become non-blocking; the child's ends are separate open files and keep the
    // blocking behaviour that programs expect.
    for (int fd : {inFd, out.fd, err.fd})
        if (fd >= 0) setNonBlocking(fd);
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));  // wakes poll at exit; optional
    qsizetype written = 0;

    const auto startTime = Clock::now();
    bool terminating = false, killed = false, exited = false;
    Clock::time_point termStart;
    // Called from three places in the loop; the guard keeps the first termStart, so a later reason
    // cannot extend the grace period.
    auto terminate = [&] {
        if (terminating) return;
        terminating = true;
        termStart = Clock::now();
        ::kill(-pid, SIGTERM);
    };

    while (!exited) {
        // Rebuilt each round because streams drop out as they close. Without input, output is at
        // 0, errors at 1 and the process descriptor at 2; that last one needs no index, as
        // waitid() below detects the exit.
        std::vector<pollfd> fds;
        int inIdx = -1, outIdx = -1, errIdx = -1;
        if (inFd >= 0) {
            inIdx = int(fds.size());
            fds.push_back({inFd, POLLOUT, 0});
        }
        if (out.fd >= 0) {
            outIdx = int(fds.size());
            fds.push_back({out.fd, POLLIN, 0});
        }
        if (err.fd >= 0) {
            errIdx = int(fds.size());
            fds.push_back({err.fd, POLLIN, 0});
        }
        if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});

        // Short slices keep cancel() prompt; without a process descriptor they also bound
        // how late the exit is noticed.
        int waitMs = pidfd >= 0 ? 50 : 10;
        auto now = Clock::now();
        // With a 1000 ms time-out and 980 ms gone, the wait shrinks from 50 to 20 ms. Once
        // terminating, the normal slices return, so the grace period is still checked regularly.
        if (m_timeout.count() > 0 && !terminating) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(startTime + m_timeout - now);
            waitMs = int(std::max<qint64>(0, std::min<qint64>(waitMs, left.count())));
        }
        int n = ::poll(fds.data(), nfds_t(fds.size()), waitMs);
        if (n < 0) n = 0;  // interrupted (or out of memory): look again next round

        // Any event counts, not just POLLOUT: if the child closed its input, poll reports an error
        // condition and the write then fails with EPIPE, which ends the feeding.
        if (n > 0 && inIdx >= 0 && fds[inIdx].revents) {
            while (written < m_input.size()) {
                ssize_t w = ::write(inFd, m_input.constData() + written,
                                    size_t(std::min<qsizetype>(kChunk, m_input.size() - written)));
                if (w > 0) {
                    written += w;
                    continue;
                }
                if (w < 0 && errno == EINTR) continue;
                if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                written = m_input.size();  // EPIPE: the child does not want the rest
            }
            // Closing the pipe is what tells the child that its input is complete; a program that
            // reads to the end would otherwise wait forever.
            if (written >= m_input.size()) closeFd(inFd);
        }
        for (auto [idx, stream] : {std::pair{outIdx, &out}, std::pair{errIdx, &err}})
            if (n > 0 && idx >= 0 && fds[idx].revents && !drain(*stream, m_outputLimit))
                closeFd(stream->fd);
        if ((out.overLimit || err.overLimit) && !r.error) {
            r.error = makeError(ChildProcessOutputTooLarge,
                                QStringLiteral("The output of “%1” exceeded %2 MB; it was stopped.")
                                    .arg(shown)
                                    .arg(m_outputLimit / (1024.0 * 1024.0), 0, 'f', 1));
            terminate();
        }

        now = Clock::now();
        if (m_timeout.count() > 0 && !terminating && now - startTime >= m_timeout) {
            r.timedOut = true;
            DDLogWarn(QStringLiteral("“%1” timed out after %2 ms; ending it")
                          .arg(shown)
                          .arg(m_timeout.count()));
            terminate();
        }
        // A cancel that arrives while the child is already being ended for another reason is not
        // recorded in the result.
        if (m_cancelled.load() && !terminating) {
            r.cancelled = true;
            terminate();
        }
        // When terminate() ran in this same round, termStart is later than now and the difference
        // is negative, so even a zero grace period sends SIGKILL in a later round at the earliest.
        if (terminating && !killed && now - termStart >= m_grace) {
            killed = true;
            ::kill(-pid, SIGKILL);
        }

        // Notice the exit without reaping, so the group id cannot be reused while we still
        // signal it.
        siginfo_t info{};
        // With WNOHANG the call also succeeds when nothing has exited; the zeroed si_pid then
        // differs from pid and the loop goes on.
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            exited = true;
    }

    // Leftovers: what the child wrote before it ended is in the pipes. Descendants that kept
    // the pipes open are not waited for.
    for (Stream* s : {&out, &err})
        if (s->fd >= 0) {
            drain(*s, m_outputLimit);
            closeFd(s->fd);
        }
    // Must come before waitpid(): until the child is reaped its pid stays taken, so the signal
    // cannot hit an unrelated group.
    if (terminating) ::kill(-pid, SIGKILL);  // whatever remains of the group
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Still open when the child exited without taking all of its input.
    closeFd(inFd);
    if (pidfd >= 0) ::close(pidfd);

    // A child that handles SIGTERM and exits normally gets an exit code here even after a
    // time-out; timedOut or cancelled still keeps succeeded() false.
    if (WIFEXITED(status)) {
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.crashed = true;
        r.signal = WTERMSIG(status);
    }
    // Reached when only the final drain went over the limit. The child had already ended by
    // itself, so the message does not say it was stopped.
    if ((out.overLimit || err.overLimit) && !r.error)
        r.error = makeError(ChildProcessOutputTooLarge,
                            QStringLiteral("The output of “%1” exceeded %2 MB.")
                                .arg(shown)
                                .arg(m_outputLimit / (1024.0 * 1024.0), 0, 'f', 1));
    return r;
}

}  // namespace platform
