#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/preview/VFWebView.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

using testsupport::g_schemes;

QVariant eval(VFWebView& view, const QString& script) {
    return platform::runJavaScriptSync(&view, script, 60s).value_or(QVariant());
}

bool load(VFWebView& view, const QString& html) {
    EXPECT_TRUE(g_schemes);
    QSignalSpy finished(&view, &platform::WebView::loadFinished);
    view.loadHtml(html, QUrl::fromLocalFile(testsupport::scratchDir() + "/page.html"));
    return finished.wait(20000) && finished.first().first().toBool();
}

bool idle(VFWebView& view, std::chrono::milliseconds bound = 20s) {
    return waitUntil([&] { return view.highlightingIdle(); }, bound);
}

QStringList matchTexts(VFWebView& view) {
    return eval(view, "Array.from(document.querySelectorAll('.vf-find-match')).map(function(s){"
                      "return s.textContent;}).join('|')")
        .toString()
        .split('|', Qt::SkipEmptyParts);
}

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
        field->setWebView(view);
        view->setSearchBar(field);
        view->setSearchBarView(bar);
        window.show();
        // Let the end of the first resize pass (it re-places a focused find bar).
        testsupport::spin(400ms);
    }
};

}  // namespace

TEST(FindInPage, MatchesAcrossElementsButNeverInScriptStyleOrComments) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<style>.hello{color:red}</style><p>hel<strong>lo</strong> world</p>"
                              "<!-- hello --><script>var hello = 1;</script><p>Ｈｅｌｌｏ again</p>"));
    f.view->highlightQuery("hello", false);
    ASSERT_TRUE(idle(*f.view));
    // Split by the strong element: each part in its own node; full-width letters count too.
    EXPECT_EQ(matchTexts(*f.view), QStringList({"hel", "lo", "Ｈｅｌｌｏ"}));
    EXPECT_EQ(eval(*f.view, "document.querySelector('p').textContent").toString(), "hello world");

    // The same text with other capitals restarts nothing: the very same spans stay.
    eval(*f.view, "document.querySelector('.vf-find-match').__mark = 7; 1");
    const int chains = f.view->chainsStarted();
    f.view->highlightQuery("HeLLo", false);
    EXPECT_EQ(f.view->chainsStarted(), chains);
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
    struct Case {
        QString query;
        bool caseSensitive;
        int matches;
    } cases[] = {{"a.b(", false, 3}, {"a.b(", true, 2}, {"[", false, 0}, {"x", false, 1}};
    for (const Case& c : cases) {
        f.view->highlightQuery(c.query, c.caseSensitive);
        ASSERT_TRUE(idle(*f.view));
        EXPECT_EQ(matchTexts(*f.view).size(), c.matches) << c.query.toStdString();
    }
}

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
    EXPECT_EQ(eval(*f.view, "document.getElementById('p').childNodes.length").toInt(), 1);
}

TEST(FindInPage, EscapeClearsTheFieldAndHighlightsThenHidesTheBar) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p>alpha beta alpha</p>"));
    f.field->setFocus();
    QTest::keyClicks(f.field, "alpha");
    ASSERT_TRUE(waitUntil([&] { return matchTexts(*f.view).size() == 2; }, 60s));
    QTest::keyClick(f.field, Qt::Key_Escape);
    EXPECT_TRUE(f.field->text().isEmpty());
    ASSERT_TRUE(idle(*f.view));
    EXPECT_TRUE(waitUntil([&] { return matchTexts(*f.view).isEmpty(); }, 60s));
    EXPECT_GE(f.bar->y(), 0);  // still shown
    QTest::keyClick(f.field, Qt::Key_Escape);
    EXPECT_LT(f.bar->geometry().bottom(), 0);  // moved out of sight
    EXPECT_FALSE(f.view->searchFocused());
}

TEST(FindInPage, MarksOnlyWithAVerticalScrollBarAndNeverOverlapping) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p>needle</p>"));
    f.view->highlightQuery("needle", false);
    ASSERT_TRUE(idle(*f.view));
    EXPECT_EQ(matchTexts(*f.view).size(), 1);
    EXPECT_EQ(f.view->scrollHighlighter(), nullptr);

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
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0], QRect(0, 2, 15, 2));
    EXPECT_EQ(rects[1], QRect(0, 49, 15, 2));
    EXPECT_EQ(rects[2], QRect(0, 97, 15, 2));
    EXPECT_TRUE(VFScrollbarHighlighter::calculatePositions({10}, 0, 15, 100).isEmpty());
}

TEST(FindInPage, WalkFollowsDocumentOrderAndMarksCoverEveryMatch) {
    Fixture f;
    // Nested elements and the siblings after them join in document order.
    ASSERT_TRUE(load(*f.view, "<p>x a<b>b<i>c</i><i></i>d</b>e y</p>"));
    f.view->highlightQuery("abcde", false);
    ASSERT_TRUE(idle(*f.view));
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
    testsupport::spin(50ms);
    eval(*f.view, "document.getElementById('w').innerHTML = '<p>fresh text</p>'; 1");
    EXPECT_TRUE(idle(*f.view, 120s));
    f.view->highlightQuery("fresh", false);
    ASSERT_TRUE(idle(*f.view, 60s));
    EXPECT_EQ(matchTexts(*f.view), QStringList({"fresh"}));
    EXPECT_EQ(VFWebView::normalizeWhitespaces(QString::fromUtf8("a\tb\u00a0c\nd")), "a b c\nd");
}

TEST(FindInPage, SearchForUsesThePageSearchAndEmptyTextClears) {
    Fixture f;
    ASSERT_TRUE(load(*f.view, "<p>one two one</p>"));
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
    EXPECT_EQ(f.view->currentQuery(), nullptr);

    VFSearchQuery q("n?te*", false);
    EXPECT_TRUE(VFSearchQuery("NOTEBOOK", false).isEqualTo(&q));
    EXPECT_FALSE(VFSearchQuery("NOTEBOOK", true).isEqualTo(&q));
    EXPECT_FALSE(VFSearchQuery("a", false).isEqualTo(nullptr));
}
