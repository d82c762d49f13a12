// The preview's single-key navigation, as a reader uses it: keys pressed in a real preview
// window, and the palette's scripts that name the same keys; and the reading position kept
// when a save puts text in above the view.
#include <QApplication>
#include <QPointer>
#include <cmath>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPageCommands.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/document/VTPageReadiness.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using testsupport::g_schemesRegistered;

using previewtest::closeWindow;
using previewtest::evaluate;

// A result that is not a number reads as 0, so a wait for 0 does not by itself prove that the
// script ran.
double number(VTPreviewWindow& window, const QString& script) { return evaluate(window, script).toDouble(); }

// Sections of headings and paragraphs, long enough to scroll through many screens.
QString longText(int sections) {
    QString text;
    // Each section has one heading, an H1 when its number divides by three (0, 3, 6 and so on) and
    // an H3 otherwise. Paragraphs count from 0 to 7, so "Paragraph 7" of the last section is the
    // end of the text.
    for (int s = 0; s < sections; ++s) {
        text += QStringLiteral("%1 Section %2\n\n").arg(s % 3 == 0 ? "#" : "###").arg(s);
        for (int p = 0; p < 8; ++p)
            text += QStringLiteral("Paragraph %1 of section %2, with words enough to fill a line or two "
                                   "of the preview window at its width.\n\n").arg(p).arg(s);
    }
    return text;
}

// Gives null when the window does not open or the page is not ready in time. Callers pass text
// from the end of the document, so finding it means that the whole of it is there.
VTPreviewWindow* openShown(const QString& path, const QString& shows) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    // A fixed size keeps line wrapping and scroll distances alike from one run to the next.
    window->resize(800, 600);
    window->show();
    // Loaded content is not enough: the key library must be defined too, or the first keys pressed
    // would be lost.
    const bool ready = waitUntil(
        [&] {
            return VTPageReadiness::of(*window->document()).previewContentLoaded() &&
                   evaluate(*window,
                            "typeof jwerty !== 'undefined' && document.body.innerText.indexOf(" +
                                VTNSString::jsonStringLiteral(shows) + ") >= 0")
                       .toBool();
        },
        60s);
    return ready ? window : nullptr;
}

// The widget of the page that takes the keyboard.
QWidget* pageKeyTarget(VTPreviewWindow& window) {
    // The web view hands keyboard focus to an inner widget, and key events sent to the outer view
    // may not reach the page. The view itself is the fallback when it has no such proxy.
    auto* view = window.webView()->findChild<QWebEngineView*>();
    if (!view) return nullptr;
    return view->focusProxy() ? view->focusProxy() : view;
}

}  // namespace

