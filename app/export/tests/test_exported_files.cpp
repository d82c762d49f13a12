// Every export, made as a script makes it (Vantry started with the document, "Run export" on
// the session bus, then "Run quit"), read back by the format's own judge: epubcheck, qpdf and
// poppler, python-docx and LibreOffice, xmllint, unrtf. Every file is also searched for the
// preview's markers, the render's placeholders and the document folder's path.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include "app/document/TWZipReader.h"
#include "app/export/tests/ExportJudges.h"
#include "app/export/tests/RunningVantry.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPictures.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

using namespace exporttest;

QByteArray pngBytes() { return testsupport::pngBytes(8, 8, Qt::darkCyan); }

// A MultiMarkdown document with every construct the exports must carry.
const char* kFieldNotes = R"MD(Title: Field Notes
Author: Ada Writer
Date: 2024-03-04
Language: en

# Introduction

A paragraph with a footnote.[^one] And **strong** text.

[^one]: The footnote text.

| Name | Value | Note |
|------|-------|------|
| alpha | 1 | first |
| spanning cell || end |
[Measured values]

Apple
: A fruit that grows on trees.

Inline math $E = mc^2$ and display:

$$a^2 + b^2 = c^2$$

![Figure caption](figure.png)

```python
def hello():
    return "world"
```

- [ ] Open task
- [x] Done task

## Languages

Ελληνικά: Καλημέρα κόσμε.

日本語: こんにちは世界。

العربية: مرحبا بالعالم.
)MD";

// What a reader of the document must find, in this order (the table's caption may stand above
// or below it, so it is looked for on its own).
const QStringList kFieldNotesTexts = {
    "Introduction", "A paragraph with a footnote", "spanning cell", "Apple", "A fruit that grows on trees",
    "def hello",    "Open task",                   "Done task",     "Ελληνικά: Καλημέρα κόσμε",
    "こんにちは世界", "مرحبا بالعالم",               "The footnote text"};

// A technical document of about 200 KB: code examples with longer fences around fences, code in
// list items, HTML comments in code and outside, nested lists, headings inside HTML blocks.
QString technicalDocument() {
    QString text = QStringLiteral("Title: Technical Manual\n\n# Technical Manual\n");
    for (int i = 1; text.size() < 200000; ++i) {
        text += QStringLiteral(
                    "\n## Part %1: Things to know\n\n<div class=\"note\">\n\n### Note %1: inside a block\n\n</div>\n\n"
                    "Text of part %1, see [the next part](#part%2:thingstoknow).\n\n"
                    "1. First item\n   - nested item\n     - deeper item with `code %1`\n   - another nested\n\n"
                    "   ```js\n   // code inside a list item %1\n   var x = %1;\n   ```\n\n2. Second item\n\n"
                    "````markdown\nAn example of a fence:\n\n```html\n<!-- a comment in code %1 -->\n<p>hi</p>\n```\n````\n\n"
                    "~~~~~\n```\n~~~\ninner %1\n~~~\n```\n~~~~~\n\n"
                    "```html\n<!-- another comment %1 -->\n<div>%1</div>\n```\n\n<!-- a comment of the text %1 -->\n\n"
                    "Links that lead nowhere in a book: [the page itself](#), [a missing place](#no-place-%1), "
                    "[another file](other.md), [a file here](file:///etc/hosts).\n\n"
                    "Closing paragraph %1 with more words to make the part longer and longer.\n")
                    .arg(i)
                    .arg(i + 1);
    }
    return text;
}

