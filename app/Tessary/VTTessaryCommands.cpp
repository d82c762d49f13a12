// The actions that start programs: Run Command, Run Embedded Script, Run Shortcut, Run System
// Service and Run Automator Workflow; Run Processor; the script and interpreter detection.
//
// Linux has no app sandbox: commands run as the user, "sandboxed" is false and full access
// true. Of the sandbox steps only the lookup in the application's own "bin" folder and the
// existence checks of the executable remain.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QUuid>
#include <chrono>
#include <mutex>
#include <sys/stat.h>

#include "app/Tessary/VTTessaryTasks.h"
#include "app/Tessary/VTTessaryTransformer.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/BuiltinProcessors.h"
#include "app/processing/CustomProcessors.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/Metadata.h"
#include "app/processing/OstrelVantry.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/SaveFile.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"

using platform::Regex;

namespace vttessary_detail {
// Declared by hand instead of through a header, so the signature must match the definition
// exactly; a mismatch shows up only when linking.
void postAlert(const QString& title, const QString& message);
}

namespace {

// Read only by the shell retry in runCommand, which would be switched off if this were true.
constexpr bool kSandboxed = false;

// Keeps "not UTF-8" apart from "no output": invalid bytes give nullopt, while empty input gives an
// engaged optional holding an empty string. Callers that care about empty output have to test for
// it separately.
std::optional<QString> decodedUTF8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// A parameter stored with another type, such as a number, comes back as an empty string. The
// callers' isEmpty() tests therefore cover a missing value and a wrongly typed one alike.
QString stringParameter(const VTTessaryAction& action, const char* key) {
    const QVariant v = action.parameter(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Flattens a value to the one string an environment variable can hold. Lists are joined with
// colons, in the way PATH is: ["a.css", "b.css"] becomes "a.css:b.css". Invalid and null values
// become an empty string.
QString stringValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u':');
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant& v : value.toList()) parts << v.toString();
        return parts.join(u':');
    }
    return value.toString();
}

// Accepts the variables in two shapes: a map of name to value, or a list of maps that each have a
// "key" and a "value" entry. Any other type adds nothing. Insertion overwrites, so these values
// replace what env already holds, and the later of two equal names in a list wins.
void mergeExtra(const QVariant& extra, QMap<QString, QString>& env) {
    if (extra.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = extra.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) env.insert(it.key(), stringValue(*it));
    } else if (extra.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : extra.toList()) {
            // An element that is not a map turns into an empty map here, so the test below skips
            // it in the same way as an entry lacking "key" or "value".
            const QVariantMap entry = element.toMap();
            if (entry.contains(QStringLiteral("key")) && entry.contains(QStringLiteral("value")))
                env.insert(entry.value(QStringLiteral("key")).toString(),
                           stringValue(entry.value(QStringLiteral("value"))));
        }
    }
}

// The environment of a rule's program: ours, the rule's variables, the document's facts, the
// login shell's PATH and one "MD_" variable per metadata entry of the input.
QMap<QString, QString> commandEnvironment(const VTTessaryAction& action, const QVariantMap& c,
                                          const QString& input) {
    // The order of the insertions is the order of precedence, because each insert replaces an
    // earlier value. The inherited environment comes first, then the rule's variables, then the
    // document's facts and PATH. A rule can thus override an inherited variable but not
    // VANTRY_PATH or PATH.
    QMap<QString, QString> env;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : own.keys()) env.insert(name, own.value(name));
    // An "env" entry in the context replaces the action's "envVars" altogether; the two are not
    // merged.
    mergeExtra(c.contains(QStringLiteral("env")) ? c.value(QStringLiteral("env"))
                                                 : action.parameter(QStringLiteral("envVars")),
               env);
    // The fallback applies only when the key is absent from the context. A key that is present
    // with an empty value yields an empty variable, so an empty "outline" does not turn into
    // "APA".
    const auto value = [&](const char* key, const char* fallback) {
        const QString k = QString::fromLatin1(key);
        return c.contains(k) ? stringValue(c.value(k)) : QString::fromLatin1(fallback);
    };
    env.insert(QStringLiteral("VANTRY_PHASE"), value("phase", "PROCESS"));
    env.insert(QStringLiteral("OUTLINE"), value("outline", "APA"));
    env.insert(QStringLiteral("VANTRY_ORIGIN"), value("filePath", ""));
    env.insert(QStringLiteral("VANTRY_EXT"), value("fileExt", ""));
    env.insert(QStringLiteral("VANTRY_PATH"), value("filePath", ""));
    env.insert(QStringLiteral("VANTRY_INCLUDES"), value("includes", ""));
    env.insert(QStringLiteral("VANTRY_CSS_PATH"), value("cssPath", ""));
    // Must come after mergeExtra, or a rule's own PATH would win. runCommand also looks up bare
    // program names with this map, so the search and the child see the same PATH.
    env.insert(QStringLiteral("PATH"), UserShellPATH());
    if (const auto metadata = MultiMarkdown::extractMetaDataFromString(input)) {
        for (auto it = metadata->begin(); it != metadata->end(); ++it) {
            // Entries without a value get no variable at all, so a script can tell them by the
            // name being unset.
            if (it.value().isEmpty()) continue;
            // Reduces the key to lower-case letters and digits so that it can serve as a variable
            // name: "Base Header-Level" becomes MD_baseheaderlevel. Keys that differ only in case,
            // spaces or punctuation share one variable, and the one visited last sets it.
            QString name;
            for (QChar ch : it.key().toLower())
                if (ch.isLetterOrNumber()) name += ch;
            env.insert(QStringLiteral("MD_") + name, it.value());
        }
    }
    return env;
}

