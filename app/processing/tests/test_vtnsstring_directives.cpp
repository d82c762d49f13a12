/*
 * Checks the helpers that find, read, normalise or remove directives held in HTML comments. Fenced
 * code matters throughout: its ranges are tested first, and later tests repeat that a comment
 * inside a fence is left alone. Tables compare full output, while the streaming helpers return an
 * optional value. Further tests change a text in place between calls and bound the time for long
 * or unclosed input.
 */
#include "app/processing/Directives.h"

#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include <QElapsedTimer>

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

}  // namespace

namespace VTNSString {
// GoogleTest finds this through the namespace of the argument type, so it must stand in VTNSString
// and not in the unnamed namespace above. Without it a failure would show raw bytes.
void PrintTo(const VTTextRange& r, std::ostream* os) {
    *os << "{" << r.location << ", " << r.length << "}";
}
}  // namespace VTNSString

TEST(VTNSStringDirectives, FencedCodeRanges) {
    using R = QList<VTTextRange>;
    // The range runs from the opening fence at 2 to the last backtick at 10, which makes nine
    // characters. The newline after the closing fence is not counted.
    EXPECT_EQ(VTFencedCodeRanges("a\n```\nb\n```\nc"), (R{{2, 9}}));
    EXPECT_EQ(VTFencedCodeRanges("```\nx"), (R{{0, 5}}));  // open to the end
    // A shorter run does not close a longer fence, so all 13 characters are one range.
    EXPECT_EQ(VTFencedCodeRanges("````\n```\n````"), (R{{0, 13}}));
    // A fence with text after it cannot close the block. The carriage return at the end does
    // count: 16 characters up to the last backtick, and 17 with it.
    EXPECT_EQ(VTFencedCodeRanges("```\n``` info\n```\r\n"), (R{{0, 17}}));
    // Backticks do not close a tilde fence, and four blanks of indent keep the last line from
    // opening a new one.
    EXPECT_EQ(VTFencedCodeRanges("~~~\n```\n~~~\n    ```\n"), (R{{0, 11}}));
    EXPECT_EQ(VTFencedCodeRanges("no fences"), R{});

    // The ranges cover 2 to 10 and 20 to 22; location plus length is already outside.
    const R ranges{{2, 9}, {20, 3}};
    EXPECT_FALSE(VTLocationInRanges(1, ranges));
    EXPECT_TRUE(VTLocationInRanges(2, ranges));
    EXPECT_TRUE(VTLocationInRanges(10, ranges));
    EXPECT_FALSE(VTLocationInRanges(11, ranges));
    EXPECT_TRUE(VTLocationInRanges(22, ranges));
    EXPECT_FALSE(VTLocationInRanges(23, ranges));
    EXPECT_FALSE(VTLocationInRanges(0, R{}));
}

TEST(VTNSStringDirectives, FountainDeclarations) {
    EXPECT_TRUE(vt_containsFountainFormatComment("<!-- format: Fountain -->\nINT. HOUSE"));
    EXPECT_TRUE(vt_containsFountainFormatComment("<!--\nFORMAT :  fountain \n-->"));
    EXPECT_FALSE(vt_containsFountainFormatComment("```\n<!-- format: fountain -->\n```"));
    EXPECT_FALSE(vt_containsFountainFormatComment("<!-- format: fountain2 -->"));
    EXPECT_FALSE(vt_containsFountainFormatComment("format: fountain"));
    EXPECT_FALSE(vt_containsFountainFormatComment(""));

    // If the declaration is all that the comment holds, the whole comment goes and the newline
    // behind it stays. Otherwise just its line is taken out.
    const QList<Case> cases = {
        {"only the declaration", "<!-- format: Fountain -->\nINT. HOUSE", "\nINT. HOUSE"},
        {"other lines stay", "<!--\nformat :  FOUNTAIN\ntitle: x\n-->", "<!--\ntitle: x\n-->"},
        {"in code", "```\n<!-- format: fountain -->\n```", "```\n<!-- format: fountain -->\n```"},
        {"in an unclosed fence", "x\n```\n<!-- format: fountain -->",
         "x\n```\n<!-- format: fountain -->"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByStrippingFountainFormatComments(c.input), c.expected) << c.name;
    }
}

