// File includes, transclusions, raw includes, loops, the metadata include base and index files.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

#include "app/pipeline/IncludeSupport.h"
#include "app/pipeline/tests/include_fixture.h"
#include "app/document/VTIncludeState.h"
#include "platform/core/Regex.h"
#include "tests/support/CostGrowth.h"

namespace {

// Included text comes back trimmed.
const char* kChapter = "# Chapter\n\nText.";

// Builds the text expected for one merged index entry. Its markers lack the "vantry:" word that
// VTWrapIncludedText writes, and the tests pass the name as the index line has it, not the full
// path. Both values go into one arg call, so a "%2" within a name would not be filled in by a
// second round.
QString mergeComments(const QString& name, const QString& body) {
    return QStringLiteral("\n\n<!-- include [%1]{%1} -->\n\n%2\n\n<!-- end include [%1] -->\n\n")
        .arg(name, body);
}

}  // namespace

TEST(IncludeMarkers, ExactFormAndEscapedNames) {
    // The text is compared character by character: a blank line stands before and after each
    // marker, and the path shows up three times, twice in the opening marker and once in the
    // closing one.
    EXPECT_EQ(VTWrapIncludedText("/p/a.md", "/p/a.md", "T"),
              "\n\n<!-- vantry: include [/p/a.md]{/p/a.md} -->\n\nT\n\n<!-- vantry: end include "
              "[/p/a.md] -->\n\n");
    // A name holding "-->" would end the HTML comment early and spill the rest of the marker into
    // the page. Escaping turns "a&b-->c.md" into "a&amp;b--&gt;c.md", in the brackets as well as
    // in the braces.
    EXPECT_EQ(VTWrapIncludedText("/p/a&b-->c.md", "/p/a&b-->c.md", "T"),
              "\n\n<!-- vantry: include [/p/a&amp;b--&gt;c.md]{/p/a&amp;b--&gt;c.md} -->\n\nT\n\n"
              "<!-- vantry: end include [/p/a&amp;b--&gt;c.md] -->\n\n");
}

TEST(FileIncludes, ChapterIsWrappedAndWatched) {
    IncludeFixture f;
    const QString chapter = f.write("chapter.md", kChapter);
    f.open("main.md", "Intro\n<<[chapter.md]\nOutro\n");
    // The markers take the place of the include line alone. The newlines that set it apart from
    // "Intro" and "Outro" stay in the text, next to the blank lines the markers bring along.
    EXPECT_EQ(f.markdownPass(f.facts.text), "Intro\n" + included(chapter, kChapter) + "\nOutro\n");
    EXPECT_EQ(f.doc.includedFiles(), QStringList{chapter});
}

TEST(FileIncludes, Forms) {
    IncludeFixture f;
    const QString chapter = f.write("chapter.md", kChapter);
    f.write("code.py", "x = 1\n");
    f.open("main.md", "");
    // The first two rows expand, and a title becomes a caption paragraph inside the markers, ahead
    // of the file's text. The other four come back as written: the table of contents marks in
    // either letter case, a code include, which codePass expands, and an opening that does not
    // start its line.
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"<<[My Title][chapter.md]",
         included(chapter, QStringLiteral("<p class=\"vtcaption\">My Title</p>\n\n") + kChapter)},
        {"{{chapter.md}}", included(chapter, kChapter)},
        {"{{TOC}}", "{{TOC}}"},
        {"{{toc:2-3}}", "{{toc:2-3}}"},
        {"<<[title](code.py)", "<<[title](code.py)"},
        {"text <<[chapter.md]", "text <<[chapter.md]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The rows share one fixture, and a render keeps state from pass to pass, such as an index
        // that was already merged. A new render per row keeps one row's includes from changing the
        // result of the next.
        f.newRender();
        f.facts.text = c.text;
        EXPECT_EQ(f.markdownPass(c.text), c.expected);
    }
}

