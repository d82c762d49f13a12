#include "app/pipeline/VTKeptPageText.h"

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentComponents.h"
#include "app/pipeline/VTSourcePositionMapping.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/ProcessMemory.h"

#include <memory>

namespace {

// Shared with the queued build, which never touches the document: the document may close
// while the build waits or runs, and the page text goes when both have let go of it.
struct KeptPageTextComponent : VTDocumentComponent {
    std::shared_ptr<VTKeptWrapperPageText> pageText = std::make_shared<VTKeptWrapperPageText>();
};

KeptPageTextComponent& componentOf(MarkdownDocument& document) {
    return document.components().obtain<KeptPageTextComponent>(
        [] { return std::make_unique<KeptPageTextComponent>(); });
}

}  // namespace

namespace VTKeptPageText {

VTKeptWrapperPageText& of(MarkdownDocument& document) {
    return *componentOf(document).pageText;
}

void bringUpToDateWhenIdle(MarkdownDocument& document) {
    // The markers (and so the mapping) are never placed on HTML shown as it is.
    if (document.flags().isDeallocating() || document.isHTML()) return;
    const QString wrapper = document.renderTexts().oldText2();
    std::shared_ptr<VTKeptWrapperPageText> pageText = componentOf(document).pageText;
    if (wrapper.isEmpty()) return;
    const bool held = pageText->holds(wrapper);
    const qsizetype textSize = document.text().size();
    if (!held) DDLogDebug(QStringLiteral("[IdleWork] page text bring-up queued"));
    document.processingOperations().addOperation(
        [pageText, wrapper, held, textSize] {
            if (!held) {
                DDLogDebug(QStringLiteral("[IdleWork] page text bring-up start"));
                pageText->bringUpTo(wrapper);
                DDLogDebug(QStringLiteral("[IdleWork] page text bring-up end"));
            }
            // The last of a large text's save: the space the update remade its stretch in, and
            // what the render and the page's update freed, go back while the window is idle.
            if (textSize >= platform::kLargeTextCharacters) {
                pageText->releaseScratch();
                VTReleaseIdlePageTextScratch();
                platform::releaseFreeHeapMemorySoon(textSize);
            }
        },
        platform::QueuePriority::VeryLow);
}

}  // namespace VTKeptPageText
