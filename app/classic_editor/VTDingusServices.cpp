/*
 * Fills the shell's service table with callbacks that all work on one shared controller. The
 * callbacks that show or load the bench create it on demand through VTSharedDingusController, and
 * those that show it set its content or processor first.
 */
#include "app/classic_editor/VTDingusServices.h"

#include "app/classic_editor/VTDingusController.h"
#include "app/preview/AppServices.h"

namespace {
// Kept for the whole run: the bench keeps its text, file and processor between showings.
VTDingusController* sharedController = nullptr;
}  // namespace

VTDingusController& VTSharedDingusController() {
    if (!sharedController) sharedController = new VTDingusController();
    return *sharedController;
}

bool VTDingusKnowsProcessor(const QString& name) { return VTDingusController::knowsProcessor(name); }

void VTInstallDingusServices(AppServices& services) {
    services.showDingus = [](const QUrl& sourceURL, const QString& markdown) {
        VTDingusController& dingus = VTSharedDingusController();
        dingus.openWithContentsOfURL(sourceURL, markdown);
        dingus.showWindow();
    };
    services.showDingusWithOutsideText = [](const QString& markdown) {
        VTDingusController& dingus = VTSharedDingusController();
        dingus.openWithOutsideText(markdown);
        dingus.showWindow();
    };
    // This query and the next test the pointer directly, so that asking does not create a bench;
    // without one the answer is no.
    services.dingusHasUnsavedText = [] { return sharedController && sharedController->hasUnsavedChanges(); };
    services.isDingusWindow = [](const QWidget* window) {
        return window && sharedController &&
               window == static_cast<const QWidget*>(sharedController->window());
    };
    services.showDingusWithProcessor = [](const QString& processor) {
        VTDingusController& dingus = VTSharedDingusController();
        // An empty name keeps the processor the bench already has.
        if (!processor.isEmpty()) dingus.setProcessor(processor);
        dingus.showWindow();
    };
    services.dingusLoad = [] { VTSharedDingusController().dingusLoad(); };
}