// Each form is found wherever a line may start, alone or beside the other opening, after an
// image whose reference the pass rewrites first, and in a fence.
TEST(FileIncludes, FormsAtEveryPlaceOfTheText) {
    IncludeFixture f;
    const QString chapter = f.write("chapter.md", kChapter);
    f.write("pic.png", "png");
    f.open("main.md", "");
    const QString body = included(chapter, kChapter);
    const QString titled =
        included(chapter, QStringLiteral("<p class=\"vtcaption\">T</p>\n\n") + kChapter);
    const struct {
        const char* form;
        QString expanded;
    } forms[] = {
        {"<<[chapter.md]", body},
        {"<<[T][chapter.md]", titled},
        {"{{chapter.md}}", body},
    };
    const char* places[] = {
        "%1\n\nText.\n",
        "Text.\n\n%1\n\nMore.\n",
        "Text.\n\n%1",
        "a << b and {x}\n%1\n",
        "Text {{ and << inline.\n\n%1\n",
        "![pic](pic.png)\n\n%1\n",
        // This pass sees a fence as text: the render holds its code before the pass runs.
        "```\n%1\n```\n",
    };
    // Three forms at seven places give 21 texts, so a form that works alone but fails beside a
    // stray "<<" or "{{" is traced to its exact text.
    for (const auto& form : forms) {
        for (const char* place : places) {
            const QString text = QString::fromLatin1(place).arg(QLatin1String(form.form));
            SCOPED_TRACE(text.toStdString());
            f.newRender();
            f.facts.text = text;
            const QString out = f.markdownPass(text);
            // Checked with contains rather than equality because the pass also rewrites the image
            // reference in the pic.png row. The second check makes sure that the include was
            // replaced and not merely followed by its expansion; the chapter itself holds no
            // include form that could upset it.
            EXPECT_TRUE(out.contains(form.expanded)) << out.toStdString();
            EXPECT_FALSE(out.contains(QLatin1String(form.form)));
        }
    }
    // Neither opening at a line's start: the text comes back as it went in.
    for (const char* text : {"No include here.\n", "a <<[chapter.md]\n", "x {{chapter.md}}\n",
                             "<\n<[chapter.md]\n", "{\n{chapter.md}}\n"}) {
        SCOPED_TRACE(text);
        f.newRender();
        f.facts.text = text;
        // The last two rows split an opening over a line break. Two "<" or two "{" count as an
        // opening when they are adjacent on one line, so these lines stay plain text.
        EXPECT_EQ(f.markdownPass(text), text);
    }
}

