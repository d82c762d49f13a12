/*
 * Covers the way from a paper name or typed size to the dimensions used for printing, plus the
 * font-size style sheet put into exported pages. Names and layouts work in points, typed custom
 * sizes in inches, at 72 points to the inch. Several tests write print settings and leave them
 * changed; the listener in settings_restore.cpp puts the stored values back after each test.
 */
#include <gtest/gtest.h>

#include <QPageLayout>

#include "app/pdf/PageSize.h"
#include "platform/core/UserDefaults.h"

TEST(PageSize, CatalogueOrderAndLookup) {
    const auto sizes = PageSize::standardPageSizes();
    ASSERT_EQ(sizes.size(), 23u);
    EXPECT_EQ(sizes.front().name, "4 x 6");
    EXPECT_EQ(sizes.back().name, "US Letter");
    EXPECT_EQ(PageSize::pageSizeNamed("A4").size, QSizeF(595.28, 841.89));
    // The lookup is exact; an unknown name gives the first entry.
    EXPECT_EQ(PageSize::pageSizeNamed("a4").name, "4 x 6");
    // The custom entry carries US Letter as its size: 8.5 * 72 = 612 by 11 * 72 = 792.
    EXPECT_EQ(PageSize::pageSizeNamed(QString::fromUtf8("Custom\u2026")).size, QSizeF(612, 792));
}

TEST(PageSize, CustomNames) {
    // Case is ignored and the ending may be nothing, three dots or the ellipsis character. A space
    // before the ellipsis or just two dots make it a different name.
    for (const char* yes : {"custom", "CUSTOM...", "Custom\u2026"})
        EXPECT_TRUE(PageSize::isCustomPageSizeName(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"Custom \u2026", "Custom..", "", "A4"})
        EXPECT_FALSE(PageSize::isCustomPageSizeName(QString::fromUtf8(no))) << no;
}

// Results are in inches, and a text without a unit is read as inches. 210 mm is 210 / 25.4 =
// 8.2677 and 612 pt is 612 / 72 = 8.5. Sides are clamped to 1 through 200 inches, so 0.5 x 300
// gives 1 x 200, but a zero side is refused and not raised to 1.
TEST(PageSize, ParsesSizeTexts) {
    struct Case {
        const char* text;
        bool ok;
        double w, h;
    } cases[] = {
        {"8.5 x 11", true, 8.5, 11},
        {"210 \u00d7 297 mm", true, 8.2677, 11.6929},
        {"210 x 297 mm", true, 8.2677, 11.6929},
        {"612by792pt", true, 8.5, 11},
        {"21 * 29.7 cm", true, 8.2677, 11.6929},
        {"0.5 x 300 in", true, 1, 200},
        {"0 x 5", false, 0, 0},
        {"a4", false, 0, 0},
        {"US Letter", false, 0, 0},
        {"Custom", false, 0, 0},
        {"   ", false, 0, 0},
        {"wide", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 keeps an output that was not written from matching an expected size.
        double w = -1, h = -1;
        EXPECT_EQ(PageSize::parseCustomPageSizeString(QString::fromUtf8(c.text), &w, &h), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(w, c.w, 0.001) << c.text;
            EXPECT_NEAR(h, c.h, 0.001) << c.text;
        }
    }
}

TEST(PageSize, CustomSizeFromSettingsIsClamped) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    d.setDouble(0, "printCustomPageWidth");
    d.setDouble(250, "printCustomPageHeight");
    // A width of 0 counts as unset and gives 8.5 inches, while the height of 250 is clamped to 200
    // inches, 200 * 72 = 14400 points.
    EXPECT_EQ(PageSize::customPageSizeInPointsFromDefaults(nullptr), QSizeF(8.5 * 72, 14400));
    d.setDouble(-3, "printCustomPageWidth");
    d.setDouble(0.5, "printCustomPageHeight");
    // A negative width also falls back to 8.5 inches; the positive 0.5 is raised to 1 inch, 72
    // points.
    EXPECT_EQ(PageSize::pageSizeInPointsForName("custom", nullptr), QSizeF(8.5 * 72, 72));
    // A name outside the catalogue gives the first entry here.
    EXPECT_EQ(PageSize::pageSizeInPointsForName("Tabloid", nullptr), QSizeF(288, 432));
}

TEST(PageSize, PortraitInchesFromAPageLayout) {
    // The paper is wider than tall although its orientation says portrait. The sides are swapped
    // to 595 / 72 = 8.26 by 842 / 72 = 11.69, and the flag follows the orientation, not the shape.
    const QPageLayout landscapePaper(QPageSize(QSizeF(842, 595), QPageSize::Point), QPageLayout::Portrait,
                                     QMarginsF());
    double w = 0, h = 0;
    // Starts true so that the false below must have been written by the call.
    bool landscape = true;
    ASSERT_TRUE(PageSize::portraitDimensionsInInchesFromPageLayout(landscapePaper, &w, &h, &landscape));
    EXPECT_NEAR(w, 8.26, 0.01);
    EXPECT_NEAR(h, 11.69, 0.01);
    EXPECT_FALSE(landscape);
    // An invalid layout is reported as failure.
    EXPECT_FALSE(PageSize::portraitDimensionsInInchesFromPageLayout(QPageLayout(), &w, &h, &landscape));
}

TEST(PageSetup, OneLayoutFromTheSettings) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    VTPageSetup setup = VTCurrentPageSetup();
    EXPECT_EQ(setup.paperPoints, QSizeF(595.28, 841.89));  // A4 when nothing is set
    EXPECT_EQ(setup.margins.top, 30);
    EXPECT_EQ(setup.margins.bottom, 20);
    d.setObject(QStringLiteral("us letter"), "printPageSize");  // any case
    d.setObject(QStringLiteral("landscape"), "printPageOrientation");
    d.setDouble(12, "leftPrintMargin");
    setup = VTCurrentPageSetup();
    // Landscape is already applied to the paper size: 612 x 792 becomes 792 x 612, and
    // pageLayout() passes that width on.
    EXPECT_EQ(setup.paperPoints, QSizeF(792, 612));
    EXPECT_EQ(setup.margins.left, 12);
    const QPageLayout layout = setup.pageLayout();
    EXPECT_NEAR(layout.pageSize().size(QPageSize::Point).width(), 792, 0.01);
    EXPECT_NEAR(layout.margins(QPageLayout::Point).left(), 12, 0.01);
    // An unknown name is A4, not the first entry of the catalogue.
    d.setObject(QStringLiteral("Tabloid"), "printPageSize");
    d.setObject(QStringLiteral("portrait"), "printPageOrientation");
    EXPECT_EQ(VTCurrentPageSetup().paperPoints, QSizeF(595.28, 841.89));
}

TEST(ExportFontSize, RuleAndScript) {
    // Zero points means no usable size and gives 10pt.
    EXPECT_EQ(VTExportFontSize::cssWithPoints(0, false),
              "html,body,#wrapper{font-size:10pt!important;-webkit-text-size-adjust:none!important}"
              "p{font-size:1em}li p{font-size:1em}");
    // The paginated view lays out at print scale too: points, not pixels.
    EXPECT_TRUE(VTExportFontSize::cssWithPoints(12, true).startsWith("html,body,#wrapper{font-size:12pt"));
    const QString script = VTExportFontSize::applyJavaScriptWithPoints(12, true);
    EXPECT_TRUE(script.contains("style.textContent='html,body,#wrapper{font-size:12pt"));
    EXPECT_TRUE(script.endsWith("return 'font size applied';})();"));
}
