// New files: the choice alert, the save panel's name, where the new file opens, the hand-off
// to application:openFiles: half a second later, and the wiki-link route that never replaces
// an existing file.
#include "app/shell/tests/PreviewTestSupport.h"
#include "platform/core/UserDefaults.h"

using namespace shelltest;

namespace {
using platform::defaults;
}  // namespace

TEST_F(PreviewTest, ANameWithoutExtensionGetsMdAndTheFileReachesOpenFilesLater) {
    AppServices services;
    std::vector<VTSavePanelRequest> panels;
    // The panel lambda captures answer by reference, so each later assignment changes what the
    // next panel returns.
    QString answer = docsDir + "/notes";
    services.runSavePanel = [&](const VTSavePanelRequest& r) {
        panels.push_back(r);
        return answer;
    };
    AppController& c = makeController(services);
    // The mode has to be stored before the command runs; the test with tabs on stores 2 and
    // expects no hand-off for its file.
    defaults().setInteger(0, "documentTabbingMode");
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    c.newEmptyFile();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Create new Markdown file");
    EXPECT_EQ(prompter->alerts[0].buttons, (QStringList{"Open in Vantry", "Dingus", "Cancel"}));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "Create New File");
    EXPECT_EQ(panels[0].nameFieldValue, "Untitled.md");
    EXPECT_EQ(panels[0].allowedExtensions, (QStringList{"md", "markdown", "mdown", "txt"}));
    // The panel answered "notes", so the controller must add ".md" itself.
    const QString created = docsDir + "/notes.md";
    EXPECT_TRUE(QFileInfo(created).isFile());
    EXPECT_EQ(QFileInfo(created).size(), 0);
    ASSERT_EQ(previews->opens.size(), 1u);
    EXPECT_EQ(previews->opens[0].path, created);
    // Opening and hand-off are separate steps: opens already holds the file here, while the trace
    // shows nothing until advance(500) reaches the delay.
    EXPECT_FALSE(trace.contains("application:openFiles: 1 files"));
    advance(500);
    EXPECT_TRUE(trace.contains("application:openFiles: 1 files"));

    answer = docsDir + "/draft.txt";  // any extension stays
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    c.newEmptyFile();
    EXPECT_TRUE(QFileInfo(docsDir + "/draft.txt").isFile());

    // A file that cannot be made (its folder has gone since the panel showed it): the user hears
    // so, and nothing opens.
    const size_t opens = previews->opens.size();
    prompter->alerts.clear();
    answer = docsDir + "/gone/draft.md";
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    c.newEmptyFile();
    // The choice alert comes first and the failure second, which is why the failure is read at
    // index 1.
    ASSERT_EQ(prompter->alerts.size(), 2u);
    EXPECT_EQ(prompter->alerts[1].messageText, "The file could not be created");
    // The path and a line break are fixed; the reason after them is not compared.
    EXPECT_TRUE(prompter->alerts[1].informativeText.startsWith(docsDir + "/gone/draft.md\n"));
    advance(600);
    EXPECT_EQ(previews->opens.size(), opens);
}

TEST_F(PreviewTest, TheWikiLinkRouteNeverReplacesAnExistingFile) {
    AppController& c = makeController();
    const QString existing = file("linked.md", "keep me");
    c.createAndSaveNewFileAtURL(QUrl::fromLocalFile(existing));
    EXPECT_EQ(testsupport::readFile(existing), "keep me");
    // Going past the half second matters: a hand-off wrongly scheduled for the existing file would
    // not show up sooner.
    advance(600);
    EXPECT_TRUE(previews->opens.empty());
    EXPECT_FALSE(trace.contains("application:openFiles:"));
    c.createAndSaveNewFileAtURL(QUrl::fromLocalFile(docsDir + "/fresh.md"));
    EXPECT_TRUE(QFileInfo(docsDir + "/fresh.md").isFile());
    EXPECT_EQ(previews->opens.size(), 1u);
}

