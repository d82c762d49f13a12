#pragma once
// Wires the reading tools into the application: the page-script names they answer on a
// preview window's bridge, the page-load hooks (state hydration, sidecar merge), the document
// commands, and the shell's review commands.
class VTPreviewWindow;
struct AppServices;

namespace VTReadingComponents {
// Called once per preview window.
void install(VTPreviewWindow* window);
// The shell's review services (review mode stored for a folder).
void installAppServices(AppServices& services);
}  // namespace VTReadingComponents
