// EPUB books built by the tests with the zip writer and converted.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "app/importers/DOCX/tests/DOCXTestSupport.h"
#include "app/importers/EPUB/EPUBImporter.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/CostGrowth.h"

using docxtest::Parts;

namespace {

// Builds small EPUB packages from strings, writes them as zip files and checks the Markdown, the
// files on disk, the errors and the delegate messages that an import gives. The package makers
// feed markdownForEPUBAtPath, and Recorder is the delegate where messages matter. Progress and
// completion arrive only once the event loop runs, while a failure arrives inside the call, so a
// test waits for the former and reads the latter directly. Path, title and metadata helpers and
// the XML readers are also tested without a package. The form of the metadata block depends on the
// user default isMultiMarkdownDefault, which is why several tests set it before converting.
struct Recorder : EPUBImporterDelegate {
    QList<float> progress;
    QString finished;
    QUrl finishedURL;
    QList<VTError> failures;
    // Starts true and can only turn false: note() ands each new result in, so one message on
    // another thread is remembered to the end. With no message at all it stays true, so it means
    // something only after progress or completion has arrived.
    bool allOnMainThread = true;
    void note() { allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread(); }
    void epubImporterDidUpdateProgress(EPUBImporter*, float p) override { note(); progress << p; }
    void epubImporterDidFinishWithMarkdown(EPUBImporter*, const QString& m, const QUrl& u) override {
        note();
        finished = m;
        finishedURL = u;
    }
    // Does not call note(), so allOnMainThread says nothing about failures.
    void epubImporterDidFailWithError(EPUBImporter*, const VTError& e) override { failures << e; }
};

// Puts the body in as it stands, without escaping, so a test can pass markup that is not
// well-formed XML, such as an img with no closing slash. The bytes are UTF-8 to agree with the
// declaration.
QByteArray xhtml(const QString& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head></head><body>" +
           body.toUtf8() + "</body></html>";
}

// A null rootfile gives a well-formed container with an empty rootfiles element, which the failure
// test needs for its code 3. The path is relative to the root of the package.
QByteArray container(const char* rootfile) {
    return QByteArray("<?xml version=\"1.0\"?><container version=\"1.0\" "
                      "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>") +
           (rootfile ? QByteArray("<rootfile full-path=\"") + rootfile +
                           "\" media-type=\"application/oebps-package+xml\"/>"
                     : QByteArray()) +
           "</rootfiles></container>";
}

// A book in OEBPS/ with a navigation page, two chapters, two images of one name and a spine id
// that the manifest lacks.
Parts book() {
    // The spaces around the author's name are deliberate: the test expects "Author: Ann Lee"
    // without them. The spine has three references, but only c1 and c2 have a manifest item. The
    // ncx item names a file that the package does not contain, so the one usable title source here
    // is the navigation page.
    const QByteArray opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Harbour Lights</dc:title>"
        "<dc:creator> Ann Lee </dc:creator><dc:language>en</dc:language><dc:identifier>id-1</dc:identifier>"
        "<meta name=\"cover\" content=\"x\"/></metadata>"
        "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
        "<item id=\"c1\" href=\"Text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"Text/ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/></manifest>"
        "<spine><itemref idref=\"c1\"/><itemref idref=\"gone\"/><itemref idref=\"c2\"/></spine></package>";
    // The link text is wrapped in line breaks and indentation, which must be gone when it becomes
    // the heading "# Chapter One". Chapter two has no entry here, so it must come out without a
    // heading.
    const QByteArray nav = xhtml(
        "<nav epub:type=\"toc\"><ol><li><a href=\"Text/ch1.xhtml\">\n  Chapter One\n</a></li></ol></nav>");
    // The chapters write their images differently: one img is left unclosed, the other is closed
    // and has alt before src. Both refer to a pic.png in a folder of its own, so the names collide
    // once the pictures share one images folder. The different contents show which picture ended
    // up under which name.
    return {
        {QStringLiteral("mimetype"), QByteArray("application/epub+zip")},
        {QStringLiteral("META-INF/container.xml"), container("OEBPS/content.opf")},
        {QStringLiteral("OEBPS/content.opf"), opf},
        {QStringLiteral("OEBPS/nav.xhtml"), nav},
        {QStringLiteral("OEBPS/Text/ch1.xhtml"),
         xhtml("<p>First chapter.</p><p><img src=\"../Images/a/pic.png\" alt=\"one\"></p>")},
        {QStringLiteral("OEBPS/Text/ch2.xhtml"),
         xhtml("<p>Second chapter.</p><p><img alt=\"two\" src=\"../Images/b/pic.png\"/>"
               "<img src=\"http://example.com/web.png\"/></p>")},
        {QStringLiteral("OEBPS/Images/a/pic.png"), QByteArray("first image")},
        {QStringLiteral("OEBPS/Images/b/pic.png"), QByteArray("second image")},
    };
}

// Covers one whole import: names of the output files, text, pictures, the image map, the delegate
// messages and a repeat with the same importer.
TEST(EPUBImporter, ABookInAFolderIsFoundThroughItsPackageDocument) {
    const QString path = docxtest::writePackage(book(), QStringLiteral("Notes? Vol 1.epub"));
    // Declared before the importer so that it is destroyed after it; the importer is given a plain
    // pointer to it.
    Recorder recorder;
    EPUBImporter importer;
    importer.setDelegate(&recorder);
    QString assets;
    // With an empty destination URL the output goes to the Watchers folder in the cache, under
    // names that start with the document's UUID.
    const QString markdown = importer.markdownForEPUBAtPath(path, {}, &assets);
    ASSERT_TRUE(recorder.failures.isEmpty());

    const QString uuid = importer.documentUUID();
    // 36 characters is the usual text form of a UUID, 32 hexadecimal digits and 4 hyphens, without
    // braces.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    const QString watchers = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    // The assets folder carries the book's name in its URL form, so "Notes? Vol 1" becomes
    // "Notes_-Vol-1". The Markdown file checked further down keeps the name unchanged, with its
    // question mark and spaces.
    EXPECT_EQ(assets, QDir(watchers).filePath(uuid + QStringLiteral("-Notes_-Vol-1-assets")));

    // The metadata block (an HTML comment without MultiMarkdown), then each chapter, the one
    // the navigation names under its heading.
    EXPECT_TRUE(markdown.startsWith(
        QStringLiteral("<!--\nTitle: Harbour Lights\nAuthor: Ann Lee\nLanguage: en\n-->\n\n# Chapter One\n\n")))
        << markdown.toStdString();
    // Deeper headings such as "## " contain "# " as well, so a count of one means that no heading
    // of any level was added for the second chapter.
    EXPECT_EQ(markdown.count(QStringLiteral("# ")), 1);
    EXPECT_TRUE(markdown.contains(QStringLiteral("Second chapter.")));
    EXPECT_FALSE(markdown.contains(QStringLiteral("# Second")));
    EXPECT_TRUE(markdown.endsWith(QStringLiteral("\n\n")));
    EXPECT_LT(markdown.indexOf(QStringLiteral("First chapter.")), markdown.indexOf(QStringLiteral("Second chapter.")));

    // Two images of one name from two folders: two files, each referenced.
    EXPECT_EQ(testsupport::readFile(QDir(assets).filePath(QStringLiteral("images/pic.png"))), QByteArray("first image"));
    EXPECT_EQ(testsupport::readFile(QDir(assets).filePath(QStringLiteral("images/pic-2.png"))), QByteArray("second image"));
    EXPECT_TRUE(markdown.contains(QStringLiteral("images/pic.png")));
    EXPECT_TRUE(markdown.contains(QStringLiteral("images/pic-2.png")));
    EXPECT_TRUE(markdown.contains(QStringLiteral("http://example.com/web.png")));
    // The map leads from the name written to disk back to the src as the chapter spelled it, still
    // relative to the chapter and not resolved against the package.
    EXPECT_EQ(importer.imagePathMap().value(QStringLiteral("images/pic-2.png")), QStringLiteral("../Images/b/pic.png"));

    // The Markdown file, and the delegate's messages on the main thread after the call.
    const QString written = QDir(watchers).filePath(uuid + QStringLiteral("-Notes? Vol 1.md"));
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(written)), markdown);
    // The call has returned, yet nothing has reached the delegate, because the event loop has not
    // run since. This must be checked before waitUntil lets the messages through.
    EXPECT_TRUE(recorder.progress.isEmpty());
    // Waiting for completion is enough for the progress check below only because progress is
    // delivered before it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder.finished.isEmpty(); }));
    EXPECT_EQ(recorder.finished, markdown);
    EXPECT_EQ(recorder.finishedURL, QUrl::fromLocalFile(written));
    // The list comparison is exact, so the importer has to arrive at the very same float values as
    // these divisions. There are two messages, for the two chapters that exist, and they count in
    // thirds, so the last one is not 1.
    EXPECT_EQ(recorder.progress, (QList<float>{1.0f / 3, 2.0f / 3}));
    EXPECT_TRUE(recorder.allOnMainThread);

    // A second run starts a fresh image map.
    const QString again = importer.markdownForEPUBAtPath(path, {}, &assets);
    // Had the names of the first run been kept, the pictures would now collide with them and the
    // map would grow past two entries.
    EXPECT_TRUE(again.contains(QStringLiteral("images/pic-2.png")));
    EXPECT_EQ(importer.imagePathMap().size(), 2);
}

