// Both Fountain parsers and the HTML renderer. The renderer's only markup is its own: every tag
// in the page is one it writes, whatever the script holds.
#include <cstdlib>
#include <string_view>

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/SPHTMLScript.h"
#include "Screenplay/ScreenplayParser.h"
#include "Screenplay/fuzz/FuzzText.h"
#include "fuzz/FuzzEntry.h"

namespace {

bool isOwnTag(std::u16string_view name) {
    static constexpr std::u16string_view kTags[] = {
        u"article", u"section", u"div", u"p", u"span", u"aside", u"br", u"em", u"strong", u"u",
        u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
    for (std::u16string_view t : kTags)
        if (name == t) return true;
    return false;
}

void checkMarkup(const sptext::String& html) {
    for (std::size_t at = html.find(u'<'); at != sptext::String::npos; at = html.find(u'<', at + 1)) {
        std::size_t p = at + 1;
        if (p < html.size() && html[p] == u'/') ++p;
        std::size_t end = p;
        while (end < html.size() && ((html[end] >= u'a' && html[end] <= u'z') ||
                                     (html[end] >= u'0' && html[end] <= u'9')))
            ++end;
        if (!isOwnTag(std::u16string_view(html).substr(p, end - p))) std::abort();
        if (end >= html.size() || (html[end] != u'>' && html[end] != u' ')) std::abort();
    }
}

int fuzzFountain(const uint8_t* data, size_t size) {
    const sptext::String text = spfuzz::scriptText(data, size);
    (void)ScreenplayParser::parseTitlePageOfString(text);
    (void)ScreenplayParser::parseBodyOfString(text);
    SPHTMLScript renderer(SPScript::initWithString(text));
    checkMarkup(renderer.html());
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(fountain, fuzzFountain)