// The empty result matters: adding "/bin" to an empty resources folder would give the system's own
// /bin, and its programs would then pass for bundled ones. Callers must test for empty before
// appending a name.
QString bundleBinFolder() {
    const QString resources = platform::ResourceLocator::resourcesFolder();
    return resources.isEmpty() ? QString() : resources + QStringLiteral("/bin");
}

// Passes whatever exists and is not a folder. Symbolic links are followed, so a link to a program
// passes and a dangling one fails. The executable permission is not looked at.
bool isRegularFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString cannotAccessExecutable() {
    return QStringLiteral("Cannot access executable");
}

// The result of a child whose output is to become the text: nothing (logged) when the output
// is unusable.
std::optional<QString> usableOutput(const QString& what, const QByteArray& bytes) {
    // Empty output is still usable text here and is returned as such; runCommand and
    // runEmbeddedScript check for it themselves and then keep the text they had.
    const std::optional<QString> text = decodedUTF8(bytes);
    if (!text) {
        VTTessaryLogMessage(QStringLiteral("%1: the output is not UTF-8 text; the text is unchanged")
                                .arg(what),
                            3);
    }
    return text;
}

// Time-out, output beyond the limit, or the render cancelled: the text stays, one line.
bool childEndedByUs(const QString& what, const VTTessaryTaskResult& r) {
    // Cancelling is tested first and writes no line, even if the child had also timed out. To the
    // caller the three cases are the same: true means the output must not be used.
    if (r.cancelled) return true;
    if (r.timedOut) {
        // The time-out is counted in milliseconds and shown in seconds, with fractions kept: 1500
        // appears as "1.5 s".
        VTTessaryLogMessage(
            QStringLiteral("%1: stopped after %2 s without finishing; the text is unchanged")
                .arg(what)
                .arg(QString::number(double(VTTessaryChildTimeout().count()) / 1000.0)),
            3);
        return true;
    }
    if (r.outputTooLarge) {
        // The size is literal text, not worked out from a constant, so it has to be edited along
        // with the limit.
        VTTessaryLogMessage(
            QStringLiteral("%1: the output is larger than 64 MiB; the text is unchanged").arg(what), 3);
        return true;
    }
    return false;
}

// Builds a small shell script that clears the developer-tool variables, sets two Python ones and
// then becomes the interpreter. The caller passes the script file as the first argument, followed
// by the user's own arguments.
QString pythonWrapperText(const QString& interpreter, const QStringList& arguments,
                          const QString& path) {
    QStringList lines{QStringLiteral("#!/bin/sh"),
                      QStringLiteral("# Wrapper to disable xcrun for Python in sandboxed environment"),
                      QStringLiteral("unset DEVELOPER_DIR"),
                      QStringLiteral("unset XCODE_SELECT_PATH"),
                      QStringLiteral("unset XCODE_DEVELOPER_DIR_PATH"),
                      QStringLiteral("unset XCODE_DEVELOPER_DIR"),
                      QStringLiteral("export PYTHONDONTWRITEBYTECODE=1"),
                      QStringLiteral("export PYTHONUNBUFFERED=1")};
    QStringList kept;
    // The match is a case-sensitive substring test on the whole entry. "/usr/bin:/opt/Xcode/bin"
    // is cut to "/usr/bin", and "/srv/Developer/tools" would be dropped as well.
    for (const QString& entry : path.split(u':'))
        if (!entry.contains(QLatin1String("Developer")) && !entry.contains(QLatin1String("Xcode")))
            kept << entry;
    // Single quotes: nothing in PATH is expanded by the wrapper's shell.
    if (!kept.isEmpty()) lines << QStringLiteral("export PATH=") + VTTessaryShellQuoted(kept.join(u':'));
    // exec replaces the shell with the interpreter, so standard input, both outputs and the exit
    // status belong to Python directly. Each argument is quoted by itself, so one containing
    // spaces stays one argument.
    QString exec = QStringLiteral("exec ") + VTTessaryShellQuoted(interpreter);
    for (const QString& a : arguments) exec += u' ' + VTTessaryShellQuoted(a);
    lines << exec;
    return lines.join(u'\n') + u'\n';
}

// Why a program could not be started. runCommand fills it both for a missing launch path and for a
// failed launch, so that a single place builds the alert.
struct LaunchFailure {
    QString name;
    QString reason;
};

}  // namespace

// Goes through mergeExtra, like a real run, so both stored shapes are shown and the last of two
// equal names wins. The map sorts the result by name. Each "NAME=value" is masked before it
// leaves. An "env" entry in a context, which would replace these variables at run time, plays no
// part here.
QStringList VTTessaryActionVariablesForDisplay(const VTTessaryAction& action) {
    QMap<QString, QString> variables;
    mergeExtra(action.parameter(QStringLiteral("envVars")), variables);
    QStringList out;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        out << VTTessaryMaskedForLog(QStringList{it.key() + u'=' + it.value()});
    return out;
}

