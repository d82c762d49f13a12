#include "app/pipeline/PipelineSourceServices.h"

#include <QThread>
#include <mutex>

#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/importers/DOCX/DOCXToMarkdownConverter.h"
#include "app/processing/Callouts.h"

namespace {

VTPipelineSourceServices defaultSourceServices() {
    VTPipelineSourceServices s;
    s.convertDocxAtPath = DOCXToMarkdownConverter::docxConversionAtPath;
    s.stringWithProcessedFountain = [](const QString& fountain) {
        return QStringLiteral("<pre>") + MultiMarkdown::escapeHTML(fountain) +
               QStringLiteral("</pre>");
    };
    s.hasMatchingRulesForPhase = [](const QString& phase, int actionType, const QString& path,
                                    const std::optional<QString>& text) {
        return VTTessaryRuleSet::sharedRuleSet().hasMatchingRulesForPhase(phase, quint64(actionType),
                                                                          path, text);
    };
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

VTPipelineSourceServices& installedSourceServices() {
    static VTPipelineSourceServices s = defaultSourceServices();
    return s;
}

template <class F>
void keep(F& target, const F& replacement) {
    if (replacement) target = replacement;
}

}  // namespace

VTPipelineSourceServices VTPipelineSourceServices::current() {
    std::lock_guard<std::mutex> guard(sourceServicesMutex());
    return installedSourceServices();
}

void VTPipelineSourceServices::install(const VTPipelineSourceServices& s) {
    std::lock_guard<std::mutex> guard(sourceServicesMutex());
    VTPipelineSourceServices& t = installedSourceServices();
    keep(t.convertDocxAtPath, s.convertDocxAtPath);
    keep(t.stringWithProcessedFountain, s.stringWithProcessedFountain);
    keep(t.hasMatchingRulesForPhase, s.hasMatchingRulesForPhase);
    keep(t.openAccessFor, s.openAccessFor);
    keep(t.startAccessingSecurityScopedResource, s.startAccessingSecurityScopedResource);
    keep(t.stopAccessingSecurityScopedResource, s.stopAccessingSecurityScopedResource);
    keep(t.pause, s.pause);
}

void VTPipelineSourceServices::reset() {
    std::lock_guard<std::mutex> guard(sourceServicesMutex());
    installedSourceServices() = defaultSourceServices();
}
