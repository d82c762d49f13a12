// The processor front end's questions about the document it renders, answered by the
// document: MarkdownDocument is the processing sender of its own render.
#include "app/document/DocumentCreationHooks.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTProofingSwitches.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/RenderServices.h"
#include "app/processing/FrontEndServices.h"

namespace {

MarkdownDocument* documentOf(VTProcessingSender* sender) {
    return dynamic_cast<MarkdownDocument*>(sender);
}

// From the program's start, every new document: the front end asks it about its own render
// (installed again only when another set of services has replaced the one that does).
const bool g_documentsSendTheirRenders = [] {
    VTDocumentCreation::addHook([](MarkdownDocument& document) {
        if (processing::frontEndServices()->processingSenderForDocument(&document) != &document)
            VTInstallRenderFrontEndServices();
    });
    return true;
}();

}  // namespace

void VTInstallRenderFrontEndServices() {
    processing::FrontEndServices front = *processing::frontEndServices();
    front.processingSenderForDocument = [](MarkdownDocument* document) -> VTProcessingSender* {
        return document;
    };
    front.documentDimsLinks = [](VTProcessingSender* sender) {
        const MarkdownDocument* document = documentOf(sender);
        return document && VTProofingSwitches::of(*document).dimLinks();
    };
    front.insertIncludedFiles = [](VTProcessingSender* sender, const QString& text,
                                   bool willProcess) {
        MarkdownDocument* document = documentOf(sender);
        if (!document) return text;
        VTDocumentIncludes includes(*document, document->includeSourceFacts(),
                                    document->includeServices());
        return includes.insertIncludedFiles(text, QUrl(), willProcess);
    };
    front.insertIncludedCode = [](VTProcessingSender* sender, const QString& text) {
        MarkdownDocument* document = documentOf(sender);
        if (!document) return text;
        VTDocumentIncludes includes(*document, document->includeSourceFacts(),
                                    document->includeServices());
        return includes.insertIncludedCode(text, QUrl());
    };
    processing::setFrontEndServices(front);
}
