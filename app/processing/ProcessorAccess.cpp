/*
 * Decides whether a file may be read or a program may be run for a document, and asks the user
 * when that is not settled yet. File access goes through replaceable hooks: readability is tested,
 * a grant is requested, then readability is tested again, because the request returns no result.
 * Running a program is a separate question, matched on the program's path, its arguments and a
 * digest of the document's path. Approvals are stored in the user defaults, while refusals stay in
 * memory for the run. Mutexes guard the shared sets, and none of them is held while a question is
 * open.
 */
#include "app/processing/ProcessorAccess.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <mutex>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTFileAccess.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/CodeRunners.h"
#include "app/processing/Preprocessing.h"
#include "app/document/ProcessingSender.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;

// --- Hooks ---

namespace {

// A function-local static is built on first use, so the order in which globals are initialised
// does not matter. The other mutexes and sets here follow the same pattern.
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

VTProcessorAccessHooks& installedHooks() {
    static VTProcessorAccessHooks hooks;
    return hooks;
}

void defaultRequestGrant(const QString& path, bool promptIfHidden) {
    const QUrl url = VASandboxFileAccess::sandboxFileHandle(path, false, QString(), promptIfHidden);
    if (!url.isEmpty()) VASandboxFileAccess::startAccessingSecurityScopedResource(url);
    platform::UserDefaults::standardUserDefaults().synchronize();
}

// Paths asked for in the hidden-prompt mode and not obtained, for the whole run.
std::mutex& declinedMutex() {
    static std::mutex m;
    return m;
}
QSet<QString>& declinedAccessPaths() {
    static QSet<QString> paths;
    return paths;
}

// Expects a path that has been through standardized(), the form recordDeclined stores; another
// spelling of the same path would miss the entry.
bool isDeclined(const QString& standardized) {
    std::lock_guard<std::mutex> lock(declinedMutex());
    return declinedAccessPaths().contains(standardized);
}

void recordDeclined(const QString& standardized) {
    std::lock_guard<std::mutex> lock(declinedMutex());
    declinedAccessPaths().insert(standardized);
}

QString standardized(const QString& path) {
    const QString s = VTPath::standardizingPath(path);
    // Falling back to the path as given keeps the key from being empty, which would make unrelated
    // paths share one entry.
    return s.isEmpty() ? path : s;
}

// Programs whose "Make executable?" question was asked in this run.
std::mutex& askedMutex() {
    static std::mutex m;
    return m;
}
QSet<QString>& askedToMakeExecutable() {
    static QSet<QString> paths;
    return paths;
}

void showNotExecutableAlert(const QString& path) {
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("ERROR: Custom processor is not executable");
    alert.informativeText =
        QStringLiteral("Please ensure that your user has permission to execute %1")
            .arg(VTPath::lastPathComponent(path));
    alert.buttons = {QStringLiteral("OK")};
    alert.style = VTAlertRequest::Style::Critical;
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}

// Asks once per program and run; the answer arrives on the main thread (at once when this runs
// there).
void askToMakeExecutable(const QString& path) {
    {
        // Test and insert happen under one lock, so two threads cannot both ask about the same
        // program. The path is recorded before the answer is known, so a refusal also counts as
        // asked.
        std::lock_guard<std::mutex> lock(askedMutex());
        if (askedToMakeExecutable().contains(path)) return;
        askedToMakeExecutable().insert(path);
    }
    // The callback copies the path because it may run after this function has returned. It gets no
    // result, so it looks at the file itself to see what happened.
    VASandboxFileAccess::makeFileExecutable(path, nullptr, [path] {
        if (QFileInfo(path).isExecutable()) {
            DDLogWarn(QStringLiteral("Made %1 executable").arg(path));
            return;
        }
        DDLogError(QStringLiteral("%1 is not executable").arg(path));
        showNotExecutableAlert(path);
    });
}

}  // namespace

