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

// The marked words, in page order, as the user sees them: only those drawn with a line under.
QString markedWords(VTPreviewWindow* window) {
    // The class alone is not enough: a span counts here when its computed text decoration includes
    // an underline, so spans left in the page without that style read as unmarked. The texts are
    // joined with single spaces, which gives "Thiss sentense wordz" for the page below.
    const auto result = platform::runJavaScriptSync(
        window->webView(),
        QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('span.vtspell'),"
                       "function (s) { return getComputedStyle(s).textDecorationLine.indexOf('underline') >= 0; })"
                       ".map(function (s) { return s.textContent; }).join(' ')"),
        10s);
    // A call that yields no value becomes a text that is neither the expected words nor empty, so
    // it cannot pass for "the marks have gone" in the later wait for an empty string.
    return result ? result->toString() : QStringLiteral("(no answer)");
}

}  // namespace

TEST(ProofingMarks, CheckSpellingAndProofingModeMarkTheMisspelledWords) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("proofingEnabled"));
    // Each case names the command sent first; the whole cycle of opening, marking, unmarking and
    // closing then runs in a window of its own.
    struct Case {
        const char* command;
    } cases[] = {{"vt_toggleSpellingFromMenu"}, {"toggleProofing"}};
    for (const Case& c : cases) {
        // The three misspelled words share a sentence with "has", and the heading and last
        // paragraph hold known words, so the exact comparison below also fails on a mark too many.
        const QString path = testsupport::writeFile(testsupport::scratchDir() + "/draft.md",
                                                    "# Draft\n\nThiss sentense has wordz.\n\nThe cat sat.\n");
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        ASSERT_TRUE(window);
        window->resize(800, 600);
        window->show();
        // The document is tested first because the next conditions dereference it. Commands wait
        // until there is rendered HTML and the preview has stopped loading, since the marks are
        // made in that page.
        ASSERT_TRUE(waitUntil([&] { return window->document() && !window->document()->renderTexts().html().isEmpty() &&
                                           !window->isPreviewLoading(); }, testsupport::kEndsWithin));
        MarkdownDocument* doc = window->document();
        VTDocumentCommands::performWindowCommand(*doc, QString::fromUtf8(c.command));
        // Proofing Mode is followed by the spelling command, and the marks are expected after the
        // pair. In the other case the spelling command has been sent just once, so both cases
        // reach the same marked state here.
        if (QString::fromUtf8(c.command) == u"toggleProofing")
            VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("vt_toggleSpellingFromMenu"));
        // The marks are polled for, as they need not be there when the command returns. The
        // message asks the page again, and does so only on failure.
        EXPECT_TRUE(waitUntil([&] { return markedWords(window) == u"Thiss sentense wordz"; }, testsupport::kEndsWithin))
            << c.command << ": " << markedWords(window).toStdString();
        // Switched off, the marks go.
        VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("vt_toggleSpellingFromMenu"));
        EXPECT_TRUE(waitUntil([&] { return markedWords(window).isEmpty(); }, testsupport::kEndsWithin)) << c.command;
        window->close();
    }
    // The last two keys are not set by this test itself; they are removed along with the first so
    // that no proofing state is carried into later tests through the shared defaults.
    defaults.removeObjectForKey(QStringLiteral("proofingEnabled"));
    defaults.removeObjectForKey(QStringLiteral("isProofing"));
    defaults.removeObjectForKey(QStringLiteral("shouldCheckGrammar"));
}

// Keyword highlighting as the writer turns it on from the preview: every marked word is drawn
// with a colour behind it, each kind its own, and printing shows none of them.
TEST(ProofingMarks, HighlightedKeywordsArePaintedInTheirKindsColours) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The value comes first and the key second. Each list gets one word and the text below holds
    // each word once, which makes three the exact number of marks to wait for.
    defaults.setObject(QStringLiteral("very"), QStringLiteral("avoidWords"));
    defaults.setObject(QStringLiteral("utilize"), QStringLiteral("alternateWords"));
    defaults.setObject(QStringLiteral("draft"), QStringLiteral("highlightWords"));
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/keywords.md",
                                                "# Notes\n\nA very rough draft we utilize.\n");
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->document() && !window->document()->renderTexts().html().isEmpty() &&
                                       !window->isPreviewLoading(); }, testsupport::kEndsWithin));
    VTDocumentCommands::performWindowCommand(*window->document(), QStringLiteral("runJavaScriptHighlighter"));
    const auto painted = [&]() {
        // Each span gives one "word=colour" entry. Sorting puts draft before utilize and very,
        // whatever their order in the page.
        const auto result = platform::runJavaScriptSync(
            window->webView(),
            QStringLiteral("(function(){var out=[];document.querySelectorAll('span.vthl').forEach(function(s){"
                           "out.push(s.textContent+'='+getComputedStyle(s).backgroundColor);});"
                           "return out.sort().join('|');})()"),
            10s);
        return result ? result->toString() : QStringLiteral("(no answer)");
    };
    // Neither the words nor computed colours contain "=", so counting that sign counts the spans.
    // The "(no answer)" text has none and leads to another try.
    ASSERT_TRUE(waitUntil([&] { return painted().count('=') == 3; }, testsupport::kEndsWithin))
        << painted().toStdString();
    const QStringList marks = painted().split('|');
    QSet<QString> colours;
    for (const QString& mark : marks) {
        const QString colour = mark.section('=', 1);
        // This is the computed value of a background nobody has set, so a span that has the class
        // but no colour fails here.
        EXPECT_NE(colour, QStringLiteral("rgba(0, 0, 0, 0)")) << mark.toStdString();
        colours.insert(colour);
    }
    // The set drops repeats: three entries remain only if no two kinds share a colour.
    EXPECT_EQ(colours.size(), 3) << marks.join('|').toStdString();
    // The colours are a screen aid only.
    const auto printRule = platform::runJavaScriptSync(
        window->webView(),
        QStringLiteral("(function(){var s=document.getElementById('vt-keyword-marks');"
                       "return s && s.sheet && s.sheet.cssRules.length===1 && s.sheet.cssRules[0].media ?"
                       " s.sheet.cssRules[0].media.mediaText : 'none';})()"),
        10s);
    // The script answers "none" if the style element is absent, holds other than one rule, or that
    // rule has no media condition. With a single rule limited to "screen", the sheet has nothing
    // that applies in print.
    EXPECT_EQ(printRule ? printRule->toString() : QString(), QStringLiteral("screen"));
    window->close();
    for (const char* key : {"avoidWords", "alternateWords", "highlightWords", "autoHighlight"})
        defaults.removeObjectForKey(QString::fromLatin1(key));
}
