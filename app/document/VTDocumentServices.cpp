/*
 * Supplies the default behaviour behind a document's calls to the rest of the application, and
 * holds the process-wide objects that replace it. A call on the current services either goes to
 * the document's render, preview or window-state code, goes to the platform layer, or is forwarded
 * to a second services object, the feature defaults. Where that object is absent, the forwarding
 * calls fall back to a neutral result such as false, an empty string or no action. The shared
 * pointers are guarded by mutexes and handed out as copies, so no lock is held while a service
 * runs. The window defaults and the accessors for the application controller and the preferences
 * importer follow the same pattern of replaceable objects.
 */
#include "app/document/VTDocumentServices.h"

#include <QFileInfo>
#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTApplicationController.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTDocumentLayerCalls.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/ui/Workspace.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/services/SpellChecker.h"


namespace {

// A function-local static is built on first use, and that construction is thread-safe, so the
// services can be reached even while other globals are still being initialised.
std::mutex& servicesMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared slot itself, so the caller must hold servicesMutex() for as
// long as it uses it. The first access fills the slot with the plain defaults.
std::shared_ptr<VTDocumentServices>& currentServices() {
    static std::shared_ptr<VTDocumentServices> s = std::make_shared<VTDocumentServices>();
    return s;
}

}  // namespace

VTDocumentServices::~VTDocumentServices() = default;

// The copy is made under the lock and keeps the object alive for the caller, even if install()
// replaces it in the middle of a call. A caller that keeps the copy goes on using the old
// services.
std::shared_ptr<VTDocumentServices> VTDocumentServices::current() {
    std::lock_guard<std::mutex> guard(servicesMutex());
    return currentServices();
}

// Null is turned into a fresh default object, so current() has no null case to handle. The
// replaced object can lose its last reference during this assignment, with the mutex held; a
// subclass destructor must therefore not call current() or install(), as the mutex is not
// recursive.
void VTDocumentServices::install(std::shared_ptr<VTDocumentServices> services) {
    std::lock_guard<std::mutex> guard(servicesMutex());
    currentServices() = services ? std::move(services) : std::make_shared<VTDocumentServices>();
}

void VTDocumentServices::startRender(MarkdownDocument& document) {
    VTDocumentRenderCalls::current().addRenderOperation(document);
}

bool VTDocumentServices::isProcessorOperationActive(const MarkdownDocument&) const {
    return false;
}

std::optional<QString> VTDocumentServices::tryOpenFileAtURL(MarkdownDocument& document,
                                                            const QUrl& url) {
    return VTDocumentRenderCalls::current().tryOpenFileAtURL(document, url);
}

void VTDocumentServices::preprocessTextAndMetadata(MarkdownDocument& document) {
    VTDocumentRenderCalls::current().preprocessTextAndMetadata(document);
}

void VTDocumentServices::checkPasteboard(MarkdownDocument& document, bool fromTimer) {
    VTDocumentRenderCalls::current().checkPasteboard(document, fromTimer);
}

bool VTDocumentServices::customProcessorAvailable() {
    // The flag selects the phase: true asks about the processor, false about the preprocessor.
    return VTDocumentRenderCalls::current().customProgramAvailable(true);
}

bool VTDocumentServices::customPreprocessorAvailable() {
    return VTDocumentRenderCalls::current().customProgramAvailable(false);
}

// The rendered HTML is fetched only when there is no window or the window declines. The base
// VTDocumentWindow declines by returning false, so a window that does not override its update
// still gets the page through loadHTMLInPreview.
void VTDocumentServices::updatePreviewWindow(MarkdownDocument& document) {
    // The window decides how the page gets in (in place or whole); a document without one
    // loads it itself.
    if (VTDocumentWindow* window = document.documentWindow(); window && window->updatePreviewWindow())
        return;
    // An empty page would only replace what is shown with nothing.
    const QString page = document.renderTexts().html();
    if (!page.isEmpty()) document.loadHTMLInPreview(page, document.baseURL());
}

// The feature object is itself a VTDocumentServices, so a method it does not override runs this
// same default with this equal to features. Comparing the pointers stops that call from forwarding
// to itself without end. The local shared_ptr also keeps the object alive until the forwarded call
// returns. The other forwarding methods use the same guard for the same reasons.
void VTDocumentServices::scheduleWatchReloadForExternalDocument(MarkdownDocument& document) {
    // The converted kinds (Scrivener, RTF, PDF) are the importers'; without them there is
    // nothing to convert again.
    if (auto features = featureDefaults(); features && features.get() != this)
        features->scheduleWatchReloadForExternalDocument(document);
}

namespace {
// The features' defaults, when installed; the calls that reach feature code forward to them.
std::mutex g_featureDefaultsMutex;
// Starts out null and is constant-initialised, so reading it before anything is installed is well
// defined. It has its own mutex, apart from the one for the current services, and the two are not
// held together here.
std::shared_ptr<VTDocumentServices> g_featureDefaults;
}  // namespace

