/*
 * Keeps the outside application chosen for each role in the user defaults and starts it on a file.
 * A menu command becomes a role number in performPickerCommand, goes to the installed picker or,
 * without one, to an open panel, and the choice then leads to openFileWithApplication with a path
 * worked out from the role. The application stored under the "URL" key is what gets validated and
 * launched; the name beside it is for display, for spotting a stale choice and for recognising the
 * built-in Dingus. Launching a desktop entry tries the desktop's own way first and its Exec line
 * second.
 */
#include "app/document/VTCurrentElement.h"
#include "app/preview/VTExternalApplications.h"

#include <QFile>
#include <QPointer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTDocumentPaths.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"

namespace {

using platform::defaults;

// A function-local static is built on first use, so setPicker may run during another file's static
// initialisation. It stays empty until then, which presentExternalAppPickerForRole tests for.
VTExternalApplications::Picker& picker() {
    static VTExternalApplications::Picker p;
    return p;
}

// A string value only: data or other kinds are never deserialised.
QString storedString(const QString& key) {
    // toString() alone would turn a stored number 5 into "5"; comparing the type first makes any
    // other kind read as not set.
    const QVariant value = defaults().objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Only the suffix counts: a full path and a bare id such as "editor.desktop" both pass, whether or
// not the file exists.
bool isDesktopEntry(const QString& application) {
    return application.endsWith(QLatin1String(".desktop"));
}

// The desktop entry's file: the path itself, else the id looked up in the data folders.
QString desktopEntryPath(const QString& application) {
    if (application.startsWith(u'/')) return application;
    // locate() returns an empty string for an id found in none of the folders, and
    // validExternalEditorURLPathForType takes that as the application being gone.
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, application);
}

// Returns the first value of the key in the main group; an unreadable file, a missing key and an
// empty value all give "".
QString desktopEntryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as a desktop action's, can hold their own Name and Exec, so each
            // heading switches reading on or off again.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The "=" is part of the match, so "Name[de]=..." is not taken for "Name". For
        // "Name=Editor" the key has 4 characters and the value starts at index 5.
        if (inEntry && line.startsWith(key + u'=')) return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}

// The program and arguments of an entry's Exec line for one file (field codes replaced).
QStringList execArguments(const QString& exec, const QString& file) {
    QStringList out;
    bool placed = false;
    for (const QString& part : QProcess::splitCommand(exec)) {
        if (part == QLatin1String("%f") || part == QLatin1String("%F")) {
            // The path is one list element, so spaces in it need no quoting.
            out << file;
            placed = true;
        } else if (part == QLatin1String("%u") || part == QLatin1String("%U")) {
            out << QUrl::fromLocalFile(file).toString();
            placed = true;
        } else if (part.size() == 2 && part.startsWith(u'%')) {
            continue;  // other field codes stand for nothing here
        } else {
            out << part;
        }
    }
    // An Exec line without a file code still gets the file, as its last argument. An empty line
    // stays empty, or the file itself would end up in the program's place.
    if (!placed && !out.isEmpty()) out << file;
    return out;
}

}  // namespace

