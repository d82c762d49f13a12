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
    // The script answers 'none' when the page has no mark, so a missing mark can be told from one
    // that is present but unpainted, which computes to rgba(0, 0, 0, 0). The tests below depend on
    // that difference.
    return evaluate(window, "(function(){var m=document.querySelector('#wrapper span.vthl.vtavoid');"
                            "return m ? getComputedStyle(m).backgroundColor : 'none';})()")
        .toString();
}

}  // namespace

// Follows one mark through its states by its background alone: a colour when painted, transparent
// when hidden, "none" once highlighting is off.
TEST(AvoidWordMarks, HighlightAvoidWordsHidesAndShowsThePaintedMarks) {
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    platform::defaults().setObject(QStringLiteral("really"), QStringLiteral("avoidWords"));
    // The text holds the avoid word once, so the first mark found is the one this test is about.
    const QString path = testsupport::writeFile(testsupport::scratchDir("avoid") + "/draft.md",
                                                "# Draft\n\nThis is really the end.\n");
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    // The page loads while events run, so the commands wait until its text is there. The script
    // checks document.body because an early evaluation may find no body yet.
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.body ? document.body.textContent : ''")
                                    .toString().contains("really the end"); }, 60s));
    MarkdownDocument& doc = *window->document();
    const QString transparent = QStringLiteral("rgba(0, 0, 0, 0)");

    // Keyword highlighting on: the word is marked and the mark is painted.
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("runJavaScriptHighlighter"));
    // Both values must be ruled out: "none" means the word is not marked yet, transparent means it
    // is marked without paint.
    ASSERT_TRUE(waitUntil([&] { const QString b = markBackground(*window); return b != "none" && b != transparent; }, 60s))
        << markBackground(*window).toStdString();
    ASSERT_TRUE(VTDocumentProofing::forDocument(&doc)->highlightMenuItemOn());

    // The menu command hides the marks (they stay in the page, unpainted), then shows them again.
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("highlightAvoidWords"));
    // Waiting for transparent and not for "none" proves that the span is still in the page after
    // hiding.
    EXPECT_TRUE(waitUntil([&] { return markBackground(*window) == transparent; }, 60s)) << markBackground(*window).toStdString();
    // Clearing the background is not enough, since a line under the word would still show. The
    // script has no null check and so needs the hidden span to exist.
    EXPECT_EQ(evaluate(*window, "getComputedStyle(document.querySelector('#wrapper span.vthl.vtavoid')).textDecorationLine")
                  .toString(),
              QStringLiteral("none"));
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("highlightAvoidWords"));
    EXPECT_TRUE(waitUntil([&] { const QString b = markBackground(*window); return b != "none" && b != transparent; }, 60s))
        << markBackground(*window).toStdString();

    // Switched off, the marks are gone.
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("runJavaScriptHighlighter"));
    // Here "none" is required: switching highlighting off takes the spans out, where hiding left
    // them in.
    EXPECT_TRUE(waitUntil([&] { return markBackground(*window) == "none"; }, 60s));
    previewtest::closeWindow(window);
}

// While keyword highlighting is on, text an edit on disk brings into the page (updated in place)
// is marked like the rest, words with pattern characters only as written; marks the writer hid
// stay hidden.
TEST(AvoidWordMarks, TextAnEditAddsIsMarkedToo) {
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    auto& defaults = platform::defaults();
    // Kept so that the end of the test can put the user default back as it was.
    const QVariant avoidWords = defaults.objectForKey(QStringLiteral("avoidWords"));
    // One entry a line. Read as a pattern, a.b would also match the "axb" in the text below, so
    // that word shows whether entries are taken literally.
    defaults.setObject(QStringLiteral("really\nC++\na.b"), QStringLiteral("avoidWords"));
    QString text = QStringLiteral("# Draft\n\nThis is really the end, in C++ and axb.\n");
    const QString path = testsupport::writeFile(testsupport::scratchDir("avoid-edit") + "/draft.md", text.toUtf8());
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    const auto marked = [&] {
        // Joins the marked texts in page order, so a single comparison checks their number, order
        // and spelling.
        return evaluate(*window, "Array.prototype.map.call(document.querySelectorAll('#wrapper span.vthl.vtavoid'),"
                                 "function(m){return m.textContent;}).join('|')")
            .toString();
    };
    const auto shows = [&](const char* words) {
        return evaluate(*window, "document.body ? document.body.textContent : ''").toString().contains(words);
    };
    ASSERT_TRUE(waitUntil([&] { return shows("really the end"); }, 60s));
    MarkdownDocument& doc = *window->document();
    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("runJavaScriptHighlighter"));
    // "axb" must be absent here.
    ASSERT_TRUE(waitUntil([&] { return marked() == "really|C++"; }, 60s)) << marked().toStdString();

    text += QStringLiteral("\nA new paragraph, really new, about a.b.\n");
    testsupport::writeFile(path, text.toUtf8());
    // The new text and its marks are awaited separately, so a failure tells a page that did not
    // update from one that was not marked again.
    ASSERT_TRUE(waitUntil([&] { return shows("new paragraph"); }, 60s));
    // The first two marks survive the update and are not doubled; the last two come from the added
    // paragraph.
    EXPECT_TRUE(waitUntil([&] { return marked() == "really|C++|really|a.b"; }, 60s)) << marked().toStdString();

    VTDocumentCommands::performWindowCommand(doc, QStringLiteral("highlightAvoidWords"));
    ASSERT_TRUE(waitUntil([&] { return markBackground(*window) == "rgba(0, 0, 0, 0)"; }, 60s));
    text += QStringLiteral("\nReally the last one.\n");
    testsupport::writeFile(path, text.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return shows("the last one"); }, 60s));
    // The entry is "really" and the page has "Really": matching ignores case, and the mark keeps
    // the page's spelling.
    EXPECT_TRUE(waitUntil([&] { return marked() == "really|C++|really|a.b|Really"; }, 60s)) << marked().toStdString();
    // The new mark was added while marks were hidden, and that must not bring the paint back.
    EXPECT_EQ(markBackground(*window), "rgba(0, 0, 0, 0)");

    previewtest::closeWindow(window);
    // An invalid value means the key was not set before, so it is removed instead of being stored
    // empty.
    if (avoidWords.isValid())
        defaults.setObject(avoidWords, QStringLiteral("avoidWords"));
    else
        defaults.removeObjectForKey(QStringLiteral("avoidWords"));
}
