// Whole conversions: the package read back with the zip reader, every part parsed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "app/epub_docx/tests/WordTestSupport.h"
#include "tests/support/TestSupport.h"

using wordtest::readPackage;
using wordtest::Xml;

namespace {

// Runs a whole conversion into a scratch folder and returns the package as a map from entry name
// to bytes. The map is sorted by name, so its keys compare directly with a written list. A failed
// conversion is recorded without ending the test.
QMap<QString, QByteArray> convert(const QString& html, const QVariantMap& properties = {}, const QString& styleFile = {},
                                  const std::optional<QString>& css = std::nullopt) {
    const QString out = testsupport::scratchDir("out") + "/doc.docx";
    VTError error;
    EXPECT_TRUE(VTWordConverter::convertHTMLToWord(html, css, out, properties, &error, QString(), styleFile))
        << error.message.toStdString();
    return readPackage(out);
}

void expectEveryPartParses(const QMap<QString, QByteArray>& package) {
    for (auto it = package.cbegin(); it != package.cend(); ++it) {
        // Relationship parts are XML as well, whatever their extension; pictures and other binary
        // entries are passed over.
        if (it.key().endsWith(".xml") || it.key().endsWith(".rels")) {
            EXPECT_TRUE(Xml(it.value()).ok()) << it.key().toStdString();
        }
    }
}

// Every style the parts name is defined in the styles part with the matching kind.
void expectStylesDefined(const QMap<QString, QByteArray>& package) {
    Xml styles(package.value("word/styles.xml"));
    ASSERT_TRUE(styles.ok());
    for (const char* part : {"word/document.xml", "word/footnotes.xml", "word/comments.xml"}) {
        // Footnotes and comments are in the package only when the document uses them.
        if (!package.contains(part)) continue;
        Xml xml(package.value(part));
        // The kind counts as much as the id: a run that names a paragraph style would find the id
        // but not as a character style. The count of exactly one also catches a style defined
        // twice.
        const struct {
            const char* reference;
            const char* type;
        } kinds[] = {{"//w:pStyle/@w:val", "paragraph"}, {"//w:rStyle/@w:val", "character"}, {"//w:tblStyle/@w:val", "table"}};
        for (const auto& k : kinds)
            for (const QString& id : xml.strings(k.reference)) {
                const QByteArray q = QStringLiteral("//w:style[@w:styleId='%1' and @w:type='%2']").arg(id, QLatin1String(k.type)).toUtf8();
                EXPECT_EQ(styles.count(q.constData()), 1) << part << " " << id.toStdString();
            }
    }
}

}  // namespace

TEST(WordPackage, EmptyPage) {
    const auto package = convert("<html></html>");
    expectEveryPartParses(package);
    QStringList names = package.keys();
    // The keys come in code unit order, with '[' before '_' before the small letters. Numbering,
    // footnotes and comments are absent because an empty page needs none of them.
    EXPECT_EQ(names, QStringList({"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                  "word/_rels/document.xml.rels", "word/document.xml", "word/fontTable.xml",
                                  "word/settings.xml", "word/styles.xml", "word/theme/theme1.xml"}));
    Xml doc(package.value("word/document.xml"));
    // Just two children: a paragraph that carries the "top" bookmark, and the section properties,
    // which have to come last in the body.
    EXPECT_EQ(doc.count("/w:document/w:body/*"), 2);
    EXPECT_EQ(doc.string("/w:document/w:body/w:p[1]/w:bookmarkStart/@w:name"), "top");
    EXPECT_EQ(doc.count("/w:document/w:body/*[2][self::w:sectPr]"), 1);
    // Page sizes are in twips, 1440 to the inch: 12240 x 15840 is 8.5 x 11 inches, US Letter, and
    // the margins of 1440 are one inch each.
    EXPECT_EQ(doc.string("//w:pgSz/@w:w"), "12240");
    EXPECT_EQ(doc.string("//w:pgSz/@w:h"), "15840");
    for (const char* side : {"top", "right", "bottom", "left"})
        EXPECT_EQ(doc.string(QStringLiteral("//w:pgMar/@w:%1").arg(QLatin1String(side)).toUtf8().constData()), "1440");
    Xml types(package.value("[Content_Types].xml"));
    // One override for each of the five parts directly concerned: document, fontTable, settings,
    // styles and theme.
    EXPECT_EQ(types.count("//ct:Override[starts-with(@PartName, '/word/')]"), 5);
    Xml rels(package.value("word/_rels/document.xml.rels"));
    // These ids are fixed. The ones given out during a conversion start at rId10, so a link or
    // picture can't collide with them.
    EXPECT_EQ(rels.strings("//rel:Relationship/@Id"), QStringList({"rId1", "rId2", "rId4", "rId5"}));
    Xml app(package.value("docProps/app.xml"));
    EXPECT_EQ(app.string("//ep:Application"), "Vantry");
    Xml core(package.value("docProps/core.xml"));
    EXPECT_EQ(core.string("//dc:title"), "Untitled");
    EXPECT_EQ(core.string("//dc:creator"), "Vantry");
    // The built-in reference style is the styles part.
    EXPECT_TRUE(package.value("word/styles.xml").contains("w:styleId=\"CodeChar\""));
}

