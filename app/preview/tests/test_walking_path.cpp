#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <cstdio>
#include <unistd.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentServices.h"
#include "app/preview/SimplePreviewSender.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWalkingRender.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/FileWatcher.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebSchemesAtStart.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPageReadiness.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Schemes must be known before the application object exists.
using testsupport::g_schemesRegistered;

// The real converters, as start-up installs them.
void installFrontEnd() {
    // Every time: the services a test installs are put back when it ends.
    MultiMarkdown::VTInstallProcessorServices();
    const bool installed = true;
    ASSERT_TRUE(installed && g_schemesRegistered);
}

using previewtest::evaluate;

// The page's text without the first-change markers the render places where a save changed it.
QString bodyText(VTPreviewWindow& window) {
    return evaluate(window,
                    "(function(){if(!document.body)return '';var b=document.body.cloneNode(true);"
                    "b.querySelectorAll('ins.diff-marker').forEach(function(m){m.remove();});"
                    "return b.textContent;})()")
        .toString();
}

bool pageShows(VTPreviewWindow& window, const QString& text) {
    return waitUntil([&] { return bodyText(window).contains(text); }, 60s);
}

// The page has loaded what the window last rendered.
bool pageLoaded(VTPreviewWindow& window) {
    return waitUntil(
        [&] { return VTPageReadiness::of(*window.document()).previewContentLoaded(); }, 60s);
}

// An editor's atomic save: write a temporary file beside the original, rename it over.
void saveAtomically(const QString& path, const QByteArray& bytes) {
    const QString temp = path + ".tmp~";
    writeFile(temp, bytes);
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()),
              0);
}

TEST(WalkingPath, RendersTheFileAndFollowsEverySave) {
    installFrontEnd();
    const QString path = scratchDir() + "/note.md";
    writeFile(path, "# Title\n\nfirst version\n");
    VTPreviewWindow* opened = VTPreviewWindow::open(path);
    ASSERT_TRUE(opened);
    VTPreviewWindow& window = *opened;
    ASSERT_TRUE(pageShows(window, "first version")) << bodyText(window).toStdString();
    EXPECT_EQ(evaluate(window, "document.querySelector('h1').textContent").toString(),
              QStringLiteral("Title"));

    writeFile(path, "second version, saved in place\n");
    EXPECT_TRUE(pageShows(window, "second version")) << bodyText(window).toStdString();

    saveAtomically(path, "third version, renamed over the file\n");
    EXPECT_TRUE(pageShows(window, "third version")) << bodyText(window).toStdString();

    // The watch moved to the new file: later saves are still seen.
    writeFile(path, "fourth version\n");
    EXPECT_TRUE(pageShows(window, "fourth version")) << bodyText(window).toStdString();
    saveAtomically(path, "fifth version\n");
    EXPECT_TRUE(pageShows(window, "fifth version")) << bodyText(window).toStdString();
}

TEST(WalkingPath, VanishedFileIsSaidToBeDeletedOrMovedUntilAFileIsBack) {
    installFrontEnd();
    const QString path = scratchDir() + "/gone.md";
    writeFile(path, "still here\n");
    VTPreviewWindow* opened = VTPreviewWindow::open(path);
    ASSERT_TRUE(opened);
    VTPreviewWindow& window = *opened;
    ASSERT_TRUE(pageShows(window, "still here"));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(pageShows(window, "The file was deleted or moved")) << bodyText(window).toStdString();
    EXPECT_EQ(window.webView()->title(), "File not found");
    EXPECT_FALSE(bodyText(window).contains("I really tried"));
    // A file written at the same place is shown again, without a refresh.
    writeFile(path, "back again\n");
    EXPECT_TRUE(pageShows(window, "back again")) << bodyText(window).toStdString();
    // A refresh of a vanished file says the same.
    ASSERT_TRUE(QFile::remove(path));
    MarkdownDocument::services()->refreshPreview(*window.document());
    EXPECT_TRUE(pageShows(window, "The file was deleted or moved")) << bodyText(window).toStdString();
}