// Chooses what a command reads on standard input: normally the text, but the raw file for an
// untouched OPML document in the Preprocess phase. The cheap tests come first and the file is
// opened last; whichever test fails, the text is returned, so the function has no error result.
QString VTStdinForRunCommand(const QString& text, const QVariantMap& c) {
    if (c.value(QStringLiteral("phase")).toString().compare(QLatin1String("Preprocess"),
                                                             Qt::CaseInsensitive) != 0)
        return text;
    const QString filePath = c.value(QStringLiteral("filePath")).toString();
    if (filePath.isEmpty() || VTPath::pathExtension(filePath).toLower() != QLatin1String("opml"))
        return text;
    // Text that already begins with "<" is taken to be markup, so there is no need to fetch the
    // file.
    if (text.trimmed().startsWith(u'<')) return text;
    const QVariant phaseInput = c.value(QStringLiteral("phaseInput"));
    // If the text no longer equals what the phase started with, an earlier step has changed it,
    // and reading the file would throw that change away. Without a "phaseInput" string this check
    // is passed over.
    if (phaseInput.typeId() == QMetaType::QString && phaseInput.toString() != text) return text;
    QFile file(filePath);
    // The size is checked before reading, so a huge file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kVTTessaryMaxChildOutput) return text;
    const std::optional<QString> contents = decodedUTF8(file.readAll());
    if (!contents || !contents->trimmed().startsWith(u'<')) return text;
    DDLogInfo(QStringLiteral("🔵 [runCommand] Passing raw OPML from %1 to the command").arg(filePath));
    return *contents;
}

// Shows at most one alert for the same command within five seconds, so a failing rule does not
// raise one on each render. A suppressed call does not restart the interval: failures at 0, 3 and
// 6 seconds give alerts at 0 and 6. Only the last command is remembered, so A, B, A in quick
// succession gives three alerts.
void VTTessaryTransformer::showCommandErrorAlertForCommand(const QString& command,
                                                           const QString& message) {
    // The statics are shared by all callers in the process, hence the mutex. It guards only the
    // comparison and update; the inner block ends before the alert is posted, so the lock is not
    // held during that call.
    static std::mutex mutex;
    static QString lastCommand;
    static std::chrono::steady_clock::time_point lastTime;
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (command == lastCommand && now - lastTime < std::chrono::seconds(5)) return;
        lastCommand = command;
        lastTime = now;
    }
    vttessary_detail::postAlert(QStringLiteral("Command Error"),
                                message.isNull() ? QStringLiteral("Unknown error") : message);
}

// Writes the exit status and the error output as one log message. The command is masked here, so
// callers pass it unmasked.
void VTTessaryTransformer::logRunCommandFailure(const QString& command, int exitStatus,
                                                const QString& standardError) {
    QString text = QStringLiteral("Command failed: %1\n").arg(VTTessaryMaskedForLog(command));
    text += QStringLiteral("Exit status: %1\n").arg(exitStatus);
    const QString err = standardError.trimmed();
    text += err.isEmpty() ? QStringLiteral("STDERR: (empty)") : QStringLiteral("STDERR:\n") + err;
    VTTessaryLogMessage(text, 3);
}

