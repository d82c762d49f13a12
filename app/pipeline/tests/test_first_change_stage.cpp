// The marker stage of a render, driven through a stand-in document from one render to the next.
#include "test_first_change_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using firstchange::FakeDocument;
using firstchange::page;
using firstchange::q;

namespace {

// Renders source as body on the document: the stage, then the baseline update.
VTFirstChangeOutcome render(FakeDocument& doc, const QString& source, const QString& body,
                            VTDiffMarkerSettings settings = {},
                            const QString& head = firstchange::kHead) {
    // The page is rebuilt from the bare body on each call, so a marker seen afterwards was put
    // there, or put back, by the stage during this call and is not left over from the last one.
    doc.page = page(body, head);
    VTFirstChangeRender r;
    r.processedSource = source;
    // Copying the document's own generation counters makes the render a current one. Tests of
    // superseded renders fill in the struct by hand or move a counter on afterwards.
    r.savedWatchReloadGeneration = doc.watchGeneration;
    r.savedScrivenerGeneration = doc.scrivenerGeneration;
    r.settings = settings;
    r.keptPageText = doc.keptPageText;
    // The stage has to run before the baseline update: it compares the new source with the one in
    // doc.lastProcessed, and the update overwrites that. In the other order the source would be
    // compared with itself and no edit would be found.
    const VTFirstChangeOutcome outcome = VTPlaceFirstChangeMarkers(doc, r);
    VTUpdateFirstChangeBaselines(doc, r);
    return outcome;
}

// The visible text that follows each marker of a page (up to the next tag), in page order.
QStringList wordsAfterMarkers(const QString& html) {
    // Comparing the returned list with a one-word list checks the number of markers as well as the
    // place of the marker, since a second marker would add a second entry.
    QStringList words;
    const QString open = q("<ins class=\"diff-marker\" data-counter=\"");
    for (qsizetype at = html.indexOf(open); at >= 0; at = html.indexOf(open, at + 1)) {
        // The 6 is the length of "</ins>", so i starts at the first character after the marker.
        qsizetype i = html.indexOf(q("</ins>"), at) + 6;
        // Skip tags right after the marker.
        while (i < html.size() && html[i] == u'<') i = html.indexOf(u'>', i) + 1;
        // Besides a tag, a space or a line feed ends the word too. A marker in the middle of a
        // word gives the rest of it: "indi" + marker + "go hotel" gives "go".
        qsizetype j = i;
        while (j < html.size() && html[j] != u'<' && html[j] != u' ' && html[j] != u'\n') ++j;
        words << html.mid(i, j - i);
    }
    return words;
}

// Returns the value of each data-counter attribute in page order. For data-counter="12" the digits
// start 14 characters after the match, the length of the search string, and run to the next quote.
// A value that is no number would come out as 0, which no expected list holds.
QList<int> markerNumbers(const QString& html) {
    QList<int> numbers;
    const QString open = q("data-counter=\"");
    for (qsizetype at = html.indexOf(open); at >= 0; at = html.indexOf(open, at + 1))
        numbers << html.mid(at + open.size(),
                            html.indexOf(u'"', at + open.size()) - at - open.size())
                       .toInt();
    return numbers;
}

// The body ends with a line feed of its own. The baseline kept in doc.old2 has one more after it,
// which is why the tests expect paragraphs(...) + "\n" there.
QString paragraphs(const QStringList& texts) {
    QString html;
    for (const QString& t : texts) html += q("<p>") + t + q("</p>\n");
    return html;
}

// No word occurs twice in these texts, so a replace changes a single place and the word after a
// marker tells exactly where the marker is.
const QStringList kText = {
    q("Alpha bravo charlie delta echo foxtrot."), q("Golf hotel india juliet kilo lima."),
    q("Mike november oscar papa quebec romeo."), q("Sierra tango uniform victor whiskey.")};

// A blank line between the texts makes each of them a Markdown paragraph, matching the <p>
// elements that paragraphs() makes from the same list.
QString markdown(const QStringList& texts) {
    return texts.join(q("\n\n"));
}

// A document that has shown kText once.
FakeDocument shownOnce() {
    // The one render sets the baselines and leaves no markers, so the next render of the returned
    // document is the first that has something to compare with.
    FakeDocument doc;
    render(doc, markdown(kText), paragraphs(kText));
    return doc;
}

}  // namespace

