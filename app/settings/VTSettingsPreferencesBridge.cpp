/*
 * Passes what the Settings rows ask for to the managers that hold the data, and keeps the
 * unsaved-changes state in step. The setters write a default and then run the dirty check, which
 * compares the defaults with a snapshot; prepareForDisplay and saveAndRefresh renew that snapshot.
 * Drags take a longer path: an event filter on the window's content hands them to the drop view,
 * which asks the bridge on enter, on move and again on drop. The bridge sorts the dropped paths
 * into stylesheets or preference files, shows one reusable overlay and starts the matching import.
 * The shortcut recorder writes its own key and then uses the same dirty check.
 */
#include "app/preview/VTStyleMenus.h"
#include "app/settings/VTSettingsPreferencesBridge.h"

#include "app/preview/VTExternalApplications.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "app/document/VTAccessPrompter.h"
#include "app/export/ExportProfileManager.h"
#include "app/pipeline/RenderServices.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTDocumentScriptsList.h"
#include "app/settings/VTInstalledApps.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/preview/VTAppShell.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleManagerViews.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {
using platform::defaults;
}  // namespace

// The constructor is private, so the object is created by a lambda inside this member, which has
// access to it.
VTSettingsPreferencesBridge& VTSettingsPreferencesBridge::shared() {
    return platform::sharedInstance<VTSettingsPreferencesBridge>([] { return new VTSettingsPreferencesBridge(); });
}

VTSettingsPreferencesBridge::VTSettingsPreferencesBridge() = default;

AppPrefsWindowController& VTSettingsPreferencesBridge::prefs() const {
    return AppPrefsWindowController::sharedPrefsWindowController();
}

void VTSettingsPreferencesBridge::prepareForDisplay() {
    // The snapshot has to be taken before the window's rows are edited: it is the baseline that
    // markDirtyIfNeeded compares against, so a change made earlier would count as already saved.
    defaults().synchronize();
    prefs().setOrigDefaults(defaults().dictionaryRepresentation());
    prefs().setIsDirty(false);
}

bool VTSettingsPreferencesBridge::isDirty() const {
    return prefs().isDirty();
}

void VTSettingsPreferencesBridge::setDirty(bool dirty) {
    prefs().setIsDirty(dirty);
}

void VTSettingsPreferencesBridge::markDirtyIfNeeded() {
    prefs().togglePrefsDirty();
}

void VTSettingsPreferencesBridge::saveAndRefresh() {
    defaults().synchronize();
    // The notification goes out before the snapshot is taken. A default that an observer writes
    // during this call therefore becomes part of the new baseline and does not leave the window
    // dirty.
    prefs().sendPreferenceUpdateNotification();
    prefs().setOrigDefaults(defaults().dictionaryRepresentation());
    prefs().setIsDirty(false);
}

// ---- Styles and fonts

QMenu* VTSettingsPreferencesBridge::defaultPreviewStyleMenu(QWidget* parent) const {
    return VTStyleMenus::styleMenu(QString(), parent);
}

qint64 VTSettingsPreferencesBridge::resolvedDefaultPreviewStyleIndex() const {
    return VTStyleManager::resolvedDefaultPreviewStyleIndex();
}

void VTSettingsPreferencesBridge::setDefaultPreviewStyleTag(qint64 tag) {
    // The write comes first because the dirty check looks at the stored defaults. In the other
    // order it would judge the previous value.
    defaults().setInteger(tag, QStringLiteral("defaultPreviewStyle"));
    markDirtyIfNeeded();
}

QStringList VTSettingsPreferencesBridge::syntaxStyleNames() const {
    return VTAppShell::syntaxStyles();
}

QString VTSettingsPreferencesBridge::resolvedDefaultSyntaxStyleName() const {
    // The name is normalised on reading as well as on writing, which covers a stored value that
    // did not come through the setter below.
    return VTRenderServices::current().normalizedSyntaxStyleName(defaults().stringForKey(QStringLiteral("defaultSyntaxStyle")));
}

