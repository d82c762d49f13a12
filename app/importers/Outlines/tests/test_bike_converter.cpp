// Bike outlines: rows, inline markup, tasks and headings in both forms.
#include <gtest/gtest.h>

#include "app/importers/Outlines/VTBikeConverter.h"
#include "app/importers/Outlines/tests/OutlineTestSupport.h"

using namespace outlinetest;

namespace {

// Wraps row markup in a Bike page and checks the Markdown and the Mermaid mind map that
// VTBikeConverter makes of it. The first three tests pass HTML strings straight in, while the last
// one writes files, because there the file name and the byte decoding matter too. Throughout, an
// outline without rows is a valid result, kept apart from input that cannot be read, which gives
// nothing.
QString page(const QString& rows) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                          "<head><meta charset=\"utf-8\"/></head><body><ul id=\"root\">") +
           rows + QStringLiteral("</ul></body></html>");
}

// The strings hold UTF-8 bytes. A null node means that the mind map is not checked for that row.
struct RowCase {
    const char* row;
    const char* markdown;
    const char* node;
};

TEST(BikeConverter, RowsInBothForms) {
    // Any date in data-done ticks a task, and so do "TRUE" and "1" in the sibling attributes, but
    // "yes" leaves it open. Image targets are percent-encoded, so "x (1).png" cannot close the
    // Markdown link early.
    const RowCase cases[] = {
        {"<li data-type=\"task\" data-done=\"2024-01-01\"><p>Ship</p></li>", "- [x] Ship", "(☑ Ship)"},
        {"<li data-type=\"task\"><p><a href=\"spec.md\">spec</a></p></li>", "- [ ]  [spec](spec.md)", "(☐ spec)"},
        {"<li data-type=\"heading\"><p>Goals</p></li>", "- **Goals**", "(Goals)"},
        {"<li><p><img src=\"pics/my pic.png\"/></p></li>", "- ![my pic](pics/my%20pic.png)", "(my pic)"},
        {"<li><p>a<img src=\"x.png\" alt=\"Pic\"/>b</p></li>", "- a ![Pic](x.png) b", "(a Pic b)"},
        {"<li><p><img src=\"x (1).png\" alt=\"[x]\"/></p></li>", "- ![\\[x\\]](x%20%281%29.png)", nullptr},
        {"<li data-type=\"TASK\" data-checked=\"TRUE\"><p>Done</p></li>", "- [x] Done", "(☑ Done)"},
        {"<li data-type=\"task\" data-checked=\"yes\"><p>Open</p></li>", "- [ ] Open", "(☐ Open)"},
        {"<li data-type=\"task\" data-completed=\"1\"><p>C</p></li>", "- [x] C", "(☑ C)"},
        {"<li><p><strong>Bold</strong> and <em>it</em><br/>next</p></li>", "- **Bold** and *it*  \nnext",
         "(Bold and it \nnext)"},
        {"<li><p>5 &lt; 6 &amp; <b>x</b></p></li>", "- 5 &lt; 6 &amp; **x**", "(5 &lt; 6 &amp; x)"},
        {"<li><p>\xef\xbf\xbc \xef\xbc\xbbwide\xef\xbc\xbd</p></li>", "- ［wide］", "(\"&#91;wide&#93;\")"},
    };
    for (const RowCase& c : cases) {
        const QString html = page(QString::fromUtf8(c.row));
        EXPECT_EQ(VTBikeConverter::markdownFromBikeHTML(html), QString::fromUtf8(c.markdown) + QLatin1Char('\n'))
            << c.row;
        if (!c.node) continue;
        EXPECT_EQ(VTBikeConverter::mermaidMindmapFromBikeHTML(html, QStringLiteral("Root")),
                  mindMap({QStringLiteral("  (Root)"), QStringLiteral("    ") + QString::fromUtf8(c.node)}))
            << c.row;
    }
}

TEST(BikeConverter, EmptyRowsKeepTheirChildrenDeeper) {
    // The empty row writes no line but still counts as a level. Grandchild is at depth 2, so it
    // gets 2 × 4 = 8 spaces in Markdown and 4 + 8 = 12 in the map.
    const QString html = page(QStringLiteral(
        "<li><p>Top</p><ul><li><p></p><ul><li><p>Grandchild</p></li></ul></li></ul></li>"));
    EXPECT_EQ(VTBikeConverter::markdownFromBikeHTML(html), QStringLiteral("- Top\n        - Grandchild\n"));
    EXPECT_EQ(VTBikeConverter::mermaidMindmapFromBikeHTML(html, std::nullopt),
              mindMap({QStringLiteral("  (Outline)"), QStringLiteral("    (Top)"), QStringLiteral("            (Grandchild)")}));
}

TEST(BikeConverter, TheFirstListWithRowsIsTheOutline) {
    const QString html = QStringLiteral("<html><body><ul></ul><div><ul><li><p>Later</p></li></ul></div></body></html>");
    EXPECT_EQ(VTBikeConverter::markdownFromBikeHTML(html), QStringLiteral("- Later\n"));
    const QString none = QStringLiteral("<html><body><p>no list</p></body></html>");
    // A page without a list gives an empty string, not nullopt, and its map holds the root alone.
    EXPECT_EQ(VTBikeConverter::markdownFromBikeHTML(none), QStringLiteral(""));
    EXPECT_EQ(VTBikeConverter::mermaidMindmapFromBikeHTML(none, QStringLiteral("R")), mindMap({QStringLiteral("  (R)")}));
}

TEST(BikeConverter, FilesNameTheRootAndBadFilesGiveNothing) {
    const QString path = fixture(QStringLiteral("Launch plan.bike"), page(QStringLiteral("<li><p>Go</p></li>")).toUtf8());
    EXPECT_EQ(VTBikeConverter::markdownFromBikeFile(path, true),
              mindMap({QStringLiteral("  (Launch plan)"), QStringLiteral("    (Go)")}));
    EXPECT_EQ(VTBikeConverter::markdownFromBikeFile(path, false), QStringLiteral("- Go\n"));
    // The bytes ff fe are not valid UTF-8, so the file is refused as a whole.
    EXPECT_EQ(VTBikeConverter::markdownFromBikeFile(fixture(QStringLiteral("latin.bike"), "<html>\xff\xfe</html>"), false),
              std::nullopt);
    EXPECT_EQ(VTBikeConverter::markdownFromBikeFile(fixture(QStringLiteral("empty.bike"), ""), false), std::nullopt);
    // Text without any markup is refused, unlike the page without a list above.
    EXPECT_EQ(VTBikeConverter::markdownFromBikeHTML(QStringLiteral("not markup at all")), std::nullopt);
}

}  // namespace
