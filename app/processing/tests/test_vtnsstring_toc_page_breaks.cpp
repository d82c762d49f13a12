/*
 * Checks three line-based rewrites that turn a writer's shorthand into markers: table of contents
 * requests, page breaks made of plus signs, and slash comments. All of them leave fenced code
 * alone, but they differ in which line closes a fence and in what happens to carriage returns. The
 * cases fix these differences, so sharing one fence scanner between the steps would change
 * results.
 */
#include "app/processing/TOCAndPageBreaks.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/support/QtPrinters.h"
#include "tests/support/TimeBounds.h"

using namespace VTNSString;

namespace {
struct Case {
    QString input;
    QString expected;
};
}  // namespace

TEST(VTNSStringTOC, RequestsBecomeOneMarker) {
    // The first request becomes the marker and later ones are emptied, with their line ends kept.
    // A request must stand alone on its line, where blanks around it are dropped, and the range
    // 0-7 leaves it as plain text.
    const QList<Case> cases = {
        {"{{TOC}}", "<!--TOC-->"},
        {"# T\n\n{{toc : 2 - 4}}\n", "# T\n\n<!--TOC min2 max4-->\n"},
        {"{{TOC:4-2}}", "<!--TOC min4 max2-->"},  // kept as written
        {"  {{TOC}}\t", "<!--TOC-->"},
        {"{{TOC:0-7}}", "{{TOC:0-7}}"},
        {"See {{TOC}}", "See {{TOC}}"},
        {"{{TOC}}\ntext\n{{TOC:1-2}}\n", "<!--TOC-->\ntext\n\n"},
        {"{{TOC}}\r\nx\r\n{{TOC}}\r\n", "<!--TOC-->\r\nx\r\n\r\n"},
        {"no request", "no request"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeTOCMarkers(c.input), c.expected) << c.input.toStdString();
}

TEST(VTNSStringTOC, RequestsInFencedCodeNeitherCountNorGo) {
    const QList<Case> cases = {
        {"```\n{{TOC}}\n```\n{{TOC}}", "```\n{{TOC}}\n```\n<!--TOC-->"},
        {"~~~ info\n{{TOC}}\n~~~\n{{TOC}}\n{{TOC}}", "~~~ info\n{{TOC}}\n~~~\n<!--TOC-->\n"},
        // Four backticks are closed by exactly four, even with three in between...
        {"````\n```\n{{TOC}}\n````\n{{TOC}}", "````\n```\n{{TOC}}\n````\n<!--TOC-->"},
        // ...and only when no such line exists does a shorter one close the fence.
        {"````\n{{TOC}}\n```\n{{TOC}}", "````\n{{TOC}}\n```\n<!--TOC-->"},
        {"```\r\n{{TOC}}\r\n```\r\n{{TOC}}\r\n", "```\r\n{{TOC}}\r\n```\r\n<!--TOC-->\r\n"},
        // A fence that never closes is no block for this step.
        {"```\n{{TOC}}", "```\n<!--TOC-->"},
        {"```\n````\n{{TOC}}", "```\n````\n<!--TOC-->"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeTOCMarkers(c.input), c.expected) << c.input.toStdString();
}

TEST(VTNSStringTOC, ManyUnclosedFencesStayLinear) {
    // The two fence lengths alternate, so a search for the closing line that started afresh at
    // each opener could run to the end every time and cost the square of the line count.
    const auto fences = [](int n) {
        QString text;
        for (int i = 0; i < n; ++i) text += (i % 2 ? "````x\n" : "```y\n");
        return text + "{{TOC}}\n";
    };
    EXPECT_TRUE(normalizeTOCMarkers(fences(60000)).endsWith("<!--TOC-->\n"));
    EXPECT_TRUE(testsupport::growsLinearly([&](int n) { normalizeTOCMarkers(fences(n)); }, 4000));
}

TEST(VTNSStringPageBreaks, PlusLinesOutsideFences) {
    // The pluses must start the line, number at least three and be followed by nothing but blanks.
    // A carriage return goes with those blanks, unlike in the contents step, which keeps it.
    // Backticks do not close a tilde fence.
    const QList<Case> cases = {
        {"a\n+++\nb", "a\n<!--BREAK-->\nb"},
        {"++++++  \r\nb", "<!--BREAK-->\nb"},
        {"+++ text\n++\n +++", "+++ text\n++\n +++"},
        {"```\n+++\n```\n+++", "```\n+++\n```\n<!--BREAK-->"},
        // Any later backtick line closes a backtick fence here, whatever its length.
        {"````\n+++\n```\n+++", "````\n+++\n```\n<!--BREAK-->"},
        {"~~~\n```\n+++\n~~~\n+++", "~~~\n```\n+++\n~~~\n<!--BREAK-->"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByConvertingPlusPageBreaks(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(VTNSStringSlashComments, SlashLinesBecomeCriticComments) {
    // Exactly one blank after the slashes is dropped, so two blanks leave one. The text with $1,
    // %1 and a backslash must arrive literally, which it would not if it were used as a
    // replacement pattern or passed through further argument substitution. The slashes must be at
    // the very start of the line, so addresses and indented lines stay.
    const QList<Case> cases = {
        {"// note", "{>>note<<}"},
        {"//note\ntext", "{>>note<<}\ntext"},
        {"//  two", "{>> two<<}"},
        {"//", "{>><<}"},
        {"// crlf\r\nnext", "{>>crlf<<}\nnext"},
        {" // indented\nhttp://x.org", " // indented\nhttp://x.org"},
        {"// $1 %1 \\", "{>>$1 %1 \\<<}"},
        {"```\n// code\n```\n// out", "```\n// code\n```\n{>>out<<}"},
        {"~~~\n```\n// in\n~~~", "~~~\n```\n// in\n~~~"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByConvertingSlashComments(c.input), c.expected) << c.input.toStdString();
    }
}
