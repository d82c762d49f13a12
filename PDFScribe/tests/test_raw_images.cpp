// Raw image streams as the dictionary declares them, and damaged ones, in hand-made PDFs.
#include "Fixtures.h"
#include "PDFScribe/AssetExtractor.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFMarkdownConverter.h"

#include <gtest/gtest.h>

using namespace PDFScribe;
namespace fs = std::filesystem;

namespace {

// One page with the given XObjects ("/Im1 4 0 R ..."), objects 4... follow.
std::string pageWith(const std::string& xobjects, const std::vector<std::string>& more,
                     const std::string& mediaBox = "[0 0 612 792]") {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Resources << /XObject << " +
            xobjects + " >> >> >>",
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return fixtures::buildPDF(objects);
}

std::vector<ImageElement> imagesOfBytes(const std::string& name, const std::string& bytes) {
    const fs::path dir = fixtures::tempFolder(name);
    fixtures::writeFile(dir / "in.pdf", bytes);
    auto doc = PDFDocument::open((dir / "in.pdf").string());
    if (!doc) return {};
    auto page = doc->page(0);
    return page ? AssetExtractor::extractImages(*page, 0) : std::vector<ImageElement>{};
}

std::string image(const std::string& dict, const std::string& data) {
    return fixtures::stream("/Type /XObject /Subtype /Image " + dict, data);
}

}  // namespace

