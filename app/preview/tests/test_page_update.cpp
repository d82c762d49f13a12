// Saves shown in place, as a writer makes them: after each save the page must be what a fresh
// open of the same text shows (the document's part, what exports take, the page's own parts
// outside it), whatever the text leaves open or hides in comments.
#include <QFile>
#include <QPointer>
#include <cmath>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/VTRenderTexts.h"
#include "app/preview/VTCurrentHeaderBar.h"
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

// What the user sees and exports get, without the first-change markers a save adds: the
// document's part of the page, the exported body, where the page's own parts ended up, and
// whether a link to a note ("#fn:1") leads into the page itself.
// Whether a group of a large page is laid out yet ("vt-later", an emptied class once it is), and
// laid out by itself ("vt-fit", with the gap that draws it up), is the page's passing state, not
// its content: on a loaded machine a fresh page may still be laying out its far part when it is
// read.
QString snapshot(VTPreviewWindow& window) {
    return evaluate(window,
                    "(function(){if(typeof Vantry==='undefined')return 'no page script';"
                    "var w=document.getElementById('wrapper');if(!w)return 'no wrapper';"
                    "function clean(html){var d=document.createElement('div');d.innerHTML=html;"
                    "d.querySelectorAll('ins.diff-marker').forEach(function(m){m.remove();});"
                    "d.querySelectorAll('vt-group').forEach(function(g){g.classList.remove('vt-later','vt-fit');"
                    "g.style.removeProperty('--vt-gap');if(!g.getAttribute('style'))g.removeAttribute('style');});"
                    "d.querySelectorAll('[class=\"\"]').forEach(function(e){e.removeAttribute('class');});"
                    "return d.innerHTML;}"
                    "return JSON.stringify({shown:clean(w.innerHTML),exported:clean(Vantry.document.getHTML()),"
                    "ownPartsInside:w.querySelectorAll('#generated-toc,script[src]').length,"
                    "tocOutside:!!document.querySelector('body > #generated-toc'),"
                    "anchorsIntoPage:(function(){var a=document.createElement('a');a.setAttribute('href','#fn:1');"
                    "return a.href===location.href.replace(/#.*$/,'')+'#fn:1';})()});})()")
        .toString();
}

VTPreviewWindow* open(const QString& path) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    const bool ready = waitUntil(
        [&] {
            return VTPageReadiness::of(*window->document()).previewContentLoaded() &&
                   !snapshot(*window).startsWith("no ");
        },
        60s);
    return ready ? window : nullptr;
}

QString freshSnapshot(const QString& text) {
    const QString path = writeFile(scratchDir() + "/doc.md", text.toUtf8());
    VTPreviewWindow* window = open(path);
    if (!window) return QStringLiteral("fresh page did not load");
    // The page's own scripts settle before it is read.
    QString shot = snapshot(*window);
    waitUntil([&] {
        const QString again = snapshot(*window);
        const bool same = again == shot;
        shot = again;
        return same;
    }, 10s);
    closeWindow(window);
    return shot;
}

// Enough paragraphs for the page to keep them in runs, one in `every` with a note, and `inserted`
// notes near the start: the notes list lies far below the view.
QString largeNotes(int inserted, int every = 10) {
    QString t = "Top paragraph";
    for (int k = 0; k < inserted; ++k) t += QStringLiteral("[^new%1]").arg(k);
    t += ".\n\n";
    for (int k = 0; k < inserted; ++k) t += QStringLiteral("[^new%1]: Inserted note %1.\n\n").arg(k);
    for (int i = 0; i < 3100; ++i)
        t += i % every ? QStringLiteral("Paragraph %1.\n\n").arg(i)
                       : QStringLiteral("Paragraph %1 with a note[^p%1].\n\n[^p%1]: The note of %1.\n\n").arg(i);
    return t;
}

// Enough paragraphs for the page to keep them in runs, the sixth made a heading (a node of another
// kind in its place) or kept a paragraph.
QString largeRetitled(const QString& sixth) {
    QString t;
    for (int i = 0; i < 3100; ++i)
        t += i == 5 && !sixth.isEmpty() ? "## " + sixth + "\n\n" : QStringLiteral("Paragraph %1.\n\n").arg(i);
    return t;
}

// Opened at the size of a writer's window, once the page shows `text`.
VTPreviewWindow* openAtWritersSize(const QString& path, const QString& text) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(testsupport::g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    window->resize(900, 700);
    window->show();
    const bool ready = waitUntil([&] {
        return VTPageReadiness::of(*window->document()).previewContentLoaded() &&
               evaluate(*window, "!!document.getElementById('wrapper') && document.getElementById('wrapper')"
                                 ".innerText.indexOf(" + VTNSString::jsonStringLiteral(text) + ") >= 0")
                   .toBool();
    }, testsupport::kEndsWithin);
    return ready ? window : nullptr;
}

}  // namespace

