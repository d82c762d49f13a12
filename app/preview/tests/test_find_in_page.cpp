/*
 * Drives VFWebView's find highlighting in a shown window and checks the outcome from two sides:
 * the DOM, read back by script, and the view's own state. A test builds a Fixture, loads an HTML
 * page, starts a query and waits for the highlighting to go idle before looking, since that work
 * goes on in batches after the call returns. Matches appear as spans of class vf-find-match, one
 * for each text node a match touches, so spans and matches are equal in number just where no match
 * crosses nodes. The last test also reads the page script's own counters to hold the work to
 * linear growth.
 */
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/preview/VFWebView.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

using testsupport::g_schemes;

// Blocks until the script answers or 60 s pass. No answer becomes an invalid QVariant, which the
// callers' conversions read as an empty string, 0 or false.
QVariant eval(VFWebView& view, const QString& script) {
    return platform::runJavaScriptSync(&view, script, 60s).value_or(QVariant());
}

// True just when the load finished in time and reported success. The signal's argument is read
// only after the wait succeeded, so the spy's list is not empty there.
bool load(VFWebView& view, const QString& html) {
    EXPECT_TRUE(g_schemes);
    QSignalSpy finished(&view, &platform::WebView::loadFinished);
    view.loadHtml(html, QUrl::fromLocalFile(testsupport::scratchDir() + "/page.html"));
    return finished.wait(testsupport::kEndsWithinMillis) && finished.first().first().toBool();
}

// False when the bound passes first. Tests assert on it before reading the DOM, because until then
// spans may still be added or taken out.
bool idle(VFWebView& view, std::chrono::milliseconds bound = testsupport::kEndsWithin) {
    return waitUntil([&] { return view.highlightingIdle(); }, bound);
}

// The texts of the highlight spans in document order. They travel as one string joined by '|', so
// a page used with this must not match text that holds a '|'. Skipping empty parts makes a page
// without spans give an empty list, not a list of one empty string.
QStringList matchTexts(VFWebView& view) {
    return eval(view, "Array.from(document.querySelectorAll('.vf-find-match')).map(function(s){"
                      "return s.textContent;}).join('|')")
        .toString()
        .split('|', Qt::SkipEmptyParts);
}

// A window with the find bar in its top 30 pixels and the web view below. The pointers are not
// deleted here: the widgets are made with parents that lead up to window, which takes them down
// with it.
struct Fixture {
    QWidget window;
    VFWebView* view;
    QWidget* bar;
    VFSearchField* field;
    Fixture() {
        window.resize(600, 400);
        bar = new QWidget(&window);
        bar->setGeometry(0, 0, 600, 30);
        field = new VFSearchField(bar);
        view = new VFWebView(&window);
        view->setGeometry(0, 30, 600, 370);
        // Field and view are wired both ways: the field needs the view to search in, the view
        // needs the field and its bar to move focus and to show or hide them.
        field->setWebView(view);
        view->setSearchBar(field);
        view->setSearchBarView(bar);
        window.show();
        // Let the end of the first resize pass (it re-places a focused find bar).
        testsupport::spin(400ms);
    }
};

}  // namespace

