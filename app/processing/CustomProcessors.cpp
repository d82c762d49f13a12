/*
 * Runs Markdown processors and Ruby scripts as child processes and takes in what they print.
 * customProcessorRun is the full path: it settles program and arguments, asks for approval of
 * those the document supplied, replaces variables, runs the child with a filtered PATH and gives
 * either a result or the text to hand to another processor. plainCustomRun is a shorter path that
 * gives text in every case. Approval has to come before the launch. Whole HTML documents that a
 * processor prints can be cut down to a fragment here too.
 */
#include "app/processing/CustomProcessors.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/CodeRunners.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/PageFragments.h"
#include "app/processing/Preprocessing.h"
#include "app/document/ProcessingSender.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"

using platform::ChildProcess;
using platform::ChildProcessResult;
using platform::Regex;

namespace MultiMarkdown {
namespace {

constexpr const char* kSystemRuby = "/usr/bin/ruby";
constexpr const char* kLocalRuby = "/usr/local/bin/ruby";

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

QString trimmed(const QString& text) {
    return VTNSString::scanning::trimmedBlanksAndNewlines(text);
}

// The text from its first character that is not a blank or a line end: how it begins, without
// copying a whole page to trim it.
QStringView withoutLeadingBlanks(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && VTNSString::scanning::isBlankOrNewline(text[i])) ++i;
    return QStringView(text).mid(i);
}

// The exit status of a child that ran: its own status, or 128 plus the signal that ended it.
int exitStatus(const ChildProcessResult& result) {
    // A child ended by signal 9 gives 137, the way a shell reports it.
    return result.crashed ? 128 + result.signal : result.exitCode;
}

// The texts are captured by value, since the main thread may get to the report after the caller's
// result is gone.
void reportRun(const QString& phase, const ChildProcessResult& result) {
    const QString output = QString::fromUtf8(result.standardOutput);
    const QString errorText = QString::fromUtf8(result.standardError);
    platform::dispatchMainAsync([phase, output, errorText] {
        processing::frontEndServices()->reportProcessorRun(phase, output, errorText);
    });
}

VTCustomProcessorOutcome handBack(const QString& text, const QString& processorName = QString()) {
    VTCustomProcessorOutcome outcome;
    outcome.kind = VTCustomProcessorOutcome::Kind::HandBack;
    outcome.processorName = processorName;
    outcome.text = text;
    return outcome;
}

QString configuredProcessorPath(bool customAvailable) {
    if (!customAvailable) return QString();
    return cleanUpPath(processing::stringSetting(QStringLiteral("customMarkdownProcessor")));
}

QStringList configuredProcessorArguments() {
    const QString line = processing::stringSetting(QStringLiteral("customProcessorArguments"));
    return line.isEmpty() ? QStringList() : customCommandArguments(line, false);
}

void warnAboutStatus(VTProcessingSender* sender, const QString& message, const QString& detail) {
    if (sender) sender->updateStatusMessage(message, detail);
}

}  // namespace

std::chrono::milliseconds processorTimeout() {
    qint64 seconds = processing::integerSetting(QLatin1String(kCustomProcessorTimeoutKey),
                                                kDefaultCustomProcessorTimeoutSeconds);
    // Zero or a negative number in the settings does not mean "no limit"; it gives the default.
    if (seconds <= 0) seconds = kDefaultCustomProcessorTimeoutSeconds;
    return std::chrono::seconds(seconds);
}

// Runs the child on this thread while a second thread asks the sender about every 25 ms whether
// the render was cancelled, and cancels the child if so. Without a sender there is nothing to ask,
// and no second thread is started. The watcher holds references to the locals and to the child, so
// it must be joined before the function returns.
ChildProcessResult runChildProcess(ChildProcess& child, const VTProcessingSender* sender) {
    child.setTerminationGrace(std::chrono::milliseconds(500));
    if (!sender) return child.run();
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished) {
            if (sender->isRenderCancelled()) {
                child.cancel();
                return;
            }
            // Waiting gives up the mutex, which lets the end of the run set the flag; a plain
            // sleep under the lock would hold that up.
            wake.wait_for(lock, std::chrono::milliseconds(25));
        }
    });
    ChildProcessResult result = child.run();
    {
        // Set under the mutex so that the change cannot fall between the watcher's test and its
        // wait, where the wake-up would be missed.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    wake.notify_all();
    watcher.join();
    return result;
}

