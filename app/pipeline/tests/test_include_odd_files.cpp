// Includes that named odd things (a link to itself, a file of NUL bytes, a language with quotes)
// or sat near other brackets, rendered as the preview renders the document: the page shows the
// document's words, the include's error form where the file cannot be used, and never the
// folders the user's files lie in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <unistd.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

using doctest::renderedPage;

QString unreadable(const QString& name) {
    return "<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not read file \"" + name +
           "\"</em></p>";
}

}  // namespace

class IncludeOddFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
        MultiMarkdown::VTInstallProcessorServices();
        platform::defaults().setObject(QStringLiteral("CommonMark (GFM)"), QStringLiteral("defaultProcessor"));
        prompter = doctest::installScriptedPrompter();
    }
    void TearDown() override { VTSetSharedAccessPrompter(nullptr); }
    std::shared_ptr<doctest::ScriptedPrompter> prompter;
};

TEST_F(IncludeOddFiles, EachShowsTheDocumentsWordsAndTheIncludesErrorForm) {
    const QString dir = testsupport::scratchDir("odd-includes");
    testsupport::writeFile(dir + "/script.py", "print(1)\n");
    testsupport::writeFile(dir + "/code.x\"y", "quoted language\n");
    testsupport::writeFile(dir + "/code.a<b", "angled language\n");
    testsupport::writeFile(dir + "/nul.md", QByteArray(64, '\0'));
    testsupport::writeFile(dir + "/nul.py", QByteArray(64, '\0'));
    testsupport::writeFile(dir + "/inner.md", "Inner words.\n");
    testsupport::writeFile(dir + "/outer.md", "Outer words.\n\n<<[inner.md]\n");
    ASSERT_EQ(::symlink("loop.md", QFile::encodeName(dir + "/loop.md").constData()), 0);
    ASSERT_EQ(::symlink("loop.py", QFile::encodeName(dir + "/loop.py").constData()), 0);
    const QString binary =
        "<p class=\"vterrormsg\"><em><strong>Error:</strong> File \"%1\" was not included: it "
        "holds binary data, not text</em></p>";

    const struct {
        const char* text;
        QStringList shown;     // in the page
        QStringList notShown;  // never in the page
    } cases[] = {
        // An include that names no file stays a line of its own: the words after it stay.
        {"<<[missing.md] before the link\nKept words [x](script.py) after.\n",
         {"before the link", "Kept words", "after."},
         {"print(1)"}},
        {"<<[Title\nspanning](script.py)\n", {"spanning"}, {"print(1)"}},
        // The file's language is an attribute value: its quotes and brackets stay inside it.
        {"<<(code.x\"y)\n", {"<code class=\"x&quot;y\">", "quoted language"}, {"class=\"x\"y\""}},
        {"<<(code.a<b)\n", {"<code class=\"a&lt;b\">", "angled language"}, {}},
        // A file of NUL bytes is no text; a link to itself cannot be read.
        {"Before.\n\n<<[nul.md]\n\nAfter.\n", {"Before.", "After.", binary.arg("nul.md")}, {"\uFFFD"}},
        {"Before.\n\n<<(nul.py)\n\nAfter.\n", {"Before.", "After.", binary.arg("nul.py")}, {"\uFFFD"}},
        {"Before.\n\n<<[loop.md]\n\nAfter.\n", {"Before.", "After.", unreadable("loop.md")}, {"&lt;&lt;["}},
        // The page never names the folders the included files lie in.
        {"<<[outer.md]\n", {"Outer words.", "Inner words."}, {dir}},
        {"<<(outer.md)\n", {"Outer words.", "Inner words."}, {dir}},
        {"Before.\n\n<<(loop.py)\n\nAfter.\n", {"Before.", "After.", unreadable("loop.py")}, {"&lt;&lt;("}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString page = renderedPage(testsupport::writeFile(dir + "/main.md", c.text));
        ASSERT_FALSE(page.isEmpty());
        const std::string body = page.mid(page.indexOf("<div id=\"wrapper\">")).left(2000).toStdString();
        for (const QString& shown : c.shown) EXPECT_TRUE(page.contains(shown)) << shown.toStdString() << "\n" << body;
        for (const QString& hidden : c.notShown) EXPECT_FALSE(page.contains(hidden)) << hidden.toStdString() << "\n" << body;
    }

    // A file included twice: in its repeat, an opening without its bracket on the line is no
    // include line, and the words after it stay.
    testsupport::writeFile(dir + "/rep.md", "Rep start.\n<<[no close here\nRep kept words] tail.\n");
    const QString page = renderedPage(testsupport::writeFile(dir + "/main.md", "<<[rep.md]\n\n<<[rep.md]\n"));
    EXPECT_EQ(page.count("Rep kept words"), 2) << page.mid(page.indexOf("<div id=\"wrapper\">")).left(2000).toStdString();
}