// The fenced code blocks of a Markdown text as written, indentation included: a fence of three
// or more backticks or tildes closes with a line of the same character, at least as long.
QStringList fencedBlocks(const QString& text) {
    QStringList blocks;
    const QStringList lines = text.split('\n');
    static const QRegularExpression open(QStringLiteral("^(`{3,}|~{3,})"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = open.match(lines[i].trimmed());
        if (!m.hasMatch()) continue;
        const QString fence = m.captured(1);
        QString block = lines[i] + '\n';
        qsizetype j = i + 1;
        for (; j < lines.size(); ++j) {
            block += lines[j] + '\n';
            const QString t = lines[j].trimmed();
            if (t.size() >= fence.size() && t.count(fence.at(0)) == t.size()) break;
        }
        blocks << block;
        i = j;
    }
    return blocks;
}

// The file's bytes as a reader meets them: every entry of an archive, a PDF uncompressed, a
// folder's files.
QList<QPair<QString, QByteArray>> contentsOf(const QString& path, const QString& scratch) {
    QList<QPair<QString, QByteArray>> parts;
    const QFileInfo info(path);
    if (info.isDir()) {
        for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            parts += contentsOf(f.absoluteFilePath(), scratch);
        return parts;
    }
    const QByteArray bytes = readFile(path);
    if (bytes.startsWith("PK\x03\x04")) {
        auto reader = TWZipReader::zipReaderWithFile(path);
        if (reader)
            reader->recurseWithBlock([&](TWZipReader& r, const QString& name, bool&) {
                parts << qMakePair(info.fileName() + ":" + name, r.extractCurrentEntry());
            });
        return parts;
    }
    if (bytes.startsWith("%PDF")) return {qMakePair(info.fileName(), uncompressedPDF(path, scratch))};
    return {qMakePair(info.fileName(), bytes)};
}

// Nothing of the preview or of this machine in what was exported.
void expectNothingOfThePreview(const QString& path, const QString& documentFolder, const QString& scratch) {
    static const QRegularExpression placeholder(
        QStringLiteral("VT(?:CODEBLOCK|HTMLCOMMENT|MATHINLINE|MATHBLOCK|SCRIPPET|SPACE)-[0-9]"));
    for (const auto& [name, bytes] : contentsOf(path, scratch)) {
        const QString text = QString::fromUtf8(bytes);
        const QRegularExpressionMatch m = placeholder.match(text);
        EXPECT_FALSE(m.hasMatch()) << name.toStdString() << " holds the placeholder " << m.captured().toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("diff-marker"))) << name.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("vantry-page:"))) << name.toStdString();
        EXPECT_FALSE(bytes.contains(documentFolder.toUtf8())) << name.toStdString() << " names the document's folder";
        EXPECT_FALSE(text.contains(QString::fromLatin1(QUrl::toPercentEncoding(documentFolder, "/"))))
            << name.toStdString() << " names the document's folder";
    }
}

// Each of `texts` in `haystack`, in this order.
void expectInOrder(const QString& haystack, const QStringList& texts, const std::string& where) {
    qsizetype at = 0;
    for (const QString& t : texts) {
        const qsizetype found = haystack.indexOf(t, at);
        EXPECT_GE(found, 0) << where << ": \"" << t.toStdString() << "\" missing or out of order";
        if (found >= 0) at = found + t.size();
    }
}

QString zipEntry(const QString& archive, const QString& name) {
    auto reader = TWZipReader::zipReaderWithFile(archive);
    return reader ? QString::fromUtf8(reader->extractFile(name).value_or(QByteArray())) : QString();
}

struct Exported {
    QString type;  // as "Run export" names it
    QString fileName;
};

const std::vector<Exported> kAllTypes = {
    {"markdown", "notes.md"},     {"html", "notes.html"},        {"continuous pdf", "notes-continuous.pdf"},
    {"paginated pdf", "notes.pdf"}, {"epub", "notes.epub"},      {"docx", "notes.docx"},
    {"odt", "notes.odt"},         {"doc", "notes.doc"},          {"rtf", "notes.rtf"},
    {"opml", "notes.opml"},       {"textbundle", "notes.textbundle"}, {"textpack", "notes.textpack"}};

class ExportedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        source = scratchDir("documents");
        out = scratchDir("exports");
        judge = scratchDir("judge");
    }
    // Starts Vantry with the document; false (and a failure) when it does not come up.
    bool start(const QString& name, const QByteArray& text) {
        document = writeFile(source + "/" + name, text);
        vantry = std::make_unique<RunningVantry>(QStringList{document});
        EXPECT_TRUE(vantry->started()) << vantry->log().toStdString();
        return vantry->started();
    }
    QString exportAs(const Exported& e) {
        const QString target = out + "/" + e.fileName;
        const RunReply reply = vantry->exportTo(e.type, target);
        EXPECT_TRUE(reply.answered) << e.type.toStdString();
        EXPECT_FALSE(reply.isError) << e.type.toStdString() << ": " << reply.error.toStdString() << "\n"
                                    << (reply.isError ? vantry->log().toStdString() : std::string());
        EXPECT_TRUE(QFileInfo::exists(target)) << e.type.toStdString();
        return target;
    }
    // Every script ends so: Vantry answers and exits.
    void quit() {
        RunReply reply;
        EXPECT_TRUE(vantry->quitAndWaitForExit(&reply)) << vantry->log().toStdString();
        EXPECT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
    }

    QString source, out, judge, document;
    std::unique_ptr<RunningVantry> vantry;
};

}  // namespace