// An include line is one only where the page has its text: in a tag or one of its attribute
// values (a table cell's too), a comment, code or a script or style, it stays as written, in
// each pass; between blocks of HTML, or after a lone "<" of the text, it is one.
TEST(FileIncludes, OnlyWhereThePageHasItsText) {
    IncludeFixture f;
    const QString chapter = f.write("chapter.md", kChapter);
    const QString raw = f.write("raw.html", "<b>raw</b>");
    f.write("code.py", "x = 1");
    f.open("main.md", "x");
    const struct {
        char pass;  // 'm'arkdown, 'h'tml, 'c'ode
        const char* text;
        bool expanded;
    } cases[] = {
        {'m', "<div title='\n<<[chapter.md]\n'></div>\n", false},
        {'m', "<span data-x=\"\n{{chapter.md}}\n\">x</span>\n", false},
        {'m', "<table><tr><td title='\n<<[chapter.md]\n'>x</td></tr></table>\n", false},
        {'m', "<!--\n{{chapter.md}}\n-->\n", false},
        {'m', "Some `code\n<<[chapter.md]\n` here\n", false},
        {'m', "<pre>\n<<[chapter.md]\n</pre>\n", false},
        {'m', "<div title='\n\n<<[chapter.md]\n\n'>\n", false},
        {'m', "<div>\n\n<<[chapter.md]\n\n</div>\n", true},
        {'m', "x < y and `a` b\n<<[chapter.md]\n", true},
        {'h', "<div title='\n<<{raw.html}\n'></div>", false},
        {'h', "<div title='\n<<{~/raw.html}\n'></div>", false},
        {'m', "<div title='\n<<{~/raw.html}\n'></div>\n", false},
        {'h', "<img src=\"x?q=\n<p>&lt;&lt;{raw.html}</p>\n\">", false},
        {'h', "<td data-x='\n<<{raw.html}\n'>x</td>", false},
        {'h', "<!--\n<<{raw.html}\n-->", false},
        {'h', "<pre><code>\n<<{raw.html}\n</code></pre>", false},
        {'h', "<p>a <code>\n<<{raw.html}\n</code></p>", false},
        {'h', "<style>\n<<{raw.html}\n</style>", false},
        {'h', "<textarea>\n<<{raw.html}\n</textarea>", false},
        {'h', "<div>\n<<{raw.html}\n</div>", true},
        {'h', "<pre>x</pre>\n<p>&lt;&lt;{raw.html}</p>", true},
        {'c', "<div title='\n<<(code.py)\n'></div>", false},
        {'c', "<!--\n<<(code.py)\n-->", false},
        {'c', "<div>\n\n<<(code.py)\n\n</div>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        f.newRender();
        const QString text = QString::fromUtf8(c.text);
        f.facts.text = text;
        // The row's letter picks the pass, since the three passes handle different forms: "m"
        // takes <<[...] and {{...}}, "h" takes <<{...} and "c" takes <<(...).
        const QString out = c.pass == 'm' ? f.markdownPass(text) : c.pass == 'h' ? f.htmlPass(text) : f.codePass(text);
        // Each pass has a piece of text that can come from the included file alone. "Text." is the
        // last line of the chapter, and neither it nor the other two appears in any row's own
        // text.
        const char* shown = c.pass == 'm' ? "Text." : c.pass == 'h' ? "<b>raw</b>" : "x = 1";
        EXPECT_EQ(out.contains(QLatin1String(shown)), c.expanded) << out.toStdString();
        if (!c.expanded) {
            // A missing piece of file text would not prove that the line was left alone, as it
            // could have become an error paragraph. Equality also covers the "m" row with
            // <<{~/raw.html}, where "Text." could not turn up in any case.
            EXPECT_EQ(out, text);
        }
    }
    (void)chapter;
    (void)raw;
}

// Where the page has its text is found in one pass, also over a text of stray "<x" with no
// ">" and of backtick runs that close nothing.
TEST(FileIncludes, WhereThePageHasItsTextIsFoundInLinearTime) {
    // The pieces stress different scans: tags that are opened without a ">", backtick runs of
    // unequal length, and a mix of real tags, comments and single backticks. Looking ahead to the
    // end of the text from each of them would make the cost grow with the square of the length.
    for (const char* piece : {"a <b c ", "x ``` y `` z ", "q <i> <!-- c --> ` r "}) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(testsupport::growsLinearly([piece](int n) {
            QString text;
            for (int i = 0; i < n; ++i) text += QLatin1String(piece);
            text += QLatin1String("\n<<[chapter.md]\n");
            // The position asked about is the first "<" of the include line: "<<[chapter.md]" has
            // 14 characters and its newline makes 15, counted back from the end. Changing the
            // appended line means changing this number too. The result holds one answer per
            // position asked.
            const QList<bool> at = includes::atPageText(text, {text.size() - 15}, true);
            EXPECT_EQ(at.size(), 1);
        }, 500));
    }
}

