// The iThoughts, MindManager, FreeMind, OPML and OmniOutliner readers on fixture files.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/importers/Outlines/VTiThoughtsConverter.h"
#include "app/importers/Outlines/tests/OutlineTestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace outlinetest;
using C = VTiThoughtsConverter;

namespace {

// Builds small sources for the five readers, writes them as plain files or zip packages, and
// compares both output forms with the exact expected text. The builder functions supply the XML
// around the part a test cares about, and the fixture helpers return the path that goes to the
// reader. The tests also fix how failure shows: some inputs give nullopt, others a placeholder map
// or a Markdown link to the source file. Which one applies depends on the format and on the form
// asked for, so a change to one reader's fallback should be checked in both forms.
QByteArray opml(const QByteArray& body) {
    return "<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>t</title></head><body>" + body +
           "</body></opml>";
}

// Shared by two tests: the notes test uses it as the same tree without notes, so the titles and
// nesting there must stay equal to these.
const QByteArray kPlan =
    opml("<outline text=\"Plan\"><outline text=\"Design\"/><outline text=\"Build\"/></outline>");

TEST(OPMLReader, WritesTheOutlineInBothForms) {
    const QString path = fixture(QStringLiteral("plan.opml"), kPlan);
    // A single top outline becomes the root of the map itself. It sits at 2 spaces and each level
    // below adds 4, so Design is at 6.
    EXPECT_EQ(C::markdownFromOPMLFile(path, true),
              QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n  (Plan)\n      (Design)\n"
                             "      (Build)\n```\n"));
    EXPECT_EQ(C::markdownFromOPMLFile(path, false), QStringLiteral("- Plan\n  - Design\n  - Build\n"));
}

TEST(OPMLReader, NotesFollowTheirTitlesInMarkdownOnly) {
    // The line break in the note is written as &#10; because an XML parser turns a raw newline
    // inside an attribute into a space, and the note would then come out as one line.
    const QString path = fixture(QStringLiteral("notes.opml"),
                                 opml("<outline text=\"Plan\" _note=\"Why &lt;now&gt;&#10;and how\">"
                                      "<outline text=\"Design\" _note=\"Sketch\"/><outline text=\"Build\"/></outline>"));
    // A note is set off by a blank line and indented 4 spaces past its own bullet: 4 under Plan, 6
    // under Design, whose bullet is at 2. That keeps it inside the list item.
    EXPECT_EQ(C::markdownFromOPMLFile(path, false),
              QStringLiteral("- Plan\n\n    Why &lt;now>\n    and how\n  - Design\n\n      Sketch\n  - Build\n"));
    // Compared with the map of the same tree without notes, so any trace of a note in the map
    // fails here.
    EXPECT_EQ(C::markdownFromOPMLFile(path, true), C::markdownFromOPMLFile(fixture(QStringLiteral("plain.opml"), kPlan), true));
}

TEST(OPMLReader, SeveralTopOutlinesShareTheOutlineRoot) {
    const QString path = fixture(QStringLiteral("two.opml"),
                                 opml("<outline text=\"A\"><outline text=\"a1\"/></outline><outline text=\"B\"/>"));
    // Two top outlines need a common parent in the map, so "Outline" takes the root and A and B
    // move to 4 spaces, a1 to 8. The Markdown list gets no such extra level.
    EXPECT_EQ(C::markdownFromOPMLFile(path, true),
              mindMap({QStringLiteral("  (Outline)"), QStringLiteral("    (A)"), QStringLiteral("        (a1)"),
                       QStringLiteral("    (B)")}));
    EXPECT_EQ(C::markdownFromOPMLFile(path, false), QStringLiteral("- A\n  - a1\n- B\n"));
}

