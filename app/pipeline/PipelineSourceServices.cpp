#include "app/pipeline/PipelineSourceServices.h"

#include <QThread>
#include <mutex>

#include "app/document/VASandboxFileAccess.h"
#include "app/processing/Callouts.h"

namespace {

VTPipelineSourceServices defaultSourceServices() {
    VTPipelineSourceServices s;
    s.convertDocxAtPath = [](const QString&) { return VTDocxConversion{}; };
    s.convertEpubAtPath = [](const QString&) {
        VTDocxConversion none;
        none.error = VTError(QStringLiteral("com.quenfield.vantry.epub"), 1,
                             QStringLiteral("EPUB import is not available."));
        return none;
    };
    s.stringWithProcessedFountain = [](const QString& fountain) {
        // Escaping keeps markup typed in the screenplay visible as text instead of letting it act
        // as HTML.
        return QStringLiteral("<pre>") + MultiMarkdown::escapeHTML(fountain) +
               QStringLiteral("</pre>");
    };
    s.hasMatchingRulesForPhase = [](const QString&, int, const QString&,
                                    const std::optional<QString>&) { return false; };
    // Without a sandbox a grant cannot make an unreadable file readable, so nobody is asked.
    s.openAccessFor = [](const QString&, MarkdownDocument*) { return false; };
    s.startAccessingSecurityScopedResource = [](const QUrl& url) {
        return VASandboxFileAccess::bookmarkProvider()->startAccessingSecurityScopedResource(url);
    };
    s.stopAccessingSecurityScopedResource = [](const QUrl& url) {
        VASandboxFileAccess::bookmarkProvider()->stopAccessingSecurityScopedResource(url);
    };
    s.pause = [](std::chrono::milliseconds duration) { QThread::msleep(duration.count()); };
    return s;
}

std::mutex& sourceServicesMutex() {
    static std::mutex m;
    return m;
}

// The defaults with what the subsystems above made theirs (installDefaults).
VTPipelineSourceServices& sourceDefaultsInForce() {
    static VTPipelineSourceServices s = defaultSourceServices();
    return s;
}

VTPipelineSourceServices& installedSourceServices() {
    // Copied once, at first use; later changes to the defaults do not reach this set by
    // themselves.
    static VTPipelineSourceServices s = sourceDefaultsInForce();
    return s;
}

template <class F>
void keep(F& target, const F& replacement) {
    // An empty std::function throws when called, so an empty replacement is skipped and the target
    // stays callable.
    if (replacement) target = replacement;
}

void keepSourceMembers(VTPipelineSourceServices& t, const VTPipelineSourceServices& s) {
    keep(t.convertDocxAtPath, s.convertDocxAtPath);
    keep(t.convertEpubAtPath, s.convertEpubAtPath);
    keep(t.stringWithProcessedFountain, s.stringWithProcessedFountain);
    keep(t.hasMatchingRulesForPhase, s.hasMatchingRulesForPhase);
    keep(t.openAccessFor, s.openAccessFor);
    keep(t.startAccessingSecurityScopedResource, s.startAccessingSecurityScopedResource);
    keep(t.stopAccessingSecurityScopedResource, s.stopAccessingSecurityScopedResource);
    keep(t.pause, s.pause);
}

}  // namespace

VTPipelineSourceServices VTPipelineSourceServices::current() {
    std::lock_guard<std::mutex> guard(sourceServicesMutex());
    return installedSourceServices();
}

void VTPipelineSourceServices::install(const VTPipelineSourceServices& s) {
    std::lock_guard<std::mutex> guard(sourceServicesMutex());
    keepSourceMembers(installedSourceServices(), s);
}

void VTPipelineSourceServices::installDefaults(const VTPipelineSourceServices& s) {
    std::lock_guard<std::mutex> guard(sourceServicesMutex());
    keepSourceMembers(sourceDefaultsInForce(), s);
    // Needed besides the line above, because the set in force may already have been copied from
    // the older defaults.
    keepSourceMembers(installedSourceServices(), s);
}

void VTPipelineSourceServices::reset() {
    std::lock_guard<std::mutex> guard(sourceServicesMutex());
    installedSourceServices() = sourceDefaultsInForce();
}
