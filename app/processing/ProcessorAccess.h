#pragma once
// Access checks before the front end touches a file the user did not open: the path itself
// (asking for a grant when needed, remembered per document), the local images rendered HTML
// needs, and the processor programs it runs. Programs a document names (rather than the
// user's settings) need the user's approval once; approvals are kept in the user defaults.
#include <QString>
#include <QUrl>
#include <QStringList>
#include <functional>

class VTProcessingSender;

// How the checks test a path and ask for a grant. The defaults use the file system and
// VASandboxFileAccess; tests replace them (a process running as root reads everything).
struct VTProcessorAccessHooks {
    std::function<bool(const QString& path)> isReadable;
    // Asks for a grant on the path and starts access on what was granted.
    std::function<void(const QString& path, bool promptIfHidden)> requestGrant;

    // The hooks in force (members never empty).
    static VTProcessorAccessHooks current();
    // Empty members keep their defaults.
    static void install(const VTProcessorAccessHooks& hooks);
    static void reset();
};

namespace MultiMarkdown {

// True when the path can be read, asking for a grant when it cannot. With a sender, a path
// already opened for that document answers true at once. In the hidden-prompt mode (asked
// for, and no scripting command running) a path declined once is not asked for again.
bool openAccessFor(const QString& path, VTProcessingSender* sender);
bool openAccessFor(const QString& path, VTProcessingSender* sender, bool promptIfHidden);

// Access to a program about to run: through its stored grant (started here; the caller stops
// it once the program has run) when there is one, else by asking as openAccessFor does.
struct ProgramAccess {
    QUrl grant;  // empty when none was stored
    bool usable = false;
};
ProgramAccess openProgramForRunning(const QString& path, VTProcessingSender* sender);

// Looks for local images the HTML uses that cannot be read, and asks once for their common
// parent folder.
void finalPermissionsCheck(const QString& html, const QString& origin, VTProcessingSender* sender);

// True when the program exists and may be run. A program without the executable bit is never
// changed silently: the user is asked (once per program and run) whether to make it
// executable; until then it counts as unavailable.
bool executableAvailable(const QString& path);

}  // namespace MultiMarkdown

namespace VTProcessorApproval {

// User defaults key: what the user allowed documents to run, one record per allowance:
// {"program": the program (standardised, links resolved), "arguments": the exact arguments,
// "document": the SHA-256 of the document's path, in hexadecimal}. Entries of other forms (a
// bare program path, as older versions kept) are kept but allow nothing.
inline constexpr const char* kApprovedProcessorsKey = "approvedDocumentProcessors";

// The form paths are compared in.
QString canonicalProgramPath(const QString& path);
// A name or argument as a question about running it shows it: line breaks, other control
// characters and invisible formatting characters (direction overrides, zero-width marks)
// written out, so that words from a document or a file cannot add lines to the question or
// reorder what it says.
QString shownInQuestion(const QString& text);
// True for the user's own custom processor or preprocessor from the settings.
bool isConfiguredProgram(const QString& path);
// A shell, interpreter or launcher: a program that runs whatever its arguments or its input
// say (shells, language runtimes, the awk family, sed, find, xargs, env, busybox, git, make ...,
// known by what the program is: see codeRunnerName in CodeRunners.h), so a document never
// chooses it or its arguments.
bool isGenericLauncher(const QString& path);
// The record that allows exactly this program with exactly these arguments for the document
// (its path; "" for a conversion without one) is stored.
bool isApproved(const QString& path, const QStringList& arguments, const QString& document);
// True when the program may run with these arguments for a document that chose the program,
// the arguments or both: when the user allowed exactly that for this document before, or
// answers the question (on the main thread) that shows program and arguments with "Allow",
// which is stored. A refusal is remembered for the run; no question is asked while a scripting
// command runs. A generic launcher is refused without a question, unless it is the user's own
// interpreter whose first argument is the user's own script. `role` is "processor" or
// "preprocessor".
enum class LauncherRule { Refused, RunsConfiguredScript };
bool requestApproval(const QString& path, const QString& role, const QStringList& arguments,
                     VTProcessingSender* sender, LauncherRule launchers = LauncherRule::Refused);
// Logs, and shows in the document's status bar, why a program a document chose does not run.
void reportRefusal(const QString& program, const QString& role, const QString& why,
                   VTProcessingSender* sender);

}  // namespace VTProcessorApproval
