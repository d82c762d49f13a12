// Start-up wiring: once the processor services are installed, the front end reaches the real
// renderers instead of its do-nothing defaults.
#include <gtest/gtest.h>

#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessorChoice.h"

TEST(ProcessorServices, InstallReachesTheRealRenderers) {
    MultiMarkdown::VTInstallProcessorServices();
    const auto front = processing::frontEndServices();
    ASSERT_TRUE(front->renderCriticMarkup);
    EXPECT_TRUE(front->renderCriticMarkup("a {++b++} c").contains("<ins"));
    ASSERT_TRUE(front->stringByStrippingMetadataHTMLComments);
    ASSERT_TRUE(front->tocListStylesCSS);
    ASSERT_TRUE(front->markdownToTableOfContents);
    EXPECT_TRUE(front->markdownToTableOfContents("# One\n\n## Two\n").contains("Two"));
    ASSERT_TRUE(front->removeIndentedCodeBlocks);
    EXPECT_FALSE(front->removeIndentedCodeBlocks("text\n\n    code line\n").contains("code line"));
}