TEST_F(ExportedFiles, AMultiMarkdownDocumentInEveryFormatPassesItsJudge) {
    writeFile(source + "/figure.png", pngBytes());
    // Saved once more after it opened, as a writer does: the preview marks the change.
    ASSERT_TRUE(start("field-notes.md", QByteArray(kFieldNotes).replace("## Languages", "## Languages draft")));
    writeFile(document, kFieldNotes);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const QString headings = vantry->frontWindowHeadings();
            return headings.contains("Languages") && !headings.contains("draft");
        },
        std::chrono::seconds(120)))
        << vantry->frontWindowHeadings().toStdString();
    const QString expectedMarkdown = QString::fromUtf8(kFieldNotes).replace("](figure.png)", "](notes_assets/figure.png)");

    for (const Exported& e : kAllTypes) {
        SCOPED_TRACE(e.type.toStdString());
        const QString path = exportAs(e);
        expectNothingOfThePreview(path, source, judge);
        if (e.type == "markdown") {
            EXPECT_EQ(QString::fromUtf8(readFile(path)), expectedMarkdown);
            EXPECT_EQ(readFile(out + "/notes_assets/figure.png"), pngBytes());
        } else if (e.type == "html") {
            EXPECT_EQ(xmllintProblems(path, true).join(u'\n').toStdString(), "");
            const QString page = QString::fromUtf8(readFile(path));
            expectInOrder(textOfHTML(page), kFieldNotesTexts, "html");
            EXPECT_TRUE(page.contains("<html lang=\"en\">")) << page.left(200).toStdString();
            // The page shows its picture from where it was saved.
            const QRegularExpressionMatch img = QRegularExpression("<img src=\"([^\"]+)\"").match(page);
            ASSERT_TRUE(img.hasMatch());
            EXPECT_EQ(readFile(out + "/" + QUrl::fromPercentEncoding(img.captured(1).toUtf8())), pngBytes());
        } else if (e.type.endsWith("pdf")) {
            QString report;
            EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
            const QString text = pdftotext(path);
            expectInOrder(text, kFieldNotesTexts, e.type.toStdString());
            EXPECT_TRUE(text.contains("Measured values"));
            const auto info = pdfinfo(path);
            EXPECT_EQ(info.value("Title"), "Field Notes");
            EXPECT_EQ(info.value("Author"), "Ada Writer");
            // The footnote link jumps inside the file.
            const QByteArray raw = uncompressedPDF(path, judge);
            EXPECT_TRUE(raw.contains("/GoTo") || raw.contains("/Dest /")) << "no link inside the PDF";
            EXPECT_FALSE(raw.contains("/URI")) << "a link leaves the PDF";
        } else if (e.type == "epub") {
            const EpubVerdict verdict = epubcheck(path);
            EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
            expectInOrder(textOfHTML(zipEntry(path, "OEBPS/content.xhtml")), kFieldNotesTexts, "epub");
        } else if (e.type == "docx") {
            const QJsonObject docx = pythonDocx(path);
            QStringList styled, texts;
            for (const QJsonValue& p : docx.value("paragraphs").toArray()) {
                styled << p["style"].toString() + ": " + p["text"].toString();
                texts << p["text"].toString();
            }
            const QString all = styled.join('\n');
            EXPECT_TRUE(all.contains("Heading 1: Introduction")) << all.toStdString();
            EXPECT_TRUE(all.contains("Heading 2: Languages")) << all.toStdString();
            EXPECT_TRUE(all.contains(QRegularExpression("Caption: (Table \\d+: )?Measured values"))) << all.toStdString();
            EXPECT_TRUE(all.contains("☐ Open task") && all.contains("☑ Done task")) << all.toStdString();
            ASSERT_EQ(docx.value("tables").toArray().size(), 1);
            const QJsonArray rows = docx.value("tables").toArray().at(0).toArray();
            ASSERT_EQ(rows.size(), 3);
            EXPECT_EQ(rows.at(2).toArray().at(0).toString(), "spanning cell");
            EXPECT_EQ(docx.value("footnotes").toArray().size(), 1);
            EXPECT_TRUE(docx.value("footnotes").toArray().at(0).toString().contains("The footnote text"));
            EXPECT_EQ(docx.value("title").toString(), "Field Notes");
            EXPECT_EQ(docx.value("author").toString(), "Ada Writer");
            QStringList outsideTables = kFieldNotesTexts.mid(0, kFieldNotesTexts.size() - 1);  // notes are elsewhere
            outsideTables.removeAll("spanning cell");
            expectInOrder(texts.join('\n'), outsideTables, "docx");
        }
        if (e.type == "docx" || e.type == "odt" || e.type == "doc" || e.type == "rtf") {
            // LibreOffice opens it and finds the headings, the table with its spanning cell, the
            // caption, the footnote's text, the task states.
            const QString html = libreOfficeHTML(path, judge);
            ASSERT_FALSE(html.isEmpty()) << "LibreOffice cannot open the " << e.type.toStdString();
            const QString text = textOfHTML(html);
            expectInOrder(text, kFieldNotesTexts, "LibreOffice reading the " + e.type.toStdString());
            EXPECT_TRUE(text.contains("Measured values"));
            EXPECT_TRUE(html.contains(QRegularExpression("<h1[^>]*>.*Introduction", QRegularExpression::DotMatchesEverythingOption)))
                << html.toStdString();
            EXPECT_TRUE(html.contains(QRegularExpression("colspan=\"?2")));
            EXPECT_TRUE(text.contains("☐ Open task") && text.contains("☑ Done task")) << text.toStdString();
            if (e.type != "rtf") {
                EXPECT_TRUE(html.contains("Ada Writer")) << "no author";
            }
        }
        if (e.type == "rtf") {
            const QString rtf = QString::fromLatin1(readFile(path));
            // The heading is larger than the text and stands on a heading style.
            const auto sizeOf = [&rtf](const QString& text) {
                const QRegularExpressionMatch m =
                    QRegularExpression("\\\\fs(\\d+)[^{}]* " + QRegularExpression::escape(text)).match(rtf);
                return m.hasMatch() ? m.captured(1).toInt() : 0;
            };
            EXPECT_GT(sizeOf("Introduction"), sizeOf("A paragraph with a footnote.")) << rtf.toStdString();
            EXPECT_TRUE(rtf.contains(QRegularExpression("\\\\s1\\\\outlinelevel0[^\\n]*Introduction")));
            EXPECT_TRUE(rtf.contains("{\\info")) << "no document information";
            EXPECT_TRUE(rtf.contains("{\\title Field Notes}") && rtf.contains("{\\author Ada Writer}"));
            const QString read = unrtfHTML(path, judge);
            expectInOrder(textOfHTML(read), {"Introduction", "A paragraph with a footnote", "spanning cell", "Done task"},
                          "unrtf");
            // The note's mark is the reader's own number: nothing of the page's "[1]" is left.
            EXPECT_EQ(rtf.count("\\footnote"), 1) << rtf.toStdString();
            for (const QString& text : {textOfHTML(read), textOfHTML(libreOfficeHTML(path, judge))}) {
                EXPECT_FALSE(text.contains("1]")) << text.toStdString();
                EXPECT_FALSE(text.contains("[1")) << text.toStdString();
            }
        }
        if (e.type == "opml") {
            EXPECT_EQ(xmllintProblems(path, false).join(u'\n').toStdString(), "");
            const QString opml = QString::fromUtf8(readFile(path));
            EXPECT_TRUE(opml.contains("text=\"Introduction\"") && opml.contains("text=\"Languages\""));
            EXPECT_TRUE(opml.contains("```python&#10;def hello():&#10;    return &quot;world&quot;&#10;```"))
                << opml.toStdString();
        }
        if (e.type == "textbundle" || e.type == "textpack") {
            const QString text = e.type == "textbundle" ? QString::fromUtf8(readFile(path + "/text.md"))
                                                        : zipEntry(path, "notes.textbundle/text.md");
            EXPECT_EQ(text, QString::fromUtf8(kFieldNotes).replace("](figure.png)", "](assets/figure.png)"));
        }
    }
    quit();
}

