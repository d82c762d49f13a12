// Images and resources of included text, bundle asset paths and bundle archives.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "app/document/TWZipCreator.h"
#include "app/document/VTIncludeState.h"
#include "app/pipeline/BundleArchives.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/pipeline/VTRenderCompletion.h"
#include "app/pipeline/tests/include_fixture.h"
#include "platform/core/Regex.h"
#include "tests/support/CostGrowth.h"

TEST(IncludedResources, ImagePathsOfIncludedTextResolveFromTheDocumentFolder) {
    IncludeFixture f;
    f.write("sub/img/my pic~1.png", "png");
    const QString pic = f.write("sub/img/pic.png", "png");
    f.write("here.png", "png");
    const QString part = f.write("sub/part.md",
                                 "![a](img/my pic~1.png)\n"
                                 "![b](img/pic.png?raw=true)\n"
                                 "```\n![c](img/pic.png)\n```\n"
                                 "![d](https://x.org/p.png)\n"
                                 "![e](/abs/p.png)\n"
                                 "![f](~/p.png)\n"
                                 "![g](here.png)\n"
                                 "![h]( img/pic.png)\n"
                                 "![i](HTTP://x.org/p.png)\n"
                                 "<IMG src=\"img/pic.png\">\n"
                                 "[r2]:\n  img/pic.png\n"
                                 "[ref]: img/pic.png\n");
    f.open("main.md", "<<[sub/part.md]");
    EXPECT_EQ(f.markdownPass(f.facts.text), included(part,
                                                     "![a](sub/img/my%20pic%7E1.png)\n"
                                                     "![b](sub/img/pic.png)\n"
                                                     "```\n![c](img/pic.png)\n```\n"
                                                     "![d](https://x.org/p.png)\n"
                                                     "![e](/abs/p.png)\n"
                                                     "![f](~/p.png)\n"
                                                     "![g](here.png)\n"
                                                     "![h](sub/img/pic.png)\n"
                                                     "![i](HTTP://x.org/p.png)\n"
                                                     "<IMG src=\"sub/img/pic.png\">\n"
                                                     "[r2]:\n  sub/img/pic.png\n"
                                                     "[ref]: sub/img/pic.png"));
    EXPECT_TRUE(f.doc.includedFiles().contains(pic));
    EXPECT_TRUE(f.doc.includedFiles().contains(f.path("sub/img/my pic~1.png")));
}

// A reference in a fence stays as written wherever it comes: alone, before or after one that
// changes, or after many that stay (the pass looks for the fences only when it must).
TEST(IncludedResources, AFencedReferenceStaysWhereverItComesAmongTheOthers) {
    IncludeFixture f;
    f.write("sub/img/pic.png", "png");
    QString staying, half;
    for (int i = 0; i < 70; ++i) {
        staying += QStringLiteral("![s](/abs/p%1.png)\n").arg(i);
        if (i == 34) half = staying;
    }
    const QString fenced = QStringLiteral("```\n![c](img/pic.png)\n```\n");
    const QString outside = QStringLiteral("![b](img/pic.png)\n");
    const QString shown = QStringLiteral("![b](sub/img/pic.png)\n");
    const struct {
        QString written;
        QString expected;
    } cases[] = {
        {fenced, fenced},
        {fenced + outside, fenced + shown},
        {outside + fenced, shown + fenced},
        {staying + fenced, staying + fenced},
        {staying + fenced + outside, staying + fenced + shown},
        {staying + outside + fenced, staying + shown + fenced},
        {half + fenced + staying + outside + fenced, half + fenced + staying + shown + fenced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.left(120).toStdString());
        const QString part = f.write("sub/part.md", c.written.toUtf8());
        f.open("main.md", "<<[sub/part.md]");
        f.newRender();
        EXPECT_EQ(f.markdownPass(f.facts.text), included(part, c.expected.chopped(1)));
    }
}

