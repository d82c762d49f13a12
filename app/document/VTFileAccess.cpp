#include "app/document/VTFileAccess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <mutex>

#include <unistd.h>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

namespace VTFileAccess {

bool isAccessible(const QString& path) {
    if (path.isEmpty()) return false;
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

QStringList findFilesInFolder(const QString& folder, const QString& pattern) {
    const platform::Regex regex(pattern);
    if (!regex.isValid() || folder.isEmpty()) return {};
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList found;
    for (const QString& name : names)
        if (regex.hasMatch(name)) found << name;
    return found;
}

namespace {

bool isInside(const QStringList& parts, const QStringList& folderParts) {
    if (folderParts.isEmpty() || parts.size() < folderParts.size()) return false;
    for (qsizetype i = 0; i < folderParts.size(); ++i)
        if (parts[i] != folderParts[i]) return false;
    return true;
}

bool grantCovers(const QString& folder) {
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    QStringList keys = d.dictionaryForKey(QLatin1String(VASandboxFileAccess::kRegularBookmarksKey)).keys();
    keys += d.dictionaryForKey(QLatin1String(VASandboxFileAccess::kSecureBookmarksKey)).keys();
    return !VASandboxFileAccess::nearestBookmarkKeyForPath(folder, keys).isEmpty();
}

}  // namespace

bool documentMayRead(const QString& path, const QString& documentFolder, QString* grantFolder) {
    if (grantFolder) grantFolder->clear();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return false;
    for (const char* system : {"/proc", "/sys", "/dev"}) {
        const QString root = QLatin1String(system);
        if (target == root || target.startsWith(root + QLatin1Char('/'))) return false;
    }
    const QString folder =
        documentFolder.isEmpty() ? QString() : QFileInfo(documentFolder).canonicalFilePath();
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList folderParts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (isInside(parts, folderParts)) return true;
    qsizetype shared = 0;
    while (shared < parts.size() && shared < folderParts.size() && parts[shared] == folderParts[shared])
        ++shared;
    for (qsizetype i = shared; i < parts.size(); ++i)
        if (parts[i].startsWith(QLatin1Char('.'))) return false;
    const QString parent = QFileInfo(target).isDir() ? target : QFileInfo(target).absolutePath();
    if (grantCovers(parent)) return true;
    if (grantFolder) *grantFolder = parent;
    return false;
}

void askToReadFolder(const QString& documentPath, const QString& folder,
                     std::function<void()> granted) {
    static std::mutex mutex;
    static QSet<QString> asked;
    {
        std::lock_guard lock(mutex);
        const QString key = documentPath + QLatin1Char('\n') + folder;
        if (asked.contains(key)) return;
        asked.insert(key);
    }
    platform::dispatchMain([documentPath, folder, granted = std::move(granted)] {
        VTAlertRequest request;
        request.messageText =
            QStringLiteral("\u201C%1\u201D includes files from the folder \u201C%2\u201D.")
                .arg(VTPath::lastPathComponent(documentPath), folder);
        request.informativeText =
            QStringLiteral("Allow Vantry to show files of this folder in documents that include "
                           "them? Only allow this for documents you trust.");
        request.buttons = {QStringLiteral("Allow"), QStringLiteral("Don\u2019t Allow")};
        request.style = VTAlertRequest::Style::Warning;
        const int answer =
            VTSharedAccessPrompter()->runAlert(request, QApplication::activeWindow());
        if (answer != kAlertFirstButtonReturn) {
            DDLogInfo(QStringLiteral("Reading files of %1 for %2 not allowed").arg(folder, documentPath));
            return;
        }
        VASandboxFileAccess::addRegularBookmark(QUrl::fromLocalFile(folder));
        if (granted) granted();
    });
}

}  // namespace VTFileAccess
