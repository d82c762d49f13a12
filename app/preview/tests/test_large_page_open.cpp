// Opening a large document: the page is served by the start of its body and takes the rest in
// after its first frame. It must end as the page served whole, and whatever the user does that
// needs the whole text while the rest is still to come (find, a link far down, export, print, a
// save) must see the whole text.
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTextDocument>
#include <QToolButton>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>
#include <functional>
#include <set>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/preview/RKSyntaxView.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStylePopupButton.h"
#include "app/preview/VTWindowChrome.h"
#include "app/processing/ProcessorChoice.h"
#include "app/styles/VTStyleWebControllers.h"
#include "platform/core/ProcessMemory.h"
#include "platform/ui/WebView.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTRenderTexts.h"
#include "app/pipeline/tests/HeldRenders.h"
#include "app/pipeline/VTKeptPageText.h"
#include "app/pipeline/VTOpenElementClosing.h"
#include "app/pipeline/VTSourcePositionMapping.h"
#include "platform/core/ProcessMemory.h"

using namespace std::chrono_literals;
using previewtest::closeWindow;
using previewtest::clickElement;
using previewtest::evaluate;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using Serving = VTPreviewWindow::LargePageServing;

// Serving set for one test, put back after it.
struct ServedAs {
    explicit ServedAs(Serving serving) { VTPreviewWindow::setLargePageServingForTesting(serving); }
    ~ServedAs() { VTPreviewWindow::setLargePageServingForTesting(Serving::ByItsStart); }
};

// Far beyond the start a page is served by: a note referenced at the top and written at the
// end, headings all along, a paragraph found only far down.
QString largeText(const QString& top) {
    QString t = "Top paragraph " + top + " with a note[^first].\n\n";
    for (int i = 0; i < 14000; ++i) {
        if (i % 60 == 0) t += QStringLiteral("## Part %1\n\n").arg(i / 60);
        t += QStringLiteral("Paragraph %1 of the long text, with *some* words.\n\n").arg(i);
    }
    return t + "The far needle paragraph.\n\n[^first]: The note, far below.\n";
}

// Short paragraphs, then long ones: a start dense in nodes over a rest that has few. Either part
// may be empty (a text of long paragraphs only has too few nodes for the page to group them).
QString mixedText(int shortOnes, int longOnes) {
    QString t = "Top paragraph with a note[^first].\n\n";
    for (int i = 0; i < shortOnes; ++i) t += QStringLiteral("Paragraph %1 of the long text, with *some* words.\n\n").arg(i);
    const QString words = QStringLiteral("many words of a long paragraph ").repeated(35);
    for (int i = 0; i < longOnes; ++i) t += QStringLiteral("Long paragraph %1, %2end.\n\n").arg(i).arg(words);
    return t + "The far needle paragraph.\n\n[^first]: The note, far below.\n";
}

// The long text with a note on each of its first paragraphs: a notes list thousands of notes long.
QString notedText(int notes) {
    QString t = QStringLiteral("Top paragraph.\n\n");
    for (int i = 0; i < 14000; ++i) {
        if (i % 60 == 0) t += QStringLiteral("## Part %1\n\n").arg(i / 60);
        t += QStringLiteral("Paragraph %1 of the long text, with *some* words").arg(i);
        if (i < notes) t += QStringLiteral(" and a note[^n%1]").arg(i + 1);
        t += QStringLiteral(".\n\n");
    }
    for (int i = 1; i <= notes; ++i) t += QStringLiteral("[^n%1]: Far note %1 text.\n\n").arg(i);
    return t;
}

// Short lists all along the start, so that where the start ends a line that starts with a tag
// stands inside one of them, then the long text.
QString listsFirstText() {
    QString t;
    for (int i = 0; i < 600; ++i) t += QStringLiteral("Paragraph %1.\n\n- a\n- b\n- c\n- d\n- e\n- f\n- g\n- h\n\n").arg(i);
    return t + largeText("one");
}

// The widget the page takes the reader's keys from, focused (null when there is none).
QWidget* focusedPage(VTPreviewWindow& window) {
    auto* engine = window.webView()->findChild<QWebEngineView*>();
    if (!engine) return nullptr;
    QWidget* keys = engine->focusProxy() ? engine->focusProxy() : engine;
    keys->setFocus();
    return keys;
}

// Whether the view's scroll has come to rest: where it stood at the last ask (y, updated), a
// quarter of a second before.
bool scrollRests(VTPreviewWindow& window, double& y) {
    const double now = evaluate(window, "window.scrollY").toDouble();
    const bool still = now == y;
    y = now;
    if (!still) testsupport::spin(250ms);
    return still;
}

const char* const kRestToCome = "!!(window.Vantry&&Vantry.farPart&&Vantry.farPart.pending())";
const char* const kHoldsFarText = "document.getElementById('wrapper').textContent.indexOf('far needle')>=0";

// What the user sees and exports get (as the page update tests read them): the document's part
// of the page without first-change markers and the groups' passing layout state.
QString snapshot(VTPreviewWindow& window) {
    return evaluate(window,
                    "(function(){var w=document.getElementById('wrapper');if(!w)return 'no wrapper';"
                    "function clean(html){var d=document.createElement('div');d.innerHTML=html;"
                    "d.querySelectorAll('ins.diff-marker').forEach(function(m){m.remove();});"
                    "d.querySelectorAll('vt-group').forEach(function(g){g.classList.remove('vt-later','vt-fit');"
                    "g.style.removeProperty('--vt-gap');if(!g.getAttribute('style'))g.removeAttribute('style');});"
                    "d.querySelectorAll('[class=\"\"]').forEach(function(e){e.removeAttribute('class');});"
                    "return d.innerHTML;}"
                    "return JSON.stringify({shown:clean(w.innerHTML),exported:clean(Vantry.document.getHTML())});})()")
        .toString();
}

// Whether the page has its rest in and no run waits for its batches (runs a save left far from
// the view wait for the view, and are laid out as it nears them).
bool laidOutWhole(VTPreviewWindow& window) {
    return evaluate(window, QStringLiteral("!(%1)&&!!window.Vantry&&!Vantry.position.layingOut()").arg(kRestToCome))
        .toBool();
}

// The held rest taken in while the reader's input always waits (as the engine reports it), the
// page's batches of layout after it counted (batchesCounted) until it is laid out whole. Answers
// the runs left for later once the rest was in (all but those in and near the view; 0 when the
// page did not get there).
int takeHeldRestCountingBatches(VTPreviewWindow& window) {
    if (!waitUntil([&] { return evaluate(window, kRestToCome).toBool(); }, testsupport::kEndsWithin) ||
        !evaluate(window, "(function(){navigator.scheduling.isInputPending=function(){return true;};"
                          "window.__vtBatches=0;new PerformanceObserver(function(l){l.getEntries().forEach("
                          "function(e){if(e.name==='vt-later-prepare')window.__vtBatches++;});})"
                          ".observe({entryTypes:['measure']});Vantry.farPart.now();"
                          "window.__vtLater=Vantry.util.laterGroups().length;return true;})()")
             .toBool() ||
        !waitUntil([&] { return laidOutWhole(window); }, testsupport::kEndsWithin))
        return 0;
    const int groups = evaluate(window, "document.querySelectorAll('#wrapper > vt-group').length").toInt();
    const int later = evaluate(window, "window.__vtLater").toInt();
    EXPECT_GT(groups, 20);
    EXPECT_GT(later, groups / 2);
    return later;
}
int batchesCounted(VTPreviewWindow& window) {
    return evaluate(window, "window.__vtBatches").toInt();
}

VTPreviewWindow* open(const QString& path) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(testsupport::g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    const bool ready = waitUntil(
        [&] {
            return VTPageReadiness::of(*window->document()).previewContentLoaded() &&
                   evaluate(*window,
                            "typeof Vantry==='object'&&!!document.getElementById('wrapper')")
                       .toBool();
        },
        60s);
    return ready ? window : nullptr;
}

// The page's height with the text served whole and laid out whole (-1 when it was not).
double heightServedWhole(const QString& text) {
    ServedAs whole(Serving::Whole);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/whole.md", text.toUtf8()));
    if (!window) return -1;
    const double height = waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin)
                              ? evaluate(*window, "document.documentElement.scrollHeight").toDouble()
                              : -1;
    closeWindow(window);
    return height;
}

QString wholePageSnapshot(const QString& text) {
    ServedAs whole(Serving::Whole);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/whole.md", text.toUtf8()));
    if (!window) return QStringLiteral("the whole page did not load");
    waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin);
    const QString shot = snapshot(*window);
    closeWindow(window);
    return shot;
}

}  // namespace

// The rest comes in by itself after the first frame, and the page ends as the page served whole,
// grouped as it groups or not at all; also when markup far down leaves the body uncut into pieces,
// or when the rest holds too few nodes for the groups a dense start came in (the page is then
// loaded whole). A body with a script or a diagram anywhere is served whole from the start.
TEST(LargePageOpen, APageServedByItsStartEndsAsThePageServedWhole) {
    struct Case {
        const char* name;
        QString text;
        const char* takenBy;  // what took the rest in; "" when it was served whole after all
    };
    const QList<Case> cases = {
        {"a long text", largeText("one"), "frame"},
        {"escapes, quotes and characters beyond the basic plane far down",
         largeText("one") + QString::fromUtf8("\nFar: 100% sure, %41 stays, \"quoted\" 'twice', back\\slash\\\\, "
                                              "a line\u2028separated, \U0001D11E clef, \u00e9t\u00e9.\n"),
         "frame"},
        // (Escapes that decode: a run read as percent-encoded would show "A and %".)
        {"per cent escapes alone far down", largeText("one") + "\nFar: %41 and %25 stay as written.\n", "frame"},
        {"a stray end tag far down", largeText("one") + "\n</div>\n\nParagraph after it.\n", ""},
        {"a script far down, in capitals", largeText("one") + "\n<SCRIPT>document.title = 'far';</SCRIPT>\n", ""},
        {"the diagram renderer named far down, in capitals", largeText("one") + "\nDrawn with MERMAID.\n", ""},
        {"long paragraphs, too few for groups", mixedText(0, 520), "frame"},
        {"a dense start over a rest of few nodes", mixedText(700, 480), ""},
        {"lists where the start ends", listsFirstText(), "frame"},
    };
    for (const Case& c : cases) {
        const QString whole = wholePageSnapshot(c.text);
        ASSERT_TRUE(whole.contains("far needle")) << c.name << ": " << whole.left(200).toStdString();

        VTPreviewWindow* window = open(writeFile(scratchDir() + "/doc.md", c.text.toUtf8()));
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(*window, kHoldsFarText).toBool() && laidOutWhole(*window);
        }, testsupport::kEndsWithin)) << c.name;
        EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString(), c.takenBy) << c.name;
        EXPECT_EQ(snapshot(*window).toStdString(), whole.toStdString()) << c.name;
        // (A grouped page's notes list, where the wrapper holds one, stands in a run of its own, its last.)
        EXPECT_TRUE(evaluate(*window, "(function(){var d=document.querySelector('#wrapper div.footnotes'),g=d&&d.parentNode;"
                                      "return !d||g.localName!=='vt-group'||(g.childElementCount===1&&!g.nextElementSibling);})()")
                        .toBool())
            << c.name;
        closeWindow(window);
    }
}

