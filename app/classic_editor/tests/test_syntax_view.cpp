/*
 * Checks RKSyntaxView by reading back the formats it leaves on its text. A test typically installs
 * a colour scheme and a map of regular-expression entries, sets plain text, and then looks at the
 * font or colours of single character positions. Small texts are already styled when setPlainText
 * returns, so they are read at once, while the large-text test has to wait for a signal. The edit
 * test replaces the view's clock, so that long intervals pass without waiting.
 */
#include <QSignalSpy>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "app/preview/RKSyntaxView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;

namespace {

// An invalid size leaves the key out of the map, so a test can tell "no size given" from an
// explicit size of 0.
QVariantMap scheme(QVariant size = QVariant()) {
    QVariantMap colors{{"background", "FFFFFF"}, {"default", "000000"}, {"red", "FF0000"},
                       {"blue", "0000FF"},       {"grey", "808080"}};
    QVariantMap s{{"colors", colors}, {"font", "DejaVu Sans Mono"}};
    if (size.isValid()) s.insert("size", size);
    return s;
}

QColor foregroundAt(const RKSyntaxView& view, qsizetype position) {
    return view.formatAt(position).foreground().color();
}

}  // namespace

TEST(RKSyntaxView, SizesComeFromTheSchemeAndTheEntry) {
    struct Case { QVariant schemeSize; QVariant entrySize; int expected; };
    // A size of 0 counts as not given: a scheme size of 0 falls back to 12, and an entry size of 0
    // falls back to the scheme's 15. Only a positive entry size, 20 in the last case, wins over
    // the scheme.
    const Case cases[] = {{QVariant(), QVariant(), 12}, {0, QVariant(), 12}, {15, QVariant(), 15},
                          {15, 0, 15}, {15, 20, 20}};
    for (const Case& c : cases) {
        RKSyntaxView view;
        view.setScheme(scheme(c.schemeSize));
        QVariantMap entry{{"pattern", "x+"}, {"color", "red"}};
        if (c.entrySize.isValid()) entry.insert("size", c.entrySize);
        view.setSyntax({{"a", entry}});
        view.setPlainText("axxb");
        EXPECT_EQ(view.formatAt(1).font().pointSize(), c.expected) << c.schemeSize.toString().toStdString();
        // The "a" matches no entry, so it shows the base size. With {15, 20} it stays at 15 while
        // the "x" beside it gets 20.
        EXPECT_EQ(view.formatAt(0).font().pointSize(), c.schemeSize.toInt() > 0 ? c.schemeSize.toInt() : 12);
    }
}

TEST(RKSyntaxView, PatternsIgnoreCaseAndAnchorAtEveryLine) {
    RKSyntaxView view;
    view.setScheme(scheme());
    view.setSyntax({{"tag", QVariantMap{{"pattern", "^div"}, {"color", "red"}}}});
    // The first two lines take 8 characters each with their line breaks, so the second line starts
    // at 8, the third at 16, and its "div" at 18.
    view.setPlainText("DIV one\nDiv two\nx div");
    EXPECT_EQ(foregroundAt(view, 0), QColor(255, 0, 0));
    EXPECT_EQ(foregroundAt(view, 8), QColor(255, 0, 0));
    EXPECT_EQ(foregroundAt(view, 18), QColor(0, 0, 0));  // not at a line start
    EXPECT_EQ(foregroundAt(view, 4), QColor(0, 0, 0));
}

TEST(RKSyntaxView, GroupsAndNameOrderDecideWhatIsColoured) {
    RKSyntaxView view;
    view.setScheme(scheme());
    // The numbered names fix the order in which the entries apply. Entries 2 and 5 must colour
    // nothing: one asks for group 3 of a pattern with a single group, the other does not compile.
    // If entry 2 fell back to its whole match, the "a" would turn grey.
    view.setSyntax({
        {"1 attribute", QVariantMap{{"pattern", "(\\w+)=(\\w+)"}, {"color", "red"}, {"patternGroup", 1}}},
        {"2 missing group", QVariantMap{{"pattern", "(a)=b"}, {"color", "grey"}, {"patternGroup", 3}}},
        {"3 value", QVariantMap{{"pattern", "=(\\w+)"}, {"color", "blue"}, {"backgroundColor", "grey"},
                                {"patternGroup", 1}}},
        {"4 no colour", QVariantMap{{"pattern", "b"}, {"size", 20}}},
        {"5 bad", QVariantMap{{"pattern", "(unclosed"}, {"color", "grey"}}},
    });
    view.setPlainText("a=b");
    EXPECT_EQ(foregroundAt(view, 0), QColor(255, 0, 0));
    EXPECT_EQ(foregroundAt(view, 1), QColor(0, 0, 0));  // "=" is in no chosen group
    // The later entry sets the colour; the one without colours keeps it but sets the size.
    EXPECT_EQ(foregroundAt(view, 2), QColor(0, 0, 255));
    EXPECT_EQ(view.formatAt(2).background().color(), QColor(128, 128, 128));
    EXPECT_EQ(view.formatAt(2).font().pointSize(), 20);
}