QString VTProcessingEnvironmentDefaultPATH() {
    return QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin");
}

// Gives the child the same variables with a PATH rebuilt from absolute folders, without the
// document's own folders and without repeats. With the document in /home/u/doc,
// "/home/u/doc:bin:/usr/bin:/usr/bin" becomes "/usr/bin". A program the child looks up in PATH by
// bare name is therefore not taken from the document's folder.
VTProcessingEnvironment childProcessEnvironment(const VTProcessingEnvironment& environment) {
    const auto folderOf = [](QString value) {
        if (value.startsWith(QLatin1String("file:"))) value = QUrl(value).toLocalFile();
        return value.isEmpty() ? QString() : VTPath::standardizingPath(value);
    };
    QSet<QString> documentFolders;
    for (const char* key : {"VANTRY_ORIGIN", "BASE"}) {
        const QString folder = folderOf(environment.value(QLatin1String(key)));
        if (!folder.isEmpty()) documentFolders.insert(folder);
    }
    // This variable holds the document's file and not its folder, so the last component is taken
    // off.
    const QString documentPath = folderOf(environment.value(QStringLiteral("VANTRY_PATH")));
    if (!documentPath.isEmpty())
        documentFolders.insert(VTPath::deletingLastPathComponent(documentPath));

    QStringList kept;
    const QStringList entries = environment.value(QStringLiteral("PATH")).split(u':');
    for (const QString& entry : entries) {
        // Relative and empty entries would be looked up from the child's working folder, so they
        // are dropped. A missing PATH splits into one empty entry and so ends at the default list.
        if (!entry.startsWith(u'/')) continue;
        const QString folder = VTPath::standardizingPath(entry);
        if (documentFolders.contains(folder) || kept.contains(folder)) continue;
        kept.append(folder);
    }
    VTProcessingEnvironment out = environment;
    out.insert(QStringLiteral("PATH"),
               kept.isEmpty() ? VTProcessingEnvironmentDefaultPATH() : kept.join(u':'));
    return out;
}

namespace {

// The longest variable name of the environment that the text starts with, or "".
QString longestVariableAt(QStringView rest, const VTProcessingEnvironment& environment) {
    QString longest;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        // The longest name wins: with BASE and BASENAME both set, "$BASENAME" is the second, not
        // the first followed by "NAME". The name needs no end mark after it, so with BASE alone
        // "$BASEX" is BASE followed by "X".
        if (!it.key().isEmpty() && it.key().size() > longest.size() && rest.startsWith(it.key()))
            longest = it.key();
    }
    return longest;
}

bool isPosixShellName(const QString& runner) {
    static const QSet<QString> shells = {"sh",   "bash",  "rbash", "dash", "ash",  "zsh", "ksh",
                                         "mksh", "pdksh", "oksh",  "lksh", "yash", "posh"};
    return shells.contains(runner);
}

// The argument a POSIX shell runs as its command string, or -1 when it is given none: the
// first operand after the options, when an option cluster holds "c".
qsizetype shellCommandStringIndex(const QStringList& arguments) {
    // With -o pipefail -ec "echo $BASE" the first option skips its value, the cluster -ec sets the
    // flag, and index 3 is the answer. A script file in front, as in "run.sh -c", ends the search
    // before the flag is set and gives -1.
    bool command = false;
    qsizetype i = 0;
    while (i < arguments.size()) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--") || argument == QLatin1String("-")) {
            ++i;
            break;
        }
        if (argument.size() < 2 || (argument[0] != u'-' && argument[0] != u'+')) break;
        if (argument.startsWith(QLatin1String("--"))) {  // bash's long options
            // These two long options take a file as their value, which must not be mistaken for
            // the command string.
            if (argument == QLatin1String("--rcfile") || argument == QLatin1String("--init-file"))
                ++i;
            ++i;
            continue;
        }
        qsizetype values = 0;  // "-o name" and "-O name" take the next argument
        for (qsizetype k = 1; k < argument.size(); ++k) {
            if (argument[k] == u'c' && argument[0] == u'-') command = true;
            if (argument[k] == u'o' || argument[k] == u'O') ++values;
        }
        i += 1 + values;
    }
    // The string is the first operand after all options, not the argument right after "-c": in "-c
    // -e cmd" it is "cmd". A "-c" with nothing behind it gives -1.
    return command && i < arguments.size() ? i : -1;
}

