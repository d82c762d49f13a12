#include "app/document/VTDocumentServices.h"

#include <QFileInfo>
#include <mutex>

#include "app/analysis/VTDocumentIntelligencePanelController.h"
#include "app/analysis/SpellingLanguage.h"
#include "app/analysis/VTDocumentProofing.h"
#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatisticsPanels.h"
#include "app/document/MarkdownDocument.h"
#include "app/reading/VTDeckMode.h"
#include "app/document/VTApplicationController.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"
#include "app/importers/PDF/VTDocumentPDFImport.h"
#include "app/preview/VTBacklinks.h"
#include "app/preview/VTExternalApplications.h"
#include "app/preview/VTOpenInEditor.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "app/preview/VTTaskCheckboxWriteBack.h"
#include "app/reading/VTFolderReview.h"
#include "app/reading/VTReadingTools.h"
#include "app/reading/VTTeleprompter.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/ui/Workspace.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/services/SpellChecker.h"


VTDocumentServices::~VTDocumentServices() = default;

void VTDocumentServices::startRender(MarkdownDocument& document) {
    document.addRenderOperation();
}

bool VTDocumentServices::isProcessorOperationActive(const MarkdownDocument&) const {
    return false;
}

std::optional<QString> VTDocumentServices::tryOpenFileAtURL(MarkdownDocument& document,
                                                            const QUrl& url) {
    return document.tryOpenFileAtURL(url);
}

void VTDocumentServices::preprocessTextAndMetadata(MarkdownDocument& document) {
    document.preprocessTextAndMetadata();
}

void VTDocumentServices::checkPasteboard(MarkdownDocument& document, bool fromTimer) {
    document.checkPasteboard(fromTimer);
}

bool VTDocumentServices::customProcessorAvailable() {
    return MarkdownDocument::customProgramAvailable(true);
}

bool VTDocumentServices::customPreprocessorAvailable() {
    return MarkdownDocument::customProgramAvailable(false);
}

void VTDocumentServices::updatePreviewWindow(MarkdownDocument& document) {
    // The window decides how the page gets in (in place or whole); a document without one
    // loads it itself.
    if (VTDocumentWindow* window = document.documentWindow(); window && window->updatePreviewWindow())
        return;
    // An empty page would only replace what is shown with nothing.
    const QString page = document.html();
    if (!page.isEmpty()) document.loadHTMLInPreview(page, document.baseURL());
}

void VTDocumentServices::scheduleWatchReloadForExternalDocument(MarkdownDocument& document) {
    // The document's debounced reload converts the source again and renders the result.
    document.scheduleWatchReloadForExternalDocument();
}

namespace {
VTDocumentPDFImport* existingPDFImport(const MarkdownDocument& document) {
    return VTDocumentPDFImport::forDocument(const_cast<MarkdownDocument*>(&document), false);
}
}  // namespace

bool VTDocumentServices::isPDFImportCachePath(const MarkdownDocument& document, const QString& path) const {
    VTDocumentPDFImport* import = existingPDFImport(document);
    return import && import->pdfImport().isPDFImportCachePath(path);
}

QString VTDocumentServices::pdfImportSourcePath(const MarkdownDocument& document) const {
    VTDocumentPDFImport* import = existingPDFImport(document);
    return import ? import->pdfImport().pdfImportSourcePath() : QString();
}

bool VTDocumentServices::pdfImportConversionInProgress(const MarkdownDocument& document) const {
    VTDocumentPDFImport* import = existingPDFImport(document);
    return import && import->pdfImport().pdfImportConversionInProgress();
}

bool VTDocumentServices::scrivenerCoalescedReloadRefreshing(const MarkdownDocument&) const {
    return false;
}

bool VTDocumentServices::taskCheckboxWatchIsSuppressedForPath(const MarkdownDocument& document,
                                                              const QString& path) const {
    return VTTaskCheckboxWriteBack::watchIsSuppressed(document, path);
}

void VTDocumentServices::reloadPrimaryCSSInPreviewFromDisk(MarkdownDocument& document) {
    document.reloadPrimaryCSSInPreviewFromDisk();
}

void VTDocumentServices::updateBacklinksData(MarkdownDocument& document) {
    VTBacklinks::updateBacklinksData(document);
}
void VTDocumentServices::handleWindowVisibilityOnFileUpdate(MarkdownDocument& document) {
    if (VTDocumentWindow* window = document.documentWindow())
        window->handleWindowVisibilityOnFileUpdate();
}
void VTDocumentServices::updateHighContrastOnChange(MarkdownDocument&) {}

