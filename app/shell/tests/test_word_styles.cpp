// Custom Word styles: the one folder without a sandbox, the style names, a style's path by name,
// revealing the folder and the DOCX style pop-ups; and the style list that launch installs.
#include <QComboBox>

#include "app/processing/FrontEndServices.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleServices.h"
#include "platform/core/StandardFolders.h"

using namespace shelltest;

namespace {

using platform::defaults;

// Installed through VTSetStyleWorkspace, it keeps the paths it is asked to reveal, in order, and
// reports success, so a test can check both how many requests came and which folder they named.
class RecordingWorkspace : public VTStyleWorkspace {
  public:
    QStringList revealed;
    bool revealFile(const QString& path) override {
        revealed << path;
        return true;
    }
};

// Documents whose windows carry a DOCX style pop-up.
class DocumentsWithPopUps : public RecordingDocuments {
  public:
    // Looks the pop-up up afresh on each call. An object that is not a widget, or a window without
    // a combo box, gives null, so a test can add the combo box after the document has opened.
    QComboBox* wordStyleButton(QObject* document) override {
        auto* window = qobject_cast<QWidget*>(document);
        return window ? window->findChild<QComboBox*>() : nullptr;
    }
};

class WordStyles : public ShellTest {
  protected:
    // The base set-up comes first. The scratch resources are filled and the environment variable
    // is set before the controller is asked for its folder.
    void SetUp() override {
        ShellTest::SetUp();
        workspace = std::make_shared<RecordingWorkspace>();
        VTSetStyleWorkspace(workspace);
        // Our own resources: the real ones plus built-in Word styles.
        resources = testsupport::scratchDir("resources");
        // The preview styles are linked from the source tree, while wordstyles is made here, so
        // the tests know exactly which built-in Word styles exist.
        QFile::link(QString(VANTRY_SOURCE_DIR) + "/resources/styles", resources + "/styles");
        // The names differ in case on purpose: "academic" is expected before "Report", an order
        // that plain character codes would reverse.
        testsupport::writeFile(resources + "/wordstyles/Report.xml", "<w/>");
        testsupport::writeFile(resources + "/wordstyles/academic.xml", "<w/>");
        qputenv("VANTRY_RESOURCES_DIR", resources.toLocal8Bit());
        folder = AppController::customWordStylesDirectory();
    }
    // The variable, the workspace and the front-end services outlive a single test, so each is put
    // back before the base fixture is torn down.
    void TearDown() override {
        qputenv("VANTRY_RESOURCES_DIR", QByteArray(VANTRY_SOURCE_DIR "/resources"));
        VTSetStyleWorkspace(nullptr);
        processing::resetFrontEndServices();
        ShellTest::TearDown();
    }
    std::shared_ptr<RecordingWorkspace> workspace;
    QString resources;
    QString folder;
};

}  // namespace

TEST_F(WordStyles, TheSupportFoldersCustomWordStylesIsTheOnlyFolder) {
    EXPECT_EQ(folder, platform::supportFolder() + "/Custom Word Styles");
    EXPECT_EQ(AppController::customWordStyleSearchDirectories(), QStringList({folder}));
    testsupport::writeFile(folder + "/Thesis.xml", "<w/>");
    testsupport::writeFile(folder + "/Report.xml", "<custom/>");  // a built-in's name
    testsupport::writeFile(folder + "/notes.txt", "");
    // With its upper-case extension this file is missing from the list expected below, as is the
    // text file: the match on ".xml" is case-sensitive.
    testsupport::writeFile(folder + "/Upper.XML", "");
    EXPECT_EQ(AppController::wordStyles(), QStringList({"academic", "Report", "Thesis"}));
    // The path comes back without its extension, and for a name found in both places the built-in
    // one wins. In the list above, that name also appears just once.
    EXPECT_EQ(AppController::wordStylePathForName("Report"), resources + "/wordstyles/Report");
    EXPECT_EQ(AppController::wordStylePathForName("Thesis"), folder + "/Thesis");
    // The third name would reach the existing Thesis file if it were simply joined to the folder,
    // so this shows that a name cannot walk through directories. "notes" exists, but not as a
    // style.
    const struct {
        const char* name;
    } none[] = {{""}, {"Missing"}, {"../Custom Word Styles/Thesis"}, {".."}, {"notes"}};
    for (const auto& c : none) EXPECT_EQ(AppController::wordStylePathForName(c.name), QString()) << c.name;
}