VTProcessorAccessHooks VTProcessorAccessHooks::current() {
    VTProcessorAccessHooks hooks;
    {
        // Copies the hooks under the lock and fills the gaps on the copy. The installed set stays
        // as it was, and callers run the hooks without holding the mutex.
        std::lock_guard<std::mutex> lock(hooksMutex());
        hooks = installedHooks();
    }
    // Each hook falls back on its own: installing only isReadable still leaves the default grant
    // request in place.
    if (!hooks.isReadable) hooks.isReadable = VTFileAccess::isAccessible;
    if (!hooks.requestGrant) hooks.requestGrant = defaultRequestGrant;
    return hooks;
}

void VTProcessorAccessHooks::install(const VTProcessorAccessHooks& hooks) {
    std::lock_guard<std::mutex> lock(hooksMutex());
    installedHooks() = hooks;
}

void VTProcessorAccessHooks::reset() {
    // An empty set makes current() fall back to both defaults.
    install({});
}

namespace MultiMarkdown {

bool openAccessFor(const QString& path, VTProcessingSender* sender) {
    // Without the hidden-prompt mode the list of declined paths is neither consulted nor extended.
    return openAccessFor(path, sender, false);
}

ProgramAccess openProgramForRunning(const QString& path, VTProcessingSender* sender) {
    ProgramAccess access;
    // A stored grant decides the route. With one, the path must be a regular file with execute
    // permission; without one, the answer of openAccessFor is taken as it is.
    access.grant = VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(path));
    if (access.grant.isEmpty()) {
        access.usable = openAccessFor(path, sender);
    } else {
        // Access is started before the file is examined and is still running on return, even when
        // usable is false, so the grant travels back with the answer.
        VASandboxFileAccess::startAccessingSecurityScopedResource(access.grant);
        const QFileInfo info(path);
        access.usable = info.isFile() && info.isExecutable();
    }
    return access;
}

bool openAccessFor(const QString& path, VTProcessingSender* sender, bool promptIfHidden) {
    if (path.isEmpty()) return false;
    const VTProcessorAccessHooks hooks = VTProcessorAccessHooks::current();
    // During a scripting command the hidden mode is off, so a failure there is not recorded as
    // declined.
    const bool hidden = promptIfHidden && !vtaccess::isHandlingScriptCommand();
    const QString key = standardized(path);
    // Readability is tested first, so a path declined earlier but readable by now still gets
    // through.
    if (hidden && !hooks.isReadable(path) && isDeclined(key)) return false;

    if (sender) {
        VTOpenedAccessPaths& opened = sender->openSecurityBookmarks();
        // A path already on the sender's list was opened before, so it succeeds without another
        // test or request.
        if (!opened.add(path)) return true;
        if (!hooks.isReadable(path)) hooks.requestGrant(path, hidden);
        if (!hooks.isReadable(path)) {
            // The path must come off the list again, or the next call for this sender would report
            // success at the add step above.
            opened.remove(path);
            if (hidden) recordDeclined(key);
            return false;
        }
        return true;
    }

    if (hooks.isReadable(path)) return true;
    // The closure captures locals by reference, which relies on this call waiting until the
    // request has finished on the main thread.
    platform::dispatchMainSync([&] { hooks.requestGrant(path, hidden); });
    const bool readable = hooks.isReadable(path);
    if (!readable && hidden) recordDeclined(key);
    return readable;
}