void VTSettingsPreferencesBridge::setDefaultSyntaxStyleName(const QString& name) {
    defaults().setObject(VTRenderServices::current().normalizedSyntaxStyleName(name), QStringLiteral("defaultSyntaxStyle"));
    markDirtyIfNeeded();
}

QStringList VTSettingsPreferencesBridge::headerFooterFontNames() const {
    return QFontDatabase::families();
}

QString VTSettingsPreferencesBridge::resolvedHeaderFooterFontName() const {
    const QString name = defaults().stringForKey(QStringLiteral("headerFooterFont"));
    // A missing and an empty name both give the fallback. It is only returned, not stored, so
    // reading the font does not make the preferences dirty.
    return name.isEmpty() ? QStringLiteral("Helvetica") : name;
}

void VTSettingsPreferencesBridge::setHeaderFooterFontName(const QString& name) {
    defaults().setObject(name, QStringLiteral("headerFooterFont"));
    markDirtyIfNeeded();
}

// ---- Export profiles

void VTSettingsPreferencesBridge::prepareExportProfilesIfNeeded() {
    // The flag is set before the work starts, so a call that comes back here while a profile is
    // loading returns at once instead of loading it again.
    if (m_exportProfilesPrepared) return;
    m_exportProfilesPrepared = true;
    auto& manager = ExportProfileManager::sharedManager();
    // The default profile is set up before the current name is read, so a name established by that
    // step is loaded as well.
    manager.setupDefaultProfileIfNeeded();
    const QString current = manager.currentProfileName();
    if (!current.isEmpty()) manager.loadProfile(current);
}

QStringList VTSettingsPreferencesBridge::exportProfileNames() {
    prepareExportProfilesIfNeeded();
    return ExportProfileManager::sharedManager().profileNames();
}

QString VTSettingsPreferencesBridge::currentExportProfileName() {
    prepareExportProfilesIfNeeded();
    const QString name = ExportProfileManager::sharedManager().currentProfileName();
    return name.isNull() ? QString(QLatin1String("")) : name;
}

void VTSettingsPreferencesBridge::selectExportProfileWithName(const QString& name) {
    // An empty name means that there is no profile to choose, as in the result of
    // currentExportProfileName, so the loaded profile is left alone.
    if (name.isEmpty()) return;
    ExportProfileManager::sharedManager().loadProfile(name);
}

void VTSettingsPreferencesBridge::createNewExportProfile() {
    // Preparation comes before the window opens, so that the window finds the default profile set
    // up and the current one loaded.
    prepareExportProfilesIfNeeded();
    if (const auto& show = VTSettingsEnv().showExportProfileManagementWindow)
        show(true);
    else
        DDLogInfo(QStringLiteral("[Settings] The export profile window is not available in this build"));
}

void VTSettingsPreferencesBridge::manageExportProfiles() {
    prepareExportProfilesIfNeeded();
    if (const auto& show = VTSettingsEnv().showExportProfileManagementWindow)
        show(false);
    else
        DDLogInfo(QStringLiteral("[Settings] The export profile window is not available in this build"));
}

void VTSettingsPreferencesBridge::profileManagementWindowDidUpdateProfiles() {
    platform::NotificationCenter::defaultCenter().post(QLatin1String(ExportProfileManager::kDidChangeNotification));
}

void VTSettingsPreferencesBridge::profileManagementWindowDidCreateProfile(const QString& name) {
    // The new profile is activated before the notification is posted, so that observers which read
    // the current profile in response find the new one.
    ExportProfileManager::sharedManager().activateProfileWithName(name);
    platform::NotificationCenter::defaultCenter().post(QLatin1String(ExportProfileManager::kDidChangeNotification));
}

// ---- Button actions

void VTSettingsPreferencesBridge::exportPreferences() {
    prefs().exportPreferences();
}