TEST(OPMLReader, EmptyDamagedAndMissingFiles) {
    // An empty body is still a valid outline: the map shows a placeholder node, and the Markdown
    // becomes a link to the file, titled with its name without the suffix.
    const QString empty = fixture(QStringLiteral("Empty.opml"), opml(""));
    EXPECT_EQ(C::markdownFromOPMLFile(empty, true),
              QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n  (empty outline)\n```\n"));
    const QString link = QStringLiteral("[Empty](%1)\n")
                             .arg(QUrl::fromLocalFile(QFileInfo(empty).absoluteFilePath()).toString(QUrl::FullyEncoded));
    EXPECT_EQ(C::markdownFromOPMLFile(empty, false), link);

    // Without a body element there is no outline to draw, so the map form gives nothing, while the
    // Markdown form still falls back to the link.
    const QString noBody = fixture(QStringLiteral("nobody.opml"), "<opml><head/></opml>");
    EXPECT_EQ(C::markdownFromOPMLFile(noBody, true), std::nullopt);
    EXPECT_TRUE(C::markdownFromOPMLFile(noBody, false)->startsWith(QStringLiteral("[nobody](file://")));

    // The link needs a file with content: zero bytes give nothing even in Markdown.
    EXPECT_EQ(C::markdownFromOPMLFile(fixture(QStringLiteral("zero.opml"), ""), false), std::nullopt);
    EXPECT_EQ(C::markdownFromOPMLFile(QStringLiteral("/no/such/file.opml"), true), std::nullopt);
}

TEST(OPMLReader, RecoversFromMalformedXML) {
    // Both outline elements and the opml element lack their end tags. The parser's recovery must
    // keep what it has read so far, with Child still nested under Kept.
    const QString path = fixture(QStringLiteral("broken.opml"),
                                 "<opml><body><outline text=\"Kept\"><outline text=\"Child\"></body>");
    EXPECT_EQ(C::markdownFromOPMLFile(path, false), QStringLiteral("- Kept\n  - Child\n"));
}

TEST(OPMLReader, TitlesShowAsTypedInMarkdown) {
    const QString path =
        fixture(QStringLiteral("html.opml"), opml("<outline text=\"&lt;b&gt;bold&lt;/b&gt; &amp; co\"/>"));
    // The parser first decodes the title to <b>bold</b> & co. Markdown then escapes "<" and "&"
    // again, so the tags show as text, and leaves ">" alone; the map also escapes ">" and the
    // slash.
    EXPECT_EQ(C::markdownFromOPMLFile(path, false), QStringLiteral("- &lt;b>bold&lt;/b> &amp; co\n"));
    EXPECT_EQ(C::markdownFromOPMLFile(path, true),
              mindMap({QStringLiteral("  (&lt;b&gt;bold&lt;&#47;b&gt; &amp; co)")}));
}

TEST(OPMLReader, RefusesEntityDeclarations) {
    // The classic entity bomb: refused before anything expands.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY a \"aaaaaaaaaa\">";
    // Each of the nine entities b to j names the one before it ten times. With ten characters in
    // a, the single &j; in the body would stand for 10 × 10^9 = 10^10 characters.
    for (char c = 'b'; c <= 'j'; ++c) {
        const char prev = char(c - 1);
        // The reference is put together before repeated(10) applies, so for c = 'b' the value is
        // "&a;" ten times over.
        bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&").append(prev).append(';').repeated(10) + "\">";
    }
    bomb += "]><opml><body><outline text=\"&j;\"/></body></opml>";
    const QString path = fixture(QStringLiteral("bomb.opml"), bomb);
    QElapsedTimer timer;
    timer.start();
    // The map form has nothing to show for a refused document, while the Markdown form falls back
    // to the link, as it does for a file without a body.
    EXPECT_EQ(C::markdownFromOPMLFile(path, true), std::nullopt);
    const std::optional<QString> markdown = C::markdownFromOPMLFile(path, false);
    ASSERT_TRUE(markdown);
    EXPECT_TRUE(markdown->startsWith(QStringLiteral("[bomb](file://")));
    // The bound covers both conversions, so expanding the entities in either one would show as
    // lost time even if the result were right.
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(OPMLReader, DeepNestingEndsWithoutCrashing) {
    QByteArray deep = "<opml><body>";
    // The 100000 outlines are never closed, so this goes through recovery as well as depth. Only
    // the first two levels and the presence of a result are checked; how many levels are kept is
    // left open.
    for (int i = 0; i < 100000; ++i) deep += "<outline text=\"x\">";
    deep += "</body></opml>";
    const QString path = fixture(QStringLiteral("deep.opml"), deep);
    const std::optional<QString> markdown = C::markdownFromOPMLFile(path, false);
    ASSERT_TRUE(markdown);
    EXPECT_TRUE(markdown->startsWith(QStringLiteral("- x\n  - x\n")));
    EXPECT_TRUE(C::markdownFromOPMLFile(path, true));
}

// An outline nested deeper than the XML reader's default bound (256 levels) is read whole: the
// items after a deep branch are not cut off with it.
TEST(OPMLReader, ItemsAfterADeepBranchAreKept) {
    QByteArray deep;
    // Here every level is closed again, so After is a sibling of L0 and not a child of the deepest
    // item. With 300 levels, numbered 0 to 299, the branch passes the 256 bound.
    for (int i = 0; i < 300; ++i) deep += "<outline text=\"L" + QByteArray::number(i) + "\">";
    for (int i = 0; i < 300; ++i) deep += "</outline>";
    const QString path = fixture(QStringLiteral("deeper.opml"), opml(deep + "<outline text=\"After\"/>"));
    const std::optional<QString> markdown = C::markdownFromOPMLFile(path, false);
    ASSERT_TRUE(markdown);
    EXPECT_TRUE(markdown->contains(QStringLiteral("- L299\n")));
    // The newline directly before the bullet proves that After stands at column 0, thus back at
    // the top level.
    EXPECT_TRUE(markdown->endsWith(QStringLiteral("\n- After\n"))) << markdown->right(200).toStdString();
    const std::optional<QString> map = C::markdownFromOPMLFile(path, true);
    ASSERT_TRUE(map);
    // L0 and After are two top items, so they share the "Outline" root and After is at 4 spaces.
    EXPECT_TRUE(map->contains(QStringLiteral("    (After)\n"))) << map->right(200).toStdString();
}

TEST(FreeMindReader, RecognisesMapsByTheirFirstElement) {
    const QByteArray map = "<map version=\"1.0\"><node TEXT=\"Root\"><node TEXT=\"Leaf\"/></node></map>";
    // White space before the map element is accepted, so the check for a map has to skip it first.
    const QString plain = fixture(QStringLiteral("ideas.mm"), "\n  " + map);
    EXPECT_EQ(C::markdownFromFreeMindFile(plain, true), mindMap({QStringLiteral("  (Root)"), QStringLiteral("      (Leaf)")}));
    EXPECT_EQ(C::markdownFromFreeMindFile(plain, false), QStringLiteral("- Root\n  - Leaf\n"));

    // The same map behind an XML declaration is not taken as a FreeMind map: the map form gives
    // nothing and Markdown gives the link.
    const QString declared = fixture(QStringLiteral("declared.mm"), "<?xml version=\"1.0\"?>" + map);
    EXPECT_EQ(C::markdownFromFreeMindFile(declared, true), std::nullopt);
    EXPECT_TRUE(C::markdownFromFreeMindFile(declared, false)->startsWith(QStringLiteral("[declared](file://")));

    // A map element without nodes is recognised but empty, so it gets the placeholder and not
    // nullopt.
    const QString rootless = fixture(QStringLiteral("rootless.mm"), "<map version=\"1.0\"></map>");
    EXPECT_EQ(C::markdownFromFreeMindFile(rootless, true),
              QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n  (empty map)\n```\n"));
}

// A node with formatting or several lines keeps its text as HTML (Freeplane and FreeMind both
// write it so), and a node's note likewise: the title and the note lines are the map's words.
TEST(FreeMindReader, RichTextNodesAndNotesKeepTheirWords) {
    // The inner node has no TEXT attribute, so its title has to come from the NODE rich content.
    // The line breaks and indentation in that HTML are layout only and must not reach the title.
    const QString path = fixture(QStringLiteral("rich.mm"),
                                 "<map version=\"freeplane 1.9.13\"><node TEXT=\"Root\">"
                                 "<node><richcontent TYPE=\"NODE\"><html>\n  <head/>\n  <body>\n    <p>\n      First <b>bold</b>\n"
                                 "    </p>\n    <p>second line</p>\n  </body>\n</html></richcontent>"
                                 "<richcontent TYPE=\"NOTE\"><html><body><p>Why it &lt;matters&gt;</p><p>and how</p></body></html>"
                                 "</richcontent><node TEXT=\"Leaf\"/></node></node></map>");
    // In the title the paragraphs are joined by one space and the bold tag is dropped, because a
    // title has to stay on one line. The note keeps one line per paragraph, and it comes before
    // the child Leaf so that it stays with its own node.
    EXPECT_EQ(C::markdownFromFreeMindFile(path, false),
              QStringLiteral("- Root\n  - First bold second line\n\n      Why it &lt;matters>\n      and how\n    - Leaf\n"));
    EXPECT_EQ(C::markdownFromFreeMindFile(path, true),
              mindMap({QStringLiteral("  (Root)"), QStringLiteral("      (First bold second line)"),
                       QStringLiteral("          (Leaf)")}));
}

// The three topics cover three cases: Trip has an oval shape, Pack a rectangle, and the last one
// no shape but two Text elements, of which the later one gives the title.
QByteArray mindManagerDocument() {
    return "<?xml version=\"1.0\"?><ap:Map xmlns:ap=\"http://schemas.mindjet.com/MindManager/Application/2003\">"
           "<ap:OneTopic><ap:Topic><ap:Text PlainText=\"Trip\"/>"
           "<ap:SubTopicShape SubTopicShape=\"urn:mindjet:Oval\"/><ap:SubTopics>"
           "<ap:Topic><ap:Text PlainText=\"Pack\"/><ap:SubTopicShape SubTopicShape=\"urn:mindjet:Rectangle\"/></ap:Topic>"
           "<ap:Topic><ap:Text PlainText=\"Old\"/><ap:Text PlainText=\"Go (by train)\"/></ap:Topic>"
           "</ap:SubTopics></ap:Topic></ap:OneTopic></ap:Map>";
}

TEST(MindManagerReader, ReadsArchivesFoldersAndTheDocumentItself) {
    const QString archive = zipFixture(QStringLiteral("Trip.mmap"), {{QStringLiteral("Document.xml"), mindManagerDocument()}});
    // Oval becomes double parentheses, Rectangle becomes square brackets, and a topic without a
    // shape is rounded. The parentheses inside "Go (by train)" would end a rounded node early, so
    // that label is quoted and they are written as entities.
    EXPECT_EQ(C::markdownFromMMAPFile(archive, true),
              mindMap({QStringLiteral("  ((Trip))"), QStringLiteral("      [Pack]"),
                       QStringLiteral("      (\"Go &#40;by train&#41;\")")}));
    EXPECT_EQ(C::markdownFromMMAPFile(archive, false), QStringLiteral("- Trip\n  - Pack\n  - Go (by train)\n"));

    const QString folder = testsupport::scratchDir(QStringLiteral("Journey"));
    const QString document = testsupport::writeFile(folder + QStringLiteral("/Document.xml"), mindManagerDocument());
    // The folder and the bare document are compared with the archive's result, which was checked
    // in full above, so the three ways in must agree.
    EXPECT_EQ(C::markdownFromMMAPFile(folder, false), C::markdownFromMMAPFile(archive, false));
    EXPECT_EQ(C::markdownFromMMAPFile(document, false), C::markdownFromMMAPFile(archive, false));

    // A folder named like an archive is opened as one, and is not.
    const QString disguised = testsupport::scratchDir(QStringLiteral("Folder.mmap"));
    testsupport::writeFile(disguised + QStringLiteral("/Document.xml"), mindManagerDocument());
    EXPECT_EQ(C::markdownFromMMAPFile(disguised, false), std::nullopt);
}

TEST(MindManagerReader, MapsWithoutTopicsAndDamagedArchives) {
    // The document is read although it has no topics and no namespace prefix, so the result is an
    // empty map and not a failure.
    const QString bare = zipFixture(QStringLiteral("Bare.mmap"), {{QStringLiteral("Document.xml"), "<Map><Other/></Map>"}});
    EXPECT_EQ(C::markdownFromMMAPFile(bare, true),
              QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n  (empty map)\n```\n"));
    EXPECT_TRUE(C::markdownFromMMAPFile(bare, false)->startsWith(QStringLiteral("[Bare](file://")));
    // The bytes start with the zip signature but no valid package follows, so the failure comes
    // from opening the archive and not from a missing signature.
    const QString damaged = fixture(QStringLiteral("Damaged.mmap"), QByteArray("PK\x03\x04garbage", 11));
    EXPECT_EQ(C::markdownFromMMAPFile(damaged, true), std::nullopt);
    // This zip is sound but has no Document.xml. Even the Markdown form then gives nothing, where
    // a readable map without topics gives the link.
    const QString noDocument = zipFixture(QStringLiteral("None.mmap"), {{QStringLiteral("other.xml"), "<a/>"}});
    EXPECT_EQ(C::markdownFromMMAPFile(noDocument, false), std::nullopt);
}

QByteArray ithoughtsMap(const QByteArray& topics) {
    return "<iThoughts><topics>" + topics + "</topics></iThoughts>";
}

// Four levels, one more than the style fixture gives shapes for, so that the deepest topic shows
// what happens past the last styled level.
const QByteArray kDeepTopics =
    "<topic text=\"Root\"><topic text=\"One\"><topic text=\"Two\"><topic text=\"Three\"/></topic></topic></topic>";

TEST(IThoughtsReader, NodeShapesFollowTheLevelStyles) {
    // Without a style.xml in the package, every level gets the rounded shape.
    const QString unstyled = zipFixture(QStringLiteral("plain.itmz"), {{QStringLiteral("mapdata.xml"), ithoughtsMap(kDeepTopics)}});
    EXPECT_EQ(C::markdownFromITMZFile(unstyled, true),
              mindMap({QStringLiteral("  (Root)"), QStringLiteral("      (One)"), QStringLiteral("          (Two)"),
                       QStringLiteral("              (Three)")}));

    // Shape 1 gives double parentheses, 0 square brackets and 2 double braces. The value " +0" has
    // to be read as the number 0 despite the space and the sign. Level 9 has no topicShape and
    // must not count as styled, or Three would not take its shape from level 2.
    const QByteArray style =
        "<style><levels><level n=\"0\" topicShape=\"1\"/><level n=\"1\" topicShape=\" +0\"/>"
        "<level n=\"2\" topicShape=\"2\"/><level n=\"9\"/></levels></style>";
    const QString styled = zipFixture(QStringLiteral("styled.itmz"), {{QStringLiteral("mapdata.xml"), ithoughtsMap(kDeepTopics)},
                                                                      {QStringLiteral("style.xml"), style}});
    // Depth 3 and deeper take the style of the last styled level.
    EXPECT_EQ(C::markdownFromITMZFile(styled, true),
              mindMap({QStringLiteral("  ((Root))"), QStringLiteral("      [One]"), QStringLiteral("          {{Two}}"),
                       QStringLiteral("              {{Three}}")}));

    // Shape 7 has no Mermaid counterpart here, so the label is written without any brackets. The
    // level element also sits directly under another root element, so it is found without the
    // style and levels wrappers.
    const QString odd = zipFixture(QStringLiteral("odd.itmz"),
                                   {{QStringLiteral("mapdata.xml"), ithoughtsMap("<topic text=\"Bare\"/>")},
                                    {QStringLiteral("style.xml"), "<s><level n=\"0\" topicShape=\"7\"/></s>"}});
    EXPECT_EQ(C::markdownFromITMZFile(odd, true), mindMap({QStringLiteral("  Bare")}));
}

TEST(IThoughtsReader, SeveralTopTopicsAreAllWrittenUnderTheFileName) {
    const QString path = zipFixture(QStringLiteral("Ideas.itmz"),
                                    {{QStringLiteral("mapdata.xml"),
                                      ithoughtsMap("<topic text=\"A\"><topic text=\"a1\"/></topic><topic text=\"B\"/>")}});
    // Unlike the OPML reader, which names the added root "Outline", this one uses the file name
    // without its suffix.
    EXPECT_EQ(C::markdownFromITMZFile(path, true),
              mindMap({QStringLiteral("  (Ideas)"), QStringLiteral("    (A)"), QStringLiteral("        (a1)"),
                       QStringLiteral("    (B)")}));
}

TEST(IThoughtsReader, MarkdownIsThePreviewPicture) {
    // Just the PNG signature and three more bytes, not a full picture. The expected text is the
    // base64 of exactly these bytes, so the reader has to embed them as they are, without
    // decoding.
    const QByteArray png("\x89PNG\r\n\x1a\nxyz", 11);
    const QString path = zipFixture(QStringLiteral("Pic.itmz"), {{QStringLiteral("preview.png"), png},
                                                                  {QStringLiteral("mapdata.xml"), ithoughtsMap("")}});
    EXPECT_EQ(C::markdownFromITMZFile(path, false),
              QStringLiteral("![Pic](data:image/png;base64,%1)\n").arg(QString::fromLatin1(png.toBase64())));
    // The two forms read different entries: the map ignores the preview and finds a topic list
    // without topics, so it shows the placeholder.
    EXPECT_EQ(C::markdownFromITMZFile(path, true),
              QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n  (empty map)\n```\n"));

    // With neither a preview nor map data in the package, both forms give nothing; there is no
    // link fallback here.
    const QString bare = zipFixture(QStringLiteral("Bare.itmz"), {{QStringLiteral("other"), "x"}});
    EXPECT_EQ(C::markdownFromITMZFile(bare, false), std::nullopt);
    EXPECT_EQ(C::markdownFromITMZFile(bare, true), std::nullopt);
    EXPECT_EQ(C::markdownFromITMZFile(fixture(QStringLiteral("not.itmz"), "plain text"), true), std::nullopt);
}

// A null parent or rank leaves that attribute out altogether, which is not the same as an empty
// one. The id must not be null.
QByteArray omniItem(const char* id, const char* parent, const char* rank, const QByteArray& inner) {
    QByteArray item = QByteArray("<item id=\"") + id + "\"";
    if (parent) item += QByteArray(" parent-id=\"") + parent + "\"";
    if (rank) item += QByteArray(" rank=\"") + rank + "\"";
    return item + ">" + inner + "</item>";
}

// Items are written as one flat list; the tree comes from their parent-id attributes alone.
QByteArray omniContents(const QByteArray& items) {
    return "<?xml version=\"1.0\"?><outline xmlns=\"http://www.omnigroup.com/namespace/OmniOutliner/v5\"><items>" +
           items + "</items></outline>";
}

TEST(OmniOutlinerReader, WritesItemsInRankOrderWithNotes) {
    // Build stands before Sketch in the file, but rank "a1" sorts before "b2", so Design must come
    // first. In the item with two text elements the last one is the title and the earlier one its
    // note.
    const QByteArray items =
        omniItem("p", nullptr, nullptr, "<text><p>Plan</p></text>") +
        omniItem("b", "p", "b2", "<text>Build</text>") +
        omniItem("d", "p", "a1", "<text>Sketch first</text><text>Design</text>");
    const QString path = zipFixture(QStringLiteral("plan.ooutline"), {{QStringLiteral("contents.xml"), omniContents(items)}});
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(path, false),
              QStringLiteral("- Plan\n  - Design\n\n      Sketch first\n  - Build\n"));
    // The map follows the same rank order but leaves the note out.
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(path, true),
              mindMap({QStringLiteral("  (Plan)"), QStringLiteral("      (Design)"), QStringLiteral("      (Build)")}));
}

