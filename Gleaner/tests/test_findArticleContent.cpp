// Candidate scoring and content assembly.
#include <gtest/gtest.h>

#include "helpers.h"

namespace gleaner {
namespace {

using testing::repeat;
using testing::Traced;
using testing::words;

// seedScore stores its result as text in the "gleaner" attribute, which is where these tests read
// scores back.
TEST(FindArticleContent, TagBonuses) {
    Gleaner g("<p>x</p>");
    const std::pair<const char*, const char*> cases[] = {
        {"div", "5"}, {"pre", "3"},     {"td", "3"},  {"blockquote", "3"}, {"address", "-3"},
        {"ol", "-3"}, {"ul", "-3"},     {"dl", "-3"}, {"dd", "-3"},        {"dt", "-3"},
        {"li", "-3"}, {"form", "-3"},   {"h1", "-5"}, {"h6", "-5"},        {"th", "-5"},
        {"p", "0"},   {"section", "0"}, {"h7", "0"},  {"DIV", "5"},
    };
    for (auto [tag, score] : cases) {
        Element* e = g.dom->createElement(tag);
        g.seedScore(e);
        EXPECT_EQ(e->attrOr("gleaner"), score) << tag;
    }
    // Tag bonus and class weight add up: 5 for the div plus 25 for the class gives 30.
    Element* weighted = g.dom->createElement("div");
    weighted->setAttr("class", "article");
    g.seedScore(weighted);
    EXPECT_EQ(weighted->attrOr("gleaner"), "30");
}

TEST(FindArticleContent, ClassWeights) {
    Gleaner g("<p>x</p>");
    struct Case {
        const char* cls;
        const char* id;
        int weight;
    };
    // Class and id are judged separately and then summed. Each gives 25 for a positive match and
    // -25 for a negative one, so "article" with "story" makes 50, and "post-footer" makes 25 - 25
    // = 0. "Main" shows that case does not matter.
    const Case cases[] = {
        {"", "", 0},
        {"entry-content", "", 25},
        {"comment", "", -25},
        {"", "sidebar", -25},
        {"", "Main", 25},
        {"post-footer", "", 0},  // positive and negative both match
        {"article", "story", 50},
        {"widget", "shoutbox", -50},
        {"plain", "boring", 0},
    };
    for (const Case& c : cases) {
        Element* e = g.dom->createElement("div");
        if (*c.cls) e->setAttr("class", c.cls);
        if (*c.id) e->setAttr("id", c.id);
        EXPECT_EQ(g.classWeight(e), c.weight) << c.cls << "/" << c.id;
    }
    // Has to follow the table, since dropping the flag changes g for good: the same class that
    // weighed 25 now weighs 0.
    Element* e = g.dom->createElement("div");
    e->setAttr("class", "article");
    g.removeFlag(Gleaner::FLAG_WEIGHT_CLASSES);
    EXPECT_EQ(g.classWeight(e), 0);
}

TEST(FindArticleContent, ParagraphsScoreParentAndGrandparent) {
    struct Case {
        std::string text;
        const char* parentScore;       // written before the link-density scaling
        const char* grandparentScore;  // nullptr: no candidates at all
    };
    // The scores fit 1 point, plus 1 per non-empty piece between commas, plus 1 per full 100
    // characters up to 3. The third case has 4 pieces in 450 characters: 1 + 4 + 3 = 8. The
    // grandparent gets half, rounded down, so 5 becomes 2. Under 25 characters a paragraph scores
    // nothing.
    const Case cases[] = {
        {words(25), "2", "1"},
        {words(24), nullptr, nullptr},
        {words(100) + "," + words(100) + "," + words(100) + "," + words(147), "8", "4"},
        {words(2000), "5", "2"},                        // length adds at most 3
        {repeat(",", 30), "1", "0"},                    // no pieces between the commas
        {"e\u0301" + repeat("e\u0301", 24), "2", "1"},  // 25 characters of 50 code points
    };
    for (const Case& c : cases) {
        Traced t("<body><article><section><p>" + c.text + "</p></section></article></body>");
        t.g.parse();
        // Without any candidate there are no score lines to look for, so only their absence is
        // checked.
        if (!c.parentScore) {
            EXPECT_EQ(t.count("Candidate: "), 0u) << c.text.size();
            continue;
        }
        ASSERT_GE(t.lines.size(), 2u);
        EXPECT_TRUE(t.saw(std::string("Candidate: section (: ) with score ") + c.parentScore))
            << c.text.size();
        EXPECT_TRUE(t.saw(std::string("Candidate: article (: ) with score ") + c.grandparentScore))
            << c.text.size();
    }
}

TEST(FindArticleContent, LinkDensityScalesTheScore) {
    // Each division starts from 7: 5 for the div and 2 for its paragraph of 60 characters. That is
    // multiplied by 1 minus the link density, so the half-linked one ends at 7 * 0.5 = 3.5.
    Gleaner g("<body><div id=links><p><a href=/a>" + words(60) + "</a></p></div><div id=half><p>" +
              words(30) + "<a href=/b>" + words(30) + "</a></p></div><div id=prose><p>" +
              words(60) + "</p></div></body>");
    // The pointers are fetched before findArticleContent rearranges the tree, so the scores can be
    // read wherever the elements end up.
    Element* links = g.dom->selectFirst("#links");
    Element* half = g.dom->selectFirst("#half");
    Element* text = g.dom->selectFirst("#prose");
    EXPECT_FLOAT_EQ(g.linkDensity(links), 1.0f);
    EXPECT_FLOAT_EQ(g.linkDensity(half), 0.5f);
    EXPECT_FLOAT_EQ(g.linkDensity(text), 0.0f);
    // An element without text has density 0 rather than a division by zero.
    EXPECT_FLOAT_EQ(g.linkDensity(g.dom->createElement("div")), 0.0f);
    g.findArticleContent();
    EXPECT_EQ(links->attrOr("gleaner"), "0.0");  // all link text
    EXPECT_EQ(half->attrOr("gleaner"), "3.5");
    EXPECT_EQ(text->attrOr("gleaner"), "7.0");
}

TEST(FindArticleContent, UnlikelyCandidatesGoInTheFirstSearch) {
    // Class and id count together: a hopeful word in either one spares an element that an unlikely
    // word would remove, as "menu" with the id "article" shows.
    const std::pair<const char*, bool> cases[] = {
        {"class=sidebar", true}, {"class='sidebar main-article'", false}, {"class=SideBar", true},
        {"id=comments", true},   {"class=menu id=article", false},        {"class=plain", false},
    };
    for (auto [attributes, removed] : cases) {
        // The second division has 300 characters, enough for the first search to be accepted. A
        // retry would clear flags and spoil both expectations below.
        Traced t(std::string("<body><div ") + attributes + "><p>" + words(40) +
                 "</p></div><div id=main><p>" + words(300) + "</p></div></body>");
        t.g.parse();
        EXPECT_EQ(t.count("Removing unlikely candidate - "), removed ? 1u : 0u) << attributes;
        EXPECT_EQ(t.g.flags, 7) << attributes;  // one search
    }
    // The body is exempt even when its class matches, or the whole page would be lost.
    Traced body("<body class=sidebar><p>" + words(300) + "</p></body>");
    body.g.parse();
    EXPECT_EQ(body.count("Removing unlikely candidate - "), 0u);
}

TEST(FindArticleContent, ShortContentIsSearchedAgainWithFewerFilters) {
    struct Case {
        std::string text;
        int64_t flagsAfter;
    };
    // The limit is 250 grapheme clusters. An "e" with a combining accent is two code points but
    // one cluster, so 249 of them fall short despite their 498 code points. Flags start at 7,
    // three bits, and each failed search clears one, which makes four searches down to 0.
    const Case cases[] = {
        {words(250), 7},              // accepted by the first search
        {words(249), 0},              // searched four times
        {repeat("e\u0301", 250), 7},  // characters, not code points
        {repeat("e\u0301", 249), 0},
    };
    for (const Case& c : cases) {
        Gleaner g("<body><div><p>" + c.text + "</p></div></body>");
        ASSERT_TRUE(g.parse());
        EXPECT_EQ(g.flags, c.flagsAfter) << c.text.size();
        // The last search's result is returned, whatever its length.
        EXPECT_EQ(g.innerText(g.articleContent), c.text);
    }
    // Each retry drops one more filter: unlikely candidates, then class weights.
    Traced t("<body><div class=sidebar><p>" + words(240) + "</p></div></body>");
    t.g.parse();
    // The first search removes the sidebar and finds too little. Later ones run without that
    // filter on a page that has the sidebar again, so the line appears once and the text comes
    // back. At 240 characters it never reaches the limit, hence flags 0.
    EXPECT_EQ(t.count("Removing unlikely candidate - "), 1u);
    EXPECT_EQ(t.g.flags, 0);
    EXPECT_EQ(t.g.innerText(t.g.articleContent), words(240));
}

TEST(FindArticleContent, TopCandidateAndSiblings) {
    // Equal scores: the candidate seeded first stays on top.
    Traced tie("<body><div id=first><p>" + words(300) + "</p></div><div id=second><p>" +
               words(300) + "</p></div></body>");
    tie.g.parse();
    ASSERT_TRUE(tie.g.articleContent);
    EXPECT_TRUE(tie.g.articleContent->selectFirst("#first"));
    // The second division joins as a sibling: its score passes the threshold.
    EXPECT_TRUE(tie.g.articleContent->selectFirst("#second"));

    // Sibling paragraphs: long with little link text, or short sentences without links.
    const std::string dense = words(60) + " <a href=/x>" + words(21) + "</a>";  // 82, a quarter
    // The lengths sit on either side of the limit: 81 characters join and 80 do not. "Short. End"
    // gets in through its period, while the 30 characters without one stay out.
    Gleaner g("<body><div id=top class=article><p>" + words(400) + "</p></div><p id=long>" +
              words(81) + "</p><p id=dense>" + dense +
              "</p><p id=sentence>Short. End</p><p id=exact80>" + words(80) + "</p><p id=nodot>" +
              words(30) + "</p></body>");
    g.parse();
    Element* c = g.articleContent;
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->selectFirst("#long"));
    EXPECT_FALSE(c->selectFirst("#dense"));
    EXPECT_TRUE(c->selectFirst("#sentence"));
    EXPECT_FALSE(c->selectFirst("#exact80"));
    EXPECT_FALSE(c->selectFirst("#nodot"));
}

TEST(FindArticleContent, BodyAsBestCandidateIsWrapped) {
    // With the paragraphs directly in the body, their points go to the body itself, which makes it
    // the best candidate.
    Traced t("<body><p>" + words(300) + "</p><p>" + words(300) + "</p></body>");
    t.g.parse();
    ASSERT_TRUE(t.g.articleContent);
    // The page became one division, taken whole into the content.
    ASSERT_EQ(t.g.articleContent->children().size(), 1u);
    // The size check above is an ASSERT, so this index is reached only when a child exists.
    Element* division = t.g.articleContent->children()[0];
    EXPECT_EQ(division->tagName(), "div");
    EXPECT_EQ(division->getElementsByTag("p").size(), 2u);
    EXPECT_EQ(t.g.flags, 7);
}

TEST(FindArticleContent, DivisionsWithoutBlocksBecomeParagraphs) {
    Gleaner g("<body><div id=inline>" + words(300) +
              " <b>bold</b><!-- <p> in a comment --></div>"
              "<div id=inline2>" +
              words(300) + "<span>s</span></div></body>");
    g.parse();
    ASSERT_TRUE(g.articleContent);
    // The first division holds "<p" in a comment, so it stays a division; the second turned
    // into a paragraph.
    EXPECT_TRUE(g.dom->selectFirst("div#inline") || g.articleContent->selectFirst("div#inline"));
    EXPECT_TRUE(g.articleContent->selectFirst("p#inline2") == nullptr);
    // The id is in neither tree, so the paragraph that replaced the second division did not take
    // over its attributes.
    EXPECT_EQ(g.dom->select("#inline2").size() + g.articleContent->select("#inline2").size(), 0u);
}

TEST(FindArticleContent, ScoresThePageCarriedAreGuarded) {
    // Text that is no number, values that are not finite, 1e999, which is beyond the range of a
    // double, and the largest 64-bit integer, where adding a single point would overflow.
    const char* scores[] = {"abc", "nan", "inf", "1e999", "9223372036854775807", "-0", "12.5"};
    for (const char* score : scores) {
        // Both divisions carry the value, so it can reach the comparison between candidates as
        // well as the sums.
        Gleaner g(std::string("<body><div gleaner=") + score + "><p>" + words(300) +
                  "</p></div><div gleaner=" + score + "><p>" + words(100) + "</p></div></body>");
        EXPECT_TRUE(g.parse()) << score;
        ASSERT_TRUE(g.articleContent) << score;
        EXPECT_FALSE(g.innerText(g.articleContent).empty()) << score;
    }
}

}  // namespace
}  // namespace gleaner