// Each case gets one step further than the one before: not a zip, a zip without a container, a
// container without a rootfile, and a rootfile whose package document is absent. The code
// therefore tells how far the import came.
TEST(EPUBImporter, FailuresGiveTheirCodesAtOnce) {
    const QString notZip = testsupport::writeFile(
        QDir(testsupport::scratchDir()).filePath(QStringLiteral("x.epub")), "not a zip");
    const struct {
        QString path;
        int code;
        const char* message;
    } cases[] = {
        {notZip, 1, "Failed to open EPUB file"},
        {docxtest::writePackage({{QStringLiteral("mimetype"), "application/epub+zip"}}), 2, "No container.xml found in EPUB"},
        {docxtest::writePackage({{QStringLiteral("META-INF/container.xml"), container(nullptr)}}), 3,
         "No rootfile found in container.xml"},
        {docxtest::writePackage({{QStringLiteral("META-INF/container.xml"), container("OEBPS/content.opf")}}), 4,
         "Failed to extract package document"},
    };
    for (const auto& c : cases) {
        // A fresh recorder and importer for each case, so that the count of one failure cannot
        // include an earlier case.
        Recorder recorder;
        EPUBImporter importer;
        importer.setDelegate(&recorder);
        QString assets;
        EXPECT_EQ(importer.markdownForEPUBAtPath(c.path, {}, &assets), QString());
        // Read straight after the call with no wait, which is what shows that failures are not
        // queued. It asserts rather than expects because the lines below index the first element.
        ASSERT_EQ(recorder.failures.size(), 1) << c.message;
        EXPECT_EQ(recorder.failures[0].domain, QStringLiteral("com.quenfield.vantry.epub"));
        EXPECT_EQ(recorder.failures[0].code, c.code);
        EXPECT_EQ(recorder.failures[0].message, QLatin1String(c.message));
        // The caller gets an assets path even when the import fails, so a path that is not empty
        // is no sign of success.
        EXPECT_FALSE(assets.isEmpty());
    }
}