// A Markdown image of the text is watched wherever its "![" stands: after another "![" or "!",
// inside a link's text, at the text's start or end, and after one that opens no image.
TEST(IncludedResources, MarkdownImagesAreWatchedWhereverTheyOpen) {
    const auto watchedIn = [](const char* text) {
        IncludeFixture f;
        const QString pic = f.write("pic.png", "png");
        f.open("main.md", text);
        f.newRender();
        (void)f.markdownPass(f.facts.text);
        return f.doc.includedFiles().contains(pic);
    };
    const char* texts[] = {
        "![x](pic.png)",
        "![![x](pic.png)",
        "!![x](pic.png) end",
        "[a ![x](pic.png)](page.html)",
        "![no] and\n![also no\n]( and ![x](  <pic.png>)",
        "text ![x](pic.png)\n![",
    };
    for (const char* text : texts) EXPECT_TRUE(watchedIn(text)) << text;
    EXPECT_FALSE(watchedIn("![x]\n(pic.png) and ![](other.png)"));
}

// A reference is an image when an image extension follows some "." of it, in any case; the
// "." of a sentence before it, or of a folder name, does not end the search.
TEST(IncludedResources, ImageExtensionsAfterOtherDotsAreStillFound) {
    IncludeFixture f;
    f.write("sub/v1.2/pic.png", "png");
    f.write("sub/img/PIC.PNG", "png");
    f.write("sub/img/photo.jpeg", "jpeg");
    f.write("sub/a.b/c.d.webp", "webp");
    const struct {
        const char* written;
        const char* shown;
    } cases[] = {
        {"![a](v1.2/pic.png)", "![a](sub/v1.2/pic.png)"},
        {"![b](img/PIC.PNG)", "![b](sub/img/PIC.PNG)"},
        {"![c](img/photo.jpeg)", "![c](sub/img/photo.jpeg)"},
        {"[d]: a.b/c.d.webp", "[d]: sub/a.b/c.d.webp"},
        {"[e]:\n\n  v1.2/pic.png", "[e]:\n\n  sub/v1.2/pic.png"},
        {"[^n]: The note. Another sentence.", "[^n]: The note. Another sentence."},
        {"[l](v1.2/page.html) and ![x](v1.2/pic.png)", "[l](v1.2/page.html) and ![x](sub/v1.2/pic.png)"},
        {"[l](v1.2/pic.png?raw=1)", "[l](sub/v1.2/pic.png)"},
        {"[l](v1.2/pic.pn)", "[l](v1.2/pic.pn)"},
    };
    for (const auto& c : cases) {
        const QString part = f.write("sub/part.md", c.written);
        f.open("main.md", "<<[sub/part.md]");
        f.newRender();
        EXPECT_EQ(f.markdownPass(f.facts.text), included(part, QString::fromUtf8(c.shown))) << c.written;
    }
}

// A reference is found after any number of brackets that open none, at every place against the
// wide steps of the bracket search, and the last one before the text's end.
TEST(IncludedResources, ReferencesAmongOtherBracketsAreFoundAtEveryPlace) {
    IncludeFixture f;
    f.write("sub/pic.png", "png");
    for (int before = 0; before < 18; ++before) {
        const QString brackets(before, u']');
        for (const char* written : {"![a](pic.png)", "[b]: pic.png", "]](pic.png)"}) {
            QString text = "Words.\n\n" + brackets + "x" + QString::fromUtf8(written);
            QString shown = text;
            shown.replace("pic.png", "sub/pic.png");
            text += " [c] ]";
            shown += " [c] ]";
            const QString part = f.write("sub/part.md", text.toUtf8());
            f.open("main.md", "<<[sub/part.md]");
            f.newRender();
            EXPECT_EQ(f.markdownPass(f.facts.text), included(part, shown)) << qPrintable(text);
        }
    }
}

