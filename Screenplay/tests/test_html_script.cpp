// The screenplay HTML: title block, element paragraphs, escaping, notes, emphasis, sections,
// dual dialogue and page breaks.
#include <gtest/gtest.h>

#include "Screenplay/SPHTMLScript.h"
#include "Screenplay/SPPaginator.h"
#include "Screenplay/tests/ScreenplayTestSupport.h"

using namespace sptest;

namespace {

std::string body(const std::string& fountain) {
    SPHTMLScript renderer(SPScript::initWithString(u(fountain)));
    return s8(renderer.bodyForScript());
}

std::string body(const SPTitlePage& title) {
    auto script = std::make_shared<SPScript>();
    script->titlePage = title;
    return s8(SPHTMLScript(script).bodyForScript());
}

std::string paragraph(const SPElementRef& e) {
    std::u16string out;
    SPHTMLScript(nullptr).appendScreenplayElement(*e, out);
    return s8(out);
}

std::string marker(const std::string& escaped) {
    return "<span class=\"vtfountain-note criticcomment\" data-comment=\"" + escaped +
           "\" data-type=\"fountain-note\" aria-hidden=\"true\">&#8203;</span>";
}

const std::string kBreak2 =
    "<p class='page-break'><span class='page-number'>2.</span></p>\n</section>\n<section>\n";

}  // namespace

TEST(SPHTMLScript, EmptyTextIsAnEmptyArticle) {
    SPHTMLScript renderer(SPScript::initWithString(u""));
    EXPECT_EQ(s8(renderer.html()), "<article>\n<section>\n</section>\n</article>\n");
    EXPECT_EQ(s8(renderer.cssText()), "");
}

TEST(SPHTMLScript, TitleBlock) {
    const struct {
        const char* what;
        SPTitlePage title;
        std::string html;
    } cases[] = {
        {"only other keys", {{u"notes", {u"x"}}},
         "<div id='script-title'><p class='title'>Untitled</p></div>"},
        {"emphasis in the title, none in the credit, an anonymous author",
         {{u"title", {u"*Harbour* Lights"}}, {u"credit", {u"*written* by"}}},
         "<div id='script-title'><p class='title'><em>Harbour</em> Lights<br></p>"
         "<p class='credit'>*written* by<br></p><p class='authors'>Anonymous</p></div>"},
        {"an author without a credit, source, contact block; a later entry wins",
         {{u"title", {u"Old"}}, {u"title", {u"Harbour", u"Lights"}}, {u"authors", {u"Mara"}},
          {u"source", {u"a _novel_"}}, {u"draft date", {u"1 May"}},
          {u"contact", {u"Mara", u"Harbour Films"}}},
         "<div id='script-title'><p class='title'>Harbour<br>Lights<br></p>"
         "<p class='credit'>by</p><p class='authors'>Mara<br></p>"
         "<p class='source'>a <u>novel</u><br></p><aside class=\"contactinfo\">"
         "<p class='draft date'>1 May<br></p><p class='contact'>Mara<br>Harbour Films<br></p>"
         "</aside></div>"},
        {"values are text, never markup",
         {{u"title", {u"<script>alert(1)</script>"}}, {u"credit", {u"<b>&"}}},
         "<div id='script-title'><p class='title'>&lt;script&gt;alert(1)&lt;/script&gt;<br></p>"
         "<p class='credit'>&lt;b&gt;&amp;<br></p><p class='authors'>Anonymous</p></div>"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.title), c.html) << c.what;
}

