#pragma once
// Connects quick navigation, help and onboarding to the application shell: the command palette,
// quick open, the built-in help window, the welcome window and the announcements fill the
// shell's service slots. Also registers the setting "announcementsBaseURL" (empty: no checks).
struct AppServices;
class QObject;
class QMenu;

void VTInstallNavigationServices(AppServices& services);

// A document's preview gear menu: its "previewGearMenu" property (a QMenu), else a QMenu child
// of its window named "previewGearMenu"; null when it has none.
QMenu* VTPreviewGearMenuForDocument(QObject* document);
