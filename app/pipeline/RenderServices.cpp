#include "app/pipeline/RenderServices.h"

#include <mutex>

#include "app/document/VTDocumentLookups.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/FileContentsHash.h"
#include "app/processing/FrontEndServices.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"

// Every member, for install().
#define VT_RENDER_SERVICE_MEMBERS(X)                                                             \
    X(renderScrivenerDocumentToURL)                                                              \
    X(renderRTFDocumentToURL) X(renderDuverDocument) X(preparePDFImport)                        \
    X(pdfImportShowsNotesOnly) X(pdfImportConvertedFilePath) X(readPDFImportForRender)           \
    X(readSkimNotesForRender)                                                                    \
    X(applicationExistsForBundleIdentifier) X(groupContainerPath) X(deckSourceFromMarkdown)      \
    X(previewHTMLFromSlideProcessorResults) X(saveDeckState) X(highlightRepeatedWords)           \
    X(queueStatistics) X(applyPanelTempKeywordsFromSavedState)                                   \
    X(reconcilePanelTempKeywordsFromSavedDocumentState) X(setEmbeddedStyle) X(setPreviewStyle)   \
    X(ensurePreviewStyleMenuIsBuilt) X(selectedPreviewStyleTag)                                  \
    X(syncPreviewStyleButtonSelection) X(logPreviewStyleState)                                   \
    X(resolvedFountainStylesheetPath) X(setIsFountainDocument) X(setPreviewStyleButtonHidden)    \
    X(setTabSwitcherShown) X(setProgress) X(addZoomLevelToWindowTitle) X(previewIsLoading) X(showHTMLFilesOnlyItem)  \
    X(showQuickLookForFile) X(tempFileWithText)                                                   \
    X(showStreamingPreviewPlaceholder) X(rebuildStyleMenu) X(normalizedSyntaxStyleName)          \
    X(resolvedDefaultPreviewStyleIndex)

