// Every export whole and the document's own, made as a script makes it (Vantry started with
// the document, "Run export" and "Run convert to" on the session bus) and read back by each
// format's judge: every word of the source is there (closed disclosure blocks, long code lines,
// notes), nothing of the application is (its markers, policies, badges, paths), pictures
// travel inside the files, and the Markdown exports are the source as written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <QSet>

#include "app/document/TWZipReader.h"
#include "app/export/tests/ExportJudges.h"
#include "app/export/tests/RunningVantry.h"
#include "platform/core/ResourceLocator.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

using namespace exporttest;

const char* kDiagram =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">"
    "<rect x=\"5\" y=\"5\" width=\"110\" height=\"70\" fill=\"#2a7\"/></svg>\n";

// A README-like document of unique words ("w<section>x<n>"): paragraphs, closed disclosure
// blocks, code lines far wider than a page, lists, a table, notes, maths in MultiMarkdown's own
// delimiters, an SVG picture inline and one by a reference definition, a link at the end of a
// source line, Korean text and an author over two lines.
struct Source {
    QString text;
    QStringList words;       // every word a reader must find
    QStringList headings;    // the section headings' texts
};

Source readmeDocument(int sections) {
    Source s;
    s.text = QStringLiteral("Title: Whole Exports\nAuthor: Ada Writer\n    Grace Hopper\nLanguage: en\n\n");
    int note = 0;
    auto words = [&s](int section, const char* kind, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) list << QStringLiteral("%1%2x%3").arg(QLatin1String(kind)).arg(section).arg(i);
        s.words << list;
        return list.join(u' ');
    };
    for (int i = 1; i <= sections; ++i) {
        const QString heading = QStringLiteral("Section head%1").arg(i);
        s.headings << heading;
        s.words << QStringLiteral("head%1").arg(i);
        s.text += QStringLiteral("## %1\n\n%2.\n\n").arg(heading, words(i, "para", 40));
        s.text += QStringLiteral("<details>\n<summary>Folded fold%1</summary>\n\n%2.\n\n</details>\n\n")
                      .arg(i)
                      .arg(words(i, "hide", 30));
        s.words << QStringLiteral("fold%1").arg(i);
        // One code line of about 200 characters.
        s.text += QStringLiteral("```js\nconst line%1 = \"%2\";\n```\n\n").arg(i).arg(words(i, "code", 22));
        s.words << QStringLiteral("line%1").arg(i);
        s.text += QStringLiteral("- %1\n- %2\n\n").arg(words(i, "item", 6), words(i, "list", 6));
        s.text += QStringLiteral("| Left | Right |\n|------|-------|\n| %1 | %2 |\n\n").arg(words(i, "cell", 3), words(i, "cellb", 3));
        ++note;
        s.text += QStringLiteral("A sentence with a note.[^n%1] Maintained by [maintainer%1](guide.md)\n**person%1** "
                                 "and friends.\n\n[^n%1]: %2.\n\n")
                      .arg(note)
                      .arg(words(i, "note", 8));
        s.words << QStringLiteral("maintainer%1").arg(i) << QStringLiteral("person%1").arg(i);
    }
    s.text += QStringLiteral("## Pictures\n\n![a diagram](diagram.svg)\n\n![another][pic]\n\n"
                             "Maths \\\\(E = mc^2\\\\) inline and displayed:\n\n\\\\[a^2 + b^2 = c^2\\\\]\n\n"
                             "한국어 문장입니다 안녕하세요\n\nThe closing paragraph endword.\n\n[pic]: ref-diagram.svg\n");
    s.words << QStringLiteral("endword") << QStringLiteral("한국어") << QStringLiteral("안녕하세요");
    return s;
}

// The words of a text (letters and digits, any script).
QSet<QString> wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QSet<QString> set;
    for (const QRegularExpressionMatch& m : word.globalMatch(text)) set.insert(m.captured());
    return set;
}

// The share of `expected` found in `text`, and the first words missed.
double shareKept(const QStringList& expected, const QString& text, QStringList* missed) {
    const QSet<QString> found = wordsOf(text);
    int kept = 0;
    for (const QString& w : expected) {
        if (found.contains(w)) ++kept;
        else if (missed->size() < 12) *missed << w;
    }
    return expected.isEmpty() ? 1.0 : double(kept) / double(expected.size());
}