TEST(PageUpdate, EverySaveShowsWhatAFreshOpenOfTheSameTextShows) {
    struct Case {
        const char* name;
        QStringList saves;  // the first is the text opened
    };
    // A text long enough for the page to keep its blocks in groups, edited at the top.
    const auto longText = [](const QString& top) {
        QString t = "Top paragraph " + top + ".\n\n";
        for (int i = 0; i < 1600; ++i) {
            if (i % 40 == 0) t += QStringLiteral("## Part %1\n\n").arg(i / 40);
            t += QStringLiteral("Paragraph %1 of the long text.\n\n").arg(i);
        }
        return t;
    };
    // A note in every paragraph, and one more near the start that numbers every later one anew.
    const auto longNotes = [](const QString& top, bool inserted) {
        QString t = "Top paragraph " + top + (inserted ? "[^new]" : "") + ".\n\n";
        if (inserted) t += "[^new]: A note inserted near the start.\n\n";
        for (int i = 0; i < 400; ++i) {
            if (i % 40 == 0) t += QStringLiteral("## Part %1\n\n").arg(i / 40);
            t += QStringLiteral("Paragraph %1 with a note[^p%1].\n\n[^p%1]: The note of %1.\n\n").arg(i);
        }
        return t;
    };
    const auto longEnds = [&](const QString& top, const QString& end) {
        return longText(top) + "End paragraph " + end + ".\n";
    };
    const QList<Case> cases = {
        {"a long text with a note in every paragraph, a note inserted near the start",
         {longNotes("one", false), longNotes("two", true), longNotes("three", true)}},
        {"a large text with its notes far below, a note inserted near the start, then another",
         {largeNotes(0), largeNotes(1), largeNotes(2)}},
        {"a large text with a long notes list far below, a note inserted near the start, then another",
         {largeNotes(0, 4), largeNotes(1, 4), largeNotes(2, 4)}},
        {"a note inserted near the start of a large text and taken out again, the far runs still waiting for the view",
         {largeNotes(0, 4), largeNotes(1, 4), largeNotes(0, 4), largeNotes(1, 4)}},
        {"a large text with a paragraph near the start made a heading, the heading edited, then made a paragraph again",
         {largeRetitled(""), largeRetitled("Heading five"), largeRetitled("Heading five edited"), largeRetitled("")}},
        {"a large text edited at its two ends in turn",
         {longEnds("one", "one"), longEnds("two", "one"), longEnds("two", "two"), longEnds("three", "two")}},
        {"edits beside the last one, then its paragraph taken out",
         {"One two three.\n\nPara B.\n", "One two three four.\n\nPara B.\n",
          "One two three four five.\n\nPara B.\n", "Para B.\n", "Para B changed.\n"}},
        {"a footnote inserted near the start (every later one numbered anew)",
         {"Intro.\n\nOne[^a] two[^b].\n\n[^a]: Note a.\n\n[^b]: Note b.\n\nMore.\n",
          "Intro[^z].\n\nOne[^a] two[^b].\n\n[^z]: Note z.\n\n[^a]: Note a.\n\n[^b]: Note b.\n\nMore.\n"}},
        {"a link definition used all over changed",
         {"A [link][d] here.\n\nText between.\n\nAnother [link][d].\n\n[d]: https://example.org/one\n",
          "A [link][d] here.\n\nText between.\n\nAnother [link][d].\n\n[d]: https://example.org/two\n"}},
        {"a large text edited at the top", {longText("one"), longText("two"), longText("three")}},
        {"an edit only inside a comment",
         {"Para one.\n\n<!-- a comment -->\n\nPara two.\n",
          "Para one changed.\n\n<!-- a comment -->\n\nPara two.\n",
          "Para one changed.\n\n<!-- a comment, edited -->\n\nPara two.\n"}},
        {"a div left open", {"Hello.\n", "Hello.\n\n<div>\nunclosed\n\nParagraph after it.\n"}},
        {"a script left open", {"Hello.\n", "Hello.\n\n<script>\nvar x = 1;\n\nParagraph after it.\n"}},
        {"a table left open", {"Hello.\n", "Hello.\n\n<table><tr><td>cell\n\nParagraph after it.\n"}},
        {"a comment left open", {"Hello.\n", "Hello.\n\n<!-- open comment\n\nParagraph after it.\n"}},
    };
    for (const Case& c : cases) {
        QStringList fresh;
        for (const QString& text : c.saves) fresh << freshSnapshot(text);
        // The fresh page keeps its own parts out of the document's.
        EXPECT_TRUE(fresh.last().contains("\"ownPartsInside\":0")) << c.name << ": " << fresh.last().toStdString();
        EXPECT_TRUE(fresh.last().contains("\"tocOutside\":true")) << c.name << ": " << fresh.last().toStdString();

        const QString path = writeFile(scratchDir() + "/doc.md", c.saves.first().toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        for (qsizetype i = 1; i < c.saves.size(); ++i) {
            writeFile(path, c.saves[i].toUtf8());  // the file watch alone picks it up
            waitUntil([&] { return snapshot(*window) == fresh[i]; }, testsupport::kEndsWithin);
            EXPECT_EQ(snapshot(*window).toStdString(), fresh[i].toStdString()) << c.name << ", save " << i;
        }
        closeWindow(window);
    }
}

// Edits at the two ends of a long text in turn: each save sends only what it changed (the
// first-change marker moving from one end to the other does not patch all between), in one
// update call of the page, and the page stays what a fresh open shows.
TEST(PageUpdate, EditsAtFarPlacesInTurnSendOnlyTheirPieces) {
    const auto text = [](const QString& top, const QString& end) {
        QString t = "Top paragraph " + top + ".\n\n";
        for (int i = 0; i < 400; ++i) t += QStringLiteral("Paragraph %1 in the middle of the text.\n\n").arg(i);
        return t + "End paragraph " + end + ".\n";
    };
    const QString path = writeFile(scratchDir() + "/doc.md", text("one", "one").toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    const qsizetype bodySize = window->document()->renderTexts().html().size();
    // The page's update calls, counted: the last save's markers go out in the save's own call.
    ASSERT_TRUE(evaluate(*window, "(function(){var m=Vantry.main,u=m.updatePreview;window.__vtCalls=0;"
                                  "m.updatePreview=function(){window.__vtCalls++;return u.apply(m,arguments);};"
                                  "return true;})()")
                    .toBool());
    const QList<std::pair<QString, QString>> saves = {{"two", "one"}, {"two", "two"}, {"three", "two"}, {"three", "three"}};
    int saved = 0;
    for (const auto& [top, end] : saves) {
        writeFile(path, text(top, end).toUtf8());
        const QString shown = "Top paragraph " + top + ". End paragraph " + end + ".";
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(*window, "(function(){var ps=document.querySelectorAll('#wrapper p');"
                                     "return ps[0].textContent.replace(/\\u200b/g,'')+' '+ps[ps.length-1].textContent.replace(/\\u200b/g,'');})()")
                       .toString() == shown;
        }, testsupport::kEndsWithin)) << shown.toStdString();
        EXPECT_TRUE(window->lastUpdateScript().contains("patch:{from:"));
        EXPECT_LT(window->lastUpdateScriptSize(), bodySize / 20) << top.toStdString() << "/" << end.toStdString();
        EXPECT_EQ(evaluate(*window, "window.__vtCalls").toInt(), ++saved) << top.toStdString() << "/" << end.toStdString();
        // The first-change markers shown are this save's only.
        EXPECT_EQ(evaluate(*window, "document.querySelectorAll('#wrapper ins.diff-marker').length").toInt(),
                  window->document()->renderTexts().html().count("<ins class=\"diff-marker\""))
            << top.toStdString() << "/" << end.toStdString();
    }
    const QString fresh = freshSnapshot(text("three", "three"));
    EXPECT_EQ(snapshot(*window).toStdString(), fresh.toStdString());
    closeWindow(window);
}