// Without a baseline there is nothing to compare with. The stage still counts as run, but it has
// to leave the page exactly as it was given.
TEST(FirstChangeStage, FirstRenderPlacesNoMarkerAndSetsTheBaselines) {
    FakeDocument doc;
    const VTFirstChangeOutcome outcome = render(doc, markdown(kText), paragraphs(kText));
    EXPECT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.markerPositions.isEmpty());
    EXPECT_EQ(doc.page, page(paragraphs(kText)));
    EXPECT_TRUE(doc.lastDiff.isNull());
    EXPECT_EQ(doc.lastProcessed, markdown(kText));
    // render() sets no preDeckText, and doc.old then takes the processed source. When preDeckText
    // is set, doc.old takes that instead, as the test of the baselines further down checks.
    EXPECT_EQ(doc.old, markdown(kText));
    EXPECT_EQ(doc.old2, paragraphs(kText) + q("\n"));
}

TEST(FirstChangeStage, EditsAreMarkedAtTheChangedWords) {
    struct Case {
        const char* name;
        int paragraph;
        const char* from;
        const char* to;
        const char* markedWord;
    };
    // "india" and "indigo" share "indi", so the marker goes before "go". "oscar papa" and "oscar
    // pelican papa" share "oscar p", yet the marker is expected before the whole word "pelican"
    // and not before "elican": a text put in is marked at the start of its word. For "whiskey.
    // Xray" the added space comes before the marker.
    const Case cases[] = {
        {"a word in the middle", 1, "india", "xenon", "xenon"},
        {"inside a word: from the first changed letter", 1, "india", "indigo", "go"},
        {"the very first word", 0, "Alpha", "Omega", "Omega"},
        {"the very last word", 3, "whiskey.", "whiskey. Xray", "Xray"},
        {"a new word", 2, "oscar papa", "oscar pelican papa", "pelican"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh document, because a render makes its own text the baseline of
        // the next one and the edits would otherwise add up.
        FakeDocument doc = shownOnce();
        QStringList edited = kText;
        edited[c.paragraph].replace(q(c.from), q(c.to));
        const VTFirstChangeOutcome outcome = render(doc, markdown(edited), paragraphs(edited));
        EXPECT_TRUE(outcome.sourceChanged) << c.name;
        EXPECT_EQ(wordsAfterMarkers(doc.page), QStringList{q(c.markedWord)}) << c.name;
        // lastDiff keeps the page with its markers. A later render that finds no change takes the
        // markers back from there.
        EXPECT_EQ(doc.lastDiff, doc.page) << c.name;
        // The baseline page is kept without markers.
        EXPECT_EQ(doc.old2, paragraphs(edited) + q("\n")) << c.name;
    }
}

TEST(FirstChangeStage, SettingsChooseOneMarkerOrSeveral) {
    struct Case {
        bool showDiffs, showEditMarker, reverse;
        QStringList marked;
    };
    // With showDiffs on, both changes are marked, whatever the other two flags are in these rows.
    // With it off there is one marker: at the last change if showEditMarker or reverse is set, at
    // the first if neither is.
    const Case cases[] = {
        {true, true, false, {q("EDITONE"), q("EDITTWO")}},
        {true, false, true, {q("EDITONE"), q("EDITTWO")}},
        {false, true, false, {q("EDITTWO")}},
        {false, false, false, {q("EDITONE")}},
        {false, false, true, {q("EDITTWO")}},
    };
    for (const Case& c : cases) {
        FakeDocument doc = shownOnce();
        QStringList edited = kText;
        // The edits are in the first and the last paragraph, with unchanged text between them, so
        // they are two separate changes and the choice between first and last can be seen.
        edited[0].replace(q("charlie"), q("EDITONE"));
        edited[3].replace(q("uniform"), q("EDITTWO"));
        render(doc, markdown(edited), paragraphs(edited),
               {c.showDiffs, c.showEditMarker, c.reverse});
        const std::string name =
            testing::PrintToString(std::make_tuple(c.showDiffs, c.showEditMarker, c.reverse));
        EXPECT_EQ(wordsAfterMarkers(doc.page), c.marked) << name;
        // Numbers count the markers placed, not the changes found: a single marker at the second
        // change still has number 1.
        QList<int> expectedNumbers;
        for (int k = 1; k <= c.marked.size(); ++k) expectedNumbers << k;
        EXPECT_EQ(markerNumbers(doc.page), expectedNumbers) << name;
    }
}

TEST(FirstChangeStage, SaveWithoutChangesKeepsThePreviousMarkers) {
    FakeDocument doc = shownOnce();
    QStringList edited = kText;
    edited[2].replace(q("quebec"), q("zenith"));
    render(doc, markdown(edited), paragraphs(edited));
    const QString marked = doc.page;
    ASSERT_EQ(wordsAfterMarkers(marked), QStringList{q("zenith")});

    // Source and body are the same as in the render before. render() has just set a page without
    // markers, so the markers expected below can only come from lastDiff.
    const VTFirstChangeOutcome outcome = render(doc, markdown(edited), paragraphs(edited));
    EXPECT_FALSE(outcome.sourceChanged);
    EXPECT_EQ(outcome.wrapperChanged, false);
    EXPECT_EQ(doc.page, marked);
    EXPECT_EQ(doc.lastDiff, marked);

    // A changed page head drops them.
    render(doc, markdown(edited), paragraphs(edited), {},
           q("<html><head><title>new</title></head><body>"));
    EXPECT_TRUE(wordsAfterMarkers(doc.page).isEmpty());
    EXPECT_TRUE(doc.lastDiff.isNull());
}

TEST(FirstChangeStage, ForcedReasonsDropThePreviousMarkers) {
    // Source and body stay the same in the second render, which by itself would bring the old
    // markers back, as the test above shows. Their absence here is therefore the work of the one
    // flag that each round sets.
    for (int reason = 0; reason < 3; ++reason) {
        FakeDocument doc = shownOnce();
        QStringList edited = kText;
        edited[2].replace(q("quebec"), q("quartz"));
        render(doc, markdown(edited), paragraphs(edited));
        doc.includedChanged = reason == 0;
        doc.firstLoad = reason == 1;
        doc.pendingStyle = reason == 2;
        render(doc, markdown(edited), paragraphs(edited));
        EXPECT_TRUE(wordsAfterMarkers(doc.page).isEmpty()) << reason;
        EXPECT_TRUE(doc.lastDiff.isNull()) << reason;
    }
}

TEST(FirstChangeStage, CacheBustingHeadsCountAsEqualThroughThePreview) {
    FakeDocument doc = shownOnce();
    QStringList edited = kText;
    edited[1].replace(q("kilo"), q("karma"));
    const QString head = q("<html><head><link href=\"style.css?100001\"></head><body>");
    render(doc, markdown(edited), paragraphs(edited), {}, head);
    const QString marked = doc.page;

    // This render is set up by hand because render() passes no htmlEqualIgnoringCacheBusting. The
    // heads differ only in the number after "style.css?", 100001 against 100002.
    doc.page =
        page(paragraphs(edited), q("<html><head><link href=\"style.css?100002\"></head><body>"));
    VTFirstChangeRender r;
    r.processedSource = markdown(edited);
    // Both sides lose a question mark and the digits after it, so each head reads "style.css" and
    // the two pages compare as equal. The copies are needed because remove() changes the string it
    // is called on.
    r.htmlEqualIgnoringCacheBusting = [](const QString& a, const QString& b) {
        return QString(a).remove(QRegularExpression(q("\\?\\d+"))) ==
               QString(b).remove(QRegularExpression(q("\\?\\d+")));
    };
    VTPlaceFirstChangeMarkers(doc, r);
    // The whole earlier page comes back, head included, so the stylesheet number is again 100001
    // and not the 100002 of the new page.
    EXPECT_EQ(doc.page, marked);
}

TEST(FirstChangeStage, VolatilePageDetailsAreNoChange) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // In each pair the two bodies differ in their markup but show the same words. The page
    // comparison has to look past the difference, so a render that only renumbers, resizes or
    // moves something gets no marker.
    const Case cases[] = {
        {"footnote renumbering", "<p>Text<sup><a href=\"#fn:1\" id=\"fnref:1\">1</a></sup></p>",
         "<p>Text<sup><a href=\"#fn:2\" id=\"fnref:2\">1</a></sup></p>"},
        {"fresh random ids", "<h2 id=\"h-0a1b2c3d-1111-2222-3333-444455556666\">T</h2>",
         "<h2 id=\"h-9f8e7d6c-aaaa-bbbb-cccc-ddddeeeeffff\">T</h2>"},
        {"cache-busting numbers", "<p><img src=\"pic.png?v=100001\"></p>",
         "<p><img src=\"pic.png?v=100317\"></p>"},
        {"image sizes", "<p><img src=\"pic.png\"></p>",
         "<p><img src=\"pic.png\" width=\"640\" height=\"480\"></p>"},
        {"file-URL folders", "<p><img src=\"file:///Users/a/pic.png\"></p>",
         "<p><img src=\"file:///tmp/x/pic.png\"></p>"},
        {"comments and spacing", "<p>a</p><p>b</p>", "<p>a</p>\n<!-- note -->\n<p>b</p>"},
    };
    for (const Case& c : cases) {
        FakeDocument doc;
        const QString source = q("Same source.");
        render(doc, source, q(c.before));
        const VTFirstChangeOutcome outcome = render(doc, source, q(c.after));
        EXPECT_EQ(outcome.wrapperChanged, false) << c.name;
        EXPECT_TRUE(outcome.markerPositions.isEmpty()) << c.name;
        // The details are left out for the comparison only: the page keeps the new body as given,
        // with its new ids, numbers and sizes.
        EXPECT_EQ(doc.page, page(q(c.after))) << c.name;
    }
}

