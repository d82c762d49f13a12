// Adding stylesheets to the style list from the style manager: the open panel, drops on the
// window or its table, and imports handed over by the settings windows.
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleManagerWindowController.h"

namespace {

QString sw(const char* english) {
    return vtlocalized::localizedStringFromTable(QString::fromUtf8(english),
                                                 QStringLiteral("SpecialWindows"));
}

QSet<QString> knownPaths() {
    QSet<QString> paths;
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().orderedEntries())
        if (!entry.path().isEmpty()) paths.insert(entry.path());
    return paths;
}

// The dropped files in the order first seen, without repeats.
QStringList droppedFilePaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    QSet<QString> seen;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty() || seen.contains(path)) continue;
        seen.insert(path);
        paths << path;
    }
    return paths;
}

}  // namespace

void VTStyleManagerWindowController::addNewStyle() {
    VTOpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    request.prompt = sw("Add Styles");
    request.title = sw("Add Custom Styles");
    request.message = sw("Select one or more CSS or Sass files to add to your custom styles.");
    request.shouldEnableURL = [](const QUrl& url) {
        const QString path = url.toLocalFile();
        return QFileInfo(path).isDir() || VTSassCompiler::isStylesheetPath(path);
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen) return;
    QStringList kept;
    QList<QUrl> grants;
    for (const QUrl& url : result.urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        kept << path;
        grants << url;
    }
    VASandboxFileAccess::addSecurityBookmarks(grants);
    if (!kept.isEmpty()) importStylesFromFilePaths(kept);
}

QStringList VTStyleManagerWindowController::validatedCSSPathsFromPaths(
    const QStringList& paths, const QSet<QString>& existingPaths) {
    QStringList candidates;
    for (const QString& path : paths) {
        if (path.isEmpty() || !VTSassCompiler::isStylesheetPath(path)) continue;
        if (!QFileInfo::exists(path) || existingPaths.contains(path)) continue;
        candidates << path;
    }
    return candidates;
}

bool VTStyleManagerWindowController::importStylesFromFilePaths(const QStringList& paths) {
    if (paths.isEmpty()) return false;
    const QStringList candidates = validatedCSSPathsFromPaths(paths, knownPaths());
    if (candidates.isEmpty()) return false;
    qsizetype outside = 0;
    for (const QString& path : candidates)
        if (!VTStyleManager::isPathInCustomStylesDirectory(path)) ++outside;
    if (outside == 0) return importStylesFromResolvedPaths(candidates, false, false);
    bool added = false;
    presentImportStyleOptionsForExternalPathCount(outside, [&](bool copy, bool remove) {
        added = importStylesFromResolvedPaths(candidates, copy, remove);
    });
    return added;
}

QString VTStyleManagerWindowController::importStyleCopyMoveButtonTitleForRemoveOriginal(
    bool removeOriginal) {
    return removeOriginal ? sw("Move to Custom Styles Folder") : sw("Copy to Custom Styles Folder");
}

void VTStyleManagerWindowController::presentImportStyleOptionsForExternalPathCount(
    qsizetype count, const std::function<void(bool copy, bool removeOriginal)>& completion) {
    if (!completion) return;
    VTAlertRequest request;
    request.style = VTAlertRequest::Style::Informational;
    request.messageText =
        count < 2 ? sw("Do you want to copy this Style to Vantry's custom styles folder?")
                  : sw("Do you want to copy these Styles to Vantry's custom styles folder?");
    request.informativeText =
        sw("Styles will be stored in:\n%@")
            .replace(QStringLiteral("%@"), VTStyleManager::customStylesDirectoryPath());
    // The original stays unless the user asks for it to go.
    m_importStyleCopyMoveButtonTitle = importStyleCopyMoveButtonTitleForRemoveOriginal(false);
    request.buttons = {m_importStyleCopyMoveButtonTitle, sw("Use from Current Location")};
    request.suppressionButtonTitle = sw("Remove original CSS file");
    request.suppressionButtonChecked = false;
    bool removeOriginal = false;
    request.suppressionButtonToggled = [this, &removeOriginal](bool on) {
        removeOriginal = on;
        m_importStyleCopyMoveButtonTitle = importStyleCopyMoveButtonTitleForRemoveOriginal(on);
        return m_importStyleCopyMoveButtonTitle;
    };
    const int answer = VTSharedAccessPrompter()->runAlert(request, m_window);
    m_importStyleCopyMoveButtonTitle.clear();
    if (answer == kAlertFirstButtonReturn)
        completion(true, removeOriginal);
    else
        completion(false, false);
}

namespace {

// The grants an imported stylesheet needs: the file, and a Sass file's folder (for the
// stylesheets it loads).
QList<QUrl> grantsForImportedStyle(const QString& path) {
    QList<QUrl> urls;
    if (path.isEmpty()) return urls;
    urls << QUrl::fromLocalFile(path);
    if (VTSassCompiler::pathUsesSass(path)) {
        const QString folder = VTPath::deletingLastPathComponent(path);
        if (!folder.isEmpty()) urls << QUrl::fromLocalFile(folder);
    }
    return urls;
}

}  // namespace

