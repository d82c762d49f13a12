// CSS to Word styles, colours and the styles part templates.
#include <gtest/gtest.h>

#include "app/epub_docx/tests/WordTestSupport.h"

using wordtest::Xml;

namespace {

// Runs the declarations through the whole parse and convert path as a single h1 rule and returns
// the WordprocessingML fragment stored under the style name "Heading 1", so the tests below can
// match on pieces of it.
QString headingFragment(const QString& declarations) {
    const VTWordStyles styles =
        VTWordConverter::wordStylesFromCSS(VTWordConverter::parseCSS(QStringLiteral("h1 { %1 }").arg(declarations)));
    return styles.styles.value(QStringLiteral("Heading 1"));
}

}  // namespace

// w:sz counts half points, so 12pt gives 24. A pixel is three quarters of a point, so 16px is also
// 12pt and 24. The em and rem cases expect 18pt, which fixes the base size at 12pt. A percentage
// gives no size element.
TEST(WordStyles, FontSizesBecomeHalfPoints) {
    const struct {
        const char* size;
        const char* expected;  // "" for no size element
    } cases[] = {{"12pt", "<w:sz w:val=\"24\"/>"}, {"16px", "<w:sz w:val=\"24\"/>"},
                 {"1.5em", "<w:sz w:val=\"36\"/>"}, {"1.5rem", "<w:sz w:val=\"36\"/>"}, {"120%", ""}};
    for (const auto& c : cases) {
        const QString fragment = headingFragment(QStringLiteral("font-size: %1").arg(QLatin1String(c.size)));
        // An empty expectation turns the case round: the fragment must then hold nothing that
        // begins with "<w:sz".
        if (*c.expected)
            EXPECT_TRUE(fragment.contains(QLatin1String(c.expected))) << c.size << " " << fragment.toStdString();
        else
            EXPECT_FALSE(fragment.contains(QLatin1String("<w:sz"))) << c.size;
    }
}

TEST(WordStyles, StylesheetColours) {
    // 51 is hexadecimal 33, hence 333333.
    EXPECT_TRUE(headingFragment("color: rgb(51, 51, 51)").contains("<w:color w:val=\"333333\"/>"));
    EXPECT_TRUE(headingFragment("color: transparent").contains("<w:color w:val=\"auto\"/>"));
    // A channel above 255 is clamped, not rejected: 300 becomes FF.
    EXPECT_TRUE(headingFragment("color: rgb(300, 0, 0)").contains("<w:color w:val=\"FF0000\"/>"));
    // The stylesheet path emits nothing for three-digit hex, although wordHexFromCSSColor expands
    // it (see HexFromCSSColour). The two paths have different rules, so merging them would fail
    // here.
    EXPECT_FALSE(headingFragment("color: #333").contains("w:color"));
    // Six characters are not enough; each must be a hex digit, and G is not.
    EXPECT_FALSE(headingFragment("color: #12345G").contains("w:color"));
}

TEST(WordStyles, SelectorsAndPageDefaults) {
    // Descendant selectors count by their last element: "#wrapper p" feeds Normal and "#wrapper
    // li" feeds ListParagraph. Colour on strong goes to the separate characterStyles map.
    const VTWordStyles styles = VTWordConverter::wordStylesFromCSS(VTWordConverter::parseCSS(
        "#wrapper p, #wrapper li { font-family: 'Palatino', serif; }\n"
        "strong { color: #ff0000 }\n"
        "u { text-decoration: underline }\n"
        "h2 { text-align: center; font: italic bold 14px Georgia, serif }"));
    EXPECT_TRUE(styles.styles.value("Normal").contains("w:ascii=\"Palatino\""));
    EXPECT_TRUE(styles.styles.value("ListParagraph").contains("w:ascii=\"Palatino\""));
    // Only the first family; the rest of the list is not a font name.
    EXPECT_FALSE(styles.styles.value("Normal").contains("serif"));
    EXPECT_EQ(styles.characterStyles.value("Strong"), "<w:color w:val=\"FF0000\"/>");
    EXPECT_EQ(styles.styles.value("Strong"), "<w:b/>");  // the default stays in the main map
    EXPECT_TRUE(styles.characterStyles.contains("u"));
    const QString h2 = styles.styles.value("Heading 2");
    // The font shorthand has to be split into its parts. 14px is 10.5pt, so the size is 21 half
    // points.
    for (const char* part : {"<w:i/>", "<w:b/>", "<w:sz w:val=\"21\"/>", "w:ascii=\"Georgia\"", "<w:jc w:val=\"center\"/>"})
        EXPECT_TRUE(h2.contains(QLatin1String(part))) << part;

    const VTWordStyles page = VTWordConverter::wordStylesFromCSS(
        VTWordConverter::parseCSS("body { font-family: 'Helvetica Neue'; font-size: 11pt; color: #333 }"));
    // An exact match, so it also proves that the body colour #333 is left out while the family and
    // the 11pt size (22) get through.
    EXPECT_EQ(page.styles.value("Normal"),
              "<w:rFonts w:ascii=\"Helvetica Neue\" w:hAnsi=\"Helvetica Neue\"/><w:sz w:val=\"22\"/>");
    const VTWordStyles pixels = VTWordConverter::wordStylesFromCSS(VTWordConverter::parseCSS("body { font-size: 16px }"));
    // A body size of 16px must leave Normal identical to the built-in default.
    EXPECT_EQ(pixels.styles.value("Normal"), VTWordConverter::defaultWordStyles().styles.value("Normal"));
}