void finalPermissionsCheck(const QString& html, const QString& origin, VTProcessingSender* sender) {
    // The back-reference makes the closing quote match the opening one, so src="it's.png" yields
    // it's.png. The path is therefore group 2, not group 1.
    static const Regex source(QStringLiteral(R"(src=(["'])(.*?)\1)"),
                              platform::RegexCaseInsensitive);
    static const Regex markdownImage(QStringLiteral(R"(!\[.*?\]\(([^\s)]+)\))"),
                                     platform::RegexCaseInsensitive);
    QStringList candidates;
    for (const platform::RegexMatch& m : source.allMatches(html))
        candidates.append(m.captured(html, 2));
    for (const platform::RegexMatch& m : markdownImage.allMatches(html))
        candidates.append(m.captured(html, 1));

    const VTProcessorAccessHooks hooks = VTProcessorAccessHooks::current();
    QVariantList inaccessible;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        // Remote and inline sources need no file access; the http prefix covers https too.
        if (candidate.startsWith(QLatin1String("http")) ||
            candidate.startsWith(QLatin1String("data:")))
            continue;
        QString path;
        if (candidate.startsWith(u'~')) {
            path = VTNSString::absolutePath(candidate);
        } else if (candidate.startsWith(QLatin1String("file:"))) {
            QString rest = candidate.mid(5);
            if (rest.startsWith(QLatin1String("//"))) rest = rest.mid(2);
            path = VTPath::removingPercentEncoding(rest).value_or(rest);
        } else if (candidate.startsWith(u'/')) {
            path = candidate;
        } else if (!origin.isEmpty()) {
            // Relative names are joined to the origin; without an origin the path stays empty and
            // the candidate is dropped below.
            path = VTPath::appendingPathComponent(origin, candidate);
        }
        if (path.isEmpty()) continue;
        const QString clean = VTPath::standardizingPath(path);
        const QString resolved = VTPath::resolvingSymlinksInPath(clean);
        // Comparing resolved paths counts a link and its target once. The unresolved path stands
        // in when resolving gives nothing.
        const QString target = resolved.isEmpty() ? clean : resolved;
        if (seen.contains(target)) continue;
        seen.insert(target);
        // A file that cannot be seen at all counts as inaccessible too, so it also has a part in
        // choosing the folder to ask for.
        const bool readable = QFileInfo::exists(target) && hooks.isReadable(target);
        if (!readable) inaccessible.append(target);
    }
    if (inaccessible.isEmpty()) return;
    // One request for a parent folder stands in for a question per image; without such a folder
    // nothing is asked.
    const QString parent = VASandboxFileAccess::getParentPath(inaccessible);
    if (parent.isEmpty()) return;
    DDLogInfo(
        QStringLiteral("Requesting access to parent directory %1 for %2 inaccessible image(s)")
            .arg(parent)
            .arg(inaccessible.size()));
    // The hidden mode remembers a failed request, so processing the same document again does not
    // repeat the question while the folder stays unreadable.
    openAccessFor(parent, sender, true);
}

bool executableAvailable(const QString& typedPath) {
    const QString path = cleanUpPath(typedPath);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return false;
    if (info.isFile() && info.isExecutable()) {
        DDLogInfo(QStringLiteral("Executable is available"));
        return true;
    }
    // Only regular files lead to the question; a directory goes straight to the error.
    if (info.isFile()) {
        askToMakeExecutable(path);
        // A new QFileInfo is needed because the earlier one may have cached the old permissions.
        // If the answer arrives later, this call still returns false and a later one finds the
        // changed file.
        if (QFileInfo(path).isExecutable()) return true;
    }
    DDLogError(QStringLiteral("%1 is not executable").arg(path));
    return false;
}

}  // namespace MultiMarkdown