TEST(EPUBImporter, APackageDocumentThatStopsBeforeItsChaptersFailsWithTheReason) {
    const QByteArray chapter = xhtml(QStringLiteral("<p>Kept</p>"));
    const QByteArray manifest = "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                                "</manifest>";
    // Wraps a given package document in an otherwise sound book, so that the outcome depends on
    // that document alone. The recorder belongs to the caller because the importer is gone when
    // the lambda returns, while failures were already delivered during the call.
    const auto convert = [&](const QByteArray& opf, Recorder& recorder) {
        EPUBImporter importer;
        importer.setDelegate(&recorder);
        return importer.markdownForEPUBAtPath(docxtest::writePackage(
            {{QStringLiteral("META-INF/container.xml"), container("OEBPS/content.opf")},
             {QStringLiteral("OEBPS/content.opf"), opf},
             {QStringLiteral("OEBPS/c1.xhtml"), chapter}}));
    };
    // The declaration stops the parse before the spine: no book.
    Recorder refused;
    // The manifest and spine here would be enough for a book if they were read. The empty result
    // shows that nothing after the entity declaration was used.
    EXPECT_EQ(convert("<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY e \"x\">]><package>" + manifest +
                          "<spine><itemref idref=\"c1\"/></spine></package>",
                      refused),
              QString());
    ASSERT_EQ(refused.failures.size(), 1);
    EXPECT_EQ(refused.failures[0].code, 5);
    // The message has to name the document as well as the reason, since the code alone does not
    // say which file of the package was refused.
    EXPECT_TRUE(refused.failures[0].message.contains(QLatin1String("OEBPS/content.opf"))) << refused.failures[0].message.toStdString();
    EXPECT_TRUE(refused.failures[0].message.contains(QLatin1String("declares entities"))) << refused.failures[0].message.toStdString();
    // A spine read before the damage still gives its chapters.
    Recorder damaged;
    // The stray x element is never closed, so the closing package tag does not match and the
    // document is malformed. By then the spine is complete, so the chapter is converted and no
    // failure is reported.
    EXPECT_TRUE(convert("<?xml version=\"1.0\"?><package>" + manifest + "<spine><itemref idref=\"c1\"/></spine><x></package>",
                        damaged)
                    .contains(QLatin1String("Kept")));
    EXPECT_TRUE(damaged.failures.isEmpty());
}

