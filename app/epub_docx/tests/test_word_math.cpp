// Equations: MathML to Office Math, and where the preview keeps the MathML.
#include <QFile>
#include <QTemporaryDir>

#include "app/epub_docx/tests/WordTestSupport.h"

namespace {

// Puts the fragment under a math root in the MathML namespace, so the cases can list just the
// inner elements.
QString omml(const QString& inner) {
    return VTWordConverter::convertMathMLToOMML(QStringLiteral("<math xmlns=\"http://www.w3.org/1998/Math/MathML\">") +
                                                inner + QStringLiteral("</math>"));
}

// The text goes in as it is, so markup characters must be passed already escaped, as in r("&lt;").
// The run has no xml:space attribute; the mspace case spells its run out for that reason.
QString r(const char* text) { return QStringLiteral("<m:r><m:t>%1</m:t></m:r>").arg(QString::fromUtf8(text)); }

}  // namespace

TEST(WordMath, MappingTable) {
    EXPECT_EQ(omml("<msup><mi>x</mi><mn>2</mn></msup>"),
              "<m:oMath><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>");
    // Some rows are less obvious. An mfenced writes its brackets as plain runs and adds no
    // separator between a and b. An mpadded merges its text into the single run "ab". An mrow
    // holding x and then an inner row with a comma is read as x with the subscript 1,2. A
    // munderover becomes a lower limit nested in an upper one. The annotation of semantics is
    // dropped, and an empty msqrt keeps its empty m:e.
    const struct {
        const char* mathml;
        QString content;
    } cases[] = {
        {"<mo>&lt;</mo>", r("&lt;")},
        {"<mfenced open=\"[\" close=\"]\"><mi>a</mi><mi>b</mi></mfenced>", r("[") + r("a") + r("b") + r("]")},
        {"<mstyle mathcolor=\"red\"><mi>y</mi></mstyle>", r("y")},
        {"<mpadded><mi>a</mi><mi>b</mi></mpadded>", r("ab")},
        {"<mrow><mi>x</mi><mrow><mn>1</mn><mo>,</mo><mn>2</mn></mrow></mrow>",
         "<m:sSub><m:e>" + r("x") + "</m:e><m:sub>" + r("1") + r(",") + r("2") + "</m:sub></m:sSub>"},
        {"<mfrac><mn>1</mn><mi>n</mi></mfrac>", "<m:f><m:num>" + r("1") + "</m:num><m:den>" + r("n") + "</m:den></m:f>"},
        {"<msqrt><mi>x</mi></msqrt>",
         "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + r("x") + "</m:e></m:rad>"},
        {"<msqrt/>", "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e></m:e></m:rad>"},
        {"<mover><mi>x</mi><mo>¯</mo></mover>", "<m:limUpp><m:e>" + r("x") + "</m:e><m:lim>" + r("¯") + "</m:lim></m:limUpp>"},
        {"<mover accent=\"true\"><mi>x</mi><mo>^</mo></mover>",
         "<m:acc><m:accPr><m:chr m:val=\"^\"/></m:accPr><m:e>" + r("x") + "</m:e></m:acc>"},
        {"<munder><mo>lim</mo><mi>n</mi></munder>", "<m:limLow><m:e>" + r("lim") + "</m:e><m:lim>" + r("n") + "</m:lim></m:limLow>"},
        {"<munderover><mo>∑</mo><mi>i</mi><mi>n</mi></munderover>",
         "<m:limUpp><m:e><m:limLow><m:e>" + r("∑") + "</m:e><m:lim>" + r("i") + "</m:lim></m:limLow></m:e><m:lim>" +
             r("n") + "</m:lim></m:limUpp>"},
        {"<mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>2</mn></mtd></mtr></mtable>",
         "<m:m><m:mr><m:e>" + r("1") + "</m:e><m:e>" + r("2") + "</m:e></m:mr></m:m>"},
        {"<semantics><mi>z</mi><annotation encoding=\"TeX\">z</annotation></semantics>", r("z")},
        {"<mspace width=\"1em\"/><none/>", "<m:r><m:t xml:space=\"preserve\"> </m:t></m:r>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(omml(QString::fromUtf8(c.mathml)), "<m:oMath>" + c.content + "</m:oMath>") << c.mathml;
}

TEST(WordMath, EveryResultIsValidOfficeMath) {
    // Pretty-printed MathML (text between the arguments) keeps its arguments in place.
    const QString out = omml("\n  <msubsup>\n    <mi>x</mi>\n    <mi>i</mi>\n    <mn>2</mn>\n  </msubsup>\n");
    // The line breaks and blanks between the elements are text nodes too. Counted as arguments
    // they would shift x, i and 2 out of the base, subscript and superscript.
    EXPECT_EQ(out, "<m:oMath><m:sSubSup><m:e>" + r("x") + "</m:e><m:sub>" + r("i") + "</m:sub><m:sup>" + r("2") +
                       "</m:sup></m:sSubSup></m:oMath>");
    wordtest::Xml xml(wordtest::wrapBody("<w:p>" + out + "</w:p>"));
    ASSERT_TRUE(xml.ok());
}

TEST(WordMath, BadInputGivesNothing) {
    // A root that is never closed, a root other than math, and text that is no XML at all: each
    // gives an empty string, not partial output.
    const struct {
        const char* text;
    } cases[] = {{"<math><mi>x</mi>"}, {"<mrow><mi>x</mi></mrow>"}, {"not xml"}};
    for (const auto& c : cases) EXPECT_EQ(VTWordConverter::convertMathMLToOMML(QString::fromLatin1(c.text)), "") << c.text;
    EXPECT_EQ(VTWordConverter::convertMathMLToOMML(std::nullopt), "");
    // Entities are not expanded, and nothing is fetched.
    const QString entity = VTWordConverter::convertMathMLToOMML(
        QStringLiteral("<!DOCTYPE math [<!ENTITY boom \"BOOMBOOM\">]><math><mi>&boom;</mi></math>"));
    // The entity's replacement text must not reach the equation, which shows that the parser
    // leaves internal entities alone.
    EXPECT_FALSE(entity.contains("BOOMBOOM"));
    QFile hostname("/etc/hostname");
    // Empty when the file can't be read. Every string contains the empty string, so the check
    // below runs only when there is a real name to look for.
    const QString secret = hostname.open(QIODevice::ReadOnly) ? QString::fromUtf8(hostname.readAll()).trimmed() : QString();
    const QString external = VTWordConverter::convertMathMLToOMML(
        QStringLiteral("<!DOCTYPE math [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]><math><mi>&ext;</mi></math>"));
    if (!secret.isEmpty()) {
        EXPECT_FALSE(external.contains(secret));
    }
}

TEST(WordMath, InlineEquationsAreOneOMathAmongTheRuns) {
    // MathML as it stands in an attribute, escaped once; after the HTML is parsed the value is
    // plain MathML again.
    const QString data = QStringLiteral("&lt;math&gt;&lt;mi&gt;x&lt;/mi&gt;&lt;/math&gt;");
    // The MathML is found in three places: the data-mathml attribute, the assistive span, and the
    // assistive element inside mjx-container. In the first case the assistive span is empty, so
    // the attribute is the only source.
    const struct {
        QString html;
    } cases[] = {
        {"<p>a <span class=\"MathJax\" data-mathml=\"" + data + "\"><span class=\"MJX_Assistive_MathML\"></span></span> b</p>"},
        {"<p>a <span class=\"MathJax\"><span class=\"MJX_Assistive_MathML\"><math><mi>x</mi></math></span></span> b</p>"},
        {"<p>a <mjx-container class=\"MathJax\"><mjx-assistive-mml><math><mi>x</mi></math></mjx-assistive-mml>"
         "</mjx-container> b</p>"},
    };
    for (const auto& c : cases) {
        const QString out = wordtest::convertFragment(c.html);
        wordtest::Xml xml(wordtest::wrapBody(out));
        ASSERT_TRUE(xml.ok()) << out.toStdString();
        EXPECT_EQ(xml.count("//m:oMath"), 1) << out.toStdString();
        // The equation has to be a direct child of the paragraph, beside the text runs; inside a
        // w:r it would not match this path.
        EXPECT_EQ(xml.count("/w:document/w:body/w:p/m:oMath"), 1) << out.toStdString();
        EXPECT_EQ(xml.string("//m:oMath/m:r/m:t"), "x");
        EXPECT_EQ(xml.count("//w:p"), 1);
    }
    // With no MathML to convert, an XML comment takes the equation's place and the visible x is
    // not used.
    EXPECT_EQ(wordtest::convertFragment("<span class=\"MathJax\">x</span>"), "<!-- No MathML found for inline equation -->");
}

TEST(WordMath, DisplayEquations) {
    // A display equation without MathML gives nothing at all, unlike the inline one, which leaves
    // a comment.
    EXPECT_EQ(wordtest::convertFragment("<div class=\"MathJax_Display\"><span>nothing</span></div>"), "");
    const QString out = wordtest::convertFragment(
        "<div class=\"MathJax_Display\"><span class=\"MJX_Assistive_MathML MJX_Assistive_MathML_Block\">"
        "<math display=\"block\"><mfrac><mn>1</mn><mn>2</mn></mfrac></math></span></div>");
    // On its own the fragment is a bare oMath without a paragraph; that is added when a whole
    // document is converted.
    EXPECT_EQ(out, "<m:oMath><m:f><m:num>" + r("1") + "</m:num><m:den>" + r("2") + "</m:den></m:f></m:oMath>");
    // In a whole document it stands in a paragraph of its own.
    QTemporaryDir dir;
    VTError error;
    ASSERT_TRUE(VTWordConverter::convertHTMLToWord(
        "<p>t</p><div class=\"MathJax_Display\"><span data-mathml=\"&lt;math&gt;&lt;mi&gt;y&lt;/mi&gt;&lt;/math&gt;\">"
        "</span></div>",
        std::nullopt, dir.filePath("m.docx"), {}, &error, QString(), QString()));
    wordtest::Xml doc(wordtest::readPackage(dir.filePath("m.docx")).value("word/document.xml"));
    // An oMath directly under the body would not be valid, so the conversion has to supply the w:p
    // around it.
    EXPECT_EQ(doc.count("//w:body/w:p/m:oMath"), 1);
    EXPECT_EQ(doc.string("//m:oMath/m:r/m:t"), "y");
}