namespace VTProcessorApproval {

namespace {

// Approval questions: one at a time per program, arguments and document; refusals last for
// the run.
std::mutex& approvalMutex() {
    static std::mutex m;
    return m;
}
QSet<QString>& declinedRuns() {
    static QSet<QString> runs;
    return runs;
}
// Runs whose question is still open. This set shares approvalMutex with declinedRuns, so both can
// be tested in one step.
QSet<QString>& pendingRuns() {
    static QSet<QString> runs;
    return runs;
}

QString documentPathOf(VTProcessingSender* sender) {
    if (!sender || sender->origDoc().isEmpty()) return QString();
    // Resolving links gives a document one path however it was reached, so its approval is found
    // again.
    const QString clean = VTPath::standardizingPath(sender->origDoc());
    const QString resolved = VTPath::resolvingSymlinksInPath(clean);
    return resolved.isEmpty() ? clean : resolved;
}

// Given the document's path, not its text: editing the document keeps an approval, while moving or
// renaming it does not.
QString documentDigest(const QString& document) {
    return QString::fromLatin1(
        QCryptographicHash::hash(document.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// One key for the sets of the run.
QString runKey(const QString& program, const QStringList& arguments, const QString& digest) {
    // The separators keep argument boundaries in the key: one argument "a b" and two arguments "a"
    // and "b" give different keys.
    return QStringList{program, digest, arguments.join(QChar(0))}.join(QChar(1));
}

QString quotedArguments(const QStringList& arguments) {
    if (arguments.isEmpty()) return QStringLiteral("(none)");
    QStringList quoted;
    // Quoting each argument separately shows where it ends: "a b" and "c" do not look like three
    // arguments.
    for (const QString& argument : arguments) quoted << u'“' + shownInQuestion(argument) + u'”';
    return quoted.join(u' ');
}

}  // namespace

QString shownInQuestion(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is joined into one code point so that its category can be looked up. A
        // lone surrogate stays a single unit and is escaped below.
        const char32_t c = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()
                               ? QChar::surrogateToUcs4(text[i], text[i + 1])
                               : char32_t(text[i].unicode());
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const QChar::Category category = QChar::category(c);
        if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (category == QChar::Other_Control || category == QChar::Other_Format ||
                   category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
                   category == QChar::Other_Surrogate) {
            out += QStringLiteral("\\u{%1}").arg(QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0'));
        } else {
            out += QStringView(text).mid(i, units);
        }
        // The loop adds one itself, so a pair moves on by two units in total.
        i += units - 1;
    }
    return out;
}

// Approvals are stored and compared in this form, so a link and its target count as the same
// program. Callers take an empty result as no program.
QString canonicalProgramPath(const QString& path) {
    const QString clean = VTPath::standardizingPath(MultiMarkdown::cleanUpPath(path));
    const QString resolved = VTPath::resolvingSymlinksInPath(clean);
    return resolved.isEmpty() ? clean : resolved;
}

bool isConfiguredProgram(const QString& path) {
    const QString program = canonicalProgramPath(path);
    if (program.isEmpty()) return false;
    for (const char* key : {"customMarkdownProcessor", "customPreprocessor"}) {
        const QString configured = processing::stringSetting(QLatin1String(key));
        // Both sides are compared in canonical form, so the setting may be spelled differently
        // from the path. A setting of blanks counts as unset.
        if (!configured.trimmed().isEmpty() && canonicalProgramPath(configured) == program)
            return true;
    }
    return false;
}

bool isGenericLauncher(const QString& path) {
    return !codeRunnerName(MultiMarkdown::cleanUpPath(path)).isEmpty();
}

bool isApproved(const QString& path, const QStringList& arguments, const QString& document) {
    const QString program = canonicalProgramPath(path);
    if (program.isEmpty()) return false;
    const QString digest = documentDigest(document);
    // The document comes in as a path and is hashed here. All three parts must match, and
    // arguments in order: approval for -a -b does not cover -b -a.
    const QVariantList approved =
        platform::UserDefaults::standardUserDefaults().arrayForKey(kApprovedProcessorsKey);
    for (const QVariant& entry : approved) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;  // an older, program-wide one
        const QVariantMap record = entry.toMap();
        if (record.value(QStringLiteral("program")).toString() == program &&
            record.value(QStringLiteral("document")).toString() == digest &&
            record.value(QStringLiteral("arguments")).toStringList() == arguments)
            return true;
    }
    return false;
}

void reportRefusal(const QString& program, const QString& role, const QString& why,
                   VTProcessingSender* sender) {
    const QString message =
        QStringLiteral("Not running the %1 the document names: %2").arg(role, why);
    DDLogWarn(QStringLiteral("%1 (%2)").arg(message, program));
    if (sender) sender->updateStatusMessage(message, program);
}

bool requestApproval(const QString& path, const QString& role, const QStringList& arguments,
                     VTProcessingSender* sender, LauncherRule launchers) {
    const QString program = canonicalProgramPath(path);
    if (program.isEmpty()) return false;
    // This comes before the lookup of stored approvals, so under the Refused rule an earlier
    // approval does not let a launcher run.
    const QString runner =
        launchers == LauncherRule::Refused ? codeRunnerName(MultiMarkdown::cleanUpPath(path)) : QString();
    if (!runner.isEmpty()) {
        const QString shown = VTPath::lastPathComponent(program);
        reportRefusal(program, role,
                      QStringLiteral("%1 is a shell or interpreter, which runs whatever a document "
                                     "tells it to")
                          .arg(shown == runner ? shown : QStringLiteral("%1 (%2)").arg(shown, runner)),
                      sender);
        return false;
    }
    const QString document = documentPathOf(sender);
    if (isApproved(program, arguments, document)) return true;
    const QString digest = documentDigest(document);
    const QString key = runKey(program, arguments, digest);
    {
        std::lock_guard<std::mutex> lock(approvalMutex());
        // Test and insert share one lock, so only one caller asks. A second caller for the same
        // run gets false at once instead of waiting for the first one's answer.
        if (declinedRuns().contains(key) || pendingRuns().contains(key)) return false;
        pendingRuns().insert(key);
    }
    // Once the question has been shown, each way out goes through here, or the key would stay
    // pending and block the run from being asked about again.
    const auto finish = [&key](bool approved) {
        std::lock_guard<std::mutex> lock(approvalMutex());
        pendingRuns().remove(key);
        if (!approved) declinedRuns().insert(key);
        return approved;
    };
    if (vtaccess::isHandlingScriptCommand()) {
        DDLogWarn(
            QStringLiteral("Not running %1 for a document: it needs approval, which cannot be "
                           "asked during a scripting command")
                .arg(program));
        // Only the pending mark is removed. Calling finish(false) would record a refusal the user
        // never gave and stop the question from being asked later in this run.
        std::lock_guard<std::mutex> lock(approvalMutex());
        pendingRuns().remove(key);
        return false;
    }

    const QString documentName = document.isEmpty() ? QStringLiteral("A document")
                                                    : QStringLiteral("“%1”").arg(shownInQuestion(VTPath::lastPathComponent(document)));
    VTAlertRequest alert;
    alert.messageText = role == QLatin1String("preprocessor")
                            ? QStringLiteral("Run the preprocessor this document names?")
                            : QStringLiteral("Run the processor this document names?");
    alert.informativeText =
        QStringLiteral("%1 asks Vantry to run a program as its %2. Allow it only if you trust the "
                       "document. Your answer is remembered for this document, this program and "
                       "exactly these arguments.\n\nProgram: %3\nArguments: %4")
            .arg(documentName, role, shownInQuestion(program), quotedArguments(arguments));
    alert.buttons = {QStringLiteral("Allow"), QStringLiteral("Don't Allow")};
    alert.style = VTAlertRequest::Style::Warning;
    QWidget* anchor = sender ? sender->windowForSheet() : nullptr;
    int response = 0;
    // Waits for the answer, so the locals captured by reference stay alive and response is set
    // before it is tested.
    platform::dispatchMainSync(
        [&] { response = VTSharedAccessPrompter()->runAlert(alert, anchor); });

    // Allow is the first button in the list, so every other response counts as a refusal.
    // Reordering the buttons would change what this test means.
    if (response != kAlertFirstButtonReturn) {
        DDLogWarn(QStringLiteral("The user did not allow %1 to run for %2").arg(program, documentName));
        return finish(false);
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    // The list is read after the answer, so approvals stored while the question was open are kept
    // when it is written back.
    QVariantList approved = defaults.arrayForKey(kApprovedProcessorsKey);
    approved.append(QVariantMap{{QStringLiteral("program"), program},
                                {QStringLiteral("arguments"), arguments},
                                {QStringLiteral("document"), digest}});
    defaults.setObject(approved, kApprovedProcessorsKey);
    defaults.synchronize();
    DDLogInfo(QStringLiteral("The user allowed %1 to run for %2").arg(program, documentName));
    // The approval is stored before the key leaves the pending set, so a call that starts
    // afterwards finds it and does not ask again.
    return finish(true);
}

}  // namespace VTProcessorApproval
