/*
 * Covers vector drawings from the page grid to the written Markdown. A page box is cut into cells,
 * a cell with drawing in it is rendered to pixels, and the converter saves that rendering and
 * links it after the text. The last test shows that pictures appear only when the processor is
 * given an assets path.
 */
#include "Fixtures.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFMarkdownConverter.h"
#include "PDFScribe/PDFPageProcessor.h"

#include <gtest/gtest.h>

using namespace PDFScribe;
namespace fs = std::filesystem;

TEST(VectorRegions, LetterPageGridIsFourByFour) {
    // Four columns and four rows; the fourth column is 12 points wide and never qualifies.
    const auto cells = vectorGridCells({0, 0, 612, 792});
    // Steps of 200 points start columns and rows at 0, 200, 400 and 600. The last row is 792 - 600
    // = 192 high and still counts, so 3 columns by 4 rows remain.
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells.front(), (Rect{0, 0, 200, 200}));
    // Cells run up a column before moving to the next, so index 3 is the top of the first column.
    EXPECT_EQ(cells[3], (Rect{0, 600, 200, 192}));
    EXPECT_EQ(cells.back(), (Rect{400, 600, 200, 192}));
    EXPECT_TRUE(vectorGridCells({0, 0, 0, 0}).empty());
    // Cutting this width into steps of 200 would make five million columns; the expected answer is
    // no cells at all.
    EXPECT_TRUE(vectorGridCells({0, 0, 1e9, 792}).empty());
}

TEST(VectorRegions, FilledRectangleFarFromTextBecomesVectorPictures) {
    const fs::path dir = fixtures::tempFolder("vector");
    fixtures::writePDF(dir / "drawing.pdf", 1, [](cairo_t* cr, int) {
        fixtures::text(cr, "Liberation Sans", false, false, 11, 30, 40, "Heading text at the top left");
        // Page-space x 420..580, y 20..180: inside the cell (400, 0), far from the text.
        cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
        // Cairo measures y downwards from the top, so the page-space top edge of 180 becomes 792 -
        // 180 = 612.
        cairo_rectangle(cr, 420, 792 - 180, 160, 160);
        cairo_fill(cr);
    });
    auto doc = PDFDocument::open((dir / "drawing.pdf").string());
    auto page = doc->page(0);
    const auto regions = PDFPageProcessor::detectVectorRegions(*page, 0, 144);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].isVectorSource);
    EXPECT_EQ(regions[0].bounds, (Rect{400, 0, 200, 200}));
    ASSERT_TRUE(regions[0].image);
    // 200 points at 144 dpi are 200 * 144 / 72 = 400 pixels.
    EXPECT_EQ(regions[0].image->width, 400);
    EXPECT_EQ(regions[0].image->height, 400);
    // The rectangle's colour is in the rendering, at the right place (bottom-right area).
    const auto& px = regions[0].image->pixels;
    // Row 200, column 200, with three bytes per pixel. That is 100 points into the cell, at page
    // position (500, 100), well inside the rectangle. Its red is about 25 and its blue about 204,
    // so the limits below leave room for rendering differences.
    const size_t mid = (static_cast<size_t>(200) * 400 + 200) * 3;
    EXPECT_LT(px[mid], 60);
    EXPECT_GT(px[mid + 2], 150);

    PDFMarkdownConverter converter((dir / "drawing.pdf").string(), (dir / "drawing.md").string(),
                                   (dir / "assets").string(), ProcessingOptions{});
    converter.convert();
    const std::string md = fixtures::readFile(dir / "drawing.md");
    // The opaque 400 × 400 rendering is a JPEG; blank cells leave nothing.
    EXPECT_EQ(md, "Heading text at the top left ![Vector graphic](<" +
                      (dir / "assets" / "drawing-001-01.jpg").string() + ">)");
}

TEST(VectorRegions, NoAssetsPathMeansNoPictures) {
    const fs::path dir = fixtures::tempFolder("vector-none");
    fixtures::writePDF(dir / "d.pdf", 1, [](cairo_t* cr, int) {
        cairo_rectangle(cr, 420, 600, 160, 160);
        cairo_fill(cr);
        fixtures::image(cr, 20, 20, fixtures::Fill::rgb, 100, 100);
    });
    auto doc = PDFDocument::open((dir / "d.pdf").string());
    auto page = doc->page(0);
    // The page has no text, so pictures are all it could yield. Without an assets path both the
    // drawing and the embedded image must be left out.
    PDFPageProcessor processor(*page, 0, 144, std::nullopt, ProcessingOptions::standard());
    EXPECT_TRUE(processor.extractElements().empty());
    PDFPageProcessor withAssets(*page, 0, 144, (dir / "a").string(), ProcessingOptions::standard());
    EXPECT_FALSE(withAssets.extractElements().empty());
}
