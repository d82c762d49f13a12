// The shell's web-page service and content extractor, filled from this folder.
#include "app/preview/AppServices.h"
#include "app/web_import/VTContentExtractorController.h"
#include "app/web_import/VTPellixService.h"

void VTInstallWebImportServices(AppServices& services) {
    services.processURL = [](const QString& url, const std::shared_ptr<VTWebPageRun>& run) {
        // The shell's Cancel sets its run's flag; that flag cancels this run's fetches.
        PellixRun pellix = VTPellixService::beginCancellableOperation();
        if (run) pellix->linkFlag(std::shared_ptr<const std::atomic<bool>>(run, &run->cancelled));
        if (run && !run->pinnedAddresses.isEmpty()) pellix->pinHost(run->pinnedHost, run->pinnedAddresses);
        return VTPellixService::extractFromURL(url, pellix);
    };
    services.showContentExtractor = [](const QString& url) { VTContentExtractorController::showShared(url); };
}