TEST(FileIncludes, TargetFilter) {
    IncludeFixture f;
    f.open("main.md", "");
    // 250 + 1 + 250 + 1 + 10 = 512 characters, the last part being "fffffff.md"; one more "f"
    // gives 513. The slashes keep each part below the 255 bytes that common file systems allow for
    // a single name, so that both files can really be written.
    const QString long512 = QString(250, 'd') + "/" + QString(250, 'e') + "/" + "fffffff.md";
    const QString long513 = QString(250, 'd') + "/" + QString(250, 'e') + "/" + "ffffffff.md";
    ASSERT_EQ(long512.size(), 512);
    // These files exist, the one with the overlong path included. When such a target stays
    // unexpanded, the reason is therefore its form and not a file that could not be found.
    for (const QString& name :
         {QString("a: b.md"), QString("x$y.md"), QString("a Syntax: b.md"), long512, long513})
        f.write(name, "body");
    // A target of 512 characters is still taken and one of 513 is not. The other rows are turned
    // down for their characters, and the last one shows that leading spaces and a percent escape
    // do not get a "$" through.
    const struct {
        QString target;
        bool expanded;
    } cases[] = {
        {"a: b.md", false}, {"x$y.md", false}, {"a Syntax: b.md", false}, {"http://h/a.md", false},
        {long513, false},   {long512, true},   {"  %20x$y.md", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.left(40).toStdString());
        f.newRender();
        const QString text = "<<[" + c.target + "]";
        f.facts.text = text;
        const QString out = f.markdownPass(text);
        if (c.expanded)
            EXPECT_EQ(out, included(f.path(c.target), "body"));
        else
            EXPECT_EQ(out, text);
    }
}

TEST(FileIncludes, RawIncludesInHTML) {
    IncludeFixture f;
    const QString raw = f.write("raw.html", "<b>raw</b>");
    f.open("main.md", "x");
    // The opening is recognised as escaped "&lt;&lt;", as plain "<<" and as the single character
    // "«". A paragraph that holds nothing but the include gives way to the markers together with
    // its tags, while text ahead of the opening, as in the "see" row, leaves the line as written.
    const struct {
        const char* html;
        QString expected;
    } cases[] = {
        {"<p>&lt;&lt;{raw.html}</p>\n<p>after</p>", included(raw, "<b>raw</b>") + "\n<p>after</p>"},
        {"<p>&lt;&lt;{raw.html} more</p>", included(raw, "<b>raw</b>") + " more</p>"},
        {"<p>«{raw.html}</p>", included(raw, "<b>raw</b>")},
        {"<<{raw.html}", included(raw, "<b>raw</b>")},
        {"<p>see &lt;&lt;{raw.html}</p>", "<p>see &lt;&lt;{raw.html}</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        f.newRender();
        EXPECT_EQ(f.htmlPass(c.html), c.expected);
    }
}

TEST(FileIncludes, GatesLeaveHeldOrExpandedTextAlone) {
    IncludeFixture f;
    const QString chapter = f.write("chapter.md", kChapter);
    f.write("raw.html", "R");
    f.open("main.md", "x");
    // The first text carries a placeholder for a held code block beside a transclusion, the second
    // a Mermaid code block. Either one is enough for the transclusion step to leave the text
    // untouched.
    for (const char* html : {"<p>a</p>\n<!--VTCODEBLOCK-0-->\n<p>{{chapter.md}}</p>",
                             "<pre><code class=\"language-mermaid\">graph</code></pre>"})
        EXPECT_EQ(f.htmlPass(html), html);
    // The placeholder holds back {{...}} but not a raw include, which still has to expand on a
    // page that contains code blocks.
    EXPECT_NE(f.htmlPass("<!--VTCODEBLOCK-0-->\n<<{raw.html}"),
              "<!--VTCODEBLOCK-0-->\n<<{raw.html}");

    const QString expanded = "{{chapter.md}}\n<!-- vantry: end include [x] -->";
    // An end marker in the text tells the pass that transclusion has been done, so {{chapter.md}}
    // stays. The check after it shows that the same marker does not hold back <<[...], which is
    // expanded beside it.
    EXPECT_EQ(f.markdownPass(expanded), expanded);
    f.newRender();
    EXPECT_EQ(f.markdownPass("<<[chapter.md]\n<!-- vantry: end include [x] -->"),
              included(chapter, kChapter) + "\n<!-- vantry: end include [x] -->");
}

// The Mermaid gate's scan, tried on random texts, answers what its pattern over the whole text
// answers.
TEST(FileIncludes, MermaidGateScanAgreesWithItsPattern) {
    const platform::Regex pattern(QStringLiteral("(?is:<pre[^>]*>\\s*<code[^>]*\\bmermaid\\b)"));
    const char* pieces[] = {"<pre", "<PRE", "<pre class=\"x\"", ">", " ", "\n", "<code", "<CoDe",
                            " class=\"language-", "mermaid", "MERMAID", "xmermaid", "mermaid2", "-",
                            "\"", "</code>", "</pre>", "a", "<p>", "<pre>", "<pre>\n<code class=\"", " mermaid"};
    // A fixed seed gives the same 4000 texts in every run, so a disagreement can be repeated. The
    // pieces include near misses: "language-" followed by "mermaid" meets the pattern's word
    // boundary, while "xmermaid" and "mermaid2" do not.
    std::mt19937 random(7);
    int holding = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = int(random() % 16);
        for (int k = 0; k < length; ++k) text += QLatin1String(pieces[random() % std::size(pieces)]);
        const bool expected = pattern.hasMatch(text);
        holding += expected;
        ASSERT_EQ(includes::holdsMermaidCodeBlock(text), expected) << text.toStdString();
    }
    // If hardly any random text held a Mermaid block, a scan that answers false each time would
    // pass the loop. This count makes sure that the agreement was tried on both answers, and it
    // has to be looked at again when the pieces or the seed change.
    EXPECT_GT(holding, 20);
}