TEST(EPUBImporter, ADestinationGetsACopyAndTheAssetsBesideIt) {
    const docxtest::SetDefault multiMarkdown("isMultiMarkdownDefault", true);
    const QString folder = testsupport::scratchDir(QStringLiteral("out"));
    // The destination exists beforehand with other content, so the comparison below also proves
    // that an import replaces an existing file.
    const QString destination = testsupport::writeFile(QDir(folder).filePath(QStringLiteral("book.md")), "old");
    EPUBImporter importer;
    QString assets;
    const QString markdown = importer.markdownForEPUBAtPath(
        docxtest::writePackage(book()), QUrl::fromLocalFile(destination), &assets);
    // With the MultiMarkdown default on, the metadata stands as bare "Key: value" lines ended by a
    // blank line, without the HTML comment around it.
    EXPECT_TRUE(markdown.startsWith(QStringLiteral("Title: Harbour Lights\nAuthor: Ann Lee\nLanguage: en\n\n# Chapter One")));
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(destination)), markdown);
    EXPECT_EQ(QFileInfo(assets).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // Besides the destination itself, the file named by UUID is written too, and with a
    // destination it lies in that folder instead of the Watchers folder.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(importer.documentUUID() + QStringLiteral("-doc.md"))));
}

TEST(EPUBImporter, MetadataBlocks) {
    // QMap sorts its keys, so iterating it would put the author first and the title last. The
    // expected text starts with Title, so the order has to come from appendMetadata. The
    // description is written as Abstract, and the identifier is left out.
    QMap<QString, QString> all{{"title", "T"}, {"author", "A"}, {"language", "L"}, {"publisher", "P"},
                               {"date", "D"}, {"description", "S"}, {"identifier", "I"}};
    QString off, empty;
    EPUBImporter::appendMetadata(all, off);
    EPUBImporter::appendMetadata({}, empty);
    EXPECT_EQ(off, QStringLiteral("<!--\nTitle: T\nAuthor: A\nLanguage: L\nPublisher: P\nDate: D\nAbstract: S\n-->\n\n"));
    // No metadata still gives an empty comment, so the block is present in every import made with
    // the default off.
    EXPECT_EQ(empty, QStringLiteral("<!--\n-->\n\n"));
    // appendMetadata looks at the default on each call, so the two calls above have to come before
    // this line and the two below after it.
    const docxtest::SetDefault multiMarkdown("isMultiMarkdownDefault", true);
    QString on, emptyOn;
    EPUBImporter::appendMetadata({{"date", "D"}, {"title", "T"}}, on);
    EPUBImporter::appendMetadata({}, emptyOn);
    EXPECT_EQ(on, QStringLiteral("Title: T\nDate: D\n\n"));
    // The blank line that ends the block remains even with nothing above it, so such a document
    // starts with a line break. Tests that split the Markdown into lines drop empty parts for this
    // reason.
    EXPECT_EQ(emptyOn, QStringLiteral("\n"));
}