// ASCII only: QChar counts letters and digits of every script, but a shell name takes just the
// letters A to Z in either case, digits and the underscore, and no digit in front.
bool isShellIdentifier(const QString& name) {
    if (name.isEmpty() || !(name[0] == u'_' || (name[0].isLetter() && name[0].unicode() < 128)))
        return false;
    for (const QChar ch : name)
        if (!(ch == u'_' || (ch.unicode() < 128 && ch.isLetterOrNumber()))) return false;
    return true;
}

// A shell command string with each variable written as a reference the shell expands itself,
// as it stands: "${NAME}" outside single quotes, closing and reopening them inside. A name the
// shell cannot expand gets its value as a quoted literal.
QString substituteForShell(const QString& script, const VTProcessingEnvironment& environment) {
    // Tracks the quoting while copying, since the same variable must be written differently in
    // each state. A quote sign of one kind inside the other is plain text and changes nothing.
    enum class Quote { None, Single, Double } quote = Quote::None;
    QString out;
    out.reserve(script.size());
    qsizetype i = 0;
    while (i < script.size()) {
        const QChar ch = script[i];
        if (ch == u'\\' && quote != Quote::Single) {
            // An escaped character, "\$" included, stays as written.
            out += ch;
            if (i + 1 < script.size()) out += script[i + 1];
            // Skips the pair at once, so an escaped quote does not change the state; a backslash
            // at the very end is copied alone and ends the loop.
            i += 2;
            continue;
        }
        if (ch == u'\'' && quote != Quote::Double)
            quote = quote == Quote::Single ? Quote::None : Quote::Single;
        else if (ch == u'"' && quote != Quote::Single)
            quote = quote == Quote::Double ? Quote::None : Quote::Double;
        if (ch != u'$') {
            out += ch;
            ++i;
            continue;
        }
        const QString name = longestVariableAt(QStringView(script).mid(i + 1), environment);
        if (name.isEmpty()) {
            out += ch;
            ++i;
            continue;
        }
        i += 1 + name.size();
        if (isShellIdentifier(name)) {
            // The braces end the name where longestVariableAt ended it: "$BASEX" becomes
            // "${BASE}X", where the shell by itself would read BASEX. Because the shell does the
            // expanding, quotes or semicolons in the value are not read as part of the script.
            // Inside single quotes, '$BASE/x' turns into ''"${BASE}"'/x'.
            const QString reference = QStringLiteral("${%1}").arg(name);
            out += quote == Quote::Single ? QStringLiteral("'\"%1\"'").arg(reference) : reference;
            continue;
        }
        QString literal = environment.value(name);
        // A single-quoted string cannot hold a single quote, so each one closes the string, adds
        // an escaped quote and reopens it: it's becomes it'\''s.
        literal.replace(u'\'', QStringLiteral("'\\''"));
        if (quote == Quote::Single)
            out += literal;
        else if (quote == Quote::Double)
            out += QStringLiteral("\"'%1'\"").arg(literal);
        else
            out += QStringLiteral("'%1'").arg(literal);
    }
    return out;
}

}  // namespace

QStringList substituteEnvironmentVariables(const QString& program, const QStringList& arguments,
                                           const VTProcessingEnvironment& environment) {
    // Without a "$" anywhere there is nothing to replace, and the program need not be examined.
    const bool anyVariable = std::any_of(arguments.cbegin(), arguments.cend(),
                                         [](const QString& argument) { return argument.contains(u'$'); });
    if (!anyVariable) return arguments;
    // For "sh -c" the command string gets references that the shell expands; the other arguments,
    // and all arguments of other programs, get the values pasted in.
    const qsizetype script =
        isPosixShellName(VTProcessorApproval::codeRunnerName(program)) ? shellCommandStringIndex(arguments) : -1;
    QStringList out;
    out.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i)
        out << (i == script ? substituteForShell(arguments[i], environment)
                            : substituteEnvironmentVariables(arguments[i], environment));
    return out;
}

