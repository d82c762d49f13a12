/*
 * Finds the applications for a role by reading desktop entries, stores the choice in the user
 * defaults and offers the candidates in a menu. A role number leads to MIME types for the search
 * and to a preference key for storage. Start-up defaults go through the same search and the same
 * setter, but fill only keys that have no name and no cleared mark. The menu controller stores
 * nothing itself: it hands the chosen application and a save flag to its callbacks.
 */
#include "app/settings/VTInstalledApps.h"

#include <QCheckBox>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QStandardPaths>
#include <QTextStream>
#include <QWidgetAction>

#include "app/document/VTAccessPrompter.h"
#include "app/preview/VTExternalApplications.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"

namespace {

using platform::defaults;

// The [Desktop Entry] group of a desktop file (bounded: entries are small).
QHash<QString, QString> desktopEntry(const QString& path) {
    // An oversized or unreadable file gives an empty table, which isInstalledApplication then
    // rejects because Type is missing.
    QHash<QString, QString> values;
    QFile file(path);
    if (file.size() > 1 << 20 || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off again, so the Name or Exec of a
            // "[Desktop Action ...]" group can't be taken for the entry's own.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Drops comments, lines without "=" and lines with nothing before it.
        if (!inEntry || eq <= 0 || line.startsWith(u'#')) continue;
        const QString key = line.left(eq).trimmed();
        // The first occurrence of a key wins. The split is at the first "=", so a value such as
        // "app --mode=edit" stays whole.
        if (!values.contains(key)) values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

}  // namespace

namespace VTInstalledApps {

QString markdownDingusEditorValue() {
    return QLatin1String(VTExternalApplications::kDingusEditorValue);
}

bool isMarkdownDingusEditor(const QString& application) {
    return !application.isEmpty() && application == markdownDingusEditorValue();
}

QString preferenceKeyForRole(int role) {
    if (role == 1) return QStringLiteral("externalImageEditor");
    if (role == 2) return QStringLiteral("externalMarkupEditor");
    return QStringLiteral("externalEditor");
}

QStringList contentTypesForRole(int role) {
    if (role == 0) return {QStringLiteral("text/markdown"), QStringLiteral("text/plain")};
    if (role == 1 || role == 2) return {QStringLiteral("image/png")};
    return {};
}

bool isInstalledApplication(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    // Anything without the exact suffix "desktop" counts as a program and needs only the
    // executable permission; folders were already turned away by isFile.
    if (info.suffix() != QLatin1String("desktop")) return info.isExecutable();
    const auto entry = desktopEntry(path);
    // A missing Hidden key reads as an empty string and so counts as not hidden.
    return entry.value(QStringLiteral("Type")) == QLatin1String("Application") &&
           !entry.value(QStringLiteral("Exec")).isEmpty() &&
           entry.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) != 0;
}

QStringList installedApplicationsFromContentTypes(const QStringList& contentTypes) {
    // Desktop entries of the data folders (XDG_DATA_HOME first, then XDG_DATA_DIRS); an id found
    // in an earlier folder hides the same id further on.
    struct Entry {
        QString id, path;
        QStringList types;
    };
    QList<Entry> entries;
    QSet<QString> seen;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDir dir(folder);
        const QStringList names = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            if (seen.contains(name)) continue;
            // The name is recorded before the entry is checked, so a Hidden=true entry in the
            // user's folder also suppresses a valid system entry of the same name.
            seen.insert(name);
            const QString path = dir.filePath(name);
            // The application's own entry is left out, so it isn't offered as an outside
            // application.
            if (name == QLatin1String("vantry.desktop") || !isInstalledApplication(path)) continue;
            // "text/markdown;text/plain;" splits into two types; the empty part after the last
            // semicolon is dropped.
            entries.append({name, path, desktopEntry(path).value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts)});
        }
    }
    QStringList out;
    for (const QString& type : contentTypes) {
        // These pointers refer into entries, which must not grow or be reordered from here on.
        QList<const Entry*> matching;
        for (const Entry& entry : entries)
            if (entry.types.contains(type)) matching.append(&entry);
        // The desktop's default for the type comes first.
        const QList<platform::ApplicationInfo> known = platform::Workspace::applicationsForContentType(type);
        // The default only moves forward among entries already found; one that the scan left out
        // is not added. The comparison is with the file name, including ".desktop".
        if (!known.isEmpty()) {
            for (qsizetype i = 0; i < matching.size(); ++i)
                if (matching[i]->id == known.first().id) {
                    matching.move(i, 0);
                    break;
                }
        }
        // Type order outranks the defaults of later types. If A opens both types, B only the
        // second, and B is the second type's default, the result is still A, B.
        for (const Entry* entry : matching)
            if (!out.contains(entry->path)) out.append(entry->path);
    }
    return out;
}

