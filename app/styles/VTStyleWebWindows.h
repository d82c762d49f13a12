#pragma once
// The windows the application delegate opens for the web style tools: the style gallery and
// the style generator (each a window holding its view controller), and the style stealer.
// Main thread.
#include <QString>

class QWidget;

// A new gallery window: "Custom Style Gallery", 1150 x 768, not yet shown.
QWidget* VTCreateStyleGalleryWindow();
// A new generator window: "Style Generator", at least 1150 x 768, not yet shown. Its window
// answers hasUnsavedChanges() (the delegate asks before it closes).
QWidget* VTCreateStyleGeneratorWindow();
// Starts editing the style file in a generator window; false when the window holds none.
bool VTBeginEditingStyleInGeneratorWindow(QWidget* window, const QString& path,
                                          const QString& name);
