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
    struct Case { fs::path pdf, destination; std::string domain, message; } cases[] = {
        {dir / "locked.pdf", dir / "out" / "locked.md", "PDFScribe", "This PDF is password-protected."},
        {dir / "missing.pdf", dir / "out" / "missing.md", "PDFScribe", "Invalid or corrupted PDF file"},
        {dir / "plain.pdf", dir / "blocker" / "sub" / "x.md", "FileSystem", ""},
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
