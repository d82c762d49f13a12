/*
 * Checks how pictures travel from a PDF to files and Markdown links. Some tests draw PDFs with
 * cairo and read the pictures back; others pass plain bitmaps straight to the saving, linking and
 * codec functions. Each test that writes files works in its own temporary folder, because the
 * expected names depend on counters and on what the folder holds.
 */
#include "Fixtures.h"
#include "PDFScribe/AssetExtractor.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFMarkdownConverter.h"

#include <gtest/gtest.h>

using namespace PDFScribe;
namespace fs = std::filesystem;

namespace {

// Opens the PDF anew for each call. A document that will not open is reported as a failure, and a
// missing page gives an empty list, so callers must check the size before they index the result.
std::vector<ImageElement> imagesOf(const fs::path& pdf, int pageIndex = 0) {
    auto doc = PDFDocument::open(pdf.string());
    EXPECT_TRUE(doc);
    if (!doc) return {};
    auto page = doc->page(pageIndex);
    return page ? AssetExtractor::extractImages(*page, pageIndex) : std::vector<ImageElement>{};
}

// An evenly toned bitmap with exactly w * h * components bytes, the length the writers require.
// One factor is widened to size_t first, so the product is not computed in int.
Bitmap solid(int w, int h, int components) {
    Bitmap b;
    b.width = w;
    b.height = h;
    b.components = components;
    b.pixels.assign(static_cast<size_t>(w) * h * components, 90);
    return b;
}

}  // namespace

// Lines of text across the page near every grid cell, so no cell counts as a drawing.
void blockingText(cairo_t* cr) {
    // 110 characters of 9-point monospaced type, about 5.4 points each, cover some 594 points, so
    // a line starting at 10 spans nearly the whole 612-point page.
    const std::string line(110, 'x');
    for (double baseline : {92.0, 292.0, 492.0, 692.0})
        fixtures::text(cr, "Liberation Mono", false, false, 9, 10, baseline, line.c_str());
}

// One picture per page, each differing from the first in a single respect: width, alpha or gray
// tones.
TEST(AssetExtractor, EmbeddedPicturesAreSavedAsJPEGOrPNGByTheirKind) {
    const fs::path dir = fixtures::tempFolder("report");
    struct Kind { int w; fixtures::Fill fill; int components; } kinds[] = {
        {300, fixtures::Fill::rgb, 3}, {299, fixtures::Fill::rgb, 3}, {300, fixtures::Fill::alpha, 4},
        {300, fixtures::Fill::gray, 1}};
    fixtures::writePDF(dir / "report.pdf", 4, [&](cairo_t* cr, int p) {
        // The text lines keep the picture's surroundings from being reported as a drawing, which
        // would break the count of one image per page.
        fixtures::image(cr, kinds[p].w, 300, kinds[p].fill, 100, 150);
        blockingText(cr);
    });
    for (int p = 0; p < 4; ++p) {
        const auto images = imagesOf(dir / "report.pdf", p);
        ASSERT_EQ(images.size(), 1u) << p;
        ASSERT_TRUE(images[0].image);
        EXPECT_FALSE(images[0].isVectorSource);
        // The bounds start at 0, 0 although the picture is painted at 100, 150: they give its size
        // in pixels, not its place on the page.
        EXPECT_EQ(images[0].bounds, (Rect{0, 0, double(kinds[p].w), 300}));
        // The gray picture is drawn from an RGB surface with equal channels, yet it comes back
        // with one component.
        EXPECT_EQ(images[0].image->components, kinds[p].components) << p;
    }

    // Through the whole conversion: numbered files and angle-bracket links, even in a folder
    // whose name has spaces and parentheses.
    const fs::path assets = dir / "my assets (1)";
    PDFMarkdownConverter converter((dir / "report.pdf").string(), (dir / "report.md").string(),
                                   assets.string(), ProcessingOptions{});
    converter.convert();
    const std::string md = fixtures::readFile(dir / "report.md");
    std::set<std::string> files;
    for (auto& e : fs::directory_iterator(assets)) files.insert(e.path().filename().string());
    // Only the 300 by 300 three-component picture becomes a JPEG. The number after the name is the
    // page, counted from 1, and the last one counts pictures within that page.
    EXPECT_EQ(files, (std::set<std::string>{"report-001-01.jpg", "report-002-01.png",
                                            "report-003-01.png", "report-004-01.png"}));
    for (const auto& f : files)
        EXPECT_NE(md.find("![Image](<" + (assets / f).string() + ">)"), std::string::npos) << md;
}