TEST_F(ExportedFiles, ALongTechnicalDocumentKeepsItsCodeAndStructure) {
    const QString text = technicalDocument();
    ASSERT_TRUE(start("manual.md", text.toUtf8()));
    const QStringList blocks = fencedBlocks(text);
    ASSERT_GT(blocks.size(), 300);
    const int parts = int(text.count("## Part "));

    for (const Exported& e : kAllTypes) {
        if (e.type == "odt" || e.type == "doc" || e.type == "rtf" || e.type == "paginated pdf") continue;
        SCOPED_TRACE(e.type.toStdString());
        const QString path = exportAs(e);
        expectNothingOfThePreview(path, source, judge);
        if (e.type == "markdown") {
            EXPECT_EQ(QString::fromUtf8(readFile(path)), text);  // no transformation asked for
        } else if (e.type == "textbundle") {
            EXPECT_EQ(QString::fromUtf8(readFile(path + "/text.md")), text);
        } else if (e.type == "textpack") {
            EXPECT_EQ(zipEntry(path, "notes.textbundle/text.md"), text);
        } else if (e.type == "opml") {
            EXPECT_EQ(xmllintProblems(path, false).join(u'\n').toStdString(), "");
            // Every code block stands in the notes as written.
            const QString opml = QString::fromUtf8(readFile(path));
            qsizetype found = 0;
            for (const QString& block : blocks) {
                QString attribute = block.toHtmlEscaped();
                attribute.replace('\n', "&#10;");
                attribute.chop(5);  // the line end after the closing fence belongs to the note
                found += opml.contains(attribute) ? 1 : 0;
            }
            EXPECT_EQ(found, blocks.size());
        } else if (e.type == "epub") {
            const EpubVerdict verdict = epubcheck(path);
            EXPECT_TRUE(verdict.clean) << verdict.report.left(4000).toStdString();
        } else if (e.type == "continuous pdf") {
            QString report;
            EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
            QStringList closing;
            for (int i = 1; i <= parts; ++i) closing << QStringLiteral("Closing paragraph %1 ").arg(i);
            expectInOrder(pdftotext(path), closing, "continuous pdf");
        } else if (e.type == "html") {
            EXPECT_EQ(xmllintProblems(path, true).join(u'\n').toStdString(), "");
        } else if (e.type == "docx") {
            // Headings inside HTML blocks stay headings.
            const QJsonObject docx = pythonDocx(path);
            int notes = 0;
            for (const QJsonValue& p : docx.value("paragraphs").toArray())
                if (p["style"].toString() == "Heading 3" && p["text"].toString().startsWith("Note ")) ++notes;
            EXPECT_EQ(notes, parts);
        }
    }
    quit();
}