QStringList installedApplicationsForRole(int role) {
    QStringList out = installedApplicationsFromContentTypes(contentTypesForRole(role));
    if (role == 0) out.prepend(markdownDingusEditorValue());
    return out;
}

QString firstInstalledApplicationForRole(int role) {
    // Searches the desktop entries directly instead of calling installedApplicationsForRole, whose
    // first item for role 0 is the built-in editor.
    const QStringList found = installedApplicationsFromContentTypes(contentTypesForRole(role));
    return found.isEmpty() ? QString() : found.first();
}

QString displayNameForApplication(const QString& application) {
    return VTExternalApplications::displayNameForApplication(application);
}

bool shouldAutoDetectExternalAppForPreferenceKey(const QString& key) {
    // The cleared mark is tested first: a cleared key has no name either and would otherwise look
    // like one that was never set.
    if (defaults().boolForKey(key + QStringLiteral("UserCleared"))) return false;
    const QVariant name = defaults().objectForKey(key);
    // A stored value that isn't a string counts as no choice.
    return name.typeId() != QMetaType::QString || name.toString().isEmpty();
}

void setExternalAppPreferenceKey(const QString& key, const QString& application) {
    if (key.isEmpty() || application.isEmpty()) return;
    // A new choice lifts an earlier clearing. The name and the "URL" value are written together
    // and have to stay in step, since the first is for display and the second identifies the
    // application.
    defaults().setBool(false, key + QStringLiteral("UserCleared"));
    defaults().setObject(displayNameForApplication(application), key);
    defaults().setObject(application, key + QStringLiteral("URL"));
}

void clearExternalAppPreferenceKey(const QString& key) {
    if (key.isEmpty()) return;
    // Removing the two values alone would let the next applyDefaultForPreferenceKey fill the key
    // again; this mark prevents that.
    defaults().setBool(true, key + QStringLiteral("UserCleared"));
    defaults().removeObjectForKey(key);
    defaults().removeObjectForKey(key + QStringLiteral("URL"));
}

std::optional<QString> applicationFromChooseApplicationPanel() {
    VTOpenPanelRequest request;
    request.prompt = QStringLiteral("Choose");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // The standard locations begin with the user's own folder, so the last is normally a
    // system-wide one. The literal path serves when there are none.
    request.directoryPath = dirs.isEmpty() ? QStringLiteral("/usr/share/applications") : dirs.last();
    request.shouldEnableURL = [](const QUrl& url) {
        const QFileInfo info(url.toLocalFile());
        // Folders stay enabled so that the user can browse into them, though they can't be the
        // choice itself.
        return info.isDir() || isInstalledApplication(info.absoluteFilePath());
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen || result.urls.isEmpty()) return std::nullopt;
    const QString path = result.urls.first().toLocalFile();
    // The panel's answer is checked again, so a path that is not an installed application ends
    // like a cancelled panel.
    if (!isInstalledApplication(path)) return std::nullopt;
    return path;
}

void applyDefaultForPreferenceKey(const QString& key, int role) {
    if (!shouldAutoDetectExternalAppForPreferenceKey(key)) return;
    const QString first = firstInstalledApplicationForRole(role);
    if (!first.isEmpty()) setExternalAppPreferenceKey(key, first);
}

