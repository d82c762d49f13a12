/*
 * Holds the one pointer through which callers reach the running application, and answers questions
 * that need no instance. Setting, clearing and reading that pointer all go through one
 * function-local slot, used from the main thread without a lock. The style and configuration lists
 * share a single folder scan that runs afresh on each call, so nothing is cached between calls.
 * The site address is built from a user default and comes back empty unless that value passes
 * every check.
 */
#include "app/preview/VTAppShell.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"

namespace {

// Returns a reference so that reading, setting and removing all work on the same slot. The slot
// doesn't own the shell; clearing it deletes nothing.
VTAppShell*& sharedShell() {
    static VTAppShell* shell = nullptr;  // main thread
    return shell;
}

}  // namespace

VTAppShell* VTAppShell::shared() {
    return sharedShell();
}

void VTAppShell::setShared(VTAppShell* shell) {
    sharedShell() = shell;
}

void VTAppShell::removeShared(VTAppShell* shell) {
    // If B is set while A is still registered, a later removal of A leaves B in place.
    if (sharedShell() == shell) sharedShell() = nullptr;
}

bool VTAppShell::runningInMacAppStoreSandbox() {
    const QString home = QDir::homePath();
    return !home.isEmpty() && home.contains(QStringLiteral("/Library/Containers/"));
}

QString VTAppShell::rsPathToNativeHomeDirectory() {
    // Reads the password database, not the environment, so a redirected HOME doesn't change the
    // result. The entry lives in storage that a later lookup may overwrite, hence the immediate
    // conversion to a QString.
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_dir) return QString();
    return QString::fromLocal8Bit(entry->pw_dir);
}

namespace {

// Names of the files with the extension anywhere under the resources' folder, without it,
// sorted as the user's language sorts them, case aside; each name once.
QStringList resourceNames(const QString& folderName, const QString& extension,
                          const QString& removed = QString()) {
    QStringList names;
    const QString folder = platform::ResourceLocator::resourcePath(folderName);
    if (folder.isEmpty()) return names;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.suffix().compare(extension, Qt::CaseInsensitive) != 0) continue;
        // Only the last extension goes: "a.min.css" gives "a.min". The removal must come before
        // the duplicate check, so that "X.js" and "X-full.js" both become "X" and are listed once.
        // Subfolders aren't part of the name, so equal names in two of them also merge.
        QString name = info.completeBaseName();
        if (!removed.isEmpty()) name.remove(removed);
        if (!names.contains(name)) names << name;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

}  // namespace

// The syntax stylesheets ("syntax" folder, without ".css").
QStringList VTAppShell::syntaxStyles() {
    return resourceNames(QStringLiteral("syntax"), QStringLiteral("css"));
}

// The MathJax configurations (".js" in "MathJax/config", "-full" removed): a configuration and
// its full variant are one name.
QStringList VTAppShell::mathjaxConfigs() {
    return resourceNames(QStringLiteral("MathJax/config"), QStringLiteral("js"), QStringLiteral("-full"));
}

QString VTAppShell::normalizedSyntaxStyleName(const QString& name) {
    // Built on the first call and never destroyed, so it stays usable during static destruction at
    // exit.
    static const QHash<QString, QString>* renames = [] {
        return new QHash<QString, QString>{
            {"darcula", "base16-darcula"},
            {"dracula", "base16-dracula"},
            {"github-gist", "github"},
            {"gruvbox-dark", "base16-gruvbox-dark-medium"},
            {"gruvbox-light", "base16-gruvbox-light-medium"},
            {"hopscotch", "base16-hopscotch"},
            {"ocean", "base16-ocean"},
            {"railscasts", "base16-railscasts"},
            {"solarized-dark", "base16-solarized-dark"},
            {"solarized-light", "base16-solarized-light"},
            {"tomorrow", "base16-tomorrow"},
            {"tomorrow-night", "base16-tomorrow-night"},
            {"tomorrow-night-eighties", "tomorrow-night-bright"},
            {"zenburn", "base16-zenburn"},
        };
    }();
    if (name.isEmpty()) return QStringLiteral("github");
    // A name not in the table comes back unchanged. No replacement is itself a key, so normalizing
    // twice gives the same result as once.
    return renames->value(name, name);
}

QUrl VTAppShell::makerSiteURL(const QString& path) {
    const QString base =
        platform::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(kMakerSiteBaseURLKey));
    QUrl url(base.trimmed());
    // A value without a scheme, such as a bare host name, parses as a path and has no host, so it
    // is rejected here.
    if (base.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty()) return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http") return QUrl();
    // Whatever path, query and fragment the setting carries are dropped before resolving: a base
    // ending in "/shop?x=1" with the path "help" gives "/help". A port in the setting is kept.
    url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.resolved(QUrl(path));
}
