#include <gtest/gtest.h>

#include "app/classic_editor/VTDingusController.h"

// The real processors, once each.
TEST(DingusProcessors, EachProcessorConvertsText) {
    VTDingusController dingus;
    for (const char* processor : {"MultiMarkdown", "CommonMark (GFM)", "Discount", "Kramdown"}) {
        const QString html = dingus.processMarkdown("# Title\n\nSome *text*.", processor);
        EXPECT_TRUE(html.contains("Title</h1>")) << processor << ": " << html.toStdString();
        EXPECT_TRUE(html.contains("<em>text</em>")) << processor;
    }
    // Ostrel answers too (its own output, or its error note where the framework is missing).
    EXPECT_FALSE(dingus.processMarkdown("# Title", "Ostrel (beta)").isEmpty());
    EXPECT_EQ(dingus.processMarkdown("", "Kramdown"), "");
}