TEST(FileIncludes, MissingAndUnreadableTargets) {
    IncludeFixture f;
    QDir().mkpath(f.path("broken.md"));  // found, but no file to read
    f.open("main.md", "<<[missing.md]\n<<[broken.md]");
    // A target that is not found stays as written, while one that is found but cannot be read
    // becomes an error paragraph. Of the two newlines between them, one is the text's own and the
    // other comes with the paragraph.
    EXPECT_EQ(f.markdownPass(f.facts.text),
              "<<[missing.md]\n\n<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not "
              "read file \"broken.md\"</em></p>\n");
}

TEST(FileIncludes, NestedIncludesResolveAgainstTheirOwnFolder) {
    IncludeFixture f;
    const QString part = f.write("sub/part.md", "P\n<<[inner.md]");
    const QString inner = f.write("sub/inner.md", "I");
    // A decoy next to main.md. If the nested line were resolved against the main document's folder
    // instead of sub/, the result would show "wrong folder" rather than "I".
    f.write("inner.md", "wrong folder");
    f.open("main.md", "<<[sub/part.md]");
    EXPECT_EQ(f.markdownPass(f.facts.text), included(part, "P\n" + included(inner, "I")));
    EXPECT_TRUE(f.doc.includedFiles().contains(part));
    EXPECT_TRUE(f.doc.includedFiles().contains(inner));
}

TEST(FileIncludes, RecursiveIncludesStopWithTheLoopParagraph) {
    IncludeFixture f;
    const QString b = f.write("b.md", "B1\n<<[a.md]");
    f.open("a.md", "A1\n<<[b.md]");
    const QString a = f.path("a.md");
    // The open document does not count as included yet, so a.md is wrapped once inside b.md. The
    // loop is noticed at the second request for b.md, and the paragraph names a.md, the file that
    // holds the refused line.
    EXPECT_EQ(f.markdownPass(f.facts.text),
              "A1\n" + included(b, "B1\n" + included(a, "A1" + loopParagraph("a.md"))));

    // A longer cycle, and one through a symbolic link to the folder itself.
    IncludeFixture g;
    g.write("b.md", "B\n<<[c.md]\n");
    g.write("c.md", "C\n<<[loop/a.md]\n");
    g.open("a.md", "A\n<<[b.md]\n");
    // The link points back to the folder it lies in, so loop/a.md is a.md under a second path.
    // Without the link c.md's target would be missing and no cycle would arise, hence the assert.
    ASSERT_TRUE(QFile::link(g.dir, g.path("loop")));
    const QString out = g.markdownPass(g.facts.text);
    EXPECT_EQ(out.count(loopParagraph("a.md")), 1);
    // The three wrapped files are b.md, c.md and a.md reached as loop/a.md. The last one asks for
    // b.md by way of the link, and that request must be seen as the b.md already included, though
    // its path differs.
    EXPECT_EQ(out.count("<!-- vantry: include ["), 3);
}

