/*
 * Looks into the bench's preview page by running scripts in its web view. Text put on the bench
 * goes to the processor, and the processor's answer is the HTML the page shows; tests that need
 * particular HTML set that answer themselves. The page follows the text with a delay, so tests
 * wait for a word of the new content before asking further questions. The navigation policy is
 * tested by passing requests to the controller directly and reading what the prompter recorded.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "DingusTestSupport.h"
#include "app/styles/VTStyleManager.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

// Blocks for up to 60 seconds. A script that gives no result yields an invalid QVariant, which
// reads as 0, false or an empty string after conversion.
QVariant eval(VTDingusController& dingus, const QString& script) {
    return platform::runJavaScriptSync(dingus.previewWebView(), script, 60s).value_or(QVariant());
}

// A shown bench whose first render has reached the page.
struct PreviewBench : Bench {
    PreviewBench() : Bench(false) {
        dingus->setMarkdownText(QString());
        dingus->showWindow();
    }
    bool waitForPage(const QString& needle) {
        return waitUntil([&] {
            // The wrapper may not exist while the page is still loading; the condition then gives
            // an empty string and the wait goes on. The needle is looked for in the markup, so
            // class names match as well as text.
            return eval(*dingus, "document.getElementById('wrapper') ? "
                                 "document.getElementById('wrapper').innerHTML : ''")
                .toString()
                .contains(needle);
        }, testsupport::kEndsWithin);
    }
};

// Enough paragraphs above the edited one for a page taller than the view.
QString longText(const QString& word) {
    QStringList paragraphs;
    for (int i = 0; i < 120; ++i) paragraphs << QStringLiteral("Paragraph number %1").arg(i);
    // The edited paragraph has 120 others on each side. It starts out of view, and there is enough
    // page below it to scroll to it.
    paragraphs << "The quick " + word + " fox";
    for (int i = 0; i < 120; ++i) paragraphs << QStringLiteral("Closing paragraph %1").arg(i);
    return paragraphs.join("\n\n");
}

}  // namespace

TEST(DingusPreview, UpdatesInPlaceAndMarksTheFirstChange) {
    PreviewBench bench;
    // One p element for each paragraph, so changing one word changes exactly one element.
    bench.processor.answer = [](const QString& text) {
        const QStringList paragraphs = text.split("\n\n");
        QString html;
        for (const QString& p : paragraphs) html += "<p>" + p + "</p>\n";
        return html;
    };
    bench.putText(longText("brown"));
    ASSERT_TRUE(bench.waitForPage("brown"));
    // The first render after showing marks nothing.
    EXPECT_EQ(eval(*bench.dingus, "document.querySelectorAll('ins.diff-marker').length").toInt(), 0);
    EXPECT_TRUE(eval(*bench.dingus, "typeof emojify === 'function'").toBool());
    // A variable on the window object is lost when a page is reloaded, so finding it after the
    // second text shows that the page was updated in place.
    eval(*bench.dingus, "window.keptAcrossUpdates = 42; true");

    bench.putText(longText("green"));
    ASSERT_TRUE(bench.waitForPage("green"));
    EXPECT_EQ(eval(*bench.dingus, "window.keptAcrossUpdates").toInt(), 42);  // no reload
    // The marker goes in after the new text: wait for it (a loaded machine shows the text first).
    ASSERT_TRUE(waitUntil(
        [&] {
            return eval(*bench.dingus,
                        "document.querySelector('ins.diff-marker[data-counter=\"1\"]') !== null")
                .toBool();
        },
        10s));
    // The marker has to stand directly before the changed paragraph, not merely somewhere in the
    // page.
    EXPECT_TRUE(eval(*bench.dingus,
                     "document.querySelector('ins.diff-marker[data-counter=\"1\"]').nextSibling.textContent"
                     ".indexOf('The quick green') === 0")
                    .toBool());
    // The changed paragraph lies far below the first screen, so bringing it into view must leave a
    // scroll offset above 0.
    EXPECT_TRUE(waitUntil([&] { return eval(*bench.dingus, "window.scrollY").toDouble() > 0; }, 60s));
    // The marker belongs to the page alone and must not get into the HTML the bench keeps.
    EXPECT_EQ(bench.dingus->lastHTML().count("diff-marker"), 0);
}

TEST(DingusPreview, ShowsEmojiFromLocalData) {
    PreviewBench bench;
    bench.putText("Sleepy :zzz: and :heart:");
    ASSERT_TRUE(bench.waitForPage("g-emoji"));
    // Two emoji codes give two elements. With no img among them, the page has no pictures to fetch
    // for them.
    EXPECT_EQ(eval(*bench.dingus, "document.querySelectorAll('.g-emoji').length").toInt(), 2);
    EXPECT_EQ(eval(*bench.dingus, "document.querySelectorAll('img').length").toInt(), 0);
}

TEST(DingusPreview, ScriptInTheDocumentCannotMoveThePreview) {
    PreviewBench bench;
    // Passing the text through unchanged puts the document's own HTML on the page.
    bench.processor.answer = [](const QString& text) { return text; };
    bench.putText("<p id='here'>stay</p>");
    ASSERT_TRUE(bench.waitForPage("stay"));
    const QUrl page = bench.dingus->previewWebView()->url();
    eval(*bench.dingus, "window.location.href = 'https://example.com/'; true");
    eval(*bench.dingus, "window.location.href = 'file:///etc/passwd#x'; true");
    // A navigation starts after the script has returned, so the address is compared only after
    // giving it time to happen.
    testsupport::spin(500ms);
    EXPECT_EQ(bench.dingus->previewWebView()->url(), page);
    // The address must not go to the desktop either, because no link was clicked.
    EXPECT_TRUE(bench.prompter->openedExternal.isEmpty());
    EXPECT_TRUE(bench.waitForPage("stay"));
}

TEST(DingusPreview, TextFromElsewhereIsShownWithoutItsScripts) {
    PreviewBench bench;
    bench.processor.answer = [](const QString& text) { return text; };
    // HTML parsers close this comment at once, as an empty one, so the img behind it is a real
    // element. A filter that skipped everything up to the next comment end would leave its onerror
    // handler in place.
    const QString hostile = "<p>kept</p><!--><img src=x onerror=\"window.__pwned=1\">--><p>end</p>";
    bench.dingus->openWithOutsideText(hostile);
    ASSERT_TRUE(bench.waitForPage("end"));
    // Lets the page settle, so that a handler that did get through would have had time to set its
    // variable.
    ASSERT_TRUE(bench.waitForIdle());
    EXPECT_TRUE(bench.dingus->holdsOutsideText());
    const QString shown = eval(*bench.dingus, "document.getElementById('wrapper').innerHTML").toString();
    EXPECT_TRUE(shown.contains("kept"));
    EXPECT_FALSE(shown.contains("onerror")) << shown.toStdString();
    EXPECT_FALSE(eval(*bench.dingus, "window.__pwned === 1").toBool());

    // A file of the user's own is the bench's ordinary text again.
    bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(testsupport::scratchDir() + "/own.md"),
                                        QString("<p>own</p><img src=x onerror=\"window.__own=1\">"));
    // The flag follows the origin of the text now on the bench: opening a file clears it, and the
    // same kind of handler is then left in the page.
    EXPECT_FALSE(bench.dingus->holdsOutsideText());
    ASSERT_TRUE(bench.waitForPage("own"));
    EXPECT_TRUE(eval(*bench.dingus, "document.getElementById('wrapper').innerHTML").toString().contains("onerror"));
}

TEST(DingusPreview, NavigationPolicy) {
    Bench bench;
    using Type = platform::WebView::NavigationType;
    const QUrl page = bench.dingus->previewWebView()->url();
    // allowed is the answer given to the web view, external means the address went to the desktop,
    // and asks means an alert came first. Clicked web and mail links leave the view alone and open
    // outside, while the same web address reached without a click does nothing. A clicked file
    // link asks, and script or empty addresses are dropped.
    struct Case { QUrl url; Type type; bool ownLoad; bool allowed; bool external; bool asks; };
    const Case cases[] = {
        {QUrl("vantry-page://x/page.html"), Type::Other, true, true, false, false},
        {QUrl("https://example.com/"), Type::LinkClicked, false, false, true, false},
        {QUrl("mailto:someone@example.com"), Type::LinkClicked, false, false, true, false},
        {QUrl("https://example.com/"), Type::Other, false, false, false, false},
        {QUrl("https://example.com/"), Type::FormSubmitted, false, false, false, false},
        {QUrl("file:///tmp/other.md"), Type::LinkClicked, false, false, false, true},
        {QUrl("file:///tmp/other.md#x"), Type::Other, false, false, false, false},
        {QUrl("javascript:alert(1)"), Type::LinkClicked, false, false, false, false},
        {QUrl(), Type::LinkClicked, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The checks only look at whether these lists are empty, so entries from the previous case
        // have to go.
        bench.prompter->openedExternal.clear();
        bench.prompter->alerts.clear();
        bench.prompter->alertAnswers = {1};  // Cancel
        platform::WebView::NavigationRequest request;
        request.url = c.url;
        request.type = c.type;
        request.ownLoad = c.ownLoad;
        // User input is noted before each request, so the cases that open nothing are turned down
        // for their type or address and not for want of a click.
        bench.dingus->notePreviewUserInput();
        EXPECT_EQ(bench.dingus->previewNavigationPolicy(request), c.allowed) << c.url.toString().toStdString();
        EXPECT_EQ(!bench.prompter->openedExternal.isEmpty(), c.external) << c.url.toString().toStdString();
        EXPECT_EQ(!bench.prompter->alerts.isEmpty(), c.asks) << c.url.toString().toStdString();
    }
    // A jump within the page stays in it.
    QUrl jump = page;
    // The address differs from the page's own only in its fragment.
    jump.setFragment("section");
    platform::WebView::NavigationRequest request;
    request.url = jump;
    request.type = Type::LinkClicked;
    EXPECT_TRUE(bench.dingus->previewNavigationPolicy(request));
    // A confirmed file link opens with the desktop.
    bench.prompter->alertAnswers = {0};
    request.url = QUrl("file:///tmp/other.md");
    bench.dingus->notePreviewUserInput();
    // The view itself still refuses after the user agrees, since the file goes to the desktop and
    // the preview stays where it is.
    EXPECT_FALSE(bench.dingus->previewNavigationPolicy(request));
    EXPECT_EQ(bench.prompter->openedExternal, QList<QUrl>{QUrl("file:///tmp/other.md")});
    // A link navigation with no click of the user's behind it (page script) opens nothing.
    bench.prompter->openedExternal.clear();
    // A new bench, because input has already been noted on the first one. The request is still
    // marked as a clicked link, so only the absence of input can stop it.
    Bench fresh;
    request.url = QUrl("https://example.com/");
    EXPECT_FALSE(fresh.dingus->previewNavigationPolicy(request));
    EXPECT_TRUE(fresh.prompter->openedExternal.isEmpty());
}

TEST(DingusPreview, TheChosenStyleIsInjectedAndCleared) {
    PreviewBench bench;
    bench.putText("styled");
    ASSERT_TRUE(bench.waitForPage("styled"));
    const QString identifier = bench.dingus->currentStyleIdentifier();
    ASSERT_FALSE(identifier.isEmpty());
    const auto css = VTStyleManager::sharedManager().cssContentsForEntryIdentifier(identifier);
    // Checked before the contents are dereferenced below, and an empty style could not be told
    // from a cleared one.
    ASSERT_TRUE(css && !css->isEmpty());
    bench.dingus->applyCurrentStyleToPreview();
    // A missing element and an empty one both read as an empty string, so the last check holds
    // whether clearing removes the element or only its text.
    const QString probe = "(document.getElementById('dingus-style-override') || {}).textContent || ''";
    ASSERT_TRUE(waitUntil([&] { return eval(*bench.dingus, probe).toString() == *css; }));
    bench.dingus->setCurrentStyleIdentifier(VTStyleManager::kPreviewStyleNoneIdentifier);
    bench.dingus->applyCurrentStyleToPreview();
    EXPECT_TRUE(waitUntil([&] { return eval(*bench.dingus, probe).toString().isEmpty(); }));
}
