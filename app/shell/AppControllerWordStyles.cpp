// The custom Word styles folder (DOCX reference styles): where it is, access to a folder the
// user granted, revealing it, the list of style names and the path of a style by name.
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
#include "app/epub_docx/VTCustomWordStylePaths.h"
#include "app/shell/AppController.h"
#include "app/styles/VTStyleServices.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

constexpr const char* kWordStylesResourceFolder = "wordstyles";

platform::UserDefaults& standardDefaults() {
    return platform::UserDefaults::standardUserDefaults();
}

QUrl& heldFolderURL() {
    static QUrl url;  // the granted folder whose access is held (main thread)
    return url;
}

// A style name is a file name: nothing that could lead out of its folder.
bool isPlainStyleName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

QStringList styleNamesInDirectories(const QStringList& directories) {
    QSet<QString> seen;
    QStringList names;
    for (const QString& folder : directories) {
        if (folder.isEmpty()) continue;
        for (const QFileInfo& info :
             QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable)) {
            const QString file = info.fileName();
            if (!file.endsWith(QLatin1String(".xml"))) continue;  // the extension exactly
            const QString name = file.left(file.size() - 4);
            if (name.isEmpty() || seen.contains(name)) continue;
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

}  // namespace

QString AppController::nativeHomeDirectoryPath() {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    const QByteArray user = qgetenv("USER");
    if (!user.isEmpty())
        if (const passwd* entry = getpwnam(user.constData()); entry && entry->pw_dir && *entry->pw_dir)
            return QString::fromLocal8Bit(entry->pw_dir);
    return QDir::homePath();
}

void AppController::retainCustomWordStylesFolderURL(const QUrl& url) {
    QUrl& held = heldFolderURL();
    if (url.isEmpty() || url == held) return;
    if (!held.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(held);
    held = url;
    VASandboxFileAccess::startAccessingSecurityScopedResource(url);
}

bool AppController::storeCustomWordStylesFolderURL(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    retainCustomWordStylesFolderURL(url);
    const VTResult<QByteArray> data =
        VASandboxFileAccess::bookmarkProvider()->createBookmarkData(url, true);
    if (!data) {
        DDLogError(QStringLiteral("Custom Word Styles bookmark failed for %1: %2")
                       .arg(url.toLocalFile(), data.error.message));
        return false;
    }
    standardDefaults().setObject(*data.value, QString::fromLatin1(kWordStylesBookmarkKey));
    standardDefaults().setBool(false, QString::fromLatin1(kWordStylesPromptDeclinedKey));
    return true;
}

QString AppController::grantedCustomWordStylesFolderPath() {
    const QByteArray data = standardDefaults().dataForKey(QString::fromLatin1(kWordStylesBookmarkKey));
    if (data.isEmpty()) return QString();
    bool stale = false;
    VTError error;
    const QUrl url = VASandboxFileAccess::resolveBookmarkData(
        data, VASandboxFileAccess::kLookupResolutionOptions, &stale, &error);
    if (!url.isEmpty() && !error) {
        retainCustomWordStylesFolderURL(url);
        if (stale) storeCustomWordStylesFolderURL(url);
        return url.toLocalFile();
    }
    // After a time-out the bookmark stays for the next attempt.
    if (error && error.code != VASandboxFileAccess::kResolutionTimedOutCode)
        standardDefaults().removeObjectForKey(QString::fromLatin1(kWordStylesBookmarkKey));
    return QString();
}

QString AppController::customWordStylesDirectory() {
    // The DOCX export reads the same folder.
    return VTCustomWordStylePaths::documentedDirectory();
}

QStringList AppController::customWordStyleSearchDirectories() {
    QStringList folders;
    if (runningInMacAppStoreSandbox()) {
        const QString granted = grantedCustomWordStylesFolderPath();
        if (!granted.isEmpty()) folders << granted;
    }
    const QString writable = customWordStylesDirectory();
    if (!folders.contains(writable)) folders << writable;
    return folders;
}

QString AppController::wordStylePathForName(const QString& name) {
    if (!isPlainStyleName(name)) return QString();
    const QString builtin = platform::ResourceLocator::resourcePath(
        name, QStringLiteral("xml"), QString::fromLatin1(kWordStylesResourceFolder));
    if (!builtin.isEmpty() && QFileInfo(builtin).isFile()) return builtin.chopped(4);
    for (const QString& folder : customWordStyleSearchDirectories()) {
        const QString base = folder + u'/' + name;
        if (QFileInfo(base + QStringLiteral(".xml")).isFile()) return base;
    }
    return QString();
}

QStringList AppController::wordStyles() {
    QStringList folders;
    const QString builtin =
        platform::ResourceLocator::resourcePath(QString::fromLatin1(kWordStylesResourceFolder));
    if (!builtin.isEmpty()) folders << builtin;
    folders << customWordStyleSearchDirectories();
    QStringList names = styleNamesInDirectories(folders);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

void AppController::fillWordStyleMenu(QComboBox* popUp) {
    if (!popUp) return;
    popUp->clear();
    const QStringList names = wordStyles();
    for (qsizetype i = 0; i < names.size(); ++i) popUp->addItem(names[i], int(i));
    if (runningInMacAppStoreSandbox()) {
        if (popUp->count() > 0) popUp->insertSeparator(popUp->count());
        popUp->addItem(QStringLiteral("Choose Custom Word Styles Folder…"),
                       QString::fromLatin1(kChooseWordStylesFolderAction));
    }
}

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
        standardDefaults().setBool(true, QString::fromLatin1(kWordStylesPromptDeclinedKey));
    return false;
}

void AppController::requestCustomWordStylesFolderIfNeeded() {
    if (!runningInMacAppStoreSandbox()) return;
    if (!grantedCustomWordStylesFolderPath().isEmpty()) return;
    if (standardDefaults().boolForKey(QString::fromLatin1(kWordStylesPromptDeclinedKey))) return;
    presentCustomWordStylesFolderPanelRecordingCancel(true);
}

void AppController::chooseCustomWordStylesFolder() {
    presentCustomWordStylesFolderPanelRecordingCancel(false);
}

void AppController::revealCustomWordStylesFolderAtPath(const QString& path) {
    if (path.isEmpty()) return;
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
    if (presentCustomWordStylesFolderPanelRecordingCancel(false))
        revealCustomWordStylesFolderAtPath(grantedCustomWordStylesFolderPath());
}

void AppController::refreshOpenWordStyleMenus() {
    const qint64 last = standardDefaults().integerForKey(QString::fromLatin1(kLastSelectedDOCXStyleKey));
    const QString choose = QString::fromLatin1(kChooseWordStylesFolderAction);
    for (QObject* document : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(document)) continue;
        QComboBox* popUp = m_documents->wordStyleButton(document);
        if (!popUp) continue;
        const int previous = popUp->currentIndex();
        const bool wasChoose = previous >= 0 && popUp->itemData(previous).toString() == choose;
        fillWordStyleMenu(popUp);
        const int count = popUp->count();
        if (count == 0) continue;
        const qint64 target = wasChoose ? last : previous;
        if (target >= 0 && target < count)
            popUp->setCurrentIndex(popUp->itemData(int(target)).toString() == choose ? 0
                                                                                    : int(target));
        else
            popUp->setCurrentIndex(0);
    }
}