TEST(WordPackage, WholeDocument) {
    // One page that brings in every optional part at once: a list for numbering, a referenced note
    // among unreferenced ones for footnotes, and a critic remark for comments. The loose text
    // stands outside any paragraph right before the table, and the notes are deliberately out of
    // order.
    const QString html =
        "<html><body><h1 id=\"start\">Title &amp; more</h1>"
        "<p>Text<a href=\"#fn:1\" id=\"fnref:1\">1</a> and <a href=\"#start\">back</a> and "
        "<a href=\"https://example.com\">out</a> <code>x</code> <strong>b</strong> "
        "<span class=\"critic comment criticcomment\">remark</span>.</p>"
        "loose text<table><tr><td>c</td></tr></table>"
        "<ol><li>one</li><li>two<ul><li>deeper</li></ul></li></ol><hr>"
        "<div class=\"footnotes\"><ol><li id=\"fn:10\">Ten.</li><li id=\"fn:1\">One&nbsp;note "
        "<a href=\"#fnref:1\" class=\"footnote-backref\">&#8617;</a></li><li id=\"fn:2\">Two.</li></ol></div>"
        "</body></html>";
    QVariantMap properties{
        {"title", "A <Title>"}, {"author", "Ann"}, {"date", "2024-05-01T10:20:30Z"}, {"criticType", "markup"}};
    const auto package = convert(html, properties, {}, QString("strong { color: #00ff00 } u { font-weight: bold }"));
    expectEveryPartParses(package);
    expectStylesDefined(package);
    for (const char* part : {"word/numbering.xml", "word/footnotes.xml", "word/comments.xml"})
        EXPECT_TRUE(package.contains(part)) << part;
    Xml doc(package.value("word/document.xml"));
    // Word does not accept a run directly inside a run, or a paragraph inside a paragraph. Nested
    // inline elements such as the code and strong here must come out as neighbours.
    EXPECT_EQ(doc.count("//w:r//w:r"), 0);
    EXPECT_EQ(doc.count("//w:p//w:p"), 0);
    // A link to an id within the page becomes an anchor on the hyperlink; the outside link goes
    // through a relationship instead, checked below as rId10.
    EXPECT_EQ(doc.string("//w:hyperlink[@w:anchor]/@w:anchor"), "start");
    EXPECT_EQ(doc.strings("//w:bookmarkStart/@w:name"), QStringList({"top", "start"}));
    // The text before the table comes first, in its own paragraph.
    EXPECT_EQ(doc.string("/w:document/w:body/w:tbl/preceding-sibling::w:p[1]//w:t"), "loose text");
    Xml notes(package.value("word/footnotes.xml"));
    // The referenced note is 1; the others follow in id order ("10" before "2").
    EXPECT_EQ(notes.strings("//w:footnote[@w:id>0]/@w:id"), QStringList({"1", "2", "3"}));
    // Notes get new numbers: fn:1 is referenced and becomes 1, then fn:10 becomes 2 and fn:2
    // becomes 3, because the ids are compared as text.
    EXPECT_EQ(notes.string("//w:footnote[@w:id='3']//w:t"), " Two.");
    EXPECT_EQ(notes.string("//w:footnote[@w:id='1']//w:t"), " One note");
    EXPECT_EQ(notes.string("//w:footnote[@w:id='2']//w:t"), " Ten.");
    // The ids below 1 belong to the two separator entries, which is why the notes of the document
    // are selected with @w:id>0.
    EXPECT_EQ(notes.strings("//w:footnote[@w:id<1]/@w:type"), QStringList({"separator", "continuationSeparator"}));
    Xml types(package.value("[Content_Types].xml"));
    // An optional part needs both an override here and a relationship from the document; a part
    // with only one of them would not be picked up properly.
    for (const char* part : {"/word/numbering.xml", "/word/footnotes.xml", "/word/comments.xml"})
        EXPECT_EQ(types.count(QStringLiteral("//ct:Override[@PartName='%1']").arg(QLatin1String(part)).toUtf8().constData()), 1);
    Xml rels(package.value("word/_rels/document.xml.rels"));
    EXPECT_EQ(rels.string("//rel:Relationship[@Id='rId10']/@Target"), "https://example.com");
    for (const char* id : {"rId8", "rId9", "rIdComments"})
        EXPECT_EQ(rels.count(QStringLiteral("//rel:Relationship[@Id='%1']").arg(QLatin1String(id)).toUtf8().constData()), 1);
    Xml core(package.value("docProps/core.xml"));
    // The angle brackets are escaped in the part and come back through the parser, so the title
    // compares unescaped.
    EXPECT_EQ(core.string("//dc:title"), "A <Title>");
    EXPECT_EQ(core.string("//cp:lastModifiedBy"), "Ann");
}

