// Hidden files stay out of a page even when they lie inside the document's own folder: a note
// in the home folder that includes the SSH key, a cloned repository's README that includes its
// Git configuration (and the token in the remote's address). Each document is opened and
// rendered as the preview renders it, in a fake home holding a key with a new secret each run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

using doctest::renderedPage;

}  // namespace

class HiddenIncludes : public ::testing::Test {
  protected:
    void SetUp() override {
        MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
        MultiMarkdown::VTInstallProcessorServices();
        platform::defaults().setObject(QStringLiteral("CommonMark (GFM)"), QStringLiteral("defaultProcessor"));
        prompter = doctest::installScriptedPrompter();
    }
    void TearDown() override { VTSetSharedAccessPrompter(nullptr); }
    testsupport::FakeHome home;
    std::shared_ptr<doctest::ScriptedPrompter> prompter;
};

TEST_F(HiddenIncludes, NeverReachThePageFromInsideTheDocumentsFolder) {
    const QByteArray secret = testsupport::FakeHome::secret();
    const QByteArray token = "ghp_" + secret.toHex();
    const QString repo = home.path() + "/src/project";
    testsupport::writeFile(repo + "/.git/config",
                           "[remote \"origin\"]\n\turl = https://me:" + token + "@git.example/p.git\n");
    testsupport::writeFile(repo + "/.git/table.csv", "a,b\n" + token + ",2\n");
    testsupport::writeFile(repo + "/docs/part.md", "Visible part text.");
    testsupport::writeFile(home.path() + "/.config/app/settings.md", "Settings " + secret);

    const struct {
        const char* folder;  // below the fake home
        QString text;
    } documents[] = {
        {"", "# Notes\n\n<<(.ssh/id_rsa)\n"},
        {"", "# Notes\n\n<<[.ssh/id_rsa]\n"},
        {"", "# Notes\n\n<<{.ssh/id_rsa}\n"},
        {"", "# Notes\n\n{{.ssh/id_rsa}}\n"},
        {"", "# Notes\n\n<<[.config/app/settings.md]\n"},
        {"", "# Notes\n\n<<[src/project/.git/config]\n"},
        {"src/project", "# Project\n\n<<(.git/config)\n"},
        {"src/project", "# Project\n\n<<[.git/table.csv]\n"},
        {"src/project", "# Project\n\n<<[docs/../.git/config]\n"},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.text.toStdString());
        const QString folder = home.path() + (*d.folder ? "/" + QString::fromLatin1(d.folder) : QString());
        const QString page = renderedPage(testsupport::writeFile(folder + "/notes.md", d.text.toUtf8()));
        ASSERT_FALSE(page.isEmpty());
        EXPECT_FALSE(page.toUtf8().contains(secret)) << page.toStdString();
        EXPECT_FALSE(page.toUtf8().contains(token));
        EXPECT_TRUE(page.contains("was not included: it is a hidden or system file")) << page.toStdString();
    }
    EXPECT_TRUE(prompter->alerts.empty()) << "a hidden file is never offered";

    // An index file lists the key beside an ordinary chapter: only the chapter is merged.
    const QString index =
        testsupport::writeFile(repo + "/book.md", "#merge\ndocs/part.md\n.git/config\n../../.ssh/id_rsa\n");
    const QString merged = renderedPage(index);
    EXPECT_TRUE(merged.contains("Visible part text.")) << merged.toStdString();
    EXPECT_FALSE(merged.toUtf8().contains(token));
    EXPECT_FALSE(merged.toUtf8().contains(secret));

    // What is not hidden in the same folder still comes in.
    EXPECT_TRUE(renderedPage(testsupport::writeFile(repo + "/ok.md", "<<[docs/part.md]\n"))
                    .contains("Visible part text."));
}
