// The extractor object: state after creation, the creation rewrites and the run of parse().
#include <gtest/gtest.h>

#include "gleaner/StringHelpers.h"
#include "helpers.h"

namespace gleaner {
namespace {

using testing::words;

// A page whose article is long enough for the first search.
std::string articlePage(std::string_view head = "", std::string_view bodyAttributes = "") {
    // The body attributes are joined directly to "<body", so a caller has to pass them with a
    // leading space. The ", more." endings serve as a marker: tests look for them to tell that the
    // general search picked this article.
    return "<html><head>" + std::string(head) + "</head><body" + std::string(bodyAttributes) +
           "><div id=main><p>" + words(150) + ", more.</p><p>" + words(150) +
           ", more.</p></div></body></html>";
}

TEST(Parse, StateAfterCreation) {
    Gleaner g("<p>x</p>", "https://example.org/a");
    EXPECT_EQ(g.version, "1.0-single-page");
    EXPECT_FALSE(g.convertLinksToFootnotes);
    EXPECT_TRUE(g.revertForcedParagraphElements);
    EXPECT_TRUE(g.lightClean);
    EXPECT_FALSE(g.debug);
    // The site-specific paths are all off at first and have to be switched on by the caller.
    EXPECT_FALSE(g.allSpecialHandling || g.githubSpecialHandling ||
                 g.stackExchangeSpecialHandling || g.appleDeveloperSpecialHandling ||
                 g.acceptedAnswerOnly || g.includeAnswerComments);
    EXPECT_EQ(g.minimumAnswerUpvotes, 0);
    // 7 is 1 + 2 + 4, so a fresh object has its three lowest flag bits set.
    EXPECT_EQ(g.flags, 7);
    // The results stay empty until parse() runs, while the document is already built by the
    // constructor.
    EXPECT_FALSE(g.success);
    EXPECT_FALSE(g.articleTitle || g.articleContent || g.body);
    EXPECT_FALSE(g.canonical || g.bodyCache);
    EXPECT_EQ(g.url.value_or(""), "https://example.org/a");
    ASSERT_TRUE(g.dom);
    EXPECT_EQ(g.dom->baseUri(), "https://example.org/a");

    ASSERT_EQ(g.regexps.size(), 10u);
    EXPECT_EQ(g.regexps.at("divToPElements"), "/<(a|blockquote|dl|div|img|ol|p|pre|table|ul)/i");
    EXPECT_EQ(g.regexps.at("replaceFonts"), "/<(/?)font[^>]*>/i");
    EXPECT_EQ(g.regexps.at("normalize"), "/\\s{2,}/");
    const std::string& video = g.regexps.at("video");
    // The site has to stand as the host right after "//", in either case of letters. The word in a
    // path, another subdomain or a bare name without slashes does not count.
    for (const char* yes : {"//www.youtube.com/embed/x", "//player.vimeo.com/video/1",
                            "https://VIDDLER.com/v", "//www.twitch.tv/x"})
        EXPECT_TRUE(strings::patternMatches(video, yes)) << yes;
    for (const char* no : {"https://example.com/youtube", "//m.youtube.com/x", "youtube.com"})
        EXPECT_FALSE(strings::patternMatches(video, no)) << no;
}

TEST(Parse, CreationRewritesThePageText) {
    const std::pair<const char*, const char*> cases[] = {
        {"a<span class=s> </span>b", "a b"},
        {"one<br><br />\n<BR>two", "one</p><p>two"},
        {"one<br>two", "one<br>two"},
        {"<font face=Arial color=red>t</FONT>", "<span>t</span>"},
        {"  \n\t ", "<html></html>"},
        {"", "<html></html>"},
    };
    // These rewrites work on the page text before it is parsed. Two or more line breaks become a
    // paragraph change and a single one stays; font tags turn into spans and lose their
    // attributes; a blank page is replaced by an empty html element.
    for (auto [page, html] : cases) EXPECT_EQ(Gleaner(page).html, html) << page;

    // The replacement text closes the open paragraph and starts the next, so "<p>x", "</p><p>" and
    // "y</p>" join into two well-formed paragraphs.
    Gleaner g("<p>x<br><br>y</p>");
    ASSERT_TRUE(g.dom);
    EXPECT_EQ(g.dom->body()->innerHTML(), "<p>x</p><p>y</p>");
}

TEST(Parse, WhitespacePageGivesAnEmptyContent) {
    Gleaner g(" \n ");
    // A page without text still counts as a success: there is a content element, only empty, and
    // no title.
    EXPECT_TRUE(g.parse());
    ASSERT_TRUE(g.articleContent);
    EXPECT_EQ(g.innerText(g.articleContent), "");
    EXPECT_EQ(g.articleTitle, nullptr);
}

TEST(Parse, CanonicalLink) {
    Gleaner none(articlePage());
    none.parse();
    EXPECT_FALSE(none.canonical);

    Gleaner two(
        articlePage("<link rel=canonical href=/first><link rel=canonical href=//x/second>"));
    two.parse();
    // The first link wins and its address is kept as written. The "-" fallback would show up if
    // none had been found.
    EXPECT_EQ(two.canonical.value_or("-"), "/first");

    // The leading body tag makes the parser put this link into the body, and only links in the
    // head are taken.
    Gleaner outside("<body><link rel=canonical href=/in-body>" + articlePage());
    outside.parse();
    EXPECT_FALSE(outside.canonical);
}

TEST(Parse, ReadingViewAndResults) {
    Gleaner g(articlePage("<title>It\u2019s \u201cx\u201d \u2014 y</title>"));
    ASSERT_TRUE(g.parse());
    EXPECT_TRUE(g.success);
    ASSERT_TRUE(g.articleTitle);
    // Curly quotes and the long dash come out as plain characters: the apostrophe as ', the double
    // quotes as " and the dash as two hyphens.
    EXPECT_EQ(g.articleTitle->outerHTML(), "<h1>It's \"x\" -- y</h1>");
    ASSERT_TRUE(g.articleContent);
    EXPECT_EQ(g.articleContent->id(), "gleaner-content");
    EXPECT_NE(g.innerText(g.articleContent).find(", more."), std::string::npos);
    // The working body holds the reading view; the page's own body is unchanged in place.
    ASSERT_TRUE(g.body);
    EXPECT_EQ(g.body->id(), "gleanerBody");
    Element* overlay = g.body->firstChild()->asElement();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->id(), "gleanOverlay");
    Element* inner = overlay->firstChild()->asElement();
    EXPECT_EQ(inner->id(), "gleanInner");
    EXPECT_EQ(inner->children().size(), 2u);
    // This compares pointers: the reading view holds the content element itself, not a copy.
    EXPECT_EQ(inner->children()[1], g.articleContent);
    EXPECT_TRUE(g.bodyCache);
    // Footnotes need convertLinksToFootnotes, which is off here.
    EXPECT_EQ(g.articleContent->select("#gleaner-footnotes").size(), 0u);
}

TEST(Parse, TitleMarkupEndsAsText) {
    // The entities decode to "<b>bold</b>" within the title text, so the tags have to be stripped
    // after decoding.
    Gleaner g(articlePage("<title>a &lt;b&gt;bold&lt;/b&gt; title</title>"));
    ASSERT_TRUE(g.parse());
    ASSERT_TRUE(g.articleTitle);
    EXPECT_EQ(g.articleTitle->outerHTML(), "<h1>a bold title</h1>");
    EXPECT_FALSE(g.articleTitle->parent());  // a fresh element
}

TEST(Parse, SpecialPathsNeedTheirOptions) {
    // The question markup follows the closing html tag, and an HTML5 parser still puts it into the
    // body. The page thus holds two possible articles, and the text that comes out tells which
    // path ran.
    const std::string question =
        articlePage("", " class=question-page") +
        "<div class=inner-content><div id=question-header><h1><a class=question-hyperlink>Q"
        "</a></h1></div><div id=question><div class=js-post-body><p>The question.</p></div>"
        "</div></div>";
    // With no option set, the general search runs and finds the long article even though the
    // question markup is there.
    Gleaner plain(question);
    ASSERT_TRUE(plain.parse());
    EXPECT_NE(plain.innerText(plain.articleContent).find(", more."), std::string::npos);
    // The first round sets the site's own switch and the second the one for all sites; either must
    // be enough. The conditional expression yields the member itself, so the assignment changes
    // that member.
    for (int option = 0; option < 2; ++option) {
        Gleaner g(question);
        (option ? g.allSpecialHandling : g.stackExchangeSpecialHandling) = true;
        ASSERT_TRUE(g.parse());
        ASSERT_TRUE(g.articleTitle);
        EXPECT_EQ(g.innerText(g.articleTitle), "Q");
        EXPECT_EQ(g.innerText(g.articleContent), "The question.");
    }

    // The forum page is built the same way, with a canonical link in the head where the question
    // page has a body class.
    const std::string forum =
        articlePage("<link rel=canonical href=\"https://developer.apple.com/forums/thread/1\">") +
        "<div id=main-content><div class=page><div id=question-container><div class=header><h1 "
        "class=title>Thread</h1></div><section class=question><div class=content><div "
        "class=column-right><div class=post-content><p>Post.</p></div></div></div></section>"
        "</div></div></div>";
    Gleaner general(forum);
    ASSERT_TRUE(general.parse());
    EXPECT_NE(general.innerText(general.articleContent).find(", more."), std::string::npos);
    for (int option = 0; option < 2; ++option) {
        Gleaner g(forum);
        (option ? g.allSpecialHandling : g.appleDeveloperSpecialHandling) = true;
        ASSERT_TRUE(g.parse());
        ASSERT_TRUE(g.articleTitle);
        EXPECT_EQ(g.innerText(g.articleTitle), "Thread");
        EXPECT_EQ(g.innerText(g.articleContent), "Post.");
    }
}

TEST(Parse, DebugLinesGoToTheSinkOnlyWhenOn) {
    std::vector<std::string> lines;
    Gleaner quiet("<div class=sidebar>x</div>" + articlePage());
    // The sink keeps a reference to lines, so the vector is declared before the extractor and
    // outlives it.
    quiet.debugSink = [&](const std::string& l) { lines.push_back(l); };
    quiet.parse();
    EXPECT_TRUE(lines.empty());

    // The same markup has to produce lines here, which shows that the silence above comes from
    // debug being off and not from a lack of things to log.
    testing::Traced t("<div class=sidebar>x</div>" + articlePage());
    t.g.parse();
    EXPECT_TRUE(t.saw("Removing unlikely candidate - sidebar"));
    EXPECT_TRUE(t.saw("Appending node: div"));

    // No sink is set on this one, so with debug on the message goes to standard output, framed by
    // the star and a blank line.
    Gleaner stdoutLog("<div class=sidebar>x</div>" + articlePage());
    stdoutLog.debug = true;
    ::testing::internal::CaptureStdout();
    stdoutLog.debugLog("message");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*  message \n\n");
}

}  // namespace
}  // namespace gleaner