TEST(FirstChangeStage, PageChangesWithoutSourceChangesAreMarkedWhereThePageChanged) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        const char* expected;  // the new body with "|" for the marker
    };
    // The marker goes to the first changed letter where that is in plain text: "three" and "tree"
    // share the "t", so it comes after it. Where it would break the markup it is moved. "&amp;"
    // and "&lt;" differ inside the entity, so it goes after the ";". A change in a tag's attribute
    // puts it after the tag, and one inside pre, style or script puts it before that element. In
    // the last case the change from #fn:1 to #fn:12 is passed over, but its extra character still
    // counts in the position.
    const Case cases[] = {
        {"changed word", "<p>one two</p><p>three</p>", "<p>one two</p><p>tree</p>",
         "<p>one two</p><p>t|ree</p>"},
        {"inside an entity", "<p>a &amp; b</p>", "<p>a &lt; b</p>", "<p>a &lt;| b</p>"},
        {"inside a tag's attribute", "<p class=\"x\">t</p>", "<p class=\"y\">t</p>",
         "<p class=\"y\">|t</p>"},
        {"inside pre", "<p>a</p><pre><code>x = 1</code></pre>",
         "<p>a</p><pre><code>x = 2</code></pre>", "<p>a</p>|<pre><code>x = 2</code></pre>"},
        {"inside style", "<style>.a{color:red}</style><p>t</p>",
         "<style>.a{color:blue}</style><p>t</p>", "|<style>.a{color:blue}</style><p>t</p>"},
        {"inside script", "<script>var n = 1;</script><p>t</p>",
         "<script>var n = 2;</script><p>t</p>", "|<script>var n = 2;</script><p>t</p>"},
        {"footnote text",
         "<p>Body.</p><div class=\"footnotes\"><ol><li id=\"fn:1\"><p>Old "
         "note.</p></li></ol></div>",
         "<p>Body.</p><div class=\"footnotes\"><ol><li id=\"fn:1\"><p>New "
         "note.</p></li></ol></div>",
         "<p>Body.</p><div class=\"footnotes\"><ol><li id=\"fn:1\"><p>|New "
         "note.</p></li></ol></div>"},
        {"after renumbered footnotes", "<p>A<a href=\"#fn:1\">1</a> old</p>",
         "<p>A<a href=\"#fn:12\">1</a> new</p>", "<p>A<a href=\"#fn:12\">1</a> |new</p>"},
    };
    for (const Case& c : cases) {
        FakeDocument doc;
        // The source is the same in both renders, so the place of the marker can come only from
        // comparing the two pages.
        const QString source = q("Unchanged source.");
        render(doc, source, q(c.before));
        const VTFirstChangeOutcome outcome = render(doc, source, q(c.after));
        EXPECT_EQ(outcome.wrapperChanged, true) << c.name;
        // Comparing the whole page checks the place, the number of markers and that nothing else
        // in the body was touched.
        EXPECT_EQ(doc.page, page(q(c.expected).replace(q("|"), VTDiffMarkerString(1)))) << c.name;
    }
}

