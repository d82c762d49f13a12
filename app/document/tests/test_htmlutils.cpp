/*
 * Checks both directions of the style conversion: HTML with optional CSS into rich text fragments,
 * and text attributes into CSS rules. The last test joins them, passing a map of styles to the
 * importer that it has just turned into a style element. Results are compared as exact strings, so
 * spacing and number formats in the generated CSS are part of what is fixed here.
 */
#include <QFont>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/document/HTMLStyle.h"
#include "tests/support/TestSupport.h"

namespace {

// The marker keeps a failed import apart from one that succeeded with empty text.
QString plainText(const std::optional<QTextDocumentFragment>& fragment) {
    return fragment ? fragment->toPlainText() : QStringLiteral("(none)");
}

// Sets all the attributes at once. The size 12.6 is deliberately not whole: the expected CSS shows
// it rounded to 13px.
VTTextAttributes sampleAttributes() {
    VTTextAttributes a;
    QFont font("Helvetica");
    font.setPointSizeF(12.6);
    a.font = font;
    a.paragraphStyle = VTTextAttributes::ParagraphStyle{1.5, 2};
    a.foregroundColor = QColor(255, 0, 0);
    a.backgroundColor = QColor(0, 0, 255);
    a.shadow = VTTextAttributes::Shadow{QSizeF(1, 2), 3, QColor(0, 0, 0)};
    return a;
}

}  // namespace

TEST(HTMLImport, HTMLWithAndWithoutCSS) {
    EXPECT_EQ(plainText(HTMLStyle::attributedStringFromHTMLData("<p>Héllo <b>world</b></p>")),
              "Héllo world");
    // Empty input gives no fragment at all, not an empty one.
    EXPECT_FALSE(HTMLStyle::attributedStringFromHTMLData(QByteArray()));

    const auto styled = HTMLStyle::attributedStringFromHTMLString(
        "<p>Red text</p>", "<style>p { color: #ff0000; }</style>");
    ASSERT_TRUE(styled);
    QTextDocument doc;
    doc.setHtml(styled->toHtml());
    EXPECT_EQ(doc.toPlainText(), "Red text");
    EXPECT_TRUE(styled->toHtml().contains("#ff0000"));

    const QString dir = testsupport::scratchDir();
    const QString html = testsupport::writeFile(dir + "/p.html", "<h1>Title</h1>");
    // A stylesheet that cannot be read does not stop the import, whereas a missing HTML file does.
    EXPECT_EQ(plainText(HTMLStyle::attributedStringFromHTMLFileAtURL(
                  QUrl::fromLocalFile(html), QUrl::fromLocalFile(dir + "/missing.css"))),
              "Title");
    EXPECT_FALSE(HTMLStyle::attributedStringFromHTMLFileAtURL(
        QUrl::fromLocalFile(dir + "/missing.html"), QUrl()));
}

TEST(CSSFromAttributes, BlocksAndStyleElement) {
    EXPECT_EQ(VTAppleScript::cssStringWithValues(sampleAttributes(), "h1"),
              "h1 {font-family:'Helvetica'; font-size: 13px; line-height:1.5em; "
              "text-align:center;color:rgb(255, 0, 0); background-color:rgb(0, 0, 255); "
              "text-shadow: 1.000000px 2.000000px 3.000000px rgb(0, 0, 0); }");
    // Attributes that are not set write nothing, which leaves only the selector and empty braces.
    EXPECT_EQ(VTAppleScript::cssStringWithValues({}, "p"), "p {}");

    struct Case {
        int alignment;
        const char* css;
    };
    // Alignment 2, used in the sample above, gives center. The unknown value 9 falls back to left,
    // as 0 does.
    for (const Case& c : {Case{0, "left"}, Case{1, "right"}, Case{3, "justify"}, Case{4, "initial"},
                          Case{9, "left"}}) {
        VTTextAttributes a;
        a.paragraphStyle = VTTextAttributes::ParagraphStyle{1, c.alignment};
        EXPECT_EQ(VTAppleScript::cssStringWithValues(a, "p"),
                  QString("p {line-height:1.0em; text-align:%1;}").arg(c.css));
    }

    VTCSSAttributeMap map;
    VTTextAttributes red;
    red.foregroundColor = QColor(255, 0, 0);
    // The last argument picks the form of the entry: false stores the attributes, true stores the
    // finished CSS rule with its selector.
    CSS::addAttributes(map, red, "em", false);
    CSS::addAttributes(map, red, "strong", true);
    map.insert("code", QString("code {font-family: monospace;}"));
    EXPECT_TRUE(std::holds_alternative<VTTextAttributes>(map.value("em")));
    EXPECT_EQ(std::get<QString>(map.value("strong")), "strong {color:rgb(255, 0, 0); }");
    // Rules come out in the order of their keys, not of insertion: code was added last and is
    // written first. Entries of both forms may be mixed.
    EXPECT_EQ(CSS::CSSStringFromAttributes(map),
              "<style>code {font-family: monospace;}\nem {color:rgb(255, 0, 0); }\n"
              "strong {color:rgb(255, 0, 0); }</style>");

    const auto imported = HTMLStyle::attributedStringFromHTMLData("<em>x</em>", map);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->toPlainText(), "x");
}
