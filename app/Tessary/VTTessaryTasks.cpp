/*
 * Prepares and runs external commands: it works out a PATH, quotes command lines, writes wrapper
 * scripts, and feeds a child process its input while collecting its output. VTConfigureShellTask
 * rewrites a task so that it goes through a shell, and VTRunTaskWithPipes runs a task as it
 * stands, so configuring has to come first. The timeout and the cancel test come from a
 * process-wide record guarded by a mutex if set there, otherwise from the settings and the current
 * render operation. Command lines written to the log have the values of secret-looking NAME=value
 * words replaced.
 */
#include "app/Tessary/VTTessaryTasks.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/pipeline/VTProcessorOperation.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/SaveFile.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace {

// Process-wide overrides for child runs. A zero timeout or an empty function means that the
// override is not set.
struct ChildControls {
    std::chrono::milliseconds timeout{0};
    std::function<bool()> cancelled;
};

std::mutex& controlsMutex() {
    static std::mutex m;
    return m;
}

// Hold controlsMutex() while reading or writing the returned record; the reference itself gives no
// protection.
ChildControls& controls() {
    static ChildControls c;
    return c;
}

// The render operation running on this thread, asked from the watcher thread.
std::function<bool()> renderCancelTest() {
    {
        // The test is copied out under the lock and called later without it.
        std::lock_guard lock(controlsMutex());
        if (controls().cancelled) return controls().cancelled;
    }
    // The operation has to be fetched here, on the calling thread. The returned function keeps a
    // plain pointer to it and so must not outlive the operation; VTRunTaskWithPipes joins its
    // watcher before it returns.
    VTProcessorOperation* operation = VTProcessorOperation::current();
    if (!operation) return {};
    return [operation] { return operation->isCancelled(); };
}

QString userDatabaseShell() {
    // The entry lives in storage that the C library reuses, so the shell path is copied into a
    // QString at once.
    const passwd* entry = getpwuid(getuid());
    if (entry && entry->pw_shell && *entry->pw_shell) return QString::fromLocal8Bit(entry->pw_shell);
    return QString();
}

QString userShell() {
    const QString shell = qEnvironmentVariable("SHELL");
    if (!shell.isEmpty()) return shell;
    const QString fromDatabase = userDatabaseShell();
    return fromDatabase.isEmpty() ? QStringLiteral("/bin/sh") : fromDatabase;
}

// The last "PATH=" line of the env listing (login banners and fish's own output come first).
QString pathFromEnvListing(const QByteArray& output) {
    QString found;
    for (const QByteArray& line : output.split('\n')) {
        // The name must open the line, so "MANPATH=/x" is not taken for PATH; mid(5) cuts off
        // "PATH=".
        if (line.startsWith("PATH=")) found = QString::fromUtf8(line.mid(5)).trimmed();
    }
    return found;
}

}  // namespace

std::chrono::milliseconds VTTessaryChildTimeout() {
    {
        std::lock_guard lock(controlsMutex());
        if (controls().timeout.count() > 0) return controls().timeout;
    }
    qint64 seconds = processing::integerSetting(QStringLiteral("customProcessorTimeout"), 30);
    // A zero or negative setting falls back to 30 seconds instead of giving a child no time.
    if (seconds <= 0) seconds = 30;
    return std::chrono::seconds(seconds);
}

// Both overrides are replaced together; a zero timeout and an empty function bring the defaults
// back.
void VTTessarySetChildControls(std::chrono::milliseconds timeout, std::function<bool()> cancelled) {
    std::lock_guard lock(controlsMutex());
    controls().timeout = timeout;
    controls().cancelled = std::move(cancelled);
}

