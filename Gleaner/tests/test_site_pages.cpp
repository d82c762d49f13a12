// Pages read by their structure: code tables, question pages and developer-forum threads.
#include <gtest/gtest.h>

#include <functional>

#include "helpers.h"

namespace gleaner {
namespace {

using testing::words;

// With only a body given, as in {"no vote element"}, the answer is not accepted and its vote
// element is left out altogether, which differs from a count of zero.
struct Answer {
    std::string body;
    bool accepted = false;
    const char* votes = nullptr;  // the vote element's data-value, or none
};

// Builds a question page with its header, the question with one comment, and the answers with one
// comment apiece. The texts go into the markup unescaped, so they must not contain markup
// themselves. An answer's comment is its body followed by " comment", which lets a test tell whose
// comment it found.
std::string questionPage(const std::vector<Answer>& answers,
                         const std::string& question = "Question body.", bool header = true) {
    std::string page =
        "<html><head><title>Q - Site</title></head><body class=question-page>"
        "<div class=inner-content><div id=question-header><h1><a class=question-hyperlink "
        "href=/q/1>How to x?</a></h1></div><div id=question><div class=js-post-body>" +
        (question.empty() ? std::string() : "<p>" + question + "</p>") +
        "</div><div class=js-post-comments-component><div class=comments><ul "
        "class=comments-list><li class=comment><span class=comment-body>Question comment</span>"
        "</li></ul></div></div></div><div id=answers>";
    // The heading's number comes from the list, so an empty list still yields "0 Answers". Passing
    // header as false removes the whole answers-header block.
    if (header)
        page += "<div id=answers-header><div class=answers-subheader><h2>" +
                std::to_string(answers.size()) + " Answers <span>Sorted by</span></h2></div></div>";
    for (const Answer& a : answers) {
        page += std::string("<div class='answer") + (a.accepted ? " accepted-answer" : "") + "'>";
        if (a.votes)
            page += std::string("<div class=js-vote-count data-value=") + a.votes + "></div>";
        page += "<div class=js-post-body><p>" + a.body +
                "</p></div><div class=comments><ul "
                "class=comments-list><li class=comment><span class='comment-body comment-text'>" +
                a.body + " comment</span></li></ul></div></div>";
    }
    return page + "</div></div></body></html>";
}

// Holds copies as strings, so a test can go on using them after the Gleaner that owned the nodes
// is gone.
struct Reading {
    bool result;
    std::string text;
    std::string inner;
    std::string title;
};

// Runs one page through Gleaner with the question page handling on. The options callback runs
// after that flag is set and before parse(), so a test can add settings or override the flag.
Reading readQuestion(const std::string& page, const std::function<void(Gleaner&)>& options = {}) {
    Gleaner g(page);
    g.stackExchangeSpecialHandling = true;
    if (options) options(g);
    Reading r;
    r.result = g.parse();
    // Checked here so that all tests reading through this helper also confirm that the return
    // value and the success field agree.
    EXPECT_EQ(r.result, g.success);
    // Missing content or a missing title becomes an empty string, so a failed run shows up in the
    // comparisons instead of as a null dereference.
    r.text = g.articleContent ? g.innerText(g.articleContent) : "";
    r.inner = g.articleContent ? g.articleContent->innerHTML() : "";
    r.title = g.articleTitle ? g.articleTitle->outerHTML() : "";
    return r;
}

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(StackExchange, MinimumUpvotesFilterOnlyTheOtherAnswers) {
    // One answer for each way a vote can read: accepted but below the minimum, just below it,
    // exactly on it, no vote element, and a value that is not a number.
    const std::string page = questionPage({{"accepted one", true, "1"},
                                           {"four votes", false, "4"},
                                           {"five votes", false, "5"},
                                           {"no vote element"},
                                           {"odd votes", false, "many"}});
    // The minimum is inclusive: 5 votes pass and 4 do not. The accepted answer stays with its 1
    // vote, while the missing and the unreadable count are both filtered out.
    Reading r = readQuestion(page, [](Gleaner& g) { g.minimumAnswerUpvotes = 5; });
    EXPECT_TRUE(r.result);
    // The link inside the page's heading is gone; only its text is kept.
    EXPECT_EQ(r.title, "<h1>How to x?</h1>");
    EXPECT_TRUE(has(r.text, "Question body."));
    EXPECT_TRUE(has(r.text, "accepted one"));
    EXPECT_TRUE(has(r.text, "five votes"));
    EXPECT_FALSE(has(r.text, "four votes"));
    EXPECT_FALSE(has(r.text, "no vote element"));
    EXPECT_FALSE(has(r.text, "odd votes"));

    // The same page without a minimum keeps the answers that were filtered above, so it was the
    // setting that removed them and not their markup.
    Reading all = readQuestion(page);
    for (const char* body : {"four votes", "five votes", "no vote element", "odd votes"})
        EXPECT_TRUE(has(all.text, body)) << body;
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // "starts with" test. The heading also shows that "Sorted by" was cut from the answer count.
    EXPECT_EQ(all.inner.rfind("<p>Question body.</p><h2>5 Answers</h2><h3>Accepted Answer</h3>", 0),
              0u)
        << all.inner;
    EXPECT_TRUE(has(all.inner, "<h3>All Answers</h3>"));
    EXPECT_FALSE(has(all.inner, "<h4>Comments</h4>"));
}

TEST(StackExchange, AcceptedOnlyAndComments) {
    // The accepted answer comes second on the page and has fewer votes than the other, so neither
    // position nor votes could select it.
    const std::string page = questionPage({{"other", false, "9"}, {"accepted", true, "0"}});
    Reading only = readQuestion(page, [](Gleaner& g) { g.acceptedAnswerOnly = true; });
    // The whole text is compared, which also rules out the other answer, the "All Answers" heading
    // and the comments.
    EXPECT_EQ(only.text, "Question body. Accepted Answer accepted");
    EXPECT_FALSE(has(only.inner, "<h2>"));

    Reading comments = readQuestion(page, [](Gleaner& g) { g.includeAnswerComments = true; });
    // The question's comments follow the question after a rule and carry no "Comments" heading; in
    // the answers that heading comes first.
    EXPECT_EQ(comments.inner.rfind(
                  "<p>Question body.</p><hr><span class=\"comment-body\">Question comment", 0),
              0u)
        << comments.inner;
    EXPECT_TRUE(has(comments.inner,
                    "<h4>Comments</h4><span class=\"comment-body comment-text\">accepted comment"));
    EXPECT_TRUE(has(comments.inner,
                    "<h4>Comments</h4><span class=\"comment-body comment-text\">other comment"));
}

TEST(StackExchange, QuestionWithoutAnswers) {
    Reading r = readQuestion(questionPage({}));
    EXPECT_TRUE(r.result);
    // The count heading is kept for an empty list, but the "All Answers" heading needs at least
    // one answer.
    EXPECT_EQ(r.text, "Question body. 0 Answers");
    EXPECT_FALSE(has(r.inner, "All Answers"));
}

TEST(StackExchange, EmptyResultReportsFailure) {
    // No question text, no answers and only the accepted answer asked for: nothing is left to
    // show. The run must then report failure and still set articleContent, holding the apology
    // paragraph.
    Gleaner g(questionPage({}, ""));
    g.allSpecialHandling = true;
    g.acceptedAnswerOnly = true;
    EXPECT_FALSE(g.parse());
    EXPECT_FALSE(g.success);
    ASSERT_TRUE(g.articleContent);
    EXPECT_EQ(g.articleContent->id(), "gleaner-content");
    EXPECT_EQ(g.articleContent->innerHTML(),
              "<p>Sorry, Gleaner was unable to parse this page for content.</p>");
}

TEST(StackExchange, PagesMissingTheirPartsTakeTheGeneralPath) {
    // The pages add the expected parts one by one: first the body class alone, then the
    // inner-content element, then the question header. None has the question itself, so the plain
    // article has to come out whole.
    const std::string article = "<div id=main><p>" + words(300) + "</p></div>";
    const std::string pages[] = {
        "<body class=question-page>" + article + "</body>",
        "<body class=question-page><div class=inner-content>" + article + "</div></body>",
        "<body class=question-page><div class=inner-content><div id=question-header><h1><a "
        "class=question-hyperlink>T</a></h1></div>" +
            article + "</div></body>",
    };
    for (const std::string& page : pages) {
        Reading r = readQuestion(page);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.text, words(300));
    }
    // A header without its span keeps its whole text.
    std::string page = questionPage({{"a", false, "1"}});
    // 23 is the length of the removed text, counting its leading space: 1 + 6 for the opening tag
    // + 9 for the words + 7 for the closing tag.
    page.replace(page.find(" <span>Sorted by</span>"), 23, "");
    EXPECT_TRUE(has(readQuestion(page).inner, "<h2>1 Answers</h2>"));
    EXPECT_FALSE(has(readQuestion(questionPage({{"a", false, "1"}}, "Q", false)).inner, "<h2>"));
}

// Builds a thread page with optional post and answers. The 300 words sit in a div outside
// main-content, so they show which path was taken: absent when the page is read as a thread, and
// the entire result when it is not.
std::string forumPage(const std::vector<std::string>& answers, bool withPost = true) {
    std::string page =
        "<html><head><link rel=canonical href=\"https://developer.apple.com/forums/thread/7\">"
        "</head><body><div id=main-content><div class=page><div id=question-container><div "
        "class=header><h1 class=title>Thread title</h1></div>";
    if (withPost)
        page +=
            "<section class=question><div class=content><div class=column-right><div "
            "class=post-content><p>The post.</p></div></div></div></section>";
    page += "</div><div id=answers-list>";
    for (const std::string& a : answers)
        page +=
            "<div class='content-post answer'><div class=content><div class=column-right><div "
            "class=post-content><p>" +
            a + "</p></div></div></div></div>";
    return page + "</div></div></div><div><p>" + words(300) + "</p></div></body></html>";
}

TEST(DeveloperForum, ThreadWithAndWithoutAnswers) {
    Gleaner g(forumPage({"first", "second"}));
    g.allSpecialHandling = true;
    ASSERT_TRUE(g.parse());
    EXPECT_EQ(g.articleTitle->outerHTML(), "<h1>Thread title</h1>");
    // A rule follows the post and each answer. The 300 words outside the thread must not appear.
    EXPECT_EQ(g.articleContent->innerHTML(),
              "<p>The post.</p><hr><h3>All Answers</h3><div class=\"post-content\"><p>first</p>"
              "</div><hr><div class=\"post-content\"><p>second</p></div><hr>");

    Gleaner lone(forumPage({}));
    lone.appleDeveloperSpecialHandling = true;
    ASSERT_TRUE(lone.parse());
    // The answers-list element is on the page but empty, so neither the heading nor a second rule
    // is written.
    EXPECT_EQ(lone.articleContent->innerHTML(), "<p>The post.</p><hr>");

    // Not a thread: the page is read as any other.
    Gleaner other(forumPage({}, false));
    other.allSpecialHandling = true;
    ASSERT_TRUE(other.parse());
    EXPECT_EQ(other.innerText(other.articleContent), words(300));
}

TEST(FlattenCodeTables, CodeCellReplacesTheTable) {
    const std::string table =
        "<table class=rouge-table><tbody><tr><td class=rouge-gutter><pre class=lineno>1\n2\n3"
        "</pre></td><td class=rouge-code><pre>int a;\nint b;\nint "
        "c;</pre></td></tr></tbody></table>";
    // parse() is not called here: the tables are already flattened once the Gleaner has been
    // constructed.
    Gleaner g("<div class=highlight><pre class=highlight><code id=c>" + table +
              "</code></pre></div><div id=broken><table class=rouge-table><tr><td>1</td></tr>"
              "</table></div>");
    ASSERT_TRUE(g.dom);
    Element* code = g.dom->selectFirst("#c");
    // A single child means the text took the place of the table, with no wrapper or gutter left
    // beside it. The line numbers 1 to 3 are gone and the line breaks read as spaces.
    ASSERT_EQ(code->childNodes().size(), 1u);
    EXPECT_EQ(code->firstChild()->data(), "int a; int b; int c;");
    // A table without its code cell stays.
    EXPECT_EQ(g.dom->select("#broken table.rouge-table").size(), 1u);
}

}  // namespace
}  // namespace gleaner
