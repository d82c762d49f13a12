// The page script's page tools in a real headless page: included-file boundaries, the contents
// panel, folding sections, link checks, autoscroll, heading and change steps, bookmarks, the
// zoomed overview, the find bar and the calls the application and the exports make. The
// native side is a small stand-in bridge (window.Cocoa).
#include <cmath>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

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

// jQuery (a file of its own, which the cases' own queries use), then the page script, as the
// pages load them.
QString pageScript() {
    QString script;
    // The order matters, since the scripts are joined into one text and run from top to bottom:
    // jQuery has to exist before the page script runs.
    for (const char* name : {"jquery.min.js", "vantry.min.js"}) {
        QFile file(QDir(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR)).absoluteFilePath(name));
        // An expectation rather than an assertion: a resource that cannot be opened is reported by
        // name and adds only an empty line to the script.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        // The newline between the files keeps a line comment at the end of the first from
        // swallowing the start of the second.
        script += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return script;
}

// One loaded page per object. The constructor returns once the body is in #wrapper, the page
// script has run and its configuration has loaded, so a case can call into Vantry straight away.
// The view is a member, so the page lives exactly as long as the Page object; cases that compare
// settings build a fresh Page for each set.
struct Page {
    platform::WebView view;
    // The body goes into #wrapper as raw HTML. The prefs are JSON text, which getAllPreferences
    // hands over as a string and not as an object. Both are filled in by one two-argument arg()
    // call, so a percent sign and digit inside the prefs are not taken for the place of the body.
    explicit Page(const QString& body, const QString& prefs = QStringLiteral("{}")) {
        // Several cases rest on this size: a match counts as in view when its top is below 500,
        // and text counts as right-aligned when it starts beyond 400, half the width. Filler
        // paragraphs are there to make pages taller than 500.
        view.resize(800, 500);
        view.show();
        // The bridge records what the page asks of it.
        const QString html =
            QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'><script>"
                           "window.sent=[];window.Cocoa={getAllPreferences:function(){"
                           "return Promise.resolve(%1);},validateURL:function(j){"
                           "window.sent.push(JSON.parse(j));return Promise.resolve(true);}};"
                           "</script></head><body class='mmd'><div id='wrapper'>%2</div></body></html>")
                .arg(jsString(prefs), body);
        EXPECT_TRUE(g_schemes);
        // The spy is connected before the load starts, so the signal cannot be emitted unobserved;
        // wait() then runs the event loop, which the load needs to get on.
        QSignalSpy finished(&view, &platform::WebView::loadFinished);
        // The base URL gives relative links such as notes.md something to resolve against. It
        // depends on the scratch directory, so the link cases compare only the last path segment.
        view.loadHtml(html, QUrl::fromLocalFile(testsupport::scratchDir() + "/page.html"));
        EXPECT_TRUE(finished.wait(testsupport::kEndsWithinMillis));
        // The script is run after the load, when the bridge from the head and the body are both in
        // place. The added newline and semicolon close whatever the script ends with, and the
        // final true makes the result a plain boolean instead of the script's own last value.
        eval(pageScript() + "\n;true");
        // Preferences arrive through a promise, so the configuration is not complete when the
        // script returns. Without this wait a case could act on the page before its settings
        // apply.
        EXPECT_TRUE(waitUntil([&] { return eval("!!(window.Vantry && Vantry.config.loaded)").toBool(); }, 60s));
    }
    // Makes a single-quoted JavaScript literal. Backslashes are doubled first; the other way
    // round, the backslash put before a quote would itself be doubled and the quote would end the
    // literal. So it's becomes 'it\'s'. Line breaks are not escaped, so the text must not hold
    // any.
    static QString jsString(const QString& text) {
        QString out = text;
        out.replace('\\', "\\\\").replace('\'', "\\'");
        return '\'' + out + '\'';
    }
    // Blocks until the script answers or 60 seconds pass. No answer gives an invalid QVariant,
    // which reads as false, 0 or an empty string, so an expectation of one of those values does
    // not tell it from a real answer. This is why scripts run for their effect often end in true.
    QVariant eval(const QString& script) {
        return platform::runJavaScriptSync(&view, script, 60s).value_or(QVariant());
    }
    QString str(const QString& script) { return eval(script).toString(); }
    // True when the first match has a layout box. An element inside a display:none ancestor has
    // none and counts as hidden, as does a selector without a match; an element merely scrolled
    // out of view still counts as shown.
    bool shown(const QString& selector) {
        return eval(QStringLiteral("(function(){var e=document.querySelector(%1);"
                                   "return !!e && e.getClientRects().length>0;})()")
                        .arg(jsString(selector)))
            .toBool();
    }
    double scrollY() { return eval("window.scrollY").toDouble(); }
};

// Filler that makes a page taller than the view. The running number, from 0, keeps the paragraphs
// distinct. The text has no quotes or line breaks when the prefix has none, so it can also be put
// inside a JavaScript string, as the late heading case does.
QString paragraphs(const QString& prefix, int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("<p>%1 %2 some words to read here and there.</p>").arg(prefix).arg(i);
    return out;
}

}  // namespace

TEST(PageTools, IncludeChartFramesEachIncludedFileWithItsName) {
    // The markers nest: chapter.md opens, the inner file opens and closes within it, then
    // chapter.md closes. The inner name carries an escaped ampersand to show that the label and
    // the attribute use the decoded name.
    Page p("<p id='intro'>intro</p>"
           "<span class='begininclude' style='display:none' data-path='/d/chapter.md' "
           "data-file='/d/chapter.md'></span><p id='inside'>chapter text</p>"
           "<span class='begininclude' style='display:none' data-path='/d/inner &amp; more.md' "
           "data-file='/d/inner &amp; more.md'></span><p id='nested'>nested</p>"
           "<span class='endinclude' style='display:none' data-path='/d/inner &amp; more.md'></span>"
           "<span class='endinclude' style='display:none' data-path='/d/chapter.md'></span>"
           "<p id='after'>after</p>" +
           paragraphs("tail", 20));
    // Taken before the chart is drawn, to compare with the HTML while the chart is showing.
    const QString before = p.str("Vantry.document.getHTML()");
    // The toggle answers with the new state: true once the chart is drawn, false when the second
    // call below has removed it.
    EXPECT_TRUE(p.eval("Vantry.inclusions.toggleChart()").toBool());
    // The very query the native side asks.
    EXPECT_EQ(p.str("$('#vtincludechart').length > 0 ? 'true' : 'false'"), "true");
    // Labels show the last path segment only, and the inner file's label comes before that of the
    // file around it.
    EXPECT_EQ(p.str("Array.from(document.querySelectorAll('#vtincludechart .vt-include-label'))"
                    ".map(function(l){return l.textContent;}).join('|')"),
              "inner & more.md|chapter.md");
    // The outer box covers the included paragraphs and nothing after them.
    const QString covers =
        "(function(b,id){var r=b.getBoundingClientRect(),e=document.getElementById(id)"
        ".getBoundingClientRect();return r.top<=e.top&&r.bottom>=e.bottom;})"
        "(document.querySelector('.vt-include-range[data-file=\"/d/chapter.md\"]'),'%1')";
    EXPECT_TRUE(p.eval(QString(covers).arg("inside")).toBool());
    EXPECT_TRUE(p.eval(QString(covers).arg("nested")).toBool());
    // The box must reach from above the element's top to below its bottom. The paragraph after the
    // include fails on the bottom edge, the intro on the top edge, so the two checks together pin
    // both ends of the range.
    EXPECT_FALSE(p.eval(QString(covers).arg("after")).toBool());
    EXPECT_FALSE(p.eval(QString(covers).arg("intro")).toBool());
    // The content (and so every export of it) is untouched.
    EXPECT_EQ(p.str("Vantry.document.getHTML()"), before);

    EXPECT_FALSE(p.eval("Vantry.inclusions.toggleChart()").toBool());
    EXPECT_EQ(p.str("$('#vtincludechart').length > 0 ? 'true' : 'false'"), "false");
}