void VTStyleManagerWindowController::bookmarkImportedStyleAtPath(const QString& path) {
    VASandboxFileAccess::addSecurityBookmarks(grantsForImportedStyle(path));
}

bool VTStyleManagerWindowController::importStylesFromResolvedPaths(const QStringList& paths,
                                                                   bool copyToAppSupport,
                                                                   bool removeOriginal) {
    if (paths.isEmpty()) return false;
    VTStyleManager& list = VTStyleManager::sharedManager();
    QSet<QString> known = knownPaths();
    QString lastIdentifier;
    bool added = false;
    // The grants of every file to take, in one write of the grant store.
    QList<QUrl> grants;
    QSet<QString> granted;
    for (const QString& path : paths) {
        if (known.contains(path) || granted.contains(path)) continue;
        granted.insert(path);
        grants << grantsForImportedStyle(path);
    }
    VASandboxFileAccess::addSecurityBookmarks(grants);
    {
        // One write of the list for the whole import.
        VTStyleManager::BatchScope batch(list);
        for (QString path : paths) {
            if (known.contains(path)) continue;
            if (copyToAppSupport && !VTStyleManager::isPathInCustomStylesDirectory(path)) {
                VTError error;
                const QString moved =
                    VTStyleManager::copyOrMoveCSSFileAtPath(path, removeOriginal, &error);
                if (moved.isEmpty()) {
                    VTAlertRequest alert;
                    alert.messageText = sw("Could not add the style file.");
                    alert.informativeText =
                        error.message.isEmpty() ? sw("Unknown error.") : error.message;
                    alert.buttons = {sw("OK")};
                    alert.style = VTAlertRequest::Style::Warning;
                    VTSharedAccessPrompter()->runAlert(alert, m_window);
                    continue;
                }
                path = moved;
                ensureUserWritablePermissionsForStyleAtPath(path);
            }
            if (known.contains(path)) continue;
            QString name = QFileInfo(path).completeBaseName();
            if (name.isEmpty()) name = QStringLiteral("Style");
            const VTStyleEntry entry =
                list.createCustomStyleWithName(name, path, list.count(), true);
            if (entry.isNull()) continue;
            if (!entry.path().isEmpty()) known.insert(entry.path());
            lastIdentifier = entry.identifier();
            added = true;
        }
    }
    if (added) {
        refreshStyleData();
        if (!lastIdentifier.isEmpty()) selectStyleWithIdentifier(lastIdentifier);
        postStyleMenuUpdated();
    }
    return added;
}

QStringList VTStyleManagerWindowController::filePathsFromPasteboard(const QMimeData* data) {
    // Grants are stored by the import, for the files it takes: storing one for every dropped
    // file here as well would write the grant store twice per file.
    return droppedFilePaths(data);
}

Qt::DropAction VTStyleManagerWindowController::dragOperationForExternalDraggingInfo(
    const QMimeData* data) {
    const QStringList paths = droppedFilePaths(data);
    if (paths.isEmpty()) {
        hideDragOverlay();
        return Qt::IgnoreAction;
    }
    for (const QString& path : paths) {
        if (!VTSassCompiler::isStylesheetPath(path)) {
            hideDragOverlay();
            return Qt::IgnoreAction;
        }
    }
    showDragOverlayWithText(overlayTextForCSSFileCount(paths.size()));
    return Qt::CopyAction;
}

bool VTStyleManagerWindowController::performExternalDragOperation(const QMimeData* data) {
    const QStringList paths = filePathsFromPasteboard(data);
    if (paths.isEmpty()) return false;
    return importStylesFromFilePaths(paths);
}

QString VTStyleManagerWindowController::overlayTextForCSSFileCount(qsizetype count) {
    if (count > 1)
        return sw("Add %lu Custom Styles").replace(QStringLiteral("%lu"), QString::number(count));
    return sw("Add a Custom Style");
}

void VTStyleManagerWindowController::showDragOverlayWithText(const QString& text) {
    if (!m_window) return;
    if (!m_dragOverlayView) m_dragOverlayView = new VTDragOverlayView(m_window);
    m_dragOverlayView->setGeometry(m_window->rect());
    m_dragOverlayView->setOverlayText(text);
    m_dragOverlayView->show();
    m_dragOverlayView->raise();
}

void VTStyleManagerWindowController::hideDragOverlay() {
    if (m_dragOverlayView) m_dragOverlayView->hide();
}

void VTStyleManagerWindowController::setupPreviewDropView() {
    if (!m_window || m_previewDropView) return;
    m_previewDropView = new VTStyleManagerDropView(this, m_window);
}