// The one pass over a text answers as a search for each literal does, on texts dense in the
// literals' pieces and near misses.
TEST(IncludedResources, OnePassOverTheLiteralsFindsWhatEachSearchFinds) {
    const char* pieces[] = {"VTCODEBLOCK-", "VTCODEBLOCK", "V", "<<{", "<{", "<<", "{", "<",
                            "](", "]:", "]", "![", "!", "[", "(", ":", "a", " ", "\n"};
    std::mt19937 random(93);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1), length(0, 12);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        for (int k = length(random); k > 0; --k) text += QLatin1String(pieces[pick(random)]);
        const includes::VTIncludeLiterals found(text);
        const auto holds = [&text](const char* literal) {
            return text.contains(QLatin1String(literal));
        };
        ASSERT_EQ(found.codeBlock, holds("VTCODEBLOCK-")) << qPrintable(text);
        ASSERT_EQ(found.rawOpening, holds("<<{")) << qPrintable(text);
        ASSERT_EQ(found.linkOpening, holds("](")) << qPrintable(text);
        ASSERT_EQ(found.referenceColon, holds("]:")) << qPrintable(text);
        ASSERT_EQ(found.imageOpening, holds("![")) << qPrintable(text);
        EXPECT_TRUE(found.isFor(text));
        EXPECT_FALSE(found.isFor(QString(text.constData(), text.size())) && !text.isEmpty());
    }
}

// The page's one pass answers each of the HTML pass's triggers as its own search does, on
// texts dense in their pieces, other cases and near misses.
TEST(IncludedResources, OnePassOverThePageAnswersEachTriggersSearch) {
    const char* pieces[] = {"VTCODEBLOCK-", "V", "<<{", "<<", "<", "{", "&lt;&lt;", "&LT;&lt;",
                            "&lt;&Lt;", "&lt;", ";", "\u00AB", "](", "]:", "![", "<p", "<i",
                            "p", "i", "<pre", "<PrE", "<pr", "<P", "vantry", "va", "Va", "rc",
                            "VANTRY", "vantr", "antry", "<img", "<IMG", "<im", "img", "srcset",
                            "SRCSET", "\u017Frc\u017Fet", "srcse", "rcset", "\u212A", "a", " "};
    std::mt19937 random(2029);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1), length(0, 14);
    const auto rawAt = [](const QString& text, Qt::CaseSensitivity cs) {
        for (qsizetype i = text.indexOf(u'{'); i >= 0; i = text.indexOf(u'{', i + 1)) {
            if (i >= 1 && text[i - 1] == u'\u00AB') return true;
            if (i >= 2 && text[i - 1] == u'<' && text[i - 2] == u'<') return true;
            if (i >= 8 && text.mid(i - 8, 8).compare(QLatin1String("&lt;&lt;"), cs) == 0) return true;
        }
        return false;
    };
    for (int round = 0; round < 6000; ++round) {
        QString text;
        for (int k = length(random); k > 0; --k) text += QString::fromUtf8(pieces[pick(random)]);
        const includes::VTIncludeLiterals found(text, true);
        const auto holds = [&text](const char* literal) {
            return text.contains(QLatin1String(literal), Qt::CaseInsensitive);
        };
        ASSERT_EQ(found.codeBlock, text.contains(QLatin1String("VTCODEBLOCK-"))) << qPrintable(text);
        ASSERT_EQ(found.rawOpening, text.contains(QLatin1String("<<{"))) << qPrintable(text);
        ASSERT_EQ(found.imageOpening, text.contains(QLatin1String("!["))) << qPrintable(text);
        ASSERT_EQ(found.rawAsWritten, rawAt(text, Qt::CaseSensitive)) << qPrintable(text);
        ASSERT_EQ(found.rawAnyCase, rawAt(text, Qt::CaseInsensitive)) << qPrintable(text);
        ASSERT_EQ(found.preTag, holds("<pre")) << qPrintable(text);
        ASSERT_EQ(found.vantry, holds("vantry")) << qPrintable(text);
        ASSERT_EQ(found.imageTag, holds("<img")) << qPrintable(text);
        ASSERT_EQ(found.sourceSet, holds("srcset")) << qPrintable(text);
    }
}

