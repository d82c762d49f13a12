/*
 * Tests how pieces of Markdown (code, math, scrippets, HTML comments) are taken out of a text,
 * replaced by numbered placeholder comments and later put back. The held pieces live in the
 * VTHeldBlocks belonging to a MarkdownDocument, so a hold must run on a document before its lists
 * are read or its placeholders replaced. Expected values are either written out by hand or
 * computed by a slower reference: a fresh document, a regular expression or a plain character
 * loop. The randomized tests also count how often the interesting case came up, so they cannot
 * pass on samples that never reach it. The last tests cover wide text scans that may answer
 * cautiously but must not miss a match they are relied on to find.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QVariantMap>

#include <thread>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/pipeline/WideScans.h"
#include "app/processing/TextSearch.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::defaults;

// Shared by the tests that need a fountain renderer or change user defaults. Both are global to
// the process, so they are set up and cleared around each test.
class HeldBlocks : public ::testing::Test {
  protected:
    void SetUp() override {
        VTPipelineSourceServices s;
        s.stringWithProcessedFountain = [](const QString& fountain) {
            return QStringLiteral("<p class=\"fountain\">") + fountain + QStringLiteral("</p>");
        };
        VTPipelineSourceServices::install(s);
    }
    void TearDown() override {
        VTPipelineSourceServices::reset();
        // These are the two settings the tests switch on. A key left behind would change later
        // tests: with includeKatex still set, the first check of the math test would no longer see
        // its text returned unchanged.
        for (const char* key : {"syntaxHighlightOnlyLang", "includeKatex"})
            defaults().removeObjectForKey(key);
    }
};

// One row of a hold table. Text and list are checked together because the number in a placeholder
// is an index into the list: VTCODEBLOCK-1 stands for heldItems[1].
struct HoldCase {
    const char* name;
    QString text;
    QString held;           // the text after the hold
    QStringList heldItems;  // the document's list afterwards
};

}  // namespace

// Fences are numbered from the end of the text, so the list runs backwards: with blocks a and then
// b, b is number 0 and a is number 1. Raw HTML blocks are taken before fences from the same
// counter, which is why a raw block gets 0 and the only fence gets 1. A fence's placeholder has a
// line feed on both sides, even when the text stops right at the closing fence.
TEST_F(HeldBlocks, CodeHoldRendersFencesLastFirst) {
    // Rows with an empty list are texts that must come back unchanged, because a fence closes only
    // on the same character at the same indent. In the line end row, the ideographic space before
    // the carriage return is trimmed, and both the carriage return and U+2028 turn into line
    // feeds, giving a, b, c, d on four lines.
    const QList<HoldCase> cases = {
        {"language with plus signs",
         "~~~ c++\nint a;  \n~~~\n",
         "\n<!--VTCODEBLOCK-0-->\n",
         {"<pre><code class=\"cpp\">int a;</code></pre>"}},
        {"line ends of every kind trimmed and made line feeds",
         "```\na\u3000\rb\u2028c \nd\n```\n",
         "\n<!--VTCODEBLOCK-0-->\n",
         {"<pre><code>a\nb\nc\nd</code></pre>"}},
        {"last block is number 0",
         "```\na\n```\n\n```\nb\n```\n",
         "\n<!--VTCODEBLOCK-1-->\n\n\n<!--VTCODEBLOCK-0-->\n",
         {"<pre><code>b</code></pre>", "<pre><code>a</code></pre>"}},
        {"other fence character does not close", "```\ncode\n~~~\n", "```\ncode\n~~~\n", {}},
        {"other indent does not close", "  ```\ncode\n```\n", "  ```\ncode\n```\n", {}},
        {"one empty line", "```\n\n```", "\n<!--VTCODEBLOCK-0-->\n", {"<pre><code></code></pre>"}},
        {"mermaid keeps ampersands",
         "```mermaid\nA --> B & C\n```",
         "\n<!--VTCODEBLOCK-0-->\n",
         {"<pre><code class=\"mermaid\">A --&gt; B & C</code></pre>"}},
        {"entities for typography",
         QString::fromUtf8("```\n“it’s” – 5‰ €\n```"),
         "\n<!--VTCODEBLOCK-0-->\n",
         {"<pre><code>&ldquo;it&rsquo;s&rdquo; &ndash; 5&permil; &euro;</code></pre>"}},
        {"language after the closing fence",
         "```\nputs 1\n```\n{.lang=ruby}\nnext",
         "\n<!--VTCODEBLOCK-0-->\n\nnext",
         {"<pre><code class=\"ruby\">puts 1</code></pre>"}},
        {"indented fence in a list keeps the next line's indent",
         "- item\n  ```js\n  x < 1\n  ```\n  more\n",
         "- item\n\n  <!--VTCODEBLOCK-0-->\n  more\n",
         {"<pre><code class=\"js\">x &lt; 1</code></pre>"}},
        {"a quote in the language cannot end the attribute",
         "```a\"onclick=x\nc\n```",
         "\n<!--VTCODEBLOCK-0-->\n",
         {"<pre><code class=\"a&quot;onclick=x\">c</code></pre>"}},
        {"raw HTML blocks first, one counter",
         "<pre><code>raw  \n</code></pre>\n```\nf\n```\n",
         "<!--VTCODEBLOCK-0-->\n\n\n<!--VTCODEBLOCK-1-->\n",
         {"<pre><code>raw\n</code></pre>", "<pre><code>f</code></pre>"}},
    };
    for (const HoldCase& c : cases) {
        // A new document for each row keeps the numbering at 0 and the list free of the previous
        // row's blocks.
        MarkdownDocument doc;
        EXPECT_EQ(VTHeldBlocks::of(doc).holdFencedCodeBlocks(c.text), c.held) << c.name;
        EXPECT_EQ(VTHeldBlocks::of(doc).heldCodeBlocks(), c.heldItems) << c.name;
    }
}

TEST_F(HeldBlocks, OnlyLanguageBlocksAreHighlighted) {
    // The setting must be on before the hold, since the class is part of the HTML that the hold
    // stores.
    defaults().setBool(true, "syntaxHighlightOnlyLang");
    MarkdownDocument doc;
    VTHeldBlocks::of(doc).holdFencedCodeBlocks("```\nplain\n```\n\n```py\nx\n```\n");
    // The py block stands last in the text and so comes first in the list. Only the block without
    // a language gets the vtnohighlight class.
    EXPECT_EQ(VTHeldBlocks::of(doc).heldCodeBlocks(),
              (QStringList{"<pre><code class=\"py\">x</code></pre>",
                           "<pre class=\"vtnohighlight\"><code>plain</code></pre>"}));
}

// Blocks are built again only where their fence changed: a second hold gives what a first
// hold of its text gives, whatever the document held before it, and the setting is never
// carried over.
TEST_F(HeldBlocks, HoldingAgainGivesWhatAFirstHoldGives) {
    const QString first = "```py\nx < 1\n```\n\n  ```\n  indented\n  ```\n\n```mermaid\nA-->B\n```\n";
    QString second = first;
    second.replace("x < 1", "x < 2");
    // Returns the text and the list as a pair so that one comparison covers both. The hold has to
    // come first, as the list is read from the state it leaves in the document.
    const auto holdIn = [](MarkdownDocument& doc, const QString& text) {
        const QString out = VTHeldBlocks::of(doc).holdFencedCodeBlocks(text);
        return std::make_pair(out, VTHeldBlocks::of(doc).heldCodeBlocks());
    };
    // The reference result: a document that has held nothing before has no earlier blocks to take
    // over.
    const auto firstHold = [&](const QString& text) {
        MarkdownDocument fresh;
        return holdIn(fresh, text);
    };
    // This one document is kept for the rest of the test, so each hold below starts from whatever
    // the previous one left in it.
    MarkdownDocument doc;
    const auto hold = [&](const QString& text) { return holdIn(doc, text); };
    const auto firstAlone = firstHold(first);
    const auto secondAlone = firstHold(second);
    EXPECT_EQ(hold(first), firstAlone);
    EXPECT_EQ(hold(second), secondAlone);
    // Three blocks are held: mermaid is 0, the indented one 1 and py 2. The py block, first in the
    // text, is therefore the last in the list. This check by value shows that the changed block
    // was really rebuilt, not just that two results agree.
    EXPECT_EQ(secondAlone.second.last(), "<pre><code class=\"py\">x &lt; 2</code></pre>");
    EXPECT_EQ(hold(first), firstAlone);
    // Over a text that does not own its characters, gone once the hold returns.
    {
        QString owned = second;
        const QString raw = QString::fromRawData(owned.constData(), owned.size());
        EXPECT_EQ(hold(raw), secondAlone);
        owned.fill(u'x');
    }
    EXPECT_EQ(hold(second), secondAlone);
    defaults().setBool(true, "syntaxHighlightOnlyLang");
    // The text is the same as in the hold before; only the setting differs. A block reused by its
    // text alone would still lack the class here. Index 1 is the indented block, which has no
    // language.
    EXPECT_EQ(hold(second).second.at(1), "<pre class=\"vtnohighlight\"><code>indented</code></pre>");
    defaults().setBool(false, "syntaxHighlightOnlyLang");
    EXPECT_EQ(hold(second), secondAlone);

    // Saves of every kind after a hold of the text before them: blocks before and after the
    // change are taken by their place, moved ones by their text; the result is a first hold's.
    // The save's hold may come on another thread than the one before it (a worker that was
    // idle a while is gone), and another document's hold between the two changes nothing.
    const QString base = "# T\n\n```py\nx < 1\n```\n\ntext\n\n~~~\ntilde\n~~~\n\n  ```c\n  int y;\n  ```\n\n"
                         "```\nlast < block\n```\n";
    // A new thread begins with none of the thread-local state of the test's thread. It is joined
    // before out is returned, so the captured references stay valid and doc is never used by two
    // threads at once.
    const auto onAnotherThread = [&](const QString& text) {
        std::pair<QString, QStringList> out;
        std::thread([&] { out = hold(text); }).join();
        return out;
    };
    // Each pair is searched for in base and replaced. Together they cover the ways a save can
    // move, resize, add, join or remove blocks, where reuse by position or by text could pick the
    // wrong one.
    const QList<std::pair<QString, QString>> edits = {
        {"x < 1", "x < 100"},                       // a block grows: the rest shifts
        {"int y;", "int z;"},                       // a block changes, its length kept
        {"# T\n", "# Title\n\nIntro.\n"},          // before every block
        {"text\n", "more text\n"},                  // between two blocks
        {"last < block", "last"},                   // the last block shrinks
        {"~~~\ntilde\n~~~", "```\nlast < block\n```"},  // a block like another one
        {"  ```c\n", "  ```cpp\n"},                // a language changes
        {"```\n\ntext", "\n\ntext"},                // a closing fence goes: blocks join
        {"```py\nx < 1\n```\n\ntext\n\n", ""},      // a block goes
    };
    for (const auto& [from, to] : edits) {
        QString edited = base;
        edited.replace(from, to);
        // Stops the test if a pair no longer occurs in base. Without this the round would compare
        // base with itself and pass without testing an edit.
        ASSERT_NE(edited, base) << from.toStdString();
        const auto expected = firstHold(edited);
        // Puts the document back to the state before the save, so that the next hold sees exactly
        // one edit and not the leftovers of the previous round.
        hold(base);
        EXPECT_EQ(hold(edited), expected) << from.toStdString();
        EXPECT_EQ(hold(base), firstHold(base)) << from.toStdString();
        EXPECT_EQ(onAnotherThread(edited), expected) << from.toStdString();
        // Another document holds an unrelated text on this same thread. Its result is dropped; the
        // point is that doc must still give the right blocks afterwards.
        firstHold("```\nnothing else\n```\n");
        EXPECT_EQ(hold(base), firstHold(base)) << from.toStdString();
        // Two blocks swapped: each is found by its text.
        QString swapped = edited;
        // The swap needs three steps. Replacing the tilde block directly with the other one would
        // leave two equal blocks, and the next replacement would then change both. The @@ marker
        // keeps the first place apart until the second is done.
        swapped.replace("~~~\ntilde\n~~~", "@@").replace("```\nlast < block\n```", "~~~\ntilde\n~~~").replace("@@", "```\nlast < block\n```");
        hold(edited);
        EXPECT_EQ(hold(swapped), firstHold(swapped)) << from.toStdString();
    }

    // A large text's blocks are taken over on its thread alone; the document's own go when it
    // turns large, and a small text after it finds none of them.
    QString large;
    while (large.size() < platform::kLargeTextCharacters) large += base;
    // The loop above stops as soon as the size reaches kLargeTextCharacters, so large exceeds that
    // limit by less than one copy of base.
    QString largeEdited = large;
    // The five characters at the middle are replaced wherever that falls, possibly inside a block.
    // The fences after it may then pair up differently, which is why the expected value comes from
    // a first hold and is not written out.
    largeEdited.replace(large.size() / 2, 5, QStringLiteral("```\nnew\n```\n"));
    hold(base);
    hold(large);
    EXPECT_EQ(hold(largeEdited), firstHold(largeEdited));
    EXPECT_EQ(onAnotherThread(large), firstHold(large));
    QString edited = base;
    edited.replace("int y;", "int z;");
    EXPECT_EQ(hold(edited), firstHold(edited));
}

// A document's code goes back after a save as it does the first time: the forms of the blocks
// the save left alone are taken over, those that hold another block's placeholder never are.
TEST_F(HeldBlocks, CodePutBackAfterASaveGivesWhatAFirstPutBackGives) {
    // Runs the holds in order, code before math, and then puts everything back. includeKatex is
    // not set in this test, so the math step returns its text as it is.
    const auto putBack = [](MarkdownDocument& doc, const QString& text) {
        VTHeldBlocks& held = VTHeldBlocks::of(doc);
        return held.replaceHeldBlocksInText(held.holdMathBlocks(held.holdFencedCodeBlocks(text)));
    };
    // The html fence contains a raw HTML block. Raw blocks are held first, so the fence's own
    // stored code contains a placeholder, and its final form depends on another block and that
    // block's number.
    const QString base = "```\ntrail  \nx\n```\n\n<pre><code>raw</code></pre>\n\n"
                         "```html\n<pre><code>inner</code></pre>\n```\n\n```\nsame\n```\n";
    // The edit to inner changes only the nested block, so the fence around it must not be reused
    // in its old form. The edit that adds a raw block at the top uses up one more number before
    // the fences, which moves every fence up by one.
    const QList<std::pair<QString, QString>> edits = {
        {"raw", "other raw"}, {"inner", "changed"}, {"same", "new"},
        {"```\ntrail", "<pre><code>first</code></pre>\n\n```\ntrail"}, {"x\n", "y\n"}};
    MarkdownDocument saved;
    for (const auto& [from, to] : edits) {
        QString edited = base;
        edited.replace(from, to);
        MarkdownDocument fresh;
        const QString expected = putBack(fresh, edited);
        // Loads the kept document with the text before the save, so the next call has earlier
        // forms to take over, which the fresh document lacks.
        putBack(saved, base);
        EXPECT_EQ(putBack(saved, edited), expected) << from.toStdString();
        // Equality alone would also hold if both documents left the same placeholder in place, so
        // this checks that none is left.
        EXPECT_FALSE(expected.contains("VTCODEBLOCK")) << from.toStdString();
    }
}

TEST_F(HeldBlocks, CodePutBackInBothPlaceholderForms) {
    MarkdownDocument doc;
    VTHeldBlocks::of(doc).holdFencedCodeBlocks(
        "```\nzero\n```\n\n```\none\n```\n\n```\n<!--VTCODEBLOCK-0-->\n```\n\n```\nlast\n```\n");
    // Held last first: "last" 0, the block quoting a placeholder 1, "one" 2, "zero" 3.
    ASSERT_EQ(VTHeldBlocks::of(doc).heldCodeBlocks().size(), 4);
    // A placeholder is recognized both as a plain comment and with its angle brackets escaped.
    // Number 2 is held and gives block one; number 7 is beyond the four held blocks, so it stays
    // as written.
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceFencedCodeBlocks("<p>&lt;!--VTCODEBLOCK-2--&gt;</p><!--VTCODEBLOCK-7-->"),
              "<p><pre><code>one</code></pre></p><!--VTCODEBLOCK-7-->");
    // A placeholder quoted inside held code shows the block it names as code text.
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceFencedCodeBlocks("<!--VTCODEBLOCK-1-->"),
              "<pre><code>&lt;pre&gt;&lt;code&gt;last&lt;/code&gt;&lt;/pre&gt;</code></pre>");

    MarkdownDocument html;
    // In a document marked as HTML the placeholder stays in the text even though block 0 has just
    // been held.
    html.kind().isHTML = true;
    VTHeldBlocks::of(html).holdFencedCodeBlocks("```\nx\n```");
    EXPECT_EQ(VTHeldBlocks::of(html).replaceFencedCodeBlocks("<!--VTCODEBLOCK-0-->"), "<!--VTCODEBLOCK-0-->");

    // With nothing held, SVG code is still drawn.
    MarkdownDocument none;
    // The placeholders are not the only thing this call handles: code of class svg that is already
    // in the HTML is turned into a drawing as well.
    EXPECT_TRUE(VTHeldBlocks::of(none).replaceFencedCodeBlocks(
                        "<pre><code class=\"svg\">&lt;svg xmlns=\"http://www.w3.org/2000/svg\"&gt;"
                        "&lt;rect width=\"1\" height=\"1\"/&gt;&lt;/svg&gt;</code></pre>")
                    .contains("vt-fenced-svg"));
}

TEST_F(HeldBlocks, MathHoldSkipsPricesAndCode) {
    MarkdownDocument off;
    // Without includeKatex the math hold returns the text untouched.
    EXPECT_EQ(VTHeldBlocks::of(off).holdMathBlocks("$$x$$\n"), "$$x$$\n");

    defaults().setBool(true, "includeKatex");
    // Display math is held only when it has its lines to itself. In the mixed row, d1 shares a
    // line with inline math and stays, while d2 becomes block 0. Inline math has its own counter,
    // also from the end, so b is 0 and a is 1. The list puts display before inline, so inline
    // number 1 is found at index 1 + 1 = 2.
    const QList<HoldCase> cases = {
        {"prices", "$5 and $10", "$5 and $10", {}},
        {"inside a code span", "`$x$` and $y$", "`$x$` and <!--VTMATHINLINE-0-->", {"$y$"}},
        {"display over lines", "a\n$$\n  x^2\n$$\nb", "a\n<!--VTMATHBLOCK-0-->\nb", {"$$x^2$$"}},
        {"display first, then inline, each from 0",
         "$a$ $$d1$$\n\n$$d2$$\n$b$",
         "<!--VTMATHINLINE-1--> $$d1$$\n\n<!--VTMATHBLOCK-0-->\n<!--VTMATHINLINE-0-->",
         {"$$d2$$", "$b$", "$a$"}},
        {"indented display keeps its indent",
         "  $$y$$  \n",
         "  <!--VTMATHBLOCK-0-->  \n",
         {"$$y$$"}},
        {"two inline, last is 0",
         "$p$ and $q$",
         "<!--VTMATHINLINE-1--> and <!--VTMATHINLINE-0-->",
         {"$q$", "$p$"}},
    };
    for (const HoldCase& c : cases) {
        MarkdownDocument doc;
        EXPECT_EQ(VTHeldBlocks::of(doc).holdMathBlocks(c.text), c.held) << c.name;
        EXPECT_EQ(VTHeldBlocks::of(doc).heldMathBlocks(), c.heldItems) << c.name;
    }

    MarkdownDocument doc;
    const QString held = VTHeldBlocks::of(doc).holdMathBlocks("$$one$$\n\n$$two$$\n\n$i$ and $j$");
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceMathBlocks(held), "$$one$$\n\n$$two$$\n\n$i$ and $j$");
    // Of i and j the last one is number 0, so inline number 1 is i. No display block 9 was held,
    // so that placeholder is left alone.
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceMathBlocks("&lt;!--VTMATHINLINE-1--&gt; <!--VTMATHBLOCK-9-->"),
              "$i$ <!--VTMATHBLOCK-9-->");
}

TEST_F(HeldBlocks, ScrippetsHeldAndPutBack) {
    MarkdownDocument doc;
    // The opening and closing markers may differ in style, bracket or comment, but must use the
    // same word. The marker's indent moves to the placeholder, and the indent of the line after
    // the block is kept.
    const QString held = VTHeldBlocks::of(doc).holdScrippets(
        "Intro\n  [fountain]\n  INT. HOUSE\n<!-- /fountain -->\n  next\n"
        "[scrippet]\nEXT. ROAD\n[/fountain]\n");
    // The mixed pair is held; a closing marker of the other word does not close.
    EXPECT_EQ(held, "Intro\n\n  <!--VTSCRIPPET-0-->\n  next\n[scrippet]\nEXT. ROAD\n[/fountain]\n");
    // The list holds the finished HTML and not the source: the renderer's output inside a div. The
    // renderer was given the line without its leading spaces.
    EXPECT_EQ(VTHeldBlocks::of(doc).heldScrippets(),
              QStringList{"<div markdown=\"1\" class=\"vtscrippet\"><p class=\"fountain\">INT. "
                          "HOUSE</p></div>"});
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceHeldScrippets("<p>&lt;!--VTSCRIPPET-0--&gt;</p>"),
              "<p><div markdown=\"1\" class=\"vtscrippet\"><p class=\"fountain\">INT. "
              "HOUSE</p></div></p>");
    // Only scrippet 0 exists. An unknown number is left exactly as it came, with its brackets
    // still escaped.
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceHeldScrippets("&lt;!--VTSCRIPPET-1--&gt;"), "&lt;!--VTSCRIPPET-1--&gt;");
}

TEST_F(HeldBlocks, ScrippetPlaceholdersTravelThroughCommentsAndCode) {
    VTPipelineSourceServices s;
    // Returns a code placeholder in place of a paragraph, so the scrippet's HTML itself contains
    // something that has to be put back later.
    s.stringWithProcessedFountain = [](const QString&) {
        return QStringLiteral("<!--VTCODEBLOCK-0-->");
    };
    // Replaces the services installed by SetUp for this test; TearDown resets them as usual.
    VTPipelineSourceServices::install(s);

    MarkdownDocument doc;
    QString text = VTHeldBlocks::of(doc).holdScrippets("[fountain]\nX\n[/fountain]\n<!-- note -->\n```\nc\n```\n");
    // The scrippet placeholder is itself an HTML comment, so this hold takes it too. The order
    // matters: code is held only after this step, so its placeholder is not taken as a comment.
    text = VTHeldBlocks::of(doc).holdHTMLComments(text);
    text = VTHeldBlocks::of(doc).holdFencedCodeBlocks(text);
    // Comments are also numbered from the end, so the note, which stands second in the text, comes
    // first.
    EXPECT_EQ(VTHeldBlocks::of(doc).heldHTMLComments(), (QStringList{"<!-- note -->", "<!--VTSCRIPPET-0-->"}));
    // Comments come back first, bringing the scrippet placeholder; the scrippet brings back
    // the code it names as held.
    const QString html = VTHeldBlocks::of(doc).replaceHeldBlocksInHTML(text, {});
    EXPECT_EQ(html,
              "\n<div markdown=\"1\" class=\"vtscrippet\"><pre><code>c</code></pre></div>\n<!-- "
              "note -->\n\n<pre><code>c</code></pre>\n");
}

TEST_F(HeldBlocks, TextGetsItsCodeBackEvenWhenTheHTMLDidNotNeedIt) {
    MarkdownDocument doc;
    const QString held = VTHeldBlocks::of(doc).holdFencedCodeBlocks("```\ncode\n```\n");
    // With this entry the HTML step leaves the code placeholder where it is. The held block must
    // survive that step, because the text step after it still needs it.
    const QMap<QString, QString> env{{"VANTRY_MERMAID_BLOCKS_RESTORED", "YES"}};
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceHeldBlocksInHTML(held, env), held);
    EXPECT_EQ(VTHeldBlocks::of(doc).replaceHeldBlocksInText(held), "\n<pre><code>code</code></pre>\n");
}

TEST_F(HeldBlocks, CodeBlocksBackToMarkdown) {
    // The class becomes the fence's language and the entities become characters. A pre element
    // with a class of its own does not match and passes through unchanged.
    EXPECT_EQ(
        VTHeldBlocks::convertCodeBlocksToMarkdown(
            "<pre><code class=\"cpp\">a &lt; b &amp;&amp; &ldquo;c&rdquo; &eacute;</code></pre>"
            "<pre class=\"vtnohighlight\"><code>x</code></pre><pre><code>y</code></pre>"),
        QString::fromUtf8("```cpp\na < b && “c” é\n```"
                          "<pre class=\"vtnohighlight\"><code>x</code></pre>```\ny\n```"));
    // Decimal 233 is é and hexadecimal 41 is A. Unknown names and code point 0 stay as written.
    // Entities are decoded once only: &amp;lt; gives &lt; and does not go on to become a less-than
    // sign.
    EXPECT_EQ(VTHeldBlocks::convertCodeBlocksToMarkdown(
                  "<pre><code>&#233;&#x41; &bogus; &#0; &amp;lt;</code></pre>"),
              QString::fromUtf8("```\néA &bogus; &#0; &lt;\n```"));
    // Trailing blanks are trimmed on each line inside the code element, while those after the
    // closing pre tag are kept.
    EXPECT_EQ(VTHeldBlocks::normalizeCodeBlockWhitespaceInHTML(
                  "<pre><code>a \t\nb  </code></pre> tail  "),
              "<pre><code>a\nb</code></pre> tail  ");
}

TEST_F(HeldBlocks, ExtractScriptsTakesHeaderScriptsAndTheStyleLine) {
    const QVariantMap r = VTHeldBlocks::extractScripts(
        "Title: T\nXHTML Header: <script src=\"a.js\"></script>\nCSS: \"file:///s/x.css\"\nBody\n");
    EXPECT_EQ(r.value("scripts").toString(), "<script src=\"a.js\"></script>\n");
    EXPECT_EQ(r.value("cleanText").toString(), "Title: T\nCSS: \"file:///s/x.css\"\nBody\n");
    EXPECT_EQ(r.value("style").toString(), "/s/x.css");

    const QList<std::pair<QString, QString>> styles = {
        {"Vantry_Style: Dark Mode \n", "Dark Mode"},
        {"<!-- Custom CSS: my.css -->\n", "my.css"},
        {"No style here\n", ""},
    };
    for (const auto& [text, style] : styles)
        EXPECT_EQ(VTHeldBlocks::extractScripts(text).value("style").toString(), style)
            << text.toStdString();
}

// The script and style lines taken in one pass give what two full passes gave.
TEST_F(HeldBlocks, ExtractScriptsGivesWhatTwoFullPassesGave) {
    using platform::Regex;
    using platform::RegexMatch;
    // The dot does not match line feeds in this pattern, unlike in the next one, so the lazy style
    // value cannot take in the text of following lines.
    static const Regex style(
        QStringLiteral("(?mi-s:^(?:<!-{2,}\\s*)?(?:(?:Vantry|Custom)[ "
                       "_])?(?:Style|CSS):\\s*\"?(?:file://)?(.*?)\"?("
                       "?:-{2,}>)?\\s*$)"));
    // Here the dot does cross line ends, so a script that is not closed on its line runs on to a
    // later /script>. The label must start a line, and a line feed must follow the closing tag
    // with only white space between them.
    static const Regex scriptLine(
        QStringLiteral("(?ims:^X?HTML Header:\\s*<script.*?/script>\\s*?\\n)"));
    static const Regex headerLabel(QStringLiteral("(?ims:(X?HTML Header:\\s*))"));
    // Does the work as two separate passes over the whole text. Only the first style line counts,
    // whereas every script line is collected and removed.
    auto reference = [](const QString& text) {
        QString styleValue = "";
        if (const std::optional<RegexMatch> m = style.firstMatch(text)) {
            QString value = m->captured(text, 1);
            while (value.startsWith(u' ') || value.startsWith(u'\t')) value.remove(0, 1);
            while (value.endsWith(u' ') || value.endsWith(u'\t')) value.chop(1);
            styleValue = value;
        }
        QString scripts = "";
        for (const RegexMatch& m : scriptLine.allMatches(text))
            scripts += headerLabel.replaceAll(m.captured(text),
                                              [](const RegexMatch&) { return QString(); });
        const QString clean = scriptLine.replaceAll(text, [](const RegexMatch&) { return QString(); });
        return QVariantMap{{"cleanText", clean}, {"scripts", scripts}, {"style", styleValue}};
    };
    // Besides matching lines there are near misses: an indented label, a script with no line feed
    // after it, one with no end, and a label with no script. U+017F, the long s, is equal to s
    // when case is ignored. Joined at random, pieces can also complete one another.
    const QStringList pieces = {
        "HTML Header: <script src=\"a.js\"></script>\n", "XHTML header:<script>x()</script>  \n",
        "html HEADER: <script>\n/script>\n", "HTML Header: <script>no end\n",
        "HTML Header: <style>s</style>\n", "\u017Ftyle: a.css\n", "CSS: \"file:///s/x.css\"\n",
        "<!-- Vantry Style: dark -->\n", "Custom_CSS: b.css \t\n", "Style:\n", "Title: T\n",
        "Body text: with a colon\n", "\n", "x", "\r\n", "HTML Header: <script>a</script>",
        "  HTML Header: <script>a</script>\n",
    };
    // The fixed seed gives the same samples on every run, so a failing sample number can be
    // reproduced.
    QRandomGenerator rng(1616);
    int withScripts = 0;
    for (int sample = 0; sample < 2000; ++sample) {
        QString text;
        const int parts = int(rng.bounded(7));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
        const QVariantMap expected = reference(text);
        ASSERT_EQ(VTHeldBlocks::extractScripts(text), expected)
            << "sample " << sample << ": " << text.toStdString();
        if (!expected.value("scripts").toString().isEmpty()) ++withScripts;
    }
    EXPECT_GT(withScripts, 300);
}

// The code elements' trim, snippet holds and cache-busting queries on random texts: the same
// results as the patterns they were once run as over the whole text.
TEST_F(HeldBlocks, CodeTrimGivesWhatItsPatternGave) {
    // Group 1 is the opening tags, 3 the code and 4 the closing tags. The lazy body ends at the
    // first closing pair, and a start without an end does not match.
    const platform::Regex element(QStringLiteral("(<pre><code([^>]*)>)([\\s\\S]*?)(</code></pre>)"),
                                  platform::RegexDotAll);
    // Trims the end of each line and turns each line end character into one line feed. A carriage
    // return and line feed pair counts as two ends: "a \r\nb" becomes "a\n\nb".
    const auto trimLines = [](const QString& t) {
        QString out;
        qsizetype start = 0;
        // Goes one step past the last character, so that the final line is trimmed too even though
        // no line end follows it.
        for (qsizetype i = 0; i <= t.size(); ++i) {
            const char16_t u = i < t.size() ? t[i].unicode() : 0;
            if (i < t.size() && u != '\n' && u != '\r' && u != 0x0B && u != 0x0C && u != 0x85 &&
                u != 0x2028 && u != 0x2029)
                continue;
            qsizetype end = i;
            while (end > start && (t[end - 1] == u'\t' || t[end - 1].category() == QChar::Separator_Space))
                --end;
            out += t.mid(start, end - start);
            if (i < t.size()) out += u'\n';
            start = i + 1;
        }
        return out;
    };
    const auto reference = [&](const QString& html) {
        if (!html.contains(QLatin1String("<pre><code"))) return html;
        return element.replaceAll(html, [&](const platform::RegexMatch& m) {
            return m.captured(html, 1) + trimLines(m.captured(html, 3)) + m.captured(html, 4);
        });
    };
    const QStringList pieces = {"<pre><code", ">", " class=\"a\"", "</code></pre>", "</code>",
                                "x", " ", "\t", "\n", "\r\n", "\u00A0", "\u3000", "\u2028", "<",
                                "<pre><code>", "a b", "&lt;", "a line of code longer than eight"};
    QRandomGenerator rng(1620);
    int changed = 0;
    for (int sample = 0; sample < 20000; ++sample) {
        QString html;
        const int parts = 1 + int(rng.bounded(14));
        for (int i = 0; i < parts; ++i) html += pieces.at(int(rng.bounded(pieces.size())));
        const QString expected = reference(html);
        ASSERT_EQ(VTHeldBlocks::normalizeCodeBlockWhitespaceInHTML(html), expected)
            << "sample " << sample << ": " << html.toStdString();
        // Adds 1 when the reference altered the text. A sample with nothing to trim would pass
        // even if the function did nothing.
        changed += expected != html;
    }
    EXPECT_GT(changed, 500);
}

TEST_F(HeldBlocks, SnippetHoldFindsWhatThePatternFinds) {
    // The \3 makes the closing marker repeat the word of the opening one, while either bracket
    // style is accepted at each end. The match also takes the line end after the block and the
    // blanks that follow it.
    const platform::Regex scrippet(
        QStringLiteral("^(([ \\t]*)(?:\\[|<\\!\\-\\-\\s*)(scrippet|fountain)(?:\\]|\\s*\\-\\-\\>))("
                       "(?![\\n\\r]) *?(\\S+))? *[\\r\\n](.+?)[\\r\\n](?:(?:\\[|<\\!\\-\\-\\s*)\\/"
                       "\\3(?:\\]|\\s*\\-\\-\\>))(?:[\\r\\n][ \\t]*)?"),
        platform::RegexCaseInsensitive | platform::RegexDotAll | platform::RegexMultiline);
    const QStringList pieces = {"[scrippet]", "[/scrippet]", "<!-- fountain -->", "<!--/Fountain-->",
                                "[\u017Fcrippet]", "[/\u017Fcrippet]", "  ", "\t", "\n", "\r",
                                "\u2028", "\u0085", "x", "INT. HOUSE", "[", "<", "<!-", "[ scrippet]", " lang",
                                "\n[scrippet]\nINT\n[/scrippet]\n", "<!-- fountain -->\nA\n<!-- /fountain -->",
                                "  [Fountain] x\nB\n[/fountain]\n  ", "[\u017Fcrippet]\nC\n[/\u017Fcrippet]",
                                "[foo]: /url", "[scripp", "[sCRIPPET]", "<!--\tFOUNTAIN-->", "<!--\u00A0fountain -->",
                                "[fount\u00E4in]", "<!-- fountai -->"};
    QRandomGenerator rng(1621);
    int held = 0;
    for (int sample = 0; sample < 5000; ++sample) {
        QString text;
        const int parts = 1 + int(rng.bounded(12));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
        MarkdownDocument doc;
        VTHeldBlocks::of(doc).holdScrippets(text);
        // Only the number of blocks is compared here; the content of held scrippets is checked by
        // hand-written values in the earlier tests.
        const qsizetype expected = scrippet.allMatches(text).size();
        ASSERT_EQ(VTHeldBlocks::of(doc).heldScrippets().size(), expected) << "sample " << sample << ": " << text.toStdString();
        held += expected > 0;
    }
    EXPECT_GT(held, 300);
}

// The wide "svg" check never says no where the case-insensitive search finds the word, and on
// ASCII texts it answers exactly as the search does, in every lane and in the tail.
TEST(SVGWordScan, NeverMissesTheWord) {
    // The letters are mixed with look-alikes. U+017F equals s when case is ignored, so a scan that
    // knew only ASCII would miss it. U+212A, the Kelvin sign, folds to k and so cannot help form
    // the word.
    const QList<char16_t> units = {u's', u'S', u'v', u'V', u'g', u'G', 0x017F, 0x00E9, u'x', u' ', 0x212A, u'w', u'f'};
    QRandomGenerator random(3120);
    int found = 0;
    for (int sample = 0; sample < 20000; ++sample) {
        QString text;
        // Lengths run from 0 to 39, so the word also falls at different offsets and in short
        // remainders at the end.
        const int length = int(random.bounded(0, 40));
        for (int i = 0; i < length; ++i) text += QChar(units.at(int(random.bounded(units.size()))));
        const bool word = processing::containsWordIgnoringCase(text, QLatin1StringView("svg"), 1);
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (word) {
            // Checked in one direction only for general texts: the scan may say yes where the word
            // is absent, but a no must be right.
            EXPECT_TRUE(VTMayHoldSVGWord(text)) << qPrintable(text);
        }
        if (ascii) {
            // For pure ASCII texts, the empty one included, a needless yes is an error as well.
            EXPECT_EQ(VTMayHoldSVGWord(text), word) << qPrintable(text);
        }
        found += word;
    }
    EXPECT_GT(found, 1000);
}

// The wide "src=" search finds every place the character-by-character test finds, from every
// starting place, in every lane and in the tail.
TEST(WideScans, SourceAttributesAsTheCharacterTestFindsThem) {
    // Some pieces are only parts of the word, so matches also form across joins, such as s, rc and
    // = in a row. The srcset= piece must not match, since its equals sign follows set.
    const QStringList pieces = {"src=", "SRC=", "Src=", "\u017Frc=", "c=", "C=", "=", "sr", "rc",
                                "s", "x", " ", "<img ", "\"", "srcset=", "\u00E9"};
    const auto reference = [](const QString& t, qsizetype from) -> qsizetype {
        // The index i is that of the equals sign, three after the s, so a match beginning exactly
        // at from counts. In "x src=" the sign is at 5: starting from 0 or 2 gives 2, and starting
        // from 3 gives -1.
        for (qsizetype i = std::max<qsizetype>(from, 0) + 3; i < t.size(); ++i) {
            const char16_t s = t[i - 3].unicode(), r = t[i - 2].unicode(), c = t[i - 1].unicode();
            if (t[i] == u'=' && (s == u's' || s == u'S' || s == 0x017F) && (r == u'r' || r == u'R') &&
                (c == u'c' || c == u'C'))
                return i - 3;
        }
        return -1;
    };
    QRandomGenerator random(77);
    int hits = 0;
    for (int sample = 0; sample < 4000; ++sample) {
        QString text;
        const int parts = int(random.bounded(0, 14));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(random.bounded(pieces.size())));
        // Includes the position just past the last character, where nothing is left to find and
        // the answer must be -1.
        for (qsizetype from = 0; from <= text.size(); ++from) {
            const qsizetype expected = reference(text, from);
            ASSERT_EQ(VTNextSourceAttribute(text, from), expected) << qPrintable(text) << " from " << from;
            // Counts starting places, not attributes, so one occurrence adds a hit for each start
            // at or before it.
            hits += expected >= 0;
        }
    }
    EXPECT_GT(hits, 10000);
}

// A part is found only where it stands whole; a text answered false for excludes only the
// parts it holds whole, and a text answered true excludes nothing.
TEST(WideScans, PartsAreFoundWholeAndExcludedOnlyByATextThatHoldsThem) {
    // The part has 3 + 5000 + 4 = 5007 characters.
    const QString part = "<p>" + QString(5000, u'a') + "</p>";
    const QString longPart = part + part;
    // 41 characters long, so three of them put the real part at 3 * 41 = 123.
    const QString nearMiss = part.first(40) + "b";  // the part's start, then not the part
    // The field at is the expected place, or -1 for not found. That is not always the same as
    // absent: after four near misses, or for a very short part, the search gives up although the
    // part is there.
    const struct {
        const char* name;
        QString text;
        QString part;
        qsizetype at;
    } cases[] = {
        {"at the start", part + "<script>x</script>", part, 0},
        {"in the middle", "<head>" + part + "</body>", part, 6},
        {"at the end", "<head>" + part, part, 6},
        {"the text itself", part, part, 0},
        {"after near misses", nearMiss + nearMiss + nearMiss + part, part, 3 * nearMiss.size()},
        {"after more near misses than are tried", nearMiss.repeated(4) + part, part, -1},
        {"cut at the end", "<head>" + part.chopped(1), part, -1},
        {"longer than the text", part, longPart, -1},
        {"one character different", "<head>" + part.left(3000) + "b" + part.mid(3001), part, -1},
        {"too short to be worth finding", "<head><p>aaaa</p>", "<p>aaaa</p>", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTPlaceOfPart(c.text, c.part), c.at);
        // A place of 0 is a find, so the test is at >= 0. Where the search gave up, the part is
        // simply not excluded, which is the cautious answer.
        EXPECT_EQ((VTCheckedText{c.text, false}).excludes(c.part), c.at >= 0);
        EXPECT_FALSE((VTCheckedText{c.text, true}).excludes(c.part));
    }
    // A default-made VTCheckedText has no earlier text to rely on and so excludes nothing.
    EXPECT_FALSE(VTCheckedText{}.excludes(part));
}