// Pastes the values into one argument: with BASE set to /d, "--out=$BASE/x" becomes "--out=/d/x".
// Spaces in a value do not split the argument. A pasted value is not searched again, so a "$" in
// it stays, and a "$" before no known name is kept.
QString substituteEnvironmentVariables(const QString& argument,
                                       const VTProcessingEnvironment& environment) {
    if (!argument.contains(u'$')) return argument;
    QString out;
    out.reserve(argument.size());
    qsizetype i = 0;
    while (i < argument.size()) {
        if (argument.at(i) != u'$') {
            out += argument.at(i++);
            continue;
        }
        const QString longest = longestVariableAt(QStringView(argument).mid(i + 1), environment);
        if (longest.isEmpty()) {
            out += u'$';
            ++i;
            continue;
        }
        out += environment.value(longest);
        i += 1 + longest.size();
    }
    return out;
}

// Makes MultiMarkdown print a fragment instead of a whole page. "--full" or "-f" is replaced where
// it stands, and "--snippet" goes in front when no mode is given: "--smart" becomes "--snippet
// --smart". Programs with another file name keep their arguments, and a null list is let pass.
void ensureMMDSnippetArguments(QStringList* arguments, const QString& processorPath) {
    if (!arguments || processorPath.isEmpty()) return;
    const QString name = VTPath::lastPathComponent(processorPath).toLower();
    if (name != QLatin1String("mmd") && name != QLatin1String("multimarkdown")) return;
    bool hasMode = false;
    for (QString& argument : *arguments) {
        const QString lower = argument.toLower();
        if (lower == QLatin1String("--full") || lower == QLatin1String("-f"))
            argument = QStringLiteral("--snippet");
        if (lower == QLatin1String("--snippet") || lower == QLatin1String("-s") ||
            lower == QLatin1String("--full") || lower == QLatin1String("-f"))
            hasMode = true;
    }
    if (!hasMode) arguments->prepend(QStringLiteral("--snippet"));
}

// A program can decline a text by printing just the name of a processor. The whole trimmed output
// has to match, so a page that merely mentions "mmd" is no answer of this kind. No value means
// ordinary output; an empty name, for NOCUSTOM, means the program declines without naming another.
std::optional<QString> handBackProcessorForOutput(const QString& output) {
    static const Regex mmd(QStringLiteral("^(mmd|multimarkdown)$"), platform::RegexCaseInsensitive);
    static const Regex discount(QStringLiteral("^(gfm|discount)$"), platform::RegexCaseInsensitive);
    static const Regex cmark(QStringLiteral("^(cmark|common(mark)?)$"),
                             platform::RegexCaseInsensitive);
    static const Regex kramdown(QStringLiteral("^kram(down)?$"), platform::RegexCaseInsensitive);
    static const Regex ostrel(QStringLiteral("^(ostrel(-beta)?|unified)$"),
                              platform::RegexCaseInsensitive);
    const QString value = trimmed(output);
    // Unlike the names below, this word counts only in capitals.
    if (value == QLatin1String("NOCUSTOM")) return QStringLiteral("");
    if (mmd.hasMatch(value)) return QString::fromLatin1(kProcessorMultiMarkdown);
    if (discount.hasMatch(value)) return QString::fromLatin1(kProcessorDiscount);
    if (cmark.hasMatch(value)) return QString::fromLatin1(kProcessorCommonMark);
    if (kramdown.hasMatch(value)) return QString::fromLatin1(kProcessorKramdown);
    if (ostrel.hasMatch(value)) return QString::fromLatin1(kProcessorOstrel);
    return std::nullopt;
}

