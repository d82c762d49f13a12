/*
 * Draws small PDFs with cairo, converts them, and checks the Markdown that lands on disk. Most
 * tests go the whole way from writePDF through a PDFMarkdownConverter to the output file; others
 * stop at one stage, such as the runs extracted from a page, opening a file with a password,
 * writing the output, or logging. titlePage supplies the standard document and convertToString the
 * full round trip. Each test that uses files works in a folder requested for it, but the log sink
 * is global and has to be reset after use.
 */
#include "Fixtures.h"
#include "PDFScribe/Log.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFMarkdownConverter.h"
#include "PDFScribe/PDFPageProcessor.h"

#include <gtest/gtest.h>

using namespace PDFScribe;
namespace fs = std::filesystem;

namespace {

// "Title" in bold at 18 pt over three body lines at 11 pt, each in another face.
void titlePage(cairo_t* cr, int page) {
    // Baselines count down from the top of the page. Only the first page has a title; every later
    // page carries the same single line, which lets a test count pages by counting that line.
    if (page == 0) {
        fixtures::text(cr, "Liberation Sans", true, false, 18, 72, 100, "Title");
        fixtures::text(cr, "Liberation Serif", false, false, 11, 72, 140, "First body line in serif.");
        fixtures::text(cr, "Liberation Sans", false, true, 11, 72, 160, "Second body line in italic.");
        fixtures::text(cr, "Liberation Mono", false, false, 11, 72, 180, "Third body line in mono.");
    } else {
        fixtures::text(cr, "Liberation Serif", false, false, 11, 72, 100, "Second page text.");
    }
}

// Goes through the output file on purpose, so writing is covered as well as conversion. Without an
// assets path no place for pictures is given. Exceptions from the converter pass through and fail
// the test.
std::string convertToString(const fs::path& pdf, const fs::path& out,
                            std::optional<std::string> assets = std::nullopt) {
    PDFMarkdownConverter converter(pdf.string(), out.string(), std::move(assets), ProcessingOptions{});
    converter.convert();
    return fixtures::readFile(out);
}

}  // namespace

TEST(PDFMarkdownConverter, TitleAndBodyRunsBecomeHeadingAndParagraphs) {
    const fs::path dir = fixtures::tempFolder("title");
    fixtures::writePDF(dir / "doc.pdf", 2, titlePage);
    const std::string md = convertToString(dir / "doc.pdf", dir / "doc.md");
    // The title has to open the document and keeps its bold marks inside the heading. The checks
    // below only search for text, so they leave open how the body lines are joined.
    EXPECT_EQ(md.rfind("# **Title**\n\n", 0), 0u) << md;
    EXPECT_NE(md.find("First body line in serif."), std::string::npos) << md;
    EXPECT_NE(md.find("*Second body line in italic.*"), std::string::npos) << md;
    EXPECT_NE(md.find("\n---\n\nSecond page text."), std::string::npos) << md;
}

TEST(PDFMarkdownConverter, RunsCarryFontSizeWeightAndPageSpaceBounds) {
    const fs::path dir = fixtures::tempFolder("runs");
    fixtures::writePDF(dir / "doc.pdf", 1, titlePage);
    auto doc = PDFDocument::open((dir / "doc.pdf").string());
    ASSERT_TRUE(doc);
    auto page = doc->page(0);
    ASSERT_TRUE(page);
    const auto runs = PDFPageProcessor::extractTextElements(*page, 0);
    // One run for each drawn line: face, size and position change from line to line, and the words
    // within a line stay together.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "Title");
    EXPECT_DOUBLE_EQ(runs[0].fontSize, 18);
    EXPECT_TRUE(runs[0].isBold);
    EXPECT_FALSE(runs[0].isItalic);
    EXPECT_DOUBLE_EQ(runs[1].fontSize, 11);
    EXPECT_FALSE(runs[1].isBold);
    EXPECT_TRUE(runs[2].isItalic);
    // Baseline 100 pt below the top of a 792 pt page: the run lies just above y = 692.
    EXPECT_NEAR(runs[0].bounds.y, 692, 6);
    // Page space counts upward while the drawing counted downward, so the title, drawn first, has
    // the larger y.
    EXPECT_GT(runs[0].bounds.y, runs[1].bounds.y);
}

TEST(PDFMarkdownConverter, OutputDoesNotDependOnPageOrderOfWorkers) {
    const fs::path dir = fixtures::tempFolder("order");
    fixtures::writePDF(dir / "doc.pdf", 24, [](cairo_t* cr, int p) {
        const std::string s = "Page number " + std::to_string(p + 1);
        fixtures::text(cr, "Liberation Serif", false, false, 11, 72, 100, s.c_str());
    });
    // Each page has its own number, so comparing the whole text catches a page that is lost,
    // doubled or out of place, whichever one was finished first.
    const std::string md = convertToString(dir / "doc.pdf", dir / "doc.md");
    std::string expected;
    // The rule stands between pages, so it goes before every page but the first.
    for (int p = 1; p <= 24; ++p)
        expected += (p > 1 ? "\n\n---\n\n" : "") + std::string("Page number ") + std::to_string(p);
    EXPECT_EQ(md, expected);
}

