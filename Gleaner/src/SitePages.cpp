// Page families read by their known structure: line-numbered code tables, question pages of
// the question-and-answer sites and forum threads of the developer site.
#include <charconv>

#include "Internal.h"
#include "gleaner/StringHelpers.h"
#include "gleaner/html/Selector.h"

namespace gleaner {

using namespace detail;

namespace {

// Gives null for an empty list, so lookups can be chained and tested once at the end.
Element* firstOf(const std::vector<Element*>& list) {
    return list.empty() ? nullptr : list.front();
}

// The line break goes between elements only; an empty list gives an empty string, so appending the
// result adds nothing.
std::string joinedOuterHtml(const std::vector<Element*>& elements) {
    std::string out;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) out += '\n';
        out += elements[i]->outerHTML();
    }
    return out;
}

// A vote count written as a whole number; anything else counts as 0.
int64_t wholeNumber(const std::string* text) {
    if (!text || text->empty()) return 0;
    std::string_view s = *text;
    if (s[0] == '+') s.remove_prefix(1);
    int64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The number must fill the whole text: "+7" counts as 7, but "1.2k" and values beyond 64 bits
    // count as 0.
    return ec == std::errc() && end == s.data() + s.size() ? out : 0;
}

constexpr const char* kSorry = "<p>Sorry, Gleaner was unable to parse this page for content.</p>";

}  // namespace

// Replaces a line-numbered code table by its code as plain text. The constructor calls this before
// any reading starts.
void Gleaner::flattenCodeTables() {
    if (!dom) return;
    for (Element* table : dom->getElementsByClass("rouge-table")) {
        // A table without its code cell, or a cell without its pre, is left as it is.
        Element* code = firstOf(table->getElementsByClass("rouge-code"));
        Element* pre = code ? firstOf(code->getElementsByTag("pre")) : nullptr;
        Element* parent = table->parentElement();
        if (!pre || !parent) continue;
        // The text is set on the table's parent, so it takes the place of the table as a whole,
        // line numbers included.
        parent->setText(innerText(pre));
    }
}