// Once the rest is in, the far runs are laid out while still marked (unpainted), then all shown
// at once, in one task: the frames meanwhile paint no more than the runs in view, however long the
// page. The page then has the height of the page served whole, the reader reaches its end, and
// once its runs are kept each to itself, while nothing happens the page does nothing: no node
// changes, no place is read.
TEST(LargePageOpen, TheFarRunsAreShownAtOnceAndThePageRestsOnceLaidOutWhole) {
    const QString text = largeText("one");
    const double wholeHeight = heightServedWhole(text);
    ASSERT_GT(wholeHeight, 0);
    ServedAs held(Serving::ByItsStartHeld);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/doc.md", text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    // Every task that shows far runs (takes their mark away) is counted.
    ASSERT_TRUE(evaluate(*window,
                         "(function(){window.__vtShowings=0;new MutationObserver(function(l){"
                         "if(l.some(function(r){return /vt-later/.test(r.oldValue||'')&&"
                         "!r.target.classList.contains('vt-later');}))window.__vtShowings++;}).observe("
                         "document.getElementById('wrapper'),{attributes:true,attributeFilter:['class'],"
                         "attributeOldValue:true,subtree:true});return Vantry.farPart.now();})()")
                    .toBool());
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    EXPECT_GT(evaluate(*window, "document.querySelectorAll('#wrapper > vt-group').length").toInt(), 8);
    EXPECT_EQ(evaluate(*window, "window.__vtShowings").toInt(), 1);
    EXPECT_EQ(evaluate(*window, "document.documentElement.scrollHeight").toDouble(), wholeHeight);
    // Its runs are then kept each to itself a share at a time, which ends and moves nothing.
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "!Vantry.position.fitting()").toBool(); }, testsupport::kEndsWithin));
    EXPECT_EQ(evaluate(*window, "document.documentElement.scrollHeight").toDouble(), wholeHeight);
    // From now on every change of the page and every place read is counted.
    ASSERT_TRUE(evaluate(*window,
                         "(function(){window.__vtWork=0;new MutationObserver(function(l){window.__vtWork+=l.length;})"
                         ".observe(document.documentElement,{attributes:true,childList:true,characterData:true,subtree:true});"
                         "var read=Element.prototype.getBoundingClientRect;"
                         "Element.prototype.getBoundingClientRect=function(){window.__vtWork++;return read.call(this);};"
                         "return true;})()")
                    .toBool());
    EXPECT_FALSE(waitUntil([&] { return evaluate(*window, "window.__vtWork").toInt() > 0; }, 2s))
        << evaluate(*window, "window.__vtWork").toInt();
    // The reader goes to the end: the far paragraph is in view.
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(*window, "(function(){window.scrollTo(0,document.documentElement.scrollHeight);"
                                 "var p=Array.prototype.filter.call(document.querySelectorAll('#wrapper p'),function(e){"
                                 "return e.textContent.indexOf('far needle')>=0;})[0];if(!p)return false;"
                                 "var b=p.getBoundingClientRect();return b.bottom>0&&b.top<window.innerHeight;})()")
            .toBool();
    }, testsupport::kEndsWithin));
    closeWindow(window);
}

// A page reloaded while read far down is served by its start again: the place it restores takes
// the rest in at once, as it comes, and the page shows the place and ends as the page served whole.
TEST(LargePageOpen, APlaceFarDownRestoredAtAReloadTakesTheRestAsItComes) {
    const QString text = largeText("one");
    const QString whole = wholePageSnapshot(text);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/reload.md", text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    const double far = evaluate(*window, "(function(){var p=Array.prototype.filter.call(document.querySelectorAll("
                                         "'#wrapper p'),function(e){return e.textContent.indexOf('Paragraph 12000 ')===0;})[0];"
                                         "window.scrollTo(0,p.getBoundingClientRect().top+window.scrollY);"
                                         "return window.scrollY;})()")
                           .toDouble();
    ASSERT_GT(far, 10000);
    // As a window of the last session is given the place its reader left it at.
    window->restoreScrollOrigin(QPointF(0, far));
    window->document()->flags().setHardRefresh(true);
    window->updatePreviewWindow();
    ASSERT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::Full);
    ASSERT_TRUE(waitUntil(
        [&] {
            return VTPageReadiness::of(*window->document()).previewContentLoaded() &&
                   !window->isPreviewLoading() &&
                   evaluate(*window, "window.scrollY").toDouble() == far;
        },
        testsupport::kEndsWithin))
        << evaluate(*window, "window.scrollY").toDouble();
    EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), "position");
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    EXPECT_EQ(snapshot(*window).toStdString(), whole.toStdString());
    closeWindow(window);
}

// While the rest waits in the page, each thing the user does that needs the whole text gets it.
TEST(LargePageOpen, WhatNeedsTheWholeTextTakesTheRestInFirst) {
    ServedAs held(Serving::ByItsStartHeld);
    const QString type = "var i=document.getElementById('vt-find-input');i.value='far needle';"
                         "i.dispatchEvent(new Event('input',{bubbles:true}));true";
    struct Case {
        const char* name;
        // Does what the user does; true when the user got what the whole text gives.
        std::function<bool(VTPreviewWindow&, const QString& path)> act;
    };
    const QList<Case> cases = {
        {"the find bar",
         [&](VTPreviewWindow& w, const QString&) {
             w.chrome()->showSearchField();
             evaluate(w, type);
             return evaluate(w, "document.getElementById('vt-find-count').textContent").toString() == "1 of 1";
         }},
        {"a click on the note's reference, the note far below",
         [](VTPreviewWindow& w, const QString&) {
             if (!clickElement(w, "a.footnote")) return false;
             return waitUntil([&] {
                 return evaluate(w, "(function(){var a=document.querySelector('a.footnote');"
                                    "var n=document.getElementById(decodeURIComponent(a.hash.slice(1)));"
                                    "if(!n)return false;var r=n.getBoundingClientRect();"
                                    "return r.bottom>0&&r.top<window.innerHeight;})()")
                     .toBool();
             }, testsupport::kEndsWithin);
         }},
        {"the body export takes",
         [](VTPreviewWindow& w, const QString&) {
             return evaluate(w, "Vantry.document.getHTML()").toString().contains("far needle");
         }},
        {"the body print and PDF take",
         [](VTPreviewWindow& w, const QString&) {
             return evaluate(w, "Vantry.document.getHTMLForPDFExport()").toString().contains("far needle");
         }},
        {"a save far down", [](VTPreviewWindow& w, const QString& path) {
             // The file watch alone picks it up.
             writeFile(path, QString(largeText("one")).replace("far needle paragraph", "far needle saved").toUtf8());
             return waitUntil([&] {
                 return evaluate(w, "document.getElementById('wrapper').textContent.indexOf('saved')>=0")
                     .toBool();
             }, testsupport::kEndsWithin);
         }},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(scratchDir() + "/held.md", largeText("one").toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin))
            << c.name;
        ASSERT_FALSE(evaluate(*window, kHoldsFarText).toBool()) << c.name;
        EXPECT_TRUE(c.act(*window, path)) << c.name;
        EXPECT_FALSE(evaluate(*window, kRestToCome).toBool()) << c.name;
        EXPECT_TRUE(evaluate(*window, kHoldsFarText).toBool()) << c.name;
        closeWindow(window);
    }
    // The save ends as the saved text served whole.
    const QString saved = wholePageSnapshot(largeText("two"));
    {
        ServedAs again(Serving::ByItsStartHeld);
        const QString path = writeFile(scratchDir() + "/held.md", largeText("one").toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
        writeFile(path, largeText("two").toUtf8());
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
        EXPECT_EQ(snapshot(*window).toStdString(), saved.toStdString());
        closeWindow(window);
    }
}

// The mini map's overlay, shown over a fresh large page, has the page report where its view is
// (and its bookmark marks painted): that needs none of the text still to come, which keeps coming
// a run at a time instead of all at once in one long task that holds every key and scroll back.
TEST(LargePageOpen, TheMiniMapsReportOfTheViewLeavesTheRestToCome) {
    ServedAs held(Serving::ByItsStartHeld);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/map.md", largeText("one").toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    // As the overlay's showing has the page do it.
    evaluate(*window, "document.body.classList.add('vtnativeoverlay');Vantry.bookmarks.highlight();"
                      "Vantry.bookmarks.update();Vantry.bookmarks.restoreAfterSkippedCapture();true");
    EXPECT_TRUE(evaluate(*window, kRestToCome).toBool());
    EXPECT_FALSE(evaluate(*window, kHoldsFarText).toBool());
    EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), "");
    // What does need it still takes it.
    EXPECT_TRUE(evaluate(*window, "Vantry.document.getHTML()").toString().contains("far needle"));
    EXPECT_FALSE(evaluate(*window, kRestToCome).toBool());
    closeWindow(window);
}

// End pressed on a freshly opened large page, while its rest is still to come, shows the text's
// end at once, in the next frame, and the text's end is still what the view shows once the rest
// is in (the view does not follow the page meanwhile); a reader who went back up since stays
// there (at the top, or a page or two up: on the same paragraph, where it stood, also as the far
// runs are laid out under it), and a save meanwhile ends as the
// saved text served whole. The rest comes in run by run without a walk of the whole page for its
// headings at each run, and where the view's heading is looked up asks few headings their place.
TEST(LargePageOpen, EndWhileTheRestIsToComeShowsTheTextsEnd) {
    const char* const farInView =
        "(function(){var p=Array.prototype.filter.call(document.querySelectorAll('#wrapper p'),function(e){"
        "return e.textContent.indexOf('far needle')>=0;})[0];if(!p)return false;"
        "var b=p.getBoundingClientRect();return b.bottom>0&&b.top<window.innerHeight;})()";
    // Whether a frame showed the far paragraph, as written, while the rest was still to come.
    const QString watchEarlyEnd =
        QStringLiteral("(function(){window.__vtEndEarly=false;(function look(){if(!Vantry.farPart.pending())return;"
                       "if(%1&&document.body.textContent.indexOf('paragraph, all 100% of it.')>=0){"
                       "window.__vtEndEarly=true;return;}requestAnimationFrame(look);})();return true;})()")
            .arg(farInView);
    // Its last paragraph with a per cent sign, which the rest's text comes with escaped.
    const auto text = [](const char* top) {
        return largeText(top).replace("The far needle paragraph.", "The far needle paragraph, all 100% of it.");
    };
    // The paragraph at the view's top, as hit (the first below the line between two).
    const char* const atTop =
        "(function(){for(var y=40;y<200;y+=4){var e=document.elementFromPoint(window.innerWidth/2,y);"
        "e=e&&e.closest('p,li,h2');if(e)return e.textContent;}return '';})()";
    // Where the paragraph of that text stands in the view (the end shown ahead included).
    const auto topOf = [](VTPreviewWindow& w, const QString& paragraph) {
        return evaluate(w, QStringLiteral("(function(t){var p=Array.prototype.filter.call(document.querySelectorAll("
                                          "'#wrapper p,[data-vt-tail] p'),function(e){return e.textContent===t;})[0];"
                                          "return p?p.getBoundingClientRect().top:-1e9;})(%1)")
                               .arg(VTStyleWeb::javaScriptStringLiteral(paragraph)))
            .toDouble();
    };
    enum class Then { Nothing, Home, Up, Save };
    const QString whole[] = {wholePageSnapshot(text("one")), wholePageSnapshot(text("two"))};
    for (const Then then : {Then::Nothing, Then::Home, Then::Up, Then::Save}) {
        SCOPED_TRACE(then == Then::Nothing ? "End"
                     : then == Then::Home  ? "End, then Home"
                     : then == Then::Up    ? "End, then two pages up"
                                           : "End, then a save");
        ServedAs held(Serving::ByItsStartHeld);
        const QString path = writeFile(scratchDir() + "/end.md", text("one").toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window);
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
        // Walks of the whole page for its headings, and headings asked where they are.
        ASSERT_TRUE(evaluate(*window,
                             "(function(){window.__vtWalks=0;window.__vtHeadingReads=0;"
                             "var all=Element.prototype.querySelectorAll,read=Element.prototype.getBoundingClientRect;"
                             "Element.prototype.querySelectorAll=function(s){if(this.id==='wrapper'&&/h1/.test(s))"
                             "window.__vtWalks++;return all.apply(this,arguments);};"
                             "Element.prototype.getBoundingClientRect=function(){if(/^H[1-6]$/.test(this.tagName))"
                             "window.__vtHeadingReads++;return read.apply(this,arguments);};return true;})()")
                        .toBool());
        ASSERT_TRUE(evaluate(*window, watchEarlyEnd).toBool());
        QWidget* keys = focusedPage(*window);
        ASSERT_TRUE(keys);
        QTest::keyClick(keys, Qt::Key_End);
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.scrollY").toDouble() > 0; }, testsupport::kEndsWithin));
        if (then == Then::Home) {
            QTest::keyClick(keys, Qt::Key_Home);
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.scrollY").toDouble() == 0; },
                                  testsupport::kEndsWithin));
        } else if (then == Then::Save) {
            writeFile(path, text("two").toUtf8());
        }
        QString read;
        double readTop = 0;
        // Where the keys' scroll comes to rest: the same place a few frames apart.
        double y = -1;
        const auto rests = [&] { return scrollRests(*window, y); };
        if (then == Then::Up) {
            ASSERT_TRUE(waitUntil(rests, testsupport::kEndsWithin));
            const double end = y;
            // On a loaded machine two Page Ups pressed right after End have now and then left the
            // view where it was: pressed again then, as a reader would.
            for (int tries = 0; tries < 3 && y > end - 600; ++tries) {
                for (int i = 0; i < 2; ++i) QTest::keyClick(keys, Qt::Key_PageUp);
                // The paragraph at the top as the scroll comes to rest (read a task later, it was
                // once in many loaded runs none for a moment).
                ASSERT_TRUE(waitUntil(
                    [&] {
                        if (!rests()) return false;
                        read = evaluate(*window, atTop).toString();
                        readTop = topOf(*window, read);
                        return !read.isEmpty();
                    },
                    testsupport::kEndsWithin))
                    << y;
            }
            ASSERT_LT(y, end - 600) << "the keys went " << end - y << " px up";
        }
        ASSERT_TRUE(waitUntil([&] { return !evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
        EXPECT_LE(evaluate(*window, "window.__vtWalks").toInt(), 1);
        if (then == Then::Home) {
            // Two round trips through the page: a jump to the end would have been made by now.
            evaluate(*window, "1");
            evaluate(*window, "1");
            EXPECT_EQ(evaluate(*window, "window.scrollY").toDouble(), 0);
        } else if (then == Then::Up) {
            EXPECT_EQ(evaluate(*window, atTop).toString().toStdString(), read.toStdString());
            // Where it stood, to the engine's whole pixels, also once the far runs are laid out.
            ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
            EXPECT_EQ(evaluate(*window, atTop).toString().toStdString(), read.toStdString());
            EXPECT_NEAR(topOf(*window, read), readTop, 2) << read.toStdString();
        } else if (then == Then::Nothing) {
            EXPECT_TRUE(evaluate(*window, "window.__vtEndEarly").toBool());
            EXPECT_TRUE(waitUntil([&] { return evaluate(*window, farInView).toBool(); }, testsupport::kEndsWithin))
                << evaluate(*window, "[window.scrollY,window.innerHeight,document.documentElement.scrollHeight].join(' ')")
                       .toString()
                       .toStdString();
            // One look-up of the view's heading at the end of a page with 234 headings.
            ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
            evaluate(*window, "window.__vtHeadingReads=0;window.scrollBy(0,-5);1");
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.__vtHeadingReads").toInt() > 0; },
                                  testsupport::kEndsWithin));
            EXPECT_LT(evaluate(*window, "window.__vtHeadingReads").toInt(), 40);
        }
        // Nothing of the end shown ahead stays: the page is the text's, served whole.
        const QString& served = whole[then == Then::Save ? 1 : 0];
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == served; }, testsupport::kEndsWithin);
        EXPECT_EQ(snapshot(*window).toStdString(), served.toStdString());
        EXPECT_EQ(evaluate(*window, "document.querySelectorAll('#wrapper').length").toInt(), 1);
        closeWindow(window);
    }
}