TEST(PDFMarkdownConverter, OpenPDFReportsMissingDamagedAndLockedFiles) {
    const fs::path dir = fixtures::tempFolder("open");
    fixtures::writePDF(dir / "plain.pdf", 1, titlePage);
    fixtures::encryptCopy(dir / "plain.pdf", dir / "locked.pdf", "user-secret");
    fixtures::writeFile(dir / "junk.pdf", "not a pdf at all");
    // An absent error means the file must open. A file that is missing and one that is no PDF
    // report the same kind, while a locked file tells a password not given from one that is wrong.
    struct Case {
        std::string file;
        std::optional<std::string> password;
        std::optional<PDFConversionError::Kind> error;
    } cases[] = {
        {"missing.pdf", std::nullopt, PDFConversionError::Kind::invalidPDF},
        {"junk.pdf", std::nullopt, PDFConversionError::Kind::invalidPDF},
        {"locked.pdf", std::nullopt, PDFConversionError::Kind::passwordRequired},
        {"locked.pdf", "wrong", PDFConversionError::Kind::incorrectPassword},
        {"locked.pdf", "user-secret", std::nullopt},
    };
    for (const auto& c : cases) {
        ProcessingOptions options;
        options.password = c.password;
        // No output path is needed, since only openPDF is called.
        PDFMarkdownConverter converter((dir / c.file).string(), std::nullopt, std::nullopt, options);
        if (!c.error) {
            auto doc = converter.openPDF();
            EXPECT_EQ(doc->pageCount(), 1) << c.file;
            continue;
        }
        try {
            converter.openPDF();
            // Reached only if openPDF returned although an error was expected.
            ADD_FAILURE() << c.file;
        } catch (const PDFConversionError& e) {
            EXPECT_EQ(e.kind(), *c.error) << c.file;
        }
    }
    // The same failure must also come out of convert, not just out of openPDF.
    PDFMarkdownConverter invalid((dir / "missing.pdf").string(), std::nullopt, std::nullopt, 144.0);
    EXPECT_THROW(invalid.convert(), PDFConversionError);
}

TEST(PDFMarkdownConverter, UnlockedConversionReadsEveryWorkerCopy) {
    const fs::path dir = fixtures::tempFolder("unlocked");
    // Page 0 has the title and the other 11 have the counted line, so 12 pages give 11 matches. A
    // copy of the document that stayed locked would make its pages go missing and lower the count.
    fixtures::writePDF(dir / "plain.pdf", 12, titlePage);
    fixtures::encryptCopy(dir / "plain.pdf", dir / "locked.pdf", "pw");
    ProcessingOptions options;
    options.password = "pw";
    PDFMarkdownConverter converter((dir / "locked.pdf").string(), (dir / "out.md").string(), std::nullopt, options);
    converter.convert();
    const std::string md = fixtures::readFile(dir / "out.md");
    size_t count = 0;
    // Each search starts one character past the last match, so the loop moves on and ends at npos.
    for (size_t at = md.find("Second page text."); at != std::string::npos; at = md.find("Second page text.", at + 1))
        ++count;
    EXPECT_EQ(count, 11u);
}