TEST(PageTools, ContentsPanelListsHeadingsFiltersAndJumps) {
    // Thirty paragraphs separate the headings, so that jumping to a later one has to scroll the
    // view.
    Page p("<h1 id='top'>Top</h1>" + paragraphs("a", 30) + "<h2 id='ab'>Alpha Beta</h2>" +
           paragraphs("b", 30) + "<h2 id='gamma'>Gamma Rays</h2>" + paragraphs("c", 30));
    EXPECT_TRUE(p.eval("Vantry.toc.toggle()").toBool());
    EXPECT_TRUE(p.eval("Vantry.toc.showing").toBool());
    // Filtered entries stay in the list with display none, so the visible ones are picked by their
    // style and not by their presence.
    const QString visible = "Array.from(document.querySelectorAll('#vt-toc-panel li'))"
                            ".filter(function(l){return l.style.display!=='none';})"
                            ".map(function(l){return l.textContent;}).join('|')";
    EXPECT_EQ(p.str(visible), "Top|Alpha Beta|Gamma Rays");

    // The typed text is split into words that may come in any order and case: BETA alp finds Alpha
    // Beta because it holds both beta and alp. A single a leaves out Top, which has no a, and an
    // empty field brings the whole list back.
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {{"gam", "Gamma Rays"}, {"BETA alp", "Alpha Beta"}, {"a", "Alpha Beta|Gamma Rays"},
                 {"zzz", ""}, {"", "Top|Alpha Beta|Gamma Rays"}};
    for (const Case& c : cases) {
        // Setting a field's value from script fires no event, so the input event the filter
        // listens for is sent by hand.
        p.eval(QStringLiteral("var f=document.getElementById('vt-toc-filter');f.value=%1;"
                              "f.dispatchEvent(new Event('input'));true")
                   .arg(Page::jsString(c.typed)));
        EXPECT_EQ(p.str(visible), c.shown) << c.typed;
    }
    // Enter goes to the first heading left.
    p.eval("var f=document.getElementById('vt-toc-filter');f.value='gamma';"
           "f.dispatchEvent(new Event('input'));"
           "f.dispatchEvent(new KeyboardEvent('keydown',{key:'Enter'}));true");
    // The panel's jump leaves the heading 40 pixels below the top of the view, with 2 pixels
    // allowed for rounding. It is polled because the scroll need not be finished when the key
    // event returns. A jump through jumpToHeaderWhenReady, tested further down, goes to 0 instead.
    EXPECT_TRUE(waitUntil([&] {
        return std::abs(p.eval("document.getElementById('gamma').getBoundingClientRect().top").toDouble() - 40) < 2;
    }, 10s));
    EXPECT_FALSE(p.eval("Vantry.toc.toggle()").toBool());
    EXPECT_FALSE(p.shown("#vt-toc-panel"));

    // The fast switcher: the panel opens with its field focused and closes once a heading is chosen.
    p.eval("window.scrollTo(0,0);Vantry.toc.fastSearch=true;if(Vantry.toc.showing){"
           "Vantry.toc.focusTypeahead(true);}else{Vantry.toc.show();}true");
    EXPECT_EQ(p.str("document.activeElement && document.activeElement.id"), "vt-toc-filter");
    // Index 1 is Alpha Beta, which lies below thirty paragraphs, so the jump must carry the view
    // well past the 100 pixels checked below.
    p.eval("document.querySelectorAll('#vt-toc-panel li a')[1].click();true");
    // Closing on a choice belongs to fastSearch, set above; the same flag is what makes the panel
    // open with its field focused.
    EXPECT_FALSE(p.eval("Vantry.toc.showing").toBool());
    EXPECT_FALSE(p.shown("#vt-toc-panel"));
    EXPECT_GT(p.scrollY(), 100);
}

TEST(PageTools, CollapseAllHidesSectionsAndExpandAllShowsThem) {
    // Section One holds p1 and the subsection Sub with p2; section Two holds p3 inside a div. The
    // lead paragraph comes before the first heading and so belongs to no section.
    Page p("<p id='lead'>lead</p><h1 id='one'>One</h1><p id='p1'>one</p><h2 id='sub'>Sub</h2>"
           "<p id='p2'>sub</p><h1 id='two'>Two</h1><div><p id='p3'>two</p></div>");
    p.eval("Vantry.collapsible.collapseAll(true)");
    // Sub is a heading too, yet it is expected among the hidden elements: it lies inside One, and
    // a folded section takes its subheadings with it.
    for (const char* id : {"#lead", "#one", "#two"}) EXPECT_TRUE(p.shown(id)) << id;
    for (const char* id : {"#p1", "#sub", "#p2", "#p3"}) EXPECT_FALSE(p.shown(id)) << id;
    // A folded heading opens by a click; what its open subheading holds stays folded.
    p.eval("document.getElementById('one').click();true");
    // The click unfolds One alone. Sub comes back into view but keeps the fold collapseAll gave
    // it, so p2 is still hidden.
    EXPECT_TRUE(p.shown("#p1"));
    EXPECT_TRUE(p.shown("#sub"));
    EXPECT_FALSE(p.shown("#p2"));
    // Folding survives an update of the page.
    p.eval("Vantry.main.updatePreview({source:encodeURIComponent(document.getElementById('wrapper')"
           ".innerHTML.replace(/ class=\"[^\"]*\"/g,''))})");
    // The update was fed the wrapper's own HTML with the class attributes removed, so the folds
    // cannot simply travel along as class names in the new markup. One is still open, while Sub
    // and Two are still folded.
    EXPECT_TRUE(p.shown("#p1"));
    EXPECT_FALSE(p.shown("#p2"));
    EXPECT_FALSE(p.shown("#p3"));
    p.eval("Vantry.collapsible.collapseAll(false)");
    for (const char* id : {"#p1", "#sub", "#p2", "#p3"}) EXPECT_TRUE(p.shown(id)) << id;
    // Without collapsible headings a plain click folds nothing.
    p.eval("document.getElementById('one').click();true");
    // This page has no collapsibleHeadlines setting. The earlier click on One worked because the
    // heading was folded; on an open heading the same click must leave the section as it is.
    EXPECT_TRUE(p.shown("#p1"));
}

