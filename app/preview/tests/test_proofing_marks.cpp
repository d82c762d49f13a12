// Spelling marks in a real page: the menu's Check Spelling and Proofing Mode mark the words the
// installed en_US dictionary does not know, and only those.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentCommands.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

using testsupport::g_schemes;

// The marked words, in page order, as the user sees them.
QString markedWords(VTPreviewWindow* window) {
    const auto result = platform::runJavaScriptSync(
        window->webView(),
        QStringLiteral("Array.prototype.map.call(document.querySelectorAll('span.vtspell'),"
                       "function (s) { return s.textContent; }).join(' ')"),
        10s);
    return result ? result->toString() : QStringLiteral("(no answer)");
}

}  // namespace

TEST(ProofingMarks, CheckSpellingAndProofingModeMarkTheMisspelledWords) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("proofingEnabled"));
    struct Case {
        const char* command;
    } cases[] = {{"vt_toggleSpellingFromMenu"}, {"toggleProofing"}};
    for (const Case& c : cases) {
        const QString path = testsupport::writeFile(testsupport::scratchDir() + "/draft.md",
                                                    "# Draft\n\nThiss sentense has wordz.\n\nThe cat sat.\n");
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        ASSERT_TRUE(window);
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->document() && !window->document()->renderTexts().html().isEmpty() &&
                                           !window->isPreviewLoading(); }, testsupport::kEndsWithin));
        MarkdownDocument* doc = window->document();
        VTDocumentCommands::performWindowCommand(*doc, QString::fromUtf8(c.command));
        if (QString::fromUtf8(c.command) == u"toggleProofing")
            VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("vt_toggleSpellingFromMenu"));
        EXPECT_TRUE(waitUntil([&] { return markedWords(window) == u"Thiss sentense wordz"; }, testsupport::kEndsWithin))
            << c.command << ": " << markedWords(window).toStdString();
        // Switched off, the marks go.
        VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("vt_toggleSpellingFromMenu"));
        EXPECT_TRUE(waitUntil([&] { return markedWords(window).isEmpty(); }, testsupport::kEndsWithin)) << c.command;
        window->close();
    }
    defaults.removeObjectForKey(QStringLiteral("proofingEnabled"));
    defaults.removeObjectForKey(QStringLiteral("isProofing"));
    defaults.removeObjectForKey(QStringLiteral("shouldCheckGrammar"));
}
