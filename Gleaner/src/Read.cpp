// The extractor object: its state, creation and the run.
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

#include "Internal.h"
#include "Rewrites.h"
#include "gleaner/StringHelpers.h"
#include "gleaner/html/Selector.h"

namespace gleaner {

namespace detail {

// The constructor copies these entries into regexps, and holdsBuiltinPattern compares against the
// text here. Each text is delimited by its first and last "/", so a slash inside, as in
// "replaceFonts", belongs to the expression, and an "i" after the last one ignores case.
const BuiltinPattern kBuiltinPatterns[10] = {
    {"unlikelyCandidates",
     "/combx|comment|community|disqus|extra|header|menu|remark|rss|shoutbox|sidebar|sponsor|"
     "ad-break|agegate|pagination|pager|popup/i"},
    {"okMaybeItsACandidate", "/and|article|body|column|main|shadow|instapaper_body|post/i"},
    {"positive",
     "/article|body|content|entry|hentry|main|page|attachment|pagination|post|text|footnote|"
     "blog|story/i"},
    {"negative",
     "/combx|comment|com-|contact|foot|footer|_nav|masthead|media|meta|outbrain|promo|related|"
     "scroll|shoutbox|sidebar|sponsor|shopping|tags|tool|widget/i"},
    {"divToPElements", "/<(a|blockquote|dl|div|img|ol|p|pre|table|ul)/i"},
    {"replaceBrs", "/(<br[^>]*>[ \\n\\r\\t]*){2,}/i"},
    {"replaceFonts", "/<(/?)font[^>]*>/i"},
    {"normalize", "/\\s{2,}/"},
    {"killBreaks", "/(<br\\s*/?>(\\s|&nbsp;?)*){1,}/"},
    {"video", "/\\/\\/(player\\.|www\\.)?(youtube\\.com|vimeo\\.com|viddler\\.com|twitch\\.tv)/i"},
};

// Compares keys by content, so any equal string finds its entry. An unknown key gives null, which
// callers must test before comparing.
const char* builtinPattern(const char* key) {
    for (const BuiltinPattern& p : kBuiltinPatterns)
        if (std::strcmp(p.key, key) == 0) return p.text;
    return nullptr;
}

// Absent, empty, partly numeric and out-of-range values all read as 0, so "12" gives 12 but "12.5"
// gives 0.
int64_t integerScore(const Element* e) {
    const std::string* v = e->attr(kScoreAttribute);
    if (!v || v->empty()) return 0;
    std::string_view s = *v;
    // std::from_chars accepts a leading "-" but not a "+", so the plus is taken off first.
    if (s[0] == '+') s.remove_prefix(1);
    int64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole value must be used up: for "12px" parsing succeeds but stops at "p", and the
    // result is discarded.
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return out;
}

double floatingScore(const Element* e) {
    const std::string* v = e->attr(kScoreAttribute);
    if (!v || v->empty()) return 0;
    std::string_view s = *v;
    if (s[0] == '+') s.remove_prefix(1);
    double out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // std::from_chars also reads "inf" and "nan" as numbers; the finite test keeps them out of
    // score arithmetic.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out)) return 0;
    return out;
}

std::string floatText(float value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, ec == std::errc() ? end : buf);
    // Whole values come out of to_chars without a point, so 28 becomes "28.0". Text with "e" is
    // already in exponent form, and "i" or "n" marks an infinity or a NaN; none of these may get
    // the suffix.
    if (s.find_first_of(".ein") == std::string::npos) s += ".0";
    return s;
}

// The range tests must come before the cast, because converting an out-of-range double to an
// integer is undefined. So 28.9 gives 28 and -28.9 gives -28, while NaN and both infinities give 0
// instead of a limit.
int64_t truncated(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double top = 9.2233720368547748e18;  // 2^63
    // The largest int64_t has no exact double and would round up to 2^63, so the comparison is
    // made with 2^63 itself and includes equality.
    if (value >= top) return std::numeric_limits<int64_t>::max();
    if (value <= -top) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t out;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return out;
}

// Folds ASCII letters only; the bytes of other UTF-8 characters are left as they are.
std::string lowerTag(const Element* e) {
    std::string s = e->tagName();
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace detail

using namespace detail;

// Fills the pattern table first, because the rewrites below look their patterns up in it. What is
// kept in html is the rewritten text, not the page as given, and dom is parsed from that.
Gleaner::Gleaner(std::string_view pageHtml, std::optional<std::string> pageUrl) {
    for (const BuiltinPattern& p : kBuiltinPatterns) regexps[p.key] = p.text;
    url = std::move(pageUrl);

    // Rewrites of the page text, in this order: spans that hold only white space give way to
    // it, runs of line breaks become paragraph breaks, font elements become spans.
    std::string text = tree::validUtf8(pageHtml);
    text = unwrapWhitespaceSpans(text);
    text = holdsBuiltinPattern("replaceBrs") ? breakRunsToParagraphs(text)
                                             : replacePattern("replaceBrs", text, "</p><p>");
    text = holdsBuiltinPattern("replaceFonts") ? fontsToSpans(text)
                                               : replacePattern("replaceFonts", text, "<$1span>");
    // A page with nothing but white space is replaced by a minimal document, so the parser still
    // gets an element to work on.
    if (tree::trimWhitespace(text).empty()) text = "<html></html>";
    html = std::move(text);

    dom = Document::parse(html, url.value_or(""));
    // Done at creation so that every later reading of the page, general or site-specific, sees
    // code without its table.
    if (dom) flattenCodeTables();
}

Gleaner::~Gleaner() = default;

// Tells whether a hand-written scanner may stand in for the regular expression. An entry that was
// changed or removed gives false, since the scanners know only the built-in text.
bool Gleaner::holdsBuiltinPattern(const char* key) const {
    auto it = regexps.find(key);
    const char* builtin = builtinPattern(key);
    return it != regexps.end() && builtin && it->second == builtin;
}

bool Gleaner::matches(const char* key, std::string_view text) const {
    auto it = regexps.find(key);
    return it != regexps.end() && strings::patternMatches(it->second, text);
}

// A key missing from the table leaves the text as it is, just as matches reports no match for one.
std::string Gleaner::replacePattern(const char* key, std::string_view text,
                                    std::string_view replacement) const {
    auto it = regexps.find(key);
    if (it == regexps.end()) return std::string(text);
    return strings::patternReplace(it->second, text, replacement);
}

// A sink, when set, takes the message in place of standard output; a message never goes to both.
void Gleaner::debugLog(const std::string& message) const {
    if (!debug) return;
    if (debugSink) {
        debugSink(message);
        return;
    }
    std::cout << "* " << ' ' << message << ' ' << '\n' << '\n';
}

// Picks one reading of the page. The canonical address is stored before the choice because the
// developer forum test depends on it, and the question page test comes first when both kinds of
// handling are on. Either special reading may still hand over to runGeneral.
bool Gleaner::parse() {
    if (!dom) return false;

    auto canonicalLinks = dom->select("head > link[rel=canonical]");
    if (!canonicalLinks.empty()) canonical = canonicalLinks.front()->attrOr("href");

    const bool stackExchange = stackExchangeSpecialHandling || allSpecialHandling;
    if (stackExchange) {
        auto bodies = dom->getElementsByTag("body");
        if (!bodies.empty() && bodies.front()->hasClass("question-page"))
            return extractStackExchangeQuestion();
    }
    const bool developerForum = appleDeveloperSpecialHandling || allSpecialHandling;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (developerForum && canonical && canonical->rfind(kDeveloperSite, 0) == 0)
        return extractDeveloperForumThread();
    return runGeneral();
}

// Scripts go before the body is cached, and the cache is taken before prepareDocument changes the
// page. A body cached earlier is kept. success starts as true and is read back at the end, so a
// step in between can still change the result.
bool Gleaner::runGeneral() {
    if (!dom) return false;
    stripScripts(dom.get());
    success = true;
    auto bodies = dom->getElementsByTag("body");
    if (!bodies.empty() && !bodyCache) bodyCache = bodies.front()->innerHTML();
    prepareDocument();

    Element* title = buildTitleElement();
    Element* content = findArticleContent(nullptr);
    assemble(title, content);

    if (title) {
        auto headings = title->select("h1");
        // assemble has already set articleTitle to the whole title element. With exactly one
        // heading it is replaced by a new h1 holding only that heading's text; the title in the
        // overlay stays as built.
        if (headings.size() == 1) {
            Element* fresh = dom->createElement("h1");
            fresh->setText(innerText(headings.front()));
            articleTitle = fresh;
        }
    }
    return success;
}

// Nests title and content in an inner div inside an overlay div, which then becomes the body's
// only child. A null title is left out and also stored as the article title. Without a body the
// result is still kept in articleContent.
void Gleaner::assemble(Element* title, Element* content) {
    Element* overlay = dom->createElement("div");
    Element* inner = dom->createElement("div");
    overlay->setAttr("id", "gleanOverlay");
    inner->setAttr("id", "gleanInner");
    if (title) inner->appendChild(title);
    inner->appendChild(content);
    overlay->appendChild(inner);
    if (body) {
        body->removeChildren();
        body->appendChild(overlay);
        body->removeAttr("style");
    }
    appendFootnotesUnlessEncyclopedia(content);
    articleContent = content;
    articleTitle = title;
}

void Gleaner::appendFootnotesUnlessEncyclopedia(Element* content) {
    // Without a page address the page is not the encyclopedia's; links simply show no host.
    if (convertLinksToFootnotes && !(url && strings::patternMatches(kEncyclopediaPattern, *url)))
        appendFootnotes(content);
}

// Counts in the text of the node, not its markup, and matches do not overlap.
size_t Gleaner::occurrenceCount(std::string_view literal, const Node* in) const {
    return strings::occurrences(innerText(in), literal);
}

}  // namespace gleaner
