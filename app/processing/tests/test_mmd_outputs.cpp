// The MultiMarkdown layer's other outputs (OPML, table of contents, RTF) and its behaviour on
// damaged or extreme input.
#include "app/processing/mmd/MarkdownToString.h"

#include <QXmlStreamReader>

#include "tests/support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace mmd;

namespace {

// Decodes with replacement characters for invalid bytes, so tests that must see the raw output
// bytes call markdown_to_string directly.
QString render(const QByteArray& text, unsigned long ext, int format) {
    return QString::fromUtf8(markdown_to_string(text, ext, format));
}

// One outline element. Depth is 1 for an element directly under the body and grows by one per
// enclosing outline.
struct Outline {
    int depth;
    QString text;
    QString note;
};

// Parses OPML, failing the test when it is not well-formed XML.
QList<Outline> outlines(const QByteArray& opml, QString* title = nullptr) {
    QList<Outline> out;
    QXmlStreamReader xml(opml);
    int depth = 0;
    // Set between the title's start and end tags. Text is appended rather than assigned because
    // the reader may hand over one title in several pieces, for example around an entity.
    bool inTitle = false;
    // A parse error also makes atEnd() true, so malformed input ends the loop and is reported by
    // the check after it.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("outline")) {
            ++depth;
            out.append({depth, xml.attributes().value("text").toString(),
                        xml.attributes().value("_note").toString()});
        } else if (xml.isEndElement() && xml.name() == QLatin1String("outline")) {
            --depth;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("title")) {
            inTitle = true;
        } else if (xml.isCharacters() && inTitle && title) {
            *title += xml.text();
        } else if (xml.isEndElement()) {
            inTitle = false;
        }
    }
    // A non-fatal check: the caller still gets the outlines read before the error.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << opml.constData();
    return out;
}

}  // namespace

// Text before the first heading goes under "Preamble", and the metadata follows the headings
// although it opens the source. The Setext heading underlined with dashes is level 2, so it sits
// beside "Two", not inside it.
TEST(MmdOpml, HeadingsNestWithTheirMarkdownAsNotes) {
    QString title;
    const QList<Outline> o = outlines(
        markdown_to_string(
            "Title: Plan & \"Notes\"\nAuthor: Ann\n\nIntro *text*.\n\n# One\n\nBody <b>1</b>\n\n"
            "## Two\n\n- a\n- b\n\nSetext\n---\n\n# Three\n",
            0, OPML_FORMAT),
        &title);
    EXPECT_EQ(title, "Plan & \"Notes\"");
    // Must be fatal: the loop below indexes the eight expected rows by the size of o.
    ASSERT_EQ(o.size(), 8);
    const QList<std::tuple<int, const char*, const char*>> expected = {
        {1, "Preamble", "Intro *text*."},
        {1, "One", "Body <b>1</b>"},
        {2, "Two", "- a\n- b"},
        {2, "Setext", ""},
        {1, "Three", ""},
        {1, "Metadata", ""},
        {2, "title", "Plan & \"Notes\""},
        {2, "author", "Ann"},
    };
    for (int i = 0; i < o.size(); ++i) {
        EXPECT_EQ(o[i].depth, std::get<0>(expected[i])) << i;
        EXPECT_EQ(o[i].text, std::get<1>(expected[i])) << i;
        EXPECT_EQ(o[i].note, std::get<2>(expected[i])) << i;
    }
}

// XML 1.0 forbids most control characters and U+FFFF even when escaped, so the writer has to drop
// or replace them, not just escape the markup.
TEST(MmdOpml, StaysWellFormedOnHostileText) {
    QByteArray text("# A \x01\x02 <&> \"q\"\n\nbad \xff\xfe bytes \xef\xbf\xbf\x0b and ]]> -->\n");
    // Appended separately because a QByteArray built from a literal stops at its first NUL.
    text.append('\0');
    text.append("\n# B\n");
    const QList<Outline> o = outlines(markdown_to_string(text, 0, OPML_FORMAT));
    // Finding "B" as a second outline shows that the NUL before it does not end the text.
    ASSERT_EQ(o.size(), 2);
    // Only the two ends are compared, which leaves open what becomes of the control characters
    // between them.
    EXPECT_TRUE(o[0].text.startsWith("A ")) << o[0].text.toStdString();
    EXPECT_TRUE(o[0].text.endsWith("<&> \"q\""));
    EXPECT_TRUE(o[0].note.contains("]]> -->"));
    EXPECT_EQ(outlines(markdown_to_string("just text", 0, OPML_FORMAT)).size(), 1);
}