void VTSettingsPreferencesBridge::importPreferences() {
    prefs().importPreferences();
}

void VTSettingsPreferencesBridge::openTessaryWindow() {
    prefs().openTessaryWindow();
}

void VTSettingsPreferencesBridge::grantFullDiskAccess() {
    // The default is stored before the notification is posted, so that an observer reading it in
    // response sees the new value.
    defaults().setBool(true, QStringLiteral("permissionGranted"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("VTFullDiskAccessStatusChanged"));
    VTAlertRequest request;
    request.messageText = QStringLiteral("Full Disk Access is not needed");
    request.informativeText = QStringLiteral(
        "Linux has no Full Disk Access setting: Vantry can read every file that your user account can read.");
    request.buttons = {QStringLiteral("OK")};
    // Calling an empty std::function throws, so the environment's entry is tested first. Without a
    // Settings window the alert is given a null window.
    VTSharedAccessPrompter()->runAlert(request, VTSettingsEnv().settingsWindow ? VTSettingsEnv().settingsWindow() : nullptr);
}

void VTSettingsPreferencesBridge::resetAlerts() {
    prefs().resetAlerts();
    markDirtyIfNeeded();
}

void VTSettingsPreferencesBridge::openStyleManagerWindow() {
    // Styles are validated before the window is opened. The import of dropped styles also goes
    // through here, because it needs the window's controller afterwards.
    AppPrefsWindowController::validateCustomStyles();
    prefs().openStyleManagerWindow();
    VTSharedAccessPrompter()->activateApplication();
}

void VTSettingsPreferencesBridge::openStyleGallery() {
    if (const auto& open = VTSettingsEnv().openStyleGallery)
        open();
    else
        DDLogInfo(QStringLiteral("[Settings] The style gallery is not available in this build"));
}

void VTSettingsPreferencesBridge::presentConfigureOstrelSheet() {
    const auto& env = VTSettingsEnv();
    if (env.presentOstrelSheet)
        env.presentOstrelSheet(env.settingsWindow ? env.settingsWindow() : nullptr);
    else
        DDLogInfo(QStringLiteral("[Settings] The Ostrel options are not available in this build"));
}

void VTSettingsPreferencesBridge::openCustomWordStylesFolder() {
    // The shell object may not exist, in which case the request does nothing.
    if (VTAppShell* controller = VTAppShell::shared()) controller->openCustomWordStylesFolder();
}

void VTSettingsPreferencesBridge::openAdditionalJavaScriptWindow() {
    AppPrefsWindowController::sharedPrefsWindowController().openJSWindow();
}

void VTSettingsPreferencesBridge::manageDocumentScripts() {
    VTDocumentScriptsList::present(VTSettingsEnv().settingsWindow ? VTSettingsEnv().settingsWindow() : nullptr);
}

// ---- Outside applications

int VTSettingsPreferencesBridge::roleForPreferenceKey(const QString& key) {
    // These numbers are handed to the application picker as its role. A key that is neither of the
    // two editors gets 0 and is not treated as an error.
    if (key == QLatin1String("externalImageEditor")) return 1;
    if (key == QLatin1String("externalMarkupEditor")) return 2;
    return 0;
}

QString VTSettingsPreferencesBridge::externalAppDisplayNameForPreferenceKey(const QString& key) const {
    const QVariant value = defaults().objectForKey(key);
    // The type is checked because QVariant would convert other types, such as a number, to text.
    // Only a stored string counts as an application name.
    if (value.typeId() != QMetaType::QString) return QString();
    // A name stored by an older version may carry how the program was built.
    return VTExternalApplications::readableApplicationName(value.toString());
}

void VTSettingsPreferencesBridge::clearExternalAppPreferenceForPreferenceKey(const QString& key) {
    VTInstalledApps::clearExternalAppPreferenceKey(key);
    markDirtyIfNeeded();
}

void VTSettingsPreferencesBridge::presentExternalAppPickerForPreferenceKey(const QString& key, QWidget* anchor,
                                                                           std::function<void()> completion) {
    // One picker is created on first use, owned by the bridge and reused. Its role and both
    // handlers are therefore set again on each call, or it would act for the previous key.
    if (!m_picker) m_picker = new VTExternalAppPickerController(this);
    m_picker->role = roleForPreferenceKey(key);
    m_picker->showsAlwaysUseItem = false;
    QPointer<VTSettingsPreferencesBridge> weak(this);
    // The handler is kept by the picker and can run after this function has returned, so it copies
    // the key and the completion. An empty application name stores nothing, but the completion
    // still runs, so the caller can refresh its row either way.
    auto handler = [weak, key, completion](const QString& application, bool) {
        if (weak && !application.isEmpty()) {
            VTInstalledApps::setExternalAppPreferenceKey(key, application);
            weak->markDirtyIfNeeded();
        }
        if (completion) completion();
    };
    m_picker->onSelectApp = handler;
    m_picker->onSelectOther = handler;
    // The picker is placed at the middle of the anchor's top edge, in the anchor's own
    // coordinates: an anchor 120 wide gives (60, 0).
    const QPoint at = anchor ? QPoint(anchor->rect().x() + anchor->rect().width() / 2, anchor->rect().y()) : QPoint();
    m_picker->presentFromView(anchor, at);
}

// ---- Drops

QWidget* VTSettingsPreferencesBridge::settingsDragHostViewForWindow(QWidget* window) {
    if (!window) return nullptr;
    // The central widget is null until the main window has been given one, so callers must check
    // the result even when they passed a window.
    if (auto* main = qobject_cast<QMainWindow*>(window)) return main->centralWidget();
    return window;
}

void VTSettingsPreferencesBridge::installDragAndDropOnSettingsWindow(QWidget* window) {
    QWidget* host = settingsDragHostViewForWindow(window);
    if (!host) return;
    // A host that already has a drop view is left as it is. A second one would filter the same
    // drag events again.
    for (QObject* child : host->children())
        if (qobject_cast<VTSettingsDropView*>(child)) return;
    auto* drop = new VTSettingsDropView(this, host);
    drop->setGeometry(host->rect());
    drop->lower();
    // A child added to a parent that is already visible stays hidden until it is shown.
    drop->show();
}

QStringList VTSettingsPreferencesBridge::filePathsFromMimeData(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // Repeated paths are dropped and the first order is kept: a.css, b.css, a.css gives two
        // paths. The overlay's count and the import both work from this list.
        if (!path.isEmpty() && !paths.contains(path)) paths.append(path);
    }
    return paths;
}

