// The installed document importers answer for outlines through the shared seam and keep the
// RTF operations they build on.
#include <gtest/gtest.h>

#include "app/importers/Outlines/VTOutlineDocumentImporters.h"
#include "app/importers/Outlines/tests/OutlineTestSupport.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"

using namespace outlinetest;

namespace {

TEST(OutlineDocumentImporters, InstalledImportersConvertOutlinesAndKeepRTF) {
    VTRTFDocumentImporters::install();
    VTOutlineDocumentImporters::install();
    VTRTFDocumentImporters::install();  // a later install of the RTF importers changes nothing
    const std::shared_ptr<VTDocumentImporters> importers = VTDocumentImporters::shared();
    ASSERT_TRUE(std::dynamic_pointer_cast<VTOutlineDocumentImporters>(importers));

    const QString opml = fixture(QStringLiteral("plan.opml"),
                                 "<opml><body><outline text=\"Plan\"><outline text=\"Design\"/></outline></body></opml>");
    EXPECT_EQ(importers->markdownFromOPMLFile(opml, false).value, QStringLiteral("- Plan\n  - Design\n"));
    const QString mermaid = fixture(QStringLiteral("flow.mmd"), "graph TD\n  A --> B\n");
    EXPECT_EQ(importers->markdownFromMermaidFile(mermaid).value, QStringLiteral("```mermaid\ngraph TD\n  A --> B\n```\n"));
    EXPECT_EQ(importers->markdownFromMapXMLData("<fervent-mind><topics><topic><text>T</text></topic></topics></fervent-mind>",
                                                false, false, 2)
                  .value,
              QStringLiteral("# T\n"));

    const VTResult<QString> failed = importers->markdownFromOmniOutlinerFile(QStringLiteral("/no/such.ooutline"), true);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error.domain, QString::fromLatin1(VTOutlineDocumentImporters::kErrorDomain));

    EXPECT_EQ(importers->assetsDirectoryForRTFPath(QStringLiteral("/a/Notes.rtf"), QStringLiteral("/cache"), QStringLiteral("U")),
              ScrivenerImporter::assetsDirectoryForRTFPath(QStringLiteral("/a/Notes.rtf"), QStringLiteral("/cache"),
                                                           QStringLiteral("U")));
    const QString rtf = fixture(QStringLiteral("note.rtf"), "{\\rtf1\\ansi Hello {\\b world}.\\par}");
    const VTResult<QString> converted =
        importers->convertRTFAtPath(rtf, testsupport::scratchDir(QStringLiteral("assets")), testsupport::scratchDir(QStringLiteral("cache")));
    ASSERT_TRUE(converted) << converted.error.message.toStdString();
    EXPECT_TRUE(converted.value->contains(QStringLiteral("Hello")));
}

}  // namespace