// The passes ask about one text in turn; a text changed in its place, or one over characters
// that change, is read again.
TEST(VTNSStringDirectives, ATextChangedInPlaceIsReadAgain) {
    QString text = QString(64, u'x') + "\nformat: fountain\n" + QString(3, u'y');
    EXPECT_FALSE(vt_containsFountainFormatComment(text));
    // Asked twice on purpose, so that an answer kept from the first call would come into play
    // before the text changes.
    EXPECT_FALSE(vt_containsFountainFormatComment(text));
    // Both replacements keep the length at 85, so an unchanged length must not be taken for an
    // unchanged text.
    text.replace(text.size() - 3, 3, "-->").replace(0, 4, "<!--");
    EXPECT_TRUE(vt_containsFountainFormatComment(text));
    EXPECT_EQ(stringByStrippingFountainFormatComments(text), "<!--" + QString(60, u'x') + "\n-->");
    QString owned = QString(64, u'x') + "\nformat: fountain\n---";
    // fromRawData does not copy: this string looks directly at the characters of owned, which must
    // outlive it and must not be reallocated.
    const QString over = QString::fromRawData(owned.constData(), owned.size());
    EXPECT_FALSE(vt_containsFountainFormatComment(over));
    // Writes through owned, so the other string changes without any call on it. Its address and
    // length stay the same, and only its characters show the difference.
    owned.data()[0] = u'<', owned.data()[1] = u'!', owned.data()[2] = u'-', owned.data()[3] = u'-';
    owned.data()[owned.size() - 1] = u'>';
    EXPECT_TRUE(vt_containsFountainFormatComment(over));
}

