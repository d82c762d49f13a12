#include "PDFScribe/PromptTemplates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "PDFScribe/ProgressTracker.h"

using namespace PDFScribe;

namespace {
std::string chars(std::size_t n, char c = 'x') { return std::string(n, c); }
const std::string kTag2 = "<page num=\"2\">";
}  // namespace

TEST(PromptTemplates, BuiltInTextsHaveTheirLengths) {
    const PromptTemplate& t = PromptTemplate::defaultTemplate();
    EXPECT_EQ(&t, &PromptTemplate::defaultTemplate());
    struct Case {
        const std::string& text;
        std::size_t length;
    };
    const PromptTemplateV2& v2 = PromptTemplateV2::defaultTemplate();
    const std::string dehyphenation = PassPrompts::dehyphenation, ocr = PassPrompts::ocrCorrection,
                      cleanup = PassPrompts::cleanup, combined = PassPrompts::combined;
    for (const Case& c : {Case{t.systemPrompt, 1077}, Case{t.pagePromptTemplate, 190},
                          Case{*t.previousContextTemplate, 199}, Case{*t.visionTextTemplate, 126},
                          Case{v2.systemPrompt, 378}, Case{v2.userPromptTemplate, 129},
                          Case{dehyphenation, 168}, Case{ocr, 128}, Case{cleanup, 123}, Case{combined, 111}})
        EXPECT_EQ(characterCount(c.text), c.length) << c.text;
    EXPECT_FALSE(t.outputInstructions);
    EXPECT_EQ(std::count(t.systemPrompt.begin(), t.systemPrompt.end(), '\n'), 17);
    EXPECT_NE(cleanup.find("/ \\ characters"), std::string::npos);
    ASSERT_EQ(PassPrompts::passes().size(), 3u);
    EXPECT_STREQ(PassPrompts::passes()[0].name, "dehyphenation");
    EXPECT_STREQ(PassPrompts::passes()[2].prompt, PassPrompts::cleanup);
}

TEST(PromptTemplates, BuildPromptAddsContextAndRecognitionByTheRules) {
    const PromptTemplate& t = PromptTemplate::defaultTemplate();
    const std::string plain = t.buildPrompt("Hello {{PAGE_NUMBER}}", std::nullopt, std::nullopt, 3);
    EXPECT_EQ(plain.rfind("Page 3 of PDF document.\n\nPDF-extracted text:\n---\nHello {{PAGE_NUMBER}}\n---\n", 0), 0u);

    struct Case {
        std::size_t pdf, vision;
        bool appended;
    };
    for (const Case& c : {Case{40, 5, true}, Case{1000, 500, false}, Case{1000, 501, true}, Case{40, 0, false}}) {
        const std::string p = t.buildPrompt(chars(c.pdf), chars(c.vision, 'v'), std::nullopt, 1);
        EXPECT_EQ(p.find("OCR-extracted text (from Vision):") != std::string::npos, c.appended)
            << c.pdf << "/" << c.vision;
    }
    // An empty previous text still puts the block in front.
    const std::string withPrevious = t.buildPrompt("x", std::nullopt, std::string(), 2);
    EXPECT_EQ(withPrevious.rfind("Previous page (for context and flow):\n---\n\n---\n", 0), 0u);
    EXPECT_NE(withPrevious.find("tags.\n\nPage 2 of PDF document."), std::string::npos);

    PromptTemplate bare{"s", "{{PDF_TEXT}}", std::nullopt, std::nullopt, std::string("Answer briefly.")};
    EXPECT_EQ(bare.buildPrompt("abc", chars(300), std::string("prev"), 1), "abc\n\nAnswer briefly.");
}

TEST(PromptTemplates, BatchPromptKeepsThePageOrder) {
    const PromptTemplateV2& t = PromptTemplateV2::defaultTemplate();
    const std::string p = t.buildUserPrompt({{3, "three"}, {4, "four"}}, std::nullopt);
    EXPECT_EQ(p.rfind("\n<pages_to_correct>\n<page num=\"3\">\nthree\n</page>\n\n<page num=\"4\">\nfour\n</page>\n"
                      "</pages_to_correct>\n\nOutput corrected pages",
                      0),
              0u);
    EXPECT_EQ(t.buildUserPrompt({{1, "a"}}, std::string()), t.buildUserPrompt({{1, "a"}}, std::nullopt));
    EXPECT_EQ(t.buildUserPrompt({{1, "a"}}, std::string("ctx")).rfind(
                  "<previous_context>\nctx\n</previous_context>\n\n<pages_to_correct>", 0),
              0u);
}

