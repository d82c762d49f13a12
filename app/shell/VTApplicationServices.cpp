#include "app/shell/VTApplicationServices.h"

#include "app/Tessary/VTTessaryWindowController.h"
#include "app/analysis/VTDocumentIntelligenceAvailability.h"
#include "app/analysis/VTDocumentProofing.h"
#include "app/classic_editor/VTDingusServices.h"
#include "app/importers/MarsEdit/VTMarsEditBookService.h"
#include "app/importers/Outlines/VTOutlineDocumentImporters.h"
#include "app/importers/Scrivener/RTFDocumentImporters.h"
#include "app/importers/Scrivener/VTImportDocumentHooks.h"
#include "app/export/MarkdownDocumentCopy.h"
#include "app/navigation/VTNavigationServices.h"
#include "app/pdf/VTSkimNotesReaderSource.h"
#include "app/preview/VTPreviewContextMenu.h"
#include "app/processing/ProcessorChoice.h"
#include "app/publishing/VTPublishingInstall.h"
#include "app/reading/VTReadingComponents.h"
#include "app/settings/VantryPreferencesDocument.h"
#include "app/shell/VTURLCommands.h"
#include "app/styles/VTStyleServices.h"
#include "app/web_import/VTPellixService.h"
#include "platform/ui/ScreenFit.h"

void VTInstallApplicationServices(AppServices& services) {
    // Every window the application opens fits its screen, a laptop's too.
    platform::installScreenFitting();
    MultiMarkdown::VTInstallProcessorServices();
    // RTF and RTFD includes and documents convert through our own reader.
    VTRTFDocumentImporters::install();
    // Outlines, mind maps and Mermaid files too, over the RTF conversion.
    VTOutlineDocumentImporters::install();
    // Skim notes of PDFs are read for the PDF import.
    VTInstallSkimNotesReader();
    VTDocumentProofing::installServices();
    // The preview's right-click offers the copy formats.
    VTPreviewContextMenu::setCopyFormatItemProvider(&MarkdownDocumentCopy::previewCopyFormatMenuItems);

    services.marsEditBooks = std::make_shared<VTMarsEditBookService>();
    VTFillStyleAppServices(services);
    VTInstallSettingsServices(services);
    VTInstallURLCommandServices(services);
    VTTessaryWindowController::installServices(services);
    VTInstallNavigationServices(services);
    VTInstallDingusServices(services);
    VTInstallWebImportServices(services);
    VTInstallDocumentIntelligenceServices(services);
    VTInstallPublishingServices(services);
    VTReadingComponents::installAppServices(services);
    // Scrivener, RTF and Duver sources, and the binder filter panel.
    VTInstallScrivenerImportServices(&services);
}