// Works in stages: choose the input, resolve the program, decide whether it needs an interpreter,
// launch it, then judge the result. A program that cannot be found or started raises an alert and
// leaves the text; one that runs and exits with a non-zero status throws VTTessaryActionFailure.
// Callers must be ready for both.
QString VTTessaryTransformer::runCommand(const QString& text, const VTTessaryAction& action,
                                         const Context& c) {
    const QString command = stringParameter(action, "command");
    if (command.isEmpty()) return text;
    const QString logged = VTTessaryMaskedForLog(command);
    // From here on the fallback result is input, not text. For an OPML document in the Preprocess
    // phase the two can differ, so a command that prints nothing then yields the raw file
    // contents.
    const QString input = VTStdinForRunCommand(text, c);
    DDLogInfo(QStringLiteral("🔵 [runCommand] Starting command execution: %1").arg(logged));

    const QStringList words = VTSplitCommandLine(command);
    if (words.isEmpty()) {
        DDLogWarn(QStringLiteral("🔵 [runCommand] No arguments parsed from command line"));
        return input;
    }
    const QString first = words.first().trimmed();
    // Only the last path component is compared with the bundle. A command written as
    // "/usr/local/bin/tool" therefore runs the bundled "tool" if there is one, and the written
    // path is not consulted.
    const QString name = VTPath::lastPathComponent(first);
    const QStringList arguments = words.mid(1);
    QMap<QString, QString> env = commandEnvironment(action, c, input);

    // The application's own bin folder first; then the path as written, or a bare program
    // name looked up in the login shell's PATH (never the document's folder).
    QString executable;
    bool internal = false;
    const QString bundleBin = bundleBinFolder();
    if (!bundleBin.isEmpty() && !name.isEmpty() && isRegularFile(bundleBin + u'/' + name)) {
        executable = bundleBin + u'/' + name;
        internal = true;
        DDLogInfo(QStringLiteral("🔵 [runCommand] Found executable in app bundle: %1").arg(executable));
    } else if (isRegularFile(platform::supportFolder() + QStringLiteral("/bin/") + name)) {
        DDLogInfo(QStringLiteral("🔵 [runCommand] Executable found in Application Support but not "
                                 "in bundle: %1")
                      .arg(platform::supportFolder() + QStringLiteral("/bin/") + name));
    }
    QString normalized;
    if (!internal) {
        // A bare name such as "tool" is searched for in PATH, while "./tool", "~/bin/tool" and
        // "/opt/tool" count as paths and are resolved below.
        if (!first.contains(u'/') && !first.startsWith(u'~')) {
            normalized = first;
            const QString found = platform::ChildProcess::findExecutable(first, env);
            if (found.isEmpty()) {
                showAlertWithTitle(cannotAccessExecutable(),
                                   QStringLiteral("The file %1 does not exist.").arg(first));
                return input;
            }
            executable = found;
        } else {
            // Two forms are kept: normalized, which the messages show, and the target behind any
            // symbolic links, which is run. The later script checks see the target, so a link
            // "fmt" pointing to "fmt.py" is handled as a Python script.
            normalized = VASandboxFileAccess::normalizedAbsolutePath(first);
            const QString resolved = VTPath::resolvingSymlinksInPath(normalized);
            const QFileInfo info(resolved);
            if (!info.exists() || info.isDir()) {
                showAlertWithTitle(
                    cannotAccessExecutable(),
                    info.exists() ? QStringLiteral("The path %1 is a directory, not a file.").arg(normalized)
                                  : QStringLiteral("The file %1 does not exist.").arg(normalized));
                return input;
            }
            executable = resolved;
        }
    } else {
        normalized = executable;
    }
    DDLogInfo(QStringLiteral("🔵 [runCommand] Executable: %1, args: [%2]")
                  .arg(executable, VTTessaryMaskedForLog(arguments)));

    // Has to stay in scope until the end of the function, because the Python wrapper and the shell
    // retry both use its folder while the child runs.
    VTTessaryScratchFolder scratch;
    VTTessaryTask task;
    task.environment = env;
    task.launchPath = executable;
    task.arguments = arguments;
    const bool isScript = isScriptFile(executable);
    const QString shebang = extractShebang(executable);
    // A file is started directly only if its extension is not a script's and its "#!" line is
    // missing or names a system interpreter. An extensionless file with "#!/usr/bin/env python3"
    // runs itself; one with "#!/usr/local/bin/python3" goes through the interpreter lookup, and so
    // does any ".py" file.
    const bool runItself =
        !isScript && (shebang.isEmpty() || !isExternalInterpreter(shebang));
    if (!runItself) {
        if (!shebang.isEmpty() && isExternalInterpreter(shebang))
            DDLogInfo(QStringLiteral("🔵 [runCommand] Script has external shebang: %1, finding "
                                     "system interpreter")
                          .arg(shebang));
        else
            DDLogInfo(QStringLiteral("🔵 [runCommand] Script file detected (%1), finding system "
                                     "interpreter")
                          .arg(executable));
        const QString interpreter = systemInterpreterForScript(executable);
        // Not an error: a ".js" file without a "#!" line ends up here, for example. The launch
        // path stays the script itself, and the shell retry further down may still run it.
        if (interpreter.isEmpty()) {
            DDLogWarn(QStringLiteral("🔵 [runCommand] Could not find system interpreter for script: "
                                     "%1, will try direct execution")
                          .arg(executable));
        } else {
            // The interpreter takes over the launch path, so the script moves to the front of its
            // arguments: "fmt.rb -w" becomes the interpreter with "fmt.rb" and "-w".
            const QStringList interpreted = QStringList{executable} + arguments;
            if (interpreter.contains(QLatin1String("python"))) {
                const QString wrapper = scratch.path().isEmpty()
                                            ? QString()
                                            : QStringLiteral("%1/vantry_python_wrapper_%2.sh")
                                                  .arg(scratch.path())
                                                  .arg(qint64(QCoreApplication::applicationPid()));
                // This text is reported only when there is no scratch folder, since the condition
                // below then stops before writeNewFile can set an error.
                QString error = QStringLiteral("no private folder");
                if (!wrapper.isEmpty() &&
                    platform::writeNewFile(
                        wrapper,
                        pythonWrapperText(interpreter, interpreted, env.value(QStringLiteral("PATH")))
                            .toUtf8(),
                        0755, &error)) {
                    task.launchPath = QStringLiteral("/bin/sh");
                    task.arguments = {wrapper};
                    DDLogInfo(QStringLiteral("🔵 [runCommand] Created wrapper script at: %1").arg(wrapper));
                } else {
                    DDLogWarn(QStringLiteral("🔵 [runCommand] Failed to create wrapper script: %1, "
                                             "will use Python directly")
                                  .arg(error));
                    task.launchPath = interpreter;
                    task.arguments = interpreted;
                    // Makes the same changes to the child's environment that the wrapper would
                    // make with unset and export. PATH is the exception: it is passed on
                    // unfiltered.
                    for (const char* v : {"DEVELOPER_DIR", "XCODE_SELECT_PATH",
                                          "XCODE_DEVELOPER_DIR_PATH", "XCODE_DEVELOPER_DIR"})
                        task.environment.remove(QString::fromLatin1(v));
                    task.environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
                    task.environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
                }
            } else {
                task.launchPath = interpreter;
                task.arguments = interpreted;
            }
        }
    }
    // Judged on the final launch path, after any interpreter has been put in. A Python script run
    // through the wrapper therefore counts as a system program, because /bin/sh is what gets
    // launched.
    const bool system = [&] {
        for (const char* prefix : {"/bin/", "/usr/bin/", "/usr/sbin/", "/sbin/"})
            if (task.launchPath.startsWith(QLatin1String(prefix))) return true;
        return false;
    }();
    // Being bundled takes both conditions: the command was found in the bundle and the launch path
    // still lies there, which is no longer so once an interpreter has replaced it. Only external
    // programs get the second try through the shell.
    const bool external = !system && !(internal && task.launchPath.startsWith(bundleBin));
    task.arguments = VTSanitizedArguments(task.arguments);
    if (external)
        DDLogInfo(QStringLiteral("🔵 [runCommand] Executing external binary directly "
                                 "(non-sandboxed, no bookmark): %1")
                      .arg(task.launchPath));
    else
        DDLogInfo(QStringLiteral("🔵 [runCommand] Executing %1 binary directly: %2")
                      .arg(system ? QStringLiteral("system") : QStringLiteral("bundle"), task.launchPath));

    const QString filePath = c.value(QStringLiteral("filePath")).toString();
    if (!filePath.isEmpty()) {
        // The child starts in the document's folder, so relative paths in its arguments refer to
        // files beside the document. If that folder does not exist, the task's own default stays.
        const QString folder = VTPath::deletingLastPathComponent(VTPath::expandingTildeInPath(filePath));
        if (QFileInfo(folder).isDir()) {
            task.workingDirectory = folder;
            DDLogInfo(QStringLiteral("🔵 [runCommand] Working directory: %1").arg(folder));
        }
    }

    const QByteArray stdinBytes = input.toUtf8();
    QByteArray out, err;
    VTTessaryTaskResult result;
    std::optional<LaunchFailure> failure;
    DDLogInfo(QStringLiteral("🔵 [runCommand] About to launch task with path: %1").arg(task.launchPath));
    // Checks the final launch path, which may by now be an interpreter or the shell and not the
    // file resolved earlier.
    if (!QFileInfo::exists(task.launchPath)) {
        DDLogError(QStringLiteral("🔵 [runCommand] Cannot read file attributes for launch path: %1")
                       .arg(task.launchPath));
        // The wording "Cannot access" is significant: the alert code below searches the reason for
        // it to choose between its two messages.
        failure = LaunchFailure{QStringLiteral("ExecutableNotAccessible"),
                                QStringLiteral("Cannot access executable: %1").arg(normalized)};
    } else {
        DDLogInfo(QStringLiteral("🔵 [runCommand] Executable verified (%1 bytes on disk), stdin "
                                 "length: %2")
                      .arg(QFileInfo(task.launchPath).size())
                      .arg(stdinBytes.size()));
        bool started = VTRunTaskWithPipes(task, stdinBytes, out, err, &result);
        // Only a failure to start is retried. A program that started and exited with an error is
        // not run again, so its side effects do not happen twice.
        if (!started && external && !kSandboxed) {
            // A file the system cannot start by itself (a script without "#!", say) may still
            // run through the shell.
            DDLogInfo(QStringLiteral("🔵 [runCommand] Direct launch failed for external binary, "
                                     "retrying through shell: %1")
                          .arg(task.launchPath));
            VTTessaryTask retry;
            retry.environment = task.environment;
            VTConfigureShellTask(retry, task.launchPath, task.arguments, scratch.path());
            // Both buffers are emptied so that nothing from the first attempt can mix with the
            // second one's output.
            out.clear();
            err.clear();
            // Kept apart from result so that, if the shell fails too, the message can give both
            // reasons; result is replaced only once the second launch has started.
            VTTessaryTaskResult second;
            if (VTRunTaskWithPipes(retry, stdinBytes, out, err, &second)) {
                started = true;
                result = second;
            } else {
                result.launchError += QStringLiteral("; through the shell: ") + second.launchError;
            }
        }
        if (!started)
            failure = LaunchFailure{QStringLiteral("NSTaskLaunchFailed"),
                                    QStringLiteral("Cannot launch %1: %2")
                                        .arg(task.launchPath, result.launchError)};
        else
            DDLogInfo(QStringLiteral("🔵 [runCommand] NSTask finished, exit status: %1, stdout: %2 "
                                     "bytes, stderr: %3 bytes")
                          .arg(result.exitStatus)
                          .arg(out.size())
                          .arg(err.size()));
    }
    if (failure) {
        const QString reason = failure->reason.isEmpty() ? QStringLiteral("Unknown error") : failure->reason;
        const bool access = reason.contains(QLatin1String("not accessible")) ||
                            reason.contains(QLatin1String("Cannot access"));
        showAlertWithTitle(
            QStringLiteral("Failed to launch command"),
            (access ? QStringLiteral("Vantry cannot access %1. Please grant permission when prompted.")
                    : QStringLiteral("Failed to launch %1."))
                    .arg(normalized) +
                QStringLiteral("\n\nError: ") + reason);
        return input;
    }

    // Must come before the exit status is examined, or a child stopped by a time-out or a
    // cancelled render could be reported as a failed command.
    if (childEndedByUs(QStringLiteral("Run Command: %1").arg(logged), result)) return input;
    const std::optional<QString> errText = decodedUTF8(err);
    if (result.exitStatus != 0) {
        // Error output that is not UTF-8 is treated as empty, so the message falls back to the
        // status, as in "Command exited with status 2."
        const QString trimmed = errText.value_or(QString()).trimmed();
        const QString message = !trimmed.isEmpty()
                                    ? trimmed
                                    : QStringLiteral("Command exited with status %1.").arg(result.exitStatus);
        DDLogError(QStringLiteral("🔵 [runCommand] Command failed (%1): %2").arg(logged, message));
        logRunCommandFailure(command, result.exitStatus, errText.value_or(QString()));
        showCommandErrorAlertForCommand(command, message);
        // Unlike the launch problems above, this ends the action with an exception instead of
        // returning the input. The error text and exit status travel with it for whoever catches
        // it.
        throw VTTessaryActionFailure(QStringLiteral("CommandFailed"), message,
                                     {{QStringLiteral("stderr"), errText.value_or(QString())},
                                      {QStringLiteral("exitStatus"), result.exitStatus}});
    }
    if (errText && !errText->isEmpty()) {
        DDLogWarn(QStringLiteral("🔵 [runCommand] stderr (%1): %2").arg(logged, *errText));
        // Reached only when the command succeeded but still wrote to standard error. The words are
        // matched with case, and the loop stops at the first hit, so one run shows at most one
        // such alert even if several occur.
        for (const char* word : {"citeproc", "bibliography", "Could not read", "permission"}) {
            if (!errText->contains(QLatin1String(word))) continue;
            showAlertWithTitle(
                QStringLiteral("Pandoc bibliography or citation warning"),
                QStringLiteral("Vantry ran your command but pandoc reported:\n\n%1\n\nIf citations "
                               "are missing, grant access when prompted for the .bib file and "
                               "document folder.")
                    .arg(*errText));
            break;
        }
    }
    const std::optional<QString> output = usableOutput(QStringLiteral("Run Command: %1").arg(logged), out);
    // Empty output counts as "no change", so a command cannot blank the document by printing
    // nothing.
    if (!output || output->isEmpty()) return input;
    return *output;
}