bool VTSettingsPreferencesBridge::pathsAreCustomStylesheets(const QStringList& paths) {
    // all_of is true for an empty range, so without this test a drag that carries no files would
    // be accepted as stylesheets.
    if (paths.isEmpty()) return false;
    return std::all_of(paths.begin(), paths.end(), [](const QString& p) { return VTSassCompiler::isStylesheetPath(p); });
}

bool VTSettingsPreferencesBridge::pathsAllHaveExtension(const QStringList& paths, const QString& extension,
                                                        bool caseInsensitive) {
    // An empty list would pass all_of here too, and an empty extension would match files that have
    // no suffix.
    if (paths.isEmpty() || extension.isEmpty()) return false;
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // The suffix is the text after the last dot, so work.backup.vantryprefs still matches
    // vantryprefs.
    return std::all_of(paths.begin(), paths.end(),
                       [&](const QString& p) { return QFileInfo(p).suffix().compare(extension, cs) == 0; });
}

QString VTSettingsPreferencesBridge::overlayTextForCSSFileCount(qsizetype count) {
    if (count > 1) return QStringLiteral("Add %1 Custom Styles").arg(count);
    return QStringLiteral("Add a Custom Style");
}

VTDragOverlayView* VTSettingsPreferencesBridge::dragOverlayView() const {
    // The static cast holds because m_overlay is only ever given a VTDragOverlayView. The result
    // is null while there is no overlay.
    return static_cast<VTDragOverlayView*>(m_overlay.data());
}