// Every way out but the last hands text back: before the launch is prepared, the text as it came;
// afterwards, the text that was meant for the child. An exit status other than zero is by itself
// no reason to hand back.
VTCustomProcessorOutcome customProcessorRun(const QString& text, const QVariantMap& choice,
                                            const VTProcessingEnvironment& environment,
                                            bool snippetOnly, bool customAvailable,
                                            VTProcessingSender* sender) {
    const QStringList choiceArguments =
        choice.value(QStringLiteral("processorArguments")).toStringList();
    const QString configured = configuredProcessorPath(customAvailable);

    // The program: the one the document names when it is a program, else the configured one.
    // A document that names the configured program (while it is switched on) picks that
    // program with its configured arguments; any other program it names runs only as the user
    // allowed for this document.
    QString path;
    bool documentChosen = false;
    if (!choiceArguments.isEmpty()) {
        const QString named = VTPath::expandingTildeInPath(choiceArguments.first());
        // A first item that is no program, such as "--smart", stays in the list and is later
        // passed as an argument to the configured program.
        if (isExecutableFile(named)) {
            path = named;
            documentChosen = configured.isEmpty() || VTProcessorApproval::canonicalProgramPath(named) !=
                                                         VTProcessorApproval::canonicalProgramPath(configured);
        }
    }
    if (path.isEmpty()) path = configured;
    if (path.isEmpty()) {
        DDLogWarn(QStringLiteral("No custom processor path specified"));
        return handBack(text);
    }

    DDLogInfo(QStringLiteral("Processing using custom processor"));

    // The arguments: what the document's choice holds after the program, else the settings'.
    QStringList fromDocument = choiceArguments;
    if (!fromDocument.isEmpty() && VTPath::expandingTildeInPath(fromDocument.first()) == path)
        fromDocument.removeFirst();
    // A program chosen by the document does not get the configured arguments, even when the
    // document gives none. Naming just the configured program leaves the list empty and takes the
    // configured ones, with no approval asked.
    QStringList arguments =
        documentChosen || !fromDocument.isEmpty() ? fromDocument : configuredProcessorArguments();
    if ((documentChosen || !fromDocument.isEmpty()) &&
        !VTProcessorApproval::requestApproval(path, QStringLiteral("processor"), arguments, sender)) {
        if (documentChosen) {
            DDLogWarn(QStringLiteral("Processor named by the document was not approved; "
                                     "using the built-in processor instead of %1")
                          .arg(path));
            return handBack(text);
        }
        // The user's own program still runs, as the user set it up.
        DDLogWarn(QStringLiteral("Processor arguments from the document were not approved; "
                                 "using the configured ones"));
        arguments = configuredProcessorArguments();
    }
    // requestApproval was given the arguments as written; the snippet mode and the variable values
    // are put in only now, for the child.
    QStringList childArguments = arguments;
    if (snippetOnly) ensureMMDSnippetArguments(&childArguments, path);
    childArguments = substituteEnvironmentVariables(path, childArguments, environment);

    // The grant is held over the whole run and released on each way out, here when the program is
    // not usable and otherwise right after the child has ended.
    const auto [grant, usable] = openProgramForRunning(path, sender);
    if (!usable) {
        if (!grant.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(grant);
        DDLogError(QStringLiteral("Custom processor cannot be used: %1").arg(path));
        return handBack(text);
    }

    DDLogInfo(QStringLiteral("Launching render task"));
    // From here on failures hand back this text, so headers that were stripped do not turn up in
    // the next processor.
    const QString input = stripMMDHeadersForPreviewIfNeeded(text, environment);
    ChildProcess child(path, childArguments);
    child.setEnvironment(childProcessEnvironment(environment));
    child.setStandardInput(input);
    child.setTimeout(processorTimeout());
    const ChildProcessResult result = runChildProcess(child, sender);
    if (!grant.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(grant);

    // A child that never started has printed nothing, so it is dealt with before the run is
    // reported.
    if (!result.started) {
        DDLogError(QStringLiteral("Error running custom processor: %1").arg(result.error.message));
        warnAboutStatus(sender, QStringLiteral("Custom processor could not start"),
                        result.error.message);
        return handBack(input);
    }
    reportRun(QStringLiteral("processor"), result);
    // A cancelled run is handed back without a status message, ahead of the tests for timeout and
    // error.
    if (result.cancelled) return handBack(input);
    const QString errorText = QString::fromUtf8(result.standardError);
    if (result.timedOut) {
        const qint64 seconds = processorTimeout().count() / 1000;
        DDLogError(QStringLiteral("Custom processor timed out after %1 s").arg(seconds));
        warnAboutStatus(sender,
                        QStringLiteral("Custom processor timed out after %1 s").arg(seconds), path);
        return handBack(input);
    }
    if (result.error) {
        DDLogError(QStringLiteral("Error running custom processor: %1").arg(result.error.message));
        warnAboutStatus(sender, QStringLiteral("Custom processor failed"), result.error.message);
        return handBack(input);
    }
    const int status = exitStatus(result);
    // A failing status is logged and shown but the output is still used: a program that prints a
    // page and exits with 1 gives that page.
    if (status != 0) {
        if (!errorText.isEmpty())
            DDLogError(QStringLiteral("Custom processor error (status %1): %2")
                           .arg(status)
                           .arg(errorText));
        else
            DDLogWarn(QStringLiteral("Custom processor exited with status %1").arg(status));
        warnAboutStatus(sender,
                        QStringLiteral("Custom processor exited with status %1").arg(status),
                        errorText);
    }

    const QString output = QString::fromUtf8(result.standardOutput);
    // Has to come before the output is taken as a page, or a bare "mmd" would be shown as text.
    if (const std::optional<QString> name = handBackProcessorForOutput(output)) {
        DDLogWarn(QStringLiteral("Custom Processor Bypassed"));
        return handBack(input, *name);
    }
    if (trimmed(output).isEmpty()) {
        DDLogWarn(QStringLiteral("Custom Processor output is empty"));
        return handBack(input);
    }
    DDLogInfo(QStringLiteral("Custom Processor Finished"));
    finalPermissionsCheck(output, environment.value(QStringLiteral("VANTRY_ORIGIN")), sender);
    VTCustomProcessorOutcome outcome;
    outcome.kind = VTCustomProcessorOutcome::Kind::Result;
    outcome.output = output;
    outcome.text = input;
    return outcome;
}

// Gives the text back unchanged when there is no program, no approval for the document's program
// or no successful run. The first item of the list is taken as the program without a look at the
// file, so a wrong path shows up only when the child is run. Variables in the arguments are not
// replaced here.
QString plainCustomRun(const QString& text, const QStringList& processorArguments, bool snippetOnly,
                       bool customAvailable, VTProcessingSender* sender) {
    DDLogInfo(QStringLiteral("Starting Custom processor conversion"));
    const QString configured = configuredProcessorPath(customAvailable);
    QString path;
    bool documentChosen = false;
    if (!processorArguments.isEmpty()) {
        path = VTPath::expandingTildeInPath(processorArguments.first());
        documentChosen = configured.isEmpty() || VTProcessorApproval::canonicalProgramPath(path) !=
                                                     VTProcessorApproval::canonicalProgramPath(configured);
    } else {
        path = configured;
    }
    if (path.isEmpty()) {
        DDLogWarn(QStringLiteral("No custom processor path specified"));
        return text;
    }

    // A list of one item names just the program; the configured arguments then apply.
    const bool documentArguments = processorArguments.size() >= 2;
    QStringList arguments =
        documentArguments ? processorArguments.mid(1) : configuredProcessorArguments();
    if ((documentChosen || documentArguments) &&
        !VTProcessorApproval::requestApproval(path, QStringLiteral("processor"), arguments, sender)) {
        if (documentChosen) {
            DDLogWarn(QStringLiteral("Processor named by the document was not approved: %1").arg(path));
            return text;
        }
        arguments = configuredProcessorArguments();
    }
    if (snippetOnly) ensureMMDSnippetArguments(&arguments, path);

    ChildProcess child(path, arguments);
    child.setStandardInput(text);
    child.setTimeout(processorTimeout());
    const ChildProcessResult result = runChildProcess(child, sender);
    if (!result.succeeded()) {
        const QString errorText =
            result.started ? QString::fromUtf8(result.standardError) : result.error.message;
        DDLogError(QStringLiteral("Custom processor error: %1").arg(errorText));
        if (result.started && !result.cancelled)
            warnAboutStatus(
                sender,
                QStringLiteral("Custom processor exited with status %1").arg(exitStatus(result)),
                errorText);
        return text;
    }
    return normalizeCustomProcessorOutput(QString::fromUtf8(result.standardOutput), snippetOnly);
}

QString stringByStrippingUTF8BOMFromString(const QString& text) {
    if (text.startsWith(QChar(0xFEFF))) return text.mid(1);
    return text;
}

bool isFullHTMLDocument(const QString& text) {
    if (text.isEmpty()) return false;
    // A byte order mark in front would make the tests for the beginning fail.
    const QString clean = stringByStrippingUTF8BOMFromString(text);
    if (withoutLeadingBlanks(clean).startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive))
        return true;
    // Also finds an html tag after blanks or doctypes; the word boundary keeps a longer tag name
    // that starts with the same letters from matching.
    static const Regex shell(QStringLiteral(R"(^(?:\s|<!DOCTYPE[^>]*>\s*)*<html\b)"),
                             platform::RegexCaseInsensitive);
    return shell.hasMatch(clean);
}

bool outputBeginsWithHTMLDocumentShell(const QString& text) {
    if (text.isEmpty()) return false;
    const QString clean = stringByStrippingUTF8BOMFromString(text);
    const QStringView start = withoutLeadingBlanks(clean);
    return start.startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ||
           start.startsWith(QLatin1String("<html"), Qt::CaseInsensitive);
}

// Keeps the style sheet tags that hoisting finds in the head, followed by the trimmed inside of
// the body. Text without a closed body element takes the second way, where the parts of the shell
// are cut off one after another.
QString htmlSnippetFromFullHTMLDocument(const QString& text) {
    if (text.isEmpty()) return text;
    const QString clean = stringByStrippingUTF8BOMFromString(text);
    static const Regex head(QStringLiteral(R"((?is)<head[^>]*>(.*?)</head>)"));
    static const Regex body(QStringLiteral(R"((?is)<body[^>]*>(.*?)</body>)"));

    QString result;
    if (const auto headMatch = head.firstMatch(clean)) {
        result = hoistStylesheetTagsFromHTMLFragment(headMatch->captured(clean, 1)).head;
        if (!result.isEmpty() && !result.endsWith(u'\n')) result += u'\n';
    }
    if (const auto bodyMatch = body.firstMatch(clean)) {
        result += trimmed(bodyMatch->captured(clean, 1));
        return result;
    }
    // The order counts: the expressions tied to the start match only once the part before has
    // gone, so the doctype goes first, then the html tag, the head and the body tag.
    static const QList<Regex> shellParts = {
        Regex(QStringLiteral(R"((?is)^<!DOCTYPE[^>]*>\s*)")),
        Regex(QStringLiteral(R"((?is)^<html[^>]*>\s*)")),
        Regex(QStringLiteral(R"((?is)<head[^>]*>.*?</head>\s*)")),
        Regex(QStringLiteral(R"((?is)^<body[^>]*>\s*)")),
        Regex(QStringLiteral(R"((?is)\s*</body>\s*</html>\s*$)")),
    };
    QString rest = clean;
    for (const Regex& part : shellParts) rest = part.replaceAll(rest, QString());
    return trimmed(rest);
}

// Output that is already a fragment comes back exactly as it was passed in, byte order mark
// included; only a whole document is cut.
QString normalizeCustomProcessorOutput(const QString& text, bool snippetOnly) {
    if (!snippetOnly || text.isEmpty()) return text;
    const QString clean = stringByStrippingUTF8BOMFromString(text);
    if (!isFullHTMLDocument(clean) && !outputBeginsWithHTMLDocumentShell(clean)) return text;
    DDLogInfo(QStringLiteral("Extracted body snippet from custom processor full HTML document"));
    const QString snippet = htmlSnippetFromFullHTMLDocument(clean);
    return snippet.isEmpty() ? QStringLiteral("") : snippet;
}

// No value means that Kramdown did not run to its end; an empty string means that it ran and
// printed nothing. The input is prepared in a fixed order, with Mermaid blocks turned to HTML
// before the syntax is normalised for Kramdown. The exit status is not looked at.
std::optional<QString> convertWithKramdown(const QString& text) {
    if (text.isNull()) return std::nullopt;
    QString input =
        normalizeSyntax(preconvertMermaidBlocksToHTML(text), QLatin1String(kProcessorKramdown));
    if (processing::boolSetting(QStringLiteral("removeYAMLHeaders")))
        input = stripYAMLAndPandoc(input);

    DDLogInfo(QStringLiteral("Running Kramdown"));
    const QString script = platform::ResourceLocator::resourcePath(
        QStringLiteral("kram"), QStringLiteral("rb"), QStringLiteral("kramdown"));
    if (script.isEmpty()) {
        DDLogError(QStringLiteral("Kramdown script is missing from the resources"));
        return std::nullopt;
    }
    ChildProcess child(QString::fromLatin1(kSystemRuby), {script});
    child.setStandardInput(input);
    child.setTimeout(processorTimeout());
    const ChildProcessResult result = child.run();
    if (!result.started) {
        DDLogError(QStringLiteral("Kramdown could not start: %1").arg(result.error.message));
        return std::nullopt;
    }
    if (result.timedOut || result.error) {
        DDLogError(QStringLiteral("Kramdown did not finish: %1")
                       .arg(result.timedOut ? QStringLiteral("timed out") : result.error.message));
        return std::nullopt;
    }
    if (!result.standardError.isEmpty())
        DDLogWarn(QStringLiteral("Kramdown: %1").arg(QString::fromUtf8(result.standardError)));
    const QString output = QString::fromUtf8(result.standardOutput);
    if (output.isEmpty())
        DDLogWarn(QStringLiteral("Kramdown output is empty"));
    else
        DDLogInfo(QStringLiteral("Kramdown Finished"));
    return output;
}

// Filters the text through a script from the resources. Without Ruby or the script the input comes
// back unchanged; a run that did not finish gives what was printed so far, or a null string when
// there was nothing.
QString runRubyScript(const QString& script, const QStringList* arguments, const QString& input) {
    QString ruby = QString::fromLatin1(kSystemRuby);
    if (!isExecutableFile(ruby)) ruby = QString::fromLatin1(kLocalRuby);
    if (!isExecutableFile(ruby)) {
        // An alert belongs on the main thread; this thread waits for it before the text goes back.
        platform::dispatchMainSync([] {
            VTAlertRequest alert;
            alert.messageText = QStringLiteral("ERROR: Ruby binary missing");
            alert.informativeText = QStringLiteral(
                "Vantry requires Ruby to handle some text processing. Your system appears to be "
                "missing it, Vantry cannot continue.");
            alert.buttons = {QStringLiteral("OK")};
            alert.style = VTAlertRequest::Style::Critical;
            VTSharedAccessPrompter()->runAlert(alert, nullptr);
        });
        return input;
    }
    const QString scriptPath = platform::ResourceLocator::resourcePath(script);
    if (scriptPath.isEmpty() || !QFileInfo(scriptPath).isFile()) {
        DDLogError(
            QStringLiteral("Error running Ruby script: %1 is not in the resources").arg(script));
        return input;
    }
    QStringList childArguments = {scriptPath};
    if (arguments) childArguments += *arguments;
    ChildProcess child(ruby, childArguments);
    // Points RubyGems at the gems in the application's resources.
    child.setEnvironment(
        {{QStringLiteral("GEM_HOME"),
          platform::ResourceLocator::resourcesFolder() + QStringLiteral("/ruby/ruby/2.3.0")}});
    child.setStandardInput(input);
    child.setTimeout(processorTimeout());
    const ChildProcessResult result = child.run();
    if (!result.started || result.timedOut || result.error) {
        DDLogError(QStringLiteral("Error running Ruby script: %1")
                       .arg(result.timedOut ? QStringLiteral("timed out") : result.error.message));
        return result.standardOutput.isEmpty() ? QString()
                                               : QString::fromUtf8(result.standardOutput);
    }
    if (!result.standardError.isEmpty())
        DDLogError(QStringLiteral("Ruby error: %1").arg(QString::fromUtf8(result.standardError)));
    // A script that failed without output must not blank the text it was given.
    if (exitStatus(result) != 0 && result.standardOutput.isEmpty()) return input;
    return QString::fromUtf8(result.standardOutput);
}

}  // namespace MultiMarkdown

// Falls back to the path as given when standardizing leaves nothing.
QString VTStandardizedPathOrSelf(const QString& path) {
    const QString standardized = VTPath::standardizingPath(path);
    return standardized.isEmpty() ? path : standardized;
}
