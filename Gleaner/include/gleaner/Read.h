// The article extractor. One Gleaner reads one page: create it with the page's HTML, set
// options, call parse() once, then read articleTitle, canonical and articleContent.
//
// The extractor works on its own copy of the page (dom) and changes it in place. The element
// pointers it hands out belong to dom and stay valid as long as the Gleaner does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gleaner/html/Node.h"

namespace gleaner {

using Document = html::Document;
using Element = html::Element;
using Node = html::Node;

class Gleaner {
  public:
    explicit Gleaner(std::string_view pageHtml, std::optional<std::string> pageUrl = std::nullopt);
    ~Gleaner();
    Gleaner(const Gleaner&) = delete;
    Gleaner& operator=(const Gleaner&) = delete;

    // --- state, in declaration order ----------------------------------------------------------
    std::string version = "1.0-single-page";
    bool convertLinksToFootnotes = false;
    bool revertForcedParagraphElements = true;
    Element* articleTitle = nullptr;
    Element* articleContent = nullptr;
    // The page's tree; none when the page could not be made into one.
    std::unique_ptr<Document> dom;
    std::optional<std::string> url;
    std::string html;  // the page text after the creation rewrites
    bool debug = false;
    bool lightClean = true;
    std::optional<std::string> canonical;
    bool allSpecialHandling = false;
    bool githubSpecialHandling = false;  // kept for callers; the code-table pass always runs
    bool stackExchangeSpecialHandling = false;
    bool acceptedAnswerOnly = false;
    bool includeAnswerComments = false;
    int64_t minimumAnswerUpvotes = 0;  // 0: no minimum
    bool appleDeveloperSpecialHandling = false;
    Element* body = nullptr;
    std::optional<std::string> bodyCache;
    int64_t flags = 7;
    static constexpr int64_t FLAG_STRIP_UNLIKELYS = 1;
    static constexpr int64_t FLAG_WEIGHT_CLASSES = 2;
    static constexpr int64_t FLAG_CLEAN_CONDITIONALLY = 4;
    bool success = false;
    std::map<std::string, std::string> regexps;

    // Receives each debug message while debug is on; unset, messages go to standard output.
    std::function<void(const std::string&)> debugSink;

    // --- the run ------------------------------------------------------------------------------
    bool parse();

    // --- candidate scoring and content assembly -----------------------------------------------
    Element* findArticleContent(Element* page = nullptr);
    std::string innerText(const Node* node) const;
    float linkDensity(const Element* element) const;
    int classWeight(const Element* element) const;
    void seedScore(Element* element) const;

    // --- cleaning -----------------------------------------------------------------------------
    void prepareDocument();
    void stripScripts(Node* from) const;
    void prepareArticle(Element* content);
    void stripStyleAttributes(Element* element) const;
    void collapseBreaks(Element* element) const;
    void revertForcedParagraphs(Element* element) const;
    void removeTag(std::string_view tag, Element* element) const;
    void pruneTag(std::string_view tag, Element* element) const;
    void pruneHeaders(Element* element) const;

    // --- site-specific extraction -------------------------------------------------------------
    void flattenCodeTables();
    bool extractStackExchangeQuestion();
    bool extractDeveloperForumThread();

    // --- title and footnotes ------------------------------------------------------------------
    Element* buildTitleElement();
    void appendFootnotes(Element* content);

    // --- kept for callers ---------------------------------------------------------------------
    bool isFlagActive(int64_t bits) const { return (bits & flags) > 0; }
    void addFlag(int64_t bits) { flags |= bits; }
    void removeFlag(int64_t bits) { flags &= ~bits; }
    size_t occurrenceCount(std::string_view literal, const Node* in) const;
    void appendFootnotesUnlessEncyclopedia(Element* content);

    void debugLog(const std::string& message) const;

  private:
    bool matches(const char* key, std::string_view text) const;
    bool holdsBuiltinPattern(const char* key) const;
    std::string replacePattern(const char* key, std::string_view text,
                               std::string_view replacement) const;
    bool runGeneral();
    void assemble(Element* title, Element* content);
    // Lengths of an element's text and of its links' texts, as linkDensity counts them.
    std::pair<size_t, size_t> textAndLinkLengths(const Element* element) const;
};

}  // namespace gleaner