QString decodedXML(QString text) {
    text.replace(QLatin1String("&#10;"), QLatin1String("\n")).replace(QLatin1String("&#xA;"), QLatin1String("\n"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&apos;"), QLatin1String("'"));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QList<QPair<QString, QByteArray>> entriesOf(const QString& path) {
    QList<QPair<QString, QByteArray>> parts;
    const QFileInfo info(path);
    if (info.isDir()) {
        for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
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

struct Format {
    QString type;      // as "Run export" names it
    QString fileName;  // of the export
};

const std::vector<Format> kFormats = {
    {"markdown", "whole.md"},   {"html", "whole.html"},           {"continuous pdf", "whole-continuous.pdf"},
    {"paginated pdf", "whole.pdf"}, {"epub", "whole.epub"},       {"docx", "whole.docx"},
    {"odt", "whole.odt"},       {"doc", "whole.doc"},             {"rtf", "whole.rtf"},
    {"opml", "whole.opml"},     {"textbundle", "whole.textbundle"}, {"textpack", "whole.textpack"}};

// The text a reader of the exported file gets, through the format's own judge.
QString readerText(const Format& f, const QString& path, const QString& judge) {
    if (f.type == "html") return textOfHTML(QString::fromUtf8(readFile(path)));
    if (f.type.endsWith("pdf")) return pdftotext(path);
    if (f.type == "epub") {
        QString all;
        for (const auto& [name, bytes] : entriesOf(path))
            if (name.endsWith(".xhtml") && !name.endsWith("nav.xhtml")) all += textOfHTML(QString::fromUtf8(bytes)) + "\n";
        return all;
    }
    if (f.type == "docx") {
        const QJsonObject docx = pythonDocx(path);
        QStringList texts;
        for (const QJsonValue& p : docx.value("paragraphs").toArray()) texts << p["all"].toString();
        for (const QJsonValue& t : docx.value("tables").toArray())
            for (const QJsonValue& row : t.toArray())
                for (const QJsonValue& cell : row.toArray()) texts << cell.toString();
        for (const QJsonValue& n : docx.value("footnotes").toArray()) texts << n.toString();
        return texts.join('\n');
    }
    // LibreOffice's reading, written back as a page (its plain-text export leaves the notes out).
    if (f.type == "odt" || f.type == "doc" || f.type == "rtf") return textOfHTML(libreOfficeHTML(path, judge));
    if (f.type == "opml") return decodedXML(QString::fromUtf8(readFile(path)));
    if (f.type == "textbundle") return QString::fromUtf8(readFile(path + "/text.md"));
    if (f.type == "textpack") {
        auto reader = TWZipReader::zipReaderWithFile(path);
        return reader ? QString::fromUtf8(reader->extractFile("whole.textbundle/text.md").value_or(QByteArray())) : QString();
    }
    return QString::fromUtf8(readFile(path));
}

class WholeExports : public ::testing::Test {
  protected:
    void SetUp() override {
        source = scratchDir("whole-documents");
        out = scratchDir("whole-exports");
        judge = scratchDir("whole-judge");
    }
    bool start(const QStringList& documents) {
        vantry = std::make_unique<RunningVantry>(documents);
        EXPECT_TRUE(vantry->started()) << vantry->log().toStdString();
        return vantry->started();
    }
    void quit() {
        RunReply reply;
        EXPECT_TRUE(vantry->quitAndWaitForExit(&reply)) << vantry->log().right(4000).toStdString();
    }
    QString source, out, judge;
    std::unique_ptr<RunningVantry> vantry;
};

// One document with every construct the processor renders, each holding its own marker word,
// exported in every format over the bus and read back by the format's judge: every marker the
// preview shows is in every export, text of other scripts, joiners and separators survives
// as written, and a list numbered from 7 keeps its numbers.
struct RichSource {
    QString text;
    QStringList markers;  // each construct's word
    QStringList exact;    // strings kept as written (compared with white space removed)
    QStringList pictured; // words of an SVG picture: the office formats draw them in the picture
};

RichSource richDocument() {
    const QString longWord = QStringLiteral("mklongword") + QString(180, u'x') + QStringLiteral("end");
    RichSource s;
    s.text = QStringLiteral(
        "Title: Rich mktitlemeta\nAuthor: Ada mkauthormeta\n\n"
        "{{TOC}}\n\n"
        "# Heading mkhone [mkone]\n\n## Heading mkhtwo\n\n### Heading mkhthree\n\n"
        "#### Heading mkhfour\n\n##### Heading mkhfive\n\n###### Heading mkhsix\n\n"
        "Text *mkemph* and **mkstrong** and ~~mkstrike~~ and H~mksub~ and x^mksup^ and "
        "{++mkcmins++} and {~~mkcmold ~> mkcmnew~~} and {==mkcmhigh==}{>>mkcmcomment<<} and {--mkcmdel--}.\n\n"
        "Code `mkinline\tmkspantab` and a word %1 here.\n\n"
        "```python\ndef mkfence():\n\treturn \"mktabbed\"  # mklongline %2 mkcodeend\n```\n\n"
        "> Quote mkquoteone\n>\n> > Nested mkquotetwo\n\n"
        "7. mkseven\n8. mkeight\n    - mknestbullet\n        1. mknestnumber\n\n"
        "- [ ] mktaskopen\n- [x] mktaskdone\n\n"
        "mkterm\n: mkdefinition\n\n"
        "| Left | Center | Right | Four | Five | Six | Seven | Eight |\n"
        "|:-----|:------:|------:|------|------|-----|-------|-------|\n"
        "| *mkcella* | mkpipea\\|mkpipeb | | mkwide1 | mkwide2 | mkwide3 | mkwide4 | mkwide5 |\n"
        "| mkcellb | | `mkcellcode` | | | | | mkcelllast |\n\n"
        "A note.[^mknote] A citation [#mkcite]. The MKABBR is short.\n\n"
        "[^mknote]: First mkfootone.\n\n    Second mkfoottwo.\n\n        mkfootcode\n\n"
        "[#mkcite]: mkcitetext.\n\n*[MKABBR]: mkabbrfull\n\n"
        "Maths $\\text{mkmathin}$ and:\n\n$$\\text{mkmathdisplay}$$\n\n"
        "<div class=\"raw\">mkrawblock</div>\n\n"
        "Keys <kbd>mkkbd</kbd>, <ruby>mkruby<rt>mkrt</rt></ruby>, mkbrone<br>mkbrtwo, <ins>mkins</ins>, "
        "&copy; mkentity&amp;mkamp.\n\n"
        "<details>\n<summary>mksummary</summary>\n\nmkdetails inside.\n\n</details>\n\n"
        "Emoji mkemoji 👩‍👩‍👧‍👦 and café with cafe\u0301 and 漢字かな mkcjk and שלום mkhebrew مرحبا mkarabic.\n\n"
        "Zero mkzwa\u200Bmkzwb and mklsone\u2028mklstwo\u2029mklsthree.\n\n"
        "<<[part.md]\n\n"
        "***\n\n"
        "![mkalt](pic.svg \"mkpictitle\")\n\n"
        "A [mkreflink][ref] and <https://example.com/mkauto>.\n\n"
        "mkhardone  \nmkhardtwo\n\n"
        "Uses [?mkglossterm] here.\n\n[?mkglossterm]: mkglossdef\n\n"
        "| Cap | Two |\n|-----|-----|\n| mkcapcell | with a note[^mkcellnote] |\n[mkcaption]\n\n"
        "[^mkcellnote]: mkcellnotetext\n\n"
        "<table><caption>mkhtmlcaption</caption><tr><th colspan=\"2\">mkcolspan</th></tr>"
        "<tr><td>mkhtmlcell<br>mkhtmlcellbr</td><td><ul><li>mkcelllist</li></ul></td></tr></table>\n\n"
        "Inline <sub>mksubtag</sub> <sup>mksuptag</sup> <q>mkquotetag</q> <small>mksmall</small> <u>mkunder</u> "
        "<s>mkstag</s> <abbr title=\"t\">mkabbrtag</abbr> <var>mkvar</var> <samp>mksamp</samp> <bdi>mkbdi</bdi> "
        "<time>mktime</time> <cite>mkcitetag</cite> <dfn>mkdfn</dfn>.\n\n"
        "<figure><img src=\"pic.svg\" alt=\"a\"><figcaption>mkfigcaption</figcaption></figure>\n\n"
        "- mkloose\n\n    mklooseparagraph\n\n    ```\n    mklistcode\n    ```\n\n    > mklistquote\n\n"
        "mktermtwo\n: mkdefone\n: mkdeftwo\n\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"40\"><text x=\"5\" y=\"25\">mksvgtext</text></svg>\n\n"
        "## Noted heading mkheadnoted[^mkheadnote]\n\n[^mkheadnote]: mkheadnotetext\n\n"
        "<p>mkrawpara <span>mkrawspan</span></p>\n\n"
        "<aside>mkaside</aside>\n\n<address>mkaddress</address>\n\n<center>mkcenter</center>\n\n"
        "<dl><dt>mkhtmldt</dt><dd>mkhtmldd</dd></dl>\n\n<pre>mkrawpre\n  mkrawpreindent</pre>\n\n"
        "Last line mkfinal.\n\n"
        "[ref]: https://example.com/ref \"mkreftitle\"\n")
                 .arg(longWord, QString(160, u'y'));
    s.markers = QStringList{
        "mkhone", "mkhtwo", "mkhthree", "mkhfour", "mkhfive", "mkhsix", "mkemph", "mkstrong", "mkstrike",
        "mksub", "mksup", "mkcmins", "mkcmold", "mkcmnew", "mkcmhigh", "mkcmdel", "mkinline", "mkspantab",
        "mkfence", "mktabbed", "mklongline", "mkcodeend", "mkquoteone", "mkquotetwo", "mkseven",
        "mkeight", "mknestbullet", "mknestnumber", "mktaskopen", "mktaskdone", "mkterm", "mkdefinition",
        "mkcella", "mkpipea", "mkpipeb", "mkwide1", "mkwide2", "mkwide3", "mkwide4", "mkwide5", "mkcellb",
        "mkcellcode", "mkcelllast", "mkfootone", "mkfoottwo", "mkfootcode", "mkcitetext", "MKABBR",
        "mkabbrfull", "mkmathin", "mkmathdisplay", "mkrawblock", "mkkbd", "mkruby", "mkrt", "mkbrone",
        "mkbrtwo", "mkins", "mkentity", "mkamp", "mksummary", "mkdetails", "mkemoji", "mkcjk", "mkhebrew",
        "mkarabic", "mkzwa", "mkzwb", "mklsone", "mklstwo", "mklsthree", "mkincluded", "mkalt", "mkreflink",
        "mkauto", "mkhardone", "mkhardtwo", "mkglossterm", "mkglossdef", "mkcapcell", "mkcaption",
        "mkcellnotetext", "mkhtmlcaption", "mkcolspan", "mkhtmlcell", "mkhtmlcellbr", "mkcelllist", "mksubtag",
        "mksuptag", "mkquotetag", "mksmall", "mkunder", "mkstag", "mkabbrtag", "mkvar", "mksamp", "mkbdi",
        "mktime", "mkcitetag", "mkdfn", "mkfigcaption", "mkloose", "mklooseparagraph", "mklistcode",
        "mklistquote", "mktermtwo", "mkdefone", "mkdeftwo", "mkheadnoted", "mkheadnotetext",
        "mkrawpara", "mkrawspan", "mkaside", "mkaddress", "mkcenter", "mkhtmldt", "mkhtmldd", "mkrawpre",
        "mkrawpreindent", "mkfinal", "漢字かな", "שלום", "مرحبا"};
    s.pictured = QStringList{"mksvgtext"};
    s.exact = QStringList{longWord, QStringLiteral("👩‍👩‍👧‍👦"), QStringLiteral("©")};
    return s;
}

}  // namespace

TEST_F(WholeExports, EveryFormatKeepsEveryWordAndNothingOfTheApplication) {
    const Source doc = readmeDocument(24);
    const QString document = writeFile(source + "/readme.md", doc.text.toUtf8());
    writeFile(source + "/diagram.svg", kDiagram);
    writeFile(source + "/ref-diagram.svg", kDiagram);
    ASSERT_TRUE(start({document}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return vantry->frontWindowHeadings().contains("Pictures"); },
                                       std::chrono::seconds(120)));
    const QString resources = QDir::cleanPath(platform::ResourceLocator::resourcesFolder());
    ASSERT_FALSE(resources.isEmpty());
    // What belongs to the application or this machine, never to the document's reader.
    const QStringList foreign = {"diff-marker",        "VTCODEBLOCK",           "vantry-far-part",
                                 "Content-Security-Policy", "Generating minimap", "##END VANTRY WRAPPER##",
                                 resources,            source};

    QString continuousText;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.type.toStdString());
        const QString path = out + "/" + f.fileName;
        const RunReply reply = vantry->exportTo(f.type, path);
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
        ASSERT_TRUE(QFileInfo::exists(path));

        for (const auto& [name, bytes] : entriesOf(path)) {
            const QByteArray raw = f.type.endsWith("pdf") ? uncompressedPDF(path, judge) : bytes;
            for (const QString& mark : foreign) {
                // Office files keep much of their text as UTF-16.
                const QByteArray wide(reinterpret_cast<const char*>(mark.utf16()), mark.size() * 2);
                const qsizetype narrowAt = raw.indexOf(mark.toUtf8()), wideAt = raw.indexOf(wide);
                const QString around =
                    narrowAt >= 0 ? QString::fromUtf8(raw.mid(std::max<qsizetype>(0, narrowAt - 200), 400))
                    : wideAt >= 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(
                                                           raw.constData() + std::max<qsizetype>(0, (wideAt - 400) & ~1)),
                                                       400)
                                  : QString();
                EXPECT_TRUE(around.isEmpty()) << name.toStdString() << " holds " << mark.toStdString() << ": "
                                              << around.toStdString();
            }
        }
        const QString read = readerText(f, path, judge);
        for (const QString& mark : foreign)
            EXPECT_FALSE(read.contains(mark)) << "the reader sees " << mark.toStdString();
        QStringList missed;
        const double share = shareKept(doc.words, read, &missed);
        EXPECT_GE(share, 0.995) << "kept " << share * 100 << "% of the words; missing " << missed.join(' ').toStdString();

        if (f.type == "markdown") {
            // The source as written, maths delimiters and all; only the pictures point at
            // their copies beside the export, and the tables are aligned.
            QString expected = doc.text;
            expected.replace("](diagram.svg)", "](whole_assets/diagram.svg)")
                .replace("[pic]: ref-diagram.svg", "[pic]: whole_assets/ref-diagram.svg");
            // The export's cleaning aligns the tables' columns to their widest cell.
            static const QRegularExpression table(
                QStringLiteral("\\| Left \\| Right \\|\\n\\|------\\|-------\\|\\n\\| ([^|\\n]+) \\| ([^|\\n]+) \\|"));
            QString aligned;
            qsizetype from = 0;
            for (const QRegularExpressionMatch& m : table.globalMatch(expected)) {
                const QString a = m.captured(1), b = m.captured(2);
                const int wa = int(std::max<qsizetype>(4, a.size())), wb = int(std::max<qsizetype>(5, b.size()));
                aligned += expected.mid(from, m.capturedStart() - from) + "| " + QString("Left").leftJustified(wa) +
                           " | " + QString("Right").leftJustified(wb) + " |\n| " + QString(wa, '-') + " | " +
                           QString(wb, '-') + " |\n| " + a.leftJustified(wa) + " | " + b.leftJustified(wb) + " |";
                from = m.capturedEnd();
            }
            expected = aligned + expected.mid(from);
            EXPECT_EQ(QString::fromUtf8(readFile(path)), expected);
        } else if (f.type == "textbundle" || f.type == "textpack") {
            QString expected = doc.text;
            expected.replace("](diagram.svg)", "](assets/diagram.svg)")
                .replace("[pic]: ref-diagram.svg", "[pic]: assets/ref-diagram.svg");
            EXPECT_EQ(read, expected);
            // Both pictures travel in the bundle.
            QStringList names;
            for (const auto& entry : entriesOf(path)) names << QFileInfo(entry.first).fileName();
            EXPECT_TRUE(names.contains("diagram.svg") && names.contains("ref-diagram.svg")) << names.join(' ').toStdString();
        } else if (f.type == "html") {
            EXPECT_EQ(xmllintProblems(path, true).join(u'\n').toStdString(), "");
            EXPECT_TRUE(readFile(path).contains("content=\"Ada Writer, Grace Hopper\""));
        } else if (f.type.endsWith("pdf")) {
            QString report;
            EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
            const auto info = pdfinfo(path);
            EXPECT_EQ(info.value("Author"), "Ada Writer, Grace Hopper");
            if (f.type == "continuous pdf") continuousText = read;
            // Maths typeset as the preview typesets it (the continuous PDF prints the preview).
            if (f.type == "paginated pdf" && !continuousText.contains("mc^2")) {
                EXPECT_FALSE(read.contains("mc^2") || read.contains("\\(") || read.contains("\\[")) << "raw TeX";
            }
            if (f.type == "paginated pdf") {
                // No page ends with a heading.
                const int pages = info.value("Pages").toInt();
                ASSERT_GT(pages, 3);
                for (int p = 1; p <= pages; ++p) {
                    const QString page = QString::fromUtf8(
                        runTool("pdftotext", {"-enc", "UTF-8", "-f", QString::number(p), "-l", QString::number(p), path, "-"}).out);
                    QStringList lines = page.split('\n', Qt::SkipEmptyParts);
                    while (!lines.isEmpty() && (lines.last().trimmed().isEmpty() || lines.last().contains('\f'))) lines.removeLast();
                    if (lines.isEmpty()) continue;
                    EXPECT_FALSE(doc.headings.contains(lines.last().trimmed())) << "page " << p << " ends with its heading";
                }
            }
        } else if (f.type == "epub") {
            const EpubVerdict verdict = epubcheck(path);
            EXPECT_TRUE(verdict.clean) << verdict.report.left(4000).toStdString();
            for (const auto& [name, bytes] : entriesOf(path)) {
                if (name.endsWith(".opf")) {
                    EXPECT_TRUE(bytes.contains("<dc:creator>Ada Writer, Grace Hopper</dc:creator>")) << bytes.toStdString();
                }
            }
        } else if (f.type == "docx") {
            const QJsonObject docx = pythonDocx(path);
            EXPECT_EQ(docx.value("author").toString(), "Ada Writer, Grace Hopper");
            // The space after a link at the end of a source line stays.
            EXPECT_TRUE(read.contains("maintainer1 person1")) << read.left(3000).toStdString();
        } else if (f.type == "opml") {
            EXPECT_EQ(xmllintProblems(path, false).join(u'\n').toStdString(), "");
            EXPECT_TRUE(read.contains("<ownerName>Ada Writer, Grace Hopper</ownerName>")) << read.left(400).toStdString();
        }
        if (f.type == "odt" || f.type == "rtf" || f.type == "doc") {
            // The SVG pictures travel inside the file, drawn as PNG.
            bool png = false;
            for (const auto& [name, bytes] : entriesOf(path))
                png = png || bytes.contains("\x89PNG") || bytes.contains("\\pngblip");
            EXPECT_TRUE(png) << "no picture inside the " << f.type.toStdString();
            EXPECT_FALSE(readFile(path).contains("/tmp/")) << "a picture is linked to a temporary file";
            // Korean printed in a font that has its letters.
            EXPECT_TRUE(libreOfficePrintedText(path, judge).contains(QStringLiteral("안녕하세요")));
            // Notes are the format's own notes, not text at the end.
            if (f.type == "odt") {
                auto reader = TWZipReader::zipReaderWithFile(path);
                const QByteArray content = reader ? reader->extractFile("content.xml").value_or(QByteArray()) : QByteArray();
                EXPECT_EQ(content.count("<text:note "), 24) << content.left(3000).toStdString();
            } else if (f.type == "rtf") {
                EXPECT_EQ(readFile(path).count("{\\footnote"), 24);
            }
            EXPECT_TRUE(read.contains("Ada Writer, Grace Hopper") || f.type == "rtf" ||
                        libreOfficeHTML(path, judge).contains("Ada Writer, Grace Hopper"));
        }
    }
    quit();
}

