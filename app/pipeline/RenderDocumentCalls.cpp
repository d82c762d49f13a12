// The render's answers to the document's calls into the pipeline (VTDocumentRenderCalls),
// installed when the pipeline's library is loaded.
#include "app/pipeline/VTSourceReading.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentLayerCalls.h"
#include "app/pipeline/MarsEditVoodooPadSources.h"
#include "app/pipeline/RenderPass.h"
#include "app/pipeline/VTOpenFailurePage.h"
#include "app/pipeline/VTPreprocessingStage.h"
#include "app/pipeline/VTStreamingPreviewPoll.h"
#include "app/pipeline/VTProcessorOperation.h"
#include "app/pipeline/VTRenderCompletion.h"
#include "platform/core/Log.h"

// Gathers the pipeline's answers to the document's calls in one table and hands it over during
// static initialisation, before any answer is needed by this code. The entries capture nothing:
// what they work on comes in as arguments, so the one table serves every document. Most entries
// forward directly to a pipeline class or to a method of the document, while the one for a
// finished operation first decides whether its result still counts.
struct VTPipelineDocumentCalls {
    static void install() {
        VTDocumentRenderCalls calls;
        calls.loadFromBaseURL = [](MarkdownDocument& document) {
            document.pipelineLoadFromBaseURL();
        };
        calls.addRenderOperation = [](MarkdownDocument& document) {
            document.addRenderOperation();
        };
        calls.setDocumentIsUpdating = [](MarkdownDocument& document, bool updating) {
            VTRenderCompletion::setDocumentIsUpdating(document, updating);
        };
        calls.isProcessorOperationActive = [](const MarkdownDocument& document) {
            return document.pipelineIsProcessorOperationActive();
        };
        calls.isRenderCancelled = [](const MarkdownDocument& document) {
            return document.pipelineIsRenderCancelled();
        };
        // Takes no document, unlike isRenderCancelled above, so the answer cannot depend on which
        // document the caller has in mind.
        calls.isCurrentProcessorOperationCancelled = [] {
            return VTProcessorOperation::isCurrentProcessorOperationCancelled();
        };
        calls.readAndProcessMarkdown = [](MarkdownDocument& document) {
            // The pass lives on the stack and is destroyed when this entry returns, so nothing may
            // keep a pointer to it after run().
            VTRenderPass pass(document);
            pass.run();
        };
        calls.operationDidFinish = [](MarkdownDocument& document,
                                      VTProcessorOperation* operation) {
            // One that ended on its worker just before a newer render started could not be
            // cancelled any more; the newer one's page replaces it as it replaces a cancelled one.
            if (operation && !document.pipelineIsNewestRender(operation)) {
                DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: superseded by a newer render"));
                return;
            }
            // A null operation skips the newest-render test and completes as finished and not
            // cancelled, that is completeRender(true, false). A cancelled operation that is still
            // the newest does get here, and its own two flags are passed on.
            VTRenderCompletion::of(document).completeRender(
                operation ? operation->isFinished() : true,
                operation ? operation->isCancelled() : false);
        };
        calls.operationEnsure = [](MarkdownDocument& document, VTProcessorOperation* operation) {
            VTRenderCompletion::operationEnsure(document, operation);
        };
        calls.releaseMemoryOfClosedDocuments = [] {
            vtpipeline::releaseMemoryOfClosedDocuments();
        };
        calls.tryOpenFileAtURL = [](MarkdownDocument& document, const QUrl& url) {
            return VTSourceReading::tryOpenFileAtURL(document, url);
        };
        calls.preprocessTextAndMetadata = [](MarkdownDocument& document) {
            document.preprocessTextAndMetadata();
        };
        calls.customProgramAvailable = [](bool processor) {
            return VTPreprocessingStage::customProgramAvailable(processor);
        };
        calls.checkPasteboard = [](MarkdownDocument& document, bool fromTimer) {
            VTStreamingPreviewPoll::checkPasteboard(document, fromTimer);
        };
        calls.getMarsEditPost = [](MarkdownDocument& document) {
            return VTMarsEditSource::getMarsEditPost(document);
        };
        calls.showOpenFailurePage = [](MarkdownDocument& document, const QString& path) {
            VTOpenFailurePage::showOpenFailurePage(document, path);
        };
        VTDocumentRenderCalls::install(calls);
    }
};

namespace {
// The value is never read; its initialiser exists to run install(). The order of such initialisers
// across source files is not fixed, so install() must not lean on globals of other files.
const bool g_pipelineAnswersTheDocument = [] {
    VTPipelineDocumentCalls::install();
    return true;
}();
}  // namespace