TEST(WordStyles, LineLayoutDoesNotMatter) {
    const QString oneLine = "p { color: #112233; font-weight: bold } h1 { font-size: 20pt }";
    const QString lines = "p {\n  color: #112233;\n  font-weight: bold;\n}\n\nh1 {\n  font-size: 20pt;\n}\n";
    // Compares the complete style sets, so a rule lost or changed through line breaks, or through
    // two rules sharing a line, shows up.
    EXPECT_EQ(VTWordConverter::wordStylesFromCSS(VTWordConverter::parseCSS(oneLine)),
              VTWordConverter::wordStylesFromCSS(VTWordConverter::parseCSS(lines)));
}

TEST(WordStyles, FontFamiliesAreEscaped) {
    // The quote would end the w:ascii attribute early, and the raw < and & would break the markup.
    // Only well-formedness is checked, not how the name is spelled afterwards.
    const QString fragment = headingFragment("font-family: A\"<b>&C, serif");
    EXPECT_TRUE(Xml(wordtest::wrapBody("<w:p><w:r><w:rPr>" + fragment + "</w:rPr></w:r></w:p>")).ok()) << fragment.toStdString();
}

TEST(WordStyles, HexFromCSSColour) {
    const struct {
        const char* css;
        // An empty string expects no value at all, as for four-digit hex, rgba() and a colour name
        // outside the known set.
        const char* hex;  // "" for none
    } cases[] = {{"#FfF", "FFFFFF"}, {"#336699", "336699"}, {"Grey", "808080"}, {"rgb(300,0,0)", "FF0000"},
                 {"rgb(250, 250, 10)", "FAFA0A"}, {"#abcd", ""},  {"rgba(1,2,3,0.5)", ""}, {"chartreuse", ""}};
    for (const auto& c : cases) {
        const auto hex = VTWordConverter::wordHexFromCSSColor(QLatin1String(c.css));
        // value_or keeps a missing result from being dereferenced; it then fails as a plain
        // mismatch against "none".
        if (*c.hex)
            EXPECT_EQ(hex.value_or("none"), QLatin1String(c.hex)) << c.css;
        else
            EXPECT_FALSE(hex.has_value()) << c.css;
    }
}

// Picks the nearest of Word's few named highlights. Orange FFA500 is 90 away from yellow in green
// alone but 165 from red, so yellow wins. Mid grey 808080 is pinned to darkCyan, so a change to
// the candidate colours can show up here.
TEST(WordStyles, NearestHighlight) {
    const struct {
        const char* hex;
        const char* name;
    } cases[] = {{"FFA500", "yellow"}, {"808080", "darkCyan"}, {"FFC0CB", "white"}, {"FAFA0A", "yellow"}, {"000010", "black"}};
    for (const auto& c : cases) EXPECT_EQ(VTWordConverter::closestWordHighlightForHex(c.hex), QLatin1String(c.name)) << c.hex;
}

