// Mermaid files: telling bare diagrams from Markdown, splitting and wrapping diagrams, and
// reading the file's text.
#include <QElapsedTimer>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include "app/importers/Outlines/VTMermaidConverter.h"
#include "app/importers/Outlines/tests/OutlineTestSupport.h"

using namespace outlinetest;
using M = VTMermaidConverter;

namespace {

// Runs both classifiers over one table, because a text can be neither Markdown nor a bare diagram;
// no row expects both at once.
TEST(MermaidConverter, TellsDiagramsFromMarkdown) {
    struct Case {
        const char* text;
        bool markdown;
        bool diagram;
    };
    // Details that are easy to break: "Pie" is no diagram since the keyword must match in case,
    // and "graphical" is none since it must match as a whole word. Leading %% comments and
    // directives are passed over, and a %%{init}%% directive alone marks a diagram. After front
    // matter the following line decides: "flowchart LR" makes a diagram, "- a list" makes
    // Markdown. Text already inside a ```mermaid fence is neither.
    const Case cases[] = {
        {"graph TD\n  A --> B", false, true},
        {"Title: Report\n\nBody", true, false},
        {"# Notes\n", true, false},
        {"#MERGE", true, false},
        {"1. Buy milk", true, false},
        {"- item", true, false},
        {"See [docs](a.md)", true, false},
        {"Pie\n", false, false},
        {"graphical\n", false, false},
        {"%% note\n%% more\npie\n  \"a\" : 1", false, true},
        {"%%{init: {}}%%\nA --> B", false, true},
        {"---\ntitle: Flow\n---\nflowchart LR\n  A-->B", false, true},
        {"---\ntitle: Doc\n---\n- a list", true, false},
        {"```mermaid\ngraph TD\n```", false, false},
        {"sequenceDiagram\r\n  A->>B: hi", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Streaming the input text names the failing row, since the assertions share one source
        // line for the whole table.
        EXPECT_EQ(M::isMarkdownOrMMDContent(text), c.markdown) << c.text;
        EXPECT_EQ(M::isMermaidDiagramContent(text), c.diagram) << c.text;
    }
}

// Conversion depends on the extension as well as the text. "just words" is refused for mmd, which
// needs a recognizable diagram, but wrapped for mermaid, which is taken as a diagram unless the
// text looks like Markdown or already holds a mermaid fence. The upper-case rows show that the
// extension's case does not matter.
TEST(MermaidConverter, WrapsDiagramsByExtension) {
    struct Case {
        const char* content;
        const char* extension;
        const char* result;  // null: not converted
    };
    // A blank line alone does not split a diagram: "A --> C", blank, "A --> B" stays in one block,
    // while a blank line followed by "sequenceDiagram" or "pie" starts a second one. CRLF input
    // comes out with LF, and a missing final newline is supplied.
    const Case cases[] = {
        {"graph TD\n  A --> B\n", "mmd", "```mermaid\ngraph TD\n  A --> B\n```\n"},
        {"Title: Report\n", "mmd", nullptr},
        {"just words", "mmd", nullptr},
        {"just words", "mermaid", "```mermaid\njust words\n```\n"},
        {"# Notes\ngraph TD", "mermaid", nullptr},
        {"graph TD\n```mermaid\n```", "MERMAID", nullptr},
        {"graph TD\n  A --> B", "txt", nullptr},
        {"graph TD\n  A --> B\n\nsequenceDiagram\n  A->>B: hi\n", "mermaid",
         "```mermaid\ngraph TD\n  A --> B\n```\n\n```mermaid\nsequenceDiagram\n  A->>B: hi\n```\n"},
        {"graph TD\n  A --> C\n\n  A --> B\n", "mmd", "```mermaid\ngraph TD\n  A --> C\n\n  A --> B\n```\n"},
        {"\n\n   \n", "mermaid", ""},
        // A fence line in the diagram's text: the block's fence is longer.
        {"graph TD\n```\n<b>x</b>", "mermaid", "````mermaid\ngraph TD\n```\n<b>x</b>\n````\n"},
        {"---\ntitle: Flow\n---\nflowchart LR\n  A-->B", "MMD", "```mermaid\n---\ntitle: Flow\n---\nflowchart LR\n  A-->B\n```\n"},
        {"graph TD\r\n  A --> B\r\n\r\npie\r\n  \"x\" : 1", "mmd",
         "```mermaid\ngraph TD\n  A --> B\n```\n\n```mermaid\npie\n  \"x\" : 1\n```\n"},
        // Nothing of the file is left out: words before a diagram stay words, and a front matter
        // set apart by a blank line stays with the diagram it titles.
        {"Notes on the flow\n\ngraph TD\n  A --> B\n\nsequenceDiagram\n  A->>B: hi", "mermaid",
         "Notes on the flow\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n```mermaid\nsequenceDiagram\n  A->>B: hi\n```\n"},
        {"---\ntitle: Flow\n---\n\nflowchart LR\n  A-->B\n\npie\n  \"x\" : 1", "mmd",
         "```mermaid\n---\ntitle: Flow\n---\n\nflowchart LR\n  A-->B\n```\n\n```mermaid\npie\n  \"x\" : 1\n```\n"},
        {"graph TD\n  A --> B\n\n---\nclosing words", "mermaid",
         "```mermaid\ngraph TD\n  A --> B\n```\n\n---\nclosing words\n"},
    };
    for (const Case& c : cases) {
        const std::optional<QString> result =
            M::markdownFromMermaidContent(QString::fromUtf8(c.content), QString::fromUtf8(c.extension));
        // A null result means no conversion, which differs from an empty one: the row of blank
        // lines with the mermaid extension must return an engaged optional holding "", not
        // nullopt.
        if (c.result)
            EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.content;
        else
            EXPECT_EQ(result, std::nullopt) << c.content;
    }
}

// The file function has three outcomes: wrapped diagrams, the file's own text when it is not to be
// converted, and nullopt when the file cannot be read.
TEST(MermaidConverter, FilesComeBackWrappedOrUnchanged) {
    const QString flow = fixture(QStringLiteral("flow.mmd"), "graph TD\n  A --> B\n");
    EXPECT_EQ(M::markdownFromMermaidFile(flow), QStringLiteral("```mermaid\ngraph TD\n  A --> B\n```\n"));
    // The same kind of text gives nullopt from markdownFromMermaidContent; reading it through the
    // file function must instead hand the text back, with its Markdown untouched.
    const QString report = fixture(QStringLiteral("report.mmd"), "Title: Report\n\nSome *text*.\n");
    EXPECT_EQ(M::markdownFromMermaidFile(report), QStringLiteral("Title: Report\n\nSome *text*.\n"));
    EXPECT_EQ(M::markdownFromMermaidFile(QStringLiteral("/no/such/flow.mmd")), std::nullopt);
}

TEST(MermaidConverter, ReadsOtherEncodings) {
    // The byte order mark is written in front of the encoded text, so the reader can recognize
    // UTF-16. The exact comparison below also shows that the mark does not end up in the result,
    // where it would stand before "graph".
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray wide = utf16.encode(QStringLiteral("graph TD\n  A[Café] --> B\n"));
    EXPECT_EQ(M::markdownFromMermaidFile(fixture(QStringLiteral("wide.mmd"), wide)),
              QStringLiteral("```mermaid\ngraph TD\n  A[Café] --> B\n```\n"));
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence, and the "]"
    // after it cannot continue one. Decoding this file as UTF-8 would therefore leave a
    // replacement character, which the last check rules out.
    const QString latin = fixture(QStringLiteral("latin.mermaid"), "graph TD\n  A[Caf\xe9] --> B\n");
    const std::optional<QString> text = M::readTextFromFile(latin);
    // Must be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("Caf")));
    EXPECT_FALSE(text->contains(QChar::ReplacementCharacter));
}

TEST(MermaidConverter, LargeFilesConvertInBoundedTime) {
    QByteArray big = "graph TD\n";
    // Each 58-byte unit ends in two blank lines, so the 50 MB file has about 900,000 places where
    // a new diagram might begin. Work that rescans the rest of the text at each of them would grow
    // quadratically.
    const QByteArray line = "  node_with_a_long_name --> other_node_with_a_long_name\n\n\n";
    while (big.size() < 50 * 1024 * 1024) big += line;
    const QString path = fixture(QStringLiteral("big.mmd"), big);
    QElapsedTimer timer;
    // Started after the fixture is written, so the time covers reading and converting but not
    // building the file.
    timer.start();
    const std::optional<QString> markdown = M::markdownFromMermaidFile(path);
    ASSERT_TRUE(markdown);
    EXPECT_TRUE(markdown->startsWith(QStringLiteral("```mermaid\ngraph TD\n")));
    // The limit is 60,000 ms, wide enough for slow machines; it is there to catch runaway growth,
    // not to measure speed.
    EXPECT_LT(timer.elapsed(), 60000);
}

}  // namespace