bool VTRunTaskWithPipes(const VTTessaryTask& task, const QByteArray& stdinData,
                        QByteArray& stdoutData, QByteArray& stderrData,
                        VTTessaryTaskResult* result) {
    platform::ChildProcess child(task.launchPath, task.arguments);
    child.setEnvironment(task.environment);
    if (!task.workingDirectory.isEmpty()) child.setWorkingDirectory(task.workingDirectory);
    child.setStandardInput(stdinData);
    child.setTimeout(VTTessaryChildTimeout());
    child.setTerminationGrace(std::chrono::milliseconds(500));
    child.setOutputLimit(kVTTessaryMaxChildOutput);

    // The render that started the child may be cancelled while it runs: its process group
    // ends then.
    const std::function<bool()> cancelled = renderCancelTest();
    platform::ChildProcessResult outcome;
    if (!cancelled) {
        outcome = child.run();
    } else {
        std::mutex mutex;
        std::condition_variable wake;
        bool finished = false;
        // run() blocks this thread, so a second one polls the cancel test about every 25 ms and
        // cancels the child from there.
        std::thread watcher([&] {
            std::unique_lock lock(mutex);
            while (!finished) {
                if (cancelled()) {
                    child.cancel();
                    return;
                }
                // Waiting releases the mutex, which lets the running thread set the flag, and the
                // notification ends the wait early.
                wake.wait_for(lock, std::chrono::milliseconds(25));
            }
        });
        outcome = child.run();
        {
            // Setting the flag under the mutex keeps the watcher from missing the notification
            // between its check and its wait.
            std::lock_guard lock(mutex);
            finished = true;
        }
        wake.notify_all();
        // The watcher uses locals of this function by reference, so it has to end before they go
        // out of scope.
        watcher.join();
    }
    VTTessaryTaskResult r;
    r.started = outcome.started;
    r.timedOut = outcome.timedOut;
    r.cancelled = outcome.cancelled;
    r.outputTooLarge = outcome.error.code == platform::ChildProcessOutputTooLarge;
    // A child ended by a signal is reported the way shells do it: signal 9 gives 137.
    r.exitStatus = outcome.crashed ? 128 + outcome.signal : outcome.exitCode;
    if (!outcome.started) {
        r.launchError = outcome.error.message.isEmpty() ? QStringLiteral("unknown error")
                                                        : outcome.error.message;
        DDLogError(QStringLiteral("NSTask launch failed (%1): %2").arg(task.launchPath, r.launchError));
    } else {
        // Output is appended, so whatever the caller's buffers already hold is kept.
        stdoutData.append(outcome.standardOutput);
        stderrData.append(outcome.standardError);
    }
    if (result) *result = r;
    // True means only that the child started. A timeout, a cancellation or a nonzero exit status
    // shows up in the result alone.
    return outcome.started;
}

QString UserShellPATH() {
    // Worked out once, on the first call, which may wait for a login shell to finish; later calls
    // return the same value even if the environment has changed since.
    static const QString path = [] {
        QStringList candidates{userShell()};
        const QString system = VTSystemShellPath();
        // The second candidate differs only when the user's shell lies outside the standard
        // folders: for /opt/x/fish, /bin/sh is tried next.
        if (system != candidates.first()) candidates << system;
        for (const QString& shell : candidates) {
            platform::ChildProcess child(shell, {QStringLiteral("-l"), QStringLiteral("-c"),
                                                 QStringLiteral("/usr/bin/env")});
            child.setTimeout(kVTTessaryLoginShellTimeout);
            child.setTerminationGrace(std::chrono::milliseconds(200));
            child.setOutputLimit(4 * 1024 * 1024);
            const platform::ChildProcessResult r = child.run();
            if (!r.started) {
                DDLogInfo(QStringLiteral("UserShellPATH: could not launch %1: %2")
                              .arg(shell, r.error.message.isEmpty() ? QStringLiteral("unknown error")
                                                                    : r.error.message));
                continue;
            }
            // Neither the exit status nor a timeout is examined; a PATH line in the output is
            // enough, and without one the next candidate is tried.
            const QString found = pathFromEnvListing(r.standardOutput);
            if (!found.isEmpty()) return found;
        }
        return QString::fromLatin1(kVTTessaryFallbackPATH);
    }();
    return path;
}

QString VTSystemShellPath() {
    const QString shell = userShell();
    for (const char* prefix : {"/bin/", "/usr/bin/", "/usr/sbin/", "/sbin/"})
        if (shell.startsWith(QLatin1String(prefix))) return shell;
    return QStringLiteral("/bin/sh");
}

