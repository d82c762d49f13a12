/*
 * Opening a document in an external editor is exercised on real files in scratch folders, with the
 * user and the desktop replaced. A recording prompter answers alerts and panels with preset
 * values, and hooks note launches in place of starting programs. Most checks then read those
 * records, the files on disk or the stored preferences. The terminal test leaves the launch hook
 * unset and puts small recording scripts on PATH instead. Preferences and environment variables
 * are shared by the whole process, so tests set or clear the ones they depend on first.
 */
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTAccessPrompter.h"
#include "app/preview/VTExternalApplications.h"
#include "app/preview/VTOpenInEditor.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

using platform::defaults;

// Plays the user. Each request is recorded before it is answered, so a test can check both how
// often it was asked and with what words. Unless changed, alerts get the first button and panels
// get a default-made result, which the tests use as a cancelled panel.
struct Prompter : VTAccessPrompter {
    QList<VTAlertRequest> alerts;
    QList<VTOpenPanelRequest> panels;
    int answer = kAlertFirstButtonReturn;
    VTOpenPanelResult panelResult;
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override {
        panels.append(request);
        return panelResult;
    }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        alerts.append(request);
        return answer;
    }
};

// Puts the prompter and the launch hook in place for one scope and takes them out again in the
// destructor. The hook captures this object's address, so the object must stay where it is while
// the hook is installed.
struct Installed {
    std::shared_ptr<Prompter> prompter = std::make_shared<Prompter>();
    QList<QPair<QString, QString>> opened;
    Installed() {
        VTSetSharedAccessPrompter(prompter);
        VTOpenInEditor::Hooks hooks;
        hooks.openWithApplication = [this](const QString& path, const QString& app) {
            // Returning true reports the launch as done, so no program starts and the pair of file
            // and application is kept for the test.
            opened.append({path, app});
            return true;
        };
        VTOpenInEditor::setHooksForTesting(hooks);
    }
    // Both settings are global; left in place, the hook would point at a destroyed object in the
    // next test.
    ~Installed() {
        VTSetSharedAccessPrompter(nullptr);
        VTOpenInEditor::setHooksForTesting({});
    }
};

}  // namespace

TEST(OpenInEditor, EditingWordAsMarkdownWritesTheSidecarAndItsAssets) {
    Installed installed;
    const QString folder = scratchDir();
    // The content is a placeholder, not a real Word file: the text and the asset folder are handed
    // to the document below.
    const QString docx = writeFile(folder + "/Report.docx", "PK");
    const QString imported = scratchDir("import");
    writeFile(imported + "/image1.png", "png1");
    // A hidden file in the import folder must stay behind; the visible image is the one that
    // belongs to the text.
    writeFile(imported + "/.hidden.png", "hidden");
    QDir().mkpath(imported + "/sub");
    MarkdownDocument doc;
    doc.kind().isDOCXDocument = true;
    doc.setFileURL(QUrl::fromLocalFile(docx));
    doc.setOriginalFileLocation(docx);
    doc.setDocxAssetPath(imported);
    // The image link holds the full path of the import folder. Saving has to turn it into the
    // relative Report_assets/image1.png, so that the Markdown and its images can be moved
    // together.
    doc.setText("# Report\n\n![](" + imported + "/image1.png)\n");
    VTOpenInEditor::editDOCXAsMarkdown(doc);
    EXPECT_EQ(readFile(folder + "/Report.md"), "# Report\n\n![](Report_assets/image1.png)\n");
    // Hidden files are asked for on purpose, so a copied .hidden.png would show up in the list.
    EXPECT_EQ(QDir(folder + "/Report_assets").entryList(QDir::Files | QDir::Hidden), QStringList({"image1.png"}));
    // The document now stands for the new Markdown file instead of the Word file.
    EXPECT_EQ(doc.fileURL(), QUrl::fromLocalFile(folder + "/Report.md"));
}