// A page holding the body read just before it is read only around the body: its answers are
// still those of its whole text, with each trigger before, in, after and across either end of
// the body, and with none.
TEST(IncludedResources, APageHoldingTheBodyReadBeforeAnswersAsItsWholeText) {
    const auto rawAt = [](const QString& text, Qt::CaseSensitivity cs) {
        for (qsizetype i = text.indexOf(u'{'); i >= 0; i = text.indexOf(u'{', i + 1)) {
            if (i >= 1 && text[i - 1] == u'\u00AB') return true;
            if (i >= 2 && text[i - 1] == u'<' && text[i - 2] == u'<') return true;
            if (i >= 8 && text.mid(i - 8, 8).compare(QLatin1String("&lt;&lt;"), cs) == 0) return true;
        }
        return false;
    };
    const QString filler = QStringLiteral("<p>Some text, <em>a</em> <code>b</code>.</p>\n");
    const QString head = filler.repeated(8), body = filler.repeated(200), tail = filler.repeated(8);
    const qsizetype bodyStart = head.size(), bodyEnd = head.size() + body.size();
    const char* marks[] = {"VTCODEBLOCK-", "<<{", "&lt;&lt;{", "&LT;&lt;{", "\u00AB{", "](", "]:", "![",
                           "<PRE", "Vantry", "<img", "SrcSet"};
    const qsizetype places[] = {0, 40, bodyStart - 5, bodyStart - 1, bodyStart, bodyStart + 3,
                                bodyStart + 2000, bodyEnd - 5, bodyEnd - 1, bodyEnd, bodyEnd + 30, -1};
    for (const char* mark : marks) {
        for (const qsizetype at : places) {
            QString page = head + body + tail;
            page.insert(at < 0 ? page.size() : at, QString::fromUtf8(mark));
            // The body as the page holds it, the mark in it or cut by its ends.
            const QString part = page.mid(bodyStart, bodyEnd - bodyStart);
            SCOPED_TRACE(std::string(mark) + " at " + std::to_string(at));
            const includes::VTIncludeLiterals first(part, true);
            const includes::VTIncludeLiterals found(page, true);
            const auto holds = [&page](const char* literal) {
                return page.contains(QLatin1String(literal), Qt::CaseInsensitive);
            };
            EXPECT_EQ(found.codeBlock, page.contains(QLatin1String("VTCODEBLOCK-")));
            EXPECT_EQ(found.rawOpening, page.contains(QLatin1String("<<{")));
            EXPECT_EQ(found.linkOpening, page.contains(QLatin1String("](")));
            EXPECT_EQ(found.referenceColon, page.contains(QLatin1String("]:")));
            EXPECT_EQ(found.imageOpening, page.contains(QLatin1String("![")));
            EXPECT_EQ(found.rawAsWritten, rawAt(page, Qt::CaseSensitive));
            EXPECT_EQ(found.rawAnyCase, rawAt(page, Qt::CaseInsensitive));
            EXPECT_EQ(found.preTag, holds("<pre"));
            EXPECT_EQ(found.vantry, holds("vantry"));
            EXPECT_EQ(found.imageTag, holds("<img"));
            EXPECT_EQ(found.sourceSet, holds("srcset"));
        }
    }
    // With nothing of it anywhere.
    const QString page = head + body + tail;
    const includes::VTIncludeLiterals first(body, true);
    const includes::VTIncludeLiterals found(page, true);
    EXPECT_FALSE(found.codeBlock || found.rawOpening || found.linkOpening || found.referenceColon ||
                 found.imageOpening || found.rawAnyCase || found.preTag || found.vantry ||
                 found.imageTag || found.sourceSet);
}