TEST(RawImages, ColourSpacesAndBitDepthsAreHonoured) {
    struct Case {
        std::string name, dict, data;
        int components;
        std::vector<uint8_t> firstPixel;
    } cases[] = {
        {"gray8", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x10\x20", 1, {0x10}},
        {"gray1", "/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", "\x80", 1, {255}},
        {"rgb", "/Width 1 /Height 1 /ColorSpace /DeviceRGB", "\x01\x02\x03", 3, {1, 2, 3}},
        {"rgb16", "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16", std::string("\x11\x00\x22\x00\x33\x00", 6), 3, {0x11, 0x22, 0x33}},
        {"cmyk", "/Width 1 /Height 1 /ColorSpace /DeviceCMYK", std::string("\xff\0\0\0", 4), 3, {0, 255, 255}},
        {"indexed", "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8", std::string("\x01\x00", 2), 3, {0, 255, 0}},
        {"icc1", "/Width 1 /Height 1 /ColorSpace [/ICCBased 5 0 R]", "\x42", 1, {0x42}},
    };
    for (const auto& c : cases) {
        const auto images = imagesOfBytes(c.name, pageWith("/Im1 4 0 R", {image(c.dict, c.data), fixtures::stream("/N 1", "")}));
        ASSERT_EQ(images.size(), 1u) << c.name;
        const Bitmap& b = *images[0].image;
        EXPECT_EQ(b.components, c.components) << c.name;
        for (size_t k = 0; k < c.firstPixel.size(); ++k) EXPECT_EQ(b.pixels[k], c.firstPixel[k]) << c.name << " " << k;
    }
}

TEST(RawImages, SoftMaskBecomesAlpha) {
    const auto images = imagesOfBytes("smask", pageWith("/Im1 4 0 R", {
        image("/Width 2 /Height 1 /ColorSpace /DeviceRGB /SMask 5 0 R", "\x01\x02\x03\x04\x05\x06"),
        image("/Width 2 /Height 1 /ColorSpace /DeviceGray", std::string("\x00\xff", 2)),
    }));
    ASSERT_EQ(images.size(), 1u);
    const Bitmap& b = *images[0].image;
    ASSERT_EQ(b.components, 4);
    EXPECT_EQ(b.pixels[3], 0);
    EXPECT_EQ(b.pixels[7], 255);
}

TEST(RawImages, DamagedOrHugeImagesAreSkipped) {
    struct Case { std::string name, dict, data; } cases[] = {
        {"short", "/Width 4 /Height 4 /ColorSpace /DeviceRGB", "\x01\x02\x03"},
        {"nowidth", "/Height 1 /ColorSpace /DeviceGray", "\x01"},
        {"huge", "/Width 1000000000 /Height 1 /ColorSpace /DeviceRGB", "\x01\x02\x03"},
        {"hugetall", "/Width 100000 /Height 100000 /ColorSpace /DeviceGray /Filter /FlateDecode", "x\x9c\x03\0\0\0\0\x01"},
        {"lab", "/Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [1 1 1] >>]", "\x01\x02\x03"},
        {"badbpc", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 7", "\x01"},
        {"badflate", "/Width 1 /Height 1 /ColorSpace /DeviceGray /Filter /FlateDecode", "garbage"},
        {"badjpeg", "/Width 1 /Height 1 /ColorSpace /DeviceRGB /Filter /DCTDecode", "\xff\xd8garbage"},
        {"badjpx", "/Width 1 /Height 1 /Filter /JPXDecode", "not a codestream at all"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(imagesOfBytes(c.name, pageWith("/Im1 4 0 R", {image(c.dict, c.data)})).empty()) << c.name;
}

TEST(RawImages, FormXObjectsAndMissingResourcesYieldNothing) {
    EXPECT_TRUE(imagesOfBytes("form", pageWith("/Fm1 4 0 R", {fixtures::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 5 0 R >> >>", ""),
                                                              image("/Width 1 /Height 1 /ColorSpace /DeviceGray", "\x01")})).empty());
    const std::string noResources = fixtures::buildPDF({
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
    EXPECT_TRUE(imagesOfBytes("nores", noResources).empty());
}

TEST(RawImages, TenThousandImagesOnAPageConvertWithinBounds) {
    std::string xobjects;
    for (int i = 0; i < 10000; ++i) xobjects += "/I" + std::to_string(i) + " 4 0 R ";
    const fs::path dir = fixtures::tempFolder("many");
    fixtures::writeFile(dir / "many.pdf", pageWith(xobjects, {image("/Width 1 /Height 1 /ColorSpace /DeviceGray", "\x01")}));
    PDFMarkdownConverter converter((dir / "many.pdf").string(), (dir / "many.md").string(), (dir / "assets").string(), ProcessingOptions{});
    converter.convert();
    size_t files = 0;
    for (auto& e : fs::directory_iterator(dir / "assets")) (void)e, ++files;
    EXPECT_EQ(files, 10000u);
    EXPECT_NE(fixtures::readFile(dir / "many.md").find("many-001-10000.png"), std::string::npos);
}

TEST(RawImages, DegenerateAndDamagedDocumentsDoNotCrash) {
    const fs::path dir = fixtures::tempFolder("degenerate");
    // A zero-point media box: no grid, no crash.
    fixtures::writeFile(dir / "zero.pdf", pageWith("", {}, "[0 0 0 0]"));
    PDFMarkdownConverter zero((dir / "zero.pdf").string(), (dir / "zero.md").string(), (dir / "assets").string(), ProcessingOptions{});
    EXPECT_NO_THROW(zero.convert());
    EXPECT_EQ(fixtures::readFile(dir / "zero.md"), "");

    // Every truncation of a real PDF either converts or reports a damaged file.
    fixtures::writePDF(dir / "whole.pdf", 2, [](cairo_t* cr, int) {
        fixtures::text(cr, "Liberation Sans", false, false, 11, 72, 72, "Some text");
        fixtures::image(cr, 40, 40, fixtures::Fill::rgb, 300, 300);
    });
    const std::string whole = fixtures::readFile(dir / "whole.pdf");
    for (size_t cut : {whole.size() / 8, whole.size() / 3, whole.size() / 2, whole.size() - 40}) {
        fixtures::writeFile(dir / "cut.pdf", whole.substr(0, cut));
        PDFMarkdownConverter c((dir / "cut.pdf").string(), (dir / "cut.md").string(), (dir / "cut-assets").string(), ProcessingOptions{});
        try {
            c.convert();
        } catch (const PDFConversionError& e) {
            EXPECT_EQ(e.kind(), PDFConversionError::Kind::invalidPDF) << cut;
        }
    }
}
