// Sources that are no ordinary file, opened the way the user opens them (a preview window with a
// real headless page): a pipe or a device named as the document, and a watched folder whose
// newest file is text in an encoding a single document does not take.
#include <QDir>
#include <QFile>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

QString bodyText(VTPreviewWindow& window) {
    return platform::runJavaScriptSync(window.webView(),
                                       "document.body ? document.body.textContent : ''", 60s)
        .value_or(QVariant())
        .toString();
}

bool pageShows(VTPreviewWindow& window, const QString& text) {
    return waitUntil([&] { return bodyText(window).contains(text); }, 60s);
}

// UTF-32 little-endian, without a mark.
QByteArray utf32(const QString& text) {
    QByteArray bytes;
    for (const char32_t c : text.toUcs4())
        for (int shift = 0; shift < 32; shift += 8) bytes += char((c >> shift) & 0xff);
    return bytes;
}

}  // namespace

// A pipe or a device is not read (a pipe would hold the render for good); the page says what
// it is, not that a file was replaced.
TEST(OddSources, APipeOrADeviceIsSaidToBeNoRegularFile) {
    MultiMarkdown::VTInstallProcessorServices();
    const QString fifo = scratchDir("odd-sources") + "/pipe.md";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        ASSERT_TRUE(window);
        EXPECT_TRUE(pageShows(*window, "not a regular file")) << bodyText(*window).left(300).toStdString();
        EXPECT_FALSE(bodyText(*window).contains("replaced")) << bodyText(*window).left(300).toStdString();
        EXPECT_TRUE(bodyText(*window).contains(QFileInfo(path).fileName()));
        window->close();
    }
}

// The newest file of a watched folder is read in any encoding it is found in, as the folder
// preview promises; the same file opened alone is said to be in an encoding it does not take.
TEST(OddSources, AWatchedFoldersUtf32FileIsShown) {
    MultiMarkdown::VTInstallProcessorServices();
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        {{"previewHTMLFilesOnly", true}, {"folderPreviewExtensionsArray", QVariantList{"md", "txt"}}});
    const QString folder = scratchDir("odd-sources-folder") + "/Notes";
    QDir().mkpath(folder);
    const QString file = writeFile(folder + "/wide32.md", utf32("# Wide\n\nSmörgåsbord in UTF-32\n"));
    VTPreviewWindow* window = VTPreviewWindow::open(folder);
    ASSERT_TRUE(window);
    EXPECT_TRUE(pageShows(*window, "Smörgåsbord in UTF-32")) << bodyText(*window).left(300).toStdString();
    window->close();
    VTPreviewWindow* alone = VTPreviewWindow::open(file);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(pageShows(*alone, "I recognized this file type")) << bodyText(*alone).left(300).toStdString();
    alone->close();
}