// A long chain with no loop in it says that it reached the depth limit, not that it loops.
TEST(FileIncludes, DepthIsBoundedAndSaidSo) {
    IncludeFixture f;
    // Each file includes the next one, so no file comes up twice. The chain has to be longer than
    // kMaxIncludeDepth, or it would end at the missing f200.md before the limit is reached.
    for (int i = 0; i < 200; ++i)
        f.write(QString("f%1.md").arg(i), QString("F%1\n<<[f%2.md]\n").arg(i).arg(i + 1).toUtf8());
    f.open("main.md", "<<[f0.md]");
    const QString out = f.markdownPass(f.facts.text);
    const int depth = VTDocumentIncludes::kMaxIncludeDepth;
    // Numbering starts at f0, so the last file shown is the one whose number equals the limit. The
    // paragraph stands in that file in place of its include line, and just once.
    EXPECT_EQ(out.count(QString("\n<p class=\"vterrormsg\">[[Include depth limit, aborting]]: The files included in "
                                "f%1.md are nested more than %2 levels deep; Vantry includes no deeper.</p>\n")
                            .arg(depth)
                            .arg(depth)),
              1)
        << out.toStdString();
    EXPECT_FALSE(out.contains("infinite loop"));
    EXPECT_TRUE(out.contains(QString("F%1").arg(depth)));
    // The bodies are written with a capital "F" and the file names with a small "f". The message
    // and the markers may thus name a file without being mistaken for its text.
    EXPECT_FALSE(out.contains(QString("F%1").arg(depth + 1)));
}

TEST(FileIncludes, LaterIncludeOfARepeatedFileIsLoadedFirst) {
    IncludeFixture f;
    const QString c = f.write("c.md", "C\n<<[d.md]");
    const QString d = f.write("d.md", "D");
    f.open("main.md", "<<[c.md]\n<<[c.md]\n");
    // Includes are loaded from the end of the text towards its start. The second c.md comes first
    // and brings in d.md; when the first c.md is then loaded, d.md has already been used, and the
    // loop paragraph takes the place of that nested line. The repeated c.md itself is still shown
    // both times.
    EXPECT_EQ(f.markdownPass(f.facts.text), included(c, "C" + loopParagraph("c.md")) + "\n" +
                                                included(c, "C\n" + included(d, "D")) + "\n");
}

TEST(FileIncludes, HomeAndAbsoluteTargets) {
    IncludeFixture f;
    const QString home = f.path("home");
    QDir().mkpath(home);
    // This changes HOME for the whole process, and "~" is resolved from it, so a test that uses
    // "~" has to set its own value before the pass.
    qputenv("HOME", home.toUtf8());
    const QString inHome = f.write("home/notes/h.md", "H");
    const QString absolute = f.write("elsewhere/e.md", "E");
    // The absolute target lies below the document's own folder, so the question of leave for
    // another folder does not come up here.
    f.open("main.md", "<<[~/notes/h.md]\n<<[" + absolute + "]");
    EXPECT_EQ(f.markdownPass(f.facts.text), included(inHome, "H") + "\n" + included(absolute, "E"));
}