void VTDocumentServices::preferenceUpdateHandler(MarkdownDocument& document) {
    platform::Notification notification;
    notification.name = QStringLiteral("preferencesUpdatedNotification");
    document.preferenceUpdateHandler(notification);
}

void VTDocumentServices::refreshStyleMenu(MarkdownDocument& document) {
    document.refreshStyleMenu();
}

void VTDocumentServices::refreshPreview(MarkdownDocument& document) {
    document.refreshPreview(nullptr);
}

void VTDocumentServices::openFileInEditor(MarkdownDocument& document, const QString& path) {
    VTOpenInEditor::openFileInEditor(document, path);
}

bool VTDocumentServices::restoreSavedPreviewStyleIfNeeded(MarkdownDocument& document) {
    return document.restoreSavedPreviewStyleIfNeeded();
}

void VTDocumentServices::applyDefaultPreviewStyle(MarkdownDocument& document) {
    document.applyGlobalDefaultPreviewStyleIfNeeded();
}

bool VTDocumentServices::isReviewModeActive(const MarkdownDocument& document) const {
    return VTFolderReview::isReviewModeActiveForDocument(&document);
}

bool VTDocumentServices::openFirstReviewFile(MarkdownDocument& document) {
    return VTFolderReview::forDocument(&document)->openFirstReviewFile();
}

void VTDocumentServices::reviewQueueDidChange(MarkdownDocument& document) {
    VTFolderReview::forDocument(&document)->reviewQueueDidChange();
}
void VTDocumentServices::mergePendingTextBundleHighlightsIfNeeded(MarkdownDocument& document) {
    VTReadingTools::forDocument(&document)->mergePendingTextBundleHighlightsIfNeeded();
}
void VTDocumentServices::repaintOrphanedReadingHighlights(MarkdownDocument& document) {
    VTReadingTools::forDocument(&document)->repaintOrphanedReadingHighlights();
}
void VTDocumentServices::teardownForClose(MarkdownDocument& document) {
    // Freed without a window close: the take is kept, with no file manager window.
    if (VTTeleprompter* teleprompter = VTTeleprompter::existing(&document)) {
        teleprompter->stopFollowingVoice();
        teleprompter->finalizeTeleprompterRecording(false);
        teleprompter->releaseVoiceAudio();
    }
}
void VTDocumentServices::enableProofingMenuItems(MarkdownDocument& document, bool enabled) {
    VTDocumentProofing::forDocument(&document)->enableProofingMenuItems(enabled);
}
void VTDocumentServices::createStatisticsStore(MarkdownDocument& document, bool analyzeReadability) {
    VTDocumentStatistics::forDocument(&document)->renderWillStart(analyzeReadability);
}
void VTDocumentServices::statisticsSettingChanged(MarkdownDocument& document, const QString& key,
                                                  const QVariant& value) {
    VTDocumentStatistics::forDocument(&document)->settingChanged(key, value);
}
void VTDocumentServices::cancelStatistics(MarkdownDocument& document) {
    if (VTDocumentStatistics* statistics = VTDocumentStatistics::forDocument(&document, false))
        statistics->documentWillClose();
}
void VTDocumentServices::releaseSpellDocumentTag(qint64 tag) {
    platform::SpellChecker::shared().closeSpellDocument(tag);
}

qint64 VTDocumentServices::uniqueSpellDocumentTag() {
    return platform::SpellChecker::shared().uniqueSpellDocumentTag();
}

std::optional<QString> VTDocumentServices::detectedLanguage(const QString& text) {
    return NSString_VTSpell::detectedLanguage(text);
}

void VTDocumentServices::validateCustomStyles() {}

bool VTDocumentServices::performPreviewWindowCommand(MarkdownDocument& document, const QString& command) {
    QString name = command;
    if (name.endsWith(u':')) name.chop(1);
    VTPreviewWindow* window = VTPreviewWindow::forDocument(&document);
    VTWindowChrome* chrome = window ? window->chrome() : nullptr;
    if (name == u"switchTabs") {
        if (window) window->switchTabs();
    } else if (name == u"showSearchField") {
        if (chrome) chrome->showSearchField();
    } else if (name == u"doFindNext") {
        if (chrome) chrome->doFindNext();
    } else if (name == u"doFindReverse") {
        if (chrome) chrome->doFindReverse();
    } else if (name == u"hideSearchField") {
        if (chrome) chrome->hideSearchField();
    } else if (name == u"showDetailedStats") {
        if (VTStatisticsPanels* panels = chrome ? chrome->statisticsPanels() : nullptr)
            panels->showDetailedStats();
    } else if (name == u"showMiniDetails") {
        if (VTStatisticsPanels* panels = chrome ? chrome->statisticsPanels() : nullptr)
            panels->showMiniDetails();
    } else {
        return false;
    }
    return true;
}