// The word stands in a class name, a comment, a script and two paragraphs; the paragraphs alone
// may be marked.
TEST(FindInPage, MatchesAcrossElementsButNeverInScriptStyleOrComments) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<style>.hello{color:red}</style><p>hel<strong>lo</strong> world</p>"
                              "<!-- hello --><script>var hello = 1;</script><p>Ｈｅｌｌｏ again</p>"));
    f.view->highlightQuery("hello", false);
    ASSERT_TRUE(idle(*f.view));
    // Split by the strong element: each part in its own node; full-width letters count too.
    EXPECT_EQ(matchTexts(*f.view), QStringList({"hel", "lo", "Ｈｅｌｌｏ"}));
    // Wrapping parts in spans must leave the text itself as it was, across the element boundary
    // too.
    EXPECT_EQ(eval(*f.view, "document.querySelector('p').textContent").toString(), "hello world");

    // The same text with other capitals restarts nothing: the very same spans stay.
    eval(*f.view, "document.querySelector('.vf-find-match').__mark = 7; 1");
    // The count is compared right after the call, without a wait, so the decision not to restart
    // has to fall within highlightQuery itself.
    const int chains = f.view->chainsStarted();
    f.view->highlightQuery("HeLLo", false);
    EXPECT_EQ(f.view->chainsStarted(), chains);
    // The property lives on the span object: a span made anew would lack it and read as 0, even
    // with the same text.
    EXPECT_EQ(eval(*f.view, "document.querySelector('.vf-find-match').__mark").toInt(), 7);

    // Clearing puts the original text nodes back.
    f.view->dropQueryAndClear();
    ASSERT_TRUE(idle(*f.view));
    EXPECT_TRUE(matchTexts(*f.view).isEmpty());
    EXPECT_EQ(eval(*f.view, "document.querySelectorAll('.vf-find-wrapper').length").toInt(), 0);
    EXPECT_EQ(eval(*f.view, "document.body.innerText.indexOf('hello world') >= 0").toBool(), true);
}

TEST(FindInPage, QueriesAreLiteralAndCaseFollowsTheFlag) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p>a.b( one A.B( two a.b( three axb</p>"));
    // As a regular expression "a.b(" would be malformed and its dot would match "axb". Taken
    // literally it occurs as "a.b(", "A.B(" and "a.b(", which is 3, or 2 when case counts. The
    // lone "x" is the one in "axb".
    struct Case {
        QString query;
        bool caseSensitive;
        int matches;
    } cases[] = {{"a.b(", false, 3}, {"a.b(", true, 2}, {"[", false, 0}, {"x", false, 1}};
    // Nothing is cleared between the cases, so each query must also remove the spans of the one
    // before, or the counts would add up.
    for (const Case& c : cases) {
        f.view->highlightQuery(c.query, c.caseSensitive);
        ASSERT_TRUE(idle(*f.view));
        EXPECT_EQ(matchTexts(*f.view).size(), c.matches) << c.query.toStdString();
    }
}

// Highlighting splits the paragraph's text node and clearing joins it again; a selection made in
// between has to be carried over to the joined node.
TEST(FindInPage, SelectionInsideAMatchSurvivesClearing) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p id='p'>say hello there</p>"));
    f.view->highlightQuery("hello", false);
    ASSERT_TRUE(idle(*f.view));
    // Select "ell" inside the highlighted word.
    eval(*f.view, "var t = document.querySelector('.vf-find-match').firstChild;"
                  "var r = document.createRange(); r.setStart(t, 1); r.setEnd(t, 4);"
                  "getSelection().removeAllRanges(); getSelection().addRange(r); 1");
    f.view->dropQueryAndClear();
    ASSERT_TRUE(idle(*f.view));
    EXPECT_EQ(eval(*f.view, "getSelection().toString()").toString(), "ell");
    // One child means the pieces were merged back. Left apart, "say ", "hello" and " there" would
    // count as three.
    EXPECT_EQ(eval(*f.view, "document.getElementById('p').childNodes.length").toInt(), 1);
}

// Escape works in two steps: with text in the field it clears text and highlights and leaves the
// bar, with an empty field it hides the bar and gives up the focus.
TEST(FindInPage, EscapeClearsTheFieldAndHighlightsThenHidesTheBar) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p>alpha beta alpha</p>"));
    f.field->setFocus();
    QTest::keyClicks(f.field, "alpha");
    // The typing starts this query, not a call made here, so the wait is for its result, the two
    // spans.
    ASSERT_TRUE(waitUntil([&] { return matchTexts(*f.view).size() == 2; }, 60s));
    QTest::keyClick(f.field, Qt::Key_Escape);
    EXPECT_TRUE(f.field->text().isEmpty());
    ASSERT_TRUE(idle(*f.view));
    EXPECT_TRUE(waitUntil([&] { return matchTexts(*f.view).isEmpty(); }, 60s));
    EXPECT_GE(f.bar->y(), 0);  // still shown
    QTest::keyClick(f.field, Qt::Key_Escape);
    // The bar is 30 pixels high, so its bottom row is y + 29, and this holds from y = -30 upwards
    // out of the window. It is checked without a wait: the key press itself has to move the bar.
    EXPECT_LT(f.bar->geometry().bottom(), 0);  // moved out of sight
    EXPECT_FALSE(f.view->searchFocused());
}