// A note put in near the start numbers every later one anew: the page changes those numbers
// where they are and makes only the new note's nodes, however many notes follow.
TEST(PageUpdate, ANoteInsertedNearTheStartMakesOnlyItsOwnNodes) {
    const auto notes = [](int count, bool inserted) {
        QString t = QStringLiteral("Top paragraph%1.\n\n").arg(inserted ? "[^new]" : "");
        if (inserted) t += "[^new]: A note inserted near the start.\n\n";
        for (int i = 0; i < count; ++i)
            t += QStringLiteral("Paragraph %1 with a note[^p%1].\n\n[^p%1]: The note of %1.\n\n").arg(i);
        return t;
    };
    QList<qsizetype> made;
    for (const int count : {200, 400}) {
        const QString path = writeFile(scratchDir() + "/notes.md", notes(count, false).toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window);
        const qsizetype bodySize = window->document()->renderTexts().html().size();
        // Every node the page holds now is marked; what the save makes anew is not.
        ASSERT_TRUE(evaluate(*window, "(function(){var w=document.getElementById('wrapper'),t=document.createTreeWalker(w);"
                                      "while(t.nextNode())t.currentNode.vtOld=1;return true;})()")
                        .toBool());
        writeFile(path, notes(count, true).toUtf8());
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(*window, "!!document.querySelector('#wrapper li[id=\"fn:1\"]') && "
                                     "/inserted near/.test(document.querySelector('#wrapper li[id=\"fn:1\"]').textContent)")
                .toBool();
        }, 30s));
        made << qsizetype(evaluate(*window, "(function(){var w=document.getElementById('wrapper'),t=document.createTreeWalker(w),n=0;"
                                            "while(t.nextNode())if(!t.currentNode.vtOld)n++;return n;})()")
                              .toInt());
        EXPECT_TRUE(window->lastUpdateScript().contains("edits:[")) << count;
        EXPECT_LT(window->lastUpdateScript().size(), bodySize) << count;  // no markup of the renumbered blocks
        closeWindow(window);
    }
    ASSERT_EQ(made.size(), 2);
    EXPECT_LT(made[0], 40);
    EXPECT_EQ(made[1], made[0]);
}

