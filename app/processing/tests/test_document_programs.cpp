// Documents choosing programs, as a user meets them: a real document opened from a file and
// rendered by the preview's pipeline, with the question about running a program answered by a
// stand-in for the user. A document may pick the user's own processor with its own arguments;
// it never runs a shell or interpreter of its choosing, and any other program or argument list
// it names runs only after the user allowed exactly that for this document.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentServices.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using proctest::setSetting;
using proctest::writeScript;

namespace {

using platform::defaults;

class DocumentPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
        MultiMarkdown::VTInstallProcessorServices();
        setSetting("defaultProcessor", "CommonMark (GFM)");
        folder = testsupport::scratchDir("documents");
        marker = folder + "/MARKER";
        prompter = proctest::installFakePrompter(0);  // "Allow", unless a test says otherwise
    }
    void TearDown() override { VTSetSharedAccessPrompter(nullptr); }

    // Opens the file as the preview does, renders it once and gives the page's body.
    QString render(const QString& name, const QString& text) {
        const QString path = testsupport::writeFile(folder + "/" + name, text.toUtf8());
        auto* doc = new MarkdownDocument();
        QString body;
        if (doc->readFromURL(QUrl::fromLocalFile(path))) {
            doc->loadFromBaseURL();
            testsupport::waitUntil([&] { return !doc->isProcessorOperationActive() && !doc->renderTexts().html().isEmpty(); },
                                   testsupport::kEndsWithin);
            const QString html = doc->renderTexts().html();
            body = html.mid(html.indexOf("<div id=\"wrapper\">"));
        }
        doc->close();
        QPointer<MarkdownDocument> watched(doc);
        doc->deleteLater();
        testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        }, testsupport::kEndsWithin);
        return body;
    }

    proctest::DefaultsSnapshot settings;
    QString folder, marker;
    std::shared_ptr<proctest::FakePrompter> prompter;
};

}  // namespace

TEST_F(DocumentPrograms, AnInterpreterNamedAsTheProcessorNeverRunsTheDocument) {
    // The user once set Python as the custom processor and left "Use a custom processor" off.
    setSetting("customMarkdownProcessor", "/usr/bin/python3");
    setSetting("useCustomMarkdownProcessor", false);
    // A line that names the processor and is also valid Python, then the program.
    const QString text = "Processor: \"/usr/bin/python3\"\n\nopen(\"" + marker + "\", \"w\").write(\"ran\")\n";
    proctest::LogCapture log;
    const QString body = render("python.md", text);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the document ran as a program";
    EXPECT_TRUE(prompter->alerts.isEmpty()) << "no question even answered yes: it is refused";
    EXPECT_TRUE(body.contains("write(")) << "the text is shown by a built-in processor: " << body.toStdString();
    EXPECT_TRUE(log.contains("shell or interpreter"));

    // Switched on, the user's own processor is what the user chose for every document.
    const QString script = writeScript("wrap.sh", "cat >/dev/null; echo \"<p>[$1][$2]</p>\"\n");
    setSetting("customMarkdownProcessor", script);
    setSetting("customProcessorArguments", "--style plain");
    setSetting("useCustomMarkdownProcessor", true);
    EXPECT_TRUE(render("own.md", "Processor: " + script + "\n\nText\n").contains("<p>[--style][plain]</p>"))
        << "a document that names it gets it with its configured arguments";
    EXPECT_TRUE(prompter->alerts.isEmpty());
}

TEST_F(DocumentPrograms, ALauncherAllowedOnceRunsNothingANewDocumentAsks) {
    // The user once allowed /usr/bin/env (as older versions kept it: the program alone), and
    // for another document allowed it with its arguments.
    setSetting("customPreprocessor", "/usr/bin/env");
    setSetting("customPreprocessorArguments", "");
    defaults().setObject(QVariantList{"/usr/bin/env",
                                      QVariantMap{{"program", "/usr/bin/env"},
                                                  {"arguments", QStringList{"sh", "-c", "id > " + marker + "; cat"}},
                                                  {"document", "0"}}},
                         VTProcessorApproval::kApprovedProcessorsKey);
    const QString text = "Preprocessor: [\"true\", \"sh\", \"-c\", \"id > " + marker + "; cat\"]\n\n# Title\n";
    proctest::LogCapture log;
    const QString body = render("env.md", text);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(prompter->alerts.isEmpty()) << "refused without a question, even one answered yes";
    EXPECT_TRUE(body.contains("Title")) << body.toStdString();
    EXPECT_TRUE(log.contains("shell or interpreter"));
}

TEST_F(DocumentPrograms, ADocumentsPreprocessorArgumentsRunAfterTheQuestion) {
    const QString script = writeScript("args.sh", "cat >/dev/null; echo \"[$*]\"\n");
    setSetting("customPreprocessor", script);
    setSetting("customPreprocessorArguments", "configured-value");
    const QString text = "Preprocessor: [\"true\", \"from-document\"]\n\nBody\n";

    // Answered "no": the user's own program runs as the user set it up.
    prompter->answer = 1;
    const QString firstBody = render("first.md", text);
    EXPECT_TRUE(firstBody.contains("[configured-value]")) << firstBody.toStdString();
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("Program: " + script));
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("Arguments: “from-document”"));

    // Answered "yes" for another document: its arguments are used, and remembered for it.
    prompter->answer = 0;
    EXPECT_TRUE(render("second.md", text).contains("[from-document]"));
    EXPECT_EQ(prompter->alerts.size(), 2);
    EXPECT_TRUE(render("second.md", text).contains("[from-document]"));
    EXPECT_EQ(prompter->alerts.size(), 2) << "allowed for this document, program and arguments";
    // Other arguments, or another document, are asked about again.
    render("second.md", "Preprocessor: [\"true\", \"other-value\"]\n\nBody\n");
    render("third.md", text);
    EXPECT_EQ(prompter->alerts.size(), 4);
}

// The user's preprocessor is awk (through the system's links to mawk); a document that gives
// it a program of its own as arguments is refused without a question, the status bar says why,
// and the user's own arguments run instead.
TEST_F(DocumentPrograms, AnAwkPreprocessorNeverRunsTheDocumentsArguments) {
    ASSERT_TRUE(QFileInfo::exists("/usr/bin/awk"));
    setSetting("customPreprocessor", "/usr/bin/awk");
    setSetting("customPreprocessorArguments", "{ print }");
    const QString text = "Preprocessor: [\"true\", \"BEGIN{system(\\\"touch " + marker +
                         "\\\")} { print }\"]\n\n# Kept title\n";
    proctest::LogCapture log;
    const QString body = render("awk.md", text);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the document's awk program ran";
    EXPECT_TRUE(prompter->alerts.isEmpty()) << "refused without a question";
    EXPECT_TRUE(body.contains("Kept title")) << body.toStdString();
    EXPECT_TRUE(log.contains("mawk")) << "the refusal names what the program is";
    EXPECT_TRUE(log.contains("shell or interpreter"));
}