TEST(OmniOutlinerReader, TasksLinksAndTheStatusColumn) {
    // The second item has no plain text: its title is a link cell, whose name becomes the link
    // text and whose href becomes the target.
    const QByteArray items =
        omniItem("t", nullptr, "a", "<checkbox>checked</checkbox><text>Ship</text>") +
        omniItem("u", nullptr, "b", "<checkbox>unchecked</checkbox><text><cell type=\"link\" name=\"site\" href=\"page.html\"/></text>");
    const QString visible = zipFixture(QStringLiteral("tasks.ooutline"), {{QStringLiteral("contents.xml"), omniContents(items)}});
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(visible, false), QStringLiteral("- [x] Ship\n- [ ] [site](page.html)\n"));
    // The square brackets of the checkbox would be taken for node syntax, so the labels are quoted
    // and the brackets escaped. A link keeps only its name in the map.
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(visible, true),
              mindMap({QStringLiteral("  (\"&#91;x&#93; Ship\")"), QStringLiteral("  (\"&#91; &#93; site\")")}));

    // With status-visible set to NO, the checkbox marks disappear from both forms although the
    // items still carry them. The link is part of the title and stays.
    const QString hidden = zipFixture(QStringLiteral("hidden.ooutline"),
                                      {{QStringLiteral("contents.xml"), omniContents(items)},
                                       {QStringLiteral("editors.xml"), "<editors><editor status-visible=\"NO\"/></editors>"}});
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(hidden, false), QStringLiteral("- Ship\n- [site](page.html)\n"));
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(hidden, true),
              mindMap({QStringLiteral("  (Ship)"), QStringLiteral("  (site)")}));
}

TEST(OmniOutlinerReader, RootItemsCyclesAndEmptyDocuments) {
    // An item naming itself as its parent is written once, not forever.
    const QByteArray items = omniItem("a", nullptr, nullptr, "<text>Top</text>") +
                             omniItem("a", "a", nullptr, "<text>Loop</text>") +
                             omniItem("r", nullptr, nullptr, "<text>Root</text>").replace("<item ", "<item is-root=\"YES\" ") +
                             omniItem("c", "r", nullptr, "<text>Under root</text>");
    const QString path = zipFixture(QStringLiteral("loop.ooutline"), {{QStringLiteral("contents.xml"), omniContents(items)}});
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(path, false), QStringLiteral("- Top\n  - Loop\n"));

    // An outline without items gives nothing even in Markdown, unlike an empty OPML body, which
    // gives a link.
    const QString none = zipFixture(QStringLiteral("none.ooutline"), {{QStringLiteral("contents.xml"), omniContents("")}});
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(none, false), std::nullopt);
    const QString missing = zipFixture(QStringLiteral("missing.ooutline"), {{QStringLiteral("other.xml"), "<a/>"}});
    EXPECT_EQ(C::markdownFromOmniOutlinerFile(missing, true), std::nullopt);
}

}  // namespace