TEST(FindInPage, MarksOnlyWithAVerticalScrollBarAndNeverOverlapping) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p>needle</p>"));
    f.view->highlightQuery("needle", false);
    ASSERT_TRUE(idle(*f.view));
    EXPECT_EQ(matchTexts(*f.view).size(), 1);
    // The short page fits the view and has no vertical scroll bar, so there is nothing to draw
    // marks on.
    EXPECT_EQ(f.view->scrollHighlighter(), nullptr);

    // Some 300 paragraphs overflow the 370 pixel view, with one match at each end, far enough
    // apart for two separate marks.
    QString tall = "<p>needle</p>";
    for (int i = 0; i < 300; ++i) tall += "<p>filler line</p>";
    tall += "<p>needle at the end</p>";
    ASSERT_TRUE(load(*f.view, tall));
    EXPECT_EQ(f.view->currentQuery(), nullptr);  // the load dropped the find state
    f.view->highlightQuery("needle", false);
    ASSERT_TRUE(idle(*f.view));
    ASSERT_NE(f.view->scrollHighlighter(), nullptr);
    EXPECT_EQ(f.view->scrollHighlighter()->highlightRects().size(), 2);

    // Positions: bottom-up placement turned y-down; near neighbours draw one mark.
    const QList<QRect> rects =
        VFScrollbarHighlighter::calculatePositions({0, 1, 500, 1000}, 1000, 15, 100);
    // Four positions, three marks: on a track of 100 pixels for a length of 1000, positions 0 and
    // 1 lie a tenth of a pixel apart and share one. Position 500 lands at 49, and 1000 at 97, so
    // that its two rows still end inside the track.
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0], QRect(0, 2, 15, 2));
    EXPECT_EQ(rects[1], QRect(0, 49, 15, 2));
    EXPECT_EQ(rects[2], QRect(0, 97, 15, 2));
    // A length of 0 gives no scale to place marks by, so the answer is an empty list.
    EXPECT_TRUE(VFScrollbarHighlighter::calculatePositions({10}, 0, 15, 100).isEmpty());
}

TEST(FindInPage, WalkFollowsDocumentOrderAndMarksCoverEveryMatch) {
    Fixture f;
    // Nested elements and the siblings after them join in document order.
    ASSERT_TRUE(load(*f.view, "<p>x a<b>b<i>c</i><i></i>d</b>e y</p>"));
    f.view->highlightQuery("abcde", false);
    ASSERT_TRUE(idle(*f.view));
    // One match over five text nodes gives five spans. The empty i element has no text and adds
    // none, and does not break the match.
    EXPECT_EQ(matchTexts(*f.view), QStringList({"a", "b", "c", "d", "e"}));

    // More matches than one marks read takes: the first match (read last) still has its mark.
    QString tall = "<p>needle</p>";
    for (int i = 0; i < 300; ++i) tall += "<p>filler line</p>";
    tall += "<p>";
    for (int i = 0; i < 1500; ++i) tall += "<b>needle</b>";
    tall += "</p>";
    ASSERT_TRUE(load(*f.view, tall));
    f.view->highlightQuery("needle", false);
    ASSERT_TRUE(idle(*f.view, 60s));
    // Each b element holds a whole match in its own text node, so spans equal matches here: 1 at
    // the top and 1500 at the end.
    EXPECT_EQ(matchTexts(*f.view).size(), 1501);
    ASSERT_NE(f.view->scrollHighlighter(), nullptr);
    const QList<QRect> rects = f.view->scrollHighlighter()->highlightRects();
    // The mark of the match at the very top.
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [](const QRect& r) { return r.y() < 5; }));
}