TEST(PageTools, FocusingTheVisibleSectionFoldsTheOthers) {
    Page p("<h1 id='one'>One</h1>" + paragraphs("a", 30) + "<h1 id='two'>Two</h1><p id='p2'>two</p>"
           "<h2 id='sub'>Sub</h2><p id='p3'>sub</p>" + paragraphs("b", 30) + "<h1 id='three'>Three</h1>" +
           paragraphs("c", 30));
    // Puts Sub 10 pixels below the top of the view. The rectangle is measured from the view's top,
    // so the current scroll position is added to get a place in the page.
    p.eval("window.scrollTo(0, document.getElementById('sub').getBoundingClientRect().top + window.scrollY - 10)");
    EXPECT_TRUE(p.eval("Vantry.document.focusCurrentSection()").toBool());
    // The section in view and the one around it stay open; the rest fold.
    for (const char* id : {"#one", "#two", "#p2", "#sub", "#p3", "#three"}) EXPECT_TRUE(p.shown(id)) << id;
    // Counts the hidden paragraphs. Of 92 in all, the 30 under One and the 30 under Three are
    // folded, which gives 60; p2, p3 and the 30 filler paragraphs under Sub remain visible.
    EXPECT_EQ(p.eval("document.querySelectorAll('#wrapper p').length - "
                     "Array.from(document.querySelectorAll('#wrapper p')).filter(function(e){"
                     "return e.getClientRects().length>0;}).length").toInt(), 60);
    // Folding One removes thirty paragraphs above Sub, so the old scroll position would no longer
    // show it. The call must bring the heading back to 40 pixels from the top.
    EXPECT_NEAR(p.eval("document.getElementById('sub').getBoundingClientRect().top").toDouble(), 40, 2);
}

TEST(PageTools, CollapsibleHeadingsFoldOnClickOrOnlyWithTheKeyWhenAsked) {
    // plainFolds says whether a click without a modifier key folds the section. A click with Ctrl
    // is expected to fold it under both settings.
    struct Case {
        const char* prefs;
        bool plainFolds;
    } cases[] = {{"{\"collapsibleHeadlines\":true}", true},
                 {"{\"collapsibleHeadlines\":true,\"requireCmdToCollapse\":true}", false}};
    for (const Case& c : cases) {
        Page p("<h2 id='h'>Head <a id='l' href='#x'>link</a></h2><p id='body'>body</p><h2>Next</h2>",
               c.prefs);
        // A bare MouseEvent has no modifier keys set, so this is the plain click.
        p.eval("document.getElementById('h').dispatchEvent(new MouseEvent('click',{bubbles:true}));true");
        EXPECT_EQ(p.shown("#body"), !c.plainFolds) << c.prefs;
        // The section is opened first in both cases. Otherwise the Ctrl click would meet a section
        // already folded by the plain click and open it again, and the result would depend on the
        // case.
        p.eval("Vantry.collapsible.collapseAll(false);document.getElementById('h').dispatchEvent("
               "new MouseEvent('click',{bubbles:true,ctrlKey:true}));true");
        EXPECT_FALSE(p.shown("#body")) << c.prefs;
        // A link inside the heading stays a link.
        p.eval("Vantry.collapsible.collapseAll(false);document.getElementById('l').click();true");
        // The click on the link bubbles up to the heading, where it must not count as a click on
        // the heading itself.
        EXPECT_TRUE(p.shown("#body")) << c.prefs;
    }
}

TEST(PageTools, LinkCheckSendsEachWebAndLocalLinkOnceAndMarksTheAnswers) {
    // Seven links, four to be checked: the two web addresses, notes.md and notes.md#part, which
    // count as different. The repeated address is sent once, and the fragment and the mail link
    // are not sent.
    QString links = "<a href='https://a.example/x'>A</a><a href='http://b.example/'>B</a>"
                    "<a href='https://a.example/x'>again</a><a href='notes.md'>local</a>"
                    "<a href='notes.md#part'>part</a><a href='#frag'>frag</a><a href='mailto:x@y.z'>mail</a>";
    Page p("<p>" + links + "</p>");
    EXPECT_EQ(p.eval("Vantry.url.validateAll()").toInt(), 4);
    // Local links as the file name they end in; a jump inside the page is not sent.
    EXPECT_EQ(p.str("JSON.stringify(window.sent.map(function(c){return c.map(function(r){"
                    "return /^https?:/.test(r.url)?r.url:r.url.split('/').pop();});}))"),
              "[[\"https://a.example/x\",\"http://b.example/\",\"notes.md\",\"notes.md#part\"]]");
    // The answers as the native side gives them.
    p.eval("Vantry.url.finishValidation(JSON.stringify({url:'https://a.example/x',status:404,destination:''}));"
           "Vantry.url.finishValidation(JSON.stringify({url:'http://b.example/',status:200,"
           "destination:'http://b.example/'}));true");
    // The address was sent once, but the answer has to reach both links that carry it.
    EXPECT_EQ(p.str("Array.from(document.querySelectorAll('a.vt-invalid-link')).map(function(a){"
                    "return a.textContent;}).join('|')"),
              "A|again");
    // The two notes links have had no answer yet and must not be marked as valid.
    EXPECT_EQ(p.str("Array.from(document.querySelectorAll('a.vt-valid-link')).map(function(a){"
                    "return a.textContent;}).join('|')"),
              "B");
    // A new check starts clean.
    p.eval("Vantry.url.validateAll()");
    // No answer to the second check has been given, so the count is 0 only if starting the check
    // removes the old marks.
    EXPECT_EQ(p.eval("document.querySelectorAll('a.vt-invalid-link,a.vt-valid-link').length").toInt(), 0);
}

