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

// User defaults key: the programs (standardised, links resolved) the user approved to run for
// documents that name them.
inline constexpr const char* kApprovedProcessorsKey = "approvedDocumentProcessors";

// The form paths are compared in.
QString canonicalProgramPath(const QString& path);
// True for the user's own custom processor or preprocessor from the settings.
bool isConfiguredProgram(const QString& path);
bool isApproved(const QString& path);
// True when the program may run for a document that names it, or with arguments the document
// gives: an approved program at once, the configured one too when the document adds no
// arguments; otherwise the user is asked, on the main thread. A refusal is remembered for the
// run; no question is asked while a scripting command runs. `role` is "processor" or
// "preprocessor".
bool requestApproval(const QString& path, const QString& role, const QStringList& documentArguments,
                     VTProcessingSender* sender);

}  // namespace VTProcessorApproval