// An include a save adds is followed like one the open found: its edit reaches the page.
TEST(WalkingPath, FileASaveIncludesIsFollowedToo) {
    installFrontEnd();
    const QString dir = scratchDir();
    const QString chapter = writeFile(dir + "/added.md", "added chapter, first draft\n");
    const QByteArray body = "# Book\n\nopening words\n\n";
    const QString path = writeFile(dir + "/growing.md", body);
    VTPreviewWindow* opened = VTPreviewWindow::open(path);
    ASSERT_TRUE(opened);
    VTPreviewWindow& window = *opened;
    ASSERT_TRUE(pageShows(window, "opening words")) << bodyText(window).toStdString();
    ASSERT_TRUE(pageLoaded(window));
    writeFile(path, body + "<<[added.md]\n\nclosing words\n");
    ASSERT_TRUE(pageShows(window, "added chapter, first draft")) << bodyText(window).toStdString();
    ASSERT_TRUE(pageLoaded(window));
    writeFile(chapter, "added chapter, second draft\n");
    EXPECT_TRUE(pageShows(window, "added chapter, second draft")) << bodyText(window).toStdString();
    // An edit of the same size, as within the same second, is still seen.
    writeFile(chapter, "added chapter, third  draft\n");
    ASSERT_TRUE(pageShows(window, "added chapter, third  draft")) << bodyText(window).toStdString();
    // A save that lands while the watches are renewed (after a render) leaves no event of its
    // own: the renewal finds it, and the page still gets the edit.
    ASSERT_TRUE(pageLoaded(window));
    writeFile(chapter, "added chapter, fourth draft\n");
    window.document()->watch().startMonitoringFile();
    EXPECT_TRUE(pageShows(window, "added chapter, fourth draft")) << bodyText(window).toStdString();
}

TEST(WalkingPath, ShowsTheStyledMultiMarkdownPage) {
    installFrontEnd();
    const QString dir = scratchDir();
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir + "/pic.png"));
    const QString path = writeFile(dir + "/styled.md",
                                   "Title: Walking Notes\n\n# Heading\n\nA claim.[^1]\n\n"
                                   "![a picture](pic.png)\n\n[^1]: The footnote text.\n");
    VTPreviewWindow* opened = VTPreviewWindow::open(path);
    ASSERT_TRUE(opened);
    VTPreviewWindow& window = *opened;
    ASSERT_TRUE(pageShows(window, "The footnote text.")) << bodyText(window).toStdString();

    EXPECT_TRUE(waitUntil([&] { return window.webView()->title() == "Walking Notes"; }, 60s))
        << window.webView()->title().toStdString();
    EXPECT_FALSE(bodyText(window).contains("Title:")) << bodyText(window).toStdString();
    EXPECT_TRUE(evaluate(window, "!!document.querySelector('a[href=\"#fn:1\"]')").toBool());

    // The built-in stylesheet loaded and applies.
    EXPECT_TRUE(waitUntil(
        [&] {
            return evaluate(window,
                            "[...document.styleSheets].some(s => (s.href || '')"
                            ".includes('/styles/alpine.css') && s.cssRules.length > 0)")
                .toBool();
        },
        5s));
    EXPECT_EQ(evaluate(window, "getComputedStyle(document.getElementById('wrapper')).paddingLeft")
                  .toString(),
              "30px");
    EXPECT_EQ(evaluate(window, "getComputedStyle(document.body).color").toString(),
              "rgb(34, 34, 34)");

    // Relative images resolve against the document's folder.
    EXPECT_TRUE(waitUntil(
        [&] {
            return evaluate(window,
                            "document.images.length == 1 && document.images[0].complete"
                            " && document.images[0].naturalWidth")
                       .toInt() == 4;
        },
        5s));
}