TEST(WordStyles, GeneratedStylesPart) {
    VTWordStyles styles = VTWordConverter::defaultWordStyles();
    // Of the added keys only the plain "note" may become a style; one with a space or a leading
    // dot is left out of the part.
    styles.styles.insert("my style", "<w:b/>");
    styles.styles.insert(".note", "<w:b/>");
    styles.styles.insert("note", "<w:i/><w:jc w:val=\"center\"/>");
    const QString part = VTWordConverter::wordStylesTemplate(styles);
    Xml xml(part.toUtf8());
    // Stops the test here on malformed output, since the queries below need a parsed document.
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml.count("//w:style[@w:styleId='my style']"), 0);
    EXPECT_EQ(xml.count("//w:style[@w:styleId='.note']"), 0);
    EXPECT_EQ(xml.count("//w:style[@w:styleId='note']"), 1);
    // Justification belongs to the paragraph, never to the run.
    EXPECT_EQ(xml.count("//w:style[@w:styleId='note']/w:pPr/w:jc"), 1);
    EXPECT_EQ(xml.count("//w:rPr/w:jc"), 0);
    // w:spacing is legal in both places with different meanings: w:before is paragraph spacing,
    // while in a run the element sets character spacing. The attribute tells them apart.
    EXPECT_EQ(xml.count("//w:rPr/w:spacing[@w:before]"), 0);
    for (int level = 1; level <= 6; ++level) {
        // The map key "Heading 1" becomes the id "Heading1" and the name "heading 1", the
        // lower-case form Word uses for its built-in style.
        const QByteArray q = QStringLiteral("//w:style[@w:styleId='Heading%1']/w:name[@w:val='heading %1']").arg(level).toUtf8();
        EXPECT_EQ(xml.count(q.constData()), 1) << level;
    }
    // Exactly one each: a missing style and a duplicated id both fail.
    for (const char* id : {"Normal", "ListParagraph", "Code", "CodeChar", "Quote", "Hyperlink", "TableGrid",
                           "FootnoteReference", "CommentReference", "Strong"})
        EXPECT_EQ(xml.count(QStringLiteral("//w:style[@w:styleId='%1']").arg(QLatin1String(id)).toUtf8().constData()), 1) << id;
}

TEST(WordStyles, ReferenceStylesCleaning) {
    const QString twoNames =
        "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"Heading 1\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"H1b\"><w:name w:val=\"Heading 1\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Code1\"><w:name w:val=\"x\"/></w:style></w:styles>";
    // Two styles share the name "Heading 1". The first keeps it, the second is renamed to its own
    // id, H1b, and the style with id Code1 is removed.
    const QString cleaned = VTWordConverter::wordSanitizeStylesXML(twoNames);
    EXPECT_TRUE(cleaned.contains("w:styleId=\"H1\"><w:name w:val=\"Heading 1\"/>"));
    EXPECT_TRUE(cleaned.contains("w:styleId=\"H1b\"><w:name w:val=\"H1b\"/>"));
    EXPECT_FALSE(cleaned.contains("Code1"));

    const QString list =
        "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:pPr><w:spacing w:after=\"0\"/>"
        "<w:ind w:left=\"720\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style></w:styles>";
    // Only the indent attribute changes, from w:left to w:start. Comparing the full string proves
    // that spacing and bold survive untouched.
    EXPECT_EQ(VTWordConverter::wordNormalizeListParagraphInStylesXML(list),
              QString(list).replace("w:left=", "w:start="));
}

TEST(WordStyles, NumberingLevels) {
    // The %n marks here are Word's placeholders for the number at level n, not QString arguments.
    // Level index 2 shows the full path without a final dot; index 3 goes back to its own number,
    // "%4.".
    EXPECT_EQ(VTWordConverter::wordOrderedLvlTextForIlvl(0), "%1.");
    EXPECT_EQ(VTWordConverter::wordOrderedLvlTextForIlvl(2), "%1.%2.%3");
    EXPECT_EQ(VTWordConverter::wordOrderedLvlTextForIlvl(3), "%4.");
    const QString bullets = VTWordConverter::wordAbstractNumberingDefinitionForId(1, false);
    // The definition uses the w prefix without declaring it, so a root element with the namespace
    // is wrapped around it before parsing.
    Xml xml(("<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + bullets +
             "</w:numbering>").toUtf8());
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml.count("//w:lvl"), 9);
    // Even in a bullet definition the fourth level is numbered; the first has the bullet
    // character.
    EXPECT_EQ(xml.string("//w:lvl[@w:ilvl='3']/w:numFmt/@w:val"), "decimal");
    EXPECT_EQ(xml.string("//w:lvl[@w:ilvl='3']/w:lvlText/@w:val"), "%4.");
    EXPECT_EQ(xml.string("//w:lvl[@w:ilvl='0']/w:lvlText/@w:val"), QString::fromUtf8("\u2022"));
}
