// Definition lists: term lines followed by ": definition" lines.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

TEST(MmdDefinitionLists, TermsDefinitionsAndTheirContent) {
    for (const Case& c : {
             Case{"Term\n: definition", "<dl>\n<dt>Term</dt>\n<dd>definition</dd>\n</dl>\n"},
             // Several terms for one definition, several definitions for one term, groups.
             Case{"Apple\nPear\n: Fruit *one*\n: Fruit two\n\nOrange\n: Citrus",
                  "<dl>\n<dt>Apple</dt>\n<dt>Pear</dt>\n<dd>Fruit <em>one</em></dd>\n"
                  "<dd>Fruit two</dd>\n\n<dt>Orange</dt>\n<dd>Citrus</dd>\n</dl>\n"},
             // Lazy continuation, and block content indented under a definition.
             Case{"Term\n: First line\nlazy line\n\n    Second paragraph.\n\n    > quoted",
                  "<dl>\n<dt>Term</dt>\n<dd>\n<p>First line\nlazy line</p>\n"
                  "<p>Second paragraph.</p>\n<blockquote>\n<p>quoted</p>\n</blockquote>\n"
                  "</dd>\n</dl>\n"},
             // A blank line before the definition makes its text a paragraph.
             Case{"Term\n\n:   Loose", "<dl>\n<dt>Term</dt>\n<dd>\n<p>Loose</p>\n</dd>\n</dl>\n"},
             // The list ends at the next unindented block; lists around it stay lists.
             Case{"- item\n\nTerm\n: def\n\n- other\n\nAfter",
                  "<ul>\n<li>item</li>\n</ul>\n<dl>\n<dt>Term</dt>\n<dd>def</dd>\n</dl>\n"
                  "<ul>\n<li>other</li>\n</ul>\n<p>After</p>\n"},
             Case{"# Heading\nTerm\n: def",
                  "<h1 id=\"heading\">Heading</h1>\n<dl>\n<dt>Term</dt>\n<dd>def</dd>\n</dl>\n"},
             Case{"> Term\n> : def\n\n: outside",
                  "<blockquote>\n<dl>\n<dt>Term</dt>\n<dd>def</dd>\n</dl>\n</blockquote>\n"
                  "<p>: outside</p>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}

TEST(MmdDefinitionLists, ColonLinesWithoutTermsStayText) {
    for (const Case& c : {
             Case{": no term", "<p>: no term</p>\n"},
             Case{"# Heading\n\n: after a heading",
                  "<h1 id=\"heading\">Heading</h1>\n<p>: after a heading</p>\n"},
             Case{"- item\n: not a definition", "<ul>\n<li>item\n: not a definition</li>\n</ul>\n"},
             Case{"Term\n:nospace", "<p>Term\n:nospace</p>\n"},
             Case{"```\nTerm\n: code\n```", "<pre><code>Term\n: code\n</code></pre>\n"},
             // A link definition or fenced code after a list ends it.
             Case{"Term\n: def\n\n[r]: /u\n\n: after",
                  "<dl>\n<dt>Term</dt>\n<dd>def</dd>\n</dl>\n<p>: after</p>\n"},
             Case{"Term\n: def\n\n```\nx\n```\n\n: after",
                  "<dl>\n<dt>Term</dt>\n<dd>def</dd>\n</dl>\n<pre><code>x\n</code></pre>\n"
                  "<p>: after</p>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
    // Compatibility mode is plain Markdown.
    EXPECT_EQ(html("Term\n: definition", mmd::EXT_COMPATIBILITY | mmd::EXT_SNIPPET),
              "<p>Term\n: definition</p>\n");
}
