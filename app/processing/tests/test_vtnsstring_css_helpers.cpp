/*
 * Exercises the CSS, font, heading, escaping and HTML insertion helpers on literal inputs and
 * compares the exact result. The first test works through a stored setting: setAdditionalCSS
 * writes it and the helpers read it on their next call, so the order of its steps matters. The
 * remaining tests pass their input directly. Escaped JavaScript is judged by running it in an
 * engine and not by its spelling alone.
 */
#include "app/processing/CSSHelpers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJSEngine>

#include "tests/support/QtPrinters.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TimeBounds.h"

using namespace VTNSString;

namespace {

// Each call replaces the stored text under the additionalCSS key, and the assertions that follow
// depend on the latest value.
void setAdditionalCSS(const QString& css) {
    platform::UserDefaults::standardUserDefaults().setObject(css, "additionalCSS");
}

struct Case {
    QString input;
    QString expected;
};

}  // namespace

TEST(VTNSStringCSSHelpers, AdditionalCSSFromTheSetting) {
    // These checks expect the setting to be unset when the test starts. Without CSS both injection
    // forms are empty, so no bare style element reaches the page.
    EXPECT_FALSE(vt_hasAdditionalCSS());
    EXPECT_EQ(vt_additionalCSSBlockForInjection(), "");
    EXPECT_EQ(vt_additionalCSSForStylesheetInjection(), "");

    setAdditionalCSS("  \t ");
    EXPECT_FALSE(vt_hasAdditionalCSS());

    // The user's own style element is peeled off first; otherwise it would end up nested inside
    // the one that the block form adds.
    setAdditionalCSS("\n<style type=\"text/css\">p { color: red }</style>\n");
    EXPECT_EQ(VTAdditionalCSSText(), "p { color: red }");
    EXPECT_TRUE(vt_hasAdditionalCSS());
    EXPECT_EQ(vt_additionalCSSBlockForInjection(),
              "<style id=\"vtadditionalstylesheet\" type=\"text/css\">\n"
              "body.vt-has-additional-css #wrapper p{ color: red }\n</style>\n");
    // Same scoped rule as above, but without the element, for text that goes into an existing
    // style sheet.
    EXPECT_EQ(vt_additionalCSSForStylesheetInjection(),
              "\nbody.vt-has-additional-css #wrapper p{ color: red }\n");

    // CSS accepts only straight quotes around strings, so curly ones would break the font name and
    // the content value.
    setAdditionalCSS("h1 { font-family: \u201CFancy Font\u201D; content: \u2018x\u2019 }");
    EXPECT_EQ(VTAdditionalCSSText(), "h1 { font-family: \"Fancy Font\"; content: 'x' }");
    EXPECT_EQ(vt_scopeCSSSelectorsToPreviewWrapper(""), "");
}

