#pragma once
// Fits a preview window with its link navigation, context menu, and the page-script names
// those answer (links, missing files, backlinks, task checkboxes). Called once by the window.
class VTPreviewWindow;

namespace VTPreviewComponents {
void install(VTPreviewWindow* window);
}