TEST_F(WordStyles, OutsideTheSandboxNothingAsksAndOpeningRevealsTheFolder) {
    AppController& c = makeController();
    c.requestCustomWordStylesFolderIfNeeded();
    EXPECT_TRUE(prompter->panels.empty());
    c.openCustomWordStylesFolder();
    EXPECT_TRUE(prompter->panels.empty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(workspace->revealed, QStringList({folder}));
    // An empty path reveals nothing: the count stays at the one request made above.
    c.revealCustomWordStylesFolderAtPath("");
    EXPECT_EQ(workspace->revealed.size(), 1);
}

TEST_F(WordStyles, ChoosingAFolderStoresItsGrant) {
    AppController& c = makeController();
    const QString chosen = testsupport::scratchDir("granted");
    // One answer is queued, and the first call uses it. The two later calls find none and count as
    // cancelled.
    prompter->panelAnswers.push_back({true, {QUrl::fromLocalFile(chosen)}});
    EXPECT_TRUE(c.presentCustomWordStylesFolderPanelRecordingCancel(true));
    ASSERT_EQ(prompter->panels.size(), 1u);
    EXPECT_EQ(prompter->panels[0].title, "Custom Word Styles");
    EXPECT_EQ(prompter->panels[0].prompt, "Grant Access");
    EXPECT_TRUE(prompter->panels[0].canChooseDirectories);
    EXPECT_FALSE(prompter->panels[0].canChooseFiles);
    EXPECT_EQ(AppController::grantedCustomWordStylesFolderPath(), chosen);
    // A cancel is remembered only when asked to.
    EXPECT_FALSE(c.presentCustomWordStylesFolderPanelRecordingCancel(false));
    EXPECT_FALSE(defaults().boolForKey("customWordStylesFolderPromptDeclined"));
    EXPECT_FALSE(c.presentCustomWordStylesFolderPanelRecordingCancel(true));
    EXPECT_TRUE(defaults().boolForKey("customWordStylesFolderPromptDeclined"));
}

TEST_F(WordStyles, DOCXPopUpsRefreshAndKeepTheirChoice) {
    // Put in place before makeController, so that the controller works with documents that can
    // report a pop-up.
    auto popUps = std::make_shared<DocumentsWithPopUps>();
    documents = popUps;
    AppController& c = makeController();
    const QString a = file("a.md");
    bool opened = false;
    // The result arrives through a callback, so the test waits for it before touching the window.
    c.documents().openDocument(QUrl::fromLocalFile(a), false, [&](const VTShellDocuments::OpenResult&) { opened = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened; }));
    auto* window = qobject_cast<QWidget*>(c.documents().documents().first());
    auto* popUp = new QComboBox(window);
    AppController::fillWordStyleMenu(popUp);
    ASSERT_EQ(popUp->count(), 2);  // academic, Report
    // Row 1 is Report. Zine sorts after it, so the same row still holds Report once the menu has
    // three items.
    popUp->setCurrentIndex(1);
    testsupport::writeFile(folder + "/Zine.xml", "<w/>");
    c.refreshOpenWordStyleMenus();
    EXPECT_EQ(popUp->count(), 3);
    EXPECT_EQ(popUp->currentText(), "Report");
    // An index past the end selects the first item.
    popUp->setCurrentIndex(2);
    // Removing Zine leaves rows 0 and 1, so the remembered index 2 no longer exists and the
    // selection falls back to 0.
    QFile::remove(folder + "/Zine.xml");
    c.refreshOpenWordStyleMenus();
    EXPECT_EQ(popUp->currentIndex(), 0);
}

TEST_F(WordStyles, LaunchInstallsTheStyleListAndWritesTheWordStyles) {
    AppServices services;
    VTFillStyleAppServices(services);
    // Written before launch, so that the list stored under "wordStyles" includes it.
    testsupport::writeFile(folder + "/Thesis.xml", "<w/>");
    makeController(services).launch();
    EXPECT_TRUE(QFileInfo(VTStyleManager::customStylesDirectoryPath()).isDir());
    EXPECT_TRUE(VTStyleManager::sharedManager().hasLoaded());
    EXPECT_EQ(defaults().arrayForKey("styleManagerStyles").size(), 9);
    EXPECT_EQ(defaults().objectForKey("wordStyles").toStringList(),
              QStringList({"academic", "Report", "Thesis"}));
    // The page builder now reads the real list: the default style's stylesheet comes from it.
    defaults().setObject("grouch", "defaultPreviewStyle");
    // The stored name is lower-case while the built-in is "Grouch", so the lookup has to ignore
    // case. With no stylesheet, value_or yields "none" and the comparison fails cleanly.
    EXPECT_EQ(processing::frontEndServices()->styleManager->defaultStylesheetPath().value_or("none"),
              VTStyleManager::builtinStylesheetPath("Grouch"));
}