// The note of a check counts what the answers said: the broken links among those checked,
// and those the application did not check.
TEST(PageTools, LinkCheckNoteCountsTheBrokenAndTheUncheckedLinks) {
    struct Case {
        const char* links;     // hrefs, space-separated
        int taken;             // how many the application checks
        const char* statuses;  // its answers, in link order
        const char* note;
    };
    const Case cases[] = {
        {"https://a.example/ https://b.example/ other.md", 3, "200 404 200", "1 of 3 links are broken"},
        {"https://a.example/ https://b.example/", 2, "200 200", "All 2 links work"},
        {"https://a.example/ missing.md", 2, "200 404", "1 of 2 links are broken"},
        {"https://a.example/ https://b.example/", 1, "200", "The link works, 1 link not checked"},
        {"https://a.example/", 0, "", "1 link not checked"},
        {"#top", 0, "", "No links to check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links);
        QString body;
        for (const QString& href : QString::fromLatin1(c.links).split(' '))
            body += QStringLiteral("<a href='%1'>%1</a> ").arg(href);
        Page p("<p>" + body + "</p>");
        // Replaces the constructor's bridge function, which resolves to true, with one that
        // resolves to a number. It still records the request, since the answers below are made
        // from it.
        p.eval(QStringLiteral("window.Cocoa.validateURL=function(j){window.sent.push(JSON.parse(j));"
                              "return Promise.resolve(%1);};true").arg(c.taken));
        p.eval("Vantry.url.validateAll();true");
        // Empty parts are skipped because splitting an empty text would otherwise give one empty
        // status, and the script built from it would not parse.
        const QStringList statuses = QString::fromLatin1(c.statuses).split(' ', Qt::SkipEmptyParts);
        // Each answer reuses the record the page sent and only adds the status. The URL is then
        // spelled exactly as the page sent it, which matters for relative links such as other.md.
        for (int i = 0; i < statuses.size(); ++i)
            p.eval(QStringLiteral("(function(){var r=window.sent[0][%1];r.status=%2;"
                                  "Vantry.url.finishValidation(JSON.stringify(r));return true;})()")
                       .arg(i)
                       .arg(statuses[i]));
        // Polled because the bridge's number arrives through a promise. On failure the note is
        // read again to show what it said last.
        EXPECT_TRUE(waitUntil([&] { return p.str("document.getElementById('vt-tip').textContent") == c.note; }, 60s))
            << p.str("document.getElementById('vt-tip').textContent").toStdString();
    }
}

TEST(PageTools, LinkCheckOfManyLinksStaysWithinTheBridgeLimit) {
    // The links are made by script in the page, and 1201 of them fill two calls of 500 and leave
    // 201 for a third.
    Page p("<p id='many'></p>");
    p.eval("var m=document.getElementById('many');for(var i=0;i<1201;i++){var a=document.createElement('a');"
           "a.href='https://e.example/'+i;m.appendChild(a);}true");
    // The answer is the total over the calls, not the size of one call.
    EXPECT_EQ(p.eval("Vantry.url.validateAll()").toInt(), 1201);
    EXPECT_EQ(p.str("window.sent.map(function(c){return c.length;}).join(',')"), "500,500,201");
}

TEST(PageTools, AutoscrollMovesTheViewReversesAndStops) {
    // The high speed keeps the waits short, and 300 paragraphs leave room to scroll both ways.
    Page p(paragraphs("words", 300), "{\"autoScrollWPM\":1500}");
    EXPECT_EQ(p.str("(Vantry.autoscroll && Vantry.autoscroll.scrolling) ? 'true' : 'false'"), "false");
    p.eval("Vantry.autoscroll.toggle(true)");
    EXPECT_EQ(p.str("(Vantry.autoscroll && Vantry.autoscroll.scrolling) ? 'true' : 'false'"), "true");
    // More than 60 pixels leaves room for the later check that the view has gone back by over 20
    // without reaching the top. An assertion, since the steps after it mean nothing if the view
    // never moved.
    ASSERT_TRUE(waitUntil([&] { return p.scrollY() > 60; }, 60s));
    // Pause works as a toggle and answers whether it is now paused: true here, false two lines
    // down, where scrolling resumes.
    EXPECT_TRUE(p.eval("Vantry.autoscroll.pause()").toBool());
    EXPECT_TRUE(p.eval("Vantry.autoscroll.scrolling").toBool());  // paused, not stopped
    EXPECT_FALSE(p.eval("Vantry.autoscroll.pause()").toBool());
    const double down = p.scrollY();
    p.eval("Vantry.autoscroll.reverse()");
    // The view may drift further down between reading the position and reversing. Falling 20
    // pixels below the noted place therefore shows real upward movement.
    ASSERT_TRUE(waitUntil([&] { return p.scrollY() < down - 20; }, 60s));
    p.eval("Vantry.autoscroll.stop()");
    EXPECT_FALSE(p.eval("Vantry.autoscroll.scrolling").toBool());

    // Speeds as asked, within bounds.
    p.eval("Vantry.autoscroll.setWPM(300)");
    // One step is 20 words per minute, so 300 goes to 320 and back to 300.
    EXPECT_EQ(p.eval("Vantry.autoscroll.faster()").toInt(), 320);
    EXPECT_EQ(p.eval("Vantry.autoscroll.slower()").toInt(), 300);
    // A value that is not a number is refused with false and leaves the speed alone, as the next
    // line confirms with 300.
    EXPECT_FALSE(p.eval("Vantry.autoscroll.setWPM('x')").toBool());
    EXPECT_EQ(p.eval("Vantry.autoscroll.wpm()").toInt(), 300);

    // At the end of the page it stops by itself.
    p.eval("Vantry.autoscroll.setWPM(2000);window.scrollTo(0,document.documentElement.scrollHeight);"
           "Vantry.autoscroll.start()");
    EXPECT_TRUE(waitUntil([&] { return !p.eval("Vantry.autoscroll.scrolling").toBool(); }, 60s));
}

TEST(PageTools, HeadingsForScriptsAndAJumpOnceTheHeadingArrives) {
    Page p("<h1 id='a'>A</h1>" + paragraphs("x", 40) + "<h3 id='b'>B</h3>");
    // The headings come in page order whatever their level; here an h1 is followed directly by an
    // h3.
    EXPECT_EQ(p.str("Vantry.document.allHeaders().map(function(h){return h.id;}).join(',')"), "a,b");
    EXPECT_EQ(p.eval("Vantry.document.headers.length").toInt(), 2);
    // False means the heading is not there yet. The request is kept, and the update below, which
    // brings the heading in, must carry it out without a second call.
    EXPECT_FALSE(p.eval("Vantry.document.jumpToHeaderWhenReady('late')").toBool());
    // The new source is the present content plus the late heading, percent-encoded as
    // updatePreview takes it. The paragraphs after the heading are needed: without enough page
    // below it, the view could not scroll far enough to bring it to the top.
    p.eval("Vantry.main.updatePreview({source:encodeURIComponent(document.getElementById('wrapper')"
           ".innerHTML + '" + paragraphs("y", 40) + "<h2 id=\"late\">Late</h2>" + paragraphs("z", 40) +
           "')})");
    EXPECT_TRUE(waitUntil([&] {
        return std::abs(p.eval("document.getElementById('late').getBoundingClientRect().top").toDouble()) < 2;
    }, 10s));
}

TEST(PageTools, EditMarkersAndCriticMarksAreSteppedThroughInOrder) {
    // The edit markers hold only a zero-width space, so they take up no visible room. The del
    // directly followed by an ins forms a substitution, and the mark further down is the second
    // critic change.
    Page p(paragraphs("a", 20) + "<p>x<ins class='diff-marker' data-counter='1'>\u200b</ins></p>" +
           paragraphs("b", 20) + "<p>y<ins class='diff-marker' data-counter='2'>\u200b</ins>"
           "<del class='crit'>old</del><ins class='crit'>new</ins></p>" +
           paragraphs("c", 20) + "<p><mark class='crit'>marked</mark></p>" + paragraphs("d", 20));
    // The answer is the data-counter of the marker reached. From 2 the next step wraps to 1, and a
    // step back from 1 wraps to 2.
    EXPECT_EQ(p.eval("Vantry.document.nextDiffMarker()").toInt(), 1);
    EXPECT_EQ(p.eval("Vantry.document.nextDiffMarker()").toInt(), 2);
    EXPECT_EQ(p.eval("Vantry.document.nextDiffMarker()").toInt(), 1);  // around again
    EXPECT_EQ(p.eval("Vantry.document.previousDiffMarker()").toInt(), 2);
    p.eval("window.scrollTo(0,0)");
    // A substitution is one change.
    const QString current = "document.querySelector('.vt-critic-current').textContent";
    EXPECT_TRUE(p.eval("Vantry.criticmarkup.next()").toBool());
    EXPECT_EQ(p.str(current), "old");
    // The step after old must land on marked. Landing on new would mean the two halves of the
    // substitution were counted as separate changes.
    EXPECT_TRUE(p.eval("Vantry.criticmarkup.next()").toBool());
    EXPECT_EQ(p.str(current), "marked");
    EXPECT_TRUE(p.eval("Vantry.criticmarkup.prev()").toBool());
    EXPECT_EQ(p.str(current), "old");
    // Stepping moves the mark instead of adding to it, and of a substitution only the deleted half
    // carries it.
    EXPECT_EQ(p.eval("document.querySelectorAll('.vt-critic-current').length").toInt(), 1);
}

TEST(PageTools, BookmarksClearedKeepTheirText) {
    Page p("<p id='t'>one <b class='bookmark'>two</b> three</p>" + paragraphs("x", 60) +
           "<p id='u'><b class='bookmark'>far</b></p>");
    // The second bookmark lies sixty paragraphs down, out of view, so it must survive this call.
    EXPECT_TRUE(p.eval("Vantry.bookmarks.clearCurrent()").toBool());  // the one in view
    // The bold element is unwrapped, not deleted: its word stays and the sentence reads as one
    // piece again.
    EXPECT_EQ(p.str("document.getElementById('t').innerHTML"), "one two three");
    EXPECT_EQ(p.eval("document.querySelectorAll('b.bookmark').length").toInt(), 1);
    // The answer is the number removed, which is one, since the first bookmark is already gone.
    // With none left, clearCurrent answers false.
    EXPECT_EQ(p.eval("Vantry.bookmarks.clearAll()").toInt(), 1);
    EXPECT_EQ(p.str("document.getElementById('u').innerHTML"), "far");
    EXPECT_FALSE(p.eval("Vantry.bookmarks.clearCurrent()").toBool());
}

TEST(PageTools, ZoomedOverviewShrinksThePageAndComesBackWhereItWas) {
    Page p(paragraphs("z", 200));
    p.eval("window.scrollTo(0,2000)");
    // One script serves both directions, picking the call from the page's own state, so running it
    // twice must go out and come back.
    const QString toggle = "if(Vantry.zoom.isZoomed){Vantry.zoom.zoomIn();}else{Vantry.zoom.zoomOut();}true";
    const double full = p.eval("document.documentElement.scrollHeight").toDouble();
    p.eval(toggle);
    EXPECT_TRUE(p.eval("Vantry.zoom.isZoomed").toBool());
    // The page must really become shorter, to less than half its height; a changed flag alone
    // would not satisfy this.
    EXPECT_LT(p.eval("document.documentElement.scrollHeight").toDouble(), full / 2);
    p.eval(toggle);
    EXPECT_FALSE(p.eval("Vantry.zoom.isZoomed").toBool());
    EXPECT_NEAR(p.scrollY(), 2000, 5);
}

TEST(PageTools, FindTakesTheSelectedText) {
    Page p("<p>text</p>");
    // After C++ has read its escapes, JavaScript sees a double-quoted literal with escaped quotes
    // inside. The stored search text must hold both kinds of quote and no backslashes.
    p.eval("Vantry.find.setString(\"it's \\\"quoted\\\"\")");
    EXPECT_EQ(p.str("Vantry.find.string"), "it's \"quoted\"");
}

namespace {

// Records the named bridge calls the page makes, with their arguments.
void recordBridgeCalls(Page& p, const QStringList& names) {
    // Each call is stored as one flat list, the name first and then its arguments. An existing
    // list is kept, so several names share one record in call order. Calls made while the page
    // loaded are not in it, because the functions are put in place only afterwards.
    for (const QString& name : names)
        p.eval(QStringLiteral("window.calls=window.calls||[];window.Cocoa[%1]=function(){"
                              "window.calls.push([%1].concat(Array.prototype.slice.call(arguments)));"
                              "return Promise.resolve(null);};true")
                   .arg(Page::jsString(name)));
}

}  // namespace

TEST(PageTools, FindBarSearchesAsYouTypeStepsWrapsAndHides) {
    // Three matches are expected: needle in the first paragraph, NEE and dle joined across the em
    // tag, and Needle in the last. The script text, the style rule and the two paragraphs nee and
    // dle are there to be passed over.
    Page p("<p id='one'>A needle here.</p>" + paragraphs("x", 60) +
           "<p id='two'>Split NEE<em>dle</em> across tags.</p>"
           "<script>var s = 'needle';</script><style>.needle{}</style>" +
           paragraphs("y", 60) + "<p id='three'>Last Needle</p><p>nee</p><p>dle</p>");
    recordBridgeCalls(p, {"hideSearchField"});
    // The menu's Find… call shows the bar with the field focused.
    p.eval("if(window.Vantry&&Vantry.pager&&Vantry.pager.active){Vantry.pager.destroy();}Vantry.find.init()");
    ASSERT_TRUE(p.shown("#vt-find-bar"));
    EXPECT_EQ(p.str("document.activeElement.id"), "vt-find-input");
    // The bar sits outside the wrapper, which holds the document's own content.
    EXPECT_FALSE(p.eval("!!document.querySelector('#wrapper #vt-find-bar')").toBool());

    // Typing searches at once, case-insensitively, across inline tags, never into script or
    // style nor across blocks.
    p.eval("var i=document.getElementById('vt-find-input');i.value='needle';"
           "i.dispatchEvent(new Event('input',{bubbles:true}));true");
    // The count reads as the current match of the total, and the total stays the same while
    // stepping.
    const QString count = "document.getElementById('vt-find-count').textContent";
    EXPECT_EQ(p.str(count), "1 of 3");
    const QString type = "var i=document.getElementById('vt-find-input');i.value=%1;"
                         "i.dispatchEvent(new Event('input',{bubbles:true}));true";
    // One letter too many for a match: the count drops to 0 of 0, a step answers false, and the
    // mark on the former match must be gone.
    p.eval(QString(type).arg("'needles'"));
    EXPECT_EQ(p.str(count), "0 of 0");
    EXPECT_FALSE(p.eval("Vantry.find.next()").toBool());
    EXPECT_FALSE(p.eval("!!document.getElementById('vt-find-current')").toBool());
    p.eval(QString(type).arg("'needle'"));
    EXPECT_EQ(p.str(count), "1 of 3");
    // The first place takes the key's name and the second the state of Shift, so the same text
    // serves for Enter, Shift+Enter and Escape.
    const QString enter = "document.getElementById('vt-find-input').dispatchEvent(new KeyboardEvent("
                          "'keydown',{key:'%1',shiftKey:%2,bubbles:true,cancelable:true}));true";
    p.eval(QString(enter).arg("Enter", "false"));
    EXPECT_EQ(p.str(count), "2 of 3");
    p.eval("Vantry.find.next()");
    EXPECT_EQ(p.str(count), "3 of 3");
    p.eval("Vantry.find.next()");
    EXPECT_EQ(p.str(count), "1 of 3");  // wrapped
    p.eval(QString(enter).arg("Enter", "true"));
    EXPECT_EQ(p.str(count), "3 of 3");  // and back

    // Stepped from the menu (the field not focused) the match is selected and in view.
    p.eval("document.getElementById('vt-find-input').blur()");
    p.eval("Vantry.find.prev()");
    EXPECT_EQ(p.str(count), "2 of 3");
    // The selection spans two text nodes and reads in the page's own case, not as typed.
    EXPECT_EQ(p.str("String(window.getSelection())"), "NEEdle");
    // The selection starts in a text node, which has no closest() method, so the query goes
    // through its parent element.
    EXPECT_EQ(p.str("window.getSelection().anchorNode.parentNode.closest('p').id"), "two");
    const double top = p.eval("document.getElementById('two').getBoundingClientRect().top").toDouble();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, 500);

    // Escape clears and hides it, and tells the window.
    p.eval(QString(enter).arg("Escape", "false"));
    EXPECT_FALSE(p.shown("#vt-find-bar"));
    EXPECT_EQ(p.str("Vantry.find.string"), "");
    EXPECT_FALSE(p.eval("!!document.getElementById('vt-find-current')").toBool());
    // Exactly one call, without arguments; the stepping and typing before it must not have reached
    // the bridge function.
    EXPECT_EQ(p.str("JSON.stringify(window.calls)"), "[[\"hideSearchField\"]]");
    EXPECT_FALSE(p.eval("Vantry.find.next()").toBool());

    // The selection's text becomes the search text the bar opens with, selected.
    p.eval("Vantry.find.setString(\"last needle\")");
    // The text is set before the bar opens, since opening is what copies it into the field and
    // selects it.
    p.eval("Vantry.find.init()");
    EXPECT_EQ(p.str("var i=document.getElementById('vt-find-input');"
                    "i.value.slice(i.selectionStart,i.selectionEnd)"),
              "last needle");
    // Opening with a ready text counts the matches but does not go to one, unlike typing, which
    // starts at 1. The first step then gives 1 of 1.
    EXPECT_EQ(p.str(count), "0 of 1");
    EXPECT_TRUE(p.eval("Vantry.find.next()").toBool());
    EXPECT_EQ(p.str(count), "1 of 1");
}

