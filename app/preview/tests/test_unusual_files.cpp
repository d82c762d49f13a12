// What is at a path is not always a file: an include that names a FIFO, a document replaced by
// a folder and back, a watched folder that holds no readable file. The preview never waits on
// such a thing, never takes a folder for the document, and reads a file again once one is back.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using previewtest::closeWindow;
using previewtest::evaluate;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

VTPreviewWindow* openFile(const QString& path) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(testsupport::g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    const bool ready = waitUntil(
        [&] {
            return evaluate(*window, "typeof Vantry==='object'&&!!document.getElementById('wrapper')")
                .toBool();
        },
        testsupport::kEndsWithin);
    return ready ? window : nullptr;
}

// What the page says, without the first-change marker a render puts where the text changed
// (a zero-width mark that splits the line), white space made single.
QString pageText(VTPreviewWindow& window) {
    QString text = evaluate(window, "document.body ? document.body.innerText : ''").toString();
    text.remove(QChar(0x200B));
    return text.simplified();
}

bool shows(VTPreviewWindow& window, const QString& text) {
    return waitUntil([&] { return pageText(window).contains(text); }, testsupport::kEndsWithin);
}

}  // namespace

// A FIFO without a writer would block open() for good, and every later render behind it.
TEST(UnusualFiles, AnIncludedFIFOIsNotIncludedAndLaterRendersGoOn) {
    const QString dir = scratchDir("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.md").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/table.csv").constData(), 0600), 0);
    const QString path = writeFile(dir + "/doc.md",
                                   "Before the pipe.\n\n<<[pipe.md]\n\n<<[table.csv]\n\n"
                                   "<<(pipe.md)\n\n{{pipe.md}}\n\nAfter the pipe.\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(shows(*window, "After the pipe.")) << pageText(*window).toStdString();
    const QString text = pageText(*window);
    EXPECT_TRUE(text.contains("File \"pipe.md\" was not included: it is not a regular file"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("File \"table.csv\" was not included")) << text.toStdString();

    writeFile(path, "The second version.\n");
    EXPECT_TRUE(shows(*window, "The second version.")) << pageText(*window).toStdString();
    closeWindow(window);
}

// The document's path becomes a folder (a file made inside it meanwhile), then a file again.
TEST(UnusualFiles, ADocumentReplacedByAFolderAndBackIsReadAgain) {
    const QString dir = scratchDir("swap");
    const QString path = writeFile(dir + "/note.md", "The first text.\n");
    VTPreviewWindow* window = openFile(path);
    ASSERT_TRUE(window);
    ASSERT_TRUE(shows(*window, "The first text."));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_TRUE(shows(*window, "is no longer a file")) << pageText(*window).toStdString();
    // The failed render's own update may come after the error page is in (the two are queued
    // apart): the page that says why stays, the first text's does not come back.
    window->document()->updatePreviewWindow();
    EXPECT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, testsupport::kEndsWithin));
    EXPECT_TRUE(pageText(*window).contains("is no longer a file")) << pageText(*window).toStdString();
    // A file made inside the folder, then a refresh: the page comes again (the mark set on the
    // page before is gone) and still says the path is no file.
    evaluate(*window, "window.__beforeRefresh = true");
    writeFile(path + "/inside.md", "Text of a file inside the folder.\n");
    window->document()->refreshPreview(nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !evaluate(*window, "!!window.__beforeRefresh").toBool() &&
                   pageText(*window).contains("is no longer a file");
        },
        testsupport::kEndsWithin))
        << pageText(*window).toStdString();
    EXPECT_FALSE(pageText(*window).contains("inside the folder"));

    ASSERT_TRUE(QDir(path).removeRecursively());
    writeFile(path, "The text is back.\n");
    EXPECT_TRUE(shows(*window, "The text is back.")) << pageText(*window).toStdString();
    closeWindow(window);
}

// A watched folder without a readable file says so; a file saved there is shown; that file
// gone again, the page says so again (the page of the file shown between does not stay).
TEST(UnusualFiles, AWatchedFolderEmptiedAgainSaysSoAgain) {
    MultiMarkdown::VTInstallProcessorServices();
    const QString dir = scratchDir("watched");
    VTPreviewWindow* window = VTPreviewWindow::open(dir);
    ASSERT_TRUE(window);
    ASSERT_TRUE(shows(*window, "No Readable File Found")) << pageText(*window).toStdString();
    const QString path = writeFile(dir + "/note.md", "The only text of the folder.\n");
    ASSERT_TRUE(shows(*window, "The only text of the folder.")) << pageText(*window).toStdString();
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(shows(*window, "No Readable File Found")) << pageText(*window).toStdString();
    EXPECT_FALSE(pageText(*window).contains("The only text of the folder."));
    closeWindow(window);
}

// An editor's save by backup: the file is renamed away and a new one written at its path
// (Emacs keeps the "~" backup, vim without a backup copy deletes it after writing). The window
// stays on the document's path and shows each new text; the backup is never the document.
TEST(UnusualFiles, ASaveByBackupRenameShowsTheNewText) {
    const struct {
        const char* name;
        bool deleteBackup;
    } editors[] = {{"emacs", false}, {"vim", true}};
    for (const auto& editor : editors) {
        SCOPED_TRACE(editor.name);
        const QString dir = scratchDir(QStringLiteral("backup-%1").arg(QLatin1String(editor.name)));
        const QString path = writeFile(dir + "/doc.md", "The first text.\n");
        VTPreviewWindow* window = openFile(path);
        ASSERT_TRUE(window);
        ASSERT_TRUE(shows(*window, "The first text."));
        for (int save = 2; save <= 3; ++save) {
            const QString backup = path + "~";
            QFile::remove(backup);
            ASSERT_TRUE(QFile::rename(path, backup));
            writeFile(path, QStringLiteral("Saved text number %1.\n").arg(save).toUtf8());
            if (editor.deleteBackup) {
                ASSERT_TRUE(QFile::remove(backup));
            }
            const QString wanted = QStringLiteral("Saved text number %1.").arg(save);
            EXPECT_TRUE(shows(*window, wanted)) << pageText(*window).toStdString();
            EXPECT_EQ(window->document()->filePath(), path);
            EXPECT_EQ(window->document()->baseURL(), QUrl::fromLocalFile(path));
        }
        closeWindow(window);
    }
}
