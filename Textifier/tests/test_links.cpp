/*
 * Checks how links, images, footnotes and abbreviations are written, either inline or as numbered
 * references with a list of targets. With reference links, a number is given out when the link is
 * met, and its line is written after the paragraph or at the end of the page, depending on
 * links_after_paragraph. Once written, a line is no longer shared, so a later link to the same
 * target starts a new number. Targets are filtered before either form is chosen, so a refused
 * target leaves just its text and no list entry. Footnote marks and definitions take their labels
 * from element ids instead.
 */
#include <gtest/gtest.h>

#include "helpers.h"

namespace textifier {
namespace {

using testing::inline_conversion;
using testing::main_conversion;

TEST(Links, ReferenceLinksShareNumbersUntilTheirListIsWritten) {
    EXPECT_EQ(main_conversion("<p><a href=\"http://h/x\">one</a> and "
                              "<a href=\"http://h/x\">two</a></p><p>next</p>"),
              "\n\n[one][1] and [two][1]\n\n\n[1]: http://h/x\n\nnext\n");
    // After the flush the same target gets a new number.
    EXPECT_EQ(main_conversion("<p><a href=\"http://h/x\">a</a></p><p><a href=\"http://h/x\">b</a></p>"),
              "\n\n[a][1]\n\n\n[1]: http://h/x\n\n[b][2]\n\n\n[2]: http://h/x\n\n");
    // Without flushing after paragraphs every reference waits for the end.
    EXPECT_EQ(main_conversion("<p><a href=\"http://h/x\">a</a></p><p>b</p>",
                              [](Textifier& t) { t.links_after_paragraph = false; }),
              "\n\n[a][1]\n\nb\n\n\n[1]: http://h/x\n\n");
}

TEST(Links, ReferenceLines) {
    // The title is part of what makes two references equal: the same href with and without a title
    // gets numbers 1 and 2.
    EXPECT_EQ(main_conversion("<p><a href=\"u\" title=\"T\">a</a> <a href=\"u\">b</a></p>"),
              "\n\n[a][1] [b][2]\n\n\n[1]: u \"T\"\n[2]: u\n\n");
    EXPECT_EQ(main_conversion("<p><a href=\"//c/x\">a</a><a href=\"/p\">b</a>"
                              "<a href=\"a b\">c</a></p>"),
              "\n\n[a][1][b][2][c][3]\n\n\n[1]: https://c/x\n[2]: http://h/p\n[3]: a+b\n\n");
    // A title cannot end its quotes early nor carry markup.
    EXPECT_EQ(main_conversion("<p><a href=\"u\" title='a\" &lt;b&gt;'>t</a></p>"),
              "\n\n[t][1]\n\n\n[1]: u \"a&quot; &lt;b&gt;\"\n\n");
    // A link with an empty href keeps its brackets and gets no line.
    EXPECT_EQ(main_conversion("<p><a href=\"\">t</a></p>"), "\n\n[t][1]\n\n\n\n");
}

TEST(Links, InlineLinksImagesAndInternalTargets) {
    // Parentheses in a target are escaped, or the one in "p(1)" could end the link early. An image
    // without a source writes nothing, not even its alt text.
    const std::pair<const char*, const char*> cases[] = {
        {"<p><a href=\"page\">Go</a></p>", "\n\n[Go](page)\n"},
        // Brackets of the text are its words, never a link of their own inside it.
        {"<p><a href=\"p(1)\">a [b]</a></p>", "\n\n[a \\[b\\]](p\\(1\\))\n"},
        {"<a href=\"p\"><img src=\"i.png\" alt=\"A\"></a>", "[![A](i.png)](p)\n"},
        {"<p><img src=\"i.png\" alt=\"a [b] <c>\"></p>", "\n\n![a \\[b\\] &lt;c&gt;](i.png)\n"},
        {"<p><img alt=\"no source\"></p>", "\n"},
        {"<p><a href=\"#sec\">go</a> <a name=\"x\">here</a></p>", "\n\ngo here\n"},
        {"<p><a href=\"page\">page</a></p>", "\n\n[page](page)\n"},  // relative: a normal link
    };
    for (auto [html, md] : cases) EXPECT_EQ(inline_conversion(html), md) << html;

    auto keep_internal = [](Textifier& t) { t.skip_internal_links = false; };
    EXPECT_EQ(inline_conversion("<p><a href=\"#sec\">go</a></p>", keep_internal),
              "\n\n[go](#sec)\n");
    // Footnote targets stay plain text even when internal links are kept, unlike "#sec" just
    // above.
    EXPECT_EQ(inline_conversion("<p><a href=\"#fn1\">1</a></p>", keep_internal), "\n\n1\n");
    // An ignored link still gives its text, while an ignored image leaves nothing behind.
    EXPECT_EQ(inline_conversion("<p><a href=\"u\">a</a> <img src=\"i\"></p>",
                                [](Textifier& t) {
                                    t.ignore_links = true;
                                    t.ignore_images = true;
                                }),
              "\n\na\n");
    // Images draw from the same kind of numbered list as links, and their source is joined to the
    // base in the same way.
    EXPECT_EQ(main_conversion("<p><img src=\"/i.png\" alt=\"A\"></p>"),
              "\n\n![A][1]\n\n\n[1]: http://h/i.png\n\n");
}

TEST(Links, AutomaticAndEmptyLinksGetNoClosing) {
    // The short form needs text equal to an absolute target; the relative "page" link above, whose
    // text also equals its target, keeps the normal form.
    EXPECT_EQ(main_conversion("<p><a href=\"http://x.org/\">http://x.org/</a></p>"),
              "\n\n<http://x.org/>\n");
    EXPECT_EQ(inline_conversion("<p><a href=\"http://x.org/\">http://x.org/</a></p>"),
              "\n\n<http://x.org/>\n");
    // A link without text must not leave an opening bracket behind, in either link style.
    EXPECT_EQ(inline_conversion("<p>a<a href=\"http://x\"></a>b</p>"), "\n\nab\n");
    EXPECT_EQ(main_conversion("<p>a<a href=\"http://x\"></a>b</p>"), "\n\nab\n");
}

TEST(Links, OnlyWebAndMailTargetsAreWritten) {
    // Browsers ignore letter case, leading spaces and tabs inside a scheme, so the check has to
    // see through them too: "java\tscript:x" counts as a javascript target.
    for (const char* bad : {"javascript:alert(1)", " JaVaScRiPt:alert(1)", "java\tscript:x",
                            "vbscript:x", "data:text/html,x", "file:///etc/passwd"}) {
        const std::string link = std::string("<p><a href=\"") + bad + "\">text</a></p>";
        EXPECT_EQ(inline_conversion(link), "\n\ntext\n") << bad;
        EXPECT_EQ(main_conversion(link), "\n\ntext\n") << bad;  // no reference line either
    }
    for (const char* good : {"http://x", "HTTPS://x", "mailto:a@b", "rel/x", "//x", "?q"}) {
        const std::string link = std::string("<p><a href=\"") + good + "\">t</a></p>";
        EXPECT_EQ(inline_conversion(link), std::string("\n\n[t](") + good + ")\n") << good;
    }
    // A refused image source falls back to the alt text, whereas an image with no source at all
    // disappears.
    EXPECT_EQ(inline_conversion("<p><img src=\"data:image/png;base64,AAA\" alt=\"pic\"></p>"),
              "\n\npic\n");
    // A reference a processor would decode cannot spell a scheme; markup cannot open.
    EXPECT_EQ(inline_conversion("<p><a href=\"&amp;#106;avascript:alert(1)\">x</a></p>"),
              "\n\n[x](&amp;#106;avascript:alert\\(1\\))\n");
    // Angle brackets are percent-encoded, so the target cannot open a tag in the Markdown.
    EXPECT_EQ(inline_conversion("<p><a href=\"x<img src=1 onerror=y>\">t</a></p>"),
              "\n\n[t](x%3Cimg src=1 onerror=y%3E)\n");
    // The ampersand stays bare because "&b=2" has no semicolon and so is not a complete character
    // reference.
    EXPECT_EQ(inline_conversion("<p><a href=\"http://h/?a=1&amp;b=2\">t</a></p>"),
              "\n\n[t](http://h/?a=1&b=2)\n");
}

TEST(Footnotes, MarksAndDefinitions) {
    // The label comes from the id after the colon, and the number shown by the inner link is
    // dropped so that it does not appear twice.
    EXPECT_EQ(main_conversion("<p>x<sup id=\"fnref:2\"><a href=\"#fn:2\">2</a></sup></p>"),
              "\n\nx[^2]\n");
    // The definition label takes the place of the list number that the item would otherwise get.
    EXPECT_EQ(main_conversion("<ol><li id=\"fn:2\">note</li></ol>"), "\n[^2]: note\n");
    // Without a colon the whole id serves as the label.
    EXPECT_EQ(main_conversion("<ol><li id=\"fn\">note</li></ol>"), "\n[^fn]: note\n");
    // The back-reference arrow after the definition is removed when finishing.
    EXPECT_EQ(main_conversion("<ol><li id=\"fn:1\">a <a href=\"#fnref:1\">\u21a9</a></li>"
                              "<li id=\"fn:2\">b</li></ol>"),
              "\n[^1]: a\n[^2]: b\n");
    EXPECT_EQ(main_conversion("<ul><li>a<ol><li id=\"fn:3\">c</li></ol></li></ul>"),
              "\n- a\n    [^3]: c\n");  // the indentation before the mark stays
    // The label is page text too, so its brackets and angle brackets are escaped; otherwise "a[1]"
    // would close the mark early.
    EXPECT_EQ(inline_conversion("<p><sup id=\"fnref:a[1]<b>\">x</sup></p>"),
              "\n\n[^a\\[1\\]&lt;b&gt;]x\n");
}

TEST(Abbreviations, DefinitionsAtTheEndInOrderOfFirstUse) {
    // A repeated abbreviation takes the newer title but keeps its first place: HTML stays ahead of
    // CSS and ends up as "Again". One without a title gets no definition.
    EXPECT_EQ(main_conversion("<p><abbr title=\"HyperText\">HTML</abbr> and "
                              "<abbr title=\"Sheets\">CSS</abbr> <abbr>none</abbr> "
                              "<abbr title=\"Again\">HTML</abbr></p>"),
              "\n\nHTML and CSS none HTML\n  *[HTML]: Again\n  *[CSS]: Sheets\n");
}

}  // namespace
}  // namespace textifier