// Notes numbered anew go as one renumbering, and a link definition used all over changed as
// one change of that value, which the page checks against the nodes it holds: a page whose
// notes or links something else changed since takes the whole body instead. Either way the
// page ends as a fresh open of the saved text shows. On a large page the nodes far below the
// view change after the frame; a change found there too takes the whole body.
TEST(PageUpdate, ChangesMadeAlikeInManyNodesEndAsAFreshOpenWhateverThePageHeld) {
    // Small: 40 paragraphs, each with a note or a link; large: enough paragraphs for the page to
    // keep them in runs, one in ten with a note or a link (310 of them).
    const auto notes = [](bool inserted, bool large) {
        QString t = QStringLiteral("Top paragraph%1.\n\n").arg(inserted ? "[^new]" : "");
        if (inserted) t += "[^new]: A note inserted near the start.\n\n";
        for (int i = 0; i < (large ? 3100 : 40); ++i)
            t += large && i % 10 ? QStringLiteral("Paragraph %1.\n\n").arg(i)
                                 : QStringLiteral("Paragraph %1 with a note[^p%1].\n\n[^p%1]: The note of %1.\n\n").arg(i);
        return t;
    };
    const auto links = [](bool changed, bool large) {
        QString t;
        for (int i = 0; i < (large ? 3100 : 40); ++i)
            t += large && i % 10 ? QStringLiteral("Paragraph %1.\n\n").arg(i)
                                 : QStringLiteral("Paragraph %1 with [a link][d].\n\n").arg(i);
        return t + "[d]: https://example.org/" + (changed ? "two" : "one") + "\n";
    };
    struct Case {
        const char* name;
        bool notes;          // else links
        bool large;
        const char* meddle;  // what something else did to the page before the save
        bool patched;
    };
    const QList<Case> cases = {
        {"notes: the page as it was sent", true, false, "true", true},
        {"notes: a note's number changed", true, false,
         "document.querySelector('#wrapper li[id=\"fn:20\"]').id='fn:21'", false},
        {"notes: a reference's text changed", true, false,
         "document.querySelector('#wrapper a.footnote[href=\"#fn:12\"]').textContent='13'", false},
        {"notes: a reference taken out", true, false,
         "document.querySelector('#wrapper a.footnote[href=\"#fn:30\"]').remove()", false},
        {"notes: a note added", true, false,
         "document.querySelector('#wrapper li[id=\"fn:2\"]').parentNode.appendChild(document.createElement('li')).id='fn:41'",
         false},
        {"links: the page as it was sent", false, false, "true", true},
        {"links: a link's target changed", false, false,
         "document.querySelectorAll('#wrapper a[href$=\"/one\"]')[7].href='https://example.org/other'", false},
        {"links: a link added", false, false,
         "document.querySelector('#wrapper p').appendChild(document.createElement('a')).setAttribute('href','https://example.org/one')",
         false},
        {"large notes: the page as it was sent", true, true, "true", true},
        {"large notes: a far note's number changed", true, true,
         "document.querySelector('#wrapper li[id=\"fn:300\"]').id='fn:301'", false},
        {"large notes: a far reference's text changed", true, true,
         "document.querySelector('#wrapper a.footnote[href=\"#fn:290\"]').textContent='291'", false},
        {"large links: the page as it was sent", false, true, "true", true},
        {"large links: a far link's target changed", false, true,
         "document.querySelectorAll('#wrapper a[href$=\"/one\"]')[300].href='https://example.org/other'", false},
    };
    const QString freshNotes[] = {freshSnapshot(notes(true, false)), freshSnapshot(notes(true, true))};
    const QString freshLinks[] = {freshSnapshot(links(true, false)), freshSnapshot(links(true, true))};
    for (const Case& c : cases) {
        const QString path =
            writeFile(scratchDir() + "/alike.md", (c.notes ? notes(false, c.large) : links(false, c.large)).toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        ASSERT_TRUE(evaluate(*window, QString("(function(){") + c.meddle + ";return true;})()").toBool()) << c.name;
        writeFile(path, (c.notes ? notes(true, c.large) : links(true, c.large)).toUtf8());
        const QString& fresh = c.notes ? freshNotes[c.large] : freshLinks[c.large];
        waitUntil([&] { return snapshot(*window) == fresh; }, testsupport::kEndsWithin);
        EXPECT_EQ(snapshot(*window).toStdString(), fresh.toStdString()) << c.name;
        if (c.patched) {
            // One change for all, no edit of a node of its own.
            EXPECT_TRUE(window->lastUpdateScript().contains(c.notes ? "renumber:[" : "values:[")) << c.name;
            EXPECT_FALSE(window->lastUpdateScript().contains(c.notes ? "fnref:30" : "],[\"href\",")) << c.name;
        } else {
            EXPECT_TRUE(waitUntil([&] { return !window->lastUpdateScript().contains("patch:"); }, 10s)) << c.name;
        }
        closeWindow(window);
    }
}

namespace {

// What a large page ends as once it has settled: the exported body (markers left out), its
// height and how many runs still wait to be laid out.
QString layoutSnapshot(VTPreviewWindow& window) {
    return evaluate(window,
                    "(function(){if(typeof Vantry==='undefined')return 'no page script';"
                    "var d=document.createElement('div');d.innerHTML=Vantry.document.getHTML();"
                    "d.querySelectorAll('ins.diff-marker').forEach(function(m){m.remove();});"
                    "return JSON.stringify({exported:d.innerHTML,height:document.documentElement.scrollHeight,"
                    "later:document.querySelectorAll('vt-group.vt-later').length,"
                    "grouped:document.querySelectorAll('#wrapper > vt-group').length>0});})()")
        .toString();
}

QString largeText(const QString& target) {
    QString t;
    for (int i = 0; i < 1800; ++i) {
        if (i % 60 == 0) t += QStringLiteral("## Part %1\n\n").arg(i / 60);
        t += QStringLiteral("Paragraph %1 with [a shared link][shared] in it.\n\n").arg(i);
    }
    return t + "[shared]: https://example.org/" + target + "\n";
}

}  // namespace

// A large text opens with its far part laid out after the page has loaded; settled, the page is
// what the same text brought in by a save shows (body and height). A definition used all over,
// changed, goes as the changed pieces only, and the page is then what a fresh open shows.
TEST(PageUpdate, ALargePageLaidOutAfterLoadingEndsAsAnUpdatedOne) {
    const QString path = writeFile(scratchDir() + "/large.md", largeText("one").toUtf8());
    VTPreviewWindow* first = open(path);
    ASSERT_TRUE(first);
    // A render holds the far part back until its update comes; one that brings none (the same
    // text) holds it only for a while.
    ASSERT_TRUE(waitUntil([&] { return !first->isPreviewLoading(); }, 60s));
    const auto awaiting = [](VTPreviewWindow& w) {
        return evaluate(w, "typeof Vantry!=='undefined'&&Vantry.position.awaitingUpdate()").toBool();
    };
    first->document()->loadFromBaseURL();
    EXPECT_TRUE(waitUntil([&] { return awaiting(*first); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return !awaiting(*first); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return layoutSnapshot(*first).contains("\"later\":0,"); }, 60s));
    const QString opened = layoutSnapshot(*first);
    closeWindow(first);
    EXPECT_TRUE(opened.contains("\"grouped\":true")) << opened.left(300).toStdString();

    writeFile(path, "Hello.\n");
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, 60s));
    writeFile(path, largeText("one").toUtf8());
    EXPECT_TRUE(waitUntil([&] { return layoutSnapshot(*window) == opened; }, 60s));
    EXPECT_TRUE(layoutSnapshot(*window) == opened);
    EXPECT_TRUE(window->lastUpdateScript().startsWith("Vantry.main.updatePreview("));

    closeWindow(window);
    VTPreviewWindow* changed = open(writeFile(scratchDir() + "/changed.md", largeText("two").toUtf8()));
    ASSERT_TRUE(changed);
    EXPECT_TRUE(waitUntil([&] { return layoutSnapshot(*changed).contains("\"later\":0,"); }, 60s));
    const QString fresh = layoutSnapshot(*changed);
    closeWindow(changed);
    const QString edited = writeFile(scratchDir() + "/edited.md", largeText("one").toUtf8());
    window = open(edited);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, 60s));
    writeFile(edited, largeText("two").toUtf8());
    EXPECT_TRUE(waitUntil([&] { return layoutSnapshot(*window) == fresh; }, 60s));
    EXPECT_TRUE(layoutSnapshot(*window) == fresh);
    // Only the changed pieces: as ranges of their markup, or as edits of their nodes.
    EXPECT_TRUE(window->lastUpdateScript().contains("ranges:[[") || window->lastUpdateScript().contains("edits:[["))
        << window->lastUpdateScript().size() << " " << window->lastUpdateScript().right(300).toStdString();
    closeWindow(window);
}