// End pressed while the rest is still to come, before the page has even its text (a slow
// machine: served late), with the text in but not its runs, or after a save of the start, shows
// the text's end at once (from what came with the page, or from the saved text's last run's end
// alone): its last notes, numbered on from
// where they stand in the long notes list. Once the rest is in, the view is at the text's end and
// the page is the one served whole.
TEST(LargePageOpen, EndWhileTheRestIsToComeShowsTheLastNotesNumberedOn) {
    constexpr int kNotes = 3000;
    QString text = "Top paragraph with a note[^n0].\n\n";
    for (int i = 1; i < 14000; ++i)
        text += i < kNotes ? QStringLiteral("Paragraph %1 with a note[^n%1].\n\n").arg(i)
                           : QStringLiteral("Paragraph %1 of the long text, with *some* words.\n\n").arg(i);
    for (int i = 0; i < kNotes; ++i)
        text += i + 1 < kNotes ? QStringLiteral("[^n%1]: Note %1 of the text.\n").arg(i)
                               : QStringLiteral("[^n%1]: The last note.\n").arg(i);
    // A save of the text's start while the rest is to come: the page then has no end served with
    // it, and makes the end from the saved text's last run.
    const QString saved = QString(text).replace("Top paragraph", "Saved top paragraph");
    const QString whole = wholePageSnapshot(text), wholeSaved = wholePageSnapshot(saved);
    // The last note in view, and the number its list shows it by.
    const char* const lastNote =
        "(function(){var l=Array.prototype.filter.call(document.querySelectorAll('li'),function(e){"
        "return e.textContent.indexOf('The last note.')>=0;});var e=l[l.length-1];if(!e)return 0;"
        "var b=e.getBoundingClientRect();if(!(b.bottom>0&&b.top<window.innerHeight))return 0;"
        "var n=parseInt(e.parentNode.getAttribute('start'),10)||1;"
        "for(var k=e.previousElementSibling;k;k=k.previousElementSibling)if(k.localName==='li')n++;return n;})()";
    const char* const textIn = "performance.getEntriesByName('vt-far-part-fetched').length>0";
    enum class Before { TextLate, TextIn, Save };
    for (const Before before : {Before::TextLate, Before::TextIn, Before::Save}) {
        const bool late = before == Before::TextLate;
        SCOPED_TRACE(late                       ? "before the rest's text has come"
                     : before == Before::TextIn ? "with the rest's text in"
                                                : "after a save of the start");
        ServedAs as(late ? Serving::ByItsStartRestLate : Serving::ByItsStartHeld);
        const QString path = writeFile(scratchDir() + "/notes.md", text.toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window);
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
        if (!late) {
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, textIn).toBool(); }, testsupport::kEndsWithin));
        }
        if (before == Before::Save) {
            writeFile(path, saved.toUtf8());
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.getElementById('wrapper').textContent"
                                                                 ".indexOf('Saved top paragraph')>=0").toBool(); },
                                  testsupport::kEndsWithin));
            ASSERT_TRUE(evaluate(*window, kRestToCome).toBool());
        }
        // The number a frame showed the last note by while the rest was to come (and its text too).
        ASSERT_TRUE(evaluate(*window, QStringLiteral("(function(){window.__vtEarly=0;(function look(){"
                                                     "if(!Vantry.farPart.pending()||(%2))return;var n=%1;"
                                                     "if(n){window.__vtEarly=n;return;}requestAnimationFrame(look);})();"
                                                     "return true;})()")
                                          .arg(lastNote, late ? textIn : "false"))
                        .toBool());
        QWidget* keys = focusedPage(*window);
        ASSERT_TRUE(keys);
        QTest::keyClick(keys, Qt::Key_End);
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "window.__vtEarly").toInt() > 0; }, testsupport::kEndsWithin));
        EXPECT_EQ(evaluate(*window, "window.__vtEarly").toInt(), kNotes);
        ASSERT_TRUE(waitUntil([&] { return !evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, lastNote).toInt() == kNotes; }, testsupport::kEndsWithin));
        const QString& served = before == Before::Save ? wholeSaved : whole;
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == served; }, testsupport::kEndsWithin);
        EXPECT_EQ(snapshot(*window).toStdString(), served.toStdString());
        EXPECT_EQ(evaluate(*window, "document.querySelectorAll('#wrapper').length").toInt(), 1);
        EXPECT_EQ(evaluate(*window, "document.querySelectorAll('template').length").toInt(), 0);
        closeWindow(window);
    }
}

// Page Down pressed as a large page shows, before its load has ended: the window's restore of
// the place at the load's end (the top, where the view still stands) does not end the key's
// scroll under way.
TEST(LargePageOpen, APageDownAsThePageShowsIsNotUndoneByTheLoadsEnd) {
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/keys.md", largeText("one").toUtf8()));
    ASSERT_TRUE(window);
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    ASSERT_TRUE(evaluate(*window, "window.scrollTo(0,0);window.__vtKey=false;window.addEventListener('keydown',"
                                  "function(){window.__vtKey=true;},true);true")
                    .toBool());
    QWidget* keys = focusedPage(*window);
    ASSERT_TRUE(keys);
    QTest::keyClick(keys, Qt::Key_PageDown);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.__vtKey").toBool(); }, testsupport::kEndsWithin));
    // What the window runs as the load ends, with the place it kept from before the load.
    evaluate(*window, "Vantry.position.layOutTo(0);Vantry.position.jumpTo(0,0);true");
    double y = -1;
    ASSERT_TRUE(waitUntil([&] { return scrollRests(*window, y); }, testsupport::kEndsWithin));
    EXPECT_GT(y, 200);
    closeWindow(window);
}

// The layout a large page does after opening gives way to the reader between its runs: while
// input waits (as the engine reports it; here it always does), each batch lays out one run, not
// as many as fit in its share of time.
TEST(LargePageOpen, TheLayoutAfterOpeningGivesWayToWaitingInputAfterEachRun) {
    // (The rest held until the batches are counted: none starts while it is still to come.)
    ServedAs held(Serving::ByItsStartHeld);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/input.md", largeText("one").toUtf8()));
    ASSERT_TRUE(window);
    const int later = takeHeldRestCountingBatches(*window);
    ASSERT_GT(later, 10);
    // Every one of them but the last (whose batch ends the layout instead) is a batch of its
    // own (the page's count of them arrives in tasks of its own).
    const auto batches = [&] { return batchesCounted(*window); };
    EXPECT_TRUE(waitUntil([&] { return batches() >= later - 1; }, testsupport::kEndsWithin))
        << batches() << " batches for " << later << " runs";
    closeWindow(window);
}

namespace {

// The page laid out whole after its notes list came in shares: every note shown, the height of
// the page served whole, and no share (its classes, its sheet) left.
void expectNotesListLaidOutWhole(VTPreviewWindow& window, int notes, double wholeHeight) {
    EXPECT_EQ(evaluate(window, "Array.prototype.filter.call(document.querySelectorAll('.footnotes li'),"
                               "function(li){return li.getClientRects().length>0;}).length")
                  .toInt(),
              notes);
    EXPECT_EQ(evaluate(window, "document.documentElement.scrollHeight").toDouble(), wholeHeight);
    EXPECT_EQ(evaluate(window, "document.querySelectorAll('[class*=\"vt-list-share\"]').length+Array.prototype.filter.call("
                               "document.querySelectorAll('style'),function(s){return /vt-list-shares/.test(s.textContent);}).length")
                  .toInt(),
              0);
}

}  // namespace

// A notes list of thousands of notes is laid out a share of its notes at a time, between which
// the reader (and a save's update) gets in; laid out whole, the page is the page served whole.
TEST(LargePageOpen, ALongNotesListIsLaidOutAShareOfItsNotesAtATime) {
    const QString text = notedText(2000);
    const double wholeHeight = heightServedWhole(text);
    ASSERT_GT(wholeHeight, 0);
    ServedAs held(Serving::ByItsStartHeld);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/notes.md", text.toUtf8()));
    ASSERT_TRUE(window);
    const int later = takeHeldRestCountingBatches(*window);
    ASSERT_GT(later, 10);
    // Every run is a batch of its own (as above), the notes list's run many: one for each
    // hundred notes or so (more on a page with more elements), ten at least.
    const auto batches = [&] { return batchesCounted(*window); };
    EXPECT_TRUE(waitUntil([&] { return batches() >= later - 1 + 9; }, testsupport::kEndsWithin))
        << batches() << " batches for " << later << " runs";
    expectNotesListLaidOutWhole(*window, 2000, wholeHeight);
    closeWindow(window);
}

// A notes list that comes in by itself, the last of the runs, is laid out whole in its run's
// frame, as the engine lays out a page it loads (laid out there by its first share, the rest in
// batches after the runs, the page was laid out whole later at 4 and 8 MB, for a run's task at
// most a third shorter), and the page ends as the page served whole.
TEST(LargePageOpen, ALongNotesListThatComesByItselfIsLaidOutWholeInItsRunsFrame) {
    const QString text = notedText(2000);
    const double wholeHeight = heightServedWhole(text);
    ASSERT_GT(wholeHeight, 0);
    ServedAs late(Serving::ByItsStartRestLate);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/notes-late.md", text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    // The notes laid out as the task that put the list in ends, before any batch.
    ASSERT_TRUE(evaluate(*window, "(function(){window.__vtNotesAtRun=-1;"
                                  "var o=new MutationObserver(function(){var list=document.querySelectorAll('.footnotes li');"
                                  "if(!list.length)return;o.disconnect();window.__vtNotesAtRun=Array.prototype.filter.call("
                                  "list,function(li){return li.getClientRects().length>0;}).length;});"
                                  "o.observe(document.getElementById('wrapper'),{childList:true,subtree:true});return true;})()")
                    .toBool());
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    EXPECT_EQ(evaluate(*window, "window.__vtNotesAtRun").toInt(), 2000);
    expectNotesListLaidOutWhole(*window, 2000, wholeHeight);
    closeWindow(window);
}