TEST(WordPackage, SameDocumentExportsAlike) {
    // Two headings with the same text would yield the same bookmark name, so the second one gets a
    // suffix, intro_1.
    const QString html = "<h2>Intro</h2><h2>Intro</h2><p><a href=\"http://x.test\">x</a></p>";
    const auto first = convert(html);
    const auto second = convert(html);
    // The counters live in static state. If a conversion did not start them afresh, the second run
    // would go on numbering and its ids and bookmark names would differ.
    EXPECT_EQ(first.value("word/document.xml"), second.value("word/document.xml"));
    EXPECT_TRUE(first.value("word/document.xml").contains("w:name=\"intro_1\""));
}

TEST(WordPackage, ReferenceStyles) {
    std::vector<QString> warnings;
    // The handler holds a reference to the local vector, so it has to be taken off again at the
    // end of this test; a later warning would otherwise write to a vector that is gone.
    VTWordConverter::setWarningHandler([&](const QString& m) { warnings.push_back(m); });
    const QString missing = testsupport::scratchDir("styles") + "/Nope";
    const auto fallback = convert("<p>x</p>", {}, missing);
    ASSERT_EQ(warnings.size(), 1u);
    // The message names only the last part of the path, and a missing style is a warning, not an
    // error: the conversion still succeeds with the built-in one.
    EXPECT_EQ(warnings[0], "Word style 'Nope' not found; using Alpine");
    EXPECT_TRUE(fallback.value("word/styles.xml").contains("w:styleId=\"CodeChar\""));

    // A reference style of the user's, completed with what the document needs.
    const QString own = testsupport::scratchDir("styles") + "/Mine";
    // The style is requested without an extension and must be found although the extension is in
    // capitals. It defines Normal alone, so the styles for the quote, the code and the table have
    // to be added during the conversion.
    testsupport::writeFile(own + ".XML",
                           "<?xml version=\"1.0\"?><w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                           "<w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                           "<w:rPr><w:rFonts w:ascii=\"Mine\" w:hAnsi=\"Mine\"/></w:rPr></w:style></w:styles>");
    warnings.clear();
    const auto mine = convert("<blockquote><p>q <code>c</code></p></blockquote><table><tr><td>t</td></tr></table>", {}, own);
    EXPECT_TRUE(warnings.empty());
    // The user's own definition has to survive the completion, which may only add styles.
    EXPECT_TRUE(mine.value("word/styles.xml").contains("w:ascii=\"Mine\""));
    expectEveryPartParses(mine);
    expectStylesDefined(mine);
    VTWordConverter::setWarningHandler({});
}