// A far layout batch started while a save's update is on its way, or before the frame that
// shows it, would hold the update or its frame back: the page says it waits until that frame.
TEST(PageUpdate, FarLayoutWaitsForTheFrameOfASavesUpdate) {
    const QString path = writeFile(scratchDir() + "/large.md", largeText("one").toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, 60s));
    // Whether the page holds far layout back, as each update call returns.
    ASSERT_TRUE(evaluate(*window,
                         "(function(){var m=Vantry.main,u=m.updatePreview;window.__vtHeld=[];"
                         "m.updatePreview=function(){var r=u.apply(m,arguments);"
                         "window.__vtHeld.push(Vantry.position.awaitingUpdate());return r;};return true;})()")
                    .toBool());
    writeFile(path, largeText("two").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "window.__vtHeld.length>0").toBool(); },
                          testsupport::kEndsWithin));
    EXPECT_TRUE(evaluate(*window, "window.__vtHeld.every(function(h){return h;})").toBool())
        << evaluate(*window, "window.__vtHeld.join(',')").toString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !evaluate(*window, "Vantry.position.awaitingUpdate()").toBool(); }, 60s));
    closeWindow(window);
}

// A link definition used all over a large page, changed, changes link targets only: no run of
// the page is put back to be laid out again for it, and the page ends as a fresh open of the
// saved text shows.
TEST(PageUpdate, ALinkTargetChangedAllOverALargePageLaysNoRunOutAgain) {
    const QString fresh = freshSnapshot(largeText("two"));
    const QString path = writeFile(scratchDir() + "/links.md", largeText("one").toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return layoutSnapshot(*window).contains("\"later\":0,"); }, 60s));
    // From now on, every run marked to be laid out later is counted.
    ASSERT_TRUE(evaluate(*window,
                         "(function(){window.__vtMarked=0;new MutationObserver(function(l){l.forEach(function(r){"
                         "if(r.target.localName==='vt-group'&&r.target.classList.contains('vt-later'))"
                         "window.__vtMarked++;});}).observe(document.getElementById('wrapper'),"
                         "{attributes:true,attributeFilter:['class'],subtree:true});return true;})()")
                    .toBool());
    writeFile(path, largeText("two").toUtf8());
    waitUntil([&] { return snapshot(*window) == fresh; }, testsupport::kEndsWithin);
    EXPECT_EQ(snapshot(*window).toStdString(), fresh.toStdString());
    EXPECT_TRUE(window->lastUpdateScript().contains("values:[")) << window->lastUpdateScript().right(300).toStdString();
    EXPECT_EQ(evaluate(*window, "window.__vtMarked").toInt(), 0);
    closeWindow(window);
}

// A page whose text names no diagram comes without the diagram renderer; a save that brings a
// diagram loads the page with it, and the diagram is drawn.
TEST(PageUpdate, ADiagramASaveBringsIsDrawn) {
    const QString path = writeFile(scratchDir() + "/diagram.md", "Hello.\n");
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    EXPECT_EQ(evaluate(*window, "typeof window.mermaid").toString(), "undefined");
    writeFile(path, "Hello.\n\n<div class=\"mermaid\">graph TD; A-->B</div>\n");
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "!!document.querySelector('#wrapper .mermaid svg')").toBool(); }, 60s));
    closeWindow(window);
}