TEST(SPHTMLScript, ElementParagraphs) {
    auto el = [](sptext::View type, const char* text) { return SPElement::elementOfType(type, u(text)); };
    auto numbered = el(sptype::kSceneHeading, "INSIDE THE CAR");
    numbered->sceneNumber = u"12";
    auto hostileNumber = el(sptype::kSceneHeading, "X");
    hostileNumber->sceneNumber = u"<i>";
    auto centred = el(sptype::kAction, "THE END");
    centred->isCentered = true;
    auto dual = el(sptype::kCharacter, "BOB^");
    dual->isDualDialogue = true;
    const struct {
        const char* what;
        SPElementRef element;
        std::string html;
    } cases[] = {
        {"scene numbers on both sides", numbered,
         "<p class='scene-heading'><span class='scene-number-left'>12</span>INSIDE THE CAR"
         "<span class='scene-number-right'>12</span></p>\n"},
        {"a scene number is text", hostileNumber,
         "<p class='scene-heading'><span class='scene-number-left'>&lt;i&gt;</span>X"
         "<span class='scene-number-right'>&lt;i&gt;</span></p>\n"},
        {"centred", centred, "<p class='action center'>THE END</p>\n"},
        {"an action of only its mark writes nothing", el(sptype::kAction, "!"), ""},
        {"forced cue", el(sptype::kCharacter, "@McKAY"), "<p class='character'>McKAY</p>\n"},
        {"dual cue loses its caret", dual, "<p class='character'>BOB</p>\n"},
        {"the blank lyric", el(sptype::kLyrics, " "), "<p class='lyrics'> </p>\n"},
        {"a lyric loses its mark", el(sptype::kLyrics, "~la"), "<p class='lyrics'>la</p>\n"},
        {"markup is escaped", el(sptype::kAction, "<b>x</b>"),
         "<p class='action'>&lt;b&gt;x&lt;/b&gt;</p>\n"},
        {"ampersands are escaped once", el(sptype::kAction, "Tom & Jerry &amp; co"),
         "<p class='action'>Tom &amp; Jerry &amp;amp; co</p>\n"},
        {"line feeds stay", el(sptype::kDialogue, "Hello.\n  \nAgain."),
         "<p class='dialogue'>Hello.\n  \nAgain.</p>\n"},
        {"notes become sidebar markers", el(sptype::kAction, "He waits [[check timing]] and [[add sound]]."),
         "<p class='action'>He waits " + marker("check timing") + " and " + marker("add sound") +
             ".</p>\n"},
        {"a note's text is escaped exactly once, $1 and backslashes kept",
         el(sptype::kAction, "a [[say \"<b>\" & $1 \\]] b"),
         "<p class='action'>a " + marker("say &quot;&lt;b&gt;&quot; &amp; $1 \\") + " b</p>\n"},
        {"an unclosed note is text", el(sptype::kAction, "a [[b\n]] c"),
         "<p class='action'>a [[b\n]] c</p>\n"},
        {"emphasis after escaping", el(sptype::kAction, "*<x>* and _a&b_"),
         "<p class='action'><em>&lt;x&gt;</em> and <u>a&amp;b</u></p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(paragraph(c.element), c.html) << c.what;
}

TEST(SPHTMLScript, EmphasisRewrites) {
    const struct {
        const char* text;
        const char* html;
    } cases[] = {
        {"_***x***_", "<strong><em><u>x</u></em></strong>"},
        {"***x***", "<strong><em>x</em></strong>"},
        {"_**x**_", "<strong><u>x</u></strong>"},
        {"_*x*_", "<em><u>x</u></em>"},
        {"**x**", "<strong>x</strong>"},
        {"*x*", "<em>x</em>"},
        {"_x_", "<u>x</u>"},
        {"\\*x*", "\\*x*"},
        {"**bold** and *it* and _under_", "<strong>bold</strong> and <em>it</em> and <u>under</u>"},
        {"*a<b*", "*a<b*"},
    };
    for (const auto& c : cases) EXPECT_EQ(s8(SPHTMLScript::processMarkdown(u(c.text))), c.html) << c.text;
}

TEST(SPHTMLScript, SectionsAnchorsAndTheirPageBreaks) {
    const std::string h = "\" class=\"fountain-section\" tabindex=\"-1\">";
    EXPECT_EQ(body("# Act One\n\n## Scene A\n\n# Act Two"),
              "<h1 id=\"fountain-section-1-act-one" + h + "Act One</h1>\n" +
                  "<h2 id=\"fountain-section-2-scene-a" + h + "Scene A</h2>\n" + kBreak2 +
                  "<h1 id=\"fountain-section-3-act-two" + h + "Act Two</h1>\n");
    EXPECT_EQ(body("He waits.\n\n# ***"),
              "<p class='action'>He waits.</p>\n<h1 id=\"fountain-section-1-section" + h +
                  "<em>*</em></h1>\n");
    EXPECT_EQ(body("He waits.\n\n### *Cold* <Open>"),
              "<p class='action'>He waits.</p>\n<h3 id=\"fountain-section-1-cold-open" + h +
                  "<em>Cold</em> &lt;Open&gt;</h3>\n");
    EXPECT_EQ(s8(SPHTMLScript::fountainSectionAnchorIdForText(u" Über-Cool  Act_2! ", 4)),
              "fountain-section-4-ber-cool-act-2");
}

TEST(SPHTMLScript, DualDialogueColumns) {
    const std::string open = "<div class='dual-dialogue'>\n<div class='dual-dialogue-left'>\n";
    const std::string right = "</div>\n<div class='dual-dialogue-right'>\n";
    const std::string close = "</div>\n</div>\n";
    const std::string pair =
        "<p class='character'>ALICE</p>\n<p class='dialogue'>Hi.</p>\n" + right +
        "<p class='character'>BOB</p>\n<p class='dialogue'>Hey.</p>\n";
    const struct {
        const char* what;
        const char* text;
        std::string html;
    } cases[] = {
        {"an action closes both columns", "ALICE\nHi.\n\nBOB ^\nHey.\n\nHe leaves.",
         open + pair + close + "<p class='action'>He leaves.</p>\n"},
        {"the end closes them", "ALICE\nHi.\n\nBOB ^\nHey.", open + pair + close},
        {"a plain cue closes them", "ALICE\nHi.\n\nBOB ^\nHey.\n\nCAROL\nNo.",
         open + pair + close + "<p class='character'>CAROL</p>\n<p class='dialogue'>No.</p>\n"},
        {"a second pair opens new columns", "ALICE\nHi.\n\nBOB ^\nHey.\n\nALICE\nHi.\n\nBOB ^\nHey.",
         open + pair + close + open + pair + close},
        {"a cue without a partner is closed at the end", "He waits.\n\nBOB ^\nHey.\n\nHe leaves.",
         "<p class='action'>He waits.</p>\n" + open +
             "<p class='character'>BOB</p>\n<p class='dialogue'>Hey.</p>\n"
             "<p class='action'>He leaves.</p>\n" + close},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.text), c.html) << c.what;
}

TEST(SPHTMLScript, MarkersForSynopsesCommentsAndNothingForBoneyards) {
    EXPECT_EQ(body("He waits.\n\n= Bob \"returns\"\n\n[[check <this>]]\n\ntail */"),
              "<p class='action'>He waits.</p>\n"
              "<span class=\"vtfountain-synopsis criticcomment\" data-comment=\"Bob &quot;returns"
              "&quot;\" data-type=\"synopsis\" aria-hidden=\"true\">&#8203;</span>\n" +
                  marker("check &lt;this&gt;") + "\n");
}

TEST(SPHTMLScript, PageBreaksWherePagesStart) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "Action " + std::to_string(i) + ".\n\n";
    const std::string html = body(text);
    // 27 one-line actions with a blank line between them fill a Letter page.
    EXPECT_NE(html.find("<p class='action'>Action 27.</p>\n" + kBreak2 +
                        "<p class='action'>Action 28.</p>\n"),
              std::string::npos);
    EXPECT_NE(html.find("<span class='page-number'>3.</span>"), std::string::npos);
    EXPECT_EQ(html.find("<span class='page-number'>4.</span>"), std::string::npos);

    // The element after a forced break starts page 2 without a second break.
    EXPECT_EQ(body("He waits.\n\n===\n\nNext."),
              "<p class='action'>He waits.</p>\n" + kBreak2 + "<p class='action'>Next.</p>\n");
}