TEST(FirstChangeStage, PunctuationOnlySourceChanges) {
    // The page shows the change: it is marked there.
    FakeDocument doc;
    // Only the last character differs, "." against "!", so the marker comes right before it, at
    // the end of the word "world".
    render(doc, q("Hello world."), q("<p>Hello world.</p>"));
    render(doc, q("Hello world!"), q("<p>Hello world!</p>"));
    EXPECT_EQ(doc.page, page(q("<p>Hello world") + VTDiffMarkerString(1) + q("!</p>")));

    // The page does not show it: one marker at the start of the text.
    FakeDocument same;
    render(same, q("Hello world, again"), q("<h1>Title</h1>\n<p>Hello world, again</p>"));
    render(same, q("Hello  world,  again"), q("<h1>Title</h1>\n<p>Hello world, again</p>"));
    // The first text on the page is the heading's "Title", yet "Hello" is expected: the marker of
    // last resort goes past the heading to the paragraph.
    EXPECT_EQ(wordsAfterMarkers(same.page), QStringList{q("Hello")});
}

TEST(FirstChangeStage, EditsInsideCodeAndEntities) {
    struct Case {
        const char* name;
        const char* oldSource;
        const char* newSource;
        const char* oldBody;
        const char* newBody;
        const char* expected;
    };
    // A code block cannot hold the marker, so a changed line in it is marked before the <pre>. In
    // the entity case the change is at offset 7 of the source, after "Fish & ", but at offset 14
    // of the body, since "<p>" adds three characters and "&amp;" four more than the "&" it stands
    // for.
    const Case cases[] = {
        {"code block", "Intro text here.\n\n    x = 1\n    y = 2",
         "Intro text here.\n\n    x = 1\n    y = 3",
         "<p>Intro text here.</p>\n<pre><code>x = 1\ny = 2\n</code></pre>",
         "<p>Intro text here.</p>\n<pre><code>x = 1\ny = 3\n</code></pre>",
         "<p>Intro text here.</p>\n|<pre><code>x = 1\ny = 3\n</code></pre>"},
        {"next to an entity", "Fish & chips tonight", "Fish & fries tonight",
         "<p>Fish &amp; chips tonight</p>", "<p>Fish &amp; fries tonight</p>",
         "<p>Fish &amp; |fries tonight</p>"},
    };
    for (const Case& c : cases) {
        FakeDocument doc;
        render(doc, q(c.oldSource), q(c.oldBody));
        render(doc, q(c.newSource), q(c.newBody));
        EXPECT_EQ(doc.page, page(q(c.expected).replace(q("|"), VTDiffMarkerString(1)))) << c.name;
    }
}