// The bar over the page shows the headings enclosing the top of the view: saves that rename,
// put in, take out or change the level of a heading above it change the bar as they do the page.
TEST(PageUpdate, TheHeadingBarFollowsSavesThatChangeTheHeadingsAboveTheView) {
    const auto text = [](const QString& chapter, const QString& section, bool inserted) {
        const auto paragraphs = [](int count, int from) {
            QString t;
            for (int i = from; i < from + count; ++i)
                t += QStringLiteral("Paragraph %1 of the text, long enough to take a line of its own.\n\n").arg(i);
            return t;
        };
        return "# Book\n\n" + chapter + "\n\n" + paragraphs(30, 0) + "### " + section + "\n\n" + paragraphs(10, 30) +
               (inserted ? "## Chapter B\n\n" : "") + paragraphs(5, 40) + "Reading here.\n\n" + paragraphs(80, 45);
    };
    const QString path = writeFile(scratchDir() + "/headings.md", text("## Chapter A", "Section A1", false).toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    const auto shown = [&] {
        QStringList texts;
        for (const auto& crumb : window->chrome()->currentHeaderBar()->crumbs()) texts << QString(crumb.text).remove(QChar(0x200b));
        return texts.join(" > ");
    };
    // The reader scrolls the paragraph to the top of the view.
    ASSERT_TRUE(evaluate(*window, "(function(){var p=Array.prototype.find.call(document.querySelectorAll('#wrapper p'),"
                                  "function(p){return /Reading here/.test(p.textContent);});"
                                  "p.scrollIntoView({block:'start'});return window.scrollY>0;})()")
                    .toBool());
    EXPECT_TRUE(waitUntil([&] { return shown() == "Book > Chapter A > Section A1"; }, testsupport::kEndsWithin)) << shown().toStdString();
    const struct {
        QString chapter, section;
        bool inserted;
        const char* bar;
    } saves[] = {
        {"## Chapter A", "Section A1 renamed", false, "Book > Chapter A > Section A1 renamed"},
        {"## Chapter A", "Section A1 renamed", true, "Book > Chapter B"},
        {"## Chapter A", "Section A1 renamed", false, "Book > Chapter A > Section A1 renamed"},
        {"# Part One", "Section A1 renamed", false, "Part One > Section A1 renamed"},
    };
    for (const auto& save : saves) {
        writeFile(path, text(save.chapter, save.section, save.inserted).toUtf8());
        EXPECT_TRUE(waitUntil([&] { return shown() == save.bar; }, testsupport::kEndsWithin))
            << save.bar << " shown as " << shown().toStdString();
    }
    closeWindow(window);
}

// A note put in near the start of a large text numbers every later note anew, in the runs far
// below the view too. Those runs are laid out again only as the view nears them: the reader at
// the top waits for none of it (the notes list alone takes a tenth of a second or more), and the
// page keeps the height a fresh open gives it meanwhile. Which runs are far is read in a few
// places, not once per run. A jump to the new note shows it. So too when the save comes while
// the page still keeps its runs apart, a share at a time after the open (the shares held here as
// the reader's input holds them, as a loaded machine leaves them).
TEST(PageUpdate, ANoteSavedNearTheStartLeavesTheFarRunsItChangedForTheView) {
    const auto laidOutHeight = [](VTPreviewWindow& w) {
        waitUntil([&] { return evaluate(w, "!Vantry.position.layingOut()").toBool(); }, 60s);
        return evaluate(w, "document.documentElement.scrollHeight").toDouble();
    };
    const QString saved = largeNotes(1, 4);
    VTPreviewWindow* fresh = open(writeFile(scratchDir() + "/fresh.md", saved.toUtf8()));
    ASSERT_TRUE(fresh);
    const double freshHeight = laidOutHeight(*fresh);
    const QString freshShot = snapshot(*fresh);
    closeWindow(fresh);

    for (const bool sharesHeld : {false, true}) {
        SCOPED_TRACE(sharesHeld ? "the runs still kept apart a share at a time" : "the runs kept apart");
        const QString path = writeFile(scratchDir() + "/notes.md", largeNotes(0, 4).toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window);
        if (sharesHeld)
            evaluate(*window, "(function(){navigator.scheduling.isInputPending=function(){return true;};return true;})()");
        laidOutHeight(*window);
        const auto fitting = [&] { return evaluate(*window, "Vantry.position.fitting()").toBool(); };
        if (sharesHeld) {
            ASSERT_TRUE(fitting());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !fitting(); }, testsupport::kEndsWithin));
        }
        // From now on, every run laid out again is counted.
        ASSERT_TRUE(evaluate(*window,
                             "(function(){window.__vtLaidOut=0;new MutationObserver(function(l){l.forEach(function(r){"
                             "if(r.target.localName==='vt-group'&&/vt-later/.test(r.oldValue||'')&&"
                             "!r.target.classList.contains('vt-later'))window.__vtLaidOut++;});}).observe("
                             "document.getElementById('wrapper'),{attributes:true,attributeFilter:['class'],"
                             "attributeOldValue:true,subtree:true});return true;})()")
                        .toBool());
        // And every place read from now on.
        ASSERT_TRUE(evaluate(*window,
                             "(function(){window.__vtPlaces=0;var read=Element.prototype.getBoundingClientRect;"
                             "Element.prototype.getBoundingClientRect=function(){window.__vtPlaces++;return read.call(this);};"
                             "return true;})()")
                        .toBool());
        const int runs = evaluate(*window, "document.querySelectorAll('#wrapper > vt-group').length").toInt();
        writeFile(path, saved.toUtf8());
        waitUntil([&] { return snapshot(*window) == freshShot; }, testsupport::kEndsWithin);
        EXPECT_GT(runs, 8);
        EXPECT_LT(2 * evaluate(*window, "window.__vtPlaces").toInt(), runs);
        EXPECT_EQ(snapshot(*window).toStdString(), freshShot.toStdString());
        EXPECT_TRUE(window->lastUpdateScript().contains("renumber:["));
        const double height = evaluate(*window, "document.documentElement.scrollHeight").toDouble();
        EXPECT_LT(std::abs(height - freshHeight), evaluate(*window, "window.innerHeight").toDouble())
            << height << " against " << freshHeight;
        EXPECT_FALSE(waitUntil([&] { return evaluate(*window, "window.__vtLaidOut").toInt() > 0; }, 2s));
        // The reader follows the new note's reference down to the notes.
        ASSERT_TRUE(previewtest::clickElement(*window, "#wrapper a.footnote[href=\"#fn:1\"]"));
        const QString inView = "(function(){var n=document.getElementById('fn:1');if(!n)return false;var b=n.getBoundingClientRect();"
                               "return b.top>=-1&&b.top<window.innerHeight&&/Inserted note 0/.test(n.textContent);})()";
        EXPECT_TRUE(waitUntil([&] { return evaluate(*window, inView).toBool(); }, testsupport::kEndsWithin));
        EXPECT_TRUE(waitUntil([&] {
            return evaluate(*window, "!document.getElementById('fn:1').closest('vt-group').classList.contains('vt-later')").toBool();
        }, testsupport::kEndsWithin));
        closeWindow(window);
    }
}

