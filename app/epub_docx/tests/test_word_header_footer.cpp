// Header and footer parts: slots, placeholders, fields, metadata and the logo.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include "app/epub_docx/tests/WordTestSupport.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

// Word works out the value of these fields itself, so the tests compare the field and not a
// number.
const QString kPage = QStringLiteral("<w:fldSimple w:instr=\"PAGE\"/>");
const QString kTotal = QStringLiteral("<w:fldSimple w:instr=\"NUMPAGES\"/>");

// The text goes in as it is, without escaping, so expected values must already be valid XML text.
QString t(const QString& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }

// Returns just the runs of one slot, with no paragraph around them. That is why tests that parse
// the result wrap it in w:p first.
QString slot(const QString& text, const QVariantMap& content = {}) {
    return VTWordConverter::processHeaderFooterFieldContent(text, content, QStringLiteral("header"));
}

QByteArray png(int w, int h) {
    // A new QImage has undefined pixels, so it is filled before it is saved. The PNG is written
    // through the buffer straight into the byte array.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using platform::defaults;

}  // namespace

TEST(WordHeaderFooter, ThreeSlotsShareOneParagraph) {
    VTWordConverter::resetCounters();
    const QString header = VTWordConverter::headerTemplate(
        {{"topLeft", "%title"}, {"topRight", "Page %page of %total"}, {"title", "Report"}});
    // The whole part is compared as a string, so line breaks and attribute order count too. Both
    // slots sit in one paragraph: a tab run carries the second one to the right tab stop at 9,360
    // twips, or 6.5 inches.
    const QString expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" +
                             VTWordConverter::headerFooterPartOpenTag("w:hdr") +
                             "<w:p>\n<w:pPr><w:pStyle w:val=\"Header\"/><w:tabs><w:tab w:val=\"right\" "
                             "w:pos=\"9360\"/></w:tabs></w:pPr>\n" +
                             t("Report") + "<w:r><w:tab/></w:r>\n" + t("Page ") + kPage + t(" of ") + kTotal +
                             "</w:p>\n</w:hdr>";
    EXPECT_EQ(header, expected);
    EXPECT_TRUE(wordtest::Xml(header.toUtf8()).ok());

    // A centre slot on its own needs no tab stop and is placed by paragraph alignment.
    const QString centre = VTWordConverter::headerTemplate({{"topCenter", "x"}});
    EXPECT_TRUE(centre.contains("<w:pPr><w:pStyle w:val=\"Header\"/><w:jc w:val=\"center\"/></w:pPr>"));
    EXPECT_FALSE(centre.contains("<w:tabs>"));

    // The footer ignores a header slot. It still gets one styled paragraph with no runs.
    const QString footer = VTWordConverter::footerTemplate({{"topLeft", "only the header"}});
    wordtest::Xml xml(footer.toUtf8());
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml.count("/w:ftr/w:p"), 1);
    EXPECT_EQ(xml.string("/w:ftr/w:p/w:pPr/w:pStyle/@w:val"), "Footer");
    EXPECT_EQ(xml.count("//w:r"), 0);
}