// While a long notes list is laid out a share of its notes at a time, what the user reaches in it is
// where the page laid out whole has it: a note found, a note a reference leads to.
TEST(LargePageOpen, ANoteReachedWhileTheNotesListIsLaidOutIsShownInView) {
    ServedAs held(Serving::ByItsStartHeld);
    const QString text = notedText(2000);
    const QString noteInView = "(function(){var n=document.getElementById('fn:1990');if(!n)return false;"
                               "var r=n.getBoundingClientRect();return r.height>0&&r.bottom>0&&r.top<window.innerHeight;})()";
    struct Case {
        const char* name;
        std::function<bool(VTPreviewWindow&)> act;
    };
    const QList<Case> cases = {
        {"the find bar",
         [&](VTPreviewWindow& w) {
             w.chrome()->showSearchField();
             evaluate(w, "var i=document.getElementById('vt-find-input');i.value='Far note 1990 text';"
                         "i.dispatchEvent(new Event('input',{bubbles:true}));true");
             return evaluate(w, "document.getElementById('vt-find-count').textContent").toString() == "1 of 1" &&
                    waitUntil([&] { return evaluate(w, noteInView).toBool(); }, testsupport::kEndsWithin);
         }},
        {"a click on the note's reference",
         [&](VTPreviewWindow& w) {
             return clickElement(w, "a[href='#fn:1990']") &&
                    waitUntil([&] { return evaluate(w, noteInView).toBool(); }, testsupport::kEndsWithin);
         }},
    };
    for (const Case& c : cases) {
        VTPreviewWindow* window = open(writeFile(scratchDir() + "/notes.md", text.toUtf8()));
        ASSERT_TRUE(window) << c.name;
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin))
            << c.name;
        // The batches held once the list's first hundreds are laid out (as a render under way
        // holds them), one batch a hold's time after that.
        ASSERT_TRUE(evaluate(*window, "(function(){navigator.scheduling.isInputPending=function(){return true;};"
                                      "var n=0;new PerformanceObserver(function(l){l.getEntries().forEach(function(e){"
                                      "if(e.name==='vt-later-prepare'&&++n>=2)Vantry.position.awaitUpdate();});})"
                                      ".observe({entryTypes:['measure']});return Vantry.farPart.now();})()")
                        .toBool())
            << c.name;
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "!!document.querySelector('.vt-list-shares')").toBool(); },
                              testsupport::kEndsWithin))
            << c.name;
        EXPECT_TRUE(c.act(*window)) << c.name;
        closeWindow(window);
    }
}

// While the page holds runs left for later with the view near the top, the heading bar's look-up
// of the view's heading (made at each scroll) asks no heading in such a run where it is (that
// would lay the whole run out).
TEST(LargePageOpen, TheViewsHeadingIsFoundWithoutLayingOutRunsLeftForLater) {
    ServedAs whole(Serving::Whole);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/headings.md", largeText("one").toUtf8()));
    ASSERT_TRUE(window);
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A render begun holds the far runs' layout (for some seconds), so that the look-up surely
    // meets them unlaid: waiting for one made as the runs came in raced their layout, which on a
    // fast machine ended first.
    ASSERT_TRUE(evaluate(*window, "Vantry.position.awaitUpdate();"
                                  "document.querySelectorAll('vt-group.vt-later').length>3")
                    .toBool());
    // Reads of headings while the page still holds runs left for later.
    ASSERT_TRUE(evaluate(*window, "(function(){window.__vtFarReads=0;window.__vtReads=0;"
                                  "var read=Element.prototype.getBoundingClientRect;"
                                  "Element.prototype.getBoundingClientRect=function(){if(/^H[1-6]$/.test(this.tagName)&&"
                                  "document.querySelector('vt-group.vt-later')){"
                                  "window.__vtReads++;if(this.closest('vt-group.vt-later'))window.__vtFarReads++;}"
                                  "return read.apply(this,arguments);};return true;})()")
                    .toBool());
    QWidget* keys = focusedPage(*window);
    ASSERT_TRUE(keys);
    QTest::keyClick(keys, Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.__vtReads>0").toBool() || laidOutWhole(*window); },
                          testsupport::kEndsWithin));
    EXPECT_GT(evaluate(*window, "window.__vtReads").toInt(), 0);
    EXPECT_EQ(evaluate(*window, "window.__vtFarReads").toInt(), 0);
    EXPECT_GT(evaluate(*window, "window.scrollY").toDouble(), 0);
    closeWindow(window);
}

// Each run of a large page's rest puts its nodes where they go once: no node the page holds is
// moved to make room (a run that made the last group too large had every node of that group
// moved into new groups, at every run).
TEST(LargePageOpen, TakingTheRestInMovesNoNodeThePageHolds) {
    ServedAs late(Serving::ByItsStartRestLate);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/moves.md", largeText("one").toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    // (Before the rest's text has come: every run is counted.)
    ASSERT_TRUE(evaluate(*window, "(function(){window.__vtMoved=0;window.__vtPut=0;new MutationObserver(function(l){"
                                  "l.forEach(function(r){window.__vtMoved+=r.removedNodes.length;"
                                  "window.__vtPut+=r.addedNodes.length;});}).observe(document.getElementById('wrapper'),"
                                  "{childList:true,subtree:true});"
                                  "return !performance.getEntriesByName('vt-far-part-fetched').length;})()")
                    .toBool());
    ASSERT_TRUE(waitUntil([&] { return !evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    EXPECT_GT(evaluate(*window, "window.__vtPut").toInt(), 20);
    EXPECT_EQ(evaluate(*window, "window.__vtMoved").toInt(), 0);
    closeWindow(window);
}

// Runs that come in by themselves, one a task, are laid out as they come, as the engine lays out
// a page it loads: none is left for later and laid out again in batches after the last (which
// took the page twice as long in all), and the page ends as the page served whole. The page's
// update hooks, held between some of the runs, last see the whole text.
TEST(LargePageOpen, RunsThatComeByThemselvesAreLaidOutAsTheyComeWithNoBatchesAfter) {
    const QString text = largeText("one");
    const double wholeHeight = heightServedWhole(text);
    ASSERT_GT(wholeHeight, 0);
    ServedAs late(Serving::ByItsStartRestLate);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/as-they-come.md", text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    // (Before the rest's text has come: every group marked for later and every batch of layout
    // counted.)
    ASSERT_TRUE(evaluate(*window,
                         QStringLiteral(
                             "(function(){window.__vtMarked=0;window.__vtBatches=0;new MutationObserver(function(l){"
                             "l.forEach(function(r){if(r.target.classList.contains('vt-later')&&"
                             "!/vt-later/.test(r.oldValue||''))window.__vtMarked++;});}).observe("
                             "document.getElementById('wrapper'),{attributes:true,attributeFilter:['class'],"
                             "attributeOldValue:true,subtree:true});new PerformanceObserver(function(l){"
                             "l.getEntries().forEach(function(e){if(e.name==='vt-later-prepare')window.__vtBatches++;});})"
                             ".observe({entryTypes:['measure']});window.__vtHooksSaw=null;"
                             "Vantry.hooks.register('update',function(){window.__vtHooksSaw=%1;});"
                             "window.__vtLaterAtStart=document.querySelectorAll('#wrapper > vt-group.vt-later').length;"
                             "new MutationObserver(function(l){l.forEach(function(r){Array.prototype.forEach.call("
                             "r.addedNodes,function(n){if(n.localName==='vt-group'&&n.classList.contains('vt-later'))"
                             "window.__vtMarked++;});});}).observe(document.getElementById('wrapper'),{childList:true});"
                             "return !performance.getEntriesByName('vt-far-part-fetched').length;})()")
                             .arg(QLatin1String(kHoldsFarText)))
                    .toBool());
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), "frame");
    EXPECT_EQ(evaluate(*window, "window.__vtHooksSaw").toString().toStdString(), "true");
    EXPECT_GT(evaluate(*window, "document.querySelectorAll('#wrapper > vt-group').length").toInt(), 8);
    // No group of the runs comes "later" or is made so, so no batch lays one out. A batch may
    // still lay out the later groups the page's start held when the rest was asked for (its
    // first three, whether a batch or the view reaches them first depends on the machine's
    // load); a start that held none sees no batch at all.
    EXPECT_EQ(evaluate(*window, "window.__vtMarked").toInt(), 0);
    if (evaluate(*window, "window.__vtLaterAtStart").toInt() == 0) {
        EXPECT_EQ(evaluate(*window, "window.__vtBatches").toInt(), 0);
    }
    EXPECT_EQ(evaluate(*window, "document.documentElement.scrollHeight").toDouble(), wholeHeight);
    closeWindow(window);
}

// While the rest comes in by itself, the update hooks look at what the runs put in, not at the
// whole page again each time they run (every query rooted at the wrapper walks all of it: a
// large page's intake would grow with the square of its length), and the rest is all in.
TEST(LargePageOpen, TheUpdateHooksDoNotWalkTheWholePageWhileTheRestComesIn) {
    const QString text = largeText("one");
    ServedAs late(Serving::ByItsStartRestLate);
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/hooks-walk.md", text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    // (Before the rest's text has come: every query rooted at the wrapper counted while the
    // rest is to come, and every run of the hooks.)
    ASSERT_TRUE(evaluate(*window,
                         QStringLiteral(
                             "(function(){var w=document.getElementById('wrapper');window.__vtWalks=0;"
                             "window.__vtHookRuns=0;['querySelector','querySelectorAll','getElementsByTagName',"
                             "'getElementsByClassName'].forEach(function(k){var f=Element.prototype[k];"
                             "Element.prototype[k]=function(){if(this===w&&%1)window.__vtWalks++;"
                             "return f.apply(this,arguments);};});"
                             "Vantry.hooks.register('update',function(){if(%1)window.__vtHookRuns++;});"
                             "return !performance.getEntriesByName('vt-far-part-fetched').length;})()")
                             .arg(QLatin1String(kRestToCome)))
                    .toBool());
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    EXPECT_TRUE(evaluate(*window, kHoldsFarText).toBool());
    EXPECT_GE(evaluate(*window, "window.__vtHookRuns").toInt(), 1);
    EXPECT_EQ(evaluate(*window, "window.__vtWalks").toInt(), 0);
    closeWindow(window);
}

// What a large text's render, its update and the work on the page's rest free goes back to the
// system once no large render has come for a while: the process is about as large after a save
// as before it, less what it keeps (the allocator kept it all, over 200 MB more for this text,
// for good).
TEST(LargePageOpen, WhatALargeSavesWorkFreedGoesBackOnceTheSavesRest) {
    // Sections as a writer's are: a heading, a paragraph with a note, a list, a quote and a table.
    QString text = QStringLiteral("Top paragraph one.\n\n");
    for (int i = 0; text.size() < 4 * 1024 * 1024; ++i)
        text += QStringLiteral("## Section %1\n\nA paragraph with **strong** words, `code` and a note[^s%1].\n\n"
                               "[^s%1]: The note of section %1.\n\n- item one\n- item *two*\n\n> A quote.\n\n"
                               "| Name | Value |\n|:-----|------:|\n| a%1 | %1 |\n\n")
                    .arg(i);
    const QString path = writeFile(scratchDir() + "/memory.md", text.toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return !evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    testsupport::spin(3s);  // the open's own work rests
    const qint64 before = platform::anonymousResidentBytes();
    ASSERT_GT(before, 0);
    writeFile(path, QString(text).replace("Top paragraph one.", "Top paragraph two.").toUtf8());
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate(*window, "document.getElementById('wrapper').textContent.indexOf('two.')>=0")
                .toBool();
        },
        testsupport::kEndsWithin));
    // (What the window keeps of the saved text, and the work made ahead for the next save, stay.)
    constexpr qint64 kSlack = qint64(140) * 1024 * 1024;
    EXPECT_TRUE(waitUntil([&] { return platform::anonymousResidentBytes() < before + kSlack; }, testsupport::kEndsWithin))
        << (platform::anonymousResidentBytes() - before) / (1024 * 1024) << " MB more than before the save";
    closeWindow(window);
}

