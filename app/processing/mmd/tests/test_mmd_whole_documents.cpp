// A document that uses every construct: its HTML is well-formed, and hostile or huge text stays
// linear.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <QElapsedTimer>
#include <QStringList>

#include "app/processing/mmd/tests/MmdTestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace mmdtest;

namespace {

const char* const kEveryConstruct =
    "Title: Every construct\nQuotes Language: french\n\n"
    "*[HTML]: Hyper Text Markup Language\n\n"
    "# Part One of [%title] [one]\n\n"
    "See [Part Two][], [the first part][one] and [Part Two]; as [#doe] and [p. 23][#doe] say, "
    "a [?term] in HTML, x^2 and H~2~O, $e^{i\\pi} < 1$ and \\\\(a_1\\\\), \"quoted\", with "
    "notes[^n][^an *inline* note] and a [link][pic].\n\n"
    "Term\n: The *first* definition.\n:   A second one\n\n    with a paragraph.\n\n"
    "| Item | Cost | Note |\n| Group || Sub |\n|:-----|-----:|:----:|\n"
    "| Tea | 2 | x |\n| Wide || y |\n\n| Cake | 3 | z |\n[Prices][prices]\n\n"
    "Name\tValue\n----\t-----\na\t1\n\n"
    "![Picture][pic]\n\n$$\nx = \\sum_k k\n$$\n\n"
    "Part Two\n========\n\n"
    "<div markdown=\"1\">*inside*</div>\n\n"
    "[^n]: A note with `code`.\n"
    "[#doe]: John Doe. *Book*. 2006.\n"
    "[?term]: The meaning of the term.\n"
    "[pic]: img/a.png \"Picture\" width=40px class=photo onclick=\"x()\"\n";

struct XmlErrors {
    QStringList messages;
};

void collectError(void* context, xmlErrorPtr error) {
    static_cast<XmlErrors*>(context)->messages.append(QString::fromUtf8(error->message).trimmed());
}

// Parses the fragment as XML inside one root element; the error messages, none when it is
// well-formed.
QStringList xmlErrors(const QString& fragment) {
    const QByteArray xml = "<root>" + fragment.toUtf8() + "</root>";
    XmlErrors errors;
    xmlSetStructuredErrorFunc(&errors, collectError);
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "layer.html", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOWARNING);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc && errors.messages.isEmpty()) errors.messages.append("not parsed");
    if (doc) xmlFreeDoc(doc);
    return errors.messages;
}

}  // namespace

TEST(MmdWholeDocuments, EveryConstructGivesWellFormedHtml) {
    const unsigned long flags = kPreview | mmd::EXT_SMART | mmd::EXT_PROCESS_HTML;
    const QString out = html(QString::fromUtf8(kEveryConstruct), flags);
    EXPECT_EQ(xmlErrors(out), QStringList()) << out.toStdString();
    for (const char* piece :
         {"<dl>", "class=\"citation\">(p. 23, 1)</a>", "<div class=\"citations\">",
          "<div class=\"glossary\">", "<abbr title=\"Hyper Text Markup Language\">HTML</abbr>",
          "<a href=\"#parttwo\">Part Two</a>", "colspan=\"2\"", "</tbody>\n\n<tbody>",
          "<sup>2</sup>", "<span class=\"math\">\\(e^{i\\pi} &lt; 1\\)</span>", "id=\"prices\"",
          "class=\"photo\" />", "<em>inside</em>", "Part One of Every construct"}) {
        EXPECT_TRUE(out.contains(QString::fromUtf8(piece))) << piece << "\n" << out.toStdString();
    }
    EXPECT_FALSE(out.contains("onclick"));
    // The other outputs take the same text.
    for (int format : {int(mmd::OPML_FORMAT), int(mmd::RTF_FORMAT), int(mmd::TOC_FORMAT)})
        EXPECT_FALSE(mmd::markdown_to_string(kEveryConstruct, flags, format).isEmpty()) << format;
}