TEST(PromptTemplates, RepliesAreReadByTheirPageTags) {
    using Pages = std::vector<PageText>;
    struct Case {
        std::string reply;
        std::vector<std::int64_t> sent;
        Pages expected;
    };
    const std::string huge = "<page num=\"99999999999999999999\">";
    const Case cases[] = {
        {"<page num=\"2\">two</page>\n<page  num=\"1\">\n one \n</page>", {1, 2}, {{1, "one"}, {2, "two"}}},
        // A closed page wins over an unclosed one.
        {"<page num=\"1\">one</page><page num=\"2\">two", {1, 2}, {{1, "one"}}},
        {"<page num=\"1\">one\n<page num=\"2\">two\n", {1, 2}, {{1, "one"}, {2, "two"}}},
        {huge + "junk\n" + kTag2 + "text of two\n</page>", {1, 2}, {{2, "text of two"}}},
        {"  Just text.\n", {7, 8}, {{7, "Just text."}}},
        {"", {}, {{1, ""}}},
        // Arabic-Indic digits: the tag is read, the number is not; the reply is one page.
        {"<page num=\"\u0663\">three</page>", {5}, {{5, "three</page>"}}},
        {"<page num=\"4\"></page><page num=\"4\">again</page>", {4}, {{4, ""}, {4, "again"}}},
        {"<pagenum=\"1\">x</page>", {1}, {{1, "<pagenum=\"1\">x</page>"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(PromptTemplateV2::parsePages(c.reply, c.sent), c.expected) << c.reply;
}

TEST(PromptTemplates, LongRepliesParseInOnePass) {
    std::string reply;
    for (int i = 1; i <= 2000; ++i) reply += PromptTemplateV2::openingTag(i) + chars(400, 'a') + "</page>\n";
    const auto pages = PromptTemplateV2::parsePages(reply, {1});
    ASSERT_EQ(pages.size(), 2000u);
    EXPECT_EQ(pages.back().first, 2000);
    // One unclosed page of 4 MB.
    const auto one = PromptTemplateV2::parsePages("<page num=\"1\">" + chars(4 << 20), {1});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front().second.size(), std::size_t(4) << 20);
}

TEST(PromptTemplates, JSONRoundTripsAndDecodingErrors) {
    const PromptTemplate t = PromptTemplate::fromJSON(R"({"systemPrompt":"S","pagePromptTemplate":"P","extra":1})");
    EXPECT_EQ(t.systemPrompt, "S");
    EXPECT_FALSE(t.previousContextTemplate || t.visionTextTemplate || t.outputInstructions);
    EXPECT_EQ(t.toJSON(), R"({"systemPrompt":"S","pagePromptTemplate":"P"})");
    const PromptTemplate& d = PromptTemplate::defaultTemplate();
    const PromptTemplate back = PromptTemplate::fromJSON(d.toJSON());
    EXPECT_EQ(back.systemPrompt, d.systemPrompt);
    EXPECT_EQ(back.visionTextTemplate, d.visionTextTemplate);
    const PromptTemplateV2 v2 = PromptTemplateV2::fromJSON(PromptTemplateV2::defaultTemplate().toJSON());
    EXPECT_EQ(v2.userPromptTemplate, PromptTemplateV2::defaultTemplate().userPromptTemplate);

    for (const char* bad : {R"({"systemPrompt":"S"})", R"({"systemPrompt":1,"pagePromptTemplate":"P"})",
                            R"({"systemPrompt":"S","pagePromptTemplate":"P","visionTextTemplate":[]})", "[1]",
                            "{broken", ""}) {
        try {
            (void)PromptTemplate::fromJSON(bad);
            ADD_FAILURE() << bad;
        } catch (const PromptTemplateError& e) {
            EXPECT_EQ(e.kind(), PromptTemplateError::Kind::decoding) << bad;
        }
    }
    EXPECT_THROW((void)PromptTemplateV2::fromJSON(R"({"systemPrompt":"S"})"), PromptTemplateError);

    const auto dir = std::filesystem::temp_directory_path() / ("pt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "template.json";
    std::ofstream(file) << R"({"systemPrompt":"S","pagePromptTemplate":"{{PDF_TEXT}}"})";
    EXPECT_EQ(PromptTemplate::load(file.string()).buildPrompt("t", std::nullopt, std::nullopt, 1), "t");
    try {
        (void)PromptTemplate::load((dir / "missing.json").string());
        ADD_FAILURE();
    } catch (const PromptTemplateError& e) {
        EXPECT_EQ(e.kind(), PromptTemplateError::Kind::fileRead);
    }
    std::filesystem::remove_all(dir);
}