// The scroll bar's thumb taken at the top of a large page that has just opened and let go at the
// view's bottom edge ends at the text's end: while the rest is to come, as it comes in (the page
// grows below the thumb), and once it is in with its far runs not laid out yet (each run the
// view passes is laid out at its own size as it passes).
TEST(LargePageOpen, TheScrollBarDraggedToTheBottomEndsAtTheTextsEnd) {
    struct Case {
        const char* name;
        Serving serving;
    };
    const Case cases[] = {{"the rest to come", Serving::ByItsStartRestLate},
                          {"the rest coming in", Serving::ByItsStart},
                          {"the rest held until the release", Serving::ByItsStartHeld},
                          {"the rest in, its far runs not laid out", Serving::Whole}};
    const char* const atTextEnd =
        "(function(){var w=document.querySelectorAll('#wrapper'),e=w[w.length-1];"
        "while(e&&e.lastElementChild)e=e.lastElementChild;if(!e)return false;var b=e.getBoundingClientRect();"
        "return b.bottom>0&&b.top<window.innerHeight&&"
        "window.scrollY+window.innerHeight>=document.documentElement.scrollHeight-2;})()";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServedAs as(c.serving);
        VTPreviewWindow* window = open(writeFile(scratchDir() + "/bar.md", largeText("one").toUtf8()));
        ASSERT_TRUE(window);
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (c.serving == Serving::Whole) {
            // A render begun holds the far runs' layout (for some seconds): the drag meets them unlaid.
            ASSERT_TRUE(evaluate(*window, "Vantry.position.awaitUpdate();"
                                          "document.querySelectorAll('vt-group.vt-later').length>3")
                            .toBool());
        } else if (c.serving == Serving::ByItsStart) {
            // (As its runs come in: the page grows below the thumb while it is dragged.)
            waitUntil([&] { return evaluate(*window, "performance.getEntriesByName('vt-far-part-first').length>0").toBool(); },
                      testsupport::kEndsWithin);
        } else if (c.serving == Serving::ByItsStartHeld) {
            // (The runs named and their text in, none put in yet.)
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "performance.getEntriesByName('vt-far-part-fetched').length>0").toBool(); },
                                  testsupport::kEndsWithin));
        } else {
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
        }
        QWidget* page = focusedPage(*window);
        ASSERT_TRUE(page);
        const QVariantList view = evaluate(*window, "[innerWidth,document.documentElement.clientWidth,innerHeight]").toList();
        ASSERT_EQ(view.size(), 3);
        const double zoom = window->webView()->zoomFactor(), bar = view[0].toDouble() - view[1].toDouble();
        ASSERT_GT(bar, 0);
        // The thumb stands at the track's top, below the bar's up arrow.
        const int x = qRound((view[0].toDouble() - bar / 2) * zoom), top = qRound((bar + 5) * zoom);
        const int bottom = qRound((view[2].toDouble() - 1) * zoom);
        const auto send = [&](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(x, y), page->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(page, &e);
        };
        send(QEvent::MouseMove, top, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, top, Qt::LeftButton, Qt::LeftButton);
        for (int y = top; y < bottom; y += 40) {
            send(QEvent::MouseMove, y, Qt::NoButton, Qt::LeftButton);
            testsupport::spin(20ms);
        }
        send(QEvent::MouseMove, bottom, Qt::NoButton, Qt::LeftButton);
        testsupport::spin(100ms);
        // While the rest is to come, the runs put in from the release until the first frame that
        // shows the text's end (the end the page holds of it): the reader who let go waits for no run.
        const bool restToComeAtRelease = c.serving == Serving::ByItsStart || c.serving == Serving::ByItsStartHeld;
        if (restToComeAtRelease) {
            ASSERT_TRUE(evaluate(*window, QStringLiteral(
                                              "(function(){var put=0,at=-1;window.__vtRunsBeforeEnd=-1;"
                                              "new MutationObserver(function(l){l.forEach(function(r){put+=r.addedNodes.length;});})"
                                              ".observe(document.getElementById('wrapper'),{childList:true});"
                                              "window.addEventListener('mouseup',function(){at=put;var f=function(){"
                                              "if(%1)window.__vtRunsBeforeEnd=put-at;else requestAnimationFrame(f);};"
                                              "requestAnimationFrame(f);},{capture:true,once:true});return true;})()")
                                              .arg(QLatin1String(atTextEnd)))
                            .toBool());
        }
        send(QEvent::MouseButtonRelease, bottom, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(waitUntil([&] { return !evaluate(*window, kRestToCome).toBool() && evaluate(*window, atTextEnd).toBool(); },
                              testsupport::kEndsWithin))
            << evaluate(*window, "[scrollY,innerHeight,document.documentElement.scrollHeight].join(' ')").toString().toStdString();
        if (restToComeAtRelease) {
            EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "window.__vtRunsBeforeEnd").toInt() >= 0; }, testsupport::kEndsWithin));
            EXPECT_EQ(evaluate(*window, "window.__vtRunsBeforeEnd").toInt(), 0);
        }
        closeWindow(window);
    }
}

// A scroll of a large page whose rest is still to come leaves that rest to come and the hidden
// HTML source alone; the source view, once shown, stands at the text of the view's centre.
TEST(LargePageOpen, AScrollLeavesTheRestAndTheHiddenSourceAlone) {
    ServedAs held(Serving::ByItsStartHeld);
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const bool synced = defaults.boolForKey(QStringLiteral("syncPreviewToSourceScroll"));
    defaults.setBool(true, QStringLiteral("syncPreviewToSourceScroll"));
    const auto restore = qScopeGuard([&] { defaults.setBool(synced, QStringLiteral("syncPreviewToSourceScroll")); });
    // Plain paragraphs: the source view is searched for the text as the page shows it.
    VTPreviewWindow* window =
        open(writeFile(scratchDir() + "/scroll.md", largeText("one").replace("*some*", "some").toUtf8()));
    ASSERT_TRUE(window);
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    QWidget* keys = focusedPage(*window);
    ASSERT_TRUE(keys);
    for (int i = 0; i < 3; ++i) QTest::keyClick(keys, Qt::Key_PageDown);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.scrollY").toDouble() > 0; }, testsupport::kEndsWithin));
    // The page tells the window when the scroll ends (after 150 ms still); the window asks it for
    // the text at the view's centre.
    EXPECT_FALSE(waitUntil([&] { return !evaluate(*window, kRestToCome).toBool(); }, 3s));
    EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), "");
    // (The widget itself: the window's accessor brings it up to date.)
    auto* source = window->findChild<RKSyntaxView*>();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->document()->isEmpty());
    const QString centre =
        evaluate(*window, "Vantry.scrollSync.findElementAtCenter().text").toString();
    ASSERT_TRUE(centre.startsWith("Paragraph ")) << centre.toStdString();
    QToolButton* toSource = nullptr;
    for (auto* b : window->findChildren<QToolButton*>())
        if (b->toolTip() == "Switch to HTML Source View") toSource = b;
    ASSERT_TRUE(toSource);
    QTest::mouseClick(toSource, Qt::LeftButton);
    ASSERT_TRUE(window->sourceTabShown());
    EXPECT_TRUE(waitUntil([&] { return source->textCursor().selectedText() == centre; }, testsupport::kEndsWithin))
        << source->textCursor().selectedText().toStdString() << " / " << centre.toStdString();
    closeWindow(window);
}

// A save that changes only what the page holds of the text goes before the rest, which follows
// it, and the page ends as the saved text served whole.
TEST(LargePageOpen, ASaveOfTheStartGoesBeforeTheRest) {
    struct Case {
        const char* name;
        QString saved;
        const char* shows;    // in the wrapper's text once the save is in (after its first-change mark)
        const char* takenBy;  // what took the rest in
    };
    const QString one = largeText("one");
    const auto has = [](const char* text) {
        return QStringLiteral("document.getElementById('wrapper').textContent.indexOf('%1')>=0").arg(text);
    };
    const QList<Case> cases = {
        {"the top paragraph", largeText("two"), "two with a note", "frame"},
        {"a paragraph put in at the top", "A new first paragraph.\n\n" + one, "first paragraph", "frame"},
        {"a paragraph near the top taken out", QString(one).replace("Paragraph 0 of the long text, with *some* words.\n\n", ""),
         "!Paragraph 0 of", "frame"},
    };
    for (const Case& c : cases) {
        const QString saved = wholePageSnapshot(c.saved);
        ServedAs held(Serving::ByItsStartHeld);
        const QString path = writeFile(scratchDir() + "/ahead.md", one.toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin))
            << c.name;
        writeFile(path, c.saved.toUtf8());
        const QString shows = c.shows[0] == '!' ? "!" + has(c.shows + 1) : has(c.shows);
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, shows).toBool(); }, testsupport::kEndsWithin)) << c.name;
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
        EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), c.takenBy) << c.name;
        EXPECT_EQ(snapshot(*window).toStdString(), saved.toStdString()) << c.name;
        closeWindow(window);
    }
}

// A second save of the start while the rest is still to come takes the first one's
// first-change markers out and changes the start on the page without them: it too goes before
// the rest, which goes on coming a run at a time, and the page ends as the saved text served
// whole.
TEST(LargePageOpen, ASecondSaveOfTheStartGoesBeforeTheRestToo) {
    const QString one = largeText("one"), two = largeText("two"), three = largeText("three");
    const QString saved = wholePageSnapshot(three);
    ServedAs held(Serving::ByItsStartHeld);
    const QString path = writeFile(scratchDir() + "/again.md", one.toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    // The window's updates: their answer, whether they took markers out first, whether the rest
    // was still to come before and after each.
    evaluate(*window, "(function(){window.__vtSaves=[];var u=Vantry.main.updatePreview,P=Vantry.farPart;"
                      "Vantry.main.updatePreview=function(x){var before=P.pending(),r=u.apply(this,arguments);"
                      "if(x&&'base' in x)window.__vtSaves.push([r,!!x.unmark,before,P.pending()]);return r;};"
                      "return true;})()");
    // The top paragraph without its first-change marker (which may sit inside the changed word).
    const auto shows = [&](const char* top) {
        return evaluate(*window, QStringLiteral("(function(){var p=document.querySelector('#wrapper p').cloneNode(true);"
                                                "p.querySelectorAll('ins.diff-marker').forEach(function(m){m.remove();});"
                                                "return p.textContent.indexOf('paragraph %1 with')>=0;})()")
                                     .arg(top))
            .toBool();
    };
    writeFile(path, two.toUtf8());
    window->document()->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return shows("two"); }, testsupport::kEndsWithin));
    // At once, as a writer saves again: the rest is still coming in.
    writeFile(path, three.toUtf8());
    window->document()->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return shows("three"); }, testsupport::kEndsWithin));
    waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
    EXPECT_EQ(snapshot(*window).toStdString(), saved.toStdString());
    const QVariantList saves = evaluate(*window, "window.__vtSaves").toList();
    ASSERT_EQ(saves.size(), 2);  // no whole body after either
    const QVariantList second = saves.at(1).toList();
    ASSERT_EQ(second.size(), 4);
    EXPECT_TRUE(saves.at(0).toList().value(0).toBool());
    EXPECT_TRUE(second.at(0).toBool());
    EXPECT_TRUE(second.at(1).toBool());  // the first save's markers taken out
    ASSERT_TRUE(second.at(2).toBool());  // the rest still to come as it arrived
    EXPECT_TRUE(second.at(3).toBool());  // and after it: not taken in for it
    EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), "frame");
    closeWindow(window);
}

namespace {

// Whether the page ever took in a node whose text holds `text` since asked (window.__vtTook),
// and whether the window answered a save with the saved text's rest (window.__vtAnswered).
void watchForText(VTPreviewWindow& window, const QString& text) {
    evaluate(window, QStringLiteral("(function(){window.__vtTook=false;new MutationObserver(function(l){l.forEach(function(r){"
                                    "r.addedNodes.forEach(function(n){if((n.textContent||'').indexOf('%1')>=0)window.__vtTook=true;});"
                                    "});}).observe(document.getElementById('wrapper'),{childList:true,subtree:true});"
                                    "window.__vtAnswered=false;var anew=Vantry.farPart.anew;Vantry.farPart.anew=function(){"
                                    "var r=anew.apply(this,arguments);window.__vtAnswered=window.__vtAnswered||r;return r;};"
                                    "return true;})()")
                         .arg(text));
}

}  // namespace

// A save that changes what is still to come drops that rest: the page patches what it holds
// (nothing when the change lies wholly in the rest) and takes the saved text's rest instead,
// never the text the save replaced. It ends as the saved text served whole.
TEST(LargePageOpen, ASaveOfWhatIsStillToComeTakesTheSavedTextsRestInstead) {
    struct Case {
        const char* name;
        QString saved;
        const char* replaced;  // text of the rest the save replaced: never taken in
        bool answered;         // with the saved text's rest (else with the whole text)
    };
    const QString one = largeText("one");
    const QString needle = "far needle paragraph";
    const QList<Case> cases = {
        {"the far needle", QString(one).replace(needle, "far needle saved"), "far needle paragraph", true},
        {"the note far below, referenced at the top", QString(one).replace("The note, far below.", "The note, saved."),
         "The note, far below", true},
        {"the top paragraph and the far needle", QString(largeText("two")).replace(needle, "far needle saved"),
         "far needle paragraph", true},
        {"a note put in at the top, every note after it numbered anew, and the far needle",
         "A new first paragraph[^new].\n\n" + QString(one).replace(needle, "far needle saved") + "[^new]: A new note.\n",
         "far needle paragraph", true},
        {"a text shorter than the start served", "Top paragraph two with a note[^first].\n\nShort.\n\n[^first]: Saved.\n",
         "far needle", false},
    };
    for (const Case& c : cases) {
        const QString saved = wholePageSnapshot(c.saved);
        ServedAs held(Serving::ByItsStartHeld);
        const QString path = writeFile(scratchDir() + "/anew.md", one.toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin))
            << c.name;
        watchForText(*window, c.replaced);
        writeFile(path, c.saved.toUtf8());
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
        EXPECT_EQ(snapshot(*window).toStdString(), saved.toStdString()) << c.name;
        EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), "save") << c.name;
        EXPECT_FALSE(evaluate(*window, "window.__vtTook").toBool()) << c.name;
        EXPECT_EQ(evaluate(*window, "window.__vtAnswered").toBool(), c.answered) << c.name;
        closeWindow(window);
    }
}