TEST(VTNSStringDirectives, SourceLinesAndStreamingValues) {
    // Indentation before the key and blanks inside the value stay; blanks around the colon and at
    // the line end are normalised. Unlike the format key, source matches in lower case only.
    const QList<Case> cases = {
        {"no space", "<!--\nsource:http://x\n-->", "<!--\nsource: http://x\n-->"},
        {"many spaces", "<!--\n  source   :   a b  \n-->", "<!--\n  source: a b\n-->"},
        {"already normal", "<!--\nsource: x\n-->", "<!--\nsource: x\n-->"},
        {"key is case-sensitive", "<!-- Source:x -->", "<!-- Source:x -->"},
        {"carriage return kept", "<!--\r\nsource:x\r\n-->", "<!--\r\nsource: x\r\n-->"},
        {"in code", "```\n<!--\nsource:x\n-->\n```", "```\n<!--\nsource:x\n-->\n```"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByNormalizingCompactSourceComments(c.input), c.expected) << c.name;
    }

    const QString doc =
        "```\n<!-- source: a -->\n```\n<!-- source: Clipboard -->\n"
        "<!-- Format: Markdown -->";
    // The first source line lies in a fence and is skipped, which leaves Clipboard.
    EXPECT_EQ(vt_streamingPreviewSourceValue(doc), "Clipboard");
    EXPECT_EQ(vt_streamingPreviewFormatValue(doc), "Markdown");
    EXPECT_EQ(vt_streamingPreviewSourceValue("<!-- SOURCE: x -->"), std::nullopt);
    // A value made of blanks counts as missing, not as an empty string.
    EXPECT_EQ(vt_streamingPreviewFormatValue("<!-- format:  -->"), std::nullopt);
    EXPECT_EQ(vt_streamingPreviewSourceValue("no comment"), std::nullopt);

    // A long run of blanks inside a value is no reason for quadratic work.
    const QString blanks(1000000, ' ');
    // The b behind the blanks means they are not trailing. A trim that tried again from each blank
    // would run up to b a million times.
    const QString spaced = "<!-- source: a" + blanks + "b -->";
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(vt_streamingPreviewSourceValue(spaced), "a" + blanks + "b");
    EXPECT_EQ(stringByNormalizingCompactSourceComments(spaced),
              "<!-- source: a" + blanks + "b-->");  // the line is rewritten whole
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

// Two rules decide. Metadata comments go only at the top or directly after front matter, a % title
// block or metadata lines. Directive comments go wherever they begin a line.
TEST(VTNSStringDirectives, MetadataAndDirectiveComments) {
    // Every line of a comment has to qualify: "Note: a" beside a Style line keeps the whole
    // comment. An indented line continues the entry before it. The newline after a removed comment
    // stays, which is why a blank line is left behind.
    const QList<Case> cases = {
        {"after front matter", "---\ntitle: x\n---\n<!--\nTitle: A\nAuthor: B\n-->\nText",
         "---\ntitle: x\n---\n\nText"},
        {"after a title block", "% Title\n% Author\n<!-- Date: today -->\nText",
         "% Title\n% Author\n\nText"},
        {"after metadata lines", "Title: A\nAuthor: B\n\n<!-- Date: x\n  continued -->\nBody",
         "Title: A\nAuthor: B\n\n\nBody"},
        {"at the top", "<!--\nTitle: A\nAuthor: B\n-->\nText", "\nText"},
        {"further down stays", "Text\n\n<!-- Date: x -->", "Text\n\n<!-- Date: x -->"},
        {"not all metadata stays", "<!--\nTitle: A\nnot metadata\n-->\nText",
         "<!--\nTitle: A\nnot metadata\n-->\nText"},
        {"directive at a line start", "Text\n<!-- Custom Processor: pandoc -->\nMore",
         "Text\n\nMore"},
        {"directive with other lines stays", "x\n<!--\nStyle: Dark\nNote: a\n-->",
         "x\n<!--\nStyle: Dark\nNote: a\n-->"},
        {"prefixed directive", "x\n<!-- Vantry_CSS: a.css -->", "x\n"},
        {"style and preprocessor", "x\n<!--\nStyle: Dark\nPreprocessor: p\n-->", "x\n"},
        {"directive after text stays", "Text <!-- Processor: x -->", "Text <!-- Processor: x -->"},
        {"markers stay",
         "<!--TOC-->\n<!-- BREAK -->\n<!-- vantry: include [a]{b} -->\n<!-- ##END VANTRY WRAPPER## "
         "-->",
         "<!--TOC-->\n<!-- BREAK -->\n<!-- vantry: include [a]{b} -->\n<!-- ##END VANTRY WRAPPER## "
         "-->"},
        {"empty comment stays", "<!---->\nx", "<!---->\nx"},
        {"long hyphen runs", "x\n<!--- Processor: x --->\ny", "x\n\ny"},
        {"in an unclosed fence", "x\n```\n<!-- Processor: x -->", "x\n```\n<!-- Processor: x -->"},
        {"no comment", "plain text", "plain text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByStrippingMetadataHTMLComments(c.input), c.expected) << c.name;
    }
}

TEST(VTNSStringDirectives, UnclosedCommentsAndLongRunsStayLinear) {
    // The first text opens 150,000 comments and closes none, the second is a hyphen run that no >
    // ends, and in the third the closing mark overlaps the opening one. Each tempts a search to
    // start over from every position.
    const QList<QString> texts = {
        QString("<!-- a ").repeated(150000),
        "<!-- " + QString(1000000, '-') + "x",
        "<!-- Processor: x -->\n" + QString("<!--->").repeated(150000),
    };
    for (const QString& text : texts) {
        // A new timer for each text, so the four calls together must keep within the bound.
        QElapsedTimer timer;
        timer.start();
        stringByStrippingMetadataHTMLComments(text);
        vt_containsFountainFormatComment(text);
        stringByNormalizingCompactSourceComments(text);
        vt_streamingPreviewFormatValue(text);
        EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis) << text.left(12).toStdString();
    }
    // A broken surrogate inside a comment is carried through untouched.
    const QString broken = QString("<!-- Title: a") + QChar(0xDC00) + " -->\nx";
    // The lone surrogate does not stop the line from counting as metadata, so the comment at the
    // top is removed whole.
    EXPECT_EQ(stringByStrippingMetadataHTMLComments(broken), "\nx");
}
