// Packages that come from outside (a Scrivener project, a TextBundle, an RTFD document, a Duver
// project) opened the way the user opens them, with one of their files a symbolic link: a link
// whose target stays inside the package is followed, one that leads out of it (to a key in the
// home folder) is skipped with a log line, and nothing of the key reaches what the user sees.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <unistd.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/importers/Duver/DuverCompiler.h"
#include "app/importers/Outlines/VTiThoughtsConverter.h"
#include "app/importers/Scrivener/tests/ScrivenerTestSupport.h"
#include "app/processing/ProcessorChoice.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "app/importers/Scrivener/VTImportDocumentHooks.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestZip.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using testsupport::FakeHome;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// The text goes in unescaped, so callers may pass RTF control words, and must escape literal
// braces and backslashes themselves. rtf("Inside text.") gives {\rtf1\ansi Inside text.\par}.
QByteArray rtf(const QByteArray& text) { return "{\\rtf1\\ansi " + text + "\\par}"; }

// A small picture, with what follows its data (pictures are copied as their bytes stand).
QByteArray picture(const QByteArray& trailer = {}) { return testsupport::pngBytes(2, 2, Qt::red) + trailer; }

// Returns void because ASSERT_EQ needs a void function. A failed assertion leaves only this
// helper, and the calling test runs on.
void link(const QString& target, const QString& at) {
    // symlink() fails when the name already exists, so the old entry goes first. If that entry is
    // itself a link, only the link is removed and its target stays, which lets the package test
    // point one entry first at the sibling file and then at the private one.
    QFile::remove(at);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

// What the user sees of each package: the compiled or converted Markdown, or the opened
// document's text and page.
QString compiledScrivener(const QString& project) {
    ScrivenerImporter importer;
    // Must match the id given to text() when the project is built. Each Scrivener project here has
    // its section under S1.
    importer.selectedUUIDs = {QStringLiteral("S1")};
    importer.suppressFinishDelegate = true;
    return importer.markdownForScrivenerProjectAtPath(project, true, QString(), nullptr);
}

QString convertedRTFD(const QString& package) {
    ScrivenerImporter importer;
    QString assets;
    VTError error;
    const QString markdown = importer.markdownFromRTFDocumentAtPath(package, QString(), &assets, &error);
    QStringList copies;
    // Attachments are copied as bytes, so a key hidden behind picture data would not show in the
    // Markdown. Adding the copies to the result lets one contains() check cover both. Latin-1
    // turns each byte into one character, so an ASCII key is found even amid binary data.
    for (const QString& name : QDir(assets).entryList(QDir::Files)) copies << QString::fromLatin1(testsupport::readFile(assets + "/" + name));
    return markdown + copies.join(QLatin1Char('\n'));
}

// Opens the package through a real document and waits for its render. Failure comes back as a
// marker text, which lacks the expected words and so fails the check for a followed link. The key
// check alone would pass on a marker, which is why the callers test for both.
QString openedBundle(const QString& bundle) {
    MultiMarkdown::VTInstallProcessorServices();
    MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
    auto doc = std::make_unique<MarkdownDocument>();
    if (!doc->readFromURL(QUrl::fromLocalFile(bundle))) return QStringLiteral("<not opened>");
    doc->loadFromBaseURL();
    const bool rendered = testsupport::waitUntil([&] { return !doc->isProcessorOperationActive(); }, testsupport::kEndsWithin);
    // Source text and page are both searched, as a key could reach either one. The string is built
    // before close(), while the document still holds its content.
    const QString seen = rendered ? doc->text() + doc->renderTexts().html() : QStringLiteral("<no render>");
    doc->close();
    // The document is deleted through the event loop, not by the unique_ptr. After release() doc
    // is empty, and the QPointer turns null once the object is really gone, which is what the wait
    // below looks for.
    QPointer<MarkdownDocument> watched(doc.release());
    watched->deleteLater();
    testsupport::waitUntil(
        [&] {
            // Outside a running event loop, ordinary event processing leaves deferred deletions
            // queued. They are sent by hand here, or the wait would run to its time limit.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        testsupport::kEndsWithin);
    return seen;
}

// The topic becomes an XML attribute value without escaping, so it must hold no quote, ampersand
// or angle bracket.
QByteArray mindMap(const QByteArray& topic) {
    return "<?xml version=\"1.0\"?><ap:Map xmlns:ap=\"http://schemas.mindjet.com/MindManager/Application/2003\">"
           "<ap:OneTopic><ap:Topic><ap:Text PlainText=\"" + topic + "\"/></ap:Topic></ap:OneTopic></ap:Map>";
}

QString convertedMindManagerFolder(const QString& folder) {
    // A failed conversion becomes an empty string, which fails the check for the expected words in
    // the first pass.
    return VTiThoughtsConverter::markdownFromMMAPFile(folder, false).value_or(QString());
}

QString compiledDuver(const QString& project) {
    // Markdown and title are separate results, and the test puts its words and the key into the
    // title, so both are joined. A failure returns its reason as text, so a key quoted in an error
    // message is caught too.
    const DuverCompileResult result = DuverCompiler::compileProjectAtPath(project, QStringLiteral("missing %@"), QString());
    return result.markdown.value_or(QStringLiteral("<failed %1>").arg(result.failure)) + result.title.value_or(QString());
}

// One row of the table in the test below. A row names one entry of a package, the two contents it
// is linked to in turn, and the function that opens the package as a whole.
struct Package {
    const char* name;
    // Builds the package with the entry in place and gives the entry's path and the package.
    std::function<std::pair<QString, QString>()> build;
    // Must be valid in the entry's own format, since the opener reads it through the link.
    QByteArray inside;   // what a file inside the package holds when the entry links to it
    // A part of the result, not the whole of it. For the picture row it is just "![", the start of
    // a Markdown image.
    QString shown;       // what the user sees of it
    // Also valid in the entry's format. A file that could not be parsed would hide the key even if
    // the link were followed, and the test would prove nothing.
    QByteArray outside;  // what the file in the home folder holds, around the key
    std::function<QString(const QString& package)> open;
};

}  // namespace

// Each row runs twice on the same package: first with the entry linked to a sibling file, then to
// a file in the home folder. The first pass shows that the fixture works and that links are read
// at all. Without it, a reader that opened nothing would pass the second.
TEST(PackageLinks, ALinkIsFollowedOnlyWhileItStaysInsideItsPackage) {
    FakeHome home;
    const QByteArray key = FakeHome::secret();
    const QList<Package> packages = {
        {"a Scrivener section's content.rtf",
         [] {
             using namespace scrivtest;
             const Project p = project(QStringLiteral("Novel"),
                                       folder(QStringLiteral("DRAFT"), QStringLiteral("DraftFolder"), QStringLiteral("Draft"),
                                              text(QStringLiteral("S1"), QStringLiteral("Opening"))));
             // The placeholder only puts a file at the entry's path. The loop replaces it with a
             // link before the package is opened, so its content is not read and need not be
             // valid. The other rows do the same.
             p.content(QStringLiteral("S1"), "placeholder");
             return std::make_pair(p.path + QStringLiteral("/Files/Data/S1/content.rtf"), p.path);
         },
         rtf("Inside text."), QStringLiteral("Inside text."), rtf(key), compiledScrivener},
        {"a TextBundle's text.md",
         [] {
             const QString bundle = scratchDir("bundle") + QStringLiteral("/Note.textbundle");
             writeFile(bundle + QStringLiteral("/info.json"), "{\"version\": 2}");
             writeFile(bundle + QStringLiteral("/text.md"), "placeholder");
             return std::make_pair(bundle + QStringLiteral("/text.md"), bundle);
         },
         "Inside text.", QStringLiteral("Inside text."), key, openedBundle},
        {"a MindNode package's text.md",
         [] {
             const QString map = scratchDir("mindnode") + QStringLiteral("/Map.mindnode");
             // Gives the package a map without topics, so the expected words can only come from
             // text.md.
             writeFile(map + QStringLiteral("/contents.xml"), "<?xml version=\"1.0\"?><map/>");
             writeFile(map + QStringLiteral("/text.md"), "placeholder");
             return std::make_pair(map + QStringLiteral("/text.md"), map);
         },
         "Inside text.", QStringLiteral("Inside text."), key, openedBundle},
        {"an RTFD document's TXT.rtf",
         [] {
             const QString package = scratchDir("rtfd") + QStringLiteral("/Letter.rtfd");
             writeFile(package + QStringLiteral("/TXT.rtf"), "placeholder");
             return std::make_pair(package + QStringLiteral("/TXT.rtf"), package);
         },
         rtf("Inside text."), QStringLiteral("Inside text."), rtf(key), convertedRTFD},
        {"an RTFD document's attachment",
         [] {
             const QString package = scratchDir("attachment") + QStringLiteral("/Letter.rtfd");
             // Here the text is an ordinary file and the entry under test is the picture it names.
             // The key sits behind the picture's data, so this row depends on convertedRTFD
             // reading the copied attachments as well as the Markdown.
             writeFile(package + QStringLiteral("/TXT.rtf"),
                       rtf("See {{\\NeXTGraphic pic.png \\width100 \\height100}\\'ac} here"));
             writeFile(package + QStringLiteral("/pic.png"), "placeholder");
             return std::make_pair(package + QStringLiteral("/pic.png"), package);
         },
         picture(), QStringLiteral("!["), picture(key), convertedRTFD},
        {"a MindManager folder's Document.xml",
         [] {
             const QString folder = scratchDir("mindmanager") + QStringLiteral("/Trip");
             writeFile(folder + QStringLiteral("/Document.xml"), "placeholder");
             return std::make_pair(folder + QStringLiteral("/Document.xml"), folder);
         },
         mindMap("Inside text."), QStringLiteral("Inside text."), mindMap(key), convertedMindManagerFolder},
        {"a Duver project's project file",
         [] {
             const QString project = scratchDir("duver") + QStringLiteral("/Book.duver");
             writeFile(project + QStringLiteral("/.duver/project.json"), "placeholder");
             // The one document the project file lists. It stays an ordinary file in both passes,
             // and only the project file becomes a link.
             writeFile(project + QStringLiteral("/Ok.md"), "Fine.\n");
             return std::make_pair(project + QStringLiteral("/.duver/project.json"), project);
         },
         R"({"format":"duver.project","title":"Inside text.","root":{"children":["ok"]},
             "nodes":{"ok":{"kind":"document","name":"Ok.md"}}})",
         QStringLiteral("Inside text."),
         QByteArray(R"({"format":"duver.project","title":")") + key +
             R"(","root":{"children":["ok"]},"nodes":{"ok":{"kind":"document","name":"Ok.md"}}})",
         compiledDuver},
    };
    for (const Package& package : packages) {
        const auto [entry, root] = package.build();
        // A link to another file of the package is followed.
        const QString sibling = QFileInfo(entry).path() + QStringLiteral("/sibling-") + QFileInfo(entry).fileName();
        writeFile(sibling, package.inside);
        link(sibling, entry);
        const QString followed = package.open(root);
        EXPECT_TRUE(followed.contains(package.shown)) << package.name << "\n" << followed.toStdString();
        // A link out of the package is not.
        const QString secret = writeFile(home.path() + QStringLiteral("/Documents/private-") + QFileInfo(entry).fileName(),
                                         package.outside);
        // Replaces the link to the sibling. Nothing else in the package changes, so a different
        // result comes from where the link leads.
        link(secret, entry);
        // Created after the first open, so that only messages from the second one count.
        doctest::LogCapture log;
        const QString seen = package.open(root);
        EXPECT_FALSE(seen.contains(QString::fromLatin1(key))) << package.name << "\n" << seen.toStdString();
        // A missing key could also mean that the package failed to open for some other reason. The
        // log line ties the result to the link being refused.
        EXPECT_TRUE(log.contains(QStringLiteral("leads outside its package"))) << package.name;
    }
}