TEST(FindInPage, LargePagesAndPagesChangingMidBatchStayBounded) {
    Fixture f;
    // About 1 MB of text in many paragraphs; a one-character query matches everywhere.
    ASSERT_TRUE(load(*f.view, "<div id='w'></div><script>var s=[];for(var i=0;i<10000;i++)"
                              "s.push('<p>paragraph '+i+' with some common words to find in it, "
                              "and a few more words to make the line long enough</p>');"
                              "document.getElementById('w').innerHTML=s.join('');</script>"));
    f.view->highlightQuery("e", false);
    // Replace the page's content while the batches run: the chain still ends.
    ASSERT_TRUE(waitUntil([&] { return f.view->chainsStarted() > 0; }, 60s));
    // Gives the batches time to get into the page, so that the replacement takes away nodes they
    // are working through.
    testsupport::spin(50ms);
    eval(*f.view, "document.getElementById('w').innerHTML = '<p>fresh text</p>'; 1");
    EXPECT_TRUE(idle(*f.view, 120s));
    f.view->highlightQuery("fresh", false);
    ASSERT_TRUE(idle(*f.view, 60s));
    // The span comes from the new content alone; nothing of the abandoned "e" query may be left.
    EXPECT_EQ(matchTexts(*f.view), QStringList({"fresh"}));
    // Tab and no-break space become plain spaces, one for one, while the line break stays.
    EXPECT_EQ(VFWebView::normalizeWhitespaces(QString::fromUtf8("a\tb\u00a0c\nd")), "a b c\nd");
}

TEST(FindInPage, SearchForUsesThePageSearchAndEmptyTextClears) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p>one two one</p>"));
    // Empty until the callback has run, which tells "no answer yet" from the answer false. It is
    // reset before the second search, or that wait would end at once on the first answer.
    std::optional<bool> found;
    f.view->searchFor("one", true, false, true, [&](bool ok) { found = ok; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 60s));
    EXPECT_TRUE(*found);
    ASSERT_TRUE(idle(*f.view));
    EXPECT_EQ(matchTexts(*f.view).size(), 2);
    found.reset();
    f.view->searchFor("absent", true, false, true, [&](bool ok) { found = ok; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 60s));
    EXPECT_FALSE(*found);
    ASSERT_TRUE(idle(*f.view));
    EXPECT_TRUE(matchTexts(*f.view).isEmpty());
    // A search that finds nothing leaves no query behind, besides removing the earlier spans.
    EXPECT_EQ(f.view->currentQuery(), nullptr);

    // Unlike the highlighting, this comparison takes wildcards in the query passed in: "?" stands
    // for the O and "*" for BOOK. Case is ignored in the first check; the case-sensitive query
    // does not equal it.
    VFSearchQuery q("n?te*", false);
    EXPECT_TRUE(VFSearchQuery("NOTEBOOK", false).isEqualTo(&q));
    EXPECT_FALSE(VFSearchQuery("NOTEBOOK", true).isEqualTo(&q));
    EXPECT_FALSE(VFSearchQuery("a", false).isEqualTo(nullptr));
}

namespace {

// The answer arrives through a callback as JSON text, so this waits until the variant is valid.
// Text that does not parse gives an empty object, whose values read as 0.
QJsonObject findStats(VFWebView& view) {
    QVariant answer;
    view.runFindScript(QStringLiteral("__vfFind.stats()"), [&](const QVariant& v) { answer = v; });
    EXPECT_TRUE(waitUntil([&] { return answer.isValid(); }, 60s));
    return QJsonDocument::fromJson(answer.toString().toUtf8()).object();
}

}  // namespace