// A save right after the open that changes the text far down, the reader paged down through
// what the page holds: the saved text's rest comes in after it, and the far change is painted
// while most of that rest's groups are still left for later (laid out once it is in), not after
// every run before it was laid out. The page ends as the saved text served whole.
TEST(LargePageOpen, ASavesFarChangeIsPaintedBeforeTheSavedRestIsLaidOut) {
    struct Case {
        const char* name;
        QString saved;
        const char* change;  // text only the saved far part holds (after the first change's marker)
    };
    const QString one = largeText("one");
    const QList<Case> cases = {
        {"the far needle", QString(one).replace("far needle paragraph", "far needle saved"), "saved."},
        {"the note far below made a heading, a paragraph appended",
         QString(one).replace("The far needle paragraph.", "## The far needle heading") + "\nAppended far paragraph.\n",
         "Appended far paragraph"},
    };
    for (const Case& c : cases) {
        const QString saved = wholePageSnapshot(c.saved);
        ServedAs held(Serving::ByItsStartHeld);
        const QString path = writeFile(scratchDir() + "/far-save.md", one.toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin))
            << c.name;
        QWidget* keys = focusedPage(*window);
        ASSERT_TRUE(keys) << c.name;
        for (int i = 0; i < 3; ++i) QTest::keyClick(keys, Qt::Key_PageDown);
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.scrollY").toDouble() > 0; }, testsupport::kEndsWithin))
            << c.name;
        // (In the frame that first shows the change: the groups that came since the save, and
        // those of them left for later.)
        ASSERT_TRUE(evaluate(*window,
                             QStringLiteral("(function(){var before=new Set(document.querySelectorAll('#wrapper > vt-group'));"
                                            "window.__vtFar=null;var o=new MutationObserver(function(l){"
                                            "if(!l.some(function(r){return Array.prototype.some.call(r.addedNodes,function(n){"
                                            "return (n.textContent||'').indexOf('%1')>=0;});}))return;o.disconnect();"
                                            "requestAnimationFrame(function(){var g=Array.prototype.filter.call("
                                            "document.querySelectorAll('#wrapper > vt-group'),function(k){return !before.has(k);});"
                                            "window.__vtFar={came:g.length,later:g.filter(function(k){"
                                            "return k.classList.contains('vt-later');}).length};});});"
                                            "o.observe(document.getElementById('wrapper'),{childList:true,subtree:true});return true;})()")
                                 .arg(QLatin1String(c.change)))
                        .toBool())
            << c.name;
        writeFile(path, c.saved.toUtf8());
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "!!window.__vtFar").toBool(); }, testsupport::kEndsWithin))
            << c.name;
        EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), "save") << c.name;
        const int came = evaluate(*window, "window.__vtFar.came").toInt();
        EXPECT_GT(came, 8) << c.name;
        EXPECT_GT(evaluate(*window, "window.__vtFar.later").toInt(), came / 2) << c.name;
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
        EXPECT_EQ(snapshot(*window).toStdString(), saved.toStdString()) << c.name;
        closeWindow(window);
    }
}

// Two saves while the rest is still to come: the second stands for both, whether the first's
// rest came in by then or not, and the page ends as the second served whole.
TEST(LargePageOpen, TwoSavesWhileTheRestIsToComeEndAsTheLastServedWhole) {
    const QString one = largeText("one");
    const QString first = QString(one).replace("far needle paragraph", "far needle saved");
    const QString second = QString(largeText("three")).replace("far needle paragraph", "far needle saved twice");
    const QString saved = wholePageSnapshot(second);
    ServedAs held(Serving::ByItsStartHeld);
    const QString path = writeFile(scratchDir() + "/twice.md", one.toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin));
    watchForText(*window, "far needle paragraph");
    writeFile(path, first.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "Vantry.farPart.takenBy()").toString() == "save"; },
                          testsupport::kEndsWithin));
    writeFile(path, second.toUtf8());
    waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
    EXPECT_EQ(snapshot(*window).toStdString(), saved.toStdString());
    EXPECT_FALSE(evaluate(*window, "window.__vtTook").toBool());
    EXPECT_TRUE(evaluate(*window, "window.__vtAnswered").toBool());
    closeWindow(window);
}

namespace {

// A reference link used all along the text, its one definition at the end.
QString definedText(const QString& url) {
    QString t = "Top paragraph with the [shared link][shared].\n\n";
    for (int i = 0; i < 14000; ++i) {
        if (i % 60 == 0) t += QStringLiteral("## Part %1\n\nThe part's [shared link][shared].\n\n").arg(i / 60);
        t += QStringLiteral("Paragraph %1 of the long text, with *some* words.\n\n").arg(i);
    }
    return t + "[shared]: " + url + "\n";
}

// The window's update calls since asked (window.__vtUpdates): "held" when it came with the
// answer to what the page said it held, "patch" or "whole", and what the page answered.
void watchUpdates(VTPreviewWindow& window) {
    evaluate(window, "(function(){window.__vtUpdates=[];var u=Vantry.main.updatePreview;"
                     "Vantry.main.updatePreview=function(x){var r=u.apply(this,arguments);"
                     "if(x&&'base' in x)window.__vtUpdates.push((x.held?'held':x.patch?'patch':'whole')+' '+r);"
                     "return r;};return true;})()");
}

// Whether the page has been told that a render has begun since asked (window.__vtToldOfRender):
// it says what it holds to the window right then.
void watchRenderBegun(VTPreviewWindow& window) {
    evaluate(window, "(function(){window.__vtToldOfRender=false;var a=Vantry.position.awaitUpdate;"
                     "Vantry.position.awaitUpdate=function(){var r=a.apply(this,arguments);"
                     "window.__vtToldOfRender=true;return r;};return true;})()");
}

}  // namespace

// A save that reaches into the rest still to come (a definition used all over, notes numbered
// anew from the top) comes with the answer to what the page said it held as the render began: the
// page takes it as it is, without dropping a patch and asking. A page that took its rest in
// between asks, and is answered on what it holds then. Each ends as the saved text served whole.
TEST(LargePageOpen, ASaveReachingIntoTheRestComesWithItsAnswer) {
    struct Case {
        const char* name;
        QString opened, saved;
        bool takesRestMeanwhile;  // the page takes its rest in after saying what it held
        const char* takenBy;
    };
    const QString notes = largeText("one");
    const QString escapes = QString::fromUtf8("\nFar: 100% sure, %41 stays, \"quoted\", back\\slash, \U0001D11E clef.\n");
    const QList<Case> cases = {
        {"a definition used all over", definedText("https://example.org/one"), definedText("https://example.org/two"),
         false, "save"},
        {"a definition used all over, escapes far down", definedText("https://example.org/one") + escapes,
         definedText("https://example.org/two") + escapes, false, "save"},
        {"a note put in at the top, every note after it numbered anew", notes,
         "A new first paragraph[^new].\n\n" + notes + "[^new]: A new note.\n", false, "save"},
        {"a definition used all over, the rest taken in meanwhile", definedText("https://example.org/one"),
         definedText("https://example.org/two"), true, "asked"},
    };
    pipelinetest::HeldRenders renders;
    for (const Case& c : cases) {
        const QString saved = wholePageSnapshot(c.saved);
        ServedAs held(Serving::ByItsStartHeld);
        const QString path = writeFile(scratchDir() + "/held.md", c.opened.toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin))
            << c.name;
        watchUpdates(*window);
        watchRenderBegun(*window);
        if (c.takesRestMeanwhile)
            evaluate(*window, "(function(){var a=Vantry.position.awaitUpdate;Vantry.position.awaitUpdate=function(){"
                              "var r=a.apply(this,arguments);Vantry.farPart.now();return r;};return true;})()");
        // The render waits for the page's word on what it holds, which a loaded machine can
        // otherwise deliver after the render has ended (the window then sends a plain patch).
        renders.hold();
        writeFile(path, c.saved.toUtf8());
        ASSERT_TRUE(waitUntil([&] { return renders.reached(); }, testsupport::kEndsWithin)) << c.name;
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "window.__vtToldOfRender").toBool(); }, testsupport::kEndsWithin))
            << c.name;
        renders.release();
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
        EXPECT_TRUE(snapshot(*window) == saved) << c.name;
        EXPECT_EQ(evaluate(*window, "window.__vtUpdates.join()").toString().toStdString(), "held true") << c.name;
        EXPECT_EQ(evaluate(*window, "Vantry.farPart.takenBy()").toString().toStdString(), c.takenBy) << c.name;
        closeWindow(window);
    }
}

// A page whose content something else changed since (a paragraph taken out of a group) cannot
// take the save's patch and takes the whole body instead: it ends as the saved text served
// whole, grouped as that page groups, whether it held the whole text or only its start.
TEST(LargePageOpen, AWholeBodyTakenInsteadOfAPatchEndsAsThePageServedWhole) {
    struct Case {
        const char* name;
        Serving serving;
        const char* meddle;  // what something else did to the page before the save
        QString saved;
    };
    const QString one = largeText("one");
    const char* const firstOut = "document.querySelector('#wrapper vt-group p').remove()";
    const char* const farOut = "Array.prototype.filter.call(document.querySelectorAll('#wrapper p'),function(p){"
                               "return p.textContent.indexOf('Paragraph 9000 ')===0;})[0].remove()";
    const QList<Case> cases = {
        {"served whole, the first paragraph out, the top saved", Serving::Whole, firstOut, largeText("two")},
        {"served whole, a far paragraph out, the top saved", Serving::Whole, farOut, largeText("two")},
        {"served whole, the first paragraph out, the far needle saved", Serving::Whole, firstOut,
         QString(one).replace("far needle paragraph", "far needle saved")},
        {"the rest to come, the first paragraph out, the top saved", Serving::ByItsStartHeld, firstOut,
         largeText("two")},
    };
    for (const Case& c : cases) {
        const QString saved = wholePageSnapshot(c.saved);
        ServedAs served(c.serving);
        const QString path = writeFile(scratchDir() + "/meddled.md", one.toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        if (c.serving == Serving::Whole)
            ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin)) << c.name;
        else
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, kRestToCome).toBool(); }, testsupport::kEndsWithin))
                << c.name;
        ASSERT_TRUE(evaluate(*window, QStringLiteral("(function(){%1;return true;})()").arg(c.meddle)).toBool())
            << c.name;
        watchUpdates(*window);
        writeFile(path, c.saved.toUtf8());
        waitUntil([&] { return laidOutWhole(*window) && snapshot(*window) == saved; }, testsupport::kEndsWithin);
        const QString shot = snapshot(*window);
        qsizetype differs = 0;
        while (differs < std::min(shot.size(), saved.size()) && shot[differs] == saved[differs]) ++differs;
        EXPECT_TRUE(shot == saved) << c.name << ", from " << differs << ": "
                                   << shot.mid(std::max<qsizetype>(0, differs - 100), 300).toStdString() << "\n instead of "
                                   << saved.mid(std::max<qsizetype>(0, differs - 100), 300).toStdString();
        EXPECT_TRUE(evaluate(*window, "window.__vtUpdates.join()").toString().contains("whole true")) << c.name;
        closeWindow(window);
    }
}

