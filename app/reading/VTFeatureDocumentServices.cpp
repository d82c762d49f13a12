/*
 * Carries document-service calls over to the feature objects, which are looked up through the
 * document at the time of the call, so this class holds no state of its own. Some calls look for
 * an existing object and treat its absence as a plain "no" or as nothing to do, while others use
 * the object at once. Window commands run down a chain of handlers in performWindowCommand, where
 * the first one to accept a name ends the search. The instance that receives the calls is put in
 * place by the install function at the end, which also runs when the library is loaded.
 */
#include "app/reading/VTFeatureDocumentServices.h"

#include <memory>

#include "app/analysis/SpellingLanguage.h"
#include "app/analysis/VTDocumentIntelligencePanelController.h"
#include "app/analysis/VTDocumentProofing.h"
#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatisticsPanels.h"
#include "app/document/VTApplicationController.h"
#include "app/importers/PDF/VTDocumentPDFImport.h"
#include "app/importers/Scrivener/VTScrivenerDocument.h"
#include "app/preview/VTBacklinks.h"
#include "app/preview/VTExternalApplications.h"
#include "app/preview/VTOpenInEditor.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "app/preview/VTWindowChrome.h"
#include "app/reading/VTDeckMode.h"
#include "app/reading/VTFolderReview.h"
#include "app/reading/VTReadingTools.h"
#include "app/reading/VTTeleprompter.h"
#include "platform/core/Log.h"

class MarkdownDocument;

namespace {
// May return null, and the three queries below test for that. The cast is there because the
// queries hold a const document while forDocument is given a non-const pointer.
VTDocumentPDFImport* existingPDFImport(const MarkdownDocument& document) {
    return VTDocumentPDFImport::forDocument(const_cast<MarkdownDocument*>(&document), false);
}
}  // namespace

bool VTFeatureDocumentServices::isPDFImportCachePath(const MarkdownDocument& document, const QString& path) const {
    VTDocumentPDFImport* import = existingPDFImport(document);
    // A document without an import owns no cache, so the answer is false for whatever path is
    // asked about.
    return import && import->pdfImport().isPDFImportCachePath(path);
}

QString VTFeatureDocumentServices::pdfImportSourcePath(const MarkdownDocument& document) const {
    VTDocumentPDFImport* import = existingPDFImport(document);
    // Callers get a null string when there is no import, so an empty result has to be handled as
    // "not imported".
    return import ? import->pdfImport().pdfImportSourcePath() : QString();
}

bool VTFeatureDocumentServices::pdfImportConversionInProgress(const MarkdownDocument& document) const {
    VTDocumentPDFImport* import = existingPDFImport(document);
    return import && import->pdfImport().pdfImportConversionInProgress();
}


bool VTFeatureDocumentServices::taskCheckboxWatchIsSuppressedForPath(const MarkdownDocument& document,
                                                              const QString& path) const {
    return VTTaskCheckboxWriteBack::watchIsSuppressed(document, path);
}


void VTFeatureDocumentServices::scheduleWatchReloadForExternalDocument(MarkdownDocument& document) {
    // The document's debounced reload converts the source again and renders the result.
    VTScrivenerDocument::scheduleWatchReloadForExternalDocument(document);
}

void VTFeatureDocumentServices::updateBacklinksData(MarkdownDocument& document) {
    VTBacklinks::updateBacklinksData(document);
}

void VTFeatureDocumentServices::openFileInEditor(MarkdownDocument& document, const QString& path) {
    VTOpenInEditor::openFileInEditor(document, path);
}


bool VTFeatureDocumentServices::isReviewModeActive(const MarkdownDocument& document) const {
    // Goes through the static query, which reads the folder and the shared store, so merely asking
    // does not attach a review object to the document.
    return VTFolderReview::isReviewModeActiveForDocument(&document);
}

bool VTFeatureDocumentServices::openFirstReviewFile(MarkdownDocument& document) {
    // The pointer is used unchecked: forDocument gives null just for a null document or when told
    // not to create, and a reference supplies a real document.
    return VTFolderReview::forDocument(&document)->openFirstReviewFile();
}

void VTFeatureDocumentServices::reviewQueueDidChange(MarkdownDocument& document) {
    VTFolderReview::forDocument(&document)->reviewQueueDidChange();
}
void VTFeatureDocumentServices::mergePendingTextBundleHighlightsIfNeeded(MarkdownDocument& document) {
    VTReadingTools::forDocument(&document)->mergePendingTextBundleHighlightsIfNeeded();
}
void VTFeatureDocumentServices::repaintOrphanedReadingHighlights(MarkdownDocument& document) {
    VTReadingTools::forDocument(&document)->repaintOrphanedReadingHighlights();
}
// Looks for an existing teleprompter only, so closing a document that never used one does not
// build one just to shut it down.
void VTFeatureDocumentServices::teardownForClose(MarkdownDocument& document) {
    // Freed without a window close: the take is kept, with no file manager window.
    if (VTTeleprompter* teleprompter = VTTeleprompter::existing(&document)) {
        // The order matters: voice following ends first, the take is finalized while the audio is
        // still held, and the audio is released last.
        teleprompter->stopFollowingVoice();
        teleprompter->finalizeTeleprompterRecording(false);
        teleprompter->releaseVoiceAudio();
    }
}
void VTFeatureDocumentServices::enableProofingMenuItems(MarkdownDocument& document, bool enabled) {
    VTDocumentProofing::forDocument(&document)->enableProofingMenuItems(enabled);
}
void VTFeatureDocumentServices::createStatisticsStore(MarkdownDocument& document, bool analyzeReadability) {
    VTDocumentStatistics::forDocument(&document)->renderWillStart(analyzeReadability);
}
void VTFeatureDocumentServices::statisticsSettingChanged(MarkdownDocument& document, const QString& key,
                                                  const QVariant& value) {
    VTDocumentStatistics::forDocument(&document)->settingChanged(key, value);
}
void VTFeatureDocumentServices::cancelStatistics(MarkdownDocument& document) {
    // With false, a document that has no statistics object yields null, and there is then nothing
    // to cancel.
    if (VTDocumentStatistics* statistics = VTDocumentStatistics::forDocument(&document, false))
        statistics->documentWillClose();
}

