// The office formats (Word, ODT, DOC, RTF) made as a script makes them ("Run export" on the
// session bus) and read back by their judges: ruby keeps its reading apart from its base, a
// list inside a list keeps its own first number, an SVG's words are its picture's text, and
// tables keep their cells in place.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/document/TWZipReader.h"
#include "app/export/tests/ExportJudges.h"
#include "app/export/tests/RunningVantry.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

using namespace exporttest;
using Pairs = QList<QStringList>;

const char* kDocument =
    "# Office\n\n"
    "Keys <ruby>漢<rt>かん</rt></ruby> and <ruby>mkbase<rp>(</rp><rt>mkreading</rt><rp>)</rp></ruby> end.\n\n"
    "3. mkthree\n\n    7. mkseven\n    8. mkeight\n\n4. mkfour\n\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"40\"><text x=\"5\" y=\"25\">mksvgtext</text></svg>\n\n"
    "Last mkfinal.\n";

const Pairs kRubies = {{"漢", "かん"}, {"mkbase", "mkreading"}};

QString entry(const QString& zip, const QString& name) {
    auto reader = TWZipReader::zipReaderWithFile(zip);
    return reader ? QString::fromUtf8(reader->extractFile(name).value_or(QByteArray())) : QString();
}

// Each ruby of an ODT's text: its base and its reading.
Pairs odtRubies(const QString& content) {
    static const QRegularExpression ruby(QStringLiteral(
        "<text:ruby\\b[^>]*>\\s*<text:ruby-base>(.*?)</text:ruby-base>\\s*<text:ruby-text\\b[^>]*>(.*?)</text:ruby-text>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    Pairs found;
    for (const QRegularExpressionMatch& m : ruby.globalMatch(content))
        found << QStringList{QString(m.captured(1)).remove(tag), QString(m.captured(2)).remove(tag)};
    return found;
}

std::string shown(const Pairs& pairs) {
    QStringList out;
    for (const QStringList& p : pairs) out << p.join('/');
    return out.join(' ').toStdString();
}

}  // namespace

TEST(OfficeExports, RubyNestedStartsAndSVGWordsReachTheReader) {
    const QString source = scratchDir("office-documents");
    const QString out = scratchDir("office-exports");
    const QString judge = scratchDir("office-judge");
    const QString document = writeFile(source + "/office.md", kDocument);
    RunningVantry vantry({document});
    ASSERT_TRUE(vantry.started()) << vantry.log().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return vantry.frontWindowHeadings().contains("Office"); },
                                       std::chrono::seconds(120)));
    for (const QString type : {"odt", "doc", "rtf", "docx"}) {
        SCOPED_TRACE(type.toStdString());
        const QString path = out + "/office." + type;
        const RunReply reply = vantry.exportTo(type, path);
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();

        // What a reader of plain text gets: never the base and its reading run together.
        const QString text = libreOfficePlainText(path, judge);
        ASSERT_TRUE(text.contains("mkfinal")) << text.toStdString();
        EXPECT_FALSE(text.contains("漢かん") || text.contains("mkbasemkreading")) << text.toStdString();
        // The ruby as the format keeps it: Word's and OpenDocument's own, the reading in
        // parentheses after the base in RTF, which has none.
        const QString reread = type == "rtf" ? QString() : libreOfficeODT(path, judge);
        const QString content = reread.isEmpty() ? QString() : entry(reread, "content.xml");
        if (type == "docx") {
            Pairs read;
            for (const QJsonValue& r : pythonDocx(path).value("ruby").toArray())
                read << QStringList{r[0].toString(), r[1].toString()};
            EXPECT_EQ(read, kRubies) << shown(read);
        }
        if (type == "rtf") {
            EXPECT_TRUE(text.contains("漢(かん)") && text.contains("mkbase(mkreading)")) << text.toStdString();
        } else {
            EXPECT_EQ(odtRubies(content), kRubies) << shown(odtRubies(content));
        }

        // Each list's numbers as they stand on the page, the inner list's from 7 (in Word's
        // outline numbers after its item's: "3.7").
        const QString printed = libreOfficePrintedText(path, judge, true);
        static const QRegularExpression numbers(
            QStringLiteral("3\\.\\s*mkthree\\s*\\n\\s*(3\\.)?7\\.?\\s*mkseven\\s*\\n\\s*(3\\.)?8\\.?\\s*mkeight\\s*\\n\\s*4\\.\\s*mkfour"));
        EXPECT_TRUE(numbers.match(printed).hasMatch()) << printed.toStdString();

        // The SVG's words are its picture's description (LibreOffice's Word 97 writer keeps
        // none; its RTF reader reads none, so the RTF's own is read).
        if (type == "docx") {
            const QJsonArray descriptions = pythonDocx(path).value("descriptions").toArray();
            EXPECT_TRUE(descriptions.contains(QJsonValue("mksvgtext")))
                << QJsonDocument(descriptions).toJson().toStdString();
        } else if (type == "odt") {
            EXPECT_TRUE(content.contains("<svg:desc>mksvgtext</svg:desc>")) << content.left(4000).toStdString();
        } else if (type == "rtf") {
            EXPECT_TRUE(readFile(path).contains("{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv mksvgtext}}}"));
        }
    }
    RunReply quit;
    EXPECT_TRUE(vantry.quitAndWaitForExit(&quit)) << vantry.log().right(4000).toStdString();
}