// Saves of a large text (past two million characters), each shown and laid out whole before
// the next: once the window is idle, the document keeps one page text of the last, not the
// space an update remade its stretch in besides (as large as the page text again).
TEST(LargePageOpen, AfterSavesOfALargeTextOnePageTextOfItIsKept) {
    const auto largerText = [](const char* top) { return largeText(top) + largeText("far").repeated(2); };
    ASSERT_GE(largerText("one").size(), platform::kLargeTextCharacters);
    // (The readings of earlier tests' documents are kept for their windows too; counted below,
    // only this document's may be.)
    VTForgetOpenElementScan();
    const QString path = writeFile(scratchDir() + "/memory.md", largerText("one").toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    const auto keptBytes = [&] { return VTKeptPageText::of(*window->document()).heldBytes(); };
    const auto wrapperSize = [&] { return window->document()->renderTexts().oldText2().size(); };
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window) && keptBytes() > 0; }, testsupport::kEndsWithin));
    for (const char* top : {"two", "four", "nine", "six"}) {  // each changed from its first letter on
        writeFile(path, largerText(top).toUtf8());
        const QString shows = QStringLiteral("document.getElementById('wrapper').textContent.indexOf('%1 with a note')>=0").arg(top);
        ASSERT_TRUE(waitUntil([&] { return evaluate(*window, shows).toBool() && laidOutWhole(*window); },
                              testsupport::kEndsWithin))
            << top;
    }
    // The page text and the skeleton searched, 2 bytes a character, and their maps, in runs,
    // well under 1 (plain, they held 4), with no room past them (the text's, reserved for the
    // whole wrapper or grown by half, would hold about twice that). The update's space, kept,
    // would add as much again; the space the renders made it in (as large as the wrapper's map)
    // goes too.
    const VTWrapperPageText made = VTWrapperPageTextOf(window->document()->renderTexts().oldText2(), false);
    const qsizetype held = 3 * (made.text.size() + made.skeleton.size());
    EXPECT_TRUE(waitUntil([&] { return keptBytes() <= held + held / 8; }, testsupport::kEndsWithin))
        << keptBytes() << " bytes kept for a page text of " << made.text.size() << " characters, skeleton "
        << made.skeleton.size() << ", wrapper " << wrapperSize();
    // The page text made here left its space (the map of the whole wrapper's compact HTML, 4
    // bytes a character) to the next piece of work; once the next save's work rests, the space
    // no work holds is gone.
    writeFile(path, largerText("one").toUtf8());
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate(*window, "document.getElementById('wrapper').textContent.indexOf('one with a note')>=0")
                       .toBool() &&
                   laidOutWhole(*window);
        },
        testsupport::kEndsWithin));
    EXPECT_TRUE(waitUntil([&] { return VTIdlePageTextScratchBytes() <= wrapperSize() / 8; }, testsupport::kEndsWithin))
        << VTIdlePageTextScratchBytes() << " bytes of space kept for a wrapper of " << wrapperSize();
    // What the render hands on holds the page, the wrapper and the source text once each: the
    // processed body is the wrapper's start (a line shorter), not a copy of it beside it. With
    // the open-element scan's kept pages counted, still once each: the wrapper kept for the next
    // comparison is the page it was cut from (the one the scan read, without the markers), not
    // a copy of its part beside that page.
    const VTRenderTexts& texts = window->document()->renderTexts();
    const qsizetype once = 2 * (texts.html().size() + texts.oldText2().size() + texts.oldText().size());
    EXPECT_LE(texts.heldBytes(), once + once / 20) << "for the page, the wrapper and the source text";
    ASSERT_TRUE(texts.htmlCarriesDiffMarkers());  // the marked page is a text of its own
    {
        std::set<const void*> counted;
        qsizetype bytes = 0;
        QList<QString> kept = VTOpenElementScanPages();
        ASSERT_FALSE(kept.isEmpty());
        kept << texts.html() << texts.sourceText() << texts.oldText() << texts.oldText2() << texts.lastDiffHTML()
             << texts.lastProcessedSourceTextForDiff();
        QStringList each;  // (each text's characters, and its room when not counted before)
        for (const QString& text : std::as_const(kept)) {
            const bool fresh = text.data_ptr().d && counted.insert(text.data_ptr().d).second;
            if (fresh) bytes += text.data_ptr().constAllocatedCapacity() * qsizetype(sizeof(QChar));
            each << QStringLiteral("%1%2").arg(text.size()).arg(fresh ? QStringLiteral("/%1").arg(text.data_ptr().constAllocatedCapacity()) : QString());
        }
        EXPECT_LE(bytes, once + once / 20) << "for the page, the wrapper and the source text, with the scan's pages: "
                                           << each.join(", ").toStdString();
    }
    EXPECT_GE(texts.sourceText().size(), wrapperSize() - wrapperSize() / 16);
    EXPECT_TRUE(texts.oldText2().startsWith(texts.sourceText()));
    closeWindow(window);
}

// The same saves: once each is shown and laid out whole, the window keeps one page text of it
// (two bytes a character) and its pieces, at most three bytes a character in all; not a text of
// the body without its first-change markers besides (4.7), which the next save makes again from
// where they stand, nor the script that sent a whole body (raw HTML the parser rearranges: its
// pieces cannot be vouched for), which holds that body percent-encoded.
TEST(LargePageOpen, AfterSavesOfALargeTextTheWindowKeepsOnePageTextOfIt) {
    struct Case {
        const char* name;
        const char* end;
        bool patched;
    };
    const Case cases[] = {
        {"pieces", "", true},
        {"raw HTML the parser rearranges", "\n<ul><li>an item<li>closed by the next</ul>\n", false},
    };
    for (const Case& c : cases) {
        const auto largerText = [&](const char* top) {
            return largeText(top) + largeText("far").repeated(2) + QString::fromUtf8(c.end);
        };
        const QString path = writeFile(scratchDir() + "/window-memory.md", largerText("one").toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin)) << c.name;
        const auto perCharacter = [&] {
            return double(window->keptPageBytes()) / double(window->document()->renderTexts().html().size());
        };
        EXPECT_LE(perCharacter(), 3.0) << c.name << ", after the open";
        for (const char* top : {"two", "four", "nine"}) {  // each changed from its first letter on
            writeFile(path, largerText(top).toUtf8());
            const QString shows =
                QStringLiteral("document.getElementById('wrapper').textContent.indexOf('%1 with a note')>=0").arg(top);
            ASSERT_TRUE(waitUntil([&] { return evaluate(*window, shows).toBool() && laidOutWhole(*window); },
                                  testsupport::kEndsWithin))
                << c.name << ", " << top;
            EXPECT_EQ(window->lastLoad(), VTPreviewWindow::LastLoad::InPlace) << c.name << ", " << top;
            EXPECT_EQ(window->lastUpdateScript().contains("patch:{from:"), c.patched) << c.name << ", " << top;
            EXPECT_LE(perCharacter(), 3.0) << c.name << ", after the save of " << top;
        }
        closeWindow(window);
    }
}

namespace {

// Blocks of every kind a text holds, with margins that collapse in and out of them: raw blocks
// whose own margins are larger, negative or none, one whose padding keeps its paragraph's
// margin in, and one whose margin is its first paragraph's too.
QString blocksOfEveryKind(int sections) {
    QString t = QStringLiteral("Top paragraph with a note[^first].\n\n");
    for (int i = 0; i < sections; ++i) {
        if (i % 9 == 0) t += QStringLiteral("## Part %1\n\n").arg(i);
        switch (i % 9) {
        case 0: t += QStringLiteral("Paragraph %1 with *some* words and `code`.\n\n").arg(i); break;
        case 1: t += QStringLiteral("- item %1\n- item two\n    - nested\n\n    with a paragraph\n\n").arg(i); break;
        case 2: t += QStringLiteral("> A quote %1\n>\n> of two paragraphs.\n\n").arg(i); break;
        case 3: t += QStringLiteral("| a | b |\n|---|---|\n| %1 | x |\n\n").arg(i); break;
        case 4: t += QStringLiteral("```\ncode %1\n```\n\n").arg(i); break;
        case 5: t += QStringLiteral("### Sub %1\n\n1. one\n2. two\n\n").arg(i); break;
        case 6: t += QStringLiteral("***\n\nParagraph after a rule %1.\n\n").arg(i); break;
        case 7: t += QStringLiteral("<div style=\"margin:-6px 0 40px\"><p>Raw %1</p><p>block</p></div>\n\n").arg(i); break;
        case 8: t += QStringLiteral("<div style=\"padding:3px 0\"><p>Padded %1</p></div>\n\n<div><p style=\"margin:2.5em 0 0\">Inner %1</p></div>\n\n").arg(i); break;
        }
        t += QStringLiteral("Short %1.\n\nShort again.\n\n").arg(i);
    }
    return t + "[^first]: The note.\n";
}

const char* const kOpenRuns = "vt-group{contain:none!important;margin-top:0!important}";

// The place and height of every block (and of those inside the top-level ones) and the page's
// height, as laid out now and as laid out with every run open and none drawn up (a sheet that
// puts containment and the runs' gaps back): the places that differ, the number of blocks, and
// the number of runs the engine lays out each by itself, of those laid out between two others.
struct KeptApart {
    int contained = -1, inner = -1, blocks = 0, differing = 0;
    QString first;
    bool lastContained = false;  // the wrapper's last run (where the notes stand)
};
KeptApart keptApart(VTPreviewWindow& window) {
    const QVariantMap r =
        evaluate(window, QStringLiteral(
                             "(function(){function places(){var out=[];(function walk(p,d){for(var k=p.firstElementChild;k;"
                             "k=k.nextElementSibling){if(k.localName==='vt-group'){walk(k,d);continue;}"
                             "var b=k.getBoundingClientRect();out.push(k.localName+' '+Math.round((b.top+scrollY)*100)/100+' '+"
                             "Math.round(b.height*100)/100);if(d<1)walk(k,d+1);}})(document.getElementById('wrapper'),0);"
                             "out.push('page '+document.documentElement.scrollHeight);return out;}"
                             "var kept=places(),s=document.createElement('style');s.textContent='%1';document.head.appendChild(s);"
                             "var open=places();s.remove();var differ=[];for(var i=0;i<kept.length;i++)"
                             "if(kept[i]!==open[i])differ.push(i+': '+kept[i]+', open: '+open[i]);"
                             "var runs=Array.prototype.filter.call(document.querySelectorAll('#wrapper > vt-group:not(.vt-later)'),"
                             "function(g){var p=g.previousElementSibling,n=g.nextElementSibling;"
                             "return p&&n&&p.localName==='vt-group'&&n.localName==='vt-group';});"
                             "var contained=runs.filter(function(g){return getComputedStyle(g).contain!=='none';}).length;"
                             "var last=document.getElementById('wrapper').lastElementChild;"
                             "return {contained:contained,inner:runs.length,blocks:kept.length,differing:differ.length,"
                             "first:differ.slice(0,3).join('; '),last:!!last&&last.localName==='vt-group'&&"
                             "getComputedStyle(last).contain!=='none'};})()")
                             .arg(kOpenRuns))
            .toMap();
    return {r.value("contained", -1).toInt(), r.value("inner", -1).toInt(), r.value("blocks").toInt(),
            r.value("differing").toInt(), r.value("first").toString(), r.value("last").toBool()};
}

// Waits until the runs are laid out each by itself as far as they will be (the page keeps them
// to themselves a share at a time once it is laid out whole, and its last share has come): all
// those between two others, or none where the page counts with counters. Runs a re-render left
// for the view are laid out first, as a jump to the end lays them out.
bool runsSettle(VTPreviewWindow& window, bool counting) {
    return waitUntil([&] {
        return evaluate(window, QStringLiteral(
                                    "(function(){if(!window.Vantry||Vantry.position.fitting())return false;Vantry.position.layOutTo(document.documentElement.scrollHeight);var n=0,k=0;document.querySelectorAll('#wrapper > vt-group:not(.vt-later)')"
                                    ".forEach(function(g){var p=g.previousElementSibling,x=g.nextElementSibling;"
                                    "if(!p||!x||p.localName!=='vt-group'||x.localName!=='vt-group')return;n++;"
                                    "if(getComputedStyle(g).contain!=='none')k++;});return n>0&&k===(%1?0:n);})()")
                                    .arg(counting ? "true" : "false"))
            .toBool();
    }, testsupport::kEndsWithin);
}

// The view's pixels after two frames.
QImage painted(VTPreviewWindow& window) {
    evaluate(window, "new Promise(function(done){requestAnimationFrame(function(){requestAnimationFrame(function(){done(true);});});})");
    QTest::qWait(200);
    return window.webView()->grab().toImage();
}

// The bands of rows the view paints ink in (its lines of text, rules, borders), each as its
// first and last row.
QList<QPair<int, int>> inkBands(const QImage& image) {
    QList<QPair<int, int>> bands;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0, from = -1; row <= rgb.height(); ++row) {
        // (Ink: a pixel far from the row's own ground, light or dark, as at its left edge.)
        bool ink = false;
        const int ground = row < rgb.height() ? qGray(rgb.pixel(1, row)) : 0;
        for (int x = 0; row < rgb.height() && x < rgb.width() - 24 && !ink; ++x)
            ink = std::abs(qGray(rgb.pixel(x, row)) - ground) > 60;
        if (ink && from < 0) from = row;
        if (!ink && from >= 0) {
            bands.append({from, row - 1});
            from = -1;
        }
    }
    return bands;
}
// Whether two images paint their ink in the same bands, each within a pixel: a run laid out by
// itself is a paint layer of its own, where a line's glyphs may be snapped to the pixel on the
// other side of where the open page snaps them.
bool samePaintedWithinAPixel(const QImage& a, const QImage& b) {
    const QList<QPair<int, int>> x = inkBands(a), y = inkBands(b);
    if (a.isNull() || x.size() != y.size() || x.size() < 5) return false;
    for (qsizetype i = 0; i < x.size(); ++i)
        if (std::abs(x[i].first - y[i].first) > 1 || std::abs(x[i].second - y[i].second) > 1) return false;
    return true;
}