void VTSettingsPreferencesBridge::showDragOverlayWithText(const QString& text, QWidget* window) {
    QWidget* host = settingsDragHostViewForWindow(window);
    if (!host) return;
    m_overlayHostWindow = window;
    // The QPointer clears itself if the overlay is deleted along with its host, and a new overlay
    // is then made here.
    if (!m_overlay) m_overlay = new VTDragOverlayView(host);
    // After hideDragOverlay the overlay has no parent, so this step also attaches it again for the
    // next drag.
    if (m_overlay->parentWidget() != host) m_overlay->setParent(host);
    m_overlay->setGeometry(host->rect());
    dragOverlayView()->setOverlayText(text);
    // The overlay covers the whole host, so it must let mouse events through to the views below
    // it.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->raise();
    // setParent hides a widget, so the overlay has to be shown again after it has been attached to
    // a host.
    m_overlay->show();
    m_overlay->update();
}

void VTSettingsPreferencesBridge::hideDragOverlay() {
    if (m_overlay) {
        m_overlay->hide();
        // Taking the overlay off its host keeps it from being deleted with that window, so it can
        // be reused in another one.
        m_overlay->setParent(nullptr);
    }
    m_overlayHostWindow = nullptr;
}

bool VTSettingsPreferencesBridge::dragOperationForExternalDrag(const QMimeData* data, QWidget* window) {
    const QStringList paths = filePathsFromMimeData(data);
    // Each test needs every path to match, so a mix of stylesheets and preference files passes
    // neither and is refused. With a null window the answer is the same but no overlay is shown.
    // This runs for each move of a drag, and so only updates the overlay.
    if (pathsAreCustomStylesheets(paths)) {
        if (window) showDragOverlayWithText(overlayTextForCSSFileCount(paths.size()), window);
        return true;
    }
    if (pathsAllHaveExtension(paths, QStringLiteral("vantryprefs"), true)) {
        if (window) showDragOverlayWithText(QStringLiteral("Import Preferences"), window);
        return true;
    }
    hideDragOverlay();
    return false;
}

bool VTSettingsPreferencesBridge::performExternalDragOperation(const QMimeData* data) {
    // A drop is not followed by a leave event, so the overlay has to be removed here, before the
    // import opens windows of its own.
    hideDragOverlay();
    const QStringList paths = filePathsFromMimeData(data);
    if (pathsAreCustomStylesheets(paths)) return importCustomStylesFromFilePaths(paths);
    if (pathsAllHaveExtension(paths, QStringLiteral("vantryprefs"), true)) {
        if (paths.first().isEmpty()) return false;
        // When several preference files are dropped, the first one is used. The result says that
        // the drop was taken, not how the import ended.
        AppPrefsWindowController::importPreferencesFromExternalURL(QUrl::fromLocalFile(paths.first()));
        return true;
    }
    return false;
}

void VTSettingsPreferencesBridge::externalDragEnded() {
    hideDragOverlay();
}

bool VTSettingsPreferencesBridge::importCustomStylesFromFilePaths(const QStringList& paths) {
    QStringList kept;
    // The list is filtered again because this method can be called directly with other files in
    // it. Only an import with no stylesheet at all stops here.
    for (const QString& path : paths)
        if (VTSassCompiler::isStylesheetPath(path)) kept.append(path);
    if (kept.isEmpty()) return false;
    const auto& env = VTSettingsEnv();
    const QString page = QStringLiteral("Style");
    // An unset visibility function counts as not visible, so the window is then presented, if
    // there is a function for that, instead of only switched to the page.
    if (env.settingsWindowIsVisible && env.settingsWindowIsVisible()) {
        if (env.showSectionPage) env.showSectionPage(page);
    } else if (env.presentWithSectionPage) {
        env.presentWithSectionPage(page);
    }
    // The style manager is opened before its controller is asked for. The controller may still be
    // null, which makes the import fail and the drop be ignored.
    openStyleManagerWindow();
    VTStyleManagerWindowController* manager = prefs().styleManagerWindowController();
    return manager && manager->importStylesFromFilePaths(kept);
}