TEST(PageTools, BookmarksAddedWhereTheViewIsAndTheMiniMapToggles) {
    Page p(paragraphs("a", 80) + "<p id='far'>far text</p>" + paragraphs("b", 80),
           "{\"enableMiniMap\":true}");
    recordBridgeCalls(p, {"updateMiniMapBookmarks", "showMiniMapOverlay", "hideMiniMapOverlay", "updateThumb"});
    // The answer is the bookmark's place in page order, counted from 0. The later one at the far
    // paragraph therefore gives 1, and adding there again gives 1 once more without making a
    // third.
    EXPECT_EQ(p.eval("Vantry.bookmarks.add()").toInt(), 0);
    EXPECT_EQ(p.str("document.querySelector('#wrapper p').firstChild.className"), "bookmark");
    p.eval("document.getElementById('far').scrollIntoView();true");
    p.eval("Vantry.bookmarks.add();");  // the quick action's call
    EXPECT_EQ(p.str("document.getElementById('far').firstChild.className"), "bookmark");
    EXPECT_EQ(p.eval("Vantry.bookmarks.add()").toInt(), 1);  // not twice at one place
    EXPECT_EQ(p.eval("$('b.bookmark').length").toInt(), 2);
    // The bookmark put in front of the text must add no characters of its own.
    EXPECT_EQ(p.str("document.getElementById('far').textContent"), "far text");
    // Takes the latest update sent to the map. Entry 0 of a recorded call is the name, so entry 1
    // is the argument, a JSON text that has to be parsed.
    const QString last = "JSON.parse(window.calls.filter(function(c){return c[0]==='updateMiniMapBookmarks';})"
                         ".pop()[1])";
    EXPECT_EQ(p.eval(last + ".length").toInt(), 2);
    EXPECT_EQ(p.str(last + "[1].title"), "far text");
    // The far paragraph has 80 paragraphs before it and 80 after, so its ratio is near 0.5. The
    // bounds are wide so that fonts and margins do not matter.
    EXPECT_GT(p.eval(last + "[1].ratio").toDouble(), 0.3);
    EXPECT_LT(p.eval(last + "[1].ratio").toDouble(), 0.7);

    // With a thumbnail drawn the map is shown; the toggle hides it, then shows it again.
    p.eval("Vantry.bookmarks.createMiniMap('/tmp/thumb.png');window.calls=[];true");
    // The recorded calls were emptied just before, so only what the toggle causes is compared.
    // Order counts: the map is hidden first, then the bookmarks are sent.
    p.eval("Vantry.config.init(); Vantry.bookmarks.toggle()");
    EXPECT_EQ(p.str("JSON.stringify(window.calls.map(function(c){return c[0];}))"),
              "[\"hideMiniMapOverlay\",\"updateMiniMapBookmarks\"]");
    p.eval("window.calls=[];Vantry.bookmarks.toggle()");
    // The toggle passes no path, so the one given to createMiniMap must have been remembered.
    EXPECT_EQ(p.str("JSON.stringify(window.calls[0])"), "[\"showMiniMapOverlay\",\"/tmp/thumb.png\"]");
    // The record was emptied before this toggle, so finding an update here shows that the
    // bookmarks are sent again when the map returns.
    EXPECT_EQ(p.eval(last + ".length").toInt(), 2);
    // Clearing tells the map too.
    p.eval("Vantry.bookmarks.clearAll()");
    EXPECT_EQ(p.eval(last + ".length").toInt(), 0);
}