// The Markdown export cleans a messy text (straight quotes, a blank line after a heading and
// before a list, no empty link, no control character, no run of blank lines) and keeps code,
// maths with its delimiters and raw HTML exactly as written.
TEST_F(ExportedFiles, TheMarkdownExportCleansTheTextAndKeepsCodeMathsAndHTML) {
    const QByteArray messy =
        "# Heading\nText right \xE2\x80\x9C" "below\xE2\x80\x9D it.\n* one\n* two\n\n\n\n"
        "A [](http://empty.example/) gap\x01.\n\n"
        "Inline $x_\xE2\x80\x9C" "a\xE2\x80\x9D$ and \\(y \xE2\x80\x9Cq\xE2\x80\x9D\\) and\n\n"
        "$$z \xE2\x80\x9C" "d\xE2\x80\x9D$$\n\n\\[\n\\text{\xE2\x80\x9C" "e\xE2\x80\x9D}\n\\]\n\n"
        "```\ncode \xE2\x80\x9C" "quoted\xE2\x80\x9D\n```\n\n"
        "<div class=\xE2\x80\x9C" "keep\xE2\x80\x9D>raw \xE2\x80\x9C" "html\xE2\x80\x9D</div>\n\n"
        "A `span \xE2\x80\x9C" "as is\xE2\x80\x9D` here.\n";
    ASSERT_TRUE(start("messy.md", messy));
    const QString md = QString::fromUtf8(readFile(exportAs({"markdown", "messy-out.md"})));
    const QString source = QString::fromUtf8(messy);
    EXPECT_TRUE(md.contains("# Heading\n\nText right \"below\" it.\n\n* one\n* two")) << md.toStdString();
    EXPECT_FALSE(md.contains("[](")) << md.toStdString();
    EXPECT_FALSE(md.contains(QChar(1)));
    EXPECT_FALSE(md.contains("\n\n\n")) << md.toStdString();
    // What holds its meaning in its text is as the writer typed it.
    const auto between = [&source](const QString& from, const QString& to) {
        const qsizetype a = source.indexOf(from);
        return source.mid(a, source.indexOf(to, a + from.size()) + to.size() - a);
    };
    for (const QString& kept : {between("$x_", "$"), between("\\(y", "\\)"), between("$$z", "$$"),
                                between("\\[", "\\]"), between("```\ncode", "\n```"),
                                between("<div", "</div>"), between("`span", "`")})
        EXPECT_TRUE(md.contains(kept)) << kept.toStdString() << "\n" << md.toStdString();
    quit();
}

