#include "app/processing/FrontEndServices.h"
#include "app/processing/PlainText.h"
#include "platform/core/UserDefaults.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using MultiMarkdown::stripMarkdown;

namespace {
void set(const char* key, bool on) {
    platform::UserDefaults::standardUserDefaults().setBool(on, QString::fromLatin1(key));
}
}  // namespace

TEST(PlainTextReduction, MarkupGoesWordsStay) {
    struct Case {
        const char* name;
        QString text, expected;
    };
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
        {"fence lines", "```ruby\nputs 1\n```", "\nputs 1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(stripMarkdown(c.text), c.expected) << c.name;
}

TEST(PlainTextReduction, FootnotesMoveToTheEndOrGo) {
    const QString text = "Body[^1]\nword[^2] more\n[^1]: A note.\nEnd";
    EXPECT_EQ(stripMarkdown(text), "Body\nword[^2] more\n\nEnd\n1\nA note.");
    set("excludeFootnotesFromCounts", true);
    EXPECT_EQ(stripMarkdown(text), "Body\nword[^2] more\n\nEnd");
}

TEST(PlainTextReduction, SwitchesForQuotesCaptionsAndVerbatim) {
    set("excludeBlockQuotesFromCounts", false);
    EXPECT_EQ(stripMarkdown("> quoted words\ntext"), "quoted words\ntext");
    set("excludeCaptionsFromCounts", true);
    EXPECT_EQ(stripMarkdown("x ![A cat](cat.png) y"), "x  y");

    processing::FrontEndServices services;
    services.removeIndentedCodeBlocks = [](const QString& t) {
        return QString(t).replace("    code\n", "");
    };
    processing::setFrontEndServices(services);
    EXPECT_EQ(stripMarkdown("para\n    code\nend"), "para\n    code\nend");
    set("excludeVerbatimFromCounts", true);
    EXPECT_EQ(stripMarkdown("para\n    code\nend"), "para\nend");
    processing::resetFrontEndServices();
}

TEST(PlainTextReduction, MegabyteLine) {
    const QString line = QString("word ").repeated(200000);
    EXPECT_EQ(stripMarkdown(line), line);
}