TEST(SimplePreviewPage, HonoursMetadataAndProcessorLines) {
    installFrontEnd();
    const struct {
        const char* markdown;
        const char* expected;
    } cases[] = {
        // The default processor is MultiMarkdown.
        {"Title: My <Notes>\n\nbody\n", "<title>My &lt;Notes&gt;</title>"},
        {"A claim.[^1]\n\n[^1]: Backed up.\n", "href=\"#fn:1\""},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", "<td>1</td>"},
        {"<b>raw</b> html\n", "<b>raw</b>"},
        // A processor line picks another one: GitHub's extensions through CommonMark.
        {"<!-- Processor: CommonMark -->\n\n~~gone~~\n", "<del>gone</del>"},
        {"<!-- Processor: CommonMark -->\n\nsee www.example.com now\n",
         "<a href=\"http://www.example.com\">"},
        {"<!-- Processor: CommonMark -->\n\n| a | b |\n|---|---|\n| 1 | 2 |\n", "<td>1</td>"},
    };
    const QString dir = scratchDir();
    for (const auto& c : cases) {
        const QString path = writeFile(dir + "/case.md", c.markdown);
        const QString page = simplePreviewPage(path);
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.expected))) << c.markdown << "\n"
                                                                  << page.toStdString();
        EXPECT_TRUE(page.contains("id=\"primaryCSS\"")) << page.toStdString();
    }
}

TEST(SimplePreviewPage, SenderKnowsTheDocumentAndItsChoice) {
    installFrontEnd();
    const QString path = writeFile(scratchDir() + "/chosen.md", "Processor: Discount\n\ntext\n");
    SimplePreviewSender sender(path);
    EXPECT_EQ(sender.origDoc(), path);
    simplePreviewPage(path, sender);
    EXPECT_EQ(sender.perDocumentProcessors().value("processor").toString(), "discount");
    EXPECT_FALSE(sender.lastPassUsedCustomProc());
}

TEST(SimplePreviewPage, BadInputGivesAClearPage) {
    installFrontEnd();
    const QString dir = scratchDir();
    writeFile(dir + "/bad.md", QByteArray("caf\xe9 and \xff\xfe end\n"));
    writeFile(dir + "/ok <b>.md", "text\n");
    writeFile(dir + "/bom.md", QByteArray("\xef\xbb\xbfTitle: Marked\n\ntext\n"));
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {dir + "/missing.md", "no longer exists"},
        {dir, "is not a file"},
        {dir + "/bad.md", QStringLiteral("caf\ufffd and \ufffd\ufffd end")},
        {dir + "/ok <b>.md", "<title>ok &lt;b&gt;.md</title>"},
        {dir + "/bom.md", "<title>Marked</title>"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(simplePreviewPage(c.path).contains(c.expected))
            << c.path.toStdString() << "\n"
            << simplePreviewPage(c.path).toStdString();

    if (geteuid() != 0) {  // root reads anything
        const QString locked = writeFile(dir + "/locked.md", "secret\n");
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        EXPECT_TRUE(simplePreviewPage(locked).contains("could not be read"));
    }
}

}  // namespace

// View > Reload Preview renders the page again where the reader was, a short page and one large
// enough to be served by its start.
TEST(WalkingPath, ReloadPreviewKeepsTheReadersPlace) {
    installFrontEnd();
    for (const int paragraphs : {400, 30000}) {
        QByteArray text = "# Long\n\n";
        for (int i = 0; i < paragraphs; ++i)
            text += "Paragraph " + QByteArray::number(i) + " of the long text.\n\n";
        const QString path = writeFile(scratchDir() + "/long.md", text);
        VTPreviewWindow* opened = VTPreviewWindow::open(path);
        ASSERT_TRUE(opened);
        VTPreviewWindow& window = *opened;
        ASSERT_TRUE(pageLoaded(window));
        ASSERT_TRUE(pageShows(window, "Paragraph " + QString::number(paragraphs - 1)));
        evaluate(window, "window.scrollTo(0, 20000)");
        // The reader's reload comes once the page has told the window where it is (the report
        // follows the scroll by a frame and a message).
        ASSERT_TRUE(waitUntil([&] { return window.bridge()->pageState().scrollY > 1000; }, 60s));
        const double before = evaluate(window, "window.scrollY").toDouble();
        evaluate(window, "window.vtOldPage=true");
        window.document()->refreshPreview(&window);  // a menu item's, with its sender
        ASSERT_TRUE(waitUntil(
            [&] { return evaluate(window, "window.vtOldPage!==true&&!!document.getElementById('wrapper')").toBool(); },
            60s));
        ASSERT_TRUE(pageLoaded(window));
        EXPECT_TRUE(waitUntil(
            [&] { return std::abs(evaluate(window, "window.scrollY").toDouble() - before) < 50; }, 20s))
            << paragraphs << ": " << evaluate(window, "window.scrollY").toDouble() << " vs " << before;
        previewtest::closeWindow(&window);
    }
}

