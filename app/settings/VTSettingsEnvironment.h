#pragma once
// What the settings subsystem asks of windows built elsewhere or later: the Settings window,
// the rules window, the style gallery, the Ostrel options sheet, the export-profile
// management window, and the save panel. Each is a replaceable function; an unset one does
// what is stated beside it. Main thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

struct VTSettingsEnvironment {
    // The Settings window. Unset: not visible, has no window, showing it is logged.
    std::function<bool()> settingsWindowIsVisible;
    std::function<QWidget*()> settingsWindow;
    std::function<void(const QString& page)> showSectionPage;
    std::function<void(const QString& page)> presentWithSectionPage;
    // The rules window (shown, or fronted when visible). Unset: logged.
    std::function<void()> showTessaryWindow;
    // The web style gallery. Unset: logged.
    std::function<void()> openStyleGallery;
    // The Ostrel options sheet on a window. Unset: logged.
    std::function<void(QWidget* window)> presentOstrelSheet;
    // The export-profile management window, ready to create a profile or not. Unset: logged.
    std::function<void(bool createNewProfile)> showExportProfileManagementWindow;
    // A save panel (title, message, proposed name, allowed extension): the chosen path.
    // Unset: a Qt file dialog.
    std::function<std::optional<QString>(const QString& title, const QString& message, const QString& name,
                                         const QString& extension)>
        runSavePanel;
};

const VTSettingsEnvironment& VTSettingsEnv();
void VTSetSettingsEnvironment(VTSettingsEnvironment environment);