// A note taken out again near the start of a large text: the notes list far below loses its item
// with the rest of its renumbering, after the frame that shows the save, not in the update's call
// (the whole list would be read and numbered anew before the reader at the top sees the save).
// The page then ends as a fresh open of the saved text shows.
TEST(PageUpdate, ANoteTakenOutNearTheStartLeavesTheFarNotesListForAfterTheFrame) {
    const QString freshShot = freshSnapshot(largeNotes(0, 4));
    const QString path = writeFile(scratchDir() + "/notes.md", largeNotes(0, 4).toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    waitUntil([&] { return evaluate(*window, "!Vantry.position.layingOut()").toBool(); }, 60s);
    const QString items = "document.querySelectorAll('#wrapper div.footnotes li').length";
    const int notes = evaluate(*window, items).toInt();
    writeFile(path, largeNotes(1, 4).toUtf8());
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, items).toInt() == notes + 1; }, testsupport::kEndsWithin));
    // The notes list's items as each update call returns.
    ASSERT_TRUE(evaluate(*window, "(function(){var u=Vantry.main.updatePreview;window.__vtItemsAtReturn=[];"
                                  "Vantry.main.updatePreview=function(){var r=u.apply(this,arguments);"
                                  "window.__vtItemsAtReturn.push(" + items + ");return r;};return true;})()")
                    .toBool());
    writeFile(path, largeNotes(0, 4).toUtf8());
    waitUntil([&] { return snapshot(*window) == freshShot; }, testsupport::kEndsWithin);
    EXPECT_EQ(snapshot(*window).toStdString(), freshShot.toStdString());
    EXPECT_TRUE(window->lastUpdateScript().contains("renumber:["));
    EXPECT_GT(notes, 100);
    EXPECT_EQ(evaluate(*window, "window.__vtItemsAtReturn.join(',')").toString(), QString::number(notes + 1));
    closeWindow(window);
}

// On a large page a save that puts a node of another kind in a run, and the saves after it, go as
// their pieces only: the page finds the nodes by their places as they now are.
TEST(PageUpdate, ANodeMadeAnewInARunOfALargePageAndTheEditsAfterItGoAsTheirPieces) {
    const QString path = writeFile(scratchDir() + "/retitled.md", largeRetitled("").toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    const qsizetype bodySize = window->document()->renderTexts().html().size();
    for (const QString& sixth : {QStringLiteral("Heading five"), QStringLiteral("Heading five edited"), QString()}) {
        writeFile(path, largeRetitled(sixth).toUtf8());
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(*window, "(function(){var h=document.querySelector('#wrapper h2');"
                                     "return h?h.textContent.replace(/\\u200b/g,''):'';})()")
                       .toString() == sixth;
        }, testsupport::kEndsWithin)) << sixth.toStdString();
        EXPECT_TRUE(window->lastUpdateScript().contains("patch:{")) << sixth.toStdString();
        EXPECT_LT(window->lastUpdateScriptSize(), bodySize / 20) << sixth.toStdString();
    }
    EXPECT_TRUE(evaluate(*window, "document.querySelectorAll('#wrapper > vt-group').length>1").toBool());
    closeWindow(window);
}

// A save that changes only a line inside fenced code (or only a comment) is shown whichever way
// the render is started: by the file watch alone, or by a caller that renders at once after
// writing the file (a refresh), the watch's own reload following it. The page ends as a fresh
// open shows.
TEST(PageUpdate, AnEditInsideFencedCodeIsShownWhateverStartsTheRender) {
    struct Case {
        const char* name;
        QString before, after, shown;  // the text opened, the text saved, code text the save brings
    };
    const auto fenced = [](const QString& fence, const QString& line) {
        return "Intro paragraph.\n\n" + fence + "\ndef f(x):\n    " + line + "\n```\n\nAfter the code.\n";
    };
    const auto large = [](const QString& line) {
        QString t = "Intro paragraph.\n\n```\nfirst line\n" + line + "\n```\n\n";
        for (int i = 0; i < 3100; ++i) t += QStringLiteral("Paragraph %1.\n\n").arg(i);
        return t;
    };
    const QList<Case> cases = {
        {"a plain fence, the line kept at its length", fenced("```", "return x * 1"), fenced("```", "return x * 2"),
         "return x * 2"},
        {"a plain fence, the line made longer", fenced("```", "return x"), fenced("```", "return x + 40"),
         "return x + 40"},
        {"a fence with a language", fenced("```python", "return x * 1"), fenced("```python", "return x * 7"),
         "return x * 7"},
        {"a fence near the start of a large text", large("second line"), large("second line edited"),
         "second line edited"},
        {"an edit only inside a comment", "Para one.\n\n<!-- a comment -->\n\nPara two.\n",
         "Para one.\n\n<!-- a comment, edited -->\n\nPara two.\n", ""},
    };
    const auto showsCode = [](VTPreviewWindow& w, const QString& code) {
        return evaluate(w, QStringLiteral("(function(){var c=document.querySelectorAll('#wrapper pre');"
                                          "for(var i=0;i<c.length;i++)if(c[i].textContent.indexOf(%1)>=0)return true;"
                                          "return false;})()")
                               .arg(VTNSString::jsonStringLiteral(code)))
            .toBool();
    };
    for (const Case& c : cases) {
        const QString fresh = freshSnapshot(c.after);
        for (const bool refresh : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (refresh ? ", rendered at once" : ", by the file watch"));
            const QString path = writeFile(scratchDir() + "/code.md", c.before.toUtf8());
            VTPreviewWindow* window = open(path);
            ASSERT_TRUE(window);
            ASSERT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, 60s));
            writeFile(path, c.after.toUtf8());
            if (refresh) window->document()->loadFromBaseURL();
            if (!c.shown.isEmpty()) {
                EXPECT_TRUE(waitUntil([&] { return showsCode(*window, c.shown); }, testsupport::kEndsWithin));
            }
            waitUntil([&] { return snapshot(*window) == fresh; }, testsupport::kEndsWithin);
            EXPECT_EQ(snapshot(*window).toStdString(), fresh.toStdString());
            closeWindow(window);
        }
    }
}