// The page read last is kept for the next one; once documents close, the release that follows
// lets it go (a 20 MB document's page, 57 MB, stayed after its window had closed).
TEST(IncludedResources, ThePageReadLastGoesWithTheReleaseAfterDocumentsClose) {
    QString page = QStringLiteral("<p>Some text, <em>a</em> ![b](c.png).</p>\n").repeated(2000);
    page.detach();
    { const includes::VTIncludeLiterals found(page, true); }
    EXPECT_FALSE(page.isDetached());  // kept for the next page
    vtpipeline::releaseMemoryOfClosedDocuments();
    EXPECT_TRUE(page.isDetached());
}

// The page's pass still finds what each of its triggers names, in any case, with the page's
// other triggers there or not.
TEST(IncludedResources, ThePagePassFindsWhatEachTriggerNames) {
    IncludeFixture f;
    const QString pic = f.write("pic.png", "png");
    const QString set = f.write("set.png", "png");
    const QString part = f.write("part.md", "part");
    const QString raw = f.write("raw.html", "<b>raw</b>");
    f.open("main.md", "x");
    const struct {
        QString html;
        QStringList watched;
        bool expanded;
    } cases[] = {
        {"<p>a</p><IMG alt=x SRC=\"pic.png\">", {pic}, false},
        {"<img src=\"pic.png\"><picture><source SrcSet=\"set.png 2x\"></picture>", {pic, set}, false},
        {"<p>a</p>\n<!-- Vantry: include [part]{" + part + "} -->\n<p>part</p>", {part}, false},
        // Marker comments after white space of every kind, among many comments that are none.
        {QStringLiteral("<!-- vantry note --><!--vantry-->\n").repeated(40) + "<!--\n\t VANTRY:include [part]{" +
             part + "} -->",
         {part}, false},
        {"<!--\u00A0\u2003vantry:  include [part]{" + part + "} -->", {part}, false},
        {"<!-- vantry : include [part]{" + part + "} --><!-- vantry; include [part]{" + part + "} -->", {}, false},
        {"<pre><code class=\"MERMAID\">graph</code></pre>\n<<{raw.html}", {raw}, true},
        // A page that shows a diagram is left as it is, found after many other code blocks.
        {QStringLiteral("<pre><code class=\"language-python\">x</code></pre>\n").repeated(50) +
             "<PRE class=x>\n<code class=\"a MerMaid\">graph</code></pre>\n<img src=\"pic.png\">",
         {}, false},
        {QStringLiteral("<pre><code class=\"language-python\">mermaid</code></pre>\n").repeated(50) +
             "<img src=\"pic.png\">",
         {pic}, false},
        {"<p>no trigger at all</p>", {}, false},
        // Raw openings as the converter escapes them, in any case; a diagram's page keeps
        // only one written as such.
        {"<p>&LT;&lt;{raw.html}</p>", {raw}, true},
        {"<p>\u00AB{raw.html}</p>", {raw}, true},
        {"<pre><code class=\"mermaid\">graph</code></pre>\n<p>&lt;&lt;{raw.html}</p>", {raw}, true},
        {"<pre><code class=\"mermaid\">graph</code></pre>\n<p>&LT;&LT;{raw.html}</p>", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.html));
        f.doc.setIncludedFiles({});
        f.newRender();
        const QString& html = c.html;
        const QString out = f.htmlPass(html);
        EXPECT_EQ(out != html, c.expanded);
        if (c.expanded) {
            EXPECT_TRUE(out.contains("<b>raw</b>"));
        }
        for (const QString& file : c.watched) {
            EXPECT_TRUE(f.doc.includedFiles().contains(file)) << qPrintable(file);
        }
        if (c.watched.isEmpty()) {
            EXPECT_TRUE(f.doc.includedFiles().isEmpty());
        }
    }
}

