#pragma once
// The child-process toolkit of the actions that start programs (Run Command, Run Embedded
// Script, the automations), on platform::ChildProcess: argument lists, never a shell of our
// own making unless a direct start failed; every child has a time-out and ends with the render
// that started it.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>

#include "platform/core/ChildProcess.h"

// A prepared child: what VTConfigureShellTask may re-target.
struct VTTessaryTask {
    QString launchPath;
    QStringList arguments;
    QMap<QString, QString> environment;  // exactly this environment
    QString workingDirectory;
};

struct VTTessaryTaskResult {
    bool started = false;
    int exitStatus = -1;  // a child ended by a signal reports 128 + the signal
    bool timedOut = false;
    bool cancelled = false;
    bool outputTooLarge = false;
    QString launchError;  // why it did not start
};

// Output beyond this, on either stream, ends the child; the action then keeps its text.
inline constexpr qint64 kVTTessaryMaxChildOutput = qint64(64) * 1024 * 1024;
// The login shell asked for PATH gets this long.
inline constexpr std::chrono::seconds kVTTessaryLoginShellTimeout{5};
// The search path used when no login shell answers.
inline constexpr const char* kVTTessaryFallbackPATH = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// How long one child may run: the "customProcessorTimeout" setting in seconds (30 by default).
std::chrono::milliseconds VTTessaryChildTimeout();
// Replaces the time-out and the cancel test of every later child (tests); zero time-out and an
// empty test restore the defaults (the setting, and the cancel flag of the render operation
// running on the calling thread).
void VTTessarySetChildControls(std::chrono::milliseconds timeout, std::function<bool()> cancelled);

// Runs the task to its end: stdin written in full while both outputs are collected. True when
// it started (whatever its exit status); false, logged at error level, when it did not.
bool VTRunTaskWithPipes(const VTTessaryTask& task, const QByteArray& stdinData,
                        QByteArray& stdoutData, QByteArray& stderrData,
                        VTTessaryTaskResult* result = nullptr);

// The login shell's PATH, asked once per run of the application (never empty).
QString UserShellPATH();
// The user's shell ("SHELL", else the user database's, else "/bin/sh") when it lies in a
// system folder; otherwise "/bin/sh".
QString VTSystemShellPath();
// Re-targets the task at "/bin/sh" running a wrapper script (in `wrapperFolder`) that execs
// the launch path with the arguments. The wrapper's path, or "" when the "-c" form was used
// or the launch path is empty.
QString VTConfigureShellTask(VTTessaryTask& task, const QString& launchPath,
                             const QStringList& arguments, const QString& wrapperFolder);
QStringList VTSanitizedArguments(const QVariant& list);
QStringList VTSplitCommandLine(const QString& commandLine);

// A new private folder (0700, unpredictable name) in the private temporary folder for the
// scripts of one run; removed with everything in it when the object goes.
class VTTessaryScratchFolder {
  public:
    VTTessaryScratchFolder();
    ~VTTessaryScratchFolder();
    VTTessaryScratchFolder(const VTTessaryScratchFolder&) = delete;
    VTTessaryScratchFolder& operator=(const VTTessaryScratchFolder&) = delete;
    // "" when the folder could not be made.
    const QString& path() const { return m_path; }

  private:
    QString m_path;
};

// Single quotes for a shell word ("'" written as "'\''").
QString VTTessaryShellQuoted(const QString& value);

// The command line as logs show it: the value of a "name=value" word whose name holds key,
// token, secret or password is "***".
QString VTTessaryMaskedForLog(const QString& commandLine);
QString VTTessaryMaskedForLog(const QStringList& words);