TEST_F(PreviewTest, CancelInTheWhereToOpenAlertOpensNothingNowOrLater) {
    AppController& c = makeController();
    defaults().setInteger(0, "documentTabbingMode");
    previews->answerAtOnce = true;
    // A document has to be in front before the link is followed, since "This Window" needs a
    // window to show the file in.
    previews->openDocument(QUrl::fromLocalFile(file("front.md")), true, {});
    ASSERT_TRUE(c.vt_windowForDocument(previews->documents()[0])->isVisible());
    // The front document is already counted, so later checks compare with this number and not with
    // zero.
    const size_t before = previews->opens.size();
    // Answers count up from the first button: +0 is "New Window", +1 "This Window" and +2
    // "Cancel".
    prompter->alertAnswers = {kAlertFirstButtonReturn + 2};
    c.createAndSaveNewFileAtURL(QUrl::fromLocalFile(docsDir + "/new.md"));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Open file in Vantry?");
    EXPECT_EQ(prompter->alerts[0].buttons, (QStringList{"New Window", "This Window", "Cancel"}));
    EXPECT_EQ(prompter->alerts[0].suppressionButtonTitle, "Always use this choice");
    advance(600);
    EXPECT_EQ(previews->opens.size(), before);
    EXPECT_TRUE(previews->shownInWindow.empty());
    EXPECT_FALSE(trace.contains("application:openFiles:"));
    // Cancelling must not be remembered as a choice, so the stored behaviour stays at 0.
    EXPECT_EQ(defaults().integerForKey("mdLinkBehavior"), 0);

    // "This Window" shows it in the front document's window; a stored choice is not asked.
    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
    // The file goes to shownInWindow and not to opens, which is why opens can still equal before
    // further down.
    c.createAndSaveNewFileAtURL(QUrl::fromLocalFile(docsDir + "/here.md"));
    ASSERT_EQ(previews->shownInWindow.size(), 1u);
    EXPECT_EQ(previews->shownInWindow[0].second, docsDir + "/here.md");
    defaults().setInteger(3, "mdLinkBehavior");
    c.createAndSaveNewFileAtURL(QUrl::fromLocalFile(docsDir + "/default-app.md"));
    // The two alerts are the cancelled one and the "This Window" one; with 3 stored, the last file
    // raised none.
    EXPECT_EQ(prompter->alerts.size(), 2u);
    EXPECT_EQ(previews->opens.size(), before);
    advance(600);
    EXPECT_TRUE(trace.contains("application:openFiles: 1 files"));
}

TEST_F(PreviewTest, WithTabsOnTheNewFileBecomesATabAndIsNotHandedOn) {
    AppController& c = makeController();
    // With mode 2 no alert appears even though a document is in front, unlike the cancel test,
    // which stores 0 and is asked.
    defaults().setInteger(2, "documentTabbingMode");
    previews->answerAtOnce = true;
    previews->openDocument(QUrl::fromLocalFile(file("front.md")), true, {});
    c.createAndSaveNewFileAtURL(QUrl::fromLocalFile(docsDir + "/tab.md"));
    advance(600);
    EXPECT_TRUE(prompter->alerts.empty());
    // The expected text names tab.md, so a hand-off of front.md would not fail this check.
    EXPECT_FALSE(trace.contains("application:openFiles: 1 files: " + docsDir + "/tab.md"));
}

TEST_F(PreviewTest, TheEditorIsReadOnlyFromAStringValue) {
    // Capture has to be in place before the calls below, or the message about the byte array would
    // be missed.
    auto log = LogCapture::install();
    EXPECT_EQ(AppController::resolvedExternalEditorPath(QString("/usr/bin/editor")), "/usr/bin/editor");
    // A value of another type gives an empty path and a log line; it is not converted to text. An
    // unset value gives an empty path as well.
    EXPECT_EQ(AppController::resolvedExternalEditorPath(QVariant(QByteArray("bplist00archived"))), "");
    EXPECT_TRUE(log->contains("Unexpected type for externalEditorURL: QByteArray"));
    EXPECT_EQ(AppController::resolvedExternalEditorPath(QVariant()), "");

    AppServices services;
    std::vector<std::pair<QString, QString>> handed;
    services.runSavePanel = [&](const VTSavePanelRequest&) { return docsDir + "/edit"; };
    services.workspaceOpenFileWithApplication = [&](const QString& path, const QString& app) {
        handed.push_back({path, app});
        return true;
    };
    AppController& c = makeController(services);
    defaults().setInteger(0, "documentTabbingMode");
    const QString editor = file("editor.desktop", "[Desktop Entry]\n");
    // The editor is stored as a plain string, the one type the checks above show being accepted,
    // and it points to a file that exists.
    defaults().setObject(editor, "externalEditorURL");
    defaults().setBool(true, "openNewFilesInEditor");
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    c.newEmptyFile();
    // With openNewFilesInEditor on, the first button is the editor, so the same first-button
    // answer now chooses it.
    EXPECT_EQ(prompter->alerts[0].buttons.value(0), "Default Editor");
    // The editor waits for the same half second as the hand-off: nothing yet, then exactly one
    // call after advance(500).
    EXPECT_TRUE(handed.empty());
    advance(500);
    ASSERT_EQ(handed.size(), 1u);
    // The editor receives the final name: the panel's "edit" has become "edit.md".
    EXPECT_EQ(handed[0], std::make_pair(docsDir + "/edit.md", editor));
}
