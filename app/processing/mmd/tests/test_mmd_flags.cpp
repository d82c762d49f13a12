// The flags for raw HTML, e-mail addresses, heading sections and emphasis, and French quotes.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;
using namespace mmd;

// The flags are OR-ed together into one unsigned long, so each needs a bit of its own. The literal
// shifts pin the numbers themselves, which tests using only the names would not notice changing.
TEST(MmdFlags, ValuesAsMultiMarkdownNumbersThem) {
    EXPECT_EQ(EXT_FILTER_STYLES, 1UL << 7);
    EXPECT_EQ(EXT_FILTER_HTML, 1UL << 8);
    EXPECT_EQ(EXT_OBFUSCATE, 1UL << 11);
    EXPECT_EQ(EXT_HEADINGSECTION, 1UL << 16);
    EXPECT_EQ(EXT_NO_STRONG, 1UL << 18);
    EXPECT_EQ(EXT_NO_EMPH, 1UL << 19);
}

TEST(MmdFlags, WhatEachFlagChanges) {
    const char* raw = "<div>block</div>\n\n<style>p{}</style>\n\nA <b>bold</b> word.";
    struct FlagCase {
        unsigned long flags;
        const char* text;
        const char* expected;
    };
    for (const FlagCase& c : {
             FlagCase{0, raw, "<div>block</div>\n<style>p{}</style>\n<p>A <b>bold</b> word.</p>\n"},
             FlagCase{EXT_FILTER_HTML, raw, "<style>p{}</style>\n<p>A bold word.</p>\n"},
             FlagCase{EXT_FILTER_STYLES, raw, "<div>block</div>\n<p>A <b>bold</b> word.</p>\n"},
             FlagCase{EXT_OBFUSCATE, "<me@x.io> [w](http://w.org)",
                      "<p><a href=\"&#109;&#97;&#105;&#108;&#116;&#111;&#58;&#109;&#101;&#64;&#120;"
                      "&#46;&#105;&#111;\">&#109;&#101;&#64;&#120;&#46;&#105;&#111;</a> "
                      "<a href=\"http://w.org\">w</a></p>\n"},
             FlagCase{
                 EXT_HEADINGSECTION, "Intro\n\n# A\n\n## B\n\n> # Quoted\n\n# C\n\nEnd",
                 "<p>Intro</p>\n<section>\n<h1 id=\"a\">A</h1>\n<section>\n<h2 id=\"b\">B</h2>\n"
                 "<blockquote>\n<h1 id=\"quoted\">Quoted</h1>\n</blockquote>\n</section>\n"
                 "</section>\n<section>\n<h1 id=\"c\">C</h1>\n<p>End</p>\n</section>\n"},
             FlagCase{EXT_NO_STRONG, "**s** *e*", "<p>s <em>e</em></p>\n"},
             FlagCase{EXT_NO_EMPH, "**s** *e*", "<p><strong>s</strong> e</p>\n"},
         }) {
        // A failure prints the flags as a number, such as 256 for EXT_FILTER_HTML.
        EXPECT_EQ(html(c.text, kPreview | c.flags), c.expected) << c.flags;
    }
}

TEST(MmdFlags, FrenchQuotesTakeNoBreakSpaces) {
    // The first line is metadata, so it picks the quote style without appearing in the output.
    EXPECT_EQ(html("Quotes Language: french\n\n\"Oui\" et 'non'", kPreview | EXT_SMART),
              QString::fromUtf8("<p>«\u00a0Oui\u00a0» et ‹\u00a0non\u00a0›</p>\n"));
}