TEST(PageKeys, EachKeyDoesWhatItsNameSaysInTheWindow) {
    const QString path = writeFile(scratchDir() + "/keys.md", longText(60).toUtf8());
    VTPreviewWindow* window = openShown(path, "Paragraph 7 of section 59");
    ASSERT_TRUE(window);
    QWidget* target = pageKeyTarget(*window);
    ASSERT_TRUE(target);
    target->setFocus();

    const auto y = [&] { return number(*window, "window.scrollY"); };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(target, key, mods);
    };
    // The heading a jump put at the top of the view (jumps leave a little room above it).
    const QString headingAtTop =
        "(function(){var hs=document.querySelectorAll('#wrapper h1,#wrapper h3');"
        "for(var i=0;i<hs.length;i++){var t=hs[i].getBoundingClientRect().top;if(t>=30&&t<=50)return hs[i].textContent;}"
        "return '';})()";
    // The largest value scrollY can reach. The minimum of 5000 leaves room for the later steps,
    // which scroll to 3000 and expect it to be reached exactly.
    const double bottom = number(*window, "document.documentElement.scrollHeight - window.innerHeight");
    ASSERT_GT(bottom, 5000);

    // Keys travel to the page's own process, so each effect is waited for rather than read at
    // once. The margin of 2 allows for fractions of a pixel at the end.
    press(Qt::Key_B);
    EXPECT_TRUE(waitUntil([&] { return y() >= bottom - 2; }, 10s)) << y();
    press(Qt::Key_T);
    EXPECT_TRUE(waitUntil([&] { return y() == 0; }, 10s)) << y();

    press(Qt::Key_J);
    ASSERT_TRUE(waitUntil([&] { return y() > 0; }, 10s));
    // The view started at 0, so the position after one J is the length of a plain step.
    const double step = y();
    press(Qt::Key_J, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return y() > step; }, 10s));
    // If J moved 60, Shift+J must add more than 120 and end beyond 180.
    EXPECT_GT(y() - step, 2 * step) << "a faster step is longer";
    const double before = y();
    press(Qt::Key_K);
    EXPECT_TRUE(waitUntil([&] { return y() < before; }, 10s));

    // Headings: the next one of any level, the next H1 (every third section), the previous one.
    evaluate(*window, "(function(){var hs=document.querySelectorAll('#wrapper h1,#wrapper h3');"
                      "window.scrollTo(0,hs[10].getBoundingClientRect().top+window.scrollY-40);})();1");
    // The scroll above leaves heading 10 at 40 pixels from the top, in the middle of the 30 to 50
    // band that headingAtTop looks in. Headings count from 0, so index 10 is Section 10.
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, headingAtTop).toString() == "Section 10"; }, 10s));
    // Each jump starts where the last one ended, so the order matters. From 10, the next heading
    // is 11; the next H1s are 12 and 15; the heading before 15 is 14; and the H1 before 14 is 12.
    const QList<std::pair<Qt::Key, QString>> jumps = {
        {Qt::Key_Period, "Section 11"}, {Qt::Key_Greater, "Section 12"},
        {Qt::Key_Greater, "Section 15"}, {Qt::Key_Comma, "Section 14"}, {Qt::Key_Less, "Section 12"}};
    for (const auto& jump : jumps) {
        const Qt::Key key = jump.first;
        const QString heading = jump.second;
        // Greater and Less are the shifted period and comma, and the page tells them apart by the
        // Shift key.
        press(key, key == Qt::Key_Greater || key == Qt::Key_Less ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, headingAtTop).toString() == heading; }, 10s))
            << heading.toStdString() << ", shown: " << evaluate(*window, headingAtTop).toString().toStdString();
    }

    // Tools the keys open: help, the contents panel, find, autoscroll, the zoomed overview.
    struct Toggle {
        Qt::Key key;
        const char* shown;
    };
    const QList<Toggle> toggles = {
        {Qt::Key_H, "!!document.getElementById('vt-help-hud')"},
        {Qt::Key_F, "!!Vantry.toc.showing"},
        {Qt::Key_S, "!!Vantry.autoscroll.scrolling"},
        {Qt::Key_Z, "!!Vantry.zoom.isZoomed"},
    };
    for (const Toggle& t : toggles) {
        // The tool must be off first, or the check after the key would pass without the key doing
        // anything.
        ASSERT_FALSE(evaluate(*window, t.shown).toBool()) << t.shown;
        target->setFocus();
        press(t.key);
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, t.shown).toBool(); }, 10s)) << t.shown;
        // Everything is closed so that the next tool starts from the plain page. Help has just a
        // toggle here, so it is called when the panel is present; otherwise the call would open
        // it.
        evaluate(*window, "Vantry.toc.hide();Vantry.autoscroll.stop();Vantry.zoom.zoomIn();"
                          "if(document.getElementById('vt-help-hud'))Vantry.keys.toggleHelp();1");
    }
    target->setFocus();
    press(Qt::Key_Slash);
    // A closed bar can remain in the page with its display set to none, so its presence alone does
    // not prove that it is open.
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(*window, "(function(){var b=document.getElementById('vt-find-bar');"
                                 "return !!b&&b.style.display!=='none';})()").toBool();
    }, 10s));

    // Bookmarks: one added where the view is, gone to from the top, cleared by the pair "x c".
    evaluate(*window, "document.activeElement && document.activeElement.blur && document.activeElement.blur();"
                      "var b=document.getElementById('vt-find-bar');if(b)b.style.display='none';1");
    // The script above took the focus out of the find field, where the letters below could be
    // typed as text instead of working as commands.
    target->setFocus();
    press(Qt::Key_T);
    ASSERT_TRUE(waitUntil([&] { return y() == 0; }, 10s));
    // From the top a jump to the bookmark could not be told from standing still, so the bookmark
    // is set well down the page.
    evaluate(*window, "window.scrollTo(0, 3000); 1");
    ASSERT_TRUE(waitUntil([&] { return y() == 3000; }, 10s));
    press(Qt::Key_QuoteLeft);
    ASSERT_TRUE(waitUntil([&] { return number(*window, "document.querySelectorAll('#wrapper b.bookmark').length") == 1; }, 10s));
    press(Qt::Key_T);
    ASSERT_TRUE(waitUntil([&] { return y() == 0; }, 10s));
    press(Qt::Key_N);
    // The bookmark belongs to a piece of text near the view, not to an exact offset, so the jump
    // may end somewhat short of 3000.
    EXPECT_TRUE(waitUntil([&] { return y() > 2500; }, 10s)) << y();
    // The two keys make one command and must come in this order with no other key between them.
    press(Qt::Key_X);
    press(Qt::Key_C);
    EXPECT_TRUE(waitUntil([&] { return number(*window, "document.querySelectorAll('#wrapper b.bookmark').length") == 0; }, 10s));

    // The palette's entries name the same keys.
    for (const QString& script : {QStringLiteral("if(typeof jwerty!=='undefined')jwerty.fire('b');"),
                                  QStringLiteral("if(typeof jwerty!=='undefined')jwerty.fire('t');")}) {
        // The script's own result is not used; the scroll position shows whether the key it names
        // was acted on. Bottom comes first, so the jump to the top has a distance to cover.
        window->webView()->runJavaScript(script);
        const bool toBottom = script.contains("'b'");
        EXPECT_TRUE(waitUntil([&] { return toBottom ? y() >= bottom - 2 : y() == 0; }, 10s)) << script.toStdString();
    }
    // These keys are checked for being bound, without being pressed.
    for (const char* key : {"t", "b", "j", "k", "shift+j", "shift+k", "period", "comma", "shift+period",
                            "shift+comma", "0", "n", "p", "shift+n", "shift+p", "h", "shift+i"})
        EXPECT_TRUE(evaluate(*window, QStringLiteral("jwerty.bound('%1')").arg(key)).toBool()) << key;
    closeWindow(window);
}