namespace VTExternalApplications {

// The empty key for an unknown role is what makes setExternalAppPreference and the open panel
// fallback stop before touching the defaults.
QString preferenceKeyForRole(int role) {
    switch (role) {
        case 0: return QStringLiteral("externalEditor");
        case 1: return QStringLiteral("externalImageEditor");
        case 2: return QStringLiteral("externalMarkupEditor");
        default: return QString();
    }
}

QString getExternalEditorPath() {
    return storedString(QStringLiteral("externalEditorURL"));
}

bool isDingusEditorPreference(const QString& value) {
    return value == QLatin1String(kDingusEditorValue);
}

QString validExternalEditorURLPathForType(const QString& key) {
    const QString candidate = key == QLatin1String("externalEditor") ? getExternalEditorPath()
                                                                       : storedString(key + QStringLiteral("URL"));
    if (!candidate.isEmpty()) {
        // The Dingus value names no file on disk, so it has to be accepted before the existence
        // tests below.
        if (isDingusEditorPreference(candidate)) return candidate;
        // A desktop entry may be a bare id and is resolved first; anything else must be a regular
        // file. Whether that file can be executed is tested only at launch.
        if (isDesktopEntry(candidate) ? !desktopEntryPath(candidate).isEmpty() : QFileInfo(candidate).isFile())
            return candidate;
    }
    // The Dingus name is enough by itself, even when nothing valid is stored under the "URL" key.
    if (storedString(key) == QLatin1String(kDingusEditorName)) return QLatin1String(kDingusEditorValue);
    return QString();
}

bool externalEditorPreferenceIsIncompleteForType(const QString& key) {
    // A role with no stored name was not set up, so it does not count as incomplete.
    return !storedString(key).isEmpty() && validExternalEditorURLPathForType(key).isEmpty();
}

QString readableApplicationName(const QString& name) {
    // "ImageMagick (color depth=q16)": a trailing note of how the program was built, with a
    // setting in it, is no part of its name.
    const QString trimmed = name.trimmed();
    // For "ImageMagick (color depth=q16)", 29 characters long, open is 11 and the note is the 15
    // characters from index 13, "color depth=q16".
    const qsizetype open = trimmed.lastIndexOf(QLatin1String(" ("));
    if (open <= 0 || !trimmed.endsWith(u')')) return trimmed;
    const QString note = trimmed.mid(open + 2, trimmed.size() - open - 3);
    // The "=" marks a build note: "Editor (Beta)" has none and keeps its suffix. Nested or
    // unbalanced parentheses also leave the name whole.
    if (!note.contains(u'=') || note.contains(u'(') || note.contains(u')')) return trimmed;
    return trimmed.left(open).trimmed();
}

QString displayNameForApplication(const QString& application) {
    if (isDingusEditorPreference(application)) return QLatin1String(kDingusEditorName);
    if (isDesktopEntry(application)) {
        const QString name = readableApplicationName(desktopEntryValue(desktopEntryPath(application), QStringLiteral("Name")));
        if (!name.isEmpty()) return name;
    }
    // Used for plain programs and for entries without a Name; only the last suffix goes, so
    // "org.example.edit.desktop" gives "org.example.edit".
    return QFileInfo(application).completeBaseName();
}

void setExternalAppPreference(int role, const QString& application) {
    const QString key = preferenceKeyForRole(role);
    if (key.isEmpty() || application.isEmpty()) return;
    defaults().setBool(false, key + QStringLiteral("UserCleared"));
    // The name and the application are written together, since the validity checks read both keys
    // and compare one against the other.
    defaults().setObject(displayNameForApplication(application), key);
    defaults().setObject(application, key + QStringLiteral("URL"));
}

bool applicationRunsInTerminal(const QString& application) {
    return isDesktopEntry(application) &&
           desktopEntryValue(desktopEntryPath(application), QStringLiteral("Terminal")).trimmed() == u"true";
}

bool openFileWithApplication(const QString& path, const QString& application) {
    if (path.isEmpty() || application.isEmpty()) return false;
    if (isDesktopEntry(application)) {
        // The workspace is given the entry's file name as its id, even when the application was
        // stored as a full path.
        const QString id = QFileInfo(application).fileName();
        if (platform::Workspace::openWithApplication({QUrl::fromLocalFile(path)}, id)) return true;
        // An entry outside the data folders: run its Exec line ourselves.
        const QStringList arguments =
            execArguments(desktopEntryValue(desktopEntryPath(application), QStringLiteral("Exec")), path);
        if (arguments.isEmpty()) return false;
        if (applicationRunsInTerminal(application))
            return platform::Workspace::runInTerminal(arguments, QFileInfo(application).completeBaseName());
        // True means only that the process started; it runs on its own and its exit status is not
        // seen here.
        return QProcess::startDetached(arguments.first(), arguments.mid(1));
    }
    // A plain program gets the path as its single argument, with no shell between. The Dingus
    // value would fail here, so the editor role tests for it before calling.
    const QFileInfo program(application);
    if (!program.isFile() || !program.isExecutable()) return false;
    return QProcess::startDetached(application, {path});
}

void chooseApplicationForType(const QString& key, const QString& message, std::function<void()> done) {
    VTOpenPanelRequest request;
    request.prompt = QStringLiteral("Choose");
    request.message = message;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    request.directoryPath = folders.isEmpty() ? QStringLiteral("/usr/share/applications") : folders.last();
    // The last existing folder under /usr wins: with /usr/local/share/applications and
    // /usr/share/applications both present and listed in that order, the panel opens in the
    // second. Otherwise the fallback above stands.
    for (const QString& folder : folders)
        if (QFileInfo(folder).isDir() && folder.startsWith(QLatin1String("/usr"))) request.directoryPath = folder;
    request.shouldEnableURL = [](const QUrl& url) {
        const QFileInfo info(url.toLocalFile());
        // Folders stay enabled so the user can move through them to an application.
        return info.isDir() || info.suffix() == QLatin1String("desktop") || info.isExecutable();
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen || result.urls.isEmpty()) return;
    const QString application = result.urls.first().toLocalFile();
    defaults().setObject(displayNameForApplication(application), key);
    defaults().setObject(application, key + QStringLiteral("URL"));
    // Runs after both writes, because the callback may read the choice back from the defaults, as
    // the one in presentExternalAppPickerForRole does.
    if (done) done();
}

void requestReselectExternalEditorOfType(const QString& key, std::function<void()> done) {
    chooseApplicationForType(key, QStringLiteral("Preference Error: Please reselect the editor to use."),
                             done ? std::move(done) : [] {});
}

void presentExternalAppPickerForRole(MarkdownDocument& document, int role, const QString& filePath,
                                     std::function<void()> done) {
    if (picker()) {
        // An installed picker takes over completely, including running done; nothing below happens
        // then.
        picker()(document, role, filePath, std::move(done));
        return;
    }
    const QString key = preferenceKeyForRole(role);
    if (key.isEmpty()) return;
    // The document may be destroyed while the panel is up; the pointer then turns null and the
    // callback does nothing.
    QPointer<MarkdownDocument> weak(&document);
    // The panel stores its choice (the picker's always-use default).
    chooseApplicationForType(key, QString(), [weak, role, key, filePath, done] {
        if (!weak) return;
        // Role 0 goes through the selection handler, which knows the Dingus, with savePreference
        // false because the panel has already stored the choice. The other roles open filePath
        // directly, since the handler would use the current element instead. With an empty
        // filePath the choice is only stored.
        const QString application = validExternalEditorURLPathForType(key);
        if (role == 0 && !filePath.isEmpty())
            handleExternalAppPickerSelection(*weak, role, application, false, filePath);
        else if (role != 0 && !filePath.isEmpty() && !application.isEmpty())
            openFileWithApplication(filePath, application);
        if (done) done();
    });
}

void handleExternalAppPickerSelection(MarkdownDocument& document, int role, const QString& application,
                                      bool savePreference, const QString& pendingPath) {
    if (application.isEmpty()) return;
    if (savePreference) setExternalAppPreference(role, application);
    if (role == 1 || role == 2) {
        // For these two roles pendingPath is ignored. A relative reference is joined to the base
        // folder for links: "img/a.png" under "/docs" means "/docs/img/a.png". A value that is not
        // a string gives an empty path and nothing opens.
        const QVariant reference = VTCurrentElement::of(document).currentElement().value(QStringLiteral("path"));
        const QString path =
            reference.typeId() == QMetaType::QString
                ? VTPath::standardizingPath(VTPath::expandingTildeInPath(
                      reference.toString().startsWith(u'/')
                          ? reference.toString()
                          : VTPath::appendingPathComponent(
                                VTDocumentPaths::of(document).documentBaseDirectoryForLinks(),
                                reference.toString())))
                : QString();
        if (path.isEmpty() || !QFileInfo::exists(path)) return;
        // Registered before the editor starts, so the path is already tracked when the first save
        // comes.
        if (role == 1) document.watch().trackPendingExternalImageEditForPath(path);
        openFileWithApplication(path, application);
        return;
    }
    const QString path = pendingPath.isEmpty() ? pathForOpenInEditor(document) : pendingPath;
    if (isDingusEditorPreference(application))
        openFileAtPathInMarkdownDingus(path);
    else
        openFileWithApplication(path, application);
}

QString pathForOpenInEditor(const MarkdownDocument& document) {
    return document.origDocIsFolder() ? VTPath::pathOfURL(document.baseURL()) : document.originalFileLocation();
}

bool performPickerCommand(MarkdownDocument& document, const QString& command) {
    int role = -1;
    if (command == QLatin1String("requestExternalEditor")) role = 0;
    if (command == QLatin1String("requestExternalImageEditor") || command == QLatin1String("selectExternalImageEditor"))
        role = 1;
    if (command == QLatin1String("requestExternalMarkupEditor") ||
        command == QLatin1String("selectExternalMarkupEditor"))
        role = 2;
    if (role < 0) return false;
    // Only the editor role hands over a file. For the image and markup roles the path is empty, so
    // the open panel fallback just stores the choice.
    presentExternalAppPickerForRole(document, role, role == 0 ? pathForOpenInEditor(document) : QString(), {});
    return true;
}

void setPicker(Picker p) {
    // Replaces any earlier picker; passing an empty one brings the open panel back.
    picker() = std::move(p);
}

void openFileAtPathInMarkdownDingus(const QString& path) {
    DDLogWarn(QStringLiteral("%1 is not available in this build; %2 was not opened")
                  .arg(QLatin1String(kDingusEditorName), path));
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Unable to Open in Zadavedu Vodidu");
    alert.informativeText = QStringLiteral("Zadavedu Vodidu is not available in this version of Vantry.");
    alert.style = VTAlertRequest::Style::Warning;
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}

}  // namespace VTExternalApplications
