// The installed document importers answer for outlines through the shared seam and keep the
// RTF operations they build on.
#include <gtest/gtest.h>

#include <functional>

#include "app/importers/Outlines/OutlineRules.h"

#include "app/importers/Outlines/VTOutlineDocumentImporters.h"
#include "app/importers/Outlines/tests/OutlineTestSupport.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"

using namespace outlinetest;

namespace {

// The importers are reached through the shared VTDocumentImporters pointer, as callers do, so this
// covers installation and forwarding rather than the details of each format.
TEST(OutlineDocumentImporters, InstalledImportersConvertOutlinesAndKeepRTF) {
    VTRTFDocumentImporters::install();
    VTOutlineDocumentImporters::install();
    VTRTFDocumentImporters::install();  // a later install of the RTF importers changes nothing
    const std::shared_ptr<VTDocumentImporters> importers = VTDocumentImporters::shared();
    // The cast checks the dynamic type: it yields null if the second RTF install had replaced the
    // outline importers, and the calls below would then test the wrong object.
    ASSERT_TRUE(std::dynamic_pointer_cast<VTOutlineDocumentImporters>(importers));

    const QString opml = fixture(QStringLiteral("plan.opml"),
                                 "<opml><body><outline text=\"Plan\"><outline text=\"Design\"/></outline></body></opml>");
    // The result's value is an optional, so a failed import compares unequal to the expected text
    // instead of being dereferenced.
    EXPECT_EQ(importers->markdownFromOPMLFile(opml, false).value, QStringLiteral("- Plan\n  - Design\n"));
    const QString mermaid = fixture(QStringLiteral("flow.mmd"), "graph TD\n  A --> B\n");
    EXPECT_EQ(importers->markdownFromMermaidFile(mermaid).value, QStringLiteral("```mermaid\ngraph TD\n  A --> B\n```\n"));
    EXPECT_EQ(importers->markdownFromMapXMLData("<fervent-mind><topics><topic><text>T</text></topic></topics></fervent-mind>",
                                                false, false, 2)
                  .value,
              QStringLiteral("# T\n"));

    // A failure converts to false and carries an error whose domain is that of the outline
    // importers, which lets a caller tell where it came from.
    const VTResult<QString> failed = importers->markdownFromOmniOutlinerFile(QStringLiteral("/no/such.ooutline"), true);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error.domain, QString::fromLatin1(VTOutlineDocumentImporters::kErrorDomain));

    // The expected path is computed by ScrivenerImporter rather than spelled out, so the two must
    // agree whatever the naming scheme is.
    EXPECT_EQ(importers->assetsDirectoryForRTFPath(QStringLiteral("/a/Notes.rtf"), QStringLiteral("/cache"), QStringLiteral("U")),
              ScrivenerImporter::assetsDirectoryForRTFPath(QStringLiteral("/a/Notes.rtf"), QStringLiteral("/cache"),
                                                           QStringLiteral("U")));
    const QString rtf = fixture(QStringLiteral("note.rtf"), "{\\rtf1\\ansi Hello {\\b world}.\\par}");
    const VTResult<QString> converted =
        importers->convertRTFAtPath(rtf, testsupport::scratchDir(QStringLiteral("assets")), testsupport::scratchDir(QStringLiteral("cache")));
    // Stops here on failure, since the next line dereferences the value; the importer's own
    // message is printed as the reason.
    ASSERT_TRUE(converted) << converted.error.message.toStdString();
    EXPECT_TRUE(converted.value->contains(QStringLiteral("Hello")));
}

// Nested items: `open` and `close` repeated `levels` times around the leaf.
QByteArray nested(int levels, const QByteArray& open, const QByteArray& leaf, const QByteArray& close) {
    // For example, nested(2, "<li>", "x", "</li>") gives "<li><li>x</li></li>". The leaf has
    // `levels` wrappers around it and is not counted among them.
    return open.repeated(levels) + leaf + close.repeated(levels);
}