TEST(WordPackage, ZipErrors) {
    const QString folder = testsupport::scratchDir("pkg");
    testsupport::writeFile(folder + "/a.txt", "a");
    VTError error;
    const QString missing = testsupport::scratchDir("z") + "/no/such";
    EXPECT_FALSE(VTWordConverter::createZipArchiveAtPath(missing + "/x.zip", folder, &error));
    EXPECT_EQ(error.domain, "VTWordConverterErrorDomain");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "Failed to initialize zip archive: Output directory does not exist: " + missing);

    // Cleared so that the checks below can't pass on values from the first failure.
    error = {};
    // The source is an existing file but not a folder, and it is reported in the same words as a
    // missing one.
    EXPECT_FALSE(VTWordConverter::createZipArchiveAtPath(testsupport::scratchDir("z") + "/x.zip", folder + "/a.txt", &error));
    EXPECT_EQ(error.code, 1007);
    EXPECT_EQ(error.message, "Source directory does not exist: " + folder + "/a.txt");

    // Nested folders appear only through their files; the archive is 0644.
    testsupport::writeFile(folder + "/word/media/image1.png", "png");
    const QString zip = testsupport::scratchDir("z") + "/ok.zip";
    ASSERT_TRUE(VTWordConverter::createZipArchiveAtPath(zip, folder, nullptr));
    // No entry "word/" or "word/media/" is listed, since folders get no entries of their own.
    EXPECT_EQ(readPackage(zip).keys(), QStringList({"a.txt", "word/media/image1.png"}));
    // Qt keeps one hex digit each for owner, user, group and others, so 0644 reads as 0x6644. The
    // mask covers all four digits, and an execute bit would show up too.
    EXPECT_EQ(QFileInfo(zip).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                                        QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

TEST(WordPackage, OutputReplacedOnlyWhenComplete) {
    const QString out = testsupport::scratchDir("out") + "/doc.docx";
    testsupport::writeFile(out, "old");
    VTError error;
    ASSERT_TRUE(VTWordConverter::convertHTMLToWord("<p>new</p>", std::nullopt, out, {}, &error, {}, {}));
    // The old content was no zip archive, so reading a package back proves that the file was
    // really replaced.
    EXPECT_TRUE(readPackage(out).contains("word/document.xml"));

    // A target that cannot be replaced stays as it was, and nothing is left beside it.
    const QString blockedDir = testsupport::scratchDir("blocked");
    const QString blocked = blockedDir + "/doc.docx";
    // Writing a file below it turns doc.docx into a folder with content, which a finished document
    // can't be moved over.
    testsupport::writeFile(blocked + "/keep.txt", "keep");
    EXPECT_FALSE(VTWordConverter::convertHTMLToWord("<p>new</p>", std::nullopt, blocked, {}, &error, {}, {}));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(testsupport::readFile(blocked + "/keep.txt"), "keep");
    // Hidden entries are listed as well, so a temporary file whose name starts with a dot would be
    // noticed.
    EXPECT_EQ(QDir(blockedDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"doc.docx"}));

    // A missing folder fails with the zip's error.
    EXPECT_FALSE(VTWordConverter::convertHTMLToWord("<p>x</p>", std::nullopt, testsupport::scratchDir("none") + "/a/b.docx",
                                                    {}, &error, {}, {}));
    EXPECT_EQ(error.code, 1);
}

TEST(WordPackage, DamagedHtmlConverts) {
    // Unclosed b and i, a stray closing div and a last paragraph without an end: the parser has to
    // repair the tree before any of it is converted.
    const auto package = convert("<html><body><p>one <b>two <i>three</p><table><tr><td>cell</div></td></table><p>four");
    expectEveryPartParses(package);
    Xml doc(package.value("word/document.xml"));
    // A count of one means that the repair neither lost a piece of text nor doubled it, and the
    // blanks after "one" and "two" are kept.
    for (const char* word : {"one ", "two ", "three", "cell", "four"})
        EXPECT_EQ(doc.count(QStringLiteral("//w:t[.='%1']").arg(QLatin1String(word)).toUtf8().constData()), 1) << word;
}

TEST(WordPackage, WordProcessorReadsIt) {
    // LibreOffice is installed with the project (libreoffice-writer-nogui).
    const QString soffice = QStandardPaths::findExecutable("soffice");
    ASSERT_FALSE(soffice.isEmpty()) << "soffice is not installed";
    // The package, the converted text and LibreOffice's own profile share one folder.
    const QString folder = testsupport::scratchDir("lo");
    const QString out = folder + "/doc.docx";
    ASSERT_TRUE(VTWordConverter::convertHTMLToWord("<h1>Hello</h1><p>brave <em>new</em> world</p><ul><li>listed</li></ul>",
                                                   std::nullopt, out, {}, nullptr, {}, {}));
    QProcess p;
    // With a profile of its own, soffice neither hands the job to an instance already running nor
    // depends on the user's settings. The option expects a file URL, not a plain path.
    p.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(folder + "/profile").toString(), "--headless",
                      "--convert-to", "txt:Text", "--outdir", folder, out});
    // Up to five minutes, as the first start has to build the new profile.
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The converter names its output after the input, so doc.docx gives doc.txt in the same
    // folder.
    const QString text = QString::fromUtf8(testsupport::readFile(folder + "/doc.txt"));
    // The words are looked up one by one, so the check doesn't depend on how the text export sets
    // line breaks or list marks.
    for (const char* word : {"Hello", "brave", "new", "world", "listed"}) EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
}
