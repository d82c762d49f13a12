#pragma once
// What the style windows need from other parts of the application, each replaceable:
//   - the system appearance (light or dark). Default: platform::AppearanceSource, the one the
//     preview pages follow (the desktop portal's colour scheme, else the palette).
//   - the workspace: reveal a file in the file manager, open a file with its default
//     application. Default: logs the request and does nothing (answers false); the
//     application installs the desktop's (VTInstallDesktopStyleWorkspace) at start.
//   - the openers of the web style gallery and generator, which live elsewhere. Unset: the
//     style manager offers neither (no "Style Gallery" button, no "Style Generator" choice).
//   - the system beep. Default: QApplication::beep().
// Also here: installing the style list as the front end's style list, and the launch step.
#include <QString>
#include <functional>
#include <memory>

class QWidget;
struct AppServices;

class VTStyleAppearance {
  public:
    virtual ~VTStyleAppearance() = default;
    virtual bool systemPrefersDarkAppearance(const QWidget* widget);
};

class VTStyleWorkspace {
  public:
    virtual ~VTStyleWorkspace() = default;
    // Shows the file selected in a file-manager window.
    virtual bool revealFile(const QString& path);
    // Opens the file with the system's default application for it.
    virtual bool openFileWithDefaultApplication(const QString& path);
};

struct VTStyleWindowOpeners {
    std::function<void()> openStyleGallery;
    std::function<void(const QString& path, const QString& name)>
        openStyleGeneratorForEditingStyleAtPath;
};

std::shared_ptr<VTStyleAppearance> VTStyleAppearanceSource();
void VTSetStyleAppearanceSource(std::shared_ptr<VTStyleAppearance> appearance);  // null: default
std::shared_ptr<VTStyleWorkspace> VTStyleWorkspaceInUse();
void VTSetStyleWorkspace(std::shared_ptr<VTStyleWorkspace> workspace);  // null: default
// The workspace of the desktop (platform::Workspace): the application's, installed at start.
void VTInstallDesktopStyleWorkspace();
VTStyleWindowOpeners VTStyleOpeners();
void VTSetStyleOpeners(VTStyleWindowOpeners openers);
void VTStyleBeep();
void VTSetStyleBeep(std::function<void()> beep);  // null: default

// Makes the style list the one the preview page builder reads (its entries, the CSS of custom
// and Sass entries, the default style's stylesheet).
void VTInstallStyleServices();
// Fills the launch's style steps: loading the list (and installing it as above) and the custom
// styles folder.
void VTFillStyleAppServices(AppServices& services);
