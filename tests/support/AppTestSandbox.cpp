// The application's shared services and flags, put back after each test: a test swaps in fakes
// (a recording document service, test styles, a scripted access prompter) or says the
// application is quitting, and the next test of the same program must find what it would find
// in a fresh process, or what a program-wide set-up installed before it. Linked into every
// test program of the application.
#include <cstdlib>
#include <memory>

#include "app/document/LiveDocuments.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTAccessPrompter.h"
#include "app/pipeline/RenderServices.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/OstrelVantry.h"
#include "app/processing/ProcessorAccess.h"
#include "app/reading/VTFeatureDocumentServices.h"
#include "tests/support/TestSandbox.h"
#include "tests/support/TimeBounds.h"

namespace {

struct Services {
    std::shared_ptr<VTDocumentServices> document;
    std::shared_ptr<const processing::FrontEndServices> frontEnd;
    VTRenderServices render;
    MultiMarkdownHelperServices helpers;
    VTOstrelFilePathSupport ostrel;
    VTProcessorAccessHooks access;
    std::shared_ptr<VTAccessPrompter> prompter;
    VTAccessShellHooks shell;
    bool terminating = false;
};

const bool g_installed = [] {
    // What the shell installs at start-up for every document, kept for the whole program.
    VTInstallFeatureDocumentServices();
    auto saved = std::make_shared<Services>();
    testsupport::addSandboxStep(
        [saved] {
            // Documents closed after the last case (by a suite's own tear-down) are waited for
            // before the toolkit's statics go: a thread that ends after them may leave its
            // toolkit data unfreed. Registered here, once the application's statics exist, so
            // that it runs before they are destroyed.
            static const bool atExit =
                std::atexit([] {
                    vtdocument::waitForReleasedQueues(int(testsupport::kEndsWithinMillis));
                }) == 0;
            (void)atExit;
            saved->document = VTDocumentServices::current();
            saved->frontEnd = processing::frontEndServices();
            saved->render = VTRenderServices::current();
            saved->helpers = MultiMarkdownHelperServices::current();
            saved->ostrel = VTOstrelFilePathSupport::current();
            saved->access = VTProcessorAccessHooks::current();
            saved->prompter = VTSharedAccessPrompter();
            saved->shell = VTAccessShell();
            saved->terminating = VTApplicationIsTerminating();
        },
        [saved] {
            // A document the case closed releases its queues on a thread of its own; the next
            // case, or the exit, must not find it still running.
            vtdocument::waitForReleasedQueues(int(testsupport::kEndsWithinMillis));
            VTDocumentServices::install(saved->document);
            if (saved->frontEnd) processing::setFrontEndServices(*saved->frontEnd);
            VTRenderServices::install(saved->render);
            MultiMarkdownHelperServices::install(saved->helpers);
            VTOstrelFilePathSupport::install(saved->ostrel);
            VTProcessorAccessHooks::install(saved->access);
            VTSetSharedAccessPrompter(saved->prompter);
            VTSetAccessShell(saved->shell);
            VTSetApplicationTerminating(saved->terminating);
            *saved = Services();
        });
    return true;
}();

}  // namespace