TEST(SPHTMLScript, EveryPageBreaksOnceWhenSpeechesAreSplit) {
    // Two long speeches, each split across a page end: three pages, each break inside the
    // speech that runs onto the next page, between its "(MORE)" and its cue again.
    std::string speech;
    for (int i = 1; i <= 60; ++i) speech += "Line " + std::to_string(i) + " of it. ";
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "Action " + std::to_string(i) + ".\n\n";
    text += "ALICE\n" + speech + "\n\nAfter Alice.\n\n";
    for (int i = 21; i <= 30; ++i) text += "Action " + std::to_string(i) + ".\n\n";
    text += "BOB\n" + speech + "\n\nAfter Bob.\n";
    auto script = SPScript::initWithString(u(text));
    SPPaginator paginator(script);
    ASSERT_EQ(paginator.numberOfPages(), 3u);
    const std::string html = s8(SPHTMLScript(script).bodyForScript());
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<p class='page-break'>"), 2u);
    EXPECT_NE(html.find("<p class='character'>(MORE)</p>\n" + kBreak2 + "<p class='character'>ALICE (CONT'D)</p>\n"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<p class='character'>(MORE)</p>\n<p class='page-break'><span class='page-number'>3.</span></p>"
                        "\n</section>\n<section>\n<p class='character'>BOB (CONT'D)</p>\n"),
              std::string::npos)
        << html;
    // Every line of each speech is written once, in order, and the action after it follows it.
    for (const char* name : {"Alice", "Bob"}) {
        const std::size_t after = html.find(std::string("After ") + name);
        ASSERT_NE(after, std::string::npos);
        std::size_t at = html.find(std::string(name[0] == 'A' ? "ALICE" : "BOB"));
        for (int i = 1; i <= 60; ++i) {
            const std::string line = "Line " + std::to_string(i) + " of it.";
            const std::size_t found = html.find(line, at);
            ASSERT_NE(found, std::string::npos) << name << " " << line;
            EXPECT_LT(found, after) << name << " " << line;
            at = found + 1;
        }
    }
    EXPECT_EQ(count("Line 60 of it."), 2u);
}