// An outline nested deeper than the readers descend is refused with a reason: imported, it
// would have shown without its deepest items. One level less imports whole.
TEST(OutlineDocumentImporters, OutlinesNestedTooDeepFailInsteadOfLosingItems) {
    VTOutlineDocumentImporters::install();
    const std::shared_ptr<VTDocumentImporters> importers = VTDocumentImporters::shared();
    using Import = std::function<VTResult<QString>(int levels, bool mermaid)>;
    // These items are a flat list, and the depth comes only from parent-id. With levels = 2 it
    // writes i0, i1 below i0 and i2 below i1, the last one reading "Deepest". The loop runs to i
    // == levels inclusive, so the deepest item has `levels` ancestors, as in the nested formats.
    const auto omni = [](int levels) {
        QByteArray items;
        for (int i = 0; i <= levels; ++i)
            items += "<item id=\"i" + QByteArray::number(i) + "\"" +
                     (i ? " parent-id=\"i" + QByteArray::number(i - 1) + "\"" : QByteArray()) + "><text>" +
                     (i == levels ? "Deepest" : "L") + "</text></item>";
        return "<outline><items>" + items + "</items></outline>";
    };
    // Each entry builds a document whose item "Deepest" lies below exactly `levels` others, so the
    // same bound can be checked for every format listed. The lambdas capture by reference and must
    // not outlive this test's locals.
    const QList<std::pair<const char*, Import>> cases = {
        {"OPML",
         [&](int levels, bool mermaid) {
             return importers->markdownFromOPMLFile(
                 fixture(QStringLiteral("deep.opml"),
                         "<opml><body>" + nested(levels, "<outline text=\"L\">", "<outline text=\"Deepest\"/>", "</outline>") +
                             "</body></opml>"),
                 mermaid);
         }},
        {"FreeMind",
         [&](int levels, bool mermaid) {
             return importers->markdownFromFreeMindFile(
                 fixture(QStringLiteral("deep.mm"),
                         "<map>" + nested(levels, "<node TEXT=\"L\">", "<node TEXT=\"Deepest\"/>", "</node>") + "</map>"),
                 mermaid);
         }},
        {"MindManager",
         [&](int levels, bool mermaid) {
             // The map is given as a Document.xml inside a folder, so the folder has to exist
             // before the fixture is written into it.
             QDir(testsupport::scratchDir(QStringLiteral("fixtures"))).mkpath(QStringLiteral("Deep map"));
             // The count is levels - 1 because the main topic is written outside nested() and the
             // leaf brings its own SubTopics. With levels = 2 the chain is main topic, one nested
             // topic, "Deepest", which is again two ancestors.
             return importers->markdownFromMMAPFile(
                 fixture(QStringLiteral("Deep map/Document.xml"),
                         "<Map><OneTopic><Topic><Text PlainText=\"L\"/>" +
                             nested(levels - 1, "<SubTopics><Topic><Text PlainText=\"L\"/>",
                                    "<SubTopics><Topic><Text PlainText=\"Deepest\"/></Topic></SubTopics>",
                                    "</Topic></SubTopics>") +
                             "</Topic></OneTopic></Map>"),
                 mermaid);
         }},
        {"Bike",
         [&](int levels, bool mermaid) {
             // Each level is a row followed by a list inside the same li element, so the depth
             // counted is that of rows, not of XML elements.
             return importers->markdownFromBikeFile(
                 fixture(QStringLiteral("deep.bike"),
                         "<html><body><ul>" +
                             nested(levels, "<li><p>L</p><ul>", "<li><p>Deepest</p></li>", "</ul></li>") +
                             "</ul></body></html>"),
                 mermaid);
         }},
        {"FerventMind",
         [&](int levels, bool mermaid) {
             // This importer takes the XML itself instead of a path, so no fixture file is needed.
             return importers->markdownFromMapXMLData(
                 "<fervent-mind><topics>" +
                     nested(levels, "<topic><text>L</text>", "<topic><text>Deepest</text></topic>", "</topic>") +
                     "</topics></fervent-mind>",
                 false, mermaid, 2);
         }},
        {"OmniOutliner",
         [&](int levels, bool mermaid) {
             // The outline is packed into a zip archive as contents.xml, so its XML is reached
             // through the archive reader.
             return importers->markdownFromOmniOutlinerFile(
                 zipFixture(QStringLiteral("deep.ooutline"), {{QStringLiteral("contents.xml"), omni(levels)}}), mermaid);
         }},
    };
    for (const auto& [kind, import] : cases) {
        // Both output forms are tried, because a depth limit applied only while writing Markdown
        // would let the mind map lose items silently.
        for (const bool mermaid : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (mermaid ? " as a mind map" : " as Markdown"));
            // The limit itself is still allowed: an item with kMaxOutlineDepth ancestors must
            // appear in the output. Together with the import one level deeper this pins the
            // boundary from both sides.
            const VTResult<QString> whole = import(outlines::kMaxOutlineDepth, mermaid);
            ASSERT_TRUE(whole) << whole.error.message.toStdString();
            EXPECT_TRUE(whole.value->contains(QStringLiteral("Deepest")));
            const VTResult<QString> tooDeep = import(outlines::kMaxOutlineDepth + 1, mermaid);
            EXPECT_FALSE(tooDeep);
            // Only the end of the message is compared, as the beginning may differ between
            // formats. The number is spelled out here, so a change of the limit has to be made in
            // this text too.
            EXPECT_TRUE(tooDeep.error.message.endsWith(QStringLiteral(": its items nest deeper than 2000 levels")))
                << tooDeep.error.message.toStdString();
        }
    }
}