// Tables an author writes in HTML, exported as a script exports them: a table inside a cell
// (a layout nests them) keeps its words in their place and stays a table; a row with fewer
// cells than the table, or none, beside a cell spanning rows keeps every cell in its column, as
// the page shows it; a list in a cell keeps its numbers. Each format's grid is read by python-docx (ODT, DOC and RTF as LibreOffice
// writes them again as Word files), merged cells repeated in each column they cover.
TEST(OfficeExports, TablesKeepEveryCellInItsPlace) {
    const QString source = scratchDir("office-table-documents");
    const QString out = scratchDir("office-table-exports");
    const QString judge = scratchDir("office-table-judge");
    const QString document = writeFile(
        source + "/tables.md",
        "# Tables\n\n"
        "<table><tr><td>mkouterbefore<table><tr><td>mkinnerone</td><td>mkinnertwo</td></tr>"
        "<tr><td colspan=\"2\">mkinnerwide</td></tr></table>mkouterafter</td><td>mkoutertwo</td></tr>"
        "<tr><td>mkrowtwo</td><td><table><tr><td>mkdeep<table><tr><td>mkdeeper</td></tr></table></td></tr></table></td></tr>"
        "</table>\n\n"
        "<table><tr><td>ra</td><td>rb</td><td rowspan=\"2\">rc</td></tr><tr><td>rd</td></tr>"
        "<tr><td>re</td><td>rf</td><td>rg</td></tr></table>\n\n"
        "<table><tr><td rowspan=\"3\">sa</td><td>sb</td></tr><tr></tr><tr><td>sc</td></tr>"
        "<tr><td>sd</td><td>se</td></tr></table>\n\n"
        "<table><tr><td><ol start=\"3\"><li>mkthree</li><li>mkfour<ul><li>mkbullet</li></ul></li></ol>mkafter</td>"
        "<td>mkright</td></tr></table>\n\n"
        "Last mkfinal.\n");
    RunningVantry vantry({document});
    ASSERT_TRUE(vantry.started()) << vantry.log().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return vantry.frontWindowHeadings().contains("Tables"); },
                                       std::chrono::seconds(120)));
    const QStringList inOrder = {"mkouterbefore", "mkinnerone", "mkinnertwo", "mkinnerwide", "mkouterafter",
                                 "mkoutertwo",    "mkrowtwo",   "mkdeep",     "mkdeeper",    "mkthree",
                                 "mkfour",        "mkbullet",   "mkafter",    "mkright",     "mkfinal"};
    const QJsonArray ragged = QJsonDocument::fromJson(R"([[["ra","rb","rc"],["rd","","rc"],["re","rf","rg"]],
        [["sa","sb"],["sa",""],["sa","sc"],["sd","se"]]])").array();
    for (const QString type : {"odt", "doc", "rtf", "docx"}) {
        SCOPED_TRACE(type.toStdString());
        const QString path = out + "/tables." + type;
        const RunReply reply = vantry.exportTo(type, path);
        ASSERT_TRUE(reply.answered && !reply.isError) << reply.error.toStdString();
        const QString text = libreOfficePlainText(path, judge);
        qsizetype at = 0;
        for (const QString& word : inOrder) {
            const qsizetype found = text.indexOf(word, at);
            EXPECT_GE(found, 0) << word.toStdString() << " missing or out of place in " << text.toStdString();
            if (found >= 0) at = found + word.size();
        }
        // The inner tables are tables of their own, inside the outer one.
        const QString html = libreOfficeHTML(path, judge);
        EXPECT_EQ(html.count(QRegularExpression("<table\\b")), 7) << html.toStdString();
        const QJsonArray tables = pythonDocx(type == "docx" ? path : libreOfficeWord(path, judge)).value("tables").toArray();
        ASSERT_EQ(tables.size(), 4) << QJsonDocument(tables).toJson().toStdString();
        EXPECT_EQ(QJsonArray({tables[1], tables[2]}), ragged) << QJsonDocument(tables).toJson().toStdString();
        // The list's numbers as they stand on the page; its bullet item stays without one.
        const QString printed = libreOfficePrintedText(path, judge, true);
        static const QRegularExpression numbers(QStringLiteral("3\\.\\s*mkthree[^\\n]*\\n\\s*4\\.\\s*mkfour"));
        static const QRegularExpression numberedBullet(QStringLiteral("\\d\\.\\s*mkbullet"));
        EXPECT_TRUE(numbers.match(printed).hasMatch()) << printed.toStdString();
        EXPECT_FALSE(numberedBullet.match(printed).hasMatch()) << printed.toStdString();
    }
    RunReply quit;
    EXPECT_TRUE(vantry.quitAndWaitForExit(&quit)) << vantry.log().right(4000).toStdString();
}