// Writes the script to a private file and has the interpreter run it with the text on standard
// input. A script that fails shows an alert and leaves the text, while an interpreter that cannot
// be started throws. Unlike runCommand, it does not split the interpreter into words or look for a
// bundled program.
QString VTTessaryTransformer::runEmbeddedScript(const QString& text, const VTTessaryAction& action,
                                                const Context& c) {
    const QString interpreter = stringParameter(action, "interpreter");
    const QString script = stringParameter(action, "script");
    const QString title = QStringLiteral("Embedded Script Error");
    if (interpreter.isEmpty() || script.isEmpty()) {
        showAlertWithTitle(title, QStringLiteral("Interpreter or script is missing."));
        return text;
    }
    // Used only to pick the file extension. The first matching substring wins, so
    // "/usr/bin/python3" gives "py", and a name matching nothing, such as "/bin/zsh", keeps "sh".
    const QString lowered = interpreter.toLower().trimmed();
    QString extension = QStringLiteral("sh");
    const std::pair<const char*, const char*> table[] = {
        {"python", "py"}, {"ruby", "rb"}, {"php", "php"}, {"lua", "lua"}, {"swift", "swift"},
        {"js", "js"},     {"node", "js"}, {"osascript", "js"}};
    for (const auto& [needle, ext] : table) {
        if (lowered.contains(QLatin1String(needle))) {
            extension = QString::fromLatin1(ext);
            break;
        }
    }
    VTTessaryScratchFolder scratch;
    // The random UUID gives each run its own file name. With no scratch folder this path would
    // begin at the root, which is why the emptiness test below comes before the write.
    const QString path = scratch.path() + u'/' +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
    QString error = QStringLiteral("no private folder");
    if (scratch.path().isEmpty() || !platform::writeNewFile(path, script.toUtf8(), 0755, &error)) {
        showAlertWithTitle(title, QStringLiteral("Failed to write temp script: %1").arg(error));
        return text;
    }
    VTTessaryTask task;
    task.launchPath = interpreter;
    task.arguments = {path};
    // The metadata variables are taken from the text itself, which is also what the script reads;
    // the OPML substitution of runCommand does not apply here.
    task.environment = commandEnvironment(action, c, text);
    QByteArray out, err;
    VTTessaryTaskResult result;
    if (!VTRunTaskWithPipes(task, text.toUtf8(), out, err, &result))
        throw VTTessaryActionFailure(QStringLiteral("ScriptNotStarted"),
                                     QStringLiteral("Cannot launch %1: %2").arg(interpreter, result.launchError));
    if (childEndedByUs(QStringLiteral("Run Embedded Script"), result)) return text;
    if (result.exitStatus != 0) {
        const std::optional<QString> errText = decodedUTF8(err);
        showAlertWithTitle(title, errText ? *errText : QStringLiteral("Unknown error running script."));
        return text;
    }
    const std::optional<QString> output = usableOutput(QStringLiteral("Run Embedded Script"), out);
    return output && !output->isEmpty() ? *output : text;
}