// OmniOutliner items that no top item leads to (their parent is missing, or parents point at
// each other) follow the top items instead of being left out; the document's own root item
// and what is below it stay out.
TEST(OutlineDocumentImporters, OmniOutlinerItemsWithoutAPathFromTheTopAreKept) {
    VTOutlineDocumentImporters::install();
    const std::shared_ptr<VTDocumentImporters> importers = VTDocumentImporters::shared();
    // A null parent leaves the parent-id attribute out altogether, which is what makes an item a
    // top item; an id that matches nothing is a different case.
    const auto item = [](const char* id, const char* parent, const char* text) {
        return QByteArray("<item id=\"") + id + "\"" + (parent ? QByteArray(" parent-id=\"") + parent + "\"" : "") +
               "><text>" + text + "</text></item>";
    };
    // The orphan is put before "Top" on purpose, so the expected order shows that top items are
    // written first and the unreachable ones after them. "Loop A" and "Loop B" name each other as
    // parent, and "Under root" hangs below the is-root item.
    const QByteArray contents = "<outline><items>" + item("o", "gone", "Orphan") + item("t", nullptr, "Top") +
                                item("oc", "o", "Child of orphan") + item("la", "lb", "Loop A") +
                                item("lb", "la", "Loop B") +
                                QByteArray("<item id=\"r\" is-root=\"yes\"><text>Root</text></item>") +
                                item("u", "r", "Under root") + "</items></outline>";
    const QString path = zipFixture(QStringLiteral("orphans.ooutline"), {{QStringLiteral("contents.xml"), contents}});
    const VTResult<QString> markdown = importers->markdownFromOmniOutlinerFile(path, false);
    // The loop is entered at the item that comes first in the file: "Loop A" is written as a top
    // item with "Loop B" below it, and the walk does not return to "Loop A". Without that stop it
    // would never end. Falling back to the error message makes a failed import show its reason in
    // the comparison.
    EXPECT_EQ(markdown.value.value_or(markdown.error.message).toStdString(),
              "- Top\n- Orphan\n  - Child of orphan\n- Loop A\n  - Loop B\n");
    // The mind map must keep the same items in the same order. Here a child is indented four
    // spaces deeper than its parent.
    const VTResult<QString> map = importers->markdownFromOmniOutlinerFile(path, true);
    EXPECT_EQ(map.value.value_or(map.error.message).toStdString(),
              mindMap({QStringLiteral("  (Top)"), QStringLiteral("  (Orphan)"), QStringLiteral("      (Child of orphan)"),
                       QStringLiteral("  (Loop A)"), QStringLiteral("      (Loop B)")})
                  .toStdString());
}

