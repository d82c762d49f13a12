// The custom Word styles folder (DOCX reference styles) in the menus and windows: the DOCX
// style pop-up, asking for the folder and revealing it (the folders and names themselves are
// VTAppShell's).
//
// There is no sandbox here, so the support folder's "Custom Word Styles" is the only custom
// folder; the granted-folder paths run only for a sandboxed home. The folder computations stand
// in for the DOCX export's own, which replace them when that lands.
#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/preview/VTCustomWordStylePaths.h"
#include "app/shell/AppController.h"
#include "app/styles/VTStyleServices.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

// Each style item carries its own index as data, while the sandbox's last item carries the action
// text, which is how refreshOpenWordStyleMenus tells them apart. With three styles in a sandbox,
// indexes 0 to 2 are styles, 3 is the separator and 4 is the chooser.
void AppController::fillWordStyleMenu(QComboBox* popUp) {
    if (!popUp) return;
    popUp->clear();
    const QStringList names = wordStyles();
    for (qsizetype i = 0; i < names.size(); ++i) popUp->addItem(names[i], int(i));
    if (runningInMacAppStoreSandbox()) {
        // Without styles there is nothing to divide, so the chooser then stands alone at index 0.
        if (popUp->count() > 0) popUp->insertSeparator(popUp->count());
        popUp->addItem(QStringLiteral("Choose Custom Word Styles Folder…"),
                       QString::fromLatin1(kChooseWordStylesFolderAction));
    }
}

// Returns true only when a folder was chosen and stored. `recordCancel` decides whether a
// dismissed panel sets the declined flag that keeps requestCustomWordStylesFolderIfNeeded from
// asking again; a folder that could not be stored returns false without setting it.
bool AppController::presentCustomWordStylesFolderPanelRecordingCancel(bool recordCancel) {
    const QString documented = customWordStylesDirectory();
    VTOpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = true;
    request.prompt = QStringLiteral("Grant Access");
    request.title = QStringLiteral("Custom Word Styles");
    request.message = QStringLiteral("Choose the folder that contains your custom DOCX styles. The "
                                     "usual location is %1.")
                          .arg(documented);
    if (!documented.isEmpty()) request.directoryPath = documented;
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (result.chosen && !result.urls.isEmpty()) {
        if (!storeCustomWordStylesFolderURL(result.urls.first())) return false;
        refreshOpenWordStyleMenus();
        return true;
    }
    if (!result.chosen && recordCancel)
        platform::defaults().setBool(true, QString::fromLatin1(kWordStylesPromptDeclinedKey));
    return false;
}

// The unasked-for request: it reaches the panel only in a sandbox, with no folder granted yet and
// no earlier refusal on record.
void AppController::requestCustomWordStylesFolderIfNeeded() {
    if (!runningInMacAppStoreSandbox()) return;
    if (!grantedCustomWordStylesFolderPath().isEmpty()) return;
    if (platform::defaults().boolForKey(QString::fromLatin1(kWordStylesPromptDeclinedKey))) return;
    presentCustomWordStylesFolderPanelRecordingCancel(true);
}

// The deliberate choice: the declined flag is not consulted here, and cancelling leaves it as it
// was.
void AppController::chooseCustomWordStylesFolder() {
    presentCustomWordStylesFolderPanelRecordingCancel(false);
}

void AppController::revealCustomWordStylesFolderAtPath(const QString& path) {
    if (path.isEmpty()) return;
    // mkpath also succeeds for a folder that already exists. A failure is only logged, and the
    // reveal is still tried.
    if (!QDir().mkpath(path))
        DDLogError(QStringLiteral("Could not create Custom Word Styles folder %1: %2")
                       .arg(path, QStringLiteral("the folder could not be made")));
    VTStyleWorkspaceInUse()->revealFile(path);
}

void AppController::openCustomWordStylesFolder() {
    const bool sandboxed = runningInMacAppStoreSandbox();
    const QString writable = customWordStylesDirectory();
    const QString granted = sandboxed ? grantedCustomWordStylesFolderPath() : QString();
    const QString folder = sandboxed ? granted : writable;
    if (!folder.isEmpty()) {
        revealCustomWordStylesFolderAtPath(folder);
        return;
    }
    // The path is asked for again afterwards, because `granted` was read before the panel stored
    // the new folder.
    if (presentCustomWordStylesFolderPanelRecordingCancel(false))
        revealCustomWordStylesFolderAtPath(grantedCustomWordStylesFolderPath());
}

void AppController::refreshOpenWordStyleMenus() {
    const qint64 last = platform::defaults().integerForKey(QString::fromLatin1(kLastSelectedDOCXStyleKey));
    const QString choose = QString::fromLatin1(kChooseWordStylesFolderAction);
    for (QObject* document : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(document)) continue;
        QComboBox* popUp = m_documents->wordStyleButton(document);
        if (!popUp) continue;
        // Both values must be read before the refill, whose clear() drops the items and the
        // selection.
        const int previous = popUp->currentIndex();
        const bool wasChoose = previous >= 0 && popUp->itemData(previous).toString() == choose;
        fillWordStyleMenu(popUp);
        const int count = popUp->count();
        if (count == 0) continue;
        // The selection is kept by position, not by name; a pop-up left on the chooser returns to
        // the last style recorded in the defaults.
        const qint64 target = wasChoose ? last : previous;
        // An index that now falls on the chooser also goes to 0. If the fourth style (index 3) was
        // selected and only two styles remain in a sandbox, index 3 is now the chooser, so the
        // first style is selected.
        if (target >= 0 && target < count)
            popUp->setCurrentIndex(popUp->itemData(int(target)).toString() == choose ? 0
                                                                                    : int(target));
        else
            popUp->setCurrentIndex(0);
    }
}
