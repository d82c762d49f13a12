#include "app/processing/ProcessorAccess.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <mutex>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTNSStringFiles.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/ProcessingSender.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;

// --- The document's opened paths ---

bool VTOpenedAccessPaths::contains(const QString& path) const {
    QMutexLocker lock(&m_mutex);
    return m_paths.contains(path);
}

bool VTOpenedAccessPaths::add(const QString& path) {
    QMutexLocker lock(&m_mutex);
    if (m_paths.contains(path)) return false;
    m_paths.append(path);
    return true;
}

void VTOpenedAccessPaths::remove(const QString& path) {
    QMutexLocker lock(&m_mutex);
    m_paths.removeAll(path);
}

QStringList VTOpenedAccessPaths::paths() const {
    QMutexLocker lock(&m_mutex);
    return m_paths;
}

// --- Hooks ---

namespace {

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
        std::lock_guard<std::mutex> lock(askedMutex());
        if (askedToMakeExecutable().contains(path)) return;
        askedToMakeExecutable().insert(path);
    }
    VASandboxFileAccess::makeFileExecutable(path, nullptr, [path] {
        if (QFileInfo(path).isExecutable()) {
            DDLogWarn(QStringLiteral("Made %1 executable").arg(path));
            return;
        }
        DDLogError(QStringLiteral("%1 is not executable").arg(path));
        showNotExecutableAlert(path);
    });
}

// Approval questions: one at a time per program; refusals last for the run.
std::mutex& approvalMutex() {
    static std::mutex m;
    return m;
}
QSet<QString>& declinedPrograms() {
    static QSet<QString> programs;
    return programs;
}
QSet<QString>& pendingPrograms() {
    static QSet<QString> programs;
    return programs;
}

}  // namespace

VTProcessorAccessHooks VTProcessorAccessHooks::current() {
    VTProcessorAccessHooks hooks;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        hooks = installedHooks();
    }
    if (!hooks.isReadable) hooks.isReadable = VTFileAccess::isAccessible;
    if (!hooks.requestGrant) hooks.requestGrant = defaultRequestGrant;
    return hooks;
}

void VTProcessorAccessHooks::install(const VTProcessorAccessHooks& hooks) {
    std::lock_guard<std::mutex> lock(hooksMutex());
    installedHooks() = hooks;
}

void VTProcessorAccessHooks::reset() {
    install({});
}

namespace MultiMarkdown {

bool openAccessFor(const QString& path, VTProcessingSender* sender) {
    return openAccessFor(path, sender, false);
}

ProgramAccess openProgramForRunning(const QString& path, VTProcessingSender* sender) {
    ProgramAccess access;
    access.grant = VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(path));
    if (access.grant.isEmpty()) {
        access.usable = openAccessFor(path, sender);
    } else {
        VASandboxFileAccess::startAccessingSecurityScopedResource(access.grant);
        const QFileInfo info(path);
        access.usable = info.isFile() && info.isExecutable();
    }
    return access;
}

bool openAccessFor(const QString& path, VTProcessingSender* sender, bool promptIfHidden) {
    if (path.isEmpty()) return false;
    const VTProcessorAccessHooks hooks = VTProcessorAccessHooks::current();
    const bool hidden = promptIfHidden && !vtaccess::isHandlingScriptCommand();
    const QString key = standardized(path);
    if (hidden && !hooks.isReadable(path) && isDeclined(key)) return false;

    if (sender) {
        VTOpenedAccessPaths& opened = sender->openSecurityBookmarks();
        if (!opened.add(path)) return true;
        if (!hooks.isReadable(path)) hooks.requestGrant(path, hidden);
        if (!hooks.isReadable(path)) {
            opened.remove(path);
            if (hidden) recordDeclined(key);
            return false;
        }
        return true;
    }

    if (hooks.isReadable(path)) return true;
    platform::dispatchMainSync([&] { hooks.requestGrant(path, hidden); });
    const bool readable = hooks.isReadable(path);
    if (!readable && hidden) recordDeclined(key);
    return readable;
}