TEST(PageKeys, TextPutInAboveTheViewKeepsTheReadingPosition) {
    const QString text = longText(40);
    const QString path = writeFile(scratchDir() + "/insert.md", text.toUtf8());
    VTPreviewWindow* window = openShown(path, "Paragraph 7 of section 39");
    ASSERT_TRUE(window);
    // Gives the paragraph's distance from the top of the view, or -99999 when it is not found, a
    // value far enough from 100 to fail the checks below.
    const QString paragraphTop =
        "(function(){var ps=document.querySelectorAll('#wrapper p');for(var i=0;i<ps.length;i++)"
        "if(ps[i].textContent.indexOf('Paragraph 3 of section 30,')===0)return Math.round(ps[i].getBoundingClientRect().top);"
        "return -99999;})()";
    // scrollIntoView() puts the paragraph at the top edge, and scrolling back by 100 leaves it 100
    // pixels down, clear of the edge.
    evaluate(*window, "(function(){var ps=document.querySelectorAll('#wrapper p');for(var i=0;i<ps.length;i++)"
                      "if(ps[i].textContent.indexOf('Paragraph 3 of section 30,')===0){ps[i].scrollIntoView();"
                      "window.scrollBy(0,-100);}})();1");
    ASSERT_TRUE(waitUntil([&] { return std::abs(number(*window, paragraphTop) - 100) <= 2; }, 10s))
        << number(*window, paragraphTop);
    // The measured place is kept rather than the ideal 100, so the later comparison is not
    // loosened by the 2 pixels allowed above.
    const double top = number(*window, paragraphTop);

    // A save puts a section in near the top of the text.
    QString inserted = text;
    // The first match is the heading of Section 1 itself, as Section 10 comes later in the text.
    // The new text therefore goes in far above section 30.
    inserted.insert(inserted.indexOf("### Section 1"), "## Inserted\n\nA new paragraph.\n\nAnother new one.\n\n");
    writeFile(path, inserted.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.body.innerText.indexOf('Another new one') >= 0").toBool(); }, 60s));
    // The text above grew, so the scroll offset has to grow by the same height for the paragraph
    // to stay where the reader saw it.
    EXPECT_NEAR(number(*window, paragraphTop), top, 1.5);
    closeWindow(window);
}

// Find, as a writer uses it: Ctrl+F's command and typing straight away; every character typed
// lands in the page's find field, the first ones too.
TEST(PageKeys, FindTakesEveryCharacterTypedRightAfterItOpens) {
    const QString path = writeFile(scratchDir() + "/find.md", longText(20).toUtf8());
    VTPreviewWindow* window = openShown(path, "Paragraph 7 of section 19");
    ASSERT_TRUE(window);
    // Keyboard focus belongs to the active window, so typing has to wait until this one is active.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }, 10s));
    // The second word goes through the same steps after the bar was hidden, so opening it again is
    // covered too.
    for (const char* word : {"section", "Paragraph"}) {
        window->chrome()->showSearchField();
        QWidget* target = pageKeyTarget(*window);
        // There is deliberately no wait between opening the field and typing; a pause here would
        // hide the loss of the first characters.
        QTest::keyClicks(target, QString::fromLatin1(word));
        EXPECT_TRUE(waitUntil(
            [&] {
                // Until the field exists the empty object stands in for it, and its missing value
                // reads as an empty string instead of raising a script error.
                return evaluate(*window, "(document.getElementById('vt-find-input')||{}).value").toString() ==
                       QLatin1String(word);
            },
            10s))
            << word << ": " << evaluate(*window, "(document.getElementById('vt-find-input')||{}).value").toString().toStdString();
        evaluate(*window, "Vantry.find.hide(); true");
    }
    closeWindow(window);
}

// Show Boundaries of Included Files, as a writer uses it on a real render: each included file's
// box carries its file's name where the reader can see it, above anything else on the page.
TEST(IncludeBoundaries, EachIncludedFilesBoxShowsItsNameOnTop) {
    ASSERT_TRUE(g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    const QString folder = scratchDir("includes");
    writeFile(folder + "/part1.md", "## Part one\n\nThe first part's text, long enough to wrap across the page width "
                                    "of the preview window at its size.\n");
    writeFile(folder + "/part2.md", "## Part two\n\nThe second part's text.\n");
    // The included names are relative, and both parts lie in the same folder as the book.
    const QString path = writeFile(folder + "/book.md", "# Book\n\n<<[part1.md]\n\n<<[part2.md]\n\nThe end.\n");
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The second part is the later of the two includes, so its text shows that the render
            // got past the first one.
            return VTPageReadiness::of(*window->document()).previewContentLoaded() &&
                   evaluate(*window, "document.body.innerText.indexOf('The second part') >= 0").toBool();
        },
        60s));
    VTPageCommands::of(*window->document()).toggleIncludesChart();
    // Each label: its text, and whether the label itself is what is drawn at its middle.
    const QString labels = QStringLiteral(
        "Array.from(document.querySelectorAll('#vtincludechart .vt-include-label')).map(function(l){"
        "var r=l.getBoundingClientRect();window.scrollTo(0,Math.max(0,r.top+window.scrollY-100));"
        "r=l.getBoundingClientRect();var e=document.elementFromPoint(r.left+r.width/2,r.top+r.height/2);"
        "return l.textContent+(e===l||l.contains(e)?':seen':':hidden');}).join('|')");
    // A point on screen can be tested just while it is in view, so the script scrolls each label
    // to about 100 pixels from the top and measures it again. A label covered by something else
    // comes out as "hidden". The order is that of the includes in the book.
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, labels).toString() == "part1.md:seen|part2.md:seen"; }, 20s))
        << evaluate(*window, labels).toString().toStdString();
    closeWindow(window);
}
