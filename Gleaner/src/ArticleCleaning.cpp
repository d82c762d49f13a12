// Cleaning: what goes before the search (prepareDocument, stripScripts) and the sequence that
// cleans the collected content (prepareArticle and its passes).
#include "Internal.h"
#include "Rewrites.h"
#include "TextMeasures.h"
#include "gleaner/StringHelpers.h"

namespace gleaner {

using namespace detail;

void Gleaner::prepareDocument() {
    if (!dom) return;
    if (!body) {
        body = dom->createElement("body");
        dom->appendChild(body);
    }
    body->setAttr("id", "gleanerBody");
    for (Element* e : dom->getElementsByTag("style")) e->remove();
    for (Element* e : dom->getElementsByAttribute("aria-hidden")) e->remove();
}

void Gleaner::stripScripts(Node* from) const {
    if (!from) return;
    for (Element* e : from->getElementsByTag("script")) e->remove();
    for (Element* e : from->getElementsByTag("noscript")) e->remove();
}

void Gleaner::prepareArticle(Element* content) {
    if (!dom || !content) return;
    stripStyleAttributes(content);
    collapseBreaks(content);
    if (revertForcedParagraphElements) revertForcedParagraphs(content);
    pruneTag("form", content);
    removeTag("object", content);
    removeTag("h1", content);
    if (!lightClean && content->getElementsByTag("h2").size() == 1) removeTag("h2", content);
    removeTag("iframe", content);
    pruneHeaders(content);
    pruneTag("table", content);
    pruneTag("ul", content);
    pruneTag("div", content);

    TextMeasures measures(content);
    for (Element* p : content->getElementsByTag("p")) {
        using M = TextMeasures;
        const bool holdsMedia = measures.count(p, M::Img) || measures.count(p, M::Embed) ||
                                measures.count(p, M::Object) || measures.count(p, M::Iframe);
        if (!holdsMedia && measures.innerText(p).empty()) p->remove();
    }

    const std::string inner = content->innerHTML();
    const tree::Status status = content->setInnerHTML(dropBreaksBeforeParagraphs(inner));
    if (!status && debug)
        debugLog(
            "Cleaning innerHTML of breaks failed. This is an IE strict-block-elements bug. "
            "Ignoring.: " +
            status.error);
}

void Gleaner::stripStyleAttributes(Element* element) const {
    if (!element) return;
    for (Element* e : element->allElements()) e->removeAttr("style");
}

void Gleaner::collapseBreaks(Element* element) const {
    if (!element) return;
    const std::string inner = element->innerHTML();
    const std::string collapsed = holdsBuiltinPattern("killBreaks")
                                      ? collapseBreakRuns(inner)
                                      : replacePattern("killBreaks", inner, "<br />");
    element->setInnerHTML(collapsed);
}

void Gleaner::revertForcedParagraphs(Element* element) const {
    if (!dom || !element) return;
    for (Element* p : element->select("p.gleaner-styled")) {
        Node* parent = p->parent();
        if (!parent) continue;
        parent->replaceChild(dom->createText(p->text()), p);
    }
}

void Gleaner::removeTag(std::string_view tag, Element* element) const {
    if (!element) return;
    const bool embed = tag == "iframe" || tag == "object" || tag == "embed";
    for (Element* target : element->getElementsByTag(tag)) {
        if (embed) {
            std::string attributeText;
            for (const tree::Attribute& a : target->attributes()) attributeText += a.value + "|";
            if (matches("video", attributeText) || matches("video", target->innerHTML())) continue;
        }
        target->remove();
    }
}

void Gleaner::pruneHeaders(Element* element) const {
    if (!element) return;
    for (const char* tag : {"h1", "h2"}) {
        TextMeasures measures(element);
        for (Element* header : element->getElementsByTag(tag)) {
            if (classWeight(header) < 0) {
                header->remove();
                continue;
            }
            const size_t textLength = measures.textLength(header);
            if (textLength > 0 && measures.linkLength(header) >= textLength) header->remove();
        }
    }
}

void Gleaner::pruneTag(std::string_view tag, Element* element) const {
    if (!element || !(flags & FLAG_CLEAN_CONDITIONALLY)) return;
    using M = TextMeasures;
    // Marked: the video iframes, which count as embeds.
    TextMeasures measures(element, [this](const Element* e) {
        if (e->tagName() != "iframe") return false;
        const std::string* src = e->attr("src");
        return src && matches("video", *src);
    });
    for (Element* block : element->getElementsByTag(tag)) {
        const int weight = classWeight(block);
        const bool scored = block->hasAttr(kScoreAttribute);
        const int64_t score = scored ? truncated(floatingScore(block)) : 0;
        if (debug) {
            std::string line = "Cleaning Conditionally " + std::string(tag) + " (" +
                               block->attrOr("class") + "/#" + block->attrOr("id") + ")";
            if (scored) line += " with score  " + block->attrOr(kScoreAttribute);
            debugLog(line);
        }
        if (saturatingAdd(weight, score) < 0) {
            block->remove();
            continue;
        }
        if (measures.commas(block) >= 10) continue;

        const auto count = [&](M::Counted what) {
            return static_cast<int64_t>(measures.count(block, what));
        };
        const int64_t p = count(M::P);
        const int64_t img = count(M::Img);
        const int64_t li = count(M::Li) - 100;
        const int64_t input = count(M::Input);
        const int64_t links = count(M::A);
        const int64_t embeds = count(M::Embed) + count(M::Marked);
        const float density = measures.linkDensity(block);
        const auto textLength = static_cast<int64_t>(measures.textLength(block));
        const std::string name = lowerTag(block);
        const bool list = name == "ul" || name == "ol";

        const char* reason = nullptr;
        if (lightClean) {
            if (debug) debugLog("Light clean...");
            if (img > p && img > 4)
                reason = " more than 4 images and more image elements than paragraph elements";
            else if (li > p && !list)
                reason = "too many <li> elements, and parent is not <ul> or <ol>";
            else if (input > p / 3)
                reason = "too many <input> elements";
            else if (textLength < 10 && embeds == 0 && (img == 0 || img > 2))
                reason =
                    "content length less than 10 chars, 0 embeds and either 0 images or more "
                    "than 2 images";
            else if (weight < 25 && density > 0.2f)
                reason = "weight smaller than 25 and link density above 0.2";
            else if (links > 2 && weight >= 25 && density > 0.5f)
                reason = "more than 2 links and weight above 25 but link density greater than 0.5";
            else if (embeds > 3)
                reason = "more than 3 embeds";
        } else {
            if (debug) debugLog("Standard clean...");
            if (img > p)
                reason = "more image elements than paragraph elements";
            else if (li > p && !list)
                reason = "too many <li> elements, and parent is not <ul> or <ol>";
            else if (input > p / 3)
                reason = "too many <input> elements";
            else if (textLength < 25 && (img == 0 || img > 2))
                reason = "content length less than 25 chars and 0 images, or more than 2 images";
            else if (weight < 25 && density > 0.2f)
                reason = "weight smaller than 25 and link density above 0.2";
            else if (weight >= 25 && density > 0.5f)
                reason = "weight above 25 but link density greater than 0.5";
            else if (embeds > 1 || (embeds == 1 && textLength < 75))
                reason = "1 embed and content length smaller than 75 chars, or more than one embed";
        }
        if (reason) {
            if (debug) debugLog(reason);
            block->remove();
        }
    }
}

}  // namespace gleaner