void VTDocumentServices::performWindowCommand(MarkdownDocument& document, const QString& command,
                                              const QVariant& argument) {
    // The external applications' pickers are the preview's.
    if (VTExternalApplications::performPickerCommand(document, command)) return;
    if (VTDeckMode::performExportHandover(document, command)) return;
    if (VTDocumentIntelligenceDocument::performCommand(document, command)) return;
    // Highlights, reading, book and speed-read modes.
    if (VTReadingTools::forDocument(&document)->performCommand(command)) return;
    if (command == u"vt_toggleFolderReviewFromContextMenu" || command == u"vt_toggleFolderReviewFromContextMenu:") {
        VTFolderReview::toggleFolderReviewFromContextMenu(document);
        return;
    }
    // Proofing, keyword highlighting and word repetition.
    if (VTDocumentProofing::forDocument(&document)->performCommand(command, argument)) return;
    // The preview window's own commands: its tabs and its find bar.
    if (performPreviewWindowCommand(document, command)) return;
    // The settings window belongs to the application.
    if (command == u"openPreferences" || command == u"setPreferenceViewTo") {
        if (auto controller = VTApplicationController::shared()) {
            controller->openPreferences(command == u"setPreferenceViewTo" ? argument.toString() : QString());
            return;
        }
    }
    DDLogInfo(QStringLiteral("[Command] %1 is not available yet").arg(command));
}

QString VTDocumentServices::defaultApplicationNameForFile(const QString& path) {
    return platform::Workspace::defaultApplicationNameForFile(path);
}

bool VTDocumentServices::openFileWithDefaultApplication(const QString& path) {
    return platform::Workspace::openFile(path);
}

bool VTDocumentServices::openURL(const QUrl& url) {
    return platform::Workspace::openURL(url);
}

bool VTDocumentServices::revealInFileManager(const QString& path) {
    return platform::Workspace::revealFile(path);
}

// ---- The window ----

VTDocumentWindow::~VTDocumentWindow() = default;
void VTDocumentWindow::setDocumentTitle(const QString&) {}
void VTDocumentWindow::showStatusMessage(const QString&, const QString&) {}
void VTDocumentWindow::colorStatusMessage(const QString&) {}
void VTDocumentWindow::setExportEnabled(bool) {}
void VTDocumentWindow::hideHTMLInterfaceElements() {}
void VTDocumentWindow::startSpinner() {}
void VTDocumentWindow::stopSpinner() {}
void VTDocumentWindow::updateCurrentHeaderBarVisibility() {}
void VTDocumentWindow::updateTessaryStatusIndicator() {}
void VTDocumentWindow::handleWindowVisibilityOnFileUpdate() {}
void VTDocumentWindow::toolbarVisibilityChanged() {}
void VTDocumentWindow::updateStatusBarCountDisplay() {}

bool VTDocumentWindow::updatePreviewWindow() {
    return false;
}

bool VTDocumentWindow::loadHTMLInPreview(QString&, QUrl&) {
    return false;
}

// ---- Application controller and preferences import ----

namespace {
std::mutex g_controllerMutex;
std::shared_ptr<VTApplicationController> g_controller;
std::shared_ptr<VTPreferencesImport> g_importer;
}  // namespace

std::shared_ptr<VTApplicationController> VTApplicationController::shared() {
    std::lock_guard<std::mutex> guard(g_controllerMutex);
    return g_controller;
}

void VTApplicationController::setShared(std::shared_ptr<VTApplicationController> controller) {
    std::lock_guard<std::mutex> guard(g_controllerMutex);
    g_controller = std::move(controller);
}

std::shared_ptr<VTPreferencesImport> VTPreferencesImport::shared() {
    std::lock_guard<std::mutex> guard(g_controllerMutex);
    if (!g_importer) g_importer = std::make_shared<VTPreferencesImport>();
    return g_importer;
}

void VTPreferencesImport::setShared(std::shared_ptr<VTPreferencesImport> importer) {
    std::lock_guard<std::mutex> guard(g_controllerMutex);
    g_importer = std::move(importer);
}

bool VTPreferencesImport::isVantryPreferencesFileURL(const QUrl& url) {
    return url.isLocalFile() &&
           VTPath::pathExtension(url.toLocalFile())
                   .compare(QLatin1String("vantryprefs"), Qt::CaseInsensitive) == 0;
}

void VTPreferencesImport::importPreferencesFromExternalURL(const QUrl& url) {
    if (url.isEmpty()) return;
    DDLogWarn(QStringLiteral("Importing preferences is not available yet; %1 was not imported")
                  .arg(url.toString()));
}