TEST(FileIncludes, MarkerCommentsAlreadyInTheTextAreWatched) {
    IncludeFixture f;
    const QString file = f.write("a&b.md", "x");
    f.open("main.md", "");
    f.markdownPass("<!-- vantry: include [t]{" + f.dir + "/a&amp;b.md} -->\n<<[missing.md]");
    // The watched path is taken from the braces, not from the title "t" in the brackets, and is
    // unescaped first: "a&amp;b.md" must become "a&b.md" to match the file on disk. The missing
    // target adds nothing to the list.
    EXPECT_EQ(f.doc.includedFiles(), QStringList{file});
}

TEST(MetadataIncludeBase, KeysAndSubstituteBase) {
    IncludeFixture f;
    f.write("ch.md", "D");
    const QString books = f.write("books/ch.md", "B");
    const QString other = f.write("other/ch.md", "O");
    f.write("other/file.md", "");
    f.open("main.md", "<<[ch.md]");
    // Three files are called ch.md, and their one-letter texts tell which folder was used. With
    // both keys set, transcludebase wins over includebase, and either is preferred to the
    // document's own folder.
    f.facts.metadata = MultiMarkdown::MetadataDictionary{{"transcludebase", f.path("books")},
                                                         {"includebase", f.path("other")}};
    EXPECT_EQ(f.markdownPass(f.facts.text), included(books, "B"));

    f.newRender();
    // A substitute base is given as a file, and its folder is what counts. It outranks the
    // metadata as long as that folder exists; the "gone" case below falls back to transcludebase.
    f.doc.setFakeBaseURL(f.path("other/file.md"));
    EXPECT_EQ(f.markdownPass(f.facts.text), included(other, "O"));

    f.newRender();
    f.doc.setFakeBaseURL(f.path("gone/file.md"));
    EXPECT_EQ(f.markdownPass(f.facts.text), included(books, "B"));
}

TEST(MetadataIncludeBase, HeaderOfTheTextWithoutADictionary) {
    IncludeFixture f;
    const QString local = f.write("ch.md", "D");
    const QString books = f.write("books/ch.md", "B");
    f.open("main.md", "includebase: " + f.path("books") + "\n\n<<[ch.md]");
    // With no dictionary set, the key is read from the head of the document's text. The comparison
    // looks at the end alone because the header line itself stays in front of the include.
    EXPECT_TRUE(f.markdownPass(f.facts.text).endsWith(included(books, "B")));

    f.newRender();
    // The key now starts at character 9 + 6 + 1000 + 1 = 1016 of the text, too far in for the
    // header scan. The base stays empty, and ch.md is taken from beside the document.
    f.facts.text = "title: x\nnote: " + QString(1000, 'y') + "\nincludebase: " + f.path("books") +
                   "\n\n<<[ch.md]";
    EXPECT_TRUE(f.markdownPass(f.facts.text).contains(included(local, "D")));
    EXPECT_TRUE(VTIncludeState::of(f.doc).metaBaseURL().isEmpty());
}

TEST(MetadataIncludeBase, HomeBaseAppliesInsideIncludedFiles) {
    IncludeFixture f;
    qputenv("HOME", f.path("home").toUtf8());
    // x.md lies in Novel, not in parts beside p.md, so it can be found through the metadata base
    // alone. This shows that the base stays in force one level down instead of giving way to the
    // included file's folder.
    const QString part = f.write("home/Books/Novel/parts/p.md", "<<[x.md]");
    const QString x = f.write("home/Books/Novel/x.md", "X");
    f.open("main.md", "<<[parts/p.md]");
    f.facts.metadata = MultiMarkdown::MetadataDictionary{{"transcludebase", "~/Books/Novel"}};
    EXPECT_EQ(f.markdownPass(f.facts.text), included(part, included(x, "X")));
    EXPECT_EQ(VTIncludeState::of(f.doc).metaBaseURL().toLocalFile(), f.path("home/Books/Novel"));
}

