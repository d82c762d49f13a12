/*
 * Checks how VTDeckSource turns processed HTML into slide sections and puts them into a page.
 * Markers in the HTML become section elements, and joined sections go between the wrapper tag and
 * its end comment. The inputs are literal strings, so no processor runs here. Only the wrapping
 * test needs a source, whose start lines must come back as data-line; the other two tests call
 * static functions. Where no result can be built the tests expect std::nullopt, which is not equal
 * to an empty string.
 */
#include <gtest/gtest.h>

#include "app/pipeline/VTDeckSource.h"

namespace {

// Three slides; the second starts on line 12.
std::shared_ptr<VTDeckSource> threeSlides() {
    QString text = QStringLiteral("One\n\n---\n\n");
    for (int i = 0; i < 7; ++i) text += QStringLiteral("\n");
    text += QStringLiteral("Two\n\n---\n\nThree");
    auto s = VTDeckSource::sourceFromMarkdown(text);
    EXPECT_EQ(s->slides().size(), 3);
    EXPECT_EQ(s->slides()[1].startLine, 12);
    return s;
}

// The tag is in upper case, so finding the wrapper must not depend on case; "old" must be gone
// from a result built on this page.
const QString kPage = QStringLiteral(
    "<html><body><DIV ID=\"wrapper\">old<!-- ##END VANTRY WRAPPER## --></body></html>");

}  // namespace

TEST(DeckSections, WrappingTable) {
    const auto s = threeSlides();
    struct Case {
        const char* name;
        QString html;
        std::optional<QString> expected;
    };
    const QString m0 = "<!--vt-deck-slide:0-->", m1 = "<!--vt-deck-slide:1-->",
                  m2 = "<!--vt-deck-slide:2-->";
    // Without marker 1 the whole result is nullopt, not two sections. A number that fits no slide,
    // such as 7 of three, stays as content of the open section, and HTML before marker 0 stays
    // outside the sections.
    const std::vector<Case> cases = {
        {"three markers", "<p>lead</p>" + m0 + "<p>One</p>" + m1 + "<p>Two</p>" + m2 + "<p>3</p>",
         "<p>lead</p><section data-vt-slide=\"0\" data-line=\"1\"><p>One</p></section>"
         "<section data-vt-slide=\"1\" data-line=\"12\"><p>Two</p></section>"
         "<section data-vt-slide=\"2\" data-line=\"16\"><p>3</p></section>"},
        {"marker 1 dropped", m0 + "a" + m2 + "c", std::nullopt},
        {"out of range stays content", m0 + "a<!--vt-deck-slide:7-->b" + m1 + m2,
         "<section data-vt-slide=\"0\" data-line=\"1\">a<!--vt-deck-slide:7-->b</section>"
         "<section data-vt-slide=\"1\" data-line=\"12\"></section>"
         "<section data-vt-slide=\"2\" data-line=\"16\"></section>"},
        {"beyond 64 bits", m0 + "<!--vt-deck-slide:99999999999999999999999-->" + m1 + m2,
         "<section data-vt-slide=\"0\" data-line=\"1\"><!--vt-deck-slide:99999999999999999999999-->"
         "</section><section data-vt-slide=\"1\" data-line=\"12\"></section>"
         "<section data-vt-slide=\"2\" data-line=\"16\"></section>"},
        {"twice gives two sections", m0 + m1 + "x" + m1 + "y" + m2,
         "<section data-vt-slide=\"0\" data-line=\"1\"></section>"
         "<section data-vt-slide=\"1\" data-line=\"12\">x</section>"
         "<section data-vt-slide=\"1\" data-line=\"12\">y</section>"
         "<section data-vt-slide=\"2\" data-line=\"16\"></section>"},
        {"no markers", "<p>x</p>", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(s->htmlByWrappingProcessorHTML(c.html), c.expected) << c.name;
    EXPECT_EQ(s->htmlByWrappingProcessorHTML(QString()), std::nullopt);
}

TEST(DeckSections, WrapperReplacement) {
    // The new contents get a line end on each side, between the untouched tag and end comment.
    EXPECT_EQ(VTDeckSource::htmlByReplacingWrapperContentsOfDocument(kPage, "S"),
              "<html><body><DIV ID=\"wrapper\">\nS\n<!-- ##END VANTRY WRAPPER## --></body></html>");
    // The end comment counts only in its exact form.
    EXPECT_EQ(VTDeckSource::htmlByReplacingWrapperContentsOfDocument(
                  "<div id=\"wrapper\">x<!-- ##end vantry wrapper## -->", "S"),
              std::nullopt);
    EXPECT_EQ(VTDeckSource::htmlByReplacingWrapperContentsOfDocument("<p>no wrapper</p>", "S"),
              std::nullopt);
    EXPECT_EQ(VTDeckSource::htmlByReplacingWrapperContentsOfDocument(QString(), "S"), std::nullopt);
}

TEST(DeckSections, PerSlideFallbackTable) {
    using R = VTDeckSource::SlideResult;
    const QString bare = "<p>no wrapper</p>";
    struct Case {
        const char* name;
        QList<R> results;
        QList<qint64> lines;
        QString fallback;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"null fragment and second page frames",
         {R{std::nullopt, bare}, R{QString("<p>B</p>"), bare}, R{QString("<p>C</p>"), kPage}},
         {1, 5},
         bare,
         "<html><body><DIV ID=\"wrapper\">\n"
         "<section data-vt-slide=\"0\" data-line=\"1\"><p>This slide could not be processed.</p>"
         "</section><section data-vt-slide=\"1\" data-line=\"5\"><p>B</p></section>"
         "<section data-vt-slide=\"2\" data-line=\"0\"><p>C</p></section>\n"
         "<!-- ##END VANTRY WRAPPER## --></body></html>"},
        {"fallback frames", {R{QString("a"), std::nullopt}}, {3}, kPage,
         "<html><body><DIV ID=\"wrapper\">\n<section data-vt-slide=\"0\" data-line=\"3\">a</section>\n"
         "<!-- ##END VANTRY WRAPPER## --></body></html>"},
        {"nothing has a wrapper", {R{QString("a"), bare}}, {1}, bare, std::nullopt},
        {"no results", {}, {}, kPage,
         "<html><body><DIV ID=\"wrapper\">\n\n<!-- ##END VANTRY WRAPPER## --></body></html>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTDeckSource::previewHTMLFromSlideProcessorResults(c.results, c.lines, c.fallback),
                  c.expected)
            << c.name;
}