// When the source changes inside a note, the marker goes into the body and not into the list of
// notes. A change seen on the page alone is different: the "footnote text" case above is marked in
// the note itself.
TEST(FirstChangeStage, EditInTheFootnotesIsMarkedInTheBody) {
    const QString body =
        q("<p>Body text goes here.<sup id=\"fnref:1\"><a href=\"#fn:1\">1</a></sup></p>\n"
          "<div class=\"footnotes\">\n<ol>\n<li id=\"fn:1\">\n<p>%1</p>\n</li>\n</ol>\n</div>");
    FakeDocument doc;
    render(doc, q("Body text goes here.[^1]\n\n[^1]: A short note."), body.arg(q("A short note.")));
    render(doc, q("Body text goes here.[^1]\n\n[^1]: A much longer note now."),
           body.arg(q("A much longer note now.")));
    const qsizetype marker = doc.page.indexOf(q("diff-marker"));
    // This has to hold before the next check means anything, because a missing marker gives -1,
    // which is less than the position of the notes too.
    ASSERT_GE(marker, 0);
    EXPECT_LT(marker, doc.page.indexOf(q("<div class=\"footnotes\"")));
}

TEST(FirstChangeStage, LargePages) {
    // 30,000 characters of source; one edit in the middle is marked where it is.
    QStringList texts;
    for (int i = 0; texts.join(q("\n\n")).size() < 30000; ++i)
        texts << q("Paragraph %1 talks about item %2 and more.").arg(i).arg(i * 7);
    FakeDocument doc;
    render(doc, markdown(texts), paragraphs(texts));
    QStringList edited = texts;
    edited[edited.size() / 2].replace(q("talks"), q("SHOUTS"));
    render(doc, markdown(edited), paragraphs(edited));
    EXPECT_EQ(wordsAfterMarkers(doc.page), QStringList{q("SHOUTS")});

    // A complete rewrite of it: the diffs are refused and the start of the text is marked.
    firstchange::LogCapture log;
    QStringList rewritten;
    for (const QString& t : texts)
        rewritten
            << QString(t).replace(q("Paragraph"), q("Section")).replace(q("item"), q("entry"));
    QString shuffled = markdown(rewritten);
    // The source is reversed character by character, so it shares hardly more than single letters
    // with the baseline. The page is made from the unreversed text and stays readable, which lets
    // the next checks find its first word.
    std::reverse(shuffled.begin(), shuffled.end());
    render(doc, shuffled, paragraphs(rewritten));
    EXPECT_EQ(markerNumbers(doc.page), QList<int>{1});
    EXPECT_EQ(wordsAfterMarkers(doc.page), QStringList{q("Section")});
    EXPECT_TRUE(log.contains(q("[DiffMarker] skipping diff: inputs too dissimilar/large")));

    // A longer text with a note on most paragraphs, its source changed near both ends: the
    // source's diff is refused, then the pages' (told from their parts) where they changed near
    // both ends too, and the start is marked. Notes renumbered all along by a note put in at
    // the start are no change of the pages: they are compared, and marked where it went in.
    QStringList longer;
    for (int i = 0; longer.join(q("\n\n")).size() < 200000; ++i)
        longer << q("Paragraph %1 talks about item %2.").arg(i).arg(i * 7);
    // Paragraphs from index `from` on get a note, numbered from 1. With from = 1, paragraph 1 has
    // note 1. With from = 0, paragraph 0 has note 1 and paragraph 1 has note 2, so every later
    // number moves up by one while the words stay the same.
    const auto noted = [](const QStringList& texts, int from) {
        QString html;
        for (int i = 0; i < texts.size(); ++i) {
            html += q("<p>") + texts[i];
            if (i >= from)
                html += q("<sup><a href=\"#fn:%1\" id=\"fnref:%1\">note</a></sup>").arg(i - from + 1);
            html += q("</p>\n");
        }
        return html;
    };
    // The changes are in the third paragraph from the start and the third from the end, so the
    // stretch from the first to the last covers nearly the whole text.
    const auto bothEnds = [&](const QString& word) {
        QStringList texts = longer;
        texts[2].replace(q("talks"), word);
        texts[texts.size() - 3].replace(q("talks"), word);
        return texts;
    };
    FakeDocument large;
    render(large, markdown(longer), noted(longer, 1));
    const VTFirstChangeOutcome far =
        render(large, markdown(bothEnds(q("WRITES"))), noted(bothEnds(q("WRITES")), 1));
    EXPECT_TRUE(far.sourceChanged);
    EXPECT_TRUE(far.wrapperChanged);
    EXPECT_EQ(markerNumbers(large.page), QList<int>{1});
    EXPECT_EQ(wordsAfterMarkers(large.page), QStringList{q("Paragraph")});
    // The first changed word is in paragraph 2. A marker before paragraph 1 therefore shows that
    // the start of the text was marked and not the change itself.
    EXPECT_LT(large.page.indexOf(q("<ins class=\"diff-marker\"")), large.page.indexOf(q("Paragraph 1 ")));
    // The source changes from WRITES to SINGS at both ends, but the body keeps WRITES, and all
    // that is new in it is the note in paragraph 0. The source has no usable place to offer, while
    // the pages differ in that one spot.
    const VTFirstChangeOutcome renumbered =
        render(large, markdown(bothEnds(q("SINGS"))), noted(bothEnds(q("WRITES")), 0));
    EXPECT_TRUE(renumbered.sourceChanged);
    EXPECT_TRUE(renumbered.wrapperChanged);
    EXPECT_EQ(markerNumbers(large.page), QList<int>{1});
    const qsizetype marker = large.page.indexOf(q("<ins class=\"diff-marker\""));
    // Lying after the start of paragraph 0 and before paragraph 1, the marker is where the note
    // went in. A marker at the start of the text would fail this check.
    EXPECT_GT(marker, large.page.indexOf(q("Paragraph 0 ")));
    EXPECT_LT(marker, large.page.indexOf(q("Paragraph 1 ")));
}