TEST(PDFMarkdownConverter, WriteOutputReplacesAtomicallyAndCreatesFolders) {
    const fs::path dir = fixtures::tempFolder("write");
    const fs::path target = dir / "new" / "deeper" / "out.md";
    // The input is never opened: writeOutput works on the text alone, so the name need not exist.
    PDFMarkdownConverter converter("x.pdf", target.string(), std::nullopt, 144.0);
    converter.writeOutput("first");
    // The second write has to replace the first text, not append to it.
    converter.writeOutput("second");
    EXPECT_EQ(fixtures::readFile(target), "second");
    size_t entries = 0;
    // The cast to void keeps the compiler from warning about the unused loop variable.
    for (auto& e : fs::directory_iterator(target.parent_path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind

    // A folder in the way of the file: the write fails and nothing else changes.
    fs::create_directories(dir / "blocked.md");
    // A folder cannot be replaced by a file, so the write throws and the folder must survive.
    PDFMarkdownConverter blocked("x.pdf", (dir / "blocked.md").string(), std::nullopt, 144.0);
    EXPECT_THROW(blocked.writeOutput("text"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(dir / "blocked.md"));
}

TEST(PDFMarkdownConverter, LogLinesGoToTheSinkOnlyWhenAsked) {
    std::string captured;
    // The sink is shared by the whole process and refers to a local string. It must be cleared
    // before the test ends, or later log lines would write into a string that no longer exists.
    setErrorSink([&](std::string_view s) { captured += s; });
    // With default options neither plain lines nor warnings reach the sink.
    ProcessingOptions quiet;
    PDFMarkdownConverter a("x.pdf", std::nullopt, std::nullopt, quiet);
    a.log("hidden");
    a.logWarning("hidden");
    EXPECT_EQ(captured, "");
    ProcessingOptions loud;
    loud.showProgress = true;
    loud.verbose = true;
    PDFMarkdownConverter b("x.pdf", std::nullopt, std::nullopt, loud);
    b.log("Saved out.md");
    b.logWarning("page 3 has no text");
    // Each line gets the program's prefix and its own line break, and warnings are marked as such.
    EXPECT_EQ(captured, "[pdfscribe] Saved out.md\n[pdfscribe] Warning: page 3 has no text\n");
    setErrorSink(nullptr);
}

TEST(PDFMarkdownConverter, InitialisersSetDriverFields) {
    // The type of the last argument picks the constructor. A plain resolution also switches on
    // fast mode and is copied into the options.
    PDFMarkdownConverter byDpi("a.pdf", std::nullopt, std::nullopt, 200.0);
    EXPECT_TRUE(byDpi.options().fastMode);
    EXPECT_DOUBLE_EQ(byDpi.options().dpi, 200);
    EXPECT_DOUBLE_EQ(byDpi.dpi(), 200);
    ProcessingOptions o;
    o.dpi = 96;
    // Here the resolution is taken from the options, and progress stays empty until it is set.
    PDFMarkdownConverter byOptions("a.pdf", "a.md", "assets", o);
    EXPECT_DOUBLE_EQ(byOptions.dpi(), 96);
    EXPECT_FALSE(byOptions.progress());
}

// How the words of a page are put together: the page as a typesetter leaves it, the Markdown
// as a reader of the page reads it. Right-to-left words are drawn as a shaping typesetter
// places them, their last letter leftmost.
TEST(PDFMarkdownConverter, WordsReadAsThePageShowsThem) {
    struct Piece {  // x < 0: where the piece before ended
        const char* family;
        double size, x, baseline;
        const char* text;
    };
    // Text on one baseline joins with a space across a wide gap, here from 72 to 300. Small
    // figures drawn 3 pt lower or 5 pt higher attach without a space, while blanks that were drawn
    // are kept. Line steps of 14 pt stay in the paragraph as line breaks; a step of 28 pt starts a
    // new one. The right-to-left stretch is turned round as a whole, words and letters, while
    // Latin words keep their letter order. In the Hebrew line the outer words change sides around
    // the name.
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<const char*> expected;
    } cases[] = {
        {"cells of a row",
         {{"Liberation Serif", 12, 72, 100, "Alpha"}, {"Liberation Serif", 12, 300, 100, "Beta"}},
         {"Alpha Beta"}},
        {"a lowered figure and raised note numbers",
         {{"Liberation Serif", 12, 72, 100, "Water is H"},
          {"Liberation Serif", 8, -1, 103, "2"},
          {"Liberation Serif", 12, -1, 100, "O and x"},
          {"Liberation Serif", 8, -1, 95, "2"},
          {"Liberation Serif", 12, -1, 100, " here."}},
         {"Water is H2O and x2 here."}},
        {"a smaller word raised inside a sentence",
         {{"Liberation Serif", 12, 72, 100, "words with "},
          {"Liberation Serif", 7, -1, 96, "super"},
          {"Liberation Serif", 12, -1, 100, " and more words."}},
         {"words with super and more words."}},
        {"paragraphs parted by space",
         {{"Liberation Serif", 11, 72, 100, "First paragraph, line one"},
          {"Liberation Serif", 11, 72, 114, "and line two."},
          {"Liberation Serif", 11, 72, 142, "Second paragraph, line one"},
          {"Liberation Serif", 11, 72, 156, "and line two."},
          {"Liberation Serif", 11, 72, 184, "Third paragraph."}},
         {"First paragraph, line one\nand line two.\n\nSecond paragraph, line one\nand line two.\n\nThird paragraph."}},
        {"Arabic inside an English sentence",
         {{"DejaVu Sans", 12, 72, 100, "Say \xD9\x85\xD9\x84\xD8\xA7\xD8\xB9\xD9\x84\xD8\xA7\xD8\xA8 "
                                       "\xD8\xA7\xD8\xA8\xD8\xAD\xD8\xB1\xD9\x85 today."}},
         {"Say \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 today."}},
        {"a Hebrew line with an English name",
         {{"DejaVu Sans", 12, 72, 100, "\xD7\x9D\xD7\x9C\xD7\x95\xD7\xA2 Vantry \xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9"}},
         {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D Vantry \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fixtures::tempFolder("words");
        fixtures::writePDF(dir / "doc.pdf", 1, [&](cairo_t* cr, int) {
            for (const Piece& p : c.pieces) {
                double x = p.x, y = 0;
                // Drawing text leaves cairo's current point at the end of that text, so the next
                // piece follows without a gap. Only x is used; each piece brings its own baseline.
                // The first piece of a case needs a real x, as nothing has been drawn before it.
                if (x < 0) cairo_get_current_point(cr, &x, &y);
                fixtures::text(cr, p.family, false, false, p.size, x, p.baseline, p.text);
            }
        });
        const std::string md = convertToString(dir / "doc.pdf", dir / "doc.md");
        for (const char* expected : c.expected) EXPECT_NE(md.find(expected), std::string::npos) << md;
        // Raised, lowered or smaller text must not turn any line into a heading. No expected text
        // contains the sign itself.
        EXPECT_EQ(md.find('#'), std::string::npos) << md;
    }
}