TEST(VTNSStringCSSHelpers, SystemFonts) {
    // A fallback list is cut when a bare first name is followed by a semicolon on the same line:
    // "X, y;" becomes "X;". The quoted 'ETBembo' and the -apple-system row keep their tails, and
    // without a semicolon, as after Menlo, the list stays and monospace itself is replaced.
    const QList<Case> cases = {
        {"font-family: CourierPrime, monospace;", "font-family: Courier New;"},
        // The shorter name is replaced first, so the longer entry no longer matches.
        {"font-family: CourierPrimeBold;", "font-family: Courier NewBold;"},
        {"font-family: -apple-system, Helvetica;", "font-family: Helvetica, Helvetica;"},
        {"font-family: 'ETBembo', serif;", "font-family: 'Palatino', serif;"},
        {"code { font-family: Menlo, monospace }", "code { font-family: Menlo, Courier New }"},
        {"font-family: A,\nB;", "font-family: A,\nB;"},  // the tail stays on its line
        {"FONT: varela", "FONT: Helvetica Neue"},
        {"a{font-family: X, y;} b{font-family: Z;}", "a{font-family: X;} b{font-family: Z;}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toSystemFonts(c.input), c.expected) << c.input.toStdString();

    // About 66,667 declarations start a font list and no semicolon ever ends one. A search that
    // ran to the end of the text from each start would take quadratic time.
    QString hostile;
    while (hostile.size() < 1000000) hostile += "font-family: a,";
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(toSystemFonts(hostile), hostile);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(VTNSStringCSSHelpers, ClassNamesFromLanguages) {
    // Only ASCII letters and digits survive, with their case. Different names can therefore meet
    // in one class, and a name such as 日本語 leaves an empty string that callers must expect.
    const QList<Case> cases = {
        {"vim-script", "vimscript"},   {"f#", "f"},    {"#!$%", ""},           {"  c++", "c"},
        {"objective_c", "objectivec"}, {"日本語", ""}, {"Python3", "Python3"},
    };
    for (const Case& c : cases) EXPECT_EQ(toCSSClass(c.input), c.expected) << c.input.toStdString();
}

TEST(VTNSStringCSSHelpers, HeadingIDsAndURLEncoding) {
    // Punctuation goes before the hyphens at the end are trimmed: "a-!-" becomes "a--" and then
    // "a". In the other order a hyphen would be left over. What remains is percent-encoded as
    // UTF-8, so Ü becomes %C3%9C.
    const QList<Case> cases = {
        {"<h2 id=\"what-is-this?--\">What</h2>", "<h2 id=\"what-is-this\">What</h2>"},
        {"<h1 id=\"a b\">", "<h1 id=\"a%20b\">"},
        {"<h3 id=\"\u00DCn\u00EF, code;!\">", "<h3 id=\"%C3%9Cn%C3%AF%20code\">"},
        {"<h3 class=\"x\" id=\"a?\">", "<h3 class=\"x\" id=\"a?\">"},  // not the id-only form
        {"<h1 id=\"open\n\">", "<h1 id=\"open\n\">"},                  // the id stays on one line
        {"<h1 id=\"a\"><h2 id=\"b!\">", "<h1 id=\"a\"><h2 id=\"b\">"},
        {"<h2 id=\"a-!-\">", "<h2 id=\"a\">"},  // hyphens left at the end go too
        {"<h2 id=\"-?-\">", "<h2 id=\"\">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixHeaderID(c.input), c.expected) << c.input.toStdString();

    EXPECT_EQ(URLEncodedString("a b/\u00FC~._-"), "a%20b%2F%C3%BC~._-");
    EXPECT_EQ(URLEncodedString(""), "");
    // A broken surrogate is encoded as the replacement character, never dropped silently.
    EXPECT_FALSE(URLEncodedString(QString(QChar(0xD800))).isEmpty());
}

TEST(VTNSStringCSSHelpers, EscapedJSStringIsTheSameTextInEveryKindOfLiteral) {
    const QStringList samples = {
        "plain",
        "back\\slash $dollar ${template} `tick` 'single' \"double\"",
        "lines\nand\r\nbreaks\tand \u2028 \u2029",
        "</script><script>alert(1)</script> <!-- x -->",
        QString("nul") + QChar(0) + QChar(0x1F) + QChar(0x7F),
        QString("lone ") + QChar(0xDC00) + " pair " + QString::fromUcs4(U"\U0001F600"),
    };
    // A real engine reads the literal back, which proves that the escapes mean the original text.
    QJSEngine engine;
    for (const QString& sample : samples) {
        const QString escaped = escapedJSString(sample);
        // An HTML parser ends a script element at its closing tag even inside a JavaScript string,
        // so the sequence must not appear in the output.
        EXPECT_FALSE(escaped.contains("</")) << sample.toStdString();
        EXPECT_FALSE(escaped.contains(QChar(0x2028)));
        EXPECT_FALSE(escaped.contains('\n'));
        // One escaped form has to serve all three quotes, so each quote and the dollar sign are
        // escaped everywhere; \$ reads as $ in an ordinary string too.
        for (const QString& quote : {QString("'"), QString("\""), QString("`")}) {
            const QJSValue value = engine.evaluate(quote + escaped + quote);
            // ASSERT leaves the test here, since comparing the text of an error with the sample
            // would tell nothing.
            ASSERT_FALSE(value.isError()) << value.toString().toStdString();
            EXPECT_EQ(value.toString(), sample) << quote.toStdString();
        }
    }
    EXPECT_EQ(escapedJSString("a\\b$c"), "a\\\\b\\$c");
}

TEST(VTNSStringCSSHelpers, StripHtmlKeepsTheCharacterData) {
    EXPECT_EQ(stripHtml("<p>One</p><p>Two</p>"), "One Two");
    EXPECT_EQ(stripHtml("<p>before</b> after"), "before");  // text up to the parse error
    EXPECT_EQ(stripHtml("<p>one<p>two"), "one two");
    EXPECT_EQ(stripHtml("Tom & Jerry").simplified(), "Tom & Jerry");
    EXPECT_EQ(stripHtml(""), "");
    EXPECT_EQ(stripHtml("<script>alert(1)</script>x"), "alert(1) x");
    // No document type, no external entities: the text is all there is.
    EXPECT_EQ(stripHtml("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><p>&e;</p>"), "");
    // Deep nesting neither exhausts the stack nor invents text.
    EXPECT_EQ(stripHtml(QString("<b>").repeated(100000) + "deep").remove("deep"), "");
    // Checks the length alone: two units must remain, whatever the lone surrogate has become.
    EXPECT_EQ(stripHtml(QString("<i>") + QChar(0xD800) + "x</i>").size(), 2);
}

TEST(VTNSStringCSSHelpers, HeadAndBodyInsertionsAreLiteral) {
    // $1, $0 and the backslashes would be taken as group references or escapes if this text were
    // used as a replacement pattern.
    const QString inserted = "<script>var a = '$1 \\\\ $0';</script>";
    EXPECT_EQ(insertHeadString("<html><head><title>t</title></head><body>", inserted),
              "<html><head><title>t</title>\n" + inserted + "\n</head><body>");
    EXPECT_EQ(insertHeadString("<p>no head</p>", inserted), "<p>no head</p>");

    EXPECT_EQ(insertPostString("<body>x</body>\n\n</html>", inserted),
              "<body>x\n" + inserted + "\n</body>\n</html>");
    // A closing body tag later on the same line means this is not the end of the page.
    EXPECT_EQ(insertPostString("<body>x</body></html> <p></body>", "S"),
              "<body>x</body></html> <p></body>");
    // The closing pair is looked for line by line, so two lines that each hold one both receive
    // the insertion.
    EXPECT_EQ(insertPostString("a</body></html> b\n</body></html>", "S"),
              "a\nS\n</body>\n</html> b\n\nS\n</body>\n</html>");
}