// The marker comments' pattern is tried only where the label may follow a comment start: those
// places hold every place the pattern matches at, and on ASCII text no other.
TEST(IncludedResources, MarkerCommentPlacesHoldEveryMatchOfThePattern) {
    const char* pieces[] = {"<!--", "<!-", "<!", "--", "-->", " ", "\t", "\n", "\r", "\v", "\f",
                            "\u00A0", "\u2003", "\u00E9", "vantry:", "VANTRY:", "Vantry:", "vAnTrY:",
                            "vantry", "antry:", "vantr", ":", "v", "y:", "<p>", "a", "\u212A", "\u017F"};
    static const platform::Regex label(QStringLiteral("<!--\\s*vantry:"), platform::RegexCaseInsensitive);
    std::mt19937 random(3301);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1), length(0, 16);
    for (int round = 0; round < 8000; ++round) {
        QString text;
        for (int k = length(random); k > 0; --k) text += QString::fromUtf8(pieces[pick(random)]);
        QList<qsizetype> places;
        for (qsizetype at = includes::VTNextMarkerCommentStart(text, 0); at >= 0;
             at = includes::VTNextMarkerCommentStart(text, at + 1))
            places.append(at);
        QList<qsizetype> matches;
        for (const platform::RegexMatch& m : label.allMatches(text)) matches.append(m.start());
        for (const qsizetype at : matches) ASSERT_TRUE(places.contains(at)) << qPrintable(text);
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            ASSERT_EQ(places, matches) << qPrintable(text);
        }
    }
}

// The Markdown pass (whose literals' pass leaves the page's triggers out) still watches the
// images of the HTML tags in the text, with links beside them or not.
TEST(IncludedResources, TheMarkdownPassWatchesTheImagesOfItsTags) {
    IncludeFixture f;
    const QString pic = f.write("pic.png", "png");
    const QString set = f.write("set.png", "png");
    f.open("main.md", "x");
    const struct {
        QString markdown;
        QString watched;
    } cases[] = {
        {"A [link](https://example.org) and <img src=\"pic.png\">", pic},
        {"<IMG SRC=\"pic.png\"> alone", pic},
        {"[a]: https://example.org\n\n<picture><source SrcSet=\"set.png 2x\"></picture>", set},
        // Around the "=" both tags need, in either quote, and one brought by an included file.
        {"<img alt=x\tsrc =\n'pic.png'>", pic},
        {"A ![b](c) and <picture><source srcset = 'x.png 1x, set.png 2x'></picture>", set},
        {"{{inc.md}}", pic},
    };
    f.write("inc.md", "Words, then <img src=\"pic.png\">.\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.markdown));
        f.doc.setIncludedFiles({});
        f.newRender();
        (void)f.markdownPass(c.markdown);
        EXPECT_TRUE(f.doc.includedFiles().contains(c.watched));
    }
}

// Every "](" of a line without a stop looks for the same "." ahead: the line is read once.
TEST(IncludedResources, ALongLineOfOpenLinksIsReadOnce) {
    IncludeFixture f;
    f.open("main.md", "x");
    const auto line = [](int n) { return QStringLiteral("[a](").repeated(n); };
    EXPECT_EQ(f.markdownPass(line(3)), line(3));
    EXPECT_TRUE(testsupport::growsLinearly([&](int n) { (void)f.markdownPass(line(n)); }, 2000));
}

TEST(IncludedResources, StylesheetsAndScriptsOfHTMLDocuments) {
    IncludeFixture f;
    const QString css = f.write("style.css", "body{}");
    f.facts.isHTML = true;
    f.open("page.html",
           "<link href=\"style.css?v=2\" rel=\"stylesheet\">\n<link "
           "href=\"https://cdn.x.org/a.css\">\n<script src=\"missing.js\"></script>\n");
    f.markdownPass(f.facts.text);
    EXPECT_EQ(f.doc.includedFiles(), QStringList{css});
}