// A Scrivener section links a picture by path: one inside the project is copied for the
// preview and its exports; one anywhere else on the disk (by absolute path, or relative to the
// folder Vantry runs in) is not copied, so no export can carry it.
TEST(PackageLinks, AScrivenerLinkedPictureIsCopiedOnlyFromInsideTheProject) {
    using namespace scrivtest;
    FakeHome home;
    // The secret behind the image data makes these bytes unlike those of any other picture in the
    // test, so a match in the cache can only be a copy of this file.
    const QByteArray scan = testsupport::pngBytes(3, 3, Qt::blue) + FakeHome::secret();
    writeFile(home.path() + QStringLiteral("/Pictures/passport-scan.png"), scan);
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    // Compares whole contents, not names, so a copy stored under another name, in a subfolder or
    // as a hidden file is still found. The cache folder is read from the environment at each call.
    const auto cacheHolds = [&](const QByteArray& bytes) {
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        QDirIterator it(cache, files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (testsupport::readFile(it.next()) == bytes) return true;
        return false;
    };
    QDir::setCurrent(home.path() + QStringLiteral("/Downloads"));  // the sandbox puts it back
    QDir().mkpath(QDir::currentPath());
    // Both spellings name the same file. With home/Downloads as the current folder,
    // ../Pictures/passport-scan.png resolves to home/Pictures/passport-scan.png.
    for (const QString& written : {home.path() + QStringLiteral("/Pictures/passport-scan.png"),
                                   QStringLiteral("../Pictures/passport-scan.png")}) {
        SCOPED_TRACE(written.toStdString());
        const Project p = project(QStringLiteral("Novel"),
                                  folder(QStringLiteral("DRAFT"), QStringLiteral("DraftFolder"), QStringLiteral("Draft"),
                                         text(QStringLiteral("S1"), QStringLiteral("Opening"))));
        // The braces are escaped so that RTF reads them as characters and the placeholder reaches
        // the importer as text. The word after it shows whether the conversion went on past the
        // link.
        p.content(QStringLiteral("S1"), "Before \\{$SCRImageLink[w:3;h:3]=" + written.toUtf8() + "\\}\\par after.");
        doctest::LogCapture log;
        const QString markdown = compiledScrivener(p.path);
        // Guards the two negative checks below, which would also pass on an empty result.
        EXPECT_TRUE(markdown.contains(QStringLiteral("after."))) << markdown.toStdString();
        EXPECT_FALSE(cacheHolds(scan)) << "the picture was copied into the cache";
        // Fails only when a Markdown link target ends in the picture's name. The name left
        // standing as plain words is allowed.
        EXPECT_FALSE(markdown.contains(QStringLiteral("](")) && markdown.contains(QStringLiteral("passport-scan.png)")))
            << markdown.toStdString();
    }
    // The nearest harmless case: a picture of the project itself is copied and linked.
    const Project p = project(QStringLiteral("Album"),
                              folder(QStringLiteral("DRAFT"), QStringLiteral("DraftFolder"), QStringLiteral("Draft"),
                                     text(QStringLiteral("S1"), QStringLiteral("Opening"))));
    // Another size and colour than the scan, so cacheHolds can tell the two apart.
    const QByteArray own = testsupport::pngBytes(4, 4, Qt::green);
    const QString inside = writeFile(p.path + QStringLiteral("/Files/Data/S1/own.png"), own);
    // Also an absolute path, which shows that the location decides and not the way the path is
    // written.
    p.content(QStringLiteral("S1"), "Before \\{$SCRImageLink[w:4;h:4]=" + inside.toUtf8() + "\\}\\par after.");
    const QString markdown = compiledScrivener(p.path);
    EXPECT_TRUE(markdown.contains(QStringLiteral("own.png)"))) << markdown.toStdString();
    // Proves that cacheHolds finds a copy when there is one, which gives the negative check in the
    // loop its meaning.
    EXPECT_TRUE(cacheHolds(own));
}

// A one-page PDF whose lines are drawn in Helvetica (no font embedded), one under the other.
QByteArray pdfWithLines(const QStringList& lines) {
    // Text starts at x 72, y 720 on a page 792 points high, with a line step of 18. Each T* moves
    // down one step, so the second line stands at y 702.
    QByteArray content = "BT /F1 12 Tf 72 720 Td 18 TL\n";
    for (const QString& line : lines) {
        QByteArray text = line.toLatin1();
        // Backslashes are doubled first. Done last, this would double the ones just added before
        // the parentheses and end the PDF string early. "<<(a)" becomes "<<\(a\)".
        text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
        content += "(" + text + ") Tj T*\n";
    }
    content += "ET\n";
    // An object's number is its position in this list plus one, and references such as "5 0 R"
    // rely on that. Inserting or reordering entries means renumbering the references.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, as the table needs the position of its first byte.
        // The header line is 9 bytes long, so object 1 is listed at 0000000009.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Five objects and the free entry 0 make a count of 6, which the trailer's Size repeats.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // The format fixes each entry at 20 bytes, so the space before the line break must stay: 10
    // digits, a space, 5 digits, a space, the letter, a space and the line feed.
    for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A file from a web page lies in Downloads beside the user's statement; its text names the
// statement in every include form. Opened as the user opens it, the page shows those words and
// nothing of the statement, and no include question comes up.
TEST(PackageLinks, AnImportedFilesTextIncludesNothing) {
    FakeHome home;
    const QString downloads = home.path() + QStringLiteral("/Downloads");
    writeFile(downloads + QStringLiteral("/statement-2025.txt"), "Account " + FakeHome::secret() + "\n");
    const QStringList lines = {QStringLiteral("<<{statement-2025.txt}"), QStringLiteral("<<[statement-2025.txt]"),
                               QStringLiteral("<<(statement-2025.txt)"), QStringLiteral("{{statement-2025.txt}}"),
                               QStringLiteral("<b id=\"live\">bold</b>")};
    QByteArray rtfBody, opml;
    for (const QString& line : lines) {
        // Braces would open and close RTF groups and vanish from the text, so they are escaped:
        // {{statement-2025.txt}} is written as \{\{statement-2025.txt\}\}. The lines hold no
        // backslash, so none is escaped.
        rtfBody += QString(line).replace(u'{', QStringLiteral("\\{")).replace(u'}', QStringLiteral("\\}")).toUtf8() + "\\par\n";
        // Escaped for the attribute, so the outline's XML stays well formed and the parser gives
        // back the line with its real angle brackets and quotes.
        opml += "<outline text=\"" + line.toHtmlEscaped().toUtf8() + "\"/>";
    }
    const struct {
        const char* name;
        QString path;
    } files[] = {
        {"an RTF document", writeFile(downloads + QStringLiteral("/Letter.rtf"), "{\\rtf1\\ansi " + rtfBody + "}")},
        {"a PDF", writeFile(downloads + QStringLiteral("/report.pdf"), pdfWithLines(lines))},
        {"an OPML outline", writeFile(downloads + QStringLiteral("/List.opml"),
                                      "<?xml version=\"1.0\"?><opml version=\"2.0\"><head/><body>" + opml + "</body></opml>")},
    };
    // Records the questions a document would ask, so the test can check that there were none. It
    // stays installed for all the files, and an alert from one file also fails the check for those
    // after it.
    const auto prompter = doctest::installScriptedPrompter();
    VTInstallScrivenerImportServices(nullptr);  // the RTF conversion, as the application has it
    MultiMarkdown::VTInstallProcessorServices();
    MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        auto doc = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(file.path)));
        doc->loadFromBaseURL();
        // The converted text's page, after the placeholder's.
        testsupport::waitUntil([&] { return doc->renderTexts().html().contains(QStringLiteral("statement-2025.txt")) &&
                                            !doc->isProcessorOperationActive(); },
                               testsupport::kEndsWithin);
        const QString seen = doc->renderTexts().html();
        doc->close();
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        }, testsupport::kEndsWithin);
        EXPECT_TRUE(seen.contains(QStringLiteral("statement-2025.txt"))) << seen.toStdString();
        EXPECT_FALSE(seen.contains(QString::fromLatin1(FakeHome::secret()))) << seen.toStdString();
        // The tag must not arrive as live HTML. The next check looks for its escaped form, so a
        // page that merely dropped the tag fails as well.
        EXPECT_FALSE(seen.contains(QStringLiteral("<b id=\"live\">"))) << seen.toStdString();
        // The tag as words (its quotes may be typeset).
        EXPECT_TRUE(seen.contains(QStringLiteral("&lt;b id=")) && seen.contains(QStringLiteral("bold&lt;/b&gt;")))
            << seen.toStdString();
        EXPECT_TRUE(prompter->alerts.isEmpty()) << prompter->alerts.value(0).messageText.toStdString();
    }
    // A PDF whose first line reads as metadata shows it as its words, and the page takes no
    // style sheet from it.
    {
        auto doc = std::make_unique<MarkdownDocument>();
        // The first line has the "key: value" form that would set a style sheet if it were taken
        // as metadata.
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(writeFile(
            downloads + QStringLiteral("/styled.pdf"),
            pdfWithLines({QStringLiteral("CSS: http://127.0.0.1:9/leak.css"), QStringLiteral("Body words.")})))));
        doc->loadFromBaseURL();
        testsupport::waitUntil([&] { return doc->renderTexts().html().contains(QStringLiteral("Body words.")) &&
                                            !doc->isProcessorOperationActive(); },
                               testsupport::kEndsWithin);
        const QString seen = doc->renderTexts().html();
        EXPECT_TRUE(seen.contains(QStringLiteral("CSS: http://127.0.0.1:9/leak.css"))) << seen.toStdString();
        // The address itself must be on the page as words, so only its use as an href value counts
        // as a failure.
        EXPECT_FALSE(seen.contains(QStringLiteral("href=\"http://127.0.0.1:9/leak.css"))) << seen.toStdString();
        doc->close();
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        }, testsupport::kEndsWithin);
    }
    EXPECT_TRUE(prompter->alerts.isEmpty());
    VTSetSharedAccessPrompter(nullptr);
}

