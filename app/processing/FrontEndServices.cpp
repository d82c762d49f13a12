/*
 * Keeps the set of replaceable services in force and fills in whatever an installer left out. A
 * new set is completed by withDefaults, then swapped in under a mutex, and readers get a shared
 * pointer to an immutable set that stays alive as long as they hold it. At static initialisation
 * the documents' style lookup is also connected to this set, so it follows later installs.
 */
#include "app/processing/FrontEndServices.h"
#include "app/document/PreviewStyleLookup.h"
#include "app/document/ProcessingSender.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <mutex>

#include "app/document/VTLogViewer.h"
#include "platform/core/ResourceLocator.h"

namespace processing {
namespace {

QString defaultResourcesFolder() {
    return platform::ResourceLocator::resourcesFolder();
}

// One controller for the whole run, so that its lock serialises every rule step even when no
// rules subsystem was installed.
std::shared_ptr<TessaryController> sharedDefaultTessaryController() {
    static const auto controller = std::make_shared<TessaryController>();
    return controller;
}

// Long outputs are cut so that a big render does not flood the log window.
QString boundedForLog(const QString& text) {
    // A text of 4500 characters is logged as its first 4000 and a note of 500 more.
    constexpr qsizetype kLimit = 4000;
    if (text.size() <= kLimit) return text;
    return text.left(kLimit) + QStringLiteral("\n… (%1 more characters)").arg(text.size() - kLimit);
}

void reportToLogViewer(const QString& phase, const QString& output, const QString& errorText) {
    VTLogViewer* viewer = VTLogViewer::sharedLogViewer();
    // Without a viewer the report is dropped. With one, the run itself is logged even when both
    // texts are blank.
    if (!viewer) return;
    viewer->logMessage(QStringLiteral("Custom %1 run").arg(phase), 1);
    if (!output.trimmed().isEmpty()) viewer->logMessage(boundedForLog(output), 0);
    if (!errorText.trimmed().isEmpty()) viewer->logMessage(boundedForLog(errorText), 3);
}

// Works on its own copy and touches only empty members, so installed services are kept. Each
// member added to FrontEndServices needs a default here, because callers invoke members without
// checking; calling an empty std::function throws.
FrontEndServices withDefaults(FrontEndServices s) {
    auto same = [](const QString& text) { return text; };
    auto empty = [](const QString&) { return QString(); };
    if (!s.tocListStylesCSS) s.tocListStylesCSS = [](const QList<int>&) { return QString(); };
    if (!s.exportFontSizeCSS) s.exportFontSizeCSS = [](double, bool) { return QString(); };
    if (!s.renderCriticMarkup) s.renderCriticMarkup = same;
    if (!s.stringByStrippingMetadataHTMLComments) s.stringByStrippingMetadataHTMLComments = same;
    if (!s.removeIndentedCodeBlocks) s.removeIndentedCodeBlocks = same;
    if (!s.tableOfContentsHTMLWithOstrel) s.tableOfContentsHTMLWithOstrel = empty;
    if (!s.normalizeSyntax) s.normalizeSyntax = same;
    if (!s.markdownToTableOfContents) s.markdownToTableOfContents = empty;
    if (!s.resourcesFolder) s.resourcesFolder = defaultResourcesFolder;
    if (!s.tessaryController) s.tessaryController = sharedDefaultTessaryController();
    if (!s.stringWithProcessedFountain) s.stringWithProcessedFountain = same;
    if (!s.resolveHookAddress)
        s.resolveHookAddress = [](const QString&, QString* error) {
            // Callers may pass null when they do not want the reason.
            if (error) *error = QStringLiteral("Hookmark is not available on this system");
            return std::optional<QString>();
        };
    if (!s.reportProcessorRun) s.reportProcessorRun = reportToLogViewer;
    if (!s.processingSenderForDocument)
        s.processingSenderForDocument = [](MarkdownDocument*) -> VTProcessingSender* {
            return nullptr;
        };
    // Unlike the rules controller, a fresh list is made for each set installed without one, so
    // compile errors remembered by the previous default list are not carried over.
    if (!s.styleManager) s.styleManager = std::make_shared<StyleManager>();
    if (!s.matchesActiveOrPinnedPreviewCSSPath)
        s.matchesActiveOrPinnedPreviewCSSPath = [](VTProcessingSender* sender,
                                                   const QString& path) {
            return sender && sender->matchesActiveOrPinnedPreviewCSSPath(path);
        };
    if (!s.documentDimsLinks) s.documentDimsLinks = [](VTProcessingSender*) { return false; };
    if (!s.insertIncludedFiles)
        s.insertIncludedFiles = [](VTProcessingSender*, const QString& text, bool) { return text; };
    if (!s.insertIncludedCode)
        s.insertIncludedCode = [](VTProcessingSender*, const QString& text) { return text; };
    return s;
}

// Function-local statics, here and in current(), are built on first use, so they also work when
// called during static initialisation.
std::mutex& servicesMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared slot itself, so it may only be used while servicesMutex is
// held.
std::shared_ptr<const FrontEndServices>& current() {
    static std::shared_ptr<const FrontEndServices> s =
        std::make_shared<const FrontEndServices>(withDefaults({}));
    return s;
}

// Indexes and tags pass through the lookup below unchanged, so both sides must use the same
// special values.
static_assert(VTPreviewStyleLookup::kNoneTag == StyleManager::kNoneTag);
static_assert(VTPreviewStyleLookup::kNotFound == StyleManager::kNotFound);

// From the program's start, the documents read the style list in force.
const bool g_documentsReadTheStyleList = [] {
    VTPreviewStyleLookup lookup;
    // Each callback asks for the services anew instead of capturing them; a captured pointer would
    // tie the documents to the list present at start-up.
    lookup.entryAtIndex = [](qint64 index) {
        return frontEndServices()->styleManager->entryAtIndex(index);
    };
    lookup.indexForEntryWithIdentifier = [](const QString& identifier) {
        return frontEndServices()->styleManager->indexForEntryWithIdentifier(identifier);
    };
    lookup.isPreviewStyleNoneIdentifier = [](const QString& identifier) {
        return frontEndServices()->styleManager->isPreviewStyleNoneIdentifier(identifier);
    };
    lookup.resolvedDefaultPreviewStyleIndex = [] {
        return frontEndServices()->styleManager->resolvedDefaultPreviewStyleIndex();
    };
    VTPreviewStyleLookup::install(lookup);
    return true;
}();

}  // namespace

// The pointer is copied under the lock, and the caller then uses the set without it. Code that
// needs one consistent set across several calls should keep the pointer, as a second call may
// return a newer set.
std::shared_ptr<const FrontEndServices> frontEndServices() {
    std::lock_guard lock(servicesMutex());
    return current();
}

void setFrontEndServices(const FrontEndServices& services) {
    // Built before the lock is taken, so readers wait only for the pointer swap.
    auto next = std::make_shared<const FrontEndServices>(withDefaults(services));
    std::lock_guard lock(servicesMutex());
    current() = std::move(next);
}

void resetFrontEndServices() {
    // Yields a new default style list but the same shared rules controller, including its marks.
    setFrontEndServices({});
}

}  // namespace processing
