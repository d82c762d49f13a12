/*
 * Holds the media tag check, VTHoldsMediaTag, to the regular expression it has to agree with,
 * first on chosen edge cases and then on random texts built from tag fragments.
 */
#include <gtest/gtest.h>

#include <QString>
#include <random>

#include "app/pipeline/MediaTags.h"

namespace {

bool byPattern(const QString& text) { return VTMediaTagPattern().firstMatch(text).has_value(); }

}  // namespace

TEST(MediaTags, FoundAsThePatternFindsThem) {
    const struct { const char16_t* text; bool holds; } cases[] = {
        {u"", false},
        {u"<p>words only</p>", false},
        {u"<img src=a.png>", true},
        {u"<IMG SRC=a.png>", true},
        {u"text <Svg>", true},
        {u"<svg", true},                  // the end of the text is a word boundary
        {u"<imgx src=a>", false},         // a longer name is not the tag
        {u"<img_ a>", false},
        {u"<img1>", false},
        {u"< img>", false},
        {u"<video-js>", true},            // '-' ends the word
        {u"&lt;img&gt;", false},
        {u"<figcaption><figure>", true},
        {u"<\u017Fvg>", true},            // the long s folds to s
        {u"<svg\u00E9>", false},          // a letter outside ASCII continues the word
        {u"<svg\u00A0>", true},           // a no-break space ends it
        {u"<i\u0307mg>", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(VTHoldsMediaTag(text), c.holds) << text.toStdString();
        // The line above fixes the meaning and this one the agreement; alone, this one would still
        // pass if both sides changed alike.
        EXPECT_EQ(VTHoldsMediaTag(text), byPattern(text)) << text.toStdString();
    }
}

TEST(MediaTags, RandomTextsAgreeWithThePattern) {
    // Some names come in halves, so "pictur" + "e" or "vid" + "eo" makes a tag only when the draws
    // fall together. U+212A is the Kelvin sign, which folds to k.
    const QStringList pieces = {"<",   "img", "IMG",  "Svg",  "figure", "pictur", "e",  "embed",
                                "obj", "ect", " ",    "_",    "1",      ">",      "x",  "-",
                                "\u017F", "\u00E9", "\u212A", "canvas", "<iframe", "\n", "vid", "eo"};
    // The fixed seed repeats the same engine sequence on each run, so a mismatch can be
    // reproduced.
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1), length(1, 12);
    int holding = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        const bool expected = byPattern(text);
        holding += expected;
        ASSERT_EQ(VTHoldsMediaTag(text), expected) << text.toStdString();
    }
    // Agreement would mean little if nearly all texts fell on one side, so between 5% and 95% of
    // the 20000 must hold a tag. Changing the pieces or lengths can shift this share.
    EXPECT_GT(holding, 1000);
    EXPECT_LT(holding, 19000);
}