// ---- The watch as editors save, from the moment the window opens ----

namespace editor_saves {

bool renameFile(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The ways editors write a new text over a file.
enum class Save { InPlace, TempRenamedOver, DeleteThenCreate, BackupRenameThenWrite };

const struct {
    const char* name;
    Save how;
} kSaves[] = {{"in place", Save::InPlace},
              {"temporary file renamed over it (gedit, VS Code, vim)", Save::TempRenamedOver},
              {"deleted, then written anew", Save::DeleteThenCreate},
              {"renamed to a backup, then written anew (Emacs)", Save::BackupRenameThenWrite}};

void save(Save how, const QString& path, const QByteArray& bytes) {
    switch (how) {
        case Save::InPlace:
            writeFile(path, bytes);
            break;
        case Save::TempRenamedOver: {
            const QFileInfo info(path);
            const QString temp = info.dir().filePath("." + info.fileName() + ".swp");
            writeFile(temp, bytes);
            ASSERT_TRUE(renameFile(temp, path));
            break;
        }
        case Save::DeleteThenCreate:
            ASSERT_TRUE(QFile::remove(path));
            writeFile(path, bytes);
            break;
        case Save::BackupRenameThenWrite:
            QFile::remove(path + "~");
            ASSERT_TRUE(renameFile(path, path + "~"));
            writeFile(path, bytes);
            break;
    }
}

// The moments before the window watches a file it opened: at once, and once the first render
// has read the file (its page is still being made).
const struct {
    const char* name;
    bool afterTheRead;
} kFirstMoments[] = {{"at once", false}, {"once the file is read", true}};

void waitForTheMoment(VTPreviewWindow& window, bool afterTheRead, const QString& readText) {
    if (afterTheRead) {
        ASSERT_TRUE(waitUntil([&] { return window.document()->text().contains(readText); }, 60s));
    }
}

}  // namespace editor_saves

// A save or a rename in the first moments after the open, while the first page is still being
// made, is followed as later ones are: a save is shown and the window stays on its path, a
// renamed document is followed to its new name, and the window never says the file is gone.
TEST(WalkingPath, ASaveOrRenameRightAfterTheOpenIsFollowed) {
    using namespace editor_saves;
    installFrontEnd();
    for (const auto& moment : kFirstMoments) {
        for (const auto& editor : kSaves) {
            SCOPED_TRACE(std::string(editor.name) + ", " + moment.name);
            const QString path = writeFile(scratchDir() + "/doc.md", "The text as opened.\n");
            VTPreviewWindow* opened = VTPreviewWindow::open(path);
            ASSERT_TRUE(opened);
            VTPreviewWindow& window = *opened;
            waitForTheMoment(window, moment.afterTheRead, "as opened");
            save(editor.how, path, "The text saved at once.\n");
            EXPECT_TRUE(pageShows(window, "The text saved at once.")) << bodyText(window).toStdString();
            EXPECT_FALSE(bodyText(window).contains("no longer where")) << bodyText(window).toStdString();
            EXPECT_EQ(window.document()->baseURL(), QUrl::fromLocalFile(path));
            save(editor.how, path, "The text saved later.\n");
            EXPECT_TRUE(pageShows(window, "The text saved later.")) << bodyText(window).toStdString();
            previewtest::closeWindow(&window);
        }
        SCOPED_TRACE(std::string("renamed, ") + moment.name);
        const QString dir = scratchDir();
        const QString path = writeFile(dir + "/first-name.md", "The renamed text.\n");
        const QString moved = dir + "/second-name.md";
        VTPreviewWindow* opened = VTPreviewWindow::open(path);
        ASSERT_TRUE(opened);
        VTPreviewWindow& window = *opened;
        waitForTheMoment(window, moment.afterTheRead, "renamed text");
        ASSERT_TRUE(renameFile(path, moved));
        EXPECT_TRUE(waitUntil([&] { return window.document()->baseURL() == QUrl::fromLocalFile(moved); }, 60s));
        EXPECT_TRUE(pageShows(window, "The renamed text.")) << bodyText(window).toStdString();
        EXPECT_FALSE(bodyText(window).contains("no longer where")) << bodyText(window).toStdString();
        writeFile(moved, "Saved under the new name.\n");
        EXPECT_TRUE(pageShows(window, "Saved under the new name.")) << bodyText(window).toStdString();
        previewtest::closeWindow(&window);
    }
}

// Included files are watched too: one saved as each editor saves it reaches the page, every time;
// also when the editor writes the new file a moment after it deleted the old one or renamed it to
// a backup.
TEST(WalkingPath, IncludedFilesAreWatchedToo) {
    using namespace editor_saves;
    installFrontEnd();
    for (const auto& editor : kSaves) {
        for (const bool apart : {false, true}) {
            if (apart && editor.how != Save::DeleteThenCreate && editor.how != Save::BackupRenameThenWrite)
                continue;
            SCOPED_TRACE(std::string(editor.name) + (apart ? ", a moment apart" : ""));
            const QString dir = scratchDir();
            const QString chapter = writeFile(dir + "/chapter.md", "chapter, first draft\n");
            const QString path = writeFile(dir + "/book.md", "# Book\n\n<<[chapter.md]\n");
            VTPreviewWindow* opened = VTPreviewWindow::open(path);
            ASSERT_TRUE(opened);
            VTPreviewWindow& window = *opened;
            ASSERT_TRUE(pageShows(window, "chapter, first draft"));
            ASSERT_TRUE(pageLoaded(window));
            for (const char* draft : {"chapter, second draft", "chapter, third draft"}) {
                const QByteArray text = QByteArray(draft) + "\n";
                if (!apart) {
                    save(editor.how, chapter, text);
                } else {
                    if (editor.how == Save::DeleteThenCreate) {
                        ASSERT_TRUE(QFile::remove(chapter));
                    } else {
                        QFile::remove(chapter + "~");
                        ASSERT_TRUE(renameFile(chapter, chapter + "~"));
                    }
                    // The window takes the file's going first; the editor writes the new one a
                    // moment later.
                    ASSERT_TRUE(waitUntil([&] { return !window.document()->watch().fileWatcher()->isWatching(chapter); }, 60s));
                    QTest::qWait(300);
                    writeFile(chapter, text);
                }
                EXPECT_TRUE(pageShows(window, draft)) << bodyText(window).toStdString();
            }
            previewtest::closeWindow(&window);
        }
    }
}

// A document whose folder is renamed is followed to its new path, as a renamed document is: the
// window stays on it, never says it is gone, and shows its later saves.
TEST(WalkingPath, ADocumentWhoseFolderIsRenamedIsFollowed) {
    installFrontEnd();
    const QString parent = scratchDir();
    const QString folder = parent + "/notes";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = writeFile(folder + "/doc.md", "The text in its folder.\n");
    VTPreviewWindow* opened = VTPreviewWindow::open(path);
    ASSERT_TRUE(opened);
    VTPreviewWindow& window = *opened;
    ASSERT_TRUE(pageShows(window, "The text in its folder."));
    ASSERT_TRUE(pageLoaded(window));
    const QString renamed = parent + "/notes-2027";
    ASSERT_TRUE(editor_saves::renameFile(folder, renamed));
    const QString moved = renamed + "/doc.md";
    EXPECT_TRUE(waitUntil([&] { return window.document()->baseURL() == QUrl::fromLocalFile(moved); }, 60s));
    EXPECT_TRUE(pageShows(window, "The text in its folder.")) << bodyText(window).toStdString();
    EXPECT_FALSE(bodyText(window).contains("no longer where")) << bodyText(window).toStdString();
    writeFile(moved, "Saved in the renamed folder.\n");
    EXPECT_TRUE(pageShows(window, "Saved in the renamed folder.")) << bodyText(window).toStdString();
    previewtest::closeWindow(&window);
}
