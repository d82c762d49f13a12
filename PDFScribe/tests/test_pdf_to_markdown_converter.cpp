#include "Fixtures.h"
#include "PDFScribe/PDFToMarkdownConverter.h"

#include <gtest/gtest.h>

using namespace PDFScribe;
namespace fs = std::filesystem;

TEST(PDFToMarkdownConverter, ConvertsIntoANewFolderWithAssets) {
    const fs::path dir = fixtures::tempFolder("wrapper");
    fixtures::writePDF(dir / "in.pdf", 1, [](cairo_t* cr, int) {
        fixtures::text(cr, "Liberation Sans", true, false, 18, 72, 100, "Title");
        fixtures::text(cr, "Liberation Serif", false, false, 11, 72, 130, "Body");
    });
    const fs::path destination = dir / "cache" / "PDF" / "42" / "in.md";
    std::string assets;
    ConversionError error;
    const auto md = PDFToMarkdownConverter().markdownFromPDFAtPath((dir / "in.pdf").string(), destination.string(), &assets, &error);
    ASSERT_TRUE(md);
    EXPECT_EQ(md->rfind("# **Title**\n\nBody", 0), 0u);
    EXPECT_EQ(fixtures::readFile(destination), *md);
    EXPECT_EQ(assets, (destination.parent_path() / "assets").string());
    EXPECT_TRUE(fs::is_directory(assets));
    // Both out-parameters may be absent.
    EXPECT_EQ(PDFToMarkdownConverter().markdownFromPDFAtPath((dir / "in.pdf").string(), destination.string(), nullptr, nullptr), md);
}

TEST(PDFToMarkdownConverter, FailuresAreReadableSentences) {
    const fs::path dir = fixtures::tempFolder("wrapper-errors");
    fixtures::writePDF(dir / "plain.pdf", 1, [](cairo_t* cr, int) {
        fixtures::text(cr, "Liberation Sans", false, false, 11, 72, 100, "Secret");
    });
    fixtures::encryptCopy(dir / "plain.pdf", dir / "locked.pdf", "pw");
    fixtures::writeFile(dir / "blocker", "a file where a folder should be");
    // One page with words, in a page tree that claims more pages than the file has objects.
    std::string damaged = "%PDF-1.4\n";
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 99 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R >> >> >>",
                             "<< /Length 35 >>\nstream\nBT /F1 12 Tf 10 10 Td (Words) Tj ET\nendstream",
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string offsets;
    for (int i = 0; i < 5; ++i) {
        const std::string at = std::to_string(damaged.size());
        offsets += std::string(10 - at.size(), '0') + at + " 00000 n \n";
        damaged += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::string xref = std::to_string(damaged.size());
    damaged += "xref\n0 6\n0000000000 65535 f \n" + offsets + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + xref +
               "\n%%EOF\n";
    fixtures::writeFile(dir / "pages.pdf", damaged);
    struct Case { fs::path pdf, destination; std::string domain, message; } cases[] = {
        {dir / "locked.pdf", dir / "out" / "locked.md", "PDFScribe", "This PDF is password-protected."},
        {dir / "missing.pdf", dir / "out" / "missing.md", "PDFScribe", "Invalid or corrupted PDF file"},
        {dir / "plain.pdf", dir / "blocker" / "sub" / "x.md", "FileSystem", ""},
        {dir / "pages.pdf", dir / "out" / "pages.md", "PDFScribe",
         "Conversion failed: no page of this PDF could be read, its list of pages is damaged."},
    };
    for (const auto& c : cases) {
        std::string assets = "untouched";
        ConversionError error;
        EXPECT_FALSE(PDFToMarkdownConverter().markdownFromPDFAtPath(c.pdf.string(), c.destination.string(), &assets, &error));
        EXPECT_EQ(error.domain, c.domain) << c.pdf;
        if (!c.message.empty()) EXPECT_EQ(error.message, c.message);
        else EXPECT_FALSE(error.message.empty());
        EXPECT_EQ(assets, "untouched");
    }
}

TEST(PDFToMarkdownConverter, FailedConversionKeepsTheEarlierFile) {
    const fs::path dir = fixtures::tempFolder("wrapper-keep");
    fixtures::writeFile(dir / "bad.pdf", "%PDF-1.4 broken");
    fixtures::writeFile(dir / "bad.md", "earlier text");
    ConversionError error;
    EXPECT_FALSE(PDFToMarkdownConverter().markdownFromPDFAtPath((dir / "bad.pdf").string(), (dir / "bad.md").string(), nullptr, &error));
    EXPECT_EQ(fixtures::readFile(dir / "bad.md"), "earlier text");
}
