#pragma once
// The outside applications of the three roles (0 text editor, 1 image editor, 2 markup tool)
// on Linux: a role's candidates are the desktop entries that open "text/markdown" then
// "text/plain" (role 0) or "image/png" (roles 1 and 2), the desktop's default first; the text
// editor also offers the built-in Dingus. A role's choice is kept under its key K (display
// name), K + "URL" (the entry's path, a program's path, or the Dingus marker) and
// K + "UserCleared". At every start a role without a choice, not cleared by the user, gets its
// first installed candidate. Also the pop-up menu that offers them. Main thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMenu;
class QAction;
class QWidget;

namespace VTInstalledApps {

QString markdownDingusEditorValue();  // "vantry-internal://dingus-editor"
bool isMarkdownDingusEditor(const QString& application);
// "externalImageEditor" for 1, "externalMarkupEditor" for 2, "externalEditor" otherwise.
QString preferenceKeyForRole(int role);
// The MIME types whose applications are the role's candidates, in order; none for other roles.
QStringList contentTypesForRole(int role);
// A desktop entry that names a program (Type=Application, an Exec line, not hidden), or an
// executable file.
bool isInstalledApplication(const QString& path);
// Desktop entry paths for the types, the default of each first, without repeats.
QStringList installedApplicationsFromContentTypes(const QStringList& contentTypes);
// The role's installed applications; role 0 lists the Dingus first.
QStringList installedApplicationsForRole(int role);
// The first installed candidate (never the Dingus), or "".
QString firstInstalledApplicationForRole(int role);
// "Zadavedu Vodidu" for the Dingus, a desktop entry's Name, else the file name.
QString displayNameForApplication(const QString& application);

bool shouldAutoDetectExternalAppForPreferenceKey(const QString& key);
void setExternalAppPreferenceKey(const QString& key, const QString& application);
void clearExternalAppPreferenceKey(const QString& key);
// "Other…": a desktop entry or a program chosen in an open panel; none when cancelled.
std::optional<QString> applicationFromChooseApplicationPanel();
void applyDefaultForPreferenceKey(const QString& key, int role);
void applyDefaultExternalAppsIfNeeded();

}  // namespace VTInstalledApps

// The menu of a role's applications: an "Always use this app" check box, the installed
// applications (the Dingus first, set apart by a separator), and "Other…".
class VTExternalAppPickerController : public QObject {
    Q_OBJECT
  public:
    // (application, save the choice as the role's preference).
    using SelectHandler = std::function<void(const QString& application, bool savePreference)>;

    explicit VTExternalAppPickerController(QObject* parent = nullptr);
    ~VTExternalAppPickerController() override;

    bool showsAlwaysUseItem = true;
    bool alwaysUseSelected = true;
    bool alwaysUseInitialized = false;
    int role = 0;
    SelectHandler onSelectApp;
    // Called after the "Other…" panel closes; the application is "" when it was cancelled.
    SelectHandler onSelectOther;

    // A new menu (owned by the controller until the next one is built).
    QMenu* buildMenu();
    void presentFromView(QWidget* view, const QPoint& location);
    bool savePreferenceForCurrentSelection() const;
    void alwaysUseCheckboxChanged(bool on);
    void selectApp(QAction* item);
    void selectOther();

  private:
    QMenu* m_menu = nullptr;
};
