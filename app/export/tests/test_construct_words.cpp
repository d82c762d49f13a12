// The words of the page's less common constructs (marks, media fallbacks, forms and objects,
// lists numbered by letters inside table cells, a table wider than a sheet), exported as a script
// exports them ("Run export" on the session bus) in every format that writes the page, and read
// back by each format's judge: every word the preview shows is in the file, or the export fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/tests/ExportJudges.h"
#include "app/export/tests/RichTextTestSupport.h"
#include "app/export/tests/RunningVantry.h"
#include "app/processing/ProcessorChoice.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

using namespace exporttest;

const char* kPicture =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">"
    "<rect x=\"5\" y=\"5\" width=\"110\" height=\"70\" fill=\"#2a7\"/></svg>\n";

// Each construct holds its own word.
const char* kDocument =
    "# Constructs zqtitle\n\n"
    "Marks <mark>zqmark</mark> <del>zqdel</del> <ins>zqins</ins> <abbr "
    "title=\"zqabbrtitle\">zqabbr</abbr> "
    "<q>zqq</q> <cite>zqcite</cite> <dfn>zqdfn</dfn> <kbd>zqkbd</kbd> <sup>zqsup</sup> "
    "<sub>zqsub</sub>.\n\n"
    "<figure><img src=\"pic.svg\" alt=\"zqfigalt\" "
    "title=\"zqfigtitle\"><figcaption>zqfigcaption</figcaption></figure>\n\n"
    "<video src=\"none.mp4\" controls>zqvideofallback</video>\n\n"
    "<audio src=\"none.mp3\" controls>zqaudiofallback</audio>\n\n"
    "<object data=\"none.bin\" "
    "type=\"application/x-unknown-kind\"><p>zqobjectfallback</p></object>\n\n"
    "<iframe src=\"https://example.com/zqframe\" title=\"zqframetitle\"></iframe>\n\n"
    "<form><p>zqformpara</p><fieldset><legend>zqlegend</legend><label>zqlabel</label> "
    "<button type=\"button\">zqbutton</button> <textarea>zqtextarea</textarea> "
    "<select><option>zqoptone</option><option "
    "selected>zqopttwo</option></select></fieldset></form>\n\n"
    "<table><tr><td>Steps<ol type=\"a\"><li>zqalphaone</li><li>zqalphatwo</li></ol></td>"
    "<td><ol type=\"i\"><li>zqromanone</li><li>zqromantwo</li></ol></td></tr></table>\n\n"
    "| Left | Right |\n|:-----|------:|\n| zqcell with a note[^zqtablenote] | zqright |\n\n"
    "- zqitem with a note[^zqlistnote]\n\n"
    "[^zqtablenote]: zqtablenotetext\n\n[^zqlistnote]: zqlistnotetext\n\n"
    // A table far wider than a sheet.
    "| H0 | H1 | H2 | H3 | H4 | H5 | H6 | H7 | H8 | H9 |\n"
    "|----|----|----|----|----|----|----|----|----|----|\n"
    "| zqwidecolumn0kkkkkkkkkkkkkk | zqwidecolumn1kkkkkkkkkkkkkk | zqwidecolumn2kkkkkkkkkkkkkk | "
    "zqwidecolumn3kkkkkkkkkkkkkk | zqwidecolumn4kkkkkkkkkkkkkk |"
    " zqwidecolumn5kkkkkkkkkkkkkk | zqwidecolumn6kkkkkkkkkkkkkk | zqwidecolumn7kkkkkkkkkkkkkk | "
    "zqwidecolumn8kkkkkkkkkkkkkk | zqwidecolumn9kkkkkkkkkkkkkk |\n\n"
    "Last zqfinal.\n";

// The words every reader must find.
const QStringList kWords = QStringLiteral(
    "zqtitle zqmark zqdel zqins zqabbr zqq zqcite zqdfn zqkbd zqsup zqsub zqfigcaption "
    "zqvideofallback zqaudiofallback zqobjectfallback zqformpara zqlegend zqlabel "
    "zqbutton zqtextarea zqopttwo zqalphaone zqalphatwo zqromanone zqromantwo zqcell "
    "zqright zqtablenotetext zqitem zqlistnotetext zqfinal zqwidecolumn0kkkkkkkkkkkkkk "
    "zqwidecolumn5kkkkkkkkkkkkkk zqwidecolumn9kkkkkkkkkkkkkk")
        .split(u' ');

const QStringList kMediaFallbacks = {"zqvideofallback", "zqaudiofallback"};
// Word's export leaves form controls out (a form's other text stays).
const QStringList kFormControls = {"zqbutton", "zqtextarea", "zqopttwo"};