TEST(IndexFiles, MergeListIsMergedAndEveryEntryWatched) {
    IncludeFixture f;
    const QString ch1 = f.write("ch1.md", "# One");
    const QString ch2 = f.write("ch2.md", "# Two");
    // The comment lines, the "frontmatter:" label and the blank lines name no file and are
    // skipped. The tab before ch2.md puts it one level deeper, which turns its "# Two" into "##
    // Two".
    f.open("main.md", "#merge\n# comment\n%% note\nfrontmatter:\n\nch1.md\n\tch2.md\n\n");
    const QString merged = mergeComments("ch1.md", "# One") + mergeComments("ch2.md", "## Two");
    EXPECT_EQ(f.markdownPass(f.facts.text), merged);
    EXPECT_EQ(f.doc.includedFiles(), (QStringList{ch1, ch2}));
    // Later passes of the same render leave the index as it is.
    EXPECT_EQ(f.markdownPass(f.facts.text), f.facts.text);
}

TEST(IndexFiles, Detection) {
    // The merge word is matched without regard to case, to a space after "#" or to trailing
    // blanks, but "#merged" is a different word. Book.TXT depends on the setting and not on its
    // first line; there "Intro" names no existing file and adds nothing to the merged text.
    const struct {
        const char* name;
        const char* firstLine;
        const char* setting;
        bool merged;
    } cases[] = {
        {"main.md", "# Merge  ", nullptr, true}, {"main.md", "FRONTMATTER:", nullptr, true},
        {"main.md", "#merged", nullptr, false},  {"Book.TXT", "Intro", "bookTxtIsLeanpub", true},
        {"Book.TXT", "Intro", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.firstLine);
        IncludeFixture f;
        if (c.setting) setBoolDefault(c.setting, true);
        f.write("ch1.md", "one");
        const QString text = QString(c.firstLine) + "\nch1.md\n";
        f.open(c.name, text);
        EXPECT_EQ(f.markdownPass(text), c.merged ? mergeComments("ch1.md", "one") : text);
        // The setting outlives the fixture. The last row expects Book.TXT to stay unmerged with
        // the setting off, so it relies on being reset here after the row before it.
        if (c.setting) setBoolDefault(c.setting, false);
    }
}

TEST(IndexFiles, GitBookSummary) {
    IncludeFixture f;
    setBoolDefault("summaryMdIsGitBook", true);
    f.write("intro.md", "# Intro\n<<[x.md]");
    f.write("part.md", "# Part");
    f.write("x.md", "X");
    // Entries come from the links in the list, and the headings are passed over. Four spaces of
    // indent make one level, so "# Part" becomes "## Part", and the second link to intro.md does
    // not merge that file again.
    f.open("SUMMARY.md",
           "# Summary\n\n* [Intro](intro.md)\n    * [Part](part.md)\n\n## Section\n\n"
           "* [Intro again](intro.md)\n");
    // Merged without a further include pass.
    EXPECT_EQ(f.markdownPass(f.facts.text),
              mergeComments("intro.md", "# Intro\n<<[x.md]") + mergeComments("part.md", "## Part"));
    EXPECT_EQ(f.doc.includedFiles(), (QStringList{f.path("intro.md"), f.path("part.md")}));
}

TEST(IndexFiles, MergeReadsFromTheDocumentFolderDespiteAMetadataBase) {
    IncludeFixture f;
    const QString local = f.write("ch.md", "local");
    f.write("books/ch.md", "books");
    f.open("main.md", "#merge\nch.md\n");
    f.facts.metadata = MultiMarkdown::MetadataDictionary{{"transcludebase", f.path("books")}};
    // Ordinary includes follow transcludebase, but the lines of a merge list are read relative to
    // the index file. Both folders hold a ch.md, so the text shows which one was read.
    EXPECT_EQ(f.markdownPass(f.facts.text), mergeComments("ch.md", "local"));
    EXPECT_EQ(f.doc.includedFiles(), QStringList{local});
}