TEST(EPUBImporter, PathsNamesAndTitles) {
    // The base is the file that holds the reference, not its folder. From OEBPS/Text/c.xhtml the
    // file name is dropped, ".." removes Text, and "../Images/a.png" becomes OEBPS/Images/a.png. A
    // leading slash means the root of the package and is removed, because entry names have none. A
    // full web address passes through unchanged. Fragments are cut off and percent escapes
    // decoded, so the result can be compared with an entry name.
    const struct {
        const char* path;
        const char* base;
        const char* resolved;
    } paths[] = {
        {"https://x.org/a.png", "OEBPS/c.xhtml", "https://x.org/a.png"},
        {"/Images/a.png", "OEBPS/Text/c.xhtml", "Images/a.png"},
        {"../Images/a.png", "OEBPS/Text/c.xhtml", "OEBPS/Images/a.png"},
        {"./c2.xhtml", "OEBPS/c.xhtml", "OEBPS/c2.xhtml"},
        {"c.xhtml", "content.opf", "c.xhtml"},
        {"Text/chap%20one.xhtml#p2", "OEBPS/content.opf", "OEBPS/Text/chap one.xhtml"},
        {"caf%C3%A9.xhtml", "OEBPS/content.opf", "OEBPS/caf\xC3\xA9.xhtml"},
    };
    // The inputs are plain ASCII, but the expected path may hold UTF-8 bytes, as in the escaped
    // "%C3%A9" case, and so is decoded differently.
    for (const auto& c : paths)
        EXPECT_EQ(EPUBImporter::resolvePath(QLatin1String(c.path), QLatin1String(c.base)), QString::fromUtf8(c.resolved)) << c.path;

    EXPECT_EQ(EPUBImporter::urlSafeString(QString()), QString());
    // The question mark becomes an underscore and each space a hyphen.
    EXPECT_EQ(EPUBImporter::urlSafeString(QStringLiteral("Notes? Vol 1")), QStringLiteral("Notes_-Vol-1"));
    // Hyphens and underscores left at either end are trimmed, so only "a-b" remains.
    EXPECT_EQ(EPUBImporter::urlSafeString(QStringLiteral("- a b _")), QStringLiteral("a-b"));
    // A name made only of forbidden characters has nothing left after that and falls back to
    // "document". An empty input, as above, stays empty instead.
    EXPECT_EQ(EPUBImporter::urlSafeString(QStringLiteral("<>:\"/\\|?*")), QStringLiteral("document"));

    // An entry matches when, without its fragment, it is the same path or one of the two is the
    // tail of the other at a folder boundary. "ch2.xhtml" thus serves Text/ch2.xhtml.
    const QList<EPUBTocItem> toc{{"One", "Text/ch1.xhtml#start", 1}, {"Two", "ch2.xhtml", 1}, {"Eleven", "Text/11.xhtml", 1}};
    EXPECT_EQ(EPUBImporter::findTitleForPath(QStringLiteral("Text/ch1.xhtml"), toc), QStringLiteral("One"));
    EXPECT_EQ(EPUBImporter::findTitleForPath(QStringLiteral("Text/ch2.xhtml"), toc), QStringLiteral("Two"));
    EXPECT_FALSE(EPUBImporter::findTitleForPath(QStringLiteral("ch3.xhtml"), toc));
    // "1.xhtml" is the end of the text "Text/11.xhtml" but does not begin after a slash, so it is
    // no match. The next check tries the same the other way round, with the entry "ch2.xhtml"
    // inside "Text/h2.xhtml" short of a letter.
    EXPECT_FALSE(EPUBImporter::findTitleForPath(QStringLiteral("1.xhtml"), toc));
    EXPECT_FALSE(EPUBImporter::findTitleForPath(QStringLiteral("Text/h2.xhtml"), toc));
    // The same document wins; else the first entry in either direction.
    const QList<EPUBTocItem> nested{{"Far", "x/Text/c.xhtml", 1}, {"Near", "c.xhtml", 1}, {"Same", "Text/c.xhtml#p", 1}};
    // Same is last in the list and both others match by their tails, so only a preference for the
    // equal path can give this answer.
    EXPECT_EQ(EPUBImporter::findTitleForPath(QStringLiteral("Text/c.xhtml"), nested), QStringLiteral("Same"));
    // Far does not match, since neither x/Text/c.xhtml nor y/c.xhtml ends with the other. Near is
    // the tail of the path.
    EXPECT_EQ(EPUBImporter::findTitleForPath(QStringLiteral("y/c.xhtml"), nested), QStringLiteral("Near"));
    // Without Far both remaining entries are tails of the path. Near wins by position although
    // Same agrees in more folders, so the longest match is not what counts.
    EXPECT_EQ(EPUBImporter::findTitleForPath(QStringLiteral("z/Text/c.xhtml"), nested.mid(1)), QStringLiteral("Near"));
    // Here the path is the tail of Far, while Near is the tail of the path. Both directions rank
    // alike, and the earlier entry is taken.
    EXPECT_EQ(EPUBImporter::findTitleForPath(QStringLiteral("Text/c.xhtml"), nested.mid(0, 2)), QStringLiteral("Far"));
    EXPECT_FALSE(EPUBImporter::findTitleForPath(QStringLiteral("Text/b.xhtml"), nested));
}