// Passes the text through standard input, which the "-" after "--input" stands for. The child gets
// the inherited environment as it is, without the rule's variables or the document's facts.
QString VTTessaryTransformer::runShortcut(const QString& text, const VTTessaryAction& action,
                                          const Context&) {
    const QString shortcut = stringParameter(action, "shortcut");
    const QString title = QStringLiteral("Shortcut Error");
    if (shortcut.isEmpty()) {
        showAlertWithTitle(title, QStringLiteral("No shortcut name provided."));
        return text;
    }
    VTTessaryTask task;
    task.launchPath = QStringLiteral("/usr/bin/shortcuts");
    task.arguments = {QStringLiteral("run"), shortcut, QStringLiteral("--input"), QStringLiteral("-")};
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& n : own.keys()) task.environment.insert(n, own.value(n));
    QByteArray out, err;
    VTTessaryTaskResult result;
    if (!VTRunTaskWithPipes(task, text.toUtf8(), out, err, &result))
        throw VTTessaryActionFailure(QStringLiteral("ShortcutNotStarted"),
                                     QStringLiteral("Cannot launch /usr/bin/shortcuts: %1").arg(result.launchError));
    if (childEndedByUs(QStringLiteral("Run Shortcut"), result)) return text;
    const std::optional<QString> output = decodedUTF8(out);
    // All three conditions are needed for success, so a shortcut that exits with 0 but prints
    // nothing also ends in the alert below, with the text unchanged.
    if (result.exitStatus == 0 && output && !output->isEmpty()) return *output;
    showAlertWithTitle(title, QStringLiteral("Failed to run shortcut \"%1\".\n%2")
                                  .arg(shortcut, decodedUTF8(err).value_or(QString())));
    return text;
}