// ---------------------------------------------------------------------------------------------

VTSettingsDropView::VTSettingsDropView(VTSettingsPreferencesBridge* b, QWidget* parent) : QWidget(parent), bridge(b) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Drags over the window's views that take no drops come up to the content view.
    parent->setAcceptDrops(true);
    // Drags are delivered to the parent, not to this view, so the filter is what brings them to
    // the handlers below.
    parent->installEventFilter(this);
}

bool VTSettingsDropView::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the parent from handling a drag a second time. A resize is passed on,
    // since the parent still needs it; this view only follows the new size because no layout
    // manages it.
    if (watched == parentWidget()) {
        switch (event->type()) {
            case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent*>(event)); return true;
            case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent*>(event)); return true;
            case QEvent::DragLeave: dragLeaveEvent(static_cast<QDragLeaveEvent*>(event)); return true;
            case QEvent::Drop: dropEvent(static_cast<QDropEvent*>(event)); return true;
            case QEvent::Resize: setGeometry(parentWidget()->rect()); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VTSettingsDropView::dragEnterEvent(QDragEnterEvent* event) {
    if (bridge && bridge->dragOperationForExternalDrag(event->mimeData(), window())) {
        // The copy action is set instead of taking the proposed one, so a source that offered a
        // move is not told that its files were moved away.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VTSettingsDropView::dragMoveEvent(QDragMoveEvent* event) {
    // The same question is asked on each move, so the overlay and the answer follow the drag for
    // as long as it stays over the content.
    if (bridge && bridge->dragOperationForExternalDrag(event->mimeData(), window())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VTSettingsDropView::dragLeaveEvent(QDragLeaveEvent* event) {
    // A leave event also arrives when the drag is cancelled over the window, so this is where the
    // overlay goes away without a drop.
    if (bridge) bridge->externalDragEnded();
    event->accept();
}

void VTSettingsDropView::dropEvent(QDropEvent* event) {
    // The event is accepted only when the import reports success, which is what the drag source
    // learns about the drop.
    if (bridge && bridge->performExternalDragOperation(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------------------------------------

VTSettingsShortcutRecorderView::VTSettingsShortcutRecorderView(const QString& defaultsKey, QWidget* parent)
    : QWidget(parent), m_key(defaultsKey) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_recorder = new QKeySequenceEdit(this);
    m_recorder->setFixedSize(168, 25);
    layout->addWidget(m_recorder);
    layout->addStretch();
    const QVariant stored = defaults().objectForKey(m_key);
    // A stored value that is not a string is ignored, and the recorder starts empty. Portable text
    // reads the same in every language, unlike the native form shown to the user.
    if (stored.typeId() == QMetaType::QString)
        m_recorder->setKeySequence(QKeySequence::fromString(stored.toString(), QKeySequence::PortableText));
    connect(m_recorder, &QKeySequenceEdit::editingFinished, this, [this] {
        const QKeySequence sequence = m_recorder->keySequence();
        // One combination: the shell binds the first one only.
        const QKeySequence first = sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
        // Recording Ctrl+K, Ctrl+C leaves Ctrl+K in the field and in the defaults. Setting the
        // sequence from code does not emit editingFinished, so this does not call the handler
        // again.
        if (sequence.count() > 1) m_recorder->setKeySequence(first);
        // Clearing the field removes the key instead of storing empty text, so the shortcut goes
        // back to being unset.
        if (first.isEmpty())
            defaults().removeObjectForKey(m_key);
        else
            defaults().setObject(first.toString(QKeySequence::PortableText), m_key);
        VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
    });
}