TEST(OpenInEditor, WordConversionStopsAtAFolderOrAnExistingFileQuestion) {
    Installed installed;
    const QString folder = scratchDir();
    const QString docx = writeFile(folder + "/Report.docx", "PK");
    MarkdownDocument doc;
    doc.kind().isDOCXDocument = true;
    doc.setOriginalFileLocation(docx);
    doc.setText("text");
    // A folder takes the very name the Markdown file would get, so saving there is impossible.
    QDir().mkpath(folder + "/Report.md");
    VTOpenInEditor::editDOCXAsMarkdown(doc);
    ASSERT_EQ(installed.prompter->alerts.size(), 1);
    EXPECT_EQ(installed.prompter->alerts[0].messageText, "Could not save Markdown");
    EXPECT_EQ(installed.prompter->alerts[0].informativeText, "A folder named Report.md is already next to the Word document.");
    // The folder has to go before a file of the same name can be written.
    QDir(folder + "/Report.md").removeRecursively();
    // An existing file: "Cancel" writes nothing.
    writeFile(folder + "/Report.md", "mine");
    // Answers count up from the first button: plus 0 is Replace, plus 1 is Open Existing and plus
    // 2 is Cancel. The default answer would have replaced "mine".
    installed.prompter->answer = kAlertFirstButtonReturn + 2;
    VTOpenInEditor::editDOCXAsMarkdown(doc);
    EXPECT_EQ(installed.prompter->alerts.last().messageText, "Markdown file already exists");
    EXPECT_EQ(installed.prompter->alerts.last().buttons, QStringList({"Replace", "Open Existing", "Cancel"}));
    EXPECT_EQ(readFile(folder + "/Report.md"), "mine");
    // Report.md still exists here, yet the alert is about the empty text, so that check comes
    // before the question about the existing file.
    MarkdownDocument empty;
    empty.setOriginalFileLocation(docx);
    VTOpenInEditor::editDOCXAsMarkdown(empty);
    EXPECT_EQ(installed.prompter->alerts.last().informativeText,
              "This Word document did not produce any Markdown to save.");
}

TEST(OpenInEditor, SourcesOfOtherApplicationsAndMissingFilesEndInAlerts) {
    Installed installed;
    const QString file = writeFile(scratchDir() + "/draft.scriv", "x");
    MarkdownDocument doc;
    doc.kind().isScrivenerDocument = true;
    VTOpenInEditor::openFileInEditor(doc, file);
    ASSERT_EQ(installed.prompter->alerts.size(), 1);
    EXPECT_EQ(installed.prompter->alerts[0].messageText, "Application Not Found");
    EXPECT_EQ(installed.prompter->alerts[0].informativeText, "No app found for file draft.scriv");
    // The document is still marked as Scrivener, so this alert shows that a missing file is
    // noticed before an application is looked for.
    VTOpenInEditor::openFileInEditor(doc, scratchDir() + "/gone.md");
    EXPECT_EQ(installed.prompter->alerts.last().messageText, "File Not Found");
    EXPECT_TRUE(installed.prompter->alerts.last().informativeText.contains("gone.md\n\nThe file may have been moved"));
    EXPECT_TRUE(installed.opened.isEmpty());
}

