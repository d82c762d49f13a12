#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/preview/SimplePreviewWindow.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Schemes must be known before the application object exists.
const bool g_schemesRegistered = [] {
    platform::registerWebSchemes();
    return true;
}();

QString bodyText(SimplePreviewWindow& window) {
    auto text = platform::runJavaScriptSync(window.webView(),
                                            "document.body ? document.body.innerText : ''", 2s);
    return text ? text->toString() : QString();
}

bool pageShows(SimplePreviewWindow& window, const QString& text) {
    return waitUntil([&] { return bodyText(window).contains(text); }, 15s);
}

// An editor's atomic save: write a temporary file beside the original, rename it over.
void saveAtomically(const QString& path, const QByteArray& bytes) {
    const QString temp = path + ".tmp~";
    writeFile(temp, bytes);
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()),
              0);
}

TEST(WalkingPath, RendersTheFileAndFollowsEverySave) {
    ASSERT_TRUE(g_schemesRegistered);
    const QString path = scratchDir() + "/note.md";
    writeFile(path, "# Title\n\nfirst version\n");
    SimplePreviewWindow window(path);
    window.show();
    ASSERT_TRUE(pageShows(window, "first version")) << bodyText(window).toStdString();
    EXPECT_EQ(platform::runJavaScriptSync(window.webView(),
                                          "document.querySelector('h1').textContent", 2s)
                  .value_or(QVariant())
                  .toString(),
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

TEST(WalkingPath, VanishedFileShowsAnErrorUntilItReturns) {
    const QString path = scratchDir() + "/gone.md";
    writeFile(path, "still here\n");
    SimplePreviewWindow window(path);
    window.show();
    ASSERT_TRUE(pageShows(window, "still here"));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(pageShows(window, "no longer exists")) << bodyText(window).toStdString();
    writeFile(path, "back again\n");
    EXPECT_TRUE(pageShows(window, "back again")) << bodyText(window).toStdString();
}

TEST(SimplePreviewPage, RendersGitHubFlavouredMarkdown) {
    const struct {
        const char* markdown;
        const char* expected;
    } cases[] = {
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", "<td>1</td>"},
        {"~~gone~~\n", "<del>gone</del>"},
        {"see www.example.com now\n", "<a href=\"http://www.example.com\">"},
        {"- [x] done\n", "<input type=\"checkbox\" checked=\"\" disabled=\"\" />"},
        {"<script>alert(1)</script>\n", "&lt;script>"},
        {"<b>raw</b> html\n", "<b>raw</b>"},
    };
    const QString dir = scratchDir();
    for (const auto& c : cases) {
        const QString path = writeFile(dir + "/case.md", c.markdown);
        EXPECT_TRUE(simplePreviewPage(path).contains(QString::fromUtf8(c.expected)))
            << c.markdown << "\n"
            << simplePreviewPage(path).toStdString();
    }
}

TEST(SimplePreviewPage, BadInputGivesAClearPage) {
    const QString dir = scratchDir();
    writeFile(dir + "/bad.md", QByteArray("caf\xe9 and \xff\xfe end\n"));
    writeFile(dir + "/ok <b>.md", "text\n");
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {dir + "/missing.md", "no longer exists"},
        {dir, "is not a file"},
        {dir + "/bad.md", QStringLiteral("caf\ufffd and \ufffd\ufffd end")},
        {dir + "/ok <b>.md", "<title>ok &lt;b&gt;.md</title>"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(simplePreviewPage(c.path).contains(c.expected)) << c.path.toStdString();

    if (geteuid() != 0) {  // root reads anything
        const QString locked = writeFile(dir + "/locked.md", "secret\n");
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        EXPECT_TRUE(simplePreviewPage(locked).contains("could not be read"));
    }
}

}  // namespace