// A book's own chapters always come in: references are URLs ("chap%20one.xhtml" names "chap
// one.xhtml"), a chapter may be in another encoding or hold a wrong byte, and a chapter the spine
// lists but the book lacks is named where it would stand.
TEST(EPUBImporter, EveryChapterOfTheSpineComesInOrIsNamed) {
    const docxtest::SetDefault multiMarkdown("isMultiMarkdownDefault", true);
    // Each item tests one way of reaching or reading a chapter: an escaped space, escaped UTF-8
    // with a fragment, three encoding cases, an entry that is absent, and a path that differs from
    // its entry only in upper and lower case.
    const QByteArray opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><metadata/><manifest>"
        "<item id=\"a\" href=\"Text/chap%20one.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"b\" href=\"Text/caf%C3%A9.xhtml#top\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c\" href=\"Text/latin.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"d\" href=\"Text/wide.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"e\" href=\"Text/stray.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"f\" href=\"Text/gone.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"g\" href=\"text/CASE.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "</manifest><spine><itemref idref=\"a\"/><itemref idref=\"b\"/><itemref idref=\"c\"/><itemref idref=\"d\"/>"
        "<itemref idref=\"e\"/><itemref idref=\"f\"/><itemref idref=\"g\"/></spine></package>";
    const QString wide = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><html><body><p>Wide chapter</p></body></html>");
    // The byte order mark FF FE announces little-endian UTF-16. The bytes appended next are the
    // string's own 16-bit units in the order of the machine, two bytes each, which agrees with the
    // mark on a little-endian host.
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    const QString path = docxtest::writePackage({
        {QStringLiteral("META-INF/container.xml"), container("OEBPS/content.opf")},
        {QStringLiteral("OEBPS/content.opf"), opf},
        {QStringLiteral("OEBPS/Text/chap one.xhtml"), xhtml("<p>Spaced chapter</p>")},
        {QStringLiteral("OEBPS/Text/caf\u00e9.xhtml"), xhtml(QStringLiteral("<p>Accented chapter</p>"))},
        {QStringLiteral("OEBPS/Text/latin.xhtml"),
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html><body><p>Caf\xe9 cr\xe8me</p></body></html>"},
        {QStringLiteral("OEBPS/Text/wide.xhtml"), utf16},
        {QStringLiteral("OEBPS/Text/stray.xhtml"), "<?xml version=\"1.0\"?><html><body><p>Stray \xff byte</p></body></html>"},
        {QStringLiteral("OEBPS/Text/case.xhtml"), xhtml("<p>Case chapter</p>")},
    });
    EPUBImporter importer;
    const QString markdown = importer.markdownForEPUBAtPath(path);
    // There is no delegate here, so a failure shows up only in lastError(). A chapter that the
    // package lacks does not count as one.
    ASSERT_FALSE(importer.lastError()) << importer.lastError().message.toStdString();
    QStringList paragraphs = markdown.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The list follows the spine, and the notice for the absent chapter stands between its
    // neighbours with the path already resolved against the package document. The byte FF cannot
    // occur in UTF-8 and becomes the replacement character U+FFFD, while the text around it is
    // kept.
    EXPECT_EQ(paragraphs, (QStringList{"Spaced chapter", "Accented chapter", "Caf\u00e9 cr\u00e8me", "Wide chapter",
                                       "Stray \uFFFD byte", "*The book lists a chapter that it does not hold: OEBPS/Text/gone.xhtml.*",
                                       "Case chapter"}))
        << markdown.toStdString();
}

// A chapter that declares entities of its own reads as any other: its declarations leave no
// debris and none of them is expanded (a file of this machine is not read into the book).
TEST(EPUBImporter, AChapterWithItsOwnDeclarationsReadsAsAnyOther) {
    const docxtest::SetDefault multiMarkdown("isMultiMarkdownDefault", true);
    const QByteArray opf = "<?xml version=\"1.0\"?><package><manifest><item id=\"c\" href=\"c.xhtml\" "
                           "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/></spine></package>";
    // The characters "]>" occur inside a quoted value, a comment and a processing instruction
    // before the real end of the declarations. A scan that stopped at the first of them would
    // leave the rest, starting with " world", as text of the chapter. Entity c repeats b four
    // times, and secret names a file on disk.
    const QByteArray chapter =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\" [\n"
        "  <!ENTITY b \"brave ]> world\">\n  <!-- a comment with ]> in it -->\n"
        "  <!ENTITY secret SYSTEM \"file:///etc/hostname\">\n  <?pi ]> ?>\n"
        "  <!ENTITY c '&b;&b;&b;&b;'>\n]>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Hello &b; and &secret;</p><p>Next paragraph</p></body></html>";
    const QString path = docxtest::writePackage({
        {QStringLiteral("META-INF/container.xml"), container("c.opf")},
        {QStringLiteral("c.opf"), opf},
        {QStringLiteral("c.xhtml"), chapter},
    });
    EPUBImporter importer;
    const QString markdown = importer.markdownForEPUBAtPath(path);
    ASSERT_FALSE(importer.lastError()) << importer.lastError().message.toStdString();
    // The references stay as written, with their ampersands escaped, so neither "brave" nor the
    // content of a file appears. Comparing the whole list also catches an extra line left over
    // from the declarations.
    EXPECT_EQ(markdown.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{"Hello &amp;b; and &amp;secret;", "Next paragraph"}))
        << markdown.toStdString();
}