TEST(PageTools, ApplicationCallsForReadingHeadingsZoomAndBookMode) {
    Page p("<h1 id='top'>Top</h1>" + paragraphs("a", 60) + "<h2 id='mid'>Mid</h2>" + paragraphs("b", 60));
    // The speed read the application starts runs on the whole text, once.
    p.eval("if (window.Vantry && Vantry.speedread && Vantry.speedread.start) { Vantry.speedread.start(); }");
    EXPECT_EQ(p.str("(Vantry.speedread && Vantry.speedread.active && Vantry.speedread.active()) ? 'true' : 'false'"),
              "true");
    EXPECT_FALSE(p.str("document.getElementById('vt-speedread').textContent").isEmpty());
    p.eval("Vantry.speedread.start()");
    // A second start while the reader is up must not add a second element with the same id.
    EXPECT_EQ(p.eval("document.querySelectorAll('#vt-speedread').length").toInt(), 1);
    p.eval("Vantry.speedread.stop()");

    const QString heading = "(function(){if(Vantry.currentHeader&&Vantry.currentHeader.currentId){return "
                            "Vantry.currentHeader.currentId()||'';}return '';})()";
    EXPECT_EQ(p.str(heading), "top");
    // Scrolls 300 pixels past the heading, out of view at the top. The current heading is thus the
    // last one passed, not one that has to be visible.
    p.eval("window.scrollTo(0,document.getElementById('mid').offsetTop+300)");
    EXPECT_EQ(p.str(heading), "mid");

    // These calls act on the same state as Vantry.zoom, which is why its flag is what gets
    // checked.
    p.eval("Vantry.wordRepetition.zoomOut()");
    EXPECT_TRUE(p.eval("Vantry.zoom.isZoomed").toBool());
    p.eval("Vantry.wordRepetition.zoomIn()");
    EXPECT_FALSE(p.eval("Vantry.zoom.isZoomed").toBool());

    EXPECT_TRUE(p.eval("Vantry.pager.toggle()").toBool());
    // Like the toggle, destroy answers whether book mode is on afterwards, so false is the right
    // answer both here and when it was already off.
    EXPECT_FALSE(p.eval("Vantry.pager.destroy()").toBool());
    EXPECT_FALSE(p.eval("Vantry.pager.active").toBool());
    EXPECT_FALSE(p.eval("document.body.classList.contains('vt-book-mode')").toBool());
    EXPECT_FALSE(p.eval("Vantry.pager.destroy()").toBool());  // off stays off
}