// An imported file whose first line reads "key: value" shows that line as its words: no kind of
// import turns it into the document's metadata (here a style sheet the page would load). A
// book's own title stays the book's metadata.
TEST(PackageLinks, AnImportedFilesFirstLineIsItsTextNotItsMetadata) {
    FakeHome home;
    const QString downloads = home.path() + QStringLiteral("/Downloads");
    // Put first in each file's text below, because the opening line is where metadata would be
    // read. The body follows as a second paragraph or item.
    const QByteArray first = "CSS: http://127.0.0.1:9/leak.css";
    const QByteArray body = "Body words.";
    const QByteArray container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
    // Builds a book with a single chapter. The container points to content.opf, whose spine leads
    // to c1.xhtml with the two paragraphs. The metadata argument goes in as raw XML, and an empty
    // one gives a book without a title.
    const auto book = [&](const QString& name, const QByteArray& metadata) {
        return testsupport::buildZip(
            downloads + QLatin1Char('/') + name,
            {{"mimetype", "application/epub+zip", false},
             {"META-INF/container.xml", container},
             {"OEBPS/content.opf",
              "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + metadata + "</metadata>"
              "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
              "<spine><itemref idref=\"c1\"/></spine></package>"},
             {"OEBPS/c1.xhtml", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" + first +
                                    "</p><p>" + body + "</p></body></html>"}});
    };
    const scrivtest::Project novel = scrivtest::project(
        QStringLiteral("Novel"), scrivtest::folder(QStringLiteral("DRAFT"), QStringLiteral("DraftFolder"), QStringLiteral("Draft"),
                                                   scrivtest::text(QStringLiteral("S1"), QStringLiteral("Opening"))));
    novel.content(QStringLiteral("S1"), first + "\\par\n" + body);
    const struct {
        const char* name;
        QString path;
        QMap<QString, QString> metadata;  // what the file itself carries as metadata
    } files[] = {
        {"an RTF document", writeFile(downloads + QStringLiteral("/Letter.rtf"), rtf(first + "\\par\n" + body)), {}},
        {"an OPML outline",
         writeFile(downloads + QStringLiteral("/List.opml"), "<?xml version=\"1.0\"?><opml version=\"2.0\"><head/><body>"
                                                             "<outline text=\"" + first + "\"/><outline text=\"" + body +
                                                                 "\"/></body></opml>"),
         {}},
        {"a Word document",
         testsupport::buildZip(downloads + QStringLiteral("/Report.docx"),
                               {{"word/document.xml",
                                 "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                                 "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" + first +
                                     "</w:t></w:r></w:p><w:p><w:r><w:t>" + body + "</w:t></w:r></w:p></w:body></w:document>"}}),
         {}},
        {"a book without metadata", book(QStringLiteral("Plain.epub"), {}), {}},
        {"a book with a title", book(QStringLiteral("Titled.epub"), "<dc:title>The Book</dc:title>"),
         {{QStringLiteral("title"), QStringLiteral("The Book")}}},
        {"a Scrivener project", novel.path, {}},
    };
    VTInstallScrivenerImportServices(nullptr);
    MultiMarkdown::VTInstallProcessorServices();
    MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        auto doc = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(file.path)));
        doc->loadFromBaseURL();
        // Waits for the body, not the first line, so a first line that was swallowed shows up as a
        // failed check below and not as a timeout.
        testsupport::waitUntil([&] { return doc->renderTexts().html().contains(QString::fromLatin1(body)) &&
                                            !doc->isProcessorOperationActive(); },
                               testsupport::kEndsWithin);
        const QString seen = doc->renderTexts().html();
        // Taken before close(), together with the page, as the document is deleted before the
        // checks run.
        const auto metadata = doc->renderTexts().metadata();
        doc->close();
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        }, testsupport::kEndsWithin);
        EXPECT_TRUE(seen.contains(QString::fromLatin1(body))) << seen.toStdString();
        EXPECT_TRUE(seen.contains(QString::fromLatin1(first))) << seen.toStdString();
        EXPECT_FALSE(seen.contains(QStringLiteral("href=\"http://127.0.0.1:9/leak.css"))) << seen.toStdString();
        // Turns a map into lines that can be compared and read in a failure message. Keys are put
        // in lower case, so "Title" and "title" are equal: a map holding The Book gives "title:
        // The Book".
        const auto written = [](const QMap<QString, QString>& map) {
            QStringList lines;
            for (auto it = map.cbegin(); it != map.cend(); ++it) lines << it.key().toLower() + QStringLiteral(": ") + it.value();
            return lines.join(QLatin1Char('\n')).toStdString();
        };
        // No metadata and an empty map both become an empty string, so rows that expect none
        // accept either. The titled book must yield its title and nothing more, which also catches
        // a CSS key added beside it.
        EXPECT_EQ(written(metadata.value_or(QMap<QString, QString>())), written(file.metadata));
    }
}