// A picture the book does not hold, written as a path of this machine or one that leaves the
// book, stands as its description: the page never shows a file from outside the book.
TEST(EPUBImporter, APictureFromOutsideTheBookStandsAsItsDescription) {
    const docxtest::SetDefault multiMarkdown("isMultiMarkdownDefault", true);
    const QByteArray opf = "<?xml version=\"1.0\"?><package><manifest><item id=\"c\" href=\"c.xhtml\" "
                           "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/></spine></package>";
    const QString path = docxtest::writePackage({
        {QStringLiteral("META-INF/container.xml"), container("OEBPS/content.opf")},
        {QStringLiteral("OEBPS/content.opf"), opf},
        {QStringLiteral("OEBPS/c.xhtml"),
         xhtml("<p>Text <img src=\"../../../../../../etc/hostname.png\" alt=\"a hostname\"/> <img src='/etc/passwd'/> "
               "<img src=file:///etc/hosts alt=\"hosts\"> <img src=\"pic%201.png\" alt=\"inside\"/> "
               "<img src=\"https://example.com/w.png\"/> <img alt=\"x src=https://a\" src=\"../../../etc/shadow\"/> "
               "<img src=\" file:///etc/group\" alt=\"group\"/></p>")},
        {QStringLiteral("OEBPS/pic 1.png"), QByteArray("picture")},
    });
    EPUBImporter importer;
    const QString markdown = importer.markdownForEPUBAtPath(path);
    // Each src that points outside the book contains "etc/", so this one search covers them,
    // including the picture that has no alt text and therefore no check of its own below.
    EXPECT_FALSE(markdown.contains(QLatin1String("etc/"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QLatin1String("a hostname"))) << markdown.toStdString();
    // "a hostname" does not contain "hosts", so only the description of the picture with the
    // unquoted src can satisfy this.
    EXPECT_TRUE(markdown.contains(QLatin1String("hosts"))) << markdown.toStdString();
    // The escape is decoded to find the entry "pic 1.png". The written name keeps its space, and
    // the link target stands in angle brackets because a bare Markdown target ends at a space.
    EXPECT_TRUE(markdown.contains(QLatin1String("![inside](<images/pic 1.png>)"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QLatin1String("https://example.com/w.png"))) << markdown.toStdString();
    // Judged from the attribute the parser took, not from text that looks like one.
    EXPECT_TRUE(markdown.contains(QLatin1String("x src=https://a"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QLatin1String("group"))) << markdown.toStdString();
}

// Chapter titles come from the navigation the package names (the "nav" item of EPUB 3, the
// spine's table of contents of EPUB 2), each for its own chapter: "11.xhtml" is not "1.xhtml",
// and a part above its chapters keeps its title.
TEST(EPUBImporter, EachChapterHasItsOwnTitle) {
    const docxtest::SetDefault multiMarkdown("isMultiMarkdownDefault", true);
    // Makes the same three chapters for both EPUB versions, so the two imports differ only in how
    // the navigation is named and written. The attributes are joined directly to "<spine", so a
    // value that is not empty must begin with a space.
    const auto bookWith = [](const QByteArray& manifest, const QByteArray& spineAttributes,
                             const QString& navigationEntry, const QByteArray& navigation) {
        const QByteArray opf = "<?xml version=\"1.0\"?><package><manifest>" + manifest +
                               "<item id=\"p\" href=\"Text/part.xhtml\" media-type=\"application/xhtml+xml\"/>"
                               "<item id=\"c1\" href=\"Text/1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                               "<item id=\"c11\" href=\"Text/11.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                               "<spine" + spineAttributes + "><itemref idref=\"p\"/><itemref idref=\"c1\"/><itemref idref=\"c11\"/></spine></package>";
        return docxtest::writePackage({
            {QStringLiteral("META-INF/container.xml"), container("OEBPS/content.opf")},
            {QStringLiteral("OEBPS/content.opf"), opf},
            {navigationEntry, navigation},
            {QStringLiteral("OEBPS/Text/part.xhtml"), xhtml("<p>part text</p>")},
            {QStringLiteral("OEBPS/Text/1.xhtml"), xhtml("<p>first</p>")},
            {QStringLiteral("OEBPS/Text/11.xhtml"), xhtml("<p>eleventh</p>")},
        });
    };
    const QString expected = QStringLiteral("# Part One\n\npart text\n\n# One\n\nfirst\n\n# Eleven\n\neleventh");
    // Reduces any run of blank lines to one and drops those at the start and end, among them the
    // one left by the empty metadata block, so the comparison is about headings, text and their
    // order.
    const auto headingsAndText = [](const QString& markdown) {
        QStringList lines = markdown.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.join(QStringLiteral("\n\n"));
    };
    // EPUB 3: the navigation page sits in its own folder.
    const QByteArray nav = xhtml(
        "<nav epub:type=\"toc\"><ol><li><a href=\"../Text/part.xhtml\">Part One</a><ol>"
        "<li><a href=\"../Text/1.xhtml\">One</a></li><li><a href=\"../Text/11.xhtml#s\">Eleven</a></li></ol></li></ol></nav>");
    EPUBImporter three;
    // The spine has no toc attribute in this book, so the page can be found only through the "nav"
    // property of its manifest item. Comparing as std::string lets a failed check print readable
    // text.
    EXPECT_EQ(headingsAndText(three.markdownForEPUBAtPath(bookWith(
                  "<item id=\"toc\" href=\"Misc/contents.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>", "",
                  QStringLiteral("OEBPS/Misc/contents.xhtml"), nav))).toStdString(),
              expected.toStdString());
    // EPUB 2: an NCX named by the spine.
    const QByteArray ncx =
        "<?xml version=\"1.0\"?><ncx><navMap><navPoint id=\"n0\"><navLabel><text>Part One</text></navLabel>"
        "<content src=\"Text/part.xhtml\"/><navPoint id=\"n1\"><navLabel><text>One</text></navLabel><content src=\"Text/1.xhtml\"/></navPoint>"
        "<navPoint id=\"n2\"><navLabel><text>Eleven</text></navLabel><content src=\"Text/11.xhtml\"/></navPoint></navPoint></navMap></ncx>";
    EPUBImporter two;
    EXPECT_EQ(headingsAndText(two.markdownForEPUBAtPath(bookWith(
                  "<item id=\"ncx\" href=\"book.ncx\" media-type=\"application/x-dtbncx+xml\"/>", " toc=\"ncx\"",
                  QStringLiteral("OEBPS/book.ncx"), ncx))).toStdString(),
              expected.toStdString());
}

TEST(EPUBImporter, ReadersRefuseDeclaredEntitiesAndKeepWhatCameBefore) {
    EPUBPackageParserDelegate package;
    // A DOCTYPE inside the root element is not allowed in XML, so the parse breaks off there. The
    // title was complete before that point and has to remain in the reader.
    importers::parseXMLEvents(
        "<package><metadata><dc:title>Kept</dc:title></metadata><!DOCTYPE x></package>", package,
        importers::XMLParseOptions{false, false});
    // The key is the local name: "dc:title" is stored as "title", the form that appendMetadata
    // looks up.
    EXPECT_EQ(package.metadata.value(QStringLiteral("title")), QStringLiteral("Kept"));
    EPUBContainerParserDelegate containerReader;
    // The entity would supply the path of the package document if it were expanded. The reader
    // must end up without a path, neither the expanded one nor the literal "&e;".
    const importers::XMLParseOutcome outcome = importers::parseXMLEvents(
        "<!DOCTYPE c [<!ENTITY e \"OEBPS/evil.opf\">]><container><rootfile full-path=\"&e;\"/></container>",
        containerReader, importers::XMLParseOptions{false, false});
    EXPECT_FALSE(outcome.wellFormed);
    EXPECT_TRUE(outcome.sawDoctype);
    EXPECT_TRUE(containerReader.rootfilePath.isEmpty());
}

// A book of many small chapters and as many entries in its table of contents, as a stranger's
// package may hold tens of thousands: each chapter costs about the same however many the book
// holds (finding one in the archive once walked it from its start, and finding its title read
// the whole table, so the import took hours).
TEST(EPUBImporter, ABookOfManyChaptersCostsInProportionToThem) {
    // Makes a book with the given number of chapters and equally many navigation entries, so both
    // the archive and the title table grow with it. The file name includes the count, which keeps
    // the two books apart.
    const auto bookOf = [](int chapters) {
        QByteArray manifest = "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>";
        QByteArray spine;
        QString toc;
        Parts parts;
        for (int i = 0; i < chapters; ++i) {
            const QByteArray id = "c" + QByteArray::number(i);
            manifest += "<item id=\"" + id + "\" href=\"" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
            spine += "<itemref idref=\"" + id + "\"/>";
            // Entries that name no chapter of the book: every one is looked at for each chapter.
            toc += QStringLiteral("<li><a href=\"Notes/note%1.xhtml\">Note %1</a></li>").arg(i);
            parts.append({QString::fromLatin1(id + ".xhtml"), xhtml("<p>Words " + QString::number(i) + "</p>")});
        }
        parts.append({QStringLiteral("nav.xhtml"), xhtml("<nav epub:type=\"toc\"><ol>" + toc + "</ol></nav>")});
        // Prepending puts the package document, and then the container, ahead of the chapters, so
        // the chapters' distance from the start of the archive grows with the book.
        parts.prepend({QStringLiteral("c.opf"), "<?xml version=\"1.0\"?><package><manifest>" + manifest +
                                                    "</manifest><spine>" + spine + "</spine></package>"});
        parts.prepend({QStringLiteral("META-INF/container.xml"), container("c.opf")});
        return docxtest::writePackage(parts, QStringLiteral("many-%1.epub").arg(chapters));
    };
    constexpr int kFew = 200, kFactor = 16;
    // Both books, of 200 and 3200 chapters, are written before the measurement, so the function
    // measured does no building.
    const QHash<int, QString> books{{kFew, bookOf(kFew)}, {kFew * kFactor, bookOf(kFew * kFactor)}};
    const auto importBook = [&](int chapters) {
        EPUBImporter importer;
        const QString markdown = importer.markdownForEPUBAtPath(books.value(chapters));
        // The last chapter has to be present, so an import that failed or broke off early cannot
        // pass for a fast one. The line break after the number keeps "Words 199" from matching a
        // longer number.
        EXPECT_TRUE(markdown.contains(QStringLiteral("Words %1\n").arg(chapters - 1))) << importer.lastError().message.toStdString();
    };
    // Sixteen times the chapters should cost about sixteen times as much. If each chapter went
    // through the whole table, the steps would rise from 200 times 200 to 3200 times 3200, which
    // is 256 times as many.
    EXPECT_TRUE(testsupport::growsLinearly(importBook, kFew, kFactor));
}

}  // namespace
