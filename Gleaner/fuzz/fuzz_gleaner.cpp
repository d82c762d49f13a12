// The article extractor on a page: the first byte sets the options (light or standard
// cleaning, links to footnotes with an address, the site-specific paths, the forced-paragraph
// revert, the debug lines); the rest is the page. The content it gives is valid UTF-8 HTML that
// parses back into a tree. The measures the passes take of all elements at once are the ones
// they would take of each element on its own.
#include <cstdlib>

#include "Gleaner/src/TextMeasures.h"
#include "gleaner/Read.h"
#include "gleaner/html/Text.h"
#include "fuzz/FuzzEntry.h"

namespace {

size_t commaPieces(std::string_view text) {
    size_t pieces = 0;
    for (size_t i = 0; i < text.size(); ++i) pieces += text[i] != ',' && (i == 0 || text[i - 1] == ',');
    return pieces;
}

void checkMeasures(gleaner::Gleaner& g, const gleaner::Node* root) {
    using M = gleaner::detail::TextMeasures;
    M measures(root);
    for (gleaner::Element* e : root->allElements()) {
        const std::string text = g.innerText(e);
        const auto count = [&](const char* tag) { return e->getElementsByTag(tag).size(); };
        size_t links = 0;
        for (const gleaner::Element* a : e->getElementsByTag("a"))
            links += gleaner::html::graphemeLength(g.innerText(a));
        if (measures.innerText(e) != text ||
            measures.textLength(e) != gleaner::html::graphemeLength(text) ||
            measures.commaPieces(e) != commaPieces(text) || measures.linkLength(e) != links ||
            measures.count(e, M::P) != count("p") || measures.count(e, M::A) != count("a") ||
            measures.count(e, M::Iframe) != count("iframe"))
            std::abort();
    }
}

int fuzzGleaner(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
    gleaner::Gleaner g(page, (options & 2) ? std::optional<std::string>("https://example.org/a/b")
                                           : std::nullopt);
    g.lightClean = (options & 1) == 0;
    g.convertLinksToFootnotes = (options & 2) != 0;
    g.allSpecialHandling = (options & 4) != 0;
    g.revertForcedParagraphElements = (options & 8) == 0;
    if (options & 16) {
        g.debug = true;
        g.debugSink = [](const std::string&) {};
    }
    if (g.dom && size < 4096) checkMeasures(g, g.dom.get());
    if (!g.parse()) return 0;
    if (g.articleContent) {
        const std::string html = g.articleContent->innerHTML();
        if (gleaner::html::validUtf8(html) != html) std::abort();
        (void)g.innerText(g.articleContent);
    }
    if (g.articleTitle) (void)g.articleTitle->outerHTML();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(gleaner, fuzzGleaner)