// Turns a service name into a workflow file in the user's Services folder: "Tidy" becomes
// "Library/Services/Tidy.workflow" under the home folder. The rest is shared with
// runAutomatorWorkflow.
QString VTTessaryTransformer::runSystemService(const QString& text, const VTTessaryAction& action,
                                               const Context&) {
    const QString service = stringParameter(action, "service");
    if (service.isEmpty()) return text;
    return runAutomatorWorkflowAtPath(
        QDir::homePath() + QStringLiteral("/Library/Services/") + service + QStringLiteral(".workflow"),
        text);
}

QString VTTessaryTransformer::runAutomatorWorkflow(const QString& text,
                                                   const VTTessaryAction& action, const Context&) {
    const QString path = stringParameter(action, "workflowPath");
    if (path.isEmpty()) return text;
    return runAutomatorWorkflowAtPath(path, text);
}

// The common end of the service and workflow actions. A launch failure throws, a non-zero exit
// alerts and returns the input, and output that is empty or not UTF-8 returns the input without a
// message.
QString VTTessaryTransformer::runAutomatorWorkflowAtPath(const QString& path, const QString& input) {
    if (path.isEmpty()) return input;
    VTTessaryTask task;
    task.launchPath = QStringLiteral("/usr/bin/automator");
    task.arguments = {QStringLiteral("-i"), QStringLiteral("-"), path};
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& n : own.keys()) task.environment.insert(n, own.value(n));
    QByteArray out, err;
    VTTessaryTaskResult result;
    if (!VTRunTaskWithPipes(task, input.toUtf8(), out, err, &result))
        throw VTTessaryActionFailure(QStringLiteral("WorkflowNotStarted"),
                                     QStringLiteral("Cannot launch /usr/bin/automator: %1").arg(result.launchError));
    if (childEndedByUs(QStringLiteral("Run Automator Workflow"), result)) return input;
    if (result.exitStatus != 0) {
        const std::optional<QString> errText = decodedUTF8(err);
        showAlertWithTitle(QStringLiteral("Automator Workflow Error"),
                           errText ? *errText : QStringLiteral("Unknown error running workflow."));
        return input;
    }
    const std::optional<QString> output = decodedUTF8(out);
    return output && !output->isEmpty() ? *output : input;
}

// Picks the processor in order of precedence: the action's parameter, then the context's
// "processor", then the default setting. The action may be null, in which case only the last two
// are considered.
QString VTTessaryTransformer::runProcessor(const QString& text, const VTTessaryAction* action,
                                           const Context& c) {
    QString name;
    if (action && action->parameter(QStringLiteral("processor")).isValid())
        name = action->parameter(QStringLiteral("processor")).toString();
    else if (c.contains(QStringLiteral("processor")))
        name = c.value(QStringLiteral("processor")).toString();
    else
        name = processing::stringSetting(QStringLiteral("defaultProcessor"));
    // Matching ignores case; the name as given is kept for the error message.
    const QString lowered = name.toLower();
    VTProcessingEnvironment environment;
    const QString filePath = c.value(QStringLiteral("filePath")).toString();
    // Only the ostrel branch is handed this environment; the other converters receive just the
    // text.
    if (!filePath.isEmpty()) environment.insert(QStringLiteral("VANTRY_PATH"), filePath);
    QString html;
    if (lowered == u"multimarkdown" || lowered == u"mmd") {
        html = MultiMarkdown::convertWithMultiMarkdown(text);
    } else if (lowered == u"commonmark" || lowered == u"cmark" || lowered == u"commonmark (gfm)") {
        // A converter without a result gives empty HTML here, whereas the kramdown branch falls
        // back to the source text.
        html = MultiMarkdown::convertWithCommonMark(text).value_or(QString());
    } else if (lowered == u"discount" || lowered == u"gfm") {
        html = MultiMarkdown::convertWithDiscount(text).value_or(QString());
    } else if (lowered == u"kramdown" || lowered == u"kram") {
        html = MultiMarkdown::convertWithKramdown(text).value_or(text);
    } else if (lowered == u"ostrel" || lowered == u"ostrel (beta)" || lowered == u"ostrel-beta") {
        html = OstrelVantry::convertWithOstrelForVantry(text, nullptr, &environment);
    } else {
        showAlertWithTitle(QStringLiteral("Processor Error"),
                           QStringLiteral("Unknown processor: %1").arg(name));
        // An unknown name still produces a result: after the alert, the source goes through the
        // footnote step like the output of a real processor.
        html = text;
    }
    return MultiMarkdown::formatFootnotesInHTML(html);
}

// Goes by the extension alone, ignoring case, and does not open the file. A script without an
// extension is recognised through its "#!" line instead.
bool VTTessaryTransformer::isScriptFile(const QString& path) {
    static const QStringList extensions{
        QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("zsh"),         QStringLiteral("fish"),
        QStringLiteral("py"),  QStringLiteral("rb"),   QStringLiteral("pl"),          QStringLiteral("php"),
        QStringLiteral("lua"), QStringLiteral("swift"), QStringLiteral("js"),         QStringLiteral("mjs"),
        QStringLiteral("cjs"), QStringLiteral("ts"),   QStringLiteral("applescript"), QStringLiteral("scpt")};
    return extensions.contains(VTPath::pathExtension(path).toLower());
}

