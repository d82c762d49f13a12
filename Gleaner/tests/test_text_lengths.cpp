/*
 * Tests the text measures: grapheme counts, white space trimming, UTF-8 repair, host extraction
 * and the per-element lengths of TextMeasures. Expected values come from fixed tables where the
 * answer is easy to state, and from ICU or a direct computation on each element's text where it is
 * not. The last test lies outside the html namespace because it brings together Gleaner,
 * TextMeasures and the html helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "TextMeasures.h"
#include "gleaner/Read.h"
#include "gleaner/html/Text.h"
#include "gleaner/html/Url.h"

namespace gleaner::html {
namespace {

// Counts clusters as the boundaries after the first one. For "e", a combining accent and "t" the
// boundaries are 0, 2 and 3, which gives 2. Empty text has no boundary after the first and gives
// 0.
size_t icuGraphemes(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    it->setText(u);
    size_t n = 0;
    for (int32_t p = it->first(); (p = it->next()) != icu::BreakIterator::DONE;) ++n;
    return n;
}

TEST(TextLengths, GraphemeClusters) {
    const std::pair<const char*, size_t> cases[] = {
        {"", 0},
        {"plain ascii", 11},
        {"e\u0301te\u0301", 3},                 // combining accents
        {"\U0001F1E9\U0001F1EA\U0001F1EB", 2},  // a flag and a lone regional indicator
        {"a\r\nb", 3},
        {"\U0001F469\u200D\U0001F4BB!", 2},  // one emoji sequence
        {"#\uFE0F\u20E3x", 2},               // keycap
    };
    for (auto [text, n] : cases) EXPECT_EQ(graphemeLength(text), n) << text;
}

TEST(TextLengths, GraphemeCountAgreesWithIcuOnMixedText) {
    // The pieces are whole characters, so any mix is valid UTF-8. They are chosen because they
    // join with or split from their neighbours: CR and LF, combining marks, joiners, regional
    // indicators, Hangul letters and a Devanagari consonant with its virama.
    const char* pieces[] = {"a",      "b",      " ",      "\r",         "\n",
                            "\u0301", "\u00e9", "\u200D", "\U0001F1E6", "\U0001F600",
                            "\u0600", "\uFE0F", "\u1100", "\u1161",     "\xEF\xBF\xBD",
                            "\u0915", "\u094D"};
    // The seed is fixed, so a failing string turns up again in the next run. Strings have 0 to 11
    // pieces, the empty one included.
    std::mt19937 rng(51);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        ASSERT_EQ(graphemeLength(s), icuGraphemes(s)) << s;
    }
}

TEST(TextLengths, WhitespaceAndEncoding) {
    EXPECT_EQ(trimWhitespace(" \u00a0\u2028 a b\t\u3000\n"), "a b");
    EXPECT_EQ(trimWhitespace("\u00a0"), "");
    EXPECT_EQ(validUtf8("ok \xc3\xa9"), "ok \xc3\xa9");
    // Bytes that cannot start a character are replaced one by one, and the lead byte cut off at
    // the end gets one replacement of its own.
    EXPECT_EQ(validUtf8("a\xff\xfe b\xc3"), "a\uFFFD\uFFFD b\uFFFD");
    EXPECT_EQ(validUtf8("\xed\xa0\x80x"), "\uFFFD\uFFFD\uFFFDx");  // surrogates are ill-formed
    EXPECT_EQ(validUtf8("\xe2\x82"), "\uFFFD");                    // one truncated sequence
}

TEST(TextLengths, AddressHosts) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.org/a?b#c", "example.org"},
        {"http://user:pw@Example.ORG:8080/x", "Example.ORG"},
        {"//cdn.example.org/x", "cdn.example.org"},
        {"http://[::1]:80/", "::1"},
        {"/relative/path", nullptr},
        {"page.html", nullptr},
        {"mailto:a@b.c", nullptr},
        {"http:///nohost", nullptr},
        {"http://exa mple.org/", nullptr},
        {"http://x.org:port/", nullptr},
    };
    for (auto [address, host] : cases) {
        auto h = urlHost(address);
        if (host)
            EXPECT_EQ(h.value_or("<none>"), host) << address;
        else
            EXPECT_FALSE(h) << address;
    }
}

}  // namespace
}  // namespace gleaner::html

// The measures of every element of a page, taken at once, against each element's own text.
TEST(TextLengths, MeasuresOfAllElementsAreEachElementsOwn) {
    const char* pages[] = {
        // Clusters that run across element boundaries: a family emoji, a flag pair split in
        // two, combining marks and a variation selector at the start of an element.
        "<div><p>a<b>\U0001F468\u200D</b>\U0001F469\u200D\U0001F467 z</p></div>",
        "<div>\U0001F1EB<span>\U0001F1F7\U0001F1E9</span><i>\U0001F1EA</i>x</div>",
        "<p>e<span>\u0301\u0301t</span>\u0915\u094D<b>\u0937</b>\u2764<i>\uFE0F</i></p>",
        "<p>\r<b>\n</b>\u1100<i>\u1161\u11A8</i>\uAC00</p>",
        // White space that is not collapsed, at both ends; commas; links in links.
        "<div>\u00A0\u2003 <p>,a,,b, <a href=x>c,</a>\u00A0</p>\u3000</div><a>d<svg><a>e</a></svg></a>",
        "<table><tr><td>one, two<table><tr><td>three<a href=y>four</a></td></tr></table></td></tr></table>",
        "<ul><li>\xE2\x80</li><li>\xF0\x9F</li><li>\xC3(</li></ul><p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</p>",
    };
    // Lengths cannot simply be added up from the children. In the first page the b element holds
    // one cluster, yet the whole family emoji is also one, so the paragraph "a", emoji, space, "z"
    // measures 4.
    for (const char* html : pages) {
        gleaner::Gleaner g(html);
        ASSERT_TRUE(g.dom) << html;
        gleaner::detail::TextMeasures measures(g.dom.get());
        for (gleaner::Element* e : g.dom->allElements()) {
            const std::string text = g.innerText(e);
            size_t links = 0;
            // A link inside a link is counted again for itself: around "d" with a nested "e", the
            // outer link gives 2 and the inner one 1.
            for (const gleaner::Element* a : e->getElementsByTag("a")) links += gleaner::html::graphemeLength(g.innerText(a));
            EXPECT_EQ(measures.innerText(e), text) << html;
            EXPECT_EQ(measures.textLength(e), gleaner::html::graphemeLength(text)) << html << " " << text;
            // ICU checks the length a second time, so a mistake shared by graphemeLength and
            // TextMeasures would still be noticed.
            EXPECT_EQ(measures.textLength(e), gleaner::html::icuGraphemes(text)) << html << " " << text;
            EXPECT_EQ(measures.linkLength(e), links) << html;
            EXPECT_EQ(measures.commas(e), size_t(std::count(text.begin(), text.end(), ','))) << html;
        }
    }
}