TEST(FirstChangeStage, TheDocumentsKeptPageTextPlacesTheSameMarkers) {
    // Saves of a long text, each rendered with the document's kept page text (made in the
    // background after some renders, as after a window's paint) and without it.
    QStringList texts;
    for (int i = 0; texts.join(q("\n\n")).size() < 40000; ++i)
        texts << q("Paragraph %1 talks about item %2 and <em>more</em> &amp; more.").arg(i).arg(i * 7);
    struct Save {
        int paragraph;
        const char* from;
        const char* to;
        bool builtBefore;  // the background build ran before this save
    };
    // The saves build on each other, as `edited` is never reset. The fifth undoes the fourth, so
    // the kept text also has to find its way back to an earlier page. The paragraphs run from the
    // first to the last, so the stretch to be made again is at the start, in the middle or at the
    // end.
    const Save saves[] = {
        {0, "talks", "speaks", true},        {3, "item", "entry", false},
        {200, "more", "less", true},         {int(texts.size()) - 1, "about", "of", true},
        {10, "Paragraph", "Part", false},    {10, "Part", "Paragraph", false},
        {150, "talks about", "x", true},     {1, "<em>more", "<em>much more", true},
    };
    FakeDocument plain, withKept;
    VTKeptWrapperPageText kept;
    // render() hands this pointer on with each render, so one kept text lives through all the
    // saves. The plain document has none and serves as the measure.
    withKept.keptPageText = &kept;
    render(plain, markdown(texts), paragraphs(texts));
    render(withKept, markdown(texts), paragraphs(texts));
    QStringList edited = texts;
    for (const Save& s : saves) {
        QString& paragraph = edited[s.paragraph];
        // Only the first match is replaced. In paragraph 200 that is the "more" inside <em>, and
        // the second one stays.
        paragraph.replace(paragraph.indexOf(q(s.from)), q(s.from).size(), q(s.to));
        // old2 is the body of the render before, without markers. Where this step is left out, the
        // kept text is still at an older page when the render starts and has to be brought over
        // more than its own edit.
        if (s.builtBefore) kept.bringUpTo(withKept.old2);
        render(plain, markdown(edited), paragraphs(edited));
        render(withKept, markdown(edited), paragraphs(edited));
        EXPECT_EQ(withKept.page, plain.page) << s.from << " -> " << s.to;
        // Equal pages would prove little if neither had a marker, so each save must also have
        // placed exactly one.
        EXPECT_EQ(wordsAfterMarkers(withKept.page).size(), 1) << s.from << " -> " << s.to;
        EXPECT_EQ(withKept.old2, plain.old2);
    }
}