TEST(SPHTMLScript, TheBodyIsBuiltOnce) {
    auto script = SPScript::initWithString(u"He waits.");
    SPHTMLScript renderer(script);
    const std::u16string first = renderer.html();
    script->elements.clear();
    EXPECT_EQ(renderer.html(), first);
    EXPECT_EQ(s8(*renderer.bodyText), "<p class='action'>He waits.</p>\n");
}

TEST(SPHTMLScript, HostileTextRendersInLinearTime) {
    // A quarter of a megabyte: enough that quadratic work would take minutes.
    const std::size_t mb = 1 << 18;
    auto repeat = [&](std::u16string_view unit) {
        std::u16string out;
        while (out.size() < mb) out += unit;
        return out;
    };
    const std::u16string texts[] = {
        std::u16string(mb, u'*'), repeat(u"[["), repeat(u"_*"), u"**_" + std::u16string(mb, u'a'),
        u"_" + std::u16string(mb, u'a'), repeat(u"<&>"), repeat(u"BOB ^\nHi.\n\n"),
    };
    for (const std::u16string& text : texts) {
        std::u16string html;
        const double seconds = secondsFor([&] {
            SPHTMLScript renderer(SPScript::initWithString(u"He waits.\n\n" + text));
            html = renderer.html();
        });
        EXPECT_LT(seconds, 60.0) << s8(text.substr(0, 8));  // only a hang or quadratic work reaches it
        EXPECT_GT(html.size(), text.size() / 2);
    }
}
