/*
 * Pins down the option values a new Textifier starts with, the contents of its static character
 * tables, and the results of several ways into a conversion. The same small pages go through
 * convert_page_with_options, convert_page and the conversion helpers, so differences in breaks,
 * marks and links between them show up. Later tests lean on the defaults: a Textifier built by
 * hand starts in gdoc_mode, and unicode_literal decides whether typographic characters are kept.
 * The tables are checked against each other as well as by sample, so an entry added to one needs
 * its partner in the other.
 */
#include <gtest/gtest.h>

#include "helpers.h"

namespace textifier {
namespace {

TEST(Textifier, DefaultsAfterConstruction) {
    Textifier t;
    EXPECT_TRUE(t.unicode_literal);
    EXPECT_FALSE(t.escape_all);
    EXPECT_TRUE(t.links_after_paragraph);
    EXPECT_EQ(t.body_width, 0);
    EXPECT_TRUE(t.skip_internal_links);
    EXPECT_TRUE(t.inline_links);
    EXPECT_EQ(t.google_list_indent, 36);
    EXPECT_FALSE(t.ignore_links);
    EXPECT_FALSE(t.ignore_images);
    EXPECT_FALSE(t.ignore_emphasis);
    EXPECT_TRUE(t.hide_strikethrough);
    EXPECT_TRUE(t.gdoc_mode);
    EXPECT_EQ(t.bullet_mark, "-");
    EXPECT_EQ(t.emphasis_mark, "_");
    EXPECT_EQ(t.strong_mark, "**");
    EXPECT_EQ(t.baseurl, "");
    // The base URL is the second constructor argument; leaving it out gives an empty string, as
    // the line above shows.
    EXPECT_EQ(Textifier(std::nullopt, "http://b").baseurl, "http://b");
}

TEST(Textifier, CharacterTables) {
    const auto& entities = Textifier::entity_codepoints();
    EXPECT_EQ(entities.size(), 252u);
    const std::pair<const char*, int32_t> known[] = {
        {"AElig", 198}, {"zwnj", 8204}, {"nbsp", 160}, {"amp", 38},   {"lt", 60},
        {"gt", 62},     {"quot", 34},   {"yuml", 255}, {"Omega", 937}, {"euro", 8364},
        {"diams", 9830}, {"sigmaf", 962}};
    for (auto [name, code] : known) EXPECT_EQ(entities.at(name), code) << name;
    // The apostrophe name is absent here, yet named_reference_text resolves it, so that name does
    // not get its answer from this table.
    EXPECT_EQ(entities.count("apos"), 0u);
    EXPECT_EQ(entities.count("Amp"), 0u);  // names are case-sensitive

    const auto& fallbacks = Textifier::ascii_fallbacks();
    EXPECT_EQ(fallbacks.size(), 38u);
    // The no-break space falls back to a marker, not to a plain space, because the choice between
    // U+00A0 and a space is made only in finish_output.
    EXPECT_EQ(fallbacks.at("nbsp"), "&vt_nbsp_placeholder;");
    EXPECT_EQ(fallbacks.at("rarr"), "->");
    // An empty fallback is a real entry that writes nothing, whereas a missing name would make
    // at() throw.
    EXPECT_EQ(fallbacks.at("lrm"), "");

    const auto& by_code = Textifier::unifiable_n();
    // One fewer than the names, since code point 160 is left out: 38 - 1 = 37. With the loop
    // below, this also catches a code entry that has no named fallback.
    EXPECT_EQ(by_code.size(), 37u);
    EXPECT_EQ(by_code.count(160), 0u);
    EXPECT_EQ(by_code.at(8220), "\"");
    EXPECT_EQ(by_code.at(229), "a");
    // Every fallback but the no-break space has its code point entry.
    for (const auto& [name, text] : fallbacks) {
        if (name != "nbsp") {
            EXPECT_EQ(by_code.at(entities.at(name)), text) << name;
        }
    }
}

TEST(Textifier, OptionsEntryReplacesTypographicMarks) {
    const std::string page = "<p>\u201cquoted\u201d and \u2018single\u2019 \u2013 \u2014</p>";
    // Both dashes become the same two hyphens here, so the en and em dash can no longer be told
    // apart; the other conversion keeps the characters.
    EXPECT_EQ(testing::main_conversion(page), "\n\n\"quoted\" and 'single' -- --\n");
    EXPECT_EQ(testing::gdoc_conversion(page),
              "__BR__\n\u201cquoted\u201d and \u2018single\u2019 \u2013 \u2014\n");
}

TEST(Textifier, OptionsEntryMarksAndTheOptionsItLeavesAlone) {
    const char* page = "<p><em>a</em> <strong>b</strong> <a href=\"u\">c</a></p>";
    Textifier asterisks;
    EXPECT_EQ(asterisks.convert_page_with_options("", page, false, false, false, false, true,
                                                  true, 0, 36, false, false),
              "\n\n*a* __b__ [c](u)\n");
    // Without asterisk emphasis the marks set beforehand stay; so do other options.
    Textifier custom;
    custom.emphasis_mark = "~";
    custom.inline_links = false;
    // The reference list at the end shows that inline_links, set to false beforehand, survived the
    // call. The entry must not reset options that it has no argument for.
    EXPECT_EQ(custom.convert_page_with_options("", page, false, false, false, false, false,
                                               false, 0, 36, false, false),
              "\n\n~a~ **b** [c][1]\n\n\n[1]: u\n\n");
}

TEST(Textifier, FetchServiceMainConversion) {
    const std::pair<const char*, const char*> cases[] = {
        {"<ol start=\"5\"><li>a</li><li>b</li></ol>", "\n5. a\n6. b\n"},
        {"a<br>b", "a__BR__\nb\n"},
        {"<p><a href=\"http://h/x\">a</a> <a href=\"http://h/x\">b</a></p><p>c</p>",
         "\n\n[a][1] [b][1]\n\n\n[1]: http://h/x\n\nc\n"},
        {"<p>x<sup id=\"fnref:2\"><a href=\"#fn:2\">2</a></sup></p>", "\n\nx[^2]\n"},
        {"<p>a &lt;b&gt; c</p>", "\n\na &lt;b&gt; c\n"},
    };
    for (auto [html, md] : cases) EXPECT_EQ(testing::main_conversion(html), md) << html;
}

TEST(Textifier, PageEntryKeepsTheBreakMarkerAndRepairsMarkup) {
    EXPECT_EQ(Textifier::convert_page("<p>a<br>b</p>", ""), "__BR__\na__BR__\nb\n");
    // The parser closes the open element at the end of the page, so the closing mark is still
    // written.
    EXPECT_EQ(testing::inline_conversion("<b>bold"), "**bold**\n");
    // A heading wrapped in a link becomes a heading with a link; emphasis moves into links.
    EXPECT_EQ(testing::main_conversion("<a href=\"http://h/p\"><h2>Title</h2></a>"
                                       "<p><strong><a href=\"http://h/q\">Q</a></strong></p>"),
              "\n\n## [Title][1]\n\n\n[1]: http://h/p\n\n[**Q][2]**\n\n\n[2]: http://h/q\n\n");
}

}  // namespace
}  // namespace textifier