// JPEG needs three components and both sides of at least 300 pixels; 299 on either side, or one,
// two or four components, gives PNG.
TEST(AssetExtractor, FileTypeRule) {
    struct Case { int w, h, comps; bool jpeg; } cases[] = {
        {300, 300, 3, true}, {299, 300, 3, false}, {300, 299, 3, false},
        {300, 300, 4, false}, {300, 300, 1, false}, {300, 300, 2, false}, {1000, 800, 3, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssetExtractor::prefersJPEG(solid(c.w, c.h, c.comps)), c.jpeg) << c.w << "x" << c.h << "/" << c.comps;
}

TEST(AssetExtractor, NumbersPerPageAndLinksRelativeOrAbsolute) {
    const fs::path dir = fixtures::tempFolder("numbering");
    const fs::path old = fs::current_path();
    // The working directory belongs to the whole process, so it is put back once the relative
    // folder has been tested.
    fs::current_path(dir);
    AssetExtractor relative(std::string("./assets"), "a");
    relative.saveImage(solid(10, 10, 3), 4);
    relative.saveImage(solid(10, 10, 3), 4);
    // Page index 4 becomes 005. The two small PNGs before it took 01 and 02, so the JPEG gets 03:
    // the count is shared by both file types. The link also drops the leading "./".
    EXPECT_EQ(relative.saveImage(solid(300, 300, 3), 4), std::optional<std::string>("assets/a-005-03.jpg"));
    EXPECT_TRUE(fs::exists(dir / "assets" / "a-005-03.jpg"));
    // Another page starts again at 01.
    EXPECT_EQ(relative.saveImage(solid(10, 10, 3), 0), std::optional<std::string>("assets/a-001-01.png"));
    fs::current_path(old);

    AssetExtractor absolute((dir / "abs").string(), "b");
    for (int i = 0; i < 99; ++i) absolute.saveImage(solid(2, 2, 1), 0);
    // The hundredth picture widens the number to three digits instead of wrapping or reusing a
    // name.
    EXPECT_EQ(absolute.saveImage(solid(2, 2, 1), 0), std::optional<std::string>((dir / "abs" / "b-001-100.png").string()));

    // Without an assets folder nothing is saved, and there is no link to return.
    AssetExtractor none(std::nullopt, "c");
    EXPECT_EQ(none.saveImage(solid(2, 2, 1), 0), std::nullopt);
}

TEST(AssetExtractor, AssembleMarkdownJoinsPagesAndLinksTheirPictures) {
    EXPECT_EQ(AssetExtractor::assembleMarkdown({"one", "two"}, {}, std::nullopt, "x"), "one\n\n---\n\ntwo");
    const fs::path dir = fixtures::tempFolder("assemble");
    ImageElement picture;
    picture.image = std::make_shared<const Bitmap>(solid(4, 4, 3));
    picture.pageIndex = 1;
    // Page index 7 does not exist in a two-page text, so this picture must yield neither a link
    // nor a file.
    ImageElement stray = picture;
    stray.pageIndex = 7;
    const std::string md = AssetExtractor::assembleMarkdown({" one ", "two"}, {picture, stray}, dir.string(), "x");
    // Trimming happens after the pages are joined: the space before "one" goes, while the one
    // after it stays in front of the separator. The picture of page index 1 follows the second
    // text.
    EXPECT_EQ(md, "one \n\n---\n\ntwo\n\n![Image](<" + (dir / "x-002-01.png").string() + ">)");
    EXPECT_FALSE(fs::exists(dir / "x-008-01.png"));
}

TEST(AssetExtractor, EmbeddedJPEGIsDecoded) {
    const fs::path dir = fixtures::tempFolder("jpeg");
    // The unequal sides would reveal a swap of width and height.
    Bitmap source = solid(320, 310, 3);
    for (size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(ImageCodecs::writeJPEG(source, (dir / "in.jpg").string(), 85));
    const std::string jpeg = fixtures::readFile(dir / "in.jpg");
    fixtures::writePDF(dir / "photo.pdf", 1, [&](cairo_t* cr, int) {
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 310);
        auto* copy = static_cast<unsigned char*>(malloc(jpeg.size()));
        memcpy(copy, jpeg.data(), jpeg.size());
        // Attaching the JPEG bytes lets cairo embed them as they are instead of the surface's
        // pixels. The surface takes over the malloc'd copy and releases it with free, so the copy
        // must not be freed here.
        cairo_surface_set_mime_data(img, CAIRO_MIME_TYPE_JPEG, copy, jpeg.size(), free, copy);
        cairo_set_source_surface(cr, img, 10, 10);
        cairo_paint(cr);
        cairo_surface_destroy(img);
    });
    const auto images = imagesOf(dir / "photo.pdf");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].image->width, 320);
    EXPECT_EQ(images[0].image->height, 310);
    EXPECT_EQ(images[0].image->components, 3);
}

TEST(AssetExtractor, DamagedCodecDataIsRefused) {
    EXPECT_FALSE(ImageCodecs::decodeJPEG(""));
    // The length is passed explicitly: four leading bytes plus the seven letters.
    EXPECT_FALSE(ImageCodecs::decodeJPEG(std::string("\xff\xd8\xff\xe0garbage", 11)));
    EXPECT_FALSE(ImageCodecs::decodeJPEG2000(std::string(64, '\x01')));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    EXPECT_FALSE(ImageCodecs::decodeJPEG2000(std::string("\xff\x4f\xff\x51\0\0\0\0\0\0\0\0\0\0", 14)));
    const fs::path dir = fixtures::tempFolder("unwritable");
    EXPECT_FALSE(ImageCodecs::writePNG(solid(2, 2, 3), (dir / "missing" / "x.png").string()));
    Bitmap wrong = solid(2, 2, 3);
    // Three bytes remain where 2 * 2 * 3 = 12 are needed, so the writer must refuse instead of
    // reading past the end.
    wrong.pixels.resize(3);
    EXPECT_FALSE(ImageCodecs::writePNG(wrong, (dir / "x.png").string()));
}
