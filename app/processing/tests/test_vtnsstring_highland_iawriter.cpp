/*
 * Exercises two Markdown dialect converters, the removal of trailing annotation blocks, and the
 * scanning helpers beneath such code. Tables of input and expected output fix the syntax, and the
 * input itself labels a failure. Long lines built by a shared helper come close to matching again
 * and again, and must still finish within the common time limit. The last tests compare the code
 * span test with a fresh count and the hand-written character classes with the regex engine.
 */
#include "app/processing/CodeSpanTest.h"
#include "app/processing/HighlandIAWriter.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Regex.h"

#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include <QElapsedTimer>

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {

struct Case {
    QString input;
    QString expected;
};

// Appends whole pieces until the size is reached, so the result may be longer than asked: "+a "
// with 1000000 gives 333334 pieces, or 1000002 characters. The reserve covers that excess. The
// piece must not be empty, or the loop would not end.
QString repeatedTo(const QString& piece, qsizetype size) {
    QString s;
    s.reserve(size + piece.size());
    while (s.size() < size) s += piece;
    return s;
}

const QString kMark = "<mark class=\"vthighlight\">";

}  // namespace

TEST(VTNSStringHighland, PageBreaksDirectivesAndHighlights) {
    // A run of three or more "=" becomes a break plus one line end, and needs a blank line before
    // it. The line end after the run is kept as well, hence the empty line before "further". A
    // directive is removed when its name is known, in either case, so "{{other:z}}" stays. A
    // highlight may sit inside a word, but needs a non-blank character next to both plus signs.
    const QList<Case> cases = {
        {"para\n\n===\nfurther", "para\n\n<!--BREAK-->\n\nfurther"},
        {"a\n\n==== tail", "a\n\n<!--BREAK-->\n tail"},  // only the "=" are consumed
        {"===\ntext", "===\ntext"},                      // at the very start
        {"para\n===\n", "para\n===\n"},                  // no blank line before
        {"{{header: Mine}}\nText {{FOOTER:x}} and {{%m:y}} {{other:z}}",
         "\nText  and  {{other:z}}"},
        {"{{header: open\n}}", "{{header: open\n}}"},  // a directive stays on one line
        {"+word+ and +two words+", kMark + "word</mark> and " + kMark + "two words</mark>"},
        {"+ word +", "+ word +"},
        {"C++ code", "C++ code"},  // no empty highlights
        {"x ++ y", "x ++ y"},
        {"a+b+c", "a" + kMark + "b</mark>c"},
        {"+a\nb+", "+a\nb+"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertHighlandMarkdown(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(VTNSStringHighland, LongHostileLinesStayLinear) {
    for (const QString& piece : {QString("+a "), QString("{{header:"), QString("\n\n=")}) {
        const QString text = repeatedTo(piece, 1000000);
        QElapsedTimer timer;
        // Started after the text is built, so the limit covers the conversion alone.
        timer.start();
        const QString out = convertHighlandMarkdown(text);
        EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis) << piece.toStdString();
        // The first two pieces never complete a construct and must come back unchanged. For the
        // line-end piece just the time is checked.
        if (!piece.startsWith('\n')) {
            EXPECT_EQ(out, text);
        }
    }
}

TEST(VTNSStringIAWriter, ContentBlocks) {
    // The extension picks the form: source code gives "<<[title](path)", an image "![title](path)"
    // with the title repeated in quotes, and other files "<<[title][path]". Local paths lose their
    // leading slash, web addresses stay whole. Up to three leading blanks are allowed. Text after
    // the path that is not a quoted or bracketed title leaves the line as it was.
    const QList<Case> cases = {
        {"/src/main.py", "<<[](src/main.py)"},
        {"/a.py 'Main'", "<<[Main](a.py)"},
        {"   /a.c++", "<<[](a.c++)"},
        {"/img/a.png (Logo)", "![Logo](img/a.png \"Logo\")"},
        {"/img/a.jpeg  \"Big\"  ", "![Big](img/a.jpeg \"Big\")"},
        {"/data.csv", "<<[][data.csv]"},
        {"/notes.md \"My Notes\"", "<<[My Notes][notes.md]"},
        {"/archive.tar.gz", "<<[][archive.tar.gz]"},
        {"https://example.com/a.png?v=2", "![](https://example.com/a.png?v=2)"},
        {"http://x.org/pic.gif 'T'", "![T](http://x.org/pic.gif \"T\")"},
        {"    /src/main.py", "    /src/main.py"},  // four spaces: indented code
        {"/usr/local/bin is a folder", "/usr/local/bin is a folder"},
        {"/ a.py", "/ a.py"},
        {"text /a.py", "text /a.py"},
        {"/a.py\r\nnext", "<<[](a.py)\r\nnext"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertIASyntax(c.input), c.expected) << c.input.toStdString();
}

TEST(VTNSStringIAWriter, FencesAndPreBlocksAreLeftAlone) {
    // Each case ends with a path after the closing line, which shows that conversion resumes
    // there. Backticks do not close a tilde fence, and a pre element that closes on its opening
    // line must not hold back the next one.
    const QList<Case> cases = {
        {"```\n/a.py\n```\n/b.py", "```\n/a.py\n```\n<<[](b.py)"},
        // A shorter marker or one with an info string does not close the fence.
        {"````\n/a.py\n```\n/b.py\n````\n/c.py", "````\n/a.py\n```\n/b.py\n````\n<<[](c.py)"},
        {"```\n```js\n/a.py\n```\n/b.py", "```\n```js\n/a.py\n```\n<<[](b.py)"},
        {"~~~\n```\n/a.py\n~~~\n/b.py", "~~~\n```\n/a.py\n~~~\n<<[](b.py)"},
        {"<pre>\n/a.py\n</pre>\n/b.py", "<pre>\n/a.py\n</pre>\n<<[](b.py)"},
        {"<PRE class=x>one</pre>\n/a.py", "<PRE class=x>one</pre>\n<<[](a.py)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertIASyntax(c.input), c.expected) << c.input.toStdString();
}

TEST(VTNSStringIAWriter, LongHostileBlockLinesStayLinear) {
    // Each line looks like a complete block at many places and is ruled out just by its last
    // characters. A matcher that tries each possible path end and rescans the rest would take
    // quadratic time.
    const QList<QString> lines = {
        "/a" + repeatedTo(".py 'x' ", 1000000) + "z",
        "/a" + repeatedTo(".tar", 1000000) + "!",
        "http" + repeatedTo("gif?gif", 1000000) + " x",
        "http" + repeatedTo("png 'a' ", 1000000) + "z",
    };
    for (const QString& line : lines) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(convertIASyntax(line), line);
        // The label is cut to twelve characters because the line itself is about a million long.
        EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis) << line.left(12).toStdString();
    }
}

TEST(VTNSStringIAWriter, AnnotationBlocks) {
    // The cut starts at the "---" line if one precedes the header, otherwise at the header, and
    // runs to the end of the text; the blank line before it stays. Lines after the header may name
    // an author with "@" or "&", or hold bare ranges such as "0,3, 5". One line of another kind
    // keeps the whole block.
    const QList<Case> cases = {
        {"Text\n\n---\n\nAnnotations: 0,4 SHA-256 abcdef\n@Human: 0,4\n...\n", "Text\n\n"},
        {"Text\n\nAnnotations: 0,4 SHA-256 AB12\n&Me: 1,2\n0,3, 5\n\n", "Text\n\n"},
        {"Text\r\n\r\n---\r\n\r\nAnnotations: 0,4 SHA-256 ab\r\n@Human: 0,4\r\n", "Text\r\n\r\n"},
        {"Annotations: 0,4 SHA-256 ab\n@a: 0,1", ""},
        // Only the last header counts, and the lines after it must all be annotation lines.
        {"A\nAnnotations: 1,2 SHA-256 ff\nB\n\nAnnotations: 1,2 SHA-256 ff\n@x: 1",
         "A\nAnnotations: 1,2 SHA-256 ff\nB\n\n"},
        {"Text\n\nAnnotations: 0,4 SHA-256 ab\nnot a range line\n",
         "Text\n\nAnnotations: 0,4 SHA-256 ab\nnot a range line\n"},
        {"Annotations: 0,4 SHA-1 ab\n", "Annotations: 0,4 SHA-1 ab\n"},
        {"No annotations", "No annotations"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByRemovingIAWriterAnnotations(c.input), c.expected)
            << c.input.toStdString();
    }
}

TEST(VTNSStringCodeSpan, OddBackticksBeforeThePosition) {
    // An odd number of backticks before the position means inside: "```x" has three before index
    // 3, "``x" has two before index 2.
    EXPECT_TRUE(VTRangeInCodeSpan("```x", 3));  // one closed span and one open one
    EXPECT_FALSE(VTRangeInCodeSpan("``x", 2));
    EXPECT_FALSE(VTRangeInCodeSpan("a `b` c", 6, 1));
    EXPECT_TRUE(VTRangeInCodeSpan("a `b` `c", 8, 100));  // the length does not matter
    EXPECT_TRUE(VTRangeInCodeSpan("`x", 99));            // positions past the end are clamped
    EXPECT_FALSE(VTRangeInCodeSpan("", 0));

    // One test asked place after place, forwards and back, answers as a fresh count does.
    const QString code = QStringLiteral("a `b` c `d` e`");
    // The object is asked again and again, so whatever it remembers must also hold when the
    // position goes back, as from 14 to 2. The five backticks make 14 and the clamped 99 count as
    // inside.
    VTCodeSpanTest test(code);
    for (qsizetype at : {0, 3, 5, 9, 14, 2, 12, 0, 99, 8, -4})
        EXPECT_EQ(test.contains(at), VTRangeInCodeSpan(code, at)) << at;
}

// The hand-written scanners stand in for patterns; their character classes must be the
// engine's own.
TEST(VTNSStringScanning, CharacterClassesAgreeWithTheRegexEngine) {
    const platform::Regex space(QStringLiteral(R"(\s)"));
    const platform::Regex dot(QStringLiteral(R"(.)"));
    // The counter is wider than the 16-bit units it covers, because a char16_t would wrap to zero
    // after 0xFFFF and the loop would not end. Surrogates are tested too, each as a string of one
    // lone unit.
    for (char32_t c = 0; c < 0x10000; ++c) {
        const QString one = QString(QChar(char16_t(c)));
        ASSERT_EQ(scanning::isRegexSpace(char16_t(c)), space.matchesEntirely(one)) << int(c);
        // The result of the dot is negated, since it matches any character except a line end.
        ASSERT_EQ(scanning::isLineTerminator(char16_t(c)), !dot.matchesEntirely(one)) << int(c);
    }
}