// "Deep" (level 4) and "Back" (level 2) share one list under "Four": a skipped level opens one
// list, not several. An explicit label such as [t2] becomes the id; otherwise it comes from the
// visible text, so "Three [link](x) `c`" gives "threelinkc" without the link target.
TEST(MmdTableOfContents, NestedLinksToTheHeadingIds) {
    const QByteArray text =
        "# One\n\ntext\n\n## Two [t2]\n\n### Three [link](x) `c`\n\n# Four\n\n#### Deep\n\n"
        "## Back\n\n> # Quoted\n";
    const QString toc = render(text, 0, TOC_FORMAT);
    EXPECT_EQ(toc,
              "<div class=\"TOC\">\n\n<ul>\n"
              "<li><a href=\"#one\">One</a>\n<ul>\n"
              "<li><a href=\"#t2\">Two</a>\n<ul>\n"
              "<li><a href=\"#threelinkc\">Three link <code>c</code></a></li>\n</ul>\n</li>\n"
              "</ul>\n</li>\n"
              "<li><a href=\"#four\">Four</a>\n<ul>\n"
              "<li><a href=\"#deep\">Deep</a></li>\n"
              "<li><a href=\"#back\">Back</a></li>\n</ul>\n</li>\n"
              "<li><a href=\"#quoted\">Quoted</a></li>\n"
              "</ul>\n</div>\n");
    // The ids are the ones the HTML gives the headings.
    const QString page = render(text, EXT_SNIPPET | EXT_NOTES, HTML_FORMAT);
    for (const char* id : {"one", "t2", "threelinkc", "four", "deep", "back", "quoted"})
        EXPECT_TRUE(page.contains(QStringLiteral("id=\"%1\"").arg(id))) << id;
    // Without headings the result is empty, not a wrapper around an empty list.
    EXPECT_EQ(render("no headings", 0, TOC_FORMAT), "");
}

TEST(MmdRtf, ReadableDocumentStructure) {
    const QString rtf = render(
        "Title: T\n\n# Héllo {x} [hid]\n\n- *a*\n- **b**\n\n> q\n\n| h |\n|---|\n| c |\n\n"
        "n[^1] [l](http://x)\n\n[^1]: note\n",
        EXT_NOTES, RTF_FORMAT);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi")) << rtf.toStdString();
    EXPECT_TRUE(rtf.endsWith("}\n"));
    for (const char* piece :
         {"{\\info{\\title T}}", "\\b\\fs36 H\\u233?llo \\{x\\}\\par}", "\\bullet\\tab {\\i a}",
          "\\li720\\sa180 q\\par}", "\\trowd", "\\pard\\intbl\\b h\\b0\\cell", "{\\super 1}",
          "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt l}}", "1.\\tab note"})
        EXPECT_TRUE(rtf.contains(QString::fromUtf8(piece))) << piece << "\n" << rtf.toStdString();
    // Group braces must balance. The plain counts include escaped braces, so these are taken out
    // on both sides; the heading's {x} adds one to each and cancels.
    EXPECT_EQ(rtf.count('{'), rtf.count('}') + rtf.count("\\{") - rtf.count("\\}"));
}

TEST(MmdBadInput, EmptyTextAndUnknownFormatGiveNothing) {
    EXPECT_TRUE(markdown_to_string(QByteArray(), EXT_SNIPPET, HTML_FORMAT).isEmpty());
    // A format number without a renderer gives empty output and does not fall back to HTML.
    EXPECT_TRUE(markdown_to_string("# x", EXT_SNIPPET, 3).isEmpty());
}