TEST(RKSyntaxView, StylingIsNoEditOfTheText) {
    RKSyntaxView view;
    view.setScheme(scheme());
    view.setSyntax({{"a", QVariantMap{{"pattern", "a"}, {"color", "red"}}}});
    view.setPlainText("aaa bbb");
    view.setUndoRedoEnabled(true);
    // The count is taken after the text is set and undo is switched on, so a highlight() that
    // recorded its formatting as an edit would raise it.
    const int steps = view.document()->availableUndoSteps();
    view.highlight();
    EXPECT_EQ(view.document()->availableUndoSteps(), steps);
    EXPECT_EQ(view.toPlainText(), "aaa bbb");
    EXPECT_EQ(foregroundAt(view, 0), QColor(255, 0, 0));
}

TEST(RKSyntaxView, EditsRestyleTheirLinesAndTheWholeTextOnlyEvery999Seconds) {
    RKSyntaxView view;
    double clock = 1000;
    // The lambda captures the variable by reference, so adding to clock moves the view's time
    // forward.
    view.setClock([&] { return clock; });
    view.setScheme(scheme());
    // The pattern crosses line breaks and matches only when both comment marks are in the searched
    // text. The middle line alone can therefore never match, which shows whether a pass covered
    // one line or everything.
    view.setSyntax({{"comment", QVariantMap{{"pattern", "<!--[\\s\\S]*?-->"}, {"color", "grey"}}}});
    view.setPlainText("<!--\nA\n-->");
    const QColor grey(128, 128, 128);
    ASSERT_EQ(foregroundAt(view, 5), grey);

    // Edits go through a cursor on the document, as typing would, and not through setPlainText.
    // "A" sits at 5, so inserting at 6, 7 and 8 extends the middle line to "ABCD".
    auto typeAt = [&](int position, const QString& text) {
        QTextCursor cursor(view.document());
        cursor.setPosition(position);
        cursor.insertText(text);
    };
    typeAt(6, "B");  // the first edit restyles everything
    EXPECT_EQ(view.lastDocumentHighlight(), 1000);
    EXPECT_EQ(foregroundAt(view, 5), grey);
    clock += 500;
    typeAt(7, "C");  // within 999 s: only the line, which alone holds no whole comment
    EXPECT_EQ(foregroundAt(view, 5), QColor(0, 0, 0));
    EXPECT_EQ(foregroundAt(view, 0), grey);  // other lines keep their styling
    // The clock now reads 2500, which is 1500 seconds after the full pass at 1000 and so beyond
    // the 999-second limit.
    clock += 1000;
    typeAt(8, "D");
    EXPECT_EQ(view.lastDocumentHighlight(), 2500);
    EXPECT_EQ(foregroundAt(view, 5), grey);
}

TEST(RKSyntaxView, LargeTextsAreStyledOffTheUIThreadAndOnlyWhileCurrent) {
    RKSyntaxView view;
    view.setScheme(scheme());
    view.setSyntax({{"tag", QVariantMap{{"pattern", "<p>"}, {"color", "red"}}}});
    QString big;
    while (big.size() < 1024 * 1024) big += "<p>some paragraph text</p>\n";
    // The spy must exist before the text is set, or an early signal could be missed. Its wait()
    // runs the event loop, which lets the result be delivered.
    QSignalSpy applied(&view, &RKSyntaxView::highlightApplied);
    view.setPlainText(big);
    EXPECT_TRUE(view.isHighlightPending());
    ASSERT_TRUE(applied.wait(testsupport::kEndsWithinMillis));
    EXPECT_FALSE(view.isHighlightPending());
    // Checking the last paragraph shows that the styling reached the end of the text.
    EXPECT_EQ(foregroundAt(view, big.lastIndexOf("<p>") + 1), QColor(255, 0, 0));
    EXPECT_EQ(foregroundAt(view, big.lastIndexOf("some")), QColor(0, 0, 0));

    // A big text replaced before its styling arrives: the late result is dropped.
    view.setPlainText(big);
    view.setPlainText("plain <p>");
    EXPECT_EQ(foregroundAt(view, 6), QColor(255, 0, 0));
    // Spinning gives the late result time to arrive. Applied to the new text it would turn
    // position 0 red, because the big text starts with a tag.
    testsupport::spin(1500ms);
    EXPECT_EQ(view.toPlainText(), "plain <p>");
    EXPECT_EQ(foregroundAt(view, 0), QColor(0, 0, 0));
    EXPECT_EQ(foregroundAt(view, 6), QColor(255, 0, 0));
}

TEST(RKSyntaxView, ShippedResourcesLoad) {
    RKSyntaxView view;
    for (const char* name : {"PageSchemeLight", "PageSchemePreview", "PageSchemePreviewDark"}) {
        EXPECT_TRUE(view.loadScheme(name)) << name;
        EXPECT_TRUE(view.colorFor("background").has_value()) << name;
        EXPECT_TRUE(view.colorFor("tag").has_value()) << name;
    }
    EXPECT_TRUE(view.loadSyntax("PageSyntax"));
    EXPECT_FALSE(view.loadScheme("NoSuchScheme"));
    // A failed load leaves an empty scheme, not the previous one, so a scheme has to be loaded
    // again before colours are checked.
    EXPECT_TRUE(view.scheme().isEmpty());
    view.loadScheme("PageSchemeLight");
    // Position 1 lies in the tag name, 12 is the "x" between the quotes, and 32 is inside the word
    // "note" of the comment.
    view.setPlainText("<div class=\"x\">&amp;</div><!-- note -->");
    EXPECT_NE(foregroundAt(view, 1), view.colorFor("default").value());
    EXPECT_EQ(foregroundAt(view, 12), view.colorFor("value").value());
    EXPECT_EQ(foregroundAt(view, 32), view.colorFor("comment").value());
}
