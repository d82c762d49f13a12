#pragma once
// Fits a preview window with its link navigation, context menu, and the page-script names
// those answer (links, missing files, backlinks, task checkboxes). Called once by the window.
class VTPreviewWindow;

namespace VTPreviewComponents {
void install(VTPreviewWindow* window);
// Adds what a subsystem above fits into every window with a document, run in the order added
// after the context menu and the mini map. The subsystems add theirs from the program's start.
void addWindowInstaller(void (*installer)(VTPreviewWindow* window));
}