// Runs the same query over a page of 2500 units and one of 10000 and compares the operations the
// find script counted, which unlike elapsed time do not depend on the machine's load.
TEST(FindInPage, LargePagesShowEveryMatchAtACostLinearInTheirSize) {
    Fixture f;
    // Many paragraphs of three matches each (one inside an element), and the source view's
    // form: the whole text as one node of a pre, rewritten over several batches.
    struct Case {
        const char* name;
        const char* build;  // fills #w with n units
        // How often "the" occurs in one unit's text. In the second form the escaped brackets make
        // <the> plain text, so it counts: 2 a line, 20000 on the larger page.
        int matchesPerUnit;
    } cases[] = {
        {"paragraphs",
         "for(var s=[],i=0;i<n;i++)s.push('<p>Item '+i+': the cat and <em>the</em> dog saw the end.</p>');"
         "w.innerHTML=s.join('');",
         3},
        {"one text node",
         "for(var s=[],i=0;i<n;i++)s.push('line '+i+' of the text, &lt;the&gt; tag\\n');"
         "w.innerHTML='<pre>'+s.join('')+'</pre>';",
         2},
    };
    for (const Case& c : cases) {
        double operations[2] = {0, 0};
        const int sizes[2] = {2500, 10000};
        for (int k = 0; k < 2; ++k) {
            const int n = sizes[k];
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            ASSERT_TRUE(load(*f.view, QStringLiteral("<div id='w'></div><script>var w=document.getElementById('w'),"
                                                     "n=%1;%2</script>").arg(n).arg(c.build)));
            const QString text = eval(*f.view, "document.getElementById('w').textContent").toString();
            // A selection in the middle of the text, kept while its node is rewritten.
            eval(*f.view, "var all=[],it=document.createTreeWalker(document.getElementById('w'),4);"
                          "while(it.nextNode())if(it.currentNode.nodeValue.length>12)all.push(it.currentNode);"
                          "var t=all[all.length>>1];"
                          "var o=t.nodeValue.length>>1, r=document.createRange(); r.setStart(t,o);"
                          "r.setEnd(t,o+5); getSelection().removeAllRanges(); getSelection().addRange(r); 1");
            // The script picks the middle one of the text nodes longer than 12 characters, so five
            // characters from its midpoint always fit: at length 13 they run from 6 to 11.
            const QString selected = eval(*f.view, "getSelection().toString()").toString();
            ASSERT_EQ(selected.size(), 5);
            // Counting starts afresh for this highlight, and the counters are read before the
            // clearing below, so neither earlier runs nor the clearing enter the figure.
            f.view->runFindScript(QStringLiteral("__vfFind.resetStats()"), {});
            f.view->highlightQuery("the", false);
            ASSERT_TRUE(idle(*f.view, 300s));
            const QJsonObject stats = findStats(*f.view);
            EXPECT_EQ(stats.value("matches").toInt(), n * c.matchesPerUnit);
            // A match across two text nodes (the parser splits long text) has a span in each.
            EXPECT_TRUE(eval(*f.view, QStringLiteral("Array.from(document.querySelectorAll('.vf-find-match'),"
                                                     "function(s){return s.textContent;}).join('') === 'the'.repeat(%1)")
                                          .arg(n * c.matchesPerUnit))
                            .toBool());
            EXPECT_EQ(eval(*f.view, "document.getElementById('w').textContent").toString(), text);
            EXPECT_EQ(eval(*f.view, "getSelection().toString()").toString(), selected);
            operations[k] = stats.value("operations").toDouble();
            f.view->dropQueryAndClear();
            ASSERT_TRUE(idle(*f.view, 300s));
            EXPECT_EQ(eval(*f.view, "document.querySelectorAll('.vf-find-wrapper').length").toInt(), 0);
            // The selection has to outlast both rewrites of its node, the wrapping and the
            // joining.
            EXPECT_EQ(eval(*f.view, "getSelection().toString()").toString(), selected);
        }
        // Four times the page, four times the work (wide slack both ways).
        const double ratio = operations[1] / std::max(1.0, operations[0]);
        // Linear work gives a ratio near 4; quadratic work would give about 16 and fail the upper
        // bound. The divisor is at least 1, so a first count of 0 does not divide by zero.
        EXPECT_GT(ratio, 2.0) << c.name;
        EXPECT_LT(ratio, 8.0) << c.name;
    }
}