// What the view paints over the edge between two runs in the middle of the page, as it is and
// with every run open: the same, but for glyphs snapped a pixel apart.
void expectPaintedAsOpen(VTPreviewWindow& window, const std::string& name) {
    evaluate(window, "(function(){var g=document.querySelectorAll('#wrapper > vt-group');var e=g[g.length>>1];"
                     "window.scrollTo(0,e.getBoundingClientRect().top+scrollY-innerHeight/2);return true;})()");
    const QImage kept = painted(window);
    evaluate(window, QStringLiteral("(function(){var s=document.createElement('style');s.id='vt-test-open';s.textContent='%1';"
                                    "document.head.appendChild(s);return true;})()")
                         .arg(kOpenRuns));
    const QImage open = painted(window);
    evaluate(window, "document.getElementById('vt-test-open').remove()");
    EXPECT_TRUE(samePaintedWithinAPixel(kept, open)) << name << ": the edge between two runs is painted otherwise with the runs open";
}

// Waits until the page shows `text` and is laid out whole.
bool shows(VTPreviewWindow& window, const QString& text) {
    return waitUntil([&] {
        return evaluate(window, QStringLiteral("document.getElementById('wrapper').textContent.indexOf(%1)>=0")
                                    .arg(VTNSString::jsonStringLiteral(text)))
                   .toBool() &&
               laidOutWhole(window);
    }, testsupport::kEndsWithin);
}

}  // namespace

// A large page lays out each run by itself, so that a save moving the page below it moves whole
// runs, and every block still stands where it stands with the runs open, in every preview style
// the user picks, and painted alike; also after saves that change the blocks at a run's edges.
TEST(LargePageOpen, RunsLaidOutEachByItselfLeaveEveryBlockWhereItStands) {
    const QString path = scratchDir() + "/kinds.md";
    QString text = blocksOfEveryKind(1000);
    VTPreviewWindow* window = open(writeFile(path, text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    ASSERT_TRUE(evaluate(*window, "document.body.innerHTML.indexOf('margin:-6px')>=0").toBool());
    const int groups = evaluate(*window, "document.querySelectorAll('#wrapper > vt-group').length").toInt();
    ASSERT_GT(groups, 20);

    auto* popup = window->findChild<VTStylePopupButton*>();
    ASSERT_TRUE(popup);
    int styles = 0, lastKept = 0;
    for (QAction* item : popup->items()) {
        const qint64 tag = VTStylePopupButton::tagOf(item);
        if (item->isSeparator() || !item->isEnabled() || tag < 0 || tag >= 999) continue;
        const std::string name = item->text().toStdString();
        const QString before = evaluate(*window, "(function(){var s=document.getElementById('primaryCSS');"
                                                  "return s?(s.getAttribute('href')||s.textContent.length+''):'';})()")
                                   .toString();
        item->trigger();
        if (popup->selectedItem() != item) continue;  // the style already shown
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(*window, "(function(){var s=document.getElementById('primaryCSS');"
                                     "return s?(s.getAttribute('href')||s.textContent.length+''):'';})()")
                           .toString() != before &&
                   laidOutWhole(*window);
        }, testsupport::kEndsWithin)) << name;
        ++styles;
        // (The outline style numbers its headings with counters: its runs stay open.)
        const bool counts = item->text().contains("outline", Qt::CaseInsensitive);
        EXPECT_TRUE(runsSettle(*window, counts)) << name;
        const KeptApart kept = keptApart(*window);
        EXPECT_EQ(kept.contained, counts ? 0 : kept.inner) << name;
        EXPECT_GT(kept.inner, groups / 2) << name;
        EXPECT_GT(kept.blocks, 4000) << name;
        EXPECT_EQ(kept.differing, 0) << name << ": " << kept.first.toStdString();
        if (kept.lastContained) ++lastKept;
        if (styles <= 3 || counts) expectPaintedAsOpen(*window, name);
    }
    EXPECT_GE(styles, 8);
    // (The last run too, in the styles whose wrapper holds its last margins in its padding.)
    EXPECT_GT(lastKept, 0);

    // Saves through the file, as an editor makes them: a paragraph put in at the middle, a
    // run's first heading made a paragraph, a run's last block taken out, a block put in at a
    // run's start.
    // (Three headings each: a run starts at one of them, and ends before one.)
    text.replace("Paragraph 450 with", "A paragraph put in.\n\nParagraph 450 with");
    for (int part : {540, 549, 558})
        text.replace(QStringLiteral("## Part %1\n\n").arg(part), QStringLiteral("Part %1 is a paragraph now.\n\n").arg(part));
    for (int part : {630, 639, 648})
        text.replace(QStringLiteral("Short %1.\n\nShort again.\n\n## Part %2").arg(part - 1).arg(part),
                     QStringLiteral("Short %1.\n\n## Part %2").arg(part - 1).arg(part));
    for (int part : {720, 729, 738})
        text.replace(QStringLiteral("## Part %1\n\n").arg(part),
                     QStringLiteral("<div style=\"margin:60px 0\">Put in first.</div>\n\n## Part %1\n\n").arg(part));
    writeFile(path, text.toUtf8());
    ASSERT_TRUE(shows(*window, "Put in first.") && shows(*window, "Part 558 is a paragraph now."));
    EXPECT_TRUE(runsSettle(*window, false));
    const KeptApart saved = keptApart(*window);
    EXPECT_EQ(saved.contained, saved.inner);
    EXPECT_GT(saved.inner, groups / 2);
    EXPECT_EQ(saved.differing, 0) << saved.first.toStdString();
    closeWindow(window);
}

// A save that moves the runs below its change before the page has kept them to themselves (it
// does so a share at a time once laid out whole, the shares held here from the open on as the
// reader's input holds them) leaves those far from the view for it: the view stays on what the
// reader reads, painted as before, and once every run is kept to itself each block stands
// where it stands with the runs open.
TEST(LargePageOpen, ASaveBeforeTheRunsAreKeptApartLeavesTheFarOnesForTheView) {
    const QString path = scratchDir() + "/early.md";
    QString text = blocksOfEveryKind(3000);
    VTPreviewWindow* window = open(writeFile(path, text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "!!window.Vantry").toBool(); }, testsupport::kEndsWithin));
    evaluate(*window, "(function(){window.__vtInputPending=navigator.scheduling.isInputPending;"
                      "navigator.scheduling.isInputPending=function(){return true;};return true;})()");
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    ASSERT_TRUE(evaluate(*window, "Vantry.position.fitting()").toBool());
    evaluate(*window, "(function(){var g=document.querySelectorAll('#wrapper > vt-group');var e=g[g.length>>1];"
                      "window.scrollTo(0,e.getBoundingClientRect().top+scrollY);return true;})()");
    const QImage before = painted(*window);
    text.replace("Paragraph 90 with", "A paragraph put in.\n\nParagraph 90 with");
    writeFile(path, text.toUtf8());
    // (Runs left for the view stay marked for later: the page's own batches have nothing left.)
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(*window, "document.getElementById('wrapper').textContent.indexOf('A paragraph put in.')>=0&&"
                                 "!Vantry.position.layingOut()")
            .toBool();
    }, testsupport::kEndsWithin));
    EXPECT_GT(evaluate(*window, "document.querySelectorAll('#wrapper > vt-group.vt-later').length").toInt(), 10);
    EXPECT_TRUE(samePaintedWithinAPixel(before, painted(*window)));
    evaluate(*window, "(function(){navigator.scheduling.isInputPending=window.__vtInputPending;return true;})()");
    EXPECT_TRUE(runsSettle(*window, false));
    const KeptApart kept = keptApart(*window);
    EXPECT_EQ(kept.contained, kept.inner);
    EXPECT_EQ(kept.differing, 0) << kept.first.toStdString();
    closeWindow(window);
}

// Numbers a style counts with counters across the page (the outline mode's headings) are
// counted over the whole page: such a page lays out no run by itself, and the headings far
// down are painted with the numbers the open page gives them.
TEST(LargePageOpen, AnOutlineNumberedPageKeepsItsRunsOpen) {
    VTPreviewWindow* window = open(writeFile(scratchDir() + "/outline.md", blocksOfEveryKind(1000).toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    ASSERT_TRUE(runsSettle(*window, false));
    ASSERT_GT(keptApart(*window).contained, 20);
    ASSERT_TRUE(window->outlineModeItem(1));
    window->outlineModeItem(1)->trigger();
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(*window, "document.body.classList.contains('vtoutlinestyle')").toBool() && laidOutWhole(*window);
    }, testsupport::kEndsWithin));
    EXPECT_TRUE(runsSettle(*window, true));
    const KeptApart kept = keptApart(*window);
    EXPECT_EQ(kept.contained, 0);
    EXPECT_EQ(kept.differing, 0) << kept.first.toStdString();
    expectPaintedAsOpen(*window, "outline numbers");
    closeWindow(window);
}

// What the page's own HTML floats in the page's flow, fixes to the view or places by its insets
// against a box outside its run is laid out against the whole page: such a page keeps its runs
// open, opened so or saved so. Floats held in a box of their own and boxes placed where they
// stand keep the runs laid out each by itself.
TEST(LargePageOpen, WhatFloatsOrIsPlacedOutsideItsRunKeepsTheRunsOpen) {
    struct Case {
        const char* name;
        const char* html;
        bool open;
    };
    const Case cases[] = {
        {"a float in the page's flow", "<div style=\"float:right;width:40px;height:3000px\"></div>", true},
        {"a float named in capitals", "<div style=\"width:40px;FLOAT:right;height:3000px\"></div>", true},
        {"a float named through an escape", "<div style=\"width:40px;fl\\oat:right;height:3000px\"></div>", true},
        {"a picture aligned", "<img align=\"left\" width=\"30\" height=\"30\" alt=\"\">", true},
        {"a table aligned", "<table align=\"right\"><tr><td>Aligned</td></tr></table>", true},
        {"a box fixed to the view", "<div style=\"position:fixed;bottom:0;right:0\">Fixed</div>", true},
        {"a box placed by its insets", "<div style=\"position:absolute;top:10px;left:10px\">Placed</div>", true},
        {"a float in a box of its own",
         "<div style=\"display:flow-root\"><div style=\"float:right;width:40px;height:40px\"></div>Held</div>", false},
        {"a box placed where it stands", "<div><span style=\"position:absolute\">Where it stands</span></div>", false},
    };
    const QString plain = blocksOfEveryKind(1000);
    for (const Case& c : cases) {
        const QString path = scratchDir() + "/placed.md";
        const QString text = QString(plain).replace("Paragraph 450 with", QString::fromUtf8(c.html) + "\n\nParagraph 450 with");
        VTPreviewWindow* window = open(writeFile(path, text.toUtf8()));
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin)) << c.name;
        EXPECT_TRUE(runsSettle(*window, c.open)) << c.name;
        const KeptApart kept = keptApart(*window);
        EXPECT_EQ(kept.contained, c.open ? 0 : kept.inner) << c.name;
        EXPECT_EQ(kept.differing, 0) << c.name << ": " << kept.first.toStdString();
        closeWindow(window);
    }
    // Saved so, into a page whose runs are each laid out by itself.
    const QString path = scratchDir() + "/saved.md";
    QString text = plain;
    VTPreviewWindow* window = open(writeFile(path, text.toUtf8()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return laidOutWhole(*window); }, testsupport::kEndsWithin));
    ASSERT_TRUE(runsSettle(*window, false));
    text.replace("Paragraph 450 with", "<div style=\"float:left;width:30px;height:2500px\"></div>\n\nParagraph 450 with");
    writeFile(path, text.toUtf8());
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(*window, "!!document.querySelector('#wrapper div[style*=\"2500px\"]')").toBool() && laidOutWhole(*window);
    }, testsupport::kEndsWithin));
    EXPECT_TRUE(runsSettle(*window, true));
    const KeptApart saved = keptApart(*window);
    EXPECT_EQ(saved.contained, 0);
    EXPECT_EQ(saved.differing, 0) << saved.first.toStdString();
    closeWindow(window);
}
