/*
 * Feeds small inputs to Textifier's style helpers and compares the results with literal values.
 * Two tests pin how declaration text and style sheets become maps, one pins how those maps combine
 * with a parent style, and the rest hand-build Style maps or attributes and check what is read
 * from them. The helpers are called as static functions except in the list depth test, which needs
 * an object because it changes google_list_indent. The loops stream the input into the failure
 * message, so a failing table row can be told from its neighbours.
 */
#include <gtest/gtest.h>

#include "textifier/textifier.h"

namespace textifier {
namespace {

using T = Textifier;

TEST(StyleOperations, SpacesOnlyAndHeadingLevel) {
    EXPECT_TRUE(T::is_spaces_only("   "));
    EXPECT_TRUE(T::is_spaces_only(""));
    EXPECT_FALSE(T::is_spaces_only(" a "));
    EXPECT_FALSE(T::is_spaces_only("\t"));

    // The level is the single digit from 1 to 9 after a lower-case "h", so "h9" counts although
    // HTML stops at h6. 0 doubles as "not a heading", which is why "h0" and "hr" look alike.
    const std::pair<const char*, int> levels[] = {{"h1", 1}, {"h9", 9}, {"h0", 0}, {"hr", 0},
                                                  {"H1", 0}, {"h10", 0}, {"", 0}, {"p", 0}};
    for (auto [tag, level] : levels) EXPECT_EQ(T::heading_level(tag), level) << tag;
}

TEST(StyleOperations, ParseInlineStyle) {
    // The name ends at the first colon after it and the rest is the value, further colons
    // included, while a colon ahead of the name is passed over: "a::b" gives ":b" but ":a:b" gives
    // a = "b". A later declaration of the same name wins, and letter case is kept.
    const std::pair<const char*, Style> cases[] = {
        {"color: red; font-weight:bold", {{"color", "red"}, {"font-weight", "bold"}}},
        {"a:b:c", {{"a", "b:c"}}},
        {"a::b", {{"a", ":b"}}},
        {":a:b", {{"a", "b"}}},
        {"color: red; color: blue", {{"color", "blue"}}},
        {" ;; ", {}},
        {"Color: RED", {{"Color", "RED"}}},
        {"color:;: red; x", {}},                         // one-part declarations are skipped
        {"font-family: Courier New ;", {{"font-family", "Courier New"}}},
        {"\tmargin-left:\n36pt", {{"margin-left", "36pt"}}},
    };
    for (const auto& [text, style] : cases) EXPECT_EQ(T::parse_inline_style(text), style) << text;
}

TEST(StyleOperations, ParseStyleSheet) {
    EXPECT_EQ(T::parse_style_sheet(".c1{font-weight:bold} .c2 {color:red}"),
              (StyleSheet{{".c1", {{"font-weight", "bold"}}}, {".c2", {{"color", "red"}}}}));
    EXPECT_EQ(T::parse_style_sheet("@import url(x.css);"), StyleSheet{});
    EXPECT_EQ(T::parse_style_sheet("a{b{c}"), (StyleSheet{{"a", {}}}));
    // The piece with a second brace pair gives no entry for "a", and parsing still goes on to "b".
    EXPECT_EQ(T::parse_style_sheet("a{}{x:y} b{c:d}"), (StyleSheet{{"b", {{"c", "d"}}}}));
    // A repeated selector replaces the earlier entry instead of merging with it, so x is gone.
    EXPECT_EQ(T::parse_style_sheet("a{x:1} a{y:2}"), (StyleSheet{{"a", {{"y", "2"}}}}));
}

TEST(StyleOperations, ResolveElementStyle) {
    const Style parent{{"color", "red"}};
    EXPECT_EQ(T::resolve_element_style({{"style", "font-weight: bold; font-style: italic"}}, {},
                                       parent),
              (Style{{"color", "red"}, {"font-weight", "bold"}, {"font-style", "italic"}}));
    EXPECT_EQ(T::resolve_element_style({}, {}, parent), parent);
    // The class entry is stored under its name without the dot, and c2, which the sheet does not
    // hold, adds nothing.
    EXPECT_EQ(T::resolve_element_style({{"class", "c1 c2"}}, {{".c1", "x"}}, parent),
              (Style{{"color", "red"}, {"c1", "x"}}));
    // Inline declarations win over the parent's and the class entries.
    EXPECT_EQ(T::resolve_element_style({{"class", "c1"}, {"style", "c1: y; color: blue"}},
                                       {{".c1", "x"}}, parent),
              (Style{{"color", "blue"}, {"c1", "y"}}));
}

TEST(StyleOperations, ListKindsEmphasisAndFixedWidth) {
    for (const char* ul : {"disc", "circle", "square", "none"})
        EXPECT_EQ(T::list_tag_for_style(Style{{"list-style-type", ul}}), "ul") << ul;
    // The match is exact, so "Disc" with a capital falls to the default "ol", as does a style
    // without the property.
    for (const char* ol : {"decimal", "Disc"})
        EXPECT_EQ(T::list_tag_for_style(Style{{"list-style-type", ol}}), "ol") << ol;
    EXPECT_EQ(T::list_tag_for_style(Style{}), "ol");

    // The order of the result is fixed as decoration, font style, weight, whatever order the style
    // was written in. The weight is passed on as text, so "700" stays "700".
    EXPECT_EQ(T::emphasis_values_of_style(
                  Style{{"font-weight", "bold"}, {"text-decoration", "underline"}}),
              (std::vector<std::string>{"underline", "bold"}));
    EXPECT_EQ(T::emphasis_values_of_style(
                  Style{{"font-weight", "700"}, {"font-style", "italic"},
                        {"text-decoration", "line-through"}}),
              (std::vector<std::string>{"line-through", "italic", "700"}));

    EXPECT_TRUE(T::uses_fixed_width_font(Style{{"font-family", "Courier New"}}));
    EXPECT_TRUE(T::uses_fixed_width_font(Style{{"font-family", "Consolas"}}));
    // The whole value must match: case, quotes and a list of fallback fonts each prevent it.
    for (const char* no : {"courier new", "'Courier New'", "Consolas, monospace"})
        EXPECT_FALSE(T::uses_fixed_width_font(Style{{"font-family", no}})) << no;
    EXPECT_FALSE(T::uses_fixed_width_font(Style{}));
}

TEST(StyleOperations, OrderedListStart) {
    // The result is how far the list start lies past 1, so " 5 " gives 4, and it never drops below
    // 0. The smallest 64-bit value checks that taking 1 away does not wrap round to a huge
    // positive start.
    const std::pair<const char*, int64_t> cases[] = {
        {" 5 ", 4}, {"+7", 6}, {"1", 0}, {"0", 0}, {"-3", 0}, {"x", 0}, {"5x", 0}, {"", 0},
        {"\u00a0 12\n", 11},                               // wide white space is trimmed
        {"9223372036854775807", 9223372036854775806},
        {"-9223372036854775808", 0},
        {"99999999999999999999", 0},                       // beyond 64 bits
    };
    for (auto [start, n] : cases)
        EXPECT_EQ(T::ordered_list_start({{"start", start}}), n) << start;
    EXPECT_EQ(T::ordered_list_start({}), 0);
}

TEST(StyleOperations, ListDepthFromMargin) {
    Textifier t;
    // Whole points are divided by the indent and cut toward zero; the results fit an indent of 36,
    // as 108 / 36 = 3 and 35 / 36 = 0. Text that is not an integer followed by "pt" gives 0.
    const std::pair<const char*, int64_t> cases[] = {
        {"72pt", 2}, {"36pt", 1}, {"108pt", 3}, {"35pt", 0}, {"-72pt", -2},
        {"0", 0}, {"", 0}, {"1.5pt", 0}, {"pt", 0}, {"36", 0},
    };
    for (auto [margin, depth] : cases)
        EXPECT_EQ(t.list_depth_from_style(Style{{"margin-left", margin}}), depth) << margin;
    EXPECT_EQ(t.list_depth_from_style(Style{}), 0);
    // An indent of 0 must not reach the division.
    t.google_list_indent = 0;
    EXPECT_EQ(t.list_depth_from_style(Style{{"margin-left", "72pt"}}), 0);
    t.google_list_indent = -1;
    // The smallest 64-bit value divided by -1 has no 64-bit result and would be undefined
    // behaviour, so 0 is expected here too.
    EXPECT_EQ(t.list_depth_from_style(Style{{"margin-left", "-9223372036854775808pt"}}), 0);
}

}  // namespace
}  // namespace textifier