TEST(MmdWholeDocuments, HostileTextRendersInLinearTime) {
    // About 1 MB each: ordinary prose, and nothing but the characters that open the new syntax.
    QByteArray prose;
    while (prose.size() < 1024 * 1024)
        prose += "Some *prose* with a [link](u), `code`, \"quotes\" -- and more.\n\n# Heading\n\n";
    std::vector<QByteArray> hostile;
    for (const char* piece : {"[#",
                              "^",
                              "$",
                              "|",
                              "[",
                              "[%x]",
                              "$$",
                              "\\\\(",
                              "x~",
                              ": ",
                              "[^a ",
                              "[>(",
                              "[?(a) ",
                              "](u a=1 ",
                              "``a ",
                              "''",
                              "`x`{=",
                              "<!-- ",
                              "x^2.",
                              "1-",
                              ". . ",
                              "```\"",
                              "{{TOC}}\n# h\n"}) {
        QByteArray t;
        for (int i = 0; t.size() < 1024 * 1024; ++i) t += i % 64 == 63 ? "\n" : piece;
        hostile.push_back(t);
    }
    // One line of 1 MB: links with attributes between code spans that never close.
    QByteArray line;
    for (int i = 0; line.size() < 1024 * 1024; ++i)
        line += i % 2 ? "[a](u a=1) " : QByteArray(1 + i % 30, '`') + " ";
    hostile.push_back(line);
    QByteArray mixed;
    for (int i = 0; mixed.size() < 1024 * 1024; ++i)
        mixed += i % 7 == 0 ? "\n" : i % 3 == 0 ? "[#" : i % 3 == 1 ? "^$" : "|";
    hostile.push_back(mixed);

    const unsigned long flags = kPreview | mmd::EXT_SMART;
    // Costs on this thread's CPU clock, best of three: other processes do not count.
    const auto cost = [&](const QByteArray& text) {
        return testsupport::cpuCostOf([&](int) { (void)mmd::markdown_to_string(text, flags, mmd::HTML_FORMAT); }, 0, 3);
    };
    const int64_t normal = std::max<int64_t>(cost(prose), 20 * 1000 * 1000);
    for (const QByteArray& text : hostile) {
        EXPECT_FALSE(mmd::markdown_to_string(text, flags, mmd::HTML_FORMAT).isEmpty());
        const int64_t took = cost(text);
        // Quadratic work on 1 MB would take thousands of times as long.
        EXPECT_LT(took, 64 * normal)
            << text.left(8).constData() << ": " << took / 1000000 << " ms against " << normal / 1000000 << " ms";
    }
}

TEST(MmdWholeDocuments, DeeplyNestedEmphasisKeepsItsFootnotes) {
    const QByteArray text = QByteArray("*a ").repeated(30000) + "b[^1] [#c]" +
                            QByteArray(" d*").repeated(30000) + "\n\n[^1]: Note.\n\n[#c]: C.\n";
    const QString out =
        QString::fromUtf8(mmd::markdown_to_string(text, kPreview, mmd::HTML_FORMAT));
    EXPECT_TRUE(out.contains("b<a href=\"#fn:1\" id=\"fnref:1\"")) << out.right(300).toStdString();
    EXPECT_TRUE(out.contains("<li id=\"fn:1\">\n<p>Note."));
}

// A carriage return, a NUL, a control mark the layer uses itself, a broken UTF-8 byte and a
// sound two-byte letter, at every place of a line's first twenty bytes after its first.
TEST(MmdWholeDocuments, BytesThatNeedALookAreFoundWhereverTheyStand) {
    struct Byte {
        QByteArray text;
        QByteArray shown;
    };
    const Byte bytes[] = {
        {"\r", "\n"},
        {"\r\n", "\n"},
        {QByteArray(1, '\0'), "\xef\xbf\xbd"},
        {"\x1f", "\xef\xbf\xbd"},
        {"\xff", "\xef\xbf\xbd"},
        {"\xc3\x9f", "\xc3\x9f"},
    };
    for (const Byte& b : bytes) {
        for (int at = 1; at < 20; ++at) {
            const QByteArray before(at, 'a');
            const QByteArray after = "b" + QByteArray(9, 'c');
            const QByteArray out =
                mmd::markdown_to_string(before + b.text + after, kPreview, mmd::HTML_FORMAT);
            EXPECT_EQ(out, "<p>" + before + b.shown + after + "</p>\n")
                << b.text.toHex().constData() << " after " << at;
        }
    }
    // Old line ends end a line for the layer's own syntax too: the definition is taken.
    for (const char* end : {"\r", "\r\n"}) {
        for (int at = 1; at < 20; ++at) {
            const QByteArray before(at, 'a');
            EXPECT_EQ(
                mmd::markdown_to_string(before + end + "*[zz]: Z", kPreview, mmd::HTML_FORMAT),
                "<p>" + before + "</p>\n")
                << QByteArray(end).toHex().constData() << " after " << at;
        }
    }
    // Control marks written in a heading are text, never the layer's own label.
    for (int at = 1; at < 20; ++at) {
        const QByteArray before(at, 'a');
        EXPECT_EQ(
            mmd::markdown_to_string("# " + before + "\x1fzz\x1f" + "b", kPreview, mmd::HTML_FORMAT),
            "<h1 id=\"" + before + "zzb\">" + before + "\xef\xbf\xbdzz\xef\xbf\xbd" + "b</h1>\n")
            << "after " << at;
    }
}