TEST(MmdBadInput, InvalidUtf8AndControlBytesComeOutAsValidUtf8) {
    // Covers a byte that is never valid (FF), a lead byte without its continuation (C3), a cut
    // three-byte sequence (E2 82) and an encoded surrogate (ED A0 80), plus CRLF and lone CR line
    // ends.
    QByteArray text("# T\xff [a\xc3]\n\ntext \xe2\x82 and \xed\xa0\x80 surrogate\r\nCR line\rend ");
    text.append('\0');
    for (int format : {int(HTML_FORMAT), int(OPML_FORMAT), int(TOC_FORMAT), int(RTF_FORMAT)}) {
        const QByteArray out = markdown_to_string(text, EXT_SNIPPET | EXT_NOTES, format);
        EXPECT_FALSE(out.isEmpty()) << format;
        // An invalid sequence would decode to U+FFFD and encode back as EF BF BD, so the bytes
        // would no longer match.
        EXPECT_EQ(QString::fromUtf8(out).toUtf8(), out) << format;  // round trip: valid UTF-8
    }
    const QString page = render(text, EXT_SNIPPET, HTML_FORMAT);
    // The bad byte in the heading text becomes one U+FFFD, while the one in the label leaves no
    // trace in the id.
    EXPECT_TRUE(page.startsWith(QString::fromUtf8("<h1 id=\"a\">T\uFFFD</h1>")))
        << page.toStdString();
    // Each broken sequence, and the final NUL, yields a single U+FFFD whatever its byte count.
    // Both kinds of line end come out as a line feed.
    EXPECT_TRUE(
        page.contains(QString::fromUtf8("text \uFFFD and \uFFFD surrogate\n"
                                        "CR line\nend \uFFFD")))
        << page.toStdString();
}

TEST(MmdBadInput, UnterminatedConstructsRenderTheRest) {
    struct Case {
        const char* text;
        unsigned long flags;
        const char* contains;
    };
    // An unclosed fence takes the remaining lines as code, so its "#" line stays literal. An
    // unclosed div or critic mark must not swallow the heading after it, and the unfinished note
    // reference stays as typed.
    for (const Case& c : {
             Case{"```\nnever closed\n# not a heading", 0, "# not a heading"},
             Case{"<div markdown=\"1\">\n*open*\n\n# Heading", EXT_PROCESS_HTML,
                  "<h1 id=\"heading\">Heading</h1>"},
             Case{"{++ never closed\n\n# After", EXT_CRITIC, "<h1 id=\"after\">After</h1>"},
             Case{"a[^1] and [^", EXT_NOTES, " and [^</p>"},
         }) {
        const QString out = render(c.text, EXT_SNIPPET | c.flags, HTML_FORMAT);
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.contains)))
            << c.text << " -> " << out.toStdString();
    }
    EXPECT_EQ(render("Title: only metadata, no body", EXT_SNIPPET, HTML_FORMAT), "");
}

TEST(MmdBadInput, HugeLinesAndDeepNestingStayFast) {
    // Ten bytes repeated 102,400 times, or 1,024,000 bytes without a line break.
    const QByteArray longLine = QByteArray("word *em* ").repeated(100 * 1024);  // ~1 MB line
    const QByteArray quotes = QByteArray("> ").repeated(20000) + "# deep";
    const QByteArray lists = [] {
        QByteArray t;
        // Item i is indented by 2i spaces, so each nests in the one before. The 1,500 lines add up
        // to about 2.25 MB, nearly all indentation.
        for (int i = 0; i < 1500; ++i) t += QByteArray(i * 2, ' ') + "- x\n";
        return t;
    }();
    // Openers without closers: a parser that searches to the end of the text for each one would do
    // quadratic work.
    const QByteArray markers = QByteArray("{++").repeated(100000) +
                               QByteArray("{~~").repeated(100000) +
                               QByteArray("<div markdown=\"1\">\n").repeated(20000);
    // Marks nested in marks of their kind, some left open.
    const QByteArray nested = QByteArray("{++a {++b++} {~~c {~~d~>e~~}~>").repeated(50000) +
                              QByteArray("{--").repeated(50000) + QByteArray("--}").repeated(50000);
    const unsigned long all = EXT_SNIPPET | EXT_NOTES | EXT_SMART | EXT_PROCESS_HTML | EXT_CRITIC;
    // Twenty conversions, five texts in four formats. The table of contents may be empty because
    // some texts, such as the long line, have no heading.
    for (const QByteArray* text : {&longLine, &quotes, &lists, &markers, &nested}) {
        for (int format : {int(HTML_FORMAT), int(OPML_FORMAT), int(TOC_FORMAT), int(RTF_FORMAT)})
            EXPECT_FALSE(markdown_to_string(*text, all, format).isEmpty() && format != TOC_FORMAT)
                << format;
    }
    // Content below 20,000 quote levels must still be rendered, not cut off at some depth.
    EXPECT_TRUE(render(quotes, all, HTML_FORMAT).contains("<h1 id=\"deep\">deep</h1>"));
}