// What is code, HTML, maths or metadata is what the processor reads as such, not what looks
// like it: a backtick in an HTML block opens no code span, a list item's indented paragraph is
// no code block, three backticks before an info text with a backtick open no fence, and front
// matter is metadata too.
TEST_F(ExportedFiles, TheMarkdownExportKeepsWhatTheProcessorReadsAsCodeAndCleansTheRest) {
    const QString q1 = QString::fromUtf8("\xE2\x80\x9C"), q2 = QString::fromUtf8("\xE2\x80\x9D");
    struct Case {
        const char* name;
        QString text;
        QString cleaned;  // the text around, as cleaning leaves it
        QString kept;     // the construct, as written
    };
    const Case cases[] = {
        {"html-block.md", "<div class=" + q1 + "x" + q2 + ">\na `tick\n</div>\n\nA " + q1 + "quoted" + q2 + " word and `real code`.\n",
         "A \"quoted\" word and `real code`.", "<div class=" + q1 + "x" + q2 + ">\na `tick\n</div>"},
        {"list-item.md", "1. First " + q1 + "item" + q2 + "\n\n    continued " + q1 + "paragraph" + q2 + " of it\n\n    ```\n    fenced " + q1 + "code" + q2 + "\n    ```\n",
         "    continued \"paragraph\" of it", "    ```\n    fenced " + q1 + "code" + q2 + "\n    ```"},
        {"no-fence.md", "``` not`a fence\nText " + q1 + "after" + q2 + " it, and $m_" + q1 + "x" + q2 + "$.\n",
         "Text \"after\" it", "$m_" + q1 + "x" + q2 + "$"},
        {"front-matter.md", "---\ntitle: " + q1 + "T" + q2 + "\n---\n\n# Head\nText " + q1 + "a" + q2 + ".\n",
         "# Head\n\nText \"a\".", "---\ntitle: " + q1 + "T" + q2 + "\n---\n\n# Head"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start(c.name, c.text.toUtf8()));
        const QString md = QString::fromUtf8(readFile(exportAs({"markdown", QStringLiteral("out-%1").arg(c.name)})));
        EXPECT_TRUE(md.contains(c.cleaned)) << md.toStdString();
        EXPECT_TRUE(md.contains(c.kept)) << md.toStdString();
        quit();
    }
}

TEST_F(ExportedFiles, AnEmptyDocumentExportsToEveryFormat) {
    ASSERT_TRUE(start("empty.md", QByteArray()));
    for (const Exported& e : kAllTypes) {
        SCOPED_TRACE(e.type.toStdString());
        const QString path = exportAs(e);
        expectNothingOfThePreview(path, source, judge);
        if (e.type == "epub") {
            const EpubVerdict verdict = epubcheck(path);
            EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
        } else if (e.type.endsWith("pdf")) {
            QString report;
            EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
        } else if (e.type == "html") {
            EXPECT_EQ(xmllintProblems(path, true).join(u'\n').toStdString(), "");
        } else if (e.type == "opml") {
            EXPECT_EQ(xmllintProblems(path, false).join(u'\n').toStdString(), "");
        } else if (e.type == "markdown") {
            EXPECT_EQ(readFile(path), QByteArray());
        } else if (e.type == "docx" || e.type == "odt" || e.type == "doc") {
            EXPECT_FALSE(libreOfficeHTML(path, judge).isEmpty()) << "LibreOffice cannot open the " << e.type.toStdString();
        }
    }
    quit();
}

TEST_F(ExportedFiles, FiveThousandParagraphsArriveWholeAndInOrder) {
    QString text;
    QStringList paragraphs;
    for (int i = 1; i <= 5000; ++i) paragraphs << QStringLiteral("Paragraph number %1 of the long document.").arg(i);
    text = paragraphs.join("\n\n") + "\n";
    ASSERT_TRUE(start("long.md", text.toUtf8()));
    for (const Exported& e : kAllTypes) {
        if (e.type != "continuous pdf" && e.type != "paginated pdf" && e.type != "epub" && e.type != "docx") continue;
        SCOPED_TRACE(e.type.toStdString());
        const QString path = exportAs(e);
        QString read;
        if (e.type.endsWith("pdf")) {
            QString report;
            EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
            read = pdftotext(path);
        } else if (e.type == "epub") {
            const EpubVerdict verdict = epubcheck(path);
            EXPECT_TRUE(verdict.clean) << verdict.report.left(4000).toStdString();
            read = textOfHTML(zipEntry(path, "OEBPS/content.xhtml"));
        } else {
            QStringList texts;
            for (const QJsonValue& p : pythonDocx(path).value("paragraphs").toArray()) texts << p["text"].toString();
            read = texts.join('\n');
        }
        // Each paragraph whole (a number followed by its words, never cut off), all in order.
        QStringList marks;
        for (int i = 1; i <= 5000; ++i) marks << QStringLiteral("number %1 of").arg(i);
        expectInOrder(read.simplified(), marks, e.type.toStdString());
    }
    quit();
}

