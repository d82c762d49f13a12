// GIO's headers use names that Qt's keywords would rewrite: they come first.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/ui/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QProcess>
#include <QStandardPaths>

#include "platform/core/Log.h"

namespace platform::Workspace {

namespace {

// Takes over one reference that the caller already owns, without adding another, and releases it
// at the end of the scope. Copying is disabled because two holders would release the same
// reference twice.
template <class T>
struct GObjectRef {
    T* p = nullptr;
    explicit GObjectRef(T* ptr) : p(ptr) {}
    ~GObjectRef() {
        if (p) g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
};

QString fromUtf8(const char* text) {
    // GIO getters may return null, for example for an application without an id; that becomes a
    // null QString.
    return text ? QString::fromUtf8(text) : QString();
}

// Copies the strings, so the result stays valid after the GAppInfo is released. It takes no
// reference, and a null app gives empty fields.
ApplicationInfo infoOf(GAppInfo* app) {
    ApplicationInfo info;
    if (!app) return info;
    info.id = fromUtf8(g_app_info_get_id(app));
    info.name = fromUtf8(g_app_info_get_name(app));
    info.executable = fromUtf8(g_app_info_get_executable(app));
    return info;
}

// The desktop's terminals, most specific first, with the flag after which each takes the
// command to run (empty: the command follows at once).
struct TerminalKind {
    const char* program;
    const char* flag;
};
// The order is the preference: both terminalProgram() and runInTerminal() use the first entry
// whose program is found.
constexpr TerminalKind kTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"xdg-terminal-exec", ""}, {"gnome-terminal", "--"},
    {"konsole", "-e"},             {"xfce4-terminal", "-x"},  {"mate-terminal", "-x"},
    {"tilix", "-e"},               {"kitty", ""},             {"alacritty", "-e"},
    {"xterm", "-e"}};

// The Exec line of a desktop entry as an argument list for these files: field codes filled in
// as the desktop entry format says, none passed to a shell.
QStringList execArgumentsFor(GDesktopAppInfo* desktop, const QList<QUrl>& urls) {
    gchar* exec = g_desktop_app_info_get_string(desktop, "Exec");
    if (!exec) return {};
    gint argc = 0;
    gchar** argv = nullptr;
    // Splits the line by shell quoting rules without running a shell: a quoted part with spaces
    // stays one argument, and variables are not expanded. A line that cannot be split gives an
    // empty list, which launchInTerminal() reports.
    const gboolean parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
    g_free(exec);
    if (!parsed) return {};
    // Two forms of the same list: files holds local paths, with the URL text for anything not
    // local, and uris holds encoded URLs.
    QStringList files, uris;
    for (const QUrl& url : urls) {
        files << (url.isLocalFile() ? url.toLocalFile() : url.toString());
        uris << QString::fromUtf8(url.toEncoded());
    }
    QStringList out;
    bool placed = false;
    for (gint i = 0; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        if (arg == u"%f" || arg == u"%u") {
            const QStringList& list = arg == u"%f" ? files : uris;
            // The single-file codes take only the first entry. With files /a and /b, "prog %f"
            // becomes prog /a, while "prog %F" becomes prog /a /b.
            if (!list.isEmpty()) out << list.first();
            // Set even when there was nothing to insert: it records that the entry has a place for
            // files.
            placed = true;
        } else if (arg == u"%F" || arg == u"%U") {
            out << (arg == u"%F" ? files : uris);
            placed = true;
        } else if (arg == u"%i" || arg == u"%c" || arg == u"%k" || arg == u"%d" || arg == u"%D" ||
                   arg == u"%n" || arg == u"%N" || arg == u"%v" || arg == u"%m") {
            continue;
        } else {
            QString plain = arg;
            // A doubled percent sign stands for one, so "100%%" becomes "100%".
            out << plain.replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
    }
    g_strfreev(argv);
    // An entry without a file code gets the files at its end: "prog -x" with /a becomes prog -x
    // /a.
    if (!placed) out << files;
    return out;
}

// A program that runs in a terminal (its entry says Terminal=true) is started inside the
// desktop's terminal: started bare, it would have no window and end at once.
bool launchInTerminal(GDesktopAppInfo* desktop, const QList<QUrl>& urls) {
    const QStringList command = execArgumentsFor(desktop, urls);
    const QString name = fromUtf8(g_app_info_get_name(G_APP_INFO(desktop)));
    if (command.isEmpty()) {
        DDLogWarn(QStringLiteral("[Workspace] %1 has no command to run").arg(name));
        return false;
    }
    return runInTerminal(command, name);
}

bool launch(GAppInfo* app, const QList<QUrl>& urls) {
    if (!app) return false;
    // GIO could start such an entry too, but the terminal is chosen here from kTerminals, so these
    // entries branch off before the launch through GIO.
    if (G_IS_DESKTOP_APP_INFO(app) && g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), "Terminal"))
        return launchInTerminal(G_DESKTOP_APP_INFO(app), urls);
    GList* list = nullptr;
    // The GList holds bare pointers into these byte arrays, so they must live until the launch
    // call has returned. Growing this list moves the QByteArray objects but not the bytes they
    // point to.
    QList<QByteArray> keep;
    for (const QUrl& url : urls) {
        keep << url.toEncoded();
        list = g_list_append(list, keep.last().data());
    }
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_uris(app, list, nullptr, &error);
    // Frees only the list nodes; the strings belong to keep.
    g_list_free(list);
    if (!ok) {
        DDLogWarn(QStringLiteral("[Workspace] %1 could not be started: %2")
                      .arg(fromUtf8(g_app_info_get_name(app)),
                           error ? fromUtf8(error->message) : QString()));
        // The error is ours to free once its message has been copied into the log line.
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace

// The full path of the terminal that runInTerminal() would pick, or a null string when none is
// installed.
QString terminalProgram() {
    for (const TerminalKind& kind : kTerminals) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(kind.program));
        if (!found.isEmpty()) return found;
    }
    return QString();
}