TEST(FirstChangeStage, StreamingPreviews) {
    FakeDocument doc;
    doc.streaming = true;
    render(doc, markdown(kText), paragraphs(kText));

    // At most one marker, at the last change, whatever the settings.
    QStringList edited = kText;
    edited[0].replace(q("charlie"), q("EDITONE"));
    edited[3].replace(q("uniform"), q("EDITTWO"));
    render(doc, markdown(edited), paragraphs(edited));
    EXPECT_EQ(wordsAfterMarkers(doc.page), QStringList{q("EDITTWO")});

    // A changed image version is no source change; the wrapper-only churn keeps the markers.
    QStringList withImage = edited;
    withImage << q("![pic](pic.png?v=1)");
    // The added image is a real change of the source and is marked. That gives the next render a
    // marker to keep.
    render(doc, markdown(withImage), paragraphs(edited) + q("<p><img src=\"pic.png?v=1\"></p>"));
    const QString shown = doc.page;
    ASSERT_EQ(markerNumbers(shown), QList<int>{1});
    // Only the version number differs in the source, v=1 against v=2. The new body also gets an
    // alt attribute, so the pages differ in more than that number.
    withImage.last() = q("![pic](pic.png?v=2)");
    const VTFirstChangeOutcome outcome =
        render(doc, markdown(withImage),
               paragraphs(edited) + q("<p><img src=\"pic.png?v=2\" alt=\"x\"></p>"));
    EXPECT_FALSE(outcome.sourceChanged);
    EXPECT_EQ(outcome.wrapperChanged, false);
    EXPECT_TRUE(outcome.markerPositions.isEmpty());
    // The page put back is the one shown before, so its image still says v=1 and has no alt. The
    // marker comes with it, which is why the outcome lists no positions of its own.
    EXPECT_EQ(doc.page, shown);

    // A render that was superseded while it ran leaves everything as it was.
    const QString before = doc.page;
    doc.page = page(q("<p>other</p>"));
    VTFirstChangeRender r;
    r.processedSource = q("other");
    // A saved generation behind the document's means that another reload has begun since. The
    // stage then returns before it touches the page or old2.
    r.savedWatchReloadGeneration = doc.watchGeneration - 1;
    EXPECT_FALSE(VTPlaceFirstChangeMarkers(doc, r).ran);
    EXPECT_EQ(doc.page, page(q("<p>other</p>")));
    EXPECT_NE(doc.old2, q("<p>other</p>\n"));
}

TEST(FirstChangeStage, SkippedForHTMLDocumentsRepeatHighlightingAndCancelledRenders) {
    for (int reason = 0; reason < 3; ++reason) {
        FakeDocument doc = shownOnce();
        doc.html_ = reason == 0;
        doc.highlight = reason == 1;
        QStringList edited = kText;
        edited[1].replace(q("kilo"), q("karma"));
        // The page is set directly because render() cannot pass cancelledBeforeProcessor. It holds
        // a real edit, so the stage would have something to mark if it ran.
        doc.page = page(paragraphs(edited));
        VTFirstChangeRender r;
        r.processedSource = markdown(edited);
        r.savedWatchReloadGeneration = doc.watchGeneration;
        r.cancelledBeforeProcessor = reason == 2;
        EXPECT_FALSE(VTPlaceFirstChangeMarkers(doc, r).ran) << reason;
        EXPECT_EQ(doc.page, page(paragraphs(edited))) << reason;
        // Skipping the stage does not by itself stop the baseline update: with highlighting or
        // cancelledBeforeProcessor the new source still becomes the baseline. A document that
        // reports itself cancelled is treated differently, as the test of the baselines below
        // shows.
        VTUpdateFirstChangeBaselines(doc, r);
        // HTML documents keep no source baseline; the others still move it on.
        EXPECT_EQ(doc.lastProcessed, reason == 0 ? markdown(kText) : markdown(edited)) << reason;
    }
}

TEST(FirstChangeStage, PageWithoutWrapperIsKeptWholeAsTheNextBaseline) {
    FakeDocument doc = shownOnce();
    doc.lastDiff = q("stale");
    doc.page = q("<p>no wrapper here</p>");
    VTFirstChangeRender r;
    r.processedSource = markdown(kText);
    // Only the stage is called here, so it is the stage and not the baseline update that writes
    // old2 and drops the stale lastDiff.
    VTPlaceFirstChangeMarkers(doc, r);
    EXPECT_EQ(doc.page, q("<p>no wrapper here</p>"));
    EXPECT_EQ(doc.old2, q("<p>no wrapper here</p>"));
    EXPECT_TRUE(doc.lastDiff.isNull());

    // The next render compares its wrapper with that whole page.
    doc.page = q("<div id=\"wrapper\"><p>no wrapper here</p><!-- ##END VANTRY WRAPPER## --></div>");
    // What lies between the wrapper's opening tag and its end comment is the same text as the
    // whole page kept before, so the two compare as equal.
    EXPECT_EQ(VTPlaceFirstChangeMarkers(doc, r).wrapperChanged, false);
    EXPECT_EQ(doc.old2, q("<p>no wrapper here</p>"));
}