// Returns the "#!" line without its marker and with any arguments: "#!/usr/bin/env python3 -u"
// gives "/usr/bin/env python3 -u". A file that cannot be read, is empty or does not start with
// "#!" gives an empty string.
QString VTTessaryTransformer::extractShebangLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // The first 512 bytes are enough for the line, so a large binary is not loaded. Without a
    // newline among them, the whole piece is taken as the line.
    const QByteArray head = file.read(512);
    if (head.isEmpty()) return QString();
    QByteArray firstLine = head;
    if (const qsizetype nl = head.indexOf('\n'); nl >= 0) firstLine = head.left(nl);
    const std::optional<QString> line = decodedUTF8(firstLine);
    if (!line || !line->startsWith(QLatin1String("#!"))) return QString();
    return line->mid(2).trimmed();
}

// Keeps only the program, cut at the first space. For "/usr/bin/env python3" that is
// "/usr/bin/env", so the language has to be read from the full line, as systemInterpreterForScript
// does.
QString VTTessaryTransformer::extractShebang(const QString& path) {
    const QString line = extractShebangLine(path);
    if (line.isEmpty()) return QString();
    const qsizetype space = line.indexOf(u' ');
    return space < 0 ? line : line.left(space);
}

// External means outside the listed system folders: "/usr/local/bin/ruby" is, "/usr/bin/env" is
// not. An empty name is not external, which is also what a file without a "#!" line amounts to.
bool VTTessaryTransformer::isExternalInterpreter(const QString& interpreter) {
    if (interpreter.isEmpty()) return false;
    for (const char* prefix : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/System/Library"})
        if (interpreter.startsWith(QLatin1String(prefix))) return false;
    return true;
}

// Finds a system interpreter from the extension or the words in the "#!" line. An empty result
// means none is known, and runCommand then tries to start the file directly.
QString VTTessaryTransformer::systemInterpreterForScript(const QString& path) {
    const QString ext = VTPath::pathExtension(path).toLower();
    const QString line = extractShebangLine(path);
    // The order of the candidates is the order of preference, so python3 is chosen over python
    // when both exist.
    const auto firstExisting = [](std::initializer_list<const char*> candidates) {
        for (const char* c : candidates)
            if (QFileInfo::exists(QString::fromLatin1(c))) return QString::fromLatin1(c);
        return QString();
    };
    if (ext == u"py" || line.contains(QLatin1String("python"), Qt::CaseInsensitive)) {
        const QString found = firstExisting(
            {"/usr/bin/python3", "/usr/bin/python",
             "/System/Library/Frameworks/Python.framework/Versions/Current/bin/python3"});
        // With no Python installed the search goes on instead of giving up here; a ".py" file
        // without a "#!" line then ends with the empty result.
        if (!found.isEmpty()) return found;
    }
    if (ext == u"rb" || line.contains(QLatin1String("ruby"), Qt::CaseInsensitive)) {
        const QString found = firstExisting(
            {"/usr/bin/ruby", "/System/Library/Frameworks/Ruby.framework/Versions/Current/usr/bin/ruby"});
        if (!found.isEmpty()) return found;
    }
    if (ext == u"sh" || ext == u"bash" || ext == u"zsh" || ext == u"fish") return QStringLiteral("/bin/sh");
    if (line.isEmpty()) return QString();
    if (line.contains(QLatin1String("bash"), Qt::CaseInsensitive) ||
        line.contains(QLatin1String("zsh"), Qt::CaseInsensitive) || line.contains(QLatin1String("/sh")))
        return QStringLiteral("/bin/sh");
    return QString();
}

// Collects program paths mentioned in a script in two passes, each path once and in the order
// first met. The first pass trusts the form of the path and does not look at the disk; the second
// accepts more forms but keeps only files that exist and can be executed.
QStringList VTTessaryTransformer::extractAbsoluteExecutablePathsFromScript(const QString& script) {
    QStringList found;
    if (script.isEmpty()) return found;
    const auto add = [&](QString path) {
        if (path.startsWith(u'~')) path = VTPath::expandingTildeInPath(path);
        if (!found.contains(path)) found << path;
    };
    // Group 1 is an optional opening quote that must be matched by the same closing one; group 2
    // is the path. Something has to precede the bin folder: "/usr/local/bin/tool" matches, while
    // "/bin/sh" does not and is left to the second pass. A path ends at white space, even inside
    // quotes.
    static const Regex bins(
        QStringLiteral(R"((["']?)(/[^\s"'\n]+(?:/bin|/sbin|/usr/bin|/usr/local/bin|/opt/[^/]+/bin)/[^\s"'\n]+)\1)"),
        platform::RegexCaseInsensitive);
    if (!bins.isValid()) return found;
    bins.enumerate(script, [&](const platform::RegexMatch& m) {
        add(m.captured(script, 2));
        return true;
    });
    static const Regex roots(QStringLiteral(R"((["']?)(/(?:opt|usr|bin|sbin|local)/[^\s"'\n]+)\1)"),
                             platform::RegexCaseInsensitive);
    roots.enumerate(script, [&](const platform::RegexMatch& m) {
        const QString path = m.captured(script, 2);
        const QFileInfo info(path);
        // This pattern also matches data files under the same roots, so the disk decides: a
        // document below /usr/share is dropped unless it is marked executable.
        if (info.exists() && !info.isDir() && info.isExecutable()) add(path);
        return true;
    });
    return found;
}