// A line that joins the paragraph above it (lazy continuation), words put in at a paragraph's
// start, in a list item and in a quoted paragraph: the marker's box lies left of the changed
// block's text and beside its line.
TEST(PageUpdate, AMarkerStandsInTheMarginBesideTheChangedLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        const char* block;  // a word of the changed block
    };
    const Case cases[] = {
        {"lazy continuation", "# Notes\n\nThe first line of a paragraph that is live\n",
         "# Notes\n\nThe first line of a paragraph that is live\nand a second line that joins it without a blank line.\n",
         "live"},
        {"words at a paragraph's start", "# Notes\n\nDoomed ships sail on the grey sea.\n",
         "# Notes\n\nOld and weary, the doomed ships sail on the grey sea.\n", "weary"},
        {"list item", "# Notes\n\n- V2 notes\n- Other\n", "# Notes\n\n- The new V2 notes\n- Other\n", "V2"},
        {"quoted paragraph", "# Notes\n\n> A quoted line.\n", "# Notes\n\n> Then, a quoted line.\n", "quoted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(scratchDir() + "/notes.md", c.before);
        QPointer<VTPreviewWindow> window = openAtWritersSize(path, "Notes");
        ASSERT_TRUE(window);
        writeFile(path, c.after);
        // Where the marker is drawn and where the text of its block begins, as painted.
        const QString measure = QStringLiteral(
            "(function(word){var m=Array.prototype.filter.call(document.querySelectorAll('#wrapper ins.diff-marker'),"
            "function(e){var r=e.getBoundingClientRect();return r.width>0&&r.height>0;})[0];if(!m)return null;"
            "var block=m.closest('p,li,h1,h2,h3,blockquote');if(!block||block.textContent.indexOf(word)<0)return null;"
            "var left=Infinity,line=null,b=m.getBoundingClientRect();"
            "var walk=document.createTreeWalker(block,NodeFilter.SHOW_TEXT);"
            "for(var t=walk.nextNode();t;t=walk.nextNode()){if(t.parentElement.closest('ins.diff-marker'))continue;"
            "var range=document.createRange();range.selectNodeContents(t);var rects=range.getClientRects();"
            "for(var i=0;i<rects.length;i++){if(rects[i].width<1)continue;left=Math.min(left,rects[i].left);"
            "if(rects[i].top<=b.top+b.height/2&&rects[i].bottom>=b.top+b.height/2)line=rects[i];}}"
            "return {right:b.right,left:b.left,top:b.top,textLeft:left,beside:!!line};})(%1)")
                                    .arg(VTNSString::jsonStringLiteral(QString::fromLatin1(c.block)));
        QVariantMap at;
        ASSERT_TRUE(waitUntil([&] {
            at = evaluate(*window, measure).toMap();
            return !at.isEmpty();
        }, testsupport::kEndsWithin))
            << evaluate(*window, "document.getElementById('wrapper').innerHTML").toString().toStdString();
        // Fonts and a resize may move the text: the marker stays beside it.
        testsupport::spin(300ms);
        at = evaluate(*window, measure).toMap();
        ASSERT_FALSE(at.isEmpty());
        EXPECT_LE(at.value("right").toDouble(), at.value("textLeft").toDouble())
            << "marker " << at.value("left").toDouble() << "-" << at.value("right").toDouble() << ", text from "
            << at.value("textLeft").toDouble();
        EXPECT_GE(at.value("left").toDouble(), 0.0);
        EXPECT_TRUE(at.value("beside").toBool());
        window->resize(700, 700);
        EXPECT_TRUE(waitUntil([&] {
            const QVariantMap now = evaluate(*window, measure).toMap();
            return !now.isEmpty() && now.value("right").toDouble() <= now.value("textLeft").toDouble();
        }, 10s));
        closeWindow(window);
    }
}

// The teleprompter shows light letters on black: inline code and code blocks keep a dark box
// of its own, not the style's light code background under white letters.
TEST(PageUpdate, TheTeleprompterShowsCodeReadably) {
    const QString path = writeFile(scratchDir() + "/script.md",
                                   "# Script\n\nSay `make all` out loud.\n\n```\nint x = 1;\n```\n");
    QPointer<VTPreviewWindow> window = openAtWritersSize(path, "make all");
    ASSERT_TRUE(window);
    ASSERT_TRUE(evaluate(*window, "Vantry.teleprompter.enter()").toBool());
    // The luminance of the painted colours of text and of the box behind it.
    const char* const contrast =
        "(function(sel){var e=document.querySelector(sel);function lum(c){var m=c.match(/[\\d.]+/g).map(Number);"
        "if(m.length>3&&m[3]===0)return null;return (0.2126*m[0]+0.7152*m[1]+0.0722*m[2])/255;}"
        "var fg=lum(getComputedStyle(e).color),bg=null;"
        "for(var n=e;n&&bg===null;n=n.parentElement)bg=lum(getComputedStyle(n).backgroundColor);"
        "if(bg===null)bg=0;return Math.abs(fg-bg);})(%1)";
    for (const char* selector : {"#wrapper p code", "#wrapper pre code"}) {
        SCOPED_TRACE(selector);
        const double difference =
            evaluate(*window, QString::fromLatin1(contrast).arg(VTNSString::jsonStringLiteral(selector))).toDouble();
        EXPECT_GT(difference, 0.5);
    }
    evaluate(*window, "Vantry.teleprompter.exit && Vantry.teleprompter.exit()");
    closeWindow(window);
}