// Words "<prefix>1 <prefix>2 ..." joined by `separator`, just longer than `length`.
QString wordsLongerThan(const char* prefix, qsizetype length, QChar separator = u' ') {
    QString text;
    for (int i = 1; text.size() <= length; ++i) {
        if (!text.isEmpty()) text += separator;
        text += QLatin1String(prefix) + QString::number(i);
    }
    return text;
}

// A code line of more than a million characters, a callout whose title and paragraph are
// longer than a thousand and a hundred thousand, and a link whose address is longer than a
// hundred thousand: the Word file holds each of them whole, as python-docx reads it.
TEST_F(ExportedFiles, WordKeepsLongCodeCalloutsAndLinksWhole) {
    const QString code = wordsLongerThan("k", 1000000, u',');
    const QString title = wordsLongerThan("t", 1000);
    const QString paragraph = wordsLongerThan("p", 100000);
    const QString url = "https://example.com/far?q=" + wordsLongerThan("u", 100000, u'-');
    const QString text = "# Long\n\n```text\n" + code + "\nshort line\n```\n\n> [!note] " + title + "\n> " + paragraph +
                         "\n\nA [far link](" + url + ") here.\n";
    ASSERT_TRUE(start("long-parts.md", text.toUtf8()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return vantry->frontWindowHeadings().contains("Long"); },
                                       std::chrono::seconds(120)));
    const QString path = exportAs({"docx", "long-parts.docx"});
    const QJsonObject docx = pythonDocx(path);
    QStringList texts;
    for (const QJsonValue& p : docx.value("paragraphs").toArray()) texts << p["all"].toString();
    ASSERT_FALSE(texts.isEmpty()) << "python-docx cannot read the file";
    const QString all = texts.join('\n');
    EXPECT_FALSE(all.contains("[truncated]"));
    EXPECT_TRUE(all.contains(code + "\nshort line")) << "the code line is not whole";
    // The title follows the callout's icon.
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [&](const QString& p) { return p.endsWith(" " + title); }))
        << "the callout's title is not whole";
    EXPECT_TRUE(texts.contains(paragraph)) << "the callout's paragraph is not whole";
    EXPECT_TRUE(all.contains("A far link here.")) << all.right(200).toStdString();
    EXPECT_EQ(docx.value("links").toArray().size(), 1);
    EXPECT_TRUE(docx.value("links").toArray().first().toString() == url) << "the link's address is not whole";
    quit();
}

// Whether any pixel of the picture is red (the colour of the picture kept outside the document).
bool showsRed(const QByteArray& bytes) {
    const QImage image = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return true;
        }
    return false;
}