TEST_F(WholeExports, EveryFormatKeepsTheTextOfEveryConstruct) {
    const RichSource doc = richDocument();
    const QString document = writeFile(source + "/rich.md", doc.text.toUtf8());
    writeFile(source + "/part.md", "Included paragraph mkincluded.\n");
    writeFile(source + "/pic.svg", kDiagram);
    ASSERT_TRUE(start({document}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return vantry->frontWindowHeadings().contains("mkhsix"); },
                                       std::chrono::seconds(120)));
    std::vector<Format> formats = kFormats;
    // The HTML export is the preview's page: it goes first, and what it shows every format shows.
    // DOCX goes next: its page scripts run while the window's other pages are still loading.
    std::stable_partition(formats.begin(), formats.end(),
                          [](const Format& f) { return f.type == "html" || f.type == "docx"; });
    static const QRegularExpression space(QStringLiteral("\\s"));
    QString shown;
    for (const Format& f : formats) {
        SCOPED_TRACE(f.type.toStdString());
        const QString path = out + "/" + f.fileName;
        const RunReply reply = vantry->exportTo(f.type, path);
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
        ASSERT_TRUE(QFileInfo::exists(path));
        QString read = readerText(f, path, judge);
        // A PDF's text in the order it was drawn: a word that a narrow table cell breaks over
        // lines stays one word.
        if (f.type.endsWith("pdf"))
            read = QString::fromUtf8(runTool("pdftotext", {"-raw", "-enc", "UTF-8", path, "-"}).out);
        if (f.type == "docx") {
            // A deletion is Word's own tracked deletion, whose text Word shows struck through.
            static const QRegularExpression deleted(QStringLiteral("<w:delText[^>]*>([^<]*)</w:delText>"));
            for (const auto& [name, bytes] : entriesOf(path))
                if (name.endsWith("word/document.xml"))
                    for (const QRegularExpressionMatch& m : deleted.globalMatch(QString::fromUtf8(bytes)))
                        read += "\n" + decodedXML(m.captured(1));
        }
        if (f.type == "odt" || f.type == "doc") {
            // A ruby's reading is the reader's text above its base, which LibreOffice's page
            // leaves out: it is read from LibreOffice's own reading of the file.
            static const QRegularExpression reading(QStringLiteral("<text:ruby-text[^>]*>([^<]*)</text:ruby-text>"));
            for (const auto& [name, bytes] : entriesOf(libreOfficeODT(path, judge)))
                if (name.endsWith("content.xml"))
                    for (const QRegularExpressionMatch& m : reading.globalMatch(QString::fromUtf8(bytes)))
                        read += "\n" + decodedXML(m.captured(1));
        }
        if (f.type == "epub") {
            // A picture's text alternative is the reader's text of it.
            static const QRegularExpression alt(QStringLiteral("<img [^>]*alt=\"([^\"]*)\""));
            for (const auto& [name, bytes] : entriesOf(path))
                if (name.endsWith(".xhtml"))
                    for (const QRegularExpressionMatch& m : alt.globalMatch(QString::fromUtf8(bytes)))
                        read += "\n" + decodedXML(m.captured(1));
        }
        // Words split over lines or run together with their neighbours still count.
        const QString flat = QString(read).remove(space);
        if (f.type == "html") shown = flat;
        QStringList missed;
        const bool office = f.type == "docx" || f.type == "odt" || f.type == "doc" || f.type == "rtf";
        for (const QString& w : doc.markers + (office ? QStringList() : doc.pictured))
            if (!flat.contains(w) && (f.type == "html" || shown.contains(w))) missed << w;
        // The formats that carry the source keep its entities as written.
        const bool source = f.type == "markdown" || f.type == "opml" || f.type.startsWith("text");
        for (const QString& e : doc.exact)
            if (!flat.contains(QString(e).remove(space)) && !(source && e == QStringLiteral("©"))) missed << e.left(24);
        EXPECT_TRUE(missed.isEmpty()) << "missing " << missed.join(' ').toStdString();

        // The numbers of a list that starts at 7, and bullets inside it, as a reader sees them.
        QString printed = read;
        if (office) printed = libreOfficePrintedText(path, judge, true);
        if (f.type == "html" || f.type == "epub") {
            bool started = false;
            for (const auto& [name, bytes] : entriesOf(path)) started = started || bytes.contains("<ol start=\"7\">");
            EXPECT_TRUE(started);
        } else {
            static const QRegularExpression seven(QStringLiteral("7\\.\\s*mkseven\\s+8\\.\\s*mkeight"));
            static const QRegularExpression numberedBullet(QStringLiteral("\\d\\.\\s*mknestbullet"));
            EXPECT_TRUE(seven.match(printed).hasMatch()) << printed.left(3000).toStdString();
            EXPECT_FALSE(numberedBullet.match(printed).hasMatch()) << printed.left(3000).toStdString();
        }
    }
    quit();
}