QList<QPair<QString, QByteArray>> entriesOf(const QString& path) {
    QList<QPair<QString, QByteArray>> parts;
    const QFileInfo info(path);
    if (info.isDir()) {
        for (const QFileInfo& f :
             QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            parts += entriesOf(f.absoluteFilePath());
        return parts;
    }
    const QByteArray bytes = readFile(path);
    if (bytes.startsWith("PK\x03\x04")) {
        if (auto reader = TWZipReader::zipReaderWithFile(path))
            reader->recurseWithBlock([&](TWZipReader& r, const QString& name, bool&) {
                parts << qMakePair(info.fileName() + ":" + name, r.extractCurrentEntry());
            });
        return parts;
    }
    return {qMakePair(info.fileName(), bytes)};
}

// The text a reader of the file gets, through the format's own judge.
QString readerText(const QString& type, const QString& path, const QString& judge) {
    if (type == "html") return textOfHTML(QString::fromUtf8(readFile(path)));
    if (type.endsWith("pdf"))
        return QString::fromUtf8(runTool("pdftotext", {"-raw", "-enc", "UTF-8", path, "-"}).out);
    if (type == "epub") {
        QString all;
        for (const auto& [name, bytes] : entriesOf(path))
            if (name.endsWith(".xhtml") && !name.endsWith("nav.xhtml"))
                all += textOfHTML(QString::fromUtf8(bytes)) + "\n";
        return all;
    }
    if (type == "docx") {
        const QJsonObject docx = pythonDocx(path);
        QStringList texts;
        for (const QJsonValue& p : docx.value("paragraphs").toArray()) texts << p["all"].toString();
        for (const QJsonValue& t : docx.value("tables").toArray())
            for (const QJsonValue& row : t.toArray())
                for (const QJsonValue& cell : row.toArray()) texts << cell.toString();
        for (const QJsonValue& n : docx.value("footnotes").toArray()) texts << n.toString();
        // A deletion is Word's tracked deletion, which Word shows struck through.
        static const QRegularExpression deleted(
            QStringLiteral("<w:delText[^>]*>([^<]*)</w:delText>"));
        for (const auto& [name, bytes] : entriesOf(path))
            if (name.endsWith("word/document.xml"))
                for (const QRegularExpressionMatch& m :
                     deleted.globalMatch(QString::fromUtf8(bytes)))
                    texts << m.captured(1);
        return texts.join('\n');
    }
    return textOfHTML(libreOfficeHTML(path, judge));
}

}  // namespace

TEST(ConstructWords, EveryFormatKeepsTheWordsThePreviewShows) {
    const QString source = scratchDir("construct-documents");
    const QString out = scratchDir("construct-exports");
    const QString judge = scratchDir("construct-judge");
    const QString document = writeFile(source + "/constructs.md", kDocument);
    writeFile(source + "/pic.svg", kPicture);
    RunningVantry vantry({document});
    ASSERT_TRUE(vantry.started()) << vantry.log().toStdString();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return vantry.frontWindowHeadings().contains("zqtitle"); },
                               std::chrono::seconds(120)));
    static const QRegularExpression space(QStringLiteral("\\s"));
    for (const char* type :
         {"html", "continuous pdf", "paginated pdf", "epub", "docx", "odt", "doc", "rtf"}) {
        SCOPED_TRACE(type);
        const QString extension = QString(type).endsWith("pdf") ? "pdf" : QString(type);
        const QString path = out + "/" + QString(type).replace(' ', '-') + "." + extension;
        const RunReply reply = vantry.exportTo(type, path);
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
        const QString read = readerText(type, path, judge).remove(space);
        QStringList missed;
        // The page plays media: their fallback text is for readers that cannot, which a
        // printed page is not asked to show.
        const bool printed = QString(type).endsWith("pdf");
        const bool word = QString(type) == "docx";
        for (const QString& w : kWords)
            if (!read.contains(w) && !(printed && kMediaFallbacks.contains(w)) &&
                !(word && kFormControls.contains(w)))
                missed << w;
        EXPECT_TRUE(missed.isEmpty()) << "missing " << missed.join(' ').toStdString() << "\n"
                                      << read.left(3000).toStdString();
        if (QString(type) == "odt" || QString(type) == "doc" || QString(type) == "rtf") {
            // The letters and roman numbers of the lists in the table, as a reader sees them.
            const QString shown = libreOfficePrintedText(path, judge, true);
            for (const char* numbered : {"\\ba\\.\\s*zqalphaone", "\\bb\\.\\s*zqalphatwo",
                                         "\\bi\\.\\s*zqromanone", "\\bii\\.\\s*zqromantwo"})
                EXPECT_TRUE(QRegularExpression(numbered).match(shown).hasMatch())
                    << numbered << "\n"
                    << shown.toStdString();
        }
    }
    RunReply reply;
    EXPECT_TRUE(vantry.quitAndWaitForExit(&reply));
}

namespace {

struct PageFixture {
    std::shared_ptr<exporttest::PageServices> page = std::make_shared<exporttest::PageServices>();
    MarkdownDocument document;
    QString dir = scratchDir("list-kinds");
    PageFixture() {
        VTSetExportServices(page);
        MultiMarkdown::VTInstallProcessorServices();
    }
    ~PageFixture() { VTSetExportServices(nullptr); }
    MarkdownExportController& controller() { return MarkdownExportController::sharedController(); }
};

}  // namespace