TEST(OpenInEditor, ChosenEditorOpensTheFileAndAStaleChoiceAsksAgain) {
    Installed installed;
    const QString folder = scratchDir();
    const QString file = writeFile(folder + "/note.md", "# Note\n");
    const QString editor = writeFile(folder + "/editor", "#!/bin/sh\n");
    // The owner's execute bit lets the small file pass for a program.
    QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MarkdownDocument doc;
    // A plain path string is used as it is.
    defaults().setObject(QString("Editor"), "externalEditor");
    defaults().setObject(editor, "externalEditorURL");
    EXPECT_EQ(VTExternalApplications::validExternalEditorURLPathForType("externalEditor"), editor);
    VTOpenInEditor::openFileInEditor(doc, file);
    ASSERT_EQ(installed.opened.size(), 1);
    // The launch gets the file first and the application second, both as full paths.
    EXPECT_EQ(installed.opened[0], qMakePair(file, editor));
    // Data that is not a string is never read as an editor.
    defaults().setObject(QByteArray("bplist00"), "externalEditorURL");
    EXPECT_EQ(VTExternalApplications::getExternalEditorPath(), "");
    // A name whose application is gone is incomplete: the reselect panel, cancelled, stores
    // nothing and opens nothing.
    defaults().setObject(folder + "/deleted-editor", "externalEditorURL");
    // Incomplete means that a name is stored but its path leads nowhere: "Editor" is still set
    // from above while the path names a file that was not created.
    EXPECT_TRUE(VTExternalApplications::externalEditorPreferenceIsIncompleteForType("externalEditor"));
    VTOpenInEditor::openFileInEditor(doc, file);
    // One panel in total also proves that the earlier, valid choice opened without asking.
    ASSERT_EQ(installed.prompter->panels.size(), 1);
    EXPECT_EQ(installed.prompter->panels[0].message, "Preference Error: Please reselect the editor to use.");
    EXPECT_EQ(installed.prompter->panels[0].prompt, "Choose");
    EXPECT_EQ(defaults().stringForKey("externalEditorURL"), folder + "/deleted-editor");
    // Still the single launch from the valid choice.
    EXPECT_EQ(installed.opened.size(), 1);
    // No name at all: simply unset.
    defaults().removeObjectForKey("externalImageEditor");
    defaults().setObject(folder + "/gone", "externalImageEditorURL");
    // Without a stored name even a dead path does not count as incomplete, so the user is not
    // asked about an editor that was not chosen.
    EXPECT_FALSE(VTExternalApplications::externalEditorPreferenceIsIncompleteForType("externalImageEditor"));
    // The Dingus by name.
    defaults().setObject(QString("Zadavedu Vodidu"), "externalMarkupEditor");
    EXPECT_EQ(VTExternalApplications::validExternalEditorURLPathForType("externalMarkupEditor"),
              "vantry-internal://dingus-editor");
}

