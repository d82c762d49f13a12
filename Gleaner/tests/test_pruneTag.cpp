// Article cleaning: conditional removal by the two rule sets, tag removal with its video
// exception, header removal and the rest of prepareArticle.
#include <gtest/gtest.h>

#include "helpers.h"

namespace gleaner {
namespace {

using testing::repeat;
using testing::words;

// A content element holding the block, cleaned by one pass; whether the block is still there.
bool survives(const std::string& block, bool lightClean,
              void (Gleaner::*pass)(std::string_view, Element*) const = &Gleaner::pruneTag,
              const char* tag = "div") {
    // The page only supplies a document to create elements in; the content element is never
    // attached to it. A new extractor for each call keeps one case from affecting the next.
    Gleaner g("<p>x</p>");
    g.lightClean = lightClean;
    Element* content = g.dom->createElement("div");
    content->setInnerHTML(block);
    (g.*pass)(tag, content);
    // Only the element with the id "block" is looked for, so each case has to put that id on the
    // element under test.
    return content->selectFirst("#block") != nullptr;
}

std::string paragraphs(size_t n, const std::string& text) {
    return repeat("<p>" + text + "</p>", n);
}

TEST(PruneTag, LightAndStandardRuleSets) {
    const std::string text = words(40);
    const std::string youtube = "<iframe src=\"https://www.youtube.com/embed/x\"></iframe>";
    // Each block carries one expected answer per rule set, since the light rules keep some blocks
    // that the standard rules drop.
    struct Case {
        const char* what;
        std::string block;
        bool keptLight;
        bool keptStandard;
    };
    // Most cases sit at a limit. The first has ten commas written in its markup, 8 from the
    // repeats and 2 from "a, b, c". Text has to reach 10 characters under the light rules and 25
    // under the standard ones. One video needs more text under the standard rules: 50 characters
    // fail and 75 pass. For links, 10 of 40 characters is 0.25, over 0.2; in the weighty block 36
    // of 69 is about 0.52, too much even for class "article". Without paragraphs, 100 list items
    // stay and 101 go.
    const Case cases[] = {
        {"ten commas keep any block",
         "<div id=block>" +
             repeat("<p>" + words(10) + ", <a href=/x>l</a> <a href=/y>m</a> " +
                        "<a href=/z>n</a> <a href=/w>o</a> <a href=/v>p</a></p>",
                    8) +
             "<p>a, b, c <a href=/u>q</a></p></div>",
         true, true},
        {"5 images, 4 paragraphs",
         "<div id=block>" + paragraphs(4, text) + repeat("<img src=i>", 5) + "</div>", false,
         false},
        {"4 images, 2 paragraphs",
         "<div id=block>" + paragraphs(2, text) + repeat("<img src=i>", 4) + "</div>", true, false},
        {"9 characters", "<div id=block>" + words(9) + "</div>", false, false},
        {"10 characters", "<div id=block>" + words(10) + "</div>", true, false},
        {"24 characters", "<div id=block>" + words(24) + "</div>", true, false},
        {"25 characters", "<div id=block>" + words(25) + "</div>", true, true},
        {"a video and 50 characters", "<div id=block>" + youtube + words(50) + "</div>", true,
         false},
        {"a video and 75 characters", "<div id=block>" + youtube + words(75) + "</div>", true,
         true},
        {"four videos", "<div id=block>" + repeat(youtube, 4) + words(200) + "</div>", false,
         false},
        {"negative weight", "<div id=block class=comment>" + text + "</div>", false, false},
        {"link density over 0.2",
         "<div id=block>" + words(30) + "<a href=/x>" + words(10) + "</a></div>", false, false},
        {"weighty block with many links",
         "<div id=block class=article>" + words(30) +
             repeat(" <a href=/x>" + words(12) + "</a>", 3) + "</div>",
         false, false},
        {"an input per paragraph", "<div id=block>" + paragraphs(2, text) + "<input></div>", false,
         false},
        {"101 list items", "<div id=block>" + repeat("<li>" + words(30) + "</li>", 101) + "</div>",
         false, false},
        {"100 list items", "<div id=block>" + repeat("<li>" + words(30) + "</li>", 100) + "</div>",
         true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(survives(c.block, true), c.keptLight) << "light: " << c.what;
        EXPECT_EQ(survives(c.block, false), c.keptStandard) << "standard: " << c.what;
    }
    // Lists are allowed their items; only the conditional-cleaning flag turns the pass on.
    const std::string list = "<ul id=block>" + repeat("<li>" + words(30) + "</li>", 101) + "</ul>";
    // The same 101 items that cost a div its place are fine when the element being pruned is a
    // list.
    EXPECT_TRUE(survives(list, true, &Gleaner::pruneTag, "ul"));
    Gleaner g("<p>x</p>");
    // The block below has a negative class name and a single character of text, so it would go at
    // once if the pass still ran.
    g.removeFlag(Gleaner::FLAG_CLEAN_CONDITIONALLY);
    Element* content = g.dom->createElement("div");
    content->setInnerHTML("<div id=block class=comment>x</div>");
    g.pruneTag("div", content);
    EXPECT_TRUE(content->selectFirst("#block"));
}

TEST(PruneTag, ScoreCountsWithTheWeight) {
    // The number in the gleaner attribute is added to the weight from the class name. 25.9 is
    // enough to make up for "comment" and 24.9 is not; a value that is no number does not help the
    // block either.
    EXPECT_TRUE(survives("<div id=block class=comment gleaner=25.9>" + words(40) + "</div>", true));
    EXPECT_FALSE(
        survives("<div id=block class=comment gleaner=24.9>" + words(40) + "</div>", true));
    EXPECT_FALSE(
        survives("<div id=block class=comment gleaner=junk>" + words(40) + "</div>", true));
}

TEST(RemoveTag, VideoEmbedsStay) {
    // The video address may sit in an attribute other than src, as with data-src here, or in a
    // param inside an object; both have to save the element.
    const std::pair<const char*, bool> cases[] = {
        {"<iframe id=block src=\"https://player.vimeo.com/video/1\"></iframe>", true},
        {"<iframe id=block data-src=\"//www.youtube.com/embed/2\" src=\"about:blank\"></iframe>",
         true},
        {"<iframe id=block src=\"https://ads.example.com/frame\"></iframe>", false},
        {"<object id=block><param name=movie value=\"//www.youtube.com/v/3\"></object>", true},
        {"<object id=block><param name=movie value=\"//example.com/v\"></object>", false},
    };
    for (auto [html, kept] : cases) {
        // Cuts the tag name out of the markup: in "<iframe id" the space is at index 7, so 6
        // characters from index 1 give "iframe". Each case therefore needs a space right after its
        // tag name.
        const std::string tag = std::string(html).substr(1, std::string(html).find(' ') - 1);
        EXPECT_EQ(survives(html, true, &Gleaner::removeTag, tag.c_str()), kept) << html;
    }
    // The exception is about videos only, so any other tag is removed outright.
    EXPECT_FALSE(survives("<h1 id=block>title</h1>", true, &Gleaner::removeTag, "h1"));
}

TEST(PruneHeaders, WeakHeadersGo) {
    auto headers = [](const std::string& html) {
        Gleaner g("<p>x</p>");
        Element* content = g.dom->createElement("div");
        content->setInnerHTML(html);
        g.pruneHeaders(content);
        // The markup is returned as text because the element belongs to the document of g, which
        // ends with this call.
        return content->innerHTML();
    };
    // The first header is all link and goes. In the second the link is 4 of 9 characters, about
    // 0.44, and that is low enough to stay.
    EXPECT_EQ(headers("<h2><a href=/x>All link</a></h2><h2>Half <a href=/y>link</a></h2>"),
              "<h2>Half <a href=\"/y\">link</a></h2>");
    // The class name alone removes the h1, while the h3 stays although its whole text is inside an
    // a element.
    EXPECT_EQ(headers("<h1 class=comment>Comments</h1><h2 id=story>Story</h2><h3><a>x</a></h3>"),
              "<h2 id=\"story\">Story</h2><h3><a>x</a></h3>");
    // A header without text has no link share to work out, and it must come through unchanged.
    EXPECT_EQ(headers("<h2></h2>"), "<h2></h2>");
}

TEST(PrepareArticle, CleaningSequence) {
    auto prepared = [](const std::string& html, bool lightClean) {
        Gleaner g("<p>x</p>");
        g.lightClean = lightClean;
        Element* content = g.dom->createElement("div");
        content->setInnerHTML(html);
        g.prepareArticle(content);
        return content->innerHTML();
    };
    // The paragraph is long enough to survive every pass and serialises exactly as written, so it
    // can stand in both the input and the expected output.
    const std::string p = "<p>" + words(120) + "</p>";
    // Every h1 goes; a single h2 goes only with the standard rule set.
    EXPECT_EQ(prepared("<h1>a</h1>" + p + "<h1>b</h1>", true), p);
    // The same input is run under both rule sets, so lightClean is the only difference between
    // this result and the next.
    EXPECT_EQ(prepared("<h2>Sub</h2>" + p, true), "<h2>Sub</h2>" + p);
    EXPECT_EQ(prepared("<h2>Sub</h2>" + p, false), p);
    EXPECT_EQ(prepared("<h2>A</h2><h2>B</h2>" + p, false), "<h2>A</h2><h2>B</h2>" + p);
    // Styles go, empty paragraphs go, paragraphs with media stay.
    EXPECT_EQ(
        prepared("<p style=\"color:red\">" + words(120) + "</p><p> \n</p><p><img src=i></p>", true),
        p + "<p><img src=\"i\"></p>");
    // Runs of line breaks collapse; a line break right before a paragraph disappears.
    const std::string w = words(40);
    // The first run, "<br><br> &nbsp;<br>", shrinks to one line break before "b". The break before
    // the paragraph goes together with the newline after it. The 40 characters in front keep the
    // div itself from being pruned.
    EXPECT_EQ(prepared(p + "<div>" + w + "<br><br> &nbsp;<br>b<br>\n<P>c</P></div>", true),
              p + "<div>" + w + "<br>b<p>c</p></div>");
    // Forced paragraphs give way to their text; with the option off they stay.
    EXPECT_EQ(prepared(p + "<div>" + w +
                           " <p class=gleaner-styled style=\"display: inline;\">y  z</p></div>",
                       true),
              p + "<div>" + w + " y z</div>");
    // This extractor is set up by hand because the helper above has no parameter for the option.
    Gleaner g("<p>x</p>");
    g.revertForcedParagraphElements = false;
    Element* content = g.dom->createElement("div");
    content->setInnerHTML(p + "<div>" + w + " <p class=gleaner-styled>y</p></div>");
    g.prepareArticle(content);
    EXPECT_EQ(content->select("p.gleaner-styled").size(), 1u);
}

TEST(PrepareDocument, StylesHiddenElementsAndScripts) {
    // The mere presence of aria-hidden removes an element: the first paragraph goes although its
    // value is "false".
    Gleaner g(
        "<head><style>p{}</style></head><body><p aria-hidden=false>hidden</p>"
        "<p aria-hidden>gone</p><script>x</script><noscript><p>n</p></noscript><p>kept</p></body>");
    // Scripts are stripped in a step of their own before the document is prepared; the final check
    // needs both calls to have run.
    g.stripScripts(g.dom.get());
    g.prepareDocument();
    ASSERT_TRUE(g.body);
    EXPECT_EQ(g.body->id(), "gleanerBody");
    // The working body hangs directly below the document, so dom->body() still finds the page's
    // own body.
    EXPECT_EQ(g.body->parent(), g.dom.get());
    EXPECT_EQ(g.dom->body()->innerHTML(), "<p>kept</p>");
    EXPECT_TRUE(g.dom->getElementsByTag("style").empty());
}

}  // namespace
}  // namespace gleaner