std::shared_ptr<VTDocumentServices> VTDocumentServices::featureDefaults() {
    std::lock_guard<std::mutex> guard(g_featureDefaultsMutex);
    return g_featureDefaults;
}

// Passing null removes the feature services; forwarding calls that start afterwards give their
// neutral results again. A call already under way keeps its own copy.
void VTDocumentServices::setFeatureDefaults(std::shared_ptr<VTDocumentServices> defaults) {
    std::lock_guard<std::mutex> guard(g_featureDefaultsMutex);
    g_featureDefaults = std::move(defaults);
}

bool VTDocumentServices::isPDFImportCachePath(const MarkdownDocument& document, const QString& path) const {
    auto features = featureDefaults();
    return features && features.get() != this && features->isPDFImportCachePath(document, path);
}

// An empty string covers both the lack of feature services and an empty answer from them, so a
// caller cannot tell the two apart.
QString VTDocumentServices::pdfImportSourcePath(const MarkdownDocument& document) const {
    auto features = featureDefaults();
    return features && features.get() != this ? features->pdfImportSourcePath(document) : QString();
}

bool VTDocumentServices::pdfImportConversionInProgress(const MarkdownDocument& document) const {
    auto features = featureDefaults();
    return features && features.get() != this && features->pdfImportConversionInProgress(document);
}

// Unlike the import queries above, this one does not consult the feature defaults: it is false
// until a subclass in use as the current services overrides it.
bool VTDocumentServices::scrivenerCoalescedReloadRefreshing(const MarkdownDocument&) const {
    return false;
}

bool VTDocumentServices::taskCheckboxWatchIsSuppressedForPath(const MarkdownDocument& document,
                                                              const QString& path) const {
    auto features = featureDefaults();
    return features && features.get() != this &&
           features->taskCheckboxWatchIsSuppressedForPath(document, path);
}

void VTDocumentServices::reloadPrimaryCSSInPreviewFromDisk(MarkdownDocument& document) {
    VTDocumentPreviewCalls::current().reloadPrimaryCSSInPreviewFromDisk(document);
}

void VTDocumentServices::updateBacklinksData(MarkdownDocument& document) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->updateBacklinksData(document);
}
// A document can be without a window, in which case the update changes nothing on screen from
// here.
void VTDocumentServices::handleWindowVisibilityOnFileUpdate(MarkdownDocument& document) {
    if (VTDocumentWindow* window = document.documentWindow())
        window->handleWindowVisibilityOnFileUpdate();
}
void VTDocumentServices::updateHighContrastOnChange(MarkdownDocument&) {}

void VTDocumentServices::preferenceUpdateHandler(MarkdownDocument& document) {
    // The notification is built here and handed straight to this one document's handler. It is not
    // posted, so other observers of that name are not triggered by this call. Only its name is
    // filled in.
    platform::Notification notification;
    notification.name = QStringLiteral("preferencesUpdatedNotification");
    VTDocumentPreviewCalls::current().preferenceUpdateHandler(document, notification);
}

void VTDocumentServices::refreshStyleMenu(MarkdownDocument& document) {
    VTDocumentPreviewCalls::current().refreshStyleMenu(document);
}

void VTDocumentServices::refreshPreview(MarkdownDocument& document) {
    document.refreshPreview(nullptr);
}

void VTDocumentServices::openFileInEditor(MarkdownDocument& document, const QString& path) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->openFileInEditor(document, path);
}

bool VTDocumentServices::restoreSavedPreviewStyleIfNeeded(MarkdownDocument& document) {
    return VTDocumentWindowState::of(document).restoreSavedPreviewStyleIfNeeded();
}

void VTDocumentServices::applyDefaultPreviewStyle(MarkdownDocument& document) {
    VTDocumentWindowState::of(document).applyGlobalDefaultPreviewStyleIfNeeded();
}

bool VTDocumentServices::isReviewModeActive(const MarkdownDocument& document) const {
    auto features = featureDefaults();
    return features && features.get() != this && features->isReviewModeActive(document);
}

// False also covers the case without feature services, where no file is opened.
bool VTDocumentServices::openFirstReviewFile(MarkdownDocument& document) {
    auto features = featureDefaults();
    return features && features.get() != this && features->openFirstReviewFile(document);
}

