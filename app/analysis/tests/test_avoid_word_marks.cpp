// The avoid-word marks in a real preview: keyword highlighting paints them, and Edit › Proofing ›
// Highlight Avoid Words hides and shows them again.
#include <gtest/gtest.h>

#include "app/analysis/VTDocumentProofing.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentCommands.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using previewtest::evaluate;
using testsupport::waitUntil;

namespace {

// The painted background of the first avoid-word mark, or "none" without one.
QString markBackground(VTPreviewWindow& window) {
    return evaluate(window, "(function(){var m=document.querySelector('#wrapper span.vthl.vtavoid');"
                            "return m ? getComputedStyle(m).backgroundColor : 'none';})()")
        .toString();
}

}  // namespace

TEST(AvoidWordMarks, HighlightAvoidWordsHidesAndShowsThePaintedMarks) {
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    platform::defaults().setObject(QStringLiteral("really"), QStringLiteral("avoidWords"));
    const QString path = testsupport::writeFile(testsupport::scratchDir("avoid") + "/draft.md",
                                                "# Draft\n\nThis is really the end.\n");
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.body ? document.body.textContent : ''")
                                    .toString().contains("really the end"); }, 60s));
    MarkdownDocument& doc = *window->document();
    const QString transparent = QStringLiteral("rgba(0, 0, 0, 0)");

    // Keyword highlighting on: the word is marked and the mark is painted.
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("runJavaScriptHighlighter"));
    ASSERT_TRUE(waitUntil([&] { const QString b = markBackground(*window); return b != "none" && b != transparent; }, 60s))
        << markBackground(*window).toStdString();
    ASSERT_TRUE(VTDocumentProofing::forDocument(&doc)->highlightMenuItemOn());

    // The menu command hides the marks (they stay in the page, unpainted), then shows them again.
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("highlightAvoidWords"));
    EXPECT_TRUE(waitUntil([&] { return markBackground(*window) == transparent; }, 60s)) << markBackground(*window).toStdString();
    EXPECT_EQ(evaluate(*window, "getComputedStyle(document.querySelector('#wrapper span.vthl.vtavoid')).textDecorationLine")
                  .toString(),
              QStringLiteral("none"));
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("highlightAvoidWords"));
    EXPECT_TRUE(waitUntil([&] { const QString b = markBackground(*window); return b != "none" && b != transparent; }, 60s))
        << markBackground(*window).toStdString();

    // Switched off, the marks are gone.
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("runJavaScriptHighlighter"));
    EXPECT_TRUE(waitUntil([&] { return markBackground(*window) == "none"; }, 60s));
    previewtest::closeWindow(window);
}