TEST(PageTools, DiagramsExportAsPNGAndCommentsExpandForExport) {
    // The guards make the question answerable on a page without the diagram part, and the count
    // comes back as text, so the cases compare strings.
    const QString countAsk = "(Vantry.mermaid && Vantry.mermaid.exportDiagramCount) ? "
                             "String(Vantry.mermaid.exportDiagramCount()) : '0'";
    // Asks for the diagram at index 0. The answer is an empty text when there is none, pending
    // while the picture is being made, and the Base64 data once it is ready.
    const QString pngAsk = "(Vantry.mermaid && Vantry.mermaid.exportDiagramPNGBase64) ? "
                           "Vantry.mermaid.exportDiagramPNGBase64(0) : ''";
    {
        Page none("<p>no pictures</p>");
        EXPECT_EQ(none.str(countAsk), "0");
        EXPECT_EQ(none.str(pngAsk), "");
    }
    // A drawn diagram, as the renderer leaves it.
    Page p("<div class='mermaid' data-processed='true'><svg xmlns='http://www.w3.org/2000/svg' width='120' "
           "height='60' viewBox='0 0 120 60'><rect x='5' y='5' width='110' height='50' fill='#39c'/></svg></div>"
           "<p>a <span class='criticcomment' style='display:none'>note</span></p>");
    EXPECT_EQ(p.str(countAsk), "1");
    QString png;
    // The same question is asked again until the answer is no longer pending. The result is kept
    // in png, as the checks below need the very answer that ended the wait.
    ASSERT_TRUE(waitUntil([&] { png = p.str(pngAsk); return png != "pending"; }, 60s));
    const QByteArray data = QByteArray::fromBase64(png.toLatin1());
    // A PNG file starts with these eight bytes. The hex escape ends before the P, which is not a
    // hex digit, so the letters stay letters.
    EXPECT_TRUE(data.startsWith("\x89PNG\r\n\x1a\n")) << png.left(40).toStdString();

    EXPECT_EQ(p.str("(function(){if(document.body){document.body.classList.add('vtexportcomments');"
                    "document.body.classList.remove('vtshowcomments');}if(window.Vantry&&Vantry.print&&"
                    "typeof Vantry.print.expandCommentsForExport==='function'){"
                    "Vantry.print.expandCommentsForExport();}return 'export-comments';})();"),
              "export-comments");
    // The span carries an inline display:none, which an ordinary style rule cannot override, so
    // the class alone would not be enough to show it.
    EXPECT_EQ(p.str("getComputedStyle(document.querySelector('.criticcomment')).display"), "inline");
    p.eval("Vantry.print.expandCommentsForExport()");
    // The export step may run twice on one page; the style element it adds must still be there
    // only once.
    EXPECT_EQ(p.eval("document.querySelectorAll('#vt-export-comments-css').length").toInt(), 1);
}

// The settings that act on the rendered text: each paragraph's direction from its own words,
// footnotes shown beside their reference, the contents panel following the view, and the link
// check of a page just loaded.
TEST(PageTools, DirectionDetectionSetsEachBlockFromItsOwnText) {
    const QString body = QString::fromUtf8("<p id='he'>\u05E9\u05DC\u05D5\u05DD</p><p id='en'>hello</p>");
    // Measures the text and not its paragraph: a block spans the full width in either direction,
    // so only a range around its contents shows which side the words are on.
    const QString left = "(function(id){var r=document.createRange();"
                         "r.selectNodeContents(document.getElementById(id));"
                         "return r.getBoundingClientRect().left;})";
    // The last case has no setting at all and must behave like the one that turns detection off.
    struct Case {
        const char* prefs;
        bool hebrewOnTheRight;
    } cases[] = {{"{\"detectRTL\":true}", true}, {"{\"detectRTL\":false}", false}, {"{}", false}};
    for (const Case& c : cases) {
        Page p(body, c.prefs);
        // The view is 800 wide, so a left edge beyond 400 means the short word stands at the
        // right. The English paragraph must stay at the left in the same page, which shows that
        // direction is set per block and not for the whole body.
        EXPECT_EQ(p.eval(left + "('he')").toDouble() > 400, c.hebrewOnTheRight) << c.prefs;
        EXPECT_LT(p.eval(left + "('en')").toDouble(), 100) << c.prefs;
    }
}

TEST(PageTools, FootnoteReferencesShowTheirNoteUnlessPopoversAreOff) {
    const QString body =
        "<p>Text<a href='#fn:1' id='fnref:1' title='see footnote' class='footnote'>1</a>.</p>"
        "<div class='footnotes'><hr /><ol><li id='fn:1'><p>The note's <em>words</em>."
        "<a href='#fnref:1' title='return to body' class='reversefootnote'>&#160;&#8617;</a></p>"
        "</li></ol></div>";
    // mouseover is used because it bubbles, so it arrives whether the listener sits on the link or
    // on an ancestor.
    const QString hover = "document.querySelector('a.footnote').dispatchEvent("
                          "new MouseEvent('mouseover',{bubbles:true}));true";
    // Gives an empty text when the popover is not in the page, so closing has to remove or empty
    // it.
    const QString shown = "(function(){var p=document.getElementById('vt-footnote-popover');"
                          "return p?p.innerHTML:'';})()";
    {
        Page p(body);
        p.eval(hover);
        const QString html = p.str(shown);
        EXPECT_TRUE(html.contains("The note's <em>words</em>.")) << html.toStdString();
        // The note is copied without its link back to the text and without ids, which would
        // otherwise occur twice in the page.
        EXPECT_FALSE(html.contains("reversefootnote")) << html.toStdString();
        EXPECT_FALSE(html.contains("id=")) << html.toStdString();
        p.eval("document.dispatchEvent(new KeyboardEvent('keydown',{key:'Escape'}));true");
        EXPECT_EQ(p.str(shown), "");
    }
    Page off(body, "{\"disablePopover\":true}");
    off.eval(hover);
    EXPECT_EQ(off.str(shown), "");
}

TEST(PageTools, ContentsPanelFollowsTheViewWhenAsked) {
    const QString body = "<h1 id='one'>One</h1>" + paragraphs("a", 40) + "<h2 id='two'>Two</h2>" +
                         paragraphs("b", 40) + "<h2 id='three'>Three</h2>" + paragraphs("c", 40);
    const QString current = "(function(){var l=document.querySelector('#vt-toc-panel li.vt-toc-current');"
                            "return l?l.textContent:'';})()";
    Page p(body, "{\"TOCTracksPosition\":true}");
    p.eval("Vantry.toc.show()");
    // Showing the panel marks the current heading at once, before any scrolling.
    EXPECT_EQ(p.str(current), "One");
    p.eval("window.scrollTo(0, document.getElementById('three').getBoundingClientRect().top + "
           "window.scrollY - 10);true");
    // The browser reports scrolling through an event that comes later, so the mark is waited for.
    EXPECT_TRUE(waitUntil([&] { return p.str(current) == "Three"; }, 60s)) << p.str(current).toStdString();

    Page still(body);
    still.eval("Vantry.toc.show()");
    still.eval("window.scrollTo(0, document.getElementById('three').getBoundingClientRect().top + "
               "window.scrollY - 10);true");
    // First makes sure the view has really moved; only then does the absence of a mark say
    // something about the setting.
    EXPECT_TRUE(waitUntil([&] { return std::abs(still.scrollY() - 0) > 100; }, 60s));
    EXPECT_EQ(still.str("document.querySelectorAll('#vt-toc-panel li.vt-toc-current').length"), "0");
}