void applyDefaultExternalAppsIfNeeded() {
    for (int role = 0; role < 3; ++role) applyDefaultForPreferenceKey(preferenceKeyForRole(role), role);
}

}  // namespace VTInstalledApps

// ---------------------------------------------------------------------------------------------

VTExternalAppPickerController::VTExternalAppPickerController(QObject* parent) : QObject(parent) {}

VTExternalAppPickerController::~VTExternalAppPickerController() {
    // The menu is created without a parent, so the controller has to delete it. Callers of
    // buildMenu must not delete it or keep it past the next build.
    delete m_menu;
}

bool VTExternalAppPickerController::savePreferenceForCurrentSelection() const {
    // Without the check box the user has no way to decline, so the choice is reported as one to
    // save.
    return showsAlwaysUseItem ? alwaysUseSelected : true;
}

void VTExternalAppPickerController::alwaysUseCheckboxChanged(bool on) {
    alwaysUseSelected = on;
    alwaysUseInitialized = true;
}

QMenu* VTExternalAppPickerController::buildMenu() {
    // Only the first build ticks the box by itself; later menus keep the user's last setting. A
    // caller that wants it unticked at first must also set alwaysUseInitialized, as
    // alwaysUseCheckboxChanged does.
    if (showsAlwaysUseItem && !alwaysUseInitialized) {
        alwaysUseSelected = true;
        alwaysUseInitialized = true;
    }
    delete m_menu;
    m_menu = new QMenu();
    if (showsAlwaysUseItem) {
        auto* holder = new QWidget(m_menu);
        holder->setFixedSize(260, 22);
        auto* box = new QCheckBox(QStringLiteral("Always use this app"), holder);
        box->setGeometry(10, 2, 240, 18);
        box->setChecked(alwaysUseSelected);
        connect(box, &QCheckBox::toggled, this, &VTExternalAppPickerController::alwaysUseCheckboxChanged);
        auto* item = new QWidgetAction(m_menu);
        item->setDefaultWidget(holder);
        item->setObjectName(QStringLiteral("alwaysUse"));
        m_menu->addAction(item);
        m_menu->addSeparator();
    }
    const QStringList apps = VTInstalledApps::installedApplicationsForRole(role);
    bool separatedDingus = false;
    for (const QString& app : apps) {
        QAction* item = m_menu->addAction(VTInstalledApps::displayNameForApplication(app));
        item->setData(app);
        connect(item, &QAction::triggered, this, [this, item] { selectApp(item); });
        // The separator needs something to divide: with the built-in editor alone, the one before
        // "Other…" is enough. With one more application the order is editor, separator,
        // application, separator, "Other…".
        if (VTInstalledApps::isMarkdownDingusEditor(app) && apps.size() >= 2 && !separatedDingus) {
            m_menu->addSeparator();
            separatedDingus = true;
        }
    }
    if (!apps.isEmpty()) m_menu->addSeparator();
    QAction* other = m_menu->addAction(QStringLiteral("Other\u2026"));
    connect(other, &QAction::triggered, this, [this] { selectOther(); });
    return m_menu;
}

void VTExternalAppPickerController::presentFromView(QWidget* view, const QPoint& location) {
    QMenu* menu = buildMenu();
    // popup returns at once, so the menu has to outlive this call, which m_menu ensures. Without a
    // view, location is taken as a global position.
    menu->popup(view ? view->mapToGlobal(location) : location);
}

void VTExternalAppPickerController::selectApp(QAction* item) {
    if (!item) return;
    const QString app = item->data().toString();
    if (!app.isEmpty() && onSelectApp) onSelectApp(app, savePreferenceForCurrentSelection());
}

void VTExternalAppPickerController::selectOther() {
    const auto chosen = VTInstalledApps::applicationFromChooseApplicationPanel();
    // The callback also runs after a cancelled panel, so it must handle an empty application
    // before storing anything.
    if (onSelectOther) onSelectOther(chosen.value_or(QString()), savePreferenceForCurrentSelection());
}