TEST(FirstChangeStage, BaselinesMoveOnOnlyForCurrentRenders) {
    struct Case {
        const char* name;
        bool compiled;
        bool stale;
        bool cancelled;
        bool updated;
    };
    // Imports and other documents are guarded by separate counters. A render is current while the
    // counter for its kind still has the value saved when it began, and a cancelled document
    // counts as not current either way.
    const Case cases[] = {
        {"current", false, false, false, true},
        {"superseded", false, true, false, false},
        {"cancelled", false, false, true, false},
        {"current import", true, false, false, true},
        {"superseded import", true, true, false, false},
    };
    for (const Case& c : cases) {
        firstchange::LogCapture log;
        FakeDocument doc;
        doc.scrivener = c.compiled;
        doc.compiled = c.compiled ? q("compiled text") : QString();
        doc.priorCompile = q("prior");
        doc.lastProcessed = q("old source");
        doc.old = q("old source");
        doc.cancelled = c.cancelled;
        VTFirstChangeRender r;
        r.processedSource = q("new source");
        r.preDeckText = q("deck source");
        r.savedWatchReloadGeneration = doc.watchGeneration;
        r.savedScrivenerGeneration = doc.scrivenerGeneration;
        // The counter goes up after its value was saved in r, as if a newer render had started in
        // between. Only the counter for this kind of document moves, which gives the "gen 1 vs 2"
        // in the log line expected for imports.
        if (c.stale) (c.compiled ? doc.scrivenerGeneration : doc.watchGeneration) += 1;
        VTUpdateFirstChangeBaselines(doc, r);
        EXPECT_EQ(doc.lastProcessed, c.updated ? q("new source") : q("old source")) << c.name;
        // The two source baselines come from different fields: lastProcessed from processedSource,
        // and old from preDeckText.
        EXPECT_EQ(doc.old, c.updated ? q("deck source") : q("old source")) << c.name;
        if (c.compiled) {
            EXPECT_EQ(doc.lastCompiled, c.updated ? q("compiled text") : QString()) << c.name;
            // An update uses up priorCompile and leaves it null, while a skipped one keeps
            // "prior". Null and updated therefore have to agree.
            EXPECT_EQ(doc.priorCompile.isNull(), c.updated) << c.name;
        }
        // The cancelled case expects the same line as a superseded file-watch render. The log is
        // captured anew for each case, so a line from an earlier one cannot satisfy this.
        if (!c.updated) {
            EXPECT_TRUE(log.contains(
                c.compiled ? q("[DiffMarker] Skipping diff baseline update for superseded "
                               "Scrivener/RTF/PDF process (gen 1 vs 2)")
                           : q("[DiffMarker] Skipping diff baseline update for superseded "
                               "file-watch process")))
                << c.name;
        }
    }
}

TEST(FirstChangeStage, ImportedDocumentsCompareTheirCompiledMarkdown) {
    const QString assets = q("0123ABCD-0000-1111-2222-333344445555-Draft-assets");
    FakeDocument doc;
    doc.scrivener = true;
    // The processed source is the word "processed" in every render below. A change can therefore
    // be found only by comparing the compiled text with lastCompiled.
    doc.compiled = q("Chapter one starts here.\n\n![](") + assets + q("/a.png)\n\nThe end of it.");
    render(doc, q("processed"),
           q("<p>Chapter one starts here.</p>\n<p><img src=\"a.png\"></p>\n<p>The end of it.</p>"));
    EXPECT_EQ(doc.lastCompiled, doc.compiled);

    // Only the asset folder's identifier changed: no source change.
    doc.compiled.replace(q("0123ABCD"), q("9999FFFF"));
    // The identifier is part of the image path in the compiled text, and the body is the same as
    // before. The comparison has to leave the identifier out, or each new compile of an unchanged
    // project would count as an edit.
    EXPECT_FALSE(render(doc, q("processed"),
                        q("<p>Chapter one starts here.</p>\n<p><img src=\"a.png\"></p>\n"
                          "<p>The end of it.</p>"))
                     .sourceChanged);

    // A word changed in the compile: marked there.
    doc.compiled.replace(q("The end"), q("The finale"));
    const VTFirstChangeOutcome outcome =
        render(doc, q("processed"),
               q("<p>Chapter one starts here.</p>\n<p><img src=\"a.png\"></p>\n"
                 "<p>The finale of it.</p>"));
    EXPECT_TRUE(outcome.sourceChanged);
    // "The end" and "The finale" share "The ", so the marker comes right before "finale".
    EXPECT_EQ(wordsAfterMarkers(doc.page), QStringList{q("finale")});
}