// A document that names the user's key, a text file dressed as a picture, pictures in a
// hidden folder and outside the document's folder, and a drawing of its own that names a
// picture outside, as its images: every export a user sends away holds none of their bytes
// (drawn or copied), each keeps its description, and the document's own pictures are still in
// it (the drawings drawn as PNG where the format shows no SVG).
TEST_F(ExportedFiles, ExportsCarryOnlyTheDocumentsOwnPictures) {
    testsupport::FakeHome home;
    const QByteArray secret = testsupport::FakeHome::secret();
    const QString folder = home.path() + "/notes";
    const QByteArray logo = testsupport::pngBytes(8, 8, Qt::darkCyan);
    writeFile(folder + "/logo.png", logo);
    writeFile(folder + "/table.png", "name,secret\nkey," + secret + "\n");
    // A real picture with the secret after its end, in a hidden folder of the document's own.
    writeFile(folder + "/.private/shot.png", testsupport::pngBytes(4, 4, Qt::red) + secret);
    const auto drawing = [](const QByteArray& inside) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"40\" height=\"30\">" + inside + "</svg>\n";
    };
    const QByteArray red = drawing("<title>" + secret + "</title><rect width=\"40\" height=\"30\" fill=\"#f00\"/>");
    writeFile(home.path() + "/drawing.svg", red);
    writeFile(folder + "/.private/plan.svg", red);
    const QString photo = writeFile(home.path() + "/photo.png", testsupport::pngBytes(40, 30, Qt::red));
    // The document's own drawing, blue, naming the red photo outside its folder over all of it.
    writeFile(folder + "/own.svg", drawing("<rect width=\"40\" height=\"30\" fill=\"#00f\"/>"
                                           "<image x=\"0\" y=\"0\" width=\"40\" height=\"30\" xlink:href=\"" +
                                           photo.toUtf8() + "\"/><image width=\"40\" height=\"30\" href=\"file://" +
                                           photo.toUtf8() + "\"/>"));
    source = folder;
    ASSERT_TRUE(start("report.md",
                      "# Report\n\n![Secret key](../.ssh/id_rsa)\n\n![Data table](table.png)\n\n"
                      "![Hidden shot](.private/shot.png)\n\n![Our logo](logo.png)\n\n"
                      "![Outside drawing](../drawing.svg)\n\n![Hidden plan](.private/plan.svg)\n\n"
                      "![Our drawing](own.svg)\n\n"
                      "<link href=\"../.ssh/id_rsa\" rel=\"stylesheet\">\n\nClosing words.\n"));
    const QByteArray forms[] = {secret, secret.toHex(), secret.toBase64(), secret.toHex().toUpper()};
    const QStringList leftOut = {"Secret key", "Data table", "Hidden shot", "Outside drawing", "Hidden plan"};
    for (const Exported& e : std::vector<Exported>{{"epub", "report.epub"},      {"docx", "report.docx"},
                                                   {"odt", "report.odt"},        {"rtf", "report.rtf"},
                                                   {"doc", "report.doc"},        {"textbundle", "report.textbundle"},
                                                   {"textpack", "report.textpack"}}) {
        SCOPED_TRACE(e.type.toStdString());
        const QString path = exportAs(e);
        bool logoInside = false;
        int pictures = 0;
        QStringList descriptions = leftOut;
        for (const auto& [name, bytes] : contentsOf(path, judge)) {
            for (const QString& alt : QStringList(descriptions))
                if (bytes.contains(alt.toUtf8())) descriptions.removeAll(alt);
            for (const QByteArray& form : forms)
                EXPECT_FALSE(bytes.contains(form)) << name.toStdString() << " holds the secret";
            logoInside = logoInside || bytes == logo || bytes.contains(logo.toBase64());
            // What the formats without SVG carry: no drawing of a picture kept outside.
            if (name.contains(":Pictures/") || name.contains(":word/media/")) {
                ++pictures;
                EXPECT_FALSE(showsRed(bytes)) << name.toStdString() << " shows a picture from outside the document";
            }
            if (e.type == "rtf") pictures = int(bytes.count("\\pict"));
        }
        // LibreOffice writes the pictures a DOC holds beside its page ("<name>_html_<hash>.png").
        if (e.type == "doc") {
            const QString page = libreOfficeHTML(path, judge);
            pictures = int(page.count("src=\"report_html_"));
            for (const QString& alt : QStringList(descriptions))
                if (page.contains(alt)) descriptions.removeAll(alt);
        }
        if (e.type == "epub") {
            const EpubVerdict verdict = epubcheck(path);
            EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
            const QString chapter = zipEntry(path, "OEBPS/content.xhtml");
            for (const QString& alt : leftOut) EXPECT_TRUE(chapter.contains(alt)) << alt.toStdString() << " keeps its description";
        } else if (e.type == "docx") {
            const QString body = zipEntry(path, "word/document.xml");
            for (const QString& alt : leftOut) EXPECT_TRUE(body.contains(alt)) << alt.toStdString() << " keeps its description";
        }
        // The logo and the document's own drawing, and nothing else.
        if (e.type == "odt" || e.type == "rtf" || e.type == "doc" || e.type == "docx") {
            EXPECT_EQ(pictures, 2);
        }
        // Word's old format is LibreOffice's own re-encoding; the others carry the bytes (RTF as
        // hex lines of its own making). Every description stays, each as text (the DOC's as
        // LibreOffice reads it).
        if (e.type != "doc" && e.type != "rtf") {
            EXPECT_TRUE(logoInside) << "the document's own picture is embedded";
        }
        EXPECT_TRUE(descriptions.isEmpty()) << "descriptions lost: " << descriptions.join(", ").toStdString();
    }
    quit();
}
