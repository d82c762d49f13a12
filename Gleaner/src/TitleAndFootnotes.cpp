// The article's title element and the optional numbered references for its links.
#include "Internal.h"
#include "gleaner/StringHelpers.h"
#include "gleaner/html/Url.h"

namespace gleaner {

using namespace detail;

// Returns null without a tree, or when the page has neither title text nor an h1; articleTitle
// then keeps its earlier value. The new h1 is not inserted into the page here.
Element* Gleaner::buildTitleElement() {
    if (!dom) return nullptr;
    auto titles = dom->getElementsByTag("title");
    // The copy into a string is needed because trimWhitespace gives a view into a temporary that
    // dies at the end of this statement.
    std::string title(tree::trimWhitespace(titles.empty() ? std::string() : innerText(titles[0])));
    for (const char* quote : {"\u2019", "\u2018"})
        title = strings::replaceLiteral(title, quote, "'");
    for (const char* quote : {"\u201D", "\u201C"})
        title = strings::replaceLiteral(title, quote, "\"");
    for (const char* dash : {"\u2013", "\u2014"})
        title = strings::replaceLiteral(title, dash, "--");

    // A title of nothing but whitespace is empty after trimming, so it falls through to the
    // headings as a missing one does.
    if (!title.empty()) {
        Element* h1 = dom->createElement("h1");
        h1->setInnerHTML(title);
        articleTitle = h1;
        return h1;
    }
    auto headings = dom->getElementsByTag("h1");
    if (headings.empty()) return nullptr;
    // A lone h1 is taken; with two or more, the second one is, so three headings give headings[1].
    Element* source = headings.size() == 1 ? headings[0] : headings[1];
    Element* h1 = dom->createElement("h1");
    h1->setInnerHTML(tree::trimWhitespace(innerText(source)));
    articleTitle = h1;
    return h1;
}

void Gleaner::appendFootnotes(Element* content) {
    if (!dom || !content) return;
    Element* block = dom->createElement("div");
    block->setAttr("id", "gleaner-footnotes");
    block->setInnerHTML("<h3>References</h3>");
    Element* list = dom->createElement("ol");
    list->setAttr("id", "gleaner-footnotes-list");
    block->appendChild(list);

    size_t n = 0;
    for (Element* link : content->getElementsByTag("a")) {
        // Skipped before n is raised, so such links leave no gap in the numbering.
        if (link->attrOr("class").find("gleaner-DoNotFootnote") != std::string::npos) continue;
        const std::string href = link->attrOr("href");
        std::optional<std::string> domain;
        // An address without a host of its own gets the host of the page, if url is set; otherwise
        // the item shows no domain.
        if (tree::isAddress(href)) {
            domain = tree::urlHost(href);
            if (!domain && url) domain = tree::urlHost(*url);
        }
        ++n;
        const std::string number = std::to_string(n);
        // Cloned before the link gets its style and name below, so the list entry keeps the
        // attributes the page gave it.
        Node* copy = link->clone();

        Element* reference = dom->createElement("a");
        // The names cross over: for link 1 the marker leads to gleanerFootnoteLink-1, the copy in
        // the list, and the "^" there leads back to gleanerLink-1, the link in the text.
        reference->setAttr("href", "#gleanerFootnoteLink-" + number);
        reference->setInnerHTML("<small><sup>[" + number + "]</sup></small>");
        reference->setAttr("class", "gleaner-DoNotFootnote");
        reference->setAttr("style", "color: inherit;");
        if (Node* parent = link->parent()) parent->insertAfter(reference, link);
        link->setAttr("style", "color: inherit; text-decoration: none;");
        link->setAttr("name", "gleanerLink-" + number);

        Element* item = dom->createElement("li");
        item->setInnerHTML("<small><sup><a href=\"#gleanerLink-" + number +
                           "\" title=\"Jump to Link in Article\">^</a></sup></small>");
        // The label is text (a title or the link's text): written as text, not read as HTML.
        const std::string title = link->attrOr("title");
        Element* copied = copy->asElement();
        copied->setText(!title.empty() ? title : innerText(link));
        copied->setAttr("name", "gleanerFootnoteLink-" + number);
        item->appendChild(copied);
        // appendHTML parses its argument, so the host has to be escaped to stay text.
        if (domain) item->appendHTML("<small>(" + strings::escapeHtml(*domain) + ")</small>");
        list->appendChild(item);
    }
    // Attached after the loop, and only if a link was numbered, so no empty References heading
    // appears.
    if (n > 0) content->appendChild(block);
}

}  // namespace gleaner