std::optional<QString> VTFeatureDocumentServices::detectedLanguage(const QString& text) {
    return NSString_VTSpell::detectedLanguage(text);
}


// The result tells whether the name is known, not whether something happened. With no preview
// window "doFindNext" still returns true and does nothing, which keeps performWindowCommand from
// logging it as unavailable.
bool VTFeatureDocumentServices::performPreviewWindowCommand(MarkdownDocument& document, const QString& command) {
    QString name = command;
    // Drops one trailing colon, so "doFindNext:" and "doFindNext" reach the same branch.
    if (name.endsWith(u':')) name.chop(1);
    VTPreviewWindow* window = VTPreviewWindow::forDocument(&document);
    // Null without a window; the find branches below therefore test chrome before using it.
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
        if (VTStatisticsPanels* panels = VTStatisticsPanels::forWindow(window))
            panels->showDetailedStats();
    } else if (name == u"showMiniDetails") {
        if (VTStatisticsPanels* panels = VTStatisticsPanels::forWindow(window))
            panels->showMiniDetails();
    } else if (name == u"showReadability") {
        if (VTStatisticsPanels* panels = VTStatisticsPanels::forWindow(window))
            panels->showReadability();
    } else {
        // Tells the caller to keep looking; performWindowCommand goes on to the settings commands.
        return false;
    }
    return true;
}

bool VTFeatureDocumentServices::performModeCommand(MarkdownDocument& document,
                                                   const QString& command,
                                                   const QVariant& argument) {
    // The teleprompter is asked first and sees the name alone. The deck gets the name and its
    // argument only when the teleprompter declines.
    if (VTTeleprompter::performCommand(document, command)) return true;
    return VTDeckMode::performCommand(document, command, argument);
}

// The order of the handlers decides who wins when two would accept the same name, so a new handler
// belongs after those it must not shadow. Nothing is returned: a name that nobody takes ends in
// the log line at the bottom.
void VTFeatureDocumentServices::performWindowCommand(MarkdownDocument& document, const QString& command,
                                              const QVariant& argument) {
    // The external applications' pickers are the preview's.
    if (VTExternalApplications::performPickerCommand(document, command)) return;
    // An exact match: the colon is stripped only inside performPreviewWindowCommand, so
    // "openInEditor:" does not match here.
    if (command == u"openInEditor") {
        VTOpenInEditor::openInEditor(document);
        return;
    }
    if (VTDeckMode::performExportHandover(document, command)) return;
    if (command == u"toggleScrivenerFilterPanel") {
        VTScrivenerDocument::of(document).toggleScrivenerFilterPanel(nullptr);
        return;
    }
    if (VTDocumentIntelligenceDocument::performCommand(document, command)) return;
    // Highlights, reading, book and speed-read modes.
    if (VTReadingTools::forDocument(&document)->performCommand(command)) return;
    // Both spellings are listed because the name still carries its colon, if it has one, at this
    // point.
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
        // Without a shared controller the command falls through to the log line instead of being
        // lost silently.
        if (auto controller = VTApplicationController::shared()) {
            // Only "setPreferenceViewTo" passes its argument on as the view to show;
            // "openPreferences" sends a null string.
            controller->openPreferences(command == u"setPreferenceViewTo" ? argument.toString() : QString());
            return;
        }
    }
    DDLogInfo(QStringLiteral("[Command] %1 is not available yet").arg(command));
}

void VTInstallFeatureDocumentServices() {
    // The test is on the type of the current defaults. Null or defaults of another class fail the
    // cast and are replaced; an instance of this class, or of one derived from it, stays, so
    // repeated calls keep the same object.
    if (std::dynamic_pointer_cast<VTFeatureDocumentServices>(VTDocumentServices::featureDefaults()))
        return;
    VTDocumentServices::setFeatureDefaults(std::make_shared<VTFeatureDocumentServices>());
}

namespace {
// Also when the library is loaded, so that every program linking it (the benchmarks, the
// tools) finds the same defaults as the application.
[[maybe_unused]] const bool g_installedWithLibrary = (VTInstallFeatureDocumentServices(), true);
}  // namespace
