// Candidate scoring and content assembly: findArticleContent and the measures it rests on.
#include <algorithm>
#include <unordered_map>

#include "Internal.h"
#include "TextMeasures.h"
#include "gleaner/StringHelpers.h"

namespace gleaner {

using namespace detail;

std::string Gleaner::innerText(const Node* node) const {
    if (!node) return {};
    const std::string text = node->text();
    if (text.empty()) return {};
    return std::string(tree::trimWhitespace(text));
}

std::pair<size_t, size_t> Gleaner::textAndLinkLengths(const Element* element) const {
    if (!element) return {0, 0};
    const size_t textLength = length(innerText(element));
    size_t linkLength = 0;
    for (const Element* a : element->getElementsByTag("a")) linkLength += length(innerText(a));
    return {textLength, linkLength};
}

float Gleaner::linkDensity(const Element* element) const {
    if (!element) return 0.0f;
    const size_t textLength = length(innerText(element));
    if (textLength < 1) return 0.0f;
    size_t linkLength = 0;
    for (const Element* a : element->getElementsByTag("a")) linkLength += length(innerText(a));
    return static_cast<float>(linkLength) / static_cast<float>(textLength);
}

int Gleaner::classWeight(const Element* element) const {
    if (!element || !(flags & FLAG_WEIGHT_CLASSES)) return 0;
    int weight = 0;
    for (const char* name : {"class", "id"}) {
        const std::string* value = element->attr(name);
        if (!value || value->empty()) continue;
        if (matches("negative", *value)) weight -= 25;
        if (matches("positive", *value)) weight += 25;
    }
    return weight;
}

namespace {

int tagBonus(const std::string& tag) {
    if (tag == "div") return 5;
    if (tag == "pre" || tag == "td" || tag == "blockquote") return 3;
    if (tag == "address" || tag == "ol" || tag == "ul" || tag == "dl" || tag == "dd" ||
        tag == "dt" || tag == "li" || tag == "form")
        return -3;
    if ((tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') || tag == "th")
        return -5;
    return 0;
}

// Whether a division's inner HTML holds one of the tags of the division-to-paragraph pattern,
// found for every division of a page in one walk. The serialized inner HTML writes "<" only in
// start and end tags, comments and raw text (attribute values and text escape it), so the
// pattern can only match inside a tag name, an attribute name, a comment or raw text: the
// pieces are tested one by one, each once, instead of serializing every division's contents.
class BlockContentIndex {
  public:
    BlockContentIndex(const std::vector<Element*>& preorder, const std::string& pattern)
        : pattern_(pattern) {
        // Children come after their parent in document order, so walking backwards sees every
        // element's descendants before the element.
        for (auto it = preorder.rbegin(); it != preorder.rend(); ++it) holds(*it);
    }

    bool holdsBlocks(const Element* e) {
        auto it = holds_.find(e);
        return it != holds_.end() ? it->second : holds(e);
    }

  private:
    bool holds(const Element* e) {
        bool found = false;
        const bool voidElement =
            e->ns() == tree::Namespace::HTML && tree::isVoidElement(e->tagName());
        const bool raw = e->ns() == tree::Namespace::HTML && tree::isRawTextElement(e->tagName());
        for (const Node* c = voidElement ? nullptr : e->firstChild(); c && !found;
             c = c->nextSibling()) {
            switch (c->type()) {
                case tree::NodeType::Element: {
                    const Element* ce = c->asElement();
                    found = opens(ce) || holdsBlocks(ce);
                    break;
                }
                case tree::NodeType::Comment:
                    found = strings::patternMatches(pattern_, c->data());
                    break;
                case tree::NodeType::Text:
                case tree::NodeType::Data:
                    found = raw && strings::patternMatches(pattern_, c->data());
                    break;
                default:
                    break;
            }
        }
        holds_[e] = found;
        return found;
    }

    // The start tag's own text: "<" and the name, and the attribute names.
    bool opens(const Element* e) const {
        if (strings::patternMatches(pattern_, "<" + e->tagName())) return true;
        for (const tree::Attribute& a : e->attributes())
            if (strings::patternMatches(pattern_, a.name)) return true;
        return false;
    }

    const std::string& pattern_;
    std::unordered_map<const Element*, bool> holds_;
};

}  // namespace

void Gleaner::seedScore(Element* element) const {
    if (!element) return;
    const int score = classWeight(element) + tagBonus(lowerTag(element));
    element->setAttr(kScoreAttribute, std::to_string(score));
}

Element* Gleaner::findArticleContent(Element* page) {
    if (!dom) return nullptr;  // no page tree, nothing to make the content of
    const bool stripUnlikelys = (flags & FLAG_STRIP_UNLIKELYS) != 0;
    const Node* root = page ? static_cast<const Node*>(page) : dom.get();

    // Stage 1: a snapshot of the elements; removals below do not change what is visited.
    const std::vector<Element*> elements = root->allElements();
    const bool builtinBlocks = holdsBuiltinPattern("divToPElements");
    std::optional<BlockContentIndex> blocks;
    if (builtinBlocks) blocks.emplace(elements, regexps["divToPElements"]);

    std::vector<Element*> toScore;
    for (Element* e : elements) {
        const std::string tag = lowerTag(e);
        if (stripUnlikelys) {
            const std::string matchText = e->attrOr("class") + e->attrOr("id");
            if (matches("unlikelyCandidates", matchText) &&
                !matches("okMaybeItsACandidate", matchText) && tag != "body") {
                if (debug) debugLog("Removing unlikely candidate - " + matchText);
                e->remove();
                continue;
            }
        }
        if (tag == "p" || tag == "td" || tag == "pre") toScore.push_back(e);
        if (tag == "div") {
            const bool holdsBlocks =
                builtinBlocks ? blocks->holdsBlocks(e) : matches("divToPElements", e->innerHTML());
            if (!holdsBlocks) {
                Element* paragraph = dom->createElement("p");
                tree::Status status = paragraph->setInnerHTML(e->innerHTML());
                if (status) status = e->replaceWith(paragraph);
                if (status)
                    toScore.push_back(paragraph);
                else if (debug)
                    debugLog("Could not alter div to p, reverting back to div.: " + status.error);
            }
        }
    }

    // Stage 2: paragraphs score their parents and grandparents. Only attributes change from
    // here to the end of stage 3, so the texts are measured once for both.
    TextMeasures measures(root);
    std::vector<Element*> candidates;
    for (Element* e : toScore) {
        Element* parent = e->parentElement();
        if (!parent) continue;
        Element* grandparent = parent->parentElement();
        const size_t textLength = measures.textLength(e);
        if (textLength < 25) continue;
        if (!parent->hasAttr(kScoreAttribute)) {
            seedScore(parent);
            candidates.push_back(parent);
        }
        if (grandparent && !grandparent->hasAttr(kScoreAttribute)) {
            seedScore(grandparent);
            candidates.push_back(grandparent);
        }
        const int64_t contentScore = 1 + static_cast<int64_t>(measures.commaPieces(e)) +
                                     static_cast<int64_t>(std::min<size_t>(3, textLength / 100));
        parent->setAttr(kScoreAttribute,
                        std::to_string(saturatingAdd(integerScore(parent), contentScore)));
        if (grandparent)
            grandparent->setAttr(
                kScoreAttribute,
                std::to_string(saturatingAdd(integerScore(grandparent), contentScore / 2)));
    }

    // Stage 3: link density scales each candidate's score; the best one is the top candidate.
    Element* top = nullptr;
    float topScore = 0;
    for (Element* c : candidates) {
        const std::string before = c->attrOr(kScoreAttribute);
        const auto s = static_cast<float>(floatingScore(c));
        const float scaled = (1.0f - measures.linkDensity(c)) * s;
        c->setAttr(kScoreAttribute, floatText(scaled));
        if (debug)
            debugLog("Candidate: " + c->tagName() + " (" + c->attrOr("class") + ": " +
                     c->attrOr("id") + ") with score " + before);
        if (!top || truncated(scaled) > truncated(topScore)) {
            top = c;
            topScore = scaled;
        }
    }

    // Stage 4: without a usable top candidate the whole page becomes one.
    if (!top || lowerTag(top) == "body") {
        Element* division = dom->createElement("div");
        Node* holder = page ? static_cast<Node*>(page) : dom.get();
        const std::string whole = page ? page->innerHTML() : dom->outerHTML();
        if (!division->setInnerHTML(whole)) {
            // The page's HTML could not be read back: move its nodes instead, losing nothing.
            for (Node* n : holder->childNodes()) division->appendChild(n);
        }
        holder->removeChildren();
        holder->appendChild(division);
        seedScore(division);
        top = division;
    }

    // Stage 5: the top candidate and its worthwhile siblings make the content.
    Element* content = dom->createElement("div");
    content->setAttr("id", "gleaner-content");
    const double topValue = floatingScore(top);
    const std::vector<Node*> siblings =
        top->parent() ? top->parent()->childNodes() : std::vector<Node*>{};
    const double threshold = std::max(10.0, topValue * 0.2);
    const std::string topClass = top->attrOr("class");
    for (Node* sibling : siblings) {
        Element* se = sibling->asElement();
        if (debug) {
            std::string line = "Looking at sibling node: " + sibling->nodeName() + " ";
            if (se && se->hasAttr(kScoreAttribute))
                line += " with score " + se->attrOr(kScoreAttribute);
            debugLog(line + ")");
        }
        bool append = sibling == top;
        double bonus = 0;
        if (se && !topClass.empty() && se->attrOr("class") == topClass) bonus = topValue * 0.2;
        if (se && se->hasAttr(kScoreAttribute) && floatingScore(se) + bonus >= threshold)
            append = true;
        if (se && lowerTag(se) == "p") {
            const float density = linkDensity(se);
            const std::string text = innerText(se);
            const size_t n = length(text);
            if (n > 80 && density < 0.25f)
                append = true;
            else if (n < 80 && density == 0.0f &&
                     strings::expressionMatches("\\.( |$)", false, text))
                append = true;
        }
        if (!append) continue;
        if (debug) debugLog("Appending node: " + sibling->nodeName());
        Node* toAppend = sibling;
        const std::string upper = upperAscii(sibling->nodeName());
        if (upper != "DIV" && upper != "P") {
            if (debug) debugLog("Altering siblingNode of " + upper + " to div.");
            Element* division = dom->createElement("div");
            division->setAttr("id", se ? se->id() : std::string());
            const tree::Status status = division->setInnerHTML(sibling->outerHTML());
            if (status)
                toAppend = division;
            else if (debug)
                debugLog("Could not alter siblingNode to div, reverting back to original. " +
                         status.error);
        }
        if (Element* e = toAppend->asElement()) e->removeAttr("class");
        content->appendChild(toAppend);
    }

    prepareArticle(content);
    if (length(innerText(content)) > 249) return content;

    // Stage 6: too short; search the page again as it first was, with fewer filters.
    if (!body) body = dom->createElement("body");
    body->setInnerHTML(bodyCache.value_or(std::string()));
    if (flags & FLAG_STRIP_UNLIKELYS) {
        flags &= ~FLAG_STRIP_UNLIKELYS;
        return findArticleContent(body);
    }
    if (flags & FLAG_WEIGHT_CLASSES) {
        flags &= ~(FLAG_STRIP_UNLIKELYS | FLAG_WEIGHT_CLASSES);
        return findArticleContent(body);
    }
    if (flags & FLAG_CLEAN_CONDITIONALLY) {
        flags &= ~(FLAG_STRIP_UNLIKELYS | FLAG_WEIGHT_CLASSES | FLAG_CLEAN_CONDITIONALLY);
        return findArticleContent(body);
    }
    return content;
}

}  // namespace gleaner