void finalPermissionsCheck(const QString& html, const QString& origin, VTProcessingSender* sender) {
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
            path = VTPath::appendingPathComponent(origin, candidate);
        }
        if (path.isEmpty()) continue;
        const QString clean = VTPath::standardizingPath(path);
        const QString resolved = VTPath::resolvingSymlinksInPath(clean);
        const QString target = resolved.isEmpty() ? clean : resolved;
        if (seen.contains(target)) continue;
        seen.insert(target);
        const bool readable = QFileInfo::exists(target) && hooks.isReadable(target);
        if (!readable) inaccessible.append(target);
    }
    if (inaccessible.isEmpty()) return;
    const QString parent = VASandboxFileAccess::getParentPath(inaccessible);
    if (parent.isEmpty()) return;
    DDLogInfo(
        QStringLiteral("Requesting access to parent directory %1 for %2 inaccessible image(s)")
            .arg(parent)
            .arg(inaccessible.size()));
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
    if (info.isFile()) {
        askToMakeExecutable(path);
        if (QFileInfo(path).isExecutable()) return true;
    }
    DDLogError(QStringLiteral("%1 is not executable").arg(path));
    return false;
}

}  // namespace MultiMarkdown

namespace VTProcessorApproval {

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
        if (!configured.trimmed().isEmpty() && canonicalProgramPath(configured) == program)
            return true;
    }
    return false;
}

bool isApproved(const QString& path) {
    const QString program = canonicalProgramPath(path);
    if (program.isEmpty()) return false;
    const QVariantList approved =
        platform::UserDefaults::standardUserDefaults().arrayForKey(kApprovedProcessorsKey);
    for (const QVariant& entry : approved)
        if (entry.toString() == program) return true;
    return false;
}

bool requestApproval(const QString& path, const QString& role, const QStringList& documentArguments,
                     VTProcessingSender* sender) {
    const QString program = canonicalProgramPath(path);
    if (program.isEmpty()) return false;
    if (isApproved(program)) return true;
    if (documentArguments.isEmpty() && isConfiguredProgram(program)) return true;
    {
        std::lock_guard<std::mutex> lock(approvalMutex());
        if (declinedPrograms().contains(program) || pendingPrograms().contains(program))
            return false;
        pendingPrograms().insert(program);
    }
    const auto finish = [&program](bool approved) {
        std::lock_guard<std::mutex> lock(approvalMutex());
        pendingPrograms().remove(program);
        if (!approved) declinedPrograms().insert(program);
        return approved;
    };
    if (vtaccess::isHandlingScriptCommand()) {
        DDLogWarn(
            QStringLiteral("Not running %1 for a document: it needs approval, which cannot be "
                           "asked during a scripting command")
                .arg(program));
        std::lock_guard<std::mutex> lock(approvalMutex());
        pendingPrograms().remove(program);
        return false;
    }

    const QString documentName = sender && !sender->origDoc().isEmpty()
                                     ? VTPath::lastPathComponent(sender->origDoc())
                                     : QStringLiteral("A document");
    VTAlertRequest alert;
    alert.messageText = role == QLatin1String("preprocessor")
                            ? QStringLiteral("Run the preprocessor this document names?")
                            : QStringLiteral("Run the processor this document names?");
    QString details = QStringLiteral(
                          "“%1” asks Vantry to run a program as its %2. Allow it only "
                          "if you trust the document; your answer is remembered.\n\n"
                          "Program: %3")
                          .arg(documentName, role, program);
    if (!documentArguments.isEmpty())
        details += QStringLiteral("\nArguments: %1").arg(documentArguments.join(u' '));
    alert.informativeText = details;
    alert.buttons = {QStringLiteral("Allow"), QStringLiteral("Don't Allow")};
    alert.style = VTAlertRequest::Style::Warning;
    QWidget* anchor = sender ? sender->windowForSheet() : nullptr;
    int response = 0;
    platform::dispatchMainSync(
        [&] { response = VTSharedAccessPrompter()->runAlert(alert, anchor); });

    if (response != kAlertFirstButtonReturn) {
        DDLogWarn(QStringLiteral("The user did not allow %1 to run for documents").arg(program));
        return finish(false);
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    QVariantList approved = defaults.arrayForKey(kApprovedProcessorsKey);
    approved.append(program);
    defaults.setObject(approved, kApprovedProcessorsKey);
    defaults.synchronize();
    DDLogInfo(QStringLiteral("The user allowed %1 to run for documents").arg(program));
    return finish(true);
}

}  // namespace VTProcessorApproval