// Starts the command in the first terminal found; if that one fails to start, no other is tried.
// The name serves only the log and may be empty.
bool runInTerminal(const QStringList& command, const QString& name) {
    if (command.isEmpty()) return false;
    for (const TerminalKind& kind : kTerminals) {
        const QString terminal = QStandardPaths::findExecutable(QString::fromLatin1(kind.program));
        if (terminal.isEmpty()) continue;
        QStringList arguments;
        // An empty flag is left out, as it would otherwise be passed as an empty argument. The
        // command vim /a becomes "xterm -e vim /a" but "kitty vim /a".
        if (*kind.flag) arguments << QString::fromLatin1(kind.flag);
        arguments << command;
        // True means that the terminal was started; how the command inside it fares is not known
        // here.
        if (QProcess::startDetached(terminal, arguments)) return true;
        DDLogWarn(QStringLiteral("[Workspace] The terminal %1 could not be started").arg(terminal));
        return false;
    }
    DDLogWarn(QStringLiteral("[Workspace] %1 runs in a terminal, and no terminal program was found")
                  .arg(name.isEmpty() ? command.first() : name));
    return false;
}

QString contentTypeForFile(const QString& path) {
    // GIO takes the path as bytes in the file system's encoding, which encodeName() produces.
    const QByteArray name = QFile::encodeName(path);
    GObjectRef<GFile> file(g_file_new_for_path(name.constData()));
    GFileInfo* info = g_file_query_info(file.p, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    // A file that is missing or cannot be queried gives an empty type, which the callers treat as
    // having no application.
    if (!info) return QString();
    GObjectRef<GFileInfo> held(info);
    const char* type = g_file_info_get_content_type(info);
    if (!type) return QString();
    gchar* mime = g_content_type_get_mime_type(type);
    // If there is no MIME form, the content type itself is returned. The text is copied before
    // mime is freed, and g_free() accepts null.
    const QString result = fromUtf8(mime ? mime : type);
    g_free(mime);
    return result;
}

ApplicationInfo defaultApplicationForFile(const QString& path) {
    const QString type = contentTypeForFile(path);
    if (type.isEmpty()) return {};
    // The temporary byte array lives until the end of this statement, long enough for the call.
    // FALSE also admits applications that take only paths and not URIs.
    GAppInfo* app = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
    if (!app) return {};
    GObjectRef<GAppInfo> held(app);
    return infoOf(app);
}

QString defaultApplicationNameForFile(const QString& path) {
    return defaultApplicationForFile(path).name;
}

QList<ApplicationInfo> applicationsForContentType(const QString& contentType) {
    QList<ApplicationInfo> result;
    const QByteArray type = contentType.toUtf8();
    QString defaultId;
    if (GAppInfo* def = g_app_info_get_default_for_type(type.constData(), FALSE)) {
        // The default goes first, and its id is remembered so that the full list below does not
        // add it a second time.
        result << infoOf(def);
        defaultId = result.last().id;
        g_object_unref(def);
    }
    GList* all = g_app_info_get_all_for_type(type.constData());
    for (GList* it = all; it; it = it->next) {
        const ApplicationInfo info = infoOf(G_APP_INFO(it->data));
        if (info.id != defaultId) result << info;
    }
    // Releases the nodes and the reference each one holds; infoOf() has already copied what is
    // kept.
    g_list_free_full(all, g_object_unref);
    return result;
}

ApplicationInfo applicationForId(const QString& desktopId) {
    if (desktopId.isEmpty()) return {};
    // Expects the id of a desktop entry, with its .desktop ending; an unknown id gives null and so
    // an empty result.
    GDesktopAppInfo* app = g_desktop_app_info_new(desktopId.toUtf8().constData());
    if (!app) return {};
    GObjectRef<GDesktopAppInfo> held(app);
    return infoOf(G_APP_INFO(app));
}

// The scheme is given by its bare name, such as "https", without the colon.
ApplicationInfo defaultApplicationForScheme(const QString& scheme) {
    if (scheme.isEmpty()) return {};
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData());
    if (!app) return {};
    GObjectRef<GAppInfo> held(app);
    return infoOf(app);
}

