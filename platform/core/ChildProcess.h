#pragma once
// Runs a program as a child process and waits for it, synchronously and without a Qt event
// loop, so it works on any thread (worker threads of operation queues included).
//
// The program gets an argument list, never a shell. A program name without "/" is looked up
// in PATH (the given environment's PATH when one is set); empty and relative PATH entries
// are skipped, so a document's folder never supplies the program. Standard input is written
// and standard output and error are read at the same time, so neither a child that ignores
// its input nor one that writes a lot can block. The child runs in its own process group;
// a time-out or a cancel ends the whole group (SIGTERM, then SIGKILL after a grace period).
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <optional>

#include "platform/core/VTError.h"

namespace platform {

inline constexpr const char* kChildProcessErrorDomain = "VTChildProcessErrorDomain";

enum ChildProcessError {
    ChildProcessNotFound = 1,        // no such program
    ChildProcessNotExecutable = 2,   // a folder, not executable, or not a format the system runs
    ChildProcessStartFailed = 3,     // the system refused to start it (limits, bad working folder)
    ChildProcessOutputTooLarge = 4,  // output beyond the limit; the child was ended
    ChildProcessInvalidArgument = 5  // an argument or environment entry that cannot be passed
};

struct ChildProcessResult {
    bool started = false;
    int exitCode = -1;     // the exit status when the child exited normally
    bool crashed = false;  // ended by a signal (including our own time-out or cancel)
    int signal = 0;        // the signal that ended it
    bool timedOut = false;
    bool cancelled = false;
    QByteArray standardOutput;
    QByteArray standardError;
    VTError error;  // why it could not start, or why its output was cut

    // Exited normally with status 0, nothing cut, not ended by us.
    bool succeeded() const {
        return started && !crashed && !timedOut && !cancelled && !error && exitCode == 0;
    }
};

class ChildProcess {
  public:
    static constexpr qint64 kDefaultOutputLimit = 512LL * 1024 * 1024;

    ChildProcess() = default;
    ChildProcess(QString program, QStringList arguments)
        : m_program(std::move(program)), m_arguments(std::move(arguments)) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void setProgram(const QString& program) { m_program = program; }
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    // Exactly this environment; without a call the child inherits ours.
    void setEnvironment(const QMap<QString, QString>& environment) { m_environment = environment; }
    void setWorkingDirectory(const QString& folder) { m_workingDirectory = folder; }
    void setStandardInput(const QByteArray& bytes) { m_input = bytes; }
    void setStandardInput(const QString& text) { m_input = text.toUtf8(); }
    // Zero (the default) waits without limit.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // How long a child may take to end after SIGTERM before it gets SIGKILL.
    void setTerminationGrace(std::chrono::milliseconds grace) { m_grace = grace; }
    // Per stream; more output ends the child with ChildProcessOutputTooLarge.
    void setOutputLimit(qint64 bytes) { m_outputLimit = bytes; }

    // Starts the child and waits for it. Call once at a time per object.
    ChildProcessResult run();
    // From any thread: ends a running child (or makes the next run() return at once).
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // The absolute path the program name resolves to, or "" when there is none.
    static QString findExecutable(const QString& program,
                                  const std::optional<QMap<QString, QString>>& environment = {},
                                  const QString& workingDirectory = QString());

  private:
    QString m_program;
    QStringList m_arguments;
    std::optional<QMap<QString, QString>> m_environment;
    QString m_workingDirectory;
    QByteArray m_input;
    std::chrono::milliseconds m_timeout{0};
    std::chrono::milliseconds m_grace{2000};
    qint64 m_outputLimit = kDefaultOutputLimit;
    std::atomic<bool> m_cancelled{false};
};

}  // namespace platform