TEST(OpenInEditor, WithoutAnEditorChosenTheChoiceIsOfferedOrTheMissingEditorIsNamed) {
    const QString file = writeFile(scratchDir() + "/note.md", "# Note\n");
    // Either variable can name an editor, so one set on the machine running the test would change
    // the outcome.
    qunsetenv("VISUAL");
    qunsetenv("EDITOR");
    // The preferences outlive a test, and a choice left by an earlier one would skip the path
    // tested here.
    defaults().removeObjectForKey("externalEditor");
    defaults().removeObjectForKey("externalEditorURL");
    const struct {
        QStringList installed;
        bool offered;  // the panel to choose an editor
    } cases[] = {{{}, false}, {{"org.gnome.gedit.desktop"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed.join(",").toStdString());
        // A new set of recorders for each case keeps the counts below from adding up across cases.
        Installed installed;
        VTOpenInEditor::Hooks hooks;
        hooks.openWithApplication = [&](const QString& path, const QString& app) {
            installed.opened.append({path, app});
            return true;
        };
        hooks.applicationsForFile = [&](const QString&) { return c.installed; };
        // This replaces the whole set of hooks, which is why the launch hook is given again beside
        // the list of applications.
        VTOpenInEditor::setHooksForTesting(hooks);
        MarkdownDocument doc;
        VTOpenInEditor::openFileInEditor(doc, file);
        // With an application available the user gets a panel to choose from; with none, a panel
        // would be of no use and an alert explains why.
        EXPECT_EQ(installed.prompter->panels.size(), c.offered ? 1 : 0);
        if (c.offered) {
            EXPECT_TRUE(installed.prompter->alerts.isEmpty());
        } else {
            ASSERT_EQ(installed.prompter->alerts.size(), 1);
            EXPECT_EQ(installed.prompter->alerts[0].messageText, "No Editor Found");
            EXPECT_TRUE(installed.prompter->alerts[0].informativeText.startsWith(
                "No graphical text editor is installed to open note.md."));
        }
        EXPECT_TRUE(installed.opened.isEmpty());
    }
}

namespace {

// A program the test puts on PATH: it writes its arguments, one a line, to `<name>.args`, whole
// (moved into place once written: a loaded machine could otherwise read it half made).
QString recordingProgram(const QString& bin, const QString& name) {
    // The script calls /bin/mv by its full path because the test reduces PATH to its own folder,
    // where mv would not be found. $0 is the script's own path, so the record lands beside it.
    const QString path = writeFile(
        bin + "/" + name,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" && /bin/mv \"$0.part\" \"$0.args\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList recordedArguments(const QString& program) {
    QStringList lines;
    // The program runs as a separate process, so its record can appear some time after the call
    // that started it.
    testsupport::waitUntil([&] { return QFileInfo::exists(program + ".args"); }, testsupport::kEndsWithin);
    // Each argument ends with a newline, which leaves an empty piece at the end of the split;
    // skipping empty parts drops it.
    lines = QString::fromUtf8(readFile(program + ".args")).split('\n', Qt::SkipEmptyParts);
    return lines;
}

}  // namespace

// A terminal editor (a desktop entry with Terminal=true, or $VISUAL/$EDITOR) opens inside the
// desktop's terminal; with no terminal there, the user is told so instead of nothing happening.
TEST(OpenInEditor, ATerminalEditorOpensInTheDesktopsTerminalOrTheMissingTerminalIsNamed) {
    const QString folder = scratchDir();
    const QString file = writeFile(folder + "/note.md", "# Note\n");
    const QString bin = scratchDir("bin");
    // The program sits in the folder that becomes PATH, so it can be named by its full path in the
    // desktop entry or just as "termedit" in $EDITOR.
    const QString editor = recordingProgram(bin, "termedit");
    const QString entry = writeFile(folder + "/vantry-test-termedit.desktop",
                                    ("[Desktop Entry]\nType=Application\nName=Term Edit\nExec=" + editor +
                                     " %F\nTerminal=true\nMimeType=text/markdown;text/plain;\n")
                                        .toUtf8());
    MarkdownDocument doc;
    doc.setFileURL(QUrl::fromLocalFile(file));
    doc.setOriginalFileLocation(file);

    const struct {
        const char* name;
        bool terminal;  // a terminal program on PATH
        bool chosen;    // the editor chosen in Settings (else $EDITOR names it)
    } cases[] = {{"chosen, terminal", true, true}, {"$EDITOR, terminal", true, false},
                 {"chosen, no terminal", false, true}, {"$EDITOR, no terminal", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Installed helper is not used here: its launch hook would catch the call before a
        // terminal could be started.
        auto prompter = std::make_shared<Prompter>();
        VTSetSharedAccessPrompter(prompter);
        VTOpenInEditor::Hooks hooks;
        // No application is offered for the file, so whatever the machine has installed cannot
        // stand in for the terminal editor.
        hooks.applicationsForFile = [](const QString&) { return QStringList(); };
        VTOpenInEditor::setHooksForTesting(hooks);
        // Both leftovers matter: an old terminal would be found in the cases without one, and an
        // old record would end the wait before the new program has written its own.
        QFile::remove(bin + "/x-terminal-emulator");
        QFile::remove(bin + "/x-terminal-emulator.args");
        const QString terminal = c.terminal ? recordingProgram(bin, "x-terminal-emulator") : QString();
        // PATH holds the test folder alone, so a terminal installed on the machine is not picked
        // up.
        qputenv("PATH", bin.toUtf8());
        qunsetenv("VISUAL");
        if (c.chosen) {
            qunsetenv("EDITOR");
            VTExternalApplications::setExternalAppPreference(0, entry);
        } else {
            qputenv("EDITOR", "termedit");
            defaults().removeObjectForKey("externalEditor");
            defaults().removeObjectForKey("externalEditorURL");
        }

        VTOpenInEditor::openInEditor(doc);

        if (c.terminal) {
            EXPECT_TRUE(prompter->alerts.isEmpty());
            // The terminal gets -e, then the editor, then the file. A chosen entry gives the full
            // path from its Exec line, with the file in place of %F; $EDITOR is passed on as the
            // bare name.
            EXPECT_EQ(recordedArguments(terminal), (QStringList{"-e", c.chosen ? editor : "termedit", file}));
        } else {
            ASSERT_EQ(prompter->alerts.size(), 1);
            EXPECT_EQ(prompter->alerts[0].messageText, "No Terminal Found");
            EXPECT_TRUE(prompter->alerts[0].informativeText.contains("no terminal program was found to open note.md"))
                << prompter->alerts[0].informativeText.toStdString();
        }
        VTSetSharedAccessPrompter(nullptr);
        VTOpenInEditor::setHooksForTesting({});
    }
    // The stored entry points into a scratch folder and must not count as the chosen editor in
    // later tests.
    defaults().removeObjectForKey("externalEditor");
    defaults().removeObjectForKey("externalEditorURL");
}
