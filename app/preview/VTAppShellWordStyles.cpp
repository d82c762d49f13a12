// The custom Word styles folder (DOCX reference styles): where it is, access to a folder the
// user granted, the list of style names and the path of a style by name.
//
// There is no sandbox here, so the support folder's "Custom Word Styles" is the only custom
// folder; the granted-folder paths run only for a sandboxed home.
#include "app/preview/VTAppShell.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

#include "app/document/VASandboxFileAccess.h"
#include "app/preview/VTCustomWordStylePaths.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

constexpr const char* kWordStylesResourceFolder = "wordstyles";

// At most one granted folder is held at a time; an empty URL means none.
QUrl& heldFolderURL() {
    static QUrl url;  // the granted folder whose access is held (main thread)
    return url;
}

// A style name is a file name: nothing that could lead out of its folder.
bool isPlainStyleName(const QString& name) {
    // Dots inside a name are allowed: "v1.2" passes, while "a/b" and ".." don't.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

// Names keep the order of the folders given, and the first folder to supply a name wins.
// Duplicates are compared with case, so "Memo" and "memo" are both kept.
QStringList styleNamesInDirectories(const QStringList& directories) {
    QSet<QString> seen;
    QStringList names;
    for (const QString& folder : directories) {
        if (folder.isEmpty()) continue;
        for (const QFileInfo& info :
             QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable)) {
            const QString file = info.fileName();
            // The name filter above ignores case, so "Memo.XML" gets this far and is dropped here.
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

QString VTAppShell::nativeHomeDirectoryPath() {
    // An entry with an empty directory counts as no answer and falls through to the lookup by user
    // name, then to Qt's home path, which can follow a redirected HOME.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    const QByteArray user = qgetenv("USER");
    if (!user.isEmpty())
        if (const passwd* entry = getpwnam(user.constData()); entry && entry->pw_dir && *entry->pw_dir)
            return QString::fromLocal8Bit(entry->pw_dir);
    return QDir::homePath();
}

void VTAppShell::retainCustomWordStylesFolderURL(const QUrl& url) {
    QUrl& held = heldFolderURL();
    // Returning early for the folder already held keeps starts and stops paired: a second start
    // for the same URL would have only one stop to match it.
    if (url.isEmpty() || url == held) return;
    if (!held.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(held);
    held = url;
    VASandboxFileAccess::startAccessingSecurityScopedResource(url);
}

bool VTAppShell::storeCustomWordStylesFolderURL(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    // Access is taken before the bookmark is made. If making it fails, the folder stays held for
    // this run, but the stored bookmark and the declined flag are left as they were.
    retainCustomWordStylesFolderURL(url);
    const VTResult<QByteArray> data =
        VASandboxFileAccess::bookmarkProvider()->createBookmarkData(url, true);
    if (!data) {
        DDLogError(QStringLiteral("Custom Word Styles bookmark failed for %1: %2")
                       .arg(url.toLocalFile(), data.error.message));
        return false;
    }
    platform::defaults().setObject(*data.value, QString::fromLatin1(kWordStylesBookmarkKey));
    platform::defaults().setBool(false, QString::fromLatin1(kWordStylesPromptDeclinedKey));
    return true;
}

// Turns the stored bookmark into a path and, on success, takes hold of the folder, so this getter
// has side effects. An error other than a time-out deletes the bookmark, and later calls then
// return empty at the first check.
QString VTAppShell::grantedCustomWordStylesFolderPath() {
    const QByteArray data = platform::defaults().dataForKey(QString::fromLatin1(kWordStylesBookmarkKey));
    if (data.isEmpty()) return QString();
    bool stale = false;
    VTError error;
    const QUrl url = VASandboxFileAccess::resolveBookmarkData(
        data, VASandboxFileAccess::kLookupResolutionOptions, &stale, &error);
    if (!url.isEmpty() && !error) {
        retainCustomWordStylesFolderURL(url);
        // A stale bookmark still resolved, so it is rewritten from the resolved URL. The folder is
        // already held by now, so the nested retain does nothing, and a failed rewrite doesn't
        // affect the path returned.
        if (stale) storeCustomWordStylesFolderURL(url);
        return url.toLocalFile();
    }
    // After a time-out the bookmark stays for the next attempt.
    if (error && error.code != VASandboxFileAccess::kResolutionTimedOutCode)
        platform::defaults().removeObjectForKey(QString::fromLatin1(kWordStylesBookmarkKey));
    return QString();
}

QString VTAppShell::customWordStylesDirectory() {
    // The DOCX export reads the same folder.
    return VTCustomWordStylePaths::documentedDirectory();
}

QStringList VTAppShell::customWordStyleSearchDirectories() {
    QStringList folders;
    if (runningInMacAppStoreSandbox()) {
        const QString granted = grantedCustomWordStylesFolderPath();
        // The granted folder goes first, so its file wins over one of the same name in the support
        // folder.
        if (!granted.isEmpty()) folders << granted;
    }
    const QString writable = customWordStylesDirectory();
    // The granted folder may be the support folder itself; it is then listed once.
    if (!folders.contains(writable)) folders << writable;
    return folders;
}

QString VTAppShell::wordStylePathForName(const QString& name) {
    if (!isPlainStyleName(name)) return QString();
    const QString builtin = platform::ResourceLocator::resourcePath(
        name, QStringLiteral("xml"), QString::fromLatin1(kWordStylesResourceFolder));
    // Cuts the four characters of ".xml", so "wordstyles/Memo.xml" becomes "wordstyles/Memo", the
    // same form as the custom result below. Returning here also avoids resolving the bookmark for
    // a built-in style.
    if (!builtin.isEmpty() && QFileInfo(builtin).isFile()) return builtin.chopped(4);
    for (const QString& folder : customWordStyleSearchDirectories()) {
        const QString base = folder + u'/' + name;
        if (QFileInfo(base + QStringLiteral(".xml")).isFile()) return base;
    }
    return QString();
}

QStringList VTAppShell::wordStyles() {
    QStringList folders;
    const QString builtin =
        platform::ResourceLocator::resourcePath(QString::fromLatin1(kWordStylesResourceFolder));
    if (!builtin.isEmpty()) folders << builtin;
    // Built-in folder first, then the custom ones: the same precedence as the lookup by name.
    folders << customWordStyleSearchDirectories();
    QStringList names = styleNamesInDirectories(folders);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorting comes after the duplicates are gone, because it discards the folder order that
    // decided them.
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}
