#pragma once
// The desktop's workspace through GIO: which application opens a file, the applications for
// a MIME type, opening files and URLs with an application, revealing a file in the file
// manager, and whether the network is reachable. Main thread.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

struct ApplicationInfo {
    QString id;          // the desktop entry's id ("org.gnome.gedit.desktop")
    QString name;        // its display name
    QString executable;  // the program it runs
};

namespace Workspace {

// The MIME type of a file (from its name and, when that is ambiguous, its first bytes).
QString contentTypeForFile(const QString& path);
// The application that opens the file by default; empty id when there is none.
ApplicationInfo defaultApplicationForFile(const QString& path);
// Its display name; "" when none.
QString defaultApplicationNameForFile(const QString& path);
// Every application that declares the MIME type, the default first.
QList<ApplicationInfo> applicationsForContentType(const QString& contentType);
// The application of a desktop id ("org.gnome.gedit.desktop"); empty id when there is none.
ApplicationInfo applicationForId(const QString& desktopId);
// The application that opens links of the scheme ("mailto"); empty id when there is none.
ApplicationInfo defaultApplicationForScheme(const QString& scheme);
// Opens the file with its default application; false when none could be started.
bool openFile(const QString& path);
// Opens files or URLs with the application of that desktop id; one that runs in a terminal
// (Terminal=true) runs inside the desktop's terminal.
bool openWithApplication(const QList<QUrl>& urls, const QString& applicationId);
// The desktop's terminal program (x-terminal-emulator first); empty when there is none.
QString terminalProgram();
// Runs the command (program and arguments, no shell) in a new window of the desktop's
// terminal; false, logged, when there is no terminal or it could not be started.
bool runInTerminal(const QStringList& command, const QString& name = QString());
// Opens a URL with the handler of its scheme (a file URL with the file's application).
bool openURL(const QUrl& url);
// Shows the file selected in the file manager (org.freedesktop.FileManager1 over D-Bus),
// else opens the folder that holds it.
bool revealFile(const QString& path);
// Whether the network is reachable; an unknown state counts as reachable.
bool isNetworkReachable();

}  // namespace Workspace
}  // namespace platform
