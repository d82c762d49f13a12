/*
 * Checks what stripMarkdown leaves of a text: the words stay, the markup goes, and some parts are
 * moved or left out. The first test runs a table of texts through the default settings. The later
 * ones change a setting or install a service between two calls, so the order of their steps
 * decides what each call should give.
 */
#include "app/processing/FrontEndServices.h"
#include "app/processing/PlainText.h"
#include "platform/core/UserDefaults.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using MultiMarkdown::stripMarkdown;

namespace {
// Writes to the shared standard defaults. The new value takes effect at the next call of
// stripMarkdown.
void set(const char* key, bool on) {
    platform::UserDefaults::standardUserDefaults().setBool(on, QString::fromLatin1(key));
}
}  // namespace

TEST(PlainTextReduction, MarkupGoesWordsStay) {
    struct Case {
        const char* name;
        QString text, expected;
    };
    // A quote that is left out still leaves its line break, so "> quoted\ntext" gives "\ntext". A
    // reference definition takes its whole line with it.
    const QList<Case> cases = {
        {"emphasis and code", "**bold** and `code`", "bold and code"},
        {"closed heading", "## Title ##", "Title"},
        {"image caption", "![A cat](cat.png)", "A cat"},
        {"link", "see [the site](https://x.org) now", "see the site now"},
        {"list markers", "- a\n* b\n+ c\n1. d", "a\nb\nc\nd"},
        {"blank lines collapse", "a\n\n\n\nb", "a\n\nb"},
        {"html element and entity", "<span class=\"x\">word</span>&nbsp;x&amp;y<br/>", "word xy"},
        {"quotes are left out by default", "> quoted\ntext", "\ntext"},
        {"reference definition", "text\n[id]: https://x.org\nmore", "text\nmore"},
        {"reference definition on the last line", "text\n[1]: https://x.org/ref \"Ref Title\"", "text\n"},
        {"fence lines", "```ruby\nputs 1\n```", "\nputs 1\n"},
        {"closing marks after white space", "# One #  \n## Two\t##\nThree #\n", "One\nTwo\nThree"},
        {"heading marks only at line starts", "a - b\n-- c\n=== d\n#e\n", "a - b\nc\nd\ne\n"},
        {"quote and list markers after blank lines", "text\n\n  > quote\n\n- a\n\n\n1. b\n2.c\n",
         "text\n\na\nb\n2.c\n"},
        {"reference definitions indented up to three or starred",
         "a\n   [x]: http://x.org\n*[y]: z\n    [w]: v\nend", "a\n    [w]: v\nend"},
        {"carriage return line ends", "one\r\n- two\r\n> three\r\nfour", "one\r\ntwo\r\n\r\nfour"},
        {"wide white space and other digits before markers",
         QString::fromUtf8("\u00a0- a\n\u3000> q\n\u0663. x\n"), "a\nx\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(stripMarkdown(c.text), c.expected) << c.name;
}

TEST(PlainTextReduction, FootnotesMoveToTheEndOrGo) {
    // Only the first note has a definition, so its mark goes and its number and words move to the
    // end. The mark [^2] has none and stays as written.
    const QString text = "Body[^1]\nword[^2] more\n[^1]: A note.\nEnd";
    EXPECT_EQ(stripMarkdown(text), "Body\nword[^2] more\n\nEnd\n1\nA note.");
    set("excludeFootnotesFromCounts", true);
    // The switch drops the note's words, but the mark in the body still goes.
    EXPECT_EQ(stripMarkdown(text), "Body\nword[^2] more\n\nEnd");
}

TEST(PlainTextReduction, SwitchesForQuotesCaptionsAndVerbatim) {
    set("excludeBlockQuotesFromCounts", false);
    EXPECT_EQ(stripMarkdown("> quoted words\ntext"), "quoted words\ntext");
    set("excludeCaptionsFromCounts", true);
    // Only the image goes, so the spaces on both sides of it remain.
    EXPECT_EQ(stripMarkdown("x ![A cat](cat.png) y"), "x  y");

    processing::FrontEndServices services;
    // Removes one fixed line, so the result shows whether the service was used.
    services.removeIndentedCodeBlocks = [](const QString& t) {
        return QString(t).replace("    code\n", "");
    };
    processing::setFrontEndServices(services);
    // The service is installed, but the switch for verbatim text is still off, so the code stays.
    EXPECT_EQ(stripMarkdown("para\n    code\nend"), "para\n    code\nend");
    set("excludeVerbatimFromCounts", true);
    EXPECT_EQ(stripMarkdown("para\n    code\nend"), "para\nend");
    processing::resetFrontEndServices();
}

TEST(PlainTextReduction, MegabyteLine) {
    // One line of 1,000,000 characters must come back unchanged, with its last space.
    const QString line = QString("word ").repeated(200000);
    EXPECT_EQ(stripMarkdown(line), line);
}