// Lists numbered by letters and roman numerals, on their own, from a later start, nested and
// in table cells: each rich-text format shows them as the page does, read by LibreOffice.
TEST(ConstructWords, RichTextListsKeepTheirKindOfNumber) {
    struct Case {
        const char* html;
        std::vector<const char*> shown;  // as printed, in order
    };
    const std::vector<Case> cases = {
        {"<ol type=\"a\"><li>zqa</li><li>zqb</li></ol>", {"a\\.\\s*zqa", "b\\.\\s*zqb"}},
        {"<ol type=\"I\" start=\"3\"><li>zqthree</li><li>zqfour</li></ol>",
         {"III\\.\\s*zqthree", "IV\\.\\s*zqfour"}},
        {"<ol type=\"A\"><li>zqouter<ol "
         "type=\"i\"><li>zqinner</li><li>zqinnertwo</li></ol></li></ol>",
         {"A\\.\\s*zqouter", "i\\.\\s*zqinner", "ii\\.\\s*zqinnertwo"}},
        {"<table><tr><td><ol type=\"a\" "
         "start=\"2\"><li>zqcellb</li><li>zqcellc</li></ol></td></tr></table>",
         {"b\\.\\s*zqcellb", "c\\.\\s*zqcellc"}},
        {"<ol><li>zqdigit</li></ol>", {"1\\.\\s*zqdigit"}},
    };
    PageFixture f;
    const QString judge = scratchDir("list-kinds-judge");
    int n = 0;
    for (const Case& c : cases) {
        f.page->body = QString::fromUtf8(c.html);
        f.page->page =
            "<html><head><title>Lists</title></head><body>" + f.page->body + "</body></html>";
        ++n;
        for (const char* format : {"rtf", "rtfd", "odt"}) {
            SCOPED_TRACE(std::string(c.html) + " as " + format);
            const QString path = f.dir + QStringLiteral("/case%1.").arg(n) + format;
            VTError error;
            const QUrl url = QUrl::fromLocalFile(path);
            const bool ok = QString(format) == "rtf"
                                ? f.controller().exportRTFFromDocument(f.document, url, &error)
                            : QString(format) == "rtfd"
                                ? f.controller().exportRTFDFromDocument(f.document, url, &error)
                                : f.controller().exportODTFromDocument(f.document, url, &error);
            ASSERT_TRUE(ok) << error.message.toStdString();
            const QString printed = libreOfficePrintedText(
                QString(format) == "rtfd" ? path + "/TXT.rtf" : path, judge, true);
            qsizetype from = 0;
            for (const char* expected : c.shown) {
                // A label is a word of its own ("i." is not the end of "ii.").
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("\\b") + expected).match(printed, from);
                EXPECT_TRUE(m.hasMatch()) << expected << " in\n" << printed.toStdString();
                if (m.hasMatch()) from = m.capturedEnd();
            }
        }
    }
}

// A list the page starts at the largest number there is counts on past it in its own kind:
// the label the RTF export writes for each item.
TEST(ConstructWords, ListFromTheLargestStartCountsOn) {
    PageFixture f;
    f.page->body = QStringLiteral("<ol type=\"a\" start=\"2147483647\"><li>zqlast</li><li>zqover</li></ol>"
                                  "<ol type=\"i\" start=\"2147483647\"><li>zqr</li><li>zqrr</li></ol>");
    f.page->page = "<html><head><title>Lists</title></head><body>" + f.page->body + "</body></html>";
    const QString path = f.dir + QStringLiteral("/largest.rtf");
    VTError error;
    ASSERT_TRUE(f.controller().exportRTFFromDocument(f.document, QUrl::fromLocalFile(path), &error))
        << error.message.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    for (const char* label : {"{\\listtext\\tab fxshrxw.\\tab}", "{\\listtext\\tab fxshrxx.\\tab}",
                              "{\\listtext\\tab 2147483647.\\tab}", "{\\listtext\\tab 2147483648.\\tab}"})
        EXPECT_TRUE(rtf.contains(label)) << label << " in\n" << rtf.toStdString();
}

// What the Word export is handed: forms and objects as plain blocks around their content, and
// nothing else changed (a comment, an attribute value, the text of a text area or a script that
// names them).
TEST(ConstructWords, WordPageKeepsFormAndObjectTextOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<form action=\"x\"><p>kept</p></form>", "<div><p>kept</p></div>"},
        {"<OBJECT data=\"a.bin\" title='a > b'><object data=\"b\"><p>inner</p></object></OBJECT>",
         "<div><div><p>inner</p></div></div>"},
        {"<!-- <form> --><p title=\"<form>\">t</p>", "<!-- <form> --><p title=\"<form>\">t</p>"},
        {"<textarea><form></textarea><script>'<object>'</script>",
         "<textarea><form></textarea><script>'<object>'</script>"},
        {"<formula>x</formula><objects>y</objects>", "<formula>x</formula><objects>y</objects>"},
        {"<p>a < form</p>", "<p>a < form</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTExportProcessing::formsAndObjectFallbacksAsBlocks(QString::fromUtf8(c.in))
                      .toStdString(),
                  c.out)
            << c.in;
}