bool openFile(const QString& path) {
    if (!QFileInfo::exists(path)) return false;
    const QString type = contentTypeForFile(path);
    GAppInfo* app = type.isEmpty() ? nullptr
                                   : g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
    if (!app) {
        DDLogInfo(QStringLiteral("[Workspace] No application opens %1 (%2)").arg(path, type));
        return false;
    }
    GObjectRef<GAppInfo> held(app);
    // Made absolute first, because a file URL built from a relative path would not lead to the
    // file.
    return launch(app, {QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())});
}

// All the URLs go to the application in one launch, and the list may be empty. An unknown id is
// logged and gives false.
bool openWithApplication(const QList<QUrl>& urls, const QString& applicationId) {
    GDesktopAppInfo* desktop = g_desktop_app_info_new(applicationId.toUtf8().constData());
    if (!desktop) {
        DDLogWarn(QStringLiteral("[Workspace] No application %1").arg(applicationId));
        return false;
    }
    GObjectRef<GDesktopAppInfo> held(desktop);
    return launch(G_APP_INFO(desktop), urls);
}

bool openURL(const QUrl& url) {
    if (!url.isValid()) return false;
    // Local files are matched by their content type, not by the file scheme, so that a text file
    // and an image can open in different applications.
    if (url.isLocalFile()) return openFile(url.toLocalFile());
    const QByteArray scheme = url.scheme().toUtf8();
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.constData());
    if (!app) {
        DDLogInfo(QStringLiteral("[Workspace] No application opens %1 links").arg(url.scheme()));
        return false;
    }
    GObjectRef<GAppInfo> held(app);
    return launch(app, {url});
}

// Asks the file manager over D-Bus to show the item. If there is no session bus, or the call
// fails, it opens the folder with the default application for directories, where the item is not
// singled out.
bool revealFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    const QString uri = QString::fromUtf8(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{uri} << QString();
        // Blocks the calling thread for up to 3000 ms. An error reply or a time-out falls through
        // to opening the folder.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    // A directory is opened itself, a file through its parent: /a/b.txt opens /a.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!app) return false;
    GObjectRef<GAppInfo> held(app);
    return launch(app, {QUrl::fromLocalFile(folder)});
}

bool isNetworkReachable() {
    // Loads the backend on first use; later calls find the instance. Without a backend the state
    // cannot be known, and the answer is true so that callers still try.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return true;
    const auto* network = QNetworkInformation::instance();
    if (!network) return true;
    const auto reachability = network->reachability();
    // An unknown state counts as reachable too. Being disconnected, or reaching only the local
    // network or site, does not.
    return reachability == QNetworkInformation::Reachability::Unknown ||
           reachability == QNetworkInformation::Reachability::Online;
}

}  // namespace platform::Workspace