QString VTTessaryShellQuoted(const QString& value) {
    QString quoted = value;
    // Inside single quotes a shell has no escape, so each quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Returns the path of the wrapper script when one was written. An empty result means either the -c
// fallback, with the task configured, or an empty launch path, with the task left untouched.
QString VTConfigureShellTask(VTTessaryTask& task, const QString& launchPath,
                             const QStringList& arguments, const QString& wrapperFolder) {
    if (launchPath.isEmpty()) {
        DDLogError(QStringLiteral("🔵 [runCommand] Cannot configure shell task with nil launch path"));
        return QString();
    }
    const QStringList sanitized = VTSanitizedArguments(arguments);
    // With exec the command replaces the wrapper's shell process, so its exit status and any
    // signals are the command's own.
    QString line = QStringLiteral("exec ") + VTTessaryShellQuoted(launchPath);
    for (const QString& argument : sanitized) line += u' ' + VTTessaryShellQuoted(argument);
    const QString wrapper =
        wrapperFolder.isEmpty()
            ? QString()
            : QStringLiteral("%1/vantry_runcommand_%2_%3.sh")
                  .arg(wrapperFolder)
                  .arg(qint64(getpid()))
                  .arg(QRandomGenerator::global()->generate());
    // This text is logged when no folder was given, since the write is then not attempted.
    QString error = QStringLiteral("no private folder");
    if (!wrapper.isEmpty() &&
        platform::writeNewFile(wrapper, (QStringLiteral("#!/bin/sh\n") + line + u'\n').toUtf8(),
                              0755, &error)) {
        task.launchPath = QStringLiteral("/bin/sh");
        task.arguments = {wrapper};
        DDLogInfo(QStringLiteral("🔵 [runCommand] Executing through shell wrapper: %1").arg(wrapper));
        return wrapper;
    }
    DDLogWarn(QStringLiteral("🔵 [runCommand] Failed to write shell wrapper at %1: %2")
                  .arg(wrapper, error));
    task.launchPath = VTSystemShellPath();
    QString command = VTTessaryShellQuoted(launchPath);
    for (const QString& argument : sanitized) command += u' ' + VTTessaryShellQuoted(argument);
    task.arguments = {QStringLiteral("-c"), command};
    DDLogInfo(QStringLiteral("🔵 [runCommand] Executing through shell -c fallback: %1 -c \"%2\"")
                  .arg(task.launchPath, VTTessaryMaskedForLog(command)));
    return QString();
}

QStringList VTSanitizedArguments(const QVariant& list) {
    QStringList out;
    if (list.typeId() == QMetaType::QStringList) {
        for (const QString& s : list.toStringList())
            if (!s.isEmpty()) out << s;
        return out;
    }
    // Any other type gives an empty list. Inside a variant list, elements that are not strings are
    // skipped, not converted: the number 5 does not become "5".
    if (list.typeId() != QMetaType::QVariantList) return out;
    for (const QVariant& v : list.toList())
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) out << v.toString();
    return out;
}

QStringList VTSplitCommandLine(const QString& line) {
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    const auto isSpace = [](QChar c) { return c.isSpace(); };
    while (i < n) {
        const QChar ch = line[i];
        if (ch == u'"' || ch == u'\'') {
            ++i;
            const qsizetype close = line.indexOf(ch, i);
            // A quote that is never closed takes the rest of the line as its word.
            const qsizetype end = close < 0 ? n : close;
            const QString word = line.mid(i, end - i);
            i = close < 0 ? n : close + 1;
            if (!word.isEmpty()) words << word;
        } else {
            QString word;
            while (i < n && line[i] != u' ' && line[i] != u'\t') {
                if (line[i] == u'\\') {
                    // The backslash is dropped and the next character taken literally; a lone
                    // backslash at the end of the line just disappears.
                    ++i;
                    if (i < n) word += line[i++];
                    continue;
                }
                word += line[i++];
            }
            words << word;
        }
        while (i < n && isSpace(line[i])) ++i;
    }
    return words;
}

VTTessaryScratchFolder::VTTessaryScratchFolder() {
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer. On failure the
    // path stays empty.
    QByteArray templ = (platform::privateTempFolder() + QStringLiteral("/vantry-rule-XXXXXX")).toLocal8Bit();
    // mkdtemp creates the folder exclusively with mode 0700.
    if (char* made = mkdtemp(templ.data())) {
        m_path = QString::fromLocal8Bit(made);
    } else {
        DDLogError(QStringLiteral("[Tessary] Could not make a private folder for the run's scripts"));
    }
}

VTTessaryScratchFolder::~VTTessaryScratchFolder() {
    // The test matters because a QDir made from an empty path means the current directory, which
    // would then be deleted.
    if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
}

namespace {

bool isSecretName(const QString& name) {
    const QString lowered = name.toLower();
    // A substring match on the lowercased name, so API_TOKEN matches but so does MONKEY.
    for (const char* word : {"key", "token", "secret", "password"})
        if (lowered.contains(QLatin1String(word))) return true;
    return false;
}

QString maskedWord(const QString& word) {
    const qsizetype eq = word.indexOf(u'=');
    // Words without "=" or with nothing before it have no name to judge and stay as they are.
    // API_KEY=abc becomes API_KEY=***.
    if (eq <= 0) return word;
    if (!isSecretName(word.left(eq))) return word;
    return word.left(eq) + QStringLiteral("=***");
}

}  // namespace

QString VTTessaryMaskedForLog(const QStringList& words) {
    QStringList out;
    for (const QString& w : words) out << maskedWord(w);
    return out.join(u' ');
}

QString VTTessaryMaskedForLog(const QString& commandLine) {
    // Word by word as the line splits, keeping the separators of the original.
    QString out;
    QString word;
    for (QChar ch : commandLine) {
        if (ch == u' ' || ch == u'\t') {
            out += maskedWord(word) + ch;
            word.clear();
        } else {
            word += ch;
        }
    }
    // The last word has no separator after it, so it is added here.
    out += maskedWord(word);
    return out;
}