TEST(WordHeaderFooter, Placeholders) {
    VTWordConverter::resetCounters();
    // Metadata names match without regard to case or spaces, so releasedate finds "Release Date".
    // The subject is missing from the map and is read from the lines at the top of metadataSource.
    const QVariantMap content{{"title", "T"}, {"path", "/docs/My Notes.md"},
                              {"metadata", QVariantMap{{"author", "Ann"}, {"Release Date", "May"}}},
                              {"metadataSource", "Title: x\nSubject: y\n\nbody"}};
    // %PAGE and %Page are both recognised, while %Title stays as text. A comma right after a
    // metadata name is read as part of it, so "%md_author," finds nothing, whereas "%md_Author ,"
    // gives "Ann ,". The quotes in the STYLEREF field are escaped because they stand inside an
    // attribute.
    const struct {
        const char* text;
        QString runs;
    } cases[] = {
        {"%PAGE %Page %Title", kPage + t(" ") + kPage + t(" %Title")},
        {"%%(First) %page", t(" ") + kPage},
        {"%%(a) - %page (b)", QString()},
        {"%filename|%basename|%path", t("My Notes.md|My Notes|/docs/My Notes.md")},
        {"%md_Author , %md_releasedate", t("Ann , May")},
        {"%md_subject", t("y")},
        {"%md_author,", QString()},
        {"%h2", "<w:fldSimple w:instr=\" STYLEREF &quot;Heading 2&quot; \\* MERGEFORMAT \"/>"},
        {"%md_missing", QString()},
        {"%logo", QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(slot(QString::fromUtf8(c.text), content), c.runs) << c.text;
}

TEST(WordHeaderFooter, ValuesCannotInjectFieldsOrMarkup) {
    VTWordConverter::resetCounters();
    // The value holds field markup, placeholders and the two sentinel characters around "page".
    const QString hostile = "<w:fldSimple w:instr=\"INCLUDETEXT x\"/> %page %md_author " + QString(QChar(0xE000)) +
                            "page" + QString(QChar(0xE001)) + " a<b&c";
    // Inserted values are not scanned again: %page and %md_author inside the title stay as text,
    // and the author's %total is not reached.
    const QString runs = slot("%title", {{"title", hostile}, {"metadata", QVariantMap{{"author", "%total"}}}});
    EXPECT_FALSE(runs.contains("<w:fldSimple"));
    wordtest::Xml xml(wordtest::wrapBody("<w:p>" + runs + "</w:p>"));
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml.count("//w:fldSimple"), 0);
    // Parsing undoes the escaping, so the text equals the value with just the sentinels taken out.
    EXPECT_EQ(xml.string("//w:t"), "<w:fldSimple w:instr=\"INCLUDETEXT x\"/> %page %md_author page a<b&c");
    // A slot the user wrote with sentinel characters gets no field from them either.
    EXPECT_EQ(slot(QString(QChar(0xE000)) + "page" + QString(QChar(0xE001))), t("page"));
}

TEST(WordHeaderFooter, DatesAndTimesInTheUsersLocale) {
    VTWordConverter::resetCounters();
    // The default locale applies to the whole process. Setting it makes month names and the %x and
    // %X formats independent of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The clock is fixed at 4 March 2021, 15:07:09. It uses the system's time zone, so showing it
    // as local time does not shift the hour.
    VTWordConverter::setHeaderFooterClock(
        [] { return QDateTime(QDate(2021, 3, 4), QTime(15, 7, 9), QTimeZone::systemTimeZone()); });
    // Empty formats fall back to year-month-day and a 24-hour time. Spaces around a format are
    // dropped, and %e gives the day without a leading zero.
    const struct {
        const char* date;
        const char* time;
        const char* expected;
    } cases[] = {
        {"%d.%m.%Y", "%H:%M", "04.03.2021 15:07"},
        {"%x", "%X", "3/4/21 3:07 PM"},
        {"", "", "2021-03-04 15:07"},
        {"  %e %B  ", "%I%p", "4 March 03PM"},
    };
    for (const auto& c : cases) {
        const QString out = slot("%date %time", {{"dateFormat", c.date}, {"timeFormat", c.time}});
        wordtest::Xml xml(wordtest::wrapBody("<w:p>" + out + "</w:p>"));
        // ICU may put a narrow no-break space before the day period.
        QString text = xml.string("//w:t");
        text.replace(QChar(0x202F), u' ');
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.date;
    }
    // The fixed clock would outlast this test, so it is taken out again.
    VTWordConverter::setHeaderFooterClock(nullptr);
}

TEST(WordHeaderFooter, LogoSizesAndRelationships) {
    // At 9,525 EMU to the pixel, the 200 by 100 logo is shrunk to 100 by 50, while the 40 by 30
    // one keeps its size.
    const struct {
        int w, h;
        const char* cx;
        const char* cy;
    } sizes[] = {{200, 100, "952500", "476250"}, {40, 30, "381000", "285750"}};
    for (const auto& s : sizes) {
        // Without a reset the second round would start with the first logo's picture still in the
        // state.
        VTWordConverter::resetCounters();
        // The setting may hold the picture's bytes, as here, or a path, as below.
        defaults().setObject(png(s.w, s.h), QStringLiteral("headerFooterLogo"));
        const QString runs = slot("%LOGO");
        EXPECT_TRUE(runs.contains(QStringLiteral("<wp:extent cx=\"%1\" cy=\"%2\"/>").arg(s.cx, s.cy))) << s.w;
        EXPECT_TRUE(runs.contains("name=\"Logo\""));
    }
    defaults().setObject(QStringLiteral("/no/such/logo.png"), QStringLiteral("headerFooterLogo"));
    VTWordConverter::resetCounters();
    // A logo that cannot be loaded adds no run, and the text beside it is kept.
    EXPECT_EQ(slot("a%logo"), t("a"));

    // In both parts of a package: one picture, one relationship in each part's rels.
    QTemporaryDir dir;
    const QString logoPath = dir.filePath("logo.png");
    QFile f(logoPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png(20, 10));
    // Closing the file writes out what is still buffered, so the conversion reads a complete
    // picture.
    f.close();
    defaults().setObject(logoPath, QStringLiteral("headerFooterLogo"));
    VTError error;
    // %logo in the header and %image in the footer stand for the same picture.
    ASSERT_TRUE(VTWordConverter::convertHTMLToWord("<p>x</p>", std::nullopt, dir.filePath("h.docx"),
                                                   {{"topLeft", "%logo"}, {"bottomRight", "%image %page"}}, &error,
                                                   QString(), QString()))
        << error.message.toStdString();
    const auto entries = wordtest::readPackage(dir.filePath("h.docx"));
    // Relationship ids are looked up in the rels of the part that uses them, so header and footer
    // each need an entry, though both point to one media file.
    for (const char* part : {"word/_rels/header1.xml.rels", "word/_rels/footer1.xml.rels"}) {
        wordtest::Xml rels(entries.value(part));
        ASSERT_TRUE(rels.ok()) << part;
        EXPECT_EQ(rels.count("//rel:Relationship"), 1) << part;
        EXPECT_EQ(rels.string("//rel:Relationship/@Target"), "media/image1.png") << part;
    }
    EXPECT_TRUE(entries.contains("word/media/image1.png"));
    EXPECT_FALSE(entries.contains("word/media/image2.png"));
    wordtest::Xml header(entries.value("word/header1.xml"));
    // The id in the drawing must be the one in the header's own rels, or Word could not find the
    // picture.
    EXPECT_EQ(header.string("//a:blip/@r:embed"), wordtest::Xml(entries.value("word/_rels/header1.xml.rels"))
                                                      .string("//rel:Relationship/@Id"));
    // No logo file may be left in the private temporary folder once the conversions are done.
    EXPECT_TRUE(QDir(platform::privateTempFolder()).entryList({"vantry-docx-logo-*"}, QDir::Files).isEmpty());
}
