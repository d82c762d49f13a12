// Files that cannot be read: the preview says why at once, in words, and shows the file again
// once it can be read.
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

const bool g_schemes = [] {
    platform::registerWebSchemes();
    return true;
}();

QString pageText(VTPreviewWindow* window) {
    return platform::runJavaScriptSync(window->webView(), QStringLiteral("document.body ? document.body.innerText : ''"),
                                       10s)
        .value_or(QVariant())
        .toString();
}

}  // namespace

TEST(BadFiles, ADeletedFileIsSaidToBeDeletedOrMovedAndShownAgainWhenItReturns) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/gone.md", "# Here\n\nStill here.\n");
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return pageText(window).contains("Still here."); }, 30s));
    ASSERT_TRUE(QFile::remove(path));
    window->document()->refreshPreview(nullptr);
    EXPECT_TRUE(waitUntil([&] { return pageText(window).contains("The file was deleted or moved"); }, 30s))
        << pageText(window).toStdString();
    EXPECT_FALSE(pageText(window).contains("I really tried"));
    // A file written at the same place is picked up again.
    testsupport::writeFile(path, "# Back\n\nBack again.\n");
    EXPECT_TRUE(waitUntil([&] { return pageText(window).contains("Back again."); }, 30s)) << pageText(window).toStdString();
    window->close();
}
