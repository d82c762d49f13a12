#include <gtest/gtest.h>

#include <chrono>

#include "helpers.h"

namespace textifier {
namespace {

using testing::main_conversion;
using testing::repeat;

// Both conversions of a page, each within a bound that only linear work meets.
void convert_in_time(const std::string& html, const std::function<void(const std::string&)>& check) {
    for (int road = 0; road < 2; ++road) {
        const auto started = std::chrono::steady_clock::now();
        const std::string md = road == 0 ? main_conversion(html) : Textifier::convert_page(html, "");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 60.0) << "road " << road << ", page of " << html.size() << " bytes";
        EXPECT_EQ(valid_utf8(md), md);
        check(md);
    }
}

TEST(BadInput, TruncatedMarkup) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p>abc<a href=\"x", "abc"},
        {"<p>abc<div", "abc"},
        {"<p>text</p", "text"},
        {"<p>kept<!-- never closed", "kept"},
        {"<p>kept<script>never closed", "kept"},
        {"<table><tr><td>cell", "cell"},
        {"<ul><li>one<li>two", "two"},
    };
    for (const auto& c : cases)
        convert_in_time(c.first, [&, html = c.first, text = c.second](const std::string& md) {
            EXPECT_NE(md.find(text), std::string::npos) << html << " -> " << md;
        });
}

TEST(BadInput, EmptyAndBrokenEncodings) {
    EXPECT_EQ(main_conversion(""), "\n");
    EXPECT_EQ(Textifier::convert_page("", ""), "\n");
    convert_in_time("<p>a\xff\xfe b\xc3</p>", [](const std::string& md) {
        EXPECT_NE(md.find("a\uFFFD\uFFFD b\uFFFD"), std::string::npos) << md;
    });
    convert_in_time(std::string("<p>a\0b</p>", 11), [](const std::string& md) {
        EXPECT_NE(md.find('a'), std::string::npos);
    });
    convert_in_time("<p>&#x110000;&#xD800;&#55296;&#99999999999;&#0;</p>",
                    [](const std::string& md) {
                        EXPECT_NE(md.find("\uFFFD\uFFFD\uFFFD\uFFFD"), std::string::npos) << md;
                    });
}

// References past the range of a 32-bit number: each is one U+FFFD, and no text after it is lost
// or changed, in text, in an attribute and in a title.
TEST(BadInput, ReferencesPastAnIntStandForOneReplacement) {
    const std::pair<std::string, std::string> cases[] = {
        {"<p>a&#x80000000;b</p>", "a\uFFFDb"},
        {"<p>a&#x80000041;b</p>", "a\uFFFDb"},
        {"<p>a&#7777700000b</p>", "a\uFFFDb"},
        {"<p>a&#X0000FFFFFFFFFFFFFFFFFFFF;b &#1114111;</p>", "a\uFFFDb \U0010FFFF"},
        {"<p><img alt=\"x&#7777700000;y\" src=\"p.png\"></p>", "x\uFFFDy"},
    };
    for (const auto& [html, text] : cases)
        convert_in_time(html, [&](const std::string& md) {
            EXPECT_NE(md.find(text), std::string::npos) << html << " -> " << md;
        });
}

TEST(BadInput, AMillionCharacterReferences) {
    convert_in_time("<p>" + repeat("&#x41;&amp;", 1000000) + "</p>", [](const std::string& md) {
        EXPECT_NE(md.find(repeat("A&", 1000)), std::string::npos);
        EXPECT_GE(md.size(), 2000000u);
    });
}

TEST(BadInput, TenMegabyteTextNodes) {
    convert_in_time("<p>" + repeat("word ", 2000000) + "</p>", [](const std::string& md) {
        EXPECT_GE(md.size(), 9000000u);
    });
    // Text that makes backtracking patterns rescan: runs of blank lines, and the starts of
    // links, headings and footnote definitions that never finish. A megabyte of each would take
    // hours if any pass were quadratic.
    for (std::string_view piece : {"\n \n", "*[", "# ", "[^", "[^a]: ", "1.\n", "**["})
        convert_in_time("<p>" + repeat(piece, 1000000 / piece.size()) + "</p>",
                        [](const std::string& md) { EXPECT_FALSE(md.empty()); });
}

TEST(BadInput, NestingDoesNotMultiplyTheOutput) {
    // Quote marks and list indentation stop growing after a few dozen levels.
    const std::string quotes = repeat("<blockquote>", 500) + repeat("<p>x</p>", 2000);
    const std::string lists = repeat("<ul><li>", 500) + repeat("<li>x</li>", 2000);
    const std::string pre = repeat("<ul><li>", 500) + "<pre>" + repeat("x\n", 2000) + "</pre>";
    for (const std::string* page : {&quotes, &lists, &pre}) {
        for (const std::string& md : {main_conversion(*page), Textifier::convert_page(*page, "")}) {
            EXPECT_LT(md.size(), 400000u);
            EXPECT_NE(md.find('x'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace textifier