void VTDocumentServices::reviewQueueDidChange(MarkdownDocument& document) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->reviewQueueDidChange(document);
}
void VTDocumentServices::mergePendingTextBundleHighlightsIfNeeded(MarkdownDocument& document) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->mergePendingTextBundleHighlightsIfNeeded(document);
}
void VTDocumentServices::repaintOrphanedReadingHighlights(MarkdownDocument& document) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->repaintOrphanedReadingHighlights(document);
}
// The document is passed on by reference, so it must still be intact when this is called and until
// it returns.
void VTDocumentServices::teardownForClose(MarkdownDocument& document) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->teardownForClose(document);
}
void VTDocumentServices::enableProofingMenuItems(MarkdownDocument& document, bool enabled) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->enableProofingMenuItems(document, enabled);
}
void VTDocumentServices::createStatisticsStore(MarkdownDocument& document, bool analyzeReadability) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->createStatisticsStore(document, analyzeReadability);
}
void VTDocumentServices::statisticsSettingChanged(MarkdownDocument& document, const QString& key,
                                                  const QVariant& value) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->statisticsSettingChanged(document, key, value);
}
void VTDocumentServices::cancelStatistics(MarkdownDocument& document) {
    if (auto features = featureDefaults(); features && features.get() != this)
        features->cancelStatistics(document);
}
// Takes back a tag given out by uniqueSpellDocumentTag(). Both use the same shared spell checker
// and bypass the feature defaults, so a subclass that overrides one should override the other to
// keep tags with the checker that issued them.
void VTDocumentServices::releaseSpellDocumentTag(qint64 tag) {
    platform::SpellChecker::shared().closeSpellDocument(tag);
}

qint64 VTDocumentServices::uniqueSpellDocumentTag() {
    return platform::SpellChecker::shared().uniqueSpellDocumentTag();
}

// No value means that no language is known, whether because the feature services are absent or
// because they found none.
std::optional<QString> VTDocumentServices::detectedLanguage(const QString& text) {
    auto features = featureDefaults();
    return features && features.get() != this ? features->detectedLanguage(text)
                                              : std::optional<QString>();
}

void VTDocumentServices::validateCustomStyles() {}

// False tells the caller that no mode took the command, so it can still be tried as a window
// command. That is also the answer without feature services.
bool VTDocumentServices::performModeCommand(MarkdownDocument& document, const QString& command,
                                            const QVariant& argument) {
    auto features = featureDefaults();
    return features && features.get() != this &&
           features->performModeCommand(document, command, argument);
}

// There are two ways to reach the log line: no feature services are installed, or the feature
// object calls this base method itself for a command it does not know. In the second case this
// equals features, so the command is logged instead of being sent round again.
void VTDocumentServices::performWindowCommand(MarkdownDocument& document, const QString& command,
                                              const QVariant& argument) {
    if (auto features = featureDefaults(); features && features.get() != this) {
        features->performWindowCommand(document, command, argument);
        // Forwarding ends the matter here; without this return a command that had been handled
        // would also be logged as unavailable.
        return;
    }
    DDLogInfo(QStringLiteral("[Command] %1 is not available yet").arg(command));
}

// From here to revealInFileManager() the platform's answer is returned unchanged and nothing is
// cached, so a change of default application is not masked by this layer. Being virtual, each of
// these can be replaced without touching the desktop.
QString VTDocumentServices::defaultApplicationNameForFile(const QString& path) {
    return platform::Workspace::defaultApplicationNameForFile(path);
}

QString VTDocumentServices::contentTypeForFile(const QString& path) {
    return platform::Workspace::contentTypeForFile(path);
}

platform::ApplicationInfo VTDocumentServices::defaultApplicationForFile(const QString& path) {
    return platform::Workspace::defaultApplicationForFile(path);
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
// Empty bodies let a window override only the parts it actually shows, while the document can call
// each of them without asking first.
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

// False means "not handled" and makes VTDocumentServices::updatePreviewWindow() load the whole
// page itself. An override that returns true takes on showing the page, since nothing further is
// loaded there.
bool VTDocumentWindow::updatePreviewWindow() {
    return false;
}

// Both arguments are non-const references so that an override can change them even when it returns
// false. This default leaves them as they are.
bool VTDocumentWindow::loadHTMLInPreview(QString&, QUrl&) {
    return false;
}

// ---- Application controller and preferences import ----

namespace {
// One mutex guards both pointers below. The accessors hold it only to read, create or replace a
// pointer, not while the controller or importer is working.
std::mutex g_controllerMutex;
std::shared_ptr<VTApplicationController> g_controller;
std::shared_ptr<VTPreferencesImport> g_importer;
}  // namespace

// Can be null, as no default controller is created; callers have to check before using it.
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
    // Created on demand and under the lock, so two threads asking at once get the same importer.
    // Unlike the controller, the result is therefore not null.
    if (!g_importer) g_importer = std::make_shared<VTPreferencesImport>();
    return g_importer;
}

// Null is accepted and acts as a reset: the next call to shared() finds the slot empty and creates
// a plain importer.
void VTPreferencesImport::setShared(std::shared_ptr<VTPreferencesImport> importer) {
    std::lock_guard<std::mutex> guard(g_controllerMutex);
    g_importer = std::move(importer);
}

// Decides by location and name alone, without opening the file. A local file named
// "Work.VANTRYPREFS" passes because case is ignored, while the same name behind a web URL fails
// the first test.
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