TEST_F(WholeExports, ConvertToConvertsTheTextOfAFileNotOpenAndOfTextGiven) {
    const QString shown = writeFile(source + "/shown.md", "# Shown\n\nThe window's own file.\n");
    const QString plain = writeFile(source + "/plain.md", "# Plain File\n\nWords of the plain file: alphaword betaword.\n");
    ASSERT_TRUE(start({shown}));
    const RunReply formats = vantry->runApplication("get available formats", QVariant::fromValue(QStringList()));
    ASSERT_TRUE(formats.answered && !formats.isError) << formats.error.toStdString();
    EXPECT_TRUE(formats.value.toStringList().contains("doc")) << formats.value.toStringList().join(',').toStdString();

    struct Case {
        QVariant input;
        QString format, fileName;
    };
    const std::vector<Case> cases = {
        {"file://" + plain, "html", "plain.html"},
        {"file://" + plain, "docx", "plain.docx"},
        {"file://" + plain, "epub", "plain.epub"},
        {QString("# Given Text\n\nWords given directly: gammaword deltaword.\n"), "html", "given.html"},
        {QString("# Given Text\n\nWords given directly: gammaword deltaword.\n"), "docx", "given.docx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.fileName + " " + c.format).toStdString());
        const QString target = out + "/" + c.fileName;
        const RunReply reply = vantry->runApplication("convert to", c.input, {{"Format", c.format}, {"OutputPath", target}});
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
        EXPECT_EQ(reply.value.toString(), target);
        const QString read = readerText({c.format, c.fileName}, target, judge);
        const bool fromFile = c.input.toString().startsWith("file:");
        const QStringList expected = fromFile ? QStringList{"Plain", "alphaword", "betaword"}
                                              : QStringList{"Given", "gammaword", "deltaword"};
        for (const QString& w : expected)
            EXPECT_TRUE(read.contains(w)) << w.toStdString() << " missing from " << read.left(2000).toStdString();
        EXPECT_FALSE(read.contains("window's own file"));
        if (c.format == "epub") {
            const EpubVerdict verdict = epubcheck(target);
            EXPECT_TRUE(verdict.clean) << verdict.report.toStdString();
        }
    }
    // The file converted was not left open; the window shows what it showed.
    EXPECT_TRUE(vantry->frontWindowHeadings().contains("Shown")) << vantry->frontWindowHeadings().toStdString();
    quit();
}

// Pictures named as CommonMark reads them, exported as Markdown and as a TextBundle over the
// bus: each of the document's own pictures is copied beside the export (into the bundle) and
// its reference points at the copy in the form it was written (in angle brackets, or bare and
// percent-encoded); a reference in code (a span, a fenced block, an indented block, a fence
// inside a list) and a picture outside the document's folder stay as written.
TEST_F(WholeExports, MarkdownExportCopiesEveryPictureAsTheReaderNamesIt) {
    for (const char* name : {"my pic.png", "pic (1).png", "pic(2).png", "ref pic.png", "a [b].png", "plain.png"})
        writeFile(source + "/" + name, testsupport::pngBytes(4, 4, Qt::blue));
    // A sibling of the document's folder.
    const QString outside = "../outside-" + QFileInfo(source).fileName() + "/outside pic.png";
    writeFile(source + "/" + outside, testsupport::pngBytes(4, 4, Qt::red));
    struct Case {
        QString written, exported;
    };
    const std::vector<Case> cases = {
        {"![spaced](<my pic.png>)", "![spaced](<%1/my pic.png>)"},
        {"![parens](<pic (1).png>)", "![parens](<%1/pic (1).png>)"},
        {"![titled](<my pic.png> \"A title\")", "![titled](<%1/my pic.png> \"A title\")"},
        {"![escaped](<a \\[b\\].png>)", "![escaped](<%1/a [b].png>)"},
        {"![missing](<not here.png>)", "![missing](<not here.png>)"},
        {"![nested [alt] text](<my pic.png>)", "![nested [alt] text](<%1/my pic.png>)"},
        {"![encoded](my%20pic.png)", "![encoded](%1/my%20pic.png)"},
        {"![balanced](pic(2).png)", "![balanced](%1/pic%282%29.png)"},
        {"![bare](plain.png)", "![bare](%1/plain.png)"},
        {"![by reference][ref]\n\n[ref]: <ref pic.png>", "![by reference][ref]\n\n[ref]: <%1/ref pic.png>"},
        {"`![in a span](<my pic.png>)`", "`![in a span](<my pic.png>)`"},
        {"```\n![in a block](<my pic.png>)\n```", "```\n![in a block](<my pic.png>)\n```"},
        {"    ![indented](<my pic.png>)", "    ![indented](<my pic.png>)"},
        {"1. listed\n\n    ```\n    ![in a listed block](<my pic.png>)\n    ```",
         "1. listed\n\n    ```\n    ![in a listed block](<my pic.png>)\n    ```"},
        {"![outside](<" + outside + ">)", "![outside](<" + outside + ">)"},
    };
    QStringList written, exported;
    for (const Case& c : cases) {
        written << c.written;
        exported << c.exported;
    }
    const QString document = writeFile(source + "/cases.md", ("# Cases\n\n" + written.join("\n\n") + "\n").toUtf8());
    ASSERT_TRUE(start({document}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return vantry->frontWindowHeadings().contains("Cases"); },
                                       std::chrono::seconds(120)));
    struct Export {
        QString type, path, text, assets;
    };
    for (const Export& e : {Export{"markdown", out + "/cases.md", out + "/cases.md", "cases_assets"},
                            Export{"textbundle", out + "/cases.textbundle", out + "/cases.textbundle/text.md", "assets"}}) {
        SCOPED_TRACE(e.type.toStdString());
        const RunReply reply = vantry->exportTo(e.type, e.path);
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
        EXPECT_EQ(readFile(e.text).toStdString(),
                  ("# Cases\n\n" + exported.join("\n\n").arg(e.assets) + "\n").toStdString());
        QStringList copies = QDir(QFileInfo(e.text).absolutePath() + "/" + e.assets).entryList(QDir::Files);
        copies.sort();
        EXPECT_EQ(copies.join('|').toStdString(), "a [b].png|my pic.png|pic (1).png|pic(2).png|plain.png|ref pic.png");
    }
    quit();
}