TEST(PageTools, ALoadedPageChecksItsLinksOnceWhenAsked) {
    const QString body = "<p><a href='https://a.example/x'>A</a> <a href='notes.md'>local</a></p>";
    Page on(body, "{\"validateLinksOnLoad\":true}");
    // One entry means one bridge call. The check starts by itself after loading, so it is waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return on.eval("window.sent.length").toInt() == 1; }, 60s));
    // Reading the configuration again (a changed setting) checks nothing more.
    on.eval("Vantry.config.update();true");
    EXPECT_TRUE(waitUntil([&] { return on.eval("Vantry.config.loaded").toBool(); }, 60s));
    // Still a single list after the configuration was read again. The record of a link also
    // carries its visible text, here A and local.
    EXPECT_EQ(on.str("JSON.stringify(window.sent.map(function(c){return c.map(function(r){"
                     "return r.url.split('/').pop()+' '+r.text;});}))"),
              "[[\"x A\",\"notes.md local\"]]");
    Page off(body);
    EXPECT_EQ(off.eval("window.sent.length").toInt(), 0);
}

TEST(PageTools, HeadingLinkMarkAndSelectionWordCountWhenAsked) {
    const QString body = paragraphs("a", 3) + "<h2 id='two'>Two</h2>" + paragraphs("b", 60) +
                         "<p id='words'>one two  three\nfour</p>";
    const QString hover = "document.getElementById('two').dispatchEvent(new MouseEvent('mouseover',"
                          "{bubbles:true}));true";
    // Gives the mark's target, or an empty text when it is missing or hidden, so both ways of not
    // showing it count the same.
    const QString mark = "(function(){var m=document.getElementById('vt-header-link');"
                         "return m&&m.style.display!=='none'?m.getAttribute('href'):'';})()";
    const QString select = "var r=document.createRange();r.selectNodeContents(document.getElementById('words'));"
                           "getSelection().removeAllRanges();getSelection().addRange(r);true";
    const QString badge = "(function(){var b=document.getElementById('vt-selection-count');"
                          "return b&&b.style.display!=='none'?b.textContent:'';})()";
    Page on(body, "{\"showHeaderLinkIcons\":true,\"showSelectionWordCount\":true}");
    on.eval(hover);
    EXPECT_EQ(on.str(mark), "#two");
    // Beside the heading's text, never over it.
    EXPECT_TRUE(on.eval("(function(){var m=document.getElementById('vt-header-link').getBoundingClientRect();"
                        "var r=document.createRange();r.selectNodeContents(document.getElementById('two'));"
                        "var t=r.getBoundingClientRect();return m.width>0&&(m.right<=t.left+1||m.left>=t.right-1);})()")
                    .toBool());
    on.eval("document.getElementById('vt-header-link').click();true");
    // Clicking the mark brings the heading to the very top; the sixty paragraphs after it make
    // that much scrolling possible.
    EXPECT_TRUE(waitUntil([&] {
        return std::abs(on.eval("document.getElementById('two').getBoundingClientRect().top").toDouble()) < 2;
    }, 10s));
    on.eval(select);
    // The selected text has a double space and a line break between words, and neither may add to
    // the count of four.
    EXPECT_TRUE(waitUntil([&] { return on.str(badge) == "4 words"; }, 60s)) << on.str(badge).toStdString();
    on.eval("getSelection().removeAllRanges();true");
    EXPECT_TRUE(waitUntil([&] { return on.str(badge).isEmpty(); }, 60s));

    Page off(body);
    off.eval(hover);
    EXPECT_EQ(off.str(mark), "");
    off.eval(select);
    // Runs the count directly, so the check below need not wait for a selection event to know that
    // nothing will be shown.
    off.eval("Vantry.pageSettings.selectionWordCount()");
    EXPECT_EQ(off.str(badge), "");
}

TEST(PageTools, ContentsPanelListsTheFootnotesAfterTheHeadingsUnlessAskedNot) {
    const QString body = "<h1 id='top'>Top</h1><p>Text<a href='#fn:1' class='footnote'>1</a></p>" +
                         paragraphs("a", 60) +
                         "<div class='footnotes'><hr /><ol><li id='fn:1'><p>The first note, which says "
                         "rather a lot more than sixty characters of text in all.<a href='#fnref:1' "
                         "class='reversefootnote'>&#160;&#8617;</a></p></li><li id='fn:2'><p>Second.</p>"
                         "</li></ol></div>";
    const QString entries = "Array.from(document.querySelectorAll('#vt-toc-panel li')).map(function(l){"
                            "return l.textContent;}).join('|')";
    Page p(body, "{\"includeFootnotesInSidebar\":true}");
    p.eval("Vantry.toc.show()");
    // Notes are numbered in list order and cut after 60 characters: the first ends in the middle
    // of characters, after char, followed by an ellipsis. The short second note is left whole.
    EXPECT_EQ(p.str(entries).toStdString(), "Top|1. The first note, which says rather a lot more than sixty "
                                            "char\u2026|2. Second.");
    // Index 1 is the second note, at the foot of the page, so the jump has to scroll past the
    // sixty paragraphs.
    p.eval("document.querySelectorAll('#vt-toc-panel li.vt-toc-footnote a')[1].click();true");
    EXPECT_TRUE(waitUntil([&] { return p.scrollY() > 100; }, 60s));
    Page off(body, "{\"includeFootnotesInSidebar\":false}");
    off.eval("Vantry.toc.show()");
    EXPECT_EQ(off.str(entries), "Top");
}

TEST(PageTools, HeadingEndsKeptTogetherAndPrintedHeadingsKeptWithTheirText) {
    // The headings cover the edge cases: a double space, a single word, a last gap inside an em
    // with a space after it, and a last gap inside code.
    const QString body = "<h2 id='a'>Two  Words</h2><h3 id='b'>One</h3><h3 id='c'>Some <em>more words</em> </h3>"
                         "<h4 id='d'>Code <code>a b</code></h4><p>text</p>";
    // Shows a no-break space as an underscore, since it could not be told from an ordinary space
    // in a failure message.
    const QString texts = "Array.from(document.querySelectorAll('h2,h3,h4')).map(function(h){"
                          "return h.textContent.replace(/\\u00A0/g,'_');}).join('|')";
    Page p(body, "{\"fixWidows\":true,\"fixOrphans\":true}");
    // Only the last gap between words is joined. The double space becomes one no-break space, the
    // trailing space in the third heading is not taken for a gap, and the heading ending in code
    // is left alone.
    EXPECT_EQ(p.str(texts), "Two_Words|One|Some more_words |Code a b");
    EXPECT_TRUE(p.eval("document.documentElement.classList.contains('vt-fix-orphans')").toBool());
    // An in-place update brings the plain text back: it is joined again.
    p.eval("document.getElementById('a').firstChild.data='New Title Here';"
           "Vantry.hooks.run('update');true");
    // The new title has two gaps and only the second is joined; the headings that were already
    // joined must not change again.
    EXPECT_EQ(p.str(texts), "New Title_Here|One|Some more_words |Code a b");
    // Turned off, the spaces come back as they were.
    p.eval("Vantry.config.fixWidows=false;Vantry.pageSettings.apply();true");
    EXPECT_EQ(p.str(texts), "New Title Here|One|Some more words |Code a b");
    Page off(body);
    // Without the setting the double space is still there, so the headings have not been touched
    // at all.
    EXPECT_EQ(off.str(texts), "Two  Words|One|Some more words |Code a b");
    EXPECT_FALSE(off.eval("document.documentElement.classList.contains('vt-fix-orphans')").toBool());
}