// Builds the article from the question, then the accepted answer, then the others, as the options
// allow. Everything needed is looked up before the first change to the document, so falling back
// to runGeneral starts from an untouched page. The elements found are read again after
// stripScripts and prepareDocument, which must therefore leave them in existence.
bool Gleaner::extractStackExchangeQuestion() {
    if (!dom) return false;
    // The page must hold every element this reading needs; a question page laid out otherwise is
    // read as any other page.
    Element* main = firstOf(dom->getElementsByClass("inner-content"));
    Element* titleLink =
        main ? main->selectFirst("#question-header h1 a.question-hyperlink") : nullptr;
    const std::vector<Element*> question =
        main ? main->select("#question") : std::vector<Element*>{};
    Element* questionBody = firstOf(tree::select(question, ".js-post-body"));
    if (!main || !titleLink || !questionBody) return runGeneral();

    stripScripts(dom.get());
    success = true;
    // Cached after the scripts are gone but before prepareDocument alters the page; a body cached
    // earlier is not overwritten.
    if (Element* b = firstOf(dom->getElementsByTag("body")); b && !bodyCache)
        bodyCache = b->innerHTML();
    prepareDocument();

    Element* content = dom->createElement("div");
    Element* title = dom->createElement("h1");
    title->setText(innerText(titleLink));

    // Copies the markup into the new container, so the result does not depend on the question's
    // own element once assemble empties the body.
    content->appendHTML(questionBody->innerHTML());
    if (includeAnswerComments) {
        content->appendHTML("<hr>");
        content->appendHTML(joinedOuterHtml(tree::select(
            question, ".js-post-comments-component .comments .comments-list .comment-body")));
    }

    const std::vector<Element*> answers = main->select("#answers");
    Element* header = firstOf(tree::select(answers, "#answers-header .answers-subheader h2"));
    if (header) {
        auto spans = header->getElementsByTag("span");
        // Removes the last span from the page's own header, so its text is missing from the
        // heading written below. This has to happen before innerText reads the header.
        if (!spans.empty()) spans.back()->remove();
    }
    const std::vector<Element*> accepted = tree::select(answers, ".answer.accepted-answer");
    // Accepted answers are taken out here so that they do not appear a second time in the list of
    // all answers.
    const std::vector<Element*> others =
        tree::exclude(tree::select(answers, ".answer"), ".accepted-answer");

    // The count line is text: written as such, so that "<" or "&" in it stay characters.
    if (!acceptedAnswerOnly && header)
        content->appendHTML("<h2>" + strings::escapeHtml(innerText(header)) + "</h2>");
    // The accepted answer is shown whatever its votes; the minimum applies only to the others.
    if (!accepted.empty()) {
        Element* answer = accepted.front();
        content->appendHTML("<h3>Accepted Answer</h3>");
        content->appendHTML(joinedOuterHtml(answer->select(".js-post-body")));
        if (includeAnswerComments) {
            content->appendHTML("<h4>Comments</h4>");
            content->appendHTML(
                joinedOuterHtml(answer->select(".comments .comments-list .comment-body")));
        }
        content->appendHTML("<hr>");
    }
    if (!acceptedAnswerOnly && !others.empty()) {
        content->appendHTML("<h3>All Answers</h3>");
        for (Element* answer : others) {
            Element* voteCount = answer->selectFirst(".js-vote-count");
            // An answer without a vote element, or with a count that is not a whole number, is
            // treated as having 0 votes.
            const int64_t votes = voteCount ? wholeNumber(voteCount->attr("data-value")) : 0;
            // A minimum of 0 turns the filter off, so answers with negative votes pass as well.
            // With a minimum of 5, an answer with 4 votes is skipped and one with 5 is kept.
            if (minimumAnswerUpvotes != 0 && votes < minimumAnswerUpvotes) continue;
            content->appendHTML(joinedOuterHtml(answer->select(".js-post-body")));
            if (includeAnswerComments) {
                content->appendHTML("<h4>Comments</h4>");
                content->appendHTML(joinedOuterHtml(
                    answer->select(".comments .comments-list .comment .comment-text")));
            }
            content->appendHTML("<hr>");
        }
    }

    // When no text was gathered, the content is swapped for an apology and the run reports
    // failure. assemble still runs, so the title and the message are put on the page.
    if (innerText(content).empty()) {
        success = false;
        content = dom->createElement("div");
        content->setAttr("id", "gleaner-content");
        content->setInnerHTML(kSorry);
    }
    assemble(title, content);
    return success;
}

// Follows the same course as the question page reading: find the required elements, fall back if
// one is missing, and only then change the document. Each lookup passes a null on to the next, so
// testing the heading and the post at the end covers page and thread too.
bool Gleaner::extractDeveloperForumThread() {
    if (!dom) return false;
    Element* page = dom->selectFirst("#main-content .page");
    Element* thread = page ? page->selectFirst("#question-container") : nullptr;
    Element* heading = thread ? thread->selectFirst(".header h1.title") : nullptr;
    Element* post =
        thread ? thread->selectFirst("section.question .content .column-right .post-content")
               : nullptr;
    // Another page of the developer site (not a forum thread) is read as any other page.
    if (!heading || !post) return runGeneral();

    stripScripts(dom.get());
    success = true;
    if (Element* b = firstOf(dom->getElementsByTag("body")); b && !bodyCache)
        bodyCache = b->innerHTML();
    prepareDocument();

    Element* content = dom->createElement("div");
    Element* title = dom->createElement("h1");
    title->setText(innerText(heading));

    content->appendHTML(post->innerHTML());
    content->appendHTML("<hr>");
    // page cannot be null here, because the post was found inside it. Answers are searched from
    // the page, not from the question container.
    const std::vector<Element*> answers = page->select("#answers-list .content-post.answer");
    if (!answers.empty()) {
        content->appendHTML("<h3>All Answers</h3>");
        for (Element* answer : answers) {
            // An answer with no matching post content adds an empty string, but its rule below is
            // still written.
            content->appendHTML(
                joinedOuterHtml(answer->select(".content .column-right .post-content")));
            content->appendHTML("<hr>");
        }
    }

    // Same outcome as for an empty question page: failure is reported, yet a titled page with the
    // apology is assembled.
    if (innerText(content).empty()) {
        success = false;
        content = dom->createElement("div");
        content->setAttr("id", "gleaner-content");
        content->setInnerHTML(kSorry);
    }
    assemble(title, content);
    return success;
}

}  // namespace gleaner
