// Adding stylesheets to the style list from the style manager: the open panel, drops on the
// window or its table, and imports handed over by the settings windows.
#include <QFile>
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
#include "platform/core/Log.h"

namespace {

QString sw(const char* english) {
    return vtlocalized::localizedStringFromTable(QString::fromUtf8(english),
                                                 QStringLiteral("SpecialWindows"));
}

// The files the list names, each by its path and by the file it is (a link, "./" or another
// spelling of a listed file is that file, and is not taken twice).
QSet<QString> knownPaths() {
    QSet<QString> paths;
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().orderedEntries()) {
        if (entry.path().isEmpty()) continue;
        paths.insert(entry.path());
        paths.insert(VTStyleManager::fileIdentityForPath(entry.path()));
    }
    return paths;
}

bool isKnown(const QSet<QString>& known, const QString& path) {
    return known.contains(path) || known.contains(VTStyleManager::fileIdentityForPath(path));
}

void remember(QSet<QString>& known, const QString& path) {
    if (path.isEmpty()) return;
    known.insert(path);
    known.insert(VTStyleManager::fileIdentityForPath(path));
}

// What a stylesheet gives as a style where it is now: its CSS, or why it gives none.
struct StyleCheck {
    std::optional<QString> css;
    QString problem;
};

StyleCheck checkStylesheet(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    StyleCheck check;
    // A link named like a stylesheet takes only a stylesheet: one from a package that leads to
    // another of the user's files (a key, a document) would put that file into every page.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty() && !VTSassCompiler::isStylesheetPath(target)) {
        check.problem = QStringLiteral("“%1” leads to “%2”, which is not a stylesheet.")
                            .arg(name, QFileInfo(target).fileName());
        return check;
    }
    if (VTSassCompiler::pathUsesSass(path)) {
        VTError error;
        check.css = VTSassCompiler::cssForStylesheetAtPath(path, &error);
        if (!check.css) {
            check.problem = QStringLiteral("“%1” does not compile: %2").arg(name, error.message);
            return check;
        }
    } else {
        VTResult<QString> text = VTStyleManager::readStylesheetText(path);
        if (!text) {
            check.problem = text.error.message.isEmpty()
                                ? QStringLiteral("“%1” could not be read.").arg(name)
                                : text.error.message;
            return check;
        }
        check.css = *text.value;
    }
    if (check.css->trimmed().isEmpty()) {
        check.css.reset();
        check.problem = QStringLiteral("“%1” holds no style rules.").arg(name);
    }
    return check;
}

// At most this many reasons are listed in one alert.
constexpr qsizetype kListedProblems = 10;

QString listed(const QStringList& lines) {
    QStringList shown = lines.mid(0, kListedProblems);
    if (lines.size() > kListedProblems)
        shown << QStringLiteral("… and %1 more.").arg(lines.size() - kListedProblems);
    return shown.join(u'\n');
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
        if (!QFileInfo::exists(path) || isKnown(existingPaths, path)) continue;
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
        if (isKnown(known, path) || granted.contains(path)) continue;
        granted.insert(path);
        grants << grantsForImportedStyle(path);
    }
    VASandboxFileAccess::addSecurityBookmarks(grants);
    // What could not be taken, and the Sass styles that stay where they are.
    QStringList problems;
    QStringList keptInPlace;
    {
        // One write of the list for the whole import.
        VTStyleManager::BatchScope batch(list);
        for (QString path : paths) {
            if (isKnown(known, path)) continue;
            // Only a file that gives a style is taken, and nothing is copied or moved before
            // that is known: a damaged, empty or uncompilable stylesheet is not reported added.
            const StyleCheck check = checkStylesheet(path);
            if (!check.css) {
                problems << check.problem;
                continue;
            }
            if (copyToAppSupport && !VTStyleManager::isPathInCustomStylesDirectory(path)) {
                // A Sass file may load other files of its folder (a package of partials): it is
                // copied first, and moved only once its copy compiles to the same CSS.
                const bool sass = VTSassCompiler::pathUsesSass(path);
                VTError error;
                QString copied =
                    VTStyleManager::copyOrMoveCSSFileAtPath(path, removeOriginal && !sass, &error);
                if (copied.isEmpty()) {
                    problems << (error.message.isEmpty() ? sw("Unknown error.") : error.message);
                    continue;
                }
                if (sass && copied != path) {
                    const std::optional<QString> again =
                        VTSassCompiler::cssForStylesheetAtPath(copied);
                    if (!again || *again != *check.css) {
                        QFile::remove(copied);
                        VTSassCompiler::setLastError(QString(), copied);
                        keptInPlace << QFileInfo(path).fileName();
                        copied = path;
                    } else if (removeOriginal && !QFile::remove(path)) {
                        DDLogWarn(QStringLiteral("[Style Manager] Imported %1, but could not "
                                                 "remove the original")
                                      .arg(path));
                    }
                }
                if (copied != path) ensureUserWritablePermissionsForStyleAtPath(copied);
                path = copied;
            }
            if (isKnown(known, path)) continue;
            QString name = VTStyleManager::sanitizedDisplayName(QFileInfo(path).completeBaseName());
            if (name.isEmpty()) name = QStringLiteral("Style");
            const VTStyleEntry entry =
                list.createCustomStyleWithName(name, path, list.count(), true);
            if (entry.isNull()) continue;
            remember(known, entry.path());
            lastIdentifier = entry.identifier();
            added = true;
        }
    }
    if (added) {
        refreshStyleData();
        if (!lastIdentifier.isEmpty()) selectStyleWithIdentifier(lastIdentifier);
        postStyleMenuUpdated();
    }
    if (!keptInPlace.isEmpty()) {
        VTAlertRequest alert;
        alert.messageText = keptInPlace.size() < 2
                                ? sw("A Sass style was left where it is.")
                                : sw("Some Sass styles were left where they are.");
        alert.informativeText =
            listed(keptInPlace) + u'\n' +
            (keptInPlace.size() < 2
                 ? sw("It uses other files of its folder, which a copy in the custom styles "
                      "folder would not find, so it is used from its current location.")
                 : sw("They use other files of their folder, which a copy in the custom styles "
                      "folder would not find, so they are used from their current location."));
        alert.buttons = {sw("OK")};
        alert.style = VTAlertRequest::Style::Informational;
        VTSharedAccessPrompter()->runAlert(alert, m_window);
    }
    if (!problems.isEmpty()) {
        VTAlertRequest alert;
        alert.messageText = problems.size() < 2 ? sw("Could not add the style file.")
                                                : sw("Could not add %lu style files.")
                                                      .replace(QStringLiteral("%lu"),
                                                               QString::number(problems.size()));
        alert.informativeText = listed(problems);
        alert.buttons = {sw("OK")};
        alert.style = VTAlertRequest::Style::Warning;
        VTSharedAccessPrompter()->runAlert(alert, m_window);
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