namespace {

VTRenderServices defaultRenderServices() {
    VTRenderServices s;
    s.renderScrivenerDocumentToURL = [](MarkdownDocument&, const QUrl&) {
        DDLogWarn(QStringLiteral("Scrivener projects cannot be compiled yet"));
    };
    s.renderRTFDocumentToURL = [](MarkdownDocument& document, const QUrl&) {
        DDLogWarn(QStringLiteral("RTF documents cannot be converted yet"));
        vtdocument::setText(document, QStringLiteral(""));
        vtdocument::setShouldReload(document, true);
    };
    s.renderDuverDocument = [](MarkdownDocument&) {
        DDLogWarn(QStringLiteral("Duver projects cannot be compiled yet"));
    };
    s.preparePDFImport = [](MarkdownDocument&) {
        DDLogWarn(QStringLiteral("PDF imports cannot be read yet"));
        return false;
    };
    s.pdfImportShowsNotesOnly = [](MarkdownDocument&) { return false; };
    s.pdfImportConvertedFilePath = [](MarkdownDocument&) { return QString(); };
    s.readPDFImportForRender = [](MarkdownDocument&) {};
    s.readSkimNotesForRender = [](MarkdownDocument&) { return QString(); };
    s.previewIsLoading = [](MarkdownDocument&) { return false; };
    s.applicationExistsForBundleIdentifier = [](const QString&) { return false; };
    s.groupContainerPath = [](const QString&) { return QString(); };
    s.deckSourceFromMarkdown = [](const QString& text,
                                  const std::optional<MultiMarkdown::MetadataDictionary>& metadata) {
        return VTDeckSource::sourceFromMarkdown(text, metadata);
    };
    // A null fragment is a slide the processor gave nothing for.
    s.previewHTMLFromSlideProcessorResults = [](const QList<QPair<QString, QString>>& results,
                                                const QList<int>& startLines,
                                                const QString& fallback) {
        QList<VTDeckSource::SlideResult> slides;
        for (const auto& r : results)
            slides.append({r.first.isNull() ? std::nullopt : std::optional<QString>(r.first),
                           r.second.isNull() ? std::nullopt : std::optional<QString>(r.second)});
        QList<qint64> lines;
        for (int l : startLines) lines.append(l);
        return VTDeckSource::previewHTMLFromSlideProcessorResults(slides, lines, fallback)
            .value_or(QString());
    };
    s.saveDeckState = [](MarkdownDocument&) {};
    s.highlightRepeatedWords = [](MarkdownDocument&, const QString&) {
        return std::optional<QString>();
    };
    s.queueStatistics = [](MarkdownDocument&, const QString&) {};
    s.applyPanelTempKeywordsFromSavedState = [](MarkdownDocument&, const QString&) {};
    s.reconcilePanelTempKeywordsFromSavedDocumentState = [](MarkdownDocument&) {};
    s.setEmbeddedStyle = [](MarkdownDocument&, const QString&) {};
    s.setPreviewStyle = [](MarkdownDocument&, qint64) {};
    s.ensurePreviewStyleMenuIsBuilt = [](MarkdownDocument&) {};
    s.selectedPreviewStyleTag = [](MarkdownDocument&) { return qint64(0); };
    s.syncPreviewStyleButtonSelection = [](MarkdownDocument&, qint64) {};
    s.logPreviewStyleState = [](MarkdownDocument&, const QString&) {};
    s.resolvedFountainStylesheetPath = [](MarkdownDocument&) {
        return platform::ResourceLocator::resourcePath(QStringLiteral("Fountain"),
                                                       QStringLiteral("css"),
                                                       QStringLiteral("styles"));
    };
    s.setIsFountainDocument = [](MarkdownDocument&, bool) {};
    s.setPreviewStyleButtonHidden = [](MarkdownDocument&, bool) {};
    s.setTabSwitcherShown = [](MarkdownDocument&, bool) {};
    s.setProgress = [](MarkdownDocument&, const QVariantMap&) {};
    s.addZoomLevelToWindowTitle = [](MarkdownDocument& document) { vtdocument::refreshWindowTitle(document); };
    s.showHTMLFilesOnlyItem = [](MarkdownDocument&) {};
    s.showQuickLookForFile = [](MarkdownDocument&, const QUrl& url) {
        DDLogInfo(QStringLiteral("No Quick Look preview is available for %1").arg(url.toString()));
    };
    s.tempFileWithText = [](const QString&, const QString& windowName, const QString&,
                            const QString&) {
        DDLogWarn(QStringLiteral("No transient preview can be written for %1 yet").arg(windowName));
        return false;
    };
    s.showStreamingPreviewPlaceholder = [] {};
    s.rebuildStyleMenu = [] {};
    s.normalizedSyntaxStyleName = [](const QString& name) {
        return name.trimmed().isEmpty() ? QStringLiteral("github") : name;
    };
    s.resolvedDefaultPreviewStyleIndex = [] { return qint64(0); };
    return s;
}

std::mutex& renderServicesMutex() {
    static std::mutex m;
    return m;
}

// The defaults with what the subsystems above made theirs (installDefaults).
VTRenderServices& renderDefaultsInForce() {
    static VTRenderServices s = defaultRenderServices();
    return s;
}

VTRenderServices& installedRenderServices() {
    static VTRenderServices s = renderDefaultsInForce();
    return s;
}

void keepRenderMembers(VTRenderServices& t, const VTRenderServices& s) {
#define VT_KEEP(member) \
    if (s.member) t.member = s.member;
    VT_RENDER_SERVICE_MEMBERS(VT_KEEP)
#undef VT_KEEP
}

}  // namespace

VTRenderServices VTRenderServices::current() {
    std::lock_guard<std::mutex> guard(renderServicesMutex());
    return installedRenderServices();
}

void VTRenderServices::install(const VTRenderServices& s) {
    std::lock_guard<std::mutex> guard(renderServicesMutex());
    keepRenderMembers(installedRenderServices(), s);
}

void VTRenderServices::installDefaults(const VTRenderServices& s) {
    std::lock_guard<std::mutex> guard(renderServicesMutex());
    keepRenderMembers(renderDefaultsInForce(), s);
    keepRenderMembers(installedRenderServices(), s);
}

void VTRenderServices::reset() {
    std::lock_guard<std::mutex> guard(renderServicesMutex());
    installedRenderServices() = renderDefaultsInForce();
}

QString VTDefaultPreviewStylesheetPath() {
    const std::optional<QString> chosen =
        processing::frontEndServices()->styleManager->defaultStylesheetPath();
    if (chosen) return *chosen;
    const QString builtIn = platform::ResourceLocator::resourcePath(
        QStringLiteral("alpine"), QStringLiteral("css"), QStringLiteral("styles"));
    if (builtIn.isEmpty()) DDLogWarn(QStringLiteral("The built-in preview style is missing"));
    return builtIn;
}