TEST(IncludedResources, TextBundleAssetsBecomeAbsoluteOnceAndOnlyExistingOnesAreWatched) {
    IncludeFixture f;
    const QString bundle = f.path("My Note.textbundle");
    const QString pic = f.write("My Note.textbundle/assets/pic.png", "png");
    f.facts.isTextBundle = true;
    const QString text = "![](../assets/pic.png) and ![](assets/gone.png)";
    f.open("My Note.textbundle/text.md", text);
    const QString encodedBundle = QString(bundle).replace(" ", "%20");
    EXPECT_EQ(f.markdownPass(text), "![](" + encodedBundle + "/assets/pic.png) and ![](" +
                                        encodedBundle + "/assets/gone.png)");
    EXPECT_EQ(f.doc.includedFiles(), QStringList{pic});
    EXPECT_TRUE(VTIncludeState::of(f.doc).processedTextPackIncludes());
    // A second pass of the same render leaves the paths alone.
    EXPECT_EQ(f.markdownPass(text), text);
    EXPECT_EQ(f.doc.includedFiles(), QStringList{pic});
}

TEST(BundleArchives, ExtractionIsGuardedPerArchiveAndFresh) {
    const QString dir = testsupport::scratchDir("archives");
    const QString watchers = dir + "/watchers";
    auto makeArchive = [](const QString& path, const QByteArray& text) {
        auto zip = TWZipCreator::zipCreatorWithFile(path);
        ASSERT_TRUE(zip);
        zip->addData(text, "Note.textbundle/text.md", true);
        zip->addData(QByteArray("png"), "Note.textbundle/assets/pic.png", false);
        zip->addData(QByteArray("escaped"), "../escape.txt", true);
    };
    const QString first = dir + "/a/Note.textpack";
    const QString second = dir + "/b/Note.textpack";
    QDir().mkpath(dir + "/a");
    QDir().mkpath(dir + "/b");
    makeArchive(first, "first");
    makeArchive(second, "second");

    const QString folder = VTBundleExtractionFolder(first, watchers);
    testsupport::writeFile(folder + "/stale.md", "old");
    const auto package = VTExtractBundleArchive(first, watchers);
    ASSERT_TRUE(package.value.has_value()) << package.error.message.toStdString();
    EXPECT_EQ(*package.value, folder + "/Note.textbundle");
    EXPECT_EQ(testsupport::readFile(*package.value + "/text.md"), "first");
    EXPECT_TRUE(QFile::exists(*package.value + "/assets/pic.png"));
    EXPECT_FALSE(QFile::exists(folder + "/stale.md"));
    EXPECT_FALSE(QFile::exists(watchers + "/escape.txt"));
    EXPECT_FALSE(QFile::exists(folder + "/escape.txt"));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // An archive of the same name elsewhere gets a folder of its own.
    const auto other = VTExtractBundleArchive(second, watchers);
    ASSERT_TRUE(other.value.has_value());
    EXPECT_NE(*other.value, *package.value);
    EXPECT_EQ(testsupport::readFile(*package.value + "/text.md"), "first");
    EXPECT_EQ(testsupport::readFile(*other.value + "/text.md"), "second");

    testsupport::writeFile(dir + "/junk.textpack", "not a zip");
    EXPECT_FALSE(VTExtractBundleArchive(dir + "/junk.textpack", watchers).value.has_value());
}

TEST(IncludedResources, DarkVariantsAreResolvedAndWatchedWhenTurnedOn) {
    IncludeFixture f;
    f.write("pic.png", "png");
    const QString dark = f.write("pic~dark.png", "png");
    f.open("main.md", "![x](pic.png)");
    EXPECT_EQ(f.markdownPass(f.facts.text), f.facts.text);
    setBoolDefault("resolveDarkImageVariants", true);
    f.newRender();
    EXPECT_TRUE(f.markdownPass(f.facts.text).contains("<picture"));
    EXPECT_TRUE(f.doc.includedFiles().contains(dark));
}
