// Start-up wiring: once the processor services are installed, the front end reaches the real
// renderers instead of its do-nothing defaults.
#include <gtest/gtest.h>

#include "app/processing/FrontEndServices.h"
#include "app/processing/BuiltinProcessors.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"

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

// Conversions outside a render run under the render's limits too: a hostile text (brackets
// nested deep) ends with the reason, through the table of contents and the RTF conversion, and
// a small text still converts after it.
TEST(ProcessorServices, ConversionsOutsideARenderStopAtTheRenderLimits) {
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(256, QString::fromLatin1(MultiMarkdown::kRenderMemoryBudgetKey));
    const qsizetype depth = 4 << 20;
    const QString hostile = QString(depth, u'[') + QString(depth, u']');
    const auto front = processing::frontEndServices();
    const QString toc = front->markdownToTableOfContents("# Top\n\n" + hostile);
    EXPECT_TRUE(toc.startsWith("<p class=\"vterrormsg\">This document is too large or too complex "
                               "to convert. Converting it needs more than 256 MB of memory."))
        << toc.left(300).toStdString();
    QString failure;
    EXPECT_EQ(MultiMarkdown::convertMarkdownToRTF(hostile, 0, &failure), "");
    EXPECT_TRUE(failure.startsWith("This document is too large or too complex to convert."))
        << failure.toStdString();
    EXPECT_TRUE(MultiMarkdown::convertMarkdownToRTF("# Small\n", 0).contains("Small"));
    defaults.removeObjectForKey(QString::fromLatin1(MultiMarkdown::kRenderMemoryBudgetKey));
}