// Words wrapped in deeply nested markup within one item (a FreeMind node's rich text, a Bike
// row's formatting) are kept; the nesting is only wrapping.
TEST(OutlineDocumentImporters, DeeplyWrappedWordsOfAnItemAreKept) {
    VTOutlineDocumentImporters::install();
    const std::shared_ptr<VTDocumentImporters> importers = VTDocumentImporters::shared();
    // The node has no TEXT attribute, so its label can come only from the rich text, a hundred div
    // elements down.
    const VTResult<QString> freeMind = importers->markdownFromFreeMindFile(
        fixture(QStringLiteral("wrapped.mm"), "<map><node><richcontent TYPE=\"NODE\"><html><body>" +
                                                  nested(100, "<div>", "Deep words", "</div>") +
                                                  "</body></html></richcontent></node></map>"),
        false);
    EXPECT_EQ(freeMind.value.value_or(freeMind.error.message).toStdString(), "- Deep words\n");
    // The spans go ten levels past kMaxOutlineDepth, yet the import must succeed: the limit counts
    // outline items, and these all belong to one row. The space after "Row" has to survive as the
    // separator between the plain and the wrapped words.
    const VTResult<QString> bike = importers->markdownFromBikeFile(
        fixture(QStringLiteral("wrapped.bike"),
                "<html><body><ul><li><p>Row " + nested(outlines::kMaxOutlineDepth + 10, "<span>", "deep words", "</span>") +
                    "</p></li></ul></body></html>"),
        false);
    EXPECT_EQ(bike.value.value_or(bike.error.message).toStdString(), "- Row deep words\n");
}

// An outline file larger than the reader takes (its element tree needs many times the file) is
// refused with the reason, not read into all the machine's memory nor shown as a bare link.
TEST(OutlineDocumentImporters, AnOutlineTooLargeToReadFailsWithTheReason) {
    VTOutlineDocumentImporters::install();
    const std::shared_ptr<VTDocumentImporters> importers = VTDocumentImporters::shared();
    // A small outline padded to one byte past the bound.
    const auto padded = [](const QByteArray& head, const QByteArray& tail) {
        // The filler's length is the bound minus both ends plus one, so head, filler and tail add
        // up to kMaxOutlineFileSize + 1, the smallest size that is refused.
        return head + QByteArray(outlines::kMaxOutlineFileSize - head.size() - tail.size() + 1, 'x') + tail;
    };
    // The filler sits inside an XML comment, so the document stays well formed and its size is the
    // only ground for refusing it.
    const QString opml =
        fixture(QStringLiteral("huge.opml"), padded("<opml><body><outline text=\"Plan\"/><!-- ", " --></body></opml>"));
    // Here the filler is the value of an extra "pad" key, which keeps the JSON valid; the raw
    // strings end and resume inside that value's quotes.
    const QString tree = fixture(QStringLiteral("huge.treeoutline"),
                                 padded(R"({"format":"treetab","documents":[{"items":[{"text":"Plan"}]}],"pad":")", R"("})"));
    for (const bool mermaid : {false, true}) {
        // Both imports run while this list is built, before the loop body starts, so the trace
        // label covers the checks but not the imports themselves.
        for (const auto& [kind, refused] :
             {std::pair{"OPML", importers->markdownFromOPMLFile(opml, mermaid)},
              std::pair{"Tree Outliner", importers->markdownFromTreeOutlinerFile(tree, mermaid, 2)}}) {
            SCOPED_TRACE(kind);
            EXPECT_FALSE(refused);
            // The whole message is compared, with only the format's name varying. It states the
            // bound as 64 MB, so that text and kMaxOutlineFileSize have to change together.
            EXPECT_EQ(refused.error.message.toStdString(), std::string("The ") + kind +
                                                              " file could not be converted: it is larger than 64 MB, "
                                                              "more than an outline is read from");
        }
    }
    // The next import starts afresh.
    EXPECT_TRUE(importers->markdownFromOPMLFile(fixture(QStringLiteral("small.opml"), "<opml><body><outline text=\"Plan\"/></body></opml>"), false));
}

}  // namespace
