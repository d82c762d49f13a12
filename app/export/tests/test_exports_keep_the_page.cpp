// Word, EPUB and TextBundle exports of a document window keep what its page shows: a list's
// letters and roman numerals, the words of blocks Word has no style for, the fallback words of a
// frame or player the book cannot carry, and a TextBundle's own pictures. Each file is read back
// by its format's judge.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/document/VTPageReadiness.h"
#include "app/export/ExportOperation.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/tests/ExportJudges.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace exporttest;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

QString bodyText(VTPreviewWindow& window) {
    return previewtest::evaluate(window, "document.body ? document.body.innerText : ''").toString();
}

VTPreviewWindow* openShowing(const QString& path, const QString& shows) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(testsupport::g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    const bool ready = waitUntil(
        [&] {
            return bodyText(*window).contains(shows) && window->document() &&
                   VTPageReadiness::of(*window->document()).previewContentLoaded();
        },
        testsupport::kEndsWithin);
    return ready ? window : nullptr;
}

// The file the window's export of that type wrote at out/name; empty (and a failure) when none.
QString exported(VTPreviewWindow& window, ExportType type, const QString& out, const QString& name) {
    VTError error;
    const QUrl url =
        MarkdownDocumentExport::exportToURL(*window.document(), QUrl::fromLocalFile(out + "/" + name), type, {}, &error);
    EXPECT_FALSE(url.isEmpty()) << name.toStdString() << ": " << error.message.toStdString();
    return url.toLocalFile();
}

QString zipEntry(const QString& archive, const QString& name) {
    auto reader = TWZipReader::zipReaderWithFile(archive);
    return reader ? QString::fromUtf8(reader->extractFile(name).value_or(QByteArray())) : QString();
}

}  // namespace

// Lettered and roman lists, with a start and nested, carry the page's labels into Word, as
// LibreOffice prints them.
TEST(ExportsKeepThePage, WordListsAreLabelledAsThePageLabelsThem) {
    const QString home = scratchDir("keep-word-lists");
    writeFile(home + "/lists.md",
              "# Lists\n\n"
              "<ol type=\"a\"><li>zqaone</li><li>zqatwo</li></ol>\n\n"
              "<ol type=\"I\" start=\"3\"><li>zqbigthree</li><li>zqbigfour</li></ol>\n\n"
              "<ol type=\"i\"><li>zqsmallone</li><li>zqsmalltwo<ol type=\"A\" start=\"2\"><li>zqnestedb</li>"
              "<li>zqnestedc</li></ol></li><li>zqsmallthree</li></ol>\n\n"
              "<ol start=\"7\"><li>zqseven<ol type=\"a\"><li>zqinnera</li></ol></li><li>zqeight</li></ol>\n\n"
              "Closing words.\n");
    VTPreviewWindow* window = openShowing(home + "/lists.md", "Closing words");
    ASSERT_TRUE(window);
    const QString docx = exported(*window, ExportTypes::kDOCX, home, "lists.docx");
    previewtest::closeWindow(window);
    const QString printed = libreOfficePrintedText(docx, home, true);
    const struct {
        const char* label;
        const char* words;
    } cases[] = {{"a.", "zqaone"},      {"b.", "zqatwo"},     {"III.", "zqbigthree"}, {"IV.", "zqbigfour"},
                 {"i.", "zqsmallone"},  {"ii.", "zqsmalltwo"}, {"B.", "zqnestedb"},   {"C.", "zqnestedc"},
                 {"iii.", "zqsmallthree"}, {"7.", "zqseven"},  {"a.", "zqinnera"},    {"8.", "zqeight"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const QRegularExpression line(QStringLiteral("(^|\\s)%1\\s+%2\\b")
                                          .arg(QRegularExpression::escape(QLatin1String(c.label)), QLatin1String(c.words)));
        EXPECT_TRUE(line.match(printed).hasMatch()) << printed.toStdString();
    }
}

// Blocks Word has no style of its own for stay apart from the next block's words.
TEST(ExportsKeepThePage, WordKeepsTheWordsOfEveryBlockApart) {
    const QString home = scratchDir("keep-word-blocks");
    writeFile(home + "/blocks.md",
              "# Blocks\n\n"
              "<fieldset><legend>zqlegend</legend><label>zqlabel</label></fieldset>\n\n"
              "<div><header>zqheader</header><nav>zqnav</nav><address>zqaddress</address></div>\n\n"
              "<article><aside>zqaside</aside><footer>zqfooter</footer></article>\n\n"
              "Closing words.\n");
    VTPreviewWindow* window = openShowing(home + "/blocks.md", "Closing words");
    ASSERT_TRUE(window);
    const QString docx = exported(*window, ExportTypes::kDOCX, home, "blocks.docx");
    previewtest::closeWindow(window);
    QStringList paragraphs;
    for (const QJsonValue& p : pythonDocx(docx).value("paragraphs").toArray())
        paragraphs << p.toObject().value("all").toString().trimmed();
    for (const char* words : {"zqlegend", "zqlabel", "zqheader", "zqnav", "zqaddress", "zqaside", "zqfooter"}) {
        SCOPED_TRACE(words);
        EXPECT_TRUE(paragraphs.contains(QLatin1String(words))) << paragraphs.join(" | ").toStdString();
    }
}

// A frame, a player, an object or a picture whose content lies on the web is left out of the
// book, its fallback words or description kept: the book passes its check and reads as the
// page. (Every address is on this machine's loopback, where nothing answers.)
TEST(ExportsKeepThePage, TheBookLeavesOutWhatLiesOnTheWebAndKeepsItsWords) {
    const struct {
        const char* name;
        const char* markup;
        const char* words;  // what the reader still reads; empty: nothing of it
    } cases[] = {
        {"frame", "<iframe src=\"https://127.0.0.1:9/page.html\">zqframewords</iframe>", "zqframewords"},
        {"empty frame", "<iframe src=\"https://127.0.0.1:9/page.html\"></iframe>", ""},
        {"video", "<video src=\"https://127.0.0.1:9/clip.mp4\" controls=\"controls\">zqvideowords</video>", "zqvideowords"},
        {"video poster and sources",
         "<video controls=\"controls\" poster=\"https://127.0.0.1:9/poster.png\"><source src=\"https://127.0.0.1:9/a.webm\" "
         "type=\"video/webm\"/><track src=\"https://127.0.0.1:9/subs.vtt\" kind=\"subtitles\"/>zqsourcewords</video>",
         "zqsourcewords"},
        {"audio", "<audio src=\"https://127.0.0.1:9/song.mp3\" controls=\"controls\">zqaudiowords</audio>", "zqaudiowords"},
        {"object", "<object data=\"https://127.0.0.1:9/movie.swf\" type=\"application/x-shockwave-flash\">"
                   "<param name=\"q\" value=\"1\"/>zqobjectwords</object>",
         "zqobjectwords"},
        {"embed", "<embed src=\"https://127.0.0.1:9/movie.swf\" type=\"application/x-shockwave-flash\"/>", ""},
        {"picture", "<img src=\"HTTPS://127.0.0.1:9/pic.png\" alt=\"zqpicturewords\"/>", "zqpicturewords"},
        {"picture set", "<picture><source srcset=\"https://127.0.0.1:9/big.png 2x\"/>"
                        "<img src=\"https://127.0.0.1:9/pic.png\" alt=\"zqsetwords\"/></picture>",
         "zqsetwords"},
    };
    const QString home = scratchDir("keep-book-remote");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = home + QStringLiteral("/remote%1.md").arg(++n);
        writeFile(file, QStringLiteral("# Remote\n\nzqbefore words.\n\n<div>%1</div>\n\nClosing words.\n")
                            .arg(QLatin1String(c.markup))
                            .toUtf8());
        VTPreviewWindow* window = openShowing(file, "Closing words");
        ASSERT_TRUE(window);
        const QString epub = exported(*window, ExportTypes::kEPUB, home, QStringLiteral("remote%1.epub").arg(n));
        previewtest::closeWindow(window);
        const EpubVerdict verdict = epubcheck(epub);
        EXPECT_TRUE(verdict.clean) << verdict.report.left(3000).toStdString();
        const QString chapter = zipEntry(epub, "OEBPS/content.xhtml");
        EXPECT_FALSE(chapter.contains("127.0.0.1")) << chapter.toStdString();
        const QString text = textOfHTML(chapter);
        EXPECT_TRUE(text.contains("zqbefore words") && text.contains("Closing words")) << text.toStdString();
        if (*c.words) {
            EXPECT_TRUE(text.contains(QLatin1String(c.words))) << text.toStdString();
        }
    }
}

// A document that is itself a TextBundle, exported as one: the new bundle carries every
// picture the page shows, named in its text, with the same bytes.
TEST(ExportsKeepThePage, ATextBundleExportedAsOneCarriesItsPictures) {
    const QString bundle = scratchDir("keep-bundle") + "/Notes/Trip.textbundle";
    const QByteArray pic = testsupport::pngBytes(37, 29, Qt::darkBlue);
    const QByteArray other = testsupport::pngBytes(11, 13, Qt::darkRed);
    const QByteArray beside = testsupport::pngBytes(7, 5, Qt::darkGreen);
    writeFile(bundle + "/assets/pic.png", pic);
    writeFile(bundle + "/assets/more/other.png", other);
    writeFile(bundle + "/beside.png", beside);
    writeFile(bundle + "/httpside.png", other);
    writeFile(bundle + "/text.md", "# Trip\n\nBundle words.\n\n![the picture](assets/pic.png)\n\n"
                                   "<img src=\"assets/more/other.png\" alt=\"other\">\n\n![beside](beside.png)\n\n"
                                   "![a name like an address](httpside.png)\n\n"
                                   "Closing words.\n");
    writeFile(bundle + "/info.json", "{\"version\": 2, \"type\": \"net.daringfireball.markdown\"}");
    VTPreviewWindow* window = openShowing(bundle, "Closing words");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return previewtest::evaluate(*window, "Array.from(document.images).filter(i => i.naturalWidth > 0).length").toInt() == 4; },
                          testsupport::kEndsWithin))
        << bodyText(*window).toStdString();
    const QString out = scratchDir("keep-bundle-out");
    const QString made = exported(*window, ExportTypes::kTextBundle, out, "Copy.textbundle");
    previewtest::closeWindow(window);
    const QString text = QString::fromUtf8(readFile(made + "/text.md"));
    const struct {
        const char* reference;  // as the new bundle's text names it
        const char* asset;      // the file in its assets folder
        const QByteArray& bytes;
    } cases[] = {{"](assets/pic.png)", "pic.png", pic},
                 {"src=\"assets/other.png\"", "other.png", other},
                 {"](assets/beside.png)", "beside.png", beside},
                 {"](assets/httpside.png)", "httpside.png", other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_TRUE(text.contains(QLatin1String(c.reference))) << text.toStdString();
        EXPECT_EQ(readFile(made + "/assets/" + c.asset), c.bytes);
    }
}
